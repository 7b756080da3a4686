// The styles part: the styles node's handlers, which decide by the open element and its parent, the record
// makers, the defaults, the completion of the XFs and their cell style rules.
#include "spreadsheetml/stylesheet.h"

#include "spreadsheetml/spreadsheetml.h"
#include "spreadsheetml/translate.h"

#include "compacttable/workbook.h"
#include "edr/stylerule.h"
#include "pal/arraylist.h"
#include "pal/mem.h"
#include "ssheet/cellstyle.h"
#include "ssheet/palette.h"
#include "text/utf8.h"

#include <cstring>
#include <initializer_list>

namespace ssml_internal {
// Takes the address of the font slot, not the record, so the callee can put another record in the
// slot. A caller must not keep its old Excel_Font pointer across the call.
long appendNameToFont(Excel_Font **font, const char *utf8);
// The caller works out dxf from the element stack: it is true when the open font's parent is a
// dxf, false when it is the fonts list.
long setFontChild(Ssml_Translate_Context *ctx, const char **attributes, Excel_Font **font, int32_t kind, bool dxf);
long growFonts(Ssml_Translate_Context *ctx, uint32_t capacity);
long finishFont(Ssml_Translate_Context *ctx);
}  // namespace ssml_internal

using namespace ssml_internal;

namespace {

constexpr uint32_t S = Ooxml_Ns_SpreadsheetMain;
constexpr const char *kDefaultFontName = "Calibri";
// The smallest element of each list ("<font/>" and its kin): a count from the file preallocates no more
// records than the part's bytes can hold.
constexpr uint32_t kSmallestElement = 6;
constexpr uint16_t kAlignmentDefault = 0x0020;  // bottom
// Bit 7 of grbit2. It lies between the vertical alignment (bits 4 to 6) and the rotation (bits 8
// to 15), so the masks in Ssml_Stylesheet_alignmentStart leave it as Ssml_Stylesheet_addXf set it.
constexpr uint16_t kFontApplied = 0x0080;
// The colour index Ssml_Stylesheet_completeXf gives the first four edges of an XF when there are
// no border records to copy from.
constexpr uint8_t kNoBorderIndex = 22;

// A null a compares unequal, so a missing attribute can be passed straight in; b must not be null.
bool is(const char *a, const char *b) { return a != nullptr && std::strcmp(a, b) == 0; }
// isTrue and isFalse are not opposites: a missing or unknown value is neither. Callers rely on
// this to leave a default alone unless the file plainly says yes or no.
bool isTrue(const char *v) { return is(v, "1") || is(v, "true"); }
bool isFalse(const char *v) { return is(v, "0") || is(v, "false"); }

const char *attribute(const char **attributes, const char *name) {
  // The array alternates names and values and ends with a null. Testing the value slot as well
  // stops the walk at a name that has no value.
  for (size_t i = 0; attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2)
    if (is(attributes[i], name)) return attributes[i + 1];
  return nullptr;
}

// Reads leading digits only, so "12abc" gives 12, while "-5", "" and null give 0. A value past 32
// bits saturates at 0xFFFFFFFF instead of wrapping round to a small, valid-looking index.
uint32_t unsignedOf(const char *text) {
  if (text == nullptr) return 0;
  uint64_t v = 0;
  for (const char *p = text; *p >= '0' && *p <= '9'; p++) {
    // The sum is 64 bits wide and checked after each digit, so it is at most ten times the 32-bit
    // limit plus nine before the test and cannot overflow.
    v = v * 10 + static_cast<uint64_t>(*p - '0');
    if (v > 0xFFFFFFFFu) return 0xFFFFFFFFu;
  }
  return static_cast<uint32_t>(v);
}

// The records a count asks for, held to what the part can hold.
uint32_t boundedCount(const Ssml_Translate_Context *ctx, const char **attributes) {
  uint32_t count = unsignedOf(attribute(attributes, "count"));
  // For a part of 600 bytes the limit is 600 / 6 + 1 = 101 records, so a count of 4000000000
  // reserves 101. The added 1 keeps the limit above zero for a tiny part.
  uint32_t most = ctx->partSize / kSmallestElement + 1;
  return count < most ? count : most;
}

// Not every element is pushed. A fill, for instance, never is, so the parent of a patternFill is
// seen as fills or dxf, and the tests throughout this code depend on that.
uint8_t top(const Ssml_Translate_Context *ctx) { return Ssml_Utils_peekElement(&ctx->elementStack); }
uint8_t parent(const Ssml_Translate_Context *ctx) { return Ssml_Utils_peekParent(&ctx->elementStack); }

void fail(Ssml_Translate_Context *ctx, long err) { Ssml_Translate_setError(ctx, nullptr, err); }

// The handler's context; its error is reported to the parser on the way out. Null while stopped or before the
// workbook exists.
struct Handler {
  // Sets ctx to null once the import is stopped or while there is no workbook, so one null test in
  // each handler covers both cases.
  explicit Handler(Drml_Parser *f) : frame(f), ctx(Ssml_Translate_contextOf(f)) {
    if (ctx != nullptr && (ctx->stop != 0 || ctx->workbook == nullptr)) ctx = nullptr;
  }
  ~Handler() {
    // The context is fetched again because ctx may have been set to null by the constructor or by
    // a stop. An error raised anywhere in the handler is thus reported whichever return it takes.
    Ssml_Translate_Context *c = Ssml_Translate_contextOf(frame);
    if (c != nullptr && c->error != 0) Drml_Parser_checkError(frame, c->error);
  }
  // A copy would report the same error a second time from its own destructor.
  Handler(const Handler &) = delete;
  Handler &operator=(const Handler &) = delete;
  // Keeps the element's name for Ssml_Stylesheet_EndCommon: the start acted and its end must too.
  void keepName() const {
    const char *name = Drml_Parser_tagName(frame);
    auto *scratch = static_cast<char *>(Drml_Parser_userData(frame));
    // With too little user data nothing is kept. Ssml_Stylesheet_EndCommon makes the same size
    // test and then does nothing.
    if (name == nullptr || Drml_Parser_userDataSize(frame) < Ssml_Stylesheet_UserDataSize) return;
    size_t n = std::strlen(name);
    // A longer name is cut to leave room for the terminator, which EndCommon needs because it
    // reads the scratch as a C string.
    if (n > Ssml_Stylesheet_UserDataSize - 1) n = Ssml_Stylesheet_UserDataSize - 1;
    std::memcpy(scratch, name, n);
    scratch[n] = '\0';
  }
  Drml_Parser *frame;
  Ssml_Translate_Context *ctx;
};

// The most recently added differential format. The parts of a dxf are written here, so
// Ssml_Stylesheet_dxfStart must have added the record before its children are read.
CompactTable_Dxf *lastDxf(Ssml_Translate_Context *ctx) { return CompactTable_lastDxf(ctx->workbook, 1); }

// ---- Fonts --------------------------------------------------------------------------------------------------

// The font the open font element writes: the DXF's under a dxf, else fonts[fontCount].
Excel_Font **openFont(Ssml_Translate_Context *ctx) {
  if (top(ctx) != ssml_element::kFont) return nullptr;
  if (parent(ctx) == ssml_element::kDxf) {
    CompactTable_Dxf *dxf = lastDxf(ctx);
    // The slot is returned only if it already holds a font, which Ssml_Stylesheet_addFont makes at
    // the start of the element. When that allocation failed the children are skipped.
    return dxf != nullptr && dxf->font != nullptr ? reinterpret_cast<Excel_Font **>(&dxf->font) : nullptr;
  }
  if (parent(ctx) == ssml_element::kFonts && ctx->fonts != nullptr && ctx->fontCount < ctx->fontCapacity &&
      ctx->fonts[ctx->fontCount] != nullptr)
    return &ctx->fonts[ctx->fontCount];
  return nullptr;
}

// Shared by the simple font children. They are not pushed on the stack, so the top is still the
// font itself; a "name" or "b" met anywhere else finds no open font and is ignored.
void fontChild(Drml_Parser *frame, const char **attributes, int32_t kind) {
  Handler h(frame);
  if (h.ctx == nullptr) return;
  Excel_Font **font = openFont(h.ctx);
  if (font == nullptr) return;
  long err = setFontChild(h.ctx, attributes, font, kind, parent(h.ctx) == ssml_element::kDxf);
  if (err != 0) fail(h.ctx, err);
}

// Closes a font. Under a dxf the pop is all that happens, so a differential font may stay without
// a name. Under fonts the record in fonts[fontCount] gets the default name if it has none and is
// handed to finishFont.
void fontEnd(Ssml_Translate_Context *ctx) {
  Ssml_Utils_popElement(&ctx->elementStack);
  if (top(ctx) != ssml_element::kFonts || ctx->fonts == nullptr || ctx->fontCount >= ctx->fontCapacity) return;
  Excel_Font **font = &ctx->fonts[ctx->fontCount];
  if (*font == nullptr) return;
  long err = (*font)->name == nullptr ? appendNameToFont(font, kDefaultFontName) : 0;
  // finishFont runs even if the default name could not be added; the earlier error is the one
  // reported.
  long made = finishFont(ctx);
  if (err == 0) err = made;
  if (err != 0) fail(ctx, err);
}

// ---- Fills --------------------------------------------------------------------------------------------------

// fills[fillCount], grown by one record (given the defaults) when it is past the records.
Ssml_Fill *nextCellFill(Ssml_Translate_Context *ctx) {
  // fillCount is the index of the fill being read and moves on only in Ssml_Stylesheet_EndCommon.
  // The array grows here when the list holds more fills than its count said, or when no count was
  // given.
  if (ctx->fillCount >= ctx->fillCapacity) {
    uint32_t capacity = ctx->fillCount + 1;
    auto *grown = static_cast<Ssml_Fill *>(Pal_Mem_realloc(ctx->fills, capacity * sizeof(Ssml_Fill)));
    if (grown == nullptr) {
      fail(ctx, Ssml_Err_NoMemory);
      return nullptr;
    }
    for (uint32_t i = ctx->fillCapacity; i < capacity; i++) Ssml_Stylesheet_initialiseFill(&grown[i]);
    // The array may have moved, so a fill pointer taken before this call must not be used after
    // it. The capacity is raised only after the new record has its defaults.
    ctx->fills = grown;
    ctx->fillCapacity = capacity;
  }
  return &ctx->fills[ctx->fillCount];
}

// The fill of the open patternFill or gradient stop: the DXF's (parent code dxf) or the cell fill being read.
Ssml_Fill *fillUnder(Ssml_Translate_Context *ctx, uint8_t owner) {
  if (owner == ssml_element::kDxf) {
    CompactTable_Dxf *dxf = lastDxf(ctx);
    return dxf != nullptr ? static_cast<Ssml_Fill *>(dxf->fill) : nullptr;
  }
  if (owner == ssml_element::kFills && ctx->fills != nullptr && ctx->fillCount < ctx->fillCapacity)
    return &ctx->fills[ctx->fillCount];
  return nullptr;
}

// The code of a pattern is its position in the table, so the order of the names must not change:
// "none" is 0, "solid" 1 and "gray125" 5. A missing or unknown name gives 0, the same as "none".
uint32_t patternOf(const char *name) {
  static constexpr const char *kPatterns[] = {
      "none",        "solid",          "darkGray",      "mediumGray",    "lightGray",       "gray125",
      "gray0625",    "darkHorizontal", "darkVertical",  "darkDown",      "darkUp",          "darkGrid",
      "darkTrellis", "lightHorizontal", "lightVertical", "lightDown",    "lightUp",         "lightGrid",
      "lightTrellis",
  };
  for (uint32_t i = 0; name != nullptr && i < sizeof kPatterns / sizeof kPatterns[0]; i++)
    if (std::strcmp(kPatterns[i], name) == 0) return i;
  return 0;
}

void fillColour(Drml_Parser *frame, const char **attributes, bool background) {
  Handler h(frame);
  Ssml_Translate_Context *ctx = h.ctx;
  if (ctx == nullptr || top(ctx) != ssml_element::kPatternFill) return;
  uint8_t owner = parent(ctx);
  Ssml_Fill *fill = fillUnder(ctx, owner);
  if (fill == nullptr) return;
  uint32_t colour = 0;
  uint8_t index = SSheet_Icv_Direct;
  int automatic = 0;
  long err = Ssml_Stylesheet_getColour(ctx, attributes, &colour, &index, &automatic);
  // Only a lack of memory ends the handler. After another error the fill still takes the colour
  // and index held at that point, and the import goes on.
  if (err == Ssml_Err_NoMemory) {
    fail(ctx, err);
    return;
  }
  // A cell fill without a pattern, and a solid one whose foreground is automatic, are white.
  if (owner == ssml_element::kFills && (fill->pattern == 0 || (fill->pattern == 1 && !background && automatic))) {
    // This applies to the fills list alone. A dxf fill often has no patternType, yet its colours
    // count, so they must reach Ssml_Stylesheet_dxfEnd unchanged.
    colour = SSheet_Palette_getDefaultColour(1);
    index = SSheet_Icv_Direct;
  }
  if (background) {
    fill->background = colour;
    fill->backgroundIndex = index;
  } else {
    fill->foreground = colour;
    fill->foregroundIndex = index;
  }
}

// ---- Borders ------------------------------------------------------------------------------------------------

// Makes the record of a border under borders current, growing the records by one when it is past them.
Ssml_Border *nextCellBorder(Ssml_Translate_Context *ctx) {
  // borderIndex is moved on by the end of each border under borders. One past the capacity means
  // the list holds more borders than its count promised.
  if (ctx->borderIndex >= ctx->borderCapacity) {
    uint32_t capacity = ctx->borderIndex + 1;
    auto *grown = static_cast<Ssml_Border *>(Pal_Mem_realloc(ctx->borders, capacity * sizeof(Ssml_Border)));
    if (grown == nullptr) {
      fail(ctx, Ssml_Err_NoMemory);
      return nullptr;
    }
    for (uint32_t i = ctx->borderCapacity; i < capacity; i++)
      Ssml_Stylesheet_initialiseBorder(ctx, &grown[i], Ssml_LineStyle_None);
    // Growing may move the records and leave ctx->currentBorder pointing at the old array.
    // Ssml_Stylesheet_addBorder therefore sets currentBorder from the returned pointer straight
    // after this call.
    ctx->borders = grown;
    ctx->borderCapacity = capacity;
  }
  return &ctx->borders[ctx->borderIndex];
}

Ssml_DxfBorder *dxfBorder(Ssml_Translate_Context *ctx) {
  CompactTable_Dxf *dxf = lastDxf(ctx);
  return dxf != nullptr ? static_cast<Ssml_DxfBorder *>(dxf->border) : nullptr;
}

// The fallback covers both a missing and an unknown style, and the caller picks it: cell borders
// and differential borders differ in what an unstated style means.
uint32_t lineStyleOf(const char *name, uint32_t fallback) {
  static constexpr struct {
    const char *name;
    uint32_t style;
  } kStyles[] = {{"none", 14},         {"thin", 1},           {"medium", 2},          {"dashed", 3},
                 {"dotted", 4},        {"thick", 5},          {"double", 6},          {"hair", 7},
                 {"mediumDashed", 8},  {"dashDot", 9},        {"mediumDashDot", 10},  {"dashDotDot", 11},
                 {"mediumDashDotDot", 12}, {"slantDashDot", 13}};
  for (const auto &s : kStyles)
    if (is(name, s.name)) return s.style;
  return fallback;
}

// Writes the style of one edge and remembers the edge in currentEdge, because the colour comes
// later as a child element handled by Ssml_Stylesheet_colorStart. The edges are numbered 0 bottom,
// 1 top, 2 left, 3 right, 4 rising diagonal and 5 falling diagonal.
void edge(Drml_Parser *frame, const char **attributes, uint32_t which) {
  Handler h(frame);
  Ssml_Translate_Context *ctx = h.ctx;
  if (ctx == nullptr || top(ctx) != ssml_element::kBorder || ctx->currentBorder == nullptr) return;
  Ssml_Border *border = ctx->currentBorder;
  // In a differential border an unstated style is 0, whereas a cell border's edge falls back to
  // the explicit "no line" style.
  uint32_t style = parent(ctx) == ssml_element::kDxf ? 0 : Ssml_LineStyle_None;
  style = lineStyleOf(attribute(attributes, "style"), style);
  if (which < 4) {
    border->styles[which] = style;
    border->currentEdge = which;
    return;
  }
  // The diagonal is the rising edge, the falling one or both, as the border's flags say.
  if (!border->diagonalUp && !border->diagonalDown) return;
  if (border->diagonalUp) {
    border->styles[4] = style;
    border->currentEdge = 4;
  }
  if (border->diagonalDown) {
    border->styles[5] = style;
    // 6 is not an edge but means both diagonals. With diagonalUp="1" and diagonalDown="1", styles
    // 4 and 5 are both set here, and colorStart then colours edges 4 and 5 from the single color
    // element.
    border->currentEdge = border->diagonalUp ? 6 : 5;
  }
}

void setEdgeColour(Ssml_Border *border, uint32_t which, uint32_t colour, uint8_t index) {
  // An edge without a line keeps its default colour. The range test also rejects a currentEdge
  // that names no single edge.
  if (which >= Ssml_BorderEdges || border->styles[which] == Ssml_LineStyle_None) return;
  border->colours[which] = colour;
  border->indices[which] = index;
}

// The vertical and horizontal lines inside a differential format's range. They go to a second
// border record, inner, using the numbering of the outer edges: vertical is written as 2 (left)
// and horizontal as 1 (top).
void innerEdge(Drml_Parser *frame, const char **attributes, uint32_t which) {
  Handler h(frame);
  Ssml_Translate_Context *ctx = h.ctx;
  if (ctx == nullptr || top(ctx) != ssml_element::kBorder || parent(ctx) != ssml_element::kDxf) return;
  Ssml_DxfBorder *border = dxfBorder(ctx);
  if (border == nullptr) return;
  // The inner record is set up once, by whichever of the two elements comes first, so that the
  // second does not wipe out the first.
  if (!border->hasInner) {
    Ssml_Stylesheet_initialiseBorder(ctx, &border->inner, 0);
    border->hasInner = 1;
  }
  // Points a following color element at the inner record. The element itself is not pushed, so the
  // top of the stack stays border; keepName lets the end handler point currentBorder back at the
  // outer record.
  ctx->currentBorder = &border->inner;
  h.keepName();
  border->inner.styles[which] = lineStyleOf(attribute(attributes, "style"), 0);
  border->inner.currentEdge = which;
}

// ---- XFs ----------------------------------------------------------------------------------------------------

CompactTable_XF *lastXf(Ssml_Translate_Context *ctx) {
  CompactTable_Workbook *wb = ctx->workbook;
  return wb->xfCount > ctx->xfCompleted ? &wb->xfs[wb->xfCount - 1] : nullptr;
}

// The XF a bare xf element stands for: locked, aligned to the bottom and with direct default
// colours. All other fields are zero, so font, number format and fill pattern start at 0.
CompactTable_XF defaultXf() {
  CompactTable_XF xf{};
  xf.editFlags = CompactTable_XF_Locked;
  xf.grbit2 = kAlignmentDefault;
  xf.icvFore = SSheet_Icv_Direct;
  xf.icvBack = SSheet_Icv_Direct;
  xf.rgbFore = SSheet_Palette_getDefaultColour(0);
  xf.rgbBack = SSheet_Palette_getDefaultColour(1);
  return xf;
}

// Codes for the low three bits of grbit2. "distributed" shares the code of "center", and any other
// name, "general" included, gives 0.
uint16_t horizontalOf(const char *v) {
  static constexpr struct {
    const char *name;
    uint16_t code;
  } kCodes[] = {{"left", 1}, {"center", 2}, {"right", 3}, {"fill", 4}, {"justify", 5}, {"centerContinuous", 6},
                {"distributed", 2}};
  for (const auto &c : kCodes)
    if (is(v, c.name)) return c.code;
  return 0;
}

// Codes that the caller shifts into bits 4 to 6 of grbit2. "bottom" is 2, which shifted by 4 is
// 0x0020, the default alignment. An unknown name gives 0 and so reads as "top".
uint16_t verticalOf(const char *v) {
  static constexpr struct {
    const char *name;
    uint16_t code;
  } kCodes[] = {{"top", 0}, {"center", 1}, {"bottom", 2}, {"justify", 3}, {"distributed", 4}};
  for (const auto &c : kCodes)
    if (is(v, c.name)) return c.code;
  return 0;
}

// Keeps an XF's fill and border ids beside the XF, under the same index, until
// Ssml_Stylesheet_completeXf can turn them into colours and styles.
long pushWork(Ssml_Translate_Context *ctx, uint32_t index, Ssml_XfWork work) {
  if (index >= ctx->xfWorkCapacity) {
    // Doubling keeps the number of reallocations low over a long list. From an empty array, index
    // 40 takes the capacity from 16 through 32 to 64.
    uint32_t capacity = ctx->xfWorkCapacity < 16 ? 16 : ctx->xfWorkCapacity * 2;
    while (capacity <= index) capacity *= 2;
    auto *grown = static_cast<Ssml_XfWork *>(Pal_Mem_realloc(ctx->xfWork, capacity * sizeof(Ssml_XfWork)));
    if (grown == nullptr) return Ssml_Err_NoMemory;
    ctx->xfWork = grown;
    ctx->xfWorkCapacity = capacity;
  }
  ctx->xfWork[index] = work;
  return 0;
}

}  // namespace

// ---- Record makers ------------------------------------------------------------------------------------------

void Ssml_Stylesheet_addFont(Ssml_Translate_Context *ctx) {
  // Decides by the top of the stack where the font goes, so it must be called before the font
  // element itself is pushed.
  if (ctx == nullptr || ctx->workbook == nullptr) return;
  uint8_t at = top(ctx);
  if (at == ssml_element::kDxf) {
    CompactTable_Dxf *dxf = lastDxf(ctx);
    // A second font in the same dxf adds to the first one's record instead of replacing it.
    if (dxf == nullptr || dxf->font != nullptr) return;
    dxf->font = Ssml_Stylesheet_newFont();
    if (dxf->font == nullptr) fail(ctx, Ssml_Err_NoMemory);
    return;
  }
  if (at != ssml_element::kFonts) return;
  // The slot at fontCount must exist before it is read on the next line. It may already hold a
  // font, left there by an element that was never finished, and that one is then reused.
  long err = growFonts(ctx, uint32_t{ctx->fontCount} + 1);
  if (err == 0 && ctx->fonts[ctx->fontCount] == nullptr &&
      (ctx->fonts[ctx->fontCount] = Ssml_Stylesheet_newFont()) == nullptr)
    err = Ssml_Err_NoMemory;
  if (err != 0) fail(ctx, err);
}

void Ssml_Stylesheet_addBorder(Ssml_Translate_Context *ctx, const char **attributes) {
  if (ctx == nullptr || ctx->workbook == nullptr) return;
  Ssml_Border *border = nullptr;
  if (top(ctx) == ssml_element::kDxf) {
    CompactTable_Dxf *dxf = lastDxf(ctx);
    if (dxf == nullptr) return;
    // The zeroed record has hasInner at 0, which is how innerEdge knows that the inner border has
    // not been set up yet.
    if (dxf->border == nullptr && (dxf->border = Pal_Mem_calloc(1, sizeof(Ssml_DxfBorder))) == nullptr) {
      fail(ctx, Ssml_Err_NoMemory);
      return;
    }
    border = &static_cast<Ssml_DxfBorder *>(dxf->border)->outer;
  } else if (top(ctx) == ssml_element::kBorders) {
    border = nextCellBorder(ctx);
  }
  // Set even when it is null: a border in an unexpected place, or one that could not be made, must
  // not let its edges write into the previous border.
  ctx->currentBorder = border;
  if (border == nullptr) return;
  Ssml_Stylesheet_initialiseBorder(ctx, border, Ssml_LineStyle_None);
  border->outline = isTrue(attribute(attributes, "outline")) ? 1 : 0;
  border->diagonalUp = isTrue(attribute(attributes, "diagonalUp")) ? 1 : 0;
  border->diagonalDown = isTrue(attribute(attributes, "diagonalDown")) ? 1 : 0;
}

// Reads one xf into the workbook's table. Font and number format go into the XF as ids, while the
// fill and border ids wait in the work list. Ssml_Stylesheet_completeXf resolves them all later.
// Null attributes give the default XF.
void Ssml_Stylesheet_addXf(Ssml_Translate_Context *ctx, const char **attributes) {
  if (ctx == nullptr || ctx->workbook == nullptr) return;
  CompactTable_XF xf = defaultXf();
  Ssml_XfWork work{0, 0};
  // Reset for each xf, since the flag lives in the context for the alignment child that may
  // follow; otherwise one applyAlignment="0" would switch off the alignment of later XFs too.
  ctx->applyAlignment = 1;
  // The refusals are only noted during the loop. Attributes come in any order, so with
  // applyFill="0" fillId="3" an immediate reset would be undone by the id that follows.
  bool noFont = false, noFill = false, noBorder = false, noFormat = false;
  for (size_t i = 0; attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2) {
    const char *name = attributes[i], *value = attributes[i + 1];
    if (is(name, "fontId"))
      xf.font = static_cast<uint16_t>(unsignedOf(value) > 0xFFFF ? 0xFFFF : unsignedOf(value));
    else if (is(name, "fillId"))
      work.fill = unsignedOf(value);
    else if (is(name, "borderId"))
      work.border = unsignedOf(value);
    else if (is(name, "numFmtId"))
      xf.ifmt = static_cast<uint16_t>(unsignedOf(value) > 0xFFFF ? 0xFFFF : unsignedOf(value));
    else if (is(name, "xfId") && unsignedOf(value) > 0)
      xf.grbit2 |= kFontApplied;
    else if (is(name, "applyProtection") && isTrue(value))
      xf.applyProtectionGiven = xf.applyProtection = 1;
    else if (is(name, "quotePrefix") && isTrue(value))
      xf.editFlags |= CompactTable_XF_QuotePrefix;
    else if (is(name, "applyFont"))
      isTrue(value) ? void(xf.grbit2 |= kFontApplied) : void(noFont = isFalse(value));
    else if (is(name, "applyFill"))
      noFill = isFalse(value);
    else if (is(name, "applyBorder"))
      noBorder = isFalse(value);
    else if (is(name, "applyNumberFormat"))
      noFormat = isFalse(value);
    else if (is(name, "applyAlignment") && isFalse(value))
      ctx->applyAlignment = 0;
  }
  // A part that is not applied takes the default record, whatever the attributes' order.
  if (noFont) xf.font = 0;
  if (noFill) work.fill = 0;
  if (noBorder) work.border = 0;
  if (noFormat) xf.ifmt = 0;
  // The index returned by the workbook also keys the work list, so an XF and its fill and border
  // ids stay paired.
  uint16_t index = CompactTable_Workbook_XF_getIndex(ctx->workbook, &xf, 0);
  long err = index == CompactTable_XF_NoIndex ? Ssml_Err_NoMemory : pushWork(ctx, index, work);
  if (err != 0) fail(ctx, err);
}

void Ssml_Stylesheet_setCellPatternFill(Ssml_Translate_Context *ctx, const char **attributes) {
  if (ctx == nullptr || ctx->workbook == nullptr) return;
  Ssml_Fill *fill = nullptr;
  if (top(ctx) == ssml_element::kDxf) {
    CompactTable_Dxf *dxf = lastDxf(ctx);
    fill = dxf != nullptr ? static_cast<Ssml_Fill *>(dxf->fill) : nullptr;
  } else if (top(ctx) == ssml_element::kFills) {
    fill = nextCellFill(ctx);
  }
  // Pushed even if no fill record was made, because the end handler pops whenever the start kept
  // its name. The test of the parent above has to come first, as the push changes the top.
  Ssml_Utils_pushElement(&ctx->elementStack, ssml_element::kPatternFill);
  if (fill == nullptr) return;
  // The record is reset before the pattern is set, so colours left from an earlier fill in the
  // same dxf do not carry over.
  Ssml_Stylesheet_initialiseFill(fill);
  fill->pattern = patternOf(attribute(attributes, "patternType"));
}

// ---- Completion, defaults and rules -------------------------------------------------------------------------

void Ssml_Stylesheet_completeXf(Ssml_Translate_Context *ctx) {
  if (ctx == nullptr || ctx->workbook == nullptr) return;
  CompactTable_Workbook *wb = ctx->workbook;
  for (uint32_t i = ctx->xfCompleted; i < wb->xfCount; i++) {
    CompactTable_XF &xf = wb->xfs[i];
    Ssml_XfWork work = i < ctx->xfWorkCapacity && ctx->xfWork != nullptr ? ctx->xfWork[i] : Ssml_XfWork{0, 0};
    if (ctx->fontCount > 0) {
      // An id past the end falls back to the first font. With 3 fonts, fontId 7 becomes 0; the id
      // itself is changed, not only the record it leads to.
      if (xf.font >= ctx->fontCount) xf.font = 0;
      xf.fontRecord = ctx->fonts[xf.font];
      if (xf.fontRecord == nullptr) {
        fail(ctx, Ssml_Err_EmptyFontSlot);
        return;
      }
    }
    // A format string already present is kept. An id beyond the workbook's table leaves the string
    // null.
    if (xf.formatString == nullptr && xf.ifmt < wb->formatStringCount) xf.formatString = wb->formatStrings[xf.ifmt];
    if (ctx->fills != nullptr && ctx->fillCapacity > 0) {
      // Tested against the fills actually read, not the capacity, which may be larger. If none was
      // read, record 0 still exists with its defaults.
      uint32_t f = work.fill < ctx->fillCount ? work.fill : 0;
      const Ssml_Fill &fill = ctx->fills[f];
      xf.fls = static_cast<int32_t>(fill.pattern);
      xf.rgbFore = fill.foreground;
      xf.rgbBack = fill.background;
    } else {
      xf.fls = 0;
    }
    if (ctx->borders != nullptr && ctx->borderCapacity > 0) {
      // Tested against the capacity, since each preallocated record was initialised to no lines
      // and can be read even if no border element filled it.
      uint32_t b = work.border < ctx->borderCapacity ? work.border : 0;
      const Ssml_Border &border = ctx->borders[b];
      for (int e = 0; e < Ssml_BorderEdges; e++) {
        xf.icvBorder[e] = border.indices[e];
        xf.rgbBorder[e] = border.colours[e];
        xf.borderStyle[e] = static_cast<int32_t>(border.styles[e]);
      }
    } else {
      for (int e = 0; e < 4; e++) {
        xf.icvBorder[e] = kNoBorderIndex;
        xf.borderStyle[e] = static_cast<int32_t>(Ssml_LineStyle_None);
      }
    }
    // Advanced one XF at a time, so after the early return for an empty font slot the count covers
    // exactly the XFs that were finished.
    ctx->xfCompleted = i + 1;
  }
}

// Fills in whatever the styles part did not give, so that cells always have one font, fill, border
// and XF to refer to. It plays the elements through the same record makers, pushing the parent
// each of them looks for. Each step is skipped after an error, and the context's error is
// returned.
long Ssml_Stylesheet_addDefaults(Ssml_Translate_Context *ctx) {
  if (ctx == nullptr) return Ssml_Err_BadArgument;
  if (ctx->workbook == nullptr) return ctx->error;
  if (ctx->fontCount == 0 && ctx->error == 0) {
    Ssml_Utils_pushElement(&ctx->elementStack, ssml_element::kFonts);
    Ssml_Stylesheet_addFont(ctx);
    // addFont needs fonts on top, while fontEnd pops the font before it looks for fonts. That is
    // why font is pushed between the two calls.
    Ssml_Utils_pushElement(&ctx->elementStack, ssml_element::kFont);
    if (ctx->error == 0) fontEnd(ctx);
    Ssml_Utils_popElement(&ctx->elementStack);
  }
  if ((ctx->fills == nullptr || ctx->fillCapacity == 0) && ctx->error == 0) {
    Ssml_Utils_pushElement(&ctx->elementStack, ssml_element::kFills);
    Ssml_Stylesheet_setCellPatternFill(ctx, nullptr);
    Ssml_Utils_popElement(&ctx->elementStack);
    // Two pops, because Ssml_Stylesheet_setCellPatternFill pushed a patternFill of its own on top
    // of fills.
    Ssml_Utils_popElement(&ctx->elementStack);
  }
  if ((ctx->borders == nullptr || ctx->borderCapacity == 0) && ctx->error == 0) {
    Ssml_Utils_pushElement(&ctx->elementStack, ssml_element::kBorders);
    Ssml_Stylesheet_addBorder(ctx, nullptr);
    // No border element is open after this, so a later color must find no border to write to.
    ctx->currentBorder = nullptr;
    Ssml_Utils_popElement(&ctx->elementStack);
  }
  if (ctx->workbook->xfCount == 0 && ctx->error == 0) {
    Ssml_Utils_pushElement(&ctx->elementStack, ssml_element::kCellXfs);
    Ssml_Stylesheet_addXf(ctx, nullptr);
    Ssml_Utils_popElement(&ctx->elementStack);
  }
  // The XFs have to be completed last: only now is there at least one record of each kind for them
  // to refer to.
  if (ctx->error == 0) Ssml_Stylesheet_completeXf(ctx);
  return ctx->error;
}

// Adds one rule per XF in the order of the XFs, so with an empty list at the start a rule's
// position is its XF's index. Run it after the XFs are complete, because the rule is built from
// their resolved values.
long Ssml_Stylesheet_createCtStyleRules(Ssml_Translate_Context *ctx) {
  if (ctx == nullptr || ctx->workbook == nullptr) return Ssml_Err_BadArgument;
  CompactTable_Workbook *wb = ctx->workbook;
  for (uint32_t i = 0; i < wb->xfCount; i++) {
    Edr_StyleRule *rule = nullptr;
    long err = Edr_StyleRule_create(&rule);
    if (err == 0) err = SSheet_Style_createStyleRule(&wb->xfs[i], wb->palette, rule);
    if (err == 0) err = ArrayListPtr_add(wb->styleRules, rule);
    if (err != 0) {
      // The rule that failed is not in the list yet and is destroyed here. Rules added in earlier
      // rounds stay in the list.
      Edr_StyleRule_destroy(rule);
      return err;
    }
  }
  return 0;
}

// ---- Handlers -----------------------------------------------------------------------------------------------

void Ssml_Stylesheet_styleSheetEnd(Drml_Parser *frame) {
  Handler h(frame);
  if (h.ctx != nullptr) Ssml_Stylesheet_completeXf(h.ctx);
}

void Ssml_Stylesheet_popElement(Drml_Parser *frame) {
  Ssml_Translate_Context *ctx = Ssml_Translate_contextOf(frame);
  // Pops even when the import has stopped, matching the list starts, which push before they test
  // for a stop. Otherwise the stack would drift out of step.
  if (ctx != nullptr) Ssml_Utils_popElement(&ctx->elementStack);
}

// The end of the elements whose start may decline to act. The start leaves its name in the
// element's user data; an empty scratch means that it did nothing, and then nothing may be popped
// or counted.
void Ssml_Stylesheet_EndCommon(Drml_Parser *frame) {
  Ssml_Translate_Context *ctx = Ssml_Translate_contextOf(frame);
  auto *scratch = static_cast<const char *>(Drml_Parser_userData(frame));
  if (ctx == nullptr || Drml_Parser_userDataSize(frame) < Ssml_Stylesheet_UserDataSize || scratch[0] == '\0') return;
  const char *colon = std::strchr(scratch, ':');
  // Drops a namespace prefix, so "x:font" is compared as "font".
  const char *local = colon != nullptr ? colon + 1 : scratch;
  if (is(local, "font")) {
    if (ctx->stop == 0) {
      // After a stop the font is no longer finished, but the pop still has to balance the push
      // made by its start.
      fontEnd(ctx);
    } else {
      Ssml_Utils_popElement(&ctx->elementStack);
    }
  } else if (is(local, "border")) {
    Ssml_Utils_popElement(&ctx->elementStack);
    // Only a border in the borders list moves the index on. The top is looked at after the pop,
    // when it shows the parent; a dxf's border has its own record and is not counted.
    if (top(ctx) == ssml_element::kBorders) ctx->borderIndex++;
    ctx->currentBorder = nullptr;
  } else if (is(local, "patternFill") || is(local, "stop")) {
    Ssml_Utils_popElement(&ctx->elementStack);
    // For a gradient this runs once, since only a stop that kept its name gets here. A gradient
    // thus takes up a single fill index, as a patternFill does.
    if (top(ctx) == ssml_element::kFills) ctx->fillCount++;
  } else if (is(local, "vertical") || is(local, "horizontal")) {
    Ssml_DxfBorder *border = ctx->workbook != nullptr ? dxfBorder(ctx) : nullptr;
    // The inner line is over, so edges and colours that follow in the same border go to the outer
    // record again.
    ctx->currentBorder = border != nullptr ? &border->outer : nullptr;
  }
  Ssml_Translate_Context *c = ctx;
  if (c->error != 0) Drml_Parser_checkError(frame, c->error);
}

// One element name serves fonts, border edges and gradient stops, and the top of the stack tells
// which. Since edges are not pushed, the top for them is border, and currentEdge says which line
// to colour.
void Ssml_Stylesheet_colorStart(Drml_Parser *frame, const char **attributes) {
  Handler h(frame);
  Ssml_Translate_Context *ctx = h.ctx;
  if (ctx == nullptr) return;
  uint8_t at = top(ctx);
  if (at == ssml_element::kFont) {
    Excel_Font **font = openFont(ctx);
    if (font == nullptr) return;
    long err = setFontChild(ctx, attributes, font, ssml_run::kColour, parent(ctx) == ssml_element::kDxf);
    if (err != 0) fail(ctx, err);
  } else if (at == ssml_element::kBorder && ctx->currentBorder != nullptr) {
    uint32_t colour = 0;
    uint8_t index = SSheet_Icv_Direct;
    if (Ssml_Stylesheet_getColour(ctx, attributes, &colour, &index, nullptr) == Ssml_Err_NoMemory) {
      fail(ctx, Ssml_Err_NoMemory);
      return;
    }
    Ssml_Border *border = ctx->currentBorder;
    if (border->currentEdge == 6) {
      setEdgeColour(border, 4, colour, index);
      setEdgeColour(border, 5, colour, index);
    } else {
      setEdgeColour(border, border->currentEdge, colour, index);
    }
  } else if (at == ssml_element::kStop) {
    Ssml_Fill *fill = fillUnder(ctx, parent(ctx));
    if (fill == nullptr) return;
    uint32_t colour = 0;
    uint8_t index = SSheet_Icv_Direct;
    if (Ssml_Stylesheet_getColour(ctx, attributes, &colour, &index, nullptr) == Ssml_Err_NoMemory) {
      fail(ctx, Ssml_Err_NoMemory);
      return;
    }
    // The stop's start has already made the fill solid, so the gradient's first colour becomes its
    // foreground.
    fill->foreground = colour;
    fill->foregroundIndex = index;
  }
}

void Ssml_Stylesheet_borderStart(Drml_Parser *frame, const char **attributes) {
  Handler h(frame);
  Ssml_Translate_Context *ctx = h.ctx;
  if (ctx == nullptr || (top(ctx) != ssml_element::kDxf && top(ctx) != ssml_element::kBorders)) return;
  // Called before the push, because the record maker looks for dxf or borders on top.
  Ssml_Stylesheet_addBorder(ctx, attributes);
  Ssml_Utils_pushElement(&ctx->elementStack, ssml_element::kBorder);
  h.keepName();
}

void Ssml_Stylesheet_leftStart(Drml_Parser *frame, const char **attributes) { edge(frame, attributes, 2); }
void Ssml_Stylesheet_rightStart(Drml_Parser *frame, const char **attributes) { edge(frame, attributes, 3); }
void Ssml_Stylesheet_topStart(Drml_Parser *frame, const char **attributes) { edge(frame, attributes, 1); }
void Ssml_Stylesheet_bottomStart(Drml_Parser *frame, const char **attributes) { edge(frame, attributes, 0); }
void Ssml_Stylesheet_diagonalStart(Drml_Parser *frame, const char **attributes) { edge(frame, attributes, 4); }

void Ssml_Stylesheet_bordersStart(Drml_Parser *frame, const char **attributes) {
  Ssml_Translate_Context *ctx = Ssml_Translate_contextOf(frame);
  if (ctx == nullptr) return;
  // Pushed before the tests for a stop and for existing records, since the end handler pops in
  // every case.
  Ssml_Utils_pushElement(&ctx->elementStack, ssml_element::kBorders);
  Handler h(frame);
  if (h.ctx == nullptr || ctx->borders != nullptr) return;
  uint32_t count = boundedCount(ctx, attributes);
  if (count == 0) return;
  ctx->borders = static_cast<Ssml_Border *>(Pal_Mem_malloc(count * sizeof(Ssml_Border)));
  if (ctx->borders == nullptr) {
    fail(ctx, Ssml_Err_NoMemory);
    return;
  }
  // Records a border element never writes still read as no lines.
  for (uint32_t i = 0; i < count; i++) Ssml_Stylesheet_initialiseBorder(ctx, &ctx->borders[i], Ssml_LineStyle_None);
  ctx->borderCapacity = count;
  ctx->borderIndex = 0;
}

void Ssml_Stylesheet_xfStart(Drml_Parser *frame, const char **attributes) {
  Handler h(frame);
  // An xf is not pushed, so cellXfs stays on top for its alignment and protection children. An xf
  // in another list, such as cellStyleXfs, fails this test and is ignored.
  if (h.ctx != nullptr && top(h.ctx) == ssml_element::kCellXfs) Ssml_Stylesheet_addXf(h.ctx, attributes);
}

void Ssml_Stylesheet_cellXfsStart(Drml_Parser *frame, const char **) {
  Ssml_Translate_Context *ctx = Ssml_Translate_contextOf(frame);
  if (ctx != nullptr) Ssml_Utils_pushElement(&ctx->elementStack, ssml_element::kCellXfs);
}

void Ssml_Stylesheet_protectionStart(Drml_Parser *frame, const char **attributes) {
  Handler h(frame);
  Ssml_Translate_Context *ctx = h.ctx;
  if (ctx == nullptr || top(ctx) != ssml_element::kCellXfs || ctx->error != 0) return;
  CompactTable_XF *xf = lastXf(ctx);
  // Only a format that asked for protection takes its locked attribute; hidden is not read.
  if (xf == nullptr || !xf->applyProtectionGiven) return;
  const char *locked = attribute(attributes, "locked");
  if (locked == nullptr) return;
  // Only "0" and "false" unlock; any other value, even an unknown one, locks.
  if (isFalse(locked))
    xf->editFlags &= static_cast<uint8_t>(~CompactTable_XF_Locked);
  else
    xf->editFlags |= CompactTable_XF_Locked;
  xf->lockedGiven = 1;
}

// Packs the alignment into grbit2: bits 0 to 2 horizontal, bit 3 wrap, bits 4 to 6 vertical, bits
// 8 to 15 rotation. Starting from 0x0020, horizontal="center" gives 0x0022, vertical="center"
// 0x0012, wrapText="1" 0x001A and textRotation="90" 0x5A1A. Each step clears its own bits first,
// so the order of the attributes does not matter.
void Ssml_Stylesheet_alignmentStart(Drml_Parser *frame, const char **attributes) {
  Handler h(frame);
  Ssml_Translate_Context *ctx = h.ctx;
  if (ctx == nullptr || top(ctx) != ssml_element::kCellXfs || !ctx->applyAlignment) return;
  CompactTable_XF *xf = lastXf(ctx);
  if (xf == nullptr) return;
  for (size_t i = 0; attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2) {
    const char *name = attributes[i], *value = attributes[i + 1];
    if (is(name, "indent") && value[0] != '\0') {
      uint32_t v = unsignedOf(value);
      // The field is one byte wide: an indent of 300 is held at 255, where a plain cast would give
      // 44.
      xf->cIndent = static_cast<uint8_t>(v > 255 ? 255 : v);
    } else if (is(name, "vertical")) {
      xf->grbit2 = static_cast<uint16_t>((xf->grbit2 & ~0x0070) | (verticalOf(value) << 4));
    } else if (is(name, "wrapText") && isTrue(value)) {
      xf->grbit2 |= 0x0008;
    } else if (is(name, "horizontal")) {
      xf->grbit2 = static_cast<uint16_t>((xf->grbit2 & ~0x0007) | horizontalOf(value));
    } else if (is(name, "readingOrder")) {
      xf->order = is(value, "2") ? 128 : is(value, "1") ? 64 : 0;
    } else if (is(name, "textRotation") && value[0] != '\0') {
      uint32_t v = unsignedOf(value);
      // Held to one byte before the shift, so that a large rotation does not lose its upper bits
      // and turn into a different angle.
      xf->grbit2 = static_cast<uint16_t>((xf->grbit2 & 0x00FF) | ((v > 255 ? 255 : v) << 8));
    }
  }
}

void Ssml_Stylesheet_nameStart(Drml_Parser *frame, const char **attributes) {
  fontChild(frame, attributes, ssml_run::kName);
}
void Ssml_Stylesheet_szStart(Drml_Parser *frame, const char **attributes) {
  fontChild(frame, attributes, ssml_run::kSize);
}
void Ssml_Stylesheet_bStart(Drml_Parser *frame, const char **attributes) {
  fontChild(frame, attributes, ssml_run::kBold);
}
void Ssml_Stylesheet_iStart(Drml_Parser *frame, const char **attributes) {
  fontChild(frame, attributes, ssml_run::kItalic);
}
void Ssml_Stylesheet_strikeStart(Drml_Parser *frame, const char **attributes) {
  fontChild(frame, attributes, ssml_run::kStrike);
}
void Ssml_Stylesheet_outlineStart(Drml_Parser *frame, const char **attributes) {
  fontChild(frame, attributes, ssml_run::kOutline);
}
void Ssml_Stylesheet_shadowStart(Drml_Parser *frame, const char **attributes) {
  fontChild(frame, attributes, ssml_run::kShadow);
}
void Ssml_Stylesheet_uStart(Drml_Parser *frame, const char **attributes) {
  fontChild(frame, attributes, ssml_run::kUnderline);
}
void Ssml_Stylesheet_vertAlignStart(Drml_Parser *frame, const char **attributes) {
  fontChild(frame, attributes, ssml_run::kVertAlign);
}

void Ssml_Stylesheet_fontStart(Drml_Parser *frame, const char **) {
  Handler h(frame);
  Ssml_Translate_Context *ctx = h.ctx;
  if (ctx == nullptr || (top(ctx) != ssml_element::kFonts && top(ctx) != ssml_element::kDxf)) return;
  // The font is made while its parent is still on top. Once font is pushed, openFont finds the
  // record through the same parent.
  Ssml_Stylesheet_addFont(ctx);
  Ssml_Utils_pushElement(&ctx->elementStack, ssml_element::kFont);
  h.keepName();
}

void Ssml_Stylesheet_fontsStart(Drml_Parser *frame, const char **attributes) {
  Ssml_Translate_Context *ctx = Ssml_Translate_contextOf(frame);
  if (ctx == nullptr) return;
  Ssml_Utils_pushElement(&ctx->elementStack, ssml_element::kFonts);
  Handler h(frame);
  // When fonts already exist, a further list reserves nothing and its fonts are added after them.
  if (h.ctx == nullptr || ctx->fonts != nullptr) return;
  uint32_t count = boundedCount(ctx, attributes) & 0xFFFF;
  if (count == 0) return;
  long err = growFonts(ctx, count);
  if (err != 0) fail(ctx, err);
}

void Ssml_Stylesheet_numFmtStart(Drml_Parser *frame, const char **attributes) {
  Handler h(frame);
  Ssml_Translate_Context *ctx = h.ctx;
  // A numFmt inside a dxf has dxf on top and is left out, so it cannot replace one of the
  // workbook's formats.
  if (ctx == nullptr || top(ctx) != ssml_element::kNumFmts) return;
  const char *id = attribute(attributes, "numFmtId"), *code = attribute(attributes, "formatCode");
  // The first character is tested because unsignedOf turns text without digits into 0, which would
  // overwrite format 0.
  if (id == nullptr || code == nullptr || id[0] < '0' || id[0] > '9') return;
  char16_t *text = Ustring_utf8ToUnicode(code);
  if (text == nullptr) {
    fail(ctx, Ssml_Err_NoMemory);
    return;
  }
  uint32_t index = unsignedOf(id);
  // The id is clamped to fit the signed parameter; a plain conversion of a value above INT32_MAX
  // would come out negative.
  long err = CompactTable_Workbook_setFormatString(ctx->workbook, index > INT32_MAX ? INT32_MAX : int32_t(index), text);
  // A format at an id past the workbook's limit is left out rather than ending the import.
  if (err != 0 && err != compacttable_err::kOverLimit) fail(ctx, err);
}

void Ssml_Stylesheet_numFmtsStart(Drml_Parser *frame, const char **) {
  Ssml_Translate_Context *ctx = Ssml_Translate_contextOf(frame);
  if (ctx != nullptr) Ssml_Utils_pushElement(&ctx->elementStack, ssml_element::kNumFmts);
}

void Ssml_Stylesheet_bgColorStart(Drml_Parser *frame, const char **attributes) {
  fillColour(frame, attributes, true);
}
void Ssml_Stylesheet_fgColorStart(Drml_Parser *frame, const char **attributes) {
  fillColour(frame, attributes, false);
}

void Ssml_Stylesheet_fillStart(Drml_Parser *frame, const char **) {
  Handler h(frame);
  Ssml_Translate_Context *ctx = h.ctx;
  // Only a dxf needs a record at this point. A cell fill is made by its patternFill or stop,
  // whichever the fill contains.
  if (ctx == nullptr || top(ctx) != ssml_element::kDxf) return;
  CompactTable_Dxf *dxf = lastDxf(ctx);
  if (dxf == nullptr || dxf->fill != nullptr) return;
  dxf->fill = Pal_Mem_calloc(1, sizeof(Ssml_Fill));
  if (dxf->fill == nullptr) fail(ctx, Ssml_Err_NoMemory);
}

void Ssml_Stylesheet_fillsStart(Drml_Parser *frame, const char **attributes) {
  Ssml_Translate_Context *ctx = Ssml_Translate_contextOf(frame);
  if (ctx == nullptr) return;
  Ssml_Utils_pushElement(&ctx->elementStack, ssml_element::kFills);
  Handler h(frame);
  if (h.ctx == nullptr) return;
  ctx->fillsMade = 1;
  // Reset even if the records exist, so the fills of a repeated list are written from index 0
  // again.
  ctx->fillCount = 0;
  uint32_t count = boundedCount(ctx, attributes);
  if (count == 0 || ctx->fills != nullptr) return;
  ctx->fills = static_cast<Ssml_Fill *>(Pal_Mem_malloc(count * sizeof(Ssml_Fill)));
  if (ctx->fills == nullptr) {
    fail(ctx, Ssml_Err_NoMemory);
    return;
  }
  // Malloc leaves the records unset, and Ssml_Stylesheet_completeXf may read record 0 even if no
  // fill was ever read.
  for (uint32_t i = 0; i < count; i++) Ssml_Stylesheet_initialiseFill(&ctx->fills[i]);
  ctx->fillCapacity = count;
}

void Ssml_Stylesheet_patternFillStart(Drml_Parser *frame, const char **attributes) {
  Handler h(frame);
  Ssml_Translate_Context *ctx = h.ctx;
  if (ctx == nullptr || (top(ctx) != ssml_element::kDxf && top(ctx) != ssml_element::kFills)) return;
  Ssml_Stylesheet_setCellPatternFill(ctx, attributes);
  h.keepName();
}

void Ssml_Stylesheet_stopStart(Drml_Parser *frame, const char **attributes) {
  Handler h(frame);
  Ssml_Translate_Context *ctx = h.ctx;
  if (ctx == nullptr || (top(ctx) != ssml_element::kDxf && top(ctx) != ssml_element::kFills)) return;
  // A gradient is reduced to its first colour: only the stop at position 0 is read.
  if (!is(attribute(attributes, "position"), "0")) return;
  Ssml_Fill *fill = nullptr;
  if (top(ctx) == ssml_element::kDxf) {
    CompactTable_Dxf *dxf = lastDxf(ctx);
    fill = dxf != nullptr ? static_cast<Ssml_Fill *>(dxf->fill) : nullptr;
  } else {
    fill = nextCellFill(ctx);
  }
  Ssml_Utils_pushElement(&ctx->elementStack, ssml_element::kStop);
  h.keepName();
  if (fill == nullptr) return;
  Ssml_Stylesheet_initialiseFill(fill);
  // 1 is the code patternOf gives for "solid".
  fill->pattern = 1;
}

void Ssml_Stylesheet_dxfsStart(Drml_Parser *frame, const char **attributes) {
  Handler h(frame);
  Ssml_Translate_Context *ctx = h.ctx;
  if (ctx == nullptr) return;
  long err = CompactTable_createDxfList(ctx->workbook, 1, static_cast<int32_t>(boundedCount(ctx, attributes)));
  if (err != 0) fail(ctx, err);
}

void Ssml_Stylesheet_dxfStart(Drml_Parser *frame, const char **) {
  Ssml_Translate_Context *ctx = Ssml_Translate_contextOf(frame);
  if (ctx == nullptr) return;
  // Pushed before the test for a stop, because Ssml_Stylesheet_dxfEnd always pops.
  Ssml_Utils_pushElement(&ctx->elementStack, ssml_element::kDxf);
  Handler h(frame);
  if (h.ctx == nullptr) return;
  // A dxf outside dxfs still gets the list it belongs to.
  long err = CompactTable_createDxfList(ctx->workbook, 1, 0);
  if (err == 0) err = CompactTable_addDxf(ctx->workbook, 1);
  if (err != 0) fail(ctx, err);
}

// Finishes a differential fill once both of its colours are known, which is why it waits for the
// end of the dxf. Patterns above 1 keep their colours as read.
void Ssml_Stylesheet_dxfEnd(Drml_Parser *frame) {
  Ssml_Translate_Context *ctx = Ssml_Translate_contextOf(frame);
  if (ctx == nullptr) return;
  Handler h(frame);
  CompactTable_Dxf *dxf = h.ctx != nullptr ? lastDxf(ctx) : nullptr;
  auto *fill = dxf != nullptr ? static_cast<Ssml_Fill *>(dxf->fill) : nullptr;
  if (fill != nullptr && fill->pattern <= 1) {
    if (fill->backgroundIndex == 1) {
      // The record belongs to the dxf, so its pointer is cleared along with it and the format is
      // left with no fill at all.
      Pal_Mem_free(fill);
      dxf->fill = nullptr;
    } else {
      // The solid colour of a differential fill is its background colour.
      uint32_t colour = fill->foreground;
      uint8_t index = fill->foregroundIndex;
      // The two colours change places. A patternFill with no type and a red bgColor arrives with
      // pattern 0 and red as its background; it leaves as pattern 1 with red as its foreground,
      // where a solid fill keeps its colour.
      fill->foreground = fill->background;
      fill->foregroundIndex = fill->backgroundIndex;
      fill->background = colour;
      fill->backgroundIndex = index;
      fill->pattern = 1;
    }
  }
  Ssml_Utils_popElement(&ctx->elementStack);
}

void Ssml_Stylesheet_verticalStart(Drml_Parser *frame, const char **attributes) { innerEdge(frame, attributes, 2); }
void Ssml_Stylesheet_horizontalStart(Drml_Parser *frame, const char **attributes) {
  innerEdge(frame, attributes, 1);
}

void Ssml_Stylesheet_tableStylesStart(Drml_Parser *frame, const char **attributes) {
  Handler h(frame);
  Ssml_Translate_Context *ctx = h.ctx;
  // The first list that reserved records wins; later ones are ignored, default names included.
  if (ctx == nullptr || ctx->tableStyles != nullptr) return;
  for (const char *key : {"defaultTableStyle", "defaultPivotStyle"}) {
    const char *value = attribute(attributes, key);
    if (value == nullptr) continue;
    char16_t *text = Ustring_utf8ToUnicode(value);
    if (text == nullptr) {
      fail(ctx, Ssml_Err_NoMemory);
      return;
    }
    // Character 7 comes just after "default": 'T' for the table style and 'P' for the pivot style.
    // The slot is a reference, so the assignment below writes to the context itself.
    char16_t *&slot = key[7] == 'T' ? ctx->defaultTableStyle : ctx->defaultPivotStyle;
    // A name set earlier is released only after the new one has been converted, so a failed
    // conversion leaves the old name in place.
    Pal_Mem_free(slot);
    slot = text;
  }
  uint32_t count = boundedCount(ctx, attributes);
  if (count == 0) return;
  ctx->tableStyles = static_cast<Ssml_TableStyle **>(Pal_Mem_calloc(count, sizeof(Ssml_TableStyle *)));
  if (ctx->tableStyles == nullptr) {
    fail(ctx, Ssml_Err_NoMemory);
    return;
  }
  ctx->tableStyleCapacity = count;
}

void Ssml_Stylesheet_tableStyleStart(Drml_Parser *frame, const char **attributes) {
  Handler h(frame);
  Ssml_Translate_Context *ctx = h.ctx;
  // The list never grows: styles beyond the declared count are dropped, and without a tableStyles
  // count the capacity is 0 and none is kept.
  if (ctx == nullptr || ctx->tableStyleCount >= ctx->tableStyleCapacity) return;
  auto *style = static_cast<Ssml_TableStyle *>(Pal_Mem_calloc(1, sizeof(Ssml_TableStyle)));
  if (style == nullptr) {
    fail(ctx, Ssml_Err_NoMemory);
    return;
  }
  // Stored and counted before its name and elements are made, so that a later failure leaves a
  // record the context can still reach.
  ctx->tableStyles[ctx->tableStyleCount++] = style;
  const char *name = attribute(attributes, "name");
  if (name != nullptr && (style->name = Ustring_utf8ToUnicode(name)) == nullptr) {
    fail(ctx, Ssml_Err_NoMemory);
    return;
  }
  uint32_t count = boundedCount(ctx, attributes);
  if (count == 0) return;
  style->elements = static_cast<Ssml_TableStyleElement *>(Pal_Mem_calloc(count, sizeof(Ssml_TableStyleElement)));
  if (style->elements == nullptr) {
    fail(ctx, Ssml_Err_NoMemory);
    return;
  }
  style->capacity = count;
}

// Appends to the style most recently stored. The list grows by one when the style holds more
// elements than its count said.
void Ssml_Stylesheet_tableStyleElementStart(Drml_Parser *frame, const char **attributes) {
  Handler h(frame);
  Ssml_Translate_Context *ctx = h.ctx;
  if (ctx == nullptr || ctx->tableStyleCount == 0) return;
  Ssml_TableStyle *style = ctx->tableStyles[ctx->tableStyleCount - 1];
  if (style->count >= style->capacity) {
    uint32_t capacity = style->capacity + 1;
    auto *grown = static_cast<Ssml_TableStyleElement *>(
        Pal_Mem_realloc(style->elements, capacity * sizeof(Ssml_TableStyleElement)));
    if (grown == nullptr) {
      fail(ctx, Ssml_Err_NoMemory);
      return;
    }
    style->elements = grown;
    style->capacity = capacity;
  }
  // A missing size means 1, whereas a size that is present is taken as written, 0 included.
  const char *size = attribute(attributes, "size");
  style->elements[style->count++] =
      Ssml_TableStyleElement{Ssml_Stylesheet_tableStyleElementType(attribute(attributes, "type")),
                             unsignedOf(attribute(attributes, "dxfId")), size != nullptr ? unsignedOf(size) : 1};
}

// Replaces palette entries by position: the elements carry no index, so the cursor counts them.
void Ssml_Stylesheet_rgbColorStart(Drml_Parser *frame, const char **attributes) {
  Handler h(frame);
  Ssml_Translate_Context *ctx = h.ctx;
  if (ctx == nullptr) return;
  uint32_t position = ctx->indexedColourCursor;
  // Counted before the range test, so entries outside the palette still use up a position and the
  // later ones stay aligned. The cursor stops at 255 and cannot wrap back into the palette.
  if (ctx->indexedColourCursor < 255) ctx->indexedColourCursor++;
  if (position < SSheet_Icv_FirstPalette || position > SSheet_Icv_LastPalette) return;
  uint32_t colour = 0;
  if (Ssml_Stylesheet_getColour(ctx, attributes, &colour, nullptr, nullptr) == Ssml_Err_NoMemory) {
    fail(ctx, Ssml_Err_NoMemory);
    return;
  }
  // A colour with no alpha is made opaque: 0x00FF8040 is stored as 0xFFFF8040. One that has some
  // alpha keeps it.
  if ((colour >> 24) == 0) colour |= 0xFF000000u;
  ctx->workbook->palette[position - SSheet_Icv_FirstPalette] = colour;
}

long Ssml_Parser_Tables_styles_create(Drml_Parser_TableNode *node, Drml_Parser_TableRow **cursor,
                                      Ssml_Translate_Context *ctx) {
  if (node == nullptr || cursor == nullptr || *cursor == nullptr || ctx == nullptr) return Ssml_Err_BadArgument;
  // Ties each element name to its start and end handlers. A start that always pushes is paired
  // with an end that always pops, and a start that may decline is paired with
  // Ssml_Stylesheet_EndCommon; a new row has to keep to this or the stack loses its balance.
  // "start" and "end" share the handlers of "left" and "right".
  static constexpr Ssml_NodeRow kRows[] = {
      {"styleSheet", nullptr, Ssml_Stylesheet_styleSheetEnd},
      {"color", Ssml_Stylesheet_colorStart, nullptr},
      {"border", Ssml_Stylesheet_borderStart, Ssml_Stylesheet_EndCommon},
      {"start", Ssml_Stylesheet_leftStart, nullptr},
      {"left", Ssml_Stylesheet_leftStart, nullptr},
      {"end", Ssml_Stylesheet_rightStart, nullptr},
      {"right", Ssml_Stylesheet_rightStart, nullptr},
      {"top", Ssml_Stylesheet_topStart, nullptr},
      {"bottom", Ssml_Stylesheet_bottomStart, nullptr},
      {"diagonal", Ssml_Stylesheet_diagonalStart, nullptr},
      {"borders", Ssml_Stylesheet_bordersStart, Ssml_Stylesheet_popElement},
      {"xf", Ssml_Stylesheet_xfStart, nullptr},
      {"cellXfs", Ssml_Stylesheet_cellXfsStart, Ssml_Stylesheet_popElement},
      {"protection", Ssml_Stylesheet_protectionStart, nullptr},
      {"alignment", Ssml_Stylesheet_alignmentStart, nullptr},
      {"name", Ssml_Stylesheet_nameStart, nullptr},
      {"sz", Ssml_Stylesheet_szStart, nullptr},
      {"b", Ssml_Stylesheet_bStart, nullptr},
      {"i", Ssml_Stylesheet_iStart, nullptr},
      {"strike", Ssml_Stylesheet_strikeStart, nullptr},
      {"outline", Ssml_Stylesheet_outlineStart, nullptr},
      {"shadow", Ssml_Stylesheet_shadowStart, nullptr},
      {"u", Ssml_Stylesheet_uStart, nullptr},
      {"vertAlign", Ssml_Stylesheet_vertAlignStart, nullptr},
      {"font", Ssml_Stylesheet_fontStart, Ssml_Stylesheet_EndCommon},
      {"fonts", Ssml_Stylesheet_fontsStart, Ssml_Stylesheet_popElement},
      {"numFmt", Ssml_Stylesheet_numFmtStart, nullptr},
      {"numFmts", Ssml_Stylesheet_numFmtsStart, Ssml_Stylesheet_popElement},
      {"bgColor", Ssml_Stylesheet_bgColorStart, nullptr},
      {"fgColor", Ssml_Stylesheet_fgColorStart, nullptr},
      {"fill", Ssml_Stylesheet_fillStart, nullptr},
      {"fills", Ssml_Stylesheet_fillsStart, Ssml_Stylesheet_popElement},
      {"patternFill", Ssml_Stylesheet_patternFillStart, Ssml_Stylesheet_EndCommon},
      {"stop", Ssml_Stylesheet_stopStart, Ssml_Stylesheet_EndCommon},
      {"dxfs", Ssml_Stylesheet_dxfsStart, nullptr},
      {"dxf", Ssml_Stylesheet_dxfStart, Ssml_Stylesheet_dxfEnd},
      {"vertical", Ssml_Stylesheet_verticalStart, Ssml_Stylesheet_EndCommon},
      {"horizontal", Ssml_Stylesheet_horizontalStart, Ssml_Stylesheet_EndCommon},
      {"tableStyleElement", Ssml_Stylesheet_tableStyleElementStart, nullptr},
      {"tableStyles", Ssml_Stylesheet_tableStylesStart, nullptr},
      {"tableStyle", Ssml_Stylesheet_tableStyleStart, nullptr},
      {"rgbColor", Ssml_Stylesheet_rgbColorStart, nullptr},
      {"colors", nullptr, nullptr},
      {"indexedColors", nullptr, nullptr},
  };
  // The user data size is what gives keepName and Ssml_Stylesheet_EndCommon their scratch; with a
  // smaller one, fonts, borders and fills would never be closed.
  return Ssml_Utils_fillNode(node, cursor, kRows, sizeof kRows / sizeof kRows[0], Ssml_Stylesheet_UserDataSize, nullptr);
}
