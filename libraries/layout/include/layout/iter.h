// The inline iterator: one block's inline content handed to line filling through a queue in front of the
// model's leaf iterator, so that a line can be put back, laid out again from its check point, have floats
// set aside for after it, and have its items split at the runs of the bidirectional algorithm.
#pragma once

#include <cstdint>

struct Edr;
struct Edr_Object;
struct Edr_Iterator;
struct Edr_Lineage;
struct Edr_Style_Context;
struct Layout_State;
struct Layout_InlineGroup;
struct Layout_InlineGroupList;

// Flag bits of an item.
namespace layout_item {
constexpr uint32_t kRightToLeft = 1u << 0;
constexpr uint32_t kExplicitDirection = 1u << 1;
constexpr uint32_t kRtlRun = 1u << 2;
constexpr uint32_t kReversed = 1u << 3;
constexpr uint32_t kInMultiItemRun = 1u << 4;
constexpr uint32_t kLastOfRun = 1u << 5;
constexpr uint32_t kFloat = 1u << 6;
constexpr uint32_t kWordBreakBefore = 1u << 7;
constexpr uint32_t kRotatedGlyphs = 1u << 12;
}  // namespace layout_item

// One queued or deferred item. A handed-out copy does not own its style context: it stays valid while the
// item is in the queue.
struct ObjInfo {
  Edr_Style_Context *style;
  Edr_Object *object;  // null in a returned item: nothing handed out
  uint32_t offset;     // characters already laid out, from the item's start
  uint32_t start;      // first character within the object's text
  uint32_t length;     // characters from start; 0 is the rest of the text
  uint32_t flags;
  uint16_t mirrored;  // the mirror image shown for a one-character right-to-left item; 0 none
  int32_t repeatCount;
};

struct Layout_Iter {
  Edr_Iterator *model;  // owned
  Edr *document;
  ObjInfo *queue;  // owned
  int32_t position;
  int32_t count;
  int32_t capacity;
  ObjInfo *deferred;  // owned
  int32_t deferredRead;
  int32_t deferredCount;
  int32_t deferredCapacity;
  Layout_InlineGroupList *groupLists[2];
  Layout_InlineGroup *lastGroups[2];
  int32_t checkPointIndex;    // -1: none
  uint32_t checkPointOffset;  // 0xFFFFFFFF: none
  uint32_t stopAtInlinePositioning;
  uint32_t stopAtGroup;
  Edr_Object *within;  // not null: items outside this group are not handed out
  uint32_t panorel;
  int32_t docType;
  int32_t boundaryPending;  // the model reported a word boundary after the last leaf
};

constexpr int32_t kLayout_IterInitialCapacity = 16;

long Layout_Iter_create(Layout_Iter **iter, Layout_State *state, Edr_Object *group, Edr_Style_Context *style,
                        int panorel);
void Layout_Iter_destroy(Layout_Iter *iter);
long Layout_Iter_getNextObj(Layout_Iter *iter, ObjInfo *item);
long Layout_Iter_peekNextObj(Layout_Iter *iter, ObjInfo *item);
long Layout_Iter_requeueFrom(Layout_Iter *iter, const ObjInfo *item);
long Layout_Iter_defer(Layout_Iter *iter, const ObjInfo *item);
long Layout_Iter_getNextDeferred(Layout_Iter *iter, ObjInfo *item);
void Layout_Iter_flushLine(Layout_Iter *iter);
void Layout_Iter_setCheckPoint(Layout_Iter *iter);
void Layout_Iter_revertToCheckPoint(Layout_Iter *iter);
int Layout_Iter_stillAtCheckPoint(const Layout_Iter *iter);
void Layout_Iter_StopAtInlinePositioning(Layout_Iter *iter);
void Layout_Iter_AllowInlinePositioning(Layout_Iter *iter);
void Layout_Iter_StopAtGroup(Layout_Iter *iter);
void Layout_Iter_AllowGroup(Layout_Iter *iter);
long Layout_Iter_advanceToObjectLineage(Layout_Iter *iter, const Edr_Lineage *lineage);
long Layout_Iter_applyBidiToLine(Layout_Iter *iter, int paragraphRtl, int *reflow);

// An item's text: the placeholder texts before the object's own characters. Length in UTF-16 units.
void Layout_Iter_getTextFromObjInfo(Edr *document, const ObjInfo *item, const char16_t **text, uint32_t *length);
