// The editing operations of an imported binary presentation: what each text type permits, the walk up to
// the object that may be edited, deleting objects, adding, moving, duplicating and deleting slides, and the
// indent levels of paragraphs.
#include <cstring>

#include "drawing/drawinginfo.h"
#include "drawing/drawingqueries.h"
#include "edr/clone.h"
#include "edr/editcallbacks.h"
#include "edit_shared.h"
#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/objecthandle.h"
#include "edr/primitives.h"
#include "edr/sections.h"
#include "edr/text.h"
#include "edr/traverse.h"
#include "pal/mem.h"
#include "ppt_internal.h"
#include "presentation/ppml_edit.h"
#include "presentation/ppt.h"

namespace {

using Handle = edr::ObjectHandle;

constexpr long kBadArgument = 8;
constexpr int32_t kHighestLevel = PPT_TextLevels - 1;

// permitted is a bit mask: bit 0 allows editing the text, bit 1 changing the paragraph level, so 3
// allows both, 1 the text alone and 0 neither.
struct Permission {
  const char *type;
  uint32_t permitted;
};
constexpr Permission kPermissions[] = {
    {"TxTitle", 1},      {"TxBody", 3},        {"TxNotes", 0},    {"TxNotUsed", 0},     {"TxOther", 1},
    {"TxCenterBody", 3}, {"TxCenterTitle", 1}, {"TxHalfBody", 3}, {"TxQuarterBody", 3},
};

uint32_t groupType(Edr *doc, Edr_Object *object) {
  uint32_t atom = 0;
  if (!Edr_Obj_isGroup(doc, object) || Edr_Obj_getGroupType(doc, object, &atom) != 0) return 0;
  return atom;
}

// The paragraph level of a group type, -1 when it is none of the level atoms.
int32_t levelOf(const uint32_t levels[PPT_TextLevels], uint32_t type) {
  // 0 stands for no type, and a slot without an atom is 0 as well, so it must not be searched for.
  if (type == 0) return -1;
  for (int32_t i = 0; i < PPT_TextLevels; ++i)
    if (levels[i] == type) return i;
  return -1;
}

// The permission comes from the type of the paragraph's parent, its text box. For TxTitle the
// value is 1: bit 0 is set, while 1 >> 1 leaves 0 for bit 1. A missing parent, or one without a
// type, permits nothing.
bool isEditFeatureAvailable(Edr *doc, Edr_Object *group, uint32_t bit) {
  Handle parent(doc);
  if (Edr_Obj_getParent(doc, group, parent.out()) != 0 || parent.get() == nullptr) return false;
  uint32_t permitted = 0;
  if (PPT_getEditsPermitted(&permitted, groupType(doc, parent.get()), doc) != 0) return false;
  return ((permitted >> bit) & 1u) != 0;
}

// State of one walk: findEditable fills it, handleIsEditable reads it at each step, and the indent
// operations use levels again afterwards to turn a type into a level or back.
struct EditableWalk {
  uint32_t levels[PPT_TextLevels];
  Edr_EditObjData *record;  // may be null
};

// One step of the walk up from an object: a paragraph whose text box permits editing its text, or a shape
// at slide level, is what may be edited; a shape inside a group shape is noted on the way.
long handleIsEditable(Edr *doc, Edr_Object *node, int *stop, void *data) {
  auto *walk = static_cast<EditableWalk *>(data);
  if (levelOf(walk->levels, groupType(doc, node)) >= 0) {
    // A paragraph that may not be edited does not end the walk; it goes on upwards and can still
    // end at the slide-level shape, so the object found may be a shape.
    if (isEditFeatureAvailable(doc, node, 0)) *stop = 1;
    return 0;
  }
  int kind = drawing_shape::kNone;
  long err = Edr_Object_isShape(doc, node, &kind);
  if (err != 0) return err;
  Edr_EditObjData *record = walk->record;
  if (kind == drawing_shape::kChildAnchor) {
    if (record != nullptr && record->first == nullptr) {
      err = Edr_Obj_claimHandle(doc, node, &record->first);
      if (err == 0) record->kind = edr_editobj::kDrawingBothAlt;
    }
    return err;
  }
  if (kind == drawing_shape::kClientAnchor) {
    if (record != nullptr) {
      Edr_Object *top = nullptr;
      // Claimed before the old claim is released, so a failed claim leaves second as it was. The
      // claims left in the record are not released here; they stay with its owner.
      err = Edr_Obj_claimHandle(doc, node, &top);
      if (err != 0) return err;
      Edr_Obj_releaseHandle(doc, record->second);
      record->second = top;
      record->kind = edr_editobj::kDrawingBothAlt;
    }
    *stop = 1;
  }
  return 0;
}

// The editable object at or above the object (claimed), NULL when there is none.
long findEditable(Edr *doc, Edr_Object *object, Edr_EditObjData *record, EditableWalk *walk, Edr_Object **found) {
  *found = nullptr;
  if (doc == nullptr || object == nullptr) return kBadArgument;
  // The levels must be in place before the walk, since handleIsEditable recognises paragraphs by
  // them.
  long err = PPT_getTextLevelRefs(walk->levels, doc);
  walk->record = record;
  if (err == 0) err = Edr_iterateAncestors(doc, object, walk, handleIsEditable, found);
  return err;
}

long deleteObject(Edr *doc, Edr_Object *object) {
  EditableWalk walk{};
  Handle editable(doc);
  long err = findEditable(doc, object, nullptr, &walk, editable.out());
  if (err != 0) return err;
  if (editable.get() == nullptr) return ppt_err::kNotEditable;
  Handle stop(doc);
  // The parent of the editable object is the limit for the removal, so that object itself can go
  // once it is emptied, and what lies above stays.
  err = Edr_Obj_getParent(doc, editable.get(), stop.out());
  if (err != 0) return err;
  return Presentation_Edit_destroyEmptied(doc, object, stop.get());
}

long pptMoveSection(Edr *doc, int32_t from, int32_t to) { return Edr_moveSection(doc, from, to); }

long pptDeleteSection(Edr *doc, int32_t index) { return Edr_deleteSection(doc, index); }

// The highest slide id of the sections; 0 when none has one.
int32_t highestSlideId(Edr *doc) {
  int32_t highest = 0;
  for (int32_t i = 0, count = Edr_getSectionCount(doc); i < count; ++i) {
    Edr_Object *section = Edr_getSectionGroup(doc, i);
    if (section == nullptr) continue;
    int32_t id = -1;
    // A section whose id cannot be read is skipped, and the start at 0 means that ids of 0 or less
    // do not count.
    if (PPT_getSlideIdForSection(doc, section, &id) == 0 && id > highest) highest = id;
    Edr_Obj_releaseHandle(doc, section);
  }
  return highest;
}

// Names the new slide "SlideID-" with the next id.
long nameSlide(Edr *doc, Edr_Object *slide, int32_t highest) {
  uint32_t type = 0, id = 0;
  long err = Edr_Dict_addCharString(doc, "Slide", &type);
  if (err == 0) err = Edr_Obj_setGroupType(doc, slide, type);
  // With a highest id of 260 the slide is named for 261. Callers refuse 0x7FFFFFFF beforehand, so
  // the new id stays within the signed range that highestSlideId reads back.
  if (err == 0) err = PPT_getEdrSlideId(doc, uint32_t(highest) + 1, &id);
  if (err == 0) err = Edr_Obj_setGroupId(doc, slide, id);
  return err;
}

long pptDuplicateSection(Edr *doc, int32_t from, int32_t to) {
  if (doc == nullptr) return kBadArgument;
  // Without any slide id there is no id for the copy: it cannot be saved as a slide of its own.
  int32_t highest = highestSlideId(doc);
  if (highest <= 0 || highest == 0x7FFFFFFF) return ppt_err::kNoSection;
  Handle source(doc);
  *source.out() = from >= 0 ? Edr_getSectionGroup(doc, from) : nullptr;
  if (source.get() == nullptr) return ppt_err::kNoSection;
  Handle place(doc);
  int32_t position = Edr_InsertPosition_Before;
  *place.out() = to >= 0 ? Edr_getSectionGroup(doc, to) : nullptr;
  // A target one past the last slide has no section of its own, so the copy goes after the slide
  // before it: with three slides, 3 means after section 2, and 4 is refused.
  if (place.get() == nullptr && to >= 1) {
    *place.out() = Edr_getSectionGroup(doc, to - 1);
    position = Edr_InsertPosition_After;
  }
  if (place.get() == nullptr) return ppt_err::kNoSection;
  Handle clone(doc);
  long err = Edr_Obj_cloneCreate(doc, source.get(), 1, nullptr, nullptr, doc, clone.out());
  if (err == 0) err = Edr_moveObject(doc, place.get(), position, clone.get(), nullptr);
  // Gives the copy an id above those found in the document before the clone was added.
  if (err == 0) err = nameSlide(doc, clone.get(), highest);
  if (err == 0) err = Ppml_Edit_duplicateDrawing(doc, source.get(), clone.get());
  return err;
}

long pptAddSection(Edr *doc, int32_t index) {
  if (doc == nullptr) return kBadArgument;
  int32_t highest = highestSlideId(doc);
  if (highest <= 0 || highest == 0x7FFFFFFF) return ppt_err::kNoSection;
  // The slide before the new one serves as the model: index 3 takes section 2 and adds at 3. Index
  // 0 is handled like 1, with section 0 as the model and the new slide asked for at 1.
  Handle model(doc);
  *model.out() = index >= 0 ? Edr_getSectionGroup(doc, index > 0 ? index - 1 : 0) : nullptr;
  if (model.get() == nullptr) return ppt_err::kNoSection;
  Handle made(doc);
  long err = Edr_addSection(doc, index > 0 ? index : 1, made.out());
  if (err == 0 && made.get() == nullptr) err = ppt_err::kNoSection;
  uint32_t slide = 0;
  if (err == 0) err = Edr_Dict_addCharString(doc, "Slide", &slide);
  if (err == 0) err = Edr_Obj_setGroupType(doc, made.get(), slide);
  if (err == 0) err = Edr_Obj_copyGroupTypeAndStyles(doc, made.get(), model.get());
  // The drawing group alone, without its shapes: the new slide keeps the master names and flags.
  Handle modelDrawing(doc);
  if (err == 0) err = Edr_Obj_getFirstChild(doc, model.get(), modelDrawing.out());
  if (err == 0 && modelDrawing.get() != nullptr) {
    Handle drawing(doc);
    err = Edr_Obj_cloneCreate(doc, modelDrawing.get(), 0, nullptr, nullptr, doc, drawing.out());
    if (err == 0) err = Edr_moveObject(doc, made.get(), Edr_InsertPosition_LastChild, drawing.get(), nullptr);
  }
  // Named last, after the copying of type and styles, so the Slide type and the new id are what
  // the group ends with.
  if (err == 0) err = nameSlide(doc, made.get(), highest);
  return err;
}

// The paragraph whose level may be changed (claimed), with the checks both indent operations make.
long indentParagraph(Edr *doc, Edr_Object *object, EditableWalk *walk, Edr_Object **paragraph, int32_t *level) {
  *paragraph = nullptr;
  Handle editable(doc);
  long err = findEditable(doc, object, nullptr, walk, editable.out());
  if (err != 0) return err;
  if (editable.get() == nullptr) return ppt_err::kNotEditable;
  *level = levelOf(walk->levels, groupType(doc, editable.get()));
  // The walk may have ended at a shape, which has no level. A title paragraph does get past this
  // test, as its text is editable, and is refused next because bit 1 is not set.
  if (*level < 0) return ppt_err::kNotParagraph;
  if (!isEditFeatureAvailable(doc, editable.get(), 1)) return ppt_err::kNotEditable;
  *paragraph = editable.get();
  *editable.out() = nullptr;
  // The claim has moved to the caller; editable was emptied so that it does not release it.
  return 0;
}

long pptGetIndent(Edr *doc, Edr_Object *object, int32_t *level, int32_t *maximum) {
  if (level == nullptr || maximum == nullptr) return kBadArgument;
  EditableWalk walk{};
  Handle paragraph(doc);
  int32_t found = 0;
  long err = indentParagraph(doc, object, &walk, paragraph.out(), &found);
  if (err != 0) return err;
  *level = found;
  *maximum = kHighestLevel;
  return 0;
}

long pptSetIndent(Edr *doc, Edr_Object *object, int32_t level) {
  if (level < 0 || level > kHighestLevel) return kBadArgument;
  EditableWalk walk{};
  Handle paragraph(doc);
  int32_t current = 0;
  long err = indentParagraph(doc, object, &walk, paragraph.out(), &current);
  if (err != 0) return err;
  // A slot of 0 means there is no atom for this level, so there is no type to set.
  if (walk.levels[level] == 0) return ppt_err::kNotParagraph;
  return Edr_Obj_setGroupType(doc, paragraph.get(), walk.levels[level]);
}

long isObjEditable(Edr *doc, Edr_Object *object, uint32_t *editable, Edr_EditObjData *record) {
  if (editable == nullptr) return kBadArgument;
  EditableWalk walk{};
  Handle found(doc);
  long err = findEditable(doc, object, record, &walk, found.out());
  if (err != 0) return err;
  *editable = found.get() != nullptr ? 1 : 0;
  return 0;
}

long selectionDefaultUnit(uint32_t *unit) {
  if (unit == nullptr) return kBadArgument;
  *unit = edr_edit::kUnitWord;
  return 0;
}

}  // namespace

long PPT_getEditsPermitted(uint32_t *permitted, uint32_t type, Edr *document) {
  if (permitted == nullptr || type == 0) return kBadArgument;
  char *name = nullptr;
  // A type without a readable name is an error, whereas a name the table does not list permits
  // nothing and is no error.
  if (Edr_Dict_getCharString(document, type, &name) != 0 || name == nullptr) return ppt_err::kNotParagraph;
  *permitted = 0;
  for (const Permission &p : kPermissions)
    if (std::strcmp(p.type, name) == 0) *permitted = p.permitted;
  Pal_Mem_free(name);
  return 0;
}

long PPT_Edit_addDocumentCallbacks(Edr *document) {
  // setStyle and addInk stay null from the initialiser; the other operations that
  // setDirectDocumentEditCallbacks installs have their counterparts here.
  Edr_DocumentEditCallbacks table{};
  table.editable = 1;
  table.deleteObject = deleteObject;
  table.moveSection = pptMoveSection;
  table.duplicateSection = pptDuplicateSection;
  table.deleteSection = pptDeleteSection;
  table.addSection = pptAddSection;
  table.getIndentLevel = pptGetIndent;
  table.setIndentLevel = pptSetIndent;
  table.isObjEditable = isObjEditable;
  table.selectionDefaultUnit = selectionDefaultUnit;
  return Edr_setDocumentEditCallback(document, &table);
}
