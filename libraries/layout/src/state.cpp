// Layout states, their shared family record, block frames, state lists and comment elements.
#include "layout/state.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/stylecontext.h"
#include "layout/box.h"
#include "layout/counter.h"
#include "layout/pptxanimation.h"
#include "layout/errors.h"
#include "layout/hooks.h"
#include "layout/packer.h"
#include "layoutstore/displaylist.h"
#include "pal/arraylist.h"
#include "pal/mem.h"

namespace {

constexpr int32_t kCommentCapacity = 4;
constexpr int32_t kCommentGrowth = 4;

using V = Edr_Style_PropertyValue;

uint16_t valueOf(const Edr_Style_Context *s, int32_t property) {
  return Edr_Style_getProperty(s, property, nullptr, nullptr);
}

// Saturates instead of wrapping: 3,000,000,000 becomes 2,147,483,647. Box arithmetic is done in 64
// bits and passes through here when it is stored.
int32_t clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Walks upward from the base through the above links, not down from the top, because popBlock
// leaves popped frames chained above the top for reuse and they must be freed too.
void freeFrames(Layout_StateShared *shared) {
  for (Layout_BlockFrame *f = shared->base; f != nullptr;) {
    Layout_BlockFrame *above = f->above;
    Pal_Mem_free(f);
    f = above;
  }
  shared->base = nullptr;
  shared->top = nullptr;
}

// The automatic-margin alignment of a block: which edge margins set to auto push it against.
uint16_t autoMarginAlignment(const Layout_State *state, const Edr_Style_Context *style, bool absolute, bool relative,
                             bool leftGiven, bool rightGiven, bool haveWidth) {
  // A block in normal flow starts from the alignment of the block enclosing it, read from the top
  // frame, so that block must already be pushed. Absolute and relative blocks start from 0, and
  // auto margins of the block's own override either start.
  const Layout_StateShared *shared = state->shared;
  uint16_t align = 0;
  if (shared != nullptr && shared->top != nullptr && !absolute && !relative) align = shared->top->block.autoMarginAlign;
  bool autoLeft = valueOf(style, Edr_Style_PropertyType_MarginLeft) == Edr_Style_PropertyValue_Auto;
  bool autoRight = valueOf(style, Edr_Style_PropertyType_MarginRight) == Edr_Style_PropertyValue_Auto;
  if (autoLeft && autoRight) {
    // With both margins auto, a block in flow is centred. An absolute block is centred only when
    // both side offsets and a width are given. With one offset or none it goes to the right if
    // only the right is given, otherwise to the left. With both offsets and no width, align stays
    // 0.
    if (!absolute) {
      align = Edr_Style_PropertyValue_Center;
    } else if (!(leftGiven && rightGiven)) {
      align = rightGiven ? Edr_Style_PropertyValue_Right : Edr_Style_PropertyValue_Left;
    } else if (haveWidth) {
      align = Edr_Style_PropertyValue_Center;
    }
  } else if (autoLeft) {
    // One auto margin takes up the spare room and pushes the block to the other side. An absolute
    // block lacking the offset on that other side stays at the side it is anchored to.
    align = absolute && !rightGiven ? Edr_Style_PropertyValue_Left : Edr_Style_PropertyValue_Right;
  } else if (autoRight) {
    align = absolute && rightGiven && !leftGiven ? Edr_Style_PropertyValue_Right : Edr_Style_PropertyValue_Left;
  }
  // Alignment to the side where the direction starts is reported as 0, so 0 stands for no shift:
  // Left gives 0 in left-to-right text but stays Left in right-to-left text.
  uint16_t start = state->current.direction == Edr_Style_PropertyValue_Rtl ? Edr_Style_PropertyValue_Right
                                                                           : Edr_Style_PropertyValue_Left;
  return align == start ? 0 : align;
}

// The content box of a relatively or absolutely positioned block.
void positionedBox(Layout_State *state, const Edr_Style_Context *style, int32_t staticX, bool absolute) {
  // Reads the margins, borders, width and float flag that CurrentBlock_init has just set, and
  // replaces state->contentBox, which until then is still the containing box. Here y grows
  // upwards: y1 is the top edge and y0 the bottom. Edges are kept in 64 bits until the end so that
  // sums with huge widths cannot overflow.
  Layout_CurrentBlock &b = state->current;
  int32_t h = 0;
  bool haveHeight = Layout_Style_getHeight(style, &h, 1, state->containingWidth) != 0;
  if (h < 0) h = 0;
  // The first free area supplies the edges that the style leaves open. Without a packer, or with
  // no free area, it stays all zeros.
  BoundingBox f = {0, 0, 0, 0};
  if (state->packer != nullptr) {
    BoundingBox *a = nullptr;
    if (Packer_firstFreeArea(state->packer, &a, kPacker_TopLeft) != nullptr) f = *a;
  }
  int64_t mh = static_cast<int64_t>(b.margins.left) + b.margins.right;
  int64_t mv = static_cast<int64_t>(b.margins.top) + b.margins.bottom;
  int64_t w = b.width;
  struct {
    int64_t x0, y0, x1, y1;
  } c;
  // A bottom edge below kLayout_UnboundedBelow means that the box has no real bottom, so a bottom
  // offset cannot be measured from it.
  auto bounded = [&c] { return c.y0 >= kLayout_UnboundedBelow; };
  int32_t bottom = 0;
  bool bottomGiven = false;

  if (!absolute) {
    // A relative block starts from the free area, or from the page box when it also floats. Its
    // offsets are not applied here; only a given width or height changes the starting edges.
    const BoundingBox &start = (state->blockFlags & layout_block::kFloated) ? state->pageBox : f;
    c = {start.x0, start.y0, start.x1, start.y1};
    if (w > 0) c.x1 = c.x0 + mh + w;
    if (h > 0) c.y0 = c.y1 - (h + mv);
  } else {
    const BoundingBox &cb = state->contentBox;
    c = {cb.x0, cb.y0, cb.x1, cb.y1};
    int64_t refH = c.y1 - c.y0;
    // A box this tall has no useful height for relative offsets, so top and bottom are resolved
    // against its width instead.
    if (refH > kLayout_MarqueeWidth) refH = c.x1 - c.x0;
    int32_t refHeight = clamp32(refH), refWidth = clamp32(c.x1 - c.x0);
    int32_t top = 0, left = 0, right = 0;
    bool topGiven = Layout_Style_getRelOrAbsLength(style, Edr_Style_PropertyType_Top, &top, refHeight) != 0;
    bottomGiven = Layout_Style_getRelOrAbsLength(style, Edr_Style_PropertyType_Bottom, &bottom, refHeight) != 0;
    bool leftGiven = Layout_Style_getRelOrAbsLength(style, Edr_Style_PropertyType_Left, &left, refWidth) != 0;
    bool rightGiven = Layout_Style_getRelOrAbsLength(style, Edr_Style_PropertyType_Right, &right, refWidth) != 0;
    // Bit 1 records a horizontal offset and bit 2 a vertical one.
    if (leftGiven || rightGiven) b.positionedOffsets |= 1;
    if (topGiven || bottomGiven) b.positionedOffsets |= 2;

    // Without a top offset the block takes its vertical place from the free area, not from the
    // containing box.
    c.y1 = topGiven ? c.y1 - top : f.y1;
    if (haveHeight) {
      // Only a block with a height, a bottom offset and no top offset is placed from the bottom
      // up. With y0 = 0, bottom = 10, height 50 and vertical margins of 4 in all, it runs from y0
      // = 10 to y1 = 64. In the other cases with a height the top edge is fixed and the height
      // hangs down from it.
      if (bottomGiven && !topGiven && bounded()) {
        c.y0 = c.y0 + bottom;
        c.y1 = c.y0 + mv + h;
      } else {
        c.y0 = c.y1 - (h + mv);
      }
    } else if (bottomGiven && bounded()) {
      // With no height, the bottom offset fixes the lower edge and the block stretches between
      // that and its top edge.
      c.y0 += bottom;
    }
    // Offsets that cross leave an empty or inverted box. The top edge is kept and the bottom is
    // moved so that one unit remains inside the margins.
    if (c.y1 <= c.y0) c.y0 = c.y1 - mv - 1;

    if (leftGiven) {
      c.x0 += left;
      // Given left, right and width together, the width wins and the right offset is ignored.
      // Given left and right alone, the block stretches between them; given left alone, it runs to
      // the right edge of the free area.
      c.x1 = w > 0 ? c.x0 + mh + w : rightGiven ? c.x1 - right : f.x1;
    } else if (rightGiven) {
      c.x1 -= right;
      if (w > 0) c.x0 = c.x1 - (w + mh);
    } else {
      // With neither side offset the block stays at its static position, which is staticX measured
      // from the left edge of the packer's layout area.
      int64_t areaX0 = state->packer != nullptr ? Packer_getLayoutArea(state->packer)->x0 : 0;
      c.x0 = areaX0 + staticX;
      c.x1 = w > 0 ? c.x0 + mh + w : f.x1;
    }
    // An inverted box is reopened to one unit inside the margins, keeping the right edge if a
    // right offset was given and the left edge otherwise.
    if (c.x1 < c.x0) {
      if (rightGiven)
        c.x0 = c.x1 - mh - 1;
      else
        c.x1 = c.x0 + mh + 1;
    }
  }
  // The width above covered margins but not borders, so borders come out of it. Width 100 with
  // margins of 10 and borders of 2 on each side spans 120, and the content box is 120 - 24 = 96
  // wide.
  c.x0 += static_cast<int64_t>(b.borders.left) + b.margins.left;
  c.x1 -= static_cast<int64_t>(b.borders.right) + b.margins.right;
  c.y1 -= static_cast<int64_t>(b.borders.top) + b.margins.top;
  c.y0 += static_cast<int64_t>(b.margins.bottom) + b.borders.bottom;
  // An unbounded bottom is replaced by a finite one, a default page height below zero, raised by
  // the bottom offset if there is one.
  if (c.y0 < kLayout_UnboundedBelow) c.y0 = static_cast<int64_t>(bottomGiven ? bottom : 0) - kLayout_DefaultPageHeight;
  state->contentBox = {clamp32(c.x0), clamp32(c.y0), clamp32(c.x1), clamp32(c.y1)};
}

// The search key comes first and the stored element second. The numbers are compared, not
// subtracted, so that numbers far apart cannot overflow.
int32_t compareCommentNumber(const void *key, const void *stored) {
  int32_t k = *static_cast<const int32_t *>(key);
  int32_t n = static_cast<const Layout_CommentElement *>(stored)->number;
  return k < n ? -1 : k > n ? 1 : 0;
}

}  // namespace

// The state is all zeros, with no shared record and no lists. Returns null when memory runs out.
Layout_State *Layout_State_create(void) { return static_cast<Layout_State *>(Pal_Mem_calloc(1, sizeof(Layout_State))); }

// Copies byte by byte and then takes a reference on the shared record. The destination is
// overwritten without being released, so it must not hold a shared record of its own. Its other
// pointers still lead to whatever the source uses, and newChild and newAreaChild replace those
// that must not be common to both.
void Layout_State_copy(Layout_State *destination, const Layout_State *source) {
  std::memcpy(destination, source, sizeof(Layout_State));
  if (destination->shared != nullptr) Layout_StateShared_addRef(destination->shared);
}

Layout_State *Layout_State_createFirstState(Edr *document) {
  Layout_State *state = Layout_State_create();
  if (state == nullptr) return nullptr;
  // Both allocations are made before either is checked, so a single failure path undoes whatever
  // succeeded.
  auto *shared = static_cast<Layout_StateShared *>(Pal_Mem_calloc(1, sizeof(Layout_StateShared)));
  Layout_Counter *counter = Layout_Counter_create(0);
  if (shared == nullptr || counter == nullptr) {
    Layout_Counter_destroy(counter);
    Pal_Mem_free(shared);
    Pal_Mem_free(state);
    return nullptr;
  }
  // This one reference belongs to the first state. Copies add their own, and the record goes when
  // the last state is finalised.
  shared->referenceCount = 1;
  // The range of changed pages starts empty, with the lowest above the highest.
  shared->lowestChangedPage = INT32_MAX;
  shared->highestChangedPage = 0;
  state->shared = shared;
  // This pointer, like tableInProgress and tableBlock below, leads into the first state itself.
  // Layout_State_copy copies the pointers, not the fields, so children work on the same counters
  // and flags, and the first state must outlive their use of them.
  state->counters = &state->counterHead;
  Layout_Counter_push(counter, state);
  state->document = document;
  if (document != nullptr) {
    state->engine = Edr_getWenaxContext(document);
    state->layoutContext = Edr_getLayoutContext(document);
  }
  state->blockFlags = layout_block::kFirstState;
  state->flowMode = kLayout_FlowPaged;
  Layout_Box_invalidate(&state->extentBox);
  state->tableInProgress = &state->tableInProgressFlag;
  state->tableBlock = &state->tableBlockFlag;
  state->pageDesc = &shared->firstPageDesc;
  state->colData = &shared->noColumns;
  state->sharedArea1 = &shared->areas[0];
  state->sharedArea2 = &shared->areas[1];
  // INT32_MIN means that no clearance is pending; popBlock tests for it.
  state->current.pendingClearance = INT32_MIN;
  return state;
}

// Copies the parent, if there is one, and then clears what belongs to a single state: sibling
// links, children, twin and the footnote area mark. With link set, the child is also appended to
// the parent's children, which recDestroy later frees. On failure *child stays null and the
// parent's list is unchanged.
long Layout_State_newChild(Layout_State *parent, Layout_State **child, int link) {
  *child = nullptr;
  Layout_State *c = Layout_State_create();
  if (c == nullptr) return layout_err::kNoMemory;
  if (parent != nullptr) Layout_State_copy(c, parent);
  c->next = c->previous = nullptr;
  c->children = nullptr;
  c->twin = nullptr;
  c->isFootnoteArea = 0;
  // The copy brought over the parent's footnoteRefs pointer, while finalise gives up one claim per
  // state, so the child takes its own claim here.
  if (Layout_Hooks *h = Layout_getHooks(); h->claimFootnoteRefs != nullptr) {
    if (long err = h->claimFootnoteRefs(c); err != 0) {
      Layout_State_destroy(c);
      return err;
    }
  }
  if (link && parent != nullptr) {
    if (parent->children == nullptr) {
      parent->children = Layout_StateList_create(c);
      if (parent->children == nullptr) {
        Layout_State_destroy(c);
        return layout_err::kNoMemory;
      }
    } else {
      Layout_StateList_add(parent->children, c);
    }
    c->parent = parent;
  }
  *child = c;
  return 0;
}

// Creates a child that lays out into an area of its own, with its own packer and display list.
// Whatever can fail runs before the child is altered, so the error path only has to release the
// packer and the list. End such a child with finishAreaChild, which hands its output to the
// parent.
long Layout_State_newAreaChild(Layout_State *parent, const BoundingBox *area, int link, Layout_State **child) {
  *child = nullptr;
  if (parent == nullptr || area == nullptr) return layout_err::kBadArgument;
  Packer *packer = nullptr;
  if (long err = Packer_create(area, &packer); err != 0) return err;
  Edr_Layout_List *list = Edr_Layout_List_create();
  Layout_State *c = nullptr;
  long err = list == nullptr ? layout_err::kNoMemory : Layout_State_newChild(parent, &c, link);
  if (err != 0) {
    Packer_destroy(packer);
    if (list != nullptr) Edr_Layout_List_destroy(list);
    return err;
  }
  // The copied pointers still lead to the parent's packer and lists. They must be replaced,
  // because finishAreaChild destroys whatever it finds in these fields.
  c->packer = packer;
  c->list = list;
  c->secondaryList = nullptr;
  c->children = nullptr;
  // Set even when the child is not linked, since finishAreaChild finds the list to append to
  // through it.
  c->parent = parent;
  c->containingWidth = clamp32(int64_t{area->x1} - area->x0);
  *child = c;
  return 0;
}

// Finishes the children first, while this state's packer and lists still exist, then appends its
// lists to the parent's. An error does not stop the work: the remaining steps still run and the
// first error is returned. The state itself is not freed.
long Layout_State_finishAreaChild(Layout_State *child) {
  // Both fields are null once a child has been finished, so a second call does nothing.
  if (child == nullptr || (child->list == nullptr && child->packer == nullptr)) return 0;
  long first = Layout_StateList_finish(child->children);
  Packer_destroy(child->packer);
  child->packer = nullptr;
  Edr_Layout_List *target = child->parent != nullptr ? child->parent->list : nullptr;
  for (Edr_Layout_List **own : {&child->list, &child->secondaryList}) {
    if (*own == nullptr) continue;
    // With no parent list to receive it, the content is simply discarded below.
    long err = target != nullptr ? Edr_Layout_List_concatenate(target, *own) : 0;
    if (first == 0) first = err;
    Edr_Layout_List_destroyContent(*own);
    Edr_Layout_List_destroy(*own);
    *own = nullptr;
  }
  if (Layout_Hooks *h = Layout_getHooks(); h->footnoteRefCleanUpState != nullptr) h->footnoteRefCleanUpState(child);
  return first;
}

// Does not unlink the state from its siblings or free its children, packer or lists. Those must be
// dealt with first, as recDestroy and finishAreaChild do.
void Layout_State_destroy(Layout_State *state) {
  if (state == nullptr) return;
  Layout_State_finalise(state);
  Pal_Mem_free(state);
}

// Gives up what the state holds in common with its family but leaves its memory alone. The shared
// pointer is cleared so that a second call cannot drop the reference twice.
void Layout_State_finalise(Layout_State *state) {
  if (state == nullptr) return;
  // Each state holds its own claim on the footnote references it shares with its family.
  ArrayListPtr_destroy(&state->footnoteRefs);
  state->footnoteRefs = nullptr;
  if (state->shared == nullptr) return;
  Layout_StateShared_deleteRef(state->shared);
  state->shared = nullptr;
}

void Layout_StateShared_addRef(Layout_StateShared *shared) {
  if (shared != nullptr) shared->referenceCount++;
}

// Only the last reference gets past the first line. From there the record's contents go before the
// record itself; the animation cleanup in particular is handed the record and must run while it
// still exists.
void Layout_StateShared_deleteRef(Layout_StateShared *shared) {
  if (shared == nullptr || --shared->referenceCount > 0) return;
  for (Edr_Layout_List *list : {shared->pendingFooter, shared->pendingFooterBehind})
    if (list != nullptr) {
      Edr_Layout_List_destroyContent(list);
      Edr_Layout_List_destroy(list);
    }
  freeFrames(shared);
  Layout_InlineGroup_rewindList(&shared->inlineGroups[0], nullptr);
  Layout_InlineGroup_rewindList(&shared->inlineGroups[1], nullptr);
  ArrayListStruct_destroy(&shared->comments);
  Pal_Mem_free(shared->lineage);
  Pal_Mem_free(shared->resumeObjects);
  Layout_PptxAnimation_discard(shared);
  Pal_Mem_free(shared->buffer);
  Pal_Mem_free(shared);
}

// Collects the three parts of a comment, which may arrive in separate calls, under its number. The
// call that supplies the last part asks the hook to add the selection. For start, end and
// reference in turn, the first two calls return 0 and the third reaches the hook.
long Layout_StateShared_addCommentElement(Layout_StateShared *shared, Edr *document, int32_t number, int32_t property,
                                          Edr_Object *object) {
  if (shared == nullptr) return layout_err::kBadArgument;
  if (shared->comments == nullptr) {
    long err = ArrayListStruct_create(kCommentCapacity, kCommentGrowth, sizeof(Layout_CommentElement), nullptr,
                                      &shared->comments);
    if (err != 0) return err;
  }
  void *found = nullptr;
  ArrayListStruct_findPtr(shared->comments, compareCommentNumber, &number, &found);
  auto *e = static_cast<Layout_CommentElement *>(found);
  if (e == nullptr) {
    void *slot = nullptr;
    if (long err = ArrayListStruct_allocate(shared->comments, &slot); err != 0) return err;
    e = static_cast<Layout_CommentElement *>(slot);
    *e = {number, nullptr, nullptr, nullptr};
  }
  bool filled = false;
  if (property == Edr_Style_PropertyType_WenaxCommentRangeStart ||
      property == Edr_Style_PropertyType_WenaxCommentRangeEnd) {
    // The slots fill in order of arrival: the first range marker becomes rangeStart and the second
    // rangeEnd. Further ones are ignored.
    if (e->rangeStart == nullptr) {
      e->rangeStart = object;
      filled = true;
    } else if (e->rangeEnd == nullptr) {
      e->rangeEnd = object;
      filled = true;
    }
  } else if (property == Edr_Style_PropertyType_WenaxCommentReference) {
    // A later reference replaces the stored one but does not count as newly filled.
    filled = e->reference == nullptr;
    e->reference = object;
  }
  // Requiring a newly filled slot means the selection is added at most once per number, even if
  // parts of a complete comment are seen again.
  if (!filled || e->rangeStart == nullptr || e->rangeEnd == nullptr || e->reference == nullptr) return 0;
  Layout_Hooks *h = Layout_getHooks();
  if (h->addCommentSelection == nullptr || document == nullptr) return 0;
  Edr_Object *start = e->rangeStart, *end = e->rangeEnd;
  // The element stores plain pointers without a claim, so both ends are claimed for the duration
  // of the hook call. If the second claim fails, the first is given back.
  if (long err = Edr_Object_claimReference(document, start); err != 0) return err;
  if (long err = Edr_Object_claimReference(document, end); err != 0) {
    Edr_Object_releaseReference(document, start);
    return err;
  }
  long err = h->addCommentSelection(document, start, 0, end, 0);
  Edr_Object_releaseReference(document, end);
  Edr_Object_releaseReference(document, start);
  return err;
}

// Saves the current block's settings in a frame so that popBlock can bring them back. Frames are
// kept and reused: push, push, pop, push allocates two frames, not three. A failed allocation
// returns before the stack or the state has changed.
long Layout_State_pushBlock(Layout_State *state) {
  Layout_StateShared *shared = state->shared;
  if (shared == nullptr) return layout_err::kBadArgument;
  Layout_BlockFrame *frame;
  // An empty stack may still have its base frame from earlier use, so null top does not imply null
  // base.
  if (shared->top == nullptr) {
    if (shared->base == nullptr) {
      shared->base = static_cast<Layout_BlockFrame *>(Pal_Mem_calloc(1, sizeof(Layout_BlockFrame)));
      if (shared->base == nullptr) return layout_err::kNoMemory;
    }
    frame = shared->base;
  } else {
    if (shared->top->above == nullptr) {
      auto *above = static_cast<Layout_BlockFrame *>(Pal_Mem_calloc(1, sizeof(Layout_BlockFrame)));
      if (above == nullptr) return layout_err::kNoMemory;
      above->below = shared->top;
      shared->top->above = above;
    }
    frame = shared->top->above;
  }
  frame->block = state->current;
  frame->blockFlags = state->blockFlags;
  frame->containingWidth = state->containingWidth;
  frame->contentBox = state->contentBox;
  frame->inlineList = state->inlineList;
  frame->iterator = state->iterator;
  frame->maxExtent = state->maxExtent;
  frame->minExtent = state->minExtent;
  frame->extentBox = state->extentBox;
  // The new block gathers its own extents from nothing; popBlock joins them to the ones saved in
  // the frame.
  Layout_Box_invalidate(&state->extentBox);
  shared->top = frame;
  shared->blockDepth++;
  return 0;
}

// Restores the enclosing block and merges what the inner one measured. Returns the new top frame,
// so null means either that the outermost block was popped or that there was nothing to pop.
Layout_BlockFrame *Layout_State_popBlock(Layout_State *state) {
  Layout_StateShared *shared = state->shared;
  if (shared == nullptr || shared->top == nullptr) return nullptr;
  Layout_BlockFrame *frame = shared->top;
  // This and the margin step below need the inner block's values, so both must come before
  // state->current is restored.
  if (state->current.pendingClearance != INT32_MIN && state->packer != nullptr)
    Packer_setClearance(state->packer, state->current.pendingClearance);
  if (Layout_Box_valid(&state->extentBox)) {
    BoundingBox &e = state->extentBox;
    e.x0 = clamp32(static_cast<int64_t>(e.x0) - state->current.margins.left);
    // Negative margins could pull the right edge past the left; the box is held to zero width at
    // least.
    e.x1 = std::max(clamp32(static_cast<int64_t>(e.x1) + state->current.margins.right), e.x0);
  }
  Layout_Box_join(&state->extentBox, &frame->extentBox);
  state->current = frame->block;
  state->blockFlags = frame->blockFlags;
  state->containingWidth = frame->containingWidth;
  state->contentBox = frame->contentBox;
  state->inlineList = frame->inlineList;
  state->iterator = frame->iterator;
  // The extents are merged, not restored, so the enclosing block keeps the largest and smallest
  // values seen inside it.
  state->maxExtent = std::max(state->maxExtent, frame->maxExtent);
  state->minExtent = std::min(state->minExtent, frame->minExtent);
  shared->top = frame->below;
  if (shared->blockDepth > 0) shared->blockDepth--;
  return shared->top;
}

void Layout_State_CurrentBlock_init(Layout_State *state, const Edr_Style_Context *style, int32_t staticX,
                                    int32_t blockArgument) {
  using namespace layout_block;
  // Sets up state->current from the style. Push the enclosing block first, since its settings are
  // overwritten here and its alignment is read from the top frame.
  Layout_CurrentBlock &b = state->current;
  b.staticX = staticX;
  b.blockArgument = blockArgument;
  // Only these bits are worked out afresh; other flags carry over from before.
  state->blockFlags &= ~kInitialisedBits;
  b.pendingClearance = INT32_MIN;

  b.position = Layout_Style_getPosition(style);
  bool absolute = b.position == Edr_Style_PropertyValue_Absolute;
  bool relative = b.position == Edr_Style_PropertyValue_Relative;
  if (absolute) state->blockFlags |= kAbsolute;
  if (relative) state->blockFlags |= kRelative;

  // contentBox still describes the containing box here. Its width has to be taken before the
  // block's own width is resolved against it and before positionedBox replaces it.
  if (absolute) state->containingWidth = state->contentBox.x1 - state->contentBox.x0;

  int32_t reference = state->packer != nullptr ? Packer_maxWidth(state->packer) : state->containingWidth;
  b.margins = {};
  b.borders = {};
  b.padding = {};
  Layout_Style_getMargins(style, &b.margins, &b.borders, &b.padding, reference);
  b.display = valueOf(style, Edr_Style_PropertyType_Display);
  b.direction = valueOf(style, Edr_Style_PropertyType_Direction);
  if (valueOf(style, Edr_Style_PropertyType_WenaxAllGlyphsRotate) == Edr_Style_PropertyValue_Right)
    b.direction = Edr_Style_PropertyValue_Rtl;
  b.floatValue = valueOf(style, Edr_Style_PropertyType_Float);
  // An explicit "none" is no float, like an unset value.
  if (b.floatValue != 0 && b.floatValue != Edr_Style_PropertyValue_None) state->blockFlags |= kFloated;
  b.textAlign = Layout_Style_getTextAlign(style);

  int32_t w = 0;
  b.width = 0;
  if (Layout_Style_getWidth(style, &w, 1, state->containingWidth)) {
    state->blockFlags |= kWidthGiven;
    // A negative width counts by its size, so -200 becomes 200. INT32_MIN has no positive
    // counterpart and becomes INT32_MAX.
    b.width = w == INT32_MIN ? INT32_MAX : (w < 0 ? -w : w);
  }
  if (b.display == Edr_Style_PropertyValue_Kind_Wap_Marquee && state->flowMode != kLayout_FlowPanorel) {
    // A marquee gets a very wide line for its content, marked as a given width so that it is not
    // shrunk to fit.
    b.width = kLayout_MarqueeWidth;
    state->blockFlags |= kWidthGiven | kMarquee;
  }
  // Summed in 64 bits, as the width may be INT32_MAX. In a container of 500, width 470 with
  // margins of 20 on each side makes 510 and sets the flag.
  if ((state->blockFlags & kWidthGiven) && state->flowMode == kLayout_FlowPaged &&
      static_cast<int64_t>(state->containingWidth) < static_cast<int64_t>(b.margins.left) + b.width + b.margins.right)
    state->blockFlags |= kWiderThanContainer;

  bool leftGiven = valueOf(style, Edr_Style_PropertyType_Left) != Edr_Style_PropertyValue_Auto;
  bool rightGiven = valueOf(style, Edr_Style_PropertyType_Right) != Edr_Style_PropertyValue_Auto;
  if (leftGiven) state->blockFlags |= kLeftGiven;
  if (rightGiven) state->blockFlags |= kRightGiven;
  if (Layout_Style_isOverflowHidden(style)) state->blockFlags |= kOverflowHidden;
  // Floats and absolute blocks shrink to their content unless a width or both side offsets settle it.
  if (state->blockFlags & kFloated) state->blockFlags |= kWidthFromContent;
  if (absolute) state->blockFlags |= kWidthFromContent;
  if ((state->blockFlags & kWidthGiven) || (leftGiven && rightGiven)) state->blockFlags &= ~kWidthFromContent;
  if (valueOf(style, Edr_Style_PropertyType_CounterReset) == Edr_Style_PropertyValue_ListItem)
    state->blockFlags |= kResetsListCounter;

  b.lineStartX = 0;
  b.lineEndX = 0;
  state->minExtent = 0;
  state->maxExtent = 0;

  // Needs the direction set above, because the result is relative to the side where the text
  // starts.
  b.autoMarginAlign = autoMarginAlignment(state, style, absolute, relative, leftGiven, rightGiven,
                                          (state->blockFlags & kWidthGiven) != 0);

  b.positionedOffsets = 0;
  // Blocks in normal flow keep the content box they came with.
  if (!absolute && !relative) return;
  positionedBox(state, style, staticX, absolute);
}

// Relies on the flags from CurrentBlock_init. Relative position alone does not call for a packer;
// a table does only while the flag behind tableBlock is set.
int Layout_State_blockNeedsPacker(const Layout_State *state) {
  using namespace layout_block;
  if (state->blockFlags & (kWiderThanContainer | kAbsolute | kOverflowHidden | kMarquee | kFloated)) return 1;
  if (state->current.display == Edr_Style_PropertyValue_WenaxNewContextBlock) return 1;
  if (state->current.display == Edr_Style_PropertyValue_Table && state->tableBlock != nullptr && *state->tableBlock)
    return 1;
  return 0;
}

// Starts a list with one state, or an empty one for null. The state's links are cleared, so it
// must not be on another list.
Layout_StateList *Layout_StateList_create(Layout_State *state) {
  auto *list = static_cast<Layout_StateList *>(Pal_Mem_calloc(1, sizeof(Layout_StateList)));
  if (list == nullptr) return nullptr;
  if (state != nullptr) {
    state->next = state->previous = nullptr;
    list->first = list->last = state;
  }
  return list;
}

// Frees the list header only; the states on it are untouched.
void Layout_StateList_destroy(Layout_StateList *list) { Pal_Mem_free(list); }

// Appends at the end and overwrites the state's links, so a state still on another list must be
// removed from that first.
void Layout_StateList_add(Layout_StateList *list, Layout_State *state) {
  state->next = nullptr;
  state->previous = list->last;
  if (list->last != nullptr)
    list->last->next = state;
  else
    list->first = state;
  list->last = state;
}

// A state with no neighbours that is neither first nor last leaves the list unchanged, so removing
// it twice does no harm. The state is not freed.
void Layout_StateList_remove(Layout_StateList *list, Layout_State *state) {
  if (state->previous != nullptr)
    state->previous->next = state->next;
  else if (list->first == state)
    list->first = state->next;
  if (state->next != nullptr)
    state->next->previous = state->previous;
  else if (list->last == state)
    list->last = state->previous;
  state->next = state->previous = nullptr;
}

// Runs each state's finishPage callback in list order. An error does not stop the others, and the
// first one is returned.
long Layout_StateList_finish(Layout_StateList *list) {
  if (list == nullptr) return 0;
  long first = 0;
  for (Layout_State *s = list->first; s != nullptr;) {
    Layout_State *next = s->next;  // the callback may unlink the state
    if (s->finishPage != nullptr) {
      long err = s->finishPage(s, 0);
      if (first == 0) first = err;
    }
    s = next;
  }
  return first;
}

// Destroys whole subtrees, children before their parent, and then the list header. The caller's
// pointer to the list is left dangling and must be cleared, as is done for s->children here.
void Layout_StateList_recDestroy(Layout_StateList *list) {
  if (list == nullptr) return;
  for (Layout_State *s = list->first; s != nullptr;) {
    // Read before the state is freed, since the link lives inside it.
    Layout_State *next = s->next;
    Layout_StateList_recDestroy(s->children);
    s->children = nullptr;
    Layout_State_destroy(s);
    s = next;
  }
  Layout_StateList_destroy(list);
}
