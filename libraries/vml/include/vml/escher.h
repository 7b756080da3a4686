// The Office Art reader of DOC and XLS files: the drawing group with its drawing counters and the blip store
// (the table of pictures, whose data loads on first use), the drawings read into shape records, a Word inline
// picture, and the copy of a DOC file's Office Art content into new streams.
//
// A reader belongs to one import and its thread. Drawings read by Escher_readDrawing belong to the caller
// until they are stored in the reader's drawing table, whose drawings Escher_destroy destroys.
#pragma once

#include <cstddef>
#include <cstdint>

#include "edr/style.h"
#include "vml/escher_drawing.h"
#include "vml/escher_record.h"

struct Edr;
struct Edr_Object;
struct Image;
struct Ole_stream;
struct WenaxContext;

namespace escher_err {
constexpr long kNotFound = 19;  // a shape type name that is not in the table
}  // namespace escher_err

// A shape's place in 16.16 inches.
struct Escher_Rect {
  int32_t x, y, width, height;
};

// Called by the emitter for each shape it has placed, with the rotation (16.16 degrees) it inherited; the
// host format adds its text boxes and client data there.
typedef long (*Escher_ShapeCallback)(void *user, Edr_Object *group, Escher_Shape *shape, const Escher_Rect *rect,
                                     int32_t rotation);
// Called with the slot of a client record that is empty in the drawing: the host format keeps that data
// outside the Office Art stream (XLS in the worksheet records that follow) and fills the slot with engine
// memory, which the shape then owns.
typedef long (*Escher_ClientDataCallback)(void *user, Escher_ClientRecord *slot);

// Never null once a reader exists: a null callback is replaced by one that does nothing and returns 0.
struct Escher_Callbacks {
  Escher_ShapeCallback shape;
  Escher_ClientDataCallback clientData;
};

// The drawing counters of the drawing-group record, followed in the same block by `slotCount` drawing
// pointers (Escher_DrawingTable_slots), each null until the importer stores a drawing there.
struct Escher_DrawingTable {
  uint32_t savedDrawingCount;  // cdgSaved
  uint32_t slotCount;          // the record's cidcl − 1
  uint32_t savedShapeCount;    // cspSaved
  uint32_t maxShapeId;         // spidMax
};
inline Escher_Drawing **Escher_DrawingTable_slots(Escher_DrawingTable *table) {
  return reinterpret_cast<Escher_Drawing **>(table + 1);
}

// Blip types (the FBSE's btWin32 byte) and the kinds the emitter draws them as.
enum : uint8_t {
  Escher_BlipType_Empty = 0,
  Escher_BlipType_Emf = 2,
  Escher_BlipType_Wmf = 3,
  Escher_BlipType_Pict = 4,
  Escher_BlipType_Jpeg = 5,
  Escher_BlipType_Png = 6,
  Escher_BlipType_Dib = 7,
  Escher_BlipType_CmykJpeg = 18,
};
enum : int32_t {
  Escher_BlipKind_Jpeg = 1,
  Escher_BlipKind_Png = 2,
  Escher_BlipKind_Dib = 3,
  Escher_BlipKind_Other = 4,  // metafiles and empty entries
};

struct Escher_BStoreEntry {
  uint8_t blipType;
  int32_t kind;
  // The blip record's bytes with its header, 0 for none; in the entries the DrawingML bridge fills itself,
  // the length of the picture data.
  int64_t size;
  uint8_t *data;         // the blip's bytes once loaded, else null
  uint64_t dataLength;   // the loaded bytes
  Escher_stream stream;  // a copy of the record stream the blip lives in
  uint64_t offset;       // of the blip record in it
  Image *image;          // once decoded; the memory file under it owns data
  uint32_t released;     // set by Escher_BStore_destroyBlip
};

struct Escher {
  WenaxContext *ctx;
  Edr *document;
  Escher_stream stream;         // the records
  Escher_stream pictureStream;  // where the blip store points, kind none when the blips lie among the records
  Escher_Callbacks callbacks;
  void *userData;
  // 1 on the readers the DrawingML bridge builds itself, whose shapes the emitter draws by DrawingML's rules.
  int32_t drawingML;
  Edr_Style_Property scratch;  // the emitter's, initialised at creation
  // The drawing-group record's body as read, for Escher_setEdrDrawingInfo.
  uint8_t *drawingGroup;
  uint32_t drawingGroupLength;
  Escher_DrawingTable *drawings;  // null without a usable drawing-group record
  int32_t blipCount;
  int32_t blipCapacity;
  Escher_BStoreEntry *blips;
  Escher_Drawing *wordPicture;  // the drawing of a Word inline picture, destroyed by its caller
};

// ---- Readers ----

// Reads the drawing group (a container of type 0xF000) at the main stream's position; the picture stream,
// when given, holds the blips the blip store points into. 0x3A00 for a null main stream or another first
// record. On failure nothing is left and *reader is null.
long Escher_create(WenaxContext *ctx, Edr *document, Ole_stream *main, Ole_stream *picture, Escher **reader,
                   Escher_ShapeCallback shapeCallback, Escher_ClientDataCallback clientDataCallback, void *user);
// The same over a caller's buffer, which must outlive the reader; the blips lie in the buffer. 0x3A00 for a
// null or empty buffer, or one of 4 GiB or more.
long Escher_createFromMemory(WenaxContext *ctx, Edr *document, const uint8_t *buffer, size_t length, Escher **reader,
                             Escher_ShapeCallback shapeCallback, Escher_ClientDataCallback clientDataCallback,
                             void *user);
// Reads a Word inline picture at the stream's position: a shape container (or a group) into the reader's
// single drawing, then the blip store entry that follows it with its blip, when there is one.
long Escher_createMSWordPicture(WenaxContext *ctx, Edr *document, Ole_stream *stream, Escher **reader,
                                Escher_ShapeCallback shapeCallback, void *user);
// Frees the blip store, every drawing of the drawing table, the table, the drawing-group body and the
// reader; null is ignored.
void Escher_destroy(Escher *reader);

// Reads one drawing container from the main stream's position. On failure nothing is left and *drawing
// is null; a drawing without its drawing record (0xF008) is null with 0.
long Escher_readDrawing(Escher *reader, Escher_Drawing **drawing);

// Creates the document's drawing registry from the drawing-group body (Edr_DrawingInfo_create).
long Escher_setEdrDrawingInfo(Escher *reader, Edr *document);

// ---- Drawings ----

// Frees every shape's owned parts (the background's too), the solver blocks, the shapes and the drawing;
// null is ignored.
void Escher_Drawing_destroy(Escher_Drawing *drawing);
// As Escher_Drawing_destroy, after releasing the loaded data of every blip a shape's pib names.
void Escher_OnDemandPage_Drawing_destroy(Escher *reader, Escher_Drawing *drawing);
// Appends a zeroed shape, the array growing by a quarter of its count plus 8 when full; null when out of
// memory.
Escher_Shape *Escher_Drawing_addShape(Escher_Drawing *drawing);

// ---- The blip store ----

// Builds the store from a blip store container (0xF001) or a single entry (0xF007) whose header has just
// been read; any other record's body is skipped.
long Escher_BStore_initialise(Escher *reader, const Escher_RecordHeader *header);
// Releases every loaded blip and frees the store.
void Escher_BStore_finalise(Escher *reader);
// Releases the loaded data (and image) of the entry at the index; an index outside the store is ignored.
void Escher_BStore_destroyBlip(Escher *reader, int32_t index);
// Loads the entry's blip data, and with decode set makes its image; what is loaded already is kept. Once
// decoded, the data belongs to the image (whose decoding passes may free it) and the entry's data pointer is
// null. 0x3A03 for a blip record whose instance does not fit its type or which is too short for its own
// header and ids.
long Escher_readImageData(Escher *reader, Escher_BStoreEntry *entry, int decode);
// Loads every entry (decoding the bitmaps) and hands it to the document's picture store under first key 0;
// the first error stops it.
long Escher_registerBstore(Escher *reader);

// ---- Copying a DOC file's Office Art ----

// Copies `length` bytes of Office Art content (the drawing group, then each drawing after its one-byte
// label) from the source record stream at `offset` to the target record stream's position, appending every
// blip the blip store keeps in the source data stream to the end of the target data stream and pointing its
// entry there. Property tables lose their OLE and picture-id entries and their text ids' low halves, shapes
// their OLE flag; what forms no record (a record running past its container, say) is copied as it stands.
// 1 out of memory; stream errors pass through.
long Escher_saveMSWordPicture(Ole_stream *sourceData, Ole_stream *sourceRecords, Ole_stream *targetData,
                              Ole_stream *targetRecords, uint32_t offset, uint32_t length);
