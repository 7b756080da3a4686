// Form controls: widget groups (manager kind Widget, whose group data holds a widget of the widget layer)
// become UI static objects that carry the control's visual settings from its style; the widget layer lays
// the widget out at the given or natural size. The widget layer's operations come through a table it
// installs; without it controls take a placeholder box and add nothing.
#pragma once

#include <cstdint>

#include "wasp/types.h"

struct Edr_Layout_List;
struct Edr_Object;
struct Edr_Style_Context;
struct Font_Handle;
struct Layout_State;
struct Widget;
struct WenaxContext;

// The widget state bit of a control that is shown and can be laid out.
constexpr uint32_t kLayout_WidgetStateLaidOut = 1u << 2;
// Text flags bit of a right-to-left control.
constexpr uint32_t kLayout_WidgetRightToLeft = 1u << 5;
// The font size of a control whose style gives none: 9 points.
constexpr int32_t kLayout_WidgetDefaultFontSize = 9 * 0x10000;
// UI objects go in the ordinary flow layer, in front of what it holds.
constexpr int32_t kLayout_WidgetZOrder = 3;

// What the widget layer is given to lay a widget out with.
struct Layout_WidgetLayoutParams {
  int32_t size;  // 16.16 points
  uint32_t flags;
  Font_Handle *font;
  uint32_t fontAttributes;
  int32_t letterSpacing;
  int32_t wordSpacing;
  int32_t autoSize;  // lay out at the natural size
  BoundingBox box;
};

struct Layout_WidgetOps {
  long (*getState)(Widget *widget, uint32_t *state);
  long (*layout)(WenaxContext *ctx, Widget *widget, const Layout_WidgetLayoutParams *params);
  long (*getBBox)(Widget *widget, BoundingBox *box);
  long (*setBBox)(Widget *widget, const BoundingBox *box);
  long (*getMinSize)(WenaxContext *ctx, Widget *widget, const Layout_WidgetLayoutParams *params, int32_t *width,
                     int32_t *height);
  // 1 when the widget layer manages the widget itself.
  int (*internallyManaged)(Widget *widget);
};
// Installs the widget layer's table (null removes it); it must outlive its use.
void Layout_installWidgetOps(const Layout_WidgetOps *ops);
// The widget's state word through the widget layer; 6656 for no widget or no widget layer.
long Layout_Widget_getState(Widget *widget, uint32_t *state);

// Lays out a widget group. With a box, a top-level control: width and height (0 for none) give its size, the
// fixed-size flag keeps that size against the widget's minimum, and the control's box comes back in *box and
// its vertical offset in *verticalOffset. Without a box, a nested control placed at *verticalOffset. The UI
// object goes to the front of layer 3 of the list; nested widget groups the widget layer does not manage get
// objects of their own. 0, 1 when memory runs out, or the widget layer's error.
long Edr_Layout_Gui_layoutGUI(Layout_State *state, Edr_Object *group, Edr_Style_Context *style, BoundingBox *box,
                              int32_t width, int32_t height, int32_t *verticalOffset, Edr_Layout_List *list,
                              int fixedSize);

void Layout_installGUI(void);
