// Drawing-object containers: an outer group with the object rule and an inner one that carries the object's
// wrapping, actual size, anchor position and margins; group and shape containers inside them; and the
// picture rule with its padding, flip, rotation, crop, greyscale and fill.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "drawing/picture.h"
#include "edr/edr.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "hangul/builder.h"
#include "hangul/drawing.h"
#include "hangul/records.h"

namespace {

// Turns the properties of a drawing object into document groups and the style rules that size,
// place and decorate them. Hangul_Edr_getActualSize writes actualWidth and actualHeight into the
// object record, and the position, container, group and picture steps read them from there, so it
// has to run first. The container functions build an outer and an inner group and hand back the
// inner one, whose handle the caller must release. Inside a function the steps are chained through
// err: a step runs while the earlier ones returned 0, and a rule still held at the end is
// destroyed by RuleHolder.
int32_t clamp32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// x × 65536 / 7200 as (x × 2048) / 225, truncated toward zero.
int32_t positionLength(int64_t x) { return clamp32(x * 2048 / 225); }

// The shift binds tighter than the mask, so the field is moved down first: bits(0x00200000, 21, 7)
// is 1.
uint32_t bits(uint32_t v, uint32_t shift, uint32_t mask) { return v >> shift & mask; }

// An unsigned conversion of a difference that cannot go below 0.
int32_t unsignedDifference(int64_t v) {
  // Without the lower clamp a width of 100 less margins of 60 and 60 would wrap from -20 to about
  // four thousand million units; here it gives 0.
  return Hangul_Edr_unsignedUnitsToLength(static_cast<uint32_t>(std::clamp<int64_t>(v, 0, UINT32_MAX)));
}

// The share of a basis: (basis / 100) × value / 100, in 64 bits.
int32_t shareOf(int64_t basis, uint32_t value) {
  // The value counts hundredths of a percent. Dividing the basis first drops its last two digits:
  // 59528 with 5000 (half) gives 595 × 5000 / 100 = 29750 units, not 29764.
  const int64_t t = basis / 100 * value;
  // The clamp comes before narrowing, so a huge share stops at the 32-bit limit and does not wrap
  // to a negative size.
  return Hangul_Edr_unitsToLength(clamp32(t / 100));
}

// Owns a rule while it is being filled, so that a return on any error path still destroys it.
struct RuleHolder {
  Edr_StyleRule *rule = nullptr;
  ~RuleHolder() {
    if (rule != nullptr) Edr_StyleRule_destroy(rule);
  }
};

// The address of the holder's own pointer is passed, so the destructor looks at whatever the call
// leaves there. With a copy of the pointer, the holder could destroy a rule that the sheet has
// already taken over.
long finishRule(Edr *document, RuleHolder &holder, uint32_t *name, Edr_StyleSheet *sheet) {
  return Hangul_Edr_addStyleRule(document, &holder.rule, name, sheet);
}

long addOuterMargins(Edr_StyleRule *rule, const Hangul_ObjectProperties *o) {
  // The order is left, right, top, bottom, matching outerMargins; getPosition relies on the same
  // order when it reads index 0 as left and index 2 as top.
  static constexpr int32_t kIds[4] = {Edr_Style_PropertyType_MarginLeft, Edr_Style_PropertyType_MarginRight,
                                      Edr_Style_PropertyType_MarginTop, Edr_Style_PropertyType_MarginBottom};
  Edr_Style_Property p;
  long err = 0;
  // The margins are still in record units here, so they go through the converting call, unlike the
  // sizes in addSize.
  for (int i = 0; err == 0 && i < 4; i++) err = Hangul_Edr_addPropertyLength(rule, &p, kIds[i], o->common.outerMargins[i]);
  return err;
}

// Width and height are lengths already, converted by shareOf or unsignedDifference. Adding them
// with the unit-converting call would scale them twice.
long addSize(Edr_StyleRule *rule, int32_t width, int32_t height) {
  Edr_Style_Property p;
  long err = Hangul_Edr_addPropertyActualLength(rule, &p, Edr_Style_PropertyType_Width, width);
  if (err == 0) err = Hangul_Edr_addPropertyActualLength(rule, &p, Edr_Style_PropertyType_Height, height);
  return err;
}

// Needs the actual size in the record, because centred and far-edge alignment subtract it.
long applyWrappingAndPosition(Edr *document, Edr_Object *group, const Hangul_PageDef *pageDef,
                              const Hangul_ObjectProperties *o) {
  uint16_t mode = 0, side = 0;
  int32_t z = 0;
  Hangul_Edr_getWrapping(o, &mode, &side, &z);
  long err = Edr_Obj_setPictureTextWrap(document, group, mode, side, z);
  if (err != 0) return err;
  Hangul_ObjectPosition at{};
  Hangul_Edr_getPosition(pageDef, o, &at);
  return Edr_Obj_setPicturePosition(document, group, at.verticalAnchor, at.horizontalAnchor, 0, 0, at.top, at.left);
}

// The container rule and the image-parent rule, which adds the extra size.
long containerRule(Edr *document, Edr_Object *group, const Hangul_PageDef *pageDef, Edr_StyleSheet *sheet,
                   Hangul_ObjectProperties *o, uint32_t *name, bool imageParent) {
  if (document == nullptr || pageDef == nullptr || sheet == nullptr || o == nullptr || name == nullptr)
    return Hangul_Err_BadArgument;
  // Comes before everything else: the position below and the size properties both read what it
  // writes into the record.
  long err = Hangul_Edr_getActualSize(pageDef, o);
  // The group is optional; without one the rule is still made, but no wrapping or position is set.
  if (err == 0 && group != nullptr) err = applyWrappingAndPosition(document, group, pageDef, o);
  RuleHolder r;
  if (err == 0) err = Hangul_Edr_createStyleRule(&r.rule, name, sheet);
  if (err == 0) {
    // The extra size is the room a caption takes beside the object. Adding in 64 bits lets the sum
    // be clamped where a 32-bit sum would overflow.
    const int32_t w = imageParent ? clamp32(int64_t{o->actualWidth} + o->extraWidth) : o->actualWidth;
    const int32_t h = imageParent ? clamp32(int64_t{o->actualHeight} + o->extraHeight) : o->actualHeight;
    err = addSize(r.rule, w, h);
  }
  if (err == 0) err = addOuterMargins(r.rule, o);
  // The name goes in by address a second time, so a caller should use it only after this step has
  // succeeded.
  if (err == 0) err = finishRule(document, r, name, sheet);
  return err;
}

// Sets the position directly on the group, without a named rule. Both coordinates must be lengths
// already.
long addPositionStyle(Edr *document, Edr_Object *group, int32_t x, int32_t y) {
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyPosition(&p, Edr_Style_PropertyType_Position, Edr_Style_PropertyValue_Kind_PositionedOrigins, x,
                                y);
  return Edr_Primitive_style(document, group, Edr_InsertPosition_LastChild, nullptr, &p);
}

// The outer group with the object rule and the inner group with the rule the caller makes.
long addContainerPair(Edr *document, Edr_Object *parent, const Hangul_PageDef *pageDef, Edr_StyleSheet *sheet,
                      Hangul_ObjectProperties *o, Edr_Object **container, bool imageParent) {
  // Tested apart from the other arguments because the result is cleared next; from there on, a
  // failing caller finds null in it.
  if (container == nullptr) return Hangul_Err_BadArgument;
  *container = nullptr;
  if (document == nullptr || o == nullptr || sheet == nullptr || pageDef == nullptr) return Hangul_Err_BadArgument;
  const uint32_t a = o->common.attributes;
  // Block display needs an object that is not inline (bit 0 clear) and wrapping code 1, which
  // getWrapping reports as top-and-bottom. So 0x00200000 is a block and 0x00200001 is not.
  const bool block = (a & 1) == 0 && bits(a, 21, 7) == 1;
  uint32_t objectName = 0;
  long err = Hangul_Edr_Object_createStyleRule(document, sheet, block, &objectName);
  Edr_Object *outer = nullptr, *inner = nullptr;
  if (err == 0) err = Hangul_Edr_createGroup(document, parent, &outer, 0, objectName);
  // The inner group starts without a rule name, since containerRule needs the group itself to set
  // wrapping and position. The name is attached once the rule exists.
  if (err == 0) err = Hangul_Edr_createGroup(document, outer, &inner, 0, 0);
  uint32_t innerName = 0;
  // Also leaves the actual size in the record, which a group added inside this container later
  // depends on.
  if (err == 0) err = containerRule(document, inner, pageDef, sheet, o, &innerName, imageParent);
  if (err == 0) err = Edr_Obj_setGroupStyle(document, inner, innerName);
  if (outer != nullptr) {
    // An unattached pair is destroyed on failure; an attached one stays where it was put.
    if (err != 0 && parent == nullptr) {
      // The inner handle is released before its tree is destroyed, and the pointer is cleared so
      // that the error branch below does not release it again.
      if (inner != nullptr) Edr_Obj_releaseHandle(document, inner);
      inner = nullptr;
      Edr_Obj_destroy(document, outer);
    }
    // The outer handle is given up on success too; a caller that needs the outer group gets it as
    // the parent of the inner one.
    Edr_Obj_releaseHandle(document, outer);
  }
  if (err != 0) {
    if (inner != nullptr) Edr_Obj_releaseHandle(document, inner);
    return err;
  }
  *container = inner;
  return 0;
}

}  // namespace

// ---- Size, position and wrapping ----------------------------------------------------------------------------

long Hangul_Edr_getActualSize(const Hangul_PageDef *page, Hangul_ObjectProperties *o) {
  // Turns the stored width and height into lengths. Each has its own basis code, which decides
  // whether the stored number is a share of some page extent or an absolute size.
  if (page == nullptr || o == nullptr) return Hangul_Err_BadArgument;
  const uint32_t a = o->common.attributes;
  const int64_t paperWidth = page->paperWidth, paperHeight = page->paperHeight;
  const uint32_t widthBasis = bits(a, 15, 7), heightBasis = bits(a, 18, 3);
  switch (widthBasis) {
    case 0:
      o->actualWidth = shareOf(paperWidth, o->common.width);
      break;
    case 1:
    // Codes 1 and 3 both measure against the paper width less the left and right margins.
    case 3:
      o->actualWidth = shareOf(paperWidth - page->marginLeft - page->marginRight, o->common.width);
      break;
    case 2:
      o->actualWidth = shareOf(page->columnBase, o->common.width);
      break;
    default:
      // Code 4 is taken as an absolute width as it stands, while 5 to 7 are accepted only with bit
      // 20 set.
      if (widthBasis > 4 && (a & 1u << 20) == 0) return Hangul_Err_BadArgument;
      // An absolute size includes the inner margins, so they come off: 10000 less 200 and 300
      // leaves 9500 units. The picture rule adds the same margins back as padding.
      o->actualWidth =
          unsignedDifference(int64_t{o->common.width} - o->innerMargins[0] - o->innerMargins[1]);
      break;
  }
  switch (heightBasis) {
    case 0:
      o->actualHeight = shareOf(paperHeight, o->common.height);
      break;
    case 1:
      o->actualHeight = shareOf(paperHeight - page->marginTop - page->marginBottom, o->common.height);
      break;
    default:
      // Code 2 is absolute and code 3 is accepted only with bit 13 set. On this error actualWidth
      // has already been replaced.
      if (heightBasis == 3 && (a & 1u << 13) == 0) return Hangul_Err_BadArgument;
      o->actualHeight =
          unsignedDifference(int64_t{o->common.height} - o->innerMargins[2] - o->innerMargins[3]);
      break;
  }
  return 0;
}

// For each axis, one attribute field picks the anchor and the extent to measure against, another
// picks the alignment, and the left or top margins are added last. The page and the object must
// not be null, and the actual size must be set.
void Hangul_Edr_getPosition(const Hangul_PageDef *page, const Hangul_ObjectProperties *o, Hangul_ObjectPosition *at) {
  *at = {};
  const uint32_t a = o->common.attributes;
  int64_t base = 0;
  // Only code 0 anchors to the page; the other codes use the column anchor, with the text width
  // between the margins as the extent.
  if (bits(a, 8, 3) == 0) {
    at->horizontalAnchor = Edr_Style_PropertyValue_Page;
    base = positionLength(page->paperWidth);
  } else {
    at->horizontalAnchor = Edr_Style_PropertyValue_Column;
    base = positionLength(int64_t{page->paperWidth} - page->marginLeft - page->marginRight);
  }
  int64_t offset = positionLength(o->common.horizontalOffset);
  int64_t left = 0;
  // With an extent of 1000, an offset of 100 and a width of 200, codes 0 and 3 give 100, centring
  // gives 100 + 500 - 100 = 500, and codes 2 and 4 give 1000 - 100 - 200 = 700. Higher codes start
  // from 0.
  switch (bits(a, 10, 7)) {
    case 0:
    case 3:
      left = offset;
      break;
    case 1:
      left = offset + base / 2 - o->actualWidth / 2;
      break;
    case 2:
    case 4:
      left = base - offset - o->actualWidth;
      break;
    default:
      break;
  }
  // The extent variable is reused for the vertical axis, so the horizontal result must be finished
  // by now. Code 3 keeps the zero anchor and an extent of 0.
  switch (bits(a, 3, 3)) {
    case 0:
      at->verticalAnchor = Edr_Style_PropertyValue_Page;
      base = positionLength(page->paperHeight);
      break;
    case 1:
    case 2:
      at->verticalAnchor = Edr_Style_PropertyValue_Paragraph;
      base = positionLength(int64_t{page->paperHeight} - page->marginTop - page->marginBottom);
      break;
    default:
      base = 0;
      break;
  }
  offset = positionLength(o->common.verticalOffset);
  int64_t top = 0;
  // Unlike the horizontal field, codes 3 and 4 have no meaning here and leave the top at 0 before
  // margins.
  switch (bits(a, 5, 7)) {
    case 0:
      top = offset;
      break;
    case 1:
      top = offset + base / 2 - o->actualHeight / 2;
      break;
    case 2:
      top = base - offset - o->actualHeight;
      break;
    default:
      break;
  }
  // Margins are in record units while left and top are lengths, so the sum is converted before it
  // is added.
  left += positionLength(int64_t{o->common.outerMargins[0]} + o->innerMargins[0]);
  top += positionLength(int64_t{o->common.outerMargins[2]} + o->innerMargins[2]);
  // The sums stay in 64 bits up to this point and are clamped once.
  at->left = clamp32(left);
  at->top = clamp32(top);
}

// All three results are written on each path, so the caller need not preset them. A side is
// reported only for square wrapping.
void Hangul_Edr_getWrapping(const Hangul_ObjectProperties *o, uint16_t *mode, uint16_t *side, int32_t *zIndex) {
  const uint32_t a = o->common.attributes;
  *side = 0;
  // An inline object flows with the text, so its stored z-order is ignored.
  if ((a & 1) != 0) {
    *mode = Edr_Style_PropertyValue_Inline;
    *zIndex = 0;
    return;
  }
  *zIndex = o->common.zOrder;
  static constexpr uint16_t kSides[4] = {Edr_Style_PropertyValue_BothSides, Edr_Style_PropertyValue_LeftSide,
                                         Edr_Style_PropertyValue_RightSide, Edr_Style_PropertyValue_LargestSide};
  // For example 0x01000000 has wrapping code 0 and side code 1: square, with the left side. Codes
  // 4 to 7 give mode 0.
  switch (bits(a, 21, 7)) {
    case 0:
      *mode = Edr_Style_PropertyValue_Square;
      *side = kSides[bits(a, 24, 3)];
      break;
    case 1:
      *mode = Edr_Style_PropertyValue_TopAndBottom;
      break;
    case 2:
      *mode = Edr_Style_PropertyValue_Behind;
      break;
    case 3:
      *mode = Edr_Style_PropertyValue_Front;
      break;
    default:
      *mode = 0;
      break;
  }
}

// ---- Rules --------------------------------------------------------------------------------------------------

long Hangul_Edr_Object_createStyleRule(Edr *document, Edr_StyleSheet *sheet, int block, uint32_t *name) {
  if (sheet == nullptr || name == nullptr) return Hangul_Err_BadArgument;
  RuleHolder r;
  long err = Hangul_Edr_createStyleRule(&r.rule, name, sheet);
  Edr_Style_Property p;
  if (err == 0 && block)
    err = Hangul_Edr_addPropertyType(r.rule, &p, Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_Block);
  // The zero is written out, so the rule itself states that there is no indent.
  if (err == 0) err = Hangul_Edr_addPropertyPos(r.rule, &p, Edr_Style_PropertyType_TextIndent, 0);
  if (err == 0) err = finishRule(document, r, name, sheet);
  return err;
}

long Hangul_Edr_GsoContainer_createStyleRule(Edr *document, Edr_Object *group, const Hangul_PageDef *pageDef,
                                             Edr_StyleSheet *sheet, Hangul_ObjectProperties *o, uint32_t *name) {
  // Gives the plain object size, without caption room.
  return containerRule(document, group, pageDef, sheet, o, name, false);
}

long Hangul_Edr_ImageParent_createStyleRule(Edr *document, Edr_Object *group, const Hangul_PageDef *pageDef,
                                            Edr_StyleSheet *sheet, Hangul_ObjectProperties *o, uint32_t *name) {
  // Caption room is included, so the extra size must be filled in before this call.
  return containerRule(document, group, pageDef, sheet, o, name, true);
}

// Does not work out the size itself: it uses the actual size left by an earlier container or size
// call. The two unnamed arguments are ignored.
long Hangul_Edr_GsoGroup_createStyleRule(Edr *document, void *, void *, Edr_StyleSheet *sheet,
                                         Hangul_ObjectProperties *o, uint32_t *name) {
  if (sheet == nullptr || o == nullptr || name == nullptr) return Hangul_Err_BadArgument;
  RuleHolder r;
  long err = Hangul_Edr_createStyleRule(&r.rule, name, sheet);
  if (err == 0) err = addSize(r.rule, o->actualWidth, o->actualHeight);
  if (err == 0) err = addOuterMargins(r.rule, o);
  if (err == 0) err = finishRule(document, r, name, sheet);
  return err;
}

long Hangul_Edr_Image_createStyleRule(Edr *document, const Hangul_PageDef *pageDef, Edr_StyleSheet *sheet,
                                      Edr_Object *, uint32_t *name, Hangul_ObjectProperties *o) {
  if (pageDef == nullptr || sheet == nullptr || o == nullptr || name == nullptr) return Hangul_Err_BadArgument;
  // Worked out again even if a container has already done so, because the picture reader may have
  // changed the inner margins or the stored size since.
  long err = Hangul_Edr_getActualSize(pageDef, o);
  RuleHolder r;
  if (err == 0) err = Hangul_Edr_createStyleRule(&r.rule, name, sheet);
  if (err == 0) err = addOuterMargins(r.rule, o);
  Edr_Style_Property p;
  static constexpr int32_t kPadding[4] = {Edr_Style_PropertyType_PaddingLeft, Edr_Style_PropertyType_PaddingRight,
                                          Edr_Style_PropertyType_PaddingTop, Edr_Style_PropertyType_PaddingBottom};
  // Inner margins are converted here because the property call expects a finished length.
  for (int i = 0; err == 0 && i < 4; i++)
    err = Hangul_Edr_addPropertyActualLength(r.rule, &p, kPadding[i], Hangul_Edr_unsignedUnitsToLength(o->innerMargins[i]));
  if (err == 0) err = addSize(r.rule, o->actualWidth, o->actualHeight);
  // Flip codes 1, 2 and 3 map to table entries 0, 1 and 2; other values add no property and never
  // index the table.
  if (err == 0 && o->flip >= 1 && o->flip <= 3) {
    static constexpr uint16_t kFlips[3] = {Edr_Style_PropertyValue_Left, Edr_Style_PropertyValue_Top,
                                           Edr_Style_PropertyValue_Both};
    err = Hangul_Edr_addPropertyType(r.rule, &p, Edr_Style_PropertyType_Drawing_flip, kFlips[o->flip - 1]);
  }
  // The angle is turned the other way round, so 90 becomes 270. Zero is left out, as it would
  // become 360.
  if (err == 0 && o->rotation != 0)
    err = Hangul_Edr_addPropertyNumberEx(r.rule, &p, Edr_Style_PropertyType_Drawing_rotation,
                                         static_cast<uint16_t>(360 - o->rotation));
  static constexpr int32_t kClips[4] = {Edr_Style_PropertyType_ClipLeft, Edr_Style_PropertyType_ClipTop,
                                        Edr_Style_PropertyType_ClipRight, Edr_Style_PropertyType_ClipBottom};
  // The order here is left, top, right, bottom, not that of the margin arrays. Each value is a
  // share of the picture in 65536ths, as Hangul_Picture_computeCrop stores it.
  for (int i = 0; err == 0 && i < 4; i++) err = Hangul_Edr_addPropertyActualLength(r.rule, &p, kClips[i], o->crop[i]);
  if (err == 0 && (o->effects & 1) != 0)
    err = Hangul_Edr_addPropertyType(r.rule, &p, Edr_Style_PropertyType_WenaxGrayscaleEffect, Edr_Style_PropertyValue_On);
  // The transparency goes into the top byte: colour 0x112233 with 0x80 becomes 0x80112233, and
  // 0xFF adds no colour. The result is ignored on purpose, so a fill that cannot be added does not
  // cost the picture.
  if (err == 0 && (o->fillKinds & Hangul_Fill_Solid) != 0 && o->fillTransparency != 0xFF)
    (void)Hangul_Edr_addPropertyColor(r.rule, &p, Edr_Style_PropertyType_Color,
                                      (o->fillColour & 0x00FFFFFFu) | uint32_t{o->fillTransparency} << 24);
  if (err == 0 && (o->fillKinds & Hangul_Fill_Gradient) != 0)
    (void)Hangul_Edr_addPropertyGradient(r.rule, &p, &o->fillGradient);
  if (err == 0) err = finishRule(document, r, name, sheet);
  return err;
}

// ---- Containers ---------------------------------------------------------------------------------------------

long Hangul_Edr_addGsoContainer(Edr *document, Edr_Object *parent, const Hangul_PageDef *pageDef,
                                Edr_StyleSheet *sheet, Hangul_ObjectProperties *o, Edr_Object **container) {
  return addContainerPair(document, parent, pageDef, sheet, o, container, false);
}

long Hangul_Edr_addImageParentContainer(Edr *document, Edr_Object *parent, const Hangul_PageDef *pageDef,
                                        Edr_StyleSheet *sheet, Hangul_ObjectProperties *o, Edr_Object **container) {
  return addContainerPair(document, parent, pageDef, sheet, o, container, true);
}

long Hangul_Edr_addGsoGroup(Edr *document, Edr_Object *parent, const void *, Edr_StyleSheet *sheet,
                            Hangul_ObjectProperties *o, Edr_Object **group) {
  if (group == nullptr) return Hangul_Err_BadArgument;
  *group = nullptr;
  // A parent is required here, unlike in addContainerPair, which can also build an unattached
  // pair.
  if (document == nullptr || parent == nullptr || o == nullptr) return Hangul_Err_BadArgument;
  uint32_t name = 0;
  long err = Hangul_Edr_GsoGroup_createStyleRule(document, nullptr, nullptr, sheet, o, &name);
  Edr_Object *made = nullptr;
  if (err == 0) err = Hangul_Edr_createGroup(document, parent, &made, 0, name);
  // The origin is the room a caption takes to the left of or above the object, which shifts the
  // object's content past it.
  if (err == 0) err = Hangul_Edr_addPositionedOrigins(document, made, o->originX, o->originY);
  if (err != 0) {
    // Only the handle is released; the group stays attached to its parent.
    if (made != nullptr) Edr_Obj_releaseHandle(document, made);
    return err;
  }
  *group = made;
  return 0;
}

long Hangul_Edr_addPositionedOrigins(Edr *document, Edr_Object *group, int32_t x, int32_t y) {
  if (document == nullptr || group == nullptr) return Hangul_Err_BadArgument;
  return addPositionStyle(document, group, Hangul_Edr_hundredsToLength(x), Hangul_Edr_hundredsToLength(y));
}

// Adds a plain group below the parent. With a component and a nonzero place, the parent is
// positioned first; the new group carries no position itself.
long Hangul_Edr_addShapeContainer(Edr *document, Edr_Object *parent, const Hangul_ShapeComponent *c,
                                  Edr_Object **group, int place) {
  if (group == nullptr) return Hangul_Err_BadArgument;
  *group = nullptr;
  if (document == nullptr || parent == nullptr) return Hangul_Err_BadArgument;
  long err = 0;
  if (c != nullptr && place) {
    int64_t x = 0, y = 0;
    // Entries 1 and 2 are the off-diagonal terms of the matrix, nonzero when it turns or skews.
    // Then, or with a flip, the recorded offset is used; otherwise the matrix translation, which
    // is a length already.
    if (c->transform[1] != 0 || c->transform[2] != 0 || (c->flip & 3) != 0) {
      x = Hangul_Edr_hundredsToLength(c->xOffset);
      y = Hangul_Edr_hundredsToLength(c->yOffset);
    } else {
      x = c->transform[4];
      y = c->transform[5];
    }
    // Caption room is rounded down to whole hundreds before conversion, so 1450 counts as 1400.
    x += Hangul_Edr_unsignedUnitsToLength(c->extraOffsetX / 100 * 100);
    y += Hangul_Edr_unsignedUnitsToLength(c->extraOffsetY / 100 * 100);
    err = addPositionStyle(document, parent, clamp32(x), clamp32(y));
  }
  if (err == 0) err = Hangul_Edr_createGroup(document, parent, group, 0, 0);
  return err;
}
