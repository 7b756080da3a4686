// The engine's layer over the JPEG library: error manager, object creation, colour conversion to and from
// RGB565. Everything here may run between a jump point and the library, so it is plain code only.
#include "image/jpeg_lib.h"

#include <jerror.h>

#include <cstring>

#include "pal/veneers.h"

namespace {

// ---- Colour tables ----

// nearest(x) = trunc(x + 0.5), with x = num / den × k, computed exactly in integers.
constexpr int32_t nearestScaled(int32_t num, int32_t den, int32_t k) { return (num * k + den / 2) / den; }

// Each table is indexed by the raw chroma byte, so the subtraction of 128 is already done. The
// green factors are doubled (0.68828 = 2 × 0.34414) because yccPixel works green out in half
// steps, to suit its 6 bits.
struct YccTables {
  int16_t crR[256];   // nearest(1.402 × (Cr − 128))
  int16_t cbB[256];   // nearest(1.772 × (Cb − 128))
  int16_t cbG2[256];  // nearest(−0.68828 × (Cb − 128)), green in half steps
  int16_t crG2[256];  // nearest(−1.42828 × (Cr − 128))
};

// Integer division truncates toward zero, so negative entries round differently from a floor: Cr =
// 0 gives −179.456 + 0.5 = −178.956, stored as −178. buildYcckTables shifts instead and gets −179
// for the same Cr, so the two sets of tables are not interchangeable.
constexpr YccTables makeYccTables() {
  YccTables t{};
  for (int32_t i = 0; i < 256; ++i) {
    const int32_t k = i - 128;
    t.crR[i] = static_cast<int16_t>(nearestScaled(1402, 1000, k));
    t.cbB[i] = static_cast<int16_t>(nearestScaled(1772, 1000, k));
    t.cbG2[i] = static_cast<int16_t>(nearestScaled(-68828, 100000, k));
    t.crG2[i] = static_cast<int16_t>(nearestScaled(-142828, 100000, k));
  }
  return t;
}

constexpr YccTables kYcc = makeYccTables();

constexpr int32_t kScaleBits = 16;
constexpr int32_t kOneHalf = 1 << (kScaleBits - 1);
// The + 0.5 rounds correctly for positive x only, which is why the negative factors below are
// written −fix(…) and not fix(−…). fix(1.402) is 91881.
constexpr int32_t fix(double x) { return static_cast<int32_t>(x * (1L << kScaleBits) + 0.5); }

inline int32_t clamp255(int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// Truncating reduction of 8-bit channels.
inline uint16_t pack565(int32_t r, int32_t g, int32_t b) {
  // The channels must lie in 0..255: a larger or negative value would spill into the neighbouring
  // field. The CMYK and YCCK converters clamp before calling for this reason.
  return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

// The rounding reduction of the YCbCr converters.
inline uint16_t yccPixel(int32_t y, int32_t cb, int32_t cr) {
  // Adding 4 before the shift rounds to the nearest 5-bit step. Y = 255 with neutral chroma gives
  // 259 >> 3 = 32, one past the field, so the clamp below is needed for plain white too.
  int32_t r = (y + kYcc.crR[cr] + 4) >> 3;
  int32_t b = (y + kYcc.cbB[cb] + 4) >> 3;
  // Green has 6 bits, so 2 × y goes through the same + 4 and >> 3 as the 5-bit channels: y = 128
  // gives 260 >> 3 = 32 of 63.
  int32_t g = (2 * y + kYcc.cbG2[cb] + kYcc.crG2[cr] + 4) >> 3;
  r = r < 0 ? 0 : r > 31 ? 31 : r;
  b = b < 0 ? 0 : b > 31 ? 31 : b;
  g = g < 0 ? 0 : g > 63 ? 63 : g;
  return static_cast<uint16_t>((r << 11) | (g << 5) | b);
}

void buildYcckTables(Jpeg_Deconverter *d) {
  for (int32_t i = 0; i < 256; ++i) {
    const int32_t x = i - 128;
    // Red and blue depend on one chroma value each, so they are rounded to whole numbers here.
    d->crR[i] = (fix(1.40200) * x + kOneHalf) >> kScaleBits;
    d->cbB[i] = (fix(1.77200) * x + kOneHalf) >> kScaleBits;
    // The green parts keep their 16 fraction bits until ycckRgb has added them. The rounding half
    // sits in cbG alone, so that the sum is rounded once and not twice.
    d->crG[i] = -fix(0.71414) * x;
    d->cbG[i] = -fix(0.34414) * x + kOneHalf;
  }
}

// The components a pixel of the engine's colour space has; 0 for "at least one".
int32_t componentsOf(int32_t space) {
  switch (space) {
    case Jpeg_Cs_Grey:
      return 1;
    case Jpeg_Cs_Rgb:
    case Jpeg_Cs_YCbCr:
    case Jpeg_Cs_Bgr:
    case Jpeg_Cs_YCrCb:
    case Jpeg_Cs_Rgb565:
    case 9:
    case Jpeg_Cs_Rgbx:
    case 11:
      return 3;
    case Jpeg_Cs_Cmyk:
    case Jpeg_Cs_Ycck:
      return 4;
    default:
      // Both set-up functions take 0 to mean that any count from one upwards will do.
      return 0;
  }
}

// The library's space for data of an engine space.
J_COLOR_SPACE librarySpace(int32_t space) {
  // Spaces that differ only in component order share one library space, so the order is lost here.
  // The RGB565 converters recover it because they are chosen by the engine's space.
  switch (space) {
    case Jpeg_Cs_Grey:
      return JCS_GRAYSCALE;
    case Jpeg_Cs_Rgb:
    case Jpeg_Cs_Bgr:
      return JCS_RGB;
    case Jpeg_Cs_YCbCr:
    case Jpeg_Cs_YCrCb:
      return JCS_YCbCr;
    case Jpeg_Cs_Cmyk:
    case Jpeg_Cs_CmykPlain:
      return JCS_CMYK;
    case Jpeg_Cs_Ycck:
    case Jpeg_Cs_YcckPlain:
      return JCS_YCCK;
    default:
      // Callers also read this as "no library equivalent".
      return JCS_UNKNOWN;
  }
}

}  // namespace

// ---- Errors ----

jpeg_error_mgr *j_wenax_jpeg_std_error(jpeg_error_mgr *err) {
  // The clearing also covers the fields not set by name below, such as the message parameters.
  std::memset(err, 0, sizeof *err);
  err->error_exit = j_wenax_error_exit;
  err->emit_message = j_wenax_emit_message;
  err->output_message = j_wenax_output_message;
  err->format_message = j_wenax_format_message;
  err->reset_error_mgr = j_wenax_reset_error_mgr;
  err->trace_level = 0;
  err->num_warnings = 0;
  err->msg_code = 0;
  // No table is needed, as j_wenax_format_message prints the bare code and looks nothing up.
  err->jpeg_message_table = nullptr;
  err->last_jpeg_message = 0;
  err->addon_message_table = nullptr;
  err->first_addon_message = 0;
  err->last_addon_message = 0;
  return err;
}

// The library does not expect error_exit to return, so this default ends the process. Objects made
// by the two create functions below get Jpeg_jumpingExit in its place.
void j_wenax_error_exit(j_common_ptr cinfo) {
  (*cinfo->err->output_message)(cinfo);
  jpeg_destroy(cinfo);
  Pal_abort();
}

void j_wenax_emit_message(j_common_ptr cinfo, int level) {
  jpeg_error_mgr *err = cinfo->err;
  // A negative level is a warning. Each one is counted, but only the first is put out unless
  // trace_level is 3 or more. Other levels are trace messages, shown when trace_level reaches
  // them.
  if (level < 0) {
    if (err->num_warnings == 0 || err->trace_level >= 3) (*err->output_message)(cinfo);
    err->num_warnings++;
  } else if (err->trace_level >= level) {
    (*err->output_message)(cinfo);
  }
}

void j_wenax_output_message(j_common_ptr cinfo) {
  // The size must stay Jpeg_MessageBuffer, because the formatter writes up to that many bytes
  // without being told the real size.
  char buffer[Jpeg_MessageBuffer];
  (*cinfo->err->format_message)(cinfo, buffer);
}

void j_wenax_format_message(j_common_ptr cinfo, char *buffer) {
  // −1 stands for a missing object or manager.
  const int code = cinfo != nullptr && cinfo->err != nullptr ? cinfo->err->msg_code : -1;
  std::snprintf(buffer, Jpeg_MessageBuffer, "JPEG error %d", code);
}

// The engine's own engineError is not touched here; prepareErrorMgr and Jpeg_errorCode clear it.
void j_wenax_reset_error_mgr(j_common_ptr cinfo) {
  cinfo->err->num_warnings = 0;
  cinfo->err->msg_code = 0;
}

// Returns control to the setjmp made on err->jump, which there yields 1. The frame that called
// setjmp must still be active, and no object with a destructor may live in the frames jumped over.
void Jpeg_jumpingExit(j_common_ptr cinfo) {
  (*cinfo->err->output_message)(cinfo);
  // The manager is the first member of the engine's record.
  auto *err = reinterpret_cast<Jpeg_ErrorMgr *>(cinfo->err);
  std::longjmp(err->jump, 1);
}

// Keeps messages silent. The code stays in msg_code, where Jpeg_errorCode finds it after the jump.
void Jpeg_discardMessage(j_common_ptr) {}

namespace {

void prepareErrorMgr(Jpeg_ErrorMgr *err) {
  // The defaults go in first, since the call clears the record and would wipe out the two hooks
  // set after it. err->jump is left alone, so a jump point set earlier stays valid.
  j_wenax_jpeg_std_error(&err->pub);
  err->pub.error_exit = Jpeg_jumpingExit;
  err->pub.output_message = Jpeg_discardMessage;
  err->engineError = 0;
}

}  // namespace

void Jpeg_createDecompress(j_decompress_ptr cinfo, Jpeg_ErrorMgr *err) {
  prepareErrorMgr(err);
  // The manager must be in place before the library call, which reports a version or structure
  // size mismatch through it. That call can therefore already jump, so the caller sets err->jump
  // beforehand.
  cinfo->err = &err->pub;
  jpeg_CreateDecompress(cinfo, Jpeg_LibraryVersion, sizeof(jpeg_decompress_struct));
}

void Jpeg_createCompress(j_compress_ptr cinfo, Jpeg_ErrorMgr *err) {
  prepareErrorMgr(err);
  // As for decompression, the create call itself may raise an error and needs the manager.
  cinfo->err = &err->pub;
  jpeg_CreateCompress(cinfo, Jpeg_LibraryVersion, sizeof(jpeg_compress_struct));
}

// Meant for the code after the jump. An engine error stored by Jpeg_raiseReadError takes
// precedence and is used up by the call, so a second call no longer reports it. Otherwise out of
// memory gives 1 and the rest give the caller's own code.
long Jpeg_errorCode(Jpeg_ErrorMgr *err, long otherwise) {
  if (err->engineError != 0) {
    long code = err->engineError;
    err->engineError = 0;
    return code;
  }
  return err->pub.msg_code == Jpeg_Msg_OutOfMemory ? 1 : otherwise;
}

void Jpeg_raiseReadError(j_common_ptr cinfo, long engineError) {
  auto *err = reinterpret_cast<Jpeg_ErrorMgr *>(cinfo->err);
  // Engine codes fit the record's 32 bits; anything else still reads as a failure.
  err->engineError = engineError > INT32_MAX || engineError < INT32_MIN ? 1 : static_cast<int32_t>(engineError);
  // The engine code has to be stored before error_exit, which jumps away. This library code keeps
  // the failure from being taken for out of memory.
  cinfo->err->msg_code = JERR_FILE_READ;
  (*cinfo->err->error_exit)(cinfo);
  Pal_abort();  // error_exit does not come back
}

// ---- Decompression ----

void j_wenax_jinit_color_deconverter(j_decompress_ptr cinfo, int32_t colourSpace, int32_t outColourSpace,
                                     Jpeg_Deconverter *d) {
  // Needs num_components, so the header must have been read, and must run before decompression
  // starts because it sets out_color_space. ERREXIT does not return, so the lines after each check
  // may rely on it.
  const int32_t wanted = componentsOf(colourSpace);
  if (wanted != 0 ? cinfo->num_components != wanted : cinfo->num_components < 1) ERREXIT(cinfo, JERR_BAD_J_COLORSPACE);
  d->colourSpace = colourSpace;
  d->outColourSpace = outColourSpace;
  // A null convert remains for targets other than RGB565: the library's rows are then the final
  // pixels.
  d->convert = nullptr;
  d->components = cinfo->num_components;
  if (outColourSpace == Jpeg_Cs_Rgb565) {
    switch (colourSpace) {
      case Jpeg_Cs_Grey:
        d->convert = gray_rgb565_convert;
        break;
      case Jpeg_Cs_Rgb:
        d->convert = rgb_rgb565_convert;
        break;
      case Jpeg_Cs_YCbCr:
        d->convert = JPEG_ycc_rgb565_convert;
        break;
      case Jpeg_Cs_Cmyk:
        d->convert = cmyk_rgb565_convert;
        break;
      case Jpeg_Cs_Ycck:
        d->convert = ycck_rgb565_convert;
        // Only the two YCCK converters read the tables in d; the YCbCr ones use the constant kYcc.
        buildYcckTables(d);
        break;
      case Jpeg_Cs_Bgr:
        d->convert = bgr_rgb565_convert;
        break;
      case Jpeg_Cs_YCrCb:
        d->convert = JPEG_ycc2_rgb565_convert;
        break;
      case Jpeg_Cs_YcckPlain:
        d->convert = ycckcmyk_rgb565_convert;
        buildYcckTables(d);
        break;
      case Jpeg_Cs_CmykPlain:
        d->convert = cmykcmyk_rgb565_convert;
        break;
      default:
        ERREXIT(cinfo, JERR_CONVERSION_NOTIMPL);
    }
    // The library hands over the file's own components; the engine's converter makes the pixels.
    cinfo->out_color_space = librarySpace(colourSpace);
  } else if (outColourSpace == Jpeg_Cs_Grey) {
    // In these spaces the luminance is a component of its own, so grey needs no colour arithmetic.
    if (colourSpace != Jpeg_Cs_Grey && colourSpace != Jpeg_Cs_YCbCr && colourSpace != Jpeg_Cs_YCrCb)
      ERREXIT(cinfo, JERR_CONVERSION_NOTIMPL);
    cinfo->out_color_space = JCS_GRAYSCALE;
    d->components = 1;
  } else if (outColourSpace == Jpeg_Cs_Rgb) {
    // The source space is not checked here. The library raises its own error when decompression
    // starts if it cannot make RGB from it.
    cinfo->out_color_space = JCS_RGB;
    d->components = 3;
  } else if (outColourSpace == colourSpace && librarySpace(colourSpace) != JCS_UNKNOWN) {
    cinfo->out_color_space = librarySpace(colourSpace);
  } else if (outColourSpace == colourSpace && colourSpace == Jpeg_Cs_Unknown) {
    cinfo->out_color_space = JCS_UNKNOWN;
  } else {
    ERREXIT(cinfo, JERR_CONVERSION_NOTIMPL);
  }
  // A quantised row holds one palette index per pixel, whatever the colour space.
  if (cinfo->quantize_colors) d->components = 1;
}

// This and the other converters handle pixels first to end − 1. Both pointers refer to pixel 0 of
// the row, not to pixel first, and an empty range writes nothing.
void gray_rgb565_convert(const Jpeg_Deconverter *, const JSAMPLE *in, uint16_t *out, uint32_t first, uint32_t end) {
  for (uint32_t x = first; x < end; ++x) {
    const int32_t v = in[x];
    out[x] = pack565(v, v, v);
  }
}

void rgb_rgb565_convert(const Jpeg_Deconverter *, const JSAMPLE *in, uint16_t *out, uint32_t first, uint32_t end) {
  for (uint32_t x = first; x < end; ++x) {
    const JSAMPLE *p = in + size_t{x} * 3;
    out[x] = pack565(p[0], p[1], p[2]);
  }
}

void bgr_rgb565_convert(const Jpeg_Deconverter *, const JSAMPLE *in, uint16_t *out, uint32_t first, uint32_t end) {
  for (uint32_t x = first; x < end; ++x) {
    const JSAMPLE *p = in + size_t{x} * 3;
    out[x] = pack565(p[2], p[1], p[0]);
  }
}

void JPEG_ycc_rgb565_convert(const Jpeg_Deconverter *, const JSAMPLE *in, uint16_t *out, uint32_t first,
                             uint32_t end) {
  for (uint32_t x = first; x < end; ++x) {
    const JSAMPLE *p = in + size_t{x} * 3;
    out[x] = yccPixel(p[0], p[1], p[2]);
  }
}

void JPEG_ycc2_rgb565_convert(const Jpeg_Deconverter *, const JSAMPLE *in, uint16_t *out, uint32_t first,
                              uint32_t end) {
  for (uint32_t x = first; x < end; ++x) {
    const JSAMPLE *p = in + size_t{x} * 3;
    // Cr is stored before Cb here, so the last two samples change places.
    out[x] = yccPixel(p[0], p[2], p[1]);
  }
}

void cmyk_rgb565_convert(const Jpeg_Deconverter *, const JSAMPLE *in, uint16_t *out, uint32_t first, uint32_t end) {
  for (uint32_t x = first; x < end; ++x) {
    const JSAMPLE *p = in + size_t{x} * 4;
    const int32_t k = p[3];
    // The samples are inverted: 255 means no ink. Channel = 255 − (255 − c) − (255 − k) = c + k −
    // 255, so c = 200 with k = 255 gives 200, and c = 100 with k = 100 gives −55, clamped to 0.
    out[x] = pack565(clamp255(p[0] + k - 255), clamp255(p[1] + k - 255), clamp255(p[2] + k - 255));
  }
}

void cmykcmyk_rgb565_convert(const Jpeg_Deconverter *, const JSAMPLE *in, uint16_t *out, uint32_t first,
                             uint32_t end) {
  for (uint32_t x = first; x < end; ++x) {
    const JSAMPLE *p = in + size_t{x} * 4;
    const int32_t k = p[3];
    // Here 0 means no ink: c = 55 with k = 0 gives 200.
    out[x] = pack565(clamp255(255 - k - p[0]), clamp255(255 - k - p[1]), clamp255(255 - k - p[2]));
  }
}

namespace {

// The RGB of the YCbCr part of a YCCK pixel, by the library's tables.
inline void ycckRgb(const Jpeg_Deconverter *d, const JSAMPLE *p, int32_t *r, int32_t *g, int32_t *b) {
  // Needs buildYcckTables to have run on d. The results are not clamped and may leave 0..255,
  // which the callers deal with after applying k. For green, Cb = Cr = 0 adds 135.
  const int32_t y = p[0], cb = p[1], cr = p[2];
  *r = y + d->crR[cr];
  *g = y + ((d->cbG[cb] + d->crG[cr]) >> kScaleBits);
  *b = y + d->cbB[cb];
}

}  // namespace

void ycck_rgb565_convert(const Jpeg_Deconverter *d, const JSAMPLE *in, uint16_t *out, uint32_t first, uint32_t end) {
  for (uint32_t x = first; x < end; ++x) {
    const JSAMPLE *p = in + size_t{x} * 4;
    int32_t r, g, b;
    ycckRgb(d, p, &r, &g, &b);
    const int32_t k = p[3];
    // With inverted ink c is 255 − r, so the c + k − 255 of cmyk_rgb565_convert shrinks to k − r.
    out[x] = pack565(clamp255(k - r), clamp255(k - g), clamp255(k - b));
  }
}

void ycckcmyk_rgb565_convert(const Jpeg_Deconverter *d, const JSAMPLE *in, uint16_t *out, uint32_t first,
                             uint32_t end) {
  for (uint32_t x = first; x < end; ++x) {
    const JSAMPLE *p = in + size_t{x} * 4;
    int32_t r, g, b;
    ycckRgb(d, p, &r, &g, &b);
    const int32_t k = p[3];
    // With plain ink 255 − k − c, where c = 255 − r, shrinks to r − k: r = 200 with k = 50 gives
    // 150.
    out[x] = pack565(clamp255(r - k), clamp255(g - k), clamp255(b - k));
  }
}

// ---- Compression ----

void j_wenax_jinit_color_converter(j_compress_ptr cinfo, int32_t inColourSpace, Jpeg_Converter *c) {
  const int32_t wanted = componentsOf(inColourSpace);
  // Rgbx is exempt from the exact count because componentsOf gives its 3 colour components, while
  // its pixels take 4 bytes.
  const bool countOk = inColourSpace == Jpeg_Cs_Rgbx || wanted == 0 ? cinfo->input_components >= 1
                                                                    : cinfo->input_components == wanted;
  if (!countOk) ERREXIT(cinfo, JERR_BAD_IN_COLORSPACE);
  c->inColourSpace = inColourSpace;
  c->widen565 = 0;
  // The target must have been chosen already. The switch lists which inputs are accepted for it; a
  // refused pair ends in ERREXIT before in_color_space is changed.
  const J_COLOR_SPACE target = cinfo->jpeg_color_space;
  J_COLOR_SPACE in = JCS_UNKNOWN;
  bool ok = false;
  switch (target) {
    case JCS_GRAYSCALE:
      ok = inColourSpace == Jpeg_Cs_Grey || inColourSpace == Jpeg_Cs_YCbCr || inColourSpace == Jpeg_Cs_Rgb;
      break;
    case JCS_RGB:
      ok = inColourSpace == Jpeg_Cs_Rgb;
      break;
    case JCS_YCbCr:
      ok = inColourSpace == Jpeg_Cs_Rgb || inColourSpace == Jpeg_Cs_YCbCr || inColourSpace == Jpeg_Cs_Rgb565 ||
           inColourSpace == Jpeg_Cs_Rgbx;
      break;
    case JCS_CMYK:
      ok = inColourSpace == Jpeg_Cs_Cmyk;
      break;
    case JCS_YCCK:
      ok = inColourSpace == Jpeg_Cs_Ycck || inColourSpace == Jpeg_Cs_Cmyk;
      break;
    default:
      // Of the targets left over, librarySpace can return only JCS_UNKNOWN. The component counts
      // must then agree as well.
      ok = librarySpace(inColourSpace) == target && cinfo->num_components == cinfo->input_components;
      break;
  }
  if (!ok) ERREXIT(cinfo, JERR_CONVERSION_NOTIMPL);
  switch (inColourSpace) {
    case Jpeg_Cs_Rgb565:
      // Widened rows go to the library as RGB bytes.
      in = JCS_RGB;
      // Tells the code that feeds the rows to pass each one through Jpeg_widenRgb565 first.
      c->widen565 = 1;
      cinfo->input_components = 3;
      break;
    case Jpeg_Cs_Rgbx:
      in = JCS_EXT_RGBX;
      // The fourth byte is padding that the library steps over.
      cinfo->input_components = 4;
      break;
    default:
      in = librarySpace(inColourSpace);
      break;
  }
  cinfo->in_color_space = in;
}

void Jpeg_widenRgb565(const uint16_t *in, JSAMPLE *out, uint32_t width) {
  for (uint32_t x = 0; x < width; ++x) {
    const uint32_t p = in[x];
    // The top bits are repeated in the low ones, so that full intensity stays full: red 31 gives
    // 0xF8 | 7 = 255, where a bare shift would give 248. Green 32 gives 128 | 2 = 130. The output
    // needs 3 × width bytes.
    out[0] = static_cast<JSAMPLE>((p >> 13) | ((p >> 8) & 0xF8));
    out[1] = static_cast<JSAMPLE>((((p >> 5) << 2) | ((p >> 9) & 3)) & 0xFF);
    out[2] = static_cast<JSAMPLE>(((p << 3) | ((p >> 2) & 7)) & 0xFF);
    out += 3;
  }
}
