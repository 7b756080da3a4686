// The drawing registry of a document: the group types of drawings and slides, Office Art shape ids handed
// out in clusters of 1024 per drawing and the saved drawing-group record they come from and go back to,
// the picture store ("blips") keyed by two numbers, and the geometry unit of preset shapes.
//
// Importers create the registry; the document destroys it through its visual services, which
// Edr_Drawing_fillVisualServices fills. Every operation takes the document first.
#pragma once

#include <cstddef>
#include <cstdint>

struct Edr;
struct Edr_Object;
struct Edr_VisualServices;
struct Edr_ShapeDefinition;
struct Image;
struct Url;
struct WenaxContext;
struct ArrayListStruct;

// Results besides 0 and the errors of the model, file and image calls, which pass through unchanged.
namespace drawing_err {
constexpr long kNoMemory = 1;
constexpr long kAlreadyPresent = 6;  // the document has a registry already
constexpr long kBadArgument = 8;     // also an unregistered drawing or a refused saved record
constexpr long kMissing = 16;        // a missing argument, or no registry for the picture store
constexpr long kNotFound = 19;       // no registry for ids, no drawing for a shape, no shape for an id
}  // namespace drawing_err

// The limits on what a saved drawing-group record may ask for, tested before it sizes a table. The
// properties change them (0 takes the default): the clusters of 1024 ids each (Office Art keeps the largest
// shape id below 2^26, so no real record has 65,536 clusters), and the drawings, whose count a record gives
// in one word with nothing behind it; registering a drawing at an index obeys the same limit.
inline constexpr const char *Edr_Drawing_MaxClustersKey = "DrawingMaxIdClusters";
constexpr uint32_t Edr_Drawing_DefaultMaxClusters = 65536;
inline constexpr const char *Edr_Drawing_MaxDrawingsKey = "DrawingMaxDrawings";
constexpr uint32_t Edr_Drawing_DefaultMaxDrawings = 65536;
// The largest metafile that Edr_Drawing_readBlip reads into memory, in bytes.
inline constexpr const char *Edr_Drawing_MaxMetafileBytesKey = "DrawingMaxMetafileBytes";
constexpr uint32_t Edr_Drawing_DefaultMaxMetafileBytes = uint32_t{256} << 20;

// The limits in force for the document's engine: the property when there is one, else the default.
uint32_t Edr_Drawing_maxClusters(Edr *document);
uint32_t Edr_Drawing_maxDrawings(Edr *document);
uint32_t Edr_Drawing_maxMetafileBytes(WenaxContext *ctx);

// The ids of one drawing come from clusters of this many.
constexpr uint32_t Edr_Drawing_ClusterSize = 1024;
// The bytes of the saved record before its cluster pairs: spidMax, cidcl, cspSaved, cdgSaved.
constexpr size_t Edr_Drawing_RecordHeadBytes = 16;

// The geometry unit of preset shapes: OOXML documents (types 330 DOCX and ODT, 331 XLSX, 332 PPTX) use
// DrawingML's, every other document Office Art's.
constexpr uint32_t Edr_Drawing_OoxmlGeometryUnit = 100000;
constexpr uint32_t Edr_Drawing_OfficeArtGeometryUnit = 21600;

// One drawing: its group (not claimed; NULL for a free slot), its Office Art shape count (csp) and last
// shape id (spidCur).
struct Edr_DrawingEntry {
  Edr_Object *group;
  uint32_t shapeCount;
  uint32_t lastId;
};

// A cluster of 1024 ids: the drawing index it serves (dgid) and how many of its ids are given (cspidCur).
struct Edr_IdCluster {
  uint32_t drawing;
  uint32_t used;
};

// A stored picture. The store keeps its entries ordered by first key (unsigned), then second key (signed).
// Importers file the Office Art picture store under first key 0 (second key: the 1-based picture number
// minus 1) and picture bullets under first key 1 (second key as stored, from 0).
struct Edr_BlipEntry {
  uint32_t key1;
  int32_t key2;
  uint8_t *data;  // owned
  uint64_t length;
  Image *image;  // owned handle
};

struct Edr_DrawingInfo {
  uint32_t drawingTypeAtom;  // "Drawing"
  uint32_t slideTypeAtom;    // "Slide"
  // Indexed by drawing index (the Office Art drawing id); entry 0 is never matched by a lookup.
  Edr_DrawingEntry *drawings;
  uint64_t drawingCount;  // entry 0 included; the record's cdgSaved
  uint64_t drawingCapacity;
  ArrayListStruct *blips;  // of Edr_BlipEntry, always sorted
  // Cluster 0 is reserved and never hands out ids.
  Edr_IdCluster *clusters;
  uint64_t clusterCount;  // cluster 0 included; the record's cidcl
  uint64_t clusterCapacity;
  uint64_t maxShapeId;       // spidMax
  uint64_t savedShapeCount;  // cspSaved
  // The preset shape definitions used so far (drawing/shapedefinitions.h), sorted by shape-type atom, and
  // whether the last scan for them is still current.
  Edr_ShapeDefinition **definitions;
  uint32_t definitionCount;
  uint32_t definitionsLoaded;
  uint32_t geometryUnit[2];
  uint32_t ooxml;
};

// The registry of the document, NULL when it has none; the caller holds the tree lock or knows that no
// importer is creating one.
Edr_DrawingInfo *Edr_DrawingInfo_get(Edr *document);

// Creates and installs the registry, seeded from a saved drawing-group record body (Office Art OfficeArtFDGG)
// when one is given: 8 for a NULL document, a record shorter than its head and cidcl − 1 pairs, a count past
// its limit, or a length without a record; 6 when the document has a registry already; 1 out of memory.
long Edr_DrawingInfo_create(Edr *document, const uint8_t *record, size_t length);
// Destroys the preset definitions, the pictures and the tables under the document's write lock; nothing
// without a registry.
void Edr_DrawingInfo_destroy(Edr *document);

// The "Drawing" atom, or -1 without a registry.
long Edr_Drawing_getDrawingTypeRef(Edr *document);

// Records a drawing group (of group type "Drawing") at the index; index 0, or the index of a slot already
// taken, appends it. The group becomes Drawing-managed.
long Edr_Drawing_registerDrawing(Edr *document, Edr_Object *drawing, uint32_t index, uint32_t shapeCount,
                                 uint32_t lastId);
// Gives the shape group the next id of its drawing: the given group, else the shape's nearest ancestor of
// group type "Drawing". 8 when the shape is no group, 19 without registry, drawing or registered drawing.
long Edr_Drawing_assignShapeId(Edr *document, Edr_Object *drawing, Edr_Object *shape);
// Sets the decimal text of the id as the group's id.
long Edr_Drawing_setShapeId(Edr *document, Edr_Object *shape, uint32_t id);
// The group's id read as an unsigned decimal number, 0 when it is none; 16 for a NULL out argument.
long Edr_Drawing_getShapeId(Edr *document, Edr_Object *shape, uint32_t *id);
// The shape with the id, claimed for the caller, under the tree read lock; 19 when there is none.
long Edr_Drawing_findShape(Edr *document, uint32_t id, Edr_Object **shape);
// The same without lock or claim: the caller holds the tree lock. NULL when there is none.
Edr_Object *Edr_Drawing_findShapeInternal(Edr *document, uint32_t id);
// Registers a copy of the source drawing for a duplicated slide; 8 when the source is not registered.
long Edr_Drawing_duplicateDrawingInfo(Edr *document, Edr_Object *source, Edr_Object *copy);
// The last shape id and shape count of a registered drawing (0 when it is not registered; setting the
// last id of one is then nothing).
uint32_t Edr_Drawing_GetLastId(Edr *document, Edr_Object *drawing);
void Edr_Drawing_updateLastId(Edr *document, Edr_Object *drawing, uint32_t id);
uint32_t Edr_Drawing_GetNumShapes(Edr *document, Edr_Object *drawing);
// Writes the registry into the saved drawing-group record body at *record (engine memory, grown or shrunk
// by 8 bytes for each cluster more or fewer than it holds); 8 for a NULL argument or a body too short for
// its own head and pairs, 1 out of memory.
long Edr_Drawing_updateDrawingGroup(Edr *document, uint8_t **record, size_t *length);

// The picture store. Storing replaces what a key held; 16 without document, image or registry.
long Edr_Drawing_addBlipImage(Edr *document, uint32_t key1, int32_t key2, Image *image);
long Edr_Drawing_addBlipMetaFile(Edr *document, uint32_t key1, int32_t key2, const uint8_t *data, size_t length);
// What a key holds, not copied: NULLs and 0 when absent.
long Edr_Drawing_getBlip(Edr *document, uint32_t key1, int32_t key2, Image **image, const uint8_t **data,
                         uint64_t *length);
// How many pictures have the first key (0 without registry), and the largest second key among them (-1
// when none has).
uint32_t Edr_Drawing_getBlipCount(Edr *document, uint32_t key1);
int32_t Edr_Drawing_getHighestBlipIndex(Edr *document, uint32_t key1);

// The kinds of picture Edr_Drawing_readBlip reads.
namespace drawing_blip {
constexpr int32_t kNone = 0;
constexpr int32_t kJpeg = 1;      // JPEG, JPS, PNGS, TIFF
constexpr int32_t kBitmap = 2;    // BMP, GIF, PNG
constexpr int32_t kMetafile = 4;  // EMF, WMF
}  // namespace drawing_blip

// Reads a linked picture file for the store, when the document may load the URL (Edr_checkDependentUrl):
// the file's content decides its type, then its extension, then the MIME type given (may be NULL). A
// bitmap gives an image handle with a 1-byte data block, a metafile its bytes without image, any other
// type nothing at all. Outputs are the caller's on success.
long Edr_Drawing_readBlip(WenaxContext *ctx, Edr *document, const Url *url, const char16_t *mimeType, int32_t *kind,
                          Image **image, uint8_t **data, size_t *length);

// Fills the drawing entries of the document model's visual services: the registry's destruction with the
// document, shape ids for the drawing primitive and the news of a new shape type.
void Edr_Drawing_fillVisualServices(Edr_VisualServices *table);
