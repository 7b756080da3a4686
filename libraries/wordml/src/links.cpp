// Bookmarks, hyperlinks and sub-documents of the document body: bookmarks become empty marker groups named
// after the bookmark, hyperlinks groups that carry their target URL around the runs they hold, and a
// sub-document reference a run that shows and links to its address.
#include <cstring>
#include <initializer_list>

#include "edr/annotations.h"
#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/primitives.h"
#include "edr/privdata.h"
#include "edr/style.h"
#include "ml_util.h"
#include "ooxml/ooxml_context.h"
#include "package/opc.h"
#include "pal/mem.h"
#include "pal/stack.h"
#include "text/uconv.h"
#include "url/url.h"
#include "wordml/body.h"
#include "wordml/parse_state.h"
#include "wordml/saveback.h"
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

// The name as the group name of a marker: the 8-bit text is UTF-8, as the "#" and anchor URLs of the links
// that point at it are, so that a non-ASCII bookmark and its link name the same characters.
long setMarkName(Edr *doc, Edr_Object *group, const char *name) {
  char16_t *wide = nullptr;
  long err = Uconv_toUnicode(name, &wide, Uconv_Utf8, nullptr);
  pal::MemPtr<char16_t> owned(wide);
  if (err != 0) return err;
  if (wide == nullptr) return Wordml_Err_NoMemory;
  size_t n = 0;
  while (wide[n] != 0) n++;
  return Edr_Obj_setGroupNameString(doc, group, wide, n);
}

// A new empty marker group of the type with the name and the private data (a copy of the id; none when
// NULL, the bare flag when copy is NULL), as the last child of holder.
long addMark(Edr *doc, Edr_Object *holder, uint32_t type, const char *name, const char *id, void *flag) {
  Edr_Object *group = nullptr;
  long err = Edr_Primitive_group(doc, nullptr, Edr_InsertPosition_Unattached, type, &group);
  if (err != 0) return err;
  if (name != nullptr) err = setMarkName(doc, group, name);
  if (err == 0 && id != nullptr) {
    char *copy = wordml_ml::copyString(id);
    if (copy == nullptr) err = Wordml_Err_NoMemory;
    if (err == 0) err = Edr_Obj_setPrivData(doc, group, copy, Opaque_Edr_copyString, nullptr, Pal_Mem_free);
    if (err != 0) Pal_Mem_free(copy);
  } else if (err == 0 && flag != nullptr) {
    err = Edr_Obj_setPrivData(doc, group, flag, nullptr, nullptr, nullptr);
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
  const char *id = nullptr;
  if (odf) {
    name = Document_getAttribute("text:name", attributes);
    if (name == nullptr) {
      Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
      return;
    }
  } else {
    id = Document_getAttribute("w:id", attributes);
    name = start ? Document_getAttribute("w:name", attributes) : nullptr;
    if (id == nullptr || (start && name == nullptr)) {
      Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
      return;
    }
  }
  Edr_Object *holder = markHolder(frame, ctx, start);
  if (holder == nullptr) return;
  uint32_t type = start ? Wordml_Group_anchorGroup : Wordml_Group_anchorGroupEnd;
  // A DOCX end mark is found by its id, an OpenDocument one by its name; an OpenDocument start tells a
  // range from a collapsed bookmark by its flag.
  const char *markName = start || odf ? name : nullptr;
  void *flag = nullptr;
  if (odf && start && Drml_Parser_tagId(frame) == wordml_ml::tagOf(frame, Ooxml_Ns_OdfText, "bookmark_start"))
    flag = reinterpret_cast<void *>(static_cast<uintptr_t>(1));
  Drml_Parser_checkError(frame, addMark(ctx->info->document, holder, type, markName, id, flag));
}

// The target of a relationship of the part being read.
long relationshipUrl(Drml_Parser *frame, const char *id, Url **url) {
  *url = nullptr;
  // The parse of a notes or header part carries that part's relationships.
  Opc_Rels *rels = Drml_Parser_rels(frame);
  WordmlGlobalUserData *global = globalOf(frame);
  if (rels == nullptr && global != nullptr) rels = global->rels;
  if (rels == nullptr) return Wordml_Err_Missing;
  size_t n = std::strlen(id);
  auto *wide = static_cast<char16_t *>(Pal_Mem_malloc((n + 1) * sizeof(char16_t)));
  if (wide == nullptr) return Wordml_Err_NoMemory;
  for (size_t i = 0; i <= n; ++i) wide[i] = static_cast<unsigned char>(id[i]);
  Opc_Rel *rel = nullptr;
  long err = Opc_Rels_getRelById(rels, wide, &rel);
  Pal_Mem_free(wide);
  if (err == 0 && rel != nullptr) err = Opc_Rel_getTargetUri(rel, url);
  return err;
}

// A comment mark: a style object holding the comment's id in the innermost block's object; a reference also
// makes its annotation inline and puts the annotation's indicator, with its marker, in place.
void processReferenceMark(Drml_Parser *frame, const char **attributes, int32_t property) {
  if (Drml_Parser_checkError(frame, 0)) return;
  DocumentMlContext *ctx = Document_context(frame);
  const char *idText = wordml_ml::attr(attributes, "w:id");
  if (ctx == nullptr || idText == nullptr) {
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  // Comments are marked only where tracked changes are shown.
  Block *top = topBlock(ctx);
  if (!ctx->trackChanges || top == nullptr || top->object == nullptr) return;
  Edr *doc = ctx->info->document;
  int32_t id = wordml_ml::readDecimal(idText);
  Edr_Style_Property mark;
  Edr_Style_initialiseProperty(&mark);
  Edr_Style_setPropertyNumber(&mark, property, id);
  long err = Edr_Primitive_style(doc, top->object, Edr_InsertPosition_LastChild, nullptr, &mark);
  Edr_Style_destroyProperty(&mark);
  if (err != 0 || property != Edr_Style_PropertyType_WenaxCommentReference) {
    Drml_Parser_checkError(frame, err);
    return;
  }
  uint32_t colour = 0;
  err = Edr_Annotation_getFillColour(doc, id, &colour);
  // A reference to a comment that the comments part lacks keeps its mark and has nothing to show.
  if (err == edr_err::kBadState) return;
  if (err == 0) err = Edr_Annotation_setInline(doc, id, 1);
  Edr_Object *indicator = nullptr;
  if (err == 0) err = Edr_Annotation_createIndicator(doc, id, &indicator);
  if (err == 0 && indicator != nullptr) {
    err = Edr_moveObject(doc, top->object, Edr_InsertPosition_LastChild, indicator, nullptr);
    if (err == 0) err = Edr_Annotation_createIndicatorPath(doc, indicator, colour);
  }
  if (indicator != nullptr) Edr_Obj_releaseHandle(doc, indicator);
  Drml_Parser_checkError(frame, err);
}

}  // namespace

void Document_commentRangeStart(Drml_Parser *frame, const char **attributes) {
  processReferenceMark(frame, attributes, Edr_Style_PropertyType_WenaxCommentRangeStart);
}

void Document_commentRangeEnd(Drml_Parser *frame, const char **attributes) {
  processReferenceMark(frame, attributes, Edr_Style_PropertyType_WenaxCommentRangeEnd);
}

void Document_commentReference(Drml_Parser *frame, const char **attributes) {
  processReferenceMark(frame, attributes, Edr_Style_PropertyType_WenaxCommentReference);
}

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
    target = wordml_ml::linkUrl(nullptr, 0, anchor, static_cast<int32_t>(Pal_strlen(anchor)));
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
  // An internal link keeps its anchor for saving back.
  if (err == 0 && id == nullptr && anchor != nullptr) {
    char *copy = wordml_ml::copyString(anchor);
    if (copy == nullptr) err = Wordml_Err_NoMemory;
    if (err == 0)
      err = Edr_Obj_setPrivData(ctx->info->document, topBlock(ctx)->object, copy, Opaque_Edr_copyString, nullptr,
                                Pal_Mem_free);
    if (err != 0) Pal_Mem_free(copy);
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

void Document_subDoc(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  DocumentMlContext *ctx = Document_context(frame);
  const char *id = attributes != nullptr ? Document_getAttribute("r:id", attributes) : nullptr;
  if (ctx == nullptr || id == nullptr || !parentIsOneOf(frame, {"hyperlink", "p"})) {
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  Url *target = nullptr;
  long err = relationshipUrl(frame, id, &target);
  Block *top = topBlock(ctx);
  if (err != 0 || target == nullptr || top == nullptr || top->object == nullptr) {
    Url_destroy(target);
    Drml_Parser_checkError(frame, err);
    return;
  }
  // The sub-document is not read: a run shows its address and links to it.
  Edr *doc = ctx->info->document;
  Edr_Object *run = nullptr;
  char16_t *text = Url_toString(target, Url_Segment_All);
  if (text == nullptr) err = Wordml_Err_NoMemory;
  if (err == 0) err = Edr_Primitive_group(doc, top->object, Edr_InsertPosition_LastChild, Wordml_Group_textGroup, &run);
  size_t n = 0;
  while (text != nullptr && text[n] != 0) n++;
  Edr_Object *made = nullptr;
  if (err == 0 && n > 0) err = Edr_Primitive_text(doc, run, Edr_InsertPosition_LastChild, &made, text, n);
  if (made != nullptr) Edr_Obj_releaseHandle(doc, made);
  if (err == 0) err = Edr_Obj_setHyperlink(doc, run, target, 0);
  if (err == 0 && top->kind == Block_Paragraph) top->paragraph.flags &= ~Block_P_Empty;
  if (run != nullptr) Edr_Obj_releaseHandle(doc, run);
  Pal_Mem_free(text);
  Url_destroy(target);
  Drml_Parser_checkError(frame, err);
}

int Document_hyperlinkIsTocLink(const Url *target) {
  char16_t *text = Url_toString(target, Url_Segment_All);
  if (text == nullptr) return 0;
  static constexpr char16_t kPrefix[] = u"#_Toc";
  size_t i = 0;
  while (kPrefix[i] != 0 && text[i] == kPrefix[i]) i++;
  Pal_Mem_free(text);
  return kPrefix[i] == 0 ? 1 : 0;
}
