// Gradients: the Function, Shading and Pattern kinds and the shading pattern of a gradient fill.
#include "pdfexport/gradient.h"

#include <cinttypes>
#include <cstring>

#include "display/displaycont.h"
#include "display/staticobject.h"
#include "image/gradient.h"
#include "pal/mem.h"
#include "pdf_internal.h"
#include "pdfexport/contents.h"
#include "wasp/bitmap.h"
#include "wasp/transform.h"

using namespace pdfexport;

namespace {

// A null context or entry is reported before the kind is read, so entry is not dereferenced when
// missing. The setters call this first and leave entry->data alone unless it returns 0, because
// the kind decides which member of data is meaningful.
long check(PdfExportContext *ctx, const PdfExportEntry *entry, uint32_t kind) {
  if (ctx == nullptr || entry == nullptr) return pdf_export::kNullArgument;
  return entry->kind == kind ? 0 : pdf_export::kWrongKind;
}

// Adds through unsigned so that an overflowing sum wraps instead of being undefined behaviour:
// 2147483647 plus 1 gives -2147483648.
int32_t add32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Coordinates are 16.16 fixed-point inches, at 72 points to the inch: 65536 gives 72 and 32768
// gives 36. Multiplying by the double 72.0 first keeps the fraction and cannot overflow.
void points(char (&out)[kNumberText], int32_t inches) { formatNumber(out, inches * 72.0 / 65536.0); }

// A radius in points: times 72 in 32-bit arithmetic, then over 65536.
void radiusPoints(char (&out)[kNumberText], int32_t inches) {
  // The product is cast back to signed before the division, so one inch is 65536 * 72 = 4718592,
  // then 72. Results agree with points() while the product fits a signed 32-bit value, up to about
  // 455 inches; beyond that it wraps.
  formatNumber(out, static_cast<int32_t>(static_cast<uint32_t>(inches) * 72u) / 65536.0);
}

// ---------------------------------------------------------------------------------------------------------
// Function

long functionPopulate(PdfExportContext *, PdfExportEntry *entry) {
  // Zeroing leaves samples null, so the first setSampleData has no stray pointer to release.
  entry->data.function = {};
  entry->data.function.type = pdf_gradient::kFunctionUnset;
  entry->data.function.bytesPerSample = pdf_gradient::kBytesPerSample;
  return 0;
}

void functionClear(PdfExportEntry *entry) {
  // The entry owns its sample copy. Resetting the data afterwards drops the dangling pointer along
  // with the count that described it.
  Pal_Mem_free(entry->data.function.samples);
  entry->data.function = {};
}

long functionWrite(PdfExportContext *ctx, PdfExportEntry *entry) {
  const PdfExportFunctionData &f = entry->data.function;
  long err = writef(ctx, "<<\n/FunctionType %" PRIu32 "\n", f.type);
  // A function whose type was not set to sampled ends here as a bare dictionary, with no stream. A
  // write error also leaves here, unchanged.
  if (err != 0 || f.type != pdf_gradient::kFunctionSampled)
    return err == 0 ? PdfExportContext_writeString(ctx, ">>\n") : err;
  // Widening before the multiply keeps the product exact, so the limit test sees the true size and
  // not a wrapped one.
  const uint64_t length = uint64_t{f.bytesPerSample} * f.count;
  if (length > UINT32_MAX) return pdf_export::kWrongKind;
  // The dictionary maps one input in 0 to 1 onto three outputs of 8 bits each. A ramp of 256
  // samples at three bytes gives Size 256 and Length 768; Length has to equal the bytes written
  // after the stream keyword, without the line break before endstream.
  err = writef(ctx,
               "/Domain [0.0 1.0]\n/Range [0 1.0 0 1.0 0 1.0]\n/Size [%" PRIu32 "]\n/BitsPerSample 8\n/Length %" PRIu64
               "\n>>\nstream\n",
               f.count, length);
  // An empty table skips the buffer write, since samples may still be null then, but the stream is
  // still closed.
  if (err == 0 && length > 0) err = PdfExportContext_writeBuffer(ctx, f.samples, static_cast<size_t>(length));
  if (err == 0) err = PdfExportContext_writeString(ctx, "\nendstream\n");
  return err;
}

// ---------------------------------------------------------------------------------------------------------
// Shading

long shadingPopulate(PdfExportContext *, PdfExportEntry *entry) {
  entry->data.shading = {};
  return 0;
}

long shadingWrite(PdfExportContext *ctx, PdfExportEntry *entry) {
  const PdfExportShadingData &s = entry->data.shading;
  // The dictionary opened here is closed at the end of the function, and the keys between depend
  // on the type. Each later step runs while err is 0, so the first failure is what the caller
  // gets.
  long err = writef(ctx, "<<\n/ShadingType %" PRIu32 "\n/ColorSpace /DeviceRGB\n/AntiAlias true\n", s.type);
  if (err == 0 && s.type == pdf_gradient::kShadingAxial) {
    char v[4][kNumberText];
    points(v[0], s.x0);
    points(v[1], s.y0);
    points(v[2], s.x1);
    points(v[3], s.y1);
    err = writef(ctx, "/Coords [%s %s %s %s]\n", v[0], v[1], v[2], v[3]);
  } else if (err == 0 && s.type == pdf_gradient::kShadingRadial) {
    // Order matters to the reader of the file: start centre and radius, then end centre and
    // radius. Centres go through points() and radii through radiusPoints().
    char v[6][kNumberText];
    points(v[0], s.cx0);
    points(v[1], s.cy0);
    radiusPoints(v[2], s.r0);
    points(v[3], s.cx1);
    points(v[4], s.cy1);
    radiusPoints(v[5], s.r1);
    err = writef(ctx, "/Coords [%s %s %s %s %s %s]\n", v[0], v[1], v[2], v[3], v[4], v[5]);
    // Leaving the key out means no extension at either end, which is the PDF default, so it is
    // written when at least one flag is set.
    if (err == 0 && (s.extendStart != 0 || s.extendEnd != 0))
      err =
          writef(ctx, "/Extend [%s %s]\n", s.extendStart != 0 ? "true" : "false", s.extendEnd != 0 ? "true" : "false");
  }
  // Zero stands for no function; object number 0 cannot name a usable PDF object.
  if (err == 0 && s.function != 0) err = writef(ctx, "/Function %" PRIu32 " 0 R\n", s.function);
  if (err == 0) err = PdfExportContext_writeString(ctx, ">>\n");
  return err;
}

// ---------------------------------------------------------------------------------------------------------
// Pattern

long patternPopulate(PdfExportContext *, PdfExportEntry *entry) {
  entry->data.pattern = {};
  // A zeroed transform would collapse everything to a point, so a pattern that gets no
  // setTransform starts from the identity.
  entry->data.pattern.transform = *Wasp_Transform_getId();
  return 0;
}

long patternWrite(PdfExportContext *ctx, PdfExportEntry *entry) {
  const PdfExportPatternData &p = entry->data.pattern;
  long err = writef(ctx, "<<\n/Type /Pattern\n/PatternType %" PRIu32 "\n", p.type);
  if (err == 0 && p.shading != 0) err = writef(ctx, "/Shading %" PRIu32 " 0 R\n", p.shading);
  // The stored transform works in fixed-point inches. It is converted to PDF units here at write
  // time, so setters and callers stay in inches throughout.
  float m[6];
  PdfExportContext_InchesTransformToPdfDotsTransform(&p.transform, m);
  char v[6][kNumberText];
  for (int i = 0; i < 6; ++i) formatNumber(v[i], m[i]);
  if (err == 0) err = writef(ctx, "/Matrix [%s %s %s %s %s %s]\n>>\n", v[0], v[1], v[2], v[3], v[4], v[5]);
  return err;
}

constexpr PdfExportEntryKind kFunctionKind = {"Function", functionPopulate, functionClear, functionWrite,
                                              nullptr,    nullptr,          nullptr};
// Shading and pattern entries hold plain values and object numbers and own no memory, so their
// clear slot is null, unlike the function's.
constexpr PdfExportEntryKind kShadingKind = {"Shading", shadingPopulate, nullptr, shadingWrite,
                                             nullptr,   nullptr,         nullptr};
constexpr PdfExportEntryKind kPatternKind = {"Pattern", patternPopulate, nullptr, patternWrite,
                                             nullptr,   nullptr,         nullptr};

// Entries made for one fill that the table does not own yet.
struct Pending {
  PdfExportContext *ctx;
  PdfExportEntry *entry = nullptr;
  explicit Pending(PdfExportContext *c) : ctx(c) {}
  // Runs on each way out of the fill. After a successful add the entry is null here, so an entry
  // the table has taken over is not destroyed a second time.
  ~Pending() { PdfExportContext_destroyEntry(ctx, entry); }
  long add(uint32_t *number) {
    // Ownership moves only on success; after a failed add the entry stays here and the destructor
    // disposes of it. Once added, the entry is reachable through its number alone, so its setters
    // must be called before this.
    long err = PdfExportContext_addEntry(ctx, entry, number);
    if (err == 0) entry = nullptr;
    return err;
  }
};

// The ramp's pixels as red, green and blue samples, one per pixel (the caller's); 8 for a ramp of another
// shape.
long rampSamples(const Wasp_Bitmap *ramp, uint8_t **samples, uint32_t *count) {
  *samples = nullptr;
  *count = 0;
  // The layout is fixed at four bytes a pixel because the copy below steps by that amount. Extra
  // rows are accepted, but the samples come from the first row alone.
  if (ramp == nullptr || ramp->format != Wasp_Format_R8G8B8X8 || ramp->width <= 0 || ramp->height < 1 ||
      ramp->pixels == nullptr)
    return pdf_export::kWrongKind;
  // The stride check compares magnitudes, so bottom-up bitmaps pass too, and negates in 64 bits
  // because the lowest 32-bit value has no positive counterpart. A width of 256 needs a stride of
  // at least 1024 either way; a stride of 0 is let through, as one row needs no step.
  const auto width = static_cast<uint32_t>(ramp->width);
  // Four bytes a pixel: a row shorter than its pixels cannot be read.
  if (ramp->stride != 0 &&
      static_cast<uint64_t>(ramp->stride < 0 ? -int64_t{ramp->stride} : ramp->stride) < uint64_t{width} * 4)
    return pdf_export::kWrongKind;
  auto *out = static_cast<uint8_t *>(Pal_Mem_malloc(size_t{width} * pdf_gradient::kBytesPerSample));
  if (out == nullptr) return pdf_export::kNoMemory;
  // Takes the first three bytes of each pixel and drops the fourth, so pixel 2 moves from offset 8
  // to offset 6.
  for (uint32_t i = 0; i < width; ++i) std::memcpy(out + i * 3, ramp->pixels + size_t{i} * 4, 3);
  *samples = out;
  *count = width;
  return 0;
}

}  // namespace

const PdfExportEntryKind *PdfExportFunction_kind(void) { return &kFunctionKind; }
const PdfExportEntryKind *PdfExportShading_kind(void) { return &kShadingKind; }
const PdfExportEntryKind *PdfExportPattern_kind(void) { return &kPatternKind; }

long PdfExportFunction_setType(PdfExportContext *ctx, PdfExportEntry *entry, uint32_t type) {
  if (long err = check(ctx, entry, PdfExportKind_Function)) return err;
  if (type != pdf_gradient::kFunctionSampled) return pdf_export::kWrongKind;
  entry->data.function.type = type;
  return 0;
}

long PdfExportFunction_setSampleData(PdfExportContext *ctx, PdfExportEntry *entry, const uint8_t *data,
                                     uint32_t bytesPerSample, uint32_t count) {
  if (long err = check(ctx, entry, PdfExportKind_Function)) return err;
  if (data == nullptr) return pdf_export::kNullArgument;
  PdfExportFunctionData &f = entry->data.function;
  // The type must be set first; sample data is refused on an unset function.
  if (f.type != pdf_gradient::kFunctionSampled) return pdf_export::kWrongKind;
  const uint64_t length = uint64_t{bytesPerSample} * count;
  if (length > UINT32_MAX) return pdf_export::kWrongKind;
  // At least one byte is requested, so a null result means lack of memory even for an empty table.
  auto *copy = static_cast<uint8_t *>(Pal_Mem_malloc(length > 0 ? static_cast<size_t>(length) : 1));
  if (copy == nullptr) return pdf_export::kNoMemory;
  if (length > 0) std::memcpy(copy, data, static_cast<size_t>(length));
  // The old samples are released after the new copy is complete. A failed allocation therefore
  // leaves the entry as it was, and data may even point into the old samples.
  Pal_Mem_free(f.samples);
  f.samples = copy;
  f.bytesPerSample = bytesPerSample;
  f.count = count;
  return 0;
}

long PdfExportShading_setType(PdfExportContext *ctx, PdfExportEntry *entry, uint32_t type) {
  if (long err = check(ctx, entry, PdfExportKind_Shading)) return err;
  if (type != pdf_gradient::kShadingAxial && type != pdf_gradient::kShadingRadial) return pdf_export::kWrongKind;
  entry->data.shading.type = type;
  return 0;
}

long PdfExportShading_setFunction(PdfExportContext *ctx, PdfExportEntry *entry, uint32_t function) {
  if (long err = check(ctx, entry, PdfExportKind_Shading)) return err;
  // Takes the object number that adding the function entry produced. Any shading type is accepted,
  // and 0 removes the reference.
  entry->data.shading.function = function;
  return 0;
}

long PdfExportShading_setAxialCoords(PdfExportContext *ctx, PdfExportEntry *entry, int32_t x0, int32_t y0, int32_t x1,
                                     int32_t y1) {
  if (long err = check(ctx, entry, PdfExportKind_Shading)) return err;
  PdfExportShadingData &s = entry->data.shading;
  // Coordinates depend on the type, so setType has to come first; the radial setters keep the same
  // rule.
  if (s.type != pdf_gradient::kShadingAxial) return pdf_export::kWrongKind;
  s.x0 = x0;
  s.y0 = y0;
  s.x1 = x1;
  s.y1 = y1;
  return 0;
}

long PdfExportShading_setRadialExtent(PdfExportContext *ctx, PdfExportEntry *entry, uint32_t extendStart,
                                      uint32_t extendEnd) {
  if (long err = check(ctx, entry, PdfExportKind_Shading)) return err;
  PdfExportShadingData &s = entry->data.shading;
  if (s.type != pdf_gradient::kShadingRadial) return pdf_export::kWrongKind;
  s.extendStart = extendStart;
  s.extendEnd = extendEnd;
  return 0;
}

long PdfExportShading_setRadialCoords(PdfExportContext *ctx, PdfExportEntry *entry, int32_t x0, int32_t y0, int32_t r0,
                                      int32_t x1, int32_t y1, int32_t r1) {
  if (long err = check(ctx, entry, PdfExportKind_Shading)) return err;
  PdfExportShadingData &s = entry->data.shading;
  if (s.type != pdf_gradient::kShadingRadial) return pdf_export::kWrongKind;
  s.cx0 = x0;
  s.cy0 = y0;
  s.r0 = r0;
  s.cx1 = x1;
  s.cy1 = y1;
  s.r1 = r1;
  return 0;
}

long PdfExportPattern_setType(PdfExportContext *ctx, PdfExportEntry *entry, uint32_t type) {
  if (long err = check(ctx, entry, PdfExportKind_Pattern)) return err;
  if (type != pdf_gradient::kPatternShading) return pdf_export::kWrongKind;
  entry->data.pattern.type = type;
  return 0;
}

long PdfExportPattern_setShading(PdfExportContext *ctx, PdfExportEntry *entry, uint32_t shading) {
  if (long err = check(ctx, entry, PdfExportKind_Pattern)) return err;
  if (entry->data.pattern.type != pdf_gradient::kPatternShading) return pdf_export::kWrongKind;
  entry->data.pattern.shading = shading;
  return 0;
}

long PdfExportPattern_setTransform(PdfExportContext *ctx, PdfExportEntry *entry, const Wasp_Transform *transform) {
  if (long err = check(ctx, entry, PdfExportKind_Pattern)) return err;
  if (transform == nullptr) return pdf_export::kNullArgument;
  entry->data.pattern.transform = *transform;
  return 0;
}

long PdfExport_processFillTypeGradient(PdfExportTraversalState *s, Edr_Layout_StaticObject *o, const Gradient_Fill *g) {
  if (s == nullptr || s->context == nullptr || o == nullptr || g == nullptr) return pdf_export::kNullArgument;
  // Linear fills become axial shadings; rectangular and circular ones both take the radial path.
  const bool axial = g->kind == Gradient_Kind_Linear;
  if (!axial && g->kind != Gradient_Kind_Rectangular && g->kind != Gradient_Kind_Circular)
    return pdf_export::kWrongKind;
  PdfExportContext *ctx = s->context;

  // Declared before the first step that can fail, so every return below cleans up entries not yet
  // added.
  Pending function(ctx), shading(ctx), pattern(ctx);
  uint8_t *raw = nullptr;
  uint32_t count = 0;
  long err = rampSamples(g->ramp, &raw, &count);
  // Owns the buffer from here on; raw is still null if the ramp was refused.
  pal::MemPtr<uint8_t> samples(raw);
  if (err == 0) err = PdfExportContext_createEntry(ctx, PdfExportKind_Function, &function.entry);
  if (err == 0) err = PdfExportFunction_setType(ctx, function.entry, pdf_gradient::kFunctionSampled);
  if (err == 0)
    err = PdfExportFunction_setSampleData(ctx, function.entry, samples.get(), pdf_gradient::kBytesPerSample, count);
  if (err != 0) return err;
  // The function entry has its own copy, so this one can go before the remaining work.
  samples.reset();

  // The unit gradient placed on its box, moved with the object, turned with it, and into page space.
  Wasp_Transform t = g->transform;
  // The offset goes in before the object's transform, which therefore acts on it too, while the
  // shift is added afterwards and stays unscaled. With a transform that doubles, offset 10 and
  // shift 5 end at 25; adding both first would give 30.
  t.tx = add32(t.tx, o->offsetX);
  t.ty = add32(t.ty, o->offsetY);
  if (o->transform != nullptr) Wasp_Transform_update(&t, o->transform);
  t.tx = add32(t.tx, s->shiftX);
  t.ty = add32(t.ty, s->shiftY);

  err = PdfExportContext_createEntry(ctx, PdfExportKind_Shading, &shading.entry);
  if (err == 0 && axial) {
    err = PdfExportShading_setType(ctx, shading.entry, pdf_gradient::kShadingAxial);
    if (err == 0) err = PdfExportShading_setAxialCoords(ctx, shading.entry, 0, 0, pdf_gradient::kAxis, 0);
  } else if (err == 0) {
    err = PdfExportShading_setType(ctx, shading.entry, pdf_gradient::kShadingRadial);
    if (err == 0) err = PdfExportShading_setRadialExtent(ctx, shading.entry, 1, 1);
    // Both circles share the origin as centre and the radius grows from 0 to kAxis, so the
    // translation alone decides where the centre lands.
    if (err == 0) err = PdfExportShading_setRadialCoords(ctx, shading.entry, 0, 0, 0, 0, 0, pdf_gradient::kAxis);
    // Uses t.a and t.d as they stand after the object's transform, so this must follow the update
    // above. With t.a at 65536, tx grows by 16384.
    t.tx = add32(t.tx, t.a / 4);
    t.ty = add32(t.ty, t.d / 4);
  }
  uint32_t functionNumber = 0, shadingNumber = 0, patternNumber = 0;
  // Objects are added in dependency order, because each one stores the number of the one before:
  // function, shading, pattern, then the page contents. If a later step fails, entries already
  // added stay with the table.
  if (err == 0) err = function.add(&functionNumber);
  if (err == 0) err = PdfExportShading_setFunction(ctx, shading.entry, functionNumber);
  if (err == 0) err = shading.add(&shadingNumber);
  if (err == 0) err = PdfExportContext_createEntry(ctx, PdfExportKind_Pattern, &pattern.entry);
  if (err == 0) err = PdfExportPattern_setType(ctx, pattern.entry, pdf_gradient::kPatternShading);
  if (err == 0) err = PdfExportPattern_setShading(ctx, pattern.entry, shadingNumber);
  if (err == 0) err = PdfExportPattern_setTransform(ctx, pattern.entry, &t);
  if (err == 0) err = pattern.add(&patternNumber);
  if (err == 0) err = PdfExportContents_addFillPattern(ctx, s->contents, patternNumber);
  return err;
}

long PdfExport_drawGradientFill(PdfExportTraversalState *s, Edr_Layout_StaticObject *o, const Gradient_Fill *g,
                                const Wasp_Path *) {
  // The path has no part in building the pattern, which depends on the gradient, the object and
  // the traversal shift.
  return PdfExport_processFillTypeGradient(s, o, g);
}
