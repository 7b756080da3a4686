// DrawingML shapes: the common start and end of every shape element, with what the end derives from
// placeholders (the named strings, "PH" and "NPH", the style names of the shape and of the placeholders it
// inherits from, the text-level rules and the type of the text body), and the callbacks of the shape,
// non-visual property, placeholder, lock and text body rows.
#include "drawingml/drml_shape.h"

#include "drawingml/drml_common.h"
#include "drawingml/drml_records.h"
#include "drml_frames.h"

#include "drawing/drawinginfo.h"
#include "drawing/shapedefinitions.h"

#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "ooxml/ooxml_context.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "text/uconv.h"

#include <cstdlib>
#include <cstring>

using namespace drml;

namespace {

using namespace drml::prefix;

// Rules 0 to 8 carry the selectors "TxLevel-1" to "TxLevel-9"; the last one, index 9, is added
// without a level selector.
constexpr int kLevelRules = 10;
// The placeholders a shape inherits from that name its text body: at most nine, then the closing 0.
constexpr int kMaxChain = 9;
constexpr int kStandardTransparent = 17;

// The non-visual elements between a shape and its non-visual children.
constexpr std::initializer_list<const char *> kNonVisual = {"nvSpPr",    "nvPicPr",   "nvGraphicFramePr",
                                                            "nvGrpSpPr", "nvCxnSpPr", "nvContentPartPr"};

// Frees the wrapped UTF-16 string.
struct Text {
  char16_t *s = nullptr;
  Text() = default;
  // Takes over the string, which must come from the Pal_Mem allocator because the destructor frees
  // it there.
  explicit Text(char16_t *text) : s(text) {}
  ~Text() { Pal_Mem_free(s); }
  // A copy would free the same string twice, so the wrapper stays where it was declared.
  Text(const Text &) = delete;
  Text &operator=(const Text &) = delete;
};

// Releases the claimed handle.
struct Handle {
  Edr *document;
  Edr_Object *object = nullptr;
  // The object starts out null and is filled in afterwards, either by assignment or by passing its
  // address to a call that claims a handle.
  explicit Handle(Edr *d) : document(d) {}
  ~Handle() { Edr_Obj_releaseHandle(document, object); }
  // Copying is deleted because two copies would release one claimed handle twice.
  Handle(const Handle &) = delete;
  Handle &operator=(const Handle &) = delete;
};

// Whether the picture is a chart's user shape: a cdr:pic in a cdr:relSizeAnchor of the c:userShapes that a
// chart's user-shape part begins with, whose parse has the user-shape context as its global user data.
bool isUserShapePicture(Drml_Parser *frame) {
  Drml_Parser *anchor = parentOf(frame);
  Drml_Parser *shapes = parentOf(anchor);
  // The c:userShapes frame has to be the outermost one. The last condition matters to
  // Drml_gSpStartCommon, which casts the global user data to Drml_UserShapeContext and reads it
  // without a further null check.
  return frameIsTag(frame, CDR, "pic") && frameIsTag(anchor, CDR, "relSizeAnchor") &&
         frameIsTag(shapes, C, "userShapes") && parentOf(shapes) == nullptr &&
         Drml_Parser_globalUserData(frame) != nullptr;
}

// A chart picture takes the box of the chart's graphic frame.
long takeGraphicFrameBox(Drml_ShapeRecord *record, const Drml_UserShapeContext &context) {
  const Drml_ShapeRecord *graphicFrame = context.graphicFrame;
  // Without a graphic frame the picture keeps its own box, and this is no error.
  if (graphicFrame == nullptr) return 0;
  // Outside a group the common helper derives the box from the frame and the container. Inside a
  // group just the child anchor position and size are carried over, by the loop below.
  if (context.inGroup == 0) return Drml_Common_copyBoundingBox(record, graphicFrame, context.container, nullptr);
  for (int32_t id : {Edr_Style_PropertyType_Drawing_ChildAnchorPos, Edr_Style_PropertyType_Drawing_ChildAnchorSize}) {
    const Edr_Style_Property *p =
        graphicFrame->attributeRule != nullptr ? Edr_StyleRule_getProperty(graphicFrame->attributeRule, id) : nullptr;
    // A property that is absent, or whose value is of another kind, is skipped, so the picture may
    // end up with one of the two or with neither.
    if (p == nullptr || p->value != Edr_Style_PropertyValue_Kind_PositionedOrigins) continue;
    long err = put(record->attributeRule, *p, false);
    if (err != 0) return err;
  }
  return 0;
}

long internChar(Edr *document, const char *name, uint32_t *atom) {
  *atom = 0;
  // A null name succeeds with atom 0. The callers count on this: a shape started without a type
  // name gets a group of type 0.
  return name != nullptr ? Edr_Dict_addCharString(document, name, atom) : 0;
}

// The slide id of an object: the id of its slide (of its drawing when a word-processing importer builds
// the drawings directly); NULL when there is none.
char16_t *slideIdOf(Edr *document, Edr_Object *object) {
  // Handle releases the slide or drawing when the function returns; the id string itself passes to
  // the caller, who wraps it in Text.
  Handle slide(document);
  slide.object = Edr_isWordmlDrmlDirect(document) ? groupGetDrawing(document, object) : groupGetSlide(document, object);
  char16_t *id = nullptr;
  // A failed lookup is treated like a missing slide, so the error code is dropped and the caller
  // sees null.
  if (slide.object == nullptr || Edr_Obj_getGroupIdString(document, slide.object, &id) != 0) return nullptr;
  return id;
}

// The key of a placeholder link: which of the shape's index and type name the placeholder the link leads to.
const char16_t *chainKey(Edr *document, Edr_Object *previous, const Drml_ShapeRecord &record) {
  // "previous" is the object the link starts from: the shape itself for the first link, then the
  // placeholder visited last. The record is that of the original shape throughout, and the
  // returned pointer is borrowed from it or is a literal, so it must not be freed.
  Handle drawing(document);
  drawing.object = groupGetDrawing(document, previous);
  if (drawing.object != nullptr) {
    // With index "1" and type "title", a link starting from a drawing that has no master above it
    // gives "1", and one starting below a master gives "title".
    if (record.placeholderIndex != nullptr && !Drml_Common_ancestorIsMaster(document, drawing.object))
      return record.placeholderIndex;
    // Reached below a master, or when the shape has no index. A missing type counts as "body".
    return record.placeholderType != nullptr ? record.placeholderType : u"body";
  }
  // With no drawing to judge by, the index wins over the type. The result can be null, which
  // internStyleName writes as "0".
  return record.placeholderIndex != nullptr ? record.placeholderIndex : record.placeholderType;
}

// "slide" + slide id + separator + key, interned.
long internStyleName(Edr *document, const char16_t *slideId, const char16_t *separator, const char16_t *key,
                     uint32_t *atom) {
  // Slide id "256", separator "-ph-" and key "1" give "slide256-ph-1"; a null id or key is written
  // as "0". The closing null ends the argument list.
  Text name(ustrconcat(u"slide", slideId != nullptr ? slideId : u"0", separator, key != nullptr ? key : u"0", nullptr));
  if (name.s == nullptr) return kErrNoMemory;
  return Edr_Dict_addString(document, name.s, atom);
}

// The style names of the placeholders the shape inherits from, nearest first. *stop is set when a
// placeholder lies on no slide with an id: the end then leaves the rest of its work undone.
long collectChain(Edr *document, Edr_Object *group, const Drml_ShapeRecord &record, uint32_t *chain, int *count,
                  bool *stop) {
  // "link" holds the placeholder being visited and "previous" the one before it. Both are released
  // on every way out, including the early returns.
  Handle previous(document), link(document);
  long err = parentPlaceholder(document, group, &link.object);
  Edr_Object *before = group;
  // The walk ends at the first object without a parent placeholder, on an error, or after nine
  // names. The array of the caller has ten entries, so the closing 0 survives even a full chain.
  while (err == 0 && link.object != nullptr && *count < kMaxChain) {
    Text slideId(slideIdOf(document, link.object));
    if (slideId.s == nullptr) {
      *stop = true;
      // Returns success: the caller has to look at *stop as well as at the error code.
      return 0;
    }
    uint32_t atom = 0;
    err = internStyleName(document, slideId.s, u"-ph-", chainKey(document, before, record), &atom);
    if (err != 0) return err;
    chain[(*count)++] = atom;
    // The next link is fetched into a local first, because link.object is still needed as the
    // starting point of the following chainKey call.
    Edr_Object *next = nullptr;
    err = parentPlaceholder(document, link.object, &next);
    // Lets go of the handle from one step back; the current one then moves into "previous" and
    // stays claimed while "before" borrows it. In the first round there is no earlier handle and
    // the pointer is null.
    Edr_Obj_releaseHandle(document, previous.object);
    previous.object = link.object;
    before = previous.object;
    link.object = next;
  }
  return err;
}

// The type of the text body group from the shape's placeholder.
const char *textBodyType(Drml_Parser *frame, const Drml_ShapeRecord &record) {
  // The type decides first, then the index, then the surrounding frames. For example, "ctrTitle"
  // gives "TxTitle", "sldNum" gives "TxOther" and "subTitle" falls through to "TxBody".
  const char16_t *type = record.placeholderType;
  if (type != nullptr) {
    if (ustrcmpchar(type, "title") == 0 || ustrcmpchar(type, "ctrTitle") == 0) return "TxTitle";
    for (const char *other : {"dt", "ftr", "hdr", "sldNum"})
      if (ustrcmpchar(type, other) == 0) return "TxOther";
    return "TxBody";
  }
  // A placeholder with an index but no type is treated as body text.
  if (record.placeholderIndex != nullptr) return "TxBody";
  // Reached when the shape is no placeholder: text anywhere below a p:graphicFrame is "TxOther",
  // however deep it lies.
  for (Drml_Parser *above = parentOf(frame); above != nullptr; above = parentOf(above))
    if (frameIsTag(above, P, "graphicFrame")) return "TxOther";
  return "DefaultText";
}

// Text levels: the shape's list-level rules go to the first style sheet, selected by the shape's style
// name and their level.
long addLevelRules(Edr *document, Drml_ShapeRecord &record, uint32_t styleAtom) {
  Edr_StyleSheet *sheet = nullptr;
  // If this fails the loop does not run, and the rules stay in the record for Drml_spEndCommon to
  // destroy.
  long err = Edr_getStyleSheet(document, nullptr, &sheet);
  for (int i = 0; i < kLevelRules && err == 0; i++) {
    Edr_StyleRule *rule = record.levelRules[i];
    // The rule leaves the record before anything can fail, so the clean-up in Drml_spEndCommon
    // does not destroy it a second time.
    record.levelRules[i] = nullptr;
    // An empty rule would add nothing, so it is destroyed here. With no style sheet every rule
    // takes this path.
    if (rule == nullptr || Edr_StyleRule_isEmpty(rule) || sheet == nullptr) {
      Edr_StyleRule_destroy(rule);
      continue;
    }
    // A SmartArt shape comes with atom 0, and its rules are then selected by level alone.
    if (styleAtom != 0) err = Edr_StyleRule_setStyleNameSelector(rule, styleAtom);
    if (err == 0 && i < kLevelRules - 1) {
      char level[] = "TxLevel-1";
      // Overwrites the digit at position 8 of the text: index 0 gives "TxLevel-1" and index 8
      // gives "TxLevel-9". The bound in the condition above keeps it to one digit.
      level[8] = static_cast<char>('1' + i);
      uint32_t atom = 0;
      err = Edr_Dict_addCharString(document, level, &atom);
      if (err == 0) err = Edr_StyleRule_setTypeSelector(rule, atom);
    }
    if (err == 0) err = Edr_StyleSheet_addRule(sheet, &rule);
    // Runs after success and after failure alike, on whatever pointer Edr_StyleSheet_addRule left
    // in "rule".
    Edr_StyleRule_destroy(rule);
  }
  if (sheet != nullptr) Edr_StyleSheet_destroy(sheet);
  return err;
}

// Steps of the shape end between handing the rules over and the clean-up.
long finishShape(Drml_Parser *frame, Drml_ShapeRecord &record, int noGroupStyle) {
  Edr *document = record.document;
  Edr_Object *group = record.group;
  // Shapes of an active SmartArt get neither a shape id nor a style name. Their styleAtom
  // therefore stays 0, which also leaves the text body without a group id.
  bool smartArt = activeSmartArt(frame) != nullptr;
  long err = 0;
  // The start sets the id to -1, so a negative value means that no id was read.
  if (!smartArt && record.shapeId >= 0)
    err = Edr_Drawing_setShapeId(document, group, static_cast<uint32_t>(record.shapeId));
  if (err != 0) return err;
  if (record.inlineRule != nullptr && !Edr_StyleRule_isEmpty(record.inlineRule)) {
    Edr_StyleRule *rule = record.inlineRule;
    // The pointer is cleared before the call, so that the clean-up in Drml_spEndCommon cannot
    // destroy a rule already handed over, whatever the call returns. An empty rule is not handed
    // over and is destroyed there.
    record.inlineRule = nullptr;
    err = Edr_Obj_setGroupInlineStyleRule(document, group, rule);
    if (err != 0) return err;
  }
  if (record.attributeRule != nullptr && !Edr_StyleRule_isEmpty(record.attributeRule)) {
    Edr_StyleRule *rule = record.attributeRule;
    record.attributeRule = nullptr;
    err = Edr_Obj_setGroupAttrStyleRule(document, group, rule);
    if (err != 0) return err;
  }
  // Either attribute makes the shape a placeholder. This decides between "PH" and "NPH" and
  // whether there is a chain to collect.
  bool placeholder = record.placeholderType != nullptr || record.placeholderIndex != nullptr;
  if (record.placeholderType != nullptr)
    err = Edr_Obj_setW3CPropertyString(document, group, u"PlaceholderType", record.placeholderType);
  if (err == 0 && record.placeholderIndex != nullptr)
    err = Edr_Obj_setW3CPropertyString(document, group, u"PlaceholderID", record.placeholderIndex);
  if (err != 0) return err;

  // One entry more than the longest chain, all zero, so the list is closed without writing the 0
  // explicitly.
  uint32_t chain[kMaxChain + 1] = {};
  int chainCount = 0;
  if (placeholder) {
    bool stop = false;
    err = collectChain(document, group, record, chain, &chainCount, &stop);
    // A stop returns success here. The id, rules and placeholder strings set above stay in place,
    // while the group style, the level rules and the type of the text body are left out.
    if (err != 0 || stop) return err;
  }
  // Drml_groupEnd passes 1, so groups get neither of the two names.
  if (noGroupStyle == 0) {
    uint32_t atom = 0;
    err = Edr_Dict_addCharString(document, placeholder ? "PH" : "NPH", &atom);
    if (err == 0) err = Edr_Obj_setGroupStyle(document, group, atom);
    if (err != 0) return err;
  }

  // On a slide master the index is passed over in favour of the type; elsewhere the index comes
  // first. A master placeholder that has just an index therefore has no key and is named through
  // its group id below.
  Handle slide(document);
  slide.object = groupGetSlide(document, group);
  bool onMaster = slide.object != nullptr && Drml_Common_groupHasPartName(document, slide.object, "slideMaster");
  const char16_t *key =
      record.placeholderIndex != nullptr && !onMaster ? record.placeholderIndex : record.placeholderType;
  Text slideId(slideIdOf(document, group));
  uint32_t styleAtom = 0;
  if (!smartArt) {
    if (key != nullptr) {
      // This is the name form that collectChain builds too. The level rules registered under it
      // can then be matched by the text bodies of shapes that list this placeholder in their
      // chain.
      err = internStyleName(document, slideId.s, u"-ph-", key, &styleAtom);
    } else {
      Text groupId;
      // A shape without a key is named by its group id: slide "256" and group "7" give
      // "slide256-sp-7".
      err = Edr_Obj_getGroupIdString(document, group, &groupId.s);
      if (err == 0) err = internStyleName(document, slideId.s, u"-sp-", groupId.s, &styleAtom);
    }
    if (err != 0) return err;
  }

  // Done before the text body is looked up, so the level rules reach the style sheet even when the
  // shape turns out to have no body.
  err = addLevelRules(document, record, styleAtom);
  if (err != 0) return err;
  Handle body(document);
  // The body group was made with type 0 when the text body element started, and it gets its real
  // type here because the placeholder attributes are known by now. A shape without a text body
  // ends here without an error.
  err = Drml_Common_findTxBodySubGroup(document, group, 1, &body.object);
  if (err != 0 || body.object == nullptr) return err;
  uint32_t type = 0;
  err = Edr_Dict_addCharString(document, textBodyType(frame, record), &type);
  if (err == 0) err = Edr_Obj_setGroupType(document, body.object, type);
  // The count takes in the closing 0: two inherited placeholders are passed as three atoms. With
  // an empty chain the styles of the body are left alone.
  if (err == 0 && chainCount > 0)
    err = Edr_Obj_setGroupStyles(document, body.object, chain, static_cast<size_t>(chainCount) + 1);
  // The body gets as its id the same atom that its level rules use as their style name.
  if (err == 0 && styleAtom != 0) err = Edr_Obj_setGroupId(document, body.object, styleAtom);
  return err;
}

// The separate text shape of a SmartArt drawing shape.
long startSmartArtText(Drml_Parser *frame, Drml_ShapeRecord &shape, Drml_GroupRecord &text) {
  Edr *document = shape.document;
  long err = 0;
  // The text shape is made once for each SmartArt shape. A further text body finds it in the
  // record and just adds another group to it.
  if (shape.smartArtTextGroup == nullptr) {
    Handle container(document);
    err = Edr_Obj_getParent(document, shape.group, &container.object);
    if (err == 0 && container.object == nullptr) err = kErrNullArgument;
    // The text shape goes in as the last child of the shape's own parent, so it is a sibling of
    // the shape and not part of it.
    if (err == 0)
      err = Edr_Primitive_group(document, container.object, Edr_InsertPosition_LastChild, 0, &shape.smartArtTextGroup);
    if (err != 0) return err;
    Edr_Object *textShape = shape.smartArtTextGroup;
    uint32_t type = 0;
    err = Edr_Obj_setGroupStyleChar(document, textShape, "Shape");
    if (err == 0) err = Edr_Obj_setGroupManager(document, textShape, Edr_ManagerType_Drawing, nullptr);
    if (err == 0) err = Edr_Dict_addCharString(document, "TxBody", &type);
    if (err == 0) err = Edr_Obj_setGroupType(document, textShape, type);
    // On a failure from here on the group stays in the record, and Drml_dspSpEnd releases it
    // together with any rule already created.
    if (err != 0) return err;
    Edr_Drawing_shapeTypeAdded(document);
    err = Ooxml_Context_addSmartArtObj(Drml_Parser_ooxmlContext(frame), textShape);
    // Both rules are collected in the shape's record while its children are read and are attached
    // to the text shape in Drml_dspSpEnd.
    if (err == 0) err = Edr_StyleRule_create(&shape.smartArtInlineRule);
    if (err == 0) err = Edr_StyleRule_create(&shape.smartArtAttributeRule);
    if (err != 0) return err;
    // The text shape draws only its text.
    Edr_StyleRule *rule = shape.smartArtInlineRule;
    err = Drml_Common_addTransparentColorPropToRule(rule, Edr_Style_PropertyType_Drawing_fillColor);
    if (err == 0) err = putNumber(rule, Edr_Style_PropertyType_Drawing_fillOpacity, 0, true);
    if (err == 0) err = putNumber(rule, Edr_Style_PropertyType_Drawing_lineOpacity, 0, true);
    if (err == 0) err = Drml_Common_addTransparentColorPropToRule(rule, Edr_Style_PropertyType_Drawing_lineColor);
    if (err != 0) return err;
  }
  // The text body itself becomes a child of the text shape, while the SmartArt shape's own group
  // stays free of it.
  return Edr_Primitive_group(document, shape.smartArtTextGroup, Edr_InsertPosition_LastChild, 0, &text.group);
}

// Gathers the lock bits of the attributes into Drawing_fLockAgainstGrouping.
struct LockBit {
  const char *name;
  // The bit that holds the state of the lock, set when the attribute is not zero.
  uint32_t value;
  // The value bit moved up by 16, as in 0x2 and 0x20000. It records that the attribute was given,
  // so a lock set to 0 differs from one left out.
  uint32_t mask;
};
constexpr LockBit kShapeLocks[] = {
    {"noAdjustHandles", 0x2, 0x20000},  {"noChangeArrowheads", 0x400, 0x4000000},
    {"noChangeAspect", 0x80, 0x800000}, {"noChangeShapeType", 0x800, 0x8000000},
    {"noEditPoints", 0x8, 0x80000},     {"noGrp", 0x1, 0x10000},
    {"noMove", 0x40, 0x400000},         {"noResize", 0x1000, 0x10000000},
    {"noRot", 0x100, 0x1000000},        {"noSelect", 0x20, 0x200000},
    {"noTextEdit", 0x4, 0x40000},
};
constexpr LockBit kGroupLocks[] = {
    {"noChangeAspect", 0x800, 0x8000000}, {"noGrp", 0x1, 0x10000},     {"noMove", 0x40, 0x400000},
    {"noResize", 0x1000, 0x10000000},     {"noRot", 0x100, 0x1000000}, {"noSelectShape", 0x20, 0x200000},
    {"noUngrp", 0x200, 0x2000000},
};

template <size_t N>
void locks(Drml_Parser *frame, const char **attributes, const LockBit (&table)[N]) {
  if (Drml_Parser_checkError(frame, 0)) return;
  // Three levels up: the lock element, its cNv*Pr, the non-visual properties, the shape.
  Drml_Parser *holder = parentOf(frame);
  Drml_Parser *nonVisual = parentOf(holder);
  if (!frameIs(holder, {"cNvSpPr", "cNvPicPr", "cNvGraphicFramePr", "cNvGrpSpPr", "cNvCxnSpPr"}) ||
      !frameIs(nonVisual, kNonVisual))
    return;
  Drml_ShapeRecord *shape = recordOf<Drml_ShapeRecord>(parentOf(nonVisual));
  // The inline rule exists between the start and the end of a shape; without it there is nowhere
  // to store the bits.
  if (shape == nullptr || shape->inlineRule == nullptr) return;
  uint32_t bits = 0;
  // The attributes come as name and value in turn, closed by a null. A name that is not in the
  // table adds nothing.
  for (size_t i = 0; attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2) {
    for (const LockBit &lock : table) {
      if (std::strcmp(attributes[i], lock.name) != 0) continue;
      // For example, noGrp="1" with noRot="0" gives 0x10000 and 0x1 for the first and 0x1000000
      // for the second, together 0x1010001.
      bits |= lock.mask;
      if (std::atoi(attributes[i + 1]) != 0) bits |= lock.value;
    }
  }
  // With no known lock attribute the property is not written at all. The highest bit in either
  // table is 0x10000000, so the cast to a signed number keeps the value.
  if (bits != 0)
    Drml_Parser_checkError(frame, putNumber(shape->inlineRule, Edr_Style_PropertyType_Drawing_fLockAgainstGrouping,
                                            static_cast<int32_t>(bits), false));
}

}  // namespace

void Drml_gSpStartCommon(Drml_Parser *frame, const char **, Edr_Object *insertAfter, const char *wrapperType,
                         const char *ownType, int setManager) {
  Drml_ShapeRecord *record = recordOf<Drml_ShapeRecord>(frame);
  if (record == nullptr) {
    Drml_Parser_checkError(frame, kErrNullArgument);
    return;
  }
  // These fields are reset before the first check for an earlier error, because Drml_spEndCommon
  // releases and destroys them and must not find stale pointers after a start that gave up early.
  record->group = nullptr;
  record->attributeRule = record->inlineRule = nullptr;
  record->placeholderIndex = record->placeholderType = nullptr;
  record->shapeId = -1;
  // Marks a record that owns its group, rules and strings. Drml_phStart and Drml_dspTxBodyStart
  // ignore a shape record where this is 0, and the end sets it back to 0.
  record->owned = 1;
  if (Drml_Parser_checkError(frame, 0)) return;
  if (Drml_Parser_checkError(frame, Edr_StyleRule_create(&record->attributeRule))) return;
  if (Drml_Parser_checkError(frame, Edr_StyleRule_create(&record->inlineRule))) return;

  const Drml_ShapeRecord *parent = nullptr;
  // Such a picture has no enclosing shape frame to take the document and the parent group from.
  // Both come from the chart in the user-shape context instead.
  if (isUserShapePicture(frame)) {
    const auto *context = static_cast<const Drml_UserShapeContext *>(Drml_Parser_globalUserData(frame));
    parent = context->chart;
    // The box goes into the attribute rule, so this has to follow the creation of the rules above.
    if (Drml_Parser_checkError(frame, takeGraphicFrameBox(record, *context))) return;
  } else {
    parent = shapeContextOf(parentOf(frame));
  }
  // Without a parent document nothing can be inserted. The error also keeps Drml_spEndCommon from
  // running finishShape.
  if (parent == nullptr || parent->document == nullptr) {
    Drml_Parser_checkError(frame, kErrNullArgument);
    return;
  }
  // Children find the document and the context through this record, just as this shape finds them
  // through its parent.
  Edr *document = record->document = parent->document;
  record->context = parent->context;

  uint32_t ownAtom = 0, wrapperAtom = 0;
  if (Drml_Parser_checkError(frame, internChar(document, ownType, &ownAtom))) return;
  if (Drml_Parser_checkError(frame, internChar(document, wrapperType, &wrapperAtom))) return;
  long err = 0;
  // With a sibling given, the new group goes right behind it and the wrapper type is not used.
  // Otherwise it becomes the last child of the parent, or of a new wrapper group inside the
  // parent.
  if (insertAfter != nullptr) {
    err = Edr_Primitive_group(document, insertAfter, Edr_InsertPosition_After, ownAtom, &record->group);
  } else {
    Handle wrapper(document);
    Edr_Object *target = parent->group;
    if (wrapperType != nullptr) {
      err = Edr_Primitive_group(document, target, Edr_InsertPosition_LastChild, wrapperAtom, &wrapper.object);
      // The handle of the wrapper is released at the end of this block, after the shape's group
      // has been inserted into it.
      target = wrapper.object;
    }
    if (err == 0) err = Edr_Primitive_group(document, target, Edr_InsertPosition_LastChild, ownAtom, &record->group);
  }
  if (Drml_Parser_checkError(frame, err)) return;

  // In a SmartArt the drawing manager is set whatever setManager says, and the group is registered
  // with the OOXML context. Of these shapes, p:graphicFrame alone goes on to receive the save tag.
  if (activeSmartArt(frame) != nullptr) {
    err = Edr_Obj_setGroupManager(document, record->group, Edr_ManagerType_Drawing, nullptr);
    if (err == 0) err = Ooxml_Context_addSmartArtObj(Drml_Parser_ooxmlContext(frame), record->group);
    if (Drml_Parser_checkError(frame, err) || !frameIsTag(frame, P, "graphicFrame")) return;
  } else if (setManager != 0 &&
             Drml_Parser_checkError(
                 frame, Edr_Obj_setGroupManager(document, record->group, Edr_ManagerType_Drawing, nullptr))) {
    return;
  }
  Drml_Parser_checkError(frame, setSaveShapeTag(document, record->group, Drml_Parser_getSaveTagId(frame)));
}

void Drml_spStartCommon(Drml_Parser *frame, const char **attributes, Edr_Object *insertAfter, const char *ownType,
                        int setManager) {
  Drml_gSpStartCommon(frame, attributes, insertAfter, nullptr, ownType, setManager);
  // The common start returns nothing and reports a failure through the frame, so the error state
  // has to be asked for before the record is used.
  if (Drml_Parser_checkError(frame, 0)) return;
  Drml_ShapeRecord *record = recordOf<Drml_ShapeRecord>(frame);
  if (record == nullptr || record->document == nullptr) {
    Drml_Parser_checkError(frame, kErrNullArgument);
    return;
  }
  Edr *document = record->document;
  if (Drml_Parser_checkError(frame, Edr_Obj_setGroupStyleChar(document, record->group, "Shape"))) return;
  Edr_Drawing_shapeTypeAdded(document);
  // The p:bg element differs in two ways: its group gets the style "Background", and its fill flag
  // is not cleared below.
  bool background = frameIsTag(frame, P, "bg");
  if (background && Drml_Parser_checkError(frame, Edr_Obj_setGroupStyleChar(document, record->group, "Background")))
    return;
  // Unlined and, except for a background, unfilled until a line or fill element turns them on.
  if (Drml_Parser_checkError(
          frame, Drml_Common_updateFlagsProp(record->inlineRule, Edr_Style_PropertyType_Drawing_fNoLineDrawDash,
                                             Drml_LineFlag_On, 0)))
    return;
  if (!background)
    Drml_Parser_checkError(
        frame, Drml_Common_updateFlagsProp(record->inlineRule, Edr_Style_PropertyType_Drawing_fNoFillHitTest,
                                           Drml_FillFlag_Filled, 0));
}

void Drml_spEndCommon(Drml_Parser *frame, int noGroupStyle) {
  Drml_ShapeRecord *record = recordOf<Drml_ShapeRecord>(frame);
  // Without a record there is nothing to finish or to free.
  if (record == nullptr) return;
  // finishShape is skipped after an earlier error, but the clean-up below runs either way, so a
  // failed parse does not leak.
  if (!Drml_Parser_checkError(frame, 0) && record->document != nullptr && record->group != nullptr)
    Drml_Parser_checkError(frame, finishShape(frame, *record, noGroupStyle));
  // Whatever the end did not hand over goes with the record.
  for (Edr_StyleRule *&rule : record->levelRules) {
    // Rules that addLevelRules took were set to null in the record, so this meets just those it
    // did not reach.
    Edr_StyleRule_destroy(rule);
    rule = nullptr;
  }
  Edr_Obj_releaseHandle(record->document, record->group);
  record->group = nullptr;
  Edr_StyleRule_destroy(record->inlineRule);
  Edr_StyleRule_destroy(record->attributeRule);
  // What finishShape handed over was already null here. Clearing the rest keeps the ended record
  // from pointing at destroyed rules.
  record->inlineRule = record->attributeRule = nullptr;
  Pal_Mem_free(record->placeholderIndex);
  Pal_Mem_free(record->placeholderType);
  record->placeholderIndex = record->placeholderType = nullptr;
  // From now on the record counts as one that owns nothing, until another start sets the flag
  // again.
  record->owned = 0;
}

void Drml_grpSpStart(Drml_Parser *frame, const char **attributes) {
  // A group goes through the shorter start: it gets the drawing manager but neither the "Shape"
  // style nor the line and fill flags.
  Drml_gSpStartCommon(frame, attributes, nullptr, nullptr, nullptr, 1);
}

void Drml_spStart(Drml_Parser *frame, const char **attributes) {
  Drml_spStartCommon(frame, attributes, nullptr, nullptr, 1);
}

void Drml_leafStart(Drml_Parser *frame, const char **attributes) {
  Drml_spStartCommon(frame, attributes, nullptr, nullptr, 1);
}

void Drml_spTreeStart(Drml_Parser *frame, const char **attributes) {
  // The shape tree has a named type and passes 0 for the manager, so outside a SmartArt its group
  // gets none.
  Drml_gSpStartCommon(frame, attributes, nullptr, nullptr, "spTree", 0);
}

void Drml_bgStart(Drml_Parser *frame, const char **attributes) {
  Drml_spStartCommon(frame, attributes, nullptr, "bg", 1);
}

void Drml_spEnd(Drml_Parser *frame) { Drml_spEndCommon(frame, 0); }

// The 1 keeps "PH" and "NPH" off a group; all other steps of the end are the same as for a shape.
void Drml_groupEnd(Drml_Parser *frame) { Drml_spEndCommon(frame, 1); }

void Drml_dspSpEnd(Drml_Parser *frame) {
  Drml_ShapeRecord *record = recordOf<Drml_ShapeRecord>(frame);
  if (record == nullptr) return;
  // Kept in a local because the handle of the text shape is released after the common end has run.
  Edr *document = record->document;
  // The rules of the text shape are handed over first, while an error can still be recorded in the
  // frame. After such an error the common end does just its clean-up.
  if (record->smartArtTextGroup != nullptr && !Drml_Parser_checkError(frame, 0)) {
    long err = 0;
    if (record->smartArtInlineRule != nullptr && !Edr_StyleRule_isEmpty(record->smartArtInlineRule)) {
      err = Edr_Obj_setGroupInlineStyleRule(document, record->smartArtTextGroup, record->smartArtInlineRule);
      // Cleared even when the call failed, so the rule is not destroyed again below.
      record->smartArtInlineRule = nullptr;
    }
    if (err == 0 && record->smartArtAttributeRule != nullptr && !Edr_StyleRule_isEmpty(record->smartArtAttributeRule)) {
      err = Edr_Obj_setGroupAttrStyleRule(document, record->smartArtTextGroup, record->smartArtAttributeRule);
      record->smartArtAttributeRule = nullptr;
    }
    Drml_Parser_checkError(frame, err);
  }
  Drml_spEndCommon(frame, 0);
  // The common end knows nothing of the separate text shape, so its handle and any rules not
  // handed over are let go here.
  Edr_Obj_releaseHandle(document, record->smartArtTextGroup);
  record->smartArtTextGroup = nullptr;
  Edr_StyleRule_destroy(record->smartArtInlineRule);
  Edr_StyleRule_destroy(record->smartArtAttributeRule);
  record->smartArtInlineRule = record->smartArtAttributeRule = nullptr;
}

void Drml_copyCxtStart(Drml_Parser *frame, const char **) { Drml_Common_copyParentCxt(frame); }

void Drml_spPrStart(Drml_Parser *frame, const char **) { Drml_Common_spPrStart(frame); }

void Drml_txBodyStart(Drml_Parser *frame, const char **) {
  auto *text = recordOf<Drml_GroupRecord>(frame);
  if (text == nullptr || Drml_Parser_checkError(frame, 0)) return;
  // The lookup starts at the parent frame and may yield a context other than a shape's own record,
  // which is enough because it is just read here.
  const Drml_ShapeRecord *shape = shapeContextOf(parentOf(frame));
  if (shape == nullptr || shape->document == nullptr) {
    Drml_Parser_checkError(frame, kErrNullArgument);
    return;
  }
  text->document = shape->document;
  text->context = shape->context;
  // The group is made with type 0. finishShape looks it up again at the end of the shape and sets
  // its type, styles and id.
  Drml_Parser_checkError(
      frame, Edr_Primitive_group(text->document, shape->group, Edr_InsertPosition_LastChild, 0, &text->group));
}

void Drml_dspTxBodyStart(Drml_Parser *frame, const char **) {
  auto *text = recordOf<Drml_GroupRecord>(frame);
  if (text == nullptr || Drml_Parser_checkError(frame, 0)) return;
  // The text shape is kept and freed by the SmartArt shape it belongs to, never by a copied context.
  Drml_ShapeRecord *shape = recordOf<Drml_ShapeRecord>(parentOf(frame));
  // A record that owns nothing is passed over without an error, and the text record then gets no
  // group.
  if (shape != nullptr && shape->owned == 0) return;
  if (shape == nullptr || shape->document == nullptr || shape->group == nullptr) {
    Drml_Parser_checkError(frame, kErrNullArgument);
    return;
  }
  text->document = shape->document;
  text->context = shape->context;
  Drml_Parser_checkError(frame, startSmartArtText(frame, *shape, *text));
}

void Drml_txBodyEnd(Drml_Parser *frame) {
  auto *text = recordOf<Drml_GroupRecord>(frame);
  if (text == nullptr) return;
  // Gives up the handle, while the group stays in the document for finishShape to find.
  Edr_Obj_releaseHandle(text->document, text->group);
  text->group = nullptr;
}

void Drml_phStart(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  // Three levels up: p:ph, p:nvPr, the non-visual properties, the shape.
  Drml_Parser *properties = parentOf(frame);
  Drml_Parser *nonVisual = parentOf(properties);
  // A placeholder element in any other nesting is ignored without an error.
  if (!frameIsTag(properties, P, "nvPr") || !frameIs(nonVisual, kNonVisual)) return;
  Drml_ShapeRecord *shape = recordOf<Drml_ShapeRecord>(parentOf(nonVisual));
  // A record that owns nothing would not free the strings stored here, so it is left alone.
  if (shape == nullptr || shape->owned == 0 || shape->inlineRule == nullptr) return;
  // A p:ph without any attribute is taken as type "body" further down. One that has just an index
  // keeps its type null.
  bool bare = attributes == nullptr || attributes[0] == nullptr;
  for (size_t i = 0; !bare && attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2) {
    char16_t **slot = std::strcmp(attributes[i], "idx") == 0    ? &shape->placeholderIndex
                      : std::strcmp(attributes[i], "type") == 0 ? &shape->placeholderType
                                                                : nullptr;
    // Attributes other than "idx" and "type" are passed over, and they do not mark the shape as
    // inheriting from its master.
    if (slot == nullptr) continue;
    char16_t *copy = nullptr;
    // The new text is converted before the old one is freed, so a failed conversion leaves the
    // slot as it was and a repeated attribute does not leak.
    if (Drml_Parser_checkError(frame, Uconv_toUnicode(attributes[i + 1], &copy, Uconv_Utf8, shape->context))) return;
    Pal_Mem_free(*slot);
    *slot = copy;
    if (Drml_Parser_checkError(frame, putValue(shape->inlineRule, Edr_Style_PropertyType_Drawing_hspMaster,
                                               Edr_Style_PropertyValue_Inherit, true)))
      return;
  }
  if (!bare) return;
  char16_t *body = ustrdupchar("body");
  if (body == nullptr) {
    Drml_Parser_checkError(frame, kErrNoMemory);
    return;
  }
  Pal_Mem_free(shape->placeholderType);
  // The record owns the copy from here on, and Drml_spEndCommon frees it.
  shape->placeholderType = body;
  Drml_Parser_checkError(frame, putValue(shape->inlineRule, Edr_Style_PropertyType_Drawing_hspMaster,
                                         Edr_Style_PropertyValue_Inherit, true));
}

void Drml_spLocksStart(Drml_Parser *frame, const char **attributes) { locks(frame, attributes, kShapeLocks); }

void Drml_grpSpLocksStart(Drml_Parser *frame, const char **attributes) { locks(frame, attributes, kGroupLocks); }
