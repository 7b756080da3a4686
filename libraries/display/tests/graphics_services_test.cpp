// The graphics services the document model reaches paths and compact paths through.
#include "display/graphics_services.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "edr/services.h"
#include "pal/mem.h"
#include "wasp/compact_path.h"
#include "wasp/path.h"

namespace {

// Follows a path through the service table only: create, translate, encode as compact words, then
// decode those words to check that nothing was lost on the way.
TEST(GraphicsServices, APathBecomesOneCompactEntryInTheColours) {
  const Edr_GraphicsServices *g = Display_graphicsServices();
  ASSERT_NE(g->pathCreate, nullptr);
  Wasp_Path *path = nullptr;
  ASSERT_EQ(g->pathCreate(0x10000, &path), 0);
  ASSERT_EQ(Wasp_Path_moveTo(path, 0, 0), 0);
  ASSERT_EQ(Wasp_Path_lineTo(path, 100, 0), 0);
  ASSERT_EQ(Wasp_Path_lineTo(path, 100, 50), 0);
  // The translation changes the path in place: (0, 0), (100, 0) and (100, 50) become (10, -20),
  // (110, -20) and (110, 30). That is why the decoded box starts at x = 10.
  g->pathTranslate(path, 10, -20);
  // Taken after the last edit, so that a later difference could only come from the encoding.
  int32_t elements = path->count;

  uint32_t *words = nullptr;
  int32_t count = 0;
  ASSERT_EQ(g->compactPathFromPath(path, 0x7E00FFFFu, 0xFF000000u, 400, 40, &words, &count), 0);
  ASSERT_GT(count, 0);
  EXPECT_EQ(path->count, elements) << "the caller's path is left as it was";

  // Decoded again, the entry holds the colours, the width and the flags, and the translated points.
  std::vector<uint32_t> block(sizeof(CompactPath_Stored) / sizeof(uint32_t) + static_cast<size_t>(count));
  // The encoder returns bare entry words, while the iterator wants a stored block. The block is
  // therefore a header followed by the words, and wordCount covers the entries without the header.
  auto *stored = reinterpret_cast<CompactPath_Stored *>(block.data());
  stored->wordCount = static_cast<uint32_t>(count);
  std::memcpy(CompactPath_Stored_entries(stored), words, static_cast<size_t>(count) * sizeof(uint32_t));
  struct Seen {
    int entries = 0;
    CompactPath_Attrs attrs{};
    int32_t firstX = 0;
  } seen;
  // The callback captures nothing, so its results travel through the user pointer. Any error it
  // meets is its return value, and the whole iteration is expected to give 0.
  ASSERT_EQ(CompactPath_iterate(
                stored,
                [](const Wasp_Path *p, const CompactPath_Attrs *a, void *user) -> long {
                  auto *s = static_cast<Seen *>(user);
                  s->entries++;
                  s->attrs = *a;
                  // The path belongs to the iterator, so the box is measured on a private copy,
                  // which is destroyed before the callback returns.
                  Wasp_Path *copy = Wasp_Path_copy(p);
                  if (copy == nullptr) return 1;
                  BoundingBox box{};
                  long err = Wasp_Path_getRawBoundingBox(nullptr, copy, &box);
                  s->firstX = box.x0;
                  Wasp_Path_destroy(copy);
                  return err;
                },
                &seen),
            0);
  EXPECT_EQ(seen.entries, 1);
  EXPECT_EQ(seen.attrs.fillColour, 0x7E00FFFFu);
  EXPECT_EQ(seen.attrs.strokeColour, 0xFF000000u);
  EXPECT_EQ(seen.attrs.stroke.width, 400);
  EXPECT_EQ(seen.attrs.stroke.flags, 40);
  EXPECT_EQ(seen.firstX, 10);
  // The words are the caller's to free, with Pal_Mem_free, while the path goes back through the
  // service that created it.
  Pal_Mem_free(words);
  g->pathDestroy(path);
}

}  // namespace
