// The state of one DOC save and the steps of the save that the writers share.
#pragma once

#include <cstdint>

#include "msword/export.h"

struct Ole_stream;

// One save, from Export_save's start to its end.
struct MSWord_ExportContext {
  Edr *document;
  WenaxContext *ctx;
  // The temporary file written instead of the target when the target is the source file itself, and the
  // source's URL (kept only then).
  Url *temporaryUrl;
  Url *sourceUrl;
  // What is written.
  Ole_docFile *output;
  Ole_stream *outWordDocument;
  Ole_stream *outTable;
  Ole_stream *outData;
  // What is read: for a Word 6/95 source all three are the WordDocument stream; Data may be absent.
  Ole_docFile *source;
  Ole_stream *srcWordDocument;
  Ole_stream *srcTable;
  Ole_stream *srcData;
  // Borrowed from the root group.
  Export_PrivData *privData;
};

// The file is not one the DOC save reads.
constexpr long kExportErrBadSource = 3845;

long openOrigDocStreams(MSWord_ExportContext *exportContext);
long parseEdrTree(MSWord_ExportContext *exportContext, Edr *document);
long MSWord_exportOpaqueData(MSWord_ExportContext *exportContext);

// The header and footer scan: one row of six master-page ids per section group, in document order, and
// whether any even header or footer differs from its odd one.
struct EdrParser_HeaderScan {
  static constexpr int kKinds = 6;
  // The kinds in row order.
  static constexpr int kEvenHeader = 0, kOddHeader = 1, kEvenFooter = 2, kOddFooter = 3, kFirstHeader = 4,
                       kFirstFooter = 5;
  int32_t (*rows)[kKinds];
  int32_t rowCount;
  int32_t rowCapacity;
  int32_t facingPages;
};

// The pre-callback of the scan: a row for every section group, filled from its first style.
long EdrParser_parseHeaderFooterPreCb(Edr *document, Edr_Object *object, int *stop, int *skip, void *data);
// An even story equal to its odd one, and a first-page story equal to the odd one, are dropped; a differing
// even story turns facing pages on.
void EdrParser_HeaderScan_normaliseRow(EdrParser_HeaderScan *scan, int32_t *row);
long EdrParser_HeaderScan_run(Edr *document, EdrParser_HeaderScan *scan);
// Whether the row's story of the kind is written: it has an id, and not the one the row before wrote.
int EdrParser_HeaderScan_writes(const EdrParser_HeaderScan *scan, int32_t row, int kind);
void EdrParser_HeaderScan_finalise(EdrParser_HeaderScan *scan);

// A field entry of a story: the cp of its mark, the mark's byte and the field type or flags.
struct MSWord_FieldEntry {
  int32_t cp;
  uint8_t ch;
  uint8_t data;
};

// Fields still open at the end of a story.
constexpr long kExportErrOpenFields = 3903;

// One walk of the character pass over a story: 1 main text, 2 headers and footers, 3 main text boxes, 4
// header text boxes.
struct EdrParser_TextPass {
  Edr *document;
  MSWord_ExportContext *context;
  int32_t passKind;
  int32_t story;
  Ole_stream *stream;
  // Characters written by this walk, and the story's cp offset for its field entries.
  int32_t count;
  int32_t cpBase;
  int32_t pictureDepth;
  int32_t insideTextBox;
  MSWord_FieldEntry *fields;
  int32_t fieldCount;
  int32_t fieldCapacity;
  int32_t openLevels;
  uint32_t savedSectionStyle;
  int32_t pageBreak;
  int32_t tableDepth;
};

long EdrParser_writeTextPreCb(Edr *document, Edr_Object *object, int *stop, int *skip, void *data);
long EdrParser_writeTextPostCb(Edr *document, Edr_Object *object, int *stop, void *data);
long EdrParser_TextPass_run(EdrParser_TextPass *pass, Edr_Object *start);
// 3903 when fields are still open.
long EdrParser_finalise(EdrParser_TextPass *pass);
void EdrParser_TextPass_destroy(EdrParser_TextPass *pass);

// The writers of the text and of the file information block.
long MSWord_Export_manager(MSWord_ExportContext *exportContext);
long MSWord_exportFIB(MSWord_ExportContext *exportContext);
