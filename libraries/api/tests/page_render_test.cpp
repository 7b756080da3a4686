// Pages rendered through the library API: the page record, its size and zooms, the render queue's requests
// (plain, banded, layers, alpha, aborted), and page 1 of real documents drawn into bitmaps against pdftoppm's
// picture of the PDF the library writes of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "api/tavelo.h"
#include "image/decoder.h"
#include "image/placeholder.h"
#include "image/subsystem.h"
#include "layoutstore/pagestore.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "tavelo_fixture.h"
#include "testsupport/testsupport.h"
#include "wasp/bitmap.h"

namespace {

constexpr int kB5G6R5 = 2;

// A grey picture, 0 black to 255 white, rows top first.
struct Grey {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
  uint8_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

Grey greyOf(const std::vector<uint16_t> &pixels, int width, int height) {
  Grey g{width, height, std::vector<uint8_t>(pixels.size())};
  for (size_t i = 0; i < pixels.size(); ++i) {
    uint32_t v = pixels[i];
    uint32_t r = (v >> 11) * 255 / 31, gr = ((v >> 5) & 63) * 255 / 63, b = (v & 31) * 255 / 31;
    g.pixels[i] = static_cast<uint8_t>((r * 77 + gr * 150 + b * 29) >> 8);
  }
  return g;
}

Grey readPgm(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream header(data);
  std::string magic;
  Grey g;
  int maxValue = 0;
  header >> magic >> g.width >> g.height >> maxValue;
  size_t at = static_cast<size_t>(header.tellg()) + 1;
  if (magic != "P5" || maxValue != 255 || data.size() < at + static_cast<size_t>(g.width) * g.height) return Grey{};
  g.pixels.assign(data.begin() + static_cast<std::ptrdiff_t>(at),
                  data.begin() + static_cast<std::ptrdiff_t>(at) + static_cast<std::ptrdiff_t>(g.width) * g.height);
  return g;
}

void writePgm(const std::string &path, const Grey &g) {
  std::ofstream out(path, std::ios::binary);
  out << "P5\n" << g.width << " " << g.height << "\n255\n";
  out.write(reinterpret_cast<const char *>(g.pixels.data()), static_cast<std::streamsize>(g.pixels.size()));
}

// The pictures compared in blocks of k by k pixels over the area both cover: the mean of |a - b| of the
// blocks' mean greys, and the mean ink (255 - grey) of each picture.
struct Comparison {
  double difference = 0;
  double inkA = 0;
  double inkB = 0;
};
Comparison compare(const Grey &a, const Grey &b, int k) {
  Comparison c;
  int columns = std::min(a.width, b.width) / k, rows = std::min(a.height, b.height) / k;
  if (columns <= 0 || rows <= 0) return c;
  for (int by = 0; by < rows; ++by)
    for (int bx = 0; bx < columns; ++bx) {
      double sa = 0, sb = 0;
      for (int y = by * k; y < by * k + k; ++y)
        for (int x = bx * k; x < bx * k + k; ++x) {
          sa += a.at(x, y);
          sb += b.at(x, y);
        }
      c.difference += std::abs(sa - sb) / (k * k);
      c.inkA += 255 - sa / (k * k);
      c.inkB += 255 - sb / (k * k);
    }
  double n = static_cast<double>(columns) * rows;
  c.difference /= n;
  c.inkA /= n;
  c.inkB /= n;
  return c;
}

class PageRender : public tavelotest::Library {
 protected:
  void TearDown() override {
    for (TaveloPage *p : pages_) TaveloPage_destroy(p);
    for (TaveloDoc *d : docs_) TaveloDoc_destroy(d);
    tavelotest::Library::TearDown();
  }

  TaveloDoc *load(const std::string &path) {
    TaveloDoc *doc = nullptr;
    EXPECT_EQ(TaveloLib_loadDocument(lib_, path.c_str(), TaveloDocType_Unknown, nullptr, nullptr, nullptr, &doc), 0);
    if (doc == nullptr) return nullptr;
    docs_.push_back(doc);
    int count = 0;
    tavelotest::Watchdog watchdog("TaveloDoc_getNumPages");
    EXPECT_EQ(TaveloDoc_getNumPages(doc, &count), 0);
    return count > 0 ? doc : nullptr;
  }

  TaveloPage *page(TaveloDoc *doc, int number, TaveloPage_UpdateFn update = nullptr, void *data = nullptr) {
    TaveloPage *p = nullptr;
    EXPECT_EQ(TaveloDoc_getPage(doc, number, update, data, &p), 0);
    if (p != nullptr) pages_.push_back(p);
    return p;
  }

  void drop(TaveloPage *p) {
    pages_.erase(std::remove(pages_.begin(), pages_.end(), p), pages_.end());
    TaveloPage_destroy(p);
  }

  // Draws the whole page at the zoom into a b5g6r5 bitmap of its size and waits for the result.
  long render(TaveloPage *p, float zoom, std::vector<uint16_t> *pixels, int *width, int *height, bool banded = false) {
    EXPECT_EQ(TaveloPage_getSizeForZoom(p, width, height, zoom), 0);
    pixels->assign(static_cast<size_t>(*width) * *height, 0x1234);
    TaveloBitmap bitmap = {pixels->data(), *width, *height, *width * 2, kB5G6R5};
    TaveloArea area = {0, 0, 0, 0, static_cast<float>(*width), static_cast<float>(*height)};
    TaveloRender *r = nullptr;
    long err = banded ? TaveloPage_update(p, &bitmap, &area, nullptr, nullptr, &r, zoom)
                      : TaveloPage_render(p, &bitmap, &area, nullptr, nullptr, &r, zoom);
    EXPECT_EQ(err, 0);
    if (r == nullptr) return err;
    tavelotest::Watchdog watchdog("TaveloRender_waitUntilComplete");
    long result = TaveloRender_waitUntilComplete(r);
    TaveloRender_destroy(r);
    return result;
  }

  // Takes a decoder out of the library's registry, as if it had never been registered.
  void dropDecoder(uint32_t format) {
    ImageSubsystem *s = lib_->context->image;
    ASSERT_NE(s, nullptr);
    Pal_Thread_doMutexLock(&s->mutex);
    int kept = 0;
    for (int i = 0; i < Image_RegistrySlots; ++i) {
      Image_DecoderOps *ops = s->registry[i];
      s->registry[i] = nullptr;
      if (ops == nullptr) continue;
      if (ops->formatInfo != nullptr && ops->formatInfo() == format) {
        if (ops->finalise != nullptr) ops->finalise(ops);
        Pal_Mem_free(ops);
      } else {
        s->registry[kept++] = ops;
      }
    }
    Pal_Thread_doMutexUnlock(&s->mutex);
  }

  std::vector<TaveloDoc *> docs_;
  std::vector<TaveloPage *> pages_;
};

TEST_F(PageRender, PagesKnowTheirSizeZoomsAndEnginePage) {
  std::string path = tempFile("size.txt", "One line of text.\n");
  TaveloDoc *doc = load(path);
  ASSERT_NE(doc, nullptr);
  TaveloPage *p = page(doc, 0);
  ASSERT_NE(p, nullptr);
  // Plain text pages are 8.27 by 12 inches.
  float w = 0, h = 0;
  ASSERT_EQ(TaveloPage_getSize(p, &w, &h), 0);
  EXPECT_NEAR(w, 8.27f * 90, 0.5f);
  EXPECT_NEAR(h, 12.0f * 90, 0.5f);
  float zx = 0, zy = 0;
  ASSERT_EQ(
      TaveloPage_calculateZoom(p, static_cast<int>(std::lround(w)), static_cast<int>(std::lround(h) * 2), &zx, &zy), 0);
  EXPECT_NEAR(zx, 1.0f, 0.002f);
  EXPECT_NEAR(zy, 2.0f, 0.002f);
  EXPECT_EQ(TaveloPage_calculateZoom(p, 10, 10, nullptr, nullptr), 0);
  int pw = 0, ph = 0;
  ASSERT_EQ(TaveloPage_getSizeForZoom(p, &pw, &ph, 0.5f), 0);
  EXPECT_EQ(pw, static_cast<int>(w * 0.5f + 0.5f));
  EXPECT_EQ(ph, static_cast<int>(h * 0.5f + 0.5f));
  Edr_Layout_Page *engine = nullptr;
  ASSERT_EQ(TaveloPage_layoutPage(p, Edr_Layout_Access_Read, &engine), 0);
  ASSERT_NE(engine, nullptr);
  EXPECT_NE(Edr_Layout_getPageBase(engine), nullptr);
  Edr_Layout_releasePage(engine, Edr_Layout_Access_Read);
  EXPECT_EQ(TaveloPage_layoutPage(p, 7, &engine), 16);

  TaveloPage *none = nullptr;
  EXPECT_EQ(TaveloDoc_getPage(doc, 1, nullptr, nullptr, &none), 4097);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(TaveloDoc_getPage(doc, -1, nullptr, nullptr, &none), 4097);
  EXPECT_EQ(TaveloDoc_getPage(nullptr, 0, nullptr, nullptr, &none), 16);
  EXPECT_EQ(TaveloPage_getSize(nullptr, &w, &h), 16);
  TaveloPage_destroy(nullptr);
}

struct Updates {
  int calls = 0;
  float box[4] = {};
};
void recordUpdate(void *data, float *box) {
  auto *u = static_cast<Updates *>(data);
  ++u->calls;
  for (int i = 0; i < 4; ++i) u->box[i] = box[i];
}

TEST_F(PageRender, UpdatesReachTheOpenPagesOfTheirSectionPage) {
  TaveloDoc *doc = load(tempFile("updates.txt", "Text.\n"));
  ASSERT_NE(doc, nullptr);
  Updates seen, other;
  TaveloPage *p = page(doc, 0, recordUpdate, &seen);
  TaveloPage *q = page(doc, 0, recordUpdate, &other);
  ASSERT_NE(p, nullptr);
  ASSERT_NE(q, nullptr);
  drop(q);  // a destroyed page leaves the open-page list
  float w = 0, h = 0;
  ASSERT_EQ(TaveloPage_getSize(p, &w, &h), 0);
  struct Case {
    int32_t box[4];
    int calls;
    float expected[4];
  } cases[] = {
      // The maximal box is the whole page.
      {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, 1, {0, 0, w, h}},
      // One inch square from (1, -2) to (2, -1) inches: y down in API units.
      {{65536, -2 * 65536, 2 * 65536, -65536}, 1, {90, 90, 90, 90}},
      // Nothing wide or high is not reported.
      {{65536, -2 * 65536, 65536, -65536}, 0, {}},
      {{65536, -65536, 2 * 65536, -65536}, 0, {}},
  };
  for (const Case &c : cases) {
    seen = Updates{};
    {
      pal::MutexGuard lock(&doc->statusMutex);
      Tavelo_informOpenPages(doc, p->section, p->pageInSection, c.box);
      Tavelo_informOpenPages(doc, p->section + 1, p->pageInSection, c.box);  // another section's page
    }
    EXPECT_EQ(seen.calls, c.calls);
    EXPECT_EQ(other.calls, 0);
    if (c.calls == 0) continue;
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(seen.box[i], c.expected[i], 0.01f) << i;
  }
}

struct Completion {
  std::atomic<int> calls{0};
  std::atomic<int> result{-1};
};
void complete(void *data, int result) {
  auto *c = static_cast<Completion *>(data);
  c->result = result;
  ++c->calls;
}

TEST_F(PageRender, RequestsDrawClearOrNothingAsTheyAsk) {
  TaveloDoc *doc = load(tempFile("requests.txt", "Several words of text on one line.\n"));
  ASSERT_NE(doc, nullptr);
  TaveloPage *p = page(doc, 0);
  ASSERT_NE(p, nullptr);
  const int w = 120, h = 80;
  const float zoom = 0.5f;
  TaveloArea whole = {0, 0, 0, 0, w, h};
  auto ink = [&](const std::vector<uint16_t> &px, uint16_t background) {
    int n = 0;
    for (uint16_t v : px) n += v != background;
    return n;
  };
  struct Case {
    const char *what;
    int layer;
    TaveloArea area;
    bool drawsInk;
    bool clears;
  } cases[] = {
      {"the page", kTaveloLayerPage, whole, true, true},
      {"the page without shapes", kTaveloLayerPageNoShapes, whole, true, true},
      {"no layer", kTaveloLayerNone, whole, false, false},
      {"a layer the page does not have", 3, whole, false, true},
      {"a region of no height", kTaveloLayerPage, {0, 0, 0, 0, w, 0}, false, false},
      {"a region outside the bitmap", kTaveloLayerPage, {0, 0, 500, 500, 50, 50}, false, false},
      {"a region that is not a number", kTaveloLayerPage, {0, 0, std::nanf(""), 0, std::nanf(""), 10}, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint16_t> pixels(w * h, 0x1234);
    TaveloBitmap bitmap = {pixels.data(), w, h, w * 2, kB5G6R5};
    Completion done;
    TaveloRender *r = nullptr;
    ASSERT_EQ(TaveloPage_renderLayer(p, c.layer, &bitmap, &c.area, complete, &done, zoom, &r), 0);
    {
      tavelotest::Watchdog watchdog("TaveloRender_waitUntilComplete");
      EXPECT_EQ(TaveloRender_waitUntilComplete(r), 0);
    }
    EXPECT_EQ(done.calls, 1);
    EXPECT_EQ(done.result, 0);
    EXPECT_EQ(TaveloRender_waitUntilComplete(r), 0) << "a completed request answers at once";
    TaveloRender_destroy(r);
    int untouched = 0;
    for (uint16_t v : pixels) untouched += v == 0x1234;
    EXPECT_EQ(untouched == 0, c.clears) << untouched;
    EXPECT_EQ(ink(pixels, 0xFFFF) > 0 && untouched == 0, c.drawsInk);
  }
  // Both 16-bit formats draw; grey and 32-bit bitmaps have no plotters that take the page's colours, and
  // end with the graphics library's error.
  struct Format {
    int index;
    int bytes;
    long result;
  } formats[] = {{1, 2, 0}, {2, 2, 0}, {0, 1, 265}, {3, 4, 265}};
  for (const Format &f : formats) {
    std::vector<uint8_t> bytes(static_cast<size_t>(w) * h * f.bytes, 0x33);
    TaveloBitmap bitmap = {bytes.data(), w, h, w * f.bytes, f.index};
    TaveloRender *r = nullptr;
    ASSERT_EQ(TaveloPage_render(p, &bitmap, &whole, nullptr, nullptr, &r, zoom), 0);
    {
      tavelotest::Watchdog watchdog("TaveloRender_waitUntilComplete");
      EXPECT_EQ(TaveloRender_waitUntilComplete(r), f.result) << f.index;
    }
    TaveloRender_destroy(r);
  }
  // Zooms far out of the ordinary draw what they can, and end.
  for (float z : {0.0f, -1.0f, 1.0e-6f, 2000.0f, 1.0e12f, std::nanf("")}) {
    std::vector<uint16_t> bytes(static_cast<size_t>(w) * h, 0x1234);
    TaveloBitmap bitmap = {bytes.data(), w, h, w * 2, kB5G6R5};
    TaveloRender *r = nullptr;
    ASSERT_EQ(TaveloPage_render(p, &bitmap, &whole, nullptr, nullptr, &r, z), 0);
    {
      tavelotest::Watchdog watchdog("TaveloRender_waitUntilComplete");
      EXPECT_EQ(TaveloRender_waitUntilComplete(r), 0) << z;
    }
    TaveloRender_destroy(r);
  }
  // Bad requests are refused at once.
  std::vector<uint16_t> pixels(w * h);
  TaveloBitmap good = {pixels.data(), w, h, w * 2, kB5G6R5};
  TaveloBitmap narrow = {pixels.data(), w, h, w, kB5G6R5};
  TaveloBitmap empty = {nullptr, w, h, w * 2, kB5G6R5};
  TaveloRender *r = nullptr;
  EXPECT_EQ(TaveloPage_render(p, &narrow, &whole, nullptr, nullptr, &r, zoom), 16);
  EXPECT_EQ(TaveloPage_render(p, &empty, &whole, nullptr, nullptr, &r, zoom), 16);
  EXPECT_EQ(TaveloPage_render(nullptr, &good, &whole, nullptr, nullptr, &r, zoom), 16);
  EXPECT_EQ(TaveloPage_render(p, &good, nullptr, nullptr, nullptr, &r, zoom), 16);
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(TaveloRender_waitUntilComplete(nullptr), 0);
  TaveloRender_abort(nullptr);
  TaveloRender_destroy(nullptr);
}

TEST_F(PageRender, AlphaRenderingClearsToTransparentAndCoversThePage) {
  TaveloDoc *doc = load(tempFile("alpha.txt", "Ink on a page.\n"));
  ASSERT_NE(doc, nullptr);
  TaveloPage *p = page(doc, 0);
  ASSERT_NE(p, nullptr);
  // The page's origin lands 100 pixels in: what lies left of it is no page.
  const int w = 200, h = 60;
  std::vector<uint16_t> pixels(w * h, 0x1234);
  std::vector<uint8_t> alpha(w * h, 0x55);
  TaveloBitmap bitmap = {pixels.data(), w, h, w * 2, kB5G6R5};
  TaveloBitmap mask = {alpha.data(), w, h, w, 0};
  TaveloArea area = {100, 0, 0, 0, w, h};
  TaveloRender *r = nullptr;
  ASSERT_EQ(TaveloPage_renderLayerAlpha(p, kTaveloLayerPage, &bitmap, &mask, &area, nullptr, 1.0f, nullptr, &r), 0);
  {
    tavelotest::Watchdog watchdog("TaveloRender_waitUntilComplete");
    EXPECT_EQ(TaveloRender_waitUntilComplete(r), 0);
  }
  TaveloRender_destroy(r);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) ASSERT_EQ(alpha[y * w + x], x < 100 ? 0 : 255) << x << "," << y;
  EXPECT_EQ(pixels[w * 30 + 150], 0xFFFF) << "the page's white background";
  // An alpha bitmap of another size is refused.
  TaveloBitmap small = {alpha.data(), w / 2, h, w, 0};
  EXPECT_EQ(TaveloPage_renderLayerAlpha(p, kTaveloLayerPage, &bitmap, &small, &area, nullptr, 1.0f, nullptr, &r), 16);
}

TEST_F(PageRender, BandedUpdatesEqualOneRendering) {
  // Enough lines to give every band some text.
  std::string text;
  for (int i = 0; i < 40; ++i) text += "Line " + std::to_string(i) + " of banded text, long enough to fill a band.\n";
  TaveloDoc *doc = load(tempFile("banded.txt", text));
  ASSERT_NE(doc, nullptr);
  TaveloPage *p = page(doc, 0);
  ASSERT_NE(p, nullptr);
  // At this zoom the page is 1,745 pixels wide: each band holds 600 rows, so the page takes several.
  std::vector<uint16_t> once, banded;
  int w = 0, h = 0;
  ASSERT_EQ(render(p, 2.35f, &once, &w, &h), 0);
  ASSERT_EQ(render(p, 2.35f, &banded, &w, &h, true), 0);
  ASSERT_GT(static_cast<int64_t>(w) * 2 * h, kTaveloBandBufferBytes);
  EXPECT_TRUE(once == banded);

  // A region of odd width inside the bitmap: only its pixels change.
  std::vector<uint16_t> pixels(static_cast<size_t>(w) * h, 0x1234);
  TaveloBitmap bitmap = {pixels.data(), w, h, w * 2, kB5G6R5};
  TaveloArea region = {0, 0, 101, 1200, 301, 500};
  TaveloRender *r = nullptr;
  ASSERT_EQ(TaveloPage_update(p, &bitmap, &region, nullptr, nullptr, &r, 2.35f), 0);
  {
    tavelotest::Watchdog watchdog("TaveloRender_waitUntilComplete");
    EXPECT_EQ(TaveloRender_waitUntilComplete(r), 0);
  }
  TaveloRender_destroy(r);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      bool inside = x >= 101 && x < 402 && y >= 1200 && y < 1700;
      uint16_t v = pixels[static_cast<size_t>(y) * w + x];
      if (inside) {
        ASSERT_EQ(v, once[static_cast<size_t>(y) * w + x]) << x << "," << y;
      } else {
        ASSERT_EQ(v, 0x1234) << x << "," << y;
      }
    }
  // A region reaching past the bitmap's edges is drawn only where it lies inside it.
  std::fill(pixels.begin(), pixels.end(), 0x1234);
  TaveloArea beyond = {0, 0, static_cast<float>(w - 50), static_cast<float>(h - 40), 300, 300};
  ASSERT_EQ(TaveloPage_update(p, &bitmap, &beyond, nullptr, nullptr, &r, 2.35f), 0);
  EXPECT_EQ(TaveloRender_waitUntilComplete(r), 0);
  TaveloRender_destroy(r);
  size_t changed = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) changed += pixels[static_cast<size_t>(y) * w + x] != 0x1234;
  EXPECT_EQ(changed, 50u * 40u);
  // Banded drawing needs a format whose pixel size it knows.
  TaveloBitmap unknown = {pixels.data(), w, h, w * 2, 7};
  ASSERT_EQ(TaveloPage_update(p, &unknown, &region, nullptr, nullptr, &r, 1.0f), 0);
  EXPECT_EQ(TaveloRender_waitUntilComplete(r), 16);
  TaveloRender_destroy(r);
}

// Holds the render thread inside a completion callback until released.
struct Gate {
  std::atomic<bool> entered{false};
  std::atomic<bool> open{false};
};
void holdThread(void *data, int) {
  auto *g = static_cast<Gate *>(data);
  g->entered = true;
  while (!g->open) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST_F(PageRender, AbortedAndDestroyedRequestsEndWithStopped) {
  TaveloDoc *doc = load(tempFile("abort.txt", "Text.\n"));
  ASSERT_NE(doc, nullptr);
  TaveloPage *p = page(doc, 0);
  ASSERT_NE(p, nullptr);
  const int w = 64, h = 64;
  std::vector<uint16_t> a(w * h, 0x1234), b(w * h, 0x1234), c(w * h, 0x1234);
  TaveloBitmap first = {a.data(), w, h, w * 2, kB5G6R5}, second = {b.data(), w, h, w * 2, kB5G6R5},
               third = {c.data(), w, h, w * 2, kB5G6R5};
  TaveloArea area = {0, 0, 0, 0, w, h};
  Gate gate;
  Completion done;
  TaveloRender *held = nullptr, *aborted = nullptr, *destroyed = nullptr;
  tavelotest::Watchdog watchdog("the render queue");
  ASSERT_EQ(TaveloPage_renderLayer(p, kTaveloLayerNone, &first, &area, holdThread, &gate, 1.0f, &held), 0);
  while (!gate.entered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Both wait behind the held request.
  ASSERT_EQ(TaveloPage_render(p, &second, &area, complete, &done, &aborted, 1.0f), 0);
  ASSERT_EQ(TaveloPage_render(p, &third, &area, nullptr, nullptr, &destroyed, 1.0f), 0);
  TaveloRender_abort(aborted);
  // Destroying a queued request waits for the thread to finish it; the abort it starts with is made here
  // first, so that the gate cannot open before it.
  TaveloRender_abort(destroyed);
  std::thread destroyer([&] { TaveloRender_destroy(destroyed); });
  gate.open = true;
  EXPECT_EQ(TaveloRender_waitUntilComplete(held), 0);
  EXPECT_EQ(TaveloRender_waitUntilComplete(aborted), 51);
  destroyer.join();
  EXPECT_EQ(done.result, 51);
  EXPECT_EQ(b, std::vector<uint16_t>(w * h, 0x1234)) << "an aborted request draws nothing";
  EXPECT_EQ(c, std::vector<uint16_t>(w * h, 0x1234));
  TaveloRender_destroy(held);
  TaveloRender_destroy(aborted);
}

// Two callers waiting on different requests both wake: each request signals its own waiter.
TEST_F(PageRender, WaitersOfDifferentRequestsEachWake) {
  TaveloDoc *doc = load(tempFile("waiters.txt", "Text.\n"));
  ASSERT_NE(doc, nullptr);
  TaveloPage *p = page(doc, 0);
  ASSERT_NE(p, nullptr);
  const int w = 32, h = 32;
  std::vector<uint16_t> a(w * h), b(w * h);
  TaveloBitmap first = {a.data(), w, h, w * 2, kB5G6R5}, second = {b.data(), w, h, w * 2, kB5G6R5};
  TaveloArea area = {0, 0, 0, 0, w, h};
  Gate gate;
  TaveloRender *held = nullptr, *one = nullptr, *two = nullptr;
  tavelotest::Watchdog watchdog("waiting for two requests");
  ASSERT_EQ(TaveloPage_renderLayer(p, kTaveloLayerNone, &first, &area, holdThread, &gate, 1.0f, &held), 0);
  while (!gate.entered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(TaveloPage_render(p, &first, &area, nullptr, nullptr, &one, 1.0f), 0);
  ASSERT_EQ(TaveloPage_render(p, &second, &area, nullptr, nullptr, &two, 1.0f), 0);
  std::atomic<int> woken{0};
  // The waiter of the later request starts first, so that the earlier one's completion reaches it first.
  std::thread laterWaiter([&] {
    EXPECT_EQ(TaveloRender_waitUntilComplete(two), 0);
    ++woken;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::thread earlierWaiter([&] {
    EXPECT_EQ(TaveloRender_waitUntilComplete(one), 0);
    ++woken;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  gate.open = true;
  laterWaiter.join();
  earlierWaiter.join();
  EXPECT_EQ(woken, 2);
  for (TaveloRender *r : {held, one, two}) TaveloRender_destroy(r);
}

// The PDF the library writes of page 1, drawn by pdftoppm in grey at the resolution.
Grey pdftoppmPageOne(TaveloDoc *doc, const std::string &pdf, int dpi) {
  int pages[1] = {1};
  int state = -1;
  tavelotest::Watchdog watchdog("TaveloDoc_exportPagesAsPDFSync");
  if (TaveloDoc_exportPagesAsPDFSync(doc, pdf.c_str(), kTaveloSaveDirect, pages, 1, &state) != 0 || state != 0)
    return Grey{};
  std::string stem = pdf.substr(0, pdf.size() - 4);
  int status = 0;
  qz_test::runCommand("pdftoppm -r " + std::to_string(dpi) + " -gray -singlefile '" + pdf + "' '" + stem + "'",
                      &status);
  if (status != 0) return Grey{};
  Grey g = readPgm(stem + ".pgm");
  std::remove((stem + ".pgm").c_str());
  return g;
}

// Page 1 of real documents drawn through the library API at 45 dots per inch agrees with pdftoppm's picture
// of the library's own PDF of it (the same fonts embedded). The pictures are compared in blocks of 3 by 3
// pixels (a fifteenth of an inch): the mean grey difference of the blocks stays within half the reference's
// mean ink (three quarters for a page of two small lines), and the two inks agree within a fifth. The
// rasterisers' anti-aliasing, pdftoppm's hinting and the whole-pixel places of cached glyph masks keep the
// difference at a third of the ink or so; a page that misses its text, or shows it half a line away, differs
// by its whole ink or more.
TEST_F(PageRender, PageOneOfRealDocumentsMatchesPdftoppmOfTheirPdf) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  int status = 0;
  qz_test::runCommand("command -v pdftoppm", &status);
  if (status != 0) GTEST_SKIP() << "pdftoppm is not installed";
  constexpr int kDpi = 45;
  constexpr int kBlock = 3;
  struct Document {
    const char *name;
    double leastInk;    // of the reference: the page shows what it should
    double boundOfInk;  // the most block difference, as a share of the reference's ink
  } documents[] = {
      {"doc/poi--test-data_document_sample.docx", 5, 0.5},
      {"doc/poi--test-data_document_heading123.docx", 5, 0.5},
      {"doc/poi--test-data_document_61787.docx", 5, 0.5},
      // Its pictures are not laid out yet; the two small lines of text its page shows besides them are more
      // edge than ink at this resolution.
      {"doc/poi--test-data_document_VariousPictures.docx", 0.1, 0.75},
      // One line of an equation, each of its glyphs moved into place by its transform: little ink, but a PDF
      // that stacks the glyphs at the equation's origin has a quarter of it.
      {"hangul/hwplib--sample_hwp_basic_수식.hwp", 0.01, 0.75},
  };
  const char *dump = std::getenv("QZ_DUMP_RENDER");
  for (const Document &d : documents) {
    const char *name = d.name;
    SCOPED_TRACE(name);
    TaveloDoc *doc = load(qz_test::corpusPath(name));
    ASSERT_NE(doc, nullptr);
    std::string base = std::string(name).substr(std::string(name).find('/') + 1);
    Grey reference = pdftoppmPageOne(doc, tempFile(base + ".pdf", ""), kDpi);
    ASSERT_GT(reference.width, 0);
    TaveloPage *p = page(doc, 0);
    ASSERT_NE(p, nullptr);
    std::vector<uint16_t> pixels;
    int w = 0, h = 0;
    ASSERT_EQ(render(p, kDpi / 90.0f, &pixels, &w, &h), 0);
    Grey drawn = greyOf(pixels, w, h);
    EXPECT_LE(std::abs(drawn.width - reference.width), 1);
    EXPECT_LE(std::abs(drawn.height - reference.height), 1);
    if (dump != nullptr) {
      writePgm(std::string(dump) + "/" + base + ".engine.pgm", drawn);
      writePgm(std::string(dump) + "/" + base + ".pdftoppm.pgm", reference);
    }
    Comparison c = compare(drawn, reference, kBlock);
    EXPECT_GT(c.inkB, d.leastInk) << "the reference page shows text";
    EXPECT_LE(c.difference, c.inkB * d.boundOfInk) << "ink " << c.inkA << " against " << c.inkB;
    EXPECT_NEAR(c.inkA, c.inkB, c.inkB / 5);
    if (dump != nullptr)
      std::printf("%s: difference %.2f, ink %.2f against %.2f\n", base.c_str(), c.difference, c.inkA, c.inkB);
  }
}

// The rectangle covered by long runs of the placeholder's grey (0xA0 at half opacity over white): rows and
// columns holding at least `least` such pixels. Empty (x0 >= x1) when there is none.
struct Rect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
Rect greyBox(const Grey &g, int least) {
  auto isGrey = [&g](int x, int y) { return std::abs(static_cast<int>(g.at(x, y)) - 207) <= 2; };
  Rect r{g.width, g.height, 0, 0};
  for (int y = 0; y < g.height; ++y)
    for (int x = 0, run = 0; x < g.width; ++x) {
      run = isGrey(x, y) ? run + 1 : 0;
      if (run < least) continue;
      r.y0 = std::min(r.y0, y), r.y1 = std::max(r.y1, y + 1);
      r.x0 = std::min(r.x0, x + 1 - run), r.x1 = std::max(r.x1, x + 1);
    }
  return r;
}

// How far the drawn pixels at (x, y), size by size, are from the placeholder's icon composed at half opacity
// over the grey: the mean grey difference, the icon scaled to the size by its nearest pixels.
double iconDistance(WenaxContext *ctx, int32_t index, const Grey &g, int x, int y, int size) {
  const Wasp_Bitmap *c = ImagePlaceholder_retrieve(ctx, index), *a = ImagePlaceholder_retrieveAlpha(ctx, index);
  if (c == nullptr || a == nullptr || c->format != Wasp_Format_B5G6R5 || size <= 0) return 1e9;
  double sum = 0;
  for (int dy = 0; dy < size; ++dy)
    for (int dx = 0; dx < size; ++dx) {
      int sx = dx * c->width / size, sy = dy * c->height / size;
      uint16_t v;
      std::memcpy(&v, c->pixels + static_cast<ptrdiff_t>(sy) * c->stride + 2 * sx, 2);
      uint8_t icon = greyOf({v}, 1, 1).pixels[0];
      int alpha = a->pixels[static_cast<ptrdiff_t>(sy) * a->stride + sx] * 0x7F / 255;
      double expected = (icon * alpha + 207.0 * (255 - alpha)) / 255;
      sum += std::abs(expected - g.at(x + dx, y + dy));
    }
  return sum / (size * size);
}

// A picture whose format no registered decoder reads shows the unsupported-format placeholder on the page:
// the grey box and, at its top left, the question-mark icon; with the decoder the picture itself and no icon.
TEST_F(PageRender, APictureOfAFormatNoDecoderReadsShowsTheUnsupportedIcon) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  const std::string file = qz_test::corpusPath("other/html/poi--test-data_document_WithGIF.html");
  const char *dump = std::getenv("QZ_DUMP_RENDER");
  Rect box;
  for (bool withGif : {false, true}) {
    SCOPED_TRACE(withGif ? "with GIF decoding" : "without GIF decoding");
    if (withGif) {
      // A library of its own, which decodes nothing of the first one's.
      TaveloLib_destroy(lib_);
      lib_ = nullptr;
      ASSERT_EQ(TaveloLib_create(&lib_, nullptr), 0);
    } else {
      dropDecoder(Image_Format_Gif);
    }
    TaveloDoc *doc = load(file);
    ASSERT_NE(doc, nullptr);
    TaveloPage *p = page(doc, 0);
    ASSERT_NE(p, nullptr);
    std::vector<uint16_t> pixels;
    int w = 0, h = 0;
    ASSERT_EQ(render(p, 1.0f, &pixels, &w, &h), 0);
    Grey drawn = greyOf(pixels, w, h);
    if (dump != nullptr) writePgm(std::string(dump) + (withGif ? "/withgif.pgm" : "/nogif.pgm"), drawn);
    Rect found = greyBox(drawn, 40);
    if (!withGif) box = found;
    // The icon's place: a twentieth of an inch (4.5 pixels at 90 dots per inch) in from the box's left and
    // top; 20 pixels of the picture's 96 dots per inch are 18.75 of the page's. Each icon is tried a few
    // pixels around that place and size, and the closest fit kept.
    double distance[4];
    for (int32_t i = 0; i < 4; ++i) {
      distance[i] = 1e9;
      for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx)
          for (int size = 18; size <= 20; ++size)
            distance[i] =
                std::min(distance[i], iconDistance(lib_->context, i, drawn, box.x0 + 4 + dx, box.y0 + 4 + dy, size));
    }
    if (!withGif) {
      // An inch and three quarters of grey, below the first line: the picture's box.
      EXPECT_GT(box.x1 - box.x0, 150);
      EXPECT_GT(box.y1 - box.y0, 150);
      // The question mark fits within 10 grey levels a pixel (the page scales it by its own filter), the
      // other icons by twice that or more.
      EXPECT_LT(distance[ImagePlaceholder_Unsupported], 10.0);
      for (int32_t i = 0; i < 3; ++i) EXPECT_GT(distance[i], distance[ImagePlaceholder_Unsupported] + 5) << i;
    } else {
      EXPECT_GE(found.x0, found.x1) << "no grey box";
      EXPECT_GT(distance[ImagePlaceholder_Unsupported], 30.0) << "no icon";
      // The picture: a framed label and grey discs on white.
      int ink = 0;
      for (int y = box.y0; y < box.y1; ++y)
        for (int x = box.x0; x < box.x1; ++x) ink += drawn.at(x, y) < 128;
      EXPECT_GT(ink, 300);
    }
    // The library is replaced for the next round: its page and document go first.
    drop(p);
    docs_.erase(std::remove(docs_.begin(), docs_.end(), doc), docs_.end());
    TaveloDoc_destroy(doc);
  }
}

}  // namespace
