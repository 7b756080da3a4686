// Section properties (w:sectPr), the footnotes and endnotes parts, and the header and footer parts of the
// sections with their relationships and content types.
#include "writer.h"

#include "edr/edr-locks.h"
#include "edr/edr.h"
#include "edr/groupstyle.h"
#include "edr/groupdata.h"
#include "edr/notes.h"
#include "edr/privdata.h"
#include "edr/sections.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "package/opc.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "save_state.h"
#include "text/utf8.h"
#include "wordexport/schema_maps.h"
#include "wordexport/xmlutil.h"
#include "wordml/saveback.h"
#include "wordml/wordml.h"
#include "xml/xmltree.h"

#include <cstring>
#include <vector>

namespace {

using U16 = Export_U16;

// Converts UTF-8 text into a new buffer obtained from Pal_Mem_malloc. The size is counted in
// char16_t units first, then multiplied into bytes. A failed allocation gives null, which the
// caller has to test before using the text as a relationship id.
char16_t *toU16(const char *text) {
  const size_t units = Ustring_getLengthOfUtf8AsUnicode(text);
  auto *out = static_cast<char16_t *>(Pal_Mem_malloc(units * sizeof(char16_t)));
  if (out != nullptr) Ustring_copyUtf8ToUnicode(out, text);
  return out;
}

// Attribute writer with a sticky error. err is seeded with the result of XmlWriter_startElement,
// so after a failed start, or a failed attribute, the later calls do nothing and the first error
// survives. Callers can therefore chain attributes and test err once before ending the element.
struct Attr {
  XmlWriter *w;
  long err = 0;
  void number(const char *name, int32_t value) {
    if (err != 0) return;
    // The longest int32_t in decimal, -2147483648, takes 11 characters plus the terminator, so 16
    // bytes are enough.
    char text[16];
    err = XmlWriter_attribute(w, name, Export_Schema_MapSt_decimalNumber(value, text, sizeof text));
  }
  // A null value omits the attribute without an error. Callers depend on this for absent rsid
  // strings and for number formats that map to no name.
  void text(const char *name, const char *value) {
    if (err == 0 && value != nullptr) err = XmlWriter_attribute(w, name, value);
  }
};

// Writes w:pgMar from the margins whose flag bit is set. An unset margin is left out rather than
// written as 0, since 0 would be a real margin to the reader. With only the top flag set and
// marginTop 1440, the element carries the single attribute w:top="1440".
long writePgMar(const SectionPr *s, XmlWriter *w) {
  constexpr uint32_t kAny = SectionPr_MarginTop | SectionPr_MarginRight | SectionPr_MarginBottom |
                            SectionPr_MarginLeft | SectionPr_HeaderDistance | SectionPr_FooterDistance;
  // Without this test a section that records no margins would still get an empty w:pgMar.
  if ((s->flags & kAny) == 0) return 0;
  Attr a{w, XmlWriter_startElement(w, "w:pgMar")};
  if (s->flags & SectionPr_MarginTop) a.number("w:top", s->marginTop);
  if (s->flags & SectionPr_MarginRight) a.number("w:right", s->marginRight);
  if (s->flags & SectionPr_MarginBottom) a.number("w:bottom", s->marginBottom);
  if (s->flags & SectionPr_MarginLeft) a.number("w:left", s->marginLeft);
  if (s->flags & SectionPr_HeaderDistance) a.number("w:header", s->headerDistance);
  if (s->flags & SectionPr_FooterDistance) a.number("w:footer", s->footerDistance);
  return a.err != 0 ? a.err : XmlWriter_endElement(w);
}

long writePgNumType(const SectionPr *s, XmlWriter *w) {
  if ((s->flags & (SectionPr_PageNumberFormat | SectionPr_PageNumberStart)) == 0) return 0;
  Attr a{w, XmlWriter_startElement(w, "w:pgNumType")};
  // Format 11 writes no w:fmt, but the element itself still appears, with w:start if that flag is
  // set.
  if ((s->flags & SectionPr_PageNumberFormat) != 0 && s->pageNumberFormat != 11)
    a.text("w:fmt", Export_Schema_MapSt_numberFormat(s->pageNumberFormat));
  if (s->flags & SectionPr_PageNumberStart) a.number("w:start", s->pageNumberStart);
  return a.err != 0 ? a.err : XmlWriter_endElement(w);
}

// Writes w:cols and, below it, one w:col per recorded column. The attributes of w:cols have to be
// finished before the loop starts the first child, because a streaming writer cannot go back to
// the parent's start tag.
long writeCols(const SectionPr *s, XmlWriter *w) {
  if ((s->flags & SectionPr_Columns) == 0) return 0;
  Attr a{w, XmlWriter_startElement(w, "w:cols")};
  // Values that match the format's defaults are left out: a single column, no separator line and
  // equal widths. Two unequal columns spaced 720 apart give w:num="2", w:space="720" and
  // w:equalWidth="0".
  if (s->colsNum > 1) a.number("w:num", s->colsNum);
  if (s->separator != 0) a.text("w:sep", "1");
  a.number("w:space", s->colsSpace);
  if (s->equalWidth == 0) a.text("w:equalWidth", "0");
  // The loop shares a.err with the enclosing element, so an error in one column stops the rest and
  // is returned below. A null cols array writes no w:col even if colCount is positive.
  for (int32_t i = 0; a.err == 0 && i < s->colCount && s->cols != nullptr; ++i) {
    a.err = XmlWriter_startElement(w, "w:col");
    a.number("w:w", s->cols[i].width);
    a.number("w:space", s->cols[i].space);
    if (a.err == 0) a.err = XmlWriter_endElement(w);
  }
  return a.err != 0 ? a.err : XmlWriter_endElement(w);
}

// The section's footnote or endnote properties: each child the record has set to something other than the
// value a package without it means (footnotes decimal from 1 at the page bottom, endnotes lower roman from 1
// at the document end, both numbered on), so that a restart on each page or another format survives.
long writeNotePr(const SectionPr *s, XmlWriter *w, bool footnotes) {
  // A section with no note record of this kind writes nothing and reports success.
  const NotePr *n = footnotes ? s->footnotePr : s->endnotePr;
  if (n == nullptr) return 0;
  static const char *const kFootnotePos[] = {"beneathText", "docEnd", "pageBottom", "sectEnd"};
  static const char *const kEndnotePos[] = {"docEnd", "sectEnd"};
  static const char *const kRestart[] = {"continuous", "eachPage", "eachSect"};
  // A property counts as set only if its flag bit is on and its value differs from the default,
  // which depends on the kind of note. Position 2 is the default in kFootnotePos and position 0
  // the default in kEndnotePos, so the two indexes must not be mixed.
  const bool positionSet = (s->flags & (footnotes ? SectionPr_FootnotePosition : SectionPr_EndnotePosition)) != 0 &&
                           n->position != (footnotes ? 2 : 0);
  const bool formatSet = (s->flags & (footnotes ? SectionPr_FootnoteFormat : SectionPr_EndnoteFormat)) != 0 &&
                         n->numberFormat != (footnotes ? 2 : 5);
  const bool startSet = (s->flags & (footnotes ? SectionPr_FootnoteStart : SectionPr_EndnoteStart)) != 0 && n->start != 1;
  const bool restartSet =
      (s->flags & (footnotes ? SectionPr_FootnoteRestart : SectionPr_EndnoteRestart)) != 0 && n->restart != 0;
  const char *position = nullptr;
  // The range tests keep a stored position from indexing past the table for its kind, which has
  // four names for footnotes and two for endnotes. A value outside the range leaves position null,
  // and the child is omitted.
  if (positionSet && footnotes && n->position >= 0 && n->position < 4) position = kFootnotePos[n->position];
  if (positionSet && !footnotes && n->position >= 0 && n->position < 2) position = kEndnotePos[n->position];
  const char *format = formatSet ? Export_Schema_MapSt_numberFormat(n->numberFormat) : nullptr;
  // Restart 1 gives "eachPage" and 2 gives "eachSect". Anything outside 1 to 2 leaves the pointer
  // null and so writes no w:numRestart.
  const char *restart = restartSet && n->restart > 0 && n->restart < 3 ? kRestart[n->restart] : nullptr;
  // The decision to open the element is made after the values are mapped to names, so a flagged
  // property that has no name cannot produce an empty container. For example, footnotes with
  // position 2, start 1 and restart 1 get only w:numRestart, while restart 0 in the same record
  // writes no element at all.
  if (position == nullptr && format == nullptr && !startSet && restart == nullptr) return 0;
  long err = XmlWriter_startElement(w, footnotes ? "w:footnotePr" : "w:endnotePr");
  if (err == 0 && position != nullptr) err = Export_writeElementWithAttrs(w, "w:pos", 1, "w:val", position);
  if (err == 0 && format != nullptr) err = Export_writeElementWithAttrs(w, "w:numFmt", 1, "w:val", format);
  if (err == 0 && startSet) {
    char text[16];
    err = Export_writeElementWithAttrs(w, "w:numStart", 1, "w:val",
                                       Export_Schema_MapSt_decimalNumber(n->start, text, sizeof text));
  }
  if (err == 0 && restart != nullptr) err = Export_writeElementWithAttrs(w, "w:numRestart", 1, "w:val", restart);
  if (err == 0) err = XmlWriter_endElement(w);
  return err;
}

// Two words are consulted: flags says whether the switch was recorded and switches holds its
// value. Both bits must be on, so a switch recorded as off produces the same output as one that
// was never recorded.
long writeSwitch(const SectionPr *s, XmlWriter *w, uint32_t bit, const char *name) {
  if ((s->flags & bit) == 0 || (s->switches & bit) == 0) return 0;
  return Export_writeElementWithAttrs(w, name, 0);
}

// Any one of the three grid flags causes the whole element to be written, with the line pitch and
// character spacing included even when they are 0.
long writeDocGrid(const SectionPr *s, XmlWriter *w) {
  constexpr uint32_t kAny = SectionPr_GridLines | SectionPr_GridLinesAndChars | SectionPr_GridSnapToChars;
  if ((s->flags & kAny) == 0) return 0;
  static const char *const kTypes[] = {nullptr, "lines", "linesAndChars", "snapToChars"};
  Attr a{w, XmlWriter_startElement(w, "w:docGrid")};
  // The range test keeps the index inside kTypes and off its null first entry. Another gridType
  // still writes the element, without w:type.
  if (s->gridType >= 1 && s->gridType <= 3) a.text("w:type", kTypes[s->gridType]);
  a.number("w:linePitch", s->gridLinePitch);
  a.number("w:charSpace", s->gridCharSpace);
  return a.err != 0 ? a.err : XmlWriter_endElement(w);
}

// Replay of the recorded children: only the page borders and their sides, the section type and the
// text direction are copied; an end closes the innermost copied element still open.
struct Replay {
  // Borrowed from the caller, which also starts and ends the enclosing w:sectPr.
  XmlWriter *writer;
  // Number of copied elements started but not yet ended. It stands in for a stack of names,
  // because the end callback is given none.
  int32_t open;
};

// Matching is by qualified name alone, with no look at the parent. The four side names are here
// because they are the children of w:pgBorders.
bool isReplayed(const char *name) {
  static const char *const kNames[] = {"w:pgBorders", "w:top",  "w:left",         "w:bottom",
                                       "w:right",     "w:type", "w:textDirection"};
  for (const char *n : kNames)
    if (strcmp(name, n) == 0) return true;
  return false;
}

int64_t replayStart(void *data, const char *, const char *name, const char **attributes) {
  auto *r = static_cast<Replay *>(data);
  // An element that is not copied returns 0 and leaves open unchanged. Its children are still
  // judged on their own when the walk reaches them.
  const bool copy = name != nullptr && isReplayed(name);
  if (!copy) return 0;
  long err = XmlWriter_startElement(r->writer, name);
  // The attribute array alternates names and values and ends with a null. Testing both entries of
  // a pair stops the loop before an incomplete one.
  for (int i = 0; err == 0 && attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2)
    err = XmlWriter_attribute(r->writer, attributes[i], attributes[i + 1]);
  // Counted only after the start and its attributes succeeded, so open never includes an element
  // whose writing failed.
  if (err == 0) r->open++;
  return err;
}

int64_t replayEnd(void *data) {
  auto *r = static_cast<Replay *>(data);
  // The end of an uncopied element that lies outside any copied one finds open at 0 and writes
  // nothing. For w:pgBorders holding w:top, open goes 1, 2, then back to 1 and 0 as the two ends
  // arrive.
  if (r->open <= 0) return 0;
  r->open--;
  return XmlWriter_endElement(r->writer);
}

}  // namespace

// Writes one complete w:sectPr: reference children first, then the properties held in the record,
// then the children replayed from the recorded tree. The first error stops the later steps and is
// returned. A null record or writer gives 16 before anything is written, while a null recorded
// tree is allowed.
long Export_SectionPr_write(const SectionPr *s, XmlTree *recorded, XmlWriter *w) {
  if (s == nullptr || w == nullptr) return 16;
  Attr a{w, XmlWriter_startElement(w, "w:sectPr")};
  a.text("w:rsidR", s->rsidR);
  a.text("w:rsidRPr", s->rsidRPr);
  a.text("w:rsidSect", s->rsidSect);
  long err = a.err;
  // Indexed by reference slot. The order must agree with kMasterProperties and the SectionPr slot
  // constants, and headers must stay on even slots and footers on odd ones, because
  // writeSectionHeaders tells them apart by the lowest bit.
  static const struct {
    const char *element;
    const char *type;
  } kRefs[SectionPr_RefCount] = {{"w:headerReference", "even"},    {"w:footerReference", "even"},
                                 {"w:headerReference", "default"}, {"w:footerReference", "default"},
                                 {"w:headerReference", "first"},   {"w:footerReference", "first"}};
  for (int32_t slot = 0; err == 0 && slot < SectionPr_RefCount; ++slot) {
    // Slots are null where the section names no header or footer, and also where
    // writeSectionHeaders has dropped the reference.
    if (s->references[slot] == nullptr) continue;
    err = Export_writeElementWithAttrs(w, kRefs[slot].element, 2, "w:type", kRefs[slot].type, "r:id",
                                       s->references[slot]);
  }
  if (err == 0) err = writeNotePr(s, w, true);
  if (err == 0) err = writeNotePr(s, w, false);
  if (err == 0 && (s->flags & (SectionPr_PageWidth | SectionPr_PageHeight)) != 0) {
    Attr size{w, XmlWriter_startElement(w, "w:pgSz")};
    if (s->flags & SectionPr_PageWidth) size.number("w:w", s->pageWidth);
    if (s->flags & SectionPr_PageHeight) size.number("w:h", s->pageHeight);
    err = size.err != 0 ? size.err : XmlWriter_endElement(w);
  }
  if (err == 0) err = writePgMar(s, w);
  if (err == 0) err = writePgNumType(s, w);
  if (err == 0) err = writeCols(s, w);
  if (err == 0) err = writeSwitch(s, w, SectionPr_RightToLeft, "w:bidi");
  if (err == 0) err = writeSwitch(s, w, SectionPr_TitlePage, "w:titlePg");
  if (err == 0) err = writeDocGrid(s, w);
  // Page borders, section type and text direction are not taken from the SectionPr fields in this
  // function. They reach the output only through this replay, so a null tree leaves them out.
  if (err == 0 && recorded != nullptr) {
    Replay replay{w, 0};
    err = static_cast<long>(XmlTree_iterate(recorded, replayStart, replayEnd, nullptr, &replay));
    // Ends whatever the walk left started, so that the w:sectPr end below closes w:sectPr and not
    // a copied child.
    while (err == 0 && replay.open > 0) {
      replay.open--;
      err = XmlWriter_endElement(w);
    }
  }
  if (err == 0) err = XmlWriter_endElement(w);
  return err;
}

// Writes the properties of one section from the record held as the section object's private data.
// A missing context or save state gives 16 and a missing section gives 8.
long WordML_Export_sectionWriter(Export_WriterContext *context, Edr_Object *section) {
  if (context == nullptr || context->saveState == nullptr) return 16;
  if (section == nullptr) return 8;
  void *data = nullptr;
  Edr_Obj_getPrivData(context->saveState->document, section, &data);
  auto *record = static_cast<Wordml_Section *>(data);
  // Stored before the null test, so a section without a record clears currentSection instead of
  // leaving the previous section's record in place.
  context->currentSection = record;
  if (record == nullptr) return 0;
  return Export_SectionPr_write(&record->sectionPr, record->sectionXml, context->writer);
}

// ---- Notes ----------------------------------------------------------------------------------------------

namespace {

struct NoteEntry {
  // Index into kTypes in writeNotes. Values outside 1 to 3, including the initial 0, write no
  // w:type, which the format reads as a normal note.
  int32_t type;
  int32_t id;
  // May be null if the handle could not be obtained. The note is then written with its id but
  // without content.
  Edr_Object *group;  // claimed
};

struct NoteList {
  Edr *document;
  std::vector<NoteEntry> notes;
  long err = 0;
};

// Enumeration callback that copies each note into the NoteList. It always returns 0 and reports
// failure through list->err together with *stop, so writeNotes has to read list.err after the
// enumeration.
long collectNote(Edr_NoteRecord *record, int *stop, void *data) {
  auto *list = static_cast<NoteList *>(data);
  NoteEntry entry{0, 0, nullptr};
  Edr_Note_getTypeFromRecord(record, &entry.type);
  Edr_Note_getIdFromRecord(record, &entry.id);
  // The handle comes claimed; it is released once the note is written.
  if (Edr_Note_getGroupHandleFromRecord(record, &entry.group) != 0) entry.group = nullptr;
  // push_back can throw when memory runs out. The exception is caught here so that it does not
  // unwind through the enumerator that called back while the document is read-locked. The handle
  // never reached the list, so it must be released on the spot.
  try {
    list->notes.push_back(entry);
  } catch (...) {
    if (entry.group != nullptr) Edr_Obj_releaseHandle(list->document, entry.group);
    list->err = 1;
    *stop = 1;
  }
  return 0;
}

// Owns a relationships handle. The destructor covers early returns and discards the close result,
// whereas close() returns that result so the success path can report a failed close.
struct RelsCloser {
  Opc_Rels *rels = nullptr;
  ~RelsCloser() {
    if (rels != nullptr) Opc_Rels_close(rels);
  }
  long close() {
    Opc_Rels *r = rels;
    // Cleared before closing, so the destructor will not close the same handle a second time, even
    // if this close fails.
    rels = nullptr;
    return r != nullptr ? Opc_Rels_close(r) : 0;
  }
};

// The same ownership rule for a part. Both users destroy the XmlWriter created on the part before
// calling close().
struct PartCloser {
  Opc_Part *part = nullptr;
  ~PartCloser() {
    if (part != nullptr) Opc_Part_close(part);
  }
  long close() {
    Opc_Part *p = part;
    part = nullptr;
    return p != nullptr ? Opc_Part_close(p) : 0;
  }
};

// Works in two phases: the notes are collected under the document's read lock, then written after
// it is released. The claimed group handles carry the note contents from one phase to the other,
// so no content is written from inside the enumeration.
long writeNotes(Export_SaveState *state, XmlWriter *w, int isEndnotes, Opc_Rels *targetRels, Opc_Rels *sourceRels) {
  NoteList list{state->document, {}};
  long err = Edr_readLockDocument(state->document);
  if (err != 0) return err;
  if (isEndnotes)
    Edr_Note_endnoteEnumerate(state->document, collectNote, &list);
  else
    Edr_Note_footnoteEnumerate(state->document, collectNote, &list);
  Edr_readUnlockDocument(state->document);
  err = list.err;
  static const char *const kTypes[] = {nullptr, "separator", "continuationSeparator", "continuationNotice"};
  for (const NoteEntry &note : list.notes) {
    if (err != 0) break;
    err = XmlWriter_startElement(w, isEndnotes ? "w:endnote" : "w:footnote");
    // A note of type 1 with id 0 becomes w:type="separator" and w:id="0". The range test also
    // keeps the null first entry of kTypes from being used.
    if (err == 0 && note.type >= 1 && note.type <= 3) err = XmlWriter_attribute(w, "w:type", kTypes[note.type]);
    char id[16];
    if (err == 0) err = XmlWriter_attribute(w, "w:id", Export_Schema_MapSt_decimalNumber(note.id, id, sizeof id));
    if (err == 0 && note.group != nullptr)
      err = WordML_Export_blockLevelWriter(state, note.group, w, targetRels, sourceRels);
    if (err == 0) err = XmlWriter_endElement(w);
  }
  // Runs over the full list even after an error, because notes that were never written still hold
  // claimed handles.
  for (const NoteEntry &note : list.notes)
    if (note.group != nullptr) Edr_Obj_releaseHandle(state->document, note.group);
  return err;
}

// Carries the internal relationships of one source part over to the target and copies what they
// point to. With raw set, Opc_copyPart is used for the target part, otherwise Opc_copyPartRels.
// The original ids are kept so that ids already used in the content still resolve.
long copyInternalRelationships(Opc *source, Opc *target, Opc_Rels *from, Opc_Rels *to, bool raw) {
  // The source relationships may have been read before, so reading restarts from the beginning.
  Opc_Rels_rewind(from);
  Opc_Rel *rel = nullptr;
  long err = 0;
  while (err == 0 && Opc_Rels_readRel(from, &rel) == 0 && rel != nullptr) {
    // External targets have no part in the package to copy, and their relationships are not added
    // here.
    if (Opc_Rel_getMode(rel) == Opc_TargetMode_External) continue;
    U16 part;
    err = Opc_Rel_resolveInternalPartName(rel, &part.text);
    if (err != 0) break;
    if (raw) {
      err = Opc_copyPart(source, target, part.text);
      // Several relationships can lead to the same part, for example one picture used in two
      // headers. A part already in the target therefore counts as success, and the relationship is
      // still added below.
      if (err == Opc_Err_PartExists) err = 0;
    } else {
      err = Opc_copyPartRels(source, target, part.text, 1);
    }
    // A source that names a part it does not hold keeps the relationship as it was; nothing is copied.
    if (err == Opc_Err_NoSuchPart) err = 0;
    if (err == 0)
      err = Opc_Rels_addRelWithId(to, Opc_Rel_getId(rel), Opc_Rel_getTarget(rel), Opc_Rel_getType(rel),
                                  Opc_Rel_getMode(rel), nullptr, nullptr);
  }
  return err;
}

// An override assigns the type to this one part name and takes precedence over the default for its
// extension, which notes and header parts need because they share the xml extension.
long addOverride(Opc *package, const char16_t *contentType, const char16_t *partName) {
  return Opc_addContentType(package, Opc_ContentType_Override, contentType, partName);
}

}  // namespace

// Creates the footnotes or endnotes part in the target package, under the name the relationship
// resolves to. Relationships are copied before the content is written, so the block writer adds to
// a set that already holds the source ids.
long WordML_Export_notesPart(Export_SaveState *state, const Opc_Rel *relationship, int isEndnotes) {
  if (state == nullptr || state->document == nullptr || relationship == nullptr) return 16;
  U16 name;
  long err = Opc_Rel_resolveInternalPartName(relationship, &name.text);
  if (err != 0) return err;
  PartCloser part;
  err = Opc_Part_create(state->targetPackage, name.text, &part.part);
  if (err != 0) return err;
  RelsCloser targetRels;
  err = Opc_Rels_create(state->targetPackage, name.text, &targetRels.rels);
  if (err != 0) return err;
  RelsCloser sourceRels;
  err = Opc_Rels_openWritable(state->sourcePackage, name.text, &sourceRels.rels);
  // A source package without relationships for this part gets an empty writable set, so that the
  // copy and the block writer below have a set to work with.
  if (err == Opc_Err_NoSuchPart) err = Opc_Rels_createWritable(state->sourcePackage, name.text, &sourceRels.rels);
  if (err != 0) return err;
  err = copyInternalRelationships(state->sourcePackage, state->targetPackage, sourceRels.rels, targetRels.rels, false);
  if (err != 0) return err;
  XmlWriter *w = nullptr;
  err = XmlWriter_createFromOpcPart(state->context, part.part, &w);
  if (err != 0) return err;
  err = XmlWriter_startDocument(w, "1.0", "UTF-8", "yes");
  if (err == 0) err = Export_writeXmlNamespace(w);
  if (err == 0) err = XmlWriter_startElement(w, isEndnotes ? "w:endnotes" : "w:footnotes");
  // Markup compatibility requires every prefix listed here to be bound to a namespace, so this
  // list and the declared namespaces have to change together.
  if (err == 0) err = XmlWriter_attribute(w, "ve:Ignorable", "mv w14 w15 w16se wp14");
  if (err == 0) err = writeNotes(state, w, isEndnotes, targetRels.rels, sourceRels.rels);
  if (err == 0) err = XmlWriter_endDocument(w);
  // The writer is destroyed on success and failure alike, and before the part it writes into is
  // closed. Its result replaces err only if nothing failed earlier.
  long destroyed = XmlWriter_destroy(w);
  if (err == 0) err = destroyed;
  if (err == 0)
    err = addOverride(state->targetPackage,
                      isEndnotes ? u"application/vnd.openxmlformats-officedocument.wordprocessingml.endnotes+xml"
                                 : u"application/vnd.openxmlformats-officedocument.wordprocessingml.footnotes+xml",
                      name.text);
  // Closed explicitly so that a failed close reaches the caller. The first error is the one
  // returned, but the remaining closes still run.
  long closed = sourceRels.close();
  if (err == 0) err = closed;
  closed = targetRels.close();
  if (err == 0) err = closed;
  closed = part.close();
  return err != 0 ? err : closed;
}

// ---- Headers and footers --------------------------------------------------------------------------------

namespace {

// The style property that holds the master page number for each reference slot. The odd-page
// properties fill the default slots, matching the "default" type in kRefs.
constexpr int32_t kMasterProperties[SectionPr_RefCount] = {
    Edr_Style_PropertyType_WenaxHeaderEven, Edr_Style_PropertyType_WenaxFooterEven,
    Edr_Style_PropertyType_WenaxHeaderOdd,  Edr_Style_PropertyType_WenaxFooterOdd,
    Edr_Style_PropertyType_WenaxHeaderFirst, Edr_Style_PropertyType_WenaxFooterFirst};

// Input and output of one style sheet traversal: selector and property are what to look for.
// number stays 0 if no rule supplies the property, and 0 is read later as having no header or
// footer.
struct MasterLookup {
  uint32_t selector;
  int32_t property;
  int32_t number;
};

long getStyleValueHelper(Edr_StyleRule *rule, int *stop, void *data) {
  auto *lookup = static_cast<MasterLookup *>(data);
  // A rule for another selector, or one for this selector without the property, lets the traversal
  // continue. The first rule that has both decides the number.
  if (Edr_StyleRule_getSimpleSelector(rule) != lookup->selector) return 0;
  const Edr_Style_Property *p = Edr_StyleRule_getProperty(rule, lookup->property);
  if (p == nullptr) return 0;
  lookup->number = Edr_Style_getPropertyNumber(p);
  *stop = 1;
  return 0;
}

// Writes one header or footer as a part of its own, with the group as content. Existing source
// relationships are copied raw into the target. If the source has none, a writable source set is
// created and the target set is made afterwards.
long writeHeaderPart(Export_SaveState *state, Edr_Object *group, const char16_t *partName, bool footer) {
  Opc *source = state->sourcePackage;
  Opc *target = state->targetPackage;
  RelsCloser targetRels;
  RelsCloser sourceRels;
  long err = Opc_Rels_openWritable(source, partName, &sourceRels.rels);
  if (err == Opc_Err_NoSuchPart) {
    err = Opc_Rels_createWritable(source, partName, &sourceRels.rels);
  } else if (err == 0) {
    err = Opc_Rels_create(target, partName, &targetRels.rels);
    if (err == 0) err = copyInternalRelationships(source, target, sourceRels.rels, targetRels.rels, true);
  }
  if (err != 0) return err;
  // Links written by the walk go into the part's own relationships.
  if (targetRels.rels == nullptr) {
    err = Opc_Rels_create(target, partName, &targetRels.rels);
    if (err != 0) return err;
  }
  PartCloser part;
  err = Opc_Part_create(target, partName, &part.part);
  if (err != 0) return err;
  XmlWriter *w = nullptr;
  err = XmlWriter_createFromOpcPart(state->context, part.part, &w);
  if (err != 0) return err;
  err = XmlWriter_startDocument(w, "1.0", "UTF-8", "yes");
  if (err == 0) err = Export_writeXmlNamespace(w);
  if (err == 0) err = XmlWriter_startElement(w, footer ? "w:ftr" : "w:hdr");
  if (err == 0) err = XmlWriter_attribute(w, "ve:Ignorable", "w14 w15 w16se w16cid wp14");
  if (err == 0) err = WordML_Export_blockLevelWriter(state, group, w, targetRels.rels, sourceRels.rels);
  if (err == 0) err = XmlWriter_endDocument(w);
  // Destroyed before part.close(), since the writer outputs into that part.
  long closed = XmlWriter_destroy(w);
  if (err == 0) err = closed;
  closed = targetRels.close();
  if (err == 0) err = closed;
  closed = sourceRels.close();
  if (err == 0) err = closed;
  closed = part.close();
  return err != 0 ? err : closed;
}

// Finds the master page groups named by the group's style, writes those the section refers to, and
// then drops the references for which this call wrote no part. A group without a style returns at
// once and leaves the references untouched.
long writeSectionHeaders(Export_SaveState *state, Edr_Object *section, Wordml_Section *record, Opc_Rels *mainRels) {
  Edr *document = state->document;
  uint32_t style = 0;
  if (Edr_Obj_getGroupStyleByIndex(document, section, 0, &style) != 0 || style == 0) return 0;
  int32_t numbers[SectionPr_RefCount] = {};
  for (int32_t slot = 0; slot < SectionPr_RefCount; ++slot) {
    MasterLookup lookup{style, kMasterProperties[slot], 0};
    long err = Edr_StyleSheet_traverse(document, getStyleValueHelper, &lookup, state->sheet);
    if (err != 0) return err;
    numbers[slot] = lookup.number;
  }
  // An even or first page number equal to the default one names the same group, so it is not
  // treated as separate. With default header 7, even header 7 and first header 9, the even entry
  // becomes 0 and only slots for 7 and 9 remain.
  if (numbers[SectionPr_EvenHeader] == numbers[SectionPr_DefaultHeader]) numbers[SectionPr_EvenHeader] = 0;
  if (numbers[SectionPr_FirstHeader] == numbers[SectionPr_DefaultHeader]) numbers[SectionPr_FirstHeader] = 0;
  if (numbers[SectionPr_EvenFooter] == numbers[SectionPr_DefaultFooter]) numbers[SectionPr_EvenFooter] = 0;
  if (numbers[SectionPr_FirstFooter] == numbers[SectionPr_DefaultFooter]) numbers[SectionPr_FirstFooter] = 0;
  SectionPr *sectPr = &record->sectionPr;
  bool written[SectionPr_RefCount] = {};
  long err = 0;
  for (int32_t slot = 0; err == 0 && slot < SectionPr_RefCount; ++slot) {
    // Both halves are needed: the number finds the content, and the reference supplies the
    // relationship id that w:sectPr will use.
    if (numbers[slot] == 0 || sectPr->references[slot] == nullptr) continue;
    U16 id;
    id.text = toU16(sectPr->references[slot]);
    if (id.text == nullptr) return 1;
    Opc_Rel *existing = nullptr;
    // Relationship ids must be unique within a part, so an id already present in the main
    // relationships is not added again.
    if (Opc_Rels_getRelById(mainRels, id.text, &existing) == 0 && existing != nullptr) continue;
    const bool footer = (slot & 1) != 0;
    Edr_Object *group = nullptr;
    err = Edr_getMasterPageGroup(document, static_cast<uint32_t>(numbers[slot]), footer ? 1 : 0, &group);
    if (err != 0 || group == nullptr) break;
    void *data = nullptr;
    Edr_Obj_getPrivData(document, group, &data);
    const auto *header = static_cast<const Wordml_Header *>(data);
    if (header != nullptr && header->partName != nullptr) {
      const char16_t *partName = header->partName;
      err = addOverride(state->targetPackage,
                        footer ? u"application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml"
                               : u"application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml",
                        partName);
      // The relationship target is relative to the folder of the main part. A name such as
      // /word/header1.xml is therefore stored as header1.xml, which assumes both parts lie in the
      // same folder.
      const char16_t *slash = ustrrchr(partName, u'/');
      const char16_t *relTarget = slash != nullptr ? slash + 1 : partName;
      if (err == 0)
        err = Opc_Rels_addRelWithId(mainRels, id.text, relTarget,
                                    footer ? u"http://schemas.openxmlformats.org/officeDocument/2006/relationships/footer"
                                           : u"http://schemas.openxmlformats.org/officeDocument/2006/relationships/header",
                                    Opc_TargetMode_Internal, nullptr, nullptr);
      if (err == 0) err = writeHeaderPart(state, group, partName, footer);
      // Set only after the override, the relationship and the part have all succeeded, because it
      // decides below whether the reference stays.
      if (err == 0) written[slot] = true;
    }
    Edr_Obj_releaseHandle(document, group);
  }
  // On error the references are left as they were, still owned by the record.
  if (err != 0) return err;
  for (int32_t slot = 0; slot < SectionPr_RefCount; ++slot) {
    if (written[slot] || sectPr->references[slot] == nullptr) continue;
    // The record owns these strings. Setting the slot to null prevents a second use of the freed
    // memory and makes Export_SectionPr_write skip the slot.
    Pal_Mem_free(sectPr->references[slot]);
    sectPr->references[slot] = nullptr;
  }
  return 0;
}

}  // namespace

// Walks the direct children of the document root and writes the headers and footers of their
// sections. It changes the references in the section records, so it affects a w:sectPr only if it
// runs before Export_SectionPr_write for that record.
long Export_Header_create(Export_SaveState *state, Opc_Rels *mainRels) {
  if (state == nullptr || state->document == nullptr) return 16;
  if (mainRels == nullptr) return 16;
  Edr *document = state->document;
  Edr_Object *root = nullptr;
  long err = Edr_getRoot(document, &root);
  if (err != 0 || root == nullptr) return err;
  Edr_Object *child = nullptr;
  err = Edr_Obj_getFirstChild(document, root, &child);
  Edr_Obj_releaseHandle(document, root);
  // The latest section record seen. It carries over to following groups that have none of their
  // own, and groups before the first record are skipped.
  Wordml_Section *last = nullptr;
  while (err == 0 && child != nullptr) {
    if (Edr_Obj_isGroup(document, child)) {
      void *data = nullptr;
      uint32_t type = 0;
      Edr_Obj_getGroupType(document, child, &type);
      if (type == Wordml_Group_section || type == Wordml_Group_columnSection) {
        Edr_Obj_getPrivData(document, child, &data);
        if (data != nullptr) last = static_cast<Wordml_Section *>(data);
      }
      if (last != nullptr) err = writeSectionHeaders(state, child, last, mainRels);
    }
    Edr_Object *next = nullptr;
    // The sibling is fetched while the current handle is still held, because that handle marks the
    // position in the tree. After an error next stays null, which ends the loop.
    if (err == 0) err = Edr_Obj_getNextSibling(document, child, &next);
    Edr_Obj_releaseHandle(document, child);
    child = next;
  }
  // Reached with a handle only if a lookup reported an error and still set its output.
  if (child != nullptr) Edr_Obj_releaseHandle(document, child);
  return err;
}
