// Positions in laid-out text and the same positions in model terms, the record of one search match that
// keeps both, and the node-trail services through which a position in a document loaded on demand is kept.
#pragma once

#include <cstdint>

#include "wasp/types.h"

struct Edr;
struct Edr_Object;
struct Edr_Layout_Page;
struct Edr_Layout_StaticObject;
struct DisplayCont;
struct Layout_CompactTable_Extract;

// A position in the laid-out text: the static text object, its container and page, and a character offset
// within one segment of the object's extracted text.
struct Layout_TextPosition {
  Edr *document;
  int32_t pageIndex;  // from 0 along the visual data's page list
  Edr_Layout_Page *page;
  DisplayCont *container;
  Edr_Layout_StaticObject *object;
  int32_t segment;
  int64_t offset;
  uint32_t scanFlags;  // bit 0: the run at the start point is being scanned (the scan position only)
};

// The node trail of a position in a document loaded on demand; its form is the node trails' own.
struct Edr_NodeTrail;

// The same position in model terms.
struct Layout_ModelPosition {
  Edr *document;
  Edr_Object *object;    // claimed, or none when the trail serves instead
  Edr_NodeTrail *trail;  // kept when the document is loaded on demand
  int64_t offset;        // within the object's text
  int32_t cell;          // when the text lies in a compact table
  int32_t piece;
  int32_t segment;
};

// Where the text of a compact table's cells is being read: the table's static object, the extraction
// cursor over its cells, and the cell and string reached.
struct Layout_CellState {
  Layout_CompactTable_Extract *cursor;
  Edr_Layout_StaticObject *table;
  int32_t cell;
  int32_t piece;
};

// One match.
struct Layout_SearchResult {
  int32_t index;  // its number in the result list
  int32_t valid;  // 1 once the model positions are set
  Layout_ModelPosition modelStart;
  Layout_ModelPosition modelEnd;
  int32_t updateId;  // the visual data's update id when the laid-out positions were last confirmed
  Layout_TextPosition start;
  Layout_TextPosition end;  // the last matched character, inclusive
  Layout_CellState cells;
  int32_t pageIndex;  // of the match start
  BoundingBox bounds;  // set when the match is marked
  int32_t smallestSize;
  int32_t largestSize;
};

// Destroys both node trails, releases both model objects, finishes the cell cursor and frees the record;
// null is ignored.
void Layout_destroySearchResult(Layout_SearchResult *result);
// Destroys the position's node trail, releases its object and clears every field.
void Layout_ModelPosition_clear(Layout_ModelPosition *position);

// Node trails: a path of child indexes from a document's root to an object, across nested documents, that
// outlives the object's handle. While no table is installed no position is kept by trail: positions hold
// claimed objects instead.
struct Layout_NodeTrailServices {
  // A trail to the object (claimed by the caller); 0 or an error.
  long (*createFromHandle)(Edr *document, Edr_Object *object, Edr_NodeTrail **trail);
  // The object at the end of the trail, claimed; 1547 when it no longer exists.
  long (*getHandle)(Edr *document, const Edr_NodeTrail *trail, Edr_Object **object);
  void (*destroy)(Edr_NodeTrail *trail);
};
void Layout_installNodeTrailServices(const Layout_NodeTrailServices *services);
const Layout_NodeTrailServices *Layout_nodeTrailServices(void);
// The model's node trails, made through parent documents and followed from the top document back to the
// object of the same document (1547 when it no longer exists there); engine start-up installs them.
const Layout_NodeTrailServices *Layout_modelNodeTrailServices(void);
