// A worksheet's legacy VML drawing and its comments part: the VML elements fed to the shared VML reader,
// the cell anchors of a worksheet's shapes collected beside it and later turned into positions on the built
// grid, the shapes drawn into the sheet's group; and the cells that carry a comment, kept as comment objects
// of the sheet.
#include "spreadsheetml/drawing.h"

#include "spreadsheetml/attached.h"
#include "spreadsheetml/spreadsheetml.h"
#include "spreadsheetml/translate.h"
#include "spreadsheetml/utils.h"
#include "spreadsheetml/workbook.h"
#include "spreadsheetml/worksheet.h"

#include "compacttable/grid.h"
#include "edr/edr.h"
#include "edr/primitives.h"
#include "ooxml/ooxml_context.h"
#include "package/opc.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "vml/vml_info.h"
#include "vml/vml_obj.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// The marker an Excel anchor pushes on the element stack while its text is collected.
constexpr uint8_t kAnchorMarker = '/';
// The XML failure of a part that is not well-formed.
constexpr long kErrMalformedXml = 30214;
// Offsets inside an anchor are pixels, taken at 96 to the inch whatever the screen: 48 pixels come
// out of pixelsToInches as 32768, half an inch in 16.16 fixed point.
constexpr int32_t kPixelsPerInch = 96;
// The XLSX grid limits. They cap both the stored anchor cells and the counts handed to
// Ssml_Worksheet_updateSheetSize, so an anchor far outside the grid cannot enlarge the used range
// beyond it.
constexpr uint32_t kMaxColumns = 16384;
constexpr uint32_t kMaxRows = 1048576;

// Anchors are taken out of the VML only for worksheets; on another kind of sheet the same element
// goes to the VML reader like the rest.
bool isWorksheet(const Ssml_Translate_Context *ctx) {
  return ctx->sheet != nullptr && ctx->sheet->kind == Ssml_Sheet_Worksheet;
}

// Ssml_Vml_Start and Ssml_Vml_End must decide alike, since one pushes the marker and the other
// pops it; both therefore ask this function and isWorksheet.
bool isAnchor(Drml_Parser *frame) {
  return Drml_Parser_tagId(frame) == Ooxml_getBuiltInTagId(Ooxml_Ns_VmlExcel, "Anchor");
}

// Multiplies before dividing to keep the fraction and truncates toward zero: 10 pixels give 655360
// / 96 = 6826. The quotient is clamped to the int32 range before it is narrowed.
int32_t pixelsToInches(int64_t pixels) {
  int64_t v = pixels * 65536 / kPixelsPerInch;
  return static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Turns a zero-based last index into a count held between 0 and the limit: column 3 gives 4,
// column 20000 gives 16384, and -1 gives 0.
uint32_t cellCount(int64_t index, uint32_t limit) {
  return static_cast<uint32_t>(std::clamp<int64_t>(index + 1, 0, limit));
}

// The anchor's eight numbers: the shape's position record when the reader has an object open, and the used
// range grown to the anchor's end cell either way.
long endAnchor(Ssml_Translate_Context *ctx) {
  // The marker comes off before anything can fail, so an error return further down leaves the
  // element stack balanced.
  Ssml_Utils_popElement(&ctx->elementStack);
  char *text = nullptr;
  // The collected text belongs to this function from here on and is freed once parsed. An anchor
  // without text skips the parse and is treated as eight zeros.
  long err = Ssml_Utils_claimTempBuffer(&ctx->tempBuffer, &text);
  if (err != 0) return err;
  int64_t numbers[8] = {};
  int64_t *list = nullptr;
  int32_t count = 0;
  if (text != nullptr) err = Vml_parseNumbersList(nullptr, text, nullptr, &list, &count);
  Pal_Mem_free(text);
  if (err != 0) return err;
  // Short lists leave the remaining numbers 0 and surplus numbers are ignored. For "1, 15, 2, 10,
  // 3, 31, 6, 5" the shape starts in column 1, 15 pixels in (10240), and row 2, 10 pixels down
  // (6826), and the used range reaches 4 columns and 7 rows.
  for (int32_t i = 0; i < count && i < 8; i++) numbers[i] = list[i];
  Pal_Mem_free(list);
  // The record borrows the object on top of the reader's stack, so it must not outlive the reader;
  // Ssml_Vml_read drops both together.
  Vml_Obj *object = ctx->vml != nullptr ? Vml_StackObj_getLastData(&ctx->vml->objects) : nullptr;
  if (object != nullptr) {
    auto *record = static_cast<Ssml_VmlObjPosition *>(Pal_Mem_calloc(1, sizeof(Ssml_VmlObjPosition)));
    if (record == nullptr) return Ssml_Err_NoMemory;
    record->object = object;
    record->leftColumn = static_cast<int32_t>(std::clamp<int64_t>(numbers[0], 0, kMaxColumns));
    record->leftOffset = pixelsToInches(numbers[1]);
    record->topRow = static_cast<int32_t>(std::clamp<int64_t>(numbers[2], 0, kMaxRows));
    record->topOffset = pixelsToInches(numbers[3]);
    // Walks to the end so that the list keeps the order of the anchors in the part.
    Ssml_VmlObjPosition **tail = &ctx->vmlObjects;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = record;
  }
  // Numbers 4 and 6 are the zero-based end column and row. The end offsets, numbers 5 and 7, play
  // no part in the size.
  return Ssml_Worksheet_updateSheetSize(ctx, cellCount(numbers[4], kMaxColumns), cellCount(numbers[6], kMaxRows));
}

}  // namespace

void Ssml_Vml_Start(Drml_Parser *frame, const char **attributes) {
  Ssml_Translate_Context *ctx = Ssml_Translate_contextOf(frame);
  if (ctx == nullptr) return;
  const char *name = Drml_Parser_tagName(frame);
  // The size is checked because the name is copied into the frame's scratch, which
  // Ssml_Parser_Tables_vml_create requests for this node. Longer names are cut to fit with their
  // terminator.
  if (Drml_Parser_userDataSize(frame) >= Ssml_Vml_ScratchSize && name != nullptr) {
    auto *scratch = static_cast<char *>(Drml_Parser_userData(frame));
    size_t length = std::min<size_t>(std::strlen(name), Ssml_Vml_ScratchSize - 1);
    std::memcpy(scratch, name, length);
    scratch[length] = 0;
  }
  if (ctx->stop != 0 || ctx->vml == nullptr) return;
  // The parse has bound the element's namespace declarations before it calls here.
  if (isAnchor(frame) && isWorksheet(ctx)) {
    // The reader never hears of this element, so its end must not reach Vml_endElement either;
    // endAnchor handles it instead.
    Ssml_Utils_pushElement(&ctx->elementStack, kAnchorMarker);
    return;
  }
  Ssml_Translate_setError(ctx, frame, Vml_startElement(ctx->vml, Drml_Parser_tagId(frame), name, attributes));
}

void Ssml_Vml_charData(Drml_Parser *frame, const char *text, int32_t length) {
  Ssml_Translate_Context *ctx = Ssml_Translate_contextOf(frame);
  if (ctx == nullptr || ctx->stop != 0 || ctx->vml == nullptr || text == nullptr || length <= 0) return;
  // Text may arrive in several pieces. While the marker is on top they are joined in the temp
  // buffer for endAnchor; other text goes straight to the reader.
  long err = Ssml_Utils_peekElement(&ctx->elementStack) == kAnchorMarker
                 ? Ssml_Utils_createOrAppendChar(text, length, &ctx->tempBuffer)
                 : Vml_characterData(ctx->vml, text, length);
  Ssml_Translate_setError(ctx, frame, err);
}

void Ssml_Vml_End(Drml_Parser *frame) {
  Ssml_Translate_Context *ctx = Ssml_Translate_contextOf(frame);
  if (ctx == nullptr || ctx->stop != 0 || ctx->vml == nullptr) return;
  long err = isAnchor(frame) && isWorksheet(ctx) ? endAnchor(ctx) : Vml_endElement(ctx->vml);
  Ssml_Translate_setError(ctx, frame, err);
}

// Needs the finished grid, and must run before Ssml_Vml_place, which draws the shapes and then
// frees this list.
void Ssml_Vml_updateObjPositions(Ssml_VmlObjPosition *first, const CompactTable_RowColInfo *geometry) {
  if (first == nullptr || geometry == nullptr) return;
  for (Ssml_VmlObjPosition *p = first; p != nullptr; p = p->next) {
    int64_t x = p->leftOffset, y = p->topOffset;
    // An anchor past the built columns stops at the right edge of the last one. Column 2 adds the
    // widths of columns 0 and 1 to the offset.
    int32_t columns = std::min(p->leftColumn, std::max(geometry->columnCount, 0));
    for (int32_t c = 0; c < columns && geometry->columnWidthsFixed != nullptr; c++) x += geometry->columnWidthsFixed[c];
    int32_t row = std::min(p->topRow, std::max(geometry->rowCount, 0));
    // The top of a row is the bottom of the one above it: row 3 takes rows[2].bottom, and row 0
    // adds nothing.
    if (row > 0 && geometry->rows != nullptr) y += geometry->rows[row - 1].bottom;
    auto fit = [](int64_t v) {
      return static_cast<int32_t>(
          std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    };
    Vml_updateObjPosition(p->object, fit(x), fit(y));
  }
}

// Frees the records but not the objects they point to. The head is cleared, so a second call finds
// an empty list.
void Ssml_Vml_destroyObjList(Ssml_Translate_Context *ctx) {
  if (ctx == nullptr) return;
  for (Ssml_VmlObjPosition *p = ctx->vmlObjects; p != nullptr;) {
    Ssml_VmlObjPosition *next = p->next;
    Pal_Mem_free(p);
    p = next;
  }
  ctx->vmlObjects = nullptr;
}

void Ssml_Comments_commentStart(Drml_Parser *frame, const char **attributes) {
  Ssml_Translate_Context *ctx = Ssml_Translate_contextOf(frame);
  if (ctx == nullptr || ctx->stop != 0) return;
  const char *ref = nullptr;
  for (size_t i = 0; attributes != nullptr && attributes[i] != nullptr; i += 2) {
    // An empty name or a missing value abandons the comment without reporting an error, as does a
    // missing ref further down; a ref that cannot be resolved is an error.
    if (attributes[i][0] == 0 || attributes[i + 1] == nullptr) return;
    if (std::strcmp(attributes[i], "ref") == 0) {
      ref = attributes[i + 1];
      break;
    }
  }
  if (ref == nullptr) return;
  uint32_t column = 0, row = 0;
  long err = Ssml_Utils_resolveRefs(ref, &column, &row, nullptr, nullptr, nullptr);
  if (err != 0) {
    Ssml_Translate_setError(ctx, frame, err);
    return;
  }
  auto *cell = static_cast<Ssml_CommentData *>(Pal_Mem_calloc(1, sizeof(Ssml_CommentData)));
  if (cell == nullptr) {
    Ssml_Translate_setError(ctx, frame, Ssml_Err_NoMemory);
    return;
  }
  cell->row = row;
  cell->column = column;
  // A comment sits on one cell, so the same reference serves as both corners of the attached
  // object's range.
  const Ssml_CellRef at{row, column};
  Ssml_Translate_setError(ctx, frame, Ssml_AttachedObj_append(&ctx->comments, ssml_attached::kComment, cell, at, at));
}

long Ssml_Parser_Tables_vml_create(Drml_Parser_TableNode *node, Drml_Parser_TableRow **cursor,
                                   Ssml_Translate_Context *ctx) {
  if (node == nullptr || cursor == nullptr || *cursor == nullptr || ctx == nullptr) return 8;
  Drml_Parser_TableRow *row = *cursor;
  node->rows = row;
  Ooxml_TagId root = Ooxml_getBuiltInTagId(Ooxml_Ns_SpreadsheetMain, "xml");
  // The row without a tag id that follows takes the elements not listed, which sends the whole VML
  // tree through the same two handlers.
  if (root != Ooxml_TagId_None) *row++ = Drml_Parser_TableRow{root, Ssml_Vml_Start, Ssml_Vml_End, nullptr};
  *row++ = Drml_Parser_TableRow{Ooxml_TagId_None, Ssml_Vml_Start, Ssml_Vml_End, nullptr};
  node->rowCount = row - node->rows;
  node->userDataSize = Ssml_Vml_ScratchSize;
  node->charData = Ssml_Vml_charData;
  *cursor = row;
  return 0;
}

long Ssml_Parser_Tables_comments_create(Drml_Parser_TableNode *node, Drml_Parser_TableRow **cursor,
                                        Ssml_Translate_Context *ctx) {
  if (node == nullptr || cursor == nullptr || *cursor == nullptr || ctx == nullptr) return 8;
  static constexpr Ssml_NodeRow kRows[] = {
      {"comments", nullptr, nullptr},
      {"comment", Ssml_Comments_commentStart, nullptr},
  };
  // One more than the list, for the closing row that catches unlisted elements; the room set aside
  // for the node has to match.
  static_assert(sizeof kRows / sizeof kRows[0] + 1 == Ssml_Comments_RowCount);
  return Ssml_Utils_fillNode(node, cursor, kRows, sizeof kRows / sizeof kRows[0], 0, nullptr);
}

long Ssml_Vml_read(Ssml_Translate_Context *ctx, Ssml_PartSource *source, const char16_t *partName,
                   Ssml_Parser_TablesBlock *block, Drml_Parser_Tables *drmlTables) {
  if (ctx == nullptr || source == nullptr || partName == nullptr || block == nullptr || ctx->sheet == nullptr)
    return Ssml_Err_BadArgument;
  Edr *document = ctx->ooxml->document;
  // A sheet has one legacy drawing: a second relationship replaces the first.
  Vml_Info_destroy(ctx->vml);
  // Cleared at once, because the copy of the part name below can fail and return, and the context
  // must not keep a destroyed reader.
  ctx->vml = nullptr;
  // The old records point at objects of the reader just destroyed, so they go with it.
  Ssml_Vml_destroyObjList(ctx);
  Pal_Mem_free(ctx->sheet->vmlPart);
  // The sheet keeps its own copy of the name; Ssml_Vml_place uses it later to open the part's
  // relationships.
  ctx->sheet->vmlPart = ustrdup(partName);
  if (ctx->sheet->vmlPart == nullptr) return Ssml_Err_NoMemory;
  long err = Vml_Info_create(ctx->engine, document, ctx->prefixes, &ctx->vml);
  if (err == 0) err = Vml_startObject(ctx->vml);
  if (err == 0)
    err = Ssml_Translate_parsePart(source, ctx, partName, drmlTables, &block->nodes[Ssml_Node_Vml],
                                   Ooxml_getBuiltInTagId(Ooxml_Ns_SpreadsheetMain, "xml"), nullptr);
  if (err == kErrMalformedXml || err == Opc_Err_NoSuchPart) {
    // A part that cannot be used loses the sheet's legacy shapes, not the sheet.
    Vml_Info_destroy(ctx->vml);
    ctx->vml = nullptr;
    Ssml_Vml_destroyObjList(ctx);
    Pal_Mem_free(ctx->sheet->vmlPart);
    ctx->sheet->vmlPart = nullptr;
    // Other errors go back to the caller with the reader and the part name left in place.
    err = 0;
  }
  return err;
}

long Ssml_Vml_place(Ssml_Translate_Context *ctx, Edr_Object *sheetGroup) {
  if (ctx == nullptr || sheetGroup == nullptr) return Ssml_Err_BadArgument;
  if (ctx->vml == nullptr || ctx->sheet == nullptr) return 0;
  Ooxml_Context *ooxml = ctx->ooxml;
  Opc_Rels *rels = nullptr;
  long err = ctx->sheet->vmlPart != nullptr ? Opc_Rels_open(ooxml->package, ctx->sheet->vmlPart, &rels) : 0;
  // A drawing part without relationships is normal: rels stays null and the shapes are drawn
  // without them.
  if (err == Opc_Err_NoSuchPart) err = 0;
  if (err != 0) return err;
  Edr_Object *group = nullptr;
  // The shapes get a group of their own, inserted ahead of what the sheet's group already holds.
  err = Edr_Primitive_group(ooxml->document, sheetGroup, Edr_InsertPosition_FirstChild, 0, &group);
  if (err == 0) err = Vml_emitShape(ctx->vml, group, ooxml->package, rels, nullptr);
  Edr_Obj_releaseHandle(ooxml->document, group);
  if (rels != nullptr) Opc_Rels_close(rels);
  // The shapes are drawn: their positions are gone with them.
  Ssml_Vml_destroyObjList(ctx);
  return err;
}
