// The paragraph and run records on their own: presence words, merges with their exclusive pairs, tab stops,
// borders, numbering, revision atoms and the comparison the writers use.
#include "wordml_fixture.h"

#include "wordml/ppr.h"
#include "wordml/stsh.h"

#include "edr/edrinternalapi.h"
#include "wordml/props_util.h"
#include "wordml/rpr.h"

namespace {

using wordml_test::WordmlTest;

// Checks the paragraph and run records directly, with no style rule in between. Para and RunRec
// initialise a record on creation and finalise it at scope exit, so a failed ASSERT still releases
// what the record holds. Tests fill a source and a destination through the setters, merge them
// with applyTo, then look at presence bits and stored values separately, because a value can
// outlive its bit. Setters and merges report success as 0 and refusal as 16. The paragraph merge
// test gives its records a document and installs that document's string dictionary before it sets
// revision texts.
struct Para {
  explicit Para(Edr *owner = nullptr) { ParagraphPr_initialise(owner, &p); }
  ~Para() { ParagraphPr_finalise(&p); }
  ParagraphPr p;
};

// Takes no owner, unlike Para, because RunPr_initialise is given the record alone.
struct RunRec {
  RunRec() { RunPr_initialise(&r); }
  ~RunRec() { RunPr_finalise(&r); }
  RunPr r;
};

// A fresh paragraph record is not empty: snapToGrid is present with 1, so ParagraphPr_Any is
// already true. The codes checked for lineRule, jc and verticalAlign are what those fields hold
// while their bits are clear, so test the bit before using the value.
TEST(ParagraphRecord, StartsWithOnlySnapToGridPresent) {
  Para a;
  EXPECT_TRUE(ParagraphPr_isSet(&a.p, ParagraphPr_SnapToGrid));
  EXPECT_EQ(a.p.snapToGrid, 1);
  EXPECT_TRUE(ParagraphPr_isSet(&a.p, ParagraphPr_Any));
  EXPECT_FALSE(ParagraphPr_isSet(&a.p, ParagraphPr_AnyIndent));
  EXPECT_FALSE(ParagraphPr_isSet(&a.p, ParagraphPr_Jc));
  EXPECT_EQ(a.p.lineRule, 3);
  // 9 is also a level that ParagraphPr_setNumPr accepts, so the value alone cannot show that no
  // level was set; the Ilvl bit has to be asked.
  EXPECT_EQ(a.p.ilvl, 9);
  EXPECT_EQ(a.p.jc, 4);
  EXPECT_EQ(a.p.verticalAlign, 6);
  // A null record and an id of 0 both answer "not set" instead of failing.
  EXPECT_FALSE(ParagraphPr_isSet(nullptr, ParagraphPr_Any));
  EXPECT_FALSE(ParagraphPr_isSet(&a.p, 0));
  // Ids whose low bits are 2 or 3 select no word.
  EXPECT_EQ(ParagraphPr_set(&a.p, 0x12), 2);
  EXPECT_EQ(ParagraphPr_set(&a.p, 0x13), 3);
  EXPECT_FALSE(ParagraphPr_isSet(&a.p, 0x12));
  EXPECT_FALSE(ParagraphPr_isSet(&a.p, ParagraphPr_Left));
  EXPECT_EQ(ParagraphPr_set(&a.p, ParagraphPr_Jc), 1);
  EXPECT_TRUE(ParagraphPr_isSet(&a.p, ParagraphPr_Jc));
  EXPECT_EQ(ParagraphPr_unset(&a.p, ParagraphPr_Jc), 1);
  EXPECT_FALSE(ParagraphPr_isSet(&a.p, ParagraphPr_Jc));
}

TEST(ParagraphRecord, TabStopsStaySortedAndAPositionIsKeptOnce) {
  Para a;
  // Added out of order: 2880, 720, 1440 must come back as 720, 1440, 2880, so addTab inserts by
  // position and does not append.
  EXPECT_EQ(ParagraphPr_addTab(&a.p, 2880, 0, 0), 0);
  EXPECT_EQ(ParagraphPr_addTab(&a.p, 720, 0, 2), 0);
  EXPECT_EQ(ParagraphPr_addTab(&a.p, 1440, 0, 0), 0);
  // The position exists already, so the count stays 3 and the entry at index 1 takes the new
  // leader 3 and alignment 1. The last call wins.
  EXPECT_EQ(ParagraphPr_addTab(&a.p, 1440, 3, 1), 0);
  ASSERT_EQ(a.p.tabCount, 3);
  int32_t pos = 0, leader = 0, alignment = 0;
  const int32_t order[] = {720, 1440, 2880};
  for (int32_t i = 0; i < 3; i++) {
    ParagraphPr_getTab(&a.p, i, &pos, &leader, &alignment);
    EXPECT_EQ(pos, order[i]);
  }
  ParagraphPr_getTab(&a.p, 1, &pos, &leader, &alignment);
  EXPECT_EQ(leader, 3);
  EXPECT_EQ(alignment, 1);
  pos = -1;
  // Index 3 is one past the end. getTab leaves its outputs alone, so a caller that does not check
  // tabCount would read the previous entry's values.
  ParagraphPr_getTab(&a.p, 3, &pos, &leader, &alignment);
  EXPECT_EQ(pos, -1);
  // The list now reads 5000, 1440, 2880. Whoever changes a position this way has to keep the
  // order.
  ParagraphPr_setTabByIndex(&a.p, 0, 5000, 1, 1);  // in place, no re-sort
  EXPECT_EQ(a.p.tabs[0].position, 5000);
  EXPECT_TRUE(ParagraphPr_isSet(&a.p, ParagraphPr_Tabs));
  EXPECT_EQ(ParagraphPr_removeTabs(&a.p), 0);
  EXPECT_EQ(a.p.tabCount, 0);
  EXPECT_FALSE(ParagraphPr_isSet(&a.p, ParagraphPr_Tabs));
  EXPECT_EQ(ParagraphPr_addTab(nullptr, 1, 0, 0), 16);
}

TEST(ParagraphRecord, ManyTabStopsStopAtTheLimit) {
  Para a;
  // Positions fall from 0, so a new stop belongs at the front. Once Wordml_MaxTabStops are held,
  // further calls still return 0 but add nothing: the ten lowest positions are missing and the
  // first entry is -(Wordml_MaxTabStops - 1). The return value does not tell the caller about the
  // loss.
  for (int32_t i = 0; i < Wordml_MaxTabStops + 10; i++) ASSERT_EQ(ParagraphPr_addTab(&a.p, -i, 0, 0), 0);
  EXPECT_EQ(a.p.tabCount, Wordml_MaxTabStops);
  EXPECT_EQ(a.p.tabs[0].position, -(Wordml_MaxTabStops - 1));
}

TEST(ParagraphRecord, OneBorderPerSide) {
  Para a;
  EXPECT_EQ(ParagraphPr_addBorder(&a.p, 1, 0, 4, 0, 0xFF0000, 0, 0), 0);
  // Side 1 has an entry, so this call overwrites it whole. With side 0 added next the count is 2,
  // not 3.
  EXPECT_EQ(ParagraphPr_addBorder(&a.p, 1, 2, 12, 3, 0x00FF00, 1, 1), 0);
  EXPECT_EQ(ParagraphPr_addBorder(&a.p, 0, 0, 4, 0, 0, 0, 0), 0);
  ASSERT_EQ(a.p.borderCount, 2);
  int32_t side, style, width, space, shadow, frame;
  uint32_t colour;
  // The index is a slot, not a side: slot 0 holds side 1 because that side was added first.
  ParagraphPr_getBorder(&a.p, 0, &side, &style, &width, &space, &colour, &shadow, &frame);
  EXPECT_EQ(side, 1);
  EXPECT_EQ(style, 2);
  EXPECT_EQ(width, 12);
  EXPECT_EQ(space, 3);
  EXPECT_EQ(colour, 0x00FF00u);
  EXPECT_EQ(shadow, 1);
  EXPECT_EQ(frame, 1);
  EXPECT_EQ(ParagraphPr_addBorder(&a.p, 7, 0, 4, 0, 0, 0, 0), 16);
  EXPECT_EQ(ParagraphPr_addBorder(nullptr, 0, 0, 4, 0, 0, 0, 0), 16);
}

TEST(ParagraphRecord, NumberingNeedsAnIdAndALevelUpToNine) {
  Para a;
  // A refusal shows only in the NumPr bit staying clear. Here level 10 is over the limit of 9; in
  // the next call the id is below 0.
  ParagraphPr_setNumPr(&a.p, 3, 10);
  EXPECT_FALSE(ParagraphPr_isSet(&a.p, ParagraphPr_NumPr));
  ParagraphPr_setNumPr(&a.p, -1, 0);
  EXPECT_FALSE(ParagraphPr_isSet(&a.p, ParagraphPr_NumPr));
  // Id 0 is stored like other ids, so use the presence bit, not a non-zero numId, to tell whether
  // numbering was given. One call marks both NumId and Ilvl.
  ParagraphPr_setNumPr(&a.p, 0, 9);
  int32_t numId = -5, ilvl = -5;
  ParagraphPr_getNumPr(&a.p, &numId, &ilvl);
  EXPECT_EQ(numId, 0);
  EXPECT_EQ(ilvl, 9);
  EXPECT_TRUE(ParagraphPr_isSet(&a.p, ParagraphPr_NumId));
  EXPECT_TRUE(ParagraphPr_isSet(&a.p, ParagraphPr_Ilvl));
  Para b;
  EXPECT_EQ(ParagraphPr_NumPr_applyTo(&a.p, &b.p), 0);
  EXPECT_TRUE(ParagraphPr_isSet(&b.p, ParagraphPr_NumPr));
  EXPECT_EQ(b.p.numId, 0);
}

TEST(ParagraphRecord, MergeKeepsTheExclusivePairsExclusive) {
  const struct {
    const char *name;
    // What the source has present, with 0 as an empty slot. dstId is what the destination held
    // before the merge, 0 for neither.
    int32_t srcIds[2];
    int32_t dstId;
    bool firstPresent, secondPresent;
  } cases[] = {
      {"hanging displaces first line", {ParagraphPr_Hanging, 0}, ParagraphPr_FirstLine, false, true},
      {"first line displaces hanging", {ParagraphPr_FirstLine, 0}, ParagraphPr_Hanging, true, false},
      {"a source with both gives both", {ParagraphPr_FirstLine, ParagraphPr_Hanging}, 0, true, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Para src, dst;
    for (int32_t id : c.srcIds)
      if (id != 0) ParagraphPr_set(&src.p, id);
    // Both values are filled whatever the bits say, so the outcome depends on presence and not on
    // which field is non-zero.
    src.p.firstLine = 100;
    src.p.hanging = 200;
    if (c.dstId != 0) ParagraphPr_set(&dst.p, c.dstId);
    // An incoming indent removes its partner from the destination, unless the source carries that
    // partner too. That is why the third case ends with both bits set.
    ASSERT_EQ(ParagraphPr_applyTo(&src.p, &dst.p), 0);
    EXPECT_EQ(ParagraphPr_isSet(&dst.p, ParagraphPr_FirstLine) != 0, c.firstPresent);
    EXPECT_EQ(ParagraphPr_isSet(&dst.p, ParagraphPr_Hanging) != 0, c.secondPresent);
  }
  // The character-unit pair follows the same rule.
  Para src, dst;
  ParagraphPr_set(&src.p, ParagraphPr_HangingChars);
  src.p.hangingChars = 50;
  ParagraphPr_set(&dst.p, ParagraphPr_FirstLineChars);
  dst.p.firstLineChars = 70;
  ASSERT_EQ(ParagraphPr_applyTo(&src.p, &dst.p), 0);
  EXPECT_FALSE(ParagraphPr_isSet(&dst.p, ParagraphPr_FirstLineChars));
  EXPECT_EQ(dst.p.firstLineChars, 70);  // kept, but absent
  EXPECT_EQ(dst.p.hangingChars, 50);
}

TEST_F(WordmlTest, ParagraphMergeCopiesWhatIsPresent) {
  Ustrdict *dictionary = Word_createGroupTypeDictionary();
  ASSERT_NE(dictionary, nullptr);
  ASSERT_EQ(Edr_setStringDictionary(doc_, dictionary), 0);
  Para src(doc_), dst(doc_);
  ASSERT_EQ(ParagraphPr_setPStyle(&src.p, "Body"), 0);
  ASSERT_EQ(ParagraphPr_setRsidR(&src.p, "00AB12CD"), 0);
  ASSERT_EQ(ParagraphPr_addTab(&src.p, 720, 1, 2), 0);
  ASSERT_EQ(ParagraphPr_addBorder(&src.p, 2, 0, 4, 1, 0x123456, 0, 0), 0);
  ParagraphPr_set(&src.p, ParagraphPr_Bidi);
  // Presence and value are two steps: ParagraphPr_set says that Bidi is stated, this bit says that
  // it is on. With the first step alone, as for PageBreakBefore below, the property is stated as
  // off.
  src.p.toggles |= ParagraphPr_Bidi;
  ParagraphPr_set(&src.p, ParagraphPr_PageBreakBefore);  // present and off
  // An "on" value for the merge to overwrite. The source states PageBreakBefore as off, so this
  // bit must be gone afterwards.
  dst.p.secondToggles = 0x10;
  ParagraphPr_set(&src.p, ParagraphPr_CnfStyle);
  src.p.cnfStyle = 7;
  ASSERT_EQ(ParagraphPr_setMasterPageName(&src.p, "Standard"), 0);
  ASSERT_EQ(ParagraphPr_addTab(&dst.p, 720, 0, 0), 0);
  ASSERT_EQ(ParagraphPr_addTab(&dst.p, 360, 0, 0), 0);

  ASSERT_EQ(ParagraphPr_applyTo(&src.p, &dst.p), 0);
  EXPECT_STREQ(dst.p.styleId, "Body");
  // Compares pointers, not text: the destination needs its own copy, because the two records are
  // finalised separately.
  EXPECT_NE(dst.p.styleId, src.p.styleId);
  EXPECT_EQ(dst.p.rsidR, src.p.rsidR);
  EXPECT_NE(dst.p.rsidR, 0u);
  EXPECT_FALSE(ParagraphPr_isSet(&dst.p, ParagraphPr_RsidR));  // the atom travels without its bit
  // The destination held 720 and 360, and the source's 720 replaces the equal position. Two stops
  // remain in order, so index 1 is 720 with the source's leader 1.
  ASSERT_EQ(dst.p.tabCount, 2);
  EXPECT_EQ(dst.p.tabs[1].leader, 1);
  EXPECT_EQ(dst.p.borderCount, 1);
  EXPECT_TRUE(dst.p.toggles & ParagraphPr_Bidi);
  EXPECT_EQ(dst.p.secondToggles & 0x10, 0);
  // The source had cnfStyle present with 7, but the merge does not make it present in the
  // destination.
  EXPECT_FALSE(ParagraphPr_isSet(&dst.p, ParagraphPr_CnfStyle));
  EXPECT_STREQ(dst.p.masterPageName, "Standard");

  // The same text gives the same atom; no text clears the atom only.
  uint32_t atom = src.p.rsidR;
  ASSERT_EQ(ParagraphPr_setRsidP(&dst.p, "00AB12CD"), 0);
  EXPECT_EQ(dst.p.rsidP, atom);
  EXPECT_EQ(ParagraphPr_setRsidP(&dst.p, nullptr), 0);
  EXPECT_EQ(dst.p.rsidP, 0u);
  // RsidP can therefore be present with atom 0, and a reader of the atom has to allow for that.
  EXPECT_TRUE(ParagraphPr_isSet(&dst.p, ParagraphPr_RsidP));

  // A style marked present without its text is refused.
  Para broken;
  ParagraphPr_set(&broken.p, ParagraphPr_PStyle);
  EXPECT_EQ(ParagraphPr_applyTo(&broken.p, &dst.p), 16);
  EXPECT_EQ(ParagraphPr_applyTo(nullptr, &dst.p), 16);
  EXPECT_EQ(ParagraphPr_setPStyle(&dst.p, nullptr), 16);
}

TEST(ParagraphRecord, ComparisonLooksAtWhatTheWritersUse) {
  Para a, b;
  EXPECT_TRUE(ParagraphPr_compareTo(&a.p, &b.p));
  ParagraphPr_set(&a.p, ParagraphPr_Left);
  EXPECT_FALSE(ParagraphPr_compareTo(&a.p, &b.p));  // presence differs
  ParagraphPr_set(&b.p, ParagraphPr_Left);
  // The other record's left is still 0 from initialisation, so presence now agrees and the values
  // differ.
  b.p.left = 10;
  EXPECT_FALSE(ParagraphPr_compareTo(&a.p, &b.p));
  b.p.left = 0;
  // Values that are not compared.
  ParagraphPr_set(&a.p, ParagraphPr_Before);
  ParagraphPr_set(&b.p, ParagraphPr_Before);
  // Before is present on both sides, 1 against 0, and the records still compare equal. Equal here
  // does not mean identical, so spacing changes need a check of their own.
  a.p.before = 1;
  EXPECT_TRUE(ParagraphPr_compareTo(&a.p, &b.p));
  // Toggles and tab stops.
  ParagraphPr_set(&a.p, ParagraphPr_Bidi);
  ParagraphPr_set(&b.p, ParagraphPr_Bidi);
  a.p.toggles |= ParagraphPr_Bidi;
  EXPECT_FALSE(ParagraphPr_compareTo(&a.p, &b.p));
  b.p.toggles |= ParagraphPr_Bidi;
  ASSERT_EQ(ParagraphPr_addTab(&a.p, 720, 0, 0), 0);
  ASSERT_EQ(ParagraphPr_addTab(&b.p, 720, 0, 0), 0);
  EXPECT_TRUE(ParagraphPr_compareTo(&a.p, &b.p));
  ASSERT_EQ(ParagraphPr_addTab(&b.p, 1440, 0, 0), 0);
  EXPECT_FALSE(ParagraphPr_compareTo(&a.p, &b.p));  // counts differ, either way round
  // Both directions matter: a walk over the shorter list alone would find 720 matched and miss
  // 1440.
  EXPECT_FALSE(ParagraphPr_compareTo(&b.p, &a.p));
}

TEST(ParagraphRecord, FinaliseLetsTheRecordStartAgain) {
  Para a;
  ASSERT_EQ(ParagraphPr_setPStyle(&a.p, "x"), 0);
  ASSERT_EQ(ParagraphPr_addTab(&a.p, 1, 0, 0), 0);
  // Finalise clears the presence word and the tab count, so even SnapToGrid is gone until
  // initialise runs again. Para's destructor then finalises the record a second time.
  ParagraphPr_finalise(&a.p);
  EXPECT_EQ(a.p.mask[0], 0u);
  EXPECT_EQ(a.p.tabCount, 0);
  ParagraphPr_initialise(nullptr, &a.p);
  EXPECT_TRUE(ParagraphPr_isSet(&a.p, ParagraphPr_SnapToGrid));
}

// Unlike a paragraph record, a run record starts with nothing present. The codes checked here are
// what the fields hold while unset.
TEST(RunRecord, StartsEmptyWithItsUnsetCodes) {
  RunRec a;
  EXPECT_FALSE(RunPr_isSet(&a.r, RunPr_Any));
  EXPECT_EQ(a.r.color.themeColor, 17);
  EXPECT_EQ(a.r.hint, 1);
  EXPECT_EQ(a.r.underline, 18);
  EXPECT_EQ(a.r.highlight.index, 17);
  EXPECT_EQ(a.r.vertAlign, 6);
  RunPr_set(&a.r, RunPr_Shadow);
  EXPECT_TRUE(RunPr_isSet(&a.r, RunPr_Any));
  EXPECT_TRUE(RunPr_isSet(&a.r, RunPr_Shadow));
  EXPECT_FALSE(RunPr_isSet(&a.r, RunPr_B));
}

TEST(RunRecord, MergeKeepsEachFontAndItsThemeFontExclusive) {
  RunRec src, dst;
  ASSERT_EQ(RunPr_setFontAscii(&dst.r, "Arial"), 0);
  // The source names a theme font alone. After the merge the AsciiTheme bit replaces the FontAscii
  // bit while the old name stays stored, so fontAscii must not be read without its bit.
  RunPr_set(&src.r, RunPr_AsciiTheme);
  src.r.asciiTheme = 129;
  ASSERT_EQ(RunPr_applyTo(&src.r, &dst.r), 0);
  EXPECT_TRUE(RunPr_isSet(&dst.r, RunPr_AsciiTheme));
  EXPECT_FALSE(RunPr_isSet(&dst.r, RunPr_FontAscii));
  EXPECT_STREQ(dst.r.fontAscii, "Arial");  // kept, but absent
  // And the other way round: a name displaces the theme font.
  RunRec named;
  ASSERT_EQ(RunPr_setFontAscii(&named.r, "Courier"), 0);
  ASSERT_EQ(RunPr_applyTo(&named.r, &dst.r), 0);
  EXPECT_TRUE(RunPr_isSet(&dst.r, RunPr_FontAscii));
  EXPECT_FALSE(RunPr_isSet(&dst.r, RunPr_AsciiTheme));
  EXPECT_STREQ(dst.r.fontAscii, "Courier");
}

TEST(RunRecord, MergeCopiesTogglesColoursAndHighlights) {
  RunRec src, dst;
  RunPr_set(&src.r, RunPr_B);
  RunPr_setToggle(&src.r, RunPr_B, 1);
  RunPr_set(&src.r, RunPr_Outline);  // present and off
  // Switched on without being marked present, to show that the merge writes the source's "off" and
  // does not merely add a presence bit.
  RunPr_setToggle(&dst.r, RunPr_Outline, 1);
  RunPr_set(&src.r, RunPr_Color);
  src.r.color = {1, 0x112233, 4, 0, 0};
  RunPr_set(&src.r, RunPr_Highlight);
  src.r.highlight.index = 16;
  // The fields are index, isRgb and rgb. The source has an index alone, so the merge moves just
  // that and the destination ends with index 16 beside its old isRgb of 1.
  dst.r.highlight = {3, 1, 0xABCDEF};
  ASSERT_EQ(RunPr_applyTo(&src.r, &dst.r), 0);
  EXPECT_TRUE(RunPr_toggle(&dst.r, RunPr_B));
  EXPECT_TRUE(RunPr_isSet(&dst.r, RunPr_Outline));
  EXPECT_FALSE(RunPr_toggle(&dst.r, RunPr_Outline));
  EXPECT_EQ(dst.r.color.rgb, 0x112233u);
  EXPECT_EQ(dst.r.color.themeColor, 4);
  EXPECT_EQ(dst.r.highlight.index, 16);
  EXPECT_EQ(dst.r.highlight.isRgb, 1);  // the destination's flag stays
  // The source is now an RGB highlight, so its colour does replace 0xABCDEF.
  src.r.highlight = {0, 1, 0x00FF00};
  ASSERT_EQ(RunPr_applyTo(&src.r, &dst.r), 0);
  EXPECT_EQ(dst.r.highlight.rgb, 0x00FF00u);

  RunRec broken;
  // As with a paragraph's style, a run style marked present without its text makes the merge
  // return 16.
  RunPr_set(&broken.r, RunPr_RStyle);
  EXPECT_EQ(RunPr_applyTo(&broken.r, &dst.r), 16);
  EXPECT_EQ(RunPr_setFontCs(nullptr, "x"), 16);
  EXPECT_EQ(RunPr_setFontCs(&dst.r, nullptr), 16);
}

TEST(RunRecord, ComparisonLooksAtWhatTheWritersUse) {
  RunRec a, b;
  RunPr_set(&a.r, RunPr_Caps);
  RunPr_set(&b.r, RunPr_Caps);
  RunPr_setToggle(&a.r, RunPr_Caps, 1);
  EXPECT_TRUE(RunPr_compareTo(&a.r, &b.r));  // caps counts by presence only
  RunPr_set(&a.r, RunPr_B);
  RunPr_set(&b.r, RunPr_B);
  RunPr_setToggle(&a.r, RunPr_B, 1);
  EXPECT_FALSE(RunPr_compareTo(&a.r, &b.r));
  RunPr_setToggle(&b.r, RunPr_B, 1);
  ASSERT_EQ(RunPr_setFontAscii(&a.r, "Arial"), 0);
  ASSERT_EQ(RunPr_setFontAscii(&b.r, "Arial"), 0);
  EXPECT_TRUE(RunPr_compareTo(&a.r, &b.r));
  // Setting the name again replaces it. "Arial" is a prefix of "Arial Black", so the comparison
  // has to cover the whole text.
  ASSERT_EQ(RunPr_setFontAscii(&b.r, "Arial Black"), 0);
  EXPECT_FALSE(RunPr_compareTo(&a.r, &b.r));
  RunRec c;
  RunPr_set(&c.r, RunPr_Sz);
  // The presence bits differ, Caps, B and FontAscii against Sz, which is enough to make the runs
  // unequal.
  EXPECT_FALSE(RunPr_compareTo(&a.r, &c.r));
}

}  // namespace
