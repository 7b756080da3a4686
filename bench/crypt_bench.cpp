// Encrypted packages: a large corpus workbook encrypted with a new password and decrypted again, in package
// bytes a second (each run also derives the password key once, 100,000 rounds of SHA-512).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fs/file.h"
#include "fs/filepath.h"
#include "fs/fss.h"
#include "package/ooxmlcrypt.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "url/url.h"

namespace {

const char *const kPackage = "sheet/poi--test-data_spreadsheet_58325_db.xlsx";

// Each benchmark builds its own instance, so every run gets its own context, scratch directory and
// copy of the package in memory. The package stays empty when the corpus file cannot be read,
// which both benchmarks test before they measure.
struct Fixture {
  Fixture() {
    ctx = Wenax_newContext();
    Pal_Thread_initialise(ctx);
    Fs_initialise(ctx, Fs_Systems_registerLegacy);
    OoxmlCrypt_initialise(ctx);
    std::ifstream in(std::string(QZ_CORPUS_DIR) + "/" + kPackage, std::ios::binary);
    package.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::string pattern = (std::filesystem::temp_directory_path() / "qzcryptbench.XXXXXX").string();
    // mkdtemp replaces the X characters in place, so the pattern holds the real directory name
    // only after this call.
    if (mkdtemp(pattern.data()) != nullptr) directory = pattern;
    target = directory + "/encrypted.xlsx";
  }
  // The file goes before its directory because rmdir removes only an empty one. The subsystems
  // then finalise in the reverse of their start order, and the context is freed last since each
  // finaliser takes it.
  ~Fixture() {
    std::remove(target.c_str());
    if (!directory.empty()) rmdir(directory.c_str());
    OoxmlCrypt_finalise(ctx);
    Fs_finalise(ctx, Fs_Systems_registerLegacy);
    Pal_Thread_finalise(ctx);
    Pal_Mem_free(ctx);
  }
  Url *url() const {
    Url *u = nullptr;
    Url_fromFilename(target.c_str(), &u, 0);
    return u;
  }
  // The target is opened twice through one Url: first as the raw file handed to the writer, then,
  // with the writer attached, as the stream that takes the plain package. Each step runs only
  // while err is 0, so the first error is returned and the clean-up is still reached.
  long encrypt() {
    OoxmlCrypt *source = nullptr, *writer = nullptr;
    long err = OoxmlCrypt_openGenericSource(ctx, &source);
    Url *u = url();
    File *f = nullptr;
    if (err == 0) err = File_open(u, File_Flag_Truncate, &f, nullptr, ctx);
    if (err == 0) err = OoxmlCrypt_openFile(ctx, f, &writer);
    File *plain = nullptr;
    if (err == 0) {
      Url_setArchiveInfo(u, reinterpret_cast<Url_ArchiveInfo *>(writer));
      err = File_open(u, File_Flag_Truncate, &plain, nullptr, ctx);
    }
    if (err == 0) err = File_writeBuffer(plain, package.data(), package.size());
    // Closing depends on the pointer and not on err, so a failed write still closes the stream; on
    // success this comes before the password is set and the document written.
    if (plain != nullptr) File_close(plain);
    if (err == 0) err = OoxmlCrypt_setPassword(source, writer, "bench");
    if (err == 0) err = OoxmlCrypt_writeDocument(source, writer);
    Url_destroy(u);
    OoxmlCrypt_closeFile(writer);
    OoxmlCrypt_closeFile(source);
    return err;
  }
  // Needs an earlier successful encrypt on the same fixture, which leaves the target file in place
  // and uses the same password.
  long decrypt() {
    Url *u = url();
    File *f = nullptr;
    long err = File_open(u, File_Flag_Read, &f, nullptr, ctx);
    Url_destroy(u);
    OoxmlCrypt *crypt = nullptr;
    if (err == 0) err = OoxmlCrypt_openFile(ctx, f, &crypt);
    if (err == 0) err = OoxmlCrypt_tryPassword(crypt, "bench");
    OoxmlCrypt_closeFile(crypt);
    return err;
  }
  WenaxContext *ctx = nullptr;
  std::string package, directory, target;
};

void BM_EncryptPackage(benchmark::State &state) {
  Fixture fx;
  if (fx.package.empty()) {
    state.SkipWithError("no corpus");
    return;
  }
  for (auto _ : state)
    if (fx.encrypt() != 0) state.SkipWithError("encrypting failed");
  // The rate counts the plain package's size, not that of the encrypted file: 3 iterations over
  // 2,000,000 bytes count as 6,000,000.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fx.package.size()));
}
BENCHMARK(BM_EncryptPackage)->Unit(benchmark::kMillisecond);

void BM_DecryptPackage(benchmark::State &state) {
  Fixture fx;
  // One encryption outside the timed loop makes the file that every iteration reads; the emptiness
  // test comes first so that an empty package is never encrypted.
  if (fx.package.empty() || fx.encrypt() != 0) {
    state.SkipWithError("no corpus or encrypting failed");
    return;
  }
  for (auto _ : state)
    if (fx.decrypt() != 0) state.SkipWithError("decrypting failed");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fx.package.size()));
}
BENCHMARK(BM_DecryptPackage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
