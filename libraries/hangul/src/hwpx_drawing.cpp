// HWPX drawing objects: the common attribute readers and rows of every drawing element table, the objects of
// a container, the run-level handlers that place shapes, pictures, containers, equations and charts in their
// paragraph, the run switch and the equation and chart tables.
#include "hangul/hwpx_drawing.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "edr/edr.h"
#include "edr/primitives.h"
#include "equation/RenderEquation.h"
#include "hangul/builder.h"
#include "hangul/paragraph.h"
#include "hangul/tables.h"
#include "hwpx_internal.h"
#include "pal/mem.h"
#include "wasp/types.h"

using hwpx_internal::importOf;
using hwpx_internal::recordAt;
using hwpx_internal::setField;
using hwpx_internal::setFlag;

namespace {

// Set through Hwpx_setChartConverter. While it is null, charts are left out without an error.
Hwpx_ChartFn g_chartConverter = nullptr;

const char *attr(const char **attributes, const char *name) { return HwpML_getAttribute(attributes, name); }
uint32_t hp(const char *name) { return Owpml_tagIdOf(Owpml_Ns_Paragraph, name); }
uint32_t hc(const char *name) { return Owpml_tagIdOf(Owpml_Ns_Core, name); }

int32_t sgn(const char *v) { return HwpML_Util_normalSignedNumber(v); }

// Keeps a corrected margin within 16 bits instead of letting it wrap: 40000 becomes 32767.
int16_t clamp16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }

// Converting a floating value outside the target range is undefined in C++, so NaN and negatives
// become 0 and large values the maximum before the cast. The self-comparison is false for NaN
// alone.
uint32_t saturateU32(double v) {
  if (!(v == v) || v <= 0) return 0;
  if (v >= 4294967295.0) return UINT32_MAX;
  return static_cast<uint32_t>(v);
}

// Tells by table address which nodes keep a HwpxShapeFrame as user data. A new element with that
// record type has to be listed here, or recordUp and frameUp will not find its record.
bool isFrameNode(const HwpML_Parser_Tables *t, const HwpML_Parser_TableNode *n) {
  for (uint32_t id : {HwpML_Node_Rect, HwpML_Node_Ellipse, HwpML_Node_Line, HwpML_Node_Polygon, HwpML_Node_Curve,
                      HwpML_Node_Container, HwpML_Node_Chart})
    if (n == &t->nodes[id]) return true;
  return false;
}

// The record of the drawing element n levels up: the whole state of a picture or equation, the frame's record
// of the others. Only the element's own frame holds it: a child element read with the drawing's table (one
// the table does not open, such as a misplaced picture clip) has a blank of the same kind.
Hangul_ObjectProperties *recordUp(HwpML_ParserFrame *frame, int n) {
  HwpML_ParserFrame *f = HwpML_Util_getParser(frame, n);
  HwpML_Parser_Tables *t = HwpML_Parser_getHwpMLTables(frame);
  if (f == nullptr || t == nullptr || !HwpML_Parser_ownsTable(f)) return nullptr;
  const HwpML_Parser_TableNode *node = HwpML_Parser_getTable(f);
  // For pictures and equations the user data is read directly as object properties, while the
  // frame nodes go through the frame's object member. The node table decides which layout applies,
  // so the check must precede the cast.
  if (node == &t->nodes[HwpML_Node_Picture] || node == &t->nodes[HwpML_Node_Equation])
    return recordAt<Hangul_ObjectProperties>(f, 0);
  if (node != nullptr && isFrameNode(t, node)) {
    auto *s = recordAt<HwpxShapeFrame>(f, 0);
    return s != nullptr ? &s->object : nullptr;
  }
  return nullptr;
}

HwpML_Run *runUp(HwpML_ParserFrame *frame, int n) {
  HwpML_ParserFrame *f = HwpML_Util_getParser(frame, n);
  // Both tests are needed: the table must be the run's, and the frame must own it, because child
  // elements without a table of their own are read with their parent's.
  HwpML_Parser_Tables *t = HwpML_Parser_getHwpMLTables(frame);
  if (f == nullptr || t == nullptr || HwpML_Parser_getTable(f) != &t->nodes[HwpML_Node_Run] ||
      !HwpML_Parser_ownsTable(f))
    return nullptr;
  return recordAt<HwpML_Run>(f, 0);
}

HwpxShapeFrame *frameUp(HwpML_ParserFrame *frame, int n) {
  // Same checks as runUp, but for the nodes that hold a shape frame. A picture or equation at that
  // level gives null.
  HwpML_ParserFrame *f = HwpML_Util_getParser(frame, n);
  HwpML_Parser_Tables *t = HwpML_Parser_getHwpMLTables(frame);
  if (f == nullptr || t == nullptr || !isFrameNode(t, HwpML_Parser_getTable(f)) || !HwpML_Parser_ownsTable(f))
    return nullptr;
  return recordAt<HwpxShapeFrame>(f, 0);
}

// Gives a paragraph only if its document is present, so callers may use the document after a
// single null test. A null run is accepted.
HwpML_Paragraph *paragraphOf(HwpML_Run *run) {
  return run != nullptr && run->paragraph != nullptr && run->paragraph->document != nullptr ? run->paragraph
                                                                                             : nullptr;
}

// Clears the handle after releasing it, so shared cleanup code can run over handles that were
// never made or are already gone.
void release(Edr *document, Edr_Object **handle) {
  if (*handle != nullptr) Edr_Obj_releaseHandle(document, *handle);
  *handle = nullptr;
}

// ---- Common rows --------------------------------------------------------------------------------------------

typedef long (*Reader)(Hangul_ObjectProperties *, const char **);

template <Reader R, int Up>
void readRow(HwpML_ParserFrame *frame, const char **attributes) {
  // Turns an attribute reader into a row handler. Up is the distance from the row's element to the
  // drawing: 1 for a direct child such as sz, 2 for a matrix that lies inside renderingInfo.
  Hangul_ObjectProperties *o = recordUp(frame, Up);
  HwpML_Parser_checkError(frame, o != nullptr ? R(o, attributes) : Hwpx_Err_Structure);
}

template <uint32_t Index>
void pointRow(HwpML_ParserFrame *frame, const char **attributes) {
  // The corner points lie inside imgRect, hence two levels up to the drawing. The corner number
  // comes from the template argument because the table stores plain function pointers.
  Hangul_ObjectProperties *o = recordUp(frame, 2);
  HwpML_Parser_checkError(frame, o != nullptr ? HwpML_Common_readObjPoint(o, attributes, Index) : Hwpx_Err_Structure);
}

constexpr size_t kCommonRows = 13;

// The common rows, the last (the shape comment) only when asked for; the rows written.
size_t commonRows(HwpML_Parser_TableRow *out, bool withComment, HwpML_StartFn commentStart = nullptr) {
  const HwpML_Parser_TableRow rows[kCommonRows] = {
      {hp("offset"), readRow<HwpML_Common_readObjOffset, 1>, nullptr, nullptr},
      {hp("orgSz"), readRow<HwpML_Common_readObjOrgSize, 1>, nullptr, nullptr},
      {hp("curSz"), readRow<HwpML_Common_readObjCurSize, 1>, nullptr, nullptr},
      {hp("flip"), readRow<HwpML_Common_readObjFill, 1>, nullptr, nullptr},
      {hp("rotationInfo"), readRow<HwpML_Common_readObjRotationInfo, 1>, nullptr, nullptr},
      {hp("renderingInfo"), readRow<HwpML_Common_readObjRenderingInfo, 1>, nullptr, nullptr},
      {hc("transMatrix"), readRow<HwpML_Common_readObjTransMatrix, 2>, nullptr, nullptr},
      {hc("scaMatrix"), readRow<HwpML_Common_readObjScaleMatrix, 2>, nullptr, nullptr},
      {hc("rotMatrix"), readRow<HwpML_Common_readObjRotationMatrix, 2>, nullptr, nullptr},
      {hp("sz"), readRow<HwpML_Common_readObjSize, 1>, nullptr, nullptr},
      {hp("pos"), readRow<HwpML_Common_readObjPosition, 1>, nullptr, nullptr},
      {hp("outMargin"), readRow<HwpML_Common_readObjOutMargin, 1>, nullptr, nullptr},
      {hp("shapeComment"), commentStart, nullptr, nullptr},
  };
  // The comment row is dropped by copying one row less, so it has to remain the last one in the
  // list above.
  const size_t n = withComment ? kCommonRows : kCommonRows - 1;
  std::memcpy(out, rows, n * sizeof(HwpML_Parser_TableRow));
  return n;
}

HwpML_Parser_TableRow *putNode(HwpML_Parser_Tables *tables, uint32_t node, int64_t userDataSize,
                               HwpML_CharDataFn charData, HwpML_Parser_TableRow *next, size_t count) {
  // Registers rows that the caller has already written from next on, without a gap, and returns
  // the first free row, from which the next table continues.
  tables->nodes[node] = {userDataSize, charData, static_cast<int64_t>(count), next};
  return next + count;
}

// ---- Placement ------------------------------------------------------------------------------------------------

// The object's group: unattached and deferred to the run's end for an object neither inline nor placed
// relative to the paper's vertical, else the paragraph's last child.
long createGroupObject(HwpML_Run *run, Edr *document, Edr_Object *paragraph, const Hangul_ObjectProperties *o,
                       Edr_Object **group) {
  *group = nullptr;
  if (run == nullptr || document == nullptr || paragraph == nullptr) return Hwpx_Err_Structure;
  const uint32_t a = o->common.attributes;
  // Deferral needs bit 0 and the two bits from bit 3 to be zero; readObjPosition fills these from
  // treatAsChar and vertRelTo. A word of 0 is deferred, while 0x10, with 2 in the upper field, is
  // attached to the paragraph at once.
  const bool deferred = (a & 1) == 0 && ((a >> 3) & 3) == 0;
  if (!deferred) return Hangul_Edr_createGroup(document, paragraph, group, 0, 0);
  if (run->deferredCount == UINT32_MAX) return Hwpx_Err_NoMemory;
  auto *grown = static_cast<Edr_Object **>(
      Pal_Mem_realloc(run->deferred, (static_cast<size_t>(run->deferredCount) + 1) * sizeof(Edr_Object *)));
  if (grown == nullptr) return Hwpx_Err_NoMemory;
  // The array is grown before the group is made, so an allocation failure leaves no stray object.
  // The count goes up only once the group is complete, so a later failure leaves the list as it
  // was.
  run->deferred = grown;
  Edr_Object *made = nullptr;
  long err = Hangul_Edr_createGroup(document, nullptr, &made, 0, 0);
  Edr_Object *kept = nullptr;
  // The deferred list gets a handle of its own. The caller releases the one returned through
  // group, and the list's handle stays valid after that.
  if (err == 0) err = Edr_Obj_claimHandle(document, made, &kept);
  if (err != 0) {
    // The group has no parent yet, so it is destroyed here; no part of the document would keep it.
    if (made != nullptr) (void)Edr_Obj_destroy(document, made);
    release(document, &made);
    return err;
  }
  run->deferred[run->deferredCount++] = kept;
  *group = made;
  return 0;
}

// The paragraph's hanging indent and left margin corrections of an object's left outer margin.
long correctIndent(HwpML_Paragraph *p, Hangul_ObjectProperties *o, bool withLeftMargin) {
  // Without a paragraph group there is nothing to measure against and the margin stays as it is.
  // The correction must be made once and before the object's container is built, because it
  // changes the stored margin that the container is made from.
  if (p->group == nullptr) return 0;
  int32_t hanging = 0, left = 0;
  long err = Hangul_Edr_Paragraph_getHangingIndent(p->document, p->group, &hanging);
  if (err == 0 && withLeftMargin) err = Hangul_Edr_Paragraph_getMarginLeft(p->document, p->group, &left);
  if (err != 0) return err;
  const uint32_t a = o->common.attributes;
  int16_t &margin = o->common.outerMargins[0];
  // Adds the paragraph's left margin for an object that is not inline and whose field at bit 3 is
  // 2. The paragraph's value is a document length, so it is converted to the file's units first.
  if (left != 0 && (a & 1) == 0 && ((a >> 3) & 3) == 2) margin = clamp16(int64_t{margin} + HwpML_Common_lengthToUnits(left));
  // An inline object already starts after the hanging indent, so the indent is taken off its
  // margin. A hanging indent of 65536 is 7200 units, which turns a margin of 0 into -7200.
  if (hanging != 0 && (a & 1) != 0) margin = clamp16(int64_t{margin} - HwpML_Common_lengthToUnits(hanging));
  return 0;
}

// ---- Shapes in runs -------------------------------------------------------------------------------------------

template <uint32_t Id>
void runShapeStart(HwpML_ParserFrame *frame, const char **attributes) {
  auto *s = static_cast<HwpxShapeFrame *>(HwpML_Parser_userData(frame));
  HwpML_Paragraph *p = paragraphOf(runUp(frame, 1));
  if (s == nullptr || p == nullptr) {
    HwpML_Parser_checkError(frame, Hwpx_Err_Structure);
    return;
  }
  // The owner is stored at the start because the text-box functions need the paragraph while the
  // shape's children are read, before runShapeEnd.
  s->owner = p;
  s->object.componentId = Id;
  HwpML_Parser_checkError(frame, HwpML_Common_readShapeComponentAttrs(&s->object, s, attributes));
}

void runShapeEnd(HwpML_ParserFrame *frame) {
  Hwpx_Context *c = importOf(frame);
  auto *s = static_cast<HwpxShapeFrame *>(HwpML_Parser_userData(frame));
  HwpML_Run *run = runUp(frame, 1);
  if (s == nullptr) return;
  HwpML_Paragraph *p = s->owner;
  // Collects the preconditions in one error code instead of returning early, so the cleanup at the
  // end runs on this path too.
  long err = c == nullptr || p == nullptr || p->group == nullptr || run == nullptr ? Hwpx_Err_Structure : 0;
  Edr *document = p != nullptr ? p->document : nullptr;
  Edr_Object *group = nullptr, *container = nullptr, *shape = nullptr;
  // The calls nest the objects from the outside in: group, positioned container, shape container,
  // then the shape with its text. An error raised earlier in the parse skips the building but not
  // the cleanup.
  if (err == 0 && !HwpML_Parser_checkError(frame, 0)) {
    err = correctIndent(p, &s->object, true);
    if (err == 0) err = createGroupObject(run, document, p->group, &s->object, &group);
    const Hangul_PageDef page = hwpx_internal::builderPage(c->pageDef);
    if (err == 0) err = Hangul_Edr_addGsoContainer(document, group, &page, p->styleSheet, &s->object, &container);
    if (err == 0) err = Hangul_Edr_addShapeContainer(document, container, &s->object.element, &shape, 1);
    if (err == 0) err = Hangul_Shape_add(document, shape, &s->object, nullptr, 0, nullptr);
    if (err == 0) err = HwpML_Common_attachShapeText(document, shape, s);
    // Bit 0 marks an inline object, which takes a place in the line, so the paragraph then counts
    // as having text.
    if (err == 0) p->hasText |= s->object.common.attributes & 1;
  }
  if (document != nullptr) {
    release(document, &shape);
    release(document, &container);
    release(document, &group);
  }
  // Runs on success as well: attachShapeText has by then inserted the text box into the shape, and
  // what is released here are the frame's own handles.
  freeShapeChildren(document, s);
  HwpML_Parser_checkError(frame, err);
}

// ---- Objects inside a container -------------------------------------------------------------------------------

template <uint32_t Id>
void drawingObjStart(HwpML_ParserFrame *frame, const char **attributes) {
  auto *s = static_cast<HwpxShapeFrame *>(HwpML_Parser_userData(frame));
  // The container is the parent and the run lies one level above it, so both must be present at
  // these fixed depths. The paragraph comes from the run, since a container's child has no link to
  // it yet.
  HwpxShapeFrame *container = frameUp(frame, 1);
  HwpML_Paragraph *p = paragraphOf(runUp(frame, 2));
  if (s == nullptr || container == nullptr || p == nullptr) {
    HwpML_Parser_checkError(frame, Hwpx_Err_Structure);
    return;
  }
  s->owner = p;
  s->object.componentId = Id;
  HwpML_Parser_checkError(frame, HwpML_Common_readShapeComponentAttrs(&s->object, s, attributes));
}

void drawingObjEnd(HwpML_ParserFrame *frame) {
  auto *s = static_cast<HwpxShapeFrame *>(HwpML_Parser_userData(frame));
  HwpxShapeFrame *container = frameUp(frame, 1);
  if (s == nullptr) return;
  Edr *document = s->owner != nullptr ? s->owner->document : nullptr;
  // The shape needs the container's group as its parent. If containerStart failed, that group is
  // null and the child is refused here.
  long err = importOf(frame) == nullptr || document == nullptr || container == nullptr || container->group == nullptr
                 ? Hwpx_Err_Structure
                 : 0;
  Edr_Object *group = nullptr;
  if (err == 0 && !HwpML_Parser_checkError(frame, 0)) {
    Hangul_ShapeComponent &e = s->object.element;
    // The overall transform has to be computed before the sizes, which read its first and fourth
    // entries as horizontal and vertical scale.
    Hangul_Shape_combineRenderingInfoMatrices(&e);
    // A size given by the file wins. Without one, the initial size is scaled: an initial width of
    // 1000 and a scale of 98304, which is 1.5 in 16.16 fixed point, give 1500.
    if (s->object.common.width == 0)
      s->object.common.width = e.currentWidth = HwpML_Common_sizeFromScale(e.initialWidth, e.transform[0]);
    if (s->object.common.height == 0)
      s->object.common.height = e.currentHeight = HwpML_Common_sizeFromScale(e.initialHeight, e.transform[3]);
    e.groupLevel = static_cast<uint16_t>(s->groupLevel);
    err = Hangul_Edr_addShapeContainer(document, container->group, &e, &group, 1);
    if (err == 0) err = Hangul_Shape_add(document, group, &s->object, nullptr, 0, nullptr);
    if (err == 0) err = HwpML_Common_attachShapeText(document, group, s);
  }
  if (document != nullptr) release(document, &group);
  freeShapeChildren(document, s);
  HwpML_Parser_checkError(frame, err);
}

// A picture's record and where its owner is: the run's paragraph for a picture in a run, the container's
// owner inside a container.
void pictureStart(HwpML_ParserFrame *frame, const char **attributes, HwpML_Paragraph *owner) {
  // The caller finds the owner, since its depth differs between a run and a container. The null
  // second argument means that group level and ratio are not read for pictures.
  auto *s = static_cast<HwpxPictureState *>(HwpML_Parser_userData(frame));
  if (s == nullptr || owner == nullptr || owner->document == nullptr) {
    HwpML_Parser_checkError(frame, Hwpx_Err_Structure);
    return;
  }
  s->object.componentId = Hangul_Shape_Picture;
  HwpML_Parser_checkError(frame, HwpML_Common_readShapeComponentAttrs(&s->object, nullptr, attributes));
}

// Both end handlers call this on success and on failure; the item reference is nulled so that the
// freed string cannot be used again.
void releasePicture(HwpxPictureState *s) {
  Pal_Mem_free(s->binaryItem);
  s->binaryItem = nullptr;
  Hangul_Util_freeImageProperty(&s->object);
}

void picStart(HwpML_ParserFrame *frame, const char **attributes) {
  HwpxShapeFrame *container = frameUp(frame, 1);
  pictureStart(frame, attributes, container != nullptr ? container->owner : nullptr);
}

// A picture in a container takes its size from its initial size and its matrices, absolute.
void picEnd(HwpML_ParserFrame *frame) {
  auto *s = static_cast<HwpxPictureState *>(HwpML_Parser_userData(frame));
  if (s == nullptr) return;
  HwpxShapeFrame *container = frameUp(frame, 1);
  Hwpx_Context *c = importOf(frame);
  HwpML_Paragraph *p = container != nullptr ? container->owner : nullptr;
  long err = c == nullptr || c->package == nullptr || p == nullptr || p->group == nullptr || p->styleSheet == nullptr ||
                     container->group == nullptr
                 ? Hwpx_Err_Structure
                 : 0;
  HwpML_ImagePathInfo *info = nullptr;
  // A picture without an image reference is skipped silently: no error is raised and nothing is
  // added.
  if (err == 0 && s->binaryItem != nullptr && !HwpML_Parser_checkError(frame, 0)) {
    err = HwpML_Common_createImagePathInfo(c->manifest, s->binaryItem, &info);
    Hangul_ShapeComponent &e = s->object.element;
    if (err == 0) {
      Hangul_Shape_combineRenderingInfoMatrices(&e);
      // Replaces the size read from the file by initial size times matrix scale, where 65536
      // stands for 1. An initial width of 2000 at a scale of 32768 gives 1000; a negative result
      // becomes 0.
      s->object.common.width =
          saturateU32(static_cast<float>(e.initialWidth) * static_cast<float>(e.transform[0]) / 65536.0f);
      s->object.common.height =
          saturateU32(static_cast<float>(e.initialHeight) * static_cast<float>(e.transform[3]) / 65536.0f);
      // Clears the two size-reference fields and sets them to 4 and 2, the places of ABSOLUTE in
      // the lists of readObjSize. Without this the computed size could be taken as relative to the
      // page or column.
      s->object.common.attributes = (s->object.common.attributes & ~(7u << 15 | 3u << 18)) | 4u << 15 | 2u << 18;
      err = HwpML_Common_createPicture(c, container->group, p->styleSheet, &s->object, info);
    }
  }
  HwpML_Common_destroyImagePathInfo(&info);
  releasePicture(s);
  HwpML_Parser_checkError(frame, err);
}

void runPicStart(HwpML_ParserFrame *frame, const char **attributes) {
  pictureStart(frame, attributes, paragraphOf(runUp(frame, 1)));
}

// A picture in a run keeps the size of its size element and is placed by the placement rule.
void runPicEnd(HwpML_ParserFrame *frame) {
  auto *s = static_cast<HwpxPictureState *>(HwpML_Parser_userData(frame));
  if (s == nullptr) return;
  Hwpx_Context *c = importOf(frame);
  HwpML_Run *run = runUp(frame, 1);
  HwpML_Paragraph *p = paragraphOf(run);
  long err = c == nullptr || c->package == nullptr || c->package->engine == nullptr || p == nullptr ||
                     p->group == nullptr || p->styleSheet == nullptr
                 ? Hwpx_Err_Structure
                 : 0;
  HwpML_ImagePathInfo *info = nullptr;
  Edr_Object *group = nullptr, *container = nullptr;
  if (err == 0 && s->binaryItem != nullptr && !HwpML_Parser_checkError(frame, 0)) {
    err = HwpML_Common_createImagePathInfo(c->manifest, s->binaryItem, &info);
    // The image reference is resolved first, so an unknown one fails before a group is added to
    // the paragraph.
    if (err == 0) err = createGroupObject(run, p->document, p->group, &s->object, &group);
    const Hangul_PageDef page = hwpx_internal::builderPage(c->pageDef);
    if (err == 0) err = Hangul_Edr_addGsoContainer(p->document, group, &page, p->styleSheet, &s->object, &container);
    if (err == 0) err = HwpML_Common_createPicture(c, container, p->styleSheet, &s->object, info);
  }
  if (p != nullptr) {
    release(p->document, &container);
    release(p->document, &group);
  }
  // Called whether or not the path info was made, as are the releases above, so a failure at any
  // step ends in the same cleanup.
  HwpML_Common_destroyImagePathInfo(&info);
  releasePicture(s);
  HwpML_Parser_checkError(frame, err);
}

// ---- Containers -----------------------------------------------------------------------------------------------

void containerStart(HwpML_ParserFrame *frame, const char **attributes) {
  Hwpx_Context *c = importOf(frame);
  auto *s = static_cast<HwpxShapeFrame *>(HwpML_Parser_userData(frame));
  HwpML_Paragraph *p = paragraphOf(runUp(frame, 1));
  if (c == nullptr || s == nullptr || p == nullptr || p->group == nullptr) {
    HwpML_Parser_checkError(frame, Hwpx_Err_Structure);
    return;
  }
  s->owner = p;
  s->object.componentId = Hangul_Shape_Container;
  long err = HwpML_Common_readShapeComponentAttrs(&s->object, s, attributes);
  const char *wrap = attr(attributes, "textWrap");
  // Sets or clears the inline bit from the wrap mode, overriding what was there. A pos child read
  // later may change it again through treatAsChar.
  if (wrap != nullptr && std::strcmp(wrap, "TOP_AND_BOTTOM") == 0)
    s->object.common.attributes |= 1;
  else
    s->object.common.attributes &= ~1u;
  // The positioned group is made now, in text order; the children go into the container's shape group.
  const Hangul_PageDef page = hwpx_internal::builderPage(c->pageDef);
  // The three objects are made in the start handler because the children need s->group as their
  // parent while they are read. The size and position elements have not been seen yet, so
  // containerEnd adds the final style.
  if (err == 0)
    err = Hangul_Edr_addGsoContainer(p->document, p->group, &page, p->styleSheet, &s->object, &s->positioned);
  if (err == 0) err = Hangul_Edr_addShapeContainer(p->document, s->positioned, &s->object.element, &s->group, 1);
  if (err == 0) err = Hangul_Shape_add(p->document, s->group, &s->object, nullptr, 0, nullptr);
  HwpML_Parser_checkError(frame, err);
}

void containerEnd(HwpML_ParserFrame *frame) {
  Hwpx_Context *c = importOf(frame);
  auto *s = static_cast<HwpxShapeFrame *>(HwpML_Parser_userData(frame));
  if (s == nullptr) return;
  Edr *document = s->owner != nullptr ? s->owner->document : nullptr;
  long err = c == nullptr || document == nullptr ? Hwpx_Err_Structure : 0;
  // Without a positioned group the start handler failed, and there is nothing to style.
  if (err == 0 && s->positioned != nullptr && !HwpML_Parser_checkError(frame, 0)) {
    s->object.element.groupLevel = static_cast<uint16_t>(s->groupLevel);
    const Hangul_PageDef page = hwpx_internal::builderPage(c->pageDef);
    uint32_t name = 0;
    // Builds the placement style a second time, now that size, position and margins from the child
    // elements are in the object, and appends it to the group made at the start.
    err = Hangul_Edr_GsoContainer_createStyleRule(document, s->positioned, &page, s->owner->styleSheet, &s->object,
                                                  &name);
    if (err == 0) err = Hangul_Edr_appendGroupStyle(document, s->positioned, name);
  }
  freeShapeChildren(document, s);
  HwpML_Parser_checkError(frame, err);
}

// ---- Equations ------------------------------------------------------------------------------------------------

HwpxEquationState *equationOf(HwpML_ParserFrame *frame) {
  static const uint32_t id = hp("equation");
  HwpML_Parser_Tables *t = HwpML_Parser_getHwpMLTables(frame);
  // Looks at the frame and two levels above it. Tag and table are both compared, so an element
  // that merely shares the equation's table is passed over.
  for (int i = 0; i < 3 && frame != nullptr; ++i, frame = HwpML_Parser_parent(frame)) {
    if (HwpML_Parser_tagId(frame) == id && t != nullptr && HwpML_Parser_getTable(frame) == &t->nodes[HwpML_Node_Equation])
      return recordAt<HwpxEquationState>(frame, 0);
  }
  return nullptr;
}

void equationStart(HwpML_ParserFrame *frame, const char **attributes) {
  auto *s = static_cast<HwpxEquationState *>(HwpML_Parser_userData(frame));
  HwpML_Paragraph *p = paragraphOf(runUp(frame, 1));
  if (s == nullptr || p == nullptr) {
    HwpML_Parser_checkError(frame, Hwpx_Err_Structure);
    return;
  }
  s->baseUnit = static_cast<int32_t>(HwpML_Util_normalNumber(attr(attributes, "baseUnit")));
  s->baseLine = static_cast<int32_t>(HwpML_Util_normalNumber(attr(attributes, "baseLine")));
  // Starts from an empty buffer, with length and capacity reset together with the pointer, since
  // appendScript relies on the three agreeing.
  Pal_Mem_free(s->script);
  s->script = nullptr;
  s->scriptLength = s->scriptCapacity = 0;
  HwpML_Parser_checkError(frame, HwpML_Common_readShapeComponentAttrs(&s->object, nullptr, attributes));
}

// Script text may arrive in several pieces, so each is added behind the last. The buffer ends in a
// zero byte after each successful call, and a failed call leaves the earlier text intact.
long appendScript(HwpxEquationState *s, const char *text, int32_t length) {
  if (length <= 0) return 0;
  const uint64_t need = uint64_t{s->scriptLength} + static_cast<uint32_t>(length) + 1;
  if (need > UINT32_MAX) return Hwpx_Err_NoMemory;
  if (need > s->scriptCapacity) {
    // Doubling the need keeps the number of reallocations low. A first piece of 10 bytes needs 11
    // and gets 22; a second piece of 11 bytes then needs exactly 22 and fits.
    const uint64_t room = std::min<uint64_t>(need * 2, UINT32_MAX);
    auto *grown = static_cast<char *>(Pal_Mem_realloc(s->script, room));
    if (grown == nullptr) return Hwpx_Err_NoMemory;
    s->script = grown;
    s->scriptCapacity = static_cast<uint32_t>(room);
  }
  std::memcpy(s->script + s->scriptLength, text, static_cast<size_t>(length));
  s->scriptLength += static_cast<uint32_t>(length);
  s->script[s->scriptLength] = 0;
  return 0;
}

void script(HwpML_ParserFrame *frame, const char *text, int32_t length) {
  if (HwpML_Parser_checkError(frame, 0)) return;
  HwpxEquationState *s = equationOf(frame);
  if (importOf(frame) == nullptr || s == nullptr) {
    HwpML_Parser_checkError(frame, Hwpx_Err_Value);
    return;
  }
  // This handler receives the text of the whole equation element, including line breaks between
  // children. The flag lets through what lies between the start and end of the script element.
  if (s->scriptFlag == 1 && text != nullptr) HwpML_Parser_checkError(frame, appendScript(s, text, length));
}

void scriptStart(HwpML_ParserFrame *frame, const char **) {
  // The search starts at the parent, since the script element itself is not the equation. Nothing
  // happens if no equation is found.
  if (HwpxEquationState *s = equationOf(HwpML_Parser_parent(frame))) s->scriptFlag = 1;
}
void scriptEnd(HwpML_ParserFrame *frame) {
  if (HwpxEquationState *s = equationOf(HwpML_Parser_parent(frame))) s->scriptFlag = 0;
}
// Used for the start of shapeComment, so that the comment's text is not collected as part of the
// script.
void scriptOff(HwpML_ParserFrame *frame, const char **) { scriptEnd(frame); }

// No failure of an equation reaches the parse: an equation that cannot be drawn is left out.
void equationEnd(HwpML_ParserFrame *frame) {
  auto *s = static_cast<HwpxEquationState *>(HwpML_Parser_userData(frame));
  if (s == nullptr) return;
  Hwpx_Context *c = importOf(frame);
  HwpML_Run *run = runUp(frame, 1);
  HwpML_Paragraph *p = paragraphOf(run);
  if (c != nullptr && p != nullptr && p->group != nullptr && !HwpML_Parser_checkError(frame, 0)) {
    Edr *document = p->document;
    const Hangul_PageDef page = hwpx_internal::builderPage(c->pageDef);
    Edr_Object *container = nullptr, *outer = nullptr, *group = nullptr, *moved = nullptr;
    // The container is made without a parent, so the equation can be drawn completely before the
    // paragraph is touched.
    long err = Hangul_Edr_addGsoContainer(document, nullptr, &page, p->styleSheet, &s->object, &container);
    if (err == 0) err = Edr_Obj_getParent(document, container, &outer);
    // An equation with an empty script is not rendered, yet its container is still placed and
    // keeps the object's space.
    if (err == 0 && s->scriptLength > 0) {
      const BoundingBox box{0, 0, Hangul_Edr_unsignedUnitsToLength(s->object.common.width),
                            Hangul_Edr_unsignedUnitsToLength(s->object.common.height)};
      err = renderEquationInEdr(document, container, &box, s->baseUnit, s->baseLine, s->script);
    }
    // The group comes after the rendering on purpose: if drawing fails, neither the paragraph nor
    // the run's deferred list has gained an empty group.
    if (err == 0) err = createGroupObject(run, document, p->group, &s->object, &group);
    if (err == 0) err = Edr_insertObject(document, group, Edr_InsertPosition_LastChild, outer, &moved);
    // Until the insertion succeeds nothing else holds the outer object, so it is destroyed on
    // failure. A set moved handle means that it already belongs to the group.
    if (err != 0 && outer != nullptr && moved == nullptr) (void)Edr_Obj_destroy(document, outer);
    release(document, &moved);
    release(document, &group);
    release(document, &container);
    release(document, &outer);
  }
  Pal_Mem_free(s->script);
  s->script = nullptr;
  s->scriptLength = s->scriptCapacity = 0;
  Hangul_Util_freeImageProperty(&s->object);
}

// ---- Run switch and charts ------------------------------------------------------------------------------------

void switchStart(HwpML_ParserFrame *frame, const char **) {
  HwpML_Run *run = runUp(frame, 1);
  if (run == nullptr) {
    HwpML_Parser_checkError(frame, Hwpx_Err_Structure);
    return;
  }
  // The flag is 0 inside a switch until a default branch ends, and switchEnd puts it back to 0, so
  // one switch does not affect the next one in the same run.
  run->runSwitch = 0;
}

void switchEnd(HwpML_ParserFrame *frame) {
  HwpML_Run *run = runUp(frame, 1);
  if (run == nullptr || importOf(frame) == nullptr) {
    HwpML_Parser_checkError(frame, Hwpx_Err_Structure);
    return;
  }
  run->runSwitch = 0;
  Pal_Mem_free(run->requiredNamespace);
  run->requiredNamespace = nullptr;
}

void caseStart(HwpML_ParserFrame *frame, const char **attributes) {
  // The switch node has no user data of its own, so its state is kept in the run, two levels above
  // a case or default.
  HwpML_Run *run = runUp(frame, 2);
  if (run == nullptr) {
    HwpML_Parser_checkError(frame, Hwpx_Err_Value);
    return;
  }
  Pal_Mem_free(run->requiredNamespace);
  run->requiredNamespace = nullptr;
  const char *value = nullptr;
  for (const char **a = attributes; a != nullptr && a[0] != nullptr; a += 2) {
    // The name is compared with its prefix, so the attribute is found when it is written with hp.
    // Attributes come as name and value pairs, hence the step of 2.
    if (std::strcmp(a[0], "hp:required-namespace") == 0) {
      value = a[1];
      break;
    }
  }
  if (value == nullptr) return;
  const size_t n = std::strlen(value);
  run->requiredNamespace = static_cast<char *>(Pal_Mem_malloc(n + 1));
  if (run->requiredNamespace == nullptr) {
    HwpML_Parser_checkError(frame, Hwpx_Err_NoMemory);
    return;
  }
  // Copies the terminating zero along with the text. The run owns this copy until the case ends,
  // another branch starts or the switch closes.
  std::memcpy(run->requiredNamespace, value, n + 1);
}

void freeKept(HwpML_ParserFrame *frame) {
  // Shared by the end of a case and the start of a default: a namespace kept for one branch must
  // not apply to the next.
  if (HwpML_Run *run = runUp(frame, 2)) {
    Pal_Mem_free(run->requiredNamespace);
    run->requiredNamespace = nullptr;
  }
}
void caseEnd(HwpML_ParserFrame *frame) { freeKept(frame); }
void defaultStart(HwpML_ParserFrame *frame, const char **) { freeKept(frame); }
void defaultEnd(HwpML_ParserFrame *frame) {
  if (HwpML_Run *run = runUp(frame, 2)) run->runSwitch = 1;
}

void swChartStart(HwpML_ParserFrame *frame, const char **attributes) {
  auto *s = static_cast<HwpxShapeFrame *>(HwpML_Parser_userData(frame));
  // The run is three levels up: chart, then case or default, then switch, then run.
  HwpML_Paragraph *p = paragraphOf(runUp(frame, 3));
  if (s == nullptr || p == nullptr) {
    HwpML_Parser_checkError(frame, Hwpx_Err_Value);
    return;
  }
  s->owner = p;
  s->object.componentId = Hangul_Shape_Ole;
  long err = HwpML_Common_readShapeComponentAttrs(&s->object, nullptr, attributes);
  if (const char *ref = attr(attributes, "chartIDRef"); ref != nullptr && err == 0) {
    const size_t n = std::strlen(ref);
    Pal_Mem_free(s->chartPart);
    // Room for a leading slash, the reference and the terminator. "Chart/chart1.xml" has 16
    // characters and becomes "/Chart/chart1.xml" in 18 units.
    s->chartPart = static_cast<char16_t *>(Pal_Mem_malloc((n + 2) * sizeof(char16_t)));
    if (s->chartPart == nullptr) {
      err = Hwpx_Err_NoMemory;
    } else {
      s->chartPart[0] = u'/';
      // The cast through unsigned char keeps a byte of 0x80 or more from being sign-extended when
      // it is widened.
      for (size_t i = 0; i < n; ++i) s->chartPart[i + 1] = static_cast<unsigned char>(ref[i]);
      s->chartPart[n + 1] = 0;
    }
  }
  HwpML_Parser_checkError(frame, err);
}

void swChartEnd(HwpML_ParserFrame *frame) {
  Hwpx_Context *c = importOf(frame);
  auto *s = static_cast<HwpxShapeFrame *>(HwpML_Parser_userData(frame));
  if (s == nullptr) return;
  HwpML_Paragraph *p = s->owner;
  long err = c == nullptr || p == nullptr ? Hwpx_Err_Value : 0;
  // A chart without a part reference, or an import without a converter, is left out and counts as
  // success.
  if (err == 0 && p->group != nullptr && s->chartPart != nullptr && g_chartConverter != nullptr &&
      !HwpML_Parser_checkError(frame, 0)) {
    Edr *document = p->document;
    // The paragraph's left margin is not added for charts; the hanging indent of an inline chart
    // is still taken off. The margin is corrected first because the container below is built from
    // it.
    err = correctIndent(p, &s->object, false);
    const BoundingBox box{0, 0, Hangul_Edr_unsignedUnitsToLength(s->object.common.width),
                          Hangul_Edr_unsignedUnitsToLength(s->object.common.height)};
    const Hangul_PageDef page = hwpx_internal::builderPage(c->pageDef);
    Edr_Object *container = nullptr, *group = nullptr;
    // Charts are never deferred: the container is the paragraph's last child.
    if (err == 0) err = Hangul_Edr_addGsoContainer(document, p->group, &page, p->styleSheet, &s->object, &container);
    if (err == 0) err = Hangul_Edr_addShapeContainer(document, container, &s->object.element, &group, 1);
    // The converter draws into the shape group, in a box that starts at the origin and has the
    // chart's size in document lengths. Size and position were read by the chart's own small
    // table.
    if (err == 0) err = g_chartConverter(c, s->chartPart, document, group, &box);
    release(document, &group);
    release(document, &container);
  }
  freeShapeChildren(p != nullptr ? p->document : nullptr, s);
  HwpML_Parser_checkError(frame, err);
}

}  // namespace

// ---- Readers --------------------------------------------------------------------------------------------------

long HwpML_Common_readObjPosition(Hangul_ObjectProperties *o, const char **a) {
  if (o == nullptr || a == nullptr) return Hwpx_Err_Structure;
  // Fills separate bit ranges of one word: flags at bits 0, 2 and 14, vertRelTo from bit 3,
  // vertAlign from 5, horzRelTo from 8 and horzAlign from 10. The placement code above tests the
  // same positions, so a shift changed here must change there too.
  uint32_t &w = o->common.attributes;
  setFlag(&w, attr(a, "treatAsChar"), 0);
  setFlag(&w, attr(a, "affectLSpacing"), 2);
  setFlag(&w, attr(a, "allowOverlap"), 14);
  setField(&w, attr(a, "vertRelTo"), 3, 3, {"PAPER", "PAGE", "PARA"});
  setField(&w, attr(a, "horzRelTo"), 8, 3, {"PAPER", "PAGE", "COLUMN", "PARA"});
  setField(&w, attr(a, "vertAlign"), 5, 7, {"TOP", "CENTER", "BOTTOM", "INSIDE", "OUTSIDE"});
  setField(&w, attr(a, "horzAlign"), 10, 7, {"LEFT", "CENTER", "RIGHT", "INSIDE", "OUTSIDE"});
  if (const char *v = attr(a, "vertOffset")) o->common.verticalOffset = sgn(v);
  if (const char *v = attr(a, "horzOffset")) o->common.horizontalOffset = sgn(v);
  return 0;
}

long HwpML_Common_readObjSize(Hangul_ObjectProperties *o, const char **a) {
  if (o == nullptr || a == nullptr) return Hwpx_Err_Structure;
  // Writes the layout size and the component's current size together, so the shape and its
  // container agree. A missing attribute leaves both as they were.
  if (const char *v = attr(a, "width")) o->common.width = o->element.currentWidth = HwpML_Util_normalNumber(v);
  if (const char *v = attr(a, "height")) o->common.height = o->element.currentHeight = HwpML_Util_normalNumber(v);
  setField(&o->common.attributes, attr(a, "widthRelTo"), 15, 7, {"PAPER", "PAGE", "COLUMN", "PARA", "ABSOLUTE"});
  setField(&o->common.attributes, attr(a, "heightRelTo"), 18, 3, {"PAPER", "PAGE", "ABSOLUTE"});
  // The lowest bit of the value goes to bit 20, just above the height reference in bits 18 and 19;
  // the other bits are kept.
  if (const char *v = attr(a, "protect"))
    o->common.attributes = (o->common.attributes & ~(1u << 20)) | (HwpML_Util_normalNumber(v) & 1) << 20;
  return 0;
}

long HwpML_Common_readObjOffset(Hangul_ObjectProperties *o, const char **a) {
  if (o == nullptr || a == nullptr) return Hwpx_Err_Structure;
  if (const char *v = attr(a, "x")) o->element.xOffset = sgn(v);
  if (const char *v = attr(a, "y")) o->element.yOffset = sgn(v);
  return 0;
}

long HwpML_Common_readObjOrgSize(Hangul_ObjectProperties *o, const char **a) {
  if (o == nullptr || a == nullptr) return Hwpx_Err_Structure;
  if (const char *v = attr(a, "width")) o->element.initialWidth = static_cast<uint32_t>(sgn(v));
  if (const char *v = attr(a, "height")) o->element.initialHeight = static_cast<uint32_t>(sgn(v));
  return 0;
}

long HwpML_Common_readObjCurSize(Hangul_ObjectProperties *o, const char **a) {
  if (o == nullptr || a == nullptr) return Hwpx_Err_Structure;
  if (const char *v = attr(a, "width")) o->element.currentWidth = static_cast<uint32_t>(sgn(v));
  if (const char *v = attr(a, "height")) o->element.currentHeight = static_cast<uint32_t>(sgn(v));
  return 0;
}

long HwpML_Common_readObjFill(Hangul_ObjectProperties *o, const char **a) {
  if (o == nullptr || a == nullptr) return Hwpx_Err_Structure;
  const struct {
    const char *name;
    uint32_t bit;
  } sides[] = {{"horizontal", 0}, {"vertical", 1}};
  for (const auto &side : sides) {
    const char *v = attr(a, side.name);
    if (v == nullptr) continue;
    const uint32_t n = HwpML_Util_normalNumber(v);
    // Rewrites one bit per attribute and leaves the bit of a missing one alone. Horizontal 1 with
    // vertical 0 gives a flip of 1.
    o->element.flip = (o->element.flip & ~(1u << side.bit)) | (n & 1) << side.bit;
    if (n != 0) o->flip = static_cast<uint16_t>(o->flip | (1u << side.bit));
  }
  return 0;
}

long HwpML_Common_readObjRotationInfo(Hangul_ObjectProperties *o, const char **a) {
  if (o == nullptr || a == nullptr) return Hwpx_Err_Structure;
  // The builder turns the shape by the component's angle: the HWPX angle is kept in both.
  if (const char *v = attr(a, "angle")) {
    o->rotation = static_cast<uint16_t>(HwpML_Util_normalNumber(v));
    o->element.rotation = static_cast<int16_t>(o->rotation);
  }
  if (const char *v = attr(a, "centerX")) o->element.rotationCentreX = sgn(v);
  if (const char *v = attr(a, "centerY")) o->element.rotationCentreY = sgn(v);
  return 0;
}

long HwpML_Common_readObjRenderingInfo(Hangul_ObjectProperties *o, const char **a) {
  if (o == nullptr || a == nullptr) return Hwpx_Err_Structure;
  // Frees the list of an earlier renderingInfo in the same object, then starts with room for two
  // matrix pairs and a count of 0. Scale and rotation matrices that follow are stored in this
  // list.
  Pal_Mem_free(o->element.pairs);
  o->element.pairCount = 0;
  o->element.pairs = static_cast<Hangul_MatrixPair *>(Pal_Mem_calloc(2, sizeof(Hangul_MatrixPair)));
  return o->element.pairs == nullptr ? Hwpx_Err_NoMemory : 0;
}

long setRenderElements(const char **a, Hangul_Matrix *m) {
  if (a == nullptr || m == nullptr) return Hwpx_Err_Structure;
  // The stored order is e1 e2 e3 / e4 e5 e6.
  double *const slots[6] = {&m->a, &m->b, &m->e, &m->c, &m->d, &m->f};
  for (const char **p = a; p[0] != nullptr; p += 2) {
    const char *n = p[0];
    // Accepts exactly the names e1 to e6. A value that does not parse as a number leaves its field
    // unchanged, as does a missing attribute.
    if (n[0] == 'e' && n[1] >= '1' && n[1] <= '6' && n[2] == 0 && p[1] != nullptr) {
      double v = 0;
      if (std::sscanf(p[1], "%lf", &v) == 1) *slots[n[1] - '1'] = v;
    }
  }
  return 0;
}

long HwpML_Common_readObjTransMatrix(Hangul_ObjectProperties *o, const char **a) {
  if (o == nullptr || a == nullptr) return Hwpx_Err_Structure;
  return setRenderElements(a, &o->element.translation);
}

long HwpML_Common_readObjScaleMatrix(Hangul_ObjectProperties *o, const char **a) {
  if (o == nullptr || a == nullptr) return Hwpx_Err_Structure;
  Hangul_ShapeComponent &e = o->element;
  // Without a rendering info there is no list to read into.
  if (e.pairs == nullptr) return 0;
  // The first two pairs fit the initial allocation; from the third on the list grows by one. The
  // test for the largest 16-bit count keeps pairCount from wrapping to 0.
  if (e.pairCount >= 2) {
    if (e.pairCount == UINT16_MAX) return Hwpx_Err_NoMemory;
    auto *grown = static_cast<Hangul_MatrixPair *>(
        Pal_Mem_realloc(e.pairs, (static_cast<size_t>(e.pairCount) + 1) * sizeof(Hangul_MatrixPair)));
    if (grown == nullptr) return Hwpx_Err_NoMemory;
    e.pairs = grown;
  }
  // Reallocated memory is not zeroed, so the new pair is cleared before it is filled; attributes
  // missing from the file then read as 0.
  e.pairs[e.pairCount] = {};
  long err = setRenderElements(a, &e.pairs[e.pairCount].scale);
  if (err == 0) ++e.pairCount;
  return err;
}

long HwpML_Common_readObjRotationMatrix(Hangul_ObjectProperties *o, const char **a) {
  if (o == nullptr || a == nullptr) return Hwpx_Err_Structure;
  Hangul_ShapeComponent &e = o->element;
  // A rotation belongs to the latest scale matrix, which opened the pair. Before the first scale
  // there is no pair to write to, and the rotation is skipped.
  if (e.pairCount == 0 || e.pairs == nullptr) return 0;
  return setRenderElements(a, &e.pairs[e.pairCount - 1].rotation);
}

long HwpML_Common_readObjPoint(Hangul_ObjectProperties *o, const char **a, uint32_t index) {
  if (o == nullptr || a == nullptr) return Hwpx_Err_Structure;
  if (index > 3) return 0;
  // Corners are stored as x and y side by side. Point 1 with x 300 and y 40 goes to corners[2] and
  // corners[3].
  if (const char *v = attr(a, "x")) o->picture.corners[2 * index] = sgn(v);
  if (const char *v = attr(a, "y")) o->picture.corners[2 * index + 1] = sgn(v);
  // The first two points double as the ends of a line. They are copied from the corners, so a
  // missing attribute takes the value already stored there.
  if (index < 2) o->lineEnds[index] = {o->picture.corners[2 * index], o->picture.corners[2 * index + 1]};
  return 0;
}

long getXYWZ(const char **a, int32_t *left, int32_t *right, int32_t *top, int32_t *bottom) {
  // Parameters run left, right, top, bottom, which is not the order of the crop array, so callers
  // must pair them with care. Sides missing from the attributes keep their old values.
  if (a == nullptr) return Hwpx_Err_Structure;
  for (const char **p = a; p[0] != nullptr; p += 2) {
    if (left != nullptr && std::strcmp(p[0], "left") == 0) *left = sgn(p[1]);
    if (right != nullptr && std::strcmp(p[0], "right") == 0) *right = sgn(p[1]);
  }
  // Top and bottom are read as a pair: if either pointer is null, neither is written.
  if (top == nullptr || bottom == nullptr) return 0;
  for (const char **p = a; p[0] != nullptr; p += 2) {
    if (std::strcmp(p[0], "top") == 0) *top = sgn(p[1]);
    if (std::strcmp(p[0], "bottom") == 0) *bottom = sgn(p[1]);
  }
  return 0;
}

long HwpML_Common_readObjImgClip(Hangul_ObjectProperties *o, const char **a) {
  if (o == nullptr || a == nullptr) return Hwpx_Err_Structure;
  int32_t *c = o->picture.crop;  // left, top, right, bottom
  return getXYWZ(a, &c[0], &c[2], &c[1], &c[3]);
}

long HwpML_Common_readObjImgDim(Hangul_ObjectProperties *o, const char **a) {
  if (o == nullptr || a == nullptr) return Hwpx_Err_Structure;
  if (const char *v = attr(a, "dimwidth")) o->picture.storedWidth = static_cast<uint32_t>(sgn(v));
  if (const char *v = attr(a, "dimheight")) o->picture.storedHeight = static_cast<uint32_t>(sgn(v));
  return 0;
}

namespace {
// Four signed margins, each kept in its low 16 bits.
template <class T>
long readMargins(const char **a, T (&margins)[4]) {
  // Starts from the present margins, so an absent side survives the round trip. A value of 70000
  // is cut to its low 16 bits, 4464.
  int32_t v[4] = {margins[0], margins[1], margins[2], margins[3]};
  long err = getXYWZ(a, &v[0], &v[1], &v[2], &v[3]);
  for (int i = 0; i < 4; ++i) margins[i] = static_cast<T>(static_cast<uint16_t>(v[i]));
  return err;
}
}  // namespace

long HwpML_Common_readObjInMargin(Hangul_ObjectProperties *o, const char **a) {
  if (o == nullptr || a == nullptr) return Hwpx_Err_Structure;
  return readMargins(a, o->innerMargins);
}

long HwpML_Common_readObjOutMargin(Hangul_ObjectProperties *o, const char **a) {
  if (o == nullptr || a == nullptr) return Hwpx_Err_Structure;
  return readMargins(a, o->common.outerMargins);
}

long HwpML_Common_readShapeComponentAttrs(Hangul_ObjectProperties *o, HwpxShapeFrame *extra, const char **a) {
  if (o == nullptr || a == nullptr) return Hwpx_Err_Structure;
  if (const char *v = attr(a, "zOrder")) o->common.zOrder = sgn(v);
  if (const char *wrap = attr(a, "textWrap")) {
    const uint32_t kind = std::strcmp(wrap, "IN_FRONT_OF_TEXT") == 0 ? 3
                          : std::strcmp(wrap, "BEHIND_TEXT") == 0    ? 2
                          : std::strcmp(wrap, "TOP_AND_BOTTOM") == 0 ? 1
                                                                     : 0;
    // The wrap kind is stored in bits 21 to 23; BEHIND_TEXT gives 2 << 21, or 0x400000. Other
    // names yield 0 and leave the field untouched instead of clearing it.
    if (kind != 0) o->common.attributes = (o->common.attributes & ~(7u << 21)) | kind << 21;
  }
  // Pictures, equations and charts pass null here, so group level and ratio are read for shapes
  // and containers. The ratio is capped at 255 to fit its byte.
  if (extra != nullptr) {
    if (const char *v = attr(a, "groupLevel")) extra->groupLevel = sgn(v);
    if (const char *v = attr(a, "ratio")) o->curvature = static_cast<uint8_t>(std::min<uint32_t>(HwpML_Util_normalNumber(v), 255));
  }
  return 0;
}

// ---- Text-box table of a frame --------------------------------------------------------------------------------

long HwpML_Common_createTextbox(HwpxShapeFrame *frame, const void *textObject) {
  if (frame == nullptr || frame->owner == nullptr || frame->owner->document == nullptr) return Hwpx_Err_Value;
  // A frame has one text box; asking again succeeds without making another. The owner must be set
  // before, which the start handlers do.
  if (frame->shapeText != nullptr) return 0;
  HwpML_Paragraph *p = frame->owner;
  return Hangul_Edr_createTextboxTable(p->document, p->styleSheet, p->group,
                                       static_cast<const Hangul_TextObject *>(textObject), &frame->group,
                                       &frame->shapeText);
}

// Gives back the two handles that createTextbox filled and clears them, so a later
// freeShapeChildren finds nothing left to release there.
void HwpML_Common_releaseTextbox(HwpxShapeFrame *frame) {
  if (frame == nullptr || frame->owner == nullptr) return;
  release(frame->owner->document, &frame->group);
  release(frame->owner->document, &frame->shapeText);
}

long HwpML_Common_updateTextboxStyles(HwpxShapeFrame *frame) {
  if (frame == nullptr || frame->owner == nullptr || frame->owner->document == nullptr) return Hwpx_Err_Value;
  HwpML_Paragraph *p = frame->owner;
  const Hangul_ObjectProperties &o = frame->object;
  // Collects position, size and margins from the object into the view that the style function
  // takes. Call it after the child elements have been read, since the values are copied as they
  // stand now.
  Hangul_TextObject view{};
  view.x = o.element.xOffset;
  view.y = o.element.yOffset;
  view.width = o.common.width;
  view.height = o.common.height;
  for (int i = 0; i < 4; ++i) {
    view.outerMargins[i] = o.common.outerMargins[i];
    view.innerMargins[i] = o.innerMargins[i];
  }
  return Hangul_Edr_setTextboxTableStyles(p->document, p->styleSheet, &view, frame->group, frame->shapeText);
}

// ---- Sizes ----------------------------------------------------------------------------------------------------

uint32_t HwpML_Common_sizeFromScale(uint32_t initial, int32_t scale) {
  // A scale of 0 means that no matrix was given, and the initial size is kept. Otherwise the
  // product is rounded: 32768 is half of 65536, so 3 at a scale of 0.5 gives 2. Negative results
  // become 0.
  if (scale == 0) return initial;
  const int64_t v = (static_cast<int64_t>(initial) * scale + 32768) >> 16;
  return static_cast<uint32_t>(std::clamp<int64_t>(v, 0, UINT32_MAX));
}

// The factor is 7200 / 65536 in lowest terms: a length of 65536 is 7200 units. The product is
// formed in 64 bits to avoid overflow, and the division drops the fraction toward zero.
int32_t HwpML_Common_lengthToUnits(int32_t length) { return static_cast<int32_t>(int64_t{length} * 225 / 2048); }

long HwpML_Common_attachShapeText(Edr *document, Edr_Object *shape, HwpxShapeFrame *frame) {
  if (frame == nullptr || frame->shapeText == nullptr) return 0;
  if (document == nullptr || shape == nullptr) return Hwpx_Err_Structure;
  const Hangul_ShapeComponent &e = frame->object.element;
  Edr_Object *box = nullptr, *moved = nullptr;
  // The box takes the component's current size, so the end handlers must have settled that size
  // first. The text table is then moved in as the box's last child.
  long err = Hangul_Edr_addTextboxContainerGroup(document, shape, e.currentWidth, e.currentHeight, frame->textList, &box);
  if (err == 0) err = Edr_insertObject(document, box, Edr_InsertPosition_LastChild, frame->shapeText, &moved);
  release(document, &moved);
  release(document, &box);
  return err;
}

void freeShapeChildren(Edr *document, HwpxShapeFrame *frame) {
  if (frame == nullptr) return;
  // Handles need their document for release, while the part name and image properties are freed
  // without one. Released pointers are nulled.
  if (document != nullptr) {
    release(document, &frame->shapeText);
    release(document, &frame->group);
    release(document, &frame->positioned);
  }
  Pal_Mem_free(frame->chartPart);
  frame->chartPart = nullptr;
  Hangul_Util_freeImageProperty(&frame->object);
}

// Must be called before an import that should contain charts. The setting is global and applies to
// later imports as well.
void Hwpx_setChartConverter(Hwpx_ChartFn fn) { g_chartConverter = fn; }

// ---- Tables ---------------------------------------------------------------------------------------------------

HwpML_Parser_TableRow *HwpML_Parser_Tables_runDrawing_rows(HwpML_Parser_Tables *t, HwpML_Parser_TableRow *next) {
  const HwpML_Parser_TableRow rows[HwpML_RunDrawingRows] = {
      {hp("rect"), runShapeStart<Hangul_Shape_Rectangle>, runShapeEnd, &t->nodes[HwpML_Node_Rect]},
      {hp("pic"), runPicStart, runPicEnd, &t->nodes[HwpML_Node_Picture]},
      {hp("ellipse"), runShapeStart<Hangul_Shape_Ellipse>, runShapeEnd, &t->nodes[HwpML_Node_Ellipse]},
      {hp("arc"), runShapeStart<Hangul_Shape_Arc>, runShapeEnd, &t->nodes[HwpML_Node_Ellipse]},
      {hp("line"), runShapeStart<Hangul_Shape_Line>, runShapeEnd, &t->nodes[HwpML_Node_Line]},
      {hp("polygon"), runShapeStart<Hangul_Shape_Polygon>, runShapeEnd, &t->nodes[HwpML_Node_Polygon]},
      {hp("curve"), runShapeStart<Hangul_Shape_Curve>, runShapeEnd, &t->nodes[HwpML_Node_Curve]},
      {hp("container"), containerStart, containerEnd, &t->nodes[HwpML_Node_Container]},
      {hp("equation"), equationStart, equationEnd, &t->nodes[HwpML_Node_Equation]},
      {hp("switch"), switchStart, switchEnd, &t->nodes[HwpML_Node_RunSwitch]},
  };
  // The array has exactly HwpML_RunDrawingRows entries, so the constant must be raised along with
  // a new row. No node is registered, since these rows are part of the run's own table.
  std::memcpy(next, rows, sizeof rows);
  return next + HwpML_RunDrawingRows;
}

size_t HwpML_Common_writeCommonRows(HwpML_Parser_TableRow *next) { return commonRows(next, true); }

// The image rows that pictures and equations share, written from next on, with the element that stands
// between the image dimension and the effects (the picture's image, the equation's script); their count.
size_t imageRows(HwpML_Parser_TableRow *next, HwpML_StartFn inMargin, HwpML_Parser_TableRow between) {
  // The points follow imgRect as rows of the same table, because imgRect opens none; pointRow
  // reaches the drawing by going up two levels.
  const HwpML_Parser_TableRow rows[] = {
      {hp("imgRect"), nullptr, nullptr, nullptr},
      {hc("pt0"), pointRow<0>, nullptr, nullptr},
      {hc("pt1"), pointRow<1>, nullptr, nullptr},
      {hc("pt2"), pointRow<2>, nullptr, nullptr},
      {hc("pt3"), pointRow<3>, nullptr, nullptr},
      {hp("imgClip"), readRow<HwpML_Common_readObjImgClip, 1>, nullptr, nullptr},
      {hp("inMargin"), inMargin, nullptr, nullptr},
      {hp("imgDim"), readRow<HwpML_Common_readObjImgDim, 1>, nullptr, nullptr},
      between,
      {hp("effects"), nullptr, nullptr, nullptr},
  };
  std::memcpy(next, rows, sizeof rows);
  return std::size(rows);
}

HwpML_Parser_TableRow *HwpML_Parser_Tables_pic_create(HwpML_Parser_Tables *t, HwpML_Parser_TableRow *next) {
  // Common rows come first and the image rows directly behind them, so n is both the offset for
  // the second block and the total for putNode.
  size_t n = commonRows(next, true);
  n += imageRows(next + n, readRow<HwpML_Common_readPictureInMargin, 1>, {hc("img"), imgStart, nullptr, nullptr});
  return putNode(t, HwpML_Node_Picture, sizeof(HwpxPictureState), nullptr, next, n);
}

HwpML_Parser_TableRow *HwpML_Parser_Tables_equation_create(HwpML_Parser_Tables *t, HwpML_Parser_TableRow *next) {
  // Differs from the picture table in three ways: the comment row switches script collection off,
  // the inner margin uses the general reader, and the table has a character handler that gathers
  // the script.
  size_t n = commonRows(next, true, scriptOff);
  n += imageRows(next + n, readRow<HwpML_Common_readObjInMargin, 1>, {hp("script"), scriptStart, scriptEnd, nullptr});
  return putNode(t, HwpML_Node_Equation, sizeof(HwpxEquationState), script, next, n);
}

HwpML_Parser_TableRow *HwpML_Parser_Tables_container_create(HwpML_Parser_Tables *t, HwpML_Parser_TableRow *next) {
  // Leaves out the shape comment row. The shapes below use the container handlers, which add to
  // the container's group, while their node tables are the same as for shapes in a run.
  size_t n = commonRows(next, false);
  const HwpML_Parser_TableRow rows[] = {
      {hp("rect"), drawingObjStart<Hangul_Shape_Rectangle>, drawingObjEnd, &t->nodes[HwpML_Node_Rect]},
      {hp("pic"), picStart, picEnd, &t->nodes[HwpML_Node_Picture]},
      {hp("ellipse"), drawingObjStart<Hangul_Shape_Ellipse>, drawingObjEnd, &t->nodes[HwpML_Node_Ellipse]},
      {hp("line"), drawingObjStart<Hangul_Shape_Line>, drawingObjEnd, &t->nodes[HwpML_Node_Line]},
      {hp("polygon"), drawingObjStart<Hangul_Shape_Polygon>, drawingObjEnd, &t->nodes[HwpML_Node_Polygon]},
      {hp("curve"), drawingObjStart<Hangul_Shape_Curve>, drawingObjEnd, &t->nodes[HwpML_Node_Curve]},
  };
  std::memcpy(next + n, rows, sizeof rows);
  return putNode(t, HwpML_Node_Container, sizeof(HwpxShapeFrame), nullptr, next, n + std::size(rows));
}

HwpML_Parser_TableRow *HwpML_Parser_Tables_runSwitch_create(HwpML_Parser_Tables *t, HwpML_Parser_TableRow *next) {
  // Case and default open no table, so the chart inside them is looked up here as well. The node
  // needs no user data, because its state is kept in the run.
  const HwpML_Parser_TableRow rows[] = {
      {hp("case"), caseStart, caseEnd, nullptr},
      {hp("default"), defaultStart, defaultEnd, nullptr},
      {hp("chart"), swChartStart, swChartEnd, &t->nodes[HwpML_Node_Chart]},
  };
  std::memcpy(next, rows, sizeof rows);
  return putNode(t, HwpML_Node_RunSwitch, 0, nullptr, next, std::size(rows));
}

HwpML_Parser_TableRow *HwpML_Parser_Tables_chart_create(HwpML_Parser_Tables *t, HwpML_Parser_TableRow *next) {
  // A chart takes size, position and outer margin from its element; the rest comes from the chart
  // part. Its user data is a shape frame, which is why isFrameNode lists the chart node.
  const HwpML_Parser_TableRow rows[] = {
      {hp("sz"), readRow<HwpML_Common_readObjSize, 1>, nullptr, nullptr},
      {hp("pos"), readRow<HwpML_Common_readObjPosition, 1>, nullptr, nullptr},
      {hp("outMargin"), readRow<HwpML_Common_readObjOutMargin, 1>, nullptr, nullptr},
  };
  std::memcpy(next, rows, sizeof rows);
  return putNode(t, HwpML_Node_Chart, sizeof(HwpxShapeFrame), nullptr, next, std::size(rows));
}
