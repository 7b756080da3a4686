// Effect chains, their setup into filter records in a screen's scratch buffer, the band runner, and the
// alpha tint and gamma effects with their tables.
#include "wasp/effects.h"

#include "pal/mem.h"
#include "pal/veneers.h"
#include "wasp/bitmap.h"
#include "wasp/errors.h"
#include "wasp/screen.h"

#include <cstring>

namespace {

// Outputs start on 4-byte boundaries so that 16- and 32-bit rows after a one-byte value stay aligned.
uint64_t align4(uint64_t n) { return (n + 3) & ~uint64_t{3}; }

// On failure the data still belongs to the caller.
Wasp_EffectNode *newNode(const Wasp_Effect *effect, void *data, Wasp_EffectNode *next) {
  auto *n = static_cast<Wasp_EffectNode *>(Pal_Mem_malloc(sizeof(Wasp_EffectNode)));
  if (n != nullptr) *n = {effect, data, next};
  return n;
}

// With freeData set, the data of every node is freed, whichever effect it belongs to, so the chain
// must own all of it.
void destroyChain(Wasp_EffectNode *chain, int freeData) {
  while (chain != nullptr) {
    Wasp_EffectNode *next = chain->next;
    if (freeData) Pal_Mem_free(chain->data);
    Pal_Mem_free(chain);
    chain = next;
  }
}

// Copies a chain, duplicating the data of the one effect whose data the copy owns.
Wasp_EffectNode *copyChain(const Wasp_EffectNode *chain, const Wasp_Effect *dataEffect, size_t dataSize) {
  // The tail points at the link to fill next, first head and then the last node's next, which
  // keeps the order without a special case for the first node.
  Wasp_EffectNode *head = nullptr, **tail = &head;
  for (const Wasp_EffectNode *n = chain; n != nullptr; n = n->next) {
    // Data of any other effect becomes null in the copy instead of a shared pointer, so destroying
    // the copy with freeData cannot free the original's data.
    void *data = nullptr;
    if (n->effect == dataEffect && n->data != nullptr) {
      data = Pal_Mem_malloc(dataSize);
      if (data == nullptr) {
        destroyChain(head, 1);
        return nullptr;
      }
      std::memcpy(data, n->data, dataSize);
    }
    Wasp_EffectNode *c = newNode(n->effect, data, nullptr);
    if (c == nullptr) {
      // This block is not linked into the chain yet, so destroyChain would miss it.
      Pal_Mem_free(data);
      destroyChain(head, 1);
      return nullptr;
    }
    *tail = c;
    tail = &c->next;
  }
  return head;
}

// The need is a total size, not an increase. The pointer may change here, so callers keep offsets
// and work out addresses afterwards; records already written have to survive the resize, as
// setupChain does not write them again.
long grow(Wasp_Screen *screen, Wasp_EffectBuffer *buffer, uint64_t need) {
  if (buffer->capacity >= need && buffer->pointer != nullptr) return 0;
  void *p;
  uint64_t size;
  if (Wasp_Screen_resizeBuffer(screen, 1, need, &p, &size) != 0 || p == nullptr) return Wasp_Err_NoMemory;
  buffer->pointer = p;
  buffer->capacity = size;
  return 0;
}

// Appends one record per effect at buffer->used and feeds each effect's output kind and format to
// the next, so on return they describe the end of the chain. Output space is only added up here:
// fixed for single values, perRow for bitmaps, and nothing for filters that work in place.
long setupChain(Wasp_Screen *screen, const Wasp_EffectNode *chain, int32_t *kind, int32_t *format, Wasp_EffectSize size,
                Wasp_EffectBuffer *buffer, uint64_t *fixed, uint64_t *perRow, int32_t *count) {
  int32_t notFirst = 0;
  for (const Wasp_EffectNode *n = chain; n != nullptr; n = n->next, notFirst = 1) {
    uint64_t at = buffer->used;
    if (long err = grow(screen, buffer, at + sizeof(Wasp_EffectFilter))) return err;
    auto *f = reinterpret_cast<Wasp_EffectFilter *>(static_cast<uint8_t *>(buffer->pointer) + at);
    // Scratch memory holds leftovers, so a field that getFilter does not set must read as zero.
    std::memset(f, 0, sizeof *f);
    if (long err = n->effect->getFilter(*kind, *format, size.width, size.height, notFirst, n->data, f)) return err;
    buffer->used = at + sizeof(Wasp_EffectFilter);
    if (f->inPlace == 0) {
      if (f->outputKind == Wasp_Effect_Bitmap)
        *perRow += align4(f->bytes);
      else
        *fixed += align4(f->bytes);
    }
    ++*count;
    *kind = f->outputKind;
    *format = f->outputFormat;
  }
  return 0;
}

// Runs one chain's records over a band; out receives the start of the next free output byte.
void runChain(const Wasp_EffectFilter *f, int32_t count, uint8_t **out, int32_t x, int32_t y, int32_t width,
              int32_t rows, void **data, int32_t *stride) {
  for (int32_t i = 0; i < count; ++i, ++f) {
    if (f->inPlace) {
      // The record keeps the function as a plain pointer, and inPlace alone decides which
      // signature it is called with, so getFilter must set the two to match.
      reinterpret_cast<Wasp_FilterInPlaceFn>(f->filter)(*data, *stride, f->data, x, y, width, rows);
      continue;
    }
    // Single values get stride 0 and take their space once, while bitmaps take one padded row for
    // each row of the band.
    int32_t outStride = f->outputKind == Wasp_Effect_Bitmap ? static_cast<int32_t>(align4(f->bytes)) : 0;
    reinterpret_cast<Wasp_FilterFn>(f->filter)(*data, *stride, f->data, x, y, width, rows, *out, outStride);
    *data = *out;
    *stride = outStride;
    *out += f->outputKind == Wasp_Effect_Bitmap ? align4(f->bytes) * static_cast<uint64_t>(rows) : align4(f->bytes);
  }
}

}  // namespace

// Chains are built from the back: next is the rest of the chain, and the returned node is the new
// head, whose effect runs first.
Wasp_EffectNode *Wasp_Effect_createFill(const Wasp_Effect *effect, void *data, Wasp_EffectNode *next) {
  return newNode(effect, data, next);
}
Wasp_EffectNode *Wasp_Effect_createAlpha(const Wasp_Effect *effect, void *data, Wasp_EffectNode *next) {
  return newNode(effect, data, next);
}
void Wasp_Effect_destroyFill(Wasp_EffectNode *chain, int freeData) { destroyChain(chain, freeData); }
void Wasp_Effect_destroyAlpha(Wasp_EffectNode *chain, int freeData) { destroyChain(chain, freeData); }

// A null result means either an empty chain or a failed allocation, so a caller has to look at the
// source to tell them apart.
Wasp_EffectNode *Wasp_Effect_copyFill(const Wasp_EffectNode *chain) {
  return copyChain(chain, Wasp_Effect_Gamma, sizeof(Wasp_GammaData));
}
Wasp_EffectNode *Wasp_Effect_copyAlpha(const Wasp_EffectNode *chain) {
  return copyChain(chain, Wasp_Effect_AlphaTint, sizeof(Wasp_TintData));
}

// Close to a * b / 255 without a division. If either value is 255 the other comes back unchanged:
// 128 with 255 gives 4210560 >> 15 = 128.
uint32_t Wasp_Effect_scaleOpacity(uint32_t a, uint32_t b) { return (a * b * 129) >> 15; }

// Lays out the buffer as fill records, then alpha records, then room for the outputs, the order
// that Wasp_Effect_runBand expects. The rows result is the tallest band that the outputs have room
// for, so a figure may need several bands.
long Wasp_Effect_setup(Wasp_Screen *screen, const Wasp_EffectNode *fillChain, int32_t *fillKind, int32_t *fillFormat,
                       const Wasp_EffectNode *alphaChain, int32_t *alphaKind, int32_t *alphaFormat,
                       Wasp_EffectSize size, Wasp_EffectBuffer *buffer, int32_t *rows, int32_t *fillFilters,
                       int32_t *alphaFilters) {
  // Only the fill level is reset; the pointer and capacity stay, so a buffer that is large enough
  // is used again.
  buffer->used = 0;
  *fillFilters = 0;
  *alphaFilters = 0;
  uint64_t fixed = 0, perRow = 0;
  if (long err = setupChain(screen, fillChain, fillKind, fillFormat, size, buffer, &fixed, &perRow, fillFilters))
    return err;
  if (long err = setupChain(screen, alphaChain, alphaKind, alphaFormat, size, buffer, &fixed, &perRow, alphaFilters))
    return err;
  // Asks for room for one row at least, so that the division below does not come out as 0 rows.
  if (long err = grow(screen, buffer, buffer->used + fixed + perRow)) return err;
  // Without bitmap outputs the space does not depend on the height, and dividing by perRow would
  // divide by zero.
  if (perRow == 0) {
    *rows = size.height;
  } else {
    // With capacity 4096, 96 bytes of records, 4 fixed and 64 per row, 3996 / 64 gives 62 rows; a
    // height of 50 would be kept as 50.
    uint64_t fit = (buffer->capacity - fixed - buffer->used) / perRow;
    *rows = fit < static_cast<uint64_t>(size.height) ? static_cast<int32_t>(fit) : size.height;
  }
  return 0;
}

// Each band writes its outputs from buffer->used again, so the results last only until the next
// call. The pointers and strides are replaced by those of the last output, or left alone by an
// empty chain, so they must be set afresh for each band.
void Wasp_Effect_runBand(const Wasp_EffectBuffer *buffer, int32_t fillFilters, int32_t alphaFilters, int32_t x,
                         int32_t y, int32_t width, int32_t rows, void **fill, int32_t *fillStride, void **alpha,
                         int32_t *alphaStride) {
  auto *records = static_cast<const Wasp_EffectFilter *>(buffer->pointer);
  uint8_t *out = static_cast<uint8_t *>(buffer->pointer) + buffer->used;
  runChain(records, fillFilters, &out, x, y, width, rows, fill, fillStride);
  // The alpha outputs start where the fill outputs ended, as both must still be there when the
  // band is drawn.
  runChain(records + fillFilters, alphaFilters, &out, x, y, width, rows, alpha, alphaStride);
}

// ---------------------------------------------------------------------------------------------
// Alpha tint.
// ---------------------------------------------------------------------------------------------

uint8_t Wasp_Effect_tint(const Wasp_TintData *tint, uint32_t alpha) {
  // The scale has 8 fraction bits, so 256 stands for 1. Offset 10 and scale 128 turn alpha 200
  // into (2560 + 25600) >> 8 = 110.
  int32_t v = tint->offset * 256 + tint->scale * static_cast<int32_t>(alpha);
  // Makes a negative scale round up: offset 255, scale -1 and alpha 1 give 65534 >> 8 = 255, where
  // the plain floor would be 254.
  if (tint->scale < 0) v += 255;
  // The wrap to 16 bits comes before the clamp, so 40000 becomes -25536 and ends as 0, not 255.
  int32_t r = static_cast<int16_t>(static_cast<uint32_t>(v >> 8) & 0xFFFF);  // floor, then 16 bits signed
  return static_cast<uint8_t>(r < 0 ? 0 : r > 255 ? 255 : r);
}

void tint_g8_v(const void *input, int32_t, void *data, int32_t, int32_t, int32_t, int32_t, void *output, int32_t) {
  *static_cast<uint8_t *>(output) =
      Wasp_Effect_tint(static_cast<const Wasp_TintData *>(data), *static_cast<const uint8_t *>(input));
}

void tint_g8_m(const void *input, int32_t inputStride, void *data, int32_t, int32_t, int32_t width, int32_t rows,
               void *output, int32_t outputStride) {
  const auto *t = static_cast<const Wasp_TintData *>(data);
  // Tinting the 256 possible inputs once per band leaves one lookup for each pixel.
  uint8_t lut[256];
  for (uint32_t a = 0; a < 256; ++a) lut[a] = Wasp_Effect_tint(t, a);
  const auto *in = static_cast<const uint8_t *>(input);
  auto *out = static_cast<uint8_t *>(output);
  for (int32_t r = 0; r < rows; ++r, in += inputStride, out += outputStride)
    for (int32_t i = 0; i < width; ++i) out[i] = lut[in[i]];
}

namespace {

long tintGetFilter(int32_t kind, int32_t format, int32_t width, int32_t, int32_t, void *data, Wasp_EffectFilter *f) {
  // Takes 8-bit input only; for anything else the error ends the whole setup.
  if (format != Wasp_Format_G8 || (kind != Wasp_Effect_Value && kind != Wasp_Effect_Bitmap))
    return Wasp_Err_EffectInput;
  if (kind == Wasp_Effect_Value) {
    *f = {reinterpret_cast<void *>(&tint_g8_v), Wasp_Effect_Value, Wasp_Format_G8, 0, 1, data};
  } else {
    *f = {reinterpret_cast<void *>(&tint_g8_m),
          Wasp_Effect_Bitmap,
          Wasp_Format_G8,
          0,
          (static_cast<uint64_t>(width) + 3) & ~uint64_t{3},
          data};
  }
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Gamma.
// ---------------------------------------------------------------------------------------------

void Wasp_makeGammaTable(int32_t brightness, int32_t contrast, uint8_t *table, double gamma) {
  // The slope is c / 255: contrast 0 gives 1, 255 gives 2, and -255 or less gives 0, which makes
  // the table flat.
  double c = contrast < -254 ? 0.0 : static_cast<double>(contrast) + 255.0;
  double d = static_cast<double>(brightness) + 128.0;
  for (int i = 0; i < 256; ++i) {
    // Entry 0 skips the power, so a gamma of zero or below cannot turn it into 1 or infinity.
    double p = i == 0 ? 0.0 : Pal_pow(i / 255.0, gamma) * 255.0;
    // Contrast pivots on 128. A powered value of 100 at contrast 255 and brightness 0 gives -28 *
    // 510 / 255 + 128 = 72.
    double v = (p - 128.0) * c / 255.0 + d;
    // Truncated toward zero, then held to a byte; values past the 64-bit range saturate first.
    double t = v < -1e9 ? -1e9 : v > 1e9 ? 1e9 : v;
    int64_t n = static_cast<int64_t>(t);
    table[i] = static_cast<uint8_t>(n < 0 ? 0 : n > 255 ? 255 : n);
  }
}

// The gamma filters read the stored table as it is, so call this after changing brightness,
// contrast or gamma.
void Wasp_updateGammaDataTable(Wasp_GammaData *g) {
  Wasp_makeGammaTable(g->brightness, g->contrast, g->table, g->gamma);
}

void gamma_r8g8b8x8_c(const void *input, int32_t, void *data, int32_t, int32_t, int32_t, int32_t, void *output,
                      int32_t) {
  const uint8_t *t = static_cast<const Wasp_GammaData *>(data)->table;
  // The three low bytes are looked up separately; the top byte of the result is 0 whatever the
  // input held.
  uint32_t c = *static_cast<const uint32_t *>(input);
  *static_cast<uint32_t *>(output) =
      t[c & 0xFF] | uint32_t{t[(c >> 8) & 0xFF]} << 8 | uint32_t{t[(c >> 16) & 0xFF]} << 16;
}

namespace {

// Widens each channel to the full byte range for the lookup, then cuts it back. Five bits of 31
// give 1023 >> 2 = 255, and six bits of 63 give 4095 >> 4 = 255, so full intensity reaches the
// last entry.
inline uint16_t gammaPixel(const uint8_t *t, uint16_t p) {
  uint32_t r = p >> 11, g = (p >> 5) & 63, b = p & 31;
  return static_cast<uint16_t>((t[(r * 33) >> 2] >> 3) << 11 | (t[(g * 65) >> 4] >> 2) << 5 | t[(b * 33) >> 2] >> 3);
}

}  // namespace

void gamma_b5g6r5_b_thru(const void *input, int32_t inputStride, void *data, int32_t, int32_t, int32_t width,
                         int32_t rows, void *output, int32_t outputStride) {
  const uint8_t *t = static_cast<const Wasp_GammaData *>(data)->table;
  const auto *in = static_cast<const uint8_t *>(input);
  auto *out = static_cast<uint8_t *>(output);
  for (int32_t r = 0; r < rows; ++r, in += inputStride, out += outputStride) {
    const auto *s = reinterpret_cast<const uint16_t *>(in);
    auto *d = reinterpret_cast<uint16_t *>(out);
    // Each pixel is read before its own place is written, which lets the in-place form pass one
    // buffer as both input and output.
    for (int32_t i = 0; i < width; ++i) d[i] = gammaPixel(t, s[i]);
  }
}

void gamma_b5g6r5_b_in_place(void *buffer, int32_t stride, void *data, int32_t x, int32_t y, int32_t width,
                             int32_t rows) {
  gamma_b5g6r5_b_thru(buffer, stride, data, x, y, width, rows, buffer, stride);
}

namespace {

long gammaGetFilter(int32_t kind, int32_t format, int32_t width, int32_t, int32_t notFirst, void *data,
                    Wasp_EffectFilter *f) {
  if (kind == Wasp_Effect_Value && format == Wasp_Format_R8G8B8X8) {
    *f = {reinterpret_cast<void *>(&gamma_r8g8b8x8_c), Wasp_Effect_Value, Wasp_Format_R8G8B8X8, 0, 4, data};
    return 0;
  }
  if (kind == Wasp_Effect_Bitmap && format == Wasp_Format_B5G6R5) {
    // Rows are padded to 4 bytes: a width of 3 needs 6 bytes and gets 8.
    uint64_t bytes = (static_cast<uint64_t>(width) * 2 + 3) & ~uint64_t{3};
    // The first filter reads the caller's pixels, so it writes to scratch. A later one reads what
    // an earlier filter left there and can overwrite it, which costs no more room.
    if (notFirst)
      *f = {reinterpret_cast<void *>(&gamma_b5g6r5_b_in_place), Wasp_Effect_Bitmap, Wasp_Format_B5G6R5, 1, bytes, data};
    else
      *f = {reinterpret_cast<void *>(&gamma_b5g6r5_b_thru), Wasp_Effect_Bitmap, Wasp_Format_B5G6R5, 0, bytes, data};
    return 0;
  }
  return Wasp_Err_EffectInput;
}

// Chains tell effects apart by the address of these records, so there must be just one of each.
const Wasp_Effect tintEffect = {&tintGetFilter};
const Wasp_Effect gammaEffect = {&gammaGetFilter};

}  // namespace

const Wasp_Effect *const Wasp_Effect_AlphaTint = &tintEffect;
const Wasp_Effect *const Wasp_Effect_Gamma = &gammaEffect;
