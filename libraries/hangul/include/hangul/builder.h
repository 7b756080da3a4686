// The Hangul document builder shared by HWP and HWPX import: the builder's document record with its group
// types and default rules, groups, style rules numbered by plain style names and shared between equal
// formatting, Hangul lengths and colours as style properties, box borders and background fills with the
// linear, radial and square gradients.
#pragma once

#include <cstdint>

struct Edr;
struct Edr_Object;
struct Edr_StyleRule;
struct Edr_StyleSheet;
struct Edr_Style_Property;
struct Ustrdict;
struct WenaxContext;

// Group-type atoms, in the order the dictionary is seeded with their names.
enum : uint32_t {
  Hangul_Group_Document = 1,
  Hangul_Group_Image = 2,
  Hangul_Group_Paragraph = 3,
  Hangul_Group_Section = 4,
  Hangul_Group_Table = 5,
  Hangul_Group_TableCell = 6,
  Hangul_Group_TableRow = 7,
  Hangul_Group_TextGroup = 8,
};
constexpr uint32_t Hangul_GroupTypeCount = 8;

// The style names document creation fixes: the base paragraph rule and the page-break rule.
constexpr uint32_t Hangul_Style_BaseParagraph = 10;
constexpr uint32_t Hangul_Style_PageBreak = 12;

// The default tab: eight digits of the family at 10 points, else 0.8 in; the tab offset is 30 mm.
constexpr const char *Hangul_TabFontFamily = "Haansoft Batang";
constexpr int32_t Hangul_TabMeasureSize = 0xA0000;
constexpr uint32_t Hangul_TabMeasureFlags = 0x100000;
constexpr int32_t Hangul_TabMeasureLimit = 541833;  // 210 mm
constexpr int32_t Hangul_DefaultTabWidth = 52434;
constexpr int32_t Hangul_TabOffset = 77404;

// The Hangul colour whose top byte says there is none.
constexpr uint32_t Hangul_NoColourMask = 0xFF000000u;

// The first word is zero, the second the import's top group.
struct Hangul_RootHolder {
  uint32_t reserved;
  Edr_Object *root;
};

struct Hangul_RuleIndex;

struct Hangul_Edr_Document {
  Hangul_RootHolder *root;
  Edr_StyleSheet *sheet;  // the builder's counted reference
  Ustrdict *dictionary;   // installed in the model document, which frees it
  uint32_t atoms[Hangul_GroupTypeCount];
  Edr *document;
};

struct Hangul_BorderLine {
  uint8_t kind;       // 0..11 into the line kinds
  uint8_t thickness;  // 0..15 into the thicknesses
  uint32_t colour;
};

struct Hangul_Gradient {
  uint8_t kind;  // 1 linear, 2 radial, 3 conical, 4 square
  uint32_t angle;
  uint32_t centreX;
  uint32_t centreY;
  uint32_t blur;  // not read by the builder
  uint32_t count;
  uint32_t *positions;
  uint32_t *colours;
};

enum : uint32_t {
  Hangul_Fill_Solid = 1,
  Hangul_Fill_Picture = 2,
  Hangul_Fill_Gradient = 4,
};

struct Hangul_BorderFill {
  uint32_t attributes;  // bits 2-4 a slash diagonal, bits 5-7 a backslash diagonal; 17-18 a centre line
  Hangul_BorderLine left, right, top, bottom;
  Hangul_BorderLine diagonal;
  uint32_t fillKinds;
  uint32_t fillColour;
  uint32_t patternColour;
  uint32_t patternKind;
  Hangul_Gradient gradient;
  uint8_t gradientExtra;  // the one byte a gradient's extra size of 1 announces
  // A picture fill.
  uint8_t imageMode;
  int8_t brightness;
  int8_t contrast;
  uint8_t effect;
  uint16_t binDataId;
  uint16_t imageExtraSize;
};

// A drawing object's single line (style in the low six bits) and its fill, for text-box tables.
struct Hangul_LineShape {
  uint16_t width;
  uint32_t colour;
  uint8_t style;
  uint32_t fillKind;  // 1: solid colour
  uint32_t fillColour;
};

// A section's page geometry in Hangul units: the ten values of the page definition, then two the importers
// fill; the last is the width that column-relative object sizes are taken from.
struct Hangul_PageDef {
  uint32_t paperWidth;
  uint32_t paperHeight;
  uint32_t marginLeft;
  uint32_t marginRight;
  uint32_t marginTop;
  uint32_t marginBottom;
  uint32_t header;
  uint32_t footer;
  uint32_t gutter;
  uint32_t attributes;  // bit 0: landscape
  uint32_t reserved;
  uint32_t columnBase;
};
static_assert(sizeof(Hangul_PageDef) == 12 * sizeof(uint32_t));

struct Hangul_Edr_GroupWrapper {
  void *owner;  // its second word is its group
  Edr_Object *group;
};

// Lengths and colours.
int32_t Hangul_Edr_unitsToLength(int32_t v);
int32_t Hangul_Edr_unsignedUnitsToLength(uint32_t v);
int32_t Hangul_Edr_hundredsToLength(int32_t v);
int32_t Hangul_Edr_lengthToUnits(int32_t length);
// 0 for the no-colour value (the model colour is left alone), else 1.
int Hangul_Edr_toModelColour(uint32_t colour, void *modelColour);

// Document and groups.
long Hangul_Edr_Document_create(WenaxContext *ctx, const void *options, Edr *document, Edr_Object *root,
                                Hangul_Edr_Document **out);
void Hangul_Edr_Document_destroy(Hangul_Edr_Document **document);
long Hangul_Edr_createGroup(Edr *document, Edr_Object *parent, Edr_Object **group, uint32_t type, uint32_t styleName);
long Hangul_Edr_Group_create(Edr *document, void *owner, Hangul_Edr_GroupWrapper **wrapper, uint32_t type,
                             uint32_t styleName);
void Hangul_Edr_Group_destroy(Edr *document, Hangul_Edr_GroupWrapper **wrapper);

// Style rules.
uint32_t Hangul_Edr_getLastBaseSelectorId(Edr_StyleSheet *sheet);
long Hangul_Edr_createStyleRule(Edr_StyleRule **rule, uint32_t *name, Edr_StyleSheet *sheet);
long Hangul_Edr_addStyleRule(Edr *document, Edr_StyleRule **rule, uint32_t *name, Edr_StyleSheet *sheet);

// Property helpers; scratch is the caller's property record, reused.
long Hangul_Edr_addPropertyLength(Edr_StyleRule *rule, Edr_Style_Property *scratch, int32_t id, int32_t v);
long Hangul_Edr_addPropertyActualLength(Edr_StyleRule *rule, Edr_Style_Property *scratch, int32_t id, int32_t length);
long Hangul_Edr_addPropertyMargin(Edr_StyleRule *rule, Edr_Style_Property *scratch, int32_t id, int32_t v);
long Hangul_Edr_addPropertyPos(Edr_StyleRule *rule, Edr_Style_Property *scratch, int32_t id, int32_t length);
long Hangul_Edr_addPropertyType(Edr_StyleRule *rule, Edr_Style_Property *scratch, int32_t id, uint16_t keyword);
long Hangul_Edr_addPropertyColor(Edr_StyleRule *rule, Edr_Style_Property *scratch, int32_t id, uint32_t colour);
long Hangul_Edr_addPropertyNumber(Edr_StyleRule *rule, Edr_Style_Property *scratch, int32_t id, int32_t n);
long Hangul_Edr_addPropertyNumberEx(Edr_StyleRule *rule, Edr_Style_Property *scratch, int32_t id, int32_t n);
long Hangul_Edr_addSpacingStyle(Edr_StyleRule *rule, int32_t v);
long Hangul_Edr_addPostioningStyle(Edr_StyleRule *rule, int32_t top, int32_t left);
long Hangul_Edr_addSizeStyle(Edr_StyleRule *rule, int32_t width, int32_t height);

// Borders and fills.
uint16_t Hangul_Edr_getBorderStyleValue(uint8_t kind);
uint32_t Hangul_Edr_getBorderThickness(const Hangul_BorderLine *line);
long Hangul_Edr_setBorder(Edr_StyleRule *rule, int32_t styleId, int32_t widthId, int32_t colourId, int32_t directionId,
                          const Hangul_BorderLine *line);
long Hangul_Edr_setDiagonalBorder(Edr_StyleRule *rule, uint16_t attributes, const Hangul_BorderLine *line);
long Hangul_Edr_addBorderStyle(Edr_StyleRule *rule, const Hangul_BorderFill *own, const Hangul_BorderFill *second,
                               const Hangul_BorderFill *third);
void Hangul_Edr_getBorderInfo(const Hangul_LineShape *line, Hangul_BorderFill *borderFill);
long Hangul_Edr_addPropertyGradient(Edr_StyleRule *rule, Edr_Style_Property *scratch, const Hangul_Gradient *gradient);
long Hangul_Edr_setPropertyLinearGradient(Edr_Style_Property *property, const Hangul_Gradient *gradient);
long Hangul_Edr_setPropertyRadialGradient(Edr_Style_Property *property, const Hangul_Gradient *gradient);
long Hangul_Edr_setPropertySquareGradient(Edr_Style_Property *property, const Hangul_Gradient *gradient);
long Hangul_Edr_addPropertyGradientStyleToGroup(Edr *document, Edr_Object *group, const Hangul_Gradient *gradient);
