// The player's entry point: recognition of EMF and the WMF header forms, the two record loops with their
// record tables, and cleanup.
#include "pal/context.h"
#include "pal/cursor.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "properties/properties.h"
#include "text/uconv.h"
#include "wmf_internal.h"

#include <cstring>
#include <vector>

using namespace wmf;

namespace {

// Turns metafile bytes into drawing calls on one WMF_Player. WMF_Core_Parse recognises the header,
// sets the cursor and, where the header gives one, the frame, then hands over to parseEmf or
// WMF_parseWMF. Both set up scaling and the object table and fetch the engine context before the
// first record is played. The play loops wrap one record at a time in a Rec, and the record tables
// test its size before they pass its fields on. Records act on state left in the player by earlier
// ones, so they must run in file order. Once the player is initialised, each way out runs
// WMF_cleanup.
constexpr uint32_t kEmfSignature = 0x464D4520;  // " EMF" at offset 40
constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
// Serves twice: as the least input size for which the signature is tried, and as the least header
// size a file may declare. It covers the header fields parseEmf reads, the last of them the handle
// count at 56.
constexpr uint64_t kEmfMinimum = 88;
// Nine 16-bit words, the same 9 that standardHeaderAt expects in the header's own size field.
constexpr uint64_t kStandardHeaderSize = 18;
// Counted from record 0, so the thread yields at records 0, 256, 512 and so on.
constexpr uint32_t kYieldEvery = 256;
// Counts UTF-16 units in an EMF face and bytes in a WMF face. A buffer for the face needs one unit
// more for the terminator.
constexpr int kFaceUnits = 32;
// Record size of a bitmap-less WMF DIBBITBLT, in words beyond the function's parameter count.
constexpr uint32_t kBitBltNoBitmapExtra = 3;

// The fields of one record, read through a bounds-checked cursor: a field outside the record reads 0,
// which the size tests of the record tables never let happen.
class Rec {
 public:
  Rec(const uint8_t *data, uint64_t size) : c_(data, static_cast<size_t>(size), WMF_Err_BadRecord) {}
  uint64_t size() const { return c_.size(); }
  // Makes no bounds test, unlike get: the caller must have checked the bytes behind the pointer
  // first.
  const uint8_t *at(uint64_t offset) const { return c_.whole().data() + offset; }
  template <typename T>
  T get(uint64_t offset) const {
    T v = 0;
    // The offset is compared as 64 bits before the cast, so a large one cannot be cut down to a
    // valid offset where size_t is narrower.
    if (offset > c_.size() || c_.peekAt(static_cast<size_t>(offset), &v) != 0) return 0;
    return v;
  }
  int32_t i32(uint64_t o) const { return get<int32_t>(o); }
  uint32_t u32(uint64_t o) const { return get<uint32_t>(o); }
  int16_t i16(uint64_t o) const { return get<int16_t>(o); }
  uint16_t u16(uint64_t o) const { return get<uint16_t>(o); }
  uint8_t u8(uint64_t o) const { return get<uint8_t>(o); }
  // Whether n bytes from offset lie in the record.
  bool holds(uint64_t offset, uint64_t n) const { return offset <= c_.size() && n <= c_.size() - offset; }

 private:
  pal::Cursor c_;
};

// Looks for a plain WMF header at n: type 1 or 2, a header size of 9 words and a zero word at 16.
// It is false when 18 bytes do not fit there, so WMF_Core_Parse can probe each possible prefix
// length with it.
bool standardHeaderAt(const Rec &d, uint64_t n) {
  if (!d.holds(n, kStandardHeaderSize)) return false;
  uint16_t type = d.u16(n);
  return (type == 1 || type == 2) && d.u16(n + 2) == 9 && d.u16(n + 16) == 0;
}

// An owned array for a record's points or counts.
template <typename T>
struct Buffer {
  // The destructor frees this on each return path. A copied Buffer would free the same block
  // twice, so functions take it by pointer.
  T *p = nullptr;
  ~Buffer() { Pal_Mem_free(p); }
  // Zero elements still get room for one, so a null result means only that memory ran out. The
  // elements are not initialised. Callers bound n by the record's size, or by a 16-bit length,
  // before they come here, and call it once per Buffer, since a second call would lose the first
  // block.
  long allocate(uint64_t n) {
    p = static_cast<T *>(Pal_Mem_malloc(static_cast<size_t>(n == 0 ? 1 : n) * sizeof(T)));
    return p == nullptr ? WMF_Err_NoMemory : 0;
  }
};

// Wide points are 8 bytes, two signed 32-bit values; the others are 4 bytes, two signed 16-bit
// values widened with their sign. The offset counts from the start of the record, head included.
// Callers check the whole range beforehand, because a point outside the record would silently
// become 0, 0.
long readPoints(const Rec &r, uint64_t offset, uint64_t count, bool wide, Buffer<Wasp_Point> *out) {
  if (long err = out->allocate(count)) return err;
  for (uint64_t i = 0; i < count; ++i) {
    if (wide) {
      out->p[i] = {r.i32(offset + 8 * i), r.i32(offset + 8 * i + 4)};
    } else {
      out->p[i] = {r.i16(offset + 4 * i), r.i16(offset + 4 * i + 2)};
    }
  }
  return 0;
}

// Reads a fixed number of u32 values from offset.
void readValues(const Rec &r, uint64_t offset, uint32_t *out, int n) {
  for (int i = 0; i < n; ++i) out[i] = r.u32(offset + 4 * uint64_t(i));
}

// A UTF-16 face of up to 32 units at offset, stopping at 0; empty gives "Times".
void emfFace(const Rec &r, uint64_t offset, char16_t out[kFaceUnits + 1]) {
  int n = 0;
  while (n < kFaceUnits && r.holds(offset + 2 * n, 2)) {
    char16_t c = r.u16(offset + 2 * n);
    if (c == 0) break;
    out[n++] = c;
  }
  // With all 32 units used, this writes the 33rd entry, which the parameter's size reserves.
  out[n] = 0;
  // The copied size includes the literal's terminator: 6 units, 12 bytes.
  if (n == 0) std::memcpy(out, u"Times", sizeof(u"Times"));
}

long emfPoly(WMF_Player *p, const Rec &r, uint32_t type) {
  // Types 3, 4 and 6 carry 32-bit points; 86, 87 and 89 are the same shapes with 16-bit points.
  bool wide = type == 3 || type == 4 || type == 6;
  if (r.size() < 28) return WMF_Err_BadRecord;
  uint32_t count = r.u32(24);
  // The product is taken in 64 bits. In 32 bits a count of 0x80000000 times 4 would wrap to 0 and
  // pass.
  if (!r.holds(28, uint64_t{count} * (wide ? 8 : 4))) return WMF_Err_BadRecord;
  // Too few points for a line is no error, but the size test above still applies to such a record.
  if (count < 2) return 0;
  Buffer<Wasp_Point> pts;
  if (long err = readPoints(r, 28, count, wide, &pts)) return err;
  // Cannot overflow: playEmf keeps a record's size within int32_t and each point takes at least 4
  // bytes.
  int32_t n = static_cast<int32_t>(count);
  switch (type) {
    case 3:
    case 86: return WMF_Polygon(p, n, pts.p, 0);
    case 4:
    case 87: return WMF_Polyline(p, n, pts.p, 0);
    // Types 6 and 89 are the forms that go on from the current position, which the last argument
    // of 1 selects.
    default: return WMF_Polyline(p, n, pts.p, 1);
  }
}

// Splits the points into single curves. The plain form uses four points for its first curve and
// three for each later one; the "to" form uses three throughout, as it starts at the current
// position. With 10 points the plain form draws points 0 to 3, then 4 to 6 and 7 to 9. Points left
// over at the end are ignored: 7 points in the "to" form give two curves and drop the last point.
long emfBezier(WMF_Player *p, const Rec &r, bool to) {
  if (r.size() < 28) return WMF_Err_BadRecord;
  uint32_t count = r.u32(24);
  if (!r.holds(28, uint64_t{count} * 4)) return WMF_Err_BadRecord;
  Buffer<Wasp_Point> pts;
  if (long err = readPoints(r, 28, count, false, &pts)) return err;
  uint64_t at = 0, triples;
  if (to) {
    if (count < 3) return 0;
    triples = count / 3;
  } else {
    if (count <= 3) return 0;
    if (long err = WMF_Bezier(p, pts.p)) return err;
    at = 4;
    triples = (count - 4) / 3;
  }
  for (uint64_t i = 0; i < triples; ++i, at += 3) {
    const Wasp_Point *t = pts.p + at;
    if (long err = WMF_BezierTo(p, t[0].x, t[0].y, t[1].x, t[1].y, t[2].x, t[2].y)) return err;
  }
  return 0;
}

long emfPolyPolygon(WMF_Player *p, const Rec &r) {
  // 36 bytes hold the 32 fixed ones and at least one polygon count.
  if (r.size() < 36) return WMF_Err_BadRecord;
  uint32_t polygons = r.u32(24);
  if (polygons == 0) return 0;
  if (!r.holds(32, uint64_t{polygons} * 4)) return WMF_Err_BadRecord;
  Buffer<int32_t> counts;
  if (long err = counts.allocate(polygons)) return err;
  // Summed in 64 bits: fewer than 2^29 counts fit in a record and each is below 2^31, so neither
  // the total nor its fourfold can wrap.
  uint64_t total = 0;
  for (uint32_t i = 0; i < polygons; ++i) {
    uint32_t c = r.u32(32 + 4 * uint64_t{i});
    if (c > INT32_MAX) return WMF_Err_BadRecord;
    counts.p[i] = static_cast<int32_t>(c);
    total += c;
  }
  uint64_t at = 32 + 4 * uint64_t{polygons};
  // The sum of the counts decides how many points are read. Counts of 3 and 4 put the points at 32
  // + 8 = 40 and need 28 bytes there, so the record must have at least 68.
  if (!r.holds(at, total * 4)) return WMF_Err_BadRecord;
  Buffer<Wasp_Point> pts;
  if (long err = readPoints(r, at, total, false, &pts)) return err;
  return WMF_PolyPolygon(p, static_cast<int32_t>(polygons), counts.p, pts.p);
}

long emfFont(WMF_Player *p, const Rec &r) {
  // The logical font's fixed fields and its 32-unit face end at 104 bytes.
  if (r.size() < 104) return WMF_Err_BadRecord;
  char16_t face[kFaceUnits + 1];
  emfFace(r, 40, face);
  int32_t escapement = r.i32(20);
  // A font without an angle of its own takes the one WMF_worldAngle gives, in map mode 1 only.
  if (escapement == 0 && p->dc.mapMode == 1) escapement = WMF_worldAngle(p);
  // Held in 64 bits because INT32_MIN has no positive counterpart in 32. Negative and positive
  // heights of the same size end up alike.
  int64_t height = r.i32(12);
  // EMF handles start at 1 and slots at 0, so handle 1 is slot 0. The other object records below
  // subtract 1 in the same way.
  return WMF_CreateFont(p, static_cast<int32_t>(r.u32(8) - 1), face, height < 0 ? -height : height, r.i32(28), r.u8(32),
                        r.u8(33), r.u8(34), r.u8(35), escapement, r.i32(16));
}

long emfText(WMF_Player *p, const Rec &r, bool wide) {
  if (r.size() < 76) return WMF_Err_BadRecord;
  int32_t x = p->dc.updatePosition ? r.i32(8) : r.i32(36);
  int32_t y = r.i32(40);
  uint32_t nChars = r.u32(44);
  if (!wide) {
    // Narrow text is taken from directly behind the fixed fields, one byte per character, and goes
    // out as one run without advances.
    if (!r.holds(76, nChars)) return WMF_Err_BadRecord;
    if (nChars > INT32_MAX) return WMF_Err_BadRecord;
    return WMF_TextOutA(p, x, y, nullptr, r.at(76), static_cast<int32_t>(nChars));
  }
  if (nChars == 0) return 0;
  // Both offsets count from the start of the record, which is why r includes the 8-byte head.
  uint32_t offString = r.u32(48), options = r.u32(52), offDx = r.u32(72);
  if (nChars > INT32_MAX / 2 || !r.holds(offString, uint64_t{nChars} * 2)) return WMF_Err_BadRecord;
  // Each character is placed by its own advance unless option 0x04 is set, there is only one
  // character, or the selected font is slanted. The loop below moves x alone, so it could not
  // follow a slanted line. The kind is tested before the font's fields are read.
  bool perChar = !(options & 0x04) && nChars >= 2 && !(p->dc.font != nullptr && p->dc.font->kind == WMF_Object_Font &&
                                                       p->dc.font->font.escapement != 0);
  if (perChar && !r.holds(offDx, uint64_t{nChars} * 4)) return WMF_Err_BadRecord;
  // Option 0x80 asks for right-to-left reading, and 0x10 says the text holds glyph indices, for
  // which it is ignored. The flag is set in the device context and not cleared again here.
  if ((options & 0x80) && !(options & 0x10)) p->dc.rightToLeft = 1;
  Buffer<char16_t> text;
  if (long err = text.allocate(uint64_t{nChars} + 1)) return err;
  for (uint32_t i = 0; i < nChars; ++i) text.p[i] = r.u16(offString + 2 * uint64_t{i});
  text.p[nChars] = 0;
  if (!perChar) return WMF_TextOut(p, x, y, text.p, static_cast<int32_t>(nChars), 0);
  Buffer<uint8_t> blank;
  if (long err = blank.allocate(uint64_t{nChars} + 1)) return err;
  // Each call below passes the tail of the text from i with a count of 1, and the blank flag
  // describes that whole tail. Computing the flags once keeps the work from growing with the
  // square of the length.
  blankTails(text.p, nChars, blank.p);
  // Kept in 64 bits and clamped at each use, so large advances cannot overflow the sum. With x at
  // 100 and advances 10, 12 and 8, the characters stand at 100, 110 and 122.
  int64_t pos = x;
  for (uint32_t i = 0; i < nChars; ++i) {
    if (long err = textOut(p, clamp32(pos), y, text.p + i, 1, 0, blank.p[i])) return err;
    pos += r.i32(offDx + 4 * uint64_t{i});
  }
  return 0;
}

long emfDib(WMF_Player *p, const Rec &r, bool alpha) {
  uint64_t fixed = alpha ? 108 : 80;
  if (r.size() < fixed) return WMF_Err_BadRecord;
  // Whatever follows the fixed fields is handed on as one block, and its length goes with it as
  // the bound for reading it.
  uint64_t length = r.size() - fixed;
  if (length > INT32_MAX) return WMF_Err_BadRecord;
  // A record that ends with its fixed fields has no bitmap, which is passed as null with length 0.
  const uint8_t *dib = length > 0 ? r.at(fixed) : nullptr;
  if (alpha) {
    // The alpha form passes zeros where the plain form gives the source width and height, and a
    // plain copy as its raster operation.
    return WMF_StretchDib(p, r.i32(24), r.i32(28), r.i32(32), r.i32(36), 0, 0, r.u32(88), dib,
                          static_cast<int32_t>(length), WMF_Rop_SrcCopy);
  }
  return WMF_StretchDib(p, r.i32(24), r.i32(28), r.i32(72), r.i32(76), r.i32(40), r.i32(44), r.u32(52), dib,
                        static_cast<int32_t>(length), r.u32(68));
}

// One EMF record; r spans the whole record, its 8-byte head included.
long emfRecord(WMF_Player *p, uint32_t type, const Rec &r) {
  uint64_t size = r.size();
  // Records of fixed layout must match their size exactly. The looser test serves records that may
  // carry more than the fields read here.
  auto exactly = [&](uint64_t n) { return size == n; };
  auto atLeast = [&](uint64_t n) { return size >= n; };
  switch (type) {
    case 3:
    case 4:
    case 6:
    case 86:
    case 87:
    case 89: return emfPoly(p, r, type);
    case 85: return emfBezier(p, r, false);
    case 88: return emfBezier(p, r, true);
    case 91: return emfPolyPolygon(p, r);
    case 9:
      if (!exactly(16)) return WMF_Err_BadRecord;
      return WMF_SetWindowExt(p, r.i32(8), r.i32(12));
    case 10:
      if (!exactly(16)) return WMF_Err_BadRecord;
      return WMF_SetWindowOrg(p, r.i32(8), r.i32(12));
    case 11:
      if (!exactly(16)) return WMF_Err_BadRecord;
      return WMF_SetViewportExt(p, r.i32(8), r.i32(12));
    case 12:
      if (!exactly(16)) return WMF_Err_BadRecord;
      return WMF_SetViewportOrg(p, r.i32(8), r.i32(12));
    case 17:
      if (!exactly(12)) return WMF_Err_BadRecord;
      return WMF_SetMapMode(p, r.i32(8));
    case 19:
      // Only the low 16 bits of the value are read, so 10 bytes are enough.
      if (!atLeast(10)) return WMF_Err_BadRecord;
      return WMF_SetPolyFillMode(p, r.u16(8));
    case 22:
      if (!atLeast(10)) return WMF_Err_BadRecord;
      WMF_SetTextAlign(p, r.u16(8));
      return 0;
    case 24:
      if (!atLeast(12)) return WMF_Err_BadRecord;
      return WMF_SetTextColor(p, r.u32(8));
    case 27:
      if (!exactly(16)) return WMF_Err_BadRecord;
      return WMF_MoveTo(p, r.i32(8), r.i32(12));
    case 30:
      if (!exactly(24)) return WMF_Err_BadRecord;
      return WMF_IntersectClipRect(p, r.i32(8), r.i32(12), r.i32(16), r.i32(20));
    case 31:
      if (!exactly(24)) return WMF_Err_BadRecord;
      // WMF_ScaleViewportExt takes the Y ratio first, while the record stores X first; hence 16
      // and 20 before 8 and 12. The WMF table keeps the same argument order.
      return WMF_ScaleViewportExt(p, r.i32(16), r.i32(20), r.i32(8), r.i32(12));
    case 33: return WMF_SaveDC(p);
    case 34:
      if (!exactly(12)) return WMF_Err_BadRecord;
      return WMF_RestoreDC(p);
    case 35: {
      if (!exactly(32)) return WMF_Err_BadRecord;
      // The six matrix elements are floats in the file and are passed on as raw 32-bit patterns,
      // without conversion here.
      uint32_t v[6];
      readValues(r, 8, v, 6);
      return WMF_SetWorldTransform(p, v);
    }
    case 36: {
      if (!exactly(36)) return WMF_Err_BadRecord;
      uint32_t v[6];
      readValues(r, 8, v, 6);
      return WMF_ModifyWorldTransform(p, r.u32(32), v);
    }
    case 37:
      if (!exactly(12)) return WMF_Err_BadRecord;
      return WMF_SelectObject(p, static_cast<int32_t>(r.u32(8) - 1));
    case 38:
      if (!exactly(28)) return WMF_Err_BadRecord;
      return WMF_CreatePen(p, static_cast<int32_t>(r.u32(8) - 1), r.u32(12), r.i32(16), r.u32(24));
    case 95:
      if (!atLeast(44)) return WMF_Err_BadRecord;
      // The style, width and colour of an extended pen lie at 28, 32 and 40, so 44 bytes are
      // enough; any dash entries after them are not read.
      return WMF_CreatePen(p, static_cast<int32_t>(r.u32(8) - 1), r.u32(28), r.u32(32), r.u32(40));
    case 39:
      if (!exactly(24)) return WMF_Err_BadRecord;
      return WMF_CreateBrush(p, static_cast<int32_t>(r.u32(8) - 1), r.u32(12), r.u32(16), r.u32(20));
    case 40:
      if (!exactly(12)) return WMF_Err_BadRecord;
      return WMF_DeleteObject(p, static_cast<int32_t>(r.u32(8) - 1));
    case 49:
    case 93:
    case 94:
      if (!atLeast(12)) return WMF_Err_BadRecord;
      // Palettes and pattern brushes are not drawn with, but the handle must still name an object
      // when later records select or delete it.
      return WMF_CreateDumbObject(p, static_cast<int32_t>(r.u32(8) - 1));
    case 42:
      if (!exactly(24)) return WMF_Err_BadRecord;
      return WMF_Ellipse(p, r.i32(8), r.i32(12), r.i32(16), r.i32(20));
    case 43:
      if (!exactly(24)) return WMF_Err_BadRecord;
      return WMF_Rectangle(p, r.i32(8), r.i32(12), r.i32(16), r.i32(20));
    case 47:
      if (!exactly(40)) return WMF_Err_BadRecord;
      return WMF_Pie(p, r.i32(8), r.i32(12), r.i32(16), r.i32(20), r.i32(24), r.i32(28), r.i32(32), r.i32(36));
    case 54:
      if (!exactly(16)) return WMF_Err_BadRecord;
      return WMF_LineTo(p, r.i32(8), r.i32(12));
    case 59: return WMF_BeginPath(p);
    case 60: return WMF_EndPath(p);
    case 61: return WMF_CloseFigure(p);
    case 62: return WMF_FillPath(p);
    case 63: return WMF_StrokeAndFillPath(p);
    case 64: return WMF_StrokePath(p);
    case 67: return WMF_SelectClipPath(p);
    case 76:
      // The fields end with the raster operation at 40.
      if (!atLeast(44)) return WMF_Err_BadRecord;
      return WMF_PatBlt(p, r.i32(24), r.i32(28), r.i32(32), r.i32(36), r.u32(40));
    case 81: return emfDib(p, r, false);
    case 114: return emfDib(p, r, true);
    case 82: return emfFont(p, r);
    case 83: return emfText(p, r, false);
    case 84: return emfText(p, r, true);
    // Unknown record types are skipped and playback goes on. The end-of-file record lands here
    // too: the loop stops by byte count, not by that record.
    default: return 0;
  }
}

// Plays until toPlay, the declared byte count after the header, is used up. A truncated or
// impossible record ends the loop with 0, so what was drawn up to there is kept; only an error
// from emfRecord is returned.
long playEmf(WMF_Player *p, int64_t toPlay) {
  const uint8_t *end = p->data + p->size;
  uint32_t records = 0;
  while (toPlay > 0) {
    if (records++ % kYieldEvery == 0) Pal_Thread_allowYield();
    if (end - p->cursor < 8) break;
    Rec head(p->cursor, 8);
    uint32_t type = head.u32(0);
    // Read as signed, so a size above INT32_MAX turns negative and fails the test below.
    int32_t size = head.i32(4);
    // A record cannot be smaller than its head: such a size would never move the loop on.
    if (size < 8 || size > toPlay) break;
    // toPlay comes from the file itself, so the record must also fit the bytes really present.
    if (static_cast<uint64_t>(size) > static_cast<uint64_t>(end - p->cursor)) break;
    Rec r(p->cursor, static_cast<uint64_t>(size));
    p->cursor += size;
    toPlay -= size;
    if (long err = emfRecord(p, type, r)) return err;
  }
  return 0;
}

// WMF records: the parameters start after the 6-byte head; p(i) is the i-th 16-bit parameter word.
struct WmfRec {
  Rec r;
  uint64_t bytes;
  // Size without the 6-byte head. playWmf lets no record below 6 bytes through, so the subtraction
  // cannot wrap.
  uint64_t params;
  int16_t p(uint64_t i) const { return r.i16(6 + 2 * i); }
  uint16_t up(uint64_t i) const { return r.u16(6 + 2 * i); }
  // Takes a byte offset, whereas p and up take a word index: u32(6) starts at parameter word 3.
  uint32_t u32(uint64_t paramByte) const { return r.u32(6 + paramByte); }
  uint8_t byte(uint64_t paramByte) const { return r.u8(6 + paramByte); }
  const uint8_t *at(uint64_t paramByte) const { return r.at(6 + paramByte); }
};

// The face of a WMF font: up to 32 bytes, stopping at 0, in the font's character set; an empty face gives
// "Times".
long wmfFace(WMF_Player *p, const WmfRec &w, int32_t charset, char16_t **out) {
  *out = nullptr;
  uint64_t n = 0;
  while (n < kFaceUnits && 18 + n < w.params && w.byte(18 + n) != 0) ++n;
  // The face starts at parameter byte 18, behind five 16-bit fields and eight single bytes.
  if (n == 0) {
    *out = static_cast<char16_t *>(Pal_Mem_malloc(sizeof(u"Times")));
    if (*out == nullptr) return WMF_Err_NoMemory;
    std::memcpy(*out, u"Times", sizeof(u"Times"));
    return 0;
  }
  uint32_t encoding = WMF_charsetEncoding(p->engineContext, charset);
  long err = Uconv_toUnicodeN(w.at(18), static_cast<size_t>(n), out, encoding, p->engineContext);
  // A conversion may succeed and still give an empty face, which is treated like a failed one.
  if (err == 0 && *out != nullptr && (*out)[0] != 0) return 0;
  if (err == WMF_Err_NoMemory) return err;
  // A character set this engine cannot convert keeps the bytes as Latin-1.
  Pal_Mem_free(*out);
  *out = static_cast<char16_t *>(Pal_Mem_malloc(static_cast<size_t>(n + 1) * sizeof(char16_t)));
  if (*out == nullptr) return WMF_Err_NoMemory;
  // Each byte becomes the unit of the same value, so 0xE9 turns into U+00E9.
  for (uint64_t i = 0; i < n; ++i) (*out)[i] = w.byte(18 + i);
  (*out)[n] = 0;
  return 0;
}

// Reduces a pattern brush to one solid colour where it can: an 8 by 8 one-bit pattern, or an 8-bit
// bitmap with both colour counts at zero. Any other pattern becomes a placeholder object, so that
// the record still takes its slot.
long wmfPatternBrush(WMF_Player *p, const WmfRec &w) {
  // The bitmap header starts at parameter byte 4, its colour table at 44 and its bits at 52.
  auto hdr = [&](uint64_t o) { return w.u32(4 + o); };
  uint32_t colour;
  bool solid = false;
  // Byte 24 of the record: 6 for the head, 4 parameter bytes before the bitmap header and 14
  // within it.
  uint16_t bitCount = w.r.u16(6 + 4 + 14);
  if (bitCount == 1 && hdr(4) == 8 && hdr(8) == 8) {
    // The last of the eight pattern bytes read below is parameter byte 52 + 4 * 7 = 80, so 81
    // bytes are needed.
    if (w.params < 81) return WMF_Err_BadRecord;
    uint32_t c0 = w.u32(44), c1 = w.u32(48);
    solid = true;
    if (c0 != 0) {
      colour = c0;
    } else if (c1 != 0x00FFFFFF) {
      colour = 0;
    } else {
      // A black and white pattern turns into a grey by its share of set bits. Bitmap rows are
      // padded to 4 bytes, so only the first byte of each row counts.
      int n = 0;
      for (int row = 0; row < 8; ++row) n += __builtin_popcount(w.byte(52 + 4 * row));
      // 32 set bits of 64 give 4 * 31 = 124, and all 64 give 252. Zero is handled apart because n
      // - 1 would be negative.
      uint32_t g = n == 0 ? 0 : static_cast<uint32_t>(4 * (n - 1));
      colour = g | g << 8 | g << 16;
    }
  } else if (bitCount == 8 && hdr(32) == 0 && hdr(36) == 0) {
    if (w.params < 48) return WMF_Err_BadRecord;
    solid = true;
    // The first colour table entry stands for the whole pattern.
    colour = w.u32(44);
  }
  if (!solid) return WMF_CreateDumbObject(p, -1);
  return WMF_CreateBrush(p, -1, WMF_BrushStyle_Solid, colour, 0);
}

long wmfText(WMF_Player *p, const WmfRec &w, bool extended) {
  if (!extended) {
    if (w.bytes < 8) return WMF_Err_BadRecord;
    int16_t length = w.p(0);
    // The 6 extra bytes are the length word before the text and the y and x words after it.
    if (length < 0 || w.params < uint64_t(length) + 6) return WMF_Err_BadRecord;
    // The position is read from the end of the record, so it does not matter whether the text was
    // padded to a full word.
    int32_t y = w.r.i16(w.bytes - 4), x = w.r.i16(w.bytes - 2);
    return WMF_TextOutA(p, x, y, nullptr, w.at(2), length);
  }
  if (w.bytes < 14) return WMF_Err_BadRecord;
  int32_t y = w.p(0), x = w.p(1);
  int16_t length = w.p(2);
  uint16_t options = w.up(3);
  // Option 2 or 4 means that a rectangle of four words stands before the text, which moves it from
  // parameter byte 8 to 16.
  uint64_t textAt = (options & 6) ? 16 : 8;
  if (length < 0 || w.params < uint64_t(length) + textAt) return WMF_Err_BadRecord;
  Buffer<int16_t> advances;
  // Advances start on a word boundary: 5 characters at byte 8 are padded to 6, so the advances
  // begin at 14.
  uint64_t dxAt = textAt + ((uint64_t(length) + 1) & ~uint64_t{1});
  // The advances are optional. When the record is too short for all of them, the text is drawn
  // without any instead of being rejected.
  bool useDx = !(options & 4) && length > 0 && w.params >= dxAt + 2 * uint64_t(length);
  if (useDx) {
    if (long err = advances.allocate(uint64_t(length))) return err;
    for (int16_t i = 0; i < length; ++i) advances.p[i] = w.r.i16(6 + dxAt + 2 * uint64_t(i));
  }
  return WMF_TextOutA(p, x, y, useDx ? advances.p : nullptr, w.at(textAt), length);
}

long wmfPolyPolygon(WMF_Player *p, const WmfRec &w) {
  if (w.bytes < 8) return WMF_Err_BadRecord;
  uint16_t polygons = w.up(0);
  if (polygons == 0) return 0;
  if (w.params < 2 + 2 * uint64_t{polygons}) return WMF_Err_BadRecord;
  Buffer<int32_t> counts;
  if (long err = counts.allocate(polygons)) return err;
  uint64_t total = 0;
  for (uint16_t i = 0; i < polygons; ++i) {
    int16_t c = w.p(1 + i);
    // The counts are signed 16-bit words here. A negative one is refused before it could become a
    // huge unsigned value in the sum.
    if (c < 0) return WMF_Err_BadRecord;
    counts.p[i] = c;
    total += static_cast<uint64_t>(c);
  }
  if (total == 0) return 0;
  uint64_t at = 2 + 2 * uint64_t{polygons};
  // Counts of 3 and 4 put the points at parameter byte 2 + 4 = 6 and need 28 more, so at least 34
  // parameter bytes.
  if (w.params < at + 4 * total) return WMF_Err_BadRecord;
  Buffer<Wasp_Point> pts;
  // at counts from the parameters but readPoints from the record's start, hence the added 6.
  if (long err = readPoints(w.r, 6 + at, total, false, &pts)) return err;
  return WMF_PolyPolygon(p, polygons, counts.p, pts.p);
}

long wmfPoly(WMF_Player *p, const WmfRec &w, bool polygon) {
  if (w.bytes < 8) return WMF_Err_BadRecord;
  uint16_t count = w.up(0);
  // One count word and 4 bytes per point. The points then start at record byte 8, behind the head
  // and the count.
  if (w.params < 4 * uint64_t{count} + 2) return WMF_Err_BadRecord;
  if (count < 2) return 0;
  Buffer<Wasp_Point> pts;
  if (long err = readPoints(w.r, 8, count, false, &pts)) return err;
  return polygon ? WMF_Polygon(p, count, pts.p, 0) : WMF_Polyline(p, count, pts.p, 0);
}

// WMF stores arguments last first, so x usually comes from the word after y; the shifting indexes
// below follow from that.
long wmfRecord(WMF_Player *p, uint16_t function, const WmfRec &w) {
  uint64_t bytes = w.bytes, params = w.params;
  // Counts the 6-byte head too, so need(8) asks for one parameter word and need(10) for two.
  auto need = [&](uint64_t n) { return bytes >= n; };
  // The low byte alone picks the operation. The high byte gives the number of parameter words and
  // is used only to detect a missing bitmap under 0x40.
  switch (function & 0xFF) {
    case 0x03:
      if (params != 2) return WMF_Err_BadRecord;
      return WMF_SetMapMode(p, w.p(0));
    case 0x04:
      if (!need(8)) return WMF_Err_BadRecord;
      // Mode 7 is the XOR pen. The flag stays in the player and holds for later drawing until the
      // next such record.
      p->rop2Xor = w.up(0) == 7 ? 2 : 0;
      return 0;
    case 0x06:
      if (!need(8)) return WMF_Err_BadRecord;
      return WMF_SetPolyFillMode(p, w.up(0));
    case 0x09:
      if (!need(10)) return WMF_Err_BadRecord;
      return WMF_SetTextColor(p, w.u32(0));
    case 0x0B:
      if (params != 4) return WMF_Err_BadRecord;
      return WMF_SetWindowOrg(p, w.p(1), w.p(0));
    case 0x0C:
      if (params != 4) return WMF_Err_BadRecord;
      return WMF_SetWindowExt(p, w.p(1), w.p(0));
    case 0x0D:
      if (params != 4) return WMF_Err_BadRecord;
      return WMF_SetViewportOrg(p, w.p(1), w.p(0));
    case 0x0E:
      if (params != 4) return WMF_Err_BadRecord;
      return WMF_SetViewportExt(p, w.p(1), w.p(0));
    case 0x12:
      if (params != 8) return WMF_Err_BadRecord;
      return WMF_ScaleViewportExt(p, w.p(1), w.p(0), w.p(3), w.p(2));
    case 0x13:
      if (!need(10)) return WMF_Err_BadRecord;
      return WMF_LineTo(p, w.p(1), w.p(0));
    case 0x14:
      if (!need(10)) return WMF_Err_BadRecord;
      return WMF_MoveTo(p, w.p(1), w.p(0));
    case 0x16:
      if (!need(14)) return WMF_Err_BadRecord;
      return WMF_IntersectClipRect(p, w.p(1), w.p(0), w.p(3), w.p(2));
    case 0x18:
      if (!need(14)) return WMF_Err_BadRecord;
      return WMF_Ellipse(p, w.p(1), w.p(0), w.p(3), w.p(2));
    case 0x1B:
      if (!need(14)) return WMF_Err_BadRecord;
      return WMF_Rectangle(p, w.p(1), w.p(0), w.p(3), w.p(2));
    case 0x1A:
      if (!need(22)) return WMF_Err_BadRecord;
      return WMF_Pie(p, w.p(7), w.p(6), w.p(5), w.p(4), w.p(3), w.p(2), w.p(1), w.p(0));
    case 0x1D:
      if (!need(18)) return WMF_Err_BadRecord;
      return WMF_PatBlt(p, w.p(5), w.p(4), w.p(3), w.p(2), w.u32(0));
    case 0x1E: return WMF_SaveDC(p);
    case 0x27:
      if (!need(8)) return WMF_Err_BadRecord;
      return WMF_RestoreDC(p);
    case 0x2D:
      if (!need(8)) return WMF_Err_BadRecord;
      return WMF_SelectObject(p, w.up(0));
    case 0xF0:
      if (!need(8)) return WMF_Err_BadRecord;
      return WMF_DeleteObject(p, w.up(0));
    case 0x2E:
      if (!need(8)) return WMF_Err_BadRecord;
      WMF_SetTextAlign(p, w.up(0));
      return 0;
    case 0x24: return wmfPoly(p, w, true);
    case 0x25: return wmfPoly(p, w, false);
    case 0x38: return wmfPolyPolygon(p, w);
    case 0x21: return wmfText(p, w, false);
    case 0x32: return wmfText(p, w, true);
    case 0x26:
      if (!need(10)) return WMF_Err_BadRecord;
      return 0;
    case 0x40: {
      if (!need(10)) return WMF_Err_BadRecord;
      uint32_t rop = w.u32(0);
      if (rop == WMF_Rop_SrcPaint) return 0;
      // Function 0x0940 declares 9 parameter words, so a record of 9 + 3 = 12 words carries no
      // bitmap. That form has a spare word before the height, which moves the destination fields
      // up by one against the bitmap form below.
      if (bytes / 2 == static_cast<uint64_t>(function >> 8) + kBitBltNoBitmapExtra) {
        if (!need(24)) return WMF_Err_BadRecord;
        return WMF_DibBitBlt(p, w.p(8), w.p(7), w.p(6), w.p(5), nullptr, 0, rop);
      }
      if (!need(22)) return WMF_Err_BadRecord;
      uint64_t length = bytes - 22;
      if (length > INT32_MAX) return WMF_Err_BadRecord;
      return WMF_DibBitBlt(p, w.p(7), w.p(6), w.p(5), w.p(4), length > 0 ? w.at(16) : nullptr,
                           static_cast<int32_t>(length), rop);
    }
    case 0x41: {
      if (!need(26)) return WMF_Err_BadRecord;
      uint32_t rop = w.u32(0);
      uint64_t length = bytes - 26;
      if (length > INT32_MAX) return WMF_Err_BadRecord;
      // This operation with a one-pixel source and a bitmap of just 44 bytes draws nothing.
      if (rop == WMF_Rop_SrcPaint && w.p(2) == 1 && w.p(3) == 1 && length == 44) return 0;
      return WMF_DibStretchBlt(p, w.p(9), w.p(8), w.p(7), w.p(6), w.p(5), w.p(4), length > 0 ? w.at(20) : nullptr,
                               static_cast<int32_t>(length), rop);
    }
    case 0x43: {
      if (!need(28)) return WMF_Err_BadRecord;
      uint64_t length = bytes - 28;
      if (length > INT32_MAX) return WMF_Err_BadRecord;
      return WMF_StretchDib(p, w.p(10), w.p(9), w.p(8), w.p(7), w.p(4), w.p(3), 0, length > 0 ? w.at(22) : nullptr,
                            static_cast<int32_t>(length), w.u32(0));
    }
    case 0x42:
      // 50 bytes leave 44 for parameters, enough for the bitmap header fields wmfPatternBrush
      // reads before its own size tests.
      if (!need(50)) return WMF_Err_BadRecord;
      return wmfPatternBrush(p, w);
    case 0xF7:
    // WMF create records name no slot, so -1 is passed, and later records refer to objects by slot
    // number. Skipping an object that is not drawn with would shift the numbers of those created
    // after it.
    case 0xF9: return WMF_CreateDumbObject(p, -1);
    case 0xFF: return WMF_CreateDumbRegion(p, -1);
    case 0xFA:
      if (!need(16)) return WMF_Err_BadRecord;
      // Words 0 and 1 are style and width. Word 2, the unused half of the width's point, is passed
      // over, and the colour starts at byte 6.
      return WMF_CreatePen(p, -1, w.up(0), w.up(1), w.u32(6));
    case 0xFB: {
      if (!need(26)) return WMF_Err_BadRecord;
      int32_t charset = w.byte(13);
      char16_t *face;
      // wmfFace allocates the face, and it is released below whether or not the font could be
      // created.
      if (long err = wmfFace(p, w, charset, &face)) return err;
      int32_t h = w.p(0);
      long err = WMF_CreateFont(p, -1, face, h < 0 ? -h : h, w.p(4), w.byte(10) != 0, w.byte(11) != 0, w.byte(12) != 0,
                                charset, w.p(2), w.p(1));
      Pal_Mem_free(face);
      return err;
    }
    case 0xFC:
      if (!need(14)) return WMF_Err_BadRecord;
      return WMF_CreateBrush(p, -1, w.up(0), w.u32(2), w.up(3));
    default: return 0;
  }
}

// Like playEmf, ends quietly on a truncated or impossible record. The declared total only decides
// whether another record is started: one that runs past it is still played if its bytes are
// present.
long playWmf(WMF_Player *p, int64_t toPlay) {
  const uint8_t *end = p->data + p->size;
  uint32_t records = 0;
  while (toPlay > 0) {
    if (records++ % kYieldEvery == 0) Pal_Thread_allowYield();
    if (end - p->cursor < 6) break;
    Rec head(p->cursor, 6);
    // Sizes are in 16-bit words. Doubling in 64 bits keeps a count of 2^31 or more from wrapping
    // to a small size.
    uint64_t bytes = uint64_t{head.u32(0)} * 2;
    uint16_t function = head.u16(4);
    // A size below the head's three words, zero included, would never get past this record.
    if (bytes < 6) break;
    if (bytes > static_cast<uint64_t>(end - p->cursor)) break;
    WmfRec w = {Rec(p->cursor, bytes), bytes, bytes - 6};
    p->cursor += bytes;
    if (long err = wmfRecord(p, function, w)) return err;
    toPlay -= static_cast<int64_t>(bytes);
  }
  return 0;
}

// Makes the first callback, which supplies the engine context, so it must run before any record
// that converts text. Without a context the limit on saved states stays as it was.
long startPlaying(WMF_Player *p) {
  if (long err = p->callbacks->target(p->user, &p->engineContext)) return err;
  if (p->engineContext != nullptr) {
    p->maxSavedStates = Pal_Properties_getLimit(p->engineContext, p->engineContext->properties,
                                                WMF_MaxSavedStatesKey, WMF_DefaultMaxSavedStates, 0, UINT32_MAX);
  }
  return 0;
}

// Plays the records and finishes: the pending path goes out after a clean end, never after an error.
long finish(WMF_Player *p, long err) {
  if (err == 0) err = WMF_makeSurePathEmitted(p);
  // Must follow the flush above, because cleanup destroys a path still pending.
  WMF_cleanup(p);
  return err;
}

long parseEmf(WMF_Player *p, int32_t frameFromViewportFlag, bool callerFrame) {
  p->isEmf = 1;
  p->frameFromViewport = frameFromViewportFlag;
  WMF_SetMapMode(p, 1);
  Rec d(p->data, p->size);
  uint32_t headerSize = d.u32(4);
  // A header longer than the data gives an empty picture without an error, while one below the
  // minimum is reported as a bad record.
  if (!d.holds(0, 8) || !d.holds(0, headerSize)) {
    WMF_cleanup(p);
    return 0;
  }
  if (headerSize < kEmfMinimum) {
    WMF_cleanup(p);
    return WMF_Err_BadRecord;
  }
  int64_t nBytes = d.i32(48);
  for (int i = 0; i < 4; ++i) p->headerBounds[i] = d.i32(8 + 4 * static_cast<uint64_t>(i));
  // A frame given by the caller wins; otherwise the bounds at bytes 8 to 23 become the frame. This
  // has to be settled before WMF_initScaling.
  if (!callerFrame) {
    p->dc.frame[0] = d.i32(8);
    p->dc.frame[1] = d.i32(12);
    p->dc.frame[2] = d.i32(16);
    p->dc.frame[3] = d.i32(20);
  }
  uint16_t handles = d.u16(56);
  WMF_initScaling(p);
  long err = WMF_Player_allocateObjects(p, handles);
  if (err == 0) err = startPlaying(p);
  if (err) {
    WMF_cleanup(p);
    return err;
  }
  // Skips the header by its declared size, so longer header forms work as well.
  p->cursor = p->data + headerSize;
  // The file's byte count includes the header. When it is no larger than the header, the loop
  // plays nothing.
  return finish(p, playEmf(p, nBytes - int64_t{headerSize}));
}

}  // namespace

// Expects the cursor at a standard header already tested by standardHeaderAt, since the 18 bytes
// are read without a check against the input size, and the frame set in the device context.
long WMF_parseWMF(WMF_Player *p) {
  p->isEmf = 0;
  WMF_SetMapMode(p, 1);
  Rec h(p->cursor, kStandardHeaderSize);
  uint16_t headerWords = h.u16(2);
  uint32_t fileWords = h.u32(6);
  uint16_t objects = h.u16(10);
  p->cursor += kStandardHeaderSize;
  WMF_DcState &dc = p->dc;
  // The frame's corner becomes the window origin and the frame itself is moved to zero. A frame of
  // 100, 200, 1100, 700 gives the origin 100, 200 and the frame 0, 0, 1000, 500.
  dc.windowOrigin = {dc.frame[0], dc.frame[1]};
  int32_t w = clamp32(int64_t{dc.frame[2]} - dc.frame[0]), hh = clamp32(int64_t{dc.frame[3]} - dc.frame[1]);
  dc.frame[0] = dc.frame[1] = 0;
  dc.frame[2] = w;
  dc.frame[3] = hh;
  WMF_initScaling(p);
  long err = WMF_Player_allocateObjects(p, objects);
  if (err == 0) err = startPlaying(p);
  if (err) {
    WMF_cleanup(p);
    return err;
  }
  // The file size in words includes the header: 1000 words with a 9-word header leave 991 * 2 =
  // 1982 bytes to play.
  return finish(p, playWmf(p, (int64_t{fileWords} - headerWords) * 2));
}

void WMF_cleanup(WMF_Player *p) {
  // Nothing is emitted once playback has ended (after an error the pending path is dropped): the restores
  // below only pop their clips.
  p->inBracket = 1;
  while (p->dc.saved != nullptr) WMF_RestoreDC(p);
  // The pending path can be the bracket path itself, which is destroyed just below; the comparison
  // keeps it from being destroyed twice.
  if (p->pendingPath != nullptr && p->pendingPath != p->bracketPath) Wasp_Path_destroy(p->pendingPath);
  p->pendingPath = nullptr;
  if (p->bracketPath != nullptr) Wasp_Path_destroy(p->bracketPath);
  p->bracketPath = nullptr;
  Pal_Mem_free(p->style.fontFace);
  p->style.fontFace = nullptr;
  // The slots are emptied while the array that holds them still exists.
  for (int32_t i = 0; i < p->objectCount; ++i) freeSlot(&p->objects[i]);
  Pal_Mem_free(p->objects);
  p->objects = nullptr;
  Pal_Mem_free(p->freeMap);
  p->freeMap = nullptr;
  p->objectCount = 0;
}

long WMF_Core_Parse(const uint8_t *data, uint64_t size, void *user, const WMF_Callbacks *callbacks,
                    const int32_t target[4], const int32_t *frame, int32_t keepAspect, int32_t frameFromViewport) {
  // Null data is accepted only together with size 0, which then ends as WMF_Err_NotMetafile.
  if (callbacks == nullptr || callbacks->target == nullptr || target == nullptr || (data == nullptr && size != 0))
    return WMF_Err_BadArgument;
  WMF_Player p;
  if (long err = WMF_Player_initialise(&p, user, callbacks, target, frame, keepAspect, 0, 0)) return err;
  p.data = data;
  p.cursor = data;
  p.size = size;
  Rec d(data, size);

  if (size >= kEmfMinimum && d.u32(40) == kEmfSignature) return parseEmf(&p, frameFromViewport, frame != nullptr);

  bool tryPicture16 = true;
  // 40 bytes are the 22-byte placeable header and the 18-byte standard one behind it.
  if (size >= 40 && d.u32(0) == kPlaceableKey) {
    if (standardHeaderAt(d, 22)) {
      // The checksum is the XOR of the ten words before it, and a stored zero is accepted too.
      // After a mismatch no later form can match, since the key's first word, 0xCDD7, is neither
      // at most 8 nor a header type, so the input is refused.
      uint16_t sum = 0;
      for (int i = 0; i < 10; ++i) sum ^= d.u16(2 * i);
      uint16_t checksum = d.u16(20);
      if (checksum == 0 || checksum == sum) {
        p.dc.frame[0] = d.i16(6);
        p.dc.frame[1] = d.i16(8);
        p.dc.frame[2] = d.i16(10);
        p.dc.frame[3] = d.i16(12);
        p.cursor = data + 22;
        return WMF_parseWMF(&p);
      }
    } else {
      tryPicture16 = false;
    }
  }
  // An 8-byte prefix holds a mapping mode and two 16-bit extents. A bare header can pass the first
  // tests as well, with type 1 as the mode and 9 as an extent, so it is the standard header found
  // at 8 that decides.
  if (tryPicture16 && size >= 26 && d.u16(0) <= 8 && d.i16(2) > 0 && d.i16(4) > 0 && standardHeaderAt(d, 8)) {
    p.dc.frame[0] = p.dc.frame[1] = 0;
    p.dc.frame[2] = d.i16(2);
    p.dc.frame[3] = d.i16(4);
    p.cursor = data + 8;
    return WMF_parseWMF(&p);
  }
  // The same prefix with 32-bit fields is 16 bytes long, which puts the standard header at 16 and
  // the least size at 34.
  if (size >= 34 && d.u32(0) <= 8 && d.i32(4) > 0 && d.i32(8) > 0 && standardHeaderAt(d, 16)) {
    p.dc.frame[0] = p.dc.frame[1] = 0;
    p.dc.frame[2] = d.i32(4);
    p.dc.frame[3] = d.i32(8);
    p.cursor = data + 16;
    return WMF_parseWMF(&p);
  }
  // A bare header gives no frame, so the one from WMF_Player_initialise stays in force.
  if (size >= kStandardHeaderSize && standardHeaderAt(d, 0)) return WMF_parseWMF(&p);
  WMF_cleanup(&p);
  return WMF_Err_NotMetafile;
}

// Each parse keeps its state in its own WMF_Player, so there is nothing to prepare and 0 reports
// success.
long WMF_Core_initialise(void) { return 0; }

void WMF_Core_finalise(void) {}
