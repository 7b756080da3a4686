// Style contexts: the per-document cache, creation paths, reference counts, reading, copy on write,
// orphaning and merging.
#include <cstring>

#include "edr/cde.h"
#include "edr_record.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "style_context_internal.h"

namespace {

// Both the smallest step by which the context array grows and the first size of the list of free
// indices.
constexpr int32_t kCacheGrowth = 16;

// The document's own defaults win over those of its loader. When neither exists the result is
// null, and edrStyleBlankContext then fails with kNotFound.
Edr_StyleDefaults *defaultsOf(Edr *doc) {
  if (doc->styleData != nullptr && doc->styleData->defaults != nullptr) return doc->styleData->defaults;
  WenaxContext *ctx = doc->context;
  return ctx != nullptr && ctx->loader != nullptr ? ctx->loader->styleDefaults : nullptr;
}

// Clears every field but the slots (which the caller fills from the defaults) and the storage of the own
// values and context rules, which a recycled context keeps.
void resetContext(Edr_Style_Context *c, Edr_Style_ContextCache *cache, int32_t index) {
  // This writes over the parent pointer and the rule count without releasing anything, so a
  // recycled context must have its resources and its parent reference released first. The own and
  // rules.entries pointers and their capacities are left alone.
  c->referenceCount = 0;
  c->engine = nullptr;
  c->object = nullptr;
  c->parent = nullptr;
  c->styleData = nullptr;
  c->rules.count = 0;
  c->flags = 0;
  c->ownCount = 0;
  c->singleRule = nullptr;
  std::memset(c->recentAtoms, 0, sizeof(c->recentAtoms));
  c->recentCount = 0;
  c->emCount = 0;
  c->enableBidi = 0;
  c->cache = cache;
  c->cacheIndex = index;
  c->document = nullptr;
  c->defaults = nullptr;
}

// Only the storage fields are set here, because resetContext keeps them as they are. Everything
// else is uninitialised until resetContext runs and the slots are copied from the defaults.
Edr_Style_Context *newContext() {
  auto *c = static_cast<Edr_Style_Context *>(Pal_Mem_malloc(sizeof(Edr_Style_Context)));
  if (c == nullptr) return nullptr;
  c->own = nullptr;
  c->ownCapacity = 0;
  c->rules.entries = nullptr;
  c->rules.capacity = 0;
  return c;
}

// Makes room for one more pointer. The step is half the capacity but at least 16, so the sizes run
// 0, 16, 32, 48, 72. The sum is done in 64 bits so that it can't overflow before the limit is
// tested, and on failure the old array stays in place and usable.
bool growCache(Edr_Style_ContextCache *cache) {
  if (cache->count < cache->capacity) return true;
  // Geometric growth: a layout pass may keep a context for every group of a large document.
  int64_t capacity =
      static_cast<int64_t>(cache->capacity) + (cache->capacity / 2 > kCacheGrowth ? cache->capacity / 2 : kCacheGrowth);
  if (capacity > INT32_MAX / 2) return false;
  void *grown = Pal_Mem_realloc(cache->contexts, static_cast<size_t>(capacity) * sizeof(Edr_Style_Context *));
  if (grown == nullptr) return false;
  cache->contexts = static_cast<Edr_Style_Context **>(grown);
  cache->capacity = static_cast<int32_t>(capacity);
  return true;
}

// Notes a context whose count has fallen to the cache's own reference. The notes form a stack, so
// the context freed last is the first to be taken again.
void markFree(Edr_Style_ContextCache *cache, int32_t index) {
  if (cache->freeCount == cache->freeCapacity) {
    int32_t capacity = cache->freeCapacity < kCacheGrowth ? kCacheGrowth : cache->freeCapacity * 2;
    void *grown = Pal_Mem_realloc(cache->free, static_cast<size_t>(capacity) * sizeof(int32_t));
    if (grown == nullptr) {
      // Without room to note it the context is still found by the scan of the whole cache.
      cache->hasFree = 1;
      return;
    }
    cache->free = static_cast<int32_t *>(grown);
    cache->freeCapacity = capacity;
  }
  cache->free[cache->freeCount++] = index;
  cache->hasFree = 1;
}

// A cached context that only the cache holds, taken for reuse, or NULL.
Edr_Style_Context *takeFree(Edr_Style_ContextCache *cache) {
  while (cache->freeCount > 0) {
    // A note is only a hint: the popped index is used only if it is in range and the context still
    // has just the cache's reference. Otherwise the note is dropped and the next one tried.
    int32_t i = cache->free[--cache->freeCount];
    Edr_Style_Context *c = i < cache->count ? cache->contexts[i] : nullptr;
    if (c != nullptr && c->referenceCount == 1) return c;
  }
  // Notes lost to a failed growth: scan backwards from the last position, wrapping round once.
  for (int32_t k = 0; k < cache->count; k++) {
    // The remainder of a negative number is negative in C++, hence the added count and the second
    // remainder. With count 4 and last 1 the positions tried are 1, 0, 3, 2.
    int32_t i = ((cache->last - k) % cache->count + cache->count) % cache->count;
    if (cache->contexts[i]->referenceCount == 1) return cache->contexts[i];
  }
  return nullptr;
}

// The field is cleared before the release, so the context never points at a parent that the
// release may have freed. The mutex of the style data must be held.
void releaseParentOf(Edr_Style_Context *c) {
  Edr_Style_Context *parent = c->parent;
  c->parent = nullptr;
  if (parent != nullptr) edrStyleReleaseLocked(parent);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Records, cache and counts.

Edr_Style_ContextRuleRecord *edrStyleRecordNew(Edr_StyleData *data) {
  // Records are recycled through a list threaded through nextFree. Whether taken from that list or
  // newly allocated, a record comes back unprepared, so the caller must fill its fields, useCount
  // included, and must handle null.
  if (data != nullptr && data->freeRecords != nullptr) {
    Edr_Style_ContextRuleRecord *r = data->freeRecords;
    data->freeRecords = r->nextFree;
    return r;
  }
  return static_cast<Edr_Style_ContextRuleRecord *>(Pal_Mem_malloc(sizeof(Edr_Style_ContextRuleRecord)));
}

// Drops one use. The last use puts the record on the free list of the style data, or frees it when
// there is no style data. It must therefore be called once for each use that was counted.
void edrStyleRecordRelease(Edr_StyleData *data, Edr_Style_ContextRuleRecord *record) {
  if (record == nullptr || --record->useCount > 0) return;
  if (data == nullptr) {
    Pal_Mem_free(record);
    return;
  }
  record->nextFree = data->freeRecords;
  data->freeRecords = record;
}

// Empties the own values and the rule list but leaves the slots untouched, so slots that pointed
// at own values are stale afterwards. The caller must either free the context or refill its slots,
// as edrStyleBlankContext does. It must run while styleData is still set, since records and texts
// go back there.
void edrStyleFreeContextResources(Edr_Style_Context *c, bool keepStorage) {
  // A context of a document's style data leaves the texts of its strings for the copies of later cascades
  // (the mutex of its style data is held).
  Edr_StyleData *spares = c->styleData;
  for (uint32_t i = 0; i < c->ownCount; i++) {
    if (spares != nullptr && c->own[i].value == Edr_Style_PropertyValue_Kind_String)
      edrStyleKeepSpareText(spares, &c->own[i]);
    else
      Edr_Style_destroyProperty(&c->own[i]);
  }
  c->ownCount = 0;
  for (int32_t i = 0; i < c->rules.count; i++) edrStyleRecordRelease(c->styleData, c->rules.entries[i].record);
  c->rules.count = 0;
  // A context about to be reused keeps both arrays with their capacities, which saves allocating
  // them again for the next cascade.
  if (keepStorage) return;
  Pal_Mem_free(c->own);
  c->own = nullptr;
  c->ownCapacity = 0;
  Pal_Mem_free(c->rules.entries);
  c->rules.entries = nullptr;
  c->rules.capacity = 0;
}

char16_t *edrStyleTakeSpareText(Edr_StyleData *data, int64_t units) {
  for (uint32_t i = data->spareTextCount; i-- > 0;) {
    // The capacity counts the terminator and units does not, so it has to be strictly larger. A
    // kept text of 5 units has capacity 6 and serves a request for 5, but not one for 6.
    if (data->spareTexts[i].capacity <= units) continue;
    char16_t *text = data->spareTexts[i].text;
    // The last entry fills the gap, so removal needs no shifting. The text now belongs to the
    // caller.
    data->spareTexts[i] = data->spareTexts[--data->spareTextCount];
    return text;
  }
  return nullptr;
}

// Takes the text away from the property. Its capacity is measured from the string it holds now, so
// it may be less than what was allocated but is never more. When the table is full the text is
// freed instead.
void edrStyleKeepSpareText(Edr_StyleData *data, Edr_Style_Property *p) {
  char16_t *text = p->data.string.text;
  if (text != nullptr) {
    if (data->spareTextCount < kEdrStyle_SpareTexts) {
      int64_t n = 0;
      while (text[n] != 0) n++;
      data->spareTexts[data->spareTextCount++] = {text, n + 1};
    } else {
      Pal_Mem_free(text);
    }
  }
  // The text has either moved to the spares or been freed, so the property is only cleared.
  // Destroying it would release the same text a second time.
  Edr_Style_clearProperty(p);
}

void edrStyleDropSpareTexts(Edr_StyleData *data) {
  for (uint32_t i = 0; i < data->spareTextCount; i++) Pal_Mem_free(data->spareTexts[i].text);
  data->spareTextCount = 0;
}

// Gives the context room for count own values, all zeroed. Old entries are not carried over or
// destroyed, so their resources must have been released before, and pointers into the old array
// become invalid if it is replaced. The caller sets ownCount itself.
long edrStyleReserveOwn(Edr_Style_Context *c, uint32_t count) {
  if (count > c->ownCapacity) {
    if (count > UINT32_MAX / sizeof(Edr_Style_Property)) return edr_style_err::kNoMemory;
    auto *own =
        static_cast<Edr_Style_Property *>(Pal_Mem_malloc(static_cast<size_t>(count) * sizeof(Edr_Style_Property)));
    // The old array is freed only after the new one exists, so a failure leaves the context as it
    // was.
    if (own == nullptr) return edr_style_err::kNoMemory;
    Pal_Mem_free(c->own);
    c->own = own;
    c->ownCapacity = count;
  }
  std::memset(static_cast<void *>(c->own), 0, static_cast<size_t>(count) * sizeof(Edr_Style_Property));
  return 0;
}

// Drops one reference, with the mutex of the style data held if there is one. A context freed here
// also gives up its reference to its parent, which the loop handles without recursion, so a long
// chain of ancestors doesn't deepen the stack.
void edrStyleReleaseLocked(Edr_Style_Context *c) {
  while (c != nullptr) {
    Edr_StyleData *data = c->styleData;
    c->referenceCount--;
    // One reference left on a cached context is the cache's own. The context is only noted as free
    // and keeps its values and its parent until edrStyleBlankContext reuses it, so an idle context
    // can keep its ancestors alive.
    if (c->referenceCount == 1 && c->cache != nullptr && data != nullptr && c->cache == data->cache) {
      markFree(c->cache, c->cacheIndex);
      return;
    }
    if (c->referenceCount > 0) return;
    // The parent has to be read before the context is freed.
    Edr_Style_Context *parent = c->parent;
    edrStyleFreeContextResources(c, false);
    Pal_Mem_free(c);
    c = parent;
  }
}

// Supplies a context with default slots, no own values and no parent. A cached one starts with
// count 2, for the cache and the caller, and an uncached one with count 1. Either way the caller
// gives up its part with Edr_Style_Context_destroy.
long edrStyleBlankContext(Edr *doc, Edr_Style_Context **out, bool cached) {
  *out = nullptr;
  Edr_StyleDefaults *defaults = defaultsOf(doc);
  if (defaults == nullptr) return edr_style_err::kNotFound;
  Edr_StyleData *data = doc->styleData;
  Edr_Style_Context *c = nullptr;
  // A document without style data has no cache and no mutex, so its contexts are uncached whatever
  // the caller asks for.
  if (data == nullptr || !cached) {
    c = newContext();
    if (c == nullptr) return edr_style_err::kNoMemory;
    resetContext(c, nullptr, -1);
    c->referenceCount = 1;
  } else {
    pal::MutexGuard guard(&data->mutex);
    if (!guard.locked()) return guard.error();
    if (data->cache == nullptr && (data->cache = Edr_Style_ContextCache_create()) == nullptr)
      return edr_style_err::kNoMemory;
    Edr_Style_ContextCache *cache = data->cache;
    if (cache->hasFree) {
      c = takeFree(cache);
      // Neither the notes nor the scan found a free context, so later calls skip the search until
      // markFree sets the flag again.
      if (c == nullptr) cache->hasFree = 0;
    }
    if (c != nullptr) {
      int32_t index = c->cacheIndex;
      // The order matters: records and texts are returned through styleData and the parent through
      // its field, and resetContext clears both.
      edrStyleFreeContextResources(c, true);
      releaseParentOf(c);
      resetContext(c, cache, index);
      // Tested only now because releasing the parent may have noted that parent as free in the
      // meantime.
      if (cache->freeCount == 0) cache->hasFree = 0;
    } else {
      // Room is made before the context is allocated, so a failure leaves nothing to free, and
      // count goes up only once both steps have succeeded.
      if (!growCache(cache)) return edr_style_err::kNoMemory;
      c = newContext();
      if (c == nullptr) return edr_style_err::kNoMemory;
      resetContext(c, cache, cache->count);
      cache->contexts[cache->count++] = c;
    }
    c->referenceCount = 2;
    cache->last = c->cacheIndex;
  }
  c->styleData = data;
  c->document = doc;
  c->defaults = defaults;
  // The slots are pointers, so this shares the default properties rather than copying them. A slot
  // points at the context's own memory only once a value has been applied to it.
  std::memcpy(c->slots, defaults->slots, sizeof(c->slots));
  *out = c;
  return 0;
}

Edr_Style_ContextCache *Edr_Style_ContextCache_create(void) {
  return static_cast<Edr_Style_ContextCache *>(Pal_Mem_calloc(1, sizeof(Edr_Style_ContextCache)));
}

void Edr_Style_ContextCache_destroy(Edr_Style_ContextCache *cache) {
  if (cache == nullptr) return;
  for (int32_t i = cache->count - 1; i >= 0; i--) {
    Edr_Style_Context *c = cache->contexts[i];
    // With the cache pointer cleared, the release can't put the context back among the free ones.
    // If the cache held the last reference the context is freed, and if others still hold it, it
    // lives on as an uncached context. The cache's reference keeps every entry alive until its
    // turn, even when its children are freed first.
    c->cache = nullptr;
    edrStyleReleaseLocked(c);
  }
  Pal_Mem_free(cache->contexts);
  // This list has to outlive the loop, because freeing a child can still note a parent whose turn
  // has not yet come.
  Pal_Mem_free(cache->free);
  Pal_Mem_free(cache);
}

// ---------------------------------------------------------------------------------------------------------
// Creation and release.

long Edr_Style_Context_create(Edr *doc, Edr_Style_Context **context, Edr_Style_Context *parent, Edr_Object *object) {
  return Edr_Style_Context_createLimited(doc, nullptr, context, parent, object);
}

// On success the caller owns one reference to the result. On failure *context stays null and the
// error of the blank context or of the cascade is returned.
long Edr_Style_Context_createLimited(Edr *doc, const int32_t *filter, Edr_Style_Context **context,
                                     Edr_Style_Context *parent, Edr_Object *object) {
  *context = nullptr;
  if (doc == nullptr) return edr_style_err::kBadArgument;
  Edr_Style_Context *c;
  long err = edrStyleBlankContext(doc, &c, true);
  if (err != 0) return err;
  err = edrStyleCascade(doc, c, parent, filter, object);
  if (err != 0) {
    // The cache keeps its own reference; the holder's goes, and with it the parent once the record is reused.
    Edr_Style_Context_destroy(c);
    return err;
  }
  *context = c;
  return 0;
}

long Edr_Style_Context_createAfterPseudo(Edr *doc, Edr_Style_Context *parent, Edr_Object *object,
                                         Edr_Style_Context **context) {
  *context = nullptr;
  if (doc == nullptr) return edr_style_err::kBadArgument;
  Edr_Style_Context *c;
  // This context stays out of the cache, so its first and only reference is the caller's and
  // destroying it frees it at once instead of leaving it for reuse.
  long err = edrStyleBlankContext(doc, &c, false);
  if (err != 0) return err;
  // Set ahead of the cascade so that the flag is already in place while the cascade runs.
  c->flags = edr_ctx_flag::kAfterContent;
  err = edrStyleCascade(doc, c, parent, nullptr, object);
  if (err != 0) {
    Edr_Style_Context_destroy(c);
    return err;
  }
  *context = c;
  return 0;
}

namespace {

// Compares two lists that end in 0, and the order of the names counts. For 5, 7, 0 and 5, 0 the
// second step compares 7 with 0 and returns false, so neither list is read past its end. A null
// list equals only another null list, not an empty one.
bool sameStyleNames(const uint32_t *a, const uint32_t *b) {
  if (a == nullptr || b == nullptr) return a == b;
  for (; *a != 0 || *b != 0; a++, b++)
    if (*a != *b) return false;
  return true;
}

// Decides whether the context of the previous object can serve this one as it is. Both must be
// groups under the same parent with equal group type, style names, id and rules. The rules are
// compared by pointer, so equal but separate rules don't match. HTML documents never share in this
// way.
bool fitsSibling(Edr *doc, Edr_Object *object, Edr_Object *previous) {
  if (doc->docType == Edr_Style_PropertyValue_Html || object == nullptr || previous == nullptr) return false;
  if (Edr_getObjectType(object) != Edr_ObjectType_Group || Edr_getObjectType(previous) != Edr_ObjectType_Group)
    return false;
  if (object->parent != previous->parent) return false;
  const Edr_GroupData *a = Edr_getGroupData(object), *b = Edr_getGroupData(previous);
  if (a->groupType != b->groupType || !sameStyleNames(a->styleNames, b->styleNames)) return false;
  const Edr_GroupOptional *x = a->extras, *y = b->extras;
  // When either is missing, they match only if both are.
  if (x == nullptr || y == nullptr) return x == y;
  return x->id == y->id && x->attributeStyleRule == y->attributeStyleRule && x->inlineStyleRule == y->inlineStyleRule;
}

}  // namespace

// Takes over the caller's reference in *previous, which is null afterwards. That reference is
// either passed on as the result, with no change of count, or released before a new context is
// created. When it is passed on, the result keeps its earlier parent and object.
long Edr_Style_Context_createReuse(Edr *doc, Edr_Style_Context **context, Edr_Style_Context *parent, Edr_Object *object,
                                   Edr_Style_Context **previous, Edr_Object *previousObject) {
  *context = nullptr;
  if (doc == nullptr) return edr_style_err::kBadArgument;
  Edr_Style_Context *prev = previous != nullptr ? *previous : nullptr;
  if (prev != nullptr) {
    *previous = nullptr;
    if (fitsSibling(doc, object, previousObject)) {
      *context = prev;
      return 0;
    }
    Edr_Style_Context_destroy(prev);
  }
  return Edr_Style_Context_createLimited(doc, nullptr, context, parent, object);
}

long Edr_Style_Context_createFromObject(Edr *doc, Edr_Style_Context **context, Edr_Object *object) {
  *context = nullptr;
  if (doc == nullptr) return edr_style_err::kBadArgument;
  Edr_Style_Context *c;
  long err = edrStyleBlankContext(doc, &c, true);
  if (err != 0) return err;
  c->object = object;
  if (object != nullptr && Edr_getObjectType(object) == Edr_ObjectType_Group) {
    const Edr_GroupOptional *x = Edr_getGroupData(object)->extras;
    // The attribute rule is applied before the inline rule. No cascade is run and no parent is
    // set, so the remaining slots keep the defaults.
    const Edr_StyleRule *rules[2] = {x != nullptr ? x->attributeStyleRule : nullptr,
                                     x != nullptr ? x->inlineStyleRule : nullptr};
    for (const Edr_StyleRule *rule : rules) {
      for (const Edr_StylePropertyNode *n = rule != nullptr ? rule->first : nullptr; n != nullptr && err == 0;
           n = n->next)
        err = edrStyleApplyPropertyInternal(c, &n->property);
    }
  }
  if (err != 0) {
    Edr_Style_Context_destroy(c);
    return err;
  }
  *context = c;
  return 0;
}

void Edr_Style_Context_destroy(Edr_Style_Context *c) {
  if (c == nullptr) return;
  // The style data is read first because the context may be gone after the release, while the
  // guard still has to unlock the mutex.
  Edr_StyleData *data = c->styleData;
  if (data == nullptr) {
    edrStyleReleaseLocked(c);
    return;
  }
  pal::MutexGuard guard(&data->mutex);
  edrStyleReleaseLocked(c);
}

// Adds a reference and returns the same pointer, so each call needs its own
// Edr_Style_Context_destroy. Since it locks the mutex itself, use it only where that mutex is not
// already held.
Edr_Style_Context *Edr_Style_Context_newRef(Edr_Style_Context *c) {
  if (c == nullptr) return nullptr;
  if (c->styleData == nullptr) {
    c->referenceCount++;
    return c;
  }
  pal::MutexGuard guard(&c->styleData->mutex);
  c->referenceCount++;
  return c;
}

// The result carries its own reference, which the caller must destroy.
Edr_Style_Context *Edr_Style_Context_getParent(Edr_Style_Context *c) {
  return c != nullptr ? Edr_Style_Context_newRef(c->parent) : nullptr;
}

// Copy on write: call it before changing a context that others may hold. On success *context is
// the context to change, and if it was copied the caller's reference to the old one is gone. On
// failure *context and its reference are unchanged.
long Edr_Style_Context_copyAndRelease(Edr_Style_Context **context) {
  Edr_Style_Context *c = *context;
  if (c == nullptr) return edr_style_err::kBadArgument;
  int32_t count;
  if (c->styleData != nullptr) {
    pal::MutexGuard guard(&c->styleData->mutex);
    count = c->referenceCount;
  } else {
    count = c->referenceCount;
  }
  // For a cached context, 2 means the cache and this caller, so nobody else would see a change and
  // no copy is needed.
  if (count == 2) return 0;
  Edr_Style_Context *copy;
  long err = edrStyleBlankContext(c->document, &copy, true);
  if (err != 0) return err;
  copy->engine = c->engine;
  copy->object = c->object;
  // The copied slots may point at values owned by ancestors, so the copy needs its own reference
  // to keep that memory alive.
  copy->parent = Edr_Style_Context_newRef(c->parent);
  copy->flags = c->flags;
  copy->singleRule = c->singleRule;
  std::memcpy(copy->recentAtoms, c->recentAtoms, sizeof(copy->recentAtoms));
  copy->recentCount = c->recentCount;
  copy->emCount = c->emCount;
  copy->enableBidi = c->enableBidi;
  std::memcpy(copy->slots, c->slots, sizeof(copy->slots));
  if (c->ownCount > 0) {
    if (edrStyleReserveOwn(copy, c->ownCount) != 0) {
      Edr_Style_Context_destroy(copy);
      return edr_style_err::kNoMemory;
    }
    for (uint32_t i = 0; i < c->ownCount; i++) {
      if (Edr_Style_copyProperty(&copy->own[i], &c->own[i]) != 0) {
        // Only the first i values were copied, so only those may be destroyed. The slots go back
        // to the defaults because they still point into the own values of the source.
        copy->ownCount = i;
        std::memcpy(copy->slots, copy->defaults->slots, sizeof(copy->slots));
        Edr_Style_Context_destroy(copy);
        return edr_style_err::kNoMemory;
      }
    }
    copy->ownCount = c->ownCount;
    // Moves slots that pointed into the source's own values to the same position in the copy: a
    // slot at c->own + 3 becomes copy->own + 3. Slots that lead to defaults or to an ancestor stay
    // as they are.
    for (Edr_Style_Property *&slot : copy->slots)
      if (edrStyleIsOwn(c, slot)) slot = copy->own + (slot - c->own);
  }
  Edr_Style_Context_destroy(c);
  *context = copy;
  return 0;
}

long Edr_Style_Context_orphan(Edr_Style_Context *c, const int32_t *filter) {
  if (c == nullptr) return edr_style_err::kBadArgument;
  long err = 0;
  for (const Edr_Style_Context *a = c->parent; a != nullptr && err == 0; a = a->parent) {
    for (uint32_t i = 0; i < a->ownCount && err == 0; i++) {
      const Edr_Style_Property *p = &a->own[i];
      // Only a value that this context's slot points at is in use. One overridden nearer to the
      // context, or by a later entry of the same ancestor, is passed over.
      if (p->id <= 0 || p->id >= kEdrStyle_SlotCount || c->slots[p->id] != p) continue;
      if (filter != nullptr && *filter != p->id) continue;
      err = edrStyleApplyPropertyInternal(c, p);
    }
  }
  // The parent is still attached at this point, so after a failure the slots that point at
  // ancestors remain valid.
  if (err != 0) return err;
  Edr_Style_computeValues(c, filter);
  Edr_Style_Context *parent = c->parent;
  c->parent = nullptr;
  Edr_Style_Context_destroy(parent);
  return 0;
}

// Fills gaps only: a value that c owns is kept, and other's own values go into slots that c merely
// inherits or has by default. The column span is never carried over. After a failure the values
// applied so far remain in c.
long Edr_Style_Context_merge(Edr_Style_Context *c, const Edr_Style_Context *other) {
  if (c == nullptr || other == nullptr) return edr_style_err::kBadArgument;
  for (uint32_t i = 0; i < other->ownCount; i++) {
    const Edr_Style_Property *p = &other->own[i];
    if (p->id <= 0 || p->id >= kEdrStyle_SlotCount || p->id == Edr_Style_PropertyType_WenaxTableColSpan) continue;
    // The first test skips entries of other that its own slot doesn't use.
    if (other->slots[p->id] != p || edrStyleIsOwn(c, c->slots[p->id])) continue;
    if (edrStyleApplyPropertyInternal(c, p) != 0) return edr_style_err::kNoMemory;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------------------
// Reading.

const Edr_Style_Property *edrStyleResolveChain(const Edr_Style_Context *c, int32_t id) {
  const Edr_Style_Property *p = c->slots[id];
  // Default leads to the engine's record, SameAsColor to the Color slot; a chain that comes back on itself
  // ends at the engine default.
  for (int hop = 0; p != nullptr && hop < 8; hop++) {
    if (p->value == Edr_Style_PropertyValue_Default)
      p = c->defaults->slots[p->id >= 0 && p->id < kEdrStyle_SlotCount ? p->id : id];
    else if (p->value == Edr_Style_PropertyValue_SameAsColor)
      p = c->slots[Edr_Style_PropertyType_Color];
    else
      return p;
  }
  return p != nullptr ? c->defaults->slots[Edr_Style_PropertyType_Color] : nullptr;
}

// Returns the value, 0 if there is none, and also stores it when value is given. The data buffer
// is written only for kinds in the tested range and otherwise keeps its contents, so callers
// should look at the kind before reading it.
uint16_t Edr_Style_getPropertyFollowed(const Edr_Style_Context *c, int32_t id, uint16_t *value, void *data) {
  const Edr_Style_Property *p = nullptr;
  if (c != nullptr && id >= 0 && id < kEdrStyle_SlotCount) {
    // A single rule replaces the slots for reading, with one exception: a direction that the
    // context owns is still read from its slot.
    if (c->singleRule != nullptr &&
        !(id == Edr_Style_PropertyType_Direction && edrStyleIsOwn(c, c->slots[Edr_Style_PropertyType_Direction])))
      p = Edr_StyleRule_getProperty(c->singleRule, id);
    else
      p = edrStyleResolve(c, id);
  }
  uint16_t v = p != nullptr ? p->value : 0;
  if (value != nullptr) *value = v;
  if (data != nullptr && v >= Edr_Style_PropertyValue_Kind_Number && v <= Edr_Style_PropertyValue_Kind_LengthRelHeight)
    std::memcpy(data, p->data.bytes, sizeof(p->data.bytes));
  return v;
}

// Builds a new rule with one entry for each requested id, in order, and the caller owns it. If an
// entry can't be added the partial rule is destroyed and *rule stays null.
long Edr_Style_getProperties(const Edr_Style_Context *c, const int32_t *ids, int32_t count, Edr_StyleRule **rule) {
  *rule = nullptr;
  Edr_StyleRule *r;
  if (Edr_StyleRule_create(&r) != 0) return edr_style_err::kNoMemory;
  for (int32_t i = 0; i < count; i++) {
    Edr_Style_Property p;
    Edr_Style_clearProperty(&p);
    p.id = ids[i];
    p.value = Edr_Style_getProperty(c, ids[i], nullptr, p.data.bytes);
    if (Edr_StyleRule_addProperty(r, &p) != 0) {
      Edr_StyleRule_destroy(r);
      return edr_style_err::kNoMemory;
    }
  }
  *rule = r;
  return 0;
}

// Hands out the live slot array, not a copy. Its entries may point into the context, its ancestors
// or the defaults, so they are valid only while those last and the context is not changed.
Edr_Style_Property *const *Edr_Style_Context_getProperties(const Edr_Style_Context *c) { return c->slots; }

// Unlike Edr_Style_Context_hasAllocatedProperty, this leaves out own values marked kClassLocal.
// Inherited and default values don't count in either.
int Edr_Style_isExplicitProperty(const Edr_Style_Context *c, int32_t id) {
  if (id < 0 || id >= kEdrStyle_SlotCount) return 0;
  const Edr_Style_Property *p = c->slots[id];
  return edrStyleIsOwn(c, p) && (p->flags & edr_style_flag::kClassLocal) == 0;
}

int Edr_Style_Context_hasAllocatedProperty(const Edr_Style_Context *c, int32_t id) {
  return id >= 0 && id < kEdrStyle_SlotCount && edrStyleIsOwn(c, c->slots[id]);
}

Edr *Edr_Style_Context_getEdr(const Edr_Style_Context *c) {
  return c->styleData != nullptr ? c->styleData->document : c->document;
}

int Edr_Style_Context_isAssocWithParentlessObject(const Edr_Style_Context *c) {
  return c->object != nullptr && c->object->parent == nullptr;
}

int32_t Edr_Style_Context_getEnableBidi(const Edr_Style_Context *c) { return c->enableBidi; }
int Edr_Style_Context_isReflow(const Edr_Style_Context *c) { return (c->flags & edr_ctx_flag::kReflow) != 0; }
int Edr_Style_Context_isPanorel(const Edr_Style_Context *c) { return (c->flags & edr_ctx_flag::kPanorel) != 0; }
int Edr_Style_Context_shrinkMargin(const Edr_Style_Context *c) { return (c->flags & edr_ctx_flag::kShrinkMargin) != 0; }
int Edr_Style_Context_isDirSetByBidi(const Edr_Style_Context *c) {
  return (c->flags & edr_ctx_flag::kDirSetByBidi) != 0;
}
int Edr_Style_Context_hasAfterPseudoElem(const Edr_Style_Context *c) {
  return (c->flags & edr_ctx_flag::kHasAfterContent) != 0;
}
// Bits are only added, so flags set earlier stay set.
void Edr_Style_Context_setFlags(Edr_Style_Context *c, uint16_t bits) { c->flags |= bits; }
// The rule is stored without taking ownership and is not freed with the context, so it must live
// as long as it is used here. Passing null makes reads go through the slots again.
void Edr_Style_Context_useSingleRule(Edr_Style_Context *c, Edr_StyleRule *rule) { c->singleRule = rule; }
