// The model side of the DOC import: the state that turns the reader's text into the document model, its
// sections with their headers and footers, its paragraphs, its text runs with fields and links, and the
// style builder that all of them share with its borders, shadings and colours.
//
// The import creates the state once the reader's tables are built, then, for each section of the main
// text, creates the section, adds its paragraphs and releases it. Every object gets its formatting as a
// style-name atom whose rule the state keeps once for every object with the same properties.
#pragma once

#include <cstdint>

#include "edr/style.h"
#include "msword/properties.h"

struct Edr;
struct Edr_Object;
struct Edr_StyleRule;
struct Edr_StyleSheet;
struct Ustrdict;
struct wordDocInfo;
struct MSWord_Edr_RuleIndex;
struct MSWord_Edr_PoolIndex;

// ---- Group types of the word-processing dictionary -------------------------------------------------------

namespace msword_model {
constexpr uint32_t kAnchorGroup = 1;
constexpr uint32_t kColumnBreak = 3;
constexpr uint32_t kColumnSection = 4;
constexpr uint32_t kDocument = 8;
constexpr uint32_t kMasterSection = 25;
constexpr uint32_t kPageBreak = 27;
constexpr uint32_t kInlinePictureAdaptor = 20;
constexpr uint32_t kPageNumber = 28;
constexpr uint32_t kParagraph = 29;
constexpr uint32_t kParagraphFrame = 30;
constexpr uint32_t kPictureGroup = 32;
constexpr uint32_t kSection = 34;
constexpr uint32_t kTable = 37;
constexpr uint32_t kTableCell = 38;
constexpr uint32_t kTableRow = 43;
constexpr uint32_t kTableRowGroup = 44;
constexpr uint32_t kTextBox = 46;
constexpr uint32_t kTextGroup = 47;
// The number of word-processing group types; generated style names lie past them.
constexpr uint32_t kGroupTypes = 47;
constexpr uint32_t kFirstStyleAtom = 48;

// Fields: at most this many nest; the field types the text builder treats apart.
constexpr int kMaxFieldDepth = 20;
constexpr int32_t kFieldPage = 33;
constexpr int32_t kFieldPageRef = 37;
constexpr int32_t kFieldHyperlink = 88;
constexpr int32_t kFieldUnknown = 255;
// The field characters.
constexpr uint8_t kFieldBegin = 0x13;
constexpr uint8_t kFieldSeparator = 0x14;
constexpr uint8_t kFieldEnd = 0x15;

// The header and footer kinds in the order of the master-page ids.
constexpr int kEvenHeader = 0;
constexpr int kEvenFooter = 1;
constexpr int kOddHeader = 2;
constexpr int kOddFooter = 3;
constexpr int kFirstHeader = 4;
constexpr int kFirstFooter = 5;
constexpr int kHeaderKinds = 6;

// Codes of the text output function.
constexpr int32_t kOutputText = 0;
constexpr int32_t kOutputParagraphEnd = 2;
constexpr int32_t kOutputPageBreak = 11;
constexpr int32_t kOutputColumnBreak = 12;

// The most characters a text read caches at once.
constexpr uint32_t kTextCacheBytes = 32768;
}  // namespace msword_model

// Errors of the model builder.
constexpr long MSWord_Err_FieldDepth = 3898;

// ---- The document state ------------------------------------------------------------------------------------

// One open field: its character (0x13 after the begin mark, 0x14 after the separator), its DOC field type
// (255 when the field table has no entry), the output flag it saved, its code text (owned, null until code
// characters arrive) and the position of its picture (-1 when none).
struct MSWord_Edr_Field {
  uint8_t character;
  int32_t type;
  int32_t savedOutput;
  char16_t *code;
  uint32_t codeLength;
  int32_t picturePosition;
};

// One rule of the cache: how many pool indexes it has, where they start in the sequence buffer, its atom.
struct MSWord_Edr_CachedRule {
  uint32_t count;
  uint32_t start;
  uint32_t atom;
};

// A vertical merge under way: the claimed first cell, the rows it covers and its edges (twips).
struct MSWord_Edr_VerticalMerge {
  Edr_Object *cell;
  uint32_t rows;
  int32_t left;
  int32_t right;
};
constexpr int MSWord_Edr_VerticalMerges = 64;

// The model-building state of one import; zero-filled at creation.
struct MSWord_Edr_Document {
  Edr *document;
  Edr_Object *root;  // the caller's handle
  wordDocInfo *reader;
  Ustrdict *dictionary;
  uint32_t nextStyleAtom;
  Edr_StyleSheet *sheet;  // a reference of the state's own
  uint32_t nextMasterId;
  // 1 while text is emitted, 0 inside a field's code.
  int32_t output;
  uint16_t fieldDepth;
  MSWord_Edr_Field fields[msword_model::kMaxFieldDepth];
  int32_t lastPoppedDepth;
  // The field depth last written into a run's style.
  int32_t writtenFieldDepth;
  uint32_t lastMasterIds[msword_model::kHeaderKinds];
  // The property pool, the rule cache and the sequence buffer of the style builder.
  Edr_Style_Property *pool;
  uint32_t poolCount;
  uint32_t poolCapacity;
  MSWord_Edr_CachedRule *cache;
  uint32_t cacheCount;
  uint32_t cacheCapacity;
  uint32_t *sequences;
  uint32_t sequenceLength;
  uint32_t sequenceCapacity;
  // Lookups over the pool and the cache, so that a document of many runs finds an equal entry at once.
  MSWord_Edr_PoolIndex *poolIndex;
  MSWord_Edr_RuleIndex *ruleIndex;
  // Shared by every table of the document.
  MSWord_Edr_VerticalMerge verticalMerges[MSWord_Edr_VerticalMerges];
};

// The table-building state of a section (opened by the table builder).
struct MSWord_Edr_TableState {
  void *tables;
};

// A section of the model, also used for every header and footer.
struct MSWord_Edr_Section {
  MSWord_Edr_Document *state;
  Edr_Object *group;
  SEP sep;
  MSWord_Edr_TableState table;
  uint32_t masterIds[msword_model::kHeaderKinds];
  // The stories built that the section does not show (no facing pages, no title page); 0 for none.
  uint32_t unusedIds[msword_model::kHeaderKinds];
};

// A master page while one header and footer pair is built.
struct MSWord_Edr_MasterPage {
  MSWord_Edr_Document *state;
  uint32_t id;
};

// The state of one import over the document and its root; the fourth argument is not read.
long MSWord_Edr_Document_create(Edr *document, Edr_Object *root, wordDocInfo *reader, void *reserved,
                                MSWord_Edr_Document **state);
// Frees the state and clears the slot; a null slot is accepted.
long MSWord_Edr_Document_destroy(MSWord_Edr_Document **state);
// The field type of the outermost field open in the text being built; -1 when none is open or there is no
// state.
int32_t MSWord_Edr_Document_outermostFieldType(const MSWord_Edr_Document *state);

// A section starting at cp, its group added as the last child of the root; a recoverable error of its
// headers is returned after the section is complete.
long MSWord_Edr_Section_create(uint32_t cp, MSWord_Edr_Document *state, MSWord_Edr_Section **section);
long MSWord_Edr_Section_addParagraphs(uint32_t cpStart, uint32_t cpEnd, MSWord_Edr_Section *section,
                                      wordDocInfo *reader);
// Finishes the section's tables, releases its group and frees it; the slot is cleared.
long MSWord_Edr_Section_release(MSWord_Edr_Section **section);

struct MSWord_Edr_StyleRule;
// The section's properties into a builder.
long MSWord_Edr_Section_createStyleRule(const SEP *sep, MSWord_Edr_StyleRule *builder, MSWord_Edr_Document *state);

long MSWord_Edr_MasterPage_create(MSWord_Edr_Document *state, MSWord_Edr_MasterPage **master);
long MSWord_Edr_MasterPage_release(MSWord_Edr_MasterPage **master);
// The header or footer group of the master page as a section of type masterSection, spaced from the page
// edge by the main section's header or footer distance.
long MSWord_Edr_MasterPage_createHeader(MSWord_Edr_MasterPage *master, MSWord_Edr_Section **section,
                                        const MSWord_Edr_Section *mainSection);
long MSWord_Edr_MasterPage_createFooter(MSWord_Edr_MasterPage *master, MSWord_Edr_Section **section,
                                        const MSWord_Edr_Section *mainSection);

// ---- Paragraphs --------------------------------------------------------------------------------------------

// The state of one paragraph; zero-filled at creation.
struct MSWord_Edr_Paragraph {
  MSWord_Edr_Section *section;
  // The paragraph group, or the innermost anchor group open inside it.
  Edr_Object *group;
  // The paragraph group itself (claimed), which the anchors do not replace.
  Edr_Object *paragraphGroup;
  PAP pap;
  CHP baseChp;
  CHP markChp;
  int32_t hasText;
  int32_t cellEnd;
  // The drawn object last anchored in the paragraph (its picture and content groups, claimed) and its box
  // {x, y, width, height}, which an inline picture without a blip of its own takes in.
  Edr_Object *drawnObjects[2];
  int32_t drawnBox[4];
  uint32_t oleLocation;
  // The row-end paragraph of a table: no group.
  int32_t rowEnd;
};

long MSWord_Edr_Paragraph_create(uint32_t cp, MSWord_Edr_Section *section, MSWord_Edr_Paragraph **paragraph,
                                 int inTextBox);
// Adds the text of [cp, *limit); a paragraph mark inside lowers *limit to the CP after it.
long MSWord_Edr_Paragraph_addText(uint32_t cp, uint32_t *limit, MSWord_Edr_Paragraph *paragraph, wordDocInfo *reader);
long MSWord_Edr_Paragraph_release(MSWord_Edr_Paragraph **paragraph);
long MSWord_Edr_Paragraph_releaseDrawnObject(MSWord_Edr_Paragraph *paragraph);
// The paragraph's properties (with its mark's character properties) into a builder; also used for the
// paragraph styles of the style sheet.
long MSWord_Edr_Paragraph_createStyleRule(const PAP *pap, const CHP *markChp, MSWord_Edr_StyleRule *builder,
                                          MSWord_Edr_Document *state);
// The paragraph's list level kept for saving back, in its private data.
long MSWord_Edr_Paragraph_addListStyle(MSWord_Edr_Document *state, MSWord_Edr_Paragraph *paragraph);
struct Export_ParagraphPrivData;
long MSWord_Edr_Paragraph_getPrivData(MSWord_Edr_Document *state, MSWord_Edr_Paragraph *paragraph,
                                      Export_ParagraphPrivData **priv);

// ---- Text runs ---------------------------------------------------------------------------------------------

// The working record of one text block.
struct MSWord_Edr_TextGroup {
  MSWord_Edr_Paragraph *paragraph;
  Edr_Object *group;
  CHP chp;
  uint32_t atom;
};

// The run's character properties against base (null: a fresh initCHP record) into a builder; also used
// for the character styles of the style sheet. hidden adds Visibility Hidden.
long MSWord_Edr_TextGroup_createStyleRule(const CHP *chp, const CHP *base, MSWord_Edr_StyleRule *builder,
                                          MSWord_Edr_Document *state, int hidden);
// One block of [cpStart, cpEnd) of one run in one piece; *limit is lowered after a paragraph mark.
long MSWord_Edr_TextGroup_add(uint32_t cpStart, uint32_t cpEnd, uint32_t *limit, MSWord_Edr_Paragraph *paragraph);
// The text of [cpStart, cpEnd) through the reader's cached span: the stretch handed out ends at *blockEnd.
struct MSWord_TextSpan;
long MSWord_Edr_TextGroup_getTextFromDocument(uint32_t cpStart, uint32_t cpEnd, uint32_t *blockEnd,
                                              MSWord_TextSpan *text, wordDocInfo *reader);
long MSWord_Edr_TextGroup_addGeneratedText(const CHP *chp, MSWord_Edr_Paragraph *paragraph, const char16_t *text,
                                           uint32_t count, int hidden);
long MSWord_Edr_TextGroup_paragraphEnd(MSWord_Edr_Paragraph *paragraph);
long MSWord_Edr_TextGroup_createEdr(MSWord_Edr_TextGroup *textGroup);

// ---- Style rule builder, borders, shading and colours ----------------------------------------------------

// A builder of one object's properties: indexes into the state's pool.
struct MSWord_Edr_StyleRule {
  uint32_t count;
  uint32_t capacity;
  uint32_t *indexes;
};

void MSWord_Edr_StyleRule_initialise(MSWord_Edr_StyleRule *builder);
// Adds the property, which the pool takes over (or destroys when an equal one is there); 0 or 1.
long MSWord_Edr_StyleRule_addStyle(MSWord_Edr_StyleRule *builder, Edr_Style_Property *property,
                                   MSWord_Edr_Document *state);
// The style-name atom of the builder's properties, one per distinct sequence; 0 for an empty builder.
long MSWord_Edr_StyleRule_getReference(MSWord_Edr_StyleRule *builder, uint32_t *atom, MSWord_Edr_Document *state);
// A new rule holding copies of the builder's properties, not cached.
long MSWord_Edr_StyleRule_createEdrRule(MSWord_Edr_StyleRule *builder, Edr_StyleRule **rule,
                                        MSWord_Edr_Document *state);
void MSWord_Edr_StyleRule_finalise(MSWord_Edr_StyleRule *builder);
void MSWord_Edr_Styling_releaseState(MSWord_Edr_Document *state);

// Shorthands of addStyle for the value kinds the builders use.
long MSWord_Edr_StyleRule_addKeyword(MSWord_Edr_StyleRule *builder, int32_t id, uint16_t value,
                                     MSWord_Edr_Document *state);
long MSWord_Edr_StyleRule_addLength(MSWord_Edr_StyleRule *builder, int32_t id, int32_t length,
                                    MSWord_Edr_Document *state);
long MSWord_Edr_StyleRule_addNumber(MSWord_Edr_StyleRule *builder, int32_t id, int32_t number,
                                    MSWord_Edr_Document *state);
long MSWord_Edr_StyleRule_addColour(MSWord_Edr_StyleRule *builder, int32_t id, const Edr_Style_Color &colour,
                                    MSWord_Edr_Document *state);
// A copy of the UTF-16 text of count units.
long MSWord_Edr_StyleRule_addString(MSWord_Edr_StyleRule *builder, int32_t id, const char16_t *text, uint32_t count,
                                    MSWord_Edr_Document *state);

// Border sides: 0 top, 1 left, 2 bottom, 3 right, 6 and 7 the diagonals.
long MSWord_Edr_StyleRule_addBorderStyle(const BRC *brc, int side, MSWord_Edr_StyleRule *builder,
                                         MSWord_Edr_Document *state);
long MSWord_Edr_StyleRule_addCharBorderStyle(const BRC *brc, MSWord_Edr_StyleRule *builder, MSWord_Edr_Document *state);
long MSWord_Edr_StyleRule_addBrcpBrcl(uint8_t brcp, uint8_t brcl, MSWord_Edr_StyleRule *builder,
                                      MSWord_Edr_Document *state);

uint16_t MSWord_Edr_Support_getLineStyle(uint8_t brcType);
// The reverse of the line styles: brcType × 256, 0 for a keyword without one.
uint32_t MSWord_Edr_Support_getBorderStyle(uint16_t keyword);
Edr_Style_Color MSWord_Edr_Support_getColor(uint32_t ico);
// The foreground and background shares in thousandths of a shading pattern.
void MSWord_Edr_Support_getShadingPercent(uint32_t ipat, int32_t *fore, int32_t *back);
// The colour of a shading from its ten-byte form (may be null) and its two-byte form (may be null);
// colourMode 0 gives its grey.
Edr_Style_Color MSWord_Edr_Support_getTextShadingColor(const SHD *shd80, const SHDW10 *shd, int colourMode);
Edr_Style_Color MSWord_Edr_Support_getShadingColor(const TAP *tap, int cell, int colourMode);
Edr_Style_Color MSWord_Edr_Support_combineColor(Edr_Style_Color a, Edr_Style_Color b, int32_t shareA, int32_t shareB,
                                                int colourMode);

// Twips as 16.16 inches, truncated toward zero.
inline int32_t MSWord_twipsToLength(int32_t twips) {
  return static_cast<int32_t>(static_cast<int64_t>(twips) * 65536 / 1440);
}
