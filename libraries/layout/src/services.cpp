// Layout's operations installed in the display records' table, and the object accessors layout uses.
#include "layout/services.h"
#include "layout/placeblock.h"
#include "layout/text.h"

#include <climits>

#include "display/services.h"
#include "display/staticobject.h"
#include "layout/border.h"
#include "layout/fill.h"
#include "font/font_handle.h"
#include "font/font_measure.h"
#include "wasp/transform.h"
#include "layout/hooks.h"
#include "layout/columns.h"
#include "layout/frames.h"
#include "layout/gui.h"
#include "layout/notes.h"
#include "layout/drawing.h"
#include "layout/freeform.h"
#include "layout/metafile.h"
#include "layout/images.h"
#include "layout/paths.h"
#include "layout/positioned.h"
#include "layout/labels.h"
#include "layout/masterpage.h"
#include "layout/iter.h"
#include "layout/state.h"
#include "layout/style.h"
#include "layout/tablegrid.h"
#include "layout/textattrs.h"
#include "layout/wrapping.h"
#include "layout/valign.h"
#include "layout/pptxanimation.h"
#include "layout/animation.h"

namespace {

// The hidden flag of the state's current block is passed on as the inherited value, so a style
// that does not settle visibility itself can take it from the block. A null state counts as not
// hidden.
int styleIsHidden(Layout_State *state, Edr_Style_Context *style) {
  int inherited = state != nullptr && (state->blockFlags & layout_block::kHidden) ? 1 : 0;
  return Layout_Style_isHidden(style, 0, inherited);
}

void itemFields(const ObjInfo *item, Edr_Object **object, Edr_Style_Context **style, uint32_t *flags) {
  *object = item->object;
  *style = item->style;
  *flags = item->flags;
}

// *fitted and *extent are written only on success, so a caller must test the result before reading
// them. The extent is the right edge of the measured box, counted from the run's origin, and not
// the box's width.
long measureText(Layout_TextAttrs *attrs, const char16_t *characters, int32_t count, int32_t width, int32_t *fitted,
                 int32_t *extent) {
  Font_Box box{};
  int32_t n = 0;
  long err = Layout_measureText(attrs, width, characters, count, &n, &box);
  if (err != 0) return err;
  *fitted = n;
  *extent = box.x1;
  return 0;
}

int isRightToLeft(const Layout_TextAttrs *attrs) {
  return attrs != nullptr && (attrs->textFlags & layout_text::kRightToLeft) ? 1 : 0;
}

// The given attributes are copied and the copy is changed, because a cached record can be shared
// by other runs. *out is null on the early error return.
long widenTextAttrs(Layout_TextAttrsCache *cache, Layout_TextAttrs *attrs, int32_t extra, Layout_TextAttrs **out) {
  *out = nullptr;
  if (cache == nullptr || attrs == nullptr) return 16;
  Layout_TextAttrs wider = *attrs;
  // The sum is taken in 64 bits and then held to the int32 range: a spacing of 2147483000 widened
  // by 1000 gives 2147483647 instead of wrapping to a negative value.
  int64_t spacing = int64_t{wider.wordSpacing} + extra;
  wider.wordSpacing = spacing > INT32_MAX ? INT32_MAX : spacing < INT32_MIN ? INT32_MIN : static_cast<int32_t>(spacing);
  return Layout_TextAttrs_getCached(cache, &wider, out);
}

// Attributes without a font give error 16. The box is filled only on success, and the context
// argument is not used.
long textBoundingBox(WenaxContext *, Layout_TextAttrs *attrs, const char16_t *characters, int32_t count,
                     const Wasp_Transform *transform, BoundingBox *box) {
  if (attrs == nullptr || attrs->font == nullptr) return 16;
  Font_Decoration decoration = {attrs->underlineCount, attrs->underlineThickness, attrs->underlineSpaces};
  Font_Box b{};
  long err = Font_getBoundingBox(attrs->font, attrs->size, attrs->textFlags, &decoration, characters, count,
                                 attrs->letterSpacing, attrs->wordSpacing, transform, &b);
  if (err != 0) return err;
  *box = {b.x0, b.y0, b.x1, b.y1};
  return 0;
}

// The run is filled by position, so the order of the values here must match the order of the
// fields in Edr_Layout_TextRun. The font goes across as a pointer, so the run is usable only while
// that font lives.
long textRun(const Layout_TextAttrs *attrs, Edr_Layout_TextRun *run) {
  if (attrs == nullptr || run == nullptr) return 16;
  *run = {attrs->font,           attrs->size,        attrs->textFlags,      attrs->letterSpacing,
          attrs->wordSpacing,    attrs->glyphScaleX, attrs->underlineCount, attrs->underlineThickness,
          attrs->underlineSpaces};
  return 0;
}

long caretPos(const Layout_TextAttrs *attrs, int32_t x, const char16_t *characters, int32_t count, int32_t *index,
              int32_t *trailing) {
  if (attrs == nullptr || attrs->font == nullptr || index == nullptr || trailing == nullptr) return 16;
  // A horizontally scaled run is measured under the scaled font, as Layout_measureText measures it.
  if (attrs->glyphScaleX == 0)
    return Font_caretPos(attrs->font, attrs->size, attrs->textFlags, x, characters, count, attrs->letterSpacing,
                         attrs->wordSpacing, index, trailing);
  // The scale is applied to the font's own transform, in place. The saved copy has to go back
  // before the error is looked at, or a failed call would leave the font scaled for its next user.
  auto *transform = const_cast<Wasp_Transform *>(Font_getTransformPtr(attrs->font));
  Wasp_Transform saved = *transform;
  Wasp_Transform_scaleX(transform, attrs->glyphScaleX);
  long err = Font_caretPos(attrs->font, attrs->size, attrs->textFlags, x, characters, count, attrs->letterSpacing,
                           attrs->wordSpacing, index, trailing);
  *transform = saved;
  return err;
}

int objectIsText(const Edr_Layout_StaticObject *o) { return o->kind == LayoutObject_Text ? 1 : 0; }

void objectGetBox(const Edr_Layout_StaticObject *o, int32_t *y0, int32_t *y1) {
  *y0 = o->box.y0;
  *y1 = o->box.y1;
}

// The text member of the union holds a value only for a text object, so the kind is tested before
// it is read. Other objects, and text without attributes, report a null font and size 0.
void objectGetFont(const Edr_Layout_StaticObject *o, Font_Handle **font, int32_t *size) {
  *font = nullptr;
  *size = 0;
  if (o->kind != LayoutObject_Text || o->u.text.attrs == nullptr) return;
  *font = o->u.text.attrs->font;
  *size = o->u.text.attrs->size;
}

// The code is shifted into its own bits of the flags and masked, so bits of the code that do not
// fit are dropped and the other flags keep their values.
void objectSetVerticalAlignment(Edr_Layout_StaticObject *o, int32_t offset, int32_t code) {
  o->offsetY = offset;
  o->flags = (o->flags & ~edr_layout_flag::kVAlignMask) |
             ((static_cast<uint32_t>(code) << edr_layout_flag::kVAlignShift) & edr_layout_flag::kVAlignMask);
}

// The table starts zeroed, so an operation that is not assigned here is a null pointer in it.
Edr_Layout_LayoutServices makeTable() {
  Edr_Layout_LayoutServices t{};
  t.releaseTextAttrs = Layout_TextAttrs_releaseCached;
  t.styleIsHidden = styleIsHidden;
  t.itemFields = itemFields;
  t.measureText = measureText;
  t.isRightToLeft = isRightToLeft;
  t.widenTextAttrs = widenTextAttrs;
  t.textBoundingBox = textBoundingBox;
  t.marqueePreserve = Layout_Marquee_preserve;
  t.textRun = textRun;
  t.caretPos = caretPos;
  return t;
}

// The table has static storage, so the address handed out by Layout_installServices stays valid
// until the program ends.
const Edr_Layout_LayoutServices kTable = makeTable();

}  // namespace

// This fills the display records' table and layout's own hooks, which the other install functions
// extend in turn.
void Layout_installServices(void) {
  Edr_Layout_installLayoutServices(&kTable);
  Layout_Hooks *h = Layout_getHooks();
  h->objectIsText = objectIsText;
  h->handleWrappingObjects = Layout_handleWrappingObjects;
  Layout_installBlockPlacement();
  Layout_installTextLayout();
  Layout_installImages();
  Layout_installPaths();
  Layout_installAccessKeyHints();
  Layout_installLabels();
  Layout_installBorders();
  Layout_installFills();
  Layout_installTables();
  Layout_installMasterPages();
  Layout_installColumns();
  Layout_installFrames();
  Layout_installNotes();
  Layout_installGUI();
  Layout_installDrawing();
  Layout_installFreeform();
  Layout_installMetafiles();
  Layout_installPptxAnimation();
  Layout_installAnimation();
  h->objectGetBox = objectGetBox;
  h->objectGetFont = objectGetFont;
  h->objectSetVerticalAlignment = objectSetVerticalAlignment;
}
