// The library's start-up installs the document model's tables of paths, bitmaps, images, fonts, files and
// agents: the primitives that need them build their objects, clip paths copy, pictures load, text goes to
// a text-output file, and an on-demand text document closes its file when it ends.
#include <gtest/gtest.h>
#include <dirent.h>

#include <filesystem>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "animtiming/timing_tree.h"
#include "edr/cde.h"
#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/events.h"
#include "edr/groupdata.h"
#include "edr/primitives.h"
#include "edr/services.h"
#include "edr/style.h"
#include "fs/file.h"
#include "fs/filepath.h"
#include "image/image.h"
#include "model_services.h"
#include "pal/context.h"
#include "pal/event.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "properties/properties.h"
#include "tavelo_fixture.h"
#include "url/url.h"
#include "wasp/bitmap.h"
#include "wasp/path.h"

namespace {

// Counts the entries of /proc/self/fd, which include ".", ".." and the descriptor opendir itself
// holds. That surplus is the same on each call, so a result means something only when compared
// with another one. Gives 0 where the directory cannot be opened.
int openDescriptors() {
  int n = 0;
  if (DIR *d = opendir("/proc/self/fd")) {
    while (readdir(d) != nullptr) n++;
    closedir(d);
  }
  return n;
}

// A 2 by 1 BMP of 24-bit pixels (rows padded to 4 bytes).
std::string tinyBmp() {
  std::string b;
  // Appends the lowest n bytes of v, least significant first: le(54, 4) gives 36 00 00 00 in hex.
  auto le = [&b](uint32_t v, int n) {
    for (int i = 0; i < n; i++) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  b += "BM";
  // The file's size: 14 bytes of file header, 40 of info header and 8 of pixels make 62. The pixel
  // offset two lines down is the same sum without the pixels, 54. All three sizes must change
  // together with the picture.
  le(14 + 40 + 8, 4);
  le(0, 4);
  le(14 + 40, 4);
  le(40, 4);
  // Width 2, then height 1. The queued load test waits for exactly these two numbers.
  le(2, 4);
  le(1, 4);
  le(1, 2);
  le(24, 2);
  le(0, 4);
  // Two pixels of 3 bytes are 6, padded to the next multiple of 4: 8.
  le(8, 4);
  // Pixels per metre, across and down: 2835 * 0.0254 is about 72 dots per inch.
  le(2835, 4);
  le(2835, 4);
  le(0, 4);
  le(0, 4);
  // The length is given because the literal holds zero bytes; without it the string would end at
  // the first one. Six bytes are pixels and the last two are row padding.
  b += std::string("\x00\x00\xff\xff\x00\x00\x00\x00", 8);
  return b;
}

// A file that cannot be opened reads as an empty string, so a caller searching for text fails on
// the search.
std::string readAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Gives each test an empty document and a handle on its root, made in the library's own context.
class ModelServices : public tavelotest::Library {
 protected:
  void SetUp() override {
    // The base class goes first, since lib_ must exist before its context is read.
    tavelotest::Library::SetUp();
    ctx_ = lib_->context;
    ASSERT_EQ(Edr_create(ctx_, &doc_, &root_), 0);
  }
  void TearDown() override {
    // A null doc_ means the test has already ended the document. Otherwise the root handle is
    // released while its document still exists, and the document goes before the library whose
    // context it uses.
    if (doc_ != nullptr) {
      Edr_Obj_releaseHandle(doc_, root_);
      Edr_destroy(doc_);
    }
    tavelotest::Library::TearDown();
  }

  // The URL returned is the caller's. The check is an EXPECT because gtest's ASSERT macros return
  // void and cannot stand in a function that returns a value.
  Url *fileUrl(const std::string &path) {
    Url *url = nullptr;
    EXPECT_EQ(Url_fromFilename(path.c_str(), &url, 0), 0);
    return url;
  }
  // Gives the open file to the caller, or null when the open left none. The URL serves only for
  // the opening and is destroyed here.
  File *openForReading(const std::string &path) {
    Url *url = fileUrl(path);
    File *f = nullptr;
    uint32_t flags = 0;
    EXPECT_EQ(File_open(url, File_Flag_Read, &f, &flags, ctx_), 0);
    Url_destroy(url);
    return f;
  }

  WenaxContext *ctx_ = nullptr;
  // A test that destroys the document itself must release root_ first and then set this to null,
  // or TearDown would destroy it a second time.
  Edr *doc_ = nullptr;
  Edr_Object *root_ = nullptr;
};

// A box from 0 to 0x10000 on both axes whatever the resolution, so two squares differ only in the
// units they claim. The path primitive takes 0x10000 and refuses 96.
Wasp_Path *square(int32_t resolution) {
  Wasp_Path *p = nullptr;
  EXPECT_EQ(Wasp_Path_create(&p, resolution), 0);
  BoundingBox b = {0, 0, 0x10000, 0x10000};
  EXPECT_EQ(Wasp_Path_box(p, &b), 0);
  return p;
}

TEST_F(ModelServices, ThePathPrimitiveBuildsAPathObject) {
  Edr_Object *obj = nullptr;
  // The path is made in the argument list and the test keeps no pointer to it, so it is the
  // primitive's from here on.
  ASSERT_EQ(Edr_Primitive_path(doc_, root_, Edr_InsertPosition_LastChild, &obj, square(0x10000)), 0);
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(Edr_getObjectType(obj), static_cast<uint32_t>(Edr_ObjectType_Path));
  const auto *packed = static_cast<const Wasp_Path *>(Edr_getPathData(obj));
  EXPECT_GT(packed->count, 0);
  BoundingBox box{};
  ASSERT_EQ(Wasp_Path_getRawBoundingBox(nullptr, packed, &box), 0);
  // The far edge of the source square, which shows that the coordinates came through into the
  // object's own path data.
  EXPECT_EQ(box.x1, 0x10000);
  Edr_Obj_releaseHandle(doc_, obj);

  // A path in other units is refused, an empty one makes nothing; both are freed.
  Edr_Object *none = reinterpret_cast<Edr_Object *>(0x1);
  // The out slot starts at address 1, which is never dereferenced. Unlike null, it can tell a slot
  // left alone from one that was cleared. It passes through both calls, so the last check covers
  // the refused path as well as the empty one.
  EXPECT_EQ(Edr_Primitive_path(doc_, root_, Edr_InsertPosition_LastChild, &none, square(96)), edr_err::kNotUnitPath);
  Wasp_Path *empty = nullptr;
  ASSERT_EQ(Wasp_Path_create(&empty, 0x10000), 0);
  EXPECT_EQ(Edr_Primitive_path(doc_, root_, Edr_InsertPosition_LastChild, &none, empty), 0);
  EXPECT_EQ(none, reinterpret_cast<Edr_Object *>(0x1)) << "an empty path leaves the out slot alone";
}

TEST_F(ModelServices, AClipPathValueCopiesIntoItsOwnPath) {
  Edr_Style_Property clip;
  Edr_Style_setPropertyPath(&clip, Edr_Style_PropertyType_WenaxClipPath, square(0x10000));
  Edr_Style_Property copy{};
  ASSERT_EQ(Edr_Style_copyProperty(&copy, &clip), 0);
  EXPECT_EQ(copy.value, clip.value);
  ASSERT_NE(copy.data.pointer, nullptr);
  // Each property destroys its own path below; a shared pointer would be freed twice. The equal
  // counts on the next line show that the contents were copied and not just a new path made.
  EXPECT_NE(copy.data.pointer, clip.data.pointer);
  EXPECT_EQ(static_cast<Wasp_Path *>(copy.data.pointer)->count, static_cast<Wasp_Path *>(clip.data.pointer)->count);
  Edr_Style_destroyProperty(&copy);
  Edr_Style_destroyProperty(&clip);
}

TEST_F(ModelServices, BitmapObjectsFreeTheirPixelsWithTheDocument) {
  Wasp_Bitmap *colour = nullptr, *alpha = nullptr;
  ASSERT_EQ(Wasp_Bitmap_create(&colour, 16, 16, Wasp_Format_R8G8B8X8, 96), 0);
  ASSERT_EQ(Wasp_Bitmap_create(&alpha, 16, 16, Wasp_Format_G8, 96), 0);
  Edr_Object *obj = nullptr;
  ASSERT_EQ(Edr_Primitive_bitmap(doc_, root_, Edr_InsertPosition_LastChild, &obj, colour, alpha), 0);
  ASSERT_NE(obj, nullptr);
  // Destroyed objects wait on the unattached list; the document's end purges them, pixels and all (the
  // sanitizer build's leak check sees any left).
  ASSERT_EQ(Edr_Obj_destroy(doc_, obj), 0);
}

// The starting values differ from what the tests expect (code 0 and a null in), so a match proves
// that the callback wrote them.
struct DoneCall {
  int calls = 0;
  int32_t code = -1;
  void *in = reinterpret_cast<void *>(1);
};
// Adds to the count and keeps the arguments of the latest call only.
long onDone(void *data, int32_t code, void *in, void *) {
  auto *d = static_cast<DoneCall *>(data);
  d->calls++;
  d->code = code;
  d->in = in;
  return 0;
}

TEST_F(ModelServices, ImagePrimitivesMakeImageObjects) {
  Wasp_Bitmap *colour = nullptr;
  ASSERT_EQ(Wasp_Bitmap_create(&colour, 4, 4, Wasp_Format_R8G8B8X8, 96), 0);
  Image *image = nullptr;
  ASSERT_EQ(Image_createFromWaspBitmap(ctx_, colour, nullptr, nullptr, nullptr, &image), 0);
  Edr_Object *fromHandle = nullptr;
  ASSERT_EQ(Edr_Primitive_imageHandle(doc_, root_, Edr_InsertPosition_LastChild, &fromHandle, image), 0);
  ASSERT_NE(fromHandle, nullptr);
  // The object holds the very image it was given, not a copy.
  EXPECT_EQ(Edr_getImageUrlData(fromHandle)->image, image);
  Edr_Obj_releaseHandle(doc_, fromHandle);

  std::string bmp = tempFile("primitive.bmp", tinyBmp());
  // The image calls its event callback again when it goes, with the document, after this body.
  static DoneCall done;
  done = DoneCall{};
  Edr_Object *fromFile = nullptr;
  // The 144 is deliberately unlike the roughly 72 dots per inch in the BMP's header, so the
  // resolution read back below can only have come from this argument.
  ASSERT_EQ(Edr_Primitive_imageFile(doc_, root_, Edr_InsertPosition_LastChild, &fromFile, openForReading(bmp), 144,
                                    onDone, &done, 0, 0, Image_Flag_Synchronous | Image_Flag_Recognise),
            0);
  ASSERT_NE(fromFile, nullptr);
  Image *made = Edr_getImageUrlData(fromFile)->image;
  ASSERT_NE(made, nullptr);
  int32_t resolution = 0;
  EXPECT_EQ(Image_getDispRes(made, &resolution), 0);
  EXPECT_EQ(resolution, 144);
  Edr_Obj_releaseHandle(doc_, fromFile);

  // Without a file nothing is made and the completion callback hears so.
  done = DoneCall{};
  // The call itself returns an error, yet the callback is called once with code 0 and a null
  // pointer. Callers that pass a callback must expect both.
  EXPECT_NE(Edr_Primitive_imageFile(doc_, root_, Edr_InsertPosition_LastChild, nullptr, nullptr, 96, onDone, &done,
                                    0, 0, 0),
            0);
  EXPECT_EQ(done.calls, 1);
  EXPECT_EQ(done.code, 0);
  EXPECT_EQ(done.in, nullptr);
}

TEST_F(ModelServices, AQueuedImageUrlLoadEndsWithItsImage) {
  std::string bmp = tempFile("queued.bmp", tinyBmp());
  Url *source = fileUrl(tempFile("queued.txt", ""));
  ASSERT_EQ(Edr_setSourceUrl(doc_, source), 0);
  Url_destroy(source);
  Url *url = fileUrl(bmp);
  Edr_Object *obj = nullptr;
  ASSERT_EQ(Edr_Primitive_imageUrl(doc_, root_, Edr_InsertPosition_LastChild, &obj, url, 96, 0, 0, 0, 0, 524), 0);
  Url_destroy(url);
  ASSERT_NE(obj, nullptr);
  Edr_ImageUrlData *iu = Edr_getImageUrlData(obj);
  ASSERT_NE(iu->image, nullptr);
  // The decoder's callbacks bring the natural size and end the load.
  ASSERT_EQ(Image_wait(iu->image, 1), 0);
  bool ended = false;
  // Checks up to 2000 times, 5 milliseconds apart: at least ten seconds before it gives up. The
  // return of Image_wait is not taken as proof that the size and status are already stored.
  for (int i = 0; i < 2000 && !ended; i++) {
    uint32_t w = 0, h = 0;
    {
      // The size lives in the record's reserved word: height, then width.
      const auto *size = reinterpret_cast<const uint32_t *>(&iu->reserved);
      // The decoder's callbacks may write these words while the loop reads them, so the reads are
      // atomic. Relaxed order is enough because each round reads all three values again and needs
      // them to agree.
      h = __atomic_load_n(&size[0], __ATOMIC_RELAXED);
      w = __atomic_load_n(&size[1], __ATOMIC_RELAXED);
    }
    // Only the low three bits of the status are compared, so other bits may be set: a status of 9
    // also passes, since 9 & 7 is 1.
    ended = w == 2 && h == 1 && (__atomic_load_n(&iu->status, __ATOMIC_RELAXED) & 7) == 1;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(ended) << "the natural size arrives from the decoder and the load ends loaded";
  Edr_Obj_releaseHandle(doc_, obj);
}

// Waits for the document's load to end.
struct LoadWaiter {
  // Must be set before the handlers are registered, since onEvent compares each event's document
  // with it.
  Edr *doc = nullptr;
  std::mutex mutex;
  std::condition_variable changed;
  // Guarded by the mutex and never set back, so one waiter serves one load.
  bool ended = false;
  static void onEvent(WenaxContext *, Event_Record *event, void *user, int32_t *) {
    auto *self = static_cast<LoadWaiter *>(user);
    bool ends = false;
    // An information event counts only with the load-finished code, while an error event for this
    // document ends the wait whatever its code. Events of other documents are ignored.
    if (event->type == Event_Type_Information) {
      const auto *info = static_cast<const Edr_Event_Information *>(event->data);
      ends = info != nullptr && info->code == edr_event::kInfoLoadFinished &&
             Edr_WeakRef_compareEdr(info->document, self->doc);
    } else if (event->type == Event_Type_Error) {
      const auto *error = static_cast<const Edr_Event_Error *>(event->data);
      ends = error != nullptr && Edr_WeakRef_compareEdr(error->document, self->doc);
    }
    if (!ends) return;
    // Setting the flag under the lock keeps it from falling between the waiter's test of it and
    // its going to sleep, where the notification would be lost.
    std::lock_guard<std::mutex> lock(self->mutex);
    self->ended = true;
    self->changed.notify_all();
  }
  // Returns at once if the load has already ended, because the flag is tested before sleeping.
  // Returns false after 120 seconds without an end.
  bool wait() {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(120), [this] { return ended; });
  }
};

class TextOutputFile : public ModelServices, public ::testing::WithParamInterface<const char *> {};

TEST_P(TextOutputFile, HoldsTheDocumentsText) {
  std::string source = GetParam();
  std::string expected;
  if (source == "txt") {
    source = tempFile("plain.txt", "First line of the plain text.\nSecond line, with more words.\n");
    // The second line is looked for, so output that stops after the first one fails.
    expected = "Second line, with more words.";
  } else {
    std::string corpus = QZ_CORPUS_DIR;
    source = corpus + "/doc/python-docx--features_steps_test_files_par-known-paragraphs.docx";
    // The skip comes before the output file is opened and the handlers registered, so it leaves
    // nothing to undo.
    if (corpus.empty() || !std::filesystem::exists(source)) GTEST_SKIP() << "no corpus";
    expected = "Normal paragraph";
  }
  // Named from the parameter, since source holds a whole path by now.
  std::string out = tempFile(std::string("text-output-") + GetParam() + ".txt", "");
  Url *outUrl = fileUrl(out);
  File *file = nullptr;
  uint32_t flags = 0;
  ASSERT_EQ(File_open(outUrl, File_Flag_Truncate | File_Flag_RandomAccess, &file, &flags, ctx_), 0);
  Url_destroy(outUrl);
  ASSERT_EQ(Edr_setFileHandleOut(doc_, file), 0);

  LoadWaiter waiter;
  waiter.doc = doc_;
  // Both handlers are in place before the load starts, or a quick load could end unseen.
  ASSERT_EQ(Event_registerHandler(ctx_, ctx_->eventQueue, Event_Type_Information, LoadWaiter::onEvent, &waiter), 0);
  ASSERT_EQ(Event_registerHandler(ctx_, ctx_->eventQueue, Event_Type_Error, LoadWaiter::onEvent, &waiter), 0);
  ASSERT_EQ(Cde_loadDoc(ctx_, doc_, fileUrl(source), nullptr, 1), 0);
  // An EXPECT, so that a timeout still reaches the deregistration below. The queue holds a pointer
  // to the local waiter and must drop it before the test returns.
  EXPECT_TRUE(waiter.wait()) << "the load ends";
  Event_deregisterHandler(ctx_->eventQueue, Event_Type_Information, LoadWaiter::onEvent, &waiter);
  Event_deregisterHandler(ctx_->eventQueue, Event_Type_Error, LoadWaiter::onEvent, &waiter);
  // The document closes its output file when it ends.
  Edr_Obj_releaseHandle(doc_, root_);
  Edr_destroy(doc_);
  doc_ = nullptr;
  // Read only after the document has gone, when its output file has been closed and nothing is
  // left to be written.
  std::string text = readAll(out);
  EXPECT_NE(text.find(expected), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Formats, TextOutputFile, ::testing::Values("txt", "docx"));

TEST_F(ModelServices, AnOnDemandTextDocumentClosesItsFileWhenItEnds) {
  // Set before the load, and put back to 0 at the end of the test.
  Pal_Properties_setInt(ctx_, ctx_->properties, "page.on.demand", 1, 0);
  std::string body;
  for (int i = 0; i < 400; i++) body += "Line " + std::to_string(i) + " of a text long enough for several pages.\n";
  std::string path = tempFile("on-demand.txt", body);
  // Taken after the temporary file is written and before the load, so that a rise comes from the
  // document.
  int before = openDescriptors();
  TaveloDoc *doc = nullptr;
  ASSERT_EQ(TaveloLib_loadDocument(lib_, path.c_str(), TaveloDocType_Unknown, nullptr, nullptr, nullptr, &doc), 0);
  int pages = 0;
  {
    tavelotest::Watchdog watchdog("TaveloDoc_getNumPages");
    ASSERT_EQ(TaveloDoc_getNumPages(doc, &pages), 0);
  }
  EXPECT_GE(pages, 2);
  EXPECT_GT(openDescriptors(), before) << "the on-demand pages keep the file open while the document lives";
  TaveloDoc_destroy(doc);
  EXPECT_TRUE([&] {
    // The file may be closed a little after the destroy call returns, so the count is polled for
    // about four seconds. Fewer descriptors than before also pass, as others may have closed
    // meanwhile.
    for (int i = 0; i < 2000; i++) {
      if (openDescriptors() <= before) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }()) << "the file is closed";
  Pal_Properties_setInt(ctx_, ctx_->properties, "page.on.demand", 0, 0);
}

// What the compiled-in file system carries for the fonts and pictures that other parts read.
TEST_F(ModelServices, TheRomHoldsTheBaseFourteenMetricsAndThePlaceholders) {
  for (const char *name : {"courier", "courier-bold", "courier-oblique", "courier-boldoblique", "helvetica",
                           "helvetica-bold", "helvetica-oblique", "helvetica-boldoblique", "times-roman", "times-bold",
                           "times-italic", "times-bolditalic", "symbol", "zapfdingbats"}) {
    std::string path = std::string("rom:/libraries/font/library/afms/") + name + ".afm";
    Url *url = Url_createFromUtf8(path.c_str());
    File *f = nullptr;
    uint32_t flags = 0;
    ASSERT_EQ(File_open(url, File_Flag_Read, &f, &flags, ctx_), 0) << path;
    const uint8_t *window = nullptr;
    size_t got = 0;
    ASSERT_EQ(File_read(f, 16, &window, &got), 0);
    // The window is not a terminated string, so the length is given: "StartFontMetrics" is exactly
    // 16 characters, the number asked for.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(window), 16), "StartFontMetrics") << path;
    File_readDone(f, 0);
    File_close(f);
    Url_destroy(url);
  }
  for (const char *name : {"placeholder", "broken", "unreachable", "unknown", "background", "placeholder-m",
                           "broken-m", "unreachable-m", "unknown-m"}) {
    std::string path = std::string("rom:/libraries/image/resource/image/") + name + ".png";
    Url *url = Url_createFromUtf8(path.c_str());
    Wasp_Bitmap *colour = nullptr, *alpha = nullptr;
    EXPECT_EQ(Image_loadBitmapUrl(ctx_, url, &colour, &alpha), 0) << path;
    // An ASSERT, because the size checks below read through the pointer.
    ASSERT_NE(colour, nullptr) << path;
    EXPECT_EQ(colour->width, 20);
    EXPECT_EQ(colour->height, 20);
    Wasp_Bitmap_destroy(colour);
    Wasp_Bitmap_destroy(alpha);
    Url_destroy(url);
  }
}

// A slide's animation timing tree belongs to its group of manager kind 12 and goes with the document; the
// sanitizer build's leak check sees the tree's nodes, lists and strings if it does not.
TEST_F(ModelServices, AnAnimationTimingTreeIsFreedWithItsGroupWhenTheDocumentCloses) {
  // Checked first, since the rest of the test relies on the document reaching the tree's destroy
  // function through this table.
  ASSERT_EQ(Wenax_documentServices()->pptxTimingTreeDestroy, &PptxAnimationTimingTree_destroy);
  // Zeroed memory leaves every member not filled in below empty. The library's own allocator is
  // used because the library frees the tree.
  auto *tree = static_cast<PptxAnimationTimingTree *>(Pal_Mem_calloc(1, sizeof(PptxAnimationTimingTree)));
  ASSERT_NE(tree, nullptr);
  tree->mask = 1;
  tree->tnLst.mask = 1;
  Pptx_List &items = tree->tnLst.num_choice;
  items.count = 1;
  // The list is an untyped array, so count and stride must agree with the block allocated next:
  // one item of stride bytes.
  items.stride = sizeof(Pptx_CT_TimeNodeList_Choice);
  auto *item = static_cast<Pptx_CT_TimeNodeList_Choice *>(Pal_Mem_calloc(1, items.stride));
  items.items = item;
  item->mask = 1;
  item->data.par = static_cast<Pptx_CT_TLTimeNodeParallel *>(Pal_Mem_calloc(1, sizeof(Pptx_CT_TLTimeNodeParallel)));
  item->data.par->mask = 1;
  item->data.par->cTn.mask = uint64_t{1} << 20;
  // The deepest of four allocations, reached through the tree, its list item and the parallel
  // node. A destroy function that stops at any level above leaves it to the leak check.
  item->data.par->cTn.tmFilter = Ustring_strdup("0,0; 1,1");
  Edr_Object *group = nullptr;
  ASSERT_EQ(Edr_Primitive_group(doc_, root_, Edr_InsertPosition_LastChild, 1, &group), 0);
  // From here the tree belongs to the group; the test never frees it.
  ASSERT_EQ(Edr_Obj_setGroupManager(doc_, group, Edr_ManagerType_PptxAnimation, tree), 0);
  uint32_t kind = 0;
  void *held = nullptr;
  ASSERT_EQ(Edr_Obj_getGroupManager(doc_, group, &kind, &held), 0);
  EXPECT_EQ(kind, static_cast<uint32_t>(Edr_ManagerType_PptxAnimation));
  EXPECT_EQ(held, tree);
  Edr_Obj_releaseHandle(doc_, group);
  // The document is ended inside the test, in the same order as TearDown, which the null doc_ then
  // tells to leave it alone.
  Edr_Obj_releaseHandle(doc_, root_);
  Edr_destroy(doc_);
  doc_ = nullptr;
}

}  // namespace
