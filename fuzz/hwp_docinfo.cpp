// HWP document information: the input after its first byte is put into a compound file as the root stream
// "DocInfo" (raw deflate data when bit 0 of the first byte is set), read into its tables, and every level of
// every numbering read is written out as prefix text with the counters the input's first byte gives.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "fs/file.h"
#include "fs/filepath.h"
#include "fuzz_support.h"
#include "hangul/docinfo.h"
#include "package/ole.h"
#include "pal/mem.h"
#include "url/url.h"

namespace {

bool writeCompound(WenaxContext *ctx, const std::string &path, const uint8_t *data, size_t size) {
  Url *url = nullptr;
  if (Url_fromFilename(path.c_str(), &url, 0) != 0) return false;
  Ole_docFile *doc = nullptr;
  long err = Ole_docFile_create(url, &doc, ctx);
  Url_destroy(url);
  if (err != 0) return false;
  Ole_stream *s = nullptr;
  err = Ole_stream_createByName(doc, &s, 0, u"DocInfo");
  if (err == 0 && size != 0) err = Ole_stream_writeGeneric(s, data, static_cast<uint32_t>(size));
  Ole_stream_close(&s);
  if (err == 0) err = Ole_docFile_sync(doc);
  Ole_docFile_close(&doc);
  return err == 0;
}

void writeNumberings(const Hangul_DocInfoTables &t, uint16_t seed) {
  for (uint32_t i = 0; i < t.numberingCount; i++)
    for (uint32_t level = 0; level < Hangul_NumberingLevels; level++) {
      uint16_t counters[Hangul_NumberingLevels];
      for (uint32_t k = 0; k < Hangul_NumberingLevels; k++) counters[k] = static_cast<uint16_t>(seed * (k + 1) + i);
      uint32_t length = 0;
      Pal_Mem_free(Hangul_TabStop_getString(t.numberings[i].levels, counters, level, &length));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  WenaxContext *ctx = QzExercise_engine();
  static const std::string path = "/tmp/qz-fuzz-hwp-docinfo-" + std::to_string(getpid()) + ".hwp";
  if (ctx == nullptr || !writeCompound(ctx, path, data + 1, size - 1)) return 0;
  Url *url = nullptr;
  File *file = nullptr;
  uint32_t granted = 0;
  if (Url_fromFilename(path.c_str(), &url, 0) == 0 && File_open(url, File_Flag_Read, &file, &granted, ctx) == 0) {
    Ole_docFile *doc = nullptr;
    if (Ole_docFile_openByFileHandle(file, &doc) == 0) {
      Hangul_DocInfoTables tables{};
      (void)Hangul_Veneer_DocInfo_parse(doc, data[0] & 1, &tables);
      writeNumberings(tables, data[0] >> 1);
      Hangul_Veneer_DocInfo_finalise(&tables);
    }
    Ole_docFile_close(&doc);
    File_close(file);
  }
  Url_destroy(url);
  std::remove(path.c_str());
  return 0;
}
