// Page contents: the item list, its operators with the paths and the caps the writer draws itself, and the
// ExtGState kind.
#include <cinttypes>
#include <initializer_list>

#include "pal/mem.h"
#include "pdf_internal.h"
#include "pdfexport/contents.h"
#include "text/uconv.h"
#include "wasp/path.h"
#include "wasp/stroke.h"
#include "wasp/transform.h"

namespace pdfexport {

namespace {
// The chunk that holds item i and the item's place in it.
uint32_t chunkOf(uint32_t i, uint32_t *offset) {
  // Chunk k holds FirstChunkItems << k items, so the sizes double and chunk k starts at item
  // FirstChunkItems * (2^k - 1). With F for the first size, item F gives F / F + 1 = 2, so k = 1
  // and offset 0; item 3F - 1 gives 3, still k = 1, at offset 2F - 1; item 3F gives 4, so k = 2
  // and offset 0. The + 1 also keeps a zero away from __builtin_clz, whose result is undefined for
  // it.
  uint32_t k = 31 - static_cast<uint32_t>(__builtin_clz(i / PdfExportContents_FirstChunkItems + 1));
  *offset = i - PdfExportContents_FirstChunkItems * ((1u << k) - 1);
  return k;
}

// Set in a text item's flags, this makes writeText select rendering mode 1, which strokes the
// glyph outlines, in place of mode 0, which fills them.
constexpr uint32_t kOutlineBit = 0x1000;
// Escaped text goes out in pieces of at most this many bytes.
constexpr size_t kTextPiece = 1022;
// From this height on, y values keep seven digits.
constexpr double kTallY = 100000.0;

// Indexed directly by blend mode. Modes start at 1, so slot 0 is only a filler, and
// PdfExportExtGState_blendModeName checks the range before it reads the table.
constexpr const char *kBlendNames[] = {nullptr,      "Multiply",  "Screen",    "Overlay", "Darken",     "Lighten",
                                       "ColorDodge", "ColorBurn", "HardLight", "Normal",  "Difference", "Exclusion"};
}  // namespace

// Zeroing clears the three "set" marks, so an entry that no setter has touched is written with its
// type alone.
long extGStatePopulate(PdfExportContext *, PdfExportEntry *entry) {
  entry->data.extGState = {};
  return 0;
}

// Answers equal (0) or different (-1) and gives no ordering, so it can't serve a sort. Values
// count even where their mark is clear; they stay zero until a setter writes both together.
int extGStateCompare(PdfExportContext *, const PdfExportEntry *a, const PdfExportEntry *b) {
  const PdfExportExtGStateData &x = a->data.extGState, &y = b->data.extGState;
  return x.strokeAlphaSet == y.strokeAlphaSet && x.strokeAlpha == y.strokeAlpha && x.fillAlphaSet == y.fillAlphaSet &&
                 x.fillAlpha == y.fillAlpha && x.blendSet == y.blendSet && x.blendMode == y.blendMode
             ? 0
             : -1;
}

// Mixes in the same six fields that extGStateCompare looks at, so entries that compare equal also
// hash alike. A field added to one of the two functions has to go into the other as well. The
// multiplication wraps modulo 2^64, and the order of the fields affects the result.
uint64_t extGStateHash(const PdfExportEntry *entry) {
  const PdfExportExtGStateData &x = entry->data.extGState;
  uint64_t h = 1469598103934665603ull;
  for (uint32_t v : {x.strokeAlphaSet, x.strokeAlpha, x.fillAlphaSet, x.fillAlpha, x.blendSet, x.blendMode})
    h = (h ^ v) * 1099511628211ull;
  return h;
}

long extGStateWrite(PdfExportContext *ctx, PdfExportEntry *entry) {
  const PdfExportExtGStateData &x = entry->data.extGState;
  char v[kNumberText];
  long err = PdfExportContext_writeString(ctx, "<<\n/Type /ExtGState\n");
  // A key is written only when its setter was called. Leaving it out is not the same as writing
  // opacity 1: an absent key leaves the current value of the graphics state alone.
  if (err == 0 && x.strokeAlphaSet) {
    // Alpha counts from 0 to 255 and PDF wants 0 to 1, so 255 becomes 1 and 51 becomes 0.2.
    formatNumber(v, x.strokeAlpha / 255.0);
    err = writef(ctx, "/CA %s\n", v);
  }
  if (err == 0 && x.fillAlphaSet) {
    formatNumber(v, x.fillAlpha / 255.0);
    err = writef(ctx, "/ca %s\n", v);
  }
  if (err == 0 && x.blendSet) err = writef(ctx, "/BM/%s\n", PdfExportExtGState_blendModeName(x.blendMode));
  if (err == 0) err = PdfExportContext_writeString(ctx, ">>\n");
  return err;
}

long contentsPopulate(PdfExportContext *, PdfExportEntry *entry) {
  entry->data.contents = {};
  return 0;
}

namespace {

// Frees whatever the item's type says it owns. The type picks the union member, so it must be set
// before any owned pointer is stored. Resetting the item afterwards leaves no pointer to freed
// memory behind.
void clearItem(PdfExportItem &item) {
  switch (item.type) {
    case PdfExportItem_Text:
      Pal_Mem_free(item.u.text.text);
      Pal_Mem_free(item.u.text.glyphs);
      Pal_Mem_free(item.u.text.kerns);
      break;
    case PdfExportItem_FilledPath:
    case PdfExportItem_ClippedPath:
    case PdfExportItem_StrokedPath:
    case PdfExportItem_StrokedPathCaps:
      Wasp_Path_destroy(item.u.path.path);
      Pal_Mem_free(item.u.path.stroke.dash);
      break;
    default:
      break;
  }
  item = {};
}

}  // namespace

// Frees from the inside out: the items first, because they live in the chunks, then the chunks,
// then the table that points to them. The table is null until the first append. Its unused slots
// are null too, since append gets it from calloc, so the loop can run over all MaxChunks slots.
void contentsClear(PdfExportEntry *entry) {
  PdfExportContentsData &c = entry->data.contents;
  for (uint32_t i = 0; i < c.count; ++i) clearItem(PdfExportContents_item(c, i));
  if (c.chunks != nullptr)
    for (uint32_t k = 0; k < PdfExportContents_MaxChunks; ++k) Pal_Mem_free(c.chunks[k]);
  Pal_Mem_free(c.chunks);
  c = {};
}

namespace {

// Turns 16.16 fixed-point inches into points: 65536 is one inch and gives 72, 32768 gives 36. The
// product is formed in double, so a large coordinate can't overflow an int.
double points(int32_t v) { return v * 72.0 / 65536.0; }

// The path writer's walk: each element becomes its operator; gaps are lines in fills and moves in clips and
// strokes.
struct PathWriter {
  PdfExportContext *ctx;
  bool gapsAsLines;
};

// Builds one "x y op" line and sends it in a single write. Only y gets the extra digit, and only
// from kTallY points upwards; x keeps six.
long writePoint(PdfExportContext *ctx, const int32_t *p, const char *op) {
  double py = points(p[1]);
  LineText line;
  line.number(points(p[0])).put(" ").number(py, py >= kTallY ? 7 : 6).put(" ").put(op).put("\n");
  return line.write(ctx);
}

long pathMove(const int32_t *p, void *u, const int32_t *, const int32_t *) {
  return writePoint(static_cast<PathWriter *>(u)->ctx, p, "m");
}
long pathLine(const int32_t *p, void *u, const int32_t *, const int32_t *) {
  return writePoint(static_cast<PathWriter *>(u)->ctx, p, "l");
}
// In a fill the outline has to stay joined across a gap, so the gap becomes a line. In a stroke
// such a line would be painted, so there the pen only moves.
long pathGap(const int32_t *p, void *u, const int32_t *, const int32_t *) {
  auto *w = static_cast<PathWriter *>(u);
  return writePoint(w->ctx, p, w->gapsAsLines ? "l" : "m");
}
long pathClose(const int32_t *, void *u, const int32_t *, const int32_t *) {
  return PdfExportContext_writeString(static_cast<PathWriter *>(u)->ctx, "h\n");
}

// The six values are three x, y pairs: two control points and the end point. Odd indexes are
// therefore the y values, which follow the same digit rule as in writePoint.
long writeCubic(PdfExportContext *ctx, const double c[6]) {
  LineText line;
  for (int i = 0; i < 6; ++i) line.number(c[i], (i & 1) && c[i] >= kTallY ? 7 : 6).put(" ");
  return line.put("c\n").write(ctx);
}

long pathCubic(const int32_t *p, void *u, const int32_t *, const int32_t *) {
  double c[6];
  for (int i = 0; i < 6; ++i) c[i] = points(p[i]);
  return writeCubic(static_cast<PathWriter *>(u)->ctx, c);
}

// A quadratic is written as the cubic that traces the same curve: its control points lie two thirds of the
// way from each end towards the quadratic's control point.
long pathQuadratic(const int32_t *p, void *u, const int32_t *previous, const int32_t *) {
  // Without a previous point the curve's own end point stands in for its start.
  double s[2] = {previous != nullptr ? points(previous[0]) : points(p[2]),
                 previous != nullptr ? points(previous[1]) : points(p[3])};
  double q[2] = {points(p[0]), points(p[1])}, e[2] = {points(p[2]), points(p[3])};
  // For a start of (0, 0), a control point of (30, 30) and an end of (60, 0), the control points
  // come out as (20, 20) and (60 - 20, 0 + 20) = (40, 20), followed by the end point (60, 0).
  double c[6] = {s[0] + 2.0 / 3.0 * (q[0] - s[0]),
                 s[1] + 2.0 / 3.0 * (q[1] - s[1]),
                 e[0] + 2.0 / 3.0 * (q[0] - e[0]),
                 e[1] + 2.0 / 3.0 * (q[1] - e[1]),
                 e[0],
                 e[1]};
  return writeCubic(static_cast<PathWriter *>(u)->ctx, c);
}

// Emits only the path construction operators. The caller adds the painting or clipping operator
// that ends the path. A null path writes nothing and counts as success.
long writePath(PdfExportContext *ctx, const Wasp_Path *path, bool gapsAsLines) {
  if (path == nullptr) return 0;
  Wasp_Path_ElementFns fns = {};
  fns.fns[Wasp_Path_Move] = pathMove;
  fns.fns[Wasp_Path_Line] = pathLine;
  fns.fns[Wasp_Path_Gap] = pathGap;
  fns.fns[Wasp_Path_Close] = pathClose;
  fns.fns[Wasp_Path_Cubic] = pathCubic;
  fns.fns[Wasp_Path_Quadratic] = pathQuadratic;
  PathWriter w = {ctx, gapsAsLines};
  return Wasp_Path_processElements(path, &fns, &w);
}

// The result borrows the item's dash array instead of copying it, so it must not be used after the
// item is cleared.
Wasp_StrokeStyle styleOf(const PdfExportStroke &s) {
  Wasp_StrokeStyle style = {};
  style.flags = s.flags;
  style.width = s.width;
  style.triangleHalfWidth = s.triangleHalfWidth;
  style.triangleLength = s.triangleLength;
  style.dash = s.dash;
  return style;
}

// Width, dash and join go out before the path, because PDF allows no graphics state operators
// between a path's construction and its painting. No cap operator is written here: caps are items
// of their own, drawn as filled shapes by writeCaps.
long writeStroke(PdfExportContext *ctx, const PdfExportItem &item) {
  const PdfExportStroke &s = item.u.path.stroke;
  char v[kNumberText];
  formatNumber(v, points(s.width));
  long err = writef(ctx, "%s w\n", v);
  if (err == 0 && s.dash != nullptr) {
    err = PdfExportContext_writeString(ctx, "[");
    // A negative entry ends the dash list, so a list holding nothing but its terminator is written
    // as an empty array, which means a solid line.
    for (const int32_t *d = s.dash; err == 0 && *d >= 0; ++d) {
      formatNumber(v, points(*d));
      err = writef(ctx, "%s ", v);
    }
    if (err == 0) err = PdfExportContext_writeString(ctx, "] 0 d\n");
  }
  if (err == 0) {
    // The enum values for round and bevel are written unchanged as PDF join numbers. Any other
    // join becomes 0, a miter.
    Wasp_StrokeStyle style = styleOf(s);
    int join = Wasp_StrokeStyle_join(&style);
    err = writef(ctx, "%d j\n", join == Wasp_Join_Round || join == Wasp_Join_Bevel ? join : 0);
  }
  if (err == 0) err = writePath(ctx, item.u.path.path, false);
  if (err == 0) err = PdfExportContext_writeString(ctx, "S\n");
  return err;
}

// The caps' walk: pieces of lines and flattened curves, the first since the last close and the last of all.
struct CapWalk {
  // Cleared by each close, so that the next piece starts a new "first". If it is still false when
  // the walk ends, the path had no pieces or ended with a close, and no caps are drawn.
  bool haveFirst = false;
  Wasp_Point first[2] = {};
  Wasp_Point last[2] = {};
};

// The first piece is stored once and kept until a close; the last one is overwritten each time.
// Pieces A-B and B-C leave A-B as first and B-C as last, while a lone piece serves as both.
void piece(CapWalk *w, Wasp_Point a, Wasp_Point b) {
  if (!w->haveFirst) {
    w->first[0] = a;
    w->first[1] = b;
    w->haveFirst = true;
  }
  w->last[0] = a;
  w->last[1] = b;
}

long capLine(const int32_t *p, void *u, const int32_t *previous, const int32_t *) {
  if (previous != nullptr) piece(static_cast<CapWalk *>(u), {previous[0], previous[1]}, {p[0], p[1]});
  return 0;
}
// Flattened pieces: the piece's start lies three words before its end.
long capFlatPiece(const int32_t *p, void *u, const int32_t *, const int32_t *) {
  piece(static_cast<CapWalk *>(u), {p[-3], p[-2]}, {p[0], p[1]});
  return 0;
}
long capCubic(const int32_t *p, void *u, const int32_t *previous, const int32_t *) {
  if (previous == nullptr) return 0;
  // The splitter wants its points as three-word groups at the front: the start point with a zero
  // third word, then the control points and the end. It reports each flattened piece to
  // capFlatPiece, so the caps take their direction from the short pieces at the curve's ends and
  // not from the chord between its end points.
  int32_t record[Wasp_Bezier_recordWords] = {previous[0], previous[1], 0, p[0], p[1], p[2], p[3], p[4], p[5]};
  return Wasp_Bezier_split(record, capFlatPiece, u);
}
long capQuadratic(const int32_t *p, void *u, const int32_t *previous, const int32_t *) {
  if (previous == nullptr) return 0;
  int32_t record[Wasp_Quadratic_recordWords] = {previous[0], previous[1], 0, p[0], p[1], p[2], p[3]};
  return Wasp_Quadratic_split(record, capFlatPiece, u);
}
// A closed subpath has no ends to cap, so what was gathered as its first piece is dropped. The
// stale last piece does no harm: writeCaps uses it only if a later piece has replaced it.
long capClose(const int32_t *, void *u, const int32_t *, const int32_t *) {
  static_cast<CapWalk *>(u)->haveFirst = false;
  return 0;
}

typedef long (*CapBuilder)(const Wasp_StrokeQuad *, const Wasp_StrokeStyle *, int, Wasp_Path *);
// Indexed by the number that Wasp_StrokeStyle_startCap or Wasp_StrokeStyle_endCap returns, so the
// order here has to match those cap values.
constexpr CapBuilder kCapBuilders[4] = {Wasp_Stroke_buttCap, Wasp_Stroke_roundCap, Wasp_Stroke_squareCap,
                                        Wasp_Stroke_triangleCap};

// Draws one cap as a small filled outline. The segment gives the stroke's quad, the outline starts
// at the quad's corner on the wanted end (q[0] at the start, q[3] at the end), and the builder for
// that cap kind adds the rest.
long writeCap(PdfExportContext *ctx, const Wasp_Point segment[2], const Wasp_StrokeStyle *style, int atEnd) {
  Wasp_StrokeQuad quad;
  Wasp_Path_getStrokeFromPoints(segment[0], segment[1], style, &quad);
  Wasp_Path *cap = nullptr;
  long err = Wasp_Path_create(&cap, Wasp_Path_DefaultResolution);
  if (err != 0) return pdf_export::kNoMemory;
  const Wasp_Point corner = atEnd ? quad.q[3] : quad.q[0];
  err = Wasp_Path_moveTo(cap, corner.x, corner.y);
  int kind = atEnd ? Wasp_StrokeStyle_endCap(style) : Wasp_StrokeStyle_startCap(style);
  if (err == 0) err = kCapBuilders[kind](&quad, style, atEnd, cap);
  // The cap is filled, so gaps are written as lines. Since "f" paints it, it takes the current
  // fill colour and not the stroke colour.
  if (err == 0) err = writePath(ctx, cap, true);
  if (err == 0) err = PdfExportContext_writeString(ctx, "f\n");
  // Reached on success and on failure alike once the path exists, so the temporary path is freed
  // either way.
  Wasp_Path_destroy(cap);
  return err;
}

// Walks the path once to find the two pieces at its ends, then draws a cap on each. Moves and gaps
// have no callback, as they paint nothing. For a closed square followed by an open line, the close
// discards the square's first piece and both caps land on the line.
long writeCaps(PdfExportContext *ctx, const PdfExportItem &item) {
  Wasp_Path_ElementFns fns = {};
  fns.fns[Wasp_Path_Line] = capLine;
  fns.fns[Wasp_Path_Cubic] = capCubic;
  fns.fns[Wasp_Path_Quadratic] = capQuadratic;
  fns.fns[Wasp_Path_Close] = capClose;
  CapWalk walk;
  long err = item.u.path.path != nullptr ? Wasp_Path_processElements(item.u.path.path, &fns, &walk) : 0;
  if (err != 0 || !walk.haveFirst) return err;
  Wasp_StrokeStyle style = styleOf(item.u.path.stroke);
  err = writeCap(ctx, walk.first, &style, 0);
  if (err == 0) err = writeCap(ctx, walk.last, &style, 1);
  return err;
}

// Red is in the low byte, green in the next and blue in the third; the top byte is ignored.
// 0x0000FF is therefore pure red, and 0xFF0000 pure blue.
long writeColour(PdfExportContext *ctx, uint32_t colour, const char *op) {
  LineText line;
  line.number((colour & 0xFF) / 255.0).put(" ").number(((colour >> 8) & 0xFF) / 255.0).put(" ");
  line.number(((colour >> 16) & 0xFF) / 255.0).put(" ").put(op).put("\n");
  return line.write(ctx);
}

// Refers to a resource by the short name kept for its object number. If there is no such name the
// item fails with kMissing, and nothing is written for the reference.
long writeNamed(PdfExportContext *ctx, uint32_t objectNumber, const char *suffix) {
  char name[kShorthandText];
  if (!shorthandName(ctx, objectNumber, name)) return pdf_export::kMissing;
  LineText line;
  return line.put(name).put(suffix).write(ctx);
}

// Writes bytes with "(", ")" and "\" escaped, in pieces of at most kTextPiece bytes.
long writeEscaped(PdfExportContext *ctx, const char *text, size_t length) {
  char piece[kTextPiece + 2];
  size_t n = 0;
  for (size_t i = 0; i < length; ++i) {
    char c = text[i];
    // One byte can take two places once it is escaped, so room for two is checked before each
    // byte. At n = 1020 a pair still fits and fills the piece to 1022; at 1021 the piece is sent
    // first. A backslash is thus never parted from the character it escapes.
    if (n + 2 > kTextPiece) {
      if (long err = PdfExportContext_writeBuffer(ctx, piece, n)) return err;
      n = 0;
    }
    if (c == '(' || c == ')' || c == '\\') piece[n++] = '\\';
    piece[n++] = c;
  }
  return n > 0 ? PdfExportContext_writeBuffer(ctx, piece, n) : 0;
}

// The text-space shift that moves the glyphs after one by the kerning layout added to its advance: TJ
// numbers are thousandths of an em, and a positive one moves left.
double kernShift(int16_t kern) { return kern != 0 ? -kern * 1000.0 / 16384.0 : 0.0; }

// A kerned 8-bit run, one byte per text unit: its pieces between the kerned positions with their shifts.
long writeKernedBytes(PdfExportContext *ctx, const char *bytes, size_t length, const int16_t *kerns) {
  long err = PdfExportContext_writeString(ctx, "[(");
  size_t start = 0;
  // kerns[i] belongs after byte i, and the last byte's kern is left out because nothing follows it
  // in the run. Writing the test as i + 1 < length also keeps an empty run from wrapping below
  // zero.
  for (size_t i = 0; err == 0 && i + 1 < length; ++i) {
    if (kerns[i] == 0) continue;
    char v[kNumberText];
    formatNumber(v, kernShift(kerns[i]));
    // Closes the string after byte i and opens the next one behind the shift. For "AVA" with kerns
    // -1024, 0 and 500, "A" is written, then the shift 1024 * 1000 / 16384 = 62.5, then "VA"; the
    // 500 is not used.
    err = writeEscaped(ctx, bytes + start, i + 1 - start);
    if (err == 0) err = PdfExportContext_writeString(ctx, ")");
    if (err == 0) err = PdfExportContext_writeString(ctx, v);
    if (err == 0) err = PdfExportContext_writeString(ctx, "(");
    start = i + 1;
  }
  if (err == 0) err = writeEscaped(ctx, bytes + start, length - start);
  if (err == 0) err = PdfExportContext_writeString(ctx, ")] TJ\n");
  return err;
}

// Writes one run in one of three forms: mode 2 as hex glyph numbers in a TJ array, other modes as
// bytes converted from the text, with TJ where the kerns fit the bytes and a plain Tj otherwise.
// The font name is looked up first, so a missing font fails before any operator is written.
long writeText(PdfExportContext *ctx, const PdfExportItem &item) {
  const auto &t = item.u.text;
  char name[kShorthandText];
  if (!shorthandName(ctx, t.font, name)) return pdf_export::kMissing;
  LineText head;
  head.put(name).put(" ").number(t.size / 65536.0).put(" Tf\n").put((t.flags & kOutlineBit) ? "1 Tr\n" : "0 Tr\n");
  // The text state outlives BT and ET: a glyph run, which spaces its glyphs in its TJ numbers, still clears
  // the character spacing an earlier run set (two-byte codes take no word spacing).
  if (t.mode != 2) {
    // Both spacings are 16.16 inches like the coordinates, so 6554 comes to about 7.2 points.
    head.number(t.wordSpacing * 72.0 / 65536.0).put(" Tw\n");
    head.number(t.charSpacing * 72.0 / 65536.0).put(" Tc\n");
  } else {
    head.put("0 Tc\n");
  }
  long err = head.write(ctx);
  if (err != 0) return err;
  if (t.mode == 2) {
    err = PdfExportContext_writeString(ctx, "[");
    for (uint32_t i = 0; err == 0 && i < t.count; ++i) {
      uint16_t g = t.glyphs[i];
      if (g == 0xFFFF) continue;  // a position that a ligature consumed
      // A space glyph takes the word adjustment in place of the character adjustment, not on top
      // of it. spaceGlyph is -1 when the run has no known space; the comparison is made in 32
      // bits, so no 16-bit glyph can match that.
      int32_t adjustment = static_cast<int32_t>(g) == t.spaceGlyph ? t.wordSpacing : t.charSpacing;
      int16_t kern = t.kerns != nullptr ? t.kerns[i] : 0;
      static constexpr char kHex[] = "0123456789abcdef";
      // Always four hex digits, since the codes are two bytes wide: glyph 0x01AF becomes <01af>.
      char glyph[6] = {'<', kHex[g >> 12], kHex[(g >> 8) & 15], kHex[(g >> 4) & 15], kHex[g & 15], '>'};
      err = PdfExportContext_writeBuffer(ctx, glyph, sizeof glyph);
      // The adjustment goes in with its sign unchanged, so a positive one pulls the next glyph
      // left, while a positive kern is negated and pushes it right. When the two cancel out, no
      // number is written.
      double shift = adjustment * 72.0 / 65536.0 + kernShift(kern);
      if (err == 0 && (adjustment != 0 || kern != 0) && shift != 0) {
        char v[kNumberText];
        formatNumber(v, shift);
        err = PdfExportContext_writeString(ctx, v);
      }
    }
    if (err == 0) err = PdfExportContext_writeString(ctx, "] TJ\n");
    return err;
  }
  // The bytes of a run go on the stack unless the run is long.
  char local[512];
  pal::MemPtr<char> heap;
  const char *bytes = nullptr;
  if (err == 0 && t.count > 0) {
    // Tries the stack buffer first and converts again into allocated memory only when the output
    // did not fit. Any other error is kept and stops the writes below.
    err = Uconv_fromUnicodeNBuf(t.text, t.count, local, sizeof local, t.mode, ctx->wenax);
    if (err == 0) {
      bytes = local;
    } else if (err == Uconv_Err_OutputFull) {
      char *made = nullptr;
      err = Uconv_fromUnicodeN(t.text, t.count, &made, t.mode, ctx->wenax);
      // Ownership is taken before the error is looked at, so whatever the call handed back is
      // freed on every way out.
      heap.reset(made);
      bytes = made;
    }
  }
  // The length is that of the converted bytes up to the first zero byte, not the number of text
  // units.
  size_t length = bytes != nullptr ? std::strlen(bytes) : 0;
  // Kerns are indexed by text unit, so they can be placed only if each unit became one byte. Five
  // units that turn into seven bytes are written without kerning.
  if (err == 0 && t.kerns != nullptr && length == t.count) return writeKernedBytes(ctx, bytes, length, t.kerns);
  if (err == 0) err = PdfExportContext_writeString(ctx, "(");
  if (err == 0 && bytes != nullptr) err = writeEscaped(ctx, bytes, length);
  if (err == 0) err = PdfExportContext_writeString(ctx, ") Tj\n");
  return err;
}

long writeItem(PdfExportContext *ctx, const PdfExportItem &item) {
  char v[6][kNumberText];
  switch (item.type) {
    case PdfExportItem_Image: {
      // The matrix is already in 16.16 points, so it is divided by 65536 without the factor 72.
      // PDF draws an image into the unit square, and this matrix carries that square to its place.
      // The q and Q around it keep the matrix from affecting later items.
      for (int i = 0; i < 6; ++i) formatNumber(v[i], item.u.image.matrix[i] / 65536.0);
      long err = writef(ctx, "q\n%s %s %s %s %s %s cm\n", v[0], v[1], v[2], v[3], v[4], v[5]);
      if (err == 0) err = writeNamed(ctx, item.u.image.xobject, " Do\nQ\n");
      return err;
    }
    case PdfExportItem_TextStart: {
      const auto &t = item.u.textStart;
      // The four linear terms are plain 16.16 ratios, but the origin is in inches and has to go
      // through points(): an x of 65536 is written as 72.
      double m[6] = {t.a / 65536.0, t.b / 65536.0, t.c / 65536.0, t.d / 65536.0, points(t.x), points(t.y)};
      LineText line;
      line.put("BT\n");
      for (int i = 0; i < 6; ++i) line.number(m[i]).put(" ");
      return line.put("Tm\n").write(ctx);
    }
    case PdfExportItem_Text:
      return writeText(ctx, item);
    case PdfExportItem_TextEnd:
      return PdfExportContext_writeString(ctx, "ET\n");
    case PdfExportItem_FilledPath: {
      long err = writePath(ctx, item.u.path.path, true);
      // Rule 1 is even-odd; any other value fills by the nonzero winding rule. Clips below read
      // the rule the same way.
      if (err == 0) err = PdfExportContext_writeString(ctx, item.u.path.rule == 1 ? "f*\n" : "f\n");
      return err;
    }
    case PdfExportItem_ClippedPath: {
      long err = writePath(ctx, item.u.path.path, false);
      // The "n" ends the path without painting it, and the clip then applies to what follows. PDF
      // can only narrow a clip, so a wider one comes back through a Restore that matches an
      // earlier Save.
      if (err == 0) err = PdfExportContext_writeString(ctx, item.u.path.rule == 1 ? "W* n\n" : "W n\n");
      return err;
    }
    case PdfExportItem_StrokedPath:
      return writeStroke(ctx, item);
    case PdfExportItem_StrokedPathCaps:
      return writeCaps(ctx, item);
    case PdfExportItem_FillColour:
      return writeColour(ctx, item.u.colour, "rg");
    case PdfExportItem_StrokeColour:
      return writeColour(ctx, item.u.colour, "RG");
    case PdfExportItem_FillPattern:
      // The Pattern colour space has to be selected before scn can name a pattern. The name is
      // built from the object number, so the page's resources must list the pattern under that
      // same name.
      return writef(ctx, "/Pattern cs\n/P%" PRIu32 " scn\n", item.u.objectNumber);
    case PdfExportItem_GraphicsState:
      return writeNamed(ctx, item.u.objectNumber, " gs\n");
    case PdfExportItem_Save:
      return PdfExportContext_writeString(ctx, "q\n");
    case PdfExportItem_Restore:
      return PdfExportContext_writeString(ctx, "Q\n");
    default:
      return 0;
  }
}

}  // namespace

long contentsWrite(PdfExportContext *ctx, PdfExportEntry *entry) {
  long err = PdfExportContext_writeString(ctx, "<<\n");
  if (err != 0) return err;
  // The operators are put together first, so that a page drawing what an earlier one drew writes its kept
  // stream; a page too large to keep has its stream started and compressed as it comes instead.
  PdfExportBytes &page = ctx->pageBytes;
  // Only the length is reset, so the buffer's memory serves one page after another.
  page.length = 0;
  ctx->capture = &page;
  ctx->captureMost = pdf_export::kKeptStreamMost;
  // The outer q and Q belong to the page and not to its item list, so state changes made by the
  // items are undone at the end of the stream.
  err = PdfExportContext_writeString(ctx, "q\n");
  const PdfExportContentsData &c = entry->data.contents;
  for (uint32_t i = 0; err == 0 && i < c.count; ++i) err = writeItem(ctx, PdfExportContents_item(c, i));
  if (err == 0) err = PdfExportContext_writeString(ctx, "Q\n");
  // A capture that has gone null during the writes means the page outgrew the limit and went
  // straight to an open stream. That stream is closed even after an error, and the earlier error
  // is the one returned.
  if (ctx->capture == nullptr) {
    long closed = ctx->streamOpen ? PdfExportContext_endCompression(ctx, nullptr) : 0;
    return err != 0 ? err : closed;
  }
  // Capturing must end before the stream is written; otherwise the output would be sent back into
  // the buffer it is being read from.
  ctx->capture = nullptr;
  if (err == 0) err = PdfExportContext_writeFlateStream(ctx, page.bytes, page.length);
  return err;
}

}  // namespace pdfexport

using namespace pdfexport;

// The index is not checked, so i must be below the count. Chunks are never moved or resized as the
// list grows, so a reference stays valid across later appends until contentsClear runs.
PdfExportItem &PdfExportContents_item(const PdfExportContentsData &contents, uint32_t i) {
  uint32_t offset = 0;
  uint32_t k = chunkOf(i, &offset);
  return contents.chunks[k][offset];
}

namespace {

// Null is tested before the kind is read, so callers may pass their arguments on unchecked. It is
// used for both Contents and ExtGState entries.
long check(PdfExportContext *ctx, const PdfExportEntry *entry, uint32_t kind) {
  if (ctx == nullptr || entry == nullptr) return pdf_export::kNullArgument;
  return entry->kind == kind ? 0 : pdf_export::kWrongKind;
}

// Appends the item to a checked Contents entry, whose list then owns it; on failure what the item owns is
// freed.
long append(PdfExportContext *, PdfExportEntry *contents, PdfExportItem item) {
  PdfExportContentsData &c = contents->data.contents;
  uint32_t offset = 0;
  // The current count is the index of the new item, which gives the chunk and slot to fill.
  uint32_t k = chunkOf(c.count, &offset);
  if (c.chunks == nullptr)
    c.chunks = static_cast<PdfExportItem **>(Pal_Mem_calloc(PdfExportContents_MaxChunks, sizeof(PdfExportItem *)));
  // The chunk index is tested before the table is read with it. A list that has used up all its
  // chunks is reported as out of memory, just like a failed allocation.
  if (c.chunks == nullptr || k >= PdfExportContents_MaxChunks) {
    clearItem(item);
    return pdf_export::kNoMemory;
  }
  if (c.chunks[k] == nullptr) {
    // Every item of a chunk is written before it is read, so the chunk is not cleared.
    size_t items = size_t{PdfExportContents_FirstChunkItems} << k;
    c.chunks[k] = static_cast<PdfExportItem *>(Pal_Mem_malloc(items * sizeof(PdfExportItem)));
    if (c.chunks[k] == nullptr) {
      clearItem(item);
      return pdf_export::kNoMemory;
    }
  }
  c.chunks[k][offset] = item;
  // The count rises only after the item is in place. A failed append leaves the list as it was,
  // and a new chunk is kept in the table for contentsClear to free.
  c.count++;
  return 0;
}

long checkAndAppend(PdfExportContext *ctx, PdfExportEntry *contents, PdfExportItem item) {
  if (long err = check(ctx, contents, PdfExportKind_Contents)) {
    clearItem(item);
    return err;
  }
  return append(ctx, contents, item);
}

// Copies the path and the style's dash list, so the caller keeps its own and may change or free
// them afterwards. Arguments are checked before anything is allocated, which is why those early
// returns have nothing to free.
long pathItem(PdfExportContext *ctx, PdfExportEntry *contents, int32_t type, const Wasp_Path *path, int32_t rule,
              const Wasp_StrokeStyle *style) {
  if (long err = check(ctx, contents, PdfExportKind_Contents)) return err;
  if (path == nullptr) return pdf_export::kNullArgument;
  PdfExportItem item = {};
  item.type = type;
  item.u.path.path = Wasp_Path_copy(path);
  item.u.path.rule = rule;
  if (item.u.path.path == nullptr) return pdf_export::kNoMemory;
  if (style != nullptr) {
    PdfExportStroke &s = item.u.path.stroke;
    s.flags = style->flags;
    s.width = style->width;
    s.triangleHalfWidth = style->triangleHalfWidth;
    s.triangleLength = style->triangleLength;
    if (style->dash != nullptr) {
      size_t n = 0;
      while (style->dash[n] >= 0) ++n;
      // The terminator is copied too, because writeStroke reads until it meets a negative value.
      // For 6554, 3277, -1 the count n is 2 and three words are copied.
      s.dash = static_cast<int32_t *>(Pal_Mem_malloc((n + 1) * sizeof(int32_t)));
      if (s.dash == nullptr) {
        clearItem(item);
        return pdf_export::kNoMemory;
      }
      std::memcpy(s.dash, style->dash, (n + 1) * sizeof(int32_t));
    }
  }
  return append(ctx, contents, item);
}

// Keeps a copy of a text item's kerning, or none when it is all zero; false when memory runs out.
bool copyKerns(int16_t **out, const int16_t *kerns, uint32_t count) {
  // The scan stops at the first nonzero kern. When there is none, *out is left untouched, so the
  // caller must have set it to null; writeText takes a null array to mean no kerning.
  bool any = false;
  for (uint32_t i = 0; kerns != nullptr && i < count && !any; ++i) any = kerns[i] != 0;
  if (!any) return true;
  *out = static_cast<int16_t *>(Pal_Mem_malloc(size_t{count} * sizeof(int16_t)));
  if (*out == nullptr) return false;
  std::memcpy(*out, kerns, count * sizeof(int16_t));
  return true;
}

// Everything besides the type is zero, so the owned pointers start out null and an item that is
// only half filled can still go through clearItem.
PdfExportItem simple(int32_t type) {
  PdfExportItem item = {};
  item.type = type;
  return item;
}

}  // namespace

long PdfExportContents_addImage(PdfExportContext *ctx, PdfExportEntry *contents, Wasp_Point low, Wasp_Point high,
                                uint32_t xobject, const Wasp_Transform *transform) {
  PdfExportItem item = simple(PdfExportItem_Image);
  item.u.image.xobject = xobject;
  int32_t *m = item.u.image.matrix;
  // A given transform is taken as the whole placement, and low and high are then ignored.
  if (transform != nullptr) {
    m[0] = transform->a;
    m[1] = transform->b;
    m[2] = transform->c;
    m[3] = transform->d;
    m[4] = transform->tx;
    m[5] = transform->ty;
  } else {
    int32_t x0 = low.x, y0 = low.y, x1 = high.x, y1 = high.y;
    PdfExportContext_InchesBBoxToPdfBBox(&x0, &y0, &x1, &y1);
    // Width and height are subtracted as unsigned so that extreme corners wrap instead of
    // overflowing a signed int, which would be undefined. A converted box from (72, 72) to (216,
    // 144) points gives the matrix 144 0 0 72 72 72.
    m[0] = static_cast<int32_t>(static_cast<uint32_t>(x1) - static_cast<uint32_t>(x0));
    m[1] = 0;
    m[2] = 0;
    m[3] = static_cast<int32_t>(static_cast<uint32_t>(y1) - static_cast<uint32_t>(y0));
    m[4] = x0;
    m[5] = y0;
  }
  return checkAndAppend(ctx, contents, item);
}

long PdfExportContents_addTextStart(PdfExportContext *ctx, PdfExportEntry *contents, Wasp_Point origin,
                                    const Wasp_Transform *transform) {
  PdfExportItem item = simple(PdfExportItem_TextStart);
  auto &t = item.u.textStart;
  t.x = origin.x;
  t.y = origin.y;
  // Without a transform the identity is used, so the text is upright and unscaled at its origin.
  const Wasp_Transform *m = transform != nullptr ? transform : Wasp_Transform_getId();
  t.a = m->a;
  t.b = m->b;
  t.c = m->c;
  t.d = m->d;
  t.tx = m->tx;
  t.ty = m->ty;
  return checkAndAppend(ctx, contents, item);
}

// Keeps its own zero-terminated copy of the text, which is converted only when the page is
// written. The encoding is stored as the run's mode. Mode 2 is the glyph form, whose items carry
// glyphs in place of text and come from PdfExportContents_addTextGids.
long PdfExportContents_addText(PdfExportContext *ctx, PdfExportEntry *contents, uint32_t font, int32_t size,
                               uint32_t flags, const char16_t *text, uint32_t length, int32_t encoding,
                               int32_t wordSpacing, int32_t charSpacing, const int16_t *kerns) {
  if (long err = check(ctx, contents, PdfExportKind_Contents)) return err;
  if (text == nullptr && length > 0) return pdf_export::kNullArgument;
  PdfExportItem item = simple(PdfExportItem_Text);
  auto &t = item.u.text;
  t.font = font;
  t.size = size;
  t.flags = flags;
  t.count = length;
  t.spaceGlyph = -1;
  t.mode = encoding;
  t.wordSpacing = wordSpacing;
  t.charSpacing = charSpacing;
  // The length is widened before the 1 is added, so the largest 32-bit length can't wrap to a tiny
  // allocation.
  t.text = static_cast<char16_t *>(Pal_Mem_malloc((size_t{length} + 1) * sizeof(char16_t)));
  if (t.text == nullptr) return pdf_export::kNoMemory;
  if (length > 0) std::memcpy(t.text, text, length * sizeof(char16_t));
  t.text[length] = 0;
  if (!copyKerns(&t.kerns, kerns, t.count)) {
    clearItem(item);
    return pdf_export::kNoMemory;
  }
  return append(ctx, contents, item);
}

// Stores glyph numbers instead of text. The characters are read only to find the space glyph and
// are not kept; they must line up with the glyphs position by position.
long PdfExportContents_addTextGids(PdfExportContext *ctx, PdfExportEntry *contents, uint32_t font, int32_t size,
                                   uint32_t flags, const char16_t *characters, const uint16_t *glyphs, uint32_t count,
                                   int32_t mode, int32_t wordAdjustment, int32_t charAdjustment, const int16_t *kerns) {
  if (long err = check(ctx, contents, PdfExportKind_Contents)) return err;
  if (glyphs == nullptr && count > 0) return pdf_export::kNullArgument;
  PdfExportItem item = simple(PdfExportItem_Text);
  auto &t = item.u.text;
  t.font = font;
  t.size = size;
  t.flags = flags;
  t.count = count;
  t.mode = mode;
  t.wordSpacing = wordAdjustment;
  t.charSpacing = charAdjustment;
  t.spaceGlyph = -1;
  for (uint32_t i = 0; characters != nullptr && i < count; ++i)
    if (characters[i] == u' ') {
      // The glyph at the first space stands for all spaces in the run. For the characters "a b"
      // with glyphs 68, 3 and 69 it is 3, and writeText then gives every glyph 3 the word
      // adjustment.
      t.spaceGlyph = glyphs[i];
      break;
    }
  t.glyphs = static_cast<uint16_t *>(Pal_Mem_malloc((size_t{count} + 1) * sizeof(uint16_t)));
  if (t.glyphs == nullptr) return pdf_export::kNoMemory;
  if (count > 0) std::memcpy(t.glyphs, glyphs, count * sizeof(uint16_t));
  if (!copyKerns(&t.kerns, kerns, t.count)) {
    clearItem(item);
    return pdf_export::kNoMemory;
  }
  return append(ctx, contents, item);
}

long PdfExportContents_addTextEnd(PdfExportContext *ctx, PdfExportEntry *contents) {
  return checkAndAppend(ctx, contents, simple(PdfExportItem_TextEnd));
}

long PdfExportContents_addFilledPath(PdfExportContext *ctx, PdfExportEntry *contents, const Wasp_Path *path,
                                     int32_t rule) {
  return pathItem(ctx, contents, PdfExportItem_FilledPath, path, rule, nullptr);
}

long PdfExportContents_addClippedPath(PdfExportContext *ctx, PdfExportEntry *contents, const Wasp_Path *path,
                                      int32_t rule) {
  return pathItem(ctx, contents, PdfExportItem_ClippedPath, path, rule, nullptr);
}

// The style is required here, since pathItem takes a null style to mean a path without stroke
// data.
long PdfExportContents_addStrokedPath(PdfExportContext *ctx, PdfExportEntry *contents, const Wasp_Path *path,
                                      const Wasp_StrokeStyle *style) {
  if (style == nullptr) return pdf_export::kNullArgument;
  return pathItem(ctx, contents, PdfExportItem_StrokedPath, path, 0, style);
}

// Stores the same data as a stroked path but draws only its end caps. They are filled, so a caller
// who wants them to match the line adds the line's colour as a fill colour first.
long PdfExportContents_addStrokedPathCaps(PdfExportContext *ctx, PdfExportEntry *contents, const Wasp_Path *path,
                                          const Wasp_StrokeStyle *style) {
  if (style == nullptr) return pdf_export::kNullArgument;
  return pathItem(ctx, contents, PdfExportItem_StrokedPathCaps, path, 0, style);
}

long PdfExportContents_addFillColour(PdfExportContext *ctx, PdfExportEntry *contents, uint32_t colour) {
  PdfExportItem item = simple(PdfExportItem_FillColour);
  item.u.colour = colour;
  return checkAndAppend(ctx, contents, item);
}

long PdfExportContents_addStrokeColour(PdfExportContext *ctx, PdfExportEntry *contents, uint32_t colour) {
  PdfExportItem item = simple(PdfExportItem_StrokeColour);
  item.u.colour = colour;
  return checkAndAppend(ctx, contents, item);
}

// Takes the pattern's object number, which is also what its name in the page is made from.
long PdfExportContents_addFillPattern(PdfExportContext *ctx, PdfExportEntry *contents, uint32_t pattern) {
  PdfExportItem item = simple(PdfExportItem_FillPattern);
  item.u.objectNumber = pattern;
  return checkAndAppend(ctx, contents, item);
}

long PdfExportContents_addGraphicsState(PdfExportContext *ctx, PdfExportEntry *contents, uint32_t extGState) {
  PdfExportItem item = simple(PdfExportItem_GraphicsState);
  item.u.objectNumber = extGState;
  return checkAndAppend(ctx, contents, item);
}

// Each save needs a matching restore later in the same list; nothing here counts them.
long PdfExportContents_saveGraphicsState(PdfExportContext *ctx, PdfExportEntry *contents) {
  return checkAndAppend(ctx, contents, simple(PdfExportItem_Save));
}

long PdfExportContents_restoreGraphicsState(PdfExportContext *ctx, PdfExportEntry *contents) {
  return checkAndAppend(ctx, contents, simple(PdfExportItem_Restore));
}

// Marks the value as set, so that even an alpha of 0 is written. Values are stored as given, and
// the scale of 0 to 255 is applied by extGStateWrite.
long PdfExportExtGState_setStrokeAlpha(PdfExportContext *ctx, PdfExportEntry *entry, uint32_t alpha) {
  if (long err = check(ctx, entry, PdfExportKind_ExtGState)) return err;
  entry->data.extGState.strokeAlphaSet = 1;
  entry->data.extGState.strokeAlpha = alpha;
  return 0;
}

long PdfExportExtGState_setFillAlpha(PdfExportContext *ctx, PdfExportEntry *entry, uint32_t alpha) {
  if (long err = check(ctx, entry, PdfExportKind_ExtGState)) return err;
  entry->data.extGState.fillAlphaSet = 1;
  entry->data.extGState.fillAlpha = alpha;
  return 0;
}

// The mode is stored without a range check; one outside 1 to 11 is written as Normal.
long PdfExportExtGState_setFillBlendMode(PdfExportContext *ctx, PdfExportEntry *entry, uint32_t mode) {
  if (long err = check(ctx, entry, PdfExportKind_ExtGState)) return err;
  entry->data.extGState.blendSet = 1;
  entry->data.extGState.blendMode = mode;
  return 0;
}

// Mode 9 is Normal in the table as well, so 0, 9 and anything above 11 all give the same name.
const char *PdfExportExtGState_blendModeName(uint32_t mode) {
  return mode >= 1 && mode <= 11 ? kBlendNames[mode] : "Normal";
}

// Each extra owns its character array, so those are freed before the array of extras that holds
// the pointers. Resetting the data brings the count back to zero.
void pdfexport::cmapClear(PdfExportEntry *entry) {
  PdfExportCMapData &c = entry->data.cmap;
  for (uint32_t i = 0; i < c.count; ++i) Pal_Mem_free(c.extras[i].characters);
  Pal_Mem_free(c.extras);
  c = {};
}
