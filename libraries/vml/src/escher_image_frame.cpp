// Pictures of Office Art shapes placed in the document model: metafiles played into the frame, bitmaps as
// image objects under the groups that size, turn, tone and crop them.
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "edr/docprops.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "image/image.h"
#include "metafile/wmf_edr.h"
#include "pal/mem.h"
#include "vml/escher.h"
#include "vml/escher_emit.h"
#include "vml/escher_properties.h"
#include "vml/escher_propids.h"
#include "vml/escher_record.h"
#include "wasp/path.h"

namespace {

// The opacity a picture named as a watermark is drawn at when it has no opacity of its own.
constexpr int32_t kWatermarkOpacity = 0x8000;

// Each start is compared letter by letter with exact case. The text's closing 0 never equals a
// letter of the word, so the inner loop cannot run past the end of the text.
bool containsAscii(const char16_t *text, const char *word) {
  for (; *text != 0; ++text) {
    size_t i = 0;
    while (word[i] != 0 && text[i] == char16_t(uint8_t(word[i]))) ++i;
    if (word[i] == 0) return true;
  }
  return false;
}

// Only the two spellings below match: "PowerPlusWaterMarkObject" does, "WATERMARK" does not. The
// entry's kind is tested before its text is touched, and a shape without a name counts as no
// watermark.
bool namedAsWatermark(const Escher_Properties *properties) {
  const Escher_PropertyEntry *e = Escher_Properties_findProp(Escher_Prop_wzName, properties);
  if (e == nullptr || e->kind != Escher_PropKind_Unicode || e->unicode == nullptr) return false;
  return containsAscii(e->unicode, "Watermark") || containsAscii(e->unicode, "WaterMark");
}

long appendStyle(Edr *document, Edr_Object *group, const Edr_Style_Property *p) {
  return Edr_Primitive_style(document, group, Edr_InsertPosition_LastChild, nullptr, p);
}

long appendPosition(Edr *document, Edr_Object *group, int32_t x, int32_t y) {
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyPosition(&p, Edr_Style_PropertyType_Position, Edr_Style_PropertyValue_Kind_PositionedOrigins, x,
                                y);
  return appendStyle(document, group, &p);
}

// The metafile clipped to the frame, as pictures from DrawingML are outside word-processing documents.
long playClipped(const Escher_BStoreEntry *entry, Edr *document, Edr_Object *group, const int32_t frame[4]) {
  // The origin is set first, so that the clip and the metafile that follow are both placed from 0,
  // 0.
  long err = appendPosition(document, group, 0, 0);
  if (err != 0) return err;
  Wasp_Path *box = nullptr;
  if ((err = Wasp_Path_create(&box, 0x10000)) != 0) return err;
  // The frame's y grows downwards and the clip's upwards, so both y edges change sign and swap
  // places to stay in order. A frame of {0, 0, 100, 50} gives {0, -50, 100, 0}.
  const BoundingBox clip = {frame[0], -frame[3], frame[2], -frame[1]};
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  err = Wasp_Path_box(box, &clip);
  if (err == 0) {
    // From here the box belongs to the property and goes when that is destroyed. The other branch
    // has no property holding it and destroys the path itself, so it is released once on either
    // route.
    Edr_Style_setPropertyClipPath(&p, Edr_Style_PropertyValue_Kind_PushNonZero, box);
    err = appendStyle(document, group, &p);
    Edr_Style_destroyProperty(&p);
  } else {
    Wasp_Path_destroy(box);
  }
  if (err != 0) return err;
  err = WMF_parse(entry->data, entry->dataLength, document, group, frame, nullptr, 0, 0);
  if (err != 0) return err;
  // The pop takes off the clip pushed above, so that it does not reach what is appended to the
  // group afterwards.
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyType(&p, Edr_Style_PropertyType_WenaxClipPath, Edr_Style_PropertyValue_Pop);
  return appendStyle(document, group, &p);
}

// There are three routes: a DrawingML picture is played plainly in a word-processing document and
// clipped in others, while a picture from any other source is first prepared. No data after a
// successful read means nothing to draw, which is not an error.
long playMetafile(Escher *reader, Escher_BStoreEntry *entry, Edr *document, Edr_Object *group, int32_t x, int32_t y,
                  int32_t width, int32_t height) {
  long err = Escher_readImageData(reader, entry, 0);
  if (err != 0) return err;
  if (entry->data == nullptr) return 0;
  // The frame holds edges, not sizes: x 10 with width 100 gives 10 and 110. A negative width puts
  // the right edge before the left one, since nothing is reordered here.
  const int32_t frame[4] = {x, y, x + width, y + height};
  if (reader->drawingML) {
    int32_t type = 0;
    // A document whose type cannot be read takes the clipped route.
    if (Edr_getDocType(document, &type) == 0 && (type == edr_doctype::kMsWord || type == edr_doctype::kWordml))
      return WMF_parse(entry->data, entry->dataLength, document, group, frame, nullptr, 0, 0);
    return playClipped(entry, document, group, frame);
  }
  Escher_PreparedMetafile m;
  if ((err = Escher_prepareMetafile(reader->ctx, entry->data, size_t(entry->dataLength), &m)) != 0) return err;
  if (m.data == nullptr) return 0;
  const int32_t container[4] = {m.bounds.x0, m.bounds.y0, m.bounds.x1, m.bounds.y1};
  // The metafile's own bounds are passed only when the preparation asks for them. The prepared
  // memory is freed after the parse, which still reads it.
  err = WMF_parse(m.data, m.length, document, group, frame, m.useBounds ? container : nullptr, 0, 0);
  Pal_Mem_free(m.owned);
  // The stored bytes played well, but the blip's own inflation failed: the caller hears of it.
  return err != 0 ? err : m.inflateError;
}

// The inline rule of the frame's outer group: a block as wide as the picture, turned by the transform.
long outerRule(int32_t width, const Edr_Style_Matrix *transform, Edr_StyleRule **out) {
  // On success the caller owns the rule. On failure it is destroyed here and *out stays as it was,
  // so the caller has nothing to release.
  Edr_StyleRule *rule = nullptr;
  long err = Edr_StyleRule_create(&rule);
  if (err != 0) return err;
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyType(&p, Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_Block);
  err = Edr_StyleRule_addProperty(rule, &p);
  Edr_Style_setPropertyLength(&p, Edr_Style_PropertyType_Width, width);
  if (err == 0) err = Edr_StyleRule_addProperty(rule, &p);
  if (err == 0 && transform != nullptr) {
    // The property gets a matrix of its own, because destroying the property below releases what
    // it holds, and the caller's transform must outlive that.
    auto *copy = static_cast<Edr_Style_Matrix *>(Pal_Mem_malloc(sizeof(Edr_Style_Matrix)));
    if (copy == nullptr) {
      err = escher_err::kNoMemory;
    } else {
      *copy = *transform;
      Edr_Style_setPropertyTransform(&p, Edr_Style_PropertyType_WenaxTransform, copy);
      err = Edr_StyleRule_addProperty(rule, &p);
      Edr_Style_destroyProperty(&p);
    }
  }
  Edr_Style_setPropertyType(&p, Edr_Style_PropertyType_WenaxTextBoxVerticalAlignment, Edr_Style_PropertyValue_Top);
  if (err == 0) err = Edr_StyleRule_addProperty(rule, &p);
  if (err != 0) {
    Edr_StyleRule_destroy(rule);
    return err;
  }
  *out = rule;
  return 0;
}

// The inline rule of the inner group: the picture scaled into its box, toned and cropped.
long innerRule(const Escher_Properties *properties, int32_t width, int32_t height, int32_t brightness, int32_t contrast,
               int32_t opacity, Edr_StyleRule **out) {
  Edr_StyleRule *rule = nullptr;
  long err = Edr_StyleRule_create(&rule);
  if (err != 0) return err;
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  // The first error sticks and turns later additions into no-ops, so the one check at the end
  // covers them all.
  auto add = [&]() {
    if (err == 0) err = Edr_StyleRule_addProperty(rule, &p);
  };
  Edr_Style_setPropertyType(&p, Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_WenaxInlineScale);
  add();
  Edr_Style_setPropertyLength(&p, Edr_Style_PropertyType_Width, width);
  add();
  Edr_Style_setPropertyLength(&p, Edr_Style_PropertyType_Height, height);
  add();
  struct Tone {
    int32_t id, value, unchanged;
  };
  // Each tone is paired with the value that changes nothing, and a tone at that value is left out
  // of the rule. Opacity 0x8000 is written, for example, while 0x10000 is not.
  for (const Tone &t : {Tone{Edr_Style_PropertyType_WenaxBrightness, brightness, 0},
                        Tone{Edr_Style_PropertyType_WenaxContrast, contrast, 0x10000},
                        Tone{Edr_Style_PropertyType_WenaxOpacity, opacity, 0x10000}}) {
    if (t.value == t.unchanged) continue;
    Edr_Style_setPropertyNumber(&p, t.id, t.value);
    add();
  }
  struct Crop {
    uint32_t property;
    int32_t id;
  };
  for (const Crop &c : {Crop{Escher_Prop_cropFromTop, Edr_Style_PropertyType_ClipTop},
                        Crop{Escher_Prop_cropFromBottom, Edr_Style_PropertyType_ClipBottom},
                        Crop{Escher_Prop_cropFromLeft, Edr_Style_PropertyType_ClipLeft},
                        Crop{Escher_Prop_cropFromRight, Edr_Style_PropertyType_ClipRight}}) {
    const Escher_PropertyEntry *e = Escher_Properties_findProp(c.property, properties);
    if (e == nullptr || e->kind != Escher_PropKind_Number) continue;
    // The number is taken as signed, so a crop can be negative: 0xFFFFF000 becomes -4096.
    Edr_Style_setPropertyLength(&p, c.id, int32_t(e->number));
    add();
  }
  if (err != 0) {
    Edr_StyleRule_destroy(rule);
    return err;
  }
  *out = rule;
  return 0;
}

// A group appended to the parent with the inline rule, which it takes; its handle is released by the caller.
long ruledGroup(Edr *document, Edr_Object *parent, Edr_StyleRule *rule, Edr_Object **out) {
  long err = Edr_Primitive_group(document, parent, Edr_InsertPosition_LastChild, 0, out);
  if (err == 0) {
    // The rule is handed over even when this call fails, so the pointer is cleared to keep it from
    // being destroyed twice. It is destroyed below only when the group could not be made.
    err = Edr_Obj_setGroupInlineStyleRule(document, *out, rule);
    rule = nullptr;
  }
  if (rule != nullptr) Edr_StyleRule_destroy(rule);
  return err;
}

// The picture ends up two groups deep: the outer one carries width and transform, the inner one
// scaling, tones and crops, and the image sits in the inner one. Each step runs only if those
// before it succeeded.
long placeBitmap(Escher *reader, const Escher_Properties *properties, Escher_BStoreEntry *entry, Edr *document,
                 Edr_Object *group, const Edr_Style_Matrix *transform, int32_t x, int32_t y, int32_t width,
                 int32_t height, int32_t brightness, int32_t contrast, int32_t opacity) {
  long err = Escher_readImageData(reader, entry, 1);
  if (err != 0) return err;
  if (entry->image == nullptr) return 0;
  // A negative size extends to the left or upwards, so the corner moves: x 100 with width -40
  // starts at 60 and is 40 wide. The sign has no effect beyond this corner.
  if ((err = appendPosition(document, group, x + (width < 0 ? width : 0), y + (height < 0 ? height : 0))) != 0)
    return err;
  const int32_t w = std::abs(width), h = std::abs(height);
  Edr_StyleRule *rule = nullptr;
  Edr_Object *g1 = nullptr, *g2 = nullptr;
  if ((err = outerRule(w, transform, &rule)) == 0) err = ruledGroup(document, group, rule, &g1);
  if (err == 0 && (err = innerRule(properties, w, h, brightness, contrast, opacity, &rule)) == 0)
    err = ruledGroup(document, g1, rule, &g2);
  Image *image = nullptr;
  // The group gets an image made from the entry's, so the entry keeps its own for other shapes
  // that show the same blip.
  if (err == 0) err = Image_createFromImage(entry->image, &image);
  // The image object takes the second handle, and destroys it when it cannot be made.
  if (err == 0) err = Edr_Primitive_imageHandle(document, g2, Edr_InsertPosition_LastChild, nullptr, image);
  // Both handles are released on failure too. They start as null, so a group that was never
  // reached is skipped.
  if (g2 != nullptr) Edr_Obj_releaseHandle(document, g2);
  if (g1 != nullptr) Edr_Obj_releaseHandle(document, g1);
  return err;
}

}  // namespace

long Escher_imageFrame(Escher *reader, const Escher_Properties *properties, Edr *document, Edr_Object *group,
                       int32_t blip, const Edr_Style_Matrix *transform, int32_t x, int32_t y, int32_t width,
                       int32_t height, int32_t brightness, int32_t contrast, int32_t opacity) {
  // Blip numbers start at 1, so number 1 is entry 0. A number outside the store draws nothing and
  // is no error.
  if (reader == nullptr || blip < 1 || blip > reader->blipCount) return 0;
  Escher_BStoreEntry *entry = &reader->blips[blip - 1];
  // An entry without a stream to load from draws only a picture it holds already, as the drawing builder's do.
  if (entry->size == 0 ||
      (entry->stream.kind == Escher_StreamKind_None && entry->image == nullptr && entry->data == nullptr))
    return 0;
  // Only an opacity of exactly 0x10000 is replaced, so a watermark with any other opacity keeps
  // it. The name is looked up only in that case.
  if (opacity == 0x10000 && namedAsWatermark(properties)) opacity = kWatermarkOpacity;
  // The metafile route takes neither the transform nor the tones; these go to bitmaps alone.
  if (entry->kind == Escher_BlipKind_Other) return playMetafile(reader, entry, document, group, x, y, width, height);
  return placeBitmap(reader, properties, entry, document, group, transform, x, y, width, height, brightness, contrast,
                     opacity);
}
