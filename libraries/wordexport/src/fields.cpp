// Fields (simple, or begin, instruction, separate and end runs), the opening tags of tracked changes with
// their id, author and date, and the comments part written from the document's annotations.
#include "writer.h"

#include "edr/annotations.h"
#include "edr/edr-locks.h"
#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/privdata.h"
#include "edr/style.h"
#include "edr/trackchanges.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/time.h"
#include "save_state.h"
#include "wordexport/schema_maps.h"
#include "wordexport/xmlutil.h"
#include "wordml/fields.h"
#include "wordml/wordml.h"

#include <cstring>
#include <ctime>

namespace {

// Returns 0 both when the object has no parent and when the parent is not a group, so the field
// writers treat 0 like an unknown container and write nothing. The parent comes back as a handle
// and has to be released once it was obtained.
uint32_t parentType(Edr *document, Edr_Object *object) {
  Edr_Object *parent = nullptr;
  if (Edr_Obj_getParent(document, object, &parent) != 0 || parent == nullptr) return 0;
  uint32_t type = 0;
  if (Edr_Obj_isGroup(document, parent)) Edr_Obj_getGroupType(document, parent, &type);
  Edr_Obj_releaseHandle(document, parent);
  return type;
}

// Tests the pointers in the order they are reached, so saveState is not read through a null
// context. Both field writers turn a failure into error 16.
bool checkContext(const Export_WriterContext *c) {
  return c != nullptr && c->saveState != nullptr && c->saveState->document != nullptr && c->writer != nullptr;
}

// The ISO 8601 text of a time; empty for none.
void dateText(const struct tm &time, char *buffer, size_t size) {
  // Emptied first, so that callers can tell a date that was not formatted by its empty text. The
  // size must be at least 1.
  buffer[0] = 0;
  Time_ISO8601Date_toString(&time, buffer, size);
}

}  // namespace

// The form depends on the parent: under a hyperlink or paragraph the field is a w:fldSimple left
// open for its content, in a text group it is a series of w:fldChar runs, and elsewhere nothing is
// written. Export_Field_writeFieldEnd makes the same choice from the same parent, so both have to
// change together or the elements no longer balance.
long Export_Field_writeFieldBegin(Export_WriterContext *c, Edr_Object *group) {
  if (!checkContext(c)) return 16;
  if (group == nullptr) return 8;
  Edr *document = c->saveState->document;
  XmlWriter *w = c->writer;
  void *data = nullptr;
  Edr_Obj_getPrivData(document, group, &data);
  const auto *field = static_cast<const Field *>(data);
  const char *instruction = field != nullptr && field->instruction != nullptr ? field->instruction : "";
  const uint32_t type = parentType(document, group);
  if (type == Wordml_Group_hyperlink || type == Wordml_Group_paragraph) {
    long err = XmlWriter_startElement(w, "w:fldSimple");
    if (err == 0) err = XmlWriter_attribute(w, "w:instr", instruction);
    return err;
  }
  if (type != Wordml_Group_textGroup) return 0;
  // Repeated in both new runs below, since the formatting in a w:r applies to that run alone. A
  // field without private data gets runs without properties.
  const RunPr *runPr = field != nullptr ? &field->runPr : nullptr;
  long err = Export_writeElementWithAttrs(w, "w:fldChar", 1, "w:fldCharType", "begin");
  // Export_writeElementWithAttrs writes a complete element, so this closes the w:r the caller had
  // open. The instruction then gets a run of its own, and the third run stays open after the
  // separate mark to take the field's result.
  if (err == 0) err = XmlWriter_endElement(w);
  if (err == 0) err = XmlWriter_startElement(w, "w:r");
  if (err == 0 && runPr != nullptr) err = Export_RunPr_write(runPr, w, nullptr);
  if (err == 0) err = XmlWriter_startElement(w, "w:instrText");
  // Instructions commonly begin or end with a space, as in " PAGE ", which a reader may drop
  // without this attribute.
  if (err == 0) err = XmlWriter_attribute(w, "xml:space", "preserve");
  if (err == 0) err = XmlWriter_characters(w, instruction, strlen(instruction));
  if (err == 0) err = XmlWriter_endElement(w);
  if (err == 0) err = XmlWriter_endElement(w);
  if (err == 0) err = XmlWriter_startElement(w, "w:r");
  if (err == 0 && runPr != nullptr) err = Export_RunPr_write(runPr, w, nullptr);
  if (err == 0) err = Export_writeElementWithAttrs(w, "w:fldChar", 1, "w:fldCharType", "separate");
  return err;
}

// Closes the w:fldSimple, or puts the end mark into the run that is open at that moment and leaves
// closing that run to the caller.
long Export_Field_writeFieldEnd(Export_WriterContext *c, Edr_Object *group) {
  if (!checkContext(c)) return 16;
  if (group == nullptr) return 8;
  const uint32_t type = parentType(c->saveState->document, group);
  if (type == Wordml_Group_hyperlink || type == Wordml_Group_paragraph) return XmlWriter_endElement(c->writer);
  if (type == Wordml_Group_textGroup)
    return Export_writeElementWithAttrs(c->writer, "w:fldChar", 1, "w:fldCharType", "end");
  return 0;
}

// Leaves the element open after its attributes; the caller adds the changed content and closes it.
long Export_writeTrackChangeTag(XmlWriter *w, Export_SaveState *state, Edr_Object *group, const char *name) {
  if (w == nullptr || state == nullptr || group == nullptr || name == nullptr) return 16;
  Edr *document = state->document;
  long err = XmlWriter_startElement(w, name);
  if (err != 0) return err;
  int32_t id = 0;
  if (Edr_Obj_getStyleNumber(document, group, Edr_Style_PropertyType_WenaxChangeId, &id) != 0) id = 0;
  int32_t authorId = 0;
  // Author id 0 counts as a real author, so a missing one becomes -1. The name lookup is then left
  // out and w:author is written empty.
  if (Edr_Obj_getStyleNumber(document, group, Edr_Style_PropertyType_WenaxAuthorId, &authorId) != 0) authorId = -1;
  char number[16];
  err = XmlWriter_attribute(w, "w:id", Export_Schema_MapSt_decimalNumber(id, number, sizeof number));
  char *author = authorId >= 0 ? TrackChanges_getAuthorName(state->context, authorId) : nullptr;
  if (err == 0) err = XmlWriter_attribute(w, "w:author", author != nullptr ? author : "");
  Pal_Mem_free(author);
  struct tm time {};
  if (err == 0 && Edr_Annotation_getTimestampStruct(document, id, &time) == 0) {
    char date[32];
    dateText(time, date, sizeof date);
    if (date[0] != 0) err = XmlWriter_attribute(w, "w:date", date);
  }
  return err;
}

namespace {

// Ends the walk at the first annotation that is neither a footnote nor an endnote; data points to
// the int that Export_hasComments returns.
long checkForComments(Edr_AnnotationRecord *record, int *stop, void *data) {
  if (Edr_getAnnotationFootnote(record) || Edr_getAnnotationEndnote(record)) return 0;
  *static_cast<int *>(data) = 1;
  *stop = 1;
  return 0;
}

// Takes the writer into the enumeration and the first error out of it, as Export_Comments_write
// does not read the enumeration's own result.
struct CommentWalk {
  XmlWriter *writer;
  long err;
};

long writeComment(Edr_AnnotationRecord *record, int *stop, void *data) {
  auto *walk = static_cast<CommentWalk *>(data);
  // Returning 0 without setting stop passes over this record and lets the walk go on to the next.
  if (!Edr_getAnnotationPersistent(record) || Edr_getAnnotationFootnote(record) || Edr_getAnnotationEndnote(record))
    return 0;
  XmlWriter *w = walk->writer;
  char number[16];
  long err = XmlWriter_startElement(w, "w:comment");
  if (err == 0)
    err = XmlWriter_attribute(w, "w:id",
                              Export_Schema_MapSt_decimalNumber(Edr_getAnnotationIdx(record), number, sizeof number));
  char *author = nullptr;
  if (err == 0) Edr_Annotation_getAuthorFromRecord(record, &author);
  if (err == 0) err = XmlWriter_attribute(w, "w:author", author != nullptr ? author : "");
  Pal_Mem_free(author);
  struct tm time {};
  if (err == 0 && Edr_Annotation_getTimestampStructFromRecord(record, &time) == 0) {
    char date[32];
    dateText(time, date, sizeof date);
    if (date[0] != 0) err = XmlWriter_attribute(w, "w:date", date);
  }
  // This markup goes out as ready text, so the writer's element calls do not close it: the string
  // written after the content has to end the same w:t, w:r and w:p by hand. An annotation without
  // content still gets the whole frame, around an empty w:t.
  if (err == 0)
    err = XmlWriter_text(w,
                         "<w:p><w:pPr><w:pStyle w:val=\"CommentText\"/></w:pPr><w:r><w:rPr><w:rStyle "
                         "w:val=\"CommentReference\"/></w:rPr><w:annotationRef/></w:r><w:r><w:t>");
  char *content = nullptr;
  if (err == 0) err = Edr_Annotation_getContentFromRecord(record, &content);
  if (err == 0 && content != nullptr) err = XmlWriter_characters(w, content, strlen(content));
  Pal_Mem_free(content);
  if (err == 0) err = XmlWriter_text(w, "</w:t></w:r></w:p>");
  if (err == 0) err = XmlWriter_endElement(w);
  if (err != 0) {
    walk->err = err;
    *stop = 1;
  }
  return err;
}

}  // namespace

int Export_hasComments(Edr *document) {
  int found = 0;
  if (document == nullptr || Edr_readLockDocument(document) != 0) return 0;
  Edr_Annotation_enumerate(document, checkForComments, &found);
  Edr_readUnlockDocument(document);
  return found;
}

long Export_Comments_write(Export_SaveState *state, XmlWriter *w) {
  if (state == nullptr || w == nullptr) return 16;
  long err = XmlWriter_startDocument(w, "1.0", "UTF-8", "yes");
  if (err == 0) err = Export_writeXmlNamespace(w);
  if (err == 0) err = XmlWriter_startElement(w, "w:comments");
  if (err != 0) return err;
  CommentWalk walk{w, 0};
  err = Edr_readLockDocument(state->document);
  if (err != 0) return err;
  Edr_Annotation_enumerate(state->document, writeComment, &walk);
  // Unlocked before walk.err is looked at, so that a comment that failed to write does not leave
  // the document locked.
  Edr_readUnlockDocument(state->document);
  if (walk.err != 0) return walk.err;
  return XmlWriter_endDocument(w);
}
