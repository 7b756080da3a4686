// HWP streams and records: the input after its first byte is put into a compound file as the stream
// "BodyText/Section0" (raw deflate data when bit 0 of the first byte is set) and read twice, record by
// record and paragraph by paragraph, every gathered paragraph searched for each record it holds.
#include <unistd.h>

#include <string>

#include "fuzz_support.h"
#include "hangul/records.h"
#include "hwp_compound.h"
#include "package/ole.h"

namespace {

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
  hwpWithCompound(ctx, path, u"BodyText", u"Section0", data + 1, size - 1, [data](Ole_docFile *doc) {
    int32_t body = 0;
    if (Ole_entry_find(doc, 0, &body, u"BodyText") != 0) return;
    uint32_t compressed = data[0] & 1;
    readRecords(doc, body, compressed);
    readParagraphs(doc, body, compressed);
  });
  return 0;
}
