// The text of a shape or table cell written back into its slide element: the source paragraphs dropped and
// the model's paragraphs and runs written anew with their body, paragraph and run properties, bullets, fonts
// and hyperlinks.
#include "save_slide.h"

#include "presentation/ppml_list.h"
#include "presentation/pptx_save.h"

#include "drawingml/drml_color.h"
#include "drawingml/drml_text.h"
#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/text.h"
#include "package/opc.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "pal/veneers.h"
#include "text/uconv.h"
#include "url/url.h"
#include "xml/ooxml_tags.h"

#include <cstring>

namespace pptx_save {
namespace {

// Functions here that return long give 0 for success. These two codes are the ones raised in this
// code; other non-zero values are passed on unchanged from the library calls.
constexpr long kNoMemory = 1;
constexpr long kFailed = Ppml_Err_PartStructure;
// A run whose text begins with this character is written as a:br instead of a:r; writeRun looks at
// the first character alone.
constexpr char16_t kVerticalTab = 0x000B;
// A run whose text begins with this character carries the properties of the paragraph's end and
// becomes a:endParaRPr.
constexpr char16_t kParagraphEnd = 0x2029;
// Separates the two halves of a stored link: the action stands before the marker and the
// relationship target after it. writeHyperlink splits the text here.
constexpr const char *kActionMarker = "?pplinkactiontarget=";
constexpr const char16_t *kHyperlinkType =
    u"http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink";
// The longest bullet typeface the element takes, in bytes.
constexpr size_t kBulletFontBytes = 31;

using P = Edr_Style_PropertyType;
using V = Edr_Style_PropertyValue;

// Tag ids used throughout this code, worked out from namespace and local name once so that nodes
// can be compared and made by number. Names that exist in two namespaces have a field for each, as
// with pTxBody and aTxBody.
struct TextTags {
  uint32_t pTxBody, aTxBody, sp, dspSp, tc, tr, bodyPr, p, pPr, r, rPr, t, br, endParaRPr;
  uint32_t lnSpc, spcBef, spcAft, spcPct, spcPts, buNone, buClr, buSzPts, buSzPct, buFont, buChar, buAutoNum;
  uint32_t solidFill, srgbClr, schemeClr, latin, ea, cs, sym, hlinkClick, extLst;
  TextTags() {
    // Shorthand for the DrawingML main namespace, which most of the text elements belong to.
    auto a = [](const char *n) { return tag(Ooxml_Ns_DrawingMain, n); };
    pTxBody = tag(Ooxml_Ns_PresentationMain, "txBody");
    sp = tag(Ooxml_Ns_PresentationMain, "sp");
    extLst = tag(Ooxml_Ns_PresentationMain, "extLst");
    dspSp = tag(Ooxml_Ns_Diagram2008, "sp");
    aTxBody = a("txBody");
    tc = a("tc");
    tr = a("tr");
    bodyPr = a("bodyPr");
    p = a("p");
    pPr = a("pPr");
    r = a("r");
    rPr = a("rPr");
    t = a("t");
    br = a("br");
    endParaRPr = a("endParaRPr");
    lnSpc = a("lnSpc");
    spcBef = a("spcBef");
    spcAft = a("spcAft");
    spcPct = a("spcPct");
    spcPts = a("spcPts");
    buNone = a("buNone");
    buClr = a("buClr");
    buSzPts = a("buSzPts");
    buSzPct = a("buSzPct");
    buFont = a("buFont");
    buChar = a("buChar");
    buAutoNum = a("buAutoNum");
    solidFill = a("solidFill");
    srgbClr = a("srgbClr");
    schemeClr = a("schemeClr");
    latin = a("latin");
    ea = a("ea");
    cs = a("cs");
    sym = a("sym");
    hlinkClick = a("hlinkClick");
  }
};

// The table is built on the first call and shared from then on. It is never changed after
// construction, so callers may keep the reference.
const TextTags &tt() {
  static const TextTags t;
  return t;
}

// Owns a UTF-8 string from the Pal allocator and frees it on leaving scope, which lets the writers
// return early on errors. It is handed to toUtf8 by pointer so that one holder alone owns the
// buffer.
struct Text8 {
  char *text = nullptr;
  ~Text8() { Pal_Mem_free(text); }
};

// Lengths are 16.16 fixed-point inches and an inch is 914400 EMU, so 8192 (an eighth of an inch)
// gives 114300. The product is taken in 64 bits because it passes 32 bits for lengths of well
// under an inch.
int32_t toEmu(int32_t length) { return static_cast<int32_t>(int64_t(length) * 914400 / 65536); }
// An inch is 7200 hundredths of a point. Adding 0x8000 before the shift rounds to nearest: 12
// points stored as 10922 comes to 1199.93 and is written as 1200, where plain truncation would
// give 1199.
int32_t toHundredthsOfPoint(int32_t length) { return static_cast<int32_t>((int64_t(length) * 7200 + 0x8000) >> 16); }
// The input is a percentage in 16.16 fixed point, not a fraction of one: 100% is 6553600 and gives
// 100000.
int32_t thousandthsOfPercent(int32_t fix) { return static_cast<int32_t>((int64_t(fix) * 1000) >> 16); }

// Turns the node manager's true or false into the error codes used here, so that calls can be
// chained on err.
long setAttr(NodeMngr_Node *node, const char *name, const char *value) {
  return NodeMngr_nodeAddAttribute(node, name, value) ? 0 : kFailed;
}

long setAttrInt(NodeMngr_Node *node, const char *name, int32_t value) {
  // Sixteen bytes hold the longest 32-bit value, "-2147483648", with its terminator.
  char text[16];
  Pal_snprintf(text, sizeof text, "%d", value);
  return setAttr(node, name, text);
}

// Reuses a child that is already there, so that writing a property again does not leave two
// elements of the same tag.
NodeMngr_Node *findOrAppend(SlideState &state, NodeMngr_Node *parent, uint32_t tagId) {
  NodeMngr_Node *found = childOf(parent, tagId);
  return found != nullptr ? found : appendElement(state, parent, tagId);
}

long toUtf8(SlideState &state, const char16_t *text, Text8 *out) {
  // No text is not an error: the call succeeds and out->text stays NULL. A caller that needs a
  // string must check for that or pass an empty one.
  if (text == nullptr) return 0;
  long err = Uconv_fromUnicode(text, &out->text, Uconv_Utf8, state.engine);
  // A conversion that reports success but yields nothing is treated as out of memory, so after
  // success a non-null input has a non-null result.
  if (err == 0 && out->text == nullptr) err = kNoMemory;
  return err;
}

// The name r:id is written under: the prefix the part binds the relationships namespace to.
void relationshipAttribute(SlideState &state, char *out, size_t size) {
  // Falls back to the customary "r" when the part has no prefix, or an empty one, for the
  // namespace.
  const char *prefix = state.data.prefixTable[Ooxml_Ns_Relationships];
  Pal_snprintf(out, size, "%s:id", prefix != nullptr && prefix[0] != '\0' ? prefix : "r");
}

// A colour property as the element tagId holding an a:srgbClr or an a:schemeClr with its transforms.
long writeXmlColorProp(SlideState &state, NodeMngr_Node *parent, uint32_t tagId, const Edr_Style_Property *property) {
  // A missing property writes nothing and succeeds, which leaves the colour to be inherited.
  if (property == nullptr) return 0;
  // A literal colour goes out as six hexadecimal digits: red 255, green 128, blue 0 becomes
  // "FF8000".
  if (property->value == V::Edr_Style_PropertyValue_Kind_Color) {
    Edr_Style_Color c = Edr_Style_getPropertyColor(property);
    char hex[8];
    Pal_snprintf(hex, sizeof hex, "%02X%02X%02X", c.r, c.g, c.b);
    const char *attributes[] = {"val", hex, nullptr};
    NodeMngr_Node *holder = appendElement(state, parent, tagId);
    if (holder == nullptr || appendElement(state, holder, tt().srgbClr, attributes) == nullptr) return kFailed;
    return 0;
  }
  if (property->value != V::Edr_Style_PropertyValue_Kind_ColorIndex) return 0;
  const Edr_Style_ColorIndex *index = Edr_Style_getPropertyColorIndex(property);
  const char *name = index != nullptr ? Drml_Color_getSchemeColorName(index->index) : nullptr;
  // An index with no scheme name is skipped before the holder is made, so no empty colour element
  // is left behind.
  if (name == nullptr) return 0;
  const char *attributes[] = {"val", name, nullptr};
  NodeMngr_Node *holder = appendElement(state, parent, tagId);
  NodeMngr_Node *colour = holder != nullptr ? appendElement(state, holder, tt().schemeClr, attributes) : nullptr;
  if (colour == nullptr) return kFailed;
  // Transforms are appended in list order, since DrawingML applies them one after another and a
  // different order can give a different colour. A kind with no tag is left out and the rest are
  // still written.
  for (const Edr_Style_ColorTransform *t = index->transforms; t != nullptr; t = t->next) {
    uint32_t transform = Drml_Color_getColorTransformTag(t->kind);
    if (transform == Ooxml_TagId_None) continue;
    char value[16];
    Pal_snprintf(value, sizeof value, "%d", t->parameter);
    const char *pair[] = {"val", value, nullptr};
    if (appendElement(state, colour, transform, pair) == nullptr) return kFailed;
  }
  return 0;
}

long writeFont(SlideState &state, NodeMngr_Node *parent, const char16_t *name, uint32_t tagId) {
  // Without a name no element is written, so the typeface stays inherited.
  if (name == nullptr) return 0;
  Text8 face;
  long err = toUtf8(state, name, &face);
  if (err != 0) return err;
  const char *attributes[] = {"typeface", face.text, nullptr};
  return appendElement(state, parent, tagId, attributes) != nullptr ? 0 : kFailed;
}

// A string property's text, copied for as long as the holder lives; NULL for another kind.
struct Text16 {
  char16_t *text = nullptr;
  explicit Text16(const Edr_Style_Property *p) {
    if (p != nullptr && p->value == V::Edr_Style_PropertyValue_Kind_String) text = Edr_Style_getPropertyString(p);
  }
  ~Text16() { Pal_Mem_free(text); }
  // Copying is barred because two holders would free the same string.
  Text16(const Text16 &) = delete;
  Text16 &operator=(const Text16 &) = delete;
};

// Writes a font held as a string property. A missing property, or one of another kind, gives a
// NULL name, which writeFont passes over as success.
long writeXmlFontData(SlideState &state, NodeMngr_Node *parent, const Rule &rule, int32_t id, uint32_t tagId) {
  Text16 name(rule.get(id));
  return writeFont(state, parent, name.text, tagId);
}

// Tells absolute lengths from the other kinds a property may hold, such as relative sizes. Callers
// use it before reading the value as a length.
bool isLength(const Edr_Style_Property *p) {
  return p != nullptr && p->value == V::Edr_Style_PropertyValue_Kind_Length;
}

// The text body of the element, made when asked for (with its a:bodyPr) where it has none.
NodeMngr_Node *textBody(SlideState &state, NodeMngr_Node *element, bool create) {
  // The PresentationML body is looked for first, then the DrawingML one, so the same lookup serves
  // shapes and table cells.
  NodeMngr_Node *body = childOf(element, tt().pTxBody);
  if (body == nullptr) body = childOf(element, tt().aTxBody);
  if (body != nullptr || !create) return body;
  // A cell's body is DrawingML's; a shape's goes before its extension list.
  uint32_t bodyTag = element->tagId == tt().tc ? tt().aTxBody : tt().pTxBody;
  // In PresentationML the extension list closes the element, so a new body has to be put in front
  // of it. With no list the body goes at the end.
  NodeMngr_Node *extLst = childOf(element, tt().extLst);
  body = extLst != nullptr ? appendElement(state, extLst, bodyTag, nullptr, NodeMngr_Before)
                           : appendElement(state, element, bodyTag);
  // The schema requires a:bodyPr as the first child of a text body, so it is made together with
  // the body and ahead of any paragraph.
  if (body != nullptr && appendElement(state, body, tt().bodyPr, nullptr, NodeMngr_FirstChild) == nullptr)
    return nullptr;
  return body;
}

// Fills a:bodyPr from two places: wrapping, anchoring and text direction come from the style of
// the text group, the insets from the style of the shape itself. A property that is not set leaves
// the source's attribute untouched.
long writeBodyProperties(SlideState &state, Edr_Object *shape, Edr_Object *textGroup, NodeMngr_Node *element) {
  NodeMngr_Node *body = textBody(state, element, true);
  if (body == nullptr) return kFailed;
  NodeMngr_Node *bodyPr = childOf(body, tt().bodyPr);
  // A source body may lack a:bodyPr; it is then inserted as first child, ahead of whatever the
  // body still holds.
  if (bodyPr == nullptr) bodyPr = appendElement(state, body, tt().bodyPr, nullptr, NodeMngr_FirstChild);
  if (bodyPr == nullptr) return kFailed;
  Rule text;
  long err = Edr_Obj_getGroupInlineStyleRule(state.doc, textGroup, &text.rule);
  if (err != 0) return err;
  if (const Edr_Style_Property *wrap = text.get(P::Edr_Style_PropertyType_Drawing_WrapText))
    if ((err = setAttr(bodyPr, "wrap", Edr_Style_getPropertyNumber(wrap) != 0 ? "none" : "square")) != 0) return err;
  if (const Edr_Style_Property *anchor = text.get(P::Edr_Style_PropertyType_Drawing_anchorText)) {
    // The property's number is the index into this table, so the order of the entries matters: 1
    // gives "ctr". Numbers outside 0 to 4 write no anchor.
    static const char *const kAnchors[] = {"t", "ctr", "b", "dist", "just"};
    int32_t n = Edr_Style_getPropertyNumber(anchor);
    if (n >= 0 && n < 5 && (err = setAttr(bodyPr, "anchor", kAnchors[n])) != 0) return err;
  }
  if (const Edr_Style_Property *flow = text.get(P::Edr_Style_PropertyType_Drawing_txflTextFlow)) {
    // Stays NULL for a flow with no counterpart in the switch, and the vert attribute is then left
    // as it was.
    const char *vert = nullptr;
    switch (Edr_Style_getPropertyNumber(flow)) {
      case 0:
        vert = "horz";
        break;
      case 1:
        vert = "vert";
        break;
      case 3:
        vert = "wordArtVert";
        break;
      case 5:
        vert = "vert270";
        break;
      default:
        break;
    }
    if (vert != nullptr && (err = setAttr(bodyPr, "vert", vert)) != 0) return err;
  }
  // The insets belong to the shape, not to its text group, so a second rule is fetched.
  Rule own;
  if ((err = Edr_Obj_getGroupInlineStyleRule(state.doc, shape, &own.rule)) != 0) return err;
  const std::pair<int32_t, const char *> insets[] = {{P::Edr_Style_PropertyType_Drawing_dxTextLeft, "lIns"},
                                                     {P::Edr_Style_PropertyType_Drawing_dxTextRight, "rIns"},
                                                     {P::Edr_Style_PropertyType_Drawing_dyTextTop, "tIns"},
                                                     {P::Edr_Style_PropertyType_Drawing_dyTextBottom, "bIns"}};
  for (auto [id, name] : insets)
    if (const Edr_Style_Property *inset = own.get(id))
      if ((err = setAttrInt(bodyPr, name, toEmu(Edr_Style_getPropertyLength(inset)))) != 0) return err;
  return 0;
}

// A spacing value into its holder (found or made): a percentage when proportional, else points.
long writeSpacing(SlideState &state, NodeMngr_Node *pPr, uint32_t holderTag, const Edr_Style_Property *p) {
  const Edr_Style_LineHeight *height = p != nullptr ? Edr_Style_getPropertyLineHeight(p) : nullptr;
  // A property that is absent or yields no line height leaves any spacing element in place as it
  // is.
  if (height == nullptr) return 0;
  NodeMngr_Node *holder = findOrAppend(state, pPr, holderTag);
  if (holder == nullptr) return kFailed;
  // The holder may contain one value only, a percentage or points, so the old one is removed
  // before the new one is added. Counting down keeps the remaining indices valid while children
  // go.
  for (uint32_t i = holder->childCount; i-- > 0;) NodeMngr_destroyBranch(holder->children[i], 1);
  bool relative = height->kind == Edr_Style_LineHeight_Relative;
  // A relative height of 90% is stored as 5898240 and gives 90000 for a:spcPct; 6 points stored as
  // 5461 gives 600 for a:spcPts.
  int32_t value = relative ? thousandthsOfPercent(height->value) : toHundredthsOfPoint(height->value);
  char text[16];
  Pal_snprintf(text, sizeof text, "%d", value);
  const char *attributes[] = {"val", text, nullptr};
  return appendElement(state, holder, relative ? tt().spcPct : tt().spcPts, attributes) != nullptr ? 0 : kFailed;
}

// The bullet typeface cut to what the element takes, at a character boundary.
void cutTypeface(char *face) {
  size_t n = std::strlen(face);
  if (n <= kBulletFontBytes) return;
  // face[n] is the first byte to be dropped. If it is a UTF-8 continuation byte the cut would
  // split a character, so n moves back to that character's lead byte. With eleven three-byte
  // characters, n goes from 31 to 30 and ten whole characters remain.
  n = kBulletFontBytes;
  while (n > 0 && (static_cast<unsigned char>(face[n]) & 0xC0) == 0x80) n--;
  face[n] = '\0';
}

// Appends the bullet's colour, size, typeface and then its character or numbering, which is the
// order the schema sets for these children of a:pPr. Each part is optional, and a missing one
// stays inherited.
long writeBullets(SlideState &state, NodeMngr_Node *pPr, const Rule &rule) {
  const Edr_Style_Property *display = rule.get(P::Edr_Style_PropertyType_Display);
  // A block display means a paragraph without a bullet. It is written out as a:buNone, since
  // leaving it off would let an inherited bullet return, and the marker's details are then not
  // needed.
  if (display != nullptr && Edr_Style_getPropertyValue(display) == V::Edr_Style_PropertyValue_Block)
    return appendElement(state, pPr, tt().buNone) != nullptr ? 0 : kFailed;
  const Edr_Style_Property *type = rule.get(P::Edr_Style_PropertyType_ListStyleType);
  // On the paragraph this property holds a whole style rule describing the marker. The property of
  // the same id read from that rule further down is the numbering scheme.
  if (type == nullptr || type->value != V::Edr_Style_PropertyValue_Kind_Rule) return 0;
  const auto *marker = static_cast<const Edr_StyleRule *>(type->data.pointer);
  if (marker == nullptr) return 0;
  long err =
      writeXmlColorProp(state, pPr, tt().buClr, Edr_StyleRule_getProperty(marker, P::Edr_Style_PropertyType_Color));
  if (err != 0) return err;
  if (const Edr_Style_Property *size = Edr_StyleRule_getProperty(marker, P::Edr_Style_PropertyType_FontSize)) {
    char text[16];
    // A bullet size is either absolute or a percentage of the text's size, and each has its own
    // element and unit: 18 points (16384) gives a:buSzPts 1800, while 100% (6553600) gives
    // a:buSzPct 100000.
    bool points = isLength(size);
    Pal_snprintf(text, sizeof text, "%d",
                 points ? toHundredthsOfPoint(Edr_Style_getPropertyLength(size))
                        : thousandthsOfPercent(Edr_Style_getPropertyRelLen(size)));
    const char *attributes[] = {"val", text, nullptr};
    if (appendElement(state, pPr, points ? tt().buSzPts : tt().buSzPct, attributes) == nullptr) return kFailed;
  }
  if (Text16 family(Edr_StyleRule_getProperty(marker, P::Edr_Style_PropertyType_FontFamily)); family.text != nullptr) {
    Text8 face;
    if ((err = toUtf8(state, family.text, &face)) != 0) return err;
    // The cut is made on the UTF-8 form because the limit counts bytes, not characters.
    cutTypeface(face.text);
    const char *attributes[] = {"typeface", face.text, nullptr};
    if (appendElement(state, pPr, tt().buFont, attributes) == nullptr) return kFailed;
  }
  if (Text16 content(Edr_StyleRule_getProperty(marker, P::Edr_Style_PropertyType_Content)); content.text != nullptr) {
    Text8 character;
    if ((err = toUtf8(state, content.text, &character)) != 0) return err;
    const char *attributes[] = {"char", character.text, nullptr};
    if (appendElement(state, pPr, tt().buChar, attributes) == nullptr) return kFailed;
  }
  // Zero means that the marker has no numbering scheme. A scheme without a DrawingML name is
  // passed over and is not an error.
  uint16_t scheme = Edr_StyleRule_getPropertyValue(marker, P::Edr_Style_PropertyType_ListStyleType);
  if (scheme != 0) {
    const char *name = Drawingml_Enums_fromEdr(P::Edr_Style_PropertyType_ListStyleType, scheme);
    if (name != nullptr) {
      const char *attributes[] = {"type", name, nullptr};
      if (appendElement(state, pPr, tt().buAutoNum, attributes) == nullptr) return kFailed;
    }
  }
  return 0;
}

// Sets the attributes of a:pPr and appends its children. Attributes have no order, but children
// do: line spacing, space before, space after, then the bullet elements.
long writeParagraphProperties(SlideState &state, Edr_Object *paragraph, int32_t level, NodeMngr_Node *pPr) {
  // Level 0 is what the format assumes when lvl is absent, so it is not written.
  long err = level != 0 ? setAttrInt(pPr, "lvl", level) : 0;
  if (err != 0) return err;
  Rule rule;
  // A paragraph with no inline style ends here successfully, with at most its level written.
  if ((err = Edr_Obj_getGroupInlineStyleRule(state.doc, paragraph, &rule.rule)) != 0 || rule.rule == nullptr)
    return err;
  const Edr_Style_Property *line = rule.get(P::Edr_Style_PropertyType_WenaxLineHeight);
  // The default line height stands in only when the paragraph has no line height of its own.
  if (line == nullptr) line = rule.get(P::Edr_Style_PropertyType_WenaxDefaultLineHeight);
  if ((err = writeSpacing(state, pPr, tt().lnSpc, line)) != 0) return err;
  // Spacing before and after stands on its own, whether or not the paragraph sets a line spacing.
  if ((err = writeSpacing(state, pPr, tt().spcBef, rule.get(P::Edr_Style_PropertyType_MarginTop))) != 0) return err;
  if ((err = writeSpacing(state, pPr, tt().spcAft, rule.get(P::Edr_Style_PropertyType_MarginBottom))) != 0) return err;
  for (auto [id, name] : {std::pair<int32_t, const char *>{P::Edr_Style_PropertyType_MarginLeft, "marL"},
                          {P::Edr_Style_PropertyType_MarginRight, "marR"}})
    if (const Edr_Style_Property *margin = rule.get(id); isLength(margin))
      if ((err = setAttrInt(pPr, name, toEmu(Edr_Style_getPropertyLength(margin)))) != 0) return err;
  if (const Edr_Style_Property *align = rule.get(P::Edr_Style_PropertyType_TextAlign)) {
    const char *value = nullptr;
    switch (Edr_Style_getPropertyValue(align)) {
      case V::Edr_Style_PropertyValue_Right:
        value = "r";
        break;
      case V::Edr_Style_PropertyValue_Justify:
        value = "just";
        break;
      case V::Edr_Style_PropertyValue_Center:
        value = "ctr";
        break;
      default:
        break;
    }
    if (value != nullptr && (err = setAttr(pPr, "algn", value)) != 0) return err;
  }
  // A hanging indent is negative and keeps its sign through toEmu: -16384, a quarter of an inch,
  // gives -228600.
  if (const Edr_Style_Property *indent = rule.get(P::Edr_Style_PropertyType_TextIndent); isLength(indent))
    if ((err = setAttrInt(pPr, "indent", toEmu(Edr_Style_getPropertyLength(indent)))) != 0) return err;
  // The paragraph's direction, without which a right-to-left paragraph comes back left to right.
  if (const Edr_Style_Property *direction = rule.get(P::Edr_Style_PropertyType_Direction)) {
    const uint16_t value = Edr_Style_getPropertyValue(direction);
    if (value == V::Edr_Style_PropertyValue_Rtl || value == V::Edr_Style_PropertyValue_Ltr)
      if ((err = setAttr(pPr, "rtl", value == V::Edr_Style_PropertyValue_Rtl ? "1" : "0")) != 0) return err;
  }
  // Bullets come last because the schema places their elements after the spacing ones.
  return writeBullets(state, pPr, rule);
}

// Fills an a:rPr, or an a:endParaRPr, which takes the same content. The fill is appended before
// the fonts, and the fonts go latin, ea, cs, sym, as the schema orders them; writeHyperlink must
// run afterwards because its element follows these.
long writeRunProperties(SlideState &state, Edr_Object *run, NodeMngr_Node *rPr) {
  Rule rule;
  long err = Edr_Obj_getGroupInlineStyleRule(state.doc, run, &rule.rule);
  // A run without an inline style keeps an empty element and inherits its whole look.
  if (err != 0 || rule.rule == nullptr) return err;
  // Gives -1 for a property that is not set. Zero cannot serve for that, because an underline of 0
  // is a real value that has to be written as "none".
  auto keyword = [&](int32_t id) -> int32_t {
    const Edr_Style_Property *p = rule.get(id);
    return p != nullptr ? Edr_Style_getPropertyValue(p) : -1;
  };
  // The run's language, which also gives its direction when read again.
  if (Text16 language(rule.get(P::Edr_Style_PropertyType_WenaxLanguage)); language.text != nullptr) {
    Text8 lang;
    if ((err = toUtf8(state, language.text, &lang)) != 0) return err;
    if ((err = setAttr(rPr, "lang", lang.text)) != 0) return err;
  }
  // A run that turns off what its list style or master turns on says so, as the source did: without it the
  // inherited bold, italic, underline or strike would come back.
  if (int32_t weight = keyword(P::Edr_Style_PropertyType_FontWeight); weight >= 0) {
    // Bold and normal are the two weights with a counterpart here; for another weight b is left
    // off and stays inherited.
    const char *b = weight == V::Edr_Style_PropertyValue_Bold     ? "1"
                    : weight == V::Edr_Style_PropertyValue_Normal ? "0"
                                                                  : nullptr;
    if (b != nullptr && (err = setAttr(rPr, "b", b)) != 0) return err;
  }
  if (int32_t style = keyword(P::Edr_Style_PropertyType_FontStyle); style >= 0) {
    const char *i = style == V::Edr_Style_PropertyValue_Italic   ? "1"
                    : style == V::Edr_Style_PropertyValue_Normal ? "0"
                                                                 : nullptr;
    if (i != nullptr && (err = setAttr(rPr, "i", i)) != 0) return err;
  }
  if (int32_t underline = keyword(P::Edr_Style_PropertyType_WenaxUnderlineType); underline >= 0) {
    // Zero is handled directly as "none", and other values are looked up by name. A value without
    // a name writes no attribute.
    const char *name = underline > 0
                           ? Drawingml_Enums_fromEdr(P::Edr_Style_PropertyType_WenaxUnderlineType, uint16_t(underline))
                           : "none";
    if (name != nullptr && (err = setAttr(rPr, "u", name)) != 0) return err;
  }
  if (int32_t decoration = keyword(P::Edr_Style_PropertyType_TextDecoration); decoration >= 0) {
    const char *strike = decoration == V::Edr_Style_PropertyValue_LineThrough ? "sngStrike"
                         : decoration == V::Edr_Style_PropertyValue_None      ? "noStrike"
                                                                              : nullptr;
    if (strike != nullptr && (err = setAttr(rPr, "strike", strike)) != 0) return err;
  }
  if (int32_t transform = keyword(P::Edr_Style_PropertyType_TextTransform); transform >= 0) {
    // Unlike the bold and italic cases, a value outside the two tested still writes the attribute,
    // as "none", which turns off inherited capitals.
    const char *cap = transform == V::Edr_Style_PropertyValue_Uppercase   ? "all"
                      : transform == V::Edr_Style_PropertyValue_Lowercase ? "small"
                                                                          : "none";
    if ((err = setAttr(rPr, "cap", cap)) != 0) return err;
  }
  if (const Edr_Style_Property *size = rule.get(P::Edr_Style_PropertyType_FontSize); isLength(size))
    if ((err = setAttrInt(rPr, "sz", toHundredthsOfPoint(Edr_Style_getPropertyLength(size)))) != 0) return err;
  // The stored number is written as it is, with no change of unit.
  if (const Edr_Style_Property *baseline = rule.get(P::Edr_Style_PropertyType_TextBaseline))
    if ((err = setAttrInt(rPr, "baseline", baseline->data.number)) != 0) return err;
  if ((err = writeXmlColorProp(state, rPr, tt().solidFill, rule.get(P::Edr_Style_PropertyType_Color))) != 0) return err;
  Text16 family(rule.get(P::Edr_Style_PropertyType_FontFamily));
  Text16 latin(rule.get(P::Edr_Style_PropertyType_WenaxLatinFont));
  // A theme font reference is written as the face it stands for.
  bool reference = family.text != nullptr && (family.text[0] == '+' || family.text[0] == '-');
  // For a reference such as "+mn-lt" the resolved Latin face is used. If there is none, the name
  // is NULL and no a:latin is written.
  if ((err = writeFont(state, rPr, reference ? latin.text : family.text, tt().latin)) != 0) return err;
  if ((err = writeXmlFontData(state, rPr, rule, P::Edr_Style_PropertyType_WenaxEastAsianFont, tt().ea)) != 0)
    return err;
  if ((err = writeXmlFontData(state, rPr, rule, P::Edr_Style_PropertyType_WenaxComplexScriptFont, tt().cs)) != 0)
    return err;
  return writeXmlFontData(state, rPr, rule, P::Edr_Style_PropertyType_WenaxSymbolFont, tt().sym);
}

// The relationship a link's target names in the source slide's set: by the target, else by its last element.
long findRelationship(SlideState &state, const char16_t *target, Opc_Rel **rel) {
  *rel = nullptr;
  // Finding no match is a success with *rel left NULL, so the caller has to check both. The
  // relationship found belongs to the set and is not freed by the caller.
  Opc_Rels *rels = nullptr;
  long err = sourceRels(state, &rels);
  if (err != 0 || rels == nullptr) return err;
  // An error from the lookup counts as "not found" and the next method is tried.
  if (Opc_Rels_getRelByTarget(rels, target, rel) == 0 && *rel != nullptr) return 0;
  *rel = nullptr;
  // A slide's relationships often name a neighbour by file alone, so "ppt/slides/slide3.xml" is
  // tried again as "slide3.xml". A target ending in a slash leaves nothing to look for and skips
  // this step.
  const char16_t *last = nullptr;
  for (const char16_t *c = target; *c != 0; c++)
    if (*c == '/') last = c + 1;
  if (last != nullptr && *last != 0 && Opc_Rels_getRelByTarget(rels, last, rel) == 0 && *rel != nullptr) return 0;
  *rel = nullptr;
  // An internal target reached the model resolved against the source package: the relationship whose
  // resolved target it is.
  Url *wanted = Url_create(target);
  if (wanted == nullptr) return kNoMemory;
  // The set keeps its own reading position, so it is put back to the start before the walk;
  // otherwise earlier entries could be missed.
  Opc_Rels_rewind(rels);
  for (Opc_Rel *candidate = nullptr;
       *rel == nullptr && Opc_Rels_readRel(rels, &candidate) == 0 && candidate != nullptr;) {
    // Reset on each turn because the resolved address is owned here and destroyed at the end of
    // that turn, match or no match.
    Url *resolved = nullptr;
    if (Opc_Rel_getTargetUri(candidate, &resolved) == 0 && resolved != nullptr &&
        Url_cmp(resolved, wanted, Url_Segment_All) == 0)
      *rel = candidate;
    Url_destroy(resolved);
  }
  Url_destroy(wanted);
  return 0;
}

// Writes a:hlinkClick for a run that has a link. The target is matched to a relationship of the
// source slide if possible; failing that, a plain address gets a new external relationship, and an
// action without a relationship is written by itself.
long writeHyperlink(SlideState &state, Edr_Object *run, NodeMngr_Node *rPr) {
  Url *url = nullptr;
  long err = Edr_Obj_getHyperlink(state.doc, run, &url, nullptr);
  // A run without a link is the usual case and writes nothing.
  if (err != 0 || url == nullptr) return err;
  Text8 text;
  text.text = Url_toUtf8String(url, Url_Segment_All);
  Url_destroy(url);
  if (text.text == nullptr) return kNoMemory;
  char *marker = std::strstr(text.text, kActionMarker);
  const char *action = nullptr;
  char16_t *target = nullptr;
  if (marker != nullptr) {
    // The target is copied out before the text is cut at the marker. After the cut text.text holds
    // the action alone, and action points into that buffer, so the holder has to live until the
    // attributes are written.
    target = ustrdupchar(marker + std::strlen(kActionMarker));
    *marker = '\0';
    action = text.text;
  } else {
    target = ustrdupchar(text.text);
  }
  if (target == nullptr) return kNoMemory;
  // An empty target gives no link at all, even where an action stood before the marker.
  if (*target == 0) {
    Pal_Mem_free(target);
    return 0;
  }
  Opc_Rel *rel = nullptr;
  err = findRelationship(state, target, &rel);
  Text8 id;
  if (err == 0 && rel != nullptr) {
    err = toUtf8(state, Opc_Rel_getId(rel), &id);
  } else if (err == 0 && action == nullptr && std::strncmp(text.text, "ppaction:", 9) != 0 &&
             std::strncmp(text.text, "pack:", 5) != 0) {
    // A link made by editing: an external relationship of the target slide of its own.
    Opc_Rels *rels = nullptr;
    // Reached when no source relationship matches, no action was split off, and the text does not
    // begin with "ppaction:" or "pack:".
    err = targetRels(state, &rels);
    Opc_Rel *added = nullptr;
    if (err == 0) err = Opc_Rels_addRel(rels, target, kHyperlinkType, Opc_TargetMode_External, nullptr, &added);
    if (err == 0) err = toUtf8(state, Opc_Rel_getId(added), &id);
  }
  // The one release for both outcomes above, placed ahead of the error check so that a failure
  // does not leak the string.
  Pal_Mem_free(target);
  if (err != 0) return err;
  // The element is made only after the relationship is settled, so a failed lookup leaves no empty
  // link in the run.
  NodeMngr_Node *link = appendElement(state, rPr, tt().hlinkClick);
  if (link == nullptr) return kFailed;
  if (id.text != nullptr) {
    char name[40];
    relationshipAttribute(state, name, sizeof name);
    if ((err = setAttr(link, name, id.text)) != 0) return err;
    if (action != nullptr) err = setAttr(link, "action", action);
    return err;
  }
  return setAttr(link, "action", text.text);
}

// Writes one run group as a child of the a:p. The first character of the group's text selects a:r,
// a:br or a:endParaRPr. A group that is empty, or whose first child is not text, is skipped as a
// success.
long writeRun(SlideState &state, Edr_Object *run, NodeMngr_Node *paragraph) {
  Edr_Object *first = nullptr;
  long err = Edr_Obj_getFirstChild(state.doc, run, &first);
  if (err != 0 || first == nullptr) return err;
  char16_t *text = nullptr;
  bool isText = Edr_Obj_isText(state.doc, first);
  if (isText) err = Edr_Obj_getText(state.doc, first, &text);
  // The handle is released before any return below; the text was fetched separately and is freed
  // at the end of the function.
  Edr_Obj_releaseHandle(state.doc, first);
  if (!isText || err != 0) return err;
  const TextTags &t = tt();
  // Missing text falls through to an ordinary run.
  uint32_t kind = text != nullptr && text[0] == kVerticalTab    ? t.br
                  : text != nullptr && text[0] == kParagraphEnd ? t.endParaRPr
                                                                : t.r;
  NodeMngr_Node *element = appendElement(state, paragraph, kind);
  // a:endParaRPr is itself the properties element, whereas a:r and a:br hold theirs in an a:rPr
  // child.
  NodeMngr_Node *rPr = element == nullptr     ? nullptr
                       : kind == t.endParaRPr ? element
                                              : appendElement(state, element, t.rPr);
  if (rPr == nullptr) err = kFailed;
  if (err == 0) err = writeRunProperties(state, run, rPr);
  if (err == 0 && kind != t.endParaRPr) err = writeHyperlink(state, run, rPr);
  // The text follows a:rPr, as the schema requires within a:r. A break has no text element.
  if (err == 0 && kind == t.r) {
    Text8 utf8;
    // Missing text is turned into an empty string, so the run still gets its a:t, which the schema
    // requires.
    err = toUtf8(state, text != nullptr ? text : u"", &utf8);
    NodeMngr_Node *node = err == 0 ? appendElement(state, element, t.t) : nullptr;
    if (err == 0 && node == nullptr) err = kFailed;
    size_t n = utf8.text != nullptr ? std::strlen(utf8.text) : 0;
    if (err == 0 && n > 0 && !NodeMngr_setNodeCharData(node, utf8.text, static_cast<uint32_t>(n))) err = kFailed;
  }
  Pal_Mem_free(text);
  return err;
}

// The level of a paragraph type ("TxLevel-1" is 0), or -1 for a group that is no paragraph.
int32_t paragraphLevel(Edr *doc, Edr_Object *group) {
  uint32_t atom = 0;
  char *name = nullptr;
  // A group with no type, or one whose type name cannot be read, is treated as no paragraph
  // instead of as an error.
  if (!Edr_Obj_isGroup(doc, group) || Edr_Obj_getGroupType(doc, group, &atom) != 0 || atom == 0 ||
      Edr_Dict_getCharString(doc, atom, &name) != 0 || name == nullptr)
    return -1;
  int32_t level = -1;
  // Exactly one digit from 1 to 9 is accepted: "TxLevel-3" gives 2, while "TxLevel-10" fails the
  // terminator test and gives -1.
  if (std::strncmp(name, "TxLevel-", 8) == 0 && name[8] >= '1' && name[8] <= '9' && name[9] == '\0')
    level = name[8] - '1';
  Pal_Mem_free(name);
  return level;
}

// 1 for the body text group, 2 for another text group, 0 for none.
int textGroupKind(Edr *doc, Edr_Object *group) {
  uint32_t atom = 0;
  char *name = nullptr;
  if (!Edr_Obj_isGroup(doc, group) || Edr_Obj_getGroupType(doc, group, &atom) != 0 || atom == 0 ||
      Edr_Dict_getCharString(doc, atom, &name) != 0 || name == nullptr)
    return 0;
  // Both kinds have their paragraphs written; the difference matters in processText, where only
  // the body text group supplies the body properties.
  int kind =
      std::strcmp(name, "TxBody") == 0 ? 1
      : std::strcmp(name, "DefaultText") == 0 || std::strcmp(name, "TxOther") == 0 || std::strcmp(name, "TxTitle") == 0
          ? 2
          : 0;
  Pal_Mem_free(name);
  return kind;
}

// Runs step on each child in turn until one returns an error or sets *stop. Stopping is a success.
// The walk owns the child's handle, so a step must neither release it nor keep it after returning.
template <typename Step>
long eachChild(Edr *doc, Edr_Object *object, Step step) {
  Edr_Object *child = nullptr;
  long err = Edr_Obj_getFirstChild(doc, object, &child);
  bool stop = false;
  while (err == 0 && child != nullptr && !stop) {
    err = step(child, &stop);
    Edr_Object *next = nullptr;
    // The next sibling is fetched while the current child's handle is still held, since the search
    // starts from it.
    if (err == 0 && !stop) err = Edr_Obj_getNextSibling(doc, child, &next);
    Edr_Obj_releaseHandle(doc, child);
    child = next;
  }
  Edr_Obj_releaseHandle(doc, child);
  return err;
}

// Answers false also when the type cannot be read, so callers treat such a group like one of
// another type.
bool hasType(Edr *doc, Edr_Object *group, const char *type) {
  uint32_t atom = 0;
  char *name = nullptr;
  if (!Edr_Obj_isGroup(doc, group) || Edr_Obj_getGroupType(doc, group, &atom) != 0 || atom == 0 ||
      Edr_Dict_getCharString(doc, atom, &name) != 0 || name == nullptr)
    return false;
  bool same = std::strcmp(name, type) == 0;
  Pal_Mem_free(name);
  return same;
}

// The next child of the node with the tag id after the one given (the first for NULL).
NodeMngr_Node *nextChild(NodeMngr_Node *node, NodeMngr_Node *after, uint32_t tagId) {
  // Handing back the previous result steps through the children of one tag and passes over others
  // in between, such as a table's properties and grid ahead of its rows.
  uint32_t i = 0;
  if (after != nullptr) {
    while (i < node->childCount && node->children[i] != after) i++;
    // Moves past the given node. If it was not found, the index is now beyond the end and the
    // result is NULL.
    i++;
  }
  for (; i < node->childCount; i++)
    if (node->children[i]->tagId == tagId) return node->children[i];
  return nullptr;
}

}  // namespace

// Replaces the paragraphs of a shape or cell with those of the model. The old a:p elements go
// first, while the body's other children, such as its properties and list style, stay. A later
// error returns with the element partly rewritten, so the caller has to treat it as a failed save.
long processText(SlideState &state, Edr_Object *group, NodeMngr_Node *element) {
  const TextTags &t = tt();
  if (NodeMngr_Node *body = textBody(state, element, false)) {
    for (uint32_t i = body->childCount; i-- > 0;)
      if (body->children[i]->tagId == t.p && !NodeMngr_destroyBranch(body->children[i], 1)) return kFailed;
  }
  // Body properties are written for shapes only; a table cell keeps its a:bodyPr as the source had
  // it.
  bool shapeElement = element->tagId == t.sp || element->tagId == t.dspSp;
  // These two flags are shared by the nested walks below: one limits the body properties to the
  // first body text group, the other records whether any paragraph was written.
  bool bodyDone = false;
  bool wrote = false;
  long err = eachChild(state.doc, group, [&](Edr_Object *textGroup, bool *) -> long {
    int kind = textGroupKind(state.doc, textGroup);
    if (kind == 0) return 0;
    long e = 0;
    if (kind == 1 && !bodyDone && shapeElement) {
      bodyDone = true;
      e = writeBodyProperties(state, group, textGroup, element);
      if (e != 0) return e;
    }
    // Paragraphs of successive text groups are added one after another to the same text body, in
    // model order.
    return eachChild(state.doc, textGroup, [&](Edr_Object *paragraph, bool *) -> long {
      int32_t level = paragraphLevel(state.doc, paragraph);
      if (level < 0) return 0;
      // The body is made when the first paragraph needs it, so a shape without text does not gain
      // an empty one here.
      NodeMngr_Node *body = textBody(state, element, true);
      NodeMngr_Node *p = body != nullptr ? appendElement(state, body, t.p) : nullptr;
      // The schema wants a:pPr ahead of the runs, so it is appended to the new paragraph before
      // anything else.
      NodeMngr_Node *pPr = p != nullptr ? appendElement(state, p, t.pPr) : nullptr;
      if (pPr == nullptr) return kFailed;
      wrote = true;
      long pe = writeParagraphProperties(state, paragraph, level, pPr);
      if (pe != 0) return pe;
      return eachChild(state.doc, paragraph, [&](Edr_Object *run, bool *) -> long {
        return Edr_Obj_isGroup(state.doc, run) ? writeRun(state, run, p) : 0;
      });
    });
  });
  if (err != 0) return err;
  NodeMngr_Node *body = textBody(state, element, false);
  // The schema asks for at least one a:p in a text body. If the old ones were removed and the
  // model had none to write, an empty paragraph takes their place.
  if (body != nullptr && !wrote && appendElement(state, body, t.p) == nullptr) return kFailed;
  return 0;
}

// Writes the text of each cell into the existing a:tbl. Rows and cells are paired with a:tr and
// a:tc elements by position and none are created: for three model rows and two a:tr, two rows are
// written and the walk ends with success.
long processTable(SlideState &state, Edr_Object *group, NodeMngr_Node *tbl) {
  Edr_Object *table = nullptr;
  long err = Edr_Obj_getFirstChild(state.doc, group, &table);
  if (err != 0 || table == nullptr) return err;
  const TextTags &t = tt();
  NodeMngr_Node *tr = nullptr;
  // A row or cell without its element ends the whole walk.
  bool ended = false;
  if (hasType(state.doc, table, "table")) {
    err = eachChild(state.doc, table, [&](Edr_Object *rowGroup, bool *stop) -> long {
      // The flag set by the cell walk is acted on here, at the next row group, since stopping the
      // inner walk does not stop this one.
      if (ended || !hasType(state.doc, rowGroup, "tableRowGroup")) {
        *stop = true;
        return 0;
      }
      Edr_Object *row = nullptr;
      long e = Edr_Obj_getFirstChild(state.doc, rowGroup, &row);
      if (e != 0 || row == nullptr) return e;
      // A row group that does not begin with a row is passed over without using up an a:tr, so the
      // following rows keep their pairing.
      if (!hasType(state.doc, row, "tableRow")) {
        Edr_Obj_releaseHandle(state.doc, row);
        return 0;
      }
      // tr lives outside the walk, so each row continues the search from the element of the row
      // before it.
      tr = nextChild(tbl, tr, t.tr);
      if (tr == nullptr) {
        Edr_Obj_releaseHandle(state.doc, row);
        *stop = true;
        return 0;
      }
      // Starts afresh for each row, so the first cell is paired with the first a:tc of that row.
      NodeMngr_Node *tc = nullptr;
      e = eachChild(state.doc, row, [&](Edr_Object *cell, bool *cellStop) -> long {
        if (!hasType(state.doc, cell, "tableCell")) {
          *cellStop = true;
          return 0;
        }
        tc = nextChild(tr, tc, t.tc);
        if (tc == nullptr) {
          ended = true;
          *cellStop = true;
          return 0;
        }
        // A cell that cannot be written fails the slide, as any shape does.
        return processText(state, cell, tc);
      });
      // The row's handle came from getFirstChild and not from a walk, so it is released here
      // whether or not its cells were written.
      Edr_Obj_releaseHandle(state.doc, row);
      return e;
    });
  }
  // Reached after errors too, because failures within the walk come back through err instead of
  // leaving the function.
  Edr_Obj_releaseHandle(state.doc, table);
  return err;
}

}  // namespace pptx_save
