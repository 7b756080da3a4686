// The local font library: entries, loading one font file, the map file, directory installation and the
// Unicode fallback election.
#include "font/font_local.h"

#include <algorithm>
#include <cstring>

#include "font/font_errors.h"
#include "font/font_lang.h"
#include "font/font_match.h"
#include "font/font_object.h"
#include "font/font_state.h"
#include "font/font_stream.h"
#include "font/font_truetype.h"
#include "font_catalogue.h"
#include "font_internal.h"
#include "fs/file.h"
#include "fs/file_disk.h"
#include "pal/context.h"
#include "pal/debug.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "text/utf8.h"
#include "url/url.h"

namespace {

// The name an election appends to the winning font's names, so the fallback can be looked up like
// any other name. It is seven characters long, and the election's length arithmetic (a ':' before
// it, a terminating zero after it) depends on that.
constexpr const char *kUnicode = "unicode";
// First capacity of the arrays that collect a directory's entries; each later growth doubles it,
// so 40 entries end in arrays of 64.
constexpr int32_t kFontListInitial = 32;

// Compares a counted string with a terminated one, folding ASCII letters only. The lengths are
// checked first, so a need not be terminated and b must match to its end: a prefix such as "Bol"
// does not equal "Bold". Bytes outside A to Z are compared as they stand, independent of any
// locale.
bool equalsNoCase(const char *a, size_t an, const char *b) {
  size_t bn = strlen(b);
  if (an != bn) return false;
  for (size_t i = 0; i < an; i++) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Spelled out rather than left to the C library's classifier, so the bytes of a UTF-8 name above
// 0x7F are never taken for blanks and no locale plays a part.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// A trimmed copy of [begin, end).
char *trimmed(const char *begin, const char *end) {
  while (begin < end && isSpace(*begin)) begin++;
  while (end > begin && isSpace(end[-1])) end--;
  // Text made only of blanks gives n = 0 and an empty string, so a NULL result can only mean that
  // memory ran out. The caller frees the copy.
  auto n = static_cast<size_t>(end - begin);
  auto *out = static_cast<char *>(Pal_Mem_malloc(n + 1));
  if (out == nullptr) return nullptr;
  memcpy(out, begin, n);
  out[n] = '\0';
  return out;
}

// Whether the colon-separated names hold name exactly.
bool carriesName(const char *names, const char *name, size_t n) {
  for (const char *p = names; p != nullptr && *p != '\0';) {
    const char *end = strchr(p, ':');
    size_t len = end != nullptr ? static_cast<size_t>(end - p) : strlen(p);
    // Both lengths must agree, so in "Arial Bold:Arial" the name "Arial" matches the second entry
    // and not the start of the first. The case of letters counts here, unlike in equalsNoCase.
    if (len == n && memcmp(p, name, n) == 0) return true;
    p = end != nullptr ? end + 1 : nullptr;
  }
  return false;
}

// Makes room for one more element: nothing happens while count is below the capacity, otherwise
// the array doubles, with 4 as the least size (0 gives 4, 4 gives 8). When the reallocation fails
// the old array and capacity stay as they were, so the caller can report the error and keep using
// the library.
template <class T>
long grow(T **array, int32_t *capacity, int32_t count) {
  if (count < *capacity) return 0;
  int32_t wanted = count * 2 > 4 ? count * 2 : 4;
  auto *grown = static_cast<T *>(Pal_Mem_realloc(*array, sizeof(T) * static_cast<size_t>(wanted)));
  if (grown == nullptr) return Font_Err_NoMemory;
  *array = grown;
  *capacity = wanted;
  return 0;
}

// Locations that compare equal have equal paths, so a hash of the path alone never parts them; an empty
// path counts as "/", as it does in the comparison of most schemes. False when memory runs out.
bool locationHash(const Url *location, uint32_t *hash) {
  // An unpacked record's path is read where it lies; a packed one's is taken out first.
  char16_t *extracted = nullptr;
  const char16_t *path = location->path;
  if ((location->flags & Url_Flag_Packed) != 0) {
    if (!Url_extractSegment(location, Url_Segment_Path, &extracted)) return false;
    path = extracted;
  }
  // FNV-1a over the path's 16-bit units: each unit is xored in and the sum then multiplied, with
  // unsigned wraparound. Only equality of hashes matters; different paths may share one, and
  // findHashed settles that with a full comparison.
  uint32_t h = 2166136261u;
  auto mix = [&h](char16_t c) {
    h ^= static_cast<uint32_t>(c);
    h *= 16777619u;
  };
  if (path == nullptr || path[0] == 0) {
    mix('/');
  } else {
    for (const char16_t *p = path; *p != 0; p++) mix(*p);
  }
  Pal_Mem_free(extracted);
  *hash = h;
  return true;
}

// The slot of the hash: its own, or the empty one where it would go.
Font_Local_IndexSlot *slotOf(Font_Local_IndexSlot *slots, int32_t slotCount, uint32_t hash) {
  // Open addressing with linear probing. The mask works only for a power of two, which growIndex
  // keeps by starting at 64 and doubling. The loop has no other end than a match or an empty slot,
  // so the table must exist and must never fill up.
  auto mask = static_cast<uint32_t>(slotCount - 1);
  for (uint32_t i = hash & mask;; i = (i + 1) & mask)
    if (slots[i].first < 0 || slots[i].hash == hash) return &slots[i];
}

// Room in the index for one more entry and one more hash; false when memory runs out.
bool growIndex(Font_Local *library) {
  if (library->fontCount >= library->indexCapacity) {
    // The entry array grows first; the index follows it to the same capacity.
    if (library->fontCapacity <= library->fontCount) return false;
    // Each array is stored back as soon as it has grown, because realloc may have released the old
    // block. indexCapacity moves only after both succeed, so a failure in between makes the next
    // call reallocate both again.
    auto cap = static_cast<size_t>(library->fontCapacity);
    auto *hashes = static_cast<uint32_t *>(Pal_Mem_realloc(library->locationHashes, sizeof(uint32_t) * cap));
    if (hashes == nullptr) return false;
    library->locationHashes = hashes;
    auto *next = static_cast<int32_t *>(Pal_Mem_realloc(library->nextSameHash, sizeof(int32_t) * cap));
    if (next == nullptr) return false;
    library->nextSameHash = next;
    library->indexCapacity = library->fontCapacity;
  }
  // At most half the slots in use keeps the probes short.
  if (2 * (library->slotsUsed + 1) <= library->slotCount) return true;
  int32_t count = library->slotCount > 0 ? library->slotCount * 2 : 64;
  auto *slots = static_cast<Font_Local_IndexSlot *>(Pal_Mem_malloc(sizeof(Font_Local_IndexSlot) * static_cast<size_t>(count)));
  if (slots == nullptr) return false;
  // A negative first marks a slot as empty; the hash cannot serve for that, since 0 is a possible
  // hash.
  for (int32_t i = 0; i < count; i++) slots[i] = {0, -1, -1};
  // Whole slots move across, with their chain ends, so nextSameHash needs no change. Every hash
  // occurs once in the old table, so slotOf finds an empty slot for each and nothing is
  // overwritten.
  for (int32_t i = 0; i < library->slotCount; i++)
    if (library->slots[i].first >= 0) *slotOf(slots, count, library->slots[i].hash) = library->slots[i];
  Pal_Mem_free(library->slots);
  library->slots = slots;
  library->slotCount = count;
  return true;
}

// Every font of one file, through the host's font catalogue when the engine keeps one.
long loadFile(WenaxContext *ctx, const Url *location, Font_Object **fonts, int32_t *count) {
  Font_Catalogue *catalogue = ctx != nullptr && ctx->font != nullptr ? ctx->font->catalogue : nullptr;
  return Font_Catalogue_loadFont(ctx, catalogue, location, fonts, count);
}


// A copy of the directory's location that ends in a slash. Without the slash, resolving "map" or a
// file name against it would replace the last segment instead of going below it. The caller
// destroys the copy; NULL means that the copy or the slash could not be made.
Url *copyWithSlash(const Url *url) {
  Url *copy = Url_copy(url);
  if (copy != nullptr && Url_ensureTrailingSlash(copy) != 0) {
    Url_destroy(copy);
    copy = nullptr;
  }
  return copy;
}

// The weight part of a font's attributes, from the map line's text. An empty or unknown word gets
// the same 3 as a regular font, so a misspelt weight is no error.
int32_t weightOf(const char *w) {
  if (*w == '\0') return 3;
  if (equalsNoCase(w, strlen(w), "Bold")) return 6;
  if (equalsNoCase(w, strlen(w), "Black")) return 8;
  return 3;
}

// The slant part of the attributes. Its bits lie above those weightOf uses, so the two can be
// joined with '|': "Italic" and "Bold" give 0x100 | 6 = 0x106.
int32_t styleOf(const char *s) {
  if (equalsNoCase(s, strlen(s), "Italic")) return 0x100;
  if (equalsNoCase(s, strlen(s), "Oblique")) return 0x200;
  return 0;
}

// An empty coverage field leaves the font's language data as loading set it. The result is 0 in
// either case; the return type lets the caller chain it with steps that can fail.
long setCoverage(Font_Object *font, const char *coverage) {
  if (*coverage == '\0') return 0;
  Font_Lang_fromOs2String(font->language, coverage);
  return 0;
}

}  // namespace

// The zeroed block is a complete empty library: all arrays NULL, all counts 0, and no hash table
// until the first font is added.
long Font_Local_create(Font_Local **library) {
  *library = static_cast<Font_Local *>(Pal_Mem_calloc(1, sizeof(Font_Local)));
  return *library != nullptr ? 0 : Font_Err_NoMemory;
}

// Frees the library with all it owns: kept map lines, aliases, fonts with their locations, and the
// indexes. Fonts handed to the library through addLibraryFont must not be destroyed by anyone
// else.
void Font_Local_destroy(Font_Local *library) {
  if (library == nullptr) return;
  for (int32_t i = 0; i < library->libraryMapLineCount; i++) Pal_Mem_free(library->libraryMapLines[i]);
  Pal_Mem_free(library->libraryMapLines);
  Pal_Mem_free(library->libraryMapLocations);
  for (int32_t i = 0; i < library->aliasCount; i++) {
    Pal_Mem_free(library->aliases[i].from);
    Pal_Mem_free(library->aliases[i].to);
  }
  for (int32_t i = library->fontCount - 1; i >= 0; i--) {
    Font_Object *f = library->fonts[i].font;
    // A borrowed location belongs to the font's own stream, so destroying it here would free it
    // twice. The flags are read before the font is destroyed, as they are gone afterwards.
    if (!(f->flags & Font_Flag_Bare) && !library->fonts[i].borrowed) Url_destroy(library->fonts[i].location);
    Font_Object_destroy(f);
  }
  Pal_Mem_free(library->aliases);
  Pal_Mem_free(library->fonts);
  Pal_Mem_free(library->locationHashes);
  Pal_Mem_free(library->nextSameHash);
  Pal_Mem_free(library->slots);
  Font_Match_Index_destroy(library->matchIndex);
  Pal_Mem_free(library);
}

namespace {

// The first entry at or after from whose location equals location, the location's hash given.
int32_t findHashed(const Font_Local *library, const Url *location, uint32_t hash, int32_t from) {
  // An empty library has no slot table yet, so slotOf must not be reached with it.
  if (library->fontCount == 0 || from >= library->fontCount) return -1;
  if (from < 0) from = 0;
  const Font_Local_IndexSlot *slot = slotOf(library->slots, library->slotCount, hash);
  if (slot->first < 0) return -1;
  int32_t i = slot->first;
  // An entry at or after from follows the earlier ones of its chain.
  if (i < from && library->locationHashes[from] == hash) i = from;
  for (; i >= 0; i = library->nextSameHash[i])
    if (i >= from && Url_cmp(library->fonts[i].location, location, Url_Segment_All) == 0) return i;
  return -1;
}

// Adds one entry and links it into the index. Everything that can fail comes first, so on an error
// no entry was added, and both the location and the font still belong to the caller. With borrowed
// set the location stays the property of the font's stream.
long addHashed(Font_Local *library, Url *location, uint32_t hash, Font_Object *font, bool borrowed = false) {
  long err = grow(&library->fonts, &library->fontCapacity, library->fontCount);
  if (err != 0) return err;
  if (!growIndex(library)) return Font_Err_NoMemory;
  int32_t at = library->fontCount;
  Font_Local_IndexSlot *slot = slotOf(library->slots, library->slotCount, hash);
  // The first entry of a hash becomes both ends of its chain and takes up a slot; a later one is
  // hung behind the last, which keeps the chain in order of index without walking it.
  if (slot->first < 0) {
    *slot = {hash, at, at};
    library->slotsUsed++;
  } else {
    library->nextSameHash[slot->last] = at;
    slot->last = at;
  }
  library->locationHashes[at] = hash;
  library->nextSameHash[at] = -1;
  library->fonts[library->fontCount++] = {location, font, borrowed ? 1u : 0u};
  return 0;
}

}  // namespace

// On success the library owns both the location and the font; on failure the caller keeps both.
// The location must not change afterwards, as its hash is stored in the index. Duplicates are not
// rejected: several fonts of one file share a location.
long Font_Local_addLibraryFont(Font_Local *library, Url *location, Font_Object *font) {
  uint32_t hash = 0;
  if (!locationHash(location, &hash)) return Font_Err_NoMemory;
  return addHashed(library, location, hash, font);
}

// The index of the first entry at or after from with this location, or -1. A negative from counts
// as 0, and a NULL or empty library gives -1. Running out of memory only makes the search slower,
// never wrong.
int32_t Font_Local_findLocation(const Font_Local *library, const Url *location, int32_t from) {
  if (library == nullptr || library->fontCount == 0 || from >= library->fontCount) return -1;
  if (from < 0) from = 0;
  uint32_t hash = 0;
  if (!locationHash(location, &hash)) {
    // Without memory for the hash the entries are compared one by one.
    for (int32_t i = from; i < library->fontCount; i++)
      if (Url_cmp(library->fonts[i].location, location, Url_Segment_All) == 0) return i;
    return -1;
  }
  return findHashed(library, location, hash, from);
}

// A NULL library counts as empty, so a caller can test for usable fonts in one step.
long Font_Local_checkFonts(const Font_Local *library) {
  return library != nullptr && library->fontCount > 0 ? 0 : Font_Err_EmptyLibrary;
}

// Closes the streams but keeps the stream objects, since entries may borrow their locations from
// them.
void Font_Local_closeStreams(Font_Local *library) {
  if (library == nullptr) return;
  for (int32_t i = 0; i < library->fontCount; i++) {
    Font_Object *f = library->fonts[i].font;
    if (f->stream != nullptr) Font_Stream_close(f->stream);
  }
}

// Tells the kind of a font from the file name alone; the contents are not read. The name must end
// in a dot and exactly three ASCII letters, in either case, that are among the known ones.
int32_t Font_Internal_getFormat(const char16_t *fileName) {
  if (fileName == nullptr) return Font_Kind_NotAFont;
  const char16_t *dot = nullptr;
  for (const char16_t *p = fileName; *p != 0; p++)
    if (*p == '.') dot = p;
  // The tests run left to right and stop at the first zero, so nothing is read past the end of a
  // short extension. ".tt" fails at dot[3] and ".ttfx" at dot[4].
  if (dot == nullptr || dot[1] == 0 || dot[2] == 0 || dot[3] == 0 || dot[4] != 0) return Font_Kind_NotAFont;
  // The extension's three letters, folded to lower case, in one word.
  uint32_t ext = 0;
  for (int i = 0; i < 3; i++) {
    char16_t c = dot[1 + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char16_t>(c - 'A' + 'a');
    // Units above 0x7F are refused so that each letter fits the eight bits it is given. "ttf"
    // becomes 0x747466, the same value that code computes for the case label at compile time.
    if (c > 0x7F) return Font_Kind_NotAFont;
    ext = ext << 8 | c;
  }
  constexpr auto code = [](const char (&e)[4]) {
    return static_cast<uint32_t>(e[0]) << 16 | static_cast<uint32_t>(e[1]) << 8 | static_cast<uint32_t>(e[2]);
  };
  switch (ext) {
    case code("ef1"): return Font_Kind_Packaged;
    case code("ttf"): return Font_Kind_TrueType;
    case code("ttc"): return Font_Kind_Collection;
    case code("otf"): return Font_Kind_OpenTypeCff;
    case code("ef2"): return Font_Kind_MetricAlias;
    default: return Font_Kind_NotAFont;
  }
}

// ---------------------------------------------------------------------------------------------------------
// Loading one file.
// ---------------------------------------------------------------------------------------------------------

namespace {

// Creates a font object with an open stream on the file, the common first step for every kind. On
// failure nothing is left over and *font is NULL; on success the caller loads from the stream,
// closes it, and owns the object.
long makeFont(WenaxContext *ctx, const Url *location, int32_t kind, uint32_t byteOrder, Font_Object **font) {
  *font = nullptr;
  Font_Object *f = nullptr;
  long err = Font_Object_create(ctx, kind, kind == Font_Kind_OpenTypeCff ? 1 : 0, nullptr, &f);
  if (err != 0) return err;
  // The destroy function is set before the stream is opened, so the cleanup below already destroys
  // the object in the way of its kind.
  f->destroy = kind == Font_Kind_MetricAlias ? Font_AlterFont_destroyObject : Font_TrueType_destroyObject;
  // Loading reads the file at once and closes it when done.
  err = Font_Stream_createOpen(ctx, location, byteOrder, &f->stream);
  if (err != 0) {
    Font_Object_destroy(f);
    return err;
  }
  *font = f;
  return 0;
}

}  // namespace

// Loads all fonts of one file into the caller's array. The kind comes from the file's extension: a
// collection gives one object for each member, every other kind exactly one. It is all or nothing:
// on an error *count is 0 and no object is left for the caller.
long Font_Object_loadFont(WenaxContext *ctx, const Url *location, Font_Object **fonts, int32_t *count) {
  *count = 0;
  char16_t *path = Url_toString(location, Url_Segment_Path);
  if (path == nullptr) return Font_Err_NoMemory;
  int32_t format = Font_Internal_getFormat(path);
  Pal_Mem_free(path);
  Font_State *state = ctx != nullptr ? ctx->font : nullptr;
  if (format == Font_Kind_NotAFont) return Font_Err_Unsupported;
  // OpenType fonts with CFF outlines count as unsupported unless the engine has a registry for
  // them; tolerated lets a map reading go on past such a file.
  if (format == Font_Kind_OpenTypeCff && (state == nullptr || state->opentypeRegistry == nullptr))
    return Font_Err_Unsupported;
  if (format == Font_Kind_Collection) {
    uint32_t members = 0;
    uint32_t offsets[Font_Ttc_MaxFonts];
    long err = Font_Ttc_getHeader(ctx, location, &members, offsets);
    if (err != 0) return err;
    for (uint32_t i = 0; i < members; i++) {
      Font_Object *f = nullptr;
      // Every member gets an object and a stream of its own, so that each can be destroyed
      // independently; only the offset into the shared file differs.
      err = makeFont(ctx, location, Font_Kind_Collection, Font_Stream_BigEndian, &f);
      if (err == 0) err = Font_TrueType_loadFont(f, offsets[i], Font_Prefer_None);
      if (err == 0) err = Font_TrueType_loadCharacteristics(f);
      if (f != nullptr) Font_Stream_close(f->stream);
      // One bad member fails the whole file: the member at hand and all those already finished are
      // destroyed, so the caller never sees part of a collection.
      if (err != 0) {
        Font_Object_destroy(f);
        for (int32_t k = 0; k < *count; k++) Font_Object_destroy(fonts[k]);
        *count = 0;
        return err;
      }
      fonts[(*count)++] = f;
    }
    return 0;
  }
  Font_Object *f = nullptr;
  uint32_t order = format == Font_Kind_MetricAlias ? Font_Stream_AsStored : Font_Stream_BigEndian;
  long err = makeFont(ctx, location, format, order, &f);
  if (err != 0) return err;
  if (format == Font_Kind_MetricAlias) {
    err = Font_AlterFont_loadFont(f);
  } else {
    err = Font_TrueType_loadFont(f, 0, Font_Prefer_Unicode);
    // A packaged font takes its names and attributes from its map line only.
    if (err == 0 && format != Font_Kind_Packaged) err = Font_TrueType_loadCharacteristics(f);
  }
  // Closed on success and failure alike, before the error is looked at, so that no file stays open
  // for an installed font.
  Font_Stream_close(f->stream);
  if (err != 0) {
    Font_Object_destroy(f);
    return err;
  }
  fonts[0] = f;
  *count = 1;
  return 0;
}

// Appends names to those the font has, drops repeats, and sets the attributes. "Arial:Helvetica"
// with "Helvetica:Sans" added gives "Arial:Helvetica:Sans". Out of memory leaves the font
// untouched, attributes included. A caller that renames a font already in the library must also
// raise the library's renames.
long Font_Object_setCharacteristics(Font_Object *font, const char *names, int32_t attributes) {
  size_t have = font->names != nullptr ? strlen(font->names) : 0;
  size_t add = names != nullptr ? strlen(names) : 0;
  // When the joined names could exceed the limit the old names stay and only the attributes
  // change; that is not reported as an error.
  if (have + add + 3 <= Font_NamesMax) {
    // Room for both texts, one ':' and the terminating zero. The result without repeats is never
    // longer than the joined text, so the same size does for both buffers.
    auto *joined = static_cast<char *>(Pal_Mem_malloc(have + add + 2));
    auto *out = static_cast<char *>(Pal_Mem_malloc(have + add + 2));
    if (joined == nullptr || out == nullptr) {
      Pal_Mem_free(joined);
      Pal_Mem_free(out);
      return Font_Err_NoMemory;
    }
    size_t n = 0;
    if (have > 0) {
      memcpy(joined, font->names, have);
      n = have;
      joined[n++] = ':';
    }
    // With nothing to add the joined text ends in ':', and its empty last name would leave that
    // colon in the output; the trimming after the loop takes it off again.
    if (add > 0) memcpy(joined + n, names, add);
    n += add;
    joined[n] = '\0';
    // Every repeated name goes, the first of each stays, in order.
    size_t o = 0;
    out[0] = '\0';
    for (const char *p = joined; p != nullptr;) {
      const char *end = strchr(p, ':');
      size_t len = end != nullptr ? static_cast<size_t>(end - p) : strlen(p);
      bool seen = false;
      // Compares the name with each one already written. The search is bounded by o, so only
      // finished output is looked at.
      for (const char *q = out; !seen && q != nullptr && q < out + o;) {
        const char *qe = static_cast<const char *>(memchr(q, ':', static_cast<size_t>(out + o - q)));
        size_t ql = qe != nullptr ? static_cast<size_t>(qe - q) : static_cast<size_t>(out + o - q);
        seen = ql == len && memcmp(q, p, len) == 0;
        q = qe != nullptr ? qe + 1 : nullptr;
      }
      if (!seen) {
        if (o > 0) out[o++] = ':';
        memcpy(out + o, p, len);
        o += len;
        out[o] = '\0';
      }
      p = end != nullptr ? end + 1 : nullptr;
    }
    while (o > 0 && out[o - 1] == ':') out[--o] = '\0';
    Pal_Mem_free(joined);
    Pal_Mem_free(font->names);
    font->names = out;
  }
  font->styleAttributes = attributes;
  return 0;
}

// ---------------------------------------------------------------------------------------------------------
// The map file.
// ---------------------------------------------------------------------------------------------------------

namespace {

// A location that is a plain file name, which resolves to that name directly in the directory being read.
bool isBareName(const char *begin, const char *end) {
  if (begin == end) return false;
  if (end - begin <= 2 && begin[0] == '.' && (end - begin == 1 || begin[1] == '.')) return false;
  for (const char *p = begin; p < end; p++)
    if (*p == '/' || *p == '\\' || *p == ':' || *p == '%' || *p == '?' || *p == '#') return false;
  return true;
}

// Binary search in the listing's names, which must be sorted by strcmp as Font_Local_listDirectory
// leaves them. The name sought is part of a line and is not terminated, so its length is passed to
// strncmp.
bool listed(const Font_Local_Listing *listing, const char *begin, const char *end) {
  auto n = static_cast<size_t>(end - begin);
  int32_t lo = 0, hi = listing->count - 1;
  while (lo <= hi) {
    int32_t mid = lo + (hi - lo) / 2;
    const char *name = listing->names[mid];
    int c = strncmp(name, begin, n);
    // The first n bytes agree, but the listed name may be longer. It then sorts after the one
    // sought and the search goes left: "a.ttfx" is no match for "a.ttf".
    if (c == 0) c = name[n] == '\0' ? 0 : 1;
    if (c == 0) return true;
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return false;
}

// Applies one [Library] line. If the line's file is already in the library, its fonts with a
// matching name get the line's further names and attributes; otherwise the file is loaded and its
// fonts are added. The listing is optional and serves to reject absent files cheaply and to supply
// a local path.
long parseLibraryLine(WenaxContext *ctx, Font_Local *library, const Url *directoryUrl, const char *line,
                      const Font_Local_Listing *listing) {
  // Six commas part the line into seven fields. The search stops at the sixth, so a comma in the
  // location stays part of it. Fewer commas make a bad line, an error that tolerated does not let
  // pass.
  const char *commas[6];
  int found = 0;
  for (const char *p = line; *p != '\0' && found < 6; p++)
    if (*p == ',') commas[found++] = p;
  if (found < 6) return Font_Err_BadMapLine;
  // A bare name in a listed directory with a local path: the file's path is the directory's and the name.
  char *localPath = nullptr;
  if (listing != nullptr) {
    const char *begin = commas[5] + 1, *end = line + strlen(line);
    while (begin < end && isSpace(*begin)) begin++;
    while (end > begin && isSpace(end[-1])) end--;
    if (isBareName(begin, end)) {
      // The directory's listing answers for its own files without asking the file system again.
      if (!listed(listing, begin, end)) return File_Err_NotFound;
      // The directory path already ends in a slash, so the name can follow at once. If this
      // allocation fails localPath stays NULL and the file is loaded by its location instead.
      if (listing->directoryPath != nullptr) {
        size_t directory = strlen(listing->directoryPath), name = static_cast<size_t>(end - begin);
        localPath = static_cast<char *>(Pal_Mem_malloc(directory + name + 1));
        if (localPath != nullptr) {
          memcpy(localPath, listing->directoryPath, directory);
          memcpy(localPath + directory, begin, name);
          localPath[directory + name] = '\0';
        }
      }
    }
  }
  // Owns the path from here on, so every return below releases it.
  pal::MemPtr<char> ownLocalPath(localPath);
  const char *starts[7] = {line, commas[0] + 1, commas[1] + 1, commas[2] + 1, commas[3] + 1, commas[4] + 1,
                           commas[5] + 1};
  const char *ends[7] = {commas[0], commas[1], commas[2], commas[3], commas[4], commas[5], line + strlen(line)};
  // All slots start as NULL, so the cleanup can run over the seven of them even when trimming
  // stopped partway.
  char *field[7] = {};
  long err = 0;
  for (int i = 0; i < 7 && err == 0; i++) {
    field[i] = trimmed(starts[i], ends[i]);
    if (field[i] == nullptr) err = Font_Err_NoMemory;
  }
  char16_t *location16 = nullptr;
  Url *location = nullptr;
  if (err == 0) {
    location16 = Ustring_utf8ToUnicode(field[6]);
    if (location16 == nullptr) err = Font_Err_NoMemory;
  }
  if (err == 0) {
    location = Url_resolveDependent(ctx, location16, directoryUrl);
    if (location == nullptr) err = Font_Err_NoMemory;
  }
  Pal_Mem_free(location16);
  if (err != 0) {
    for (char *f : field) Pal_Mem_free(f);
    return err;
  }
  // Field 0 holds the names, field 1 the style, field 3 the weight, field 5 the coverage and field
  // 6 the location. The first name picks the font within the file; the rest are further names for
  // it.
  const char *names = field[0];
  const char *colon = strchr(names, ':');
  size_t firstLength = colon != nullptr ? static_cast<size_t>(colon - names) : strlen(names);
  const char *others = colon != nullptr ? colon + 1 : "";
  int32_t attributes = styleOf(field[1]) | weightOf(field[3]);
  const char *coverage = field[5];

  int32_t first = Font_Local_findLocation(library, location, 0);
  if (first >= 0) {
    // A file may hold several fonts under one location, so all entries with it are visited and
    // those that do not carry the first name are passed over. Only the names after the first are
    // added, since the first is there already.
    for (int32_t i = first; i >= 0 && err == 0; i = Font_Local_findLocation(library, location, i + 1)) {
      Font_Object *f = library->fonts[i].font;
      if (!carriesName(f->names, names, firstLength)) continue;
      // Raised before the names change, so that the next election does not rely on what it knew of
      // the earlier entries.
      library->renames++;
      err = Font_Object_setCharacteristics(f, others, attributes);
      if (err == 0) err = setCoverage(f, coverage);
    }
    Url_destroy(location);
  } else {
    Font_Object *fonts[Font_Local_MaxFontsPerFile];
    int32_t count = 0;
    if (localPath != nullptr) {
      Font_Catalogue *catalogue = ctx != nullptr && ctx->font != nullptr ? ctx->font->catalogue : nullptr;
      err = Font_Catalogue_loadFontAt(ctx, catalogue, location, localPath, fonts, &count);
    } else {
      err = loadFile(ctx, location, fonts, &count);
    }
    for (int32_t i = 0; err == 0 && i < count; i++) {
      Font_Object *f = fonts[i];
      // A file with a single font takes the line's names whatever the font calls itself. In a
      // collection only the matching members take them, but all members are added to the library.
      if (count == 1 || carriesName(f->names, names, firstLength)) {
        err = Font_Object_setCharacteristics(f, names, attributes);
        if (err == 0) err = setCoverage(f, coverage);
      }
      // The last font takes the location over.
      Url *own = err == 0 ? (i + 1 < count ? Url_copy(location) : location) : nullptr;
      if (err == 0 && own == nullptr) err = Font_Err_NoMemory;
      if (err == 0) err = Font_Local_addLibraryFont(library, own, f);
      // The library owns the location now; clearing the pointer keeps the destroy after the loop
      // from freeing it a second time.
      if (err == 0 && own == location) location = nullptr;
      if (err != 0) {
        // The fonts from i on are not in the library and are destroyed here; those before i were
        // added and stay. The location itself, if not handed over, is left to the destroy after
        // the loop.
        if (own != location) Url_destroy(own);
        for (int32_t k = i; k < count; k++) Font_Object_destroy(fonts[k]);
      }
    }
    Url_destroy(location);
  }
  for (char *f : field) Pal_Mem_free(f);
  return err;
}

}  // namespace

long Font_Local_parseLibraryLine(WenaxContext *ctx, Font_Local *library, const Url *directoryUrl, const char *line) {
  return parseLibraryLine(ctx, library, directoryUrl, line, nullptr);
}

// Adds an alias from a [Defaults] line. The text before the first ':' is taken as it stands, the
// rest without surrounding blanks, so a later colon belongs to the target. The alias is counted
// only once both strings exist; a line without a colon is a bad map line.
long Font_Local_parseDefaultsLine(Font_Local *library, const char *line) {
  const char *colon = strchr(line, ':');
  if (colon == nullptr) return Font_Err_BadMapLine;
  long err = grow(&library->aliases, &library->aliasCapacity, library->aliasCount);
  if (err != 0) return err;
  auto n = static_cast<size_t>(colon - line);
  char *from = static_cast<char *>(Pal_Mem_malloc(n + 1));
  char *to = trimmed(colon + 1, colon + 1 + strlen(colon + 1));
  if (from == nullptr || to == nullptr) {
    Pal_Mem_free(from);
    Pal_Mem_free(to);
    return Font_Err_NoMemory;
  }
  memcpy(from, line, n);
  from[n] = '\0';
  library->aliases[library->aliasCount++] = {from, to};
  return 0;
}

namespace {

enum class Section { None, Library, Defaults, Other };

// The reader's state across the file's windows.
struct MapReader {
  WenaxContext *ctx = nullptr;
  Font_Local *library = nullptr;
  const Url *directory = nullptr;
  const Font_Local_Listing *listing = nullptr;
  bool keepLines = false;  // the library's map read for the first time: its [Library] lines are kept
  Section section = Section::None;
  // A line can begin in one window of the file and end in the next, so its bytes gather here
  // rather than being read in place. The extra byte is for the terminating zero.
  char line[Font_Local_MaxLine + 1];
  size_t length = 0;
};

// Keeps a copy of a [Library] line with the offset of its bare file name, so that reading the map
// for further directories needs neither the file nor a full parse of lines they do not concern.
// The line must be terminated at n, as the copy includes that zero.
long keepLine(Font_Local *library, const char *line, size_t n) {
  long err = grow(&library->libraryMapLines, &library->libraryMapLineCapacity, library->libraryMapLineCount);
  if (err == 0)
    err = grow(&library->libraryMapLocations, &library->libraryMapLocationCapacity, library->libraryMapLineCount);
  if (err != 0) return err;
  int32_t location = -1, commas = 0;  // -1: fewer than six fields before it
  // The offset just past the sixth comma. In "A,B,C,D,E,F, x.ttf" that comma is at 11, giving 12,
  // and skipping the blank then moves the kept offset to 13.
  for (size_t i = 0; i < n && location < 0; i++)
    if (line[i] == ',' && ++commas == 6) location = static_cast<int32_t>(i + 1);
  if (location >= 0) {
    // Only a bare file name is answered for by a directory's listing: the start of one is kept, else -1.
    const char *begin = line + location, *end = line + n;
    while (begin < end && isSpace(*begin)) begin++;
    while (end > begin && isSpace(end[-1])) end--;
    location = isBareName(begin, end) ? static_cast<int32_t>(begin - line) : -1;
  }
  library->libraryMapLocations[library->libraryMapLineCount] = location;
  auto *copy = static_cast<char *>(Pal_Mem_malloc(n + 1));
  if (copy == nullptr) return Font_Err_NoMemory;
  memcpy(copy, line, n + 1);
  // The count covers both arrays and rises only when the copy exists, so a failed allocation
  // leaves no half-filled line behind.
  library->libraryMapLines[library->libraryMapLineCount++] = copy;
  return 0;
}

// Empties the list but keeps its two arrays and their capacities for the next reading.
void dropKeptLines(Font_Local *library) {
  for (int32_t i = 0; i < library->libraryMapLineCount; i++) Pal_Mem_free(library->libraryMapLines[i]);
  library->libraryMapLineCount = 0;
  library->libraryMapKept = 0;
}

// Errors that concern a single font file, such as one that is absent or of an unsupported kind.
// They cost the map line its font, while anything else, running out of memory included, ends the
// reading.
bool tolerated(long err) {
  return err == Font_Err_BadHead || err == Font_Err_NoCmap || err == Font_Err_Unsupported ||
         err == Font_Err_MissingTable || err == File_Err_NotFound;
}

// Handles one terminated line by the section it stands in. Lines before the first section header
// have no effect. The line is changed in place when it ends in a carriage return, so files with
// either line ending read alike.
long handleLine(MapReader *r, char *line, size_t n) {
  if (n > 0 && line[n - 1] == '\r') line[--n] = '\0';
  if (n == 0 || line[0] == '#') return 0;
  if (line[0] == '[' && line[n - 1] == ']') {
    if (equalsNoCase(line, n, "[Library]")) {
      r->section = Section::Library;
    } else if (equalsNoCase(line, n, "[Defaults]")) {
      r->section = Section::Defaults;
    } else {
      r->section = Section::Other;  // "[Dump]" and every unknown section are read past
    }
    return 0;
  }
  long err = 0;
  if (r->section == Section::Library) {
    // Kept before it is parsed and whatever the parse finds: a file that this directory lacks may
    // be present in the next one read with the same map.
    if (r->keepLines) err = keepLine(r->library, line, n);
    if (err != 0) return err;
    err = parseLibraryLine(r->ctx, r->library, r->directory, line, r->listing);
  } else if (r->section == Section::Defaults) {
    err = Font_Local_parseDefaultsLine(r->library, line);
  }
  return tolerated(err) ? 0 : err;
}

// Takes one window of the file and handles every line completed in it. The unfinished rest stays
// in the reader, so the result does not depend on where the windows are cut.
long feed(MapReader *r, const uint8_t *bytes, size_t n) {
  for (size_t i = 0; i < n; i++) {
    char c = static_cast<char>(bytes[i]);
    // A line holds at most 512 bytes with its line feed.
    if (r->length + 1 > Font_Local_MaxLine) return Font_Err_LineTooLong;
    if (c == '\n') {
      r->line[r->length] = '\0';
      long err = handleLine(r, r->line, r->length);
      r->length = 0;
      if (err != 0) return err;
    } else {
      r->line[r->length++] = c;
    }
  }
  return 0;
}

}  // namespace

long Font_Local_readLibrary(WenaxContext *ctx, Font_Local *library, const Url *directoryUrl) {
  return Font_Local_readLibraryListed(ctx, library, directoryUrl, nullptr);
}

// Reads the map that describes a directory: the directory's own if there is one, else the
// library's. The library's map is read from its file once and afterwards replayed from the kept
// lines. Names in the map are resolved against the directory being read, whichever map is used.
long Font_Local_readLibraryListed(WenaxContext *ctx, Font_Local *library, const Url *directoryUrl,
                                  const Font_Local_Listing *listing) {
  Url *directory = copyWithSlash(directoryUrl);
  if (directory == nullptr) return Font_Err_NoMemory;
  Url *mapUrl = Url_resolveDependent(ctx, u"map", directory);
  int exists = 0;
  if (mapUrl != nullptr) File_exists(ctx, mapUrl, &exists);
  const Url *libraryUrl = Font_getLibrary(ctx);
  bool libraryMap = libraryUrl != nullptr && Url_cmp(directory, libraryUrl, Url_Segment_All) == 0;
  if (mapUrl != nullptr && !exists) {
    // A directory without a map of its own is described by the library's map.
    Url_destroy(mapUrl);
    mapUrl = libraryUrl != nullptr ? Url_resolveDependent(ctx, u"map", libraryUrl) : nullptr;
    // With neither a map of its own nor a library to fall back on, the directory simply has no
    // descriptions, which is no error.
    if (libraryUrl == nullptr) {
      Url_destroy(directory);
      return 0;
    }
    libraryMap = true;
  }
  if (mapUrl == nullptr) {
    Url_destroy(directory);
    return Font_Err_NoMemory;
  }
  // Only [Library] lines were kept, so a replay adds no alias twice; the aliases of the first
  // reading are still in the library.
  if (libraryMap && library->libraryMapKept) {
    Url_destroy(mapUrl);
    long err = 0;
    for (int32_t i = 0; i < library->libraryMapLineCount && err == 0; i++) {
      const char *line = library->libraryMapLines[i];
      // Lines with an offset of -1 cannot be judged by the listing and always go through the
      // parse.
      if (listing != nullptr && library->libraryMapLocations[i] >= 0) {
        // As the line's parse would find: a bare name the directory lacks.
        const char *begin = line + library->libraryMapLocations[i], *end = begin + strlen(begin);
        while (end > begin && isSpace(end[-1])) end--;
        if (!listed(listing, begin, end)) continue;
      }
      err = parseLibraryLine(ctx, library, directory, line, listing);
      if (tolerated(err)) err = 0;
    }
    Url_destroy(directory);
    return err;
  }
  File *file = nullptr;
  uint32_t outFlags = 0;
  long err = File_open(mapUrl, File_Flag_Read, &file, &outFlags, ctx);
  Url_destroy(mapUrl);
  // No map file to read counts as an empty map.
  if (err == File_Err_NotFound || err == File_Err_IsDirectory) {
    Url_destroy(directory);
    return 0;
  }
  if (err != 0) {
    Url_destroy(directory);
    return err;
  }
  MapReader reader;
  reader.ctx = ctx;
  reader.library = library;
  reader.directory = directory;
  reader.listing = listing;
  reader.keepLines = libraryMap;
  if (libraryMap) dropKeptLines(library);
  for (;;) {
    const uint8_t *window = nullptr;
    size_t got = 0;
    // Each window handed out by File_read is returned through File_readDone, the empty one at the
    // end too, and after a failed line as well. The line's error takes precedence over that of
    // returning the window.
    err = File_read(file, File_MaxWindow, &window, &got);
    if (err != 0) break;
    if (got == 0) {
      File_readDone(file, 0);
      break;
    }
    err = feed(&reader, window, got);
    long done = File_readDone(file, got);
    if (err == 0) err = done;
    if (err != 0) break;
  }
  long closed = File_close(file);
  Url_destroy(directory);
  // The lines count as kept only after the whole file was read and closed without error. Otherwise
  // they are dropped, as a replay of part of the map would silently leave fonts undescribed; the
  // next reading then opens the file again.
  if (err == 0 && closed == 0 && libraryMap) library->libraryMapKept = 1;
  if (!library->libraryMapKept) dropKeptLines(library);
  return err != 0 ? err : closed;
}

// ---------------------------------------------------------------------------------------------------------
// Installing a directory.
// ---------------------------------------------------------------------------------------------------------

void Font_Local_Listing_destroy(Font_Local_Listing *listing) {
  if (listing == nullptr) return;
  // Both arrays point to the same UTF-8 strings, in different orders, so these are freed through
  // names alone. The UTF-16 copies exist only in inOrder.
  for (int32_t i = 0; i < listing->count; i++) {
    Pal_Mem_free(listing->names[i]);
    Pal_Mem_free(listing->inOrder[i].name);
  }
  Pal_Mem_free(listing->names);
  Pal_Mem_free(listing->inOrder);
  Pal_Mem_free(listing->directoryPath);
  Pal_Mem_free(listing);
}

// Reads a directory once into a listing that serves both the map reading and the installation. It
// holds the names twice: in the order of the directory, and sorted for the binary search. The
// caller releases it with Font_Local_Listing_destroy; on failure *listing is NULL.
long Font_Local_listDirectory(WenaxContext *ctx, const Url *directoryUrl, Font_Local_Listing **listing) {
  *listing = nullptr;
  Url *directory = copyWithSlash(directoryUrl);
  if (directory == nullptr) return Font_Err_NoMemory;
  File *dir = nullptr;
  uint32_t outFlags = 0;
  long err = File_open(directory, File_Flag_Directory, &dir, &outFlags, ctx);
  if (err != 0) {
    Url_destroy(directory);
    return err;
  }
  auto *out = static_cast<Font_Local_Listing *>(Pal_Mem_calloc(1, sizeof(Font_Local_Listing)));
  int32_t capacity = 0;
  if (out == nullptr) err = Font_Err_NoMemory;
  while (err == 0) {
    const char16_t *name = nullptr;
    err = File_enumerateDirectory(dir, &name);
    if (err != 0 || name == nullptr) break;
    if (out->count == capacity) {
      int32_t wanted = capacity > 0 ? capacity * 2 : kFontListInitial;
      auto **grown = static_cast<char **>(Pal_Mem_realloc(out->names, sizeof(char *) * static_cast<size_t>(wanted)));
      // Stored at once even if the second array then cannot grow, since the old block may be gone.
      // The capacity changes only when both have grown, and the cleanup frees whatever is there.
      if (grown != nullptr) out->names = grown;
      auto *order = grown == nullptr ? nullptr
                                     : static_cast<Font_Local_Listed *>(Pal_Mem_realloc(
                                           out->inOrder, sizeof(Font_Local_Listed) * static_cast<size_t>(wanted)));
      if (order == nullptr) {
        err = Font_Err_NoMemory;
        break;
      }
      out->inOrder = order;
      capacity = wanted;
    }
    char *utf8 = Ustring_unicodeToUtf8(name);
    // The enumerated name is copied because the listing outlives the open directory.
    char16_t *copy = utf8 != nullptr ? ustrdup(name) : nullptr;
    if (copy == nullptr) {
      Pal_Mem_free(utf8);
      err = Font_Err_NoMemory;
      break;
    }
    out->inOrder[out->count] = {copy, utf8};
    out->names[out->count++] = utf8;
  }
  File_close(dir);
  if (err == 0) {
    char16_t *path16 = nullptr;
    // Without a local path the installation works each file's path out from its location.
    if (File_getLocalFilename(directory, &path16, ctx) == 0 && path16 != nullptr) {
      char *path = Ustring_unicodeToUtf8(path16);
      size_t n = path != nullptr ? strlen(path) : 0;
      // Two bytes beyond the length: one for a slash that may have to be added, one for the
      // terminating zero. The slash lets users of the listing append a file name directly.
      auto *slashed = n > 0 ? static_cast<char *>(Pal_Mem_malloc(n + 2)) : nullptr;
      if (slashed != nullptr) {
        memcpy(slashed, path, n + 1);
        if (slashed[n - 1] != '/') memcpy(slashed + n, "/", 2);
        out->directoryPath = slashed;
      }
      Pal_Mem_free(path);
    }
    Pal_Mem_free(path16);
  }
  Url_destroy(directory);
  if (err != 0) {
    Font_Local_Listing_destroy(out);
    return err;
  }
  // The order must be that of strcmp, by bytes, because listed searches with strncmp. inOrder is
  // left alone, so fonts are installed in the order in which the directory gave them.
  std::sort(out->names, out->names + out->count, [](const char *a, const char *b) { return strcmp(a, b) < 0; });
  *listing = out;
  return 0;
}

namespace {

// The location of a directory's entry: "./" keeps a name with a colon from being taken for a scheme, and
// one with '?' or '#' from being cut; a name without them, and not starting with a dot, resolves as it is.
Url *entryUrl(WenaxContext *ctx, const Url *directory, const char16_t *name) {
  size_t len = 0;
  bool plain = name[0] != '.' && name[0] != 0;
  for (; name[len] != 0; len++)
    if (name[len] == ':' || name[len] == '?' || name[len] == '#' || name[len] == '/' || name[len] == '\\') plain = false;
  if (plain) return Url_resolveDependent(ctx, name, directory);
  // Room for "./", the name and its terminating zero, which the copy below brings along.
  auto *relative = static_cast<char16_t *>(Pal_Mem_malloc((len + 3) * sizeof(char16_t)));
  if (relative == nullptr) return nullptr;
  relative[0] = '.';
  relative[1] = '/';
  memcpy(relative + 2, name, (len + 1) * sizeof(char16_t));
  Url *u = Url_resolveDependent(ctx, relative, directory);
  Pal_Mem_free(relative);
  return u;
}

// Packaged fonts are installed only on request; every other known kind always is.
bool installable(const char16_t *name, int includeEf1) {
  int32_t format = Font_Internal_getFormat(name);
  return format != Font_Kind_NotAFont && (format != Font_Kind_Packaged || includeEf1);
}

// Installs the fonts of the files at the locations (each with its local path, or NULL), skipping those
// installed already, and leaves the fallback election pending and matching to prime its fallbacks before
// it next runs. The first font of each file takes its location over (the slot is emptied); the others
// get copies.
long installFiles(WenaxContext *ctx, Font_Local *library, Url **urls, const char *const *paths, int32_t count) {
  Font_Catalogue *catalogue = ctx != nullptr && ctx->font != nullptr ? ctx->font->catalogue : nullptr;
  for (int32_t i = 0; i < count; i++) {
    uint32_t hash = 0;
    // The hash is worked out once per file and used for both the search and the adding. If memory
    // for it runs out, the slower calls that do without it or retry it are used.
    bool hashed = locationHash(urls[i], &hash);
    if (hashed ? findHashed(library, urls[i], hash, 0) >= 0 : Font_Local_findLocation(library, urls[i], 0) >= 0)
      continue;
    Font_Object *fonts[Font_Local_MaxFontsPerFile];
    int32_t n = 0;
    // Stays equal to urls[i] unless the catalogue hands the location to a font's stream, in which
    // case it comes back NULL. That decides below who owns the location.
    Url *take = urls[i];
    long loaded = paths != nullptr && paths[i] != nullptr
                      ? Font_Catalogue_loadFontAt(ctx, catalogue, urls[i], paths[i], fonts, &n, &take)
                      : loadFile(ctx, urls[i], fonts, &n);
    if (take == nullptr) {
      // The fonts came from the catalogue and the last one's stream took the location over: every entry
      // takes its font's stream's location, which equals it.
      urls[i] = nullptr;
      for (int32_t k = 0; k < n; k++) {
        Url *location = const_cast<Url *>(Font_Stream_getUrl(fonts[k]->stream));
        uint32_t h = hash;
        if ((!hashed && !locationHash(location, &h)) || addHashed(library, location, h, fonts[k], true) != 0) {
          // The locations here belong to the streams, so only the fonts are destroyed: the one
          // that could not be added and those after it.
          for (int32_t j = k; j < n; j++) Font_Object_destroy(fonts[j]);
          break;
        }
      }
      continue;
    }
    // A file that does not load is skipped without an error, so one damaged font does not keep the
    // others of the directory out.
    if (loaded != 0) continue;
    for (int32_t k = 0; k < n; k++) {
      Url *location = k + 1 < n ? Url_copy(urls[i]) : urls[i];
      long added = location == nullptr ? Font_Err_NoMemory
                   : hashed            ? addHashed(library, location, hash, fonts[k])
                                       : Font_Local_addLibraryFont(library, location, fonts[k]);
      // An emptied slot tells the caller, who destroys the remaining locations, that the library
      // has this one.
      if (added == 0 && location == urls[i]) urls[i] = nullptr;
      if (added != 0) {
        // Out of memory: this file's remaining fonts are dropped and installation goes on.
        if (location != urls[i]) Url_destroy(location);
        for (int32_t j = k; j < n; j++) Font_Object_destroy(fonts[j]);
        break;
      }
    }
  }
  // Set even when nothing was added; the election itself then finds out whether any name has to
  // change.
  library->electionPending = 1;
  Font_State *state = ctx != nullptr ? ctx->font : nullptr;
  if (state != nullptr) state->primePending = 1;
  return 0;
}

}  // namespace

// Collects the locations of a directory's font files, judged by their extensions. The caller owns
// both the array and the locations. A list cut short by a failure is freed here, so no partial
// list gets out.
long Font_Internal_getFontList(WenaxContext *ctx, const Url *directoryUrl, Url ***urls, int32_t *count,
                               int includeEf1) {
  *urls = nullptr;
  *count = 0;
  Url *directory = copyWithSlash(directoryUrl);
  if (directory == nullptr) return Font_Err_NoMemory;
  File *dir = nullptr;
  uint32_t outFlags = 0;
  long err = File_open(directory, File_Flag_Directory, &dir, &outFlags, ctx);
  if (err != 0) {
    Url_destroy(directory);
    return err;
  }
  Url **list = nullptr;
  int32_t n = 0, capacity = 0;
  bool failed = false;
  for (;;) {
    const char16_t *name = nullptr;
    err = File_enumerateDirectory(dir, &name);
    if (err != 0 || name == nullptr) break;
    if (!installable(name, includeEf1)) continue;
    Url *u = entryUrl(ctx, directory, name);
    if (u == nullptr) {
      failed = true;
      break;
    }
    if (n == capacity) {
      int32_t wanted = capacity > 0 ? capacity * 2 : kFontListInitial;
      auto **grown = static_cast<Url **>(Pal_Mem_realloc(list, sizeof(Url *) * static_cast<size_t>(wanted)));
      if (grown == nullptr) {
        Url_destroy(u);
        failed = true;
        break;
      }
      list = grown;
      capacity = wanted;
    }
    list[n++] = u;
  }
  File_close(dir);
  Url_destroy(directory);
  if (failed) {
    for (int32_t i = 0; i < n; i++) Url_destroy(list[i]);
    Pal_Mem_free(list);
    return 0;
  }
  if (err != 0) {
    for (int32_t i = 0; i < n; i++) Url_destroy(list[i]);
    Pal_Mem_free(list);
    return err;
  }
  *urls = list;
  *count = n;
  return 0;
}

// Walks the directory, installs its fonts and runs the election at once. Locations that the
// library took over have been emptied from the array, so the loop here destroys only those of
// files skipped or not loaded.
long Font_Local_installFonts(WenaxContext *ctx, Font_Local *library, const Url *directoryUrl, int includeEf1) {
  Url **urls = nullptr;
  int32_t count = 0;
  long err = Font_Internal_getFontList(ctx, directoryUrl, &urls, &count, includeEf1);
  if (err != 0) return err;
  err = installFiles(ctx, library, urls, nullptr, count);
  for (int32_t i = 0; i < count; i++) Url_destroy(urls[i]);
  Pal_Mem_free(urls);
  if (err == 0) err = Font_Local_electPending(library);
  return err;
}

// Does the same from a listing, without walking the directory again. With a listing the election
// is only left pending, so several directories can be installed before one
// Font_Local_electPending; without one the call falls back to Font_Local_installFonts, which
// elects immediately.
long Font_Local_installListed(WenaxContext *ctx, Font_Local *library, const Url *directoryUrl,
                              const Font_Local_Listing *listing, int includeEf1) {
  if (listing == nullptr) return Font_Local_installFonts(ctx, library, directoryUrl, includeEf1);
  Url *directory = copyWithSlash(directoryUrl);
  if (directory == nullptr) return Font_Err_NoMemory;
  size_t pathLength = listing->directoryPath != nullptr ? strlen(listing->directoryPath) : 0;
  // One slot more than needed keeps the size above zero for an empty listing. The zeroed path
  // slots matter: a NULL path makes installFiles load by location.
  auto **urls = static_cast<Url **>(Pal_Mem_calloc(static_cast<uint32_t>(listing->count) + 1, sizeof(Url *)));
  auto **paths = static_cast<char **>(Pal_Mem_calloc(static_cast<uint32_t>(listing->count) + 1, sizeof(char *)));
  int32_t count = 0;
  bool failed = urls == nullptr || paths == nullptr;
  for (int32_t i = 0; i < listing->count && !failed; i++) {
    const Font_Local_Listed &entry = listing->inOrder[i];
    if (!installable(entry.name, includeEf1)) continue;
    urls[count] = entryUrl(ctx, directory, entry.name);
    failed = urls[count] == nullptr;
    // The failed slot is not counted, so the cleanup covers exactly the locations made before it.
    if (failed) break;
    if (pathLength > 0) {
      // A path that cannot be made leaves the catalogue to work it out from the location.
      size_t n = strlen(entry.utf8);
      paths[count] = static_cast<char *>(Pal_Mem_malloc(pathLength + n + 1));
      if (paths[count] != nullptr) {
        memcpy(paths[count], listing->directoryPath, pathLength);
        memcpy(paths[count] + pathLength, entry.utf8, n + 1);
      }
    }
    count++;
  }
  // As a walk of the directory that runs out of memory: nothing of it is installed.
  long err = failed ? Font_Err_NoMemory : installFiles(ctx, library, urls, paths, count);
  for (int32_t i = 0; i < count; i++) {
    Url_destroy(urls[i]);
    Pal_Mem_free(paths[i]);
  }
  Pal_Mem_free(urls);
  Pal_Mem_free(paths);
  Url_destroy(directory);
  return err;
}

namespace {

// The length of a font's names once an earlier election is cut away: up to the first "unicode", less the
// ':' before it.
size_t lengthWithoutElection(const char *names) {
  if (names == nullptr) return 0;
  const char *at = strstr(names, kUnicode);
  if (at == nullptr) return strlen(names);
  if (at > names && at[-1] == ':') at--;
  return static_cast<size_t>(at - names);
}

// Whether the names are exactly the first length bytes followed by the election.
bool carriesElection(const char *names, size_t length) {
  if (names == nullptr) return false;
  size_t separator = length > 0 ? 1 : 0;
  // The total length is tested first, so names[length] and the comparison stay within the string.
  // With length 5, "Arial:unicode" has 5 + 1 + 7 = 13 characters; with length 0 the names must be
  // just "unicode".
  return strlen(names) == length + separator + strlen(kUnicode) && (separator == 0 || names[length] == ':') &&
         strcmp(names + length + separator, kUnicode) == 0;
}

}  // namespace

// Runs the election only if an installation asked for one. The request is cleared on success only,
// so an election that ran out of memory is tried again at the next call.
long Font_Local_electPending(Font_Local *library) {
  if (library == nullptr || library->electionPending == 0) return 0;
  long err = Font_Local_selectFallback(library);
  if (err == 0) library->electionPending = 0;
  return err;
}

// Elects the font with the most glyphs as Unicode fallback and sees to it that it alone carries
// the name "unicode". Among fonts with equally many glyphs the lower score wins, and with equal
// scores the earlier entry. Names are rewritten only if the outcome differs from what they already
// say.
long Font_Local_selectFallback(Font_Local *library) {
  if (library == nullptr) return 0;
  // The winner by the names as they stand once every earlier election is cut away.
  Font_Object *best = nullptr;
  int32_t bestScore = 0;
  for (int32_t i = 0; i < library->fontCount; i++) {
    Font_Object *f = library->fonts[i].font;
    // Names short enough with any election still on them are short enough without it.
    size_t whole = f->names != nullptr ? strlen(f->names) : 0;
    size_t length = whole + 9 > 256 ? lengthWithoutElection(f->names) : whole;
    // The 9 is the ':' , the seven letters and the terminating zero, within a limit of 256 bytes:
    // names of 247 characters can still take the election, names of 248 cannot.
    if (length + 9 > 256) {
      Debug_printf("'%.*s' is a unicode fallback candidate, except name is too long\n", static_cast<int>(length),
                   f->names);
      continue;
    }
    int32_t score = Font_Match_scoreAttrs(f, 3);
    if (best == nullptr || f->glyphCount > best->glyphCount ||
        (f->glyphCount == best->glyphCount && score < bestScore)) {
      best = f;
      bestScore = score;
    }
  }
  size_t bestLength = best != nullptr ? lengthWithoutElection(best->names) : 0;
  // Most installations elect the font elected before: then no names change, and the matcher's index of
  // the names stays good.
  bool changed = best != nullptr && !carriesElection(best->names, bestLength);
  int32_t from = 0;
  // If no font was renamed since the last election, the only one of the entries it covered that
  // can carry the name is the one it elected. That font is checked directly, and the loop below
  // looks only at entries added since.
  if (library->electionFontCount > 0 && library->electionRenames == library->renames &&
      library->electionFontCount <= library->fontCount) {
    const Font_Object *previous = library->elected;
    if (!changed && previous != nullptr && previous != best)
      changed = previous->names != nullptr && strstr(previous->names, kUnicode) != nullptr;
    from = library->electionFontCount;
  }
  for (int32_t i = from; i < library->fontCount && !changed; i++) {
    const Font_Object *f = library->fonts[i].font;
    changed = f != best && f->names != nullptr && strstr(f->names, kUnicode) != nullptr;
  }
  // Recorded whether or not names change, as the next election starts from this state.
  library->electionFontCount = library->fontCount;
  library->elected = best;
  library->electionRenames = library->renames;
  if (!changed) return 0;
  library->renames++;
  // The election's own renaming is counted as known; otherwise the next one would take it for a
  // change from outside and scan all entries again.
  library->electionRenames = library->renames;
  // Cuts the name from every font, the new winner included, by ending the string early; no memory
  // is needed for that. From here until the name is appended no font carries it.
  for (int32_t i = 0; i < library->fontCount; i++) {
    char *names = library->fonts[i].font->names;
    if (names == nullptr) continue;
    char *at = strstr(names, kUnicode);
    if (at == nullptr) continue;
    if (at > names && at[-1] == ':') at--;
    *at = '\0';
  }
  if (best == nullptr) return 0;
  size_t length = best->names != nullptr ? strlen(best->names) : 0;
  auto *names = static_cast<char *>(Pal_Mem_malloc(length + 9));
  // The names are already cut at this point, but nothing is lost: the next election finds that its
  // winner does not carry the name and appends it then.
  if (names == nullptr) return Font_Err_NoMemory;
  if (length > 0) {
    memcpy(names, best->names, length);
    names[length] = ':';
    // Eight bytes take the terminating zero along with the seven letters. A font without names
    // gets the word alone, with no colon in front.
    memcpy(names + length + 1, kUnicode, 8);
  } else {
    memcpy(names, kUnicode, 8);
  }
  Pal_Mem_free(best->names);
  best->names = names;
  return 0;
}
