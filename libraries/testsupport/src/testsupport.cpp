// The tests' shared context, temporary directories and file helpers.
#include "testsupport/testsupport.h"

#include <dirent.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "fs/file.h"
#include "fs/filepath.h"
#include "fs/fss.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "text/utf8.h"
#include "url/url.h"

namespace qz_test {

// Gives the engine's tests their surroundings: directories that clean up after themselves, a
// started engine context, and helpers for files, strings, commands and ZIP packages. EngineTest
// starts the layers in a fixed order and stops them in reverse, and its file helpers work only
// between those two points. A static object also redirects the cache folder for the whole process
// before any test runs. The corpus and source directories are fixed by the build.
const std::string &corpusDir() {
  static const std::string dir = QZ_CORPUS_DIR;
  return dir;
}

// With no corpus the result is the relative path behind a lone slash, so callers check corpusDir()
// first.
std::string corpusPath(const std::string &relative) { return corpusDir() + "/" + relative; }

const std::string &sourceDir() {
  static const std::string dir = QZ_SOURCE_DIR;
  return dir;
}

void writeFile(const std::string &path, const std::string &bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Linux lists each thread as a directory under /proc/self/task, with its name in comm. The kernel
// keeps at most 15 characters of a name, so a longer prefix matches nothing. A thread that ends
// during the listing reads as an empty name.
int threadsNamed(const std::string &prefix) {
  int count = 0;
  DIR *dir = opendir("/proc/self/task");
  if (dir == nullptr) return -1;
  while (dirent *e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string name;
    std::getline(comm, name);
    if (name.rfind(prefix, 0) == 0) ++count;
  }
  closedir(dir);
  return count;
}

std::string readFile(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Both failures become visible text rather than a null, so the result can go straight into a test
// message.
std::string utf8(const char16_t *s) {
  if (s == nullptr) return "<null>";
  char *p = Ustring_unicodeToUtf8(s);
  std::string out = p != nullptr ? p : "<no memory>";
  Pal_Mem_free(p);
  return out;
}

// Reads up to the first zero byte, since the converter gets a C string. A failed conversion gives
// an empty string.
std::u16string utf16(const std::string &s) {
  char16_t *p = Ustring_utf8ToUnicode(s.c_str());
  std::u16string out = p != nullptr ? p : u"";
  Pal_Mem_free(p);
  return out;
}

NumericLocale::NumericLocale(const char *name) {
  const char *current = setlocale(LC_NUMERIC, nullptr);
  // Copied at once, because the next setlocale call may overwrite the string that the query
  // returned.
  previous_ = current != nullptr ? current : "C";
  made_ = setlocale(LC_NUMERIC, name) != nullptr;
}

NumericLocale::~NumericLocale() {
  if (made_) setlocale(LC_NUMERIC, previous_.c_str());
}

TempDir::TempDir(const std::string &prefix) {
  // The process id keeps runs that overlap (release and sanitizer) apart.
  std::string pattern =
      (std::filesystem::temp_directory_path() / (prefix + "." + std::to_string(getpid()) + ".XXXXXX")).string();
  // mkdtemp writes the chosen name over the six X's in pattern itself. On failure path_ stays
  // empty, which is what made() and the destructor look at.
  if (mkdtemp(pattern.data()) == nullptr) return;
  std::error_code ec;
  // Resolves symbolic links in the temporary directory's path. If that fails, the name mkdtemp
  // made is kept, so the directory is still removed later.
  path_ = std::filesystem::canonical(pattern, ec).string();
  if (ec) path_ = pattern;
}

// The error_code forms keep a failed clean-up from throwing out of the destructor.
TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ec;
  // A test may have taken the directory's rights away; they come back so that it can go.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
  std::filesystem::remove_all(path_, ec);
}

namespace {

// Engines that tests start keep their font catalogue in a cache folder of the test process, never in the
// user's: a run neither reads what another run left there nor writes over the user's own catalogue.
class ProcessCacheFolder {
 public:
  ProcessCacheFolder() : dir_("qzcache") {
    if (dir_.made()) setenv("XDG_CACHE_HOME", dir_.path().c_str(), 1);
  }

 private:
  TempDir dir_;
};
// Built before main runs, so the variable is set before a test can start an engine. The folder is
// removed when the process exits.
const ProcessCacheFolder gCacheFolder;

}  // namespace

UrlPtr::UrlPtr(const std::string &utf8Text) : u_(Url_createFromUtf8(utf8Text.c_str())) {}
UrlPtr::~UrlPtr() { Url_destroy(u_); }
// The slot is nulled after the old URL is freed, so a function that fails without writing it
// leaves null and not a freed pointer.
Url **UrlPtr::out() {
  Url_destroy(u_);
  u_ = nullptr;
  return &u_;
}

// Threads, URLs and file systems come up in this order on the new context. A failed ASSERT leaves
// the rest undone, but TearDown still runs, so urlUp_, ctx_ and dir_ record how far this got.
void EngineTest::SetUp() {
  unsetenv("WENAX_DIRECTORY");
  unsetenv("WENAX_DIRECTORY_RO");
  unsetenv("WENAX_FSROOT");
  ctx_ = Wenax_newContext();
  ASSERT_NE(ctx_, nullptr);
  ASSERT_EQ(Pal_Thread_initialise(ctx_), 0);
  ASSERT_EQ(Url_initialise(), 0);
  urlUp_ = true;
  ASSERT_EQ(Fs_initialise(ctx_, Fs_Systems_registerLegacy), 0);
  std::string pattern =
      (std::filesystem::temp_directory_path() / (std::string(prefix_) + "." + std::to_string(getpid()) + ".XXXXXX"))
          .string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  dir_ = std::filesystem::canonical(pattern).string();
}

// Undoes SetUp backwards and frees the context last, since the layers above still use it.
// fileSystems must be null by then, which shows that finalising gave back every file system.
void EngineTest::TearDown() {
  if (ctx_ != nullptr) {
    Fs_finalise(ctx_, Fs_Systems_registerLegacy);
    EXPECT_EQ(ctx_->fileSystems, nullptr);
    if (urlUp_) Url_finalise();
    urlUp_ = false;
    Pal_Thread_finalise(ctx_);
    Pal_Mem_free(ctx_);
    ctx_ = nullptr;
  }
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(dir_, ec);
  }
}

Url *EngineTest::urlOf(const std::string &fullPath) const {
  Url *u = nullptr;
  EXPECT_EQ(Url_fromFilename(fullPath.c_str(), &u, 0), 0) << fullPath;
  return u;
}

// The URL is freed on return while the file stays open; the file is the caller's to close before
// TearDown takes the context away.
File *EngineTest::openFile(const std::string &fullPath, uint32_t flags) {
  UrlPtr u(urlOf(fullPath));
  if (u.get() == nullptr) return nullptr;
  File *f = nullptr;
  uint32_t granted = 0;
  long err = File_open(u.get(), flags, &f, &granted, ctx_);
  EXPECT_EQ(err, 0) << fullPath;
  return err == 0 ? f : nullptr;
}

File *EngineTest::fileWith(const std::string &bytes, const std::string &name) {
  writeFile(path(name), bytes);
  return openFile(path(name), File_Flag_Read);
}

namespace {

// The bitwise CRC-32 that ZIP uses, with the reflected polynomial. 0u - (crc & 1u) is all ones or
// zero, so the polynomial is applied only when the bit shifted out was set. Empty data gives 0.
uint32_t crc32Of(const std::string &data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : data) {
    crc ^= c;
    for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void put16(std::string &b, uint32_t v) {
  b.push_back(static_cast<char>(v & 0xFF));
  b.push_back(static_cast<char>((v >> 8) & 0xFF));
}

// Low half first, so 0x04034b50 is written as the bytes 50 4B 03 04, the "PK" mark of a ZIP
// member.
void put32(std::string &b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

}  // namespace

// Members go to out while their directory entries gather in central, which is appended at the end.
// With 30-byte headers, a first member "a" of 3 bytes puts the second at offset 34. Sizes and
// offsets are 32-bit and the member count 16-bit. No members give just the 22-byte end record.
std::string storedZip(const std::vector<std::pair<std::string, std::string>> &members) {
  std::string out, central;
  for (const auto &[name, data] : members) {
    // Taken before the header is written, because the directory entry must point at the header and
    // not at the data.
    uint32_t offset = static_cast<uint32_t>(out.size());
    uint32_t crc = crc32Of(data);
    put32(out, 0x04034b50);
    put16(out, 20);
    put16(out, 0);
    put16(out, 0);
    put32(out, 0);
    put32(out, crc);
    put32(out, static_cast<uint32_t>(data.size()));
    put32(out, static_cast<uint32_t>(data.size()));
    put16(out, static_cast<uint32_t>(name.size()));
    put16(out, 0);
    out += name;
    out += data;
    put32(central, 0x02014b50);
    put16(central, 20);
    put16(central, 20);
    put16(central, 0);
    put16(central, 0);
    put32(central, 0);
    put32(central, crc);
    put32(central, static_cast<uint32_t>(data.size()));
    put32(central, static_cast<uint32_t>(data.size()));
    put16(central, static_cast<uint32_t>(name.size()));
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put32(central, 0);
    put32(central, offset);
    central += name;
  }
  // Must be read before central is appended, as it is the place where the directory starts.
  uint32_t centralOffset = static_cast<uint32_t>(out.size());
  out += central;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<uint32_t>(members.size()));
  put16(out, static_cast<uint32_t>(members.size()));
  put32(out, static_cast<uint32_t>(central.size()));
  put32(out, centralOffset);
  put16(out, 0);
  return out;
}

// The output is read to its end before pclose waits for the command. *status then holds pclose's
// wait status, in which 0 means success but an exit code of 1 reads as 256 on Linux.
std::string runCommand(const std::string &command, int *status) {
  std::string out;
  FILE *p = popen(command.c_str(), "r");
  if (p == nullptr) {
    *status = -1;
    return out;
  }
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  *status = pclose(p);
  return out;
}

bool haveCommand(const std::string &name) {
  int status = 0;
  runCommand("command -v " + name + " >/dev/null 2>&1", &status);
  return status == 0;
}

}  // namespace qz_test
