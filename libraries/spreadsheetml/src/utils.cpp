// The element stack, the text accumulator, tag-id lookups, references, unique style names and cell types of
// an XLSX import.
#include "spreadsheetml/utils.h"

#include "spreadsheetml/spreadsheetml.h"
#include "spreadsheetml/translate.h"

#include "compacttable/compacttable.h"
#include "compacttable/formulas.h"
#include "compacttable/grid.h"
#include "compacttable/address.h"
#include "edr/edr.h"
#include "ooxml/ooxml_context.h"
#include "pal/mem.h"
#include "ssheet/refs.h"
#include "text/uconv.h"

#include <cstdio>
#include <cstring>

// ---- Element stack ------------------------------------------------------------------------------------------

void Ssml_Utils_clearElements(Ssml_ElementStack *stack) {
  // Assigning a value-initialised stack zeroes top and the codes together. Popping and peeking
  // read a zero code as an empty slot, so resetting top alone would leave stale ancestors behind.
  if (stack != nullptr) *stack = Ssml_ElementStack{};
}

// The stack is a ring holding the latest Ssml_ElementStackSize codes, so deeper nesting overwrites
// the oldest ancestor instead of failing. With eight slots, the ninth push sets top to 1 and
// replaces the first code. Code 0 marks a free slot, so callers must push nonzero codes.
void Ssml_Utils_pushElement(Ssml_ElementStack *stack, uint8_t code) {
  if (stack == nullptr) return;
  // top counts from 1; after the eighth slot the ring starts again at the first.
  stack->top = stack->top == 0 || stack->top == Ssml_ElementStackSize ? 1 : stack->top + 1;
  stack->codes[stack->top - 1] = code;
}

void Ssml_Utils_popElement(Ssml_ElementStack *stack) {
  if (stack == nullptr || stack->top == 0) return;
  // The slot must be zeroed before top moves, because a later pop at slot 1 looks at the last slot
  // to tell whether the ring had wrapped.
  stack->codes[stack->top - 1] = 0;
  // Stepping down from slot 1 goes to the last slot if it still holds a code, and otherwise the
  // stack is empty. After nine pushes, one pop moves top from 1 to 8, where the eighth code sits.
  if (stack->top > 1)
    stack->top--;
  else
    stack->top = stack->codes[Ssml_ElementStackSize - 1] != 0 ? Ssml_ElementStackSize : 0;
}

uint8_t Ssml_Utils_peekElement(const Ssml_ElementStack *stack) {
  if (stack == nullptr || stack->top == 0) return 0;
  return stack->codes[stack->top - 1];
}

uint8_t Ssml_Utils_peekParent(const Ssml_ElementStack *stack) {
  if (stack == nullptr || stack->top == 0) return 0;
  // The parent of slot 1 is the last slot. If the ring has not wrapped, that slot is 0, which
  // gives the same answer as having no parent.
  int32_t below = stack->top > 1 ? stack->top - 1 : Ssml_ElementStackSize;
  return stack->codes[below - 1];
}

// ---- Text accumulator ---------------------------------------------------------------------------------------

long Ssml_Utils_createOrAppendChar(const char *text, int64_t length, Ssml_TempBuffer *buffer) {
  // A negative length means that text is NUL-terminated; otherwise exactly length bytes are
  // appended. The existing length is measured with strlen, so a NUL inside appended bytes would
  // cut the text short for the next append.
  if (text == nullptr || buffer == nullptr) return Ssml_Err_BadArgument;
  size_t appended = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
  size_t current = buffer->text != nullptr ? std::strlen(buffer->text) : 0;
  // The extra byte is for the terminator: 3 characters held and 4 appended need 8 bytes.
  size_t needed = current + appended + 1;
  // A text that lives in a heap block (a long one, or one set from a string) grows there.
  if (needed > Ssml_TempBufferInline || buffer->heap != nullptr) {
    bool fresh = buffer->heap == nullptr;
    auto *grown = static_cast<char *>(Pal_Mem_realloc(buffer->heap, needed));
    // The buffer's fields are still unchanged here, so a failed allocation keeps the text gathered
    // so far.
    if (grown == nullptr) return Ssml_Err_NoMemory;
    // A first heap block has none of the earlier text, since realloc was given null. Its
    // terminator is needed when nothing was gathered, too.
    if (fresh) {
      // The text gathered so far was inline.
      if (current > 0) std::memcpy(grown, buffer->inlineText, current);
      grown[current] = '\0';
    }
    buffer->heap = grown;
    buffer->text = grown;
  } else {
    buffer->text = buffer->inlineText;
  }
  std::memcpy(buffer->text + current, text, appended);
  buffer->text[current + appended] = '\0';
  return 0;
}

// Hands the gathered text to the caller, who then owns the block, and leaves the buffer empty for
// reuse. An empty buffer yields a null *out with a return of 0, so callers must check the pointer
// as well as the result.
long Ssml_Utils_claimTempBuffer(Ssml_TempBuffer *buffer, char **out) {
  if (out != nullptr) *out = nullptr;
  if (buffer == nullptr || out == nullptr) return Ssml_Err_BadArgument;
  long err = 0;
  if (buffer->text != nullptr && buffer->text == buffer->heap) {
    *out = buffer->heap;
    // Dropping the pointer keeps the freeTempBuffer call below from releasing the block just
    // handed over.
    buffer->heap = nullptr;
  } else if (buffer->text != nullptr) {
    // Inline text is part of the buffer itself, so it has to be copied out. If that allocation
    // fails, the text is still discarded below.
    size_t n = std::strlen(buffer->text) + 1;
    *out = static_cast<char *>(Pal_Mem_malloc(n));
    if (*out != nullptr)
      std::memcpy(*out, buffer->text, n);
    else
      err = Ssml_Err_NoMemory;
  }
  Ssml_Utils_freeTempBuffer(buffer);
  return err;
}

// Releases the contents but not the Ssml_TempBuffer itself, which can be filled again straight
// away.
void Ssml_Utils_freeTempBuffer(Ssml_TempBuffer *buffer) {
  if (buffer == nullptr) return;
  Pal_Mem_free(buffer->heap);
  buffer->heap = nullptr;
  buffer->text = nullptr;
  buffer->inlineText[0] = '\0';
}

long Ssml_Utils_setTempBufferString(Ssml_TempBuffer *buffer, const char16_t *text, WenaxContext *engine) {
  if (buffer == nullptr || text == nullptr) return Ssml_Err_BadArgument;
  char *converted = nullptr;
  // Converting before the old contents are released means a failed conversion leaves the buffer as
  // it was.
  long err = Uconv_fromUnicode(text, &converted, Uconv_Utf8, engine);
  if (err != 0) return err;
  Ssml_Utils_freeTempBuffer(buffer);
  if (converted == nullptr) return 0;
  // The buffer takes over the converted block, however short. With heap and text equal, later
  // appends grow this block and a claim passes it on without a copy.
  buffer->heap = converted;
  buffer->text = converted;
  return 0;
}

// ---- Tag ids ------------------------------------------------------------------------------------------------

namespace {

const Ooxml_TagNameList *dictionariesOf(Ssml_Translate_Context *ctx) {
  return ctx->ooxml != nullptr ? ctx->ooxml->dictionaries : nullptr;
}

}  // namespace

Ooxml_TagId Ssml_Utils_getEndTagId(Ssml_Translate_Context *ctx, const char *qualifiedName) {
  if (ctx == nullptr || qualifiedName == nullptr || ctx->stop != 0 || dictionariesOf(ctx) == nullptr)
    return Ooxml_TagId_None;
  return Ooxml_getTagId(qualifiedName, ctx->prefixes, dictionariesOf(ctx));
}

Ooxml_TagId Ssml_Utils_getStartTagId(Ssml_Translate_Context *ctx, const char *qualifiedName, const char **attributes) {
  if (ctx == nullptr || qualifiedName == nullptr || ctx->stop != 0 || dictionariesOf(ctx) == nullptr)
    return Ooxml_TagId_None;
  // Until the root is accepted, the namespace declarations must be processed first, because the
  // tag lookup depends on the prefixes they fill in. A root other than expectedRoot gives
  // Ooxml_TagId_None and leaves rootSeen at 0, so the next start tag is tested as a root again.
  if (ctx->rootSeen == 0) {
    if (Ooxml_processXmlns(nullptr, ctx->prefixes, attributes, 1) == 0) return Ooxml_TagId_None;
    Ooxml_TagId tag = Ooxml_getTagId(qualifiedName, ctx->prefixes, dictionariesOf(ctx));
    if (tag != ctx->expectedRoot) return Ooxml_TagId_None;
    ctx->rootSeen = 1;
    return tag;
  }
  return Ooxml_getTagId(qualifiedName, ctx->prefixes, dictionariesOf(ctx));
}

int Ssml_Utils_isRelId(Ssml_Translate_Context *ctx, const char *attributeName) {
  if (ctx == nullptr || attributeName == nullptr || dictionariesOf(ctx) == nullptr) return 0;
  // The attribute goes through the same prefix lookup as element names, so the comparison is
  // between ids and not with a fixed spelling of the prefix.
  return Ooxml_getTagId(attributeName, ctx->prefixes, dictionariesOf(ctx)) == Ssml_TagId_RelId ? 1 : 0;
}

// ---- References and names -----------------------------------------------------------------------------------

long Ssml_Utils_resolveRefs(const char *text, uint32_t *firstColumn, uint32_t *firstRow, uint32_t *lastColumn,
                            uint32_t *lastRow, const char **end) {
  if (text == nullptr || firstColumn == nullptr) return Ssml_Err_BadArgument;
  SSheet_RangeRef ref{};
  const char *after = nullptr;
  if (SSheet_Utils_resolveRef(text, &ref, &after) == 0) return Ssml_Err_BadReference;
  // Open-ended references are widened to full rectangles: a column reference such as B:D gets rows
  // 0 to SSheet_MaxRow, and a single cell becomes a range whose two corners are equal.
  switch (ref.kind) {
    case SSheet_RangeRef_Cell:
      ref.lastColumn = ref.firstColumn;
      ref.lastRow = ref.firstRow;
      break;
    case SSheet_RangeRef_Columns:
      ref.firstRow = 0;
      ref.lastRow = SSheet_MaxRow;
      break;
    case SSheet_RangeRef_Rows:
      ref.firstColumn = 0;
      ref.lastColumn = SSheet_MaxColumn;
      break;
    default:
      break;
  }
  *firstColumn = ref.firstColumn;
  // Only firstColumn is required; callers pass null for the parts they do not want.
  if (firstRow != nullptr) *firstRow = ref.firstRow;
  if (lastColumn != nullptr) *lastColumn = ref.lastColumn;
  if (lastRow != nullptr) *lastRow = ref.lastRow;
  if (end != nullptr) *end = after;
  return 0;
}

long Ssml_Utils_getUniqueStyleRef(Ssml_Translate_Context *ctx, uint32_t *atom) {
  if (ctx == nullptr || atom == nullptr || ctx->ooxml == nullptr) return Ssml_Err_BadArgument;
  char name[24];
  std::snprintf(name, sizeof name, "xlsx%d", ctx->styleRefCounter);
  long err = Edr_Dict_addCharString(ctx->ooxml->document, name, atom);
  // The counter advances only once the name is in the dictionary. At 7 the name is "xlsx7" and the
  // next call uses "xlsx8"; after a failure the same number is tried again.
  if (err == 0) ctx->styleRefCounter++;
  return err;
}

// ---- Cell types ---------------------------------------------------------------------------------------------

namespace {

struct CellTypeRow {
  char name[12];
  int32_t kind;
  uint32_t subtype;
};

// Numbers, booleans and errors share one subtype, so the kind is what separates them. "inlineStr"
// and "str" map to the same pair, which is why the reverse lookup must consult the grid. The
// empty-named row has to stay last, as kEmptyRow takes the final entry.
constexpr CellTypeRow kCellTypes[] = {
    {"s", ssml_kind::kText, CompactTable_CellType_SharedString},
    {"n", ssml_kind::kNumber, CompactTable_CellType_Text},
    {"inlineStr", ssml_kind::kText, CompactTable_CellType_Text},
    {"str", ssml_kind::kText, CompactTable_CellType_Text},
    {"b", ssml_kind::kBoolean, CompactTable_CellType_Text},
    {"e", ssml_kind::kError, CompactTable_CellType_Text},
    {"", ssml_kind::kUnknown, CompactTable_CellType_Unknown},
};
constexpr const CellTypeRow &kEmptyRow = kCellTypes[sizeof kCellTypes / sizeof kCellTypes[0] - 1];

struct ArrayProbe {
  CompactTable_CellAddress cell;
  int found;
};

// Callback for CompactTable_foreachFormula. A formula without a range is passed over; a comparison
// result of 0 means the cell lies within the range, and the walk is then told to stop.
long arrayRefHelper(CompactTable_CellFormula *formula, void *data, int *stop, int *) {
  auto *probe = static_cast<ArrayProbe *>(data);
  if (formula->range == nullptr) return 0;
  CompactTable_CellAddress first{formula->range->firstRow, formula->range->firstColumn};
  CompactTable_CellAddress last{formula->range->lastRow, formula->range->lastColumn};
  if (CompactTable_CellAddress_compareAddressWithRange(&probe->cell, &first, &last) == 0) {
    probe->found = 1;
    *stop = 1;
  }
  return 0;
}

bool insideArray(CompactTable *grid, const CompactTable_CellData *cell) {
  if (cell == nullptr) return false;
  ArrayProbe probe{cell->address, 0};
  CompactTable_foreachFormula(grid, arrayRefHelper, &probe);
  return probe.found != 0;
}

}  // namespace

// Works in two directions. With a name, it fills kind and the cell's type, and an unlisted name
// gives the unknown pair. With a null name, *kind is an input and the name is derived from it and
// the cell's type.
long Ssml_Utils_getCellType(CompactTable *grid, const char *name, int32_t *kind, CompactTable_CellData *cell,
                            const char **outName, int *isFormulaText) {
  if (name != nullptr) {
    const CellTypeRow *row = &kEmptyRow;
    for (const CellTypeRow &candidate : kCellTypes)
      if (std::strcmp(candidate.name, name) == 0) {
        row = &candidate;
        break;
      }
    if (kind != nullptr) *kind = row->kind;
    if (cell != nullptr) cell->type = row->subtype;
    return 0;
  }
  // isFormulaText is written only when the answer is "str", so the caller must initialise it.
  if (grid == nullptr || outName == nullptr || isFormulaText == nullptr || kind == nullptr)
    return Ssml_Err_BadArgument;
  uint32_t subtype = cell != nullptr ? cell->type : 0;
  const char *result = kEmptyRow.name;
  if (subtype == CompactTable_CellType_Text) {
    if (*kind == ssml_kind::kBoolean) result = "b";
    if (*kind == ssml_kind::kNumber) result = "n";
    if (*kind == ssml_kind::kError) result = "e";
  }
  if (*kind == ssml_kind::kText) {
    if (subtype == CompactTable_CellType_SharedString) result = "s";
    if (subtype == CompactTable_CellType_Text) result = "inlineStr";
  }
  *outName = result;
  // A cell with no type name becomes "str" if it lies inside a formula's range. Plain text starts
  // as "inlineStr" and turns into "str" when the cell has a formula or lies in such a range; a
  // number with a formula stays "n".
  if (result[0] == '\0') {
    if (insideArray(grid, cell)) {
      *outName = "str";
      *isFormulaText = 1;
    }
  } else if (*kind == ssml_kind::kText && subtype == CompactTable_CellType_Text && cell != nullptr &&
             (CompactTable_findCellFormula(grid, &cell->address) != nullptr || insideArray(grid, cell))) {
    *outName = "str";
    *isFormulaText = 1;
  }
  return 0;
}

// Builds one node's rows in an array shared by successive nodes. The node points into that array,
// which must outlive it and have room for count + 1 more rows.
long Ssml_Utils_fillNode(Drml_Parser_TableNode *node, Drml_Parser_TableRow **cursor, const Ssml_NodeRow *rows,
                         size_t count, int32_t userDataSize, Drml_Parser_CharDataFn charData) {
  if (node == nullptr || cursor == nullptr || *cursor == nullptr || rows == nullptr) return Ssml_Err_BadArgument;
  Drml_Parser_TableRow *row = *cursor;
  node->rows = row;
  for (size_t i = 0; i < count; i++) {
    Ooxml_TagId tag = Ooxml_getBuiltInTagId(Ooxml_Ns_SpreadsheetMain, rows[i].local);
    // Names without a built-in id are left out, because a row with Ooxml_TagId_None marks the end
    // of the list.
    if (tag == Ooxml_TagId_None) continue;
    *row++ = Drml_Parser_TableRow{tag, rows[i].start, rows[i].end, nullptr};
  }
  *row++ = Drml_Parser_TableRow{Ooxml_TagId_None, nullptr, nullptr, nullptr};
  // The count includes the end row: three input rows with one skipped give 3. The cursor then
  // moves past the end row, where the next node's rows begin.
  node->rowCount = row - node->rows;
  node->userDataSize = userDataSize;
  node->charData = charData;
  *cursor = row;
  return 0;
}
