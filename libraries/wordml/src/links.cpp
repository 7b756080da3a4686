// Bookmarks and hyperlinks of the document body: bookmarks become empty marker groups named after the
// bookmark, hyperlinks groups that carry their target URL around the runs they hold.
#include <cstring>
#include <initializer_list>

#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/primitives.h"
#include "ml_util.h"
#include "ooxml/ooxml_context.h"
#include "package/opc.h"
#include "pal/mem.h"
#include "pal/stack.h"
#include "url/url.h"
#include "wordml/body.h"
#include "wordml/parse_state.h"
#include "wordml/schema.h"
#include "wordml/tables.h"
#include "wordml/wordml.h"

namespace {

using wordml_ml::globalOf;

Ooxml_TagId wordTag(Drml_Parser *frame, const char *local) { return wordml_ml::wTag(frame, local); }

bool parentIsOneOf(Drml_Parser *frame, std::initializer_list<const char *> names) {
  Ooxml_TagId parent = Document_parentTagId(frame);
  if (parent == Ooxml_TagId_None) return false;
  for (const char *name : names)
    if (parent == wordTag(frame, name)) return true;
  return false;
}

Block *topBlock(DocumentMlContext *ctx) {
  return ctx != nullptr ? static_cast<Block *>(Stack_peek(ctx->blocks)) : nullptr;
}

// The parents under which a bookmark mark may stand. Moves hold range marks as insertions and deletions do
// (a move is imported as one of them), so a bookmark inside a move is kept rather than failing the part.
constexpr std::initializer_list<const char *> kMarkParents = {
    "body",   "del", "endnote", "fldSimple",  "footnote", "ftr", "hdr", "hyperlink", "ins",        "moveFrom",
    "moveTo", "p",   "sdt",     "sdtContent", "smartTag", "tbl", "tc",  "tr",        "txbxContent"};

// The object that a bookmark mark joins as last child, or none when it is silently left out.
Edr_Object *markHolder(Drml_Parser *frame, DocumentMlContext *ctx, bool start) {
  Block *top = topBlock(ctx);
  if (top == nullptr) return nullptr;
  switch (top->kind) {
    case Block_Section:
    case Block_Insertion:
    case Block_Deletion:
    case Block_Paragraph:
    case Block_TextBox:
    case Block_HeaderFooter:
    case Block_Hyperlink:
    case Block_ContentControl:
      return top->object;
    case Block_Footnote:
    case Block_Endnote:
      return start ? nullptr : top->object;
    case Block_Table: {
      if (!Document_isOdfElement(frame) && !parentIsOneOf(frame, {"tbl", "tr", "tc"})) return nullptr;
      const TableState *state = Block_tableState(top);
      if (state != nullptr && state->cell != nullptr) return state->cell;
      return top->table.row != nullptr ? top->table.row : top->table.rowGroup;
    }
    default:
      return nullptr;
  }
}

// A new empty marker group of the type with the 8-bit name widened one to one, as the last child of holder.
long addMark(Edr *doc, Edr_Object *holder, uint32_t type, const char *name) {
  Edr_Object *group = nullptr;
  long err = Edr_Primitive_group(doc, nullptr, Edr_InsertPosition_Unattached, type, &group);
  if (err != 0) return err;
  if (name != nullptr) {
    size_t n = std::strlen(name);
    auto *wide = static_cast<char16_t *>(Pal_Mem_malloc((n + 1) * sizeof(char16_t)));
    if (wide == nullptr) err = Wordml_Err_NoMemory;
    for (size_t i = 0; err == 0 && i <= n; ++i) wide[i] = static_cast<unsigned char>(name[i]);
    if (err == 0) err = Edr_Obj_setGroupNameString(doc, group, wide, n);
    Pal_Mem_free(wide);
  }
  // A group that did not join the tree goes with its last handle.
  if (err == 0) err = Edr_insertObject(doc, holder, Edr_InsertPosition_LastChild, group, nullptr);
  Edr_Obj_releaseHandle(doc, group);
  return err;
}

void bookmarkMark(Drml_Parser *frame, const char **attributes, bool start) {
  if (Drml_Parser_checkError(frame, 0)) return;
  DocumentMlContext *ctx = Document_context(frame);
  const bool odf = Document_isOdfElement(frame) != 0;
  if (ctx == nullptr || attributes == nullptr || (!odf && !parentIsOneOf(frame, kMarkParents))) {
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  const char *name = nullptr;
  if (odf) {
    name = Document_getAttribute("text:name", attributes);
    if (name == nullptr) {
      Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
      return;
    }
  } else {
    const char *id = Document_getAttribute("w:id", attributes);
    name = start ? Document_getAttribute("w:name", attributes) : nullptr;
    if (id == nullptr || (start && name == nullptr)) {
      Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
      return;
    }
  }
  Edr_Object *holder = markHolder(frame, ctx, start);
  if (holder == nullptr) return;
  uint32_t type = start ? Wordml_Group_anchorGroup : Wordml_Group_anchorGroupEnd;
  // A DOCX end mark is found by its id, an OpenDocument one by its name.
  const char *markName = start || odf ? name : nullptr;
  Drml_Parser_checkError(frame, addMark(ctx->info->document, holder, type, markName));
}

// The URL "#" followed by the anchor, made from its 8-bit text.
Url *anchorUrl(const char *anchor) {
  size_t n = std::strlen(anchor);
  auto *text = static_cast<char *>(Pal_Mem_malloc(n + 2));
  if (text == nullptr) return nullptr;
  text[0] = '#';
  std::memcpy(text + 1, anchor, n + 1);
  Url *url = Url_createFromUtf8(text);
  Pal_Mem_free(text);
  return url;
}

// The target of a relationship of the part being read.
long relationshipUrl(Drml_Parser *frame, const char *id, Url **url) {
  *url = nullptr;
  WordmlGlobalUserData *global = globalOf(frame);
  if (global == nullptr || global->rels == nullptr) return Wordml_Err_Missing;
  size_t n = std::strlen(id);
  auto *wide = static_cast<char16_t *>(Pal_Mem_malloc((n + 1) * sizeof(char16_t)));
  if (wide == nullptr) return Wordml_Err_NoMemory;
  for (size_t i = 0; i <= n; ++i) wide[i] = static_cast<unsigned char>(id[i]);
  Opc_Rel *rel = nullptr;
  long err = Opc_Rels_getRelById(global->rels, wide, &rel);
  Pal_Mem_free(wide);
  if (err == 0 && rel != nullptr) err = Opc_Rel_getTargetUri(rel, url);
  return err;
}

}  // namespace

void Document_bookmarkStart(Drml_Parser *frame, const char **attributes) { bookmarkMark(frame, attributes, true); }

void Document_bookmarkEnd(Drml_Parser *frame, const char **attributes) { bookmarkMark(frame, attributes, false); }

void Document_hyperlink(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  DocumentMlContext *ctx = Document_context(frame);
  if (ctx == nullptr || attributes == nullptr || !parentIsOneOf(frame, {"hyperlink", "p", "smartTag"})) {
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  const char *id = Document_getAttribute("r:id", attributes);
  const char *anchor = Document_getAttribute("w:anchor", attributes);
  Url *target = nullptr;
  long err = 0;
  if (id != nullptr) {
    err = relationshipUrl(frame, id, &target);
  } else if (anchor != nullptr) {
    target = anchorUrl(anchor);
    if (target == nullptr) err = Wordml_Err_NoMemory;
  } else {
    target = Url_create(u"");
    if (target == nullptr) err = Wordml_Err_NoMemory;
  }
  if (err == 0) err = Document_createBlockAndObj(ctx, Block_Hyperlink, Wordml_Group_hyperlink);
  if (err == 0) {
    topBlock(ctx)->hyperlink.target = target;
    target = nullptr;
  }
  Url_destroy(target);
  Drml_Parser_checkError(frame, err);
}

void Document_hyperlinkEnd(Drml_Parser *frame) {
  DocumentMlContext *ctx = Document_context(frame);
  Block *top = topBlock(ctx);
  if (top == nullptr || top->kind != Block_Hyperlink) return;
  auto *block = Document_popBlock(ctx);
  if (Drml_Parser_checkError(frame, 0)) {
    Block_destroy(block);
    return;
  }
  Edr *doc = ctx->info->document;
  Edr_Object *group = block->object;
  long err = 0;
  if (block->hyperlink.target != nullptr && group != nullptr) {
    Url *existing = nullptr;
    int32_t flags = 0;
    err = Edr_Obj_getHyperlink(doc, group, &existing, &flags);
    if (err == 0 && existing == nullptr) err = Edr_Obj_setHyperlink(doc, group, block->hyperlink.target, 0);
    Url_destroy(existing);
  }
  Block *below = topBlock(ctx);
  if (err == 0 && below != nullptr && below->kind == Block_Paragraph) below->paragraph.flags &= ~Block_P_Empty;
  Edr_Object *container = below != nullptr ? below->object : ctx->root;
  // An empty hyperlink still leaves its group in the paragraph.
  if (err == 0 && container != nullptr && group != nullptr)
    err = Edr_insertObject(doc, container, Edr_InsertPosition_LastChild, group, nullptr);
  Block_destroy(block);
  Drml_Parser_checkError(frame, err);
}
