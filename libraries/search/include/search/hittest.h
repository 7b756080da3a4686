// Hit testing on laid-out pages: the model object a point of a page shows, or the one nearest to it by one
// of several distance rules, optionally only among focusable, editable, selected, leaf or content objects
// and optionally on the neighbouring pages.
#pragma once

#include <cstdint>

#include "search/visual.h"
#include "wasp/types.h"

struct Edr;
struct Edr_Object;
struct Edr_Layout_Page;
struct Edr_Layout_StaticObject;
struct Renderer_Target;

// Flag bits of Edr_Layout_hitTestObject; the same bits report the criteria a hit satisfied.
namespace edr_hit {
constexpr uint32_t kWrapOnly = 1u << 5;       // directional modes: only the wrap-around part counts
constexpr uint32_t kLimitBox = 1u << 6;       // the object must lie in the limit box
constexpr uint32_t kThisPageOnly = 1u << 9;   // no neighbour-page search
constexpr uint32_t kPreviousPage = 1u << 14;  // nothing found: also the page before
constexpr uint32_t kNextPage = 1u << 15;      // nothing found: also the page after
constexpr int kModeShift = 16;
constexpr uint32_t kModeMask = 0xFu << kModeShift;
constexpr uint32_t kFocusable = 1u << 20;
constexpr uint32_t kEditable = 1u << 21;
constexpr uint32_t kSelected = 1u << 22;
constexpr uint32_t kContent = 1u << 23;
constexpr uint32_t kLeaf = 1u << 24;
constexpr uint32_t kCriteria = kFocusable | kEditable | kSelected | kContent | kLeaf;
// Modes.
constexpr uint32_t kModeAny = 0;
constexpr uint32_t kModeExact = 1;
constexpr uint32_t kModeNearest = 2;
constexpr uint32_t kModeRows = 4;
constexpr uint32_t kModeRight = 8;
constexpr uint32_t kModeLeft = 10;
constexpr uint32_t kModeDown = 12;
constexpr uint32_t kModeUp = 14;
constexpr uint32_t mode(uint32_t m) { return m << kModeShift; }
constexpr long kBadArgument = 8;
constexpr long kOutOfDate = 1559;  // the page's objects changed since it was laid out
constexpr int32_t kFar = 0x7FFFFFFF;
}  // namespace edr_hit

// Finds the object under or nearest to the point on the held page by the flags' mode and criteria. On a
// hit the model object comes back claimed, the point relative to the hit item's box origin, and when asked
// the item, its page box, the text position under the point (Text items), the criteria it met and the
// document of its container. 0 with nothing found as with a hit; 8 and nothing else when the document, the
// point, the page or the object output is missing.
long Edr_Layout_hitTestObject(Edr *document, Edr_Object **object, Wasp_Point *point, Edr_Layout_StaticObject **item,
                              BoundingBox *box, Edr_Sel_TextPosition *position, uint32_t *criteria,
                              Edr_Layout_Page *page, const BoundingBox *limit, uint32_t flags, Renderer_Target *target,
                              const Wasp_Transform *transform, const Wasp_Point *pixel, Edr **outDocument);
