// The word edit context: its hooks, the editability rules, indentation levels and the tree searches of
// the table editing.
#include "wordml/word_edit.h"

#include "wordml/stsh.h"
#include "wordml/word_editlist.h"
#include "wordml/wordml.h"

#include "edr/editcallbacks.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/text.h"
#include "edr/traverse.h"
#include "pal/mem.h"

#include <algorithm>

namespace {

// Decides whether an object may be edited by climbing from it towards the root, turns margins and
// list positions into indent levels and back, and walks the tree for groups of a wanted type.
// Word_Edit_setIndent checks a level against Word_Edit_getIndent, which joins the object's level
// with the limit for the current selection, then changes the list or the left margin. Without a
// list handler, paragraphs count as plain ones. Objects travel as claimed handles that must be
// released, mostly through Handle. These services are shared by all documents and may be empty, so
// each use tests its pointer first.
Word_Edit_Services g_services{};

// A claimed handle released when it goes out of scope.
struct Handle {
  Edr *document;
  // Often passed by address to calls that fill in a claimed handle. It must be null at that
  // moment, because writing over a held handle would lose it unreleased.
  Edr_Object *object = nullptr;
  explicit Handle(Edr *d, Edr_Object *o = nullptr) : document(d), object(o) {}
  // A copy would release the same claim a second time, so ownership moves only through release()
  // and reset().
  Handle(const Handle &) = delete;
  Handle &operator=(const Handle &) = delete;
  ~Handle() { reset(); }
  // Takes over a claim the caller already holds and makes none of its own. The old object is
  // released first.
  void reset(Edr_Object *o = nullptr) {
    if (object != nullptr) Edr_Obj_releaseHandle(document, object);
    object = o;
  }
  Edr_Object *release() {
    Edr_Object *o = object;
    object = nullptr;
    return o;
  }
};

// Gives 0 for anything that is not a group, so callers can compare the result with a group type
// without testing the object first.
uint32_t groupType(Edr *document, Edr_Object *object) {
  uint32_t type = 0;
  if (Edr_Obj_isGroup(document, object)) (void)Edr_Obj_getGroupType(document, object, &type);
  return type;
}

// The object itself when it is a paragraph, else its nearest paragraph ancestor; claimed.
Edr_Object *paragraphOf(Edr *document, Edr_Object *object) {
  Edr_Object *p = nullptr;
  if (groupType(document, object) == Wordml_Group_paragraph) {
    if (Edr_Obj_claimHandle(document, object, &p) != 0) return nullptr;
    return p;
  }
  // p stays null when there is no such ancestor, and callers take null as "no paragraph here"
  // rather than as an error.
  Edr_Obj_getAncestorOfType(document, object, Wordml_Group_paragraph, &p);
  return p;
}

// An installed service has the final word. Without one, a group counts as a drawing when its
// manager is of the drawing kind, and a failed manager query means it is not.
bool isDrawing(Edr *document, Edr_Object *group) {
  if (g_services.isDrawing != nullptr) return g_services.isDrawing(document, group) != 0;
  uint32_t kind = 0;
  void *data = nullptr;
  return Edr_Obj_getGroupManager(document, group, &kind, &data) == 0 && kind == Edr_ManagerType_Drawing;
}

bool isPictureType(uint32_t type) {
  switch (type) {
    case Wordml_Group_drawingCanvas:
    case Wordml_Group_drawingChart:
    case Wordml_Group_drawingDiagram:
    case Wordml_Group_drawingPicture:
    case Wordml_Group_inlinePictureAdaptor:
    case Wordml_Group_picture:
      return true;
    default:
      return false;
  }
}

// Puts a claimed handle in a related slot of the record, releasing what was there.
void storeRelated(Edr *document, Edr_Object **slot, Edr_Object *object) {
  // The new claim is made before the old one is released, so storing the object that is already in
  // the slot cannot drop its last claim. A null object, or a failed claim, leaves the slot empty.
  Edr_Object *claimed = nullptr;
  if (object != nullptr && Edr_Obj_claimHandle(document, object, &claimed) != 0) claimed = nullptr;
  if (*slot != nullptr) Edr_Obj_releaseHandle(document, *slot);
  *slot = claimed;
}

// A drawing is editable; the record learns whether it is inline or floating.
long pictureRule(Edr *document, Edr_Object *drawing, uint32_t *editable, Edr_EditObjData *data) {
  // Without a record there is nothing to fill in, and *editable keeps the 1 that isEditableObj set
  // before calling.
  if (data == nullptr) return 0;
  Handle child(document);
  // The wrapping is read from the drawing's first child, not from the drawing itself. A drawing
  // with no child is reported as not editable, with no error.
  long err = Edr_Obj_getFirstChild(document, drawing, &child.object);
  if (err != 0 || child.object == nullptr) {
    *editable = 0;
    return err;
  }
  uint16_t wrapping = 0;
  err = Edr_Obj_getStyleValue(document, child.object, Edr_Style_PropertyType_WenaxTextWrapping, &wrapping);
  if (err != 0) {
    *editable = 0;
    return err;
  }
  if (wrapping == Edr_Style_PropertyValue_None) {
    data->kind = Word_Edit_ObjKind_Ordinary;
  } else if (wrapping == Edr_Style_PropertyValue_Inline) {
    data->kind = Word_Edit_ObjKind_InlinePicture;
    // Inline drawings go in the first slot and floating ones in the second, so a reader of the
    // record must look at kind to know which slot applies.
    storeRelated(document, &data->first, drawing);
  } else {
    data->kind = Word_Edit_ObjKind_FloatingPicture;
    storeRelated(document, &data->second, drawing);
  }
  return 0;
}

// Whether a text object holds anything but spaces and paragraph separators.
long holdsContent(Edr *document, Edr_Object *object, int *stop, int *skip, void *data) {
  (void)skip;
  // Objects that are not text are passed over, so only characters can make a paragraph count as
  // filled.
  if (!Edr_Obj_isText(document, object)) return 0;
  char16_t *text = nullptr;
  long err = Edr_Obj_getText(document, object, &text);
  if (err != 0) return err;
  // Two spaces and a separator leave the flag false, while " a" sets it at the second character
  // and stops the whole traversal. The loop is left with break, not return, so that the text is
  // still freed below.
  for (const char16_t *c = text; c != nullptr && *c != 0; c++) {
    if (*c != u' ' && *c != u'\u2029') {
      *static_cast<bool *>(data) = true;
      *stop = 1;
      break;
    }
  }
  Pal_Mem_free(text);
  return 0;
}

// Applies the rule for one object. self is true for the object that was asked about and false for
// its ancestors: a table is not editable as the target, yet does not block the text in its cells.
// *editable is reset to 1 on entry, so the caller must not call again after a refusal it wants to
// keep.
long isEditableObj(Edr *document, Edr_Object *object, bool self, Word_Edit_TextEditableFn textEditable,
                   uint32_t *editable, Edr_EditObjData *data) {
  *editable = 1;
  if (Edr_Obj_isImage(document, object)) return 0;
  if (Edr_Obj_isText(document, object)) return textEditable(document, object, editable);
  if (!Edr_Obj_isGroup(document, object)) return 0;
  uint32_t type = 0;
  long err = Edr_Obj_getGroupType(document, object, &type);
  if (err != 0) return err;
  switch (type) {
    case Wordml_Group_endnote:
    case Wordml_Group_footnote:
    case Wordml_Group_noteAnchor:
      *editable = g_services.isEditableNote != nullptr && g_services.isEditableNote(document, object) ? 1 : 0;
      return 0;
    case Wordml_Group_endnoteReference:
    case Wordml_Group_footnoteReference:
    case Wordml_Group_tableCell:
      return 0;
    case Wordml_Group_paragraph: {
      if (!self) return 0;
      bool content = false;
      // As the target, a paragraph is editable only while it holds nothing but spaces and
      // separators. As an ancestor it has already returned above, so its text stays editable.
      err = Edr_traverseHandle(document, holdsContent, nullptr, &content, 0, object);
      if (content) *editable = 0;
      return err;
    }
    case Wordml_Group_table:
      if (self) *editable = 0;
      return 0;
    default:
      if (isPictureType(type) || isDrawing(document, object)) return pictureRule(document, object, editable, data);
      return 0;
  }
}

// Tries the service, then the object's own manager, then the engine's lookup by manager type. A
// result is a claimed handle that the caller releases; finding none is not an error and leaves
// null.
long annotationOf(Edr *document, Edr_Object *object, Edr_Object **annotation) {
  *annotation = nullptr;
  if (g_services.annotationOf != nullptr) return g_services.annotationOf(document, object, annotation);
  uint32_t kind = 0;
  void *data = nullptr;
  if (Edr_Obj_isGroup(document, object) && Edr_Obj_getGroupManager(document, object, &kind, &data) == 0 &&
      kind == Edr_ManagerType_Annotation)
    return Edr_Obj_claimHandle(document, object, annotation);
  Edr_Obj_getManagerOfType(document, object, Edr_ManagerType_Annotation, annotation);
  return 0;
}

// The style atom of the group's first style name (0 when none).
long firstStyle(Edr *document, Edr_Object *group, uint32_t *atom) {
  *atom = 0;
  return Edr_Obj_getGroupStyleByIndex(document, group, 0, atom);
}

// A value of another type is not an error: the result is 0 with *isLength false and *length 0, so
// callers must test both the result and the flag.
long styleLength(Edr *document, uint32_t atom, int32_t id, bool *isLength, int32_t *length) {
  int32_t type = 0;
  Word_Style_Value value{};
  long err = Word_Style_getStyleValue(document, atom, id, &type, &value);
  *isLength = err == 0 && type == Word_Style_ValueLength;
  *length = *isLength ? value.number : 0;
  // A string value is handed over to the caller, so it is freed here even though only lengths are
  // wanted.
  if (type == Word_Style_ValueString) Pal_Mem_free(value.string);
  return err;
}

// Whether the paragraph is a list item; a context without list handler has none.
long isListItem(Word_Edit *context, Edr_Object *paragraph, bool *isList) {
  int32_t flag = 0;
  long err = Word_EditList_isList(context, paragraph, &flag);
  if (err == Word_Edit_Err_NoHandler) err = 0;
  *isList = err == 0 && flag != 0;
  return err;
}

long isFirstItem(Word_Edit *context, Edr_Object *paragraph, bool *first) {
  int32_t flag = 0;
  long err = Word_EditList_isFirstItem(context, paragraph, &flag);
  if (err == Word_Edit_Err_NoHandler) err = 0;
  *first = err == 0 && flag != 0;
  return err;
}

// The narrowest column of a section's columns style.
int32_t columnsWidth(Edr *document, Edr_Object *group) {
  uint32_t atom = 0;
  const Edr_Style_Columns *columns = nullptr;
  Edr_StyleRule *inlineRule = nullptr;
  // The inline rule is consulted only when the group has no style name.
  if (firstStyle(document, group, &atom) == 0 && atom != 0) {
    int32_t type = 0;
    Word_Style_Value value{};
    if (Word_Style_getStyleValue(document, atom, Edr_Style_PropertyType_WenaxColumns, &type, &value) == 0 &&
        type == Word_Style_ValueColumns)
      columns = static_cast<const Edr_Style_Columns *>(value.data);
  } else if (Edr_Obj_getGroupInlineStyleRule(document, group, &inlineRule) == 0 && inlineRule != nullptr) {
    const Edr_Style_Property *p = Edr_StyleRule_getProperty(inlineRule, Edr_Style_PropertyType_WenaxColumns);
    if (p != nullptr) columns = Edr_Style_getPropertyColumns(p);
  }
  int32_t narrowest = 0;
  if (columns != nullptr) {
    int32_t count = 0, flags = 0, width = 0;
    Edr_Style_Columns_getParams(columns, &count, &flags, &width);
    for (int32_t i = 0; i < count; i++) {
      Edr_Style_ColumnPair pair{};
      if (Edr_Style_Columns_getColumn(columns, i, &pair) != 0) continue;
      // Columns of 300, 200 and 400 give 200, so an indent that fits the result fits whichever
      // column the paragraph lands in.
      if (i == 0 || pair.width < narrowest) narrowest = pair.width;
    }
  }
  // The rule is destroyed only after the widths are read, because columns may have come from one
  // of its properties.
  Edr_StyleRule_destroy(inlineRule);
  return narrowest;
}

// A length that cannot be read counts as 0, so a missing margin or padding simply takes nothing
// off the width.
int32_t computedLength(Edr *document, Edr_Object *object, int32_t id) {
  int32_t length = 0;
  if (Edr_Obj_getStyleLength(document, object, id, &length) != 0) return 0;
  return length;
}

// The space around a paragraph: its nearest text box, cell, column section or section decides.
int32_t availableWidth(Edr *document, Edr_Object *object) {
  // The order of types decides, not the distance in the tree: a paragraph with both a text box and
  // a cell above it is handled by the text box case, whichever is closer.
  constexpr uint32_t kOrder[] = {Wordml_Group_textBox, Wordml_Group_tableCell, Wordml_Group_columnSection,
                                 Wordml_Group_section};
  for (uint32_t type : kOrder) {
    Handle ancestor(document);
    Edr_Obj_getAncestorOfType(document, object, type, &ancestor.object);
    if (ancestor.object == nullptr) continue;
    Edr_Object *a = ancestor.object;
    switch (type) {
      case Wordml_Group_columnSection:
        return columnsWidth(document, a);
      case Wordml_Group_textBox: {
        int32_t width = computedLength(document, a, Edr_Style_PropertyType_Width);
        Handle cell(document);
        Edr_Obj_getAncestorOfType(document, object, Wordml_Group_tableCell, &cell.object);
        int32_t cellWidth =
            cell.object != nullptr ? computedLength(document, cell.object, Edr_Style_PropertyType_Width) : 0;
        if (cell.object != nullptr && cellWidth < width)
          return cellWidth - computedLength(document, a, Edr_Style_PropertyType_PaddingLeft) -
                 computedLength(document, a, Edr_Style_PropertyType_PaddingRight);
        return width - computedLength(document, a, Edr_Style_PropertyType_MarginLeft) -
               computedLength(document, a, Edr_Style_PropertyType_MarginRight);
      }
      case Wordml_Group_tableCell:
        // A cell loses its padding and a section its margins: a cell 500 wide with 20 of padding
        // on each side leaves 460.
        return computedLength(document, a, Edr_Style_PropertyType_Width) -
               computedLength(document, a, Edr_Style_PropertyType_PaddingLeft) -
               computedLength(document, a, Edr_Style_PropertyType_PaddingRight);
      default:
        return computedLength(document, a, Edr_Style_PropertyType_Width) -
               computedLength(document, a, Edr_Style_PropertyType_MarginLeft) -
               computedLength(document, a, Edr_Style_PropertyType_MarginRight);
    }
  }
  // 0 means that no container was found, and Word_Edit_getMaxIndentLevel then leaves its level at
  // 0.
  return 0;
}

}  // namespace

void Word_Edit_installServices(const Word_Edit_Services *services) {
  // The table is copied, so the caller's structure need not outlive the call. Passing null clears
  // all services and brings back the built-in rules.
  g_services = services != nullptr ? *services : Word_Edit_Services{};
}

long Word_Edit_create(Edr *document, Word_Edit **context) {
  if (document == nullptr || context == nullptr) return Word_Edit_Err_BadArgument;
  // Zeroed memory leaves the hooks null, which the wrappers below treat as nothing to do and
  // answer with 0.
  auto *c = static_cast<Word_Edit *>(Pal_Mem_calloc(1, sizeof(Word_Edit)));
  *context = c;
  if (c == nullptr) return Word_Edit_Err_NoMemory;
  c->document = document;
  return 0;
}

// Frees the context alone; the document it points to is not touched.
void Word_Edit_destroy(Word_Edit *context) { Pal_Mem_free(context); }

long Word_Edit_updatePrivData(Word_Edit *context, Edr_Object *object, void *data, int32_t kind) {
  if (context == nullptr || data == nullptr) return Word_Edit_Err_BadArgument;
  if (object == nullptr) return Word_Edit_Err_BadObject;
  if (context->updatePrivData == nullptr) return 0;
  return context->updatePrivData(context->document, object, data, kind);
}

long Word_Edit_removePrivData(Word_Edit *context, Edr_Object *object, int32_t kind) {
  if (context == nullptr) return Word_Edit_Err_BadArgument;
  if (context->removePrivData == nullptr) return 0;
  return context->removePrivData(context->document, object, kind);
}

long Word_Edit_removeFieldCodeProperties(Word_Edit *context, Edr_Object *group) {
  if (context == nullptr || group == nullptr) return Word_Edit_Err_BadArgument;
  if (context->removeFieldCodeProperties == nullptr) return 0;
  return context->removeFieldCodeProperties(context->document, group);
}

long Word_Edit_removeHyperlinkStyle(Edr *document, Edr_Object *group) {
  if (document == nullptr || group == nullptr) return Word_Edit_Err_BadArgument;
  Edr_Style_Property properties[2];
  // Only the ids are set, as the properties name underline and colour without giving values. The
  // last argument of the update is 1 here, while Word_Edit_setIndent passes 0 with a real value.
  for (auto &p : properties) Edr_Style_initialiseProperty(&p);
  properties[0].id = Edr_Style_PropertyType_WenaxUnderlineType;
  properties[1].id = Edr_Style_PropertyType_Color;
  return Edr_Sel_updateGroupStyleProp(document, properties, 2, group, 1);
}

long Word_Edit_isEditable(Edr *document, Edr_Object *object, Word_Edit_SelectableFn selectable,
                          Word_Edit_TextEditableFn textEditable, uint32_t *editable, Edr_EditObjData *data) {
  if (document == nullptr || object == nullptr || selectable == nullptr || textEditable == nullptr ||
      editable == nullptr)
    return Word_Edit_Err_BadArgument;
  // An annotation settles the answer at once: it is editable, and neither the callbacks nor the
  // ancestors are asked.
  Handle annotation(document);
  long err = annotationOf(document, object, &annotation.object);
  if (err != 0) return err;
  if (annotation.object != nullptr) {
    *editable = 1;
    if (data != nullptr) {
      data->kind = Word_Edit_ObjKind_Annotation;
      storeRelated(document, &data->second, annotation.object);
    }
    return 0;
  }
  *editable = 1;
  err = isEditableObj(document, object, true, textEditable, editable, data);
  if (err != 0) return err;
  Handle current(document);
  err = Edr_Obj_claimHandle(document, object, &current.object);
  // Each round asks selectable about the current object, then applies the ancestor rule to its
  // parent. For text in a table cell that means the text, its paragraph, the cell, the table and
  // so on up. The climb ends at the first refusal, the first error or the root.
  while (err == 0) {
    err = selectable(document, current.object, editable);
    if (err != 0) break;
    Handle parent(document);
    err = Edr_Obj_getParent(document, current.object, &parent.object);
    if (err != 0) break;
    // The parent is judged only while the answer is still yes, since isEditableObj starts by
    // setting it back to 1 and would wipe out a refusal.
    if (*editable != 0 && parent.object != nullptr)
      err = isEditableObj(document, parent.object, false, textEditable, editable, data);
    if (err != 0) break;
    if (*editable == 0 || parent.object == nullptr) break;
    // The claim on the parent moves into current, which drops the claim on the child, so neither
    // is released twice.
    current.reset(parent.release());
  }
  return err;
}

long Word_Edit_getMarginLeft(Word_Edit *context, Edr_Object *paragraph, int withTextIndent, int32_t *length) {
  if (context == nullptr || length == nullptr || context->document == nullptr) return Word_Edit_Err_BadArgument;
  if (paragraph == nullptr) return Word_Edit_Err_BadObject;
  *length = 0;
  Edr *document = context->document;
  uint32_t atom = 0;
  if (firstStyle(document, paragraph, &atom) != 0) return 0;
  bool isLength = false;
  int32_t margin = 0;
  long err = styleLength(document, atom, Edr_Style_PropertyType_MarginLeft, &isLength, &margin);
  if (err != 0 || !isLength) return err;
  *length = margin;
  if (!withTextIndent) return 0;
  // The text indent counts only for list items. A margin of 720 with an indent of -360 gives 360
  // for a list item and 720 for a plain paragraph.
  bool isList = false;
  err = isListItem(context, paragraph, &isList);
  if (err != 0 || !isList) return err;
  int32_t indent = 0;
  err = styleLength(document, atom, Edr_Style_PropertyType_TextIndent, &isLength, &indent);
  if (err == 0 && isLength) *length = margin + indent;
  return err;
}

long Word_Edit_getTextIndent(Word_Edit *context, Edr_Object *paragraph, int32_t *length) {
  if (context == nullptr || length == nullptr) return Word_Edit_Err_BadArgument;
  if (paragraph == nullptr) return Word_Edit_Err_BadObject;
  *length = 0;
  uint32_t atom = 0;
  if (firstStyle(context->document, paragraph, &atom) != 0) return 0;
  bool isLength = false;
  int32_t indent = 0;
  // A failed style read is reported as an indent of 0 with success, unlike in
  // Word_Edit_getMarginLeft, which returns the error.
  if (styleLength(context->document, atom, Edr_Style_PropertyType_TextIndent, &isLength, &indent) == 0 && isLength)
    *length = indent;
  return 0;
}

long Word_Edit_getIndentLevel(Word_Edit *context, Edr_Object *object, int32_t *level) {
  if (context == nullptr || level == nullptr) return Word_Edit_Err_BadArgument;
  if (object == nullptr || context->document == nullptr) return Word_Edit_Err_BadObject;
  Handle paragraph(context->document, paragraphOf(context->document, object));
  // *level is left unwritten when there is no paragraph, so callers set it beforehand.
  if (paragraph.object == nullptr) return 0;
  bool isList = false;
  long err = isListItem(context, paragraph.object, &isList);
  if (err != 0) return err;
  if (isList) {
    bool first = false;
    err = isFirstItem(context, paragraph.object, &first);
    if (err != 0) return err;
    int32_t listLevel = Word_EditList_getIndent(context, paragraph.object);
    if (listLevel == 0) return Word_Edit_Err_BadObject;
    // List levels count from 1 and indent levels from 0, so list level 3 gives 2. The first item
    // at list level 1 falls through and is measured by its margin instead, because its level can
    // follow the position of the whole list.
    if (!first || listLevel >= 2) {
      *level = listLevel - 1;
      return 0;
    }
  }
  int32_t margin = 0;
  err = Word_Edit_getMarginLeft(context, paragraph.object, 1, &margin);
  // The division drops the remainder towards zero, so a margin of two and a half steps gives 2. A
  // negative margin of a full step or more gives a negative level.
  if (err == 0) *level = margin / Word_Edit_IndentStep;
  return err;
}

long Word_Edit_getMaxIndentLevel(Word_Edit *context, int32_t *level) {
  if (context == nullptr || level == nullptr || context->document == nullptr) return Word_Edit_Err_BadArgument;
  *level = 0;
  Edr *document = context->document;
  // A copy of the current selection and its first object.
  const Edr_EditServices *selection = Edr_Services_getEdit();
  if (selection == nullptr || selection->selGet == nullptr || selection->selFirstHandle == nullptr) return 0;
  Edr_Sel_Node *copy = nullptr;
  long err = selection->selGet(document, &copy);
  if (err != 0 || copy == nullptr) return err;
  Handle first(document);
  err = selection->selFirstHandle(document, copy, &first.object);
  // The copy is destroyed before the error is looked at, so it is freed on failure too. The first
  // object has its own claim and outlives it.
  if (selection->selDestroy != nullptr) selection->selDestroy(document, copy);
  if (err != 0 || first.object == nullptr) return err;
  Handle paragraph(document, paragraphOf(document, first.object));
  if (paragraph.object == nullptr) return 0;
  int32_t width = availableWidth(document, first.object);
  if (width == 0) return 0;
  bool isList = false;
  err = isListItem(context, paragraph.object, &isList);
  if (err != 0) return err;
  if (!isList) {
    *level = width / Word_Edit_IndentStep;
    return 0;
  }
  bool isFirst = false;
  err = isFirstItem(context, paragraph.object, &isFirst);
  if (err != 0) return err;
  if (isFirst) {
    int32_t with = 0, without = 0;
    err = Word_Edit_getMarginLeft(context, paragraph.object, 1, &with);
    if (err == 0) err = Word_Edit_getMarginLeft(context, paragraph.object, 0, &without);
    // with minus without is the text indent, which Word_Edit_getIndentLevel also counts for such
    // an item. A width of ten steps with an indent of minus one step allows level 9. The sum is
    // made in 64 bits so that it cannot overflow.
    if (err == 0) *level = static_cast<int32_t>((int64_t{width} + with - without) / Word_Edit_IndentStep);
    return err;
  }
  *level = Word_EditList_getMaxIndent(context, paragraph.object, width);
  return 0;
}

long Word_Edit_getIndent(Word_Edit *context, Edr_Object *object, int32_t *level, int32_t *highest) {
  if (context == nullptr || level == nullptr || highest == nullptr) return Word_Edit_Err_BadArgument;
  if (object == nullptr) return Word_Edit_Err_BadObject;
  int32_t current = 0;
  long err = Word_Edit_getIndentLevel(context, object, &current);
  if (err != 0) return err;
  int32_t most = 0;
  // The limit is taken from the start of the current selection, not from object, so the two
  // numbers belong together only when object is where the selection starts.
  err = Word_Edit_getMaxIndentLevel(context, &most);
  // Callers see a scale that starts at 0. With a current level of -2 and a limit of 5, they get
  // level 0 and highest 7, which keeps the same number of steps available.
  if (current < 0) {
    most -= current;
    current = 0;
  }
  *level = current;
  *highest = most;
  return err;
}

long Word_Edit_setIndent(Word_Edit *context, Edr_Object *object, int32_t level) {
  if (context == nullptr) return Word_Edit_Err_BadArgument;
  if (object == nullptr) return Word_Edit_Err_BadObject;
  int32_t reported = 0, highest = 0;
  long err = Word_Edit_getIndent(context, object, &reported, &highest);
  if (err != 0) return err;
  // Both sides are on the shifted scale of Word_Edit_getIndent, so this test must come before
  // level is shifted back below. With no selection the limit is 0 for an object whose level is not
  // negative.
  if (level > highest) return Word_Edit_Err_BadObject;
  int32_t current = 0;
  // Read again because Word_Edit_getIndent hides a negative level behind 0, and the true one is
  // needed to undo the shift.
  err = Word_Edit_getIndentLevel(context, object, &current);
  if (err != 0) return err;
  Edr *document = context->document;
  Handle paragraph(document, paragraphOf(document, object));
  if (paragraph.object == nullptr) return 0;
  // With a true level of -2, a requested 3 becomes 1. A requested 1 becomes -1, which is refused
  // below for a plain paragraph.
  if (current < 0) level += current;
  bool isList = false;
  err = isListItem(context, paragraph.object, &isList);
  if (err != 0) return err;
  if (isList) return Word_EditList_setIndent(context, paragraph.object, current, level);
  if (level < 0) return Word_Edit_Err_BadObject;
  int32_t margin = level * Word_Edit_IndentStep;
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyLength(&p, Edr_Style_PropertyType_MarginLeft, margin);
  err = Edr_Sel_updateGroupStyleProp(document, &p, 1, paragraph.object, 0);
  if (err != 0) return err;
  // The private data is updated only after the style change has succeeded, so a failed change does
  // not leave it with a margin the paragraph lacks.
  return Word_Edit_updatePrivData(context, paragraph.object, &margin, 64);
}

namespace {

struct SuccessorSearch {
  uint32_t type;
  int skipPictures;
  Edr_Object *found;
};

long successorStep(Edr *document, Edr_Object *object, int *stop, int *skip, void *data) {
  auto *s = static_cast<SuccessorSearch *>(data);
  if (!Edr_Obj_isGroup(document, object)) return 0;
  uint32_t type = 0;
  long err = Edr_Obj_getGroupType(document, object, &type);
  if (err != 0) return err;
  // This comes before the type test, so with skipPictures set a group of these kinds is never the
  // match, even when its type is the one wanted, and its contents are not searched.
  if (s->skipPictures &&
      (type == Wordml_Group_drawingPicture || type == Wordml_Group_inlinePictureAdaptor ||
       type == Wordml_Group_paragraphFrame || type == Wordml_Group_picture || isDrawing(document, object))) {
    *skip = 1;
    return 0;
  }
  if (type != s->type) return 0;
  *stop = 1;
  // The match is claimed here, and the claim passes to the caller of
  // Word_EditUtils_getSuccessorOfType.
  return Edr_Obj_claimHandle(document, object, &s->found);
}

}  // namespace

long Word_EditUtils_getSuccessorOfType(Edr *document, Edr_Object *start, uint32_t type, int skipPictures,
                                       Edr_Object **group) {
  if (document == nullptr || group == nullptr) return Word_Edit_Err_BadArgument;
  *group = nullptr;
  if (start == nullptr) return Word_Edit_Err_BadObject;
  SuccessorSearch s{type, skipPictures, nullptr};
  long err = Edr_traverseHandle(document, successorStep, nullptr, &s, 1, start);
  // A traversal can fail after a match was claimed. The claim is then dropped, so a caller that
  // gets an error never has a handle to release.
  if (err != 0 && s.found != nullptr) {
    Edr_Obj_releaseHandle(document, s.found);
    s.found = nullptr;
  }
  *group = s.found;
  return err;
}

long Word_EditUtils_getNextTextSibling(Edr *document, Edr_Object *object, Edr_Object **group) {
  if (document == nullptr || group == nullptr) return Word_Edit_Err_BadArgument;
  *group = nullptr;
  if (object == nullptr) return Word_Edit_Err_BadObject;
  Handle current(document);
  long err = Edr_Obj_claimHandle(document, object, &current.object);
  while (err == 0) {
    uint32_t type = 0;
    if (Edr_Obj_isGroup(document, current.object)) err = Edr_Obj_getGroupType(document, current.object, &type);
    if (err != 0) break;
    Handle next(document);
    // Hyperlinks and anchor groups are entered rather than stepped over: from a group followed by
    // a hyperlink, the search moves to the hyperlink and then to its first child. It does not
    // climb out again, so reaching the end of the children gives null with success.
    if (type == Wordml_Group_anchorGroup || type == Wordml_Group_hyperlink)
      err = Edr_Obj_getFirstChild(document, current.object, &next.object);
    else
      err = Edr_Obj_getNextSibling(document, current.object, &next.object);
    if (err != 0 || next.object == nullptr) break;
    // Everything passed on the way must be a group; meeting anything else ends the search with an
    // error. The starting object is exempt.
    if (!Edr_Obj_isGroup(document, next.object)) {
      err = edr_groupstyle::kNotGroup;
      break;
    }
    uint32_t nextType = 0;
    err = Edr_Obj_getGroupType(document, next.object, &nextType);
    if (err != 0) break;
    if (nextType == Wordml_Group_textGroup) {
      *group = next.release();
      return 0;
    }
    current.reset(next.release());
  }
  return err;
}
