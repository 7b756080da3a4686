// The shared steps of DrawingML table callbacks, which the ODT and spreadsheet importers call too: finishing
// solid and gradient fills into a rule, turning fills and lines off, line attributes, style references,
// font faces, hyperlinks, text runs, packed flag properties, copying a shape context to a child, and small
// queries on the document model. Callbacks that take a frame never return errors: they record the first
// failure in the parse's sticky error slot and do nothing once the parse has failed.
#pragma once

#include <cstdint>

#include "ooxml/drml_parser.h"

struct Drml_PathCommandBuffer;
struct Drml_PropertiesTarget;
struct Drml_RuleTarget;
struct Drml_ShapeRecord;
struct Edr;
struct Edr_Object;
struct Edr_StyleRule;
struct WenaxContext;

// The packed flag properties: values in the low 16 bits, and per value bit n a mask bit n + 16 saying that
// the value is given.
constexpr uint32_t Drml_FillFlag_Filled = 16;           // of Drawing_fNoFillHitTest
constexpr uint32_t Drml_FillFlag_RotateWithShape = 32;  // of Drawing_fNoFillHitTest
constexpr uint32_t Drml_LineFlag_On = 8;                // of Drawing_fNoLineDrawDash

// Error codes of the DrawingML handlers.
constexpr long Drml_Err_Malformed = 0x8000;  // malformed or unsupported markup, or a missing attribute
constexpr long Drml_Err_NotFound = 19;

// Sets the mask of the flag (a value such as 8, 16 or 32, not a bit index) in the rule's packed property
// and, when value is non-zero, the flag itself; a value of 0 leaves a flag already set. The property is added
// when the rule lacks it. Returns the model's code.
long Drml_Common_updateFlagsProp(Edr_StyleRule *rule, int32_t property, uint32_t flag, int value);

// The shape-properties record of the frame, filled from the shape record above it (empty when there is none).
Drml_PropertiesTarget *Drml_Common_spPrStart(Drml_Parser *frame);
// Gives the frame the shape context of the shape record above it (the record above keeps what it owns).
void Drml_Common_copyParentCxt(Drml_Parser *frame);

// Colour collectors: a run colour (Color, black until the colour child sets it).
void Drml_Common_rprColorStart(Drml_Parser *frame);
// Finishes a solid fill into the inline rule of the shape properties above.
void Drml_Common_solidFillEnd(Drml_Parser *frame);
void Drml_Common_gradFillStart(Drml_Parser *frame, const char **attributes);
void Drml_Common_gradFillEnd(Drml_Parser *frame);
// An a:noFill of shape properties, and a line without fill (into the given rule).
void Drml_Common_noFillStart(Drml_Parser *frame);
void Drml_Common_noFillEnd(Drml_Parser *frame, Edr_StyleRule *rule);
// Adds or replaces the property as the transparent colour. Returns the model's code.
long Drml_Common_addTransparentColorPropToRule(Edr_StyleRule *rule, int32_t property);
void Drml_Common_blipFillStart(Drml_Parser *frame, const char **attributes);
// The "w" and "cap" attributes of a:ln into the line record's rule.
void Drml_Common_lnAtts(Drml_Parser *frame, Drml_RuleTarget *line, const char **attributes);
// Style references: a:fillRef, a:lnRef and p:bgRef.
void Drml_Common_RefStart(Drml_Parser *frame, const char **attributes);
void Drml_Common_RefEnd(Drml_Parser *frame);
// The first "typeface" becomes the string property in the rule of the record above.
void Drml_Common_fontHelper(Drml_Parser *frame, int32_t property, const char **attributes);
// A text object of length UTF-16 units as the group's last child, the group's font family "-lt" unless it
// has one. The first argument is not read. Returns the first failure.
long Drml_Common_text(void *unused, Edr *document, Edr_Object *group, const char16_t *text, int32_t length);
// The paragraph properties' rule becomes the inline rule of the paragraph above, or the run properties'
// rule is merged into the inline rule of the run, line break or field above (values there win); an empty
// rule is destroyed.
void Drml_Common_pPrEnd(Drml_Parser *frame);
// A run's a:hlinkClick.
void Drml_Common_hyperLink(Drml_Parser *frame, const char **attributes);
// A theme's a:clrScheme: the palette and its name, or whether an extra scheme matches the main one.
void Drml_Common_clrSchemeStart(Drml_Parser *frame, const char **attributes);
// Kept elements: a hidden group under the parent group, typed by the element's name, with its attributes.
void Drml_Common_unprocessedStart(Drml_Parser *frame, const char **attributes, Edr *document, WenaxContext *context,
                                  Edr_Object *parentGroup);
void Drml_Common_unprocessedEnd(Drml_Parser *frame);

// A claimed handle on the first child group of the group whose type is "TxBody" (flag non-zero) or
// "TxOther" (flag 0), or "DefaultText"; NULL when none. The names are looked up, not added: a name the
// document never interned is atom 0 and matches an untyped group. Returns the model's code.
long Drml_Common_findTxBodySubGroup(Edr *document, Edr_Object *group, int flag, Edr_Object **out);
// 1 when the object's package part name contains the name, else 0.
int Drml_Common_groupHasPartName(Edr *document, Edr_Object *object, const char *name);
// 1 when the master named first on the drawing comes from a slide master part, else 0 (also on failure).
int Drml_Common_ancestorIsMaster(Edr *document, Edr_Object *drawing);
// Appends {command, points} to the buffer, whose capacity starts at 4 and doubles; out of memory is
// recorded through the frame as 1.
void Drml_Common_addPathCommand(Drml_Parser *frame, Drml_PathCommandBuffer *buffer, uint8_t command, uint8_t points);

// Content parts (p:, xdr:, w14: and xdr14:contentPart): a "contentPart" group, holding the ink drawing of an
// InkML part when the relationship's target file name begins with "ink"; the end is the shape end with the
// group style. The spreadsheet importer calls both for its own content-part rows.
void Drml_Common_contentPartStart(Drml_Parser *frame, const char **attributes);
void Drml_Common_contentPartEnd(Drml_Parser *frame);

// Non-visual properties: the shape's name and numeric id, from the record two levels up.
void Drml_Common_cNvPrStart(Drml_Parser *frame, const char **attributes);
// Copies the source's box into the destination's attribute rule as child anchors, through the container's
// group scale when one is given; box receives {x0, y0, x1, y1} when not NULL. Returns the model's code.
long Drml_Common_copyBoundingBox(Drml_ShapeRecord *destination, const Drml_ShapeRecord *source,
                                 const Drml_ShapeRecord *container, int32_t *box);
