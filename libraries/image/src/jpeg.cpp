// The JPEG decoder over the JPEG library. The library decodes into the file's own colour space and the
// engine's converters make the 16-bit pixels; scales of 1/2, 1/4 and 1/8 come from the library, smaller
// ones keep every k-th pixel of the 1/8 decode; a claim of part of the picture decodes only the columns
// around it (the library's crop) and skips the rows above it.
//
// The library reports errors by a long jump back to the point that getDimensions and convert set. Between
// that point and the library nothing may need a destructor: the guarded functions and every callback the
// library calls are plain code, and everything a decode owns lives in the instance on the engine heap, so
// that it survives the jump and is freed once, after it.
#include "image/jpeg.h"

#include <jerror.h>

#include <cstring>

#include "fs/estream.h"
#include "fs/estream_filters.h"
#include "fs/filetype.h"
#include "image/errors.h"
#include "image/jpeg_lib.h"
#include "image/jpeg_meta.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "properties/properties.h"
#include "wasp/bitmap.h"

namespace {

constexpr int32_t kDefaultResolution = 72;
// Starting value of lowest, paired with a highest of -1: the first stored row then replaces both,
// and until that happens the test lowest < highest in the fill callback fails and nothing is
// reported.
constexpr int32_t kRowsUnseenLow = 2147483647;
constexpr uint32_t kFirstPositionlessRecognise = 10;
constexpr char16_t kSideBySideMime[] = u"image/x-jps";
// The library's scales stop at 1/8: smaller ones sample its 1/8 decode.
constexpr uint32_t kLibraryHalvings = 3;
// Columns decoded either side of a window, for the upsampling filters.
constexpr uint32_t kWindowMargin = 2;
// Handed to the library when the data runs out. Its address matters as well as its bytes: the skip
// callback compares next_input_byte with it to know that the end was reached.
const JOCTET kFakeEoi[2] = {0xFF, JPEG_EOI};
// The colour types reported to the framework (0: none that a writer could copy).
constexpr uint32_t kColourTypeGrey = 1;
constexpr uint32_t kColourTypeRgb = 2;
constexpr uint32_t kColourTypeCmyk = 3;
constexpr uint32_t kColourTypeCmykInverted = 4;  // behind an Adobe marker, as such files store it

// The source state, which the metadata record's user data points at.
struct Jpeg_Source {
  EStream *stream;     // borrowed from the framework
  // Added to the stream's cur only once the piece is used up or given back, so between fills cur
  // still points at the start of the piece the library is reading.
  int32_t handedOut;   // bytes of the stream's window last handed to the library
  // lowest and highest are inclusive output rows, widened by storeRow and reset by the fill
  // callback after it reports them.
  int32_t lowest;      // rows decoded since the last progress report
  int32_t highest;
  Image_DecodeContext *dc;
  int32_t outputWidth;
  int32_t outputHeight;
};

// All the state of one decoder instance. cinfo has to stay the first member, because the callbacks
// get only a j_decompress_ptr and cast it back to the instance. The memory starts zeroed, and
// alive, prepared, row, colour and alphaStream rely on zero meaning "nothing there yet".
struct Image_Jpeg_Instance {
  jpeg_decompress_struct cinfo;
  Jpeg_ErrorMgr err;
  Jpeg_Source source;
  Jpeg_SourceMgr srcMgr;
  int32_t resolution;
  // The largest number of halvings offered to the framework; 0 when an external alpha plane ties
  // the output to full size.
  int32_t offeredHalvings;
  int32_t thumbnailKind;
  // Where in the stream the header is read from: 0 for the picture itself, or the thumbnail's
  // offset once prepareJpeg has switched to it. Later calls seek back here.
  uint32_t startOffset;
  int32_t decodingThumbnail;
  // Set while cinfo holds a decompressor that must be destroyed. destroyDecompressor tests and
  // clears it, so repeated calls do nothing.
  int32_t alive;
  // Set after the first successful choice between picture and thumbnail. It outlives the
  // decompressor, so later calls skip the search and reuse startOffset, decodingThumbnail and
  // offeredHalvings.
  int32_t prepared;
  // Starts from the partial decoding property and is cleared by setupCInfo for a picture with
  // several scans. While it is set, a successful convert keeps its decompressor.
  int32_t partial;
  int32_t hasThumbnail;
  int32_t spacing;
  uint32_t restorePoints;  // wanted for one-scan pictures with partial decoding on
  uint32_t decoderFlags;
  // The output window, in output pixels; the end row is exclusive.
  uint32_t windowLeft;
  uint32_t windowRight;
  uint32_t windowTop;
  uint32_t windowEnd;
  // The engine's output size, and the sampling of the library's 1/8 decode that gives it (1: none).
  uint32_t outputWidth;
  uint32_t outputHeight;
  uint32_t sample;
  Jpeg_Deconverter deconverter;
  // One decode.
  EStream *alphaStream;  // the external alpha plane, with its filters
  int32_t externalAlpha;
  JSAMPLE *row;          // one row of the library's output
  size_t rowBytes;
  Wasp_Bitmap *colour;   // the stripe in hand, borrowed from the framework
  Wasp_Bitmap *alpha;
  uint32_t stripeRows;
  // Counts rows given to the stripe in hand, including rows past the bitmap's height, which are
  // counted but not written.
  uint32_t rowsUsed;
};

Image_Jpeg_Instance *instanceOf(j_decompress_ptr cinfo) {
  return reinterpret_cast<Image_Jpeg_Instance *>(cinfo);
}
static_assert(offsetof(Image_Jpeg_Instance, cinfo) == 0);

// The fallback covers calls made when no user data is registered; setupCInfo registers this same
// source member, so both routes lead to one object.
Jpeg_Source *sourceOf(j_decompress_ptr cinfo) {
  void *user = Jpeg_MetaData_getUserData(cinfo);
  return user != nullptr ? static_cast<Jpeg_Source *>(user) : &instanceOf(cinfo)->source;
}

// ---- The source manager ----

// Moves the stream past what was handed out.
void settle(Image_Jpeg_Instance *inst) {
  Jpeg_Source *s = &inst->source;
  // The whole piece is counted as used, even bytes the library had not reached. jpeg_Tell is the
  // one that works out the exact position.
  if (s->handedOut != 0 && s->stream != nullptr) s->stream->cur += s->handedOut;
  s->handedOut = 0;
  inst->srcMgr.pub.bytes_in_buffer = 0;
  inst->srcMgr.pub.next_input_byte = nullptr;
}

// Forgets the piece without moving the stream, unlike settle. It belongs beside a seek, where
// adding the old count to cur would spoil the new position.
void emptyBuffer(Image_Jpeg_Instance *inst) {
  inst->source.handedOut = 0;
  inst->srcMgr.pub.bytes_in_buffer = 0;
  inst->srcMgr.pub.next_input_byte = nullptr;
}

void j_wenax_init_source(j_decompress_ptr cinfo) { sourceOf(cinfo)->handedOut = 0; }

// Does two jobs: it reports rows decoded since the last report, then hands over the next piece of
// the stream. It returns TRUE on every path that returns and leaves by the jump on a read error,
// so the library is not made to suspend.
boolean j_wenax_fill_input_buffer(j_decompress_ptr cinfo) {
  Jpeg_Source *s = sourceOf(cinfo);
  // The range is inclusive: rows 8 to 15 are reported as top 8 and 15 - 8 + 1 = 8 rows. A lone row
  // has lowest equal to highest and waits until another row joins it.
  if (s->lowest < s->highest && s->dc != nullptr) {
    long err = Image_Decoder_moreDecoded(s->dc, 0, s->lowest, s->outputWidth, s->highest - s->lowest + 1);
    // Resets the range so that any next row y lowers lowest to y; highest starts at 0, which is
    // already right for row 0 and is raised by later ones.
    s->lowest = s->outputHeight + 1;
    s->highest = 0;
    if (err != 0) Jpeg_raiseReadError(reinterpret_cast<j_common_ptr>(cinfo), err);
  }
  EStream *stream = s->stream;
  jpeg_source_mgr *src = cinfo->src;
  // The library asks again only once it has used the whole piece; its own count may lag behind then.
  stream->cur += s->handedOut;
  s->handedOut = 0;
  size_t available = static_cast<size_t>(stream->end - stream->cur);
  if (stream->cur >= stream->end) {
    // Called only when the stream's window is used up. A result of zero or less leaves available
    // at 0, and the error check below then tells a failed read from the plain end of the data.
    const int n = EStream_fillBuffer(stream, 0);
    available = n > 0 ? static_cast<size_t>(n) : 0;
  }
  if (available == 0) {
    const long err = EStream_lastError(stream);
    if (err != 0) Jpeg_raiseReadError(reinterpret_cast<j_common_ptr>(cinfo), err);
    // The end of the data: the library finishes with what it has.
    WARNMS(cinfo, JWRN_JPEG_EOF);
    src->next_input_byte = kFakeEoi;
    src->bytes_in_buffer = sizeof kFakeEoi;
    return TRUE;
  }
  // The cap brings the library back here more often than the full window would, and each return is
  // a chance to report progress.
  if (available > Jpeg_FeedBytes) available = Jpeg_FeedBytes;
  src->next_input_byte = stream->cur;
  src->bytes_in_buffer = available;
  s->handedOut = static_cast<int32_t>(available);
  return TRUE;
}

// Skips across as many pieces as needed. With 100 bytes in the buffer and 250 to skip, the first
// 100 are dropped, a new piece is fetched and the other 150 come off that. When n equals what is
// left the loop does not run: the buffer ends up empty and the library refills it at its next
// read.
void j_wenax_skip_input_data(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  jpeg_source_mgr *src = cinfo->src;
  auto n = static_cast<size_t>(count);
  while (n > src->bytes_in_buffer) {
    n -= src->bytes_in_buffer;
    src->next_input_byte += src->bytes_in_buffer;
    src->bytes_in_buffer = 0;
    j_wenax_fill_input_buffer(cinfo);
    // Past the end only the fake end marker is left to read.
    if (src->next_input_byte == kFakeEoi) return;
  }
  src->next_input_byte += n;
  src->bytes_in_buffer -= n;
}

void j_wenax_term_source(j_decompress_ptr cinfo) { settle(instanceOf(cinfo)); }

// Gives the exact stream position of the library's next byte. If 4096 bytes were handed out and
// 1000 are unread, cur moves on by 3096. The buffer is then emptied, so the next read fetches the
// unread bytes again from cur rather than counting them twice.
uint32_t jpeg_Tell(j_decompress_ptr cinfo) {
  Jpeg_Source *s = sourceOf(cinfo);
  jpeg_source_mgr *src = cinfo->src;
  if (s->handedOut != 0) s->stream->cur += static_cast<size_t>(s->handedOut) - src->bytes_in_buffer;
  s->handedOut = 0;
  src->bytes_in_buffer = 0;
  src->next_input_byte = nullptr;
  uint32_t position = 0;
  const long err = EStream_meta(s->stream, EStream_Meta_Position, &position);
  if (err != 0) Jpeg_raiseReadError(reinterpret_cast<j_common_ptr>(cinfo), err);
  return position;
}

// The piece in hand is dropped, not settled, because the seek sets a new position anyway; a count
// left over would be added to cur at the next fill.
void seek(j_decompress_ptr cinfo, uint32_t position) {
  Jpeg_Source *s = sourceOf(cinfo);
  s->handedOut = 0;
  cinfo->src->bytes_in_buffer = 0;
  cinfo->src->next_input_byte = nullptr;
  const long err = EStream_seek(s->stream, position);
  if (err != 0) Jpeg_raiseReadError(reinterpret_cast<j_common_ptr>(cinfo), err);
}

uint32_t streamLength(j_decompress_ptr cinfo) {
  const uint64_t length = EStream_length(sourceOf(cinfo)->stream);
  // The length is reported in 32 bits, so a longer stream is given as UINT32_MAX instead of a
  // wrapped, small number.
  return length > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(length);
}

// ---- The decompressor ----

void destroyDecompressor(Image_Jpeg_Instance *inst) {
  if (!inst->alive) return;
  inst->alive = 0;
  // The metadata handler is reached through cinfo, so it is removed while the decompressor still
  // exists.
  Jpeg_MetaData_removeHandler(&inst->cinfo);
  jpeg_destroy_decompress(&inst->cinfo);
  // This touches the stream when a piece is still out. A caller whose stream may be gone has to
  // clear handedOut first, as Image_Jpeg_finaliseInstance does.
  settle(inst);
}

uint32_t maxLibraryMemory(WenaxContext *ctx) {
  if (ctx == nullptr || ctx->properties == nullptr) return Jpeg_DefaultMaxMemory;
  return Pal_Properties_getInt(ctx, ctx->properties, Jpeg_MaxMemoryKey, Jpeg_DefaultMaxMemory);
}

// Creates the decompressor and reads the header. Runs under the caller's jump point.
long setupCInfo(Image_Jpeg_Instance *inst, WenaxContext *ctx) {
  destroyDecompressor(inst);
  // The library's create call keeps client_data while it clears the rest of the struct, so a
  // pointer left by an earlier decompressor would survive it.
  inst->cinfo.client_data = nullptr;
  long err = EStream_seek(inst->source.stream, inst->startOffset);
  if (err != 0) return err;
  emptyBuffer(inst);
  inst->source.lowest = kRowsUnseenLow;
  inst->source.highest = -1;
  // Set before the decompressor is created, so that an error jump from any point after this still
  // ends in destroyDecompressor doing its work.
  inst->alive = 1;
  Jpeg_createDecompress(&inst->cinfo, &inst->err);
  const uint32_t most = maxLibraryMemory(ctx);
  // A setting of 0 leaves the library's own memory limit as it is.
  if (most != 0) inst->cinfo.mem->max_memory_to_use = most;
  // The handler goes in after creation, which clears the struct, and before jpeg_read_header, so
  // that it is in place when the markers go by. The source pointer is set after creation for the
  // same reason.
  err = Jpeg_MetaData_installHandler(&inst->cinfo);
  if (err == 0) err = Jpeg_MetaData_setUserData(&inst->cinfo, &inst->source);
  if (err != 0) {
    destroyDecompressor(inst);
    return err;
  }
  inst->cinfo.src = &inst->srcMgr.pub;
  jpeg_read_header(&inst->cinfo, TRUE);
  if (jpeg_has_multiple_scans(&inst->cinfo)) {
    inst->partial = 0;
  } else if (inst->partial) {
    // v becomes the largest vertical sampling factor; a row of the picture's coded units is 8 * v
    // pixels high, which Image_Jpeg_restorePoints needs.
    int v = 0;
    for (int i = 0; i < inst->cinfo.num_components; ++i)
      if (inst->cinfo.comp_info[i].v_samp_factor > v) v = inst->cinfo.comp_info[i].v_samp_factor;
    if (v > 0)
      inst->restorePoints = Image_Jpeg_restorePoints(inst->cinfo.image_width, inst->cinfo.image_height,
                                                     static_cast<uint32_t>(v), static_cast<uint32_t>(inst->spacing));
  }
  return 0;
}

// One summary item of the metadata; false when it is not there.
bool summaryItem(Image_Jpeg_Instance *inst, int32_t item, int32_t *value) {
  Jpeg_MetaData_Query q{Jpeg_MetaData_Group_Summary, item, sizeof(int32_t), value};
  return Jpeg_MetaData_get(&inst->cinfo, &q, 1) == 0 && q.size != 0;
}

// The engine's colour space of the data being decoded.
int32_t engineColourSpace(const Image_Jpeg_Instance *inst) {
  // The library's number for the colour space is taken over unchanged, except for a thumbnail of
  // the Bgr kind: its RGB and YCbCr become the spaces with the channels in the other order. The
  // picture itself is not affected.
  int32_t space = inst->cinfo.jpeg_color_space;
  if (inst->decodingThumbnail && inst->thumbnailKind == Jpeg_MetaData_Thumbnail_Bgr) {
    if (space == Jpeg_Cs_Rgb) space = Jpeg_Cs_Bgr;
    else if (space == Jpeg_Cs_YCbCr) space = Jpeg_Cs_YCrCb;
  }
  return space;
}

void calcOutput(Image_Jpeg_Instance *inst) {
  // Needs the header read and the scale fields set, and must run again after either sample or the
  // scale changes.
  jpeg_calc_output_dimensions(&inst->cinfo);
  const uint32_t m = inst->sample;
  // Rounds up, so a partly filled last step still gives a pixel: 125 library columns with m = 2
  // give (125 + 1) / 2 = 63.
  inst->outputWidth = (inst->cinfo.output_width + m - 1) / m;
  inst->outputHeight = (inst->cinfo.output_height + m - 1) / m;
  // The fill callback sees only the source state, so it needs its own copy of the size for the
  // progress report.
  inst->source.outputWidth = static_cast<int32_t>(inst->outputWidth);
  inst->source.outputHeight = static_cast<int32_t>(inst->outputHeight);
}

// The set-up that getDimensions and convert share. Runs under the caller's jump point.
long prepareJpeg(Image_Jpeg_Instance *inst, WenaxContext *ctx, EStream *stream, Image_DecodeContext *dc,
                 Image_EventFn eventFn, void *eventData, int thumbnailRequest) {
  // The first call on an instance chooses between picture and thumbnail and sets prepared; later
  // calls return to the same start offset. Both routes end with the header read, full scale and no
  // sampling, and convert lowers the scale afterwards.
  inst->source.stream = stream;
  inst->source.dc = dc;
  emptyBuffer(inst);
  inst->srcMgr.pub.bytes_in_buffer = 0;
  // An earlier convert may have left a larger step here, and calcOutput below has to give the full
  // size.
  inst->sample = 1;
  long err = 0;
  if (inst->prepared) {
    if (inst->alive) {
      // The decompressor and its permanent memory stay; the header is read again from the start.
      jpeg_abort_decompress(&inst->cinfo);
      emptyBuffer(inst);
      inst->source.lowest = kRowsUnseenLow;
      inst->source.highest = -1;
      err = EStream_seek(stream, inst->startOffset);
      if (err != 0) Jpeg_raiseReadError(reinterpret_cast<j_common_ptr>(&inst->cinfo), err);
      // After an abort the library reads the header anew from its start state. The fill callback
      // does not suspend, so one call should get to the first scan; any other result means there
      // is no picture, and ERREXIT jumps out.
      if (jpeg_consume_input(&inst->cinfo) != JPEG_REACHED_SOS) ERREXIT(&inst->cinfo, JERR_NO_IMAGE);
    } else {
      // The usual route of a convert that follows getDimensions, which destroys its decompressor
      // but leaves prepared set. startOffset still names the picture or thumbnail chosen then.
      err = setupCInfo(inst, ctx);
      if (err != 0) return err;
    }
  } else {
    err = EStream_seek(stream, 0);
    if (err != 0) return err;
    inst->startOffset = 0;
    inst->decodingThumbnail = 0;
    err = setupCInfo(inst, ctx);
    if (err != 0) return err;
    bool firstPass = true;
    int32_t thumbnail = 0;
    // Runs at most twice. The first pass looks at the picture and may replace it with its
    // thumbnail; the second works out the halvings again, since setupCInfo can have cleared
    // partial for the new data, and leaves because thumbnailRequest is then 0.
    for (;;) {
      inst->offeredHalvings = inst->partial ? Jpeg_OfferedHalvingsPartial : Jpeg_OfferedHalvings;
      bool external = false;
      if (eventFn != nullptr) {
        int32_t kind = 0;
        err = eventFn(eventData, Jpeg_Event_AlphaPlane, nullptr, &kind);
        if (err != 0) return err;
        if (kind == Jpeg_AlphaKind_External) {
          // The external plane is read at one byte per output pixel, so the output has to keep its
          // full size.
          inst->offeredHalvings = 0;
          external = true;
        }
      }
      if (!external && firstPass) {
        firstPass = false;
        // Item 5 serves as the thumbnail's offset in the stream, with 0 meaning that there is
        // none.
        if (!summaryItem(inst, 5, &thumbnail) || thumbnail == 0) break;
        int32_t kind = 0;
        if (!summaryItem(inst, 6, &kind)) kind = 0;
        inst->thumbnailKind = kind;
        // Only the Rgb and Bgr kinds are decoded here; with another kind the picture itself is
        // used, even if a thumbnail was asked for.
        if (kind != Jpeg_MetaData_Thumbnail_Rgb && kind != Jpeg_MetaData_Thumbnail_Bgr) break;
        if (!thumbnailRequest) {
          inst->hasThumbnail = 1;
          break;
        }
      }
      if (!thumbnailRequest || thumbnail == 0) break;
      // The thumbnail is what is asked for: decode it in place of the picture.
      destroyDecompressor(inst);
      inst->startOffset = static_cast<uint32_t>(thumbnail);
      err = EStream_seek(stream, inst->startOffset);
      if (err == 0) {
        inst->decodingThumbnail = 1;
        err = setupCInfo(inst, ctx);
      }
      if (err != 0) {
        destroyDecompressor(inst);
        return err;
      }
      // Clearing the request is what ends the loop on its second pass.
      thumbnailRequest = 0;
    }
    uint16_t orientation = 0;
    Jpeg_MetaData_Query q{Jpeg_MetaData_Group_Exif, static_cast<int32_t>(Jpeg_Exif_Orientation), sizeof orientation,
                          &orientation};
    // A missing tag becomes 0, which Image_Jpeg_orientation maps to 0.
    if (Jpeg_MetaData_get(&inst->cinfo, &q, 1) != 0 || q.size == 0) orientation = 0;
    Image_Decoder_setOrientation(dc, Image_Jpeg_orientation(orientation));
    inst->prepared = 1;
  }

  j_wenax_jinit_color_deconverter(&inst->cinfo, engineColourSpace(inst), Jpeg_Cs_Rgb565, &inst->deconverter);
  // Reading a header resets the library's decode settings, so the scale here and the DCT method
  // and buffering below are set again on every call.
  inst->cinfo.scale_num = 1;
  inst->cinfo.scale_denom = 1;
  calcOutput(inst);

  int32_t x = 0, y = 0, unit = 0;
  const jpeg_decompress_struct &c = inst->cinfo;
  // Units 1 and 2 are dots per inch and per centimetre. Unit 0 gives only the pixels' aspect
  // ratio, so the metadata's summary is tried instead.
  if (c.X_density != 0 && c.Y_density != 0 && (c.density_unit == 1 || c.density_unit == 2)) {
    inst->resolution = Image_Jpeg_resolution(1, c.X_density, c.Y_density, c.density_unit);
  } else {
    // The single & asks for all three items even when the first is missing; && would stop at the
    // first failure.
    const bool found = summaryItem(inst, 0, &x) & summaryItem(inst, 1, &y) & summaryItem(inst, 2, &unit);
    inst->resolution = Image_Jpeg_resolution(found, static_cast<uint32_t>(x), static_cast<uint32_t>(y),
                                             static_cast<uint32_t>(unit));
  }
  inst->cinfo.dct_method = JDCT_IFAST;
  inst->cinfo.buffered_image = FALSE;
  // The colour type lets a writer copy the file through as it is; a thumbnail is not the file.
  uint32_t type = 0;
  if (!inst->decodingThumbnail) {
    switch (inst->cinfo.jpeg_color_space) {
      case JCS_GRAYSCALE:
        type = kColourTypeGrey;
        break;
      case JCS_RGB:
      case JCS_YCbCr:
        type = kColourTypeRgb;
        break;
      case JCS_CMYK:
      case JCS_YCCK:
        type = inst->cinfo.saw_Adobe_marker ? kColourTypeCmykInverted : kColourTypeCmyk;
        break;
      default:
        break;
    }
  }
  Image_Decoder_setColourSpace(dc, type);
  return 0;
}

uint32_t decoderFlagsOf(Image_Jpeg_Instance *inst, EStream *stream) {
  uint32_t flags = 0;
  if (inst->hasThumbnail) flags |= Image_DecoderFlag_Decoder19;
  int32_t type = 0;
  // The length passed is in characters without the terminator: sizeof counts bytes, halved for
  // char16_t, less one, which gives 11.
  if (EStream_meta(stream, EStream_Meta_FileType, &type) == 0 &&
      type == File_getTypeFromMimeString(kSideBySideMime, sizeof kSideBySideMime / 2 - 1))
    flags |= Image_DecoderFlag_HalfWidth;
  if (!jpeg_has_multiple_scans(&inst->cinfo)) flags |= Image_DecoderFlag_Decoder17;
  return flags;
}

long dimensionsGuarded(Image_Jpeg_Instance *inst, WenaxContext *ctx, EStream *stream, Image_DecodeContext *dc,
                       Image_EventFn eventFn, void *eventData) {
  // A library error comes back here as a second return. Locals changed since the first return may
  // hold stale values by then, so this branch uses only inst and what it points to.
  if (setjmp(inst->err.jump) != 0) {
    settle(inst);
    return Jpeg_errorCode(&inst->err, Jpeg_Err_Library);
  }
  long err = prepareJpeg(inst, ctx, stream, dc, eventFn, eventData, Image_Decoder_isThumbnail(dc));
  if (err != 0) return err;
  // A copy, since the framework gets its address; offeredHalvings has to keep its value for the
  // convert that follows.
  uint32_t levels = static_cast<uint32_t>(inst->offeredHalvings);
  inst->decoderFlags = decoderFlagsOf(inst, stream);
  return Image_Decoder_setDimensions(dc, inst->outputWidth, inst->outputHeight,
                                     static_cast<uint32_t>(inst->resolution), Jpeg_StripeRows, Jpeg_DecoderLevels,
                                     &levels, inst->decoderFlags);
}

// ---- Rows ----

// Widens the 16-bit pixels at the start of each row into r8g8b8x8, from the end backwards, replicating
// the top bits so that white stays white.
void widenRows(Wasp_Bitmap *b, uint32_t rows) {
  // The caller's row count can exceed the bitmap's height, because storeRow also counts rows that
  // it does not write.
  for (uint32_t r = 0; r < rows && r < static_cast<uint32_t>(b->height); ++r) {
    uint8_t *row = b->pixels + static_cast<size_t>(r) * b->stride;
    // Both forms share the row's memory. Pixel x is written at bytes 4x to 4x + 3, while the
    // pixels still to be read end at byte 2x - 1, so going down from the right edge overwrites
    // none of them. Going up would destroy pixel 1 while writing pixel 0.
    for (int32_t x = b->width - 1; x >= 0; --x) {
      uint16_t p;
      std::memcpy(&p, row + size_t(x) * 2, 2);
      uint8_t *q = row + size_t(x) * 4;
      // Five bits become eight by repeating the top three below them: red 31 gives 255, and red 16
      // gives 128 + 4 = 132. Green has six bits and repeats its top two.
      q[0] = static_cast<uint8_t>(((p >> 8) & 0xF8) | (p >> 13));
      q[1] = static_cast<uint8_t>(((p >> 3) & 0xFC) | ((p >> 9) & 3));
      q[2] = static_cast<uint8_t>(((p << 3) & 0xF8) | ((p >> 2) & 7));
      q[3] = 255;
    }
  }
}

// Hands back the stripe in hand, full or not, and does nothing when there is none. The pointers
// are cleared even if the framework reports an error, so endDecode can call this again without
// returning a stripe twice.
long returnHeldStripe(Image_Jpeg_Instance *inst, Image_DecodeContext *dc) {
  if (inst->colour == nullptr) return 0;
  if (inst->colour->format == Wasp_Format_R8G8B8X8) widenRows(inst->colour, inst->rowsUsed);
  long err = Image_Decoder_returnStripe(dc, inst->colour, inst->alpha);
  inst->colour = inst->alpha = nullptr;
  inst->rowsUsed = 0;
  return err;
}

// Stores the library's row (already sampled and cropped) as output row y; columns from first.
long storeRow(Image_Jpeg_Instance *inst, Image_DecodeContext *dc, uint32_t y, uint32_t first, uint32_t count) {
  // A stripe is fetched only when a row needs one, and starts at that row. Rows therefore have to
  // arrive in order within a stripe, since each goes to position rowsUsed and y is not used to
  // place it.
  if (inst->colour == nullptr) {
    Wasp_Bitmap *colour = nullptr, *alpha = nullptr;
    uint32_t rows = 0;
    long err = Image_Decoder_getStripe(dc, &colour, &alpha, y, &rows);
    if (err != 0) return err;
    // Without a bitmap the row is dropped and this counts as success; the next row asks again.
    if (colour == nullptr || rows == 0) return 0;
    inst->colour = colour;
    inst->alpha = alpha;
    inst->stripeRows = rows;
    inst->rowsUsed = 0;
  }
  Wasp_Bitmap *c = inst->colour;
  if (inst->rowsUsed < static_cast<uint32_t>(c->height)) {
    auto *out = reinterpret_cast<uint16_t *>(c->pixels + size_t{inst->rowsUsed} * c->stride);
    const auto width = static_cast<uint32_t>(c->width);
    if (first < width) {
      // Clips to the stripe: with first = 40, count = 100 and a width of 64, only 24 pixels are
      // converted. The input is read from the start of inst->row, where the pixel for column first
      // lies.
      const uint32_t n = count < width - first ? count : width - first;
      inst->deconverter.convert(&inst->deconverter, inst->row, out + first, 0, n);
    }
  }
  Wasp_Bitmap *a = inst->alpha;
  if (a != nullptr && inst->rowsUsed < static_cast<uint32_t>(a->height)) {
    uint8_t *alphaRow = a->pixels + size_t{inst->rowsUsed} * a->stride;
    if (inst->alphaStream != nullptr) {
      uint32_t n = inst->outputWidth < static_cast<uint32_t>(a->width) ? inst->outputWidth : a->width;
      for (uint32_t i = 0; i < n; ++i) {
        const int b = EStream_getByte(inst->alphaStream);
        // A plane that ends early leaves the rest of the row as the stripe had it, and the decode
        // goes on.
        if (b < 0) break;
        alphaRow[i] = static_cast<uint8_t>(b);
      }
    } else {
      // Without an external plane each decoded row is marked opaque.
      std::memset(alphaRow, 255, static_cast<size_t>(a->stride));
    }
  }
  ++inst->rowsUsed;
  Jpeg_Source *s = &inst->source;
  // Widens the range that the fill callback reports the next time the library runs out of input.
  if (static_cast<int32_t>(y) < s->lowest) s->lowest = static_cast<int32_t>(y);
  if (static_cast<int32_t>(y) > s->highest) s->highest = static_cast<int32_t>(y);
  if (inst->rowsUsed >= inst->stripeRows) return returnHeldStripe(inst, dc);
  return 0;
}

// Keeps every sample-th pixel of the library's row, from its column offset on; returns the first output
// column and the count through the out-parameters.
void sampleRow(Image_Jpeg_Instance *inst, uint32_t offset, uint32_t width, uint32_t *first, uint32_t *count) {
  const uint32_t m = inst->sample;
  if (m == 1) {
    *first = offset;
    *count = width;
    return;
  }
  // The first output column whose library column is not left of the decoded part. With offset =
  // 10, width = 20 and m = 4 this is 3; columns 12, 16, 20, 24 and 28 are kept, so first is 3 and
  // count is 5.
  const uint32_t x0 = (offset + m - 1) / m;
  const uint32_t comps = static_cast<uint32_t>(inst->cinfo.output_components);
  uint32_t n = 0;
  // Packs the kept pixels to the front of the same row. The pixel read is never left of the one
  // written, as x * m - offset is at least n, so no pixel is overwritten before it is used.
  for (uint32_t x = x0; x * m < offset + width; ++x, ++n)
    std::memmove(inst->row + size_t{n} * comps, inst->row + size_t{x * m - offset} * comps, comps);
  *first = x0;
  *count = n;
}

long openAlphaPlane(Image_Jpeg_Instance *inst, Image_EventFn eventFn, void *eventData) {
  void *block = nullptr;
  // Eight bits and no shift are the values used if the events leave them untouched.
  int32_t bits = 8, shift = 0;
  long err = eventFn(eventData, Jpeg_Event_AlphaPlane, &block, nullptr);
  if (err == 0) err = eventFn(eventData, Jpeg_Event_AlphaBits, &bits, nullptr);
  if (err == 0) err = eventFn(eventData, Jpeg_Event_AlphaShift, &shift, nullptr);
  if (err != 0) return err;
  if (block == nullptr) return Image_Err_BadArgument;
  uint32_t bytes = 0;
  // The block starts with its byte count, in the machine's byte order, and the plane follows
  // straight after. memcpy reads the count without needing the block to be aligned.
  std::memcpy(&bytes, block, sizeof bytes);
  EStream *s = EStream_fromMemory(static_cast<const uint8_t *>(block) + sizeof bytes, bytes);
  if (s == nullptr) return Image_Err_NoMemory;
  const int width = static_cast<int>(inst->outputWidth);
  // The filters are stacked: one-bit samples are first unpacked to bytes, then rows are expanded
  // by the shift. s names the outermost stream throughout, and if a step fails that one is
  // destroyed.
  if (bits == 1) {
    EStream *unpacked = nullptr;
    err = EStream_createUnpack1to8(s, width, &unpacked);
    if (err != 0) {
      EStream_destroy(s);
      return err;
    }
    s = unpacked;
  }
  if (shift > 0) {
    EStream *expanded = nullptr;
    err = EStream_createExpand(s, shift, width, &expanded);
    if (err != 0) {
      EStream_destroy(s);
      return err;
    }
    s = expanded;
  }
  // Stored only once the whole chain stands; from here on endDecode destroys it.
  inst->alphaStream = s;
  return 0;
}

// Sets the library's scale for k halvings; below 1/8 it decodes at 1/8 and samples.
void setScale(Image_Jpeg_Instance *inst, uint32_t k) {
  // Two halvings give a scale of 1/4 with sample 1. Five give the library's 1/8 with sample 1 << 2
  // = 4, which together make 1/32.
  inst->sample = k > kLibraryHalvings ? 1u << (k - kLibraryHalvings) : 1;
  inst->cinfo.scale_num = 1;
  inst->cinfo.scale_denom = 1u << (k > kLibraryHalvings ? kLibraryHalvings : k);
  calcOutput(inst);
}

long convertGuarded(Image_Jpeg_Instance *inst, WenaxContext *ctx, EStream *stream, Image_DecodeContext *dc,
                    Image_ConvertParams *params) {
  if (setjmp(inst->err.jump) != 0) {
    settle(inst);
    return Jpeg_errorCode(&inst->err, Jpeg_Err_Library);
  }
  long err = prepareJpeg(inst, ctx, stream, dc, params->eventFn, params->eventData, Image_Decoder_isThumbnail(dc));
  if (err != 0) return err;
  int32_t kind = 0;
  if (params->eventFn != nullptr) {
    err = params->eventFn(params->eventData, Jpeg_Event_AlphaPlane, nullptr, &kind);
    if (err != 0) return err;
  }
  inst->externalAlpha = kind == Jpeg_AlphaKind_External;
  if (inst->externalAlpha) {
    err = openAlphaPlane(inst, params->eventFn, params->eventData);
    if (err != 0) return err;
  }

  // h starts as the most halvings this file allows, is cut down by the kind of scan and by
  // external alpha, and is then passed by address to the framework. What it holds afterwards is
  // the scale that gets decoded.
  uint32_t h = static_cast<uint32_t>(inst->offeredHalvings);
  jpeg_decompress_struct *c = &inst->cinfo;
  if (jpeg_has_multiple_scans(c)) {
    // Output once at the end unless the picture is shown while it arrives.
    c->buffered_image = (params->infoFlags & Image_Info_NotReady) != 0 ? TRUE : FALSE;
    if (h > Jpeg_MostHalvingsScans) h = Jpeg_MostHalvingsScans;
  } else if (h > Jpeg_MostHalvingsOneScan) {
    h = Jpeg_MostHalvingsOneScan;
  }
  if (inst->externalAlpha) h = 0;
  inst->decoderFlags = decoderFlagsOf(inst, stream);
  // The size given here is the full one; setScale changes outputWidth and outputHeight only after
  // this call.
  err = Image_Decoder_setDimensions(dc, inst->outputWidth, inst->outputHeight,
                                    static_cast<uint32_t>(inst->resolution), Jpeg_StripeRows, Jpeg_DecoderLevels, &h,
                                    inst->decoderFlags);
  if (err != 0) return err;
  if (h > 0) setScale(inst, h);

  // The stripes are 16-bit unless the framework wants r8g8b8x8, which the rows are widened into.
  uint32_t format = params->preferredFormat;
  // Any other preference falls back to B5G6R5, as the converter writes 16-bit pixels and widenRows
  // is the only later change of format.
  if (format != static_cast<uint32_t>(Wasp_Format_R8G8B8X8) && format != static_cast<uint32_t>(Wasp_Format_B5G6R5Alt))
    format = Wasp_Format_B5G6R5;
  const int wantAlpha = inst->alphaStream != nullptr || (params->infoFlags & Image_Info_NotReady) != 0;
  BoundingBox area{};
  err = Image_Decoder_stripeBitmap(dc, format, params->alphaFormat, wantAlpha, 0, &area);
  if (err != 0) {
    if (!inst->externalAlpha) Image_Decoder_removeAlphaBitmap(dc);
    return err;
  }
  const uint32_t H = inst->outputHeight;
  uint32_t endRow = H;
  // An empty area means that no part was claimed, and the whole picture is decoded.
  if (area.x0 < area.x1 && area.y0 < area.y1) {
    inst->windowLeft = static_cast<uint32_t>(area.x0 < 0 ? 0 : area.x0);
    inst->windowRight = static_cast<uint32_t>(area.x1);
    // The area counts its rows from the bottom, the decoder from the top. With H = 100, y0 = 20
    // and y1 = 51 the top is 49, rounded down to the even row 48, and the exclusive end is 80.
    const int64_t top = int64_t{H} - area.y1;
    inst->windowTop = static_cast<uint32_t>(top < 0 ? 0 : top) & ~1u;
    const int64_t end = int64_t{H} - (area.y0 < 0 ? 0 : area.y0);
    inst->windowEnd = static_cast<uint32_t>(end < 0 ? 0 : end > H ? H : end);
    endRow = inst->windowEnd;
  } else {
    inst->windowLeft = inst->windowTop = 0;
    inst->windowRight = inst->windowEnd = Jpeg_WindowWhole;
  }

  // The scale and buffered_image have to be final before this call. output_width and
  // output_components are read after it, and the crop below is allowed only between this call and
  // the first row.
  jpeg_start_decompress(c);
  const uint32_t m = inst->sample;
  const uint32_t libraryWidth = c->output_width;
  // Sized for the full width before the crop, which can only make rows shorter.
  inst->rowBytes = size_t{libraryWidth} * static_cast<uint32_t>(c->output_components);
  // Asks for at least one byte, so that a null result can only mean that memory ran out.
  inst->row = static_cast<JSAMPLE *>(Pal_Mem_malloc(inst->rowBytes != 0 ? inst->rowBytes : 1));
  if (inst->row == nullptr) return Image_Err_NoMemory;

  // Only the window's columns, with a margin for the upsampling; the library moves the left edge to a
  // block boundary and says where.
  JDIMENSION offset = 0, width = libraryWidth;
  // A picture shown while it arrives is decoded at full width from its top row, without the crop
  // or the skip.
  const bool windowed = inst->windowRight != Jpeg_WindowWhole && !c->buffered_image;
  if (windowed) {
    const uint64_t left = uint64_t{inst->windowLeft} * m, right = uint64_t{inst->windowRight} * m;
    // A window from 60 to 90 with m = 1 asks for columns 58 to 92. If the library's blocks are 16
    // wide, it moves the left edge to 48 and widens the row to 44; sampleRow needs that final
    // offset to place the pixels.
    const uint64_t from = left > kWindowMargin ? left - kWindowMargin : 0;
    const uint64_t to = right + kWindowMargin < libraryWidth ? right + kWindowMargin : libraryWidth;
    if (from < to && (from > 0 || to < libraryWidth)) {
      offset = static_cast<JDIMENSION>(from);
      width = static_cast<JDIMENSION>(to - from);
      jpeg_crop_scanline(c, &offset, &width);
    }
  }
  // The last row needed is the one that output row endRow - 1 samples, so decoding stops straight
  // after it: endRow = 5 with m = 4 gives 4 * 4 + 1 = 17 library rows, 0 to 16.
  const uint64_t libraryEnd64 = endRow == 0 ? 0 : (uint64_t{endRow} - 1) * m + 1;
  const auto libraryEnd = static_cast<JDIMENSION>(libraryEnd64 < c->output_height ? libraryEnd64 : c->output_height);

  // One pass for ordinary output. With buffered_image there are repeated passes, each drawing the
  // picture again from the scans read so far.
  for (bool firstPass = true;; firstPass = false) {
    if (c->buffered_image) {
      // The test is left out on the first pass, so that a picture whose data has already been read
      // in full is still output once.
      if (!firstPass && jpeg_input_complete(c)) break;
      jpeg_start_output(c, c->input_scan_number);
    }
    if (windowed && inst->windowTop > 0) {
      // The window is in output rows and the library counts its own, hence the factor m.
      // output_scanline moves on by the skipped rows, so y below stays a row of the whole picture.
      const uint64_t skip = uint64_t{inst->windowTop} * m;
      if (skip < libraryEnd) jpeg_skip_scanlines(c, static_cast<JDIMENSION>(skip));
    }
    while (c->output_scanline < libraryEnd) {
      // Taken before the read, which moves output_scanline on.
      const JDIMENSION y = c->output_scanline;
      JSAMPROW rows[1] = {inst->row};
      // A read that gives no row ends the pass; going round again would not advance
      // output_scanline.
      if (jpeg_read_scanlines(c, rows, 1) != 1) break;
      // Rows between the sampled ones still have to be decoded, but are not stored.
      if (y % m != 0) continue;
      uint32_t first = 0, count = 0;
      sampleRow(inst, offset, width, &first, &count);
      err = storeRow(inst, dc, y / m, first, count);
      if (err != 0) return err;
      Pal_Thread_allowYield();
    }
    if (!c->buffered_image) break;
    // The next pass starts again at the top, so a partly filled stripe cannot be carried over into
    // it.
    err = returnHeldStripe(inst, dc);
    if (err != 0) return err;
    jpeg_finish_output(c);
  }
  err = returnHeldStripe(inst, dc);
  if (err != 0) return err;
  if (!inst->externalAlpha) Image_Decoder_removeAlphaBitmap(dc);
  return 0;
}

// Runs after every convertGuarded, whether it succeeded, returned an error or was left by a jump,
// and releases whatever that decode still holds. The context is forgotten so that a later refill
// does not report progress to a finished call.
void endDecode(Image_Jpeg_Instance *inst, Image_DecodeContext *dc) {
  returnHeldStripe(inst, dc);
  settle(inst);
  if (inst->alphaStream != nullptr) EStream_destroy(inst->alphaStream);
  inst->alphaStream = nullptr;
  Pal_Mem_free(inst->row);
  inst->row = nullptr;
  inst->source.dc = nullptr;
}

}  // namespace

// ---- Rules ----

int32_t Image_Jpeg_resolution(int found, uint32_t x, uint32_t y, uint32_t unit) {
  // The horizontal density decides the result; the vertical one only has to be non-zero.
  if (!found || x == 0 || y == 0) return kDefaultResolution;
  if (unit == 1) return x > INT32_MAX ? kDefaultResolution : static_cast<int32_t>(x);
  if (unit == 2) {
    // Converts dots per centimetre to dots per inch and rounds down: 118 gives 29972 / 100 = 299.
    const uint32_t dpi = x * 254u / 100u;
    return dpi == 0 || dpi > INT32_MAX ? kDefaultResolution : static_cast<int32_t>(dpi);
  }
  return kDefaultResolution;
}

uint8_t Image_Jpeg_orientation(uint32_t exif) {
  static constexpr uint8_t kEngine[9] = {0, 0, 4, 2, 6, 5, 1, 7, 3};
  // Values outside 0 to 8 give 0, the same result as a missing tag.
  return exif < 9 ? kEngine[exif] : 0;
}

int32_t Image_Jpeg_spacing(int32_t setting) {
  // Also catches negative values, which is what a property above INT32_MAX becomes in the caller's
  // cast.
  return setting < 9 ? Jpeg_SmallestRestorePointSpacing : setting;
}

uint32_t Image_Jpeg_restorePoints(uint32_t width, uint32_t height, uint32_t v, uint32_t spacing) {
  if (v == 0 || spacing == 0) return 0;
  // Rows of coded units, rounded up: height 100 with v = 2 gives (100 + 15) / 16 = 7.
  const uint32_t rows = (height + 8 * v - 1) / (8 * v);
  // Wide pictures get whole points per row: width 1000 with spacing 256 gives 4 * 7 = 28 for 7
  // rows. Narrower ones share points between rows: width 100 gives (700 + 255) / 256 = 3.
  if (width > spacing) return ((width + spacing - 1) / spacing) * rows;
  return (width * rows + spacing - 1) / spacing;
}

// ---- The decoder's table ----

long Image_Jpeg_initialise(WenaxContext *) { return 0; }

void Image_Jpeg_finalise(Image_DecoderOps *) {}

uint32_t Image_Jpeg_formatInfo(void) { return Image_Format_Jpeg; }

// Scores 100 or 0, with nothing in between. The length is tested before the bytes are read, and
// the three bytes are the start-of-image marker and the first byte of the next marker.
long Image_Jpeg_recognise(int32_t *score, Image_EventFn, void *, const uint8_t *bytes, size_t length,
                          uint32_t flags) {
  *score = (flags & Image_Flag_Recognise) != 0 && length > kFirstPositionlessRecognise && bytes[0] == 0xFF &&
                   bytes[1] == 0xD8 && bytes[2] == 0xFF
               ? 100
               : 0;
  return 0;
}

long Image_Jpeg_initialiseInstance(WenaxContext *ctx, void **instanceData) {
  *instanceData = nullptr;
  // Zeroed memory is required: the flags and pointers are tested before anything else sets them.
  // No decompressor is made here; setupCInfo does that once there is a stream.
  auto *inst = static_cast<Image_Jpeg_Instance *>(Pal_Mem_calloc(1, sizeof(Image_Jpeg_Instance)));
  if (inst == nullptr) return Image_Err_NoMemory;
  Pal_Properties *props = ctx != nullptr ? ctx->properties : nullptr;
  inst->partial = props != nullptr && Pal_Properties_getInt(ctx, props, Jpeg_PartialDecodeKey, 0) != 0 ? 1 : 0;
  const uint32_t spacing =
      props != nullptr ? Pal_Properties_getInt(ctx, props, Jpeg_RestorePointSpacingKey, Jpeg_DefaultRestorePointSpacing)
                       : Jpeg_DefaultRestorePointSpacing;
  inst->spacing = Image_Jpeg_spacing(static_cast<int32_t>(spacing));
  inst->srcMgr.pub.init_source = j_wenax_init_source;
  inst->srcMgr.pub.fill_input_buffer = j_wenax_fill_input_buffer;
  inst->srcMgr.pub.skip_input_data = j_wenax_skip_input_data;
  inst->srcMgr.pub.resync_to_restart = jpeg_resync_to_restart;
  inst->srcMgr.pub.term_source = j_wenax_term_source;
  inst->srcMgr.tell = jpeg_Tell;
  inst->srcMgr.seek = seek;
  inst->srcMgr.length = streamLength;
  // The standard handlers are filled in first and two of them replaced after; the other order
  // would put the defaults back. error_exit must not return to the library, which is why it jumps.
  j_wenax_jpeg_std_error(&inst->err.pub);
  inst->err.pub.error_exit = Jpeg_jumpingExit;
  inst->err.pub.output_message = Jpeg_discardMessage;
  inst->sample = 1;
  *instanceData = inst;
  return 0;
}

void Image_Jpeg_finaliseInstance(WenaxContext *, void *instanceData) {
  auto *inst = static_cast<Image_Jpeg_Instance *>(instanceData);
  if (inst == nullptr) return;
  // With the count at 0, the settle inside destroyDecompressor leaves the stream pointer alone.
  inst->source.handedOut = 0;  // the stream may be gone already
  destroyDecompressor(inst);
  Pal_Mem_free(inst);
}

void Image_Jpeg_streamClose(WenaxContext *, void *instanceData, EStream *) {
  auto *inst = static_cast<Image_Jpeg_Instance *>(instanceData);
  if (inst == nullptr) return;
  // Done while the stream is still open, since settling may move its cur. prepared stays set, so a
  // later decode builds a new decompressor at the same start offset.
  destroyDecompressor(inst);
  inst->source.stream = nullptr;
}

long Image_Jpeg_getDimensions(WenaxContext *ctx, void *instanceData, EStream *stream, Image_DecodeContext *dc,
                              Image_EventFn eventFn, void *eventData) {
  auto *inst = static_cast<Image_Jpeg_Instance *>(instanceData);
  if (inst == nullptr || stream == nullptr) return Image_Err_BadArgument;
  const long err = dimensionsGuarded(inst, ctx, stream, dc, eventFn, eventData);
  // The decompressor goes whatever the result, and the jump point with it; what was learnt stays
  // in the instance for convert.
  destroyDecompressor(inst);
  inst->source.dc = nullptr;
  return err;
}

long Image_Jpeg_convert(WenaxContext *ctx, void *, void *instanceData, EStream *stream, Image_DecodeContext *dc,
                        Image_ConvertParams *params) {
  auto *inst = static_cast<Image_Jpeg_Instance *>(instanceData);
  if (inst == nullptr || stream == nullptr || params == nullptr) return Image_Err_BadArgument;
  const long err = convertGuarded(inst, ctx, stream, dc, params);
  endDecode(inst, dc);
  // partial is still set only for one-scan pictures, so only their decompressor is kept. The
  // stream has to persist along with it, because the next prepareJpeg seeks in it and reads the
  // header again.
  if (err == 0 && inst->partial && inst->alive) {
    // The next decode of the same picture starts from this decompressor.
    Image_Decoder_requestPersistentStream(dc);
  } else {
    destroyDecompressor(inst);
  }
  return err;
}

// Returns a new heap table on each call, or null when memory runs out; nothing in this code frees
// it, as Image_Jpeg_finalise does nothing.
Image_DecoderOps *Image_Jpeg_getDecoder(void) {
  auto *ops = static_cast<Image_DecoderOps *>(Pal_Mem_calloc(1, sizeof(Image_DecoderOps)));
  if (ops == nullptr) return nullptr;
  ops->initialise = Image_Jpeg_initialise;
  ops->finalise = Image_Jpeg_finalise;
  ops->recognise = Image_Jpeg_recognise;
  ops->initialiseInstance = Image_Jpeg_initialiseInstance;
  ops->finaliseInstance = Image_Jpeg_finaliseInstance;
  ops->getDimensions = Image_Jpeg_getDimensions;
  ops->convert = Image_Jpeg_convert;
  ops->formatInfo = Image_Jpeg_formatInfo;
  ops->streamClose = Image_Jpeg_streamClose;
  return ops;
}
