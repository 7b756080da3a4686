// The document's style data: attached sheets, the engine defaults, the cascade's scratch lists and the
// context cache; the sheets of a document and the image resources their rules name.
#include <atomic>
#include <climits>
#include <cstring>

#include "edr/cde.h"
#include "edr/edr-locks.h"
#include "edr/groupstyle.h"
#include "pal/growth.h"
#include "edr/services.h"
#include "edr/stylecontext.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "edr_record.h"
#include "pal/context.h"
#include "edr/imageurl.h"
#include "edr/fillgroups.h"
#include "edr/sections.h"
#include "pal/mem.h"
#include "properties/properties.h"
#include "services_internal.h"
#include "style_context_internal.h"
#include "style_internal.h"
#include "text/ustrdict.h"
#include "url/url.h"

namespace {

// Keeps a document's style sheets and the working data the cascade builds from them, and turns the
// image references in sheet rules into fill ids. A sheet enters through Edr_addStyleSheet, which
// first gives its rules their image ids and then attaches it under the document's write lock. The
// sheet list, sorted rules, scratch lists and context cache share one mutex in the style data. A
// style run is bracketed by Edr_StyleSheets_lock, which drops sorted rules that are out of date,
// and Edr_StyleSheets_unlock, which frees the scratch lists. This pointer selects who supplies
// fill groups; null means the document does.
std::atomic<const Edr_Style_FillGroupHooks *> fillGroupHooks{nullptr};

constexpr int32_t kSheetImageResolution = 96;
constexpr int32_t kSheetImageFlags = 1548;

// Without a layer of its own installed, fill groups are the document's.
long documentFillGroup(Edr *doc, int32_t id, int32_t *newId, Edr_Object **group) {
  *newId = id;
  return Edr_getFillGroup(doc, newId, group);
}
constexpr Edr_Style_FillGroupHooks kDocumentFillGroups = {documentFillGroup};

void notifyDocManager(Edr *doc) { edrNotifyManager(doc); }

// Both callers hold the style-data mutex. Pointers, count and capacities are reset together, so
// the lists can grow again from nothing in the next run.
void freeScratch(Edr_StyleData *data) {
  Pal_Mem_free(data->references);
  data->references = nullptr;
  data->referenceCapacity = 0;
  Pal_Mem_free(data->matched.entries);
  data->matched.entries = nullptr;
  data->matched.count = 0;
  data->matched.capacity = 0;
}

// Compares pointers, not contents, and needs the mutex held by the caller. The count leaves out
// the terminator, so a null sheet gives -1.
int32_t indexOf(const Edr_StyleData *data, const Edr_StyleSheet *sheet) {
  for (int32_t i = 0; i < data->sheetCount; i++)
    if (data->sheets[i] == sheet) return i;
  return -1;
}

// Called while the mutex is still held, so the sheet cannot leave the list between being found and
// being referenced. The reference belongs to the caller of the lookup.
Edr_StyleSheet *referenced(Edr_StyleSheet *sheet) {
  Edr_StyleSheet_createReference(sheet);
  return sheet;
}

long styleDataCreate(Edr *doc, Cde_State *loader, Edr_StyleData **out) {
  return Edr_StyleData_create(doc, loader != nullptr ? loader->styleDefaults : nullptr, out);
}

void styleDataDestroy(Edr *, Edr_StyleData *data) { Edr_StyleData_destroy(data); }

// The image id a sheet's image reference becomes.
int32_t imageTarget(int32_t id) {
  // Each id other than ListStyleImage maps to the fill id, so callers should pass only the two
  // image properties.
  return id == Edr_Style_PropertyType_ListStyleImage ? Edr_Style_PropertyType_WenaxListImageId
                                                     : Edr_Style_PropertyType_WenaxFillId;
}

// The number carries the flags of the image declaration it stands for, so both are marked alike in
// the rule.
long appendNumber(Edr_StyleRule *rule, int32_t id, int32_t number, uint16_t flags) {
  Edr_Style_Property p;
  Edr_Style_setPropertyNumber(&p, id, number);
  p.flags = flags;
  return Edr_StyleRule_addProperty(rule, &p);
}

// The image URL of a property's text, resolved against the sheet's URL or else the document's base or
// source URL.
Url *resolveImageUrl(Edr *doc, const Edr_StyleSheet *sheet, const Edr_Style_Property *p) {
  // The text is a copy owned here and is freed as soon as the URL is parsed.
  char16_t *text = Edr_Style_getPropertyString(p);
  if (text == nullptr) return nullptr;
  Url *relative = Url_create(text);
  Pal_Mem_free(text);
  if (relative == nullptr) return nullptr;
  Url *resolved;
  // A sheet with its own URL wins over the document: "img/a.png" in a sheet at "/css/main.css"
  // becomes "/css/img/a.png", wherever the document lies.
  if (sheet != nullptr && sheet->sourceUrl != nullptr) {
    resolved = Url_resolve(sheet->sourceUrl, relative);
  } else {
    // The document's URLs are read only under its read lock. If the lock fails or there is neither
    // base nor source URL, the reference is used unresolved.
    edrstyle::ReadLock lock(doc);
    const Url *base = doc->baseUrl != nullptr ? doc->baseUrl : doc->sourceUrl;
    resolved = lock.error() == 0 && base != nullptr ? Url_resolve(base, relative) : Url_copy(relative);
  }
  Url_destroy(relative);
  return resolved;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Locks and services shared by the style sources.

edrstyle::ReadLock::ReadLock(Edr *doc) : doc_(doc), err_(doc != nullptr ? Edr_readLockDocument(doc) : 0) {}
// Unlocks only what the constructor really locked. A null document takes no lock and reports no
// error, so callers that need a document must test for it themselves.
edrstyle::ReadLock::~ReadLock() {
  if (doc_ != nullptr && err_ == 0) Edr_readUnlockDocument(doc_);
}
edrstyle::WriteLock::WriteLock(Edr *doc) : doc_(doc), err_(doc != nullptr ? Edr_writeLockDocument(doc) : 0) {}
edrstyle::WriteLock::~WriteLock() {
  if (doc_ != nullptr && err_ == 0) Edr_writeUnlockDocument(doc_);
}

// Only the pointer is stored, so the table must stay valid while it is installed. Passing null
// brings back the document's own fill groups at the next lookup.
void Edr_Style_installFillGroups(const Edr_Style_FillGroupHooks *hooks) { fillGroupHooks.store(hooks); }

namespace {

using SP = Edr_Style_PropertyType;

// The attribute rule of an inserted drawing: its anchor at (x, -y) and the unit anchor size 2.0 by 2.0.
long makeAnchorRule(Edr *, int32_t x, int32_t y, Edr_StyleRule **out) {
  *out = nullptr;
  Edr_StyleRule *rule = nullptr;
  long err = Edr_StyleRule_create(&rule);
  if (err != 0) return err;
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  // The vertical axis is flipped: (100, 40) is stored as (100, -40). INT32_MIN has no positive
  // counterpart in 32 bits, so it becomes INT32_MAX instead of overflowing.
  Edr_Style_setPropertyPosition(&p, SP::Edr_Style_PropertyType_Drawing_ClientAnchorPos,
                                Edr_Style_PropertyValue_Kind_PositionedOrigins, x, y == INT32_MIN ? INT32_MAX : -y);
  err = Edr_StyleRule_addProperty(rule, &p);
  if (err == 0) {
    constexpr int32_t kTwo = 0x20000;  // 2.0 in 16.16
    Edr_Style_setPropertyPosition(&p, SP::Edr_Style_PropertyType_Drawing_ClientAnchorSize,
                                  Edr_Style_PropertyValue_Kind_PositionedOrigins, kTwo, kTwo);
    err = Edr_StyleRule_addProperty(rule, &p);
  }
  // The output was set to null at the start and is filled only on success, so a failed call leaves
  // the caller nothing to free.
  if (err != 0) {
    Edr_StyleRule_destroy(rule);
    return err;
  }
  *out = rule;
  return 0;
}

// An HTML frame's sunken edge: solid grey sides of no width (darker top and left), each side only where the
// frame's own attributes give none.
long addFrameBorders(Edr *doc, Edr_Object *group) {
  Edr_StyleRule *rule = nullptr;
  long err = Edr_Obj_getGroupAttrStyleRule(doc, group, &rule);
  // No error with a null rule means that the group has no attribute rule yet, so a new one is
  // started.
  if (err == 0 && rule == nullptr) err = Edr_StyleRule_create(&rule);
  if (err != 0) return err;
  struct Side {
    int32_t style, width, colour;
    uint8_t grey;
  };
  static constexpr Side kSides[] = {
      {SP::Edr_Style_PropertyType_BorderTopStyle, SP::Edr_Style_PropertyType_BorderTopWidth,
       SP::Edr_Style_PropertyType_BorderTopColor, 128},
      {SP::Edr_Style_PropertyType_BorderLeftStyle, SP::Edr_Style_PropertyType_BorderLeftWidth,
       SP::Edr_Style_PropertyType_BorderLeftColor, 128},
      {SP::Edr_Style_PropertyType_BorderBottomStyle, SP::Edr_Style_PropertyType_BorderBottomWidth,
       SP::Edr_Style_PropertyType_BorderBottomColor, 160},
      {SP::Edr_Style_PropertyType_BorderRightStyle, SP::Edr_Style_PropertyType_BorderRightWidth,
       SP::Edr_Style_PropertyType_BorderRightColor, 160},
  };
  // The first error sticks: later sides still run through the loop but add nothing, and the rule
  // is destroyed once at the end.
  for (const Side &side : kSides) {
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyType(&p, side.style, Edr_Style_PropertyValue_Solid);
    if (err == 0) err = Edr_StyleRule_addPropertyOnce(rule, &p);
    Edr_Style_setPropertyLength(&p, side.width, 0);
    if (err == 0) err = Edr_StyleRule_addPropertyOnce(rule, &p);
    const Edr_Style_Color grey = {side.grey, side.grey, side.grey, 255};
    Edr_Style_setPropertyColor(&p, side.colour, &grey);
    if (err == 0) err = Edr_StyleRule_addPropertyOnce(rule, &p);
  }
  // The group takes the rule over, also when setting it fails.
  if (err == 0) return Edr_Obj_setGroupAttrStyleRule(doc, group, rule);
  Edr_StyleRule_destroy(rule);
  return err;
}

}  // namespace

// The table is filled by position, so its entries must keep the order of the fields of
// Edr_StyleServices. It is static because the installed pointer is used after this call returns;
// installing again passes the same table.
void Edr_Style_installServices(void) {
  static const Edr_StyleServices services = {
      sizeof(Edr_Style_Property),
      Edr_Style_copyProperty,
      Edr_Style_destroyProperty,
      styleDataCreate,
      styleDataDestroy,
      Edr_StyleRule_destroy,
      Edr_Internal_StyleRule_release,
      Edr_StyleSheet_destroy,
      Edr_StyleSheet_createReference,
      Edr_Obj_setGroupStyle,
      Edr_Obj_Internal_setVisibility,
      makeAnchorRule,
      Edr_Obj_setGroupAttrStyleRule,
      Edr_Obj_setGroupInlineStyleRule,
      addFrameBorders,
  };
  Edr_Services_installStyle(&services);
}

// ---------------------------------------------------------------------------------------------------------
// Style data.

long Edr_StyleData_create(Edr *doc, Edr_StyleDefaults *defaults, Edr_StyleData **out) {
  *out = nullptr;
  // Zeroed memory stands for no sheets, no cache and empty pools, so destroying the data straight
  // after creation is valid.
  auto *data = static_cast<Edr_StyleData *>(Pal_Mem_calloc(1, sizeof(Edr_StyleData)));
  if (data == nullptr) return edr_style_err::kNoMemory;
  long err = Pal_Thread_mutexInit(doc != nullptr ? doc->context : nullptr, &data->mutex);
  if (err != 0) {
    Pal_Mem_free(data);
    return err;
  }
  data->document = doc;
  // Borrowed: Edr_StyleData_destroy does not free the defaults, which are shared and must outlive
  // this data.
  data->defaults = defaults;
  *out = data;
  return 0;
}

void Edr_StyleData_destroy(Edr_StyleData *data) {
  if (data == nullptr) return;
  {
    // The inner block ends the guard before the mutex itself is destroyed; unlocking a destroyed
    // mutex would be undefined.
    pal::MutexGuard guard(&data->mutex);
    // The sorted entries refer to rules the sheets own, so they go before the sheets do.
    Edr_Style_destroySortedRules(data->sortedRules);
    data->sortedRules = nullptr;
    for (int32_t i = 0; i < data->sheetCount; i++) Edr_StyleSheet_destroy(data->sheets[i]);
    Pal_Mem_free(data->sheets);
    data->sheets = nullptr;
    data->sheetCount = 0;
    freeScratch(data);
    // Contexts freed with the cache can hand rule records and text buffers back to the pools, so
    // both pools are emptied after it. The other order would leak what comes back.
    Edr_Style_ContextCache_destroy(data->cache);
    data->cache = nullptr;
    for (Edr_Style_ContextRuleRecord *r = data->freeRecords; r != nullptr;) {
      Edr_Style_ContextRuleRecord *next = r->nextFree;
      Pal_Mem_free(r);
      r = next;
    }
    data->freeRecords = nullptr;
    edrStyleDropSpareTexts(data);
  }
  Pal_Thread_doMutexDestroy(&data->mutex);
  Pal_Mem_free(data);
}

// On success the list takes over the caller's reference; on failure the caller still owns the
// sheet. The sorted rules are not touched here: Edr_StyleSheets_lock drops them once it sees a
// changed flag.
long Edr_StyleData_addStyleSheet(Edr_StyleData *data, Edr_StyleSheet *sheet) {
  if (data == nullptr || sheet == nullptr) return edr_style_err::kBadArgument;
  pal::MutexGuard guard(&data->mutex);
  if (!guard.locked()) return guard.error();
  // The slots in use count the terminator.
  uint64_t slots = static_cast<uint64_t>(data->sheetCount) + 1;
  Edr_StyleSheet **grown = data->sheets;
  // No capacity is stored; whether the array is full follows from the slots in use. Three sheets
  // use four slots, the last for the terminator. The first sheet has no array yet, which forces an
  // allocation. If that fails, the old array is still in place.
  if (Pal_isRoomFull(slots) || grown == nullptr) {
    grown = static_cast<Edr_StyleSheet **>(
        Pal_Mem_realloc(data->sheets, static_cast<size_t>(Pal_grownRoom(slots)) * sizeof(Edr_StyleSheet *)));
    if (grown == nullptr) return edr_style_err::kNoMemory;
  }
  grown[data->sheetCount++] = sheet;
  grown[data->sheetCount] = nullptr;
  data->sheets = grown;
  return 0;
}

Edr_StyleSheet *Edr_StyleData_firstStyleSheet(Edr_StyleData *data) {
  if (data == nullptr) return nullptr;
  pal::MutexGuard guard(&data->mutex);
  return data->sheetCount > 0 ? referenced(data->sheets[0]) : nullptr;
}

// The position is searched anew by pointer on each step, so a walk survives sheets being added. A
// sheet no longer in the list ends the walk. The reference on the sheet passed in is left to the
// caller.
Edr_StyleSheet *Edr_StyleData_nextStyleSheet(Edr_StyleData *data, Edr_StyleSheet *sheet) {
  if (data == nullptr) return nullptr;
  pal::MutexGuard guard(&data->mutex);
  int32_t i = indexOf(data, sheet);
  if (i < 0 || i + 1 >= data->sheetCount) return nullptr;
  return referenced(data->sheets[i + 1]);
}

int32_t Edr_StyleData_getDomStyleSheetCount(Edr_StyleData *data) {
  if (data == nullptr) return 0;
  pal::MutexGuard guard(&data->mutex);
  int32_t n = 0;
  for (int32_t i = 0; i < data->sheetCount; i++) n += Edr_StyleSheet_isDomAccessible(data->sheets[i]);
  return n;
}

Edr_StyleSheet *Edr_StyleData_getDomStyleSheetAt(Edr_StyleData *data, int32_t n) {
  if (data == nullptr || n < 0) return nullptr;
  pal::MutexGuard guard(&data->mutex);
  // The index drops only at accessible sheets. With accessible, hidden, accessible and n = 1, the
  // first sheet lowers n to 0, the second is passed over and the third is returned.
  for (int32_t i = 0; i < data->sheetCount; i++)
    if (Edr_StyleSheet_isDomAccessible(data->sheets[i]) && n-- == 0) return referenced(data->sheets[i]);
  return nullptr;
}

void Edr_StyleData_destroyCache(Edr_StyleData *data) {
  if (data == nullptr) return;
  pal::MutexGuard guard(&data->mutex);
  Edr_Style_ContextCache_destroy(data->cache);
  data->cache = nullptr;
}

// The mutex is held only during this call, not until the unlock. With a changed pointer the
// sheets' flags are consumed; without one they are only read and stay set for a later caller.
long Edr_StyleSheets_lock(Edr *doc, int *changed) {
  if (changed != nullptr) *changed = 0;
  Edr_StyleData *data = doc != nullptr ? doc->styleData : nullptr;
  if (data == nullptr) return 0;
  pal::MutexGuard guard(&data->mutex);
  if (!guard.locked()) return guard.error();
  int any = 0;
  // No early exit: each flag has to be cleared, or the same change would be reported again. The
  // exchange reads and clears in one step, so a change made meanwhile is not lost. Flags 1, 0, 1
  // give one report of 1.
  for (int32_t i = 0; i < data->sheetCount; i++) {
    int32_t *flag = &data->sheets[i]->changed;
    any |=
        changed != nullptr ? __atomic_exchange_n(flag, 0, __ATOMIC_ACQ_REL) : __atomic_load_n(flag, __ATOMIC_ACQUIRE);
  }
  if (any) {
    Edr_Style_destroySortedRules(data->sortedRules);
    data->sortedRules = nullptr;
  }
  // Looked up once per style data, and not before there are both a sheet and a dictionary.
  if (!data->universalLookedUp && data->sheetCount > 0 && doc->dictionary != nullptr) {
    data->universalAtom = Ustrdict_findCharStringLen(doc->dictionary, "*", 1);
    data->universalLookedUp = 1;
  }
  if (changed != nullptr) *changed = any != 0;
  return 0;
}

// Frees only the scratch lists; the sorted rules and the context cache stay for the next run.
void Edr_StyleSheets_unlock(Edr *doc) {
  Edr_StyleData *data = doc != nullptr ? doc->styleData : nullptr;
  if (data == nullptr) return;
  pal::MutexGuard guard(&data->mutex);
  freeScratch(data);
}

// ---------------------------------------------------------------------------------------------------------
// The sheets of a document.

long Edr_addStyleSheetOnly(Edr *doc, Edr_StyleSheet *sheet) {
  // The sheet is taken over on every path, so a caller must not destroy it after a failure.
  if (doc == nullptr || sheet == nullptr) {
    Edr_StyleSheet_destroy(sheet);
    return edr_style_err::kBadArgument;
  }
  {
    edrstyle::WriteLock lock(doc);
    long err = lock.error();
    if (err == 0 && doc->styleData == nullptr) err = edr_style_err::kNotFound;
    if (err == 0) err = Edr_StyleData_addStyleSheet(doc->styleData, sheet);
    if (err != 0) {
      Edr_StyleSheet_destroy(sheet);
      return err;
    }
    // Done only once the sheet is in the list, and still under the write lock, so no reader sees
    // it attached without its document.
    Edr_StyleSheet_setDocument(sheet, doc, notifyDocManager);
  }
  // The manager is told after the write lock is released, so its work does not run inside the
  // lock.
  edrNotifyManager(doc);
  return 0;
}

long Edr_addStyleSheet(Edr *doc, Edr_StyleSheet *sheet) {
  // Images come first, so the rules already hold their ids when the sheet becomes visible to the
  // cascade. Edr_addStyleSheetOnly destroys the sheet on its own failures, hence no cleanup after
  // it.
  long err = Edr_addStyleSheetResources(doc, sheet);
  if (err != 0) {
    Edr_StyleSheet_destroy(sheet);
    return err;
  }
  return Edr_addStyleSheetOnly(doc, sheet);
}

long Edr_addStyleSheetResources(Edr *doc, Edr_StyleSheet *sheet) {
  if (doc == nullptr || sheet == nullptr) return 0;
  bool hasSource;
  {
    // Released again before the loop, because resolving a URL takes the read lock itself.
    edrstyle::ReadLock lock(doc);
    if (lock.error() != 0) return lock.error();
    hasSource = doc->sourceUrl != nullptr;
  }
  WenaxContext *ctx = doc->context;
  // With images off or no source URL the rules stay without ids, and that counts as success.
  if (!hasSource || ctx == nullptr || Pal_Properties_getInt(ctx, ctx->properties, "EnableImages", 1) == 0) return 0;
  for (Edr_StyleRule *r = sheet->firstRule; r != nullptr; r = r->next) {
    long err = Edr_addResourceImage(doc, sheet, r, Edr_Style_PropertyType_BackgroundImage);
    if (err == 0) err = Edr_addResourceImage(doc, sheet, r, Edr_Style_PropertyType_ListStyleImage);
    if (err != 0) return err;
  }
  return 0;
}

// A null sheet starts the walk, and a null result with return 0 ends it.
long Edr_getStyleSheet(Edr *doc, Edr_StyleSheet *sheet, Edr_StyleSheet **next) {
  *next = nullptr;
  if (doc == nullptr) return edr_style_err::kBadArgument;
  edrstyle::ReadLock lock(doc);
  if (lock.error() != 0) return lock.error();
  *next = sheet == nullptr ? Edr_StyleData_firstStyleSheet(doc->styleData)
                           : Edr_StyleData_nextStyleSheet(doc->styleData, sheet);
  return 0;
}

long Edr_addResourceImage(Edr *doc, Edr_StyleSheet *sheet, Edr_StyleRule *rule, int32_t id) {
  const Edr_Style_Property *p = Edr_StyleRule_getProperty(rule, id);
  if (p == nullptr) return 0;
  int32_t target = imageTarget(id);
  // An explicit zero is written, because the id is a property of its own and a rule saying none
  // must be able to override another rule's image id.
  if (p->value == Edr_Style_PropertyValue_None || p->value == Edr_Style_PropertyValue_Default)
    return appendNumber(rule, target, 0, p->flags);
  if (p->value != Edr_Style_PropertyValue_Kind_String) return 0;

  // Loaded once, so the test and the call below use the same table even if another is installed
  // meanwhile.
  const Edr_Style_FillGroupHooks *fills = fillGroupHooks.load();
  if (fills == nullptr || fills->getFillGroup == nullptr) fills = &kDocumentFillGroups;
  Url *url = resolveImageUrl(doc, sheet, p);
  if (url == nullptr) return edr_style_err::kNoMemory;
  int32_t fillId = 0;
  Edr_Object *group = nullptr;
  long err = fills->getFillGroup(doc, 0, &fillId, &group);
  // Shown at 96 dots per inch, at its natural size, with the creation flags of sheet pictures.
  if (err == 0)
    err = Edr_ImageUrl_create(doc, group, Edr_InsertPosition_LastChild, nullptr, url, kSheetImageResolution, 0, 0, 0,
                              0, kSheetImageFlags, edr_image::kStatusLoading);
  // URL and group handle are released before the error test, so both outcomes share the cleanup.
  // The id is added only after the image was created.
  Url_destroy(url);
  if (group != nullptr) Edr_Obj_releaseHandle(doc, group);
  if (err != 0) return err;
  return appendNumber(rule, target, fillId, p->flags);
}
