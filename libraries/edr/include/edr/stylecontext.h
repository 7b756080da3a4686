// Style contexts: the computed style of one group, made by the cascade from the engine defaults, the parent's
// context, the document's sheets and the group's own rules, cached and counted per document; and the
// computation of the values that depend on others.
#pragma once

#include <cstdint>
#include <cstring>

#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"

struct WenaxContext;
struct Edr;
struct Edr_Object;
struct Edr_Style_ContextRuleRecord;

// Flag bits of a context.
namespace edr_ctx_flag {
constexpr uint16_t kReflow = 0x01;
constexpr uint16_t kPanorel = 0x02;
constexpr uint16_t kNextIsFirstChild = 0x04;  // the next child context made will be a first child
constexpr uint16_t kShrinkMargin = 0x08;
constexpr uint16_t kDirSetByBidi = 0x10;
constexpr uint16_t kAfterContent = 0x20;
constexpr uint16_t kHasAfterContent = 0x40;
}  // namespace edr_ctx_flag

// A compound-selector rule partly matched by a group and its ancestors, waiting for a descendant.
struct Edr_Style_ContextRuleEntry {
  Edr_Style_ContextRuleRecord *record;  // NULL once cleared
  int32_t order;
};

struct Edr_Style_ContextCache;

struct Edr_Style_Context {
  int32_t referenceCount;  // changed under the style-data mutex
  WenaxContext *engine;    // set when the context has a parent
  Edr_Object *object;
  Edr_Style_Context *parent;  // holding a reference
  Edr_StyleData *styleData;
  Edr_Style_Property *slots[kEdrStyle_SlotCount];
  struct {
    Edr_Style_ContextRuleEntry *entries;
    int32_t count;
    int32_t capacity;
  } rules;
  uint16_t flags;
  uint32_t ownCount;
  uint32_t ownCapacity;  // records allocated, kept when a cached context is reused
  Edr_Style_Property *own;
  Edr_StyleRule *singleRule;  // not owned
  uint32_t recentAtoms[5];
  uint16_t recentCount;
  uint32_t emCount;
  int32_t enableBidi;
  Edr_Style_ContextCache *cache;  // the cache holding a reference on the context, or NULL
  int32_t cacheIndex;             // its position there
  Edr *document;
  Edr_StyleDefaults *defaults;
};

struct Edr_Style_ContextCache {
  int32_t hasFree;
  int32_t count;
  int32_t capacity;
  Edr_Style_Context **contexts;
  int32_t last;  // position of the context handed out last
  // Positions of contexts that fell back to the cache's own reference, the newest last.
  int32_t *free;
  int32_t freeCount;
  int32_t freeCapacity;
};

// Creation and release. The parent may be NULL; the object is a group or NULL.
long Edr_Style_Context_create(Edr *document, Edr_Style_Context **context, Edr_Style_Context *parent,
                              Edr_Object *object);
// A filter points at one property id and limits the cascade to it.
long Edr_Style_Context_createLimited(Edr *document, const int32_t *filter, Edr_Style_Context **context,
                                     Edr_Style_Context *parent, Edr_Object *object);
// Hands the previous sibling's context over when it fits, else releases it and makes a new one.
long Edr_Style_Context_createReuse(Edr *document, Edr_Style_Context **context, Edr_Style_Context *parent,
                                   Edr_Object *object, Edr_Style_Context **previous, Edr_Object *previousObject);
long Edr_Style_Context_createFromObject(Edr *document, Edr_Style_Context **context, Edr_Object *object);
long Edr_Style_Context_createAfterPseudo(Edr *document, Edr_Style_Context *parent, Edr_Object *object,
                                         Edr_Style_Context **context);
void Edr_Style_Context_destroy(Edr_Style_Context *context);
Edr_Style_Context *Edr_Style_Context_newRef(Edr_Style_Context *context);
Edr_Style_Context *Edr_Style_Context_getParent(Edr_Style_Context *context);
long Edr_Style_Context_copyAndRelease(Edr_Style_Context **context);
long Edr_Style_Context_orphan(Edr_Style_Context *context, const int32_t *filter);
long Edr_Style_Context_merge(Edr_Style_Context *context, const Edr_Style_Context *other);
Edr_Style_ContextCache *Edr_Style_ContextCache_create(void);
// The caller holds the style-data mutex of the cache's document.
void Edr_Style_ContextCache_destroy(Edr_Style_ContextCache *cache);
void Edr_Style_destroySortedRules(Edr_Style_SortedRules *sorted);

// Reading. data, when given, receives the 16 data bytes of value words 1 to 25. Layout reads thousands of
// values a page, nearly all held in their slots as they are: those are answered inline, the rest (a single
// rule, Default and SameAsColor to follow, a bad id) by Edr_Style_getPropertyFollowed.
uint16_t Edr_Style_getPropertyFollowed(const Edr_Style_Context *context, int32_t id, uint16_t *value, void *data);
inline uint16_t Edr_Style_getProperty(const Edr_Style_Context *context, int32_t id, uint16_t *value, void *data) {
  if (context == nullptr || context->singleRule != nullptr || id < 0 || id >= kEdrStyle_SlotCount)
    return Edr_Style_getPropertyFollowed(context, id, value, data);
  const Edr_Style_Property *p = context->slots[id];
  if (p == nullptr || p->value == Edr_Style_PropertyValue_Default || p->value == Edr_Style_PropertyValue_SameAsColor)
    return Edr_Style_getPropertyFollowed(context, id, value, data);
  uint16_t v = p->value;
  if (value != nullptr) *value = v;
  if (data != nullptr && v >= Edr_Style_PropertyValue_Kind_Number && v <= Edr_Style_PropertyValue_Kind_LengthRelHeight)
    std::memcpy(data, p->data.bytes, sizeof(p->data.bytes));
  return v;
}
long Edr_Style_getProperties(const Edr_Style_Context *context, const int32_t *ids, int32_t count, Edr_StyleRule **rule);
Edr_Style_Property *const *Edr_Style_Context_getProperties(const Edr_Style_Context *context);
int Edr_Style_isExplicitProperty(const Edr_Style_Context *context, int32_t id);
int Edr_Style_Context_hasAllocatedProperty(const Edr_Style_Context *context, int32_t id);
Edr *Edr_Style_Context_getEdr(const Edr_Style_Context *context);
int Edr_Style_Context_isAssocWithParentlessObject(const Edr_Style_Context *context);
int32_t Edr_Style_Context_getEnableBidi(const Edr_Style_Context *context);
int Edr_Style_Context_isReflow(const Edr_Style_Context *context);
int Edr_Style_Context_isPanorel(const Edr_Style_Context *context);
int Edr_Style_Context_shrinkMargin(const Edr_Style_Context *context);
int Edr_Style_Context_isDirSetByBidi(const Edr_Style_Context *context);
int Edr_Style_Context_hasAfterPseudoElem(const Edr_Style_Context *context);
void Edr_Style_Context_setFlags(Edr_Style_Context *context, uint16_t bits);
void Edr_Style_Context_useSingleRule(Edr_Style_Context *context, Edr_StyleRule *rule);

// Changing a computed context that the caller owns alone (see Edr_Style_Context_copyAndRelease).
long Edr_Style_applyProperty(Edr_Style_Context *context, const Edr_Style_Property *property);
void Edr_Style_computeValues(Edr_Style_Context *context, const int32_t *filter);
int32_t Edr_Style_computeFontSize(Edr_Style_Context *context, const Edr_Style_Context *reference);
