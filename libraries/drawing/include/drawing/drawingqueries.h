// Questions about drawing groups: drawings and slides, shapes and their anchors, master slides named by a
// drawing's style names, the master placeholder a placeholder shape inherits from, the WordprocessingML
// content a drawing holds and a Word picture's image size; and the builders of drawing content: a new
// preset shape inserted into a slide, a new shape's default properties, and drawing style text made into
// a style rule.
//
// Every operation takes the document first. Only Edr_Object_isShape, Edr_Drawing_isGroupShape and
// Edr_Drawing_parentPlaceholder take the tree lock; the others are called by layout and the importers under
// their own locking, and claim nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "edr/style_css.h"

struct Edr;
struct Edr_Object;
struct Edr_StyleRule;
struct Edr_VisualServices;
struct Wasp_Transform;
struct BoundingBox;

// The walks over master names, parent placeholders and master shapes give up after this many steps, so
// that layouts or shapes that name each other cost bounded time.
constexpr int Edr_Drawing_MaxInheritanceSteps = 64;

// 1 when the object is a group whose type is the "Drawing" atom (0 for NULL, no registry, or not a group).
int Edr_Drawing_isDrawing(Edr *document, Edr_Object *object);
// The object itself or its nearest ancestor whose group type is "Drawing" / "Slide"; NULL when none.
Edr_Object *Edr_Drawing_groupGetDrawing(Edr *document, Edr_Object *object);
Edr_Object *Edr_Drawing_groupGetSlide(Edr *document, Edr_Object *object);

// Shape kinds of Edr_Object_isShape.
namespace drawing_shape {
constexpr int kNone = 0;
constexpr int kShape = 1;         // a Drawing-managed group
constexpr int kClientAnchor = 2;  // one whose attribute rule holds Drawing_ClientAnchorPos
constexpr int kChildAnchor = 3;   // one whose attribute rule holds Drawing_ChildAnchorPos instead
}  // namespace drawing_shape
// Under the read lock; 16 for a NULL out argument.
long Edr_Object_isShape(Edr *document, Edr_Object *object, int *kind);

// 1 when the group's "SaveShapeTag" attribute is "grpSp": the first under the read lock, the second under
// the caller's.
int Edr_Drawing_isGroupShape(Edr *document, Edr_Object *object);
int Edr_Drawing_Internal_isGroupShape(Edr *document, Edr_Object *object);

// The group's "part" (package part name), "PlaceholderID" and "PlaceholderType" attributes, not copied;
// NULL when absent.
const char16_t *Edr_Drawing_getPartName(Edr *document, Edr_Object *object);
const char16_t *Edr_Drawing_getPlaceholderId(Edr *document, Edr_Object *object);
const char16_t *Edr_Drawing_getPlaceholderType(Edr *document, Edr_Object *object);

// The master slide named by a style-name atom ("MasterID-" and the master-page record's id in decimal): the
// first "Slide" group among the children of that record's kind-2 group; NULL (success) when the atom names
// none.
long Edr_Drawing_masterSlideFromName(Edr *document, uint32_t atom, Edr_Object **slide);
// The first master slide named in the drawing's style-name list; NULL when none.
long Edr_Drawing_masterSlideFromDrawing(Edr *document, Edr_Object *drawing, Edr_Object **slide);

// The placeholder of the layout or master that the placeholder shape inherits from: under the read lock
// with a reference claimed for the caller, or without lock or claim. NULL (success) when there is none.
long Edr_Drawing_parentPlaceholder(Edr *document, Edr_Object *shape, Edr_Object **placeholder);
long Edr_Drawing_Internal_parentPlaceholder(Edr *document, Edr_Object *shape, Edr_Object **placeholder);

// What a WordprocessingML drawing holds, from the group its importer puts five steps down (first child,
// first child, last child, first child, first child): SmartArt, an ink content part read from the file, or
// ink created in the document.
int Edr_Drawing_isWordmlSmartArt(Edr *document, Edr_Object *drawing);
int Edr_Drawing_isWordmlContentPart(Edr *document, Edr_Object *drawing);
int Edr_Drawing_isWordmlNewInk(Edr *document, Edr_Object *drawing);

// The pixel size of a Word picture shape's image (0 by 0 when the shape holds no stored picture); 16 for a
// NULL argument, or the error of reading the image's information.
long Edr_Drawing_getWordPictureOriginalSize(Edr *document, Edr_Object *shape, int32_t *width, int32_t *height);

// The transform that maps the box onto the unit square; all zeros for an empty box.
void Edr_Drawing_geoTransform(Wasp_Transform *transform, const BoundingBox *box);

// The finaliser of drawing objects: they own nothing beyond what the model frees.
void Edr_Drawing_finaliseObj(Edr *document, Edr_Object *group);

// Inserts a new preset shape of the kind (with the style text, anchored at x, y) as the last shape of the
// slide, with its text groups, as one undoable change, and selects it. 19 when the slide's first child is
// no Drawing-managed group.
long Edr_Drawing_insertDrawing(Edr *document, Edr_Object *slide, const char *kind, const char *style, int32_t x,
                               int32_t y);
// Adds the default drawing properties of a new shape to its attribute and inline rules.
long Edr_Drawing_setShapeDefaults(Edr *document, Edr_Object *shape);
// Parses 8-bit drawing style declarations into a new rule (empty for no text); 16 for a NULL document, 19
// when the engine has no CSS parser, else the parser's error (no rule then).
long Edr_Drawing_parseCssToRule(Edr *document, const char *text, size_t length, Edr_StyleRule **rule);

// The pseudo-property of "end-decoration", resolved by the value callback.
constexpr int32_t Edr_Drawing_EndDecorationProperty = 878;
// The drawing names the CSS parser learns for drawing style text (the last row is empty), and the callback
// that turns their values into drawing properties.
extern const CssParseOptionsRow Edr_Drawing_drawingProperty[11];
long Edr_Drawing_cssValueCallback(int32_t *id, uint16_t *value, void *payload, void *userData, int *keep);

// Fills the visual services' drawing finaliser, style text reader and shape defaults.
void Edr_Drawing_fillQueryServices(Edr_VisualServices *table);
