// The picture tree, and the position, text wrap and size of pictures with the rescale of their content.
#include "drawing/picture.h"

#include <new>
#include <vector>

#include "edr/changeset.h"
#include "edr/docmanager.h"
#include "edr/docprops.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "pal/fixedmath.h"
#include "pal/mem.h"
#include "picture_internal.h"
#include "style_primitives_internal.h"
#include "wasp/path.h"
#include "wasp/transform.h"

using namespace drawing_picture;

namespace {

// The 16.16 factor 1, which leaves sizes and content as they are.
constexpr int32_t kUnit = 0x10000;
constexpr int32_t kAttributeStyleRule = edr_groupstyle::kAttributeStyleRule;
constexpr int32_t kInlineStyleRule = edr_groupstyle::kInlineStyleRule;
constexpr int kOpaqueBlack = 1;

// ---- Properties ----

long add(Edr_StyleRule *rule, const Edr_Style_Property &p) { return Edr_StyleRule_addPropertyUnique(rule, &p, nullptr); }

long addWord(Edr_StyleRule *rule, int32_t id, uint16_t value) {
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyType(&p, id, value);
  return add(rule, p);
}

long addLength(Edr_StyleRule *rule, int32_t id, int32_t length) {
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyLength(&p, id, length);
  return add(rule, p);
}

long addColor(Edr_StyleRule *rule, int32_t id, const Edr_Style_Color &color) {
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyColor(&p, id, &color);
  return add(rule, p);
}

// A length of the rule, 0 when absent or of another kind.
int32_t lengthOf(const Edr_StyleRule *rule, int32_t id) {
  const Edr_Style_Property *p = Edr_StyleRule_getProperty(rule, id);
  return p != nullptr && p->value == Edr_Style_PropertyValue_Kind_Length ? p->data.number : 0;
}

// Reads the z-index as 0 when it is absent, which matches Edr_Obj_setPictureTextWrap, where 0
// removes the property.
int32_t numberOf(const Edr_StyleRule *rule, int32_t id) {
  const Edr_Style_Property *p = Edr_StyleRule_getProperty(rule, id);
  return p != nullptr && p->value == Edr_Style_PropertyValue_Kind_Number ? p->data.number : 0;
}

// ---- The attribute style rule ----

// A copy of the group's attribute style rule, or a new empty one when it has none.
long copyAttributeRule(Edr *doc, Edr_Object *group, Rule *rule) {
  long err = Edr_Obj_getGroupAttrStyleRule(doc, group, rule->out());
  // A group without a rule is reported as success with a null rule, so the empty one is made here
  // and callers can add to it at once.
  if (err == 0 && rule->get() == nullptr) err = Edr_StyleRule_create(rule->out());
  return err;
}

// Under the write lock: the rule becomes the group's rule of the kind, recorded in the open change set
// when asked. The rule is taken over in every case.
long setRuleLocked(Edr *doc, Edr_Object *group, int32_t kind, Rule *rule, bool record) {
  // Recorded before the tree changes; if the recording fails, the group keeps its old rule.
  long err = record ? Edr_ChangeSet_Tree_setGroupStyle(doc, group, kind, rule->get()) : 0;
  if (err == 0) err = Edr_Internal_Obj_setGroupStyleRule(doc, group, kind, rule->release());
  return err;
}

// Takes the write lock just for the exchange; the rule has been prepared by the caller beforehand.
// With record false the change does not enter the change set.
long storeAttributeRule(Edr *doc, Edr_Object *group, Rule *rule, bool record) {
  TreeWrite lock(doc);
  if (lock.error() != 0) return lock.error();
  long err = setRuleLocked(doc, group, kAttributeStyleRule, rule, record);
  // The lock is given up before the document manager is notified, as at the other places in these
  // functions that notify it.
  lock.unlock();
  if (err == 0) Edr_notifyDocManager(doc);
  return err;
}

// ---- Rescaling content ----

using Objects = std::vector<Edr_Object *, pal::Allocator<Edr_Object *>>;

// The type is tested first because style data is read from style objects alone.
bool isPositionedOrigin(Edr_Object *obj) {
  return Edr_getObjectType(obj) == Edr_ObjectType_Style &&
         Edr_getStyleData(obj)->value == Edr_Style_PropertyValue_Kind_PositionedOrigins;
}

// The groups, paths and positioned origins below the group in walk order, each claimed.
long collect(Edr *doc, Edr_Object *group, Objects *out) {
  TreeRead lock(doc);
  if (lock.error() != 0) return lock.error();
  try {
    for (Edr_Object *o = nextInSubtree(group, group); o != nullptr; o = nextInSubtree(o, group)) {
      uint32_t type = Edr_getObjectType(o);
      if (type != Edr_ObjectType_Group && type != Edr_ObjectType_Path && !isPositionedOrigin(o)) continue;
      // Room is made before the reference is claimed. If push_back could throw after the claim,
      // the object would be missing from the list and its handle would not be released.
      out->reserve(out->size() + 1);
      // An object that cannot be claimed is left out and not treated as an error.
      if (Edr_Object_claimReference(doc, o) == 0) out->push_back(o);
    }
  } catch (const std::bad_alloc &) {
    // The objects gathered so far stay in the list with their handles, and the caller has to
    // release them even on an error.
    return kNoMemory;
  }
  return 0;
}

// Carried from object to object in walk order. A path is scaled relative to the origin met last
// before it, so the order from collect must be kept; before any origin both points are (0, 0).
struct Rescale {
  Edr *doc;
  int32_t sx, sy;
  Wasp_Point oldOrigin{0, 0};  // the last positioned origin met, before and after the scale
  Wasp_Point newOrigin{0, 0};
};

long scaleOrigin(Rescale &r, Edr_Object *style) {
  Edr_Style_Property p;
  long err = Edr_Obj_getStyleProperty(r.doc, style, &p);
  if (err != 0) return err;
  // Both points are kept for the paths that follow. With factors 0x8000 and 0x20000 the origin
  // (200, 100) becomes (100, 200).
  r.oldOrigin = {p.data.position[0], p.data.position[1]};
  r.newOrigin = {scaleRounded(r.oldOrigin.x, r.sx), scaleRounded(r.oldOrigin.y, r.sy)};
  Edr_Style_setPropertyPosition(&p, p.id, Edr_Style_PropertyValue_Kind_PositionedOrigins, r.newOrigin.x,
                                r.newOrigin.y);
  err = Edr_Obj_Style_setProperty(r.doc, style, &p);
  // The property is released whether or not it could be set.
  Edr_Style_destroyProperty(&p);
  return err;
}

// Paths of the model are kept uncompressed (the path primitive packs completed paths), so their points are
// mapped where they lie.
long scalePath(Rescale &r, Edr_Object *path) {
  Wasp_Transform t;
  Wasp_Transform_setId(&t);
  // The order matters: take the points relative to the old origin, scale, then add the new one.
  // With the x origin going from 200 to 100 at factor one half, a point at 240 becomes 40, then
  // 20, then 120. Using the rounded new origin keeps path and origin in step.
  Wasp_Transform_translate(&t, -r.oldOrigin.x, -r.oldOrigin.y);
  Wasp_Transform_scaleX(&t, r.sx);
  Wasp_Transform_scaleY(&t, r.sy);
  Wasp_Transform_translate(&t, r.newOrigin.x, r.newOrigin.y);
  {
    TreeWrite lock(r.doc);
    if (lock.error() != 0) return lock.error();
    auto *p = static_cast<Wasp_Path *>(Edr_getPathData(path));
    // A compressed path is left as it is, with no change marked and nobody notified.
    if (p->state == Wasp_Path_StateCompressed) return 0;
    // Source and target are the same buffer, so no memory is needed and the path object stays the
    // same.
    Wasp_Path_transformElements(p->buffer, p->end, p->buffer, &t);
    // The points were changed behind the tree's back, so the path has to be marked as changed by
    // hand.
    Edr_Object_setHeaderBits(path, edr_hdr::kChanged);
  }
  Edr_notifyDocManager(r.doc);
  return 0;
}

// Scales the width and height in the group's inline rule, such as those styleHolder gives the
// holder. Groups with no inline rule, or with neither size given as a length, are left alone.
long scaleGroup(Rescale &r, Edr_Object *group) {
  long err;
  {
    TreeWrite lock(r.doc);
    if (lock.error() != 0) return lock.error();
    Rule rule;
    err = Edr_Internal_Obj_getGroupStyleRule(r.doc, group, kInlineStyleRule, rule.out());
    if (err != 0 || rule.get() == nullptr) return err;
    // Tells a length of 0 from a missing one, which lengthOf cannot.
    auto isLength = [&rule](int32_t id) {
      const Edr_Style_Property *p = Edr_StyleRule_getProperty(rule.get(), id);
      return p != nullptr && p->value == Edr_Style_PropertyValue_Kind_Length;
    };
    bool hasWidth = isLength(Edr_Style_PropertyType_Width);
    bool hasHeight = isLength(Edr_Style_PropertyType_Height);
    if (!hasWidth && !hasHeight) return 0;
    int32_t width = scaleRounded(lengthOf(rule.get(), Edr_Style_PropertyType_Width), r.sx);
    int32_t height = scaleRounded(lengthOf(rule.get(), Edr_Style_PropertyType_Height), r.sy);
    // Just the sizes that were there are written back, so a group without a height does not gain
    // one.
    if (hasWidth) err = addLength(rule.get(), Edr_Style_PropertyType_Width, width);
    if (err == 0 && hasHeight) err = addLength(rule.get(), Edr_Style_PropertyType_Height, height);
    if (err == 0) err = setRuleLocked(r.doc, group, kInlineStyleRule, &rule, true);
  }
  if (err == 0) Edr_notifyDocManager(r.doc);
  return err;
}

// Every object is visited with the write lock taken for it alone, so that layout may run between them.
long rescaleContent(Edr *doc, Edr_Object *group, int32_t sx, int32_t sy) {
  Objects objects;
  // An error here does not end the function: the list may already hold claimed objects, and the
  // loop below has to release them.
  long first = collect(doc, group, &objects);
  Rescale r{doc, sx, sy};
  for (Edr_Object *o : objects) {
    long err = 0;
    // After the first error nothing more is scaled, but the loop goes on to release the remaining
    // handles. That first error is the one returned.
    if (first == 0) {
      uint32_t type = Edr_getObjectType(o);
      // What is neither group nor path must be a positioned origin, because collect lets no other
      // kind through.
      err = type == Edr_ObjectType_Group ? scaleGroup(r, o) : type == Edr_ObjectType_Path ? scalePath(r, o)
                                                                                            : scaleOrigin(r, o);
    }
    if (first == 0) first = err;
    Edr_Obj_releaseHandle(doc, o);
  }
  return first;
}

// ---- Building the tree ----

using drawing_style::addStyle;

// A missing colour is written as transparent and not left out, so the group does not depend on a
// colour set elsewhere.
long addColorStyle(Edr *doc, Edr_Object *group, int32_t id, const Edr_Style_Color *color) {
  Edr_Style_Color c;
  if (color != nullptr)
    c = *color;
  else
    Edr_Style_setStandardColor(&c, kEdrStyle_StandardColorTransparent);
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyColor(&p, id, &c);
  return addStyle(doc, group, p);
}

// The frame: its drawing styles, then the rectangle (0, -height) to (width, 0).
long addFrame(Edr *doc, Edr_Object *inner, const Edr_Style_Color *fill, const Edr_Style_Color *frame, int32_t width,
              int32_t height) {
  long err = drawing_style::addKeyword(doc, inner, Edr_Style_PropertyType_WenaxWindingRule, Edr_Style_PropertyValue_NonZero);
  if (err == 0) err = addColorStyle(doc, inner, Edr_Style_PropertyType_WenaxStrokeColor, frame);
  if (err == 0) {
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyLength(&p, Edr_Style_PropertyType_WenaxStrokeWidth, kFrameWidth);
    err = addStyle(doc, inner, p);
  }
  if (err == 0) err = drawing_style::addKeyword(doc, inner, Edr_Style_PropertyType_WenaxJoinStyle, Edr_Style_PropertyValue_Round);
  if (err == 0) err = addColorStyle(doc, inner, Edr_Style_PropertyType_Color, fill);
  // The caller makes a frame only when a fill or a frame colour is given, so the last case means a
  // frame colour alone.
  uint16_t style = fill != nullptr && frame != nullptr ? Edr_Style_PropertyValue_FilledAndStroked
                   : fill != nullptr                   ? Edr_Style_PropertyValue_Filled
                                                       : Edr_Style_PropertyValue_Stroked;
  if (err == 0) err = drawing_style::addKeyword(doc, inner, Edr_Style_PropertyType_WenaxPathStyle, style);
  if (err != 0) return err;
  Wasp_Path *path = nullptr;
  if ((err = Wasp_Path_create(&path, Wasp_Path_DefaultResolution)) != 0) return err;
  // The rectangle lies above the origin: width 400 and height 300 give (0, -300) to (400, 0). The
  // height is negated in 64 bits and saturated, as the lowest int32_t has no positive counterpart.
  const BoundingBox box = {0, pal::saturate32(-int64_t{height}), width, 0};
  if ((err = Wasp_Path_box(path, &box)) != 0) {
    // The path still belongs to this function until it is handed to the path primitive.
    Wasp_Path_destroy(path);
    return err;
  }
  return Edr_Primitive_path(doc, inner, Edr_InsertPosition_LastChild, nullptr, path);
}

// The holder's inline rule: a block of the box's size that clips its content, drawn in opaque black and
// aligned to the top.
long styleHolder(Edr *doc, Edr_Object *holder, int32_t width, int32_t height) {
  Rule rule;
  long err = Edr_StyleRule_create(rule.out());
  Edr_Style_Color black;
  Edr_Style_setStandardColor(&black, kOpaqueBlack);
  if (err == 0) err = addWord(rule.get(), Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_Block);
  if (err == 0) err = addLength(rule.get(), Edr_Style_PropertyType_Width, width);
  if (err == 0) err = addLength(rule.get(), Edr_Style_PropertyType_Height, height);
  if (err == 0) err = addWord(rule.get(), Edr_Style_PropertyType_Overflow, Edr_Style_PropertyValue_Hidden);
  if (err == 0) err = addColor(rule.get(), Edr_Style_PropertyType_Color, black);
  if (err == 0)
    err = addWord(rule.get(), Edr_Style_PropertyType_WenaxTextBoxVerticalAlignment, Edr_Style_PropertyValue_Top);
  if (err != 0) return err;
  // release() gives the rule away, so it is not freed when the local Rule goes out of scope.
  return Edr_Obj_setGroupInlineStyleRule(doc, holder, rule.release());
}

}  // namespace

// Builds the outer picture group, an inner group within it, and in that the origin, the optional
// frame and the holder for the content. Wrap, size and position are set on the inner group, while
// the caller receives the outer group and the holder.
long Edr_Obj_createPicture(Edr *doc, Edr_Object *parent, int32_t position, const Edr_Style_Color *fill,
                           const Edr_Style_Color *frame, uint16_t wrapping, uint16_t wrappingType,
                           uint16_t anchorHorizontal, uint16_t anchorVertical, const BoundingBox *box,
                           Edr_Object **pictureOut, Edr_Object **holderOut) {
  // Cleared at once, so that the caller finds null after any error.
  if (pictureOut != nullptr) *pictureOut = nullptr;
  if (holderOut != nullptr) *holderOut = nullptr;
  if (doc == nullptr || box == nullptr) return kBadArgument;
  // Subtracted in 64 bits and saturated, so a box wider than an int32_t gives the largest width
  // and not a negative one.
  const int32_t width = pal::saturate32(int64_t{box->x1} - box->x0);
  const int32_t height = pal::saturate32(int64_t{box->y1} - box->y0);
  Handle picture(doc), inner(doc), holder(doc);
  long err = Edr_Primitive_group(doc, parent, position, 0, picture.out());
  if (err != 0) return err;
  err = Edr_Primitive_group(doc, picture.get(), Edr_InsertPosition_LastChild, 0, inner.out());
  if (err == 0) {
    // The origin goes in before the frame and the holder, so that a later rescale meets it before
    // the paths it applies to.
    Edr_Style_Property origin;
    Edr_Style_initialiseProperty(&origin);
    Edr_Style_setPropertyPosition(&origin, Edr_Style_PropertyType_Position, Edr_Style_PropertyValue_Kind_PositionedOrigins,
                                  0, 0);
    err = addStyle(doc, inner.get(), origin);
  }
  if (err == 0 && (fill != nullptr || frame != nullptr)) err = addFrame(doc, inner.get(), fill, frame, width, height);
  if (err == 0) err = Edr_Primitive_group(doc, inner.get(), Edr_InsertPosition_LastChild, 0, holder.out());
  if (err == 0) err = styleHolder(doc, holder.get(), width, height);
  if (err == 0) err = Edr_Obj_setPictureTextWrap(doc, inner.get(), wrapping, wrappingType, 0);
  // The content is not rescaled here although keepContent is 0: the inner group has no earlier
  // size, so both factors stay at 1.
  if (err == 0) err = Edr_Obj_setPictureSize(doc, inner.get(), width, height, 0);
  if (err == 0)
    err = Edr_Obj_setPicturePosition(doc, inner.get(), anchorVertical, anchorHorizontal, 0, 0, box->y0, box->x0);
  if (err != 0) {
    // What was made of the picture goes with it.
    Edr_Obj_destroy(doc, picture.get());
    return err;
  }
  // The handles pass to the caller, who has to release them; one that was not asked for stays with
  // its Handle.
  if (pictureOut != nullptr) *pictureOut = picture.release();
  if (holderOut != nullptr) *holderOut = holder.release();
  return 0;
}

// Changes a copy of the rule and stores it at the end, so an error on the way leaves the group as
// it was. The vertical anchor comes before the horizontal one, the reverse of
// Edr_Obj_createPicture; both are uint16_t, so the compiler does not notice a swap.
long Edr_Obj_setPicturePosition(Edr *doc, Edr_Object *group, uint16_t anchorVertical, uint16_t anchorHorizontal,
                                uint16_t positionVertical, uint16_t positionHorizontal, int32_t top, int32_t left) {
  if (doc == nullptr || group == nullptr) return kBadArgument;
  Rule rule;
  long err = copyAttributeRule(doc, group, &rule);
  if (err == 0) err = addWord(rule.get(), Edr_Style_PropertyType_WenaxImageAnchorVertical, anchorVertical);
  if (err == 0) err = addWord(rule.get(), Edr_Style_PropertyType_WenaxImageAnchorHorizontal, anchorHorizontal);
  if (err == 0) err = addWord(rule.get(), Edr_Style_PropertyType_WenaxImagePositionVertical, positionVertical);
  if (err == 0) err = addWord(rule.get(), Edr_Style_PropertyType_WenaxImagePositionHorizontal, positionHorizontal);
  if (err == 0) err = addLength(rule.get(), Edr_Style_PropertyType_Top, top);
  if (err == 0) err = addLength(rule.get(), Edr_Style_PropertyType_Left, left);
  if (err != 0) return err;
  return storeAttributeRule(doc, group, &rule, true);
}

long Edr_Obj_getPicturePosition(Edr *doc, Edr_Object *group, uint16_t *anchorVertical, uint16_t *anchorHorizontal,
                                uint16_t *positionVertical, uint16_t *positionHorizontal, int32_t *top,
                                int32_t *left) {
  if (doc == nullptr || group == nullptr) return kBadArgument;
  if (anchorVertical == nullptr && anchorHorizontal == nullptr && top == nullptr && left == nullptr)
    return kBadArgument;
  Rule rule;
  long err = Edr_Obj_getGroupAttrStyleRule(doc, group, rule.out());
  if (err != 0) return err;
  // A group without an attribute rule has no position to report; the outputs are left untouched.
  if (rule.get() == nullptr) return kBadArgument;
  const Edr_StyleRule *r = rule.get();
  if (anchorVertical != nullptr)
    *anchorVertical = Edr_StyleRule_getPropertyValue(r, Edr_Style_PropertyType_WenaxImageAnchorVertical);
  if (anchorHorizontal != nullptr)
    *anchorHorizontal = Edr_StyleRule_getPropertyValue(r, Edr_Style_PropertyType_WenaxImageAnchorHorizontal);
  if (positionVertical != nullptr)
    *positionVertical = Edr_StyleRule_getPropertyValue(r, Edr_Style_PropertyType_WenaxImagePositionVertical);
  if (positionHorizontal != nullptr)
    *positionHorizontal = Edr_StyleRule_getPropertyValue(r, Edr_Style_PropertyType_WenaxImagePositionHorizontal);
  // A length that is absent or of another kind is reported as 0.
  if (top != nullptr) *top = lengthOf(r, Edr_Style_PropertyType_Top);
  if (left != nullptr) *left = lengthOf(r, Edr_Style_PropertyType_Left);
  return 0;
}

long Edr_Obj_setPictureTextWrap(Edr *doc, Edr_Object *group, uint16_t wrapping, uint16_t wrappingType,
                                int32_t zIndex) {
  if (doc == nullptr || group == nullptr) return kBadArgument;
  Rule rule;
  long err = copyAttributeRule(doc, group, &rule);
  // The value 0 stands for "not set" and takes the property out of the rule.
  auto word = [&rule](int32_t id, uint16_t value) {
    return value != 0 ? addWord(rule.get(), id, value) : Edr_StyleRule_removeProperty(rule.get(), id, nullptr);
  };
  if (err == 0) err = word(Edr_Style_PropertyType_WenaxTextWrapping, wrapping);
  if (err == 0) err = word(Edr_Style_PropertyType_WenaxTextWrappingType, wrappingType);
  if (err == 0 && zIndex != 0) {
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyNumber(&p, Edr_Style_PropertyType_Zindex, zIndex);
    err = add(rule.get(), p);
    // The document is told of the z-index while the rule is still a private copy, before the group
    // gets it.
    if (err == 0) err = Edr_setHighestZIndex(doc, zIndex);
  } else if (err == 0) {
    err = Edr_StyleRule_removeProperty(rule.get(), Edr_Style_PropertyType_Zindex, nullptr);
  }
  if (err != 0) return err;
  // Stored without an entry in the change set, unlike the position and the size.
  return storeAttributeRule(doc, group, &rule, false);
}

long Edr_Obj_getPictureTextWrap(Edr *doc, Edr_Object *group, uint16_t *wrapping, uint16_t *wrappingType,
                                int32_t *zIndex) {
  if (doc == nullptr || group == nullptr || wrapping == nullptr || wrappingType == nullptr) return kBadArgument;
  Rule rule;
  long err = Edr_Obj_getGroupAttrStyleRule(doc, group, rule.out());
  if (err != 0) return err;
  if (rule.get() == nullptr) return kBadArgument;
  *wrapping = Edr_StyleRule_getPropertyValue(rule.get(), Edr_Style_PropertyType_WenaxTextWrapping);
  *wrappingType = Edr_StyleRule_getPropertyValue(rule.get(), Edr_Style_PropertyType_WenaxTextWrappingType);
  // The z-index is optional here, while both wrap outputs are required.
  if (zIndex != nullptr) *zIndex = numberOf(rule.get(), Edr_Style_PropertyType_Zindex);
  return 0;
}

// Stores the new size in the group's attribute rule and, unless keepContent is set, scales what
// lies below the group by the same ratio.
long Edr_Obj_setPictureSize(Edr *doc, Edr_Object *group, int32_t width, int32_t height, int keepContent) {
  if (doc == nullptr || group == nullptr) return kBadArgument;
  long err = Edr_Obj_groupValid(doc, group);
  if (err != 0) return err;
  int32_t sx = kUnit, sy = kUnit;
  {
    // The old size is read and the new one written under one lock, so no other writer can come
    // between and make the factors wrong.
    TreeWrite lock(doc);
    if (lock.error() != 0) return lock.error();
    Rule rule;
    err = Edr_Internal_Obj_getGroupStyleRule(doc, group, kAttributeStyleRule, rule.out());
    if (err == 0 && rule.get() == nullptr) err = Edr_StyleRule_create(rule.out());
    if (err != 0) return err;
    // The content scales by the new size over the old, when there is an old one.
    int32_t oldWidth = lengthOf(rule.get(), Edr_Style_PropertyType_Width);
    // Read before the rule is changed, since the new lengths replace the old ones.
    int32_t oldHeight = lengthOf(rule.get(), Edr_Style_PropertyType_Height);
    // From 400 by 300 to 200 by 600 the factors are 0x8000 and 0x20000. An old length of 0 counts
    // as none and keeps the factor at 1, which also avoids dividing by zero.
    if (oldWidth != 0) sx = FixedMath_divRounded(width, oldWidth);
    if (oldHeight != 0) sy = FixedMath_divRounded(height, oldHeight);
    err = addLength(rule.get(), Edr_Style_PropertyType_Width, width);
    if (err == 0) err = addLength(rule.get(), Edr_Style_PropertyType_Height, height);
    if (err == 0) err = setRuleLocked(doc, group, kAttributeStyleRule, &rule, true);
  }
  if (err != 0) return err;
  Edr_notifyDocManager(doc);
  // With both factors at 1 the walk over the content would change nothing.
  if (keepContent || (sx == kUnit && sy == kUnit)) return 0;
  // Runs after the lock above has been released, because collect and the scale functions take
  // their own. The new size is already in place by then.
  return rescaleContent(doc, group, sx, sy);
}

long Edr_Obj_getPictureSize(Edr *doc, Edr_Object *group, int32_t *width, int32_t *height) {
  if (doc == nullptr || group == nullptr || width == nullptr || height == nullptr) return kBadArgument;
  Rule rule;
  long err = Edr_Obj_getGroupAttrStyleRule(doc, group, rule.out());
  if (err != 0) return err;
  // As with the position, a group without a rule is an error, whereas a rule without the lengths
  // gives 0.
  if (rule.get() == nullptr) return kBadArgument;
  *width = lengthOf(rule.get(), Edr_Style_PropertyType_Width);
  *height = lengthOf(rule.get(), Edr_Style_PropertyType_Height);
  return 0;
}
