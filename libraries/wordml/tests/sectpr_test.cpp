// Section properties: the record's defaults and setters, the merge, and the section's style rule.
#include "wordml/schema.h"
#include "wordml/sectpr.h"

#include "edr/style.h"
#include "edr/stylerule.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Ties a property record to a scope, so it is finalised even when an ASSERT leaves the test early.
// Pass it by reference: a copy would finalise the same contents twice.
struct Section {
  SectionPr s;
  Section() { SectionPr_initialise(&s); }
  ~Section() { SectionPr_finalise(&s); }
};

// Owns the rule that the transform creates and destroys it at the end of the scope. Property
// pointers from get are to be used only while it lives.
struct Rule {
  Edr_StyleRule *rule = nullptr;
  ~Rule() { Edr_StyleRule_destroy(rule); }
  // Gives null for a property the rule does not hold; several cases check for just that.
  const Edr_Style_Property *get(int32_t id) const { return Edr_StyleRule_getProperty(rule, id); }
};

// Expected values go through the same conversion as the code under test, so the cases can be
// written in twips.
int32_t twips(int32_t t) { return Wordml_twipsToLength(t); }

TEST(SectionRule, TransformCases) {
  struct Case {
    const char *what;
    // Changes a freshly initialised section, so a case states only what differs from the defaults.
    // A failing ASSERT in here leaves the lambda alone, and the loop still runs the transform and
    // the check.
    std::function<void(SectionPr &)> fill;
    std::function<void(const Rule &)> check;
  };
  const Case cases[] = {
      {"the final section's defaults give Letter with its margins",
       [](SectionPr &s) { s.flags |= SectionPr_FinalSectionMask; },
       [](const Rule &r) {
         ASSERT_NE(r.get(Edr_Style_PropertyType_Width), nullptr);
         // 12240 by 15840 twips is 8.5 by 11 inches; the side margin of 1800 is 1.25 inches and
         // the top margin of 1440 one inch.
         EXPECT_EQ(r.get(Edr_Style_PropertyType_Width)->data.number, twips(12240));
         EXPECT_EQ(r.get(Edr_Style_PropertyType_Height)->data.number, twips(15840));
         EXPECT_EQ(r.get(Edr_Style_PropertyType_MarginLeft)->data.number, twips(1800));
         EXPECT_EQ(r.get(Edr_Style_PropertyType_WenaxTabstopOffset)->data.number, twips(1800));
         EXPECT_EQ(r.get(Edr_Style_PropertyType_MarginTop)->data.number, twips(1440));
         EXPECT_EQ(r.get(Edr_Style_PropertyType_WenaxColumns), nullptr);
       }},
      {"two equal columns share the text width",
       [](SectionPr &s) {
         s.flags |= SectionPr_FinalSectionMask | SectionPr_Columns;
         s.equalWidth = 1;
         s.colsNum = 2;
         s.colsSpace = 720;
       },
       [](const Rule &r) {
         const Edr_Style_Property *p = r.get(Edr_Style_PropertyType_WenaxColumns);
         ASSERT_NE(p, nullptr);
         auto *c = static_cast<const Edr_Style_Columns *>(p->data.pointer);
         ASSERT_EQ(c->count, 2);
         Edr_Style_ColumnPair first{}, second{};
         ASSERT_EQ(Edr_Style_Columns_getColumn(c, 0, &first), 0);
         ASSERT_EQ(Edr_Style_Columns_getColumn(c, 1, &second), 0);
         // The text is 12240 less two margins of 1800, that is 8640 twips. One gap of 720 leaves
         // 7920, or 3960 for each column. The last column has no gap after it, so its space is 0.
         EXPECT_EQ(first.width, twips(3960));
         EXPECT_EQ(first.space, twips(720));
         EXPECT_EQ(second.width, twips(3960));
         EXPECT_EQ(second.space, 0);
       }},
      {"a crafted column count is held to the limit",
       [](SectionPr &s) {
         s.flags |= SectionPr_FinalSectionMask | SectionPr_Columns;
         s.equalWidth = 1;
         // Count times space is far beyond 32 bits, so the count has to be limited before any
         // width is worked out from it.
         s.colsNum = 2000000000;
         s.colsSpace = 2000000000;
       },
       [](const Rule &r) {
         const Edr_Style_Property *p = r.get(Edr_Style_PropertyType_WenaxColumns);
         ASSERT_NE(p, nullptr);
         EXPECT_EQ(static_cast<const Edr_Style_Columns *>(p->data.pointer)->count, SectionPr_MaxEqualColumns);
       }},
      {"explicit columns wider than the text give no columns",
       [](SectionPr &s) {
         s.flags |= SectionPr_FinalSectionMask;
         // The space comes first and the width second. The columns need 720 + 3000 + 9000 = 12720
         // twips where the text has 8640, and the whole set is dropped, not trimmed to fit.
         ASSERT_EQ(SectionPr_Cols_addCol(&s, 720, 3000), 0);
         ASSERT_EQ(SectionPr_Cols_addCol(&s, 0, 9000), 0);
       },
       [](const Rule &r) { EXPECT_EQ(r.get(Edr_Style_PropertyType_WenaxColumns), nullptr); }},
      {"note numbering keywords",
       [](SectionPr &s) {
         NotePr foot{{0, 0, 0}, 2, 1, 1, 2};
         NotePr end{{0, 0, 0}, 0, 0, 1, 0};
         ASSERT_EQ(SectionPr_applyFootnoteProperties(&s, &foot), 0);
         ASSERT_EQ(SectionPr_applyEndnoteProperties(&s, &end), 0);
       },
       [](const Rule &r) {
         // Numbering settings reach the rule as keywords in value, whereas the page measures above
         // are numbers in data.
         EXPECT_EQ(r.get(Edr_Style_PropertyType_WenaxFootnoteNumberingRestart)->value,
                   Edr_Style_PropertyValue_EachPage);
         EXPECT_EQ(r.get(Edr_Style_PropertyType_WenaxEndnoteNumberFormat)->value, Edr_Style_PropertyValue_Decimal);
         EXPECT_EQ(r.get(Edr_Style_PropertyType_WenaxFootnotePosition)->value, Edr_Style_PropertyValue_PageBottom);
       }},
      {"right to left off gives a left-to-right direction",
       [](SectionPr &s) { s.flags |= SectionPr_RightToLeft; },
       [](const Rule &r) { EXPECT_EQ(r.get(Edr_Style_PropertyType_Direction)->value, Edr_Style_PropertyValue_Ltr); }},
  };
  for (const Case &c : cases) {
    // Adds the case's description to failures reported from inside the two lambdas, whose own
    // lines would not tell which case ran.
    SCOPED_TRACE(c.what);
    Section section;
    c.fill(section.s);
    Rule rule;
    ASSERT_EQ(SectionPr_Edr_transformToStyleRule(&section.s, &rule.rule), 0);
    c.check(rule);
  }
}

TEST(SectionRecord, MergeAndReferences) {
  Section src, dst;
  src.s.pageWidth = 15840;
  src.s.flags |= SectionPr_PageWidth | SectionPr_TitlePage;
  // A switch takes two bits: the one in flags says the property was given, the one in switches
  // says it is on. Flag without switch means explicitly off, which is how the right-to-left case
  // above gets its left-to-right direction.
  src.s.switches |= SectionPr_TitlePage;
  ASSERT_EQ(SectionPr_setHeaderFooterRelIds(&src.s, "rId7", SectionPr_FirstHeader), 0);
  ASSERT_EQ(SectionPr_setRsidSect(&src.s, "00AB"), 0);
  ASSERT_EQ(SectionPr_Cols_addCol(&src.s, 10, 20), 0);
  // The target starts with a column of its own, so the order after the merge can be seen: the
  // source's column lands at index 1.
  ASSERT_EQ(SectionPr_Cols_addCol(&dst.s, 1, 2), 0);
  ASSERT_EQ(SectionPr_applyTo(&src.s, &dst.s), 0);
  EXPECT_EQ(dst.s.pageWidth, 15840);
  EXPECT_EQ(dst.s.pageHeight, 15840);  // the default stays
  EXPECT_NE(dst.s.switches & SectionPr_TitlePage, 0u);
  EXPECT_STREQ(dst.s.references[SectionPr_FirstHeader], "rId7");
  EXPECT_STREQ(dst.s.rsidSect, "00AB");
  ASSERT_EQ(dst.s.colCount, 2);  // appended after the record's own
  int32_t space = 0, width = 0;
  SectionPr_Cols_getCol(&dst.s, 1, &space, &width);
  EXPECT_EQ(space, 10);
  EXPECT_EQ(width, 20);
  EXPECT_EQ(SectionPr_setHeaderFooterRelIds(&dst.s, "x", 6), SectionPr_Err_BadIndex);
  EXPECT_EQ(SectionPr_setHeaderFooterRelIds(nullptr, "x", 0), SectionPr_Err_Missing);
  // Note setters act only on a section that holds the note record.
  SectionPr_setFootnoteStartNumber(&dst.s, 5);
  EXPECT_EQ(dst.s.flags & SectionPr_FootnoteStart, 0u);
}

}  // namespace
