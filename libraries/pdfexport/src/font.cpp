// Embedded fonts: the Font, FontFile2, FontDescriptor and CMap kinds, subset names, and the font programs
// written into streams.
#include "pdfexport/font.h"

#include <cinttypes>
#include <cstring>

#include "font/font_handle.h"
#include "font/font_object.h"
#include "font/font_truetype.h"
#include "pal/mem.h"
#include "pdf_internal.h"

using namespace pdfexport;

// Entries keep these pointers without copying the text. The comparisons also accept another string
// with the same text.
const char *const PdfExportFont_TrueType = "TrueType";
const char *const PdfExportFont_CIDFontType2 = "CIDFontType2";
const char *const PdfExportFont_Type0 = "Type0";
const char *const PdfExportFont_Type1 = "Type1";

// The font objects named so far, in order; a font object's position gives its subset letters.
struct PdfExportFontNames {
  // The array is owned, the font objects in it are not. Items are only appended, so a position
  // once given out stays valid for the life of the context.
  Font_Object **fonts;
  uint32_t count;
  uint32_t capacity;
};

namespace {

constexpr uint32_t kNamesInitial = 4, kNamesStep = 8;
// Values of single bits in the descriptor's /Flags number. fontDescriptorWrite adds them up, which
// works because it uses each at most once.
constexpr uint32_t kFontFlagSymbolic = 4;
constexpr uint32_t kFontFlagNonSymbolic = 32;
constexpr uint32_t kFontFlagItalic = 64;
constexpr uint32_t kFontFlagAllCap = 65536;
constexpr uint32_t kFontFlagSmallCap = 131072;
constexpr uint32_t kVariantSmallCaps = 3;
constexpr uint32_t kVariantAllCaps = 4;
// One fixed angle for every slanted face. PDF measures it counterclockwise from the vertical, so a
// lean to the right is negative.
constexpr int32_t kItalicAngle = -24;
constexpr uint32_t kWeights = 9;
constexpr uint32_t kLastSimpleCode = 255;

// An unchecked cast: the caller must know that the entry has the kind that T belongs to. The
// result is null if the record was never allocated.
template <class T>
T *dataOf(PdfExportEntry *entry) {
  return static_cast<T *>(entry->data.extension);
}
template <class T>
const T *dataOf(const PdfExportEntry *entry) {
  return static_cast<const T *>(entry->data.extension);
}

// Guards the setters of the kinds that keep their record in data.extension. The kind is tested
// first because the extension of another kind has a different layout.
long check(PdfExportContext *ctx, const PdfExportEntry *entry, uint32_t kind) {
  if (ctx == nullptr || entry == nullptr) return pdf_export::kNullArgument;
  if (entry->kind != kind || entry->data.extension == nullptr) return pdf_export::kWrongKind;
  return 0;
}

// Null comes back both for a null text and for lack of memory, so callers that must tell them
// apart test the text beforehand.
char *copyText(const char *text) {
  if (text == nullptr) return nullptr;
  size_t n = std::strlen(text);
  auto *out = static_cast<char *>(Pal_Mem_malloc(n + 1));
  if (out != nullptr) std::memcpy(out, text, n + 1);
  return out;
}

template <class T>
long populateRecord(PdfExportContext *, PdfExportEntry *entry) {
  // The record starts zeroed. A null font object then marks an entry that has not been set up, and
  // an object number of 0 marks a reference that is not there.
  entry->data.extension = Pal_Mem_calloc(1, sizeof(T));
  return entry->data.extension == nullptr ? pdf_export::kNoMemory : 0;
}

// Takes in one whole 64-bit value per step, and the result depends on the order of the values.
// Hashes built from pointers hold only within this process, so they must not end up in the file.
uint64_t mix(uint64_t h, uint64_t v) { return (h ^ v) * 1099511628211ull; }
uint64_t pointerBits(const void *p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }

// ---- Font ----

void fontClear(PdfExportEntry *entry) {
  // Only the base font name belongs to the record; the subtype and the font object are borrowed.
  // The null test covers a record whose allocation failed, since createEntry runs this function
  // then too.
  auto *d = dataOf<PdfExportFontData>(entry);
  if (d != nullptr) Pal_Mem_free(d->baseFont);
  Pal_Mem_free(d);
  entry->data.extension = nullptr;
}

bool sameSubtype(const char *a, const char *b) {
  // The pointer test settles the usual case of two shared constants and also lets two null
  // subtypes count as equal.
  return a == b || (a != nullptr && b != nullptr && std::strcmp(a, b) == 0);
}

// An entry not yet given its font object stands for nothing and equals no other.
int fontCompare(PdfExportContext *, const PdfExportEntry *a, const PdfExportEntry *b) {
  const auto *x = dataOf<PdfExportFontData>(a), *y = dataOf<PdfExportFontData>(b);
  // Testing the font object of x is enough: if only y lacks one, the pointers differ below.
  if (x == nullptr || y == nullptr || x->font == nullptr) return -1;
  // The descriptor, descendant and character map numbers are not compared. When a new entry equals
  // a stored one, its own references are dropped and those of the stored entry stay.
  return x->font == y->font && sameSubtype(x->subtype, y->subtype) && x->attributes == y->attributes ? 0 : -1;
}

uint64_t fontHash(const PdfExportEntry *entry) {
  const auto *d = dataOf<PdfExportFontData>(entry);
  // The subtype is left out because equal subtypes may have different pointers, and equal entries
  // must have equal hashes. Fonts that differ only in subtype share a hash and are told apart by
  // fontCompare.
  return d == nullptr ? 0 : mix(mix(1469598103934665603ull, pointerBits(d->font)), d->attributes);
}

uint32_t advanceOf(Font_Object *font, long (*metrics)(Font_Object *, uint16_t, int32_t, int32_t *), uint16_t code) {
  int32_t m[2] = {0, 0};
  // A glyph whose metrics cannot be read counts as having no width, which writeGlyphWidths treats
  // like a zero width.
  if (metrics(font, code, pdf_font::kWidthSize, m) != 0) return 0;
  return static_cast<uint16_t>(m[0]);
}

// This function and characterMetrics give two library calls the same signature, so that advanceOf
// can measure by glyph number or by character code.
long glyphMetrics(Font_Object *font, uint16_t glyph, int32_t size, int32_t *out) {
  return Font_Object_getScaledGlyphMetrics(font, glyph, size, out);
}
long characterMetrics(Font_Object *font, uint16_t code, int32_t size, int32_t *out) {
  return Font_Object_getMetrics(font, static_cast<char16_t>(code), size, out);
}

// Runs of non-zero widths over every glyph of the font; a run stops before a zero width, which is skipped.
long writeGlyphWidths(PdfExportContext *ctx, Font_Object *font) {
  // Without a font object the count is 0, and the array is still written with one empty run.
  int32_t n = font != nullptr ? Font_Object_getNumberOfGlyphs(font) : 0;
  long err = PdfExportContext_writeString(ctx, "/W [");
  int32_t g = 0;
  bool first = true;
  while (err == 0 && (first || g < n)) {
    // The first run starts at glyph 0 without skipping, so it may be empty. Widths of 500, 0, 0,
    // 600 give the runs "0 [500 ]" and "3 [600 ]". The glyphs left out take the default width of 0
    // that fontWrite sets with /DW.
    if (!first) {
      while (g < n && advanceOf(font, glyphMetrics, static_cast<uint16_t>(g)) == 0) ++g;
      // Only zero widths were left, and going on would open a run past the last glyph.
      if (g >= n) break;
    }
    first = false;
    err = writef(ctx, "%" PRId32 " [", g);
    for (; err == 0 && g < n; ++g) {
      uint32_t w = advanceOf(font, glyphMetrics, static_cast<uint16_t>(g));
      if (w == 0) break;
      err = writef(ctx, "%" PRIu32 " ", w);
    }
    if (err == 0) err = PdfExportContext_writeString(ctx, "]\n");
  }
  if (err == 0) err = PdfExportContext_writeString(ctx, "]\n");
  return err;
}

long writeSimpleWidths(PdfExportContext *ctx, Font_Object *font) {
  if (font == nullptr) return 0;
  uint32_t firstCode = 0, lastCode = 0;
  Font_Object_getCharacterIndices(font, &firstCode, &lastCode);
  // A last code of 0 is taken as unknown and replaced by 255, so a font that reports 0 for both
  // ends gets widths for all 256 codes.
  if (lastCode == 0) lastCode = kLastSimpleCode;
  if (firstCode > kLastSimpleCode - 1) return 0;
  // Simple fonts use codes of one byte. A font covering 32 to 65535 is cut to 32 to 255, which
  // gives 224 widths.
  if (lastCode > kLastSimpleCode) lastCode = kLastSimpleCode;
  long err = writef(ctx, "/FirstChar %" PRIu32 "\n", firstCode);
  if (err == 0) err = writef(ctx, "/LastChar %" PRIu32 "\n", lastCode);
  if (err == 0) err = PdfExportContext_writeString(ctx, "/Widths [");
  // There must be exactly one number per code from /FirstChar to /LastChar, so zero widths are
  // written out here instead of being skipped.
  for (uint32_t c = firstCode; err == 0 && c <= lastCode; ++c)
    err = writef(ctx, "%" PRIu32 " ", advanceOf(font, characterMetrics, static_cast<uint16_t>(c)));
  if (err == 0) err = PdfExportContext_writeString(ctx, "]\n");
  return err;
}

long fontWrite(PdfExportContext *ctx, PdfExportEntry *entry) {
  const auto *d = dataOf<PdfExportFontData>(entry);
  // These are null until PdfExportFont_setFont has run, so an entry added without it makes the
  // save fail.
  if (d == nullptr || d->subtype == nullptr || d->baseFont == nullptr) return pdf_export::kWrongKind;
  long err = writef(ctx, "<<\n/Type /Font\n/Subtype /%s\n", d->subtype);
  if (err == 0) err = writef(ctx, "/BaseFont /%s\n", d->baseFont);
  if (err == 0 && d->descriptor != 0) err = writef(ctx, "/FontDescriptor %" PRIu32 " 0 R\n", d->descriptor);
  if (err != 0) return err;
  // A composite font only points to its descendant, which carries the glyph widths. With
  // Identity-H each two-byte code in the text is passed on unchanged as the number looked up in
  // the descendant.
  if (std::strcmp(d->subtype, PdfExportFont_Type0) == 0) {
    if (d->descendant != 0) err = writef(ctx, "/DescendantFonts [%" PRIu32 " 0 R]\n", d->descendant);
    if (err == 0 && d->toUnicode != 0) err = writef(ctx, "/ToUnicode %" PRIu32 " 0 R\n", d->toUnicode);
    if (err == 0 && d->mode == pdf_font::kModeGlyphs)
      err = PdfExportContext_writeString(ctx, "/Encoding /Identity-H\n");
  } else if (std::strcmp(d->subtype, PdfExportFont_CIDFontType2) == 0) {
    // In a descendant font the toUnicode field is written as the CIDToGIDMap reference, not as
    // /ToUnicode. Without one, the identity map makes the codes glyph numbers, which is how
    // writeGlyphWidths indexes its widths.
    err = d->toUnicode != 0 ? writef(ctx, "/CIDToGIDMap %" PRIu32 " 0 R\n", d->toUnicode)
                            : PdfExportContext_writeString(ctx, "/CIDToGIDMap /Identity\n");
    if (err == 0)
      err = PdfExportContext_writeString(
          ctx, "/CIDSystemInfo <</Supplement 0/Registry (Adobe)/Ordering (Identity)>>\n/DW 0\n");
    if (err == 0) err = writeGlyphWidths(ctx, d->font);
  } else {
    err = writeSimpleWidths(ctx, d->font);
    if (err == 0 && (d->mode == pdf_font::kModeLatin || d->mode == pdf_font::kModeGlyphs))
      err = PdfExportContext_writeString(ctx, "/Encoding /WinAnsiEncoding\n");
  }
  if (err == 0) err = PdfExportContext_writeString(ctx, ">>\n");
  return err;
}

// ---- FontFile2 ----

long fontFile2Populate(PdfExportContext *ctx, PdfExportEntry *entry) {
  long err = populateRecord<PdfExportFontFile2Data>(ctx, entry);
  if (err != 0) return err;
  auto *d = dataOf<PdfExportFontFile2Data>(entry);
  d->options = Font_Export_Options_create();
  // The record stays attached to the entry, and createEntry runs fontFile2Clear to free it.
  if (d->options == nullptr) return pdf_export::kNoMemory;
  Font_Export_Options_setFormat(d->options, Font_Export_TrueType);
  return 0;
}

void fontFile2Clear(PdfExportEntry *entry) {
  auto *d = dataOf<PdfExportFontFile2Data>(entry);
  if (d != nullptr) Font_Export_Options_destroy(d->options);
  Pal_Mem_free(d);
  entry->data.extension = nullptr;
}

int fontFile2Compare(PdfExportContext *, const PdfExportEntry *a, const PdfExportEntry *b) {
  const auto *x = dataOf<PdfExportFontFile2Data>(a), *y = dataOf<PdfExportFontFile2Data>(b);
  if (x == nullptr || y == nullptr || x->font == nullptr) return -1;
  // The required glyphs are not compared. A second entry for the same font is dropped together
  // with its options, so the stored entry must be given the full set of glyphs.
  return x->font == y->font ? 0 : -1;
}

uint64_t fontFile2Hash(const PdfExportEntry *entry) {
  const auto *d = dataOf<PdfExportFontFile2Data>(entry);
  return d == nullptr ? 0 : mix(1469598103934665603ull, pointerBits(d->font));
}

// Holds the place of the length until it is known. The text written over it must be just as long,
// ten digits and a line end, or it would damage what follows.
constexpr char kLength1Placeholder[] = "0000000000\n";

long fontFile2Write(PdfExportContext *ctx, PdfExportEntry *entry) {
  const auto *d = dataOf<PdfExportFontFile2Data>(entry);
  if (d == nullptr) return pdf_export::kWrongKind;
  long err = PdfExportContext_writeString(ctx, "<<\n/Length1 ");
  uint64_t placeholder = 0;
  // The position is taken right before the placeholder, because the length is known only when the
  // whole font has gone through the stream.
  if (err == 0) err = PdfExportContext_getPos(ctx, &placeholder);
  if (err == 0) err = PdfExportContext_writeString(ctx, kLength1Placeholder);
  // The dictionary is still open at this point, so further keys of this function have to be
  // written before this call.
  if (err == 0) err = PdfExportContext_startCompression(ctx, PdfExportFilter_Flate);
  if (err != 0) return err;
  err = PdfExportContext_exportFontToFile(ctx, d->font, d->options);
  uint64_t length = 0;
  // The stream is closed whether the font could be written or not; the font's error wins.
  long closed = PdfExportContext_endCompression(ctx, &length);
  if (err == 0) err = closed;
  if (err == 0 && length > pdf_export::kLargestField) err = pdf_export::kWrongKind;
  uint64_t end = 0;
  if (err == 0) err = PdfExportContext_getPos(ctx, &end);
  // Goes back to fill in the length, so a length of 48213 becomes "0000048213". PDF allows the
  // leading zeros.
  if (err == 0) err = PdfExportContext_setPos(ctx, placeholder);
  if (err == 0) err = writef(ctx, "%.10" PRIu64 "\n", length);
  // The position must return to the end, as save writes the end of this object and all later
  // objects from here.
  if (err == 0) err = PdfExportContext_setPos(ctx, end);
  return err;
}

// ---- FontDescriptor ----

void fontDescriptorClear(PdfExportEntry *entry) {
  // The font name is the record's own copy. The font object is borrowed and left alone.
  auto *d = dataOf<PdfExportFontDescriptorData>(entry);
  if (d != nullptr) Pal_Mem_free(d->fontName);
  Pal_Mem_free(d);
  entry->data.extension = nullptr;
}

int fontDescriptorCompare(PdfExportContext *, const PdfExportEntry *a, const PdfExportEntry *b) {
  const auto *x = dataOf<PdfExportFontDescriptorData>(a), *y = dataOf<PdfExportFontDescriptorData>(b);
  if (x == nullptr || y == nullptr || x->font == nullptr) return -1;
  // The name is not compared. The other fields decide what is written: the font gives the metrics,
  // while the mode and the attributes give the flags, weight and angle.
  return x->font == y->font && x->fontFile2 == y->fontFile2 && x->mode == y->mode && x->attributes == y->attributes
             ? 0
             : -1;
}

// Descriptor metrics are in glyph space, 1/1000 em, as the widths are; the font object keeps 1/16384 em.
int32_t toGlyphSpace(int32_t v) {
  // The product is formed in 64 bits because large font units times 1000 can exceed 32 bits.
  const int64_t scaled = static_cast<int64_t>(v) * 1000;
  // Half the divisor is added with the sign of the value, so that division, which cuts toward
  // zero, rounds to the nearest on both sides. 16384 gives 1000, and 15155 gives 925.
  return static_cast<int32_t>((scaled + (scaled >= 0 ? 8192 : -8192)) / 16384);
}

// The dominant vertical stem width in glyph space, which the font does not give, estimated from its weight
// class (0 to 8, hundreds above 100): about 40 for a regular face, 125 for a bold one.
int32_t stemOf(uint32_t weight) {
  // A class outside the table counts as regular, 400. For 400 the formula gives 10 + 33 = 43, for
  // 700 it gives 10 + 114 = 124. The greatest product, for 900, still fits 32 bits.
  const int32_t w = weight < kWeights ? static_cast<int32_t>(weight + 1) * 100 : 400;
  return 10 + 220 * (w - 50) * (w - 50) / (900 * 900);
}

uint64_t fontDescriptorHash(const PdfExportEntry *entry) {
  const auto *d = dataOf<PdfExportFontDescriptorData>(entry);
  if (d == nullptr) return 0;
  uint64_t h = mix(1469598103934665603ull, pointerBits(d->font));
  // Uses the same four fields as fontDescriptorCompare. A field added to one has to be considered
  // for the other, since entries that compare equal must hash alike.
  return mix(mix(mix(h, d->fontFile2), d->mode), d->attributes);
}

long fontDescriptorWrite(PdfExportContext *ctx, PdfExportEntry *entry) {
  const auto *d = dataOf<PdfExportFontDescriptorData>(entry);
  if (d == nullptr || d->fontName == nullptr) return pdf_export::kWrongKind;
  long err = writef(ctx, "<<\n/Type /FontDescriptor\n/FontName /%s\n", d->fontName);
  if (err == 0) err = writef(ctx, "/FontFile2 %" PRIu32 " 0 R\n", d->fontFile2);
  // These stay zero when the entry has no font object, so the required keys are written in any
  // case.
  int32_t ascent = 0, descent = 0;
  Font_BBox box = {};
  if (const Font_Object *f = d->font; f != nullptr) {
    ascent = toGlyphSpace(f->ascent);
    descent = toGlyphSpace(f->descent);
    box = {toGlyphSpace(f->bbox.xMin), toGlyphSpace(f->bbox.yMin), toGlyphSpace(f->bbox.xMax),
           toGlyphSpace(f->bbox.yMax)};
  }
  // The attributes pack three values of four bits each: weight, variant and slant from the low
  // end. 0x146 means weight class 6, written as 700, variant 4 for all capitals, and slant 1.
  uint32_t weight = d->attributes & 0xF;
  // The font keeps no cap height: the ascent stands in for the key, which every descriptor must carry.
  if (err == 0)
    err = writef(ctx, "/Ascent %" PRId32 "\n/Descent %" PRId32 "\n/CapHeight %" PRId32 "\n/StemV %" PRId32 "\n",
                 ascent, descent, ascent, stemOf(weight));
  if (err == 0)
    err = writef(ctx, "/FontBBox [%" PRId32 " %" PRId32 " %" PRId32 " %" PRId32 "]\n", box.xMin, box.yMin, box.xMax,
                 box.yMax);
  uint32_t variant = (d->attributes >> 4) & 0xF;
  uint32_t slant = (d->attributes >> 8) & 0xF;
  bool italic = slant == 1 || slant == 2;
  // A class out of range is written as weight 0 here, while stemOf estimates its stem as for 400.
  if (err == 0) err = writef(ctx, "/Weight %" PRIu32 "\n", weight < kWeights ? (weight + 1) * 100 : 0);
  if (err == 0) err = writef(ctx, "/ItalicAngle %d\n", italic ? kItalicAngle : 0);
  // Exactly one of the two symbol flags is set. In glyph mode, attributes of 0x146 give 4 + 65536
  // + 64 = 65604.
  uint32_t flags = d->mode == pdf_font::kModeGlyphs ? kFontFlagSymbolic : kFontFlagNonSymbolic;
  if (variant == kVariantAllCaps) flags += kFontFlagAllCap;
  if (variant == kVariantSmallCaps) flags += kFontFlagSmallCap;
  if (italic) flags += kFontFlagItalic;
  if (err == 0) err = writef(ctx, "/Flags %" PRIu32 "\n>>\n", flags);
  return err;
}

// ---- CMap ----

int cmapCompare(PdfExportContext *, const PdfExportEntry *a, const PdfExportEntry *b) {
  // The extras are not compared, because addEntry merges those of two maps of the same font. A map
  // without a font object equals no other.
  if (a->data.cmap.font == nullptr) return -1;
  return a->data.cmap.font == b->data.cmap.font ? 0 : -1;
}

uint64_t cmapHash(const PdfExportEntry *entry) {
  return mix(1469598103934665603ull, pointerBits(entry->data.cmap.font));
}

// Borrows the map for the length of one export and remembers the item to hand out next.
struct ExtraCursor {
  const PdfExportCMapData *cmap;
  uint32_t next;
};

long nextExtra(void *cursor, uint16_t *glyph, int32_t *count, const char16_t **characters) {
  auto *c = static_cast<ExtraCursor *>(cursor);
  // The end of the list is reported as glyph 0xFFFF with no characters, not as an error. The
  // position does not move, so further calls report the end again.
  if (c->next >= c->cmap->count) {
    *glyph = 0xFFFF;
    *count = 0;
    *characters = nullptr;
    return 0;
  }
  // Items go out in list order, which is ascending by glyph because mergeExtras keeps it so. The
  // characters remain the property of the map.
  const PdfExportCMapExtra &e = c->cmap->extras[c->next++];
  *glyph = e.glyph;
  *count = e.count;
  *characters = e.characters;
  return 0;
}

long cmapWrite(PdfExportContext *ctx, PdfExportEntry *entry) {
  long err = PdfExportContext_writeString(ctx, "<<\n");
  if (err == 0) err = PdfExportContext_startCompression(ctx, PdfExportFilter_Flate);
  if (err != 0) return err;
  ExtraCursor cursor = {&entry->data.cmap, 0};
  err = PdfExportContext_exportFontCMapToFile(ctx, entry->data.cmap.font, nextExtra, &cursor);
  // The stream is closed after a failed export too, and the error of the export is the one
  // returned. The length is not needed, as this dictionary has no /Length1.
  long closed = PdfExportContext_endCompression(ctx, nullptr);
  return err != 0 ? err : closed;
}

// The fields are name, populate, clear, write, add, compare and hash. The add hook is null because
// a new font is registered by the hook of the Resources kind.
constexpr PdfExportEntryKind kFontKind = {
    "Font", populateRecord<PdfExportFontData>, fontClear, fontWrite, nullptr, fontCompare, fontHash};
constexpr PdfExportEntryKind kFontFile2Kind = {"FontFile2", fontFile2Populate, fontFile2Clear, fontFile2Write,
                                               nullptr,     fontFile2Compare,  fontFile2Hash};
constexpr PdfExportEntryKind kFontDescriptorKind = {"FontDescriptor",
                                                    populateRecord<PdfExportFontDescriptorData>,
                                                    fontDescriptorClear,
                                                    fontDescriptorWrite,
                                                    nullptr,
                                                    fontDescriptorCompare,
                                                    fontDescriptorHash};
// There is no populate function: the record lies inside the entry, which createEntry has already
// zeroed.
constexpr PdfExportEntryKind kCMapKind = {"CMap", nullptr, cmapClear, cmapWrite, nullptr, cmapCompare, cmapHash};

// The bytes of a font program or character map, gathered while the font library holds its lock and written
// (and compressed) after it lets go, so that conversions on other threads do not wait on our compression. A
// program larger than the gathering room goes to the file as it comes, the room first.
struct Gathered {
  explicit Gathered(PdfExportContext *c) : ctx(c) {}
  // Copying is ruled out because the destructor frees the buffer, and two owners would free it
  // twice.
  Gathered(const Gathered &) = delete;
  Gathered &operator=(const Gathered &) = delete;
  ~Gathered() { Pal_Mem_free(bytes); }
  PdfExportContext *ctx;
  uint8_t *bytes = nullptr;
  size_t length = 0;
  size_t capacity = 0;
};

constexpr size_t kGatheredInitial = 64 * 1024;
// Must stay the initial size times a power of two, so that doubling ends exactly here and the
// buffer does not grow beyond it.
constexpr size_t kGatheredMost = 1024 * 1024;

long flushGathered(Gathered &g) {
  long err = g.length > 0 ? PdfExportContext_writeBuffer(g.ctx, g.bytes, g.length) : 0;
  // The count is reset even after a failed write, so the same bytes are not written again. The
  // buffer itself is kept for further use.
  g.length = 0;
  return err;
}

long gather(void *user, const void *bytes, size_t length) {
  auto &g = *static_cast<Gathered *>(user);
  if (length == 0) return 0;
  if (bytes == nullptr) return pdf_export::kNullArgument;
  if (g.length + length > kGatheredMost) {
    // What was gathered has to go out first, or the bytes would reach the file in the wrong order.
    // With 100000 bytes held and 1000000 arriving, the sum passes 1048576, so the first part is
    // written and the new one gathered.
    if (long err = flushGathered(g)) return err;
    if (length >= kGatheredMost) return PdfExportContext_writeBuffer(g.ctx, bytes, length);
  }
  // The free room is compared instead of the new sum, and the doubling loop does the same. A first
  // piece of 100000 bytes raises the wanted size from 65536 to 131072.
  if (length > g.capacity - g.length) {
    size_t wanted = g.capacity == 0 ? kGatheredInitial : g.capacity;
    while (wanted - g.length < length) wanted *= 2;
    void *grown = Pal_Mem_realloc(g.bytes, wanted);
    // The old buffer is still valid after a failed growth; the destructor frees it.
    if (grown == nullptr) return pdf_export::kNoMemory;
    g.bytes = static_cast<uint8_t *>(grown);
    g.capacity = wanted;
  }
  std::memcpy(g.bytes + g.length, bytes, length);
  g.length += length;
  return 0;
}

// What the font library wrote goes to the file even when it then failed, as a direct write would have left
// it; the font's error wins.
long writeGathered(Gathered &g, long err) {
  // Call this only after the font library has returned, so that its lock is no longer held while
  // the bytes are compressed and written.
  long written = flushGathered(g);
  return err != 0 ? err : written;
}

// Bytes that PDF reads as delimiters, white space or the escape of a name; a font name carrying one would
// end the name early or corrupt the file, so each becomes "_".
bool nameSafe(unsigned char c) {
  // Zero must be rejected before the search below, because strchr would find it as the end of the
  // string. Bytes from 0x7F up are refused one by one, so a letter of two UTF-8 bytes becomes two
  // underscores.
  if (c <= 0x20 || c >= 0x7F) return false;
  return std::strchr("()<>[]{}/%#", c) == nullptr;
}

long subsetIndex(PdfExportContext *ctx, Font_Object *font, uint32_t *index) {
  // The list is made when the first font is named, so a context that embeds no font has none.
  if (ctx->fontNames == nullptr) {
    ctx->fontNames = static_cast<PdfExportFontNames *>(Pal_Mem_calloc(1, sizeof(PdfExportFontNames)));
    if (ctx->fontNames == nullptr) return pdf_export::kNoMemory;
  }
  PdfExportFontNames &names = *ctx->fontNames;
  for (uint32_t i = 0; i < names.count; ++i) {
    // Fonts are told apart by pointer. The same object gets the same position, and so the same
    // letters, each time it is named.
    if (names.fonts[i] == font) {
      *index = i;
      return 0;
    }
  }
  if (long err = reserveOne(names.fonts, names.count, names.capacity, kNamesInitial, kNamesStep)) return err;
  names.fonts[names.count] = font;
  *index = names.count++;
  return 0;
}

}  // namespace

const PdfExportEntryKind *PdfExportFont_kind(void) { return &kFontKind; }
const PdfExportEntryKind *PdfExportFontFile2_kind(void) { return &kFontFile2Kind; }
const PdfExportEntryKind *PdfExportFontDescriptor_kind(void) { return &kFontDescriptorKind; }
const PdfExportEntryKind *PdfExportCMap_kind(void) { return &kCMapKind; }

// Call this before the entry is added, since the font object, subtype and attributes decide which
// stored entry it equals. The name is copied, but the subtype is kept as a pointer and must
// outlive the entry.
long PdfExportFont_setFont(PdfExportContext *ctx, PdfExportEntry *font, const char *name, const char *subtype,
                           Font_Object *object, uint32_t attributes, uint32_t mode) {
  if (long err = check(ctx, font, PdfExportKind_Font)) return err;
  if (name == nullptr) return pdf_export::kNullArgument;
  // The copy is made before the old name is freed, so a failure leaves the entry as it was, and
  // the entry's own name may be passed in.
  char *copy = copyText(name);
  if (copy == nullptr) return pdf_export::kNoMemory;
  auto *d = dataOf<PdfExportFontData>(font);
  Pal_Mem_free(d->baseFont);
  d->baseFont = copy;
  d->subtype = subtype;
  d->font = object;
  d->attributes = attributes;
  d->mode = mode;
  return 0;
}

// The reference does not take part in the comparison of fonts, so it may also be set after the
// entry was added. A number of 0 leaves the key out.
long PdfExportFont_setFontDescriptor(PdfExportContext *ctx, PdfExportEntry *font, uint32_t objectNumber) {
  if (long err = check(ctx, font, PdfExportKind_Font)) return err;
  dataOf<PdfExportFontData>(font)->descriptor = objectNumber;
  return 0;
}

long PdfExportFont_setFontDescendant(PdfExportContext *ctx, PdfExportEntry *font, uint32_t objectNumber) {
  if (long err = check(ctx, font, PdfExportKind_Font)) return err;
  dataOf<PdfExportFontData>(font)->descendant = objectNumber;
  return 0;
}

// For a composite font this becomes /ToUnicode. For a CIDFontType2 font fontWrite uses the same
// number for /CIDToGIDMap.
long PdfExportFont_setFontCMap(PdfExportContext *ctx, PdfExportEntry *font, uint32_t objectNumber) {
  if (long err = check(ctx, font, PdfExportKind_Font)) return err;
  dataOf<PdfExportFontData>(font)->toUnicode = objectNumber;
  return 0;
}

long PdfExportFontFile2_setFont(PdfExportContext *ctx, PdfExportEntry *entry, Font_Object *object) {
  if (long err = check(ctx, entry, PdfExportKind_FontFile2)) return err;
  dataOf<PdfExportFontFile2Data>(entry)->font = object;
  return 0;
}

long PdfExportFontFile2_setRequiredGlyphs(PdfExportContext *ctx, PdfExportEntry *entry, const uint16_t *glyphs,
                                          int32_t count) {
  if (long err = check(ctx, entry, PdfExportKind_FontFile2)) return err;
  if (glyphs == nullptr && count > 0) return pdf_export::kNullArgument;
  return Font_Export_Options_setRequiredGlyphs(dataOf<PdfExportFontFile2Data>(entry)->options, glyphs, count);
}

// The font object, attributes, file number and mode all take part in the comparison, so the font
// file must have its object number before this call, and this call must come before the entry is
// added.
long PdfExportFontDescriptor_setFont(PdfExportContext *ctx, PdfExportEntry *entry, const char *name,
                                     Font_Object *object, uint32_t attributes, uint32_t fontFile2, uint32_t mode) {
  if (long err = check(ctx, entry, PdfExportKind_FontDescriptor)) return err;
  if (name == nullptr) return pdf_export::kNullArgument;
  char *copy = copyText(name);
  if (copy == nullptr) return pdf_export::kNoMemory;
  auto *d = dataOf<PdfExportFontDescriptorData>(entry);
  Pal_Mem_free(d->fontName);
  d->fontName = copy;
  d->font = object;
  d->attributes = attributes;
  d->fontFile2 = fontFile2;
  d->mode = mode;
  return 0;
}

long PdfExportCMap_setFont(PdfExportContext *ctx, PdfExportEntry *entry, Font_Object *object,
                           PdfExportCMapExtra *extras, uint32_t count) {
  if (ctx == nullptr || entry == nullptr) return pdf_export::kNullArgument;
  if (entry->kind != PdfExportKind_CMap) return pdf_export::kWrongKind;
  // The list must be ascending by glyph, as mergeExtras expects, and come from Pal_Mem. The entry
  // takes it over on success, while after any error it stays with the caller.
  if (extras == nullptr && count > 0) return pdf_export::kNullArgument;
  // Frees the extras that the entry held so far, so the list passed in must not be the one it
  // already has.
  cmapClear(entry);
  entry->data.cmap.font = object;
  entry->data.cmap.extras = extras;
  entry->data.cmap.count = entry->data.cmap.capacity = count;
  return 0;
}

long PdfExportContext_createUniqueFontName(PdfExportContext *ctx, const char16_t *characters, int32_t count,
                                           Font_Object *font, const char **subtype, char **name, int *substituted,
                                           uint32_t *mode) {
  if (ctx == nullptr || subtype == nullptr || name == nullptr || substituted == nullptr || mode == nullptr)
    return pdf_export::kNullArgument;
  *name = nullptr;
  PdfExportContext_chooseFontSubtype(characters, count, font, subtype, substituted, mode);
  // A substituted font is not embedded, so it gets the plain standard name without subset letters.
  // This also covers a null font, which the calls below therefore do not meet.
  if (*substituted) {
    *name = copyText(pdf_font::kStandardFont);
    return *name == nullptr ? pdf_export::kNoMemory : 0;
  }
  const char *own = Font_Object_getDefaultName(font);
  if (own == nullptr) own = Font_Object_getSynthesisedName(font);
  if (own == nullptr) own = pdf_font::kUnnamed;
  // The name is cut at the first colon, then its unsafe bytes are replaced, so "My Font:1" ends as
  // "My_Font".
  size_t length = std::strcspn(own, ":");
  uint32_t index = 0;
  if (long err = subsetIndex(ctx, font, &index)) return err;
  // Room for the letters, the plus sign, the name and the terminating zero. The caller owns the
  // result.
  auto *out = static_cast<char *>(Pal_Mem_malloc(pdf_font::kSubsetLetters + 1 + length + 1));
  if (out == nullptr) return pdf_export::kNoMemory;
  // The index is written in base 26 from the right. Index 0 gives only the letter A, and 27 ends
  // in BB.
  for (int i = pdf_font::kSubsetLetters - 1; i >= 0; --i) {
    out[i] = static_cast<char>('A' + index % 26);
    index /= 26;
  }
  out[pdf_font::kSubsetLetters] = '+';
  char *rest = out + pdf_font::kSubsetLetters + 1;
  for (size_t i = 0; i < length; ++i) rest[i] = nameSafe(static_cast<unsigned char>(own[i])) ? own[i] : '_';
  rest[length] = 0;
  *name = out;
  return 0;
}

void PdfExportContext_chooseFontSubtype(const char16_t *characters, int32_t count, Font_Object *font,
                                        const char **subtype, int *substituted, uint32_t *mode) {
  *substituted = 0;
  bool latin = true;
  // One character from 0x100 up is enough to leave one-byte codes for glyph numbers. A null text
  // or a count of 0 counts as Latin.
  for (int32_t i = 0; characters != nullptr && i < count; ++i)
    if (characters[i] >= 0x100) latin = false;
  *subtype = latin ? PdfExportFont_TrueType : PdfExportFont_CIDFontType2;
  *mode = latin ? pdf_font::kModeLatin : pdf_font::kModeGlyphs;
  // This overrides the choice above, so a font that may not be embedded is written with one-byte
  // codes whatever the text contains.
  if (font == nullptr || !Font_Object_isExportable(font)) {
    *subtype = PdfExportFont_Type1;
    *mode = pdf_font::kModeLatin;
    *substituted = 1;
  }
}

long PdfExportContext_exportFontToFile(PdfExportContext *ctx, Font_Object *font, const Font_Export_Options *options) {
  // A font file entry that was never given its font object ends here, and the save fails with this
  // error.
  if (ctx == nullptr || font == nullptr) return pdf_export::kNullArgument;
  Gathered g(ctx);
  long err = Font_Object_export(font, options, gather, &g);
  return writeGathered(g, err);
}

long PdfExportContext_exportFontCMapToFile(PdfExportContext *ctx, Font_Object *font, PdfExport_NextExtraFn next,
                                           void *cursor) {
  if (ctx == nullptr || font == nullptr) return pdf_export::kNullArgument;
  Gathered g(ctx);
  long err = Font_Object_exportCMap(font, gather, &g, next, cursor);
  return writeGathered(g, err);
}

bool PdfExportFont_isDescendant(const PdfExportEntry *entry) {
  if (entry == nullptr || entry->kind != PdfExportKind_Font || entry->kinds == nullptr) return false;
  // A writer installed from outside may keep a different record in the extension. Only when the
  // entry's table has our own write function is the cast below valid.
  if (entry->kinds[PdfExportKind_Font].writeEntry != kFontKind.writeEntry) return false;
  const auto *d = dataOf<PdfExportFontData>(entry);
  return d != nullptr && d->subtype != nullptr && std::strcmp(d->subtype, PdfExportFont_CIDFontType2) == 0;
}

void PdfExportContext_destroyFontNames(PdfExportContext *ctx) {
  if (ctx == nullptr || ctx->fontNames == nullptr) return;
  // Frees the list but not the fonts in it. The pointer is reset, so naming a font afterwards
  // would start a new list from the first letters.
  Pal_Mem_free(ctx->fontNames->fonts);
  Pal_Mem_free(ctx->fontNames);
  ctx->fontNames = nullptr;
}
