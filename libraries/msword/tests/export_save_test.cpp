// The DOC save's driver: reopening the source, the copy of the entries the save does not rebuild, and the
// replacement of the source file only by a complete save.
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <set>

#include "../src/export_internal.h"
#include "doc_fixture.h"
#include "fs/filepath.h"
#include "package/ole.h"
#include "reader_fixture.h"

namespace {

using namespace reader_test;

// One entry of a compound file, by its path of names.
struct Entry {
  int32_t type = 0;
  std::string bytes;
  std::string classId;
};
using Tree = std::map<std::u16string, Entry>;

void walk(Ole_docFile *doc, int32_t storage, const std::u16string &prefix, Tree *tree, std::vector<std::u16string> *names) {
  int32_t entry = 0;
  long err = Ole_entry_first(doc, storage, &entry);
  while (err == 0) {
    const char16_t *name = nullptr;
    int32_t type = 0;
    ASSERT_EQ(Ole_entry_readName(doc, entry, &name), 0);
    ASSERT_EQ(Ole_entry_readType(doc, entry, &type), 0);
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
        if (!e.bytes.empty()) {
          long r = Ole_stream_readBlock(s, static_cast<uint32_t>(e.bytes.size()), &got, e.bytes.data());
          EXPECT_TRUE(r == 0 || r == Ole_Err_EndOfStream);
          EXPECT_EQ(got, e.bytes.size());
        }
        Ole_stream_close(&s);
      } else {
        walk(doc, entry, path, tree, names);
      }
    }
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
  if (doc == nullptr) return tree;
  std::vector<std::u16string> names;
  walk(doc, 0, u"", &tree, &names);
  std::set<std::u16string> folded;
  for (std::u16string n : names) {
    for (char16_t &c : n)
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    EXPECT_TRUE(folded.insert(n).second) << "two entries of one name in " << file;
  }
  Ole_docFile_close(&doc);
  return tree;
}

bool olefileAvailable() { return std::system("/usr/bin/python3 -c 'import olefile' >/dev/null 2>&1") == 0; }

// The file opens in olefile, which lists every stream.
bool olefileOpens(const std::string &file) {
  std::string command = "/usr/bin/python3 -c 'import olefile,sys; o=olefile.OleFileIO(sys.argv[1]); "
                        "[o.openstream(e).read() for e in o.listdir()]' '" + file + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

std::u16string upper(std::u16string s) {
  for (char16_t &c : s)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  return s;
}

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
    for (const char16_t *name : {u"Data", u"1Table", u"WordDocument"}) {
      Ole_stream *s = nullptr;
      if (err == 0) err = Ole_stream_createByName(dst, &s, 0, name);
      Ole_stream_close(&s);
    }
    Export_PrivData priv{};
    priv.wIdent = wIdent;
    if (err == 0) err = copyOleDirectory(&priv, src, 0, dst, 0);
    if (dst != nullptr) Ole_docFile_sync(dst);
    Ole_docFile_close(&dst);
    Ole_docFile_close(&src);
    Url_destroy(in);
    Url_destroy(out);
    return err;
  }

  void checkCopy(const std::string &source, const std::string &output, bool word6) {
    Tree before = readTree(ctx_, source);
    Tree after = readTree(ctx_, output);
    for (const auto &[name, entry] : before) {
      if (rebuilt(name, word6)) {
        // Only the three rebuilt streams stand in the output; the other table stream and a Word 6 summary go.
        std::u16string u = upper(name);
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
    std::string bytes(5000 + name.size(), static_cast<char>(name[0]));
    EXPECT_EQ(Ole_stream_writeGeneric(s, bytes.data(), static_cast<uint32_t>(bytes.size())), 0);
    Ole_stream_close(&s);
  }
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
    writeNested(ctx_, source,
                {u"worddocument", u"1TABLE", u"0table", u"data", u"\x0005SummaryInformation", u"Other"});
    ASSERT_EQ(copyInto(source, output, c.wIdent), 0);
    Tree after = readTree(ctx_, output);
    EXPECT_EQ(after[u"/WordDocument"].bytes, "") << "the rebuilt stream, not the source's";
    EXPECT_EQ(after[u"/1Table"].bytes, "");
    EXPECT_EQ(after.count(u"/0table"), 0u);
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
  if (qz_test::corpusDir().empty() || !std::filesystem::is_directory(dir)) return out;
  for (const auto &entry : std::filesystem::directory_iterator(dir))
    if (entry.path().extension() == ".doc") out.push_back(entry.path().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The first word of the WordDocument stream, 0 when there is none.
uint16_t wIdentOf(WenaxContext *ctx, const std::string &file) {
  Url *url = nullptr;
  EXPECT_EQ(Url_fromFilename(file.c_str(), &url, 0), 0);
  Ole_docFile *doc = nullptr;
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
    if (w != kWIdentWord97 && w != kWIdentWord6) continue;
    SCOPED_TRACE(source);
    std::string output = path("corpus-out.doc");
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
  EXPECT_GE(copied[0], 57) << "Word 97 files";
  EXPECT_GE(copied[1], 5) << "Word 6/95 files";
  std::printf("copied %d Word 97 and %d Word 6/95 files\n", copied[0], copied[1]);
}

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
  word97One[11] = 0x02;
  std::string word6(0x50, '\0');
  word6[0] = '\xDC';
  word6[1] = '\xA5';
  // Footnotes (ccpFtn) in a Word 97 file, comments (ccpAtn) in a Word 6 one, endnotes (ccpEdn) in both.
  std::string footnotes = word97One, endnotes97 = word97One, comments6 = word6, endnotes6 = word6;
  footnotes[0x50] = 3;
  endnotes97[0x61] = 1;
  comments6[0x44] = 2;
  endnotes6[0x48] = 1;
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
      EXPECT_EQ(ec.srcTable == ec.srcWordDocument, c.shared);
      EXPECT_EQ(Ole_stream_tell(ec.srcWordDocument), 0u);
    }
    if (ec.srcData != ec.srcWordDocument) Ole_stream_close(&ec.srcData);
    if (ec.srcTable != ec.srcWordDocument) Ole_stream_close(&ec.srcTable);
    Ole_stream_close(&ec.srcWordDocument);
    Ole_docFile_close(&ec.source);
    Ole_docFile_close(&ec.output);
  }
}

std::set<std::string> filesIn(const std::string &dir) {
  std::set<std::string> out;
  for (const auto &e : std::filesystem::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

TEST_F(ExportSaveTest, ADocumentWithoutSourceIsRefusedBeforeAnyFileIsMade) {
  std::string target = path("nosource.doc");
  Url *url = urlOf(target);
  EXPECT_EQ(Export_save(ctx_, doc_, url), 1);
  Url_destroy(url);
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(ExportSaveTest, AFailedSaveOntoTheSourceSpelledOtherwiseLeavesItAsItWas) {
  std::filesystem::create_directories(path("d"));
  std::string source = path("d/f.doc");
  writeCompound(ctx_, source, {{u"WordDocument", std::string("\xEC\xA5\0\0\0\0\0\0\0\0\0\x02", 12)},
                               {u"1Table", "table"},
                               {u"Other", "kept"}});
  std::string before = qz_test::readFile(source);
  struct stat st = {};
  ASSERT_EQ(stat(source.c_str(), &st), 0);
  Url *url = urlOf(source);
  ASSERT_EQ(Edr_setSourceUrl(doc_, url), 0);
  Url_destroy(url);
  std::set<std::string> listed = filesIn(path("d"));
  // The save cannot write the text yet, so it fails after the source has been opened and copied from.
  Url *target = urlOf(path("d/../d/f.doc"));
  long err = Export_save(ctx_, doc_, target);
  Url_destroy(target);
  EXPECT_NE(err, 0);
  EXPECT_EQ(qz_test::readFile(source), before);
  struct stat after = {};
  ASSERT_EQ(stat(source.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, st.st_ino) << "the source was not replaced";
  EXPECT_EQ(filesIn(path("d")), listed) << "no temporary file is left";
}

TEST_F(ExportSaveTest, AFailedSaveElsewhereLeavesAValidCompoundFile) {
  std::string source = path("src.doc");
  writeCompound(ctx_, source, {{u"WordDocument", std::string("\xDC\xA5", 2)}});
  Url *url = urlOf(source);
  ASSERT_EQ(Edr_setSourceUrl(doc_, url), 0);
  Url_destroy(url);
  std::string output = path("elsewhere.doc");
  Url *target = urlOf(output);
  EXPECT_NE(Export_save(ctx_, doc_, target), 0);
  Url_destroy(target);
  Tree tree = readTree(ctx_, output);
  EXPECT_EQ(tree.size(), 3u);
  EXPECT_EQ(qz_test::readFile(source).size() > 0, true);
}

}  // namespace
