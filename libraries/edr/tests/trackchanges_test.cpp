// The engine's tracked-change state: its reference count and feature switch, the author dictionary with the
// configured user name, the author colours, and the display style of each kind of change.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edr/edr-locks.h"
#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/primitives.h"
#include "edr/style.h"
#include "edr/trackchanges.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "properties/properties.h"
#include "style_fixture.h"

namespace {

// Gives each test a context with properties but no tracked-change state. A test that needs the
// state takes its own reference with TrackChanges_initialise.
class TrackChanges : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_ = Wenax_newContext();
    ASSERT_NE(ctx_, nullptr);
    // The feature switch and the configured author name are kept as properties, so these must
    // exist before a test starts the state.
    ctx_->properties = Pal_Properties_initialise(ctx_, u"QZTrackChangesTest");
    ASSERT_NE(ctx_->properties, nullptr);
  }
  void TearDown() override {
    while (ctx_->trackedChanges != nullptr) TrackChanges_finalise(ctx_);
    // The loop above has dropped every reference a test left behind. The properties go next and
    // the context last, because both earlier steps still read from ctx_.
    Pal_Properties_finalise(ctx_, ctx_->properties);
    Pal_Mem_free(ctx_);
  }
  // The name handed out is the caller's to free, so it is copied first. A null name becomes
  // "(none)", because a std::string can't be built from null.
  std::string name(int32_t number) {
    char *n = TrackChanges_getAuthorName(ctx_, number);
    std::string out = n != nullptr ? n : "(none)";
    Pal_Mem_free(n);
    return out;
  }
  // Fails the test when the author is refused, but still returns, so the caller then compares
  // whatever number holds, -1 if it was not written.
  int32_t add(const char *author) {
    int32_t number = -1;
    EXPECT_EQ(TrackChanges_addAuthor(ctx_, author, &number), 0) << (author != nullptr ? author : "(null)");
    return number;
  }
  WenaxContext *ctx_ = nullptr;
};

TEST_F(TrackChanges, WithoutAStateNothingIsKnown) {
  // The 5 is a marker: it must still be there after the refused call, which shows that a failure
  // leaves the output alone.
  int32_t number = 5;
  EXPECT_EQ(TrackChanges_addAuthor(ctx_, "a", &number), TrackChanges_Err_NoState);
  EXPECT_EQ(number, 5);
  EXPECT_EQ(TrackChanges_getAuthorName(ctx_, 1), nullptr);
  EXPECT_EQ(TrackChanges_featureEnabled(ctx_), 0);
  EXPECT_EQ(TrackChanges_featureEnabled(nullptr), 0);
  TrackChanges_finalise(ctx_);  // nothing to drop
  TrackChanges_finalise(nullptr);
}

TEST_F(TrackChanges, TheStateLivesUntilItsLastReference) {
  ASSERT_EQ(TrackChanges_initialise(ctx_), 0);
  // Two references are now held, so the first finalise below must keep the state and its
  // dictionary, and the second must remove both.
  ASSERT_EQ(TrackChanges_initialise(ctx_), 0);
  int32_t a = add("alice");
  TrackChanges_finalise(ctx_);
  ASSERT_NE(ctx_->trackedChanges, nullptr);
  EXPECT_EQ(add("alice"), a) << "author numbers stay while the state lives";
  TrackChanges_finalise(ctx_);
  EXPECT_EQ(ctx_->trackedChanges, nullptr);
}

TEST_F(TrackChanges, TheSwitchIsASetting) {
  ASSERT_EQ(TrackChanges_initialise(ctx_), 0);
  EXPECT_EQ(TrackChanges_featureEnabled(ctx_), 0) << "off by default";
  TrackChanges_enableFeature(ctx_, 1);
  EXPECT_EQ(TrackChanges_featureEnabled(ctx_), 1);
  // The fallback is 0 here and 1 in the matching check at the end, so in both places the expected
  // value can only come from the stored setting.
  EXPECT_EQ(Pal_Properties_getInt(ctx_, ctx_->properties, TrackChanges_FeatureKey, 0), 1u);
  // A later reference reads the setting again.
  TrackChanges_finalise(ctx_);
  // The only reference was just dropped, so this builds a new state, and the 1 it reports comes
  // from the property rather than from memory of the old state.
  ASSERT_EQ(TrackChanges_initialise(ctx_), 0);
  EXPECT_EQ(TrackChanges_featureEnabled(ctx_), 1);
  TrackChanges_enableFeature(ctx_, 0);
  EXPECT_EQ(TrackChanges_featureEnabled(ctx_), 0);
  EXPECT_EQ(Pal_Properties_getInt(ctx_, ctx_->properties, TrackChanges_FeatureKey, 1), 0u);
}

TEST_F(TrackChanges, AuthorsKeepTheirNumbers) {
  ASSERT_EQ(TrackChanges_initialise(ctx_), 0);
  int32_t alice = add("alice");
  int32_t bob = add("bob");
  EXPECT_NE(alice, bob);
  // Adding a known name returns its old number and also makes it the last author. The null adds
  // below therefore give alice, although bob was registered later.
  EXPECT_EQ(add("alice"), alice);
  EXPECT_EQ(name(alice), "alice");
  EXPECT_EQ(name(bob), "bob");
  // No author was given the number 99, so the lookup yields null and the helper turns it into
  // "(none)".
  EXPECT_EQ(name(99), "(none)");
  // No name: the last author again.
  EXPECT_EQ(add(nullptr), alice);
  // Asking twice shows that a null name resolves to an existing author each time and does not
  // register a new one.
  EXPECT_EQ(add(nullptr), alice);
  // The setting's key stands for the configured user name.
  Pal_Properties_setStringChar(ctx_, ctx_->properties, TrackChanges_AnnotationAuthorKey, "carol", 0);
  // The key itself must not end up as the author's name: it is looked up in the properties, and
  // "carol" is what gets registered.
  int32_t carol = add(TrackChanges_AnnotationAuthorKey);
  EXPECT_EQ(name(carol), "carol");
}

TEST_F(TrackChanges, TheDefaultAuthorComesFirst) {
  ASSERT_EQ(TrackChanges_initialise(ctx_), 0);
  // Asking for a name registers the default author in an empty dictionary.
  EXPECT_EQ(name(1), "Tavelo");
  // This drops the only reference, so the next state starts with an empty dictionary and without a
  // last author.
  TrackChanges_finalise(ctx_);
  ASSERT_EQ(TrackChanges_initialise(ctx_), 0);
  // No name and no last author: the default author.
  int32_t number = add(nullptr);
  EXPECT_EQ(name(number), "Tavelo");
  EXPECT_EQ(add(TrackChanges_AnnotationAuthorKey), number) << "the configured name defaults to the same author";
}

// The colour follows the low three bits of the number. Author 9 leaves 1 and looks like author 1,
// and 0 leaves 0 like author 8. As 32-bit patterns -1 and INT32_MAX both leave 7, and INT32_MIN
// leaves 0, so negative numbers need no case of their own.
TEST_F(TrackChanges, AuthorColoursGoRoundEight) {
  struct {
    int32_t author;
    // Both columns are written as 0xRRGGBBAA, and the last byte FF makes each colour opaque. The
    // third argument of TrackChanges_getAuthorColor picks the column: 0 for standard, 1 for pale.
    uint32_t standard;
    uint32_t pale;
  } const cases[] = {
      {1, 0x0000FFFF, 0xD0D0FFFF},
      {2, 0x800080FF, 0xFFD0FFFF},
      {3, 0xA52A2AFF, 0xFFE8D0FF},
      {4, 0x008080FF, 0xD0FFFFFF},
      {5, 0x800000FF, 0xFFD0D0FF},
      {6, 0x808000FF, 0xFFFFD0FF},
      {7, 0x808080FF, 0xE8E8E8FF},
      {8, 0xFF0000FF, 0xFFE0E0FF},
      {9, 0x0000FFFF, 0xD0D0FFFF},
      {0, 0xFF0000FF, 0xFFE0E0FF},
      // The empty name's number and the extremes stay inside the table.
      {-1, 0x808080FF, 0xE8E8E8FF},
      {INT32_MIN, 0xFF0000FF, 0xFFE0E0FF},
      {INT32_MAX, 0x808080FF, 0xE8E8E8FF},
  };
  for (const auto &c : cases) {
    Edr_Style_Color colour{};
    TrackChanges_getAuthorColor(c.author, 0, &colour);
    EXPECT_EQ(Edr_Style_Color_getRgba(&colour), c.standard) << c.author;
    TrackChanges_getAuthorColor(c.author, 1, &colour);
    EXPECT_EQ(Edr_Style_Color_getRgba(&colour), c.pale) << c.author;
  }
  // There is nothing to compare here; the call only has to return when it is given no colour to
  // fill.
  TrackChanges_getAuthorColor(1, 0, nullptr);
}

// The display style of each kind of change, as the property ids and values (colours as RGBA) it sets.
class ChangeStyle : public StyleDocTest {
 protected:
  // Shadows the base fixture's helper so that the tests need not name a type; every group they
  // make is a "g".
  Edr_Object *group(Edr_Object *parent) { return StyleDocTest::group(parent, "g"); }
  void text(Edr_Object *parent) {
    Edr_Object *t = nullptr;
    EXPECT_EQ(Edr_Primitive_text(doc_, parent, Edr_InsertPosition_LastChild, &t, u"x", 1), 0);
    // The text stays in the tree under its parent. The tests only look at the group, so the handle
    // is not kept.
    Edr_Obj_releaseHandle(doc_, t);
  }
  // A picture object of its own, without an image behind it.
  void image(Edr_Object *parent) {
    Edr_Object *i = nullptr;
    // The object is created outside the tree, which lets its data be set before anything can reach
    // it through the parent.
    ASSERT_EQ(Edr_Object_createObject(doc_, &i, Edr_ObjectType_ImageUrl, sizeof(Edr_ImageUrlData)), 0);
    *Edr_getImageUrlData(i) = Edr_ImageUrlData{};  // no source and no image
    // The internal insert is made with the document's write lock held by the caller, so the lock
    // is taken and given back around it.
    ASSERT_EQ(Edr_writeLockDocument(doc_), 0);
    // The last argument is null, so no handle is handed out and there is nothing to release
    // afterwards.
    EXPECT_EQ(Edr_insertObjectInternal(doc_, parent, Edr_InsertPosition_LastChild, i, i, 1, nullptr), 0);
    ASSERT_EQ(Edr_writeUnlockDocument(doc_), 0);
  }

  // Reduces a property to its id and one 32-bit word, so that expected styles can be written as
  // plain lists and compared.
  struct Set {
    int32_t id;
    uint32_t value;  // the value word, or the colour as RGBA, or the length
    bool operator==(const Set &o) const { return id == o.id && value == o.value; }
  };
  // The callback that receives the properties one by one. p->value is either the keyword itself or
  // a kind that says the content is in p->data; an outline width, for example, has the length kind
  // and is recorded as its number, 5000. Answering 0 asks for the next property.
  static long record(void *data, const Edr_Style_Property *p) {
    auto *out = static_cast<std::vector<Set> *>(data);
    uint32_t value = p->value;
    // Both tests look at p->value and not at the local copy, so a converted colour can't be taken
    // for the length kind in the line after it.
    if (p->value == Edr_Style_PropertyValue_Kind_Color) value = Edr_Style_Color_getRgba(&p->data.color);
    if (p->value == Edr_Style_PropertyValue_Kind_Length) value = static_cast<uint32_t>(p->data.number);
    out->push_back({p->id, value});
    return 0;
  }
  // Returns the properties in the order they were set. Comparing against this list therefore
  // checks order and number as well as values.
  std::vector<Set> style(Edr_Object *g, uint16_t kind, int32_t author, int current) {
    std::vector<Set> out;
    EXPECT_EQ(TrackChanges_applyStyle(ctx_, g, kind, author, current, record, &out), 0);
    return out;
  }
};

// The background expected for a change that is current, as opaque RGBA.
constexpr uint32_t kHighlight = 0x6F8FAFFF;

TEST_F(ChangeStyle, EachKindShowsItsOwnWay) {
  Edr_Object *paragraph = group(root_);
  // The run comes before the mark in the same paragraph. This order matters, because an inserted
  // paragraph is shown fully on its mark and hardly at all on its other runs.
  Edr_Object *run = group(paragraph);
  text(run);
  Edr_Object *mark = group(paragraph);  // the paragraph mark: last, one text
  text(mark);
  Edr_Object *picture = group(root_);
  image(picture);
  // This group is the last child of its parent and holds a picture instead of a text, so it must
  // not be treated as a paragraph mark.
  Edr_Object *lastWithPicture = group(picture);
  image(lastWithPicture);

  const Set underline{Edr_Style_PropertyType_WenaxUnderlineType, Edr_Style_PropertyValue_Underline};
  // An insertion sets the underline and resets the strike, while a deletion does the reverse. Each
  // one names both properties, so neither look can show through the other.
  const Set noStrike{Edr_Style_PropertyType_TextDecoration, Edr_Style_PropertyValue_Default};
  const Set noUnderline{Edr_Style_PropertyType_WenaxUnderlineType, Edr_Style_PropertyValue_Default};
  const Set strike{Edr_Style_PropertyType_TextDecoration, Edr_Style_PropertyValue_LineThrough};
  const Set purple{Edr_Style_PropertyType_Color, 0x800080FF};
  const Set highlight{Edr_Style_PropertyType_BackgroundColor, kHighlight};
  // A picture can't be underlined or struck out, so it gets an outline. Its colour is author 2's
  // purple 0x800080 with alpha A0 in place of FF.
  const std::vector<Set> outline = {{Edr_Style_PropertyType_OutlineColor, 0x800080A0},
                                    {Edr_Style_PropertyType_OutlineWidth, 5000},
                                    {Edr_Style_PropertyType_OutlineStyle, Edr_Style_PropertyValue_Solid}};
  // Takes the vector by value, so the shared outline list stays as it is for the other cases.
  auto with = [](std::vector<Set> v, const Set &s) {
    v.push_back(s);
    return v;
  };
  // Being current normally adds the highlight after the other properties. For an inserted row it
  // takes the place of the row's own tint, since both are backgrounds. Section changes, and words
  // that name no change, set nothing even when current.
  struct {
    const char *what;
    Edr_Object *group;
    uint16_t kind;
    int current;
    std::vector<Set> expected;
  } const cases[] = {
      {"an insertion", run, Edr_Style_PropertyValue_Insert, 0, {underline, noStrike, purple}},
      {"the current insertion", run, Edr_Style_PropertyValue_Insert, 1, {underline, noStrike, purple, highlight}},
      {"a deletion", run, Edr_Style_PropertyValue_Delete, 0, {noUnderline, strike, purple}},
      {"an inserted picture", picture, Edr_Style_PropertyValue_Insert, 0, outline},
      {"the current deleted picture", picture, Edr_Style_PropertyValue_Delete, 1, with(outline, highlight)},
      {"an inserted paragraph's mark",
       mark,
       Edr_Style_PropertyValue_InsertParagraph,
       1,
       {underline, noStrike, purple, highlight}},
      {"an inserted paragraph's other runs", run, Edr_Style_PropertyValue_InsertParagraph, 1, {highlight}},
      {"an inserted paragraph ending in a picture", lastWithPicture, Edr_Style_PropertyValue_InsertParagraph, 1, {}},
      {"an inserted row",
       run,
       Edr_Style_PropertyValue_InsertTableRow,
       0,
       {{Edr_Style_PropertyType_BackgroundColor, 0xBFDFFF80}}},
      {"the current inserted row", run, Edr_Style_PropertyValue_InsertTableRow, 1, {highlight}},
      {"an inserted cell", run, Edr_Style_PropertyValue_InsertTableCell, 0, {}},
      {"the current run change", run, Edr_Style_PropertyValue_ChangeRunProperties, 1, {highlight}},
      {"the current row change", run, Edr_Style_PropertyValue_ChangeTableRowProperties, 1, {highlight}},
      {"a section change, even current", run, Edr_Style_PropertyValue_ChangeSectionProperties, 1, {}},
      {"no change word", run, Edr_Style_PropertyValue_Solid, 1, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Author 2 is used throughout, which is where the purple in the expected lists comes from.
    EXPECT_TRUE(style(c.group, c.kind, 2, c.current) == c.expected);
  }
}

TEST_F(ChangeStyle, AFailingPropertyStopsTheStyle) {
  Edr_Object *run = group(root_);
  int calls = 0;
  auto refuse = [](void *data, const Edr_Style_Property *) -> long {
    // Counts the properties offered, so the test can tell a walk that stopped from one that went
    // on after the refusal.
    ++*static_cast<int *>(data);
    return 77;
  };
  // The callback's own 77 must come back unchanged, and the count of 1 shows that no further
  // property was offered after it.
  EXPECT_EQ(TrackChanges_applyStyle(ctx_, run, Edr_Style_PropertyValue_Delete, 1, 1, refuse, &calls), 77);
  EXPECT_EQ(calls, 1);
  // Without a callback there is nowhere to send the properties, so an error is expected; which one
  // is left open.
  EXPECT_NE(TrackChanges_applyStyle(ctx_, run, Edr_Style_PropertyValue_Delete, 1, 1, nullptr, nullptr), 0);
}

}  // namespace
