// A shape frame for the freeform and metafile tests: a drawing context with its property table and an
// optional palette, with builders of property arrays and guide tables.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "edr/style.h"
#include "layout/drawing.h"
#include "pal/mem.h"

namespace freeform_test {

inline std::string le16(uint32_t v) { return std::string{char(v & 0xFF), char((v >> 8) & 0xFF)}; }
inline std::string le32(uint32_t v) { return le16(v) + le16(v >> 16); }

// One guide: the operation with its reference bits, and three parameters.
inline std::string guide(uint32_t operation, uint32_t p1, uint32_t p2, uint32_t p3, bool r1 = false, bool r2 = false,
                         bool r3 = false) {
  return le16(operation | (r1 ? 1u << 13 : 0) | (r2 ? 1u << 14 : 0) | (r3 ? 1u << 15 : 0)) + le16(p1) + le16(p2) +
         le16(p3);
}

struct FrameFixture {
  Layout_DrawingContext *context = nullptr;
  Layout_ShapeFrame frame{};

  FrameFixture() {
    context = static_cast<Layout_DrawingContext *>(Pal_Mem_calloc(1, sizeof(Layout_DrawingContext)));
    frame.context = context;
    frame.properties = &context->properties;
  }
  ~FrameFixture() {
    clearDownProperties(&context->properties);
    Edr_Style_Palette_destroy(context->palette);
    Pal_Mem_free(context);
  }
  FrameFixture(const FrameFixture &) = delete;
  FrameFixture &operator=(const FrameFixture &) = delete;

  Edr_Style_Property *slot(int32_t id) {
    Layout_DrawingProperties &t = context->properties;
    if (t.filled[id])
      Edr_Style_destroyProperty(&t.slots[id]);
    else
      t.used[t.count++] = uint16_t(id);
    t.filled[id] = 1;
    Edr_Style_initialiseProperty(&t.slots[id]);
    return &t.slots[id];
  }
  void setNumber(int32_t id, int32_t value) { Edr_Style_setPropertyNumber(slot(id), id, value); }
  // An array property of count elements of `size` bytes.
  void setArray(int32_t id, const std::string &bytes, int64_t size) {
    int64_t count = size != 0 ? int64_t(bytes.size()) / size : 0;
    void *elements = Edr_Style_setPropertyArray(slot(id), id, count, size);
    ASSERT_TRUE(elements != nullptr || count == 0);
    if (count != 0) std::memcpy(elements, bytes.data(), size_t(count * size));
  }
  void setPalette(const std::vector<Edr_Style_Color> &colours) {
    ASSERT_EQ(Edr_Style_Palette_create(&context->palette, int32_t(colours.size())), 0);
    for (size_t i = 0; i < colours.size(); ++i) Edr_Style_Palette_fill(context->palette, int32_t(i), &colours[i]);
  }
};

}  // namespace freeform_test
