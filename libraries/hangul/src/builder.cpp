// The builder's document record, groups, Hangul lengths and colours and the property helpers.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "font/font_handle.h"
#include "font/font_match.h"
#include "font/font_measure.h"
#include "hangul/builder.h"
#include "hangul/records.h"
#include "hangul_builder_internal.h"
#include "pal/mem.h"
#include "text/ustrdict.h"

namespace {

// The group-type names in atom order.
constexpr char kGroupTypes[] = "document\0image\0paragraph\0section\0table\0tableCell\0tableRow\0textGroup\0";

// Saturates a 64-bit result to the int32_t range, so an oversized length ends at the limit instead
// of wrapping to the other sign.
int32_t clampLength(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

long appendProperty(Edr_StyleRule *rule, const Edr_Style_Property *p) { return Edr_StyleRule_addProperty(rule, p); }

// Takes the tab width from the measured extent of eight digits in the tab font. A font that cannot
// be opened, a failed measurement or a width of zero or less gives Hangul_DefaultTabWidth, so the
// result needs no error path of its own.
int32_t measureTabWidth(WenaxContext *ctx) {
  const char *const names[] = {Hangul_TabFontFamily};
  Font_Handle *font = nullptr;
  if (Font_open(ctx, names, nullptr, 1, Font_Attr_Regular, nullptr, &font) != 0 || font == nullptr)
    return Hangul_DefaultTabWidth;
  static constexpr char16_t kDigits[] = u"01234567";
  Font_Box box{};
  long err = Font_measureText(font, Hangul_TabMeasureSize, Hangul_TabMeasureFlags, nullptr, Hangul_TabMeasureLimit,
                              kDigits, 8, 0, 0, nullptr, &box);
  // The font is closed before err is looked at, so both outcomes release it. The box is filled in
  // by value and stays usable.
  Font_close(font);
  int32_t width = box.x1 - box.x0;
  return err == 0 && width > 0 ? width : Hangul_DefaultTabWidth;
}

// One of the two rules document creation adds, under its fixed style name.
long addFixedRule(Edr_StyleSheet *sheet, uint32_t name, int32_t tabWidth) {
  // tabWidth matters only to the base paragraph rule; the page break call passes 0. Each step runs
  // only if the one before it succeeded, and the destroy at the end runs either way, so a
  // half-built rule is released too.
  Edr_StyleRule *rule = nullptr;
  long err = Edr_StyleRule_create(&rule);
  if (err != 0) return err;
  Edr_Style_Property p;
  if (name == Hangul_Style_BaseParagraph) {
    err = Hangul_Edr_addPropertyType(rule, &p, Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_Block);
    if (err == 0) err = Hangul_Edr_addPropertyActualLength(rule, &p, Edr_Style_PropertyType_WenaxTabstopWidth, tabWidth);
    if (err == 0)
      err = Hangul_Edr_addPropertyActualLength(rule, &p, Edr_Style_PropertyType_WenaxTabstopOffset, Hangul_TabOffset);
  } else {
    err = Hangul_Edr_addPropertyType(rule, &p, Edr_Style_PropertyType_WenaxBreak, Edr_Style_PropertyValue_BreakPage);
  }
  if (err == 0) err = Edr_StyleRule_setStyleNameSelector(rule, name);
  if (err == 0) err = Edr_StyleSheet_addRule(sheet, &rule);
  Edr_StyleRule_destroy(rule);
  return err;
}

}  // namespace

// Maps 7200 units to 65536, and 235929600 units or more saturate. Hundreds and remainder are
// divided separately and each quotient truncates: 304 gives 2730 + 36 = 2766, where one division
// of the whole would give 2767. Merging the terms would therefore shift some results by one.
// Negative input truncates toward zero as well, so -304 gives -2766.
int32_t Hangul_Edr_unitsToLength(int32_t v) {
  int64_t x = v;
  return clampLength(x / 100 * 65536 / 72 + x % 100 * 65536 / 7200);
}

// Same arithmetic for unsigned input: a value above the int32_t maximum stays positive and
// saturates, where the signed version would see it as negative.
int32_t Hangul_Edr_unsignedUnitsToLength(uint32_t v) {
  uint64_t x = v;
  return clampLength(static_cast<int64_t>(x / 100 * 65536 / 72 + x % 100 * 65536 / 7200));
}

// Drops whatever lies below a whole hundred: 1050 counts as 10 hundreds and gives 9102, while
// Hangul_Edr_unitsToLength gives 9557. Anything from -99 to 99 becomes 0.
int32_t Hangul_Edr_hundredsToLength(int32_t v) {
  int64_t x = v;
  return clampLength(x / 100 * 65536 / 72);
}

// The inverse ratio, 225/2048 being 7200/65536 reduced, so 65536 gives 7200. The product is
// widened first because length * 225 can exceed 32 bits. Truncation means a round trip may lose a
// unit: 1 becomes length 9, which comes back as 0.
int32_t Hangul_Edr_lengthToUnits(int32_t length) { return clampLength(static_cast<int64_t>(length) * 225 / 2048); }

// Returns 1 when a colour was written and 0 when the mask marks it as no colour, in which case out
// is untouched. Red sits in the lowest byte and the top byte is inverted into alpha: 0x000000FF
// becomes r 255, g 0, b 0, a 255.
int Hangul_Edr_toModelColour(uint32_t colour, void *out) {
  if ((colour & Hangul_NoColourMask) == Hangul_NoColourMask) return 0;
  auto *c = static_cast<Edr_Style_Color *>(out);
  c->r = static_cast<uint8_t>(colour & 0xFF);
  c->g = static_cast<uint8_t>((colour >> 8) & 0xFF);
  c->b = static_cast<uint8_t>((colour >> 16) & 0xFF);
  c->a = static_cast<uint8_t>(255 - (colour >> 24));
  return 1;
}

// ---- Document and groups -----------------------------------------------------------------------------------

long Hangul_Edr_Document_create(WenaxContext *ctx, const void *, Edr *document, Edr_Object *root,
                                Hangul_Edr_Document **out) {
  if (out == nullptr) return Hangul_Err_BadArgument;
  *out = nullptr;
  // Checked after *out is cleared, so a caller with a valid out finds null there after every
  // failure.
  if (document == nullptr) return Hangul_Err_BadArgument;
  // The zeroed record is what lets Hangul_Edr_Document_destroy run on a partly built one: a sheet
  // that was never set is seen as null.
  auto *d = static_cast<Hangul_Edr_Document *>(Pal_Mem_calloc(1, sizeof(Hangul_Edr_Document)));
  if (d == nullptr) return Hangul_Err_NoMemory;
  d->root = static_cast<Hangul_RootHolder *>(Pal_Mem_calloc(1, sizeof(Hangul_RootHolder)));
  if (d->root == nullptr) {
    Pal_Mem_free(d);
    return Hangul_Err_NoMemory;
  }
  d->root->root = root;
  d->document = document;
  long err = 0;
  Ustrdict *dictionary = Ustrdict_create(kGroupTypes);
  if (dictionary == nullptr) err = Hangul_Err_NoMemory;
  // Once the document accepts the dictionary it is no longer destroyed here; only a refused one
  // is. The record keeps a plain pointer that its own destroy does not free.
  if (err == 0 && (err = Edr_setStringDictionary(document, dictionary)) != 0) Ustrdict_destroy(dictionary);
  if (err == 0) {
    d->dictionary = dictionary;
    // Atoms are computed, not looked up: the first name in kGroupTypes is 1, the second 2 and so
    // on. The order of the names and this numbering must stay in step. Zero remains free to mean
    // "no type" in Hangul_Edr_createGroup.
    for (uint32_t i = 0; i < Hangul_GroupTypeCount; i++) d->atoms[i] = i + 1;
    if (root != nullptr) err = Edr_Obj_setGroupType(document, root, Hangul_Group_Document);
  }
  Edr_StyleSheet *sheet = nullptr;
  if (err == 0) err = Edr_StyleSheet_create(document, Edr_StyleSheet_Origin_Author, &sheet);
  if (err == 0) err = addFixedRule(sheet, Hangul_Style_BaseParagraph, measureTabWidth(ctx));
  if (err == 0) err = addFixedRule(sheet, Hangul_Style_PageBreak, 0);
  if (err == 0) {
    // The second reference belongs to the record and is dropped by Hangul_Edr_Document_destroy. It
    // has to be taken before Edr_addStyleSheet, which uses up the first one even when it fails.
    Edr_StyleSheet_createReference(sheet);
    d->sheet = sheet;
    err = Edr_addStyleSheet(document, sheet);
    // The model took the first reference whether or not it kept the sheet.
    sheet = nullptr;
  }
  // Non-null only if a step failed before the sheet was handed to the model, when this function
  // still holds the sole reference.
  if (sheet != nullptr) Edr_StyleSheet_destroy(sheet);
  if (err != 0) {
    Hangul_Edr_Document_destroy(&d);
    return err;
  }
  *out = d;
  return 0;
}

// Accepts a null slot or an empty one and clears the slot, so a second call does nothing. The
// model document and its dictionary are left alone.
void Hangul_Edr_Document_destroy(Hangul_Edr_Document **slot) {
  if (slot == nullptr || *slot == nullptr) return;
  Hangul_Edr_Document *d = *slot;
  // The index entry goes while the sheet is still held, before the reference below is given up.
  hangulRuleIndexForget(d->sheet);
  Pal_Mem_free(d->root);
  if (d->sheet != nullptr) Edr_StyleSheet_destroy(d->sheet);
  Pal_Mem_free(d);
  *slot = nullptr;
}

// A null parent makes an unattached group, and a styleName or type of 0 skips that step. If
// styling or typing fails, the new handle is released and *group stays null.
long Hangul_Edr_createGroup(Edr *document, Edr_Object *parent, Edr_Object **group, uint32_t type, uint32_t styleName) {
  if (group == nullptr) return Hangul_Err_BadArgument;
  *group = nullptr;
  Edr_Object *made = nullptr;
  // An unattached group is made through the model too, so that it comes back as a claimed handle.
  long err = Edr_Primitive_group(document, parent,
                                 parent != nullptr ? Edr_InsertPosition_LastChild : Edr_InsertPosition_Unattached, 0,
                                 &made);
  if (err == 0 && styleName != 0) err = Edr_Obj_setGroupStyle(document, made, styleName);
  if (err == 0 && type != 0) err = Edr_Obj_setGroupType(document, made, type);
  if (err != 0) {
    if (made != nullptr) Edr_Obj_releaseHandle(document, made);
    return err;
  }
  *group = made;
  return 0;
}

// The wrapper records its owner and holds the group handle until Hangul_Edr_Group_destroy. On
// failure the wrapper is freed and *wrapper stays null.
long Hangul_Edr_Group_create(Edr *document, void *owner, Hangul_Edr_GroupWrapper **wrapper, uint32_t type,
                             uint32_t styleName) {
  if (wrapper == nullptr || owner == nullptr) return Hangul_Err_BadArgument;
  *wrapper = nullptr;
  auto *w = static_cast<Hangul_Edr_GroupWrapper *>(Pal_Mem_calloc(1, sizeof(Hangul_Edr_GroupWrapper)));
  if (w == nullptr) return Hangul_Err_NoMemory;
  w->owner = owner;
  // The owner must be laid out so that its second pointer-sized slot is the parent object. A null
  // there yields an unattached group.
  Edr_Object *parent = static_cast<Edr_Object **>(owner)[1];
  long err = Hangul_Edr_createGroup(document, parent, &w->group, type, styleName);
  if (err != 0) {
    Pal_Mem_free(w);
    return err;
  }
  *wrapper = w;
  return 0;
}

// Releases the handle before the wrapper that stores it; the owner is not touched.
void Hangul_Edr_Group_destroy(Edr *document, Hangul_Edr_GroupWrapper **slot) {
  if (slot == nullptr || *slot == nullptr) return;
  if ((*slot)->group != nullptr) Edr_Obj_releaseHandle(document, (*slot)->group);
  Pal_Mem_free(*slot);
  *slot = nullptr;
}

// ---- Property helpers --------------------------------------------------------------------------------------

long Hangul_Edr_addPropertyLength(Edr_StyleRule *rule, Edr_Style_Property *p, int32_t id, int32_t v) {
  // Zero counts as "not set": nothing is added and the call succeeds. An explicit zero has to go
  // through Hangul_Edr_addPropertyPos or Hangul_Edr_addPropertyMargin.
  if (v == 0) return 0;
  return Hangul_Edr_addPropertyPos(rule, p, id, Hangul_Edr_unitsToLength(v));
}

// For values already in model lengths; converting them again would scale them by about nine.
long Hangul_Edr_addPropertyActualLength(Edr_StyleRule *rule, Edr_Style_Property *p, int32_t id, int32_t length) {
  if (length == 0) return 0;
  return Hangul_Edr_addPropertyPos(rule, p, id, length);
}

// Unlike Hangul_Edr_addPropertyLength, this writes zeros, and an input such as 50 is written as 0
// because only whole hundreds count.
long Hangul_Edr_addPropertyMargin(Edr_StyleRule *rule, Edr_Style_Property *p, int32_t id, int32_t v) {
  return Hangul_Edr_addPropertyPos(rule, p, id, Hangul_Edr_hundredsToLength(v));
}

// p is the caller's scratch space, initialised afresh here, so one property variable can serve a
// run of calls.
long Hangul_Edr_addPropertyPos(Edr_StyleRule *rule, Edr_Style_Property *p, int32_t id, int32_t length) {
  Edr_Style_initialiseProperty(p);
  Edr_Style_setPropertyLength(p, id, length);
  return appendProperty(rule, p);
}

long Hangul_Edr_addPropertyType(Edr_StyleRule *rule, Edr_Style_Property *p, int32_t id, uint16_t keyword) {
  if (keyword == 0) return 0;
  Edr_Style_initialiseProperty(p);
  Edr_Style_setPropertyType(p, id, keyword);
  return appendProperty(rule, p);
}

// A value marked as no colour adds nothing and still reports success, so callers need not test for
// it first.
long Hangul_Edr_addPropertyColor(Edr_StyleRule *rule, Edr_Style_Property *p, int32_t id, uint32_t colour) {
  Edr_Style_Color c{};
  if (Hangul_Edr_toModelColour(colour, &c) == 0) return 0;
  Edr_Style_initialiseProperty(p);
  Edr_Style_setPropertyColor(p, id, &c);
  return appendProperty(rule, p);
}

// Zero is skipped, and the number is narrowed to 16 bits after that test, so 1 to 65535 pass
// unchanged.
long Hangul_Edr_addPropertyNumber(Edr_StyleRule *rule, Edr_Style_Property *p, int32_t id, int32_t n) {
  if (n == 0) return 0;
  Edr_Style_initialiseProperty(p);
  Edr_Style_setPropertyNumber(p, id, static_cast<uint16_t>(n));
  return appendProperty(rule, p);
}

// Writes zero as well and passes n without the 16-bit cast.
long Hangul_Edr_addPropertyNumberEx(Edr_StyleRule *rule, Edr_Style_Property *p, int32_t id, int32_t n) {
  Edr_Style_initialiseProperty(p);
  Edr_Style_setPropertyNumber(p, id, n);
  return appendProperty(rule, p);
}

// One value serves both axes; a zero leaves both unset.
long Hangul_Edr_addSpacingStyle(Edr_StyleRule *rule, int32_t v) {
  Edr_Style_Property p;
  long err = Hangul_Edr_addPropertyLength(rule, &p, Edr_Style_PropertyType_BorderSpacingX, v);
  if (err == 0) err = Hangul_Edr_addPropertyLength(rule, &p, Edr_Style_PropertyType_BorderSpacingY, v);
  return err;
}

// Each coordinate is skipped on its own when zero, so top 0 with left 100 adds only Left.
long Hangul_Edr_addPostioningStyle(Edr_StyleRule *rule, int32_t top, int32_t left) {
  Edr_Style_Property p;
  long err = Hangul_Edr_addPropertyLength(rule, &p, Edr_Style_PropertyType_Top, top);
  if (err == 0) err = Hangul_Edr_addPropertyLength(rule, &p, Edr_Style_PropertyType_Left, left);
  return err;
}

// A zero width or height leaves that dimension unset instead of collapsing it. If the second add
// fails, the first stays in the rule.
long Hangul_Edr_addSizeStyle(Edr_StyleRule *rule, int32_t width, int32_t height) {
  Edr_Style_Property p;
  long err = Hangul_Edr_addPropertyLength(rule, &p, Edr_Style_PropertyType_Width, width);
  if (err == 0) err = Hangul_Edr_addPropertyLength(rule, &p, Edr_Style_PropertyType_Height, height);
  return err;
}
