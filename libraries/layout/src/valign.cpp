// The vertical alignment of inline objects.
#include "layout/valign.h"

#include "edr/stylecontext.h"
#include "font/font_measure.h"
#include "layout/dispatch.h"
#include "layout/hooks.h"
#include "layout/style.h"
#include "layout/textattrs.h"

void Layout_getVerticalAlignment(Layout_State *state, const Edr_Style_Context *style, Edr_Layout_StaticObject *object) {
  const Layout_Hooks *h = Layout_getHooks();
  if (object == nullptr || h->objectSetVerticalAlignment == nullptr) return;
  // Baseline with no offset is set first, so the early returns below leave the object in a defined
  // position.
  h->objectSetVerticalAlignment(object, 0, layout_valign::kBaseline);
  if (style == nullptr) return;
  Edr_Style_Property p{};
  uint16_t v = Edr_Style_getProperty(style, Edr_Style_PropertyType_VerticalAlign, nullptr, p.data.bytes);
  // Block display keeps the baseline, except for bounding box alignment.
  if (Layout_isDisplayBlock(style) && v != Edr_Style_PropertyValue_WenaxBoundingBoxAlign) return;

  int32_t offset = 0, code = layout_valign::kBaseline;
  bool text = h->objectIsText != nullptr && h->objectIsText(object);
  auto textFont = [&](Font_Handle **font, int32_t *size) {
    *font = nullptr;
    *size = 0;
    if (h->objectGetFont != nullptr) h->objectGetFont(object, font, size);
    return *font != nullptr;
  };
  switch (v) {
    case Edr_Style_PropertyValue_Kind_Length:
      offset = p.data.number;
      break;
    case Edr_Style_PropertyValue_Kind_Percent: {
      int32_t lineHeight = 0;
      // A percentage refers to the line height; without one the baseline stays.
      if (!Layout_Style_getLength(style, Edr_Style_PropertyType_LineHeight, &lineHeight)) return;
      offset = percentage(lineHeight, p.data.number);
      break;
    }
    case Edr_Style_PropertyValue_Top:
      code = layout_valign::kTop;
      break;
    case Edr_Style_PropertyValue_Bottom:
      code = layout_valign::kBottom;
      break;
    case Edr_Style_PropertyValue_Center:
      code = layout_valign::kCentre;
      break;
    case Edr_Style_PropertyValue_WenaxBoundingBoxAlign:
      code = layout_valign::kBoundingBox;
      break;
    case Edr_Style_PropertyValue_Sub:
    // Text moves by a font-derived offset, down for Sub and up for Super, and stays on the
    // baseline if no font is found. Other objects go to the bottom or top instead.
    case Edr_Style_PropertyValue_Super: {
      bool sub = v == Edr_Style_PropertyValue_Sub;
      Font_Handle *font = nullptr;
      int32_t size = 0;
      if (text && textFont(&font, &size))
        offset = sub ? -Font_getSize(font, 1, size) : Font_getSize(font, 3, size);
      else if (!text)
        code = sub ? layout_valign::kBottom : layout_valign::kTop;
      break;
    }
    case Edr_Style_PropertyValue_Middle:
    case Edr_Style_PropertyValue_TextTop:
    // These align the object's box with the parent's font. With ascent 800, descent -200 and a box
    // from 0 to 400, Middle gives (600 - 400) / 2 = 100, TextTop gives 800 - 400 = 400 and
    // TextBottom gives -200.
    case Edr_Style_PropertyValue_TextBottom: {
      Edr_Style_Context *parent = Edr_Style_Context_getParent(const_cast<Edr_Style_Context *>(style));
      Layout_TextAttrs attrs{};
      bool made = parent != nullptr && Layout_getTextAttrs(state, parent, &attrs) == 0 && attrs.font != nullptr;
      // The parent context is destroyed before the failure return, so both paths release it.
      Edr_Style_Context_destroy(parent);
      if (!made) return;
      int32_t ascent = 0, descent = 0, y0 = 0, y1 = 0;
      if (Font_getVerticalExtent(attrs.font, attrs.size, attrs.textFlags, &ascent, &descent) != 0) return;
      // Without this hook the box counts as 0 to 0, and the offset comes from the font alone.
      if (h->objectGetBox != nullptr) h->objectGetBox(object, &y0, &y1);
      if (v == Edr_Style_PropertyValue_Middle)
        offset = static_cast<int32_t>((static_cast<int64_t>(ascent) + descent - (static_cast<int64_t>(y1) + y0)) / 2);
      else if (v == Edr_Style_PropertyValue_TextTop)
        offset = ascent - y1;
      else
        offset = descent - y0;
      break;
    }
    default:
      // Values not listed keep the baseline set at the start.
      return;
  }
  h->objectSetVerticalAlignment(object, offset, code);
}
