// Every package of the document corpus that unzip accepts, opened as a package: its part names against
// unzip's listing, its main part and content type, and every member read by pack URL against unzip -p,
// with a seek back to the start after the first 10 KB.
#include <algorithm>
#include <sstream>

#include "opc_test_support.h"
#include "pal/ustr.h"

using namespace opc_test;

namespace {

// The kind decides two things in the test: which member is left out of unzip's listing as the
// source of the types, and which calls look up the main part.
enum class Kind { Ooxml, Odt, Hwpx };

// Writes *kind only when it returns true. The extension is lowered first, so "A.DOCX" counts as
// Ooxml.
bool kindOf(const std::filesystem::path &p, Kind *kind) {
  std::string ext = p.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext == ".docx" || ext == ".xlsx" || ext == ".pptx" || ext == ".docm" || ext == ".xlsm" || ext == ".pptm") {
    *kind = Kind::Ooxml;
    return true;
  }
  // The comma operator stores the kind first and then makes true the value returned.
  if (ext == ".odt") return *kind = Kind::Odt, true;
  if (ext == ".hwpx") return *kind = Kind::Hwpx, true;
  return false;
}

// Makes one shell word of any string. Inside single quotes only the quote itself is special, so
// each one closes the word, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shellQuoted(const std::string &s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string lower(std::string s) {
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which
  // bytes above 127 would be with a signed char.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

class OpcCorpusTest : public OpcTest {
 protected:
  // Reads a member through its pack URL; after the first 10 KB of a longer member, goes back to 0 and
  // checks that the same bytes come again.
  bool readByPackUrl(const std::string &archive, const std::string &member, Bytes *out, std::string *why) {
    Url *url = packUrl(archive, member);
    File *f = nullptr;
    long err = File_open(url, File_Flag_Read, &f, nullptr, ctx_);
    // The URL is released before the error is looked at, so neither path leaks it.
    Url_destroy(url);
    if (err != 0) return *why = "open failed with " + std::to_string(err), false;
    out->clear();
    bool seeked = false;
    Bytes first;
    for (;;) {
      const uint8_t *w = nullptr;
      size_t got = 0;
      err = File_read(f, 4096, &w, &got);
      if (err != 0) break;
      // The bytes are copied out of the window before File_readDone gives it back.
      out->append(reinterpret_cast<const char *>(w), got);
      File_readDone(f, got);
      if (got == 0) break;
      // Runs once, since seeked stays true. With full reads of 4096 bytes the size first passes
      // 10240 on the third read, at 12288 bytes, of which the first 10240 are kept for comparison.
      if (!seeked && out->size() >= 10240) {
        seeked = true;
        first = out->substr(0, 10240);
        err = File_setPos(f, 0);
        if (err != 0) break;
        Bytes again;
        // If the data ends early here, again stays shorter than first and the comparison below
        // reports the difference.
        while (again.size() < 10240 && err == 0) {
          err = File_read(f, std::min<size_t>(4096, 10240 - again.size()), &w, &got);
          if (err != 0 || got == 0) break;
          // Clamps to what is still needed, so again never grows past 10240 bytes even if a read
          // returns more than was asked for.
          size_t use = std::min(got, 10240 - again.size());
          again.append(reinterpret_cast<const char *>(w), use);
          File_readDone(f, use);
        }
        if (err == 0 && again != first) {
          File_close(f);
          return *why = "the bytes after seeking back to 0 differ", false;
        }
        // Goes back to where the outer loop stopped, such as 12288. Without this the bytes from
        // 10240 on would be appended to out a second time.
        if (err == 0) err = File_setPos(f, out->size());
        if (err != 0) break;
      }
    }
    // Errors from both loops break out to here, so the file is closed before the failure is
    // reported.
    File_close(f);
    if (err != 0) return *why = "read failed with " + std::to_string(err), false;
    return true;
  }
};

TEST_F(OpcCorpusTest, PackagesOpenWithTheirMainPartAndReadAsUnzipReadsThem) {
  if (qz_test::corpusDir().empty() || !std::filesystem::is_directory(qz_test::corpusDir()))
    GTEST_SKIP() << "no document corpus";
  if (!haveCommand("unzip")) GTEST_SKIP() << "unzip is not installed";
  std::vector<std::pair<std::string, Kind>> packages;
  std::error_code ec;
  // The error_code forms end the walk on a failure instead of throwing out of the test.
  for (auto it = std::filesystem::recursive_directory_iterator(qz_test::corpusDir(), ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    Kind kind;
    if (it->is_regular_file() && kindOf(it->path(), &kind)) packages.push_back({it->path().string(), kind});
  }
  // From here on a package is known by its index in this order, which names its scratch files.
  // Sorting makes the index independent of the order in which the directory is walked.
  std::sort(packages.begin(), packages.end());
  ASSERT_FALSE(packages.empty());

  // unzip's view of every package, gathered by four parallel jobs into a scratch directory: whether
  // "unzip -t" accepts it, its listing and all its members as "unzip -p" writes them.
  std::string scratch = path("unzip");
  std::filesystem::create_directory(scratch);
  {
    // Writes pairs of index and path, each ended by a NUL, so that xargs -0 takes paths with
    // spaces, quotes or line breaks unchanged.
    std::ofstream list(path("packages"), std::ios::binary);
    for (size_t i = 0; i < packages.size(); ++i) list << i << '\0' << packages[i].first << '\0';
  }
  int status = 0;
  // In the inner shell $0 is the scratch directory, $1 the index and $2 the path. For a package
  // that unzip -t rejects the "if" takes no branch, leaves no files and still exits with 0, so
  // rejected packages do not make xargs fail.
  runCommand(
      std::string(
          "xargs -0 -n 2 -P 4 sh -c 'if unzip -tq \"$2\" >/dev/null 2>&1; then unzip -Z1 \"$2\" > \"$0/$1.list\" "
          "2>/dev/null; unzip -p \"$2\" > \"$0/$1.data\" 2>/dev/null; fi' ") +
          shellQuoted(scratch) + " < " + shellQuoted(path("packages")),
      &status);
  ASSERT_EQ(status, 0);

  int checked = 0, members = 0;
  for (size_t index = 0; index < packages.size(); ++index) {
    const auto &[file, kind] = packages[index];
    SCOPED_TRACE(file);
    std::string base = scratch + "/" + std::to_string(index);
    // No listing means that unzip rejected the package, so it is not held against the package
    // layer.
    if (!std::filesystem::exists(base + ".list")) continue;
    ++checked;
    std::vector<std::string> entries;
    {
      std::istringstream in(readFile(base + ".list"));
      for (std::string line; std::getline(in, line);) entries.push_back(line);
    }
    // The names the package should report, in archive order: directories and the member that
    // supplies the types are not parts, and the rest gain a leading slash.
    std::vector<std::string> expected;
    for (const std::string &e : entries) {
      if (e.empty() || e.back() == '/') continue;
      if (lower(e) == lower(kind == Kind::Odt ? "META-INF/manifest.xml" : "[Content_Types].xml")) continue;
      expected.push_back("/" + e);
    }

    Opc *opc = nullptr;
    long err = openPackageFile(file, &opc);
    ASSERT_EQ(err, 0);
    EXPECT_EQ(partNames(opc), expected);

    char16_t *name = nullptr, *type = nullptr;
    if (kind == Kind::Ooxml) {
      err = Ooxml_Opc_getMainTargetName(opc, "officeDocument", &name);
      if (err == 0) err = Ooxml_Opc_getMainContentType(opc, &type);
      if (err != 0) {
        // Only a package relationship part that is not XML may keep its main part hidden.
        int lint = 0;
        // The status of a pipeline is that of its last command, so lint is xmllint's verdict on
        // the relationship part.
        runCommand("unzip -p " + shellQuoted(file) + " _rels/.rels | xmllint --noout - >/dev/null 2>&1", &lint);
        EXPECT_NE(lint, 0) << "no main part: " << err;
        EXPECT_EQ(err, Xml_Walk_Err_Malformed);
      }
    } else if (kind == Kind::Hwpx) {
      // A heap copy, so that name can be freed below in the same way as the names that the other
      // branches receive.
      name = ustrdup(HWPX_MAIN_PART_NAME);
      err = Opc_getContentType(opc, name, &type);
      EXPECT_EQ(err, 0);
      EXPECT_NE(type, nullptr) << "no content type for the HWPX package file";
    } else {
      EXPECT_EQ(Ooxml_OdtOpc_getMainTargetName(opc, &name), 0);
      EXPECT_EQ(Ooxml_OdtOpc_getMainContentType(opc, &type), 0);
      EXPECT_EQ(contentType(opc, u"/content.xml"), "text/xml");
    }
    if (name != nullptr) {
      EXPECT_NE(type, nullptr);
      Opc_Part *part = nullptr;
      EXPECT_EQ(Opc_Part_open(opc, name, &part), 0) << utf8(name);
      EXPECT_EQ(Opc_Part_close(part), 0);
    }
    Pal_Mem_free(name);
    Pal_Mem_free(type);

    // Members are joined in listing order because unzip -p writes them that way. The loop takes
    // entries and not expected, since the content-type member is in unzip's output too.
    Bytes all, unzipped = readFile(base + ".data");
    for (const std::string &e : entries) {
      if (e.empty() || e.back() == '/') continue;
      Bytes data;
      std::string why;
      EXPECT_TRUE(readByPackUrl(file, e, &data, &why)) << e << ": " << why;
      all += data;
      ++members;
    }
    // The package is done with before the next one opens.
    Opc_destroy(packages_.back());
    packages_.pop_back();
    // The file goes after the package that reads from it.
    File_close(files_.back());
    files_.pop_back();
    // Compared inside EXPECT_TRUE so that a failure prints the two sizes and not the whole
    // contents.
    EXPECT_TRUE(all == unzipped) << "pack reads differ from unzip -p: " << all.size() << " and " << unzipped.size()
                                 << " bytes";
  }
  // Without a lower bound the test would pass even if unzip had rejected every package and the
  // loop had checked nothing.
  EXPECT_GT(checked, 300);
  RecordProperty("packages", checked);
  RecordProperty("members", members);
}

}  // namespace
