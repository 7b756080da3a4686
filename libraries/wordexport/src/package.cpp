// The WordprocessingML target package: relationships taken over, the parts the model owns written anew and
// every other part copied byte for byte with its relationships.
#include "package/opc.h"
#include "package_parts.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "save_state.h"
#include "text/utf8.h"
#include "wordexport/xmlutil.h"
#include "writer.h"
#include "xml/xml_writer.h"
#include "edr/edr.h"
#include "wordml/numbering.h"

#include <cstring>

namespace {

// Compared as a whole string in generatePackageWith: only a relationship with exactly this type is
// written anew, and one with another type is copied if it is internal.
constexpr const char16_t *kOfficeDocument =
    u"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";

// Closes the relationship set on each early return. The destructor has nowhere to report a failed
// close, so a success path calls close() and takes its result.
struct RelsCloser {
  Opc_Rels *rels = nullptr;
  ~RelsCloser() {
    if (rels != nullptr) Opc_Rels_close(rels);
  }
  long close() {
    // The member is cleared before the close, so the destructor doesn't close the same set a
    // second time, even when this close returns an error.
    Opc_Rels *r = rels;
    rels = nullptr;
    return r != nullptr ? Opc_Rels_close(r) : 0;
  }
};

using U16 = Export_U16;

// Writes *err only when no UTF-8 type could be made, so the caller must start it at 0. A
// relationship without a type gives Other and 0, while a type that fails to convert gives Other
// and 1. Callers therefore check err before they trust the kind.
Export_RelKind kindOf(const Opc_Rel *rel, long *err) {
  char *type = Ustring_unicodeToUtf8(Opc_Rel_getType(rel));
  if (type == nullptr) {
    *err = Opc_Rel_getType(rel) != nullptr ? 1 : 0;
    return Export_RelKind::Other;
  }
  Export_RelKind kind = getRelType(type);
  Pal_Mem_free(type);
  return kind;
}

long copyTarget(Export_SaveState *state, const Opc_Rel *rel) {
  U16 part;
  long err = Opc_Rel_resolveInternalPartName(rel, &part.text);
  if (err != 0) return err;
  return Opc_copyPartRels(state->sourcePackage, state->targetPackage, part.text, 1);
}

// The settings part is rewritten from the source with the current track-revisions state. Its
// relationships part is then copied as a plain part, so the parts those relationships name are not
// followed here.
long writeSettings(Export_SaveState *state, const Opc_Rel *rel) {
  U16 part;
  long err = Opc_Rel_resolveInternalPartName(rel, &part.text);
  if (err != 0) return err;
  err = writeSettingsPart(state->sourcePackage, state->targetPackage, part.text, state->trackRevisions != 0);
  if (err != 0) return err;
  U16 relsName;
  err = Opc_resolveRelsPartName(part.text, &relsName.text);
  if (err != 0) return err;
  err = Opc_copyPart(state->sourcePackage, state->targetPackage, relsName.text);
  // Settings without relationships have no such part in the source, so that result counts as
  // success.
  return err == Opc_Err_NoSuchPart ? 0 : err;
}

// Runs after the main part is written, so that a custom part already put into the target is found
// there and kept, and only the others are copied from the source. The set has been read to its end
// by takeOverMainRelationships, hence the rewind.
long copyUnchangedCustomParts(Export_SaveState *state, Opc_Rels *sourceRels) {
  Opc_Rels_rewind(sourceRels);
  Opc_Rel *rel = nullptr;
  long err = 0;
  while (err == 0 && Opc_Rels_readRel(sourceRels, &rel) == 0 && rel != nullptr) {
    if (Opc_Rel_getMode(rel) == Opc_TargetMode_External) continue;
    // When kindOf fails, continue goes back to the loop condition, which sees err and ends the
    // loop with that error.
    if (kindOf(rel, &err) != Export_RelKind::CustomXml || err != 0) continue;
    char *target = Ustring_unicodeToUtf8(Opc_Rel_getTarget(rel));
    if (target == nullptr) return 1;
    int found = 0;
    err = Opc_matchExistingPartName(state->targetPackage, target, &found);
    Pal_Mem_free(target);
    if (err == 0 && found == 0) err = copyTarget(state, rel);
  }
  return err;
}

// Registers an override, a content type for this one part name rather than for a file extension.
// The package call takes UTF-16, so the UTF-8 constant is converted into a temporary first.
long addContentType(Opc *package, const char *contentType, const char16_t *partName) {
  U16 type;
  const size_t units = Ustring_getLengthOfUtf8AsUnicode(contentType);
  type.text = static_cast<char16_t *>(Pal_Mem_malloc(units * sizeof(char16_t)));
  if (type.text == nullptr) return 1;
  Ustring_copyUtf8ToUnicode(type.text, contentType);
  return Opc_addContentType(package, Opc_ContentType_Override, type.text, partName);
}

// The source main part's relationships as an editable set, empty when the part has none.
long openSourceMainRels(Opc *source, const char16_t *mainName, Opc_Rels **rels) {
  // The set has to be writable because addNewPartRelationships adds each new part's relationship
  // to it as well as to the target's set.
  long err = Opc_Rels_openWritable(source, mainName, rels);
  if (err == Opc_Err_NoSuchPart) err = Opc_Rels_createWritable(source, mainName, rels);
  return err;
}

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

constexpr const char *kNumberingContentType = "application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml";
constexpr const char *kCommentsContentType = "application/vnd.openxmlformats-officedocument.wordprocessingml.comments+xml";

// The common shape of the functions that fill a part, so that generateXmlPart can do the opening,
// content type and closing for both numbering and comments.
typedef long (*PartBodyWriter)(Export_SaveState *state, XmlWriter *writer);

long writeNumberingBody(Export_SaveState *state, XmlWriter *writer) {
  return Export_Numbering_write(state->numbering, writer);
}

// A part of the target written through an XML writer, with its content type.
long generateXmlPart(Export_SaveState *state, const char16_t *partName, PartBodyWriter body, const char *contentType) {
  PartCloser part;
  long err = Opc_Part_create(state->targetPackage, partName, &part.part);
  if (err != 0) return err;
  XmlWriter *writer = nullptr;
  err = XmlWriter_createFromOpcPart(state->context, part.part, &writer);
  if (err != 0) return err;
  err = body(state, writer);
  if (err == 0) err = addContentType(state->targetPackage, contentType, partName);
  // The writer writes into the part, so it must be destroyed before the part is closed. This runs
  // after a failed body too, since nothing else releases the writer.
  long destroyed = XmlWriter_destroy(writer);
  if (err == 0) err = destroyed;
  long closed = part.close();
  return err != 0 ? err : closed;
}

// The relationships of a source part that is written anew, with the parts they name: the numbering and
// comments parts keep their pictures (picture bullets, images in comments) and links. A part the source
// does not have, or names without holding it, adds nothing.
long copySourceRelationships(Export_SaveState *state, const char16_t *partName) {
  RelsCloser from;
  long err = Opc_Rels_open(state->sourcePackage, partName, &from.rels);
  if (err == Opc_Err_NoSuchPart) return 0;
  if (err != 0) return err;
  RelsCloser to;
  err = Opc_Rels_create(state->targetPackage, partName, &to.rels);
  Opc_Rel *rel = nullptr;
  while (err == 0 && Opc_Rels_readRel(from.rels, &rel) == 0 && rel != nullptr) {
    if (Opc_Rel_getMode(rel) != Opc_TargetMode_External) {
      U16 part;
      err = Opc_Rel_resolveInternalPartName(rel, &part.text);
      if (err == 0) err = Opc_copyPartRels(state->sourcePackage, state->targetPackage, part.text, 1);
      // Two source parts may share a picture, and the second copy then finds it already in the
      // target. That result and a target missing from the source are both cleared, so the
      // relationship below is still added and the loop goes on.
      if (err == Opc_Err_PartExists || err == Opc_Err_NoSuchPart) err = 0;
    }
    // The source id is kept, so a reference by id in the rewritten part still finds its
    // relationship.
    if (err == 0)
      err = Opc_Rels_addRelWithId(to.rels, Opc_Rel_getId(rel), Opc_Rel_getTarget(rel), Opc_Rel_getType(rel),
                                  Opc_Rel_getMode(rel), nullptr, nullptr);
  }
  long closed = to.close();
  return err != 0 ? err : closed;
}

long generateNumberingPart(Export_SaveState *state, const char16_t *partName) {
  // A source that names a numbering part needs the numbering model: without it the save stops here
  // with 16. The other caller, through writeNewPart, has already checked the model with
  // hasNumbering.
  if (state->numbering == nullptr) return 16;
  long err = generateXmlPart(state, partName, writeNumberingBody, kNumberingContentType);
  return err != 0 ? err : copySourceRelationships(state, partName);
}

// With the track-changes feature off the document holds no comment marks, so the source's part stays as it
// was; a part the save adds is always written from the annotations.
long generateCommentsPart(Export_SaveState *state, const char16_t *partName, bool isNew) {
  if (state->trackChangesFeature == 0 && !isNew)
    return Opc_copyPartRels(state->sourcePackage, state->targetPackage, partName, 1);
  long err = generateXmlPart(state, partName, Export_Comments_write, kCommentsContentType);
  // A new comments part has no source part behind it, so there are no relationships to take over.
  return err != 0 || isNew ? err : copySourceRelationships(state, partName);
}

long writeNotesPart(Export_SaveState *state, const Opc_Rel *rel, int isEndnotes) {
  return WordML_Export_notesPart(state, rel, isEndnotes);
}

long withPartName(const Opc_Rel *rel, U16 *name) { return Opc_Rel_resolveInternalPartName(rel, &name->text); }

// Tells writeOfficeDocument which parts the source already named, so that it adds a numbering or
// comments part only where there was none and never a second one.
struct MainRelsResult {
  bool numbering = false;
  bool comments = false;
};

// Goes through the main part's source relationships once, writes or copies each target by its
// kind, and then records the relationship in the target under its old id. External ones and those
// of headers and footers are left out of the target set here.
long takeOverMainRelationships(Export_SaveState *state, Opc_Rels *sourceRels, Opc_Rels *targetRels,
                               MainRelsResult *found) {
  Opc_Rels_rewind(sourceRels);
  Opc_Rel *rel = nullptr;
  long err = 0;
  while (err == 0 && Opc_Rels_readRel(sourceRels, &rel) == 0 && rel != nullptr) {
    // Hyperlinks are written anew by the document writer.
    if (Opc_Rel_getMode(rel) == Opc_TargetMode_External) continue;
    const Export_RelKind kind = kindOf(rel, &err);
    if (err != 0) break;
    U16 name;
    switch (kind) {
      case Export_RelKind::Header:
      case Export_RelKind::Footer:
        // Written with the sections' headers and footers.
        continue;
      case Export_RelKind::Comments:
        err = withPartName(rel, &name);
        if (err == 0) err = generateCommentsPart(state, name.text, false);
        found->comments = true;
        break;
      case Export_RelKind::Numbering:
        err = withPartName(rel, &name);
        if (err == 0) err = generateNumberingPart(state, name.text);
        found->numbering = true;
        break;
      case Export_RelKind::Endnotes:
        err = writeNotesPart(state, rel, 1);
        break;
      case Export_RelKind::Footnotes:
        err = writeNotesPart(state, rel, 0);
        break;
      case Export_RelKind::Settings:
        err = writeSettings(state, rel);
        break;
      // Only the relationship is taken over now; copyUnchangedCustomParts brings the part itself
      // after the main part is written, if the target doesn't have it by then.
      case Export_RelKind::CustomXml:
        break;
      case Export_RelKind::Other:
        err = copyTarget(state, rel);
        break;
    }
    if (err == 0) {
      err = Opc_Rels_addRelWithId(targetRels, Opc_Rel_getId(rel), Opc_Rel_getTarget(rel), Opc_Rel_getType(rel),
                                  Opc_Rel_getMode(rel), nullptr, nullptr);
    }
  }
  return err;
}

// Decides only whether a part is added: an empty model adds none, but a numbering part the source
// already names is rewritten whatever the counts are.
bool hasNumbering(const Export_SaveState *state) {
  return state->numbering != nullptr && (state->numbering->abstractCount > 0 || state->numbering->instanceCount > 0);
}

long writeNewPart(Export_SaveState *state, const char16_t *mainName, const char16_t *fileName, const char *type,
                  Opc_Rels *sourceRels, Opc_Rels *targetRels, bool numbering) {
  U16 relType;
  const size_t units = Ustring_getLengthOfUtf8AsUnicode(type);
  relType.text = static_cast<char16_t *>(Pal_Mem_malloc(units * sizeof(char16_t)));
  if (relType.text == nullptr) return 1;
  Ustring_copyUtf8ToUnicode(relType.text, type);
  U16 name;
  // The relationships come first because this call also builds the part name that the generator
  // below needs.
  long err = addNewPartRelationships(mainName, fileName, relType.text, &name.text, sourceRels, targetRels);
  if (err != 0) return err;
  return numbering ? generateNumberingPart(state, name.text) : generateCommentsPart(state, name.text, true);
}

// The order matters. Source relationships go over first and set the found flags, then headers and
// any new parts add theirs, and the main part's writer gets both sets while they are still open.
// Custom parts come last, and the sets are closed only after that.
long writeOfficeDocument(Export_SaveState *state, const Opc_Rel *mainRel, Export_MainPartWriter writeMainPart) {
  U16 mainName;
  long err = Opc_Rel_resolveInternalPartName(mainRel, &mainName.text);
  if (err != 0) return err;
  const char *contentType = mainContentType(state->fileType);
  if (contentType == nullptr) return 9;
  err = addContentType(state->targetPackage, contentType, mainName.text);
  if (err != 0) return err;

  RelsCloser targetRels;
  err = Opc_Rels_create(state->targetPackage, mainName.text, &targetRels.rels);
  if (err != 0) return err;
  RelsCloser sourceRels;
  err = openSourceMainRels(state->sourcePackage, mainName.text, &sourceRels.rels);
  if (err != 0) return err;

  MainRelsResult found;
  err = takeOverMainRelationships(state, sourceRels.rels, targetRels.rels, &found);
  if (err == 0) err = Export_Header_create(state, targetRels.rels);
  if (err == 0 && !found.numbering && hasNumbering(state))
    err = writeNewPart(state, mainName.text, u"numbering.xml", Export_RelType_Numbering, sourceRels.rels,
                       targetRels.rels, true);
  if (err == 0 && !found.comments && Export_hasComments(state->document))
    err = writeNewPart(state, mainName.text, u"comments.xml", Export_RelType_Comments, sourceRels.rels,
                       targetRels.rels, false);
  if (err == 0) err = writeMainPart(state, mainName.text, targetRels.rels, sourceRels.rels);
  if (err == 0) err = copyUnchangedCustomParts(state, sourceRels.rels);
  long closeErr = sourceRels.close();
  if (err == 0) err = closeErr;
  closeErr = targetRels.close();
  return err != 0 ? err : closeErr;
}

}  // namespace

// Entry point for the whole package. The package-level relationships are copied in one go, then
// each is visited: the office document goes to writeOfficeDocument, which calls writeMainPart for
// the body, other internal targets are copied with their relationships, and external ones need
// nothing more. Missing arguments give 16.
long generatePackageWith(Export_SaveState *state, Export_MainPartWriter writeMainPart) {
  if (state == nullptr || state->document == nullptr || state->sourcePackage == nullptr ||
      state->targetPackage == nullptr || writeMainPart == nullptr) {
    return 16;
  }
  RelsCloser sourceRels;
  long err = Opc_Rels_open(state->sourcePackage, nullptr, &sourceRels.rels);
  if (err != 0) return err;
  RelsCloser targetRels;
  err = Opc_Rels_create(state->targetPackage, nullptr, &targetRels.rels);
  if (err == 0) err = Opc_Rels_copy(sourceRels.rels, targetRels.rels);
  // Puts the set back at its first relationship after the copy, so that the loop below visits
  // every one.
  Opc_Rels_rewind(sourceRels.rels);
  Opc_Rel *rel = nullptr;
  while (err == 0 && Opc_Rels_readRel(sourceRels.rels, &rel) == 0 && rel != nullptr) {
    const char16_t *type = Opc_Rel_getType(rel);
    if (type != nullptr && ustrcmp(type, kOfficeDocument) == 0) {
      err = writeOfficeDocument(state, rel, writeMainPart);
    } else if (Opc_Rel_getMode(rel) != Opc_TargetMode_External) {
      err = copyTarget(state, rel);
    }
  }
  long closeErr = sourceRels.close();
  if (err == 0) err = closeErr;
  closeErr = targetRels.close();
  return err != 0 ? err : closeErr;
}

// Builds the new part's name in the main part's folder and adds its relationship to both sets.
// *newPartName is cleared first and set only on full success, when the caller owns it. Null
// arguments give 16, and a main part name without a slash gives 8.
long addNewPartRelationships(const char16_t *mainPartName, const char16_t *fileName, const char16_t *relationshipType,
                             char16_t **newPartName, Opc_Rels *sourceRels, Opc_Rels *targetRels) {
  if (newPartName != nullptr) *newPartName = nullptr;
  if (mainPartName == nullptr || fileName == nullptr || relationshipType == nullptr || newPartName == nullptr ||
      sourceRels == nullptr || targetRels == nullptr) {
    return 16;
  }
  const char16_t *slash = ustrrchr(mainPartName, u'/');
  if (slash == nullptr) return 8;
  // The head includes the slash. For "/word/document.xml" and "numbering.xml" the slash is at 5,
  // so head is 6 and tail 13; 20 units are allocated, and copying 6 and then 14 with the
  // terminator gives "/word/numbering.xml".
  const size_t head = static_cast<size_t>(slash - mainPartName) + 1;
  const size_t tail = ustrlen(fileName);
  U16 name;
  name.text = static_cast<char16_t *>(Pal_Mem_malloc((head + tail + 1) * sizeof(char16_t)));
  if (name.text == nullptr) return 1;
  memcpy(name.text, mainPartName, head * sizeof(char16_t));
  memcpy(name.text + head, fileName, (tail + 1) * sizeof(char16_t));
  // The target is written relative to the main part, which resolves to the same name.
  long err = Opc_Rels_addRel(targetRels, fileName, relationshipType, Opc_TargetMode_Internal, nullptr, nullptr);
  if (err == 0)
    err = Opc_Rels_addRel(sourceRels, fileName, relationshipType, Opc_TargetMode_Internal, nullptr, nullptr);
  if (err != 0) return err;
  *newPartName = name.text;
  // The caller now owns the buffer, so the local holder must let go of it.
  name.text = nullptr;
  return 0;
}

// Has the parameters writeOfficeDocument passes to its main part writer. The part is closed even
// when the document writer fails, and the writer's error takes precedence over the one from
// closing.
long Export_writeMainPart(Export_SaveState *state, const char16_t *partName, Opc_Rels *targetRels,
                          Opc_Rels *sourceRels) {
  if (state == nullptr || partName == nullptr) return 16;
  PartCloser part;
  long err = Opc_Part_create(state->targetPackage, partName, &part.part);
  if (err != 0) return err;
  err = WordML_Export_documentPart(state, part.part, targetRels, sourceRels);
  long closed = part.close();
  return err != 0 ? err : closed;
}
