// The shape elements of a PPTX slide written from the model: the skeletons of elements made by editing, the
// transform, the geometry and line ends of a new shape, new pictures with their media parts and
// relationships, and the fill and line of every shape and picture. A value that the element already says (as
// the import would read it) is left as written, in order that an unedited shape keeps its bytes and does not
// drift by the rounding of the model's units.
#include "save_slide.h"

#include "picture_bytes.h"
#include "presentation/ppml_list.h"
#include "presentation/pptx_save.h"

#include "drawing/drawinginfo.h"
#include "drawing/inkml.h"
#include "drawingml/drml_color.h"
#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/privdata.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "image/claim.h"
#include "image/decoder.h"
#include "image/encode.h"
#include "image/image.h"
#include "package/opc.h"
#include "pal/arraylist.h"
#include "pal/debug.h"
#include "pal/fixedmath.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "pal/veneers.h"
#include "text/uconv.h"
#include "vml/escher_metadata.h"
#include "wasp/bitmap.h"
#include "xml/ooxml_tags.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace pptx_save {
namespace {

// The error for a failed allocation. It also stands in where a conversion or list helper reports
// failure without a code that could be passed on.
constexpr long kNoMemory = 1;
constexpr long kFailed = Ppml_Err_PartStructure;
// Lengths in the model are 16.16 fixed-point inches, so 65536 stands for one inch and becomes
// 914400 in the file.
constexpr int32_t kEmuPerInch = 914400;
constexpr int32_t kAngleUnitsPerDegree = 60000;
// Opacity is 16.16 fixed point too: 0x10000 is 1.0. It is also the starting value of a Fill, so a
// shape without a stated opacity counts as fully opaque.
constexpr int32_t kOpaque = 0x10000;
constexpr int32_t kJpegQuality = 90;
constexpr size_t kWriteChunk = 4096;
// Picture numbers from here up count by their low 16 bits.
constexpr uint32_t kPictureNumberBase = 0xFFFF0000u;
// The bits of the fill and line flag words: the value, and above it the bit telling that the value is set.
constexpr uint32_t kFilled = 1u << 4, kFilledSet = 1u << 20;
// Both bits have to be looked at together: a clear value bit means "no line" when the set bit
// above it is on, and says nothing otherwise. See flagClear.
constexpr uint32_t kLineOn = 1u << 3, kLineOnSet = 1u << 19;
constexpr const char16_t *kImageRelType = u"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";
constexpr const char *kMediaFolder = "/ppt/media/";
constexpr const char16_t *kCustomXmlRelType =
    u"http://schemas.openxmlformats.org/officeDocument/2006/relationships/customXml";
constexpr const char *kInkContentType = "application/inkml+xml";
constexpr const char *kP14Namespace = "http://schemas.microsoft.com/office/powerpoint/2010/main";

using P = Edr_Style_PropertyType;
using V = Edr_Style_PropertyValue;

// The tag ids the writers and the tree searches compare with. The same local name in two
// namespaces is two members, such as xfrm and p14xfrm, or blipFill (the picture's own) and
// aBlipFill (a fill in shape properties); mixing them up makes childOf miss the element. A new
// member has to be assigned in the constructor as well, as nothing else gives it a value.
struct ShapeTags {
  uint32_t sp, cxnSp, pic, grpSp, spTree, contentPart, txBody;
  uint32_t nvSpPr, nvPicPr, nvGrpSpPr, cNvPr, cNvSpPr, cNvPicPr, cNvGrpSpPr, nvPr, spPr, grpSpPr, blipFill;
  uint32_t p14xfrm, p14cNvPr, p14nvContentPartPr, p14cNvContentPartPr, p14nvPr;
  uint32_t xfrm, off, ext, chOff, chExt, prstGeom, custGeom, avLst, gdLst, ahLst, cxnLst, rect, pathLst, path;
  uint32_t moveTo, lnTo, pt, gd, spLocks, picLocks, blip, stretch, fillRect, aBlipFill;
  uint32_t solidFill, noFill, gradFill, gsLst, gs, lin, ln, miter, headEnd, tailEnd, prstDash, effectLst, extLst;
  uint32_t effectDag, scene3d, sp3d;
  uint32_t schemeClr, srgbClr, hslClr, prstClr, scrgbClr, sysClr, alpha, bodyPr, spAutoFit, lstStyle, p, endParaRPr;
  ShapeTags() {
    auto pp = [](const char *n) { return tag(Ooxml_Ns_PresentationMain, n); };
    auto a = [](const char *n) { return tag(Ooxml_Ns_DrawingMain, n); };
    auto p14 = [](const char *n) { return tag(Ooxml_Ns_PowerPoint2010, n); };
    sp = pp("sp"), cxnSp = pp("cxnSp"), pic = pp("pic"), grpSp = pp("grpSp"), spTree = pp("spTree");
    contentPart = pp("contentPart"), txBody = pp("txBody");
    nvSpPr = pp("nvSpPr"), nvPicPr = pp("nvPicPr"), nvGrpSpPr = pp("nvGrpSpPr"), cNvPr = pp("cNvPr");
    cNvSpPr = pp("cNvSpPr"), cNvPicPr = pp("cNvPicPr"), cNvGrpSpPr = pp("cNvGrpSpPr"), nvPr = pp("nvPr");
    spPr = pp("spPr"), grpSpPr = pp("grpSpPr"), blipFill = pp("blipFill");
    p14xfrm = p14("xfrm"), p14cNvPr = p14("cNvPr"), p14nvContentPartPr = p14("nvContentPartPr");
    p14cNvContentPartPr = p14("cNvContentPartPr"), p14nvPr = p14("nvPr");
    xfrm = a("xfrm"), off = a("off"), ext = a("ext"), chOff = a("chOff"), chExt = a("chExt");
    prstGeom = a("prstGeom"), custGeom = a("custGeom"), avLst = a("avLst"), gdLst = a("gdLst"), ahLst = a("ahLst");
    cxnLst = a("cxnLst"), rect = a("rect"), pathLst = a("pathLst"), path = a("path"), moveTo = a("moveTo");
    lnTo = a("lnTo"), pt = a("pt"), gd = a("gd"), spLocks = a("spLocks"), picLocks = a("picLocks"), blip = a("blip");
    stretch = a("stretch"), fillRect = a("fillRect"), aBlipFill = a("blipFill"), solidFill = a("solidFill");
    noFill = a("noFill"), gradFill = a("gradFill"), gsLst = a("gsLst"), gs = a("gs"), lin = a("lin"), ln = a("ln");
    miter = a("miter"), headEnd = a("headEnd"), tailEnd = a("tailEnd"), prstDash = a("prstDash");
    effectLst = a("effectLst"), extLst = a("extLst"), schemeClr = a("schemeClr"), srgbClr = a("srgbClr");
    hslClr = a("hslClr"), prstClr = a("prstClr"), scrgbClr = a("scrgbClr"), sysClr = a("sysClr"), alpha = a("alpha");
    bodyPr = a("bodyPr"), spAutoFit = a("spAutoFit"), lstStyle = a("lstStyle"), p = a("p");
    endParaRPr = a("endParaRPr");
    effectDag = a("effectDag"), scene3d = a("scene3d"), sp3d = a("sp3d");
  }
};

// The table is built on the first call and shared from then on, so the tag lookups do not run
// during static initialisation.
const ShapeTags &st() {
  static const ShapeTags t;
  return t;
}

// The product needs 64 bits: half an inch is 32768, and 32768 * 914400 is far beyond 32 bits
// before the division brings it to 457200. The division drops the fraction, which is why setEmu
// compares in model units before it writes.
int32_t toEmu(int32_t length) { return static_cast<int32_t>(int64_t(length) * kEmuPerInch / 65536); }
// 90 degrees is 5898240 in the model and gives 5400000.
int32_t toAngle(int32_t degrees) { return static_cast<int32_t>(int64_t(degrees) * kAngleUnitsPerDegree / 65536); }
// A half is 32768 and gives 50000, the file's way to write 50 percent. Used for gradient positions
// and for alpha.
int32_t toThousandthsOfPercent(int32_t fix) { return static_cast<int32_t>(int64_t(fix) * 100000 / 65536); }

// A decimal attribute value read whole; false for none or anything else.
bool decimal(const char *text, int64_t *value) {
  // The empty string has to be refused here: strtoll would return 0 with its end at the
  // terminator, which would pass the test below as a valid zero.
  if (text == nullptr || *text == '\0') return false;
  char *end = nullptr;
  // Parsing stops at the first character that is no digit, so "50%" or "12.5" leaves end short of
  // the terminator and is refused. A number too large for strtoll comes back as its limit, which
  // lies outside the 32-bit range and is refused as well. On false the caller's value is
  // untouched.
  long long v = std::strtoll(text, &end, 10);
  if (end == nullptr || *end != '\0' || v < std::numeric_limits<int32_t>::min() ||
      v > std::numeric_limits<int32_t>::max())
    return false;
  *value = v;
  // The value fits 32 bits from here on, which is what lets the callers cast it to int32_t without
  // losing anything.
  return true;
}

// Sets the attribute unless it holds that value already: an untouched element keeps its source bytes.
long setAttr(NodeMngr_Node *node, const char *name, const char *value) {
  // The comparison is of text, not of meaning: "1" and "true" differ here. Callers for which two
  // spellings are equal have to test that before they call.
  const char *current = NodeMngr_findXmlAttrValue(name, node);
  if (current != nullptr && std::strcmp(current, value) == 0) return 0;
  // The node manager answers nonzero for success, the reverse of the error codes used in this
  // code, hence the translation.
  return NodeMngr_nodeAddAttribute(node, name, value) ? 0 : kFailed;
}

long setAttrInt(NodeMngr_Node *node, const char *name, int64_t value) {
  // The longest 64-bit number takes 20 characters with its sign, so 24 leaves room for the
  // terminator.
  char text[24];
  Pal_snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
  return setAttr(node, name, text);
}

// A length attribute in EMU from the model's 16.16 inches, left alone when it reads as that length.
long setEmu(NodeMngr_Node *node, const char *name, int32_t length) {
  // The comparison is made in the model's units because several EMU values share one model value.
  // A source value of 914401 reads as 65536, the same as 914400; without this test a save would
  // change it to 914400 although nobody moved the shape. A missing or unreadable attribute is
  // written anew.
  int64_t current = 0;
  if (decimal(NodeMngr_findXmlAttrValue(name, node), &current) &&
      FixedMath_divRounded(static_cast<int32_t>(current), kEmuPerInch) == length)
    return 0;
  return setAttrInt(node, name, toEmu(length));
}

// The name an attribute of the relationships namespace is written under in this slide.
void relationshipName(SlideState &state, const char *local, char *out, size_t size) {
  // The slide may bind the relationships namespace to a prefix of its own, and the attribute has
  // to use that one to be found and understood. With no prefix recorded the customary "r" is used,
  // giving for instance "r:embed".
  const char *prefix = state.data.prefixTable[Ooxml_Ns_Relationships];
  Pal_snprintf(out, size, "%s:%s", prefix != nullptr && prefix[0] != '\0' ? prefix : "r", local);
}

NodeMngr_Node *add(SlideState &state, NodeMngr_Node *parent, uint32_t tagId,
                   std::initializer_list<const char *> pairs = {}, int32_t where = NodeMngr_LastChild) {
  // Room for seven name and value pairs and the closing NULL; strings beyond that are dropped. The
  // pairs must alternate name and value. The longest list passed here is the four pairs of the
  // text rectangle.
  const char *attributes[16] = {nullptr};
  size_t n = 0;
  for (const char *s : pairs)
    if (n + 1 < std::size(attributes)) attributes[n++] = s;
  attributes[n] = nullptr;
  // The result is NULL on failure, and the callers chain on that: a child is added when its parent
  // came back non-NULL. The default position is the last child, so the order of the calls is the
  // order in the file.
  return appendElement(state, parent, tagId, attributes, where);
}

// The group's type name (NULL for none), for the caller to free.
char *typeName(Edr *doc, Edr_Object *group) {
  // Atom 0 is no type. An object that is no group, a group without a type and a failed lookup all
  // end as NULL, so a caller cannot tell them apart.
  uint32_t atom = 0;
  char *name = nullptr;
  if (!Edr_Obj_isGroup(doc, group) || Edr_Obj_getGroupType(doc, group, &atom) != 0 || atom == 0 ||
      Edr_Dict_getCharString(doc, atom, &name) != 0)
    return nullptr;
  return name;
}

// The last text child of the shape (a "DefaultText", "TxBody", "TxOther" or "TxTitle" group), claimed; NULL
// when it has none.
Edr_Object *lastTextChild(Edr *doc, Edr_Object *object) {
  // Exactly one handle leaves this function, and the caller has to release it. The handles of the
  // other children are released on the way.
  Edr_Object *found = nullptr;
  Edr_Object *child = nullptr;
  if (Edr_Obj_getFirstChild(doc, object, &child) != 0) return nullptr;
  while (child != nullptr) {
    char *name = typeName(doc, child);
    bool text = name != nullptr && (std::strcmp(name, "DefaultText") == 0 || std::strcmp(name, "TxBody") == 0 ||
                                    std::strcmp(name, "TxOther") == 0 || std::strcmp(name, "TxTitle") == 0);
    Pal_Mem_free(name);
    // The next sibling is fetched while the child's handle is still held; after the release below
    // the child could no longer be asked. A failure here ends the walk with what was found so far.
    Edr_Object *next = nullptr;
    if (Edr_Obj_getNextSibling(doc, child, &next) != 0) next = nullptr;
    if (text) {
      // A later text child replaces an earlier one, so the earlier claim is given up before the
      // new one is kept.
      Edr_Obj_releaseHandle(doc, found);
      found = child;
    } else {
      Edr_Obj_releaseHandle(doc, child);
    }
    child = next;
  }
  return found;
}

// Ids count up from the highest one known to the state, so a new id cannot meet one counted there.
// At the largest 32-bit number the increment would wrap to 0 and start handing out ids again, so
// that is a failure.
long nextId(SlideState &state, char *text, size_t size) {
  if (state.highestId == std::numeric_limits<uint32_t>::max()) return kFailed;
  Pal_snprintf(text, size, "%u", static_cast<unsigned>(++state.highestId));
  return 0;
}

// ---------------------------------------------------------------------------------------------------------
// Transform.

// The element that holds the transform of the element to update, and whether it is one that has one.
NodeMngr_Node *transformOf(NodeMngr_Node *update, bool *applies) {
  // The two results have to be read together. NULL with applies true is an element that may have a
  // transform but has none, which matters once a rotation or a flip must be written; NULL with
  // applies false is an element of another kind, which is passed over.
  const ShapeTags &t = st();
  *applies = true;
  uint32_t id = update->tagId;
  // Ink holds its transform directly and in the 2010 namespace; shapes, connectors and pictures
  // hold theirs inside spPr, groups and the shape tree inside grpSpPr.
  if (id == t.contentPart) return childOf(update, t.p14xfrm);
  if (id == t.sp || id == t.cxnSp || id == t.pic) return childOf(childOf(update, t.spPr), t.xfrm);
  if (id == t.grpSp || id == t.spTree) return childOf(childOf(update, t.grpSpPr), t.xfrm);
  *applies = false;
  return nullptr;
}

// Rotation and flip are attributes of the transform, the boxes are attributes of its children. A
// missing child is not created here: new elements get off and ext from createSkeleton, and a
// source element without them keeps its form.
long processTransform(SlideState &state, Edr_Object *object, NodeMngr_Node *update) {
  bool applies = false;
  NodeMngr_Node *xfrm = transformOf(update, &applies);
  if (!applies) return 0;
  const ShapeTags &t = st();
  // Two rules are needed: rotation and flip are in the object's inline style, the anchor boxes in
  // its attribute style.
  Rule own, anchors;
  long err = Edr_Obj_getGroupInlineStyleRule(state.doc, object, &own.rule);
  if (err == 0) err = Edr_Obj_getGroupAttrStyleRule(state.doc, object, &anchors.rule);
  if (err != 0) return err;
  int32_t rotation = 0;
  // The comparison is again in model units: rot="5400000" reads as 90 degrees, 5898240, and stays
  // as it is when the model holds that. A rotation of 0 without a rot attribute is also no change,
  // so no rot="0" appears.
  if (own.number(P::Edr_Style_PropertyType_Drawing_rotation, &rotation)) {
    int64_t current = 0;
    bool has = xfrm != nullptr && decimal(NodeMngr_findXmlAttrValue("rot", xfrm), &current);
    // What the element says already (no rot reads as none) is left as written.
    bool same =
        has ? FixedMath_divRounded(static_cast<int32_t>(current), kAngleUnitsPerDegree) == rotation : rotation == 0;
    if (!same) {
      // The rotation was changed but the element has no transform to carry it. Failing reports the
      // edit as not saved instead of dropping it silently.
      if (xfrm == nullptr) return kFailed;
      if ((err = setAttrInt(xfrm, "rot", toAngle(rotation))) != 0) return err;
    }
  }
  if (const Edr_Style_Property *flip = own.get(P::Edr_Style_PropertyType_Drawing_flip)) {
    uint16_t value = Edr_Style_getPropertyValue(flip);
    // Left stands for a horizontal flip, Top for a vertical one, and Both sets the two attributes.
    bool h = value == V::Edr_Style_PropertyValue_Left || value == V::Edr_Style_PropertyValue_Both;
    bool v = value == V::Edr_Style_PropertyValue_Top || value == V::Edr_Style_PropertyValue_Both;
    for (auto [wanted, name] : {std::pair<bool, const char *>{h, "flipH"}, {v, "flipV"}}) {
      if (!wanted) continue;
      if (xfrm == nullptr) return kFailed;
      const char *current = xfrm != nullptr ? NodeMngr_findXmlAttrValue(name, xfrm) : nullptr;
      // A flip may be spelt "1" or "true". Both say what is wanted, and setAttr alone would turn
      // "true" into "1" and change the source bytes.
      if (current != nullptr && (std::strcmp(current, "1") == 0 || std::strcmp(current, "true") == 0)) continue;
      if ((err = setAttr(xfrm, name, "1")) != 0) return err;
    }
  }
  if (xfrm == nullptr) return 0;
  // The shape tree's own box is only ever the child space.
  bool root = state.depth == 0;
  int32_t x = 0, y = 0;
  if (NodeMngr_Node *off = childOf(xfrm, t.off)) {
    // The client anchor is taken first and the child anchor when there is none. For the root the
    // client anchor is passed over even when it is present, so its box can come from the child
    // anchor alone.
    bool has = (!root && anchors.pair(P::Edr_Style_PropertyType_Drawing_ClientAnchorPos, &x, &y)) ||
               anchors.pair(P::Edr_Style_PropertyType_Drawing_ChildAnchorPos, &x, &y);
    if (has && ((err = setEmu(off, "x", x)) != 0 || (err = setEmu(off, "y", y)) != 0)) return err;
  }
  // The size follows the same choice as the position. x and y are reused for it, which is harmless
  // because they are written to the element after a pair was found and not otherwise.
  if (NodeMngr_Node *ext = childOf(xfrm, t.ext)) {
    bool has = (!root && anchors.pair(P::Edr_Style_PropertyType_Drawing_ClientAnchorSize, &x, &y)) ||
               anchors.pair(P::Edr_Style_PropertyType_Drawing_ChildAnchorSize, &x, &y);
    if (has && ((err = setEmu(ext, "cx", x)) != 0 || (err = setEmu(ext, "cy", y)) != 0)) return err;
  }
  // chOff and chExt belong to groups: they give the coordinate space of the children, which off
  // and ext map onto the slide. Plain shapes lack these elements, so the two blocks pass them by.
  if (NodeMngr_Node *chOff = childOf(xfrm, t.chOff);
      chOff != nullptr && anchors.pair(P::Edr_Style_PropertyType_Drawing_GroupPos, &x, &y))
    if ((err = setEmu(chOff, "x", x)) != 0 || (err = setEmu(chOff, "y", y)) != 0) return err;
  if (NodeMngr_Node *chExt = childOf(xfrm, t.chExt);
      chExt != nullptr && anchors.pair(P::Edr_Style_PropertyType_Drawing_GroupExtent, &x, &y))
    if ((err = setEmu(chExt, "cx", x)) != 0 || (err = setEmu(chExt, "cy", y)) != 0) return err;
  return 0;
}

// ---------------------------------------------------------------------------------------------------------
// Geometry and line ends of a new shape.

long createCustGeom(SlideState &state, NodeMngr_Node *prstGeom, const Rule &rule) {
  // The preset element serves as the anchor for the new custom geometry and is removed at the end.
  // A shape without a stored path, or with arrays of an unexpected form, returns 0 and keeps its
  // preset.
  const ShapeTags &t = st();
  const Edr_Style_Property *segments = rule.get(P::Edr_Style_PropertyType_Drawing_pSegmentInfo);
  const Edr_Style_Property *vertices = rule.get(P::Edr_Style_PropertyType_Drawing_pVertices);
  if (segments == nullptr || vertices == nullptr || prstGeom == nullptr) return 0;
  int64_t segmentCount = 0, segmentSize = 0, vertexCount = 0, vertexSize = 0;
  auto *words = static_cast<const uint16_t *>(Edr_Style_getPropertyArray(segments, &segmentCount, &segmentSize));
  auto *points = static_cast<const int32_t *>(Edr_Style_getPropertyArray(vertices, &vertexCount, &vertexSize));
  // The arrays are read through typed pointers below, so the element sizes have to match first: 2
  // bytes for a segment word, 8 bytes for a vertex of two 32-bit numbers.
  if (words == nullptr || points == nullptr || segmentSize != sizeof(uint16_t) || vertexSize != 2 * sizeof(int32_t))
    return 0;
  NodeMngr_Node *geometry = add(state, prstGeom, t.custGeom, {}, NodeMngr_Before);
  NodeMngr_Node *path = nullptr;
  // The schema fixes the order of these children, and elements are appended in the order of the
  // calls, so the terms of this condition must not be rearranged. pathLst has to come last.
  if (geometry != nullptr && add(state, geometry, t.avLst) != nullptr && add(state, geometry, t.gdLst) != nullptr &&
      add(state, geometry, t.ahLst) != nullptr && add(state, geometry, t.cxnLst) != nullptr &&
      add(state, geometry, t.rect, {"l", "0", "t", "0", "r", "0", "b", "0"}) != nullptr) {
    NodeMngr_Node *list = add(state, geometry, t.pathLst);
    path = list != nullptr ? add(state, list, t.path) : nullptr;
  }
  if (path == nullptr) return kFailed;
  // Segment word i goes with vertex i, and the loop ends with the shorter of the two arrays, so
  // neither is read past its end.
  for (int64_t i = 0; i < vertexCount && i < segmentCount; i++) {
    // The high byte tells the kind: 0x4000 gives a moveTo and 0x0001 a lnTo, as the low byte is
    // not looked at. Another kind writes nothing, and its vertex is skipped with it, which keeps
    // the later pairs in step.
    uint8_t kind = static_cast<uint8_t>(words[i] >> 8);
    uint32_t element = kind == 0x00 ? t.lnTo : kind == 0x40 ? t.moveTo : Ooxml_TagId_None;
    if (element == Ooxml_TagId_None) continue;
    char x[16], y[16];
    Pal_snprintf(x, sizeof x, "%d", points[2 * i]);
    Pal_snprintf(y, sizeof y, "%d", points[2 * i + 1]);
    NodeMngr_Node *segment = add(state, path, element);
    if (segment == nullptr || add(state, segment, t.pt, {"x", x, "y", y}) == nullptr) return kFailed;
  }
  // Shape properties hold one geometry, so the preset goes once the custom one is complete. The
  // caller's pointer to it is dead after this.
  if (!NodeMngr_destroyBranch(prstGeom, 1)) return kFailed;
  return 0;
}

// The guides of one family ("adj" or "vf") into the preset's list: numbered when the second one is there.
long writeGuides(SlideState &state, NodeMngr_Node *avLst, const Rule &rule, const int32_t (&ids)[8], const char *name) {
  int32_t value = 0;
  // Presets with one handle name their guide "adj", those with several "adj1", "adj2" and so on.
  // The second value decides: with it there the names are numbered, without it the first value
  // alone is written under the bare name.
  bool numbered = rule.number(ids[1], &value);
  for (int i = 0; i < (numbered ? 8 : 1); i++) {
    // A missing value leaves a gap and does not shift the ones after it: with the first and third
    // guides missing, the second is still "adj2".
    if (!rule.number(ids[i], &value)) continue;
    char guide[16], formula[32];
    if (numbered)
      Pal_snprintf(guide, sizeof guide, "%s%d", name, i + 1);
    else
      Pal_snprintf(guide, sizeof guide, "%s", name);
    Pal_snprintf(formula, sizeof formula, "val %d", value);
    if (add(state, avLst, st().gd, {"name", guide, "fmla", formula}) == nullptr) return kFailed;
  }
  return 0;
}

// Meant for an element fresh from createSkeleton, whose geometry is a plain "rect". This turns it
// into the object's real geometry, either a custom path or a named preset with its guides.
long processGeometry(SlideState &state, Edr_Object *object, NodeMngr_Node *update) {
  const ShapeTags &t = st();
  char *type = typeName(state.doc, object);
  // The group's type name is the shape's preset name, so without one the geometry cannot be told.
  if (type == nullptr) return kFailed;
  NodeMngr_Node *spPr = childOf(update, t.spPr);
  Rule rule;
  long err = Edr_Obj_getGroupInlineStyleRule(state.doc, object, &rule.rule);
  // With no error, a missing spPr or style rule means there is nothing to take over, and err is
  // then 0.
  if (err != 0 || spPr == nullptr || rule.rule == nullptr) {
    Pal_Mem_free(type);
    return err;
  }
  NodeMngr_Node *prstGeom = childOf(spPr, t.prstGeom);
  err = createCustGeom(state, prstGeom, rule);
  // Looked up again because createCustGeom may have destroyed the node. When it has, this is NULL
  // and the preset part below is skipped.
  prstGeom = childOf(spPr, t.prstGeom);
  if (err == 0 && prstGeom != nullptr) {
    // The Office Art table spells the preset names with a capital first letter, DrawingML with a small one.
    char first = type[0];
    // The name is raised for the lookup and lowered again for the file: "rect" is looked up as
    // "Rect" and written as "rect".
    if (first >= 'a' && first <= 'z') type[0] = static_cast<char>(first - 'a' + 'A');
    // A result of 0 means the name is known. A type that is no preset leaves prst as the skeleton
    // wrote it, which keeps the element readable.
    if (type[0] != '\0' && Escher_Metadata_shapeValidateType(type) == 0) {
      type[0] = static_cast<char>(type[0] - 'A' + 'a');
      err = setAttr(prstGeom, "prst", type);
    }
    // The list is there in a new skeleton; it is added here when it is not, because the guides
    // need a parent.
    NodeMngr_Node *avLst = childOf(prstGeom, t.avLst);
    if (err == 0 && avLst == nullptr && (avLst = add(state, prstGeom, t.avLst)) == nullptr) err = kFailed;
    static constexpr int32_t kAdjust[8] = {
        P::Edr_Style_PropertyType_Drawing_adjustValue,  P::Edr_Style_PropertyType_Drawing_adjust2Value,
        P::Edr_Style_PropertyType_Drawing_adjust3Value, P::Edr_Style_PropertyType_Drawing_adjust4Value,
        P::Edr_Style_PropertyType_Drawing_adjust5Value, P::Edr_Style_PropertyType_Drawing_adjust6Value,
        P::Edr_Style_PropertyType_Drawing_adjust7Value, P::Edr_Style_PropertyType_Drawing_adjust8Value};
    static constexpr int32_t kFormat[8] = {
        P::Edr_Style_PropertyType_Drawing_visualFormat,  P::Edr_Style_PropertyType_Drawing_visualFormat2,
        P::Edr_Style_PropertyType_Drawing_visualFormat3, P::Edr_Style_PropertyType_Drawing_visualFormat4,
        P::Edr_Style_PropertyType_Drawing_visualFormat5, P::Edr_Style_PropertyType_Drawing_visualFormat6,
        P::Edr_Style_PropertyType_Drawing_visualFormat7, P::Edr_Style_PropertyType_Drawing_visualFormat8};
    if (err == 0) err = writeGuides(state, avLst, rule, kAdjust, "adj");
    if (err == 0) err = writeGuides(state, avLst, rule, kFormat, "vf");
  }
  Pal_Mem_free(type);
  return err;
}

// The rule may hold some of the three values and not others; an attribute without a value in the
// model is left out, so the reader's default applies.
long processLineEnding(NodeMngr_Node *end, const Rule &rule, int32_t head, int32_t width, int32_t length) {
  if (end == nullptr) return 0;
  // The old attributes go first, so that one the model does not state cannot survive beside the
  // new ones.
  if (!NodeMngr_nodeClearAttributes(end)) return kFailed;
  // The place in the table is the model's number: 0 is "none", 1 "arrow", 5 "triangle". Numbers
  // outside the table fall back to "none" for the type and to "sm" for the two sizes, so the index
  // stays within bounds.
  static const char *const kTypes[] = {"none", "arrow", "stealth", "diamond", "oval", "triangle"};
  static const char *const kSizes[] = {"sm", "med", "lg"};
  int32_t value = 0;
  long err = 0;
  if (rule.number(head, &value)) err = setAttr(end, "type", value >= 0 && value < 6 ? kTypes[value] : "none");
  if (err == 0 && rule.number(width, &value)) err = setAttr(end, "w", value >= 0 && value < 3 ? kSizes[value] : "sm");
  if (err == 0 && rule.number(length, &value))
    err = setAttr(end, "len", value >= 0 && value < 3 ? kSizes[value] : "sm");
  return err;
}

long processLineEndings(SlideState &state, Edr_Object *object, NodeMngr_Node *update) {
  const ShapeTags &t = st();
  Rule rule;
  long err = Edr_Obj_getGroupInlineStyleRule(state.doc, object, &rule.rule);
  // Without a line element there is nothing to hang the arrowheads on, and the function returns 0.
  // The same holds for a missing headEnd or tailEnd, both of which createSkeleton puts into new
  // shapes.
  NodeMngr_Node *ln = childOf(childOf(update, t.spPr), t.ln);
  if (err != 0 || rule.rule == nullptr || ln == nullptr) return err;
  err = processLineEnding(childOf(ln, t.headEnd), rule, P::Edr_Style_PropertyType_Drawing_lineStartArrowhead,
                          P::Edr_Style_PropertyType_Drawing_lineStartArrowWidth,
                          P::Edr_Style_PropertyType_Drawing_lineStartArrowLength);
  if (err == 0)
    err = processLineEnding(childOf(ln, t.tailEnd), rule, P::Edr_Style_PropertyType_Drawing_lineEndArrowhead,
                            P::Edr_Style_PropertyType_Drawing_lineEndArrowWidth,
                            P::Edr_Style_PropertyType_Drawing_lineEndArrowLength);
  return err;
}

// ---------------------------------------------------------------------------------------------------------
// Relationships and resources.

long toUtf16(const char *text, char16_t **out) {
  *out = ustrdupchar(text);
  // The caller owns the string and frees it with Pal_Mem_free.
  return *out != nullptr ? 0 : kNoMemory;
}

// A new internal relationship of the target slide, its id handed out as an 8-bit string.
long updateTargetSlideRelsWithResource(SlideState &state, const char *target, const char16_t *type, char **id) {
  *id = nullptr;
  // The relationships are those of the slide being written, not of the source slide. On success
  // the id string belongs to the caller; on failure before the conversion it stays NULL.
  Opc_Rels *rels = nullptr;
  long err = targetRels(state, &rels);
  if (err != 0) return err;
  char16_t *wide = nullptr;
  if ((err = toUtf16(target, &wide)) != 0) return err;
  Opc_Rel *rel = nullptr;
  err = Opc_Rels_addRel(rels, wide, type, Opc_TargetMode_Internal, nullptr, &rel);
  // The wide target is freed before the result is tested, so the early return below leaks nothing.
  Pal_Mem_free(wide);
  if (err != 0) return err;
  return Uconv_fromUnicode(Opc_Rel_getId(rel), id, Uconv_Utf8, state.engine) == 0 && *id != nullptr ? 0 : kNoMemory;
}

// The highest number that follows the prefix in a part name of the source package (0 for none); 0x810A for
// a name that has the prefix without a number and an extension after it.
long getTopResourceFileNumber(SlideState &state, const char *prefix, int32_t *number) {
  *number = 0;
  // The names come as one block of strings, each with its own terminator, and an empty string
  // closes the block. That is why the loop steps by length plus one.
  char16_t *names = nullptr;
  long err = Opc_getAllPartNames(state.source, &names);
  if (err != 0) return err;
  size_t prefixLength = std::strlen(prefix);
  for (const char16_t *n = names; err == 0 && n != nullptr && *n != 0; n += ustrlen(n) + 1) {
    char *name = nullptr;
    if (Uconv_fromUnicode(n, &name, Uconv_Utf8, state.engine) != 0 || name == nullptr) {
      err = kNoMemory;
      break;
    }
    // The last mention of the prefix is the file's own name.
    const char *at = nullptr;
    // The prefix may also occur in a folder name: in "/ppt/images/image3.png" the first "image" is
    // the folder's and would give no number, the last one gives 3. Searching on from f + 1 finds
    // overlapping mentions too.
    for (const char *f = std::strstr(name, prefix); f != nullptr; f = std::strstr(f + 1, prefix)) at = f;
    if (at != nullptr) {
      const char *after = at + prefixLength;
      const char *dot = std::strchr(after, '.');
      if (std::strlen(after) < 2 || dot == nullptr) {
        err = kFailed;
      } else {
        int64_t value = 0;
        // Digits are read up to the first other character, so "image12.png" gives 12. The loop
        // stops as soon as the value passes INT32_MAX, which keeps the 64-bit value far from
        // overflow.
        for (const char *c = after; c < dot && *c >= '0' && *c <= '9' && value <= INT32_MAX; c++)
          value = value * 10 + (*c - '0');
        // Numbers too large are held at the limit. The callers refuse to count up from there, so a
        // clamped number does not lead to a name that wraps round.
        if (value > INT32_MAX) value = INT32_MAX;
        if (value > *number) *number = static_cast<int32_t>(value);
      }
    }
    Pal_Mem_free(name);
  }
  Pal_Mem_free(names);
  return err;
}

// A picture the save wrote: the image (or the metafile bytes) it came from, its number and its extension.
struct WrittenImage {
  // One of image and data is set and the other is NULL, and this tells the two kinds apart in
  // writeImage. Both are plain pointers kept for comparison, so what they point to has to live as
  // long as the entry is searched.
  Image *image;
  const uint8_t *data;
  // The number and extension are enough to build the target name again. The extension points into
  // the constant Media table and is not freed.
  int32_t number;
  const char *extension;
};

// The extension goes into the part name and the content type is declared for that extension, so
// the two have to agree.
struct Media {
  const char *extension;
  const char *contentType;
};
constexpr Media kJpeg{"jpeg", "image/jpeg"}, kPng{"png", "image/png"}, kEmf{"emf", "image/x-emf"},
    kWmf{"wmf", "image/x-wmf"};

// The kind of stored metafile bytes: EMF by the signature of its header record, else WMF.
const Media &metafileKind(const uint8_t *data, uint64_t length) {
  // The header record of an EMF starts with type 1 in little-endian order and has its signature at
  // bytes 40 to 43, hence the least length of 44. The length test comes first so that shorter data
  // is not read past its end.
  bool emf = length >= 44 && data[0] == 1 && data[1] == 0 && data[2] == 0 && data[3] == 0 &&
             std::memcmp(data + 40, " EMF", 4) == 0;
  return emf ? kEmf : kWmf;
}

// The picture's bytes for a new part: its own JPEG or PNG bytes, else its pixels as JPEG.
long encodeImage(Image *image, bool *png, uint8_t **bytes, size_t *length) {
  uint32_t format = 0;
  // Stored JPEG or PNG bytes are passed on as they are, which avoids a second lossy encoding. A
  // NULL in bytes tells that there are none and the pixels have to be encoded.
  presentation_picture::sourceBytes(image, &format, bytes, length);
  *png = format == Image_Format_Png;
  if (*bytes != nullptr) return 0;
  *png = false;
  Image_LevelRange range = {0, 0, 0};
  Wasp_Bitmap *colour = nullptr, *alpha = nullptr;
  int32_t status = 0;
  Image_Claim *claim = nullptr;
  // The whole image is claimed in a 16-bit colour format, as the encoder below works from a
  // bitmap. A claim that succeeds without a colour bitmap is treated as a failure, since there is
  // nothing to encode.
  long err =
      Image_claim(image, uint32_t(Pixel_bestFormat(Wasp_Format_B5G5R5X1)), uint32_t(Pixel_bestFormat(Wasp_Format_G8)),
                  &range, nullptr, 0, nullptr, &colour, &alpha, &status, &claim);
  if (err == 0 && colour == nullptr) err = kFailed;
  if (err == 0) err = Jpeg_fromBitmap(colour, bytes, length, kJpegQuality);
  // The claim has to outlast the encoding, because the bitmap belongs to it, and is given back on
  // success and failure alike.
  Image_release(nullptr, claim);
  if (err != 0) {
    // On failure the outputs are emptied, because the caller returns on an error without freeing
    // them.
    Pal_Mem_free(*bytes);
    *bytes = nullptr;
    *length = 0;
  }
  return err;
}

// The bytes stay with the caller. A length of 0 creates an empty part.
long writePart(SlideState &state, const char *name, const uint8_t *bytes, size_t length) {
  char16_t *wide = nullptr;
  long err = toUtf16(name, &wide);
  Opc_Part *part = nullptr;
  if (err == 0) err = Opc_Part_create(state.target, wide, &part);
  Pal_Mem_free(wide);
  // The data goes out in pieces: 10000 bytes are written as 4096, 4096 and 1808. The first error
  // ends the loop.
  for (size_t at = 0; err == 0 && at < length; at += kWriteChunk)
    err = Opc_Part_write(part, bytes + at, length - at < kWriteChunk ? length - at : kWriteChunk);
  if (part != nullptr) {
    // The part is closed even after a failed write, so that it is not left open. The first error
    // is the one reported, and a failed close counts when nothing went wrong before it.
    long closed = Opc_Part_close(part);
    if (err == 0) err = closed;
  }
  return err;
}

// The media part of a picture new to this save (an image, or the bytes of a metafile), with its content type;
// the number and extension of one written before for the same picture.
long writeImage(SlideState &state, Image *image, const uint8_t *data, uint64_t dataLength, int32_t *number,
                const char **extension) {
  // One picture used by several shapes or slides gets one part. The list is searched from the
  // start, and the first match gives its name back without writing anything.
  for (int32_t i = 0; i < ArrayListPtr_size(state.images); i++) {
    void *item = nullptr;
    ArrayListPtr_get(state.images, i, &item);
    auto *written = static_cast<WrittenImage *>(item);
    if (written == nullptr) continue;
    // Images are compared through Image_compare, where nonzero means the same. Metafiles are
    // compared by the address of their bytes, so equal bytes at two addresses become two parts.
    if (image != nullptr ? written->image != nullptr && Image_compare(written->image, image) != 0
                         : written->image == nullptr && written->data == data) {
      *number = written->number;
      *extension = written->extension;
      return 0;
    }
  }
  // A counter of 0 means the source names have not been searched yet. Starting above the highest
  // source number keeps new names clear of parts carried over: with image12.png in the source the
  // first new one is image13.
  if (state.imageCounter == 0) {
    long err = getTopResourceFileNumber(state, "image", &state.imageCounter);
    if (err != 0) return err;
  }
  if (state.imageCounter == std::numeric_limits<int32_t>::max()) return kFailed;
  uint8_t *bytes = nullptr;
  size_t length = 0;
  const Media *media = nullptr;
  long err = 0;
  if (image != nullptr) {
    bool png = false;
    err = encodeImage(image, &png, &bytes, &length);
    // The extension follows what encodeImage really produced, as a picture without bytes of its
    // own comes back as JPEG.
    media = png ? &kPng : &kJpeg;
  } else {
    media = &metafileKind(data, dataLength);
  }
  if (err != 0) return err;
  *number = ++state.imageCounter;
  *extension = media->extension;
  char name[64];
  Pal_snprintf(name, sizeof name, "%simage%d.%s", kMediaFolder, *number, media->extension);
  // Metafile bytes are written straight from the model's memory. What is freed below is the buffer
  // from encodeImage, not those bytes.
  err = image != nullptr ? writePart(state, name, bytes, length) : writePart(state, name, data, size_t(dataLength));
  Pal_Mem_free(bytes);
  // A package that lists no such extension would leave the part without a content type.
  if (err == 0)
    err = Opc_addContentTypeAsUtf8(state.target, Opc_ContentType_Default, media->contentType, media->extension);
  if (err != 0) return err;
  // The picture is remembered after its part and content type are both in place, so a failed write
  // is not later taken for a finished part.
  auto *entry = static_cast<WrittenImage *>(Pal_Mem_malloc(sizeof(WrittenImage)));
  if (entry == nullptr) return kNoMemory;
  *entry = WrittenImage{image, image != nullptr ? nullptr : data, *number, media->extension};
  // Once added, the entry belongs to the list; it is freed here when it could not be added.
  if (ArrayListPtr_add(state.images, entry) != 0) {
    Pal_Mem_free(entry);
    return kNoMemory;
  }
  return 0;
}

// The source media part the picture was imported from, when its name stays inside the media folder and the
// source package has it.
long embeddedName(SlideState &state, const Rule &rule, char **name) {
  *name = nullptr;
  // Success with a NULL name is the usual answer for "no part to reuse", and processNewImage then
  // writes a new one. An error is returned for real failures such as lack of memory.
  const Edr_Style_Property *p = rule.get(P::Edr_Style_PropertyType_Drawing_EmbedImageName);
  if (p == nullptr || p->value != V::Edr_Style_PropertyValue_Kind_String) return 0;
  char16_t *wide = Edr_Style_getPropertyString(p);
  if (wide == nullptr) return kNoMemory;
  char *utf8 = nullptr;
  long err = Uconv_fromUnicode(wide, &utf8, Uconv_Utf8, state.engine);
  Pal_Mem_free(wide);
  if (err != 0 || utf8 == nullptr) return err != 0 ? err : kNoMemory;
  // The name comes from the document and is about to be joined to the media folder. A separator or
  // ".." could make it point elsewhere in the package, and an empty one would name the folder
  // itself.
  if (*utf8 == '\0' || std::strchr(utf8, '/') != nullptr || std::strchr(utf8, '\\') != nullptr ||
      std::strstr(utf8, "..") != nullptr) {
    Debug_printf("PPTX save: the picture name %s leads out of the media folder and is not used\n", utf8);
    Pal_Mem_free(utf8);
    return 0;
  }
  char part[512];
  Pal_snprintf(part, sizeof part, "%s%s", kMediaFolder, utf8);
  char16_t *partName = nullptr;
  err = toUtf16(part, &partName);
  Opc_Part *opened = nullptr;
  // The part is opened to find out whether it exists and closed at once; nothing is read. Failure
  // to open it is not an error but leaves the name NULL.
  if (err == 0 && Opc_Part_open(state.source, partName, &opened) == 0 && opened != nullptr) {
    Opc_Part_close(opened);
    *name = utf8;
    // The string has passed to the caller, so the local pointer is cleared to keep the free below
    // from taking it back.
    utf8 = nullptr;
  }
  Pal_Mem_free(partName);
  Pal_Mem_free(utf8);
  return err;
}

long processNewImage(SlideState &state, Edr_Object *object, NodeMngr_Node *update) {
  const ShapeTags &t = st();
  Rule rule;
  long err = Edr_Obj_getGroupInlineStyleRule(state.doc, object, &rule.rule);
  if (err != 0 || rule.rule == nullptr) return err;
  int32_t value = 0;
  // A picture number makes the object a picture and goes into its blip. Failing that, a fill
  // number makes it a shape filled with a picture. The first is tested first, so it wins when both
  // are there.
  bool picture = rule.number(P::Edr_Style_PropertyType_Drawing_pib, &value);
  if (!picture && !rule.number(P::Edr_Style_PropertyType_Drawing_fillBlip, &value)) return 0;
  // Read as unsigned so that the high range, which is negative as a signed number, compares
  // correctly. 0xFFFF0003 becomes 3, and smaller numbers such as 3 are used as they are.
  uint32_t n = static_cast<uint32_t>(value);
  if (n >= kPictureNumberBase) n &= 0xFFFF;
  Image *image = nullptr;
  const uint8_t *data = nullptr;
  uint64_t length = 0;
  // Picture numbers start at 1 and 0 means no picture. This has to come before the subtraction
  // below, which would otherwise ask for index -1.
  if (n == 0) return 0;
  if ((err = Edr_Drawing_getBlip(state.doc, 0, static_cast<int32_t>(n - 1), &image, &data, &length)) != 0) return err;
  // The picture arrives either as an image or as raw metafile bytes. With neither there is nothing
  // to write, and the element is left without a relationship.
  if (image == nullptr && (data == nullptr || length == 0)) return 0;
  char *embedded = nullptr;
  if ((err = embeddedName(state, rule, &embedded)) != 0) return err;
  char target[600];
  // A picture whose source part exists is referred to by its old name, and no new part is written.
  // The target is relative to the slide's folder, so both ways start with "../media/".
  if (embedded != nullptr) {
    Pal_snprintf(target, sizeof target, "../media/%s", embedded);
    Pal_Mem_free(embedded);
  } else {
    int32_t number = 0;
    const char *extension = nullptr;
    if ((err = writeImage(state, image, data, length, &number, &extension)) != 0) return err;
    Pal_snprintf(target, sizeof target, "../media/image%d.%s", number, extension);
  }
  char *id = nullptr;
  // The relationship comes after the part, so a failed write leaves no relationship that leads
  // nowhere.
  if ((err = updateTargetSlideRelsWithResource(state, target, kImageRelType, &id)) != 0) return err;
  char embed[40];
  relationshipName(state, "embed", embed, sizeof embed);
  if (picture) {
    // createSkeleton makes the blip without a reference, and this fills it in. A pic element
    // without a blip cannot show its picture, so that is a failure.
    NodeMngr_Node *blip = childOf(childOf(update, t.blipFill), t.blip);
    err = blip != nullptr ? setAttr(blip, embed, id) : kFailed;
  } else if (NodeMngr_Node *spPr = childOf(update, t.spPr)) {
    // The fill has to stand directly after the geometry in shape properties. processGeometry has
    // run by now, so the geometry may be a preset or a custom one.
    NodeMngr_Node *geometry = childOf(spPr, t.prstGeom);
    if (geometry == nullptr) geometry = childOf(spPr, t.custGeom);
    if (geometry != nullptr) {
      NodeMngr_Node *fill = add(state, geometry, t.aBlipFill, {"rotWithShape", "0"}, NodeMngr_After);
      NodeMngr_Node *stretch = nullptr;
      if (fill != nullptr && add(state, fill, t.blip, {embed, id, "cstate", "print"}) != nullptr)
        stretch = add(state, fill, t.stretch);
      if (stretch == nullptr || add(state, stretch, t.fillRect) == nullptr) err = kFailed;
      // Shape properties take one fill, so the skeleton's solid fill goes. The picture fill left
      // here also tells updateXmlFill to put no other fill beside it.
      if (NodeMngr_Node *solid = childOf(spPr, t.solidFill); err == 0 && solid != nullptr)
        if (!NodeMngr_destroyBranch(solid, 1)) err = kFailed;
    }
  }
  Pal_Mem_free(id);
  return err;
}

// ---------------------------------------------------------------------------------------------------------
// Ink.

// The InkML text of an ink record, gathered whole before a part is made for it.
struct InkText {
  // The text is counted by length and has no terminator. The destructor frees the buffer, so the
  // struct must be passed by pointer or reference: a copy would free the same memory twice.
  char *bytes = nullptr;
  size_t length = 0;
  size_t capacity = 0;
  ~InkText() { Pal_Mem_free(bytes); }
};

// Called for one piece of text after another, in order. 0 lets the writer go on and another value
// reports that memory ran out.
long writeInkXmlCallback(const char *text, void *userData) {
  auto *ink = static_cast<InkText *>(userData);
  size_t n = std::strlen(text);
  if (ink->length + n > ink->capacity) {
    // Capacity starts at 4096 and doubles until the piece fits: 5000 bytes in all lead to 8192.
    // Doubling keeps the number of copies small for long ink, and the test inside the loop stops
    // before the doubling could overflow.
    size_t grown = ink->capacity != 0 ? ink->capacity : 4096;
    while (grown < ink->length + n) {
      if (grown > std::numeric_limits<size_t>::max() / 2) return kNoMemory;
      grown *= 2;
    }
    // The result goes into its own variable first. When it is NULL the old buffer is still in
    // ink->bytes, and the destructor frees it.
    auto *bigger = static_cast<char *>(Pal_Mem_realloc(ink->bytes, grown));
    if (bigger == nullptr) return kNoMemory;
    ink->bytes = bigger;
    ink->capacity = grown;
  }
  std::memcpy(ink->bytes + ink->length, text, n);
  ink->length += n;
  return 0;
}

// The ink record of the object's first child when that is an "inkML" group, NULL when it has none. Only
// what the read lock of the save allows: the type is looked up, never added.
InkML_Info *inkOf(SlideState &state, Edr_Object *object) {
  // Atom 0 or a failed lookup means the document has no such type, so no object can hold ink and
  // the walk is spared.
  uint32_t atom = 0;
  if (Edr_Dict_findCharString(state.doc, "inkML", &atom) != 0 || atom == 0) return nullptr;
  Edr_Object *first = nullptr;
  if (Edr_Obj_getFirstChild(state.doc, object, &first) != 0 || first == nullptr) return nullptr;
  void *data = nullptr;
  if (!Edr_Obj_isGroupOfType(state.doc, first, atom) || Edr_Obj_getPrivData(state.doc, first, &data) != 0)
    data = nullptr;
  // The handle is given up but the record is still used by the callers. It belongs to the
  // document's object, so they must not free it and the object has to stay in place meanwhile.
  Edr_Obj_releaseHandle(state.doc, first);
  return static_cast<InkML_Info *>(data);
}

// The list item comes first and the wanted name second, and 0 means equal, as Ppml_List_find
// expects of its comparison.
int partnameCmp(const void *data, const void *key) {
  return ustrcmp(static_cast<const char16_t *>(data), static_cast<const char16_t *>(key));
}

// The prefix the slide writes the PowerPoint 2010 names under, bound on its root when it is not yet.
long p14Prefix(SlideState &state, const char **prefix) {
  // A reference to the table's own entry, so a prefix chosen here is also the one later lookups in
  // the table find.
  char *&entry = state.data.prefixTable[Ooxml_Ns_PowerPoint2010];
  if (entry == nullptr || entry[0] == '\0') {
    // An empty string counts as no prefix but is still an allocation, so it is freed before its
    // pointer is overwritten.
    Pal_Mem_free(entry);
    entry = static_cast<char *>(Pal_Mem_malloc(4));
    if (entry == nullptr) return kNoMemory;
    std::memcpy(entry, "p14", 4);
  }
  char name[64];
  Pal_snprintf(name, sizeof name, "xmlns:%s", entry);
  *prefix = entry;
  // The test is whether the declaration exists, not what it says; one already on the root is left
  // as written. The prefix handed out belongs to the table and must not be freed by the caller.
  if (NodeMngr_findXmlAttrValue(name, state.root) != nullptr) return 0;
  return setAttr(state.root, name, kP14Namespace);
}

// A new ink part with its content type and the slide's relationship to it: the ink record as InkML.
long processNewInk(SlideState &state, Edr_Object *object, NodeMngr_Node *element) {
  // The ink text is gathered before the part is created, and the part is written before the
  // relationship and the ids. An ink without content therefore leaves no empty part behind.
  const ShapeTags &t = st();
  const char *prefix = nullptr;
  long err = p14Prefix(state, &prefix);
  if (err != 0) return err;
  char attribute[64];
  Pal_snprintf(attribute, sizeof attribute, "%s:bwMode", prefix);
  if ((err = setAttr(element, attribute, "auto")) != 0) return err;
  InkText text;
  InkML_Info *info = inkOf(state, object);
  // A result of 1 is success. Empty text is refused as well, since a content part without ink
  // would be no valid drawing. The error has its own code so that a caller can tell it from a
  // damaged structure.
  if (info == nullptr || InkML_Info_getXML(info, writeInkXmlCallback, &text) != 1 || text.length == 0) {
    Debug_printf("PPTX save: an ink drawing of slide %u has no ink to be written\n",
                 static_cast<unsigned>(state.sourcePart));
    return Ppml_Err_ShapeNotWritable;
  }
  // The prefix includes the folder so that just the files inside it count: "/ppt/ink/ink4.xml"
  // gives 4 and the new part is ink5.xml. The counter works as the one for pictures does, with 0
  // for "not searched yet".
  if (state.inkCounter == 0 && (err = getTopResourceFileNumber(state, "ink/ink", &state.inkCounter)) != 0) return err;
  if (state.inkCounter == std::numeric_limits<int32_t>::max()) return kFailed;
  int32_t number = ++state.inkCounter;
  char name[64];
  Pal_snprintf(name, sizeof name, "/ppt/ink/ink%d.xml", number);
  if ((err = writePart(state, name, reinterpret_cast<const uint8_t *>(text.bytes), text.length)) != 0) return err;
  // The type is given for this one part by name. A default for the extension would cover the other
  // xml parts of the package too.
  if ((err = Opc_addContentTypeAsUtf8(state.target, Opc_ContentType_Override, kInkContentType, name)) != 0) return err;
  char target[64];
  Pal_snprintf(target, sizeof target, "../ink/ink%d.xml", number);
  char *id = nullptr;
  if ((err = updateTargetSlideRelsWithResource(state, target, kCustomXmlRelType, &id)) != 0) return err;
  // writeContentPartIdsAndName: the relationship, and the slide's next id with the ink's name.
  char rid[40];
  relationshipName(state, "id", rid, sizeof rid);
  err = setAttr(element, rid, id);
  Pal_Mem_free(id);
  // This is the cNvPr of the 2010 namespace that the skeleton makes for ink, not the one shapes
  // and pictures have.
  NodeMngr_Node *properties = childOf(childOf(element, t.p14nvContentPartPr), t.p14cNvPr);
  char shapeId[16], inkName[32];
  if (err == 0 && properties == nullptr) err = kFailed;
  // createSkeleton takes no id for ink, so the number is drawn here, once the part and its
  // relationship are in place. The ink's name uses the part's number, as in "Ink 5", and is
  // independent of the id.
  if (err == 0) err = nextId(state, shapeId, sizeof shapeId);
  Pal_snprintf(inkName, sizeof inkName, "Ink %d", number);
  if (err == 0) err = setAttr(properties, "id", shapeId);
  if (err == 0) err = setAttr(properties, "name", inkName);
  return err;
}

// An edited ink of a source element written over the part its relationship names, which is then not copied.
long processEditedInk(SlideState &state, Edr_Object *object, NodeMngr_Node *element) {
  // Ink that was not edited returns here, and its part stays as it is in the source.
  InkML_Info *info = inkOf(state, object);
  if (info == nullptr || !InkML_Info_isEdited(info)) return 0;
  char rid[40];
  relationshipName(state, "id", rid, sizeof rid);
  const char *id = NodeMngr_findXmlAttrValue(rid, element);
  if (id == nullptr) return 0;
  Opc_Rels *rels = nullptr;
  long err = targetRels(state, &rels);
  char16_t *wide = nullptr;
  if (err == 0) err = toUtf16(id, &wide);
  Opc_Rel *rel = nullptr;
  // A relationship that cannot be found or leads outside the package names no part to write over.
  // It is set to NULL and not treated as an error, so the element is kept unchanged.
  if (err == 0 &&
      (Opc_Rels_getRelById(rels, wide, &rel) != 0 || rel == nullptr || Opc_Rel_getMode(rel) != Opc_TargetMode_Internal))
    rel = nullptr;
  Pal_Mem_free(wide);
  // Stays NULL when there was no usable relationship, which the test below turns into a return
  // without writing. From here on the string has to be freed or handed to the list on each path.
  char16_t *partName = nullptr;
  if (err == 0 && rel != nullptr) err = Opc_Rel_resolveInternalPartName(rel, &partName);
  // A part this save wrote already (for a duplicate of the slide) is not written twice.
  if (err != 0 || partName == nullptr || Ppml_List_find(*state.written, partName, partnameCmp) != 0) {
    Pal_Mem_free(partName);
    return err;
  }
  InkText text;
  // Ink that cannot be written again keeps its source part.
  if (InkML_Info_getXML(info, writeInkXmlCallback, &text) != 1 || text.length == 0) {
    Debug_printf("PPTX save: an edited ink of slide %u keeps its source part\n",
                 static_cast<unsigned>(state.sourcePart));
    Pal_Mem_free(partName);
    return 0;
  }
  // The target part takes the source part's name, so the relationship and the element need no
  // change.
  Opc_Part *part = nullptr;
  err = Opc_Part_create(state.target, partName, &part);
  for (size_t at = 0; err == 0 && at < text.length; at += kWriteChunk)
    err = Opc_Part_write(part, text.bytes + at, text.length - at < kWriteChunk ? text.length - at : kWriteChunk);
  // As in writePart, the part is closed after a failed write too, and the first error is kept.
  if (part != nullptr) {
    long closed = Opc_Part_close(part);
    if (err == 0) err = closed;
  }
  char16_t *contentType = nullptr;
  // The type is copied from the source instead of assumed, as this part existed before and may
  // have been declared otherwise than a new one.
  if (err == 0 && Opc_getContentType(state.source, partName, &contentType) == 0 && contentType != nullptr)
    err = Opc_addContentType(state.target, Opc_ContentType_Override, contentType, partName);
  Pal_Mem_free(contentType);
  // On success the list takes over the name, and the pointer is cleared so that the free below
  // does not touch it. If the list could not take it, it is still freed here.
  if (err == 0 && Ppml_List_pushBack(state.written, partName) != 0) err = kNoMemory;
  if (err == 0) partName = nullptr;
  Pal_Mem_free(partName);
  return err;
}

// ---------------------------------------------------------------------------------------------------------
// Fill and line.

struct Fill {
  // What the model says about one fill or line. readColour sets rgb or scheme but not both, as a
  // property holds one kind of value; a gradient may stand beside either and wins in
  // updateXmlFill.
  bool none = false;
  bool rgb = false;
  Edr_Style_Color rgba{};
  // Set together with scheme: a non-NULL scheme implies a non-NULL index, which carries the
  // transforms of that colour. The index and the gradient are not freed here, so a Fill should not
  // outlive the rule it was read from.
  const Edr_Style_ColorIndex *index = nullptr;
  const char *scheme = nullptr;
  const Edr_Style_Gradient *gradient = nullptr;
  int32_t opacity = kOpaque;
};

void readColour(const Edr_Style_Property *p, Fill *fill) {
  // Without a colour property the Fill stays as it was, and updateXmlFill then leaves the
  // element's colour alone.
  if (p == nullptr) return;
  if (p->value == V::Edr_Style_PropertyValue_Kind_Color) {
    fill->rgb = true;
    fill->rgba = Edr_Style_getPropertyColor(p);
  } else if (p->value == V::Edr_Style_PropertyValue_Kind_ColorIndex) {
    fill->index = Edr_Style_getPropertyColorIndex(p);
    // An index without a scheme name leaves scheme NULL, so it counts as no colour and is not
    // written.
    fill->scheme = fill->index != nullptr ? Drml_Color_getSchemeColorName(fill->index->index) : nullptr;
  }
}

NodeMngr_Node *replaceBy(SlideState &state, NodeMngr_Node *old, uint32_t tagId) {
  // The new element goes in before the old one is removed, since the old one marks the place. Its
  // children go with it, and the caller's pointer to it is dead afterwards.
  NodeMngr_Node *made = add(state, old, tagId, {}, NodeMngr_Before);
  if (made == nullptr || !NodeMngr_destroyBranch(old, 1)) return nullptr;
  return made;
}

// The transforms of a scheme colour as its children; alphaSet tells that one of them sets the alpha.
long insertCreateXmlColorTransformNode(SlideState &state, NodeMngr_Node *colour, const Edr_Style_ColorIndex *index,
                                       bool *alphaSet) {
  // The transforms keep their order, because a reader applies them one after another and another
  // order can give another colour. Kinds without an element are skipped here and in sameScheme
  // alike; the two have to agree.
  for (const Edr_Style_ColorTransform *t = index->transforms; t != nullptr; t = t->next) {
    uint32_t element = Drml_Color_getColorTransformTag(t->kind);
    if (element == Ooxml_TagId_None) continue;
    // The flag is raised here but not cleared, so the caller starts it at false. An alpha of 0
    // does not raise it.
    if (t->kind == Edr_Style_ColorTransform_Alpha && t->parameter > 0) *alphaSet = true;
    char value[16];
    Pal_snprintf(value, sizeof value, "%d", t->parameter);
    if (add(state, colour, element, {"val", value}) == nullptr) return kFailed;
  }
  return 0;
}

// Whether the colour element says what a scheme colour with its transforms would write.
bool sameScheme(const NodeMngr_Node *colour, const char *name, const Edr_Style_ColorIndex *index) {
  const char *val = NodeMngr_findXmlAttrValue("val", colour);
  if (colour->tagId != st().schemeClr || val == nullptr || std::strcmp(val, name) != 0) return false;
  // Counts the colour's children matched so far, in step with the transforms that would be
  // written. accent1 with one lumMod of 75000 matches a child that says just that; another value,
  // another order or a further child makes the colours differ.
  uint32_t i = 0;
  for (const Edr_Style_ColorTransform *t = index->transforms; t != nullptr; t = t->next) {
    uint32_t element = Drml_Color_getColorTransformTag(t->kind);
    if (element == Ooxml_TagId_None) continue;
    if (i >= colour->childCount || colour->children[i]->tagId != element) return false;
    int64_t v = 0;
    if (!decimal(NodeMngr_findXmlAttrValue("val", colour->children[i]), &v) || v != t->parameter) return false;
    i++;
  }
  // Children left over after the last transform would be lost by the comparison otherwise.
  return i == colour->childCount;
}

// Whether the colour child of the fill element reads as the colour, whichever way it is spelt (a preset, a
// system or a percentage colour, an RGB one turned by its transforms). Its alpha is the opacity's to keep.
bool readsAs(const NodeMngr_Node *solid, const Edr_Style_Color &rgba) {
  // The property is a temporary that the shared colour reader fills, so the element is judged as
  // the import would judge it. It has to be initialised before and destroyed after, whatever the
  // outcome.
  Edr_Style_Property read;
  Edr_Style_initialiseProperty(&read);
  bool same = false;
  if (Drawingml_Color_getColor(&read, solid, P::Edr_Style_PropertyType_Drawing_fillColor, nullptr) == 0 &&
      read.value == V::Edr_Style_PropertyValue_Kind_Color) {
    Edr_Style_Color c = Edr_Style_getPropertyColor(&read);
    // A preset "red" equals FF0000 and stays spelt as it is. A differing alpha does not count as a
    // difference here.
    same = c.r == rgba.r && c.g == rgba.g && c.b == rgba.b;
  }
  Edr_Style_destroyProperty(&read);
  return same;
}

NodeMngr_Node *firstColour(NodeMngr_Node *solid) {
  const ShapeTags &t = st();
  if (solid == nullptr) return nullptr;
  for (uint32_t i = 0; i < solid->childCount; i++) {
    uint32_t id = solid->children[i]->tagId;
    // The six colour elements DrawingML has. The first one counts, and other children are passed
    // over.
    if (id == t.hslClr || id == t.prstClr || id == t.schemeClr || id == t.scrgbClr || id == t.srgbClr || id == t.sysClr)
      return solid->children[i];
  }
  return nullptr;
}

long writeGradient(SlideState &state, NodeMngr_Node *solid, const Edr_Style_Gradient *g) {
  const ShapeTags &t = st();
  // A gradient without stops has nothing to show, so it is refused before the tree is touched
  // here.
  if (g->count <= 0) return kFailed;
  char rotate[16];
  Pal_snprintf(rotate, sizeof rotate, "%d", g->words[0]);
  // The old solid fill serves as the anchor and stays until the gradient is complete.
  NodeMngr_Node *gradFill = add(state, solid, t.gradFill, {"rotWithShape", rotate}, NodeMngr_After);
  if (gradFill == nullptr) return kFailed;
  NodeMngr_Node *list = add(state, gradFill, t.gsLst);
  bool ok = list != nullptr;
  const Edr_Style_GradientStop *stops = Edr_Style_Gradient_stops(g);
  for (int32_t i = 0; ok && i < g->count; i++) {
    char pos[16];
    // Positions go from 16.16 to thousandths of a percent: a stop in the middle, 32768, is written
    // as 50000.
    Pal_snprintf(pos, sizeof pos, "%d", toThousandthsOfPercent(stops[i].position));
    NodeMngr_Node *gs = add(state, list, t.gs, {"pos", pos});
    ok = gs != nullptr;
    if (!ok) break;
    if (stops[i].isIndex != 0) {
      const char *name = Drml_Color_getSchemeColorName(stops[i].c.colorIndex.index);
      // A scheme colour keeps its name and transforms, so the stop still follows the theme after
      // the save. The alpha flag is required by the helper and not used here, as a stop has no
      // separate opacity.
      NodeMngr_Node *colour = name != nullptr ? add(state, gs, t.schemeClr, {"val", name}) : nullptr;
      bool alpha = false;
      ok = name == nullptr ||
           (colour != nullptr && insertCreateXmlColorTransformNode(state, colour, &stops[i].c.colorIndex, &alpha) == 0);
    } else {
      // A stop needs a colour of its own to be read again.
      const Edr_Style_Color &c = stops[i].c.color;
      char hex[8];
      // Two digits for each channel make six characters and a terminator, which fit the eight of
      // the buffer.
      Pal_snprintf(hex, sizeof hex, "%02X%02X%02X", c.r, c.g, c.b);
      NodeMngr_Node *colour = add(state, gs, t.srgbClr, {"val", hex});
      ok = colour != nullptr;
      if (ok && c.a != 255) {
        char alpha[16];
        // Alpha goes from 0..255 to 0..100000: 128 gives 50196. A full 255 is the default and is
        // not written.
        Pal_snprintf(alpha, sizeof alpha, "%d", c.a * 100000 / 255);
        ok = add(state, colour, t.alpha, {"val", alpha}) != nullptr;
      }
    }
  }
  // The angle belongs to linear gradients, and other shapes get no lin element. The number is
  // written as the model holds it.
  if (ok && g->shape == Edr_Style_GradientShape_Linear) {
    char angle[16];
    Pal_snprintf(angle, sizeof angle, "%d", g->geometry[4]);
    ok = add(state, gradFill, t.lin, {"ang", angle, "scaled", "0"}) != nullptr;
  }
  // The solid fill goes last. If something failed, the half-made gradient is removed so that two
  // fills do not stand side by side.
  if (!ok || !NodeMngr_destroyBranch(solid, 1)) {
    NodeMngr_destroyBranch(gradFill, 1);
    return kFailed;
  }
  return 0;
}

// A new fill element where the schema wants it: first in a line, after the geometry (or the transform) in
// shape properties.
NodeMngr_Node *insertFill(SlideState &state, NodeMngr_Node *parent) {
  const ShapeTags &t = st();
  if (parent->tagId == t.ln) return add(state, parent, t.solidFill, {}, NodeMngr_FirstChild);
  // The nearest predecessor wins: the geometry follows the transform in the schema, so the
  // transform is the anchor just when there is no geometry. With neither, the fill becomes the
  // first child.
  NodeMngr_Node *after = childOf(parent, t.prstGeom);
  if (after == nullptr) after = childOf(parent, t.custGeom);
  if (after == nullptr) after = childOf(parent, t.xfrm);
  return after != nullptr ? add(state, after, t.solidFill, {}, NodeMngr_After)
                          : add(state, parent, t.solidFill, {}, NodeMngr_FirstChild);
}

// Works for shape properties and for a line alike. The cases are tried in order: a picture fill,
// no fill, then a colour or gradient, and last the alpha of whatever solid colour is there.
long updateXmlFill(SlideState &state, NodeMngr_Node *parent, const Fill &fill) {
  const ShapeTags &t = st();
  NodeMngr_Node *solid = childOf(parent, t.solidFill);
  if (childOf(parent, t.aBlipFill) != nullptr) {
    // The picture fill is kept, and a solid fill beside it is removed because the schema allows
    // one fill.
    if (solid != nullptr && !NodeMngr_destroyBranch(solid, 1)) return kFailed;
    return 0;
  }
  if (fill.none) {
    // The noFill takes the exact place of the solid fill, so the order of the children is kept. An
    // element without a solid fill gets nothing added.
    if (solid != nullptr && replaceBy(state, solid, t.noFill) == nullptr) return kFailed;
    return 0;
  }
  bool alphaSet = false;
  if (fill.scheme != nullptr || fill.rgb || fill.gradient != nullptr) {
    if (NodeMngr_Node *none = childOf(parent, t.noFill)) {
      // The fill was off and is on now. The new solid fill is empty, so the code below sees no
      // current colour and writes one.
      if ((solid = replaceBy(state, none, t.solidFill)) == nullptr) return kFailed;
    }
    char hex[8];
    Pal_snprintf(hex, sizeof hex, "%02X%02X%02X", fill.rgba.r, fill.rgba.g, fill.rgba.b);
    if (solid != nullptr) {
      // A single child can be compared with what would be written. With none or several the colour
      // is rebuilt.
      NodeMngr_Node *current = solid->childCount == 1 ? solid->children[0] : nullptr;
      if (fill.gradient != nullptr) {
        // Removed from the last to the first, so that the indices still to come stay valid while
        // the list shrinks. writeGradient then needs the emptied element as its anchor and removes
        // it in the end.
        for (uint32_t i = solid->childCount; i-- > 0;) NodeMngr_destroyBranch(solid->children[i], 1);
        return writeGradient(state, solid, fill.gradient);
      }
      if (fill.scheme != nullptr) {
        if (current != nullptr && sameScheme(current, fill.scheme, fill.index)) {
          // The kept children may include an alpha. The flag has to be worked out here, as
          // insertCreateXmlColorTransformNode, which does it otherwise, is not called.
          for (const Edr_Style_ColorTransform *x = fill.index->transforms; x != nullptr; x = x->next)
            if (x->kind == Edr_Style_ColorTransform_Alpha && x->parameter > 0) alphaSet = true;
        } else {
          for (uint32_t i = solid->childCount; i-- > 0;) NodeMngr_destroyBranch(solid->children[i], 1);
          NodeMngr_Node *colour = add(state, solid, t.schemeClr, {"val", fill.scheme});
          if (colour == nullptr) return kFailed;
          if (long err = insertCreateXmlColorTransformNode(state, colour, fill.index, &alphaSet); err != 0) return err;
        }
      } else if (fill.rgb) {
        // When the element already reads as this colour its spelling is kept, and with it the
        // transforms it may have. Otherwise the children are replaced by one srgbClr.
        if (!readsAs(solid, fill.rgba)) {
          for (uint32_t i = solid->childCount; i-- > 0;) NodeMngr_destroyBranch(solid->children[i], 1);
          if (add(state, solid, t.srgbClr, {"val", hex}) == nullptr) return kFailed;
        }
      }
    } else if (fill.rgb && fill.gradient == nullptr) {
      // There was neither a solid fill nor a noFill to work on, and an RGB colour gets a new
      // element. A scheme colour or a gradient creates none in that case.
      NodeMngr_Node *made = insertFill(state, parent);
      if (made == nullptr || add(state, made, t.srgbClr, {"val", hex}) == nullptr) return kFailed;
    }
  }
  // The alpha among the scheme colour's transforms is the wanted one; going on would overwrite it,
  // or remove it when the opacity is full.
  if (alphaSet) return 0;
  // Searched anew, since the steps above may have replaced the fill or its colour.
  NodeMngr_Node *colour = firstColour(childOf(parent, t.solidFill));
  if (colour == nullptr) return 0;
  NodeMngr_Node *alpha = childOf(colour, t.alpha);
  // Full opacity is written as no alpha at all, so one left from before is removed.
  if (fill.opacity == kOpaque) {
    if (alpha != nullptr && !NodeMngr_destroyBranch(alpha, 1)) return kFailed;
    return 0;
  }
  // With an opacity of 32768 the wanted value is 50000. A stored 50196 differs by 196, and 196 *
  // 255 = 49980 is below 200000, so it stays. A stored 51000 differs by 1000, which gives 255000,
  // and it is rewritten.
  int32_t wanted = toThousandthsOfPercent(fill.opacity);
  int64_t current = 0;
  // The model keeps an opacity to one part in 255, and its reading and writing each round: an alpha within
  // two such steps of it is the one that was read.
  if (alpha != nullptr && decimal(NodeMngr_findXmlAttrValue("val", alpha), &current) &&
      std::llabs(current - wanted) * 255 < 2 * 100000)
    return 0;
  if (alpha == nullptr && (alpha = add(state, colour, t.alpha)) == nullptr) return kFailed;
  return setAttrInt(alpha, "val", wanted);
}

// True when the flag is stated and off. For the fill, 0x00100000 is stated and off, 0x00100010 is
// stated and on, and 0 is not stated, which has to be told from "off" or unstated fills would be
// removed.
bool flagClear(int32_t word, uint32_t value, uint32_t set) {
  auto bits = static_cast<uint32_t>(word);
  return (bits & set) != 0 && (bits & value) == 0;
}

long processFillProperties(SlideState &state, const Rule &rule, NodeMngr_Node *spPr) {
  Fill fill;
  int32_t flags = 0;
  // An explicit "no fill" ends the reading: a colour or gradient still in the rule is not looked
  // at, as it has no effect while the fill is off.
  if (rule.number(P::Edr_Style_PropertyType_Drawing_fNoFillHitTest, &flags) && flagClear(flags, kFilled, kFilledSet)) {
    fill.none = true;
  } else {
    const Edr_Style_Property *g = rule.get(P::Edr_Style_PropertyType_WenaxGradient);
    if (g != nullptr && g->value == V::Edr_Style_PropertyValue_Kind_Gradient)
      fill.gradient = Edr_Style_getPropertyGradient(g);
    // The colour is read even beside a gradient; updateXmlFill gives the gradient the first say.
    readColour(rule.get(P::Edr_Style_PropertyType_Drawing_fillColor), &fill);
    rule.number(P::Edr_Style_PropertyType_Drawing_fillOpacity, &fill.opacity);
  }
  return updateXmlFill(state, spPr, fill);
}

long processLineProperties(SlideState &state, const Rule &rule, NodeMngr_Node *spPr) {
  const ShapeTags &t = st();
  Fill line;
  int32_t flags = 0;
  NodeMngr_Node *ln = childOf(spPr, t.ln);
  if (rule.number(P::Edr_Style_PropertyType_Drawing_fNoLineDrawDash, &flags) && flagClear(flags, kLineOn, kLineOnSet)) {
    // The line is off and there is no solid line to turn off, so nothing is added, in particular
    // no ln element that holds a noFill alone.
    if (ln == nullptr || childOf(ln, t.solidFill) == nullptr) return 0;
    line.none = true;
  } else {
    readColour(rule.get(P::Edr_Style_PropertyType_Drawing_lineColor), &line);
    rule.number(P::Edr_Style_PropertyType_Drawing_lineOpacity, &line.opacity);
  }
  int32_t width = 0, dashing = 0;
  // Whether the width was found is kept apart from its value, as 0 is a width that can be stated.
  bool hasWidth = rule.number(P::Edr_Style_PropertyType_Drawing_lineWidth, &width);
  bool hasDashing = rule.number(P::Edr_Style_PropertyType_Drawing_lineDashing, &dashing);
  // A scheme colour alone leaves the line as it was.
  if (!line.rgb && !line.none && line.opacity == kOpaque && !hasWidth && !hasDashing) return 0;
  if (ln == nullptr) {
    // Before what follows the line in shape properties.
    NodeMngr_Node *before = nullptr;
    // The schema puts ln before effects, 3D settings and extensions, so the first of these is the
    // anchor. Without them ln goes to the end.
    for (uint32_t i = 0; before == nullptr && i < spPr->childCount; i++) {
      uint32_t id = spPr->children[i]->tagId;
      if (id == t.effectLst || id == t.effectDag || id == t.scene3d || id == t.sp3d || id == t.extLst)
        before = spPr->children[i];
    }
    ln = before != nullptr ? add(state, before, t.ln, {}, NodeMngr_Before) : add(state, spPr, t.ln);
    if (ln == nullptr) return kFailed;
  }
  // The fill comes before the dash, because a new prstDash is placed after the fill element that
  // this call may create or replace.
  long err = updateXmlFill(state, ln, line);
  // The width is written as the model holds it, without the inch conversion of the other lengths.
  if (err == 0 && hasWidth) err = setAttrInt(ln, "w", width);
  if (err != 0) return err;
  NodeMngr_Node *dash = childOf(ln, t.prstDash);
  // A dashing of 0 is a solid line. An existing dash of another pattern, or one without a value,
  // is removed, so that the line reads as solid by default.
  if (dashing == 0) {
    // A solid dash says what no dash says.
    const char *current = dash != nullptr ? NodeMngr_findXmlAttrValue("val", dash) : nullptr;
    if (dash == nullptr || (current != nullptr && std::strcmp(current, "solid") == 0)) return 0;
    return NodeMngr_destroyBranch(dash, 1) ? 0 : kFailed;
  }
  // The place in the table is the number less one: 1 is "sysDash", 6 is "dash" and 10 is
  // "lgDashDotDot". Numbers above 10 give "solid", and negative ones give NULL and leave the dash
  // as it is.
  static const char *const kDashes[] = {"sysDash", "sysDot", "sysDashDot", "sysDashDotDot", "dot",
                                        "dash",    "lgDash", "dashDot",    "lgDashDot",     "lgDashDotDot"};
  const char *name = dashing >= 1 && dashing <= 10 ? kDashes[dashing - 1] : dashing > 10 ? "solid" : nullptr;
  if (name == nullptr) return 0;
  if (dash == nullptr) {
    // The dash follows the line's fill in the schema. With neither fill there is no such anchor,
    // and the dash is left out.
    NodeMngr_Node *after = childOf(ln, t.solidFill);
    if (after == nullptr) after = childOf(ln, t.noFill);
    if (after == nullptr) return 0;
    if ((dash = add(state, after, t.prstDash, {}, NodeMngr_After)) == nullptr) return kFailed;
  }
  return setAttr(dash, "val", name);
}

}  // namespace

// Walks the whole subtree, as groups nest and an id has to be unique in the slide. Both kinds of
// cNvPr count, since ink takes its ids from the same row as shapes.
uint32_t highestShapeId(const NodeMngr_Node *node) {
  if (node == nullptr) return 0;
  uint32_t highest = 0;
  if (node->tagId == st().cNvPr || node->tagId == st().p14cNvPr) {
    int64_t id = 0;
    // An id that is missing, unreadable or not positive counts as 0. The decimal reader bounds the
    // value, so the cast cannot cut it.
    if (decimal(NodeMngr_findXmlAttrValue("id", node), &id) && id > 0) highest = static_cast<uint32_t>(id);
  }
  for (uint32_t i = 0; i < node->childCount; i++) {
    uint32_t below = highestShapeId(node->children[i]);
    if (below > highest) highest = below;
  }
  return highest;
}

// Builds a new element at the end of the container with placeholder values that
// processShapeProperties later replaces. The elements have to exist even when their values are
// dummies, because the transform, geometry and line-end writers update what they find. NULL means
// that some part could not be made.
NodeMngr_Node *createSkeleton(SlideState &state, Edr_Object *object, uint32_t tagId, bool conversion) {
  const ShapeTags &t = st();
  NodeMngr_Node *c = state.container;
  // Ink takes its id when its part is written.
  char id[16];
  if (tagId != t.contentPart && nextId(state, id, sizeof id) != 0) return nullptr;
  // A box of one inch at the origin. processTransform fills in the real numbers, but it adds no
  // off, ext, chOff or chExt of its own, so they have to be made here. Groups ask for the child
  // space as well.
  auto transform = [&](NodeMngr_Node *holder, uint32_t xfrmTag, bool child) -> bool {
    NodeMngr_Node *xfrm = add(state, holder, xfrmTag);
    return xfrm != nullptr && add(state, xfrm, t.off, {"x", "0", "y", "0"}) != nullptr &&
           add(state, xfrm, t.ext, {"cx", "914400", "cy", "914400"}) != nullptr &&
           (!child || (add(state, xfrm, t.chOff, {"x", "0", "y", "0"}) != nullptr &&
                       add(state, xfrm, t.chExt, {"cx", "914400", "cy", "914400"}) != nullptr));
  };
  // A conversion makes a group whatever the tag asked for, with a name and a bwMode of its own.
  if (conversion || tagId == t.grpSp) {
    NodeMngr_Node *group = add(state, c, t.grpSp);
    NodeMngr_Node *nv = group != nullptr ? add(state, group, t.nvGrpSpPr) : nullptr;
    // The terms run from left to right and stop at the first failure, which gives the children in
    // the order the schema wants: cNvPr, cNvGrpSpPr, nvPr.
    bool ok = nv != nullptr && add(state, nv, t.cNvPr, {"id", id, "name", conversion ? "Group 5" : "Group 777"}) &&
              add(state, nv, t.cNvGrpSpPr) && add(state, nv, t.nvPr);
    NodeMngr_Node *properties = ok ? add(state, group, t.grpSpPr,
                                         conversion ? std::initializer_list<const char *>{"bwMode", "auto"}
                                                    : std::initializer_list<const char *>{})
                                   : nullptr;
    return properties != nullptr && transform(properties, t.xfrm, true) ? group : nullptr;
  }
  // The blip is made without a reference, as the picture's relationship does not exist yet;
  // processNewImage adds it.
  if (tagId == t.pic) {
    NodeMngr_Node *pic = add(state, c, t.pic);
    NodeMngr_Node *nv = pic != nullptr ? add(state, pic, t.nvPicPr) : nullptr;
    NodeMngr_Node *locks =
        nv != nullptr && add(state, nv, t.cNvPr, {"id", id, "name", "Image"}) ? add(state, nv, t.cNvPicPr) : nullptr;
    bool ok = locks != nullptr && add(state, locks, t.picLocks, {"noChangeAspect", "1"}) && add(state, nv, t.nvPr);
    NodeMngr_Node *blipFill = ok ? add(state, pic, t.blipFill) : nullptr;
    NodeMngr_Node *stretch = blipFill != nullptr && add(state, blipFill, t.blip, {"cstate", "none"})
                                 ? add(state, blipFill, t.stretch)
                                 : nullptr;
    NodeMngr_Node *spPr = stretch != nullptr && add(state, stretch, t.fillRect) ? add(state, pic, t.spPr) : nullptr;
    NodeMngr_Node *geometry =
        spPr != nullptr && transform(spPr, t.xfrm, false) ? add(state, spPr, t.prstGeom, {"prst", "rect"}) : nullptr;
    return geometry != nullptr && add(state, geometry, t.avLst) ? pic : nullptr;
  }
  // The id and name attributes are left off here, and processNewInk sets them together with the
  // relationship.
  if (tagId == t.contentPart) {
    NodeMngr_Node *part = add(state, c, t.contentPart);
    NodeMngr_Node *nv = part != nullptr ? add(state, part, t.p14nvContentPartPr) : nullptr;
    bool ok = nv != nullptr && add(state, nv, t.p14cNvPr) && add(state, nv, t.cNvPicPr) &&
              add(state, nv, t.p14cNvContentPartPr) && add(state, nv, t.p14nvPr);
    return ok && transform(part, t.p14xfrm, false) ? part : nullptr;
  }
  // What is left becomes an sp element, the default for the other tags. Its "rect" is replaced by
  // processGeometry, and its theme colours stand until the model states others.
  NodeMngr_Node *shape = add(state, c, t.sp);
  NodeMngr_Node *nv = shape != nullptr ? add(state, shape, t.nvSpPr) : nullptr;
  NodeMngr_Node *locks =
      nv != nullptr && add(state, nv, t.cNvPr, {"id", id, "name", "Rectangle 5"}) ? add(state, nv, t.cNvSpPr) : nullptr;
  bool ok = locks != nullptr && add(state, locks, t.spLocks, {"noChangeArrowheads", "1"}) && add(state, nv, t.nvPr);
  NodeMngr_Node *spPr = ok ? add(state, shape, t.spPr, {"bwMode", "auto"}) : nullptr;
  NodeMngr_Node *geometry =
      spPr != nullptr && transform(spPr, t.xfrm, false) ? add(state, spPr, t.prstGeom, {"prst", "rect"}) : nullptr;
  // The children of spPr follow the schema's order: transform, geometry, fill, line, effects. The
  // line width of 9525 EMU is 0.75 point, at 12700 EMU to the point.
  NodeMngr_Node *fill = geometry != nullptr && add(state, geometry, t.avLst) ? add(state, spPr, t.solidFill) : nullptr;
  NodeMngr_Node *ln = fill != nullptr && add(state, fill, t.schemeClr, {"val", "accent1"})
                          ? add(state, spPr, t.ln, {"w", "9525"})
                          : nullptr;
  NodeMngr_Node *lineFill = ln != nullptr ? add(state, ln, t.solidFill) : nullptr;
  // The two line ends are made empty because processLineEndings fills existing elements and adds
  // none.
  ok = lineFill != nullptr && add(state, lineFill, t.schemeClr, {"val", "tx1"}) &&
       add(state, ln, t.miter, {"lim", "800000"}) && add(state, ln, t.headEnd) && add(state, ln, t.tailEnd) &&
       add(state, spPr, t.effectLst);
  if (!ok) return nullptr;
  // A shape without a text child gets no txBody. The handle came claimed from lastTextChild and is
  // released once its style has been read.
  if (Edr_Object *text = lastTextChild(state.doc, object)) {
    Rule rule;
    // -1 stands for "not stated" and leads to the same body as other values than 1.
    int32_t anchor = -1;
    if (Edr_Obj_getGroupInlineStyleRule(state.doc, text, &rule.rule) == 0)
      rule.number(P::Edr_Style_PropertyType_Drawing_anchorText, &anchor);
    Edr_Obj_releaseHandle(state.doc, text);
    NodeMngr_Node *body = add(state, shape, t.txBody);
    // An anchor of 1 centres the text and leaves the shape's size alone; otherwise the shape is
    // set to fit its text.
    NodeMngr_Node *bodyPr = body != nullptr ? add(state, body, t.bodyPr,
                                                  anchor == 1 ? std::initializer_list<const char *>{"anchor", "ctr"}
                                                              : std::initializer_list<const char *>{})
                                            : nullptr;
    if (bodyPr == nullptr || (anchor != 1 && add(state, bodyPr, t.spAutoFit) == nullptr)) return nullptr;
    // A text body needs at least one paragraph to be valid, so an empty one is written.
    NodeMngr_Node *paragraph = add(state, body, t.lstStyle) ? add(state, body, t.p) : nullptr;
    if (paragraph == nullptr || add(state, paragraph, t.endParaRPr, {"lang", "en-US"}) == nullptr) return nullptr;
  }
  return shape;
}

// fresh tells an element that createSkeleton just made from one of the source. Geometry, line ends
// and new pictures are written for fresh elements alone, so those of a source element are not
// rebuilt.
long processShapeProperties(SlideState &state, Edr_Object *object, NodeMngr_Node *update, bool fresh) {
  const ShapeTags &t = st();
  // The transform comes first and applies to groups and connectors too. The first error stops the
  // steps after it.
  long err = processTransform(state, object, update);
  if (err == 0 && fresh && update->tagId == t.sp) err = processGeometry(state, object, update);
  if (err == 0 && fresh && update->tagId == t.sp) err = processLineEndings(state, object, update);
  // New ink needs a part, a relationship and an id; ink from the source has them, and at most its
  // part is rewritten.
  if (err == 0 && update->tagId == t.contentPart)
    err = fresh ? processNewInk(state, object, update) : processEditedInk(state, object, update);
  // This has to run before the fill is written: updateXmlFill looks for the picture fill made here
  // and then leaves it in place.
  if (err == 0 && fresh) err = processNewImage(state, object, update);
  // Connectors, groups, the shape tree and ink end here, without their fill or line being touched.
  if (err != 0 || (update->tagId != t.sp && update->tagId != t.pic)) return err;
  NodeMngr_Node *spPr = childOf(update, t.spPr);
  Rule rule;
  err = Edr_Obj_getGroupInlineStyleRule(state.doc, object, &rule.rule);
  // Without an inline style the model states nothing about fill and line, and the element keeps
  // what it has.
  if (err != 0 || rule.rule == nullptr || spPr == nullptr) return err;
  err = processFillProperties(state, rule, spPr);
  // The line is handled after the fill and in the same rule, but it has flags, colour and opacity
  // of its own, so a missing fill says nothing about the line.
  if (err == 0) err = processLineProperties(state, rule, spPr);
  return err;
}

}  // namespace pptx_save
