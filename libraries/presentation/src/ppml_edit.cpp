// The editing operations of a presentation read from a package (the installed table and the finer set that
// respects a text body's placeholder kind), and the private data of its shapes and paragraphs.
#include "presentation/ppml_edit.h"

#include <cstring>

#include "drawing/drawinginfo.h"
#include "drawing/drawingqueries.h"
#include "drawing/inkml.h"
#include "edr/clone.h"
#include "edr/editcallbacks.h"
#include "edit_shared.h"
#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/objecthandle.h"
#include "edr/primitives.h"
#include "edr/privdata.h"
#include "edr/sections.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "pal/veneers.h"
#include "presentation/ppml_translate.h"
#include "text/utf8.h"

namespace {

using Handle = edr::ObjectHandle;
using P = Edr_Style_PropertyType;

constexpr long kBadArgument = 8;
constexpr int32_t kLevels = 9;
constexpr int32_t kHighestLevel = kLevels - 1;
// The left indentation one level adds, 0.4375 inch in 16.16.
constexpr int32_t kLevelIndent = 0x7000;
// Bits of the mask availableEdits fills: a body gets both (3), a title gets the text bit alone
// (1), so the level of a title paragraph cannot be changed.
constexpr uint32_t kEditText = 1;
constexpr uint32_t kEditIndent = 2;

// Returns 0 for an object that is not a group, has no type or cannot be read. Callers take 0 as no
// type and must not match it against an atom slot that is itself 0.
uint32_t groupType(Edr *doc, Edr_Object *object) {
  uint32_t atom = 0;
  if (!Edr_Obj_isGroup(doc, object) || Edr_Obj_getGroupType(doc, object, &atom) != 0) return 0;
  return atom;
}

// A paragraph of the installed operations: a group typed by one of the seeded level atoms.
bool isSeededParagraph(Edr *doc, Edr_Object *object) {
  // The seeded level atoms are consecutive numbers, so a range test recognises a paragraph and the
  // distance from the first atom is its level.
  uint32_t type = groupType(doc, object);
  return type >= Ppml_Atom_TxLevel1 && type < Ppml_Atom_TxLevel1 + kLevels;
}

// The nearest object at or above the object that passes the test, claimed; NULL when none does.
template <class Test>
long nearest(Edr *doc, Edr_Object *object, Test test, Edr_Object **found) {
  *found = nullptr;
  Edr_Object *current = nullptr;
  // The walk owns a claim on the object it stands on, starting with one of its own on the given
  // object. The claim passes to the caller on a hit and is released on a step up, so callers
  // receive the result in a Handle.
  long err = Edr_Obj_claimHandle(doc, object, &current);
  while (err == 0 && current != nullptr) {
    bool hit = false;
    err = test(current, &hit);
    if (err == 0 && hit) {
      *found = current;
      return 0;
    }
    Edr_Object *parent = nullptr;
    // The parent is fetched while the current object is still claimed. After a failed test the
    // parent stays NULL, so the current claim is released and the loop ends with the error kept.
    if (err == 0) err = Edr_Obj_getParent(doc, current, &parent);
    Edr_Obj_releaseHandle(doc, current);
    current = parent;
  }
  Edr_Obj_releaseHandle(doc, current);
  return err;
}

long nearestSeededParagraph(Edr *doc, Edr_Object *object, Edr_Object **paragraph) {
  return nearest(
      doc, object,
      [doc](Edr_Object *o, bool *hit) {
        *hit = isSeededParagraph(doc, o);
        return 0L;
      },
      paragraph);
}

// ---------------------------------------------------------------------------------------------------------
// The installed operations.

long deleteObject(Edr *doc, Edr_Object *object) {
  if (doc == nullptr || object == nullptr) return kBadArgument;
  Handle paragraph(doc);
  long err = nearestSeededParagraph(doc, object, paragraph.out());
  if (err != 0) return err;
  if (paragraph.get() == nullptr) return Ppml_Err_NoParagraph;
  // When the object is the paragraph itself, it goes if it has no children; one with content is
  // left as it is and success is returned. It is destroyed through a claim taken for that purpose,
  // since the one in paragraph is still held.
  if (paragraph.get() == object) {
    if (Edr_Obj_countChildren(doc, object) != 0) return 0;
    Edr_Object *own = nullptr;
    err = Edr_Obj_claimHandle(doc, object, &own);
    return err == 0 ? Edr_Obj_destroy(doc, own) : err;
  }
  // The paragraph stays, as does any group between it and the object that still holds other content.
  return Presentation_Edit_destroyEmptied(doc, object, paragraph.get());
}

// The level is the distance from the first level atom: the third atom gives 2, and the maximum is
// 8.
long getIndent(Edr *doc, Edr_Object *object, int32_t *level, int32_t *maxLevel) {
  if (doc == nullptr || object == nullptr || level == nullptr || maxLevel == nullptr) return kBadArgument;
  Handle paragraph(doc);
  long err = nearestSeededParagraph(doc, object, paragraph.out());
  if (err != 0) return err;
  if (paragraph.get() == nullptr) return Ppml_Err_NoParagraph;
  *level = int32_t(groupType(doc, paragraph.get()) - Ppml_Atom_TxLevel1);
  *maxLevel = kHighestLevel;
  return 0;
}

// Changes the group type and nothing else, whereas Ppml_Edit_setIndent also deals with the kept
// markup and the margin.
long setIndent(Edr *doc, Edr_Object *object, int32_t level) {
  if (level < 0 || level > kHighestLevel) return kBadArgument;
  if (doc == nullptr || object == nullptr) return kBadArgument;
  Handle paragraph(doc);
  long err = nearestSeededParagraph(doc, object, paragraph.out());
  if (err != 0) return err;
  if (paragraph.get() == nullptr) return Ppml_Err_NoParagraph;
  return Edr_Obj_setGroupType(doc, paragraph.get(), Ppml_Atom_TxLevel1 + uint32_t(level));
}

// Whether the object lies inside a group of type "Ole".
bool insideOle(Edr *doc, Edr_Object *object) {
  Handle ole(doc);
  if (nearest(
          doc, object,
          [doc](Edr_Object *o, bool *hit) {
            *hit = groupType(doc, o) == Ppml_Atom_Ole;
            return 0L;
          },
          ole.out()) != 0)
    return false;
  return ole.get() != nullptr;
}

// The shapes from the object up: the innermost member of a group shape and the top-level shape are noted in
// the selection record; a top-level shape makes the object editable.
long shapeEditable(Edr *doc, Edr_Object *object, uint32_t *editable, Edr_EditObjData *record) {
  *editable = 0;
  Handle top(doc);
  // The walk stops at the top-level shape, whose claim top then releases; the record holds claims
  // of its own and does not depend on top.
  return nearest(
      doc, object,
      [doc, record, editable](Edr_Object *o, bool *hit) {
        int kind = drawing_shape::kNone;
        long err = Edr_Object_isShape(doc, o, &kind);
        if (err != 0) return err;
        // The walk goes upwards, so the first child shape met is the innermost; later ones find
        // first filled and change nothing.
        if (kind == drawing_shape::kChildAnchor && record != nullptr && record->first == nullptr) {
          err = Edr_Obj_claimHandle(doc, o, &record->first);
          if (err == 0) record->kind = edr_editobj::kDrawingBothAlt;
        } else if (kind == drawing_shape::kClientAnchor) {
          if (record != nullptr) {
            Edr_Object *outer = nullptr;
            // The new claim is taken before the old one is released, so a failed claim leaves
            // second as it was.
            err = Edr_Obj_claimHandle(doc, o, &outer);
            if (err != 0) return err;
            Edr_Obj_releaseHandle(doc, record->second);
            record->second = outer;
            record->kind = edr_editobj::kDrawingBothAlt;
          }
          *editable = 1;
          *hit = true;
        }
        return err;
      },
      top.out());
}

// Groups and paths are judged by the shape they belong to, with the selection record filled on the
// way. Text is editable unless an Ole group lies above it, and it leaves the record alone.
long isObjEditable(Edr *doc, Edr_Object *object, uint32_t *editable, Edr_EditObjData *record) {
  if (doc == nullptr || object == nullptr || editable == nullptr) return kBadArgument;
  if (Edr_Obj_isGroup(doc, object) || Edr_Obj_isPath(doc, object)) return shapeEditable(doc, object, editable, record);
  if (Edr_Obj_isText(doc, object) && !insideOle(doc, object)) *editable = 1;
  return 0;
}

// New ink on a slide: drawn into its shape tree, the first group of its drawing or, when that is the
// background, the one after it, and given the next shape id of the drawing.
long addInk(Edr *doc, Edr_Object *, Edr_Object *, int32_t page, Wasp_Path *path, int32_t penWidth, int32_t penHeight,
            uint32_t colour, int32_t tip, int32_t rasterOp, Edr_Object **out) {
  // Cleared first because several returns below report success without ink: a page that has no
  // section, a section without a drawing and a drawing without a first group all give 0 and NULL.
  if (out != nullptr) *out = nullptr;
  if (doc == nullptr) return kBadArgument;
  Handle section(doc);
  *section.out() = page >= 0 ? Edr_getSectionGroup(doc, page) : nullptr;
  if (section.get() == nullptr) return 0;
  Handle drawing(doc);
  long err = Edr_Obj_getFirstChild(doc, section.get(), drawing.out());
  if (err != 0 || drawing.get() == nullptr) return err;
  Edr_Object *first = nullptr;
  err = Edr_Obj_getFirstChild(doc, drawing.get(), &first);
  Handle tree(doc);
  *tree.out() = first;
  if (err != 0 || first == nullptr) return err;
  int background = 0;
  // When the first group is the background, the tree handle moves on to its next sibling. The
  // claim on first is released by hand because the handle is then overwritten with next.
  if (Edr_Obj_isBackground(doc, first, &background) == 0 && background != 0) {
    Edr_Object *next = nullptr;
    err = Edr_Obj_getNextSibling(doc, first, &next);
    Edr_Obj_releaseHandle(doc, first);
    *tree.out() = next;
    if (err != 0 || next == nullptr) return err;
  }
  err = Edr_Obj_insertInkInGroup(doc, tree.get(), path, penWidth, penHeight, colour, tip, rasterOp);
  Handle ink(doc);
  // The insertion returns no object, so the ink is taken as the last child of the tree, given its
  // shape id and then handed to the caller. Emptying the handle afterwards keeps that claim from
  // being released here.
  if (err == 0) err = Edr_Obj_getLastChild(doc, tree.get(), ink.out());
  if (err == 0 && ink.get() != nullptr) err = Edr_Drawing_assignShapeId(doc, nullptr, ink.get());
  if (err == 0 && out != nullptr) {
    *out = ink.get();
    *ink.out() = nullptr;
  }
  return err;
}

// ---------------------------------------------------------------------------------------------------------
// The finer operations.

// The nine level atoms by name; a name the dictionary lacks leaves its slot 0.
void levelAtoms(Edr *doc, uint32_t atoms[kLevels]) {
  for (int32_t i = 0; i < kLevels; ++i) {
    char name[16];
    Pal_snprintf(name, sizeof name, "TxLevel-%d", int(i + 1));
    if (Edr_Dict_findCharString(doc, name, &atoms[i]) != 0) atoms[i] = 0;
  }
}

int32_t levelIndex(const uint32_t atoms[kLevels], uint32_t type) {
  // Type 0 is refused before the search: slots of missing names are 0 too, and an untyped group
  // would otherwise match one of them.
  if (type == 0) return -1;
  for (int32_t i = 0; i < kLevels; ++i)
    if (atoms[i] == type) return i;
  return -1;
}

// What the text body holding a paragraph allows, by its placeholder kind: the importer's names and the plain
// ones both count. A body without a group id allows nothing; one with an id whose type has no name is 0x8107.
long availableEdits(Edr *doc, Edr_Object *paragraph, uint32_t *mask) {
  *mask = 0;
  Handle body(doc);
  long err = Edr_Obj_getParent(doc, paragraph, body.out());
  if (err != 0 || body.get() == nullptr || !Edr_Obj_isGroup(doc, body.get())) return err;
  uint32_t id = 0;
  if (Edr_Obj_getGroupId(doc, body.get(), &id) != 0 || id == 0) return 0;
  uint32_t type = groupType(doc, body.get());
  char *name = nullptr;
  // This error stops the walk in nearestEditableParagraph, whereas a mask of 0 lets it go on to an
  // outer paragraph. A name other than the four compared below leaves the mask 0.
  if (type == 0 || Edr_Dict_getCharString(doc, type, &name) != 0 || name == nullptr) return Ppml_Err_NoSlideData;
  if (std::strcmp(name, "body") == 0 || std::strcmp(name, "TxBody") == 0)
    *mask = kEditText | kEditIndent;
  else if (std::strcmp(name, "title") == 0 || std::strcmp(name, "TxTitle") == 0)
    *mask = kEditText;
  Pal_Mem_free(name);
  return 0;
}

// The nearest paragraph at or above the object whose text body allows its text to be edited (claimed).
long nearestEditableParagraph(Edr *doc, Edr_Object *object, const uint32_t atoms[kLevels], Edr_Object **paragraph,
                              uint32_t *mask) {
  *mask = 0;
  return nearest(
      doc, object,
      [doc, atoms, mask](Edr_Object *o, bool *hit) {
        // Groups that are not level paragraphs are passed over. For one that is, the mask is
        // written anew, so after a hit it describes the paragraph found and not one tried on the
        // way.
        if (levelIndex(atoms, groupType(doc, o)) < 0) return 0L;
        long err = availableEdits(doc, o, mask);
        *hit = err == 0 && (*mask & kEditText) != 0;
        return err;
      },
      paragraph);
}

// The paragraph whose level the finer operations may change, with its level.
long finerIndentParagraph(Edr *doc, Edr_Object *object, uint32_t atoms[kLevels], Edr_Object **paragraph,
                          int32_t *level) {
  *paragraph = nullptr;
  levelAtoms(doc, atoms);
  Handle found(doc);
  uint32_t mask = 0;
  long err = nearestEditableParagraph(doc, object, atoms, found.out(), &mask);
  if (err != 0) return err;
  // A title paragraph is found, since its text may be edited, but its mask of 1 lacks the indent
  // bit and it is answered like a missing paragraph.
  if (found.get() == nullptr || (mask & kEditIndent) == 0) return Ppml_Err_NoParagraph;
  *level = levelIndex(atoms, groupType(doc, found.get()));
  if (*level < 0) return Ppml_Err_NoSlideData;
  *paragraph = found.get();
  *found.out() = nullptr;
  // The claim now belongs to the caller: found was emptied so that it does not release what
  // *paragraph points to.
  return 0;
}

// The level a type name states: its first run of digits, less one.
int32_t statedLevel(Edr *doc, uint32_t type) {
  char *name = nullptr;
  if (Edr_Dict_getCharString(doc, type, &name) != 0 || name == nullptr) return 0;
  const char *p = name;
  while (*p != '\0' && (*p < '0' || *p > '9')) p++;
  int32_t number = 0;
  // Stops once the number reaches 1000, so a long run of digits cannot overflow: "TxLevel-3" gives
  // 3 and so level 2, while 12345 is read as 1234. A name without digits gives -1, and a name that
  // cannot be read gives 0 above.
  for (; *p >= '0' && *p <= '9' && number < 1000; p++) number = number * 10 + (*p - '0');
  Pal_Mem_free(name);
  return number - 1;
}

long emptyMarkup(Edr *doc, Edr_Object *group, const char16_t *name) {
  return Edr_Obj_setW3CPropertyString(doc, group, name, u"");
}

// Moves the paragraph's left margin and list position by one level's indentation, when it has a margin.
long shiftIndentation(Edr *doc, Edr_Object *paragraph, bool down) {
  Edr_StyleRule *rule = nullptr;
  // A paragraph without an inline rule, or whose rule has no left margin, is left as it is and
  // reports success. The rule belongs to this function until it is handed to the setter, so the
  // returns in between destroy it.
  long err = Edr_Obj_getGroupInlineStyleRule(doc, paragraph, &rule);
  if (err != 0 || rule == nullptr) return err;
  Edr_Style_Property *margin = Edr_StyleRule_getProperty(rule, P::Edr_Style_PropertyType_MarginLeft);
  if (margin == nullptr) {
    Edr_StyleRule_destroy(rule);
    return 0;
  }
  // Going down moves both lengths left. With a margin of 0xE000 and no list position, it gives a
  // margin of 0x7000 and a list position of -0x7000, since a missing position counts as 0.
  const int32_t delta = down ? -kLevelIndent : kLevelIndent;
  const Edr_Style_Property *position = Edr_StyleRule_getProperty(rule, P::Edr_Style_PropertyType_ListStylePosition);
  const int32_t listPosition = position != nullptr ? Edr_Style_getPropertyLength(position) : 0;
  const int32_t marginLeft = Edr_Style_getPropertyLength(margin);
  // A rule holds each property once: the old values go before the new ones are added.
  int removed = 0;
  err = Edr_StyleRule_removeProperty(rule, P::Edr_Style_PropertyType_MarginLeft, &removed);
  if (err == 0) err = Edr_StyleRule_removeProperty(rule, P::Edr_Style_PropertyType_ListStylePosition, &removed);
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyLength(&p, P::Edr_Style_PropertyType_MarginLeft, marginLeft + delta);
  if (err == 0) err = Edr_StyleRule_addProperty(rule, &p);
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyLength(&p, P::Edr_Style_PropertyType_ListStylePosition, listPosition + delta);
  if (err == 0) err = Edr_StyleRule_addProperty(rule, &p);
  if (err != 0) {
    Edr_StyleRule_destroy(rule);
    return err;
  }
  // From here the rule is the setter's: it is not destroyed afterwards, whatever the result. The
  // kept pPr is dealt with last, once the new margin is in place.
  err = Edr_Obj_setGroupInlineStyleRule(doc, paragraph, rule);
  if (err == 0) err = emptyMarkup(doc, paragraph, u"pPr");
  return err;
}

// ---------------------------------------------------------------------------------------------------------
// Shape and paragraph records.

struct SpPrivData {
  char *spId;
  Ppml_SldPrivData *slide;  // not owned
};
// Owns no other memory, so a plain free destroys it and a copy needs just the two ids.
struct ParaPrivData {
  int32_t paraId;
  void *parent;  // not owned
  int32_t refParaId;
};
// Room for the 7 characters of "spId = ", 12 of the id and the terminator.
constexpr size_t kSpDumpSize = 20;
constexpr size_t kParaDumpSize = 64;

void spDestroy(void *data) {
  auto *record = static_cast<SpPrivData *>(data);
  if (record == nullptr) return;
  Pal_Mem_free(record->spId);
  Pal_Mem_free(record);
}

long spCopy(void *data, void **copy) {
  if (copy == nullptr) return kBadArgument;
  *copy = nullptr;
  auto *source = static_cast<SpPrivData *>(data);
  if (source == nullptr) return 0;
  // The zeroed record leaves slide NULL: a copy carries the id but not the borrowed slide pointer,
  // so code reading slide must allow for NULL.
  auto *record = static_cast<SpPrivData *>(Pal_Mem_calloc(1, sizeof(SpPrivData)));
  if (record == nullptr) return 1;
  record->spId = Ustring_strdup(source->spId != nullptr ? source->spId : "");
  if (record->spId == nullptr) {
    spDestroy(record);
    return 1;
  }
  *copy = record;
  return 0;
}

// The id comes from the file and may be of any length: the dump is cut at its fixed size.
char *spDump(void *data, Edr_Object *) {
  auto *record = static_cast<SpPrivData *>(data);
  if (record == nullptr) return nullptr;
  auto *text = static_cast<char *>(Pal_Mem_malloc(kSpDumpSize));
  if (text != nullptr) Pal_snprintf(text, kSpDumpSize, "spId = %s", record->spId != nullptr ? record->spId : "");
  return text;
}

void paraDestroy(void *data) { Pal_Mem_free(data); }

long paraCopy(void *data, void **copy) {
  if (copy == nullptr) return kBadArgument;
  *copy = nullptr;
  auto *source = static_cast<ParaPrivData *>(data);
  if (source == nullptr) return 0;
  auto *record = static_cast<ParaPrivData *>(Pal_Mem_calloc(1, sizeof(ParaPrivData)));
  if (record == nullptr) return 1;
  record->paraId = source->paraId;
  record->refParaId = source->refParaId;
  *copy = record;
  return 0;
}

char *paraDump(void *data, Edr_Object *) {
  auto *record = static_cast<ParaPrivData *>(data);
  if (record == nullptr) return nullptr;
  auto *text = static_cast<char *>(Pal_Mem_malloc(kParaDumpSize));
  if (text != nullptr)
    Pal_snprintf(text, kParaDumpSize, "paraId = %d, refParaId = %d", int(record->paraId), int(record->refParaId));
  return text;
}

// The paragraph record of the object, NULL when it carries another or none.
ParaPrivData *paragraphRecord(Edr *doc, Edr_Object *object) {
  Edr_PrivCopyFn copy = nullptr;
  Edr_PrivDumpFn dump = nullptr;
  Edr_PrivDestroyFn destroy = nullptr;
  void *data = nullptr;
  // The destroy callback serves as the type tag: private data is an untyped pointer, and without
  // this comparison another kind of record would be read as a ParaPrivData. The record returned
  // still belongs to the object, so callers do not free it.
  if (Edr_Obj_getPrivDataCallbacks(doc, object, &copy, &dump, &destroy) != 0 || destroy != paraDestroy) return nullptr;
  if (Edr_Obj_getPrivData(doc, object, &data) != 0) return nullptr;
  return static_cast<ParaPrivData *>(data);
}

}  // namespace

// Takes over the caller's rule: *rule is cleared at once, and the rule is destroyed here when the
// document or group is missing, otherwise it goes to the setter. The caller must not use or
// destroy it afterwards.
long Ppml_Edit_setStyle(Edr *doc, Edr_Object *group, Edr_StyleRule **rule) {
  if (rule == nullptr) return kBadArgument;
  Edr_StyleRule *given = *rule;
  *rule = nullptr;
  if (doc == nullptr || group == nullptr) {
    Edr_StyleRule_destroy(given);
    return kBadArgument;
  }
  long err = Edr_Obj_setGroupInlineStyleRule(doc, group, given);
  // The kept markup no longer says what the group looks like: the writer rebuilds it from the rule.
  if (err == 0) err = emptyMarkup(doc, group, groupType(doc, group) != 0 ? u"pPr" : u"rPr");
  return err;
}

long Ppml_Edit_moveSection(Edr *doc, int32_t from, int32_t to) { return Edr_moveSection(doc, from, to); }

long Ppml_Edit_deleteSection(Edr *doc, int32_t index) { return Edr_deleteSection(doc, index); }

// The copy goes before the target slide. With three slides, target 3 has no section, so the copy
// goes after section 2, at the end; target 5 finds neither 5 nor 4 and gives Ppml_Err_NoSection. A
// negative source or target gives the same error.
long Ppml_Edit_duplicateSection(Edr *doc, int32_t source, int32_t target) {
  if (doc == nullptr) return kBadArgument;
  Handle from(doc);
  *from.out() = source >= 0 ? Edr_getSectionGroup(doc, source) : nullptr;
  if (from.get() == nullptr) return Ppml_Err_NoSection;
  Handle place(doc);
  int32_t position = Edr_InsertPosition_Before;
  *place.out() = target >= 0 ? Edr_getSectionGroup(doc, target) : nullptr;
  if (place.get() == nullptr && target >= 1) {
    *place.out() = Edr_getSectionGroup(doc, target - 1);
    position = Edr_InsertPosition_After;
  }
  if (place.get() == nullptr) return Ppml_Err_NoSection;
  Handle clone(doc);
  long err = Edr_Obj_cloneCreate(doc, from.get(), 1, nullptr, nullptr, doc, clone.out());
  if (err == 0) err = Edr_moveObject(doc, place.get(), position, clone.get(), nullptr);
  if (err == 0) err = Ppml_Edit_duplicateDrawing(doc, from.get(), clone.get());
  return err;
}

// Works on the first child of each section, which is taken as its drawing; when either section has
// none there is nothing to do and the result is 0.
long Ppml_Edit_duplicateDrawing(Edr *doc, Edr_Object *source, Edr_Object *copy) {
  Handle sourceDrawing(doc), copyDrawing(doc);
  long err = Edr_Obj_getFirstChild(doc, source, sourceDrawing.out());
  if (err == 0) err = Edr_Obj_getFirstChild(doc, copy, copyDrawing.out());
  if (err != 0 || sourceDrawing.get() == nullptr || copyDrawing.get() == nullptr) return err;
  err = Edr_Drawing_duplicateDrawingInfo(doc, sourceDrawing.get(), copyDrawing.get());
  // kBadArgument is the one result that needs a closer look, as it may stand for a drawing without
  // shape ids; the others, success included, are final.
  if (err != kBadArgument) return err;
  // The registry copies only a drawing that gave shape ids. One that gave none has no ids to share, and its
  // copy is registered as a drawing of its own; one the registry does not know has nothing to copy.
  const Edr_DrawingInfo *info = Edr_DrawingInfo_get(doc);
  bool registered = false;
  for (uint64_t i = 1; info != nullptr && i < info->drawingCount; ++i)
    registered = registered || info->drawings[i].group == sourceDrawing.get();
  return registered ? Edr_Drawing_registerDrawing(doc, copyDrawing.get(), 0, 0, 0) : 0;
}

long Ppml_Edit_selectionDefaultUnit(uint32_t *unit) {
  if (unit == nullptr) return kBadArgument;
  *unit = edr_edit::kUnitWord;
  return 0;
}

long Ppml_Edit_isObjEditable(Edr *doc, Edr_Object *object, uint32_t *editable) {
  if (doc == nullptr || object == nullptr || editable == nullptr) return kBadArgument;
  uint32_t atoms[kLevels];
  levelAtoms(doc, atoms);
  Handle paragraph(doc);
  uint32_t mask = 0;
  long err = nearestEditableParagraph(doc, object, atoms, paragraph.out(), &mask);
  if (err != 0) return err;
  *editable = paragraph.get() != nullptr ? 1 : 0;
  return 0;
}

long Ppml_Edit_getIndent(Edr *doc, Edr_Object *object, int32_t *level, int32_t *maxLevel) {
  if (doc == nullptr || object == nullptr || level == nullptr || maxLevel == nullptr) return kBadArgument;
  uint32_t atoms[kLevels];
  Handle paragraph(doc);
  int32_t found = 0;
  long err = finerIndentParagraph(doc, object, atoms, paragraph.out(), &found);
  if (err != 0) return err;
  *level = found;
  *maxLevel = kHighestLevel;
  return 0;
}

long Ppml_Edit_setIndent(Edr *doc, Edr_Object *object, int32_t level) {
  if (doc == nullptr || object == nullptr || level < 0 || level > kHighestLevel) return kBadArgument;
  uint32_t atoms[kLevels];
  Handle paragraph(doc);
  int32_t found = 0;
  long err = finerIndentParagraph(doc, object, atoms, paragraph.out(), &found);
  if (err != 0) return err;
  // A dictionary without the wanted level's name leaves 0 in the slot, and setting that would take
  // the paragraph out of the level types.
  if (atoms[level] == 0) return Ppml_Err_NoSlideData;
  // The old level is read before the type is replaced, because it decides which way the
  // indentation moves.
  const int32_t current = statedLevel(doc, groupType(doc, paragraph.get()));
  err = Edr_Obj_setGroupType(doc, paragraph.get(), atoms[level]);
  if (err == 0) err = emptyMarkup(doc, paragraph.get(), u"pPr");
  if (err == 0) err = shiftIndentation(doc, paragraph.get(), level < current);
  return err;
}

long Ppml_Edit_deleteObject(Edr *doc, Edr_Object *object) {
  if (doc == nullptr || object == nullptr) return kBadArgument;
  uint32_t atoms[kLevels];
  levelAtoms(doc, atoms);
  Handle paragraph(doc);
  uint32_t mask = 0;
  long err = nearestEditableParagraph(doc, object, atoms, paragraph.out(), &mask);
  if (err != 0) return err;
  if (paragraph.get() == nullptr) return Ppml_Err_NoParagraph;
  Handle body(doc);
  err = Edr_Obj_getParent(doc, paragraph.get(), body.out());
  if (err != 0) return err;
  // The limit is the text body, not the paragraph as in deleteObject, so a paragraph left empty
  // can be removed too.
  return Presentation_Edit_destroyEmptied(doc, object, body.get());
}

long Ppml_getW3CProperty(Edr *doc, Edr_Object *group, const char16_t *name, char16_t **value) {
  if (value == nullptr) return kBadArgument;
  *value = nullptr;
  char16_t *text = nullptr;
  long err = Edr_Obj_getW3CPropertyString(doc, group, name, &text);
  if (err == edr_groupstyle::kNoAttributes || err == edr_groupstyle::kAttributeAbsent) return 0;
  if (err != 0) {
    Pal_Mem_free(text);
    return err;
  }
  // Text that holds nothing but its terminator is freed and reported as NULL, so callers have one
  // form of absence to test. Other text is theirs to free.
  if (text != nullptr && text[0] == 0) {
    Pal_Mem_free(text);
    text = nullptr;
  }
  *value = text;
  return 0;
}

long Ppml_Edit_attachSpPrivData(Edr *doc, Edr_Object *textGroup, const char16_t *shapeId) {
  if (shapeId == nullptr) return 0;
  if (doc == nullptr || textGroup == nullptr) return kBadArgument;
  // The slide's record, on the "Slide" group above the shape; a master or layout has none and its shapes
  // get no record either.
  Handle slide(doc);
  long err = Edr_Obj_getParent(doc, textGroup, slide.out());
  if (err != 0 || slide.get() == nullptr) return err;
  if (!Ppml_Edit_getAncestor(doc, slide.out(), "Slide")) return 0;
  Edr_PrivCopyFn copy = nullptr;
  Edr_PrivDumpFn dump = nullptr;
  Edr_PrivDestroyFn destroy = nullptr;
  void *slideData = nullptr;
  // The destroy callback identifies the slide record, as in paragraphRecord; the cast to
  // Ppml_SldPrivData below depends on it.
  if (Edr_Obj_getPrivDataCallbacks(doc, slide.get(), &copy, &dump, &destroy) != 0 || destroy != Ppml_SldData_destroy)
    return 0;
  err = Edr_Obj_getPrivData(doc, slide.get(), &slideData);
  if (err != 0 || slideData == nullptr) return err;
  auto *record = static_cast<SpPrivData *>(Pal_Mem_calloc(1, sizeof(SpPrivData)));
  if (record == nullptr) return 1;
  record->spId = Ustring_unicodeToUtf8(shapeId);
  record->slide = static_cast<Ppml_SldPrivData *>(slideData);
  if (record->spId == nullptr) {
    spDestroy(record);
    return 1;
  }
  // The group takes the record on success, along with the functions that copy, dump and destroy
  // it; on failure it is still owned here. The record borrows the slide's data, which therefore
  // has to outlive any use of slide.
  err = Edr_Obj_setPrivData(doc, textGroup, record, spCopy, spDump, spDestroy);
  if (err != 0) spDestroy(record);
  return err;
}

long Ppml_Edit_attachParaPrivData(Edr *doc, Edr_Object *paragraph) {
  if (doc == nullptr || paragraph == nullptr) return kBadArgument;
  Handle parent(doc);
  long err = Edr_Obj_getParent(doc, paragraph, parent.out());
  if (err != 0 || parent.get() == nullptr) return err;
  void *parentData = nullptr;
  err = Edr_Obj_getPrivData(doc, parent.get(), &parentData);
  if (err != 0 || parentData == nullptr) return err;
  Handle previous(doc);
  err = Edr_Obj_getPreviousSibling(doc, paragraph, previous.out());
  if (err != 0) return err;
  const ParaPrivData *before = previous.get() != nullptr ? paragraphRecord(doc, previous.get()) : nullptr;
  auto *record = static_cast<ParaPrivData *>(Pal_Mem_calloc(1, sizeof(ParaPrivData)));
  if (record == nullptr) return 1;
  // Numbers run on from the previous sibling, so paragraphs must be attached in document order:
  // three in a row get 1, 2 and 3. After a sibling without a paragraph record, or one already at
  // INT32_MAX, the count starts again at 1.
  record->paraId = before != nullptr && before->paraId < INT32_MAX ? before->paraId + 1 : 1;
  record->parent = parentData;
  record->refParaId = 0;
  err = Edr_Obj_setPrivData(doc, paragraph, record, paraCopy, paraDump, paraDestroy);
  if (err != 0) paraDestroy(record);
  return err;
}

// Installs the versions of delete, indent and editability that go by the seeded atoms; the
// Ppml_Edit functions for these are separate entry points that go by placeholder kind. Entries not
// set here stay zero from the initialiser.
long setDirectDocumentEditCallbacks(Edr *doc) {
  Edr_DocumentEditCallbacks table{};
  table.editable = 1;
  table.setStyle = Ppml_Edit_setStyle;
  table.deleteObject = deleteObject;
  table.moveSection = Ppml_Edit_moveSection;
  table.duplicateSection = Ppml_Edit_duplicateSection;
  table.deleteSection = Ppml_Edit_deleteSection;
  table.addSection = addSection;
  table.getIndentLevel = getIndent;
  table.setIndentLevel = setIndent;
  table.isObjEditable = isObjEditable;
  table.selectionDefaultUnit = Ppml_Edit_selectionDefaultUnit;
  table.addInk = addInk;
  return Edr_setDocumentEditCallback(doc, &table);
}
