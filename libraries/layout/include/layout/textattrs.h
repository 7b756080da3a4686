// Text attributes of laid-out text (font, size, decoration and shaping flags) with the per-document cache
// that keeps one shared copy of each, the per-document list of fonts layout opens, and measuring.
#pragma once

#include <cstdint>

struct WenaxContext;
struct Edr_Style_Context;
struct Font_Handle;
struct Font_Object;
struct Font_Lang;
struct Font_Box;
struct Layout_State;

// Text flags.
namespace layout_text {
constexpr uint32_t kUnderline = 0x1;
constexpr uint32_t kOverline = 0x2;
constexpr uint32_t kLineThrough = 0x4;
constexpr uint32_t kInitial = 0x18;
constexpr uint32_t kCollapseSpace = 0x10;
constexpr uint32_t kRightToLeft = 0x20;
constexpr uint32_t kHideUnknown = 0x40;
constexpr uint32_t kDoubleLineThrough = 0x200;
constexpr uint32_t kOutset = 0x400;
constexpr uint32_t kInset = 0x800;
constexpr uint32_t kOutline = 0x1000;
constexpr uint32_t kShadow = 0x2000;
constexpr uint32_t kNoSubstitution = 0x4000;
constexpr uint32_t kEastAsianRotateLeft = 0x8000;
constexpr uint32_t kEastAsianRotateRight = 0x10000;
constexpr uint32_t kAllRotateLeft = 0x20000;
constexpr uint32_t kAllRotateRight = 0x40000;
constexpr uint32_t kJapanese = 0x80000;
constexpr uint32_t kHangulDocument = 0x100000;
constexpr uint32_t kWordDocument = 0x200000;
constexpr uint32_t kFixedWidthSpace = 0x400000;
}  // namespace layout_text

constexpr int32_t kLayout_DefaultFontSize = 0x100000;  // 16 points
constexpr int32_t kLayout_SmallestFontSize = 0x80000;  // 8 points
constexpr int32_t kLayout_ThickUnderlineDivisor = 704;
constexpr int kLayout_MaxFontNames = 8;

// Compared field by field; every field is significant.
struct Layout_TextAttrs {
  uint32_t fontAttributes;  // weight bits 0-3, variant 4-5, style 8-9, metrics 12-13
  uint32_t textFlags;
  int32_t size;       // 16.16 points
  Font_Handle *font;  // borrowed from the document's font list
  int32_t letterSpacing;
  int32_t wordSpacing;
  int32_t glyphScaleX;  // 16.16; 0 is no scaling
  int32_t underlineCount;
  int32_t underlineThickness;  // 0: the font's own
  int32_t underlineSpaces;     // compared only as zero or non-zero
};

struct Layout_TextAttrsNode {
  Layout_TextAttrs attrs;  // first, so that a shared copy leads back to its node
  Layout_TextAttrsNode *next;
  int32_t uses;
};
// The cache: its head node, NULL when empty.
struct Layout_TextAttrsCache {
  Layout_TextAttrsNode *head;
};

struct Layout_FontEntry {
  Font_Handle *font;  // owned
  uint32_t attributes;
  char16_t *family;  // owned terminated copy, or NULL
  int32_t used;
  Layout_FontEntry *next;
};
typedef Layout_FontEntry *Layout_FontList;

long Layout_getTextAttrs(Layout_State *state, const Edr_Style_Context *style, Layout_TextAttrs *attrs);
// Width limit 0x7FFFFFFF: no limit. The font's transform is scaled for the call and restored after it.
long Layout_measureText(const Layout_TextAttrs *attrs, int32_t limit, const char16_t *text, int32_t length,
                        int32_t *count, Font_Box *metrics);

void Layout_TextAttrs_initialise(Layout_TextAttrsCache *cache);
// 0 and the shared copy, or 1 when memory runs out (nothing changed).
long Layout_TextAttrs_getCached(Layout_TextAttrsCache *cache, const Layout_TextAttrs *attrs, Layout_TextAttrs **shared);
void Layout_TextAttrs_releaseCached(Layout_TextAttrs *shared);
void Layout_TextAttrs_compact(Layout_TextAttrsCache *cache);
void Layout_TextAttrs_finalise(Layout_TextAttrsCache *cache);

// The family list is terminated UTF-16 or NULL (the default font).
long Layout_Font_get(WenaxContext *engine, Layout_FontList *list, const char16_t *family, uint32_t attributes,
                     const Font_Lang *language, Font_Handle **font);
void Layout_Font_layoutStarting(Layout_FontList *list);
void Layout_Font_layoutFinished(Layout_FontList *list);
void Layout_Font_finalise(Layout_FontList *list);
void Layout_Font_removeFont(Layout_FontList *list, Font_Object *font);
