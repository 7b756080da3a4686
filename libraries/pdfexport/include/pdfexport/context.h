// The PDF writer's object table: entry kinds with their operations, entries, the export context with its
// stream state and anchor list, unit conversions, the byte writers and the writing of the whole file.
//
// While the pages are walked every PDF object becomes an entry of the table; its position is its object
// number and entries that describe the same thing merge as they are added. PdfExportContext_save then writes
// header, objects, cross-reference table and trailer in one pass.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fs/estream_filters.h"
#include "wasp/types.h"

struct WenaxContext;
struct File;
struct Url;
struct EStream;
struct Image;
struct Font_Object;

// Errors of the writer; file and engine errors pass through as they come.
namespace pdf_export {
constexpr long kNoMemory = 1;
constexpr long kWrongKind = 8;  // an entry of the wrong kind or state, a bad filter, a field outgrown
constexpr long kNullArgument = 16;
constexpr long kMissing = 19;     // a referenced entry or shorthand name is missing
constexpr long kStreamOpen = 24;  // a stream started while another is open

constexpr uint32_t kKindCount = 21;
// The cross-reference offsets and the stream lengths have ten decimal digits; a file past them cannot be
// described and its export fails.
constexpr uint64_t kLargestField = 9999999999ull;
// Pieces: Flate input is queued a piece of the deflate filter at a time, so that each sync point ends one of
// its pieces; files are written and pass-through data copied through 4 KB windows, operators are formatted
// into one line buffer.
constexpr size_t kFlatePiece = EStream_DeflatePiece;
constexpr size_t kFileWindow = 4096;
constexpr size_t kLineBuffer = 1024;
// Pages that draw the same (the pieces of a cut worksheet page) write the same content stream: the compressed
// streams of recent pages are kept, each up to the first size, all together up to the second, and a page
// whose stream equals a kept one writes the kept bytes instead of compressing again. At most the third
// count are kept, so that the look-up of each page stays short when every page draws its own stream.
constexpr size_t kKeptStreamMost = 4u << 20;
constexpr size_t kKeptStreamsMost = 16u << 20;
constexpr uint32_t kKeptStreamsCount = 64;
}  // namespace pdf_export

// Entry kinds in kind-number order; the number indexes the kind table.
enum PdfExportKind : uint32_t {
  PdfExportKind_Catalog = 0,
  PdfExportKind_Outlines = 1,
  PdfExportKind_NameTree = 2,
  PdfExportKind_Page = 3,
  PdfExportKind_Pages = 4,
  PdfExportKind_Font = 5,
  PdfExportKind_FontFile2 = 6,
  PdfExportKind_FontDescriptor = 7,
  PdfExportKind_Resources = 8,
  PdfExportKind_XObject = 9,
  PdfExportKind_ExtGState = 10,
  PdfExportKind_Names = 11,
  PdfExportKind_Filespec = 12,
  PdfExportKind_EmbeddedFile = 13,
  PdfExportKind_Annots = 14,
  PdfExportKind_Annot = 15,
  PdfExportKind_CMap = 16,
  PdfExportKind_Pattern = 17,
  PdfExportKind_Shading = 18,
  PdfExportKind_Function = 19,
  PdfExportKind_Contents = 20,
};

struct PdfExportContext;
struct PdfExportEntry;

// One kind's constant record; a missing operation is skipped, and without compareEntry no two entries of the
// kind are ever equal. hashEntry is optional: equal entries must hash alike, and with it the table finds
// equal entries through a hash index instead of comparing with every entry of the kind.
struct PdfExportEntryKind {
  const char *name;
  long (*populateEntry)(PdfExportContext *ctx, PdfExportEntry *entry);
  void (*clearEntry)(PdfExportEntry *entry);
  long (*writeEntry)(PdfExportContext *ctx, PdfExportEntry *entry);
  long (*addEntry)(PdfExportContext *ctx, uint32_t objectNumber);
  int (*compareEntry)(PdfExportContext *ctx, const PdfExportEntry *entry, const PdfExportEntry *other);
  uint64_t (*hashEntry)(const PdfExportEntry *entry);
};

// A growable list of object numbers.
struct PdfExportNumberList {
  uint32_t *items;
  uint32_t count;
  uint32_t capacity;
};

// Kind data of the structure kinds.
struct PdfExportCatalogData {
  PdfExportNumberList registered;
};
struct PdfExportPageData {
  uint32_t parent;
  int32_t x0, y0, x1, y1;  // media box, 16.16 inches
  uint32_t resources;
  uint32_t contents;
  uint32_t annots;
};
struct PdfExportPagesData {
  PdfExportNumberList kids;
  uint32_t count;
};
struct PdfExportResourceCategory {
  uint32_t kind;
  PdfExportNumberList members;
};
struct PdfExportResourcesData {
  PdfExportResourceCategory *categories;
  uint32_t count;
  uint32_t capacity;
};
struct PdfExportNamesData {
  uint32_t nameTree;
};
struct PdfExportNameTreeItem {
  char16_t *key;  // owned, or none
  uint32_t objectNumber;
};
struct PdfExportNameTreeData {
  uint32_t mode;  // 0 undecided, 1 named entries, 2 kids
  PdfExportNameTreeItem *items;
  uint32_t count;
  uint32_t capacity;
};

// Graphics states: each value counts only with its flag.
struct PdfExportExtGStateData {
  uint32_t strokeAlphaSet;
  uint32_t strokeAlpha;
  uint32_t fillAlphaSet;
  uint32_t fillAlpha;
  uint32_t blendSet;
  uint32_t blendMode;
};

// Content items; each item owns its path copy or its text and glyph arrays.
enum PdfExportItemType : int32_t {
  PdfExportItem_Image = 1,
  PdfExportItem_TextStart = 2,
  PdfExportItem_Text = 3,
  PdfExportItem_TextEnd = 4,
  PdfExportItem_FilledPath = 5,
  PdfExportItem_ClippedPath = 6,
  PdfExportItem_StrokedPath = 7,
  PdfExportItem_StrokedPathCaps = 8,
  PdfExportItem_FillColour = 9,
  PdfExportItem_StrokeColour = 10,
  PdfExportItem_FillPattern = 11,
  PdfExportItem_GraphicsState = 12,
  PdfExportItem_Save = 13,
  PdfExportItem_Restore = 14,
};

struct Wasp_Path;

// A stroke style copied into an item, with its own copy of the dash list.
struct PdfExportStroke {
  uint8_t flags;
  int32_t width;
  int32_t triangleHalfWidth;
  int32_t triangleLength;
  int32_t *dash;  // owned, ended by a negative value; none for a solid line
};

struct PdfExportItem {
  int32_t type;
  union {
    struct {
      uint32_t xobject;
      int32_t matrix[6];  // 16.16, in points
    } image;
    struct {
      int32_t x, y;        // 16.16 inches, page space
      int32_t a, b, c, d;  // 16.16
      int32_t tx, ty;      // carried, not written
    } textStart;
    // The pointers first, so that the record packs without holes: a page of many cells holds hundreds of
    // thousands of items, each as large as this one.
    struct {
      char16_t *text;    // owned (modes other than 2)
      uint16_t *glyphs;  // owned (mode 2)
      int16_t *kerns;    // owned: per text unit or glyph, the kerning layout added (1/16384 em), or null
      uint32_t font;
      int32_t size;  // 16.16 points
      uint32_t flags;
      uint32_t count;      // of text units or glyphs
      int32_t spaceGlyph;  // -1 none
      int32_t mode;        // 2 glyph ids, else the text's 8-bit encoding id
      int32_t wordSpacing;
      int32_t charSpacing;
    } text;
    struct {
      Wasp_Path *path;  // owned
      int32_t rule;     // fill or clip rule: 1 even-odd
      PdfExportStroke stroke;
    } path;
    uint32_t colour;        // red in the low byte, then green, blue, alpha
    uint32_t objectNumber;  // FillPattern, GraphicsState
  } u;
};
static_assert(sizeof(PdfExportItem) <= 64, "a page's items stay small");

// A page's drawing list grows by chunks that are never moved: chunk k holds 4 << k items, so item i lies in
// chunk log2(i / 4 + 1). A sheet of many cells adds hundreds of thousands of items, which a single array
// would copy and clear again at every growth.
constexpr uint32_t PdfExportContents_FirstChunkItems = 4;
constexpr uint32_t PdfExportContents_MaxChunks = 28;
struct PdfExportContentsData {
  PdfExportItem **chunks;  // PdfExportContents_MaxChunks slots once the first item is added
  uint32_t count;
};
// The item at index i (below count).
PdfExportItem &PdfExportContents_item(const PdfExportContentsData &contents, uint32_t i);

// Kind data that the table itself reads: whether an XObject is an image (its shorthand name) and the
// ToUnicode extras of a CMap (merged when an equal CMap is added).
struct PdfExportXObjectData {
  uint32_t subtype;  // 1 image, 0 none
  Image *image;      // the entry's own handle
  uint32_t softMaskRole;
  uint32_t softMask;
  int32_t resolution;
};
struct PdfExportCMapExtra {
  uint16_t glyph;
  uint16_t count;
  char16_t *characters;  // owned
};
struct PdfExportCMapData {
  Font_Object *font;
  PdfExportCMapExtra *extras;  // ascending by glyph id
  uint32_t count;
  uint32_t capacity;
};

// Kind data of annotations and attached files.
struct PdfExportAnnotsData {
  PdfExportNumberList annots;
};
struct PdfExportAnnotData {
  uint32_t subtype;        // 1 to 19
  int32_t x0, y0, x1, y1;  // 16.16 inches, page space
  char16_t *contents;      // owned, or none
  char *hyperlink;         // owned, or none
  uint32_t parent;
  uint32_t filespec;
};
struct PdfExportFilespecData {
  uint32_t embeddedFile;
  char16_t *name;  // owned
};
struct PdfExportEmbeddedFileData {
  Url *url;  // owned
};

// Kind data of gradients: a sampled colour ramp, the shading that runs it along a fixed short axis, and the
// pattern that places the shading on the page.
struct PdfExportFunctionData {
  uint32_t type;     // 0 sampled; 0xFFFF unset
  uint8_t *samples;  // owned
  uint32_t bytesPerSample;
  uint32_t count;
};
struct PdfExportShadingData {
  uint32_t type;  // 2 axial, 3 radial
  uint32_t function;
  int32_t x0, y0, x1, y1;              // axial, 16.16 inches
  uint32_t extendStart, extendEnd;     // radial
  int32_t cx0, cy0, r0, cx1, cy1, r1;  // radial, 16.16 inches
};
struct PdfExportPatternData {
  uint32_t type;  // 2 shading pattern
  uint32_t shading;
  Wasp_Transform transform;
};

struct PdfExportEntry {
  uint32_t kind;
  union {
    PdfExportCatalogData catalog;
    PdfExportPageData page;
    PdfExportPagesData pages;
    PdfExportResourcesData resources;
    PdfExportNamesData names;
    PdfExportNameTreeData nameTree;
    PdfExportExtGStateData extGState;
    PdfExportContentsData contents;
    PdfExportXObjectData xobject;
    PdfExportCMapData cmap;
    PdfExportAnnotsData annots;
    PdfExportAnnotData annot;
    PdfExportFilespecData filespec;
    PdfExportEmbeddedFileData embeddedFile;
    PdfExportFunctionData function;
    PdfExportShadingData shading;
    PdfExportPatternData pattern;
    // The record of a kind whose operations are installed with its writer, owned through its clearEntry.
    void *extension;
  } data;
  const PdfExportEntryKind *kinds;  // the context's kind table
};

// A destination of internal links. page is the 0-based position among the written pages until it is
// resolved to that page's object number while the Pages object is written.
struct PdfExportAnchor {
  char *name;  // owned
  uint32_t page;
  int32_t x, y;  // 16.16 inches, PDF page space
  uint32_t resolved;
};

struct PdfExportAnchorList {
  PdfExportAnchor *items;
  uint32_t count;
  uint32_t capacity;
};

struct PdfExportKindIndex;
struct PdfExportFontNames;
struct PdfExportKeptStreams;

// A growable run of bytes on the engine heap.
struct PdfExportBytes {
  uint8_t *bytes;
  size_t length;
  size_t capacity;
};

// The font entries that text runs of one font object, subtype and attributes were given: a later such run
// takes them again instead of making entries that would only merge into them.
struct PdfExportRunFonts {
  Font_Object *font;  // NULL for a free slot
  const char *subtype;
  uint32_t attributes;
  uint32_t fontFile2;
  uint32_t textFont;
};
constexpr uint32_t kPdfExportRunFontSlots = 8;

struct PdfExportContext {
  PdfExportEntryKind kinds[pdf_export::kKindCount];
  PdfExportEntry **entries;  // position = object number; 0 holds none
  uint32_t entryCount;
  uint32_t entryCapacity;
  WenaxContext *wenax;
  File *file;  // open only while the file is written
  uint32_t root;
  uint32_t pages;
  uint32_t resources;
  // Stream state: at most one stream open.
  int32_t streamOpen;
  EStream *byteQueue;
  EStream *deflate;
  ZLib_ParallelDeflate *keptDeflate;  // the compressor every Flate stream of the file shares, made on first use
  uint64_t placeholderPos;
  uint64_t dataStart;
  uint64_t uncompressed;  // bytes written since the stream was opened
  // Small writes into a Flate stream gather here and go to the compressor as one piece when it is full;
  // made with the file's first Flate stream and kept for the others.
  uint8_t *flatePiece;
  size_t flateFill;
  PdfExportAnchorList *anchors;   // none until the first anchor
  PdfExportKindIndex *index;      // the equal-entry index per kind
  PdfExportFontNames *fontNames;  // the font objects in order of their first subset name
  PdfExportRunFonts runFonts[kPdfExportRunFontSlots];
  uint32_t nextRunFontSlot;  // the slot the next new combination replaces
  // While set, written bytes gather here instead of going to the file or the compressor: a page's content
  // stream is put together whole before it is compressed, so that it can be compared with the kept ones.
  // Past captureMost bytes the gathering ends: the stream is started, what was gathered goes to the
  // compressor, capture is cleared and the rest follows into the open stream.
  PdfExportBytes *capture;
  size_t captureMost;
  PdfExportBytes pageBytes;  // the page whose content stream is being written, kept for the next page
  // While set, the compressor's output is gathered here as well as written, to be kept.
  PdfExportBytes *compressed;
  int32_t compressedFailed;  // memory ran out while gathering it: the stream is written but not kept
  PdfExportKeptStreams *keptStreams;
};

// Operations that the writers of fonts, images, gradients, annotations and files give their kinds; absent
// until they exist, the kind has no operations (its entries write empty bodies). Installed before a context
// is made and left until the last is gone; 8 for a kind whose operations are the table's own.
long PdfExport_installKindOperations(uint32_t kind, const PdfExportEntryKind *operations);

// The context and its entries.
PdfExportContext *PdfExportContext_create(WenaxContext *ctx);
void PdfExportContext_destroy(PdfExportContext *ctx);
long PdfExportContext_createEntry(PdfExportContext *ctx, uint32_t kind, PdfExportEntry **entry);
long PdfExportContext_addEntry(PdfExportContext *ctx, PdfExportEntry *entry, uint32_t *objectNumber);
void PdfExportContext_destroyEntry(PdfExportContext *ctx, PdfExportEntry *entry);
PdfExportEntry *PdfExportContext_getEntry(PdfExportContext *ctx, uint32_t objectNumber);
const char *PdfExportContext_getNamedType(const PdfExportEntryKind *kinds, uint32_t kind);
char *PdfExportContext_getShorthandName(PdfExportContext *ctx, uint32_t objectNumber);
WenaxContext *PdfExportContext_getWenaxContext(PdfExportContext *ctx);

// Unit conversions.
void PdfExportContext_InchesBBoxToPdfBBox(int32_t *x0, int32_t *y0, int32_t *x1, int32_t *y1);
void PdfExportContext_InchesBBoxToPdfDotsBBox(const BoundingBox *box, float out[4]);
void PdfExportContext_InchesPointToPdfDotsPoint(const Wasp_Point *point, float out[2]);
void PdfExportContext_InchesTransformToPdfDotsTransform(const Wasp_Transform *transform, float out[6]);

// Bytes out: to the file, or into the open compressed stream.
long PdfExportContext_writeString(PdfExportContext *ctx, const char *text);
long PdfExportContext_writeBuffer(PdfExportContext *ctx, const void *bytes, size_t length);
long PdfExportContext_writeUnicodeString(PdfExportContext *ctx, const char16_t *text);

// Streams. startCompression ends the caller's stream dictionary with the filter line and a length
// placeholder; endCompression finishes the data and fills the length in.
enum PdfExportFilter : int32_t {
  PdfExportFilter_None = 0,
  PdfExportFilter_Flate = 1,
  PdfExportFilter_DCT = 2,
  PdfExportFilter_CCITTFax = 3,
  PdfExportFilter_JPX = 4,
  PdfExportFilter_JBIG2 = 5,
};
long PdfExportContext_startCompression(PdfExportContext *ctx, int32_t filter);
long PdfExportContext_endCompression(PdfExportContext *ctx, uint64_t *uncompressedLength);
long PdfExportContext_writeEStream(PdfExportContext *ctx, EStream *stream);
// A whole Flate stream of the bytes, from its filter line (the caller's dictionary entries come before) to
// "endstream": bytes equal to a stream kept from an earlier page are written as the kept compressed bytes,
// which are what compressing them again would give; others are compressed, and kept when they fit.
long PdfExportContext_writeFlateStream(PdfExportContext *ctx, const void *bytes, size_t length);
long PdfExportContext_getPos(PdfExportContext *ctx, uint64_t *position);
long PdfExportContext_setPos(PdfExportContext *ctx, uint64_t position);

// Writes the whole table to the URL; a file that could not be written whole is deleted again.
long PdfExportContext_save(PdfExportContext *ctx, const Url *url);
