// Border and background objects of blocks, list labels, pages and inline boxes.
#include "layout/border.h"

#include "display/staticobject.h"
#include "edr/edrinternalapi.h"
#include "edr/groupdata.h"
#include "edr/style.h"
#include "edr/stylecontext.h"
#include "layout/box.h"
#include "layout/errors.h"
#include "layout/fill.h"
#include "layout/hooks.h"
#include "layout/iter.h"
#include "layout/state.h"
#include "layout/style.h"
#include "layout/texthooks.h"
#include "layoutstore/container.h"
#include "layoutstore/displaylist.h"
#include "pal/mem.h"
#include "pal/saturate.h"

namespace {

using P = Edr_Style_PropertyType;
using V = Edr_Style_PropertyValue;

uint16_t valueOf(const Edr_Style_Context *style, int32_t property) {
  return Edr_Style_getProperty(style, property, nullptr, nullptr);
}

bool isSize(uint16_t kind) {
  return kind == V::Edr_Style_PropertyValue_Kind_Length || kind == V::Edr_Style_PropertyValue_Kind_Percent;
}

// The background of a page belongs to the first box of the page that asks for it; that box then draws
// no fill of its own.
bool takePageBackground(Layout_State *state, Edr_Style_Context *style) {
  if (state == nullptr || state->pageDesc == nullptr || state->pageDesc->backgroundStyle != nullptr) return false;
  if (valueOf(style, P::Edr_Style_PropertyType_WenaxBackgroundOrigin) != V::Edr_Style_PropertyValue_Page) return false;
  state->pageDesc->backgroundStyle = Edr_Style_Context_newRef(style);
  return state->pageDesc->backgroundStyle != nullptr;
}

// The picture of the style's fill id, laid over the padding box.
long addBackgroundImage(Layout_State *state, Edr_Layout_List *list, Edr_Object *object, const Edr_Style_Context *style,
                        const BoundingBox &paddingBox) {
  int32_t fillId = 0;
  if (list == nullptr || !Layout_Style_getNumber(style, P::Edr_Style_PropertyType_WenaxFillId, &fillId) || fillId == 0)
    return 0;
  Layout_Fill_Params *params = nullptr;
  if (long err = Layout_Fill_Params_create(style, fillId, &paddingBox, &params); err != 0) return err;
  long err = Layout_Fill_addBackground(state, list, params, object);
  Layout_Fill_Params_destroy(params);
  return err;
}

// A Box with nothing to draw still stands for a named object (an anchor target), and for an object of
// explicit size that is not a picture.
bool standsForObject(Edr_Object *object, const Edr_Style_Context *style) {
  if (Edr_Obj_hasNameOrId(object)) return true;
  return isSize(valueOf(style, P::Edr_Style_PropertyType_Width)) &&
         isSize(valueOf(style, P::Edr_Style_PropertyType_Height)) && !Edr_Object_isImageGroup(object);
}

long blockBorder(Layout_State *state, Edr_Layout_List *list, Edr_Object *group, Edr_Style_Context *style,
                 const BoundingBox *box, const Layout_Edges *borders, const Layout_Edges *padding,
                 Edr_Layout_StaticObject **object) {
  *object = nullptr;
  BoundingBox extent;
  return Layout_Utils_makeBorderObject(state, list, group, object, &extent, style, box, borders, padding, 0, 0, 0, 0);
}

// The page's object is made from the background a box of the page handed it, else from the page style. A
// clear page draws nothing: the page itself is white.
long pageBorder(Layout_State *state, Edr_Style_Context *style, const BoundingBox *box,
                Edr_Layout_StaticObject **object) {
  *object = nullptr;
  Edr_Style_Context *page = state->pageDesc != nullptr && state->pageDesc->backgroundStyle != nullptr
                                ? state->pageDesc->backgroundStyle
                                : style;
  if (page == nullptr) return 0;
  BoundingBox extent;
  return Layout_Utils_makeBorderObject(state, state->list, nullptr, object, &extent, page, box, nullptr, nullptr, 0, 0,
                                       0, 0);
}

// The Box of an inline box around one laid-out object, aligned as the object is, behind the text of the
// list. Its model object is the inline group, so that an empty hyperlink keeps its Box.
long inlineBorder(Layout_State *state, Edr_Layout_List *list, const ObjInfo *item,
                  const Edr_Layout_StaticObject *object, const Layout_Edges *, const Layout_Edges *borders,
                  const Layout_Edges *padding) {
  if (list == nullptr || item == nullptr || object == nullptr || item->style == nullptr) return 0;
  Edr_Object *group = item->object;
  if (group != nullptr && Edr_getObjectType(group) != Edr_ObjectType_Group) group = Edr_getParentObject(group);
  const BoundingBox content = {pal::saturate32(int64_t{object->offsetX} + object->box.x0),
                               pal::saturate32(int64_t{object->offsetY} + object->box.y0),
                               pal::saturate32(int64_t{object->offsetX} + object->box.x1),
                               pal::saturate32(int64_t{object->offsetY} + object->box.y1)};
  Edr_Layout_StaticObject *box = nullptr;
  BoundingBox extent;
  if (long err = Layout_Utils_makeBorderObject(state, list, group, &box, &extent, item->style, &content, borders,
                                               padding, 0, 0, 1, 0);
      err != 0 || box == nullptr)
    return err;
  box->flags = (box->flags & ~edr_layout_flag::kVAlignMask) | (object->flags & edr_layout_flag::kVAlignMask);
  const int32_t z = list->current->zOrder;
  Edr_Layout_List_setZorder(list, edr_zorder::kBackground);
  Edr_Layout_storeObject(state, list, box, 0);
  Edr_Layout_List_setZorder(list, z);
  return 0;
}

}  // namespace

long Layout_Utils_makeBorderObject(Layout_State *state, Edr_Layout_List *list, Edr_Object *object,
                                   Edr_Layout_StaticObject **box, BoundingBox *extent, Edr_Style_Context *style,
                                   const BoundingBox *content, const Layout_Edges *borders, const Layout_Edges *padding,
                                   int drawnAnyway, int plainBackground, int hyperlinkKeeps, int forcedTransparent) {
  if (box == nullptr || style == nullptr || content == nullptr) return layout_err::kBadArgument;
  BoundingBox unused;
  BoundingBox &out = extent != nullptr ? *extent : unused;
  Layout_Box_invalidate(&out);
  const Layout_Edges none{};
  const Layout_Edges &b = borders != nullptr ? *borders : none;
  const Layout_Edges &p = padding != nullptr ? *padding : none;
  const BoundingBox &c = *content;
  const BoundingBox paddingBox = {pal::saturate32(int64_t{c.x0} - p.left), pal::saturate32(int64_t{c.y0} - p.bottom),
                                  pal::saturate32(int64_t{c.x1} + p.right), pal::saturate32(int64_t{c.y1} + p.top)};

  bool transparent = !plainBackground && takePageBackground(state, style);
  if (!transparent)
    if (long err = addBackgroundImage(state, list, object, style, paddingBox); err != 0) return err;

  Edr_Layout_StaticObject *o = *box;
  if (o != nullptr) {
    if (o->kind != LayoutObject_Box) return layout_err::kBadArgument;
    o->flags &= ~kLayout_BorderReusedFlag;
  } else {
    o = Edr_Layout_StaticObject_create(state, LayoutObject_Box, object, style, 0);
    if (o == nullptr) return layout_err::kNoMemory;
  }

  // The box is relative to the content box's lower left corner and reaches out over padding and border.
  o->offsetX = c.x0;
  o->offsetY = c.y0;
  o->box = {pal::saturate32(-(int64_t{b.left} + p.left)), pal::saturate32(-(int64_t{b.bottom} + p.bottom)),
            pal::saturate32(int64_t{c.x1} - c.x0 + b.right + p.right),
            pal::saturate32(int64_t{c.y1} - c.y0 + b.top + p.top)};
  Pal_Mem_free(o->transform);
  o->transform = nullptr;
  Edr_Layout_BoxAttrs &a = o->u.box;
  int drawn = drawnAnyway ? 1 : 0;
  if (Layout_setOneBorder(&a.left, style, P::Edr_Style_PropertyType_BorderLeftStyle)) drawn = 1;
  if (Layout_setOneBorder(&a.right, style, P::Edr_Style_PropertyType_BorderRightStyle)) drawn = 1;
  if (Layout_setOneBorder(&a.top, style, P::Edr_Style_PropertyType_BorderTopStyle)) drawn = 1;
  if (Layout_setOneBorder(&a.bottom, style, P::Edr_Style_PropertyType_BorderBottomStyle)) drawn = 1;
  a.left.width = b.left;
  a.right.width = b.right;
  a.top.width = b.top;
  a.bottom.width = b.bottom;
  a.subContainer = nullptr;

  if (long err = Layout_Fill_setFromStyle(&a.fill, style, &paddingBox, transparent, plainBackground, forcedTransparent,
                                          0, &drawn);
      err != 0) {
    Edr_Layout_StaticObject_destroy(o);
    *box = nullptr;
    return err;
  }
  Layout_Box_joinObject(&out, o, nullptr, nullptr);
  if (object != nullptr && !drawn && standsForObject(object, style)) drawn = 1;
  const bool keep = drawn || (hyperlinkKeeps && object != nullptr && Edr_Object_isHyperlink(object));
  if (!keep) {
    Edr_Layout_StaticObject_destroy(o);
    *box = nullptr;
    Layout_Box_invalidate(&out);
    return 0;
  }
  *box = o;
  return 0;
}

void Layout_installBorders(void) {
  Layout_Hooks *h = Layout_getHooks();
  h->makeBlockBorderObject = blockBorder;
  h->makeBorderObject = pageBorder;
  Layout_getTextHooks()->makeInlineBorder = inlineBorder;
}
