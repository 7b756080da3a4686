// The character pass of the DOC save: one story of the model as UTF-16 text with its marks, and the field
// entries of that story, written straight to the WordDocument stream leaf by leaf.
#include "drawing/picture.h"
#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/text.h"
#include "edr/traverse.h"
#include "export_internal.h"
#include "msword/edit.h"
#include "msword/model.h"
#include "package/ole.h"
#include "pal/mem.h"
#include "wordml/stsh.h"

namespace {

namespace m = msword_model;

// Walks one story of the document model and writes it out as UTF-16 units, putting control marks
// where groups begin or end. EdrParser_TextPass_run drives the walk: the pre callback opens fields
// and counts depths, the post callback writes text leaves, closing marks and pictures. Both share
// the pass, whose count is the story position reached so far and whose openLevels is the number of
// fields still open. Output goes through write, and a field entry must be added before its mark so
// that both have the same position. EdrParser_finalise belongs after the run, when no level may be
// left open.
constexpr uint32_t kDrawingPicture = 12;
constexpr int32_t kNoField = 1;
constexpr int32_t kFieldHyperlink = 88;
constexpr int32_t kInlinePictureField = 95;

const char16_t FIELD_COMMAND_SHAPE[] = u" SHAPE  \\* MERGEFORMAT ";

// Writes each unit low byte first. The count moves only after the whole text is out, so after a
// failure part way through it no longer matches the stream, and the pass has to be given up. It
// counts units, not bytes: three units add 3 to the count and 6 bytes to the stream.
long write(EdrParser_TextPass *pass, const char16_t *text, size_t length) {
  for (size_t i = 0; i < length; i++) {
    uint8_t unit[2] = {static_cast<uint8_t>(text[i] & 0xFF), static_cast<uint8_t>(text[i] >> 8)};
    long err = Ole_stream_writeGeneric(pass->stream, unit, 2);
    if (err != 0) return err;
  }
  pass->count += static_cast<int32_t>(length);
  return 0;
}

long mark(EdrParser_TextPass *pass, char16_t unit) { return write(pass, &unit, 1); }

// A pass without a field table still writes its field marks and simply records no entries. The
// position is the story's base plus the units written so far, for example base 100 and count 7
// give 107.
long addField(EdrParser_TextPass *pass, uint8_t ch, uint8_t data) {
  if (pass->fields == nullptr) return 0;
  return Export_Plcffld_add(pass->fields, pass->cpBase + pass->count, Export_FieldDescriptor{ch, data});
}

// A mark with its field entry, the entry at the mark's own position.
long fieldMark(EdrParser_TextPass *pass, char16_t unit, uint8_t ch, uint8_t data) {
  long err = addField(pass, ch, data);
  return err != 0 ? err : mark(pass, unit);
}

// Zero stands both for a group without a style and for a failed lookup, and callers treat it as
// nothing to read.
uint32_t firstStyle(Edr *doc, Edr_Object *group) {
  uint32_t atom = 0;
  if (Edr_Obj_getGroupStyleByIndex(doc, group, 0, &atom) != 0) return 0;
  return atom;
}

// The n-th value of the property in the group's first style: a number, or the string for the caller to free.
long nthValue(Edr *doc, Edr_Object *group, int32_t property, int32_t n, int32_t *number, char16_t **string) {
  if (number != nullptr) *number = 0;
  if (string != nullptr) *string = nullptr;
  uint32_t atom = firstStyle(doc, group);
  if (atom == 0) return 0;
  int32_t valueType = 0;
  Word_Style_Value value{};
  long err = Word_Style_getNthStyleValue(doc, atom, property, n, &valueType, &value);
  if (err != 0) return err;
  if (valueType == Word_Style_ValueNumber && number != nullptr) *number = value.number;
  if (valueType == Word_Style_ValueString) {
    // The value's string is owned here once it is fetched, so it is freed when the caller did not
    // ask for one.
    if (string != nullptr)
      *string = value.string;
    else
      Pal_Mem_free(value.string);
  }
  return 0;
}

size_t length(const char16_t *s) {
  size_t n = 0;
  while (s != nullptr && s[n] != 0) n++;
  return n;
}

// The string is freed on every path, including a failed write. An empty instruction writes
// nothing, leaving the begin and separator marks side by side.
long writeInstruction(EdrParser_TextPass *pass, Edr_Object *group, int32_t level, int32_t type) {
  char16_t *code = nullptr;
  size_t n = 0;
  long err = EdrParser_fieldInstruction(pass->document, group, level, type, &code, &n);
  if (err == 0 && n > 0) err = write(pass, code, n);
  Pal_Mem_free(code);
  return err;
}

long openFields(EdrParser_TextPass *pass, Edr_Object *group) {
  // Levels below openLevels were begun by an earlier group and carry on, so they are not written
  // again. With one level open and a group typed at levels 0 and 1, only level 1 gets a begin
  // mark, its instruction and a separator.
  for (int32_t level = pass->openLevels; level < m::kMaxFieldDepth; level++) {
    int32_t type = kNoField;
    long err = EdrParser_TextGroup_getFieldType(pass->document, group, level, &type);
    if (err != 0) return err;
    // Levels are filled without gaps, so the first untyped one ends the list.
    if (type == kNoField) break;
    err = fieldMark(pass, 0x0013, 0x13, static_cast<uint8_t>(type));
    if (err == 0) err = writeInstruction(pass, group, level, type);
    if (err == 0) err = fieldMark(pass, 0x0014, 0x14, 0xFF);
    if (err != 0) return err;
    // The level counts as open only once its begin, instruction and separator are all written;
    // closeFields later writes one end mark for it.
    pass->openLevels++;
  }
  return 0;
}

// Zero covers objects that are not groups and lookups that fail, so callers can compare the result
// without an error path.
uint32_t groupType(Edr *doc, Edr_Object *object) {
  uint32_t type = 0;
  if (!Edr_Obj_isGroup(doc, object) || Edr_Obj_getGroupType(doc, object, &type) != 0) return 0;
  return type;
}

// The next object after this one in document order, skipping its children; claimed, null at the end.
Edr_Object *nextAfter(Edr *doc, Edr_Object *object) {
  Edr_Object *current = nullptr;
  if (Edr_Obj_claimHandle(doc, object, &current) != 0) return nullptr;
  // Each round tries the sibling and otherwise climbs to the parent, whose own sibling comes next
  // in document order. The handle held is released at every step, so just the returned one is left
  // for the caller to release.
  while (current != nullptr) {
    Edr_Object *next = nullptr;
    if (Edr_Obj_getNextSibling(doc, current, &next) == 0 && next != nullptr) {
      Edr_Obj_releaseHandle(doc, current);
      return next;
    }
    Edr_Object *parent = nullptr;
    if (Edr_Obj_getParent(doc, current, &parent) != 0) parent = nullptr;
    Edr_Obj_releaseHandle(doc, current);
    current = parent;
  }
  return nullptr;
}

// The first text group at or under the object in document order, claimed; null when there is none.
Edr_Object *firstTextGroupFrom(Edr *doc, Edr_Object *start) {
  Edr_Object *current = nullptr;
  if (Edr_Obj_claimHandle(doc, start, &current) != 0) return nullptr;
  while (current != nullptr) {
    if (groupType(doc, current) == m::kTextGroup) return current;
    Edr_Object *child = nullptr;
    if (Edr_Obj_isGroup(doc, current) && Edr_Obj_getFirstChild(doc, current, &child) == 0 && child != nullptr) {
      Edr_Obj_releaseHandle(doc, current);
      current = child;
      continue;
    }
    // With no text group below, the search goes on past the current object and can leave the
    // start's own subtree, up to the end of the document. nextAfter claims its own handle, which
    // is why the current one is released here separately.
    Edr_Object *next = nextAfter(doc, current);
    Edr_Obj_releaseHandle(doc, current);
    current = next;
  }
  return nullptr;
}

// Closes the levels that the next text group does not carry on.
long closeFields(EdrParser_TextPass *pass, Edr_Object *group) {
  Edr *doc = pass->document;
  // The text box test mirrors the one in the pre callback, where fields are not opened inside a
  // box. Closing there would end levels that belong to the text around it.
  if (pass->insideTextBox != 0 || pass->openLevels == 0 || !EdrParser_TextGroup_isField(doc, group)) return 0;
  int32_t keep = 0;
  long err = EdrParser_keptLevels(doc, group, pass->openLevels, &keep);
  // Levels close from the innermost outwards, and the last argument tells the outermost level from
  // a nested one. With three levels open and one kept, two end marks are written, both with 0xC0,
  // and one level stays open.
  while (err == 0 && pass->openLevels > keep) {
    err = fieldMark(pass, 0x0015, 0x95, pass->openLevels == 1 ? 0x80 : 0xC0);
    pass->openLevels--;
  }
  return err;
}

// These are the groups that raise pictureDepth on entry and lower it on exit, so both callbacks
// must use this same test to stay balanced.
bool isPictureGroup(uint32_t type) {
  return type == kDrawingPicture || type == m::kInlinePictureAdaptor || type == m::kParagraphFrame ||
         type == m::kPictureGroup;
}

bool isSectionGroup(uint32_t type) {
  return type == m::kColumnSection || type == m::kMasterSection || type == m::kSection;
}

long pictureEnd(EdrParser_TextPass *pass, Edr_Object *group, uint32_t type) {
  Edr *doc = pass->document;
  // The pre callback has already written this field's begin, instruction and separator, so what
  // remains is the picture mark and the field end.
  if (type == m::kInlinePictureAdaptor) {
    long err = mark(pass, 0x0001);
    return err != 0 ? err : fieldMark(pass, 0x0015, 0x15, 0x80);
  }
  Edr_Object *child = nullptr;
  int32_t fieldType = kNoField;
  int anchored = 0;
  long err = EdrParser_pictureKind(doc, group, type, &child, &fieldType, &anchored);
  if (err != 0 || child == nullptr) return err;
  // A picture whose field is not already open around it gets a complete field of its own, begun
  // and ended here, so openLevels is untouched. If the surrounding run has the same field open,
  // the code falls to the plain mark below, since pictureKind leaves anchored at zero for a
  // picture with a field.
  if (fieldType != kNoField && EdrParser_pictureFieldOpen(doc, group, pass->openLevels, fieldType) == 0) {
    err = fieldMark(pass, 0x0013, 0x13, static_cast<uint8_t>(fieldType));
    if (err == 0) err = writeInstruction(pass, child, 0, kNoField);
    if (err == 0) err = fieldMark(pass, 0x0014, 0x14, 0xFF);
    if (err == 0) err = mark(pass, 0x0001);
    if (err == 0) err = fieldMark(pass, 0x0015, 0x15, 0x80);
  } else if (anchored != 0) {
    // The object is anchored at the mark's own position.
    const int32_t cp = pass->cpBase + pass->count;
    // The position was taken before this line because writing the mark advances the count by one.
    err = mark(pass, 0x0008);
    if (err == 0 && pass->context != nullptr)
      err = MSWord_ExpMgr_InlineGroupPic(pass->context, child, firstStyle(doc, child), cp);
  } else {
    err = mark(pass, 0x0001);
  }
  Edr_Obj_releaseHandle(doc, child);
  return err;
}

// Whether the group's next sibling is a section that this one's mark separates it from.
bool sectionFollows(Edr *doc, Edr_Object *group) {
  Edr_Object *next = nullptr;
  if (Edr_Obj_getNextSibling(doc, group, &next) != 0 || next == nullptr) return false;
  uint32_t type = groupType(doc, next);
  Edr_Obj_releaseHandle(doc, next);
  return type == m::kSection || type == m::kMasterSection;
}

}  // namespace

// A leaf holding just a paragraph separator or a page break counts as empty, because the post
// visit of the paragraph or break group writes that mark itself. A lone 0x2029 gives 0, while the
// letter a followed by 0x2029 gives 2 and is written whole. Null text gives 0.
size_t EdrParser_writtenLength(const char16_t *text) {
  const size_t n = length(text);
  return n == 1 && (text[0] == 0x2029 || text[0] == 0x000C) ? 0 : n;
}

// Hands the string to the caller, who frees it even when the written length is 0. A missing code
// leaves the string null.
long EdrParser_fieldInstruction(Edr *doc, Edr_Object *group, int32_t level, int32_t type, char16_t **code,
                                size_t *written) {
  *written = 0;
  long err = nthValue(doc, group, Edr_Style_PropertyType_WenaxWordFieldCode, level, nullptr, code);
  if (err != 0) return err;
  size_t n = length(*code);
  // A hyperlink code may end in the picture mark 0x0001, which is left out of the length while the
  // string itself stays unchanged. A code of ten units ending in it reports 9.
  if (type == kFieldHyperlink && n > 0 && (*code)[n - 1] == 0x0001) n--;
  *written = n;
  return 0;
}

// Looks ahead to the next text group in document order to see how many of the open levels it
// continues. With no such group, or one that is not a field, the answer is 0 and everything
// closes.
long EdrParser_keptLevels(Edr *doc, Edr_Object *group, int32_t openLevels, int32_t *keep) {
  *keep = 0;
  Edr_Object *after = nextAfter(doc, group);
  Edr_Object *next = after != nullptr ? firstTextGroupFrom(doc, after) : nullptr;
  if (after != nullptr) Edr_Obj_releaseHandle(doc, after);
  long err = 0;
  if (next != nullptr && EdrParser_TextGroup_isField(doc, next)) {
    int32_t begin = 0;
    err = nthValue(doc, next, Edr_Style_PropertyType_WenaxWordFieldBegin, 0, &begin, nullptr);
    // The begin value is one-based and names the first level the next group starts afresh, so the
    // levels before it carry on. A value of 2 with three levels open keeps 1; a value of 1 keeps
    // none.
    if (err == 0 && begin != 0) {
      *keep = begin - 1 < openLevels ? begin - 1 : openLevels;
    } else {
      // Without a begin value, the next group continues as many levels as it has types. This may
      // exceed the number open, in which case closeFields has nothing to close.
      for (int32_t level = 0; err == 0 && level < m::kMaxFieldDepth; level++) {
        int32_t type = kNoField;
        err = EdrParser_TextGroup_getFieldType(doc, next, level, &type);
        if (type == kNoField) break;
        ++*keep;
      }
    }
  }
  if (next != nullptr) Edr_Obj_releaseHandle(doc, next);
  if (*keep < 0) *keep = 0;
  return err;
}

// Compares with the innermost open level alone, at index openLevels - 1, and just when the picture
// sits directly in a text group. A failed lookup counts as not open.
int EdrParser_pictureFieldOpen(Edr *doc, Edr_Object *group, int32_t openLevels, int32_t fieldType) {
  if (openLevels <= 0) return 0;
  Edr_Object *parent = nullptr;
  if (Edr_Obj_getParent(doc, group, &parent) != 0 || parent == nullptr) return 0;
  int32_t open = kNoField;
  const bool inRun = groupType(doc, parent) == m::kTextGroup &&
                     EdrParser_TextGroup_getFieldType(doc, parent, openLevels - 1, &open) == 0;
  Edr_Obj_releaseHandle(doc, parent);
  return inRun && open == fieldType ? 1 : 0;
}

// On success the child is claimed and the caller releases it; it stays null when the group is
// empty or a step fails.
long EdrParser_pictureKind(Edr *doc, Edr_Object *group, uint32_t type, Edr_Object **child, int32_t *fieldType,
                           int *anchored) {
  *child = nullptr;
  *fieldType = kNoField;
  *anchored = 0;
  Edr_Object *first = nullptr;
  if (Edr_Obj_getFirstChild(doc, group, &first) != 0 || first == nullptr) return 0;
  long err = EdrParser_TextGroup_getFieldType(doc, first, 0, fieldType);
  // The anchor is looked up only for a picture without a field, so a field type and the anchored
  // flag never come back together.
  if (err == 0 && *fieldType == kNoField) {
    Edr_StyleRule *rule = nullptr;
    err = MSWord_Export_pictureRule(doc, first, &rule);
    if (err == 0) {
      const uint16_t vertical = Edr_StyleRule_getPropertyValue(rule, Edr_Style_PropertyType_WenaxImageAnchorVertical);
      const uint16_t horizontal =
          Edr_StyleRule_getPropertyValue(rule, Edr_Style_PropertyType_WenaxImageAnchorHorizontal);
      Edr_StyleRule_destroy(rule);
      *anchored = (vertical != 0 || horizontal != 0) && type != m::kParagraphFrame ? 1 : 0;
    }
  }
  if (err != 0) {
    Edr_Obj_releaseHandle(doc, first);
    return err;
  }
  *child = first;
  return 0;
}

long EdrParser_writeTextPreCb(Edr *doc, Edr_Object *object, int *, int *skip, void *data) {
  auto *pass = static_cast<EdrParser_TextPass *>(data);
  if (!Edr_Obj_isGroup(doc, object)) return 0;
  uint32_t type = groupType(doc, object);
  // A page break suppresses the end mark of the paragraph it stands in, so the flag is cleared
  // when a new paragraph or section starts.
  if (isSectionGroup(type) || type == m::kParagraph) pass->pageBreak = 0;
  if (type == m::kDocument) pass->count = 0;
  if (isPictureGroup(type)) {
    // While this depth is above zero, the post callback drops text leaves, so text inside a
    // picture group does not reach the story.
    pass->pictureDepth++;
    if (type == m::kInlinePictureAdaptor) {
      long err = fieldMark(pass, 0x0013, 0x93, kInlinePictureField);
      if (err == 0) err = write(pass, FIELD_COMMAND_SHAPE, length(FIELD_COMMAND_SHAPE));
      if (err == 0) err = fieldMark(pass, 0x0014, 0x14, 0xFF);
      return err;
    }
  }
  if ((type == m::kPageBreak || type == m::kTextGroup) && pass->insideTextBox == 0 &&
      EdrParser_TextGroup_isField(doc, object))
    return openFields(pass, object);
  if (type == m::kTable) pass->tableDepth++;
  if (type == m::kTextBox) {
    // Stories 3 and 4 write the box's text in place. In other stories its children are skipped,
    // and a box whose style has an image id is handed to the manager instead.
    if (pass->story == 3 || pass->story == 4) {
      pass->insideTextBox = 1;
      return 0;
    }
    *skip = 1;
    // A box with a shape is written with the text-box stories, in its numbered slot.
    long err = 0;
    int32_t valueType = 0;
    Word_Style_Value value{};
    uint32_t atom = firstStyle(doc, object);
    if (err == 0 && atom != 0)
      err = Word_Style_getStyleValue(doc, atom, Edr_Style_PropertyType_WenaxListImageId, &valueType, &value);
    if (valueType == Word_Style_ValueString) Pal_Mem_free(value.string);
    if (err == 0 && valueType != 0 && pass->context != nullptr) err = MSWord_ExpMgr_insertTxbxObj(pass->context, object);
    return err;
  }
  return 0;
}

long EdrParser_writeTextPostCb(Edr *doc, Edr_Object *object, int *, void *data) {
  auto *pass = static_cast<EdrParser_TextPass *>(data);
  if (!Edr_Obj_isGroup(doc, object)) {
    if (pass->pictureDepth != 0 || !Edr_Obj_isText(doc, object)) return 0;
    char16_t *text = nullptr;
    long err = Edr_Obj_getText(doc, object, &text);
    size_t n = EdrParser_writtenLength(text);
    if (err == 0 && n > 0) err = write(pass, text, n);
    Pal_Mem_free(text);
    return err;
  }
  uint32_t type = groupType(doc, object);
  long err = 0;
  switch (type) {
    case m::kColumnBreak:
      return mark(pass, 0x000E);
    case m::kColumnSection:
    case m::kMasterSection:
    case m::kSection:
      // In story 2 every section ends in a paragraph mark and its style is remembered on the pass;
      // other stories put a mark only between sections.
      if (pass->story == 2) {
        pass->savedSectionStyle = firstStyle(doc, object);
        return mark(pass, 0x000D);
      }
      return sectionFollows(doc, object) ? mark(pass, 0x000C) : 0;
    case m::kPageBreak:
      // The break mark goes out before the fields close, so it lies inside any field the break
      // group carries.
      err = mark(pass, 0x000C);
      pass->pageBreak = 1;
      return err != 0 ? err : closeFields(pass, object);
    case m::kTextGroup:
      return closeFields(pass, object);
    case m::kParagraph:
      return pass->pageBreak != 0 ? 0 : mark(pass, 0x000D);
    case m::kTable:
      pass->tableDepth--;
      return 0;
    case m::kTableCell:
      // Cells of nested tables keep their ordinary paragraph mark. With nothing written yet there
      // is no unit to replace.
      if (pass->tableDepth != 1 || pass->count == 0) return 0;
      // Steps back over the last unit written, normally the 0x000D of the cell's final paragraph,
      // and puts the cell mark 0x0007 in its place. The count stays as it is because one unit
      // replaces another.
      err = Ole_stream_seek(pass->stream, -2, 1);
      if (err == 0) {
        const uint8_t cell[2] = {0x07, 0x00};
        err = Ole_stream_writeGeneric(pass->stream, cell, 2);
      }
      return err;
    case m::kTableRow:
      // The depth was raised when the table was entered, so a row of an outer table sees 1 and
      // gets 0x0007, and a nested row gets 0x000D.
      return mark(pass, pass->tableDepth < 2 ? 0x0007 : 0x000D);
    case m::kTextBox:
      if (pass->story != 3 && pass->story != 4) return 0;
      pass->insideTextBox = 0;
      // The mark is written before the box is registered, so the count passed on includes it.
      err = mark(pass, 0x000D);
      if (err == 0 && pass->context != nullptr)
        err = MSWord_ExpMgr_appendTXBXS(pass->context, object, static_cast<uint32_t>(pass->count));
      return err;
    default:
      break;
  }
  if (isPictureGroup(type)) {
    // The depth falls before the picture is written, restoring the state the group was entered
    // with even if pictureEnd fails.
    pass->pictureDepth--;
    return pictureEnd(pass, object, type);
  }
  return 0;
}

long EdrParser_TextPass_run(EdrParser_TextPass *pass, Edr_Object *start) {
  return Edr_traverseHandle(pass->document, EdrParser_writeTextPreCb, EdrParser_writeTextPostCb, pass, 0, start);
}

// A level still open here has a begin mark without its end mark, which makes the written field
// entries unbalanced.
long EdrParser_finalise(EdrParser_TextPass *pass) { return pass->openLevels != 0 ? kExportErrOpenFields : 0; }

void EdrParser_TextPass_destroy(EdrParser_TextPass *pass) {
  if (pass == nullptr) return;
  // The field table belongs to the manager's tables.
  pass->fields = nullptr;
}
