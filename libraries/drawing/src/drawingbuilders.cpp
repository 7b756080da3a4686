// The builders of drawing content: a preset shape inserted into a slide with its text groups, a new shape's
// default properties, and drawing style text made into a style rule through the CSS parser.
#include <cstring>
#include <iterator>

#include "drawing/drawinginfo.h"
#include "drawing/drawingqueries.h"
#include "drawing/picture.h"
#include "drawing_queries_internal.h"
#include "edr/changeset.h"
#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/services.h"
#include "edr/style.h"
#include "edr/style_css.h"
#include "edr/stylerule.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/ustr.h"

namespace {

using namespace drawing_err;
using P = Edr_Style_PropertyType;
using V = Edr_Style_PropertyValue;

// insertShape compares the document type with this value. A match selects the preset spellings of
// kPptxKinds and puts the text anchor on the text body instead of on the shape.
constexpr int32_t kDocTypePptx = 332;
// The selection unit of a whole shape.
constexpr int32_t kSelectShape = 3;
// The Office Art scheme colour 4, the fill of a new shape.
constexpr int32_t kDefaultFillColour = 0x08000004;

// Kind names of the library API that PPTX presets spell otherwise.
struct KindName {
  // The name as the caller gives it, compared exactly and case-sensitively.
  const char *asked;
  const char *preset;
};
// Kinds not listed here are passed on unchanged. Only the preset name is translated: the tests for
// "Line" and "TextBox" in insertShape look at the kind as asked, so a text box drawn as "Rect"
// still gets the text box treatment.
constexpr KindName kPptxKinds[] = {{"Star", "Star5"}, {"TextBox", "Rect"}, {"Arrow", "RightArrow"}};

// Owns a rule until release() hands it over, so that every early return frees a half-built rule.
// After a release the destructor sees NULL. The member is open so that it can serve as an out
// argument.
struct RulePtr {
  Edr_StyleRule *rule = nullptr;
  ~RulePtr() { Edr_StyleRule_destroy(rule); }
  Edr_StyleRule *release() {
    Edr_StyleRule *r = rule;
    rule = nullptr;
    return r;
  }
};

// Holds one claimed object handle and releases it on every way out. The object is filled in by
// passing its address to the call that claims it; whoever replaces it must release the old one
// first, as insertShape does when it steps past a background.
struct HandleGuard {
  Edr *doc;
  Edr_Object *object = nullptr;
  explicit HandleGuard(Edr *d) : doc(d) {}
  ~HandleGuard() {
    if (object != nullptr) Edr_Obj_releaseHandle(doc, object);
  }
};

long addNumber(Edr_StyleRule *rule, int32_t id, int32_t number) {
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyNumber(&p, id, number);
  return Edr_StyleRule_addPropertyUnique(rule, &p, nullptr);
}

long addKeyword(Edr_StyleRule *rule, int32_t id, uint16_t value) {
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyType(&p, id, value);
  return Edr_StyleRule_addPropertyUnique(rule, &p, nullptr);
}

// A copy of the group's rule of the kind (an empty rule when it has none), for extending and setting back.
long copyRule(Edr *doc, Edr_Object *group, int32_t kind, RulePtr *out) {
  // Any kind other than the attribute rule is treated as the inline rule.
  long err = kind == edr_groupstyle::kAttributeStyleRule ? Edr_Obj_getGroupAttrStyleRule(doc, group, &out->rule)
                                                          : Edr_Obj_getGroupInlineStyleRule(doc, group, &out->rule);
  // A group without a rule is no error. The caller gets an empty one, so it can add properties
  // without testing for NULL.
  if (err == 0 && out->rule == nullptr) err = Edr_StyleRule_create(&out->rule) != 0 ? kNoMemory : 0;
  return err;
}

long setRule(Edr *doc, Edr_Object *group, int32_t kind, RulePtr *rule) {
  // The RulePtr is emptied before the setter runs, so its destructor leaves the rule alone
  // whatever the setter returns. Callers must not use the rule after this call.
  Edr_StyleRule *r = rule->release();
  return kind == edr_groupstyle::kAttributeStyleRule ? Edr_Obj_setGroupAttrStyleRule(doc, group, r)
                                                     : Edr_Obj_setGroupInlineStyleRule(doc, group, r);
}

// A group of the type (none for 0) as the last child of the target, handed out claimed.
long addGroup(Edr *doc, Edr_Object *target, const char *type, Edr_Object **out) {
  // Stays 0 for a NULL type, which makes the group untyped.
  uint32_t atom = 0;
  if (type != nullptr) {
    if (long err = Edr_Dict_addCharString(doc, type, &atom); err != 0) return err;
  }
  return Edr_Primitive_group(doc, target, Edr_InsertPosition_LastChild, atom, out);
}

// An untyped group holding the text, as the last child of the target.
long addTextGroup(Edr *doc, Edr_Object *target, const char16_t *text, size_t count) {
  HandleGuard group(doc);
  long err = addGroup(doc, target, nullptr, &group.object);
  Edr_Object *textObject = nullptr;
  if (err == 0) err = Edr_Primitive_text(doc, group.object, Edr_InsertPosition_LastChild, &textObject, text, count);
  // Nothing here needs the text object after its insertion, so its handle goes back at once, also
  // when the insertion reported an error after filling it.
  if (textObject != nullptr) Edr_Obj_releaseHandle(doc, textObject);
  return err;
}

// The fill opacity that a fill colour's alpha gives: alpha 255 is 65536.
long setFillOpacity(Edr *doc, Edr_Object *shape) {
  RulePtr rule;
  // Without an inline rule there is no fill colour to read, and the function succeeds without a
  // change.
  if (long err = Edr_Obj_getGroupInlineStyleRule(doc, shape, &rule.rule); err != 0 || rule.rule == nullptr) return err;
  const Edr_Style_Property *fill = Edr_StyleRule_getProperty(rule.rule, P::Edr_Style_PropertyType_Drawing_fillColor);
  // The colour member is read only when the value kind says that a colour is stored; a fill held
  // in another form leaves the opacity as it is.
  if (fill == nullptr || fill->value != V::Edr_Style_PropertyValue_Kind_Color) return 0;
  // The multiplication comes first because the integer division would otherwise lose the fraction:
  // alpha 128 gives 8388608 / 255 = 32896, about half of 65536.
  int32_t opacity = fill->data.color.a * 65536 / 255;
  if (long err = addNumber(rule.rule, P::Edr_Style_PropertyType_Drawing_fillOpacity, opacity); err != 0) return err;
  return setRule(doc, shape, edr_groupstyle::kInlineStyleRule, &rule);
}

// Steps 6 to 9 of an insertion: the text groups of every kind but "Line".
long addShapeText(Edr *doc, Edr_Object *shape, bool pptx, bool textBox) {
  // Builds "TxOther" in the shape, "TxLevel-1" in that, and the untyped text groups in the level.
  // Each step runs only while err is 0, so a later step can rely on the groups made before it.
  // What was already added after a failure is left to the caller's transaction to take back.
  HandleGuard other(doc);
  long err = addGroup(doc, shape, "TxOther", &other.object);
  if (err == 0 && !textBox) {
    // PPTX anchors a shape's text on its text body, other documents on the shape.
    RulePtr rule;
    if (pptx) {
      // The "TxOther" group was made a moment ago, so a new rule can be set without copying an
      // existing one.
      err = Edr_StyleRule_create(&rule.rule) != 0 ? kNoMemory : 0;
      if (err == 0) err = addNumber(rule.rule, P::Edr_Style_PropertyType_Drawing_anchorText, 1);
      if (err == 0) err = setRule(doc, other.object, edr_groupstyle::kInlineStyleRule, &rule);
    } else {
      // The shape's inline rule already holds its fill and the opacity from setFillOpacity. It is
      // copied and extended, because setting a fresh rule would lose them.
      err = copyRule(doc, shape, edr_groupstyle::kInlineStyleRule, &rule);
      if (err == 0) err = addNumber(rule.rule, P::Edr_Style_PropertyType_Drawing_anchorText, 1);
      if (err == 0) err = setRule(doc, shape, edr_groupstyle::kInlineStyleRule, &rule);
    }
  }
  HandleGuard level(doc);
  if (err == 0) err = addGroup(doc, other.object, "TxLevel-1", &level.object);
  if (err == 0) {
    RulePtr rule;
    err = Edr_StyleRule_create(&rule.rule) != 0 ? kNoMemory : 0;
    if (err == 0) err = addKeyword(rule.rule, P::Edr_Style_PropertyType_Display, V::Edr_Style_PropertyValue_Block);
    if (err == 0 && !textBox)
      err = addKeyword(rule.rule, P::Edr_Style_PropertyType_TextAlign, V::Edr_Style_PropertyValue_Center);
    if (err == 0) err = setRule(doc, level.object, edr_groupstyle::kInlineStyleRule, &rule);
  }
  // A text box starts with a visible sample word; other shapes get just the paragraph end below
  // and so an empty paragraph.
  if (err == 0 && textBox) err = addTextGroup(doc, level.object, u"Text", 4);
  // U+2029 is the Unicode paragraph separator. The count of 1 passed below leaves out the
  // terminating zero.
  static constexpr char16_t kParagraphEnd[] = {0x2029, 0};
  if (err == 0) err = addTextGroup(doc, level.object, kParagraphEnd, 1);
  return err;
}

// Finds the group that takes the shape, creates the shape, then adds opacity, text and selection
// in that order. It must run inside a transaction, since it returns at the first error without
// undoing anything itself.
long insertShape(Edr *doc, Edr_Object *slide, const char *kind, const char *style, int32_t x, int32_t y) {
  HandleGuard drawingGroup(doc);
  if (long err = Edr_Obj_getFirstChild(doc, slide, &drawingGroup.object); err != 0) return err;
  uint32_t manager = 0;
  void *data = nullptr;
  // The checks run in this order so that the manager is asked for only on an existing group. A
  // failure to read the manager also counts as not found.
  if (drawingGroup.object == nullptr || !Edr_Obj_isGroup(doc, drawingGroup.object) ||
      Edr_Obj_getGroupManager(doc, drawingGroup.object, &manager, &data) != 0 || manager != Edr_ManagerType_Drawing)
    return kNotFound;
  HandleGuard target(doc);
  if (long err = Edr_Obj_getFirstChild(doc, drawingGroup.object, &target.object); err != 0) return err;
  if (target.object == nullptr) return kNotFound;
  int background = 0;
  // A background comes first among the children, so the shape goes into the sibling after it. When
  // the background query fails, the first child itself is used.
  if (Edr_Obj_isGroup(doc, target.object) && Edr_Obj_isBackground(doc, target.object, &background) == 0 &&
      background) {
    // The sibling is fetched while the current handle is still held; only then is the old handle
    // released and the guard given the new one.
    Edr_Object *next = nullptr;
    if (long err = Edr_Obj_getNextSibling(doc, target.object, &next); err != 0) return err;
    Edr_Obj_releaseHandle(doc, target.object);
    target.object = next;
    if (target.object == nullptr) return kNotFound;
  }
  int32_t type = 0;
  Edr_getDocType(doc, &type);
  bool pptx = type == kDocTypePptx;
  const char *preset = kind;
  if (pptx) {
    for (const KindName &k : kPptxKinds)
      if (std::strcmp(kind, k.asked) == 0) preset = k.preset;
  }
  HandleGuard shape(doc);
  long err = Edr_Primitive_drawing(doc, target.object, Edr_InsertPosition_LastChild, &shape.object, preset, style, x, y);
  // Must follow the creation, because the fill colour it reads comes with the new shape's inline
  // rule.
  if (err == 0) err = setFillOpacity(doc, shape.object);
  bool line = std::strcmp(kind, "Line") == 0;
  if (err == 0 && !line) err = addShapeText(doc, shape.object, pptx, std::strcmp(kind, "TextBox") == 0);
  // Without installed hooks the shape is inserted but not selected. A failing selection fails the
  // whole insertion.
  const Drawing_SelectionHooks *select = drawing::selectionHooks();
  if (err == 0 && select != nullptr && select->selectObject != nullptr)
    err = select->selectObject(doc, shape.object, kSelectShape);
  if (err == 0) Edr_setEditedFlag(doc, 1);
  return err;
}

// Turns a parsed drawing value into the property the drawing model keeps.
long valueCallback(int32_t *id, uint16_t *value, void *payload, void *, int *keep) {
  *keep = 1;
  // The payload's type depends on the property and value kind: a number here, a colour for the
  // colour properties, a text pointer for a string.
  auto *number = static_cast<int32_t *>(payload);
  // Identifier, value kind and payload are changed in place. Every path returns 0: an unusable
  // value clears keep, so it does not raise an error.
  switch (*id) {
    case P::Edr_Style_PropertyType_Drawing_fillColor:
    case P::Edr_Style_PropertyType_Drawing_lineColor:
      if (*value == V::Edr_Style_PropertyValue_Transparent) {
        Edr_Style_setStandardColor(static_cast<Edr_Style_Color *>(payload), kEdrStyle_StandardColorTransparent);
        *value = V::Edr_Style_PropertyValue_Kind_Color;
      }
      return 0;
    case P::Edr_Style_PropertyType_Drawing_fillOpacity:
    case P::Edr_Style_PropertyType_Drawing_lineOpacity:
      // The payload goes from 16.16 percent to a 16.16 fraction: 50% is 3276800, and divided by
      // 100 gives 32768, half of 65536. A value that is no percentage is not kept.
      if (*value != V::Edr_Style_PropertyValue_Kind_Percent) {
        *keep = 0;
        return 0;
      }
      *number /= 100;
      *value = V::Edr_Style_PropertyValue_Kind_Number;
      return 0;
    case P::Edr_Style_PropertyType_Drawing_lineWidth:
      // One inch is 72 * 12700 EMU. One point, 910 in 16.16 inches, gives emu 176 and 72 * 176 =
      // 12672; rounding to a multiple of 3175 restores the exact 12700. The product needs 64 bits,
      // as 3 inches times 12700 already exceeds 32.
      if (*value == V::Edr_Style_PropertyValue_Kind_Length) {
        // EMU, rounded to a quarter point (3175 EMU).
        int64_t emu = int64_t{*number} * 12700 / 65536;
        *number = static_cast<int32_t>((72 * emu + 1587) / 3175 * 3175);
        *value = V::Edr_Style_PropertyValue_Kind_Number;
      }
      return 0;
    // The whole part of the 16.16 number is kept, so 131072 becomes 2. The shift is done unsigned
    // to bring in zero bits.
    case P::Edr_Style_PropertyType_Drawing_lineDashing:
      *number = static_cast<int32_t>(static_cast<uint32_t>(*number) >> 16);
      return 0;
    // The pseudo-property does not outlive this case: "arrow" turns it into the line-end arrowhead
    // with the number 1, and anything else is dropped.
    case Edr_Drawing_EndDecorationProperty: {
      const char16_t *text = *value == V::Edr_Style_PropertyValue_Kind_String ? *static_cast<char16_t **>(payload)
                                                                               : nullptr;
      if (text == nullptr || ustrcmpchar(text, "arrow") != 0) {
        *keep = 0;
        return 0;
      }
      *id = P::Edr_Style_PropertyType_Drawing_lineEndArrowhead;
      *value = V::Edr_Style_PropertyValue_Kind_Number;
      // The text stays the parser's to free; the value now holds the number instead.
      *number = 1;
      return 0;
    }
    // Rotation, flip and other properties are kept exactly as parsed.
    default:
      return 0;
  }
}

}  // namespace

// The second column is the length of the name and must change with it. The header declares the
// array with 11 rows, the empty one included, so a new row needs the size changed there as well.
const CssParseOptionsRow Edr_Drawing_drawingProperty[11] = {
    {"end-decoration", 14, Edr_Drawing_EndDecorationProperty},
    {"line-color", 10, P::Edr_Style_PropertyType_Drawing_lineColor},
    {"line-opacity", 12, P::Edr_Style_PropertyType_Drawing_lineOpacity},
    {"line-type", 9, P::Edr_Style_PropertyType_Drawing_lineDashing},
    {"line-width", 10, P::Edr_Style_PropertyType_Drawing_lineWidth},
    {"fill-color", 10, P::Edr_Style_PropertyType_Drawing_fillColor},
    {"fill-opacity", 12, P::Edr_Style_PropertyType_Drawing_fillOpacity},
    {"shape-rotation", 14, P::Edr_Style_PropertyType_Drawing_rotation},
    {"shape-flip", 10, P::Edr_Style_PropertyType_Drawing_flip},
    {"shape-zorder", 12, 0},
    {"", 0, 0},
};

long Edr_Drawing_cssValueCallback(int32_t *id, uint16_t *value, void *payload, void *userData, int *keep) {
  return valueCallback(id, value, payload, userData, keep);
}

long Edr_Drawing_insertDrawing(Edr *doc, Edr_Object *slide, const char *kind, const char *style, int32_t x,
                               int32_t y) {
  // Checked before the transaction opens, so this return leaves none to close. The style is not
  // checked here but passed on as it is.
  if (doc == nullptr || slide == nullptr || kind == nullptr) return kMissing;
  if (long err = Edr_ChangeSet_startTransaction(doc); err != 0) return err;
  long err = insertShape(doc, slide, kind, style, x, y);
  // Cancelling takes back whatever insertShape had already added, and the caller gets the error
  // that caused it.
  if (err != 0) {
    Edr_ChangeSet_cancelTransaction(doc);
    return err;
  }
  return Edr_ChangeSet_stopTransaction(doc);
}

// Extends copies of both rules, so properties the shape already has under other identifiers
// remain. No transaction is opened here: if the inline half fails, the attribute rule set before
// it stays.
long Edr_Drawing_setShapeDefaults(Edr *doc, Edr_Object *shape) {
  RulePtr attributes;
  long err = copyRule(doc, shape, edr_groupstyle::kAttributeStyleRule, &attributes);
  if (err == 0) err = addKeyword(attributes.rule, P::Edr_Style_PropertyType_Drawing_fHaveAnchor, V::Edr_Style_PropertyValue_True);
  if (err == 0) err = setRule(doc, shape, edr_groupstyle::kAttributeStyleRule, &attributes);
  RulePtr inlineRule;
  if (err == 0) err = copyRule(doc, shape, edr_groupstyle::kInlineStyleRule, &inlineRule);
  if (err == 0) err = addNumber(inlineRule.rule, P::Edr_Style_PropertyType_Drawing_fillColor, kDefaultFillColour);
  if (err == 0) err = addNumber(inlineRule.rule, P::Edr_Style_PropertyType_Drawing_fNoLineDrawDash, 0);
  if (err == 0) err = addNumber(inlineRule.rule, P::Edr_Style_PropertyType_Drawing_fNoFillHitTest, 0);
  if (err == 0) err = setRule(doc, shape, edr_groupstyle::kInlineStyleRule, &inlineRule);
  return err;
}

long Edr_Drawing_parseCssToRule(Edr *doc, const char *text, size_t length, Edr_StyleRule **rule) {
  // The out argument is checked on its own, because it is cleared before the remaining checks so
  // that each later failure leaves it NULL.
  if (rule == nullptr) return kMissing;
  *rule = nullptr;
  if (doc == nullptr) return kMissing;
  RulePtr made;
  if (Edr_StyleRule_create(&made.rule) != 0) return kNoMemory;
  // Answered before the parser is looked up, so empty text succeeds even in an engine without one.
  if (text == nullptr || length == 0) {
    *rule = made.release();
    return 0;
  }
  WenaxContext *ctx = Edr_getWenaxContext(doc);
  const Dom_Style_CssParserFuncs *parser = ctx != nullptr ? ctx->cssParser : nullptr;
  // The parser table counts as present only with all three functions, although just parseLine is
  // called here.
  if (parser == nullptr || parser->getRule == nullptr || parser->propToEdrStyle == nullptr ||
      parser->parseLine == nullptr)
    return kNotFound;
  auto *wide = static_cast<char16_t *>(Pal_Mem_malloc((length + 1) * sizeof(char16_t)));
  if (wide == nullptr) return kNoMemory;
  // Each byte becomes one UTF-16 unit, so 0xE9 turns into U+00E9; multi-byte sequences are not
  // decoded. The cast to unsigned char keeps bytes above 0x7F from being sign-extended.
  for (size_t i = 0; i < length; ++i) wide[i] = static_cast<unsigned char>(text[i]);
  wide[length] = 0;
  CssParseOptions options{};
  options.valueHook = valueCallback;
  options.properties = Edr_Drawing_drawingProperty;
  // The count includes the empty last row.
  options.propertyCount = static_cast<int32_t>(std::size(Edr_Drawing_drawingProperty));
  long err = parser->parseLine(ctx, wide, length, &options, made.rule);
  // Freed before the result is looked at, so both outcomes release the buffer. On an error the
  // partly filled rule goes with its RulePtr.
  Pal_Mem_free(wide);
  if (err != 0) return err;
  *rule = made.release();
  return 0;
}

void Edr_Drawing_fillQueryServices(Edr_VisualServices *table) {
  // Only the three entries below are written; the rest of the table keeps what it had.
  if (table == nullptr) return;
  table->drawingFinaliseObj = Edr_Drawing_finaliseObj;
  table->drawingParseCssToRule = Edr_Drawing_parseCssToRule;
  table->drawingSetShapeDefaults = Edr_Drawing_setShapeDefaults;
}
