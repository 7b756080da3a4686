// The globals substream of an XLS workbook: fonts, number formats, cell formats, palette, shared strings,
// the sheet list, external references, the date system and the protection and encryption markers; the
// BIFF8 string reader that the shared strings and LABEL cells share; and what the sheets take of the
// globals (fonts and formats linked to the XF records, the palette of a sheet rule, the declared fonts).
#pragma once

#include <cstddef>
#include <cstdint>

#include "excel/import.h"

struct Ole_stream;
struct Edr_StyleRule;
struct Excel_Font;
struct CompactTable_XF;
struct CompactTable_SharedString;

// A number format of the FORMAT record.
struct Excel_FormatEntry {
  uint16_t index;
  char16_t *string;  // owned
};

// Reads from the record after the globals BOF through the globals EOF.
long readGlbSubstream(Excel_ImportContext *context);

// The font of a FONT body: 0, 20 for a body shorter than 15 bytes (BIFF8: 16), 1 out of memory. The name
// is cut to what the body holds; BIFF5 names are decoded with the context's code page when one is given.
long Excel_readFont(const uint8_t *body, size_t length, Excel_Font *font, uint32_t version,
                    const Excel_ImportContext *context = nullptr);
// The format of a FORMAT body: 0, 1 out of memory, 17 for a body too short for its fixed part.
long Excel_readFormat(const uint8_t *body, size_t length, Excel_FormatEntry *entry, uint32_t version,
                      const Excel_ImportContext *context = nullptr);
// Fills the XF from a BIFF8 (20-byte) or BIFF5 (16-byte) body; fields past the body stay 0.
long Excel_readXF(const uint8_t *body, size_t length, CompactTable_XF *xf, uint32_t version);
// Links every XF without a font record to its font (BIFF index 4 is never written) and every XF without a
// format string to its format ("GENERAL" becoming format 0). 0x3212 for missing arrays, 0x3213 when no
// font can be had.
long Excel_associateFontsAndFormatsWithXF(CompactTable_XF *xfs, uint32_t xfCount, Excel_Font **fonts,
                                          uint16_t fontCount, char16_t **formats, uint16_t formatCount);
// Adds the workbook palette to the rule as a 56-entry palette property; 16 without context, rule or
// workbook.
long Excel_addPalette(Excel_ImportContext *context, Edr_StyleRule *rule);
// Declares every non-empty font name to the document.
long declareFonts(Excel_ImportContext *context);
// A BOUNDSHEET name into the buffer (its length alone without buffer): 0, 16 for a missing body or length,
// 1 out of memory.
long Excel_readBoundsheetName(const uint8_t *body, size_t bodyLength, uint32_t *length, char16_t *buffer,
                              uint32_t version);

// The record body buffer of the string reader, refilled from CONTINUE records.
struct Excel_StringBuffer {
  uint8_t *body;  // owned
  uint32_t position;
  uint32_t end;
  uint32_t capacity;
};

// Makes needed bytes available at the position, reading CONTINUE records (any other record: 0x3200); on
// failure the buffer is freed.
long ensureBufferAvailable(Ole_stream *stream, Excel_StringBuffer *buffer, uint32_t needed);
// The texts of a run of strings while they are read: each string's characters and its terminator go at the
// end of one growing array, so that a workbook's strings cost one allocation.
struct Excel_TextBlock {
  char16_t *units;  // owned
  size_t count;
  size_t capacity;
};

// Reads one extended string (with option byte) or a plain LABEL string (without) into the entry. With texts
// (BIFF8 strings only) the text goes at the block's end instead, starting at the count it had, and the entry's
// text stays null for the caller to point once the block has stopped growing.
long readSSTString(Excel_ImportContext *context, CompactTable_SharedString *entry, Excel_StringBuffer *buffer,
                   int hasOptionByte, Excel_TextBlock *texts = nullptr);
// Frees what a shared-string entry owns and clears it.
void Excel_SharedString_clear(CompactTable_SharedString *entry);
