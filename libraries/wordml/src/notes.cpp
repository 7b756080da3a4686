// Footnotes, endnotes and comments: the notes parts read into the document's note store, the references and
// note numbers of the text with their placeholders and reference groups, the separators' rules, and the
// comments part read into annotations.
#include "wordml/notes.h"

#include "wordml/body.h"
#include "wordml/hooks.h"
#include "wordml/parse_state.h"
#include "wordml/rpr_edr.h"
#include "wordml/saveback.h"
#include "wordml/schema.h"
#include "wordml/stsh.h"
#include "wordml/theme.h"
#include "wordml/wordml.h"

#include "edr/annotations.h"
#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/notes.h"
#include "edr/primitives.h"
#include "edr/stylerule.h"
#include "edr/trackchanges.h"
#include "ml_util.h"
#include "pal/mem.h"
#include "pal/time.h"
#include "pal/ustr.h"
#include "rule_props.h"
#include "url/url.h"
#include "wasp/path.h"

#include <cstring>

namespace {

// Turns footnotes, endnotes and comments into objects of the document as their parts are parsed. A
// note element opens a block whose object collects the body through the main text's node table,
// and the end handler hands that object to the note store under its id. In the text, a reference
// leaves its id and a placeholder character on the open run; the reference group made for that run
// then looks up the note's anchor by the id. Comments use no blocks: the start handler adds an
// annotation and leaves its id in the global user data, where the character handler picks it up.
// Errors are recorded on the parser frame, and the handlers that add content return early once one
// is there.
const Wordml_Hooks &hooks() { return *Wordml_getHooks(); }

using wordml_ml::globalOf;

// Handlers can go from Document_context to one test of the block: a non-null result also proves
// that ctx is non-null, which separator and Document_noteRef rely on when they use ctx afterwards.
Block *topBlock(DocumentMlContext *ctx) {
  return ctx != nullptr ? static_cast<Block *>(Stack_peek(ctx->blocks)) : nullptr;
}

// The "w:type" codes of a note.
constexpr int32_t kNoteTypeNormal = 3;
// Upper bound of the codes Wordml_noteKind converts; codes from here up count as kind 0, the same
// as a normal note.
constexpr int32_t kNoteTypeOther = 4;

// The separator's geometry in 16.16 inches: a band of 800/65536 inch 7792/65536 inch below the top of a box
// 2 inches wide and a quarter of an inch high.
constexpr int32_t kSeparatorWidth = 131072;
constexpr int32_t kSeparatorHeight = 16384;
constexpr int32_t kBandTop = 7792;
constexpr int32_t kBandBottom = 8592;
// Path units per inch, the same scale as the lengths in the group's rule, so the path points can
// use the geometry constants without conversion.
constexpr int32_t kPathResolution = 65536;
// A percentage in 16.16 form: 100 << 16 is 6553600, the full width of the container.
constexpr int32_t kFullWidthPercent = 100 << 16;
constexpr int32_t kSeparatorStrokeWidth = 1;

// Where a comment's popup starts.
constexpr int32_t kPopupX = 20;
constexpr int32_t kPopupY = 10;

// ---- Notes part --------------------------------------------------------------------------------------------

// Opens the note block of the kind; the id comes from "w:id", or from the OpenDocument importer's numbering.
void noteStart(Drml_Parser *frame, const char **attributes, bool endnote) {
  // Passing 0 records nothing and just asks whether an error is already pending.
  if (Drml_Parser_checkError(frame, 0)) return;
  DocumentMlContext *ctx = Document_context(frame);
  if (ctx == nullptr || ctx->info == nullptr) {
    Drml_Parser_checkError(frame, Wordml_Err_Missing);
    return;
  }
  uint32_t kind = endnote ? Block_Endnote : Block_Footnote;
  // From here the block is on the stack. Each later exit must either leave it there for noteEnd or
  // pop it itself, or the text that follows would land in the wrong block.
  long err = Document_createBlockAndObj(ctx, kind, Wordml_Group_noteAnchor);
  if (err != 0) {
    Drml_Parser_checkError(frame, err);
    return;
  }
  Block *block = topBlock(ctx);
  const bool odf = Document_isOdfElement(frame) != 0;
  const char *idText = wordml_ml::attr(attributes, odf ? "text:id" : "w:id");
  if (idText == nullptr) {
    // The block stays open for the end handler to close.
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  int32_t id = 0;
  if (odf) {
    // The OpenDocument id is text that a hook turns into a number, with the note's sort passed
    // along. Without the hook such a note is an error, since there is no number to file it under.
    err = hooks().odtNoteId != nullptr ? hooks().odtNoteId(frame, idText, endnote ? 1 : 0, &id) : Wordml_Err_Misplaced;
  } else {
    id = wordml_ml::readDecimal(idText);
  }
  Edr_StyleRule *rule = nullptr;
  if (err == 0) err = Edr_StyleRule_create(&rule);
  // The id also goes into the style of the note's object as a reference id property, with separate
  // properties for endnotes and footnotes, so the two can use the same numbers without being
  // confused.
  if (err == 0)
    err = wordml::rules::addNumber(
        rule,
        endnote ? Edr_Style_PropertyType_WenaxEndnoteReferenceId : Edr_Style_PropertyType_WenaxFootnoteReferenceId, id);
  uint32_t atom = 0;
  if (err == 0) err = Wordml_Stsh_addRuleUnique(ctx->info->stsh, &rule, &atom);
  if (err == 0) err = Edr_Obj_setGroupStyle(ctx->info->document, block->object, atom);
  // Runs on success and failure alike; rule is still null here when the id could not be worked out
  // or the rule could not be created.
  Edr_StyleRule_destroy(rule);
  if (err == 0) {
    block->note.id = id;
    // The OpenDocument importer names its separator notes the same way.
    const char *type = wordml_ml::attr(attributes, "w:type");
    // A note without a type is a normal one. The code is kept as parsed and is converted by
    // Wordml_noteKind when the note is added to the store.
    block->note.type = type != nullptr ? Schema_ParseSt_noteType(type) : kNoteTypeNormal;
  } else {
    // Removes the half-made note at once. noteEnd then finds a block of another kind on top and
    // leaves the stack alone.
    Block_destroy(Document_popBlock(ctx));
  }
  Drml_Parser_checkError(frame, err);
}

// Closes the block noteStart opened and gives its content to the note store. The kind of the top
// block is checked first, because noteStart may have failed before opening a block or may have
// popped it again; popping blindly would then close a block belonging to something else.
void noteEnd(Drml_Parser *frame, bool endnote) {
  DocumentMlContext *ctx = Document_context(frame);
  Block *top = topBlock(ctx);
  if (top == nullptr || top->kind != (endnote ? Block_Endnote : Block_Footnote)) return;
  Block *block = Document_popBlock(ctx);
  long err = 0;
  // The block has been popped already, so it is destroyed below even when the note is not added:
  // after an earlier error, without an object, or when no id was set.
  if (!Drml_Parser_checkError(frame, 0) && block->object != nullptr && block->note.id != Block_NoNote) {
    Edr *doc = ctx->info->document;
    int32_t kind = Wordml_noteKind(block->note.type);
    // Must come before Block_destroy, because the note's object is read from the block.
    err = endnote ? Edr_Note_addEndnote(doc, block->note.id, kind, block->object)
                  : Edr_Note_addFootnote(doc, block->note.id, kind, block->object);
  }
  Block_destroy(block);
  Drml_Parser_checkError(frame, err);
}

// ---- In the text -------------------------------------------------------------------------------------------

long appendPlaceholder(DocumentMlContext *ctx, Block *block) {
  // Adds one placeholder character as the last child of the block's object, where the note's mark
  // is to stand. A paragraph holding nothing but a reference has to count as having content, so
  // the innermost paragraph loses its empty flag.
  Edr *doc = ctx->info->document;
  Edr_Object *text = nullptr;
  const char16_t c = Wordml_Char_NotePlaceholder;
  long err = Edr_Primitive_text(doc, block->object, Edr_InsertPosition_LastChild, &text, &c, 1);
  // Gives up the local handle only; the text stays in the document as a child of the block's
  // object.
  if (text != nullptr) Edr_Obj_releaseHandle(doc, text);
  if (Block *p = Document_innermostBlock(ctx, Block_Paragraph)) p->paragraph.flags &= ~Block_P_Empty;
  return err;
}

void separator(Drml_Parser *frame, bool continuation) {
  // Shared by both separator elements. The rule goes into the object of whatever block is on top,
  // and it is opaque black unless that block is a run whose properties give another colour.
  if (Drml_Parser_checkError(frame, 0)) return;
  DocumentMlContext *ctx = Document_context(frame);
  Block *top = topBlock(ctx);
  if (top == nullptr || top->object == nullptr) return;
  Edr_Style_Color colour{0, 0, 0, 0xFF};
  int32_t isAuto = 0;
  long err = 0;
  if (top->kind == Block_Run && top->run.runPr != nullptr)
    err = RunPr_Edr_getColor(top->run.runPr, static_cast<const Theme *>(ctx->info->theme), &colour, &isAuto);
  if (err == 0) err = addSeparatorPath(ctx->info->document, top->object, colour, continuation ? 1 : 0);
  Drml_Parser_checkError(frame, err);
}

long addKeyword(Edr_StyleRule *rule, int32_t id, uint16_t value) { return wordml::rules::addKeyword(rule, id, value); }

// ---- Comments ----------------------------------------------------------------------------------------------

// Whether the text stands inside a w:comment: the part's rows also take paragraphs outside one.
bool insideComment(Drml_Parser *frame) {
  // Looked up once, before the walk. If the dictionaries lack the name the id is None, and the
  // test inside the loop keeps a frame that itself has no id from passing as a comment.
  Ooxml_TagId comment = wordml_ml::wTag(frame, "comment");
  for (Drml_Parser *f = Drml_Parser_parent(frame); f != nullptr; f = Drml_Parser_parent(f))
    if (Drml_Parser_tagId(f) == comment) return comment != Ooxml_TagId_None;
  return false;
}

// Packs red into the top byte and alpha into the lowest: 0x12, 0x34, 0x56 with alpha 0xFF gives
// 0x123456FF. The channels are widened to unsigned first, so that a red of 0x80 or more is not
// shifted into the sign bit of an int.
uint32_t rgbaOf(const Edr_Style_Color &c) {
  return static_cast<uint32_t>(c.r) << 24 | static_cast<uint32_t>(c.g) << 16 | static_cast<uint32_t>(c.b) << 8 | c.a;
}

}  // namespace

// Converts the parsed type code to the note store's kind by counting down from the normal code: 3
// gives 0, 2 gives 1, 1 gives 2 and 0 gives 3. Negative codes and codes of 4 or more give 0, so an
// unknown type is stored as a normal note.
int32_t Wordml_noteKind(int32_t typeCode) {
  if (typeCode < 0 || typeCode >= kNoteTypeOther) return 0;
  return kNoteTypeNormal - typeCode;
}

// Fills the node for the notes parts. The footnote and endnote rows have the document's node as
// their child, so paragraphs, runs and tables inside a note go through the same handlers as the
// main text and build into the block that noteStart left on top.
long Wpml_Parser_Tables_notes_create(void *, Drml_Parser_TableNode *nodes, Drml_Parser_TableRow **rowCursor,
                                     WordmlGlobalUserData *global) {
  if (nodes == nullptr) return Wordml_Err_BadArgument;
  constexpr uint32_t W = Ooxml_Ns_WordMain;
  Drml_Parser_TableNode *body = &nodes[Wordml_Slot_Document];
  const wordml_ml::Row rows[] = {
      {W, "footnotes", Footnotes_start, Footnotes_end, nullptr},
      {W, "endnotes", Endnotes_start, Endnotes_end, nullptr},
      {W, "footnote", Footnotes_footnoteStart, Footnotes_footnoteEnd, body},
      {W, "endnote", Endnotes_endnoteStart, Endnotes_endnoteEnd, body},
  };
  // The row count is also what Wordml_Notes_fillHooks announces for this table, so a row added
  // here needs the constant raised too.
  static_assert(sizeof rows / sizeof rows[0] == Wpml_NotesRowCount);
  return wordml_ml::fillNode(global, &nodes[Wordml_Slot_Notes], rowCursor, rows, Wpml_NotesRowCount, 0);
}

// The container elements need no work: each note is opened, filled and stored by its own element.
// They have rows so that the parser knows them and goes on to the notes inside.
void Footnotes_start(Drml_Parser *, const char **) {}
void Footnotes_end(Drml_Parser *) {}
void Endnotes_start(Drml_Parser *, const char **) {}
void Endnotes_end(Drml_Parser *) {}
void Footnotes_footnoteStart(Drml_Parser *frame, const char **attributes) { noteStart(frame, attributes, false); }
void Footnotes_footnoteEnd(Drml_Parser *frame) { noteEnd(frame, false); }
void Endnotes_endnoteStart(Drml_Parser *frame, const char **attributes) { noteStart(frame, attributes, true); }
void Endnotes_endnoteEnd(Drml_Parser *frame) { noteEnd(frame, true); }

// Serves both footnoteReference and endnoteReference and tells them apart by the element's tag. It
// just notes the id on the run; the link itself is built by Document_noteReferenceGroup, which
// reads the id back from there.
void Document_noteReference(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  DocumentMlContext *ctx = Document_context(frame);
  const char *id = wordml_ml::attr(attributes, "w:id");
  // A reference without an id is an error wherever it stands, while one outside a run, checked
  // below, is silently skipped.
  if (ctx == nullptr || id == nullptr) {
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  Block *top = topBlock(ctx);
  // Only a run carries note ids.
  if (top == nullptr || top->kind != Block_Run || top->object == nullptr) return;
  int32_t number = wordml_ml::readDecimal(id);
  if (wordml_ml::isW(frame, "endnoteReference"))
    top->run.endnoteId = number;
  else
    top->run.footnoteId = number;
  long err = 0;
  // A custom mark shows the run's own text, so no placeholder goes in whatever the attribute says.
  if (const char *custom = wordml_ml::attr(attributes, "w:customMarkFollows")) {
    top->run.customMark = Schema_ParseSt_onOff(custom);
    // The flag is passed on to the document as well as kept on the run, so it outlives the block.
    if (top->run.customMark)
      err = Opaque_Edr_Run(ctx->info->document, top->object, nullptr, Wordml_Run_CustomMarkFollows);
  } else {
    err = appendPlaceholder(ctx, top);
  }
  Drml_Parser_checkError(frame, err);
}

// The mark inside the note's own body, as opposed to a reference in the text. It carries no id, so
// the run only gets a flag saying which sort of number belongs here, plus the placeholder that
// holds its place.
void Document_noteRef(Drml_Parser *frame, const char **) {
  if (Drml_Parser_checkError(frame, 0)) return;
  DocumentMlContext *ctx = Document_context(frame);
  Block *top = topBlock(ctx);
  if (top == nullptr || top->kind != Block_Run || top->object == nullptr) return;
  if (wordml_ml::isW(frame, "endnoteRef"))
    top->run.endnoteNumber = 1;
  else
    top->run.footnoteNumber = 1;
  Drml_Parser_checkError(frame, appendPlaceholder(ctx, top));
}

void Document_separator(Drml_Parser *frame, const char **) { separator(frame, false); }
void Document_continuationSeparator(Drml_Parser *frame, const char **) { separator(frame, true); }

// Draws a separator as a group with an inline style and a filled path inside. The plain form is
// 131072 / 65536 = 2 inches wide; the continuation form expands to the full width of its line.
// From the creation of the group on, err is carried through the steps rather than returned, so
// that the rule, the path and the group's handle are released at one place each.
long addSeparatorPath(Edr *doc, Edr_Object *parent, Edr_Style_Color colour, int continuation) {
  if (doc == nullptr || parent == nullptr) return Wordml_Err_Missing;
  Edr_Object *group = nullptr;
  long err = Edr_Primitive_group(doc, parent, Edr_InsertPosition_LastChild,
                                 continuation ? Wordml_Group_continuationSeparator : Wordml_Group_separator, &group);
  if (err != 0) return err;
  Edr_StyleRule *rule = nullptr;
  err = Edr_StyleRule_create(&rule);
  if (err == 0 && continuation) {
    err = addKeyword(rule, Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_WenaxInlineExpand);
    if (err == 0) {
      Edr_Style_Property width;
      // The property lives on the stack and has to be initialised before a value is set in it.
      Edr_Style_initialiseProperty(&width);
      Edr_Style_setPropertyRelLen(&width, Edr_Style_PropertyType_Width, Edr_Style_PropertyValue_Kind_Percent,
                                  kFullWidthPercent);
      err = wordml::rules::addProperty(rule, &width);
    }
  } else if (err == 0) {
    err = wordml::rules::addLength(rule, Edr_Style_PropertyType_Width, kSeparatorWidth);
  }
  if (err == 0) err = wordml::rules::addLength(rule, Edr_Style_PropertyType_Height, kSeparatorHeight);
  // The path style asks for fill and stroke together, so the outline is hidden through the alpha
  // of its colour rather than by leaving the stroke out.
  if (err == 0) err = addKeyword(rule, Edr_Style_PropertyType_WenaxPathStyle, Edr_Style_PropertyValue_FilledAndStroked);
  // The band is filled; its outline is not drawn.
  Edr_Style_Color stroke = colour;
  stroke.a = 0;
  if (err == 0) err = wordml::rules::addColour(rule, Edr_Style_PropertyType_WenaxStrokeColor, stroke);
  if (err == 0) err = wordml::rules::addColour(rule, Edr_Style_PropertyType_Color, colour);
  if (err == 0) err = wordml::rules::addLength(rule, Edr_Style_PropertyType_WenaxStrokeWidth, kSeparatorStrokeWidth);
  if (err == 0) {
    // The group takes the rule over, also when that fails.
    err = Edr_Obj_setGroupInlineStyleRule(doc, group, rule);
    rule = nullptr;
  }
  // Frees the rule when a step before the hand-over failed; after the hand-over the pointer is
  // null, which prevents a second free.
  Edr_StyleRule_destroy(rule);
  Wasp_Path *path = nullptr;
  if (err == 0) err = Wasp_Path_create(&path, kPathResolution);
  // The last line stretches the path's box to the whole quarter inch.
  static constexpr int32_t kPoints[][2] = {
      {0, kBandBottom}, {kSeparatorWidth, kBandBottom}, {kSeparatorWidth, kBandTop}, {0, kBandTop},
      {0, kBandBottom}, {0, kSeparatorHeight}};
  // Starting at the top left corner makes the path's box begin at 0. The line then runs down to
  // 8592, around the band between 7792 and 8592, and on down to 16384. The stretches above and
  // below the band are single lines without area, so the fill shows the 800 units of the band
  // alone.
  if (err == 0) err = Wasp_Path_moveTo(path, 0, 0);
  for (const auto &p : kPoints)
    if (err == 0) err = Wasp_Path_lineTo(path, p[0], p[1]);
  if (err == 0) {
    // The primitive takes the path over.
    err = Edr_Primitive_path(doc, group, Edr_InsertPosition_LastChild, nullptr, path);
    path = nullptr;
  }
  Wasp_Path_destroy(path);
  // The group is already a child of parent, so it remains in the document; only this function's
  // hold on it ends. A failure after its creation therefore leaves an incomplete group behind, and
  // the returned error must not be ignored.
  Edr_Obj_releaseHandle(doc, group);
  return err;
}

// Builds the linked group for a run's note reference and returns it in out. A result of 0 with a
// null group is a valid outcome, meaning there is nothing to link to, so callers have to test
// both.
long Document_noteReferenceGroup(Drml_Parser *, DocumentMlContext *ctx, Block *run, Edr_Object **out) {
  if (out == nullptr) return Wordml_Err_Missing;
  *out = nullptr;
  if (ctx == nullptr || ctx->info == nullptr || run == nullptr || run->kind != Block_Run) return Wordml_Err_Missing;
  Edr *doc = ctx->info->document;
  // The endnote id takes precedence if a run carries both.
  const bool endnote = run->run.endnoteId != Block_NoNote;
  const int32_t id = endnote ? run->run.endnoteId : run->run.footnoteId;
  char16_t *anchor = nullptr;
  long err =
      endnote ? Edr_Note_getEndnoteAnchorName(doc, id, &anchor) : Edr_Note_getFootnoteAnchorName(doc, id, &anchor);
  // Takes ownership before err is looked at, so the name is freed on each of the returns below.
  pal::MemPtr<char16_t> owned(anchor);
  // A reference to a note the notes part lacks has no anchor to link to, as a note with its own mark has
  // none.
  if (err == edr_err::kBadState) return 0;
  if (err != 0 || anchor == nullptr) return err;
  // The link works in both directions. For an anchor named "n1", the group links to "#n1" and is
  // itself named "back_from_n1", which gives the note a target for the way back.
  pal::MemPtr<char16_t> target(ustrconcat(u"#", anchor, nullptr));
  pal::MemPtr<char16_t> back(ustrconcat(u"back_from_", anchor, nullptr));
  if (!target || !back) return Wordml_Err_NoMemory;
  Url *url = Url_create(target.get());
  if (url == nullptr) return Wordml_Err_NoMemory;
  Edr_Object *group = nullptr;
  // The group is made unattached and moved into the run once its manager, link and name are set,
  // so a failure in those steps does not put a half-built reference into the text.
  err = Edr_Primitive_group(doc, nullptr, Edr_InsertPosition_Unattached,
                            endnote ? Wordml_Group_endnoteReference : Wordml_Group_footnoteReference, &group);
  if (err == 0) err = Edr_Obj_setGroupManager(doc, group, Edr_ManagerType_NoteReference, nullptr);
  if (err == 0) err = Edr_Obj_setHyperlink(doc, group, url, 0);
  if (err == 0) err = Edr_Obj_setGroupNameString(doc, group, back.get(), ustrlen(back.get()));
  if (err == 0) err = Edr_moveObject(doc, group, Edr_InsertPosition_LastChild, run->object, nullptr);
  // The sections closed so far are the root's children; the one being read comes next.
  if (err == 0) {
    // With two sections closed the root has two children, and 2 is stored: the zero-based index
    // the current section will have. This holds only while the section being read is not yet
    // attached to the root.
    int32_t section = Edr_Obj_countChildren(doc, ctx->root);
    err = endnote ? Edr_Note_setEndnoteSection(doc, id, section) : Edr_Note_setFootnoteSection(doc, id, section);
  }
  // The URL is still owned here after being set as the hyperlink, so it is freed on both outcomes.
  Url_destroy(url);
  if (err != 0) {
    // The error ends the import; the group goes with the other unheld objects.
    if (group != nullptr) Edr_Obj_releaseHandle(doc, group);
    return err;
  }
  *out = group;
  return 0;
}

// ---- Comments part -----------------------------------------------------------------------------------------

long Wpml_Parser_Tables_comments_create(void *, Drml_Parser_TableNode *nodes, Drml_Parser_TableRow **rowCursor,
                                        WordmlGlobalUserData *global) {
  // The model slot is set before the table is filled. The rows without a child node stay in this
  // same node, which lets comments, paragraphs, runs and links nest in whatever order the part has
  // them. The text row alone switches to another node, the one that takes characters.
  if (nodes == nullptr || global == nullptr || global->info == nullptr) return Wordml_Err_BadArgument;
  long err = Comments_create(global->document, &global->info->comments);
  if (err != 0) return err;
  constexpr uint32_t W = Ooxml_Ns_WordMain;
  // Hyperlinks pass their runs through, so that a comment keeps the text of its links.
  const wordml_ml::Row rows[] = {
      {W, "comments", nullptr, nullptr, nullptr},
      {W, "p", nullptr, nullptr, nullptr},
      {W, "r", nullptr, nullptr, nullptr},
      {W, "comment", Comments_comment, nullptr, nullptr},
      {W, "t", nullptr, nullptr, &nodes[Wordml_Slot_CommentsText]},
      {W, "hyperlink", nullptr, nullptr, nullptr},
  };
  static_assert(sizeof rows / sizeof rows[0] == Wpml_CommentsRowCount);
  return wordml_ml::fillNode(global, &nodes[Wordml_Slot_Comments], rowCursor, rows, Wpml_CommentsRowCount, 0);
}

long Wpml_Parser_Tables_comments_t_create(void *, Drml_Parser_TableNode *nodes, Drml_Parser_TableRow **rowCursor,
                                          WordmlGlobalUserData *) {
  if (nodes == nullptr || rowCursor == nullptr) return Wordml_Err_BadArgument;
  // A node without rows: it accepts character data and knows no child elements. The cursor is read
  // but not moved on, because no row is used up.
  Drml_Parser_TableNode &node = nodes[Wordml_Slot_CommentsText];
  node.userDataSize = 0;
  node.charData = Comments_charData;
  node.rowCount = 0;
  node.rows = *rowCursor;
  return 0;
}

// Adds an annotation for one w:comment as its start tag is read. The text follows later through
// Comments_charData, so the annotation starts without content and is found again by its id.
void Comments_comment(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  WordmlGlobalUserData *global = globalOf(frame);
  const char *idText = wordml_ml::attr(attributes, "w:id");
  if (global == nullptr || global->document == nullptr || idText == nullptr) {
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  Edr *doc = global->document;
  // A comment without an author, or with a date the parser refuses (a bare date, a fraction of a second),
  // still counts: it takes the last author and the time of the import.
  const char *author = wordml_ml::attr(attributes, "w:author");
  const char *date = wordml_ml::attr(attributes, "w:date");
  struct tm when = {};
  char zone[8] = {};
  // The broken-down time is passed on only if the whole date was parsed; otherwise a null pointer
  // stands for a missing date, and the partly filled structure is not used.
  bool dated = date != nullptr && Time_parseISO8601Date(date, Pal_strlen(date), &when, zone) == 0;
  int32_t id = wordml_ml::readDecimal(idText);
  // Has to be set before the comment's text arrives, because the text handler has no other way to
  // know which comment it belongs to.
  global->commentId = static_cast<uint32_t>(id);
  long err = Edr_Annotation_add(doc, 0, 0, author, dated ? &when : nullptr, &id, nullptr, nullptr, nullptr);
  int32_t authorId = 0;
  // The author's id is known only once the annotation exists. The fill colour is derived from it,
  // so comments by the same author look alike.
  if (err == 0) err = Edr_Annotation_getAuthorId(doc, id, &authorId);
  if (err == 0) {
    Edr_Style_Color pale{};
    TrackChanges_getAuthorColor(authorId, 1, &pale);
    err = Edr_Annotation_setFillColour(doc, id, rgbaOf(pale));
  }
  if (err == 0) err = Edr_Annotation_setPopupPosition(doc, id, kPopupX, kPopupY);
  Drml_Parser_checkError(frame, err);
}

// Appends each piece of text to the current comment, so the text of several runs and links joins
// up in reading order. The piece comes with a length and is not assumed to be terminated.
void Comments_charData(Drml_Parser *frame, const char *text, int32_t length) {
  // The insideComment test matters because commentId keeps its value after a comment ends: without
  // the test, stray text between two comments would be added to the earlier one. It stands last
  // since it walks up the frames.
  if (Drml_Parser_checkError(frame, 0) || text == nullptr || length <= 0 || !insideComment(frame)) return;
  WordmlGlobalUserData *global = globalOf(frame);
  if (global == nullptr || global->document == nullptr) return;
  Drml_Parser_checkError(frame, Edr_Annotation_appendContent(global->document, static_cast<int32_t>(global->commentId),
                                                             text, static_cast<size_t>(length)));
}

// Comments are stored as annotations of the document itself, so there is no separate model to
// allocate and the slot is simply cleared. Comments_destroy then receives that null.
long Comments_create(Edr *, void **model) {
  if (model == nullptr) return Wordml_Err_Missing;
  *model = nullptr;
  return 0;
}

void Comments_destroy(void *model) { Pal_Mem_free(model); }

// Registers the table creators with the number of rows each fills. The comment text node has a
// count of 0, matching its creator, which uses no rows. The last hook lets the code that finishes
// a run reach the reference group without depending on this module.
void Wordml_Notes_fillHooks(Wordml_Hooks *hooks) {
  if (hooks == nullptr) return;
  hooks->tables[Wordml_Slot_Notes] = Wordml_TableCreator{Wpml_NotesRowCount, Wpml_Parser_Tables_notes_create};
  hooks->tables[Wordml_Slot_Comments] = Wordml_TableCreator{Wpml_CommentsRowCount, Wpml_Parser_Tables_comments_create};
  hooks->tables[Wordml_Slot_CommentsText] = Wordml_TableCreator{0, Wpml_Parser_Tables_comments_t_create};
  hooks->noteReference = Document_noteReferenceGroup;
}
