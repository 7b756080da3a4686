// Fuzzes the script shapers with document text: the input read as UTF-16 code units and rewritten by the
// Devanagari, Hebrew and yen blocks, with room for the whole output and with too little.
#include <cstdint>
#include <cstring>
#include <vector>

#include "font/font_shaper.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static Shaper_Registry *registry = [] {
    Shaper_Registry *r = nullptr;
    if (!Shaper_register(&r) || !Shaper_Deva_register(r) || !Shaper_Hebr_register(r)) __builtin_trap();
    const Shaper_Block yen{sizeof(Shaper_Block), Shaper_Id_JaJp, 0x005C, 0x005C, Shaper_test, Shaper_JaJp_reorder, nullptr};
    if (!Shaper_addBlock(r, &yen)) __builtin_trap();
    return r;
  }();
  auto n = static_cast<int32_t>(size / 2 > 4096 ? 4096 : size / 2);
  std::vector<char16_t> text(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; i++) text[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
  for (int32_t b = 0; b < registry->count; b++) {
    const Shaper_Block &block = registry->blocks[b];
    for (int32_t capacity : {n / 2, 4 * n + 1}) {
      std::vector<char16_t> out(static_cast<size_t>(capacity) + 1);
      std::vector<uint16_t> glyphs(static_cast<size_t>(n) + 1), indices(static_cast<size_t>(capacity) + 1);
      int32_t glyphCount = n;
      int32_t answer =
          block.reorder(&block, text.data(), out.data(), glyphs.data(), n, &glyphCount, indices.data(), capacity);
      if (answer < 0 || glyphCount < 0 || glyphCount > n || (capacity > 4 * n && answer > capacity)) __builtin_trap();
    }
  }
  return 0;
}
