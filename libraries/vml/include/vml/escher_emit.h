// Office Art shapes emitted into the document model: what the emitter hands the outline builder, and
// metafile blips of Office Art sources made ready to play (their 34-byte header read, deflated data
// inflated, the header's bounds offered as the player's container box).
#pragma once

#include <cstddef>
#include <cstdint>

#include "wasp/types.h"

struct WenaxContext;

// The shape's adjust value n (property adjustValue + n) as a number, else defaultValue: the adjust getter
// of Escher_makePath, whose context is the shape record (an Escher_Shape).
double Escher_Shape_getAdj(void *shape, int32_t n, double defaultValue);

// The bytes of the metafile header that precedes an Office Art source's metafile.
constexpr size_t Escher_MetafileHeaderBytes = 34;

struct Escher_PreparedMetafile {
  const uint8_t *data;  // what to play; null when the blip is skipped
  size_t length;
  uint8_t *owned;  // the inflated bytes behind data, freed with Pal_Mem_free; null for the blip's own
  bool hasBounds;  // the header was read
  BoundingBox bounds;
  bool useBounds;     // the bounds are the container box to play in
  long inflateError;  // why a deflated blip is played as it is stored, 0 when it is not
};

// Reads the header of the blip's bytes and prepares what to play. A blip shorter than its header is played
// as it stands, without bounds; one that announces more inflated bytes than the image size limit
// ("Vorlix_Image_MaxSize", 256 MiB by default and without a context) is skipped (data null). Nothing past
// the blip's length is read. Returns 0, or 1 when memory runs out.
long Escher_prepareMetafile(WenaxContext *ctx, const uint8_t *blip, size_t length, Escher_PreparedMetafile *out);
// Whether the bounds' width is at least as close to the EMF header's bounds width as to its frame width
// (the 32-bit fields at bytes 8, 16, 24 and 32 of the data); no when the data is too short to hold them.
bool Escher_useContainerBBox(const BoundingBox *bounds, const uint8_t *data, size_t length);

struct Escher;
struct Escher_ExtraPath;
struct Edr;
struct Edr_Object;
struct Edr_Style_Property;

// Emits the extra paths of a shape's outline into the group, in list order, after the outline itself:
// shaded faces (kind 0) filled with the fill property darkened or lightened by their factor (16.16), lines
// (kind 1, and every path when there is no fill property) stroked only with their ends moved back by the
// arrow lengths, other paths as the shape's own. The first face that needs it turns a gradient path style
// into a plain one. Consumes the list, its paths passing to the document; returns 0 or the first error,
// after which the rest of the list is destroyed.
long Escher_emitExtraPaths(Escher_ExtraPath *list, const Escher *reader, Edr *document, Edr_Object *group,
                           const Edr_Style_Property *fill, int32_t startArrowLength, int32_t endArrowLength,
                           int32_t pathStyle);

struct Escher_Properties;
struct Edr_Style_Matrix;

// Places picture `blip` (1-based) of the reader's blip store in the group at {x, y, width, height} (16.16
// inches; a negative extent flips the placement): a metafile is played into that box, a bitmap goes in as
// an image object under groups that size, turn (the transform, when given), tone (brightness, contrast and
// opacity, 16.16 with 0, 0x10000 and 0x10000 for unchanged) and crop it by the shape's properties. A
// picture named as a watermark is drawn at half opacity. A blip number out of range or an empty entry
// places nothing and gives 0; otherwise 0 or the first error.
long Escher_imageFrame(Escher *reader, const Escher_Properties *properties, Edr *document, Edr_Object *group,
                       int32_t blip, const Edr_Style_Matrix *transform, int32_t x, int32_t y, int32_t width,
                       int32_t height, int32_t brightness, int32_t contrast, int32_t opacity);

struct Escher_Drawing;
struct Escher_Shape;
struct Escher_Rect;

// Emits shape `index` of the drawing (-1: its background shape) into the parent group at the rectangle
// (16.16 inches; a negative extent flips the placement), under the rotation inherited from enclosing groups
// (16.16 degrees): style objects, the outline with its extra paths and dashes, pictures, and a group's
// children, then the reader's shape callback. A shape out of range or deleted emits nothing and gives 0.
// Between a group's children a shut-down request stops it with 51. Returns 0 or the first error; what was
// emitted before it stays in the document.
long Escher_emitShape(Edr *document, Edr_Object *parent, Escher *reader, Escher_Drawing *drawing, int32_t index,
                      const Escher_Rect *rect, int32_t inheritedRotation);
