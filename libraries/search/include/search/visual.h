// Read-only questions asked of a document's laid-out pages: where a model object or a text position was
// laid out, which character of a text run lies under a point, the extent of a kind of decoration on a page
// and whether a point lies inside it, and the title and plain text of a page. Each holds the document's
// read lock and its visual-data read lock (or a page got in access mode 0) while it reads.
#pragma once

#include <cstdint>

#include "wasp/types.h"

struct Edr;
struct Edr_Object;
struct Edr_Layout_Page;
struct Edr_Layout_StaticObject;
struct Renderer_Target;

namespace edr_visual {
constexpr long kNoMemory = 1;
constexpr long kNoPage = 8;
constexpr long kNullArgument = 16;
constexpr long kNotFound = 19;
constexpr int32_t kAbsent = static_cast<int32_t>(0x80000000u);  // the x of a limit point that is absent
// The document type whose pages' titles do not follow paragraphs.
constexpr int32_t kTitleOwnRunType = 325;
}  // namespace edr_visual

// A position in the model text: a character offset into the text object and a second value carried along.
struct Edr_Visual_AnchorPosition {
  int32_t offset;
  int32_t value;
};

// A character under a point: its offset within the model text object, whether the point lies in its
// trailing half, and whether the run goes from right to left.
struct Edr_Sel_TextPosition {
  int32_t offset;
  int32_t trailing;
  int32_t rightToLeft;
};

// The page box of the first laid-out item of the object (its box moved by its offset); 16 for a missing
// argument, 19 when it was laid out nowhere.
long Edr_Visual_getSingleObjBounds(Edr *document, Edr_Object *object, BoundingBox *box);
// Where the position of the object was laid out: the point (the left edge of the character at the offset,
// at the bottom of its run; the lower-left corner of any other item) and the 0-based page position, -1
// when the item lies in no root container. 16 for a missing argument, 19 when nothing shows it.
long Edr_Visual_getAnchor(Edr *document, Edr_Object *object, const Edr_Visual_AnchorPosition *position,
                          Wasp_Point *point, int32_t *page);
// The model-text offset at which a text run starts, and 1 in flag unless the run shows its characters as
// they are (0); 0.
long Edr_Visual_getEdrTextOffset(Edr *document, Edr_Object *object, Edr_Layout_StaticObject *item, int32_t *offset,
                                 int32_t *flag);
// The character of the text run under the point (relative to the run's box origin); keep is set to 1. An
// error of measuring.
long Edr_Visual_getTextOffsetAtObjPoint(Edr *document, Edr_Layout_StaticObject *item, Edr_Layout_Page *page,
                                        Wasp_Point point, Edr_Sel_TextPosition *position, int32_t *keep);
// The start and end limits, attach point and joined bounds of the decorations of the kind (0, or any other
// value for the second set) over the page's containers. 16 for no document, 4097 for no such page.
long Edr_Visual_getDecorationLimits(Edr *document, int32_t section, int32_t pageIndex, int32_t kind,
                                    int32_t *startPresent, int32_t *endPresent, Wasp_Point *start, Wasp_Point *end,
                                    Wasp_Point *attach, BoundingBox *bounds);
// Whether a path decoration of the kind on the held page covers the target pixel under the transform; 16
// for a missing argument.
long Edr_Visual_pointIsWithinDecorationLimits(Edr *document, Edr_Layout_Page *page, int32_t kind,
                                              Renderer_Target *target, const Wasp_Transform *transform,
                                              Wasp_Point pixel, int32_t *inside);
// The title of the page at the 0-based position: the text of the paragraph of its topmost (then leftmost)
// run that search may see, without leading white space and bullets, cut to the maximum length. None (and
// 0) when there is no such text; 16 for a missing argument, 8 for no such page, 1 out of memory.
long Edr_Visual_getPageTitle(Edr *document, int32_t page, int32_t maxLength, char16_t **text);
// The characters of the page's runs that search may see and that are not hidden, in page order, at most
// maxLength of them (-1: all); none for an empty result. Errors as for the title.
long Edr_Visual_getPageText(Edr *document, int32_t page, int32_t maxLength, char16_t **text);
