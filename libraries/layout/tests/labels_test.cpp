// List labels: the text of bullets and numbers, the label of an empty paragraph, page numbers, and the label
// placed before a list item's first line with the tab stop after it.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "display/staticobject.h"
#include "drawing/drawinginfo.h"
#include "edr/services.h"
#include "image/image.h"
#include "image/subsystem.h"
#include "pal/shutdown.h"
#include "text/ustrdict.h"
#include "properties/property_callbacks.h"
#include "wasp/bitmap.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/stylerule.h"
#include "font/font_state.h"
#include "font_fixture.h"
#include "layout/floats.h"
#include "layout/hooks.h"
#include "layout/iter.h"
#include "layout/labels.h"
#include "layout/linespace.h"
#include "layout/placeblock.h"
#include "layout/textattrs.h"
#include "layoutstore/displaylist.h"
#include "testsupport/testsupport.h"
#include "url/url.h"
#include "walk_fixture.h"

namespace {

using V = Edr_Style_PropertyValue;
using P = Edr_Style_PropertyType;

// Converts through a terminated string, so the text ends at the first null character. Comparing
// UTF-8 on both sides keeps the output of a failed check readable.
std::string u8(const std::u16string &s) { return qz_test::utf8(s.c_str()); }

// A missing object or one that is not text gives a marker no label uses, so a wrong kind shows up
// as a failed comparison and not as a read of the wrong union member. The text is taken by its
// count and needs no terminator.
std::u16string textOf(const Edr_Layout_StaticObject *o) {
  if (o == nullptr || o->kind != LayoutObject_Text) return u"<none>";
  return std::u16string(o->u.text.characters, o->u.text.count);
}

// Builds labels directly through Layout_makeLabel, without a layout walk. The label's objects
// belong to list_, so a test that makes several labels destroys the list's content, then the list,
// and sets list_ to null before the next call. What is left at the end goes in TearDown, ahead of
// the handles and the base fixture.
class LabelTest : public FontStyleTest {
 protected:
  void TearDown() override {
    Layout_Iter_destroy(iter_);
    if (list_ != nullptr) {
      Edr_Layout_List_destroyContent(list_);
      Edr_Layout_List_destroy(list_);
    }
    for (Edr_Object *o : held_) Edr_Obj_releaseHandle(doc_, o);
    FontStyleTest::TearDown();
  }
  // A rule value of ListStyleType with the properties.
  Edr_Style_Property listRule(std::initializer_list<Edr_Style_Property> props) {
    // The rule itself becomes the value of the list style type, which is how an item carries a
    // whole set of label properties. The property is recorded in owned_ as well as returned.
    Edr_StyleRule *rule = nullptr;
    EXPECT_EQ(Edr_StyleRule_create(&rule), 0);
    for (const Edr_Style_Property &p : props) EXPECT_EQ(Edr_StyleRule_addProperty(rule, &p), 0);
    Edr_Style_Property p;
    Edr_Style_clearProperty(&p);
    Edr_Style_setPropertyRule(&p, P::Edr_Style_PropertyType_ListStyleType, rule);
    owned_.push_back(p);
    return p;
  }
  // The value is set before the push, and the counter pushed last is the one labels read: after 1
  // and then 3 the current number is 3.
  void counter(int32_t value) {
    Layout_Counter *c = Layout_Counter_create(0);
    ASSERT_NE(c, nullptr);
    c->value = value;
    Layout_Counter_push(c, state_);
  }
  // The label of a block whose content is the text; its text object, or null when there is none.
  Edr_Layout_StaticObject *label(Edr_Style_Context *style, const std::u16string &content = u"item") {
    // Each call appends a new block and iterates over its content, while the label's look comes
    // from the separate style argument. The content matters because an empty paragraph is treated
    // differently. The object returned still belongs to list_.
    Edr_Object *block = nullptr;
    EXPECT_EQ(Edr_Primitive_group(doc_, root_, Edr_InsertPosition_LastChild, 0, &block), 0);
    held_.push_back(block);
    Edr_Object *t = nullptr;
    EXPECT_EQ(Edr_Primitive_text(doc_, block, Edr_InsertPosition_LastChild, &t, content.c_str(), content.size()), 0);
    held_.push_back(t);
    EXPECT_EQ(Edr_StyleSheets_lock(doc_, nullptr), 0);
    Edr_Style_Context *c = nullptr;
    EXPECT_EQ(Edr_Style_Context_create(doc_, &c, nullptr, block), 0);
    // A test may ask for several labels, so the iterator of the previous block is dropped before a
    // new one takes its place.
    Layout_Iter_destroy(iter_);
    iter_ = nullptr;
    EXPECT_EQ(Layout_Iter_create(&iter_, state_, block, c, 0), 0);
    Edr_StyleSheets_unlock(doc_);
    Edr_Style_Context_destroy(c);
    // Neither 0 nor 1, so a check on tab_ also proves that the call wrote it.
    tab_ = -1;
    EXPECT_EQ(Layout_makeLabel(state_, iter_, style, &list_, &tab_), 0);
    return list_ != nullptr ? Edr_Layout_List_getStart(list_) : nullptr;
  }

  Layout_Iter *iter_ = nullptr;
  Edr_Layout_List *list_ = nullptr;
  // Becomes 1 when the label's text ended in a tab and 0 when it did not.
  int tab_ = -1;
  std::vector<Edr_Object *> held_;
};

TEST_F(LabelTest, BulletsAreOneCharacterInAFixedFont) {
  ASSERT_EQ(Edr_setDocType(doc_, edr_doctype::kPptml), 0);
  struct Case {
    uint16_t type;
    char16_t bullet;
  } cases[] = {{V::Edr_Style_PropertyValue_Disc, 0x2022},
               {V::Edr_Style_PropertyValue_Circle, 0x25E6},
               {V::Edr_Style_PropertyValue_Square, 0x25AA},
               {V::Edr_Style_PropertyValue_None, 0x00A0}};
  // The style sets no font or size, yet all four types must give the same size, attributes and
  // flags. The type None still makes a label, holding a no-break space.
  for (const Case &c : cases) {
    Edr_Layout_StaticObject *o = label(style({keyword(P::Edr_Style_PropertyType_ListStyleType, c.type)}));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(textOf(o), std::u16string(1, c.bullet));
    const Layout_TextAttrs *a = o->u.text.attrs;
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->size, 15 << 16);
    EXPECT_EQ(a->fontAttributes, 3u);
    EXPECT_EQ(a->textFlags, 8u);
    EXPECT_NE(a->font, nullptr);
    EXPECT_GT(o->box.x1, o->box.x0) << "measured";
    EXPECT_EQ(tab_, 0);
    // The next round's label is written into list_ again, so this one has to be freed first.
    Edr_Layout_List_destroyContent(list_);
    Edr_Layout_List_destroy(list_);
    list_ = nullptr;
  }
}

TEST_F(LabelTest, TextsOfNumbersStringsAndRules) {
  // Two counters are pushed, and the labels must use the inner one: 3 gives "3. ", "III. " and, as
  // the third letter, "c) ".
  counter(1);
  counter(3);
  struct Case {
    const char *name;
    std::vector<Edr_Style_Property> props;
    std::u16string text;
    // The tab is cut from the label's text and reported here instead, so "1." and a tab give "1."
    // and 1.
    int endsWithTab;
  } cases[] = {
      {"a numbered type", {keyword(P::Edr_Style_PropertyType_ListStyleType, V::Edr_Style_PropertyValue_Decimal)}, u"3. ", 0},
      {"Roman", {keyword(P::Edr_Style_PropertyType_ListStyleType, V::Edr_Style_PropertyValue_UpperRoman)}, u"III. ", 0},
      {"a string ending in a tab", {string(P::Edr_Style_PropertyType_ListStyleType, u"1.\t")}, u"1.", 1},
      {"a rule's content", {listRule({string(P::Edr_Style_PropertyType_Content, u"\u2192")})}, u"\u2192", 0},
      {"a rule's list type",
       {listRule({keyword(P::Edr_Style_PropertyType_ListStyleType, V::Edr_Style_PropertyValue_AlphaLcParenR)})},
       u"c) ",
       0},
  };
  for (Case &c : cases) {
    // A fresh style for every case keeps the properties of one from reaching the next.
    Edr_Style_Context *s = style({});
    for (const Edr_Style_Property &p : c.props) ASSERT_EQ(Edr_Style_applyProperty(s, &p), 0);
    EXPECT_EQ(u8(textOf(label(s))), u8(c.text)) << c.name;
    EXPECT_EQ(tab_, c.endsWithTab) << c.name;
    if (list_ != nullptr) {
      Edr_Layout_List_destroyContent(list_);
      Edr_Layout_List_destroy(list_);
      list_ = nullptr;
    }
  }
  EXPECT_EQ(Layout_Counter_getCounter(state_), 3) << "labels read the counter, they do not move it";
}

TEST_F(LabelTest, ARuleShowingNothingMakesNoLabel) {
  // The rule is present but its display is none, which suppresses the whole label: no object and
  // no list are made.
  Edr_Style_Context *s = style({listRule({keyword(P::Edr_Style_PropertyType_Display, V::Edr_Style_PropertyValue_None)})});
  EXPECT_EQ(label(s), nullptr);
  EXPECT_EQ(list_, nullptr);
  // A null style is accepted as well: the call succeeds and leaves the list null. The iterator is
  // the one the call to label above left behind.
  EXPECT_EQ(Layout_makeLabel(state_, iter_, nullptr, &list_, &tab_), 0);
  EXPECT_EQ(list_, nullptr);
}

TEST_F(LabelTest, AnEmptyParagraphConsumesNoNumber) {
  counter(2);  // the walk counted the empty item
  Edr_Style_Context *s =
      style({listRule({keyword(P::Edr_Style_PropertyType_ListStyleType, V::Edr_Style_PropertyValue_Decimal)})});
  // The paragraph separator is the block's only content. The label is still built with its number,
  // but it is hidden and the counter steps back from 2 to 1, so counting the next item gives 2
  // again.
  Edr_Layout_StaticObject *o = label(s, u"\u2029");
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(textOf(o), u"2. ");
  EXPECT_NE(o->flags & edr_layout_flag::kHidden, 0u) << "an empty paragraph's label is not shown";
  EXPECT_EQ(Layout_Counter_getCounter(state_), 1) << "the next item takes the number again";
}

TEST_F(LabelTest, PresentationLabelsAreNeverUnderlined) {
  counter(1);
  for (int32_t type : {edr_doctype::kHtml, edr_doctype::kPptml}) {
    ASSERT_EQ(Edr_setDocType(doc_, type), 0);
    Edr_Style_Context *s = style({keyword(P::Edr_Style_PropertyType_ListStyleType, V::Edr_Style_PropertyValue_Decimal),
                                  keyword(P::Edr_Style_PropertyType_TextDecoration, V::Edr_Style_PropertyValue_Underline)});
    Edr_Layout_StaticObject *o = label(s);
    ASSERT_NE(o, nullptr);
    // Turns the flag into a yes or no and compares it with the document type: the same style must
    // underline in HTML and must not in a presentation.
    EXPECT_EQ((o->u.text.attrs->textFlags & layout_text::kUnderline) != 0, type == edr_doctype::kHtml) << type;
    Edr_Layout_List_destroyContent(list_);
    Edr_Layout_List_destroy(list_);
    list_ = nullptr;
  }
}

// Picture bullets: the presentation importers keep bullet pictures in the picture store's bullet list.
class PictureBulletTest : public LabelTest {
 protected:
  void SetUp() override {
    LabelTest::SetUp();
    // A failed assertion in the base set-up only returns from that function, so this one has to
    // stop by itself before it uses what was not made.
    if (HasFatalFailure()) return;
    // Installing the labels changes the shared hook table, so a copy is kept here for TearDown to
    // put back.
    hooks_ = *Layout_getHooks();
    Layout_installLabels();
    ASSERT_EQ(ShutdownCallbacks_initialise(ctx_), 0);
    ASSERT_EQ(Image_initialise(ctx_, nullptr, 0, 5), 0);
    // The document's picture store frees its pictures through the model's image services.
    modelImages_.destroy = Image_destroy;
    // The model is given the address of a fixture member, so the services have to be uninstalled
    // before the fixture goes away.
    Edr_Services_installImage(&modelImages_);
    visual_ = Edr_VisualServices{};
    Edr_Drawing_fillVisualServices(&visual_);
    Edr_Services_installVisual(&visual_);
    ASSERT_EQ(Edr_setStringDictionary(doc_, Ustrdict_create(nullptr)), 0);
    ASSERT_EQ(Edr_DrawingInfo_create(doc_, nullptr, 0), 0);
    ASSERT_EQ(Edr_setDocType(doc_, edr_doctype::kPptml), 0);
  }
  // The order matters here. Setting list_ to null keeps the base fixture from freeing it again,
  // the picture store goes while its image service is still installed, and the image framework is
  // finalised last.
  void TearDown() override {
    if (list_ != nullptr) {
      Edr_Layout_List_destroyContent(list_);
      Edr_Layout_List_destroy(list_);
      list_ = nullptr;
    }
    // The picture store goes while the image framework is there to free its pictures.
    if (doc_ != nullptr) Edr_DrawingInfo_destroy(doc_);
    *Layout_getHooks() = hooks_;
    LabelTest::TearDown();
    Edr_Services_installImage(nullptr);
    Edr_Services_installVisual(nullptr);
    if (ctx_ != nullptr && ctx_->image != nullptr) Image_finalise(ctx_);
  }
  // A 20 by 35 pixel picture stored under the index of the bullet list.
  void storeBullet(int32_t index) {
    Wasp_Bitmap *bitmap = nullptr;
    // 40 is the row size in bytes: 20 pixels of two bytes each.
    ASSERT_EQ(Wasp_Bitmap_create(&bitmap, 20, 35, Wasp_Format_B5G6R5, 40), 0);
    Image *image = nullptr;
    ASSERT_EQ(Image_createFromWaspBitmap(ctx_, bitmap, nullptr, nullptr, nullptr, &image), 0);
    ASSERT_EQ(Edr_Drawing_addBlipImage(doc_, kLayout_BulletPictureList, index, image), 0);
    // The test gives up its own hold on the picture here, and the label made later has to find it
    // through the store.
    Image_destroy(image);
  }
  Layout_Hooks hooks_{};
  Edr_ImageServices modelImages_{};
  Edr_VisualServices visual_{};
};

TEST_F(PictureBulletTest, ABlipLabelIsItsPictureAtFourFifthsOfTheFontSize) {
  storeBullet(3);
  // There are 65536 units to an inch and 72 points to an inch, so this is 10922. Four fifths of it
  // is a height of 8737, and 20/35 of that a width of 4992. The checks allow 2 units for rounding
  // at each division.
  constexpr int32_t kTwelvePoints = 12 * 65536 / 72;
  Edr_Layout_StaticObject *o = label(style({length(P::Edr_Style_PropertyType_FontSize, kTwelvePoints),
                                            listRule({number(P::Edr_Style_PropertyType_Drawing_fillBlip, 3)})}));
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->kind, LayoutObject_Image);
  const int32_t height = o->box.y1 - o->box.y0, width = o->box.x1 - o->box.x0;
  EXPECT_NEAR(height, kTwelvePoints * 4 / 5, 2) << "9.6 points";
  EXPECT_NEAR(width, kTwelvePoints * 4 / 5 * 20 / 35, 2) << "the width keeps the picture's proportions";
}

TEST_F(PictureBulletTest, ABlipTheStoreLacksFallsBackToText) {
  // Nothing is stored under 7, so the picture lookup fails and the rule's own content is used. The
  // failure does not surface as an error, since label expects the call to return 0.
  Edr_Layout_StaticObject *o = label(style({listRule({number(P::Edr_Style_PropertyType_Drawing_fillBlip, 7),
                                                      string(P::Edr_Style_PropertyType_Content, u"\u2022")})}));
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(textOf(o), u"\u2022");
}

TEST_F(PictureBulletTest, AListImageNeedsBothItsIdAndItsUrl) {
  // Neither an id without a URL nor a URL without an id asks for a picture; with both, an id that names no
  // picture gives none either, and the label falls back to the rule's text.
  const std::vector<Edr_Style_Property> props[] = {
      {number(P::Edr_Style_PropertyType_WenaxListImageId, 5)},
      {string(P::Edr_Style_PropertyType_ListStyleImage, u"dot.png")},
      {number(P::Edr_Style_PropertyType_WenaxListImageId, 5), string(P::Edr_Style_PropertyType_ListStyleImage, u"dot.png")},
  };
  for (const auto &extra : props) {
    // The rule supplies only the text. The image properties are applied to the item's style beside
    // it, so the label has to consult both places.
    Edr_Style_Context *s = style({listRule({string(P::Edr_Style_PropertyType_Content, u"*")})});
    for (const Edr_Style_Property &p : extra) ASSERT_EQ(Edr_Style_applyProperty(s, &p), 0);
    Edr_Layout_StaticObject *o = label(s);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(textOf(o), u"*");
    Edr_Layout_List_destroyContent(list_);
    Edr_Layout_List_destroy(list_);
    list_ = nullptr;
  }
}

TEST_F(LabelTest, PageNumbersTakeTheirStylesFormat) {
  struct Case {
    uint16_t format;
    int32_t number;
    std::u16string text;
  } cases[] = {{0, 7, u"7"},
               {V::Edr_Style_PropertyValue_UpperRoman, 7, u"VII"},
               {V::Edr_Style_PropertyValue_LowerAlpha, 28, u"bb"}};
  // A format of 0 stands for a style without the property, which gives plain decimal digits. In
  // the alphabetic format the letter repeats after "z": 26 is "z", 27 is "aa" and 28 is "bb".
  for (const Case &c : cases) {
    Edr_Style_Context *s = c.format != 0 ? style({keyword(P::Edr_Style_PropertyType_WenaxInsertPageNumber, c.format)}) : style({});
    char16_t *text = nullptr;
    int32_t length = -1;
    ASSERT_EQ(Layout_pageNumberToString(c.number, s, &text, &length), 0);
    ASSERT_NE(text, nullptr);
    // The string is read up to its terminator and the length is checked apart from it, so the two
    // must agree. The buffer belongs to the caller, who frees it.
    EXPECT_EQ(std::u16string(text), c.text);
    EXPECT_EQ(length, static_cast<int32_t>(c.text.size()));
    Pal_Mem_free(text);
  }
}

// --- labels before the first line of a list item ----------------------------------------------------------

using walktest::keyword;
using walktest::length;

// What one call of the label hook was given. These are pointers to the layout's own objects, not
// copies, so the tests read the final positions from them after the walk.
struct PlacedLabel {
  Edr_Layout_StaticObject *label;
  Edr_Layout_StaticObject *first;  // the line's first object
};
// Hooks are plain functions with no access to the fixture, so the records live in a static. It
// outlasts each test and has to be cleared before the next.
std::vector<PlacedLabel> &placedLabels() {
  static std::vector<PlacedLabel> v;
  return v;
}
// The hook table as it stood before the test's replacements went in; recordingPlaceLabel reaches
// the real placement through it.
Layout_Hooks &realHooks() {
  static Layout_Hooks h;
  return h;
}

// One box of a quarter inch per line, at the line start; nested blocks go back to the block.
long oneBoxPerLine(Layout_State *state, Layout_LineTabs *, Layout_Iter *iter, int32_t *lineStart, int32_t *lineEnd,
                   int32_t, int *, int32_t) {
  ObjInfo item{};
  if (long err = Layout_Iter_getNextObj(iter, &item); err != 0) return err;
  if (item.object == nullptr) return kLayout_LineBlockEnd;
  // A nested block is not part of the line, so it is put back for the caller to lay out and the
  // line ends without a box.
  if (Layout_isBlockLevel(item.style, item.object)) {
    Layout_Iter_requeueFrom(iter, &item);
    return kLayout_LineBlockEnd;
  }
  Edr_Layout_StaticObject *o = Edr_Layout_StaticObject_create(state, LayoutObject_Box, nullptr, nullptr, 0);
  if (o == nullptr) return 1;
  o->box = {0, 0, walktest::kInch / 4, walktest::kInch / 4};
  // Placement works on local copies. Only the start is handed back, moved on past the box, and the
  // line's end stays as the caller set it.
  int32_t start = *lineStart, end = *lineEnd;
  Layout_Utils_placeInlineObject(o, 0, &start, &end, 0, 0);
  *lineStart = start;
  Edr_Layout_List_addToEnd(state->inlineList, o);
  return kLayout_LineBlockEnd;
}

// Records the label and the line, then lets the real placement do the work. The starts of both
// lists are read before forwarding, so first is the line's own first object whatever the placement
// does to the lists.
long recordingPlaceLabel(Layout_State *state, Layout_Label *label, Edr_Layout_List *line, int32_t baseline,
                         int32_t lineTop, BoundingBox *lineBox, int32_t *lineHeight) {
  PlacedLabel p{Edr_Layout_List_getStart(label->list), Edr_Layout_List_getStart(line)};
  // A label may begin with an object that is not text. One such object is stepped over so that the
  // tests measure the text itself.
  if (p.label != nullptr && p.label->kind != LayoutObject_Text) p.label = p.label->next;
  long err = realHooks().placeLabel(state, label, line, baseline, lineTop, lineBox, lineHeight);
  placedLabels().push_back(p);
  return err;
}

// Runs the whole layout walk with a stub that puts one box on a line, so the distance from label
// to box depends on label placement alone. The real hooks must be saved before any is replaced, or
// recordingPlaceLabel would forward to itself.
class LabelPlacementTest : public walktest::WalkTest {
 protected:
  void beforeDocument() override {
    walktest::WalkTest::beforeDocument();
    startFonts();
    realHooks() = *Layout_getHooks();
    Layout_getHooks()->placeBlock = Layout_placeBlock;
    Layout_getHooks()->placeLineSegment = oneBoxPerLine;
    Layout_getHooks()->placeLabel = recordingPlaceLabel;
    placedLabels().clear();
  }
  void afterDocument() override {
    stopFonts();
  }
  // A list item holding one inline item.
  Edr_Object *item(Edr_Object *parent, std::initializer_list<Edr_Style_Property> props) {
    // The list item display comes first and the caller's properties follow it in the same rule.
    std::vector<Edr_Style_Property> all = {keyword(P::Edr_Style_PropertyType_Display, V::Edr_Style_PropertyValue_ListItem)};
    all.insert(all.end(), props.begin(), props.end());
    Edr_Object *g = nullptr;
    EXPECT_EQ(Edr_Primitive_group(doc_, parent, Edr_InsertPosition_LastChild, 0, &g), 0);
    held_.push_back(g);
    Edr_StyleRule *rule = nullptr;
    EXPECT_EQ(Edr_StyleRule_create(&rule), 0);
    for (const Edr_Style_Property &p : all) EXPECT_EQ(Edr_StyleRule_addProperty(rule, &p), 0);
    EXPECT_EQ(Edr_Obj_setGroupInlineStyleRule(doc_, g, rule), 0);
    // Gives the line segment stub something to place. Without it the item would have no first
    // object to measure against.
    group(g, {keyword(P::Edr_Style_PropertyType_Display, V::Edr_Style_PropertyValue_Inline)});
    return g;
  }
  // The string and its terminator are copied into memory from Pal_Mem_malloc, while the length
  // passed on leaves the terminator out. The caller destroys the holder once item has added the
  // property to its rule.
  static Edr_Style_Property labelText(Edr_Style_Property *holder, const char16_t *text) {
    Edr_Style_clearProperty(holder);
    size_t n = std::char_traits<char16_t>::length(text);
    auto *copy = static_cast<char16_t *>(Pal_Mem_malloc((n + 1) * sizeof(char16_t)));
    std::char_traits<char16_t>::copy(copy, text, n + 1);
    Edr_Style_setPropertyString(holder, P::Edr_Style_PropertyType_ListStyleType, copy, static_cast<int64_t>(n));
    return *holder;
  }
  // Makes a list with a single stop at index 0. As with labelText, the caller destroys the holder
  // after use.
  static Edr_Style_Property tabStopAt(Edr_Style_Property *holder, int32_t position) {
    Edr_Style_Tabstops *t = nullptr;
    EXPECT_EQ(Edr_Style_Tabstops_create(&t, 1), 0);
    Edr_Style_Tabstop stop{position, 0};
    Edr_Style_Tabstops_fill(t, 0, &stop);
    Edr_Style_clearProperty(holder);
    Edr_Style_setPropertyTabstops(holder, t);
    return *holder;
  }
};

// How far the first object of the item's line stands right of its label.
struct Gap {
  int32_t gap;
  int32_t labelWidth;  // at least the narrowest label
};

// An object's place is its box plus its offset, so both are added before the two left edges are
// compared. The width is raised to the narrowest a label may be, since a short label still takes
// up that much room.
Gap gapOf(const PlacedLabel &p) {
  int32_t labelLeft = p.label->box.x0 + p.label->offsetX;
  int32_t firstLeft = p.first->box.x0 + p.first->offsetX;
  int32_t width = p.label->box.x1 - p.label->box.x0;
  return {firstLeft - labelLeft, width < kLayout_LabelMinWidth ? kLayout_LabelMinWidth : width};
}

TEST_F(LabelPlacementTest, ALabelEndingInATabStartsTheTextAtTheNextStop) {
  Edr_Object *s = group(root_, {length(P::Edr_Style_PropertyType_Height, 4 * walktest::kInch)});
  Edr_Style_Property text, stops;
  // The default tab width of half an inch comes before the explicit stop at one inch, yet the text
  // has to start at the stop.
  item(s, {labelText(&text, u"1.\t"), length(P::Edr_Style_PropertyType_WenaxTabstopWidth, walktest::kInch / 2),
           tabStopAt(&stops, walktest::kInch)});
  Edr_Style_destroyProperty(&text);
  Edr_Style_destroyProperty(&stops);
  ASSERT_EQ(walk(), 0);
  ASSERT_EQ(placedLabels().size(), 1u);
  ASSERT_NE(placedLabels()[0].label, nullptr);
  ASSERT_NE(placedLabels()[0].first, nullptr);
  EXPECT_EQ(textOf(placedLabels()[0].label), u"1.");
  EXPECT_EQ(gapOf(placedLabels()[0]).gap, walktest::kInch) << "the label stands at the content's left, the text at the stop";
}

TEST_F(LabelPlacementTest, WithoutAStopTheTextFollowsTheLabelBy1_16Inch) {
  Edr_Object *s = group(root_, {length(P::Edr_Style_PropertyType_Height, 4 * walktest::kInch)});
  Edr_Style_Property text;
  // The default tab width is still set here but plays no part: with no explicit stop, the tab
  // turns into a fixed gap after the label.
  item(s, {labelText(&text, u"1.\t"), length(P::Edr_Style_PropertyType_WenaxTabstopWidth, walktest::kInch / 2)});
  Edr_Style_destroyProperty(&text);
  ASSERT_EQ(walk(), 0);
  ASSERT_EQ(placedLabels().size(), 1u);
  ASSERT_NE(placedLabels()[0].first, nullptr);
  Gap g = gapOf(placedLabels()[0]);
  EXPECT_EQ(g.gap, g.labelWidth + kLayout_LabelTabGap);
}

TEST_F(LabelPlacementTest, ALabelWithoutATabIsFollowedByTheText) {
  Edr_Object *s = group(root_, {length(P::Edr_Style_PropertyType_Height, 4 * walktest::kInch)});
  Edr_Style_Property text, stops;
  // The stop is the same as in the first placement test, but the label does not end in a tab, so
  // the stop goes unused and the text begins right at the label's edge.
  item(s, {labelText(&text, u"1."), length(P::Edr_Style_PropertyType_WenaxTabstopWidth, walktest::kInch / 2),
           tabStopAt(&stops, walktest::kInch)});
  Edr_Style_destroyProperty(&text);
  Edr_Style_destroyProperty(&stops);
  ASSERT_EQ(walk(), 0);
  ASSERT_EQ(placedLabels().size(), 1u);
  ASSERT_NE(placedLabels()[0].first, nullptr);
  Gap g = gapOf(placedLabels()[0]);
  EXPECT_EQ(g.gap, g.labelWidth);
}

TEST_F(LabelPlacementTest, BinaryWordDocumentsMoveToTheNextAutomaticTab) {
  struct Case {
    int32_t type;
    int automatic;
  } cases[] = {{edr_doctype::kMsWord, 1}, {edr_doctype::kWordml, 0}};
  for (const Case &c : cases) {
    // Both rounds share one document, so the second walk also lays out the item of the first.
    // Clearing the records and taking the last one picks out the item just added.
    placedLabels().clear();
    ASSERT_EQ(Edr_setDocType(doc_, c.type), 0);
    Edr_Object *s = group(root_, {length(P::Edr_Style_PropertyType_Height, 4 * walktest::kInch)});
    Edr_Style_Property text;
    item(s, {labelText(&text, u"1.\t"), length(P::Edr_Style_PropertyType_WenaxTabstopWidth, walktest::kInch / 2)});
    Edr_Style_destroyProperty(&text);
    ASSERT_EQ(walk(), 0);
    ASSERT_FALSE(placedLabels().empty());
    const PlacedLabel &p = placedLabels().back();
    ASSERT_NE(p.first, nullptr);
    int32_t labelWidth = p.label->box.x1 - p.label->box.x0;
    // The expected half inch holds only while the label ends before the first automatic tab; a
    // wider label would move on to a later one.
    ASSERT_LT(labelWidth, walktest::kInch / 2);
    // Word labels keep their own width; the default tab after "1." lies half an inch from the content's left.
    EXPECT_EQ(gapOf(p).gap, c.automatic ? walktest::kInch / 2 : labelWidth + kLayout_LabelTabGap) << c.type;
  }
}

}  // namespace
