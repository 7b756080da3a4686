// The extraction cursor: the cells' texts in store order, each cell's pieces in chain order.
#include "compactlayout/compactlayout.h"
#include "compacttable/compacttable.h"
#include "compacttable/grid.h"
#include "display/staticobject.h"
#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "pal/mem.h"

namespace {

// Hands out the texts of a worksheet grid one piece at a time through a heap-allocated cursor that
// holds a cell index and a piece index. A new cursor stands on the first piece of the first cell;
// each extraction gives the piece under the cursor and then steps on. The piece is looked up
// afresh in the grid's store on each call, so the cursor only borrows the grid, which must outlive
// it, and finishing frees the cursor alone.
const CompactTable_CellData *pieceAt(const CompactTable *grid, uint32_t cell, uint32_t piece) {
  const CompactTable_CellStore *store = grid->cells;
  if (store == nullptr || cell >= store->count) return nullptr;
  const CompactTable_CellData *d = &store->cells[cell];
  for (uint32_t i = 0; i < piece && d != nullptr; ++i) d = d->next;
  return d;
}

int32_t unitsOf(const char16_t *text) {
  int32_t n = 0;
  if (text != nullptr)
    while (text[n] != 0 && n < INT32_MAX) ++n;
  return n;
}

}  // namespace

Layout_CompactTable_Extract *Layout_CompactTable_startExtract(const Edr_Layout_StaticObject *object) {
  if (object == nullptr || object->object == nullptr) return nullptr;
  if (Edr_getObjectType(object->object) != Edr_ObjectType_CompactTable) return nullptr;
  Edr_CompactTableData *data = Edr_getCompactTableData(object->object);
  CompactTable *grid = data != nullptr ? data->table : nullptr;
  if (grid == nullptr) return nullptr;
  auto *c = static_cast<Layout_CompactTable_Extract *>(Pal_Mem_calloc(1, sizeof(Layout_CompactTable_Extract)));
  if (c == nullptr) return nullptr;
  c->grid = grid;
  return c;
}

// Answers 0 with a piece, 1 when there is none to give, and 2 when the position lies in no piece
// from the cursor onwards; a 2 leaves the cursor where it was. Each output pointer may be null.
long Layout_CompactTable_extractText(Layout_CompactTable_Extract *cursor, const char16_t **text, int32_t *length,
                                     int32_t *cell, int32_t *piece, const char16_t *position) {
  if (cursor == nullptr || cursor->grid == nullptr) return 1;
  const CompactTable_CellStore *store = cursor->grid->cells;
  if (store == nullptr || store->count == 0) return 1;
  if (position != nullptr) {
    // Forward from the cursor to the piece whose text holds the position.
    bool found = false;
    for (uint32_t i = cursor->cell; i < store->count && !found; ++i) {
      uint32_t k = i == cursor->cell ? cursor->piece : 0;
      for (const CompactTable_CellData *d = pieceAt(cursor->grid, i, k); d != nullptr; d = d->next, ++k) {
        if (d->text == nullptr) continue;
        int32_t n = unitsOf(d->text);
        // The end counts as inside, so a position on the terminating zero still finds this piece.
        if (position >= d->text && position <= d->text + n) {
          cursor->cell = i;
          cursor->piece = k;
          found = true;
          break;
        }
      }
    }
    if (!found) return 2;
  }
  const CompactTable_CellData *d = pieceAt(cursor->grid, cursor->cell, cursor->piece);
  // A jump may name a piece past the end of its cell's chain. Reading then goes on at the next
  // cell: piece 5 of a two-piece cell 2 gives cell 3, piece 0.
  if (d == nullptr && cursor->piece != 0) {
    cursor->cell++;
    cursor->piece = 0;
    d = pieceAt(cursor->grid, cursor->cell, 0);
  }
  if (d == nullptr) return 1;
  if (text != nullptr) *text = d->text;
  if (length != nullptr) *length = unitsOf(d->text);
  if (cell != nullptr) *cell = static_cast<int32_t>(cursor->cell);
  if (piece != nullptr) *piece = static_cast<int32_t>(cursor->piece);
  if (d->next != nullptr) {
    cursor->piece++;
  } else {
    cursor->cell++;
    cursor->piece = 0;
  }
  return 0;
}

// Negative values become 0; values that are too large are stored as they are and met by the next
// extraction.
void Layout_CompactTable_gotoText(Layout_CompactTable_Extract *cursor, int32_t cell, int32_t piece) {
  if (cursor == nullptr) return;
  cursor->cell = cell < 0 ? 0 : static_cast<uint32_t>(cell);
  cursor->piece = piece < 0 ? 0 : static_cast<uint32_t>(piece);
}

void Layout_CompactTable_finishExtract(Layout_CompactTable_Extract *cursor) { Pal_Mem_free(cursor); }
