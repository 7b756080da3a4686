// The model side of the DOC import: the state of one import with the default rules that give every group
// type its basic layout, the sections with their headers and footers on master pages, and the walk over a
// section's paragraphs.
#include <cstring>
#include <initializer_list>

#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/privdata.h"
#include "edr/sections.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "model_internal.h"
#include "msword/bte.h"
#include "msword/export.h"
#include "msword/reader.h"
#include "msword/tables.h"
#include "pal/mem.h"
#include "text/ustrdict.h"
#include "wordml/stsh.h"

namespace {

using namespace msword_model;

// The page a section has when its properties say nothing else: US Letter with Word's margins.
constexpr int32_t kPageWidth = 8 * 65536 + 65536 / 2;
// Lengths are 16.16 inches, so 65536 is one inch: the page is 8.5 by 11 inches, which are the
// 12240 and 15840 twips below at 1440 to the inch. The two pairs must stay equal, because
// MSWord_Edr_Section_createStyleRule leaves out a size that matches the twips pair and relies on
// the default rule made from this one.
constexpr int32_t kPageHeight = 11 * 65536;
constexpr int32_t kSideMargin = 65536 + 65536 / 4;
constexpr int32_t kTopMargin = 65536;
// 10 / 72 of an inch is 10 * 65536 / 72 = 9102.2, cut to a whole number.
constexpr int32_t kDefaultFontSize = 9102;  // 10 points
constexpr uint32_t kDefaultPageTwipsWidth = 12240;
constexpr uint32_t kDefaultPageTwipsHeight = 15840;

// Keeps the low 16 bits and reads them without a sign, so 0xFFFF is 65535 twips. signedTwips reads
// the same bits as -1, so the choice between the two matters for every field.
int32_t unsignedTwips(uint32_t twips) { return MSWord_twipsToLength(static_cast<uint16_t>(twips)); }
int32_t signedTwips(uint32_t twips) { return MSWord_twipsToLength(static_cast<int16_t>(twips)); }

// A builder that is finalised whatever path leaves the scope.
class Builder {
 public:
  Builder() { MSWord_Edr_StyleRule_initialise(&b_); }
  ~Builder() { MSWord_Edr_StyleRule_finalise(&b_); }
  // A copy would hold the same contents, and both destructors would finalise them.
  Builder(const Builder &) = delete;
  Builder &operator=(const Builder &) = delete;
  MSWord_Edr_StyleRule *get() { return &b_; }

 private:
  MSWord_Edr_StyleRule b_;
};

// The first failure stops the chain, since each later length is added only while err is 0. The
// other functions that fill a builder here work the same way.
long addSectionWidths(MSWord_Edr_StyleRule *b, MSWord_Edr_Document *s) {
  long err = MSWord_Edr_StyleRule_addLength(b, Edr_Style_PropertyType_Width, kPageWidth, s);
  if (err == 0) err = MSWord_Edr_StyleRule_addLength(b, Edr_Style_PropertyType_Height, kPageHeight, s);
  if (err == 0) err = MSWord_Edr_StyleRule_addLength(b, Edr_Style_PropertyType_MarginLeft, kSideMargin, s);
  if (err == 0) err = MSWord_Edr_StyleRule_addLength(b, Edr_Style_PropertyType_MarginRight, kSideMargin, s);
  if (err == 0) err = MSWord_Edr_StyleRule_addLength(b, Edr_Style_PropertyType_MarginTop, kTopMargin, s);
  if (err == 0) err = MSWord_Edr_StyleRule_addLength(b, Edr_Style_PropertyType_MarginBottom, kTopMargin, s);
  return err;
}

// Does not check ftc; the caller must have compared it with fontCount. A font without a name adds
// nothing and counts as success.
long addFontName(MSWord_Edr_StyleRule *b, int32_t id, uint16_t ftc, MSWord_Edr_Document *s) {
  const wordDocInfo *reader = s->reader;
  const char16_t *name = reader->fonts[ftc].name;
  if (name == nullptr) return 0;
  uint32_t n = 0;
  while (name[n] != 0) n++;
  return MSWord_Edr_StyleRule_addString(b, id, name, n, s);
}

// Fonts come from the style sheet header's default indexes. An index outside the font table is
// passed over, and the East Asian font is written only when it differs from the ASCII one. With
// ftcAsci 0 and ftcFE 0 only the font family is set; with 0 and 3, and at least four fonts, both
// are.
long addTextDefaults(MSWord_Edr_StyleRule *b, MSWord_Edr_Document *s) {
  long err = MSWord_Edr_StyleRule_addLength(b, Edr_Style_PropertyType_FontSize, kDefaultFontSize, s);
  if (err == 0) err = MSWord_Edr_StyleRule_addKeyword(b, Edr_Style_PropertyType_FontWeight, Edr_Style_PropertyValue_Normal, s);
  if (err == 0) err = MSWord_Edr_StyleRule_addKeyword(b, Edr_Style_PropertyType_FontStyle, Edr_Style_PropertyValue_Normal, s);
  if (err == 0)
    err = MSWord_Edr_StyleRule_addKeyword(b, Edr_Style_PropertyType_WenaxUnderlineType, Edr_Style_PropertyValue_None, s);
  const wordDocInfo *reader = s->reader;
  if (err != 0 || reader->fontCount == 0) return err;
  uint16_t ascii = reader->stshi.ftcAsci, eastAsian = reader->stshi.ftcFE;
  if (ascii < reader->fontCount) err = addFontName(b, Edr_Style_PropertyType_FontFamily, ascii, s);
  if (err == 0 && eastAsian != ascii && eastAsian < reader->fontCount)
    err = addFontName(b, Edr_Style_PropertyType_WenaxWordFEFontFamily, eastAsian, s);
  return err;
}

// Makes one rule that applies to every group of the given type and puts it in the sheet. s->sheet
// must be set before this runs. The destroy at the end is reached on failure too, so a rule that
// was made but not added does not leak.
long addDefaultRule(MSWord_Edr_Document *s, uint32_t type, long (*fill)(MSWord_Edr_StyleRule *, MSWord_Edr_Document *)) {
  Builder b;
  long err = fill(b.get(), s);
  Edr_StyleRule *rule = nullptr;
  if (err == 0) err = MSWord_Edr_StyleRule_createEdrRule(b.get(), &rule, s);
  if (err == 0) err = Edr_StyleRule_setTypeSelector(rule, type);
  if (err == 0) err = Edr_StyleSheet_addRule(s->sheet, &rule);
  Edr_StyleRule_destroy(rule);
  return err;
}

long keyword(MSWord_Edr_StyleRule *b, MSWord_Edr_Document *s, int32_t id, uint16_t value) {
  return MSWord_Edr_StyleRule_addKeyword(b, id, value, s);
}

// The rules with a group type as selector, in the order the sheet holds them.
long setupObjectProperties(MSWord_Edr_Document *s) {
  using B = MSWord_Edr_StyleRule;
  using D = MSWord_Edr_Document;
  constexpr int32_t kDisplay = Edr_Style_PropertyType_Display;
  // The lambdas capture nothing, which lets them convert to plain function pointers and the table
  // be constant. Whatever a rule needs from the document has to come through its D argument.
  static constexpr struct {
    uint32_t type;
    long (*fill)(B *, D *);
  } kRules[] = {
      {kPageNumber,
       [](B *b, D *s) {
         return keyword(b, s, Edr_Style_PropertyType_WenaxInsertPageNumber, Edr_Style_PropertyValue_Decimal);
       }},
      {kColumnSection,
       [](B *b, D *s) {
         long err = addSectionWidths(b, s);
         return err != 0 ? err : keyword(b, s, kDisplay, Edr_Style_PropertyValue_WenaxMultiColumn);
       }},
      {kDocument, [](B *b, D *s) { return keyword(b, s, kDisplay, Edr_Style_PropertyValue_Block); }},
      {kMasterSection,
       [](B *b, D *s) {
         long err = keyword(b, s, kDisplay, Edr_Style_PropertyValue_Block);
         return err != 0 ? err
                         : MSWord_Edr_StyleRule_addColour(b, Edr_Style_PropertyType_BackgroundColor, {255, 255, 255, 255}, s);
       }},
      {kSection,
       [](B *b, D *s) {
         long err = addSectionWidths(b, s);
         if (err == 0) err = keyword(b, s, kDisplay, Edr_Style_PropertyValue_Block);
         return err != 0 ? err
                         : MSWord_Edr_StyleRule_addColour(b, Edr_Style_PropertyType_BackgroundColor, {255, 255, 255, 255}, s);
       }},
      {kParagraph,
       [](B *b, D *s) {
         // This rule reads the font table, the style sheet header and the document properties, so
         // the reader must have loaded all three before MSWord_Edr_Document_create is called.
         long err = addTextDefaults(b, s);
         if (err == 0) err = keyword(b, s, kDisplay, Edr_Style_PropertyValue_Block);
         if (err == 0)
           err = MSWord_Edr_StyleRule_addLength(b, Edr_Style_PropertyType_WenaxTabstopWidth,
                                                MSWord_twipsToLength(s->reader->dop.dxaTab), s);
         return err != 0 ? err : keyword(b, s, Edr_Style_PropertyType_WhiteSpace, Edr_Style_PropertyValue_Wrap);
       }},
      {kTable,
       [](B *b, D *s) {
         long err = keyword(b, s, kDisplay, Edr_Style_PropertyValue_Table);
         return err != 0 ? err
                         : keyword(b, s, Edr_Style_PropertyType_TableLayout, Edr_Style_PropertyValue_WenaxWordTableLayout);
       }},
      {kTableRowGroup, [](B *b, D *s) { return keyword(b, s, kDisplay, Edr_Style_PropertyValue_TableRowGroup); }},
      {kTableRow, [](B *b, D *s) { return keyword(b, s, kDisplay, Edr_Style_PropertyValue_TableRow); }},
      {kTableCell, [](B *b, D *s) { return keyword(b, s, kDisplay, Edr_Style_PropertyValue_None); }},
      {kPageBreak,
       [](B *b, D *s) { return keyword(b, s, Edr_Style_PropertyType_WenaxBreak, Edr_Style_PropertyValue_BreakPage); }},
      {kColumnBreak,
       [](B *b, D *s) { return keyword(b, s, Edr_Style_PropertyType_WenaxBreak, Edr_Style_PropertyValue_BreakColumn); }},
      {kTextBox,
       [](B *b, D *s) {
         long err = keyword(b, s, Edr_Style_PropertyType_Overflow, Edr_Style_PropertyValue_Hidden);
         if (err == 0) err = MSWord_Edr_StyleRule_addColour(b, Edr_Style_PropertyType_Color, {0, 0, 0, 255}, s);
         if (err == 0) err = keyword(b, s, kDisplay, Edr_Style_PropertyValue_Block);
         if (err == 0)
           err = keyword(b, s, Edr_Style_PropertyType_WenaxTextBoxVerticalAlignment, Edr_Style_PropertyValue_Top);
         return err != 0 ? err : MSWord_Edr_StyleRule_addLength(b, Edr_Style_PropertyType_TextIndent, 0, s);
       }},
  };
  // Stops at the first failure; rules already added stay in the sheet, which the caller gives up
  // along with the state.
  for (const auto &row : kRules)
    if (long err = addDefaultRule(s, row.type, row.fill); err != 0) return err;
  return 0;
}

// Turns the collected properties into a style atom and sets it on the group. Atom 0 means there is
// no style to refer to, and the group is then left as it is, without an error.
long setStyleAtom(MSWord_Edr_Document *state, Edr_Object *group, MSWord_Edr_StyleRule *builder) {
  uint32_t atom = 0;
  long err = MSWord_Edr_StyleRule_getReference(builder, &atom, state);
  if (err == 0 && atom != 0) err = Edr_Obj_setGroupStyle(state->document, group, atom);
  return err;
}

// Needs a section in the slot, as it does not test for null. The group handle goes first because
// the document is reached through the section's state. Open tables are not finished here:
// buildStory, MSWord_Edr_Section_create and MSWord_Edr_Section_release finalise section->table
// before they call this.
void freeSection(MSWord_Edr_Section **slot) {
  MSWord_Edr_Section *section = *slot;
  if (section->group != nullptr) Edr_Obj_releaseHandle(section->state->document, section->group);
  Pal_Mem_free(section);
  *slot = nullptr;
}

// The header (kind 0) or footer (kind 1) of the master page as a section of its own.
long createHeaderOrFooter(MSWord_Edr_MasterPage *master, int32_t kind, MSWord_Edr_Section **out,
                          const MSWord_Edr_Section *mainSection) {
  *out = nullptr;
  MSWord_Edr_Document *state = master->state;
  Edr *doc = state->document;
  auto *section = static_cast<MSWord_Edr_Section *>(Pal_Mem_calloc(1, sizeof(MSWord_Edr_Section)));
  if (section == nullptr) return 1;
  section->state = state;
  // The story gets default section properties, and only the page number format and the two header
  // distances are taken over from the section it belongs to. Page size, columns and margins of the
  // main section do not reach it.
  initSEP(&section->sep);
  section->sep.nfcPgn = mainSection->sep.nfcPgn;
  section->sep.dyaHdrTop = mainSection->sep.dyaHdrTop;
  section->sep.dyaHdrBottom = mainSection->sep.dyaHdrBottom;
  MSWord_Edr_Table_initialise(&section->table);
  // The handle is kept in section->group and given back by freeSection, also when a later step
  // fails.
  long err = Edr_getMasterPageGroup(doc, master->id, kind, &section->group);
  Builder b;
  if (err == 0)
    err = kind == 0 ? MSWord_Edr_StyleRule_addLength(b.get(), Edr_Style_PropertyType_MarginTop,
                                                     unsignedTwips(section->sep.dyaHdrTop), state)
                    : MSWord_Edr_StyleRule_addLength(b.get(), Edr_Style_PropertyType_MarginBottom,
                                                     unsignedTwips(section->sep.dyaHdrBottom), state);
  if (err == 0) err = Edr_Obj_setGroupType(doc, section->group, kMasterSection);
  if (err == 0) err = setStyleAtom(state, section->group, b.get());
  if (err != 0) {
    freeSection(&section);
    return err;
  }
  *out = section;
  return 0;
}

// Builds the header or footer story [start, end) of the master page into its group.
long buildStory(MSWord_Edr_MasterPage *master, int32_t kind, uint32_t start, uint32_t end,
                const MSWord_Edr_Section *main) {
  // Errors rank in three steps: one that stops the work, then one from finishing the tables, and
  // last one that was held while the work went on. A held error is therefore returned even though
  // the story was built.
  MSWord_Edr_Section *story = nullptr;
  long err = createHeaderOrFooter(master, kind, &story, main);
  if (err != 0) return err;
  MSWord_Edr_Document *state = master->state;
  long held = 0;
  // The story's final paragraph mark closes the story and holds no text of its own.
  if (start < end) end--;
  // The shortened range relies on the paragraph loop stopping at its end. For a story [100, 105)
  // with its closing mark at 104, the range is [100, 104), and no paragraph is begun at 104. A
  // story of one mark gives an empty range: its master page group exists but gets no paragraphs.
  err = MSWord_suppressError(MSWord_Edr_Section_addParagraphs(start, end, story, state->reader), &held);
  if (err == 0) err = Edr_Obj_excludeFromSearch(state->document, story->group);
  // Runs after a failure too, so tables left open are finished while the section and its group
  // handle still exist.
  long finished = MSWord_Edr_Table_finalise(&story->table, state);
  freeSection(&story);
  if (err == 0) err = finished;
  return err != 0 ? err : held;
}

// The six header and footer stories of the section table's entry index, a master page per pair.
// The unused stories that differ from the odd ones the section shows, on the section's group.
long keepUnusedStories(Edr *doc, MSWord_Edr_Section *section) {
  Export_SectionPrivData kept{};
  bool any = false;
  for (int kind = 0; kind < kHeaderKinds; kind++) {
    // Even and first headers are measured against the odd header, the footers against the odd
    // footer. Once buildHeaders has replaced the unused kinds, the odd story is the one shown in
    // their place.
    const int odd = kind == kEvenHeader || kind == kFirstHeader ? kOddHeader : kOddFooter;
    const uint32_t id = section->unusedIds[kind];
    // An id of 0 means no story was ever given for this kind. One equal to the odd id is already
    // reachable through the section's style, so neither needs keeping.
    if (id != 0 && id != section->masterIds[odd]) {
      kept.unusedIds[kind] = static_cast<int32_t>(id);
      any = true;
    }
  }
  // A section with nothing to keep gets no private data at all.
  if (!any) return 0;
  auto *data = static_cast<Export_SectionPrivData *>(Pal_Mem_malloc(sizeof(Export_SectionPrivData)));
  if (data == nullptr) return 1;
  *data = kept;
  long err = Edr_Obj_setPrivData(doc, section->group, data, Export_copySectionPrivData, Export_dumpSectionPrivData,
                                 Export_releaseSectionPrivData);
  // After a successful call the group owns the data and frees it through the release callback;
  // only on failure is it still ours to release.
  if (err != 0) Export_releaseSectionPrivData(data);
  return err;
}

// Fills section->masterIds with the master page for each of the six kinds, building the stories on
// the way. The result may be a held error although all ids are set. reader->subDocument must
// already be the headers.
long buildHeaders(MSWord_Edr_Section *section, uint32_t index) {
  MSWord_Edr_Document *state = section->state;
  wordDocInfo *reader = state->reader;
  // Story indexes of the header table in the order of the kinds: each header before its footer.
  static constexpr int32_t kStories[kHeaderKinds] = {MSWord_Story_EvenHeader, MSWord_Story_EvenFooter,
                                                     MSWord_Story_OddHeader,  MSWord_Story_OddFooter,
                                                     MSWord_Story_FirstHeader, MSWord_Story_FirstFooter};
  long held = 0;
  MSWord_Edr_MasterPage *master = nullptr;
  long err = 0;
  // Kinds come in pairs, header at an even number and footer at the odd one after it, and both go
  // on the same master page. A page record is made for each pair even if both stories are empty,
  // so three ids are used per section: 1 to 3 for the first, 4 to 6 for the second.
  for (int kind = 0; kind < kHeaderKinds && err == 0; kind++) {
    uint32_t start = 0, end = 0;
    err = MSWord_suppressError(getHeaderOrFooterBoundsCp(index, kStories[kind], &start, &end, reader), &held);
    if (err != 0) break;
    if ((kind & 1) == 0 && (err = MSWord_Edr_MasterPage_create(state, &master)) != 0) break;
    if (start >= end) {
      // An empty story means the section continues the one from the section before. If no earlier
      // section had one, the id is the 0 the state was allocated with.
      section->masterIds[kind] = state->lastMasterIds[kind];
    } else if (master != nullptr) {
      // The id is recorded before the story is built, so after a held error the section, and later
      // ones that inherit from it, still point to what was built of it.
      section->masterIds[kind] = state->lastMasterIds[kind] = master->id;
      err = MSWord_suppressError(buildStory(master, (kind & 1) == 0 ? 0 : 1, start, end, section), &held);
    }
    if ((kind & 1) != 0) MSWord_Edr_MasterPage_release(&master);
  }
  // Frees the record when the loop was left between a header and its footer; after a full run the
  // pointer is already null and nothing happens.
  MSWord_Edr_MasterPage_release(&master);
  if (err != 0) return err;
  // The stories the section does not show stay in the model, for a save to write them again.
  for (int kind = 0; kind < kHeaderKinds; kind++) section->unusedIds[kind] = 0;
  // The ids must be copied to unusedIds before the replacement further down overwrites them. With
  // first header 3, odd header 2 and no title page, unusedIds keeps 3 and masterIds becomes 2,
  // which is the difference keepUnusedStories looks for.
  if (section->sep.fTitlePage == 0) {
    for (int kind : {kFirstHeader, kFirstFooter}) section->unusedIds[kind] = section->masterIds[kind];
  }
  if (reader->dop.fFacingPages == 0) {
    for (int kind : {kEvenHeader, kEvenFooter}) section->unusedIds[kind] = section->masterIds[kind];
  }
  if (section->sep.fTitlePage == 0) {
    section->masterIds[kFirstHeader] = section->masterIds[kOddHeader];
    section->masterIds[kFirstFooter] = section->masterIds[kOddFooter];
  }
  if (reader->dop.fFacingPages == 0) {
    section->masterIds[kEvenHeader] = section->masterIds[kOddHeader];
    section->masterIds[kEvenFooter] = section->masterIds[kOddFooter];
  }
  return held;
}

}  // namespace

// Everything the state owns is hung on it as soon as it exists, so that one call to
// MSWord_Edr_Document_destroy cleans up after a failure at any later step. *stateOut stays null
// unless all steps succeed.
long MSWord_Edr_Document_create(Edr *document, Edr_Object *root, wordDocInfo *reader, void *,
                                MSWord_Edr_Document **stateOut) {
  *stateOut = nullptr;
  auto *state = static_cast<MSWord_Edr_Document *>(Pal_Mem_calloc(1, sizeof(MSWord_Edr_Document)));
  if (state == nullptr) return 1;
  state->document = document;
  state->root = root;
  state->reader = reader;
  // Ids start at 1 because 0 in masterIds stands for no master page.
  state->nextMasterId = 1;
  state->output = 1;
  for (MSWord_Edr_Field &field : state->fields) field.picturePosition = -1;
  long err = 0;
  Ustrdict *dictionary = Word_createGroupTypeDictionary();
  if (dictionary == nullptr) err = 1;
  if (err == 0) {
    err = Edr_setStringDictionary(document, dictionary);
    // The dictionary belongs to this function only until the document accepts it. Afterwards
    // state->dictionary is a plain pointer that MSWord_Edr_Document_destroy does not free.
    if (err != 0) Ustrdict_destroy(dictionary);
    if (err == 0) state->dictionary = dictionary;
  }
  state->nextStyleAtom = kFirstStyleAtom;
  if (err == 0) err = Edr_Obj_setGroupType(document, root, kDocument);
  Edr_StyleSheet *sheet = nullptr;
  if (err == 0) err = Edr_StyleSheet_create(document, Edr_StyleSheet_Origin_Author, &sheet);
  if (err == 0) {
    // This reference is the state's own and is given up in MSWord_Edr_Document_destroy.
    // state->sheet is set before the sheet is added, so a failure there still releases it, and the
    // default rules need it in place.
    Edr_StyleSheet_createReference(sheet);
    state->sheet = sheet;
    err = Edr_addStyleSheet(document, sheet);
  }
  if (err == 0) err = setupObjectProperties(state);
  if (err != 0) {
    MSWord_Edr_Document_destroy(&state);
    return err;
  }
  *stateOut = state;
  return 0;
}

// Also accepts a state that is only partly set up: the allocation is zeroed, so a sheet or merge
// cell that was never set is null and is passed over. The document and the reader are not owned
// and are left alone.
long MSWord_Edr_Document_destroy(MSWord_Edr_Document **slot) {
  if (slot == nullptr || *slot == nullptr) return 0;
  MSWord_Edr_Document *state = *slot;
  for (MSWord_Edr_Field &field : state->fields) Pal_Mem_free(field.code);
  // Merges a failed import left open.
  for (MSWord_Edr_VerticalMerge &merge : state->verticalMerges)
    if (merge.cell != nullptr) Edr_Obj_releaseHandle(state->document, merge.cell);
  MSWord_Edr_Styling_releaseState(state);
  if (state->sheet != nullptr) Edr_StyleSheet_destroy(state->sheet);
  Pal_Mem_free(state);
  *slot = nullptr;
  return 0;
}

// Fields nest with the outermost at index 0, whatever the depth. -1 means that no field is open or
// that there is no state.
int32_t MSWord_Edr_Document_outermostFieldType(const MSWord_Edr_Document *state) {
  if (state == nullptr || state->fieldDepth == 0) return -1;
  return state->fields[0].type;
}

long MSWord_Edr_MasterPage_create(MSWord_Edr_Document *state, MSWord_Edr_MasterPage **master) {
  *master = nullptr;
  auto *made = static_cast<MSWord_Edr_MasterPage *>(Pal_Mem_calloc(1, sizeof(MSWord_Edr_MasterPage)));
  if (made == nullptr) return 1;
  made->state = state;
  // Ids only count up and are never given out again. The record may be released while sections go
  // on using its id.
  made->id = state->nextMasterId++;
  *master = made;
  return 0;
}

// Accepts an empty slot and clears it after freeing, so a second release of the same pointer does
// nothing; buildHeaders depends on that.
long MSWord_Edr_MasterPage_release(MSWord_Edr_MasterPage **master) {
  if (master == nullptr || *master == nullptr) return 0;
  Pal_Mem_free(*master);
  *master = nullptr;
  return 0;
}

long MSWord_Edr_MasterPage_createHeader(MSWord_Edr_MasterPage *master, MSWord_Edr_Section **section,
                                        const MSWord_Edr_Section *mainSection) {
  return createHeaderOrFooter(master, 0, section, mainSection);
}

long MSWord_Edr_MasterPage_createFooter(MSWord_Edr_MasterPage *master, MSWord_Edr_Section **section,
                                        const MSWord_Edr_Section *mainSection) {
  return createHeaderOrFooter(master, 1, section, mainSection);
}

// Writes only what differs from the default rules for section groups. A page width of 12240 twips
// adds nothing, since the default rule already says 8.5 inches, while 11906 adds a width of its
// own.
long MSWord_Edr_Section_createStyleRule(const SEP *sep, MSWord_Edr_StyleRule *b, MSWord_Edr_Document *s) {
  long err = 0;
  if (sep->fBiDi != 0) err = MSWord_Edr_StyleRule_addKeyword(b, Edr_Style_PropertyType_Direction, Edr_Style_PropertyValue_Rtl, s);
  if (err == 0 && sep->xaPage != kDefaultPageTwipsWidth)
    err = MSWord_Edr_StyleRule_addLength(b, Edr_Style_PropertyType_Width, unsignedTwips(sep->xaPage), s);
  if (err == 0 && sep->yaPage != kDefaultPageTwipsHeight)
    err = MSWord_Edr_StyleRule_addLength(b, Edr_Style_PropertyType_Height, unsignedTwips(sep->yaPage), s);
  // Margins go by whether the file gave them, not by their value, so a given margin is written
  // even if it equals the default.
  if (err == 0 && sep->dxaLeftGiven != 0)
    err = MSWord_Edr_StyleRule_addLength(b, Edr_Style_PropertyType_MarginLeft, unsignedTwips(sep->dxaLeft), s);
  if (err == 0 && sep->dxaRightGiven != 0)
    err = MSWord_Edr_StyleRule_addLength(b, Edr_Style_PropertyType_MarginRight, unsignedTwips(sep->dxaRight), s);
  // Top and bottom margins carry a sign, unlike left and right: 0xFA60 is -1440 twips, one inch
  // negative.
  if (err == 0 && sep->dyaTopGiven != 0)
    err = MSWord_Edr_StyleRule_addLength(b, Edr_Style_PropertyType_MarginTop, signedTwips(sep->dyaTop), s);
  if (err == 0 && sep->dyaBottomGiven != 0)
    err = MSWord_Edr_StyleRule_addLength(b, Edr_Style_PropertyType_MarginBottom, signedTwips(sep->dyaBottom), s);
  const BRC *borders[4] = {&sep->brcTop, &sep->brcLeft, &sep->brcBottom, &sep->brcRight};
  // The loop index is passed on as the side number, so the order top, left, bottom, right in the
  // array is part of the call. A border of type 0 is no border.
  for (int side = 0; side < 4 && err == 0; side++)
    if (borders[side]->brcType != 0) err = MSWord_Edr_StyleRule_addBorderStyle(borders[side], side, b, s);
  if (err == 0 && sep->ccolM1 != 0) {
    // The file holds widths and spacings for at most 90 columns.
    constexpr uint32_t kMaxColumns = sizeof(sep->rgdxaColumnWidthSpacing) / sizeof(uint16_t) / 2;
    // ccolM1 is the number of columns less one, so 1 means two columns. The limit keeps the reads
    // at 2 * i and 2 * i + 1 below inside the array.
    uint32_t count = static_cast<uint32_t>(sep->ccolM1) + 1;
    if (count > kMaxColumns) count = kMaxColumns;
    int32_t flags = (sep->fEvenlySpaced != 0 ? edr_style_columns::kEqualSpacing : 0) |
                    (sep->fLBetween != 0 ? edr_style_columns::kLineBetween : 0);
    // The width left after the margins and the gaps, shared equally. For a page of 12240, margins
    // of 1800 each, a gap of 720 and two columns it is (12240 - 1800 - 1800 - 720) / 2 = 3960
    // twips. The 64-bit signed sum goes negative instead of wrapping when margins and gaps exceed
    // the page.
    int64_t even = (static_cast<int64_t>(static_cast<uint16_t>(sep->xaPage)) - static_cast<uint16_t>(sep->dxaLeft) -
                    static_cast<uint16_t>(sep->dxaRight) - static_cast<int64_t>(sep->dxaColumns) * sep->ccolM1) /
                   (sep->ccolM1 + 1);
    Edr_Style_Columns *columns = nullptr;
    err = Edr_Style_Columns_create(&columns, static_cast<int32_t>(count), flags,
                                   sep->fEvenlySpaced != 0 ? MSWord_twipsToLength(static_cast<int32_t>(even)) : 0);
    for (uint32_t i = 0; err == 0 && i < count; i++) {
      Edr_Style_ColumnPair pair{};
      if (sep->fEvenlySpaced != 0) {
        pair.width = MSWord_twipsToLength(static_cast<int32_t>(even));
        // A gap stands only between columns, so the last one gets 0.
        pair.space = i + 1 < count ? MSWord_twipsToLength(static_cast<int32_t>(sep->dxaColumns)) : 0;
      } else {
        // Uneven columns are stored as width and spacing in turn: column 0 at entries 0 and 1,
        // column 1 at entries 2 and 3.
        pair.width = MSWord_twipsToLength(sep->rgdxaColumnWidthSpacing[2 * i]);
        pair.space = MSWord_twipsToLength(sep->rgdxaColumnWidthSpacing[2 * i + 1]);
      }
      Edr_Style_Columns_fill(columns, static_cast<int32_t>(i), &pair);
    }
    if (err == 0) {
      Edr_Style_Property p;
      Edr_Style_initialiseProperty(&p);
      Edr_Style_setPropertyColumns(&p, columns);
      err = MSWord_Edr_StyleRule_addStyle(b, &p, s);
    }
  }
  // Indexed by nfcPgn. Entry 0 is never read, because format 0 writes no property, and formats
  // above 4 become decimal; format 2, for example, gives lower-case roman.
  static constexpr uint16_t kPageNumberFormats[5] = {0, Edr_Style_PropertyValue_UpperRoman,
                                                     Edr_Style_PropertyValue_LowerRoman,
                                                     Edr_Style_PropertyValue_UpperAlpha,
                                                     Edr_Style_PropertyValue_LowerAlpha};
  if (err == 0 && sep->nfcPgn != 0)
    err = MSWord_Edr_StyleRule_addKeyword(b, Edr_Style_PropertyType_WenaxInsertPageNumber,
                                          sep->nfcPgn <= 4 ? kPageNumberFormats[sep->nfcPgn] : static_cast<uint16_t>(Edr_Style_PropertyValue_Decimal), s);
  // Without a line pitch no grid property is written, whatever clm says. With one, a clm other
  // than 1, 2 or 3 keeps the default grid type.
  if (err == 0 && sep->dyaLinePitch != 0) {
    uint16_t grid = Edr_Style_PropertyValue_DocGridTypeDefault;
    if (sep->clm == 1) grid = Edr_Style_PropertyValue_DocGridTypeLinesAndChars;
    if (sep->clm == 2) grid = Edr_Style_PropertyValue_DocGridTypeLines;
    if (sep->clm == 3) grid = Edr_Style_PropertyValue_DocGridTypeSnapToChars;
    err = MSWord_Edr_StyleRule_addKeyword(b, Edr_Style_PropertyType_WenaxDocumentGrid, grid, s);
    if (err == 0)
      err = MSWord_Edr_StyleRule_addNumber(b, Edr_Style_PropertyType_WenaxCharSpace, static_cast<int32_t>(sep->dxtCharSpace), s);
    if (err == 0)
      err = MSWord_Edr_StyleRule_addLength(b, Edr_Style_PropertyType_WenaxLineGridHeight, signedTwips(sep->dyaLinePitch), s);
  }
  return err;
}

// cp may be any position inside the section. A nonzero result does not always mean failure: a held
// error is returned together with a finished section in *out, so the caller has to look at *out
// and must release what it finds there.
long MSWord_Edr_Section_create(uint32_t cp, MSWord_Edr_Document *state, MSWord_Edr_Section **out) {
  *out = nullptr;
  if (state == nullptr) return 16;
  wordDocInfo *reader = state->reader;
  auto *section = static_cast<MSWord_Edr_Section *>(Pal_Mem_calloc(1, sizeof(MSWord_Edr_Section)));
  if (section == nullptr) return 1;
  section->state = state;
  initSEP(&section->sep);
  long err = getSectionProperties(cp, &section->sep, reader);
  if (err == 0)
    err = Edr_Primitive_group(state->document, state->root, Edr_InsertPosition_LastChild,
                              section->sep.ccolM1 != 0 ? kColumnSection : kSection, &section->group);
  // Done even if an earlier step failed, because the failure path below finalises the table state.
  MSWord_Edr_Table_initialise(&section->table);
  long held = 0;
  if (err == 0) {
    // Finds the section table entry whose half-open range holds cp; its index also selects the
    // section's six stories in buildHeaders. An index equal to sectionCount means no entry was
    // found.
    uint32_t index = reader->sectionCount;
    for (uint32_t i = 0; i < reader->sectionCount; i++)
      if (reader->sections[i].start <= cp && cp < reader->sections[i].end) {
        index = i;
        break;
      }
    if (index == reader->sectionCount) {
      err = MSWord_suppressError(MSWord_Err_NotFound, &held);
    } else {
      // Header stories are read with the reader switched to the header sub-document. The old value
      // is put back whatever buildHeaders returns, or the body text that follows would be read
      // from the wrong story. headerFlags is not put back; each section sets its own.
      int32_t subDocument = reader->subDocument;
      reader->subDocument = MSWord_SubDoc_Headers;
      reader->headerFlags = section->sep.grpfIhdt;
      err = MSWord_suppressError(buildHeaders(section, index), &held);
      reader->subDocument = subDocument;
    }
  }
  // Has to follow buildHeaders, which fills the masterIds written into the style here.
  if (err == 0) {
    MSWord_Edr_StyleRule builder;
    MSWord_Edr_StyleRule_initialise(&builder);
    err = MSWord_Edr_Section_createStyleRule(&section->sep, &builder, state);
    static constexpr int32_t kMasterProperties[kHeaderKinds] = {
        Edr_Style_PropertyType_WenaxHeaderEven, Edr_Style_PropertyType_WenaxFooterEven,
        Edr_Style_PropertyType_WenaxHeaderOdd,  Edr_Style_PropertyType_WenaxFooterOdd,
        Edr_Style_PropertyType_WenaxHeaderFirst, Edr_Style_PropertyType_WenaxFooterFirst};
    for (int kind = 0; kind < kHeaderKinds && err == 0; kind++)
      if (section->masterIds[kind] != 0)
        err = MSWord_Edr_StyleRule_addNumber(&builder, kMasterProperties[kind], static_cast<int32_t>(section->masterIds[kind]), state);
    if (err == 0) err = setStyleAtom(state, section->group, &builder);
    MSWord_Edr_StyleRule_finalise(&builder);
  }
  // Compares against masterIds after the replacement in buildHeaders, so it cannot move ahead of
  // the headers.
  if (err == 0) err = keepUnusedStories(state->document, section);
  if (err != 0) {
    MSWord_Edr_Table_finalise(&section->table, state);
    freeSection(&section);
    return err;
  }
  *out = section;
  return held;
}

// Serves both the main text and header stories. Each round finds where the paragraph at cp ends,
// builds it and moves on to that end. An empty range makes no paragraphs but is still announced to
// the bookmarks.
long MSWord_Edr_Section_addParagraphs(uint32_t cpStart, uint32_t cpEnd, MSWord_Edr_Section *section,
                                      wordDocInfo *reader) {
  bookmarkNewSection(reader, cpStart, cpEnd);
  long held = 0;
  uint32_t cp = cpStart;
  while (cp < cpEnd) {
    uint32_t limit = 0;
    long err = getParagraphLimitCp(cp, &limit, reader);
    if (err == MSWord_Err_NoParagraphEnd) {
      // The last paragraph has no closing mark, so it runs to the end of the current sub-document.
      limit = MSWord_currentSubDocumentEnd(reader);
      err = 0;
    } else if (err == MSWord_Err_NotFound) {
      // Without a paragraph entry the rest of the range is read on, its marks still ending paragraphs.
      held = err;
      limit = cpEnd;
      err = 0;
    }
    // Even a held error ends the loop here, since without a limit there is no position to go on
    // from.
    if (err != 0) {
      if (MSWord_suppressError(err, &held) != 0) return err;
      break;
    }
    // Together with the check at the bottom this guarantees that cp grows in every round, so a
    // limit that does not advance ends the loop instead of repeating it.
    if (cp >= limit) break;
    MSWord_Edr_Paragraph *paragraph = nullptr;
    err = MSWord_Edr_Paragraph_create(cp, section, &paragraph, 0);
    // limit is passed by address and the next paragraph starts at whatever value it has
    // afterwards, so the text reader can move the paragraph's end.
    if (err == 0) err = MSWord_suppressError(MSWord_Edr_Paragraph_addText(cp, &limit, paragraph, reader), &held);
    // Release runs whether or not the text could be added, because it also closes the table cells
    // and rows the paragraph ends.
    long released = MSWord_Edr_Paragraph_release(&paragraph);
    if (err == 0) err = MSWord_suppressError(released, &held);
    if (err != 0) {
      // Only a failure to create the paragraph arrives here without having been through
      // MSWord_suppressError; the others were already refused and are passed on to the caller.
      if (MSWord_suppressError(err, &held) != 0) return err;
      // A paragraph that could not be made is skipped.
    }
    if (limit <= cp) break;
    cp = limit;
  }
  return held;
}

// Finishes open tables while the group handle is still held, then frees the section. The section
// is gone even when an error from the tables is returned.
long MSWord_Edr_Section_release(MSWord_Edr_Section **slot) {
  if (slot == nullptr || *slot == nullptr) return 0;
  MSWord_Edr_Section *section = *slot;
  long err = MSWord_Edr_Table_finalise(&section->table, section->state);
  freeSection(slot);
  return err;
}
