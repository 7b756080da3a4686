// The "DocInfo" stream read into its tables: the ID mappings first, then every record by its tag, each table
// growing as its records arrive and never beyond the count the ID mappings give it.
#include <cstring>

#include "hangul/docinfo.h"
#include "hangul/import.h"
#include "hangul/records.h"
#include "pal/mem.h"

namespace {

// First allocation of a table; later ones double, capped by the limit. With a limit of 40 the
// capacities run 16, 32, 40.
constexpr uint32_t kFirstCapacity = 16;

// Little-endian fields of one record body; reading past the end marks the cursor bad and yields zeros.
struct Cursor {
  const uint8_t *p;
  uint32_t size;
  // Never exceeds size, which keeps size - pos from wrapping in the bounds check.
  uint32_t pos;
  bool bad;

  // Once a read fails, bad stays set and every later read fails too, so a reader can fetch a run
  // of fields and check once at the end. Comparing n with the bytes left, instead of adding it to
  // pos, keeps a huge n from wrapping past the check.
  bool has(uint32_t n) {
    if (bad || n > size - pos) {
      bad = true;
      return false;
    }
    return true;
  }
  uint8_t u8() {
    if (!has(1)) return 0;
    return p[pos++];
  }
  uint16_t u16() {
    if (!has(2)) return 0;
    uint16_t v = static_cast<uint16_t>(p[pos] | p[pos + 1] << 8);
    pos += 2;
    return v;
  }
  // Each byte is widened to uint32_t before shifting, as a top byte of 0x80 or more would
  // otherwise be shifted into the sign bit of an int.
  uint32_t u32() {
    if (!has(4)) return 0;
    uint32_t v = static_cast<uint32_t>(p[pos]) | static_cast<uint32_t>(p[pos + 1]) << 8 |
                 static_cast<uint32_t>(p[pos + 2]) << 16 | static_cast<uint32_t>(p[pos + 3]) << 24;
    pos += 4;
    return v;
  }
  // A skip longer than the rest of the body marks the cursor bad and does not move it.
  void skip(uint32_t n) {
    if (has(n)) pos += n;
  }
  // A u16 length and that many UTF-16 units, as a new terminated string (null for length 0).
  long string(char16_t **out, bool emptyIsMalformed) {
    // A length of 3 takes 2 + 6 bytes of the body and allocates 4 units. The caller owns the
    // result; out is left alone for length 0 and on every error, so it should start as null. Units
    // are built byte by byte, which needs no alignment of the body.
    uint16_t n = u16();
    if (bad) return Hangul_Err_Malformed;
    if (n == 0) return emptyIsMalformed ? Hangul_Err_Malformed : 0;
    if (!has(static_cast<uint32_t>(n) * 2)) return Hangul_Err_Malformed;
    auto *s = static_cast<char16_t *>(Pal_Mem_malloc((n + 1u) * sizeof(char16_t)));
    if (s == nullptr) return Hangul_Err_NoMemory;
    for (uint32_t i = 0; i < n; i++) s[i] = static_cast<char16_t>(p[pos + 2 * i] | p[pos + 2 * i + 1] << 8);
    s[n] = 0;
    pos += n * 2u;
    *out = s;
    return 0;
  }
};

// Makes room for one more entry of a table bounded by limit; 0x6D00 when the table is full.
long growTable(void **table, uint32_t count, uint32_t *capacity, uint32_t limit, size_t entry) {
  // The limit comes from the ID mappings, but memory is taken only as records arrive, so a large
  // count alone allocates little. If reallocation fails, the old table and capacity stay valid and
  // owned by the caller.
  if (count >= limit) return Hangul_Err_Malformed;
  if (count < *capacity) return 0;
  uint64_t wanted = *capacity == 0 ? kFirstCapacity : static_cast<uint64_t>(*capacity) * 2;
  if (wanted > limit) wanted = limit;
  void *grown = Pal_Mem_realloc(*table, static_cast<size_t>(wanted) * entry);
  if (grown == nullptr) return Hangul_Err_NoMemory;
  // New entries start zeroed, so a record that fails halfway leaves null pointers in the fields it
  // never reached and the free functions can run over it.
  std::memset(static_cast<uint8_t *>(grown) + static_cast<size_t>(count) * entry, 0,
              static_cast<size_t>(wanted - count) * entry);
  *table = grown;
  *capacity = static_cast<uint32_t>(wanted);
  return 0;
}

// Counts the entry before its reader fills it, so a partly read entry is already within reach of
// the table's cleanup. The pointer travels through a local void pointer because a T ** cannot be
// passed as void **.
template <typename T>
long nextEntry(T **table, uint32_t *count, uint32_t *capacity, uint32_t limit, T **entry) {
  void *raw = *table;
  long err = growTable(&raw, *count, capacity, limit, sizeof(T));
  *table = static_cast<T *>(raw);
  if (err != 0) return err;
  *entry = &(*table)[(*count)++];
  return 0;
}

// Allocated sizes, needed only while one parse is growing the tables; the tables themselves keep
// just their counts.
struct Capacities {
  uint32_t binData, faces, borderFills, charShapes, tabDefs, numberings, bullets, paraShapes;
};

// The languages' face counts come from the ID mappings; a stream with fewer face records than they give has
// them cut to the faces read, since the faces of a language are found at the sum of the counts before it.
void trimFaceCounts(Hangul_DocInfoTables *t) {
  // With 5 faces read and counts 3, 4, 2, the first keeps 3, the second is cut to 2 and the third
  // to 0. Afterwards the sum of the counts cannot exceed faceCount, so each language's range lies
  // inside the table.
  uint32_t base = 0;
  for (uint32_t k = 0; k < Hangul_LangCount; k++) {
    const uint32_t left = t->faceCount > base ? t->faceCount - base : 0;
    if (t->faceCounts[k] > left) t->faceCounts[k] = left;
    base += t->faceCounts[k];
  }
}

// Summed in 64 bits and saturated, since the counts come straight from the stream and could wrap a
// 32-bit total to a small limit.
uint32_t faceTotal(const Hangul_DocInfoTables *t) {
  uint64_t total = 0;
  for (uint32_t k = 0; k < Hangul_LangCount; k++) total += t->faceCounts[k];
  return total > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(total);
}

// The last three characters of a path (fewer when it is shorter).
long extensionOf(char16_t **out, const char16_t *path) {
  // A missing path is no error and leaves the extension null. The dot is not looked for: "a.jpeg"
  // gives "peg". A path whose first unit is 0 has length 0 here, which copyExtension reports as
  // malformed.
  if (path == nullptr) return 0;
  uint32_t n = 0;
  while (path[n] != 0) n++;
  uint32_t take = n < 3 ? n : 3;
  return copyExtension(out, path + n - take, take);
}

void freeBinData(Hangul_BinData *b) {
  Pal_Mem_free(b->extension);
  Pal_Mem_free(b->absolutePath);
  Pal_Mem_free(b->relativePath);
  Pal_Mem_free(b->url);
}

void freeFace(Hangul_FaceName *f) {
  Pal_Mem_free(f->name);
  Pal_Mem_free(f->alternative);
  Pal_Mem_free(f->defaultName);
}

void freeNumbering(Hangul_NumberingBlock *b) {
  for (Hangul_NumberingLevel &level : b->levels) Pal_Mem_free(level.tokens);
}

// The attribute word packs kind in bits 0-3, compression in bits 4-5 and state in bits 8-9, so
// 0x0112 is kind 2, compression 1, state 1. Kind 0 carries two paths; kinds 1 and 2 carry an id
// and an extension.
long readBinData(Cursor &c, Hangul_BinData *b) {
  uint16_t attributes = c.u16();
  b->kind = attributes & 0xF;
  b->compression = (attributes >> 4) & 3;
  b->state = (attributes >> 8) & 3;
  if (c.bad || b->kind > 2) return Hangul_Err_Malformed;
  long err = 0;
  if (b->kind == 0) {
    err = c.string(&b->absolutePath, false);
    if (err == 0) err = c.string(&b->relativePath, false);
    // The absolute path wins; the relative one is used only when the absolute one was empty.
    if (err == 0) err = extensionOf(&b->extension, b->absolutePath != nullptr ? b->absolutePath : b->relativePath);
  } else {
    b->id = c.u16();
    err = c.string(&b->extension, false);
  }
  return err != 0 ? err : c.bad ? Hangul_Err_Malformed : 0;
}

// The flag bits say which optional fields follow the name, and they are tested in the order the
// fields are stored: 0x80, 0x40, then 0x20. A string whose flag is set must not be empty.
long readFace(Cursor &c, Hangul_FaceName *f) {
  f->attributes = c.u8();
  long err = c.string(&f->name, true);
  if (err == 0 && (f->attributes & 0x80) != 0) {
    f->alternativeKind = c.u8();
    err = c.string(&f->alternative, true);
  }
  // If the type information does not fit, has() marks the cursor bad and the final check turns
  // that into an error.
  if (err == 0 && (f->attributes & 0x40) != 0 && c.has(sizeof f->typeInfo)) {
    std::memcpy(f->typeInfo, c.p + c.pos, sizeof f->typeInfo);
    c.pos += sizeof f->typeInfo;
  }
  if (err == 0 && (f->attributes & 0x20) != 0) err = c.string(&f->defaultName, true);
  return err != 0 ? err : c.bad ? Hangul_Err_Malformed : 0;
}

void readLine(Cursor &c, Hangul_BorderLine *line) {
  line->kind = c.u8();
  line->thickness = c.u8();
  line->colour = c.u32();
}

// The fill description, which drawing objects share.
long readFillInto(Cursor &c, Hangul_BorderFill *f) {
  // The parts follow one another in a fixed order: solid, gradient, picture, then the gradient's
  // extra data and the picture's. That is why two flags are tested twice. Parts whose flag is
  // clear leave their fields alone, so f should arrive zeroed.
  f->fillKinds = c.u32();
  if ((f->fillKinds & Hangul_Fill_Solid) != 0) {
    f->fillColour = c.u32();
    f->patternColour = c.u32();
    f->patternKind = c.u32();
  }
  Hangul_Gradient &g = f->gradient;
  if ((f->fillKinds & Hangul_Fill_Gradient) != 0) {
    g.kind = c.u8();
    g.angle = c.u32();
    g.centreX = c.u32();
    g.centreY = c.u32();
    g.blur = c.u32();
    uint32_t n = c.u32();
    if (c.bad) return Hangul_Err_Malformed;
    // Every colour takes four bytes of the body: a count the body cannot hold is refused before allocating.
    uint64_t needed = static_cast<uint64_t>(n) * 4 * (n > 2 ? 2 : 1);
    // Above two colours the body also carries a position for each: n = 3 needs 24 bytes, n = 2
    // only 8. The product is formed in 64 bits so a large n cannot wrap.
    if (needed > c.size - c.pos) return Hangul_Err_Malformed;
    // A count of 0 is stored as two fixed colours. A count of 1 keeps one colour but still gets
    // two positions, because the branch below writes both end points.
    uint32_t stored = n == 0 ? 2 : n;
    g.positions = static_cast<uint32_t *>(Pal_Mem_calloc(stored < 2 ? 2 : stored, sizeof(uint32_t)));
    g.colours = static_cast<uint32_t *>(Pal_Mem_calloc(stored, sizeof(uint32_t)));
    // Whichever array was allocated stays in the gradient for freeBorderFill to release; count is
    // set only once both exist.
    if (g.positions == nullptr || g.colours == nullptr) return Hangul_Err_NoMemory;
    g.count = stored;
    if (n > 2) {
      for (uint32_t i = 0; i < n; i++) g.positions[i] = c.u32();
    } else {
      g.positions[0] = 0;
      g.positions[1] = 65535;
    }
    if (n == 0) {
      g.colours[0] = 0xFF000000u;
      g.colours[1] = 0xFF00FF00u;
    } else {
      for (uint32_t i = 0; i < n; i++) g.colours[i] = c.u32();
    }
  }
  if ((f->fillKinds & Hangul_Fill_Picture) != 0) {
    f->imageMode = c.u8();
    // The cast restores the sign, so byte 0xFF becomes -1.
    f->brightness = static_cast<int8_t>(c.u8());
    f->contrast = static_cast<int8_t>(c.u8());
    f->effect = c.u8();
    f->binDataId = c.u16();
  }
  if ((f->fillKinds & Hangul_Fill_Gradient) != 0) {
    // One extra byte is kept; a block of another length is stepped over so that the picture's
    // extra data is read from the right place.
    uint32_t extra = c.u32();
    if (extra == 1)
      f->gradientExtra = c.u8();
    else
      c.skip(extra);
  }
  if ((f->fillKinds & Hangul_Fill_Picture) != 0) {
    f->imageExtraSize = c.u16();
    c.skip(f->imageExtraSize);
  }
  return c.bad ? Hangul_Err_Malformed : 0;
}

}  // namespace

// used is set on failure too and tells how far reading got. The gradient arrays belong to the
// caller afterwards, even when an error is returned.
long readFill(const uint8_t *body, uint32_t size, Hangul_BorderFill *fill, uint32_t *used) {
  Cursor c{body, size, 0, false};
  long err = readFillInto(c, fill);
  *used = c.pos;
  return err;
}

namespace {

long readBorderFill(Cursor &c, Hangul_BorderFill *f) {
  f->attributes = c.u16();
  readLine(c, &f->left);
  readLine(c, &f->right);
  readLine(c, &f->top);
  readLine(c, &f->bottom);
  readLine(c, &f->diagonal);
  long err = readFillInto(c, f);
  return err != 0 ? err : c.bad ? Hangul_Err_Malformed : 0;
}

// wide picks two bytes per element over one. The cast to the element type decides the sign: 0xFB
// is -5 in an int8_t array and 251 in a uint8_t one.
template <typename T, size_t N>
void readArray(Cursor &c, T (&values)[N], bool wide) {
  for (size_t i = 0; i < N; i++) values[i] = static_cast<T>(wide ? c.u16() : c.u8());
}

long readCharShape(Cursor &c, Hangul_CharShape *s, uint32_t faces) {
  readArray(c, s->faceIds, true);
  readArray(c, s->widthRatios, false);
  readArray(c, s->letterSpacings, false);
  readArray(c, s->relativeSizes, false);
  readArray(c, s->verticalOffsets, false);
  s->baseSize = c.u32();
  s->attributes = c.u32();
  s->shadowX = static_cast<int8_t>(c.u8());
  s->shadowY = static_cast<int8_t>(c.u8());
  s->textColour = c.u32();
  s->underlineColour = c.u32();
  s->shadeColour = c.u32();
  s->shadowColour = c.u32();
  // The last two fields are optional and depend on the body's total size; a shorter record leaves
  // them zero and is still accepted.
  if (c.size >= 70) s->borderFillId = c.u16();
  if (c.size >= 74) s->strikeOutColour = c.u32();
  // faces is the total given by the ID mappings, so the test does not depend on how many face
  // records have arrived yet.
  if (c.bad || s->faceIds[Hangul_Lang_Latin] >= faces) return Hangul_Err_Malformed;
  return 0;
}

long readTabDef(Cursor &c, Hangul_TabDef *t) {
  t->attributes = c.u32();
  t->count = static_cast<int32_t>(c.u32());
  if (c.bad) return Hangul_Err_Malformed;
  // The stated count is cut to what the body holds: after the 8-byte header a 30-byte body has
  // room for 2 items, so a count of 5 becomes 2. A negative count becomes 0. The reads in the loop
  // then cannot run out.
  uint32_t fits = (c.size - c.pos) / 8;
  uint32_t n = t->count > 0 ? static_cast<uint32_t>(t->count) : 0;
  if (n > fits) n = fits;
  t->count = static_cast<int32_t>(n);
  if (n == 0) return 0;
  t->items = static_cast<Hangul_TabItem *>(Pal_Mem_calloc(n, sizeof(Hangul_TabItem)));
  if (t->items == nullptr) return Hangul_Err_NoMemory;
  for (uint32_t i = 0; i < n; i++) {
    t->items[i].position = static_cast<int32_t>(c.u32());
    t->items[i].kind = c.u8();
    t->items[i].fillKind = c.u8();
    t->items[i].reserved = c.u16();
  }
  return 0;
}

long readParaShape(Cursor &c, Hangul_ParaShape *s) {
  // Seven 4-byte and three 2-byte fields make 34 bytes, so this one test covers every read below.
  // Longer bodies are accepted and their tail ignored.
  if (c.size < 34) return Hangul_Err_Malformed;
  s->attributes = c.u32();
  s->marginLeft = static_cast<int32_t>(c.u32());
  s->marginRight = static_cast<int32_t>(c.u32());
  s->indent = static_cast<int32_t>(c.u32());
  s->spaceAbove = static_cast<int32_t>(c.u32());
  s->spaceBelow = static_cast<int32_t>(c.u32());
  s->lineSpacing = static_cast<int32_t>(c.u32());
  s->tabDef = static_cast<int16_t>(c.u16());
  s->numbering = c.u16();
  s->borderFill = static_cast<int16_t>(c.u16());
  return 0;
}

// Releases what each entry owns before the table itself, then resets the count, and the capacity
// if given, so the table can grow again from empty.
template <typename T, typename F>
void freeTable(T **table, uint32_t *count, uint32_t *capacity, F each) {
  if (*table != nullptr)
    for (uint32_t i = 0; i < *count; i++) each(&(*table)[i]);
  Pal_Mem_free(*table);
  *table = nullptr;
  *count = 0;
  if (capacity != nullptr) *capacity = 0;
}

// Stands in for tables whose entries own no memory.
void noEntryData(void *) {}

void freeBorderFill(Hangul_BorderFill *f) {
  Pal_Mem_free(f->gradient.positions);
  Pal_Mem_free(f->gradient.colours);
}

void freeTabDef(Hangul_TabDef *t) { Pal_Mem_free(t->items); }

// Each case reserves an entry, then fills it. When a tab, numbering or bullet record fails, its
// whole table is dropped at once; the other tables keep the partly read entry until
// Hangul_Veneer_DocInfo_finalise.
long readRecord(Hangul_DocInfoTables *t, Capacities *cap, const Hangul_BlockInfo &info) {
  Cursor c{info.body, info.size, 0, false};
  const uint32_t *n = t->counts;
  long err = 0;
  switch (info.tag) {
    case Hangul_Tag_BinData: {
      Hangul_BinData *b = nullptr;
      err = nextEntry(&t->binData, &t->binDataCount, &cap->binData, n[Hangul_Id_BinData], &b);
      if (err == 0) err = readBinData(c, b);
      return err;
    }
    case Hangul_Tag_FaceName: {
      if (t->faceCount >= faceTotal(t)) return 0;  // faces beyond the languages' counts are passed over
      Hangul_FaceName *f = nullptr;
      err = nextEntry(&t->faces, &t->faceCount, &cap->faces, faceTotal(t), &f);
      if (err == 0) err = readFace(c, f);
      return err;
    }
    case Hangul_Tag_BorderFill: {
      Hangul_BorderFill *f = nullptr;
      err = nextEntry(&t->borderFills, &t->borderFillCount, &cap->borderFills, n[Hangul_Id_BorderFill], &f);
      if (err == 0) err = readBorderFill(c, f);
      return err;
    }
    case Hangul_Tag_CharShape: {
      Hangul_CharShape *s = nullptr;
      err = nextEntry(&t->charShapes, &t->charShapeCount, &cap->charShapes, n[Hangul_Id_CharShape], &s);
      if (err == 0) err = readCharShape(c, s, faceTotal(t));
      return err;
    }
    case Hangul_Tag_TabDef: {
      // A mapped count of 0 passes over tab records, where growTable would reject them as
      // malformed.
      if (n[Hangul_Id_TabDef] == 0) return 0;
      Hangul_TabDef *d = nullptr;
      err = nextEntry(&t->tabDefs, &t->tabDefCount, &cap->tabDefs, n[Hangul_Id_TabDef], &d);
      if (err == 0) err = readTabDef(c, d);
      if (err != 0) freeTable(&t->tabDefs, &t->tabDefCount, &cap->tabDefs, freeTabDef);
      return err;
    }
    case Hangul_Tag_Numbering: {
      Hangul_NumberingBlock *b = nullptr;
      err = nextEntry(&t->numberings, &t->numberingCount, &cap->numberings, n[Hangul_Id_Numbering], &b);
      if (err == 0) err = Hangul_TabStop_registerRule(info.body, info.size, b);
      if (err != 0) freeTable(&t->numberings, &t->numberingCount, &cap->numberings, freeNumbering);
      return err;
    }
    case Hangul_Tag_Bullet: {
      char16_t *symbol = nullptr;
      // The table holds the symbols themselves, so symbol points at the new entry's slot.
      err = nextEntry(&t->bullets, &t->bulletCount, &cap->bullets, n[Hangul_Id_Bullet], &symbol);
      if (err == 0) err = Hangul_TabStop_getSymbol(info.body, info.size, symbol);
      if (err != 0) freeTable(&t->bullets, &t->bulletCount, &cap->bullets, noEntryData);
      return err;
    }
    case Hangul_Tag_ParaShape: {
      Hangul_ParaShape *s = nullptr;
      err = nextEntry(&t->paraShapes, &t->paraShapeCount, &cap->paraShapes, n[Hangul_Id_ParaShape], &s);
      if (err == 0) err = readParaShape(c, s);
      return err;
    }
    default:
      return 0;
  }
}

}  // namespace

// The input needs no terminator, since length alone decides what is copied. The caller owns the
// copy, and *copy is written only on success.
long copyExtension(char16_t **copy, const char16_t *characters, uint32_t length) {
  if (copy == nullptr || characters == nullptr) return Hangul_Err_BadArgument;
  if (length == 0) return Hangul_Err_Malformed;
  auto *s = static_cast<char16_t *>(Pal_Mem_malloc((static_cast<size_t>(length) + 1) * sizeof(char16_t)));
  if (s == nullptr) return Hangul_Err_NoMemory;
  std::memcpy(s, characters, length * sizeof(char16_t));
  s[length] = 0;
  *copy = s;
  return 0;
}

long Hangul_Veneer_DocInfo_initialise(void) { return 0; }

// The tables should be empty on entry, because the capacities start at zero. On an error, whatever
// was read stays in t for Hangul_Veneer_DocInfo_finalise to release.
long Hangul_Veneer_DocInfo_parse(Ole_docFile *file, uint32_t compressed, Hangul_DocInfoTables *t) {
  if (file == nullptr || t == nullptr) return Hangul_Err_BadArgument;
  Hangul_Blockread *reader = nullptr;
  uint32_t has = 0;
  Capacities cap{};
  long err = Hangul_Blockread_getFirstBlock(&has, &reader, u"DocInfo", file, 0, compressed);
  bool mapped = false;
  while (err == 0 && has != 0) {
    Hangul_BlockInfo info{};
    err = Hangul_Veneer_getBlockInfoIn(&info, reader->buffer, reader->length);
    if (err != 0) break;
    // Records before the ID mappings are passed over, as no table has a limit yet. Later ID
    // mappings are ignored, so limits cannot change once tables have begun to grow.
    if (!mapped) {
      if (info.tag == Hangul_Tag_IdMappings) {
        if (info.size == 0 || info.size % 4 != 0) {
          err = Hangul_Err_Malformed;
          break;
        }
        Cursor c{info.body, info.size, 0, false};
        // A short mapping fills only the leading counts and a long one has its tail ignored.
        for (uint32_t i = 0; i < Hangul_IdCount && i < info.size / 4; i++) t->counts[i] = c.u32();
        for (uint32_t k = 0; k < Hangul_LangCount; k++) t->faceCounts[k] = t->counts[Hangul_Id_FirstFace + k];
        mapped = true;
      }
    } else if (info.tag != Hangul_Tag_IdMappings) {
      err = readRecord(t, &cap, info);
      if (err != 0) break;
    }
    err = Hangul_Blockread_getNextBlock(&has, reader);
  }
  // Reached on success and failure alike, so the reader is closed and the face counts match the
  // faces read even after an error.
  Hangul_Blockread_closeHandle(&reader);
  trimFaceCounts(t);
  return err;
}

// Every pointer and count is reset, so calling it again, or after the character shapes were
// released early, does no harm.
void Hangul_Veneer_DocInfo_finalise(Hangul_DocInfoTables *t) {
  if (t == nullptr) return;
  freeTable(&t->binData, &t->binDataCount, nullptr, freeBinData);
  freeTable(&t->faces, &t->faceCount, nullptr, freeFace);
  freeTable(&t->borderFills, &t->borderFillCount, nullptr, freeBorderFill);
  Hangul_Font_Std_releaseFontProperties(&t->charShapes, &t->charShapeCount);
  freeTable(&t->tabDefs, &t->tabDefCount, nullptr, freeTabDef);
  freeTable(&t->numberings, &t->numberingCount, nullptr, freeNumbering);
  freeTable(&t->bullets, &t->bulletCount, nullptr, noEntryData);
  freeTable(&t->paraShapes, &t->paraShapeCount, nullptr, noEntryData);
  std::memset(t->counts, 0, sizeof t->counts);
  std::memset(t->faceCounts, 0, sizeof t->faceCounts);
}

void Hangul_Font_Std_releaseFontProperties(Hangul_CharShape **shapes, uint32_t *count) {
  if (shapes == nullptr || count == nullptr) return;
  Pal_Mem_free(*shapes);
  *shapes = nullptr;
  *count = 0;
}

// For counts 3, 2, 4, language 2 starts at face 5. The index is meaningful once trimFaceCounts has
// run; a language past the last gives the total.
uint32_t Hangul_Font_Std_getArrayBaseFor(const uint32_t *counts, uint32_t language) {
  uint64_t base = 0;
  for (uint32_t k = 0; k < language && k < Hangul_LangCount; k++) base += counts[k];
  return base > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(base);
}

// ---- The import steps --------------------------------------------------------------------------------------

long Hangul_DocInfo_readStep(Hangul_Import *state) {
  if (state == nullptr || state->docInfo == nullptr) return Hangul_Err_BadArgument;
  return Hangul_Veneer_DocInfo_parse(state->file, state->compressed, &state->docInfo->tables);
}

// Uses the character shapes and faces, so it must run after the read step and before
// Hangul_DocInfo_releaseFontsStep.
long Hangul_DocInfo_createRulesStep(Hangul_Import *state) {
  if (state == nullptr || state->docInfo == nullptr) return Hangul_Err_BadArgument;
  Hangul_DocInfoTables &t = state->docInfo->tables;
  return Hangul_Font_Std_createFontStyleRule(state->ctx, state->docInfo->document, t.charShapes, t.charShapeCount,
                                             t.faces, t.faceCounts, state->docInfo->sheet);
}

// Frees the character shapes ahead of the other tables. A missing state counts as nothing to
// release, not as an error, unlike in the two steps above.
long Hangul_DocInfo_releaseFontsStep(Hangul_Import *state) {
  if (state == nullptr || state->docInfo == nullptr) return 0;
  Hangul_Font_Std_releaseFontProperties(&state->docInfo->tables.charShapes, &state->docInfo->tables.charShapeCount);
  return 0;
}

long Hangul_DocInfo_releaseStep(Hangul_Import *state) {
  if (state == nullptr || state->docInfo == nullptr) return 0;
  Hangul_Veneer_DocInfo_finalise(&state->docInfo->tables);
  return 0;
}
