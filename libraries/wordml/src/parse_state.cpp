// The parse state of a word-processing part: blocks with their payloads, the part's context with its two
// stacks, the placing of a closed block's group, attribute look-ups and the handlers of the body, text boxes
// and grid columns.
#include "wordml/parse_state.h"

#include "wordml/hooks.h"
#include "wordml/schema.h"
#include "wordml/tables.h"
#include "wordml/wordml.h"

#include "edr/edr.h"
#include "edr/primitives.h"
#include "ml_util.h"
#include "ooxml/ooxml_context.h"
#include "pal/mem.h"
#include "pal/veneers.h"
#include "url/url.h"

#include <cstdlib>
#include <cstring>

namespace {

// The pointer from Wordml_getHooks is followed without a test, so it has to be set before any
// parsing. Single hooks may be null; the code below tests each one before calling it.
const Wordml_Hooks &hooks() { return *Wordml_getHooks(); }

long newRecord(Wordml_RecordKind kind, Edr *document, void **record) {
  *record = nullptr;
  // Without a creation hook this succeeds with a null record, so the record pointers of a block
  // can be null even after Block_create returns 0.
  if (hooks().recordCreate == nullptr) return 0;
  return hooks().recordCreate(kind, document, record);
}

// The inner call passes a void **, for which the plain function above is the better match, so the
// template does not call itself. The pointer is handed on even with an error, so that
// finalisePayload can free a record made before the failure.
template <typename T>
long newRecord(Wordml_RecordKind kind, Edr *document, T **record) {
  void *made = nullptr;
  long err = newRecord(kind, document, &made);
  *record = static_cast<T *>(made);
  return err;
}

void freeRecord(Wordml_RecordKind kind, void *record) {
  if (record != nullptr && hooks().recordDestroy != nullptr) hooks().recordDestroy(kind, record);
}

void release(Edr *document, Edr_Object *&object) {
  if (object != nullptr) Edr_Obj_releaseHandle(document, object);
  object = nullptr;
}

// Releases what a handle slot holds and claims object into it.
long setHandle(Edr *document, Edr_Object *&slot, Edr_Object *object) {
  release(document, slot);
  if (object == nullptr) return 0;
  return Edr_Obj_claimHandle(document, object, &slot);
}

// Block_create hands over a zeroed block, so this only adds start values and records. On an error
// the payload may be half made, and Block_create then destroys the block.
long initPayload(Block *b) {
  long err = 0;
  switch (b->kind) {
    case Block_Section:
      err = newRecord(Wordml_Record_SectionPr, b->document, &b->section.sectionPr);
      if (err == 0) err = newRecord(Wordml_Record_SectionPr, b->document, &b->section.changeSectionPr);
      break;
    case Block_Paragraph:
      b->paragraph.flags = Block_P_Empty;
      // The records of a tracked change of the properties wait until the change is met.
      err = newRecord(Wordml_Record_ParagraphPr, b->document, &b->paragraph.paragraphPr);
      if (err == 0) err = newRecord(Wordml_Record_RunPr, b->document, &b->paragraph.markRunPr);
      break;
    case Block_Run:
      b->run.footnoteId = Block_NoNote;
      b->run.endnoteId = Block_NoNote;
      err = newRecord(Wordml_Record_RunPr, b->document, &b->run.runPr);
      break;
    case Block_Table: {
      // The table state holds the grid; the block points at it.
      TableState *state = nullptr;
      err = TableState_create(b->document, &state);
      // Stored before err is looked at, so that a state made before a failure is still destroyed
      // with the block. The grid pointer aims inside the state and is valid only as long as the
      // state lives.
      b->table.table = state;
      if (state != nullptr) b->table.grid = &state->table.grid;
      break;
    }
    case Block_ContentControl:
      err = newRecord(Wordml_Record_RunPr, b->document, &b->contentControl.runPr);
      break;
    case Block_Endnote:
    case Block_Footnote:
      b->note.id = Block_NoNote;
      b->note.type = Block_NoteTypeUnset;
      break;
    default:
      break;
  }
  return err;
}

void finalisePayload(Block *b) {
  Edr *doc = b->document;
  switch (b->kind) {
    case Block_Section:
      freeRecord(Wordml_Record_SectionPr, b->section.sectionPr);
      freeRecord(Wordml_Record_SectionPr, b->section.changeSectionPr);
      release(doc, b->section.changeGroup);
      break;
    case Block_Paragraph:
      freeRecord(Wordml_Record_ParagraphPr, b->paragraph.paragraphPr);
      freeRecord(Wordml_Record_RunPr, b->paragraph.markRunPr);
      release(doc, b->paragraph.markInsertion);
      freeRecord(Wordml_Record_ParagraphPr, b->paragraph.changeParagraphPr);
      release(doc, b->paragraph.changeGroup);
      freeRecord(Wordml_Record_RunPr, b->paragraph.markChangeRunPr);
      break;
    case Block_Run:
      freeRecord(Wordml_Record_RunPr, b->run.runPr);
      freeRecord(Wordml_Record_RunPr, b->run.changeRunPr);
      Pal_Mem_free(b->run.symbolFont);
      release(doc, b->run.changeGroup);
      break;
    case Block_Table:
      TableState_destroy(static_cast<TableState *>(b->table.table));
      b->table.table = nullptr;
      b->table.grid = b->table.gridChange = nullptr;
      release(doc, b->table.rowGroup);
      release(doc, b->table.row);
      break;
    case Block_Hyperlink:
      Url_destroy(b->hyperlink.target);
      break;
    case Block_ContentControl:
      freeRecord(Wordml_Record_RunPr, b->contentControl.runPr);
      release(doc, b->contentControl.replacement);
      break;
    default:
      break;
  }
}

// Namespaces of OpenDocument elements, which pass every parent check.
bool isOdfNamespace(uint32_t ns) {
  return ns == Ooxml_Ns_OdfDrawing || ns == Ooxml_Ns_OdfOffice || ns == Ooxml_Ns_OdfStyle || ns == Ooxml_Ns_OdfTable ||
         ns == Ooxml_Ns_OdfText || ns == Ooxml_Ns_OdfXslFo || ns == Ooxml_Ns_DublinCore;
}

// The tag id of a WordprocessingML element, computed from the context's name lists.
Ooxml_TagId wordTag(Drml_Parser *frame, const char *local) { return wordml_ml::wTag(frame, local); }

// These wrappers do not count as parents: Document_parentTagId looks through them. The None test
// keeps an unknown tag from matching a name whose own look-up gave None.
bool isTransparent(Drml_Parser *frame, Ooxml_TagId tag) {
  return tag != Ooxml_TagId_None &&
         (tag == wordTag(frame, "customXml") || tag == wordTag(frame, "dir") || tag == wordTag(frame, "bdo"));
}

int compareName(const void *key, const void *entry) {
  return std::strcmp(static_cast<const char *>(key), *static_cast<const char *const *>(entry));
}

// Each child handle is released on every way out; when the walk goes on, that happens after the
// next sibling has been fetched through it. A failing call is reported as no group.
bool hasGroupChild(Edr *doc, Edr_Object *parent) {
  Edr_Object *child = nullptr;
  if (Edr_Obj_getFirstChild(doc, parent, &child) != 0) return false;
  while (child != nullptr) {
    if (Edr_Obj_isGroup(doc, child)) {
      Edr_Obj_releaseHandle(doc, child);
      return true;
    }
    Edr_Object *next = nullptr;
    long err = Edr_Obj_getNextSibling(doc, child, &next);
    Edr_Obj_releaseHandle(doc, child);
    if (err != 0) return false;
    child = next;
  }
  return false;
}

}  // namespace

// The id packs the namespace into the top eight bits and the name's position in that namespace's
// list into the lower 24, so position 5 in namespace 3 gives 0x03000005. The binary search needs
// each list sorted in strcmp order, and adding a name shifts the ids of those after it.
Ooxml_TagId Wordml_tagId(const Ooxml_TagNameList *dictionaries, uint32_t ns, const char *local) {
  if (dictionaries == nullptr || local == nullptr || ns >= Ooxml_NamespaceCount) return Ooxml_TagId_None;
  const Ooxml_TagNameList &list = dictionaries[ns];
  if (list.names == nullptr || list.count == 0) return Ooxml_TagId_None;
  const void *hit = std::bsearch(local, list.names, list.count, sizeof(const char *), compareName);
  if (hit == nullptr) return Ooxml_TagId_None;
  auto position = static_cast<uint32_t>(static_cast<const char *const *>(hit) - list.names);
  return (ns << 24) | position;
}

long Block_create(uint32_t kind, Edr *document, Block **block) {
  if (block == nullptr) return Wordml_Err_Missing;
  *block = nullptr;
  auto *b = static_cast<Block *>(Pal_Mem_calloc(1, sizeof(Block)));
  if (b == nullptr) return Wordml_Err_NoMemory;
  b->kind = kind;
  b->document = document;
  long err = initPayload(b);
  if (err != 0) {
    Block_destroy(b);
    return err;
  }
  *block = b;
  return 0;
}

// A block on a context's stack has to be popped with Document_popBlock first, because the stack,
// innermost and outerOfKind hold plain pointers to it.
void Block_destroy(Block *block) {
  if (block == nullptr) return;
  // The payload goes while kind is still the real one, since finalisePayload chooses its fields by
  // it.
  finalisePayload(block);
  release(block->document, block->object);
  block->kind = Block_Destroyed;
  Pal_Mem_free(block);
}

namespace {

// The record is made on the first request and the same one is returned from then on. It stays the
// block's own, and finalisePayload frees it.
template <typename T>
long changeRecord(Block *block, Wordml_RecordKind record, T *&slot, T **out) {
  if (slot == nullptr) {
    long err = newRecord(record, block->document, &slot);
    if (err != 0) return err;
  }
  *out = slot;
  return 0;
}

}  // namespace

long Block_P_changeParagraphPr(Block *block, ParagraphPr **out) {
  *out = nullptr;
  if (block == nullptr || block->kind != Block_Paragraph) return Wordml_Err_Missing;
  return changeRecord(block, Wordml_Record_ParagraphPr, block->paragraph.changeParagraphPr, out);
}

long Block_P_markChangeRunPr(Block *block, RunPr **out) {
  *out = nullptr;
  if (block == nullptr || block->kind != Block_Paragraph) return Wordml_Err_Missing;
  return changeRecord(block, Wordml_Record_RunPr, block->paragraph.markChangeRunPr, out);
}

long Block_R_changeRunPr(Block *block, RunPr **out) {
  *out = nullptr;
  if (block == nullptr || block->kind != Block_Run) return Wordml_Err_Missing;
  return changeRecord(block, Wordml_Record_RunPr, block->run.changeRunPr, out);
}

// Takes a new claim on the object and lets go of the one held before, unlike
// Document_createBlockAndObj, which moves an existing handle into the block. A null object only
// empties the slot.
long Block_setObj(Block *block, Edr_Object *object) {
  if (block == nullptr) return Wordml_Err_Missing;
  return setHandle(block->document, block->object, object);
}

long Block_Tbl_setRowGroupObj(Block *block, Edr_Object *object) {
  if (block == nullptr || block->kind != Block_Table) return Wordml_Err_Missing;
  return setHandle(block->document, block->table.rowGroup, object);
}

long Block_Tbl_setRowObj(Block *block, Edr_Object *object) {
  if (block == nullptr || block->kind != Block_Table) return Wordml_Err_Missing;
  return setHandle(block->document, block->table.row, object);
}

// A run keeps one symbol font. The first name is copied, the same name again is accepted, and a
// different one gives Wordml_Err_Misplaced without changing the stored name.
long Block_R_setSymFont(Block *block, const char *name) {
  if (block == nullptr || block->kind != Block_Run || name == nullptr) return Wordml_Err_Missing;
  if (block->run.symbolFont == nullptr) {
    size_t n = Pal_strlen(name);
    auto *copy = static_cast<char *>(Pal_Mem_malloc(n + 1));
    if (copy == nullptr) return Wordml_Err_NoMemory;
    std::memcpy(copy, name, n + 1);
    block->run.symbolFont = copy;
    return 0;
  }
  return Pal_strcmp(block->run.symbolFont, name) == 0 ? 0 : Wordml_Err_Misplaced;
}

long Document_createDocumentMlContext(WordmlInfo *info, Edr_Object *rootObject, DocumentMlContext **context) {
  if (context == nullptr) return Wordml_Err_Missing;
  *context = nullptr;
  auto *c = static_cast<DocumentMlContext *>(Pal_Mem_calloc(1, sizeof(DocumentMlContext)));
  if (c == nullptr) return Wordml_Err_NoMemory;
  c->info = info;
  c->root = rootObject;
  c->annotationId = -1;
  if (info != nullptr && hooks().trackChangesEnabled != nullptr)
    c->trackChanges = hooks().trackChangesEnabled(info->context) != 0 ? 1 : 0;
  long err = newRecord(Wordml_Record_ParagraphPr, info != nullptr ? info->document : nullptr, &c->previousParagraphPr);
  if (err == 0 && hooks().vmlCreate != nullptr) err = hooks().vmlCreate(info, &c->vml);
  if (err == 0) {
    c->fields = Stack_create();
    c->blocks = Stack_create();
    if (c->fields == nullptr || c->blocks == nullptr) err = Wordml_Err_NoMemory;
  }
  // The finaliser copes with a context made only in part, since it tests the stacks and the VML
  // reader before use. Its return value is the context's stored error and is ignored here in
  // favour of err.
  if (err != 0) {
    Document_finaliseDocumentMlContext(c);
    return err;
  }
  *context = c;
  return 0;
}

// Frees the context itself and returns the error stored in it, so the pointer is dead afterwards
// even when the result is not 0. The document has to outlive the context, as the handles are
// released through it.
long Document_finaliseDocumentMlContext(DocumentMlContext *context) {
  if (context == nullptr) return Wordml_Err_Missing;
  Edr *doc = context->info != nullptr ? context->info->document : nullptr;
  for (char *&prefix : context->vmlPrefixes) {
    Pal_Mem_free(prefix);
    prefix = nullptr;
  }
  if (context->previousParagraph != nullptr && doc != nullptr) Edr_Obj_releaseHandle(doc, context->previousParagraph);
  if (context->fields != nullptr) {
    while (void *field = Stack_pop(context->fields))
      if (hooks().fieldDestroy != nullptr) hooks().fieldDestroy(field);
    Stack_destroy(context->fields);
  }
  if (context->blocks != nullptr) {
    while (Block *block = Document_popBlock(context)) Block_destroy(block);
    Stack_destroy(context->blocks);
  }
  if (context->vml != nullptr && hooks().vmlDestroy != nullptr) hooks().vmlDestroy(context->vml);
  freeRecord(Wordml_Record_ParagraphPr, context->previousParagraphPr);
  long err = context->error;
  Pal_Mem_free(context);
  return err;
}

// The group is made unattached and joins the document only in blockEnd, so content is gathered in
// it first. On success the stack holds the block and the block holds the group's handle; on
// failure Block_destroy lets go of both.
long Document_createBlockAndObj(DocumentMlContext *context, uint32_t kind, uint32_t groupType) {
  if (context == nullptr || context->info == nullptr) return Wordml_Err_Missing;
  Edr *doc = context->info->document;
  Block *block = nullptr;
  long err = Block_create(kind, doc, &block);
  if (err != 0) return err;
  Edr_Object *group = nullptr;
  err = Edr_Primitive_group(doc, nullptr, Edr_InsertPosition_Unattached, groupType, &group);
  if (err == 0) {
    // The block takes over the handle the primitive gave.
    block->object = group;
    err = Document_pushBlock(context, block);
  }
  if (err != 0) Block_destroy(block);
  return err;
}

// Pops the top block whatever its kind and hangs its group under the next block's group, or under
// the root when the stack is empty. A paragraph closed inside a section thus lands in the
// section's group. The kind argument does not choose the block; it only turns on the special cases
// for content controls and sections.
long blockEnd(DocumentMlContext *context, uint32_t kind) {
  if (context == nullptr || context->info == nullptr) return Wordml_Err_Missing;
  Block *block = Document_popBlock(context);
  if (block == nullptr) return 0;
  Edr *doc = context->info->document;
  auto *below = static_cast<Block *>(Stack_peek(context->blocks));
  Edr_Object *parent = below != nullptr ? below->object : context->root;
  if (kind == Block_ContentControl && block->kind == Block_ContentControl && block->contentControl.replacement)
    parent = block->contentControl.replacement;
  long err = 0;
  Edr_Object *group = block->object;
  // A group without children is left out of the document, as is one for which no parent object was
  // found.
  if (group != nullptr && parent != nullptr && Edr_Obj_isGroup(doc, group) && Edr_Obj_countChildren(doc, group) > 0) {
    if (kind == Block_Section && block->kind == Block_Section && block->section.changeGroup != nullptr) {
      // A change of section properties wraps the section it records.
      err = Edr_insertObject(doc, block->section.changeGroup, Edr_InsertPosition_LastChild, group, nullptr);
      group = block->section.changeGroup;
    }
    if (err == 0) err = Edr_insertObject(doc, parent, Edr_InsertPosition_LastChild, group, nullptr);
  }
  // Comes last because the handles of the group, the replacement and the change group all belong
  // to the block, and it runs even when an insertion failed.
  Block_destroy(block);
  return err;
}

// The attributes are a flat array of name and value pairs ended by a null, so the walk goes by
// twos; a name without a value also ends it. The result points into the array and is not a copy.
const char *Document_getAttribute(const char *name, const char **attributes) {
  if (name == nullptr || attributes == nullptr) return nullptr;
  for (size_t i = 0; attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2)
    if (Pal_strcmp(attributes[i], name) == 0) return attributes[i + 1];
  return nullptr;
}

// Each switch that is on sets its own bit, and an absent attribute counts as off. With w:firstRow
// and w:oddHBand on, the mask is 2048 + 32 = 2080.
int32_t Document_getCnfStyleValue(const char **attributes) {
  static constexpr struct {
    const char *name;
    int32_t bit;
  } kBits[] = {
      {"w:firstRow", 2048},         {"w:lastRow", 1024},        {"w:firstColumn", 512},
      {"w:lastColumn", 256},        {"w:oddVBand", 128},        {"w:evenVBand", 64},
      {"w:oddHBand", 32},           {"w:evenHBand", 16},        {"w:firstRowLastColumn", 8},
      {"w:firstRowFirstColumn", 4}, {"w:lastRowLastColumn", 2}, {"w:lastRowFirstColumn", 1},
  };
  int32_t mask = 0;
  for (const auto &b : kBits) {
    const char *value = Document_getAttribute(b.name, attributes);
    if (value != nullptr && Schema_ParseSt_onOff(value) != 0) mask |= b.bit;
  }
  return mask;
}

DocumentMlContext *Document_context(Drml_Parser *frame) {
  auto *global = static_cast<WordmlGlobalUserData *>(Drml_Parser_globalUserData(frame));
  return global != nullptr ? global->documentContext : nullptr;
}

Block *Document_innermostBlock(DocumentMlContext *context, uint32_t kind) {
  if (context == nullptr || context->blocks == nullptr) return nullptr;
  if (kind < Block_KindCount) return context->innermost[kind];
  return static_cast<Block *>(Stack_peekBlockOfType(context->blocks, static_cast<int32_t>(kind)));
}

// Blocks of one kind form a chain through outerOfKind. When table B opens inside table A,
// innermost holds B and B points to A; popping B puts A back. A block pushed or popped past these
// two functions, or whose kind changes in between, would break the chain. If the push fails the
// block still belongs to the caller.
long Document_pushBlock(DocumentMlContext *context, Block *block) {
  if (context == nullptr || block == nullptr) return Wordml_Err_Missing;
  if (Stack_push(context->blocks, block) == nullptr) return Wordml_Err_NoMemory;
  if (block->kind < Block_KindCount) {
    block->outerOfKind = context->innermost[block->kind];
    context->innermost[block->kind] = block;
  }
  return 0;
}

Block *Document_popBlock(DocumentMlContext *context) {
  if (context == nullptr) return nullptr;
  auto *block = static_cast<Block *>(Stack_pop(context->blocks));
  if (block != nullptr && block->kind < Block_KindCount) {
    context->innermost[block->kind] = block->outerOfKind;
    block->outerOfKind = nullptr;
  }
  return block;
}

// For a paragraph in a customXml inside the body this gives the body's tag. At the top of the tree
// it gives None.
Ooxml_TagId Document_parentTagId(Drml_Parser *frame) {
  for (Drml_Parser *p = Drml_Parser_parent(frame); p != nullptr; p = Drml_Parser_parent(p)) {
    Ooxml_TagId tag = Drml_Parser_tagId(p);
    if (!isTransparent(frame, tag)) return tag;
  }
  return Ooxml_TagId_None;
}

int Document_isOdfElement(Drml_Parser *frame) {
  return isOdfNamespace(Ooxml_TagId_namespaceOf(Drml_Parser_tagId(frame))) ? 1 : 0;
}

void Document_body(Drml_Parser *frame, const char **) {
  // An error of 0 adds nothing and only asks whether an earlier one is pending, in which case the
  // handler does nothing.
  if (Drml_Parser_checkError(frame, 0)) return;
  DocumentMlContext *ctx = Document_context(frame);
  if (ctx == nullptr) {
    Drml_Parser_checkError(frame, Wordml_Err_Missing);
    return;
  }
  ctx->sectPrSeen = 0;
  Drml_Parser_checkError(frame, Document_createBlockAndObj(ctx, Block_Section, Wordml_Group_section));
}

void Document_bodyEnd(Drml_Parser *frame) {
  if (Drml_Parser_checkError(frame, 0)) return;
  DocumentMlContext *ctx = Document_context(frame);
  if (ctx == nullptr) return;
  if (ctx->sectPrSeen == 0 && hooks().sectPrDefault != nullptr) {
    if (Drml_Parser_checkError(frame, hooks().sectPrDefault(frame, ctx))) return;
  }
  auto *top = static_cast<Block *>(Stack_peek(ctx->blocks));
  if (top == nullptr) return;
  // A body without content still has its one section, so that the document has a page in its size.
  Edr *doc = ctx->info != nullptr ? ctx->info->document : nullptr;
  // blockEnd leaves out a group without children, so an empty section is inserted here instead.
  // blockEnd then still finds it empty and does not insert it a second time. Nothing is added here
  // when the root already has a group or the section has a change group.
  if (top->kind == Block_Section && top->section.changeGroup == nullptr && top->object != nullptr && doc != nullptr &&
      ctx->root != nullptr && Edr_Obj_countChildren(doc, top->object) == 0 && !hasGroupChild(doc, ctx->root)) {
    if (Drml_Parser_checkError(frame,
                               Edr_insertObject(doc, ctx->root, Edr_InsertPosition_LastChild, top->object, nullptr)))
      return;
  }
  Drml_Parser_checkError(frame, blockEnd(ctx, Block_Section));
}

void Document_txbxContent(Drml_Parser *frame, const char **) {
  if (Drml_Parser_checkError(frame, 0)) return;
  DocumentMlContext *ctx = Document_context(frame);
  if (ctx == nullptr || ctx->info == nullptr) {
    Drml_Parser_checkError(frame, Wordml_Err_Missing);
    return;
  }
  Edr *doc = ctx->info->document;
  Block *block = nullptr;
  if (Drml_Parser_checkError(frame, Block_create(Block_TextBox, doc, &block))) return;
  Edr_Object *group = nullptr;
  long err = Edr_Primitive_group(doc, nullptr, Edr_InsertPosition_Unattached, Wordml_Group_textBox, &group);
  if (err == 0) {
    // The block owns the group before the VML hook runs, so Block_destroy releases it if the hook
    // or the push fails. The push comes last, which keeps a destroyed block off the stack.
    block->object = group;
    if (ctx->vml != nullptr && hooks().vmlSetTextboxHandle != nullptr)
      err = hooks().vmlSetTextboxHandle(ctx->vml, group);
  }
  if (err == 0) err = Document_pushBlock(ctx, block);
  if (err != 0) Block_destroy(block);
  Drml_Parser_checkError(frame, err);
}

void Document_txbxContentEnd(Drml_Parser *frame) {
  DocumentMlContext *ctx = Document_context(frame);
  if (ctx == nullptr) return;
  // The VML reader places the group; only the block goes.
  auto *top = static_cast<Block *>(Stack_peek(ctx->blocks));
  // The opening handler may have failed before its push, so the top block is checked by kind
  // before it is popped. Destroying it lets go only of the block's handle on the group.
  if (top != nullptr && top->kind == Block_TextBox) Block_destroy(Document_popBlock(ctx));
}

void Document_gridCol(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  DocumentMlContext *ctx = Document_context(frame);
  bool odf = Document_isOdfElement(frame) != 0;
  // A column outside a grid or without attributes is dropped; the rest of the document still imports.
  if (!odf && Document_parentTagId(frame) != wordTag(frame, "tblGrid")) return;
  if (attributes == nullptr) return;
  // A null context is handled by Document_innermostBlock, which returns null for it. In nested
  // tables the column goes to the innermost one.
  Block *table = Document_innermostBlock(ctx, Block_Table);
  if (table == nullptr) return;
  int32_t width = 0;
  if (odf) {
    if (hooks().odtColumnWidth != nullptr) width = hooks().odtColumnWidth(frame, attributes);
  } else {
    const char *w = Document_getAttribute("w:w", attributes);
    if (w != nullptr) width = Schema_ParseSt_signedTwipsMeasure(w);
  }
  // Where gridChange is set, the columns go to it and leave the table's current grid as it is.
  void *grid = table->table.gridChange != nullptr ? static_cast<void *>(table->table.gridChange)
                                                  : static_cast<void *>(table->table.grid);
  if (grid == nullptr || hooks().tableGridAdd == nullptr) return;
  long err = hooks().tableGridAdd(grid, width);
  if (err == 0 && odf && hooks().tableGridAddColStyleName != nullptr)
    err = hooks().tableGridAddColStyleName(grid, frame, attributes);
  Drml_Parser_checkError(frame, err);
}
