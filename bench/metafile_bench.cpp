// The metafile player's record rate: a 10 MB EMF of typical drawing records (pens and brushes, polylines,
// rectangles, text and clips) played through both bindings, paths collected into a compact path list
// for the document-model binding.
#include "metafile/wmf.h"
#include "pal/mem.h"
#include "wasp/compact_path.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Appends the value low byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
void put32(Bytes &b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The size field counts the whole record, with its 8 bytes of type and size: five fields give 8 +
// 20 = 28.
void record(Bytes &b, uint32_t type, std::initializer_list<uint32_t> fields) {
  put32(b, type);
  put32(b, static_cast<uint32_t>(8 + 4 * fields.size()));
  for (uint32_t v : fields) put32(b, v);
}

// The EMF and its record count.
struct Picture {
  Bytes bytes;
  int64_t records = 0;
};

// The picture is built on the first call and shared by both benchmarks, so they play identical
// bytes.
const Picture &picture() {
  static const Picture pic = [] {
    Picture p;
    Bytes &b = p.bytes;
    // The 88 zero bytes are the header record. The fields needed are copied over them at their
    // offsets, and the file size at offset 48 has to wait until everything is appended.
    b.resize(88, 0);
    uint32_t head[] = {1, 88, 0, 0, 20000, 20000};
    std::memcpy(b.data(), head, sizeof head);
    uint32_t sig = 0x464D4520, handles = 4;
    std::memcpy(b.data() + 40, &sig, 4);
    std::memcpy(b.data() + 56, &handles, 2);
    const size_t target = size_t{10} << 20;
    for (uint32_t i = 0; b.size() < target; ++i) {
      record(b, 38, {1, 0, 1 + i % 7, 0, i * 0x10101u});  // CREATEPEN
      record(b, 37, {1});
      record(b, 39, {2, 0, i * 0x30507u, 0});  // CREATEBRUSHINDIRECT
      record(b, 37, {2});
      put32(b, 87);  // POLYLINE16 of eight points
      // The fixed part is 8 bytes of type and size, 16 of bounds and 4 for the point count, 28 in
      // all; eight points of 4 bytes add 32.
      put32(b, 28 + 32);
      for (int k = 0; k < 4; ++k) put32(b, 0);
      put32(b, 8);
      // Each point packs x in the low half and y in the high half: i = 0, k = 1 gives x = 37 and y
      // = 53. The remainders keep both below 20000, so neither spills into the other.
      for (uint32_t k = 0; k < 8; ++k) put32(b, ((i + k * 37) % 20000) | ((i * 3 + k * 53) % 20000) << 16);
      record(b, 43, {i % 20000, (i * 7) % 20000, i % 20000 + 50, (i * 7) % 20000 + 30});  // RECTANGLE
      record(b, 42, {i % 19000, i % 17000, i % 19000 + 300, i % 17000 + 200});              // ELLIPSE
      record(b, 40, {1});  // DELETEOBJECT
      record(b, 40, {2});
      if (i % 16 == 0) record(b, 30, {0, 0, 20000, 20000});  // INTERSECTCLIPRECT
      // A round writes two creates, two selects, three shapes and two deletes, which is nine, and
      // every sixteenth round adds a clip. The header and the closing record are not counted.
      p.records += i % 16 == 0 ? 10 : 9;
    }
    // The last field repeats the record's own size, 8 + 12 = 20, as the end-of-file record
    // requires.
    record(b, 14, {0, 0, 20});
    uint32_t n = static_cast<uint32_t>(b.size());
    std::memcpy(b.data() + 48, &n, 4);
    return p;
  }();
  return pic;
}

long target(void *, WenaxContext **c) {
  *c = nullptr;
  return 0;
}
// Destroys the path handed over and clears the caller's pointer, so that it can't be used or
// destroyed again.
long drop(void *, Wasp_Path **pending, WMF_Style *) {
  if (*pending != nullptr) Wasp_Path_destroy(*pending);
  *pending = nullptr;
  return 0;
}
long style(void *, WMF_Style *) { return 0; }
long file(void *u, Wasp_Path **pending, WMF_Style *s) {
  if (*pending == nullptr) return 0;
  CompactPath_Attrs a = CompactPath_defaultAttrs;
  // Mode 0 fills and strokes, 1 only strokes and 2 only fills; a colour of 0 marks the part left
  // out. Setting the top byte to 0xFF makes the others opaque.
  a.fillColour = s->mode == 0 || s->mode == 2 ? 0xFF000000u | s->fillColour[0] : 0;
  a.strokeColour = s->mode <= 1 ? 0xFF000000u | s->penColour[0] : 0;
  a.stroke.width = s->penWidth;
  long err = CompactPath_addPath(static_cast<CompactPath *>(u), *pending, &a);
  // The path is destroyed whether or not adding it succeeded, and the error is still returned to
  // the player.
  Wasp_Path_destroy(*pending);
  *pending = nullptr;
  return err;
}
// While inBracket is set the pending path is left untouched; otherwise it is filed with the
// current style.
long compactStyle(void *u, Wasp_Path **pending, int32_t inBracket, WMF_Style *s, int32_t) {
  return inBracket ? 0 : file(u, pending, s);
}

const int32_t kTarget[4] = {0, 0, 0x100000, 0x100000};

void BM_EmfLayoutBinding(benchmark::State &state) {
  const Picture &p = picture();
  const WMF_Callbacks cb = {target, style, nullptr, drop, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  for (auto _ : state) {
    long err = WMF_Core_Parse(p.bytes.data(), p.bytes.size(), nullptr, &cb, kTarget, nullptr, 0, 0);
    benchmark::DoNotOptimize(err);
  }
  // The counter takes the records of one pass; the library multiplies by the iterations and
  // divides by the time.
  state.counters["records/s"] = benchmark::Counter(static_cast<double>(p.records), benchmark::Counter::kIsIterationInvariantRate);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(p.bytes.size()));
}
BENCHMARK(BM_EmfLayoutBinding)->Unit(benchmark::kMillisecond);

void BM_EmfCompactPathBinding(benchmark::State &state) {
  const Picture &p = picture();
  const WMF_Callbacks cb = {target, nullptr, compactStyle, file, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr};
  for (auto _ : state) {
    // A fresh list for each iteration keeps paths from piling up across passes; setting it up and
    // freeing it are part of the measured time.
    CompactPath list;
    CompactPath_initialise(&list);
    long err = WMF_Core_Parse(p.bytes.data(), p.bytes.size(), &list, &cb, kTarget, nullptr, 0, 0);
    benchmark::DoNotOptimize(err);
    CompactPath_finalise(&list);
  }
  state.counters["records/s"] = benchmark::Counter(static_cast<double>(p.records), benchmark::Counter::kIsIterationInvariantRate);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(p.bytes.size()));
}
BENCHMARK(BM_EmfCompactPathBinding)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
