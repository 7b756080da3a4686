// Saving XLS workbooks: the globals writers on workbooks made in the test, and whole saves of imported
// files read back through the compound files and the importer; the corpus saved and read by an
// independent BIFF reader and compound-file reader.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <map>
#include <tuple>

#include "chart/chart.h"
#include "chart/references.h"
#include "edr/chart.h"
#include "edr/traverse.h"
#include "compacttable/address.h"
#include "compacttable/cellformat.h"
#include "compacttable/grid.h"
#include "compacttable/services.h"
#include "compacttable/sharedstrings.h"
#include "edr/docprops.h"
#include "excel/save.h"
#include "excel/table.h"
#include "excel/worksheet.h"
#include "ssheet/cellstyle.h"
#include "vml/escher.h"
#include "vml/escher_drawing.h"
#include "vml/escher_properties.h"
#include "xls_fixture.h"

namespace {

using namespace xls_test;

// Only the destroy entry is filled; the zero initialisation leaves the others null. The lambda
// lets the table be const although one member is set after that.
const Edr_CompactTableServices kGrids = [] {
  Edr_CompactTableServices t = {};
  t.destroy = CompactTable_destroy;
  return t;
}();
// The workbook frees its sheets' drawings as in the engine.
const CompactTable_DrawingServices kDrawings = {Escher_Drawing_destroy};

// The position is the offset of the record's 4-byte header in the stream it was read from, while
// the body leaves the header out. The next record therefore starts at position + 4 + body.size().
struct Rec {
  uint32_t position;
  uint16_t id;
  std::string body;
};

// CONTINUE records come out as records of their own and are not joined to the one before. If the
// stream ends inside a body, substr returns what is left, the step then goes past the end and the
// loop stops. Fewer than 4 trailing bytes are dropped.
std::vector<Rec> records(const std::string &stream) {
  std::vector<Rec> out;
  for (size_t at = 0; at + 4 <= stream.size();) {
    uint16_t id = uint16_t(uint8_t(stream[at]) | uint8_t(stream[at + 1]) << 8);
    uint16_t length = uint16_t(uint8_t(stream[at + 2]) | uint8_t(stream[at + 3]) << 8);
    out.push_back({uint32_t(at), id, stream.substr(at + 4, length)});
    at += 4 + size_t{length};
  }
  return out;
}

// Reads a little-endian number of up to 4 bytes, starting from its highest byte: the bytes 01 02
// give 0x0201. The caller makes sure that at + bytes lies within the string, which is why many
// tests assert a size before they call it.
uint32_t le(const std::string &s, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; i--) v = v << 8 | uint8_t(s[at + i]);
  return v;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string fileBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A test makes a source file, loads it, saves the document and reads the result back, either
// record by record or by loading it again. The documents stay open until TearDown, because a save
// still reads from the file a document came from, and tests compare the old document with the new
// one.
class XlsSave : public XlsTest {
 protected:
  // Tests elsewhere may have installed hooks, so the built-in ones are restored explicitly. The
  // two service tables must be in place before a document is loaded, because they supply the
  // functions that later free its grids and drawings.
  void SetUp() override {
    XlsTest::SetUp();
    Excel_installHooks(nullptr);  // the built-in builder and callbacks
    Edr_Services_installCompactTable(&kGrids);
    CompactTable_installDrawingServices(&kDrawings);
  }
  // The order matters: the documents are destroyed while the service tables and the base fixture
  // still exist, as freeing a workbook goes through those tables. The tables are removed last, so
  // nothing global is left for other tests.
  void TearDown() override {
    for (Edr *doc : docs_) Edr_destroy(doc);
    docs_.clear();
    XlsTest::TearDown();
    Edr_Services_installCompactTable(nullptr);
    CompactTable_installDrawingServices(nullptr);
  }

  // A compound file of the streams (name, bytes), with a storage "Objects" of a class id holding "Inner"
  // when extras is set.
  std::string makeFile(const std::vector<std::pair<std::u16string, std::string>> &streams, bool extras = true) {
    // The counter is static, so several sources made by one test get different names and do not
    // overwrite each other.
    static int n = 0;
    std::string file = path("source" + std::to_string(n++) + ".xls");
    Url *u = urlOf(file);
    Ole_docFile *doc = nullptr;
    EXPECT_EQ(Ole_docFile_create(u, &doc, ctx_), 0);
    Url_destroy(u);
    if (doc == nullptr) return file;
    // An entry is created even when there are no bytes to write, so an empty stream still appears
    // in the directory of the file.
    auto write = [&](int32_t parent, const std::u16string &name, const std::string &bytes) {
      Ole_stream *s = nullptr;
      EXPECT_EQ(Ole_stream_createByName(doc, &s, parent, name.c_str()), 0);
      if (s != nullptr && !bytes.empty())
        EXPECT_EQ(Ole_stream_writeGeneric(s, bytes.data(), uint32_t(bytes.size())), 0);
      EXPECT_EQ(Ole_stream_close(&s), 0);
    };
    for (const auto &[name, bytes] : streams) write(0, name, bytes);
    if (extras) {
      // The sizes 700 and 5000 lie on either side of the 4096 bytes below which a compound file
      // keeps a stream in its mini stream, so a copy has to handle both kinds of storage.
      write(0, u"\x0005SummaryInformation", std::string(700, 'S'));
      int32_t storage = 0;
      EXPECT_EQ(Ole_entry_createDirectory(doc, 0, u"Objects", kClassId, &storage), 0);
      write(storage, u"Inner", std::string(5000, 'I'));
    }
    // The file is synced before it is closed, since the tests open it again by its path as soon as
    // this returns.
    EXPECT_EQ(Ole_docFile_sync(doc), 0);
    EXPECT_EQ(Ole_docFile_close(&doc), 0);
    return file;
  }

  // Imports the file into a document that lives until the test ends; its source is the file.
  Edr *load(const std::string &file) {
    Edr *doc = nullptr;
    Edr_Object *root = nullptr;
    if (Edr_create(ctx_, &doc, &root) != 0) return nullptr;
    // The document is registered before anything else can fail, so TearDown destroys it even when
    // the import returns an error and the caller gets null.
    docs_.push_back(doc);
    Url *u = urlOf(file);
    // The compound file opened below is closed again before this returns. The URL set here is what
    // a later save has to find the source by.
    EXPECT_EQ(Edr_setSourceUrl(doc, u), 0);
    Ole_docFile *compound = nullptr;
    long err = Ole_docFile_open(u, &compound, ctx_);
    Url_destroy(u);
    if (err == 0) err = Excel_translateFile(ctx_, nullptr, nullptr, compound, doc, root);
    Ole_docFile_close(&compound);
    Edr_Obj_releaseHandle(doc, root);
    EXPECT_EQ(err, 0);
    return err == 0 ? doc : nullptr;
  }

  // This only writes the file. The document still belongs to its old source until complete()
  // reports the outcome; a test that goes on to save again from the new file has to call that in
  // between.
  long save(Edr *doc, const std::string &file) {
    Url *u = urlOf(file);
    long err = Excel_saveFile(doc, ctx_, u);
    Url_destroy(u);
    return err;
  }

  // The save machinery's end of a save: the new file becomes the document's source, then the callback.
  long complete(Edr *doc, const std::string &file, int success) {
    // On success the source URL changes before the callback runs, so the document already names
    // the new file when its record positions are brought up to date. On failure the URL is left
    // alone.
    if (success) {
      Url *u = urlOf(file);
      EXPECT_EQ(Edr_setSourceUrl(doc, u), 0);
      Url_destroy(u);
    }
    return Excel_saveCompleteCallback(doc, success);
  }

  // A stream's bytes ("" when missing), the storage named first when given.
  std::string stream(const std::string &file, const char16_t *name, const char16_t *storage = nullptr) {
    // A missing file, storage or stream gives "", and so does an empty stream. Tests that depend
    // on the stream being there must check for content.
    Url *u = urlOf(file);
    Ole_docFile *doc = nullptr;
    long err = Ole_docFile_open(u, &doc, ctx_);
    Url_destroy(u);
    if (err != 0) return "";
    int32_t parent = 0;
    if (storage != nullptr && Ole_entry_find(doc, 0, &parent, storage) != 0) {
      Ole_docFile_close(&doc);
      return "";
    }
    Ole_stream *s = nullptr;
    std::string out;
    if (Ole_stream_openByName(doc, &s, parent, name) == 0) {
      out.resize(Ole_stream_size(s));
      uint32_t got = 0;
      if (!out.empty()) Ole_stream_readBlock(s, uint32_t(out.size()), &got, out.data());
      Ole_stream_close(&s);
    }
    Ole_docFile_close(&doc);
    return out;
  }

  // The root's entries by name, with their types.
  std::map<std::string, int32_t> rootEntries(const std::string &file) {
    // The loop carries the error of the open along, so a file that does not open gives an empty
    // map. The root is left out by its type, because it is the container and not one of the
    // entries to compare.
    std::map<std::string, int32_t> out;
    Url *u = urlOf(file);
    Ole_docFile *doc = nullptr;
    long err = Ole_docFile_open(u, &doc, ctx_);
    Url_destroy(u);
    int32_t e = 0;
    for (err = err == 0 ? Ole_entry_first(doc, 0, &e) : err; err == 0; err = Ole_entry_next(doc, 0, &e)) {
      int32_t type = 0;
      const char16_t *name = nullptr;
      Ole_entry_readType(doc, e, &type);
      Ole_entry_readName(doc, e, &name);
      if (type != Ole_Type_Root) out[narrow(name)] = type;
    }
    Ole_docFile_close(&doc);
    return out;
  }

  // The strings come in index order. Cells refer to shared strings by index, so comparing two of
  // these lists also checks that no string moved.
  std::vector<std::string> sst(Edr *doc) {
    std::vector<std::string> out;
    CompactTable_Workbook *wb = CompactTable_Workbook_retrieveFromEdr(doc);
    for (uint32_t i = 0; i < CompactTable_SharedString_getNumber(wb); i++)
      out.push_back(narrow(CompactTable_SharedString_getString(wb, int32_t(i))));
    return out;
  }
  // The number is the model's visibility, which is one more than the file's: the file's 0, 1 and 2
  // for visible, hidden and very hidden appear here as 1, 2 and 3.
  std::vector<std::string> sheets(Edr *doc) {
    std::vector<std::string> out;
    for (CompactTable_Worksheet *w = CompactTable_Workbook_retrieveFromEdr(doc)->sheets; w != nullptr; w = w->next)
      out.push_back(narrow(w->name) + "/" + std::to_string(w->visibility));
    return out;
  }

  // All sixteen bytes differ, so a class id written with parts swapped or missing would not
  // compare equal.
  static constexpr uint8_t kClassId[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  std::vector<Edr *> docs_;
};

// Globals with a code page, an unknown record, a WINDOW1 and shared strings (one of them 16-bit), then
// sheets visible, hidden and very hidden.
std::string sampleWorkbook() {
  // The two counts are the total and the number of distinct strings. The third string is built by
  // hand: 2 characters, width flag 1, then two 16-bit units, so the importer and the writer both
  // meet a string that does not fit 8 bits.
  std::string sstBody =
      u32(3) + u32(3) + xlString("alpha") + xlString("beta") + u16(2) + u8(1) + u16(0x0416) + u16(0x0436);
  // The index holds one entry of zeros, which points nowhere useful. A save that copied this
  // record instead of building a new one would be noticed.
  std::string extsst = record(0x00FF, u16(8) + std::string(8, '\0'));
  std::string globals = record(0x0042, u16(1252)) + record(0x01C1, u32(0x1234)) +
                        record(0x003D, std::string(18, '\x01')) + record(0x00FC, sstBody) + extsst;
  // The last sheet has no records of its own, so the very hidden state is tested together with a
  // sheet without cells.
  std::vector<Sheet> list = {{"Visible", number(0, 0, 1.5)}, {"Hidden", number(2, 1, 7)}, {"Secret", ""}};
  list[1].hidden = 1;
  list[2].hidden = 2;
  return workbook(globals, list);
}

// Follows one save from end to end: first the entries beside the workbook stream, then the records
// of the globals and their order, then the links from BOUNDSHEET to the sheets, and finally a new
// import compared with the first document.
TEST_F(XlsSave, CopiesEveryOtherEntryAndRewritesTheGlobals) {
  std::string source = makeFile({{u"Workbook", sampleWorkbook()}});
  Edr *doc = load(source);
  ASSERT_NE(doc, nullptr);
  std::string out = path("saved.xls");
  ASSERT_EQ(save(doc, out), 0);
  EXPECT_EQ(complete(doc, out, 1), 0);

  // The other entries, byte for byte, the storage with its class id.
  EXPECT_EQ(rootEntries(out), rootEntries(source));
  EXPECT_EQ(stream(out, u"\x0005SummaryInformation"), std::string(700, 'S'));
  EXPECT_EQ(stream(out, u"Inner", u"Objects"), std::string(5000, 'I'));
  {
    Url *u = urlOf(out);
    Ole_docFile *f = nullptr;
    ASSERT_EQ(Ole_docFile_open(u, &f, ctx_), 0);
    Url_destroy(u);
    int32_t storage = 0;
    uint8_t id[16] = {};
    EXPECT_EQ(Ole_entry_find(f, 0, &storage, u"Objects"), 0);
    EXPECT_EQ(Ole_entry_readClassId(f, storage, id), 0);
    EXPECT_EQ(std::memcmp(id, kClassId, 16), 0);
    Ole_docFile_close(&f);
  }

  std::string book = stream(out, u"Workbook");
  std::vector<Rec> recs = records(book);
  ASSERT_FALSE(recs.empty());
  // The stream must open with a BOF whose type word, at offset 2 of the body, is 5 for the
  // workbook globals.
  EXPECT_EQ(recs[0].id, 0x0809);
  EXPECT_EQ(le(recs[0].body, 2, 2), 0x0005u);
  std::vector<uint16_t> ids;
  for (const Rec &r : recs) ids.push_back(r.id);
  // The ids run parallel to recs, so an index found in one is valid in the other. For an id that
  // is absent the search gives the size of the list, which must not be used to index recs.
  auto count = [&](uint16_t id) { return std::count(ids.begin(), ids.end(), id); };
  EXPECT_EQ(count(0x0031), 5);  // the fonts once
  EXPECT_EQ(count(0x00E0), 16);
  EXPECT_EQ(count(0x00FC), 1);
  EXPECT_EQ(count(0x00FF), 1);  // the new index only
  EXPECT_EQ(count(0x0092), 1);
  // Copied records keep their bytes and their order.
  auto at = [&](uint16_t id) { return std::find(ids.begin(), ids.end(), id) - ids.begin(); };
  EXPECT_LT(at(0x0042), at(0x01C1));
  EXPECT_LT(at(0x01C1), at(0x003D));
  EXPECT_EQ(recs[at(0x01C1)].body, u32(0x1234));
  // The fonts and XFs come where the first of them stood, right behind the BOF; records whose rows the
  // table has passed are copied where they stand.
  EXPECT_EQ(at(0x0031), 1);
  EXPECT_LT(at(0x00E0), at(0x0042));
  EXPECT_LT(at(0x003D), at(0x0085));
  EXPECT_LT(at(0x00FC), at(0x00FF));
  // Each BOUNDSHEET points at its sheet's BOF, with the sheet's visibility.
  std::vector<uint32_t> states;
  for (const Rec &r : recs) {
    if (r.id != 0x0085) continue;
    states.push_back(uint8_t(r.body[4]));
    uint32_t bofAt = le(r.body, 0, 4);
    // The bound covers both reads that follow: the record id at bofAt and the type word at bofAt +
    // 6, which ends at bofAt + 8.
    ASSERT_LT(bofAt + 8, book.size());
    EXPECT_EQ(le(book, bofAt, 2), 0x0809u);
    EXPECT_EQ(le(book, bofAt + 6, 2), 0x0010u);
  }
  EXPECT_EQ(states, (std::vector<uint32_t>{0, 1, 2}));

  // The saved file imports as the source did.
  Edr *again = load(out);
  ASSERT_NE(again, nullptr);
  // The first comparison shows that saving changed nothing. The second, against fixed values,
  // shows that the import of the source was right to begin with, as two equal wrong lists would
  // pass the first.
  EXPECT_EQ(sheets(again), sheets(doc));
  EXPECT_EQ(sheets(again), (std::vector<std::string>{"Visible/1", "Hidden/2", "Secret/3"}));
  EXPECT_EQ(sst(again), sst(doc));
  // These are the UTF-8 bytes of the characters 0x0416 and 0x0436 of the third string.
  EXPECT_EQ(sst(again)[2], "\xD0\x96\xD0\xB6");
}

// The model remembers where each kept record stands in the source file. The test follows these
// positions through a failed save, a successful one and a third that can only work if the
// positions were moved to the new file.
TEST_F(XlsSave, ASecondSaveReadsTheFirstOnesFile) {
  std::string source = makeFile({{u"Workbook", sampleWorkbook()}});
  Edr *doc = load(source);
  ASSERT_NE(doc, nullptr);
  CompactTable_Workbook *wb = CompactTable_Workbook_retrieveFromEdr(doc);
  // Gathers the file positions of the kept records, those of the globals first and then those of
  // each sheet, in list order. Two results can therefore be compared element by element.
  auto offsets = [&] {
    std::vector<uint32_t> o;
    for (CompactTable_Record *r = wb->recordHead; r != nullptr; r = r->next) o.push_back(r->offset);
    for (CompactTable_Worksheet *w = wb->sheets; w != nullptr; w = w->next)
      for (CompactTable_Record *r = w->recordHeads[1]; r != nullptr; r = r->next) o.push_back(r->offset);
    return o;
  };
  const std::vector<uint32_t> before = offsets();

  // A failed save leaves every position in the old file, which stays the source.
  std::string first = path("first.xls");
  ASSERT_EQ(save(doc, first), 0);
  EXPECT_EQ(complete(doc, first, 0), 0);
  EXPECT_EQ(offsets(), before);
  // The list of pending position changes is dropped with the failed save. If it stayed, the next
  // successful save would apply positions that belong to another file.
  EXPECT_EQ(wb->fixUps, nullptr);

  std::string second = path("second.xls");
  ASSERT_EQ(save(doc, second), 0);
  // The failed completion did not disturb the model, so a new save from the same source produces
  // the same bytes.
  EXPECT_EQ(stream(second, u"Workbook"), stream(first, u"Workbook"));
  EXPECT_EQ(complete(doc, second, 1), 0);
  EXPECT_NE(offsets(), before);

  // The source is gone: the next save must read the file just written.
  ASSERT_EQ(unlink(source.c_str()), 0);
  std::string third = path("third.xls");
  ASSERT_EQ(save(doc, third), 0);
  // Equal bytes show that the moved positions lead to the same records in the second file as the
  // old ones did in the source, which no longer exists.
  EXPECT_EQ(stream(third, u"Workbook"), stream(second, u"Workbook"));
  EXPECT_EQ(complete(doc, third, 1), 0);
}

// The shared strings are written with splits at record ends and changes of character width, and
// each index entry has to give the exact place of its string. The test checks the text through a
// new import and the index directly in the bytes.
TEST_F(XlsSave, LongSharedStringsAndTheirIndex) {
  std::string source = makeFile({{u"Workbook", sampleWorkbook()}}, false);
  Edr *doc = load(source);
  ASSERT_NE(doc, nullptr);
  CompactTable_Workbook *wb = CompactTable_Workbook_retrieveFromEdr(doc);
  // 20,000 characters mixing 8-bit and 16-bit ones, long 8-bit texts that cross record ends, and enough
  // short ones for several index buckets.
  std::vector<std::u16string> added;
  // The characters alternate in stretches of 700 between 8-bit and 16-bit ones, so the text
  // changes its needed width 28 times and any split falls near a different mixture.
  std::u16string mixed;
  for (int i = 0; i < 20000; i++) mixed += (i / 700) % 2 == 0 ? char16_t(u'a' + i % 26) : char16_t(0x0400 + i % 64);
  added.push_back(mixed);
  added.push_back(std::u16string(8213, u'x'));  // its last characters go to a CONTINUE
  // One 16-bit character stands inside 9,101 characters that otherwise fit 8 bits. Each part of a
  // split text has its own width flag, so the parts without that character need not be widened.
  added.push_back(std::u16string(4100, u'y') + u'\x0416' + std::u16string(5000, u'z'));
  // With these 20 the table has 3 + 3 + 20 = 26 strings, which need four index entries.
  for (int i = 0; i < 20; i++) added.push_back(u"s" + std::u16string(1, char16_t(u'A' + i)));
  for (const std::u16string &text : added) {
    CompactTable_SharedString entry{};
    entry.text = static_cast<char16_t *>(Pal_Mem_malloc((text.size() + 1) * sizeof(char16_t)));
    ASSERT_NE(entry.text, nullptr);
    std::copy(text.begin(), text.end(), entry.text);
    entry.text[text.size()] = 0;
    int32_t index = 0;
    ASSERT_EQ(CompactTable_SharedStrings_addString(wb, &entry, &index), 0);
  }
  const std::vector<std::string> expected = sst(doc);
  // The expected list is taken from the model before the save. Its size shows that each added text
  // became an entry of its own and none was merged with another.
  ASSERT_EQ(expected.size(), 3 + added.size());

  std::string out = path("long.xls");
  ASSERT_EQ(save(doc, out), 0);
  EXPECT_EQ(complete(doc, out, 1), 0);
  Edr *again = load(out);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(sst(again), expected);

  // One index entry per eighth string, each pointing at that string's character count.
  std::string book = stream(out, u"Workbook");
  std::vector<Rec> recs = records(book);
  auto ext = std::find_if(recs.begin(), recs.end(), [](const Rec &r) { return r.id == 0x00FF; });
  ASSERT_NE(ext, recs.end());
  std::string body = ext->body;
  // An index too long for one record would go on in CONTINUE records, so their bodies are joined
  // before the entries are read by offset.
  for (auto next = ext + 1; next != recs.end() && next->id == 0x003C; ++next) body += next->body;
  const size_t strings = expected.size();
  // The body has a 2-byte bucket size and 8 bytes per entry. For 26 strings this is 2 + 8 * 4 =
  // 34.
  ASSERT_EQ(body.size(), 2 + 8 * ((strings + 7) / 8));
  EXPECT_EQ(le(body, 0, 2), 8u);
  for (size_t k = 0; k * 8 < strings; k++) {
    // Entry k stands at 2 + 8 * k: four bytes of position in the whole stream, then two bytes of
    // offset within the record.
    const uint32_t position = le(body, 2 + 8 * k, 4);
    const uint32_t offset = le(body, 6 + 8 * k, 2);
    ASSERT_LT(position + 2, book.size());
    // String 0 comes from the source ("alpha", 5 characters); the later ones are found in added,
    // which starts at string 3. String 8 is therefore added[5], a text of 2 characters.
    const size_t length = 8 * k < 3 ? std::vector<size_t>{5, 4, 2}[8 * k] : added[8 * k - 3].size();
    EXPECT_EQ(le(book, position, 2), length) << "string " << 8 * k;
    // The offset counts from the header of the record that holds the string.
    auto holder = std::find_if(recs.begin(), recs.end(), [&](const Rec &r) {
      return r.position <= position && position < r.position + 4 + r.body.size();
    });
    ASSERT_NE(holder, recs.end());
    // For string 0 the offset is 12: 4 bytes of record header and 8 bytes of the two counts.
    EXPECT_EQ(position - holder->position, offset);
  }
}

// Both orders of the two streams are tried, so the choice cannot depend on which one comes first
// in the directory. The sheet names show which stream was read.
TEST_F(XlsSave, WorkbookWinsOverBook) {
  const std::string fromBook = workbook("", {{"FromBook", number(0, 0, 1)}});
  const std::string fromWorkbook = workbook("", {{"FromWorkbook", number(0, 0, 2)}});
  for (bool bookFirst : {true, false}) {
    std::string source = bookFirst ? makeFile({{u"Book", fromBook}, {u"Workbook", fromWorkbook}}, false)
                                   : makeFile({{u"Workbook", fromWorkbook}, {u"Book", fromBook}}, false);
    Edr *doc = load(source);
    ASSERT_NE(doc, nullptr);
    std::string out = path(bookFirst ? "book-first.xls" : "workbook-first.xls");
    ASSERT_EQ(save(doc, out), 0);
    EXPECT_EQ(complete(doc, out, 1), 0);
    // Streams that are not the workbook are otherwise copied, so this shows that the losing Book
    // stream is left out on purpose and not carried along with stale content.
    EXPECT_EQ(rootEntries(out), (std::map<std::string, int32_t>{{"Workbook", Ole_Type_Stream}}));
    Edr *again = load(out);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(sheets(again), (std::vector<std::string>{"FromWorkbook/1"}));
  }
}

// A chart sheet has no grid, so its substream has to come from the source file. The first save is
// compared with the source by record ids, and a second save with the first by whole bodies.
TEST_F(XlsSave, AChartSheetKeepsItsSubstream) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  const std::string corpus =
      stream(qz_test::corpusPath("sheet/poi--test-data_spreadsheet_WithTwoCharts.xls"), u"Workbook");
  ASSERT_FALSE(corpus.empty());
  const std::string made = withChartSheet(corpus, "Chart1", 1);
  ASSERT_FALSE(made.empty());
  Edr *doc = load(makeFile({{u"Workbook", made}}, false));
  ASSERT_NE(doc, nullptr);
  std::string out = path("chart-sheet.xls");
  ASSERT_EQ(save(doc, out), 0);
  EXPECT_EQ(complete(doc, out, 1), 0);
  // The chart sheet's substream is the source's, behind a BOF of a chart.
  auto chartOf = [](const std::string &book) {
    // The chart is found through the BOUNDSHEET whose type byte is 2. The result runs from its BOF
    // to the end of the stream, so callers have to stop at the EOF themselves. It is empty when
    // there is no such sheet or no room for a 20-byte BOF.
    std::vector<Rec> recs = records(book);
    uint32_t at = 0;
    for (const Rec &r : recs)
      if (r.id == 0x0085 && uint8_t(r.body[5]) == 2) at = le(r.body, 0, 4);
    return at != 0 && at + 20 <= book.size() ? book.substr(at, book.size() - at) : std::string();
  };
  const std::string saved = chartOf(stream(out, u"Workbook"));
  ASSERT_FALSE(saved.empty());
  EXPECT_EQ(le(saved, 6, 2), 0x0020u);
  // Its records are the source's but for the cached data, series and links written from the document.
  auto ids = [](const std::string &chart) {
    std::vector<uint16_t> out;
    // The BOF is skipped and the loop ends at the first EOF, so substreams behind the chart do not
    // count. The four ids left out are those whose number may differ between the source and the
    // saved chart.
    for (const Rec &r : records(chart.substr(20))) {
      if (r.id == 0x000A) break;
      if (r.id != 0x0203 && r.id != 0x0204 && r.id != 0x0201 && r.id != 0x1065) out.push_back(r.id);
    }
    return out;
  };
  EXPECT_EQ(ids(saved), ids(chartOf(made)));
  Edr *again = load(out);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(sheets(again), sheets(doc));
  EXPECT_EQ(sheets(again).back(), "Chart1/2");
  // A second save copies the chart from the first one's file.
  std::string second = path("chart-sheet-2.xls");
  ASSERT_EQ(save(doc, second), 0);
  // The first file became the source through complete(), so the second save reads the chart from
  // there. Comparing record by record, and not the whole streams, lets a failure name the first
  // record that differs.
  const std::vector<Rec> a = records(stream(out, u"Workbook")), b = records(stream(second, u"Workbook"));
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(a[i].id, b[i].id);
    // The bodies are compared to a bool, so a failure prints the record id and not kilobytes of
    // binary data. The loop then stops, because one shifted position usually changes later records
    // too.
    EXPECT_EQ(a[i].body == b[i].body, true) << std::hex << a[i].id;
    if (a[i].body != b[i].body) break;
  }
  EXPECT_EQ(complete(doc, second, 1), 0);
}

// What a save writes of a workbook: its BOUNDSHEETs' visibility, type and name, and the BOF type and body
// of each sheet's substream.
struct SheetWritten {
  // These are the values of the file and not of the model, so a visible sheet has 0 here.
  uint32_t visibility, type;
  std::string name;
  uint32_t bofType;
  std::string substream;  // between the BOF and the EOF
};
// Each sheet is followed from its BOUNDSHEET to its substream. If the position leaves no room for
// a BOF, the sheet is still listed, with BOF type 0 and an empty substream.
std::vector<SheetWritten> sheetsWritten(const std::string &book) {
  std::vector<SheetWritten> out;
  for (const Rec &r : records(book)) {
    if (r.id != 0x0085) continue;
    // The name starts at offset 8, behind the position (4 bytes), visibility, type, length and
    // width flag. The bytes are taken as they are, so this suits names of 8-bit characters.
    SheetWritten w{uint8_t(r.body[4]), uint8_t(r.body[5]), r.body.substr(8), 0, ""};
    const uint32_t at = le(r.body, 0, 4);
    if (at + 20 <= book.size()) {
      w.bofType = le(book, at + 6, 2);
      const std::vector<Rec> rest = records(book.substr(at + 20));
      // The end moves to the close of each record until the EOF is met, so the substream holds
      // whole records and not the EOF. Positions count from behind the BOF, which is where the
      // piece given to records() starts.
      size_t end = 0;
      for (const Rec &x : rest) {
        if (x.id == 0x000A) break;
        end = x.position + 4 + x.body.size();
      }
      w.substream = book.substr(at + 20, end);
    }
    out.push_back(w);
  }
  return out;
}

TEST_F(XlsSave, SheetsWithoutCellsAndKeptSubstreams) {
  // A macro sheet and a module are kept as read; worksheets without cells keep their place and records.
  const std::string macro = record(0x0200, std::string(14, '\0')) + number(0, 0, 3);
  const std::string header = record(0x0014, u16(3) + u8(0) + "Top");
  std::vector<Sheet> list = {{"Empty", header}, {"Macro", macro}, {"Cells", number(1, 1, 2)}, {"Module", "xyz"}};
  // The two fields end up in different places: type is the type word of the sheet's BOF, and kind
  // the type byte of its BOUNDSHEET. For the macro sheet these come back as 0x0040 and 1.
  list[1].type = Excel_Substream_Macro;
  list[1].kind = 1;
  list[3].type = Excel_Substream_VBModule;
  list[3].kind = 6;
  list[3].records = record(0x01C0, "");
  Edr *doc = load(makeFile({{u"Workbook", workbook("", list)}}, false));
  ASSERT_NE(doc, nullptr);
  std::string out = path("kept.xls");
  ASSERT_EQ(save(doc, out), 0);
  EXPECT_EQ(complete(doc, out, 1), 0);
  const std::vector<SheetWritten> written = sheetsWritten(stream(out, u"Workbook"));
  ASSERT_EQ(written.size(), 4u);
  EXPECT_EQ(written[0].name, "Empty");
  EXPECT_EQ(written[0].type, 0u);
  EXPECT_EQ(written[0].bofType, 0x0010u);
  // A worksheet is written anew with further records around those it had, so its header record is
  // searched for within the substream.
  EXPECT_NE(written[0].substream.find(header), std::string::npos);
  EXPECT_EQ(written[1].type, 1u);
  EXPECT_EQ(written[1].bofType, 0x0040u);
  // In contrast to the worksheet, the macro sheet must come back byte for byte with nothing added.
  EXPECT_EQ(written[1].substream, macro);
  EXPECT_EQ(written[2].type, 0u);
  EXPECT_EQ(written[3].type, 6u);
  EXPECT_EQ(written[3].bofType, 0x0006u);
  EXPECT_EQ(written[3].substream, record(0x01C0, ""));
  Edr *again = load(out);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(sheets(again), sheets(doc));
}

TEST_F(XlsSave, AWorkbookWithoutCellsShowsItsFirstSheetAndSavesAll) {
  Edr *doc = load(makeFile({{u"Workbook", workbook("", {{"First", ""}, {"Second", ""}})}}, false));
  ASSERT_NE(doc, nullptr);
  // The first sheet becomes the blank grid in its own place, not a second entry.
  CompactTable_Workbook *wb = CompactTable_Workbook_retrieveFromEdr(doc);
  ASSERT_NE(wb->sheets, nullptr);
  // Both sheets came from the file without a cell, yet the first must have a grid so that the
  // document has something to show.
  EXPECT_EQ(wb->sheets->kind, CompactTable_Sheet_Grid);
  EXPECT_EQ(sheets(doc), (std::vector<std::string>{"First/1", "Second/1"}));
  std::string out = path("no-cells.xls");
  ASSERT_EQ(save(doc, out), 0);
  EXPECT_EQ(complete(doc, out, 1), 0);
  const std::vector<SheetWritten> written = sheetsWritten(stream(out, u"Workbook"));
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0].name, "First");
  // The second sheet has no content to write, but leaving it out would change the sheet indexes
  // that other records use.
  EXPECT_EQ(written[1].name, "Second");
  EXPECT_EQ(written[1].bofType, 0x0010u);
}

TEST_F(XlsSave, ASupportingWorkbookCutShortIsWrittenAsRead) {
  // The file name claims ten characters where the body holds two.
  const std::string cut = record(0x01AE, u16(1) + u16(10) + u8(0) + "ab");
  // A supporting book with 0x0401 in place of a name stands for the workbook itself. It comes
  // first here, so the cut one has index 1.
  const std::string internal = record(0x01AE, u16(1) + u16(0x0401));
  const std::string extern3 = record(0x0017, u16(1) + u16(1) + u16(0) + u16(0));
  // The save succeeds although the record is damaged: what could be read is kept, and the lengths
  // are written to match it.
  Edr *doc = load(makeFile({{u"Workbook", workbook(internal + cut + extern3, {{"S", number(0, 0, 1)}})}}, false));
  ASSERT_NE(doc, nullptr);
  std::string out = path("supbook.xls");
  ASSERT_EQ(save(doc, out), 0);
  EXPECT_EQ(complete(doc, out, 1), 0);
  std::vector<std::string> books;
  std::string externs;
  for (const Rec &r : records(stream(out, u"Workbook"))) {
    if (r.id == 0x01AE) books.push_back(r.body);
    if (r.id == 0x0017) externs = r.body;
  }
  // The characters that were there, and an empty name for the sheet the body no longer held.
  EXPECT_EQ(books, (std::vector<std::string>{u16(1) + u16(0x0401), u16(1) + u16(2) + u8(0) + "ab" + u16(0) + u8(0)}));
  // This entry refers to sheet 0 of book 1, the one that was cut. That is why the book has to keep
  // its place and its single sheet: without them the reference would point at nothing.
  EXPECT_EQ(externs, u16(1) + u16(1) + u16(0) + u16(0));
}

TEST_F(XlsSave, ASupportingWorkbookKeepsItsNamesAndCachedSheetsBehindIt) {
  // An external book with an external name and the cached cell of one sheet, then the internal book.
  const std::string external = record(0x01AE, u16(1) + u16(9) + u8(0) + "\x01" "book.xls" + u16(4) + u8(0) + "Data");
  const std::string name = record(0x0023, u16(0) + u32(0) + u8(3) + u8(0) + "Foo" + u16(2) + u8(0x1C) + u8(0x17));
  const std::string cache = record(0x0059, u16(1) + u16(0)) + record(0x005A, u8(0) + u8(0) + u16(1) + u8(1) + f64(1948));
  const std::string internal = record(0x01AE, u16(1) + u16(0x0401));
  // There are two entries: index 0 is sheet 0 of the external book and index 1 is sheet 0 of the
  // internal one. The formula uses the first, which makes the cached cell relevant.
  const std::string externs = record(0x0017, u16(2) + u16(0) + u16(0) + u16(0) + u16(1) + u16(0) + u16(0));
  // The token holds the index 0 into the list above, then row 1 and column 0, both counted from
  // zero, which is A2.
  const std::string ref = u8(0x5A) + u16(0) + u16(1) + u16(0);  // [book.xls]Data!A2
  const std::string formula =
      record(0x0006, u16(0) + u16(0) + u16(15) + f64(1948) + u16(0) + u32(0) + u16(uint16_t(ref.size())) + ref);
  const std::string globals = external + name + cache + internal + externs;
  Edr *doc = load(makeFile({{u"Workbook", workbook(globals, {{"S", formula}})}}, false));
  ASSERT_NE(doc, nullptr);
  std::string out = path("supbook-cache.xls");
  ASSERT_EQ(save(doc, out), 0);
  std::string written;
  // The loop stops at the first EOF, which closes the globals. The records are joined in the order
  // met, so comparing with the source checks both their bytes and their sequence.
  for (const Rec &r : records(stream(out, u"Workbook"))) {
    if (r.id == 0x000A) break;
    if (r.id == 0x01AE || r.id == 0x0023 || r.id == 0x0059 || r.id == 0x005A || r.id == 0x0017)
      written += record(r.id, r.body);
  }
  // Each book's records follow the book they belong to, as in the source.
  EXPECT_EQ(written, globals);
}

// The names of the files of a directory.
std::vector<std::string> listing(const std::string &directory) {
  std::vector<std::string> out;
  if (DIR *d = opendir(directory.c_str())) {
    while (dirent *e = readdir(d)) out.push_back(e->d_name);
    closedir(d);
  }
  // The order in which readdir returns names is not defined, so they are sorted before lists are
  // compared. The entries "." and ".." are in each listing and do no harm.
  std::sort(out.begin(), out.end());
  return out;
}

// Source and target are the same file here. The test looks at both the file and its directory
// after each failure, because a half-written target or a left-over second file would be a loss for
// the user even if the error is reported.
TEST_F(XlsSave, ASaveOntoTheSourceReplacesItOnlyWhenComplete) {
  const std::string directory = path("onto");
  // The file gets a directory of its own, so any extra name in the listing must come from the
  // save.
  ASSERT_EQ(mkdir(directory.c_str(), 0755), 0);
  const std::string made = makeFile({{u"Workbook", sampleWorkbook()}});
  const std::string source = directory + "/book.xls";
  ASSERT_EQ(rename(made.c_str(), source.c_str()), 0);
  Edr *doc = load(source);
  ASSERT_NE(doc, nullptr);
  const std::vector<std::string> files = listing(directory);

  // The source rewritten in place without its workbook stream: the save fails, and the file and the
  // directory stay as they were.
  const std::string other = makeFile({{u"Other", "x"}}, false);
  // The good content is kept in memory, because the file is overwritten next and restored further
  // down.
  const std::string original = fileBytes(source);
  {
    // The braces close the stream, and thus flush it, before the save opens the file.
    std::ofstream rewrite(source, std::ios::binary | std::ios::trunc);
    rewrite << fileBytes(other);
  }
  const std::string broken = fileBytes(source);
  // The document is still loaded, but the kept records can no longer be copied from the source, so
  // the save has to fail.
  EXPECT_NE(save(doc, source), 0);
  EXPECT_EQ(complete(doc, source, 0), 0);
  EXPECT_EQ(fileBytes(source), broken);
  EXPECT_EQ(listing(directory), files);

  // Where the directory cannot take the new file, neither is the source touched (the superuser writes
  // everywhere, so only others see this refused).
  {
    std::ofstream restore(source, std::ios::binary | std::ios::trunc);
    restore << original;
  }
  if (geteuid() != 0) {
    ASSERT_EQ(chmod(directory.c_str(), 0555), 0);
    EXPECT_NE(save(doc, source), 0);
    EXPECT_EQ(complete(doc, source, 0), 0);
    // The permission is restored before the checks that follow. The last save needs to write to
    // this directory, and so does the removal of the test's files.
    EXPECT_EQ(chmod(directory.c_str(), 0755), 0);
    EXPECT_EQ(fileBytes(source), original);
    EXPECT_EQ(listing(directory), files);
  }

  // With the source whole again the save replaces it.
  ASSERT_EQ(save(doc, source), 0);
  EXPECT_EQ(complete(doc, source, 1), 0);
  // After the save the directory has the same names as at the start, so the new content went in
  // under the old name without anything left beside it.
  EXPECT_EQ(listing(directory), files);
  Edr *again = load(source);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(sheets(again), sheets(doc));
}

// A stream that the save merely copies is damaged after the document was loaded. The error must
// come from copying "Extra"; passing over it would lose the user's data without notice. Its 6000
// bytes put it above the mini-stream limit, so its chain is in the main allocation table.
TEST_F(XlsSave, AStreamWhoseReadFailsFailsTheSave) {
  const std::string source = makeFile({{u"Workbook", sampleWorkbook()}, {u"Extra", std::string(6000, 'E')}}, false);
  Edr *doc = load(source);
  ASSERT_NE(doc, nullptr);
  // The allocation table sends the stream's chain, after its first sector, to a sector the file lacks.
  std::string bytes = fileBytes(source);
  ASSERT_GT(bytes.size(), 1024u);
  // In the header of a compound file, offset 48 has the first sector of the directory and offset
  // 76 the first sector of the allocation table. Sector n starts at 512 + n * 512.
  const uint32_t firstFat = le(bytes, 76, 4), directory = le(bytes, 48, 4);
  uint32_t start = 0xFFFFFFFF;
  // A directory entry has 128 bytes, so one sector holds four. Root, "Workbook" and "Extra" fit in
  // the first, so no chain has to be followed to find the entry.
  for (size_t e = 0; e < 4; e++) {
    const size_t at = 512 + size_t{directory} * 512 + 128 * e;
    std::string name;
    // Names are stored as 16-bit units, so each second byte is taken. Five characters are enough
    // to tell this entry from the others.
    for (size_t i = 0; i < 5; i++) name += bytes[at + 2 * i];
    if (name == "Extra") start = le(bytes, at + 116, 4);
  }
  ASSERT_NE(start, 0xFFFFFFFFu);
  // One 512-byte table sector describes 128 sectors. Below that bound, the entry to change is in
  // the first table sector.
  ASSERT_LT(start, 128u);
  const size_t entry = 512 + size_t{firstFat} * 512 + 4 * start;
  const std::string far = u32(0x00FFFFF0);
  // The entry of the start sector gives the next sector of the chain. The stream still opens and
  // its first 512 bytes can be read; the failure comes in the middle of the copy.
  bytes.replace(entry, 4, far);
  {
    std::ofstream rewrite(source, std::ios::binary | std::ios::trunc);
    rewrite << bytes;
  }
  EXPECT_NE(save(doc, path("cut.xls")), 0);
  EXPECT_EQ(complete(doc, path("cut.xls"), 0), 0);
}

// The writers on a workbook made here, each record read back from the stream they wrote.
class XlsWriters : public XlsTest {
 protected:
  // Each test gets an empty workbook with the default palette, so colour indexes have known
  // colours. The save context borrows the workbook and the fixture's buffer and owns neither.
  void SetUp() override {
    XlsTest::SetUp();
    ASSERT_EQ(CompactTable_Workbook_create(0, &wb_), 0);
    ASSERT_EQ(SSheet_Palette_copyDefault(SSheet_PaletteBytes, wb_->palette), 0);
    save_.workbook = wb_;
    save_.buffer = buffer_;
  }
  // The workbook is destroyed with whatever it holds at this point, so a test that has lent it
  // arrays of its own must detach them first.
  void TearDown() override {
    CompactTable_Workbook_destroy(wb_);
    XlsTest::TearDown();
  }
  // Runs the writer into a new stream; its result and the records written.
  long run(const std::function<long(Excel_SaveContext *)> &writer, std::vector<Rec> *out) {
    static int n = 0;
    std::string file = path("writer" + std::to_string(n++) + ".xls");
    Url *u = urlOf(file);
    Ole_docFile *doc = nullptr;
    long err = Ole_docFile_create(u, &doc, ctx_);
    Url_destroy(u);
    // The stream is the one field that differs between runs; other fields of the context, such as
    // marks of what is already written, stay as they are from one run to the next.
    if (err == 0) err = Ole_stream_createByName(doc, &save_.workbookStream, 0, u"Workbook");
    save_.newFile = doc;
    long result = err == 0 ? writer(&save_) : err;
    // The file is closed after a failed writer too. The result therefore shows what was written up
    // to the error, and the caller gets the error itself as the return value.
    Ole_stream_close(&save_.workbookStream);
    Ole_docFile_sync(doc);
    Ole_docFile_close(&doc);
    save_.newFile = nullptr;
    Url *r = urlOf(file);
    Ole_docFile *back = nullptr;
    std::string bytes;
    // The records are read through a newly opened file and not from memory, so the test sees what
    // really reached the file.
    if (Ole_docFile_open(r, &back, ctx_) == 0) {
      Ole_stream *s = nullptr;
      if (Ole_stream_openByName(back, &s, 0, u"Workbook") == 0) {
        bytes.resize(Ole_stream_size(s));
        uint32_t got = 0;
        if (!bytes.empty()) Ole_stream_readBlock(s, uint32_t(bytes.size()), &got, bytes.data());
        Ole_stream_close(&s);
      }
      Ole_docFile_close(&back);
    }
    Url_destroy(r);
    *out = records(bytes);
    return result;
  }
  // The workbook holds fonts as style rules, not as file records. The font is converted with the
  // current palette, so its colour is fixed at this point: changing the palette later does not
  // change a font that was already added.
  void addFont(Excel_Font font) {
    Edr_StyleRule *rule = nullptr;
    ASSERT_EQ(Edr_StyleRule_create(&rule), 0);
    ASSERT_EQ(SSheet_Style_createFontRule(&font, wb_->palette, rule), 0);
    // The array grows by one and the count is raised after the rule is stored, so the count covers
    // valid rules at each step.
    auto *grown =
        static_cast<Edr_StyleRule **>(Pal_Mem_realloc(wb_->fonts, (wb_->fontCount + 1) * sizeof(Edr_StyleRule *)));
    ASSERT_NE(grown, nullptr);
    wb_->fonts = grown;
    wb_->fonts[wb_->fontCount++] = rule;
  }

  CompactTable_Workbook *wb_ = nullptr;
  Excel_SaveContext save_{};
  // The buffer is as large as the longest record body, so a writer can build any single record in
  // it.
  uint8_t buffer_[Excel_MaxRecordBody] = {};
};

TEST_F(XlsWriters, FontsFromTheirRules) {
  char16_t arial[] = u"Arial";
  char16_t wide[] = u"\x0416ont";
  // 10.5 points in twips, bold through its weight, italic, double underline, a palette colour.
  Excel_Font first{};
  first.height = 210;
  first.weight = 700;
  first.colourIndex = 10;
  first.underline = 2;
  first.options = 2;
  first.name = arial;
  addFont(first);
  Excel_Font second{};
  second.height = 200;
  // A weight of 500 is expected to set the bold bit as well, while the weight itself is written as
  // 500. The bit is derived from the weight and does not come from the options.
  second.weight = 500;
  second.colourIndex = 8;
  second.escapement = 2;
  second.name = wide;
  addFont(second);
  std::vector<Rec> recs;
  // The second call runs only if the first returned 0, and it must write nothing. The || also
  // turns any error into 1, which still fails the comparison with 0.
  ASSERT_EQ(run([](Excel_SaveContext *s) { return excel_save::fonts(s) || excel_save::fonts(s); }, &recs), 0);
  ASSERT_EQ(recs.size(), 2u);  // once per save
  const std::string &a = recs[0].body;
  EXPECT_EQ(le(a, 0, 2), 210u);
  // Bit 0 is the bold flag made from the weight of 700, and bit 1 the italic flag given in
  // options.
  EXPECT_EQ(le(a, 2, 2) & 1, 1u);
  EXPECT_EQ(le(a, 2, 2) & 2, 2u);
  // The colour went from index 10 to an RGB value in the rule and back to an index, so this checks
  // the search in the palette.
  EXPECT_EQ(le(a, 4, 2), 10u);
  EXPECT_EQ(le(a, 6, 2), 700u);
  EXPECT_EQ(uint8_t(a[10]), 2);
  EXPECT_EQ(uint8_t(a[12]), 1);
  // The name is stored with its length and a width flag of 0. The second font has a character
  // above 255, so its flag is 1 and each of its characters takes two bytes.
  EXPECT_EQ(a.substr(14), u8(5) + u8(0) + "Arial");
  const std::string &b = recs[1].body;
  EXPECT_EQ(le(b, 6, 2), 500u);
  EXPECT_EQ(le(b, 2, 2) & 1, 1u);
  EXPECT_EQ(le(b, 8, 2), 2u);
  EXPECT_EQ(b.substr(14), u8(4) + u8(1) + u16(0x0416) + u16('o') + u16('n') + u16('t'));
}

// A workbook palette of its own may hold no black: black text keeps the fixed black of index 0 rather than
// the palette's nearest (here light grey) colour; a colour the palette holds keeps its palette index.
TEST_F(XlsWriters, AFontColourThePaletteLacksTakesItsFixedIndex) {
  char16_t arial[] = u"Arial";
  Excel_Font black{};
  black.height = 200;
  black.weight = 400;
  black.colourIndex = 8;  // black in the default palette
  black.name = arial;
  addFont(black);
  Excel_Font red = black;
  red.colourIndex = 10;
  addFont(red);
  // Palette entry k has the file index k + 8, so entry 2 is the red of index 10. The fonts were
  // added before this loop, so they still hold real black and red although the palette no longer
  // has a black.
  for (int32_t k = 0; k < SSheet_PaletteEntries; k++)
    if (k != 2) wb_->palette[k] = 0xFFCDCDCD;  // light grey everywhere but the red of index 10
  std::vector<Rec> recs;
  ASSERT_EQ(run([](Excel_SaveContext *s) { return excel_save::fonts(s); }, &recs), 0);
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(le(recs[0].body, 4, 2), 0u);
  // The red is an exact match in the palette, so it keeps its index and is not moved to one of the
  // fixed colours.
  EXPECT_EQ(le(recs[1].body, 4, 2), 10u);
}

TEST_F(XlsWriters, FormatsWhereRecordsCarryThemOrTheFileGaveItsOwn) {
  // The model as an import leaves it: the built-in formats, then those the file stored.
  save_.ctx = ctx_;
  ASSERT_EQ(SSheet_Format_setDefaultFormats(wb_, ctx_), 0);
  // The text ends in the last digit of the index, so each format can be recognised: 164 gives
  // "0.04" and 50 gives "0.00". The list mixes indexes in the range of the built-in formats with
  // two from 164 upwards.
  for (int32_t index : {5, 30, 45, 50, 59, 164, 170}) {
    std::u16string text = u"0.0" + std::u16string(1, char16_t(u'0' + index % 10));
    // The extra zeroed unit from calloc ends the string, since the copy below does not write a
    // terminator.
    auto *copy = static_cast<char16_t *>(Pal_Mem_calloc(text.size() + 1, sizeof(char16_t)));
    std::copy(text.begin(), text.end(), copy);
    ASSERT_EQ(CompactTable_Workbook_setFormatString(wb_, index, copy), 0);
  }
  std::vector<Rec> recs;
  ASSERT_EQ(run(excel_save::formats, &recs), 0);
  std::map<uint32_t, std::string> written;
  // The map goes by the format index in the first two bytes, and the rest is the text as stored.
  // The order in which records were written plays no part in these checks.
  for (const Rec &r : recs) written[le(r.body, 0, 2)] = r.body.substr(2);
  // Formats of their own at indexes that need no record for a built-in one are kept: an older writer's
  // dates at 50 and up would otherwise read back as plain numbers.
  for (uint32_t own : {30u, 45u, 50u, 59u, 164u, 170u}) EXPECT_EQ(written.count(own), 1u) << own;
  EXPECT_EQ(written[50], u16(4) + u8(0) + "0.00");
  EXPECT_EQ(written[164], u16(4) + u8(0) + "0.04");
  // The built-in formats as they stand need no record; those that always have one keep it.
  for (uint32_t builtIn : {0u, 1u, 9u, 14u, 22u, 37u, 49u}) EXPECT_EQ(written.count(builtIn), 0u) << builtIn;
  EXPECT_EQ(written.count(5), 1u);
  EXPECT_EQ(written.count(41), 1u);
}

TEST_F(XlsWriters, CellFormatsWithTheirFillsAndBorders) {
  CompactTable_XF solid{};
  solid.fls = 1;
  // The colour is given directly as RGB and not as an index. The file's XF has room for 7-bit
  // indexes only, so the writer must choose the nearest palette entry, which is index 10 in the
  // check below.
  solid.icvFore = CompactTable_ColourIndex_Direct;
  solid.rgbFore = 0xFF0000FE;  // nearly red: the palette's red stands for it
  solid.icvBack = 64;
  // Index 200 has no format string in this workbook, so it is written as 0, the general format,
  // and not as a reference to nothing.
  solid.ifmt = 200;  // a custom format the workbook does not have
  CompactTable_XF pattern{};
  pattern.fls = 2;
  pattern.icvFore = 12;
  pattern.ifmt = 14;  // built in
  pattern.style = 1;
  pattern.parent = 0xFFF;
  pattern.editFlags = CompactTable_XF_Locked | CompactTable_XF_QuotePrefix;
  pattern.borderStyle[CompactTable_Border_Left] = 1;
  pattern.borderStyle[CompactTable_Border_Bottom] = 2;
  pattern.borderStyle[CompactTable_Border_RisingDiagonal] = 3;
  pattern.icvBorder[CompactTable_Border_Left] = 9;
  pattern.icvBorder[CompactTable_Border_RisingDiagonal] = 17;
  // Asking for the index is also what adds the format to the workbook. The two differ, so they
  // become two entries and are written in this order.
  ASSERT_NE(CompactTable_Workbook_XF_getIndex(wb_, &solid, 0), CompactTable_XF_NoIndex);
  ASSERT_NE(CompactTable_Workbook_XF_getIndex(wb_, &pattern, 0), CompactTable_XF_NoIndex);
  std::vector<Rec> recs;
  ASSERT_EQ(run(excel_save::xfs, &recs), 0);
  ASSERT_EQ(recs.size(), 2u);
  const std::string &s = recs[0].body;
  ASSERT_EQ(s.size(), 20u);
  EXPECT_EQ(le(s, 2, 2), 0u);
  // The top 6 bits of the word at offset 14 are the fill pattern. Replacing the colour must not
  // turn the solid fill into another pattern.
  EXPECT_EQ(le(s, 14, 4) >> 26, 1u);  // still solid
  EXPECT_EQ(le(s, 18, 2) & 0x7F, 10u);
  // The word at offset 18 holds the foreground in its low 7 bits and the background in the next 7.
  EXPECT_EQ(le(s, 18, 2) >> 7, 64u);
  EXPECT_EQ(uint8_t(s[9]), 0);
  const std::string &p = recs[1].body;
  EXPECT_EQ(le(p, 2, 2), 14u);
  // The bits are 1 for locked, 4 for a style, 8 for the quote prefix, and the parent 0xFFF moved
  // up by 4 bits, which gives 0xFFF0.
  EXPECT_EQ(le(p, 4, 2), 1u | 4u | 8u | 0xFFF0u);
  // The style format has all bits of this byte set, while the cell format above has none.
  EXPECT_EQ(uint8_t(p[9]), 0xFF);
  // In the first word the line styles take 4 bits each, left at bit 0 and bottom at bit 12, and
  // the left colour starts at bit 16. The diagonal's direction is in the top two bits, but its
  // colour and style are in the second word, at bits 14 and 21.
  const uint32_t border1 = le(p, 10, 4), border2 = le(p, 14, 4);
  EXPECT_EQ(border1 & 0xF, 1u);
  EXPECT_EQ((border1 >> 12) & 0xF, 2u);
  EXPECT_EQ((border1 >> 16) & 0x7F, 9u);
  EXPECT_EQ(border1 >> 30, 2u);  // the rising line only
  EXPECT_EQ((border2 >> 14) & 0x7F, 17u);
  EXPECT_EQ((border2 >> 21) & 0xF, 3u);
  EXPECT_EQ(border2 >> 26, 3u);  // model pattern 2 is the file's 3
}

TEST_F(XlsWriters, SheetsAndExternalReferences) {
  char16_t empty[] = u"";
  char16_t named[] = u"Data";
  // The sheets form a linked list, so they are declared from last to first: each needs the address
  // of the one behind it.
  Excel_SaveSheet third{0,       2,       0,      Excel_SaveSheet_Module, nullptr, nullptr, nullptr, empty, nullptr,
                        nullptr, nullptr, nullptr};
  Excel_SaveSheet second{
      0, 0, 0, Excel_SaveSheet_Worksheet, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &third};
  Excel_SaveSheet first{0,       1,       1,      Excel_SaveSheet_Chart, nullptr, nullptr, nullptr, named, nullptr,
                        nullptr, nullptr, &second};
  save_.sheets = &first;
  CompactTable_SupBook internal{};
  internal.sheetCount = 3;
  wb_->supBooks = &internal;
  wb_->supBookCount = 1;
  // The second entry uses -2 for both sheets, a reference without a particular sheet. It has to
  // come out as 0xFFFE in the 16-bit fields.
  CompactTable_ExternSheet entries[2] = {{0, nullptr, 1, 2}, {0, nullptr, -2, -2}};
  wb_->externSheets = entries;
  wb_->externSheetCount = 2;
  std::vector<Rec> recs;
  long err = run(
      [](Excel_SaveContext *s) {
        // Each writer runs only if the one before succeeded. The order fixes the records: three
        // BOUNDSHEETs, one supporting book, one EXTERNSHEET.
        long e = excel_save::boundsheets(s);
        if (e == 0) e = excel_save::externalbooks(s);
        if (e == 0) e = excel_save::externsheets(s);
        return e;
      },
      &recs);
  // These arrays live on the test's stack and the workbook would free them in TearDown. They are
  // detached before the first assertion, because a failing ASSERT leaves the test at once.
  wb_->supBooks = nullptr;
  wb_->supBookCount = 0;
  wb_->externSheets = nullptr;
  wb_->externSheetCount = 0;
  ASSERT_EQ(err, 0);
  ASSERT_EQ(recs.size(), 5u);
  // The position is written as 0, because the sheet's BOF does not exist yet. The writer notes
  // where each record stands in boundsheetPosition, so the real value can be put in later.
  EXPECT_EQ(recs[0].body, u32(0) + u8(1) + u8(2) + u8(4) + u8(0) + "Data");
  // A sheet without a name pointer is called "Unnamed", while an empty name, as in the third
  // sheet, is written empty.
  EXPECT_EQ(recs[1].body, u32(0) + u8(0) + u8(0) + u8(7) + u8(0) + "Unnamed");
  EXPECT_EQ(recs[2].body, u32(0) + u8(2) + u8(6) + u8(0) + u8(0));
  EXPECT_EQ(first.boundsheetPosition, recs[0].position);
  EXPECT_EQ(third.boundsheetPosition, recs[2].position);
  EXPECT_EQ(recs[3].body, u16(3) + u16(0x0401));
  EXPECT_EQ(recs[4].body, u16(2) + u16(0) + u16(1) + u16(2) + u16(0) + u16(0xFFFE) + u16(0xFFFE));

  // More entries than one record holds.
  std::vector<CompactTable_ExternSheet> many(1371, CompactTable_ExternSheet{0, nullptr, 0, 0});
  wb_->externSheets = many.data();
  // A record body holds up to 8224 bytes. With a 2-byte count and 6 bytes per entry, 1370 entries
  // take 8222 bytes and 1371 would take 8228, so this is the first count that has to be refused.
  wb_->externSheetCount = 1371;
  EXPECT_EQ(run(excel_save::externsheets, &recs), Excel_Save_Err_TooLong);
  wb_->externSheets = nullptr;
  wb_->externSheetCount = 0;
}

TEST_F(XlsWriters, LongBodiesGoOnInContinueRecords) {
  std::string body(20000, 'b');
  std::vector<Rec> recs;
  ASSERT_EQ(run(
                [&](Excel_SaveContext *s) {
                  return excel_save::writeBigRecord(s, 0x00FF, reinterpret_cast<const uint8_t *>(body.data()),
                                                    body.size());
                },
                &recs),
            0);
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[0].id, 0x00FF);
  EXPECT_EQ(recs[1].id, 0x003C);
  EXPECT_EQ(recs[2].id, 0x003C);
  EXPECT_EQ(recs[0].body.size(), 8224u);
  EXPECT_EQ(recs[1].body.size(), 8224u);
  // The rest is 20000 - 16448 = 3552 bytes, so the last record is shorter and no empty one
  // follows.
  EXPECT_EQ(recs[2].body.size(), 20000u - 2 * 8224);
}

// encodeString writes as much of a text as fits the room, and returns the number of characters
// taken. The cases check how it picks the width for such a part, when it gives up, and how far it
// moves the cursor.
TEST(XlsStrings, EncodeByTheStringRule) {
  struct Case {
    std::u16string text;
    size_t room;
    uint16_t runs;
    bool phonetic;
    uint32_t fit;
    std::string bytes;
  };
  // A room of 6 leaves 5 bytes behind the flag. "abcdefgh" fits with 5 characters. In "abc" plus
  // 0x0416 the wide character is among those 5, so the part becomes 16-bit and holds 2. A room of
  // 5 takes nothing, not even the flag. With runs and phonetic data the flag is 0x0C, followed by
  // the run count and the size 99.
  const std::vector<Case> cases = {
      {u"abc", 20, 0, false, 3, u8(0) + "abc"},
      {u"a\x0416", 20, 0, false, 2, u8(1) + u16('a') + u16(0x0416)},
      {u"abcdefgh", 6, 0, false, 5, u8(0) + "abcde"},
      {u"abc\x0416", 6, 0, false, 2, u8(1) + u16('a') + u16('b')},
      // A character above 255 past the room leaves the part 8-bit.
      {u"abcdef\x0416", 6, 0, false, 5, u8(0) + "abcde"},
      {u"ab", 20, 2, true, 2, u8(0x0C) + u16(2) + u32(99) + "ab"},
      {u"abc", 5, 0, false, 0, ""},
  };
  for (const Case &c : cases) {
    // The buffer is exactly as large as the room and is filled with 0xEE, so bytes that were not
    // written cannot be mistaken for zeros of the result.
    std::vector<uint8_t> buffer(c.room, 0xEE);
    uint8_t *cursor = buffer.data();
    uint8_t *slot = nullptr;
    // The cursor is moved by the call, so its distance from the start gives the number of bytes
    // written. The slot is asked for only in the phonetic case, where it must point at the size
    // behind the flag and the run count, at offset 3.
    uint32_t fit = excel_save::encodeString(&cursor, buffer.data() + buffer.size(), c.text.c_str(),
                                            uint32_t(c.text.size()), c.runs, c.phonetic ? &slot : nullptr, 99);
    EXPECT_EQ(fit, c.fit);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer.data()), size_t(cursor - buffer.data())), c.bytes);
    if (c.phonetic) EXPECT_EQ(slot, buffer.data() + 3);
  }
}

// The corpus saved and read back by independent readers: the compound file's entries, and the sheets,
// fonts, XFs, formats and shared strings of the globals.

// ---- Worksheets ----------------------------------------------------------------------------------------

// The records of the saved workbook's first worksheet, BOF to EOF.
std::vector<Rec> firstSheet(const std::string &book) {
  for (const Rec &r : records(book)) {
    if (r.id != 0x0085) continue;
    std::vector<Rec> out;
    const uint32_t at = le(r.body, 0, 4);
    // The piece is split from the BOF, so its positions start at 0. Adding the offset makes them
    // positions in the whole stream, which is what INDEX and DBCELL records refer to.
    for (Rec x : records(book.substr(at))) {
      x.position += at;
      out.push_back(x);
      if (x.id == 0x000A) break;
    }
    return out;
  }
  return {};
}

std::vector<uint16_t> idsOf(const std::vector<Rec> &recs) {
  std::vector<uint16_t> ids;
  for (const Rec &r : recs) ids.push_back(r.id);
  return ids;
}

// The value is the raw RK number. For a whole number it is the number times 4 plus 2, the 2 being
// the mark for an integer. The format index 15 is that of an ordinary cell.
std::string rk(uint16_t row, uint16_t column, uint32_t value) {
  return record(0x027E, u16(row) + u16(column) + u16(15) + u32(value));
}

// The sheet's records are given in a jumbled order with one that the writer does not know. The
// test checks that the save sorts them, drops the unknown one and chooses the record type of each
// cell by its value.
TEST_F(XlsSave, AWorksheetComesOutInTheTablesOrderWithItsProtection) {
  const std::string window = record(0x023E, u16(0x06B6) + u16(0) + u16(0) + u16(64) + u16(0) + u16(0) + u16(0) + u32(0));
  // The values sit at the edges of the 30-bit integers of an RK: 536870911 is the largest,
  // 536870912 is one too many, and -536870912 is the smallest. The 2.0 comes in as a NUMBER and
  // should go out as an RK, while 2.5 is no whole number.
  const std::string cells = rk(0, 0, 536870911u * 4 + 2) + number(0, 1, 2.0) + number(0, 2, 536870912.0) +
                            number(0, 3, 2.5) + number(1, 0, -536870912.0);
  const std::string sheet = record(0x0041, u16(0) + u16(3) + u16(3) + u16(0) + u8(2) + u8(0)) +  // PANE first
                            record(0x0012, u16(1)) + record(0x0013, u16(0xCAFE)) + record(0x0063, u16(1)) +
                            record(0x00DD, u16(1)) + record(0x0099, u16(2304)) + record(0x0055, u16(12)) +
                            record(0x01C0, u16(7)) + cells + window;
  Edr *doc = load(makeFile({{u"Workbook", workbook("", {{"Sheet", sheet}})}}, false));
  ASSERT_NE(doc, nullptr);
  std::string out = path("table-order.xls");
  ASSERT_EQ(save(doc, out), 0);
  const std::vector<Rec> recs = firstSheet(stream(out, u"Workbook"));
  const std::vector<uint16_t> ids = idsOf(recs);
  auto at = [&](uint16_t id) { return std::find(ids.begin(), ids.end(), id) - ids.begin(); };
  auto has = [&](uint16_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
  // The positions are compared below through at(), which gives the end of the list for a missing
  // record. Without this check a missing record could pass as one that comes late.
  ASSERT_TRUE(has(0x0012) && has(0x0013) && has(0x0063) && has(0x00DD) && has(0x0041));
  EXPECT_FALSE(has(0x01C0));  // a record the table does not name
  EXPECT_EQ(recs[at(0x0013)].body, u16(0xCAFE));
  EXPECT_LT(at(0x0012), at(0x0013));
  EXPECT_LT(at(0x00DD), at(0x0041));  // PANE after the protection
  EXPECT_LT(at(0x023E), at(0x0099));  // STANDARDWIDTH after WINDOW2
  EXPECT_EQ(recs[at(0x0055)].body, u16(12));
  EXPECT_LT(at(0x020B), at(0x0055));
  // INDEX points at DEFCOLWIDTH.
  EXPECT_EQ(le(recs[at(0x020B)].body, 12, 4), recs[at(0x0055)].position);
  // RK for the whole numbers of the RK range, NUMBER for the others.
  std::map<std::pair<uint32_t, uint32_t>, uint16_t> kinds;
  for (const Rec &r : recs)
    if (r.id == 0x027E || r.id == 0x0203) kinds[{le(r.body, 0, 2), le(r.body, 2, 2)}] = r.id;
  EXPECT_EQ(kinds[std::make_pair(0u, 0u)], 0x027E);
  EXPECT_EQ(kinds[std::make_pair(0u, 1u)], 0x027E);
  EXPECT_EQ(kinds[std::make_pair(0u, 2u)], 0x0203);
  EXPECT_EQ(kinds[std::make_pair(0u, 3u)], 0x0203);
  EXPECT_EQ(kinds[std::make_pair(1u, 0u)], 0x027E);
  for (const Rec &r : recs)
    if (r.id == 0x027E && le(r.body, 0, 2) == 0 && le(r.body, 2, 2) == 0) EXPECT_EQ(le(r.body, 6, 4), 536870911u * 4 + 2);
  // The saved file reads back with the same cells.
  Edr *again = load(out);
  ASSERT_NE(again, nullptr);
  CompactTable *table = CompactTable_Workbook_retrieveFromEdr(again)->sheets->content.table;
  ASSERT_NE(table, nullptr);
  CompactTable_CellAddress a{0, 2};
  const CompactTable_CellFormat *v = CompactTable_findCellFormat(table->cellFormats, &a);
  // The cell just above the RK range is the one to look up, since writing it as an RK would lose
  // its value.
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->value.number, 536870912.0);
  EXPECT_EQ(table->info->defaultColumnChars, 12);
}

// INDEX points at the DBCELL of each block, and the DBCELL points back at the first ROW of its
// block. The test follows this chain for a number of rows just above a full block, for exactly one
// block, and for two blocks with a rest.
TEST_F(XlsSave, RowsGoInBlocksOf32WithTheirDbCells) {
  struct Case {
    uint16_t rows;
    size_t blocks;
  } cases[] = {{33, 2}, {32, 1}, {70, 3}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rows);
    std::string cells;
    // Each row has one cell, in columns 0 to 2 in turn. The added half keeps the values out of the
    // RK form.
    for (uint16_t r = 0; r < c.rows; r++) cells += number(r, uint16_t(r % 3), r + 0.5);
    Edr *doc = load(makeFile({{u"Workbook", workbook("", {{"Rows", cells}})}}, false));
    ASSERT_NE(doc, nullptr);
    std::string out = path("rows" + std::to_string(c.rows) + ".xls");
    ASSERT_EQ(save(doc, out), 0);
    const std::vector<Rec> recs = firstSheet(stream(out, u"Workbook"));
    std::map<uint32_t, const Rec *> byPosition;
    // The map points into recs, so recs must not change while the map is in use.
    for (const Rec &r : recs) byPosition[r.position] = &r;
    const Rec *index = nullptr;
    for (const Rec &r : recs)
      if (r.id == 0x020B) index = &r;
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(le(index->body, 8, 4), c.rows);
    // One slot is always there and one more comes for each full block of 32 rows. With 33 rows
    // there are two slots for two blocks, but 32 rows also give two slots for a single block, so
    // the last one stays 0 and is skipped below.
    ASSERT_EQ(index->body.size(), 20u + 4 * (c.rows / 32));
    size_t filled = 0;
    for (size_t slot = 16; slot + 4 <= index->body.size(); slot += 4) {
      const uint32_t dbcell = le(index->body, slot, 4);
      if (dbcell == 0) continue;
      filled++;
      ASSERT_TRUE(byPosition.count(dbcell));
      const Rec *d = byPosition[dbcell];
      ASSERT_EQ(d->id, 0x00D7);
      // The first field of a DBCELL is a distance backwards from the DBCELL itself, so it is
      // subtracted from its position to reach the ROW.
      const uint32_t first = dbcell - le(d->body, 0, 4);
      ASSERT_TRUE(byPosition.count(first));
      EXPECT_EQ(byPosition[first]->id, 0x0208);
      // Filled blocks are counted from 1, so the second one must begin with row 32.
      EXPECT_EQ(le(byPosition[first]->body, 0, 2), (filled - 1) * 32);
      EXPECT_EQ(le(byPosition[first]->body, 12, 2) & 0x100, 0x100u);
    }
    EXPECT_EQ(filled, c.blocks);
    Edr *again = load(out);
    ASSERT_NE(again, nullptr);
    CompactTable *table = CompactTable_Workbook_retrieveFromEdr(again)->sheets->content.table;
    // The last row r has its cell in column r % 3 and the value r + 0.5. For 33 rows this is row
    // 32, column 2, with 32.5.
    CompactTable_CellAddress last{c.rows - 1, (c.rows - 1) % 3};
    const CompactTable_CellFormat *v = CompactTable_findCellFormat(table->cellFormats, &last);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->value.number, c.rows - 0.5);
  }
}

// The empty cells of a row as the grid holds them: column and XF of each, row by row.
std::map<int32_t, std::vector<std::pair<int32_t, uint16_t>>> emptyCells(const CompactTable *table) {
  // A grid may have no cell array at all, which gives an empty map. Within a row the cells keep
  // the order of the grid, so the comparison covers that too.
  std::map<int32_t, std::vector<std::pair<int32_t, uint16_t>>> out;
  for (uint32_t i = 0; table->cells != nullptr && i < table->cells->count; i++) {
    const CompactTable_CellData &c = table->cells->cells[i];
    if (c.type == CompactTable_CellType_Empty) out[c.address.row].push_back({c.address.column, c.xfIndex});
  }
  return out;
}

TEST_F(XlsSave, AFormattedRowKeepsItsXfAndGetsNoBlanksItsReadingMakes) {
  // The third word is one past the last column of the row. The last two are the options and the XF
  // of the row, and the test reads these back from offsets 12 and 14.
  auto row = [](uint16_t r, uint16_t colMac, uint16_t options, uint16_t xfIndex) {
    return record(0x0208, u16(r) + u16(0) + u16(colMac) + u16(255) + u16(0) + u16(0) + u16(options) + u16(xfIndex));
  };
  auto blank = [](uint16_t r, uint16_t c, uint16_t xfIndex) { return record(0x0201, u16(r) + u16(c) + u16(xfIndex)); };
  // Row 1 is formatted with XF 17 and holds a number and a blank of another XF; row 2 is formatted and
  // hidden, which reading does not fill, and holds a blank of the row's own XF.
  const std::string globals = xf(0, 0) + xf(0, 0) + xf(0, 0);
  // Row 3 has a number but no ROW record in the source, so it serves as the row without a format.
  // Both formatted rows hold a blank that must survive, one with a different XF and one with the
  // same XF as its row.
  const std::string sheet = row(1, 3, 0x0180, 17) + row(2, 1, 0x01C0, 17) + number(1, 1, 4) + blank(1, 2, 18) +
                            blank(2, 0, 17) + number(3, 0, 1);
  Edr *doc = load(makeFile({{u"Workbook", workbook(globals, {{"Rows", sheet}})}}, false));
  ASSERT_NE(doc, nullptr);
  const auto before = emptyCells(CompactTable_Workbook_retrieveFromEdr(doc)->sheets->content.table);
  // The source has a single blank in row 1, so more than two empty cells prove that reading filled
  // the row. Without this, the check for superfluous blanks would have nothing to test.
  ASSERT_GT(before.at(1).size(), 2u);  // the row's own blanks, made by reading it
  std::string out = path("formatted-row.xls");
  ASSERT_EQ(save(doc, out), 0);
  const std::vector<Rec> recs = firstSheet(stream(out, u"Workbook"));
  std::map<uint32_t, std::pair<uint32_t, uint32_t>> rows;  // options and XF word by row
  std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> blanks;
  for (const Rec &r : recs) {
    // The word at offset 12 holds the options and the one at 14 the XF. Comparing both shows that
    // the flag for a formatted row and its format are written together.
    if (r.id == 0x0208) rows[le(r.body, 0, 2)] = {le(r.body, 12, 2), le(r.body, 14, 2)};
    if (r.id == 0x0201) blanks.emplace_back(le(r.body, 0, 2), le(r.body, 2, 2), le(r.body, 4, 2));
  }
  ASSERT_TRUE(rows.count(1) && rows.count(2));
  EXPECT_EQ(rows[1], std::make_pair(0x0180u, 17u));
  EXPECT_EQ(rows[2], std::make_pair(0x01C0u, 17u));
  EXPECT_EQ(rows[3].second, 0u);  // a row without a format of its own
  // Only the blanks the source had: not those that the row's format stands for.
  EXPECT_EQ(blanks, (std::vector<std::tuple<uint32_t, uint32_t, uint32_t>>{{1, 2, 18}, {2, 0, 17}}));
  // Read again, the row's empty cells are as before.
  Edr *again = load(out);
  ASSERT_NE(again, nullptr);
  const auto after = emptyCells(CompactTable_Workbook_retrieveFromEdr(again)->sheets->content.table);
  // The blanks left out of the file have to come back from the format of the row alone, with the
  // same columns and XFs.
  EXPECT_EQ(after.at(1), before.at(1));
  EXPECT_EQ(after.at(2), before.at(2));
}

TEST_F(XlsSave, FormulasMergedRangesAndColumnsReadBack) {
  // =1+2 with a text result, a shared formula of two cells and an array formula.
  const std::string plus = u8(0x1E) + u16(1) + u8(0x1E) + u16(2) + u8(0x03);
  // A text result has 0xFFFF in the last two of the 8 bytes where a number would stand. The text
  // itself follows the formula in a STRING record.
  const std::string textResult = u8(0) + std::string(5, '\0') + u16(0xFFFF);
  const std::string formula = record(0x0006, u16(0) + u16(0) + u16(15) + textResult + u16(0) + u32(0) +
                                                 u16(uint16_t(plus.size())) + plus) +
                              record(0x0207, u16(2) + u8(0) + "hi");
  // The reference is relative: row 0 and column 0xFF mean the same row and one column to the left,
  // as the content "=B2*2" of C2 shows.
  const std::string shared = u8(0x2C) + u16(0) + u16(0xC0FF) + u8(0x1E) + u16(2) + u8(0x05);  // left cell * 2
  // Formula cells that share an expression hold just this 5-byte token with the row and column of
  // the cell that owns it, here row 1, column 2.
  const std::string exp = u8(0x01) + u16(1) + u16(2);
  auto cached = [](double d) { return f64(d); };
  std::string sheet = number(1, 1, 4) + number(2, 1, 5) + formula;
  // The first cell is followed by the shared formula for rows 1 to 2 of column 2. The second cell,
  // added next, has only the token, so it can be read only by way of this record.
  sheet += record(0x0006, u16(1) + u16(2) + u16(15) + cached(8) + u16(8) + u32(0) + u16(5) + exp) +
           record(0x04BC, u16(1) + u16(2) + u8(2) + u8(2) + u8(0) + u8(2) + u16(uint16_t(shared.size())) + shared);
  sheet += record(0x0006, u16(2) + u16(2) + u16(15) + cached(10) + u16(8) + u32(0) + u16(5) +
                              u8(0x01) + u16(1) + u16(2));
  const std::string arrayExp = u8(0x01) + u16(4) + u16(0);
  // The array covers rows 4 to 5 of column 0. Both cells hold a token that points at the first,
  // and the record with the expression comes right after that one.
  sheet += record(0x0006, u16(4) + u16(0) + u16(15) + cached(3) + u16(0) + u32(0) + u16(5) + arrayExp) +
           record(0x0221, u16(4) + u16(5) + u8(0) + u8(0) + u16(0) + u32(0) + u16(uint16_t(plus.size())) + plus);
  sheet += record(0x0006, u16(5) + u16(0) + u16(15) + cached(3) + u16(0) + u32(0) + u16(5) + arrayExp);
  // Columns 2 to 9 (the last of the grid) wider than the default.
  sheet += record(0x007D, u16(2) + u16(9) + u16(300) + u16(15) + u16(0) + u16(0));
  // 2,000 merged ranges over two records.
  for (int part = 0; part < 2; part++) {
    std::string body = u16(1000);
    for (int i = 0; i < 1000; i++) {
      // The rows run from 10 to 2009 without a gap, each range covering columns 4 and 5, so no two
      // ranges overlap.
      const uint16_t row = uint16_t(10 + part * 1000 + i);
      body += u16(row) + u16(row) + u16(4) + u16(5);
    }
    sheet += record(0x00E5, body);
  }
  Edr *doc = load(makeFile({{u"Workbook", workbook("", {{"F", sheet}})}}, false));
  ASSERT_NE(doc, nullptr);
  std::string out = path("formulas.xls");
  ASSERT_EQ(save(doc, out), 0);
  const std::vector<Rec> recs = firstSheet(stream(out, u"Workbook"));
  std::vector<size_t> merged, colinfo;
  bool stringAfterFormula = false, arrayAfterExp = false;
  for (size_t i = 0; i < recs.size(); i++) {
    const Rec &r = recs[i];
    if (r.id == 0x00E5) merged.push_back(le(r.body, 0, 2));
    if (r.id == 0x007D) colinfo.push_back(i);
    // A STRING or ARRAY record belongs to the formula directly before it, so it is not enough that
    // the record exists: it has to be the very next one.
    if (r.id == 0x0006 && le(r.body, 0, 2) == 0 && i + 1 < recs.size())
      stringAfterFormula = recs[i + 1].id == 0x0207 && recs[i + 1].body == u16(2) + u8(0) + "hi";
    if (r.id == 0x0006 && le(r.body, 0, 2) == 4 && i + 1 < recs.size()) {
      EXPECT_EQ(r.body.substr(20), u16(5) + arrayExp);
      EXPECT_EQ(le(r.body, 14, 2), 1u);
      arrayAfterExp = recs[i + 1].id == 0x0221 && le(recs[i + 1].body, 2, 2) == 5;
    }
  }
  EXPECT_TRUE(stringAfterFormula);
  EXPECT_TRUE(arrayAfterExp);
  // A body of 8224 bytes holds a 2-byte count and 1027 ranges of 8 bytes. The save fills the first
  // record and puts the other 973 in a second, whatever the division in the source was.
  EXPECT_EQ(merged, (std::vector<size_t>{1027, 973}));
  ASSERT_EQ(colinfo.size(), 1u);
  const Rec &c = recs[colinfo[0]];
  // The range ended at the last column of the grid, so it is written as reaching to column 256.
  // The width and XF are as given.
  EXPECT_EQ(c.body, u16(2) + u16(256) + u16(300) + u16(15) + u16(2) + u16(0));

  Edr *again = load(out);
  ASSERT_NE(again, nullptr);
  // The text is allocated for the caller, so it is copied to a string and freed here.
  auto content = [&](Edr *d, int32_t row, int32_t column) {
    CompactTable *t = CompactTable_Workbook_retrieveFromEdr(d)->sheets->content.table;
    CompactTable_CellAddress a{row, column};
    char16_t *text = nullptr;
    CompactTable_getCellContent(ctx_, t, &a, &text);
    std::string s = narrow(text);
    Pal_Mem_free(text);
    return s;
  };
  EXPECT_EQ(content(again, 0, 0), "=1+2");
  EXPECT_EQ(content(again, 1, 2), "=B2*2");
  EXPECT_EQ(content(again, 2, 2), "=B3*2");
  // For the array cells the expected content is not spelled out; it just has to be the same as in
  // the document that was saved.
  for (int32_t row : {4, 5}) EXPECT_EQ(content(again, row, 0), content(doc, row, 0));
  CompactTable *table = CompactTable_Workbook_retrieveFromEdr(again)->sheets->content.table;
  EXPECT_EQ(table->cells->mergeCount, 2000);
}

TEST_F(XlsSave, AFreshSheetGetsTheElevenRecords) {
  Edr *doc = load(makeFile({{u"Workbook", workbook("", {{"Fresh", number(0, 0, 1)}})}}, false));
  ASSERT_NE(doc, nullptr);
  CompactTable_Worksheet *entry = CompactTable_Workbook_retrieveFromEdr(doc)->sheets;
  // The sheet as one made in the model: no remembered records.
  CompactTable_Record *kept = entry->recordHeads[1];
  entry->recordHeads[1] = nullptr;
  std::string out = path("fresh.xls");
  long err = save(doc, out);
  // The records are put back before the result is checked. A failing ASSERT would leave the test,
  // and the list would then be missing when the document is destroyed.
  entry->recordHeads[1] = kept;
  ASSERT_EQ(err, 0);
  const std::vector<Rec> recs = firstSheet(stream(out, u"Workbook"));
  // The list is exact and in order: with nothing remembered from a file, each record here was made
  // by the writer itself from the grid.
  EXPECT_EQ(idsOf(recs), (std::vector<uint16_t>{0x0809, 0x020B, 0x0225, 0x0055, 0x0200, 0x0208, 0x027E, 0x00D7,
                                                 0x023E, 0x000A}));
  for (const Rec &r : recs)
    if (r.id == 0x023E) EXPECT_EQ(r.body, u16(0x236) + u16(0) + u16(0) + u16(64) + std::string(10, '\0'));
  ASSERT_NE(load(out), nullptr);
}

// The check is left to a script with readers that share no code with the library, so an error made
// alike in the writer and the importer would still show. Each missing tool or the missing corpus
// skips the test and does not fail it.
TEST(XlsSaveCorpus, IndependentReadersSeeTheSourcesGlobals) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  int status = 0;
  qz_test::runCommand("/usr/bin/python3 -c 'import xlrd, olefile' 2>/dev/null", &status);
  if (status != 0) GTEST_SKIP() << "python3-xlrd or python3-olefile missing";
  const std::string tool = qz_test::sourceDir() + "/build/host/qzconvert";
  struct stat st;
  if (stat(tool.c_str(), &st) != 0) GTEST_SKIP() << "no build/host/qzconvert";
  std::string out = qz_test::runCommand(
      "/usr/bin/python3 '" + qz_test::sourceDir() + "/scripts/xls-save-check' 2>/dev/null", &status);
  int passed = 0, failed = 0, skipped = 0;
  // The summary is the last line with " passed, ". The scan starts behind the line break before
  // it; if there is none, rfind gives npos, and adding 1 makes that 0, the start of the output.
  const size_t line = out.rfind(" passed, ");
  ASSERT_NE(line, std::string::npos) << out;
  ASSERT_EQ(std::sscanf(out.c_str() + out.rfind('\n', line) + 1, "%d passed, %d failed, %d skipped", &passed, &failed,
                        &skipped),
            3)
      << out;
  // Two workbooks carry number formats under indexes that FORMAT records never take, or font colours of
  // the fixed indexes below 8: those differ by the writer's rules.
  EXPECT_GE(passed, 65) << out;
  EXPECT_LE(failed, 2) << out;
}

// What chart capture gives of every chart of the document: per series its name, values and references.
struct SeriesSeen {
  std::string name;
  std::vector<double> values;
  std::string valuesReference;
  // The numbers are compared exactly, with no tolerance, because the file stores them as full
  // doubles and a save must not change them.
  bool operator==(const SeriesSeen &) const = default;
};
std::vector<std::vector<SeriesSeen>> chartsOf(Edr *doc) {
  // The type cache is kept here so that it is shared by all objects of the walk. It is destroyed
  // once, after the traversal.
  struct Walk {
    std::vector<std::vector<SeriesSeen>> charts;
    Edr_Chart_TypeCache *cache = nullptr;
  } walk;
  // The callback has no captures, so it can be passed as a plain function, and its state comes
  // through the data pointer. Objects that are not charts return 0 to go on, while an error is
  // passed back and makes the traversal return it.
  auto pre = [](Edr *d, Edr_Object *object, int *, int *, void *data) -> long {
    auto *w = static_cast<Walk *>(data);
    if (Edr_Chart_getObjectType(d, object, &w->cache) != Edr_Chart_Element_Chart) return 0;
    Edr_Chart *chart = nullptr;
    long err = Edr_Chart_captureFromEdr(d, object, nullptr, &chart);
    if (err != 0) return err;
    std::vector<SeriesSeen> list;
    for (int32_t i = 0; i < chart->series.count; i++) {
      const Edr_Chart_Series &s = chart->series.series[i];
      SeriesSeen seen{narrow(Edr_Chart_Series_getName(&s)), {}, narrow(s.valuesReference)};
      for (int32_t v = 0; v < s.values.count; v++) seen.values.push_back(s.values.entries[v].number);
      list.push_back(seen);
    }
    // The names and values have been copied into the list by now, so the captured chart can be
    // destroyed before the next object.
    Edr_Chart_destroy(chart);
    w->charts.push_back(list);
    return 0;
  };
  Edr_Object *root = nullptr;
  EXPECT_EQ(Edr_getRoot(doc, &root), 0);
  EXPECT_EQ(Edr_traverseHandle(doc, pre, nullptr, &walk, 1, root), 0);
  Edr_Obj_releaseHandle(doc, root);
  Edr_Chart_destroyTypeCache(walk.cache);
  return walk.charts;
}

TEST_F(XlsSave, EmbeddedChartsKeepTheirSeriesAndTakeTheModelsValues) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  Edr *doc = load(qz_test::corpusPath("sheet/poi--test-data_spreadsheet_WithTwoCharts.xls"));
  ASSERT_NE(doc, nullptr);
  const auto before = chartsOf(doc);
  ASSERT_EQ(before.size(), 2u);
  // The chart's first series and its first value are used below, so the test stops here if the
  // sample file does not have them.
  ASSERT_FALSE(before[0].empty());
  ASSERT_FALSE(before[0][0].values.empty());
  std::string out = path("two-charts.xls");
  ASSERT_EQ(save(doc, out), 0);
  EXPECT_EQ(complete(doc, out, 1), 0);
  Edr *again = load(out);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(chartsOf(again), before);

  // A value the first series shows, changed in its cell, is the saved chart's cached value.
  Edr_Chart_Reference reference;
  Edr_Chart_Reference_initialise(&reference);
  std::u16string text = qz_test::utf16(before[0][0].valuesReference);
  ASSERT_EQ(Edr_Chart_Reference_createFromString(text.c_str(), int32_t(text.size()), &reference), 0);
  const CompactTable_CellAddress cell = reference.kind == Edr_Chart_Reference_Cell
                                            ? CompactTable_CellAddress{reference.coordinates[1], reference.coordinates[3]}
                                            : CompactTable_CellAddress{reference.coordinates[1], reference.coordinates[5]};
  // The sheet name is copied before the reference that owns it is finalised. A name in quotes
  // loses them next, because the lookup works with the bare name.
  std::string sheetName = narrow(reference.sheet);
  Edr_Chart_Reference_finalise(&reference);
  if (sheetName.size() > 1 && sheetName.front() == '\'') sheetName = sheetName.substr(1, sheetName.size() - 2);
  CompactTable_Workbook *wb = CompactTable_Workbook_retrieveFromEdr(again);
  std::u16string wide = qz_test::utf16(sheetName);
  CompactTable_Worksheet *entry = CompactTable_Workbook_getWorksheetByName(wb, wide.c_str());
  ASSERT_NE(entry, nullptr);
  CompactTable_CellFormat *value = CompactTable_findCellFormat(entry->content.table->cellFormats, &cell);
  ASSERT_NE(value, nullptr);
  ASSERT_TRUE(value->kind == CompactTable_Value_Double || value->kind == CompactTable_Value_Integer);
  // The cell may have held an integer. Its kind is changed together with the number, as the kind
  // decides which member is read.
  value->kind = CompactTable_Value_Double;
  value->value.number = 4242.5;
  std::string changed = path("two-charts-changed.xls");
  ASSERT_EQ(save(again, changed), 0);
  size_t found = 0;
  for (const Rec &r : records(stream(changed, u"Workbook")))
    if (r.id == 0x0203 && r.body.size() == 14 && r.body.substr(6) == f64(4242.5)) found++;
  EXPECT_GE(found, 1u);
  Edr *third = load(changed);
  ASSERT_NE(third, nullptr);
  // The changed cell itself is also a NUMBER record, so the count above does not prove much about
  // the chart. Reading the chart back shows that its series follows the cell.
  EXPECT_EQ(chartsOf(third)[0][0].values[0], 4242.5);
}

// A drawing of more than one record's data: a group and a shape whose text property alone is 12,002 bytes.
TEST_F(XlsSave, ALongDrawingGoesOnInContinueRecordsWithWholeHeaders) {
  Edr *doc = load(makeFile({{u"Workbook", workbook("", {{"Shapes", number(0, 0, 1)}})}}, false));
  ASSERT_NE(doc, nullptr);
  CompactTable_Worksheet *entry = CompactTable_Workbook_retrieveFromEdr(doc)->sheets;
  ASSERT_EQ(entry->drawing, nullptr);
  // The drawing is built by hand and handed to the sheet. The workbook frees it through the
  // drawing services set in SetUp, so it has to come from the library's allocator.
  auto *drawing = static_cast<Escher_Drawing *>(Pal_Mem_calloc(1, sizeof(Escher_Drawing)));
  ASSERT_NE(drawing, nullptr);
  drawing->id = 1;
  drawing->lastShapeId = 1025;
  drawing->shapeCount = 2;
  drawing->shapeCapacity = 2;
  drawing->shapes = static_cast<Escher_Shape *>(Pal_Mem_calloc(2, sizeof(Escher_Shape)));
  ASSERT_NE(drawing->shapes, nullptr);
  entry->drawing = drawing;
  Escher_Shape &group = drawing->shapes[0];
  group.flags = Escher_ShapeFlag_Group | Escher_ShapeFlag_Patriarch;
  group.id = 1024;
  group.groupRight = group.groupBottom = 1000;
  Escher_Shape &box = drawing->shapes[1];
  box.type = 202;
  box.id = 1025;
  box.flags = Escher_ShapeFlag_HaveAnchor | Escher_ShapeFlag_HaveShapeType;
  // A depth of 1 puts the box inside the group before it, whose depth is 0. The flat array
  // therefore gives the nesting that the containers in the file must show.
  box.depth = 1;
  box.anchorRight = box.anchorBottom = 500;
  box.properties = Escher_Properties_allocate(2);
  ASSERT_NE(box.properties, nullptr);
  // The stored text has 6000 characters and a terminator of 2 bytes each, which makes 12002 bytes
  // and exceeds one record.
  const std::u16string text(6000, u'x');
  ASSERT_EQ(Escher_Properties_addPropertyNumber(box.properties, 0x0080, 7), 0);
  ASSERT_EQ(Escher_Properties_addPropertyUnicode(box.properties, 896, text.c_str(), ctx_), 0);
  std::string out = path("long-drawing.xls");
  ASSERT_EQ(save(doc, out), 0);

  std::string data;
  std::vector<uint16_t> kinds;
  std::vector<size_t> boundaries;
  for (const Rec &r : firstSheet(stream(out, u"Workbook"))) {
    // A CONTINUE counts only once the drawing has begun, as such records may also belong to
    // others. The first different record after the drawing ends the loop.
    if (r.id == 0x00EC || (r.id == 0x003C && !kinds.empty())) {
      EXPECT_EQ(r.id, data.size() >= 8224 ? 0x003C : 0x00EC) << data.size();
      kinds.push_back(r.id);
      // Records that follow the first add the data length reached so far, so each boundary is an
      // offset in the joined data at which a new record begins.
      if (!data.empty()) boundaries.push_back(data.size());
      data += r.body;
    } else if (!kinds.empty()) {
      break;
    }
  }
  ASSERT_GE(kinds.size(), 2u);
  EXPECT_EQ(kinds[0], 0x00EC);
  // The containers' lengths cover what they hold, and every record header lies whole in one record.
  ASSERT_GE(data.size(), 8u);
  EXPECT_EQ(le(data, 2, 2), 0xF002u);
  // The length of a container leaves out its own 8-byte header, so the outermost one must cover
  // the data less 8.
  EXPECT_EQ(le(data, 4, 4), data.size() - 8);
  size_t at = 8, records = 0;
  // Version 15 marks a container. Its content is entered by stepping over the header alone, while
  // other records are skipped with their data. A wrong length anywhere would make the walk miss
  // the end.
  while (at + 8 <= data.size()) {
    const uint32_t version = le(data, at, 2) & 0xF, length = le(data, at + 4, 4);
    // A boundary may lie at the start of a header or right behind it, but not between. For a
    // header at 100 the offsets 101 to 107 are forbidden.
    for (size_t b : boundaries) EXPECT_FALSE(at < b && at + 8 > b) << at;
    records++;
    at += 8;
    if (version != 15) at += length;
  }
  EXPECT_EQ(at, data.size());
  EXPECT_GE(records, 6u);  // FDG, SpgrContainer, two SpContainers, FSPGR, FSP, FSP, FOPT, child anchor
  // The search pattern is the header of a property table: version 3 with the number of properties,
  // 2, above it, which gives 0x23, and then the type 0xF00B.
  const size_t fopt = data.find(std::string("\x03\x00\x0B\xF0", 4).replace(0, 2, u16(3 | (2 << 4))));
  ASSERT_NE(fopt, std::string::npos);
  // Each of the two properties has a 6-byte entry, 12 in all, and the 12002 bytes of text follow
  // them.
  EXPECT_EQ(le(data, fopt + 4, 4), 12u + 12002u);
}

// Hyperlinks and notes moved in the model are written at their new cells, tooltips and text with them.
TEST_F(XlsSave, MovedLinksAndNotesPointAtTheirNewCells) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  // Attached objects are grouped in the grid by their destructor, so that function serves as the
  // key for links and for notes.
  struct Case {
    const char *file;
    CompactTable_AttachedObjectKey key;
  } cases[] = {{"sheet/poi--test-data_spreadsheet_WithTwoHyperLinks.xls", Excel_Hlink_destructor},
               {"sheet/poi--test-data_spreadsheet_SimpleWithComments.xls", Excel_Note_destructor}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    Edr *doc = load(qz_test::corpusPath(c.file));
    ASSERT_NE(doc, nullptr);
    // The first cell of each object is collected over all sheets with a grid. The list is sorted,
    // because the objects may come back in another order than they had in the model.
    auto cells = [&](Edr *d) {
      std::vector<std::pair<int32_t, int32_t>> out;
      for (CompactTable_Worksheet *w = CompactTable_Workbook_retrieveFromEdr(d)->sheets; w != nullptr; w = w->next) {
        if (w->kind != CompactTable_Sheet_Grid) continue;
        CompactTable_AttachedGroup *g = CompactTable_getAttachedObjectList(w->content.table, c.key);
        for (CompactTable_AttachedObject *o = g != nullptr ? g->first : nullptr; o != nullptr; o = o->next)
          out.push_back({o->first.row, o->first.column});
      }
      std::sort(out.begin(), out.end());
      return out;
    };
    CompactTable *table = CompactTable_Workbook_retrieveFromEdr(doc)->sheets->content.table;
    CompactTable_AttachedGroup *group = CompactTable_getAttachedObjectList(table, c.key);
    ASSERT_NE(group, nullptr);
    ASSERT_NE(group->first, nullptr);
    // The first object moves three rows down and one column right, as a row and column insertion would.
    group->first->first.row += 3;
    // Both corners move by the same amount, so the range keeps its size and stays valid.
    group->first->last.row += 3;
    group->first->first.column += 1;
    group->first->last.column += 1;
    const auto moved = cells(doc);
    std::string out = path("moved.xls");
    ASSERT_EQ(save(doc, out), 0);
    Edr *again = load(out);
    ASSERT_NE(again, nullptr);
    // The expected cells were taken from the model after the move. A save that copied the old
    // records from the source would bring back the old cells and fail here.
    EXPECT_EQ(cells(again), moved);
  }
}

}  // namespace
