// Freeform shapes: the outline an Office Art shape carries in its own vertex, segment and guide arrays,
// built into sub-paths in shape coordinates with what its escapes say of fill, line and colour; the shape
// guides its vertices and arcs may name; and the colour words of its escapes.
#pragma once

#include <cstdint>

#include "edr/style.h"

struct Layout_FreeformPaths;
struct Layout_ShapeFrame;
struct Wasp_Path;

// The most guides a vertex (0x80000000 + i) or a guide parameter (1024 + i) can name.
constexpr int32_t kLayout_FreeformMaxGuides = 128;

// A shape's guide table (Drawing_pGuides): count elements of 8 bytes {u16 operation word: the operation in
// bits 0 to 12, bits 13 to 15 marking the three parameters as references; three u16 parameters}.
struct Layout_FreeformGuides {
  const uint8_t *elements;
  int32_t count;
};

// The guide table of a pGuides array property: none (count 0) for another element size or no property.
Layout_FreeformGuides Layout_Drawing_freeformGuides(const Edr_Style_Property *guides);

// The value of guide `index` (signed), its referenced parameters resolved; angles are 16.16 degrees. An
// index outside the table, an unknown operation and a division by 0 give 0.
int32_t handleGuide(Layout_ShapeFrame *frame, const Wasp_Path *path, const Layout_FreeformGuides *guides,
                    int32_t index);
// The value of a referenced parameter while guide `current` is computed: 1024 + i is guide i, for i below
// `current` only (anything else names no guide and gives 0); 320 to 323 the centre and size of the path so
// far; 327 to 334 the adjust values, 339 and 340 the limo point, 508 fLine (0 when absent); any other
// parameter is its own value.
int32_t computedGuideParam(Layout_ShapeFrame *frame, const Wasp_Path *path, const Layout_FreeformGuides *guides,
                           int32_t current, uint32_t parameter);

// An Office Art colour word as RGBA: the low three bytes with alpha 255; bit 27 takes the palette entry of
// the low 8 bits, bit 24 that of the low 16 bits; otherwise bit 28 makes it transparent. 8, with nothing
// written, without a drawing palette or for an entry outside it.
long Layout_Drawing_getEdrColour(Layout_ShapeFrame *frame, uint32_t colour, Edr_Style_Color *out);

// The sub-paths of a freeform shape from its vertex (4- or 8-byte elements) and segment (16-bit) array
// properties and its guides, appended to the list in shape coordinates: a new element before the first
// segment and after each "end" of a non-empty path, an empty last element dropped. Missing or malformed
// arrays make no path; running out of vertices ends the outline with what was built. 0, 1 out of memory, or
// a path error.
long Layout_Drawing_createFreeformPath(Layout_ShapeFrame *frame, const Edr_Style_Property *vertices,
                                       const Edr_Style_Property *segments, Layout_FreeformPaths *paths);
// The same without guides, each segment applied by the Office Art command interpreter.
long freeForm(Layout_ShapeFrame *frame, Layout_FreeformPaths *paths, const Edr_Style_Property *vertices,
              const Edr_Style_Property *segments);
// One escape segment (code in bits 8 to 12, vertex count in bits 0 to 7) on the list's last element and its
// path: arcs, lines, skipped vertices, no-fill and no-line marks and escape colours. Guides (or none)
// resolve the 8-byte vertices that name them. 0 or a path error; missing vertices end it with 0.
long freeFormEscape(Layout_FreeformPaths *paths, Wasp_Path *path, const uint8_t **cursor, const uint8_t *end, int is32,
                    uint32_t segment, const Layout_FreeformGuides *guides, Layout_ShapeFrame *frame);

// The Office Art command interpreter (one segment on a path with its vertices) that freeForm hands segments
// to, installed at the engine's start-up; without it freeForm makes no path. The point callback is the
// interpreter's own (never given here).
typedef void (*Layout_FreeformPointFn)(int32_t *points, int32_t count, void *user, int32_t flag);
typedef long (*Layout_FreeformCommandFn)(uint8_t command, void *context, Wasp_Path *path, int is32, uint32_t count,
                                         const uint8_t **cursor, const uint8_t *end, int32_t *endFlag,
                                         Layout_FreeformPointFn callback, void *user);
void Layout_installFreeformCommand(Layout_FreeformCommandFn command);
// The escape handler the interpreter calls back for the context freeForm gives it.
long Layout_freeformEscapeHandler(void *context, Wasp_Path *path, const uint8_t **cursor, const uint8_t *end, int is32,
                                  uint32_t segment, Layout_FreeformPointFn callback, void *user);

// Installs the freeform outline into the drawing hooks.
void Layout_installFreeform(void);
