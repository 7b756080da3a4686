// Master pages of the sections: each referenced header or footer part is parsed into a numbered master-page
// group in a context of its own, then the section's rule names the master pages of its pages. Also the
// roots of header and footer parts and the change of section properties.
#include "wordml/headerfooter.h"

#include "wordml/body.h"
#include "wordml/hooks.h"
#include "wordml/parse_state.h"
#include "wordml/saveback.h"
#include "wordml/schema.h"
#include "wordml/settings.h"
#include "wordml/stsh.h"
#include "wordml/wordml.h"

#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/sections.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "ml_util.h"
#include "ooxml/ooxml_context.h"
#include "package/opc.h"
#include "pal/mem.h"
#include "pal/stack.h"
#include "pal/ustr.h"
#include "pal/veneers.h"
#include "rule_props.h"

#include <cstring>

namespace {

// The hook table must exist before this is called, as the pointer is used without a test. Single
// entries may be null and are tested where they are used.
const Wordml_Hooks &hooks() { return *Wordml_getHooks(); }

using wordml_ml::globalOf;

Ooxml_TagId wordTag(Drml_Parser *frame, const char *local) { return wordml_ml::wTag(frame, local); }

bool parentIs(Drml_Parser *frame, const char *local) {
  Ooxml_TagId parent = Document_parentTagId(frame);
  // The test for no parent comes first, so a missing parent cannot equal a name that has no tag.
  return parent != Ooxml_TagId_None && parent == wordTag(frame, local);
}

// The main parts of the OpenDocument importer use a styles part of this name for their master pages.
constexpr char16_t kOdtStylesPart[] = u"/styles.xml";
// The choice of markup-compatibility alternatives taken in header and footer parts, as in the main part.
constexpr const char *kAcceptedChoice = "wpi";

// The kind prefixes of an OpenDocument reference, matched in this order, with the master-page child each
// wants.
struct OdtKind {
  const char *prefix;
  const char *element;
};
// The prefix is what a reference starts with and the element is the child of the master page to
// read. They differ for the normal kinds, where "header_normal" stands for the element "header".
constexpr OdtKind kOdtKinds[] = {
    {"header_first", "header_first"}, {"header_left", "header_left"}, {"header_normal", "header"},
    {"footer_first", "footer_first"}, {"footer_left", "footer_left"}, {"footer_normal", "footer"},
};
constexpr int32_t kOdtKindCount = sizeof(kOdtKinds) / sizeof(kOdtKinds[0]);

}  // namespace

// The private two-level table of an OpenDocument styles part: the first level walks down to the master
// pages, the second holds one row for each kind of header and footer.
struct HeaderFooter_OdtTable {
  // The levels point into the row arrays of this same record, so it must be filled in place and
  // not copied or moved afterwards.
  Drml_Parser_TableNode levels[2];
  // A node without rows, given as the child of elements whose content is not wanted.
  Drml_Parser_TableNode skip;
  Drml_Parser_TableRow first[2];
  // One row for each kind, in the order of kOdtKinds, and a last one for other elements.
  // OdtHeader_masterPage relies on that order to find the wanted row.
  Drml_Parser_TableRow second[kOdtKindCount + 1];
  // The normal document table, put under the wanted header or footer row so that its content is
  // read like body content.
  Drml_Parser_TableNode *documentNode;
};

namespace {

// ---- Records ---------------------------------------------------------------------------------------------

long createRecord(WordmlInfo *info, void **manager) {
  // HeaderFooter_create clears this pointer on failure, so the caller receives null together with
  // the error.
  HeaderFooter *hf = nullptr;
  long err = HeaderFooter_create(info, &hf);
  *manager = hf;
  return err;
}

void destroyRecord(void *manager) { HeaderFooter_destroy(static_cast<HeaderFooter *>(manager)); }

// Finds the record through the global data. When it is missing, null is passed on and
// HeaderFooter_createMasterPages reports the error.
long masterPagesHook(WordmlGlobalUserData *global, Edr_Object *sectionGroup, SectionPr *sectPr) {
  WordmlInfo *info = global != nullptr ? global->info : nullptr;
  auto *hf = info != nullptr ? static_cast<HeaderFooter *>(info->headerFooter) : nullptr;
  return HeaderFooter_createMasterPages(global, hf, sectionGroup, sectPr);
}

// ---- Parsing one part ------------------------------------------------------------------------------------

// Parses a part into the master-page group being filled, in a header or footer context of its own and with
// the part's own relationships when it has them; the previous context and relationships come back.
long parseIntoGroup(WordmlGlobalUserData *global, HeaderFooter *hf, const char16_t *partName, SectionPr *sectPr,
                    Drml_Parser_TableNode *node, bool ownRels) {
  WordmlInfo *info = global->info;
  Ooxml_Context *ooxml = global->ooxmlContext;
  if (ooxml == nullptr || node == nullptr) return Wordml_Err_Missing;
  Opc_Rels *own = nullptr;
  long err = 0;
  if (ownRels) {
    err = Opc_Rels_open(ooxml->package, partName, &own);
    // A part without relationships is normal. The ones already in force then stay in use during
    // its parse.
    if (err == Opc_Err_NoSuchPart) err = 0;
    if (err != 0) return err;
  }
  DocumentMlContext *context = nullptr;
  // The group becomes the root of the new context, so the part's content is built inside the
  // master page and not in the body.
  err = Document_createDocumentMlContext(info, hf->group, &context);
  if (err != 0) {
    if (own != nullptr) Opc_Rels_close(own);
    return err;
  }
  context->headerFooter = 1;
  // Lets a page number in this part find its section's number format, and lets the OpenDocument
  // handler find the name it has to match.
  context->headerFooterSection = sectPr;
  Opc_Rels *savedGlobalRels = global->rels, *savedInfoRels = info->rels;
  DocumentMlContext *savedContext = global->documentContext;
  // The targets are saved and cleared so that properties read in the header do not land in the
  // section or paragraph the body is working on.
  Wordml_PropertyTargets savedTargets = global->targets;
  if (own != nullptr) {
    global->rels = own;
    info->rels = own;
  }
  global->documentContext = context;
  global->targets = Wordml_PropertyTargets{};
  // The header is read in the middle of the body: the body's SmartArt marks are set aside while the header's
  // own serve, and come back for the body's drawings that follow.
  Ooxml_SmartArtInfo *bodySmartArt = ooxml->smartArt;
  ooxml->smartArt = nullptr;
  if (hooks().smartArtPrescan != nullptr) (void)hooks().smartArtPrescan(global, partName);
  // A part of its own declares its own prefixes; sharing the body's table would let it rebind them under
  // the body's parse.
  char *prefixes[Ooxml_NamespaceCount] = {};
  err = Drml_Parser_parse(global, partName, prefixes, ooxml, ooxml->package, global->rels, nullptr, node,
                          global->drmlTables, nullptr, kAcceptedChoice);
  Ooxml_clearPrefixTable(prefixes);
  // The header's marks are released before the body's come back; in the other order the body's
  // would be released.
  Ooxml_Context_releaseSmartArtInfo(ooxml);
  ooxml->smartArt = bodySmartArt;
  global->documentContext = savedContext;
  global->targets = savedTargets;
  // Both pointers return to the earlier relationships before the part's own are closed, so neither
  // is left pointing at closed ones.
  global->rels = savedGlobalRels;
  info->rels = savedInfoRels;
  if (own != nullptr) Opc_Rels_close(own);
  // The context is finalised after a failed parse too, and the error of the parse takes precedence
  // over the one found here.
  long remembered = Document_finaliseDocumentMlContext(context);
  return err != 0 ? err : remembered;
}

// Reads a part named by a relationship id. The id is looked up in the relationships of the part
// that holds the section, which must still be in force; parseIntoGroup changes them only later.
long parseWordPart(WordmlGlobalUserData *global, HeaderFooter *hf, const char *reference, SectionPr *sectPr) {
  if (global->rels == nullptr) return Wordml_Err_Missing;
  char16_t *id = ustrdupchar(reference);
  if (id == nullptr) return Wordml_Err_NoMemory;
  Opc_Rel *rel = nullptr;
  long err = Opc_Rels_getRelById(global->rels, id, &rel);
  Pal_Mem_free(id);
  // An id that leads to no relationship, or to one without a target, is an error and not an empty
  // header.
  if (err == 0 && rel == nullptr) err = Wordml_Err_Missing;
  char16_t *partName = nullptr;
  if (err == 0) err = Ooxml_Opc_getAbsoluteRelTarget(rel, &partName);
  if (err == 0 && partName == nullptr) err = Wordml_Err_Missing;
  if (err == 0) err = Opaque_Edr_Header(global->document, hf->group, partName);
  if (err == 0) err = parseIntoGroup(global, hf, partName, sectPr, global->documentNode, true);
  Pal_Mem_free(partName);
  return err;
}

long buildOdtTable(WordmlGlobalUserData *global, HeaderFooter_OdtTable *t) {
  const Ooxml_TagNameList *dictionaries = global->ooxmlContext->dictionaries;
  *t = HeaderFooter_OdtTable{};
  t->documentNode = global->documentNode;
  Ooxml_TagId masterPage = Wordml_tagId(dictionaries, Ooxml_Ns_OdfStyle, "master_page");
  if (masterPage == Ooxml_TagId_None) return Wordml_Err_Missing;
  // The handler runs at the start of a master page and sets up the second level before the
  // children of that page are matched against it.
  t->first[0] = Drml_Parser_TableRow{masterPage, OdtHeader_masterPage, nullptr, &t->levels[1]};
  // Every other element is walked through for the master pages it holds.
  t->first[1] = Drml_Parser_TableRow{Ooxml_TagId_None, nullptr, nullptr, nullptr};
  t->levels[0] = Drml_Parser_TableNode{0, nullptr, 2, t->first};
  int64_t n = 0;
  for (const OdtKind &kind : kOdtKinds) {
    Ooxml_TagId tag = Wordml_tagId(dictionaries, Ooxml_Ns_OdfStyle, kind.element);
    if (tag == Ooxml_TagId_None) return Wordml_Err_Missing;
    // The rows start out skipping their element. OdtHeader_masterPage opens the one wanted row
    // when the right master page is reached.
    t->second[n++] = Drml_Parser_TableRow{tag, nullptr, nullptr, &t->skip};
  }
  t->second[n++] = Drml_Parser_TableRow{Ooxml_TagId_None, nullptr, nullptr, &t->skip};
  t->levels[1] = Drml_Parser_TableNode{0, nullptr, n, t->second};
  return 0;
}

// Splits a reference into kind and master-page name: "header_firstStandard" gives slot 0 and the
// name "Standard". All the master pages share one styles part, so the name is needed to choose
// among them.
long parseOdtPart(WordmlGlobalUserData *global, HeaderFooter *hf, const char *reference, SectionPr *sectPr) {
  int32_t slot = -1;
  size_t prefixLength = 0;
  for (int32_t k = 0; k < kOdtKindCount && slot < 0; k++) {
    size_t n = std::strlen(kOdtKinds[k].prefix);
    if (std::strncmp(reference, kOdtKinds[k].prefix, n) == 0) {
      slot = k;
      prefixLength = n;
    }
  }
  // A reference without a recognised kind parses nothing.
  if (slot < 0) return 0;
  // The section's rsidR field carries the master-page name to OdtHeader_masterPage, replacing what
  // it held.
  long err = SectionPr_setRsidR(sectPr, reference + prefixLength);
  if (err == 0) err = Opaque_Edr_Header(global->document, hf->group, kOdtStylesPart);
  if (err != 0) return err;
  auto *table = static_cast<HeaderFooter_OdtTable *>(Pal_Mem_malloc(sizeof(HeaderFooter_OdtTable)));
  if (table == nullptr) return Wordml_Err_NoMemory;
  err = buildOdtTable(global, table);
  if (err == 0) {
    // The record refers to the table during the parse alone. It is cleared before the table is
    // freed, and the handler does nothing while it is null.
    hf->odt = table;
    hf->odtSlot = slot;
    // The styles part is read with the relationships already in force, so none are opened for it.
    err = parseIntoGroup(global, hf, kOdtStylesPart, sectPr, &table->levels[0], false);
    hf->odt = nullptr;
  }
  Pal_Mem_free(table);
  return err;
}

}  // namespace

// ---- The record ------------------------------------------------------------------------------------------

long HeaderFooter_create(WordmlInfo *info, HeaderFooter **headerFooter) {
  if (headerFooter == nullptr) return Wordml_Err_Missing;
  *headerFooter = nullptr;
  if (info == nullptr) return Wordml_Err_Missing;
  auto *hf = static_cast<HeaderFooter *>(Pal_Mem_calloc(1, sizeof(HeaderFooter)));
  if (hf == nullptr) return Wordml_Err_NoMemory;
  hf->info = info;
  // Numbers start at 1 because 0 means that a slot has no master page.
  hf->nextNumber = 1;
  *headerFooter = hf;
  return 0;
}

// Releases the handle of a group still being filled, if there is one, and then the record. The
// document must still exist at this point.
void HeaderFooter_destroy(HeaderFooter *hf) {
  if (hf == nullptr) return;
  if (hf->group != nullptr && hf->info != nullptr) Edr_Obj_releaseHandle(hf->info->document, hf->group);
  Pal_Mem_free(hf);
}

// ---- Master pages ----------------------------------------------------------------------------------------

long createHeaderOrFooter(WordmlInfo *info, int32_t number, int32_t isFooter, const SectionPr *sectPr,
                          Edr_Object **group) {
  if (group == nullptr) return Wordml_Err_Missing;
  *group = nullptr;
  if (info == nullptr || sectPr == nullptr) return Wordml_Err_Missing;
  Edr *doc = info->document;
  Edr_Object *made = nullptr;
  // The group is found by number and kind. On success the caller gets its handle and has to
  // release it; on failure the handle is released here.
  long err = Edr_getMasterPageGroup(doc, static_cast<uint32_t>(number), isFooter ? 1 : 0, &made);
  if (err != 0) return err;
  Edr_StyleRule *rule = nullptr;
  err = Edr_StyleRule_create(&rule);
  if (err == 0) {
    // The distance from the page edge becomes the bottom margin of a footer or the top margin of a
    // header, converted from twips.
    if (isFooter)
      err = wordml::rules::addLength(rule, Edr_Style_PropertyType_MarginBottom,
                                     Wordml_twipsToLength(sectPr->footerDistance));
    else
      err = wordml::rules::addLength(rule, Edr_Style_PropertyType_MarginTop,
                                     Wordml_twipsToLength(sectPr->headerDistance));
  }
  // The offset is added when the section set a left margin, so an unset margin does not count as
  // zero.
  if (err == 0 && (sectPr->flags & SectionPr_MarginLeft) != 0)
    err = wordml::rules::addLength(rule, Edr_Style_PropertyType_WenaxTabstopOffset,
                                   Wordml_twipsToLength(sectPr->marginLeft));
  uint32_t atom = 0;
  if (err == 0) err = Wordml_Stsh_addRuleUnique(info->stsh, &rule, &atom);
  Edr_StyleRule_destroy(rule);
  if (err == 0) err = Edr_Obj_setGroupType(doc, made, Wordml_Group_section);
  if (err == 0) err = Edr_Obj_setGroupStyle(doc, made, atom);
  if (err != 0) {
    Edr_Obj_releaseHandle(doc, made);
    return err;
  }
  *group = made;
  return 0;
}

// A callback that adds the master-page numbers to a section's rule. The data must be the array of
// numbers indexed by reference slot.
long HeaderFooter_createStyles(Edr_StyleRule *rule, void *data) {
  if (rule == nullptr || data == nullptr) return Wordml_Err_Missing;
  const int32_t *numbers = static_cast<const int32_t *>(data);
  static constexpr struct {
    int32_t slot;
    int32_t property;
  } kProperties[] = {
      {SectionPr_EvenHeader, Edr_Style_PropertyType_WenaxHeaderEven},
      {SectionPr_EvenFooter, Edr_Style_PropertyType_WenaxFooterEven},
      {SectionPr_DefaultHeader, Edr_Style_PropertyType_WenaxHeaderOdd},
      {SectionPr_DefaultFooter, Edr_Style_PropertyType_WenaxFooterOdd},
      {SectionPr_FirstHeader, Edr_Style_PropertyType_WenaxHeaderFirst},
      {SectionPr_FirstFooter, Edr_Style_PropertyType_WenaxFooterFirst},
  };
  long err = 0;
  for (const auto &p : kProperties)
    if (err == 0 && numbers[p.slot] != 0) err = wordml::rules::addNumber(rule, p.property, numbers[p.slot]);
  return err;
}

// Builds one master page for each reference of the section, then settles which of them serves
// first, even and other pages, and writes their numbers into the section's style rule.
long HeaderFooter_createMasterPages(WordmlGlobalUserData *global, HeaderFooter *hf, Edr_Object *sectionGroup,
                                    SectionPr *sectPr) {
  if (hf == nullptr || sectPr == nullptr) return Wordml_Err_Missing;
  if (sectionGroup == nullptr) return Wordml_Err_BadArgument;
  if (global == nullptr || global->info == nullptr) return Wordml_Err_Missing;
  // A header part that itself holds a section referencing headers would be read again inside its own
  // parse, without end.
  if (hf->group != nullptr) return Wordml_Err_Misplaced;
  WordmlInfo *info = global->info;
  Edr *doc = info->document;
  bool odt = Edr_isOdt(doc) != 0;
  int32_t numbers[SectionPr_RefCount] = {};
  long err = 0;
  for (int32_t slot = 0; slot < SectionPr_RefCount && err == 0; slot++) {
    const char *reference = sectPr->references[slot];
    // A slot without a reference keeps the number 0 and uses up no number.
    if (reference == nullptr) continue;
    // The counter lives in the record and not in this call, so numbers go on from one section to
    // the next and are not used twice.
    numbers[slot] = hf->nextNumber++;
    Edr_Object *group = nullptr;
    // The reference slots alternate, headers on even slots and footers on odd ones, so the lowest
    // bit tells them apart.
    err = createHeaderOrFooter(info, numbers[slot], slot & 1, sectPr, &group);
    if (err != 0) break;
    // The record marks the group as being filled: the parsers take their root from it, and the
    // test above uses it to refuse a nested call.
    hf->group = group;
    err = odt ? parseOdtPart(global, hf, reference, sectPr) : parseWordPart(global, hf, reference, sectPr);
    if (err == 0) err = Edr_Obj_excludeFromSearch(doc, group);
    // Cleared after a failure as well, since a group left here would make the next section's call
    // be refused.
    hf->group = nullptr;
    Edr_Obj_releaseHandle(doc, group);
  }
  if (err != 0) return err;

  // These four are references into the array, so the changes below reach the callback. The default
  // header and footer are plain copies that stay as they are.
  int32_t &evenHeader = numbers[SectionPr_EvenHeader], &evenFooter = numbers[SectionPr_EvenFooter];
  int32_t &firstHeader = numbers[SectionPr_FirstHeader], &firstFooter = numbers[SectionPr_FirstFooter];
  int32_t header = numbers[SectionPr_DefaultHeader], footer = numbers[SectionPr_DefaultFooter];
  // In OpenDocument a missing first or even kind falls back to the default one, and one that was
  // given is kept.
  if (odt) {
    if (firstHeader == 0) firstHeader = header;
    if (evenHeader == 0) evenHeader = header;
    if (firstFooter == 0) firstFooter = footer;
    if (evenFooter == 0) evenFooter = footer;
  } else {
    // Without a title page the first page uses the default, even if a first header was read: with
    // default 4 and first 5, the first header becomes 4. With a title page and no first header,
    // the number stays 0.
    if ((sectPr->switches & SectionPr_TitlePage) == 0) {
      firstHeader = header;
      firstFooter = footer;
    }
    auto *settings = static_cast<Settings *>(info->settings);
    // Even pages have their own headers when the document settings ask for them; missing settings
    // count as not asking.
    if (settings == nullptr || Settings_getEvenAndOddHeaders(settings) == 0) {
      evenHeader = header;
      evenFooter = footer;
    }
  }
  uint32_t atom = 0;
  err = Edr_Obj_getGroupStyleByIndex(doc, sectionGroup, 0, &atom);
  // A section group without a style rule has nowhere to store the numbers, so the call ends here
  // with the master pages already built.
  if (err != 0 || atom == 0) return err;
  return Wordml_Stsh_searchRuleWithCallback(doc, info->stsh, atom, HeaderFooter_createStyles, numbers);
}

uint16_t Document_pageNumberFormatFromSectPr(const SectionPr *sectPr) {
  // A section that sets no number format, or no section at all, counts as decimal, as do formats
  // without a case below.
  if (sectPr == nullptr || (sectPr->flags & SectionPr_PageNumberFormat) == 0) return Edr_Style_PropertyValue_Decimal;
  switch (sectPr->pageNumberFormat) {
    case 3:
      return Edr_Style_PropertyValue_DecimalLeadingZero;
    case 5:
      return Edr_Style_PropertyValue_LowerRoman;
    case 6:
      return Edr_Style_PropertyValue_UpperRoman;
    case 7:
      return Edr_Style_PropertyValue_UpperAlpha;
    case 8:
      return Edr_Style_PropertyValue_LowerAlpha;
    default:
      return Edr_Style_PropertyValue_Decimal;
  }
}

// ---- Element handlers ------------------------------------------------------------------------------------

void Document_hdr(Drml_Parser *frame, const char **) {
  if (Drml_Parser_checkError(frame, 0)) return;
  DocumentMlContext *ctx = Document_context(frame);
  if (ctx == nullptr || ctx->info == nullptr) {
    Drml_Parser_checkError(frame, Wordml_Err_Missing);
    return;
  }
  Block *block = nullptr;
  long err = Block_create(Block_HeaderFooter, ctx->info->document, &block);
  // The block stands for the context's root, the master-page group, so the content that follows is
  // added there.
  if (err == 0) err = Block_setObj(block, ctx->root);
  if (err == 0) err = Document_pushBlock(ctx, block);
  // The stack takes the block over once the push succeeds; after a failure it is still owned here.
  if (err != 0) Block_destroy(block);
  Drml_Parser_checkError(frame, err);
}

void Document_hdrEnd(Drml_Parser *frame) {
  DocumentMlContext *ctx = Document_context(frame);
  if (ctx == nullptr) return;
  auto *top = static_cast<Block *>(Stack_peek(ctx->blocks));
  // Pops only a header or footer block, so an unexpected block on top is left alone. There is no
  // error test before it, so the block also comes off when an error has been recorded.
  if (top != nullptr && top->kind == Block_HeaderFooter) Block_destroy(Document_popBlock(ctx));
}

void Document_sectPrChange(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  DocumentMlContext *ctx = Document_context(frame);
  Block *section = ctx != nullptr ? Document_innermostBlock(ctx, Block_Section) : nullptr;
  if (!parentIs(frame, "sectPr") || section == nullptr) {
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  Edr *doc = ctx->info->document;
  Edr_Object *group = nullptr;
  // The group is made unattached: it holds the change record and is not placed in the document's
  // content here.
  long err = Edr_Primitive_group(doc, nullptr, Edr_InsertPosition_Unattached, Wordml_Group_sectionPrChange, &group);
  if (err == 0) {
    // A repeated change element replaces the earlier group, whose handle has to be released first.
    if (section->section.changeGroup != nullptr) Edr_Obj_releaseHandle(doc, section->section.changeGroup);
    // The section block keeps the handle the primitive gave.
    section->section.changeGroup = group;
    // The block already owns the group, so a failure here needs no release of its own.
    if (hooks().assignAuthor != nullptr) err = hooks().assignAuthor(frame, attributes, group, 0);
  }
  Drml_Parser_checkError(frame, err);
}

void Document_sectPrChangeEnd(Drml_Parser *frame) {
  if (Drml_Parser_checkError(frame, 0)) return;
  DocumentMlContext *ctx = Document_context(frame);
  Block *section = ctx != nullptr ? Document_innermostBlock(ctx, Block_Section) : nullptr;
  if (!parentIs(frame, "sectPr") || section == nullptr) {
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  // Points both sets of targets back at the section's own properties, so that what follows does
  // not land in the old properties read inside the change.
  if (WordmlGlobalUserData *global = globalOf(frame)) global->targets.sectionPr = section->section.sectionPr;
  ctx->targets.sectionPr = section->section.sectionPr;
}

void OdtHeader_masterPage(Drml_Parser *frame, const char **attributes) {
  WordmlGlobalUserData *global = globalOf(frame);
  WordmlInfo *info = global != nullptr ? global->info : nullptr;
  auto *hf = info != nullptr ? static_cast<HeaderFooter *>(info->headerFooter) : nullptr;
  DocumentMlContext *ctx = Document_context(frame);
  // Outside an OpenDocument header parse there is no table to set up, and the element is ignored.
  if (hf == nullptr || hf->odt == nullptr || ctx == nullptr || ctx->headerFooterSection == nullptr) return;
  const char *name = Document_getAttribute("style:name", attributes);
  const char *wanted = ctx->headerFooterSection->rsidR;
  bool match = name != nullptr && wanted != nullptr && Pal_strcmp(name, wanted) == 0;
  HeaderFooter_OdtTable *t = hf->odt;
  // Sets the rows anew for each master page, because an earlier matching page may have left one
  // open. The last row, for other elements, is not touched and goes on skipping.
  for (int32_t k = 0; k < kOdtKindCount; k++) {
    Drml_Parser_TableRow &row = t->second[k];
    // Both must fit, the page's name and the kind's slot, so at most one row of the page is read
    // and the others are skipped.
    bool take = match && k == hf->odtSlot;
    row.start = take ? Document_hdr : nullptr;
    row.end = take ? Document_hdrEnd : nullptr;
    row.child = take ? t->documentNode : &t->skip;
  }
}

// Enters the functions through which other code makes and destroys the record, builds master pages
// and handles section changes. The other hooks in the table are left as they are.
void Wordml_HeaderFooter_fillHooks(Wordml_Hooks *h) {
  if (h == nullptr) return;
  h->headerFooterCreate = createRecord;
  h->headerFooterDestroy = destroyRecord;
  h->masterPagesCreate = masterPagesHook;
  h->sectPrChange = Wordml_ElementHandlers{Document_sectPrChange, Document_sectPrChangeEnd};
}
