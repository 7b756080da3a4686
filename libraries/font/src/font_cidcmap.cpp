// CID CMaps and charsets: CMaps of their own tables (one- and two-byte tables, sorted ranges of longer
// codes, a used CMap), CMaps that hand the bytes to a text converter, and the charsets that turn CIDs
// into Unicode. Text CMaps and charsets are read with the PostScript token reader.
#include <cstdlib>
#include <cstring>

#include "font/font_cidcmap.h"
#include "font/font_errors.h"
#include "font/font_state.h"
#include "fs/estream.h"
#include "fs/estream_filters.h"
#include "fs/file.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "properties/properties.h"
#include "text/uconv.h"
#include "text/ustrbuffer.h"
#include "url/url.h"

namespace {

// usecmap chains deeper than this are refused, as is a chain that comes back to a CMap being loaded.
constexpr int kMaxUseDepth = 8;

// One link per loadByName call still running, kept on that call's stack and pointing outward to
// the call that asked for it. The links must not outlive those calls, and the name is borrowed.
struct LoadChain {
  const char *name;
  const LoadChain *outer;
  int depth;
};

// Both arguments are read for 6 bytes, whatever the code length. Since low is padded with 0 and
// high with 255, a shorter code matches whatever bytes follow it: with a range 8FA1A1 to 8FA1FE,
// the window 8F A1 B0 41 42 43 falls between 8FA1A1000000 and 8FA1FEFFFFFF and gives 0.
int cmpRange(const uint8_t *key, const Font_CMap_Range &r) {
  if (memcmp(key, r.low, 6) < 0) return -1;
  if (memcmp(key, r.high, 6) > 0) return 1;
  return 0;
}

// Orders ranges by where the low end of one falls against the whole of the other, which is a
// proper order for ranges that do not overlap. It has to agree with cmpRange, as lookUp searches
// with that.
int cmap_record_comp(const void *a, const void *b) {
  const auto *x = static_cast<const Font_CMap_Range *>(a);
  const auto *y = static_cast<const Font_CMap_Range *>(b);
  int c = cmpRange(x->low, *y);
  return c;
}

// The zeroed memory matters: null tables, no ranges and no charset are the valid empty state, so
// Font_CMap_destroy can take a CMap at any point of a failed load.
Font_CMap *newCMap(int32_t kind) {
  auto *c = static_cast<Font_CMap *>(Pal_Mem_calloc(1, sizeof(Font_CMap)));
  if (c != nullptr) c->kind = kind;
  return c;
}

// Reads the code with its first byte highest, so 81 40 becomes 0x8140 and numeric order equals
// byte order. Codes of up to 6 bytes fit in the 64 bits with room to spare.
uint64_t codeValue(const uint8_t *code, uint32_t length) {
  uint64_t v = 0;
  for (uint32_t i = 0; i < length; i++) v = v << 8 | code[i];
  return v;
}

// Adds codes low to high (length bytes each) at consecutive CIDs from cid.
long addRange(Font_CMap *c, const uint8_t *low, const uint8_t *high, uint32_t length, uint32_t cid) {
  if (length == 0 || length > 6) return Font_Err_CMapCodeLength;
  uint64_t lo = codeValue(low, length), hi = codeValue(high, length);
  // An inverted range adds nothing and is not an error, so the rest of the CMap still loads.
  if (hi < lo) return 0;
  if (length <= 2) {
    // A table is made on the first code of its length. A null pointer therefore tells lookUp that
    // the CMap has no codes of that length, and the zeros in a new table mean unmapped.
    uint16_t *&table = length == 1 ? c->oneByte : c->twoByte;
    if (table == nullptr) {
      table = static_cast<uint16_t *>(Pal_Mem_calloc(length == 1 ? 256 : 65536, sizeof(uint16_t)));
      if (table == nullptr) return Font_Err_NoMemory;
    }
    // Codes 0x20 to 0x7E from CID 1 fill table[0x20] = 1 up to table[0x7E] = 95. A later range
    // overwrites an earlier one, and CIDs keep their low 16 bits. The 64-bit counter lets the loop
    // end after 0xFFFF.
    for (uint64_t v = lo; v <= hi; v++, cid++) table[v] = static_cast<uint16_t>(cid);
    return 0;
  }
  if (c->rangeCount == c->rangeCapacity) {
    // Capacity goes 1024, 2048, 4096 and so on up to 2^24 entries; the limit also keeps the
    // doubling from overflowing.
    uint32_t grown = c->rangeCapacity == 0 ? 1024 : c->rangeCapacity * 2;
    if (grown > (1u << 24)) return Font_Err_NoMemory;
    // The result goes to p first, so that on failure c->ranges still holds the old block for
    // Font_CMap_destroy to free.
    void *p = Pal_Mem_realloc(c->ranges, static_cast<size_t>(grown) * sizeof(Font_CMap_Range));
    if (p == nullptr) return Font_Err_NoMemory;
    c->ranges = static_cast<Font_CMap_Range *>(p);
    c->rangeCapacity = grown;
  }
  Font_CMap_Range &r = c->ranges[c->rangeCount++];
  // The padding makes ranges of different lengths comparable over 6 bytes; the real length is kept
  // in r.length, which lookUp needs for the offset and for how far to advance.
  memset(r.low, 0, 6);
  memset(r.high, 255, 6);
  memcpy(r.low, low, length);
  memcpy(r.high, high, length);
  r.length = static_cast<uint16_t>(length);
  r.cid = static_cast<uint16_t>(cid);
  return 0;
}

// Has to run after the last addRange and before the first lookUp, whose binary search needs the
// order. Both readers call it once all blocks or sections are in.
void sortRanges(Font_CMap *c) {
  if (c->rangeCount > 1) qsort(c->ranges, c->rangeCount, sizeof(Font_CMap_Range), cmap_record_comp);
}

long loadByName(WenaxContext *ctx, const Font_CidInfo *info, const char *name, EStream *stream, Font_CMap **out,
                const LoadChain *chain);
long readText(WenaxContext *ctx, const Font_CidInfo *info, EStream *stream, Font_CMap **out, const LoadChain *chain);
long readBinary(WenaxContext *ctx, const Font_CidInfo *info, EStream *s, Font_CMap **out, const LoadChain *chain);
Font_Charset *readBinaryCharset(EStream *s);

// A name from a document opens no file outside the CMap directories.
bool safeName(const char *name) {
  if (name == nullptr || name[0] == 0) return false;
  if (strstr(name, "..") != nullptr) return false;
  // A colon is refused along with the slashes, as it can end a URL scheme or a drive name.
  for (const char *p = name; *p; p++)
    if (*p == '/' || *p == '\\' || *p == ':') return false;
  return true;
}

// Opens fileName in the binary (kind 0) or text (kind 1) directory.
long openFile(WenaxContext *ctx, int kind, const char *fileName, EStream **stream) {
  *stream = nullptr;
  // The property for the chosen kind can name another directory. The string belongs to this
  // function and is freed on each path out.
  char16_t *dir = ctx != nullptr ? Pal_Properties_getString(ctx, ctx->properties, kind == 0 ? "Fonts_Bincmaps" : "Fonts_Cmaps", nullptr)
                                 : nullptr;
  Url *url = nullptr;
  size_t n = strlen(fileName);
  const char *prefix = kind == 0 ? "bincmaps/" : "cmaps/";
  const Url *library = ctx != nullptr ? Font_getLibrary(ctx) : nullptr;
  // The library URL is needed even when a directory is set, because the scheme and authority are
  // taken from it.
  if (library == nullptr) {
    Pal_Mem_free(dir);
    return Font_Err_CMapUnknown;
  }
  if (dir != nullptr && dir[0] != 0) {
    // The directory takes the place of the library's path.
    Url_replaceSlashes(dir);
    char16_t *head = Url_toString(library, Url_Segment_Scheme | Url_Segment_Authority | Url_Segment_DoubleSlash);
    size_t h = 0, d = 0;
    while (head != nullptr && head[h]) h++;
    while (dir[d]) d++;
    // The 3 extra units are for a slash before the directory, a slash after it and the terminator.
    auto *text = head != nullptr ? static_cast<char16_t *>(Pal_Mem_malloc((h + d + n + 3) * sizeof(char16_t))) : nullptr;
    if (text != nullptr) {
      size_t k = 0;
      memcpy(text, head, h * sizeof(char16_t));
      k = h;
      // A slash is added just where one is absent, so the directories "maps" and "/maps/" both
      // give "/maps/" followed by the file name.
      if (dir[0] != u'/') text[k++] = u'/';
      memcpy(text + k, dir, d * sizeof(char16_t));
      k += d;
      if (text[k - 1] != u'/') text[k++] = u'/';
      // The cast keeps bytes from 0x80 up from being sign-extended into wrong UTF-16 units.
      // Running to i == n copies the terminator as well.
      for (size_t i = 0; i <= n; i++) text[k + i] = static_cast<unsigned char>(fileName[i]);
      url = Url_create(text);
    }
    Pal_Mem_free(text);
    Pal_Mem_free(head);
    Pal_Mem_free(dir);
    if (url == nullptr) return Font_Err_NoMemory;
  } else {
    Pal_Mem_free(dir);
    size_t p = strlen(prefix);
    char16_t text[128];
    // The file names built in this file come from buffers of at most 80 bytes, so with the 9
    // characters of "bincmaps/" they need at most 89 units.
    if (p + n + 1 > sizeof text / sizeof text[0]) return Font_Err_CMapUnknown;
    for (size_t i = 0; i < p; i++) text[i] = static_cast<unsigned char>(prefix[i]);
    for (size_t i = 0; i <= n; i++) text[p + i] = static_cast<unsigned char>(fileName[i]);
    url = Url_resolveDependent(ctx, text, library);
    if (url == nullptr) return Font_Err_NoMemory;
  }
  File *f = nullptr;
  uint32_t flags = 0;
  long err = File_open(url, File_Flag_Read, &f, &flags, ctx);
  Url_destroy(url);
  if (err != 0) return err;
  err = EStream_createFromFs(f, stream, 1, 1);
  // The file is closed here just when no stream could be made; after success it is left to the
  // stream.
  if (err != 0) File_close(f);
  return err;
}

// The look-up name of a CMap: lower case, with the extension.
bool fileNameOf(const char *name, const char *extension, char *out, size_t size) {
  size_t n = strlen(name), e = strlen(extension);
  if (n + e + 1 > size) return false;
  for (size_t i = 0; i < n; i++) out[i] = static_cast<char>(name[i] >= 'A' && name[i] <= 'Z' ? name[i] + 32 : name[i]);
  memcpy(out + n, extension, e + 1);
  return true;
}

bool startsWith(const char *s, const char *prefix) { return strncmp(s, prefix, strlen(prefix)) == 0; }

// Chooses the converter for a predefined name when no CMap file was found, or -1 when there is
// none. The comparison is case-sensitive. "-UCS2-" is tried first and anywhere in the name, while
// "H" and "V" must match whole, as they are far too short to serve as prefixes.
int32_t converterKind(const char *name) {
  if (strstr(name, "-UCS2-") != nullptr) return Font_CMap_Utf16;
  if (startsWith(name, "GB-EUC-") || startsWith(name, "GBpc-EUC-") || startsWith(name, "GBK-EUC-")) return Uconv_Gb;
  if (startsWith(name, "ETen-B5-") || startsWith(name, "ETenms-B5-") || startsWith(name, "B5pc-")) return Uconv_Big5;
  if (startsWith(name, "90ms-RKSJ-") || startsWith(name, "90msp-RKSJ-")) return Uconv_ShiftJis;
  if (strcmp(name, "H") == 0 || strcmp(name, "V") == 0) return Uconv_Iso2022Jp;
  if (strcmp(name, "EUC-H") == 0 || strcmp(name, "EUC-V") == 0) return Uconv_EucJp;
  if (strstr(name, "-RKSJ-") != nullptr) return Uconv_ShiftJis;
  if (strstr(name, "-UHC-") != nullptr) return Uconv_Windows949;
  return -1;
}

// The charset of info's ordering, when there is one.
long charsetFor(WenaxContext *ctx, const Font_CidInfo *info, const char *ordering, Font_CMap *c) {
  // The ordering comes from the CMap itself; info only says whether a charset is wanted. A charset
  // already present is kept, so it is neither leaked nor replaced.
  if (info == nullptr || ordering == nullptr || c->charset != nullptr) return 0;
  return Font_Charset_load(ctx, ordering, &c->charset);
}

// Tries the Identity names, then a binary file, then a text file, then a converter. Only a file
// that cannot be opened leads on to the next choice: one that opens but does not parse ends the
// search with its error. The stream is used for the Identity names alone.
long loadByName(WenaxContext *ctx, const Font_CidInfo *info, const char *name, EStream *stream, Font_CMap **out,
                const LoadChain *chain) {
  *out = nullptr;
  if (!safeName(name)) return Font_Err_CMapUnknown;
  if (chain != nullptr) {
    // A load from outside starts at depth 0, so nine nested names can be loaded and a tenth is
    // refused. The walk over the outer links stops a CMap that uses itself, directly or through
    // others.
    if (chain->depth >= kMaxUseDepth) return Font_Err_CMapUnknown;
    for (const LoadChain *l = chain; l != nullptr; l = l->outer)
      if (strcmp(l->name, name) == 0) return Font_Err_CMapUnknown;
  }
  if (strcmp(name, "Identity-H") == 0 || strcmp(name, "Identity-V") == 0) {
    Font_CMap *c = newCMap(Font_CMap_Tables);
    if (c == nullptr) return Font_Err_NoMemory;
    c->identity = 1;
    long err = 0;
    // A missing collection file leaves the charset to the stream or to identity.
    if (info != nullptr && info->ordering != nullptr) (void)Font_Charset_load(ctx, info->ordering, &c->charset);
    // The stream is read only when the collection gave no charset, and a failure here still leaves
    // the identity mapping below.
    if (c->charset == nullptr && stream != nullptr) (void)Font_Charset_loadFromEStream(stream, &c->charset);
    if (c->charset == nullptr) {
      c->charset = static_cast<Font_Charset *>(Pal_Mem_malloc(sizeof(Font_Charset)));
      if (c->charset == nullptr) err = Font_Err_NoMemory;
      else
        for (uint32_t i = 0; i < 65536; i++) c->charset->unicode[i] = static_cast<uint16_t>(i);
    }
    if (err != 0) {
      Font_CMap_destroy(c);
      return err;
    }
    *out = c;
    return 0;
  }
  // The link goes on the chain before the file is read, so that a usecmap inside that file is
  // checked against this name too.
  LoadChain link{name, chain, chain != nullptr ? chain->depth + 1 : 0};
  char fileName[80];
  // A name too long for the buffer skips both directories and is still offered to converterKind.
  if (fileNameOf(name, ".dat", fileName, sizeof fileName)) {
    EStream *file = nullptr;
    if (openFile(ctx, 0, fileName, &file) == 0) {
      long err = readBinary(ctx, info, file, out, &link);
      EStream_destroy(file);
      return err;
    }
    if (openFile(ctx, 1, fileName, &file) == 0) {
      long err = readText(ctx, info, file, out, &link);
      EStream_destroy(file);
      return err;
    }
  }
  int32_t kind = converterKind(name);
  if (kind < 0) return Font_Err_CMapUnknown;
  Font_CMap *c = newCMap(kind);
  if (c == nullptr) return Font_Err_NoMemory;
  if (info != nullptr && info->ordering != nullptr) {
    // Copying one byte less than the size leaves the last zero from newCMap as terminator when the
    // ordering is cut short.
    strncpy(c->ordering, info->ordering, sizeof c->ordering - 1);
    (void)Font_Charset_load(ctx, info->ordering, &c->charset);
  }
  *out = c;
  return 0;
}

// Owns one token at a time: storing the next one destroys the one before, and leaving the scope
// destroys the last. A token handed to another holder must be cleared here, or it is destroyed
// twice.
struct TokenHolder {
  PSType1_Object *token = nullptr;
  ~TokenHolder() { PSType1_Object_destroy(token); }
  PSType1_Object *set(PSType1_Object *t) {
    PSType1_Object_destroy(token);
    token = t;
    return t;
  }
};

// Turns a missing token into an error: the stream's own if it has one, otherwise Font_Err_CMapEnd,
// since the callers still expected input. It never returns 0.
long endError(PSType1_ObjectStream *tokens) {
  long e = PSType1_ObjectStream_lastError(tokens);
  return e != 0 ? e : Font_Err_CMapEnd;
}

// Reads from after the ordering up to "endcmap", the one successful way out. Tokens outside
// cidrange and cidchar blocks, such as the entry counts, are passed over.
long readBlocks(PSType1_ObjectStream *tokens, Font_CMap *c) {
  TokenHolder t, a, b, d;
  for (;;) {
    if (t.set(PSType1_ObjectStream_next(tokens)) == nullptr) return endError(tokens);
    if (PSType1_Object_hasName(t.token, "endcmap")) {
      sortRanges(c);
      return 0;
    }
    bool range = PSType1_Object_hasName(t.token, "begincidrange");
    if (!range && !PSType1_Object_hasName(t.token, "begincidchar")) continue;
    const char *end = range ? "endcidrange" : "endcidchar";
    long typeError = range ? Font_Err_CMapCidRange : Font_Err_CMapCidChar;
    for (;;) {
      if (a.set(PSType1_ObjectStream_next(tokens)) == nullptr) return endError(tokens);
      // The end word is looked for only where an entry can start, so a block that stops halfway
      // through an entry fails on a type or at the end of input.
      if (PSType1_Object_hasName(a.token, end)) break;
      if (b.set(PSType1_ObjectStream_next(tokens)) == nullptr) return endError(tokens);
      // A cidchar entry is a code and a CID, and is treated as a range whose low and high are the
      // same token. A cidrange entry has a third token, which moves high and cid along by one.
      PSType1_Object *high = a.token, *cid = b.token;
      if (range) {
        if (d.set(PSType1_ObjectStream_next(tokens)) == nullptr) return endError(tokens);
        high = b.token;
        cid = d.token;
      }
      if (a.token->type != PSType1_String || high->type != PSType1_String || cid->type != PSType1_Integer)
        return typeError;
      if (a.token->length > 6 || high->length > 6 || a.token->length == 0) return Font_Err_CMapCodeLength;
      // Both ends must have the same length, as addRange copies that many bytes from each. A pair
      // such as <20> <7E7E> is refused.
      if (a.token->length != high->length) return Font_Err_CMapCidRange;
      long err = addRange(c, reinterpret_cast<const uint8_t *>(a.token->bytes),
                          reinterpret_cast<const uint8_t *>(high->bytes), a.token->length,
                          static_cast<uint32_t>(cid->value));
      if (err != 0) return err;
    }
  }
}

// Works in three stages: skip to "begincmap", scan for usecmap and the ordering, then leave the
// mappings to readBlocks. Input that ends in any of them is an error, so a CMap without an
// ordering does not load.
long readText(WenaxContext *ctx, const Font_CidInfo *info, EStream *stream, Font_CMap **out, const LoadChain *chain) {
  *out = nullptr;
  PSType1_ObjectStream *tokens = nullptr;
  long err = PSType1_ObjectStream_createFromEStream(stream, &tokens);
  if (err != 0) return err;
  Font_CMap *c = newCMap(Font_CMap_Tables);
  if (c == nullptr) {
    PSType1_ObjectStream_destroy(tokens);
    return Font_Err_NoMemory;
  }
  {
    // The inner block makes the holders release their tokens before the token stream is destroyed.
    TokenHolder t, prev;
    for (;;) {
      if (t.set(PSType1_ObjectStream_next(tokens)) == nullptr) {
        err = endError(tokens);
        break;
      }
      if (PSType1_Object_hasName(t.token, "begincmap")) break;
    }
    // Up to the ordering: a literal name before "usecmap" loads the CMap used.
    while (err == 0) {
      if (t.set(PSType1_ObjectStream_next(tokens)) == nullptr) {
        err = endError(tokens);
        break;
      }
      if (t.token->type == PSType1_Literal && strcmp(t.token->bytes, "Ordering") == 0) {
        if (t.set(PSType1_ObjectStream_next(tokens)) == nullptr) {
          err = endError(tokens);
          break;
        }
        // A length below the buffer size leaves room for the NUL, which the copy below takes along
        // with length + 1.
        if (t.token->type != PSType1_String || t.token->length >= sizeof c->ordering) {
          err = Font_Err_CMapOrdering;
          break;
        }
        memcpy(c->ordering, t.token->bytes, t.token->length + 1);
        err = charsetFor(ctx, info, c->ordering, c);
        if (err == 0) err = readBlocks(tokens, c);
        break;
      }
      // The name comes before the operator, as in "/H usecmap", so the preceding token has to be
      // remembered. Only the first usecmap is followed.
      if (PSType1_Object_hasName(t.token, "usecmap") && prev.token != nullptr && prev.token->type == PSType1_Literal &&
          c->used == nullptr) {
        size_t n = prev.token->length;
        c->useName = static_cast<char *>(Pal_Mem_malloc(n + 1));
        if (c->useName == nullptr) {
          err = Font_Err_NoMemory;
          break;
        }
        memcpy(c->useName, prev.token->bytes, n + 1);
        // Its empty name matches no CMap, since safeName refuses empty names; it merely gives a
        // load without a name of its own a start for the chain.
        LoadChain top{"", nullptr, 0};
        // No info is passed, so the used CMap loads no collection charset: it supplies CIDs, and
        // the outer CMap's charset turns them into Unicode.
        err = loadByName(ctx, nullptr, c->useName, nullptr, &c->used, chain != nullptr ? chain : &top);
      }
      // The token moves from t to prev, and t is cleared so that its next set does not destroy it.
      prev.set(t.token);
      t.token = nullptr;
    }
  }
  PSType1_ObjectStream_destroy(tokens);
  if (err != 0) {
    Font_CMap_destroy(c);
    return err;
  }
  *out = c;
  return 0;
}


// Reads a NUL-terminated string of at most limit bytes with its NUL.
long readHeaderString(EStream *s, char *out, size_t limit) {
  for (size_t i = 0; i < limit; i++) {
    int c = EStream_getByte(s);
    if (c < 0) {
      long e = EStream_lastError(s);
      return e != 0 ? e : Font_Err_CMapEnd;
    }
    out[i] = static_cast<char>(c);
    if (c == 0) return 0;
  }
  // No NUL came within the limit. The limit counts the NUL, so a buffer of 65 bytes takes strings
  // of up to 64 characters.
  return Font_Err_CMapHeader;
}

// All n bytes or an error: a short read reports the stream's error or Font_Err_CMapEnd, and out
// may then be partly filled.
long readBytes(EStream *s, uint8_t *out, size_t n) {
  for (size_t i = 0; i < n; i++) {
    int c = EStream_getByte(s);
    if (c < 0) {
      long e = EStream_lastError(s);
      return e != 0 ? e : Font_Err_CMapEnd;
    }
    out[i] = static_cast<uint8_t>(c);
  }
  return 0;
}

// The reverse of codeValue, filled from the last byte back: 0x8140 with length 2 gives 81 40. Bits
// above the length are dropped.
void toBytes(uint64_t v, uint8_t *out, uint32_t length) {
  for (uint32_t i = length; i-- > 0; v >>= 8) out[i] = static_cast<uint8_t>(v);
}

// The sections of a binary CMap, up to the count of 0. Delta-coded sections (codes shorter than 3 bytes
// in compressed files) take each entry relative to the one before; the first entry stores its values as
// they are, but for a range's CID, which is relative to 0.
long readSections(EStream *s, Font_CMap *c, bool delta) {
  for (;;) {
    uint8_t head[3];
    long err = readBytes(s, head, 2);
    if (err != 0) return err;
    uint32_t count = static_cast<uint32_t>(head[0]) << 8 | head[1];
    if (count == 0) return 0;
    // The length byte is read apart from the count, because the closing count of 0 has no such
    // byte after it.
    if ((err = readBytes(s, head + 2, 1)) != 0) return err;
    // The low three bits hold the code length and the top bit marks ranges. The length must be
    // checked before it is used for the mask and for the size of an entry.
    uint32_t length = head[2] & 7;
    bool ranged = (head[2] & 0x80) != 0;
    if (length == 0 || length > 6) return Font_Err_CMapCodeLength;
    bool coded = delta && length < 3;
    uint64_t mask = (uint64_t{1} << (8 * length)) - 1;
    uint64_t prevCode = mask, prevHigh = mask;  // one before 0, as the codes wrap
    uint32_t prevCid = 0xFFFF, prevLast = 0;
    for (uint32_t i = 0; i < count; i++) {
      // Room for the largest entry: a 2-byte CID and two codes of 6 bytes.
      uint8_t entry[2 + 12];
      if ((err = readBytes(s, entry, 2 + length * (ranged ? 2 : 1))) != 0) return err;
      uint32_t cid = static_cast<uint32_t>(entry[0]) << 8 | entry[1];
      uint64_t low = codeValue(entry + 2, length);
      uint64_t high = ranged ? codeValue(entry + 2 + length, length) : low;
      if (coded) {
        if (ranged) {
          // The stored high is the span less one. A first range 20 to 7E with CID 1 is stored as
          // 20, 5D and 1: low = 0xFF + 1 + 0x20 = 0x20 after the mask, and high = 0x20 + 0x5D + 1
          // = 0x7E. A range of one code stores FF, which wraps back to low.
          low = (prevHigh + 1 + low) & mask;
          high = (low + high + 1) & mask;
          cid = (prevLast + cid) & 0xFFFF;
          prevHigh = high;
          // Keeps the CID of the range's last code, here 1 + 0x5E = 95. A following range that
          // goes on at CID 96 therefore stores 1, not 0 as for single codes.
          prevLast = high >= low ? (cid + static_cast<uint32_t>(high - low)) & 0xFFFF : cid;
        } else {
          // Stored values count the codes and CIDs skipped. Code 20 with CID 1 is stored as 20 and
          // 1, and a next entry 21 with CID 2 as 0 and 0.
          low = high = (prevCode + 1 + low) & mask;
          cid = (prevCid + 1 + cid) & 0xFFFF;
          prevCode = low;
          prevCid = cid;
        }
      }
      uint8_t lowBytes[6], highBytes[6];
      toBytes(low, lowBytes, length);
      toBytes(high, highBytes, length);
      if ((err = addRange(c, lowBytes, highBytes, length, cid)) != 0) return err;
    }
  }
}

long readBinary(WenaxContext *ctx, const Font_CidInfo *info, EStream *s, Font_CMap **out, const LoadChain *chain) {
  *out = nullptr;
  uint8_t magic[8];
  long err = readBytes(s, magic, 8);
  // A stream too short for the magic is reported as not being a binary CMap; true read errors pass
  // through.
  if (err != 0) return err == Font_Err_CMapEnd ? Font_Err_CMapMagic : err;
  bool compressed = memcmp(magic, "BINCMAP3", 8) == 0;
  if (!compressed && memcmp(magic, "BINCMAP1", 8) != 0) return Font_Err_CMapMagic;
  Font_CMap *c = newCMap(Font_CMap_Tables);
  if (c == nullptr) return Font_Err_NoMemory;
  char useName[65];
  err = readHeaderString(s, c->ordering, sizeof c->ordering);
  if (err == 0) err = readHeaderString(s, useName, sizeof useName);
  // Unlike the Identity and converter cases, a charset that fails to load here fails the whole
  // CMap.
  if (err == 0 && info != nullptr) err = charsetFor(ctx, info, c->ordering, c);
  if (err == 0 && useName[0] != 0) {
    size_t n = strlen(useName);
    c->useName = static_cast<char *>(Pal_Mem_malloc(n + 1));
    if (c->useName == nullptr) err = Font_Err_NoMemory;
    else {
      memcpy(c->useName, useName, n + 1);
      err = loadByName(ctx, nullptr, c->useName, nullptr, &c->used, chain);
    }
  }
  if (err == 0) {
    EStream *body = s;
    // The magic and the two header strings are stored plain; only the sections are deflated, so
    // the filter must not be put on before the header is read.
    if (compressed) err = EStream_createInflate(s, &body);
    if (err == 0) err = readSections(body, c, compressed);
    if (compressed && body != s && body != nullptr) EStream_destroy(body);
  }
  if (err != 0) {
    Font_CMap_destroy(c);
    return err;
  }
  sortRanges(c);
  *out = c;
  return 0;
}

// A binary charset; any fault leaves no charset.
Font_Charset *readBinaryCharset(EStream *s) {
  uint8_t head[10];
  if (readBytes(s, head, 10) != 0) return nullptr;
  bool coded = memcmp(head, "BINCMAP2", 8) == 0;
  if (!coded && memcmp(head, "BINCMAP0", 8) != 0) return nullptr;
  uint32_t count = static_cast<uint32_t>(head[8]) << 8 | head[9];
  // Zeroed so that entries past count stay 0, which Font_CMap_toCharacterCode turns into U+FFFD.
  // The text reader differs, as it starts from the identity mapping.
  auto *cs = static_cast<Font_Charset *>(Pal_Mem_calloc(1, sizeof(Font_Charset)));
  if (cs == nullptr) return nullptr;
  EStream *body = s;
  if (coded && EStream_createInflate(s, &body) != 0) body = nullptr;
  // One before 0 in 16 bits, so the first delta is the value itself. After 0x4E00, a stored 0
  // means 0x4E01.
  uint32_t prev = 0xFFFF;
  bool ok = body != nullptr;
  for (uint32_t i = 0; i < count && ok; i++) {
    uint8_t v[2];
    ok = readBytes(body, v, 2) == 0;
    uint32_t value = static_cast<uint32_t>(v[0]) << 8 | v[1];
    if (coded) value = (prev + 1 + value) & 0xFFFF;
    cs->unicode[i] = static_cast<uint16_t>(value);
    prev = value;
  }
  if (coded && body != nullptr) EStream_destroy(body);
  if (!ok) {
    Pal_Mem_free(cs);
    return nullptr;
  }
  return cs;
}

// The CID of the code at the window's start, and its length; 0 and 0 when none of the tables has it.
void lookUp(const Font_CMap *c, const uint8_t *window, uint32_t *cid, uint32_t *length) {
  *cid = 0;
  *length = 0;
  // An identity CMap takes two bytes as the CID. Tables can still be present, and a one-byte table
  // then replaces this result.
  if (c->identity) {
    *cid = static_cast<uint32_t>(window[0]) << 8 | window[1];
    *length = 2;
  }
  if (c->oneByte != nullptr) {
    *cid = c->oneByte[window[0]];
    *length = 1;
  }
  // CID 0 counts as not found, so the search goes on to longer codes. The length set so far stays,
  // which lets the caller step over an unmapped code.
  if (*cid != 0) return;
  if (c->twoByte != nullptr) {
    *cid = c->twoByte[static_cast<uint32_t>(window[0]) << 8 | window[1]];
    *length = 2;
    if (*cid != 0) return;
  }
  uint32_t lo = 0, hi = c->rangeCount;
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    int cmp = cmpRange(window, c->ranges[mid]);
    if (cmp == 0) {
      const Font_CMap_Range &r = c->ranges[mid];
      // The distance from the start of the range, over the real code length only. With low 8FA1A1
      // and CID 500, the code 8FA1A5 is 4 further on and gives 504.
      uint64_t offset = codeValue(window, r.length) - codeValue(r.low, r.length);
      *cid = static_cast<uint32_t>(r.cid + offset > 0xFFFFFFFFull ? 0xFFFFFFFFull : r.cid + offset);
      *length = r.length;
      return;
    }
    if (cmp < 0) hi = mid;
    else lo = mid + 1;
  }
}

}  // namespace

long Font_CMap_load(WenaxContext *ctx, const Font_CidInfo *info, const char *name, EStream *stream, Font_CMap **cmap) {
  return loadByName(ctx, info, name, stream, cmap, nullptr);
}

long Font_CMap_loadFromBinaryEStream(WenaxContext *ctx, const Font_CidInfo *info, EStream *stream, Font_CMap **cmap) {
  return readBinary(ctx, info, stream, cmap, nullptr);
}

Font_Charset *Font_Charset_loadFromBinaryEStream(EStream *stream) { return readBinaryCharset(stream); }

long Font_CMap_loadFromEStream(WenaxContext *ctx, const Font_CidInfo *info, EStream *stream, Font_CMap **cmap) {
  return readText(ctx, info, stream, cmap, nullptr);
}

// Frees everything the CMap owns, including its charset and the chain of used CMaps, one recursive
// call per level. Pointers taken from it are invalid afterwards.
void Font_CMap_destroy(Font_CMap *c) {
  if (c == nullptr) return;
  Font_Charset_destroy(c->charset);
  Pal_Mem_free(c->oneByte);
  Pal_Mem_free(c->twoByte);
  Pal_Mem_free(c->ranges);
  Pal_Mem_free(c->useName);
  Font_CMap_destroy(c->used);
  Pal_Mem_free(c);
}

// The charset stays the property of the CMap and goes with it; Font_Charset_copy gives one that
// can outlive it.
Font_Charset *Font_CMap_getCharset(const Font_CMap *cmap) { return cmap != nullptr ? cmap->charset : nullptr; }

// Mode 1 gives Unicode, other modes give CIDs plus one; UTF-16 and converter CMaps disregard the
// mode. The caller receives a new string in out.
long Font_CMap_toCharacterCode(Font_CMap *c, int mode, const uint8_t *bytes, size_t length, char16_t **out,
                               WenaxContext *ctx) {
  *out = nullptr;
  if (c->kind == Font_CMap_Utf16) {
    // An odd last byte is left out.
    size_t units = length / 2;
    auto *s = static_cast<char16_t *>(Pal_Mem_malloc((units + 1) * sizeof(char16_t)));
    if (s == nullptr) return Font_Err_NoMemory;
    if (units > 0) memcpy(s, bytes, units * 2);
    s[units] = 0;
    *out = s;
    return 0;
  }
  // Kinds from 0 up are converter encodings, so only CMaps with a negative kind reach the table
  // look-up below.
  if (c->kind >= 0) return Uconv_toUnicodeN(bytes, length, out, static_cast<Uconv_Encoding>(c->kind), ctx);
  UnicodeSink sink;
  // A code takes at least one byte and gives one unit, so the input length is an upper bound for
  // the output.
  if (UnicodeSink_initialise(&sink, static_cast<uint32_t>(length > 0xFFFFFFF ? 0xFFFFFFF : length)) != 0)
    return Font_Err_NoMemory;
  size_t pos = 0;
  while (pos < length) {
    // Look-ups read up to 6 bytes, so near the end of the input the window is filled up with zeros
    // rather than reading past it.
    uint8_t window[6] = {0, 0, 0, 0, 0, 0};
    memcpy(window, bytes + pos, length - pos < 6 ? length - pos : 6);
    uint32_t cid = 0, codeLength = 0;
    lookUp(c, window, &cid, &codeLength);
    // The CMap's own mapping wins; the used CMap is asked only for codes that gave CID 0, and its
    // answer replaces the length too.
    if (cid == 0 && c->used != nullptr) lookUp(c->used, window, &cid, &codeLength);
    // A code of unknown length, or one completed only by the padding, ends the conversion. What
    // was converted so far is still returned as success.
    if (codeLength == 0 || codeLength > length - pos) break;
    // Keeps cid + 1 within 16 bits and the charset index inside its 65536 entries.
    if (cid > 0xFFFE) cid = 0xFFFE;
    char16_t unit;
    if (mode == 1) {
      unit = c->charset != nullptr ? c->charset->unicode[cid] : static_cast<char16_t>(cid);
      if (unit == 0) unit = 0xFFFD;
    } else {
      // The shift by one keeps CID 0 from becoming a NUL inside the string. Font_Charset_toUnicode
      // takes the one off again.
      unit = static_cast<char16_t>(cid + 1);
    }
    if (UnicodeSink_add(&sink, unit) != 0) {
      UnicodeSink_finalise(&sink);
      return Font_Err_NoMemory;
    }
    pos += codeLength;
  }
  *out = UnicodeSink_takeString(&sink);
  return 0;
}

// An ordering that matches no prefix is a success with a null charset, so callers must test the
// pointer as well as the result.
long Font_Charset_load(WenaxContext *ctx, const char *ordering, Font_Charset **charset) {
  *charset = nullptr;
  const char *file = nullptr;
  if (startsWith(ordering, "CNS")) file = "adobe-cns1-ucs2";
  else if (startsWith(ordering, "GB")) file = "adobe-gb1-ucs2";
  else if (startsWith(ordering, "Japan")) file = "adobe-japan1-ucs2";
  else if (startsWith(ordering, "Korea")) file = "adobe-korea1-ucs2";
  if (file == nullptr) return 0;
  char fileName[32];
  // The longest name here has 17 characters, so with ".dat" and the NUL it takes 22 of the 32
  // bytes and the result needs no test.
  fileNameOf(file, ".dat", fileName, sizeof fileName);
  EStream *binary = nullptr;
  // Once the binary file opens, the text file is not tried, even when the binary content yields no
  // charset.
  if (openFile(ctx, 0, fileName, &binary) == 0) {
    *charset = readBinaryCharset(binary);
    EStream_destroy(binary);
    return 0;
  }
  EStream *text = nullptr;
  long err = openFile(ctx, 1, fileName, &text);
  if (err != 0) return err;
  err = Font_Charset_loadFromEStream(text, charset);
  EStream_destroy(text);
  return err;
}

long Font_Charset_loadFromEStream(EStream *stream, Font_Charset **out) {
  *out = nullptr;
  auto *cs = static_cast<Font_Charset *>(Pal_Mem_malloc(sizeof(Font_Charset)));
  if (cs == nullptr) return Font_Err_NoMemory;
  // Starts from the identity mapping, so codes the stream does not mention map to themselves.
  for (uint32_t i = 0; i < 65536; i++) cs->unicode[i] = static_cast<uint16_t>(i);
  PSType1_ObjectStream *tokens = nullptr;
  long err = PSType1_ObjectStream_createFromEStream(stream, &tokens);
  if (err != 0) {
    Pal_Mem_free(cs);
    return err;
  }
  // Accepts strings of one or two bytes, first byte highest. Entries with any other length are
  // skipped without an error and keep the mapping they had.
  auto value = [](const PSType1_Object *t, uint32_t *v) {
    if (t->length == 1) *v = static_cast<uint8_t>(t->bytes[0]);
    else if (t->length == 2) *v = static_cast<uint32_t>(static_cast<uint8_t>(t->bytes[0])) << 8 | static_cast<uint8_t>(t->bytes[1]);
    else return false;
    return true;
  };
  {
    // As in readText, the scope ends the tokens' lives before the token stream is destroyed.
    TokenHolder t, a, b, d;
    bool started = false;
    for (;;) {
      if (t.set(PSType1_ObjectStream_next(tokens)) == nullptr) {
        err = endError(tokens);
        break;
      }
      if (!started) {
        started = PSType1_Object_hasName(t.token, "begincmap");
        continue;
      }
      if (PSType1_Object_hasName(t.token, "endcmap")) break;
      bool range = PSType1_Object_hasName(t.token, "beginbfrange");
      if (!range && !PSType1_Object_hasName(t.token, "beginbfchar")) continue;
      const char *end = range ? "endbfrange" : "endbfchar";
      long typeError = range ? Font_Err_CMapBfRange : Font_Err_CMapBfChar;
      for (;;) {
        if (a.set(PSType1_ObjectStream_next(tokens)) == nullptr) {
          err = endError(tokens);
          break;
        }
        if (PSType1_Object_hasName(a.token, end)) break;
        // The third token is read for ranges only; reading it for a bfchar entry would swallow the
        // start of the next one.
        if (b.set(PSType1_ObjectStream_next(tokens)) == nullptr || (range && d.set(PSType1_ObjectStream_next(tokens)) == nullptr)) {
          err = endError(tokens);
          break;
        }
        PSType1_Object *high = range ? b.token : a.token, *dest = range ? d.token : b.token;
        if (a.token->type != PSType1_String || high->type != PSType1_String) {
          err = typeError;
          break;
        }
        // Must come before the string test on dest, which would refuse the bracket as a type
        // error.
        if (range && PSType1_Object_hasName(dest, "[")) {
          // An array of destinations is read over and ignored.
          for (;;) {
            if (d.set(PSType1_ObjectStream_next(tokens)) == nullptr) {
              err = endError(tokens);
              break;
            }
            if (PSType1_Object_hasName(d.token, "]")) break;
          }
          if (err != 0) break;
          continue;
        }
        if (dest->type != PSType1_String) {
          err = typeError;
          break;
        }
        uint32_t lo, hi, u;
        if (!value(a.token, &lo) || !value(high, &hi) || !value(dest, &u)) continue;
        // For <0041> <0043> <0061> this sets entries 0x41 to 0x43 to 0x61, 0x62 and 0x63. Two-byte
        // limits keep code within the table, and an inverted range does nothing.
        for (uint32_t code = lo; code <= hi; code++, u++) cs->unicode[code] = static_cast<uint16_t>(u);
      }
      // The breaks above leave only the inner loop, so the error has to be tested again to stop
      // the outer one.
      if (err != 0) break;
    }
  }
  PSType1_ObjectStream_destroy(tokens);
  if (err != 0) {
    Pal_Mem_free(cs);
    return err;
  }
  *out = cs;
  return 0;
}

// Takes the CID plus one, as Font_CMap_toCharacterCode gives it in modes other than 1: index 35
// reads entry 34. Without a charset the CID itself is returned. Index 0 wraps round to 0xFFFF.
uint16_t Font_Charset_toUnicode(const Font_Charset *charset, uint32_t index) {
  uint32_t i = index - 1;
  if (charset == nullptr) return static_cast<uint16_t>(i);
  return charset->unicode[i & 0xFFFF];
}

// Makes an independent copy that the caller destroys. Copying no charset succeeds with null, so a
// null result alone does not mean failure.
long Font_Charset_copy(Font_Charset **out, const Font_Charset *charset) {
  *out = nullptr;
  if (charset == nullptr) return 0;
  *out = static_cast<Font_Charset *>(Pal_Mem_malloc(sizeof(Font_Charset)));
  if (*out == nullptr) return Font_Err_NoMemory;
  memcpy(*out, charset, sizeof(Font_Charset));
  return 0;
}

void Font_Charset_destroy(Font_Charset *charset) { Pal_Mem_free(charset); }
