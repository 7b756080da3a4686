// What a handle can ask and be told without claiming pixels: information and flags, the encoded source,
// the size behind a URL, callbacks, waiting, and stopping or halting one handle while others go on.
#include <atomic>

#include "fs/estream.h"
#include "image/claim.h"
#include "image_test_support.h"

namespace {

// Builds an uncompressed 24-bit BMP in memory: 14 bytes of file header, 40 of picture header, then
// rows filled with 0x40. The decoder tests compare sizes and bytes against it, so every size field
// must agree with what is appended.
std::string bmpOf(int32_t w, int32_t h) {
  std::string f = "BM";
  // Rows are padded to a multiple of four bytes: a width of 3 needs 9 bytes and takes 12, a width
  // of 5 needs 15 and takes 16.
  const uint32_t stride = (static_cast<uint32_t>(w) * 3 + 3) & ~3u;
  image_test::put32(f, 54 + stride * static_cast<uint32_t>(h));
  image_test::put32(f, 0);
  image_test::put32(f, 54);
  image_test::put32(f, 40);
  image_test::put32(f, static_cast<uint32_t>(w));
  image_test::put32(f, static_cast<uint32_t>(h));
  image_test::put16(f, 1);
  image_test::put16(f, 24);
  // The remaining header fields are all zero; these 24 bytes bring the 30 written so far to the 54
  // promised as the pixel offset.
  f.append(24, '\0');
  f.append(size_t{stride} * static_cast<uint32_t>(h), '\x40');
  return f;
}

// Filled by both callbacks below through their data pointer. The width and height come from
// whichever ran last, so a test resets the whole struct before counting the next step.
struct Calls {
  int changed = 0, resized = 0;
  int32_t width = 0, height = 0;
};
void onChanged(void *d, int32_t, int32_t, int32_t w, int32_t h) {
  auto *c = static_cast<Calls *>(d);
  ++c->changed;
  c->width = w;
  c->height = h;
}
void onResized(void *d, int32_t w, int32_t h, int32_t) {
  auto *c = static_cast<Calls *>(d);
  ++c->resized;
  c->width = w;
  c->height = h;
}
// Code 77 answers through the out pointer and code 78 through the return value, so the test can
// tell that both ways back reach the caller of Image_meta.
long echoMeta(void *, int32_t code, void *, void *out) {
  if (code == 77 && out != nullptr) *static_cast<int32_t *>(out) = 1234;
  return code == 78 ? 42 : 0;
}

class InfoTest : public image_test::ImageTest {};

// The start flag must go through the constructor, because SetUp passes it to Image_initialise
// before a test body runs.
class NoWorkersTest : public image_test::ImageTest {
 protected:
  NoWorkersTest() : image_test::ImageTest(Image_Start_NoWorkers) {}
};

// Follows the state flags through a picture that decodes and one that no decoder recognises.
// Complete is set for both, so it tells that the work is over and not that it succeeded; NotReady
// is what separates them.
TEST_F(InfoTest, FlagsFollowTheState) {
  Image *image = imageOfBytes(bmpOf(3, 2), "f.bmp");
  uint32_t flags = 0;
  Image_Info info{};
  Image_SubimageInfo sub{};
  ASSERT_EQ(Image_getInfo(image, &info, &sub, &flags), 0);
  EXPECT_EQ(info.width, 3u);
  EXPECT_EQ(info.height, 2u);
  EXPECT_EQ(info.resolution, 72u);
  EXPECT_EQ(sub.index, 0u);
  EXPECT_EQ(flags & (Image_Info_NotReady | Image_Info_Complete | Image_Info_Drawable),
            Image_Info_Complete | Image_Info_Drawable)
      << "decoded by the creation's prefetch";
  EXPECT_NE(flags & Image_Flag_Synchronous, 0u);
  decode(image);
  ASSERT_EQ(Image_getInfo(image, nullptr, nullptr, &flags), 0);
  EXPECT_EQ(flags & (Image_Info_NotReady | Image_Info_Complete | Image_Info_Drawable),
            Image_Info_Complete | Image_Info_Drawable);
  EXPECT_EQ(flags & Image_DecoderFlag_MayHaveAlpha, 0u) << "BMP pictures drop their alpha";
  Image_destroy(image);

  Image *bad = imageOfBytes("not a picture at all", "bad.bin");
  ASSERT_EQ(Image_getInfo(bad, nullptr, nullptr, &flags), 0);
  EXPECT_EQ(flags & (Image_Info_NotReady | Image_Info_Complete | Image_Info_Drawable),
            Image_Info_NotReady | Image_Info_Complete | Image_Info_Drawable);
  EXPECT_EQ(Image_getDecodeSuccess(bad), 0);
  EXPECT_EQ(Image_getLastFatalError(bad), Image_Err_Unrecognised);
  Image_destroy(bad);
}

TEST_F(InfoTest, ScaleQualityAndMeta) {
  // The 32-bit format gives 0 even at ten times the width. For b5g6r5, 10 to 15 gives 1, and 10 to
  // 21 on either axis alone is enough for 2.
  EXPECT_EQ(Image_Internal_getScaleQuality(10, 10, 100, 10, Wasp_Format_R8G8B8X8), 0);
  EXPECT_EQ(Image_Internal_getScaleQuality(10, 10, 15, 15, Wasp_Format_B5G6R5), 1);
  EXPECT_EQ(Image_Internal_getScaleQuality(10, 10, 21, 10, Wasp_Format_B5G6R5), 2);
  EXPECT_EQ(Image_Internal_getScaleQuality(10, 10, 10, 21, Wasp_Format_B5G6R5), 2);
  qz_test::writeFile(path("m.bmp"), bmpOf(1, 1));
  File *f = openFile(path("m.bmp"), File_Flag_Read);
  Image *image = nullptr;
  ASSERT_EQ(Image_createFromFile(ctx_, f, echoMeta, this, 0, 0, Image_Flag_Synchronous | Image_Flag_Recognise, &image),
            0);
  int32_t out = 0;
  EXPECT_EQ(Image_meta(image, 77, nullptr, &out), 0);
  EXPECT_EQ(out, 1234);
  EXPECT_EQ(Image_meta(image, 78, nullptr, nullptr), 42);
  // A claim made by hand with nothing but its instance set, which is all this query needs while
  // the handle is null. It borrows the instance from the image, so it is not released and must not
  // be used after the destroy.
  Image_Claim claim{};
  claim.instance = instanceOf(image);
  Image_Info info{};
  EXPECT_EQ(Image_getInfoClaimed(nullptr, &claim, &info, nullptr, nullptr), 0);
  EXPECT_EQ(info.width, 1u);
  Image_destroy(image);
}

// The damaged case keeps the BM signature but ends after 20 bytes, inside the picture header. It
// still counts as found and reports 30 by 30, the same width that an image not yet decoded gives
// in HaltedHandlesReportNothing.
TEST_F(InfoTest, InfoFromUrl) {
  struct Case {
    const char *name;
    std::string bytes;
    int found;
    uint32_t width, height;
  } cases[] = {
      {"bmp", bmpOf(5, 4), 1, 5, 4}, {"text", std::string(40, 't'), 0, 0, 0}, {"damaged", bmpOf(5, 4).substr(0, 20), 1, 30, 30}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    qz_test::writeFile(path(c.name), c.bytes);
    Url *u = urlOf(path(c.name));
    // Starting at 9, a value no case expects, shows that the call writes all three results,
    // including the zeros for the text file.
    uint32_t w = 9, h = 9;
    int found = 9;
    EXPECT_EQ(Image_getInfoFromUrl(ctx_, u, &w, &h, &found), 0);
    EXPECT_EQ(found, c.found);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    Url_destroy(u);
  }
  // The query must leave no instance linked in the subsystem.
  EXPECT_EQ(subsystem()->head, nullptr);
}

TEST_F(InfoTest, SourceStreamHoldsTheEncodedBytes) {
  const std::string bytes = bmpOf(2, 2);
  qz_test::writeFile(path("s.bmp"), bytes);
  Url *u = urlOf(path("s.bmp"));
  Image *image = nullptr;
  ASSERT_EQ(Image_create(ctx_, u, nullptr, 0, nullptr, nullptr, 0, 0, Image_Flag_Recognise, &image), 0);
  // The caller owns the URL it gets here and destroys it separately from the one used for
  // creation.
  Url *copy = Image_getUrl(image);
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(Url_cmpEquivalent(copy, u));
  Url_destroy(copy);
  EStream *stream = nullptr;
  uint32_t format = 0;
  // Preset to 1 so that the 0 expected below must have been written by the call; this image was
  // created without an event callback.
  int hasEvent = 1;
  ASSERT_EQ(Image_getSource(image, &stream, &format, &hasEvent), 0);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(format, Image_Format_Bmp);
  EXPECT_EQ(hasEvent, 0);
  std::string got;
  // The byte is kept as an int until the sign is tested, so that a 0xFF byte is not taken for the
  // negative end value.
  for (int c; (c = EStream_getByte(stream)) >= 0;) got.push_back(static_cast<char>(c));
  EXPECT_EQ(got, bytes);
  EStream_destroy(stream);
  EXPECT_EQ(Image_wait(image, 1), 0);
  EXPECT_EQ(Image_wait(image, 0), 0);
  Image_destroy(image);
  Url_destroy(u);
}

// A file handed over at creation is read to its end by the decode, which closes it (flag 0x8000 marks the
// instance not cached): the source's bytes come again from the file's URL, and a memory file has none.
TEST_F(InfoTest, AFileSourceGivesItsBytesAgainAfterTheDecode) {
  const std::string bytes = bmpOf(3, 2);
  qz_test::writeFile(path("f.bmp"), bytes);
  File *f = openFile(path("f.bmp"), File_Flag_Read);
  ASSERT_NE(f, nullptr);
  Image *image = nullptr;
  ASSERT_EQ(Image_createFromFile(ctx_, f, nullptr, nullptr, 0, 0,
                                 Image_Flag_Synchronous | Image_Flag_Recognise | Image_Flag_KeepStream, &image),
            0);
  Wasp_Bitmap *colour = nullptr;
  Image_Claim *claim = nullptr;
  ASSERT_EQ(Image_claim(image, Wasp_Format_B5G6R5, Wasp_Format_G8, nullptr, nullptr, 0, nullptr, &colour, nullptr,
                        nullptr, &claim),
            0);
  ASSERT_NE(colour, nullptr);
  Image_release(nullptr, claim);
  EXPECT_EQ(instanceOf(image)->stream, nullptr);
  // Two rounds, because reading one stream to its end and destroying it must not use up the source
  // for the next call.
  for (int pass = 0; pass < 2; ++pass) {
    EStream *stream = nullptr;
    uint32_t format = 0;
    ASSERT_EQ(Image_getSource(image, &stream, &format, nullptr), 0);
    ASSERT_NE(stream, nullptr) << pass;
    EXPECT_EQ(format, Image_Format_Bmp);
    std::string got;
    for (int c; (c = EStream_getByte(stream)) >= 0;) got.push_back(static_cast<char>(c));
    EXPECT_EQ(got, bytes) << pass;
    EStream_destroy(stream);
  }
  Image_destroy(image);

  File *memory = nullptr;
  uint32_t granted = 0;
  ASSERT_EQ(File_openMemFss(bytes.data(), bytes.size(), 0, File_Flag_Read, &memory, &granted, ctx_), 0);
  ASSERT_EQ(Image_createFromFile(ctx_, memory, nullptr, nullptr, 0, 0,
                                 Image_Flag_Synchronous | Image_Flag_Recognise | Image_Flag_KeepStream, &image),
            0);
  ASSERT_EQ(Image_claim(image, Wasp_Format_B5G6R5, Wasp_Format_G8, nullptr, nullptr, 0, nullptr, &colour, nullptr,
                        nullptr, &claim),
            0);
  Image_release(nullptr, claim);
  EStream *stream = nullptr;
  // A source that cannot be had again is no error: the call returns 0 with a null stream, so
  // callers have to test the pointer as well as the result.
  EXPECT_EQ(Image_getSource(image, &stream, nullptr, nullptr), 0);
  EXPECT_EQ(stream, nullptr);
  EStream_destroy(stream);
  Image_destroy(image);
}

// Synchronous images report through their callbacks when no workers run.
TEST_F(NoWorkersTest, CallbacksOfSynchronousImages) {
  Image *image = imageOfBytes(bmpOf(6, 5), "c.bmp");
  Calls calls;
  // Registering on an image that is already decoded calls both callbacks at once, before the
  // function returns.
  ASSERT_EQ(Image_setCallBackFunctions(image, onChanged, onResized, &calls), 0);
  EXPECT_EQ(calls.resized, 1);
  EXPECT_EQ(calls.changed, 1);
  EXPECT_EQ(calls.width, 6) << "the size that the creation's prefetch found";
  calls = {};
  decode(image);
  EXPECT_EQ(calls.resized, 0) << "a ready instance decodes in the claiming thread without callbacks";
  Image_destroy(image);
}

// ---- Stopping and halting, with sources the workers may not start on ----

int neverReady(WenaxContext *, ImageSource *) { return 0; }

// Workers do run here, but each source is made to say that it is not ready, which holds the
// instance in the queued state while a test stops or halts its handles.
class QueuedTest : public image_test::ImageTest {
 protected:
  Image *queued(Url *u, long (*event)(void *, int32_t, void *, void *) = nullptr, void *data = nullptr) {
    ImageSource *src = nullptr;
    EXPECT_EQ(ImageSourceUrl_create(ctx_, u, nullptr, 0, &src), 0);
    if (src == nullptr) return nullptr;
    // The hook has to be replaced before the source is handed to Image_Internal_create, since a
    // worker could take up the instance from then on.
    src->ready = neverReady;
    Image *image = nullptr;
    EXPECT_EQ(Image_Internal_create(ctx_, src, nullptr, 0, event, data, 0, 0, Image_Flag_Recognise, 0, 1, &image), 0);
    return image;
  }
};

// Counts event code 0, which the tests below see once for a shared instance, when its last handle
// goes, and not once for each handle.
long countGone(void *data, int32_t code, void *, void *) {
  if (code == 0) ++*static_cast<int *>(data);
  return 0;
}

// Stopping one of two handles moves it to a failed instance of its own, while the other keeps the
// queued one untouched.
TEST_F(QueuedTest, StopLeavesOtherHandlesOnTheSource) {
  ASSERT_EQ(subsystem()->workerCount, Image_WorkerCount);
  qz_test::writeFile(path("q.bmp"), bmpOf(4, 4));
  Url *u = urlOf(path("q.bmp"));
  int gone = 0;
  Image *a = queued(u, countGone, &gone), *b = queued(u, countGone, &gone);
  // Equal ids show that two separately created sources with the same URL ended in one instance.
  ASSERT_EQ(Image_getId(a), Image_getId(b));
  Image_Imdec *shared = instanceOf(b);
  EXPECT_EQ(shared->state, Image_State_Queued);
  uint32_t flags = 0;
  ASSERT_EQ(Image_getInfo(a, nullptr, nullptr, &flags), 0);
  EXPECT_NE(flags & Image_Info_NotReady, 0u);
  EXPECT_EQ(flags & Image_Info_Complete, 0u);

  Calls calls;
  ASSERT_EQ(Image_setCallBackFunctions(a, onChanged, onResized, &calls), 0);
  EXPECT_EQ(calls.resized, 1) << "an instance that is not synchronous reports at once";
  calls = {};
  ASSERT_EQ(Image_stop(a), 0);
  EXPECT_NE(Image_getId(a), Image_getId(b));
  EXPECT_EQ(instanceOf(b), shared);
  EXPECT_EQ(shared->state, Image_State_Queued);
  EXPECT_EQ(instanceOf(a)->state, Image_State_Failed);
  EXPECT_EQ(Image_getDecodeSuccess(a), 0);
  EXPECT_EQ(calls.changed, 1);
  EXPECT_EQ(calls.resized, 1) << "the dimensions were not known before";
  EXPECT_EQ(gone, 0);
  Image_destroy(a);
  Image_destroy(b);
  EXPECT_EQ(gone, 1) << "the replacement has no event callback";
  Url_destroy(u);
}

// Halting detaches a handle from its instance but does not free it, so it still has to be
// destroyed. Queries on it return neutral values, and a second halt changes nothing.
TEST_F(QueuedTest, HaltedHandlesReportNothing) {
  qz_test::writeFile(path("h.bmp"), bmpOf(4, 4));
  Url *u = urlOf(path("h.bmp"));
  int gone = 0;
  Image *a = queued(u, countGone, &gone), *b = queued(u, countGone, &gone);
  Image_halt(a);
  Image_Info info{};
  // A marker: the query on the halted handle returns 0 yet leaves the struct as it was, so success
  // alone does not mean that it was filled.
  info.width = 77;
  EXPECT_EQ(Image_getInfo(a, &info, nullptr, nullptr), 0);
  EXPECT_EQ(info.width, 77u);
  EXPECT_EQ(Image_getId(a), 0u);
  EXPECT_EQ(Image_getDecodeSuccess(a), 0);
  EXPECT_EQ(gone, 0);
  ASSERT_EQ(Image_getInfo(b, &info, nullptr, nullptr), 0);
  EXPECT_EQ(info.width, 30u);
  // The last handle on the instance goes here, so the event arrives now; halting and destroying
  // the other one afterwards must not raise the count again.
  Image_destroy(b);
  EXPECT_EQ(gone, 1);
  Image_halt(a);
  Image_destroy(a);
  EXPECT_EQ(gone, 1);
  Url_destroy(u);
}

}  // namespace
