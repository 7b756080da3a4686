// A worksheet's drawing part: the anchors read before the grid is built (their records, the graphic frames
// counted, the used range grown to two-cell anchors' ends), the diagrams marked among the graphic frames, the
// main pass that builds each anchor's groups and lets the DrawingML handlers build its shapes, the box an
// anchor gives in the sheet's coordinates, and the positioning of each anchored object.
#include "spreadsheetml/drawing.h"

#include "spreadsheetml/spreadsheetml.h"
#include "spreadsheetml/translate.h"
#include "spreadsheetml/worksheet.h"

#include "compacttable/grid.h"
#include "compacttable/workbook.h"
#include "drawing/picture.h"
#include "drawingml/drml_common.h"
#include "drawingml/drml_records.h"
#include "drawingml/drml_shape.h"
#include "drawingml/drml_sppr.h"
#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "drawingml/drml_tables.h"
#include "package/opc.h"
#include "vml/vml_info.h"
#include "spreadsheetml/workbook.h"
#include "spreadsheetml/edr.h"
#include <cstddef>
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "ooxml/ooxml_context.h"
#include "pal/fixedmath.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "pal/veneers.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

constexpr uint32_t XDR = Ooxml_Ns_SpreadsheetDrawing;
// Drawing lengths are in EMU, 914400 to the inch, and rotations in 60000ths of a degree. Both
// serve as divisors for FixedMath_divRounded.
constexpr int32_t kEmuPerInch = 914400;
constexpr int32_t kAngleUnitsPerDegree = 60000;
// The largest sheet a drawing can ask for.
constexpr uint32_t kMaxColumns = 16384;
// Both limits are counts, not last indexes: sizeAnchorEnd clamps the one-based end cell to them,
// so the zero-based column 16383 is the last that fits.
constexpr uint32_t kMaxRows = 1048576;

Ooxml_TagId tagOf(uint32_t ns, const char *local) { return Ooxml_getBuiltInTagId(ns, local); }
// A null frame matches nothing, so callers can pass the result of Drml_Parser_parent without
// testing it first.
bool frameIs(Drml_Parser *frame, uint32_t ns, const char *local) {
  return frame != nullptr && Drml_Parser_tagId(frame) == tagOf(ns, local);
}
bool isAnchorElement(Drml_Parser *frame) {
  return frameIs(frame, XDR, "twoCellAnchor") || frameIs(frame, XDR, "oneCellAnchor") ||
         frameIs(frame, XDR, "absoluteAnchor");
}

// The attributes are name and value pointers in turn, ended by a null. A name without a value also
// ends the search. The returned text belongs to the parser's array, not to the caller.
const char *attribute(const char **attributes, const char *name) {
  for (size_t i = 0; attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2)
    if (std::strcmp(attributes[i], name) == 0) return attributes[i + 1];
  return nullptr;
}

// A missing attribute reads as 0, the same as one written as 0, so callers can't tell the two
// apart.
int32_t attributeNumber(const char **attributes, const char *name) {
  const char *value = attribute(attributes, name);
  return value != nullptr ? Pal_atoi(value) : 0;
}

// The result is added to origins that come from marginInches, which scales inches by 65536. Any
// change of unit has to be made in both places, and in the grid's widths and heights too.
int32_t inches(int32_t emu) { return FixedMath_divRounded(emu, kEmuPerInch); }

// Sums are made in 64 bits and brought back here, so a far-off anchor sticks at the int32 limit
// and does not wrap to the other side of the sheet.
int32_t saturate(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// Grows the array by doubling: 0 becomes 8, then 16, 32 and so on. On failure the list is
// unchanged and the item still belongs to the caller, which has to free or release it.
long append(Ssml_PointerList *list, void *item) {
  if (list->count == list->capacity) {
    uint32_t grown = list->capacity == 0 ? 8 : list->capacity * 2;
    // Doubling a capacity of 2^31 wraps to 0 in 32 bits; this test turns that into an
    // out-of-memory error before realloc would be asked for a tiny array.
    if (grown <= list->capacity) return Ssml_Err_NoMemory;
    void *moved = Pal_Mem_realloc(list->items, size_t{grown} * sizeof(void *));
    if (moved == nullptr) return Ssml_Err_NoMemory;
    list->items = static_cast<void **>(moved);
    list->capacity = grown;
  }
  list->items[list->count++] = item;
  return 0;
}

// An index past the end gives null. Ssml_SsDrawing_process relies on this when the main pass has
// built fewer groups than the size pass has read anchors.
void *itemAt(const Ssml_PointerList &list, uint32_t index) {
  return index < list.count ? list.items[index] : nullptr;
}

// Frees the array alone. The items must have been freed or released before, as
// Ssml_SsDrawing_finalise does.
void freeList(Ssml_PointerList *list) {
  Pal_Mem_free(list->items);
  *list = Ssml_PointerList{};
}

Edr *documentOf(const Ssml_Translate_Context *ctx) {
  return ctx != nullptr && ctx->ooxml != nullptr ? ctx->ooxml->document : nullptr;
}

// Gives back the handles and empties the list but keeps its array for reuse; freeList is what
// returns the memory.
void releaseGroups(Edr *document, Ssml_PointerList *list) {
  for (uint32_t i = 0; i < list->count; i++) Edr_Obj_releaseHandle(document, static_cast<Edr_Object *>(list->items[i]));
  list->count = 0;
}

// The handlers report through the context, which keeps the first error, and through the parse.
void fail(Drml_Parser *frame, long err) {
  if (err == 0) return;
  Ssml_Translate_setError(Ssml_Translate_contextOf(frame), frame, err);
}

Ssml_SsDrawing *drawingOf(Drml_Parser *frame) {
  Ssml_Translate_Context *ctx = Ssml_Translate_contextOf(frame);
  return ctx != nullptr ? ctx->drawing : nullptr;
}

// In the size pass the record last appended is the anchor being read, so the handlers of its child
// elements find their target here without keeping a pointer of their own.
Ssml_DrawingAnchor *lastAnchor(Ssml_SsDrawing *drawing) {
  return drawing != nullptr && drawing->anchors.count > 0
             ? static_cast<Ssml_DrawingAnchor *>(drawing->anchors.items[drawing->anchors.count - 1])
             : nullptr;
}

// ---- Size pass ----------------------------------------------------------------------------------------------

void wsDrCountStart(Drml_Parser *frame, const char **) {
  // The count starts over at the root element, so it describes this drawing part alone.
  if (Ssml_Translate_Context *ctx = Ssml_Translate_contextOf(frame); ctx != nullptr) ctx->graphicFrames = 0;
}

void graphicFrameCountStart(Drml_Parser *frame, const char **) {
  Ssml_Translate_Context *ctx = Ssml_Translate_contextOf(frame);
  // Counts frames that stand directly under an anchor. The total becomes the length of the diagram
  // marks that Ssml_SsDrawing_readSize allocates for the second parse.
  if (ctx != nullptr && isAnchorElement(Drml_Parser_parent(frame)) && ctx->graphicFrames < UINT32_MAX)
    ctx->graphicFrames++;
}

// Adds one zeroed record for each anchor element, in document order. The list owns the record from
// then on, and the order matters: Ssml_SsDrawing_process pairs record i with the i-th group of the
// main pass.
void sizeAnchorStart(Drml_Parser *frame, const char **) {
  Ssml_SsDrawing *drawing = drawingOf(frame);
  if (drawing == nullptr || Drml_Parser_checkError(frame, 0)) return;
  auto *anchor = static_cast<Ssml_DrawingAnchor *>(Pal_Mem_calloc(1, sizeof(Ssml_DrawingAnchor)));
  // The record is freed here on a failed append because the list has not taken it.
  if (anchor == nullptr || append(&drawing->anchors, anchor) != 0) {
    Pal_Mem_free(anchor);
    fail(frame, Ssml_Err_NoMemory);
  }
}

// Runs when the anchor's cells are all read. During the size pass currentAnchor is a cursor over
// the records already reported, so each record is visited once, and a two-cell anchor then grows
// the sheet's used range to its end cell.
void sizeAnchorEnd(Drml_Parser *frame) {
  Ssml_SsDrawing *drawing = drawingOf(frame);
  if (drawing == nullptr || Drml_Parser_checkError(frame, 0)) return;
  while (drawing->currentAnchor < drawing->anchors.count) {
    auto *anchor = static_cast<Ssml_DrawingAnchor *>(drawing->anchors.items[drawing->currentAnchor]);
    if (anchor == nullptr) break;
    // The cursor moves before the kind is tested, so one-cell and absolute anchors are stepped
    // over and not looked at again at the next anchor's end.
    drawing->currentAnchor++;
    if (anchor->kind != Ssml_Anchor_TwoCell || drawing->sizeCallback == nullptr) continue;
    // The end cell, counted from 1, within the largest sheet there is.
    uint32_t columns = static_cast<uint32_t>(std::clamp<int64_t>(int64_t{anchor->toColumn} + 1, 0, kMaxColumns));
    // The indexes in the part start at 0 and the callback takes counts: a toRow of 9 asks for 10
    // rows. The addition is made in 64 bits so that the largest int32 does not overflow, and a
    // negative index below -1 becomes 0.
    uint32_t rows = static_cast<uint32_t>(std::clamp<int64_t>(int64_t{anchor->toRow} + 1, 0, kMaxRows));
    fail(frame, drawing->sizeCallback(drawing->sizeUserData, columns, rows));
  }
}

// Handles both "pos" and "ext". An absolute anchor takes its place from the first and its size
// from the second; a one-cell anchor takes just the size, as its place comes from the "from" cell.
// Under a two-cell anchor both are ignored, since its end cell gives the size.
void posExtStart(Drml_Parser *frame, const char **attributes) {
  Ssml_DrawingAnchor *anchor = lastAnchor(drawingOf(frame));
  if (anchor == nullptr || Drml_Parser_checkError(frame, 0)) return;
  Drml_Parser *parent = Drml_Parser_parent(frame);
  bool ext = frameIs(frame, XDR, "ext");
  if (frameIs(parent, XDR, "absoluteAnchor")) {
    if (ext) {
      anchor->cx = attributeNumber(attributes, "cx");
      anchor->cy = attributeNumber(attributes, "cy");
    } else {
      anchor->x = attributeNumber(attributes, "x");
      anchor->y = attributeNumber(attributes, "y");
    }
    // Either element is enough to settle the kind. If one is absent its two fields keep the zeros
    // the record was allocated with.
    anchor->kind = Ssml_Anchor_Absolute;
  } else if (frameIs(parent, XDR, "oneCellAnchor") && ext) {
    anchor->cx = attributeNumber(attributes, "cx");
    anchor->cy = attributeNumber(attributes, "cy");
    anchor->kind = Ssml_Anchor_OneCell;
  }
}

}  // namespace

// Stores the number inside a cell marker such as from/col or to/rowOff. The frame is the leaf
// element, its parent tells which corner is meant and its grandparent which kind of anchor it is,
// so all three levels have to match before a field is written.
void Ssml_CharData_DrawingAnchor(Drml_Parser *frame, const char *text, int32_t length) {
  Ssml_DrawingAnchor *anchor = lastAnchor(drawingOf(frame));
  if (anchor == nullptr || text == nullptr || length <= 0 || Drml_Parser_checkError(frame, 0)) return;
  Drml_Parser *parent = Drml_Parser_parent(frame);
  Drml_Parser *grandparent = parent != nullptr ? Drml_Parser_parent(parent) : nullptr;
  if (grandparent == nullptr) return;
  bool from = frameIs(parent, XDR, "from"), to = frameIs(parent, XDR, "to");
  if (frameIs(grandparent, XDR, "oneCellAnchor")) {
    // The kind is set before the corner is checked, so text found at this depth settles it even
    // when it is not part of a marker. A "to" corner is ignored here because a one-cell anchor has
    // no end cell.
    anchor->kind = Ssml_Anchor_OneCell;
    if (!from) return;
  } else if (frameIs(grandparent, XDR, "twoCellAnchor")) {
    anchor->kind = Ssml_Anchor_TwoCell;
    if (!from && !to) return;
  } else {
    return;
  }
  // One of from and to is true at this point, so testing from alone is enough to choose the
  // corner.
  int32_t *column = from ? &anchor->fromColumn : &anchor->toColumn;
  int32_t *columnOffset = from ? &anchor->fromColumnOffset : &anchor->toColumnOffset;
  int32_t *row = from ? &anchor->fromRow : &anchor->toRow;
  int32_t *rowOffset = from ? &anchor->fromRowOffset : &anchor->toRowOffset;
  int32_t *field = frameIs(frame, XDR, "col")      ? column
                   : frameIs(frame, XDR, "colOff") ? columnOffset
                   : frameIs(frame, XDR, "row")    ? row
                   : frameIs(frame, XDR, "rowOff") ? rowOffset
                                                   : nullptr;
  // Text in other elements at the same depth is dropped.
  if (field == nullptr) return;
  // The text comes with a length and is not taken to be terminated, so it is copied with a closing
  // zero for Pal_atoi.
  char *copy = static_cast<char *>(Pal_Mem_malloc(static_cast<size_t>(length) + 1));
  if (copy == nullptr) {
    fail(frame, Ssml_Err_NoMemory);
    return;
  }
  std::memcpy(copy, text, static_cast<size_t>(length));
  copy[length] = 0;
  *field = Pal_atoi(copy);
  Pal_Mem_free(copy);
}

namespace {

// ---- SmartArt pass ------------------------------------------------------------------------------------------

Ooxml_SmartArtInfo *smartArtOf(Drml_Parser *frame) {
  // This pass is started with the diagram record itself as the parse's user data, not the workbook
  // context. The handlers here must therefore not call drawingOf or fail.
  return static_cast<Ooxml_SmartArtInfo *>(Drml_Parser_globalUserData(frame));
}

void relIdsStart(Drml_Parser *frame, const char **) {
  Ooxml_SmartArtInfo *info = smartArtOf(frame);
  // nextFrame counts the graphic frames already closed, so it is the index of the one being read:
  // inside the third frame it is 2 and frames[2] is marked. The bound matters because this pass
  // counts frames at any depth, while the array was sized from those directly under anchors.
  if (info != nullptr && info->frames != nullptr && info->nextFrame < info->frameCount)
    info->frames[info->nextFrame] = 1;
}

void graphicFrameCheckEnd(Drml_Parser *frame) {
  Ooxml_SmartArtInfo *info = smartArtOf(frame);
  // The step is made at the end of the element, after its relIds has been seen. graphicFrameEnd
  // steps at the same point in the main pass, which keeps the marks in line with the frames.
  if (info != nullptr && info->nextFrame < UINT32_MAX) info->nextFrame++;
}

// ---- Main pass ----------------------------------------------------------------------------------------------

// The scratch of the wsDr frame above the anchor (markup-compatibility frames may stand between).
Ssml_GroupStyles *groupStylesAbove(Drml_Parser *frame) {
  for (Drml_Parser *above = Drml_Parser_parent(frame); above != nullptr; above = Drml_Parser_parent(above)) {
    if (!frameIs(above, XDR, "wsDr")) continue;
    // The scratch is requested in the main table as a Drml_ShapeRecord and used as an
    // Ssml_GroupStyles for the root. If it is too small the result is null, and anchorStart then
    // builds nothing.
    if (Drml_Parser_userDataSize(above) < static_cast<int64_t>(sizeof(Ssml_GroupStyles))) return nullptr;
    return static_cast<Ssml_GroupStyles *>(Drml_Parser_userData(above));
  }
  return nullptr;
}

Drml_ShapeRecord *anchorRecordOf(Drml_Parser *frame) {
  // The size is checked because the frame's scratch is raw memory; a frame from a table with less
  // scratch gives null.
  if (frame == nullptr || Drml_Parser_userDataSize(frame) < static_cast<int64_t>(sizeof(Drml_ShapeRecord))) return nullptr;
  return static_cast<Drml_ShapeRecord *>(Drml_Parser_userData(frame));
}

// Both pointers are cleared after the rules are destroyed, so that a later call can't destroy the
// same rule again.
void destroyRules(Ssml_GroupStyles *styles) {
  Edr_StyleRule_destroy(styles->attributeRule);
  Edr_StyleRule_destroy(styles->inlineRule);
  styles->attributeRule = styles->inlineRule = nullptr;
}

void wsDrStart(Drml_Parser *frame, const char **) {
  // The size pass used currentAnchor as its reporting cursor; from here on it is the index of the
  // anchor whose shapes are being built.
  if (Ssml_SsDrawing *drawing = drawingOf(frame); drawing != nullptr) drawing->currentAnchor = 0;
}

// The "Drawing" group with the anchor group inside it, and the wsDr rules afresh.
long drawingStart(Ssml_Translate_Context *ctx, Ssml_GroupStyles *styles) {
  Edr *document = documentOf(ctx);
  styles->document = document;
  styles->engine = ctx->engine;
  styles->target = nullptr;
  // Rules left from an earlier anchor are dropped so that its properties don't carry over into
  // this one.
  destroyRules(styles);
  long err = Edr_StyleRule_create(&styles->attributeRule);
  if (err == 0) err = Edr_StyleRule_create(&styles->inlineRule);
  Edr_Object *drawingGroup = nullptr, *anchorGroup = nullptr;
  if (err == 0) err = Edr_Primitive_group(document, nullptr, Edr_InsertPosition_Unattached, ctx->drawingType, &drawingGroup);
  if (err == 0) err = Edr_Primitive_group(document, drawingGroup, Edr_InsertPosition_LastChild, 0, &anchorGroup);
  // The two lists stay index for index: both take their group or neither does.
  if (err == 0 && append(&ctx->drawing->drawingGroups, drawingGroup) != 0) err = Ssml_Err_NoMemory;
  if (err == 0 && append(&ctx->drawing->anchorGroups, anchorGroup) != 0) {
    // The drawing group was already added, so its entry is taken off again; the handle itself is
    // released below. Leaving it would shift the lists against each other and have the handle
    // released twice.
    ctx->drawing->drawingGroups.count--;
    err = Ssml_Err_NoMemory;
  }
  // Failure at any step ends here with nothing recorded, so the handles go back at once. On
  // success the two lists hold them.
  if (err != 0) {
    Edr_Obj_releaseHandle(document, anchorGroup);
    Edr_Obj_releaseHandle(document, drawingGroup);
  }
  return err;
}

// The groups between the anchor group and the shapes: the anchor-level group, the drawing container and the
// shape parent group, which takes the wsDr rules and hands them back as the DrawingML handlers' start.
long prepForDrmlParser(Ssml_Translate_Context *ctx, Ssml_GroupStyles *styles, Drml_ShapeRecord *anchorScratch,
                       Edr_Object *anchorGroup) {
  Edr *document = styles->document;
  // This group and the drawing container are kept in the context and released in anchorEnd, or in
  // Ssml_SsDrawing_sheetEnd if the parse stops inside the anchor. That is why the early return
  // below does not release them.
  long err = Edr_Primitive_group(document, anchorGroup, Edr_InsertPosition_LastChild, 0, &ctx->anchorLevelGroup);
  if (err == 0) err = Ssml_Edr_createDrawingContainer(document, ctx->anchorLevelGroup, &ctx->drawingContainer);
  Edr_Object *shapeParent = nullptr;
  if (err == 0) err = Edr_Primitive_group(document, ctx->drawingContainer, Edr_InsertPosition_LastChild, 0, &shapeParent);
  if (err != 0) return err;
  styles->target = shapeParent;
  // Set, initialise, get is a fixed order. Setting moves the rules to the shape parent and clears
  // the pointers that were moved; getting then fetches the group's rules into styles, where the
  // shape handlers will find them.
  err = Ssml_GroupStyles_set(styles);
  Edr_Object *drawingGroup = nullptr;
  if (err == 0) err = Edr_Obj_getParent(document, anchorGroup, &drawingGroup);
  if (err == 0 && drawingGroup != nullptr) err = Ssml_Edr_initDrawingContainer(ctx, document, drawingGroup, anchorGroup);
  Edr_Obj_releaseHandle(document, drawingGroup);
  if (err == 0) err = Ssml_GroupStyles_get(styles);
  // The handle is added to the list last, so every failure up to here can release it below without
  // the list still naming it.
  if (err == 0 && append(&ctx->drawing->shapeParents, shapeParent) != 0) err = Ssml_Err_NoMemory;
  if (err != 0) {
    Edr_Obj_releaseHandle(document, shapeParent);
    styles->target = nullptr;
    return err;
  }
  // From now on the anchor's frame presents the shape parent as its group, and the shapes built
  // under the anchor attach there.
  anchorScratch->group = shapeParent;
  return 0;
}

// Builds the groups for one anchor and sets up the frame's scratch so that it looks like a parent
// shape to the DrawingML handlers. The groups are created first, then the zero extents are written
// to the rules, then the rules are moved to the shape parent and lent back to the scratch.
void anchorStart(Drml_Parser *frame, const char **) {
  Ssml_Translate_Context *ctx = Ssml_Translate_contextOf(frame);
  if (ctx == nullptr || ctx->drawing == nullptr || Drml_Parser_checkError(frame, 0)) return;
  Ssml_GroupStyles *styles = groupStylesAbove(frame);
  Drml_ShapeRecord *scratch = anchorRecordOf(frame);
  if (styles == nullptr || scratch == nullptr) return;
  long err = drawingStart(ctx, styles);
  if (err != 0) {
    fail(frame, err);
    return;
  }
  // drawingStart has just appended this group, so the last entry is the current anchor's.
  auto *anchorGroup = static_cast<Edr_Object *>(ctx->drawing->anchorGroups.items[ctx->drawing->anchorGroups.count - 1]);
  scratch->document = styles->document;
  scratch->context = styles->engine;
  scratch->group = anchorGroup;
  // The anchor's own frame stands for the shapes' parent: the zero anchors go to the wsDr rules.
  scratch->attributeRule = styles->attributeRule;
  scratch->inlineRule = styles->inlineRule;
  err = Drml_Common_inlineExtent(frame, 0, 0);
  // The loan ends before prepForDrmlParser runs, because that call hands the rules to a group and
  // puts others in their place. The scratch gets the new pointers below, and none at all if the
  // call fails.
  scratch->attributeRule = scratch->inlineRule = nullptr;
  if (err == 0) err = prepForDrmlParser(ctx, styles, scratch, anchorGroup);
  if (err == 0) {
    scratch->attributeRule = styles->attributeRule;
    scratch->inlineRule = styles->inlineRule;
  }
  fail(frame, err);
}

void anchorEnd(Drml_Parser *frame) {
  Ssml_Translate_Context *ctx = Ssml_Translate_contextOf(frame);
  // There is no check for a parse error here, unlike in anchorStart: the groups and rules have to
  // be let go after a failed anchor as well.
  if (ctx == nullptr || ctx->drawing == nullptr) return;
  Edr *document = documentOf(ctx);
  if (Drml_ShapeRecord *scratch = anchorRecordOf(frame); scratch != nullptr) {
    // The rules are the wsDr frame's; the anchor only lent them to its shapes.
    scratch->attributeRule = scratch->inlineRule = nullptr;
    scratch->group = nullptr;
  }
  // Moves on to the next anchor's record. Ssml_SsDrawing_setCurrentBoxEdr reads the record at this
  // index, so the step must wait until the shapes of this anchor are done.
  if (ctx->drawing->currentAnchor < UINT32_MAX) ctx->drawing->currentAnchor++;
  Edr_Obj_releaseHandle(document, ctx->anchorLevelGroup);
  Edr_Obj_releaseHandle(document, ctx->drawingContainer);
  ctx->anchorLevelGroup = ctx->drawingContainer = nullptr;
  if (Ssml_GroupStyles *styles = groupStylesAbove(frame); styles != nullptr) {
    destroyRules(styles);
    styles->target = nullptr;
  }
}

void spStart(Drml_Parser *frame, const char **attributes) { Drml_spStartCommon(frame, attributes, nullptr, nullptr, 1); }
void spEnd(Drml_Parser *frame) { Drml_spEndCommon(frame, 0); }
void grpSpStart(Drml_Parser *frame, const char **attributes) {
  Drml_gSpStartCommon(frame, attributes, nullptr, nullptr, nullptr, 1);
}
void grpSpEnd(Drml_Parser *frame) { Drml_spEndCommon(frame, 1); }

// The diagram frame about to start, when the SmartArt pass marked it.
Ooxml_SmartArtInfo *diagramFrame(Drml_Parser *frame) {
  Ooxml_Context *ooxml = Drml_Parser_ooxmlContext(frame);
  Ooxml_SmartArtInfo *info = ooxml != nullptr ? ooxml->smartArt : nullptr;
  // A frame past the end of the marks is treated as no diagram. nextFrame has not yet been stepped
  // for the frame that is starting, so it is that frame's own index.
  if (info == nullptr || info->frames == nullptr || info->nextFrame >= info->frameCount) return nullptr;
  return info->frames[info->nextFrame] != 0 ? info : nullptr;
}

// A frame without a mark starts like a plain shape. A marked one starts as a group of type
// "@SmartArt", and then has the diagram's rotation and flip added to its inline rule.
void graphicFrameStart(Drml_Parser *frame, const char **attributes) {
  Ooxml_SmartArtInfo *info = diagramFrame(frame);
  if (info == nullptr) {
    Drml_spStartCommon(frame, attributes, nullptr, nullptr, 1);
    return;
  }
  // The diagram is made active before the common start runs and its frame noted after it;
  // graphicFrameEnd uses that frame to know which end element closes the diagram.
  info->active = 1;
  Drml_gSpStartCommon(frame, attributes, nullptr, nullptr, "@SmartArt", 1);
  info->frame = frame;
  if (Drml_Parser_checkError(frame, 0)) return;
  Ssml_GroupStyles *styles = groupStylesAbove(frame);
  Drml_ShapeRecord *record = anchorRecordOf(frame);
  if (styles == nullptr || record == nullptr || styles->inlineRule == nullptr) return;
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  // The rotation is stored in 60000ths of a degree, so 5400000 stands for 90 degrees.
  Edr_Style_setPropertyNumber(&p, Edr_Style_PropertyType_Drawing_rotation,
                              FixedMath_divRounded(info->rotation, kAngleUnitsPerDegree));
  long err = Edr_StyleRule_addProperty(styles->inlineRule, &p);
  if (err == 0 && info->flip != 0) {
    Edr_Style_setPropertyType(&p, Edr_Style_PropertyType_Drawing_flip, info->flip);
    err = Edr_StyleRule_addProperty(styles->inlineRule, &p);
  }
  // The target is switched to the diagram's own group for one set and get, and then put back even
  // after an error, because styles belongs to the root frame and outlives this element.
  Edr_Object *target = styles->target;
  styles->target = record->group;
  if (err == 0) err = Ssml_GroupStyles_set(styles);
  if (err == 0) err = Ssml_GroupStyles_get(styles);
  styles->target = target;
  fail(frame, err);
}

void graphicFrameEnd(Drml_Parser *frame) {
  Drml_spEndCommon(frame, 1);
  Ooxml_Context *ooxml = Drml_Parser_ooxmlContext(frame);
  Ooxml_SmartArtInfo *info = ooxml != nullptr ? ooxml->smartArt : nullptr;
  if (info == nullptr) return;
  // The diagram is switched off by the frame that switched it on; the end of another graphic frame
  // leaves it active.
  if (info->frame == frame) {
    info->active = 0;
    info->frame = nullptr;
  }
  // Stepped for plain frames and diagrams alike, as in the marking pass. Skipping either would
  // move every later mark to the wrong frame.
  if (info->nextFrame < UINT32_MAX) info->nextFrame++;
}

// ---- Positioning --------------------------------------------------------------------------------------------

int32_t columnStart(const CompactTable_RowColInfo *g, int32_t column) {
  if (g == nullptr || column <= 0) return 0;
  int32_t n = std::max(g->columnCount, 0);
  // Columns past the grid have no stored width and count with the default one. Column n itself is
  // not past it: its start is the sum of all n widths, which the loop below gives.
  if (column > n) return saturate(int64_t{column - n} * g->defaultColumnWidth + g->totalWidth);
  int64_t sum = 0;
  for (int32_t c = 0; c < column && g->columnWidthsFixed != nullptr; c++) sum += g->columnWidthsFixed[c];
  return saturate(sum);
}

int32_t rowStart(const CompactTable_RowColInfo *g, int32_t row) {
  if (g == nullptr || row <= 0) return 0;
  int32_t m = std::max(g->rowCount, 0);
  // Rows past the grid take the default height, as the columns do.
  if (row > m) return saturate(int64_t{row - m} * g->defaultRowHeight + g->totalHeight);
  // A row starts where the one before it ends. With bottoms 20000 and 45000, row 2 starts at 45000
  // without summing heights.
  return g->rows != nullptr ? g->rows[row - 1].bottom : 0;
}

// Overwrites the anchor sizes in a copy of the group's attribute rule and hands it back; failures leave the
// group as it was.
void updateDrawingSizeDirect(Edr *document, Edr_Object *group, int32_t width, int32_t height, bool smartArt) {
  Edr_StyleRule *rule = nullptr;
  // A group without an attribute rule is left alone.
  if (group == nullptr || Edr_Obj_getGroupAttrStyleRule(document, group, &rule) != 0 || rule == nullptr) return;
  for (int32_t id : {Edr_Style_PropertyType_Drawing_ClientAnchorSize, Edr_Style_PropertyType_Drawing_ChildAnchorSize,
                     Edr_Style_PropertyType_Drawing_GroupExtent}) {
    // The group extent is replaced for diagram groups alone; on other groups it keeps the value it
    // has.
    if (id == Edr_Style_PropertyType_Drawing_GroupExtent && !smartArt) continue;
    Edr_Style_Property *p = Edr_StyleRule_getProperty(rule, id);
    // Sizes are replaced where the rule already has them and are not added where it doesn't.
    if (p == nullptr) continue;
    p->data.position[0] = width;
    p->data.position[1] = height;
  }
  // A successful call passes the rule on to the group, so it is destroyed here just when the group
  // did not take it.
  if (Edr_Obj_setGroupAttrStyleRule(document, group, rule) != 0) Edr_StyleRule_destroy(rule);
}

bool isSmartArtGroup(Edr *document, Edr_Object *group) {
  // Type 0 is ruled out first, so a group without a type can't be taken for a diagram. The name
  // looked up is the one graphicFrameStart gives to the diagram's group.
  uint32_t type = 0, smartArt = 0;
  if (Edr_Obj_getGroupType(document, group, &type) != 0 || type == 0) return false;
  return Edr_Dict_findString(document, u"@SmartArt", &smartArt) == 0 && smartArt == type;
}

}  // namespace

// ---- Group styles -------------------------------------------------------------------------------------------

long Ssml_GroupStyles_set(Ssml_GroupStyles *styles) {
  // Hands the rules to the target group. A rule that is taken has its pointer cleared, since the
  // group then owns it; an empty or refused rule stays in styles and is destroyed from there. If
  // the attribute rule fails, the inline rule has already moved.
  if (styles == nullptr || styles->target == nullptr) return Ssml_Err_BadArgument;
  if (styles->inlineRule != nullptr && !Edr_StyleRule_isEmpty(styles->inlineRule)) {
    long err = Edr_Obj_setGroupInlineStyleRule(styles->document, styles->target, styles->inlineRule);
    if (err != 0) return err;
    styles->inlineRule = nullptr;
  }
  if (styles->attributeRule != nullptr && !Edr_StyleRule_isEmpty(styles->attributeRule)) {
    long err = Edr_Obj_setGroupAttrStyleRule(styles->document, styles->target, styles->attributeRule);
    if (err != 0) return err;
    styles->attributeRule = nullptr;
  }
  return 0;
}

long Ssml_GroupStyles_get(Ssml_GroupStyles *styles) {
  // The opposite of Ssml_GroupStyles_set: drops the rules held and fetches the target's. After
  // success both pointers are set, with an empty rule made where the group had none, so handlers
  // can add properties straight away. After failure both are null.
  if (styles == nullptr || styles->target == nullptr) return Ssml_Err_BadArgument;
  destroyRules(styles);
  long err = Edr_Obj_getGroupInlineStyleRule(styles->document, styles->target, &styles->inlineRule);
  if (err == 0) err = Edr_Obj_getGroupAttrStyleRule(styles->document, styles->target, &styles->attributeRule);
  if (err == 0 && styles->inlineRule == nullptr) err = Edr_StyleRule_create(&styles->inlineRule);
  if (err == 0 && styles->attributeRule == nullptr) err = Edr_StyleRule_create(&styles->attributeRule);
  if (err != 0) destroyRules(styles);
  return err;
}

// ---- The drawing record -------------------------------------------------------------------------------------

long Ssml_SsDrawing_initialise(Ssml_SsDrawing **out, Ssml_Translate_Context *translate, const char16_t *partName,
                               Ssml_DrawingSizeFn sizeCallback, Ssml_Translate_Context *userData) {
  // The part name is copied, while the context and the callback's user data are just pointed to
  // and must outlive the record. On failure *out is null once the arguments have passed the check.
  if (out == nullptr || translate == nullptr || partName == nullptr) return Ssml_Err_BadArgument;
  *out = nullptr;
  auto *drawing = static_cast<Ssml_SsDrawing *>(Pal_Mem_calloc(1, sizeof(Ssml_SsDrawing)));
  if (drawing == nullptr) return Ssml_Err_NoMemory;
  drawing->partName = ustrdup(partName);
  if (drawing->partName == nullptr) {
    Pal_Mem_free(drawing);
    return Ssml_Err_NoMemory;
  }
  drawing->translate = translate;
  drawing->sizeCallback = sizeCallback;
  drawing->sizeUserData = userData;
  *out = drawing;
  return 0;
}

long Ssml_SsDrawing_updateSize(Ssml_SsDrawing *drawing, const CompactTable_RowColInfo *geometry, int32_t xOrigin,
                               int32_t yOrigin) {
  // The geometry is kept as a pointer, not copied, so it has to stay valid while boxes are still
  // being computed from it.
  if (drawing == nullptr) return Ssml_Err_BadArgument;
  drawing->geometry = geometry;
  drawing->xOrigin = xOrigin;
  drawing->yOrigin = yOrigin;
  return 0;
}

void Ssml_SsDrawing_anchorBox(const Ssml_SsDrawing *drawing, const Ssml_DrawingAnchor *a, int32_t box[4]) {
  // The box is left, top, right, bottom. It is cleared first, so a missing record or an anchor
  // whose kind was not settled gives an empty box at 0, 0 without the origin added.
  box[0] = box[1] = box[2] = box[3] = 0;
  if (drawing == nullptr || a == nullptr || a->kind == Ssml_Anchor_Unknown) return;
  const CompactTable_RowColInfo *g = drawing->geometry;
  int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  if (a->kind == Ssml_Anchor_Absolute) {
    x0 = int64_t{drawing->xOrigin} + inches(a->x);
    y0 = int64_t{drawing->yOrigin} + inches(a->y);
  } else {
    // A start cell is placed by its column or row edge plus the offset inside the cell. Without
    // geometry the edge is 0, which leaves the origin and the offset.
    x0 = int64_t{drawing->xOrigin} + columnStart(g, a->fromColumn) + inches(a->fromColumnOffset);
    y0 = int64_t{drawing->yOrigin} + rowStart(g, a->fromRow) + inches(a->fromRowOffset);
  }
  if (a->kind == Ssml_Anchor_TwoCell) {
    x1 = int64_t{drawing->xOrigin} + columnStart(g, a->toColumn) + inches(a->toColumnOffset);
    y1 = int64_t{drawing->yOrigin} + rowStart(g, a->toRow) + inches(a->toRowOffset);
  } else {
    // Absolute and one-cell anchors carry a size, so their end follows from the start just
    // computed and the origin is not added a second time.
    x1 = x0 + inches(a->cx);
    y1 = y0 + inches(a->cy);
  }
  box[0] = saturate(x0);
  box[1] = saturate(y0);
  box[2] = saturate(x1);
  box[3] = saturate(y1);
}

namespace {
// The workbook context whose sheet drawing this thread is parsing in its main pass. DrawingML calls the box
// hook from any parse that meets spreadsheet shape elements (a slide can hold them too), and only in this
// one is the parse's user data a workbook context.
thread_local const void *tPlacingDrawing = nullptr;
}  // namespace

long Ssml_SsDrawing_setCurrentBoxEdr(Drml_Parser *frame, Edr_StyleRule *rule, int32_t property, int isPosition) {
  // The user data is compared before drawingOf is called, because in other parses it is not a
  // workbook context and must not be read as one. Returning 0 lets those parses go on without a
  // box.
  if (frame == nullptr || tPlacingDrawing == nullptr || Drml_Parser_globalUserData(frame) != tPlacingDrawing) return 0;
  Ssml_SsDrawing *drawing = drawingOf(frame);
  if (drawing == nullptr || rule == nullptr) return 0;
  // Between anchorStart and anchorEnd this is the record of the anchor being built. An index past
  // the list gives null, and the box is then all zeros.
  const auto *anchor = static_cast<const Ssml_DrawingAnchor *>(itemAt(drawing->anchors, drawing->currentAnchor));
  int32_t box[4];
  Ssml_SsDrawing_anchorBox(drawing, anchor, box);
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  if (isPosition)
    Edr_Style_setPropertyPosition(&p, property, Edr_Style_PropertyValue_Kind_PositionedOrigins, box[0], box[1]);
  else
    Edr_Style_setPropertyPosition(&p, property, Edr_Style_PropertyValue_Kind_PositionedOrigins,
                                  saturate(int64_t{box[2]} - box[0]), saturate(int64_t{box[3]} - box[1]));
  // The rule receives either the corner or the size, as isPosition asks. The size is the
  // difference of the box's edges, taken in 64 bits since the edges may sit at opposite int32
  // limits.
  return Edr_StyleRule_addProperty(rule, &p);
}

// Gives every anchor group its final place and size once the main pass has built the groups. It
// uses up the anchor records and the shape parents; the anchor and drawing groups stay for
// Ssml_SsDrawing_place.
long Ssml_SsDrawing_process(Ssml_SsDrawing *drawing, const CompactTable_RowColInfo *geometry, int32_t xOrigin,
                            int32_t yOrigin) {
  long err = Ssml_SsDrawing_updateSize(drawing, geometry, xOrigin, yOrigin);
  if (err != 0) return err;
  Edr *document = documentOf(drawing->translate);
  for (uint32_t i = 0; i < drawing->anchors.count && err == 0; i++) {
    auto *anchor = static_cast<Ssml_DrawingAnchor *>(drawing->anchors.items[i]);
    auto *group = static_cast<Edr_Object *>(itemAt(drawing->anchorGroups, i));
    auto *shapeParent = static_cast<Edr_Object *>(itemAt(drawing->shapeParents, i));
    // The records come from the size pass and the groups from the main pass, so a record without a
    // group means that the two did not match and the positions can't be relied on.
    if (anchor == nullptr || group == nullptr) {
      err = Ssml_Err_DrawingAnchor;
      break;
    }
    if (anchor->kind != Ssml_Anchor_Unknown) {
      int32_t box[4];
      Ssml_SsDrawing_anchorBox(drawing, anchor, box);
      int32_t width = saturate(int64_t{box[2]} - box[0]), height = saturate(int64_t{box[3]} - box[1]);
      // The vertical position is passed before the horizontal one, hence box[1] ahead of box[0].
      err = Edr_Obj_setPicturePosition(document, group, Edr_Style_PropertyValue_Page, Edr_Style_PropertyValue_Page, 0,
                                       0, box[1], box[0]);
      if (err == 0) err = Edr_Obj_setPictureSize(document, group, width, height, 0);
      if (err == 0 && shapeParent != nullptr) {
        // The shape parent's sizes were written before the box was known and are brought up to
        // date here. Its first child gets the same treatment if it is a group, with the extent
        // included for a diagram.
        updateDrawingSizeDirect(document, shapeParent, width, height, false);
        Edr_Object *child = nullptr;
        if (Edr_Obj_getFirstChild(document, shapeParent, &child) == 0 && child != nullptr) {
          if (Edr_getObjectType(child) == Edr_ObjectType_Group)
            updateDrawingSizeDirect(document, child, width, height, isSmartArtGroup(document, child));
          Edr_Obj_releaseHandle(document, child);
        }
      }
    }
    Pal_Mem_free(anchor);
    // Clearing the entry keeps the clean-up below the loop, and a later Ssml_SsDrawing_finalise,
    // from freeing the record twice. The shape parent's entry is cleared for the same reason.
    drawing->anchors.items[i] = nullptr;
    if (shapeParent != nullptr) {
      Edr_Obj_releaseHandle(document, shapeParent);
      drawing->shapeParents.items[i] = nullptr;
    }
  }
  // After an error the loop has stopped early, and the records it did not reach are freed here.
  for (uint32_t i = 0; i < drawing->anchors.count; i++) Pal_Mem_free(drawing->anchors.items[i]);
  drawing->anchors.count = 0;
  releaseGroups(document, &drawing->shapeParents);
  return err;
}

void Ssml_SsDrawing_finalise(Ssml_SsDrawing *drawing) {
  if (drawing == nullptr) return;
  Edr *document = documentOf(drawing->translate);
  // Works at any stage of the import: entries already dealt with are null or their lists are
  // empty, so this frees what a finished, failed or half-read drawing still holds.
  for (uint32_t i = 0; i < drawing->anchors.count; i++) Pal_Mem_free(drawing->anchors.items[i]);
  freeList(&drawing->anchors);
  releaseGroups(document, &drawing->anchorGroups);
  freeList(&drawing->anchorGroups);
  releaseGroups(document, &drawing->drawingGroups);
  freeList(&drawing->drawingGroups);
  releaseGroups(document, &drawing->shapeParents);
  freeList(&drawing->shapeParents);
  Pal_Mem_free(drawing->partName);
  Pal_Mem_free(drawing);
}

// ---- Parser tables ------------------------------------------------------------------------------------------

namespace {

// One line of a parser table before its element name is turned into a tag id.
struct Row {
  uint32_t ns;
  const char *local;
  Drml_Parser_StartFn start;
  Drml_Parser_EndFn end;
  Drml_Parser_TableNode *child;
};

// Writes a node's rows at the shared cursor and leaves the cursor after them, so the tables
// created one after another lie back to back in the same array.
void fillRows(Drml_Parser_TableNode *node, Drml_Parser_TableRow **cursor, const Row *rows, size_t count,
              int64_t userDataSize, Drml_Parser_CharDataFn charData) {
  Drml_Parser_TableRow *row = *cursor;
  node->rows = row;
  for (size_t i = 0; i < count; i++) {
    Ooxml_TagId tag = tagOf(rows[i].ns, rows[i].local);
    // An element without a built-in tag is left out. Its row would otherwise carry the same id as
    // the terminator.
    if (tag == Ooxml_TagId_None) continue;
    *row++ = Drml_Parser_TableRow{tag, rows[i].start, rows[i].end, rows[i].child};
  }
  *row++ = Drml_Parser_TableRow{Ooxml_TagId_None, nullptr, nullptr, nullptr};
  // The count includes the terminating row, so a filled node has at least 1. Ssml_SsDrawing_read
  // uses that to tell a filled node from an empty one.
  node->rowCount = row - node->rows;
  node->userDataSize = userDataSize;
  node->charData = charData;
  *cursor = row;
}

// The block holding the node: the anchor table is its neighbour in the block.
Ssml_Parser_TablesBlock *blockOf(Drml_Parser_TableNode *node, Ssml_Node which) {
  // Stepping back by the node's own index gives the start of the nodes array, and its offset then
  // gives the block. This holds just when the node really is the entry named by which; a lone node
  // would lead to unrelated memory.
  return reinterpret_cast<Ssml_Parser_TablesBlock *>(reinterpret_cast<char *>(node - which) -
                                                     offsetof(Ssml_Parser_TablesBlock, nodes));
}

}  // namespace

long Ssml_Parser_Tables_drawingSize_create(Drml_Parser_TableNode *node, Drml_Parser_TableRow **cursor,
                                           Ssml_Translate_Context *ctx) {
  if (node == nullptr || cursor == nullptr || *cursor == nullptr || ctx == nullptr) return 8;
  // The address of the neighbour is all that is needed here, so the two tables can be filled in
  // either order.
  Drml_Parser_TableNode *anchorNode = &blockOf(node, Ssml_Node_DrawingSize)->nodes[Ssml_Node_DrawingAnchor];
  const Row rows[] = {
      {XDR, "wsDr", wsDrCountStart, nullptr, nullptr},
      {XDR, "twoCellAnchor", sizeAnchorStart, sizeAnchorEnd, anchorNode},
      {XDR, "oneCellAnchor", sizeAnchorStart, sizeAnchorEnd, anchorNode},
      {XDR, "absoluteAnchor", sizeAnchorStart, sizeAnchorEnd, anchorNode},
  };
  // The declared count has to include the terminator that fillRows adds: four rows here make five.
  // A row added above needs the constant raised with it.
  static_assert(sizeof rows / sizeof rows[0] + 1 == Ssml_DrawingSize_RowCount);
  fillRows(node, cursor, rows, sizeof rows / sizeof rows[0], 0, nullptr);
  return 0;
}

long Ssml_Parser_Tables_drawingAnchor_create(Drml_Parser_TableNode *node, Drml_Parser_TableRow **cursor,
                                             Ssml_Translate_Context *) {
  if (node == nullptr || cursor == nullptr || *cursor == nullptr) return 0;
  const Row rows[] = {
      {XDR, "from", nullptr, nullptr, nullptr},  {XDR, "to", nullptr, nullptr, nullptr},
      {XDR, "colOff", nullptr, nullptr, nullptr}, {XDR, "col", nullptr, nullptr, nullptr},
      {XDR, "row", nullptr, nullptr, nullptr},    {XDR, "rowOff", nullptr, nullptr, nullptr},
      {XDR, "pos", posExtStart, nullptr, nullptr}, {XDR, "ext", posExtStart, nullptr, nullptr},
      {XDR, "graphicFrame", graphicFrameCountStart, nullptr, nullptr},
  };
  static_assert(sizeof rows / sizeof rows[0] + 1 == Ssml_DrawingAnchor_RowCount);
  // The character data handler is set for the whole node; it works out from the frames above which
  // number it has been given, so the marker rows need no handlers of their own.
  fillRows(node, cursor, rows, sizeof rows / sizeof rows[0], 0, Ssml_CharData_DrawingAnchor);
  return 0;
}

long Ssml_Parser_Tables_drawingSmartArt_create(Drml_Parser_TableNode *node, Drml_Parser_TableRow **cursor,
                                               Ssml_Translate_Context *ctx) {
  if (node == nullptr || cursor == nullptr || *cursor == nullptr || ctx == nullptr) return 8;
  const Row rows[] = {
      {XDR, "wsDr", nullptr, nullptr, nullptr},
      {XDR, "graphicFrame", nullptr, graphicFrameCheckEnd, nullptr},
      {Ooxml_Ns_Diagram, "relIds", relIdsStart, nullptr, nullptr},
  };
  static_assert(sizeof rows / sizeof rows[0] + 1 == Ssml_DrawingSmartArt_RowCount);
  fillRows(node, cursor, rows, sizeof rows / sizeof rows[0], 0, nullptr);
  return 0;
}

long Ssml_Parser_Tables_drawing_create(Drml_Parser_TableNode *node, Drml_Parser_TableRow **cursor,
                                       Ssml_Translate_Context *ctx) {
  if (node == nullptr || cursor == nullptr || *cursor == nullptr || ctx == nullptr) return 8;
  // The shapes' rows lead into the import's DrawingML block, linked when the main pass starts.
  const Row rows[] = {
      {XDR, "wsDr", wsDrStart, nullptr, nullptr},
      {XDR, "twoCellAnchor", anchorStart, anchorEnd, nullptr},
      {XDR, "oneCellAnchor", anchorStart, anchorEnd, nullptr},
      {XDR, "absoluteAnchor", anchorStart, anchorEnd, nullptr},
      {XDR, "contentPart", Drml_Common_contentPartStart, Drml_Common_contentPartEnd, nullptr},
      {Ooxml_Ns_ExcelDrawing2010, "contentPart", Drml_Common_contentPartStart, Drml_Common_contentPartEnd, nullptr},
      {XDR, "graphicFrame", graphicFrameStart, graphicFrameEnd, nullptr},
      {XDR, "grpSp", grpSpStart, grpSpEnd, nullptr},
      {XDR, "sp", spStart, spEnd, nullptr},
      {XDR, "pic", spStart, spEnd, nullptr},
      {XDR, "cxnSp", spStart, spEnd, nullptr},
  };
  static_assert(sizeof rows / sizeof rows[0] + 1 == Ssml_Drawing_RowCount);
  // Frames under this table get scratch the size of a Drml_ShapeRecord. anchorRecordOf and
  // groupStylesAbove both test for it and return null if it is too small.
  fillRows(node, cursor, rows, sizeof rows / sizeof rows[0], sizeof(Drml_ShapeRecord), nullptr);
  return 0;
}

// ---- The import's steps -------------------------------------------------------------------------------------

namespace {

// The shape rows lead into the DrawingML block the parse is given: frames, groups and content parts into its
// group-shape node, leaf shapes into its shape node.
void linkShapeRows(Drml_Parser_TableNode *node, Drml_Parser_Tables *tables) {
  // The links are set at the start of the main pass and not when the table is created, because the
  // DrawingML tables are handed in with the parse.
  const Ooxml_TagId groups[] = {tagOf(XDR, "contentPart"), tagOf(Ooxml_Ns_ExcelDrawing2010, "contentPart"),
                                tagOf(XDR, "graphicFrame"), tagOf(XDR, "grpSp")};
  const Ooxml_TagId leaves[] = {tagOf(XDR, "sp"), tagOf(XDR, "pic"), tagOf(XDR, "cxnSp")};
  for (int64_t i = 0; i < node->rowCount; i++) {
    Drml_Parser_TableRow &row = node->rows[i];
    // Without this test the terminating row would be given a child if one of the names above had
    // no tag.
    if (row.tagId == Ooxml_TagId_None) continue;
    for (Ooxml_TagId tag : groups)
      if (row.tagId == tag) row.child = &tables->gSp;
    for (Ooxml_TagId tag : leaves)
      if (row.tagId == tag) row.child = &tables->sp;
  }
}

constexpr const char *kDrawingRequires = "xdr14";

long parseDrawing(Ssml_PartSource *source, void *userData, const char16_t *partName, Drml_Parser_Tables *tables,
                  Drml_Parser_TableNode *node) {
  long err = Ssml_Translate_parsePart(source, userData, partName, tables, node, tagOf(XDR, "wsDr"), kDrawingRequires);
  // A relationship to a part the package lacks leaves the sheet without the drawing.
  return err == Opc_Err_NoSuchPart ? 0 : err;
}

int32_t marginInches(double value) {
  double fixed = value * 65536.0;
  // Written as a negated comparison so that a value that is not a number also gives 0, along with
  // zero and negative margins. A margin of 0.7 inch becomes 45875.
  if (!(fixed > 0)) return 0;
  return fixed >= std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                       : static_cast<int32_t>(fixed);
}

}  // namespace

// First step for a drawing: reads the anchors and grows the sheet, then, if there are graphic
// frames, parses the part again to mark the diagrams. It has to come before the grid is built,
// while Ssml_SsDrawing_read needs the finished grid.
long Ssml_SsDrawing_readSize(Ssml_Translate_Context *ctx, Ssml_PartSource *source, const char16_t *partName,
                             Ssml_Parser_TablesBlock *block, Drml_Parser_Tables *drmlTables) {
  if (ctx == nullptr || source == nullptr || partName == nullptr || block == nullptr || drmlTables == nullptr)
    return Ssml_Err_BadArgument;
  // A sheet draws one drawing part: a second relationship replaces the first.
  Ssml_SsDrawing_finalise(ctx->drawing);
  ctx->drawing = nullptr;
  long err = Ssml_SsDrawing_initialise(&ctx->drawing, ctx, partName, Ssml_Worksheet_updateSheetSize, ctx);
  if (err != 0) return err;
  ctx->graphicFrames = 0;
  err = parseDrawing(source, ctx, partName, drmlTables, &block->nodes[Ssml_Node_DrawingSize]);
  // The size pass leaves the cursor after the last record, so it is put back for the main pass.
  ctx->drawing->currentAnchor = 0;
  // Without graphic frames there is nothing to mark and the second parse is saved.
  if (err != 0 || ctx->graphicFrames == 0) return err;
  Ooxml_SmartArtInfo *info = Ssml_Translate_createSmartArtInfo(ctx->graphicFrames);
  if (info == nullptr) return Ssml_Err_NoMemory;
  err = parseDrawing(source, info, partName, drmlTables, &block->nodes[Ssml_Node_DrawingSmartArt]);
  // The marking pass has moved the index to the end; the main pass reads the marks from the first
  // frame again.
  info->nextFrame = 0;
  // The context takes the new record even if the parse failed, so there is one owner to free it.
  // The record it held before is released first.
  Ooxml_Context_releaseSmartArtInfo(ctx->ooxml);
  ctx->ooxml->smartArt = info;
  return err;
}

long Ssml_SsDrawing_read(Ssml_Translate_Context *ctx, Ssml_PartSource *source, const char16_t *,
                         Ssml_Parser_TablesBlock *block, Drml_Parser_Tables *drmlTables) {
  if (ctx == nullptr || source == nullptr || block == nullptr || drmlTables == nullptr) return Ssml_Err_BadArgument;
  // Without an open sheet there is nothing to place the drawing on, and that is not an error.
  if (ctx->currentSheet == nullptr || ctx->sheet == nullptr) return 0;
  const CompactTable_RowColInfo *geometry = nullptr;
  bool worksheet = ctx->sheet->kind == Ssml_Sheet_Worksheet;
  // Geometry exists just for a worksheet that holds a grid. In the other cases it stays null, and
  // cell edges count as 0.
  if (worksheet && ctx->currentSheet->kind == CompactTable_Sheet_Grid && ctx->currentSheet->content.table != nullptr)
    geometry = ctx->currentSheet->content.table->info;
  if (worksheet) Ssml_Vml_updateObjPositions(ctx->vmlObjects, geometry);
  Ssml_SsDrawing *drawing = ctx->drawing;
  if (drawing == nullptr) return 0;
  int32_t x = marginInches(ctx->sheet->margins[0]), y = marginInches(ctx->sheet->margins[2]);
  // The origin and geometry must be set before the parse, because the shape handlers ask for the
  // current box while it runs. Ssml_SsDrawing_process sets the same values again afterwards.
  long err = Ssml_SsDrawing_updateSize(drawing, geometry, x, y);
  Drml_Parser_TableNode *node = &block->nodes[Ssml_Node_Drawing];
  if (err == 0 && node->rowCount > 0) {
    linkShapeRows(node, drmlTables);
    // The earlier value is saved and put back, so a drawing parsed while another is in progress on
    // this thread does not switch off the outer one's box hook.
    const void *outer = tPlacingDrawing;
    tPlacingDrawing = ctx;
    err = parseDrawing(source, ctx, drawing->partName, drmlTables, node);
    tPlacingDrawing = outer;
  }
  if (err == 0) err = Ssml_SsDrawing_process(drawing, geometry, x, y);
  return err;
}

// Depends on the anchor groups still being listed, so it has to be asked before
// Ssml_SsDrawing_place, which empties that list.
int Ssml_SsDrawing_hasObjects(Ssml_Translate_Context *ctx) {
  return ctx != nullptr && ctx->drawing != nullptr && ctx->drawing->anchorGroups.count > 0;
}

// Last step for a drawing: appends the outer groups to the sheet's group in document order, so
// later anchors come after earlier ones. Inserting stops at the first error.
long Ssml_SsDrawing_place(Ssml_Translate_Context *ctx, Edr_Object *sheetGroup) {
  if (ctx == nullptr || sheetGroup == nullptr) return Ssml_Err_BadArgument;
  Ssml_SsDrawing *drawing = ctx->drawing;
  if (drawing == nullptr) return 0;
  Edr *document = documentOf(ctx);
  long err = 0;
  for (uint32_t i = 0; i < drawing->drawingGroups.count && err == 0; i++) {
    auto *container = static_cast<Edr_Object *>(drawing->drawingGroups.items[i]);
    if (container == nullptr) continue;
    err = Edr_insertObject(document, sheetGroup, Edr_InsertPosition_LastChild, container, nullptr);
    Edr_Obj_releaseHandle(document, container);
    // The entry is cleared because its handle has just been given back; the release of the whole
    // list below would otherwise give it back again.
    drawing->drawingGroups.items[i] = nullptr;
  }
  // Placed or not, the groups are let go: what was not placed is left for the model to purge.
  releaseGroups(document, &drawing->drawingGroups);
  releaseGroups(document, &drawing->anchorGroups);
  return err;
}

void Ssml_SsDrawing_sheetEnd(Ssml_Translate_Context *ctx) {
  if (ctx == nullptr) return;
  // Ends the sheet's drawing whatever state it is in, so that the next sheet starts without a
  // drawing record or VML data from this one.
  Ssml_SsDrawing_finalise(ctx->drawing);
  ctx->drawing = nullptr;
  Edr *document = documentOf(ctx);
  // anchorEnd has already released and cleared these two after a complete anchor; they are still
  // set if the parse stopped inside one.
  Edr_Obj_releaseHandle(document, ctx->anchorLevelGroup);
  Edr_Obj_releaseHandle(document, ctx->drawingContainer);
  ctx->anchorLevelGroup = ctx->drawingContainer = nullptr;
  Vml_Info_destroy(ctx->vml);
  ctx->vml = nullptr;
  Ssml_Vml_destroyObjList(ctx);
}
