// VML v:fill, v:stroke, v:path and v:imagedata, and the resolution of a part's relationship ids into
// package parts.
#include "vml/vml_fill.h"

#include <cmath>
#include <cstring>

#include "image/errors.h"
#include "image/limits.h"
#include "package/opc.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "properties/properties.h"
#include "text/utf8.h"
#include "url/url.h"
#include "vml_internal.h"
#include "xml/ooxml_tags.h"

using namespace vml_internal;

namespace {

// The field is both input and output: its current value goes in as the third argument of
// keywordExact and is replaced by whatever comes back. Callers pass the result of Vml_getAttribute
// straight in, without a null test of their own.
template <size_t N>
void setExact(const char *text, const Keyword (&table)[N], int32_t *field) {
  *field = keywordExact(text, table, *field);
}

constexpr Keyword kFillType[] = {
    {"solid", Vml_FillType_Solid}, {"gradient", Vml_FillType_Gradient}, {"gradientRadial", Vml_FillType_GradientRadial},
    {"tile", Vml_FillType_Tile},   {"pattern", Vml_FillType_Pattern},   {"frame", Vml_FillType_Frame}};
constexpr Keyword kFillMethod[] = {{"any", 0}, {"linear", 1}, {"linear sigma", 2}, {"none", 3}, {"sigma", 4}};
constexpr Keyword kJoin[] = {{"round", Edr_Style_PropertyValue_Round},
                             {"bevel", Edr_Style_PropertyValue_Bevel},
                             {"miter", Edr_Style_PropertyValue_Mitre}};
// Block, classic and open share one value, so the three spellings can't be told apart once parsed.
constexpr Keyword kArrow[] = {{"none", 0},
                              {"block", Edr_Style_PropertyValue_Triangle},
                              {"classic", Edr_Style_PropertyValue_Triangle},
                              {"diamond", Edr_Style_PropertyValue_Butt},
                              {"open", Edr_Style_PropertyValue_Triangle}};
constexpr Keyword kArrowLength[] = {{"short", 0}, {"medium", 1}, {"long", 2}};
constexpr Keyword kArrowWidth[] = {{"narrow", 0}, {"medium", 1}, {"wide", 2}};

// Focus is kept as a whole percentage: "50%" stores 50, while a bare "1" is multiplied by 100 and
// stores 100. Text other than spaces after a bare number leaves the field as it was.
void readFocus(Vml_Fill *fill, const char *text) {
  const char *end = textEnd(text);
  const char *after = text;
  double v = scanNumber(text, end, &after);
  // An unmoved end pointer means no number was read, so the earlier focus stays.
  if (after == text) return;
  int64_t whole = truncate64(v);
  const char *rest = skipSpace(after, end);
  // In the bare case the inner clamp32 bounds the factor, so the product with 100 fits in 64 bits
  // before the outer clamp brings it back to 32.
  if (rest < end && *rest == '%')
    fill->focus = clamp32(whole);
  else if (rest == end)
    fill->focus = clamp32(int64_t(clamp32(whole)) * 100);
}

// One coordinate of "focusposition": 16.16, a hundredth of that with "%".
int32_t fraction(const char *p, const char *end, const char **stop) {
  const char *after = p;
  double v = scanNumber(p, end, &after);
  int32_t f = fixed32(v);
  // The percent sign must follow the number directly. "50%" becomes 3,276,800 in 16.16 and then
  // 32,768 after the division, the same value that "0.5" gives.
  if (after < end && *after == '%') {
    ++after;
    f /= 100;
  }
  *stop = after;
  return f;
}

void readFocusPosition(Vml_Fill *fill, const char *text) {
  const char *end = textEnd(text);
  const char *p = text;
  // p goes in by value as the start and by address as the stop, so it ends up behind the number
  // and its percent sign, ready for the comma test.
  fill->focusX = fraction(p, end, &p);
  p = skipSpace(p, end);
  // focusY is written only when a comma follows; a single coordinate changes focusX alone.
  if (p < end && *p == ',') fill->focusY = fraction(p + 1, end, &p);
}

// Grows the array by one element per stop and returns 1 on failure. The array belongs to the fill,
// and new stops go behind those already there.
long appendStop(Vml_Fill *fill, uint32_t position, Edr_Style_Color colour) {
  // Tested before the increment below, which would otherwise overflow the signed count.
  if (fill->colourCount == INT32_MAX) return 1;
  auto *grown = static_cast<Vml_GradientStop *>(
      Pal_Mem_realloc(fill->colours, sizeof(Vml_GradientStop) * (size_t(fill->colourCount) + 1)));
  // The result is checked before it replaces fill->colours, so a failure leaves the pointer and
  // colourCount describing the earlier array.
  if (grown == nullptr) return 1;
  fill->colours = grown;
  fill->colours[fill->colourCount++] = Vml_GradientStop{position, colour};
  return 0;
}

// "colors": stops of a position and a colour, separated by ";" or ",".
long readColours(Vml_Fill *fill, const char *text) {
  const char *end = textEnd(text);
  const char *p = text;
  char colourText[64];
  while (p < end) {
    p = skipSpace(p, end);
    if (p >= end) break;
    const char *after = p;
    // Three spellings reach the same 16.16 position: "0.5" is scaled to 32,768, "50%" is scaled
    // and then divided by 100, and "32768f" is taken as the raw value.
    double v = scanNumber(p, end, &after);
    int32_t position = fixed32(v);
    if (after < end && *after == '%') {
      position = fixed32(v) / 100;
      ++after;
    } else if (after < end && *after == 'f') {
      position = truncate32(v);
      ++after;
    }
    const char *c0 = skipSpace(after, end);
    const char *c1 = c0;
    while (c1 < end && *c1 != ';' && *c1 != ',') ++c1;
    // This holds only when p stands on a separator with neither number nor colour before it.
    // Stepping over it keeps ";;" from adding a stop that has just the fill colour.
    if (c1 == p) {
      ++p;  // an empty stop
      continue;
    }
    // A colour that modifies a base ("fill darken(...)") modifies the fill colour.
    Edr_Style_Color colour = fill->colour;
    // Colour text is cut to 63 bytes so that the terminator still fits in the buffer.
    size_t n = size_t(c1 - c0) < sizeof colourText - 1 ? size_t(c1 - c0) : sizeof colourText - 1;
    std::memcpy(colourText, c0, n);
    colourText[n] = '\0';
    parseST_ColorType(colourText, &colour);
    if (appendStop(fill, uint32_t(position), colour) != 0) return 1;
    // Steps over the separator, or ends the loop when the last stop has none.
    p = c1 < end ? c1 + 1 : end;
  }
  return 0;
}

}  // namespace

// Attributes are applied in a fixed order because later ones build on earlier ones. A nonzero
// return can leave the fill partly updated, since what was already stored is not rolled back.
long Vml_parseFill(Vml_Obj *object, const char **attributes, Vml_Info *reader) {
  if (object == nullptr || attributes == nullptr) return 0;
  Vml_Fill &fill = object->fill;
  setExact(Vml_getAttribute(attributes, "type"), kFillType, &fill.type);
  setExact(Vml_getAttribute(attributes, "method"), kFillMethod, &fill.method);
  if (const char *v = Vml_getAttribute(attributes, "on")) fill.on = Vml_isTrue(v);
  if (const char *v = Vml_getAttribute(attributes, "angle")) fill.angle = getDegree(v);
  // Must come before "color2" and "colors", which both start from fill.colour. Without a "color"
  // attribute the shape's own fillColour replaces whatever the fill held.
  if (const char *v = Vml_getAttribute(attributes, "color"))
    parseST_ColorType(v, &fill.colour);
  else
    fill.colour = object->fillColour;
  if (const char *v = Vml_getAttribute(attributes, "color2")) {
    fill.colour2 = fill.colour;
    parseST_ColorType(v, &fill.colour2);
  }
  // Opacity is stored on the object, not in its fill.
  if (const char *v = Vml_getAttribute(attributes, "opacity")) object->opacity = fixedOrF(v);
  if (const char *v = Vml_getAttribute(attributes, "focus")) readFocus(&fill, v);
  if (const char *v = Vml_getAttribute(attributes, "focusposition")) readFocusPosition(&fill, v);
  if (const char *v = Vml_getAttribute(attributes, "colors")) {
    long err = readColours(&fill, v);
    if (err != 0) return err;
  }
  if (const char *id = Vml_getAttribute(attributes, "r:id")) {
    Url *url = nullptr;
    char16_t *partName = nullptr;
    // Only the URL is wanted here. With a null data argument the resolver looks up the target but
    // doesn't read the part.
    long err = Vml_graphicResolver(id, reader, &url, &partName, nullptr, nullptr, nullptr);
    // The name is released before the error test so that both outcomes free it; the resolver sets
    // it to null at the start, so it holds a defined value even after a failure.
    Pal_Mem_free(partName);
    if (err != 0) return err;
    // An unknown relationship id gives success with a null URL, and then the earlier picture
    // stays. Otherwise the object takes ownership of the new URL, and the old one is destroyed
    // first.
    if (url != nullptr) {
      if (object->fillPicture != nullptr) Url_destroy(object->fillPicture);
      object->fillPicture = url;
    }
  }
  return 0;
}

void Vml_parseStroke(Vml_Obj *object, const char **attributes) {
  if (object == nullptr || attributes == nullptr) return;
  // The formula argument lineDrawn reads this flag. Formula results are kept after their first
  // evaluation, so a change made later doesn't reach them.
  if (const char *v = Vml_getAttribute(attributes, "on")) object->stroked = Vml_isTrue(v);
  setExact(Vml_getAttribute(attributes, "joinstyle"), kJoin, &object->joinStyle);
  setExact(Vml_getAttribute(attributes, "startarrow"), kArrow, &object->startArrow);
  setExact(Vml_getAttribute(attributes, "endarrow"), kArrow, &object->endArrow);
  setExact(Vml_getAttribute(attributes, "startarrowlength"), kArrowLength, &object->startArrowLength);
  setExact(Vml_getAttribute(attributes, "endarrowlength"), kArrowLength, &object->endArrowLength);
  setExact(Vml_getAttribute(attributes, "startarrowwidth"), kArrowWidth, &object->startArrowWidth);
  setExact(Vml_getAttribute(attributes, "endarrowwidth"), kArrowWidth, &object->endArrowWidth);
}

long Vml_parsePath(Vml_Obj *object, const char **attributes) {
  if (object == nullptr || attributes == nullptr) return 0;
  // u.shape is touched only for these two kinds; other objects return success unchanged.
  if (object->kind != Vml_Kind_Shape && object->kind != Vml_Kind_ShapeType) return 0;
  return replaceText(&object->u.shape.textboxRect, Vml_getAttribute(attributes, "textboxrect"));
}

long Vml_parseImageData(Vml_Obj *object, char *const *prefixes, const char **attributes) {
  if (object == nullptr || attributes == nullptr) return 0;
  if (replaceText(&object->imageSource, Vml_getAttribute(attributes, "src")) != 0) return 1;
  const char *gain = Vml_getAttribute(attributes, "gain");
  // A missing gain resets the field to 0x10000, which is 1.0 in 16.16, whereas a missing
  // "blacklevel" keeps the earlier value.
  object->gain = gain != nullptr ? fixedOrF(gain) : 0x10000;
  if (const char *v = Vml_getAttribute(attributes, "blacklevel")) object->blackLevel = fixedOrF(v);
  // The first match wins: "id" under the document's own relationships prefix, then the literal
  // "r:id", then "relid" under the Office prefix. The prefixes array may be null, which leaves
  // only the literal name.
  const char *id = nullptr;
  if (prefixes != nullptr) id = prefixedAttribute(attributes, prefixes[Ooxml_Ns_Relationships], "id");
  if (id == nullptr) id = Vml_getAttribute(attributes, "r:id");
  if (id == nullptr && prefixes != nullptr) id = prefixedAttribute(attributes, prefixes[Ooxml_Ns_VmlOffice], "relid");
  return replaceText(&object->imageRelId, id);
}

namespace {

// The last "/"-separated component of a part name is "NULL" in any case.
bool namesNull(const char16_t *partName) {
  const char16_t *last = partName;
  for (const char16_t *p = partName; *p != 0; ++p)
    if (*p == u'/') last = p + 1;
  static constexpr char16_t kNull[] = u"null";
  // A shorter component fails at its terminator, so nothing behind the string is read: "nu" stops
  // at index 2. The test after the loop rejects longer names such as "null.png".
  for (int i = 0; i < 4; ++i) {
    char16_t c = last[i];
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    if (c != kNull[i]) return false;
  }
  return last[4] == 0;
}

// The largest part read into memory: the image size limit, 0 standing for the largest signed 32-bit size.
size_t partLimit(Vml_Info *reader) {
  uint32_t limit = uint32_t(Image_DefaultMaxSize);
  if (reader->context != nullptr && reader->context->properties != nullptr)
    limit = Pal_Properties_getInt(reader->context, reader->context->properties, Image_MaxSizeKey, limit);
  if (limit == 0 || limit > uint32_t(Image_MaxSizeUnlimited)) limit = uint32_t(Image_MaxSizeUnlimited);
  return limit;
}

// On success the caller owns the buffer and frees it with Pal_Mem_free. An empty part succeeds
// with a null buffer and length 0, so null alone doesn't mean failure.
long readPart(Vml_Info *reader, const char16_t *partName, uint8_t **data, size_t *length) {
  Opc_Part *part = nullptr;
  long err = Opc_Part_open(reader->package, partName, &part);
  if (err != 0) return err;
  size_t limit = partLimit(reader);
  uint8_t *buffer = nullptr;
  size_t size = 0;
  size_t capacity = 0;
  for (;;) {
    if (size == capacity) {
      // A part that grows past the limit is refused before it is held.
      if (capacity >= limit) {
        err = Image_Err_TooLarge;
        break;
      }
      // Capacity starts at 65,536 and doubles up to the limit. With a limit of 100,000 the second
      // step would be 131,072 and is cut to 100,000.
      size_t grown = capacity == 0 ? 65536 : capacity * 2;
      if (grown > limit) grown = limit;
      // Kept in a separate pointer so that the old buffer can still be freed below when growing
      // fails.
      auto *bigger = static_cast<uint8_t *>(Pal_Mem_realloc(buffer, grown));
      if (bigger == nullptr) {
        err = 1;
        break;
      }
      buffer = bigger;
      capacity = grown;
    }
    size_t got = 0;
    err = Opc_Part_read(part, buffer + size, capacity - size, &got);
    if (err != 0 || got == 0) break;
    size += got;
  }
  if (err == Image_Err_TooLarge) {
    // Exactly the limit is allowed: only a byte more is refused.
    uint8_t probe = 0;
    size_t got = 0;
    // A full buffer at the limit can't show whether the part has ended, so one more byte is
    // requested. Getting none turns the error back into success.
    if (size == limit && Opc_Part_read(part, &probe, 1, &got) == 0 && got == 0) err = 0;
  }
  // Every path after a successful open arrives here. A close error is reported only if nothing
  // failed earlier.
  long closed = Opc_Part_close(part);
  if (err == 0) err = closed;
  if (err != 0 || size == 0) {
    Pal_Mem_free(buffer);
    buffer = nullptr;
    size = err != 0 ? 0 : size;
  }
  *data = buffer;
  *length = size;
  return err;
}

}  // namespace

// Success doesn't mean that something was found: callers must test the URL. On success the URL,
// part name and data pass to the caller; isExternal, data and length are optional, but data
// requires length.
long Vml_graphicResolver(const char *relationshipId, Vml_Info *reader, Url **url, char16_t **partName, int *isExternal,
                         uint8_t **data, size_t *length) {
  // Cleared before the argument checks, so even a return of 16 leaves these outputs defined.
  // isExternal is written only once a relationship has been found.
  if (url != nullptr) *url = nullptr;
  if (partName != nullptr) *partName = nullptr;
  if (data != nullptr) *data = nullptr;
  if (length != nullptr) *length = 0;
  if (relationshipId == nullptr || reader == nullptr || url == nullptr || partName == nullptr) return 16;
  if (data != nullptr && length == nullptr) return 16;
  if (reader->relationships == nullptr) return 0;
  char16_t *id = Ustring_utf8ToUnicode(relationshipId);
  if (id == nullptr) return 1;
  Opc_Rel *rel = nullptr;
  long err = Opc_Rels_getRelById(reader->relationships, id, &rel);
  Pal_Mem_free(id);
  // Covers two cases: a lookup error is passed on, and a missing relationship returns 0 with the
  // outputs still cleared.
  if (err != 0 || rel == nullptr) return err;
  if (isExternal != nullptr) *isExternal = Opc_Rel_getMode(rel) == Opc_TargetMode_External ? 1 : 0;
  Url *target = nullptr;
  char16_t *path = nullptr;
  err = Opc_Rel_getTargetUri(rel, &target);
  // Url_extractSegment signals failure with 0, the reverse of the calls around it, so its result
  // is translated into error 1.
  if (err == 0 && Url_extractSegment(target, Url_Segment_Path, &path) == 0) err = 1;
  // A target whose last component is "NULL" still returns its URL and name, but its data stays
  // null and its length 0.
  if (err == 0 && path != nullptr && !namesNull(path) && data != nullptr) {
    if (reader->package == nullptr)
      err = 16;
    else
      err = readPart(reader, path, data, length);
  }
  // The outputs are assigned only after this point, so on failure the caller gets a null URL and
  // name and has nothing to free.
  if (err != 0) {
    if (target != nullptr) Url_destroy(target);
    Pal_Mem_free(path);
    return err;
  }
  *url = target;
  *partName = path;
  return 0;
}
