// ODT notes, annotations and tracked changes. A note interrupts the run it stands in: a citation run holds
// its reference mark and the note's own paragraphs follow in a footnote or endnote, the first of each kind
// preceded by its separator notes. Annotations become comment range marks and annotation records; tracked
// changes keep their descriptions for the word-processing handlers to ask about.
#include "odt/content.h"
#include "odt/document.h"
#include "odt/odt.h"
#include "odt/styles.h"
#include "odt_util.h"
#include "runs.h"

#include "edr/annotations.h"
#include "edr/edr.h"
#include "edr/primitives.h"
#include "edr/trackchanges.h"
#include "pal/time.h"
#include "wordml/body.h"
#include "wordml/notes.h"
#include "wordml/parse_state.h"
#include "wordml/saveback.h"
#include "wordml/styles.h"
#include "wordml/trackchanges.h"
#include "xml/xmltree.h"

#include <cstdio>
#include <ctime>

namespace {

constexpr uint32_t O = Ooxml_Ns_OdfOffice;
constexpr uint32_t T = Ooxml_Ns_OdfText;
constexpr int32_t kPopupX = 20;
constexpr int32_t kPopupY = 10;
// The kind tells OdtDocument_annotationEnd what is left to close. kNoteNone stands for a start
// that opened no note, be it through an error or an unknown class.
constexpr int32_t kNoteNone = 0, kNoteFoot = 1, kNoteEnd = 2, kAnnotation = 3;

// What one open note or annotation keeps until its end.
struct OpenItem {
  // The captured source of the element, or null when nothing is captured. The item owns it until
  // attachTree hands it to a run or it is destroyed.
  XmlTree *tree;
  // Name of the span style that was in force when the note broke into the run. It is kept so that
  // the text after the note can go on with it, and is owned by the item.
  char *spanStyle;
  int32_t kind;
};

}  // namespace

// Open notes and annotations; deeper nestings than the stack holds are passed over whole.
struct OdtNotesState {
  static constexpr int32_t kDepth = 16;
  OpenItem items[kDepth];
  // Counts all open starts, so it may exceed kDepth; whoever uses it as an index has to check it
  // first.
  int32_t depth;
};

namespace {

OdtNotesState *notesOf(OdtInfo *info) { return info != nullptr ? static_cast<OdtNotesState *>(info->notesState) : nullptr; }

Block *topBlock(DocumentMlContext *ctx) { return ctx != nullptr && ctx->blocks != nullptr ? static_cast<Block *>(Stack_peek(ctx->blocks)) : nullptr; }

// Gives a run only if it is the innermost open block; a run further out does not count.
Block *topRun(DocumentMlContext *ctx) {
  Block *top = topBlock(ctx);
  return top != nullptr && top->kind == Block_Run ? top : nullptr;
}

bool inHeaderFooter(DocumentMlContext *ctx) { return ctx != nullptr && ctx->headerFooter != 0; }

Edr *documentOf(DocumentMlContext *ctx) { return ctx != nullptr && ctx->info != nullptr ? ctx->info->document : nullptr; }

// Puts a single placeholder character into the run where the note's mark belongs. The paragraph
// loses its empty flag, as it would otherwise pass for one without content. With no document or
// run object nothing happens, and that is no error.
long appendPlaceholder(DocumentMlContext *ctx, Block *run) {
  Edr *doc = documentOf(ctx);
  if (doc == nullptr || run == nullptr || run->object == nullptr) return 0;
  Edr_Object *text = nullptr;
  static constexpr char16_t kMark = Wordml_Char_NotePlaceholder;
  long err = Edr_Primitive_text(doc, run->object, Edr_InsertPosition_LastChild, &text, &kMark, 1);
  // The handle is released whether or not the call succeeded, as long as one was given out.
  if (text != nullptr) Edr_Obj_releaseHandle(doc, text);
  if (Block *paragraph = Document_innermostBlock(ctx, Block_Paragraph)) paragraph->paragraph.flags &= ~Block_P_Empty;
  return err;
}

// The two separator notes of a kind, with the first two ids of its counter.
long createSeparatorNotes(Drml_Parser *frame, bool endnote) {
  // Plays the word-processing handlers through a small note with one paragraph and one run, as if
  // it had been read from a file. Ends mirror the starts, because each handler expects its own
  // block on top.
  static const char *kSeparator[] = {"text:id", "0", "w:type", "separator", nullptr};
  static const char *kContinuation[] = {"text:id", "1", "w:type", "continuationSeparator", nullptr};
  for (int i = 0; i < 2; i++) {
    const char **attributes = i == 0 ? kSeparator : kContinuation;
    if (endnote)
      Endnotes_endnoteStart(frame, attributes);
    else
      Footnotes_footnoteStart(frame, attributes);
    Document_p(frame, nullptr);
    Document_r(frame, nullptr);
    if (i == 0)
      Document_separator(frame, nullptr);
    else
      Document_continuationSeparator(frame, nullptr);
    Document_rEnd(frame);
    Document_pEnd(frame);
    if (endnote)
      Endnotes_endnoteEnd(frame);
    else
      Footnotes_footnoteEnd(frame);
    // Errors stay on the frame and the return value is 0 even then, so the caller checks the frame
    // instead.
    if (Drml_Parser_checkError(frame, 0)) return 0;
  }
  return 0;
}

// Attaches the captured tree to the run on top, or destroys it.
long attachTree(DocumentMlContext *ctx, XmlTree *tree) {
  // On success the run owns the tree. Without a run to hold it the tree is destroyed and 0
  // returned: losing the captured source does not stop the load. The -1 serves only to tell this
  // case from a real error.
  if (tree == nullptr) return 0;
  Block *run = topRun(ctx);
  long err = run != nullptr && run->object != nullptr ? Opaque_Edr_RunAnnotation(documentOf(ctx), run->object, tree) : -1;
  if (err != 0) {
    XmlTree_destroy(tree);
    return err == -1 ? 0 : err;
  }
  // Marks the paragraph as holding captured ODT content.
  if (Block *paragraph = Document_innermostBlock(ctx, Block_Paragraph)) paragraph->paragraph.odtKeep = 1;
  return 0;
}

long startItemCapture(Drml_Parser *frame, DocumentMlContext *ctx, const char **attributes, OpenItem *item) {
  item->tree = nullptr;
  // In headers and footers nothing is captured. The tree stays null, and the end handler then
  // leaves out the capture steps.
  if (inHeaderFooter(ctx)) return 0;
  return OdtRuns_startCapture(frame, attributes, &item->tree);
}

// The run properties of a span's character style, for the citation run that interrupts the span.
const RunPr *spanRunPr(Drml_Parser *frame, const char *spanStyle) {
  WordmlGlobalUserData *g = odt::wordmlOf(frame);
  Styles *styles = g != nullptr && g->info != nullptr ? static_cast<Styles *>(g->info->styles) : nullptr;
  const StyleDefinition *def = spanStyle != nullptr ? Styles_findStyleDefinition(styles, spanStyle) : nullptr;
  return def != nullptr ? &def->runPr : nullptr;
}

// Closes the running text, writes the citation run and opens the note itself. The item's kind is
// set as the last step, so after an earlier failure the end handler won't try to close a note that
// was never opened.
void noteStart(Drml_Parser *frame, const char **attributes, OdtInfo *info, DocumentMlContext *ctx, OpenItem *item) {
  long err = startItemCapture(frame, ctx, attributes, item);
  // Each note starts without its own mark, and OdtNote_paragraphReference sets the flag once it
  // has placed it.
  info->noteReference = 0;
  const char *noteClass = odt::attr(attributes, "text:note-class");
  bool endnote = odt::equals(noteClass, "endnote");
  // With an unknown class no note is opened, but the item keeps its tree, so the end handler still
  // finishes the capture.
  if (err != 0 || (!endnote && !odt::equals(noteClass, "footnote"))) {
    Drml_Parser_checkError(frame, err);
    return;
  }
  // The flag is per kind and raised before the work starts, so the separators are made once. They
  // have to precede the citation, which reads the counter they advance.
  uint32_t &made = endnote ? info->endnoteSeparators : info->footnoteSeparators;
  if (made == 0) {
    made = 1;
    createSeparatorNotes(frame, endnote);
    if (Drml_Parser_checkError(frame, 0)) return;
  }
  // Ends the interrupted run and leaves the name of its span style in the item for the end
  // handler.
  err = OdtRuns_endRunInternal(frame, true, &item->spanStyle);
  const char *citation = endnote ? OdtStyles_getEndnoteRefStyleName(frame) : OdtStyles_getFootnoteRefStyleName(frame);
  if (err == 0) err = OdtRuns_openRun(frame, citation);
  Block *run = topRun(ctx);
  if (err == 0 && run != nullptr) {
    // The span's look is laid over the citation run, so a mark within bold text, for instance, is
    // bold as well.
    if (const RunPr *span = spanRunPr(frame, item->spanStyle)) err = RunPr_applyTo(span, run->run.runPr);
    // Reads the counter without raising it. The note opened below takes this same value and raises
    // it, which is how citation and note come to share an id. With 0 and 1 gone to the separators,
    // the first citation gets 2. Opening the note before this line would leave the citation one
    // too high.
    uint32_t counter = endnote ? info->endnoteCount : info->footnoteCount;
    if (endnote)
      run->run.endnoteId = static_cast<int32_t>(counter);
    else
      run->run.footnoteId = static_cast<int32_t>(counter);
    if (err == 0) err = appendPlaceholder(ctx, run);
  }
  if (Drml_Parser_checkError(frame, err)) return;
  // The note takes its id from the counter; the element's own id is not needed, but the handler wants one.
  static const char *kId[] = {"text:id", "", nullptr};
  const char **given = odt::attr(attributes, "text:id") != nullptr ? attributes : kId;
  if (endnote)
    Endnotes_endnoteStart(frame, given);
  else
    Footnotes_footnoteStart(frame, given);
  item->kind = endnote ? kNoteEnd : kNoteFoot;
}

// Handles both the start and the end element of an annotation. The range mark has to stand between
// runs, so the current run is closed, the mark written and a run with the same span style opened
// again. The end element also adds the reference and moves on to the next id.
void annotationMarks(Drml_Parser *frame, const char **attributes, OdtInfo *info, DocumentMlContext *ctx, OpenItem *item) {
  long err = startItemCapture(frame, ctx, attributes, item);
  item->kind = kAnnotation;
  char id[16];
  // Start, end, reference and the annotation's text all use the current count as id, which is why
  // it is raised only after the end mark and the reference are written.
  std::snprintf(id, sizeof id, "%u", info->annotationCount);
  const char *marks[] = {"w:id", id, nullptr};
  bool end = Odt_is(frame, O, "annotation_end");
  char *spanStyle = nullptr;
  if (err == 0) err = OdtRuns_endRunInternal(frame, true, &spanStyle);
  // The style name has not been handed on at this point, so it is freed here.
  if (Drml_Parser_checkError(frame, err)) {
    Pal_Mem_free(spanStyle);
    return;
  }
  if (end)
    Document_commentRangeEnd(frame, marks);
  else
    Document_commentRangeStart(frame, marks);
  // OdtRuns_createRunInternal takes over the style name. For a start element the work ends here.
  if (Drml_Parser_checkError(frame, OdtRuns_createRunInternal(frame, spanStyle)) || !end) return;
  Document_commentReference(frame, marks);
  info->annotationCount++;
  // Author and date belong to the annotation just finished and must not carry over to the next
  // one.
  Pal_Mem_free(info->author);
  info->author = nullptr;
  Pal_Mem_free(info->date);
  info->date = nullptr;
  // The name has gone to the run opened above, so the pointer is cleared before it receives the
  // next one. Closing and reopening the run keeps the following text out of the run that holds the
  // reference.
  spanStyle = nullptr;
  err = OdtRuns_endRunInternal(frame, true, &spanStyle);
  if (err == 0) {
    err = OdtRuns_createRunInternal(frame, spanStyle);
  } else {
    Pal_Mem_free(spanStyle);
  }
  Drml_Parser_checkError(frame, err);
}

}  // namespace

// ---- Notes and annotations -------------------------------------------------------------------------------

void OdtDocument_annotation(Drml_Parser *frame, const char **attributes) {
  OdtInfo *info = Odt_infoOf(frame);
  OdtNotesState *state = notesOf(info);
  DocumentMlContext *ctx = Document_context(frame);
  if (state == nullptr || ctx == nullptr) return;
  // Every start is counted, so that its end finds its own item.
  int32_t depth = state->depth++;
  // Beyond the stack's depth the element is ignored and its end recognises this by the same depth
  // test. After an earlier error the slot is still emptied, so that the end handler doesn't find
  // leftovers in it.
  if (depth >= OdtNotesState::kDepth || Drml_Parser_checkError(frame, 0)) {
    if (depth < OdtNotesState::kDepth) state->items[depth] = OpenItem{nullptr, nullptr, kNoteNone};
    return;
  }
  OpenItem *item = &state->items[depth];
  *item = OpenItem{nullptr, nullptr, kNoteNone};
  if (Odt_is(frame, T, "note"))
    noteStart(frame, attributes, info, ctx, item);
  else
    annotationMarks(frame, attributes, info, ctx, item);
}

// Undoes the start in reverse: the note block, the citation run, then the capture. Cleaning up
// goes on after a failed parse too, since the item owns memory and the parser may still point to
// its tree.
void OdtDocument_annotationEnd(Drml_Parser *frame) {
  OdtInfo *info = Odt_infoOf(frame);
  OdtNotesState *state = notesOf(info);
  DocumentMlContext *ctx = Document_context(frame);
  if (state == nullptr || ctx == nullptr || state->depth == 0) return;
  int32_t depth = --state->depth;
  // The matching start stored no item, so lowering the depth is all there is to do.
  if (depth >= OdtNotesState::kDepth) return;
  OpenItem item = state->items[depth];
  // The local copy is now the sole owner of the tree and the style name.
  state->items[depth] = OpenItem{nullptr, nullptr, kNoteNone};
  // A value of -1 means the parse had failed before. It holds back the steps that build content,
  // and the last line does not report it, since the frame has the error already.
  long err = Drml_Parser_checkError(frame, 0) ? -1 : 0;
  if (err == 0 && (item.kind == kNoteFoot || item.kind == kNoteEnd)) {
    Block *top = topBlock(ctx);
    // Goes by the block that is really on top: if the note's block isn't there, neither end
    // handler is called.
    if (top != nullptr && top->kind == Block_Footnote) Footnotes_footnoteEnd(frame);
    else if (top != nullptr && top->kind == Block_Endnote) Endnotes_endnoteEnd(frame);
    if (!Drml_Parser_checkError(frame, 0)) {
      // The citation run ends, and the text after the note goes on as before it.
      err = OdtRuns_closeRun(frame);
      // The style name passes to the new run, or is freed if none is opened. Either way the
      // pointer is cleared, so that the free further down does not hit it a second time.
      if (err == 0) err = OdtRuns_createRunInternal(frame, item.spanStyle);
      else Pal_Mem_free(item.spanStyle);
      item.spanStyle = nullptr;
    }
  }
  Pal_Mem_free(item.spanStyle);
  if (item.tree != nullptr) {
    // The capture has to be ended before the tree is attached or destroyed, also when the parse
    // has failed.
    long ended = OdtRuns_endCapture(frame, item.tree);
    if (err == 0 && ended == 0 && !Drml_Parser_checkError(frame, 0)) {
      // The run on top is by now the one that continues the text after the note, and it receives
      // the tree.
      err = attachTree(ctx, item.tree);
    } else {
      // If the parser still writes to this tree, it is detached first; otherwise it would go on
      // using freed memory.
      if (Drml_Parser_getXmlTree(frame) == item.tree) Drml_Parser_setXmlTree(frame, nullptr);
      XmlTree_destroy(item.tree);
      if (err == 0) err = ended;
    }
  }
  if (err > 0) Drml_Parser_checkError(frame, err);
}

// Puts the note's own mark at the head of its first paragraph. The noteReference flag, cleared by
// noteStart, keeps later paragraphs of the same note from getting another.
void OdtNote_paragraphReference(Drml_Parser *frame) {
  if (Drml_Parser_checkError(frame, 0)) return;
  OdtInfo *info = Odt_infoOf(frame);
  DocumentMlContext *ctx = Document_context(frame);
  if (info == nullptr || ctx == nullptr || info->noteReference != 0) return;
  // Footnotes are looked for first, and an endnote counts only if no footnote is open. Outside
  // both, or without a run on top, nothing is written and the flag stays clear, so a later call
  // can still place the mark.
  Block *footnote = Document_innermostBlock(ctx, Block_Footnote);
  Block *endnote = footnote == nullptr ? Document_innermostBlock(ctx, Block_Endnote) : nullptr;
  Block *run = topRun(ctx);
  if ((footnote == nullptr && endnote == nullptr) || run == nullptr) return;
  if (footnote != nullptr)
    run->run.footnoteNumber = 1;
  else
    run->run.endnoteNumber = 1;
  info->noteReference = 1;
  long err = appendPlaceholder(ctx, run);
  // The mark keeps a run to itself: the default run is closed, the property targets restored and a
  // new default run opened for the paragraph's text. Only then does the tab follow, so it falls
  // into the new run.
  if (err == 0) err = OdtRuns_endDefaultParagraphRun(frame, true);
  if (err == 0) {
    OdtDocument_restoreTargets(frame);
    err = OdtRuns_openDefaultRun(frame);
  }
  if (Drml_Parser_checkError(frame, err)) return;
  Document_tabEnd(frame);
}

// Each call uses up an id. Code that merely wants to know the next one reads the field, as
// noteStart does for the citation.
uint32_t OdtDocument_getFootnoteIdNum(Drml_Parser *frame) {
  OdtInfo *info = Odt_infoOf(frame);
  return info != nullptr ? info->footnoteCount++ : 0;
}

uint32_t OdtDocument_getEndnoteIdNum(Drml_Parser *frame) {
  OdtInfo *info = Odt_infoOf(frame);
  return info != nullptr ? info->endnoteCount++ : 0;
}

// The id written in the element is ignored; numbers come from the counter of the kind alone, which
// keeps them in step with the citations.
long OdtNote_idHook(Drml_Parser *frame, const char *, int endnote, int32_t *number) {
  if (number == nullptr) return Odt_Err_Missing;
  *number = static_cast<int32_t>(endnote ? OdtDocument_getEndnoteIdNum(frame) : OdtDocument_getFootnoteIdNum(frame));
  return 0;
}

// Stores the text as author or, parsed, as date. The text need not end in a zero byte, hence the
// explicit length. The old value is freed only once the new one exists, so a failure leaves the
// slot as it was.
long parseAuthorAndDate(const char *text, int32_t length, bool author, char **authorSlot, void **dateSlot) {
  if (text == nullptr || length <= 0) return 0;
  if (author) {
    auto *copy = static_cast<char *>(Pal_Mem_malloc(static_cast<size_t>(length) + 1));
    if (copy == nullptr) return Odt_Err_NoMemory;
    std::memcpy(copy, text, static_cast<size_t>(length));
    copy[length] = 0;
    Pal_Mem_free(*authorSlot);
    *authorSlot = copy;
    return 0;
  }
  struct tm when = {};
  char zone[8] = {};
  bool read = Time_parseISO8601Date(text, static_cast<size_t>(length), &when, zone) == 0;
  if (!read) {
    // Fractional seconds the reader refuses: the last '.' becomes 'Z' and what follows goes.
    int32_t dot = -1;
    for (int32_t i = 0; i < length; i++)
      if (text[i] == '.') dot = i;
    if (dot >= 0) {
      // Room for the text before the dot, the 'Z' and the terminator. "T10:20:30.1234567" has its
      // dot at index 9, so 11 bytes hold "T10:20:30Z".
      auto *cut = static_cast<char *>(Pal_Mem_malloc(static_cast<size_t>(dot) + 2));
      if (cut == nullptr) return Odt_Err_NoMemory;
      std::memcpy(cut, text, static_cast<size_t>(dot));
      cut[dot] = 'Z';
      cut[dot + 1] = 0;
      // The refused attempt may have filled some fields, so the structure is cleared before the
      // second one.
      when = {};
      read = Time_parseISO8601Date(cut, static_cast<size_t>(dot) + 1, &when, zone) == 0;
      Pal_Mem_free(cut);
    }
  }
  // A date that can't be read is no error; the slot keeps what it had and the load goes on.
  if (!read) return 0;
  auto *date = static_cast<struct tm *>(Pal_Mem_malloc(sizeof(struct tm)));
  if (date == nullptr) return Odt_Err_NoMemory;
  *date = when;
  Pal_Mem_free(*dateSlot);
  *dateSlot = date;
  return 0;
}

namespace {

// Text of dc:creator or dc:date (the frame is the element that holds the text); 1 author, 2 date, 0 other.
// The element is known by its tag id: its name is given to start handlers only.
int authorOrDate(Drml_Parser *frame) {
  if (Odt_is(frame, Ooxml_Ns_DublinCore, "creator")) return 1;
  if (Odt_is(frame, Ooxml_Ns_DublinCore, "date")) return 2;
  return 0;
}

uint32_t rgbaOf(const Edr_Style_Color &c) {
  // Red goes into the highest byte and alpha into the lowest: 0x12, 0x34, 0x56 and 0xFF give
  // 0x123456FF. The casts come before the shifts, so a red of 128 or more doesn't run into the
  // sign bit of an int.
  return static_cast<uint32_t>(c.r) << 24 | static_cast<uint32_t>(c.g) << 16 | static_cast<uint32_t>(c.b) << 8 | c.a;
}

}  // namespace

// Author and date are parked in the info until the first paragraph text arrives, and that text
// creates the annotation record with them. They therefore have to come before the text. An
// annotation without any text gets no record here.
void OdtComments_charData(Drml_Parser *frame, const char *text, int32_t length) {
  if (Drml_Parser_checkError(frame, 0) || text == nullptr || length <= 0) return;
  OdtInfo *info = Odt_infoOf(frame);
  WordmlGlobalUserData *g = odt::wordmlOf(frame);
  if (info == nullptr || g == nullptr || g->document == nullptr) return;
  int which = authorOrDate(frame);
  if (which != 0) {
    Drml_Parser_checkError(frame, parseAuthorAndDate(text, length, which == 1, &info->author, &info->date));
    return;
  }
  // Only the text of the annotation's paragraphs counts, not the layout between its elements.
  if (Odt_is(frame, O, "annotation") || Odt_is(frame, O, "annotation_end")) return;
  Edr *doc = g->document;
  auto id = static_cast<int32_t>(info->annotationCount);
  uint32_t colour = 0;
  long err = 0;
  // The colour itself is not needed: a failing query shows that no record with this id exists yet.
  // Records made below get a colour, so later pieces of text skip the creation.
  if (Edr_Annotation_getFillColour(doc, id, &colour) != 0) {
    int32_t made = id;
    err = Edr_Annotation_add(doc, 0, 0, info->author, static_cast<const struct tm *>(info->date), &made, nullptr,
                             nullptr, nullptr);
    int32_t authorId = 0;
    if (err == 0) err = Edr_Annotation_getAuthorId(doc, made, &authorId);
    if (err == 0) {
      Edr_Style_Color pale{};
      // The colour follows from the author's id, so annotations with the same author id look
      // alike.
      TrackChanges_getAuthorColor(authorId, 1, &pale);
      err = Edr_Annotation_setFillColour(doc, made, rgbaOf(pale));
    }
    if (err == 0) err = Edr_Annotation_setPopupPosition(doc, made, kPopupX, kPopupY);
  }
  // Text may arrive in several pieces, and each is added to what the record holds.
  if (err == 0) err = Edr_Annotation_appendContent(doc, id, text, static_cast<size_t>(length));
  Drml_Parser_checkError(frame, err);
}

// ---- Tracked changes ---------------------------------------------------------------------------------------

namespace {

// Tracked changes are read only while the document context shows them. The handlers below ask here
// first, so otherwise no descriptions are gathered.
bool tracking(Drml_Parser *frame) {
  DocumentMlContext *ctx = Document_context(frame);
  return ctx != nullptr && ctx->trackChanges != 0;
}

OdtTrackedChanges *changesOf(OdtInfo *info) {
  return info != nullptr ? static_cast<OdtTrackedChanges *>(info->trackedChanges) : nullptr;
}

// The change being described or, in the body, the one in force. It points into the array of
// changes and is not owned.
OdtTrackedChange *currentOf(Drml_Parser *frame) {
  OdtInfo *info = Odt_infoOf(frame);
  return info != nullptr ? static_cast<OdtTrackedChange *>(info->currentChange) : nullptr;
}

}  // namespace

void OdtTrackedChanges_destroy(OdtInfo *info) {
  OdtTrackedChanges *changes = changesOf(info);
  if (changes == nullptr) return;
  for (int32_t i = 0; i < changes->count; i++) {
    Pal_Mem_free(changes->items[i].id);
    Pal_Mem_free(changes->items[i].author);
    Pal_Mem_free(changes->items[i].date);
  }
  Pal_Mem_free(changes->items);
  Pal_Mem_free(changes);
  info->trackedChanges = nullptr;
  // The pointer led into the array just freed, so it has to go as well.
  info->currentChange = nullptr;
}

void OdtDocument_trackedChanges(Drml_Parser *frame, const char **) {
  if (Drml_Parser_checkError(frame, 0) || !tracking(frame)) return;
  OdtInfo *info = Odt_infoOf(frame);
  if (info == nullptr) return;
  // A further element of this kind adds to the list already there instead of replacing it.
  if (info->trackedChanges == nullptr) {
    info->trackedChanges = Pal_Mem_calloc(1, sizeof(OdtTrackedChanges));
    if (info->trackedChanges == nullptr) {
      Drml_Parser_checkError(frame, Odt_Err_NoMemory);
      return;
    }
  }
  info->currentChange = nullptr;
}

void OdtDocument_trackedChangesEnd(Drml_Parser *frame) {
  if (OdtInfo *info = Odt_infoOf(frame); info != nullptr && tracking(frame)) info->currentChange = nullptr;
}

void OdtDocument_changedRegion(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0) || !tracking(frame)) return;
  OdtInfo *info = Odt_infoOf(frame);
  OdtTrackedChanges *changes = changesOf(info);
  const char *id = odt::attr(attributes, "xml:id");
  // xml:id comes first and text:id is the fallback. Without either the region is dropped, since no
  // mark in the body could refer to it.
  if (id == nullptr) id = odt::attr(attributes, "text:id");
  if (changes == nullptr || id == nullptr) return;
  // Growing may move the array, which makes older pointers into it invalid; currentChange is set
  // anew below for that reason.
  long err = odt::grow(&changes->items, changes->count, &changes->capacity, OdtStyles_GrowStep);
  char *copied = err == 0 ? odt::copy(id) : nullptr;
  // Null both when the array could not grow and when the id could not be copied, so one test
  // covers the two.
  if (copied == nullptr) {
    Drml_Parser_checkError(frame, Odt_Err_NoMemory);
    return;
  }
  OdtTrackedChange *change = &changes->items[changes->count];
  *change = OdtTrackedChange{copied, static_cast<uint32_t>(changes->count), nullptr, nullptr, 0};
  changes->count++;
  // The description's elements that follow fill in this change.
  info->currentChange = change;
}

void OdtDocument_TrackedChangeType(Drml_Parser *frame, const char **) {
  if (Drml_Parser_checkError(frame, 0) || !tracking(frame)) return;
  // Shown changes show what was deleted: its paragraphs are read as the body's are, where they stand.
  bool deletion = Odt_is(frame, T, "deletion");
  // Done before the change is looked up, so deleted paragraphs are read even if their region had
  // no usable id.
  if (deletion) Drml_Parser_setFallback(frame);
  OdtTrackedChange *change = currentOf(frame);
  if (change == nullptr) return;
  if (Odt_is(frame, T, "insertion"))
    change->type = OdtChange_Insertion;
  else if (deletion)
    change->type = OdtChange_Deletion;
  else if (Odt_is(frame, T, "format_change"))
    change->type = OdtChange_Format;
}

// Author and date wait in the info, as they do for annotations, until OdtDocument_changeInfoEnd
// moves them to the change.
void OdtTrackedChanges_charData(Drml_Parser *frame, const char *text, int32_t length) {
  if (Drml_Parser_checkError(frame, 0) || !tracking(frame)) return;
  OdtInfo *info = Odt_infoOf(frame);
  int which = authorOrDate(frame);
  if (info == nullptr || which == 0) return;
  Drml_Parser_checkError(frame, parseAuthorAndDate(text, length, which == 1, &info->author, &info->date));
}

void OdtDocument_changeInfoEnd(Drml_Parser *frame) {
  OdtInfo *info = Odt_infoOf(frame);
  if (info == nullptr) return;
  OdtTrackedChange *change = tracking(frame) ? currentOf(frame) : nullptr;
  if (change != nullptr) {
    Pal_Mem_free(change->author);
    Pal_Mem_free(change->date);
    // The strings are moved, not copied. Values from an earlier description of the same change are
    // freed just above, and the info's slots are cleared below so that nothing is freed twice.
    change->author = info->author;
    change->date = info->date;
  } else {
    // With no change to receive them the values are dropped, or they would turn up in the next
    // annotation or change.
    Pal_Mem_free(info->author);
    Pal_Mem_free(info->date);
  }
  info->author = nullptr;
  info->date = nullptr;
}

void OdtDocument_changeStart(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0) || !tracking(frame)) return;
  OdtInfo *info = Odt_infoOf(frame);
  OdtTrackedChanges *changes = changesOf(info);
  if (info == nullptr) return;
  // Cleared before the search, so a mark with an unknown id leaves no change in force instead of
  // the previous one.
  info->currentChange = nullptr;
  const char *id = odt::attr(attributes, "text:change-id");
  for (int32_t i = 0; changes != nullptr && id != nullptr && i < changes->count; i++) {
    // The first change with this id wins.
    if (odt::equals(changes->items[i].id, id)) {
      info->currentChange = &changes->items[i];
      break;
    }
  }
}

void OdtDocument_changeEnd(Drml_Parser *frame, const char **) {
  if (OdtInfo *info = Odt_infoOf(frame); info != nullptr && tracking(frame)) info->currentChange = nullptr;
}

// The string still belongs to the change; callers must neither free it nor keep it past the life
// of the list.
const char *OdtDocument_getTrackedChangeAuthor(Drml_Parser *frame) {
  OdtTrackedChange *change = currentOf(frame);
  return change != nullptr ? change->author : nullptr;
}

const void *OdtDocument_getTrackedChangeDate(Drml_Parser *frame) {
  OdtTrackedChange *change = currentOf(frame);
  return change != nullptr ? change->date : nullptr;
}

int32_t OdtDocument_getTrackedChangeIdNum(Drml_Parser *frame) {
  OdtTrackedChange *change = currentOf(frame);
  // The position in the list serves as the number, the first change being 0; -1 means none is in
  // force.
  return change != nullptr ? static_cast<int32_t>(change->index) : -1;
}

// Answers the three questions in one call. An output the caller doesn't want may be null.
void OdtDocument_trackedChange(Drml_Parser *frame, const char **author, const void **date, int32_t *id) {
  if (author != nullptr) *author = OdtDocument_getTrackedChangeAuthor(frame);
  if (date != nullptr) *date = OdtDocument_getTrackedChangeDate(frame);
  if (id != nullptr) *id = OdtDocument_getTrackedChangeIdNum(frame);
}

namespace {

// The kind of the change in force while changes are shown; 0 for none.
uint32_t shownChangeType(Drml_Parser *frame) {
  OdtTrackedChange *change = tracking(frame) ? currentOf(frame) : nullptr;
  return change != nullptr ? change->type : 0;
}

}  // namespace

// Opens a deletion or insertion block around the span that follows. Format changes are left to
// OdtTrackedChanges_spanRun, because they attach to a run that doesn't exist yet at this point.
void OdtTrackedChanges_spanStart(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  // Without a paragraph the span opens no run, so there is nothing for a change to hold.
  if (Document_innermostBlock(Document_context(frame), Block_Paragraph) == nullptr) return;
  uint32_t type = shownChangeType(frame);
  if (type == OdtChange_Deletion)
    Document_del(frame, attributes);
  else if (type == OdtChange_Insertion)
    Document_ins(frame, attributes);
}

void OdtTrackedChanges_spanRun(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0) || shownChangeType(frame) != OdtChange_Format) return;
  // The change is recorded in the properties of the run on top, so the span has to have opened its
  // run by now. Start and end follow at once, as nothing is nested in between.
  if (topRun(Document_context(frame)) == nullptr) return;
  Document_rPrChange(frame, attributes);
  Document_rPrChangeEnd(frame);
}

// The span's run has to be closed beforehand; with the run still on top neither test matches and
// the block stays open.
void OdtTrackedChanges_spanEnd(Drml_Parser *frame) {
  if (Drml_Parser_checkError(frame, 0)) return;
  // The block tells what the span opened: the change in force may have ended inside the span.
  Block *top = topBlock(Document_context(frame));
  if (top != nullptr && top->kind == Block_Deletion)
    Document_delEnd(frame);
  else if (top != nullptr && top->kind == Block_Insertion)
    Document_insEnd(frame);
}

long OdtNotes_initialise(OdtInfo *info) {
  if (info == nullptr) return Odt_Err_Missing;
  if (info->notesState != nullptr) return 0;
  // Zeroed memory is a valid empty state: depth 0, no trees, and kNoteNone in every slot.
  info->notesState = Pal_Mem_calloc(1, sizeof(OdtNotesState));
  return info->notesState != nullptr ? 0 : Odt_Err_NoMemory;
}

void OdtNotes_finalise(OdtInfo *info) {
  OdtNotesState *state = notesOf(info);
  if (state != nullptr) {
    // If the parse stopped inside a note, its item still owns a tree and a style name. Both limits
    // are needed, because the depth also counts starts that got no slot.
    for (int32_t i = 0; i < state->depth && i < OdtNotesState::kDepth; i++) {
      XmlTree_destroy(state->items[i].tree);
      Pal_Mem_free(state->items[i].spanStyle);
    }
    Pal_Mem_free(state);
    info->notesState = nullptr;
  }
  // Runs even without notes state, since the tracked changes are held separately.
  OdtTrackedChanges_destroy(info);
}
