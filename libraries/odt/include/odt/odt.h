// The OpenDocument text importer's entry and shared state: the import context (the word-processing global
// user data with the ODT state beside it), the parser table block, the length conversion and the driver
// that reads "/settings.xml", "/styles.xml" and the main part in that order.
#pragma once

#include <cstdint>

#include "ooxml/drml_parser.h"
#include "wordml/parse_state.h"

struct Ooxml_Context;
struct WenaxContext;
struct XmlTree;
struct Ustrdict;
struct OdtStylesInfo;
struct Edr_StyleRule;

struct ArrayListPtr;

// The unhandled text attributes of a character style are kept in the style definition's character list:
// each item packs the atoms of the attribute's name (high half) and value (low half) in the OdtInfo
// dictionary. Lists start with room for this many and grow by as many.
constexpr int32_t Odt_TextAttrListStep = 10;

// The paragraph and run property targets saved while a span, link, bookmark or frame interrupts the
// default run of a paragraph.
struct OdtSavedTarget {
  ParagraphPr *paragraphPr;
  RunPr *runPr;
};
struct OdtSavedTargets {
  OdtSavedTarget *items;
  int32_t count;
  int32_t capacity;
};

// The ODT-only state of one import, zero-filled.
struct OdtInfo {
  void *drawInfo;   // drawing frames, text boxes and images
  void *listInfo;   // lists
  void *tableInfo;  // tables
  OdtStylesInfo *stylesInfo;
  XmlTree *autoStylesTree;
  XmlTree *fontDeclsTree;
  XmlTree *captureTree;  // the annotation, note, field or table of contents being read
  char *lastSpanStyle;
  ArrayListPtr **textAttrTarget;  // the list slot of the character style being read
  Ustrdict *textAttrDictionary;
  void *trackedChanges;
  void *currentChange;
  uint32_t skipStyle;
  uint32_t skipLevel;
  int32_t frameDepth;
  OdtSavedTargets *savedTargets;
  uint32_t noteReference;
  uint32_t footnoteCount;
  uint32_t endnoteCount;
  uint32_t footnoteSeparators;
  uint32_t endnoteSeparators;
  uint32_t annotationCount;
  void *date;
  char *author;
  void *notesState;  // the notes and annotations open
};

// The global user data of every ODT parse. The word-processing record comes first, so that its handlers
// reach it through the same pointer.
struct OdtGlobalUserData {
  WordmlGlobalUserData wordml;
  OdtInfo *odt;
  // Set while the word-processing import state's require-unique flag holds: a run's style rule stays a
  // rule of its own.
  int32_t requireUnique;
  // Set by a paragraph whose style started a section before it, for its end.
  int32_t paragraphStartedSection;
};

// Rows of the six nodes of the parser table block.
constexpr int64_t Odt_SettingsRowCount = 2;
constexpr int64_t Odt_StylesRowCount = 37;
constexpr int64_t Odt_DocumentRowCount = 55;
constexpr int64_t Odt_DrawingRowCount = 12;
constexpr int64_t Odt_AuthorRowCount = 1;

struct OdtTables {
  Drml_Parser_TableNode settings;
  Drml_Parser_TableNode styles;
  Drml_Parser_TableNode document;
  Drml_Parser_TableNode drawing;
  Drml_Parser_TableNode comments;
  Drml_Parser_TableNode author;
  // What the elements of a skipped subtree are dispatched through: nothing.
  Drml_Parser_TableNode skip;
  // What the content of a deletion is read through: its change description, nothing else.
  Drml_Parser_TableNode deletion;
  Drml_Parser_TableRow rows[Odt_SettingsRowCount + Odt_StylesRowCount + Odt_DocumentRowCount + Odt_DrawingRowCount +
                            2 * Odt_AuthorRowCount + 2];
};

constexpr long Odt_Err_NoMemory = 1;
constexpr long Odt_Err_BadArgument = 8;
constexpr long Odt_Err_Missing = 16;
constexpr long Odt_Err_Structure = 32000;

constexpr const char16_t *Odt_SettingsPartName = u"/settings.xml";
constexpr const char16_t *Odt_StylesPartName = u"/styles.xml";
constexpr const char *Odt_EditingProperty = "VorlixConfig_enableOdtEditing";

// Imports the OpenDocument package of the context into its document; 0 or the first error of the main
// part (the settings and styles parts never fail the import).
long Odt_translateDoc(Ooxml_Context *context);

// Converts the ODF length text (or, without text, the named attribute's value) into units, factor units to
// the inch: "cm", "mm", "in", "pt" and "pc" are read; 1 when *out was written, else 0 with *out unchanged.
// The text itself is never changed, so that a value read twice converts both times.
int Odt_inchesToUnits(const char **attributes, const char *text, const char *attributeName, int32_t *out,
                      int32_t factor);

// A reference on the engine's track-changes state.
long Odt_initialise(WenaxContext *context);
void Odt_finalise(WenaxContext *context);

// Puts the importer's operations into the word-processing importer's hook table (the page background of a
// section and the page break of a paragraph), keeping the rest of the table.
void Odt_installWordmlHooks(void);

// The settings node (the settings part is read but nothing in it is taken) and the comments (flag 1) or
// tracked-change author (flag 0) node; both 0.
long Odt_Parser_Tables_settings_create(OdtTables *tables, Drml_Parser_TableNode *node, Drml_Parser_TableRow **rowCursor,
                                       const Ooxml_TagNameList *dictionaries);
long Odt_Parser_Tables_author_t_create(Drml_Parser_TableNode *node, Drml_Parser_TableRow **rowCursor, int flag);

// The import context of a frame of an ODT parse and its ODT state; NULL outside one.
OdtGlobalUserData *Odt_globalOf(Drml_Parser *frame);
OdtInfo *Odt_infoOf(Drml_Parser *frame);
// The tag id of an ODF element name (with '-' already written as '_').
Ooxml_TagId Odt_tagId(Drml_Parser *frame, uint32_t ns, const char *local);
// Whether the element (or its parent) is the named element.
bool Odt_is(Drml_Parser *frame, uint32_t ns, const char *local);
bool Odt_parentIs(Drml_Parser *frame, uint32_t ns, const char *local);
