// The Draw-file importer: the header, the object readers and the page they build.
#include "drawfile/drawfile.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "drawfile_internal.h"
#include "edr/edr.h"
#include "edr/groupstyle.h"
#include "edr/objecthandle.h"
#include "edr/primitives.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "fs/file.h"
#include "pal/context.h"
#include "pal/cursor.h"
#include "pal/mem.h"
#include "pal/saturate.h"
#include "properties/properties.h"
#include "text/uconv.h"
#include "text/ustrdict.h"
#include "wasp/path.h"
#include "wasp/transform.h"

namespace {

using namespace drawfile;
using V = Edr_Style_PropertyValue;
using P = Edr_Style_PropertyType;

constexpr int32_t kLast = Edr_InsertPosition_LastChild;

// The style names, in the dictionary's order: atoms 1 to 6.
constexpr char kWords[] = "group\0image\0page\0path\0tagged\0text\0";
enum Atom : uint32_t { kGroup = 1, kImage = 2, kPage = 3, kPath = 4, kTagged = 5, kText = 6 };

constexpr size_t kHeaderBytes = 40;
constexpr uint64_t kFirstObject = 40;
constexpr uint64_t kObjectHeader = 8;  // type and size
constexpr uint64_t kBoxedHeader = 24;  // with the bounding box
constexpr uint32_t kTransparent = 0xFFFFFFFFu;

// The page size until an options object gives one: A4 in 16.16 inches.
constexpr int32_t kDefaultPageWidth = 0x8451F;
constexpr int32_t kDefaultPageHeight = 0xBB0A4;
// A0, the paper that options count from.
constexpr int32_t kA0Short = 2170935;
constexpr int32_t kA0Long = 3069632;

// Image creation flags: decoded at once, recognised by content, subsampled past the threshold.
constexpr int32_t kImageFlags = 0x205;

// Bodies are read in steps that grow with what has arrived, so that a size claimed by a short file costs
// no more memory than the file holds.
constexpr size_t kFirstReadStep = 65536;

enum ObjectType : uint32_t {
  kFontTable = 0,
  kTextObject = 1,
  kPathObject = 2,
  kSprite = 5,
  kGroupObject = 6,
  kTaggedObject = 7,
  kTextArea = 9,
  kTextColumn = 10,
  kOptions = 11,
  kTransformedText = 12,
  kTransformedSprite = 13,
  kJpeg = 16,
};

enum PathTag : uint32_t { kTagEnd = 0, kTagMove = 2, kTagClose = 5, kTagCubic = 6, kTagLine = 8 };

struct State {
  WenaxContext *ctx = nullptr;
  Edr *doc = nullptr;
  uint8_t *scratch = nullptr;
  size_t scratchSize = 0;
  uint64_t offset = 0;          // the file offset of the current object
  uint64_t limit = UINT64_MAX;  // where the enclosing group or tagged object ends
  uint32_t depth = 0;
  uint32_t maxDepth = DrawFile_DefaultMaxNesting;
  const FontMapping *fonts[256] = {};
  int32_t pageWidth = kDefaultPageWidth;
  int32_t pageHeight = kDefaultPageHeight;
  // The current object.
  uint32_t type = 0;
  uint64_t size = 0;
  int32_t box[4] = {};
};

// Draw units (1/640 point) to 16.16 inches, toward zero.
int32_t conv(int32_t v) { return pal::saturate32(int64_t{v} * 65536 / 46080); }

int32_t fromTop(const State *s, int32_t y) { return pal::saturate32(int64_t{s->pageHeight} - y); }

uint32_t u32(const uint8_t *b) {
  return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}
int32_t i32(const uint8_t *b) { return static_cast<int32_t>(u32(b)); }

// 0xBBGGRR00 as an opaque colour.
Edr_Style_Color colourOf(uint32_t word) {
  return Edr_Style_Color{static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word >> 16),
                         static_cast<uint8_t>(word >> 24), 255};
}

using Handle = edr::ObjectHandle;

// A rule being built; the group takes it over.
class Rule {
 public:
  Rule() { err_ = Edr_StyleRule_create(&rule_); }
  ~Rule() { Edr_StyleRule_destroy(rule_); }
  Rule(const Rule &) = delete;
  Rule &operator=(const Rule &) = delete;

  void keyword(int32_t id, uint16_t value) {
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyType(&p, id, value);
    add(&p);
  }
  void length(int32_t id, int32_t value) {
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyLength(&p, id, value);
    add(&p);
  }
  void colour(int32_t id, uint32_t word) {
    const Edr_Style_Color c = colourOf(word);
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyColor(&p, id, &c);
    add(&p);
  }
  // The rule keeps a copy of the text.
  void string(int32_t id, const char16_t *text, size_t length) {
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyString(&p, id, const_cast<char16_t *>(text), static_cast<int64_t>(length));
    add(&p);
  }
  void transform(int32_t id, const Edr_Style_Matrix &m) {
    if (err_ != 0) return;
    auto *copy = static_cast<Edr_Style_Matrix *>(Pal_Mem_malloc(sizeof(Edr_Style_Matrix)));
    if (copy == nullptr) {
      err_ = DrawFile_Err_NoMemory;
      return;
    }
    *copy = m;
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyTransform(&p, id, copy);
    add(&p);
    Edr_Style_destroyProperty(&p);
  }
  // The group's attribute rule; the group takes it over.
  long setOn(Edr *doc, Edr_Object *group) {
    if (err_ != 0) return err_;
    Edr_StyleRule *r = rule_;
    rule_ = nullptr;
    return Edr_Obj_setGroupAttrStyleRule(doc, group, r);
  }
  // Handed to a style sheet, which takes it over.
  long addTo(Edr_StyleSheet *sheet, uint32_t styleName) {
    if (err_ == 0) err_ = Edr_StyleRule_setStyleNameSelector(rule_, styleName);
    if (err_ == 0) err_ = Edr_StyleSheet_addRule(sheet, &rule_);
    return err_;
  }

 private:
  void add(const Edr_Style_Property *p) {
    if (err_ == 0) err_ = Edr_StyleRule_addProperty(rule_, p);
  }
  Edr_StyleRule *rule_ = nullptr;
  long err_;
};

// ---- Reading ----------------------------------------------------------------------------------------------

// Reads n bytes into a buffer that grows with them; the buffer may have moved when the read fails.
long readGrowing(Source *src, uint8_t **buffer, size_t *capacity, uint64_t n) {
  if (n > SIZE_MAX) return DrawFile_Err_NoMemory;
  size_t done = 0;
  while (done < n) {
    size_t step = static_cast<size_t>(std::min<uint64_t>(n - done, std::max(kFirstReadStep, done)));
    if (done + step > *capacity) {
      auto *grown = static_cast<uint8_t *>(Pal_Mem_realloc(*buffer, done + step));
      if (grown == nullptr) return DrawFile_Err_NoMemory;
      *buffer = grown;
      *capacity = done + step;
    }
    if (long err = readBlock(src, *buffer + done, step)) return err;
    done += step;
  }
  return 0;
}

// The rest of the current object after its boxed header, whose fixed part must be there.
long readBody(State *s, Source *src, uint64_t fixedSize) {
  if (s->size < fixedSize) return DrawFile_Err_Truncated;
  return readGrowing(src, &s->scratch, &s->scratchSize, s->size - kBoxedHeader);
}

long addPosition(State *s, Edr_Object *group, int32_t x, int32_t y) {
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyPosition(&p, P::Edr_Style_PropertyType_Position,
                                V::Edr_Style_PropertyValue_Kind_PositionedOrigins, x, y);
  return Edr_Primitive_style(s->doc, group, kLast, nullptr, &p);
}

// The group of one drawing object, with its style name, as the current group's last child.
long addObjectGroup(State *s, Edr_Object *parent, uint32_t styleName, Handle *group) {
  long err = Edr_Primitive_group(s->doc, parent, kLast, 0, group->out());
  if (err == 0) err = Edr_Obj_setGroupStyle(s->doc, group->get(), styleName);
  return err;
}

long object(State *s, Source *src, Edr_Object *group);

// ---- Object readers ---------------------------------------------------------------------------------------

long fonttable(State *s, Source *src, Edr_Object *) {
  const uint64_t n = s->size - kObjectHeader;
  if (long err = readGrowing(src, &s->scratch, &s->scratchSize, n)) return err;
  const auto *b = s->scratch;
  size_t at = 0;
  while (at < n) {
    const uint8_t number = b[at++];
    if (number == 0) break;
    const char *name = reinterpret_cast<const char *>(b + at);
    const auto *end = static_cast<const uint8_t *>(std::memchr(b + at, 0, n - at));
    size_t length = end != nullptr ? static_cast<size_t>(end - (b + at)) : n - at;
    at += length + (end != nullptr ? 1 : 0);
    const FontMapping *mapping = findFontMapping(name, length);
    if (mapping == nullptr && (mapping = makeFontMapping(name, length)) == nullptr) return DrawFile_Err_NoMemory;
    // A number given again drops the mapping it had.
    const FontMapping *old = s->fonts[number];
    if (old != nullptr && !isBuiltInMapping(old)) Pal_Mem_free(const_cast<FontMapping *>(old));
    s->fonts[number] = mapping;
  }
  return 0;
}

// Text (1) and transformed text (12).
long text(State *s, Source *src, Edr_Object *parent) {
  const bool transformed = s->type == kTransformedText;
  const uint64_t fixedSize = transformed ? 80 : 52;
  if (long err = readBody(s, src, fixedSize)) return err;
  const uint8_t *b = s->scratch;
  const size_t count = static_cast<size_t>(s->size - fixedSize);
  const uint8_t *header = b + (transformed ? 28 : 0);
  const uint8_t *chars = b + (fixedSize - kBoxedHeader);
  const auto *nul = static_cast<const uint8_t *>(std::memchr(chars, 0, count));
  const size_t length = nul != nullptr ? static_cast<size_t>(nul - chars) : count;

  const uint32_t colour = u32(header);
  const uint32_t fontNumber = u32(header + 8) & 0xFF;
  const int32_t xSize = i32(header + 12);
  const int32_t baseX = i32(header + 20), baseY = i32(header + 24);

  char16_t *u16 = nullptr;
  long err = Uconv_toUnicodeN(chars, length, &u16, Uconv_Latin1, s->ctx);
  if (err != 0) return err;
  pal::MemPtr<char16_t> characters(u16);

  const FontMapping *font = s->fonts[fontNumber] != nullptr ? s->fonts[fontNumber] : s->fonts[0];
  char16_t family[kFontNameBytes] = {};
  size_t familyLength = 0;
  for (; familyLength + 1 < kFontNameBytes && font->family[familyLength] != 0; familyLength++)
    family[familyLength] = static_cast<unsigned char>(font->family[familyLength]);

  err = addPosition(s, parent, conv(baseX), fromTop(s, conv(baseY)));
  Handle group(s->doc);
  if (err == 0) err = addObjectGroup(s, parent, kText, &group);
  if (err != 0) return err;
  Rule rule;
  if (transformed) {
    rule.transform(P::Edr_Style_PropertyType_WenaxTransform,
                   Edr_Style_Matrix{i32(b), i32(b + 4), i32(b + 8), i32(b + 12), conv(i32(b + 16)), conv(i32(b + 20))});
  }
  rule.string(P::Edr_Style_PropertyType_FontFamily, family, familyLength);
  rule.keyword(P::Edr_Style_PropertyType_FontStyle, font->style);
  rule.keyword(P::Edr_Style_PropertyType_FontVariant, font->variant);
  rule.keyword(P::Edr_Style_PropertyType_FontWeight, font->weight);
  rule.keyword(P::Edr_Style_PropertyType_FontStretch, font->stretch);
  rule.colour(P::Edr_Style_PropertyType_Color, colour);
  rule.length(P::Edr_Style_PropertyType_FontSize, conv(xSize));
  err = rule.setOn(s->doc, group.get());
  if (err == 0) err = Edr_Primitive_text(s->doc, group.get(), kLast, nullptr, characters.get(), length);
  return err;
}

constexpr uint16_t kJoins[4] = {V::Edr_Style_PropertyValue_Mitre, V::Edr_Style_PropertyValue_Round,
                                V::Edr_Style_PropertyValue_Bevel, V::Edr_Style_PropertyValue_Bevel};
constexpr uint16_t kCaps[4] = {V::Edr_Style_PropertyValue_Butt, V::Edr_Style_PropertyValue_Round,
                               V::Edr_Style_PropertyValue_Square, V::Edr_Style_PropertyValue_Triangle};
constexpr uint16_t kWindings[2] = {V::Edr_Style_PropertyValue_NonZero, V::Edr_Style_PropertyValue_EvenOdd};

// The components from the cursor into the path, up to the end tag.
long components(pal::Cursor *c, Wasp_Path *path) {
  for (;;) {
    uint32_t tag = 0;
    if (long err = c->read(&tag)) return err;
    int32_t p[6] = {};
    switch (tag) {
      case kTagEnd:
        return 0;
      case kTagMove:
      case kTagLine:
        if (long err = c->read(&p[0], &p[1])) return err;
        if (long err = (tag == kTagMove ? Wasp_Path_moveTo : Wasp_Path_lineTo)(path, conv(p[0]), conv(p[1])))
          return err;
        break;
      case kTagClose:
        if (long err = Wasp_Path_close(path)) return err;
        break;
      case kTagCubic:
        if (long err = c->read(&p[0], &p[1], &p[2], &p[3], &p[4], &p[5])) return err;
        if (long err = Wasp_Path_bezierTo(path, conv(p[0]), conv(p[1]), conv(p[2]), conv(p[3]), conv(p[4]), conv(p[5])))
          return err;
        break;
      default:
        return DrawFile_Err_BadPathTag;
    }
  }
}

long path(State *s, Source *src, Edr_Object *parent) {
  if (long err = readBody(s, src, 40)) return err;
  pal::Cursor c(s->scratch, static_cast<size_t>(s->size - kBoxedHeader), DrawFile_Err_Truncated);
  uint32_t fill = 0, outline = 0, width = 0, style = 0;
  if (long err = c.read(&fill, &outline, &width, &style)) return err;

  long err = addPosition(s, parent, s->box[0], fromTop(s, s->box[3]));
  Handle group(s->doc);
  if (err == 0) err = addObjectGroup(s, parent, kPath, &group);
  if (err != 0) return err;

  Rule rule;
  const bool filled = outline == kTransparent || fill != kTransparent;
  rule.keyword(P::Edr_Style_PropertyType_WenaxPathStyle, outline == kTransparent ? V::Edr_Style_PropertyValue_Filled
                                                         : fill == kTransparent
                                                             ? V::Edr_Style_PropertyValue_Stroked
                                                             : V::Edr_Style_PropertyValue_FilledAndStroked);
  if (filled) {
    rule.colour(P::Edr_Style_PropertyType_Color, fill);
    rule.keyword(P::Edr_Style_PropertyType_WenaxWindingRule, kWindings[(style >> 6) & 1]);
  }
  if (outline != kTransparent) {
    const int32_t low = static_cast<int32_t>(width & 0xFFFF);
    const int32_t strokeWidth = low != 0 ? conv(low) : 227;
    const uint32_t startCap = (style >> 4) & 3, endCap = (style >> 2) & 3;
    rule.colour(P::Edr_Style_PropertyType_WenaxStrokeColor, outline);
    rule.length(P::Edr_Style_PropertyType_WenaxStrokeWidth, strokeWidth);
    rule.keyword(P::Edr_Style_PropertyType_WenaxJoinStyle, kJoins[style & 3]);
    rule.keyword(P::Edr_Style_PropertyType_WenaxStartCapStyle, kCaps[startCap]);
    rule.keyword(P::Edr_Style_PropertyType_WenaxEndCapStyle, kCaps[endCap]);
    if (startCap == 3 || endCap == 3) {
      const uint32_t w = static_cast<uint32_t>(strokeWidth);
      rule.length(P::Edr_Style_PropertyType_WenaxTriangleCapWidth,
                  static_cast<int32_t>((w * ((style >> 16) & 0xFF)) >> 4));
      rule.length(P::Edr_Style_PropertyType_WenaxTriangleCapLength, static_cast<int32_t>((w * (style >> 24)) >> 4));
    }
  }
  if ((err = rule.setOn(s->doc, group.get())) != 0) return err;

  // The dash pattern: an offset, a count and the elements, passed over.
  if (style & 0x80) {
    uint32_t dashOffset = 0, dashCount = 0;
    if ((err = c.read(&dashOffset, &dashCount)) != 0) return err;
    if (uint64_t{dashCount} * 4 > c.remaining()) return DrawFile_Err_Truncated;
    c.skip(size_t{dashCount} * 4);
  }
  Wasp_Path *shape = nullptr;
  if ((err = Wasp_Path_create(&shape, Wasp_Path_DefaultResolution)) != 0) return err;
  err = components(&c, shape);
  // Transparent in both fill and outline, the path would draw as opaque white: it is left out.
  if (err != 0 || (fill == kTransparent && outline == kTransparent)) {
    Wasp_Path_destroy(shape);
    return err;
  }
  return Edr_Primitive_path(s->doc, group.get(), kLast, nullptr, shape);
}

long enterNesting(State *s) {
  if (s->depth >= s->maxDepth) return DrawFile_Err_TooDeep;
  s->depth++;
  return 0;
}

long group_(State *s, Source *src, Edr_Object *parent) {
  const uint64_t start = s->offset, size = s->size, limit = s->limit;
  if (size < 36) return DrawFile_Err_Truncated;
  if (long err = skipBlock(src, 12)) return err;
  if (long err = enterNesting(s)) return err;
  Handle group(s->doc);
  long err = addObjectGroup(s, parent, kGroup, &group);
  s->offset = start + 36;
  s->limit = start + size;
  while (err == 0 && s->offset < start + size) err = object(s, src, group.get());
  s->depth--;
  s->offset = start;
  s->size = size;
  s->limit = limit;
  return err;
}

long tagged(State *s, Source *src, Edr_Object *parent) {
  const uint64_t start = s->offset, size = s->size, limit = s->limit;
  if (size < 28) return DrawFile_Err_Truncated;
  if (long err = skipBlock(src, 4)) return err;
  if (long err = enterNesting(s)) return err;
  Handle group(s->doc);
  long err = addObjectGroup(s, parent, kTagged, &group);
  s->offset = start + 28;
  s->limit = start + size;
  if (err == 0) err = object(s, src, group.get());
  s->depth--;
  s->offset = start;
  s->size = size;
  s->limit = limit;
  // What follows the object up to the tagged object's end is passed over.
  if (err == 0) err = seek(src, start + size);
  return err;
}

long options(State *s, Source *src, Edr_Object *parent) {
  if (long err = readBody(s, src, 32)) return err;
  const uint32_t paper = u32(s->scratch), flags = u32(s->scratch + 4);
  int32_t shortSide = kA0Short, longSide = kA0Long;
  if (paper >= 512) {
    const uint32_t n = paper / 256 - 1;
    // Past ten quarterings of A0 both sides are 0.
    for (uint32_t i = 0; i < std::min(n / 4, 16u); i++) {
      shortSide /= 4;
      longSide /= 4;
    }
    for (uint32_t i = 0; i < n % 4; i++) {
      const int32_t half = longSide / 2;
      longSide = shortSide;
      shortSide = half;
    }
  }
  const bool landscape = (flags & 0x10) != 0;
  const int32_t width = landscape ? longSide : shortSide, height = landscape ? shortSide : longSide;
  Rule rule;
  rule.length(P::Edr_Style_PropertyType_Width, width);
  rule.length(P::Edr_Style_PropertyType_Height, height);
  long err = rule.setOn(s->doc, parent);
  if (err == 0) {
    s->pageWidth = width;
    s->pageHeight = height;
  }
  return err;
}

long jpeg(State *s, Source *src, Edr_Object *parent) {
  constexpr uint64_t kFixed = 68;
  if (s->size < kFixed) return DrawFile_Err_Truncated;
  uint8_t h[44];
  if (long err = readBlock(src, h, sizeof h)) return err;
  const int32_t width = i32(h), height = i32(h + 4), xResolution = i32(h + 8);
  const int32_t a = i32(h + 16), d = i32(h + 28);
  const uint32_t length = u32(h + 40);
  // The data must lie inside the object, which is checked before anything is allocated for it.
  if (length > s->size - kFixed) return DrawFile_Err_Truncated;
  const uint64_t padded = (uint64_t{length} + 3) & ~uint64_t{3};
  uint8_t *data = nullptr;
  size_t capacity = 0;
  long err = readGrowing(src, &data, &capacity, padded);
  if (err != 0) {
    Pal_Mem_free(data);
    return err;
  }
  err = addPosition(s, parent, s->box[0], fromTop(s, s->box[3]));
  Handle group(s->doc);
  if (err == 0) err = addObjectGroup(s, parent, kImage, &group);
  if (err == 0) {
    Rule rule;
    rule.length(P::Edr_Style_PropertyType_Width, fix16_mul(conv(width), a));
    rule.length(P::Edr_Style_PropertyType_Height, fix16_mul(conv(height), d));
    err = rule.setOn(s->doc, group.get());
  }
  if (err != 0) {
    Pal_Mem_free(data);
    return err;
  }
  // The memory file takes the data over, and frees it when it cannot be opened.
  File *file = nullptr;
  if ((err = File_openMemFss(data, length, 1, File_Flag_Read, &file, nullptr, s->ctx)) != 0) return err;
  return Edr_Primitive_imageFile(s->doc, group.get(), kLast, nullptr, file, xResolution, nullptr, nullptr, 0, 0,
                                 kImageFlags);
}

// Sprites, text areas, text columns, transformed sprites and every unknown type.
long skip(State *s, Source *src, Edr_Object *) { return seek(src, s->offset + s->size); }
long sprite(State *s, Source *src, Edr_Object *g) { return skip(s, src, g); }
long textarea(State *s, Source *src, Edr_Object *g) { return skip(s, src, g); }
long textcolumn(State *s, Source *src, Edr_Object *g) { return skip(s, src, g); }
long transformedsprite(State *s, Source *src, Edr_Object *g) { return skip(s, src, g); }

using Reader = long (*)(State *, Source *, Edr_Object *);

Reader readerOf(uint32_t type) {
  switch (type) {
    case kFontTable:
      return fonttable;
    case kTextObject:
    case kTransformedText:
      return text;
    case kPathObject:
      return path;
    case kSprite:
      return sprite;
    case kGroupObject:
      return group_;
    case kTaggedObject:
      return tagged;
    case kTextArea:
      return textarea;
    case kTextColumn:
      return textcolumn;
    case kOptions:
      return options;
    case kTransformedSprite:
      return transformedsprite;
    case kJpeg:
      return jpeg;
    default:
      return skip;
  }
}

// One object at the current offset: its header, then its reader. A member of a group or tagged object
// lies inside it.
long object(State *s, Source *src, Edr_Object *group) {
  const uint64_t start = s->offset;
  if (s->limit - start < kObjectHeader) return DrawFile_Err_Truncated;
  uint8_t header[kBoxedHeader];
  if (long err = readBlock(src, header, kObjectHeader)) return err;
  const uint32_t type = u32(header);
  uint64_t size = (uint64_t{u32(header + 4)} + 3) & ~uint64_t{3};
  if (size < kObjectHeader) size = kObjectHeader;
  if (size > s->limit - start) return DrawFile_Err_Truncated;
  s->type = type;
  s->size = size;
  if (type != kFontTable) {
    if (size < kBoxedHeader) return DrawFile_Err_Truncated;
    if (long err = readBlock(src, header + kObjectHeader, kBoxedHeader - kObjectHeader)) return err;
    for (int i = 0; i < 4; i++) s->box[i] = conv(i32(header + kObjectHeader + 4 * i));
  }
  if (long err = readerOf(type)(s, src, group)) return err;
  s->offset = start + size;
  // A reader that left bytes of its object unread (the padding after a JPEG's data) is moved past them.
  if (tell(src) != s->offset) return seek(src, s->offset);
  return 0;
}

// The sheet of the six style names: blocks for images and paths, a white page.
long setPageStyle(Edr *doc, Edr_Object *page) {
  Edr_StyleSheet *sheet = nullptr;
  long err = Edr_StyleSheet_create(doc, Edr_StyleSheet_Origin_Local, &sheet);
  if (err != 0) return err;
  for (uint32_t name : {kGroup, kImage, kPage, kPath, kTagged, kText}) {
    Rule rule;
    if (name == kImage || name == kPath)
      rule.keyword(P::Edr_Style_PropertyType_Display, V::Edr_Style_PropertyValue_Block);
    if (name == kPage) rule.colour(P::Edr_Style_PropertyType_BackgroundColor, 0xFFFFFF00u);
    if ((err = rule.addTo(sheet, name)) != 0) break;
  }
  if (err == 0) {
    err = Edr_addStyleSheet(doc, sheet);
  } else {
    Edr_StyleSheet_destroy(sheet);
  }
  if (err == 0) err = Edr_Obj_setGroupStyle(doc, page, kPage);
  return err;
}

long readHeader(Source *src) {
  uint8_t h[kHeaderBytes];
  if (long err = readBlock(src, h, sizeof h)) return err;
  if (std::memcmp(h, "Draw", 4) != 0) return DrawFile_Err_BadMagic;
  if (u32(h + 4) > DrawFile_MaxVersion) return DrawFile_Err_NewVersion;
  return 0;
}

// The mappings made for names the table does not hold.
void destroyFontMappings(State *s) {
  for (const FontMapping *&mapping : s->fonts) {
    if (mapping != nullptr && !isBuiltInMapping(mapping)) Pal_Mem_free(const_cast<FontMapping *>(mapping));
    mapping = nullptr;
  }
}

long import(State *s, Source *src, Edr_Object *parent) {
  Ustrdict *words = Ustrdict_create(kWords);
  if (words == nullptr) return DrawFile_Err_NoMemory;
  long err = Edr_setStringDictionary(s->doc, words);
  if (err != 0) {
    Ustrdict_destroy(words);
    return err;
  }
  if ((err = readHeader(src)) != 0) return err;
  s->offset = kFirstObject;
  Handle page(s->doc);
  if ((err = Edr_Primitive_group(s->doc, parent, kLast, 0, page.out())) != 0) return err;
  if ((err = setPageStyle(s->doc, page.get())) != 0) return err;
  for (;;) {
    bool more = false;
    if ((err = hasMore(src, &more)) != 0 || !more) return err;
    if ((err = object(s, src, page.get())) != 0) return err;
  }
}

}  // namespace

long DrawFile_translate(WenaxContext *ctx, File *file, Edr *document, Edr_Object *parent) {
  if (file == nullptr || document == nullptr) return DrawFile_Err_BadArgument;
  State s;
  s.ctx = ctx;
  s.doc = document;
  s.fonts[0] = &systemFont;
  if (ctx != nullptr && ctx->properties != nullptr)
    s.maxDepth = static_cast<uint32_t>(
        Pal_Properties_getLimit(ctx, ctx->properties, DrawFile_MaxNestingKey, DrawFile_DefaultMaxNesting, 0, 1024));
  Source src;
  initialiseSource(&src, file);
  long err = import(&s, &src, parent);
  Pal_Mem_free(s.scratch);
  deleteSource(&src);
  destroyFontMappings(&s);
  return err;
}
