// Display lists, the generic display-object operations, the build operations and the alternative text.
#include "renderer/displaylist.h"

#include <atomic>
#include <climits>
#include <cstring>

#include "font/font_handle.h"
#include "font/font_measure.h"
#include "font/font_render.h"
#include "image/image.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "renderer/renderer.h"
#include "wasp/bbox.h"
#include "wasp/bitmap.h"
#include "wasp/compact_path.h"
#include "wasp/screen.h"
#include "wasp/transform.h"

namespace {

// Renderer_installTextServices stores this pointer and DisplayList_fitText reads it; while it is
// null, the word functions below find the line breaks.
std::atomic<const Renderer_TextServices *> textTable{nullptr};

// Bytes of the header that a stored compact path list starts with.
constexpr size_t kCompactHeaderBytes = sizeof(CompactPath_Stored);
static_assert(kCompactHeaderBytes == 24, "a stored compact path header is 24 bytes");

// The four bytes are copied in memory order with no conversion, so the word must already hold its
// components in the order that Edr_Style_Color lays them out. memcpy does this without breaking
// the aliasing rules.
Edr_Style_Color colourOf(uint32_t word) {
  Edr_Style_Color c;
  std::memcpy(&c, &word, sizeof c);
  return c;
}

// A zeroed object of the largest kind's size with the header every build operation sets.
Edr_Layout_StaticObject *newObject(const LayoutObject *kind, int32_t x, int32_t y, Wasp_Transform *transform) {
  // The zero fill matters: it leaves next null, the box empty and every union field that a build
  // operation does not set at zero.
  auto *o = static_cast<Edr_Layout_StaticObject *>(Pal_Mem_calloc(1, sizeof(Edr_Layout_StaticObject)));
  if (o == nullptr) return nullptr;
  o->kind = kind;
  o->offsetX = x;
  o->offsetY = y;
  // The pointer is stored, not copied. DisplayObject_setTransform later frees it with
  // Pal_Mem_free, so it must come from that allocator or be null.
  o->transform = transform;
  o->flags = edr_layout_flag::kInitial;
  return o;
}

// Steps 3 and 4 of every build: the box from the kind, then append and hand out whatever the box answered.
long finish(WenaxContext *ctx, DisplayList *list, Edr_Layout_StaticObject **out, Edr_Layout_StaticObject *o) {
  // A failing getBBox does not undo the build: the object is still appended and handed out, and
  // the error is returned beside it. Callers therefore cannot read every error as "no object was
  // made"; when newObject fails, by contrast, the list and out stay untouched.
  long err = 0;
  if (o->kind->getBBox != nullptr) err = o->kind->getBBox(ctx, o, &o->box);
  if (list != nullptr) DisplayList_appendObject(list, o);
  if (out != nullptr) *out = o;
  return err;
}

// The no-break space U+00A0 counts as white space here, so the built-in word search can end a line
// at it.
bool isSpace(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v' || c == 0x00A0 ||
         c == 0x3000 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029;
}

// Word boundaries between runs of white space and runs of other characters, for when the layout engine has
// installed none. A position already on a boundary stays, so that a line never loses the word after it.
bool boundary(const char16_t *text, int32_t length, int32_t p) {
  // The two range tests come first so that text[p - 1] and text[p] are read only inside the text.
  // They also stop the loops of previousWord and nextWord at 0 and at length.
  return p <= 0 || p >= length || isSpace(text[p - 1]) != isSpace(text[p]);
}

// Moves back to the nearest boundary. In "one two", position 5 lies inside "two" and moves to 4,
// since text[3] is a space and text[4] is not. Inside the first word the result is 0, which
// DisplayList_fitText takes as "nothing fits".
int previousWord(const char16_t *text, int32_t length, int32_t *position) {
  int32_t p = *position;
  while (!boundary(text, length, p)) --p;
  bool moved = p != *position;
  *position = p;
  return moved;
}

// The forward counterpart: in "one two", position 1 moves to 3, the end of "one". The result tells
// whether the position changed, not whether a word was found.
int nextWord(const char16_t *text, int32_t length, int32_t *position) {
  int32_t p = *position;
  while (!boundary(text, length, p)) ++p;
  bool moved = p != *position;
  *position = p;
  return moved;
}

// Null stands for any failure to open the font, and both callers then give up without an error. A
// handle that is returned must be closed with Font_close.
Font_Handle *openAltTextFont(WenaxContext *ctx) {
  const char *names[] = {DisplayList_AltTextFont};
  Font_Handle *h = nullptr;
  if (Font_open(ctx, names, nullptr, 1, 1, nullptr, &h) != 0) return nullptr;
  return h;
}

// What drawAltLine needs for each line, handed through the user pointer of DisplayList_fitText. A
// null clip means that no clip box was given.
struct AltTextDraw {
  Font_RenderTarget target;
  const Font_Box *clip;
};

// The line's position travels as the translation of an identity transform. Returning 0 whatever
// happens matters, because any other value would make DisplayList_fitText stop before the
// remaining lines.
long drawAltLine(const char16_t *text, Font_Handle *font, int32_t size, int32_t count, int32_t x, int32_t y,
                 void *user) {
  auto *d = static_cast<AltTextDraw *>(user);
  Wasp_Transform at;
  Wasp_Transform_setId(&at);
  at.tx = x;
  at.ty = y;
  // Lines that fail to draw are skipped: the alternative text reports nothing.
  Font_renderText(font, size, 0, nullptr, text, count, 0, 0, &at, d->clip, &d->target);
  return 0;
}

}  // namespace

// The table is kept by pointer, so it must stay valid for as long as text may be fitted.
// Installing null brings the built-in word functions back.
void Renderer_installTextServices(const Renderer_TextServices *table) { textTable.store(table); }

void DisplayObject_hide(Edr_Layout_StaticObject *o) { o->flags |= edr_layout_flag::kHidden; }
void DisplayObject_expose(Edr_Layout_StaticObject *o) { o->flags &= ~edr_layout_flag::kHidden; }

// The box is left as it is, because it is held apart from the offset; drawPlaceholder, for one,
// adds the two when it needs a position.
void DisplayObject_setPos(Edr_Layout_StaticObject *o, int32_t x, int32_t y) {
  o->offsetX = x;
  o->offsetY = y;
}

void DisplayObject_getPos(const Edr_Layout_StaticObject *o, int32_t *x, int32_t *y) {
  *x = o->offsetX;
  *y = o->offsetY;
}

// The object takes over the new transform and frees the old one. The comparison lets a caller hand
// back the transform the object already has without freeing it; null removes the transform.
void DisplayObject_setTransform(Edr_Layout_StaticObject *o, Wasp_Transform *transform) {
  if (o->transform != transform) Pal_Mem_free(o->transform);
  o->transform = transform;
}

// Clearing comes before toggling, so a bit in both masks ends up set whatever it was. With effects
// 0110, clearMask 0010 and toggleMask 0011, clearing gives 0100 and the toggle gives 0111.
void DisplayObject_twiddleEffects(Edr_Layout_StaticObject *o, uint32_t clearMask, uint32_t toggleMask) {
  o->effects = (o->effects & ~clearMask) ^ toggleMask;
}

// A null pointer leaves its value as it was. The scale factors a and d take effect only on an
// object that already has a transform, as none is created here, and the box is not worked out
// again.
void DisplayList_moveObj(Edr_Layout_StaticObject *o, const int32_t *x, const int32_t *y, const int32_t *a,
                         const int32_t *d) {
  if (o == nullptr) return;
  if (x != nullptr) o->offsetX = *x;
  if (y != nullptr) o->offsetY = *y;
  if (o->transform != nullptr) {
    if (a != nullptr) o->transform->a = *a;
    if (d != nullptr) o->transform->d = *d;
  }
}

int32_t DisplayList_getObjHeight(const Edr_Layout_StaticObject *o) {
  if (o == nullptr) return 0;
  // Subtracting as unsigned makes an extreme box wrap around, where signed overflow would be
  // undefined.
  return static_cast<int32_t>(static_cast<uint32_t>(o->box.y1) - static_cast<uint32_t>(o->box.y0));
}

void DisplayList_getObjBox(const Edr_Layout_StaticObject *o, BoundingBox *box) {
  if (box == nullptr) return;
  *box = o != nullptr ? o->box : BoundingBox{0, 0, 0, 0};
}

// Zeroed memory is already a valid empty list, with first and last both null. The result is null
// when memory runs out.
DisplayList *DisplayList_create(void) {
  return static_cast<DisplayList *>(Pal_Mem_calloc(1, sizeof(DisplayList)));
}

void DisplayList_destroy(DisplayList *list) {
  if (list == nullptr) return;
  for (Edr_Layout_StaticObject *o = list->first; o != nullptr;) {
    // The link must be read before the object is destroyed.
    Edr_Layout_StaticObject *next = o->next;
    DisplayObject_destroy(o);
    o = next;
  }
  Pal_Mem_free(list);
}

Edr_Layout_StaticObject *DisplayList_getFirstObject(const DisplayList *list) { return list->first; }

// Forgets the objects without destroying them. A caller that still wants them must fetch the first
// one beforehand, or nothing here leads to them any more.
void DisplayList_detach(DisplayList *list) { list->first = list->last = nullptr; }

// The object must not be in a list already: its next link is overwritten, which would cut off
// whatever followed it there. The list keeps first and last either both null or both set.
void DisplayList_appendObject(DisplayList *list, Edr_Layout_StaticObject *o) {
  if (list == nullptr || o == nullptr) return;
  o->next = nullptr;
  if (list->last != nullptr) list->last->next = o;
  else list->first = o;
  list->last = o;
}

// Moves all of b's objects behind a's in constant time and leaves b empty but still allocated. If
// a is empty it takes b's first object; if b is empty a stays unchanged. The two must be
// different, non-null lists.
void DisplayList_concatenate(DisplayList *a, DisplayList *b) {
  if (a->last != nullptr) a->last->next = b->first;
  if (b->last != nullptr) a->last = b->last;
  if (a->first == nullptr) a->first = b->first;
  b->first = b->last = nullptr;
}

// Unlinks the object and destroys it as well, unlike DisplayList_unhookRange. An object that is
// not in the list is left untouched.
void DisplayList_removeObject(DisplayList *list, Edr_Layout_StaticObject *object) {
  if (list == nullptr || object == nullptr) return;
  Edr_Layout_StaticObject *previous = nullptr;
  for (Edr_Layout_StaticObject *o = list->first; o != nullptr; previous = o, o = o->next) {
    if (o != object) continue;
    if (previous != nullptr) previous->next = o->next;
    else list->first = o->next;
    // When the tail goes, its predecessor becomes the tail; for a sole object that is null, which
    // matches the null first.
    if (list->last == o) list->last = previous;
    DisplayObject_destroy(o);
    // Leaving at once keeps the loop from reading the next link of the destroyed object.
    return;
  }
}

// Takes the run from first to last out without destroying it; the caller then holds it as a chain
// that ends in null. Unhooking B to C from A B C D leaves A D in the list and B C with the caller.
void DisplayList_unhookRange(DisplayList *list, Edr_Layout_StaticObject *first, Edr_Layout_StaticObject *last) {
  if (list == nullptr || first == nullptr || last == nullptr) return;
  Edr_Layout_StaticObject *previous = nullptr;
  Edr_Layout_StaticObject *o = list->first;
  while (o != nullptr && o != first) {
    previous = o;
    o = o->next;
  }
  if (o == nullptr) return;
  // The run must end at last; a last that does not follow first leaves the list alone.
  Edr_Layout_StaticObject *end = first;
  while (end != nullptr && end != last) end = end->next;
  if (end == nullptr) return;
  Edr_Layout_StaticObject *after = last->next;
  if (previous != nullptr) previous->next = after;
  else list->first = after;
  // If the run reached the end, the object before it becomes the tail, or null when the whole list
  // was taken.
  if (list->last == last) list->last = previous;
  last->next = nullptr;
}

long DisplayList_draw(WenaxContext *ctx, const DisplayList *list, const BoundingBox *clip,
                      const Wasp_Transform *transform, Renderer_Target *target, const Renderer_Options *options) {
  if (list == nullptr) return 0;
  return Renderer_renderDisplayList(ctx, list->first, clip, transform, target, options, nullptr);
}

// The path is borrowed, as ownsPath is 0, and the style is kept by pointer, so both must stay
// valid while the object is in use.
long DisplayList_addPath(WenaxContext *ctx, DisplayList *list, Edr_Layout_StaticObject **out, int32_t x, int32_t y,
                         Wasp_Transform *transform, Wasp_Path *path, LayoutPathAttrs *style, uint32_t value) {
  Edr_Layout_StaticObject *o = newObject(LayoutObject_Path, x, y, transform);
  if (o == nullptr) return Renderer_Err_NoMemory;
  o->u.path.path = path;
  o->u.path.attrs = style;
  o->u.path.fill.kind = edr_layout_fill::kSolid;
  o->u.path.fill.value.colour = colourOf(value);
  o->u.path.ownsPath = 0;
  return finish(ctx, list, out, o);
}

// Turns the caller's growing list of entries into one stored block, a header followed by the
// entries, which the object owns. The caller's list is emptied on the way and can be used again.
long DisplayList_addCompactPath(WenaxContext *ctx, DisplayList *list, Edr_Layout_StaticObject **out,
                                CompactPath *paths) {
  Edr_Layout_StaticObject *o = newObject(LayoutObject_CompactPath, 0, 0, nullptr);
  if (o == nullptr) return Renderer_Err_NoMemory;
  // Each entry takes 4 bytes, so 10 entries need 40 bytes and the block becomes 64 with its
  // header.
  uint64_t entryBytes = static_cast<uint64_t>(paths->used) * sizeof(uint32_t);
  auto *block = static_cast<uint8_t *>(Pal_Mem_realloc(paths->words, entryBytes + kCompactHeaderBytes));
  if (block == nullptr) {
    // The entries stay with the caller's list, which still owns them.
    Pal_Mem_free(o);
    return Renderer_Err_NoMemory;
  }
  // Source and destination overlap as soon as there are more than 24 bytes of entries, so this has
  // to be memmove. The header may be written only after the entries have moved up.
  std::memmove(block + kCompactHeaderBytes, block, entryBytes);
  auto *stored = reinterpret_cast<CompactPath_Stored *>(block);
  stored->box = BoundingBox{0, 0, 0, 0};
  stored->wordCount = static_cast<uint32_t>(paths->used);
  stored->flags = 1;
  o->u.compactPath.data = block;
  o->u.compactPath.ownsData = 1;
  // The count is saved before the list is reset. The reset is needed because the list's words
  // pointer has been given to realloc and the block now belongs to the object.
  int64_t used = paths->used;
  CompactPath_initialise(paths);
  long err = CompactPath_setBBoxes(ctx, reinterpret_cast<uint32_t *>(block + kCompactHeaderBytes), used, &stored->box);
  // If the boxes cannot be computed the object keeps its zero box, but it is still appended and
  // returned with the error.
  if (err == 0) {
    if (o->kind->getBBox != nullptr) err = o->kind->getBBox(ctx, o, &o->box);
    else o->box = stored->box;
  }
  if (list != nullptr) DisplayList_appendObject(list, o);
  if (out != nullptr) *out = o;
  return err;
}

long DisplayList_addText(WenaxContext *ctx, DisplayList *list, Edr_Layout_StaticObject **out, int32_t x, int32_t y,
                         Wasp_Transform *transform, char16_t *text, Layout_TextAttrs *attrs, uint32_t value,
                         uint32_t ownsText) {
  Edr_Layout_StaticObject *o = newObject(LayoutObject_Text, x, y, transform);
  if (o == nullptr) return Renderer_Err_NoMemory;
  // Only the kOwnsCharacters bit of ownsText counts, so callers must pass that flag itself and not
  // just any non-zero value.
  o->flags |= ownsText & edr_layout_flag::kOwnsCharacters;
  size_t n = ustrlen(text);
  o->u.text.count = static_cast<uint32_t>(n > UINT32_MAX ? UINT32_MAX : n);
  o->u.text.attrs = attrs;
  o->u.text.colour = colourOf(value);
  o->u.text.characters = text;
  o->u.text.firstIndex = 0;
  return finish(ctx, list, out, o);
}

long DisplayList_addImage(WenaxContext *ctx, DisplayList *list, Edr_Layout_StaticObject **out, int32_t x, int32_t y,
                          Wasp_Transform *transform, Image *image, uint32_t value) {
  Image_Info info{};
  // Both queries run before anything is allocated, so a failure here leaves nothing to undo and
  // the image stays with the caller.
  if (long err = Image_getInfo(image, &info, nullptr, nullptr)) return err;
  int32_t resolution = 0;
  if (long err = Image_getDispRes(image, &resolution)) return err;
  Edr_Layout_StaticObject *o = newObject(LayoutObject_ImageUrl, x, y, transform);
  if (o == nullptr) return Renderer_Err_NoMemory;
  Edr_Layout_ImageUrlPart &p = o->u.imageUrl;
  p.image = image;
  p.colour = colourOf(value);
  p.width = static_cast<int32_t>(info.width > INT32_MAX ? INT32_MAX : info.width);
  p.height = static_cast<int32_t>(info.height > INT32_MAX ? INT32_MAX : info.height);
  p.resolution = resolution;
  p.altText = nullptr;
  // From here on the object owns the image, even if finish then reports an error from the box.
  p.ownsImage = 1;
  return finish(ctx, list, out, o);
}

long DisplayList_addImageFromBitmap(WenaxContext *ctx, DisplayList *list, Edr_Layout_StaticObject **out, int32_t x,
                                    int32_t y, Wasp_Transform *transform, Wasp_Bitmap *bitmap, Wasp_Bitmap *alpha,
                                    uint32_t value, int32_t resolution) {
  Edr_Layout_StaticObject *o = newObject(LayoutObject_Image, x, y, transform);
  if (o == nullptr) return Renderer_Err_NoMemory;
  Edr_Layout_ImagePart &p = o->u.image;
  p.bitmap = bitmap;
  p.alpha = alpha;
  p.resolution = resolution;
  p.colour = colourOf(value);
  // The bitmaps are borrowed, unlike the image in DisplayList_addImage, so the caller must keep
  // them alive and release them.
  p.ownsBitmaps = 0;
  return finish(ctx, list, out, o);
}

long DisplayList_addBox(WenaxContext *, DisplayList *list, Edr_Layout_StaticObject **out, int32_t x, int32_t y,
                        int32_t width, int32_t height, Wasp_Transform *transform, uint32_t fillColour,
                        uint32_t borderColour, int32_t borderWidth) {
  Edr_Layout_StaticObject *o = newObject(LayoutObject_Box, x, y, transform);
  if (o == nullptr) return Renderer_Err_NoMemory;
  // All four sides share this one border. A width of zero or less selects style 0 but is stored
  // unchanged.
  Layout_BorderSide side = {borderWidth > 0 ? 4 : 0, colourOf(borderColour), borderWidth, 0};
  Edr_Layout_BoxAttrs &b = o->u.box;
  b.left = b.top = b.bottom = b.right = side;
  b.fill.kind = edr_layout_fill::kSolid;
  b.fill.value.colour = colourOf(fillColour);
  // The box comes straight from the given size, without asking the kind, which is why this
  // operation does not go through finish.
  o->box = BoundingBox{0, 0, width, height};
  if (list != nullptr) DisplayList_appendObject(list, o);
  if (out != nullptr) *out = o;
  return 0;
}

// The text still belongs to the object, so the pointer must not be freed or kept longer than the
// object.
const char16_t *DisplayList_getAltText(const Edr_Layout_StaticObject *o) {
  if (o == nullptr || o->kind != LayoutObject_ImageUrl) return nullptr;
  return o->u.imageUrl.altText;
}

// The box is cleared first, so null text, a missing font and a failed measurement all give an
// empty box.
void DisplayList_measureAltText(WenaxContext *ctx, const char16_t *text, BoundingBox *box) {
  *box = BoundingBox{0, 0, 0, 0};
  if (text == nullptr) return;
  Font_Handle *h = openAltTextFont(ctx);
  if (h == nullptr) return;
  size_t n = ustrlen(text);
  Font_Box b{};
  if (Font_getBoundingBox(h, DisplayList_AltTextSize, 0, nullptr, text, static_cast<int32_t>(n > INT32_MAX ? INT32_MAX : n),
                          0, 0, Wasp_Transform_getId(), &b) == 0)
    *box = BoundingBox{b.x0, b.y0, b.x1, b.y1};
  Font_close(h);
}

void DisplayList_drawAltText(WenaxContext *ctx, const char16_t *text, const BoundingBox *clip, Renderer_Target *target,
                             const Wasp_Transform *transform, const BoundingBox *area) {
  if (text == nullptr || target == nullptr || area == nullptr) return;
  Font_Handle *h = openAltTextFont(ctx);
  if (h == nullptr) return;
  AltTextDraw d{};
  const Wasp_Bitmap *screenBitmap = Wasp_Screen_getAsBitmapConst(target->screen);
  int32_t res = screenBitmap->resolution;
  d.target.screen = target->screen;
  d.target.resolution = res;
  // Document space through the view transform, then to the screen's 1/256 pixels, where the font engine's
  // figures place glyphs.
  Wasp_Transform toScreen = transform != nullptr ? *transform : *Wasp_Transform_getId();
  // Clamps to the 32-bit range, so that a huge resolution or origin saturates and does not wrap.
  auto sub = [](int64_t v) { return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v); };
  // A screen of 96 pixels per inch gives 24576: one inch then covers 96 pixels of 256 steps each.
  const int32_t scale = sub(int64_t{res} * 256);
  const int32_t x = sub(int64_t{target->originX} * 256), y = sub(int64_t{target->originY} * 256);
  Wasp_Transform pixels = {scale, 0, 0, scale, x, y};
  Wasp_Transform_update(&toScreen, &pixels);
  d.target.transform = toScreen;
  d.target.colour = 0;  // black
  d.target.colourNamed = 1;
  Font_Box fclip{};
  if (clip != nullptr) {
    fclip = Font_Box{clip->x0, clip->y0, clip->x1, clip->y1};
    d.clip = &fclip;
  }
  d.target.clip = d.clip;
  // The callback uses d and the local fclip during this call only, so both can live on the stack.
  DisplayList_fitText(text, h, DisplayList_AltTextSize, area, drawAltLine, &d);
  Font_close(h);
}

// Breaks text into lines from the top edge y1 downwards and calls back once per line. Running out
// of room or text returns 0; a measuring error or a non-zero callback result ends the work and is
// returned.
long DisplayList_fitText(const char16_t *text, Font_Handle *font, int32_t size, const BoundingBox *area,
                         DisplayList_LineFn callback, void *user) {
  if (area == nullptr || area->x0 >= area->x1 || area->y0 >= area->y1) return 0;
  int32_t ascent = 0, descent = 0;
  if (Font_getVerticalExtent(font, size, 0, &ascent, &descent) != 0) return 0;
  // Descent is negative below the baseline, so subtracting it adds it: 900 and -300 give a line
  // height of 1200.
  int64_t lineHeight = int64_t{ascent} - descent;
  if (lineHeight <= 0) return 0;
  size_t total = ustrlen(text);
  if (total == 0) return 0;
  int32_t length = static_cast<int32_t>(total > INT32_MAX ? INT32_MAX : total);
  const Renderer_TextServices *words = textTable.load(std::memory_order_acquire);
  auto findPrevious = words != nullptr && words->findPrevious != nullptr ? words->findPrevious : previousWord;
  auto findNext = words != nullptr && words->findNext != nullptr ? words->findNext : nextWord;
  int32_t width = static_cast<int32_t>(static_cast<uint32_t>(area->x1) - static_cast<uint32_t>(area->x0));
  int64_t y = area->y1;
  int32_t start = 0;
  while (start < length) {
    y -= lineHeight;
    // A line is given out only if its bottom stays above y0. With an area from 0 to 3000, ascent
    // 900 and descent -300, the baselines 1800 and 600 pass and -600 ends the text after two
    // lines.
    if (y + descent <= area->y0) return 0;
    const char16_t *rest = text + start;
    int32_t remaining = length - start;
    int32_t count = 0;
    Font_Box box{};
    if (long err = Font_measureText(font, size, 0, nullptr, width, rest, remaining, 0, 0, &count, &box)) return err;
    if (count < 0) count = 0;
    // Only a line that cannot take all the remaining text is moved back to a word boundary; the
    // last line is used whole.
    if (count < remaining) findPrevious(rest, remaining, &count);
    // A word wider than the area comes back as 0 characters. Stopping here drops it and the rest,
    // and also prevents a loop that makes no progress.
    if (count <= 0) return 0;
    if (long r = callback(rest, font, size, count, area->x0, static_cast<int32_t>(y), user)) return r;
    findNext(rest, remaining, &count);
    // The loop that follows drops only white space below 127, so a no-break or ideographic space
    // stays at the start of the next line.
    start += count;
    while (start < length && text[start] < 127 && isSpace(text[start])) ++start;
  }
  return 0;
}
