// The handlers of the section tables: a slide's or layout's master-shape switch, the common slide data with
// its background test, colour maps and their overrides, and the text styles of masters and of the
// presentation's default text style, whose rules are selected by section, placeholder and style name.
#include "slidetables.h"

#include "presentation/presentationml.h"

#include "edr/edr.h"
#include "edr/groupstyle.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "ooxml/ooxml_context.h"
#include "pal/mem.h"
#include "text/ustrutil.h"

#include <cstring>

// Handles the start and end events of a slide, layout or master part and turns them into styles
// and style rules on the section's drawing or in a style sheet. Handlers find their target through
// the section context kept as the parser's global user data, while a frame's own scratch record
// carries rules from its start handler to its end handler. Common slide data and text styles
// therefore work in pairs: the start creates empty rules, handlers in between fill them, and the
// end hands them on and destroys what is left. Errors are recorded on the parser, and a start
// handler does nothing once one is set.
const char Ppml_ClrMapRoles[] =
    "accent1\0accent2\0accent3\0accent4\0accent5\0accent6\0bg1\0bg2\0folHlink\0hlink\0tx1\0tx2\0";
// The position of a name in this list is the number stored in a colour map, just as the position
// in the role list is the slot it is stored in. Reordering either list changes the meaning of the
// maps. The last written NUL and the literal's own terminator together form the empty string that
// ends the list.
const char Ppml_ClrMapColours[] =
    "dk1\0lt1\0dk2\0lt2\0accent1\0accent2\0accent3\0accent4\0accent5\0accent6\0hlink\0folHlink\0";

namespace {

Ooxml_TagId pTag(const char *local) { return Ooxml_getBuiltInTagId(Ooxml_Ns_PresentationMain, local); }
Ooxml_TagId aTag(const char *local) { return Ooxml_getBuiltInTagId(Ooxml_Ns_DrawingMain, local); }

// Relies on the section parse having passed its Pptx_SectionContext as global user data; the cast
// is unchecked.
Pptx_SectionContext *sectionOf(Drml_Parser *frame) {
  return static_cast<Pptx_SectionContext *>(Drml_Parser_globalUserData(frame));
}

// Gives null when the parse has no OOXML context.
Edr *documentOf(Drml_Parser *frame) {
  Ooxml_Context *ooxml = Drml_Parser_ooxmlContext(frame);
  return ooxml != nullptr ? ooxml->document : nullptr;
}

// Styles are referred to by dictionary atom, so the name is entered in the document's dictionary
// first; a failure there leaves the group untouched.
long addStyleNamed(Edr *doc, Edr_Object *group, const char *name) {
  uint32_t atom = 0;
  long err = Edr_Dict_addCharString(doc, name, &atom);
  return err != 0 ? err : Edr_Obj_setGroupStyle(doc, group, atom);
}

// The scratch record of a p:cSld frame: its first five words are what the shape handlers below it read.
struct CSldScratch {
  // The order of these fields is a contract with the shape handlers, which read the record by
  // position.
  Edr *document;
  WenaxContext *context;
  Edr_Object *drawing;
  Edr_StyleRule *attributeRule;
  Edr_StyleRule *inlineRule;
};

// The scratch record of a text-style frame, which the level handlers fill.
struct TextStyleScratch {
  Edr *document;
  WenaxContext *context;
  // Slots 0 to 8 hold levels 1 to 9, and slot 9 holds the default level that the other nine are
  // merged onto.
  Edr_StyleRule *levelRules[10];
};

// Adds display: block to a rule, through a temporary property that is cleared whether or not the
// rule accepted it.
long addDisplayBlock(Edr_StyleRule *rule) {
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyType(&p, Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_Block);
  long err = Edr_StyleRule_addProperty(rule, &p);
  Edr_Style_clearProperty(&p);
  return err;
}

}  // namespace

void sldStart(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  // Master shapes are shown unless the attribute says "0" or "false"; an absent attribute or any
  // other value leaves them on.
  bool masterObjects = true;
  for (int i = 0; attributes != nullptr && attributes[i] != nullptr; i += 2) {
    if (std::strcmp(attributes[i], "showMasterSp") != 0) continue;
    const char *v = attributes[i + 1];
    masterObjects = !(std::strcmp(v, "0") == 0 || std::strcmp(v, "false") == 0);
  }
  Pptx_SectionContext *ctx = sectionOf(frame);
  if (masterObjects) Drml_Parser_checkError(frame, addStyleNamed(documentOf(frame), ctx->drawing, "MasterObjects"));
}

void cSldStart(Drml_Parser *frame, const char **) {
  if (Drml_Parser_checkError(frame, 0)) return;
  auto *scratch = static_cast<CSldScratch *>(Drml_Parser_userData(frame));
  // The record lives in the frame's user data, whose size the parser's caller chose, so it is
  // checked before anything is written through the pointer.
  if (scratch == nullptr || Drml_Parser_userDataSize(frame) < static_cast<int64_t>(sizeof(CSldScratch))) {
    Drml_Parser_checkError(frame, Ppml_Err_BadArgument);
    return;
  }
  Ooxml_Context *ooxml = Drml_Parser_ooxmlContext(frame);
  scratch->document = ooxml->document;
  scratch->context = ooxml->context;
  scratch->drawing = sectionOf(frame)->drawing;
  // Both rules start empty. Handlers below p:cSld may add to them, and cSldEnd attaches just those
  // that received something.
  long err = Edr_StyleRule_create(&scratch->attributeRule);
  if (err == 0) err = Edr_StyleRule_create(&scratch->inlineRule);
  Drml_Parser_checkError(frame, err);
}

void cSldEnd(Drml_Parser *frame) {
  auto *scratch = static_cast<CSldScratch *>(Drml_Parser_userData(frame));
  if (scratch == nullptr) return;
  Edr *doc = scratch->document;
  // After an earlier parse error nothing is attached, but control still reaches the destroy calls
  // below, so the two rules are freed on that path too.
  long err = Drml_Parser_checkError(frame, 0) ? 0 : (doc == nullptr ? Ppml_Err_BadArgument : 0);
  bool failed = Drml_Parser_checkError(frame, 0) != 0;
  if (!failed && err == 0) {
    if (scratch->inlineRule != nullptr && !Edr_StyleRule_isEmpty(scratch->inlineRule)) {
      err = Edr_Obj_setGroupInlineStyleRule(doc, scratch->drawing, scratch->inlineRule);
      // The rule now belongs to the group, so the pointer is cleared to keep the destroy call at
      // the end from freeing it.
      scratch->inlineRule = nullptr;
    }
    if (err == 0 && scratch->attributeRule != nullptr && !Edr_StyleRule_isEmpty(scratch->attributeRule)) {
      err = Edr_Obj_setGroupAttrStyleRule(doc, scratch->drawing, scratch->attributeRule);
      scratch->attributeRule = nullptr;
    }
    // A slide with a background of its own shows no master background.
    bool ownBackground = false;
    Edr_Object *child = nullptr;
    if (err == 0) err = Edr_Obj_getFirstChild(doc, scratch->drawing, &child);
    // Walks the drawing's direct children until one carries the Background style. The next sibling
    // is fetched before the current handle is released, since the walk needs the current child to
    // find it.
    while (err == 0 && child != nullptr && !ownBackground) {
      int has = 0;
      if (Edr_Obj_isGroup(doc, child)) err = Edr_Obj_hasStyle(doc, child, "Background", &has);
      ownBackground = has != 0;
      Edr_Object *next = nullptr;
      if (err == 0 && !ownBackground) err = Edr_Obj_getNextSibling(doc, child, &next);
      Edr_Obj_releaseHandle(doc, child);
      child = ownBackground ? nullptr : next;
    }
    Edr_Obj_releaseHandle(doc, child);
    if (err == 0 && !ownBackground) err = addStyleNamed(doc, scratch->drawing, "MasterBackground");
  }
  // What is destroyed here is a rule that stayed empty or was not reached because of an error; one
  // that was attached is already null.
  Edr_StyleRule_destroy(scratch->inlineRule);
  Edr_StyleRule_destroy(scratch->attributeRule);
  scratch->inlineRule = scratch->attributeRule = nullptr;
  if (err != 0) Drml_Parser_checkError(frame, err);
}

void Pptx_Common_clrMap(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  Ooxml_TagId tag = Drml_Parser_tagId(frame);
  // The same attribute format serves p:clrMap and a:overrideClrMapping, and the tag alone decides
  // which property receives the map.
  int32_t id = tag == pTag("clrMap")                ? Edr_Style_PropertyType_Drawing_clrMap
               : tag == aTag("overrideClrMapping") ? Edr_Style_PropertyType_Drawing_clrMapOverride
                                                    : 0;
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  auto *map = static_cast<uint32_t *>(Edr_Style_setPropertyArray(&p, id, Ppml_ClrMapCount, sizeof(uint32_t)));
  if (map == nullptr) {
    Drml_Parser_checkError(frame, Ppml_Err_NoMemory);
    return;
  }
  for (int i = 0; attributes != nullptr && attributes[i] != nullptr; i += 2) {
    int role = Ustring_findString(Ppml_ClrMapRoles, attributes[i]);
    int colour = Ustring_findString(Ppml_ClrMapColours, attributes[i + 1]);
    // Both names must be known for the pair to count; others are skipped. For example bg1="lt1"
    // finds role 6 and colour 1, so map[6] becomes 1, and tx1="dk1" sets map[10] to 0.
    if (role >= 0 && colour >= 0) map[role] = static_cast<uint32_t>(colour);
  }
  Edr *doc = documentOf(frame);
  Edr_Object *drawing = sectionOf(frame)->drawing;
  Edr_StyleRule *rule = nullptr;
  long err = Edr_Obj_getGroupAttrStyleRule(doc, drawing, &rule);
  // An existing attribute rule is extended, so properties set earlier on the drawing stay; a new
  // rule is made when there is none.
  if (err == 0 && rule == nullptr) err = Edr_StyleRule_create(&rule);
  if (err == 0) err = Edr_StyleRule_addProperty(rule, &p);
  if (err == 0) {
    err = Edr_Obj_setGroupAttrStyleRule(doc, drawing, rule);
    // Cleared after the hand-over so that the destroy below acts on a rule only when an earlier
    // step failed.
    rule = nullptr;
  }
  Edr_StyleRule_destroy(rule);
  // The rule holds a copy of the array; this one is freed.
  Edr_Style_destroyProperty(&p);
  if (err != 0) Drml_Parser_checkError(frame, err);
}

void clrMapStart(Drml_Parser *frame, const char **attributes) { Pptx_Common_clrMap(frame, attributes); }
void overrideClrMappingStart(Drml_Parser *frame, const char **attributes) { Pptx_Common_clrMap(frame, attributes); }

// The master's mapping is taken over unchanged, so no map is stored: the MasterScheme style on the
// drawing records the choice.
void masterClrMappingStart(Drml_Parser *frame, const char **) {
  if (Drml_Parser_checkError(frame, 0)) return;
  Drml_Parser_checkError(frame, addStyleNamed(documentOf(frame), sectionOf(frame)->drawing, "MasterScheme"));
}

// ---- Text styles ----------------------------------------------------------------------------------------------

namespace {

enum class TextStyleKind { None, Title, Body, Other, Default };

TextStyleKind kindOf(Drml_Parser *frame) {
  Ooxml_TagId tag = Drml_Parser_tagId(frame);
  if (tag == pTag("titleStyle")) return TextStyleKind::Title;
  if (tag == pTag("bodyStyle")) return TextStyleKind::Body;
  if (tag == pTag("otherStyle")) return TextStyleKind::Other;
  if (tag == pTag("defaultTextStyle")) return TextStyleKind::Default;
  return TextStyleKind::None;
}

TextStyleScratch *textScratchOf(Drml_Parser *frame) {
  // Returns null for a record that is too small, which the start handler reports as a bad argument
  // and the end handler treats as nothing to do.
  if (Drml_Parser_userDataSize(frame) < static_cast<int64_t>(sizeof(TextStyleScratch))) return nullptr;
  return static_cast<TextStyleScratch *>(Drml_Parser_userData(frame));
}

// Nulls each slot as it goes, so a second call on the same record is harmless.
void destroyLevelRules(TextStyleScratch *scratch) {
  for (Edr_StyleRule *&rule : scratch->levelRules) {
    Edr_StyleRule_destroy(rule);
    rule = nullptr;
  }
}

// Adds the ten rules' merged copies (and for the default text style the bare level rules) to the sheet.
long addTextStyleRules(Edr *doc, Edr_StyleSheet *sheet, TextStyleScratch *scratch, uint32_t sectionAtom,
                       const char *styleName) {
  uint32_t nameAtom = 0;
  long err = styleName != nullptr ? Edr_Dict_addCharString(doc, styleName, &nameAtom) : 0;
  Edr_StyleRule *&defaultLevel = scratch->levelRules[9];
  // Display: block goes into the default level before the loop copies it, which gives it to all
  // nine merged rules at once.
  if (err == 0) err = addDisplayBlock(defaultLevel);
  uint32_t placeholderAtom = 0;
  // A rule tied to a section or a style name is for placeholders (PH); with neither, it is the
  // presentation default and selects NPH.
  if (err == 0) err = Edr_Dict_addCharString(doc, sectionAtom != 0 || styleName != nullptr ? "PH" : "NPH", &placeholderAtom);
  for (int n = 1; err == 0 && n <= 9; n++) {
    uint32_t levelAtom = 0;
    char levelName[16];
    std::memcpy(levelName, "TxLevel-", 8);
    // The level digit goes right after the eight copied characters, so n = 3 gives "TxLevel-3".
    // One digit is enough as n stops at 9.
    levelName[8] = static_cast<char>('0' + n);
    levelName[9] = '\0';
    err = Edr_Dict_addCharString(doc, levelName, &levelAtom);
    // The default text style also gets a rule with the level type as its sole selector and just
    // display: block, so that a level is a block even where no PH or NPH selector matches.
    if (err == 0 && sectionAtom == 0 && styleName == nullptr) {
      Edr_StyleRule *bare = nullptr;
      err = Edr_StyleRule_create(&bare);
      if (err == 0) err = Edr_StyleRule_setTypeSelector(bare, levelAtom);
      if (err == 0) err = addDisplayBlock(bare);
      if (err == 0) err = Edr_StyleSheet_addRule(sheet, &bare);
      Edr_StyleRule_destroy(bare);
    }
    Edr_StyleRule *merged = nullptr;
    // The copy starts from the default level, then the level's own properties are added through
    // changeRuleHelper. The order matters, because the level refines the default and not the
    // reverse.
    if (err == 0) err = Edr_StyleRule_copy(&merged, defaultLevel);
    if (err == 0 && scratch->levelRules[n - 1] != nullptr)
      err = Edr_StyleRule_foreachProperty(scratch->levelRules[n - 1], changeRuleHelper, merged);
    if (err == 0 && sectionAtom != 0) err = Edr_StyleRule_addSelector(merged, sectionAtom, 0, 1);
    if (err == 0) err = Edr_StyleRule_addSelector(merged, placeholderAtom, 0, 1);
    if (err == 0 && nameAtom != 0) err = Edr_StyleRule_addSelector(merged, nameAtom, 0, 1);
    if (err == 0) err = Edr_StyleRule_setTypeSelector(merged, levelAtom);
    if (err == 0) err = Edr_StyleSheet_addRule(sheet, &merged);
    Edr_StyleRule_destroy(merged);
  }
  return err;
}

}  // namespace

// Builds the default rules when there is no text style to read: ten empty rules go through the
// same merge, so the sheet still gets its bare and NPH rules for levels 1 to 9.
long Ppml_addEmptyDefaultTextStyle(Edr *document, Edr_StyleSheet *sheet) {
  TextStyleScratch scratch{document, nullptr, {}};
  long err = 0;
  for (Edr_StyleRule *&rule : scratch.levelRules)
    if (err == 0) err = Edr_StyleRule_create(&rule);
  if (err == 0) err = addTextStyleRules(document, sheet, &scratch, 0, nullptr);
  destroyLevelRules(&scratch);
  return err;
}

// The callback of the property walk in addTextStyleRules: it puts one property into the target
// rule passed as user data. Whether that changed the rule is of no interest here, so the flag is
// dropped.
long changeRuleHelper(Edr_Style_Property *property, int, void *rule, int *) {
  int changed = 0;
  return Edr_StyleRule_addPropertyUnique(static_cast<Edr_StyleRule *>(rule), property, &changed);
}

// Prepares the ten rules for the level handlers. Creation stops at the first failure and leaves
// the later slots as they were, which is why the end handler tests all ten before using them.
void Pptx_Common_textStyleStart(Drml_Parser *frame) {
  if (Drml_Parser_checkError(frame, 0) || kindOf(frame) == TextStyleKind::None) return;
  TextStyleScratch *scratch = textScratchOf(frame);
  if (scratch == nullptr) {
    Drml_Parser_checkError(frame, Ppml_Err_BadArgument);
    return;
  }
  Ooxml_Context *ooxml = Drml_Parser_ooxmlContext(frame);
  scratch->document = ooxml->document;
  scratch->context = ooxml->context;
  long err = 0;
  for (Edr_StyleRule *&rule : scratch->levelRules)
    if (err == 0) err = Edr_StyleRule_create(&rule);
  Drml_Parser_checkError(frame, err);
}

// Merges the collected levels into the right sheet: the presentation's sheet for the default text
// style, the section's own for title, body and other styles. The scratch rules are destroyed on
// success and on error alike, since the sheet receives copies.
void Pptx_Common_textStyleEnd(Drml_Parser *frame) {
  TextStyleKind kind = kindOf(frame);
  TextStyleScratch *scratch = textScratchOf(frame);
  if (scratch == nullptr || kind == TextStyleKind::None) return;
  bool complete = true;
  for (Edr_StyleRule *rule : scratch->levelRules) complete = complete && rule != nullptr;
  if (!Drml_Parser_checkError(frame, 0) && complete) {
    Edr *doc = scratch->document;
    Edr_StyleSheet **sheet = nullptr;
    uint32_t sectionAtom = 0;
    const char *name = nullptr;
    if (kind == TextStyleKind::Default) {
      sheet = Ppml_presentationSheetOf(frame);
    } else {
      Pptx_SectionContext *section = sectionOf(frame);
      sheet = &section->styleSheet;
      sectionAtom = section->sectionAtom;
      name = kind == TextStyleKind::Title ? "TxTitle" : kind == TextStyleKind::Body ? "TxBody" : "TxOther";
    }
    long err = sheet == nullptr ? Ppml_Err_BadArgument : 0;
    // The sheet is made on first use and stored through the pointer, so later text styles of the
    // same owner add to it.
    if (err == 0 && *sheet == nullptr) err = Edr_StyleSheet_create(doc, Edr_StyleSheet_Origin_Author, sheet);
    if (err == 0) err = addTextStyleRules(doc, *sheet, scratch, sectionAtom, name);
    if (err != 0) Drml_Parser_checkError(frame, err);
  }
  destroyLevelRules(scratch);
}

void titleStyleStart(Drml_Parser *frame, const char **) { Pptx_Common_textStyleStart(frame); }
void titleStyleEnd(Drml_Parser *frame) { Pptx_Common_textStyleEnd(frame); }
void bodyStyleStart(Drml_Parser *frame, const char **) { Pptx_Common_textStyleStart(frame); }
void bodyStyleEnd(Drml_Parser *frame) { Pptx_Common_textStyleEnd(frame); }
void otherStyleStart(Drml_Parser *frame, const char **) { Pptx_Common_textStyleStart(frame); }
void otherStyleEnd(Drml_Parser *frame) { Pptx_Common_textStyleEnd(frame); }
