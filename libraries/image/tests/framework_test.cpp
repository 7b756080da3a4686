// Image handles over shared decoder instances, the decoder registry and recognisers, and decode passes
// with the decoder services.
#include <memory>

#include "fs/estream.h"
#include "image/bmp.h"
#include "image_test_support.h"
#include "pal/mem.h"

namespace {

using image_test::Decoded;

struct Events {
  int gone = 0;
};

// Counts only events with code 0, which the tests expect once for each instance that goes away.
// Other codes are accepted and ignored.
long countEvents(void *data, int32_t code, void *, void *) {
  if (code == 0) ++static_cast<Events *>(data)->gone;
  return 0;
}
// Does the same as countEvents but has its own address, so a request can differ from another in
// the callback alone.
long otherEvents(void *data, int32_t code, void *in, void *out) { return countEvents(data, code, in, out); }

// Builds a 58 byte file: 14 bytes of file header, 40 of information header and one pixel row. A
// 24-bit pixel takes 3 bytes and rows are padded to 4, so the total is 54 + 4.
std::string smallBmp() {
  std::string f = "BM";
  image_test::put32(f, 58);
  image_test::put32(f, 0);
  image_test::put32(f, 54);
  image_test::put32(f, 40);
  image_test::put32(f, 1);
  image_test::put32(f, 1);
  image_test::put16(f, 1);
  image_test::put16(f, 24);
  f.append(24, '\0');
  // The length is given explicitly because the row contains zero bytes, at which a plain literal
  // would end.
  f += std::string("\xFF\x00\x00\x00", 4);
  return f;
}

class SharingTest : public image_test::ImageTest {};

// Handles share an instance when source, callback, callback data and flags agree, which the ids
// reveal. After a and b, each request changes one condition and must get an instance of its own.
// The destroy calls then check through event 0 that an instance lives exactly as long as its last
// handle.
TEST_F(SharingTest, EquivalentUrlsShareOneInstance) {
  qz_test::writeFile(path("a.bmp"), smallBmp());
  Url *u1 = Url_createFromUtf8(("file://" + path("a.bmp")).c_str());
  Url *u2 = Url_createFromUtf8(("file://" + path("a.bmp")).c_str());
  ASSERT_NE(u1, nullptr);
  ASSERT_NE(u2, nullptr);
  Events events, other;
  const uint32_t f = Image_Flag_Synchronous | Image_Flag_Recognise;
  Image *a = nullptr, *b = nullptr, *noShare = nullptr, *otherFn = nullptr, *otherData = nullptr, *sub = nullptr;
  ASSERT_EQ(Image_create(ctx_, u1, nullptr, 0, countEvents, &events, 0, 0, f, &a), 0);
  ASSERT_EQ(Image_create(ctx_, u2, nullptr, 0, countEvents, &events, 0, 0, f, &b), 0);
  EXPECT_EQ(Image_getId(a), Image_getId(b));
  ASSERT_EQ(Image_create(ctx_, u1, nullptr, 0, countEvents, &events, 0, 0, f | Image_Flag_NoShare, &noShare), 0);
  EXPECT_NE(Image_getId(noShare), Image_getId(a));
  ASSERT_EQ(Image_create(ctx_, u1, nullptr, 0, otherEvents, &events, 0, 0, f, &otherFn), 0);
  EXPECT_NE(Image_getId(otherFn), Image_getId(a));
  ASSERT_EQ(Image_create(ctx_, u1, nullptr, 0, countEvents, &other, 0, 0, f, &otherData), 0);
  EXPECT_NE(Image_getId(otherData), Image_getId(a));
  ImageSource *src = nullptr;
  ASSERT_EQ(ImageSourceUrl_create(ctx_, u1, nullptr, 0, &src), 0);
  // This handle is built on an explicitly created source for the same URL. The test releases only
  // the handle afterwards, not src.
  ASSERT_EQ(Image_Internal_create(ctx_, src, nullptr, 0, countEvents, &events, 0, 0, f, 1, 1, &sub), 0);
  EXPECT_NE(Image_getId(sub), Image_getId(a));

  // Not-cached is compared one way only: a request with 0x100 does not share an instance without it, one
  // without it may share an instance that has it.
  Image *notCached = nullptr, *plain = nullptr;
  ASSERT_EQ(Image_create(ctx_, u1, nullptr, 0, countEvents, &events, 0, 0, f | Image_Flag_NotCached, &notCached), 0);
  EXPECT_NE(Image_getId(notCached), Image_getId(a));
  // These three go first so that notCached is the one instance left that the next plain request
  // can match. With a still alive, plain could share that one and the check would prove nothing.
  Image_destroy(a);
  Image_destroy(b);
  Image_destroy(noShare);
  ASSERT_EQ(Image_create(ctx_, u1, nullptr, 0, countEvents, &events, 0, 0, f, &plain), 0);
  EXPECT_EQ(Image_getId(plain), Image_getId(notCached));

  // The shared instance went with its last handle, with one event 0; so did the one of noShare.
  EXPECT_EQ(events.gone, 2);
  // Five handles stand for four instances, as notCached and plain share one. Three of those report
  // to events, taking the count from 2 to 5, and otherData reports to other.
  for (Image *i : {otherFn, otherData, sub, notCached, plain}) Image_destroy(i);
  EXPECT_EQ(events.gone, 5);
  EXPECT_EQ(other.gone, 1);
  EXPECT_EQ(subsystem()->head, nullptr);
  Url_destroy(u1);
  Url_destroy(u2);
}

// Creation itself succeeds and hands out a handle; the failure is recorded in the instance. The
// failure kind stays None because no pass has run, and the handle must still be destroyed, which
// sends the one event 0.
TEST_F(SharingTest, UrlWithoutSegmentsGivesAFailedImage) {
  Url *empty = Url_createFromUtf8("");
  ASSERT_NE(empty, nullptr);
  Events events;
  Image *image = nullptr;
  ASSERT_EQ(Image_create(ctx_, empty, nullptr, 0, countEvents, &events, 0, 0, Image_Flag_Recognise, &image), 0);
  ASSERT_NE(image, nullptr);
  Image_Imdec *inst = instanceOf(image);
  EXPECT_EQ(inst->finalState, Image_State_Failed);
  EXPECT_EQ(inst->failureKind, Image_Failure_None);
  EXPECT_EQ(Image_getDecodeSuccess(image), 0);
  Image_destroy(image);
  EXPECT_EQ(events.gone, 1);
  Url_destroy(empty);
}

TEST_F(SharingTest, FileCreationTakesTheFileOver) {
  Events events;
  // A non-null start value makes it visible that the failing call resets the output to null.
  Image *image = reinterpret_cast<Image *>(1);
  EXPECT_EQ(Image_createFromFile(ctx_, nullptr, countEvents, &events, 0, 0, 0, &image), Image_Err_BadArgument);
  EXPECT_EQ(image, nullptr);
  // Even a refused creation sends event 0 once, so a caller that releases its callback data there
  // must not release it again on the error.
  EXPECT_EQ(events.gone, 1);
  Image *second = nullptr;
  image = imageOfBytes(smallBmp(), "one.bmp");
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(Image_createFromImage(image, &second), 0);
  EXPECT_EQ(Image_getId(second), Image_getId(image));
  // The second handle keeps the instance alive, so the queries below must work after the first
  // handle has gone.
  Image_destroy(image);
  Image_Info info{};
  EXPECT_EQ(Image_getInfo(second, &info, nullptr, nullptr), 0);
  EXPECT_EQ(info.width, 1u);
  int32_t res = 0;
  EXPECT_EQ(Image_getDispRes(second, &res), 0);
  // The resolution fields of the small bitmap are zero, and 72 is what is reported in that case. A
  // negative setting is raised to 1 further down.
  EXPECT_EQ(res, 72);
  Image_setDispRes(second, -3);
  EXPECT_EQ(Image_getDispRes(second, &res), 0);
  EXPECT_EQ(res, 1);
  Image_destroy(second);
  Image_destroy(nullptr);
}

// ---- Passes ----

class PassTest : public image_test::ImageTest {};

TEST_F(PassTest, EmptyAndUnrecognisedSources) {
  struct Case {
    const char *name;
    std::string bytes;
    int32_t kind;
    long error;
  } cases[] = {
      {"empty", "", Image_Failure_Source, Image_Err_NoBytes},
      {"text", std::string(100, 'x'), Image_Failure_Unrecognised, Image_Err_Unrecognised},
      {"short text", "BQ", Image_Failure_Unrecognised, Image_Err_Unrecognised},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Image *image = imageOfBytes(c.bytes, "pass.bin");
    ASSERT_NE(image, nullptr);
    Decoded d = decode(image);
    // The pass returns 0 even when the picture is bad. The outcome is in the failure kind and the
    // last fatal error, so callers must look at those and not at the return value alone.
    EXPECT_EQ(d.err, 0);
    EXPECT_EQ(d.kind, c.kind);
    EXPECT_EQ(Image_getLastFatalError(image), c.error);
    EXPECT_EQ(Image_getDecodeSuccess(image), 0);
    Image_destroy(image);
  }
}

// A decoder of "TESTIMG" files that offers three halvings and reports the size the test sets.
struct TestDecoder {
  // The state is static because the decoder is a table of plain function pointers with no object
  // behind it. Tests change the size between passes, and the values seen by the last conversion
  // stay until the next one.
  static uint32_t width, height, calls, seenWidth, seenHeight;
  static bool sizeOnly;  // convert stops with 99 once the services chose the size
  // The length is tested before the comparison, so a source shorter than 7 bytes scores 0 without
  // being read past its end.
  static long recognise(int32_t *score, Image_EventFn, void *, const uint8_t *b, size_t n, uint32_t) {
    *score = n >= 7 && std::memcmp(b, "TESTIMG", 7) == 0 ? 100 : 0;
    return 0;
  }
  static long dims(WenaxContext *, void *, EStream *, Image_DecodeContext *dc, Image_EventFn, void *) {
    uint32_t levels = 3;
    return Image_Decoder_setDimensions(dc, width, height, 96, 0, 3, &levels, 0);
  }
  static long convert(WenaxContext *, void *, void *, EStream *, Image_DecodeContext *dc, Image_ConvertParams *p) {
    ++calls;
    uint32_t levels = 3;
    // Gives the same size as dims. A conversion that reports another size than the published one
    // ends with Image_Err_SizeChanged, which one of the tests provokes by changing height between
    // passes.
    long err = Image_Decoder_setDimensions(dc, width, height, 96, 0, 3, &levels, 0);
    if (err != 0) return err;
    seenWidth = static_cast<uint32_t>(dc->finalWidth);
    seenHeight = static_cast<uint32_t>(dc->finalHeight);
    if (sizeOnly) return 99;
    Wasp_Bitmap *colour = nullptr;
    // The bitmap is requested but no pixels are written, so tests using this decoder can check
    // sizes and errors, not picture content.
    return Image_Decoder_getBitmap(dc, &colour, p->preferredFormat, nullptr, p->alphaFormat, 0);
  }
  static uint32_t format() { return 77; }
  static Image_DecoderOps *make() {
    // Zeroed memory leaves the callbacks that are not set below null. The tests do not free the
    // table after passing it to Image_registerDecoder.
    auto *ops = static_cast<Image_DecoderOps *>(Pal_Mem_calloc(1, sizeof(Image_DecoderOps)));
    ops->recognise = recognise;
    ops->getDimensions = dims;
    ops->convert = convert;
    ops->formatInfo = format;
    return ops;
  }
};
uint32_t TestDecoder::width, TestDecoder::height, TestDecoder::calls, TestDecoder::seenWidth, TestDecoder::seenHeight;
bool TestDecoder::sizeOnly;

class HalvingTest : public image_test::ImageTest {
 protected:
  // The base set-up has to run first because the registration uses ctx_. The size and sizeOnly are
  // static and are reset here, so that changes made by one test do not reach the next.
  void SetUp() override {
    image_test::ImageTest::SetUp();
    ASSERT_EQ(Image_registerDecoder(ctx_, TestDecoder::make()), 0);
    TestDecoder::width = 4000;
    TestDecoder::height = 3000;
    TestDecoder::sizeOnly = false;
  }
};

TEST_F(HalvingTest, ThresholdHalvesLargePictures) {
  // With threshold 2048 one halving to 2000 by 1500 is enough. With 1000 that is still too large
  // and a second one gives 1000 by 750. A threshold of 0 leaves the picture at full size.
  struct Case {
    uint32_t threshold;
    uint32_t width, height, resolution;
  } cases[] = {{2048, 2000, 1500, 48}, {0, 4000, 3000, 96}, {1000, 1000, 750, 24}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.threshold);
    subsystem()->threshold = c.threshold;
    Image *image = imageOfBytes("TESTIMG and more bytes", "t.img",
                                Image_Flag_Synchronous | Image_Flag_Recognise | Image_Flag_Subsample);
    ASSERT_NE(image, nullptr);
    Decoded d = decode(image);
    EXPECT_EQ(d.err, 0);
    EXPECT_EQ(d.kind, Image_Failure_None);
    EXPECT_EQ(d.width, c.width);
    EXPECT_EQ(d.height, c.height);
    Image_Info info{};
    ASSERT_EQ(Image_getInfo(image, &info, nullptr, nullptr), 0);
    EXPECT_EQ(info.width, 4000u) << "the natural size is published";
    Image_destroy(image);
  }
}

// 65536 × 65536 wraps to 0 in 32 bits; the product must still ask for halving.
TEST_F(HalvingTest, HugeProductsStillHalve) {
  TestDecoder::width = TestDecoder::height = 65536;
  subsystem()->threshold = 2048;
  // Conversion stops with 99 as soon as the size is chosen, so no 8192 by 8192 bitmap is
  // requested. The result of the pass is therefore ignored and only the sizes seen by the decoder
  // count.
  TestDecoder::sizeOnly = true;
  Image *image = imageOfBytes("TESTIMG", "h.img", Image_Flag_Synchronous | Image_Flag_Recognise | Image_Flag_Subsample);
  decode(image);
  // Three halvings are all that the decoder offers: 65536 / 8 = 8192. A product wrapped to 0 would
  // look small and leave the full size.
  EXPECT_EQ(TestDecoder::seenWidth, 8192u) << "the decoder's three halvings";
  EXPECT_EQ(TestDecoder::seenHeight, 8192u);
  Image_destroy(image);
}

TEST_F(HalvingTest, PublishedSizeMayNotChange) {
  TestDecoder::width = 100;
  TestDecoder::height = 60;
  Image *image = imageOfBytes("TESTIMG", "s.img");
  // The first pass publishes 100 by 60. Only after that does the new height count as a change; the
  // second pass must fail and leave the published size as it was.
  ASSERT_EQ(decode(image).kind, Image_Failure_None);
  TestDecoder::height = 50;
  Image_Imdec *inst = instanceOf(image);
  Decoded d = pass(image);
  EXPECT_EQ(d.kind, Image_Failure_Decode);
  EXPECT_EQ(Image_getLastFatalError(image), Image_Err_SizeChanged);
  EXPECT_EQ(inst->naturalWidth, 100u);
  EXPECT_EQ(inst->naturalHeight, 60u);
  Image_destroy(image);
}

TEST_F(HalvingTest, LevelsHalveByTheGenericRule) {
  TestDecoder::width = 100;
  TestDecoder::height = 61;
  // Without threshold subsampling the minimum level decides.
  subsystem()->flags &= ~Image_Subsystem_Subsample;
  Image *image = imageOfBytes("TESTIMG", "g.img");
  Decoded d = decode(image, 2, 2);
  EXPECT_EQ(d.kind, Image_Failure_None);
  // Halving rounds up at each level: 61 becomes 31 and then 16, where a plain division by 4 would
  // give 15. The width divides evenly, 100 to 50 to 25.
  EXPECT_EQ(d.width, 25u);
  EXPECT_EQ(d.height, 16u);
  EXPECT_EQ(d.level, 2u);
  Image_destroy(image);
}

// A stream that answers the header query with a size hint.
const char *gHint = nullptr;
long (*gMemoryMeta)(EStream *, int, void *) = nullptr;
// Answers only the header query for "X-Image:" and passes other keys on to the handler the memory
// stream had before. The answer is a heap copy with room for the terminator, not a pointer to
// gHint.
long hintMeta(EStream *s, int key, void *value) {
  if (key == EStream_Meta_Header) {
    auto *q = static_cast<EStream_HeaderQuery *>(value);
    if (gHint == nullptr || std::strcmp(q->name, "X-Image:") != 0) return EStream_Err_UnknownMeta;
    q->value = static_cast<char *>(Pal_Mem_malloc(std::strlen(gHint) + 1));
    std::strcpy(q->value, gHint);
    return 0;
  }
  return gMemoryMeta != nullptr ? gMemoryMeta(s, key, value) : EStream_Err_UnknownMeta;
}
const char kTestBytes[] = "TESTIMG";
long hintStream(WenaxContext *, ImageSource *, EStream **out) {
  // The length of 7 leaves out the terminating zero. The bytes are in a static array, so they
  // remain valid after this function returns.
  EStream *s = EStream_fromMemory(kTestBytes, 7);
  if (s == nullptr) return 1;
  // The old handler must be saved before it is replaced. In the other order gMemoryMeta would
  // point to hintMeta, which would then call itself without end.
  gMemoryMeta = s->meta;
  s->meta = hintMeta;
  *out = s;
  return 0;
}
void freeSource(WenaxContext *, ImageSource *src) { Pal_Mem_free(src); }

TEST_F(HalvingTest, SizeHintSetsTheDisplaySize) {
  TestDecoder::width = 100;
  TestDecoder::height = 60;
  // The hint counts only when it gives both numbers: width alone leaves the decoder's 100 by 60.
  // The order of the two and the blanks around them do not matter.
  struct Case {
    const char *hint;
    int32_t width, height;
  } cases[] = {{"width=640, height=480", 640, 480}, {"width=640", 100, 60}, {" height=5,width=7", 7, 5}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.hint);
    gHint = c.hint;
    auto *src = static_cast<ImageSource *>(Pal_Mem_calloc(1, sizeof(ImageSource)));
    src->getEStream = hintStream;
    src->destroy = freeSource;
    Image *image = nullptr;
    ASSERT_EQ(Image_Internal_create(ctx_, src, nullptr, 0, nullptr, nullptr, 0, 0,
                                    Image_Flag_Synchronous | Image_Flag_Recognise, 0, 1, &image), 0);
    Decoded d = decode(image);
    EXPECT_EQ(d.kind, Image_Failure_None);
    Image_Info info{};
    ASSERT_EQ(Image_getInfo(image, &info, nullptr, nullptr), 0);
    EXPECT_EQ(static_cast<int32_t>(info.width), c.width);
    EXPECT_EQ(static_cast<int32_t>(info.height), c.height);
    Image_destroy(image);
  }
  // Clears the global so that streams opened by a later test do not answer with the last hint.
  gHint = nullptr;
}

// ---- The registry ----

uint32_t gInitialised = 0;
long countInitialise(WenaxContext *) {
  ++gInitialised;
  return 0;
}

class RegistryTest : public image_test::ImageTest {};

TEST_F(RegistryTest, DuplicatesAreDroppedAndTheSixteenthIsRefused) {
  int before = 0;
  for (Image_DecoderOps *ops : subsystem()->registry) before += ops != nullptr;
  EXPECT_EQ(before, 5) << "the built-in decoders: GIF, JPEG, BMP, PNG and TIFF";
  // A second copy of a built-in decoder, given its own initialise function. Registration reports
  // success, but the count staying at 0 shows that the copy was dropped and not started.
  Image_DecoderOps *dup = Image_Bmp_getDecoder();
  gInitialised = 0;
  dup->initialise = countInitialise;
  EXPECT_EQ(Image_registerDecoder(ctx_, dup), 0);
  EXPECT_EQ(gInitialised, 0u);
  int slot = 0;
  // The loop ends at the first refusal, so slot holds the number of tables accepted. If none were
  // refused it would reach Image_RegistrySlots and fail the comparison below.
  for (; slot < Image_RegistrySlots; ++slot) {
    auto *ops = static_cast<Image_DecoderOps *>(Pal_Mem_calloc(1, sizeof(Image_DecoderOps)));
    ops->recognise = TestDecoder::recognise;
    ops->initialise = countInitialise;
    long err = Image_registerDecoder(ctx_, ops);
    if (err != 0) {
      EXPECT_EQ(err, Image_Err_RegistryFull);
      break;
    }
  }
  EXPECT_EQ(slot, Image_RegistrySlots - before);
  // The count equals the number accepted, so the refused decoder was not initialised.
  EXPECT_EQ(gInitialised, static_cast<uint32_t>(Image_RegistrySlots - before));
  // A null table, as a failed allocation would give, is reported as lack of memory, so a caller
  // can pass on an allocation result unchecked.
  EXPECT_EQ(Image_registerDecoder(ctx_, nullptr), Image_Err_NoMemory);
}

// Eleven bytes of a real bitmap must score 0 although the signature is there; the complete file
// scores 100 with type 4. A score of 0 goes with type -1.
TEST_F(RegistryTest, PublicRecogniserNeedsTwelveBytes) {
  const std::string bmp = smallBmp();
  struct Case {
    std::string bytes;
    int32_t score, type;
  } cases[] = {{bmp.substr(0, 11), 0, -1}, {bmp, 100, 4}, {std::string(20, 'x'), 0, -1}};
  for (const Case &c : cases) {
    File *f = fileWith(c.bytes, "r.bin");
    ASSERT_NE(f, nullptr);
    int32_t score = -1, type = -1;
    EXPECT_EQ(Image_recogniseFile(ctx_, f, &score, &type), 0);
    EXPECT_EQ(score, c.score);
    EXPECT_EQ(type, c.type);
    File_close(f);
  }
  // The pass's recogniser still scores fewer bytes.
  Image *image = imageOfBytes(bmp.substr(0, 11), "short.bmp");
  // The error comes from the bitmap decoder, which shows that the 11 bytes were recognised in the
  // pass. Otherwise it would be Image_Err_Unrecognised.
  decode(image);
  EXPECT_EQ(Image_getLastFatalError(image), Bmp_Err_Truncated);
  Image_destroy(image);
}

TEST(ImageMimeType, CodesOfFormats) {
  const std::pair<uint32_t, int32_t> cases[] = {{2, 4}, {4, 10}, {5, 17}, {9, 27}, {12, 68}, {3, 69}, {13, 69}, {0, 69}};
  for (auto [id, code] : cases) EXPECT_EQ(Image_getMimeType(id), code) << id;
}

}  // namespace

namespace {

// A decoder of "TESTSTR" files that writes 64 × 48 pixels in stripes of 8 rows; each 2 × 2 block of the
// picture has one value, so one post halving keeps every value.
struct StripeDecoder {
  static long recognise(int32_t *score, Image_EventFn, void *, const uint8_t *b, size_t n, uint32_t) {
    *score = n >= 7 && std::memcmp(b, "TESTSTR", 7) == 0 ? 100 : 0;
    return 0;
  }
  // Puts the block row in bits 11 to 15 and the block column in bits 5 to 10. Columns reach 31 and
  // rows 23, so nothing is cut off and the values are all different; column 3, row 2 gives 4096 +
  // 96 = 4192.
  static uint16_t valueAt(uint32_t x, uint32_t y) { return static_cast<uint16_t>((y & 31) << 11 | (x & 63) << 5); }
  static long convert(WenaxContext *, void *, void *, EStream *, Image_DecodeContext *dc, Image_ConvertParams *p) {
    // The null pointer means that the decoder offers no halvings of its own, so any reduction has
    // to be made from the full-size stripes after they are filled.
    long err = Image_Decoder_setDimensions(dc, 64, 48, 72, 8, 3, nullptr, 0);
    if (err == 0) err = Image_Decoder_stripeBitmap(dc, p->preferredFormat, p->alphaFormat, 0, 0, nullptr);
    if (err != 0) return err;
    // The loop advances by the number of rows each stripe really has. The test for zero rows
    // inside it keeps it from running forever.
    for (uint32_t row = 0; row < dc->decodeHeight;) {
      Wasp_Bitmap *colour = nullptr, *alpha = nullptr;
      uint32_t rows = 0;
      Image_Decoder_getStripe(dc, &colour, &alpha, row, &rows);
      if (colour == nullptr || rows == 0) return 99;
      for (uint32_t r = 0; r < rows; ++r)
        for (int32_t x = 0; x < colour->width; ++x) {
          uint16_t v = valueAt(static_cast<uint32_t>(x) >> 1, (row + r) >> 1);
          // The row offset is computed as a signed 64-bit value: r is unsigned, and multiplying it
          // directly would turn a negative stride into a large positive one. The factor 2 assumes
          // a 16-bit pixel format.
          std::memcpy(colour->pixels + int64_t{r} * colour->stride + 2 * x, &v, 2);
        }
      // The filled stripe goes back before its rows are reported as decoded; reductions of the
      // picture depend on the returned pixels.
      Image_Decoder_returnStripe(dc, colour, alpha);
      if ((err = Image_Decoder_moreDecoded(dc, 0, static_cast<int32_t>(row), 64, static_cast<int32_t>(rows))) != 0)
        return err;
      row += rows;
    }
    return 0;
  }
  static uint32_t format() { return 78; }
  static Image_DecoderOps *make() {
    auto *ops = static_cast<Image_DecoderOps *>(Pal_Mem_calloc(1, sizeof(Image_DecoderOps)));
    ops->recognise = recognise;
    ops->getDimensions = [](WenaxContext *, void *, EStream *, Image_DecodeContext *dc, Image_EventFn, void *) {
      return Image_Decoder_setDimensions(dc, 64, 48, 72, 8, 3, nullptr, 0);
    };
    ops->convert = convert;
    ops->formatInfo = format;
    return ops;
  }
};

class StripeTest : public image_test::ImageTest {};

TEST_F(StripeTest, PostHalvingsReduceEachStripe) {
  ASSERT_EQ(Image_registerDecoder(ctx_, StripeDecoder::make()), 0);
  struct Case {
    uint32_t threshold, width, height, shift;
  } cases[] = {{50, 32, 24, 1}, {0, 64, 48, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.threshold);
    subsystem()->threshold = c.threshold;
    Image *image = imageOfBytes("TESTSTR", "s.str", Image_Flag_Synchronous | Image_Flag_Recognise | Image_Flag_Subsample);
    Decoded d = decode(image);
    ASSERT_EQ(d.kind, Image_Failure_None) << Image_getLastFatalError(image);
    ASSERT_EQ(d.width, c.width);
    ASSERT_EQ(d.height, c.height);
    EXPECT_EQ(d.level, c.shift);
    size_t bad = 0;
    // After one halving output pixel x is block x, as x << 1 >> 1 = x; at full size two
    // neighbouring pixels share block x >> 1. Mismatches are counted so that a fault gives one
    // message, not one for each pixel.
    for (uint32_t y = 0; y < c.height; ++y)
      for (uint32_t x = 0; x < c.width; ++x)
        bad += d.pixels[y * c.width + x] != StripeDecoder::valueAt(x << c.shift >> 1, y << c.shift >> 1);
    EXPECT_EQ(bad, 0u);
    Image_destroy(image);
  }
}

}  // namespace

namespace {

// A decoder that runs out of memory below level 2: the pass tries again one level coarser each time.
uint32_t gRetryCalls = 0;
long retryRecognise(int32_t *score, Image_EventFn, void *, const uint8_t *b, size_t n, uint32_t) {
  *score = n >= 5 && std::memcmp(b, "RETRY", 5) == 0 ? 100 : 0;
  return 0;
}
long retryConvert(WenaxContext *, void *, void *, EStream *, Image_DecodeContext *dc, Image_ConvertParams *p) {
  ++gRetryCalls;
  uint32_t levels = 3;
  // The variable goes in as the number of halvings offered and comes back as the level chosen for
  // this attempt. The shortage below is simulated from that level; no allocation has to fail.
  long err = Image_Decoder_setDimensions(dc, 64, 32, 72, 0, 3, &levels, 0);
  if (err != 0) return err;
  if (levels < 2) return Image_Err_NoMemory;
  Wasp_Bitmap *colour = nullptr;
  return Image_Decoder_getBitmap(dc, &colour, p->preferredFormat, nullptr, p->alphaFormat, 0);
}
uint32_t retryFormat() { return 81; }

class RetryTest : public image_test::ImageTest {};

TEST_F(RetryTest, OutOfMemoryRetriesOneLevelCoarser) {
  auto *ops = static_cast<Image_DecoderOps *>(Pal_Mem_calloc(1, sizeof(Image_DecoderOps)));
  ops->recognise = retryRecognise;
  ops->getDimensions = [](WenaxContext *, void *, EStream *, Image_DecodeContext *dc, Image_EventFn, void *) {
    return Image_Decoder_setDimensions(dc, 64, 32, 72, 0, 3, nullptr, 0);
  };
  ops->convert = retryConvert;
  ops->formatInfo = retryFormat;
  ASSERT_EQ(Image_registerDecoder(ctx_, ops), 0);
  // From level 0 the attempts run at levels 0, 1 and 2, which makes three calls and a width of 64
  // / 4 = 16. A maximum of 1 ends after two calls without a picture, and with threshold
  // subsampling the first failure is final.
  struct Case {
    const char *name;
    bool subsample;
    uint32_t maxLevel;
    int32_t kind;
    uint32_t calls, width;
  } cases[] = {
      {"retried up to level 2", false, 3, Image_Failure_None, 3, 16},
      {"the range ends first", false, 1, Image_Failure_None, 2, 0},
      {"threshold subsampling never retries", true, 3, Image_Failure_None, 1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The flag belongs to the subsystem and outlasts the image, so each case sets or clears it
    // explicitly.
    if (c.subsample) subsystem()->flags |= Image_Subsystem_Subsample;
    else subsystem()->flags &= ~Image_Subsystem_Subsample;
    Image *image = imageOfBytes("RETRY", "r.img");
    // Reset after the image has been created, so that the count covers only the attempts of the
    // pass below.
    gRetryCalls = 0;
    Decoded d = pass(image, 0, c.maxLevel);
    EXPECT_EQ(d.err, 0);
    EXPECT_EQ(gRetryCalls, c.calls);
    EXPECT_EQ(d.width, c.width);
    if (c.width == 0) {
      EXPECT_EQ(d.outOfMemory, 1) << "a ready image reports the shortage and stays ready";
    }
    EXPECT_EQ(instanceOf(image)->state, Image_State_Ready);
    Image_destroy(image);
  }
}

}  // namespace
