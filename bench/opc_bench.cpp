// The package layer over large corpus packages: opening a package with its content types and finding
// its main part, and reading a member through its pack URL with a seek back to the start.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "fs/file.h"
#include "fs/filepath.h"
#include "fs/fss.h"
#include "package/opc.h"
#include "package/packfss.h"
#include "package/zip.h"
#include "pal/ustr.h"
#include "pal/context.h"
#include "pal/heap.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "text/uconv.h"
#include "url/url.h"

namespace {

// Times three uses of the package layer: opening a package up to its main content type, streaming
// the main part through a pack URL, and resolving the relationships of a generated package. Each
// benchmark builds its own Fixture first, because the file and package calls take its context, and
// releases its URLs, files and packages before the Fixture goes out of scope. The first two choose
// a corpus file by the benchmark argument, while the third first writes a package sized by its
// argument. Failures go to SkipWithError, so one benchmark can fail without stopping the others.
const char *const kPackages[] = {
    "doc/poi--test-data_document_bug65649.docx",
    "slides/poi--test-data_integration_stress022.pptx",
};

// The context is made first since every later call takes it. The destructor undoes the steps in
// reverse, Uconv first and the context's own memory last, so a new subsystem needs its finaliser
// at the mirrored place.
struct Fixture {
  Fixture() {
    ctx = Wenax_newContext();
    Pal_Thread_initialise(ctx);
    Fs_initialise(ctx, Fs_Systems_registerLegacy);
    Fs_initialiseMultiple(ctx, Fs_Systems_registerPackFss, Fs_Registrant_Package);
    Uconv_initialise(ctx);
  }
  ~Fixture() {
    Uconv_finalise(ctx);
    Fs_finaliseMultiple(ctx, Fs_Systems_registerPackFss, Fs_Registrant_Package);
    Fs_finalise(ctx, Fs_Systems_registerLegacy);
    Pal_Thread_finalise(ctx);
    Pal_Mem_free(ctx);
  }
  WenaxContext *ctx = nullptr;
};

// The index is the benchmark argument and must be 0 or 1, the range both DenseRange calls
// register; a third entry in kPackages is not run until those ranges reach 2. The caller destroys
// the returned URL.
Url *fileUrl(int64_t index) {
  std::string path = std::string(QZ_CORPUS_DIR) + "/" + kPackages[index];
  Url *url = nullptr;
  Url_fromFilename(path.c_str(), &url, 0);
  return url;
}

void openWithMainPart(benchmark::State &state) {
  Fixture fx;
  Url *url = fileUrl(state.range(0));
  state.SetLabel(kPackages[state.range(0)]);
  for (auto _ : state) {
    File *f = nullptr;
    if (File_open(url, File_Flag_Read, &f, nullptr, fx.ctx) != 0) {
      state.SkipWithError("package not found");
      break;
    }
    Opc *opc = nullptr;
    char16_t *type = nullptr;
    if (Opc_createFromFile(fx.ctx, f, Opc_Flag_Read, &opc) != 0 || Ooxml_Opc_getMainContentType(opc, &type) != 0) {
      state.SkipWithError("no main part");
    }
    benchmark::DoNotOptimize(type);
    Pal_Mem_free(type);
    // The package goes before the file it was created from, the order the other benchmarks keep
    // too.
    Opc_destroy(opc);
    File_close(f);
  }
  Url_destroy(url);
}
BENCHMARK(openWithMainPart)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

void readMainPartByPackUrl(benchmark::State &state) {
  Fixture fx;
  Url *url = fileUrl(state.range(0));
  state.SetLabel(kPackages[state.range(0)]);
  File *f = nullptr;
  Opc *opc = nullptr;
  char16_t *name = nullptr;
  // The steps short-circuit, so each runs only when the one before it succeeded. After a skip
  // reported here the timed loop runs no iteration, and control goes on to the releases at the
  // end.
  if (File_open(url, File_Flag_Read, &f, nullptr, fx.ctx) != 0 || Opc_createFromFile(fx.ctx, f, Opc_Flag_Read, &opc) ||
      Ooxml_Opc_getMainTargetName(opc, "officeDocument", &name) != 0) {
    state.SkipWithError("no main part");
  }
  Url *pack = nullptr;
  PackUri_create(url, name, &pack);
  // Sums both passes of every iteration: a member of 1,000 bytes adds 2,000 each time. It is
  // already the total SetBytesProcessed wants and must not be multiplied by the iterations.
  int64_t bytes = 0;
  for (auto _ : state) {
    File *member = nullptr;
    // The member is opened by URL in each iteration, so that cost is part of the measured time;
    // the package opened above only supplied the part name.
    if (pack == nullptr || File_open(pack, File_Flag_Read, &member, nullptr, fx.ctx) != 0) {
      state.SkipWithError("member does not open");
      break;
    }
    for (int pass = 0; pass < 2; ++pass) {
      for (;;) {
        // The read hands out a pointer instead of filling a buffer, and File_readDone gets the
        // same count before the next read. An error or a count of zero ends the pass.
        const uint8_t *w = nullptr;
        size_t got = 0;
        if (File_read(member, 4096, &w, &got) != 0 || got == 0) break;
        bytes += static_cast<int64_t>(got);
        File_readDone(member, got);
      }
      File_setPos(member, 0);
    }
    File_close(member);
  }
  state.SetBytesProcessed(bytes);
  Url_destroy(pack);
  Pal_Mem_free(name);
  Opc_destroy(opc);
  File_close(f);
  Url_destroy(url);
}
BENCHMARK(readMainPartByPackUrl)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

// A package whose main part has 60,000 relationships (each an image with its own content-type override),
// written with the engine's ZIP writer into the temporary directory.
std::string relationshipsPackage(Fixture &fx, int n) {
  std::string path = "/tmp/qz-opcbench-" + std::to_string(getpid()) + ".docx";
  std::string types =
      "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>";
  std::string rels = "<?xml version=\"1.0\"?><Relationships "
                     "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  // Targets are relative and overrides absolute: for i = 7, media/image7.png resolves against
  // /word/document.xml to /word/media/image7.png, the name its override carries. No Default covers
  // png, so a mismatch between the two would leave the image without a content type.
  for (int i = 1; i <= n; ++i) {
    std::string name = "media/image" + std::to_string(i) + ".png";
    types += "<Override PartName=\"/word/" + name + "\" ContentType=\"image/png\"/>";
    rels += "<Relationship Id=\"rId" + std::to_string(i) +
            "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" Target=\"" +
            name + "\"/>";
  }
  types += "</Types>";
  rels += "</Relationships>";
  const std::string root =
      "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
      "officeDocument\" Target=\"word/document.xml\"/></Relationships>";
  // Only the XML members are written; the images exist just as names in the relationships and
  // overrides.
  const std::pair<const char *, const std::string *> members[] = {
      {"[Content_Types].xml", &types}, {"_rels/.rels", &root}, {"word/_rels/document.xml.rels", &rels}};
  const std::string document = "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"/>";
  Url *url = nullptr;
  File *f = nullptr;
  Zip_File *zip = nullptr;
  bool ok = Url_fromFilename(path.c_str(), &url, 0) == 0 &&
            File_open(url, File_Flag_Truncate, &f, nullptr, fx.ctx) == 0 && Zip_File_create(fx.ctx, f, &zip) == 0;
  // After a failure ok stays false, so later calls create and write no member.
  auto add = [&](const char *name, const std::string &data) {
    char16_t *wide = ustrdupchar(name);
    Zip_Zipped_File *m = nullptr;
    ok = ok && wide != nullptr && Zip_Zipped_File_create(zip, wide, &m) == 0 &&
         Zip_Zipped_File_write(m, data.data(), data.size()) == 0;
    // The close stands left of the && so that a created member is closed even when its write
    // failed; the archive's close below follows the same pattern.
    if (m != nullptr) ok = Zip_Zipped_File_close(m) == 0 && ok;
    Pal_Mem_free(wide);
  };
  for (const auto &[name, data] : members) add(name, *data);
  add("word/document.xml", document);
  if (zip != nullptr) ok = Zip_File_close(zip) == 0 && ok;
  File_close(f);
  Url_destroy(url);
  return ok ? path : std::string();
}

// Opening the package and resolving every relationship of its main part by Id, by target, to its part name
// and that part's content type; peak engine memory of one such open in the counter.
void openManyRelationships(benchmark::State &state) {
  Fixture fx;
  std::string path = relationshipsPackage(fx, static_cast<int>(state.range(0)));
  if (path.empty()) {
    state.SkipWithError("package not written");
    return;
  }
  Url *url = nullptr;
  Url_fromFilename(path.c_str(), &url, 0);
  uint64_t peak = 0;
  for (auto _ : state) {
    // The peak is reset and the current count taken before anything is opened, so that subtracting
    // it leaves out what the fixture and URL already hold.
    Heap_resetPeakAlloc();
    uint64_t before = Heap_getAllocCount();
    File *f = nullptr;
    Opc *opc = nullptr;
    Opc_Rels *rels = nullptr;
    if (File_open(url, File_Flag_Read, &f, nullptr, fx.ctx) != 0 || Opc_createFromFile(fx.ctx, f, Opc_Flag_Read, &opc) != 0 ||
        Opc_Rels_open(opc, u"/word/document.xml", &rels) != 0) {
      state.SkipWithError("package does not open");
      break;
    }
    int64_t resolved = 0;
    Opc_Rel *rel = nullptr;
    while (Opc_Rels_readRel(rels, &rel) == 0 && rel != nullptr) {
      Opc_Rel *byId = nullptr, *byTarget = nullptr;
      char16_t *name = nullptr, *type = nullptr;
      Opc_Rels_getRelById(rels, Opc_Rel_getId(rel), &byId);
      Opc_Rels_getRelByTarget(rels, Opc_Rel_getTarget(rel), &byTarget);
      // Ids and targets are unique in the generated package, so both lookups must return the very
      // object being enumerated, compared by pointer. A content type call that succeeds with a
      // null type does not count as resolved.
      if (Opc_Rel_resolveInternalPartName(rel, &name) == 0 && Opc_getContentType(opc, name, &type) == 0 &&
          type != nullptr && byId == rel && byTarget == rel)
        ++resolved;
      Pal_Mem_free(name);
      Pal_Mem_free(type);
    }
    if (resolved != state.range(0)) state.SkipWithError("a relationship did not resolve");
    Opc_Rels_close(rels);
    Opc_destroy(opc);
    File_close(f);
    peak = std::max(peak, Heap_getPeakAlloc() - before);
  }
  state.counters["relationships"] = static_cast<double>(state.range(0));
  state.counters["peak_MB"] = static_cast<double>(peak) / (1 << 20);
  Url_destroy(url);
  std::remove(path.c_str());
}
// The tenfold step shows how lookups scale: near-constant ones make the run about ten times
// longer, while a linear scan for each relationship would make that part about a hundred times
// longer.
BENCHMARK(openManyRelationships)->Arg(6000)->Arg(60000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
