// The visual-data block: creation and destruction, the highlight settings kept equal to their keys, the
// update id and the focus mutex.
#include "layoutstore/visualdata.h"

#include <algorithm>

#include "display/services.h"
#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "layoutstore/pagestore.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "properties/properties.h"
#include "properties/property_callbacks.h"

namespace {

constexpr long kNoMemory = 1;

// Defaults of the colours, 0xRRGGBBAA: lime and aqua (opaque and halved at alpha 64), standard colour 19
// and grey at alpha 64.
constexpr uint32_t kFocusBorder = 0x00FF00FF;
constexpr uint32_t kFocusFill = 0x007F0040;
constexpr uint32_t kActiveBorder = 0x00FFFFFF;
constexpr uint32_t kActiveFill = 0x007F7F40;
constexpr uint32_t kSearchFill = 0x00A9A940;
constexpr uint32_t kSearchListFill = 0x80808040;
constexpr int32_t kSelectionBorderWidth = 683;  // 0.75 point
constexpr int32_t kCaretWidthDivisor = 5;

// Each value is the index of its name in Edr_VisualData_settingKeys, so the two lists must keep
// the same order. The static_assert compares only the counts: two swapped entries would still
// compile and read each other's setting.
enum Key {
  kKeyFocusBorder,
  kKeyFocusFill,
  kKeyActiveBorder,
  kKeyActiveFill,
  kKeySelectionFill,
  kKeySelectionFieldFill,
  kKeySelectionBorder,
  kKeySelectionBorderWidth,
  kKeyCaret,
  kKeyCaretWidthDivisor,
  kKeySearchFill,
  kKeySearchBorder,
  kKeySearchBorderWidth,
  kKeySearchListFill,
  kKeySearchListBorder,
  kKeySearchListBorderWidth,
  kKeyThumbnailsEnabled,
  kKeyThumbnailsMax,
  kKeyCount,
};

// One function serves every key and ignores the key and value it is given. It rereads all the
// settings, because several of them fall back on others: a new active fill can also change the
// selection and caret colours.
int32_t settingsChanged(WenaxContext *ctx, void *user, const char *, int32_t) {
  selectionHighlightPropertiesCallback(ctx, static_cast<Edr_VisualData *>(user));
  return 0;
}

// Each of red, green and blue made about 4/3 as bright, held at 255.
uint32_t brighter(uint32_t rgba) {
  uint32_t out = rgba & 0xFF;
  for (int shift = 8; shift <= 24; shift += 8) {
    uint32_t c = (rgba >> shift) & 0xFF;
    // 174764 / 2^17 is just over 4/3, so 0x7F (127) becomes 169 (0xA9). From 192 upwards the
    // product reaches 256 or more and is held at 255, which keeps it from spilling into the next
    // channel. The largest product, 255 * 174764, still fits 32 bits.
    uint32_t b = std::min<uint32_t>((c * 174764u) >> 17, 255u);
    out |= b << shift;
  }
  return out;
}

Edr_Style_Color colour(uint32_t rgba) {
  Edr_Style_Color c;
  Edr_Style_Color_setRgba(&c, rgba);
  return c;
}

// Removes the first count registrations, so that a creation that failed part-way undoes just what
// it did. Function and user pointer must be the ones given at registration.
void unregisterAll(WenaxContext *ctx, Edr_VisualData *block, int count) {
  for (int i = 0; i < count; i++)
    Pal_Properties_unregisterCallback(ctx, Edr_VisualData_settingKeys[i], settingsChanged, block);
}

}  // namespace

const char *const Edr_VisualData_settingKeys[18] = {
    "Vorlix_FocusBorderColour",      "Vorlix_FocusFillColour",
    "Vorlix_ActiveBorderColour",     "Vorlix_ActiveFillColour",
    "Vorlix_SelectionFillColour",    "Vorlix_SelectionFieldFillColour",
    "Vorlix_SelectionBorderColour",  "Vorlix_SelectionBorderWidth",
    "Vorlix_InsertionCaretColour",   "Vorlix_InsertionCaretWidthDivisor",
    "Vorlix_SearchFillColour",       "Vorlix_SearchBorderColour",
    "Vorlix_SearchBorderWidth",      "Vorlix_SearchListFillColour",
    "Vorlix_SearchListBorderColour", "Vorlix_SearchListBorderWidth",
    "Vorlix_enableThumbnails",       "Vorlix_thumbnailsMax",
};
static_assert(kKeyCount == 18, "one key per setting");

// On failure *out stays null and what was built is taken down in reverse order; the caller then
// owns nothing. On success the block belongs to the caller, who ends it with
// Edr_destroyVisualData.
long Edr_createVisualData(WenaxContext *ctx, Edr_VisualData **out) {
  *out = nullptr;
  auto *block = static_cast<Edr_VisualData *>(Pal_Mem_calloc(1, sizeof(Edr_VisualData)));
  if (block == nullptr) return kNoMemory;
  // The mutex has to exist before the first callback is registered, since the callback locks it.
  long err = Pal_Thread_mutexInit(ctx, &block->focusMutex);
  if (err != 0) {
    Pal_Mem_free(block);
    return err;
  }
  // The zeroed allocation leaves 0 in these fields, so their starting value of -1 has to be set by
  // hand.
  block->focusPage = -1;
  block->thumbnailFirst = block->thumbnailLast = block->thumbnailCurrent = -1;
  for (int i = 0; i < kKeyCount; i++) {
    err = Pal_Properties_registerCallback(ctx, Edr_VisualData_settingKeys[i], settingsChanged, block, 0);
    if (err != 0) {
      // i is the number of keys already registered: if the fourth fails, i is 3 and keys 0 to 2
      // are removed.
      unregisterAll(ctx, block, i);
      Pal_Thread_doMutexDestroy(&block->focusMutex);
      Pal_Mem_free(block);
      return err;
    }
  }
  // The first read comes after registration, so a setting changed in between is not missed. The
  // new block has no pages yet, so the display is not told.
  selectionHighlightPropertiesCallback(ctx, block);
  *out = block;
  return 0;
}

// The callbacks go first, because one running later would lock a destroyed mutex and write to
// freed memory. The caller must make sure that no other thread still uses the block.
void Edr_destroyVisualData(WenaxContext *ctx, Edr_VisualData *block) {
  if (block == nullptr) return;
  unregisterAll(ctx, block, kKeyCount);
  Pal_Thread_doMutexDestroy(&block->focusMutex);
  Edr_Layout_destroyPages(block->pages);
  Edr_Layout_destroySectionIndex(block->sectionIndex);
  Pal_Mem_free(block);
}

void selectionHighlightPropertiesCallback(WenaxContext *ctx, Edr_VisualData *block) {
  Pal_Properties *set = ctx != nullptr ? ctx->properties : nullptr;
  auto read = [&](Key k, uint32_t fallback) {
    return Pal_Properties_getInt(ctx, set, Edr_VisualData_settingKeys[k], fallback);
  };
  // Held until every field is written, so that a reader using Edr_Focus_lockData sees one complete
  // set of highlights and not a mixture of old and new.
  Pal_Thread_doMutexLock(&block->focusMutex);
  Edr_VisualData_Highlights &h = block->highlights;
  h.focusBorder = colour(read(kKeyFocusBorder, kFocusBorder));
  h.focusFill = colour(read(kKeyFocusFill, kFocusFill));
  h.activeBorder = colour(read(kKeyActiveBorder, kActiveBorder));
  uint32_t active = read(kKeyActiveFill, kActiveFill);
  h.activeFill = colour(active);
  // Selection fills and border default to a brighter active fill. The default 0x007F7F40 gives
  // 0x00A9A940, with the alpha unchanged.
  uint32_t derived = brighter(active);
  h.selectionFill = colour(read(kKeySelectionFill, derived));
  h.selectionFieldFill = colour(read(kKeySelectionFieldFill, derived));
  // Kept as a number because the caret falls back on it. With only the active fill set, to
  // 0x30609040, both selection fills, the border and the caret become 0x4080C040.
  uint32_t border = read(kKeySelectionBorder, derived);
  h.selectionBorder = colour(border);
  h.selectionBorderWidth = static_cast<int32_t>(read(kKeySelectionBorderWidth, kSelectionBorderWidth));
  h.caret = colour(read(kKeyCaret, border));
  h.caretWidthDivisor = static_cast<int32_t>(read(kKeyCaretWidthDivisor, kCaretWidthDivisor));
  uint32_t search = read(kKeySearchFill, kSearchFill);
  h.searchFill = colour(search);
  h.searchBorder = colour(read(kKeySearchBorder, search));
  h.searchBorderWidth = static_cast<int32_t>(read(kKeySearchBorderWidth, 0));
  uint32_t list = read(kKeySearchListFill, kSearchListFill);
  h.searchListFill = colour(list);
  h.searchListBorder = colour(read(kKeySearchListBorder, list));
  h.searchListBorderWidth = static_cast<int32_t>(read(kKeySearchListBorderWidth, 0));
  block->thumbnailsEnabled = read(kKeyThumbnailsEnabled, 0) != 0;
  block->thumbnailsMax = static_cast<int32_t>(read(kKeyThumbnailsMax, 0));
  // A change to any of the keys puts these back to -1, not just a change to the thumbnail
  // settings.
  block->thumbnailFirst = -1;
  block->thumbnailCurrent = -1;
  // Both are copied to locals under the lock, so the block is not touched after the unlock.
  bool pages = __atomic_load_n(&block->pages, __ATOMIC_ACQUIRE) != nullptr;
  Edr *doc = __atomic_load_n(&block->document, __ATOMIC_ACQUIRE);
  Pal_Thread_doMutexUnlock(&block->focusMutex);
  const Edr_Layout_DisplayServices *d = Edr_Layout_displayServices();
  // Called with the mutex released, so that a display function which takes the focus lock itself
  // does not wait on its own thread.
  if (pages && doc != nullptr && d != nullptr && d->updateSelectionHighlight != nullptr) d->updateSelectionHighlight(doc);
}

int32_t Edr_Visual_getUpdateId(Edr *document) {
  Edr_VisualData *v = nullptr;
  if (document != nullptr) Edr_getVisualData(document, &v);
  // A missing document, a missing block and a block never incremented all give 0. Relaxed order is
  // enough for the counter itself, but seeing a new id does not guarantee seeing other data
  // written before it.
  return v != nullptr ? __atomic_load_n(&v->updateId, __ATOMIC_RELAXED) : 0;
}

void Edr_Visual_incrementUpdateId(Edr *document) {
  Edr_VisualData *v = nullptr;
  if (document != nullptr) Edr_getVisualData(document, &v);
  if (v != nullptr) __atomic_fetch_add(&v->updateId, 1, __ATOMIC_RELAXED);
}

void Edr_Visual_internal_clearFocus(Edr *document, Edr_VisualData *block) {
  if (block == nullptr) return;
  Pal_Thread_doMutexLock(&block->focusMutex);
  // Pointer and field are exchanged under the lock, so of two threads clearing at once only one
  // gets the handle and releases it. The release itself waits until the lock is free.
  Edr_Object *focus = block->focusObject;
  block->focusObject = nullptr;
  block->focusArea = nullptr;
  Pal_Thread_doMutexUnlock(&block->focusMutex);
  if (focus != nullptr) Edr_Obj_releaseHandle(document, focus);
}

// Without a document or block this locks nothing and reports nothing. Each call needs a matching
// Edr_Focus_unlockData.
void Edr_Focus_lockData(Edr *document) {
  Edr_VisualData *v = nullptr;
  if (document != nullptr) Edr_getVisualData(document, &v);
  if (v != nullptr) Pal_Thread_doMutexLock(&v->focusMutex);
}

// The block is looked up afresh, so the document must keep the same one between lock and unlock;
// otherwise the wrong mutex, or none, would be released.
void Edr_Focus_unlockData(Edr *document) {
  Edr_VisualData *v = nullptr;
  if (document != nullptr) Edr_getVisualData(document, &v);
  if (v != nullptr) Pal_Thread_doMutexUnlock(&v->focusMutex);
}
