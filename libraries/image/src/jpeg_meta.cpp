// The JPEG metadata reader: APP0 (JFIF, JFXX), APP1 (EXIF) and APP13 (Photoshop resources) segments read
// while the library reads the header, then queries and an enumeration over what they held.
//
// The segment handler runs inside the library, between the caller's jump point and the library, and the
// source manager may jump out of any read: plain code only here, no objects with destructors.
#include "image/jpeg_meta.h"

#include <cstring>

#include "pal/mem.h"

// Indexed by EXIF type number; an entry of 0 means that values of the type are not sized here.
// Check the type against the length of the table before indexing.
const uint8_t exifTagSizes[12] = {0, 1, 1, 2, 4, 8, 0, 0, 0, 4, 8, 0};

namespace {

// The same three values register appHandler and select the reader inside it, so the two places
// must agree.
constexpr int kAppJfif = JPEG_APP0;
constexpr int kAppExif = JPEG_APP0 + 1;
constexpr int kAppPhotoshop = JPEG_APP0 + 13;

// Also used as a tag: Jpeg_MetaData_I_readIfdEntry sets it to tell the IFD loops to stop.
constexpr uint32_t kEndOfData = 0xFFD9;
constexpr uint32_t kShortestExifSegment = 18;
constexpr uint32_t kTiffMagic = 42;
// Tag 2, type 2, count 4 and value field 4. Jpeg_MetaData_I_readIfdEntry consumes the first 8, so
// whoever calls it must consume the last 4 to reach the next entry.
constexpr uint32_t kEntryBytes = 12;

// EXIF tags and types the reader acts on.
constexpr uint32_t kTagXResolution = 282;
constexpr uint32_t kTagYResolution = 283;
constexpr uint32_t kTagResolutionUnit = 296;
constexpr uint32_t kTagExifIfd = 34665;
constexpr uint32_t kTagWidth = 256;
constexpr uint32_t kTagHeight = 257;
constexpr uint32_t kTagCompression = 259;
constexpr uint32_t kTagStripOffsets = 273;
constexpr uint32_t kTagJpegInterchange = 513;
constexpr uint32_t kCompressionJpeg = 6;
constexpr uint32_t kTypeAscii = 2;
constexpr uint32_t kTypeShort = 3;

// Photoshop resources.
constexpr uint32_t kResourceResolution = 1005;
constexpr uint32_t kResourceThumbnailBgr = 1033;
constexpr uint32_t kResourceThumbnailRgb = 1036;
constexpr uint32_t kThumbnailFormatJpeg = 1;
// Counted after the 4-byte format field, so the JPEG data begin 28 bytes into the resource.
constexpr uint32_t kThumbnailHeaderSkip = 24;
constexpr uint32_t kJfxxJpegThumbnail = 0x10;

// Enumeration sequences.
enum : uint32_t {
  // The numbers are the order of the enumeration: nextSequence simply counts up. The three IFDs
  // must stay adjacent, as seekSequenceData tests them as a range.
  kSeqStart = 0,
  kSeqSummary = 1,
  kSeqIfd0 = 2,
  kSeqExifIfd = 3,
  kSeqIfd1 = 4,
  kSeqPhotoshop = 5,
  kSeqJfif = 6,
  kSeqFinished = 7,
};

}  // namespace

// Holds just the position to restore. The progress lives in Jpeg_MetaData_Info, so a decompressor
// can have one enumeration under way at a time.
struct Jpeg_MetaData_Enumerator {
  uint32_t savedPosition;
  uint32_t reserved[5];
};
static_assert(sizeof(Jpeg_MetaData_Enumerator) == 24);

namespace {

// client_data belongs to this reader from installHandler to removeHandler. Null means that no
// handler is installed.
Jpeg_MetaData_Info *infoOf(j_decompress_ptr cinfo) {
  return cinfo != nullptr ? static_cast<Jpeg_MetaData_Info *>(cinfo->client_data) : nullptr;
}

// Valid only if the installed source is the engine's own, with the library's manager as its first
// member. tell and seek are called unchecked and must be set; length may be null.
Jpeg_SourceMgr *sourceOf(j_decompress_ptr cinfo) { return reinterpret_cast<Jpeg_SourceMgr *>(cinfo->src); }

int readByte(j_decompress_ptr cinfo) {
  jpeg_source_mgr *src = cinfo->src;
  // Running dry gives 0xFF and not an error, so callers must bound their loops by position or by
  // kEndOfData.
  if (src->bytes_in_buffer == 0 && (!(*src->fill_input_buffer)(cinfo) || src->bytes_in_buffer == 0)) return 0xFF;
  --src->bytes_in_buffer;
  return *src->next_input_byte++;
}

void skipBytes(j_decompress_ptr cinfo, uint32_t n) {
  if (n > 0) (*cinfo->src->skip_input_data)(cinfo, static_cast<long>(n));
}

uint32_t tell(j_decompress_ptr cinfo) { return (*sourceOf(cinfo)->tell)(cinfo); }

// Seeks unless the position lies past the data (or past the limit when one is given); false then.
bool seekTo(j_decompress_ptr cinfo, uint64_t position, uint64_t limit = 0) {
  Jpeg_SourceMgr *src = sourceOf(cinfo);
  // The position is 64 bits wide so that a base plus a hostile or damaged offset cannot wrap: 0x30
  // + 0xFFFFFFF0 is refused below instead of landing at 0x20.
  if (limit != 0 && position >= limit) return false;
  if (position > UINT32_MAX) return false;
  const uint32_t length = src->length != nullptr ? (*src->length)(cinfo) : 0;
  // A length of 0 counts as unknown and is not checked against.
  if (length != 0 && position >= length) return false;
  (*src->seek)(cinfo, static_cast<uint32_t>(position));
  return true;
}

// An EXIF position relative to the base, inside the segment that holds the EXIF data.
bool seekExif(j_decompress_ptr cinfo, const Jpeg_MetaData_Info *info, uint32_t offset) {
  // Works only once readExif has set exifBase and exifEnd.
  return seekTo(cinfo, uint64_t{info->exifBase} + offset, info->exifEnd);
}

// The thumbnail's size from its SOF0 marker; only baseline thumbnails get one.
void getJpegSize(j_decompress_ptr cinfo, Jpeg_MetaData_Info *info, uint32_t segmentEnd) {
  // Leaves the position wherever the search stops, so callers must seek afterwards. Without an
  // SOF0 marker the stored size stays as it was.
  if (!seekTo(cinfo, info->thumbnailPosition, segmentEnd)) return;
  if (Jpeg_MetaData_I_readBytesBe(cinfo, 2) != 0xFFD8) return;
  for (;;) {
    // Ends the walk for data that never show an end marker; each pass moves on by at least 4
    // bytes.
    if (tell(cinfo) >= segmentEnd) return;
    const uint32_t marker = Jpeg_MetaData_I_readBytesBe(cinfo, 2);
    if (marker == kEndOfData) return;
    if (marker == 0xFFC0) {
      // Steps over the marker's length (2) and the sample precision (1). The height comes before
      // the width.
      skipBytes(cinfo, 3);
      info->thumbnailHeight = Jpeg_MetaData_I_readBytesBe(cinfo, 2);
      info->thumbnailWidth = Jpeg_MetaData_I_readBytesBe(cinfo, 2);
      return;
    }
    const uint32_t length = Jpeg_MetaData_I_readBytesBe(cinfo, 2);
    // The length includes its own 2 bytes, so a smaller one is damaged and the subtraction below
    // would wrap.
    if (length < 2) return;
    skipBytes(cinfo, length - 2);
  }
}

// ---- Segments ----

void readPhotoshop(j_decompress_ptr cinfo, Jpeg_MetaData_Info *info, uint32_t segmentEnd) {
  // 13 characters and the terminating zero.
  char name[14];
  Jpeg_MetaData_I_readString(cinfo, sizeof name, name);
  if (std::strcmp(name, "Photoshop 3.0") != 0) return;
  for (;;) {
    if (tell(cinfo) + 4 > segmentEnd) return;
    char sig[4];
    for (char &c : sig) c = static_cast<char>(readByte(cinfo));
    if (std::memcmp(sig, "8BIM", 4) != 0) return;
    const uint32_t id = Jpeg_MetaData_I_readBytesBe(cinfo, 2);
    const uint32_t nameLength = Jpeg_MetaData_I_readBytesBe(cinfo, 1);
    readByte(cinfo);
    // The length byte and the name together are padded to an even size, and two bytes are already
    // read. Length 0 or 1 needs no more; length 2 makes 3, padded to 4, so 2 more are skipped;
    // length 3 makes 4, again 2 more.
    if (nameLength > 1) skipBytes(cinfo, nameLength & 0xFE);
    uint32_t size = Jpeg_MetaData_I_readBytesBe(cinfo, 4);
    // The limit also keeps the rounding up to an even size from overflowing.
    if (size > Jpeg_MetaData_MaxPhotoshopResource) return;
    size += size & 1;
    // Remembered so that the seek at the end of the loop finds the next resource however far the
    // branches below have read.
    const uint32_t data = tell(cinfo);
    if (id == kResourceResolution) {
      // The resolution is 16.16 fixed point and only the whole part is kept: 0x00480000 gives 72.
      info->photoshopXResolution = Jpeg_MetaData_I_readBytesBe(cinfo, 4) >> 16;
      info->photoshopUnit = Jpeg_MetaData_I_readBytesBe(cinfo, 2);
      skipBytes(cinfo, 2);
      info->photoshopYResolution = Jpeg_MetaData_I_readBytesBe(cinfo, 4) >> 16;
      skipBytes(cinfo, 4);
      // Any position but 0 marks the Photoshop group as present for queries and enumeration.
      info->photoshopPosition = data;
    } else if (id == kResourceThumbnailBgr || id == kResourceThumbnailRgb) {
      if (Jpeg_MetaData_I_readBytesBe(cinfo, 4) == kThumbnailFormatJpeg) {
        skipBytes(cinfo, kThumbnailHeaderSkip);
        // Must be stored before getJpegSize, which seeks to it.
        info->thumbnailPosition = tell(cinfo);
        getJpegSize(cinfo, info, segmentEnd);
        info->thumbnailKind = id == kResourceThumbnailBgr ? Jpeg_MetaData_Thumbnail_Bgr : Jpeg_MetaData_Thumbnail_Rgb;
      }
    }
    if (!seekTo(cinfo, uint64_t{data} + size, segmentEnd)) return;
  }
}

// One rational at an offset from the base: numerator / denominator, nothing when the denominator is 0.
bool readRational(j_decompress_ptr cinfo, Jpeg_MetaData_Info *info, uint32_t *value) {
  // Reads the entry's value field as an offset and comes back to just behind it, so the caller has
  // nothing left to skip. *value is left alone on failure. The division drops the fraction: 7201 /
  // 100 gives 72.
  const uint32_t offset = Jpeg_MetaData_I_readBytes(cinfo, 4, info->byteOrder);
  const uint32_t back = tell(cinfo);
  bool got = false;
  if (seekExif(cinfo, info, offset)) {
    const uint32_t num = Jpeg_MetaData_I_readBytes(cinfo, 4, info->byteOrder);
    const uint32_t den = Jpeg_MetaData_I_readBytes(cinfo, 4, info->byteOrder);
    if (den != 0) {
      *value = num / den;
      got = true;
    }
  }
  (*sourceOf(cinfo)->seek)(cinfo, back);
  return got;
}

void readExif(j_decompress_ptr cinfo, Jpeg_MetaData_Info *info, uint32_t segmentEnd) {
  char name[6];
  Jpeg_MetaData_I_readString(cinfo, sizeof name, name);
  if (std::strcmp(name, "Exif") != 0) return;
  // The string read stopped after "Exif" and its zero, 5 bytes; this takes the second zero, so
  // that base falls on the byte order mark, from which EXIF offsets count.
  skipBytes(cinfo, 1);
  const uint32_t base = tell(cinfo);
  // Both marks consist of two equal bytes, so they read the same before the order is known.
  const uint32_t order = Jpeg_MetaData_I_readBytesBe(cinfo, 2);
  if (order != Jpeg_MetaData_ByteOrder_Big && order != Jpeg_MetaData_ByteOrder_Little) return;
  if (Jpeg_MetaData_I_readBytes(cinfo, 2, order) != kTiffMagic) return;
  // These three must be set before the first seekExif or readRational, which depend on them.
  info->exifBase = base;
  info->exifEnd = segmentEnd;
  info->byteOrder = order;
  const uint32_t ifd0 = Jpeg_MetaData_I_readBytes(cinfo, 4, order);
  if (ifd0 == 0 || !seekExif(cinfo, info, ifd0)) return;
  info->ifd0Offset = ifd0;
  info->ifd0Entries = Jpeg_MetaData_I_readBytes(cinfo, 2, order);
  // Each branch must consume exactly the 4-byte value field; otherwise the following entries, and
  // the IFD1 offset after them, would be read from the wrong place.
  for (uint32_t i = 0; i < info->ifd0Entries; ++i) {
    Jpeg_IfdEntry e;
    Jpeg_MetaData_I_readIfdEntry(cinfo, order, &e);
    if (e.tag == kEndOfData) break;
    if (e.tag == kTagXResolution) {
      readRational(cinfo, info, &info->exifXResolution);
    } else if (e.tag == kTagYResolution) {
      readRational(cinfo, info, &info->exifYResolution);
    } else if (e.tag == kTagResolutionUnit) {
      // A 2-byte value sits at the front of the 4-byte field; the rest is padding.
      info->exifUnit = Jpeg_MetaData_I_readBytes(cinfo, 2, order);
      skipBytes(cinfo, 2);
    } else if (e.tag == kTagExifIfd) {
      const uint32_t offset = Jpeg_MetaData_I_readBytes(cinfo, 4, order);
      const uint32_t back = tell(cinfo);
      if (seekExif(cinfo, info, offset)) {
        // Only the place and the entry count are noted. The entries themselves are read when a
        // query or an enumeration asks.
        info->exifIfdOffset = offset;
        info->exifIfdEntries = Jpeg_MetaData_I_readBytes(cinfo, 2, order);
      }
      (*sourceOf(cinfo)->seek)(cinfo, back);
    } else {
      skipBytes(cinfo, 4);
    }
  }
  // The offset of the next IFD follows the last entry directly. 0 means there is none.
  const uint32_t ifd1 = Jpeg_MetaData_I_readBytes(cinfo, 4, order);
  if (ifd1 == 0 || uint64_t{base} + ifd1 >= segmentEnd || !seekExif(cinfo, info, ifd1)) return;
  info->ifd1Offset = ifd1;
  info->ifd1Entries = Jpeg_MetaData_I_readBytes(cinfo, 2, order);
  // Stands when IFD1 has no compression tag; the thumbnail is then dropped as not being JPEG.
  uint32_t compression = 1;
  // 0 means none found. base + value can wrap in 32 bits, which the later test thumbnail < base
  // catches.
  uint32_t thumbnail = 0;
  for (uint32_t i = 0; i < info->ifd1Entries; ++i) {
    Jpeg_IfdEntry e;
    Jpeg_MetaData_I_readIfdEntry(cinfo, order, &e);
    if (e.tag == kEndOfData) break;
    uint32_t value;
    // Reading 4 bytes would go wrong in big-endian files, where a short 6 would come out as
    // 0x00060000.
    if (e.type == kTypeShort) {
      value = Jpeg_MetaData_I_readBytes(cinfo, 2, order);
      skipBytes(cinfo, 2);
    } else {
      value = Jpeg_MetaData_I_readBytes(cinfo, 4, order);
    }
    if (e.tag == kTagWidth) info->thumbnailWidth = value;
    else if (e.tag == kTagHeight) info->thumbnailHeight = value;
    else if (e.tag == kTagCompression) compression = value;
    else if (e.tag == kTagStripOffsets || e.tag == kTagJpegInterchange) thumbnail = base + value;
  }
  // A thumbnail that would begin at or past the segment's end is not there.
  if (compression != kCompressionJpeg || thumbnail == 0 || thumbnail < base || thumbnail >= segmentEnd) {
    // Size tags may have been stored before the thumbnail proved unusable, so they are cleared
    // again, as is a position set by an earlier segment.
    info->thumbnailPosition = 0;
    info->thumbnailWidth = 0;
    info->thumbnailHeight = 0;
  } else {
    info->thumbnailPosition = thumbnail;
    info->thumbnailKind = Jpeg_MetaData_Thumbnail_Rgb;
  }
}

void readJfif(j_decompress_ptr cinfo, Jpeg_MetaData_Info *info, uint32_t segmentEnd) {
  // Set before the name is checked, so it points at the name, just behind the length field. Any
  // value but 0 makes the JFIF group available.
  info->jfifPosition = tell(cinfo);
  char name[5];
  Jpeg_MetaData_I_readString(cinfo, sizeof name, name);
  if (std::strcmp(name, "JFIF") == 0) {
    skipBytes(cinfo, 2);
    info->jfifUnit = Jpeg_MetaData_I_readBytesBe(cinfo, 1);
    info->jfifXDensity = Jpeg_MetaData_I_readBytesBe(cinfo, 2);
    info->jfifYDensity = Jpeg_MetaData_I_readBytesBe(cinfo, 2);
    // A density of 0 says nothing, so the unit is withdrawn and querySummary passes over JFIF.
    if (info->jfifXDensity == 0 || info->jfifYDensity == 0) info->jfifUnit = Jpeg_MetaData_NoUnit;
  } else if (std::strcmp(name, "JFXX") == 0) {
    if (Jpeg_MetaData_I_readBytesBe(cinfo, 1) == kJfxxJpegThumbnail) {
      info->thumbnailPosition = tell(cinfo);
      info->thumbnailKind = Jpeg_MetaData_Thumbnail_Rgb;
      getJpegSize(cinfo, info, segmentEnd);
    }
  }
}

boolean appHandler(j_decompress_ptr cinfo) {
  // The library calls this with the marker's code in unread_marker and the position at the length
  // field.
  Jpeg_MetaData_Info *info = infoOf(cinfo);
  const uint32_t p = tell(cinfo);
  const uint32_t length = Jpeg_MetaData_I_readBytesBe(cinfo, 2);
  // The length counts its own 2 bytes: a field at 100 holding 16 ends the segment at 116.
  const uint32_t end = p + length;
  if (info != nullptr && length >= 2) {
    if (cinfo->unread_marker == kAppPhotoshop) readPhotoshop(cinfo, info, end);
    else if (cinfo->unread_marker == kAppExif && length > kShortestExifSegment) readExif(cinfo, info, end);
    else if (cinfo->unread_marker == kAppJfif) readJfif(cinfo, info, end);
  }
  // Back to the segment's end whatever the segment held; a length below 2 still moves on past the field.
  (*sourceOf(cinfo)->seek)(cinfo, length >= 2 ? end : p + 2);
  // TRUE means the marker is dealt with; FALSE would suspend the library to wait for more data.
  return TRUE;
}

// ---- Tag search ----

bool readFoundValue(j_decompress_ptr cinfo, const Jpeg_MetaData_Info *info, const Jpeg_IfdEntry &e,
                    Jpeg_MetaData_Query *q) {
  // Expects the position at the value field of e and leaves it just behind. The entry's type, not
  // the query, decides how the value is read.
  switch (e.type) {
    case 1:
    case 3:
    case 4:
    case 5:
    case 9:
    case 10:
      Jpeg_MetaData_I_readExifTagValue(cinfo, e.count, q, info->exifBase, info->byteOrder, e.type);
      return q->size != 0;
    case kTypeAscii: {
      // A null value asks for the length: size becomes the character count. A buffer of size 0
      // counts as not found.
      if (q->value == nullptr || q->size == 0) {
        skipBytes(cinfo, 4);
        if (q->value == nullptr) q->size = e.count;
        else q->size = 0;
        return q->size != 0;
      }
      const uint64_t capacity = q->size;
      const int n = static_cast<int>(capacity < e.count ? capacity : e.count);
      if (e.count <= 4) {
        // Up to 4 characters lie in the value field itself. The string read may stop early at a
        // zero, so the position is set from start and not from where it stopped.
        const uint32_t start = tell(cinfo);
        if (n > 0) Jpeg_MetaData_I_readString(cinfo, n, static_cast<char *>(q->value));
        (*sourceOf(cinfo)->seek)(cinfo, start + 4);
        return true;
      }
      const uint32_t offset = Jpeg_MetaData_I_readBytes(cinfo, 4, info->byteOrder);
      const uint32_t back = tell(cinfo);
      bool got = false;
      if (n > 0 && seekExif(cinfo, info, offset)) {
        // A short buffer gets a cut but terminated string: 4 bytes for "Canon" hold "Can".
        Jpeg_MetaData_I_readString(cinfo, n, static_cast<char *>(q->value));
        got = true;
      }
      (*sourceOf(cinfo)->seek)(cinfo, back);
      if (!got) q->size = 0;
      return got;
    }
    default:
      skipBytes(cinfo, 4);
      q->size = 0;
      return false;
  }
}

// Searches the IFD at the offset, and the Exif IFDs it points to, for the query's tag; the position is
// restored. visited holds every IFD the query has searched, so that a chain back to one of them ends it and
// the query reads each at most once.
bool findTagInIfd(j_decompress_ptr cinfo, Jpeg_MetaData_Info *info, uint32_t offset, Jpeg_MetaData_Query *q,
                  uint32_t *visited, int *visitedCount) {
  for (int i = 0; i < *visitedCount; ++i)
    if (visited[i] == offset) return false;
  // The array has this many slots, so the test also protects the write below.
  if (*visitedCount >= Jpeg_MetaData_MaxIfdDepth) return false;
  visited[(*visitedCount)++] = offset;
  const uint32_t back = tell(cinfo);
  bool found = false;
  if (seekExif(cinfo, info, offset)) {
    const uint32_t entries = Jpeg_MetaData_I_readBytes(cinfo, 2, info->byteOrder);
    const auto tag = static_cast<uint32_t>(q->item);
    for (uint32_t i = 0; i < entries; ++i) {
      Jpeg_IfdEntry e;
      Jpeg_MetaData_I_readIfdEntry(cinfo, info->byteOrder, &e);
      if (e.tag == kEndOfData) break;
      // The pointer is followed unless the query asks for the pointer tag itself.
      if (e.tag == kTagExifIfd && tag != kTagExifIfd) {
        const uint32_t inner = Jpeg_MetaData_I_readBytes(cinfo, 4, info->byteOrder);
        if (inner == offset) break;
        if (findTagInIfd(cinfo, info, inner, q, visited, visitedCount)) {
          found = true;
          break;
        }
        // The value field is already consumed and the inner search came back to this position, so
        // there is nothing to skip.
        continue;
      }
      if (e.tag == tag) {
        // The first entry with the tag settles the search of this IFD, even if its value cannot be
        // read.
        found = readFoundValue(cinfo, info, e, q);
        break;
      }
      skipBytes(cinfo, 4);
    }
  }
  (*sourceOf(cinfo)->seek)(cinfo, back);
  return found;
}

// Writes a 32-bit integer, so a non-null buffer needs room for 4 bytes. memcpy spares it any
// alignment. With a null buffer only the size is given.
bool answer(Jpeg_MetaData_Query *q, uint32_t value) {
  if (q->value != nullptr) {
    const auto v = static_cast<int32_t>(value);
    std::memcpy(q->value, &v, sizeof v);
  }
  q->size = 4;
  return true;
}

bool querySummary(const Jpeg_MetaData_Info *info, Jpeg_MetaData_Query *q) {
  const uint32_t *x, *y, *unit;
  // The first source with a unit wins, in the order EXIF, Photoshop, JFIF. Both resolutions and
  // the unit come from that one source, so they are never mixed.
  if (info->exifUnit != Jpeg_MetaData_NoUnit) {
    x = &info->exifXResolution;
    y = &info->exifYResolution;
    unit = &info->exifUnit;
  } else if (info->photoshopUnit != Jpeg_MetaData_NoUnit) {
    x = &info->photoshopXResolution;
    y = &info->photoshopYResolution;
    unit = &info->photoshopUnit;
  } else if (info->jfifUnit != Jpeg_MetaData_NoUnit) {
    x = &info->jfifXDensity;
    y = &info->jfifYDensity;
    unit = &info->jfifUnit;
  } else {
    return false;
  }
  switch (q->item) {
    case 0:
      return answer(q, *x);
    case 1:
      return answer(q, *y);
    case 2:
      // EXIF numbers inch as 2 and centimetre as 3, where the other two sources use 1 and 2, so
      // EXIF is translated and they pass through.
      if (info->exifUnit != Jpeg_MetaData_NoUnit)
        return answer(q, info->exifUnit == 2 ? 1 : info->exifUnit == 3 ? 2 : 3);
      return answer(q, *unit);
    case 3:
      return answer(q, info->thumbnailWidth);
    case 4:
      return answer(q, info->thumbnailHeight);
    case 5:
      return answer(q, info->thumbnailPosition);
    case 6:
      return answer(q, info->thumbnailKind);
    default:
      return false;
  }
}

bool queryOne(j_decompress_ptr cinfo, Jpeg_MetaData_Info *info, Jpeg_MetaData_Query *q) {
  switch (q->group) {
    case Jpeg_MetaData_Group_Summary:
      return querySummary(info, q);
    case Jpeg_MetaData_Group_Jfif:
      // 0 is the value from installation and means that no such segment was read.
      if (info->jfifPosition == 0) return false;
      if (q->item == 0) return answer(q, info->jfifXDensity);
      if (q->item == 1) return answer(q, info->jfifYDensity);
      if (q->item == 2) return answer(q, info->jfifUnit);
      return false;
    case Jpeg_MetaData_Group_Exif: {
      if (info->ifd0Offset == 0) return false;
      // Shared by both searches, so an IFD reached from IFD0 is not read again from IFD1.
      uint32_t visited[Jpeg_MetaData_MaxIfdDepth];
      int visitedCount = 0;
      // IFD0 comes first, so its tags win over the thumbnail's tags of the same number in IFD1.
      if (findTagInIfd(cinfo, info, info->ifd0Offset, q, visited, &visitedCount)) return true;
      return info->ifd1Offset != 0 && findTagInIfd(cinfo, info, info->ifd1Offset, q, visited, &visitedCount);
    }
    case Jpeg_MetaData_Group_Photoshop:
      if (info->photoshopPosition == 0) return false;
      if (q->item == 0) return answer(q, info->photoshopXResolution);
      if (q->item == 1) return answer(q, info->photoshopYResolution);
      if (q->item == 2) return answer(q, info->photoshopUnit);
      return false;
    default:
      return false;
  }
}

// ---- Enumeration ----

void nextSequence(Jpeg_MetaData_Info *info) {
  // Moves to the next sequence that has something to report, or to kSeqFinished. The counting
  // starts one past the current sequence, so kSeqStart leads to the summary.
  uint32_t s = info->enumSequence;
  info->enumEntriesRead = 0;
  info->enumEntries = 0;
  while (++s < kSeqFinished) {
    if (s == kSeqSummary && (info->exifUnit != Jpeg_MetaData_NoUnit || info->photoshopUnit != Jpeg_MetaData_NoUnit ||
                             info->jfifUnit != Jpeg_MetaData_NoUnit)) {
      info->enumSummaryCounter = 0;
      break;
    }
    const uint32_t offset = s == kSeqIfd0 ? info->ifd0Offset : s == kSeqExifIfd ? info->exifIfdOffset
                                                              : s == kSeqIfd1  ? info->ifd1Offset
                                                                               : 0;
    if (offset != 0) {
      info->enumEntries = s == kSeqIfd0 ? info->ifd0Entries : s == kSeqExifIfd ? info->exifIfdEntries
                                                                              : info->ifd1Entries;
      // The 2 bytes hold the entry count, so this is the first entry. An IFD with no entries is
      // passed over.
      info->enumDataPosition = info->exifBase + offset + 2;
      if (info->enumEntries != 0) break;
      continue;
    }
    if (s == kSeqPhotoshop && info->photoshopPosition != 0) {
      info->enumPhotoshopCounter = 0;
      info->enumDataPosition = info->photoshopPosition;
      break;
    }
    if (s == kSeqJfif && info->jfifPosition != 0) {
      info->enumJfifCounter = 0;
      info->enumDataPosition = info->jfifPosition;
      break;
    }
  }
  info->enumSequence = s;
  info->enumStep = s;
}

void seekSequenceData(j_decompress_ptr cinfo, Jpeg_MetaData_Info *info) {
  // The other sequences are answered from the info record and need no position. seekExif adds the
  // base again, hence the subtraction.
  if (info->enumSequence >= kSeqIfd0 && info->enumSequence <= kSeqIfd1)
    seekExif(cinfo, info, info->enumDataPosition - info->exifBase);
}

}  // namespace

// ---- Readers ----

uint32_t Jpeg_MetaData_I_readBytesBe(j_decompress_ptr cinfo, int n) {
  uint32_t v = 0;
  // At most 4 bytes are read, whatever n says.
  for (int i = 0; i < n && i < 4; ++i) v = (v << 8) | static_cast<uint32_t>(readByte(cinfo));
  return v;
}

uint32_t Jpeg_MetaData_I_readBytes(j_decompress_ptr cinfo, int n, uint32_t byteOrder) {
  // Any order but big-endian is read as little-endian; readExif has already refused other marks.
  // The bytes 2A 00 then give 42.
  if (byteOrder == Jpeg_MetaData_ByteOrder_Big) return Jpeg_MetaData_I_readBytesBe(cinfo, n);
  uint32_t v = 0;
  for (int i = 0; i < n && i < 4; ++i) v |= static_cast<uint32_t>(readByte(cinfo)) << (8 * i);
  return v;
}

void Jpeg_MetaData_I_readIfdEntry(j_decompress_ptr cinfo, uint32_t byteOrder, Jpeg_IfdEntry *entry) {
  entry->tag = Jpeg_MetaData_I_readBytes(cinfo, 2, byteOrder);
  entry->type = Jpeg_MetaData_I_readBytes(cinfo, 2, byteOrder);
  entry->count = Jpeg_MetaData_I_readBytes(cinfo, 4, byteOrder);
  // The source hands out 0xFF 0xD9 once the data are exhausted.
  if (entry->count == 0xFFD9FFD9 || entry->count == 0xD9FFD9FF) {
    entry->tag = kEndOfData;
    entry->count = 0;
  }
}

void Jpeg_MetaData_I_readString(j_decompress_ptr cinfo, int n, char *buffer) {
  if (n <= 0) return;
  for (int i = 0; i < n; ++i) {
    const char c = static_cast<char>(readByte(cinfo));
    buffer[i] = c;
    // Stops behind the zero, so fewer than n bytes may have been consumed; callers must not count
    // on n.
    if (c == 0) break;
  }
  // Overwrites the n-th character when no zero was met, so n must include room for the terminator.
  buffer[n - 1] = 0;
}

void Jpeg_MetaData_I_readExifTagValue(j_decompress_ptr cinfo, uint32_t count, Jpeg_MetaData_Query *query,
                                      uint32_t base, uint32_t byteOrder, uint32_t type) {
  const uint32_t size = type < sizeof exifTagSizes ? exifTagSizes[type] : 0;
  // A null value asks how many values there are: size becomes a count, not a number of bytes.
  if (query->value == nullptr) {
    skipBytes(cinfo, 4);
    query->size = count;
    return;
  }
  if (size == 0 || query->size < size) {
    skipBytes(cinfo, 4);
    query->size = 0;
    return;
  }
  if (type != 1 && type != 3 && type != 4 && type != 5 && type != 9 && type != 10) return;
  // Only whole values are copied: a 10-byte buffer takes two of 4 bytes each and leaves 2 bytes
  // unused.
  uint64_t fits = query->size / size;
  const uint32_t n = static_cast<uint32_t>(fits < count ? fits : count);
  auto *out = static_cast<uint8_t *>(query->value);
  auto readValues = [&]() {
    for (uint32_t i = 0; i < n; ++i) {
      if (size == 1) {
        out[i] = static_cast<uint8_t>(Jpeg_MetaData_I_readBytes(cinfo, 1, byteOrder));
      } else if (size == 2) {
        const auto v = static_cast<uint16_t>(Jpeg_MetaData_I_readBytes(cinfo, 2, byteOrder));
        // Values are stored in the machine's own byte order; memcpy allows an unaligned buffer.
        std::memcpy(out + size_t{i} * 2, &v, 2);
      } else if (size == 4) {
        const uint32_t v = Jpeg_MetaData_I_readBytes(cinfo, 4, byteOrder);
        std::memcpy(out + size_t{i} * 4, &v, 4);
      } else {
        // Braces evaluate from left to right, so the numerator is read before the denominator. Two
        // function arguments would not guarantee that.
        const uint32_t v[2] = {Jpeg_MetaData_I_readBytes(cinfo, 4, byteOrder),
                               Jpeg_MetaData_I_readBytes(cinfo, 4, byteOrder)};
        std::memcpy(out + size_t{i} * 8, v, 8);
      }
    }
  };
  // Values of up to 4 bytes in total lie in the value field itself. The test takes the entry's
  // full count and not n, since a small buffer does not change where the file put the data.
  if (uint64_t{count} * size <= 4) {
    const uint32_t start = tell(cinfo);
    readValues();
    (*sourceOf(cinfo)->seek)(cinfo, start + 4);
    return;
  }
  const uint32_t offset = Jpeg_MetaData_I_readBytes(cinfo, 4, byteOrder);
  const uint32_t back = tell(cinfo);
  const Jpeg_MetaData_Info *info = infoOf(cinfo);
  const uint64_t limit = info != nullptr ? info->exifEnd : 0;
  if (seekTo(cinfo, uint64_t{base} + offset, limit)) {
    readValues();
    // From here size is the number of values copied, no longer bytes.
    query->size = n;
  } else {
    query->size = 0;
  }
  (*sourceOf(cinfo)->seek)(cinfo, back);
}

// ---- Interface ----

long Jpeg_MetaData_installHandler(j_decompress_ptr cinfo) {
  // Call it after the decompressor is created and before the header is read, since the segments
  // pass by during that read.
  if (cinfo == nullptr) return Jpeg_MetaData_Err_BadArgument;
  // Any non-null client_data is taken for an installed handler. jpeg_CreateDecompress keeps the
  // field as it found it, so the caller must null it before creating the object.
  if (cinfo->client_data != nullptr) return 0;
  auto *info = static_cast<Jpeg_MetaData_Info *>(Pal_Mem_calloc(1, sizeof(Jpeg_MetaData_Info)));
  if (info == nullptr) return Jpeg_MetaData_Err_NoMemory;
  // The zeros from calloc mean "absent" for positions and offsets, but absence of a unit has its
  // own value.
  info->exifUnit = info->jfifUnit = info->photoshopUnit = Jpeg_MetaData_NoUnit;
  cinfo->client_data = info;
  jpeg_set_marker_processor(cinfo, kAppJfif, appHandler);
  jpeg_set_marker_processor(cinfo, kAppExif, appHandler);
  jpeg_set_marker_processor(cinfo, kAppPhotoshop, appHandler);
  return 0;
}

// The record does not come from the library's pools, so jpeg_destroy does not release it. The
// processors stay registered; without a record appHandler just moves past the segments. userData
// remains the caller's.
long Jpeg_MetaData_removeHandler(j_decompress_ptr cinfo) {
  Jpeg_MetaData_Info *info = infoOf(cinfo);
  if (info == nullptr) return Jpeg_MetaData_Err_BadArgument;
  cinfo->client_data = nullptr;
  Pal_Mem_free(info);
  return 0;
}

long Jpeg_MetaData_setUserData(j_decompress_ptr cinfo, void *userData) {
  Jpeg_MetaData_Info *info = infoOf(cinfo);
  if (info == nullptr) return Jpeg_MetaData_Err_BadArgument;
  // A substitute for client_data, which this reader occupies.
  info->userData = userData;
  return 0;
}

void *Jpeg_MetaData_getUserData(j_decompress_ptr cinfo) {
  Jpeg_MetaData_Info *info = infoOf(cinfo);
  return info != nullptr ? info->userData : nullptr;
}

// Success means that at least one query was answered. Those that were not have size 0, so callers
// must look at each.
long Jpeg_MetaData_get(j_decompress_ptr cinfo, Jpeg_MetaData_Query *queries, size_t count) {
  Jpeg_MetaData_Info *info = infoOf(cinfo);
  if (info == nullptr || queries == nullptr || count == 0) return Jpeg_MetaData_Err_BadArgument;
  bool any = false;
  for (size_t i = 0; i < count; ++i) {
    if (queryOne(cinfo, info, &queries[i])) any = true;
    else queries[i].size = 0;
  }
  return any ? 0 : Jpeg_MetaData_Err_NotFound;
}

long Jpeg_MetaData_Enum_start(j_decompress_ptr cinfo, Jpeg_MetaData_Enumerator **enumerator) {
  Jpeg_MetaData_Info *info = infoOf(cinfo);
  if (info == nullptr || enumerator == nullptr) return Jpeg_MetaData_Err_BadArgument;
  *enumerator = nullptr;
  // Restarts the progress in the info record, which also abandons an enumeration still under way.
  info->enumSequence = kSeqStart;
  nextSequence(info);
  if (info->enumSequence == kSeqFinished) return Jpeg_MetaData_Err_NotFound;
  auto *e = static_cast<Jpeg_MetaData_Enumerator *>(Pal_Mem_calloc(1, sizeof(Jpeg_MetaData_Enumerator)));
  if (e == nullptr) return Jpeg_MetaData_Err_NoMemory;
  // Taken before the first seek, so that Jpeg_MetaData_Enum_end can put the source back where
  // decoding left it.
  e->savedPosition = tell(cinfo);
  info->enumSavedPosition = e->savedPosition;
  seekSequenceData(cinfo, info);
  *enumerator = e;
  return 0;
}

long Jpeg_MetaData_Enum_getNext(j_decompress_ptr cinfo, Jpeg_MetaData_Query *query) {
  Jpeg_MetaData_Info *info = infoOf(cinfo);
  if (info == nullptr || query == nullptr) return Jpeg_MetaData_Err_BadArgument;
  // kSeqStart is 0, so a freshly installed record counts as having no enumeration.
  if (info->enumSequence >= kSeqFinished || info->enumSequence == kSeqStart) return Jpeg_MetaData_Err_NotFound;
  bool last = false;
  switch (info->enumStep) {
    case kSeqSummary: {
      // The caller's buffer is passed on, so a non-null value must have room for 4 bytes. Items 0
      // to 5 come out in turn.
      Jpeg_MetaData_Query q{Jpeg_MetaData_Group_Summary, static_cast<int32_t>(info->enumSummaryCounter), 4,
                            query->value};
      querySummary(info, &q);
      *query = q;
      query->size = 4;
      last = ++info->enumSummaryCounter > 5;
      break;
    }
    case kSeqIfd0:
    case kSeqExifIfd:
    case kSeqIfd1: {
      // Worked out afresh on each call, so that the caller may run queries in between: with 2
      // entries read, the next is at data position + 24.
      const uint64_t at = uint64_t{info->enumDataPosition} + uint64_t{info->enumEntriesRead} * kEntryBytes;
      // Stays in force when the seek fails, and so ends the sequence.
      Jpeg_IfdEntry e{kEndOfData, 0, 0};
      if (seekTo(cinfo, at, info->exifEnd)) {
        Jpeg_MetaData_I_readIfdEntry(cinfo, info->byteOrder, &e);
        skipBytes(cinfo, 4);
      }
      query->group = Jpeg_MetaData_Group_Exif;
      query->item = static_cast<int32_t>(e.tag);
      // Only the tag and the size in bytes are reported; the value is left for a later
      // Jpeg_MetaData_get.
      query->size = uint64_t{e.count} * (e.type < sizeof exifTagSizes ? exifTagSizes[e.type] : 0);
      // The end tag is tested first, so a truncated IFD ends at once whatever its entry count
      // claims.
      last = e.tag == kEndOfData || ++info->enumEntriesRead >= info->enumEntries;
      break;
    }
    case kSeqPhotoshop: {
      Jpeg_MetaData_Query q{Jpeg_MetaData_Group_Photoshop, static_cast<int32_t>(info->enumPhotoshopCounter), 4,
                            query->value};
      queryOne(cinfo, info, &q);
      *query = q;
      last = ++info->enumPhotoshopCounter > 2;
      break;
    }
    default: {
      // The check at the top leaves only kSeqJfif for this case.
      Jpeg_MetaData_Query q{Jpeg_MetaData_Group_Jfif, static_cast<int32_t>(info->enumJfifCounter), 4, query->value};
      queryOne(cinfo, info, &q);
      *query = q;
      last = ++info->enumJfifCounter > 2;
      break;
    }
  }
  if (last) {
    // Advances right after the last item, so that the next call starts in the new sequence or
    // finds the enumeration finished.
    nextSequence(info);
    seekSequenceData(cinfo, info);
  }
  return 0;
}

long Jpeg_MetaData_Enum_end(j_decompress_ptr cinfo, Jpeg_MetaData_Enumerator *enumerator) {
  Jpeg_MetaData_Info *info = infoOf(cinfo);
  // Must follow each successful start: it restores the source position and frees the enumerator,
  // which is invalid afterwards.
  if (info == nullptr || enumerator == nullptr) return Jpeg_MetaData_Err_BadArgument;
  (*sourceOf(cinfo)->seek)(cinfo, enumerator->savedPosition);
  Pal_Mem_free(enumerator);
  return 0;
}
