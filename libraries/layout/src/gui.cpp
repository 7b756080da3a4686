// Form controls as UI static objects: the visual settings of the style, the widget laid out by the widget
// layer at the given or natural size, and the object stored in front of the flow layer.
#include "layout/gui.h"

#include <atomic>

#include "display/staticobject.h"
#include "edr/edrinternalapi.h"
#include "edr/events.h"
#include "edr/style.h"
#include "edr/stylecontext.h"
#include "layout/context.h"
#include "layout/errors.h"
#include "layout/hooks.h"
#include "layout/state.h"
#include "layout/style.h"
#include "layout/textattrs.h"
#include "layout/valign.h"
#include "layout/walk.h"
#include "layoutstore/displaylist.h"
#include "pal/saturate.h"
#include "pal/thread.h"

namespace {

using V = Edr_Style_PropertyValue;

// Fallback handed to Layout_Style_getColor together with the property, as is the white below.
constexpr int kStandardBlack = 1;
constexpr int kStandardWhite = 16;
// Edr_Layout_storeObject's flag that puts the object at the front of the layer.
constexpr uint32_t kStoreAtFront = 1u << 1;

// Null until a widget layer installs its table. Layout_Gui code loads the pointer once per call
// and works with that copy, so one control is not laid out by two different tables.
std::atomic<const Layout_WidgetOps *> installedOps{nullptr};

int32_t clamp32(int64_t v) { return pal::saturate32(v); }

// Reads the manager data as a widget without looking at the manager type, so the group must
// already be known to be a widget group; the child loop of Edr_Layout_Gui_layoutGUI asks
// isWidgetGroup first. A group without data gives null.
Widget *widgetOf(Edr_Object *group) {
  Edr_GroupData *g = Edr_getGroupData(group);
  return g != nullptr ? static_cast<Widget *>(g->managerData) : nullptr;
}

bool isWidgetGroup(const Edr_Object *o) {
  return o != nullptr && Edr_getObjectType(o) == Edr_ObjectType_Group &&
         Edr_getManagerType(o) == Edr_ManagerType_Widget;
}

// The text attributes, colours, winding rule and stroke of the control's style.
long fillSettings(Layout_State *s, Edr_Style_Context *style, Edr_Layout_StaticObject *o,
                  Layout_WidgetLayoutParams *params) {
  // The attributes serve twice: they are cached for the drawn object and copied into the
  // parameters the widget layer lays out with, so both use the same font and size.
  Layout_TextAttrs attrs{};
  if (long err = Layout_getTextAttrs(s, style, &attrs); err != 0) return err;
  // Replaces the size before the attributes are cached and before they are copied to the
  // parameters; any later and one of the two would miss the default.
  if (Edr_Style_getProperty(style, Edr_Style_PropertyType_FontSize, nullptr, nullptr) == 0)
    attrs.size = kLayout_WidgetDefaultFontSize;
  Edr_Layout_UiPart &ui = o->u.ui;
  if (s->layoutContext != nullptr)
    if (long err = Layout_TextAttrs_getCached(&s->layoutContext->textAttrs, &attrs, &ui.attrs); err != 0) return err;
  Layout_Style_getColor(style, Edr_Style_PropertyType_Color, &ui.textColour, kStandardBlack);
  Layout_Style_getColor(style, Edr_Style_PropertyType_Color, &ui.backColour, kStandardWhite);
  // An unset property differs from NonZero too, so a control without a winding rule gets the
  // even-odd one.
  ui.evenOdd = Edr_Style_getProperty(style, Edr_Style_PropertyType_WenaxWindingRule, nullptr, nullptr) ==
                       V::Edr_Style_PropertyValue_NonZero
                   ? 0
                   : 1;
  Layout_Style_getColor(style, Edr_Style_PropertyType_OutlineColor, &ui.outlineColour, kStandardWhite);
  Layout_getStrokeAttrs(style, &ui.stroke);
  params->size = attrs.size;
  params->flags = attrs.textFlags;
  // Added to the text flags just copied, so it has to come after that assignment.
  if (Edr_Style_getProperty(style, Edr_Style_PropertyType_Direction, nullptr, nullptr) == V::Edr_Style_PropertyValue_Rtl)
    params->flags |= kLayout_WidgetRightToLeft;
  params->font = attrs.font;
  params->fontAttributes = attrs.fontAttributes;
  params->letterSpacing = attrs.letterSpacing;
  params->wordSpacing = attrs.wordSpacing;
  return 0;
}

// The box of a top-level control: the given size, else the widget's natural one; grown to the widget's
// minimum unless the size is fixed; the widget then laid out in it.
long sizeControl(const Layout_WidgetOps *ops, WenaxContext *ctx, Widget *w, Layout_WidgetLayoutParams *params,
                 BoundingBox *box, int32_t width, int32_t height, int fixedSize) {
  // Works on a copy, so the caller's box stays as it was when a widget call fails.
  BoundingBox b = *box;
  if (width > 0 || fixedSize) b.x1 = clamp32(int64_t{b.x0} + width);
  if (height > 0) b.y1 = clamp32(int64_t{b.y0} + height);
  bool sized = true;
  // With either side missing, the widget is first laid out at its own size, and getBBox is asked
  // after that, since it reports the outcome of the layout. With a width of 100 and no height, the
  // natural corner and height are kept and the right edge becomes the corner plus 100.
  if (width <= 0 || height <= 0) {
    params->autoSize = 1;
    params->box = b;
    if (long err = ops->layout(ctx, w, params); err != 0) return err;
    BoundingBox natural{};
    if (long err = ops->getBBox(w, &natural); err != 0) return err;
    // Cleared before the second layout, which has to obey the box instead of choosing a size
    // again.
    params->autoSize = 0;
    if (width <= 0 && height <= 0) {
      b = natural;
      // The widget already lies in its natural box, so the minimum check and the second layout are
      // skipped.
      sized = false;
    } else if (width > 0) {
      b = {natural.x0, natural.y0, clamp32(int64_t{natural.x0} + width), natural.y1};
    } else {
      b = {natural.x0, natural.y0, natural.x1, clamp32(int64_t{natural.y0} + height)};
    }
  }
  if (sized) {
    // A box of 40 by 10 with a minimum of 60 by 20 grows right and up in coordinates to 60 by 20;
    // its x0 and y0 stay. A fixed size is kept even when it is below the minimum.
    if (!fixedSize) {
      int32_t minWidth = 0, minHeight = 0;
      if (long err = ops->getMinSize(ctx, w, params, &minWidth, &minHeight); err != 0) return err;
      if (int64_t{b.x1} - b.x0 < minWidth) b.x1 = clamp32(int64_t{b.x0} + minWidth);
      if (int64_t{b.y1} - b.y0 < minHeight) b.y1 = clamp32(int64_t{b.y0} + minHeight);
    }
    // The widget is told its box before it is laid out in it, and the parameters carry the same
    // box, so both agree.
    if (long err = ops->setBBox(w, &b); err != 0) return err;
    params->box = b;
    if (long err = ops->layout(ctx, w, params); err != 0) return err;
  }
  *box = b;
  return 0;
}

long layoutGUIHook(Layout_State *state, Edr_Object *group, Edr_Style_Context *style, BoundingBox *box, int32_t width,
                   int32_t height, int32_t *verticalOffset, Edr_Layout_List *list, int fixedSize) {
  return Edr_Layout_Gui_layoutGUI(state, group, style, box, width, height, verticalOffset, list, fixedSize);
}

}  // namespace

// The release store pairs with the acquire loads, so a thread that sees the pointer also sees the
// table filled in before the call. The table is not copied and must stay alive while it is
// installed.
void Layout_installWidgetOps(const Layout_WidgetOps *ops) { installedOps.store(ops, std::memory_order_release); }

// The state is zeroed before anything can fail, so a caller that ignores the code 6656 still reads
// no bits set.
long Layout_Widget_getState(Widget *widget, uint32_t *state) {
  constexpr long kNoWidget = 6656;
  if (state != nullptr) *state = 0;
  const Layout_WidgetOps *ops = installedOps.load(std::memory_order_acquire);
  if (widget == nullptr || state == nullptr || ops == nullptr || ops->getState == nullptr) return kNoWidget;
  return ops->getState(widget, state);
}

// Lays out one control and then, recursively, the widgets nested in it. A box marks the top-level
// control, which is sized here and hands its vertical offset out; a null box marks a nested one,
// which takes the offset it is given and is not sized again. Each object goes into the list before
// those of its children.
long Edr_Layout_Gui_layoutGUI(Layout_State *state, Edr_Object *group, Edr_Style_Context *style, BoundingBox *box,
                              int32_t width, int32_t height, int32_t *verticalOffset, Edr_Layout_List *list,
                              int fixedSize) {
  if (state == nullptr || group == nullptr || verticalOffset == nullptr || list == nullptr)
    return layout_err::kBadArgument;
  const Layout_WidgetOps *ops = installedOps.load(std::memory_order_acquire);
  Widget *w = widgetOf(group);
  if (box != nullptr) {
    uint32_t widgetState = 0;
    if (ops != nullptr && ops->getState != nullptr)
      if (long err = ops->getState(w, &widgetState); err != 0) return err;
    if (ops == nullptr || !(widgetState & kLayout_WidgetStateLaidOut)) {
      *box = {0, 0, width < 2 ? 1 : width, height < 2 ? 1 : height};
      return 0;
    }
  }
  if (ops == nullptr) return 0;
  // Widget trees nested deeper than the stack allows are left out, and the host is told.
  if (!Pal_Thread_stackSafe(state->engine, Pal_Thread_self()))
    return Edr_Event_dispatchInfo(state->document, kLayout_InfoBlockSkipped, 0);
  // The object belongs to this function until it is stored, so the error branch further down
  // destroys it; after the store it must not be destroyed here.
  Edr_Layout_StaticObject *o = Edr_Layout_StaticObject_create(state, LayoutObject_UI, group, style, 0);
  if (o == nullptr) return layout_err::kNoMemory;
  o->offsetX = 0;
  // Measured before the vertical alignment is worked out, which is given this object.
  long err = o->kind->getBBox != nullptr ? o->kind->getBBox(state->engine, o, &o->box) : 0;
  if (err == 0) {
    // The top-level control's alignment sets the offset for the whole tree. Nested widgets
    // overwrite their own offset with it, so the parts of one control stay level with each other.
    Layout_getVerticalAlignment(state, box != nullptr ? style : nullptr, o);
    if (box != nullptr)
      *verticalOffset = o->offsetY;
    else
      o->offsetY = *verticalOffset;
  }
  Layout_WidgetLayoutParams params{};
  if (err == 0) err = fillSettings(state, style, o, &params);
  if (err == 0 && box != nullptr) {
    err = sizeControl(ops, state->engine, w, &params, box, width, height, fixedSize);
    if (err == 0) o->box = *box;
    // Measured again, because sizing may have moved or grown the widget since the first
    // measurement. This box is the one returned to the caller.
    if (err == 0 && o->kind->getBBox != nullptr) err = o->kind->getBBox(state->engine, o, &o->box);
  }
  if (err != 0) {
    Edr_Layout_StaticObject_destroy(o);
    return err;
  }
  Edr_Layout_List_setZorder(list, kLayout_WidgetZOrder);
  Edr_Layout_storeObject(state, list, o, kStoreAtFront);
  if (box != nullptr) *box = o->box;
  Edr_GroupData *g = Edr_getGroupData(group);
  // Runs after the parent is stored, so an error in a child is reported but leaves the parent and
  // earlier children in the list. Children that are not widget groups are passed over together
  // with whatever they contain.
  for (Edr_Object *child = g != nullptr ? g->firstChild : nullptr; child != nullptr; child = child->next) {
    if (!isWidgetGroup(child)) continue;
    Widget *inner = widgetOf(child);
    // A child its parent widget handles itself is skipped with its whole subtree.
    if (ops->internallyManaged != nullptr && ops->internallyManaged(inner)) continue;
    Edr_Style_Context *own = nullptr;
    if (long e = Edr_Style_Context_create(state->document, &own, style, child); e != 0) return e;
    // The null box selects the nested branch, where the zero width and height are not used.
    long e = Edr_Layout_Gui_layoutGUI(state, child, own, nullptr, 0, 0, verticalOffset, list, fixedSize);
    // Destroyed before the error is looked at, so that a failing child does not leak its style
    // context.
    Edr_Style_Context_destroy(own);
    if (e != 0) return e;
  }
  return 0;
}

// Writes into the one hook table that Layout_getHooks shares, so the call must come before a
// layout that is to show controls.
void Layout_installGUI(void) { Layout_getHooks()->layoutGUI = layoutGUIHook; }
