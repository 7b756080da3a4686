// One slide part of the PPTX save: the source slide's shape elements cut out of its shape tree and given back
// to the model objects that came from them, in the model's order; and the shape tags and indexes that tie
// the model's shape groups to those elements.
#include "save_slide.h"

#include "presentation/ppml_edit.h"
#include "presentation/ppml_list.h"
#include "presentation/pptx_save.h"
#include "presentation/presentationml.h"

#include "autoshape/autoshape.h"
#include "drawing/drawingqueries.h"
#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/privdata.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/traverse.h"
#include "ooxml/ooxml_context.h"
#include "package/opc.h"
#include "pal/context.h"
#include "pal/debug.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "pal/veneers.h"
#include "properties/properties.h"
#include "xml/ooxml_tags.h"

#include <cstring>

namespace pptx_save {

uint32_t tag(uint32_t ns, const char *local) { return Ooxml_getBuiltInTagId(ns, local); }

// Looks at direct children only. A null node gives null, so lookups can be chained, as in
// childOf(childOf(element, t.graphic), t.graphicData), with one check at the end.
NodeMngr_Node *childOf(NodeMngr_Node *node, uint32_t tagId) {
  if (node == nullptr) return nullptr;
  for (uint32_t i = 0; i < node->childCount; i++)
    if (node->children[i]->tagId == tagId) return node->children[i];
  return nullptr;
}

NodeMngr_Node *appendElement(SlideState &state, NodeMngr_Node *parent, uint32_t tagId, const char **attributes,
                             int32_t where) {
  // NodeMngr_insertCreateNode is handed a null-terminated list in either case; this empty one
  // stands in when the caller has no attributes.
  static const char *kNone[] = {nullptr};
  if (parent == nullptr || tagId == Ooxml_TagId_None) return nullptr;
  return NodeMngr_insertCreateNode(&state.data.nodeManager, parent, where, tagId,
                                   attributes != nullptr ? attributes : kNone);
}

}  // namespace pptx_save

namespace {

using namespace pptx_save;

constexpr long kBadArgument = 16;
constexpr long kNoMemory = 1;
// The two properties kept on a model group: the kind of element it came from, and its place in the
// source slide as "part:ordinal". setIndex writes the second and readIndex parses it, so their
// formats must change together.
constexpr const char16_t *kTagName = u"SaveShapeTag";
constexpr const char16_t *kIndexName = u"SaveShapeIndex";
constexpr const char *kConvertSmartArtKey = "VorlixConfig_convertSmartArtWhenSaving";
// Drawingml_checkShapeType's answer for a name that is no preset.
constexpr int32_t kNoPreset = 187;
// The tag markers that are no element: a group without a tag, and one tagged "other".
constexpr uint32_t kNoTag = 0xFFFFFFFFu;
constexpr uint32_t kOtherTag = 0xFFFFFFFEu;

// How a tag is treated. A Container is written and its children are visited, a Leaf is written and
// its children are skipped, Mc is a markup compatibility wrapper around shapes, and NotWritten is
// known but takes no ordinal and produces no element.
enum class Kind { None, Container, Leaf, Mc, NotWritten };

// The shape elements a tag names, with the attribute value that records them.
struct TagEntry {
  const char16_t *value;
  uint32_t ns;
  const char *local;
};
constexpr TagEntry kTags[] = {
    {u"spTree", Ooxml_Ns_PresentationMain, "spTree"},
    {u"grpSp", Ooxml_Ns_PresentationMain, "grpSp"},
    {u"sp", Ooxml_Ns_PresentationMain, "sp"},
    {u"cxnSp", Ooxml_Ns_PresentationMain, "cxnSp"},
    {u"graphicFrame", Ooxml_Ns_PresentationMain, "graphicFrame"},
    {u"pic", Ooxml_Ns_PresentationMain, "pic"},
    {u"contentPart", Ooxml_Ns_PresentationMain, "contentPart"},
    {u"chartPic", Ooxml_Ns_ChartDrawing, "pic"},
};

// Tag ids looked up once and kept, so that the comparisons made for every node and object need no
// lookup by name.
struct Tags {
  uint32_t spTree, grpSp, sp, cxnSp, graphicFrame, pic, contentPart, oleObj, chartPic;
  uint32_t alternateContent, choice, fallback;
  uint32_t cSld, extLst, graphic, graphicData, tbl;
  Tags() {
    auto p = [](const char *n) { return tag(Ooxml_Ns_PresentationMain, n); };
    auto mc = [](const char *n) { return tag(Ooxml_Ns_MarkupCompatibility, n); };
    auto a = [](const char *n) { return tag(Ooxml_Ns_DrawingMain, n); };
    spTree = p("spTree");
    grpSp = p("grpSp");
    sp = p("sp");
    cxnSp = p("cxnSp");
    graphicFrame = p("graphicFrame");
    pic = p("pic");
    contentPart = p("contentPart");
    oleObj = p("oleObj");
    chartPic = tag(Ooxml_Ns_ChartDrawing, "pic");
    alternateContent = mc("AlternateContent");
    choice = mc("Choice");
    fallback = mc("Fallback");
    cSld = p("cSld");
    extLst = p("extLst");
    graphic = a("graphic");
    graphicData = a("graphicData");
    tbl = a("tbl");
  }
};

// Built on the first call and shared from then on.
const Tags &tags() {
  static const Tags t;
  return t;
}

// The two marker values are tested first because they share the uint32_t range with real tag ids
// but name no element. A graphicFrame counts as a Leaf here, although splitXmlShapeNodes also
// looks through its children.
Kind kindOf(uint32_t id) {
  const Tags &t = tags();
  if (id == Ooxml_TagId_None || id == kNoTag || id == kOtherTag) return Kind::None;
  if (id == t.spTree || id == t.grpSp) return Kind::Container;
  if (id == t.sp || id == t.cxnSp || id == t.graphicFrame || id == t.pic || id == t.contentPart || id == t.oleObj)
    return Kind::Leaf;
  if (id == t.alternateContent || id == t.choice || id == t.fallback) return Kind::Mc;
  if (id == t.chartPic) return Kind::NotWritten;
  return Kind::None;
}

bool recognised(const NodeMngr_Node *node) {
  return node != nullptr && kindOf(node->tagId) != Kind::None && kindOf(node->tagId) != Kind::NotWritten;
}

// These two codes mean that the group simply lacks the property. Callers turn them into a normal
// "none" result and pass on other errors.
bool isAbsent(long err) { return err == edr_groupstyle::kNoAttributes || err == edr_groupstyle::kAttributeAbsent; }

// The group's tag: a tag id of the table, kOtherTag, or kNoTag for none (also for a value not of the table).
long getSaveShapeTag(Edr *doc, Edr_Object *group, uint32_t *tagId) {
  *tagId = kNoTag;
  char16_t *value = nullptr;
  long err = Edr_Obj_getW3CPropertyString(doc, group, kTagName, &value);
  if (isAbsent(err)) return 0;
  if (err != 0) return err;
  if (value == nullptr) return 0;
  if (ustrcmp(value, u"other") == 0) {
    *tagId = kOtherTag;
  } else {
    // The values in the table are distinct, so at most one entry matches. An unknown value leaves
    // kNoTag in place.
    for (const TagEntry &e : kTags)
      if (ustrcmp(value, e.value) == 0) *tagId = tag(e.ns, e.local);
  }
  Pal_Mem_free(value);
  return 0;
}

// The group's type name as an 8-bit string (NULL for none), for the caller to free.
char *groupTypeName(Edr *doc, Edr_Object *group) {
  uint32_t atom = 0;
  if (Edr_Obj_getGroupType(doc, group, &atom) != 0 || atom == 0) return nullptr;
  char *name = nullptr;
  if (Edr_Dict_getCharString(doc, atom, &name) != 0) return nullptr;
  return name;
}

bool isGroupTypeNamed(Edr *doc, Edr_Object *group, const char *name) {
  char *type = groupTypeName(doc, group);
  bool same = type != nullptr && std::strcmp(type, name) == 0;
  Pal_Mem_free(type);
  return same;
}

// Calls step(child) for every child of the object in order, each claimed around the call.
template <typename Step>
long forEachChild(Edr *doc, Edr_Object *object, Step step) {
  // The next sibling is fetched while the current child is still claimed, and only then is the
  // child released. An error from step ends the loop, and the release after it covers a handle
  // still held when the loop did not run its course. A step that needs a child for longer must
  // claim it itself, as findShapeTree does.
  Edr_Object *child = nullptr;
  long err = Edr_Obj_getFirstChild(doc, object, &child);
  while (err == 0 && child != nullptr) {
    err = step(child);
    Edr_Object *next = nullptr;
    if (err == 0) err = Edr_Obj_getNextSibling(doc, child, &next);
    Edr_Obj_releaseHandle(doc, child);
    child = next;
  }
  Edr_Obj_releaseHandle(doc, child);
  return err;
}

// Records the group's place and moves the counter on. For part 3 with the counter at 0 the text is
// "3:0" and the counter becomes 1.
long setIndex(Edr *doc, Edr_Object *group, uint32_t part, int32_t *ordinal) {
  char text[32];
  Pal_snprintf(text, sizeof text, "%u:%d", static_cast<unsigned>(part), *ordinal);
  char16_t *wide = ustrdupchar(text);
  if (wide == nullptr) return kNoMemory;
  long err = Edr_Obj_setW3CPropertyString(doc, group, kIndexName, wide);
  Pal_Mem_free(wide);
  (*ordinal)++;
  return err;
}

// Numbers a group and its descendants, parent before children. processShape later uses the ordinal
// as an index into state.items, so this order has to agree with the order in which
// splitXmlShapeNodes cuts out the elements. A change to what is counted here needs the matching
// change there.
long assignIndexesShape(Edr *doc, Edr_Object *group, uint32_t part, int32_t *ordinal) {
  if (!Edr_Obj_isGroup(doc, group)) return 0;
  uint32_t tagId = kNoTag;
  long err = getSaveShapeTag(doc, group, &tagId);
  if (err != 0) return err;
  auto children = [&] {
    return forEachChild(doc, group, [&](Edr_Object *c) { return assignIndexesShape(doc, c, part, ordinal); });
  };
  switch (kindOf(tagId)) {
    // No ordinal is used up, because the split leaves such an element in place and makes no item
    // of it.
    case Kind::NotWritten:
      return 0;
    case Kind::Mc:
      return children();
    case Kind::Container:
      err = setIndex(doc, group, part, ordinal);
      return err == 0 ? children() : err;
    case Kind::Leaf:
      // The children of a leaf get no index: its whole element travels as one item.
      return setIndex(doc, group, part, ordinal);
    case Kind::None:
      break;
  }
  // Untagged and "other" groups count only when their type is a preset shape.
  char *type = groupTypeName(doc, group);
  bool preset = type != nullptr && Drawingml_checkShapeType(type) != kNoPreset;
  Pal_Mem_free(type);
  return preset ? setIndex(doc, group, part, ordinal) : 0;
}

// ---------------------------------------------------------------------------------------------------------
// The source shape tree.

// The slots the split may fill, counted as the items are; the split itself grows the array when a count
// fell short.
uint32_t getXmlShapeAlloc(const NodeMngr_Node *node, bool descendFrames) {
  // A container counts itself plus what is below it, a leaf counts one. A spTree holding two sp
  // and a grpSp with one sp inside gives 1 + 1 + 1 + (1 + 1) = 5.
  const Tags &t = tags();
  Kind kind = kindOf(node->tagId);
  bool container = kind == Kind::Container || kind == Kind::Mc || (descendFrames && node->tagId == t.graphicFrame);
  if (!container) return kind == Kind::Leaf ? 1 : 0;
  uint64_t n = 1;
  for (uint32_t i = 0; i < node->childCount; i++) n += getXmlShapeAlloc(node->children[i], descendFrames);
  // The sum is kept in 64 bits so that adding children cannot wrap, then capped to the return
  // type.
  return n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n);
}

bool appendItem(SlideState &state, NodeMngr_Node *node) {
  if (state.count == state.capacity) {
    // Starts at 16 slots and doubles. When doubling wraps, as 0x80000000 * 2 does to 0, room is no
    // longer above the capacity and the append fails instead of shrinking the array.
    uint32_t room = state.capacity < 16 ? 16 : state.capacity * 2;
    if (room <= state.capacity) return false;
    auto *grown = static_cast<Item *>(Pal_Mem_realloc(state.items, size_t(room) * sizeof(Item)));
    // A failed realloc leaves the old block valid, so state.items and state.capacity are changed
    // only after success.
    if (grown == nullptr) return false;
    state.items = grown;
    state.capacity = room;
  }
  state.items[state.count++] = Item{node, false};
  return true;
}

// Takes node out of parent and appends it to the items.
long detach(SlideState &state, NodeMngr_Node *parent, NodeMngr_Node *node) {
  if (parent != nullptr && !NodeMngr_removeChildNode(parent, node)) return Ppml_Err_PartStructure;
  return appendItem(state, node) ? 0 : kNoMemory;
}

// Cuts the shape elements below parent into state.items, parent before children. For a tree with
// sp A, a grpSp G holding sp B, and sp C, the items after the tree itself are A, G, B, C. Each
// group ends up without its child shapes, which processShape puts back one by one, while its other
// children, such as its properties, stay where they are.
long splitXmlShapeNodes(SlideState &state, NodeMngr_Node *parent) {
  const Tags &t = tags();
  uint32_t i = 0;
  // The index moves on only past a child that stays. Removing a child shifts the next one into
  // position i, so advancing then would skip it.
  while (i < parent->childCount) {
    NodeMngr_Node *child = parent->children[i];
    Kind kind = kindOf(child->tagId);
    long err = 0;
    // The frame is cut out like a container, but only its direct children are examined; its
    // a:graphic is no shape element and is not entered.
    if (kind == Kind::Container || child->tagId == t.graphicFrame) {
      err = detach(state, parent, child);
      if (err == 0) err = splitXmlShapeNodes(state, child);
    } else if (kind == Kind::Leaf) {
      err = detach(state, parent, child);
    } else if (child->tagId == t.alternateContent && supportedAlternative(child) != nullptr) {
      // The whole AlternateContent becomes one item, and the split goes on inside its chosen
      // shape. That shape gets no item of its own, so wrapper and shape together use a single
      // ordinal.
      err = detach(state, parent, child);
      if (err == 0) err = splitXmlShapeNodes(state, supportedAlternative(child));
    } else {
      // Without a supported alternative the wrapper stays in the tree, and shape elements found
      // inside it are cut out as separate items.
      if (kind == Kind::Mc) err = splitXmlShapeNodes(state, child);
      if (err != 0) return err;
      i++;
      continue;
    }
    if (err != 0) return err;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------------------
// The walk.

long readIndex(Edr *doc, Edr_Object *group, bool *present, uint32_t *part, uint32_t *ordinal) {
  *present = false;
  // Accepts exactly two decimal numbers with one colon between them: "3:12" gives part 3 and
  // ordinal 12. Text such as ":5", "3:" or "1:2:3" is reported as not present rather than as an
  // error, and processShape then treats the object as having no source element.
  char16_t *value = nullptr;
  long err = Edr_Obj_getW3CPropertyString(doc, group, kIndexName, &value);
  if (isAbsent(err)) return 0;
  if (err != 0) return err;
  if (value == nullptr) return 0;
  uint64_t numbers[2] = {0, 0};
  int which = 0;
  bool digits[2] = {false, false};
  bool ok = true;
  for (const char16_t *c = value; *c != 0 && ok; c++) {
    if (*c == ':' && which == 0) {
      which = 1;
    } else if (*c >= '0' && *c <= '9') {
      numbers[which] = numbers[which] * 10 + uint64_t(*c - '0');
      digits[which] = true;
      // Checking after each digit keeps the 64-bit value from overflowing, since it is at most
      // UINT32_MAX before it is multiplied by ten.
      if (numbers[which] > UINT32_MAX) ok = false;
    } else {
      ok = false;
    }
  }
  Pal_Mem_free(value);
  if (!ok || which != 1 || !digits[0] || !digits[1]) return 0;
  *present = true;
  *part = static_cast<uint32_t>(numbers[0]);
  *ordinal = static_cast<uint32_t>(numbers[1]);
  return 0;
}

// The element that takes the object's text and properties.
NodeMngr_Node *elementToUpdate(NodeMngr_Node *element) {
  const Tags &t = tags();
  // A frame is only a wrapper: the content to update is the first child of its a:graphicData, for
  // instance an a:tbl, which sends processShape to processTable. When that child is an
  // AlternateContent, its supported shape is taken. If the path breaks off, the frame itself is
  // used.
  if (element->tagId == t.graphicFrame) {
    NodeMngr_Node *data = childOf(childOf(element, t.graphic), t.graphicData);
    NodeMngr_Node *first = data != nullptr && data->childCount > 0 ? data->children[0] : nullptr;
    if (first != nullptr && first->tagId == t.alternateContent) {
      NodeMngr_Node *alternative = supportedAlternative(first);
      return alternative != nullptr ? alternative : element;
    }
    return first != nullptr ? first : element;
  }
  if (element->tagId == t.alternateContent) {
    NodeMngr_Node *alternative = supportedAlternative(element);
    return alternative != nullptr ? alternative : element;
  }
  // The shape to update is the first child of the object element that is itself a shape element;
  // without one, the object element is used.
  if (element->tagId == t.oleObj) {
    for (uint32_t i = 0; i < element->childCount; i++) {
      uint32_t id = element->children[i]->tagId;
      if (id == t.contentPart || id == t.cxnSp || id == t.graphicFrame || id == t.oleObj || id == t.pic || id == t.sp)
        return element->children[i];
    }
  }
  return element;
}

// The object's own source element back into the current container when it has one, else a new element of
// the tag; then its text, then its transform, geometry, pictures, fill and line.
long processShape(SlideState &state, Edr_Object *object, uint32_t tagId, bool conversion, NodeMngr_Node **out) {
  *out = nullptr;
  bool present = false;
  uint32_t part = 0, ordinal = 0;
  long err = readIndex(state.doc, object, &present, &part, &ordinal);
  if (err != 0) return err;
  NodeMngr_Node *element = nullptr;
  // The source element is reused only if the index names this slide's part, lies inside the items
  // and is still free. The claimed test matters when two objects carry the same index, say "3:4":
  // the first one visited takes the element and the second gets a new one, since a node can have
  // only one place in the tree.
  bool fresh =
      conversion || !present || part != state.sourcePart || ordinal >= state.count || state.items[ordinal].claimed;
  if (!fresh) {
    element = state.items[ordinal].node;
    // The element goes in as the container's last child, so the order of siblings in the result is
    // the order in which the walk visits the model objects. It is marked claimed only once it is
    // in place.
    if (!NodeMngr_addChildNode(state.container, element)) return Ppml_Err_PartStructure;
    state.items[ordinal].claimed = true;
  } else if (tagId == tags().graphicFrame && !conversion) {
    // A table, chart or other frame away from its own element has nothing to be written from here.
    Debug_printf("PPTX save: a graphic frame of slide %u has no source element to be written from\n",
                 static_cast<unsigned>(state.sourcePart));
    // The error stops the walk, and the slide is then not printed.
    return Ppml_Err_ShapeNotWritable;
  } else {
    element = createSkeleton(state, object, tagId, conversion);
    if (element == nullptr) return Ppml_Err_PartStructure;
  }
  // The element placed in the container and the element that receives the content can differ. For
  // an AlternateContent the caller is given the inner shape, so that child objects are added
  // inside the alternative and not directly under the wrapper.
  NodeMngr_Node *update = elementToUpdate(element);
  if (update->tagId == tags().tbl)
    err = processTable(state, object, update);
  else
    err = processText(state, object, update);
  if (err == 0) err = processShapeProperties(state, object, update, fresh);
  if (err != 0) return err;
  *out = element->tagId == tags().alternateContent ? update : element;
  return 0;
}

// A shape made by editing that shows a stored picture: a picture element rather than a shape's.
bool isPicture(Edr *doc, Edr_Object *object) {
  Edr_StyleRule *rule = nullptr;
  if (Edr_Obj_getGroupInlineStyleRule(doc, object, &rule) != 0 || rule == nullptr) return false;
  const Edr_Style_Property *pib = Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_Drawing_pib);
  bool picture = pib != nullptr && pib->value == Edr_Style_PropertyValue_Kind_Number;
  // The property belongs to the rule, so its kind is read before the rule is destroyed.
  Edr_StyleRule_destroy(rule);
  return picture;
}

// Runs before an object's children are visited. It decides which element the object becomes, has
// processShape place it in state.container, then makes that element the container for the
// children. A non-zero skip keeps the walk out of the children, and traversePost undoes the change
// of container afterwards.
long traversePre(Edr *doc, Edr_Object *object, int *stop, int *skip, void *data) {
  auto &state = *static_cast<SlideState *>(data);
  state.depth++;
  char *type = groupTypeName(doc, object);
  bool smartArt = type != nullptr && std::strcmp(type, "@SmartArt") == 0;
  Pal_Mem_free(type);
  uint32_t tagId = kNoTag;
  long err = getSaveShapeTag(doc, object, &tagId);
  if (err != 0) {
    *stop = 1;
    return err;
  }
  uint32_t write = Ooxml_TagId_None;
  Kind kind = Kind::None;
  // An untagged object did not come from a shape element of the table, so its element is chosen
  // from what it is: ink becomes a contentPart, a shape with a stored picture a pic, another shape
  // an sp. Anything else produces no element.
  if (tagId == kNoTag) {
    uint32_t ink = 0;
    int shape = drawing_shape::kNone;
    if (Edr_Dict_findCharString(doc, "drawingInk", &ink) == 0 && ink != 0 && Edr_Obj_isGroupOfType(doc, object, ink)) {
      write = tags().contentPart;
      kind = Kind::Leaf;
    } else if (Edr_Object_isShape(doc, object, &shape) == 0 && shape != drawing_shape::kNone) {
      write = isPicture(doc, object) ? tags().pic : tags().sp;
      kind = Kind::Leaf;
    }
  } else if (tagId != kOtherTag && kindOf(tagId) != Kind::NotWritten) {
    write = tagId;
    kind = kindOf(tagId);
  }
  bool conversion = false;
  // This overrides whatever the tag chose. The diagram is written as a group whose children are
  // visited as ordinary shapes; conversion makes processShape build a new element even when the
  // object has an index. Otherwise the object keeps the treatment its tag gave it.
  if (smartArt && (state.edited || state.convertSmartArt)) {
    write = tags().grpSp;
    kind = Kind::Container;
    conversion = true;
  }
  // The object is remembered because the container has not moved for it, and traversePost must not
  // move it back. One variable is enough: the children are skipped, so no other object is visited
  // before this one's post call.
  if (write == Ooxml_TagId_None || kind == Kind::Mc) {
    state.noElement = object;
    *skip = 1;
    return 0;
  }
  NodeMngr_Node *element = nullptr;
  err = processShape(state, object, write, conversion, &element);
  if (err != 0) {
    *stop = 1;
    return err;
  }
  // Even for a leaf the container moves into the new element, because traversePost steps out of it
  // again without asking for the kind.
  if (kind == Kind::Leaf) *skip = 1;
  state.container = element;
  return 0;
}

// Steps the container back out of the element that traversePre entered. The two calls have to stay
// paired for each object, otherwise later siblings would be added at the wrong level.
long traversePost(Edr *, Edr_Object *object, int *, void *data) {
  auto &state = *static_cast<SlideState *>(data);
  state.depth--;
  if (state.noElement == object) {
    state.noElement = nullptr;
    return 0;
  }
  const Tags &t = tags();
  NodeMngr_Node *parent = state.container != nullptr ? state.container->parent : nullptr;
  // A shape inside an AlternateContent has the Choice or Fallback as its parent, and that has the
  // wrapper as its parent. The next sibling belongs beside the wrapper, so two more levels are
  // climbed: from a shape in grpSp / AlternateContent / Choice back to the grpSp.
  if (parent != nullptr && (parent->tagId == t.choice || parent->tagId == t.fallback) && parent->parent != nullptr &&
      parent->parent->tagId == t.alternateContent)
    parent = parent->parent->parent;
  if (parent != nullptr) state.container = parent;
  return 0;
}

// The group tagged "spTree" among the children of the slide's first child (claimed), or NULL.
long findShapeTree(Edr *doc, Edr_Object *slide, Edr_Object **tree) {
  *tree = nullptr;
  Edr_Object *drawing = nullptr;
  long err = Edr_Obj_getFirstChild(doc, slide, &drawing);
  if (err != 0 || drawing == nullptr) return err;
  err = forEachChild(doc, drawing, [&](Edr_Object *child) -> long {
    // Once the tree is found, the remaining children are passed over, so only one handle is
    // claimed. The caller releases it.
    if (*tree != nullptr) return 0;
    uint32_t tagId = kNoTag;
    long e = getSaveShapeTag(doc, child, &tagId);
    if (e == 0 && tagId == tags().spTree) e = Edr_Obj_claimHandle(doc, child, tree);
    return e;
  });
  Edr_Obj_releaseHandle(doc, drawing);
  return err;
}

// Closes whichever sets are open and keeps the first error. The pointers are cleared, so a second
// call does nothing; Pptx_Save_Slide_process relies on this when it calls again after rewrite.
long closeRels(SlideState &state) {
  long err = 0;
  if (state.sourceRels != nullptr) err = Opc_Rels_close(state.sourceRels);
  state.sourceRels = nullptr;
  if (state.targetRels != nullptr) {
    long e = Opc_Rels_close(state.targetRels);
    if (err == 0) err = e;
  }
  state.targetRels = nullptr;
  return err;
}

long rewrite(SlideState &state, Edr_Object *slideGroup, const char16_t *sourceName, const char16_t *targetName) {
  const Tags &t = tags();
  // A slide without a shape tree has nothing to match against the model, so it is printed as it
  // was parsed.
  NodeMngr_Node *cSld = childOf(state.root, t.cSld);
  NodeMngr_Node *spTree = childOf(cSld, t.spTree);
  if (cSld == nullptr || spTree == nullptr)
    return Ppml_Save_Xml_print(sourceName, targetName, state.root, state.target, state.ooxml, state.data.prefixTable);
  // p:extLst goes back last; what followed the shape tree follows it again.
  NodeMngr_Node *extLst = childOf(cSld, t.extLst);
  // Taken out first so that the loop below does not collect it among the elements that follow the
  // shape tree.
  if (extLst != nullptr && !NodeMngr_removeChildNode(cSld, extLst)) return Ppml_Err_PartStructure;
  Ppml_List *after = nullptr;
  long err = 0;
  uint32_t at = 0;
  while (at < cSld->childCount && cSld->children[at] != spTree) at++;
  // Elements are added at the end of their parent, so whatever follows the tree must step aside
  // until the tree is back. Removing always at + 1 works because the rest shift down: with
  // children bg, spTree, X, Y, at is 1 and index 2 yields X, then Y.
  while (err == 0 && at + 1 < cSld->childCount) {
    NodeMngr_Node *child = cSld->children[at + 1];
    if (!NodeMngr_removeChildNode(cSld, child))
      err = Ppml_Err_PartStructure;
    else if (Ppml_List_pushBack(&after, child) != 0)
      err = kNoMemory;
  }
  Edr_Object *tree = nullptr;
  if (err == 0) err = findShapeTree(state.doc, slideGroup, &tree);
  if (err == 0 && tree == nullptr) err = Ppml_Err_PartStructure;
  if (err == 0) {
    state.capacity = getXmlShapeAlloc(spTree, state.edited || state.convertSmartArt);
    // Keeps the allocation from having a size of zero.
    if (state.capacity == 0) state.capacity = 1;
    state.items = static_cast<Item *>(Pal_Mem_malloc(size_t(state.capacity) * sizeof(Item)));
    if (state.items == nullptr) {
      state.capacity = 0;
      err = kNoMemory;
    }
  }
  // New elements take ids above every id of the slide.
  state.highestId = highestShapeId(state.root);
  // From here on the shape elements are outside the root's tree, so the search for the highest id
  // had to come before. The tree goes in as item 0, ahead of its contents. An item that no model
  // object claims is never put back, which is how a shape deleted from the model disappears from
  // the printed slide.
  if (err == 0) err = detach(state, cSld, spTree);
  if (err == 0) err = splitXmlShapeNodes(state, spTree);
  if (err == 0) {
    // The walk starts at the model's shape tree, whose element is thus added back to cSld. The
    // depth starts at -1 so that this first object is at depth 0.
    state.container = cSld;
    state.depth = -1;
    err = Edr_traverseHandle(state.doc, traversePre, traversePost, &state, 1, tree);
  }
  Edr_Obj_releaseHandle(state.doc, tree);
  for (Ppml_List *n = after; n != nullptr && err == 0; n = n->next)
    if (!NodeMngr_addChildNode(cSld, static_cast<NodeMngr_Node *>(n->data))) err = Ppml_Err_PartStructure;
  Ppml_List_destroy(&after, nullptr);
  if (err == 0 && extLst != nullptr && !NodeMngr_addChildNode(cSld, extLst)) err = Ppml_Err_PartStructure;
  // The relationship sets are closed even after an error. The target set is written by closing it,
  // so a failure there is known before the slide is printed and prevents that.
  long closed = closeRels(state);
  if (err == 0) err = closed;
  if (err == 0)
    err = Ppml_Save_Xml_print(sourceName, targetName, state.root, state.target, state.ooxml, state.data.prefixTable);
  return err;
}

}  // namespace

namespace pptx_save {

NodeMngr_Node *supportedAlternative(NodeMngr_Node *ac) {
  const Tags &t = tags();
  // Fewer than two children cannot be both a choice and a fallback, so such a wrapper is not
  // supported.
  if (ac == nullptr || ac->tagId != t.alternateContent || ac->childCount < 2) return nullptr;
  for (uint32_t i = 0; i < ac->childCount; i++) {
    NodeMngr_Node *choice = ac->children[i];
    // Choices that are empty are passed over, and the first one with content decides: if it does
    // not require exactly p14, or does not begin with a shape element, the later ones are not
    // tried and the fallback is looked at.
    if (choice->tagId != t.choice || choice->childCount == 0) continue;
    const char *needs = NodeMngr_findXmlAttrValue("Requires", choice);
    if (needs != nullptr && std::strcmp(needs, "p14") == 0 && recognised(choice->children[0]))
      return choice->children[0];
    break;
  }
  NodeMngr_Node *last = ac->children[ac->childCount - 1];
  // The fallback must be the last child and hold exactly one shape element; with several, no
  // single element could stand for the model object.
  if (last->tagId == t.fallback && last->childCount == 1 && recognised(last->children[0])) return last->children[0];
  return nullptr;
}

long sourceRels(SlideState &state, Opc_Rels **rels) {
  *rels = nullptr;
  // A separate flag marks the attempt, because a null set is a valid result for a slide without
  // relationships and the pointer alone could not tell that from "not opened yet".
  if (!state.sourceRelsOpened) {
    state.sourceRelsOpened = true;
    char name[64];
    Pal_snprintf(name, sizeof name, "/ppt/slides/slide%u.xml", static_cast<unsigned>(state.sourcePart));
    char16_t *wide = ustrdupchar(name);
    if (wide == nullptr) return kNoMemory;
    long err = Opc_Rels_open(state.source, wide, &state.sourceRels);
    Pal_Mem_free(wide);
    // A slide without a relationship part has no relationships to find.
    if (err == Opc_Err_NoSuchPart) err = 0;
    if (err != 0) return err;
  }
  *rels = state.sourceRels;
  return 0;
}

// The target slide's set: the source slide's relationships copied with their ids, written when closed; its
// part joins the written parts, so that the source's is not copied over it.
long targetRels(SlideState &state, Opc_Rels **rels) {
  *rels = nullptr;
  // Stored in the state only when every step has succeeded, so a failed call leaves the pointer
  // null and the next call starts afresh.
  if (state.targetRels == nullptr) {
    char name[64];
    Pal_snprintf(name, sizeof name, "/ppt/slides/slide%u.xml", static_cast<unsigned>(state.sourcePart));
    char16_t *sourceName = ustrdupchar(name);
    Pal_snprintf(name, sizeof name, "/ppt/slides/slide%u.xml", static_cast<unsigned>(state.targetPart));
    char16_t *targetName = ustrdupchar(name);
    long err = sourceName != nullptr && targetName != nullptr ? 0 : kNoMemory;
    Opc_Rels *source = nullptr;
    if (err == 0) {
      // This handle is separate from state.sourceRels and is closed again as soon as the copy is
      // done.
      err = Opc_Rels_open(state.source, sourceName, &source);
      if (err == Opc_Err_NoSuchPart) err = 0;
    }
    Opc_Rels *made = nullptr;
    if (err == 0) err = Opc_Rels_create(state.target, targetName, &made);
    if (err == 0 && source != nullptr) err = Opc_Rels_copyWithIds(source, made);
    if (source != nullptr) Opc_Rels_close(source);
    char16_t *relsName = nullptr;
    if (err == 0) err = Opc_resolveRelsPartName(targetName, &relsName);
    // Adding the name to the list is the last step that can fail. The error path can therefore
    // free relsName, since on that path the list does not hold it.
    if (err == 0 && Ppml_List_pushBack(state.written, relsName) != 0) err = kNoMemory;
    if (err != 0) {
      Pal_Mem_free(relsName);
      // Never written: the set is dropped without closing it into a part.
      if (made != nullptr) {
        made->mode = Opc_Rels_Editable;
        Opc_Rels_close(made);
      }
    } else {
      state.targetRels = made;
    }
    Pal_Mem_free(sourceName);
    Pal_Mem_free(targetName);
    if (err != 0) return err;
  }
  *rels = state.targetRels;
  return 0;
}

}  // namespace pptx_save

long Pptx_Save_Slide_setSaveShapeTag(Edr *doc, Edr_Object *group, uint32_t tagId) {
  // A tag id outside the table, Ooxml_TagId_None included, is recorded as "other".
  const char16_t *value = u"other";
  for (const TagEntry &e : kTags)
    if (tagId != Ooxml_TagId_None && tag(e.ns, e.local) == tagId) value = e.value;
  return Edr_Obj_setW3CPropertyString(doc, group, kTagName, value);
}

long Pptx_Save_Slide_assignIndexes(Edr *doc, Edr_Object *root) {
  if (doc == nullptr || root == nullptr) return kBadArgument;
  return forEachChild(doc, root, [&](Edr_Object *slide) -> long {
    if (!isGroupTypeNamed(doc, slide, "Slide")) return 0;
    void *data = nullptr;
    // A slide without its private data has no known part number, so its shapes are not numbered.
    if (Edr_Obj_getPrivData(doc, slide, &data) != 0 || data == nullptr) return 0;
    uint32_t part = static_cast<Ppml_SldPrivData *>(data)->partNum;
    int32_t ordinal = 0;
    // One counter runs through all the drawings of a slide and starts at 0 again for the next
    // slide.
    return forEachChild(doc, slide, [&](Edr_Object *drawing) -> long {
      if (!isGroupTypeNamed(doc, drawing, "Drawing")) return 0;
      return forEachChild(doc, drawing, [&](Edr_Object *group) -> long {
        if (!Edr_Obj_isGroup(doc, group)) return 0;
        int background = 0;
        long err = Edr_Obj_hasStyle(doc, group, "Shape", &background);
        // A group with the "Shape" style is taken as the background. It is left out and uses up no
        // ordinal, as it has no element in the shape tree; counting it would shift every later
        // index by one.
        if (err != 0 || background) return err;
        return assignIndexesShape(doc, group, part, &ordinal);
      });
    });
  });
}

long Pptx_Save_Slide_process(Ooxml_Context *context, Opc *targetPackage, const char16_t *sourceName,
                             const char16_t *targetName, Edr_Object *slideGroup, uint32_t sourcePartNumber,
                             uint32_t targetPartNumber, Ppml_List **writtenParts, int32_t *imageCounter,
                             ArrayListPtr *imageList, int32_t *inkCounter) {
  if (context == nullptr || targetPackage == nullptr || sourceName == nullptr) return kBadArgument;
  SlideState state;
  // Zeroed before parsing so that the parser data is in a defined state when it is destroyed at
  // the end, even if the parse fails early. The other members have their own initial values.
  std::memset(&state.data, 0, sizeof state.data);
  state.ooxml = context;
  state.engine = context->context;
  state.doc = context->document;
  state.source = context->package;
  state.target = targetPackage;
  state.sourcePart = sourcePartNumber;
  state.targetPart = targetPartNumber;
  state.written = writtenParts;
  state.images = imageList;
  // The counters run on from slide to slide: the caller's values are copied in here and copied
  // back at the end, on failure too, so numbers already used are not given out again.
  state.imageCounter = imageCounter != nullptr ? *imageCounter : 0;
  state.inkCounter = inkCounter != nullptr ? *inkCounter : 0;
  if (state.engine != nullptr)
    state.convertSmartArt = Pal_Properties_getInt(state.engine, state.engine->properties, kConvertSmartArtKey, 0) == 1;
  state.edited = state.doc != nullptr && Edr_getEditedFlag(state.doc) != 0;
  long err = Ppml_Save_Xml_parsePart(sourceName, context, &state.data);
  if (err == 0) {
    state.root = state.data.nodeManager.first;
    // Without a document or a slide group there is nothing to merge, and the parsed part is
    // printed unchanged.
    err = state.doc != nullptr && slideGroup != nullptr
              ? rewrite(state, slideGroup, sourceName, targetName)
              : Ppml_Save_Xml_print(sourceName, targetName, state.root, targetPackage, context, state.data.prefixTable);
  }
  // Needed for the ways out of rewrite that return before its own closeRels; after a full run both
  // pointers are already null.
  closeRels(state);
  if (imageCounter != nullptr) *imageCounter = state.imageCounter;
  if (inkCounter != nullptr) *inkCounter = state.inkCounter;
  // Frees only the array. The nodes it points to are not freed here one by one.
  Pal_Mem_free(state.items);
  XmlParser_destroyXMLParserData(&state.data);
  return err;
}
