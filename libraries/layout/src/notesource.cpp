// The document model's notes and annotations as layout reads them: its note and annotation stores.
#include "edr/annotations.h"
#include "edr/notes.h"
#include "layout/notes.h"

namespace {

// Carries the caller's callback and its context through the one void pointer the model hands back.
// It lives on the stack of the enumerating lambda, so its address is good only until that
// enumeration returns.
struct EnumerateRun {
  Layout_NoteFn fn;
  void *data;
};

// Unpacks a model record into the plain values layout's callback takes. The callback's result and
// its stop flag pass through unchanged, so the callback controls the enumeration.
long forwardNote(Edr_NoteRecord *record, int *stop, void *data) {
  auto *run = static_cast<EnumerateRun *>(data);
  // The zero and null starts give the callback defined values even where a getter leaves its
  // output unwritten.
  int32_t id = 0, type = 0;
  Edr_Object *group = nullptr;
  Edr_Note_getIdFromRecord(record, &id);
  Edr_Note_getTypeFromRecord(record, &type);
  Edr_Note_getGroupHandleFromRecord(record, &group);
  return run->fn(id, type, group, stop, run->data);
}

struct AnnotationRun {
  Layout_AnnotationFn fn;
  void *data;
};

long forwardAnnotation(Edr_AnnotationRecord *record, int *stop, void *data) {
  auto *run = static_cast<AnnotationRun *>(data);
  return run->fn(Edr_getAnnotationSection(record), Edr_getAnnotationInline(record), Edr_getIndicator(record), stop,
                 run->data);
}

// The initialisers are positional: their order must match the members of Layout_NoteSource. A
// nonzero endnote argument selects the endnote call, zero the footnote one.
const Layout_NoteSource kModelNotes = {
    [](Edr *doc, int endnote) { return endnote ? Edr_Note_normalEndnoteCount(doc) : Edr_Note_normalFootnoteCount(doc); },
    [](Edr *doc, int endnote, Layout_NoteFn fn, void *data) -> long {
      EnumerateRun run{fn, data};
      return endnote ? Edr_Note_endnoteEnumerate(doc, forwardNote, &run)
                     : Edr_Note_footnoteEnumerate(doc, forwardNote, &run);
    },
    [](Edr *doc, int endnote, int32_t id) {
      return endnote ? Edr_Note_getEndnoteGroupHandle(doc, id) : Edr_Note_getFootnoteGroupHandle(doc, id);
    },
    [](Edr *doc, int endnote, Edr_Object *group, int32_t *id) {
      return endnote ? Edr_Object_isEndnoteReference(doc, group, id) : Edr_Object_isFootnoteReference(doc, group, id);
    },
    [](Edr *doc, int endnote, Edr_Object *object) {
      return endnote ? Edr_Object_isEndnote(doc, object, nullptr) : Edr_Object_isFootnote(doc, object, nullptr);
    },
    [](Edr *doc) { return Edr_Annotation_count(doc); },
    [](Edr *doc, Layout_AnnotationFn fn, void *data) -> long {
      AnnotationRun run{fn, data};
      return Edr_Annotation_enumerate(doc, forwardAnnotation, &run);
    },
    [](Edr *, Edr_Object *object) {
      // Both outputs are dropped; layout needs just the yes or no.
      Edr_Object *group = nullptr;
      int popupPlaced = 0;
      return Edr_Object_isAnnotation(object, &group, &popupPlaced);
    },
};

}  // namespace

const Layout_NoteSource *Layout_modelNoteSource(void) { return &kModelNotes; }
