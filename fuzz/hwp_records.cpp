// HWP streams and records: the input after its first byte is put into a compound file as the stream
// "BodyText/Section0" (raw deflate data when bit 0 of the first byte is set) and read twice, record by
// record and paragraph by paragraph, every gathered paragraph searched for each record it holds.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "fs/file.h"
#include "fs/filepath.h"
#include "fuzz_support.h"
#include "hangul/records.h"
#include "package/ole.h"
#include "url/url.h"

namespace {

// Writes the stream into a compound file at path; false when it cannot be made.
bool writeCompound(WenaxContext *ctx, const std::string &path, const uint8_t *data, size_t size) {
  Url *url = nullptr;
  if (Url_fromFilename(path.c_str(), &url, 0) != 0) return false;
  Ole_docFile *doc = nullptr;
  long err = Ole_docFile_create(url, &doc, ctx);
  Url_destroy(url);
  if (err != 0) return false;
  int32_t body = 0;
  Ole_stream *s = nullptr;
  err = Ole_entry_createDirectory(doc, 0, u"BodyText", nullptr, &body);
  if (err == 0) err = Ole_stream_createByName(doc, &s, body, u"Section0");
  if (err == 0 && size != 0) err = Ole_stream_writeGeneric(s, data, static_cast<uint32_t>(size));
  Ole_stream_close(&s);
  if (err == 0) err = Ole_docFile_sync(doc);
  Ole_docFile_close(&doc);
  return err == 0;
}

void readRecords(Ole_docFile *doc, int32_t body, uint32_t compressed) {
  Hangul_Blockread *r = nullptr;
  uint32_t has = 0;
  long err = Hangul_Blockread_getFirstBlock(&has, &r, u"Section0", doc, body, compressed);
  while (err == 0 && has != 0) err = Hangul_Blockread_getNextBlock(&has, r);
  Hangul_Blockread_closeHandle(&r);
}

void readParagraphs(Ole_docFile *doc, int32_t body, uint32_t compressed) {
  Hangul_Veneer *v = nullptr;
  Hangul_SectionContent c{};
  c.header = -1;
  long err = Hangul_Veneer_SectionStream_getFirstContent(&v, &c, doc, u"Section0", body, compressed);
  while (err == 0 && c.header >= 0) {
    Hangul_BlockInfo info;
    for (uint32_t at = 0; at < c.length && Hangul_Veneer_getBlockInfoIn(&info, c.data + at, c.length - at) == 0;) {
      const uint8_t *found = nullptr;
      (void)Hangul_Veneer_findBlockId(&found, info.tag, info.level, c.data, c.length);
      at = static_cast<uint32_t>(info.body - c.data) + info.size;
    }
    err = Hangul_Veneer_SectionStream_getNextContent(v, &c, u"Section0", body);
  }
  Hangul_Veneer_resetSection0Content(&c);
  Hangul_Veneer_close(&v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  WenaxContext *ctx = QzExercise_engine();
  static const std::string path = "/tmp/qz-fuzz-hwp-records-" + std::to_string(getpid()) + ".hwp";
  if (ctx == nullptr || !writeCompound(ctx, path, data + 1, size - 1)) return 0;
  Url *url = nullptr;
  File *file = nullptr;
  uint32_t granted = 0;
  if (Url_fromFilename(path.c_str(), &url, 0) == 0 && File_open(url, File_Flag_Read, &file, &granted, ctx) == 0) {
    Ole_docFile *doc = nullptr;
    int32_t body = 0;
    if (Ole_docFile_openByFileHandle(file, &doc) == 0 && Ole_entry_find(doc, 0, &body, u"BodyText") == 0) {
      uint32_t compressed = data[0] & 1;
      readRecords(doc, body, compressed);
      readParagraphs(doc, body, compressed);
    }
    Ole_docFile_close(&doc);
    File_close(file);
  }
  Url_destroy(url);
  std::remove(path.c_str());
  return 0;
}
