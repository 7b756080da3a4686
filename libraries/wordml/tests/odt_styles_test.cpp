// The OpenDocument style registry: reuse, derivation under generated names, the default names, and the
// importer's recorders of initial paragraph and text styles.
#include "wordml_fixture.h"

#include "wordml/odt_styles.h"
#include "wordml/ppr.h"
#include "wordml/rpr.h"
#include "wordml/styles.h"

#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/stylerule.h"
#include "pal/arraylist.h"

#include <cstring>
#include <string>

namespace {

using wordml_test::WordmlTest;

// The pointer starts as null, so a look-up that stores nothing gives null. The cast is unchecked:
// T has to be the record type the list was created for.
template <typename T>
T *at(ArrayListStruct *list, int32_t i) {
  void *r = nullptr;
  ArrayListStruct_getPtr(list, i, &r);
  return static_cast<T *>(r);
}

// A null text counts as having no prefix, so a name that was never set fails the test's
// expectation and is not read.
bool startsWith(const char *s, const char *prefix) { return s != nullptr && std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// The digits after the prefix, or an empty text when any other character follows it.
std::string digitsAfter(const char *s, const char *prefix) {
  if (!startsWith(s, prefix)) return "";
  std::string rest(s + std::strlen(prefix));
  // An empty rest passes the loop and is returned as it is, so a non-empty result proves the
  // prefix and at least one digit after it. With the prefix "TaveloTextStyle0000",
  // "TaveloTextStyle00005" gives "5", while "TaveloTextStyle0000x" gives an empty text.
  for (char c : rest)
    if (c < '0' || c > '9') return "";
  return rest;
}

// Three requests go against one initial list holding "P1" with jc 0: the same name with equal
// properties, the same name with jc 2, and a name the list lacks.
TEST(OdtStyles, AParagraphStyleIsReusedWhileItsPropertiesMatchAndDerivedOtherwise) {
  ParagraphPr recorded, other;
  ParagraphPr_initialise(nullptr, &recorded);
  ParagraphPr_initialise(nullptr, &other);
  // Both records mark Jc as set, so the two differ by value alone: 0 here, 2 in the other.
  ParagraphPr_set(&recorded, ParagraphPr_Jc);
  recorded.jc = 0;
  ParagraphPr_set(&other, ParagraphPr_Jc);
  other.jc = 2;
  ArrayListStruct *initial = nullptr;
  // The list gets the destructor of its record type, so destroying the list also disposes of the
  // records in it.
  ASSERT_EQ(ArrayListStruct_create(10, 10, sizeof(OdtParaStyle), destroyOdtParaStyle, &initial), 0);
  const char *name = "P1";
  // With no initial list to compare against, the record goes in under the given name. This call
  // only prepares the list that the later calls search.
  ASSERT_EQ(Odt_Styles_addStyle(&initial, nullptr, OdtStyleKind_Paragraph, &name, 0, 0, nullptr, &recorded, nullptr,
                                nullptr),
            0);

  ArrayListStruct *writer = nullptr;
  // 7 is neither of the two answers the call gives, so finding it afterwards proves that reuse
  // leaves the output alone.
  int32_t isNew = 7;
  void *record = nullptr;
  ASSERT_EQ(Odt_Styles_addStyle(&writer, initial, OdtStyleKind_Paragraph, &name, 0, 0, nullptr, &recorded, &record,
                                &isNew),
            0);
  EXPECT_EQ(record, nullptr) << "reused";
  EXPECT_EQ(isNew, 7);
  EXPECT_STREQ(name, "P1");
  // Reuse does not even create the writer's list, which comes into being with the first record
  // added.
  EXPECT_EQ(writer, nullptr);

  // "P1" is known but holds jc 0 while the request has jc 2. The existing style cannot serve, so a
  // new one is derived from it.
  ASSERT_EQ(Odt_Styles_addStyle(&writer, initial, OdtStyleKind_Paragraph, &name, 0, 0, nullptr, &other, &record,
                                &isNew),
            0);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(isNew, 1);
  auto *derived = static_cast<OdtParaStyle *>(record);
  // This compares addresses, not texts: the caller's name now points at the record's own name, so
  // it is good only as long as the writer's list lives.
  EXPECT_EQ(name, derived->name);
  EXPECT_NE(digitsAfter(derived->name, "TaveloParaStyle0000"), "") << derived->name;
  EXPECT_STREQ(derived->basedOn, "P1");
  EXPECT_EQ(derived->paraPr, &other) << "the writer's record borrows the properties";

  // A name the initial styles do not know is kept.
  const char *unknown = "P9";
  ASSERT_EQ(Odt_Styles_addStyle(&writer, initial, OdtStyleKind_Paragraph, &unknown, 0, 0, nullptr, &other, &record,
                                &isNew),
            0);
  // isNew drops from 1 to 0 although a record was added. It tells whether a name was generated; a
  // non-null record tells that the list grew.
  EXPECT_EQ(isNew, 0);
  EXPECT_STREQ(static_cast<OdtParaStyle *>(record)->name, "P9");
  EXPECT_EQ(static_cast<OdtParaStyle *>(record)->basedOn, nullptr);
  // The two are the derived style and "P9"; the reused request added nothing.
  EXPECT_EQ(ArrayListStruct_size(writer), 2);

  // The lists go before the property records because the derived record still points at the
  // caller's properties.
  ArrayListStruct_destroy(&writer);
  ArrayListStruct_destroy(&initial);
  ParagraphPr_finalise(&recorded);
  ParagraphPr_finalise(&other);
}

// Columns, drawings and lists are tried in turn, each with a list of its own. Columns get a
// generated name when none is given, drawings derive one when their position differs, and lists
// must bring their own.
TEST(OdtStyles, GeneratedNamesAndKindsWithoutThem) {
  ArrayListStruct *columns = nullptr;
  const char *a = nullptr, *b = nullptr;
  int32_t isNew = 0;
  // A null name asks for a generated one, which the call writes back through the pointer. The
  // first call also creates the list.
  ASSERT_EQ(Odt_Styles_addStyle(&columns, nullptr, OdtStyleKind_Column, &a, 0, 0, nullptr, nullptr, nullptr, &isNew), 0);
  ASSERT_EQ(Odt_Styles_addStyle(&columns, nullptr, OdtStyleKind_Column, &b, 0, 0, nullptr, nullptr, nullptr, &isNew), 0);
  EXPECT_EQ(isNew, 1);
  // Both numbers are cut out before comparing, so the names are known to differ in their digits
  // and not in the prefix.
  std::string da = digitsAfter(a, "TaveloColumnStyle00"), db = digitsAfter(b, "TaveloColumnStyle00");
  ASSERT_NE(da, "");
  ASSERT_NE(db, "");
  EXPECT_NE(da, db) << "the list size is part of the number";
  // A column name in use is reused whatever the width.
  const char *again = a;
  // A non-null start value shows that reuse writes null to the record output; with null here, an
  // untouched output would pass as well.
  void *record = reinterpret_cast<void *>(1);
  ASSERT_EQ(Odt_Styles_addStyle(&columns, nullptr, OdtStyleKind_Column, &again, 0, 0, nullptr, nullptr, &record, nullptr),
            0);
  EXPECT_EQ(record, nullptr);
  EXPECT_EQ(ArrayListStruct_size(columns), 2);
  ArrayListStruct_destroy(&columns);

  ArrayListStruct *drawings = nullptr;
  const char *frame = "fr1";
  // Each packed argument carries two 16-bit halves, the anchor low and the position high:
  // 0x00020001 is anchor 1 with position 2, and 0x00040003 is anchor 3 with position 4.
  ASSERT_EQ(Odt_Styles_addStyle(&drawings, nullptr, OdtStyleKind_Drawing, &frame, 0x00020001u, 0x00040003u, nullptr,
                                nullptr, &record, nullptr),
            0);
  auto *d = static_cast<OdtDrawingStyle *>(record);
  // The test fills in these fields itself, with the same four numbers as the packed arguments, so
  // that the next request has something to match.
  d->hAnchor = 1;
  d->hPos = 2;
  d->vAnchor = 3;
  d->vPos = 4;
  // The same list serves as target and as initial styles, so the record just added is the one
  // compared.
  ASSERT_EQ(Odt_Styles_addStyle(&drawings, drawings, OdtStyleKind_Drawing, &frame, 0x00020001u, 0x00040003u, nullptr,
                                nullptr, &record, nullptr),
            0);
  EXPECT_EQ(record, nullptr) << "same anchors and positions";
  // Only the upper half of the vertical argument changes, from 4 to 5. One differing position out
  // of the four values is enough to derive a new style.
  ASSERT_EQ(Odt_Styles_addStyle(&drawings, drawings, OdtStyleKind_Drawing, &frame, 0x00020001u, 0x00050003u, nullptr,
                                nullptr, &record, nullptr),
            0);
  ASSERT_NE(record, nullptr);
  // The call has replaced the caller's "fr1" with the generated name, and the old name lives on as
  // the based-on name.
  EXPECT_NE(digitsAfter(frame, "TaveloDrawingStyle0"), "");
  EXPECT_STREQ(static_cast<OdtDrawingStyle *>(record)->basedOn, "fr1");
  ArrayListStruct_destroy(&drawings);

  // Lists and font declarations need a name, and no kind outside 1 to 6 is taken; the lists stay as they
  // were.
  ArrayListStruct *lists = nullptr;
  const char *none = nullptr;
  EXPECT_EQ(Odt_Styles_addStyle(&lists, nullptr, OdtStyleKind_List, &none, 0, 0, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(Odt_Styles_addStyle(&lists, nullptr, OdtStyleKind_FontDecl, &none, 0, 0, nullptr, nullptr, nullptr, nullptr),
            1);
  EXPECT_EQ(Odt_Styles_addStyle(&lists, nullptr, 7, &none, 0, 0, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_TRUE(lists == nullptr || ArrayListStruct_size(lists) == 0) << "no record without a name is left behind";
  const char *list = "L1";
  // The earlier refusals leave the list variable usable: the same one now takes a named record.
  ASSERT_EQ(Odt_Styles_addStyle(&lists, nullptr, OdtStyleKind_List, &list, 0, 0, nullptr, nullptr, &record, nullptr), 0);
  EXPECT_STREQ(static_cast<OdtListStyle *>(record)->name, "L1");
  ArrayListStruct_destroy(&lists);
  // Kind and name are valid here, so the 16 comes from the missing list address, as opposed to the
  // 1 for a bad name or kind.
  EXPECT_EQ(Odt_Styles_addStyle(nullptr, nullptr, OdtStyleKind_List, &list, 0, 0, nullptr, nullptr, nullptr, nullptr),
            16);
}

// A null name stands for the default text style. Whether it can be reused depends on the
// properties recorded under the default name.
TEST(OdtStyles, TheWritersReuseOrReplaceTheRecordedDefaultName) {
  RunPr plain, bold;
  RunPr_initialise(&plain);
  RunPr_initialise(&bold);
  // The bold toggle is the one property in which the two records differ.
  RunPr_set(&bold, RunPr_B);
  RunPr_setToggle(&bold, RunPr_B, 1);
  ArrayListStruct *initial = nullptr;
  // Neither a document nor a run object is given, so the record is made from the run properties
  // alone.
  ASSERT_EQ(Odt_Styles_addInitialTextStyle(nullptr, &initial, nullptr, &plain), 0);
  ASSERT_EQ(ArrayListStruct_size(initial), 1);
  EXPECT_STREQ(at<OdtTextStyle>(initial, 0)->name, Odt_DefaultTextStyleName) << "recorded under the default name";

  ArrayListStruct *writer = nullptr;
  const char *name = nullptr;
  void *record = nullptr;
  ASSERT_EQ(Odt_Styles_addStyle(&writer, initial, OdtStyleKind_Text, &name, 0, 0, &plain, nullptr, &record, nullptr), 0);
  EXPECT_EQ(record, nullptr);
  EXPECT_STREQ(name, Odt_DefaultTextStyleName);
  // The call above left the default name in the variable, so it is cleared to ask for the default
  // style again.
  name = nullptr;
  // The recorded default is plain and the request is bold, so the default name would give the
  // wrong look and a generated name takes its place.
  ASSERT_EQ(Odt_Styles_addStyle(&writer, initial, OdtStyleKind_Text, &name, 0, 0, &bold, nullptr, &record, nullptr), 0);
  ASSERT_NE(record, nullptr);
  EXPECT_NE(digitsAfter(name, "TaveloTextStyle0000"), "");
  EXPECT_EQ(static_cast<OdtTextStyle *>(record)->basedOn, nullptr) << "derived from the default: no based-on name";
  ArrayListStruct_destroy(&writer);
  ArrayListStruct_destroy(&initial);
  RunPr_finalise(&plain);
  RunPr_finalise(&bold);
}

class OdtRecorders : public WordmlTest {};

// The recorders write into the lists held by the styles, so these records belong to the styles and
// go with them at the end. Paragraph styles are checked for copying, text styles for the single
// update from a run's rule.
TEST_F(OdtRecorders, InitialStylesKeepTheirOwnPropertiesAndTakeTheRunsRuleOnce) {
  Styles *styles = nullptr;
  ASSERT_EQ(Styles_create(doc_, &styles), 0);
  ArrayListStruct **paragraphs = Styles_OdtDocDefault_getInitialParaStyles(styles);
  ArrayListStruct **texts = Styles_OdtDocDefault_getInitialTextStyles(styles);
  ASSERT_NE(paragraphs, nullptr);

  {
    // The inner scope ends the life of the caller's record before the list is read, so the checks
    // below can pass only if the recorder made a copy.
    ParagraphPr p;
    ParagraphPr_initialise(doc_, &p);
    ASSERT_EQ(ParagraphPr_setPStyle(&p, "Heading"), 0);
    ASSERT_EQ(Odt_Styles_addInitialParagraphStyle(doc_, paragraphs, &p), 0);
    ASSERT_EQ(Odt_Styles_addInitialParagraphStyle(doc_, paragraphs, &p), 0);  // equal: nothing added
    ParagraphPr_finalise(&p);
  }
  ASSERT_EQ(ArrayListStruct_size(*paragraphs), 1);
  OdtParaStyle *heading = at<OdtParaStyle>(*paragraphs, 0);
  EXPECT_STREQ(heading->name, "Heading");
  ASSERT_NE(heading->paraPr, nullptr);
  EXPECT_STREQ(heading->paraPr->styleId, "Heading") << "a copy that outlives the caller's record";

  RunPr r;
  RunPr_initialise(&r);
  ASSERT_EQ(RunPr_setRStyle(&r, "Emphasis"), 0);
  // Without a run object there is no rule to take from, so the record starts with the caller's
  // properties only.
  ASSERT_EQ(Odt_Styles_addInitialTextStyle(doc_, texts, nullptr, &r), 0);
  ASSERT_EQ(ArrayListStruct_size(*texts), 1);

  // The run's rule updates the record once.
  Edr_Object *run = nullptr;
  ASSERT_EQ(Edr_Primitive_group(doc_, root_, Edr_InsertPosition_LastChild, Wordml_Group_textGroup, &run), 0);
  Edr_StyleRule *rule = nullptr;
  ASSERT_EQ(Edr_StyleRule_createFromCss(ctx_, "font-style: italic", &rule), 0);
  // The rule has to be on the run before the recorder is called, because the recorder reads it
  // from the run object.
  ASSERT_EQ(Edr_Obj_setGroupInlineStyleRule(doc_, run, rule), 0);
  ASSERT_EQ(Odt_Styles_addInitialTextStyle(doc_, texts, run, &r), 0);
  OdtTextStyle *emphasis = at<OdtTextStyle>(*texts, 0);
  EXPECT_EQ(emphasis->flag, 1);
  // The caller's properties never had italic set, so the toggle can have come only from the run's
  // rule.
  EXPECT_TRUE(RunPr_toggle(emphasis->runPr, RunPr_I));
  // The second rule says the opposite of the first. Were the update repeated, italic would now be
  // switched off.
  ASSERT_EQ(Edr_StyleRule_createFromCss(ctx_, "font-style: normal", &rule), 0);
  ASSERT_EQ(Edr_Obj_setGroupInlineStyleRule(doc_, run, rule), 0);
  ASSERT_EQ(Odt_Styles_addInitialTextStyle(doc_, texts, run, &r), 0);
  EXPECT_TRUE(RunPr_toggle(emphasis->runPr, RunPr_I)) << "updated once only";
  EXPECT_EQ(ArrayListStruct_size(*texts), 1) << "an update adds no record";
  Edr_Obj_releaseHandle(doc_, run);
  RunPr_finalise(&r);
  EXPECT_EQ(Odt_Styles_addInitialTextStyle(doc_, nullptr, nullptr, &r), 16);
  Styles_destroy(styles);  // frees the lists with their properties
}

}  // namespace
