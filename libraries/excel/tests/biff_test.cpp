// The BIFF record reader: the header's length limit, the BOF versions, the bounded body buffer, the
// validation rules of the bodies no reader interprets, and the RK numbers.
#include "xls_fixture.h"

namespace {

using namespace xls_test;

TEST(Bof, Versions) {
  struct Case {
    uint16_t version;
    long err;
  };
  for (const Case &c : {Case{0x0500, 0}, Case{0x0600, 0}, Case{0x0680, Excel_Err_Version680},
                        Case{0x0400, Excel_Err_Version}, Case{0x0000, Excel_Err_Version}}) {
    std::string body = u16(c.version) + u16(0x0010);
    Excel_Bof bof{};
    EXPECT_EQ(Excel_readBof(reinterpret_cast<const uint8_t *>(body.data()), body.size(), &bof), c.err) << c.version;
    EXPECT_EQ(bof.version, c.version);
    EXPECT_EQ(bof.type, 0x0010);
  }
}

TEST(TempBuffer, ReadsWithinTheBody) {
  for (uint32_t length : {0u, 4u, 48u, 49u, 300u}) {
    Excel_TempBuffer b;
    ASSERT_EQ(Excel_initialiseTempBuffer(length, &b), 0);
    EXPECT_EQ(b.heap != nullptr, length > Excel_TempBufferInline) << length;
    uint8_t *data = Excel_tempBufferData(&b);
    for (uint32_t i = 0; i < length; i++) data[i] = uint8_t(i);
    uint32_t read = 0;
    uint32_t v32 = 0;
    while (Excel_read32TempBuffer(&b, &v32) == 0) read += 4;
    uint16_t v16 = 0x1234;
    if (Excel_tempBufferRemaining(&b) >= 2) {
      EXPECT_EQ(Excel_read16TempBuffer(&b, &v16), 0);
      read += 2;
    }
    EXPECT_EQ(read, length - length % 2) << length;
    // Past the end: 17, with the value and cursor left alone.
    const uint8_t *cursor = b.cursor;
    v16 = 0x1234;
    EXPECT_EQ(Excel_read16TempBuffer(&b, &v16), Excel_Err_BufferEnd);
    EXPECT_EQ(Excel_peekAhead16TempBuffer(&b, 0, &v16), Excel_Err_BufferEnd);
    EXPECT_EQ(v16, 0x1234);
    EXPECT_EQ(b.cursor, cursor);
    Excel_freeTempBuffer(&b);
    EXPECT_EQ(b.cursor, nullptr);
  }
}

TEST(TempBuffer, PeeksWithoutMoving) {
  Excel_TempBuffer b;
  ASSERT_EQ(Excel_initialiseTempBuffer(6, &b), 0);
  std::memcpy(Excel_tempBufferData(&b), "\x01\x02\x03\x04\x05\x06", 6);
  uint16_t v = 0;
  EXPECT_EQ(Excel_peekAhead16TempBuffer(&b, 4, &v), 0);
  EXPECT_EQ(v, 0x0605);
  EXPECT_EQ(Excel_peekAhead16TempBuffer(&b, 5, &v), Excel_Err_BufferEnd);
  EXPECT_EQ(Excel_read16TempBuffer(&b, &v), 0);
  EXPECT_EQ(v, 0x0201);
  Excel_freeTempBuffer(&b);
}

TEST(RecordValid, Rules) {
  struct Case {
    uint16_t id;
    std::string body;
    int valid;
  };
  const Case cases[] = {
      {0x001D, u8(3) + std::string(14, '\0'), 1},
      {0x001D, u8(4) + std::string(14, '\0'), 0},
      {0x0041, std::string(8, '\0') + u8(3) + u8(0), 1},
      {0x0041, std::string(8, '\0') + u8(4) + u8(0), 0},
      {0x00EF, u32(0) + u16(1) + std::string(8, '\0'), 1},
      {0x00EF, u32(0) + u16(2) + std::string(8, '\0'), 0},
      {0x023E, std::string(10, '\x01'), 1},
      {0x023E, std::string(8, '\0') + u16(0) + std::string(6, '\0') + u16(0), 1},
      {0x023E, std::string(8, '\0') + u16(1) + std::string(8, '\0'), 0},
      {0x023E, std::string(16, '\0') + u16(1), 0},
      {0x0867, u16(0x0867) + u16(0) + std::string(8, '\0'), 1},
      {0x0867, u16(0x0867) + u16(1) + std::string(8, '\0'), 0},
      {0x1234, std::string(3, '\xFF'), 1},
  };
  for (const Case &c : cases)
    EXPECT_EQ(Excel_Record_valid(c.id, reinterpret_cast<const uint8_t *>(c.body.data()), c.body.size()), c.valid)
        << std::hex << c.id;
}

TEST(Rk, Decoding) {
  struct Case {
    uint32_t rk;
    uint32_t kind;
    double value;
  };
  for (const Case &c : {Case{0x3FF00000, Excel_Cell_Double, 1.0}, Case{0x00000006, Excel_Cell_Integer, 1},
                        Case{0x00000193, Excel_Cell_Integer, 1}, Case{0x00000197, Excel_Cell_Double, 1.01},
                        Case{0xFFFFFFFE, Excel_Cell_Integer, -1}, Case{0xFFFFFDAB, Excel_Cell_Double, -1.5},
                        Case{0x405EC001, Excel_Cell_Double, 123.0 / 100}}) {
    Excel_CellValue v{};
    setValueFromRK(c.rk, &v);
    EXPECT_EQ(v.kind, c.kind) << std::hex << c.rk;
    if (v.kind == Excel_Cell_Integer) {
      EXPECT_EQ(v.payload.integer, int32_t(c.value)) << std::hex << c.rk;
    } else {
      EXPECT_DOUBLE_EQ(v.payload.number, c.value) << std::hex << c.rk;
    }
  }
}

class Records : public XlsTest {};

TEST_F(Records, BodyLengthLimit) {
  // A record of 8,224 bytes is read; one of 8,225 ends the import with 0x3215.
  for (uint16_t length : {uint16_t(8224), uint16_t(8225)}) {
    std::string big = u16(0x1234) + u16(length) + std::string(length, '\0');
    ImportSeen s;
    long err = importStream(workbook(big, {}), &s);
    EXPECT_EQ(err, length > Excel_MaxRecordBody ? Excel_Err_InvalidRecord : 0) << length;
  }
}

// Record bodies read from a compound file come out whole whether the reader views them where they lie or
// copies them: in a regular stream and in a short one kept in mini sectors, over sector boundaries, and the
// longest body a record may have.
TEST_F(Records, BodiesReadBackWholeInPlaceOrCopied) {
  const uint16_t lengths[] = {0, 4, 48, 49, 300, 1500, 8224, 7};
  struct Case {
    const char *what;
    size_t padding;  // bytes of a first record that place the others in the stream
  };
  for (const Case &c : {Case{"regular stream", 0}, Case{"regular stream, shifted", 301}, Case{"mini stream", 0}}) {
    SCOPED_TRACE(c.what);
    bool mini = std::string(c.what) == "mini stream";
    std::string stream = record(0x0001, std::string(c.padding, 'p'));
    std::vector<std::string> bodies;
    for (uint16_t length : lengths) {
      if (mini && length > 300) continue;
      std::string body;
      for (uint16_t i = 0; i < length; i++) body += char((i * 7 + length) & 0xFF);
      bodies.push_back(body);
      stream += record(0x0100 + length % 0x100, body);
    }
    Url *u = urlOf(compound(stream));
    Ole_docFile *doc = nullptr;
    ASSERT_EQ(Ole_docFile_open(u, &doc, ctx_), 0);
    Url_destroy(u);
    Ole_stream *s = nullptr;
    ASSERT_EQ(Ole_stream_openByName(doc, &s, 0, u"Workbook"), 0);
    Excel_RecordHeader header{};
    Excel_TempBuffer b;
    ASSERT_EQ(Excel_readRecordHeader(s, &header), 0);
    ASSERT_EQ(Excel_readTempBuffer(s, header.length, &b), 0);
    Excel_freeTempBuffer(&b);
    int viewed = 0;
    for (const std::string &body : bodies) {
      ASSERT_EQ(Excel_readRecordHeader(s, &header), 0);
      EXPECT_EQ(header.length, body.size());
      ASSERT_EQ(Excel_readTempBuffer(s, header.length, &b), 0);
      EXPECT_EQ(Excel_tempBufferRemaining(&b), body.size());
      if (!body.empty()) {
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(b.cursor), body.size()), body);
      }
      if (body.size() > Excel_TempBufferInline && b.heap == nullptr) viewed++;
      Excel_freeTempBuffer(&b);
    }
    // Long bodies of a regular stream are viewed in the file; those of mini sectors are copied.
    EXPECT_EQ(viewed > 0, !mini);
    // At the end a header cannot be read, in place or not.
    EXPECT_EQ(Excel_readRecordHeader(s, &header), Ole_Err_EndOfStream);
    EXPECT_EQ(Ole_stream_close(&s), 0);
    EXPECT_EQ(Ole_docFile_close(&doc), 0);
  }
}

TEST_F(Records, BofChecks) {
  ImportSeen s;
  EXPECT_EQ(importStream(record(0x0809, u16(0x0680) + u16(5)) + eof(), &s), Excel_Err_Version680);
  EXPECT_EQ(importStream(record(0x0809, u16(0x0400) + u16(5)) + eof(), &s), Excel_Err_Version);
  EXPECT_EQ(importStream(record(0x0809, u16(0x0600) + u16(0x10)) + eof(), &s), Excel_Err_Structure);
  EXPECT_EQ(importStream(record(0x0042, u16(1252)) + eof(), &s), Excel_Err_Structure);
  EXPECT_EQ(importStream("", &s), Ole_Err_EndOfStream);
}

TEST_F(Records, StreamNames) {
  ImportSeen s;
  std::string book = workbook("", {{"One", ""}});
  EXPECT_EQ(importStream(book, &s, u"Book"), 0);
  EXPECT_EQ(s.worksheets.size(), 1u);
  EXPECT_EQ(importStream(book, &s, u"Other"), Excel_Err_NoWorkbookStream);
}

TEST_F(Records, InvalidRecordIsSkipped) {
  // A SELECTION whose active pane is 4 is passed over and not remembered: the sheet still reads.
  std::string selection = record(0x001D, u8(4) + std::string(14, '\0'));
  std::string cells = record(0x0203, u16(0) + u16(0) + u16(15) + f64(2.5));
  ImportSeen s;
  ASSERT_EQ(importStream(workbook(selection, {{"S", selection + cells}}), &s), 0);
  ASSERT_EQ(s.worksheets.size(), 1u);
  EXPECT_EQ(s.worksheets[0].cells.size(), 1u);
  for (uint16_t id : s.worksheets[0].keptRecords) EXPECT_NE(id, 0x001D);
  for (uint16_t id : s.globalRecords) EXPECT_NE(id, 0x001D);
}

TEST_F(Records, SubstreamDispatch) {
  // Macro sheets and modules become very hidden generic sheets whose block leaves out their BOF and EOF;
  // a workspace is skipped; an unknown type is a structure error.
  std::string macroBody = record(0x0203, u16(0) + u16(0) + u16(15) + f64(1)) + bof(0x10) + eof();
  std::string book = workbook("", {{"Macro", macroBody, Excel_Substream_Macro, 1},
                                   {"Module", "", Excel_Substream_VBModule, 6},
                                   {"Space", "", Excel_Substream_Workspace, 0},
                                   {"Grid", ""}});
  ImportSeen s;
  ASSERT_EQ(importStream(book, &s, u"Workbook",
                         [&](CompactTable_Workbook *wb) {
                           ASSERT_NE(wb, nullptr);
                           CompactTable_Worksheet *macro = CompactTable_Workbook_getWorksheetByIndex(wb, 0);
                           ASSERT_NE(macro, nullptr);
                           EXPECT_EQ(macro->kind, CompactTable_Sheet_Macro);
                           EXPECT_EQ(macro->visibility, CompactTable_Visibility_VeryHidden);
                           EXPECT_EQ(narrow(macro->name), "Macro");
                           // The block starts behind the macro sheet's BOF (20 bytes) and ends at its EOF.
                           size_t macroBof = book.find(bof(Excel_Substream_Macro));
                           ASSERT_NE(macroBof, std::string::npos);
                           EXPECT_EQ(macro->content.block->start, macroBof + 20);
                           EXPECT_EQ(macro->content.block->length, macroBody.size());
                           CompactTable_Worksheet *module = CompactTable_Workbook_getWorksheetByIndex(wb, 1);
                           ASSERT_NE(module, nullptr);
                           EXPECT_EQ(module->kind, CompactTable_Sheet_Module);
                           EXPECT_EQ(module->content.block->length, 0u);
                           EXPECT_EQ(CompactTable_Workbook_getWorksheetByIndex(wb, 2), nullptr);
                           // The remembered globals pass to the workbook, BOF first and EOF last.
                           ASSERT_NE(wb->recordHead, nullptr);
                           EXPECT_EQ(wb->recordHead->type, 0x0809);
                           EXPECT_EQ(wb->recordTail->type, 0x000A);
                         }),
            0);
  EXPECT_EQ(s.worksheets.size(), 1u);
  EXPECT_EQ(importStream(workbook("", {{"Odd", "", 0x0077}}), &s), Excel_Err_Structure);
}

TEST_F(Records, ProtectionEndsEditability) {
  struct Case {
    std::string globals;
    bool callbacks;
  };
  const Case cases[] = {
      {"", true},
      {record(0x0012, u16(1)), false},
      {record(0x0012, u16(0)), true},
      {record(0x0086, ""), false},
      {record(0x0019, u16(1)), false},
  };
  for (const Case &c : cases) {
    ImportSeen s;
    ASSERT_EQ(importStream(workbook(c.globals, {{"S", ""}}), &s), 0);
    EXPECT_EQ(s.callbacksInstalled, c.callbacks) << c.globals.size();
  }
  // A PROTECT inside a worksheet only marks that sheet.
  ImportSeen s;
  ASSERT_EQ(importStream(workbook("", {{"S", record(0x0012, u16(1))}}), &s), 0);
  EXPECT_TRUE(s.callbacksInstalled);
  ASSERT_EQ(s.worksheets.size(), 1u);
  EXPECT_EQ(s.worksheets[0].isProtected, 1u);
}

TEST_F(Records, FilePassStops) {
  ImportSeen s;
  EXPECT_EQ(importStream(workbook(record(0x002F, u16(1) + std::string(52, '\0')), {{"S", ""}}), &s),
            Excel_Err_Encrypted);
  EXPECT_TRUE(s.worksheets.empty());
}

}  // namespace
