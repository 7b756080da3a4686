// The preset index of a DrawingML preset name, and DrawingML gradient fills read from node trees into the
// drawing builder's gradient properties and from there into Office Art gradient descriptions.
#include "autoshape/autoshape.h"

#include <strings.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>

#include "autoshape/drml_escher.h"
#include "drawingml/drml_color.h"
#include "edr/style.h"
#include "vml/escher_metadata.h"
#include "xml/nodemngr.h"
#include "xml/ooxml_tags.h"

namespace {

// Tag ids looked up by name once, when tags() is first called, and then shared. The local static
// makes that first initialisation thread-safe.
struct Tags {
  static Ooxml_TagId main(const char *local) { return Ooxml_getBuiltInTagId(Ooxml_Ns_DrawingMain, local); }
  Ooxml_TagId gradFill = main("gradFill"), gsLst = main("gsLst"), gs = main("gs"), lin = main("lin");
  Ooxml_TagId path = main("path"), fillToRect = main("fillToRect");
  // The shape-property elements whose a:gradFill is read.
  Ooxml_TagId holders[8] = {Ooxml_getBuiltInTagId(Ooxml_Ns_Chart, "spPr"),
                            main("spPr"),
                            main("grpSpPr"),
                            Ooxml_getBuiltInTagId(Ooxml_Ns_SpreadsheetDrawing, "spPr"),
                            Ooxml_getBuiltInTagId(Ooxml_Ns_SpreadsheetDrawing, "grpSpPr"),
                            Ooxml_getBuiltInTagId(Ooxml_Ns_PresentationMain, "spPr"),
                            Ooxml_getBuiltInTagId(Ooxml_Ns_PresentationMain, "grpSpPr"),
                            Ooxml_getBuiltInTagId(Ooxml_Ns_PresentationMain, "bgPr")};
};
const Tags &tags() {
  static const Tags t;
  return t;
}

// An integer attribute, `otherwise` when absent; values past the 32-bit range are held to its edge.
int32_t intAttribute(const NodeMngr_Node *node, const char *name, int32_t otherwise) {
  const char *text = NodeMngr_findXmlAttrValue(name, node);
  // The fallback covers a missing attribute only. Text that does not start with a number is read
  // as 0 by strtoll, and "3000000000" is held to 2147483647.
  if (text == nullptr) return otherwise;
  errno = 0;
  const long long v = std::strtoll(text, nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return int32_t(v);
}

NodeMngr_Node *childOf(const NodeMngr_Node *node, Ooxml_TagId tag) {
  return NodeMngr_findChildNode(const_cast<NodeMngr_Node *>(node), tag);
}

// The RGBA word of an a:gs element's colour: red in the low byte, alpha in the high; opaque black without a
// colour. False on a colour error.
bool stopColour(const NodeMngr_Node *gs, const Drawingml_Theme *theme, uint32_t *word) {
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  // The colour is read in two steps: first from the element into a style property, then from the
  // property, with the theme, into RGBA parts.
  long err = Drawingml_Color_getColor(&p, gs, Edr_Style_PropertyType_Color, theme);
  // Stays in force when the property has no value, and packs to 0xFF000000. Opaque red, {255, 0,
  // 0, 255}, packs to 0xFF0000FF.
  Edr_Style_Color c{0, 0, 0, 255};
  if (err == 0 && p.value != Edr_Style_PropertyValue_None) err = Drawingml_Color_getColorFromProp(&c, &p, theme);
  // Released before err is looked at, so the failing path frees the property too. On failure *word
  // is not written.
  Edr_Style_destroyProperty(&p);
  if (err != 0) return false;
  *word = uint32_t(c.r) | uint32_t(c.g) << 8 | uint32_t(c.b) << 16 | uint32_t(c.a) << 24;
  return true;
}

}  // namespace

bool Drawingml_Autoshape_isFillHolder(const NodeMngr_Node *element) {
  if (element == nullptr) return false;
  // A holder name without a built-in id would be stored as Ooxml_TagId_None; skipping those keeps
  // elements that have no known tag from matching.
  for (Ooxml_TagId tag : tags().holders)
    if (tag != Ooxml_TagId_None && element->tagId == tag) return true;
  return false;
}

// Binary search that ignores case, so "RECT" and "rect" give the same index.
// Escher_Metadata_PresetCount, one past the last index, stands for a null or unknown name, so
// callers must test for it before indexing the table.
int32_t Drawingml_checkShapeType(const char *name) {
  if (name == nullptr) return Escher_Metadata_PresetCount;
  // The names are in the order of a comparison without case.
  int32_t lo = 0, hi = Escher_Metadata_PresetCount;
  // The name, if present, lies in [lo, hi). From 0 and 8 the middle is 4; if that entry sorts
  // before the name, the range becomes 5 to 8 and the next middle is 6. A table entry out of order
  // could make its neighbours unfindable.
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    const int c = strcasecmp(Escher_Metadata_shapeTypes[mid], name);
    if (c == 0) return mid;
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return Escher_Metadata_PresetCount;
}

// Reads a:gradFill onto the builder's current shape: first the stops, then the one setter that
// fits the gradient's kind. The result is 0 when the fill is incomplete or the builder refuses a
// step, and otherwise that of the setter.
int Drawingml_Autoshape_setGradientFill(Drawingml_Escher *builder, const NodeMngr_Node *gradFill,
                                        const Drawingml_Theme *theme) {
  const Tags &t = tags();
  if (gradFill == nullptr || !Drawingml_Escher_Gradient_create(builder)) return 0;
  const NodeMngr_Node *list = childOf(gradFill, t.gsLst);
  if (list == nullptr || list->childCount == 0) return 0;
  int stops = 0;
  for (uint32_t i = 0; i < list->childCount; ++i) {
    const NodeMngr_Node *gs = list->children[i];
    if (gs->tagId != t.gs) continue;
    uint32_t colour = 0;
    // One bad stop rejects the entire fill rather than being left out. Positions are in
    // thousandths of a percent, so 50000 is the middle; a stop without pos sits at 0.
    if (!stopColour(gs, theme, &colour) ||
        !Drawingml_Escher_Gradient_setStop(builder, colour, intAttribute(gs, "pos", 0)))
      return 0;
    stops++;
  }
  if (stops == 0) return 0;
  const NodeMngr_Node *lin = childOf(gradFill, t.lin);
  const NodeMngr_Node *path = childOf(gradFill, t.path);
  // Exactly one of a:lin and a:path must be present; this rejects a fill with both as well as one
  // with neither.
  if ((lin == nullptr) == (path == nullptr)) return 0;
  // The angle is in 60000ths of a degree: 5400000 is 90 degrees.
  if (lin != nullptr) return Drawingml_Escher_Gradient_setLinearFill(builder, intAttribute(lin, "ang", 0));
  const NodeMngr_Node *rect = childOf(path, t.fillToRect);
  const char *kind = NodeMngr_findXmlAttrValue("path", path);
  // fillToRect is required for all path kinds, even "shape", whose setter takes no rectangle.
  if (rect == nullptr || kind == nullptr) return 0;
  // The sides are insets in thousandths of a percent, 0 when absent; 50000 on all four shrinks the
  // rectangle to the centre point. The setters take them in the order bottom, top, left, right.
  const int32_t b = intAttribute(rect, "b", 0), top = intAttribute(rect, "t", 0), l = intAttribute(rect, "l", 0),
                r = intAttribute(rect, "r", 0);
  if (std::string_view(kind) == "shape") return Drawingml_Escher_Gradient_setShapeFill(builder);
  if (std::string_view(kind) == "rect") return Drawingml_Escher_Gradient_setRectFill(builder, b, top, l, r);
  if (std::string_view(kind) == "circle") return Drawingml_Escher_Gradient_setRadialFill(builder, b, top, l, r);
  return 0;
}

// Uses a temporary builder with a single shape to turn an element's a:gradFill into a description.
// An element without one, or one that is no fill holder, is a success with a null description.
long Drawingml_Autoshape_getGradientFill(Escher_GradientDesc **description, Ooxml_Context *info,
                                         const NodeMngr_Node *element, const Drawingml_Theme *theme) {
  if (description == nullptr) return 16;
  *description = nullptr;
  if (info == nullptr || element == nullptr) return 16;
  const NodeMngr_Node *gradFill = childOf(element, tags().gradFill);
  if (gradFill == nullptr || !Drawingml_Autoshape_isFillHolder(element)) return 0;
  Drawingml_Escher *builder = nullptr;
  if (!Drawingml_Escher_createDrawing(&builder, info)) return 1;
  long err = 0;
  if (!Drawingml_Escher_addShape(builder))
    err = 1;
  else if (Drawingml_Autoshape_setGradientFill(builder, gradFill, theme))
    err = Drawingml_Escher_getGradient(description, builder);
  // The description is fetched before this point because the builder it is read from ends here, on
  // success and failure alike.
  Drawingml_Escher_destroyDrawing(&builder);
  return err;
}
