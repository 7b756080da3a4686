// Style sheets and style data: origins, cloning, change flags, lookups, walks, image resources and counts.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "edr/edrinternalapi.h"
#include "edr/fillgroups.h"
#include "edr/sections.h"
#include "edr/services.h"
#include "pal/ustr.h"
#include "services_internal.h"
#include "style_fixture.h"
#include "url/url.h"

namespace {

// Checks how a document's style sheets take over rules, hand out references and answer look-ups by
// selector. Rules are built with the fixture's helpers, moved into a sheet with
// Edr_StyleSheet_addRule, and then queried, walked or changed through the document. The exported
// look-ups give a copy of a rule or a reference to a sheet, which the test has to destroy, while
// the internal look-up returns the sheet's own rule. For images, the document's source URL must be
// set before a sheet's resources are added; picture properties then lead to numbered fill groups.
class StyleSheetTest : public StyleDocTest {};

Edr_StyleRule *selected(Edr_StyleRule *r, uint32_t atom) {
  EXPECT_EQ(Edr_StyleRule_setStyleNameSelector(r, atom), 0);
  return r;
}

TEST_F(StyleSheetTest, OriginBonusAndClone) {
  Edr_StyleSheet *sheet = nullptr;
  ASSERT_EQ(Edr_StyleSheet_create(doc_, Edr_StyleSheet_Origin_Author, &sheet), 0);
  Edr_StyleRule *r = rule({color(0xFF0000FF)});
  ASSERT_EQ(Edr_StyleRule_setTypeSelector(r, atom("p")), 0);
  ASSERT_EQ(Edr_StyleRule_setStyleNameSelector(r, atom(".a")), 0);
  ASSERT_EQ(Edr_StyleSheet_addRule(sheet, &r), 0);
  // The sheet has taken the rule over: addRule clears the caller's pointer, so the test must not
  // destroy the rule and reads it back through the sheet.
  EXPECT_EQ(r, nullptr);
  // The type selector counts 1 and the style name selector 10; the rest comes with the author
  // sheet, so 2000 + 10 + 1 = 2011.
  EXPECT_EQ(Edr_StyleSheet_getRuleAt(sheet, 0)->specificity, 2011);
  EXPECT_EQ(Edr_StyleSheet_getRuleAt(sheet, 1), nullptr);
  Url *url = Url_createFromUtf8("http://example.com/a.css");
  ASSERT_EQ(Edr_StyleSheet_setSourceUrl(sheet, url), 0);
  Url_destroy(url);
  Edr_StyleSheet *copy = nullptr;
  ASSERT_EQ(Edr_StyleSheet_clone(doc_, sheet, &copy), 0);
  // Cloning must not add the author bonus a second time: the copied rule keeps 2011 instead of
  // rising to 4011.
  EXPECT_EQ(Edr_StyleSheet_getRuleAt(copy, 0)->specificity, 2011);
  EXPECT_NE(Edr_StyleSheet_getRuleAt(copy, 0), Edr_StyleSheet_getRuleAt(sheet, 0));
  EXPECT_NE(Edr_StyleSheet_getSourceUrl(copy), Edr_StyleSheet_getSourceUrl(sheet));
  EXPECT_TRUE(Edr_StyleSheet_isDomAccessible(copy));
  EXPECT_FALSE(Edr_StyleSheet_isEmpty(copy));
  Edr_StyleSheet_destroy(copy);
  Edr_StyleSheet_destroy(sheet);
}

TEST_F(StyleSheetTest, DisabledSheetsAreNotSearched) {
  Edr_StyleSheet *sheet = attachSheet(Edr_StyleSheet_Origin_Local);
  int changed = 0;
  // Taking the lock also reports whether the sheets changed since the last report and resets that
  // state, which is why the second call answers 0.
  ASSERT_EQ(Edr_StyleSheets_lock(doc_, &changed), 0);
  EXPECT_EQ(changed, 1);  // a new sheet starts changed
  ASSERT_EQ(Edr_StyleSheets_lock(doc_, &changed), 0);
  EXPECT_EQ(changed, 0);
  uint32_t a = atom(".x");
  Edr_StyleSheet_setDisabled(sheet, 1);
  Edr_StyleRule *r = selected(rule({color(0x00FF00FF)}), a);
  ASSERT_EQ(Edr_StyleSheet_addRule(sheet, &r), 0);
  ASSERT_EQ(Edr_StyleSheets_lock(doc_, &changed), 0);
  EXPECT_EQ(changed, 1);
  // A pointer that is neither null nor a rule shows that a miss succeeds and writes null to the
  // result, rather than leaving it alone.
  Edr_StyleRule *found = reinterpret_cast<Edr_StyleRule *>(1);
  ASSERT_EQ(Edr_StyleSheet_findRuleBySelector(doc_, a, &found), 0);
  EXPECT_EQ(found, nullptr);
  Edr_StyleSheet_setDisabled(sheet, 0);
  ASSERT_EQ(Edr_StyleSheet_findRuleBySelector(doc_, a, &found), 0);
  ASSERT_NE(found, nullptr);
  EXPECT_NE(found, sheet->firstRule);  // a copy
  EXPECT_EQ(Edr_StyleRule_compare(found, sheet->firstRule), 0);
  // The look-up handed out a copy, so the caller has to destroy it; the rule in the sheet stays.
  Edr_StyleRule_destroy(found);
  Edr_StyleSheet *holder = nullptr;
  ASSERT_EQ(Edr_StyleSheet_findSheetBySelector(doc_, a, &holder), 0);
  EXPECT_EQ(holder, sheet);
  Edr_StyleSheet_destroy(holder);
  Edr_StyleSheets_unlock(doc_);
}

TEST_F(StyleSheetTest, AddRuleUniqueReusesAnEqualRule) {
  Edr_StyleRule *r = selected(rule({color(1), length(Edr_Style_PropertyType_Width, 2)}), atom(".s1"));
  uint32_t out = 0;
  EXPECT_EQ(Edr_StyleSheet_addRuleUnique(doc_, &r, &out), 19);  // no sheet yet: the rule goes
  EXPECT_EQ(r, nullptr);
  Edr_StyleSheet *sheet = attachSheet(Edr_StyleSheet_Origin_Author);
  r = selected(rule({color(1), length(Edr_Style_PropertyType_Width, 2)}), atom(".s1"));
  ASSERT_EQ(Edr_StyleSheet_addRuleUnique(doc_, &r, &out), 0);
  EXPECT_EQ(out, atom(".s1"));
  // Same two properties in the opposite order, under another selector: only the properties are
  // compared, so this rule does not join the sheet and the caller is told to use .s1.
  r = selected(rule({length(Edr_Style_PropertyType_Width, 2), color(1)}), atom(".s2"));
  ASSERT_EQ(Edr_StyleSheet_addRuleUnique(doc_, &r, &out), 0);
  EXPECT_EQ(out, atom(".s1"));
  EXPECT_EQ(Edr_StyleSheet_getRuleAt(sheet, 1), nullptr);
  EXPECT_EQ(sheet->firstRule->specificity, 2010);
}

TEST_F(StyleSheetTest, SheetListsAndDomSheets) {
  Edr_StyleSheet *local = attachSheet(Edr_StyleSheet_Origin_Local);
  Edr_StyleSheet *author = attachSheet(Edr_StyleSheet_Origin_Author);
  Edr_StyleSheet *loose = nullptr;
  // This sheet is never attached, so asking for its successor yields null rather than the first
  // sheet of the list.
  ASSERT_EQ(Edr_StyleSheet_create(doc_, 2, &loose), 0);
  Edr_StyleData *data = doc_->styleData;
  EXPECT_EQ(Edr_StyleData_nextStyleSheet(data, loose), nullptr);
  Edr_StyleSheet *first = Edr_StyleData_firstStyleSheet(data);
  EXPECT_EQ(first, local);
  Edr_StyleSheet *second = Edr_StyleData_nextStyleSheet(data, first);
  EXPECT_EQ(second, author);
  EXPECT_EQ(Edr_StyleData_nextStyleSheet(data, second), nullptr);
  // Only the author sheet counts for the DOM. The local one is left out, so author sits at index 0
  // here although it is second in the full list.
  EXPECT_EQ(Edr_StyleData_getDomStyleSheetCount(data), 1);
  Edr_StyleSheet *dom = Edr_StyleData_getDomStyleSheetAt(data, 0);
  EXPECT_EQ(dom, author);
  EXPECT_EQ(Edr_StyleData_getDomStyleSheetAt(data, 1), nullptr);
  Edr_StyleSheet *next = nullptr;
  ASSERT_EQ(Edr_getStyleSheet(doc_, local, &next), 0);
  EXPECT_EQ(next, author);
  EXPECT_EQ(Edr_StyleSheet_getDocument(author), doc_);
  // Each sheet obtained through a getter carries its own reference, so author is given back three
  // times here: as second, as dom and as next.
  for (Edr_StyleSheet *s : {first, second, dom, next, loose}) Edr_StyleSheet_destroy(s);
}

TEST_F(StyleSheetTest, WalksAndChanges) {
  Edr_StyleSheet *sheet = attachSheet(Edr_StyleSheet_Origin_Local);
  uint32_t a = atom(".a"), b = atom(".b");
  for (uint32_t s : {a, b, a}) {
    Edr_StyleRule *r = selected(rule({color(s)}), s);
    ASSERT_EQ(Edr_StyleSheet_addRule(sheet, &r), 0);
  }
  int visits = 0;
  auto count = [](Edr_StyleRule *, int *stop, void *data) -> long {
    // Setting *stop ends the walk after the second of three rules, and the walk itself still
    // returns 0.
    if (++*static_cast<int *>(data) == 2) *stop = 1;
    return 0;
  };
  EXPECT_EQ(Edr_StyleSheet_traverse(doc_, count, &visits, nullptr), 0);  // the first sheet
  EXPECT_EQ(visits, 2);
  visits = 0;
  EXPECT_EQ(Edr_StyleSheet_traverseWritable(doc_, count, &visits, sheet), 0);
  EXPECT_EQ(visits, 2);

  auto recolour = [](Edr_StyleRule *r, void *data) -> long {
    Edr_Style_Property p = color(*static_cast<uint32_t *>(data));
    int changed;
    return Edr_StyleRule_addPropertyUnique(r, &p, &changed);
  };
  uint32_t newColour = 0xABCDEFFF;
  // Only the first .a rule is handed to the callback: the last rule has the same selector and
  // keeps its colour.
  EXPECT_EQ(Edr_StyleSheet_changeRuleBySelector(doc_, a, recolour, &newColour), 0);
  EXPECT_EQ(Edr_Style_Color_getRgba(&sheet->firstRule->first->property.data.color), newColour);
  EXPECT_NE(Edr_Style_Color_getRgba(&sheet->lastRule->first->property.data.color), newColour);

  // updateRule changes every rule its matcher marks.
  auto everyA = [](Edr *, Edr_StyleSheet *, Edr_StyleRule *r, const void *key, int *found, int *) -> long {
    *found = Edr_StyleRule_getSimpleSelector(r) == *static_cast<const uint32_t *>(key);
    return 0;
  };
  auto mark = [](Edr_StyleRule *r, void *data, int) -> long {
    ++*static_cast<int *>(data);
    Edr_StyleRule_setSpecificity(r, 77);
    return 0;
  };
  int changes = 0;
  // The walk goes on after a match, unlike changeRuleBySelector, so both .a rules reach mark and
  // the .b rule between them does not.
  EXPECT_EQ(Edr_StyleSheet_updateRule(doc_, everyA, &a, mark, &changes), 0);
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(sheet->firstRule->specificity, 77);
  EXPECT_EQ(sheet->lastRule->specificity, 77);
  EXPECT_NE(sheet->firstRule->next->specificity, 77);
}

// The look-ups by selector go through each sheet's index: the first rule of the selector in the first enabled
// sheet that has one, rules added after a look-up included, and rules whose selectors or properties were
// changed in place through the sheet's walks and change functions found by what they hold now.
TEST_F(StyleSheetTest, LookUpsBySelectorFollowAdditionsAndChangesInPlace) {
  Edr_StyleSheet *first = attachSheet(Edr_StyleSheet_Origin_Local);
  Edr_StyleSheet *second = attachSheet(Edr_StyleSheet_Origin_Author);
  uint32_t a = atom(".a"), b = atom(".b"), c = atom(".c");
  auto add = [](Edr_StyleSheet *sheet, Edr_StyleRule *r) {
    Edr_StyleRule *held = r;
    EXPECT_EQ(Edr_StyleSheet_addRule(sheet, &held), 0);
    return r;
  };
  // Asks the internal look-up, which returns the sheet's own rule and not a copy. The pointers can
  // therefore be compared directly, and nothing returned here is destroyed.
  auto find = [this](uint32_t atom, Edr_StyleSheet **sheet = nullptr) {
    Edr_StyleRule *r = nullptr;
    EXPECT_EQ(Edr_StyleSheet_Internal_findBySelector(doc_, atom, sheet, &r), 0);
    return r;
  };
  // The first sheet gets a1, the second b2 and a2. Sheet order decides before rule order, so .a
  // resolves to a1, while .b is found only in the second sheet.
  Edr_StyleRule *a1 = add(first, selected(rule({color(1)}), a));
  Edr_StyleRule *b2 = add(second, selected(rule({color(2)}), b));
  Edr_StyleRule *a2 = add(second, selected(rule({color(3)}), a));
  Edr_StyleSheet *holder = nullptr;
  EXPECT_EQ(find(a, &holder), a1);
  EXPECT_EQ(holder, first);
  EXPECT_EQ(find(b, &holder), b2);
  EXPECT_EQ(holder, second);
  EXPECT_EQ(find(c), nullptr);
  // Added after the first look: found, and an earlier rule of the same selector stays first.
  Edr_StyleRule *c1 = add(first, selected(rule({color(4)}), c));
  Edr_StyleRule *a5 = add(first, selected(rule({color(5)}), a));
  EXPECT_EQ(find(c), c1);
  EXPECT_EQ(find(a), a1);
  Edr_StyleSheet_setDisabled(first, 1);
  // The disabled sheet is skipped altogether, although it has two .a rules by now, so a2 of the
  // second sheet answers.
  EXPECT_EQ(find(a), a2);
  Edr_StyleSheet_setDisabled(first, 0);

  // A writable walk that renames selectors in place, as a cloned master's sheet is renamed.
  auto rename = [](Edr_StyleRule *r, int *, void *data) -> long {
    const uint32_t *atoms = static_cast<const uint32_t *>(data);
    Edr_StyleRule_replaceSelector(&r->selectors, atoms[0], atoms[1]);
    return 0;
  };
  uint32_t fromAToB[2] = {a, b};
  ASSERT_EQ(Edr_StyleSheet_traverseWritable(doc_, rename, fromAToB, first), 0);
  // Both .a rules of the first sheet became .b, so a1 now hides b2 of the second sheet, and a2 is
  // the only .a rule left. An index still keyed by the old selectors would go on returning a1 for
  // .a.
  EXPECT_EQ(find(b, &holder), a1);
  EXPECT_EQ(holder, first);
  EXPECT_EQ(find(a), a2);
  EXPECT_EQ(find(c), c1);

  // A change function that moves its rule to another selector.
  auto toC = [](Edr_StyleRule *r, void *data) -> long {
    Edr_StyleRule_removeAllSelectors(r);
    return Edr_StyleRule_setStyleNameSelector(r, *static_cast<uint32_t *>(data));
  };
  ASSERT_EQ(Edr_StyleSheet_changeRuleBySelector(doc_, b, toC, &c), 0);
  // a1 stands before c1 in the sheet, so once it carries .c it takes over the answer, though c1
  // had that selector earlier.
  EXPECT_EQ(find(c), a1);
  EXPECT_EQ(find(b), a5);  // renamed by the walk too
  // Moves a5 as well, which leaves the first sheet without a .b rule; the sheet look-up and the
  // rule look-up then both reach the second sheet and b2.
  ASSERT_EQ(Edr_StyleSheet_changeRuleBySelector(doc_, b, toC, &c), 0);
  Edr_StyleSheet *sheet = nullptr;
  ASSERT_EQ(Edr_StyleSheet_findSheetBySelector(doc_, b, &sheet), 0);
  EXPECT_EQ(sheet, second);
  Edr_StyleSheet_destroy(sheet);
  EXPECT_EQ(find(b), b2);
}

// An equal rule is the first one in sheet order with a selector and the same properties as they stand now,
// also after a change function changed them in place.
TEST_F(StyleSheetTest, AddRuleUniqueFindsRulesByWhatTheyHoldNow) {
  Edr_StyleSheet *sheet = attachSheet(Edr_StyleSheet_Origin_Author);
  uint32_t out = 0;
  Edr_StyleRule *bare = rule({color(7)});  // no selector: never reused
  ASSERT_EQ(Edr_StyleSheet_addRule(sheet, &bare), 0);
  for (const char *name : {".u1", ".u2"}) {
    Edr_StyleRule *r = selected(rule({color(7), length(Edr_Style_PropertyType_Width, 3)}), atom(name));
    ASSERT_EQ(Edr_StyleSheet_addRule(sheet, &r), 0);
  }
  // Reusing the bare rule would leave no selector to report, so the probe itself joins the sheet
  // under .new.
  Edr_StyleRule *probe = selected(rule({color(7)}), atom(".new"));
  ASSERT_EQ(Edr_StyleSheet_addRuleUnique(doc_, &probe, &out), 0);
  EXPECT_EQ(out, atom(".new"));  // only the bare rule held just the colour
  probe = selected(rule({length(Edr_Style_PropertyType_Width, 3), color(7)}), atom(".x"));
  ASSERT_EQ(Edr_StyleSheet_addRuleUnique(doc_, &probe, &out), 0);
  EXPECT_EQ(out, atom(".u1"));
  // .u1 gains a property in place: an equal rule is then .u2, and the new content is .u1's.
  auto widen = [](Edr_StyleRule *r, void *) -> long {
    Edr_Style_Property p = length(Edr_Style_PropertyType_Height, 9);
    return Edr_StyleRule_addProperty(r, &p);
  };
  ASSERT_EQ(Edr_StyleSheet_changeRuleBySelector(doc_, atom(".u1"), widen, nullptr), 0);
  probe = selected(rule({color(7), length(Edr_Style_PropertyType_Width, 3)}), atom(".y"));
  ASSERT_EQ(Edr_StyleSheet_addRuleUnique(doc_, &probe, &out), 0);
  EXPECT_EQ(out, atom(".u2"));
  probe = selected(rule({color(7), length(Edr_Style_PropertyType_Width, 3), length(Edr_Style_PropertyType_Height, 9)}),
                   atom(".z"));
  ASSERT_EQ(Edr_StyleSheet_addRuleUnique(doc_, &probe, &out), 0);
  EXPECT_EQ(out, atom(".u1"));
}

TEST_F(StyleSheetTest, FindBackground) {
  Edr_StyleSheet *sheet = attachSheet(Edr_StyleSheet_Origin_Local);
  // A rule the callback has to pass over: it has another type selector and a plain colour instead
  // of a background colour.
  Edr_StyleRule *other = rule({color(5)});
  ASSERT_EQ(Edr_StyleRule_setTypeSelector(other, 9), 0);
  ASSERT_EQ(Edr_StyleSheet_addRule(sheet, &other), 0);
  Edr_Style_Property bg;
  Edr_Style_Color c;
  Edr_Style_Color_setRgba(&c, 0x336699FF);
  Edr_Style_setPropertyColor(&bg, Edr_Style_PropertyType_BackgroundColor, &c);
  Edr_StyleRule *body = rule({bg});
  ASSERT_EQ(Edr_StyleRule_setTypeSelector(body, 34), 0);
  ASSERT_EQ(Edr_StyleSheet_addRule(sheet, &body), 0);
  StyleSheet_Background found{};
  ASSERT_EQ(Edr_StyleSheet_traverse(doc_, StyleSheet_Cb_findBackground, &found, sheet), 0);
  EXPECT_EQ(found.kind, 3);
  EXPECT_EQ(Edr_Style_Color_getRgba(&found.color), 0x336699FFu);
}

TEST_F(StyleSheetTest, ResourcesNeedASourceAndImages) {
  Edr_StyleSheet *sheet = nullptr;
  ASSERT_EQ(Edr_StyleSheet_create(doc_, 2, &sheet), 0);
  // The image is none, which still gets a fill id once the document has a source URL. The final 1
  // is the property's flags value, which the fill id takes over.
  Edr_StyleRule *r = rule({keyword(Edr_Style_PropertyType_BackgroundImage, Edr_Style_PropertyValue_None, 1)});
  ASSERT_EQ(Edr_StyleSheet_addRule(sheet, &r), 0);
  ASSERT_EQ(Edr_addStyleSheetResources(doc_, sheet), 0);  // no source URL: nothing
  EXPECT_EQ(Edr_StyleRule_getProperty(sheet->firstRule, Edr_Style_PropertyType_WenaxFillId), nullptr);
  doc_->sourceUrl = Url_createFromUtf8("file:///tmp/doc.html");
  ASSERT_EQ(Edr_addStyleSheetResources(doc_, sheet), 0);
  const Edr_Style_Property *fill = Edr_StyleRule_getProperty(sheet->firstRule, Edr_Style_PropertyType_WenaxFillId);
  ASSERT_NE(fill, nullptr);
  EXPECT_EQ(fill->value, Edr_Style_PropertyValue_Kind_Number);
  // Fill groups are numbered from 1, so 0 cannot be mistaken for one of them.
  EXPECT_EQ(fill->data.number, 0);
  EXPECT_EQ(fill->flags, 1);  // the source's flags
  Edr_StyleSheet_destroy(sheet);
}

// The URL text stored inline behind an image object's record.
std::string imageText(Edr_Object *image) {
  const auto *text = reinterpret_cast<const char16_t *>(Edr_getImageUrlData(image) + 1);
  std::string out;
  for (; *text != 0; ++text) out += static_cast<char>(*text);
  return out;
}

TEST_F(StyleSheetTest, ImagesBecomeFillGroups) {
  doc_->sourceUrl = Url_createFromUtf8("http://example.com/dir/page.html");
  Edr_StyleSheet *sheet = nullptr;
  ASSERT_EQ(Edr_StyleSheet_create(doc_, 2, &sheet), 0);
  Edr_Style_Property list;
  Edr_Style_setPropertyString(&list, Edr_Style_PropertyType_ListStyleImage, ustrdupchar("img/dot.png"), 11);
  Edr_StyleRule *r = rule({list});
  Edr_Style_destroyProperty(&list);
  ASSERT_EQ(Edr_StyleSheet_addRule(sheet, &r), 0);
  Edr_Style_Property background;
  Edr_Style_setPropertyString(&background, Edr_Style_PropertyType_BackgroundImage, ustrdupchar("/bg.png"), 7);
  r = rule({background});
  Edr_Style_destroyProperty(&background);
  ASSERT_EQ(Edr_StyleSheet_addRule(sheet, &r), 0);
  // Adding the sheet also resolves its images, with no separate call to
  // Edr_addStyleSheetResources, so the source URL has to be set before this point.
  ASSERT_EQ(Edr_addStyleSheet(doc_, sheet), 0);

  // Each reference gets a new fill group of the document, numbered from 1.
  const Edr_Style_Property *listId =
      Edr_StyleRule_getProperty(sheet->firstRule, Edr_Style_PropertyType_WenaxListImageId);
  ASSERT_NE(listId, nullptr);
  EXPECT_EQ(listId->data.number, 1);
  const Edr_Style_Property *fillId = Edr_StyleRule_getProperty(sheet->lastRule, Edr_Style_PropertyType_WenaxFillId);
  ASSERT_NE(fillId, nullptr);
  EXPECT_EQ(fillId->data.number, 2);

  struct Expected {
    int32_t id;
    const char *url;
  };
  // img/dot.png is resolved against the directory of dir/page.html, while the leading slash of
  // /bg.png drops that directory and starts at the host's root.
  for (const Expected &e : {Expected{1, "http://example.com/dir/img/dot.png"}, Expected{2, "http://example.com/bg.png"}}) {
    int32_t id = e.id;
    Edr_Object *group = nullptr;
    // A nonzero id looks up an existing group. It is passed by address because a zero asks for a
    // new group and is overwritten with its number.
    ASSERT_EQ(Edr_getFillGroup(doc_, &id, &group), 0);
    ASSERT_NE(group, nullptr);
    Edr_Object *image = Edr_getLastObjectInGroup(group);
    ASSERT_NE(image, nullptr) << "fill group " << e.id;
    ASSERT_EQ(Edr_getObjectType(image), static_cast<uint32_t>(Edr_ObjectType_ImageUrl));
    EXPECT_EQ(imageText(image), e.url);
    const Edr_ImageUrlData *iu = Edr_getImageUrlData(image);
    EXPECT_EQ(iu->attribute, 96);
    EXPECT_EQ(iu->attribute4, 1548) << "sheet pictures are made with the recognising creation flags";
    EXPECT_EQ(Edr_Object_loadHeader(image) & edr_hdr::kDomMember, 0u);
    Edr_Obj_releaseHandle(doc_, group);
  }
}

TEST_F(StyleSheetTest, FillGroupsAreNumberedFromOneAndFoundAgain) {
  int32_t first = 0, second = 0, again = 0;
  Edr_Object *a = nullptr, *b = nullptr, *c = nullptr;
  ASSERT_EQ(Edr_getFillGroup(doc_, &first, &a), 0);
  ASSERT_EQ(Edr_getFillGroup(doc_, &second, &b), 0);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);
  EXPECT_NE(a, b);
  // 1 names the group made first, so the same object comes back with one more handle: the loop
  // below releases that object twice.
  again = 1;
  ASSERT_EQ(Edr_getFillGroup(doc_, &again, &c), 0);
  EXPECT_EQ(c, a);
  EXPECT_EQ(Edr_getParentObject(a), nullptr) << "fill groups stay detached";
  for (Edr_Object *g : {a, b, c}) Edr_Obj_releaseHandle(doc_, g);
}

TEST_F(StyleSheetTest, ReferenceCountsAreAtomic) {
  // Many readers take and drop references at once (formerly under a shared read lock only).
  Edr_StyleSheet *sheet = attachSheet(Edr_StyleSheet_Origin_Author);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++)
    threads.emplace_back([&] {
      // Each turn takes two references, one from the getter and one explicitly, and drops both, so
      // the net change is zero. With four threads doing this 20000 times, a lost increment or
      // decrement could leave a count other than 2 or destroy the sheet while it is in use.
      for (int i = 0; i < 20000; i++) {
        Edr_StyleSheet *s = nullptr;
        ASSERT_EQ(Edr_getStyleSheet(doc_, nullptr, &s), 0);
        Edr_StyleSheet_createReference(s);
        Edr_StyleSheet_destroy(s);
        Edr_StyleSheet_destroy(s);
      }
    });
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(__atomic_load_n(&sheet->referenceCount, __ATOMIC_SEQ_CST), 2);  // the style data's and the test's
}

}  // namespace
