// Picture content of Hangul binary items: the look-up of an item in the compound file's "BinData" storage
// with its two-pass raw inflate, and the content an item gives a picture group: a linked or embedded raster
// image, a played metafile, an OLE object's metafile presentation, or the placeholder.
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "compress/zlib_glue.h"
#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/primitives.h"
#include "fs/file.h"
#include "fs/file_disk.h"
#include "hangul/builder.h"
#include "hangul/docinfo.h"
#include "hangul/drawing.h"
#include "hangul/hwpx_chart.h"
#include "hangul/records.h"
#include "image/subsystem.h"
#include "metafile/wmf_edr.h"
#include "package/ole.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "properties/properties.h"
#include "text/utf8.h"
#include "url/url.h"
#include "wasp/types.h"

namespace {

// Turns one binary item of a Hangul document into content appended to a picture group.
// Hangul_Edr_Image_addImageData branches on the item's kind: a link goes to addLink, while
// embedded items and OLE storages are first loaded whole by Hangul_BinData_read and then played,
// decoded or opened as a compound file. Hangul_Edr_Image_addPackageImage starts from a ready URL
// and needs no item look-up. Loaded bytes travel in Bytes, which frees them on early returns, and
// their size is held to a limit read from the document's properties. Embedded data that cannot be
// loaded or shown ends in the placeholder and a result of 0.
constexpr int32_t kLast = Edr_InsertPosition_LastChild;
constexpr uint32_t kOleFormatMarkers[2] = {0xFFFFFFFEu, 0xFFFFFFFFu};
constexpr const char16_t *kPlaceholderPath = u"/image/unreachable.png";

// Counts UTF-16 units up to the terminator. Null counts as 0, so callers use a zero length to test
// for a null and an empty string at once.
uint32_t length16(const char16_t *s) {
  uint32_t n = 0;
  if (s != nullptr)
    while (s[n] != 0) n++;
  return n;
}

char16_t lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

// Only the three-letter extensions wmf and emf match, in either case: "WMF" is a metafile, "wmfx"
// is not. A null extension has length 0 and takes the raster path.
bool isMetafile(const char16_t *extension) {
  if (length16(extension) != 3) return false;
  const char16_t a = lower(extension[0]), b = lower(extension[1]), c = lower(extension[2]);
  return (a == u'w' || a == u'e') && b == u'm' && c == u'f';
}

// Only upper-case digits are accepted; 'a' gives -1, which matchEntry reports as a bad name.
int hexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// The fallback is returned when there is no document, context or property set. It is also handed
// to the property look-up as the default for the key.
uint32_t setting(Edr *document, const char *key, uint32_t fallback) {
  WenaxContext *ctx = document != nullptr ? Edr_getWenaxContext(document) : nullptr;
  if (ctx == nullptr || ctx->properties == nullptr) return fallback;
  return static_cast<uint32_t>(Pal_Properties_getInt(ctx, ctx->properties, key, static_cast<int32_t>(fallback)));
}

// Owns one allocation and frees it on scope exit. It has no copy guard, so pass it by pointer: a
// copy would free the same block twice.
struct Bytes {
  uint8_t *p = nullptr;
  uint32_t n = 0;
  ~Bytes() { Pal_Mem_free(p); }
  // Hands the block to the caller and clears p so the destructor no longer frees it; n keeps its
  // value.
  uint8_t *release() {
    uint8_t *q = p;
    p = nullptr;
    return q;
  }
};

// Closes the stream on scope exit. In addOleContent this means that the streams are closed before
// addStorage closes the compound file they came from.
struct Stream {
  Ole_stream *s = nullptr;
  ~Stream() { Ole_stream_close(&s); }
};

// Reads a stream whole; its end-of-data code counts as success, a short read does not.
long readWhole(Ole_stream *s, uint32_t limit, Bytes *out) {
  const uint32_t size = Ole_stream_size(s);
  // The declared size is tested before anything is allocated, so an oversized stream costs no
  // memory.
  if (size > limit) return Hangul_Err_NoMemory;
  // An empty stream still gets one byte, so that a null pointer means a failed allocation and
  // nothing else.
  out->p = static_cast<uint8_t *>(Pal_Mem_malloc(size != 0 ? size : 1));
  if (out->p == nullptr) return Hangul_Err_NoMemory;
  uint32_t got = 0;
  long err = Ole_stream_readBlock(s, size, &got, out->p);
  if (err == Ole_Err_EndOfStream) err = 0;
  if (err == 0 && got != size) err = Hangul_Err_BadArgument;
  out->n = got;
  return err;
}

// One inflate pass over the stream: counting into a reusable buffer (output null), or filling output.
long inflatePass(Ole_stream *s, ZLib *z, uint8_t *block, uint8_t *output, uint64_t room, uint32_t limit,
                 uint64_t *total) {
  // The counting pass overwrites this buffer on each step, since only the number of bytes produced
  // matters there.
  uint8_t counting[Hangul_BinData_CountBuffer];
  size_t carry = 0;
  bool lastRead = false;
  *total = 0;
  for (;;) {
    // Unconsumed input sits at the start of block, and the read tops it up behind those carry
    // bytes. With 100 bytes carried, at most Hangul_BinData_ReadBlock - 100 are requested, so the
    // read stays inside the block.
    if (!lastRead && carry < Hangul_BinData_ReadBlock) {
      const uint32_t want = static_cast<uint32_t>(Hangul_BinData_ReadBlock - carry);
      uint32_t got = 0;
      long err = Ole_stream_readBlock(s, want, &got, block + carry);
      if (err == Ole_Err_EndOfStream) err = 0;
      if (err != 0) return err;
      // No read is tried after a short one or one that reaches the end of the stream; later rounds
      // only drain what was carried.
      if (got < want || Ole_stream_eof(s) != 0) lastRead = true;
      carry += got;
    }
    size_t in = carry;
    // When filling, output goes behind what earlier steps wrote and the space shrinks to match, so
    // the pass cannot write more than room bytes. When counting, the whole scratch buffer is
    // offered each time.
    uint8_t *to = output != nullptr ? output + *total : counting;
    const size_t space = output != nullptr ? static_cast<size_t>(room - *total) : sizeof counting;
    size_t out = space;
    int finished = 0;
    // The step takes in and out as the bytes available and leaves in them what is still unused.
    // With carry 500 and in 120 afterwards, 380 bytes were consumed and the last 120 move to the
    // front of the block.
    long err = ZLib_inflateStep(block, &in, to, &out, &finished, z);
    if (err != 0) return err;
    const size_t consumed = carry - in, produced = space - out;
    if (in != 0 && consumed != 0) std::memmove(block, block + consumed, in);
    carry = in;
    *total += produced;
    // Checked after each step, so the counting pass gives up at most one scratch buffer beyond the
    // limit and never goes on to inflate the rest.
    if (*total > limit) return Hangul_Err_NoMemory;
    if (finished) return 0;
    // No progress on the last input: a cut stream, or more output than the first pass counted.
    if (consumed == 0 && produced == 0 && (lastRead || space == 0)) return ZLib_Err_Inflate;
  }
}

// Inflates twice: the first pass finds the exact length, the second fills a buffer of that size.
// On failure out may hold a partly filled block with n still 0, which the caller's Bytes frees.
long inflateItem(Ole_stream *s, uint32_t limit, Bytes *out) {
  ZLib *z = nullptr;
  long err = ZLib_inflateRawInit(&z);
  if (err != 0) return err;
  auto *block = static_cast<uint8_t *>(Pal_Mem_malloc(Hangul_BinData_ReadBlock));
  uint64_t length = 0;
  if (block == nullptr) err = Hangul_Err_NoMemory;
  if (err == 0) err = inflatePass(s, z, block, nullptr, 0, limit, &length);
  // Both the stream and the inflater must return to their start before the second pass; otherwise
  // it would go on from the end of the data.
  if (err == 0) err = Ole_stream_rewind(s);
  if (err == 0) err = ZLib_inflateReset(z);
  if (err == 0) {
    out->p = static_cast<uint8_t *>(Pal_Mem_malloc(length != 0 ? static_cast<size_t>(length) : 1));
    if (out->p == nullptr) err = Hangul_Err_NoMemory;
  }
  uint64_t filled = 0;
  if (err == 0) err = inflatePass(s, z, block, out->p, length, limit, &filled);
  // The second pass must give exactly the counted length, or part of the buffer would be handed
  // out unwritten.
  if (err == 0 && filled != length) err = ZLib_Err_Inflate;
  if (err == 0) out->n = static_cast<uint32_t>(length);
  Pal_Mem_free(block);
  ZLib_inflateFin(z);
  return err;
}

// 0 for the matching entry, -1 to skip it, else the error.
long matchEntry(const char16_t *name, const char16_t *extension, uint16_t id) {
  // The extension is taken after the last dot and tested before the number, so entries of another
  // type are skipped without their names being checked. An entry whose extension fits but whose
  // name is malformed ends the search with an error.
  const uint32_t n = length16(name);
  const char16_t *dot = nullptr;
  for (uint32_t i = 0; i < n; i++)
    if (name[i] == u'.') dot = name + i;
  const char16_t *entryExtension = dot != nullptr ? dot + 1 : nullptr;
  const uint32_t itemLength = length16(extension);
  const bool itemHas = itemLength != 0, entryHas = entryExtension != nullptr && *entryExtension != 0;
  if (itemHas && entryHas) {
    const uint32_t entryLength = length16(entryExtension);
    if (entryLength >= Hangul_BinData_MaxExtension) return Hangul_Err_BadArgument;
    // The comparison is exact, including case: an item with "jpg" does not match an entry ending
    // in ".JPG".
    if (entryLength != itemLength || std::memcmp(entryExtension, extension, itemLength * sizeof(char16_t)) != 0)
      return -1;
  } else if (itemHas != entryHas) {
    return -1;
  }
  // The number is the four hexadecimal digits at indexes 3 to 6, so seven units are the minimum.
  // "BIN001A.png" gives 0, 1, then 1 * 16 + 10 = 26, and matches item id 26.
  if (n < 7) return Hangul_Err_BadArgument;
  uint32_t value = 0;
  for (uint32_t i = 3; i < 7; i++) {
    const int v = hexValue(name[i]);
    if (v < 0) return Hangul_Err_BadArgument;
    value = value << 4 | static_cast<uint32_t>(v);
  }
  if (value != id) return -1;
  // The prefix is tested only once the number fits, so a foreign prefix on an entry with another
  // number is merely skipped.
  if (name[0] != u'B' || name[1] != u'I' || name[2] != u'N') return Hangul_Err_BadArgument;
  return 0;
}

// ---- Content ------------------------------------------------------------------------------------------------

long playMetafile(Edr *document, Edr_Object *group, const uint8_t *data, uint64_t size, const int32_t box[4],
                  const int32_t *frame) {
  return WMF_parse(data, size, document, group, box, frame, 0, 0);
}

long addRaster(Edr *document, Edr_Object *group, Bytes *bytes) {
  File *file = nullptr;
  // The file takes the bytes over, and frees them itself when it cannot be opened.
  long err = File_openMemFss(bytes->p, bytes->n, 1, File_Flag_Read, &file, nullptr, Edr_getWenaxContext(document));
  // Must happen whether or not the open succeeded, since the bytes are no longer ours either way;
  // without it Bytes would free them a second time.
  bytes->release();
  if (err != 0) return err;
  return Edr_Primitive_imageFile(document, group, kLast, nullptr, file, 0, nullptr, nullptr, 0, 0,
                                 Hangul_Image_FileFlags);
}

// The URL of a link: the absolute path, else the relative one, resolved against the document; else the
// prepared URL.
long linkUrl(Edr *document, const Hangul_BinData *item, Url **url) {
  *url = nullptr;
  const char16_t *path = length16(item->absolutePath) != 0 ? item->absolutePath
                         : length16(item->relativePath) != 0 ? item->relativePath
                                                             : nullptr;
  if (path == nullptr) {
    // The prepared URL is used as it stands, with no slash replacement and no resolving against
    // the document. An item with none of the three is an error.
    if (length16(item->url) == 0) return Hangul_Err_BadArgument;
    *url = Url_create(item->url);
    return *url != nullptr ? 0 : Hangul_Err_NoMemory;
  }
  const uint32_t n = length16(path);
  auto *copy = static_cast<char16_t *>(Pal_Mem_malloc((n + 1) * sizeof(char16_t)));
  if (copy == nullptr) return Hangul_Err_NoMemory;
  // Url_replaceSlashes edits its text in place, and the item is const, so a copy is changed
  // instead; n + 1 units include the terminator.
  std::memcpy(copy, path, (n + 1) * sizeof(char16_t));
  Url_replaceSlashes(copy);
  long err = Edr_resolveDependentUrl(document, copy, url);
  Pal_Mem_free(copy);
  if (err == Hangul_Err_NoMemory || (err == 0 && *url == nullptr)) return Hangul_Err_NoMemory;
  // A path that does not resolve, or resolves where the document may not reach, cannot be opened.
  if (err != 0) *url = nullptr;
  return 0;
}

// Whether the link may be opened: inside the document's own directory (unless the setting allows more),
// and a regular local file, never a device or a directory.
bool mayOpen(Edr *document, const Url *url) {
  if (Edr_checkDependentUrl(document, url) != 0) return false;
  char16_t *path = nullptr;
  if (File_getLocalFilename(url, &path, Edr_getWenaxContext(document)) != 0 || path == nullptr) return false;
  // stat takes a byte string, so the UTF-16 path is converted first. A failure at any step here
  // counts as "may not open".
  char *path8 = Ustring_unicodeToUtf8(path);
  Pal_Mem_free(path);
  if (path8 == nullptr) return false;
  struct stat st {};
  const bool regular = ::stat(path8, &st) == 0 && S_ISREG(st.st_mode);
  Pal_Mem_free(path8);
  return regular;
}

// Reads a linked file in 4,096-byte reads up to the limit; a failure or a file beyond the limit is an error.
long readLinked(Edr *document, File *file, uint32_t limit, Bytes *out) {
  uint64_t capacity = 0;
  for (;;) {
    constexpr size_t kRead = File_MaxWindow;
    // Room for a full read is secured before each read. The capacity starts at four reads and then
    // doubles: 16,384 bytes serve the first four reads, and the fifth grows the buffer to 32,768.
    if (uint64_t{out->n} + kRead > capacity) {
      const uint64_t grown = std::max<uint64_t>(capacity * 2, kRead * 4);
      auto *p = static_cast<uint8_t *>(Pal_Mem_realloc(out->p, static_cast<size_t>(grown)));
      if (p == nullptr) return Hangul_Err_NoMemory;
      // The old pointer stays in out until the new block is known to exist, so that a failed
      // growth still leaves Bytes something to free.
      out->p = p;
      capacity = grown;
    }
    size_t got = 0;
    long err = File_readBuffer(file, out->p + out->n, kRead, &got);
    if (err != 0) return err;
    out->n += static_cast<uint32_t>(got);
    if (out->n > limit) return Hangul_Err_NoMemory;
    // A short read marks the end. A file of exactly 8,192 bytes therefore needs a third read,
    // which returns nothing.
    if (got < kRead) return 0;
  }
  (void)document;
}

long addLink(Edr *document, Edr_Object *group, const Hangul_BinData *item, const int32_t box[4]) {
  Url *url = nullptr;
  long err = linkUrl(document, item, &url);
  // A result of 0 with a null URL is linkUrl's way of saying that the path did not resolve; the
  // group then stays empty and the import goes on.
  if (err != 0 || url == nullptr) return err;
  // Destroys the URL on each of the returns below.
  struct UrlHolder {
    Url *u;
    ~UrlHolder() { Url_destroy(u); }
  } holder{url};
  // A link that cannot be opened adds nothing.
  if (!mayOpen(document, url)) return 0;
  if (!isMetafile(item->extension))
    return Edr_Primitive_imageUrl(document, group, kLast, nullptr, url, Hangul_Image_Resolution, 0, 0, 0, 0,
                                  Hangul_Image_UrlFlags);
  File *file = nullptr;
  // A metafile that cannot be opened adds nothing, like a refused link; only one that opens but
  // cannot be read or played gets the placeholder.
  if (File_open(url, File_Flag_Read, &file, nullptr, Edr_getWenaxContext(document)) != 0 || file == nullptr) return 0;
  Bytes bytes;
  err = readLinked(document, file, setting(document, Hangul_MaxLinkedMetafileKey, Hangul_DefaultMaxLinkedMetafile),
                   &bytes);
  File_close(file);
  if (err == 0) err = playMetafile(document, group, bytes.p, bytes.n, box, nullptr);
  return err != 0 ? Hangul_Edr_Image_addPlaceholder(document, group) : 0;
}

// An OLE object: its chart part, or the metafile of its "CONTENTS" stream or of its presentation stream.
long addOleContent(Edr *document, Edr_Object *group, Ole_docFile *ole, const Hangul_ObjectProperties *o,
                   const int32_t box[4], uint32_t limit) {
  // The chart stream is tried first and, when present, decides the result alone: a chart that
  // fails does not fall back to the metafile streams.
  Stream chart;
  if (Ole_stream_openByName(ole, &chart.s, 0, u"OOXMLChartCONTENTS") == 0) {
    // The object's chart part, built over the picture's box; an empty part is refused.
    const uint32_t size = Ole_stream_size(chart.s);
    if (size == 0) return Hangul_Err_BadArgument;
    OwpDrawingml_Chart *reader = nullptr;
    long err = OwpDrawingml_Chart_createFromOle(&reader, chart.s, size);
    const BoundingBox frame{box[0], box[1], box[2], box[3]};
    if (err == 0) err = OwpDrawingml_Chart_emitEdr(reader, document, group, &frame, 0);
    OwpDrawingml_Chart_destroy(reader);
    return err;
  }
  Stream compObj;
  // The literal is split because a hexadecimal escape takes every hex digit that follows. Written
  // as one piece, the C of "CompObj" would join it, giving the character 0x1C followed by
  // "ompObj".
  long err = Ole_stream_openByName(ole, &compObj.s, 0, u"\x0001" u"CompObj");
  uint32_t n = 0, marker = 0;
  // The length at offset 28 says how many bytes to pass over before the marker. With n = 20 the
  // marker is read at 28 + 4 + 20 = 52.
  if (err == 0) err = Ole_stream_seek(compObj.s, 28, 0);
  if (err == 0) err = Ole_stream_readUInt32(compObj.s, &n);
  if (err == 0) err = Ole_stream_seek(compObj.s, n, 1);
  if (err == 0) err = Ole_stream_readUInt32(compObj.s, &marker);
  if (err != 0) return err;
  Bytes bytes;
  // Either marker sends the object to its "CONTENTS" stream, read whole as a metafile; any other
  // value leads to the presentation stream below.
  if (marker == kOleFormatMarkers[0] || marker == kOleFormatMarkers[1]) {
    Stream contents;
    err = Ole_stream_openByName(ole, &contents.s, 0, u"CONTENTS");
    if (err == 0) err = readWhole(contents.s, limit, &bytes);
    const int32_t frame[4] = {0, 0, o->oleExtent[0], o->oleExtent[1]};
    // The object's own extent is passed on only when both sides are positive; otherwise the
    // metafile is played without a frame.
    const bool hasFrame = o->oleExtent[0] > 0 && o->oleExtent[1] > 0;
    if (err == 0) err = playMetafile(document, group, bytes.p, bytes.n, box, hasFrame ? frame : nullptr);
    return err;
  }
  Stream pres;
  err = Ole_stream_openByName(ole, &pres.s, 0, u"\x0002" u"OlePres000");
  uint32_t first = 0, second = 0, values[3] = {};
  if (err == 0) err = Ole_stream_readUInt32(pres.s, &first);
  if (err == 0) err = Ole_stream_readUInt32(pres.s, &second);
  if (err == 0 && (first != 0xFFFFFFFFu || second != 3)) err = Hangul_Err_BadArgument;
  // Two words have been read, so this moves from offset 8 to 28. The three values then lie at 28,
  // 32 and 36, and the metafile data starts at 40. Only the third value, the data size, is used;
  // the first two are read to get past them.
  if (err == 0) err = Ole_stream_seek(pres.s, 20, 1);
  for (uint32_t &v : values)
    if (err == 0) err = Ole_stream_readUInt32(pres.s, &v);
  const uint32_t size = values[2];
  // The size comes from the stream, so it is checked against the limit and the bytes left before
  // it is allocated. In a 100-byte stream 60 bytes remain at offset 40, and a size of 61 is
  // refused. An earlier error skips the test, since the stream may not be open.
  if (err == 0 && (size > limit || size > Ole_stream_size(pres.s) - Ole_stream_tell(pres.s))) err = Hangul_Err_Malformed;
  if (err == 0) {
    bytes.p = static_cast<uint8_t *>(Pal_Mem_malloc(size != 0 ? size : 1));
    if (bytes.p == nullptr) err = Hangul_Err_NoMemory;
  }
  uint32_t got = 0;
  if (err == 0) err = Ole_stream_readBlock(pres.s, size, &got, bytes.p);
  if (err == Ole_Err_EndOfStream) err = 0;
  if (err == 0 && got != size) err = Hangul_Err_Malformed;
  if (err == 0) err = playMetafile(document, group, bytes.p, got, box, nullptr);
  return err;
}

long addStorage(Edr *document, Edr_Object *group, Bytes *bytes, const Hangul_ObjectProperties *o,
                const int32_t box[4], uint32_t limit) {
  // The compound file starts after the first four bytes. Exactly four bytes mean an object without
  // content, which adds nothing; fewer give the placeholder.
  if (bytes->n == 4) return 0;
  if (bytes->n < 4) return Hangul_Edr_Image_addPlaceholder(document, group);
  File *file = nullptr;
  // The data starts inside the caller's block and so cannot be handed over as in addRaster. The
  // caller's Bytes keeps it, and it must outlive the file closed below.
  long err = File_openMemFss(bytes->p + 4, bytes->n - 4, 0, File_Flag_Read, &file, nullptr,
                             Edr_getWenaxContext(document));
  Ole_docFile *ole = nullptr;
  if (err == 0) err = Ole_docFile_openByFileHandle(file, &ole);
  if (err == 0) err = addOleContent(document, group, ole, o, box, limit);
  // The compound file reads through the file handle, so it is closed first.
  if (ole != nullptr) Ole_docFile_close(&ole);
  if (file != nullptr) File_close(file);
  return err != 0 ? Hangul_Edr_Image_addPlaceholder(document, group) : 0;
}

}  // namespace

// A setting of 0 counts as unset and gives the default, so this limit is never 0.
uint32_t Hangul_BinData_limit(Edr *document) {
  const uint32_t limit = setting(document, Hangul_MaxBinDataKey, Hangul_DefaultMaxBinData);
  return limit == 0 ? Hangul_DefaultMaxBinData : limit;
}

// The outputs are cleared before the other arguments are checked, so after an error the caller
// holds null and 0. On success the caller owns the bytes and must free them.
long Hangul_BinData_read(Ole_docFile *file, const Hangul_BinData *item, uint32_t compressedByDefault, uint32_t limit,
                         uint8_t **bytes, uint32_t *size) {
  if (bytes == nullptr || size == nullptr) return Hangul_Err_BadArgument;
  *bytes = nullptr;
  *size = 0;
  if (file == nullptr || item == nullptr) return Hangul_Err_BadArgument;
  int32_t storage = 0;
  long err = Ole_entry_find(file, 0, &storage, u"BinData");
  if (err != 0) return err;
  int32_t entry = 0;
  for (err = Ole_entry_first(file, storage, &entry); err == 0; err = Ole_entry_next(file, storage, &entry)) {
    const char16_t *name = nullptr;
    if ((err = Ole_entry_readName(file, entry, &name)) != 0) return err;
    const long match = matchEntry(name, item->extension, item->id);
    // The skip goes through the loop's step, which puts the result of Ole_entry_next in err. When
    // no entry matches, the code that ended the walk is what the function returns.
    if (match < 0) continue;
    if (match != 0) return match;
    Stream s;
    if ((err = Ole_stream_open(file, &s.s, entry)) != 0) return err;
    if (Ole_stream_size(s.s) == 0) return Hangul_Err_BadArgument;
    // The item's own choice comes first: 1 is compressed, 0 follows the document's default, and
    // any other value is read as stored.
    const bool compressed = item->compression == 1 || (item->compression == 0 && compressedByDefault != 0);
    Bytes out;
    err = compressed ? inflateItem(s.s, limit, &out) : readWhole(s.s, limit, &out);
    if (err != 0) return err;
    *size = out.n;
    *bytes = out.release();
    return 0;
  }
  return err;
}

// Returns 0 on every path, even when no picture could be added, so callers can return its result
// directly to turn a failed picture into a successful import step.
long Hangul_Edr_Image_addPlaceholder(Edr *document, Edr_Object *group) {
  WenaxContext *ctx = document != nullptr ? Edr_getWenaxContext(document) : nullptr;
  const char16_t *root = ctx != nullptr && ctx->image != nullptr ? ctx->image->resourceUrl : nullptr;
  const uint32_t a = length16(root), b = length16(kPlaceholderPath);
  if (a == 0 || group == nullptr) return 0;
  auto *text = static_cast<char16_t *>(Pal_Mem_malloc((a + b + 1) * sizeof(char16_t)));
  if (text == nullptr) return 0;
  std::memcpy(text, root, a * sizeof(char16_t));
  // Copies b + 1 units so that the terminator comes along; the allocation has one unit to spare
  // for it.
  std::memcpy(text + a, kPlaceholderPath, (b + 1) * sizeof(char16_t));
  Url *url = Url_create(text);
  Pal_Mem_free(text);
  // The picture is the engine's own, opened and decoded at once: it is no dependent of the document.
  File *file = nullptr;
  if (url != nullptr && File_open(url, File_Flag_Read, &file, nullptr, ctx) == 0 && file != nullptr)
    (void)Edr_Primitive_imageFile(document, group, kLast, nullptr, file, Hangul_Image_Resolution, nullptr, nullptr, 0,
                                  0, Hangul_Image_FileFlags);
  Url_destroy(url);
  return 0;
}

long Hangul_Edr_Image_addPackageImage(Edr *document, Edr_Object *group, const Hangul_ObjectProperties *o,
                                      const char16_t *format, const Url *url) {
  if (document == nullptr || group == nullptr || o == nullptr) return Hangul_Err_BadArgument;
  // A picture whose item the package does not list has nothing to show but the placeholder.
  if (url == nullptr || Url_getScheme(url) == Url_Scheme_About) return Hangul_Edr_Image_addPlaceholder(document, group);
  // Other images are passed on by URL without being read here, and an error from that call goes
  // back to the caller. Only the metafile path below replaces its errors with the placeholder.
  if (!isMetafile(format))
    return Edr_Primitive_imageUrl(document, group, kLast, nullptr, url, Hangul_Image_Resolution, 0, 0, 0, 0,
                                  Hangul_Image_UrlFlags);
  // Metafiles are played into a box at the origin with the object's width and height, converted
  // from Hangul units to model lengths.
  const int32_t box[4] = {0, 0, Hangul_Edr_unsignedUnitsToLength(o->common.width),
                          Hangul_Edr_unsignedUnitsToLength(o->common.height)};
  File *file = nullptr;
  long err = File_open(url, File_Flag_Read, &file, nullptr, Edr_getWenaxContext(document));
  Bytes bytes;
  if (err == 0 && file == nullptr) err = Hangul_Err_BadArgument;
  if (err == 0) err = readLinked(document, file, Hangul_BinData_limit(document), &bytes);
  if (file != nullptr) File_close(file);
  if (err == 0) err = playMetafile(document, group, bytes.p, bytes.n, box, nullptr);
  return err != 0 ? Hangul_Edr_Image_addPlaceholder(document, group) : 0;
}

long Hangul_Edr_Image_addImageData(Edr *document, Edr_StyleSheet *, Edr_Object *group, Hangul_ObjectProperties *o,
                                   const Hangul_BinData *item, Ole_docFile *file, uint32_t compressedByDefault) {
  if (document == nullptr || group == nullptr || o == nullptr || item == nullptr) return Hangul_Err_BadArgument;
  const int32_t box[4] = {0, 0, Hangul_Edr_unsignedUnitsToLength(o->common.width),
                          Hangul_Edr_unsignedUnitsToLength(o->common.height)};
  // A link needs neither the compound file nor the size limit for embedded items. Errors from
  // addLink are returned as they are, unlike those of the embedded kinds below.
  if (item->kind == 0) return addLink(document, group, item, box);
  // Kind 1 is an embedded picture and kind 2 an OLE storage; an unknown kind adds nothing and is
  // not an error.
  if (item->kind != 1 && item->kind != 2) return 0;
  const uint32_t limit = Hangul_BinData_limit(document);
  Bytes bytes;
  long err = Hangul_BinData_read(file, item, compressedByDefault, limit, &bytes.p, &bytes.n);
  if (err != 0) return Hangul_Edr_Image_addPlaceholder(document, group);
  if (item->kind == 2) return addStorage(document, group, &bytes, o, box, limit);
  if (isMetafile(item->extension))
    err = playMetafile(document, group, bytes.p, bytes.n, box, nullptr);
  else
    err = addRaster(document, group, &bytes);
  return err != 0 ? Hangul_Edr_Image_addPlaceholder(document, group) : 0;
}
