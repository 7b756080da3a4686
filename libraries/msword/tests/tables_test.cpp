// The document tables of a DOC file built from small files made in the test and from the corpus: the
// document properties, the font table of both generations, the section table with its queries, the header
// stories and the style sheet with its base chains.
#include <filesystem>
#include <map>

#include "msword/properties.h"
#include "msword/styles.h"
#include "msword/tables.h"
#include "pal/mem.h"
#include "reader_fixture.h"

namespace {

using namespace reader_test;


// Builds small DOC files byte by byte, opens them through the reader and checks the tables it
// makes from them. Helpers assemble records and whole tables, DocFile places them in a file, and
// open() fills the shared info_ that the builders and queries then work on. A builder must have
// run before its results are queried, and opening another file starts the next case. The last
// tests run the same builders in sequence over real documents and are skipped when the corpus is
// absent.
std::string utf16(const std::u16string &s) {
  std::string out;
  for (char16_t c : s) out += le16(c);
  return out;
}
// A null name becomes a visible "(null)", because building a string from a null pointer is
// undefined and would take the test down instead of failing a comparison.
std::u16string text(const char16_t *s) { return s != nullptr ? std::u16string(s) : std::u16string(u"(null)"); }

// A Word 97 font record: the name with its 0, then the alternate name (if any) with its 0.
std::string ffn97(const std::u16string &name, const std::u16string &alternate = u"", uint8_t flags = 0x04) {
  std::string names = utf16(name) + le16(0);
  // The alternate name's index counts characters from the start of the names, including the first
  // name's 0: for "Arial" it is 5 + 1 = 6. Zero means there is no alternate.
  uint8_t ixchSzAlt = 0;
  if (!alternate.empty()) {
    ixchSzAlt = static_cast<uint8_t>(name.size() + 1);
    names += utf16(alternate) + le16(0);
  }
  // The fixed part is 1 + 2 + 1 + 1 + 10 + 24 = 39 bytes, so the names start at byte 39 of the
  // body, or byte 40 of the record with its length byte. The leading-zeros case below cuts the
  // record at these places.
  std::string body = std::string(1, static_cast<char>(flags)) + le16(400) + std::string(1, '\0') +
                     std::string(1, static_cast<char>(ixchSzAlt)) + std::string(10, '\x02') + std::string(24, '\0') +
                     names;
  // The length byte doesn't count itself and holds at most 255, which limits the names to 216
  // bytes; a longer body would get a wrong length.
  return std::string(1, static_cast<char>(body.size())) + body;
}
// The Word 6 record has a fixed part of only 5 bytes and names of one byte per character, so
// ixchSzAlt is a byte index here. The caller passes both names in one string with the 0 between
// them.
std::string ffn6(const std::string &name, uint8_t ixchSzAlt = 0) {
  std::string body = std::string(1, '\x04') + le16(700) + std::string(1, '\0') +
                     std::string(1, static_cast<char>(ixchSzAlt)) + name + std::string(1, '\0');
  return std::string(1, static_cast<char>(body.size())) + body;
}
// A Word 97 table opens with the number of records and a zero word.
std::string fontTable97(const std::vector<std::string> &ffns) {
  std::string out = ffns.size() < 0xFFFF ? le16(static_cast<uint16_t>(ffns.size())) : le16(0xFFFF) + le16(0);
  out += le16(0);
  for (const std::string &f : ffns) out += f;
  return out;
}
// A Word 6 table opens with its size in bytes instead of a count, and the size includes its own 2
// bytes. An empty table is therefore the word 2.
std::string fontTable6(const std::vector<std::string> &ffns) {
  std::string body;
  for (const std::string &f : ffns) body += f;
  return le16(static_cast<uint16_t>(body.size() + 2)) + body;
}

class TablesTest : public ReaderTest {
 protected:
  // Opens the file and reads the document properties, the step the other builders follow in these
  // tests. Returns the first error, so buildDOP never runs on a file that failed to open.
  long loadTables(DocFile &doc) {
    long err = open(write(doc));
    if (err == 0) err = buildDOP(info_);
    return err;
  }
  // Gives an empty list when fontCount is 0, which is what the failing font cases expect.
  std::vector<std::u16string> fontNames() {
    std::vector<std::u16string> out;
    for (uint32_t i = 0; i < info_->fontCount; i++) out.push_back(text(info_->fonts[i].name));
    return out;
  }
};

TEST_F(TablesTest, FontNamesOfBothGenerations) {
  // Each row is a whole font table and the outcome of buildFontTable for the generation that
  // word97 selects.
  struct Case {
    const char *what;
    bool word97;
    std::string table;
    long err;
    std::vector<std::u16string> names;
  };
  std::string leadingZeros = ffn97(u"Arial", u"Helvetica");
  // Two zero characters before the name: the record grows by 4 bytes and ixchSzAlt stays where it was.
  {
    // Takes the 39 fixed bytes without the length byte, inserts 4 zero bytes and then adds the
    // names unchanged.
    std::string body = leadingZeros.substr(1, 39) + le16(0) + le16(0) + leadingZeros.substr(40);
    // Byte 4 of the body is ixchSzAlt. The alternate name has moved by two characters, so the
    // index goes from 6 to 8; the reader must drop the leading zeros and still find "Helvetica".
    body[4] = static_cast<char>(body[4] + 2);
    leadingZeros = std::string(1, static_cast<char>(body.size())) + body;
  }
  // Zero bytes between records are skipped and not counted as fonts, and an empty name becomes
  // "Times". Two bytes are an error for Word 97, which needs its 4-byte header, but a valid empty
  // table for Word 6. In the last row the size word leaves out the extra 9, yet the walk goes on
  // to the table's real end, takes 9 as a record length and runs past it.
  const Case cases[] = {
      {"alternate", true, fontTable97({ffn97(u"Arial", u"Helvetica")}), 0, {u"Arial,Helvetica"}},
      {"plain", true, fontTable97({ffn97(u"Times New Roman"), ffn97(u"Symbol"), ffn97(u"Wingdings")}), 0,
       {u"Times New Roman", u"Symbol", u"Wingdings"}},
      {"leading zeros", true, fontTable97({leadingZeros}), 0, {u"Arial,Helvetica"}},
      {"empty name", true, fontTable97({ffn97(u"")}), 0, {u"Times"}},
      {"zero bytes between records", true, fontTable97({ffn97(u"A")}) .substr(0, 4) + std::string(3, '\0') +
                                                ffn97(u"A"), 0, {u"A"}},
      {"two bytes (Word 97)", true, le16(0), MSWord_Err_FontTable, {}},
      {"count above the bytes", true, fontTable97({ffn97(u"Arial")}).replace(0, 2, le16(2)), MSWord_Err_FontTable, {}},
      {"record too short", true, le16(1) + le16(0) + std::string(1, '\x10') + std::string(40, 'x'),
       MSWord_Err_FontTable, {}},
      {"Word 6 Latin-1", false, fontTable6({ffn6("Caf\xE9"), ffn6("Symbol")}), 0, {u"Caf\u00E9", u"Symbol"}},
      {"Word 6 alternate", false, fontTable6({ffn6(std::string("Arial\0Helv", 10), 6)}), 0, {u"Arial,Helv"}},
      {"two bytes (Word 6)", false, le16(2), 0, {}},
      {"Word 6 walk past the end", false, fontTable6({ffn6("Arial")}) + std::string(1, '\x09'), MSWord_Err_FontTable,
       {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    DocFile doc(c.word97);
    doc.addTable(kPairSttbfFfn, c.table);
    // A broken font table doesn't show up here, as neither opening the file nor buildDOP looks at
    // it.
    ASSERT_EQ(loadTables(doc), 0);
    EXPECT_EQ(buildFontTable(info_), c.err);
    // After an error no fonts may remain visible, not even those before the bad record: the row
    // with count 2 holds one good record and still expects an empty list.
    EXPECT_EQ(fontNames(), c.names);
  }
}

// Fonts 0 and 2 are both called Symbol, and the later index wins.
TEST_F(TablesTest, SymbolAndWingdingsAreTheLastFontsOfTheirNames) {
  DocFile doc;
  doc.addTable(kPairSttbfFfn, fontTable97({ffn97(u"Symbol"), ffn97(u"Wingdings"), ffn97(u"Symbol"), ffn97(u"Arial")}));
  ASSERT_EQ(loadTables(doc), 0);
  ASSERT_EQ(buildFontTable(info_), 0);
  EXPECT_EQ(info_->symbolFont, 2);
  EXPECT_EQ(info_->wingdingsFont, 1);
  // Comes from the flags byte 0x04 that ffn97 writes by default.
  EXPECT_EQ(info_->fonts[0].fTrueType, 1);
  EXPECT_EQ(info_->fonts[0].wWeight, 400);
  // The last of the ten bytes of value 2, which shows that the whole array was copied from the
  // right offset.
  EXPECT_EQ(info_->fonts[0].panose[9], 2);
}

// A table longer than 64 KiB is read whole.
TEST_F(TablesTest, AFontTableLongerThan64KiBIsReadWhole) {
  std::vector<std::string> ffns;
  // A name is 12 + 20 = 32 characters, or 66 bytes with its 0, so a record takes 1 + 39 + 66 = 106
  // bytes and the table 4 + 800 * 106 = 84804.
  for (int i = 0; i < 800; i++) ffns.push_back(ffn97(u"Font number " + std::u16string(20, u'a' + i % 26)));
  std::string table = fontTable97(ffns);
  // Guards the test itself: with shorter names the table would fit in 16 bits of length and prove
  // nothing.
  ASSERT_GT(table.size(), 65536u);
  DocFile doc;
  doc.addTable(kPairSttbfFfn, table);
  ASSERT_EQ(loadTables(doc), 0);
  ASSERT_EQ(buildFontTable(info_), 0);
  ASSERT_EQ(info_->fontCount, 800u);
  // Record 799 lies beyond the first 65536 bytes, so its name is right only if the tail was read
  // too. Its letter is 'a' + 19.
  EXPECT_EQ(text(info_->fonts[799].name), u"Font number " + std::u16string(20, u'a' + 799 % 26));
}

// The section table: its length, the SEPX of each section and the queries over it.
TEST_F(TablesTest, SectionsFromTheirTable) {
  // A table of n sections holds n + 1 CPs of 4 bytes and n descriptors of 12, so 4 + 16n bytes in
  // all.
  struct Case {
    const char *what;
    std::string plc;
    long err;
    std::vector<std::pair<uint32_t, uint32_t>> bounds;
  };
  // A descriptor whose offset is 0xFFFFFFFF has no SEPX.
  std::string sed = le16(0) + le32(0xFFFFFFFF) + le16(0) + le32(0);
  // With no table, or with one CP and no descriptor, a single section covers the main text, here 0
  // to 30. One section is 20 bytes and two are 36; the extra "x" makes 21, which fits no n.
  const Case cases[] = {
      {"no table", "", 0, {{0, 30}}},
      {"only a CP", le32(0), 0, {{0, 30}}},
      {"one section", le32(0) + le32(30) + sed, 0, {{0, 30}}},
      {"two sections", le32(0) + le32(10) + le32(30) + sed + sed, 0, {{0, 10}, {10, 30}}},
      {"not 4 + 16n", le32(0) + le32(30) + sed + "x", MSWord_Err_SectionTable, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    DocFile doc;
    // Sets the end of the section that stands in when the table names none.
    doc.ccpText(30);
    // An empty string means the file has no such table at all, rather than a table of length 0.
    if (!c.plc.empty()) doc.addTable(kPairPlcfSed, c.plc);
    ASSERT_EQ(loadTables(doc), 0);
    ASSERT_EQ(buildSectionProperties(info_), c.err);
    std::vector<std::pair<uint32_t, uint32_t>> got;
    for (uint32_t i = 0; i < info_->sectionCount; i++) {
      got.push_back({info_->sections[i].start, info_->sections[i].end});
      EXPECT_EQ(info_->sections[i].sepx, nullptr);
    }
    EXPECT_EQ(got, c.bounds);
  }
}

TEST_F(TablesTest, SectionPropertiesMarksAndBounds) {
  DocFile doc;
  doc.ccpText(30);
  // The SEPX of the second section: landscape and a left margin.
  std::string sepx = le16(7) + le16(0x301D) + std::string(1, '\x02') + le16(0xB021) + le16(2000);
  // Must be taken before the SEPX is appended: the stream's size at this point is the offset the
  // SEPX will have.
  uint32_t fcSepx = static_cast<uint32_t>(doc.word.size());
  doc.word += sepx;
  std::string none = le16(0) + le32(0xFFFFFFFF) + le16(0) + le32(0);
  std::string withSepx = le16(0) + le32(fcSepx) + le16(0) + le32(0);
  // Sections 0 to 10 without a SEPX and 10 to 30 with one. The SEPX's size word is 7: a 3-byte
  // modifier for the orientation and a 4-byte one for the left margin.
  doc.addTable(kPairPlcfSed, le32(0) + le32(10) + le32(30) + none + withSepx);
  ASSERT_EQ(loadTables(doc), 0);
  ASSERT_EQ(buildSectionProperties(info_), 0);
  ASSERT_NE(info_->sections[1].sepx, nullptr);
  SEP sep;
  initSEP(&sep);
  // CP 5 is in the section without a SEPX, so the call succeeds and the record keeps its starting
  // values.
  EXPECT_EQ(getSectionProperties(5, &sep, info_), 0);
  EXPECT_EQ(sep.dxaLeftGiven, 0u);
  // The section's differences are applied to the record the caller passes in, which is why initSEP
  // comes first. The margin is stored and its Given field is set with it.
  EXPECT_EQ(getSectionProperties(29, &sep, info_), 0);
  EXPECT_EQ(sep.dmOrientPage, 2);
  EXPECT_EQ(sep.dxaLeft, 2000u);
  EXPECT_EQ(sep.dxaLeftGiven, 1u);
  // A section's end isn't part of it, so CP 30 belongs to no section.
  EXPECT_EQ(getSectionProperties(30, &sep, info_), MSWord_Err_NotFound);
  uint32_t start = 0, end = 0;
  EXPECT_EQ(getSectionBoundsCp(12, &start, &end, info_), 0);
  EXPECT_EQ(start, 10u);
  EXPECT_EQ(end, 30u);
  // Either bound may be null when the caller only wants to know whether the CP lies in a section.
  EXPECT_EQ(getSectionBoundsCp(12, nullptr, nullptr, info_), 0);
  EXPECT_EQ(getSectionBoundsCp(30, &start, &end, info_), MSWord_Err_NotFound);
  // Starts at a value the call never gives, so that an answer of 0 or 1 shows it was written.
  int mark = -1;
  EXPECT_EQ(isSectionMarkCp(9, &mark, info_), 0);
  EXPECT_EQ(mark, 1);
  // CP 29 is the last CP of the last section, yet it doesn't count as a section mark: the text
  // ends there without a section following. CP 9 does count, since another section starts at 10.
  EXPECT_EQ(isSectionMarkCp(29, &mark, info_), 0);
  EXPECT_EQ(mark, 0);
}

TEST_F(TablesTest, HeaderStoriesOfBothGenerations) {
  // Word 97: six separators, then six stories per section; entry k holds 100 + k.
  {
    DocFile doc;
    doc.ccpText(1000);
    std::string plc;
    // The 24 stories need 25 CPs, the last one closing the final story.
    for (uint32_t k = 0; k < 6 + 6 * 3 + 1; k++) plc += le32(100 + k);
    doc.addTable(kPairPlcfHdd, plc);
    ASSERT_EQ(open(write(doc)), 0);
    ASSERT_EQ(readPlcfhdd(info_), 0);
    uint32_t start = 0, end = 0;
    // Entry 6 + 6 * 2 + 5 = 23 holds 123 and the next holds 124. The CPs in the table count from
    // the start of the header text, which follows the main text here, hence the added 1000.
    EXPECT_EQ(getHeaderOrFooterBoundsCp(2, MSWord_Story_FirstFooter, &start, &end, info_), 0);
    EXPECT_EQ(start, 1000u + 123);
    EXPECT_EQ(end, 1000u + 124);
    // Past the table: no story.
    EXPECT_EQ(getHeaderOrFooterBoundsCp(3, MSWord_Story_EvenHeader, &start, &end, info_), 0);
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 0u);
  }
  // Word 6: only the stories present are listed; the base counts those of earlier sections.
  {
    DocFile doc(false);
    doc.ccpText(1000);
    std::string plc;
    for (uint32_t k = 0; k < 5; k++) plc += le32(10 * k);
    doc.addTable(kPairPlcfHdd, plc);
    ASSERT_EQ(open(write(doc)), 0);
    ASSERT_EQ(readPlcfhdd(info_), 0);
    info_->word6HeaderBase = 1;
    // The base skips one story of earlier sections and the header flagged here skips one more, so
    // the footer is entry 1 + 1 = 2, from 20 to 30.
    info_->headerFlags = (1u << MSWord_Story_OddHeader) | (1u << MSWord_Story_OddFooter);
    uint32_t start = 0, end = 0;
    EXPECT_EQ(getHeaderOrFooterBoundsCp(0, MSWord_Story_OddFooter, &start, &end, info_), 0);
    EXPECT_EQ(start, 1000u + 20);
    EXPECT_EQ(end, 1000u + 30);
    // A story whose flag isn't set doesn't exist and gives 0 for its end, without an error.
    EXPECT_EQ(getHeaderOrFooterBoundsCp(0, MSWord_Story_EvenFooter, &start, &end, info_), 0);
    EXPECT_EQ(end, 0u);
    // Now the footer is entry 3 + 1 = 4, the last CP. There is no entry after it to end the story,
    // so it comes out empty with its end equal to its start.
    info_->word6HeaderBase = 3;
    EXPECT_EQ(getHeaderOrFooterBoundsCp(0, MSWord_Story_OddFooter, &start, &end, info_), 0);
    EXPECT_EQ(start, 1000u + 40);
    EXPECT_EQ(end, start);
    // The query itself looks at the identifier to choose between the two layouts, so an unknown
    // one is refused even after the table was read.
    info_->fib.wIdent = 0x1234;
    EXPECT_EQ(getHeaderOrFooterBoundsCp(0, MSWord_Story_OddFooter, &start, &end, info_), MSWord_Err_BadMagic);
  }
  // A Word 97 file without its table stream.
  {
    DocFile doc;
    // The file still opens; the failure shows when a builder needs the table stream. The
    // properties stay at 0.
    doc.hasTable = false;
    ASSERT_EQ(open(write(doc)), 0);
    EXPECT_EQ(readPlcfhdd(info_), MSWord_Err_TableStream);
    buildDOP(info_);
    EXPECT_EQ(info_->dop.dxaTab, 0);
  }
}

TEST_F(TablesTest, CpsRelativeToTheirSubDocument) {
  DocFile doc;
  doc.ccpText(100);
  ASSERT_EQ(open(write(doc)), 0);
  uint32_t rel = 0;
  // Footnotes follow the 100 CPs of the main text, so CP 130 is 30 within them.
  EXPECT_EQ(MSWord_Header_convertCP_absToRel(MSWord_SubDoc_Footnotes, 130, &rel, info_), 0);
  EXPECT_EQ(rel, 30u);
  // Both ends of the index range are checked, above the last sub-document and below 0.
  EXPECT_EQ(MSWord_Header_convertCP_absToRel(8, 130, &rel, info_), MSWord_Err_SubDocument);
  EXPECT_EQ(MSWord_Header_convertCP_absToRel(-1, 130, &rel, info_), MSWord_Err_SubDocument);
}

// Later ranges of the properties are read only as far as the stream reaches, so the same 84 bytes
// give different compatibility flags depending on what follows them.
TEST_F(TablesTest, DocumentPropertiesByRange) {
  // A Word 6 DOP of 84 bytes with more bytes after it, which the later ranges read.
  DocFile doc(false);
  std::string dop(84, '\0');
  place(&dop, 0, le16(0xE003));      // facing pages, widow control, three header bits
  // Three separate single bits, read back below as fProtEnabled, fLockAtn and fLockRev.
  place(&dop, 6, le16(1u << 9 | 1u << 4 | 1u << 14));
  place(&dop, 8, le16(0xF0F5));      // Word 6 options
  place(&dop, 0x0A, le16(720));
  place(&dop, 0x4E, le32(0x12345678));
  // The 84 bytes are followed by 4 + 412 more, all zero, for a total of 500.
  doc.addTable(kPairDop, dop + le32(0) + std::string(0x19C, '\0'));
  ASSERT_EQ(loadTables(doc), 0);
  EXPECT_EQ(info_->dop.fFacingPages, 1);
  EXPECT_EQ(info_->dop.fWidowControl, 1);
  // The high byte of the first word, 0xE0. Its three set bits stand for three header stories,
  // which is why word6HeaderBase comes out as 3 below.
  EXPECT_EQ(info_->dop.grpfIhdt, 0xE0);
  EXPECT_EQ(info_->dop.fProtEnabled, 1u);
  EXPECT_EQ(info_->dop.fLockAtn, 1u);
  EXPECT_EQ(info_->dop.fLockRev, 1u);
  EXPECT_EQ(info_->dop.dxaTab, 720);
  EXPECT_EQ(info_->dop.lKeyProtDoc, 0x12345678);
  EXPECT_EQ(info_->word6HeaderBase, 3);
  // The 4 bytes after it replace the 12 seeded flags.
  EXPECT_EQ(info_->dop.compatibility, 0u);
  // A DOP at the end of the stream: the later ranges are not there, and the seeded flags stay.
  DocFile shortDop(false);
  shortDop.addTable(kPairDop, dop);
  ASSERT_EQ(loadTables(shortDop), 0);
  // The seed is the low 12 bits of the options word: 0xF0F5 & 0xFFF = 0x0F5.
  EXPECT_EQ(info_->dop.compatibility, 0x0F5u);
}

// ---- Style sheets -----------------------------------------------------------------------------------------

// A Word 97 style definition: its sti, kind, base, name and differences.
struct StyleDef {
  // The identifier of a built-in style, such as 0 for Normal or 65 for Default Paragraph Font;
  // these tests use 0xFFE for other styles.
  uint16_t sti;
  // 1 is a paragraph style, 2 a character style and 3 a table style.
  uint16_t stk;
  // A slot index, not an sti. It shares a word with stk and so has 12 bits.
  uint16_t base;
  std::u16string name;
  // The order depends on the kind: paragraph then character differences for a paragraph style, one
  // entry of character differences for a character style, and the character differences third for
  // a table style.
  std::vector<std::string> upx;
};

// Packs one slot: a 10-byte fixed part, the name with its character count and a closing 0, then
// each difference behind its own size word. The fixed part's length must agree with the 10 that
// sheet97 writes in the header.
std::string slot97(const StyleDef &s) {
  std::string std = le16(s.sti) + le16(static_cast<uint16_t>(s.stk | s.base << 4)) +
                    le16(static_cast<uint16_t>(s.upx.size())) + le16(0) + le16(0);
  std += le16(static_cast<uint16_t>(s.name.size())) + utf16(s.name) + le16(0);
  for (const std::string &u : s.upx) {
    // Offsets are even from the slot's size word, which is even itself.
    if (std.size() % 2 != 0) std += '\0';
    // The size word counts the difference without the padding before or after it: bold is stored
    // as 3 although 4 bytes are used up when another difference follows.
    std += le16(static_cast<uint16_t>(u.size())) + u;
  }
  if (std.size() % 2 != 0) std += '\0';
  // The slot's own size does include the final padding, so the next slot starts at an even
  // distance.
  return le16(static_cast<uint16_t>(std.size())) + std;
}

// Raw slots are added after the packed ones and counted with them, which lets a test put in empty
// or malformed slots that slot97 can't make.
std::string sheet97(const std::vector<StyleDef> &styles, uint16_t cbStshi = 18, std::vector<std::string> raw = {}) {
  std::string stshi = le16(static_cast<uint16_t>(styles.size() + raw.size())) + le16(10) + le16(1) + le16(0x5B) +
                      le16(15) + le16(0) + le16(0) + le16(0) + le16(0);
  // The nine words above are 18 bytes. A cbStshi of 14 cuts off the last two words, and 20 adds a
  // zero word.
  stshi.resize(cbStshi, '\0');
  std::string out = le16(cbStshi) + stshi;
  for (const StyleDef &s : styles) out += slot97(s);
  for (const std::string &r : raw) out += r;
  return out;
}

// A character difference: bold on.
const std::string kBold = le16(0x0835) + std::string(1, '\x01');
const std::string kItalic = le16(0x0836) + std::string(1, '\x01');
// A paragraph difference: its style index, then centred.
std::string paragraphUpx(uint16_t istd) { return le16(istd) + le16(0x2403) + std::string(1, '\x01'); }

class StylesTest : public ReaderTest {
 protected:
  // The styles are built straight after opening, without reading the document properties first.
  long build(const std::string &sheet, bool word97 = true) {
    DocFile doc(word97);
    doc.addTable(kPairStshf, sheet);
    long err = open(write(doc));
    return err != 0 ? err : buildStyles(info_);
  }
};

TEST_F(StylesTest, SheetHeaderChecks) {
  struct Case {
    const char *what;
    std::string sheet;
    long err;
  };
  // A header of 12 bytes is refused as too short, while the next test shows 14 is accepted. The
  // second row promises 18 bytes and supplies 8, and a sheet with no slots is valid.
  const Case cases[] = {
      {"cbStshi 12", le16(12) + std::string(12, '\0'), MSWord_Err_StyleSheetHeader},
      {"sheet shorter than its header", le16(18) + std::string(8, '\0'), MSWord_Err_StyleSheet},
      {"no slots", sheet97({}), 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(build(c.sheet), c.err);
  }
}

TEST_F(StylesTest, SlotsStartAfterTheHeaderOfEitherLength) {
  for (uint16_t cbStshi : {18, 14, 20}) {
    SCOPED_TRACE(cbStshi);
    std::string sheet = sheet97({{0, 1, MSWord_NoStyle, u"Normal", {paragraphUpx(0), kBold}}}, cbStshi);
    // Checks the hand-made sheet, not the reader: the word after the header must be the slot's
    // size, which is the whole sheet less the two size words and the header.
    ASSERT_EQ(readUint16NoInc(reinterpret_cast<const uint8_t *>(sheet.data()) + 2 + cbStshi), sheet.size() - 4 - cbStshi);
    ASSERT_EQ(build(sheet), 0);
    ASSERT_EQ(info_->cstd, 1);
    const StyleEntry &s = info_->styles[0];
    EXPECT_EQ(s.defined, 1u);
    EXPECT_EQ(text(s.name), u"Normal");
    // Centred by the paragraph difference, with bold from the character difference: both entries
    // were found at their even offsets.
    EXPECT_EQ(s.pap.jc, 1);
    EXPECT_EQ(s.chp.fBold, 1);
    // The fourth word of the header, which is still inside the shortest length tried here.
    EXPECT_EQ(info_->stshi.stiMaxWhenSaved, 0x5B);
  }
}

TEST_F(StylesTest, BaseChainsCyclesAndDefaults) {
  // Slots are numbered in the order listed, from 0 to 7, and the bases refer to these numbers.
  // Strong Italic sits on Strong, Self on its own slot 4, and the two loops on each other.
  std::string sheet = sheet97({
      {0, 1, MSWord_NoStyle, u"Normal", {paragraphUpx(0), kBold}},
      {65, 2, MSWord_NoStyle, u"Default Paragraph Font", {""}},
      {0xFFE, 2, 1, u"Strong", {kBold}},
      {0xFFE, 2, 2, u"Strong Italic", {kItalic}},
      {0xFFE, 2, 4, u"Self", {kItalic}},
      {0xFFE, 3, MSWord_NoStyle, u"Grid", {"", "", kItalic}},
      {0xFFE, 1, 7, u"Loop A", {paragraphUpx(6), ""}},
      {0xFFE, 1, 6, u"Loop B", {paragraphUpx(7), kItalic}},
  });
  ASSERT_EQ(build(sheet), 0);
  EXPECT_EQ(info_->defaultParagraphStyle, 0);
  EXPECT_EQ(info_->defaultCharacterStyle, 1);
  const StyleEntry *s = info_->styles;
  // A character style on a character style carries both differences.
  EXPECT_EQ(s[3].chp.fBold, 1);
  EXPECT_EQ(s[3].chp.fItalic, 1);
  // The record names the style itself, not the base it was copied from.
  EXPECT_EQ(s[3].chp.istd, 3);
  // A style based on itself starts fresh.
  EXPECT_EQ(s[4].defined, 1u);
  // Bold would have to come from Normal or Strong, and this style reaches neither, so only its own
  // italic is set.
  EXPECT_EQ(s[4].chp.fBold, 0);
  EXPECT_EQ(s[4].chp.fItalic, 1);
  // A table style without a base starts from the default paragraph style, regions and all.
  ASSERT_NE(s[5].regions, nullptr);
  // The bold here is Normal's, copied into the last region as well; the style's own difference
  // adds only italic.
  EXPECT_EQ(s[5].regions[11].fBold, 1);
  EXPECT_EQ(s[5].chp.fItalic, 1);
  EXPECT_EQ(s[5].pap.istd, 0);
  EXPECT_EQ(info_->lastTableStyle, 5);
  // A cycle ends at the style in progress: building 6 first builds its base 7, whose base 6 is in progress,
  // so that 7 starts fresh and 6 takes 7's records.
  EXPECT_EQ(s[6].defined, 1u);
  EXPECT_EQ(s[7].defined, 1u);
  // Starting fresh means from default records, not from the default paragraph style, which is
  // bold.
  EXPECT_EQ(s[7].chp.fBold, 0);
  EXPECT_EQ(s[7].chp.fItalic, 1);
  // Loop A has no character differences of its own, so the italic must have come from Loop B.
  EXPECT_EQ(s[6].chp.fItalic, 1);
  // The records were copied from slot 7, so the style's own index has to be written after the
  // copy; otherwise 7 would stand here.
  EXPECT_EQ(s[6].pap.istd, 6);
  EXPECT_EQ(s[6].istdBase, 7);
  EXPECT_EQ(s[7].pap.istd, 7);
  EXPECT_EQ(s[7].chp.istdPara, 7);
  // A paragraph style's characters carry the default character style, slot 1, in istd and the
  // paragraph style in istdPara.
  EXPECT_EQ(s[7].chp.istd, 1);
  // A character style applied to a run brings its base's differences too.
  CHP chp;
  initCHP(&chp);
  EXPECT_EQ(rebuildStyle(3, &chp, info_), 0);
  EXPECT_EQ(chp.fBold, 1);
  EXPECT_EQ(chp.fItalic, 1);
  // The sheet has 8 slots, so 8 is the first index past the end.
  EXPECT_EQ(rebuildStyle(8, &chp, info_), MSWord_Err_StyleIndex);
}

TEST_F(StylesTest, WithoutNormalSlotZeroIsTheDefaultAndEmptySlotsStayUndefined) {
  // Slot 2 is based on the empty slot 1.
  std::string sheet = sheet97({{0xFFE, 2, MSWord_NoStyle, u"Emphasis", {kItalic}}}, 18,
                              {le16(0), slot97({0xFFE, 2, 1, u"On nothing", {kBold}})});
  ASSERT_EQ(build(sheet), 0);
  ASSERT_EQ(info_->cstd, 3);
  EXPECT_EQ(info_->defaultParagraphStyle, 0);
  EXPECT_EQ(info_->styles[1].defined, 0u);
  EXPECT_EQ(info_->styles[0].pap.istd, 0);
  EXPECT_EQ(info_->styles[2].defined, 1u);
  EXPECT_EQ(info_->styles[2].chp.fBold, 1);
  CHP chp;
  initCHP(&chp);
  // An undefined base isn't an error: the style's own differences are applied and nothing else.
  EXPECT_EQ(rebuildStyle(2, &chp, info_), 0);
  EXPECT_EQ(chp.fBold, 1);
}

TEST_F(StylesTest, ASheetClaimingMoreSlotsThanItHoldsHasEntriesOnlyForThose) {
  std::string sheet = sheet97({{0, 1, MSWord_NoStyle, u"Normal", {paragraphUpx(0), ""}}});
  // Bytes 2 and 3 are the slot count, right after the header's size word.
  sheet.replace(2, 2, le16(0xFFFF));
  ASSERT_EQ(build(sheet), 0);
  EXPECT_EQ(info_->stshi.cstd, 0xFFFF);
  // A slot takes at least its 2-byte size word, so the sheet's length bounds how many there can
  // be. The header keeps the claimed count, while the entries follow the bytes that exist; loops
  // over the styles must use info_->cstd.
  EXPECT_LE(info_->cstd, sheet.size() / 2);
  EXPECT_EQ(info_->styles[0].defined, 1u);
}

TEST_F(StylesTest, ANameLongerThanItsSlotIsRefused) {
  // The slot's 12 bytes are used up by the fixed part and the name's length word, so a name of 200
  // characters, 400 bytes, would run past its end.
  std::string slot = le16(12) + le16(0) + le16(1) + le16(0) + le16(0) + le16(0) + le16(200);
  EXPECT_EQ(build(sheet97({}, 18, {slot})), MSWord_Err_NotFound);
}

// A base chain as deep as a sheet can be is resolved without the worker's stack.
TEST_F(StylesTest, TheDeepestBaseChainResolves) {
  std::vector<StyleDef> styles;
  styles.push_back({0, 1, MSWord_NoStyle, u"Normal", {paragraphUpx(0), ""}});
  // Each style is based on the next slot, and 4093 on none. Slot 1 therefore needs the 4092 slots
  // after it to be resolved first, the worst order for building from the front.
  for (uint16_t i = 1; i < 4094; i++) styles.push_back({0xFFE, 2, static_cast<uint16_t>(i + 1 < 4094 ? i + 1 : 0xFFF), u"c", {kBold}});
  ASSERT_EQ(build(sheet97(styles)), 0);
  EXPECT_EQ(info_->styles[1].defined, 1u);
  EXPECT_EQ(info_->styles[4093].chp.fBold, 1);
  CHP chp;
  initCHP(&chp);
  // Applying the style walks the same long chain again, separately from building it, so this path
  // must not recurse either.
  EXPECT_EQ(rebuildStyle(1, &chp, info_), 0);
  EXPECT_EQ(chp.fBold, 1);
}

TEST_F(StylesTest, Word6NamesAreLatin1) {
  // The Word 6 form differs twice: the fixed part has 8 bytes, as the header below says, and the
  // name's length is a single byte counting 8-bit characters. The parts add up to 8 + 1 + 4 + 1 =
  // 14, already even.
  std::string std = le16(0) + le16(1 | 0xFFF << 4) + le16(2) + le16(0) + std::string(1, '\x04') + "Caf\xE9" + '\0';
  if (std.size() % 2 != 0) std += '\0';
  std += le16(2) + le16(0) + le16(2) + std::string("\x55\x01", 2);
  std::string slot = le16(static_cast<uint16_t>(std.size())) + std;
  std::string stshi = le16(1) + le16(8) + std::string(10, '\0');
  ASSERT_EQ(build(le16(14) + stshi + slot, false), 0);
  EXPECT_EQ(text(info_->styles[0].name), u"Caf\u00E9");
}

// ---- The corpus ------------------------------------------------------------------------------------------

std::string corpusDoc(const std::string &name) { return qz_test::corpusPath("doc/poi--test-data_document_" + name + ".doc"); }

// The text of a CP range, piece by piece.
std::u16string textOf(WenaxContext *ctx, wordDocInfo *info, uint32_t start, uint32_t end) {
  std::u16string out;
  for (uint32_t cp = start; cp < end;) {
    uint32_t ps = 0, pe = 0, fc = 0;
    int unicode = 0;
    if (getPieceBoundsCp(cp, &ps, &pe, &unicode, info) != 0 || cpToFc(cp, &fc, &unicode, info) != 0) break;
    // Stops at the end of the piece or of the range, whichever comes first. A piece from 0 to 50
    // read for 40 to 45 gives 5.
    uint32_t count = std::min(pe, end) - cp;
    uint8_t *bytes = nullptr;
    // A Unicode piece takes two bytes for each CP and an 8-bit piece one, while cp below advances
    // by characters in both cases.
    if (MSWord_readStreamBytes(info->wordDocument, fc, unicode != 0 ? 2 * count : count, &bytes) != 0) break;
    if (unicode != 0) {
      for (uint32_t i = 0; i < count; i++) out.push_back(readUint16NoInc(bytes + 2 * i));
    } else {
      MSWord_TextSpan span = {0, count, bytes};
      char16_t *converted = nullptr;
      uint32_t units = 0;
      // The number of units written is taken from the call rather than assumed to equal count.
      convertUint8ToUnicode(&span, 0, info->fib.lid, &converted, ctx, &units);
      if (converted != nullptr) out.append(converted, units);
      Pal_Mem_free(converted);
    }
    Pal_Mem_free(bytes);
    cp += count;
  }
  return out;
}

long buildAll(wordDocInfo *info) {
  using Builder = long (*)(wordDocInfo *);
  // Runs the builders in this order and stops at the first that fails, returning its error, so
  // what the later ones would fill isn't built.
  for (Builder b : {buildDOP, readPlcfhdd, buildSectionProperties, buildPieceTable, buildFontTable, buildBte, buildStyles})
    if (long err = b(info); err != 0) return err;
  return 0;
}

TEST_F(TablesTest, TheDefinedStylesOfTheListsDocument) {
  std::string file = corpusDoc("Lists");
  // The corpus is optional, so a missing folder or file skips the test instead of failing it.
  if (qz_test::corpusDir().empty() || !std::filesystem::exists(file)) GTEST_SKIP() << "no corpus";
  ASSERT_EQ(open(file), 0);
  ASSERT_EQ(buildAll(info_), 0);
  std::vector<std::pair<std::u16string, uint16_t>> defined;
  for (uint32_t i = 0; i < info_->cstd; i++)
    if (info_->styles[i].defined != 0) defined.push_back({text(info_->styles[i].name), info_->styles[i].sti});
  // In slot order and without the empty slots, so the position in this list isn't the style's
  // index.
  const std::vector<std::pair<std::u16string, uint16_t>> expected = {
      {u"Normal", 0},         {u"Heading 1", 1},         {u"Default Paragraph Font", 65},
      {u"Table Normal", 105}, {u"No List", 107},         {u"Heading 1 Char", 4094},
      {u"List Paragraph", 179}};
  EXPECT_EQ(defined, expected);
}

TEST_F(TablesTest, TheHeaderStoriesOfACorpusDocument) {
  std::string file = corpusDoc("SimpleHeadThreeColFoot");
  if (qz_test::corpusDir().empty() || !std::filesystem::exists(file)) GTEST_SKIP() << "no corpus";
  ASSERT_EQ(open(file), 0);
  ASSERT_EQ(buildAll(info_), 0);
  uint32_t start = 0, end = 0;
  ASSERT_EQ(getHeaderOrFooterBoundsCp(0, MSWord_Story_OddHeader, &start, &end, info_), 0);
  std::u16string header = textOf(ctx_, info_, start, end);
  // Drops the paragraph marks at the end. Should the text hold nothing else, find_last_not_of
  // gives npos, and npos + 1 is 0, which leaves an empty string.
  EXPECT_EQ(header.substr(0, header.find_last_not_of(u"\r") + 1), u"I am some simple header text here");
  ASSERT_EQ(getHeaderOrFooterBoundsCp(0, MSWord_Story_OddFooter, &start, &end, info_), 0);
  std::u16string footer = textOf(ctx_, info_, start, end);
  EXPECT_EQ(footer.substr(0, footer.find_last_not_of(u"\r") + 1), u"Footer Left\tFooter Middle Footer Right");
}

// The corpus's DOC files that are neither encrypted, nor minimised fuzzer cases, nor of Word 2.
std::vector<std::string> readableDocs() {
  std::vector<std::string> out;
  std::string dir = qz_test::corpusPath("doc");
  // An empty list tells the caller to skip.
  if (qz_test::corpusDir().empty() || !std::filesystem::is_directory(dir)) return out;
  for (const auto &entry : std::filesystem::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".doc" || name.find("clusterfuzz") != std::string::npos ||
        name.find("password") != std::string::npos || name.find("word2.doc") != std::string::npos)
      continue;
    out.push_back(entry.path().string());
  }
  // Directory iteration has no set order; sorting keeps the runs comparable.
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(TablesTest, EveryTableOfTheReadableCorpusBuilds) {
  std::vector<std::string> files = readableDocs();
  if (files.empty()) GTEST_SKIP() << "no corpus";
  uint32_t styles = 0, fonts = 0, sections = 0;
  for (const std::string &file : files) {
    SCOPED_TRACE(file);
    ASSERT_EQ(open(file), 0);
    ASSERT_EQ(buildAll(info_), 0);
    EXPECT_GT(info_->fontCount, 0u);
    EXPECT_GT(info_->sectionCount, 0u);
    for (uint32_t i = 0; i < info_->sectionCount; i++) {
      SEP sep;
      initSEP(&sep);
      const SectionEntry &s = info_->sections[i];
      // A section that is empty or reaches past the main text is left out, as its start might not
      // be found by the query.
      if (s.start < s.end && s.end <= info_->fib.ccpText) {
        EXPECT_EQ(getSectionProperties(s.start, &sep, info_), 0);
      }
    }
    for (uint32_t i = 0; i < info_->cstd; i++) styles += info_->styles[i].defined;
    fonts += info_->fontCount;
    sections += info_->sectionCount;
  }
  // An exact count, so adding a readable document to the corpus or changing the name filter means
  // updating it. It also catches a filter that silently drops files.
  EXPECT_EQ(files.size(), 65u);
  // The totals are written to the test report for comparison between runs; nothing here checks
  // them.
  RecordProperty("styles", static_cast<int>(styles));
  RecordProperty("fonts", static_cast<int>(fonts));
  RecordProperty("sections", static_cast<int>(sections));
}

}  // namespace
