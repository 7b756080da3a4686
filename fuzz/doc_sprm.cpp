// The DOC property modifiers: a container of any kind and either file generation applied to fresh
// records, under a small style sheet with an empty slot, a hyperlink style and a table style. The first
// input byte picks the kind (bits 0-2) and the generation (bit 3 set: Word 6); the rest is the container,
// padded with zeros to the longest a count can name, as the reader's own buffers are.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "msword/properties.h"
#include "msword/reader.h"
#include "msword/sprm.h"
#include "msword/styles.h"
#include "pal/mem.h"

namespace {

constexpr int32_t kKinds[8] = {UpxList_StyleParagraph, UpxList_Papx,       UpxList_ParagraphList,
                               UpxList_StyleCharacter, UpxList_Chpx,       UpxList_CharacterList,
                               UpxList_Sepx,           UpxList_SectionList};
// A 16-bit count and the style index after it.
constexpr size_t kLongestContainer = 4 + 0xFFFF;
constexpr uint16_t kStyles = 16;
constexpr uint16_t kEmptySlot = 3;
constexpr uint16_t kHyperlinkSlot = 4;
constexpr uint16_t kTableStyle = 15;

bool makeStyles(wordDocInfo *info) {
  info->styles = static_cast<StyleEntry *>(Pal_Mem_calloc(kStyles, sizeof(StyleEntry)));
  if (info->styles == nullptr) return false;
  info->cstd = kStyles;
  for (uint16_t i = 0; i < kStyles; i++) {
    StyleEntry &s = info->styles[i];
    s.defined = i != kEmptySlot;
    s.sti = i == kHyperlinkSlot ? msword_sti::kHyperlink : i;
    initPAP(&s.pap);
    s.pap.istd = i;
    initCHP(&s.chp);
    s.chp.fBold = i & 1;
  }
  info->styles[kTableStyle].regions = static_cast<CHP *>(Pal_Mem_calloc(MSWord_TableStyleRegions, sizeof(CHP)));
  if (info->styles[kTableStyle].regions == nullptr) return false;
  info->defaultParagraphStyle = 0;
  info->defaultCharacterStyle = 1;
  info->lastTableStyle = kTableStyle;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  WenaxContext *ctx = QzExercise_engine();
  wordDocInfo *info = nullptr;
  if (ctx == nullptr || wordDocInfo_create(&info) != 0) return 0;
  info->ctx = ctx;
  info->fib.wIdent = (data[0] & 8) != 0 ? MSWord_Word6Ident : MSWord_Word97Ident;
  if (makeStyles(info)) {
    std::vector<uint8_t> container(std::max(size - 1, kLongestContainer), 0);
    std::memcpy(container.data(), data + 1, size - 1);
    SEP sep;
    PAP pap;
    CHP chp;
    TAP tap;
    PIC pic{};
    initSEP(&sep);
    initPAP(&pap);
    initCHP(&chp);
    initTAP(&tap);
    MSWord_Sprm_applyUpxList(&sep, &pap, &chp, &tap, &pic, kKinds[data[0] & 7], container.data(), info);
  }
  wordDocInfo_destroy(info);
  return 0;
}
