// The styles part of an XLSX save: number formats, fonts, fills, borders and cell formats written from the
// workbook's formats, then the source part's other elements (differential formats, table styles, colours,
// extensions) as they were; and the font properties that shared strings give their runs.
#include <expat.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <tuple>
#include <vector>

#include "compacttable/workbook.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "package/opc.h"
#include "pal/mem.h"
#include "save_internal.h"
#include "spreadsheetml/save.h"
#include "ssheet/cellstyle.h"
#include "ssheet/palette.h"
#include "text/utf8.h"
#include "xml/xml_writer.h"

using namespace ssml_save;

// Font properties.

namespace {

// An element of the styles part, with the prefix the source part gives the main namespace.
long startEl(Ssml_Save_Context *save, const char *local) {
  // With the prefix "x", the local name "fonts" goes out as "x:fonts". An empty prefix means the
  // main namespace is the default one, so the bare name is enough.
  const std::string &prefix = save->stylesPrefix;
  if (prefix.empty()) return XmlWriter_startElement(save->writer, local);
  std::string name = prefix + ":" + local;
  return XmlWriter_startElement(save->writer, name.c_str());
}

// Eight upper-case hex digits, alpha first, as the rgb attribute wants them: alpha 255 with red
// 255 and no green or blue gives "FFFF0000". The ninth byte of the buffer is the terminator.
std::string argb(const Edr_Style_Color &c) {
  char text[9];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X", c.a, c.r, c.g, c.b);
  return text;
}

// Writes one empty element. A null val leaves the attribute out, and for b, i and strike the bare
// element already means "on", while a bare u means a single underline.
long element(Ssml_Save_Context *save, const char *name, const char *val) {
  XmlWriter *w = save->writer;
  long err = startEl(save, name);
  if (err == 0 && val != nullptr) err = XmlWriter_attribute(w, "val", val);
  if (err == 0) err = XmlWriter_endElement(w);
  return err;
}

// The size in points from a length in 1/65536 inch, to the half point.
std::string points(int32_t length) {
  // One inch is 144 half points, and adding 32768 rounds to the nearest one. A length of 9557
  // gives (1376208 + 32768) / 65536 = 21 halves, written "10.5"; 10012 gives 22, written "11". The
  // product is taken in 64 bits because a length of some 228 inches would already overflow 32.
  int64_t halves = (int64_t{length} * 144 + 32768) / 65536;
  std::string out = std::to_string(halves / 2);
  if (halves % 2 != 0) out += ".5";
  return out;
}

// Writes only the children of a font element; the caller opens and closes the element around them.
// A null font is allowed and gets the defaults: size 11, default palette colour 0 and Calibri.
// nameElement is the element that carries the typeface, with null standing for "name".
long writeFontProps(Ssml_Save_Context *save, const Edr_StyleRule *font, const char *nameElement) {
  XmlWriter *w = save->writer;
  long err = 0;
  // A property the rule lacks reads as -1, which the tests below treat as not set.
  auto keyword = [&](int32_t type) -> int32_t {
    const Edr_Style_Property *p = font != nullptr ? Edr_StyleRule_getProperty(font, type) : nullptr;
    return p != nullptr ? Edr_Style_getPropertyValue(p) : -1;
  };
  int32_t weight = keyword(Edr_Style_PropertyType_FontWeight);
  if (weight == Edr_Style_PropertyValue_700 || weight == Edr_Style_PropertyValue_Bold) err = element(save, "b", nullptr);
  if (err == 0 && keyword(Edr_Style_PropertyType_FontStyle) == Edr_Style_PropertyValue_Italic)
    err = element(save, "i", nullptr);
  int32_t underline = keyword(Edr_Style_PropertyType_WenaxUnderlineType);
  if (err == 0 && underline >= 0 && underline != Edr_Style_PropertyValue_Default &&
      underline != Edr_Style_PropertyValue_None) {
    // Underlines other than these three get no val, and readers take the bare element as a single
    // underline.
    const char *val = underline == Edr_Style_PropertyValue_Double             ? "double"
                      : underline == Edr_Style_PropertyValue_DoubleAccounting ? "doubleAccounting"
                      : underline == Edr_Style_PropertyValue_SingleAccounting ? "singleAccounting"
                                                                              : nullptr;
    err = element(save, "u", val);
  }
  if (err == 0 && keyword(Edr_Style_PropertyType_TextDecoration) == Edr_Style_PropertyValue_LineThrough)
    err = element(save, "strike", nullptr);
  int32_t vertical = keyword(Edr_Style_PropertyType_VerticalAlign);
  if (err == 0 && (vertical == Edr_Style_PropertyValue_Super || vertical == Edr_Style_PropertyValue_Sub))
    err = element(save, "vertAlign", vertical == Edr_Style_PropertyValue_Super ? "superscript" : "subscript");
  const Edr_Style_Property *size = font != nullptr ? Edr_StyleRule_getProperty(font, Edr_Style_PropertyType_FontSize) : nullptr;
  // The size, colour and name are written even when the rule lacks them, unlike the on/off
  // properties above, which are left out when unset.
  if (err == 0) err = element(save, "sz", size != nullptr ? points(Edr_Style_getPropertyLength(size)).c_str() : "11");
  const Edr_Style_Property *colour = font != nullptr ? Edr_StyleRule_getProperty(font, Edr_Style_PropertyType_Color) : nullptr;
  Edr_Style_Color c = colour != nullptr ? Edr_Style_getPropertyColor(colour)
                                        : SSheet_Colour_toStyle(SSheet_Palette_getDefaultColour(0));
  if (err == 0) err = startEl(save, "color");
  if (err == 0) err = XmlWriter_attribute(w, "rgb", argb(c).c_str());
  if (err == 0) err = XmlWriter_endElement(w);
  const Edr_Style_Property *family = font != nullptr ? Edr_StyleRule_getProperty(font, Edr_Style_PropertyType_FontFamily) : nullptr;
  // The property hands out a copy of its text.
  char16_t *name = family != nullptr ? Edr_Style_getPropertyString(family) : nullptr;
  std::string nameText;
  try {
    nameText = name != nullptr ? ssml_save::utf8(name) : "Calibri";
  } catch (const std::bad_alloc &) {
    // The name belongs to this function and is released on both ways out, since the conversion to
    // UTF-8 can run out of memory.
    Pal_Mem_free(name);
    return Ssml_Save_Err_NoMemory;
  }
  Pal_Mem_free(name);
  if (err == 0) err = element(save, nameElement != nullptr ? nameElement : "name", nameText.c_str());
  return err;
}

}  // namespace

// The entry point for runs of rich text, where the typeface goes in rFont instead of name. A font
// index that is negative or past the table is not an error: the run gets the default properties.
// It uses the prefix currently held in the context, so that prefix must fit the part being
// written.
long Ssml_Save_Stylesheet_writeFontProps(Ssml_Save_Context *save, int32_t font) {
  if (save == nullptr || save->writer == nullptr) return Ssml_Save_Err_BadArgument;
  const Edr_StyleRule *rule =
      font >= 0 && font < save->workbook->fontCount && save->workbook->fonts != nullptr ? save->workbook->fonts[font] : nullptr;
  return writeFontProps(save, rule, "rFont");
}


// The styles part.

namespace {

// Used both to declare the namespace on a root and to recognise a source prefix that is bound to
// it.
constexpr const char *kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char16_t *kStylesType = u"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles";
constexpr const char *kStylesContentType = "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml";
// Format strings below this index are the built-in formats.
constexpr int32_t kFirstOwnFormat = 50;

// Indexed by an XF's fls value, so the order of the names is part of the mapping and must not
// change. Entry 5, gray125, is also the pattern of the fixed fill 1.
constexpr const char *kPatterns[] = {"none",         "solid",          "darkGray",       "mediumGray",    "lightGray",
                                     "gray125",      "gray0625",       "darkHorizontal", "darkVertical",  "darkDown",
                                     "darkUp",       "darkGrid",       "darkTrellis",    "lightHorizontal",
                                     "lightVertical", "lightDown",     "lightUp",        "lightGrid",     "lightTrellis"};
// Indexed by border style. Entry 0 is null because a side without a line gets no style attribute,
// so callers check for 1 to 13 before they look up a name.
constexpr const char *kLineStyles[] = {nullptr,   "thin",          "medium",     "dashed",          "dotted",
                                       "thick",   "double",        "hair",       "mediumDashed",    "dashDot",
                                       "mediumDashDot", "dashDotDot", "mediumDashDotDot", "slantDashDot"};
// Counts as no line, just as 0 does, when the diagonals of a border are chosen; it lies one past
// the last entry of kLineStyles.
constexpr int32_t kNoLine = 14;

const char *patternName(int32_t pattern) {
  return pattern >= 0 && pattern < int32_t(sizeof kPatterns / sizeof kPatterns[0]) ? kPatterns[pattern] : "";
}

// The elements of the source part that the model's formats replace.
bool replacedElement(const char *local) {
  static constexpr const char *kReplaced[] = {"numFmts", "fonts", "fills", "borders", "cellStyleXfs", "cellXfs",
                                              "cellStyles"};
  for (const char *r : kReplaced)
    if (std::strcmp(local, r) == 0) return true;
  return false;
}

// Turns a palette index and a direct colour into one colour value. Fills and borders are compared
// by this result, so two XFs that reach the same colour in different ways can share an entry.
uint32_t colourOf(const CompactTable_Workbook *wb, uint8_t index, uint32_t direct) {
  return SSheet_getColor(wb->palette, index, direct);
}

// Leaves the element open so that the caller can write the children and then end it. The count is
// written here, before any child, so it has to be known up front.
long countedStart(Ssml_Save_Context *save, const char *name, size_t count) {
  XmlWriter *w = save->writer;
  long err = startEl(save, name);
  if (err == 0) err = XmlWriter_attribute(w, "count", std::to_string(count).c_str());
  return err;
}

long colourElement(Ssml_Save_Context *save, const char *name, uint32_t colour) {
  XmlWriter *w = save->writer;
  long err = startEl(save, name);
  if (err == 0) err = XmlWriter_attribute(w, "rgb", argbOf(colour).c_str());
  if (err == 0) err = XmlWriter_endElement(w);
  return err;
}

// Two nulls are equal, and a null differs from any text, even an empty one. The loop stops at the
// first difference or at the end of a, so the last comparison holds only if both strings end
// together.
bool sameText(const char16_t *a, const char16_t *b) {
  if (a == nullptr || b == nullptr) return a == b;
  while (*a != 0 && *a == *b) a++, b++;
  return *a == *b;
}

// The workbook's own formats: those from 50 up, and those below that a file gave in place of the built-in
// format the import started from.
long ownFormats(Ssml_Save_Context *save, std::vector<uint32_t> *ids) {
  const CompactTable_Workbook *wb = save->workbook;
  // A scratch workbook filled with the default formats, kept only for the comparison below and
  // destroyed on the error path as well.
  CompactTable_Workbook *builtIn = nullptr;
  long err = CompactTable_Workbook_create(1, &builtIn);
  if (err == 0) err = SSheet_Format_setDefaultFormats(builtIn, save->ctx);
  for (uint32_t i = 0; err == 0 && i < wb->formatStringCount; i++) {
    const char16_t *f = wb->formatStrings[i];
    if (f == nullptr || f[0] == 0) continue;
    // An index below 50 is left out only while its text still equals the default. If index 14
    // holds the default text it is skipped, if it holds other text it is written with id 14, and
    // index 60 is written whatever its text.
    if (i < kFirstOwnFormat && sameText(f, CompactTable_Workbook_getFormatStringByIndex(builtIn, int32_t(i)))) continue;
    ids->push_back(i);
  }
  if (builtIn != nullptr) CompactTable_Workbook_destroy(builtIn);
  return err;
}

long writeNumFmts(Ssml_Save_Context *save) {
  const CompactTable_Workbook *wb = save->workbook;
  std::vector<uint32_t> ids;
  long err = ownFormats(save, &ids);
  // With nothing to declare, the numFmts element is left out altogether.
  if (err != 0 || ids.empty()) return err;
  XmlWriter *w = save->writer;
  err = countedStart(save, "numFmts", ids.size());
  for (uint32_t i : ids) {
    if (err != 0) break;
    err = startEl(save, "numFmt");
    // The id is the index in the workbook's format table, gaps included. The XFs write their ifmt
    // unchanged as numFmtId, so renumbering here would point cells at other formats.
    if (err == 0) err = XmlWriter_attribute(w, "numFmtId", std::to_string(i).c_str());
    if (err == 0) err = XmlWriter_attribute(w, "formatCode", utf8(wb->formatStrings[i]).c_str());
    if (err == 0) err = XmlWriter_endElement(w);
  }
  if (err == 0) err = XmlWriter_endElement(w);
  return err;
}

// Writes the fonts in table order without merging duplicates, because the position of each one is
// its fontId and writeCellXfs uses the XFs' font indexes as they are.
long writeFonts(Ssml_Save_Context *save) {
  const CompactTable_Workbook *wb = save->workbook;
  XmlWriter *w = save->writer;
  uint16_t count = wb->fonts != nullptr ? wb->fontCount : 0;
  long err = countedStart(save, "fonts", count);
  for (uint16_t i = 0; err == 0 && i < count; i++) {
    err = startEl(save, "font");
    if (err == 0) err = writeFontProps(save, wb->fonts[i], nullptr);
    if (err == 0) err = XmlWriter_endElement(w);
  }
  if (err == 0) err = XmlWriter_endElement(w);
  return err;
}

// Fills 0 and 1 are the ones every styles part starts with; the XFs' fills follow, one for each pattern and
// pair of resolved colours.
long writeFills(Ssml_Save_Context *save, std::vector<uint32_t> *fillMap) {
  const CompactTable_Workbook *wb = save->workbook;
  using Key = std::tuple<int32_t, uint32_t, uint32_t>;
  // Default colours 0 and 1 complete the keys of the two fixed fills. An XF with pattern 0 and
  // these colours therefore maps to fill 0, while pattern 0 with another colour gets an entry of
  // its own.
  const uint32_t fore = SSheet_Palette_getDefaultColour(0), back = SSheet_Palette_getDefaultColour(1);
  std::vector<Key> fills = {{0, fore, back}, {5, fore, back}};
  std::map<Key, uint32_t> found = {{fills[0], 0}, {fills[1], 1}};
  fillMap->reserve(wb->xfCount);
  // Gives each XF its fill id, in XF order. Three XFs with pattern 0 in default colours, then
  // solid red on white twice, give the map 0, 2, 2 and three fills in all.
  for (uint32_t i = 0; i < wb->xfCount; i++) {
    const CompactTable_XF &x = wb->xfs[i];
    Key key{x.fls, colourOf(wb, x.icvFore, x.rgbFore), colourOf(wb, x.icvBack, x.rgbBack)};
    auto at = found.find(key);
    if (at == found.end()) {
      // The new id is the size of the list before the push, so the map and the list must grow
      // together and in this order.
      at = found.emplace(key, static_cast<uint32_t>(fills.size())).first;
      fills.push_back(key);
    }
    fillMap->push_back(at->second);
  }
  XmlWriter *w = save->writer;
  long err = countedStart(save, "fills", fills.size());
  for (size_t i = 0; err == 0 && i < fills.size(); i++) {
    err = startEl(save, "fill");
    if (err == 0) err = startEl(save, "patternFill");
    // The first two fills are written with their pattern alone; the colours in their keys serve
    // only for matching. The later ones carry both colours, the foreground first as the schema
    // orders them.
    if (err == 0) err = XmlWriter_attribute(w, "patternType", patternName(i < 2 ? (i == 0 ? 0 : 5) : std::get<0>(fills[i])));
    if (err == 0 && i >= 2) err = colourElement(save, "fgColor", std::get<1>(fills[i]));
    if (err == 0 && i >= 2) err = colourElement(save, "bgColor", std::get<2>(fills[i]));
    if (err == 0) err = XmlWriter_endElement(w);
    if (err == 0) err = XmlWriter_endElement(w);
  }
  if (err == 0) err = XmlWriter_endElement(w);
  return err;
}

// Writes the element for one side even when it has no line, in which case it stays empty. Only
// styles 1 to 13 have a name in kLineStyles and get a style and a colour.
long writeBorderLine(Ssml_Save_Context *save, const CompactTable_Workbook *wb, const CompactTable_XF &x, int side,
                     const char *name) {
  XmlWriter *w = save->writer;
  long err = startEl(save, name);
  int32_t style = x.borderStyle[side];
  if (err == 0 && style >= 1 && style <= 13) {
    err = XmlWriter_attribute(w, "style", kLineStyles[style]);
    if (err == 0) err = colourElement(save, "color", colourOf(wb, x.icvBorder[side], x.rgbBorder[side]));
  }
  if (err == 0) err = XmlWriter_endElement(w);
  return err;
}

// One border for each set of six sides the XFs have; the first XF's border is border 0.
long writeBorders(Ssml_Save_Context *save, std::vector<uint32_t> *borderMap) {
  const CompactTable_Workbook *wb = save->workbook;
  // Without XFs there is no border to take, so no borders element is written and the map stays
  // empty.
  if (wb->xfCount == 0) return 0;
  using Key = std::array<uint32_t, 2 * CompactTable_BorderCount>;
  std::vector<uint32_t> borders;  // the XF whose border each one is
  std::map<Key, uint32_t> found;
  borderMap->reserve(wb->xfCount);
  for (uint32_t i = 0; i < wb->xfCount; i++) {
    const CompactTable_XF &x = wb->xfs[i];
    // Sides compare by what is written of them: the style, and the resolved colour of a drawn line. Palette
    // indexes do not count, so that a saved workbook saves again to the same borders.
    Key key{};
    // Each side takes two slots of the key: the style at 2s and the colour at 2s + 1. The colour
    // of a side without a line is set to 0, so a leftover colour there does not split borders that
    // look the same.
    for (int s = 0; s < CompactTable_BorderCount; s++) {
      bool drawn = x.borderStyle[s] >= 1 && x.borderStyle[s] <= 13;
      key[2 * s] = static_cast<uint32_t>(x.borderStyle[s]);
      key[2 * s + 1] = drawn ? colourOf(wb, x.icvBorder[s], x.rgbBorder[s]) : 0;
    }
    auto at = found.find(key);
    if (at == found.end()) {
      at = found.emplace(key, static_cast<uint32_t>(borders.size())).first;
      // Keeps the index of the first XF with this border. Its sides are read back from that XF
      // when the border is written, so the key itself is needed only for the lookup.
      borders.push_back(i);
    }
    borderMap->push_back(at->second);
  }
  XmlWriter *w = save->writer;
  long err = countedStart(save, "borders", borders.size());
  for (uint32_t xf : borders) {
    if (err != 0) break;
    const CompactTable_XF &x = wb->xfs[xf];
    auto drawn = [](int32_t style) { return style != 0 && style != kNoLine; };
    // Rising becomes diagonalUp and falling becomes diagonalDown. These are attributes of the
    // border element and have to be written before its first side.
    bool up = drawn(x.borderStyle[CompactTable_Border_RisingDiagonal]);
    bool down = drawn(x.borderStyle[CompactTable_Border_FallingDiagonal]);
    err = startEl(save, "border");
    if (err == 0 && up) err = XmlWriter_attribute(w, "diagonalUp", "1");
    if (err == 0 && down) err = XmlWriter_attribute(w, "diagonalDown", "1");
    if (err == 0) err = writeBorderLine(save, wb, x, CompactTable_Border_Left, "left");
    if (err == 0) err = writeBorderLine(save, wb, x, CompactTable_Border_Right, "right");
    if (err == 0) err = writeBorderLine(save, wb, x, CompactTable_Border_Top, "top");
    if (err == 0) err = writeBorderLine(save, wb, x, CompactTable_Border_Bottom, "bottom");
    // The format holds a single diagonal line for both directions. The falling side supplies its
    // style and colour if it is drawn, and the rising side does otherwise. The sides go out in the
    // order the schema sets: left, right, top, bottom, diagonal.
    if (err == 0)
      err = writeBorderLine(save, wb, x, down ? CompactTable_Border_FallingDiagonal : CompactTable_Border_RisingDiagonal,
                            "diagonal");
    if (err == 0) err = XmlWriter_endElement(w);
  }
  if (err == 0) err = XmlWriter_endElement(w);
  return err;
}

long writeAlignment(Ssml_Save_Context *save, const CompactTable_XF &x) {
  XmlWriter *w = save->writer;
  // Both tables have eight entries, one for each value of a three-bit field, so the masked lookups
  // stay in range. A null entry leaves the attribute out; for vertical value 2 the reader then
  // falls back to bottom, the format's default.
  static constexpr const char *kHorizontal[] = {nullptr, "left", "center", "right", "fill", "justify",
                                                "centerContinuous", nullptr};
  static constexpr const char *kVertical[] = {"top", "center", nullptr, "justify", "distributed",
                                              nullptr, nullptr, nullptr};
  // grbit2 packs the horizontal alignment in bits 0 to 2, wrapping in bit 3, the vertical
  // alignment in bits 4 to 6 and the rotation from bit 8 up. The value 0x1A reads as horizontal 2
  // (center), wrapped, vertical 1 (center), with no rotation.
  const char *horizontal = kHorizontal[x.grbit2 & 0x7];
  const char *vertical = kVertical[(x.grbit2 >> 4) & 0x7];
  const char *order = x.order == 128 ? "2" : x.order == 64 ? "1" : nullptr;
  bool wrap = (x.grbit2 & 0x8) != 0;
  uint32_t rotation = x.grbit2 >> 8;
  // An XF with nothing to state gets no alignment element. Vertical value 0 is "top", which is not
  // the format's default, so it alone is enough to have the element written.
  if (horizontal == nullptr && vertical == nullptr && order == nullptr && !wrap && x.cIndent == 0 && rotation == 0)
    return 0;
  long err = startEl(save, "alignment");
  if (err == 0 && horizontal != nullptr) err = XmlWriter_attribute(w, "horizontal", horizontal);
  if (err == 0 && vertical != nullptr) err = XmlWriter_attribute(w, "vertical", vertical);
  if (err == 0 && order != nullptr) err = XmlWriter_attribute(w, "readingOrder", order);
  if (err == 0 && wrap) err = XmlWriter_attribute(w, "wrapText", "1");
  if (err == 0 && x.cIndent != 0) err = XmlWriter_attribute(w, "indent", std::to_string(x.cIndent).c_str());
  if (err == 0 && rotation != 0) err = XmlWriter_attribute(w, "textRotation", std::to_string(rotation).c_str());
  if (err == 0) err = XmlWriter_endElement(w);
  return err;
}

// Writes one xf for each XF in the same order and without merging, so an XF keeps its index. The
// two maps come from writeFills and writeBorders and must have been built from the same XF table.
long writeCellXfs(Ssml_Save_Context *save, const std::vector<uint32_t> &borderMap,
                  const std::vector<uint32_t> &fillMap) {
  const CompactTable_Workbook *wb = save->workbook;
  XmlWriter *w = save->writer;
  long err = countedStart(save, "cellXfs", wb->xfCount);
  for (uint32_t i = 0; err == 0 && i < wb->xfCount; i++) {
    const CompactTable_XF &x = wb->xfs[i];
    // A font index past the table falls back to font 0, so the file does not refer to a font that
    // was not written.
    uint32_t font = x.font < wb->fontCount ? x.font : 0;
    uint32_t fill = i < fillMap.size() ? fillMap[i] : 0;
    uint32_t border = i < borderMap.size() ? borderMap[i] : 0;
    // Both helpers share err with the loop and do nothing once it is set, so the run of calls
    // below stops writing at the first failure without a test on each line.
    auto number = [&](const char *name, uint32_t value) {
      if (err == 0) err = XmlWriter_attribute(w, name, std::to_string(value).c_str());
    };
    auto flag = [&](const char *name, bool on, const char *value = "1") {
      if (err == 0 && on) err = XmlWriter_attribute(w, name, value);
    };
    err = startEl(save, "xf");
    number("numFmtId", x.ifmt);
    number("fontId", font);
    number("fillId", fill);
    number("borderId", border);
    number("xfId", 0);
    flag("quotePrefix", (x.editFlags & CompactTable_XF_QuotePrefix) != 0);
    flag("applyNumberFormat", x.ifmt != 0);
    flag("applyFont", font != 0);
    flag("applyFill", fill > 0);
    flag("applyBorder", border > 0);
    // This has three states: not given writes nothing, while a given value is written as 1 or 0,
    // so an explicit 0 is kept apart from an absent attribute.
    flag("applyProtection", x.applyProtectionGiven != 0, x.applyProtection != 0 ? "1" : "0");
    if (err == 0) err = writeAlignment(save, x);
    // Locked cells are the format's default, so the element is written only if the XF states a
    // value. It follows the alignment, as the schema requires.
    if (err == 0 && x.lockedGiven != 0) {
      err = startEl(save, "protection");
      if (err == 0) err = XmlWriter_attribute(w, "locked", (x.editFlags & CompactTable_XF_Locked) != 0 ? "1" : "0");
      if (err == 0) err = XmlWriter_endElement(w);
    }
    if (err == 0) err = XmlWriter_endElement(w);
  }
  if (err == 0) err = XmlWriter_endElement(w);
  return err;
}

// The root with the source root's attributes (its namespace declarations serve the elements echoed after
// the written ones), then the written elements.
long writeHead(Ssml_Save_Context *save, const char *rootName, const char **rootAttributes) {
  XmlWriter *w = save->writer;
  // A source part that puts the main namespace under a prefix has its elements written with it, since
  // readers take one prefix for each namespace of a part.
  save->stylesPrefix.clear();
  // A root named "x:styleSheet" with xmlns:x bound to the main namespace sets the prefix to "x".
  // If the prefix is bound to something else, the part is written without one and the main
  // namespace becomes the default.
  const char *colon = rootName != nullptr ? std::strchr(rootName, ':') : nullptr;
  if (colon != nullptr) {
    std::string prefix(rootName, static_cast<size_t>(colon - rootName));
    const char *bound = attributeOf(rootAttributes, ("xmlns:" + prefix).c_str());
    if (bound != nullptr && std::strcmp(bound, kMainNs) == 0) save->stylesPrefix = prefix;
  }
  long err = save->stylesPrefix.empty() ? XmlWriter_defaultNamespace(w, kMainNs) : 0;
  if (err == 0) err = startEl(save, "styleSheet");
  for (int i = 0; err == 0 && rootAttributes != nullptr && rootAttributes[i] != nullptr && rootAttributes[i + 1] != nullptr;
       i += 2)
    if (std::strcmp(rootAttributes[i], "xmlns") != 0 || !save->stylesPrefix.empty())
      err = XmlWriter_attribute(w, rootAttributes[i], rootAttributes[i + 1]);
  // The order of the calls is the order the schema gives these elements, and the maps must be
  // filled before the cell formats use them. The root stays open on return for the echoed
  // elements; the caller has to end it.
  std::vector<uint32_t> fillMap, borderMap;
  if (err == 0) err = writeNumFmts(save);
  if (err == 0) err = writeFonts(save);
  if (err == 0) err = writeFills(save, &fillMap);
  if (err == 0) err = writeBorders(save, &borderMap);
  if (err == 0) err = writeCellXfs(save, borderMap, fillMap);
  return err;
}

// Keeps the first error only, so a later failure that follows from it does not hide the cause.
void fail(Ssml_Save_Context *save, long err) {
  if (err != 0 && save->error == 0) save->error = err;
}

// Echoes the source part while it is parsed. The root start triggers writeHead, which writes all
// the model's elements at once; the replaced elements directly below the root are then dropped
// with their content, and the others are copied.
void XMLCALL stylesStart(void *data, const char *name, const char **atts) {
  auto *save = static_cast<Ssml_Save_Context *>(data);
  Echo &echo = save->echo;
  if (save->error != 0) return;
  // Depth is counted inside skipped elements too, so that stylesEnd can tell the end of the
  // skipped element from the ends of its children.
  echo.depth++;
  if (echo.skipFrom != 0) return;
  try {
    if (echo.depth == 1) {
      fail(save, writeHead(save, name, atts));
    } else if (echo.depth == 2 && replacedElement(localName(name))) {
      echo.text.clear();
      echo.skipFrom = echo.depth;
    } else {
      long err = flushText(save);
      if (err == 0) err = Ssml_Save_startElement(save, name, atts);
      fail(save, err);
    }
  } catch (const std::bad_alloc &) {
    // Expat is a C library, so an exception must not leave the handler and pass through its
    // frames. It is turned into an error on the context.
    fail(save, Ssml_Save_Err_NoMemory);
  }
}

void XMLCALL stylesEnd(void *data, const char *) {
  auto *save = static_cast<Ssml_Save_Context *>(data);
  Echo &echo = save->echo;
  if (save->error != 0) return;
  if (echo.skipFrom != 0) {
    // The end at the depth where skipping began turns it off; that element's own end is not
    // written, since its start was not.
    if (echo.skipFrom == echo.depth) echo.skipFrom = 0;
    echo.depth--;
    return;
  }
  echo.depth--;
  // The source root's end closes the written root.
  fail(save, Ssml_Save_endElement(save));
}

void installStyles(XML_Parser parser) {
  // Runs with the context already set as the parser's user data, which the handlers rely on as
  // well.
  static_cast<Ssml_Save_Context *>(XML_GetUserData(parser))->echo.dropBlankText = true;
  XML_SetElementHandler(parser, stylesStart, stylesEnd);
  XML_SetCharacterDataHandler(parser, Ssml_Save_charDataHandler);
}

}  // namespace

// Writes the whole part. A null partName means the workbook has no styles part yet, so a
// relationship and a content type are added for a new one; with a name and a source package, the
// source part is parsed and echoed through the handlers above.
long Ssml_Save_Stylesheet_savePart(Ssml_Save_Context *save, const char16_t *partName) {
  if (save == nullptr) return Ssml_Save_Err_BadArgument;
  long err = 0;
  const char16_t *name = partName != nullptr ? partName : u"/xl/styles.xml";
  if (partName == nullptr) {
    err = Ssml_Save_addWorkbookRel(save, kStylesType, "styles.xml", nullptr);
    if (err == 0)
      err = Opc_addContentTypeAsUtf8(save->package, Opc_ContentType_Override, kStylesContentType, "/xl/styles.xml");
    if (err != 0) return err;
  }
  err = Ssml_Save_createPart(save, name);
  if (err != 0) return err;
  try {
    if (partName != nullptr && save->source != nullptr) {
      err = Ssml_Save_parsePart(save, partName, installStyles);
      // A relationship to a styles part the package lacks: the model's formats alone.
      if (err == Opc_Err_NoSuchPart && save->echo.depth == 0) {
        // A depth of 0 shows that no root was started, so the head can be written here without
        // doubling it. The error is cleared first because the missing part is not a failure of the
        // save.
        save->error = 0;
        err = writeHead(save, nullptr, nullptr);
        if (err == 0) err = XmlWriter_endElement(save->writer);
      }
    } else {
      err = writeHead(save, nullptr, nullptr);
      if (err == 0) err = XmlWriter_endElement(save->writer);
    }
  } catch (const std::bad_alloc &) {
    err = Ssml_Save_Err_NoMemory;
  }
  // The prefix belongs to this part alone. Left in place, it would be put on the font properties
  // written for shared strings.
  save->stylesPrefix.clear();
  // The part is closed after a failure too, but an earlier error takes precedence over one from
  // closing.
  long e = Ssml_Save_closePart(save);
  if (err == 0) err = e;
  if (err == 0) save->stylesWritten = 1;
  return err;
}
