// The tree-based theme reader: one theme part of a package read into node trees for its colour, font and
// format schemes, and the plain values taken from them, for code that needs theme colours, fonts and style
// lists while it converts something else. Also finds the theme that applies to a part of the package (its
// theme override, else the document's theme), and builds the 12-colour palette of the colour scheme.
#pragma once

#include <cstdint>

#include "drawingml/drml_color.h"
#include "edr/style.h"
#include "xml/nodemngr.h"

struct Ooxml_Context;
struct Opc_Rels;

// Error codes of the theme reader.
constexpr long Drml_Err_MissingArgument = 32772;  // a required argument or theme is NULL
constexpr long Drml_Err_ThemeColours = 32773;     // the colour array cannot be made
constexpr long Drml_Err_ThemeFonts = 32774;       // the font array cannot be made
constexpr long Drml_Err_NoThemeColour = 32775;
constexpr long Drml_Err_NoThemeFont = 32776;
constexpr long Drml_Err_ThemeMalformed = 30214;  // malformed XML, or a colour scheme without 12 colours

// The palette's order of the scheme colours: dk1, lt1, dk2, lt2, accent1 to accent6, hlink, folHlink.
constexpr uint32_t Drawingml_Theme_PaletteSize = 12;

// One child of the colour scheme: its tag id (a:dk1, a:lt1 ...) and colour.
struct Drawingml_Theme_Colour {
  uint32_t tagId;
  Edr_Style_Color rgba;
};

// A colour-map pair: a scheme colour name and the name it stands for. Both owned.
struct Drawingml_Theme_ColourMapping {
  char *name;
  char *target;
};

// One child of the font scheme (a:majorFont or a:minorFont) with its typefaces; NULL where absent.
struct Drawingml_Theme_Font {
  uint32_t tagId;
  const char *latin;
  const char *eastAsian;
  const char *complexScript;
};

struct Drawingml_Theme_LineStyle {
  int32_t width;  // EMU
  Drawingml_RawColor colour;
  uint32_t dashKind;  // 0, or the style value Solid, Dashed or Dotted
};

struct Drawingml_Theme_GradientStop {
  int32_t position;  // 1/1000 percent
  Drawingml_RawColor colour;
};

struct Drawingml_Theme_Gradient {
  int32_t angle;  // 60,000ths of a degree
  uint32_t scaled;
  uint32_t stopCount;
  Drawingml_Theme_GradientStop *stops;
};

struct Drawingml_Theme_FillStyle {
  Drawingml_RawColor colour;
  Drawingml_Theme_Gradient *gradient;  // NULL unless the fill is a gradient
};

// The theme record. The names and typefaces point into the node trees and live until finalise.
struct Drawingml_Theme {
  Ooxml_Context *context;  // not owned
  char16_t *partName;
  XMLParserData parserData;
  const char *colourSchemeName;
  uint32_t colourCount;
  Drawingml_Theme_Colour *colours;
  uint32_t colourMapCount;
  Drawingml_Theme_ColourMapping *colourMap;
  const char *fontSchemeName;
  uint32_t fontCount;
  Drawingml_Theme_Font *fonts;
  uint32_t lineStyleCount;
  Drawingml_Theme_LineStyle *lineStyles;
  uint32_t fillStyleCount;
  Drawingml_Theme_FillStyle *fillStyles;
};

// Clears the record, keeps the context and a copy of the part name. 1 on success, 0 on failure (a NULL
// theme or part name, or no memory).
int Drawingml_Theme_initialise(Drawingml_Theme *theme, Ooxml_Context *context, const char16_t *partName);
// Reads the part and takes its values; a second parse replaces the first. 32772 without a package or part
// name, 1 when out of memory, the package's error when the part cannot be read, 30214 for malformed XML,
// 32773 or 32774 when the colour or font array cannot be made. On failure the record holds no values.
long Drawingml_Theme_parse(Drawingml_Theme *theme);
// Frees everything the record owns (not the record itself); NULL is ignored.
void Drawingml_Theme_finalise(Drawingml_Theme *theme);

// The theme that applies to the part (NULL: to the document): the target of the part's theme-override
// relationship when that part can be opened, else the theme of the document's main part. *theme is a new
// record the caller finalises and frees, or NULL when the document has no theme (answer 0). 32772 for a NULL
// argument or a context without a package, 19 when the main part has no relationships, else the first
// failure of finding or reading the part.
long Drml_getDrawingmlThemeContext(Ooxml_Context *context, const char16_t *partName, Drawingml_Theme **theme);

// As Drml_getDrawingmlThemeContext, for a part referenced from the part whose relationships are given (NULL:
// none): without an override of its own, the theme that part's relationships reach first (its own, or its
// slide layout's master's, or its master's) comes before the document's, so that a chart on a slide takes
// the theme of the slide's master. The relationships' reading position is kept.
long Drml_getDrawingmlThemeFrom(Ooxml_Context *context, const char16_t *partName, Opc_Rels *from,
                                Drawingml_Theme **theme);

// The colour of the scheme entry whose element has the local name (an unprefixed DrawingML name: "accent1").
// 32772 for a NULL name or result, 32775 when no entry has it; a NULL theme gives black.
long Drawingml_Theme_getColourByName(const Drawingml_Theme *theme, const char *name, Edr_Style_Color *rgba);
// The colour of scheme entry index in document order. 32772 for a NULL result, 32775 past the last entry; a
// NULL theme gives black.
long Drawingml_Theme_getColourByIndex(const Drawingml_Theme *theme, uint32_t index, Edr_Style_Color *rgba);
// The palette index 0 to 11 of a scheme colour name after the colour map: tx1, bg1, tx2 and bg2 read as dk1,
// lt1, dk2 and lt2; 0 for anything else, a NULL theme or a NULL name.
uint16_t Drawingml_Theme_name2index(const Drawingml_Theme *theme, const char *name);
// The typeface of a theme font reference ("+mj-lt", "+mn-ea", "major", "minor" ...): *face is set, NULL when
// the scheme has none, and the answer is 0 or 32776. Any other name leaves *face alone, the caller's literal
// face, and answers 0 when *face is set, 32776 when it is NULL. 32772 without a theme, fonts or face slot.
long Drawingml_Theme_getFont(const Drawingml_Theme *theme, const char *name, const char **face);
// The border style a line dash preset draws with: Dashed for the dash presets, Dotted for "dot" and "sysDot"
// (names compared without regard to case), 0 for "solid", any other name and NULL.
uint16_t Drawingml_Theme_dashKind(const char *preset);
// Sets *property to a new 12-colour palette of the scheme (WenaxPalette), which the property then owns.
// 32772 for NULL arguments, 30214 unless the scheme has exactly 12 colours, 1 when out of memory.
long Drawingml_Theme_setupPalette(const Drawingml_Theme *theme, Edr_Style_Property *property);
// Replaces the colour map with the attributes of a p:clrMap or a:overrideClrMapping node, verbatim. 32772
// for NULL arguments or another element, 1 when out of memory (the theme is then left without a map).
long Drawingml_Theme_setPpmlColorPalleteMap(Drawingml_Theme *theme, const NodeMngr_Node *node);
// Replaces the colour map with the attributes of w:clrSchemeMapping (tagId), whose values name the scheme
// colours the WordprocessingML way ("light1", "hyperlink" ...). 32772 for NULL arguments or another element,
// 1 when out of memory (the theme is then left without a map).
long Drawingml_Theme_setWordmlColorPaletteMap(Drawingml_Theme *theme, uint32_t tagId, const char **attributes);
