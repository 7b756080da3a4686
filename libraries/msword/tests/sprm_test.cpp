// The modifier walker over lists of both generations, the containers that hold the lists, and the
// character and paragraph appliers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "msword/structures.h"
#include "sprm_fixture.h"

namespace {

using sprm_test::Bytes;
using sprm_test::cat;
using sprm_test::counted;
using sprm_test::papx;
using sprm_test::sprm;
using sprm_test::SprmTest;
using sprm_test::u16;
using sprm_test::u32;

// A modifier as the walker handed it over: its opcode, where its operand starts and its size.
struct Seen {
  // The Word 97 opcode in both generations. A Word 6 list is recorded after its one-byte opcode
  // has been translated, so byte 85 appears here as 0x0835.
  uint16_t opcode;
  // Counted from the first byte of the list, so it also shows how many opcode and length bytes the
  // walker stepped over before the operand.
  uint32_t offset;
  uint32_t size;
  // Lets whole vectors of Seen be compared with EXPECT_EQ, which checks order and count as well as
  // the values.
  bool operator==(const Seen &) const = default;
};

// Passed to the walker as its user pointer. It collects what the callback sees and tells the
// callback how to end the walk.
struct Recorder {
  // Base for the recorded offsets. It has to point into the same buffer that is given to the
  // walker, or the pointer subtraction in record has no meaning.
  const uint8_t *list;
  std::vector<Seen> seen;
  // Number of modifiers after which the callback asks for a stop. The default is too large to be
  // reached, so the walk runs to the end of the list.
  size_t stopAfter = SIZE_MAX;
  // A nonzero value is returned from the callback as its error.
  long fail = 0;
};

// The modifier is stored before either way of ending is considered, so the one that ends the walk
// is still counted. A failure takes precedence over a stop, because it returns before the stop
// flag can be set.
long record(SprmInfo *info, uint32_t *stop, void *user) {
  auto *r = static_cast<Recorder *>(user);
  r->seen.push_back({info->opcode, static_cast<uint32_t>(info->operand - r->list), info->size});
  if (r->fail != 0) return r->fail;
  if (r->seen.size() >= r->stopAfter) *stop = 1;
  return 0;
}

// Takes the list by value, so the walker works on a private, writable copy and the offsets are
// measured from that copy, not from the table of cases.
std::vector<Seen> walk(Bytes list, uint16_t magic, long *err = nullptr) {
  Recorder r{list.data(), {}};
  long result = MSWord_Sprm_traverseSprmInfo(list.data(), static_cast<uint32_t>(list.size()), magic, record, &r);
  if (err != nullptr) *err = result;
  // Holds for the cut-off and malformed lists too: the walker ends quietly at a modifier it cannot
  // read and reports success, so only the recorded modifiers show where it stopped.
  EXPECT_EQ(result, 0);
  return r.seen;
}

TEST(SprmWalker, ListsOfBothGenerationsSplitIntoTheirModifiers) {
  const Bytes bold = sprm(0x0835, {1});
  // Deleted tab 1440 with close distance 10; added tabs 720 and 2880 with their descriptors.
  const Bytes tabs = cat({{255, 1}, u16(1440), u16(10), {2}, u16(720), u16(2880), {0x01, 0x0A}});
  struct Case {
    const char *name;
    // Selects the list format. Word 97 has two-byte opcodes and needs three bytes left for a
    // modifier; Word 6 has one-byte opcodes and needs two.
    uint16_t magic;
    Bytes list;
    // In most cases a bold modifier follows the one under test, and its offset proves the computed
    // size. For the tab list with length byte 255, the size is 1 + 4 for one deletion and 1 + 2 *
    // 3 for two additions, 12 in all. The operand starts at 3 and ends at 15, and after a two-byte
    // opcode the bold operand is at 17. A table definition has a two-byte count that is one more
    // than its operand: count 4 gives 3 bytes from offset 4.
    std::vector<Seen> want;
  } cases[] = {
      {"sprmCPlain consumes only its opcode",
       MSWord_Word97Ident,
       cat({sprm(0x2A33), bold}),
       {{0x2A33, 2, 0}, {0x0835, 4, 1}}},
      {"fixed sizes by spra",
       MSWord_Word97Ident,
       cat({sprm(0x4A43, u16(24)), sprm(0x6870, u32(0xFF)), sprm(0xEA08, {1, 2, 3}), sprm(0x8840, u16(5))}),
       {{0x4A43, 2, 2}, {0x6870, 6, 4}, {0xEA08, 12, 3}, {0x8840, 17, 2}}},
      {"a variable operand after its length byte",
       MSWord_Word97Ident,
       cat({sprm(0xCA71, {10}), Bytes(10), bold}),
       {{0xCA71, 3, 10}, {0x0835, 15, 1}}},
      {"sprmPChgTabs with 255 sizes from its counts",
       MSWord_Word97Ident,
       cat({sprm(0xC615, tabs), bold}),
       {{0xC615, 3, 12}, {0x0835, 17, 1}}},
      {"sprmPChgTabs with its own length",
       MSWord_Word97Ident,
       cat({sprm(0xC615, {3, 0, 0, 0}), bold}),
       {{0xC615, 3, 3}, {0x0835, 8, 1}}},
      {"sprmTDefTable with count 1 has an empty operand",
       MSWord_Word97Ident,
       cat({sprm(0xD608, u16(1)), bold}),
       {{0xD608, 4, 0}, {0x0835, 6, 1}}},
      {"sprmTDefTable10 counts the byte it lacks",
       MSWord_Word97Ident,
       cat({sprm(0xD606, u16(4)), Bytes(3), bold}),
       {{0xD606, 4, 3}, {0x0835, 9, 1}}},
      {"sprmTDefTable with count 0 ends", MSWord_Word97Ident, cat({sprm(0xD608, u16(0)), bold}), {}},
      {"sprmTTableBorders80 skips its count byte",
       MSWord_Word97Ident,
       cat({sprm(0xD605, {24}), Bytes(24), bold}),
       {{0xD605, 3, 24}, {0x0835, 29, 1}}},
      {"sprmTSetBrc has a length byte in Word 97",
       MSWord_Word97Ident,
       cat({sprm(0xD62F, {2, 7, 7}), bold}),
       {{0xD62F, 3, 2}, {0x0835, 7, 1}}},
      {"two bytes left are not a modifier", MSWord_Word97Ident, cat({bold, {0x35, 0x08}}), {{0x0835, 2, 1}}},
      {"a truncated operand ends", MSWord_Word97Ident, cat({bold, sprm(0x6870, {1, 2, 3})}), {{0x0835, 2, 1}}},
      {"a deleted-tab count past the end ends", MSWord_Word97Ident, cat({bold, sprm(0xC615, {255})}), {{0x0835, 2, 1}}},
      {"an added-tab count past the end ends",
       MSWord_Word97Ident,
       cat({bold, sprm(0xC615, {255, 1, 0, 0, 0, 0})}),
       {{0x0835, 2, 1}}},
      {"opcode 0 ends", MSWord_Word97Ident, cat({bold, sprm(0, {0}), bold}), {{0x0835, 2, 1}}},
      {"a group outside 1 to 5 ends", MSWord_Word97Ident, cat({bold, sprm(0x1835, {0}), bold}), {{0x0835, 2, 1}}},
      {"Word 6: 193 is sprmTSetBrc with 5 bytes",
       MSWord_Word6Ident,
       cat({{193, 1, 2, 3, 4, 5}, {85, 1}}),
       {{0xD62F, 1, 5}, {0x0835, 7, 1}}},
      {"Word 6: sprmPIstd and a variable operand",
       MSWord_Word6Ident,
       cat({{2}, u16(3), {68, 4}, u32(9), {85, 1}}),
       {{0x4600, 1, 2}, {0xCA03, 5, 4}, {0x0835, 10, 1}}},
      {"Word 6: the table definition counts as in Word 97",
       MSWord_Word6Ident,
       cat({{190}, u16(3), Bytes(2), {85, 1}}),
       {{0xD66E, 3, 2}, {0x0835, 6, 1}}},
      {"Word 6: the table borders have no length byte",
       MSWord_Word6Ident,
       cat({{187}, Bytes(12), {85, 1}}),
       {{0xD66F, 1, 12}, {0x0835, 14, 1}}},
      {"Word 6: sprmCPlain has no operand", MSWord_Word6Ident, {83, 85, 1}, {{0x2A33, 1, 0}, {0x0835, 2, 1}}},
      {"Word 6: one byte left is not a modifier", MSWord_Word6Ident, {85, 1, 85}, {{0x0835, 1, 1}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The vector comparison also fails on extra entries, so a case that should end early proves
    // that the bold modifier after the bad one was not reached.
    EXPECT_EQ(walk(c.list, c.magic), c.want);
  }
  // Opcodes without a mapping end a Word 6 list.
  for (uint8_t end : {0, 1, 52, 53, 57, 62, 208, 255}) {
    SCOPED_TRACE(end);
    // If the walker skipped the unmapped byte instead of ending, the last bold modifier would show
    // up with its operand at offset 5.
    EXPECT_EQ(walk({85, 1, end, 1, 85, 1}, MSWord_Word6Ident), (std::vector<Seen>{{0x0835, 1, 1}}));
  }
}

TEST(SprmWalker, RefusesBadArgumentsAndStopsWhereTheCallbackSays) {
  // Three modifiers of 3 bytes each, 9 bytes in all, with operands at offsets 2, 5 and 8.
  Bytes list = cat({sprm(0x0835, {1}), sprm(0x0836, {1}), sprm(0x0837, {0})});
  Recorder r{list.data(), {}};
  EXPECT_EQ(MSWord_Sprm_traverseSprmInfo(nullptr, 3, MSWord_Word97Ident, record, &r), MSWord_Sprm_Err_BadArgument);
  EXPECT_EQ(MSWord_Sprm_traverseSprmInfo(list.data(), 3, MSWord_Word97Ident, nullptr, &r), MSWord_Sprm_Err_BadArgument);
  // The length is judged before the magic: with no bytes to read, even a magic of 0 succeeds,
  // while the next call has bytes and fails on its magic.
  EXPECT_EQ(MSWord_Sprm_traverseSprmInfo(list.data(), 0, 0, record, &r), 0) << "an empty list is done";
  EXPECT_EQ(MSWord_Sprm_traverseSprmInfo(list.data(), 9, 0xA5DD, record, &r), MSWord_Err_SprmMagic);
  // None of the calls above may reach the callback, so bad arguments are refused before the first
  // modifier is handed over.
  EXPECT_TRUE(r.seen.empty());

  r.stopAfter = 1;
  // A stop asked for by the callback is a normal end: the result is 0 although two modifiers were
  // left.
  EXPECT_EQ(MSWord_Sprm_traverseSprmInfo(list.data(), 9, MSWord_Word97Ident, record, &r), 0);
  EXPECT_EQ(r.seen.size(), 1u);

  // A new recorder clears the list of seen modifiers and also puts stopAfter back to its default,
  // so only the failure can end the next walk.
  r = Recorder{list.data(), {}};
  r.fail = 77;
  // The callback's own nonzero value comes back unchanged, so callers can tell their errors from a
  // normal stop.
  EXPECT_EQ(MSWord_Sprm_traverseSprmInfo(list.data(), 9, MSWord_Word97Ident, record, &r), 77);
  EXPECT_EQ(r.seen.size(), 1u);

  // A callback rewrites an operand in place, as the editing callbacks do.
  auto clearItalic = [](SprmInfo *info, uint32_t *, void *) -> long {
    if (info->opcode == 0x0836) info->operand[0] = 0;
    return 0;
  };
  EXPECT_EQ(MSWord_Sprm_traverseSprmInfo(list.data(), 9, MSWord_Word97Ident, clearItalic, nullptr), 0);
  // The second modifier starts at byte 3 and its operand follows two opcode bytes, so the write
  // lands on byte 5. The callback gets a pointer into the list itself, not a copy.
  EXPECT_EQ(list[5], 0);
}

TEST(SprmWalker, OpcodesSplitIntoTheirFields) {
  SprmInfo info;
  // 0xC615 splits from the low end: nine bits give 0x15, bit 9 is the special flag, the next three
  // bits give group 1 and the top three give 6, the variable size.
  EXPECT_EQ(MSWord_Sprm_sprmInitialise(0xC615, &info), 0);
  // An opcode alone has no list behind it, so there is no operand to point at until the walker
  // supplies one.
  EXPECT_EQ(info.operand, nullptr);
  EXPECT_EQ(info.ispmd, 0x15u);
  EXPECT_EQ(info.fSpec, 1u);
  EXPECT_EQ(info.sgc, msword_sgc::kParagraph);
  EXPECT_EQ(info.spra, MSWord_SpraVariable);
  // For a variable operand the opcode cannot tell the size. It stays 0 here and has to be read
  // from the list.
  EXPECT_EQ(info.size, 0u);
  struct Case {
    uint16_t opcode;
    long err;
    // The top three opcode bits choose the size: 0 and 1 give 1 byte, 2, 4 and 5 give 2, 3 gives 4
    // and 7 gives 3. 0x2A33 is the exception, with 0 bytes although its bits say 1.
    uint32_t size;
  } cases[] = {{0x0835, 0, 1},
               {0x2A33, 0, 0},
               {0x2A42, 0, 1},
               {0x4A43, 0, 2},
               {0x6870, 0, 4},
               {0x8840, 0, 2},
               {0xA413, 0, 2},
               {0xF203, 0, 3},
               {0x5400, 0, 2},
               {0x0035, MSWord_Err_SprmGroup, 1},
               {0x1835, MSWord_Err_SprmGroup, 1},
               {0x1C35, MSWord_Err_SprmGroup, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.opcode);
    EXPECT_EQ(MSWord_Sprm_sprmInitialise(c.opcode, &info), c.err);
    // Checked for the failing opcodes too: groups 0, 6 and 7 are reported as errors, but the size
    // is still filled in.
    EXPECT_EQ(info.size, c.size);
  }
}

TEST(SprmTables, OpcodeTablesAndConverters) {
  EXPECT_EQ(MSWord_Sprm_word60Opcode(2), 0x4600);
  EXPECT_EQ(MSWord_Sprm_word60Opcode(63), 0xC7FE);
  EXPECT_EQ(MSWord_Sprm_word60Opcode(193), 0xD62F);
  EXPECT_EQ(MSWord_Sprm_word60Opcode(200), 0x7627);
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int op = 201; op < 256; op++) EXPECT_EQ(MSWord_Sprm_word60Opcode(static_cast<uint8_t>(op)), 0xFFFF);
  EXPECT_EQ(MSWord_Sprm_convertWord80Var1ToSprm(0), 0x2879);
  EXPECT_EQ(MSWord_Sprm_convertWord80Var1ToSprm(85), 0x0835);
  EXPECT_EQ(MSWord_Sprm_convertWord80Var1ToSprm(120), 0x2640);
  EXPECT_EQ(MSWord_Sprm_convertWord80Var1ToSprm(127), 0);

  for (uint32_t bit = 0; bit < 32; bit++) {
    EXPECT_EQ(ctz(1u << bit), bit);
    // All higher bits are set as well here, so the result must come from the lowest set bit and
    // not from the highest.
    EXPECT_EQ(ctz(0xFFFFFFFFu << bit), bit);
  }
  // Zero has no set bit, and the function answers 32, one past the last bit index. Callers can
  // therefore treat it as out of range.
  EXPECT_EQ(ctz(0), 32u);
  // Bits 9 and 11 are set, and the lower one counts.
  EXPECT_EQ(ctz(0x0A00), 9u);

  SHD shd;
  // Packs 5 bits of foreground, 5 of background and 6 of pattern. 31 and 63 fill their fields
  // completely, so a mask that is too narrow or a wrong shift would change a neighbour.
  MSWord_Sprm_setSHD(static_cast<uint16_t>(31 | 2 << 5 | 63 << 10), &shd);
  EXPECT_EQ(shd.icoFore, 31);
  EXPECT_EQ(shd.icoBack, 2);
  EXPECT_EQ(shd.ipat, 63);

  // nfc 4, 2 and 1 characters around the number, flags, kul 3 with every colour bit, then five words.
  Bytes anlv =
      cat({{4, 2, 1}, u16(0x8421), {0xFB}, u16(5), u16(24), u16(3), u16(static_cast<uint16_t>(-360)), u16(90)});
  ANLV out;
  MSWord_Sprm_setANLV(anlv.data(), &out);
  EXPECT_EQ(out.nfc, 4);
  EXPECT_EQ(out.cxchTextBefore, 2);
  EXPECT_EQ(out.cxchTextAfter, 1);
  EXPECT_EQ(out.flags, 0x8421);
  // 0xFB has every bit set but bit 2. Its low three bits are 3, bits 3 and 5 add 0x28, and bits 4,
  // 6 and 7 are dropped, which leaves 0x2B.
  EXPECT_EQ(out.kulIco, 0x2B) << "kul with colour bits 3 and 5 only";
  EXPECT_EQ(out.ftc, 5);
  EXPECT_EQ(out.hps, 24);
  EXPECT_EQ(out.iStartAt, 3);
  // Stored as the unsigned word 65176 and read back as signed, so a hanging indent keeps its sign.
  EXPECT_EQ(out.dxaIndent, -360);
  EXPECT_EQ(out.dxaSpace, 90);
}

// ---- Containers -------------------------------------------------------------------------------------------

TEST_F(SprmTest, ContainersOfEveryKind) {
  const Bytes bold = sprm(0x0835, {1});
  // 0x2405 belongs to the paragraph group and 0x0835 above to the character group, so the two
  // flags show which groups a container kind lets through.
  const Bytes keep = sprm(0x2405, {1});
  const Bytes margin = sprm(0x9031, u16(1000));  // sprmSDxaLeft, section group
  Bytes chpxList = cat({{3}, bold});
  CHP chp;
  initCHP(&chp);
  PAP pap;
  initPAP(&pap);
  SEP sep;
  initSEP(&sep);
  // The list and the outputs are valid here, so the kind alone causes the error.
  for (int32_t kind : {0, 4, 5, 9, 10, 13, -1})
    EXPECT_EQ(MSWord_Sprm_applyUpxList(&sep, &pap, &chp, nullptr, nullptr, kind, chpxList.data(), info_),
              MSWord_Err_ListKind)
        << kind;
  // A missing container counts as an empty one and succeeds.
  EXPECT_EQ(MSWord_Sprm_applyUpxList(nullptr, nullptr, &chp, nullptr, nullptr, UpxList_Chpx, nullptr, info_), 0);
  // Without outputs or reader state there is nothing to change, and the list is still accepted.
  EXPECT_EQ(
      MSWord_Sprm_applyUpxList(nullptr, nullptr, nullptr, nullptr, nullptr, UpxList_Chpx, chpxList.data(), nullptr), 0);

  // Each kind finds its modifiers; those of groups the kind does not hold are skipped.
  const Bytes mixed = cat({bold, keep, margin});
  struct Case {
    int32_t kind;
    Bytes container;
    // Whether each flag should be set afterwards. The section kinds expect neither, because their
    // group holds only the margin.
    bool bold, keep;
  } cases[] = {
      {UpxList_StyleParagraph, cat({u16(static_cast<uint16_t>(mixed.size() + 2)), u16(1), mixed}), false, true},
      {UpxList_Papx, papx(0, mixed), false, true},
      {UpxList_ParagraphList, counted(mixed), false, true},
      {UpxList_StyleCharacter, counted(mixed), true, false},
      {UpxList_Chpx, sprm_test::chpx(mixed), true, false},
      {UpxList_CharacterList, counted(mixed), true, false},
      {UpxList_Sepx, counted(mixed), false, false},
      {UpxList_SectionList, counted(mixed), false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.kind);
    // Both property sets are reset for each case, or a flag set by an earlier kind would hide a
    // modifier that was wrongly skipped.
    initCHP(&chp);
    initPAP(&pap);
    // The section output is null even for the two section kinds, and the call must still return 0.
    EXPECT_EQ(MSWord_Sprm_applyUpxList(nullptr, &pap, &chp, nullptr, nullptr, c.kind, c.container.data(), info_), 0);
    EXPECT_EQ(chp.fBold, c.bold ? 1 : 0);
    EXPECT_EQ(pap.fKeep, c.keep ? 1 : 0);
  }

  // Unhandled opcodes are skipped; a short operand is returned.
  initCHP(&chp);
  // The unhandled opcode comes first, so the bold flag proves that the list went on after it.
  EXPECT_EQ(applyChp(cat({sprm(0x2A77, {1}), bold}), &chp), 0);
  EXPECT_EQ(chp.fBold, 1);
  // A short operand, unlike an unknown opcode, is an error for the caller: this one has 2 bytes
  // where 0xCA71 needs 10.
  EXPECT_EQ(applyChp(cat({sprm(0xCA71, {2, 0, 0}), bold}), &chp), MSWord_Err_SprmOperand);
}

TEST_F(SprmTest, APapxStartsFromItsParagraphStyle) {
  makeStyles(4);
  info_->defaultParagraphStyle = 0;
  info_->styles[2].pap.jc = 1;
  // Style 0 is the fallback, and its alignment of 3 differs from the 1 of style 2. The resulting
  // jc therefore tells which style the paragraph started from.
  info_->styles[0].pap.jc = 3;
  info_->styles[3].defined = 0;
  // A slot can be defined and still hold no paragraph properties; this value of istd marks that,
  // and the lookup must then fall back to the default style.
  info_->styles[1].pap.istd = MSWord_NoStyle;
  struct Case {
    const char *name;
    Bytes container;
    uint16_t istd;
    uint8_t jc;
  } cases[] = {
      {"its own style", papx(2, sprm(0x2405, {1})), 2, 1},
      {"a style past the table", papx(9, {}), 0, 3},
      {"an empty slot", papx(3, {}), 0, 3},
      {"a style without paragraph properties", papx(1, {}), 0, 3},
      // A count of 0 is followed by the real count in a Word 97 file.
      {"the long form of the count", cat({{0}, papx(2, sprm(0x2405, {1}))}), 2, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PAP pap;
    initPAP(&pap);
    ASSERT_EQ(
        MSWord_Sprm_applyUpxList(nullptr, &pap, nullptr, nullptr, nullptr, UpxList_Papx, c.container.data(), info_), 0);
    // The paragraph keeps the style that was really used, not the one its container named: a
    // request for 9 is stored as 0.
    EXPECT_EQ(pap.istd, c.istd);
    EXPECT_EQ(pap.jc, c.jc);
  }
}

// ---- Character modifiers ----------------------------------------------------------------------------------

TEST_F(SprmTest, ToggledFlagsResolveAgainstTheParagraphStyle) {
  makeStyles(3);
  info_->defaultParagraphStyle = 0;
  info_->styles[1].chp.fBold = 1;
  struct Case {
    uint16_t istdPara;
    // Operands 0 and 1 set the flag directly, 0x80 takes the style's value and 0x81 its opposite.
    // In the third case the run is bold and style 2 is not, so 0x81 gives 1; inverting the run's
    // own value would give 0.
    uint8_t start, operand, want;
  } cases[] = {
      {1, 1, 0x81, 0}, {1, 0, 0x80, 1}, {2, 1, 0x81, 1}, {2, 1, 0x80, 0},
      {1, 1, 0x00, 0}, {2, 0, 0x01, 1}, {9, 0, 0x81, 1},  // past the table: the default paragraph style, not bold
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.istdPara << " " << int(c.operand));
    CHP chp;
    initCHP(&chp);
    // Toggles look at the style of the paragraph around the run, so this index has to be set
    // before the modifier is applied.
    chp.istdPara = c.istdPara;
    chp.fBold = c.start;
    ASSERT_EQ(applyChp(sprm(0x0835, {c.operand}), &chp), 0);
    EXPECT_EQ(chp.fBold, c.want);
  }
  // The right-to-left forms count only in right-to-left text.
  CHP chp;
  initCHP(&chp);
  ASSERT_EQ(applyChp(sprm(0x085C, {1}), &chp), 0);
  EXPECT_EQ(chp.fBold, 0);
  info_->stshi.ftcBi = 7;
  // The modifier that makes the text right-to-left has to come first, because the later ones are
  // tested against that state as the list is walked. No operand here carries the font 7; it comes
  // from ftcBi.
  ASSERT_EQ(applyChp(cat({sprm(0x085A, {1}), sprm(0x085D, {1}), sprm(0x4A61, u16(30))}), &chp), 0);
  EXPECT_EQ(chp.fItalic, 1);
  EXPECT_EQ(chp.ftc, 7);
  EXPECT_EQ(chp.hps, 30);
}

TEST_F(SprmTest, CharacterModifiersSetTheirFields) {
  CHP chp;
  initCHP(&chp);
  // Sizes are in half points: the default of 20 times 150 / 100 gives 30.
  ASSERT_EQ(applyChp(cat({sprm(0x4A4D, u16(150))}), &chp), 0);
  EXPECT_EQ(chp.hps, 30) << "150% of 10 points";
  ASSERT_EQ(applyChp(sprm(0x6870, {0x11, 0x22, 0x33, 0}), &chp), 0);
  // The colour index gets a special value that says the real colour is in cv, so readers of ico
  // have to check for it first.
  EXPECT_EQ(chp.ico, MSWord_IcoFromCv);
  EXPECT_EQ(chp.cv[0], 0x11);
  EXPECT_EQ(chp.cv[2], 0x33);
  ASSERT_EQ(applyChp(sprm(0x2A42, {6}), &chp), 0);
  EXPECT_EQ(chp.ico, 6) << "a later colour index replaces the colour";

  initCHP(&chp);
  ASSERT_EQ(applyChp(cat({sprm(0x2A0C, {0xE7}), sprm(0x4A4F, u16(3)), sprm(0x4A51, u16(5)), sprm(0x4845, u16(0xFFFA)),
                          sprm(0x6A09, cat({u16(2), u16(0xF0B7)})), sprm(0x6865, {8, 1, 6, 0}),
                          sprm(0x4866, u16(3 | 4 << 5)), sprm(0xEA08, {1, 0xEE, 0})}),
                     &chp),
            0);
  // The operand was 0xE7; its top three bits are dropped before the index is stored.
  EXPECT_EQ(chp.icoHighlight, 7);
  EXPECT_EQ(chp.fHighlight, 1);
  EXPECT_EQ(chp.ftc, 3);
  EXPECT_EQ(chp.ftcSet, 1u);
  EXPECT_EQ(chp.ftcOther, 5);
  // The list sets the plain and the other font but not the Far East one, so that font's flag must
  // stay clear.
  EXPECT_EQ(chp.ftcFESet, 0u);
  // 0xFFFA is read as a signed word, which lowers the text by 6 half points.
  EXPECT_EQ(chp.hpsPos, -6);
  EXPECT_EQ(chp.fSpec, 1);
  EXPECT_EQ(chp.ftcSym, 2);
  EXPECT_EQ(chp.xchSym, 0xF0B7);
  EXPECT_EQ(chp.brc.brcType, 1);
  EXPECT_EQ(chp.brc.ico, 6);
  EXPECT_EQ(chp.shd80.icoFore, 3);
  EXPECT_EQ(chp.shd80.icoBack, 4);
  EXPECT_EQ(chp.shadingFlags, msword_shading::kShd80);
  EXPECT_EQ(chp.fChsDiff, 1);
  EXPECT_EQ(chp.chs, 0xEE);
  // sprmCPlain: with no style sheet the run goes back to the defaults, still a special character.
  // (Alone it would be too short to read: a list needs 3 bytes for a modifier.)
  ASSERT_EQ(applyChp(cat({sprm(0x2A33), sprm(0x2A48, {0})}), &chp), 0);
  EXPECT_EQ(chp.hps, 20);
  // The font was 3 before the reset, so this check shows that the defaults really came back; the
  // size was 20 all along.
  EXPECT_EQ(chp.ftc, 0);
  EXPECT_EQ(chp.fSpec, 1);

  // The Word 6 forms.
  fresh(false);
  initCHP(&chp);
  // The first modifier is opcode 74, length 3, a font word of 2 and one symbol byte. The byte 0xB7
  // is moved up to 0xF0B7, the same character the Word 97 form stores as a full word.
  ASSERT_EQ(applyChp({74, 3, 2, 0, 0xB7, 77, 1, 9}, &chp), 0);
  EXPECT_EQ(chp.ftcSym, 2);
  EXPECT_EQ(chp.xchSym, 0xF0B7);
  EXPECT_EQ(chp.icoHighlight, 9) << "unmasked";
}

TEST_F(SprmTest, ShortOperandsLeaveTheRunAlone) {
  struct Case {
    uint16_t opcode;
    Bytes operand;
  } cases[] = {{0x0835, {}},     {0x2A42, {}},       {0x4A43, {1}},       {0x6870, {1, 2}},   {0x6865, {1, 2, 3}},
               {0xCA09, {1, 2}}, {0xCA57, Bytes(6)}, {0xCA62, Bytes(38)}, {0xCA71, Bytes(9)}, {0xEA08, {1, 2}},
               {0x4A30, {1}},    {0xCA31, Bytes(5)}, {0xCA85, {1}},       {0x6A09, {1, 2, 3}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.opcode);
    CHP chp, before;
    initCHP(&chp);
    // Copied as raw bytes so that padding is equal too. A plain assignment need not copy padding,
    // and the memcmp below would then report a false difference.
    std::memcpy(&before, &chp, sizeof(chp));
    // The operand goes straight to the character applier, since the walker would end a list at a
    // cut-off fixed-size operand before the applier saw it.
    EXPECT_EQ(character(c.opcode, c.operand, &chp), MSWord_Err_SprmOperand);
    // The length has to be checked before the first field is written: a half-applied modifier
    // would show up here.
    EXPECT_EQ(std::memcmp(&chp, &before, sizeof(chp)), 0);
  }
  CHP chp;
  initCHP(&chp);
  // Called directly, the applier reports an unknown opcode. It is the list code that turns this
  // result into a skip.
  EXPECT_EQ(character(0x2A77, {1}, &chp), MSWord_Err_SprmNotHandled);
}

TEST_F(SprmTest, MajorityRuleGivesBackTheStylesValues) {
  makeStyles(12);
  info_->defaultCharacterStyle = 10;
  info_->styles[10].chp.hps = 22;
  info_->styles[10].chp.ftc = 9;
  CHP chp;
  initCHP(&chp);
  // The run names the style whose values are restored. Without it there would be no 22 and 9 to go
  // back to.
  chp.istd = 10;
  chp.fBold = 1;
  chp.fItalic = 1;
  chp.hps = 28;
  chp.ftc = 4;
  // The operand makes the reference bold and 14 points: the run's bold, size and font (the reference's is 4)
  // equal the reference's and go back to the style's; its italic differs and stays.
  Bytes inner = cat({sprm(0x0835, {1}), sprm(0x4A43, u16(28))});
  // The operand is a length byte, here 3 + 4 = 7, followed by an ordinary modifier list that is
  // applied to the reference run.
  Bytes operand = cat({{static_cast<uint8_t>(inner.size())}, inner});
  ASSERT_EQ(applyChp(sprm(0xCA47, operand), &chp), 0);
  EXPECT_EQ(chp.fBold, 0);
  EXPECT_EQ(chp.hps, 22);
  EXPECT_EQ(chp.ftc, 9) << "the reference's font is 4";
  EXPECT_EQ(chp.fItalic, 1);
}

TEST_F(SprmTest, ConditionalFormatsFillTheTableStylesRegion) {
  makeStyles(5);
  makeTableStyle(4);
  // The modifier does not name a table style itself, so the reader state has to say which style's
  // regions it fills.
  info_->lastTableStyle = 4;
  CHP chp;
  initCHP(&chp);
  chp.hps = 18;
  // cnf bit 3 (region 3): bold.
  ASSERT_EQ(applyChp(sprm(0xCA85, cat({{5}, u16(0x0008), sprm(0x0835, {1})})), &chp), 0);
  // The nested modifiers work on a copy of the run, and only the region receives the result.
  EXPECT_EQ(chp.fBold, 0) << "the run itself is unchanged";
  EXPECT_EQ(info_->styles[4].regions[3].fBold, 1);
  EXPECT_EQ(info_->styles[4].regions[3].hps, 18) << "a copy of the run";
  EXPECT_EQ(info_->styles[4].regions[2].fBold, 0);
  // Region 12 and up, and no cnf bit at all, fill nothing.
  for (uint16_t cnf : {0x1000, 0x0000}) {
    // The operand length of 5 covers the two-byte cnf and one 3-byte modifier. Italic is used here
    // because region 3 is already bold, so a stray write to any region would be visible.
    ASSERT_EQ(applyChp(sprm(0xCA85, cat({{5}, u16(cnf), sprm(0x0836, {1})})), &chp), 0);
    for (int i = 0; i < MSWord_TableStyleRegions; i++) EXPECT_EQ(info_->styles[4].regions[i].fItalic, 0);
  }
}

TEST_F(SprmTest, StyleChangesAndPermutations) {
  makeStyles(6);
  info_->defaultCharacterStyle = 1;
  info_->styles[3].defined = 0;
  info_->styles[4].chp.hps = 40;
  CHP chp;
  initCHP(&chp);
  ASSERT_EQ(applyChp(sprm(0x4A30, u16(2)), &chp), 0);
  EXPECT_EQ(chp.istd, 2);
  ASSERT_EQ(applyChp(sprm(0x4A30, u16(3)), &chp), 0);
  // The style reference falls back instead of failing: an undefined slot and an index past the
  // table both give the default, and the call returns 0.
  EXPECT_EQ(chp.istd, 1) << "an empty slot is the default character style";
  ASSERT_EQ(applyChp(sprm(0x4A30, u16(0x0FFF)), &chp), 0);
  EXPECT_EQ(chp.istd, 1);

  // Styles 1 to 2 map to 4 and 5.
  Bytes permute = cat({{0, 0}, u16(1), u16(2), u16(4), u16(5)});
  // Two reserved bytes, the first and last style, then one new index for each style in the range.
  // The run has style 1, so entry 1 - 1 = 0 applies and gives 4.
  ASSERT_EQ(applyChp(sprm(0xCA31, cat({{static_cast<uint8_t>(permute.size())}, permute})), &chp), 0);
  EXPECT_EQ(chp.istd, 4);
  // The new style's properties are loaded too; changing only the index would leave the size at its
  // default.
  EXPECT_EQ(chp.hps, 40);
  ASSERT_EQ(applyChp(sprm(0xCA31, cat({{static_cast<uint8_t>(permute.size())}, permute})), &chp), 0);
  EXPECT_EQ(chp.istd, 4) << "outside the range";
  // The range 4 to 5 needs two entries but only one is present. Style 4 is inside the range, so
  // using the table without a length check would have given 1.
  Bytes shortTable = cat({{0, 0}, u16(4), u16(5), u16(1)});
  ASSERT_EQ(applyChp(sprm(0xCA31, cat({{static_cast<uint8_t>(shortTable.size())}, shortTable})), &chp), 0);
  EXPECT_EQ(chp.istd, 4) << "a table the operand cannot hold";

  PAP pap;
  initPAP(&pap);
  pap.istd = 2;
  info_->styles[5].pap.jc = 2;
  ASSERT_EQ(applyPap(sprm(0xC601, cat({{static_cast<uint8_t>(permute.size())}, permute})), &pap), 0);
  // Style 2 takes entry 2 - 1 = 1 of the same table, which is 5.
  EXPECT_EQ(pap.istd, 5);
  EXPECT_EQ(pap.jc, 2);
}

// ---- Paragraph modifiers ----------------------------------------------------------------------------------

TEST_F(SprmTest, AlignmentFollowsTheReadingDirection) {
  struct Case {
    const char *name;
    // The order within the list is part of the case: the direction modifier stands before the
    // alignment in some and after it in others, and both orders must give the same result.
    Bytes list;
    // 0 is left, 1 centred and 2 right on the page. 0x2461 counts from the reading direction, so 0
    // turns into 2 in a right-to-left paragraph, while 0x2403 already names the side on the page.
    uint8_t jc;
  } cases[] = {
      {"sprmPJc in a right-to-left paragraph", cat({sprm(0x2441, {1}), sprm(0x2461, {0})}), 2},
      {"sprmPJc right becomes left", cat({sprm(0x2441, {1}), sprm(0x2461, {2})}), 0},
      {"sprmPJc centred stays", cat({sprm(0x2441, {1}), sprm(0x2461, {1})}), 1},
      {"sprmPJc80 stays", cat({sprm(0x2441, {1}), sprm(0x2403, {0})}), 0},
      {"sprmPJc80, then sprmPFBiDi", cat({sprm(0x2403, {0}), sprm(0x2441, {1})}), 0},
      {"sprmPJc, then sprmPFBiDi", cat({sprm(0x2461, {0}), sprm(0x2441, {1})}), 2},
      {"left to right", cat({sprm(0x2461, {2})}), 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PAP pap;
    initPAP(&pap);
    ASSERT_EQ(applyPap(c.list, &pap), 0);
    EXPECT_EQ(pap.jc, c.jc);
  }
}

TEST_F(SprmTest, BordersArePlacedBySideAndTheFullColourFormKeepsTheIco) {
  const Bytes full = {0x10, 0x20, 0x30, 0, 16, 3, 0, 0};
  for (uint16_t side = 0; side < 4; side++) {
    SCOPED_TRACE(side);
    PAP pap;
    initPAP(&pap);
    // The short form sets type 1 and ico 6, then the full form changes the type to 3 and adds a
    // colour. It carries no ico, so the 6 has to survive from the first modifier.
    ASSERT_EQ(applyPap(cat({sprm(0x6424 + side, {8, 1, 6, 0}), sprm(0xC64E + side, cat({{8}, full}))}), &pap), 0);
    // This order must match the opcodes, which run top, left, bottom, right from 0x6424 and from
    // 0xC64E.
    BRC *sides[] = {&pap.brcTop, &pap.brcLeft, &pap.brcBottom, &pap.brcRight};
    EXPECT_EQ(sides[side]->ico, 6);
    EXPECT_EQ(sides[side]->brcType, 3);
    EXPECT_EQ(sides[side]->width, 2 * 910);
    EXPECT_EQ(sides[side]->colour.red, 0x10);
    for (uint16_t other = 0; other < 4; other++) {
      if (other == side) continue;
      // Catches a modifier that writes to a side other than the one its opcode names.
      EXPECT_EQ(sides[other]->brcType, 0);
    }
  }
  fresh(false);
  PAP pap;
  initPAP(&pap);
  // Word 6 borders: the two-byte form (38 to 41) and the Word 1 form (30 to 33).
  ASSERT_EQ(applyPap(cat({{38}, u16(1 | 1 << 3 | 2 << 6), {33}, u16(2 << 3 | 2 << 6)}), &pap), 0);
  // 38 is the first of its four opcodes and so means the top; 33 is the last of 30 to 33 and means
  // the right.
  EXPECT_EQ(pap.brcTop.brcType, 1);
  EXPECT_EQ(pap.brcTop.ico, 2);
  EXPECT_EQ(pap.brcRight.brcType, 2);
  EXPECT_EQ(pap.brcRight.ico, 1);
}

TEST_F(SprmTest, TabStopsChange) {
  auto tabs = [](std::initializer_list<int16_t> positions) {
    PAP pap;
    initPAP(&pap);
    for (int16_t p : positions) {
      // Positions and descriptors are parallel arrays and itbdMac counts both, so it may only be
      // raised once both entries are written. The positions are given in ascending order.
      pap.rgdxaTab[pap.itbdMac] = p;
      pap.rgtbd[pap.itbdMac++] = {1, 1};
    }
    return pap;
  };
  auto positions = [](const PAP &pap) { return std::vector<int16_t>(pap.rgdxaTab, pap.rgdxaTab + pap.itbdMac); };

  // sprmPChgTabs deleting 1440 with close distance 10.
  PAP pap = tabs({720, 1429, 1430, 1440, 1450, 1451, 2880});
  ASSERT_EQ(applyPap(sprm(0xC615, cat({{255, 1}, u16(1440), u16(10), {0}})), &pap), 0);
  // The close distance is inclusive: 1430 and 1450 lie exactly 10 away and go, 1429 and 1451 lie
  // 11 away and stay.
  EXPECT_EQ(positions(pap), (std::vector<int16_t>{720, 1429, 1451, 2880}));

  // Adding at an existing position changes its descriptor; others go in order. Bar becomes left, leader 5
  // none.
  ASSERT_EQ(applyPap(sprm(0xC60D, cat({{11, 0, 3}, u16(1429), u16(100), u16(5000), {0x12, 0x07, 0x29}})), &pap), 0);
  // The three positions arrive unsorted, and the one that was already present is not added twice:
  // 4 stops plus 2 new ones make 6.
  EXPECT_EQ(positions(pap), (std::vector<int16_t>{100, 720, 1429, 1451, 2880, 5000}));
  // Descriptor 0x12 holds alignment 2 in its low three bits and leader 2 in the next three. Both
  // replace the 1 and 1 the stop had before.
  EXPECT_EQ(pap.rgtbd[2].jc, 2);
  EXPECT_EQ(pap.rgtbd[2].tlc, 2);
  // Moves with its position: inserting 100 at the front shifts every descriptor along with its
  // stop.
  EXPECT_EQ(pap.rgtbd[0].jc, 0);
  EXPECT_EQ(pap.rgtbd[5].jc, 1);
  // 0x29 is alignment 1 with leader 5, and the leader is stored as 0.
  EXPECT_EQ(pap.rgtbd[5].tlc, 0);

  // sprmPChgTabsPapx deletes exact positions only.
  ASSERT_EQ(applyPap(sprm(0xC60D, cat({{6, 2}, u16(101), u16(720), {0}})), &pap), 0);
  // The deletion of 101 leaves the stop at 100 alone, since this form has no close distance, while
  // 720 matches exactly.
  EXPECT_EQ(positions(pap), (std::vector<int16_t>{100, 1429, 1451, 2880, 5000}));

  // At most 64 stops.
  pap = tabs({});
  // 70 added stops, from 7000 down to 100.
  Bytes operand = {0, 70};
  // Descending order makes every new stop go in at the front, the case that has to move all the
  // others.
  for (int i = 0; i < 70; i++) operand = cat({operand, u16(static_cast<uint16_t>(100 * (70 - i)))});
  operand = cat({operand, Bytes(70, 0)});
  // 2 count bytes, 140 of positions and 70 of descriptors make 212, which still fits the single
  // length byte.
  ASSERT_EQ(applyPap(sprm(0xC60D, cat({{static_cast<uint8_t>(operand.size())}, operand})), &pap), 0);
  EXPECT_EQ(pap.itbdMac, MSWord_MaxTabs);
  // Stops are accepted until the array is full and later ones are dropped: the 64th added is 7000
  // - 63 * 100 = 700, and 600 to 100 find no room.
  EXPECT_EQ(pap.rgdxaTab[0], 700);
  EXPECT_EQ(pap.rgdxaTab[63], 7000);
  for (int i = 1; i < MSWord_MaxTabs; i++) EXPECT_LT(pap.rgdxaTab[i - 1], pap.rgdxaTab[i]);

  // Counts the operand cannot hold.
  pap = tabs({720});
  EXPECT_EQ(paragraph(0xC615, {2, 0, 0, 0, 0}, &pap), MSWord_Err_SprmOperand);
  // One added stop needs a position and a descriptor byte, and here the descriptor is missing.
  EXPECT_EQ(paragraph(0xC60D, cat({{0, 1}, u16(5)}), &pap), MSWord_Err_SprmOperand);
  // The counts are checked against the operand before anything is changed, so the old stop is
  // still there.
  EXPECT_EQ(positions(pap), (std::vector<int16_t>{720}));
}

TEST_F(SprmTest, ShortOperandsLeaveTheParagraphAlone) {
  makeStyles(2);
  // sprmPTIstdInfo reads its cnf word at offset 8, so 9 bytes are too few.
  struct Case {
    uint16_t opcode;
    // The lengths fall short of what each opcode needs. For 0xC63E even 83 bytes are too few here,
    // although the Word 6 form is complete with 52.
    Bytes operand;
  } cases[] = {{0x2403, {}},        {0x4600, {1}},      {0x840F, {1}},       {0x6412, {1, 2, 3}},
               {0x6424, {1, 2, 3}}, {0xC64E, Bytes(7)}, {0x442D, {1}},       {0x6646, {1, 2, 3}},
               {0xC601, Bytes(5)},  {0xC66C, Bytes(9)}, {0xC63E, Bytes(83)}, {0x4424, {1}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.opcode);
    PAP pap, before;
    initPAP(&pap);
    std::memcpy(&before, &pap, sizeof(pap));
    EXPECT_EQ(paragraph(c.opcode, c.operand, &pap), MSWord_Err_SprmOperand);
    EXPECT_EQ(std::memcmp(&pap, &before, sizeof(pap)), 0);
  }
  PAP pap;
  initPAP(&pap);
  EXPECT_EQ(paragraph(0x2477, {1}, &pap), MSWord_Err_SprmNotHandled);
}

TEST_F(SprmTest, StyleChangesKeepThePlaceInATable) {
  makeStyles(3);
  info_->defaultParagraphStyle = 0;
  info_->styles[2].pap.jc = 3;
  info_->styles[2].pap.dyaBefore = 120;
  PAP pap;
  initPAP(&pap);
  // The style comes last, so the table flags and the nesting level are already set when it
  // replaces the paragraph's properties and have to be carried over.
  ASSERT_EQ(applyPap(cat({sprm(0x2416, {1}), sprm(0x2417, {1}), sprm(0x244B, {1}), sprm(0x6649, u32(2)),
                          sprm(0x4600, u16(2))}),
                     &pap),
            0);
  EXPECT_EQ(pap.istd, 2);
  EXPECT_EQ(pap.jc, 3);
  EXPECT_EQ(pap.dyaBefore, 120u);
  EXPECT_EQ(pap.itap, 2u);
  EXPECT_EQ(pap.fInTable, 1);
  EXPECT_EQ(pap.fTtp, 1);
  EXPECT_EQ(pap.fInnerTableCell, 1);
  // An index of 7 with three styles gives the default and no error.
  ASSERT_EQ(applyPap(sprm(0x4600, u16(7)), &pap), 0);
  EXPECT_EQ(pap.istd, 0) << "past the table: the default paragraph style";
}

TEST_F(SprmTest, ALeftIndentIsMarkedAsTheParagraphsOwnOutsideAStyle) {
  // The same modifier is used in both containers, so any difference in the result comes from the
  // container kind.
  const Bytes modifier = sprm(0x840F, u16(720));
  struct Case {
    int32_t kind;
    Bytes container;
    // Set only when the indent comes from the paragraph itself; an indent that a style supplies is
    // applied but not marked.
    uint8_t own;
  } cases[] = {
      {UpxList_StyleParagraph, cat({u16(static_cast<uint16_t>(modifier.size() + 2)), u16(0), modifier}), 0},
      {UpxList_ParagraphList, counted(modifier), 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.kind);
    PAP pap;
    initPAP(&pap);
    ASSERT_EQ(MSWord_Sprm_applyUpxList(nullptr, &pap, nullptr, nullptr, nullptr, c.kind, c.container.data(), info_), 0);
    EXPECT_EQ(pap.dxaLeft, 720u);
    EXPECT_EQ(pap.dxaLeftOwn, c.own);
  }
}

TEST_F(SprmTest, ParagraphModifiersSetTheirFields) {
  makeStyles(4);
  makeTableStyle(3);
  PAP pap;
  initPAP(&pap);
  ASSERT_EQ(applyPap(cat({sprm(0x6412, cat({u16(360), u16(0)})), sprm(0x261B, {0x90}), sprm(0x840F, u16(0xFE98)),
                          sprm(0x8418, u16(0xFFF6)), sprm(0x245B, {1}), sprm(0x2640, {2}), sprm(0x442D, u16(5 << 10)),
                          sprm(0x460B, u16(3)), sprm(0xC66C, cat({{10}, u16(3), Bytes(6), u16(0x0400)}))}),
                     &pap),
            0);
  EXPECT_EQ(pap.dyaLine, 360);
  EXPECT_EQ(pap.fMultLinespace, 0);
  // 0x90 holds the horizontal anchor in its top two bits, here 2, and the vertical one in the next
  // two, here 1.
  EXPECT_EQ(pap.pcHorz, 2);
  EXPECT_EQ(pap.pcVert, 1);
  // The field is unsigned, so a negative indent has to be cast back before it is compared.
  EXPECT_EQ(static_cast<int16_t>(pap.dxaLeft), -360);
  EXPECT_EQ(pap.dxaAbs, -10);
  // No operand holds 280. Turning on automatic spacing by itself supplies this value.
  EXPECT_EQ(pap.dyaBefore, 280u);
  EXPECT_EQ(pap.lvl, 2);
  EXPECT_EQ(pap.flags & msword_pap::kLvlGiven, msword_pap::kLvlGiven);
  EXPECT_EQ(pap.shd.ipat, 5);
  EXPECT_EQ(pap.shadingFlag, 1);
  EXPECT_EQ(pap.ilfo, 3);
  EXPECT_EQ(pap.istdTable, 3);
  // Read from offset 8 of the operand, after the style word and six more bytes.
  EXPECT_EQ(pap.cnf, 0x0400);
  ASSERT_EQ(applyPap(sprm(0xC66C, cat({{10}, u16(2), Bytes(6), u16(1)})), &pap), 0);
  // An unsuitable style is replaced by 0 instead of keeping the earlier 3, and the modifier still
  // succeeds.
  EXPECT_EQ(pap.istdTable, 0) << "a style without conditional formats";

  // The Word 6 autonumber descriptor: 52 bytes, its text Latin-1.
  fresh(false);
  initPAP(&pap);
  // The bytes add up to exactly 52: a 16-byte head, four flag bytes, then 32 bytes of text. One
  // byte less is refused below.
  Bytes anld = cat({{0, 1, 1}, Bytes(3), u16(5), Bytes(8), {1, 0, 0, 0}, {'(', ')'}, Bytes(30)});
  EXPECT_EQ(paragraph(0xC63E, Bytes(51), &pap), MSWord_Err_SprmOperand);
  ASSERT_EQ(paragraph(0xC63E, anld, &pap), 0);
  EXPECT_EQ(pap.anld.fNumber1, 1);
  // Each text byte is widened to a 16-bit character, so the two signs fill two entries and not
  // one.
  EXPECT_EQ(pap.anld.rgxch[0], u'(');
  EXPECT_EQ(pap.anld.rgxch[1], u')');
}

// A reader state whose Data stream holds the bytes at offset 0.
class DataStreamTest : public SprmTest {
 protected:
  void openWithData(const Bytes &data) {
    reader_test::DocFile doc;
    std::string file = path("data.doc");
    reader_test::writeCompound(
        ctx_, file,
        {{u"WordDocument", doc.word}, {u"1Table", doc.table}, {u"Data", std::string(data.begin(), data.end())}});
    ASSERT_EQ(open(file), 0);
    // The tests below depend on the stream being open; without it a failed lookup could not be
    // told from a bad offset.
    ASSERT_NE(info_->data, nullptr);
  }
};

TEST_F(DataStreamTest, AParagraphListInTheDataStream) {
  Bytes list = cat({sprm(0x2405, {1}), sprm(0x2461, {1})});
  // Six filler bytes put the list at offset 6, so a reader that ignored the operand and started at
  // 0 would not find it.
  openWithData(cat({Bytes(6), counted(list)}));
  PAP pap;
  initPAP(&pap);
  // The operand is an offset into the stream. The list found there is applied to the same
  // paragraph as if it had stood in place of the modifier.
  ASSERT_EQ(applyPap(sprm(0x6646, u32(6)), &pap), 0);
  EXPECT_EQ(pap.fKeep, 1);
  EXPECT_EQ(pap.jc, 1);
  EXPECT_NE(applyPap(sprm(0x6646, u32(100)), &pap), 0) << "past the stream";
  EXPECT_EQ(paragraph(0x6646, {6, 0, 0}, &pap), MSWord_Err_SprmOperand);
}

TEST_F(DataStreamTest, AListInTheDataStreamThatNamesItselfIsNotFollowed) {
  // The list at offset 0 sends the reader back to offset 0, then keeps the paragraph together.
  openWithData(counted(cat({sprm(0x6646, u32(0)), sprm(0x2405, {1})})));
  PAP pap;
  initPAP(&pap);
  // The inner reference to the same list is passed over without an error. Following it would
  // recurse without end.
  ASSERT_EQ(applyPap(sprm(0x6646, u32(0)), &pap), 0);
  // Proves that the rest of the list still takes effect after the reference that was not followed.
  EXPECT_EQ(pap.fKeep, 1);
}

}  // namespace
