// The DOC save's driver: reopening the source, the copy of the entries the save does not rebuild, and the
// replacement of the source file only by a complete save.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "../src/export_internal.h"
#include "edr/groupdata.h"
#include "edr/privdata.h"
#include "edr/sections.h"
#include "msword/model.h"
#include "doc_fixture.h"
#include "fs/filepath.h"
#include "package/ole.h"
#include "reader_fixture.h"
#include "msword/model.h"
#include "msword/sprm.h"
#include "pal/time.h"

namespace {

using namespace reader_test;

// One entry of a compound file, by its path of names.
struct Entry {
  int32_t type = 0;
  // Filled for streams only; a storage leaves it empty and is compared by type and class id.
  std::string bytes;
  std::string classId;
};
using Tree = std::map<std::u16string, Entry>;

// Goes through one storage and calls itself for each storage inside, building paths such as
// /ObjectPool/_1234/WordDocument. The map would silently merge two entries of one path, so each
// path is also added to names, where a repeat stays visible.
void walk(Ole_docFile *doc, int32_t storage, const std::u16string &prefix, Tree *tree, std::vector<std::u16string> *names) {
  int32_t entry = 0;
  long err = Ole_entry_first(doc, storage, &entry);
  while (err == 0) {
    const char16_t *name = nullptr;
    int32_t type = 0;
    ASSERT_EQ(Ole_entry_readName(doc, entry, &name), 0);
    ASSERT_EQ(Ole_entry_readType(doc, entry, &type), 0);
    // A storage that turns up in its own listing is passed over, since going into it again would
    // never end.
    if (type == Ole_Type_Stream || (type == Ole_Type_Storage && entry != storage)) {
      std::u16string path = prefix + u"/" + name;
      names->push_back(path);
      Entry &e = (*tree)[path];
      e.type = type;
      char id[16] = {};
      ASSERT_EQ(Ole_entry_readClassId(doc, entry, reinterpret_cast<uint8_t *>(id)), 0);
      e.classId.assign(id, 16);
      if (type == Ole_Type_Stream) {
        Ole_stream *s = nullptr;
        ASSERT_EQ(Ole_stream_open(doc, &s, entry), 0);
        e.bytes.resize(Ole_stream_size(s));
        uint32_t got = 0;
        // An empty stream has nothing to read and no buffer to read into, so it keeps its empty
        // string.
        if (!e.bytes.empty()) {
          long r = Ole_stream_readBlock(s, static_cast<uint32_t>(e.bytes.size()), &got, e.bytes.data());
          // A read that reaches exactly the end may report the end of the stream, so that result
          // counts as success and the byte count decides.
          EXPECT_TRUE(r == 0 || r == Ole_Err_EndOfStream);
          EXPECT_EQ(got, e.bytes.size());
        }
        Ole_stream_close(&s);
      } else {
        walk(doc, entry, path, tree, names);
      }
    }
    // Ends the loop with any error, the one for no further entry included.
    err = Ole_entry_next(doc, storage, &entry);
  }
}

// Every entry of the file, after checking that no storage holds one name twice.
Tree readTree(WenaxContext *ctx, const std::string &file) {
  Tree tree;
  Url *url = nullptr;
  EXPECT_EQ(Url_fromFilename(file.c_str(), &url, 0), 0);
  Ole_docFile *doc = nullptr;
  EXPECT_EQ(Ole_docFile_open(url, &doc, ctx), 0) << file;
  Url_destroy(url);
  // The failed open is already recorded above. An empty tree lets the caller go on to its own
  // checks.
  if (doc == nullptr) return tree;
  std::vector<std::u16string> names;
  walk(doc, 0, u"", &tree, &names);
  std::set<std::u16string> folded;
  for (std::u16string n : names) {
    // Compound files compare names without regard to case, so two names that differ only in case
    // would clash. Folding A to Z is enough for the names used here, and it works on a copy, so
    // the tree keeps the names as they were stored.
    for (char16_t &c : n)
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    EXPECT_TRUE(folded.insert(n).second) << "two entries of one name in " << file;
  }
  Ole_docFile_close(&doc);
  return tree;
}

// Tells whether the Python module can be loaded, so that the cross-check with a second reader is
// left out on machines without it.
bool olefileAvailable() { return std::system("/usr/bin/python3 -c 'import olefile' >/dev/null 2>&1") == 0; }

// The file opens in olefile, which lists every stream.
bool olefileOpens(const std::string &file) {
  // Reading each listed stream to its end makes the module follow the sector chains, so a damaged
  // chain ends the command with an error even when the directory itself can be read.
  std::string command = "/usr/bin/python3 -c 'import olefile,sys; o=olefile.OleFileIO(sys.argv[1]); "
                        "[o.openstream(e).read() for e in o.listdir()]' '" + file + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

std::u16string upper(std::u16string s) {
  for (char16_t &c : s)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  return s;
}

// Compares the whole path, so only entries of the root can match: /worddocument does, while
// /ObjectPool/_1234/WordDocument belongs to an embedded object and has to survive. The summary
// stream counts as rebuilt for Word 6 files alone.
bool rebuilt(const std::u16string &path, bool word6) {
  std::u16string u = upper(path);
  return u == u"/WORDDOCUMENT" || u == u"/0TABLE" || u == u"/1TABLE" || u == u"/DATA" ||
         (word6 && u == upper(u"/\x0005SummaryInformation"));
}

class ExportSaveTest : public doc_test::DocTest {
 protected:
  // Writes the source's copied entries beside the three rebuilt streams into a new file, as the save does.
  long copyInto(const std::string &source, const std::string &output, uint16_t wIdent) {
    Url *in = nullptr;
    Url *out = nullptr;
    EXPECT_EQ(Url_fromFilename(source.c_str(), &in, 0), 0);
    EXPECT_EQ(Url_fromFilename(output.c_str(), &out, 0), 0);
    Ole_docFile *src = nullptr;
    Ole_docFile *dst = nullptr;
    long err = Ole_docFile_open(in, &src, ctx_);
    if (err == 0) err = Ole_docFile_create(out, &dst, ctx_);
    // The rebuilt streams exist in the output, empty, before the copy starts. A source stream of
    // the same name that was not skipped would then show up as a duplicate or as unexpected
    // content.
    for (const char16_t *name : {u"Data", u"1Table", u"WordDocument"}) {
      Ole_stream *s = nullptr;
      if (err == 0) err = Ole_stream_createByName(dst, &s, 0, name);
      Ole_stream_close(&s);
    }
    // The generation is the one thing set in the record here, and it decides whether the summary
    // stream is copied.
    Export_PrivData priv{};
    priv.wIdent = wIdent;
    if (err == 0) err = copyOleDirectory(&priv, src, 0, dst, 0);
    // Runs after a failed copy too, so whatever was copied until then reaches the file before it
    // is closed.
    if (dst != nullptr) Ole_docFile_sync(dst);
    Ole_docFile_close(&dst);
    Ole_docFile_close(&src);
    Url_destroy(in);
    Url_destroy(out);
    return err;
  }

  // Starts from the source's entries: each one that is not rebuilt must reappear with the same
  // type, bytes and class id. Entries that exist only in the output are not looked at, apart from
  // the three rebuilt streams.
  void checkCopy(const std::string &source, const std::string &output, bool word6) {
    Tree before = readTree(ctx_, source);
    Tree after = readTree(ctx_, output);
    for (const auto &[name, entry] : before) {
      if (rebuilt(name, word6)) {
        // Only the three rebuilt streams stand in the output; the other table stream and a Word 6 summary go.
        std::u16string u = upper(name);
        // These three names may stand in the output because the save makes its own streams under
        // them. What remains, such as /0Table, must be gone.
        if (u != u"/WORDDOCUMENT" && u != u"/1TABLE" && u != u"/DATA") {
          EXPECT_EQ(after.count(name), 0u);
        }
        continue;
      }
      auto found = after.find(name);
      ASSERT_NE(found, after.end()) << source << ": an entry is missing";
      EXPECT_EQ(found->second.type, entry.type);
      EXPECT_EQ(found->second.bytes, entry.bytes) << source;
      EXPECT_EQ(found->second.classId, entry.classId) << source;
    }
    // Looks for the exact spelling, so a source's /worddocument must not have lent its name to the
    // rebuilt stream.
    for (const char16_t *name : {u"/WordDocument", u"/1Table", u"/Data"}) EXPECT_EQ(after.count(name), 1u);
  }
};

// A compound file of root streams and one storage with a class id holding its own "WordDocument".
void writeNested(WenaxContext *ctx, const std::string &file, const std::vector<std::u16string> &rootStreams) {
  Url *url = nullptr;
  ASSERT_EQ(Url_fromFilename(file.c_str(), &url, 0), 0);
  Ole_docFile *ole = nullptr;
  ASSERT_EQ(Ole_docFile_create(url, &ole, ctx), 0);
  Url_destroy(url);
  for (const auto &name : rootStreams) {
    Ole_stream *s = nullptr;
    ASSERT_EQ(Ole_stream_createByName(ole, &s, 0, name.c_str()), 0);
    // The length depends on the name, so Other gets 5005 bytes, and the filling is the name's
    // first letter. At more than 4096 bytes the streams lie in ordinary sectors, while the five
    // bytes of the inner stream go to the mini stream.
    std::string bytes(5000 + name.size(), static_cast<char>(name[0]));
    EXPECT_EQ(Ole_stream_writeGeneric(s, bytes.data(), static_cast<uint32_t>(bytes.size())), 0);
    Ole_stream_close(&s);
  }
  // The two class ids start with 1 and 2, which lets the test tell the outer storage's id from the
  // inner one's after the copy.
  const uint8_t classId[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  int32_t pool = 0;
  ASSERT_EQ(Ole_entry_createDirectory(ole, 0, u"ObjectPool", classId, &pool), 0);
  int32_t inner = 0;
  const uint8_t innerId[16] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
  ASSERT_EQ(Ole_entry_createDirectory(ole, pool, u"_1234", innerId, &inner), 0);
  Ole_stream *s = nullptr;
  ASSERT_EQ(Ole_stream_createByName(ole, &s, inner, u"WordDocument"), 0);
  EXPECT_EQ(Ole_stream_writeGeneric(s, "inner", 5), 0);
  Ole_stream_close(&s);
  EXPECT_EQ(Ole_docFile_sync(ole), 0);
  EXPECT_EQ(Ole_docFile_close(&ole), 0);
}

TEST_F(ExportSaveTest, UntouchedEntriesAreCopiedAndRebuiltRootStreamsSkippedWhateverTheirCase) {
  struct Case {
    uint16_t wIdent;
    bool summaryKept;
  };
  for (const Case &c : {Case{kWIdentWord97, true}, Case{kWIdentWord6, false}}) {
    SCOPED_TRACE(c.wIdent);
    std::string source = path("nested.doc");
    std::string output = path("nested-out.doc");
    // The names differ in case from the ones the save creates, so a comparison that minded the
    // case would copy them and leave two entries of one name.
    writeNested(ctx_, source,
                {u"worddocument", u"1TABLE", u"0table", u"data", u"\x0005SummaryInformation", u"Other"});
    ASSERT_EQ(copyInto(source, output, c.wIdent), 0);
    Tree after = readTree(ctx_, output);
    EXPECT_EQ(after[u"/WordDocument"].bytes, "") << "the rebuilt stream, not the source's";
    EXPECT_EQ(after[u"/1Table"].bytes, "");
    EXPECT_EQ(after.count(u"/0table"), 0u);
    // The same source is copied for both generations, so the summary stream's fate depends on
    // wIdent alone.
    EXPECT_EQ(after.count(u"/\x0005SummaryInformation"), c.summaryKept ? 1u : 0u);
    EXPECT_EQ(after[u"/Other"].bytes.size(), 5005u) << "copied across several blocks";
    EXPECT_EQ(after[u"/ObjectPool/_1234/WordDocument"].bytes, "inner") << "kept inside a storage";
    EXPECT_EQ(after[u"/ObjectPool"].classId[0], 1);
    EXPECT_EQ(after[u"/ObjectPool/_1234"].classId[0], 2);
    if (olefileAvailable()) {
      EXPECT_TRUE(olefileOpens(output));
    }
  }
}

std::vector<std::string> corpusDocs() {
  std::vector<std::string> out;
  std::string dir = qz_test::corpusPath("doc");
  // Without a corpus the list stays empty and the caller skips its test instead of failing.
  if (qz_test::corpusDir().empty() || !std::filesystem::is_directory(dir)) return out;
  for (const auto &entry : std::filesystem::directory_iterator(dir))
    if (entry.path().extension() == ".doc") out.push_back(entry.path().string());
  // A directory is listed in no fixed order; sorting makes each run take the files in the same
  // sequence.
  std::sort(out.begin(), out.end());
  return out;
}

// The first word of the WordDocument stream, 0 when there is none.
uint16_t wIdentOf(WenaxContext *ctx, const std::string &file) {
  Url *url = nullptr;
  EXPECT_EQ(Url_fromFilename(file.c_str(), &url, 0), 0);
  Ole_docFile *doc = nullptr;
  // Stays 0 when the file or the stream cannot be opened, and 0 matches neither generation, so the
  // caller passes over such a file.
  uint16_t w = 0;
  if (Ole_docFile_open(url, &doc, ctx) == 0) {
    Ole_stream *s = nullptr;
    if (Ole_stream_openByName(doc, &s, 0, u"WordDocument") == 0) Ole_stream_readUInt16(s, &w);
    Ole_stream_close(&s);
  }
  Ole_docFile_close(&doc);
  Url_destroy(url);
  return w;
}

TEST_F(ExportSaveTest, EveryCorpusFileKeepsItsUntouchedEntriesByteForByte) {
  std::vector<std::string> docs = corpusDocs();
  if (docs.empty()) GTEST_SKIP() << "no corpus";
  bool olefile = olefileAvailable();
  int copied[2] = {0, 0};
  for (const std::string &source : docs) {
    uint16_t w = wIdentOf(ctx_, source);
    // Files of neither generation are left out, and the counts below do not include them.
    if (w != kWIdentWord97 && w != kWIdentWord6) continue;
    SCOPED_TRACE(source);
    std::string output = path("corpus-out.doc");
    // Called before the damaged files are sorted out, so those go through the copy as well and
    // must come back from it, whatever the result.
    long err = copyInto(source, output, w);
    // Damaged files may fail to copy, with their error and no crash; every other one copies whole.
    std::string name = std::filesystem::path(source).filename().string();
    if (name.find("clusterfuzz") != std::string::npos || name == "Fuzzed.doc" || name == "parentinvguid.doc") {
      continue;
    }
    ASSERT_EQ(err, 0);
    checkCopy(source, output, w == kWIdentWord6);
    if (olefile) {
      EXPECT_TRUE(olefileOpens(output));
    }
    ++copied[w == kWIdentWord6 ? 1 : 0];
  }
  // Lower limits, so that new corpus files do no harm, while a change that makes the loop pass
  // over good files is noticed.
  EXPECT_GE(copied[0], 57) << "Word 97 files";
  EXPECT_GE(copied[1], 5) << "Word 6/95 files";
  std::printf("copied %d Word 97 and %d Word 6/95 files\n", copied[0], copied[1]);
}

// Each case builds a small source file and opens it the way the save does. The generation decides
// where the tables are: a Word 97 file names one of two table streams, and a Word 6 file keeps
// them in the WordDocument stream itself.
TEST_F(ExportSaveTest, TheSourceStreamsAreOpenedByTheFileGeneration) {
  struct Case {
    const char *what;
    std::string word;
    std::vector<std::u16string> tables;
    long expected;
    bool shared;
  };
  // File information blocks long enough to hold the note and comment counts.
  std::string word97(0x68, '\0');
  word97[0] = '\xEC';
  word97[1] = '\xA5';
  std::string word97One = word97;
  // Byte 11 is the high half of the flag word at 0x0A, so 0x02 here sets bit 0x0200, which selects
  // 1Table instead of 0Table.
  word97One[11] = 0x02;
  std::string word6(0x50, '\0');
  word6[0] = '\xDC';
  word6[1] = '\xA5';
  // Footnotes (ccpFtn) in a Word 97 file, comments (ccpAtn) in a Word 6 one, endnotes (ccpEdn) in both.
  std::string footnotes = word97One, endnotes97 = word97One, comments6 = word6, endnotes6 = word6;
  footnotes[0x50] = 3;
  // This is the second byte of the count at 0x60, so the count is 256. A check that read the low
  // byte alone would miss these endnotes.
  endnotes97[0x61] = 1;
  comments6[0x44] = 2;
  endnotes6[0x48] = 1;
  // In the case without its table the flag names 1Table while the file holds 0Table, and the other
  // stream must not be taken in its place. The case cut to 12 bytes still holds the flags at 0x0A
  // but none of the counts.
  const Case cases[] = {
      {"Word 97, 0Table", word97, {u"0Table"}, 0, false},
      {"Word 97, 1Table", word97One, {u"1Table", u"Data"}, 0, false},
      {"Word 97 without its table", word97One, {u"0Table"}, Ole_Err_NoChild, false},
      {"Word 6/95", word6, {}, 0, true},
      {"Word 97 with footnotes", footnotes, {u"1Table"}, kExportErrNotesNotWritten, false},
      {"Word 97 with endnotes", endnotes97, {u"1Table"}, kExportErrNotesNotWritten, false},
      {"Word 6 with comments", comments6, {}, kExportErrNotesNotWritten, false},
      {"Word 6 with endnotes", endnotes6, {}, kExportErrNotesNotWritten, false},
      {"Word 97 cut before its counts", word97.substr(0, 12), {u"0Table"}, kExportErrBadSource, false},
      {"another wIdent", "\x01\x02\x03\x04", {}, kExportErrBadSource, false},
      {"an empty WordDocument", "", {}, kExportErrBadSource, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string source = path("gen.doc");
    std::vector<std::pair<std::u16string, std::string>> streams = {{u"WordDocument", c.word}};
    for (const auto &t : c.tables) streams.push_back({t, "table"});
    writeCompound(ctx_, source, streams);
    Url *url = urlOf(source);
    ASSERT_EQ(Edr_setSourceUrl(doc_, url), 0);
    Url_destroy(url);
    MSWord_ExportContext ec{};
    ec.document = doc_;
    ec.ctx = ctx_;
    Url *out = urlOf(path("gen-out.doc"));
    ASSERT_EQ(Ole_docFile_create(out, &ec.output, ctx_), 0);
    Url_destroy(out);
    EXPECT_EQ(openOrigDocStreams(&ec), c.expected);
    if (c.expected == 0) {
      EXPECT_NE(ec.srcTable, nullptr);
      // For a Word 6 file both pointers are one and the same stream.
      EXPECT_EQ(ec.srcTable == ec.srcWordDocument, c.shared);
      // The checks have read from the stream, so it must be set back to its start for the reading
      // that follows.
      EXPECT_EQ(Ole_stream_tell(ec.srcWordDocument), 0u);
    }
    // The data and table pointers may be the WordDocument stream itself. Comparing first keeps one
    // stream from being closed twice, and the stream they may share is closed last.
    if (ec.srcData != ec.srcWordDocument) Ole_stream_close(&ec.srcData);
    if (ec.srcTable != ec.srcWordDocument) Ole_stream_close(&ec.srcTable);
    Ole_stream_close(&ec.srcWordDocument);
    Ole_docFile_close(&ec.source);
    Ole_docFile_close(&ec.output);
  }
}

// Collects the bare names in a directory, so that comparing two such sets shows a file left behind
// or one gone missing.
std::set<std::string> filesIn(const std::string &dir) {
  std::set<std::string> out;
  for (const auto &e : std::filesystem::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// The set-up of this fixture gives the document no source, and the save needs one for the entries
// it copies. The error must come before the output is created, or an empty file would stay behind.
TEST_F(ExportSaveTest, ADocumentWithoutSourceIsRefusedBeforeAnyFileIsMade) {
  std::string target = path("nosource.doc");
  Url *url = urlOf(target);
  EXPECT_EQ(Export_save(ctx_, doc_, url), 1);
  Url_destroy(url);
  EXPECT_FALSE(std::filesystem::exists(target));
}

// A Word 97 source: a file information block long enough for the counts the save reads, its table stream
// named by fWhichTblStm, and one stream of its own for the save to copy.
std::string word97Source() {
  // All counts are zero, since a count of notes or comments would make the save refuse the source.
  std::string word(0x68, '\0');
  word[0] = '\xEC';
  word[1] = '\xA5';
  word[11] = 0x02;
  return word;
}

uint32_t u32(const std::string &b, size_t at) {
  // An offset outside the bytes gives a value no test expects, so a wrong table position shows up
  // as a failed comparison and not as a read past the end.
  if (at + 4 > b.size()) return 0xDEADBEEF;
  return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 | static_cast<uint8_t>(b[at + 2]) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}
uint16_t u16(const std::string &b, size_t at) {
  // Both bytes must lie inside the string; the callers check the table's length or use fixed
  // header positions.
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}

// Runs the complete save on a document built in the test and then reads the file's own tables
// back, so that the expectations are about the bytes on disk and not about the exporter's state.
class ExportWholeSaveTest : public ExportSaveTest {
 protected:
  void SetUp() override {
    ExportSaveTest::SetUp();
    source_ = path("source.doc");
    writeCompound(ctx_, source_, {{u"WordDocument", word97Source()}, {u"1Table", "table"}, {u"Other", "kept"}});
    Url *url = urlOf(source_);
    ASSERT_EQ(Edr_setSourceUrl(doc_, url), 0);
    Url_destroy(url);
  }
  // Saves to the target (a new file by default) and reads back what the save wrote.
  long save(const std::string &target = "") {
    // The counter gives each save a new file, so a test can compare the outputs of two saves.
    std::string output = target.empty() ? path("saved" + std::to_string(saves_++) + ".doc") : target;
    Url *url = urlOf(output);
    long err = Export_save(ctx_, doc_, url);
    Url_destroy(url);
    lastOutput_ = output;
    // The copies of the streams change only after a successful save. After a failed one they still
    // show the save before it.
    if (err == 0) {
      Tree tree = readTree(ctx_, output);
      word_ = tree[u"/WordDocument"].bytes;
      table_ = tree[u"/1Table"].bytes;
      tree_ = tree;
    }
    return err;
  }
  uint32_t fib(size_t at) const { return u32(word_, at); }
  // The header lists its tables as pairs of offset and length, four bytes each, from 0x9A on and
  // counted from 1. Pair 34 is at 0x9A + 8 * 33 = 0x1A2.
  uint32_t fc(int pair) const { return fib(0x9A + 8 * static_cast<size_t>(pair - 1)); }
  uint32_t lcb(int pair) const { return fib(0x9A + 8 * static_cast<size_t>(pair - 1) + 4); }
  // The table's u32 values.
  std::vector<uint32_t> table(int pair, size_t count) const {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < count; i++) out.push_back(u32(table_, fc(pair) + 4 * i));
    return out;
  }
  std::u16string text() const {
    std::u16string out;
    // The text runs from byte 1024 up to the end offset kept at 0x1C, two bytes to a character.
    // The second condition stops at the end of the stream should that offset be too large.
    for (uint32_t at = 1024; at + 1 < fib(0x1C) + 1 && at + 1 < word_.size(); at += 2) out.push_back(u16(word_, at));
    return out;
  }
  // A style of the document's sheet holding the numbers.
  uint32_t numbers(const std::vector<std::pair<int32_t, int32_t>> &values) {
    // One rule takes all the pairs of property and value, so a single atom can carry, say, a box's
    // shape id together with its text id.
    Edr_StyleRule *rule = nullptr;
    EXPECT_EQ(Edr_StyleRule_create(&rule), 0);
    for (const auto &[id, value] : values) {
      Edr_Style_Property p;
      Edr_Style_initialiseProperty(&p);
      Edr_Style_setPropertyNumber(&p, id, value);
      EXPECT_EQ(Edr_StyleRule_addProperty(rule, &p), 0);
    }
    uint32_t atom = 0;
    EXPECT_EQ(Word_Style_addRule(doc_, record_.styles->sheet, record_.styles, nullptr, &rule, &atom), 0);
    return atom;
  }
  void styled(Edr_Object *group, uint32_t atom) {
    const uint32_t atoms[2] = {atom, 0};
    EXPECT_EQ(Edr_Obj_setGroupStyles(doc_, group, atoms, 2), 0);
  }
  Edr_Object *paragraph(Edr_Object *parent, const std::u16string &t) {
    // The text is passed without its mark. The save writes the mark for the paragraph itself, so
    // ab comes out as ab and a carriage return.
    Edr_Object *p = group(parent, msword_model::kParagraph);
    run(p, t);
    return p;
  }
  // The header or footer story of the master-page id, holding one paragraph.
  void story(int32_t id, int32_t kind, const std::u16string &t) {
    Edr_Object *master = nullptr;
    ASSERT_EQ(Edr_getMasterPageGroup(doc_, static_cast<uint32_t>(id), kind, &master), 0);
    paragraph(master, t);
    // The handle is kept until the tear-down, which must release it while the document still
    // exists.
    masters_.push_back(master);
  }
  // The story handles and fonts go before the base class takes down what they belong to. The clock
  // is set back as well, because a fixed time would otherwise carry over into the tests that run
  // later.
  void TearDown() override {
    for (Edr_Object *m : masters_) Edr_Obj_releaseHandle(doc_, m);
    TearDownFonts();
    Pal_setFixedTime(nullptr);
    ExportSaveTest::TearDown();
  }
  std::vector<Edr_Object *> masters_;
  // A section whose headers and footers are the ids.
  Edr_Object *section(const std::vector<std::pair<int32_t, int32_t>> &stories, const std::u16string &t) {
    Edr_Object *s = group(root_, msword_model::kSection);
    // Without stories the section stays unstyled, so it has no header or footer ids at all.
    if (!stories.empty()) styled(s, numbers(stories));
    paragraph(s, t);
    return s;
  }
  // A style of the document's sheet with the colour property.
  uint32_t coloured(int32_t id, Edr_Style_Color c) {
    Edr_StyleRule *rule = nullptr;
    EXPECT_EQ(Edr_StyleRule_create(&rule), 0);
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyColor(&p, id, &c);
    EXPECT_EQ(Edr_StyleRule_addProperty(rule, &p), 0);
    uint32_t atom = 0;
    EXPECT_EQ(Word_Style_addRule(doc_, record_.styles->sheet, record_.styles, nullptr, &rule, &atom), 0);
    return atom;
  }
  // The save can leave font names in the record. They are freed one by one, then the array, and
  // the pointer and count are cleared so that nothing meets the freed entries again.
  void TearDownFonts() {
    for (int32_t i = 0; i < record_.fontCount; i++) Pal_Mem_free(record_.fonts[i].name);
    Pal_Mem_free(record_.fonts);
    record_.fonts = nullptr;
    record_.fontCount = 0;
  }
  std::string lastOutput_;
  std::string source_;
  std::string word_;
  std::string table_;
  Tree tree_;
  int saves_ = 0;
};

TEST_F(ExportWholeSaveTest, TheMainTextAloneHasNoClosingMarkAndOnePiece) {
  section({}, u"ab");
  ASSERT_EQ(save(), 0);
  EXPECT_EQ(text(), std::u16string(u"ab\r"));
  // The header's fields are 16 bits wide here while fib reads 32, so the mask drops the field that
  // follows.
  EXPECT_EQ(fib(0x00) & 0xFFFF, 0xA5ECu);
  EXPECT_EQ(fib(0x02) & 0xFFFF, 193u);
  EXPECT_EQ(fib(0x0A) & 0xFFFF, 0x12F0u) << "quick saves, the 1Table stream, extended characters";
  EXPECT_EQ(word_.substr(0x22, 6), "Toruvi");
  EXPECT_EQ(fib(0x18), 1024u);
  EXPECT_EQ(fib(0x1C), 1024u + 2 * 3) << "no closing mark without other stories";
  EXPECT_EQ(fib(0x4C), 3u);
  EXPECT_EQ(fib(0x54), 0u);
  EXPECT_EQ(fib(0x40), word_.size() + 1) << "cbMac";
  EXPECT_EQ(u16(word_, 0x98), 93u);
  // Absent tables take no room.
  for (int pair : {12, 57, 59, 76, 77, 41, 42, 17, 18}) EXPECT_EQ(lcb(pair), 0u) << pair;
  // The Clx: the piece table of one piece over all the text from fc 1024.
  ASSERT_EQ(lcb(34), 21u);
  EXPECT_EQ(static_cast<uint8_t>(table_[fc(34)]), 2);
  EXPECT_EQ(u32(table_, fc(34) + 1), 16u);
  EXPECT_EQ(u32(table_, fc(34) + 5), 0u);
  EXPECT_EQ(u32(table_, fc(34) + 9), 3u);
  EXPECT_EQ(u16(table_, fc(34) + 13), 0x0050u);
  // The offset stands as it is, without the bit that marks one-byte text, so the piece is read as
  // two bytes to a character.
  EXPECT_EQ(u32(table_, fc(34) + 15), 1024u);
  // The document properties: widow control, fpc, one footnote number, half-inch tabs, today's dates.
  ASSERT_EQ(lcb(32), 500u);
  EXPECT_EQ(u16(table_, fc(32)), 0x0022u);
  EXPECT_EQ(u16(table_, fc(32) + 10), 720u);
  EXPECT_NE(u32(table_, fc(32) + 20), 0u);
  // The date of creation and the date of the last change come from the same moment of the save.
  EXPECT_EQ(u32(table_, fc(32) + 20), u32(table_, fc(32) + 24));
  EXPECT_EQ(tree_[u"/Other"].bytes, "kept");
}

TEST_F(ExportWholeSaveTest, SectionsSharingAHeaderWriteItOnceAfterTheMainText) {
  // Without facing pages the import gives the even header the odd one's id.
  const int32_t even = Edr_Style_PropertyType_WenaxHeaderEven, odd = Edr_Style_PropertyType_WenaxHeaderOdd;
  section({{even, 5}, {odd, 5}}, u"a");
  section({{even, 5}, {odd, 5}}, u"b");
  story(5, 0, u"head");
  ASSERT_EQ(save(), 0);
  // The literal is split after \x000C because b is a hexadecimal digit and would be read as part
  // of the escape.
  EXPECT_EQ(text(), std::u16string(u"a\r\x000C" u"b\r" u"head\r" u"\r")) << "the closing mark after the stories";
  EXPECT_EQ(fib(0x4C), 5u);
  EXPECT_EQ(fib(0x54), 5u);
  // Five characters of main text, five of header and the closing mark make 11, at two bytes each.
  EXPECT_EQ(fib(0x1C), 1024u + 2 * 11);
  // Six empty note separators, then each section's six stories: the odd header of the first one only.
  ASSERT_EQ(lcb(12), 4u * 20);
  // A story runs from its own position to the next. Of the 18 stories only the eighth, from 0 to
  // 5, has text: six separators and the dropped even header come before it. The second section's
  // stories are empty, which makes it use the first one's, and the final 6 takes in the closing
  // mark.
  const std::vector<uint32_t> expected = {0, 0, 0, 0, 0, 0, 0, 0, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 6};
  EXPECT_EQ(table(12, 20), expected);
  EXPECT_EQ(u16(table_, fc(32)) & 1, 0) << "no facing pages";
}

TEST_F(ExportWholeSaveTest, AnEvenHeaderEqualToTheOddOneIsDroppedAndLeavesFacingPagesOff) {
  section({{Edr_Style_PropertyType_WenaxHeaderEven, 7}, {Edr_Style_PropertyType_WenaxHeaderOdd, 7}}, u"a");
  story(7, 0, u"odd");
  ASSERT_EQ(save(), 0);
  EXPECT_EQ(text(), std::u16string(u"a\r" u"odd\r" u"\r"));
  // Bit 0 of the first word of the document properties is the facing-pages switch. An even header
  // that merely repeats the odd one must not turn it on.
  EXPECT_EQ(u16(table_, fc(32)) & 1, 0);
}

TEST_F(ExportWholeSaveTest, ADifferingEvenHeaderIsWrittenFirstAndTurnsFacingPagesOn) {
  section({{Edr_Style_PropertyType_WenaxHeaderEven, 8}, {Edr_Style_PropertyType_WenaxHeaderOdd, 7}}, u"a");
  story(7, 0, u"odd");
  story(8, 0, u"even");
  ASSERT_EQ(save(), 0);
  EXPECT_EQ(text(), std::u16string(u"a\r" u"even\r" u"odd\r" u"\r"));
  EXPECT_EQ(u16(table_, fc(32)) & 1, 1);
  // The six separators are empty, the seventh story is the even header from 0 to 5, the four
  // letters and their mark, and the odd header starts at 5.
  EXPECT_EQ(table(12, 8), (std::vector<uint32_t>{0, 0, 0, 0, 0, 0, 0, 5})) << "the even header, then the odd one";
}

TEST_F(ExportWholeSaveTest, AnUnshownEvenStoryTheSectionKeepsIsWrittenButLeavesFacingPagesOff) {
  // The style names story 7 for both pages, so story 8 is not shown anywhere. The section's
  // private data is what still ties it to the even header's place.
  Edr_Object *s = section({{Edr_Style_PropertyType_WenaxHeaderEven, 7}, {Edr_Style_PropertyType_WenaxHeaderOdd, 7}}, u"a");
  story(7, 0, u"odd");
  story(8, 0, u"even");
  // Zeroed memory leaves the other kinds of story without an id, so the even header is the one
  // extra story.
  auto *kept = static_cast<Export_SectionPrivData *>(Pal_Mem_calloc(1, sizeof(Export_SectionPrivData)));
  ASSERT_NE(kept, nullptr);
  kept->unusedIds[msword_model::kEvenHeader] = 8;
  // From here the section owns the record, together with the functions to copy and release it, so
  // the test does not free it.
  ASSERT_EQ(Edr_Obj_setPrivData(doc_, s, kept, Export_copySectionPrivData, Export_dumpSectionPrivData,
                                Export_releaseSectionPrivData), 0);
  ASSERT_EQ(save(), 0);
  EXPECT_EQ(text(), std::u16string(u"a\r" u"even\r" u"odd\r" u"\r"));
  EXPECT_EQ(table(12, 8), (std::vector<uint32_t>{0, 0, 0, 0, 0, 0, 0, 5})) << "the even header, then the odd one";
  EXPECT_EQ(u16(table_, fc(32)) & 1, 0) << "the shown stories have no facing pages";
}

TEST_F(ExportWholeSaveTest, TextBoxesAreWrittenInTheirNumberedSlotsAfterTheHeaders) {
  Edr_Object *s = group(root_, msword_model::kSection);
  Edr_Object *p = paragraph(s, u"a");
  Edr_Object *box = group(p, msword_model::kTextBox);
  // The upper 16 bits of the text id are the box's slot, here 2, and 1025 is the id of its shape.
  // Slot 1 therefore has no box and needs a filler.
  styled(box, numbers({{Edr_Style_PropertyType_WenaxListImageId, 1025}, {Edr_Style_PropertyType_WenaxWordTextId, 2 << 16}}));
  paragraph(box, u"in");
  ASSERT_EQ(save(), 0);
  // Slot 1, which no box fills, is one paragraph mark; the box's story ends with its own mark; one more mark
  // ends the text-box stories, and the closing mark follows.
  EXPECT_EQ(text(), std::u16string(u"a\r" u"\r" u"in\r\r" u"\r" u"\r"));
  // One mark for slot 1, four characters for the box and one mark at the end make 6. The positions
  // 0, 1, 5 and 6 below are the borders between these parts.
  EXPECT_EQ(fib(0x64), 6u) << "ccpTxbx";
  // Four positions of 4 bytes and three entries of 22: the filler, the box and the closing entry.
  // The entries thus start 16 bytes into the table.
  ASSERT_EQ(lcb(57), 16u + 3 * 22);
  EXPECT_EQ(table(57, 4), (std::vector<uint32_t>{0, 1, 5, 6}));
  const uint32_t entries = fc(57) + 16;
  EXPECT_EQ(u32(table_, entries), 0xFFFFFFFFu) << "the first empty slot has no empty slot before it";
  EXPECT_EQ(u16(table_, entries + 8), 1u) << "reusable";
  EXPECT_EQ(u32(table_, entries + 22), 1u);
  EXPECT_EQ(u16(table_, entries + 22 + 8), 0u);
  EXPECT_EQ(u32(table_, entries + 22 + 14), 1025u) << "the box's shape";
  EXPECT_EQ(u32(table_, entries + 44), 0xFFFFFFFFu) << "the closing entry";
  // The second table has the same four positions, but its three entries take 6 bytes each.
  ASSERT_EQ(lcb(76), 16u + 3 * 6);
  // A second box of the same number cannot take the slot.
  Edr_Object *twin = group(p, msword_model::kTextBox);
  styled(twin, numbers({{Edr_Style_PropertyType_WenaxListImageId, 1026}, {Edr_Style_PropertyType_WenaxWordTextId, 2 << 16}}));
  EXPECT_EQ(save(), kExportErrSlotTaken);
}

TEST_F(ExportWholeSaveTest, FieldTablesHoldEveryMarkOfTheirStory) {
  Edr_Object *s = group(root_, msword_model::kSection);
  Edr_Object *p = group(s, msword_model::kParagraph);
  Edr_Object *r = run(p, u"1");
  makeField(r, msword_model::kFieldPage);
  ASSERT_EQ(save(), 0);
  const std::u16string t = text();
  ASSERT_EQ(std::count(t.begin(), t.end(), u'\x0013'), 1);
  // Three marks give four positions, the last one closing the table, and three descriptors of 2
  // bytes.
  ASSERT_EQ(lcb(17), 4u * 4 + 2 * 3);
  const std::vector<uint32_t> cps = table(17, 4);
  EXPECT_EQ(t[cps[0]], u'\x0013');
  EXPECT_EQ(t[cps[1]], u'\x0014');
  EXPECT_EQ(t[cps[2]], u'\x0015');
  EXPECT_EQ(cps[3], cps[2] + 1);
  // A descriptor has the mark in its low byte. The begin mark's high byte is the field's type.
  EXPECT_EQ(u16(table_, fc(17) + 16), 0x13 | msword_model::kFieldPage << 8);
  // The third descriptor is at 16 + 2 * 2 = 20. Its low byte 0x95 is the end mark 0x15 with bit
  // 0x80 set.
  EXPECT_EQ(u16(table_, fc(17) + 20), 0x95 | 0x80 << 8);
}

TEST_F(ExportWholeSaveTest, ASaveOntoTheSourceSpelledOtherwiseReplacesItOnlyWhenComplete) {
  std::filesystem::create_directories(path("d"));
  std::string source = path("d/f.doc");
  writeCompound(ctx_, source, {{u"WordDocument", word97Source()}, {u"1Table", "table"}, {u"Other", "kept"}});
  Url *url = urlOf(source);
  ASSERT_EQ(Edr_setSourceUrl(doc_, url), 0);
  Url_destroy(url);
  const std::string before = qz_test::readFile(source);
  // Taken before the save so that a temporary file left beside the source would show in the later
  // comparison.
  std::set<std::string> listed = filesIn(path("d"));
  // Two text boxes of one number fail the save after the text has been written.
  Edr_Object *s = group(root_, msword_model::kSection);
  Edr_Object *p = paragraph(s, u"a");
  const uint32_t numbered =
      numbers({{Edr_Style_PropertyType_WenaxListImageId, 1025}, {Edr_Style_PropertyType_WenaxWordTextId, 1 << 16}});
  styled(group(p, msword_model::kTextBox), numbered);
  Edr_Object *twin = group(p, msword_model::kTextBox);
  styled(twin, numbered);
  struct stat st = {};
  ASSERT_EQ(stat(source.c_str(), &st), 0);
  // The path is another spelling of the source, so a plain comparison of names would take it for a
  // different file and write straight over the source while still reading from it.
  EXPECT_EQ(save(path("d/../d/f.doc")), kExportErrSlotTaken);
  EXPECT_EQ(qz_test::readFile(source), before);
  EXPECT_EQ(filesIn(path("d")), listed) << "no temporary file is left";
  // With the twin unnumbered the save goes through and takes the source's place.
  styled(twin, numbers({{Edr_Style_PropertyType_WenaxListImageId, 1026}}));
  ASSERT_EQ(save(path("d/../d/f.doc")), 0);
  EXPECT_NE(qz_test::readFile(source), before);
  EXPECT_EQ(filesIn(path("d")), listed) << "the temporary file was renamed over the source";
  Tree tree = readTree(ctx_, source);
  EXPECT_EQ(tree[u"/Other"].bytes, "kept");
  // The main text is the letter a and its mark, two characters.
  EXPECT_EQ(u32(tree[u"/WordDocument"].bytes, 0x4C), 2u);
  EXPECT_EQ(u32(tree[u"/WordDocument"].bytes, 0x64), 2u) << "the empty box's mark and the closing one";
}

// The runs and paragraphs of the disk pages, read back through the bin tables: their ranges and lists.
struct Range {
  // File offsets, with lim just past the last byte, and the raw property list without its length
  // byte.
  uint32_t first, lim;
  std::string list;
};

// Follows the same way a reader takes: the bin table gives the page numbers, each page its ranges
// and lists. The length must cover at least one entry, since 4 is taken off before the division.
std::vector<Range> pageRanges(const std::string &word, const std::string &table, uint32_t fc, uint32_t lcb, bool papx) {
  std::vector<Range> out;
  // The table has n + 1 offsets and n page numbers of 4 bytes each, so its length is 8n + 4. A
  // table of 12 bytes names one page.
  const uint32_t n = (lcb - 4) / 8;
  // A set, so that a page named by several entries is read once and its ranges are not counted
  // twice.
  std::set<uint32_t> pages;
  for (uint32_t i = 0; i < n; i++) pages.insert(u32(table, fc + 4 * (n + 1) + 4 * i));
  for (uint32_t page : pages) {
    const std::string data = word.substr(512 * static_cast<size_t>(page), 512);
    const uint32_t count = static_cast<uint8_t>(data[511]);
    for (uint32_t i = 0; i < count; i++) {
      Range r{u32(data, 4 * i), u32(data, 4 * (i + 1)), ""};
      if (papx) {
        const uint32_t at = 2u * static_cast<uint8_t>(data[4 * (count + 1) + 13 * i]);
        const uint32_t words = static_cast<uint8_t>(data[at]);
        // A paragraph's list has two forms of length: a first byte of 3 means 5 bytes from the
        // next byte on, while 0 followed by 4 means 8 bytes from the byte after that.
        r.list = words != 0 ? data.substr(at + 1, 2 * words - 1) : data.substr(at + 2, 2u * static_cast<uint8_t>(data[at + 1]));
      } else {
        const uint32_t at = 2u * static_cast<uint8_t>(data[4 * (count + 1) + i]);
        // Offset 0 means the run has no properties, and its list stays empty. The start of the
        // page holds file offsets, so no list can be there.
        if (at != 0) r.list = data.substr(at + 1, static_cast<uint8_t>(data[at]));
      }
      out.push_back(r);
    }
  }
  // Ordered by file offset, so that a caller can check that each range begins where the one before
  // ended.
  std::sort(out.begin(), out.end(), [](const Range &a, const Range &b) { return a.first < b.first; });
  return out;
}

// One pass counts characters and another writes them, so a construct the two treat differently
// shifts every position after it. The document therefore brings together headers, fields, breaks,
// a text box, a picture and nested tables, and the check is that runs and paragraphs cover the
// text without a break.
TEST_F(ExportWholeSaveTest, BothPassesCountTheSameCharactersInEveryStory) {
  const int32_t even = Edr_Style_PropertyType_WenaxHeaderEven, odd = Edr_Style_PropertyType_WenaxHeaderOdd;
  Edr_Object *first = section({{even, 5}, {odd, 5}}, u"before");
  Edr_Object *p = paragraph(first, u"a ");
  makeField(run(p, u"12"), msword_model::kFieldPage);
  run(p, u" b");
  group(p, msword_model::kColumnBreak);
  Edr_Object *box = group(p, msword_model::kTextBox);
  styled(box, numbers({{Edr_Style_PropertyType_WenaxListImageId, 1025}, {Edr_Style_PropertyType_WenaxWordTextId, 1 << 16}}));
  paragraph(box, u"boxed");
  Edr_Object *adaptor = group(p, msword_model::kInlinePictureAdaptor);
  // Named with its class because the text() of this fixture, which reads the saved text, hides the
  // one that adds text to a group.
  DocTest::text(adaptor, u"caption");
  // A table with a nested one in its second cell.
  Edr_Object *outer = group(first, msword_model::kTable);
  Edr_Object *row = group(outer, msword_model::kTableRow);
  paragraph(group(row, msword_model::kTableCell), u"c1");
  Edr_Object *cell = group(row, msword_model::kTableCell);
  paragraph(cell, u"c2");
  Edr_Object *inner = group(cell, msword_model::kTable);
  Edr_Object *innerRow = group(inner, msword_model::kTableRow);
  paragraph(group(innerRow, msword_model::kTableCell), u"n1");
  paragraph(cell, u"after");
  // A paragraph holding a page break is one paragraph with the next.
  Edr_Object *broken = paragraph(first, u"x");
  group(broken, msword_model::kPageBreak);
  paragraph(first, u"y");
  section({{even, 5}, {odd, 5}}, u"second");
  story(5, 0, u"head");
  ASSERT_EQ(save(), 0);
  const uint32_t fcMac = fib(0x1C);
  const std::u16string t = text();
  // Two bytes to a character: the size of the text read back must agree with the end offset in the
  // header.
  ASSERT_EQ(t.size(), (fcMac - 1024) / 2);
  for (int pairNumber : {13, 14}) {
    SCOPED_TRACE(pairNumber == 13 ? "runs" : "paragraphs");
    ASSERT_NE(lcb(pairNumber), 0u);
    std::vector<Range> ranges = pageRanges(word_, table_, fc(pairNumber), lcb(pairNumber), pairNumber == 14);
    uint32_t at = 1024;
    for (const Range &r : ranges) {
      EXPECT_EQ(r.first, at) << "no gap or overlap";
      EXPECT_GT(r.lim, r.first);
      at = r.lim;
      // 55 08 01 is opcode 0x0855 with the value 1, the list that sets a special character apart
      // from ordinary text.
      if (pairNumber == 13 && r.list == std::string("\x55\x08\x01", 3)) {
        // The special runs are the field marks themselves.
        ASSERT_EQ(r.lim - r.first, 2u);
        const char16_t c = t[(r.first - 1024) / 2];
        EXPECT_TRUE(c == 0x13 || c == 0x14 || c == 0x15) << static_cast<int>(c) << " at " << r.first;
      }
      if (pairNumber == 14) {
        // A paragraph ends with its mark: a paragraph, cell, row or section mark.
        const char16_t c = t[(r.lim - 1024) / 2 - 1];
        EXPECT_TRUE(c == 0x0D || c == 0x07 || c == 0x0C) << static_cast<int>(c) << " at " << r.lim;
      }
    }
    // The last range must end exactly where the text does. The loop alone would not notice a
    // missing tail.
    EXPECT_EQ(at, fcMac);
  }
  // Both sections have their descriptor, the second from its mark on.
  ASSERT_EQ(lcb(7), 4u * 3 + 12 * 2);
  EXPECT_EQ(table(7, 3)[2], fib(0x4C));
}

TEST_F(ExportWholeSaveTest, BookmarksTakeTheCpsOfTheirAnchors) {
  Edr_Object *s = section({}, u"ab");
  Edr_Object *p = group(s, msword_model::kParagraph);
  run(p, u"cd");
  Edr_Object *mark = group(p, msword_model::kAnchorGroup);
  ASSERT_EQ(Edr_Obj_setGroupNameString(doc_, mark, u"here", 4), 0);
  run(mark, u"ef");
  Edr_Object *empty = group(p, msword_model::kAnchorGroup);
  ASSERT_EQ(Edr_Obj_setGroupNameString(doc_, empty, u"x", 1), 0);
  ASSERT_EQ(save(), 0);
  EXPECT_EQ(text(), std::u16string(u"ab\rcdef\r"));
  // Names as extended strings, then the first cps and the limits, each closed by cpLim = characters + 2.
  ASSERT_EQ(lcb(22), 6u + 2 + 8 + 2 + 2);
  EXPECT_EQ(u16(table_, fc(22)), 0xFFFFu);
  EXPECT_EQ(u16(table_, fc(22) + 2), 2u);
  // The text has 8 characters, with e at 5 and the last mark at 7. The first bookmark runs from 5
  // to 7, the empty one stands at 7, and the closing position is 8 + 2 = 10.
  EXPECT_EQ(table(23, 3), (std::vector<uint32_t>{5, 7, 10}));
  // The entries start after the three positions, at byte 12. Each takes 4 bytes and begins with
  // the number of its limit in the other table, here 0 and 1.
  EXPECT_EQ(table_.substr(fc(23) + 12, 8), std::string("\0\0\0\0\x01\0\0\0", 8)) << "each bookmark's own index";
  EXPECT_EQ(table(24, 3), (std::vector<uint32_t>{7, 7, 10}));
}

TEST_F(ExportWholeSaveTest, ABookmarkPastItsParagraphsMarkTakesItsKeptLength) {
  Edr_Object *s = section({}, u"ab");
  Edr_Object *p = group(s, msword_model::kParagraph);
  Edr_Object *mark = group(p, msword_model::kAnchorGroup);
  ASSERT_EQ(Edr_Obj_setGroupNameString(doc_, mark, u"k", 1), 0);
  run(mark, u"ef");
  auto *kept = static_cast<Export_AnchorPrivData *>(Pal_Mem_malloc(sizeof(Export_AnchorPrivData)));
  ASSERT_NE(kept, nullptr);
  // The anchor's own content is just ef, two characters. The kept length of 3 lets the bookmark
  // reach past the paragraph mark, from 3 to 6, which the structure of the document cannot
  // express.
  kept->length = 3;
  ASSERT_EQ(Edr_Obj_setPrivData(doc_, mark, kept, Export_copyAnchorPrivData, Export_dumpAnchorPrivData,
                                Export_releaseAnchorPrivData), 0);
  ASSERT_EQ(save(), 0);
  EXPECT_EQ(text(), std::u16string(u"ab\ref\r"));
  EXPECT_EQ(table(23, 1), (std::vector<uint32_t>{3}));
  EXPECT_EQ(table(24, 1), (std::vector<uint32_t>{6})) << "the mark included";
}

TEST_F(ExportWholeSaveTest, FormFieldAndObjectBookmarksKeepTheirPlacesInTheField) {
  Edr_Object *s = section({}, u"ab");
  Edr_Object *p = group(s, msword_model::kParagraph);
  run(p, u"c");
  // A form field's bookmark holds the field; an object's own bookmark is an empty anchor before it.
  Edr_Object *form = group(p, msword_model::kAnchorGroup);
  ASSERT_EQ(Edr_Obj_setGroupNameString(doc_, form, u"Text1", 5), 0);
  makeField(run(form, u"xy"), 70);
  Edr_Object *own = group(p, msword_model::kAnchorGroup);
  ASSERT_EQ(Edr_Obj_setGroupNameString(doc_, own, u"_1", 2), 0);
  makeField(run(p, u"o"), 58);
  // An empty anchor before plain text stays where it is.
  Edr_Object *plain = group(p, msword_model::kAnchorGroup);
  ASSERT_EQ(Edr_Obj_setGroupNameString(doc_, plain, u"z", 1), 0);
  run(p, u"d");
  ASSERT_EQ(save(), 0);
  const std::u16string t = text();
  std::vector<uint32_t> begins, separators, ends;
  for (uint32_t cp = 0; cp < t.size(); cp++) {
    if (t[cp] == 0x13) begins.push_back(cp);
    if (t[cp] == 0x14) separators.push_back(cp);
    if (t[cp] == 0x15) ends.push_back(cp);
  }
  ASSERT_EQ(begins.size(), 2u);
  ASSERT_EQ(separators.size(), 2u);
  // The search starts at the end of the second field, so a letter d inside a field's instruction
  // is not taken for the plain text.
  const uint32_t d = static_cast<uint32_t>(t.find(u'd', ends[1]));
  // Names in the order met: Text1, _1, z.
  EXPECT_EQ(table(23, 4), (std::vector<uint32_t>{begins[0] + 1, separators[1], d, static_cast<uint32_t>(t.size()) + 2}));
  EXPECT_EQ(table(24, 4), (std::vector<uint32_t>{ends[0] + 1, separators[1], d, static_cast<uint32_t>(t.size()) + 2}));
}

TEST_F(ExportWholeSaveTest, AFarEastSourceKeepsItsFlagAndItsLanguageOnlyFromAWord97File) {
  struct Case {
    const char *what;
    uint16_t nFib;
    uint8_t farEast;
    uint32_t flags;
    uint32_t lidFE;
  };
  // The flag follows the Far East setting alone, giving 0x52F0, but the language 0x0411 is taken
  // over only when the source is also of version 193. Otherwise the default 0x0409 is written.
  const Case cases[] = {
      {"a Far East Word 97 file", 193, 1, 0x12F0 | 0x4000, 0x0411},
      {"a Far East file of another generation", 104, 1, 0x12F0 | 0x4000, 0x0409},
      {"another Word 97 file", 193, 0, 0x12F0, 0x0409},
  };
  section({}, u"a");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The document and its text stay the same for the three saves; only the record kept from the
    // source changes, so differences in the header come from it.
    record_.nFib = c.nFib;
    record_.fFarEast = c.farEast;
    record_.lidFE = 0x0411;
    ASSERT_EQ(save(), 0);
    EXPECT_EQ(u16(word_, 0x0A), c.flags);
    EXPECT_EQ(u16(word_, 0x3C), c.lidFE);
  }
}

TEST_F(ExportWholeSaveTest, AnObjectInsideTheFieldItsRunHoldsOpenIsThatFieldsResult) {
  Edr_Object *s = section({}, u"a");
  Edr_Object *p = group(s, msword_model::kParagraph);
  Edr_Object *r = run(p, u"");
  makeField(r, 58);
  // The object's content carries the same field, as the import gives it.
  Edr_Object *picture = group(r, msword_model::kPictureGroup);
  Edr_Object *content = group(picture, 0);
  makeField(content, 58);
  ASSERT_EQ(save(), 0);
  const std::u16string t = text();
  EXPECT_EQ(std::count(t.begin(), t.end(), u'\x0013'), 1) << "one field";
  // The object's character 0x01 must stand directly between the separator and the end mark. A
  // second field opened for the content would put other marks there.
  EXPECT_NE(t.find(u"\x0014\x0001\x0015"), std::u16string::npos) << "the object is the field's result";
  ASSERT_EQ(lcb(17), 4u * 4 + 2 * 3);
}

TEST_F(ExportWholeSaveTest, ARunShadedRedReadsBackAsRed) {
  Edr_Object *s = section({}, u"a");
  Edr_Object *p = group(s, msword_model::kParagraph);
  styled(run(p, u"red"), coloured(Edr_Style_PropertyType_BackgroundShadingColor, {255, 0, 0, 255}));
  // Red is one of Word's 16 indexed colours. This teal is only close to one, so it can come back
  // exactly only if the full colour was written as well.
  styled(run(p, u"teal"), coloured(Edr_Style_PropertyType_BackgroundShadingColor, {0x12, 0x80, 0x80, 255}));
  ASSERT_EQ(save(), 0);
  const std::u16string t = text();
  wordDocInfo *info = nullptr;
  ASSERT_EQ(wordDocInfo_create(&info), 0);
  info->ctx = ctx_;
  // The property reader chooses its opcodes by the file's generation, so this bare record has to
  // say that the list comes from a Word 97 file.
  info->fib.wIdent = kWIdentWord97;
  info->fib.nFib = 193;
  int runs = 0;
  for (const Range &r : pageRanges(word_, table_, fc(13), lcb(13), false)) {
    // A run keeps the paragraph mark after it.
    std::u16string runText = t.substr((r.first - 1024) / 2, (r.lim - r.first) / 2);
    if (!runText.empty() && runText.back() == u'\r') runText.pop_back();
    if (runText != u"red" && runText != u"teal") continue;
    runs++;
    SCOPED_TRACE(std::string(runText.begin(), runText.end()));
    CHP chp;
    initCHP(&chp);
    // The range's list was cut out without its length byte, which the reader expects in front, so
    // it is put back here.
    const std::string container = std::string(1, static_cast<char>(r.list.size())) + r.list;
    ASSERT_EQ(MSWord_Sprm_applyUpxList(nullptr, nullptr, &chp, nullptr, nullptr, UpxList_Chpx,
                                       reinterpret_cast<const uint8_t *>(container.data()), info),
              0);
    // Each of the two shading forms is passed only if the list really set it, so the colour is not
    // taken from a default value.
    const Edr_Style_Color c = MSWord_Edr_Support_getTextShadingColor(
        (chp.shadingFlags & msword_shading::kShd80) != 0 ? &chp.shd80 : nullptr,
        (chp.shadingFlags & msword_shading::kShd) != 0 ? &chp.shd : nullptr, 1);
    const Edr_Style_Color expected = runText == u"red" ? Edr_Style_Color{255, 0, 0, 255} : Edr_Style_Color{0x12, 0x80, 0x80, 255};
    EXPECT_EQ(c.r, expected.r);
    EXPECT_EQ(c.g, expected.g);
    EXPECT_EQ(c.b, expected.b);
  }
  // The loop ignores runs with other text. Without this count a save that split or merged the two
  // runs would pass unchecked.
  EXPECT_EQ(runs, 2);
  wordDocInfo_destroy(info);
}

TEST_F(ExportWholeSaveTest, AProtectedSourceKeepsItsProtection) {
  section({}, u"a");
  record_.lKeyProtDoc = 0x12345678;
  record_.fProtEnabled = 1;
  record_.fLockRev = 1;
  record_.fLockAtn = 1;
  ASSERT_EQ(save(), 0);
  // The three settings become three separate bits, together 0x4210.
  EXPECT_EQ(u16(table_, fc(32) + 6), 0x0010 | 0x0200 | 0x4000);
  EXPECT_EQ(u32(table_, fc(32) + 0x4E), 0x12345678u);
  // Starts the record afresh but carries over the fonts, which the tear-down frees, and the styles
  // and edit state the document still uses. The members not listed become zero, and the key and
  // the protection flags are among them.
  record_ = Export_PrivData{record_.fonts, record_.fontCount, nullptr, 0, nullptr, 0, 0, record_.styles, record_.edit};
  ASSERT_EQ(save(), 0);
  EXPECT_EQ(u16(table_, fc(32) + 6), 0);
  EXPECT_EQ(u32(table_, fc(32) + 0x4E), 0u);
}

TEST_F(ExportWholeSaveTest, WithTheClockFixedTwoSavesAreIdenticalAndAMinuteLaterOnlyTheDatesDiffer) {
  Edr_Object *s = section({}, u"a");
  styled(run(group(s, msword_model::kParagraph), u"b"), coloured(Edr_Style_PropertyType_Color, {255, 0, 0, 255}));
  int64_t now = 1798458600;  // 28 December 2026, 14:30 UTC
  Pal_setFixedTime(&now);
  ASSERT_EQ(save(), 0);
  const std::string first = qz_test::readFile(lastOutput_);
  const std::string table = table_;
  ASSERT_EQ(save(), 0);
  // Compares the whole files, so the container's own directory must be free of varying values too,
  // not just the Word streams.
  EXPECT_EQ(qz_test::readFile(lastOutput_), first);
  now += 60;
  Pal_setFixedTime(&now);
  ASSERT_EQ(save(), 0);
  // Equal sizes are required first, because the loop below uses one index for both tables.
  ASSERT_EQ(table_.size(), table.size());
  std::vector<size_t> differing;
  for (size_t i = 0; i < table.size(); i++)
    if (table[i] != table_[i]) differing.push_back(i);
  ASSERT_FALSE(differing.empty());
  // Bytes 20 to 27 of the document properties are the two dates of 4 bytes each. A difference
  // elsewhere would mean that the output depends on something besides the clock.
  for (size_t at : differing) EXPECT_TRUE(at >= fc(32) + 20 && at < fc(32) + 28) << at;
}

TEST(ExportDopTest, ADttmPacksMinutesToWeekday) {
  // 14:30 on Monday 28 December 2026.
  const uint32_t dttm = MSWord_dttm(30, 14, 28, 12, 126, 1);
  // From the low end: 6 bits of minutes, 5 of hours, 5 of the day, 4 of the month, 9 of the year
  // since 1900 and 3 of the weekday, with Sunday as 0. This date packs to 0x27ECE39E.
  EXPECT_EQ(dttm & 0x3F, 30u);
  EXPECT_EQ(dttm >> 6 & 0x1F, 14u);
  EXPECT_EQ(dttm >> 11 & 0x1F, 28u);
  EXPECT_EQ(dttm >> 16 & 0x0F, 12u);
  EXPECT_EQ(dttm >> 20 & 0x1FF, 126u);
  EXPECT_EQ(dttm >> 29, 1u);
}

TEST_F(ExportSaveTest, AFailedSaveElsewhereLeavesAValidCompoundFile) {
  std::string source = path("src.doc");
  // Two bytes are enough to show the Word 6 generation but not the counts the save needs, so it
  // fails after the output has been created.
  writeCompound(ctx_, source, {{u"WordDocument", std::string("\xDC\xA5", 2)}});
  Url *url = urlOf(source);
  ASSERT_EQ(Edr_setSourceUrl(doc_, url), 0);
  Url_destroy(url);
  std::string output = path("elsewhere.doc");
  Url *target = urlOf(output);
  EXPECT_NE(Export_save(ctx_, doc_, target), 0);
  Url_destroy(target);
  Tree tree = readTree(ctx_, output);
  // The output opens and holds three entries, as many as the save rebuilds, so it is a well-formed
  // file although nothing was copied into it.
  EXPECT_EQ(tree.size(), 3u);
  EXPECT_EQ(qz_test::readFile(source).size() > 0, true);
}

}  // namespace
