// The sfnt loader: table directory, head, maxp, the cmap directory, hhea, OS/2 and the kern directory; the
// name table's characteristics; collection headers; minimising and destroying TrueType fonts.
#include "font/font_truetype.h"

#include <atomic>
#include <cstring>
#include <iterator>

#include "font/font_errors.h"
#include "font/font_lang.h"
#include "font/font_stream.h"
#include "font_internal.h"
#include "pal/mem.h"
#include "text/uconv.h"
#include "text/utf8.h"

namespace {

// Holds a pointer to the caller's table of layer functions, not a copy, so the table must stay in
// place as long as fonts are used. It is null until Font_TrueType_installLayers runs; fonts with
// plain glyf outlines load without it, while CFF fonts are refused by installMethods.
std::atomic<const Font_TrueType_Layers *> gLayers{nullptr};

// Packs four characters with the first in the top byte, the same value that a big-endian 32-bit
// read of the tag gives: "head" becomes 0x68656164. The parameter type takes exactly four
// characters and the terminator, so a short tag must be padded with spaces, as in "cvt ".
constexpr uint32_t tag(const char (&t)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(t[0])) << 24 | static_cast<uint32_t>(static_cast<uint8_t>(t[1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(t[2])) << 8 | static_cast<uint8_t>(t[3]);
}

// Sorted as signed 32-bit numbers, which puts "CFF " and the upper-case tags before the lower-case ones.
constexpr uint32_t kTags[Font_Tag_Count] = {tag("CFF "), tag("GDEF"), tag("GPOS"), tag("GSUB"), tag("OS/2"),
                                            tag("cmap"), tag("cvt "), tag("ffhm"), tag("ffst"), tag("glyf"),
                                            tag("head"), tag("hhea"), tag("hmtx"), tag("kern"), tag("loca"),
                                            tag("maxp"), tag("name"), tag("sloc")};

// Binary search over kTags. The result also indexes info->offset and info->length, so kTags must
// be sorted and must keep the order of the Font_Tag constants at the same time. A new tag has to
// go to the same place in both lists. Returns -1 for a table the loader does not use.
int findTag(uint32_t t) {
  int lo = 0, hi = Font_Tag_Count - 1;
  auto key = static_cast<int32_t>(t);
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    auto v = static_cast<int32_t>(kTags[mid]);
    if (v < key) {
      lo = mid + 1;
    } else if (v > key) {
      hi = mid - 1;
    } else {
      return mid;
    }
  }
  return -1;
}

// Reads big-endian values of one frame in order, keeping the first error.
struct Reader {
  Font_Stream *s;
  long err = 0;
  // After the first error the reads leave the stream alone and return 0. A caller can therefore
  // read a whole run of fields and test err once at the end, but a loop over a count from the file
  // has to test err on each round.
  uint16_t u16() {
    uint16_t v = 0;
    if (err == 0) err = Font_Stream_getUint16(&v, s);
    return v;
  }
  // Reinterprets the 16 bits as two's complement: 0xFF38 is read as -200.
  int16_t i16() { return static_cast<int16_t>(u16()); }
  uint32_t u32() {
    uint32_t v = 0;
    if (err == 0) err = Font_Stream_getUint32(&v, s);
    return v;
  }
  void skip(uint64_t n) {
    if (err == 0) err = Font_Stream_jumpFrame(s, n);
  }
};

// Table offsets count from the start of the file, also for a member of a collection; that is why
// the font's own offset is not added here. On success the caller has to close the frame before
// another table is opened.
long openTable(Font_Object *font, const Font_TrueType_Info_Table *info, int t) {
  return Font_Stream_openFrame(font->context, font->stream, info->offset[t], info->length[t]);
}

// Weaker than the length test in checkRequired: a record with an offset but no bytes counts as
// present here. Only a table that the directory did not list, or listed with two zeros, is absent,
// which relies on the info table starting out zeroed.
bool present(const Font_TrueType_Info_Table *info, int t) { return info->offset[t] != 0 || info->length[t] != 0; }

// Fills offset and length for the tables that findTag knows and passes over the others. If a tag
// occurs twice, the later record wins. The offset argument locates only the directory itself,
// which lets a collection member be loaded from the middle of a file.
long readDirectory(Font_Object *font, Font_TrueType_Info_Table *info, uint64_t offset) {
  long err = Font_Stream_openFrame(font->context, font->stream, offset, 12);
  if (err != 0) return err;
  Reader r{font->stream};
  uint32_t version = r.u32();
  if (r.err == 0 && version != Font_Sfnt_TrueType && version != Font_Sfnt_Otto && version != Font_Sfnt_True &&
      version != Font_Sfnt_Packaged)
    r.err = Font_Err_Unsupported;
  info->numTables = r.u16();
  // The frame first covers just the 12-byte header, because the number of records is only known
  // once that has been read. It then grows to take in the 16-byte records: 3 tables give 12 + 48 =
  // 60 bytes.
  if (r.err == 0) r.err = Font_Stream_changeFrameSize(font->stream, 12 + 16ull * info->numTables);
  r.skip(6);
  for (uint32_t i = 0; r.err == 0 && i < info->numTables; i++) {
    uint32_t t = r.u32();
    r.u32();  // checksums are not verified
    uint32_t at = r.u32();
    uint32_t length = r.u32();
    int index = r.err == 0 ? findTag(t) : -1;
    if (index >= 0) {
      info->offset[index] = at;
      info->length[index] = length;
    }
  }
  Font_Stream_closeFrame(font->stream);
  return r.err;
}

// Separates two families of fonts. With sloc, the font must also have cmap, ffst and ffhm; without
// it, ffst and ffhm must be absent and hmtx is needed, plus loca unless the outlines are CFF. A
// missing cmap is not reported for the second family, since readCmapDirectory accepts an embedded
// font without one.
long checkRequired(const Font_TrueType_Info_Table *info) {
  auto has = [info](int t) { return info->length[t] != 0; };
  if (!has(Font_Tag_head) || !has(Font_Tag_maxp) || !has(Font_Tag_hhea)) return Font_Err_MissingTable;
  if (!has(Font_Tag_glyf) && !has(Font_Tag_CFF)) return Font_Err_MissingTable;
  if (present(info, Font_Tag_sloc)) {
    if (!present(info, Font_Tag_cmap) || !present(info, Font_Tag_ffst) || !present(info, Font_Tag_ffhm))
      return Font_Err_MissingTable;
  } else {
    if (present(info, Font_Tag_ffst) || present(info, Font_Tag_ffhm)) return Font_Err_MissingTable;
    if (!present(info, Font_Tag_hmtx)) return Font_Err_MissingTable;
    if (!present(info, Font_Tag_CFF) && !present(info, Font_Tag_loca)) return Font_Err_MissingTable;
  }
  return 0;
}

// Must run before readHhea and readOs2, which scale their values by the unitsPerEm stored here.
// The info table keeps the box in the font's own units, while font->bbox gets it scaled.
long readHead(Font_Object *font, Font_TrueType_Info_Table *info) {
  long err = openTable(font, info, Font_Tag_head);
  if (err != 0) return err;
  Reader r{font->stream};
  r.skip(16);  // version, fontRevision, checkSumAdjustment, magicNumber
  uint16_t flags = r.u16();
  uint16_t unitsPerEm = r.u16();
  r.skip(16);  // created, modified
  info->xMin = r.i16();
  info->yMin = r.i16();
  info->xMax = r.i16();
  info->yMax = r.i16();
  r.skip(6);  // macStyle, lowestRecPPEM, fontDirectionHint
  info->indexToLocFormat = r.i16();
  Font_Stream_closeFrame(font->stream);
  if (r.err != 0) return r.err;
  // The checks come before anything is written to the font object, so a bad head table leaves its
  // fields as they were. The lower bound also keeps a zero unitsPerEm away from the scaling that
  // follows.
  if (unitsPerEm < 16 || unitsPerEm > 16384 || info->xMin > info->xMax || info->yMin > info->yMax ||
      (info->indexToLocFormat != 0 && info->indexToLocFormat != 1))
    return Font_Err_BadHead;
  font->headFlags = static_cast<int16_t>(flags);
  font->unitsPerEm = unitsPerEm;
  font->bbox = {scaleToEm(info->xMin, unitsPerEm), scaleToEm(info->yMin, unitsPerEm),
                scaleToEm(info->xMax, unitsPerEm), scaleToEm(info->yMax, unitsPerEm)};
  return 0;
}

long readMaxp(Font_Object *font, Font_TrueType_Info_Table *info) {
  long err = openTable(font, info, Font_Tag_maxp);
  if (err != 0) return err;
  Reader r{font->stream};
  uint32_t version = r.u32();
  uint16_t glyphs = r.u16();
  // Version 0.5, used by CFF fonts, ends after the glyph count. Reading on would run past the
  // table, so the four maxima stay zero for it.
  if (r.err == 0 && version != 0x00005000) {
    info->maxPoints = r.u16();
    info->maxContours = r.u16();
    info->maxCompositePoints = r.u16();
    info->maxCompositeContours = r.u16();
  }
  Font_Stream_closeFrame(font->stream);
  if (r.err != 0) return r.err;
  font->glyphCount = font->glyphCountLoaded = glyphs;
  return 0;
}

long readCmapDirectory(Font_Object *font, Font_TrueType_Info_Table *info, int32_t preferred) {
  // An embedded font may come without a cmap. It then loads with cmapKind and cmapOffset left
  // untouched, whereas other kinds go on to open the table.
  if (font->kind == Font_Kind_Embedded && info->offset[Font_Tag_cmap] == 0 && info->length[Font_Tag_cmap] == 0)
    return 0;
  long err = openTable(font, info, Font_Tag_cmap);
  if (err != 0) return err;
  Reader r{font->stream};
  r.skip(2);
  uint16_t records = r.u16();
  if (r.err == 0 && records == 0) r.err = Font_Err_NoCmap;
  int32_t bestPriority = Font_Cmap_None, bestCode = Font_Cmap_None;
  uint32_t bestOffset = 0;
  for (uint32_t i = 0; r.err == 0 && i < records; i++) {
    uint16_t platform = r.u16();
    uint16_t encoding = r.u16();
    uint32_t offset = r.u32();
    if (r.err != 0) break;
    int32_t code = Font_TrueType_encodingCode(platform, encoding);
    // The numeric values of the Font_Cmap codes serve as their ranking, so renumbering them
    // changes which subtable is chosen. The caller's preferred encoding is lifted to 70. The test
    // for Font_Cmap_None below is still needed, because a preference of Font_Cmap_None would lift
    // unknown encodings too. On a tie the earlier record stays, as only a greater priority
    // replaces it.
    int32_t priority = code == preferred ? 70 : code;
    if (code != Font_Cmap_None && priority > bestPriority) {
      bestPriority = priority;
      bestCode = code;
      bestOffset = offset;
    }
  }
  Font_Stream_closeFrame(font->stream);
  if (r.err != 0) return r.err;
  if (bestCode == Font_Cmap_None) return Font_Err_NoCmap;
  // Only the choice is recorded here, with the subtable's offset counted from the start of the
  // cmap table. The mapping itself is not read.
  font->cmapKind = bestCode;
  info->cmapOffset = bestOffset;
  return 0;
}

long readHhea(Font_Object *font, Font_TrueType_Info_Table *info) {
  long err = openTable(font, info, Font_Tag_hhea);
  if (err != 0) return err;
  Reader r{font->stream};
  uint16_t upem = font->unitsPerEm;
  r.skip(4);
  int16_t ascender = r.i16();
  int16_t descender = r.i16();
  int16_t lineGap = r.i16();
  uint16_t advanceWidthMax = r.u16();
  int16_t minLsb = r.i16();
  int16_t minRsb = r.i16();
  int16_t xMaxExtent = r.i16();
  r.skip(16);  // caret slope and offset, reserved words, metricDataFormat
  uint16_t hMetrics = r.u16();
  Font_Stream_closeFrame(font->stream);
  if (r.err != 0) return r.err;
  // An ascent or descent that was set before loading is kept. The line gap and the other metrics
  // are always taken from the table. readOs2 runs afterwards and may replace both values.
  if (font->ascent == Font_Unset) font->ascent = scaleToEm(ascender, upem);
  if (font->descent == Font_Unset) font->descent = scaleToEm(descender, upem);
  font->lineGap = scaleToEm(lineGap, upem);
  info->advanceWidthMax = scaleToEm(advanceWidthMax, upem);
  info->minLeftSideBearing = scaleToEm(minLsb, upem);
  info->minRightSideBearing = scaleToEm(minRsb, upem);
  info->xMaxExtent = scaleToEm(xMaxExtent, upem);
  info->numberOfHMetrics = hMetrics;
  return 0;
}

// Turns a usWeightClass into a step from 0 to 8 by counting the limits it reaches, which rounds to
// the nearest hundred: 400 passes 150, 250 and 350 and gives 3, 700 gives 6, and 900 or more gives
// 8. applySubfamily uses the same scale for W1 to W9.
int32_t weightClass(int16_t w) {
  static const int16_t kLimits[] = {150, 250, 350, 450, 550, 650, 750, 850};
  int32_t weight = 0;
  while (weight < 8 && w >= kLimits[weight]) weight++;
  return weight;
}

// Runs after readHhea, since it weighs the ascent, descent and line gap found there against the
// values of this table. A font without OS/2 keeps the hhea metrics and is no error.
long readOs2(Font_Object *font, Font_TrueType_Info_Table *info) {
  if (!present(info, Font_Tag_OS2)) return 0;
  long err = openTable(font, info, Font_Tag_OS2);
  if (err != 0) return err;
  Reader r{font->stream};
  uint16_t upem = font->unitsPerEm;
  r.skip(2);
  int16_t avgWidth = r.i16();
  int16_t weight = r.i16();
  r.skip(36);  // usWidthClass, fsType, the sub- and superscript and strike-out values, sFamilyClass, panose
  uint32_t ranges[4];
  for (uint32_t &w : ranges) w = r.u32();
  r.skip(4);  // achVendID
  uint16_t fsSelection = r.u16();
  uint16_t first = r.u16();
  uint16_t last = r.u16();
  int16_t typoAscender = r.i16();
  int16_t typoDescender = r.i16();
  int16_t typoLineGap = r.i16();
  uint16_t winAscent = r.u16();
  uint16_t winDescent = r.u16();
  uint32_t codePages[2] = {0, 0};
  // The oldest form of the table ends at usWinDescent, byte 78, with no code page ranges. Such a
  // table has 0 bytes left here, so both words stay zero instead of failing the load; one of 86
  // bytes has exactly the 8 that are needed.
  if (r.err == 0 && Font_Stream_getFrameSize(font->stream) - Font_Stream_getFramePos(font->stream) >= 8) {
    codePages[0] = r.u32();
    codePages[1] = r.u32();
  }
  Font_Stream_closeFrame(font->stream);
  if (r.err != 0) return r.err;
  font->averageWidth = avgWidth;
  // Replaces only the weight in the low four bits; the italic and oblique bits, 0x100 and 0x200,
  // survive.
  font->styleAttributes = (font->styleAttributes & ~0xF) | weightClass(weight);
  Font_Lang_fromOs2(font->language, ranges);
  font->firstChar = first;
  font->lastChar = last;
  font->codePageRanges[0] = codePages[0];
  font->codePageRanges[1] = codePages[1];

  // The branches below pick the line metrics, first match wins. usWinDescent is a positive
  // distance below the baseline while descent is negative, hence the minus signs on wd. The
  // original values are copied first because the branches overwrite the fields they compare.
  int32_t a = font->ascent, d = font->descent, g = font->lineGap;
  int32_t wa = scaleToEm(winAscent, upem), wd = scaleToEm(winDescent, upem);
  if (Font_isCjk(font)) {
    font->ascent = wa;
    font->descent = -wd;
  } else if (fsSelection & 0x80) {
    font->ascent = scaleToEm(typoAscender, upem) + scaleToEm(typoLineGap, upem);
    font->descent = scaleToEm(typoDescender, upem);
  } else if (wa == a && -wd == d) {
    font->ascent = wa + g;
    font->descent = d;
  } else if (static_cast<int64_t>(wa) + wd >= static_cast<int64_t>(g) + a - d) {
    font->ascent = wa;
    font->descent = -wd;
  } else {
    // The Windows box is too low, so the ascent is raised until the whole height equals the hhea
    // line. With a = 800, d = -200, g = 90, wa = 750 and wd = 250 the ascent becomes 840 and the
    // descent -250, again 1090 in all.
    font->ascent = a - d + g - wd;
    font->descent = -wd;
  }
  return 0;
}

// A kern table that cannot be walked leaves the font kernless rather than unloadable.
void readKernDirectory(Font_Object *font, Font_TrueType_Info_Table *info) {
  // Zero in both fields means no usable kerning. They are cleared first, so that each early exit
  // below leaves that state.
  info->kernOffset = 0;
  info->kernLength = 0;
  if (info->length[Font_Tag_kern] == 0) return;
  if (openTable(font, info, Font_Tag_kern) != 0) return;
  Reader r{font->stream};
  uint16_t version = r.u16();
  uint16_t tables = r.u16();
  uint64_t position = 4;
  uint64_t size = info->length[Font_Tag_kern];
  for (uint32_t i = 0; r.err == 0 && version == 0 && i < tables && position + 6 <= size; i++) {
    uint64_t here = Font_Stream_getFramePos(font->stream);
    // Moves from the end of the last subtable header to the next subtable. If the first one starts
    // at 4 and is 26 bytes long, the next starts at 30; the frame stands at 10 after the header,
    // so 20 bytes are skipped.
    r.skip(position - here);
    uint16_t subVersion = r.u16();
    uint16_t length = r.u16();
    uint16_t coverage = r.u16();
    if (r.err != 0) break;
    // Accepts the first format 0 subtable with plain horizontal kerning. Its 20 bytes are the
    // least that can hold a pair: a 6-byte header, 8 bytes of search fields and one 6-byte pair.
    // The stored offset counts from the start of the kern table and points past the header: a
    // 20-byte subtable at 4 gives offset 10 and length 14.
    if (subVersion == 0 && length >= 20 && coverage == 1) {
      info->kernOffset = static_cast<uint32_t>(position + 6);
      info->kernLength = static_cast<uint16_t>(length - 6);
      break;
    }
    // A length below the 6 header bytes already read would put position behind the frame, and the
    // unsigned subtraction for the next skip would wrap to a huge number. A length of 0 would also
    // never advance.
    if (length < 6) break;
    position += length;
  }
  Font_Stream_closeFrame(font->stream);
}

// The offset table with room for this many directory records, read ahead in one piece.
constexpr uint64_t kDirectoryRecordsAhead = 64;
// How much of each small table the loader and the name reader look at.
constexpr uint64_t kHeadBytes = 54, kMaxpBytes = 32, kHheaBytes = 36, kOs2Bytes = 100;
// Room for the 4-byte cmap header and 64 records of 8 bytes, 516 bytes in all. A longer directory
// still works, since the rest is read through the frame.
constexpr uint64_t kCmapDirectoryBytes = 4 + 8 * 64, kKernHeaderBytes = 64;
// A name table longer than this is read through its frames.
constexpr uint64_t kNameBytesAhead = 64 * 1024;

uint64_t atMost(uint64_t a, uint64_t b) { return a < b ? a : b; }

// Reads the small tables that loading and the characteristics need in as few reads as their places allow,
// where the frames would otherwise go to the file table by table. A failure leaves the reading to them.
void readAheadSmallTables(Font_Object *font, const Font_TrueType_Info_Table *info) {
  const struct {
    int tag;
    uint64_t bytes;
  } kWanted[] = {{Font_Tag_head, kHeadBytes}, {Font_Tag_maxp, kMaxpBytes},         {Font_Tag_cmap, kCmapDirectoryBytes},
                 {Font_Tag_hhea, kHheaBytes}, {Font_Tag_OS2, kOs2Bytes},           {Font_Tag_kern, kKernHeaderBytes},
                 {Font_Tag_name, kNameBytesAhead}};
  Font_Stream_Range ranges[std::size(kWanted)];
  // Counts the ranges really filled, as tables without bytes are left out. Each range is cut to
  // the shorter of the table and its limit: a name table of 200000 bytes asks for 65536, a head
  // table of 54 bytes for just those.
  uint32_t n = 0;
  for (const auto &w : kWanted)
    if (info->length[w.tag] != 0) ranges[n++] = {info->offset[w.tag], atMost(info->length[w.tag], w.bytes)};
  (void)Font_Stream_readAhead(font->stream, ranges, n);
}

// A missing GDEF, GSUB or GPOS table is normal and Font_Err_TableAbsent is passed over; other
// errors stop the load. The result of loadCff is handed on unchanged, so that loader has to return
// 0 for a font without CFF data.
long runLayoutLoaders(Font_Object *font, Font_TrueType_Info_Table *info) {
  const Font_TrueType_Layers *layers = Font_TrueType_layers();
  if (layers == nullptr) return 0;
  long (*const loaders[])(Font_Object *, Font_TrueType_Info_Table *) = {layers->loadGdef, layers->loadGsub,
                                                                         layers->loadGpos};
  for (auto loader : loaders) {
    if (loader == nullptr) continue;
    long err = loader(font, info);
    if (err != 0 && err != Font_Err_TableAbsent) return err;
  }
  return layers->loadCff != nullptr ? layers->loadCff(font, info) : 0;
}

// Chooses the font's functions by the tables it has. Both loadFont and fromSnapshot end with this
// step, so a restored font gets the functions of the layers installed now and none need to be
// stored. The refusals come before the first assignment, leaving the methods untouched on failure.
long installMethods(Font_Object *font, const Font_TrueType_Info_Table *info) {
  const Font_TrueType_Layers *layers = Font_TrueType_layers();
  // checkRequired lets a font with ffst through if its companion tables are there, but it goes no
  // further than this. Fonts that pass both steps therefore have hmtx.
  if (present(info, Font_Tag_ffst)) return Font_Err_Unsupported;
  if (present(info, Font_Tag_CFF)) {
    if (layers == nullptr || layers->cffGetOutline == nullptr) return Font_Err_Unsupported;
    font->methods.getOutline = layers->cffGetOutline;
    font->outlineFlag = 1;
  } else {
    font->methods.getOutline = Font_TrueType_getOutline;
  }
  font->methods.mapCharsToGlyphs = Font_TrueType_mapCharsToGlyphs;
  font->methods.getWidths = Font_TrueType_getWidths;
  font->methods.applyKerns = Font_TrueType_applyKerns;
  font->methods.exportFont = Font_Generic_export;
  font->getGlyphOffset = present(info, Font_Tag_glyf) ? Font_TrueType_getGlyphOffset : nullptr;
  font->destroy = Font_TrueType_destroyObject;
  if (layers != nullptr && present(info, Font_Tag_GSUB) && layers->glyphSubst != nullptr)
    font->methods.glyphSubst = layers->glyphSubst;
  // Unlike the substitution function above, this one is assigned without a null test, so a layer
  // table lacking glyphPosition clears the method.
  if (layers != nullptr && present(info, Font_Tag_GPOS)) font->methods.glyphPosition = layers->glyphPosition;
  // Both layout tables tell marks by the GDEF classes.
  if (layers != nullptr && (present(info, Font_Tag_GSUB) || present(info, Font_Tag_GPOS)) &&
      layers->glyphClassDef != nullptr)
    font->methods.findGlyphClass = layers->glyphClassDef;
  return 0;
}

}  // namespace

// Install the layers before the first font is created. Each function reads the current pointer
// when it needs it, and a change in between would let one set of layers initialise an info table
// and another finalise it.
void Font_TrueType_installLayers(const Font_TrueType_Layers *layers) { gLayers.store(layers); }

const Font_TrueType_Layers *Font_TrueType_layers(void) { return gLayers.load(); }

int32_t Font_TrueType_encodingCode(uint16_t platform, uint16_t encoding) {
  // Encoding 5 of the Unicode platform holds variation sequences, not a map from characters to
  // glyphs, so it must not be picked as the font's cmap.
  if (platform == 0) return encoding == 5 ? Font_Cmap_None : Font_Cmap_Unicode;
  if (platform == 1 && encoding == 0) return Font_Cmap_MacRoman;
  if (platform == 3 && encoding == 0) return Font_Cmap_WindowsSymbol;
  if (platform == 3 && encoding == 1) return Font_Cmap_WindowsBmp;
  if (platform == 3 && encoding == 10) return Font_Cmap_WindowsUcs4;
  return Font_Cmap_None;
}

long Font_TrueType_Info_Table_create(Font_Object *font, Font_TrueType_Info_Table **info) {
  *info = nullptr;
  // Zeroed memory matters here: an offset and length of zero is how present recognises an absent
  // table.
  auto *t = static_cast<Font_TrueType_Info_Table *>(Pal_Mem_calloc(1, sizeof(Font_TrueType_Info_Table)));
  if (t == nullptr) return Font_Err_NoMemory;
  const Font_TrueType_Layers *layers = Font_TrueType_layers();
  if (layers != nullptr && layers->layoutInitialise != nullptr) {
    long err = layers->layoutInitialise(t);
    if (err != 0) {
      Pal_Mem_free(t);
      return err;
    }
  }
  // The font gets the table only after the layer has initialised it. On failure the slot is not
  // touched and no half-built table can reach Font_TrueType_Info_Table_destroy.
  font->priv[Font_Slot_Info] = t;
  *info = t;
  return 0;
}

// The layer goes first, while the table and its memory block still exist. Clearing the slot at the
// end makes a second call do nothing and lets getInfo return null.
void Font_TrueType_Info_Table_destroy(Font_Object *font) {
  auto *t = static_cast<Font_TrueType_Info_Table *>(font->priv[Font_Slot_Info]);
  if (t == nullptr) return;
  const Font_TrueType_Layers *layers = Font_TrueType_layers();
  if (layers != nullptr && layers->layoutFinalise != nullptr) layers->layoutFinalise(t);
  Pal_Mem_free(t->memory);
  Pal_Mem_free(t);
  font->priv[Font_Slot_Info] = nullptr;
}

Font_TrueType_Info_Table *Font_TrueType_getInfo(const Font_Object *font) {
  return static_cast<Font_TrueType_Info_Table *>(font->priv[Font_Slot_Info]);
}

// The font needs an open stream. The order of the steps is fixed: the directory locates the
// tables, head gives the scale for hhea and OS/2, hhea gives the values that OS/2 adjusts, and the
// methods come last. On failure the info table is released, but the font object and its stream
// remain the caller's.
long Font_TrueType_loadFont(Font_Object *font, uint64_t offset, int32_t preferredEncoding) {
  if (font->stream == nullptr) return Font_Err_BadState;
  Font_TrueType_Info_Table *info = nullptr;
  long err = Font_TrueType_Info_Table_create(font, &info);
  if (err != 0) return err;
  Font_Stream_Range directory = {offset, 12 + 16 * kDirectoryRecordsAhead};
  (void)Font_Stream_readAhead(font->stream, &directory, 1);
  err = readDirectory(font, info, offset);
  if (err == 0) err = checkRequired(info);
  if (err == 0) readAheadSmallTables(font, info);
  if (err == 0) err = readHead(font, info);
  if (err == 0) err = readMaxp(font, info);
  if (err == 0) err = readCmapDirectory(font, info, preferredEncoding);
  if (err == 0) err = readHhea(font, info);
  if (err == 0) err = readOs2(font, info);
  if (err == 0) readKernDirectory(font, info);
  if (err == 0) err = runLayoutLoaders(font, info);
  if (err == 0) err = installMethods(font, info);
  if (err != 0) {
    // A step that fails midway, such as a layer's loader, may have left its frame open; closing it
    // here leaves the stream ready for another attempt.
    Font_Stream_closeFrame(font->stream);
    Font_TrueType_Info_Table_destroy(font);
    return err;
  }
  Font_Object_createDone(font);
  return 0;
}

// ---------------------------------------------------------------------------------------------------------
// Characteristics from the name table.
// ---------------------------------------------------------------------------------------------------------

namespace {

constexpr uint32_t kNameBytesMax = 512;
constexpr size_t kUtf8Max = 511;
constexpr size_t kCharacteristicsRoom = 255;

// The record's text as UTF-8 of at most 511 bytes, or NULL when it cannot be read or converted.
char *readName(Font_Object *font, const Font_TrueType_Info_Table *info, uint32_t at, uint16_t platform,
               uint16_t length) {
  // Long names are cut to the size of the local buffer: a record of 600 bytes is read as 512,
  // which is 256 UTF-16 units.
  uint32_t n = length < kNameBytesMax ? length : kNameBytesMax;
  uint32_t tableLength = info->length[Font_Tag_name];
  // Subtracting from the table length avoids a sum that could wrap. In a table of 1000 bytes, a
  // text of 120 bytes at 900 is refused because only 100 remain.
  if (at > tableLength || n > tableLength - at) return nullptr;
  uint8_t bytes[kNameBytesMax];
  if (Font_Stream_openFrame(font->context, font->stream, static_cast<uint64_t>(info->offset[Font_Tag_name]) + at, n) != 0)
    return nullptr;
  long err = Font_Stream_getBlock(font->stream, bytes, n);
  Font_Stream_closeFrame(font->stream);
  if (err != 0) return nullptr;
  char16_t *text = nullptr;
  if (platform == 1) {
    if (Uconv_toUnicodeN(bytes, n, &text, Uconv_Macintosh, font->context) != 0) return nullptr;
  } else {
    text = static_cast<char16_t *>(Pal_Mem_malloc((n / 2 + 1) * sizeof(char16_t)));
    if (text == nullptr) return nullptr;
    // The bytes are joined by hand because the text is big-endian UTF-16 whatever the machine's
    // byte order is: 00 41 gives U+0041. An odd last byte is dropped by the division.
    for (uint32_t i = 0; i < n / 2; i++) text[i] = static_cast<char16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    text[n / 2] = 0;
  }
  char *utf8 = Ustring_unicodeToUtf8(text);
  Pal_Mem_free(text);
  if (utf8 != nullptr && strlen(utf8) > kUtf8Max) utf8[kUtf8Max] = '\0';
  return utf8;
}

bool isLeadingSpace(unsigned char c) { return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ' || c == 0xA0; }

void appendPiece(char *buffer, const char *text) {
  while (isLeadingSpace(static_cast<unsigned char>(*text))) text++;
  size_t have = strlen(buffer), piece = strlen(text);
  size_t separator = have > 0 ? 1 : 0;
  // A piece that does not fit is left out whole, never cut, and a later shorter one may still go
  // in. With 250 characters present, a piece of 3 needs 250 + 3 + 1 + 1 = 255 and fits; one of 5
  // needs 257 and does not.
  if (have + piece + separator + 1 > kCharacteristicsRoom) return;
  char *out = buffer + have;
  if (separator) *out++ = ':';
  // The colon separates the pieces, so one inside a name becomes a semicolon; otherwise a reader
  // would see two names.
  for (size_t i = 0; i < piece; i++) *out++ = text[i] == ':' ? ';' : text[i];
  *out = '\0';
}

// Finds style words by a case-sensitive search anywhere in the text. Italic and oblique bits are
// only added, and the weight changes only if a word for it is found. "Light" is tried first, then
// "Bold", which also matches "SemiBold", then W1 to W9, where W3 gives 2.
void applySubfamily(const char *text, int32_t *attributes) {
  if (strstr(text, "Italic") != nullptr) *attributes |= 0x100;
  if (strstr(text, "Oblique") != nullptr) *attributes |= 0x200;
  int32_t weight = -1;
  if (strstr(text, "Light") != nullptr) {
    weight = 1;
  } else if (strstr(text, "Bold") != nullptr) {
    weight = 6;
  } else {
    static const char *const kW[] = {"W1", "W2", "W3", "W4", "W5", "W6", "W7", "W8", "W9"};
    for (int i = 0; i < 9 && weight < 0; i++)
      if (strstr(text, kW[i]) != nullptr) weight = i;
  }
  if (weight >= 0) *attributes = (*attributes & ~0xF) | weight;
}

}  // namespace

// Either output may be null, and its records are then not read. A font without a name table is no
// error: the buffer stays empty and the attributes keep 3, the step weightClass gives for a
// regular 400. Names are joined in the order of their records.
long Font_TrueType_getCharacteristics(Font_Object *font, char *buffer, int32_t *attributes) {
  if (buffer != nullptr) buffer[0] = '\0';
  if (attributes != nullptr) *attributes = 3;
  const Font_TrueType_Info_Table *info = Font_TrueType_getInfo(font);
  if (info == nullptr || info->offset[Font_Tag_name] == 0 || info->length[Font_Tag_name] == 0) return 0;
  long err = openTable(font, info, Font_Tag_name);
  if (err != 0) return err;
  Reader r{font->stream};
  r.skip(2);
  uint16_t count = r.u16();
  uint16_t stringOffset = r.u16();
  if (r.err != 0) {
    Font_Stream_closeFrame(font->stream);
    return r.err;
  }
  struct Record {
    uint16_t platform, encoding, nameId, length, offset;
  };
  // All records are copied out before any text is read, because readName opens a frame of its own
  // and this one has to be closed first. The count of at least 1 avoids a request for zero bytes,
  // which may return null and look like lack of memory.
  auto *records = static_cast<Record *>(Pal_Mem_malloc(sizeof(Record) * (count > 0 ? count : 1u)));
  if (records == nullptr) {
    Font_Stream_closeFrame(font->stream);
    return Font_Err_NoMemory;
  }
  for (uint32_t i = 0; r.err == 0 && i < count; i++) {
    records[i].platform = r.u16();
    records[i].encoding = r.u16();
    r.u16();  // languageID
    records[i].nameId = r.u16();
    records[i].length = r.u16();
    records[i].offset = r.u16();
  }
  Font_Stream_closeFrame(font->stream);
  if (r.err != 0) {
    Pal_Mem_free(records);
    return r.err;
  }
  for (uint32_t i = 0; i < count; i++) {
    const Record &rec = records[i];
    // Accepts Macintosh Roman and the Windows symbol and BMP encodings, which are the ones
    // readName can convert: platform 1 through the Macintosh converter, platform 3 as UTF-16.
    bool usable = (rec.platform == 1 && rec.encoding == 0) || (rec.platform == 3 && rec.encoding <= 1);
    if (!usable || rec.nameId < 1 || rec.nameId > 6) continue;
    bool wanted = (rec.nameId == 2 && attributes != nullptr) ||
                  (buffer != nullptr && (rec.nameId == 1 || rec.nameId == 4 || rec.nameId == 6));
    if (!wanted) continue;
    // A record whose text lies outside the table is skipped.
    char *text = readName(font, info, static_cast<uint32_t>(stringOffset) + rec.offset, rec.platform, rec.length);
    if (text == nullptr) continue;
    if (rec.nameId == 2) {
      applySubfamily(text, attributes);
    } else {
      appendPiece(buffer, text);
    }
    Pal_Mem_free(text);
  }
  Pal_Mem_free(records);
  return 0;
}

long Font_TrueType_loadCharacteristics(Font_Object *font) {
  char buffer[256];
  // The style attributes start again from 3 in this call, so what they held before, including a
  // weight from readOs2, is replaced.
  long err = Font_TrueType_getCharacteristics(font, buffer, &font->styleAttributes);
  if (err != 0) return err;
  return setNames(font, buffer);
}

long Font_Ttc_getHeader(WenaxContext *ctx, const Url *url, uint32_t *count, uint32_t offsets[Font_Ttc_MaxFonts]) {
  *count = 0;
  Font_Stream *s = nullptr;
  long err = Font_Stream_createOpen(ctx, url, Font_Stream_BigEndian, &s);
  if (err != 0) return err;
  err = Font_Stream_openFrame(ctx, s, 0, 16);
  Reader r{s};
  // Seeding the reader with the result of opening the frame turns the following reads into no-ops
  // if it failed, so one path destroys the stream for success and failure alike.
  r.err = err;
  r.skip(8);  // tag and version
  uint32_t fonts = r.u32();
  // The limit must be checked before the loop, since offsets has room for Font_Ttc_MaxFonts
  // entries only. The count is set after the last offset was read; on an error it stays 0, even if
  // some offsets were already written.
  if (r.err == 0 && fonts > Font_Ttc_MaxFonts) r.err = Font_Err_TooManyMembers;
  if (r.err == 0) r.err = Font_Stream_changeFrameSize(s, 12 + 4ull * fonts);
  for (uint32_t i = 0; r.err == 0 && i < fonts; i++) offsets[i] = r.u32();
  if (r.err == 0) *count = fonts;
  Font_Stream_destroy(s);
  return r.err;
}

// Drops the glyph-level tables but keeps the stream and the info table, so the places of all
// tables in the file are still known.
void Font_TrueType_minimise(Font_Object *font) {
  Font_TrueType_Cmap_Table_destroy(font);
  Font_TrueType_Hmtx_Table_destroy(font);
  Font_TrueType_Loca_Table_destroy(font);
  Font_TrueType_Kern_Table_destroy(font);
}

// Frees the font object itself, so the pointer is dead afterwards. destroyCff runs after the info
// table is gone, which means that a layer cannot use Font_TrueType_getInfo there: it returns null.
void Font_TrueType_destroyObject(Font_Object *font) {
  Font_Stream_destroy(font->stream);
  font->stream = nullptr;
  Font_TrueType_minimise(font);
  Font_TrueType_Info_Table_destroy(font);
  const Font_TrueType_Layers *layers = Font_TrueType_layers();
  if (layers != nullptr && layers->destroyCff != nullptr) layers->destroyCff(font);
  Pal_Mem_free(font);
}

// ---------------------------------------------------------------------------------------------------------
// Snapshots for the font catalogue.
// ---------------------------------------------------------------------------------------------------------

long Font_TrueType_snapshot(const Font_Object *font, Font_TrueType_Snapshot *s) {
  // Only file fonts that stand alone can be stored. A font with a base, or whose info table owns a
  // memory block, is refused, because the snapshot records plain values and table places and could
  // not bring those back.
  const Font_TrueType_Info_Table *info = Font_TrueType_getInfo(font);
  if (info == nullptr || info->memory != nullptr || font->base != nullptr ||
      (font->kind != Font_Kind_TrueType && font->kind != Font_Kind_Collection && font->kind != Font_Kind_OpenTypeCff))
    return Font_Err_BadState;
  *s = Font_TrueType_Snapshot{};
  s->kind = font->kind;
  s->drawingMode = font->drawingMode;
  s->cmapKind = font->cmapKind;
  s->styleAttributes = font->styleAttributes;
  size_t n = font->names != nullptr ? strlen(font->names) : 0;
  if (n > Font_NamesMax) return Font_Err_BadState;
  if (n > 0) memcpy(s->names, font->names, n);
  // Without a language object the words stay zero, as the snapshot was cleared beforehand.
  if (font->language != nullptr) memcpy(s->languageWords, font->language->words, sizeof s->languageWords);
  memcpy(s->codePageRanges, font->codePageRanges, sizeof s->codePageRanges);
  s->headFlags = font->headFlags;
  s->unitsPerEm = font->unitsPerEm;
  s->glyphCount = font->glyphCount;
  s->glyphCountLoaded = font->glyphCountLoaded;
  s->flags = font->flags;
  s->lineGap = font->lineGap;
  s->underlinePosition = font->underlinePosition;
  s->underlineThickness = font->underlineThickness;
  s->overlinePosition = font->overlinePosition;
  s->ascent = font->ascent;
  s->descent = font->descent;
  s->averageWidth = font->averageWidth;
  s->firstChar = font->firstChar;
  s->lastChar = font->lastChar;
  s->outlineFlag = font->outlineFlag;
  s->bbox = font->bbox;
  s->numTables = info->numTables;
  memcpy(s->offset, info->offset, sizeof s->offset);
  memcpy(s->length, info->length, sizeof s->length);
  s->xMin = info->xMin;
  s->yMin = info->yMin;
  s->xMax = info->xMax;
  s->yMax = info->yMax;
  s->indexToLocFormat = info->indexToLocFormat;
  s->maxPoints = info->maxPoints;
  s->maxContours = info->maxContours;
  s->maxCompositePoints = info->maxCompositePoints;
  s->maxCompositeContours = info->maxCompositeContours;
  s->numberOfHMetrics = info->numberOfHMetrics;
  s->cmapOffset = info->cmapOffset;
  s->kernOffset = info->kernOffset;
  s->kernLength = info->kernLength;
  s->advanceWidthMax = info->advanceWidthMax;
  s->minLeftSideBearing = info->minLeftSideBearing;
  s->minRightSideBearing = info->minRightSideBearing;
  s->xMaxExtent = info->xMaxExtent;
  const Font_TrueType_Layers *layers = Font_TrueType_layers();
  if (layers != nullptr && layers->saveLayout != nullptr) layers->saveLayout(info, s->layout);
  return 0;
}

long Font_TrueType_fromSnapshot(WenaxContext *ctx, const Url *location, uint64_t fileSize,
                                const Font_TrueType_Snapshot *s, Font_Object **out, Url **take) {
  *out = nullptr;
  // The values are checked before any use: the names need a terminator because setNames gets them
  // as a string, and the unitsPerEm and indexToLocFormat limits are those of readHead. The limit
  // on numTables lets it be narrowed to 16 bits further down without loss.
  if (memchr(s->names, 0, sizeof s->names) == nullptr || s->numTables > 0xFFFF || s->unitsPerEm < 16 ||
      s->unitsPerEm > 16384 || (s->indexToLocFormat != 0 && s->indexToLocFormat != 1) ||
      s->glyphCountLoaded > s->glyphCount ||
      (s->kind != Font_Kind_TrueType && s->kind != Font_Kind_Collection && s->kind != Font_Kind_OpenTypeCff))
    return Font_Err_BadState;
  Font_Object *f = nullptr;
  long err = Font_Object_create(ctx, s->kind, s->drawingMode, nullptr, &f);
  if (err != 0) return err;
  f->destroy = Font_TrueType_destroyObject;
  Font_TrueType_Info_Table *info = nullptr;
  err = Font_TrueType_Info_Table_create(f, &info);
  if (err == 0 && s->names[0] != '\0') err = setNames(f, s->names);
  // The catalogue has just matched the file's size: the file is opened when a table is first read. The
  // stream comes last, so that a location it takes over is never lost to a later failure.
  if (err == 0 && take != nullptr && *take != nullptr) {
    err = Font_Stream_createSizedTaking(ctx, *take, fileSize, Font_Stream_BigEndian, &f->stream);
    // Clearing the caller's pointer marks the change of owner: the stream now holds the location.
    // When an earlier step or this call fails, *take is unchanged and still belongs to the caller.
    if (err == 0) *take = nullptr;
  } else if (err == 0) {
    err = Font_Stream_createSized(ctx, location, fileSize, Font_Stream_BigEndian, &f->stream);
  }
  if (err != 0) {
    Font_Object_destroy(f);
    return err;
  }
  f->cmapKind = s->cmapKind;
  f->styleAttributes = s->styleAttributes;
  Font_Lang_fromOs2(f->language, s->languageWords);
  memcpy(f->codePageRanges, s->codePageRanges, sizeof f->codePageRanges);
  f->headFlags = s->headFlags;
  f->unitsPerEm = s->unitsPerEm;
  f->glyphCount = s->glyphCount;
  f->glyphCountLoaded = s->glyphCountLoaded;
  f->flags = static_cast<uint8_t>(s->flags);
  f->lineGap = s->lineGap;
  f->underlinePosition = s->underlinePosition;
  f->underlineThickness = s->underlineThickness;
  f->overlinePosition = s->overlinePosition;
  f->ascent = s->ascent;
  f->descent = s->descent;
  f->averageWidth = s->averageWidth;
  f->firstChar = s->firstChar;
  f->lastChar = s->lastChar;
  f->outlineFlag = s->outlineFlag;
  f->bbox = s->bbox;
  info->numTables = static_cast<uint16_t>(s->numTables);
  memcpy(info->offset, s->offset, sizeof info->offset);
  memcpy(info->length, s->length, sizeof info->length);
  info->xMin = s->xMin;
  info->yMin = s->yMin;
  info->xMax = s->xMax;
  info->yMax = s->yMax;
  info->indexToLocFormat = s->indexToLocFormat;
  info->maxPoints = s->maxPoints;
  info->maxContours = s->maxContours;
  info->maxCompositePoints = s->maxCompositePoints;
  info->maxCompositeContours = s->maxCompositeContours;
  info->numberOfHMetrics = s->numberOfHMetrics;
  info->cmapOffset = s->cmapOffset;
  info->kernOffset = s->kernOffset;
  info->kernLength = static_cast<uint16_t>(s->kernLength);
  info->advanceWidthMax = s->advanceWidthMax;
  info->minLeftSideBearing = s->minLeftSideBearing;
  info->minRightSideBearing = s->minRightSideBearing;
  info->xMaxExtent = s->xMaxExtent;
  const Font_TrueType_Layers *layers = Font_TrueType_layers();
  // Takes the place of runLayoutLoaders, which would read the file. It comes after the table
  // offsets and lengths have been copied, so the layer finds them filled in.
  if (layers != nullptr && layers->restoreLayout != nullptr) layers->restoreLayout(info, s->layout);
  // The same checks as a load from the file: a snapshot that no load could have made is refused.
  err = checkRequired(info);
  // The method choice depends on the layers present now, not on those at the time of the snapshot:
  // a stored CFF font is refused if no CFF outline function is installed.
  if (err == 0) err = installMethods(f, info);
  if (err != 0) {
    Font_Object_destroy(f);
    return err;
  }
  *out = f;
  return 0;
}
