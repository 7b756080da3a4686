// The autoshape draw path: groups and locked canvases through the group recursion, graphic frames to the
// table, OLE and chart converters, and shapes built from every complete context onto one Office Art shape
// with the last context's text, all emitted by the Office Art emitter into the first context's group.
#include "autoshape/autoshape_draw.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "autoshape/autoshape.h"
#include "autoshape/drml_escher.h"
#include "drawingml/drml_autoshape.h"
#include "drawingml/drml_chart.h"
#include "drawingml/drml_text.h"
#include "drawingml/drml_theme.h"
#include "drawingml/drml_treetable.h"
#include "edr/edr.h"
#include "ooxml/ooxml_context.h"
#include "pal/fixedmath.h"
#include "pal/mem.h"
#include "text/utf8.h"
#include "vml/escher_propids.h"
#include "xml/nodemngr.h"

#include "autoshape_tags.h"

namespace {

using autoshape_tags::child;
using autoshape_tags::childAny;
using autoshape_tags::is;
using autoshape_tags::isAny;
using autoshape_tags::rotationOf;
using autoshape_tags::Tags;
using autoshape_tags::tags;

constexpr long kBadArgument = Drawingml_AutoShape_Err_BadArgument;
constexpr long kNoMemory = 1;
constexpr long kFrameIncomplete = 32770;
constexpr int32_t kModePresentation = 4;
// The two uri values of a:graphicData that drawGraphicFrame compares byte for byte. Charts have no
// constant here because they are recognised by their child element, not by the uri.
constexpr const char *kTableUri = "http://schemas.openxmlformats.org/drawingml/2006/table";
constexpr const char *kOleUri = "http://schemas.openxmlformats.org/presentationml/2006/ole";

// The first node of the tag at or below node, in document order.
NodeMngr_Node *findBelow(NodeMngr_Node *node, Ooxml_TagId tag) {
  // The next links run in document order, so the nodes below `node` form one unbroken run and the
  // walk can stop at the first node that is no descendant. Without that test it would run on into
  // the siblings that follow. A null start gives a null result.
  for (NodeMngr_Node *n = node; n != nullptr && (n == node || NodeMngr_isDescendantNode(node, n)); n = n->next)
    if (is(n, tag)) return n;
  return nullptr;
}

const Drawingml_Theme *themeOf(const Drawingml_AutoShape *context) {
  return static_cast<const Drawingml_Theme *>(context->theme);
}
Edr *documentOf(const Drawingml_AutoShape *context) { return context->ooxmlContext->document; }

// Converts 16.16 fixed-point inches to EMU at 914400 per inch: 65536 gives 914400 and 32768 gives
// 457200. The product needs 64 bits, since 65536 * 914400 is already far past the 32-bit range;
// the division truncates toward zero.
int32_t toEmu(int32_t inches) { return int32_t(int64_t{inches} * 914400 / 65536); }

// ---- Charts -----------------------------------------------------------------------------------------------

long drawChart(const NodeMngr_Node *chart, Drawingml_AutoShape *context, const BoundingBox *rectangle) {
  const char *id = NodeMngr_findXmlAttrValueNoNs("id", chart);
  // A chart element without an id draws nothing and counts as success, whereas an id that leads to
  // no path is an error.
  if (id == nullptr) return 0;
  char *path = Drawingml_AutoShape_getRidPath(context, id);
  if (path == nullptr) return 1;
  char16_t *part = Ustring_utf8ToUnicode(path);
  Pal_Mem_free(path);
  if (part == nullptr) return kNoMemory;
  Drawingml_Chart *made = nullptr;
  long err = Drawingml_Chart_create(&made, themeOf(context), context->ooxmlContext, part);
  // The emitter gets a local copy, so the caller's rectangle, which may be the context's own box,
  // is not the object whose address is handed over. Without a rectangle the chart gets an empty
  // box at the origin.
  BoundingBox box = rectangle != nullptr ? *rectangle : BoundingBox{0, 0, 0, 0};
  if (err == 0) err = Drawingml_Chart_emitEdr(made, documentOf(context), context->group, &box, 1);
  // Errors are carried in err rather than returned early, so that the chart and the part name are
  // released on failure as well.
  Drawingml_Chart_destroy(made);
  Pal_Mem_free(part);
  return err;
}

// ---- Graphic frames ---------------------------------------------------------------------------------------

// The VML part of an OLE object: the first target of "rId1", "rId2" ... whose extension is "vml".
long drawOle(Drawingml_AutoShape *context, const NodeMngr_Node *graphicData, const BoundingBox &rectangle) {
  // The context stores its callbacks under a generic function type: slot 1 draws the OLE object
  // and slot 0 resolves relationship ids. Each must have been registered with exactly the
  // signature it is cast to here. A missing drawer is a bad argument, but a missing resolver just
  // leaves the object undrawn.
  auto draw = reinterpret_cast<Drawingml_AutoShape_OleFn>(context->handlers[1].function);
  if (draw == nullptr) return kBadArgument;
  auto resolve = reinterpret_cast<Drawingml_AutoShape_ResolveFn>(context->handlers[0].function);
  if (resolve == nullptr) return 0;
  for (int32_t i = 1; i <= Drawingml_AutoShape_MaxOleIds; ++i) {
    char rid[24];
    snprintf(rid, sizeof rid, "rId%d", i);
    char buffer[256];
    buffer[0] = 0;
    // The negative start value is a sentinel: if the resolver fails and leaves it negative, the id
    // is taken as unknown and the search ends with success. This means the ids are expected to run
    // without a gap from rId1.
    int32_t needed = -1;
    char *path = nullptr;
    // There are three outcomes. Success leaves the target in buffer; failure with needed still
    // negative ends the search; failure with needed at zero or more means the target did not fit,
    // and it is fetched again as an allocated string. The forced terminator keeps strrchr inside
    // the 256 bytes.
    if (resolve(context->handlers[0].user, rid, buffer, int32_t(sizeof buffer), &needed)) {
      buffer[sizeof buffer - 1] = 0;
    } else if (needed < 0) {
      return 0;
    } else {
      path = Drawingml_AutoShape_getRidPath(context, rid);
      if (path == nullptr) continue;
    }
    const char *target = path != nullptr ? path : buffer;
    const char *dot = std::strrchr(target, '.');
    // The comparison respects case and looks at what follows the last dot, so "drawing1.vml"
    // matches while "drawing1.VML" and "drawing1.vml.rels" do not.
    if (dot == nullptr || std::strcmp(dot + 1, "vml") != 0) {
      Pal_Mem_free(path);
      continue;
    }
    // target may point into path, so the conversion has to come before path is freed.
    char16_t *vml = Ustring_utf8ToUnicode(target);
    Pal_Mem_free(path);
    if (vml == nullptr) return kNoMemory;
    // The drawer gets the first child of a:graphicData, or null if there is none, and the frame's
    // box twice: as a rectangle and as its two opposite corners.
    const long err = draw(context->ooxmlContext, graphicData->childCount > 0 ? graphicData->children[0] : nullptr,
                          context->group, &rectangle, vml, Wasp_Point{rectangle.x0, rectangle.y0},
                          Wasp_Point{rectangle.x1, rectangle.y1});
    Pal_Mem_free(vml);
    return err;
  }
  return 0;
}

// Draws one graphic frame as a table, an OLE object or a chart. builder is null for a frame that
// is itself the root of a context, and set for a frame inside a group, where the chart's position
// has to go through the enclosing groups.
long drawGraphicFrame(Drawingml_AutoShape *context, Drawingml_Escher *builder, const NodeMngr_Node *frame) {
  const Tags &t = tags();
  const NodeMngr_Node *xfrm = child(frame, t.a("xfrm"));
  if (xfrm == nullptr) xfrm = child(frame, t.p("xfrm"));
  if (xfrm == nullptr) xfrm = child(frame, t.x("xfrm"));
  const NodeMngr_Node *graphicData = child(child(frame, t.graphic), t.graphicData);
  int32_t r[4] = {0, 0, 0, 0};
  // Both lookups are checked together here, after the nested child calls, which pass a null parent
  // along when a:graphic is absent.
  if (xfrm == nullptr || graphicData == nullptr) return kFrameIncomplete;
  Drawingml_AutoShape_processXfrm(xfrm, r, 0, builder != nullptr);
  // r holds offset and size while the box holds edges: {100, 200, 300, 50} becomes the corners
  // 100, 200 and 400, 250.
  BoundingBox rectangle{r[0], r[1], r[0] + r[2], r[1] + r[3]};
  const char *uri = NodeMngr_findXmlAttrValue("uri", graphicData);
  if (uri != nullptr && std::strcmp(uri, kTableUri) == 0) {
    if (graphicData->childCount == 0) return kFrameIncomplete;
    // The table converter is given just the top left corner; the frame's width and height are not
    // passed on.
    const int32_t origin[2] = {r[0], r[1]};
    return Drawingml_processTable(context->ooxmlContext, themeOf(context), graphicData->children[0], context->group,
                                  origin);
  }
  if (uri != nullptr && std::strcmp(uri, kOleUri) == 0) return drawOle(context, graphicData, rectangle);
  const NodeMngr_Node *chart = child(graphicData, t.chart);
  // A frame whose content is neither table, OLE object nor chart ends here as a success with
  // nothing drawn.
  if (chart == nullptr) return 0;
  // A box set on the context takes precedence over the frame's own transform, even inside a group.
  // Otherwise, in a group, the builder writes the final position into rectangle before the chart
  // is drawn there.
  if (context->box != nullptr) return drawChart(chart, context, context->box);
  if (builder != nullptr && !Drawingml_setGraphicFramePosition(builder, r[0], r[1], r[2], r[3], &rectangle))
    return kNoMemory;
  return drawChart(chart, context, &rectangle);
}

// ---- Groups -----------------------------------------------------------------------------------------------

// The text body of a shape inside a group.
const NodeMngr_Node *groupChildText(const NodeMngr_Node *shape) {
  // Tries the presentation body first, then the spreadsheet body, and last the body wrapped in a
  // txSp element, so the same code serves shapes from any of these hosts.
  const Tags &t = tags();
  if (const NodeMngr_Node *body = child(shape, t.pTxBody)) return body;
  if (const NodeMngr_Node *body = child(shape, t.xTxBody)) return body;
  return child(child(shape, t.txSp), t.aTxBody);
}

// Declared ahead because drawGroup and groupChildren call each other, once per level of nested
// groups.
long groupChildren(Drawingml_AutoShape *context, Drawingml_Escher *b, const NodeMngr_Node *group);

long drawGroup(Drawingml_AutoShape *context, Drawingml_Escher *b, const NodeMngr_Node *group) {
  const Tags &t = tags();
  // The builder calls name no shape; they act on the one added last. The group's own shape
  // therefore has to be added first, and its transform and fill set before groupChildren adds
  // further shapes.
  if (!Drawingml_Escher_addShape(b)) return kNoMemory;
  const NodeMngr_Node *properties = childAny(group, t.grpSpPr);
  const NodeMngr_Node *xfrm = properties != nullptr ? childAny(properties, t.xfrm) : nullptr;
  // Without a transform there is no child space to map children into, so the group's children are
  // not visited and the result is still success.
  if (xfrm == nullptr) return 0;
  if (const char *rot = NodeMngr_findXmlAttrValue("rot", xfrm))
    Drawingml_Escher_addShapeProperty(b, Escher_Prop_rotation, rotationOf(std::strtoll(rot, nullptr, 10)));
  Drawingml_AutoShape_getShapeTransformation(xfrm, b);
  int32_t r[4];
  // The third argument of processXfrm selects the rectangle: 0 reads the group's place in its
  // parent, 1 the coordinate space its children are written in. r is not initialised, so it may be
  // read only after a nonzero result.
  if (Drawingml_AutoShape_processXfrm(xfrm, r, 0, 1)) Drawingml_Escher_setShapePosition(b, r[0], r[1], r[2], r[3]);
  if (Drawingml_AutoShape_processXfrm(xfrm, r, 1, 1) && !Drawingml_Escher_setGroupDimension(b, r[0], r[1], r[2], r[3]))
    return kNoMemory;
  // The fill elements are direct children of the group properties. They are handled in document
  // order, and other children are passed over.
  for (uint32_t i = 0; i < properties->childCount; ++i) {
    const NodeMngr_Node *fill = properties->children[i];
    if (is(fill, t.solidFill) || is(fill, t.noFill))
      Drawingml_AutoShape_getFillColourValue(fill, b, themeOf(context));
    else if (is(fill, t.gradFill))
      Drawingml_Autoshape_setGradientFill(b, fill, themeOf(context));
    else if (is(fill, t.grpFill))
      Drawingml_Escher_setGroupShapeColor(b);
  }
  // closeGroup runs even if a child failed, and the child's error is what the caller gets.
  const long err = groupChildren(context, b, group);
  Drawingml_Escher_closeGroup(b);
  return err;
}

long groupChildren(Drawingml_AutoShape *context, Drawingml_Escher *b, const NodeMngr_Node *group) {
  const Tags &t = tags();
  for (uint32_t i = 0; i < group->childCount; ++i) {
    const NodeMngr_Node *item = group->children[i];
    // An element that is neither a shape, a frame nor a group leaves this at 0 and is skipped. The
    // first real error ends the loop, so later siblings are not added.
    long err = 0;
    if (isAny(item, t.drawn)) {
      if (!Drawingml_Escher_addShape(b)) return kNoMemory;
      Drawingml_AutoShape_getShapeProperties(context, item, b, nullptr);
      // The position has to be read by getShapeProperties before it can be adjusted to the
      // enclosing group, so these two calls must stay in this order.
      Drawingml_Escher_adjustGroupShapePosition(b);
      if (const NodeMngr_Node *body = groupChildText(item))
        err = Drawingml_Escher_setShapeText(b, themeOf(context), context->pageNumber, body, 0, 0, 0);
    } else if (isAny(item, t.frames)) {
      if (!Drawingml_Escher_addShape(b)) return kNoMemory;
      // The frame gets a builder shape of its own before its content is drawn, since
      // drawGraphicFrame with a builder sets the position on the current shape.
      Drawingml_AutoShape_getShapeProperties(context, item, b, nullptr);
      err = drawGraphicFrame(context, b, item);
    } else if (isAny(item, t.groups)) {
      // Nesting is bounded by the node-tree parser's depth limit.
      err = drawGroup(context, b, item);
    }
    if (err != 0) return err;
  }
  return 0;
}

// A locked canvas: a group placed at the context's box whose child space is its own transform.
long drawLockedCanvas(Drawingml_AutoShape *context, Drawingml_Escher *b, const NodeMngr_Node *canvas) {
  const Tags &t = tags();
  // The canvas takes its place on the page from the context's box, so without a box nothing is
  // drawn.
  if (context->box == nullptr) return 0;
  const BoundingBox &box = *context->box;
  const int32_t x = toEmu(box.x0), y = toEmu(box.y0), w = toEmu(box.x1 - box.x0), h = toEmu(box.y1 - box.y0);
  if (!Drawingml_Escher_addShape(b)) return kNoMemory;
  Drawingml_Escher_setShapePosition(b, x, y, w, h);
  // The child space starts out equal to the placement, which maps children one to one if the
  // canvas has no transform. With one, the two may differ: a box 2 inches wide (1828800 EMU)
  // around a transform 3657600 wide draws the children at half size.
  int32_t r[4] = {x, y, w, h};
  const NodeMngr_Node *xfrm = child(child(canvas, t.a("grpSpPr")), t.a("xfrm"));
  if (xfrm != nullptr) Drawingml_AutoShape_processXfrm(xfrm, r, 0, 1);
  if (!Drawingml_Escher_setGroupDimension(b, r[0], r[1], r[2], r[3])) return kNoMemory;
  const long err = groupChildren(context, b, canvas);
  Drawingml_Escher_closeGroup(b);
  return err;
}

// The locked canvas of a graphic root, or NULL.
const NodeMngr_Node *canvasOf(const NodeMngr_Node *root) {
  // Accepts the canvas itself or either of its two wrappers, a:graphic and a:graphicData, so a
  // context may be rooted at any of the three levels.
  const Tags &t = tags();
  if (is(root, t.lockedCanvas)) return root;
  if (is(root, t.graphic)) return child(child(root, t.graphicData), t.lockedCanvas);
  if (is(root, t.graphicData)) return child(root, t.lockedCanvas);
  return nullptr;
}

// Common end of both builder roads. It consumes the builder: the drawing is emitted if err is
// still 0 and destroyed in either case, so callers must not touch it afterwards. An earlier error
// is returned unchanged.
long emitAndDestroy(Drawingml_Escher **b, Drawingml_AutoShape *first, long err) {
  if (err == 0) err = Drawingml_Escher_emitDrawing(*b, documentOf(first), first->group);
  Drawingml_Escher_destroyDrawing(b);
  return err;
}

// context supplies the tree, theme and box, while contexts[0] supplies the document and the group
// that receive the output. The two differ when the group was found in a later context.
long drawGroupRoad(Drawingml_AutoShape *const *contexts, Drawingml_AutoShape *context, const NodeMngr_Node *root) {
  Drawingml_Escher *b = nullptr;
  if (!Drawingml_Escher_createDrawing(&b, contexts[0]->ooxmlContext)) return kNoMemory;
  long err = 0;
  if (const NodeMngr_Node *canvas = canvasOf(root))
    err = drawLockedCanvas(context, b, canvas);
  else
    err = drawGroup(context, b, root);
  return emitAndDestroy(&b, contexts[0], err);
}

// ---- Shapes -----------------------------------------------------------------------------------------------

// The a:path elements of the context's custom geometry.
uint32_t pathsOf(Drawingml_AutoShape *context, NodeMngr_Node **list) {
  const Tags &t = tags();
  NodeMngr_Node *custGeom = findBelow(Drawingml_AutoShape_root(context), t.custGeom);
  NodeMngr_Node *paths = child(custGeom, t.pathLst);
  // Written only when a path list exists, so the caller has to start with null. A count of 2 or
  // more implies that the list was set.
  if (list != nullptr && paths != nullptr) *list = paths;
  uint32_t n = 0;
  for (uint32_t i = 0; paths != nullptr && i < paths->childCount; ++i) n += is(paths->children[i], t.path) ? 1 : 0;
  return n;
}

// One context's properties onto the shape, once per path of a custom geometry with several, the drawing
// emitted after each path but the last.
long shapeProperties(Drawingml_AutoShape *context, Drawingml_AutoShape *first, Drawingml_Escher *b) {
  const Tags &t = tags();
  NodeMngr_Node *root = Drawingml_AutoShape_root(context);
  NodeMngr_Node *list = nullptr;
  const uint32_t count = pathsOf(context, &list);
  // With no path or a single one, one conversion of the whole tree is enough and nothing has to be
  // hidden.
  if (count < 2) {
    Drawingml_AutoShape_getShapeProperties(context, root, b, nullptr);
    return 0;
  }
  // With three paths the sequence is: convert path 1, emit, add shape, convert path 2, emit, add
  // shape, convert path 3, stop. The third is left for emitAndDestroy, which lets drawShapeRoad
  // put the text on the last shape.
  uint32_t drawn = 0;
  for (uint32_t i = 0; i < list->childCount; ++i) {
    if (!is(list->children[i], t.path)) continue;
    // The other paths are hidden from the conversion by their tag.
    for (uint32_t j = 0; j < list->childCount; ++j)
      if (j != i && is(list->children[j], t.path)) list->children[j]->tagId = Ooxml_TagId_None;
    // The conversion sees a geometry with a single a:path. The node tree is altered during this
    // call, so nothing else may read it at the same time.
    Drawingml_AutoShape_getShapeProperties(context, root, b, nullptr);
    for (uint32_t j = 0; j < list->childCount; ++j)
      if (list->children[j]->tagId == Ooxml_TagId_None) list->children[j]->tagId = t.path;
    if (++drawn == count) break;
    // The shape just filled has to be emitted before addShape starts the next one.
    if (long err = Drawingml_Escher_emitDrawing(b, documentOf(first), first->group); err != 0) return err;
    if (!Drawingml_Escher_addShape(b)) return kNoMemory;
  }
  return 0;
}

long drawShapeRoad(Drawingml_AutoShape *const *contexts, int32_t count) {
  const Tags &t = tags();
  Drawingml_AutoShape *first = contexts[0], *last = contexts[count - 1];
  Drawingml_Escher *b = nullptr;
  if (!Drawingml_Escher_createDrawing(&b, first->ooxmlContext)) return kNoMemory;
  long err = Drawingml_Escher_addShape(b) ? 0 : kNoMemory;
  // Contexts are applied to the same shape in array order, and incomplete ones are passed over.
  // The text below comes from the last context whatever its state.
  for (int32_t i = 0; i < count && err == 0; ++i)
    if (contexts[i]->state == Drawingml_AutoShape_Complete) err = shapeProperties(contexts[i], first, b);
  NodeMngr_Node *root = Drawingml_AutoShape_root(last);
  if (err == 0) {
    if (const NodeMngr_Node *body = child(root, t.pTxBody)) {
      // This has to run before the text is set, because it stores the atom that is read from
      // last->styleAtom below.
      err = DrawingML_AutoShape_preProcessText(last->ooxmlContext, themeOf(last), last);
      // The styles of the two contexts before the last are passed too. For three contexts these
      // are contexts[0] and contexts[1]; for two, thirdLast is 0 and secondLast comes from
      // contexts[0]. Spreadsheet text below passes zeros instead.
      const uint32_t thirdLast = count >= 3 ? contexts[count - 3]->styleAtom : 0;
      const uint32_t secondLast = count >= 2 ? contexts[count - 2]->styleAtom : 0;
      if (err == 0)
        err = Drawingml_Escher_setShapeText(b, themeOf(last), first->pageNumber, body, last->styleAtom, thirdLast,
                                            secondLast);
    } else if (const NodeMngr_Node *sheetBody = child(root, t.xTxBody)) {
      err = DrawingML_AutoShape_preProcessText(last->ooxmlContext, themeOf(last), last);
      if (err == 0)
        err = Drawingml_Escher_setShapeText(b, themeOf(last), first->pageNumber, sheetBody, last->styleAtom, 0, 0);
    }
  }
  return emitAndDestroy(&b, first, err);
}

// The three pointers that the roads dereference or pass on without testing them again.
bool usable(const Drawingml_AutoShape *context) {
  return context != nullptr && context->ooxmlContext != nullptr && context->group != nullptr;
}

}  // namespace

// Registers the list styles of a shape's text body under the shape's id and records the resulting
// atom in the context. Where there is nothing to register it returns 0 and leaves styleAtom as it
// was.
long DrawingML_AutoShape_preProcessText(Ooxml_Context *info, const Drawingml_Theme *theme,
                                        Drawingml_AutoShape *context) {
  const Tags &t = tags();
  if (info == nullptr || context == nullptr) return kBadArgument;
  NodeMngr_Node *root = Drawingml_AutoShape_root(context);
  const NodeMngr_Node *cNvPr = nullptr, *body = nullptr;
  // The document type decides which namespace the shape's id and text body are looked up in; other
  // types have no list styles to read here.
  if (info->mimeCode == Drawingml_AutoShape_Pptx) {
    cNvPr = child(child(root, t.pNvSpPr), t.pCNvPr);
    body = child(root, t.pTxBody);
  } else if (info->mimeCode == Drawingml_AutoShape_Xlsx) {
    cNvPr = child(child(root, t.xNvSpPr), t.xCNvPr);
    body = child(root, t.xTxBody);
  } else {
    return 0;
  }
  const char *id = cNvPr != nullptr ? NodeMngr_findXmlAttrValue("id", cNvPr) : nullptr;
  if (id == nullptr || info->document == nullptr) return 0;
  uint32_t atom = 0;
  if (long err = Edr_Dict_addCharString(info->document, id, &atom); err != 0) return err;
  const NodeMngr_Node *list = child(body, t.lstStyle);
  if (list == nullptr || list->childCount == 0) return 0;
  // A list style that holds nothing but an extension list defines no levels, so it is treated like
  // an empty one.
  if (list->childCount == 1 && is(list->children[0], t.extLst)) return 0;
  // The name list ends with a zero atom.
  const uint32_t names[] = {atom, 0};
  if (long err = DrawingML_read_ListStyles(info, theme, list, names, kModePresentation); err != 0) return err;
  // Set last, so that a failed read never leaves the context pointing at styles that were not
  // completed.
  context->styleAtom = atom;
  return 0;
}

// Picks one road for the whole set: a group or locked canvas in any context comes first, then a
// graphic frame, then a chart anywhere below a root, and a plain shape last. In the first three
// cases the first matching context is drawn and the others are ignored.
long Drawingml_AutoShape_draw(Drawingml_AutoShape *const *contexts, int32_t count) {
  if (contexts == nullptr || count <= 0) return kBadArgument;
  // Every context is checked before anything is drawn, so a bad one late in the array cannot leave
  // partial output.
  for (int32_t i = 0; i < count; ++i)
    if (!usable(contexts[i])) return kBadArgument;
  const Tags &t = tags();
  for (int32_t i = 0; i < count; ++i) {
    const NodeMngr_Node *root = Drawingml_AutoShape_root(contexts[i]);
    if (isAny(root, t.groups) || canvasOf(root) != nullptr) return drawGroupRoad(contexts, contexts[i], root);
  }
  for (int32_t i = 0; i < count; ++i) {
    const NodeMngr_Node *root = Drawingml_AutoShape_root(contexts[i]);
    if (isAny(root, t.frames)) return drawGraphicFrame(contexts[i], nullptr, root);
  }
  for (int32_t i = 0; i < count; ++i)
    if (const NodeMngr_Node *chart = findBelow(Drawingml_AutoShape_root(contexts[i]), t.chart))
      return drawChart(chart, contexts[i], contexts[i]->box);
  return drawShapeRoad(contexts, count);
}
