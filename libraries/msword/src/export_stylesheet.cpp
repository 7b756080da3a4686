// The style sheet of the DOC save: the source's styles by istd with the styles met in the model appended,
// every style written as the modifiers by which its rules differ from its base style's, and the conversion
// of model properties into character and paragraph modifiers that the list levels and table rows use too.
#include <cstring>
#include <initializer_list>

#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "export_internal.h"
#include "msword/model.h"
#include "msword/reader.h"
#include "package/ole.h"
#include "pal/mem.h"

namespace {

// Keeps a table of style slots indexed by istd, filled from the source's styles and extended as
// new ones are met, and serialises it as an STSHI followed by one STD per slot. The conversion
// function turns one model rule into the bytes of one modifier; comparing its results for a style
// and its base gives the differences to write. Converting a font property may append to the
// context's font list, so the font table has to be written after the conversions. Borders pass
// through their own parsers, which the conversion calls.
constexpr long kNoMemory = 1;
constexpr long kBadArgument = 16;
constexpr int32_t kMinSlots = 15;
constexpr int32_t kSlotGrowth = 10;
// Nine 16-bit fields follow the length word, hence 18.
constexpr uint16_t kStshiLength = 18;
// The five 16-bit words of an STD that stand between its cbStd and its name: two of base, then
// next, bchUpe and grfstd.
constexpr uint16_t kCbSTDBaseInFile = 10;
constexpr uint16_t kStiMaxWhenSaved = 156;
constexpr uint16_t kNVerBuiltInNames = 4;
constexpr uint32_t kNewStdFlags = 0x4000;
constexpr int32_t kCharacterStyleBase = 10;
// The most bytes one converted modifier takes (the tab stops: 4 + 3 × 84).
constexpr uint32_t kSprmBytes = 260;
// With 84 stops the tab operand counts 3 × 84 + 2 = 254 bytes, which still fits its one-byte
// length; 85 would need 257. With the code and the length byte the modifier takes 257 bytes,
// inside the buffer.
constexpr int32_t kMaxTabs = 84;

using P = Edr_Style_PropertyType;

// A growable little-endian byte buffer.
struct Bytes {
  // Owned and freed by the destructor, so a Bytes must not be copied by value.
  uint8_t *data = nullptr;
  uint32_t length = 0;
  uint32_t capacity = 0;
  // Sticks once an allocation fails: later writes do nothing, so callers can write a whole record
  // and test this once at the end.
  bool failed = false;
  ~Bytes() { Pal_Mem_free(data); }
  void put(const uint8_t *b, uint32_t n) {
    if (failed || n == 0) return;
    if (length + n > capacity) {
      // Doubles from 256 until the new bytes fit, so a single large write may double more than
      // once.
      uint32_t c = capacity == 0 ? 256 : capacity;
      while (c < length + n) c *= 2;
      auto *grown = static_cast<uint8_t *>(Pal_Mem_realloc(data, c));
      if (grown == nullptr) {
        failed = true;
        return;
      }
      data = grown;
      capacity = c;
    }
    memcpy(data + length, b, n);
    length += n;
  }
  void u8(uint32_t v) {
    const uint8_t b = static_cast<uint8_t>(v);
    put(&b, 1);
  }
  void u16(uint32_t v) {
    const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    put(b, 2);
  }
  // Patches a value that was not known when its place was written, such as a record's length. A
  // position outside the written bytes is ignored.
  void set16(uint32_t at, uint32_t v) {
    if (failed || at + 2 > length) return;
    data[at] = static_cast<uint8_t>(v);
    data[at + 1] = static_cast<uint8_t>(v >> 8);
  }
};

// One converted modifier: its code and operand.
struct Sprm {
  // The writers below do not check bounds, so whatever fills this must stay within kSprmBytes.
  uint8_t bytes[kSprmBytes];
  uint32_t length = 0;
  void u8(uint32_t v) { bytes[length++] = static_cast<uint8_t>(v); }
  void u16(uint32_t v) {
    u8(v);
    u8(v >> 8);
  }
  void u32(uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  }
};

// Returns null both for a null name and for a failed allocation, so callers test the name first to
// tell the two apart.
char16_t *copyName(const char16_t *name) {
  if (name == nullptr) return nullptr;
  size_t n = 0;
  while (name[n] != 0) n++;
  auto *copy = static_cast<char16_t *>(Pal_Mem_malloc((n + 1) * sizeof(char16_t)));
  if (copy != nullptr) memcpy(copy, name, (n + 1) * sizeof(char16_t));
  return copy;
}

// Compares exactly, case included. Two null names are equal, while a null name and an empty one
// are not.
bool sameName(const char16_t *a, const char16_t *b) {
  if (a == nullptr || b == nullptr) return a == b;
  for (; *a != 0 && *a == *b; ++a, ++b) {
  }
  // The loop stops at the first difference or at the end of a, so equality here means that both
  // strings ended together.
  return *a == *b;
}

const Edr_Style_Property *property(const Edr_StyleRule *rule, int32_t id) {
  return rule != nullptr ? Edr_StyleRule_getProperty(rule, id) : nullptr;
}

bool isLength(const Edr_Style_Property *p) { return p != nullptr && p->value == Edr_Style_PropertyValue_Kind_Length; }
bool isColour(const Edr_Style_Property *p) { return p != nullptr && p->value == Edr_Style_PropertyValue_Kind_Color; }

// Value words 1 to 27 are kinds of values held in the data; 0 and the rest are keywords.
bool isKeyword(uint16_t value) { return value == 0 || value > Edr_Style_PropertyValue_Kind_Wap_Marquee; }

struct KeywordSearch {
  int32_t id;
  uint16_t keyword;
  bool found;
};

// Returns 0 even on a match, because the result travels in the search record; the stop flag ends
// the walk early.
long keywordVisitor(Edr_Style_Property *p, int, void *data, int *stop) {
  auto *s = static_cast<KeywordSearch *>(data);
  if (Edr_Style_getPropertyType(p) == s->id && isKeyword(p->value) &&
      Edr_Style_getPropertyValue(p) == s->keyword) {
    s->found = true;
    *stop = 1;
  }
  return 0;
}

// Whether any of the rule's properties of that id holds the keyword (a rule may hold several decorations).
bool hasKeyword(const Edr_StyleRule *rule, int32_t id, uint16_t keyword) {
  KeywordSearch s{id, keyword, false};
  // The iteration takes a non-const rule, but the visitor only reads, so dropping const changes
  // nothing in the rule.
  Edr_StyleRule_foreachProperty(const_cast<Edr_StyleRule *>(rule), keywordVisitor, &s);
  return s.found;
}

// The keyword of a keyword property, 0xFFFF for a property that holds a value.
uint16_t keywordOf(const Edr_Style_Property *p) {
  return isKeyword(p->value) ? p->value : 0xFFFF;
}

// Red takes the top byte and alpha the lowest: 0x12, 0x34, 0x56 with alpha 0xFF gives 0x123456FF.
uint32_t rgbaOf(const Edr_Style_Color &c) {
  return static_cast<uint32_t>(c.r) << 24 | static_cast<uint32_t>(c.g) << 16 | static_cast<uint32_t>(c.b) << 8 | c.a;
}

// Half points, halves away from zero.
int32_t halfPoints(int32_t length) {
  // Lengths are inches in 65536ths and an inch has 144 half points. Twelve points, held as 10923,
  // give 1572912, which rounds to 24. The product needs 64 bits, since a length above about 227
  // inches would overflow 32.
  const int64_t v = static_cast<int64_t>(length) * 144;
  return static_cast<int32_t>(v >= 0 ? (v + 32768) / 65536 : -((-v + 32768) / 65536));
}

// The scale is the number of target units in an inch: 72 for points, 576 for eighths of a point,
// 1440 for twips. Negative lengths are rounded on their magnitude, so -x gives the negative of the
// result for x.
int32_t rounded(int32_t length, int32_t scale) {
  const int64_t v = static_cast<int64_t>(length) * scale;
  return static_cast<int32_t>(v >= 0 ? (v + 32768) / 65536 : -((-v + 32768) / 65536));
}

// The border properties of one side: width, style, colour, colour index, space, shadow, frame.
struct SideIds {
  // The tables below are filled by position, so a change of order here must be made in them too.
  // An id of 0 stands for a property the caller does not ask for.
  int32_t width, style, colour, colourIndex, space, shadow, frame;
};
constexpr SideIds kTop = {P::Edr_Style_PropertyType_BorderTopWidth,      P::Edr_Style_PropertyType_BorderTopStyle,
                          P::Edr_Style_PropertyType_BorderTopColor,      P::Edr_Style_PropertyType_BorderTopColorIndex,
                          P::Edr_Style_PropertyType_BorderTopSpace,      P::Edr_Style_PropertyType_BorderTopShadow,
                          P::Edr_Style_PropertyType_BorderTopFrame};
constexpr SideIds kLeft = {P::Edr_Style_PropertyType_BorderLeftWidth,     P::Edr_Style_PropertyType_BorderLeftStyle,
                           P::Edr_Style_PropertyType_BorderLeftColor,     P::Edr_Style_PropertyType_BorderLeftColorIndex,
                           P::Edr_Style_PropertyType_BorderLeftSpace,     P::Edr_Style_PropertyType_BorderLeftShadow,
                           P::Edr_Style_PropertyType_BorderLeftFrame};
constexpr SideIds kBottom = {P::Edr_Style_PropertyType_BorderBottomWidth,  P::Edr_Style_PropertyType_BorderBottomStyle,
                             P::Edr_Style_PropertyType_BorderBottomColor,  P::Edr_Style_PropertyType_BorderBottomColorIndex,
                             P::Edr_Style_PropertyType_BorderBottomSpace,  P::Edr_Style_PropertyType_BorderBottomShadow,
                             P::Edr_Style_PropertyType_BorderBottomFrame};
constexpr SideIds kRight = {P::Edr_Style_PropertyType_BorderRightWidth,   P::Edr_Style_PropertyType_BorderRightStyle,
                            P::Edr_Style_PropertyType_BorderRightColor,   P::Edr_Style_PropertyType_BorderRightColorIndex,
                            P::Edr_Style_PropertyType_BorderRightSpace,   P::Edr_Style_PropertyType_BorderRightShadow,
                            P::Edr_Style_PropertyType_BorderRightFrame};
constexpr SideIds kCharacter = {P::Edr_Style_PropertyType_CharBorderWidth,      P::Edr_Style_PropertyType_CharBorderStyle,
                                P::Edr_Style_PropertyType_CharBorderColor,      P::Edr_Style_PropertyType_CharBorderColorIndex,
                                P::Edr_Style_PropertyType_CharBorderSpace,      P::Edr_Style_PropertyType_CharBorderShadow,
                                P::Edr_Style_PropertyType_CharBorderFrame};

// Each paragraph side has two codes, one for the four-byte border and one for the eight-byte
// border, sharing one set of property ids. The character border has the short form alone. Null
// means that the code is not a border.
const SideIds *sideOf(uint32_t sprm) {
  switch (sprm) {
    case 0x6424:
    case 0xC64E:
      return &kTop;
    case 0x6425:
    case 0xC64F:
      return &kLeft;
    case 0x6426:
    case 0xC650:
      return &kBottom;
    case 0x6427:
    case 0xC651:
      return &kRight;
    case 0x6865:
      return &kCharacter;
    default:
      return nullptr;
  }
}

bool isOn(const Edr_StyleRule *rule, int32_t id) {
  return id != 0 && Edr_StyleRule_getPropertyValue(rule, id) == Edr_Style_PropertyValue_On;
}

// The byte of space (points, 5 bits), shadow (bit 5) and frame (bit 6); false when a property asked for is
// missing.
bool spaceByte(const Edr_StyleRule *rule, int32_t space, int32_t shadow, int32_t frame, uint8_t *out) {
  // One missing property rejects the whole byte, so a caller never writes a shadow or frame
  // without the spacing that goes with it.
  for (int32_t id : {space, shadow, frame})
    if (id != 0 && property(rule, id) == nullptr) return false;
  uint32_t v = 0;
  // The mask keeps the points inside their five bits, clear of the flags above. Four points with a
  // shadow give 0x04 | 0x20 = 0x24.
  if (space != 0) v = static_cast<uint32_t>(rounded(Edr_Style_getPropertyLength(property(rule, space)), 72)) & 0x1F;
  if (isOn(rule, shadow)) v |= 0x20;
  if (isOn(rule, frame)) v |= 0x40;
  *out = static_cast<uint8_t>(v);
  return true;
}

// The looked-up style carries the border type in its high byte, hence the shift.
uint8_t borderType(const Edr_Style_Property *style) {
  return static_cast<uint8_t>(MSWord_Edr_Support_getBorderStyle(keywordOf(style)) >> 8);
}

// The modifier converted from the rule; false when the rule has nothing for it.
bool convert(MSWord_ExportContext *ctx, const Edr_StyleRule *rule, uint32_t sprm, Sprm *out, long *err) {
  out->length = 0;
  if (rule == nullptr) return false;
  out->u16(sprm);
  // A property that is present without the keyword writes an explicit 0, which lets a style switch
  // off what its base switches on. An absent property writes nothing.
  auto keywordFlag = [&](int32_t id, uint16_t keyword) {
    if (property(rule, id) == nullptr) return false;
    out->u8(hasKeyword(rule, id, keyword) ? 1 : 0);
    return true;
  };
  auto number16 = [&](int32_t id) {
    const Edr_Style_Property *p = property(rule, id);
    if (p == nullptr) return false;
    out->u16(static_cast<uint32_t>(Edr_Style_getPropertyNumber(p)));
    return true;
  };
  // Accepts a length only; a width or margin that holds a keyword yields no modifier.
  auto twips16 = [&](int32_t id) {
    const Edr_Style_Property *p = property(rule, id);
    if (!isLength(p)) return false;
    out->u16(MSWord_twips(Edr_Style_getPropertyLength(p)));
    return true;
  };
  // Looking up the font may add it to the context's font list, and the index found or given
  // becomes the operand. This is the one helper that can set err.
  auto font = [&](int32_t id) {
    const Edr_Style_Property *p = property(rule, id);
    if (p == nullptr || p->value != Edr_Style_PropertyValue_Kind_String || p->data.string.text == nullptr) return false;
    int32_t ftc = 0;
    *err = MSWord_Export_appendFontList(ctx, p->data.string.text, &ftc);
    if (*err != 0) return false;
    out->u16(static_cast<uint32_t>(ftc));
    return true;
  };
  auto fontSize = [&]() {
    const Edr_Style_Property *p = property(rule, P::Edr_Style_PropertyType_FontSize);
    if (!isLength(p)) return false;
    out->u16(static_cast<uint32_t>(halfPoints(Edr_Style_getPropertyLength(p))));
    return true;
  };
  auto rtl = [&]() {
    return Edr_StyleRule_getPropertyValue(rule, P::Edr_Style_PropertyType_Direction) == Edr_Style_PropertyValue_Rtl;
  };
  auto colour = [&](int32_t id, Edr_Style_Color *c) {
    const Edr_Style_Property *p = property(rule, id);
    if (!isColour(p)) return false;
    *c = Edr_Style_getPropertyColor(p);
    return true;
  };
  // The short border is a fixed operand of four bytes, so no length byte goes before it.
  auto border80 = [&]() {
    int found = 0;
    uint8_t brc[8] = {};
    uint32_t cv = 0;
    Export_Stylesheet_parseBrc(nullptr, rule, sprm, &found, brc, &cv);
    if (found == 0) return false;
    for (int i = 0; i < 4; i++) out->u8(brc[i]);
    return true;
  };
  // The long border has an operand of variable size, so its length, 8, comes first.
  auto border = [&]() {
    int found = 0;
    uint8_t brc[8] = {};
    uint32_t cv = 0;
    Export_Stylesheet_parseBrc(nullptr, rule, sprm, &found, brc, &cv);
    if (found == 0) return false;
    out->u8(8);
    for (int i = 0; i < 8; i++) out->u8(brc[i]);
    return true;
  };
  Edr_Style_Color c{};
  switch (sprm) {
    case 0x2A0C:  // sprmCHighlight
      // Highlighting can name only an indexed colour, so the model's background colour is mapped
      // to its index.
      if (!colour(P::Edr_Style_PropertyType_BackgroundColor, &c)) return false;
      out->u8(static_cast<uint32_t>(exportStandardColor(rgbaOf(c))));
      return true;
    case 0x0835:  // sprmCFBold
    case 0x085C:  // sprmCFBoldBi
      return keywordFlag(P::Edr_Style_PropertyType_FontWeight, Edr_Style_PropertyValue_Bold);
    case 0x0836:  // sprmCFItalic
    case 0x085D:  // sprmCFItalicBi
      return keywordFlag(P::Edr_Style_PropertyType_FontStyle, Edr_Style_PropertyValue_Italic);
    case 0x0837:
      return keywordFlag(P::Edr_Style_PropertyType_TextDecoration, Edr_Style_PropertyValue_LineThrough);
    case 0x0838:
      return keywordFlag(P::Edr_Style_PropertyType_TextDecoration, Edr_Style_PropertyValue_Outline);
    case 0x0839:
      return keywordFlag(P::Edr_Style_PropertyType_TextDecoration, Edr_Style_PropertyValue_Shadow);
    case 0x083A:
      return keywordFlag(P::Edr_Style_PropertyType_FontVariant, Edr_Style_PropertyValue_SmallCaps);
    case 0x083B:
      return keywordFlag(P::Edr_Style_PropertyType_TextTransform, Edr_Style_PropertyValue_Uppercase);
    case 0x083C: {  // sprmCFVanish
      const Edr_Style_Property *p = property(rule, P::Edr_Style_PropertyType_Display);
      if (p == nullptr) return false;
      // The modifier says hidden, so a display value of 0 writes 1 and other values write 0.
      out->u8(Edr_Style_getPropertyValue(p) == 0 ? 1 : 0);
      return true;
    }
    case 0x2A3E: {  // sprmCKul
      const Edr_Style_Property *p = property(rule, P::Edr_Style_PropertyType_WenaxUnderlineType);
      if (p == nullptr) return false;
      // Stays 1 for a keyword not listed below and for a property that holds a value, since
      // keywordOf gives 0xFFFF for those.
      uint32_t kul = 1;
      switch (keywordOf(p)) {
        case Edr_Style_PropertyValue_None:
        case Edr_Style_PropertyValue_Default: kul = 0; break;
        case Edr_Style_PropertyValue_ByWord: kul = 2; break;
        case Edr_Style_PropertyValue_Double: kul = 3; break;
        case Edr_Style_PropertyValue_Dotted: kul = 4; break;
        case Edr_Style_PropertyValue_Thick: kul = 6; break;
        case Edr_Style_PropertyValue_Dashed: kul = 7; break;
        case Edr_Style_PropertyValue_DotDash: kul = 9; break;
        case Edr_Style_PropertyValue_DotDotDash: kul = 10; break;
        case Edr_Style_PropertyValue_Wave: kul = 11; break;
        default: break;
      }
      out->u8(kul);
      return true;
    }
    case 0x8840:  // sprmCDxaSpace
      return number16(P::Edr_Style_PropertyType_CharSpace);
    case 0x2A42: {  // sprmCIco
      if (!colour(P::Edr_Style_PropertyType_Color, &c)) return false;
      const int index = exportStandardColor(rgbaOf(c));
      // 17 is the index for which sprmCCv below writes the full colour; here it becomes 0. Other
      // colours are written by index alone, so the two modifiers complement each other.
      out->u8(static_cast<uint32_t>(index == 17 ? 0 : index));
      return true;
    }
    case 0x4A43:  // sprmCHps
    case 0x4A61:  // sprmCHpsBi
      return fontSize();
    case 0x4845: {  // sprmCHpsPos
      const Edr_Style_Property *p = property(rule, P::Edr_Style_PropertyType_VerticalAlign);
      // A length in VerticalAlign is a raised or lowered position and is handled here; a keyword
      // is left to sprmCIss below. One property thus yields one of the two modifiers and not both.
      if (!isLength(p)) return false;
      const int32_t v = static_cast<int32_t>(static_cast<int64_t>(Edr_Style_getPropertyLength(p)) * 144 / 65536);
      out->u16(static_cast<uint32_t>(v >= 0 ? v + 1 : v - 1));
      return true;
    }
    case 0x2A48: {  // sprmCIss
      const Edr_Style_Property *p = property(rule, P::Edr_Style_PropertyType_VerticalAlign);
      if (p == nullptr || isLength(p)) return false;
      const uint16_t k = keywordOf(p);
      // Keywords other than super and sub write 0, which undoes a superscript or subscript of the
      // base style.
      out->u8(k == Edr_Style_PropertyValue_Super ? 1 : k == Edr_Style_PropertyValue_Sub ? 2 : 0);
      return true;
    }
    case 0x484B:  // sprmCHpsKern
      return number16(P::Edr_Style_PropertyType_KernThreshold);
    case 0x4A4F:  // sprmCRgFtc0
    case 0x4A51:  // sprmCRgFtc2
    case 0x4A5E:  // sprmCFtcBi
      // One model font feeds three font slots; the slot of sprmCRgFtc1 has its own property.
      return font(P::Edr_Style_PropertyType_FontFamily);
    case 0x4A50:  // sprmCRgFtc1
      return font(P::Edr_Style_PropertyType_WenaxWordFEFontFamily);
    case 0x4852:  // sprmCCharScale
      return number16(P::Edr_Style_PropertyType_CharScale);
    case 0x2A53:
      return keywordFlag(P::Edr_Style_PropertyType_TextDecoration, Edr_Style_PropertyValue_DoubleLineThrough);
    case 0x0854:
      return keywordFlag(P::Edr_Style_PropertyType_TextDecoration, Edr_Style_PropertyValue_Inset);
    case 0x0858:
      return keywordFlag(P::Edr_Style_PropertyType_TextDecoration, Edr_Style_PropertyValue_Outset);
    case 0x085A:  // sprmCFRTL
    case 0x2441:  // sprmPFBiDi
      // A left-to-right rule yields nothing. When the base style is right-to-left, the comparison
      // then falls to the reset, which writes 0.
      if (!rtl()) return false;
      out->u8(1);
      return true;
    case 0x6865:  // sprmCBrc80
      return border80();
    case 0x4866: {  // sprmCShd80: automatic foreground, the colour as background, a clear pattern
      if (!colour(P::Edr_Style_PropertyType_BackgroundShadingColor, &c)) return false;
      const int index = exportStandardColor(rgbaOf(c));
      // The background index sits above the five foreground bits: index 2 gives 2 << 5 = 0x40. A
      // colour past index 16 is written as 8, and sprmCShd, later in the list, carries its exact
      // value.
      out->u16(static_cast<uint32_t>(index <= 16 ? index : 8) << 5);
      return true;
    }
    case 0x0868: {  // sprmCFUsePgsuSettings
      const Edr_Style_Property *p = property(rule, P::Edr_Style_PropertyType_CharUsePgsuSettings);
      // A number with bit 7 set is left out altogether.
      if (p == nullptr || (Edr_Style_getPropertyNumber(p) & 0x80) != 0) return false;
      out->u8(static_cast<uint32_t>(Edr_Style_getPropertyNumber(p)));
      return true;
    }
    case 0x6870:  // sprmCCv
      // Runs the same test as sprmCIco, so the full colour is written just where that modifier
      // wrote index 0.
      if (!colour(P::Edr_Style_PropertyType_Color, &c) || exportStandardColor(rgbaOf(c)) != 17) return false;
      // Red goes in the lowest byte: 0x12, 0x34, 0x56 is stored as the bytes 12 34 56 00.
      out->u32(static_cast<uint32_t>(c.r) | static_cast<uint32_t>(c.g) << 8 | static_cast<uint32_t>(c.b) << 16);
      return true;
    case 0xCA71:  // sprmCShd
      if (!colour(P::Edr_Style_PropertyType_BackgroundShadingColor, &c)) return false;
      // The length of what follows: a four-byte automatic foreground, a four-byte background and a
      // two-byte pattern, 0 for clear.
      out->u8(10);
      out->u32(0xFF000000);
      out->u32(static_cast<uint32_t>(c.r) | static_cast<uint32_t>(c.g) << 8 | static_cast<uint32_t>(c.b) << 16);
      out->u16(0);
      return true;
    case 0x2437:  // sprmPFAutoSpaceDE
    case 0x2438:  // sprmPFAutoSpaceDN
    case 0x2431:  // sprmPFWidowControl
    case 0x2434: {  // sprmPFWordWrap
      const int32_t id = sprm == 0x2437   ? P::Edr_Style_PropertyType_SpaceEALatin
                         : sprm == 0x2438 ? P::Edr_Style_PropertyType_SpaceEANumber
                         : sprm == 0x2431 ? P::Edr_Style_PropertyType_WidowControl
                                          : P::Edr_Style_PropertyType_WordWrap;
      if (property(rule, id) == nullptr) return false;
      // The presence of the property is what counts, not its value: it writes 0, while the reset
      // for these four codes writes 1, the state of a fresh paragraph.
      out->u8(0);
      return true;
    }
    case 0x2407:  // sprmPFPageBreakBefore, which the import keeps as the paragraph's page break
      if (Edr_StyleRule_getProperty(rule, P::Edr_Style_PropertyType_WenaxBreak) == nullptr) return false;
      // A break property with some other value writes 0, which clears a page break taken from the
      // base style.
      out->u8(Edr_StyleRule_getPropertyValue(rule, P::Edr_Style_PropertyType_WenaxBreak) ==
                      Edr_Style_PropertyValue_BreakPage
                  ? 1
                  : 0);
      return true;
    case 0x841A:  // sprmPDxaWidth
      return twips16(P::Edr_Style_PropertyType_Width);
    case 0x6412: {  // sprmPDyaLine
      const Edr_Style_Property *p = property(rule, P::Edr_Style_PropertyType_WenaxLineHeight);
      if (p == nullptr || p->value != Edr_Style_PropertyValue_Kind_LineHeight) return false;
      const Edr_Style_LineHeight *h = Edr_Style_getPropertyLineHeight(p);
      // The two words are the spacing and whether it is a multiple of lines. A height of an
      // unknown kind, or none, leaves both at 0.
      int32_t line = 0, multiple = 0;
      if (h != nullptr && h->kind == Edr_Style_LineHeight_Absolute) {
        // An exact height is told from a minimum by its sign: exactly 12 points is -240, at least
        // 12 points is 240.
        line = -static_cast<int16_t>(MSWord_twips(h->value));
      } else if (h != nullptr && h->kind == Edr_Style_LineHeight_AtLeast) {
        line = static_cast<int16_t>(MSWord_twips(h->value));
      } else if (h != nullptr && h->kind == Edr_Style_LineHeight_Relative) {
        // Rounded to the nearest 240th, which keeps the lines the import read (a truncated division lost one).
        line = static_cast<int32_t>(((static_cast<int64_t>(h->value) + 50) / 100 * 240 + 32768) / 65536);
        multiple = 1;
      }
      out->u16(static_cast<uint32_t>(line));
      out->u16(static_cast<uint32_t>(multiple));
      return true;
    }
    case 0xA413:
      return twips16(P::Edr_Style_PropertyType_MarginTop);
    case 0xA414:
      return twips16(P::Edr_Style_PropertyType_MarginBottom);
    case 0x840E:
    case 0x845D:
      // Both codes for the right indent take the same property and value; the left indent and the
      // first-line indent below are paired in the same way.
      return twips16(P::Edr_Style_PropertyType_MarginRight);
    case 0x840F:
    case 0x845E:
      return twips16(P::Edr_Style_PropertyType_MarginLeft);
    case 0x8411:
    case 0x8460:
      return twips16(P::Edr_Style_PropertyType_TextIndent);
    case 0x2403: {  // sprmPJc80
      const Edr_Style_Property *p = property(rule, P::Edr_Style_PropertyType_TextAlign);
      if (p == nullptr) return false;
      const uint16_t k = keywordOf(p);
      // Left and keywords not named here come out as 0.
      out->u8(k == Edr_Style_PropertyValue_Center ? 1 : k == Edr_Style_PropertyValue_Right ? 2
              : k == Edr_Style_PropertyValue_Justify ? 3 : 0);
      return true;
    }
    case 0x2461: {  // sprmPJc: the logical alignment of a right-to-left paragraph
      const Edr_Style_Property *p = property(rule, P::Edr_Style_PropertyType_TextAlign);
      // A left-to-right paragraph has nothing to add to sprmPJc80, so the modifier is left out.
      if (p == nullptr || !rtl()) return false;
      const uint16_t k = keywordOf(p);
      // The sides swap against sprmPJc80: here right is the leading side and gives 0, while left
      // gives 2. Centred and justified text keep their numbers.
      out->u8(k == Edr_Style_PropertyValue_Center ? 1 : k == Edr_Style_PropertyValue_Left ? 2
              : k == Edr_Style_PropertyValue_Justify ? 3 : 0);
      return true;
    }
    case 0xC60D: {  // sprmPChgTabsPapx
      const Edr_Style_Property *p = property(rule, P::Edr_Style_PropertyType_WenaxTabstopArray);
      const Edr_Style_Tabstops *tabs =
          p != nullptr && p->value == Edr_Style_PropertyValue_Kind_Tabstops ? Edr_Style_getPropertyTabstops(p) : nullptr;
      if (tabs == nullptr) return false;
      // Stops beyond the 84th are dropped, as the one-byte length could not count them.
      const int32_t n = tabs->count < 0 ? 0 : tabs->count > kMaxTabs ? kMaxTabs : tabs->count;
      const Edr_Style_Tabstop *stops = Edr_Style_Tabstops_stops(tabs);
      // The length covers the two counts, two bytes per position and one per descriptor. Two stops
      // give 3 × 2 + 2 = 8: counts 0 and 2, four bytes of positions, two of descriptors.
      out->u8(static_cast<uint32_t>(3 * n + 2));
      // No stops are deleted: stops of the base style that the new rule lacks are not listed for
      // removal.
      out->u8(0);
      out->u8(static_cast<uint32_t>(n));
      // The positions go out together before the descriptors, so two passes over the stops are
      // needed.
      for (int32_t i = 0; i < n; i++) out->u16(MSWord_twips(stops[i].position));
      for (int32_t i = 0; i < n; i++) {
        // The low three bits are the alignment, where 5 is written as 6. The next three bits pass
        // through unchanged.
        uint32_t jc = stops[i].flags & 7;
        if (jc == 5) jc = 6;
        out->u8(jc | (stops[i].flags & 0x38));
      }
      return true;
    }
    case 0x6424:
    case 0x6425:
    case 0x6426:
    case 0x6427:
      return border80();
    case 0xC64E:
    case 0xC64F:
    case 0xC650:
    case 0xC651:
      return border();
    default:
      return false;
  }
}

// The operand that undoes a modifier, as fresh character and paragraph properties hold it; false for the
// modifiers that have none.
bool reset(uint32_t sprm, Sprm *out) {
  out->length = 0;
  switch (sprm) {
    case 0x484B:
    case 0x4852:
    case 0x0868:
    case 0x6865:
    case 0xC60D:
      // For these codes the caller writes nothing, so the value of the base style stays in force.
      return false;
    default:
      break;
  }
  out->u16(sprm);
  switch (sprm) {
    case 0x4A43:
    case 0x4A61:
      // Twenty half points, the ten-point size of fresh character properties.
      out->u16(20);
      return true;
    case 0x2431:
    case 0x2434:
    case 0x2437:
    case 0x2438:
      out->u8(1);
      return true;
    case 0x6412:
      // 240 with the multiple flag set is single line spacing.
      out->u16(240);
      out->u16(1);
      return true;
    case 0xCA71:
      out->u8(10);
      for (int i = 0; i < 10; i++) out->u8(0);
      return true;
    case 0xC64E:
    case 0xC64F:
    case 0xC650:
    case 0xC651:
      out->u8(8);
      for (int i = 0; i < 8; i++) out->u8(0);
      return true;
    default:
      break;
  }
  // Zero of the operand's size, which the modifier's top three bits give.
  static constexpr uint32_t kOperand[8] = {1, 1, 2, 4, 2, 2, 0, 3};
  // Examples: 0x2A42 >> 13 is 1, one byte; 0x4845 gives 2, two bytes; 0x6424 gives 3, four bytes.
  // Entry 6 is the variable size, whose codes have been dealt with above.
  for (uint32_t i = 0; i < kOperand[sprm >> 13]; i++) out->u8(0);
  return true;
}

// A copy of the rule of the selector, or an empty rule when the document has none (0 is no rule at all).
long fetchRule(Edr *doc, int32_t atom, Edr_StyleRule **rule) {
  *rule = nullptr;
  if (atom == 0) return 0;
  long err = Edr_StyleSheet_findRuleBySelector(doc, static_cast<uint32_t>(atom), rule);
  if (err == 0 && *rule == nullptr) err = Edr_StyleRule_create(rule);
  return err;
}

// Gives null for an istd outside the table and for an empty slot, so a style whose base is missing
// is handled like one without a base.
const Export_StyleSlot *slotOf(const Export_Stylesheet *sheet, int32_t istd) {
  if (istd < 0 || istd >= sheet->count) return nullptr;
  const Export_StyleSlot *slot = &sheet->entries[istd];
  return slot->sti == kExportNoStyle ? nullptr : slot;
}

struct DefaultsWalk {
  Export_Stylesheet *sheet;
  long err;
};

// Takes the document's defaults from the rule of the plain paragraph selector: the standard fonts
// for the STSHI and the default tab width for the document properties. Errors are kept in the walk
// record, as the visitor itself returns 0.
long defaultsVisitor(Edr_StyleRule *rule, int *stop, void *data) {
  auto *w = static_cast<DefaultsWalk *>(data);
  if (Edr_StyleRule_getSimpleSelector(rule) != msword_model::kParagraph) return 0;
  MSWord_ExportContext *ctx = w->sheet->context;
  const Edr_Style_Property *p = Edr_StyleRule_getProperty(rule, P::Edr_Style_PropertyType_FontFamily);
  int32_t ftc = 0;
  if (p != nullptr && p->value == Edr_Style_PropertyValue_Kind_String && p->data.string.text != nullptr) {
    w->err = MSWord_Export_appendFontList(ctx, p->data.string.text, &ftc);
    Export_Stshi_setRgFtc(w->sheet->stshi, 0, static_cast<uint16_t>(ftc));
    // The main font fills the second slot as well, as a fallback; the property read next replaces
    // it when present.
    Export_Stshi_setRgFtc(w->sheet->stshi, 1, static_cast<uint16_t>(ftc));
  }
  p = Edr_StyleRule_getProperty(rule, P::Edr_Style_PropertyType_WenaxWordFEFontFamily);
  if (w->err == 0 && p != nullptr && p->value == Edr_Style_PropertyValue_Kind_String && p->data.string.text != nullptr) {
    w->err = MSWord_Export_appendFontList(ctx, p->data.string.text, &ftc);
    Export_Stshi_setRgFtc(w->sheet->stshi, 1, static_cast<uint16_t>(ftc));
  }
  p = Edr_StyleRule_getProperty(rule, P::Edr_Style_PropertyType_WenaxTabstopWidth);
  // Changes the context, not the sheet: creating a sheet sets the default tab width. Half an inch,
  // 32768, becomes 720 twips.
  if (isLength(p)) ctx->dop.dxaTab = static_cast<uint16_t>(rounded(Edr_Style_getPropertyLength(p), 1440));
  if (w->err != 0) *stop = 1;
  return 0;
}

struct BuildWalk {
  MSWord_ExportContext *context;
  uint32_t atom;
  const uint32_t *list;
  Export_Grpprl *grpprl;
  long err;
};

long buildVisitor(Edr_StyleRule *rule, int *stop, void *data) {
  auto *w = static_cast<BuildWalk *>(data);
  // Goes on after a match, so when several rules carry the selector their modifiers are appended
  // in the order of the walk.
  if (Edr_StyleRule_getSimpleSelector(rule) != w->atom) return 0;
  w->err = Export_Stylesheet_parseSprm(w->context, rule, w->list, w->grpprl);
  if (w->err != 0) *stop = 1;
  return 0;
}

}  // namespace

// The order here is the order of the modifiers in the file, and 0 ends the list. Index forms stand
// before the exact forms of the same property, as 0x2A42 before 0x6870 and 0x4866 before 0xCA71,
// so the exact value is applied last. A new code needs a case in convert, and in reset if plain
// zeros do not undo it.
const uint32_t _chpSprms[] = {0x2A0C, 0x0835, 0x0836, 0x0837, 0x0838, 0x0839, 0x083A, 0x083B, 0x083C, 0x2A3E,
                              0x8840, 0x2A42, 0x4A43, 0x4845, 0x2A48, 0x484B, 0x4A4F, 0x4A50, 0x4A51, 0x4852,
                              0x2A53, 0x0854, 0x0858, 0x085A, 0x085C, 0x085D, 0x4A5E, 0x4A61, 0x6865, 0x4866,
                              0x0868, 0x6870, 0xCA71, 0};
// Also ended by 0. The four short borders come before the four long ones, and sprmPJc80 before
// sprmPJc, so the fuller form is applied last.
const uint32_t _papSprms[] = {0x2441, 0x2437, 0x2438, 0x2431, 0x2434, 0x2407, 0x841A, 0x6412, 0xA413, 0xA414,
                              0x840E, 0x845D, 0x840F, 0x845E, 0x8411, 0x8460, 0x2403, 0x2461, 0xC60D,
                              0x6424, 0x6426, 0x6427, 0x6425, 0xC64E, 0xC650, 0xC651, 0xC64F, 0};

// ---------------------------------------------------------------------------------------------------------
// The STSHI.

long Export_Stshi_create(Export_Stshi **stshi) {
  *stshi = static_cast<Export_Stshi *>(Pal_Mem_calloc(1, sizeof(Export_Stshi)));
  // The memory is zeroed, so fields that are not set afterwards, such as the third standard font,
  // are written as 0.
  return *stshi == nullptr ? kNoMemory : 0;
}
void Export_Stshi_destroy(Export_Stshi *stshi) { Pal_Mem_free(stshi); }
void Export_Stshi_setCstd(Export_Stshi *stshi, uint16_t cstd) { stshi->cstd = cstd; }
uint16_t Export_Stshi_getCstd(const Export_Stshi *stshi) { return stshi->cstd; }
void Export_Stshi_setCbSTDBaseInFile(Export_Stshi *stshi, uint16_t cb) { stshi->cbSTDBaseInFile = cb; }
void Export_Stshi_setIstdMaxFixedWhenSaved(Export_Stshi *stshi, uint16_t istd) { stshi->istdMaxFixedWhenSaved = istd; }
uint16_t Export_Stshi_getIstdMaxFixedWhenSaved(const Export_Stshi *stshi) { return stshi->istdMaxFixedWhenSaved; }
void Export_Stshi_setStiMaxWhenSaved(Export_Stshi *stshi, uint16_t sti) { stshi->stiMaxWhenSaved = sti; }
void Export_Stshi_setNVerBuiltInNamesWhenSaved(Export_Stshi *stshi, uint16_t n) { stshi->nVerBuiltInNamesWhenSaved = n; }
void Export_Stshi_setFStdStylenamesWritten(Export_Stshi *stshi, int written) {
  // Touches bit 0 alone and leaves the other flags as they are.
  stshi->flags = static_cast<uint16_t>(written != 0 ? stshi->flags | 1 : stshi->flags & ~1u);
}
void Export_Stshi_setRgFtc(Export_Stshi *stshi, int index, uint16_t ftc) {
  // An index outside the three fonts is ignored without an error.
  if (index >= 0 && index < 3) stshi->rgftcStandardChpStsh[index] = ftc;
}

// Writes the length word and nine fields, 20 bytes in all. The position and size are handed back
// only after the write has succeeded, and either pointer may be null.
long Export_Stshi_writeSTSHI(const Export_Stshi *stshi, Ole_stream *stream, uint32_t *fc, uint32_t *lcb) {
  Bytes b;
  b.u16(kStshiLength);
  for (uint16_t v : {stshi->cstd, stshi->cbSTDBaseInFile, stshi->flags, stshi->stiMaxWhenSaved,
                     stshi->istdMaxFixedWhenSaved, stshi->nVerBuiltInNamesWhenSaved, stshi->rgftcStandardChpStsh[0],
                     stshi->rgftcStandardChpStsh[1], stshi->rgftcStandardChpStsh[2]})
    b.u16(v);
  if (b.failed) return kNoMemory;
  const uint32_t start = Ole_stream_tell(stream);
  long err = Ole_stream_writeGeneric(stream, b.data, b.length);
  if (err != 0) return err;
  if (fc != nullptr) *fc = start;
  if (lcb != nullptr) *lcb = b.length;
  return 0;
}

// ---------------------------------------------------------------------------------------------------------
// One STD.

long Export_Std_create(Export_Std **std) {
  *std = static_cast<Export_Std *>(Pal_Mem_calloc(1, sizeof(Export_Std)));
  // The base word packs the sti in bits 0 to 11, flags above it, the kind of style in bits 16 to
  // 19 and the base style's istd in bits 20 to 31. The next word holds the number of property
  // lists in its low four bits and the following style's istd above. Both istds and the sti start
  // as 0x0FFF, none.
  if (*std == nullptr) return kNoMemory;
  (*std)->base = 0x0FFFu | kNewStdFlags | 0x0FFFu << 20;
  (*std)->next = 0x0FFFu << 4;
  return 0;
}

// The STD owns its name and the property lists added to it, so they go with it.
void Export_Std_destroy(Export_Std *std) {
  if (std == nullptr) return;
  for (auto &u : std->upx) Export_Grpprl_destroy(u.grpprl);
  Pal_Mem_free(std->name);
  Pal_Mem_free(std);
}

void Export_Std_setSti(Export_Std *std, uint32_t sti) { std->base = (std->base & ~0x0FFFu) | (sti & 0x0FFF); }
uint32_t Export_Std_getSti(const Export_Std *std) { return std->base & 0x0FFF; }
void Export_Std_setSgc(Export_Std *std, uint32_t sgc) { std->base = (std->base & ~0x000F0000u) | (sgc & 0x0F) << 16; }
void Export_Std_setIstdBase(Export_Std *std, uint32_t istd) {
  std->base = (std->base & 0x000FFFFFu) | (istd & 0x0FFF) << 20;
}
// Keeps the count in the low four bits, so it may be called before or after lists are added: istd
// 5 with two lists gives 0x0052.
void Export_Std_setIstdNext(Export_Std *std, uint32_t istd) {
  std->next = static_cast<uint16_t>((std->next & 0x000F) | (istd & 0x0FFF) << 4);
}

// Copies the name without a terminator and keeps its length apart; the writer adds the terminator.
// A null or empty name clears the old one and succeeds. The length stops at 0xFFFF units, the most
// its 16-bit count can hold.
long Export_Std_setXstzName(Export_Std *std, const char16_t *name) {
  Pal_Mem_free(std->name);
  std->name = nullptr;
  std->nameLength = 0;
  int32_t n = 0;
  while (name != nullptr && name[n] != 0 && n < 0xFFFF) n++;
  if (n == 0) return 0;
  std->name = static_cast<char16_t *>(Pal_Mem_malloc(static_cast<size_t>(n) * sizeof(char16_t)));
  if (std->name == nullptr) return kNoMemory;
  memcpy(std->name, name, static_cast<size_t>(n) * sizeof(char16_t));
  std->nameLength = n;
  return 0;
}

namespace {

// Takes over the list whether it succeeds or not: with both places used it destroys the list and
// returns an error. Callers must not destroy it after this call. An istd below 0 marks a list
// written without one in front.
long addUpx(Export_Std *std, int32_t istd, Export_Grpprl *grpprl) {
  const uint32_t cupx = std->next & 0x0F;
  if (cupx >= 2) {
    Export_Grpprl_destroy(grpprl);
    return kBadArgument;
  }
  std->upx[cupx].grpprl = grpprl;
  std->upx[cupx].istd = istd;
  std->next = static_cast<uint16_t>((std->next & ~0x000Fu) | (cupx + 1));
  return 0;
}

}  // namespace

// For a paragraph style this must come before the character list, as lists are written in the
// order they were added.
long Export_Std_addPapxUpx(Export_Std *std, int32_t istd, Export_Grpprl *grpprl) { return addUpx(std, istd, grpprl); }
long Export_Std_addChpxUpx(Export_Std *std, Export_Grpprl *grpprl) { return addUpx(std, -1, grpprl); }

// Builds the record in memory, since its size stands at the front and is known only at the end,
// then writes it in one go. Each property list starts at an even offset, and a last odd byte is
// padded too.
long Export_Std_writeSTD(const Export_Std *std, Ole_stream *stream, uint32_t *fc, uint32_t *lcb) {
  Bytes b;
  b.u16(0);  // cbStd, set below
  b.u16(std->base & 0xFFFF);
  b.u16(std->base >> 16);
  b.u16(std->next);
  b.u16(0);  // bchUpe, set below
  b.u16(std->grfstd);
  b.u16(static_cast<uint32_t>(std->nameLength));
  for (int32_t i = 0; i < std->nameLength; i++) b.u16(std->name[i]);
  // The name's terminator, which its length does not count.
  b.u16(0);
  const uint32_t cupx = std->next & 0x0F;
  for (uint32_t i = 0; i < cupx && i < 2; i++) {
    // Offsets count from the byte after cbStd.
    if ((b.length - 2) % 2 != 0) b.u8(0);
    const Export_Grpprl *list = std->upx[i].grpprl;
    const uint32_t n = list != nullptr ? list->length : 0;
    const bool withIstd = std->upx[i].istd >= 0;
    // The size counts the istd but not the padding: a character list of 3 bytes is stored as size
    // 3, three bytes and one pad byte.
    b.u16(n + (withIstd ? 2 : 0));
    if (withIstd) b.u16(static_cast<uint32_t>(std->upx[i].istd));
    if (n != 0) b.put(list->bytes, n);
  }
  if ((b.length - 2) % 2 != 0) b.u8(0);
  if (b.failed) return kNoMemory;
  // cbStd leaves out its own two bytes, while the size handed back to the caller includes them.
  const uint32_t cbStd = b.length - 2;
  if (cbStd > 0xFFFF) return kBadArgument;
  b.set16(0, cbStd);
  // The same size goes into bchUpe, which sits 6 bytes past cbStd, after the two words of base and
  // the next word.
  b.set16(2 + 6, cbStd);
  const uint32_t start = Ole_stream_tell(stream);
  long err = Ole_stream_writeGeneric(stream, b.data, b.length);
  if (err != 0) return err;
  if (fc != nullptr) *fc = start;
  if (lcb != nullptr) *lcb = b.length;
  return 0;
}

// ---------------------------------------------------------------------------------------------------------
// The sheet.

long Export_Stylesheet_create(MSWord_ExportContext *ctx, Export_Stylesheet **out) {
  *out = nullptr;
  auto *sheet = static_cast<Export_Stylesheet *>(Pal_Mem_calloc(1, sizeof(Export_Stylesheet)));
  if (sheet == nullptr) return kNoMemory;
  sheet->context = ctx;
  const Export_PrivData *priv = ctx->privData;
  const int32_t sourceCount = priv != nullptr && priv->styleTable != nullptr ? priv->styleCount : 0;
  // At least 15 slots exist even without source styles; the extra ones stay empty and can be found
  // by their istd.
  const int32_t count = sourceCount > kMinSlots ? sourceCount : kMinSlots;
  int32_t fixed = priv != nullptr ? priv->istdMaxFixedWhenSaved : 0;
  // A saved value below 16, or none, becomes 15; 20 stays 20.
  if (fixed < 16) fixed = kMinSlots;
  long err = Export_Stshi_create(&sheet->stshi);
  if (err == 0) {
    Export_Stshi_setCstd(sheet->stshi, static_cast<uint16_t>(count));
    Export_Stshi_setCbSTDBaseInFile(sheet->stshi, kCbSTDBaseInFile);
    Export_Stshi_setFStdStylenamesWritten(sheet->stshi, 1);
    Export_Stshi_setStiMaxWhenSaved(sheet->stshi, kStiMaxWhenSaved);
    Export_Stshi_setNVerBuiltInNamesWhenSaved(sheet->stshi, kNVerBuiltInNames);
    Export_Stshi_setIstdMaxFixedWhenSaved(sheet->stshi, static_cast<uint16_t>(fixed));
    sheet->entries = static_cast<Export_StyleSlot *>(Pal_Mem_calloc(static_cast<size_t>(count), sizeof(Export_StyleSlot)));
    if (sheet->entries == nullptr) err = kNoMemory;
  }
  if (err == 0) {
    // Set only once the array exists, as destroying the sheet walks this many entries.
    sheet->count = count;
    for (int32_t i = 0; i < count && err == 0; i++) {
      Export_StyleSlot &slot = sheet->entries[i];
      // Zeroed memory is not an empty slot, since 0 is a valid sti, so the marker has to be set by
      // hand.
      slot.sti = kExportNoStyle;
      slot.istdBase = kExportNoStyle;
      if (i >= sourceCount || priv->styleTable[i].sti == kExportNoStyle) continue;
      const Export_Style &style = priv->styleTable[i];
      slot.sti = style.sti;
      slot.istdBase = style.istdBase;
      slot.paragraphRule = style.paragraphRule;
      slot.characterRule = style.textRule;
      // A style with a paragraph rule is of kind 1, a paragraph style; one without is written as
      // kind 2, a character style. The writer picks the property lists by this.
      slot.sgc = style.paragraphRule != 0 ? 1 : 2;
      // The name is copied, so the sheet does not depend on the source's table staying alive. A
      // failed copy sets err, which ends the loop.
      if (style.name != nullptr && (slot.name = copyName(style.name)) == nullptr) err = kNoMemory;
    }
  }
  if (err == 0 && ctx->document != nullptr) {
    DefaultsWalk walk{sheet, 0};
    err = Edr_StyleSheet_traverse(ctx->document, defaultsVisitor, &walk, nullptr);
    // The visitor reports success to the traversal even when it fails, so its own error has to be
    // picked up here.
    if (err == 0) err = walk.err;
  }
  if (err != 0) {
    Export_Stylesheet_destroy(sheet);
    return err;
  }
  *out = sheet;
  return 0;
}

// Copes with a sheet that was only partly built, which is how a failed creation cleans up. The
// slots' rules are selector numbers and need no release.
void Export_Stylesheet_destroy(Export_Stylesheet *sheet) {
  if (sheet == nullptr) return;
  for (int32_t i = 0; sheet->entries != nullptr && i < sheet->count; i++) Pal_Mem_free(sheet->entries[i].name);
  Pal_Mem_free(sheet->entries);
  Export_Stshi_destroy(sheet->stshi);
  Pal_Mem_free(sheet);
}

// A built-in style is found by its sti alone. User styles share one sti, so they are told apart by
// name or, without a name, by the paragraph rule or else the character rule.
int32_t Export_Stylesheet_find(const Export_Stylesheet *sheet, int32_t sti, const char16_t *name, int32_t paragraphRule,
                               int32_t characterRule) {
  for (int32_t i = 0; i < sheet->count; i++) {
    const Export_StyleSlot &slot = sheet->entries[i];
    if (slot.sti != sti) continue;
    if (sti != kExportUserStyle) return i;
    if (name != nullptr ? sameName(slot.name, name)
        : paragraphRule != 0 ? slot.paragraphRule == paragraphRule
                             : slot.characterRule == characterRule)
      return i;
  }
  return kExportNoStyle;
}

// Appends a slot and hands back its istd. It may move the array, so pointers to slots taken before
// the call are no longer valid.
long Export_Stylesheet_add(Export_Stylesheet *sheet, int32_t sti, const char16_t *name, int32_t paragraphRule,
                           int32_t characterRule, int32_t *istd) {
  // An istd has 12 bits and 0x0FFF means none; the limit keeps new ones at 0x0FFD or below.
  if (sheet->count >= 0x0FFE) return kBadArgument;
  if (sheet->spare == 0) {
    // With no spare slots the array is exactly full, so count is its capacity. A fresh sheet of 15
    // grows to 25 on the first addition, which leaves 9 spare after it.
    const size_t capacity = static_cast<size_t>(sheet->count + kSlotGrowth);
    auto *grown = static_cast<Export_StyleSlot *>(Pal_Mem_realloc(sheet->entries, capacity * sizeof(Export_StyleSlot)));
    if (grown == nullptr) return kNoMemory;
    memset(grown + sheet->count, 0, kSlotGrowth * sizeof(Export_StyleSlot));
    sheet->entries = grown;
    sheet->spare = kSlotGrowth;
  }
  char16_t *copy = nullptr;
  // A failure here leaves the grown array with its spare slots unused, so the sheet remains
  // consistent and the call can be repeated.
  if (name != nullptr && (copy = copyName(name)) == nullptr) return kNoMemory;
  // The STSHI's count and the sheet's count start equal and advance together, so this is the first
  // unused slot.
  const int32_t at = Export_Stshi_getCstd(sheet->stshi);
  Export_StyleSlot &slot = sheet->entries[at];
  slot.sti = sti;
  slot.name = copy;
  slot.paragraphRule = paragraphRule;
  slot.characterRule = characterRule;
  slot.sgc = paragraphRule != 0 ? 1 : 2;
  // A new paragraph style is based on istd 0 and a new character style on istd 10, so both are
  // written as differences from those.
  slot.istdBase = paragraphRule != 0 ? 0 : kCharacterStyleBase;
  Export_Stshi_setCstd(sheet->stshi, static_cast<uint16_t>(at + 1));
  sheet->count++;
  sheet->spare--;
  *istd = at;
  return 0;
}

// Writes everything the rule sets, in list order, with no base to compare against. On an error the
// modifiers already added stay in the list, so the caller should drop it.
long Export_Stylesheet_parseSprm(MSWord_ExportContext *ctx, const Edr_StyleRule *rule, const uint32_t *list,
                                 Export_Grpprl *grpprl) {
  Sprm s;
  for (; list != nullptr && *list != 0; list++) {
    long err = 0;
    if (convert(ctx, rule, *list, &s, &err)) err = Export_Grpprl_addPrl(grpprl, s.bytes, s.length);
    if (err != 0) return err;
  }
  return 0;
}

long Export_Stylesheet_parseSprmChp(Export_Stylesheet *sheet, const Edr_StyleRule *rule, Export_Grpprl *grpprl) {
  return Export_Stylesheet_parseSprm(sheet->context, rule, _chpSprms, grpprl);
}

// Writes what turns the base rule into the new one. Equal modifiers are skipped, and new or
// changed ones are written as they are. One that only the base has is undone by its reset: a bold
// base, 0x0835 with 1, against a rule without a weight writes 0x0835 with 0.
long Export_Stylesheet_compare(Export_Stylesheet *sheet, const Edr_StyleRule *baseRule, const Edr_StyleRule *newRule,
                               const uint32_t *list, Export_Grpprl *grpprl) {
  Sprm mine, theirs;
  for (; list != nullptr && *list != 0; list++) {
    long err = 0;
    const bool inNew = convert(sheet->context, newRule, *list, &mine, &err);
    if (err != 0) return err;
    // Converting the base may also add its font to the font list, even if nothing is written for
    // it.
    const bool inBase = convert(sheet->context, baseRule, *list, &theirs, &err);
    if (err != 0) return err;
    if (inNew) {
      // The bytes include the code and operands vary in length, so the lengths are compared before
      // the contents.
      if (!inBase || theirs.length != mine.length || memcmp(theirs.bytes, mine.bytes, mine.length) != 0)
        err = Export_Grpprl_addPrl(grpprl, mine.bytes, mine.length);
    } else if (inBase && reset(*list, &mine)) {
      err = Export_Grpprl_addPrl(grpprl, mine.bytes, mine.length);
    }
    if (err != 0) return err;
  }
  return 0;
}

// Used for a style without a base, whose properties are written in full. Kind 2 picks the
// character modifiers and other kinds the paragraph ones. Selector 0 leaves the list empty.
long Export_Stylesheet_buildGrpprl(Export_Stylesheet *sheet, int kind, int32_t atom, Export_Grpprl *grpprl) {
  if (atom == 0 || sheet->context->document == nullptr) return 0;
  BuildWalk walk{sheet->context, static_cast<uint32_t>(atom), kind == 2 ? _chpSprms : _papSprms, grpprl, 0};
  long err = Edr_StyleSheet_traverse(sheet->context->document, buildVisitor, &walk, nullptr);
  return err != 0 ? err : walk.err;
}

long Export_Stylesheet_diffPap(Export_Stylesheet *sheet, int32_t istdBase, int32_t paragraphRule, Export_Grpprl *grpprl) {
  const Export_StyleSlot *base = slotOf(sheet, istdBase);
  const int32_t baseAtom = base != nullptr ? base->paragraphRule : 0;
  // Sharing the base's rule, or having none where the base has none, means that there is no
  // difference to write.
  if (paragraphRule == baseAtom) return 0;
  Edr *doc = sheet->context->document;
  Edr_StyleRule *rule = nullptr;
  Edr_StyleRule *baseRule = nullptr;
  long err = fetchRule(doc, paragraphRule, &rule);
  if (err == 0) err = fetchRule(doc, baseAtom, &baseRule);
  // A style without a rule of its own is compared as an empty rule, so the properties of its base
  // are reset, not inherited.
  if (err == 0 && rule == nullptr) err = Edr_StyleRule_create(&rule);
  if (err == 0)
    err = baseRule != nullptr ? Export_Stylesheet_compare(sheet, baseRule, rule, _papSprms, grpprl)
                              : Export_Stylesheet_parseSprm(sheet->context, rule, _papSprms, grpprl);
  Edr_StyleRule_destroy(rule);
  Edr_StyleRule_destroy(baseRule);
  return err;
}

// The rule compared is the character rule, merged into a copy of the paragraph rule when one is
// given. With no character rule on either side nothing is written, even if a paragraph rule was
// passed.
long Export_Stylesheet_diffChp(Export_Stylesheet *sheet, int32_t istdBase, int32_t paragraphRule, int32_t characterRule,
                               Export_Grpprl *grpprl) {
  const Export_StyleSlot *base = slotOf(sheet, istdBase);
  Edr *doc = sheet->context->document;
  Edr_StyleRule *character = nullptr;
  Edr_StyleRule *paragraph = nullptr;
  Edr_StyleRule *baseRule = nullptr;
  long err = fetchRule(doc, characterRule, &character);
  if (err == 0) err = fetchRule(doc, paragraphRule, &paragraph);
  if (err == 0 && base != nullptr) err = fetchRule(doc, base->characterRule, &baseRule);
  if (err == 0 && (character != nullptr || baseRule != nullptr)) {
    // A missing character rule stands for the base's own, so by itself it yields no differences.
    // The paragraph case above starts from an empty rule instead.
    if (character == nullptr) err = Edr_StyleRule_copy(&character, baseRule);
    const Edr_StyleRule *compared = character;
    if (err == 0 && paragraph != nullptr) {
      int changed = 0;
      // The merge changes the fetched copy of the paragraph rule, not the one in the document.
      err = Edr_StyleRule_mergeRule(paragraph, character, 0, &changed);
      compared = paragraph;
    }
    if (err == 0)
      err = baseRule != nullptr ? Export_Stylesheet_compare(sheet, baseRule, compared, _chpSprms, grpprl)
                                : Export_Stylesheet_parseSprm(sheet->context, compared, _chpSprms, grpprl);
  }
  Edr_StyleRule_destroy(character);
  Edr_StyleRule_destroy(paragraph);
  Edr_StyleRule_destroy(baseRule);
  return err;
}

// Fills the four bytes in turn: width, type, colour index, then space with its flags. The width
// decides whether there is a border at all. A later property that is missing ends the work with
// found still set and the remaining bytes 0.
long Export_Stylesheet_parseRawBrc80(const Edr_StyleRule *rule, int32_t style, int32_t colour, int32_t width,
                                     int32_t space, int32_t colourIndex, int32_t shadow, int32_t frame, int *found,
                                     uint8_t brc[4]) {
  *found = 0;
  memset(brc, 0, 4);
  const Edr_Style_Property *w = property(rule, width);
  if (w == nullptr) return 0;
  *found = 1;
  // Widths are in eighths of a point, 576 to the inch: half a point, held as 455, gives 4.
  brc[0] = static_cast<uint8_t>(rounded(Edr_Style_getPropertyLength(w), 576));
  const Edr_Style_Property *s = property(rule, style);
  if (s == nullptr) return 0;
  brc[1] = borderType(s);
  // A caller that passes an index property has it used as it stands; with id 0 the index is worked
  // out from the colour.
  if (colourIndex != 0) {
    const Edr_Style_Property *ci = property(rule, colourIndex);
    if (ci == nullptr) return 0;
    const int32_t index = Edr_Style_getPropertyNumber(ci);
    // Indices run from 0 to 16; anything else is written as 0.
    brc[2] = static_cast<uint8_t>(index >= 0 && index < 17 ? index : 0);
  } else {
    const Edr_Style_Property *c = property(rule, colour);
    if (!isColour(c)) return 0;
    const int index = exportStandardColor(rgbaOf(Edr_Style_getPropertyColor(c)));
    brc[2] = static_cast<uint8_t>(index < 17 ? index : 0);
  }
  uint8_t b3 = 0;
  if (spaceByte(rule, space, shadow, frame, &b3)) brc[3] = b3;
  return 0;
}

// Bytes 0 to 2 are the colour, 4 the width, 5 the type and 6 the space with its flags; 3 and 7
// stay 0. Unlike the short form, the colour decides here whether a border is found, so a rule with
// a width but no colour gives the short form alone.
long Export_Stylesheet_parseRawBrc(const Edr_StyleRule *rule, int32_t style, int32_t colour, int32_t width,
                                   int32_t space, int32_t shadow, int32_t frame, int *found, uint32_t *cv,
                                   uint8_t brc[8]) {
  *found = 0;
  *cv = 0;
  memset(brc, 0, 8);
  const Edr_Style_Property *c = property(rule, colour);
  if (!isColour(c)) return 0;
  *found = 1;
  const Edr_Style_Color col = Edr_Style_getPropertyColor(c);
  brc[0] = col.r;
  brc[1] = col.g;
  brc[2] = col.b;
  *cv = static_cast<uint32_t>(col.r) | static_cast<uint32_t>(col.g) << 8 | static_cast<uint32_t>(col.b) << 16;
  const Edr_Style_Property *w = property(rule, width);
  if (w == nullptr) return 0;
  brc[4] = static_cast<uint8_t>(rounded(Edr_Style_getPropertyLength(w), 576));
  const Edr_Style_Property *s = property(rule, style);
  if (s == nullptr) return 0;
  brc[5] = borderType(s);
  uint8_t b6 = 0;
  if (spaceByte(rule, space, shadow, frame, &b6)) brc[6] = b6;
  return 0;
}

// Picks the parser by code: the four long codes give eight bytes, the others four with the rest 0.
// A code that is no border, or a null rule, reports nothing found. The cv is filled by the long
// form only.
long Export_Stylesheet_parseBrc(void *, const Edr_StyleRule *rule, uint32_t sprm, int *found, uint8_t brc[8],
                                uint32_t *cv) {
  *found = 0;
  *cv = 0;
  memset(brc, 0, 8);
  const SideIds *ids = sideOf(sprm);
  if (ids == nullptr || rule == nullptr) return 0;
  if (sprm >= 0xC64E && sprm <= 0xC651)
    return Export_Stylesheet_parseRawBrc(rule, ids->style, ids->colour, ids->width, ids->space, ids->shadow, ids->frame,
                                         found, cv, brc);
  return Export_Stylesheet_parseRawBrc80(rule, ids->style, ids->colour, ids->width, ids->space, ids->colourIndex,
                                         ids->shadow, ids->frame, found, brc);
}

// The total size is summed from the parts as they are written. Fifteen empty slots give 20 + 15 ×
// 2 = 50 bytes. After an error part of the sheet may already be in the stream, but fc and lcb are
// left untouched.
long Export_Stylesheet_write(Export_Stylesheet *sheet, Ole_stream *stream, uint32_t *fc, uint32_t *lcb) {
  uint32_t start = 0, length = 0;
  long err = Export_Stshi_writeSTSHI(sheet->stshi, stream, &start, &length);
  for (int32_t istd = 0; err == 0 && istd < sheet->count; istd++) {
    const Export_StyleSlot &slot = sheet->entries[istd];
    if (slot.sti == kExportNoStyle) {
      // An empty slot is a cbStd of 0. It has to be written, because a style's istd is its
      // position in this sequence.
      const uint8_t none[2] = {0, 0};
      err = Ole_stream_writeGeneric(stream, none, 2);
      length += 2;
      continue;
    }
    Export_Std *std = nullptr;
    if ((err = Export_Std_create(&std)) != 0) break;
    Export_Std_setSti(std, static_cast<uint32_t>(slot.sti));
    Export_Std_setSgc(std, static_cast<uint32_t>(slot.sgc));
    Export_Std_setIstdBase(std, static_cast<uint32_t>(slot.istdBase));
    // Each style names itself as the style of the paragraph that follows.
    Export_Std_setIstdNext(std, static_cast<uint32_t>(istd));
    // With no base there is nothing to differ from, so such a style is written in full.
    const bool rootStyle = slot.istdBase == kExportNoStyle;
    if (slot.sgc == 1) {
      Export_Grpprl *pap = nullptr;
      err = Export_Grpprl_create(&pap);
      if (err == 0)
        err = rootStyle ? Export_Stylesheet_buildGrpprl(sheet, 1, slot.paragraphRule, pap)
                        : Export_Stylesheet_diffPap(sheet, slot.istdBase, slot.paragraphRule, pap);
      if (err == 0)
        err = Export_Std_addPapxUpx(std, istd, pap);
      else
        Export_Grpprl_destroy(pap);
    }
    // A paragraph style gets its character list second, and a character style has this one alone.
    // The list is added even when it is empty, so the number of lists depends on the kind of style
    // only.
    if (err == 0 && (slot.sgc == 1 || slot.sgc == 2)) {
      Export_Grpprl *chp = nullptr;
      err = Export_Grpprl_create(&chp);
      if (err == 0 && slot.characterRule != 0)
        err = rootStyle ? Export_Stylesheet_buildGrpprl(sheet, 2, slot.characterRule, chp)
                        : Export_Stylesheet_diffChp(sheet, slot.istdBase, 0, slot.characterRule, chp);
      if (err == 0)
        err = Export_Std_addChpxUpx(std, chp);
      else
        Export_Grpprl_destroy(chp);
    }
    if (err == 0) err = Export_Std_setXstzName(std, slot.name);
    uint32_t written = 0;
    if (err == 0) err = Export_Std_writeSTD(std, stream, nullptr, &written);
    length += written;
    Export_Std_destroy(std);
  }
  if (err != 0) return err;
  if (fc != nullptr) *fc = start;
  if (lcb != nullptr) *lcb = length;
  return 0;
}

// ---------------------------------------------------------------------------------------------------------
// The font list and the font table.

long MSWord_Export_appendFontList(MSWord_ExportContext *ctx, const char16_t *name, int32_t *ftc) {
  *ftc = 0;
  // Font numbers are positions in this list. Entries are only appended, so a number already
  // written into a modifier stays valid.
  Export_PrivData *priv = ctx->privData;
  if (priv == nullptr || name == nullptr) return kBadArgument;
  // Matching covers the whole stored string, including an alternative name after a comma.
  for (int32_t i = 0; i < priv->fontCount; i++)
    if (sameName(priv->fonts[i].name, name)) {
      *ftc = i;
      return 0;
    }
  // Copied before the list grows, so either failure leaves the list and its count as they were.
  char16_t *copy = copyName(name);
  if (copy == nullptr) return kNoMemory;
  auto *grown = static_cast<FontEntry *>(
      Pal_Mem_realloc(priv->fonts, sizeof(FontEntry) * (static_cast<size_t>(priv->fontCount) + 1)));
  if (grown == nullptr) {
    Pal_Mem_free(copy);
    return kNoMemory;
  }
  priv->fonts = grown;
  FontEntry &entry = priv->fonts[priv->fontCount];
  // The grown memory is not initialised, so the entry is reset before its defaults are set.
  entry = FontEntry{};
  entry.fTrueType = 1;
  entry.wWeight = 400;
  entry.name = copy;
  *ftc = priv->fontCount++;
  return 0;
}

namespace {

// The most units of a font's names that keep its record within the 256 bytes its one-byte length counts.
constexpr size_t kFfnFixed = 40;
// The length byte leaves itself out, so a record of 256 bytes is stored as 255.
constexpr size_t kFfnMax = 256;

}  // namespace

// Builds the whole table from the context's font list, appends it to the table stream and records
// where it lies in the FIB. Without fonts nothing is written and the FIB entry stays as it was.
long MSWord_exportFontInfo(MSWord_ExportContext *ctx) {
  const Export_PrivData *priv = ctx->privData;
  if (priv == nullptr || priv->fontCount <= 0) return 0;
  Bytes b;
  const uint32_t count = priv->fontCount > 0xFFFF ? 0xFFFF : static_cast<uint32_t>(priv->fontCount);
  b.u16(count);
  b.u16(0);
  for (uint32_t i = 0; i < count; i++) {
    const FontEntry &font = priv->fonts[i];
    size_t main = 0, alt = 0;
    // The name may hold a main and an alternative name parted by a comma. "Ab,Cde" gives lengths 2
    // and 3, a record of 40 + 6 + 8 = 54 bytes and a length byte of 53.
    const char16_t *name = font.name != nullptr ? font.name : u"";
    while (name[main] != 0 && name[main] != u',') main++;
    const char16_t *second = name[main] == u',' ? name + main + 1 : nullptr;
    while (second != nullptr && second[alt] != 0) alt++;
    // A name too long for the record is cut: the alternative name first, then the main one.
    const size_t room = kFfnMax - kFfnFixed;  // bytes for names and their terminators
    if (second != nullptr && 2 * (main + alt) + 4 > room) {
      if (2 * main + 4 < room) {
        // The room is 216 bytes. With 100 main units, an alternative of 20 needs 244 bytes, so it
        // is cut to 212 / 2 - 100 = 6, which fills the 216 exactly. The test above leaves at least
        // one unit for it; otherwise it is dropped.
        alt = (room - 4) / 2 - main;
      } else {
        second = nullptr;
        alt = 0;
      }
    }
    // A main name alone may take 107 units, which with the terminator is 216 bytes.
    if (second == nullptr && 2 * main + 2 > room) main = (room - 2) / 2;
    const size_t length = kFfnFixed + 2 * (main + 1) + (second != nullptr ? 2 * (alt + 1) : 0);
    b.u8(static_cast<uint32_t>(length - 1));
    // Pitch in bits 0 and 1, the TrueType flag in bit 2 and the family in bits 4 to 6.
    b.u8((font.prq & 3u) | (font.fTrueType != 0 ? 4u : 0u) | (font.ff & 7u) << 4);
    b.u16(font.wWeight);
    b.u8(font.chs);
    // Where the alternative name starts, in units from the start of the names: past the main name
    // and its terminator. 0 means that there is none.
    b.u8(second != nullptr ? static_cast<uint32_t>(main + 1) : 0);
    b.put(font.panose, sizeof font.panose);
    for (uint32_t fs : font.fs) {
      b.u16(fs & 0xFFFF);
      b.u16(fs >> 16);
    }
    for (size_t u = 0; u < main; u++) b.u16(name[u]);
    b.u16(0);
    if (second != nullptr) {
      for (size_t u = 0; u < alt; u++) b.u16(second[u]);
      b.u16(0);
    }
  }
  if (b.failed) return kNoMemory;
  long err = Ole_stream_seek(ctx->outTable, 0, 2);
  if (err != 0) return err;
  // Read after the seek and before the write, so it is the offset at which the table begins.
  const uint32_t fc = Ole_stream_tell(ctx->outTable);
  if ((err = Ole_stream_writeGeneric(ctx->outTable, b.data, b.length)) != 0) return err;
  // The FIB constants count from 1 and the array from 0. The entry is set only after the write has
  // succeeded.
  ctx->fib.pairs[msword_export_fib::kSttbfFfn - 1][0] = fc;
  ctx->fib.pairs[msword_export_fib::kSttbfFfn - 1][1] = b.length;
  return 0;
}
