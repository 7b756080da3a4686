// The save-back records with their create, destroy, copy, merge and dump operations, the document record
// of an import, and their attachment to model objects as private data.
#include "wordml/saveback.h"

#include "wordml/hooks.h"
#include "wordml/parse_state.h"
#include "wordml/stsh.h"

#include "edr/privdata.h"
#include "wordml/wordml.h"

#include "edr/groupdata.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "pal/mem.h"
#include "text/utf8.h"
#include "wordml/colors.h"
#include "wordml/styles.h"
#include "wordml/word_edit.h"
#include "pal/ustr.h"
#include "xml/xmltree.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <type_traits>

namespace {

// Gives zero-filled memory and runs no constructor. The records rely on the zeros: tree and name
// pointers start NULL and flags start clear, so a record can be destroyed right after creation.
template <typename T>
T *allocate() {
  return static_cast<T *>(Pal_Mem_calloc(1, sizeof(T)));
}

// A dump text on the engine heap, cut at the longest a dump may be.
char *dumpText(const char *format, ...) __attribute__((format(printf, 1, 2)));
char *dumpText(const char *format, ...) {
  // The extra byte is for the terminator. vsnprintf gets the same size, so longer text is cut and
  // still ends in a zero.
  char *text = static_cast<char *>(Pal_Mem_malloc(Wordml_DumpMaxLength + 1));
  if (text == nullptr) return nullptr;
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, Wordml_DumpMaxLength + 1, format, args);
  va_end(args);
  return text;
}

// Private-data callbacks.
void destroyParagraph(void *data) { Wordml_Paragraph_destroy(static_cast<Wordml_Paragraph *>(data)); }
// The typed local is needed because a Wordml_Paragraph pointer cannot be filled in through a void
// pointer's address. On failure it is still NULL, so the caller of the callback receives no
// half-made record.
long copyParagraph(void *data, void **copy) {
  Wordml_Paragraph *made = nullptr;
  long err = Wordml_Paragraph_copy(static_cast<Wordml_Paragraph *>(data), &made);
  *copy = made;
  return err;
}
// The object is not needed for the text, but the callback type demands the parameter. The run and
// picture versions follow the same form.
char *dumpParagraph(void *data, Edr_Object *) { return Wordml_Paragraph_dump(static_cast<Wordml_Paragraph *>(data)); }

void destroyRun(void *data) { Wordml_Run_destroy(static_cast<Wordml_Run *>(data)); }
long copyRun(void *data, void **copy) {
  Wordml_Run *made = nullptr;
  long err = Wordml_Run_copy(static_cast<Wordml_Run *>(data), &made);
  *copy = made;
  return err;
}
char *dumpRun(void *data, Edr_Object *) { return Wordml_Run_dump(static_cast<Wordml_Run *>(data)); }

void destroyPict(void *data) { Wordml_Pict_destroy(static_cast<Wordml_Pict *>(data)); }
long copyPict(void *data, void **copy) {
  Wordml_Pict *made = nullptr;
  long err = Wordml_Pict_copy(static_cast<Wordml_Pict *>(data), &made);
  *copy = made;
  return err;
}
char *dumpPict(void *data, Edr_Object *) { return Wordml_Pict_dump(static_cast<Wordml_Pict *>(data)); }

// Besides releasing the record, its address identifies table-of-contents records. These are
// attached without copy and dump callbacks.
void destroyToc(void *data) { Wordml_Toc_destroy(static_cast<Wordml_Toc *>(data)); }

// The object's record of the kind its destroy callback names, made and attached when it has none. 8 when
// the object carries private data of another kind.
template <typename T>
long recordOf(Edr *document, Edr_Object *object, Edr_PrivDestroyFn destroy, Edr_PrivCopyFn copy, Edr_PrivDumpFn dump,
              long (*make)(Edr *, T **), T **record) {
  *record = nullptr;
  // Private data is an untyped pointer, so the kind has to be established from the callbacks
  // before the cast. Existing data is returned as it is; the make function runs only when the
  // object has none.
  void *data = nullptr;
  long err = Edr_Obj_getPrivData(document, object, &data);
  if (err != 0) return err;
  if (data != nullptr) {
    Edr_PrivCopyFn c = nullptr;
    Edr_PrivDumpFn d = nullptr;
    Edr_PrivDestroyFn x = nullptr;
    err = Edr_Obj_getPrivDataCallbacks(document, object, &c, &d, &x);
    if (err != 0) return err;
    // The destroy callback serves as the type tag. Each kind must therefore keep a destroy
    // function of its own: if two kinds shared one, a record of one would be cast to the other.
    if (x != destroy) return Wordml_Err_BadArgument;
    *record = static_cast<T *>(data);
    return 0;
  }
  T *made = nullptr;
  // Nothing has to be freed if this fails, because the create functions fail only when they got no
  // memory and store NULL in that case.
  err = make(document, &made);
  if (err != 0) return err;
  // Ownership passes to the object here. From then on the object's destroy callback releases the
  // record, and callers of this function must treat the returned pointer as borrowed.
  err = Edr_Obj_setPrivData(document, object, made, copy, dump, destroy);
  if (err != 0) {
    // The attachment failed, so the record still belongs to this function and would leak without
    // this call.
    destroy(made);
    return err;
  }
  *record = made;
  return 0;
}

void destroySection(void *data) { Wordml_Section_destroy(static_cast<Wordml_Section *>(data)); }
void destroyHeader(void *data) { Wordml_Header_destroy(static_cast<Wordml_Header *>(data)); }
// The make functions drop the document, which recordOf passes because a paragraph record needs it.
// Wordml_Paragraph_create already has the right signature and is used directly.
long makeSection(Edr *, Wordml_Section **record) { return Wordml_Section_create(record); }
long makeHeader(Edr *, Wordml_Header **record) { return Wordml_Header_create(record); }

void destroyTable(void *data) { Wordml_Table_destroy(static_cast<Wordml_Table *>(data)); }
long copyTable(void *data, void **copy) {
  Wordml_Table *made = nullptr;
  long err = Wordml_Table_copy(static_cast<Wordml_Table *>(data), &made);
  *copy = made;
  return err;
}
void destroyTableRow(void *data) { Wordml_TableRow_destroy(static_cast<Wordml_TableRow *>(data)); }
long copyTableRow(void *data, void **copy) {
  Wordml_TableRow *made = nullptr;
  long err = Wordml_TableRow_copy(static_cast<Wordml_TableRow *>(data), &made);
  *copy = made;
  return err;
}
void destroyTableCell(void *data) { Wordml_TableCell_destroy(static_cast<Wordml_TableCell *>(data)); }
long copyTableCell(void *data, void **copy) {
  Wordml_TableCell *made = nullptr;
  long err = Wordml_TableCell_copy(static_cast<Wordml_TableCell *>(data), &made);
  *copy = made;
  return err;
}
long makeTable(Edr *, Wordml_Table **record) { return Wordml_Table_create(record); }
long makeTableRow(Edr *, Wordml_TableRow **record) { return Wordml_TableRow_create(record); }
long makeTableCell(Edr *, Wordml_TableCell **record) { return Wordml_TableCell_create(record); }

long makeRun(Edr *, Wordml_Run **record) { return Wordml_Run_create(record); }
long makePict(Edr *, Wordml_Pict **record) { return Wordml_Pict_create(record); }
long makeToc(Edr *, Wordml_Toc **record) { return Wordml_Toc_create(record); }

}  // namespace

// ---- Paragraphs ------------------------------------------------------------------------------------------------

long Wordml_Paragraph_create(Edr *document, Wordml_Paragraph **record) {
  // The result is stored before the memory check, so after an allocation failure the caller holds
  // NULL, which the destroy function accepts. The document given here becomes the owner that
  // Wordml_Paragraph_copy reads back from the properties.
  if (record == nullptr) return Wordml_Record_Err_BadArgument;
  auto *r = allocate<Wordml_Paragraph>();
  *record = r;
  if (r == nullptr) return Wordml_Record_Err_NoMemory;
  ParagraphPr_initialise(document, &r->paragraphPr);
  RunPr_initialise(&r->markRunPr);
  return 0;
}

// The two property sets are finalised before the block that contains them is freed. NULL is
// accepted, which lets the copy function call this whether or not creation succeeded.
void Wordml_Paragraph_destroy(Wordml_Paragraph *record) {
  if (record == nullptr) return;
  ParagraphPr_finalise(&record->paragraphPr);
  RunPr_finalise(&record->markRunPr);
  Pal_Mem_free(record);
}

// Builds a fresh record for the same owner and applies the source's properties to it, so the two
// records can be destroyed independently. A failure at any step ends in one place that destroys
// the partial copy and returns NULL through the out parameter.
long Wordml_Paragraph_copy(const Wordml_Paragraph *record, Wordml_Paragraph **copy) {
  if (record == nullptr || copy == nullptr) return Wordml_Record_Err_BadArgument;
  Wordml_Paragraph *c = nullptr;
  long err = Wordml_Paragraph_create(record->paragraphPr.owner, &c);
  if (err == 0) err = ParagraphPr_applyTo(&record->paragraphPr, &c->paragraphPr);
  if (err == 0) err = RunPr_applyTo(&record->markRunPr, &c->markRunPr);
  if (err != 0) {
    Wordml_Paragraph_destroy(c);
    *copy = nullptr;
    return err;
  }
  // Fields outside the two property sets are carried over by hand; a new plain field in the record
  // has to be added here to survive a copy.
  c->continuesPrevious = record->continuesPrevious;
  c->drawingOnly = record->drawingOnly;
  *copy = c;
  return 0;
}

// Applies the given properties on top of those the record has. To replace them instead, the old
// set must first be finalised and initialised again, as Opaque_Edr_Paragraph does.
long Wordml_Paragraph_addPpr(Wordml_Paragraph *record, const ParagraphPr *pPr) {
  if (record == nullptr || pPr == nullptr) return Wordml_Record_Err_BadArgument;
  return ParagraphPr_applyTo(pPr, &record->paragraphPr);
}

long Wordml_Paragraph_addRpr(Wordml_Paragraph *record, const RunPr *rPr) {
  if (record == nullptr || rPr == nullptr) return Wordml_Record_Err_BadArgument;
  return RunPr_applyTo(rPr, &record->markRunPr);
}

char *Wordml_Paragraph_dump(const Wordml_Paragraph *record) {
  if (record == nullptr) return nullptr;
  const char *font = record->markRunPr.fontAscii;
  // A record without an ASCII font is replaced by a literal here, because passing NULL for %s is
  // undefined behaviour.
  return dumpText("ParagraphPr: fontAscii=%s +++", font != nullptr ? font : "(null)");
}

// ---- Runs ------------------------------------------------------------------------------------------------------

long Wordml_Run_create(Wordml_Run **record) {
  // Same contract as for paragraphs, but a run's properties need no owner document. The
  // zero-filled block already gives cleared flags and a NULL annotation tree.
  if (record == nullptr) return Wordml_Record_Err_BadArgument;
  auto *r = allocate<Wordml_Run>();
  *record = r;
  if (r == nullptr) return Wordml_Record_Err_NoMemory;
  RunPr_initialise(&r->runPr);
  return 0;
}

// The record owns its annotation tree as well as its properties, so both go before the block
// itself.
void Wordml_Run_destroy(Wordml_Run *record) {
  if (record == nullptr) return;
  RunPr_finalise(&record->runPr);
  XmlTree_destroy(record->annotationXml);
  Pal_Mem_free(record);
}

// Follows the paragraph copy: create, apply, and on failure destroy the partial record, which may
// be NULL if creation was what failed.
long Wordml_Run_copy(const Wordml_Run *record, Wordml_Run **copy) {
  if (record == nullptr || copy == nullptr) return Wordml_Record_Err_BadArgument;
  Wordml_Run *c = nullptr;
  long err = Wordml_Run_create(&c);
  if (err == 0) err = RunPr_applyTo(&record->runPr, &c->runPr);
  if (err != 0) {
    Wordml_Run_destroy(c);
    *copy = nullptr;
    return err;
  }
  c->runFlags = record->runFlags;
  *copy = c;
  return 0;
}

// Merges rather than replaces; Opaque_Edr_updateRunFromStyleRule instead writes single fields of
// the same property set directly.
long Wordml_Run_addRpr(Wordml_Run *record, const RunPr *rPr) {
  if (record == nullptr || rPr == nullptr) return Wordml_Record_Err_BadArgument;
  return RunPr_applyTo(rPr, &record->runPr);
}

char *Wordml_Run_dump(const Wordml_Run *record) {
  if (record == nullptr) return nullptr;
  // The size is printed in the half-points it is stored in, so 12 pt text shows as 24hps.
  return dumpText("RunPr: sz = %uhps +++", record->runPr.sz);
}

// ---- Pictures and content controls -----------------------------------------------------------------------------

long Wordml_Pict_create(Wordml_Pict **record) {
  if (record == nullptr) return Wordml_Record_Err_BadArgument;
  *record = allocate<Wordml_Pict>();
  return *record != nullptr ? 0 : Wordml_Record_Err_NoMemory;
}

// The picture's tree belongs to the record, so a tree handed to Opaque_Edr_Pict must not be
// destroyed by its giver afterwards.
void Wordml_Pict_destroy(Wordml_Pict *record) {
  if (record == nullptr) return;
  XmlTree_destroy(record->pictXml);
  Pal_Mem_free(record);
}

long Wordml_Pict_copy(const Wordml_Pict *record, Wordml_Pict **copy) {
  if (record == nullptr || copy == nullptr) return Wordml_Record_Err_BadArgument;
  Wordml_Pict *c = nullptr;
  long err = Wordml_Pict_create(&c);
  // The tree is cloned and not shared, because each record destroys its own tree. Two records with
  // one pointer would free it twice.
  if (err == 0) err = XmlTree_clone(record->pictXml, &c->pictXml);
  if (err != 0) {
    Wordml_Pict_destroy(c);
    // Cleared after the destroy so that the common exit below stores NULL, and not a dangling
    // pointer, together with the error.
    c = nullptr;
  }
  *copy = c;
  return err;
}

char *Wordml_Pict_dump(const Wordml_Pict *record) { return record != nullptr ? dumpText("Pict: +++") : nullptr; }

long Wordml_Toc_create(Wordml_Toc **record) {
  if (record == nullptr) return Wordml_Record_Err_BadArgument;
  *record = allocate<Wordml_Toc>();
  return *record != nullptr ? 0 : Wordml_Record_Err_NoMemory;
}

// Both trees, for the start and the end properties of the content control, are owned by the
// record.
void Wordml_Toc_destroy(Wordml_Toc *record) {
  if (record == nullptr) return;
  XmlTree_destroy(record->sdtPrXml);
  XmlTree_destroy(record->sdtEndPrXml);
  Pal_Mem_free(record);
}

// ---- The document ----------------------------------------------------------------------------------------------

long Wordml_Document_create(Wordml_Document **record) {
  if (record == nullptr) return Wordml_Record_Err_BadArgument;
  *record = allocate<Wordml_Document>();
  return *record != nullptr ? 0 : Wordml_Record_Err_NoMemory;
}

// Releases the models through the registered hooks, since their types are handled elsewhere. A
// model without a hook is left alone, a case that Wordml_Document_createFromInfo avoids by not
// taking such a model. The style sheet and the rule count are not released here.
void Wordml_Document_destroy(Wordml_Document *record) {
  if (record == nullptr) return;
  const Wordml_Hooks &hooks = *Wordml_getHooks();
  if (record->theme != nullptr && hooks.themeDestroy != nullptr) hooks.themeDestroy(record->theme);
  if (record->settings != nullptr && hooks.settingsDestroy != nullptr) hooks.settingsDestroy(record->settings);
  if (record->styles != nullptr && hooks.stylesDestroy != nullptr) hooks.stylesDestroy(record->styles);
  if (record->numbering != nullptr && hooks.numberingDestroy != nullptr) hooks.numberingDestroy(record->numbering);
  if (record->edit != nullptr && hooks.editDestroy != nullptr) hooks.editDestroy(record->edit);
  Pal_Mem_free(record);
}

// The untyped form used as a private-data callback. documentRecordOf recognises the document
// record by this function's address, so the record has to be attached to the root with exactly
// this callback.
void Wordml_Opaque_destroyDocument(void *record) { Wordml_Document_destroy(static_cast<Wordml_Document *>(record)); }

// Turns the import's parse information into a document record by moving the models over, not
// copying them. Numbering, styles, settings and theme change owner one by one, so afterwards the
// information holds just what could not be moved.
long Wordml_Document_createFromInfo(WordmlInfo *info, void **record) {
  if (info == nullptr || record == nullptr) return Wordml_Record_Err_BadArgument;
  *record = nullptr;
  Wordml_Document *d = nullptr;
  long err = Wordml_Document_create(&d);
  if (err != 0) return err;
  const Wordml_Hooks &hooks = *Wordml_getHooks();
  // A model whose release is unknown here stays with the information, which frees it.
  auto move = [](void *&from, auto *&to, bool releasable) {
    // Without a release hook the record could not free the model, so the move is refused and the
    // source pointer stays valid.
    if (from == nullptr || !releasable) return;
    // The source pointers are untyped, so the target's own pointer type decides the cast.
    to = static_cast<std::remove_reference_t<decltype(*to)> *>(from);
    // Clearing the source is what makes this a move: with both pointers set, the information and
    // the record would each free the model.
    from = nullptr;
  };
  move(info->numbering, d->numbering, hooks.numberingDestroy != nullptr);
  move(info->styles, d->styles, hooks.stylesDestroy != nullptr);
  move(info->settings, d->settings, hooks.settingsDestroy != nullptr);
  move(info->theme, d->theme, hooks.themeDestroy != nullptr);
  // The parsed style information itself stays with its owner; just its sheet and its rule counter
  // are taken over, and its pointer is not cleared.
  if (info->stsh != nullptr) {
    d->sheet = info->stsh->sheet;
    d->ruleCount = info->stsh->counter;
  }
  *record = d;
  return 0;
}

// ---- Attachment --------------------------------------------------------------------------------------------

long Opaque_Edr_Paragraph(Edr *document, Edr_Object *object, const ParagraphPr *pPr, const RunPr *markRPr,
                          int32_t flags) {
  // Attaches or refreshes a paragraph's record. NULL for either property set means that the stored
  // one is kept, so a caller can update the paragraph's properties, the mark's properties or just
  // the flags.
  if (document == nullptr || object == nullptr) return Wordml_Record_Err_BadArgument;
  Wordml_Paragraph *record = nullptr;
  long err = recordOf<Wordml_Paragraph>(document, object, destroyParagraph, copyParagraph, dumpParagraph,
                                        Wordml_Paragraph_create, &record);
  if (err != 0) return err;
  // Given properties replace what the record held.
  if (pPr != nullptr) {
    // The owner is read first because it lives inside the properties about to be finalised and is
    // needed to initialise them again.
    Edr *owner = record->paragraphPr.owner;
    ParagraphPr_finalise(&record->paragraphPr);
    ParagraphPr_initialise(owner, &record->paragraphPr);
    err = ParagraphPr_applyTo(pPr, &record->paragraphPr);
  }
  // The mark's properties are left as they were if the paragraph's could not be applied.
  if (err == 0 && markRPr != nullptr) {
    RunPr_finalise(&record->markRunPr);
    RunPr_initialise(&record->markRunPr);
    err = RunPr_applyTo(markRPr, &record->markRunPr);
  }
  // Assigned, not combined: each call replaces the earlier value, unlike the flags of a run.
  record->continuesPrevious = flags;
  return err;
}

// In contrast to paragraphs, properties given here are applied on top of what the record holds, so
// several calls for one run accumulate.
long Opaque_Edr_Run(Edr *document, Edr_Object *object, const RunPr *rPr, int32_t flags) {
  if (document == nullptr || object == nullptr) return Wordml_Record_Err_BadArgument;
  Wordml_Run *record = nullptr;
  long err = recordOf<Wordml_Run>(document, object, destroyRun, copyRun, dumpRun, makeRun, &record);
  if (err != 0) return err;
  if (rPr != nullptr) err = RunPr_applyTo(rPr, &record->runPr);
  // Three flags are let through and other bits are discarded. They are OR-ed in, so a later call
  // with 0 does not clear a page break noted earlier.
  record->runFlags |= static_cast<uint32_t>(flags) &
                      (Wordml_Run_LastRenderedPageBreak | Wordml_Run_ClearAllBreak | Wordml_Run_CustomMarkFollows);
  return err;
}

// On success the object's record owns the tree. If the record cannot be had, the function returns
// before touching the tree, which then still belongs to the caller.
long Opaque_Edr_Pict(Edr *document, Edr_Object *object, XmlTree *tree) {
  if (document == nullptr || object == nullptr) return Wordml_Record_Err_BadArgument;
  Wordml_Pict *record = nullptr;
  long err = recordOf<Wordml_Pict>(document, object, destroyPict, copyPict, dumpPict, makePict, &record);
  if (err != 0) return err;
  // Passing the tree the record already holds must do nothing, since destroying the old tree first
  // would free the one about to be stored. A NULL tree keeps the current one.
  if (tree != nullptr && tree != record->pictXml) {
    XmlTree_destroy(record->pictXml);
    record->pictXml = tree;
  }
  return 0;
}

long Opaque_Edr_Toc(Edr *document, Edr_Object *object, XmlTree *start, XmlTree *end) {
  if (document == nullptr) return Wordml_Record_Err_BadArgument;
  if (object == nullptr) return Wordml_Err_BadArgument;
  Wordml_Toc *record = nullptr;
  // The two NULLs are the copy and dump callbacks, which this kind of record does not have.
  long err = recordOf<Wordml_Toc>(document, object, destroyToc, nullptr, nullptr, makeToc, &record);
  if (err != 0) return err;
  // The start and end trees are replaced independently. Content-control ends can thus be supplied
  // in a later call without losing the start properties.
  if (start != nullptr && start != record->sdtPrXml) {
    XmlTree_destroy(record->sdtPrXml);
    record->sdtPrXml = start;
  }
  if (end != nullptr && end != record->sdtEndPrXml) {
    XmlTree_destroy(record->sdtEndPrXml);
    record->sdtEndPrXml = end;
  }
  return 0;
}

// ---- Sections and headers ----------------------------------------------------------------------------------

long Wordml_Section_create(Wordml_Section **record) {
  if (record == nullptr) return Wordml_Record_Err_BadArgument;
  auto *r = allocate<Wordml_Section>();
  *record = r;
  if (r == nullptr) return Wordml_Record_Err_NoMemory;
  // Just the property set needs initialising; the section and font trees are NULL from the
  // allocation and arrive later by separate calls.
  SectionPr_initialise(&r->sectionPr);
  return 0;
}

// Releases the properties and both trees, the one taken by Opaque_Edr_Section and the one taken by
// Opaque_Edr_SectionFonts.
void Wordml_Section_destroy(Wordml_Section *record) {
  if (record == nullptr) return;
  SectionPr_finalise(&record->sectionPr);
  XmlTree_destroy(record->sectionXml);
  XmlTree_destroy(record->fontsXml);
  Pal_Mem_free(record);
}

// Merges into the stored properties, so repeated calls for one section add up.
long Wordml_Section_addSectPr(Wordml_Section *record, const SectionPr *sectPr) {
  if (record == nullptr || sectPr == nullptr) return Wordml_Record_Err_BadArgument;
  return SectionPr_applyTo(sectPr, &record->sectionPr);
}

long Wordml_Header_create(Wordml_Header **record) {
  if (record == nullptr) return Wordml_Record_Err_BadArgument;
  *record = allocate<Wordml_Header>();
  return *record != nullptr ? 0 : Wordml_Record_Err_NoMemory;
}

// The part name is a heap copy made by Wordml_Header_addPartName, so it is freed with the record.
void Wordml_Header_destroy(Wordml_Header *record) {
  if (record == nullptr) return;
  Pal_Mem_free(record->partName);
  Pal_Mem_free(record);
}

long Wordml_Header_addPartName(Wordml_Header *record, const char16_t *name) {
  if (record == nullptr || name == nullptr) return Wordml_Record_Err_BadArgument;
  // The copy is made before the old name is freed. If memory runs out the record keeps its old
  // name, and passing the record's own name is harmless.
  char16_t *copy = ustrdup(name);
  if (copy == nullptr) return Wordml_Record_Err_NoMemory;
  Pal_Mem_free(record->partName);
  record->partName = copy;
  return 0;
}

// Properties are merged into the section's record, while a given tree replaces the earlier one and
// becomes the record's own.
long Opaque_Edr_Section(Edr *document, Edr_Object *object, const SectionPr *sectPr, XmlTree *tree) {
  if (document == nullptr) return Wordml_Record_Err_BadArgument;
  if (object == nullptr) return Wordml_Err_BadArgument;
  Wordml_Section *record = nullptr;
  long err = recordOf<Wordml_Section>(document, object, destroySection, nullptr, nullptr, makeSection, &record);
  if (err != 0) return err;
  if (sectPr != nullptr) err = Wordml_Section_addSectPr(record, sectPr);
  if (tree != nullptr && tree != record->sectionXml) {
    XmlTree_destroy(record->sectionXml);
    record->sectionXml = tree;
  }
  return err;
}

long Opaque_Edr_Header(Edr *document, Edr_Object *object, const char16_t *partName) {
  // Unlike the optional arguments of the other attachments, the part name is required, so no
  // header record is made without a name.
  if (document == nullptr || partName == nullptr) return Wordml_Record_Err_BadArgument;
  if (object == nullptr) return Wordml_Err_BadArgument;
  Wordml_Header *record = nullptr;
  long err = recordOf<Wordml_Header>(document, object, destroyHeader, nullptr, nullptr, makeHeader, &record);
  if (err != 0) return err;
  return Wordml_Header_addPartName(record, partName);
}

// Returns the tree the object's record keeps, or NULL. The pointer is borrowed: it stays the
// record's, and is gone once the record is destroyed or given another tree.
XmlTree *Opaque_Edr_getXmlTree(Edr *document, Edr_Object *object) {
  if (document == nullptr || object == nullptr) return nullptr;
  void *data = nullptr;
  Edr_PrivCopyFn c = nullptr;
  Edr_PrivDumpFn d = nullptr;
  Edr_PrivDestroyFn x = nullptr;
  if (Edr_Obj_getPrivData(document, object, &data) != 0 || data == nullptr) return nullptr;
  if (Edr_Obj_getPrivDataCallbacks(document, object, &c, &d, &x) != 0) return nullptr;
  // Starting from 0 lets the result of the type query be ignored: should the call leave it
  // untouched, the callback checks below still decide what the data is.
  uint32_t type = 0;
  (void)Edr_Obj_getGroupType(document, object, &type);
  if (type == Wordml_Group_section || type == Wordml_Group_columnSection)
    return x == destroySection ? static_cast<Wordml_Section *>(data)->sectionXml : nullptr;
  // For a picture or a content control the destroy callback alone names the record type. From a
  // table of contents just the start tree is returned; Opaque_Edr_getTocXmlTree gives both.
  if (x == destroyPict) return static_cast<Wordml_Pict *>(data)->pictXml;
  if (x == destroyToc) return static_cast<Wordml_Toc *>(data)->sdtPrXml;
  return nullptr;
}

// ---- Tables, rows and cells --------------------------------------------------------------------------------

long Wordml_Table_create(Wordml_Table **record) {
  // A table record pairs the table's properties with its column grid, and both need initialising
  // before anything is applied to them.
  if (record == nullptr) return Wordml_Record_Err_BadArgument;
  auto *r = allocate<Wordml_Table>();
  *record = r;
  if (r == nullptr) return Wordml_Record_Err_NoMemory;
  TablePr_initialise(&r->tablePr);
  TableGrid_initialise(&r->grid);
  return 0;
}

long Wordml_TableRow_create(Wordml_TableRow **record) {
  if (record == nullptr) return Wordml_Record_Err_BadArgument;
  auto *r = allocate<Wordml_TableRow>();
  *record = r;
  if (r == nullptr) return Wordml_Record_Err_NoMemory;
  TableRowPr_initialise(&r->rowPr);
  // A row carries a second set of table properties for its exceptions to the table's own, which is
  // why it uses the table property type.
  TablePr_initialise(&r->exceptions);
  return 0;
}

long Wordml_TableCell_create(Wordml_TableCell **record) {
  if (record == nullptr) return Wordml_Record_Err_BadArgument;
  auto *r = allocate<Wordml_TableCell>();
  *record = r;
  if (r == nullptr) return Wordml_Record_Err_NoMemory;
  TableCellPr_initialise(&r->cellPr);
  return 0;
}

void Wordml_Table_destroy(Wordml_Table *record) {
  if (record == nullptr) return;
  TablePr_finalise(&record->tablePr);
  TableGrid_finalise(&record->grid);
  Pal_Mem_free(record);
}

// Must match the two initialise calls of the create function; the same pairing holds for tables
// and cells.
void Wordml_TableRow_destroy(Wordml_TableRow *record) {
  if (record == nullptr) return;
  TableRowPr_finalise(&record->rowPr);
  TablePr_finalise(&record->exceptions);
  Pal_Mem_free(record);
}

void Wordml_TableCell_destroy(Wordml_TableCell *record) {
  if (record == nullptr) return;
  TableCellPr_finalise(&record->cellPr);
  Pal_Mem_free(record);
}

// A NULL source is accepted here and gives a freshly initialised record, whereas the paragraph,
// run and picture copies reject it. The out parameter is cleared first, so it is NULL on each
// failure after the argument check.
long Wordml_Table_copy(const Wordml_Table *src, Wordml_Table **copy) {
  if (copy == nullptr) return Wordml_Record_Err_BadArgument;
  *copy = nullptr;
  Wordml_Table *c = nullptr;
  long err = Wordml_Table_create(&c);
  if (err == 0 && src != nullptr) err = TablePr_applyTo(&src->tablePr, &c->tablePr);
  if (err == 0 && src != nullptr) err = TableGrid_applyTo(&src->grid, &c->grid);
  if (err != 0) {
    // The pointer is NULL when creation itself failed, and the destroy function accepts that.
    Wordml_Table_destroy(c);
    return err;
  }
  *copy = c;
  return 0;
}

// Works like the table copy, with the row's properties and its table exceptions as the two parts.
long Wordml_TableRow_copy(const Wordml_TableRow *src, Wordml_TableRow **copy) {
  if (copy == nullptr) return Wordml_Record_Err_BadArgument;
  *copy = nullptr;
  Wordml_TableRow *c = nullptr;
  long err = Wordml_TableRow_create(&c);
  if (err == 0 && src != nullptr) err = TableRowPr_applyTo(&src->rowPr, &c->rowPr);
  if (err == 0 && src != nullptr) err = TablePr_applyTo(&src->exceptions, &c->exceptions);
  if (err != 0) {
    Wordml_TableRow_destroy(c);
    return err;
  }
  *copy = c;
  return 0;
}

// Works like the table copy, with the cell's properties as the single part.
long Wordml_TableCell_copy(const Wordml_TableCell *src, Wordml_TableCell **copy) {
  if (copy == nullptr) return Wordml_Record_Err_BadArgument;
  *copy = nullptr;
  Wordml_TableCell *c = nullptr;
  long err = Wordml_TableCell_create(&c);
  if (err == 0 && src != nullptr) err = TableCellPr_applyTo(&src->cellPr, &c->cellPr);
  if (err != 0) {
    Wordml_TableCell_destroy(c);
    return err;
  }
  *copy = c;
  return 0;
}

// The add functions for tables, rows and cells apply new properties over the stored ones and
// return the error of that step unchanged.
long Wordml_Table_addTblPr(Wordml_Table *record, const TablePr *tablePr) {
  if (record == nullptr || tablePr == nullptr) return Wordml_Record_Err_BadArgument;
  return TablePr_applyTo(tablePr, &record->tablePr);
}

long Wordml_Table_addTblGrid(Wordml_Table *record, const TableGrid *grid) {
  if (record == nullptr || grid == nullptr) return Wordml_Record_Err_BadArgument;
  return TableGrid_applyTo(grid, &record->grid);
}

long Wordml_TableRow_addTrPr(Wordml_TableRow *record, const TableRowPr *rowPr) {
  if (record == nullptr || rowPr == nullptr) return Wordml_Record_Err_BadArgument;
  return TableRowPr_applyTo(rowPr, &record->rowPr);
}

// The exceptions go into a set of their own, so they do not mix with the properties of the row.
long Wordml_TableRow_addTblPrEx(Wordml_TableRow *record, const TablePr *tablePr) {
  if (record == nullptr || tablePr == nullptr) return Wordml_Record_Err_BadArgument;
  return TablePr_applyTo(tablePr, &record->exceptions);
}

long Wordml_TableCell_addTcPr(Wordml_TableCell *record, const TableCellPr *cellPr) {
  if (record == nullptr || cellPr == nullptr) return Wordml_Record_Err_BadArgument;
  return TableCellPr_applyTo(cellPr, &record->cellPr);
}

// Makes the record if needed and applies whichever parts are given. The steps are chained on the
// error, which also keeps the NULL record of a failed recordOf from being used.
long Opaque_Edr_Table(Edr *document, Edr_Object *object, const TablePr *tablePr, const TableGrid *grid) {
  if (document == nullptr) return Wordml_Record_Err_BadArgument;
  if (object == nullptr) return Wordml_Err_BadArgument;
  Wordml_Table *record = nullptr;
  long err = recordOf<Wordml_Table>(document, object, destroyTable, copyTable, nullptr, makeTable, &record);
  if (err == 0 && tablePr != nullptr) err = Wordml_Table_addTblPr(record, tablePr);
  if (err == 0 && grid != nullptr) err = Wordml_Table_addTblGrid(record, grid);
  return err;
}

// Row properties and table exceptions can be supplied in one call or in two, since NULL leaves the
// corresponding part alone.
long Opaque_Edr_TableRow(Edr *document, Edr_Object *object, const TableRowPr *rowPr, const TablePr *exceptions) {
  if (document == nullptr) return Wordml_Record_Err_BadArgument;
  if (object == nullptr) return Wordml_Err_BadArgument;
  Wordml_TableRow *record = nullptr;
  long err =
      recordOf<Wordml_TableRow>(document, object, destroyTableRow, copyTableRow, nullptr, makeTableRow, &record);
  if (err == 0 && rowPr != nullptr) err = Wordml_TableRow_addTrPr(record, rowPr);
  if (err == 0 && exceptions != nullptr) err = Wordml_TableRow_addTblPrEx(record, exceptions);
  return err;
}

// Called without properties it just makes sure that the cell has a record.
long Opaque_Edr_TableCell(Edr *document, Edr_Object *object, const TableCellPr *cellPr) {
  if (document == nullptr) return Wordml_Record_Err_BadArgument;
  if (object == nullptr) return Wordml_Err_BadArgument;
  Wordml_TableCell *record = nullptr;
  long err =
      recordOf<Wordml_TableCell>(document, object, destroyTableCell, copyTableCell, nullptr, makeTableCell, &record);
  if (err == 0 && cellPr != nullptr) err = Wordml_TableCell_addTcPr(record, cellPr);
  return err;
}

// A pure lookup: it attaches nothing, and returns NULL both for an object without private data and
// for one that holds another kind. The result is borrowed from the object.
Wordml_Table *Opaque_Edr_getTable(Edr *document, Edr_Object *object) {
  if (document == nullptr || object == nullptr) return nullptr;
  void *data = nullptr;
  Edr_PrivCopyFn c = nullptr;
  Edr_PrivDumpFn d = nullptr;
  Edr_PrivDestroyFn x = nullptr;
  if (Edr_Obj_getPrivData(document, object, &data) != 0 || data == nullptr) return nullptr;
  if (Edr_Obj_getPrivDataCallbacks(document, object, &c, &d, &x) != 0 || x != destroyTable) return nullptr;
  return static_cast<Wordml_Table *>(data);
}

namespace {

// The record of the object when its private data was attached with the given destroy callback.
void *recordWith(Edr *document, Edr_Object *object, Edr_PrivDestroyFn destroy) {
  // Turns each failure into NULL, so a caller cannot tell an engine error from a missing record.
  // existingRecord below is the variant that reports the error.
  if (document == nullptr || object == nullptr) return nullptr;
  void *data = nullptr;
  Edr_PrivCopyFn c = nullptr;
  Edr_PrivDumpFn d = nullptr;
  Edr_PrivDestroyFn x = nullptr;
  if (Edr_Obj_getPrivData(document, object, &data) != 0 || data == nullptr) return nullptr;
  if (Edr_Obj_getPrivDataCallbacks(document, object, &c, &d, &x) != 0 || x != destroy) return nullptr;
  return data;
}

}  // namespace

// The cast is justified by the destroy callback that recordWith has compared; the same goes for
// the cell lookup.
Wordml_TableRow *Opaque_Edr_getTableRow(Edr *document, Edr_Object *object) {
  return static_cast<Wordml_TableRow *>(recordWith(document, object, destroyTableRow));
}

Wordml_TableCell *Opaque_Edr_getTableCell(Edr *document, Edr_Object *object) {
  return static_cast<Wordml_TableCell *>(recordWith(document, object, destroyTableCell));
}

// ---- Further attachments -----------------------------------------------------------------------------------

long Opaque_Edr_RunAnnotation(Edr *document, Edr_Object *object, XmlTree *tree) {
  // Gives a run its annotation tree, making the run record if there is none, so it can be called
  // before or after Opaque_Edr_Run. The record then owns the tree.
  if (document == nullptr) return Wordml_Record_Err_BadArgument;
  if (object == nullptr || tree == nullptr) return Wordml_Err_BadArgument;
  Wordml_Run *record = nullptr;
  long err = recordOf<Wordml_Run>(document, object, destroyRun, copyRun, dumpRun, makeRun, &record);
  if (err != 0) return err;
  // The same tree given twice is left in place, because destroying it first would leave a dangling
  // pointer in the record.
  if (tree != record->annotationXml) {
    XmlTree_destroy(record->annotationXml);
    record->annotationXml = tree;
  }
  return 0;
}

// Does not make a record: the object must already have a section record, so Opaque_Edr_Section has
// to come first. Otherwise the call fails and the tree remains the caller's.
long Opaque_Edr_SectionFonts(Edr *document, Edr_Object *object, XmlTree *tree) {
  if (document == nullptr) return Wordml_Record_Err_BadArgument;
  if (object == nullptr || tree == nullptr) return Wordml_Err_BadArgument;
  void *data = nullptr;
  long err = Edr_Obj_getPrivData(document, object, &data);
  if (err != 0) return err;
  Edr_PrivCopyFn c = nullptr;
  Edr_PrivDumpFn d = nullptr;
  Edr_PrivDestroyFn x = nullptr;
  // Without data there are no callbacks to compare, so the query is skipped and the check below
  // reports the bad argument.
  if (data != nullptr) err = Edr_Obj_getPrivDataCallbacks(document, object, &c, &d, &x);
  if (err != 0) return err;
  if (data == nullptr || x != destroySection) return Wordml_Err_BadArgument;
  auto *record = static_cast<Wordml_Section *>(data);
  if (tree != record->fontsXml) {
    XmlTree_destroy(record->fontsXml);
    record->fontsXml = tree;
  }
  return 0;
}

// An object without a table-of-contents record is no error: the result is 0 and the outputs are
// left untouched, so callers should set them to NULL beforehand. Either output may be omitted, and
// the trees remain owned by the record.
long Opaque_Edr_getTocXmlTree(Edr *document, Edr_Object *object, XmlTree **sdtPr, XmlTree **sdtEndPr) {
  if (document == nullptr || object == nullptr) return Wordml_Record_Err_BadArgument;
  void *data = nullptr;
  Edr_PrivCopyFn c = nullptr;
  Edr_PrivDumpFn d = nullptr;
  Edr_PrivDestroyFn x = nullptr;
  long err = Edr_Obj_getPrivData(document, object, &data);
  if (err == 0 && data != nullptr) err = Edr_Obj_getPrivDataCallbacks(document, object, &c, &d, &x);
  if (err != 0 || data == nullptr || x != destroyToc) return err;
  auto *record = static_cast<Wordml_Toc *>(data);
  if (sdtPr != nullptr) *sdtPr = record->sdtPrXml;
  if (sdtEndPr != nullptr) *sdtEndPr = record->sdtEndPrXml;
  return 0;
}

// Takes and returns untyped pointers so that it fits as a copy callback for string data. A NULL
// string copies to NULL with success; running out of memory gives NULL with an error.
long Opaque_Edr_copyString(void *string, void **copy) {
  if (copy == nullptr) return Wordml_Record_Err_BadArgument;
  *copy = nullptr;
  if (string == nullptr) return 0;
  const char *s = static_cast<const char *>(string);
  // Counts the terminator, so the memcpy below brings it along.
  size_t n = std::strlen(s) + 1;
  char *dup = static_cast<char *>(Pal_Mem_malloc(n));
  if (dup == nullptr) return Wordml_Record_Err_NoMemory;
  std::memcpy(dup, s, n);
  *copy = dup;
  return 0;
}

// ---- Units -------------------------------------------------------------------------------------------------

namespace {

// value * factor / 65536 with halves rounded upward (toward positive infinity).
int32_t roundHalfUp(int32_t value, int64_t factor) {
  // Adding half the divisor and then taking the floor rounds to nearest. With factor 1440, 1024 is
  // exactly 22.5 and gives 23, while -1024 is -22.5 and gives -22. The 64-bit product keeps large
  // lengths from overflowing.
  int64_t scaled = static_cast<int64_t>(value) * factor + 32768;
  int64_t q = scaled / 65536;
  // Integer division truncates toward zero, so negative inexact quotients need one less. For -1000
  // and 1440 the sum is -1407232, the quotient truncates to -21, and this step makes it -22.
  if (scaled % 65536 != 0 && scaled < 0) q -= 1;  // floor
  return static_cast<int32_t>(q);
}

// value * factor / 65536 with halves rounded away from zero.
int32_t roundHalfAway(int32_t value, int64_t factor) {
  // Rounds the magnitude and puts the sign back, so results are symmetric around zero. With factor
  // 144, 2048 is exactly 4.5 and gives 5, and -2048 gives -5.
  int64_t magnitude = static_cast<int64_t>(value) * factor;
  bool negative = magnitude < 0;
  if (negative) magnitude = -magnitude;
  int64_t q = (magnitude + 32768) / 65536;
  return static_cast<int32_t>(negative ? -q : q);
}

// Rounds down without adding a half. With factor 100, 65536 gives 100 and 65535 gives 99; a value
// of -1 gives -1 and not 0.
int32_t floorScaled(int32_t value, int64_t factor) {
  int64_t scaled = static_cast<int64_t>(value) * factor;
  int64_t q = scaled / 65536;
  if (scaled % 65536 != 0 && scaled < 0) q -= 1;
  return static_cast<int32_t>(q);
}

}  // namespace

// A length of 65536 is one inch, which is 1440 twips, 144 half-points or 576 eighths of a point in
// these three conversions. They do not round alike: twips round halves upward and the other two
// round them away from zero, which matters for negative lengths.
int32_t Opaque_Edr_lengthToTwips(int32_t length) { return roundHalfUp(length, 1440); }
int32_t Opaque_Edr_lengthToHalfPoints(int32_t length) { return roundHalfAway(length, 144); }
int32_t Opaque_Edr_lengthToEighthPoints(int32_t length) { return roundHalfAway(length, 576); }

// ---- Run properties from a style rule ----------------------------------------------------------------------

namespace {

using V = Edr_Style_PropertyValue;

// Maps an underline keyword of the style engine to the code kept in RunPr::underline.
struct UnderlineCode {
  V keyword;
  int32_t code;
};
// The codes run from 0 to 17 without 11, which is the code for no underline and has no keyword
// row.
constexpr UnderlineCode kUnderlineCodes[] = {
    {Edr_Style_PropertyValue_Dashed, 0},          {Edr_Style_PropertyValue_DotDotDashThick, 1},
    {Edr_Style_PropertyValue_DotDashThick, 2},    {Edr_Style_PropertyValue_DashedThick, 3},
    {Edr_Style_PropertyValue_DashedLong, 4},      {Edr_Style_PropertyValue_DashedLongThick, 5},
    {Edr_Style_PropertyValue_DotDash, 6},         {Edr_Style_PropertyValue_DotDotDash, 7},
    {Edr_Style_PropertyValue_Dotted, 8},          {Edr_Style_PropertyValue_DottedThick, 9},
    {Edr_Style_PropertyValue_Double, 10},         {Edr_Style_PropertyValue_Underline, 12},
    {Edr_Style_PropertyValue_Thick, 13},          {Edr_Style_PropertyValue_Wave, 14},
    {Edr_Style_PropertyValue_WaveThick, 15},      {Edr_Style_PropertyValue_WaveDouble, 16},
    {Edr_Style_PropertyValue_ByWord, 17},
};
constexpr int32_t kUnderlineNone = 11;

// Maps a text-decoration keyword to the run toggle it stands for.
struct Decoration {
  V keyword;
  int32_t id;
};
constexpr Decoration kDecorations[] = {
    {Edr_Style_PropertyValue_LineThrough, RunPr_Strike},
    {Edr_Style_PropertyValue_DoubleLineThrough, RunPr_DStrike},
    {Edr_Style_PropertyValue_Outset, RunPr_Emboss},
    {Edr_Style_PropertyValue_Inset, RunPr_Imprint},
    {Edr_Style_PropertyValue_Outline, RunPr_Outline},
    {Edr_Style_PropertyValue_Shadow, RunPr_Shadow},
    {Edr_Style_PropertyValue_Overline, RunPr_Overline},
};

// Codes for the vertAlign field, used when the rule names superscript or subscript by keyword and
// not by a length.
constexpr int32_t kVertAlignSuperscript = 1;
constexpr int32_t kVertAlignSubscript = 0;

const Edr_Style_Property *propertyOf(const Edr_StyleRule *rule, Edr_Style_PropertyType id) {
  return Edr_StyleRule_getProperty(rule, id);
}

// An absent property reads as 0, which spares the callers a NULL check before comparing keywords.
uint16_t valueOf(const Edr_Style_Property *p) { return p != nullptr ? Edr_Style_getPropertyValue(p) : 0; }

// Marks the property as given even when it is off, so the run states the off value itself and does
// not leave it open.
void setFlag(RunPr *r, int32_t id, bool on) {
  RunPr_set(r, id);
  RunPr_setToggle(r, id, on ? 1 : 0);
}

// Packs the channels as 0xRRGGBB: red 0x12, green 0x34 and blue 0x56 give 0x123456.
uint32_t rgbOf(Edr_Style_Color c) {
  return (static_cast<uint32_t>(c.r) << 16) | (static_cast<uint32_t>(c.g) << 8) | c.b;
}

}  // namespace

// Rewrites the run's properties from a style rule. Italic, bold, the decorations and the underline
// are written whether or not the rule has them, so absence turns them off. Highlight is removed
// when absent. The remaining properties are touched only if the rule holds them in the expected
// kind. A NULL rule changes nothing and succeeds.
long Opaque_Edr_updateRunFromStyleRule(const Edr_StyleRule *rule, RunPr *runPr) {
  if (rule == nullptr) return 0;
  if (runPr == nullptr) return Wordml_Record_Err_BadArgument;

  setFlag(runPr, RunPr_I, valueOf(propertyOf(rule, Edr_Style_PropertyType_FontStyle)) == Edr_Style_PropertyValue_Italic);
  setFlag(runPr, RunPr_B, valueOf(propertyOf(rule, Edr_Style_PropertyType_FontWeight)) == Edr_Style_PropertyValue_Bold);

  uint16_t decoration = valueOf(propertyOf(rule, Edr_Style_PropertyType_TextDecoration));
  // The rule holds a single decoration keyword, so the flag that equals it goes on and the others
  // are explicitly turned off.
  for (const Decoration &d : kDecorations) setFlag(runPr, d.id, decoration == d.keyword);

  uint16_t underline = valueOf(propertyOf(rule, Edr_Style_PropertyType_WenaxUnderlineType));
  // The default comes before the search, so an absent or unlisted underline keyword ends as none.
  runPr->underline = kUnderlineNone;
  for (const UnderlineCode &u : kUnderlineCodes)
    if (underline == u.keyword) runPr->underline = u.code;
  RunPr_set(runPr, RunPr_Underline);

  if (const Edr_Style_Property *p = propertyOf(rule, Edr_Style_PropertyType_VerticalAlign)) {
    // For values that are not keywords this number tells the kind. A length therefore means a
    // raised or lowered baseline, while the two keywords mean superscript or subscript; other
    // keywords change nothing.
    uint16_t v = valueOf(p);
    if (v == Edr_Style_PropertyValue_Kind_Length) {
      runPr->vertPosition = Edr_Style_getPropertyLength(p);
      RunPr_set(runPr, RunPr_VertPosition);
    } else if (v == Edr_Style_PropertyValue_Super || v == Edr_Style_PropertyValue_Sub) {
      runPr->vertAlign = v == Edr_Style_PropertyValue_Super ? kVertAlignSuperscript : kVertAlignSubscript;
      RunPr_set(runPr, RunPr_VertAlign);
    }
  }

  if (const Edr_Style_Property *p = propertyOf(rule, Edr_Style_PropertyType_FontSize);
      p != nullptr && valueOf(p) == Edr_Style_PropertyValue_Kind_Length) {
    // A negative size is raised to 0, because the field is unsigned and the cast would otherwise
    // give a huge number. A length of 10923 is about 12 pt and gives 24. The rule has one font
    // size, so it is stored for complex scripts too.
    int32_t halfPoints = Opaque_Edr_lengthToHalfPoints(Edr_Style_getPropertyLength(p));
    runPr->sz = runPr->szCs = static_cast<uint32_t>(halfPoints < 0 ? 0 : halfPoints);
    RunPr_set(runPr, RunPr_Sz);
    RunPr_set(runPr, RunPr_SzCs);
  }
  if (const Edr_Style_Property *p = propertyOf(rule, Edr_Style_PropertyType_LetterSpacing);
      p != nullptr && valueOf(p) == Edr_Style_PropertyValue_Kind_Length) {
    runPr->spacing = Opaque_Edr_lengthToTwips(Edr_Style_getPropertyLength(p));
    RunPr_set(runPr, RunPr_Spacing);
  }
  if (const Edr_Style_Property *p = propertyOf(rule, Edr_Style_PropertyType_WenaxGlyphScaleX);
      p != nullptr && valueOf(p) == Edr_Style_PropertyValue_Kind_Length) {
    // Here the length is a factor with 65536 as 1.0, turned into whole percent: 98304 is 1.5 and
    // gives 150.
    runPr->scale = floorScaled(Edr_Style_getPropertyLength(p), 100);
    RunPr_set(runPr, RunPr_Scale);
  }
  if (const Edr_Style_Property *p = propertyOf(rule, Edr_Style_PropertyType_Color);
      p != nullptr && valueOf(p) == Edr_Style_PropertyValue_Kind_Color) {
    // The automatic mark and the theme reference are cleared along with the new value, so neither
    // remains beside the plain colour taken from the rule.
    runPr->color.isAuto = 0;
    runPr->color.rgb = rgbOf(Edr_Style_getPropertyColor(p));
    runPr->color.themeColor = RunPr_NoThemeColor;
    RunPr_set(runPr, RunPr_Color);
  }
  if (const Edr_Style_Property *p = propertyOf(rule, Edr_Style_PropertyType_BackgroundColor);
      p != nullptr && valueOf(p) == Edr_Style_PropertyValue_Kind_Color) {
    Edr_Style_Color colour = Edr_Style_getPropertyColor(p);
    runPr->highlight.rgb = rgbOf(colour);
    // A colour that is no standard colour keeps the old code rather than becoming "none".
    int standard = Edr_Style_getStandardColor(&colour);
    // A transparent colour is sent straight to the no-highlight code, which the next line treats
    // like any colour without a match. The exact rgb is stored above in either case.
    int32_t code = standard != kEdrStyle_StandardColorTransparent ? Wordml_highlightColorFromEdrColor(standard)
                                                                   : Wordml_NoHighlight;
    if (code != Wordml_NoHighlight) runPr->highlight.index = code;
    RunPr_set(runPr, RunPr_Highlight);
  } else {
    // A rule without a background colour removes the highlight mark, so a highlight deleted in the
    // editor does not reappear from the old record.
    RunPr_unset(runPr, RunPr_Highlight);
  }
  if (const Edr_Style_Property *p = propertyOf(rule, Edr_Style_PropertyType_FontFamily);
      p != nullptr && valueOf(p) == Edr_Style_PropertyValue_Kind_String) {
    // The string is this function's to free. It is released as soon as the UTF-8 form exists, and
    // that form is released before the error check, so both exits leave nothing behind.
    char16_t *family = Edr_Style_getPropertyString(p);
    char *utf8 = family != nullptr ? Ustring_unicodeToUtf8(family) : nullptr;
    Pal_Mem_free(family);
    // If there is no string or the conversion yields nothing, the font is left unchanged and the
    // update still succeeds. The family goes into the ASCII slot alone.
    long err = utf8 != nullptr ? RunPr_setFontAscii(runPr, utf8) : 0;
    Pal_Mem_free(utf8);
    if (err != 0) return err;
  }
  return 0;
}

// ---- The edit hooks ----------------------------------------------------------------------------------------

namespace {

// jc codes of paragraphs and tables.
constexpr int32_t kJcCenter = 0;
// These constants are the codes that the paragraph, table and cell records store for alignment,
// layout, width type, border and margin side.
constexpr int32_t kJcLeft = 1;
constexpr int32_t kJcRight = 2;
constexpr int32_t kJcBoth = 3;
constexpr int32_t kTableLayoutFixed = 1;
constexpr int32_t kWidthAuto = 0;
constexpr int32_t kWidthDxa = 1;
constexpr int32_t kBorderSingle = 0;
constexpr int32_t kCellMarginLeft = 0;
constexpr int32_t kCellMarginRight = 1;

// Keywords other than centre, right and justify count as left, so an unknown alignment is written
// as left and not refused.
int32_t jcOf(int32_t keyword) {
  switch (keyword) {
    case Edr_Style_PropertyValue_Center:
      return kJcCenter;
    case Edr_Style_PropertyValue_Right:
      return kJcRight;
    case Edr_Style_PropertyValue_Justify:
      return kJcBoth;
    default:
      return kJcLeft;
  }
}

// Gathers the callback set for paragraph records, so that the edit hooks attach them with the same
// destroy callback as Opaque_Edr_Paragraph and each finds the other's records.
long paragraphRecord(Edr *document, Edr_Object *object, Wordml_Paragraph **record) {
  return recordOf<Wordml_Paragraph>(document, object, destroyParagraph, copyParagraph, dumpParagraph,
                                    Wordml_Paragraph_create, record);
}

// The object's record of one kind, or NULL without making one.
template <typename T>
long existingRecord(Edr *document, Edr_Object *object, Edr_PrivDestroyFn destroy, T **record) {
  *record = nullptr;
  // Differs from recordOf in two ways: it makes nothing, and data of another kind counts as no
  // record, with NULL and success, where recordOf returns an error.
  void *data = nullptr;
  long err = Edr_Obj_getPrivData(document, object, &data);
  if (err != 0 || data == nullptr) return err;
  Edr_PrivCopyFn c = nullptr;
  Edr_PrivDumpFn d = nullptr;
  Edr_PrivDestroyFn x = nullptr;
  err = Edr_Obj_getPrivDataCallbacks(document, object, &c, &d, &x);
  if (err == 0 && x == destroy) *record = static_cast<T *>(data);
  return err;
}

// The border-set bit of a side property: top, right, bottom, left in the order of the style properties.
constexpr int32_t kSideBits[4] = {TblBorders_Top, TblBorders_Right, TblBorders_Bottom, TblBorders_Left};

// Writes one edited style property into the cell's record. The range tests depend on the four side
// ids of each border group being consecutive in the order top, right, bottom, left: the left width
// is 3 past the top width and picks kSideBits[3]. Properties outside these groups are ignored.
void applyCellProperty(TableCellPr *cell, const Edr_Style_Property &p) {
  int32_t id = p.id;
  uint16_t value = Edr_Style_getPropertyValue(&p);
  if (id >= Edr_Style_PropertyType_BorderTopColor && id <= Edr_Style_PropertyType_BorderLeftColor) {
    if (value != Edr_Style_PropertyValue_Kind_Color) return;
    cell->flags |= TableCellPr_Borders;
    TblBorders_setColour(&cell->borders, kSideBits[id - Edr_Style_PropertyType_BorderTopColor], 0,
                         rgbOf(Edr_Style_getPropertyColor(&p)));
  } else if (id >= Edr_Style_PropertyType_BorderTopStyle && id <= Edr_Style_PropertyType_BorderLeftStyle) {
    TblBorders_setStyle(&cell->borders, kSideBits[id - Edr_Style_PropertyType_BorderTopStyle], kBorderSingle);
  } else if (id >= Edr_Style_PropertyType_BorderTopWidth && id <= Edr_Style_PropertyType_BorderLeftWidth) {
    // Border widths are kept in eighths of a point: a length of 910, about 1 pt, becomes 8.
    TblBorders_setWidth(&cell->borders, kSideBits[id - Edr_Style_PropertyType_BorderTopWidth],
                        Opaque_Edr_lengthToEighthPoints(Edr_Style_getPropertyLength(&p)));
  } else if (id == Edr_Style_PropertyType_PaddingLeft || id == Edr_Style_PropertyType_PaddingRight) {
    // Left and right padding become the cell's own margins, converted to twips, with the side
    // passed as a code.
    TableCellPr_setTcMar(cell, Opaque_Edr_lengthToTwips(Edr_Style_getPropertyLength(&p)),
                         id == Edr_Style_PropertyType_PaddingLeft ? kCellMarginLeft : kCellMarginRight);
  } else if (id == Edr_Style_PropertyType_Width) {
    // The width type has to go with the number, since it is what says that the value is in twips.
    TableCellPr_setTcW(cell, Opaque_Edr_lengthToTwips(Edr_Style_getPropertyLength(&p)), kWidthDxa);
  }
}

// The root's document record, or NULL.
Wordml_Document *documentRecordOf(Edr *document) {
  // The root handle obtained here is released before returning, while the record is borrowed from
  // the root object and must not be freed by the caller. Lookup errors and a root without such a
  // record both come back as NULL.
  Edr_Object *root = nullptr;
  if (Edr_getRoot(document, &root) != 0 || root == nullptr) return nullptr;
  Wordml_Document *record = nullptr;
  (void)existingRecord<Wordml_Document>(document, root, Wordml_Opaque_destroyDocument, &record);
  Edr_Obj_releaseHandle(document, root);
  return record;
}

// Whether the paragraph's style chain (with the document defaults under it) gives numbering of its own.
long styleGivesNumbering(Edr *document, const Wordml_Document *root, const ParagraphPr *pPr, bool *gives) {
  *gives = false;
  // A temporary property set holding just the style reference is resolved through the hierarchy.
  // The paragraph's own numbering is kept out, so whatever numbering shows up must come from the
  // style or the defaults.
  ParagraphPr chain;
  ParagraphPr_initialise(document, &chain);
  long err = ParagraphPr_setPStyle(&chain, pPr->styleId);
  if (err == 0) err = Styles_Hierarchy_applyParagraphPr(document, root->styles, root->numbering, nullptr, &chain);
  if (err == 0) *gives = ParagraphPr_isSet(&chain, ParagraphPr_NumId) || ParagraphPr_isSet(&chain, ParagraphPr_Ilvl);
  // Runs on each path once the set is initialised, including after an error, because the style
  // reference may already be stored in it.
  ParagraphPr_finalise(&chain);
  return err;
}

}  // namespace

// The edit hook that carries a change of the model over to the save-back record. The kind decides
// how data is read: an alignment keyword or a length as int32_t, a style rule for runs, or a
// property list for cells. Each case checks the object's group type before a record is made, so a
// wrong object gains no private data. Unknown kinds succeed without effect.
long Opaque_Edr_update(Edr *document, Edr_Object *object, void *data, int32_t kind) {
  if (document == nullptr || data == nullptr) return Wordml_Record_Err_BadArgument;
  if (object == nullptr) return Wordml_Err_BadArgument;
  uint32_t type = 0;
  long err = Edr_Obj_getGroupType(document, object, &type);
  if (err != 0) return err;

  switch (kind) {
    case Opaque_Edr_Update_Alignment:
    case Opaque_Edr_Update_LeftIndent: {
      if (type != Wordml_Group_paragraph) return Wordml_Err_BadArgument;
      Wordml_Paragraph *record = nullptr;
      err = paragraphRecord(document, object, &record);
      if (err != 0) return err;
      ParagraphPr &p = record->paragraphPr;
      int32_t value = *static_cast<const int32_t *>(data);
      // The indent arrives as an engine length and is stored in twips: 32768, half an inch,
      // becomes 720.
      if (kind == Opaque_Edr_Update_LeftIndent) {
        p.left = Opaque_Edr_lengthToTwips(value);
        ParagraphPr_set(&p, ParagraphPr_Left);
        return 0;
      }
      int32_t jc = jcOf(value);
      // In a right-to-left paragraph the start side is the right.
      if ((p.toggles & static_cast<uint32_t>(ParagraphPr_Bidi)) != 0) {
        // Just left and right change places; centred and justified text reads the same in both
        // directions.
        if (jc == kJcLeft)
          jc = kJcRight;
        else if (jc == kJcRight)
          jc = kJcLeft;
      }
      p.jc = jc;
      ParagraphPr_set(&p, ParagraphPr_Jc);
      return 0;
    }
    case Opaque_Edr_Update_RunStyle: {
      // Breaks carry run records as runs do.
      if (type != Wordml_Group_textGroup && type != Wordml_Group_columnBreak && type != Wordml_Group_pageBreak)
        return Wordml_Err_BadArgument;
      Wordml_Run *record = nullptr;
      err = recordOf<Wordml_Run>(document, object, destroyRun, copyRun, dumpRun, makeRun, &record);
      if (err != 0) return err;
      // The record may have been made a moment ago with empty properties, in which case it
      // receives just what the rule conversion writes.
      return Opaque_Edr_updateRunFromStyleRule(static_cast<const Edr_StyleRule *>(data), &record->runPr);
    }
    case Opaque_Edr_Update_TableAlignment: {
      if (type != Wordml_Group_tableRowGroup) return Wordml_Err_BadArgument;
      Wordml_Table *record = nullptr;
      err = recordOf<Wordml_Table>(document, object, destroyTable, copyTable, nullptr, makeTable, &record);
      if (err != 0) return err;
      // The alignment is stored together with a fixed layout and an automatic width, so an update
      // also replaces the layout and width the record held before.
      TablePr_setJc(&record->tablePr, jcOf(*static_cast<const int32_t *>(data)));
      TablePr_setTblLayout(&record->tablePr, kTableLayoutFixed);
      TablePr_setTblW(&record->tablePr, 0, kWidthAuto);
      return 0;
    }
    case Opaque_Edr_Update_CellStyle: {
      if (type != Wordml_Group_tableCell) return Wordml_Err_BadArgument;
      const auto *list = static_cast<const Opaque_Edr_CellProperties *>(data);
      // The list is checked before a record is made. The pointer matters only for a count above 0,
      // so an empty list may come with NULL.
      if (list->count < 0 || list->count > Opaque_Edr_MaxCellProperties ||
          (list->count > 0 && list->properties == nullptr))
        return Wordml_Err_BadArgument;
      Wordml_TableCell *record = nullptr;
      err = recordOf<Wordml_TableCell>(document, object, destroyTableCell, copyTableCell, nullptr, makeTableCell,
                                       &record);
      if (err != 0) return err;
      // Applied in list order, so if a property occurs twice the later one wins.
      for (int32_t i = 0; i < list->count; i++) applyCellProperty(&record->cellPr, list->properties[i]);
      return 0;
    }
    default:
      return 0;
  }
}

// The kinds are a bit set, handled in the order list, indent, cell merge. Removal looks for an
// existing record and does not make one, since an object without a record has nothing to remove.
// List and indent demand a paragraph, while cell merge is passed over on other objects. An error
// ends the call with earlier steps already applied.
long Opaque_Edr_remove(Edr *document, Edr_Object *object, int32_t kinds) {
  if (document == nullptr) return Wordml_Record_Err_BadArgument;
  if (object == nullptr) return Wordml_Err_BadArgument;
  uint32_t type = 0;
  long err = Edr_Obj_getGroupType(document, object, &type);
  if (err != 0) return err;

  if ((kinds & Opaque_Edr_Remove_List) != 0) {
    if (type != Wordml_Group_paragraph) return Wordml_Err_BadArgument;
    Wordml_Paragraph *record = nullptr;
    err = existingRecord<Wordml_Paragraph>(document, object, destroyParagraph, &record);
    if (err != 0) return err;
    if (record != nullptr) {
      ParagraphPr &p = record->paragraphPr;
      // Forgetting the old numbering is not enough, because the style could supply one. An
      // explicit numbering id of 0 is WordprocessingML's way to say that the paragraph is in no
      // list.
      ParagraphPr_unset(&p, ParagraphPr_NumPr);
      ParagraphPr_setNumPr(&p, 0, 0);
      const Wordml_Document *root = documentRecordOf(document);
      if (root == nullptr) return Wordml_Err_BadArgument;
      // The style check needs a loaded style model and a paragraph that names a style; without
      // them the explicit 0 is all that is done.
      if (root->styles != nullptr && ParagraphPr_isSet(&p, ParagraphPr_PStyle) && p.styleId != nullptr) {
        // Only a style that numbers the paragraph by itself loses its reference: the level just set to 0
        // must not count.
        bool gives = false;
        err = styleGivesNumbering(document, root, &p, &gives);
        if (err != 0) return err;
        // Drops the reference to the style just found to number the paragraph; a style without
        // numbering is kept along with its other formatting.
        if (gives) ParagraphPr_unset(&p, ParagraphPr_PStyle);
      }
    }
  }
  if ((kinds & Opaque_Edr_Remove_Indent) != 0) {
    if (type != Wordml_Group_paragraph) return Wordml_Err_BadArgument;
    Wordml_Paragraph *record = nullptr;
    err = existingRecord<Wordml_Paragraph>(document, object, destroyParagraph, &record);
    if (err != 0) return err;
    if (record != nullptr) {
      // Clears the marks of the indents and then gives the left one as an explicit 0, so that an
      // indent inherited from the style is overridden and not merely left open.
      ParagraphPr_unset(&record->paragraphPr, ParagraphPr_AnyIndent);
      record->paragraphPr.left = 0;
      ParagraphPr_set(&record->paragraphPr, ParagraphPr_Left);
    }
  }
  if ((kinds & Opaque_Edr_Remove_CellMerge) != 0 && type == Wordml_Group_tableCell) {
    Wordml_TableCell *record = nullptr;
    err = existingRecord<Wordml_TableCell>(document, object, destroyTableCell, &record);
    if (err != 0) return err;
    // Clearing these three bits marks both merges and the grid span as not given; the cell's other
    // properties stay.
    if (record != nullptr) record->cellPr.flags &= ~(TableCellPr_HMerge | TableCellPr_VMerge | TableCellPr_GridSpan);
  }
  return 0;
}

// Connects the two hooks to an editing context, after which its edits reach the save-back records.
// A NULL context is ignored.
void Opaque_Edr_registerHandler(Word_Edit *context) {
  if (context == nullptr) return;
  context->updatePrivData = Opaque_Edr_update;
  context->removePrivData = Opaque_Edr_remove;
}
