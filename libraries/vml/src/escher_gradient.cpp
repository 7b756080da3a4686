// Office Art gradients: reading a description from fill properties and making the model gradient from it.
#include "vml/escher_gradient.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "pal/error.h"
#include "pal/mem.h"
#include "vml/escher_drawing.h"
#include "vml/escher_properties.h"

namespace {

// Positions, angles and geometry words are 16.16 fixed point, so 0x10000 is 1.0.
constexpr int32_t kOne = 0x10000;
constexpr int32_t kHalf = 0x8000;
// 45 degrees in the same fixed point, as a 64-bit value to match the widened angle it divides.
constexpr int64_t kOctantAngle = 45 * int64_t(kOne);
// Scheme colours of fillColor: 0x08 in the high byte.
constexpr uint32_t kSchemeFirst = 0x08000000;
// The range is inclusive at both ends.
constexpr uint32_t kSchemeLast = 0x08FFFFFF;
// The lighten request in byte 1 of the one-colour parameter.
constexpr uint32_t kLighten = 2;

// Only the first count entries of each array are in use. Colours have red in the high byte here,
// the reverse of the property words that setRgb takes.
struct PresetRow {
  int32_t count;
  uint32_t colour[10];  // 0xRRGGBBAA
  int32_t position[10];
};

// The preset palette, rows 136 to 159.
constexpr PresetRow kPresets[] = {
    {5, {0x000082FF, 0x66008FFF, 0xBA0066FF, 0xFF0000FF, 0xFF8200FF}, {0, 19661, 42598, 58982, 65536}},
    {6,
     {0x000000FF, 0x000040FF, 0x400040FF, 0x8F0040FF, 0xF27300FF, 0xFFBF00FF},
     {0, 13107, 32768, 49152, 58982, 65536}},
    {5, {0x000000FF, 0x0A128CFF, 0x181CC7FF, 0x7005D4FF, 0x8C3D91FF}, {0, 26214, 45875, 57672, 65536}},
    {4, {0x5E9EFFFF, 0x85C2FFFF, 0xC4D6EBFF, 0xFFEBFAFF}, {0, 26214, 45875, 65536}},
    {10,
     {0xDCEBF5FF, 0x83A7C3FF, 0x768FB9FF, 0x83A7C3FF, 0xFFFFFFFF, 0x9C6563FF, 0x80302DFF, 0xC0524EFF, 0xEBDAD4FF,
      0x55261CFF},
     {0, 5243, 8520, 13763, 34079, 36700, 38011, 46531, 61604, 65536}},
    {8,
     {0xFC9FCBFF, 0xF8B049FF, 0xF8B049FF, 0xFEE7F2FF, 0xF952A0FF, 0xC50849FF, 0xB43E85FF, 0xF8B049FF},
     {0, 8520, 13763, 41288, 43909, 45220, 53740, 65536}},
    {4, {0x03D4A8FF, 0x21D6E0FF, 0x0087E6FF, 0x005CBFFF}, {0, 16384, 49152, 65536}},
    {6,
     {0xCCCCFFFF, 0x99CCFFFF, 0x9966FFFF, 0xCC99FFFF, 0x99CCFFFF, 0xCCCC0FFF},
     {0, 11796, 23593, 39977, 53740, 65536}},
    {4, {0xFFF200FF, 0xFF7A00FF, 0xFF0300FF, 0x4D0808FF}, {0, 29491, 45875, 65536}},
    {4, {0x8488C4FF, 0xD4DEFFFF, 0xD4DEFFFF, 0x96AB94FF}, {32768, 34734, 54395, 65536}},
    {3, {0xDDEBCFFF, 0x9CB86EFF, 0x156B13FF}, {0, 32768, 65536}},
    {7,
     {0x3399FFFF, 0x00CCCCFF, 0x9999FFFF, 0x2E6792FF, 0x3333CCFF, 0x1170FFFF, 0x006699FF},
     {0, 10486, 30802, 39322, 46531, 53084, 65536}},
    {6,
     {0xFBEAC7FF, 0xFEE7F2FF, 0xFAC77DFF, 0xFBA97DFF, 0xFBD49CFF, 0xFEE7F2FF},
     {0, 11796, 23593, 39977, 53740, 65536}},
    {3, {0xFFEFD1FF, 0xF0EBD5FF, 0xD1C39FFF}, {0, 42598, 65536}},
    {4, {0xD6B19CFF, 0xD49E6CFF, 0xA65528FF, 0x663012FF}, {0, 19661, 45875, 65536}},
    {7,
     {0xA603ABFF, 0x0819FBFF, 0x1A8D48FF, 0xFFFF00FF, 0xEE3F17FF, 0xE8176600, 0xA603AB00},
     {0, 13763, 22938, 34079, 47841, 57672, 65536}},
    {5, {0xFF3399FF, 0xFF6633FF, 0xFFFF00FF, 0x01A78FFF, 0x3366FFFF}, {0, 16384, 32768, 49152, 65536}},
    {6,
     {0xE6DCACFF, 0xE6D78AFF, 0xC7AC4CFF, 0xE6D78AFF, 0xC7AC4CFF, 0xE6DCACFF},
     {0, 7864, 19661, 29491, 50463, 65536}},
    {8,
     {0xFBE4AEFF, 0xBD922AFF, 0xBD922AFF, 0xFBE4AEFF, 0xBD922AFF, 0x835E17FF, 0xA28949FF, 0xFAE3B7FF},
     {0, 8520, 13763, 41288, 43909, 45220, 53740, 65536}},
    {8,
     {0x825600FF, 0xFFA800FF, 0x825600FF, 0xFFA800FF, 0x825600FF, 0xFFA800FF, 0x825600FF, 0xFFA800FF},
     {0, 8520, 18350, 28180, 38011, 47186, 57016, 65536}},
    {9,
     {0xFFFFFFFF, 0x1F1F1FFF, 0xFFFFFFFF, 0x636363FF, 0xCFCFCFFF, 0xCFCFCFFF, 0x1F1F1FFF, 0xFFFFFFFF, 0x7F7F7FFF},
     {0, 10486, 11796, 27525, 34734, 43254, 49807, 51773, 65536}},
    {8,
     {0xCBCBCBFF, 0x5F5F5FFF, 0x5F5F5FFF, 0xFFFFFFFF, 0xB2B2B2FF, 0x292929FF, 0x777777FF, 0xEAEAEAFF},
     {0, 8520, 13763, 41288, 43909, 45220, 53740, 65536}},
    {6,
     {0xFFFFFFFF, 0xE6E6E6FF, 0x7D8496FF, 0xE6E6E6FF, 0x7D8496FF, 0xE6E6E6FF},
     {0, 4588, 20972, 30802, 55706, 65536}},
    {8,
     {0x000082FF, 0x0047FFFF, 0x000082FF, 0x0047FFFF, 0x000082FF, 0x0047FFFF, 0x000082FF, 0x0047FFFF},
     {0, 8520, 18350, 28180, 38011, 47186, 57016, 65536}},
};
// presetRow indexes the table by distance from the first preset, so a row added or dropped without
// moving the enum limits must not build.
static_assert(sizeof(kPresets) / sizeof(kPresets[0]) == Escher_GradientPreset_Last - Escher_GradientPreset_First + 1);

// Returns null outside the preset range, which makeGradient turns into a stop count of 0 and so no
// gradient.
const PresetRow *presetRow(int32_t preset) {
  if (preset < Escher_GradientPreset_First || preset > Escher_GradientPreset_Last) return nullptr;
  return &kPresets[preset - Escher_GradientPreset_First];
}

// The property's number when the set holds it as one.
bool number(const Escher_Properties *set, uint32_t id, uint32_t *value) {
  const Escher_PropertyEntry *e = Escher_Properties_findProp(id, set);
  // On failure the output is left untouched, so callers must test the result before using the
  // value.
  if (e == nullptr || e->kind != Escher_PropKind_Number) return false;
  *value = e->number;
  return true;
}

// A range test: it relies on the DrawingML fill types being numbered together, with linear first
// and radial last.
bool isDrawingml(int32_t type) { return type >= Escher_FillType_DrmlLinear && type <= Escher_FillType_DrmlRadial; }

// An opacity word as an alpha byte: 0x10000 and above are opaque.
uint8_t alphaOf(uint32_t opacity) { return opacity > 0xFFFF ? 255 : uint8_t(opacity >> 8); }

// The colour word has red in its low byte: 0x00FF8000 gives red 0, green 0x80 and blue 0xFF. Its
// top byte is ignored, and alpha comes from the caller. The callers here pass stops that hold no
// scheme index, so nothing is released first.
void setRgb(Edr_Style_GradientStop *stop, uint32_t colourWord, uint8_t alpha) {
  stop->isIndex = 0;
  stop->c.color = Edr_Style_Color{uint8_t(colourWord), uint8_t(colourWord >> 8), uint8_t(colourWord >> 16), alpha};
}

// The count must match the allocated array, since each stop is finalised before the block goes.
// Null is accepted, whatever the count.
void freeStops(Edr_Style_GradientStop *stops, int32_t count) {
  if (stops == nullptr) return;
  for (int32_t i = 0; i < count; ++i) Edr_Style_GradientStop_finalise(&stops[i]);
  Pal_Mem_free(stops);
}

// The stops of fillShadeColors: pairs of 32-bit words, colour then position. Elements shorter than a pair
// give what their bytes hold, the rest of the pair read as 0.
long readShadeColors(Escher_GradientDesc *d, const Escher_PropertyArray *array) {
  // Stops from an earlier read are released first, and the fields are cleared before anything can
  // fail, so that destroying the description later cannot free them twice.
  freeStops(d->stops, d->stopCount);
  d->stops = nullptr;
  d->stopCount = d->preset = 0;
  // An empty array is no error: preset stays 0, and makeGradient falls back to two stops.
  if (array->count <= 0 || array->elementSize <= 0) return 0;
  auto *stops =
      static_cast<Edr_Style_GradientStop *>(Pal_Mem_calloc(size_t(array->count), sizeof(Edr_Style_GradientStop)));
  if (stops == nullptr) return pal_err::kNoMemory;
  d->stops = stops;
  // Preset takes the stop count here, not a preset number. It only has to be at least 1 for
  // makeGradient to look at the stops, which it does before trying the preset table.
  d->stopCount = d->preset = array->count;
  bool drawingml = isDrawingml(d->type);
  // For the older types the last element is not copied: its slot stays zeroed, and makeGradient
  // fills it with the back or shaded colour. Four elements give three copied stops and one blank.
  int32_t copied = drawingml ? array->count : array->count - 1;
  const uint8_t *elements = Escher_PropertyArray_elements(array);
  // At most eight bytes are taken from an element, while the stride stays the full element size.
  // An element of 6 bytes gives a whole colour and the low half of the position, and one of 12 has
  // its last 4 bytes skipped.
  size_t held = size_t(array->elementSize) < 8 ? size_t(array->elementSize) : 8;
  for (int32_t i = 0; i < copied; ++i) {
    uint8_t pair[8] = {};
    std::memcpy(pair, elements + size_t(i) * size_t(array->elementSize), held);
    uint32_t colour = uint32_t(pair[0]) | uint32_t(pair[1]) << 8 | uint32_t(pair[2]) << 16 | uint32_t(pair[3]) << 24;
    // Only DrawingML types carry alpha in the top byte of the colour word; the others are opaque.
    setRgb(&stops[i], colour, drawingml ? pair[3] : 255);
    // The position is kept as read, even when negative or above 1.0; store clamps it when the
    // gradient is made.
    stops[i].position =
        int32_t(uint32_t(pair[4]) | uint32_t(pair[5]) << 8 | uint32_t(pair[6]) << 16 | uint32_t(pair[7]) << 24);
  }
  return 0;
}

// The last stop of one-colour shading: the fill colour darkened, or lightened when byte 1 asks for it, by
// byte 2 of the parameter.
Edr_Style_Color shaded(const Edr_Style_Color &first, uint32_t parameter, uint8_t alpha) {
  int32_t amount = int32_t((parameter >> 16) & 0xFF);
  // Darkening keeps the amount, 0 to 255, while lightening maps it to 257 to 512, so the value of
  // c alone tells the two apart below. Darkening by 128 takes a component of 200 to (128 * 200) >>
  // 8 = 100.
  int32_t c = ((parameter >> 8) & 0xFF) == kLighten ? 512 - amount : amount;
  auto component = [c](uint8_t f) -> uint8_t {
    int32_t v = c >= 257 && c <= 512 ? (c * 255 + std::abs(768 - c) * f - 65280) >> 8 : (std::abs(c) * f) >> 8;
    // Clamped before narrowing, since a cast alone would wrap a value above 255 round to a dark
    // one.
    return v >= 255 ? 255 : uint8_t(v < 0 ? 0 : v);
  };
  return Edr_Style_Color{component(first.r), component(first.g), component(first.b), alpha};
}

// The focus quadrant: 0 around focus 0, 1 around 50, 2 around 100 (and -100), 3 around -50.
int32_t quadrant(int32_t focus) {
  // Adding 25 rounds to the nearest step of 50: focus 24 gives 49 / 50 = 0, focus 25 gives 1 and
  // focus 100 gives 125 / 50 = 2. The wide type keeps a huge focus from overflowing.
  if (focus >= 0) return int32_t(((uint64_t(focus) + 25) / 50) % 4);
  // Negative focus counts backwards: -50 gives 75 / 50 = 1, then 4 - 1 = 3. The outer remainder
  // turns 4 into 0 for values near zero, such as -10. Widening first lets the lowest 32-bit value
  // be negated.
  return int32_t((4 - ((25 - int64_t(focus)) / 50) % 4) % 4);
}

// The kind and the six geometry words by type and octant; false for a type without geometry.
bool geometryOf(const Escher_GradientDesc &d, int32_t *kind, int32_t g[6]) {
  // One row per octant for the first four geometry words, in units of 1.0.
  static constexpr int32_t kScale[8][4] = {{0, 0, 0, 1}, {0, 0, 1, 1}, {0, 0, 1, 0}, {1, 0, 0, 1},
                                           {0, 1, 0, 0}, {1, 1, 0, 0}, {1, 0, 0, 0}, {0, 1, 1, 0}};
  static constexpr int32_t kLinear[4][4] = {{0, 0, 1, 0}, {1, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 1, 1}};
  // Everything starts at zero, so the cases below set only the words that differ.
  for (int i = 0; i < 6; ++i) g[i] = 0;
  // Only an exact 0x8000 in both directions counts as centred.
  bool centred = d.fillToRight == kHalf && d.fillToBottom == kHalf;
  switch (d.type) {
    case Escher_FillType_ShadeShape:
    case Escher_FillType_DrmlShape:
    case Escher_FillType_ShadeCenter:
    case Escher_FillType_DrmlRectangle:
      *kind = Edr_Style_GradientShape_Square;
      // The shape types ignore the fillTo values altogether, and a centred DrawingML rectangle
      // gets the same geometry as they do.
      if (d.type == Escher_FillType_ShadeShape || d.type == Escher_FillType_DrmlShape ||
          (d.type == Escher_FillType_DrmlRectangle && centred)) {
        g[2] = g[3] = kHalf;
      } else {
        g[2] = g[3] = kOne;
        // The offsets are measured back from 1.0: a fillToRight of 0x4000 gives 0xC000, and
        // 0x10000 gives 0.
        g[0] = kOne - d.fillToRight;
        g[1] = kOne - d.fillToBottom;
      }
      return true;
    case Escher_FillType_ShadeScale:
    case Escher_FillType_DrmlLinear: {
      *kind = Edr_Style_GradientShape_Linear;
      // The sign is dropped, so -3 picks the same row as 3. Widening comes before the negation
      // because the lowest 32-bit value has no positive counterpart. The masks below then keep the
      // index inside its table.
      uint32_t octant = uint32_t(d.octant < 0 ? -int64_t(d.octant) : d.octant);
      const int32_t *row = d.type == Escher_FillType_ShadeScale ? kScale[octant & 7] : kLinear[octant & 3];
      for (int i = 0; i < 4; ++i) g[i] = row[i] * kOne;
      return true;
    }
    case Escher_FillType_DrmlRadial:
      *kind = Edr_Style_GradientShape_Radial;
      g[3] = g[4] = kOne;
      if (centred) {
        g[2] = 0xB333;
        g[0] = g[1] = kHalf;
      } else {
        g[2] = 0x16666;
        // Radial offsets are the fillTo values themselves, not their distance from 1.0 as in the
        // rectangle case.
        g[0] = d.fillToRight;
        g[1] = d.fillToBottom;
      }
      return true;
    default:
      // An unsupported type is not an error: makeGradient then returns success with a null
      // gradient.
      return false;
  }
}

// Stores a copy of the working stop at index n with a new position, clamped to 0 to 1.0 (positions come from
// files); the gradient takes the copy over.
long store(Edr_Style_Gradient *gradient, int32_t n, const Edr_Style_GradientStop &stop, int64_t position) {
  Edr_Style_GradientStop copy;
  if (long err = Edr_Style_GradientStop_copy(&copy, &stop)) return err;
  // The position arrives in 64 bits, so an extreme value from a file is clamped here rather than
  // wrapped.
  copy.position = int32_t(position < 0 ? 0 : position > kOne ? kOne : position);
  long err = Edr_Style_GradientStops_fill(gradient, n, &copy);
  // The gradient owns the copy only when the fill succeeds; otherwise it is released here.
  if (err != 0) Edr_Style_GradientStop_finalise(&copy);
  return err;
}

// Writes the working stops into the gradient by quadrant: reversed (0), in order (2), or mirrored about the
// middle with the first colour at both ends or in the middle (1 and 3).
long storeStops(Edr_Style_Gradient *gradient, const Edr_Style_GradientStop *work, int32_t n, int32_t q,
                int32_t octant) {
  long err = 0;
  // Widened so that 1.0 minus a very negative position cannot overflow.
  auto p = [work](int32_t j) { return int64_t(work[j].position); };
  if (q == 0) {
    // Index and position are both reversed, so ascending positions stay ascending. Three stops at
    // 0, 0x4000 and 0x10000 go to slots 2, 1 and 0 at 0x10000, 0xC000 and 0.
    for (int32_t j = 0; j < n && err == 0; ++j) err = store(gradient, n - 1 - j, work[j], kOne - p(j));
  } else if (q == 2) {
    for (int32_t j = 0; j < n && err == 0; ++j) err = store(gradient, j, work[j], p(j));
  } else if ((q == 1) == (octant == 0)) {
    // Octant 0 swaps the meaning of quadrants 1 and 3. This branch puts the first colour at both
    // ends: two stops at 0 and 0x10000 become slot 0 at 0, slot 1 at 0x8000 and slot 2 at 0x10000.
    for (int32_t j = 0; j < n && err == 0; ++j) err = store(gradient, j, work[j], p(j) / 2);
    // Stops short of the last working stop, which is the shared middle and was written by the loop
    // above.
    for (int32_t j = 0; j < n - 1 && err == 0; ++j) err = store(gradient, 2 * n - 2 - j, work[j], kOne - p(j) / 2);
  } else {
    // Here the first colour sits in the middle: working stop 0 goes to slot n - 1 at 0x8000, and
    // the last one to slot 2n - 2 at 0x10000.
    for (int32_t j = 0; j < n && err == 0; ++j) err = store(gradient, n - 1 + j, work[j], p(j) / 2 + kHalf);
    // Starts at 1 because the middle slot is already filled; with two stops it writes only slot 0,
    // at position 0.
    for (int32_t j = 1; j < n && err == 0; ++j) err = store(gradient, n - 1 - j, work[j], kOne - (p(j) / 2 + kHalf));
  }
  return err;
}

// Owns the working stops of one make.
struct WorkingStops {
  Edr_Style_GradientStop *stops = nullptr;
  int32_t count = 0;
  // Cleans up on every return of makeGradient, including the early error returns, so none of them
  // frees the working stops itself.
  ~WorkingStops() { freeStops(stops, count); }
};

}  // namespace

// The block is zeroed, so until something is read the focus, octant and preset are 0 and there are
// no stops. The caller owns the result and releases it with Escher_GradientDesc_destroy.
long Escher_GradientDesc_create(int32_t type, Escher_GradientDesc **description) {
  if (description == nullptr) return pal_err::kBadArgument;
  *description = static_cast<Escher_GradientDesc *>(Pal_Mem_calloc(1, sizeof(Escher_GradientDesc)));
  if (*description == nullptr) return pal_err::kNoMemory;
  (*description)->type = type;
  return 0;
}

// Releases what the stops hold before the block itself; null is accepted.
void Escher_GradientDesc_destroy(Escher_GradientDesc *description) {
  if (description == nullptr) return;
  freeStops(description->stops, description->stopCount);
  Edr_Style_GradientStop_finalise(&description->first);
  Edr_Style_GradientStop_finalise(&description->back);
  Pal_Mem_free(description);
}

bool isDrawingmlGradientFill(const Escher_GradientDesc *description) {
  return description != nullptr && isDrawingml(description->type);
}

// Fills in a description whose type is already set, since the type decides which properties count.
// Most properties that are missing leave their field as it was. The order matters: the angle comes
// before the linear adjustment, and the shade type before the back colour.
long Escher_readGradient(Escher_GradientDesc *d, const Escher_Properties *properties) {
  if (d == nullptr || properties == nullptr) return pal_err::kBadArgument;
  uint32_t v = 0;
  // Angles past a full turn repeat the octants of the first.
  if (number(properties, Escher_Prop_fillAngle, &v))
    d->octant = int32_t((std::llabs(int64_t(int32_t(v))) / kOctantAngle) % 8);
  if (number(properties, Escher_Prop_fillFocus, &v)) d->focus = int32_t(v);
  if (d->type == Escher_FillType_DrmlLinear) {
    int32_t o = d->octant & 7;
    // For DrawingML linear fills the direction replaces any focus just read. Octants 7, 0, 1 and 2
    // get focus 100, which keeps the stops in order, and 3 to 6 get focus 0, which reverses them.
    d->focus = o <= 2 || o == 7 ? 100 : 0;
    // Opposite directions now differ only in stop order, so they can share one of the four linear
    // rows: 180 degrees is octant 4, stored as octant 0 with focus 0.
    d->octant &= 3;
  }
  if (number(properties, Escher_Prop_fillShadeType, &v)) d->shadeType = v;
  if (!isDrawingml(d->type)) {
    if (number(properties, Escher_Prop_fillBackColor, &v)) {
      // With one-colour shading this property holds the shading parameter, not a colour, so it is
      // kept for shaded and the back colour stays unset.
      if ((d->shadeType & Escher_ShadeType_OneColour) != 0)
        d->oneColour = v;
      else
        setRgb(&d->back, v, d->back.c.color.a);
    } else {
      // The back colour defaults to white.
      setRgb(&d->back, 0xFFFFFF, d->back.c.color.a);
    }
    // Read even for one-colour shading, where the shaded last stop takes its alpha from the back
    // colour.
    d->back.c.color.a = number(properties, Escher_Prop_fillBackOpacity, &v) ? alphaOf(v) : 255;
  }
  // Only these types use the fillTo values in their geometry.
  if (d->type == Escher_FillType_ShadeCenter || d->type == Escher_FillType_DrmlRectangle ||
      d->type == Escher_FillType_DrmlRadial) {
    if (number(properties, Escher_Prop_fillToBottom, &v)) d->fillToBottom = int32_t(v);
    if (number(properties, Escher_Prop_fillToRight, &v)) d->fillToRight = int32_t(v);
  }
  // Stops are read only when the preset property is present too and the colours really are an
  // array.
  const Escher_PropertyEntry *colours = Escher_Properties_findProp(Escher_Prop_fillShadeColors, properties);
  if (Escher_Properties_findProp(Escher_Prop_fillShadePreset, properties) != nullptr && colours != nullptr &&
      colours->kind == Escher_PropKind_Array && colours->array != nullptr)
    return readShadeColors(d, colours->array);
  return 0;
}

// Success does not promise a description: a shape without a numeric fill type gives 0 and a null
// pointer, so callers must check both. On success the caller owns the description.
long Escher_getGradient(Escher_GradientDesc **description, const Escher_Drawing *drawing) {
  if (description == nullptr) return pal_err::kBadArgument;
  *description = nullptr;
  if (drawing == nullptr) return pal_err::kBadArgument;
  // Only a drawing with exactly one shape is accepted.
  if (drawing->shapeCount != 1 || drawing->shapes == nullptr) return pal_err::kBadState;
  const Escher_Properties *set = drawing->shapes[0].properties;
  uint32_t type = 0;
  if (!number(set, Escher_Prop_fillType, &type)) return 0;
  uint32_t v = 0;
  // The opacity applies only to a fill colour given as a number; a style colour keeps its own
  // alpha.
  uint8_t alpha = number(set, Escher_Prop_fillOpacity, &v) ? alphaOf(v) : 255;
  Escher_GradientDesc *d = nullptr;
  if (long err = Escher_GradientDesc_create(int32_t(type), &d)) return err;
  const Escher_PropertyEntry *fill = Escher_Properties_findProp(Escher_Prop_fillColor, set);
  long err = 0;
  if (fill != nullptr && fill->kind == Escher_PropKind_Style && fill->style != nullptr) {
    // The bridge stores its colours as model properties, taken as they stand.
    if (const Edr_Style_ColorIndex *index = Edr_Style_getPropertyColorIndex(fill->style)) {
      d->first.isIndex = 1;
      err = Edr_Style_ColorIndex_copy(&d->first.c.colorIndex, index);
    } else if (Edr_Style_getPropertyValue(fill->style) == Edr_Style_PropertyValue_Kind_Color) {
      d->first.c.color = Edr_Style_getPropertyColor(fill->style);
    }
  } else if (fill != nullptr && fill->kind == Escher_PropKind_Number &&
             (fill->number < kSchemeFirst || fill->number > kSchemeLast)) {
    // Numbers in the scheme range never get here, so for them the first stop stays as it was
    // created.
    setRgb(&d->first, fill->number, alpha);
  }
  if (err == 0) err = Escher_readGradient(d, set);
  // Errors from copying the colour index and from reading the properties meet here, so the
  // half-built description is released in one place.
  if (err != 0) {
    Escher_GradientDesc_destroy(d);
    return err;
  }
  *description = d;
  return 0;
}

// Builds the stops in a working array, then lets storeStops lay them out in the new gradient. The
// description is only read and stays the caller's. A gradient that cannot be expressed gives
// success with a null pointer.
long Escher_makeGradient(const Escher_GradientDesc *d, Edr_Style_Gradient **gradient) {
  if (gradient == nullptr) return pal_err::kBadArgument;
  *gradient = nullptr;
  if (d == nullptr) return pal_err::kBadArgument;
  const PresetRow *row = nullptr;
  // Without a preset or read stops, the gradient runs between two colours.
  int32_t n = 2;
  if (d->preset >= 1) {
    if (d->stops != nullptr) {
      // Stops that were read come before the table, because preset then holds their count.
      n = d->stopCount;
    } else {
      row = presetRow(d->preset);
      n = row != nullptr ? row->count : 0;
    }
  }
  int32_t q = quadrant(d->focus);
  // Mirrored quadrants use each stop twice except the shared middle one: 3 stops become 5. The sum
  // is done in 64 bits because the count can come from a file.
  int64_t count = q == 1 || q == 3 ? 2 * int64_t(n) - 1 : n;
  int32_t kind = 0, g[6];
  // Rejecting counts outside 2 to 20 before allocating also bounds n: ten mirrored stops make 19
  // and pass, eleven make 21 and do not.
  if (count < 2 || count > 20 || !geometryOf(*d, &kind, g)) return 0;

  WorkingStops work;
  work.stops = static_cast<Edr_Style_GradientStop *>(Pal_Mem_calloc(size_t(n), sizeof(Edr_Style_GradientStop)));
  if (work.stops == nullptr) return pal_err::kNoMemory;
  // Set only once the array exists, so the destructor's count matches what it frees.
  work.count = n;
  if (d->stops != nullptr && d->stopCount >= 1) {
    int32_t held = d->stopCount < n ? d->stopCount : n;
    for (int32_t i = 0; i < held; ++i)
      if (Edr_Style_GradientStop_copy(&work.stops[i], &d->stops[i]) != 0) return pal_err::kNoMemory;
  }
  // The count check leaves n at 2 or more in every quadrant, so the first and last working stops
  // are different slots.
  Edr_Style_GradientStop &last = work.stops[n - 1];
  if (!isDrawingml(d->type)) {
    // The slot may hold a copy of a read stop, which has to be released before it is overwritten.
    Edr_Style_GradientStop_finalise(&work.stops[0]);
    if (Edr_Style_GradientStop_copy(&work.stops[0], &d->first) != 0) return pal_err::kNoMemory;
    work.stops[0].position = 0;
    Edr_Style_GradientStop_finalise(&last);
    last = Edr_Style_GradientStop{};
    if ((d->shadeType & Escher_ShadeType_OneColour) != 0 && !d->first.isIndex) {
      last.c.color = shaded(d->first.c.color, d->oneColour, d->back.c.color.a);
    } else if ((d->shadeType & Escher_ShadeType_OneColour) != 0) {
      // A scheme colour cannot be shaded here; it runs to itself.
      if (Edr_Style_GradientStop_copy(&last, &d->first) != 0) return pal_err::kNoMemory;
    } else {
      // Plain two-colour shading ends on the back colour.
      last.c.color = d->back.c.color;
    }
    last.position = 0;
  }

  Edr_Style_Gradient *made = nullptr;
  long err = Edr_Style_Gradient_create(&made, int32_t(count));
  // Returning directly is enough here, as the working stops clean up after themselves.
  if (err != 0) return err;
  made->words[0] = 1;
  made->units = 1;
  made->spread = 0;
  made->shape = kind;
  for (int i = 0; i < 5; ++i) made->geometry[i] = g[i];
  // The sixth geometry word has its own field, since the array takes only five.
  made->word = g[5];
  if (row != nullptr) {
    // A table row replaces the first colour set above, but the last slot keeps its colour and gets
    // only a position, below.
    for (int32_t i = 0; i + 1 < n; ++i) {
      Edr_Style_GradientStop_finalise(&work.stops[i]);
      work.stops[i] = Edr_Style_GradientStop{};
      Edr_Style_Color_setRgba(&work.stops[i].c.color, row->colour[i]);
      work.stops[i].position = row->position[i];
    }
  }
  // Whatever its source, the last stop ends at exactly 1.0, which the mirrored layouts need for
  // their halves to meet at 0x8000 or reach the ends.
  last.position = kOne;
  err = storeStops(made, work.stops, n, q, d->octant);
  if (err != 0) {
    // The gradient may be partly filled at this point; it is destroyed whole, and the caller's
    // pointer stays null.
    Edr_Style_Gradient_destroy(made);
    return err;
  }
  *gradient = made;
  return 0;
}
