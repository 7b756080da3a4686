// HWP document information: the input after its first byte is put into a compound file as the root stream
// "DocInfo" (raw deflate data when bit 0 of the first byte is set), read into its tables, and every level of
// every numbering read is written out as prefix text with the counters the input's first byte gives.
#include <unistd.h>

#include <string>

#include "fuzz_support.h"
#include "hangul/docinfo.h"
#include "hwp_compound.h"
#include "pal/mem.h"

namespace {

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
  hwpWithCompound(ctx, path, nullptr, u"DocInfo", data + 1, size - 1, [data](Ole_docFile *doc) {
    Hangul_DocInfoTables tables{};
    (void)Hangul_Veneer_DocInfo_parse(doc, data[0] & 1, &tables);
    writeNumberings(tables, data[0] >> 1);
    Hangul_Veneer_DocInfo_finalise(&tables);
  });
  return 0;
}
