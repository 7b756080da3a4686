// Tracked changes of the document body: the insertion, deletion and move blocks, the paragraph and run
// property changes, and the author and change id every change group carries.
#include "wordml/trackchanges.h"

#include "wordml/hooks.h"
#include "wordml/parse_state.h"
#include "wordml/tables.h"
#include "wordml/wordml.h"

#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/trackchanges.h"
#include "ml_util.h"
#include "ooxml/ooxml_context.h"
#include "pal/time.h"
#include "pal/veneers.h"

#include <climits>
#include <cstring>
#include <ctime>

namespace {

using wordml_ml::globalOf;

Ooxml_TagId wordTag(Drml_Parser *frame, const char *local) { return wordml_ml::wTag(frame, local); }

bool tagIs(Drml_Parser *frame, Ooxml_TagId tag, const char *local) {
  return tag != Ooxml_TagId_None && tag == wordTag(frame, local);
}

bool parentIs(Drml_Parser *frame, const char *local) { return tagIs(frame, Document_parentTagId(frame), local); }

Block *topBlock(DocumentMlContext *ctx) {
  return ctx != nullptr ? static_cast<Block *>(Stack_peek(ctx->blocks)) : nullptr;
}

void setRunTarget(Drml_Parser *frame, DocumentMlContext *ctx, RunPr *runPr) {
  if (WordmlGlobalUserData *global = globalOf(frame)) global->targets.runPr = runPr;
  ctx->targets.runPr = runPr;
}

void setParagraphTarget(Drml_Parser *frame, DocumentMlContext *ctx, ParagraphPr *pPr) {
  if (WordmlGlobalUserData *global = globalOf(frame)) global->targets.paragraphPr = pPr;
  ctx->targets.paragraphPr = pPr;
}

// Where an insertion may stand while tracked changes are not shown (its content then joins the enclosing
// block). A move holds insertions and deletions as a deletion does.
constexpr const char *kInsertionParents[] = {
    "body",  "del", "endnote", "fldSimple",  "footnote", "ftr", "hdr", "hyperlink", "ins",  "moveFrom",    "moveTo",
    "numPr", "p",   "rPr",     "sdtContent", "smartTag", "tbl", "tc",  "tr",        "trPr", "txbxContent",
};

bool insertionParentAccepted(Drml_Parser *frame) {
  Ooxml_TagId parent = Document_parentTagId(frame);
  for (const char *name : kInsertionParents)
    if (tagIs(frame, parent, name)) return true;
  return false;
}

long addNumber(Edr_StyleRule *rule, int32_t id, int32_t number) {
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyNumber(&p, id, number);
  long err = Edr_StyleRule_addProperty(rule, &p);
  Edr_Style_destroyProperty(&p);
  return err;
}

// A change date is an XML date-time, which may carry a fraction of a second that the date parser refuses:
// such a date is checked without its fraction, so that a document written with one still imports.
long checkChangeDate(const char *date) {
  struct tm when = {};
  char zone[8] = {};
  const size_t length = Pal_strlen(date);
  long err = Time_parseISO8601Date(date, length, &when, zone);
  if (err == 0) return 0;
  const char *dot = std::strchr(date, '.');
  if (dot == nullptr || dot - date < 19) return err;
  const char *end = dot + 1;
  while (*end >= '0' && *end <= '9') end++;
  if (end == dot + 1) return err;
  char whole[48];
  const size_t head = static_cast<size_t>(dot - date);
  const size_t tail = Pal_strlen(end);
  if (head + tail >= sizeof(whole)) return err;
  std::memcpy(whole, date, head);
  std::memcpy(whole + head, end, tail + 1);
  return Time_parseISO8601Date(whole, head + tail, &when, zone);
}

// Registers the change's author, checks its date and gives the group (NULL: the top block's object) its
// change rule.
long assignAuthor(Drml_Parser *frame, const char **attributes, Edr_Object *group, int32_t display) {
  DocumentMlContext *ctx = Document_context(frame);
  WordmlGlobalUserData *global = globalOf(frame);
  WordmlInfo *info = ctx != nullptr && ctx->info != nullptr ? ctx->info : global != nullptr ? global->info : nullptr;
  if (info == nullptr) return Wordml_Err_Missing;
  if (group == nullptr) {
    Block *top = topBlock(ctx);
    group = top != nullptr ? top->object : nullptr;
    if (group == nullptr) return Wordml_Err_Missing;
  }
  const char *author = nullptr;
  int32_t changeId = 0;
  const char *dateText = nullptr;
  if (Document_isOdfElement(frame)) {
    // An OpenDocument change is described apart from the text it marks: the change in force names it. Its
    // date was read with its description, where one that stays unreadable was left out.
    const void *date = nullptr;
    changeId = -1;
    if (const auto query = Wordml_getHooks()->odtTrackedChange) query(frame, &author, &date, &changeId);
  } else {
    author = Document_getAttribute("w:author", attributes);
    changeId = wordml_ml::readDecimal(Document_getAttribute("w:id", attributes));
    dateText = Document_getAttribute("w:date", attributes);
  }
  int32_t authorId = 0;
  long err = TrackChanges_addAuthor(info->context, author, &authorId);
  if (err != 0) return err;
  if (dateText != nullptr) {
    err = checkChangeDate(dateText);
    if (err != 0) return err;
  }
  if (ctx != nullptr && ctx->trackChanges) {
    // Shown changes are numbered in the document's order of changes from 1, so that none takes the id 0 of
    // "no current change".
    ctx->annotationId = -1;
    if (global != nullptr) {
      if (global->trackedChangeCount < INT32_MAX) global->trackedChangeCount++;
      changeId = global->trackedChangeCount;
    }
    ctx->annotationId = changeId;
  }
  Edr_StyleRule *rule = nullptr;
  err = Document_getAuthorAndChangeIdStyleRule(authorId, changeId, display, &rule);
  // The group takes the rule over, also when that fails.
  if (err == 0) err = Edr_Obj_setGroupInlineStyleRule(info->document, group, rule);
  return err;
}

// Opens a change block whose group has the type, and names its author.
long openChange(Drml_Parser *frame, DocumentMlContext *ctx, uint32_t kind, uint32_t type, const char **attributes,
                int32_t display) {
  long err = Document_createBlockAndObj(ctx, kind, type);
  Block *block = err == 0 ? topBlock(ctx) : nullptr;
  if (block != nullptr) err = assignAuthor(frame, attributes, block->object, display);
  return err;
}

// Pops the change block of the kind on top; NULL when another block is there.
Block *popChange(DocumentMlContext *ctx, uint32_t kind) {
  Block *top = topBlock(ctx);
  if (top == nullptr || top->kind != kind) return nullptr;
  return static_cast<Block *>(Stack_pop(ctx->blocks));
}

long placeLast(DocumentMlContext *ctx, Edr_Object *group) {
  Block *top = topBlock(ctx);
  Edr_Object *parent = top != nullptr ? top->object : ctx->root;
  if (parent == nullptr) return 0;
  return Edr_insertObject(ctx->info->document, parent, Edr_InsertPosition_LastChild, group, nullptr);
}

// Replaces what a handle slot holds by a new claim on the object.
long keep(Edr *doc, Edr_Object *&slot, Edr_Object *object) {
  if (slot != nullptr) Edr_Obj_releaseHandle(doc, slot);
  slot = nullptr;
  return Edr_Obj_claimHandle(doc, object, &slot);
}

void insertionStart(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  DocumentMlContext *ctx = Document_context(frame);
  // A change outside a part's body (inside a style's properties) has nothing to wrap.
  if (ctx == nullptr || ctx->info == nullptr) return;
  if (!ctx->trackChanges) {
    if (!insertionParentAccepted(frame)) Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  uint32_t type = Wordml_Group_ins;
  if (parentIs(frame, "trPr"))
    type = Wordml_Group_insTableRow;
  else if (parentIs(frame, "rPr"))
    type = Wordml_Group_insParagraph;
  int32_t display = type == Wordml_Group_insTableRow ? Edr_Style_PropertyValue_InsertTableRow : 0;
  Drml_Parser_checkError(frame, openChange(frame, ctx, Block_Insertion, type, attributes, display));
}

void insertionEnd(Drml_Parser *frame) {
  DocumentMlContext *ctx = Document_context(frame);
  if (ctx == nullptr || ctx->info == nullptr) return;
  if (!ctx->trackChanges) {
    if (!Drml_Parser_checkError(frame, 0) && !insertionParentAccepted(frame))
      Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  Block *block = popChange(ctx, Block_Insertion);
  if (block == nullptr) return;
  if (Drml_Parser_checkError(frame, 0)) {
    Block_destroy(block);
    return;
  }
  Edr *doc = ctx->info->document;
  Edr_Object *group = block->object;
  bool empty = Edr_Obj_countChildren(doc, group) == 0;
  Block *top = topBlock(ctx);
  long err = 0;
  uint32_t type = 0;
  (void)Edr_Obj_getGroupType(doc, group, &type);
  // Only an insertion inside the paragraph mark's properties inserted the whole paragraph; an empty one
  // elsewhere in the paragraph changed nothing and would otherwise mark all of it.
  if (top != nullptr && top->kind == Block_Paragraph && empty && type == Wordml_Group_insParagraph) {
    err = keep(doc, top->paragraph.markInsertion, group);
  } else if (top != nullptr && top->kind == Block_Table) {
    if (TableState *s = Block_tableState(top)) err = keep(doc, s->rowRevision, group);
  } else if (!empty || Document_isOdfElement(frame)) {
    err = placeLast(ctx, group);
  }
  Block_destroy(block);
  Drml_Parser_checkError(frame, err);
}

void deletionStart(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  DocumentMlContext *ctx = Document_context(frame);
  if (ctx == nullptr || ctx->info == nullptr) return;
  Drml_Parser_checkError(frame, openChange(frame, ctx, Block_Deletion, Wordml_Group_del, attributes, 0));
}

void deletionEnd(Drml_Parser *frame) {
  DocumentMlContext *ctx = Document_context(frame);
  if (ctx == nullptr || ctx->info == nullptr) return;
  Block *block = popChange(ctx, Block_Deletion);
  if (block == nullptr) return;
  long err = 0;
  if (!Drml_Parser_checkError(frame, 0) && Edr_Obj_countChildren(ctx->info->document, block->object) > 0)
    err = placeLast(ctx, block->object);
  Block_destroy(block);
  Drml_Parser_checkError(frame, err);
}

// The element above the w:rPr that holds a w:rPrChange; Ooxml_TagId_None when there is none.
Ooxml_TagId runPropertiesOwner(Drml_Parser *frame) {
  Drml_Parser *rPr = Drml_Parser_parent(frame);
  return rPr != nullptr ? Document_parentTagId(rPr) : Ooxml_TagId_None;
}

// The parent check of both ends of a w:rPrChange: inside a w:rPr that stands inside something.
bool runChangePlaced(Drml_Parser *frame) {
  if (Document_isOdfElement(frame)) return true;
  return parentIs(frame, "rPr") && runPropertiesOwner(frame) != Ooxml_TagId_None;
}

}  // namespace

long Document_getAuthorAndChangeIdStyleRule(int32_t authorId, int32_t changeId, int32_t display, Edr_StyleRule **rule) {
  if (rule == nullptr) return Wordml_Err_Missing;
  *rule = nullptr;
  Edr_StyleRule *made = nullptr;
  long err = Edr_StyleRule_create(&made);
  if (err == 0) err = addNumber(made, Edr_Style_PropertyType_WenaxAuthorId, authorId);
  if (err == 0) err = addNumber(made, Edr_Style_PropertyType_WenaxChangeId, changeId);
  if (err == 0 && display != 0) {
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyType(&p, Edr_Style_PropertyType_Display, static_cast<uint16_t>(display));
    err = Edr_StyleRule_addProperty(made, &p);
    Edr_Style_destroyProperty(&p);
  }
  if (err != 0) {
    Edr_StyleRule_destroy(made);
    return err;
  }
  *rule = made;
  return 0;
}

void Document_ins(Drml_Parser *frame, const char **attributes) { insertionStart(frame, attributes); }
void Document_insEnd(Drml_Parser *frame) { insertionEnd(frame); }
void Document_moveTo(Drml_Parser *frame, const char **attributes) { insertionStart(frame, attributes); }
void Document_moveToEnd(Drml_Parser *frame) { insertionEnd(frame); }
void Document_del(Drml_Parser *frame, const char **attributes) { deletionStart(frame, attributes); }
void Document_delEnd(Drml_Parser *frame) { deletionEnd(frame); }
void Document_moveFrom(Drml_Parser *frame, const char **attributes) { deletionStart(frame, attributes); }
void Document_moveFromEnd(Drml_Parser *frame) { deletionEnd(frame); }

void Document_pPrChange(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  DocumentMlContext *ctx = Document_context(frame);
  Block *p = Document_innermostBlock(ctx, Block_Paragraph);
  if (!parentIs(frame, "pPr") || p == nullptr) {
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  Edr *doc = ctx->info->document;
  Edr_Object *group = nullptr;
  long err = Edr_Primitive_group(doc, nullptr, Edr_InsertPosition_Unattached, Wordml_Group_paragraphPrChange, &group);
  if (err == 0) {
    if (p->paragraph.changeGroup != nullptr) Edr_Obj_releaseHandle(doc, p->paragraph.changeGroup);
    // The paragraph block keeps the handle the primitive gave.
    p->paragraph.changeGroup = group;
    err = assignAuthor(frame, attributes, group, 0);
  }
  Drml_Parser_checkError(frame, err);
}

void Document_pPrChangeEnd(Drml_Parser *frame) {
  DocumentMlContext *ctx = Document_context(frame);
  if (ctx == nullptr) return;
  Block *p = Document_innermostBlock(ctx, Block_Paragraph);
  setParagraphTarget(frame, ctx, p != nullptr ? p->paragraph.paragraphPr : nullptr);
}

void Document_rPrChange(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  DocumentMlContext *ctx = Document_context(frame);
  if (ctx == nullptr || ctx->info == nullptr) return;
  if (!runChangePlaced(frame)) {
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  Edr *doc = ctx->info->document;
  Edr_Object *group = nullptr;
  long err = Edr_Primitive_group(doc, nullptr, Edr_InsertPosition_Unattached, Wordml_Group_runPrChange, &group);
  if (err == 0) err = assignAuthor(frame, attributes, group, 0);
  Block *top = topBlock(ctx);
  if (err == 0 && top != nullptr && top->kind == Block_Run &&
      (Document_isOdfElement(frame) || tagIs(frame, runPropertiesOwner(frame), "r"))) {
    if (top->run.changeGroup != nullptr) Edr_Obj_releaseHandle(doc, top->run.changeGroup);
    // The run block keeps the handle the primitive gave; the run goes into the group when it ends.
    top->run.changeGroup = group;
    group = nullptr;
  }
  // A change of the paragraph mark's run properties, or of anything else, is registered but not placed.
  if (group != nullptr) Edr_Obj_releaseHandle(doc, group);
  Drml_Parser_checkError(frame, err);
}

void Document_rPrChangeEnd(Drml_Parser *frame) {
  if (Drml_Parser_checkError(frame, 0)) return;
  DocumentMlContext *ctx = Document_context(frame);
  if (ctx == nullptr) return;
  if (!runChangePlaced(frame)) {
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  Ooxml_TagId owner = runPropertiesOwner(frame);
  if (Document_isOdfElement(frame) || tagIs(frame, owner, "r")) {
    Block *r = Document_innermostBlock(ctx, Block_Run);
    if (r != nullptr) setRunTarget(frame, ctx, r->run.runPr);
  } else if (tagIs(frame, owner, "pPr")) {
    Block *p = Document_innermostBlock(ctx, Block_Paragraph);
    if (p != nullptr) setRunTarget(frame, ctx, p->paragraph.markRunPr);
  }
}

void Wordml_TrackChanges_fillHooks(Wordml_Hooks *h) {
  if (h == nullptr) return;
  h->documentPPrChange = Wordml_ElementHandlers{Document_pPrChange, Document_pPrChangeEnd};
  h->documentRPrChange = Wordml_ElementHandlers{Document_rPrChange, Document_rPrChangeEnd};
  h->assignAuthor = assignAuthor;
  h->trackChangesInitialise = TrackChanges_initialise;
  h->trackChangesFinalise = TrackChanges_finalise;
  h->trackChangesEnabled = TrackChanges_featureEnabled;
}
