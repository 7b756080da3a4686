// Helpers of the JPEG tests: files written by the JPEG library's own compressor, reference pixels from
// djpeg, and claims of a JPEG image as b5g6r5 pixels.
#pragma once

#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "image/jpeg_lib.h"
#include "image_test_support.h"

namespace jpeg_test {

using image_test::haveTool;
using image_test::run;

// A picture as 8-bit samples, components interleaved.
struct Samples {
  uint32_t width = 0, height = 0, components = 0;
  std::vector<uint8_t> data;
};

// A smooth pattern with some detail, so that every sampling and scale has something to get wrong.
inline Samples pattern(uint32_t w, uint32_t h, uint32_t components = 3) {
  Samples s{w, h, components, {}};
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (uint32_t c = 0; c < components; ++c)
        s.data.push_back(static_cast<uint8_t>(c == 0 ? (x * 255) / (w > 1 ? w - 1 : 1)
                                              : c == 1 ? (y * 255) / (h > 1 ? h - 1 : 1)
                                                       : ((x / 8 + y / 8) & 1) * 160 + 40));
  return s;
}

// How the compressor is set up.
struct Options {
  J_COLOR_SPACE in = JCS_RGB;
  int hSamp = 2, vSamp = 2;  // of the first component
  bool progressive = false;
  int restartRows = 0;
  int quality = 90;
  bool writeJfif = true;
  int densityUnit = 0, density = 1;
  bool adobe = false;  // CMYK written with an Adobe marker (inverted)
  std::vector<std::pair<int, std::string>> markers;  // written after the header
};

struct Written {
  Jpeg_ErrorMgr err;
  jpeg_compress_struct cinfo;
  unsigned char *out = nullptr;
  unsigned long size = 0;
};

// The plain part of compression, under a jump point of its own.
inline bool compressInto(Written *w, const Samples &s, const Options &o) {
  if (setjmp(w->err.jump) != 0) {
    jpeg_destroy_compress(&w->cinfo);
    return false;
  }
  Jpeg_createCompress(&w->cinfo, &w->err);
  jpeg_mem_dest(&w->cinfo, &w->out, &w->size);
  w->cinfo.image_width = s.width;
  w->cinfo.image_height = s.height;
  w->cinfo.input_components = static_cast<int>(s.components);
  w->cinfo.in_color_space = o.in;
  jpeg_set_defaults(&w->cinfo);
  jpeg_set_quality(&w->cinfo, o.quality, TRUE);
  if (o.in == JCS_CMYK) jpeg_set_colorspace(&w->cinfo, JCS_CMYK);
  w->cinfo.comp_info[0].h_samp_factor = o.hSamp;
  w->cinfo.comp_info[0].v_samp_factor = o.vSamp;
  for (int c = 1; c < w->cinfo.num_components; ++c)
    w->cinfo.comp_info[c].h_samp_factor = w->cinfo.comp_info[c].v_samp_factor = 1;
  if (o.progressive) jpeg_simple_progression(&w->cinfo);
  w->cinfo.restart_in_rows = o.restartRows;
  w->cinfo.write_JFIF_header = o.writeJfif ? TRUE : FALSE;
  w->cinfo.density_unit = static_cast<UINT8>(o.densityUnit);
  w->cinfo.X_density = w->cinfo.Y_density = static_cast<UINT16>(o.density);
  w->cinfo.write_Adobe_marker = o.adobe ? TRUE : FALSE;
  jpeg_start_compress(&w->cinfo, TRUE);
  for (const auto &m : o.markers)
    jpeg_write_marker(&w->cinfo, m.first, reinterpret_cast<const JOCTET *>(m.second.data()),
                      static_cast<unsigned>(m.second.size()));
  const size_t stride = size_t{s.width} * s.components;
  while (w->cinfo.next_scanline < w->cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(s.data.data() + stride * w->cinfo.next_scanline);
    jpeg_write_scanlines(&w->cinfo, &row, 1);
  }
  jpeg_finish_compress(&w->cinfo);
  jpeg_destroy_compress(&w->cinfo);
  return true;
}

inline std::string compress(const Samples &s, const Options &o = {}) {
  Written w;
  if (!compressInto(&w, s, o)) {
    free(w.out);
    return std::string();
  }
  std::string bytes(reinterpret_cast<const char *>(w.out), w.size);
  free(w.out);
  return bytes;
}

// A PNM file's samples (P5 or P6, 8 bits).
inline bool parsePnm(const std::string &pnm, Samples *s) {
  unsigned w = 0, h = 0, maxval = 0;
  char kind = 0;
  int consumed = 0;
  if (std::sscanf(pnm.c_str(), "P%c %u %u %u%n", &kind, &w, &h, &maxval, &consumed) != 4 || maxval != 255) return false;
  s->width = w;
  s->height = h;
  s->components = kind == '5' ? 1 : 3;
  const size_t bytes = size_t{w} * h * s->components;
  const size_t start = static_cast<size_t>(consumed) + 1;
  if (pnm.size() < start + bytes) return false;
  s->data.assign(pnm.begin() + static_cast<std::ptrdiff_t>(start),
                 pnm.begin() + static_cast<std::ptrdiff_t>(start + bytes));
  return true;
}

// The decoder's rounding of 8-bit RGB to the fields of b5g6r5.
inline void fieldsOf(uint16_t p, int *r, int *g, int *b) {
  *r = p >> 11;
  *g = (p >> 5) & 63;
  *b = p & 31;
}
inline void roundedFields(int r8, int g8, int b8, int *r, int *g, int *b) {
  *r = std::min((r8 + 4) >> 3, 31);
  *g = std::min((2 * g8 + 4) >> 3, 63);
  *b = std::min((b8 + 4) >> 3, 31);
}

}  // namespace jpeg_test
