// Stand-ins for the services the display records reach through hooks: each fake resource is a heap block
// that its destroy function frees, so the sanitizer build reports any resource freed twice or never, and
// counters tell which function ran.
#pragma once

#include <atomic>
#include <cstring>
#include <ostream>

#include "display/services.h"
#include "display/staticobject.h"
#include "pal/mem.h"
#include "wasp/bitmap.h"

// Lets EXPECT_EQ compare whole boxes. It stands outside the test namespace, beside the type, so
// that argument-dependent lookup finds it from inside gtest.
inline bool operator==(const BoundingBox &a, const BoundingBox &b) {
  return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}
// gtest uses this to print the four edges when a comparison fails, instead of raw bytes.
inline std::ostream &operator<<(std::ostream &os, const BoundingBox &b) {
  return os << "(" << b.x0 << "," << b.y0 << "," << b.x1 << "," << b.y1 << ")";
}

namespace displaytest {

// The state all fakes share. The atomic members count calls, apart from failResize, which a test
// sets to make resizing fail. The plain members are answers a test chooses before the code under
// test asks for them. advance must not be 0, because measuring divides by it.
struct Counters {
  std::atomic<int> images{0};
  std::atomic<int> gradientsCopied{0};
  std::atomic<int> gradientsDestroyed{0};
  std::atomic<int> gradientMoves{0};
  std::atomic<int> bitmaps{0};
  std::atomic<int> attrs{0};
  std::atomic<int> compactParts{0};
  std::atomic<int> partials{0};
  std::atomic<int> resizes{0};
  std::atomic<int> marquees{0};
  std::atomic<int> highlights{0};
  std::atomic<int> failResize{0};
  // Measuring: every character is this wide; the alternative text measures as this box.
  int32_t advance = 1000;
  BoundingBox altText = {0, 0, 0, 0};
  int32_t dispRes = 0;
  int32_t infoState = 0;
  BoundingBox widgetBox = {0, 0, 0, 0};
  long widgetError = 0;
  int rtl = 0;
  void reset() {
    // The chain works because assigning to an atomic returns the plain value and not the atomic,
    // so 0 is handed from one to the next.
    images = gradientsCopied = gradientsDestroyed = gradientMoves = bitmaps = attrs = compactParts = partials = 0;
    resizes = marquees = highlights = failResize = 0;
    advance = 1000;
    altText = {0, 0, 0, 0};
    dispRes = 0;
    infoState = 0;
    widgetBox = {0, 0, 0, 0};
    widgetError = 0;
    rtl = 0;
  }
};

inline Counters &counters() {
  // A static local of an inline function is one object for the whole program, so a test and the
  // fakes see the same counters whichever source file they are in.
  static Counters c;
  return c;
}

// A fake resource: a block with a tag, so that a wrong destroy function shows.
template <class T>
T *make() {
  // The size is fixed and sizeof(T) is not used, so T may be a type that is only declared.
  return static_cast<T *>(Pal_Mem_calloc(1, 32));
}

inline Wasp_Bitmap *makeBitmap(int32_t width, int32_t height, int32_t resolution = 96) {
  auto *b = static_cast<Wasp_Bitmap *>(Pal_Mem_calloc(1, sizeof(Wasp_Bitmap)));
  b->width = width;
  b->height = height;
  b->stride = width;
  b->resolution = resolution;
  // One byte per pixel, as the stride says. The extra byte keeps the request above zero when a
  // side is 0.
  b->pixels = static_cast<uint8_t *>(Pal_Mem_calloc(1, static_cast<size_t>(width) * height + 1));
  // Tells destroyBitmap to free the pixels along with the bitmap.
  b->ownsPixels = 1;
  return b;
}

struct Fakes {
  static void releaseTextAttrs(Layout_TextAttrs *a) {
    counters().attrs++;
    Pal_Mem_free(a);
  }
  // Hides everything, so an object created with both a state and a style must come out with the
  // hidden flag.
  static int styleIsHidden(Layout_State *, Edr_Style_Context *) { return 1; }
  static void itemFields(const ObjInfo *item, Edr_Object **object, Edr_Style_Context **style, uint32_t *flags) {
    // A test passes an array of two words as the item: the first is the object's address, the
    // second the flags. The style is null, so creation reads none.
    const auto *words = reinterpret_cast<const uintptr_t *>(item);
    *object = reinterpret_cast<Edr_Object *>(words[0]);
    *style = nullptr;
    *flags = static_cast<uint32_t>(words[1]);
  }
  static long measureText(Layout_TextAttrs *, const char16_t *, int32_t count, int32_t width, int32_t *fitted,
                          int32_t *extent) {
    int32_t a = counters().advance;
    // Whole characters only, and no more than there are. With an advance of 1000, a width of 3500
    // and 5 characters, 3 fit and the extent is 3000. A negative width fits none.
    int32_t n = width / a < count ? width / a : count;
    if (n < 0) n = 0;
    *fitted = n;
    *extent = n * a;
    return 0;
  }
  static int isRightToLeft(const Layout_TextAttrs *) { return counters().rtl; }
  // Gives a new block each time and ignores the attributes it was asked to widen, so the result
  // has to be released on its own.
  static long widenTextAttrs(Layout_TextAttrsCache *, Layout_TextAttrs *, int32_t, Layout_TextAttrs **out) {
    *out = make<Layout_TextAttrs>();
    return 0;
  }
  // The width follows the count, so 3 characters at 1000 give (0, -200, 3000, 800). The transform
  // is ignored.
  static long textBoundingBox(WenaxContext *, Layout_TextAttrs *, const char16_t *, int32_t count,
                              const Wasp_Transform *, BoundingBox *box) {
    *box = {0, -200, count * counters().advance, 800};
    return 0;
  }
  static void marqueePreserve(DisplayCont *, DisplayCont *) { counters().marquees++; }

  static void destroyImage(Image *i) {
    counters().images++;
    Pal_Mem_free(i);
  }
  static long getDispRes(Image *, int32_t *r) {
    *r = counters().dispRes;
    return 0;
  }
  static long getInfoState(Image *, int32_t *s) {
    *s = counters().infoState;
    return 0;
  }
  // The result is a separate block, so a copy and its source can each be destroyed once. A failed
  // allocation is reported as error 1.
  static long copyGradient(const Gradient_Fill *, Gradient_Fill **out) {
    counters().gradientsCopied++;
    *out = make<Gradient_Fill>();
    return *out == nullptr ? 1 : 0;
  }
  static void destroyGradient(Gradient_Fill *g) {
    counters().gradientsDestroyed++;
    Pal_Mem_free(g);
  }
  static void translateGradient(Gradient_Fill *, int32_t, int32_t) { counters().gradientMoves++; }

  // The three grid parts share one counter, so destroying a table that has them all adds 3.
  static void destroyBackground(Layout_CompactTable_Background *b) {
    counters().compactParts++;
    Pal_Mem_free(b);
  }
  static void destroyBorders(Layout_CompactTable_Borders *b) {
    counters().compactParts++;
    Pal_Mem_free(b);
  }
  static void destroyRulers(Layout_CompactTable_Rulers *r) {
    counters().compactParts++;
    Pal_Mem_free(r);
  }

  static void destroyBitmap(Wasp_Bitmap *b) {
    counters().bitmaps++;
    if (b->ownsPixels) Pal_Mem_free(b->pixels);
    Pal_Mem_free(b);
  }
  static long resize(WenaxContext *, Wasp_Bitmap *b, const BoundingBox *box) {
    // Counted before the failure switch is read, so a refused attempt shows up too. A refusal
    // leaves the bitmap's size alone.
    counters().resizes++;
    if (counters().failResize) return 1;
    b->width = box->x1 - box->x0;
    b->height = box->y1 - box->y0;
    return 0;
  }

  static long widgetGetBBox(Widget *, Edr_Layout_StaticObject *, BoundingBox *box) {
    // The error comes back before the box is written, so a test can check that the caller's box
    // was kept.
    if (counters().widgetError != 0) return counters().widgetError;
    *box = counters().widgetBox;
    return 0;
  }
  static void measureAltText(WenaxContext *, const char16_t *, BoundingBox *box) { *box = counters().altText; }
  // Hands the structure's own pointer back as the layout. destroyPartialLayout frees that pointer,
  // so a test must pass a block from Pal_Mem and not free it itself.
  static long createPartialLayout(TabularStructure *s, PartialLayout **out) {
    *out = reinterpret_cast<PartialLayout *>(s);
    return 0;
  }
  static void destroyPartialLayout(PartialLayout *p) {
    counters().partials++;
    Pal_Mem_free(p);
  }
  static void updateSelectionHighlight(Edr *) { counters().highlights++; }
};

// These tables are filled by position, so the entries must stay in the order of the struct's
// members. A null entry makes the code under test take its path for a missing hook.
inline const Edr_Layout_LayoutServices kLayout = {
    Fakes::releaseTextAttrs, Fakes::styleIsHidden, Fakes::itemFields,     Fakes::measureText,
    Fakes::isRightToLeft,    Fakes::widenTextAttrs, Fakes::textBoundingBox, Fakes::marqueePreserve,
    nullptr,                 nullptr,
};
inline const Edr_Layout_ImageServices kImage = {
    Fakes::destroyImage,  Fakes::getDispRes,      Fakes::getInfoState,
    Fakes::copyGradient,  Fakes::destroyGradient, Fakes::translateGradient,
};
// Only the destroy hooks are present, so drawing and costing a table give 0 and its box stays
// unchanged.
inline const Edr_Layout_CompactTableServices kCompact = {Fakes::destroyBackground, Fakes::destroyBorders,
                                                         Fakes::destroyRulers, nullptr, nullptr, nullptr, nullptr};
inline const Edr_Layout_BitmapServices kBitmap = {Fakes::destroyBitmap, Fakes::resize};
// There is no widget hit test here, so a point test on a widget reports a miss.
inline const Edr_Layout_DisplayServices kDisplay = {
    Fakes::widgetGetBBox, Fakes::measureAltText, Fakes::createPartialLayout, Fakes::destroyPartialLayout, nullptr,
    nullptr,              nullptr,               Fakes::updateSelectionHighlight, nullptr,
};

// Installs every stand-in for the life of a test.
struct Installed {
  Installed() {
    // Counters start from zero for each test, whatever the one before it left behind.
    counters().reset();
    Edr_Layout_installLayoutServices(&kLayout);
    Edr_Layout_installImageServices(&kImage);
    Edr_Layout_installCompactTableServices(&kCompact);
    Edr_Layout_installBitmapServices(&kBitmap);
    Edr_Layout_installDisplayServices(&kDisplay);
  }
  // Takes the hooks away again so that the next test does not inherit them. Objects have to be
  // destroyed before this runs, since resources released through hooks are no longer freed
  // afterwards. Declare this object first in a test.
  ~Installed() {
    Edr_Layout_installLayoutServices(nullptr);
    Edr_Layout_installImageServices(nullptr);
    Edr_Layout_installCompactTableServices(nullptr);
    Edr_Layout_installBitmapServices(nullptr);
    Edr_Layout_installDisplayServices(nullptr);
  }
};

// An object of the kind with its owned parts filled with fake resources.
inline Edr_Layout_StaticObject *objectOwningEverything(const LayoutObject *kind) {
  // The caller destroys the result. With no state or style no style is read, and kinds without a
  // branch below come back with empty parts.
  Edr_Layout_StaticObject *o = Edr_Layout_StaticObject_create(nullptr, kind, nullptr, nullptr, 0);
  if (kind == LayoutObject_Text) {
    o->u.text.attrs = make<Layout_TextAttrs>();
    o->u.text.characters = static_cast<char16_t *>(Pal_Mem_calloc(4, sizeof(char16_t)));
    o->u.text.count = 3;
    // Without this flag the characters would count as borrowed and would not be freed with the
    // object.
    o->flags |= edr_layout_flag::kOwnsCharacters;
  } else if (kind == LayoutObject_ImageUrl) {
    o->u.imageUrl.image = make<Image>();
    o->u.imageUrl.ownsImage = 1;
  } else if (kind == LayoutObject_Image) {
    o->u.image.bitmap = makeBitmap(4, 4);
    o->u.image.alpha = makeBitmap(4, 4);
    o->u.image.ownsBitmaps = 1;
  } else if (kind == LayoutObject_UI) {
    o->u.ui.attrs = make<Layout_TextAttrs>();
  } else if (kind == LayoutObject_CompactTable) {
    o->u.compactTable.background = make<Layout_CompactTable_Background>();
    o->u.compactTable.borders = make<Layout_CompactTable_Borders>();
    o->u.compactTable.rulers = make<Layout_CompactTable_Rulers>();
  }
  return o;
}

}  // namespace displaytest
