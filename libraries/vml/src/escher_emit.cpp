// Office Art shapes emitted into the document model.
#include "vml/escher_emit.h"

#include "edr/primitives.h"
#include "edr/style.h"
#include "vml/escher_drawing.h"
#include "vml/escher_path.h"
#include "vml/escher_properties.h"
#include "vml/escher_propids.h"
#include "wasp/path.h"
#include "wasp/transform.h"

double Escher_Shape_getAdj(void *shape, int32_t n, double defaultValue) {
  const auto *s = static_cast<const Escher_Shape *>(shape);
  if (s == nullptr || n < 0 || n > 9) return defaultValue;
  const Escher_PropertyEntry *e = Escher_Properties_findProp(Escher_Prop_adjustValue + uint32_t(n), s->properties);
  return e != nullptr && e->kind == Escher_PropKind_Number ? double(int32_t(e->number)) : defaultValue;
}

namespace {

// The plain path style that fills faces with one colour, or 0 when the style needs no change.
int32_t plainPathStyleOf(int32_t pathStyle) {
  if (pathStyle == Edr_Style_PropertyValue_GradientFilled) return Edr_Style_PropertyValue_Filled;
  if (pathStyle == Edr_Style_PropertyValue_GradientFilledAndStroked) return Edr_Style_PropertyValue_FilledAndStroked;
  return 0;
}

long appendPathStyle(Edr *document, Edr_Object *group, int32_t value) {
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyType(&p, Edr_Style_PropertyType_WenaxPathStyle, uint16_t(value));
  return Edr_Primitive_style(document, group, Edr_InsertPosition_LastChild, nullptr, &p);
}

// The fill with its luminance scaled by the face's 16.16 factor, in the model's thousandths of a percent.
long appendShadedFill(Edr *document, Edr_Object *group, const Edr_Style_Property *fill, int32_t factor) {
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  long err = Edr_Style_copyProperty(&p, fill);
  if (err == 0) err = Edr_Style_addColorTransform(&p, Edr_Style_ColorTransform_LumMod, fix16_mul(factor, 100000));
  if (err == 0) err = Edr_Primitive_style(document, group, Edr_InsertPosition_LastChild, nullptr, &p);
  Edr_Style_destroyProperty(&p);
  return err;
}

// What the group's path style holds while its extra paths are emitted: the style faces need when it must
// be set before the next face (0 when it is right already).
struct FaceStyle {
  int32_t faces;    // the style faces are filled with
  int32_t pending;  // the style to set before the next face, 0 for none
};

long emitOne(Escher_ExtraPath *node, Edr *document, Edr_Object *group, const Edr_Style_Property *fill,
             int32_t startArrowLength, int32_t endArrowLength, FaceStyle *style) {
  Wasp_Path *path = node->path;
  long err = 0;
  if (node->kind == Escher_ExtraPath_Line || fill == nullptr) {
    if (startArrowLength != 0 || endArrowLength != 0)
      err = Wasp_Path_moveArrowHeads(path, startArrowLength, endArrowLength);
    if (err == 0) err = appendPathStyle(document, group, Edr_Style_PropertyValue_Stroked);
    // A face after a line would otherwise be stroked only.
    style->pending = style->faces;
  } else if (node->kind == Escher_ExtraPath_Shaded) {
    err = appendShadedFill(document, group, fill, node->shade);
    if (err == 0 && style->pending != 0) err = appendPathStyle(document, group, style->pending);
    style->pending = 0;
  }
  if (err != 0) return err;
  // The document takes the path, whatever the outcome.
  node->path = nullptr;
  return Edr_Primitive_path(document, group, Edr_InsertPosition_LastChild, nullptr, path);
}

}  // namespace

long Escher_emitExtraPaths(Escher_ExtraPath *list, const Escher *reader, Edr *document, Edr_Object *group,
                           const Edr_Style_Property *fill, int32_t startArrowLength, int32_t endArrowLength,
                           int32_t pathStyle) {
  (void)reader;
  // Faces are filled with one colour, so a gradient style turns plain once, before the first face.
  const int32_t plain = plainPathStyleOf(pathStyle);
  FaceStyle style = {plain != 0 ? plain : pathStyle, plain};
  long err = 0;
  while (list != nullptr) {
    Escher_ExtraPath *node = list;
    list = node->next;
    node->next = nullptr;
    if (err == 0) {
      err = emitOne(node, document, group, fill, startArrowLength, endArrowLength, &style);
    }
    Escher_destroyExtraPaths(node);
  }
  return err;
}
