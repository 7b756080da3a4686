// Compact paths: coding entries against the running attributes, decoding them back, their coarse boxes,
// walks and comparison.
#include "wasp/compact_path.h"

#include "compact_path_internal.h"

#include "pal/mem.h"
#include "wasp/bbox.h"
#include "wasp/errors.h"
#include "wasp/scan.h"

#include <cstring>

namespace {

// Packs paths into one growing array of 32-bit words, writing for an entry just the attributes
// that differ from those left by the entries before it. Adding, decoding, comparing and measuring
// start from the same default attributes and step entry by entry, so an entry cannot be read
// without those ahead of it. An entry holds a header, a word of box bytes, the changed attributes,
// large counts, the dash and then the path's own data. The box bytes stay zero until the list is
// measured, because their scale comes from the box of the whole list.
constexpr uint32_t kHairlineShift = 6;  // stroke flag bits 0-2 (hairline, join)
constexpr uint32_t kCapShift = 10;      // stroke flag bits 3-6 (the two caps)
constexpr uint32_t kCountShift = 16;
constexpr uint32_t kSizeShift = 24;
// The scratch array of per-entry boxes grows by this many entries.
constexpr int64_t kBoxStep = 64;
// The screen resolution at which a path of 0x10000 units per inch maps one unit onto one device unit.
constexpr int32_t kUnitResolution = Wasp_Path_DefaultResolution >> 8;

// The top byte of a colour is its alpha, and a colour counts when that byte is not zero:
// 0x00FFFFFF does not fill, 0x01000000 does.
bool filled(const CompactPath_Attrs &a) { return a.fillColour > 0xFFFFFF; }
bool stroked(const CompactPath_Attrs &a) { return a.strokeColour > 0xFFFFFF; }
bool hasTriangle(const Wasp_StrokeStyle &s) {
  return Wasp_StrokeStyle_startCap(&s) == Wasp_Cap_Triangle || Wasp_StrokeStyle_endCap(&s) == Wasp_Cap_Triangle;
}

// One decoded entry: where its path words lie and where the next entry starts.
struct Entry {
  const uint32_t *pathWords;
  uint32_t size;
  uint32_t count;
  const uint32_t *next;
};

// Decodes the entry at p into e, updating attrs as the entry says; false when it does not fit before end.
bool decode(const uint32_t *p, const uint32_t *end, CompactPath_Attrs *attrs, Entry *e) {
  // The header and the box word must both be there. The box word is stepped over, so callers that
  // want it read it themselves.
  if (end - p < 2) return false;
  uint32_t header = p[0];
  p += 2;
  auto take = [&](uint32_t *v) {
    if (p >= end) return false;
    *v = *p++;
    return true;
  };
  auto takeInt = [&](int32_t *v) {
    uint32_t u;
    if (!take(&u)) return false;
    *v = static_cast<int32_t>(u);
    return true;
  };
  // Decoding works on a copy, so an entry that fails leaves the caller's running attributes
  // untouched.
  CompactPath_Attrs a = *attrs;
  // The optional words must be read in the order CompactPath_addPath writes them, as nothing but
  // the header bits tells which are present.
  if ((header & CompactPath_HasFillColour) && !take(&a.fillColour)) return false;
  if ((header & CompactPath_HasStrokeColour) && !take(&a.strokeColour)) return false;
  if (filled(a)) {
    a.fillRule = (header & CompactPath_FillRule) ? 1 : 0;
    if ((header & CompactPath_HasHalfAlpha) && !takeInt(&a.halfAlpha)) return false;
  }
  bool isStroked = stroked(a);
  if (isStroked) {
    // Bit 7 of the flags has no place in the header, so its running value is kept.
    a.stroke.flags = static_cast<uint8_t>((a.stroke.flags & 0x80) | ((header >> kHairlineShift) & 7) |
                                          ((header >> kCapShift) & 15) << 3);
    // A dash does not carry over from an earlier stroked entry; a dashed entry brings its own.
    a.stroke.dash = nullptr;
    if ((header & CompactPath_HasWidth) && !takeInt(&a.stroke.width)) return false;
    if ((header & CompactPath_HasMitreLimit) && !takeInt(&a.stroke.mitreLimit)) return false;
    if ((header & CompactPath_HasTriangle) &&
        (!takeInt(&a.stroke.triangleHalfWidth) || !takeInt(&a.stroke.triangleLength)))
      return false;
  }
  e->count = (header >> kCountShift) & 0xFF;
  e->size = header >> kSizeShift;
  // A zero byte means that the value did not fit and follows in a word of its own: a count of 300
  // with a size of 40 gives bytes 0 and 40, then one word holding 300.
  if (e->count == 0 && !take(&e->count)) return false;
  if (e->size == 0 && !take(&e->size)) return false;
  if (isStroked && (header & CompactPath_HasDash)) {
    // The dash is not copied. It points into the entry itself, so it is valid only while the
    // list's words stay in place, and a negative word ends it.
    a.stroke.dash = reinterpret_cast<const int32_t *>(p);
    for (;;) {
      uint32_t v;
      if (!take(&v)) return false;
      if (static_cast<int32_t>(v) < 0) break;
    }
  }
  if (static_cast<uint64_t>(end - p) < e->size) return false;
  e->pathWords = p;
  e->next = p + e->size;
  *attrs = a;
  return true;
}

// Makes a path that borrows the entry's words. It owns nothing, so it must not be cleared or
// outlive them, and the caller has to set its resolution.
void pathOver(const Entry &e, Wasp_Path *out) {
  auto *words = const_cast<int32_t *>(reinterpret_cast<const int32_t *>(e.pathWords));
  *out = {};
  out->buffer = words;
  out->end = words + e.size;
  out->capacity = static_cast<int32_t>(e.size);
  out->count = static_cast<int32_t>(e.count);
  out->state = Wasp_Path_StateCompressed;
}

bool emptyBox(const BoundingBox &b) { return b.x0 >= b.x1 || b.y0 >= b.y1; }

}  // namespace

// Encoder and decoders must start from these same values: an entry that equals them stores no
// attribute words, so changing them changes the meaning of lists already stored.
const CompactPath_Attrs CompactPath_defaultAttrs = {0xFF000000u, 0xFF000000u, 0, 0, {0, 0x10000, 0, 0, 0, nullptr}};

// Frees nothing, so it is for a new list or one already finalised.
void CompactPath_initialise(CompactPath *list) {
  list->attrs = CompactPath_defaultAttrs;
  list->used = 0;
  list->allocated = 0;
  list->words = nullptr;
}

// The running attributes are left as they were, so the list needs CompactPath_initialise before it
// takes paths again.
void CompactPath_finalise(CompactPath *list) {
  Pal_Mem_free(list->words);
  list->words = nullptr;
  list->used = list->allocated = 0;
}

// Appends one entry and uses up the path, which is cleared on success and when memory runs out,
// but not when compressing it fails. A null or empty path adds nothing and is no error.
long CompactPath_addPath(CompactPath *list, Wasp_Path *path, const CompactPath_Attrs *attrs) {
  if (path == nullptr || Wasp_Path_isEmpty(path)) return 0;
  if (path->state != Wasp_Path_StateCompressed) {
    if (long err = Wasp_Path_compress(path)) return err;
    if (Wasp_Path_isEmpty(path)) {
      Wasp_Path_clear(path);
      return 0;
    }
  }

  // The running attributes take only the values written, so that decoding, which reads only what is
  // written, stays in step with them.
  CompactPath_Attrs r = list->attrs;
  uint32_t header = 0;
  // Seven words are the most that can be needed: two colours, half alpha, width, mitre limit and
  // two triangle sizes.
  uint32_t attrWords[7];
  int nAttr = 0;
  if (attrs->fillColour != r.fillColour) {
    header |= CompactPath_HasFillColour;
    attrWords[nAttr++] = r.fillColour = attrs->fillColour;
  }
  if (attrs->strokeColour != r.strokeColour) {
    header |= CompactPath_HasStrokeColour;
    attrWords[nAttr++] = r.strokeColour = attrs->strokeColour;
  }
  if (filled(*attrs)) {
    r.fillRule = attrs->fillRule & 1;
    if (r.fillRule) header |= CompactPath_FillRule;
    if (attrs->halfAlpha != r.halfAlpha) {
      header |= CompactPath_HasHalfAlpha;
      r.halfAlpha = attrs->halfAlpha;
      attrWords[nAttr++] = static_cast<uint32_t>(r.halfAlpha);
    }
  }
  int64_t dashWords = 0;
  const Wasp_StrokeStyle &s = attrs->stroke;
  if (stroked(*attrs)) {
    header |= CompactPath_Stroked | uint32_t{s.flags & 7u} << kHairlineShift |
              uint32_t{(s.flags >> 3) & 15u} << kCapShift;
    r.stroke.flags = s.flags;
    r.stroke.dash = nullptr;
    if (s.width != r.stroke.width) {
      header |= CompactPath_HasWidth;
      r.stroke.width = s.width;
      attrWords[nAttr++] = static_cast<uint32_t>(s.width);
    }
    // A limit that this join does not use is not written, and r keeps the old one, so a later
    // mitred entry is compared with what the decoder will hold.
    if (Wasp_StrokeStyle_join(&s) == Wasp_Join_Mitre && s.mitreLimit != r.stroke.mitreLimit) {
      header |= CompactPath_HasMitreLimit;
      r.stroke.mitreLimit = s.mitreLimit;
      attrWords[nAttr++] = static_cast<uint32_t>(s.mitreLimit);
    }
    if (hasTriangle(s) &&
        (s.triangleHalfWidth != r.stroke.triangleHalfWidth || s.triangleLength != r.stroke.triangleLength)) {
      header |= CompactPath_HasTriangle;
      r.stroke.triangleHalfWidth = s.triangleHalfWidth;
      r.stroke.triangleLength = s.triangleLength;
      attrWords[nAttr++] = static_cast<uint32_t>(s.triangleHalfWidth);
      attrWords[nAttr++] = static_cast<uint32_t>(s.triangleLength);
    }
    // The dash is written in full for each dashed entry, since decoding drops the previous one.
    // The count includes the end mark: 300, 200, -1 takes three words.
    if (s.dash != nullptr) {
      header |= CompactPath_HasDash;
      while (s.dash[dashWords] >= 0) ++dashWords;
      ++dashWords;
    }
  }
  uint32_t count = static_cast<uint32_t>(path->count);
  uint32_t size = static_cast<uint32_t>(Wasp_Path_getInternalDataSize(path));
  int extra = 0;
  if (count <= 255) {
    header |= count << kCountShift;
  } else {
    ++extra;
  }
  if (size <= 255) {
    header |= size << kSizeShift;
  } else {
    ++extra;
  }

  // A path of 12 data words whose attributes all match the running ones takes 2 + 12 = 14 words.
  int64_t entryWords = 2 + nAttr + extra + dashWords + size;
  int64_t need = list->used + entryWords;
  if (need > list->allocated) {
    // Doubling starts from the words in use: with 100 used and 350 needed it goes from 200 to 400.
    int64_t grown = list->used > 0 ? list->used * 2 : CompactPath_InitialWords;
    while (grown < need) grown *= 2;
    // The limit keeps the byte count from overflowing. The result goes into a separate pointer, so
    // a failed call leaves the list's words intact.
    void *w = grown <= INT64_MAX / 4 ? Pal_Mem_realloc(list->words, static_cast<size_t>(grown) * sizeof(uint32_t))
                                     : nullptr;
    if (w == nullptr) {
      Wasp_Path_clear(path);
      return Wasp_Err_NoMemory;
    }
    list->words = static_cast<uint32_t *>(w);
    list->allocated = grown;
  }

  // The word after the header is left zero for CompactPath_setBBoxes to fill.
  uint32_t *out = list->words + list->used;
  *out++ = header;
  *out++ = 0;
  for (int i = 0; i < nAttr; ++i) *out++ = attrWords[i];
  if (count > 255) *out++ = count;
  if (size > 255) *out++ = size;
  // Whatever negative value ended the caller's dash, one fixed end mark is stored, so equal dashes
  // compare equal word for word.
  for (int64_t i = 0; i + 1 < dashWords; ++i) *out++ = static_cast<uint32_t>(s.dash[i]);
  if (dashWords > 0) *out++ = 0xFFFFFFFFu;
  std::memcpy(out, Wasp_Path_getInternalData(path), size_t{size} * sizeof(uint32_t));
  list->used = need;
  list->attrs = r;
  Wasp_Path_clear(path);
  return 0;
}

// Decodes one entry and moves the position past it. The caller passes the same attrs from entry to
// entry, starting with the defaults, and tests for the end first, because being at the end is
// reported as a bad argument. On failure neither the position nor attrs changes.
long CompactPath_nextPath(const uint32_t **position, const uint32_t *end, Wasp_Path *out, CompactPath_Attrs *attrs) {
  Entry e;
  if (*position >= end || !decode(*position, end, attrs, &e)) return Wasp_Err_BadArgument;
  pathOver(e, out);
  *position = e.next;
  return 0;
}

// The path given to fn borrows the stored words and lasts for that call; a result other than 0
// ends the walk and is returned.
long CompactPath_iterate(const CompactPath_Stored *stored, CompactPath_IterateFn fn, void *user) {
  const uint32_t *p = CompactPath_Stored_entries(stored);
  const uint32_t *end = p + stored->wordCount;
  CompactPath_Attrs attrs = CompactPath_defaultAttrs;
  while (p < end) {
    Wasp_Path path;
    if (long err = CompactPath_nextPath(&p, end, &path, &attrs)) return err;
    path.resolution = Wasp_Path_DefaultResolution;
    if (long err = fn(&path, &attrs, user)) return err;
  }
  return 0;
}

// Gives 0 for equal and 1 for different, not an order. Entries are decoded to find their box
// words, which are left out, so a list not yet measured can match a stored one. The stored side
// must hold at least wordCount words.
int CompactPath_cmp(const uint32_t *words, const uint32_t *stored, int64_t wordCount) {
  const uint32_t *p = words, *end = words + wordCount;
  CompactPath_Attrs attrs = CompactPath_defaultAttrs;
  while (p < end) {
    Entry e;
    if (!decode(p, end, &attrs, &e)) return 1;
    int64_t at = p - words;
    if (stored[at] != p[0]) return 1;
    int64_t rest = e.next - p - 2;
    if (rest > 0 && std::memcmp(p + 2, stored + at + 2, static_cast<size_t>(rest) * sizeof(uint32_t)) != 0) return 1;
    p = e.next;
  }
  return 0;
}

long CompactPath_getPathBBox(WenaxContext *, const CompactPath_Stored *stored, BoundingBox *out) {
  *out = stored->box;
  return 0;
}

// Measures through one figure whose stroke flag is switched between the two passes; out is written
// only on success.
long CompactPath_measureEntry(WenaxContext *context, const Wasp_Path *path, const CompactPath_Attrs *attrs,
                              const Wasp_Transform *transform, BoundingBox *out) {
  Wasp_FigurePath figure = {path, 3, transform, 0, attrs->stroke, attrs->fillRule, attrs->halfAlpha};
  BoundingBox box = BoundingBox_empty;
  // A stroked entry covers its outline; one that is also filled covers its fill as well.
  if (stroked(*attrs)) {
    figure.stroke = 1;
    if (long err = Wasp_Path_getRenderBox(context, &figure, kUnitResolution, &box)) return err;
    figure.stroke = 0;
  }
  // An entry with neither colour visible is still measured, as a fill.
  if (filled(*attrs) || !stroked(*attrs)) {
    BoundingBox fillBox;
    if (long err = Wasp_Path_getRenderBox(context, &figure, kUnitResolution, &fillBox)) return err;
    if (!emptyBox(fillBox)) {
      if (emptyBox(box)) {
        box = fillBox;
      } else {
        BoundingBox_join(&box, &fillBox);
      }
    }
  }
  *out = box;
  return 0;
}

// Works in two passes, as the bytes need the box of the whole list: the first measures and joins,
// the second writes into words. After an error the entries measured so far still get their bytes,
// out gets their joined box, and the error is returned.
long CompactPath_setBBoxes(WenaxContext *context, uint32_t *words, int64_t wordCount, BoundingBox *out) {
  struct Measured {
    uint32_t *boxWord;
    BoundingBox box;
  };
  Measured *boxes = nullptr;
  int64_t nBoxes = 0, capacity = 0;
  BoundingBox all = BoundingBox_empty;
  long err = 0;
  CompactPath_Attrs attrs = CompactPath_defaultAttrs;
  const uint32_t *p = words, *end = words + wordCount;
  while (p < end) {
    Entry e;
    if (!decode(p, end, &attrs, &e)) {
      err = Wasp_Err_BadArgument;
      break;
    }
    Wasp_Path path;
    pathOver(e, &path);
    path.resolution = Wasp_Path_DefaultResolution;
    BoundingBox box;
    err = CompactPath_measureEntry(context, &path, &attrs, nullptr, &box);
    if (err != 0) break;
    if (nBoxes == capacity) {
      void *grown = Pal_Mem_realloc(boxes, static_cast<size_t>(capacity + kBoxStep) * sizeof(Measured));
      if (grown == nullptr) {
        err = Wasp_Err_NoMemory;
        break;
      }
      boxes = static_cast<Measured *>(grown);
      capacity += kBoxStep;
    }
    // The box word is the second of the entry; going through words gives a writable pointer from
    // the const p.
    boxes[nBoxes++] = {words + (p - words) + 1, box};
    if (!emptyBox(box)) BoundingBox_join(&all, &box);
    p = e.next;
  }

  bool none = emptyBox(all);
  // For a box from 0 to 1023 the scale is 0x80000000 / 1024 = 0x200000, so coordinate 512 becomes
  // byte 128 and 1023 becomes 255.
  uint64_t sx = none ? 0 : CompactPath_boxScale(all.x0, all.x1), sy = none ? 0 : CompactPath_boxScale(all.y0, all.y1);
  for (int64_t i = 0; i < nBoxes; ++i) {
    const BoundingBox &b = boxes[i].box;
    if (none || emptyBox(b)) {
      *boxes[i].boxWord = 0;
      continue;
    }
    *boxes[i].boxWord = CompactPath_boxByte(b.x0, all.x0, sx) | CompactPath_boxByte(b.x1, all.x0, sx) << 8 |
                        CompactPath_boxByte(b.y0, all.y0, sy) << 16 | CompactPath_boxByte(b.y1, all.y0, sy) << 24;
  }
  Pal_Mem_free(boxes);
  *out = all;
  return err;
}
