// The engine's layer over the JPEG library: the error manager whose exit jumps back to the caller, the one
// wrapper that makes decompressors and compressors with it, the source manager with tell and seek, the
// engine's colour spaces, and the row converters to and from 16-bit RGB565 pixels.
//
// The library reports errors by a long jump. Code between a jump point and the library's calls must hold
// nothing that needs a destructor: every function here is plain code over plain records.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

// The library interface version the engine is written against.
constexpr int Jpeg_LibraryVersion = 62;

// The engine's colour spaces: the library's own 0 to 5, then these. They never reach the library, which
// gives other meanings to the same numbers; they only choose an engine converter.
constexpr int32_t Jpeg_Cs_Unknown = 0;
constexpr int32_t Jpeg_Cs_Grey = 1;
constexpr int32_t Jpeg_Cs_Rgb = 2;
constexpr int32_t Jpeg_Cs_YCbCr = 3;
constexpr int32_t Jpeg_Cs_Cmyk = 4;  // stored inverted, as Adobe files store it
constexpr int32_t Jpeg_Cs_Ycck = 5;  // likewise
constexpr int32_t Jpeg_Cs_Bgr = 6;
constexpr int32_t Jpeg_Cs_YCrCb = 7;      // YCbCr with the chroma components exchanged
constexpr int32_t Jpeg_Cs_Rgb565 = 8;     // 16-bit pixels: red in bits 11 to 15, green 5 to 10, blue 0 to 4
constexpr int32_t Jpeg_Cs_Rgbx = 10;      // 4 bytes a pixel, the last ignored; compression input only
constexpr int32_t Jpeg_Cs_YcckPlain = 12;  // YCCK whose K is not inverted
constexpr int32_t Jpeg_Cs_CmykPlain = 13;  // CMYK not inverted

// Library message codes the engine acts on.
constexpr int Jpeg_Msg_BadInColourSpace = 9;
constexpr int Jpeg_Msg_BadJpegColourSpace = 10;
constexpr int Jpeg_Msg_ConversionNotImplemented = 27;
constexpr int Jpeg_Msg_NoBackingStore = 49;
constexpr int Jpeg_Msg_OutOfMemory = 54;

// The buffer a message is formatted into before it is discarded.
constexpr size_t Jpeg_MessageBuffer = 200;

// ---- Errors ----

// The library's error manager followed by the jump point of the running call and the engine error that a
// callback stored before it raised the library's read error (0 none).
struct Jpeg_ErrorMgr {
  jpeg_error_mgr pub;
  jmp_buf jump;
  int32_t engineError;
};

// Fills an error manager: the engine's operations, no message tables, trace level 0, counts cleared. Its
// exit ends the process; Jpeg_createDecompress and Jpeg_createCompress put the jumping exit in its place.
jpeg_error_mgr *j_wenax_jpeg_std_error(jpeg_error_mgr *err);
[[noreturn]] void j_wenax_error_exit(j_common_ptr cinfo);
void j_wenax_emit_message(j_common_ptr cinfo, int level);
void j_wenax_output_message(j_common_ptr cinfo);
// "JPEG error %d" with the message code, -1 without an error record.
void j_wenax_format_message(j_common_ptr cinfo, char *buffer);
void j_wenax_reset_error_mgr(j_common_ptr cinfo);
// The exit every engine object gets: jumps back to the manager's jump point.
[[noreturn]] void Jpeg_jumpingExit(j_common_ptr cinfo);
// Discards the formatted message.
void Jpeg_discardMessage(j_common_ptr cinfo);

// Point the object at the manager (filled here with the jumping exit) and create it. The caller has set
// the manager's jump point: creation itself may jump when memory runs out.
void Jpeg_createDecompress(j_decompress_ptr cinfo, Jpeg_ErrorMgr *err);
void Jpeg_createCompress(j_compress_ptr cinfo, Jpeg_ErrorMgr *err);

// The engine code of a library error that jumped out: the stored engine error when there is one (it is
// cleared), 1 when the library ran out of memory, else the given code.
long Jpeg_errorCode(Jpeg_ErrorMgr *err, long otherwise);

// Raises the library's read error with an engine code stored for the caller.
[[noreturn]] void Jpeg_raiseReadError(j_common_ptr cinfo, long engineError);

// ---- The source manager ----

// The library's source manager followed by tell (the stream position of the first byte the library has not
// consumed) and seek (positions the stream and empties the library's buffer). Both raise the read error
// when the stream fails.
struct Jpeg_SourceMgr {
  jpeg_source_mgr pub;
  uint32_t (*tell)(j_decompress_ptr cinfo);
  void (*seek)(j_decompress_ptr cinfo, uint32_t position);
  // The stream's length, 0 when not known: positions at or past it are not sought by the metadata reader.
  uint32_t (*length)(j_decompress_ptr cinfo);
};

// ---- Colour conversion ----

struct Jpeg_Deconverter;
// Converts columns first to end - 1 of one row of the library's output (interleaved components, the
// file's own space) into RGB565 pixels at the same columns of out.
typedef void (*Jpeg_RowConverter)(const Jpeg_Deconverter *d, const JSAMPLE *in, uint16_t *out, uint32_t first,
                                  uint32_t end);

// What decompression produces: the library's output space and the engine's converter after it.
struct Jpeg_Deconverter {
  int32_t colourSpace;     // the engine's space of the file's data
  int32_t outColourSpace;  // the engine's space asked for
  int32_t components;      // components a pixel of the library's output has
  Jpeg_RowConverter convert;  // null: the library's output is the result
  // The YCCK tables, built as the library builds its own.
  int32_t crR[256];
  int32_t cbB[256];
  int32_t crG[256];
  int32_t cbG[256];
};

// Chooses the conversion for the engine's colour space of the file (colourSpace: the library's
// jpeg_color_space, or 6, 7, 12, 13 chosen by the caller) and the engine's output space: sets the library's
// out_color_space and out_color_components and the output_components that follow. Raises 10 for a
// component count that does not fit the space and 27 for a pair without a converter.
void j_wenax_jinit_color_deconverter(j_decompress_ptr cinfo, int32_t colourSpace, int32_t outColourSpace,
                                     Jpeg_Deconverter *d);

// The row converters, by the engine's space of the data.
void gray_rgb565_convert(const Jpeg_Deconverter *d, const JSAMPLE *in, uint16_t *out, uint32_t first, uint32_t end);
void rgb_rgb565_convert(const Jpeg_Deconverter *d, const JSAMPLE *in, uint16_t *out, uint32_t first, uint32_t end);
void bgr_rgb565_convert(const Jpeg_Deconverter *d, const JSAMPLE *in, uint16_t *out, uint32_t first, uint32_t end);
void JPEG_ycc_rgb565_convert(const Jpeg_Deconverter *d, const JSAMPLE *in, uint16_t *out, uint32_t first,
                             uint32_t end);
void JPEG_ycc2_rgb565_convert(const Jpeg_Deconverter *d, const JSAMPLE *in, uint16_t *out, uint32_t first,
                              uint32_t end);
void cmyk_rgb565_convert(const Jpeg_Deconverter *d, const JSAMPLE *in, uint16_t *out, uint32_t first, uint32_t end);
void ycck_rgb565_convert(const Jpeg_Deconverter *d, const JSAMPLE *in, uint16_t *out, uint32_t first, uint32_t end);
void ycckcmyk_rgb565_convert(const Jpeg_Deconverter *d, const JSAMPLE *in, uint16_t *out, uint32_t first,
                             uint32_t end);
void cmykcmyk_rgb565_convert(const Jpeg_Deconverter *d, const JSAMPLE *in, uint16_t *out, uint32_t first,
                             uint32_t end);

// What compression reads: the engine's input space and how its rows reach the library.
struct Jpeg_Converter {
  int32_t inColourSpace;  // the engine's space of the caller's rows
  int32_t widen565;       // rows of RGB565 pixels are widened to RGB bytes before the library sees them
};

// Checks input_components against the engine's input space (raises 9) and the pair of it and the
// library's jpeg_color_space (raises 27), and sets the library's in_color_space and input_components to the
// form the rows reach it in.
void j_wenax_jinit_color_converter(j_compress_ptr cinfo, int32_t inColourSpace, Jpeg_Converter *c);
// Widens width RGB565 pixels into RGB bytes by bit replication (so white stays 255, 255, 255).
void Jpeg_widenRgb565(const uint16_t *in, JSAMPLE *out, uint32_t width);
