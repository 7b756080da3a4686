// The Office Art drawings of an XLS workbook: the drawing group of the globals, each sheet's drawing joined
// from its MSODRAWING records with the OBJ and TXO records between them, the object records (BIFF5 ones
// with their pictures), and the emission of a sheet's shapes, text boxes and embedded charts into its
// document section.
#pragma once

#include <cstddef>
#include <cstdint>

#include "excel/import.h"
#include "excel/worksheet.h"

struct Ole_stream;
struct CompactTable;
struct Edr_Object;
struct Escher_Drawing;
struct Escher_Shape;
struct Escher_ClientRecord;
struct Escher_Rect;

// Object types of the OBJ record.
constexpr uint16_t Excel_ObjType_Chart = 5;
constexpr uint16_t Excel_ObjType_Picture = 8;

// A BIFF5 picture's IMDATA: the bytes still missing (0 once complete), the format and environment words, and
// the data.
struct Excel_ImageData {
  uint32_t missing;
  uint32_t format;
  uint32_t length;
  uint8_t *data;  // owned
};

// One OBJ record.
struct Excel_Obj {
  uint32_t objectCount;    // BIFF5 cObj
  uint16_t fields[11];     // BIFF5: id, options, the anchor's eight words, macro length; BIFF8: only the id
  uint8_t chartBytes[4];   // bytes 0, 1, 2 and 4 of the object-specific data of a picture or a BIFF5 chart
  uint16_t type;           // ot
  uint16_t pictureWords[2];  // the words at 10 and 16 of a picture's object-specific data
  void *attachment;        // a picture's Excel_ImageData or a chart; owned
  Excel_ImportContext *context;  // set by the caller before the read
  uint32_t recordPosition;  // of the OBJ record header
  uint32_t endPosition;     // behind the last record the object took
};

// One entry of the client-data list: the drawing length read when its record was met and the record.
enum : uint32_t { Excel_ClientData_Txo = 0, Excel_ClientData_Obj = 1 };
struct Excel_ClientData {
  uint64_t position;
  uint32_t kind;
  union {
    Excel_Txo txo;
    Excel_Obj obj;
  };
};

// The list of one sheet drawing's client data, kept in the import context.
struct Excel_ClientDataList {
  Excel_ClientData *entries;  // owned with what they own
  uint32_t count;
  uint32_t capacity;
};

// Reads an OBJ body at the stream and, for a picture or a chart, the records that follow it; version
// 0x0500 selects the BIFF5 layout. 0, 1, 0x3200 or a stream error; a failed object is finalised.
long Excel_readObj(Ole_stream *stream, Excel_Obj *object, uint32_t version, uint16_t length);
// Destroys an object's chart or frees its picture data.
void Excel_Obj_finalise(Excel_Obj *object);
// Finalises and frees a BIFF5 object array.
void Excel_deleteObjs(void *objects, uint16_t count);

// The drawing group (MSODRAWINGGROUP with its CONTINUE records), the stream at its body.
long Excel_readDgg(Excel_ImportContext *context, uint16_t length);
// One sheet drawing with its client data, the stream at the first MSODRAWING body; 17 without a drawing
// group.
long Excel_readDg(Excel_ImportContext *context, uint16_t length);
// Emits the context's sheet drawing into the group, placed on the table's grid.
long Excel_Escher_emitDg(Excel_ImportContext *context, const CompactTable *table, Edr_Object *group);
// Finalises every client-data entry and frees the list.
void Excel_rcd_destroy(Excel_ImportContext *context);
// The sheet drawing when the context owns it; with sheetOnly clear also the client data and the drawing
// group reader.
void Excel_releaseDrawings(Excel_ImportContext *context, int sheetOnly);

// Whether the drawing has a shape placed on the grid by its client anchor.
bool Excel_hasAnchoredShapes(const Escher_Drawing *drawing);
// The largest bottom row and right column of the drawing's client-anchored shapes, each at least the
// floors given, plus one; the floors alone without a drawing.
void Excel_drawingExtent(const Escher_Drawing *drawing, uint32_t *rows, uint32_t *columns);
// The rectangle of an 18-byte client anchor on the grid (16.16 inches from the page's corner at the
// margins): {x, y, width, height}, the extents negative when the anchor's ends come before its starts.
void Excel_anchorRect(const CompactTable *table, const uint8_t *anchor, int32_t leftMargin, int32_t topMargin,
                      Escher_Rect *rect);

// The drawing slots of the hook table, and the note lookup over sheet drawings.
void Excel_installDrawingHooks(Excel_Hooks *hooks);
