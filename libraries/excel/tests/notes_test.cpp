// Notes, text objects and hyperlinks: NOTE records in the build state, TXO text over CONTINUE records with
// its runs, HLINK bodies with their monikers, and the destruction of an attached note.
#include "compacttable/address.h"
#include "xls_fixture.h"

namespace {

using namespace xls_test;

// Each character is cast through uint8_t first, so a byte above 127 is not sign-extended. The
// terminator adds two bytes: "ab" gives 6 bytes and counts as 3 characters.
std::string utf16le(const std::string &ascii, bool terminate = true) {
  std::string out;
  for (char c : ascii) out += u16(uint16_t(uint8_t(c)));
  if (terminate) out += u16(0);
  return out;
}

// The first four words are the cell range, which reads back as first row 1 and last column 4. With
// the 16 filler bytes, the 2 and the flags, the parts begin at offset 32.
std::string hlinkBody(uint32_t flags, const std::string &parts) {
  return u16(1) + u16(2) + u16(3) + u16(4) + std::string(16, '\x11') + u32(2) + u32(flags) + parts;
}

// A body that is cut short also has to return 0. The link starts zeroed, so a target the reader
// does not set stays null. The caller frees the target.
Excel_Hlink readLink(const std::string &body) {
  Excel_Hlink link{};
  EXPECT_EQ(Excel_readHlink(reinterpret_cast<const uint8_t *>(body.data()), body.size(), &link), 0);
  return link;
}

TEST(Hlink, Monikers) {
  const std::string urlClsid = u32(0x79EAC9E0) + std::string(12, '\0');
  const std::string fileClsid = u32(0x00000303) + std::string(12, '\0');
  std::string url = utf16le("http://x.org/");
  struct Case {
    const char *what;
    std::string body;
    const char *target;  // null: no target
  };
  // The counts differ in unit. A display name counts characters with the terminator (3 for "ab"),
  // while a URL counts bytes (14 characters, so 28). In the file moniker 12 covers what follows
  // it: the 4-byte length, the 2-byte word and 6 bytes of unterminated text.
  const Case cases[] = {
      {"display name and URL", hlinkBody(0x17, u32(3) + utf16le("ab") + urlClsid + u32(uint32_t(url.size())) + url),
       "http://x.org/"},
      {"location only", hlinkBody(0x08, u32(3) + utf16le("A1")), nullptr},
      {"saved as string", hlinkBody(0x100, u32(4) + utf16le("abc")), "abc"},
      {"file moniker",
       hlinkBody(0x01, fileClsid + u16(0) + u32(4) + "abc" + u8(0) + u16(0xFFFF) + u16(0xDEAD) + std::string(20, '\0') +
                           u32(12) + u32(6) + u16(3) + utf16le("a\\b", false)),
       "a\\b"},
      {"file moniker without unicode path",
       hlinkBody(0x01,
                 fileClsid + u16(0) + u32(1) + u8(0) + u16(0xFFFF) + u16(0xDEAD) + std::string(20, '\0') + u32(0)),
       ""},
      {"other moniker", hlinkBody(0x01, u32(0x12345678) + std::string(12, '\0') + u32(2) + "zz"), nullptr},
      // A count past the body ends the link without target.
      {"count past the body", hlinkBody(0x03, urlClsid + u32(1000) + utf16le("ab")), nullptr},
      {"display name past the body", hlinkBody(0x17, u32(0x7FFFFFFF) + utf16le("ab")), nullptr},
      {"cut in the class id", u16(1) + u16(2) + u16(3) + u16(4) + std::string(5, '\0'), nullptr},
  };
  for (const Case &c : cases) {
    Excel_Hlink link = readLink(c.body);
    // The range lies in the first 8 bytes, so it is expected even from the body that ends inside
    // the class id.
    EXPECT_EQ(link.firstRow, 1) << c.what;
    EXPECT_EQ(link.lastColumn, 4) << c.what;
    // Null and empty are different results: the file moniker without a Unicode path gives "", not
    // null.
    if (c.target == nullptr) {
      EXPECT_EQ(link.target, nullptr) << c.what;
    } else {
      ASSERT_NE(link.target, nullptr) << c.what;
      EXPECT_EQ(narrow(link.target), c.target) << c.what;
    }
    Pal_Mem_free(link.target);
  }
}

class Txo : public XlsTest {
 protected:
  // Reads a TXO from a stream holding its record and what follows.
  long readTxo(const std::string &records, Excel_Txo *txo, uint32_t *after = nullptr) {
    std::string file = compound(records, u"T");
    Url *u = urlOf(file);
    Ole_docFile *doc = nullptr;
    long err = Ole_docFile_open(u, &doc, ctx_);
    Url_destroy(u);
    if (err != 0) return err;
    Ole_stream *stream = nullptr;
    err = Ole_stream_openByName(doc, &stream, 0, u"T");
    Excel_RecordHeader header{};
    if (err == 0) err = Excel_readRecordHeader(stream, &header);
    if (err == 0) err = Excel_readTxo(stream, header.length, txo);
    // The position is taken before the close, and also after a failed read, as long as the stream
    // was opened.
    if (after != nullptr && stream != nullptr) *after = Ole_stream_tell(stream);
    Ole_stream_close(&stream);
    Ole_docFile_close(&doc);
    return err;
  }
  // The body has 18 bytes; the text length stands at offset 10 and the run count at offset 12.
  static std::string txo(uint16_t length, uint16_t runs) {
    return record(0x01B6, u16(0x0212) + u16(1) + std::string(6, '\0') + u16(length) + u16(runs) + u32(0));
  }
};

TEST_F(Txo, TextOverContinueRecords) {
  // "abcd": two 8-bit characters, then two 16-bit ones; runs with a font of 1023 stored as font 0.
  std::string runs = u16(0) + u16(5) + u32(0) + u16(2) + u16(1023) + u32(0) + u16(4) + u16(0) + u32(0);
  // Each CONTINUE with text starts with its own width byte, so the width may change in mid-text.
  // The empty one has not even that byte and must be passed over without ending the text.
  std::string records = txo(4, 3) + record(0x003C, u8(0) + "ab") + record(0x003C, "") +
                        record(0x003C, u8(1) + u16('c') + u16('d')) + record(0x003C, runs) + number(0, 0, 1);
  Excel_Txo t{};
  uint32_t after = 0;
  ASSERT_EQ(readTxo(records, &t, &after), 0);
  EXPECT_EQ(narrow(t.text), "abcd");
  EXPECT_EQ(t.options, 0x0212);
  EXPECT_EQ(t.rotation, 1);
  EXPECT_EQ(t.recordPosition, 0u);
  ASSERT_EQ(t.runCount, 3);
  EXPECT_EQ(t.runs[1].firstCharacter, 2);
  EXPECT_EQ(t.runs[1].font, 0);
  EXPECT_EQ(t.runs[0].font, 5);
  EXPECT_EQ(t.endPosition, after);
  // The reader must stop right before the NUMBER record, or whoever reads on would miss a record.
  EXPECT_EQ(after, records.size() - number(0, 0, 1).size());
  Excel_Txo_finalise(&t);
}

TEST_F(Txo, EmptyAndBroken) {
  Excel_Txo t{};
  uint32_t after = 0;
  ASSERT_EQ(readTxo(txo(0, 0) + number(0, 0, 1), &t, &after), 0);
  EXPECT_EQ(t.text, nullptr);
  EXPECT_EQ(after, txo(0, 0).size());
  // Text that is not followed by CONTINUE records, or runs that are not: 0x3200.
  EXPECT_EQ(readTxo(txo(2, 1) + number(0, 0, 1), &t), Excel_Err_Structure);
  EXPECT_EQ(t.text, nullptr);
  // Here the text has already been read when the runs turn out to be missing, so the failure must
  // also take back what was stored.
  EXPECT_EQ(readTxo(txo(2, 1) + record(0x003C, u8(0) + "ab") + number(0, 0, 1), &t), Excel_Err_Structure);
  EXPECT_EQ(t.text, nullptr);
  // More runs announced than the record holds: only those it holds.
  ASSERT_EQ(readTxo(txo(1, 50) + record(0x003C, u8(0) + "a") + record(0x003C, std::string(16, '\0')), &t), 0);
  // A run takes 8 bytes, so the 16 bytes hold 2 of the 50 announced.
  EXPECT_EQ(t.runCount, 2);
  Excel_Txo_finalise(&t);
}

class Notes : public XlsTest {};

TEST_F(Notes, NotesAndLinksOfASheet) {
  std::string url = utf16le("http://a.b/");
  std::string link =
      record(0x01B8, hlinkBody(0x03, u32(0x79EAC9E0) + std::string(12, '\0') + u32(uint32_t(url.size())) + url));
  // The same bytes are used for both notes, so only their positions tell the two apart.
  std::string note = record(0x001C, u16(4) + u16(2) + u16(0) + u16(7) + u16(0) + u8(0) + u8(0));
  ImportSeen s;
  ASSERT_EQ(importStream(workbook("", {{"S", note + link + note}}), &s), 0);
  ASSERT_EQ(s.worksheets.size(), 1u);
  const WorksheetSeen &w = s.worksheets[0];
  ASSERT_EQ(w.notes.size(), 2u);
  EXPECT_EQ(w.notes[0].row, 4);
  EXPECT_EQ(w.notes[0].column, 2);
  EXPECT_EQ(w.notes[0].objectId, 7);
  EXPECT_NE(w.notes[0].position, w.notes[1].position);
  ASSERT_EQ(w.links.size(), 1u);
  EXPECT_EQ(w.links[0].second, "http://a.b/");
  // The size of a note includes its record header, so both positions are measured to the same
  // point of their records.
  EXPECT_EQ(w.links[0].first.position, w.notes[0].position + note.size());
}

uint16_t g_flags = 0;
uint32_t g_askedFor = 0;
// Only object 7 has a shape. The id is recorded for other objects too, so a test can see whether
// the lookup was asked at all.
uint16_t *shapeFlags(void *, uint32_t objectId) {
  g_askedFor = objectId;
  return objectId == 7 ? &g_flags : nullptr;
}

TEST(NoteDestructor, MarksTheShape) {
  // The destructor receives just the address of the object, so the note's data must lie directly
  // behind it, as here.
  struct Attached {
    CompactTable_AttachedObject object;
    Excel_NoteData data;
  };
  Attached a{};
  a.object.length = sizeof(Excel_NoteData);
  int drawing = 0;
  // The drawing only has to be a non-null address, since shapeFlags ignores it.
  a.data = {7, 100, &drawing};
  Excel_installNoteShapeLookup(shapeFlags);
  g_flags = 0x0002;
  Excel_Note_destructor(&a.object);
  // Bit 0x0008 is added to the 0x0002 that was already set.
  EXPECT_EQ(g_flags, 0x000Au);
  // A note without a drawing changes nothing.
  a.data = {8, 100, nullptr};
  g_askedFor = 0;
  Excel_Note_destructor(&a.object);
  EXPECT_EQ(g_askedFor, 0u);
  // The lookup is global state, so it is removed before other tests run.
  Excel_installNoteShapeLookup(nullptr);
}

}  // namespace
