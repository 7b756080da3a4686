// The globals substream: shared strings across CONTINUE records, fonts, formats, XF records in both
// layouts, the palette, the sheet list, external references and the association of fonts and formats.
#include "compacttable/sharedstrings.h"
#include "xls_fixture.h"

namespace {

using namespace xls_test;

class Globals : public XlsTest {
 protected:
  // The shared strings of a workbook whose globals hold the records.
  std::vector<std::string> sst(const std::string &records, long *err) {
    ImportSeen s;
    std::vector<std::string> strings;
    *err = importStream(workbook(records, {}), &s, u"Workbook", [&](CompactTable_Workbook *wb) {
      for (uint32_t i = 0; wb != nullptr && i < CompactTable_SharedString_getNumber(wb); i++) {
        const char16_t *text = CompactTable_SharedString_getString(wb, int32_t(i));
        strings.push_back(narrow(text));
        // Every text read lies in the table's one texts array.
        const CompactTable_SharedStrings *t = wb->sharedStrings;
        EXPECT_TRUE(t->texts != nullptr && text >= t->texts &&
                    text + std::char_traits<char16_t>::length(text) < t->texts + t->textUnits);
      }
    });
    return strings;
  }
};

TEST_F(Globals, SstAcrossContinueRecords) {
  const std::string head = u32(3) + u32(3);
  struct Case {
    const char *what;
    std::string records;
    std::vector<std::string> strings;
  };
  const Case cases[] = {
      {"whole", record(0x00FC, head + xlString("ab") + xlString("cde") + xlString("")), {"ab", "cde", ""}},
      // "abcd" starts 8-bit and goes on 16-bit behind a CONTINUE whose first byte is the new option byte.
      {"8 to 16 bit",
       record(0x00FC, head + u16(4) + u8(0) + "ab") +
           record(0x003C, u8(1) + u16('c') + u16('d') + xlString("x") + xlString("y")),
       {"abcd", "x", "y"}},
      {"16 to 8 bit",
       record(0x00FC, head + u16(3) + u8(1) + u16('a')) + record(0x003C, u8(0) + "bc" + xlString("x") + xlString("y")),
       {"abc", "x", "y"}},
      // A string header cut by the record boundary: the CONTINUE's first byte is data.
      {"header across",
       record(0x00FC, head + xlString("ab") + u8(3)) + record(0x003C, u8(0) + u8(0) + "cde" + xlString("f")),
       {"ab", "cde", "f"}},
      // A rich string whose runs follow in the next record; a run at the end gets font 0.
      {"rich",
       record(0x00FC, head + u16(2) + u8(8) + u16(2) + "ab") +
           record(0x003C, u16(0) + u16(5) + u16(2) + u16(7) + xlString("x") + xlString("y")),
       {"ab", "x", "y"}},
      // A string far longer than its SST record: the texts array grows under the strings read before it.
      {"long",
       record(0x00FC, head + xlString("x") + u16(300) + u8(0) + std::string(100, 'a')) +
           record(0x003C, u8(0) + std::string(200, 'b') + xlString("y")),
       {"x", std::string(100, 'a') + std::string(200, 'b'), "y"}},
  };
  for (const Case &c : cases) {
    long err = -1;
    EXPECT_EQ(sst(c.records, &err), c.strings) << c.what;
    EXPECT_EQ(err, 0) << c.what;
  }
}

TEST_F(Globals, SstErrors) {
  long err = 0;
  // A string that goes on into a record other than CONTINUE: the strings before it stay.
  std::vector<std::string> got =
      sst(record(0x00FC, u32(2) + u32(2) + xlString("ok") + u16(4) + u8(0) + "ab") + record(0x0042, u16(1252)), &err);
  EXPECT_EQ(err, Excel_Err_Structure);
  EXPECT_EQ(got, std::vector<std::string>{"ok"});
  // A count far beyond what the stream holds is not made room for at once, and ends at the stream's end.
  got = sst(record(0x00FC, u32(0x7FFFFFFF) + u32(0x7FFFFFFF) + xlString("a")), &err);
  EXPECT_NE(err, 0);
  EXPECT_EQ(got, std::vector<std::string>{"a"});
  got = sst(record(0x00FC, u32(0) + u32(0)), &err);
  EXPECT_EQ(err, 0);
  EXPECT_TRUE(got.empty());
}

TEST_F(Globals, FormatsFontsAndXfs) {
  const std::string formats = record(0x041E, u16(164) + u16(3) + u8(0) + "0.0") +
                              record(0x041E, u16(165) + u16(3) + u8(1) + u16('0') + u16('.') + u16('0')) +
                              record(0x041E, u16(166) + u16(7) + u8(0) + "GENERAL");
  const std::string xfs = xf(0, 164) + xf(5, 165) + xf(0, 166) + xf(4, 1024) + xf(9, 0);
  ImportSeen s;
  ASSERT_EQ(importStream(workbook(formats + xfs, {{"S", ""}}), &s, u"Workbook",
                         [&](CompactTable_Workbook *wb) {
                           ASSERT_NE(wb, nullptr);
                           ASSERT_EQ(wb->xfCount, 21u);
                           // An 8-bit and a 16-bit format string give the same text.
                           EXPECT_EQ(narrow(CompactTable_Workbook_getFormatStringByIndex(wb, 164)), "0.0");
                           EXPECT_EQ(narrow(CompactTable_Workbook_getFormatStringByIndex(wb, 165)), "0.0");
                           EXPECT_EQ(wb->xfs[16].formatString, CompactTable_Workbook_getFormatStringByIndex(wb, 164));
                           // "GENERAL" is format 0; an index of 1,024 or more is General too.
                           EXPECT_EQ(wb->xfs[18].ifmt, 0);
                           EXPECT_EQ(wb->xfs[18].formatString, CompactTable_Workbook_getFormatStringByIndex(wb, 0));
                           EXPECT_EQ(wb->xfs[19].ifmt, 0);
                           EXPECT_EQ(wb->xfs[15].style, 0);
                           EXPECT_EQ(wb->xfs[0].style, 1);
                           // The importer's font records are gone with the import, and so are the links to them.
                           for (uint32_t i = 0; i < wb->xfCount; i++) EXPECT_EQ(wb->xfs[i].fontRecord, nullptr);
                         }),
            0);
  EXPECT_EQ(s.fontCount, 5u);
  EXPECT_EQ(s.xfCount, 21u);
}

TEST(Association, FontsAndFormats) {
  // BIFF font index 4 is never written: index 5 is the fifth font; an index past the table, or an empty slot,
  // takes font 0.
  Excel_Font f[5] = {};
  Excel_Font *fonts[5] = {&f[0], &f[1], &f[2], &f[3], nullptr};
  char16_t general[] = u"GENERAL", zero[] = u"General", other[] = u"0.00";
  char16_t *formats[3] = {zero, general, other};
  CompactTable_XF xfs[5] = {};
  xfs[0].font = 3;
  xfs[1].font = 5;
  xfs[1].ifmt = 1;
  xfs[2].font = 9;
  xfs[2].ifmt = 2;
  xfs[3].font = 4;
  xfs[3].ifmt = 7;
  xfs[4].font = 6;
  ASSERT_EQ(Excel_associateFontsAndFormatsWithXF(xfs, 5, fonts, 5, formats, 3), 0);
  EXPECT_EQ(xfs[0].fontRecord, &f[3]);
  EXPECT_EQ(xfs[1].fontRecord, &f[0]);  // slot 4 is empty
  EXPECT_EQ(xfs[2].fontRecord, &f[0]);
  EXPECT_EQ(xfs[3].fontRecord, &f[3]);
  EXPECT_EQ(xfs[4].fontRecord, &f[0]);
  EXPECT_EQ(xfs[1].ifmt, 0);
  EXPECT_EQ(xfs[1].formatString, zero);
  EXPECT_EQ(xfs[2].formatString, other);
  EXPECT_EQ(xfs[3].formatString, nullptr);
}

TEST(XfRecord, Layouts) {
  // BIFF8: borders, colours, pattern and diagonals as the record packs them.
  std::string b8 = u16(3) + u16(7) + u16(0x0011) + u16(0x2D35) + u16(0x00C3) + u16(0x1234) +
                   u16(0xC000 | (9 << 7) | 10) + u32((6u << 26) | (5u << 21) | (12u << 14) | (11u << 7) | 13u) +
                   u16((20 << 7) | 21);
  CompactTable_XF x{};
  ASSERT_EQ(Excel_readXF(reinterpret_cast<const uint8_t *>(b8.data()), b8.size(), &x, Excel_Biff8), 0);
  EXPECT_EQ(x.font, 3);
  EXPECT_EQ(x.ifmt, 7);
  EXPECT_EQ(x.parent, 1);
  EXPECT_EQ(x.editFlags, CompactTable_XF_Locked);
  EXPECT_EQ(x.grbit2, 0x2D35);
  EXPECT_EQ(x.cIndent, 3);
  EXPECT_EQ(x.order, 0xC0);
  EXPECT_EQ(x.fls, 8);  // file pattern 6 is held as 8
  EXPECT_EQ(x.icvFore, 21);
  EXPECT_EQ(x.icvBack, 20);
  EXPECT_EQ(x.icvBorder[CompactTable_Border_Left], 10);
  EXPECT_EQ(x.icvBorder[CompactTable_Border_Right], 9);
  EXPECT_EQ(x.icvBorder[CompactTable_Border_Top], 13);
  EXPECT_EQ(x.icvBorder[CompactTable_Border_Bottom], 11);
  EXPECT_EQ(x.icvBorder[CompactTable_Border_RisingDiagonal], 12);
  EXPECT_EQ(x.borderStyle[CompactTable_Border_Left], 4);
  EXPECT_EQ(x.borderStyle[CompactTable_Border_Right], 3);
  EXPECT_EQ(x.borderStyle[CompactTable_Border_Top], 2);
  EXPECT_EQ(x.borderStyle[CompactTable_Border_Bottom], 1);
  EXPECT_EQ(x.borderStyle[CompactTable_Border_RisingDiagonal], 5);
  EXPECT_EQ(x.borderStyle[CompactTable_Border_FallingDiagonal], 5);
  // BIFF5: the orientation bits become the rotation byte.
  struct Case {
    uint16_t orientation;
    uint8_t rotation;
  };
  for (const Case &c : {Case{0, 0}, Case{1, 255}, Case{2, 90}, Case{3, 180}}) {
    std::string b5 = u16(0) + u16(0) + u16(0xFFF5) + u16(uint16_t((c.orientation << 8) | 0x21)) + u16(0) +
                     u16(uint16_t(19)) + u16(0) + u16(0);
    CompactTable_XF y{};
    ASSERT_EQ(Excel_readXF(reinterpret_cast<const uint8_t *>(b5.data()), b5.size(), &y, Excel_Biff5), 0);
    EXPECT_EQ(y.grbit2 >> 8, c.rotation);
    EXPECT_EQ(y.grbit2 & 0xFF, 0x21);
    EXPECT_EQ(y.fls, 0);  // above 18
    EXPECT_EQ(y.style, 1);
  }
}

TEST_F(Globals, PaletteSheetsAndReferences) {
  std::string palette = u16(2) + u32(0x00112233) + u32(0x00445566);
  std::string shortPalette = u16(3) + u32(0x00FFFFFF);
  std::string extern3 = record(0x0017, u16(1) + u16(0) + u16(0) + u16(1));
  std::string supbook = record(0x01AE, u16(2) + u16(0x0401));
  std::string globals =
      record(0x0092, palette) + record(0x0092, shortPalette) + supbook + extern3 + record(0x0022, u16(1));
  ImportSeen s;
  ASSERT_EQ(
      importStream(workbook(globals, {{"First", ""}, {"Second", "", Excel_Substream_Worksheet, 0, 1}}), &s, u"Workbook",
                   [&](CompactTable_Workbook *wb) {
                     ASSERT_NE(wb, nullptr);
                     EXPECT_EQ(wb->palette[0] & 0xFFFFFF, 0x112233u);
                     EXPECT_EQ(wb->palette[1] & 0xFFFFFF, 0x445566u);
                     EXPECT_EQ(wb->palette[2], SSheet_Palette_getDefaultColour(2));
                     ASSERT_EQ(wb->externSheetCount, 1);
                     EXPECT_EQ(wb->externSheets[0].lastSheet, 1);
                     ASSERT_EQ(wb->supBookCount, 1);
                     EXPECT_EQ(wb->supBooks->fileName, nullptr);
                   }),
      0);
  EXPECT_EQ(s.dates1904, 1u);
  ASSERT_EQ(s.sheets.size(), 2u);
  EXPECT_EQ(s.sheets[0].name, "First");
  EXPECT_EQ(s.sheets[1].name, "Second");
  EXPECT_EQ(s.sheets[1].visibility, 1u);

  // An EXTERNSHEET whose length does not match its count is a structure error.
  EXPECT_EQ(importStream(workbook(record(0x0017, u16(2) + u16(0) + u16(0) + u16(1)), {}), &s), Excel_Err_Structure);
}

TEST_F(Globals, ShortFontFails) {
  ImportSeen s;
  EXPECT_EQ(importStream(workbook(record(0x0031, std::string(15, '\0')), {}), &s), Excel_Err_ShortFont);
}

TEST(Association, Errors) {
  CompactTable_XF xfs[2] = {};
  char16_t *formats[1] = {nullptr};
  Excel_Font *none[1] = {nullptr};
  EXPECT_EQ(Excel_associateFontsAndFormatsWithXF(nullptr, 0, none, 1, formats, 1), Excel_Err_NoFormatArrays);
  EXPECT_EQ(Excel_associateFontsAndFormatsWithXF(xfs, 2, none, 1, formats, 1), Excel_Err_NoFont);
  EXPECT_EQ(Excel_associateFontsAndFormatsWithXF(xfs, 2, none, 0, formats, 1), Excel_Err_NoFont);
}

}  // namespace
