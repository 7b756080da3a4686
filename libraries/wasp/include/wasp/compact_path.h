// Compact paths: many filled and stroked shapes packed into one block of 32-bit words. Each entry is a
// compressed path preceded by only the drawing attributes that differ from the entry before and by a coarse
// box, in 256ths of the whole list's box, that lets a partial redraw skip it.
//
// Entry layout, in words: the header; the box word; the attribute words the header announces (fill colour,
// stroke colour, half-alpha, width, mitre limit, triangle half-width, triangle length); the element count
// and the size when they do not fit the header; the dash pattern ended by -1; the compressed path.
// Header bits: 0 fill colour word, 1 stroke colour word, 2 stroked, 3 fill rule, 4 half-alpha word, 5 width
// word, 6 hairline, 7-8 join, 9 mitre-limit word, 10-11 start cap, 12-13 end cap, 14 the two triangle words,
// 15 dash pattern, 16-23 element count (0: a count word follows), 24-31 size in words (0: a size word).
//
// A list is built by one thread; stored lists are read-only and may be walked by several at once.
#pragma once

#include "wasp/path.h"
#include "wasp/stroke.h"
#include "wasp/types.h"

#include <cstdint>

struct WenaxContext;

// The drawing attributes of one entry. Colours hold red in bits 0-7, green 8-15, blue 16-23 and alpha
// 24-31: an entry is filled when its fill colour is above 0xFFFFFF, stroked when its stroke colour is.
struct CompactPath_Attrs {
  uint32_t fillColour;
  uint32_t strokeColour;
  int32_t fillRule;   // 0 non-zero, 1 even-odd (only bit 0 is stored)
  int32_t halfAlpha;  // non-zero draws the fill at half opacity
  Wasp_StrokeStyle stroke;
};

// Opaque black fill and stroke, width 0x10000, everything else 0 and no dash: where decoding starts.
extern const CompactPath_Attrs CompactPath_defaultAttrs;

// A list being built: the attributes the next entry is coded against, and the words.
struct CompactPath {
  CompactPath_Attrs attrs;
  int64_t used;
  int64_t allocated;
  uint32_t *words;
};

// A stored compact path (what the document model and the display list keep): this header, then wordCount
// words of entries.
struct CompactPath_Stored {
  BoundingBox box;    // the list's box in path units
  uint32_t wordCount;
  uint32_t flags;     // the document model's; it sets 1
};

inline const uint32_t *CompactPath_Stored_entries(const CompactPath_Stored *stored) {
  return reinterpret_cast<const uint32_t *>(stored + 1);
}
inline uint32_t *CompactPath_Stored_entries(CompactPath_Stored *stored) {
  return reinterpret_cast<uint32_t *>(stored + 1);
}

// Growth of the word block: to twice the words used, 16384 words for an empty list.
constexpr int64_t CompactPath_InitialWords = 16384;

// Header bits.
constexpr uint32_t CompactPath_HasFillColour = 1u << 0;
constexpr uint32_t CompactPath_HasStrokeColour = 1u << 1;
constexpr uint32_t CompactPath_Stroked = 1u << 2;
constexpr uint32_t CompactPath_FillRule = 1u << 3;
constexpr uint32_t CompactPath_HasHalfAlpha = 1u << 4;
constexpr uint32_t CompactPath_HasWidth = 1u << 5;
constexpr uint32_t CompactPath_HasMitreLimit = 1u << 9;
constexpr uint32_t CompactPath_HasTriangle = 1u << 14;
constexpr uint32_t CompactPath_HasDash = 1u << 15;

// Running attributes at the defaults, no words.
void CompactPath_initialise(CompactPath *list);
// Frees the words; the list may be initialised again.
void CompactPath_finalise(CompactPath *list);
// Appends the path (compressed in place first when it is not) as an entry coded against the running
// attributes, then clears it. A null or empty path adds nothing and is left as it is. 1 when memory runs
// out: the path is then cleared and the list keeps its earlier entries.
long CompactPath_addPath(CompactPath *list, Wasp_Path *path, const CompactPath_Attrs *attrs);
// Measures every entry's render box (at one path unit per device unit, without transform), writes the box
// words against the union of the non-empty boxes and gives that union. 1 when memory runs out, 8 for
// entries that overrun the words, or a box computation's error: the entries measured before it still get
// their box words and out is their union.
long CompactPath_setBBoxes(WenaxContext *context, uint32_t *words, int64_t wordCount, BoundingBox *out);
// Decodes the entry at *position (which must lie before end), updates the attributes (a dash pattern points
// into the words), fills out as a read-only compressed path over the entry's path words (the caller sets
// its resolution) and moves *position to the next entry. 8, with nothing moved, when the entry does not fit
// before end.
long CompactPath_nextPath(const uint32_t **position, const uint32_t *end, Wasp_Path *out, CompactPath_Attrs *attrs);

typedef long (*CompactPath_IterateFn)(const Wasp_Path *path, const CompactPath_Attrs *attrs, void *user);
// Calls fn for each entry with a path of resolution 0x10000; the first non-zero result stops the walk and
// is returned (8 for an entry that overruns the stored words).
long CompactPath_iterate(const CompactPath_Stored *stored, CompactPath_IterateFn fn, void *user);
// 0 when the wordCount words of entries equal the stored ones word for word, box words aside; else 1.
int CompactPath_cmp(const uint32_t *words, const uint32_t *stored, int64_t wordCount);
// The stored box; 0.
long CompactPath_getPathBBox(WenaxContext *context, const CompactPath_Stored *stored, BoundingBox *out);

// ---------------------------------------------------------------------------------------------
// Drawing. A stored compact path is shown through a display object of the compact-path kind; the display
// object, the render options and the renderer's fill effects belong to the layers above and are read
// through hooks those layers install.
// ---------------------------------------------------------------------------------------------

struct Edr_Layout_StaticObject;
struct Renderer_Options;
struct Wasp_EffectNode;
struct Wasp_Target;

// What drawing reads of a display object.
struct CompactPath_Object {
  BoundingBox box;  // relative to the offset
  int32_t offsetX;
  int32_t offsetY;
  const Wasp_Transform *transform;  // none for the identity
  const CompactPath_Stored *stored;
};

// What drawing reads of the render options.
struct CompactPath_Options {
  uint32_t flags;           // CompactPath_Option_Draft forces anti-aliasing level 1
  int32_t qualityPath;      // 0 to 15; level = quality × 3 / 15
  int32_t costPath;         // per filled entry drawn
  int32_t costPathStroked;  // per stroked entry drawn
};
constexpr uint32_t CompactPath_Option_Draft = 0x2;
// The options without a reader: the render options' own defaults.
constexpr CompactPath_Options CompactPath_defaultOptions = {0, 15, 377, 993};

struct CompactPath_DisplayHooks {
  // 0, or an error when the object is not of the compact-path kind.
  long (*readObject)(const Edr_Layout_StaticObject *object, CompactPath_Object *out);
  void (*readOptions)(const Renderer_Options *options, CompactPath_Options *out);
  // The fill-effect chain of the object's effect settings, or none.
  const Wasp_EffectNode *(*getFillEffects)(WenaxContext *context, const Edr_Layout_StaticObject *object);
};

// Installs the hooks for every engine of the process (null removes them); the table must outlive its use.
void CompactPath_installDisplayHooks(const CompactPath_DisplayHooks *hooks);
const CompactPath_DisplayHooks *CompactPath_displayHooks(void);

// Without the object reader drawing, costing and measuring answer 16.
constexpr long CompactPath_Err_NoDisplay = 16;

// Draws the entries that can reach the clip box (document units; none for everything) under the object's
// transform, its offset and the view transform: 0; 51 when the thread is asked to stop (polled before every
// tenth entry drawn); the first figure error.
long CompactPath_draw(WenaxContext *context, Edr_Layout_StaticObject *object, const BoundingBox *clip,
                      const Wasp_Transform *transform, Wasp_Target *target, const Renderer_Options *options);
// The options' path costs of the entries drawing would draw.
long CompactPath_cost(WenaxContext *context, Edr_Layout_StaticObject *object, const BoundingBox *clip,
                      const Wasp_Transform *transform, Wasp_Target *target, const Renderer_Options *options,
                      int32_t *cost);
// The stored box without an object transform; with one, the union of the entries' boxes under it. The
// offset is not applied.
long CompactPath_getBBox(WenaxContext *context, Edr_Layout_StaticObject *object, BoundingBox *box);
