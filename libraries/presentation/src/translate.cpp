// The PPTX import driver: the presentation part with its theme and table styles, the slide size and the
// lists of masters and slides, the presentation style sheet, then the masters, layouts and slides, and what
// a successful import installs on the document.
#include "presentation/presentationml.h"

#include "presentation/ppml_translate.h"
#include "presentation/ppml_edit.h"

#include "agents/agent_list.h"
#include "drawing/drawinginfo.h"
#include "drawingml/drawingml_hooks.h"
#include "drawingml/drml_tables.h"
#include "drawingml/drml_theme_parser.h"
#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/save.h"
#include "edr/sections.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "ooxml/ooxml_context.h"
#include "package/opc.h"
#include "pal/context.h"
#include "pal/fixedmath.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "pal/veneers.h"
#include "properties/properties.h"
#include "text/ustrdict.h"
#include "pal/arraylist.h"

#include <cstdlib>
#include <cstring>

// The names are separated by zero bytes, and the written zero at the end together with the
// literal's own leaves an empty entry after TxTitle. Constants such as Ppml_Atom_TxLevel1 are the
// atoms these names receive, so the list and the constants have to be changed together.
const char Ppml_DictionarySeed[] =
    "Animation\0Block\0DefaultText\0Drawing\0MasterBackground\0MasterObjects\0MasterScheme\0Ole\0Slide\0TxBody\0"
    "TxLevel-1\0TxLevel-2\0TxLevel-3\0TxLevel-4\0TxLevel-5\0TxLevel-6\0TxLevel-7\0TxLevel-8\0TxLevel-9\0"
    "TxOther\0TxTitle\0";

// Slide sizes come as text in English Metric Units. Text that is no number gives 0, and values
// outside the range are held to 0 and INT32_MAX before the narrowing cast. A cx of 9144000, at
// 914400 units to the inch, is 10 inches.
int32_t Ppml_emuToInches(const char *text) {
  if (text == nullptr) return 0;
  long long emu = std::strtoll(text, nullptr, 10);
  if (emu > INT32_MAX) emu = INT32_MAX;
  if (emu < 0) emu = 0;
  return FixedMath_divRounded(static_cast<int32_t>(emu), Ppml_EmuPerInch);
}

namespace {

constexpr const char *kEditableKey = "VorlixConfig_docEditable";
constexpr int32_t kPageOnDemandClass = 4;
// The front part of a relationship type; findRelOfType puts a suffix such as "theme" behind it and
// compares the whole string.
constexpr const char *kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
constexpr const char *kChoice = "p14";

Ooxml_TagId pTag(const char *local) { return Ooxml_getBuiltInTagId(Ooxml_Ns_PresentationMain, local); }

// Valid only in handlers of the presentation part, whose parse passes the context as user data.
// The theme and table style parses pass their own parser state, where this cast would be wrong.
Pptx_PresentationContext *contextOf(Drml_Parser *frame) {
  return static_cast<Pptx_PresentationContext *>(Drml_Parser_globalUserData(frame));
}

void presentationParser(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  for (int i = 0; attributes != nullptr && attributes[i] != nullptr; i += 2) {
    if (std::strcmp(attributes[i], "firstSlideNum") == 0) {
      // Without the attribute the number stays at the 1 set in translatePresentation. The other
      // attributes of the element are of no interest, hence the early return.
      contextOf(frame)->firstSlideNumber = Pal_atoi(attributes[i + 1]);
      return;
    }
  }
}

// A missing cx or cy leaves the default size for that side in place; one that is present but not a
// number sets it to 0.
void sldSz(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  Pptx_PresentationContext *ctx = contextOf(frame);
  for (int i = 0; attributes != nullptr && attributes[i] != nullptr; i += 2) {
    if (std::strcmp(attributes[i], "cx") == 0) ctx->slideWidth = Ppml_emuToInches(attributes[i + 1]);
    else if (std::strcmp(attributes[i], "cy") == 0) ctx->slideHeight = Ppml_emuToInches(attributes[i + 1]);
  }
}

void defaultTextStyleStart(Drml_Parser *frame, const char **) { Pptx_Common_textStyleStart(frame); }
void defaultTextStyleEnd(Drml_Parser *frame) {
  // Tells addPresentationRules that the file brought its own default text style, so that no empty
  // one is added.
  contextOf(frame)->defaultTextStyleRead = 1;
  Pptx_Common_textStyleEnd(frame);
}

// The presentation part's table: root, presentation node, list node.
struct PresentationTables {
  // The nodes point at the row arrays and the rows back at the nodes, all inside this object. It
  // must therefore stay where it was built, uncopied, until the parse that uses it is over.
  Drml_Parser_TableNode root, presentation, list;
  Drml_Parser_TableRow rootRows[1], presentationRows[4], listRows[2];

  explicit PresentationTables(Drml_Parser_Tables *drawingTables) {
    rootRows[0] = {pTag("presentation"), presentationParser, nullptr, &presentation};
    // Masters and slides share one list node, and both kinds of entry go to Ppml_newSlide.
    presentationRows[0] = {pTag("sldIdLst"), nullptr, nullptr, &list};
    presentationRows[1] = {pTag("sldMasterIdLst"), nullptr, nullptr, &list};
    presentationRows[2] = {pTag("sldSz"), sldSz, nullptr, nullptr};
    // The levels of the default text style are read with the node of the drawing tables, so those
    // tables must outlive this object.
    presentationRows[3] = {pTag("defaultTextStyle"), defaultTextStyleStart, defaultTextStyleEnd, &drawingTables->lvl};
    listRows[0] = {pTag("sldId"), Ppml_newSlide, nullptr, nullptr};
    listRows[1] = {pTag("sldMasterId"), Ppml_newSlide, nullptr, nullptr};
    root = {0, nullptr, 1, rootRows};
    presentation = {0, nullptr, 4, presentationRows};
    list = {0, nullptr, 2, listRows};
  }
};

// The first presentation relationship whose type is exactly the transitional type of the suffix.
long findRelOfType(Opc_Rels *rels, const char *suffix, char16_t **target) {
  *target = nullptr;
  // No relationships, like no match further down, is success with a null target; the caller
  // decides whether that is an error.
  if (rels == nullptr) return 0;
  char type[128];
  Pal_snprintf(type, sizeof type, "%s%s", kRelNs, suffix);
  // The theme and the table styles are looked for in the same open list, so a search has to start
  // from its beginning and not where the last one stopped.
  Opc_Rels_rewind(rels);
  for (;;) {
    Opc_Rel *rel = nullptr;
    long err = Opc_Rels_readRel(rels, &rel);
    if (err != 0 || rel == nullptr) return err;
    // The name found belongs to the caller, who frees it with Pal_Mem_free.
    if (ustrcmpchar(Opc_Rel_getType(rel), type) == 0) return Ooxml_Opc_getAbsoluteRelTarget(rel, target);
  }
}

// Parses one part. The user data is what the handlers get back from Drml_Parser_globalUserData, so
// it has to fit the handlers reached from root.
long parseWith(Pptx_PresentationContext *ctx, void *userData, const char16_t *name, Drml_Parser_TableNode *root,
               Drml_Parser_Tables *tables) {
  long err = Drml_Parser_parse(userData, name, ctx->prefixes, ctx->ooxml, ctx->ooxml->package, ctx->rels, nullptr,
                               root, tables, nullptr, kChoice);
  // Namespace prefixes belong to the part that declared them; the table is emptied, after a failed
  // parse too, before another part uses it.
  Ooxml_clearPrefixTable(ctx->prefixes);
  return err;
}

long translateTheme(Pptx_PresentationContext *ctx, Drml_Parser_Tables *tables) {
  Drml_Theme_Parser_initialise(&ctx->themeParser, ctx->document);
  // Set as soon as the parser state exists, so that destroyContext finalises it even if the steps
  // below fail.
  ctx->themeLive = 1;
  char16_t *name = nullptr;
  long err = findRelOfType(ctx->rels, "theme", &name);
  // A theme is required, so a missing relationship ends the import. Table styles, in contrast, may
  // be absent.
  if (err == 0 && name == nullptr) err = Ppml_Err_NoRelationship;
  if (err == 0) err = parseWith(ctx, &ctx->themeParser, name, &tables->theme, tables);
  Pal_Mem_free(name);
  return err;
}

long translateTableStyles(Pptx_PresentationContext *ctx, Drml_Parser_Tables *tables) {
  long err = Drml_TableStyles_Parser_initialise(&ctx->tableStylesParser, ctx->document);
  if (err != 0) return err;
  // Set after the initialise call has succeeded; a state that failed to start is not finalised.
  ctx->tableStylesLive = 1;
  char16_t *name = nullptr;
  err = findRelOfType(ctx->rels, "tableStyles", &name);
  if (err == 0 && name != nullptr) err = parseWith(ctx, &ctx->tableStylesParser, name, &tables->tableStyles, tables);
  Pal_Mem_free(name);
  if (err == 0 && name != nullptr && ctx->tableStylesParser.styles != nullptr) {
    // Ownership moves here: the old list goes, the context's list takes over the parsed styles,
    // and the parser's pointer is cleared so that finalising it does not destroy them.
    // addPresentationRules reads them from there.
    ArrayListStruct_destroy(&ctx->ooxml->list);
    ctx->ooxml->list = ctx->tableStylesParser.styles;
    ctx->tableStylesParser.styles = nullptr;
  }
  return err;
}

// Adds the rule to the presentation sheet, which takes it; a rule not taken is destroyed.
long addRule(Pptx_PresentationContext *ctx, Edr_StyleRule *rule, long err) {
  // The error of the steps that built the rule is passed in, so callers can end with this call
  // whatever happened; a rule that failed on the way is not added but is still destroyed.
  if (err == 0) err = Edr_StyleSheet_addRule(ctx->styleSheet, &rule);
  Edr_StyleRule_destroy(rule);
  return err;
}

// The property is cleared whether or not the rule accepted it, which leaves it ready to be set
// again by the caller.
long addProperty(Edr_StyleRule *rule, Edr_Style_Property *p) {
  long err = Edr_StyleRule_addProperty(rule, p);
  Edr_Style_clearProperty(p);
  return err;
}

// Gives groups of type Slide their size, block display, first page number, palette and base font
// size. It needs the presentation part and the theme to have been read, because its values come
// from both.
long addSlideRule(Pptx_PresentationContext *ctx) {
  Edr_StyleRule *rule = nullptr;
  long err = Edr_StyleRule_create(&rule);
  if (err != 0) return err;
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyLength(&p, Edr_Style_PropertyType_Width, ctx->slideWidth);
  err = addProperty(rule, &p);
  Edr_Style_setPropertyLength(&p, Edr_Style_PropertyType_Height, ctx->slideHeight);
  if (err == 0) err = addProperty(rule, &p);
  Edr_Style_setPropertyType(&p, Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_Block);
  if (err == 0) err = addProperty(rule, &p);
  Edr_Style_setPropertyNumber(&p, Edr_Style_PropertyType_WenaxPageNumberStart, ctx->firstSlideNumber);
  if (err == 0) err = addProperty(rule, &p);
  if (err == 0 && ctx->themeParser.palette != nullptr) {
    // The rule takes a copy of the theme's palette, which the theme state keeps.
    Edr_Style_setPropertyPalette(&p, ctx->themeParser.palette);
    err = Edr_StyleRule_addProperty(rule, &p);
    // Reset with initialise and not with clear, because the palette in the property still belongs
    // to the theme parser. For the same reason addProperty, which clears, is not used here.
    Edr_Style_initialiseProperty(&p);
  }
  Edr_Style_setPropertyLength(&p, Edr_Style_PropertyType_FontSize, Ppml_BaseFontSize);
  if (err == 0) err = addProperty(rule, &p);
  if (err == 0) err = Edr_StyleRule_setTypeSelector(rule, Ppml_Atom_Slide);
  return addRule(ctx, rule, err);
}

// Groups of type Drawing get the drawing display together with what the parsed theme puts on the
// rule.
long addDrawingRule(Pptx_PresentationContext *ctx) {
  Edr_StyleRule *rule = nullptr;
  long err = Edr_StyleRule_create(&rule);
  if (err != 0) return err;
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyType(&p, Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_Drawing);
  err = addProperty(rule, &p);
  if (err == 0) err = Drml_Theme_apply(rule, &ctx->themeParser);
  if (err == 0) err = Edr_StyleRule_setTypeSelector(rule, Ppml_Atom_Drawing);
  return addRule(ctx, rule, err);
}

// The style's id becomes the atom that the rule selects on, so a style is found by its id as a
// group type.
long addTableStylesRule(const Drml_TableStyle *style, Pptx_PresentationContext *ctx) {
  uint32_t atom = 0;
  long err = Edr_Dict_addCharString(ctx->document, style->styleId != nullptr ? style->styleId : "", &atom);
  if (err != 0) return err;
  Edr_StyleRule *rule = nullptr;
  err = Edr_StyleRule_create(&rule);
  if (err != 0) return err;
  err = Edr_StyleRule_setTypeSelector(rule, atom);
  if (err == 0) err = Drml_TableStyle_apply(rule, style);
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyType(&p, Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_Table);
  if (err == 0) err = addProperty(rule, &p);
  return addRule(ctx, rule, err);
}

// Called after the presentation part is parsed, since the defaultTextStyleRead flag and the slide
// size are not known earlier.
long addPresentationRules(Pptx_PresentationContext *ctx) {
  // Without a default text style the paragraphs of shapes that are no placeholders would run together.
  long err = ctx->defaultTextStyleRead ? 0 : Ppml_addEmptyDefaultTextStyle(ctx->document, ctx->styleSheet);
  if (err == 0) err = addSlideRule(ctx);
  if (err == 0) err = addDrawingRule(ctx);
  ArrayListStruct *styles = ctx->ooxml->list;
  int32_t count = styles != nullptr ? ArrayListStruct_size(styles) : 0;
  for (int32_t i = 0; err == 0 && i < count; i++) {
    void *record = ArrayListStruct_getPtr(styles, i, nullptr);
    // Empty places in the list are skipped. Whatever code a failing style returned, it is answered
    // as Ppml_Err_NoMemory, and the loop ends there.
    if (record != nullptr && addTableStylesRule(static_cast<const Drml_TableStyle *>(record), ctx) != 0)
      err = Ppml_Err_NoMemory;
  }
  return err;
}

// Copes with a context that was only partly set up: the context is allocated zeroed, so the flags
// and null pointers tell which members have something to release.
void destroyContext(Pptx_PresentationContext *ctx) {
  if (ctx == nullptr) return;
  if (ctx->themeLive) Drml_Theme_Parser_finalise(&ctx->themeParser);
  if (ctx->tableStylesLive) Drml_TableStyles_Parser_finalise(&ctx->tableStylesParser);
  Ooxml_clearPrefixTable(ctx->prefixes);
  if (ctx->rels != nullptr) Opc_Rels_close(ctx->rels);
  if (ctx->styleSheet != nullptr) Edr_StyleSheet_destroy(ctx->styleSheet);
  Pal_Mem_free(ctx);
}

// Steps 4 to 13: the presentation part and what it names, up to the installed presentation sheet.
long translatePresentation(Ooxml_Context *ooxml, Edr_Object *root) {
  Edr *doc = ooxml->document;
  auto *ctx = static_cast<Pptx_PresentationContext *>(Pal_Mem_calloc(1, sizeof(Pptx_PresentationContext)));
  Drml_Parser_Tables *tables = Drml_Parser_Tables_create();
  long err = ctx == nullptr || tables == nullptr ? Ppml_Err_NoMemory : 0;
  if (err == 0) {
    ctx->ooxml = ooxml;
    ctx->document = doc;
    ctx->root = root;
    // These defaults hold when the presentation part has no sldSz or firstSlideNum; they must be
    // in place before it is parsed.
    ctx->slideWidth = Ppml_DefaultSlideWidth;
    ctx->slideHeight = Ppml_DefaultSlideHeight;
    ctx->firstSlideNumber = 1;
    // A dictionary already on the document is kept. A new one belongs to the document once it is
    // set and is destroyed here if setting it fails.
    if (!Edr_hasStringDictionary(doc)) {
      Ustrdict *dictionary = Ustrdict_create(Ppml_DictionarySeed);
      err = dictionary == nullptr ? Ppml_Err_NoMemory : Edr_setStringDictionary(doc, dictionary);
      if (err != 0) Ustrdict_destroy(dictionary);
    }
  }
  // Shapes without a preset are drawn as rectangles; layout looks the name up under the read lock and cannot
  // add it then.
  uint32_t rect = 0;
  if (err == 0) err = Edr_Dict_addCharString(doc, "rect", &rect);
  if (err == 0) err = Edr_StyleSheet_create(doc, Edr_StyleSheet_Origin_Author, &ctx->styleSheet);
  if (err == 0) err = Edr_DrawingInfo_create(doc, nullptr, 0);
  char16_t *mainPart = nullptr;
  if (err == 0) err = Ooxml_Opc_getMainTargetName(ooxml->package, "officeDocument", &mainPart);
  if (err == 0) {
    // A presentation part without relationships names no theme: the theme step answers for it.
    err = Opc_Rels_open(ooxml->package, mainPart, &ctx->rels);
    if (err == Opc_Err_NoSuchPart) {
      // With null relationships findRelOfType finds nothing, so translateTheme returns
      // Ppml_Err_NoRelationship.
      ctx->rels = nullptr;
      err = 0;
    }
  }
  if (err == 0) err = translateTheme(ctx, tables);
  if (err == 0) err = translateTableStyles(ctx, tables);
  if (err == 0) {
    PresentationTables presentation(tables);
    err = parseWith(ctx, ctx, mainPart, &presentation.root, tables);
  }
  if (err == 0) err = addPresentationRules(ctx);
  if (err == 0) {
    err = Edr_addStyleSheet(doc, ctx->styleSheet);
    // The document now has the sheet; the pointer is cleared so that destroyContext does not
    // destroy it as well.
    if (err == 0) ctx->styleSheet = nullptr;
  }
  // Success and failure both pass through this clean-up, which is why the steps above test err
  // instead of returning.
  Pal_Mem_free(mainPart);
  Drml_Parser_Tables_destroy(tables);
  destroyContext(ctx);
  return err;
}

}  // namespace

// Returns the address of the context's sheet pointer, not the sheet. The user data is cast without
// a check, so the frame must come from the parse of the presentation part.
Edr_StyleSheet **Ppml_presentationSheetOf(Drml_Parser *frame) {
  auto *ctx = static_cast<Pptx_PresentationContext *>(Drml_Parser_globalUserData(frame));
  return ctx != nullptr ? &ctx->styleSheet : nullptr;
}

long Presentationml_initialise(WenaxContext *context, DocumentAgent *agent) {
  if (context == nullptr || agent == nullptr) return Ppml_Err_BadArgument;
  agent->translatePage = Presentationml_Direct_translatePage;
  agent->finaliseContext = Presentationml_Direct_cleanupContext;
  // Every shape group the DrawingML importer makes records the element it came from, for the save.
  Drawingml_Hooks hooks = *Drawingml_getHooks();
  hooks.setSaveShapeTag = Pptx_Save_Slide_setSaveShapeTag;
  Drawingml_installHooks(&hooks);
  return 0;
}

void Presentationml_finalise(void) {}

long Presentationml_translateDoc(Ooxml_Context *ooxml) { return Presentationml_Direct_translateDoc(ooxml); }

// Has nothing to do, because translateDoc reads the slides in full.
long Presentationml_Direct_translatePage(Edr *, Edr_Object *) { return 0; }

long Presentationml_Direct_cleanupContext(Edr *) { return 0; }

long Presentationml_Direct_translateDoc(Ooxml_Context *ooxml) {
  if (ooxml == nullptr || ooxml->document == nullptr) return Ppml_Err_BadArgument;
  Edr *doc = ooxml->document;
  WenaxContext *engine = ooxml->context;
  // A missing property counts as 1, so the document gets the page-on-demand class and its agent
  // context only when the property is 0. Without an engine context the question is not asked.
  if (engine != nullptr && Pal_Properties_getInt(engine, engine->properties, kEditableKey, 1) == 0) {
    Edr_Class_set(doc, kPageOnDemandClass);
    Edr_setAgentContext(doc, doc);
  }
  long err = Edr_setDocType(doc, Ppml_DocType);
  Edr_Object *root = nullptr;
  if (err == 0) err = Edr_getRoot(doc, &root);
  if (err == 0) err = translatePresentation(ooxml, root);
  // The masters, then the layouts their parts listed.
  for (int pass = 0; err == 0 && pass < 2; pass++) err = Edr_iterateMasterPages(doc, translateMasterCallback, ooxml);
  // The slides: each marked for the SmartArt reader before it is read, which never fails the import. A slide
  // that fails keeps its error for the import's answer while the slides after it are still read.
  Edr_Object *slide = nullptr;
  long slideErr = 0;
  if (err == 0) err = Edr_Obj_getFirstChild(doc, root, &slide);
  while (err == 0 && slide != nullptr) {
    (void)Ppml_smartArtPrePass(ooxml, slide);
    long translated = translateSection(ooxml, slide);
    if (slideErr == 0) slideErr = translated;
    // Done after each slide, failed or not, so that one slide's SmartArt details are not found
    // while the next is read.
    Ooxml_Context_releaseSmartArtInfo(ooxml);
    Edr_Object *next = nullptr;
    // The next slide is fetched while the handle of this one is still held. An error here, unlike
    // one from reading a slide, ends the loop.
    err = Edr_Obj_getNextSibling(doc, slide, &next);
    Edr_Obj_releaseHandle(doc, slide);
    slide = next;
  }
  Edr_Obj_releaseHandle(doc, slide);
  // A failed slide counts from here on: the save indexes, the save callback and the editing
  // callbacks are then not installed, although the other slides were read.
  if (err == 0) err = slideErr;
  if (err == 0) err = Pptx_Save_Slide_assignIndexes(doc, root);
  if (err == 0) err = Edr_setSaveAsCallback(doc, Ppml_Save_callback);
  if (err == 0) err = setDirectDocumentEditCallbacks(doc);
  Edr_Obj_releaseHandle(doc, root);
  return err;
}
