// The inside of the PPTX import that its tests and the section translation reach: the presentation context
// of the presentation-part parse, the group-type names every presentation dictionary starts with, the
// slide-list handler shared by the presentation and master parts, and the SmartArt pre-pass of a slide.
#pragma once

#include <cstdint>

#include "drawingml/drml_records.h"
#include "drawingml/drml_tablestyles.h"
#include "ooxml/drml_parser.h"
#include "xml/ooxml_tags.h"

struct Edr;
struct Edr_Object;
struct Edr_StyleSheet;
struct Opc_Rels;
struct Ooxml_Context;

// The atoms the seeded dictionary gives the presentation's group types.
enum : uint32_t {
  Ppml_Atom_Animation = 1,
  Ppml_Atom_Block = 2,
  Ppml_Atom_DefaultText = 3,
  Ppml_Atom_Drawing = 4,
  Ppml_Atom_MasterBackground = 5,
  Ppml_Atom_MasterObjects = 6,
  Ppml_Atom_MasterScheme = 7,
  Ppml_Atom_Ole = 8,
  Ppml_Atom_Slide = 9,
  Ppml_Atom_TxBody = 10,
  Ppml_Atom_TxLevel1 = 11,
  Ppml_Atom_TxOther = 20,
  Ppml_Atom_TxTitle = 21,
};
// The seed: NUL-terminated names in atom order, ended by an empty name.
extern const char Ppml_DictionarySeed[];

// 10 by 7.5 inches in 16.16.
constexpr int32_t Ppml_DefaultSlideWidth = 0xA0000;
constexpr int32_t Ppml_DefaultSlideHeight = 0x78000;
// EMU per inch.
constexpr int32_t Ppml_EmuPerInch = 914400;
// The presentation's base font size: 18 points in 16.16 inches.
constexpr int32_t Ppml_BaseFontSize = 16384;
// The numbers of masters and layouts without an id start here.
constexpr uint32_t Ppml_FirstGeneratedMasterId = 2147483648u;
// The master-page kind of masters and layouts.
constexpr int32_t Ppml_MasterPageKind = 2;

struct Pptx_PresentationContext {
  Ooxml_Context *ooxml;
  Opc_Rels *rels;
  Edr *document;
  Edr_Object *root;
  Edr_StyleSheet *styleSheet;
  int32_t slideWidth;
  int32_t slideHeight;
  int32_t firstSlideNumber;
  Drml_Theme_Parser themeParser;
  Drml_TableStyles_Parser tableStylesParser;
  char *prefixes[Ooxml_NamespaceCount];
  // Whether the theme and table-styles states hold anything to finalise.
  uint8_t themeLive;
  uint8_t tableStylesLive;
  // Whether the presentation part held a p:defaultTextStyle.
  uint8_t defaultTextStyleRead;
};

// A decimal EMU length into 16.16 inches, rounded to nearest; negative lengths are 0, lengths past 32 bits
// the largest.
int32_t Ppml_emuToInches(const char *text);

// The slide-list handler of p:sldId, p:sldMasterId and p:sldLayoutId.
void Ppml_newSlide(Drml_Parser *frame, const char **attributes);

// Creates a master page of kind 2 numbered by *number, or by the next free number above it when a master page
// of that number exists, and gives back the number used; *group comes back claimed.
long Ppml_createMasterPage(Edr *document, uint32_t *number, Edr_Object **group);

// Marks which direct graphic frames of the slide's p:spTree show a SmartArt diagram, installing the record in
// the context only when both passes succeed. The error of a pass is returned; the import ignores it.
long Ppml_smartArtPrePass(Ooxml_Context *ooxml, Edr_Object *slide);

struct Drml_Parser_Tables;
struct Edr_StyleRule;
struct Edr_Style_Property;

// The search for the master page whose Slide group has a part name.
struct Pptx_MasterSearch {
  const char16_t *partName;
  uint32_t number;  // 0 when none was found
  int found;
};

// The global user data of one section parse (a master, layout or slide).
struct Pptx_SectionContext {
  Ooxml_Context *ooxml;
  Opc_Rels *rels;
  Edr_StyleSheet *styleSheet;  // made by the first text style of the part
  uint32_t sectionAtom;        // "MasterID-%u" of the section's own number
  Edr_Object *drawing;         // claimed
  char *prefixes[Ooxml_NamespaceCount];
  void *animationStack;
  Pptx_MasterSearch search;
  char16_t *partName;
  uint32_t sectionNumber;
  uint32_t parentAtom;
  void *smartArtTables;
  Drml_Parser_Tables *drmlTables;
  // An error of the p:timing being read: it drops the slide's animation tree at the end of p:timing, and
  // the rest of the part is read on.
  long timingError;
};

// The roles of a colour map in element order, and the theme colours their values name.
extern const char Ppml_ClrMapRoles[];
extern const char Ppml_ClrMapColours[];
constexpr int32_t Ppml_ClrMapCount = 12;

// The text-style handlers shared by p:titleStyle, p:bodyStyle, p:otherStyle and p:defaultTextStyle.
void Pptx_Common_textStyleStart(Drml_Parser *frame);
void Pptx_Common_textStyleEnd(Drml_Parser *frame);
// The rules of an empty default text style: a presentation without one still gets block paragraphs.
long Ppml_addEmptyDefaultTextStyle(Edr *document, Edr_StyleSheet *sheet);
// Merges the property into the rule, a property of the same id replaced.
long changeRuleHelper(Edr_Style_Property *property, int isLast, void *rule, int *stop);
// p:clrMap and a:overrideClrMapping: the 12-role array on the Drawing group's attribute rule.
void Pptx_Common_clrMap(Drml_Parser *frame, const char **attributes);

// The sections: every master, then every layout, then each slide.
long translateMasterCallback(Edr *document, Edr_Object *masterPage, uint32_t number, int32_t kind, int *stop,
                             void *ooxmlContext);
long translateSection(Ooxml_Context *ooxml, Edr_Object *slideGroup);
long findMasterCallback(Edr *document, Edr_Object *masterPage, uint32_t number, int32_t kind, int *stop,
                        void *searchRecord);
long cloneMasterStyleSheet(Ooxml_Context *ooxml, Pptx_SectionContext *section, uint32_t parentAtom,
                           const char16_t *partName);
// The editing operation that adds a slide after the one before position, copying its structure.
long addSection(Edr *document, int32_t position);
// The presentation sheet's text-style handlers' view of the presentation context.
Edr_StyleSheet **Ppml_presentationSheetOf(Drml_Parser *frame);
