// Shared helpers of the package-encryption tests: a context with the disk, memory and encrypted-package file
// systems, compound files built from named streams, the corpus's password list and the external checkers.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "crypt_internal.h"
#include "fs/file.h"
#include "fs/filepath.h"
#include "fs/fss.h"
#include "package/ole.h"
#include "package/ooxmlcrypt.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "testsupport/testsupport.h"
#include "tools_on_path.h"
#include "url/url.h"

namespace crypt_test {

using qz_test::readFile;

// A new file each time (a fresh inode), never the old one rewritten in place.
inline void writeFile(const std::string &path, const std::string &bytes) {
  std::remove(path.c_str());
  qz_test::writeFile(path, bytes);
}

inline int runStatus(const std::string &command) {
  int status = std::system((command + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline bool haveTool(const std::string &name) { return runStatus("command -v " + name) == 0; }

// The system's Python when it has msoffcrypto-tool, else "".
inline std::string msoffcryptoPython() {
  for (const std::string &candidate : package_test::programsOnPath("python3"))
    if (runStatus(candidate + " -c 'import msoffcrypto'") == 0) return candidate;
  return "";
}

// One line of the corpus's password list.
struct Protected {
  std::string path;
  std::string password;
};

inline std::vector<Protected> protectedCorpus() {
  std::vector<Protected> out;
  std::ifstream list(qz_test::corpusPath("PASSWORDS.tsv"));
  std::string line;
  bool header = true;
  while (std::getline(list, line)) {
    if (header) {
      header = false;
      continue;
    }
    size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    out.push_back({qz_test::corpusPath(line.substr(0, tab)), line.substr(tab + 1)});
  }
  return out;
}

// The shared engine fixture with the encrypted-package file system.
class CryptTest : public qz_test::EngineTest {
 protected:
  CryptTest() : qz_test::EngineTest("qzcrypt") {}
  void SetUp() override {
    qz_test::EngineTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(OoxmlCrypt_initialise(ctx_), 0);
  }
  void TearDown() override {
    if (ctx_ != nullptr) OoxmlCrypt_finalise(ctx_);
    qz_test::EngineTest::TearDown();
  }

  // A container on a file on disk; its error, with *crypt NULL on failure.
  long openCrypt(const std::string &fullPath, OoxmlCrypt **crypt) {
    File *f = openFile(fullPath, File_Flag_Read);
    if (f == nullptr) return -1;
    return OoxmlCrypt_openFile(ctx_, f, crypt);
  }

  // The decrypted package read back through the encrypted-package file system.
  long readThroughFss(OoxmlCrypt *crypt, const std::string &fullPath, std::string *out) {
    out->clear();
    Url *u = nullptr;
    EXPECT_EQ(Url_fromFilename(fullPath.c_str(), &u, 0), 0);
    Url_setArchiveInfo(u, &crypt->archive);
    File *f = nullptr;
    uint32_t granted = 0;
    long err = File_open(u, File_Flag_Read, &f, &granted, ctx_);
    Url_destroy(u);
    if (err != 0) return err;
    for (;;) {
      const uint8_t *window = nullptr;
      size_t got = 0;
      err = File_read(f, 4096, &window, &got);
      if (err != 0 || got == 0) {
        if (err == 0) err = File_readDone(f, 0);
        break;
      }
      out->append(reinterpret_cast<const char *>(window), got);
      if ((err = File_readDone(f, got)) != 0) break;
    }
    long closeErr = File_close(f);
    return err != 0 ? err : closeErr;
  }
};

// A compound file of streams under the root, in the order given, written by the compound-file writer.
inline long writeCompound(WenaxContext *ctx, const std::string &fullPath,
                          const std::vector<std::pair<std::u16string, std::string>> &streams) {
  std::remove(fullPath.c_str());
  Url *u = nullptr;
  long err = Url_fromFilename(fullPath.c_str(), &u, 0);
  if (err != 0) return err;
  Ole_docFile *doc = nullptr;
  err = Ole_docFile_create(u, &doc, ctx);
  Url_destroy(u);
  if (err != 0) return err;
  for (const auto &[name, data] : streams) {
    Ole_stream *s = nullptr;
    if ((err = Ole_stream_createByName(doc, &s, 0, name.c_str())) != 0) break;
    err = Ole_stream_writeGeneric(s, data.data(), uint32_t(data.size()));
    Ole_stream_close(&s);
    if (err != 0) break;
  }
  long syncErr = Ole_docFile_sync(doc);
  Ole_docFile_close(&doc);
  return err != 0 ? err : syncErr;
}

// Every stream under the root of a compound file on disk, by name.
inline std::map<std::u16string, std::string> readCompound(WenaxContext *ctx, const std::string &fullPath) {
  std::map<std::u16string, std::string> out;
  Url *u = nullptr;
  if (Url_fromFilename(fullPath.c_str(), &u, 0) != 0) return out;
  Ole_docFile *doc = nullptr;
  long err = Ole_docFile_open(u, &doc, ctx);
  Url_destroy(u);
  if (err != 0) return out;
  int32_t entry = 0;
  for (err = Ole_entry_first(doc, 0, &entry); err == 0; err = Ole_entry_next(doc, 0, &entry)) {
    int32_t type = 0;
    const char16_t *name = nullptr;
    if (Ole_entry_readType(doc, entry, &type) != 0 || type != Ole_Type_Stream) continue;
    Ole_entry_readName(doc, entry, &name);
    Ole_stream *s = nullptr;
    if (Ole_stream_open(doc, &s, entry) != 0) continue;
    std::string bytes(Ole_stream_size(s), '\0');
    uint32_t got = 0;
    Ole_stream_readBlock(s, uint32_t(bytes.size()), &got, bytes.data());
    bytes.resize(got);
    Ole_stream_close(&s);
    out[name] = bytes;
  }
  Ole_docFile_close(&doc);
  return out;
}

}  // namespace crypt_test
