// The ODT content handlers. ODF text sits directly in paragraphs and spans nest: a paragraph opens a default
// run at once, and every span, link, bookmark or field inside it closes the run that is open, does its work
// and opens a new one, with the property targets saved and restored around the interruption.
#include "odt/document.h"
#include "odt/draw.h"

#include "odt/content.h"

#include "odt/odt.h"
#include "odt/properties.h"
#include "odt/styles.h"
#include "odt_util.h"
#include "runs.h"

#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/privdata.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "pal/stack.h"
#include "text/uconv.h"
#include "url/url.h"
#include "wordml/body.h"
#include "wordml/ppr.h"
#include "wordml/rpr.h"
#include "wordml/saveback.h"
#include "wordml/sectpr.h"
#include "wordml/stsh.h"
#include "wordml/styles.h"
#include "wordml/wordml.h"
#include "xml/xmltree.h"

namespace {

constexpr uint32_t O = Ooxml_Ns_OdfOffice;
constexpr uint32_t T = Ooxml_Ns_OdfText;
constexpr uint32_t TB = Ooxml_Ns_OdfTable;
constexpr uint32_t D = Ooxml_Ns_OdfDrawing;

Block *topBlock(DocumentMlContext *ctx) {
  return ctx != nullptr && ctx->blocks != nullptr ? static_cast<Block *>(Stack_peek(ctx->blocks)) : nullptr;
}

// Looks at the top block alone: a run that lies under a link or a drawing is not returned. Code
// that needs such a run asks Document_innermostBlock instead.
Block *topRun(DocumentMlContext *ctx) {
  Block *top = topBlock(ctx);
  return top != nullptr && top->kind == Block_Run ? top : nullptr;
}

Edr *documentOf(DocumentMlContext *ctx) { return ctx != nullptr && ctx->info != nullptr ? ctx->info->document : nullptr; }

// The target is held twice, in the global user data and in the document context. Both are set
// together, since a parser reading the other copy would write into a run that is already closed.
void setRunTarget(Drml_Parser *frame, RunPr *runPr) {
  if (WordmlGlobalUserData *g = odt::wordmlOf(frame)) g->targets.runPr = runPr;
  if (DocumentMlContext *ctx = Document_context(frame)) ctx->targets.runPr = runPr;
}

// The paragraph target has the same two holders as the run target and has to change in both.
void setParagraphTarget(Drml_Parser *frame, ParagraphPr *pPr) {
  if (WordmlGlobalUserData *g = odt::wordmlOf(frame)) g->targets.paragraphPr = pPr;
  if (DocumentMlContext *ctx = Document_context(frame)) ctx->targets.paragraphPr = pPr;
}

bool parentIsParagraph(Drml_Parser *frame) { return Odt_parentIs(frame, T, "p") || Odt_parentIs(frame, T, "h"); }
// A link counts as a span here because OdtDocument_a opens its run through OdtDocument_span, so
// content inside either one sits in a run with its own properties.
bool parentIsSpan(Drml_Parser *frame) { return Odt_parentIs(frame, T, "span") || Odt_parentIs(frame, T, "a"); }

bool inHeaderFooter(DocumentMlContext *ctx) { return ctx != nullptr && ctx->headerFooter != 0; }

// Whether the element stands in a table, whose block the table handlers may not have opened.
bool insideTable(Drml_Parser *frame, DocumentMlContext *ctx) {
  if (Document_innermostBlock(ctx, Block_Table) != nullptr) return true;
  // The fallback walks up the open elements. A dictionary without the table tag gives
  // Ooxml_TagId_None, and the loop is then skipped so that this value is not compared with real
  // tags.
  Ooxml_TagId table = Odt_tagId(frame, TB, "table");
  for (Drml_Parser *p = Drml_Parser_parent(frame); p != nullptr && table != Ooxml_TagId_None; p = Drml_Parser_parent(p))
    if (Drml_Parser_tagId(p) == table) return true;
  return false;
}

// Outside header and footer parts and outside the text of a drawing shape.
bool sectionsAllowed(Drml_Parser *frame, DocumentMlContext *ctx) {
  WordmlGlobalUserData *g = odt::wordmlOf(frame);
  return g != nullptr && !inHeaderFooter(ctx) && g->odtObject == nullptr;
}

// Opens a run in the innermost paragraph; a run outside any paragraph would have no place.
long openRun(Drml_Parser *frame, DocumentMlContext *ctx, const char *styleName, bool own) {
  // The flag own picks where later run properties go: true sends them to the new run, false to the
  // paragraph's mark properties, which endDefaultParagraphRun merges into the run when it closes.
  Block *paragraph = Document_innermostBlock(ctx, Block_Paragraph);
  if (paragraph == nullptr) return 0;
  Document_r(frame, nullptr);
  // A failure of Document_r sits in the parser's error slot, and 0 is returned for it. A caller
  // that goes on to use the new run therefore has to check the slot as well as the result.
  if (Drml_Parser_checkError(frame, 0)) return 0;
  Block *run = topRun(ctx);
  if (run == nullptr) return 0;
  setRunTarget(frame, own ? run->run.runPr : paragraph->paragraph.markRunPr);
  return styleName != nullptr ? RunPr_setRStyle(run->run.runPr, styleName) : 0;
}

// A paragraph's default run: its own properties take the paragraph's run properties.
long openDefaultRun(Drml_Parser *frame, DocumentMlContext *ctx) { return openRun(frame, ctx, nullptr, false); }

// Closes the run on top with its round-trip record.
long closeRun(Drml_Parser *frame, DocumentMlContext *ctx) {
  Block *run = topRun(ctx);
  if (run == nullptr) return 0;
  // The record needs the run's object and properties, so it is made before Document_rEnd closes
  // the run. If it fails, the run stays on the block stack but is no longer the target.
  long err = Opaque_Edr_Run(documentOf(ctx), run->object, run->run.runPr, 0);
  setRunTarget(frame, nullptr);
  if (err != 0) return err;
  Document_rEnd(frame);
  return 0;
}

// Ends the default run of a paragraph: the targets are saved and the paragraph's run properties merged into
// the run's.
long endDefaultParagraphRun(Drml_Parser *frame, DocumentMlContext *ctx, bool save) {
  // Saving comes first because closeRun clears the run target; a save after it would store null
  // and the later restore would bring nothing back.
  long err = save ? OdtDocument_saveTargets(frame) : 0;
  Block *run = topRun(ctx);
  Block *paragraph = Document_innermostBlock(ctx, Block_Paragraph);
  if (err != 0 || run == nullptr) return err;
  // The merge has to wait until the end of the run, since properties read while the default run is
  // open land in the paragraph's mark properties.
  if (paragraph != nullptr && paragraph->paragraph.markRunPr != nullptr)
    err = RunPr_applyTo(paragraph->paragraph.markRunPr, run->run.runPr);
  return err == 0 ? closeRun(frame, ctx) : err;
}

// Ends the run of the element's parent: a paragraph's default run (saving the targets when asked), or a
// span's run, whose character style is given back (owned) so that the next run can take it.
long endRunInternal(Drml_Parser *frame, DocumentMlContext *ctx, bool save, char **spanStyle) {
  *spanStyle = nullptr;
  // The parent element decides, not the block on top. With a parent that is neither paragraph nor
  // span nothing is closed and 0 is returned; createRunInternal makes the same test, so the two
  // stay paired.
  if (parentIsParagraph(frame)) return endDefaultParagraphRun(frame, ctx, save);
  if (!parentIsSpan(frame)) return 0;
  Block *run = topRun(ctx);
  // The style name is copied while the run is still on the stack, because closeRun gives up the
  // run that holds it.
  if (run != nullptr && run->run.runPr->rStyle != nullptr) {
    *spanStyle = odt::copy(run->run.runPr->rStyle);
    if (*spanStyle == nullptr) return Odt_Err_NoMemory;
  }
  return closeRun(frame, ctx);
}

// Opens the run that follows: a default run in a paragraph (targets restored), in a span a run with the
// span's style (taken over).
long createRunInternal(Drml_Parser *frame, DocumentMlContext *ctx, char *spanStyle) {
  long err = 0;
  if (parentIsParagraph(frame)) {
    // A target pair is popped in the paragraph case alone, matching endRunInternal, which saves
    // nothing for a span. The caller must have asked for that save, or the pop takes an outer
    // entry.
    OdtDocument_restoreTargets(frame);
    err = openDefaultRun(frame, ctx);
  } else if (parentIsSpan(frame)) {
    err = openRun(frame, ctx, spanStyle, true);
  }
  // The name is freed whichever branch ran and whether or not it succeeded, so the caller must not
  // use or free it afterwards.
  Pal_Mem_free(spanStyle);
  return err;
}

// Whether text goes nowhere: into a drawing, or into a note outside its paragraphs.
bool dropsText(DocumentMlContext *ctx) {
  // An empty stack drops text too. Text inside a note is kept once a paragraph is open, since the
  // paragraph or its run is then on top instead of the note.
  Block *top = topBlock(ctx);
  return top == nullptr || top->kind == Block_Drawing || top->kind == Block_Footnote || top->kind == Block_Endnote;
}

long addText(Drml_Parser *frame, const char *text, int32_t length) {
  DocumentMlContext *ctx = Document_context(frame);
  if (ctx == nullptr || dropsText(ctx)) return 0;
  // The innermost run is taken, not just the one on top, so text still finds its run when another
  // block lies above it.
  Block *run = Document_innermostBlock(ctx, Block_Run);
  if (run == nullptr || run->object == nullptr) return 0;
  long err = Document_addPrimitiveText(ctx->info, text, length, run->object);
  Block *paragraph = Document_innermostBlock(ctx, Block_Paragraph);
  // The flag is cleared only after the text went in. OdtDocument_pEnd reads it to decide whether
  // the paragraph needs a paragraph marker.
  if (err == 0 && paragraph != nullptr) paragraph->paragraph.flags &= ~Block_P_Empty;
  return err;
}

// With a null character the group stays empty, which is how the begin and end of a field are
// marked. The handles taken here are released on failure as well.
long appendGroup(Edr *doc, Edr_Object *parent, uint32_t type, const char16_t *character) {
  Edr_Object *group = nullptr;
  long err = Edr_Primitive_group(doc, parent, Edr_InsertPosition_LastChild, type, &group);
  Edr_Object *text = nullptr;
  if (err == 0 && character != nullptr) err = Edr_Primitive_text(doc, group, Edr_InsertPosition_LastChild, &text, character, 1);
  if (text != nullptr) Edr_Obj_releaseHandle(doc, text);
  if (group != nullptr) Edr_Obj_releaseHandle(doc, group);
  return err;
}

// The page break after the last child of the paragraph, a group that carries the child's styles.
long pageBreakInto(Edr *doc, Edr_Object *paragraph) {
  Edr_Object *last = nullptr;
  long err = Edr_Obj_getLastChild(doc, paragraph, &last);
  if (err != 0) return err;
  Edr_Object *group = nullptr;
  // With a last child the break becomes its next sibling; in an empty paragraph it becomes the
  // first child. Either way it ends up last.
  err = Edr_Primitive_group(doc, last != nullptr ? last : paragraph,
                            last != nullptr ? Edr_InsertPosition_After : Edr_InsertPosition_FirstChild,
                            Wordml_Group_pageBreak, &group);
  // The style atoms are copied to the new group when the last child is itself a group; after a
  // plain text child the break carries no styles.
  if (err == 0 && last != nullptr && Edr_Obj_isGroup(doc, last)) {
    uint32_t *atoms = nullptr;
    size_t count = 0;
    err = Edr_Internal_Obj_getGroupStyles(doc, last, &atoms, &count);
    if (err == 0 && atoms != nullptr && count > 0) err = Edr_Obj_setGroupStyles(doc, group, atoms, count);
    // The array is freed here even when reading or setting the styles failed.
    Pal_Mem_free(atoms);
  }
  Edr_Object *text = nullptr;
  static constexpr char16_t kPageBreak = Wordml_Char_PageBreak;
  if (err == 0) err = Edr_Primitive_text(doc, group, Edr_InsertPosition_LastChild, &text, &kPageBreak, 1);
  if (text != nullptr) Edr_Obj_releaseHandle(doc, text);
  if (group != nullptr) Edr_Obj_releaseHandle(doc, group);
  if (last != nullptr) Edr_Obj_releaseHandle(doc, last);
  return err;
}

// ---- XML captures ---------------------------------------------------------------------------------------

// Starts copying the element and what it holds into a new tree; none inside an element already copied.
long startCapture(Drml_Parser *frame, const char **attributes, bool charData, XmlTree **tree) {
  *tree = nullptr;
  // Returns 0 with *tree null when a capture is already running, so callers test the tree as well
  // as the error before they store it.
  if (Drml_Parser_getXmlTree(frame) != nullptr) return 0;
  XmlTree *made = nullptr;
  long err = XmlTree_create(&made);
  if (err != 0) return err;
  const char *name = Drml_Parser_tagName(frame);
  // The start tag has already been read when the handler runs, so the element itself is entered by
  // hand; the parser's tree takes over for what comes inside.
  err = XmlTree_startElement(made, nullptr, name != nullptr ? name : "", attributes);
  if (err != 0) {
    XmlTree_destroy(made);
    return err;
  }
  // The parser gets the pointer, but the tree belongs to the caller, who must detach it from the
  // parser before destroying it.
  Drml_Parser_setXmlTree(frame, made);
  Drml_Parser_addXmlTreeCharData(frame, charData ? 1 : 0);
  *tree = made;
  return 0;
}

long endCapture(Drml_Parser *frame, XmlTree *tree) {
  // Does nothing unless this very tree is the one being filled, so a null tree or a capture that
  // has already ended is harmless. The tree is closed here, not destroyed.
  if (tree == nullptr || Drml_Parser_getXmlTree(frame) != tree) return 0;
  Drml_Parser_setXmlTree(frame, nullptr);
  Drml_Parser_addXmlTreeCharData(frame, 0);
  return XmlTree_endElement(tree);
}

// The element's attributes as one block: the name and value pointers, NULL-terminated, then the strings.
char **copyAttributes(const char **attributes) {
  // The first pass measures and the second copies. For the one pair a="bc", count is 2 and bytes
  // is 1 + 2 + 2 = 5, after a table of three pointers.
  size_t count = 0, bytes = 0;
  for (const char **a = attributes; a != nullptr && a[0] != nullptr && a[1] != nullptr; a += 2, count += 2)
    bytes += Pal_strlen(a[0]) + Pal_strlen(a[1]) + 2;
  size_t table = (count + 1) * sizeof(char *);
  // A single allocation holds pointers and strings, so one Pal_Mem_free releases everything.
  // OdtDocument_a depends on this when it registers the block as private data with that function.
  auto *block = static_cast<char **>(Pal_Mem_malloc(table + bytes));
  if (block == nullptr) return nullptr;
  char *cursor = reinterpret_cast<char *>(block) + table;
  for (size_t i = 0; i < count; i++) {
    size_t n = Pal_strlen(attributes[i]) + 1;
    std::memcpy(cursor, attributes[i], n);
    block[i] = cursor;
    cursor += n;
  }
  // Without attributes the block still exists and holds just this terminator, so a null result
  // means that memory ran out.
  block[count] = nullptr;
  return block;
}

Url *urlOf(const char *href, WenaxContext *context) {
  // A missing or empty address gives an empty URL, not null; null is left to mean failure, and
  // OdtDocument_a reports it as out of memory.
  if (href == nullptr || href[0] == 0) return Url_create(u"");
  char16_t *wide = nullptr;
  if (Uconv_toUnicodeN(href, Pal_strlen(href), &wide, Uconv_Utf8, context) != 0 || wide == nullptr) return nullptr;
  Url *url = Url_create(wide);
  Pal_Mem_free(wide);
  return url;
}

// ---- Sections ----------------------------------------------------------------------------------------------

// The section a paragraph starts: the section properties its style brings (or, for a page break without
// them, those of the next master page) start a section before the paragraph, so that the paragraph stands
// on that page. The first paragraph completes the section opened at office:body instead.
long startSectionFor(Drml_Parser *frame, DocumentMlContext *ctx, const char *styleName) {
  OdtGlobalUserData *g = Odt_globalOf(frame);
  // This test also covers a null g: it fails when the frame has no word-processing data, before g
  // is used further down.
  if (!sectionsAllowed(frame, ctx)) return 0;
  Block *top = topBlock(ctx);
  if (insideTable(frame, ctx)) return 0;
  // The section must be the block directly on top. A paragraph inside a note, a text box or
  // another open block therefore starts no section.
  if (top == nullptr || top->kind != Block_Section) return 0;
  // The style's own master page comes first. The next master page is tried only if that gives
  // nothing and the style has a page break before it.
  SectionPr *found = styleName != nullptr ? OdtStyles_findPageLayoutPr(frame, styleName) : nullptr;
  bool fromNext = false;
  if (found == nullptr && styleName != nullptr && OdtStyles_findBreak(frame, styleName) == OdtBreak_Page) {
    found = OdtStyles_findNextPageLayoutPr(frame);
    fromNext = found != nullptr;
  }
  long err = 0;
  // The section opened at office:body is still waiting for its properties. It is completed here
  // even when nothing was found, and then keeps what OdtDocument_body put into it.
  if (ctx->sectPrSeen == 0) {
    SectionPr *target = g->wordml.targets.sectionPr;
    if (target == nullptr) return 0;
    if (found != nullptr) err = SectionPr_applyTo(found, target);
    // Properties that come from the next master page go in without a section rsid; those found
    // through the paragraph's own style keep what they bring.
    if (err == 0 && fromNext) err = SectionPr_setRsidSect(target, nullptr);
    if (err == 0) Document_sectPrEnd(frame);
    return err;
  }
  if (found == nullptr) return 0;
  Block *closed = nullptr, *control = nullptr;
  err = Document_sectionBreak(frame, ctx, &closed, &control);
  // The section break hands back both blocks, and they are destroyed before the error is looked at
  // so that a failure does not leak them.
  Block_destroy(closed);
  Block_destroy(control);
  if (err != 0) return err;
  // Opens the properties of the new section, which puts a fresh record into the section target;
  // the target must therefore be read after this call, not before.
  Document_sectPr(frame, nullptr);
  SectionPr *target = g->wordml.targets.sectionPr;
  if (Drml_Parser_checkError(frame, 0) || target == nullptr) return 0;
  err = SectionPr_applyTo(found, target);
  if (err == 0 && fromNext) err = SectionPr_setRsidSect(target, nullptr);
  if (err == 0) {
    Document_sectPrEnd(frame);
    // Tells OdtDocument_pEnd that the new section already moved the paragraph to a new page, so
    // that a page break in its style is not applied a second time.
    g->paragraphStartedSection = 1;
  }
  return err;
}

// ---- The document node -------------------------------------------------------------------------------------

struct RowSpec {
  uint32_t ns;
  const char *local;
  Drml_Parser_StartFn start;
  Drml_Parser_EndFn end;
  int child;  // 0 this node, 1 the styles node, 2 the comments node, 3 the author node, 4 skip, 5 drawing
};
// These values index the children array in Odt_Parser_Tables_document_create. Its last entry, 6
// for the deletion node, is reached through the rows that OdtContent_documentRow supplies.
constexpr int kSame = 0, kStyles = 1, kComments = 2, kAuthor = 3, kSkip = 4, kDrawing = 5;

// Notes, annotations and tracked changes, lists, tables and drawing frames are read by the handlers of
// those kinds of content, which install themselves into these rows (the rows' own handlers stand where
// none does).
const RowSpec kRows[] = {
    {O, "document_content", nullptr, nullptr, kSame},
    {O, "font_face_decls", OdtDocument_fontDeclsStart, OdtDocument_fontDeclsEnd, kStyles},
    {O, "automatic_styles", OdtDocument_autoStart, OdtDocument_autoEnd, kStyles},
    {O, "annotation", nullptr, nullptr, kSkip},
    {O, "annotation_end", nullptr, nullptr, kSkip},
    {T, "note", nullptr, nullptr, kSkip},
    {O, "change_info", nullptr, nullptr, kAuthor},
    {T, "tracked_changes", nullptr, nullptr, kSkip},
    {T, "changed_region", nullptr, nullptr, kSame},
    {T, "change_start", nullptr, nullptr, kSame},
    {T, "change_end", nullptr, nullptr, kSame},
    {T, "deletion", nullptr, nullptr, kSame},
    {T, "insertion", nullptr, nullptr, kSame},
    {T, "format_change", nullptr, nullptr, kSame},
    {T, "table_of_content", OdtDocument_tableOfContent, OdtDocument_tableOfContentEnd, kSame},
    {T, "date", OdtDocument_field, OdtDocument_fieldEnd, kSame},
    {T, "time", OdtDocument_field, OdtDocument_fieldEnd, kSame},
    {T, "page_number", OdtDocument_field, OdtDocument_pageNumberEnd, kSame},
    {T, "page_count", OdtDocument_field, OdtDocument_pageCountEnd, kSame},
    {T, "subject", OdtDocument_field, OdtDocument_fieldEnd, kSame},
    {T, "title", OdtDocument_field, OdtDocument_fieldEnd, kSame},
    {T, "initial_creator", OdtDocument_field, OdtDocument_fieldEnd, kSame},
    {O, "body", OdtDocument_body, OdtDocument_bodyEnd, kSame},
    {O, "text", nullptr, nullptr, kSame},
    {T, "p", OdtDocument_p, OdtDocument_pEnd, kSame},
    {T, "h", OdtDocument_p, OdtDocument_pEnd, kSame},
    {T, "span", OdtDocument_span, OdtDocument_spanEnd, kSame},
    {T, "s", OdtDocument_s, nullptr, kSame},
    {T, "tab", nullptr, Document_tabEnd, kSame},
    {T, "soft_page_break", nullptr, nullptr, kSame},
    {T, "list", nullptr, nullptr, kSame},
    {T, "a", OdtDocument_a, OdtDocument_aEnd, kSame},
    {T, "line_break", OdtDocument_lineBreak, nullptr, kSame},
    {T, "bookmark", OdtDocument_bookmarkStart, nullptr, kSame},
    {T, "bookmark_start", OdtDocument_bookmarkStart, nullptr, kSame},
    {T, "bookmark_end", OdtDocument_bookmarkEnd, nullptr, kSame},
    {TB, "table", nullptr, nullptr, kSame},
    {TB, "table_column", nullptr, nullptr, kSame},
    {TB, "table_columns", nullptr, nullptr, kSame},
    {TB, "table_row", nullptr, nullptr, kSame},
    {TB, "table_cell", nullptr, nullptr, kSame},
    {TB, "covered_table_cell", nullptr, nullptr, kSame},
    {D, "frame", OdtDocument_frame, OdtDocument_frameEnd, kDrawing},
    {D, "custom_shape", OdtDocument_frame, OdtDocument_frameEnd, kDrawing},
    {D, "arc", OdtDocument_frame, OdtDocument_frameEnd, kDrawing},
    {D, "circle", OdtDocument_frame, OdtDocument_frameEnd, kDrawing},
    {D, "ellipse", OdtDocument_frame, OdtDocument_frameEnd, kDrawing},
    {D, "line", OdtDocument_frame, OdtDocument_frameEnd, kDrawing},
    {D, "connector", OdtDocument_frame, OdtDocument_frameEnd, kDrawing},
    {D, "path", OdtDocument_frame, OdtDocument_frameEnd, kDrawing},
    {D, "polyline", OdtDocument_frame, OdtDocument_frameEnd, kDrawing},
    {D, "polygon", OdtDocument_frame, OdtDocument_frameEnd, kDrawing},
    {D, "rect", OdtDocument_frame, OdtDocument_frameEnd, kDrawing},
    {D, "caption", OdtDocument_frame, OdtDocument_frameEnd, kDrawing},
};
// The extra one is the closing row without a tag. A row added above needs Odt_DocumentRowCount
// raised with it, because the space check at run time uses that count.
static_assert(sizeof(kRows) / sizeof(kRows[0]) + 1 == Odt_DocumentRowCount);

}  // namespace

long Odt_Parser_Tables_document_create(OdtTables *tables, Drml_Parser_TableNode *node, Drml_Parser_TableRow **rowCursor,
                                       Drml_Parser_TableRow *end, const Ooxml_TagNameList *dictionaries) {
  if (tables == nullptr || node == nullptr || rowCursor == nullptr || *rowCursor == nullptr || end == nullptr ||
      dictionaries == nullptr)
    return Odt_Err_BadArgument;
  // Room for the full table is required up front, even though unknown tags may leave fewer rows
  // written; the loop can then store rows without checking again.
  if (end - *rowCursor < Odt_DocumentRowCount) return Odt_Err_BadArgument;
  // The child nodes are referred to by address, so tables must stay in place for as long as the
  // document node is used.
  Drml_Parser_TableNode *children[] = {nullptr, &tables->styles, &tables->comments, &tables->author, &tables->skip,
                                       &tables->drawing, &tables->deletion};
  Drml_Parser_TableRow *first = *rowCursor;
  Drml_Parser_TableRow *row = first;
  for (const RowSpec &spec : kRows) {
    Ooxml_TagId tag = Wordml_tagId(dictionaries, spec.ns, spec.local);
    // A name the dictionary does not know gets no row. Its Ooxml_TagId_None would otherwise look
    // like the closing row in the middle of the table.
    if (tag == Ooxml_TagId_None) continue;
    // Works on a copy because kRows is constant; OdtContent_documentRow overwrites handlers and
    // child where it has a row and leaves the defaults where it has none.
    RowSpec own = spec;
    OdtContent_documentRow(spec.ns, spec.local, &own.start, &own.end, &own.child);
    *row++ = Drml_Parser_TableRow{tag, own.start, own.end, children[own.child]};
  }
  *row++ = Drml_Parser_TableRow{Ooxml_TagId_None, nullptr, nullptr, nullptr};
  *node = Drml_Parser_TableNode{static_cast<int64_t>(sizeof(OdtGlobalUserData)), OdtDocument_charData_t, row - first,
                                first};
  *rowCursor = row;
  return 0;
}

// Pushes the current paragraph and run targets. Saves nest, and OdtDocument_restoreTargets takes
// them back last in, first out, so each interruption has to pop what it pushed.
long OdtDocument_saveTargets(Drml_Parser *frame) {
  OdtInfo *info = Odt_infoOf(frame);
  Wordml_PropertyTargets *t = odt::targetsOf(frame);
  if (info == nullptr || t == nullptr) return 0;
  // The holder is normally made in OdtDocument_body; this creates it for a save that comes without
  // one.
  if (info->savedTargets == nullptr) {
    info->savedTargets = static_cast<OdtSavedTargets *>(Pal_Mem_calloc(1, sizeof(OdtSavedTargets)));
    if (info->savedTargets == nullptr) return Odt_Err_NoMemory;
  }
  OdtSavedTargets *s = info->savedTargets;
  // Growing comes before the write, and the count goes up only with the stored entry, so a failed
  // allocation leaves the stack as it was.
  long err = odt::grow(&s->items, s->count, &s->capacity, OdtStyles_GrowStep);
  if (err != 0) return err;
  s->items[s->count++] = OdtSavedTarget{t->paragraphPr, t->runPr};
  return 0;
}

void OdtDocument_restoreTargets(Drml_Parser *frame) {
  OdtInfo *info = Odt_infoOf(frame);
  OdtSavedTargets *s = info != nullptr ? info->savedTargets : nullptr;
  // With nothing saved the current targets stay in place instead of being set to null.
  if (s == nullptr || s->count == 0) return;
  OdtSavedTarget saved = s->items[--s->count];
  // The entry holds borrowed pointers to property records. After a run was closed in between, the
  // caller opens a new run next, which replaces the run target.
  setRunTarget(frame, saved.runPr);
  setParagraphTarget(frame, saved.paragraphPr);
}

void OdtDocument_charData_t(Drml_Parser *frame, const char *text, int32_t length) {
  if (Drml_Parser_checkError(frame, 0)) return;
  Drml_Parser_checkError(frame, addText(frame, text, length));
}

void OdtDocument_s(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  const char *countText = odt::attr(attributes, "text:c");
  // Text that is not a number reads as 0 and is raised to 1, as are zero and negative counts;
  // text:c="3" writes three spaces.
  long count = countText != nullptr ? Pal_strtol(countText, nullptr, 10) : 1;
  if (count < 1) count = 1;
  // The upper limit also keeps the memset inside the fixed array below.
  if (count > OdtDocument_MaxSpaces) count = OdtDocument_MaxSpaces;
  char spaces[OdtDocument_MaxSpaces];
  std::memset(spaces, ' ', static_cast<size_t>(count));
  Drml_Parser_checkError(frame, addText(frame, spaces, static_cast<int32_t>(count)));
}

void OdtDocument_p(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  DocumentMlContext *ctx = Document_context(frame);
  OdtGlobalUserData *g = Odt_globalOf(frame);
  if (ctx == nullptr || g == nullptr) {
    Drml_Parser_checkError(frame, Odt_Err_Missing);
    return;
  }
  const char *styleName = odt::attr(attributes, "text:style-name");
  // Cleared before startSectionFor, which sets it when this paragraph starts a section; a value
  // left by an earlier paragraph would suppress this one's page break.
  g->paragraphStartedSection = 0;
  // This must run before Document_p: it needs the section on top of the stack, and the paragraph
  // has to be created inside the new section.
  if (Drml_Parser_checkError(frame, startSectionFor(frame, ctx, styleName))) return;
  Document_p(frame, attributes);
  Document_pPr(frame, attributes);
  Block *paragraph = topBlock(ctx);
  if (Drml_Parser_checkError(frame, 0) || paragraph == nullptr || paragraph->kind != Block_Paragraph) return;
  // The run target still has to be switched after this point: first the style and list number go
  // to the paragraph, then the style name goes to the mark properties, and the run is opened last.
  OdtParaPr_parsePStyle(frame, attributes);
  OdtList_numberParagraph(frame, attributes, styleName);
  // The paragraph's own run properties carry its style name, which styles its plain text.
  setRunTarget(frame, paragraph->paragraph.markRunPr);
  OdtTextPr_parseRstyle(frame, attributes);
  Document_r(frame, attributes);
  if (Drml_Parser_checkError(frame, 0)) return;
  OdtNote_paragraphReference(frame);
  if (Drml_Parser_checkError(frame, 0)) return;
  // The run just opened is on top, so a column break lands in front of the paragraph's text. A
  // page break is left to OdtDocument_pEnd.
  if (styleName != nullptr && OdtStyles_findBreak(frame, styleName) == OdtBreak_Column)
    OdtDocument_Break(frame, attributes, OdtDocument_ColumnBreak, paragraph->object, 0);
}

namespace {

// Whether the paragraph group holds only run groups without content: no text, drawing, field or link.
bool holdsNothing(Edr *doc, Edr_Object *paragraph) {
  Edr_Object *child = nullptr;
  // A failed query counts as content here and in the loop, so in doubt the paragraph gets no
  // marker. A paragraph without children counts as holding nothing.
  if (paragraph == nullptr || Edr_Obj_getFirstChild(doc, paragraph, &child) != 0) return false;
  bool nothing = true;
  while (child != nullptr && nothing) {
    uint32_t type = 0;
    Edr_Object *inner = nullptr;
    nothing = Edr_Obj_isGroup(doc, child) && Edr_Obj_getGroupType(doc, child, &type) == 0 &&
              type == Wordml_Group_textGroup && Edr_Obj_getFirstChild(doc, child, &inner) == 0 && inner == nullptr;
    // The handles of the inner object and of the child are released on each round, also on the one
    // that ends the loop.
    if (inner != nullptr) Edr_Obj_releaseHandle(doc, inner);
    Edr_Object *next = nullptr;
    if (nothing && Edr_Obj_getNextSibling(doc, child, &next) != 0) nothing = false;
    Edr_Obj_releaseHandle(doc, child);
    child = next;
  }
  if (child != nullptr) Edr_Obj_releaseHandle(doc, child);
  return nothing;
}

}  // namespace

void OdtDocument_pEnd(Drml_Parser *frame) {
  DocumentMlContext *ctx = Document_context(frame);
  OdtGlobalUserData *g = Odt_globalOf(frame);
  Block *paragraph = Document_innermostBlock(ctx, Block_Paragraph);
  if (ctx == nullptr || g == nullptr || paragraph == nullptr) return;
  // After an error the run and the paragraph are still ended, so that the block stack unwinds, but
  // no properties or breaks are worked out.
  if (Drml_Parser_checkError(frame, 0)) {
    Document_rEnd(frame);
    Document_pEnd(frame);
    return;
  }
  // An end handler gets no attributes, so the style name comes from the properties that
  // OdtDocument_p filled in. It is read before those are ended.
  const char *styleName = paragraph->paragraph.paragraphPr != nullptr ? paragraph->paragraph.paragraphPr->styleId : nullptr;
  // The break is dropped where a new section already gave the page, in headers and footers, and in
  // tables. The answer is taken now because the flag it depends on is reset just below.
  bool pageBreak = styleName != nullptr && OdtStyles_findBreak(frame, styleName) == OdtBreak_Page &&
                   !g->paragraphStartedSection && !inHeaderFooter(ctx) && !insideTable(frame, ctx);
  g->paragraphStartedSection = 0;
  // The paragraph's run properties, its properties and its last run.
  long err = Opaque_Edr_Paragraph(documentOf(ctx), paragraph->object, nullptr, paragraph->paragraph.markRunPr, 0);
  if (Drml_Parser_checkError(frame, err)) return;
  Document_pPrEnd(frame);
  // No targets are saved because no default run follows in this paragraph, and an extra entry
  // would be popped by a later restore.
  if (Drml_Parser_checkError(frame, endDefaultParagraphRun(frame, ctx, false))) return;
  if (OdtInfo *info = g->odt) {
    // The last span's style is remembered within one paragraph; clearing it here keeps it from
    // reaching the next.
    Pal_Mem_free(info->lastSpanStyle);
    info->lastSpanStyle = nullptr;
  }
  g->requireUnique = 0;
  // Completes the first section when startSectionFor did not, for example because the paragraph
  // was not directly inside the section.
  if (sectionsAllowed(frame, ctx) && ctx->sectPrSeen == 0 && g->wordml.targets.sectionPr != nullptr) {
    Document_sectPrEnd(frame);
    if (Drml_Parser_checkError(frame, 0)) return;
  }
  // Read again because the run has been closed since; the paragraph itself should now be on top.
  Block *top = topBlock(ctx);
  // A paragraph that holds nothing still takes a line of its font's height: its paragraph mark gives it one.
  if (top != nullptr && top->kind == Block_Paragraph && (top->paragraph.flags & Block_P_Empty) != 0 &&
      holdsNothing(documentOf(ctx), top->object) && Drml_Parser_checkError(frame, Document_addParagraphMarker(ctx, top->object, top->paragraph.paragraphPr,
                                                                top->paragraph.markRunPr)))
    return;
  // Comes after the marker step, which tests Block_P_Empty: clearing the flag first would leave a
  // paragraph with just a page break without its marker.
  if (top != nullptr && top->kind == Block_Paragraph && pageBreak) {
    top->paragraph.flags |= Block_P_PageBreak;
    top->paragraph.flags &= ~Block_P_Empty;
  }
  Document_pEnd(frame);
}

void OdtDocument_Break(Drml_Parser *frame, const char **attributes, int32_t kind, Edr_Object *paragraphObject,
                       int withParagraph) {
  if (Drml_Parser_checkError(frame, 0)) return;
  DocumentMlContext *ctx = Document_context(frame);
  Edr *doc = documentOf(ctx);
  if (doc == nullptr) return;
  // Wraps the break in a paragraph and run of its own, for use where none is open; both are closed
  // again at the end if the break succeeded.
  if (withParagraph) {
    Document_p(frame, attributes);
    Document_r(frame, attributes);
    if (Drml_Parser_checkError(frame, 0)) return;
  }
  Block *top = topBlock(ctx);
  Block *paragraph = Document_innermostBlock(ctx, Block_Paragraph);
  long err = 0;
  static constexpr char16_t kLine = Wordml_Char_LineBreak;
  static constexpr char16_t kColumn = Wordml_Char_ColumnBreak;
  if (kind == OdtDocument_LineBreak) {
    // A line break outside any paragraph has no line to break: it is dropped.
    if (paragraph != nullptr && top != nullptr && top->object != nullptr) {
      Edr_Object *text = nullptr;
      err = Edr_Primitive_text(doc, top->object, Edr_InsertPosition_LastChild, &text, &kLine, 1);
      if (text != nullptr) Edr_Obj_releaseHandle(doc, text);
      paragraph->paragraph.flags &= ~Block_P_Empty;
    }
  } else if (kind == OdtDocument_ColumnBreak) {
    // The group goes into whatever block is on top, normally the open run, and the paragraph then
    // no longer counts as empty.
    if (top != nullptr && top->object != nullptr) {
      err = appendGroup(doc, top->object, Wordml_Group_columnBreak, &kColumn);
      if (paragraph != nullptr) paragraph->paragraph.flags &= ~Block_P_Empty;
    }
  } else if (kind == OdtDocument_PageBreak) {
    // Inside a table or a text box the page break is dropped without an error.
    bool contained = Document_innermostBlock(ctx, Block_Table) != nullptr ||
                     Document_innermostBlock(ctx, Block_TextBox) != nullptr;
    // The break goes to the end of the previous paragraph, so that the current one starts the new
    // page; the object passed in is used only when there is no previous one.
    Edr_Object *into = ctx->previousParagraph != nullptr ? ctx->previousParagraph : paragraphObject;
    if (!contained && into != nullptr) err = pageBreakInto(doc, into);
  }
  if (err == 0 && withParagraph) {
    Document_rEnd(frame);
    Document_pEnd(frame);
  }
  Drml_Parser_checkError(frame, err);
}

void OdtDocument_lineBreak(Drml_Parser *frame, const char **attributes) {
  OdtDocument_Break(frame, attributes, OdtDocument_LineBreak, nullptr, 0);
}

void OdtDocument_span(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  DocumentMlContext *ctx = Document_context(frame);
  if (ctx == nullptr) return;
  // A span nested in a span or a link restyles the run it stands in, inside the change its run is in.
  if (!parentIsSpan(frame)) {
    // Closes the default run and pushes the targets, which OdtDocument_spanEnd pops. A nested span
    // does neither, so its end handler returns early.
    if (Drml_Parser_checkError(frame, endDefaultParagraphRun(frame, ctx, true))) return;
    // The change is started between the two runs, while no run is open; OdtTrackedChanges_spanRun
    // then gets its turn once the span's run exists.
    OdtTrackedChanges_spanStart(frame, attributes);
    if (Drml_Parser_checkError(frame, 0) || Drml_Parser_checkError(frame, openRun(frame, ctx, nullptr, true))) return;
    OdtTrackedChanges_spanRun(frame, attributes);
    if (Drml_Parser_checkError(frame, 0)) return;
  }
  // For an outer span the target is the run just opened; for a nested one it is the run already
  // open, which takes the inner style.
  OdtTextPr_parseRstyle(frame, attributes);
  OdtStyles_checkRequireUnique(frame);
}

void OdtDocument_spanEnd(Drml_Parser *frame) {
  if (Drml_Parser_checkError(frame, 0) || parentIsSpan(frame)) return;
  DocumentMlContext *ctx = Document_context(frame);
  long err = closeRun(frame, ctx);
  if (err == 0) OdtTrackedChanges_spanEnd(frame);
  // Restores even when closing failed, so that the entry pushed at the start of the span does not
  // stay on the stack.
  OdtDocument_restoreTargets(frame);
  // The text after the span belongs to the paragraph again and needs a default run straight away.
  if (err == 0 && !Drml_Parser_checkError(frame, 0)) err = openDefaultRun(frame, ctx);
  Drml_Parser_checkError(frame, err);
}

void OdtDocument_a(Drml_Parser *frame, const char **attributes) {
  // A link starts as a span, with a run of its own and its text style; the hyperlink block is then
  // slipped in beneath that run.
  OdtDocument_span(frame, attributes);
  if (Drml_Parser_checkError(frame, 0)) return;
  DocumentMlContext *ctx = Document_context(frame);
  if (ctx == nullptr || Document_innermostBlock(ctx, Block_Paragraph) == nullptr) return;
  // The run comes off the stack so that the link can go under it. From here until it is pushed
  // back, this function owns the block.
  Block *run = topRun(ctx) != nullptr ? Document_popBlock(ctx) : nullptr;
  Url *url = urlOf(odt::attr(attributes, "xlink:href"), ctx->info->context);
  long err = url == nullptr ? Odt_Err_NoMemory : 0;
  if (err == 0) err = Document_createBlockAndObj(ctx, Block_Hyperlink, Wordml_Group_hyperlink);
  Block *link = err == 0 ? topBlock(ctx) : nullptr;
  if (link != nullptr) {
    // The block takes over the URL. Clearing the local pointer keeps the Url_destroy below from
    // freeing it a second time.
    link->hyperlink.target = url;
    url = nullptr;
    char **copy = copyAttributes(attributes);
    if (copy == nullptr) err = Odt_Err_NoMemory;
    // On success the object owns the copy and frees it with Pal_Mem_free; on failure it is still
    // ours and is freed on the next line.
    if (err == 0) err = Edr_Obj_setPrivData(documentOf(ctx), link->object, copy, nullptr, nullptr, Pal_Mem_free);
    if (err != 0) Pal_Mem_free(copy);
  }
  Url_destroy(url);
  // The run goes back on the stack even after an error, since the end handlers expect it there. If
  // the push fails the block has no owner left and is destroyed; an earlier error takes precedence
  // over the push error.
  if (run != nullptr) {
    long pushed = Document_pushBlock(ctx, run);
    if (pushed != 0) Block_destroy(run);
    if (err == 0) err = pushed;
  }
  Drml_Parser_checkError(frame, err);
}

void OdtDocument_aEnd(Drml_Parser *frame) {
  if (Drml_Parser_checkError(frame, 0)) return;
  DocumentMlContext *ctx = Document_context(frame);
  if (ctx == nullptr) return;
  // A link inside a span saved no targets at its start, so the end must not pop any; the flag also
  // chooses the kind of run that follows.
  bool nested = parentIsSpan(frame);
  long err = closeRun(frame, ctx);
  if (!nested) OdtDocument_restoreTargets(frame);
  Block *top = topBlock(ctx);
  // The link is on top only once its run is closed, hence this order. The test covers a link for
  // which no block was made, as outside a paragraph.
  if (err == 0 && top != nullptr && top->kind == Block_Hyperlink) Document_hyperlinkEnd(frame);
  if (err == 0 && !nested) OdtTrackedChanges_spanEnd(frame);
  // Inside a span the text goes on in a run with its own properties and no style name; in a
  // paragraph it goes on in a default run.
  if (err == 0 && !Drml_Parser_checkError(frame, 0)) err = nested ? openRun(frame, ctx, nullptr, true) : openDefaultRun(frame, ctx);
  Drml_Parser_checkError(frame, err);
}

namespace {

void bookmark(Drml_Parser *frame, const char **attributes, bool start) {
  if (Drml_Parser_checkError(frame, 0)) return;
  DocumentMlContext *ctx = Document_context(frame);
  if (ctx == nullptr) return;
  // With another kind of parent no run is touched, and the bookmark is placed just where it
  // stands.
  bool paragraph = parentIsParagraph(frame), span = !paragraph && parentIsSpan(frame);
  long err = 0;
  if (paragraph) {
    err = endDefaultParagraphRun(frame, ctx, true);
  } else if (span) {
    // Here the span case saves too, unlike endRunInternal, because the restore further down pops
    // an entry for both parents.
    err = OdtDocument_saveTargets(frame);
    if (err == 0) err = closeRun(frame, ctx);
  }
  if (Drml_Parser_checkError(frame, err)) return;
  if (start)
    Document_bookmarkStart(frame, attributes);
  else
    Document_bookmarkEnd(frame, attributes);
  if (Drml_Parser_checkError(frame, 0) || (!paragraph && !span)) return;
  // The restore has to come before the new run is opened. In a span the saved target is the run
  // just closed, and openRun replaces it with the new one.
  OdtDocument_restoreTargets(frame);
  // After a bookmark in a span the text goes on in a run without the span's style.
  Drml_Parser_checkError(frame, paragraph ? openDefaultRun(frame, ctx) : openRun(frame, ctx, nullptr, true));
}

}  // namespace

void OdtDocument_bookmarkStart(Drml_Parser *frame, const char **attributes) { bookmark(frame, attributes, true); }
void OdtDocument_bookmarkEnd(Drml_Parser *frame, const char **attributes) { bookmark(frame, attributes, false); }

void OdtDocument_field(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  DocumentMlContext *ctx = Document_context(frame);
  OdtInfo *info = Odt_infoOf(frame);
  if (ctx == nullptr || info == nullptr) return;
  char *spanStyle = nullptr;
  // The open run is ended and a like one is opened at once, so that the field has a run of its own
  // and text before it stays outside.
  long err = endRunInternal(frame, ctx, true, &spanStyle);
  if (err == 0) err = createRunInternal(frame, ctx, spanStyle);
  if (Drml_Parser_checkError(frame, err)) return;
  Block *run = topRun(ctx);
  Edr *doc = documentOf(ctx);
  // The empty group marks where the field begins; the field's text follows it in the same run
  // until OdtDocument_fieldEnd adds the closing mark.
  if (run != nullptr) err = appendGroup(doc, run->object, Wordml_Group_fieldBegin, nullptr);
  if (err == 0 && run != nullptr && !inHeaderFooter(ctx)) {
    XmlTree *tree = nullptr;
    err = startCapture(frame, attributes, true, &tree);
    if (err == 0 && tree != nullptr) {
      // On success the run's record holds the tree, and info keeps a plain pointer for closing it.
      // On failure the tree is detached from the parser first, then destroyed.
      err = Opaque_Edr_RunAnnotation(doc, run->object, tree);
      if (err != 0) {
        Drml_Parser_setXmlTree(frame, nullptr);
        XmlTree_destroy(tree);
      } else {
        info->captureTree = tree;
        // Flags the paragraph as holding a captured field.
        if (Block *paragraph = Document_innermostBlock(ctx, Block_Paragraph)) paragraph->paragraph.odtKeep = 1;
      }
    }
  }
  Drml_Parser_checkError(frame, err);
}

void OdtDocument_fieldEnd(Drml_Parser *frame) {
  if (Drml_Parser_checkError(frame, 0)) return;
  DocumentMlContext *ctx = Document_context(frame);
  OdtInfo *info = Odt_infoOf(frame);
  if (ctx == nullptr || info == nullptr) return;
  long err = 0;
  // The capture is ended before the runs change, and the pointer is dropped without destroying the
  // tree, which the run's record holds.
  if (!inHeaderFooter(ctx) && info->captureTree != nullptr) {
    err = endCapture(frame, info->captureTree);
    info->captureTree = nullptr;
  }
  Block *run = topRun(ctx);
  if (err == 0 && run != nullptr) err = appendGroup(documentOf(ctx), run->object, Wordml_Group_fieldEnd, nullptr);
  // The field's element is the parent of what follows: the run ends and opens as the field's parent wants.
  char *spanStyle = nullptr;
  if (err == 0) err = endRunInternal(frame, ctx, true, &spanStyle);
  if (err == 0) err = createRunInternal(frame, ctx, spanStyle);
  Drml_Parser_checkError(frame, err);
}

namespace {

// The end of a field whose text layout makes: the text saved in the file (or a placeholder where it saved
// none) moves into a page-number group, as a PAGE field's result does. A page count's group has its own
// rule, a number where a page number's format is a keyword, so that it shows the count of the pages.
void layoutNumberEnd(Drml_Parser *frame, bool pageCount) {
  if (Drml_Parser_checkError(frame, 0)) return;
  DocumentMlContext *ctx = Document_context(frame);
  Block *run = ctx != nullptr ? topRun(ctx) : nullptr;
  if (run != nullptr && run->object != nullptr) {
    Edr *doc = documentOf(ctx);
    Edr_Object *last = nullptr;
    long err = Edr_Obj_getLastChild(doc, run->object, &last);
    // A run without text at its end gets the placeholder "1", so that there is a text object to
    // move into the group.
    if (err == 0 && (last == nullptr || !Edr_Obj_isText(doc, last))) {
      Edr_Obj_releaseHandle(doc, last);
      last = nullptr;
      err = Edr_Primitive_text(doc, run->object, Edr_InsertPosition_LastChild, &last, u"1", 1);
    }
    Edr_Object *number = nullptr;
    if (err == 0 && last != nullptr)
      err = Edr_Primitive_group(doc, last, Edr_InsertPosition_Before, Wordml_Group_pageNumber, &number);
    // The group was inserted just before the text and the text is then moved inside it, so the
    // number keeps its place in the run.
    if (err == 0 && number != nullptr) err = Edr_moveObject(doc, number, Edr_InsertPosition_LastChild, last, nullptr);
    // A page count alone gets the decimal rule; a page number's group is left without a style of
    // its own here.
    if (err == 0 && number != nullptr && pageCount) {
      Edr_StyleRule *rule = nullptr;
      err = Edr_StyleRule_create(&rule);
      if (err == 0) {
        Edr_Style_Property format;
        Edr_Style_initialiseProperty(&format);
        Edr_Style_setPropertyNumber(&format, Edr_Style_PropertyType_WenaxInsertPageNumber,
                                    Edr_Style_PropertyValue_Decimal);
        err = Edr_StyleRule_addProperty(rule, &format);
        Edr_Style_destroyProperty(&format);
      }
      uint32_t atom = 0;
      // The rule goes through the style sheet's table of unique rules, and the group then refers
      // to it by the atom returned. The local rule is destroyed whether or not these steps
      // succeeded.
      if (err == 0) err = Wordml_Stsh_addRuleUnique(ctx->info->stsh, &rule, &atom);
      if (err == 0) err = Edr_Obj_setGroupStyle(doc, number, atom);
      Edr_StyleRule_destroy(rule);
    }
    Edr_Obj_releaseHandle(doc, number);
    Edr_Obj_releaseHandle(doc, last);
    if (Drml_Parser_checkError(frame, err)) return;
  }
  // The common end comes last because it adds the field's closing mark after the number and closes
  // the run. After an error it is not reached.
  OdtDocument_fieldEnd(frame);
}

}  // namespace

void OdtDocument_pageNumberEnd(Drml_Parser *frame) { layoutNumberEnd(frame, false); }
void OdtDocument_pageCountEnd(Drml_Parser *frame) { layoutNumberEnd(frame, true); }

void OdtDocument_tableOfContent(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  DocumentMlContext *ctx = Document_context(frame);
  OdtInfo *info = Odt_infoOf(frame);
  if (ctx == nullptr || info == nullptr) return;
  // The table of contents becomes a block of its own, so that the paragraphs inside it are
  // collected in its group until the end handler pops it.
  long err = Document_createBlockAndObj(ctx, Block_ContentControl, Wordml_Group_tableOfContents);
  XmlTree *tree = nullptr;
  if (err == 0) err = startCapture(frame, attributes, true, &tree);
  // The group's record keeps the tree from the start, so that a parse that stops inside loses nothing.
  if (err == 0 && tree != nullptr) {
    err = Opaque_Edr_Toc(documentOf(ctx), topBlock(ctx)->object, tree, nullptr);
    if (err != 0) {
      // The parser must let go of the tree before it is destroyed, or it would go on writing into
      // freed memory.
      Drml_Parser_setXmlTree(frame, nullptr);
      XmlTree_destroy(tree);
    } else {
      info->captureTree = tree;
    }
  }
  Drml_Parser_checkError(frame, err);
}

void OdtDocument_tableOfContentEnd(Drml_Parser *frame) {
  DocumentMlContext *ctx = Document_context(frame);
  OdtInfo *info = Odt_infoOf(frame);
  Block *top = topBlock(ctx);
  // There is no early return on a parse error, so the block is popped in that case too; the kind
  // is checked first so that no foreign block is taken.
  if (ctx == nullptr || info == nullptr || top == nullptr || top->kind != Block_ContentControl) return;
  Block *block = Document_popBlock(ctx);
  XmlTree *tree = info->captureTree;
  // Cleared before the capture ends, so that no later handler closes this tree again. The tree
  // itself lives on in the group's record.
  info->captureTree = nullptr;
  long err = tree != nullptr ? endCapture(frame, tree) : 0;
  Edr *doc = documentOf(ctx);
  Block *below = topBlock(ctx);
  // The group goes into the block below, or into the document root when the stack is empty.
  Edr_Object *container = below != nullptr ? below->object : ctx->root;
  if (err == 0 && !Drml_Parser_checkError(frame, 0) && container != nullptr && block->object != nullptr)
    err = Edr_insertObject(doc, container, Edr_InsertPosition_LastChild, block->object, nullptr);
  // The block is bookkeeping and is destroyed in either case; the group is inserted only when no
  // error has occurred.
  Block_destroy(block);
  Drml_Parser_checkError(frame, err);
}

void OdtDocument_body(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  DocumentMlContext *ctx = Document_context(frame);
  OdtGlobalUserData *g = Odt_globalOf(frame);
  if (ctx == nullptr || g == nullptr || g->odt == nullptr) {
    Drml_Parser_checkError(frame, Odt_Err_Missing);
    return;
  }
  OdtInfo *info = g->odt;
  // The automatic styles precede the body, so their style context is closed here, before
  // paragraphs start to look styles up.
  if (g->wordml.stylesContext != nullptr) Styles_stylesEnd(frame);
  OdtList_bodyStart(frame);
  Document_body(frame, attributes);
  // The section properties stay open on purpose. The first paragraph completes them in
  // startSectionFor, with OdtDocument_pEnd and OdtDocument_bodyEnd as later chances.
  Document_sectPr(frame, attributes);
  if (Drml_Parser_checkError(frame, 0)) return;
  SectionPr *target = g->wordml.targets.sectionPr;
  long err = 0;
  if (!inHeaderFooter(ctx) && target != nullptr) {
    // The first master page gives the section its starting values. A master page named by the
    // first paragraph's style is applied over them later.
    if (SectionPr *first = OdtStyles_findDefaultPageLayoutPr(frame)) err = SectionPr_applyTo(first, target);
  }
  Block *section = Document_innermostBlock(ctx, Block_Section);
  Edr *doc = documentOf(ctx);
  if (err == 0 && section != nullptr && info->autoStylesTree != nullptr) {
    // The section's record takes the tree over on success; on failure it is destroyed here. The
    // pointer in info is cleared either way, so the tree has one owner.
    err = Opaque_Edr_Section(doc, section->object, nullptr, info->autoStylesTree);
    if (err != 0) XmlTree_destroy(info->autoStylesTree);
    info->autoStylesTree = nullptr;
    if (err == 0 && info->fontDeclsTree != nullptr) {
      // The font declarations follow the same ownership rule, and are attached only after the
      // automatic styles went in.
      err = Opaque_Edr_SectionFonts(doc, section->object, info->fontDeclsTree);
      if (err != 0) XmlTree_destroy(info->fontDeclsTree);
      info->fontDeclsTree = nullptr;
    }
  }
  // Made ahead of the first paragraph; OdtDocument_bodyEnd frees it.
  if (err == 0 && info->savedTargets == nullptr) {
    info->savedTargets = static_cast<OdtSavedTargets *>(Pal_Mem_calloc(1, sizeof(OdtSavedTargets)));
    if (info->savedTargets == nullptr) err = Odt_Err_NoMemory;
  }
  Drml_Parser_checkError(frame, err);
}

void OdtDocument_bodyEnd(Drml_Parser *frame) {
  DocumentMlContext *ctx = Document_context(frame);
  OdtGlobalUserData *g = Odt_globalOf(frame);
  if (ctx == nullptr || g == nullptr) return;
  // Covers a body in which no paragraph completed the first section, such as an empty one. After
  // an error the section is left as it is.
  if (!Drml_Parser_checkError(frame, 0) && !inHeaderFooter(ctx) && ctx->sectPrSeen == 0 &&
      g->wordml.targets.sectionPr != nullptr)
    Document_sectPrEnd(frame);
  Document_bodyEnd(frame);
  // This and the release below run after an error too, since they free state and add nothing to
  // the document.
  OdtTrackedChanges_destroy(g->odt);
  if (OdtInfo *info = g->odt; info != nullptr && info->savedTargets != nullptr) {
    // The entries are borrowed pointers, so the array and its holder are freed but not the
    // property records they name.
    Pal_Mem_free(info->savedTargets->items);
    Pal_Mem_free(info->savedTargets);
    info->savedTargets = nullptr;
  }
}

void OdtDocument_autoStart(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  OdtGlobalUserData *g = Odt_globalOf(frame);
  if (g == nullptr || g->odt == nullptr) return;
  // Opens a style context only when none is open yet; OdtDocument_body closes it.
  if (g->wordml.stylesContext == nullptr) Styles_stylesStart(frame, attributes);
  if (Drml_Parser_checkError(frame, 0)) return;
  XmlTree *tree = nullptr;
  long err = startCapture(frame, attributes, true, &tree);
  if (err == 0 && tree != nullptr) {
    // A tree from an earlier element is replaced, not leaked. Until OdtDocument_body hands it to
    // the section, the new one belongs to info.
    XmlTree_destroy(g->odt->autoStylesTree);
    g->odt->autoStylesTree = tree;
  }
  Drml_Parser_checkError(frame, err);
}

void OdtDocument_autoEnd(Drml_Parser *frame) {
  OdtInfo *info = Odt_infoOf(frame);
  // Closes the tree but keeps it in info for OdtDocument_body. If no capture was started the
  // pointer is null or not the parser's current tree, and endCapture does nothing.
  if (info != nullptr) Drml_Parser_checkError(frame, endCapture(frame, info->autoStylesTree));
}

void OdtDocument_fontDeclsStart(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  OdtInfo *info = Odt_infoOf(frame);
  if (info == nullptr) return;
  XmlTree *tree = nullptr;
  // Unlike the other captures, this one is started with character data switched off, so the tree
  // leaves out text between the elements.
  long err = startCapture(frame, attributes, false, &tree);
  if (err == 0 && tree != nullptr) {
    XmlTree_destroy(info->fontDeclsTree);
    // Kept in info until OdtDocument_body attaches it to the section next to the automatic styles.
    info->fontDeclsTree = tree;
  }
  Drml_Parser_checkError(frame, err);
}

void OdtDocument_fontDeclsEnd(Drml_Parser *frame) {
  OdtInfo *info = Odt_infoOf(frame);
  if (info != nullptr) Drml_Parser_checkError(frame, endCapture(frame, info->fontDeclsTree));
}

// ---- What the handlers of notes, annotations and tracked changes share of the run bookkeeping ------------

long OdtRuns_endRunInternal(Drml_Parser *frame, bool save, char **spanStyle) {
  // A non-null style name handed back belongs to the caller, who passes it on to
  // OdtRuns_createRunInternal, which frees it.
  return endRunInternal(frame, Document_context(frame), save, spanStyle);
}
long OdtRuns_createRunInternal(Drml_Parser *frame, char *spanStyle) {
  return createRunInternal(frame, Document_context(frame), spanStyle);
}
// The new run takes its own properties, as a span's run does; for text that follows the
// paragraph's properties there is OdtRuns_openDefaultRun.
long OdtRuns_openRun(Drml_Parser *frame, const char *styleName) { return openRun(frame, Document_context(frame), styleName, true); }
long OdtRuns_closeRun(Drml_Parser *frame) { return closeRun(frame, Document_context(frame)); }
long OdtRuns_endDefaultParagraphRun(Drml_Parser *frame, bool save) {
  return endDefaultParagraphRun(frame, Document_context(frame), save);
}
long OdtRuns_openDefaultRun(Drml_Parser *frame) { return openDefaultRun(frame, Document_context(frame)); }
// Character data is included in these captures. As with startCapture, a null tree together with 0
// means that an outer capture is already running.
long OdtRuns_startCapture(Drml_Parser *frame, const char **attributes, XmlTree **tree) {
  return startCapture(frame, attributes, true, tree);
}
long OdtRuns_endCapture(Drml_Parser *frame, XmlTree *tree) { return endCapture(frame, tree); }
