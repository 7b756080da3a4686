// The settings of one chart element as its attribute style rule holds them: strings, numbers, its box, text
// formatting, font size, stroke and fill, and marker. An object that is not a group, or a group without an
// attribute rule, counts as having no rule. The readers take the document's locks themselves.
#pragma once

#include <cstdint>

struct BoundingBox;
struct Edr;
struct Edr_Object;
struct Edr_Style_Color;
struct Edr_Style_Gradient;

// Flags of what an element's own rule gives of its text formatting.
constexpr uint32_t Edr_Chart_Given_FontSize = 0x02;
constexpr uint32_t Edr_Chart_Given_Colour = 0x04;
constexpr uint32_t Edr_Chart_Given_FontWeight = 0x08;
constexpr uint32_t Edr_Chart_Given_FontStyle = 0x10;
constexpr uint32_t Edr_Chart_Given_Rotation = 0x20;
constexpr uint32_t Edr_Chart_Given_TextAlign = 0x40;
constexpr uint32_t Edr_Chart_Given_VerticalAlign = 0x80;

// The computed string (a _String) of the property in a style context built from the group's own rules over
// the engine defaults: a new copy the caller frees, or NULL when there is none or memory runs out.
char16_t *Edr_Chart_getPropertyString(Edr *document, Edr_Object *group, int32_t property);
// 1 with the value when the rule holds the property as a _Number, else 0.
int Edr_Chart_getPropertyNumber(Edr *document, Edr_Object *group, int32_t property, int32_t *number);
// Width and Height (_Length, 0 when absent). 16 for a NULL argument, 19 without a rule.
long Edr_Chart_getPropertyWidthAndHeight(Edr *document, Edr_Object *group, int32_t *width, int32_t *height);
// The box {Left, Top, Left + Width, Top + Height}. 16 for a NULL argument, 19 without a rule.
long Edr_Chart_getPropertyPosition(Edr *document, Edr_Object *group, BoundingBox *box);
// TextAlign and VerticalAlign (default Center), WenaxCellRotation (0), FontSize (_Length, 0), FontWeight
// and FontStyle (Normal), Color (black) and the Edr_Chart_Given_ flags of what the rule holds; without a
// rule the defaults with no flags. 16 for a NULL argument.
long Edr_Chart_getPropertyTextFormatting(Edr *document, Edr_Object *group, uint16_t *textAlign, uint16_t *verticalAlign,
                                         int32_t *rotation, int32_t *fontSize, uint16_t *fontWeight,
                                         uint16_t *fontStyle, Edr_Style_Color *colour, uint32_t *given);
// The rule's FontSize (_Length), else 0. 16 for a NULL argument, 19 without a rule.
long Edr_Chart_getPropertyFontSize(Edr *document, Edr_Object *group, int32_t *size);
// The fill colour, gradient and stroke colour that the rule's WenaxPathStyle draws, each a new allocation
// the caller frees, NULL when not drawn. A gradient fill without a gradient is its background colour, with
// red, green and blue inverted when it equals the stroke colour. Nothing without a rule. 16 for a NULL
// argument, 8 for a rule without WenaxPathStyle, 1 out of memory (nothing is handed out then).
long Edr_Chart_getPropertyStrokeAndFill(Edr *document, Edr_Object *group, Edr_Style_Color **fill,
                                        Edr_Style_Gradient **gradient, Edr_Style_Color **stroke);
// Marks (the marker style word, 0 when absent) and Color (black when absent). 16 for a NULL argument, 19
// without a rule.
long Edr_Chart_getPropertyMarker(Edr *document, Edr_Object *group, int32_t *marker, Edr_Style_Color *colour);
