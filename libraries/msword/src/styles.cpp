// The style sheet of a DOC file: its header, the style definitions of its slots with their names and
// property differences, every slot resolved along its base chain into complete paragraph and character
// properties, and a character style applied onto a run.
#include "msword/styles.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "msword/properties.h"
#include "msword/reader.h"
#include "msword/sprm.h"
#include "pal/mem.h"
#include "text/uconv.h"

namespace {

// The header's size word, then the shortest header of either generation.
constexpr uint32_t kShortestStshi = 14;
// The fixed part of an STD before the Word 97 flags word.
constexpr uint32_t kStdBaseBytes = 8;

// The slot istd of the sheet at its cbStd; null (no error) when the sheet ends before it or the slot is
// empty.
long findSlot(uint16_t istd, const wordDocInfo *info, const uint8_t **slot) {
  *slot = nullptr;
  if (istd >= info->cstd) return MSWord_Err_StyleIndex;
  if (info->styleSlots != nullptr && info->styleSlots[istd] != 0) *slot = info->styleSheet + info->styleSlots[istd];
  return 0;
}

// Walks the slots once, from the first on, to where each starts: every later lookup of a slot, on each run
// whose modifiers name a style as well, is then one step however long the sheet.
long findSlots(wordDocInfo *info) {
  info->styleSlots = static_cast<uint32_t *>(Pal_Mem_calloc(info->cstd > 0 ? info->cstd : 1, sizeof(uint32_t)));
  if (info->styleSlots == nullptr) return MSWord_Err_NoMemory;
  const uint8_t *sheet = info->styleSheet;
  const uint32_t lcb = info->styleSheetLength;
  uint64_t offset = 2 + static_cast<uint64_t>(readUint16NoInc(sheet));
  for (uint32_t i = 0; i < info->cstd; i++) {
    if (offset + 2 > lcb) break;
    uint32_t cbStd = readUint16NoInc(sheet + offset);
    if (offset + 2 + cbStd > lcb) break;
    if (cbStd != 0) info->styleSlots[i] = static_cast<uint32_t>(offset);
    offset += 2 + cbStd;
  }
  return 0;
}

uint32_t slotSize(const uint8_t *slot) { return readUint16NoInc(slot); }

// Whether the slot holds its fixed part.
bool holdsFixedPart(const uint8_t *slot, const wordDocInfo *info) {
  return info->stshi.cbSTDBaseInFile >= kStdBaseBytes && slotSize(slot) >= info->stshi.cbSTDBaseInFile;
}

// The style's name after its fixed part: UTF-16 with its 0 in a Word 97 file, 8-bit Latin-1 in a Word 6
// one. 3844 when it does not fit in the slot.
long readName(const uint8_t *slot, char16_t **name, const wordDocInfo *info) {
  const uint32_t cbStd = slotSize(slot);
  const uint32_t at = info->stshi.cbSTDBaseInFile;
  const uint8_t *p = slot + 2 + at;
  const uint32_t room = cbStd - at;
  if (MSWord_isWord97(info)) {
    if (room < 2) return MSWord_Err_NotFound;
    uint32_t cch = readUint16NoInc(p);
    if (cch > cbStd || 2 + 2 * static_cast<uint64_t>(cch) > room) return MSWord_Err_NotFound;
    *name = static_cast<char16_t *>(Pal_Mem_calloc(cch + 1, sizeof(char16_t)));
    if (*name == nullptr) return MSWord_Err_NoMemory;
    for (uint32_t i = 0; i < cch; i++) (*name)[i] = readUint16NoInc(p + 2 + 2 * i);
    return 0;
  }
  if (room < 1) return MSWord_Err_NotFound;
  uint32_t cch = p[0];
  if (1 + cch > room) return MSWord_Err_NotFound;
  if (cch == 0) {
    *name = static_cast<char16_t *>(Pal_Mem_calloc(1, sizeof(char16_t)));
    return *name != nullptr ? 0 : MSWord_Err_NoMemory;
  }
  return Uconv_toUnicodeN(p + 1, cch, name, Uconv_Latin1, info->ctx);
}

// Applies the n-th difference of the slot to the records as a container of the kind; a difference the slot
// does not hold applies nothing.
long applyUpx(const uint8_t *slot, uint32_t n, int32_t kind, PAP *pap, CHP *chp, wordDocInfo *info) {
  const uint8_t *upx = findUPX(slot, n, info);
  if (upx == nullptr) return 0;
  // A paragraph difference needs its style index before the modifiers.
  if (kind == UpxList_StyleParagraph && readUint16NoInc(upx) < 2) return 0;
  return MSWord_Sprm_applyUpxList(nullptr, pap, chp, nullptr, nullptr, kind, upx, info);
}

void freshRecords(StyleEntry *entry) {
  initPAP(&entry->pap);
  initCHP(&entry->chp);
}

// The records a table style starts from when it has no base: those of the default paragraph style, with
// every conditional region the same.
long startTableStyle(StyleEntry *entry, const wordDocInfo *info) {
  initPAP(&entry->pap);
  entry->pap.istd = info->defaultParagraphStyle;
  const uint16_t d = info->defaultParagraphStyle;
  if (d < info->cstd)
    entry->chp = info->styles[d].chp;
  else
    initCHP(&entry->chp);
  Pal_Mem_free(entry->regions);
  entry->regions = static_cast<CHP *>(Pal_Mem_malloc(MSWord_TableStyleRegions * sizeof(CHP)));
  if (entry->regions == nullptr) return MSWord_Err_NoMemory;
  for (int i = 0; i < MSWord_TableStyleRegions; i++) entry->regions[i] = entry->chp;
  return 0;
}

// Steps 2 to 6 of resolving one slot whose base, if any, has been resolved or is in progress.
long resolveOne(uint16_t istd, wordDocInfo *info) {
  StyleEntry *entry = &info->styles[istd];
  if (entry->defined != 0) return 0;
  const uint8_t *slot = nullptr;
  long err = findSlot(istd, info, &slot);
  if (err != 0 || slot == nullptr || !holdsFixedPart(slot, info)) return err;
  const uint8_t *cursor = slot + 2;
  STD std;
  readSTD(&cursor, &std, info);
  Pal_Mem_free(entry->name);
  entry->name = nullptr;
  if ((err = readName(slot, &entry->name, info)) != 0) return err;
  const uint16_t base = std.istdBase;
  const bool fresh = base == MSWord_NoStyle || base >= info->cstd || info->styles[base].inProgress != 0;
  if (fresh) {
    if (std.stk == msword_stk::kTable)
      err = startTableStyle(entry, info);
    else
      freshRecords(entry);
  } else {
    const StyleEntry &b = info->styles[base];
    entry->chp = b.chp;
    entry->pap = b.pap;
    if (std.stk == msword_stk::kTable && b.regions != nullptr) {
      Pal_Mem_free(entry->regions);
      entry->regions = static_cast<CHP *>(Pal_Mem_malloc(MSWord_TableStyleRegions * sizeof(CHP)));
      if (entry->regions == nullptr) return MSWord_Err_NoMemory;
      std::memcpy(entry->regions, b.regions, MSWord_TableStyleRegions * sizeof(CHP));
    }
  }
  if (err != 0) return err;
  entry->defined = 1;
  switch (std.stk) {
    case msword_stk::kParagraph:
      entry->pap.istd = istd;
      entry->chp.istd = info->defaultCharacterStyle;
      entry->chp.istdPara = istd;
      err = applyUpx(slot, 0, UpxList_StyleParagraph, &entry->pap, nullptr, info);
      if (err == 0) err = applyUpx(slot, 1, UpxList_StyleCharacter, nullptr, &entry->chp, info);
      break;
    case msword_stk::kCharacter:
      entry->chp.istd = istd;
      entry->pap.istd = info->defaultParagraphStyle;
      err = applyUpx(slot, 0, UpxList_StyleCharacter, nullptr, &entry->chp, info);
      break;
    case msword_stk::kTable:
      info->lastTableStyle = istd;
      err = applyUpx(slot, 2, UpxList_StyleCharacter, nullptr, &entry->chp, info);
      break;
    default:
      break;
  }
  if (err != 0) {
    entry->defined = 0;
    return err;
  }
  entry->sti = std.sti;
  entry->istdBase = base;
  return 0;
}

// The base a slot names, read without resolving it; MSWord_NoStyle for a slot that has none or is not there.
long baseOf(uint16_t istd, const wordDocInfo *info, uint16_t *base) {
  *base = MSWord_NoStyle;
  const uint8_t *slot = nullptr;
  long err = findSlot(istd, info, &slot);
  if (err != 0 || slot == nullptr || !holdsFixedPart(slot, info)) return err;
  *base = static_cast<uint16_t>(readUint16NoInc(slot + 4) >> 4);
  return 0;
}

// A chain of style indexes, each marked in progress while it is on the chain, which is as deep as the
// sheet has slots at most.
class Chain {
 public:
  explicit Chain(wordDocInfo *info) : info_(info) {
    items_ = static_cast<uint16_t *>(Pal_Mem_malloc((info->cstd + 1u) * sizeof(uint16_t)));
  }
  ~Chain() {
    while (size_ > 0) pop();
    Pal_Mem_free(items_);
  }
  Chain(const Chain &) = delete;
  Chain &operator=(const Chain &) = delete;
  bool ok() const { return items_ != nullptr; }
  uint32_t size() const { return size_; }
  uint16_t at(uint32_t i) const { return items_[i]; }
  uint16_t top() const { return items_[size_ - 1]; }
  void push(uint16_t istd) {
    items_[size_++] = istd;
    info_->styles[istd].inProgress = 1;
  }
  void pop() { info_->styles[items_[--size_]].inProgress = 0; }

 private:
  wordDocInfo *info_;
  uint16_t *items_ = nullptr;
  uint32_t size_ = 0;
};

}  // namespace

long readSTD(const uint8_t **cursor, STD *std, const wordDocInfo *info) {
  if (cursor == nullptr || *cursor == nullptr) return 1;
  const uint8_t *p = *cursor;
  uint16_t w = readUint16NoInc(p);
  std->sti = w & 0x0FFF;
  std->flags = static_cast<uint16_t>(w >> 12);
  w = readUint16NoInc(p + 2);
  std->stk = w & 0x000F;
  std->istdBase = static_cast<uint16_t>(w >> 4);
  w = readUint16NoInc(p + 4);
  std->cupx = w & 0x000F;
  std->istdNext = static_cast<uint16_t>(w >> 4);
  std->bchUpe = readUint16NoInc(p + 6);
  std->grfstd = info->stshi.cbSTDBaseInFile - kStdBaseBytes > 1 ? readUint16NoInc(p + 8) : 0;
  *cursor = p + info->stshi.cbSTDBaseInFile;
  return 0;
}

const uint8_t *findUPX(const uint8_t *slot, uint32_t n, const wordDocInfo *info) {
  const uint32_t end = 2 + slotSize(slot);
  uint64_t offset = 2 + static_cast<uint64_t>(info->stshi.cbSTDBaseInFile);
  if (offset + 2 > end) return nullptr;
  const uint8_t *name = slot + offset;
  offset += MSWord_isWord97(info) ? 2 + 2 * static_cast<uint64_t>(readUint16NoInc(name)) + 2 : 1 + name[0] + 1;
  // Differences start at even offsets from the slot's size word.
  offset += offset & 1;
  for (uint32_t i = 0;; i++) {
    if (offset + 2 > end) return nullptr;
    uint32_t cbUpx = readUint16NoInc(slot + offset);
    if (offset + 2 + cbUpx > end) return nullptr;
    if (i == n) return slot + offset;
    offset += 2 + cbUpx;
    offset += offset & 1;
  }
}

long buildStyle(uint16_t istd, const uint8_t *sheet, uint32_t lcb, wordDocInfo *info) {
  if (istd >= info->cstd) return MSWord_Err_StyleIndex;
  // Slots are found in the reader's own sheet, which this must be.
  if (sheet != info->styleSheet || lcb != info->styleSheetLength) return MSWord_Err_StyleSheet;
  if (info->styles[istd].defined != 0) return 0;
  // The base chain is followed on a chain of our own: it can be as deep as the sheet has slots.
  Chain chain(info);
  if (!chain.ok()) return MSWord_Err_NoMemory;
  // Down the chain to the first base that is resolved, in progress, missing or none; then each is resolved
  // from there back up, so that every style finds its base as far as it can be built.
  chain.push(istd);
  for (uint16_t t = istd;;) {
    uint16_t base = MSWord_NoStyle;
    if (long err = baseOf(t, info, &base); err != 0) return err;
    if (base == MSWord_NoStyle) break;
    // A base past the slots the sheet holds is missing; past those it claims, an error of the file.
    if (base >= info->stshi.cstd) return MSWord_Err_StyleIndex;
    if (base >= info->cstd || info->styles[base].defined != 0 || info->styles[base].inProgress != 0) break;
    chain.push(base);
    t = base;
  }
  while (chain.size() > 0) {
    if (long err = resolveOne(chain.top(), info); err != 0) return err;
    chain.pop();
  }
  return 0;
}

long buildStyles(wordDocInfo *info) {
  const uint32_t lcb = info->fib.lcbStshf;
  if (lcb == 0) return 0;
  uint8_t *sheet = nullptr;
  long err = MSWord_readStreamBytes(info->table, info->fib.fcStshf, lcb, &sheet);
  if (err != 0) return err;
  Pal_Mem_free(info->styleSheet);
  info->styleSheet = sheet;
  info->styleSheetLength = lcb;
  const uint32_t cbStshi = lcb >= 2 ? readUint16NoInc(sheet) : 0;
  if (cbStshi < kShortestStshi) {
    const bool known = info->fib.wIdent == MSWord_Word97Ident || info->fib.wIdent == MSWord_Word6Ident;
    return known ? MSWord_Err_StyleSheetHeader : MSWord_Err_BadMagic;
  }
  if (lcb < 2 + cbStshi) return MSWord_Err_StyleSheet;
  STSHI &h = info->stshi;
  uint16_t *fields[] = {&h.cstd,     &h.cbSTDBaseInFile, &h.fStdStylenamesWritten, &h.stiMaxWhenSaved,
                        &h.istdMaxFixedWhenSaved, &h.nVerBuiltInNamesWhenSaved, &h.ftcAsci, &h.ftcFE,
                        &h.ftcOther, &h.ftcBi};
  for (uint32_t i = 0; i < std::size(fields); i++) *fields[i] = 2 * i + 2 <= cbStshi ? readUint16NoInc(sheet + 2 + 2 * i) : 0;
  h.fStdStylenamesWritten &= 1;
  if (h.ftcAsci >= info->fontCount) h.ftcAsci = 0;
  // A slot takes at least its size word, so that slots past what the sheet can hold are all missing: they
  // get no entry, which keeps a short sheet that claims 65,535 styles from costing megabytes.
  info->cstd = static_cast<uint16_t>(std::min<uint32_t>(h.cstd, (lcb - 2 - cbStshi) / 2));
  info->styles = static_cast<StyleEntry *>(Pal_Mem_calloc(info->cstd > 0 ? info->cstd : 1, sizeof(StyleEntry)));
  if (info->styles == nullptr) return MSWord_Err_NoMemory;
  Pal_Mem_free(info->styleSlots);
  info->styleSlots = nullptr;
  if ((err = findSlots(info)) != 0) return err;
  info->defaultParagraphStyle = info->defaultCharacterStyle = 0;
  // For a sheet whose first slot stays undefined.
  initPAP(&info->styles[0].pap);
  info->styles[0].pap.istd = 0;
  initCHP(&info->styles[0].chp);
  info->styles[0].chp.istd = info->styles[0].chp.istdPara = 0;
  for (uint32_t i = 0; i < info->cstd; i++) {
    StyleEntry &entry = info->styles[i];
    if (entry.defined == 0 && (err = buildStyle(static_cast<uint16_t>(i), sheet, lcb, info)) != 0) return err;
    if (entry.defined == 0) continue;
    if (entry.sti == msword_sti::kNormal) info->defaultParagraphStyle = static_cast<uint16_t>(i);
    if (entry.sti == msword_sti::kDefaultParagraphFont) info->defaultCharacterStyle = static_cast<uint16_t>(i);
  }
  return 0;
}

long rebuildStyle(uint16_t istd, CHP *chp, wordDocInfo *info) {
  if (info->styles == nullptr || info->styleSheet == nullptr) return istd < info->cstd ? 0 : MSWord_Err_StyleIndex;
  if (istd >= info->cstd) return MSWord_Err_StyleIndex;
  if (info->styles[istd].inProgress != 0) return 0;
  // The style and its bases, the style first; the differences then go on from the chain's root down.
  Chain chain(info);
  if (!chain.ok()) return MSWord_Err_NoMemory;
  for (uint16_t t = istd;;) {
    chain.push(t);
    uint16_t base = MSWord_NoStyle;
    if (long err = baseOf(t, info, &base); err != 0) return err;
    if (base == MSWord_NoStyle || base >= info->cstd || info->styles[base].inProgress != 0) break;
    t = base;
  }
  for (uint32_t i = chain.size(); i-- > 0;) {
    const uint8_t *slot = nullptr;
    if (long err = findSlot(chain.at(i), info, &slot); err != 0) return err;
    if (slot == nullptr || !holdsFixedPart(slot, info)) continue;
    if ((readUint16NoInc(slot + 4) & 0x000F) != msword_stk::kCharacter) continue;
    if (long err = applyUpx(slot, 0, UpxList_StyleCharacter, nullptr, chp, info); err != 0) return err;
  }
  return 0;
}
