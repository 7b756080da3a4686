// The fuzz target's seeds are files of this builder: the test fails when fuzz/corpus/drawfile/ and the
// builder disagree, and with QZ_WRITE_DRAW_SEEDS set it writes the seeds instead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "drawfile_fixture.h"

namespace drawfile_test {
namespace {

using draw::kInch;
using draw::kPoint;

// Maps file names to contents. The files must come out the same on every run, since the test
// compares them byte for byte with the stored ones.
std::map<std::string, std::string> seeds() {
  std::map<std::string, std::string> out;
  draw::Path triangle;
  triangle.outline = draw::rgb(0, 0, 255);
  triangle.width = 2 * kPoint;
  triangle.style = draw::kJoinRound | draw::startCap(draw::kCapTriangle) | draw::endCap(1) | draw::triangle(32, 48);
  triangle.components.move(kInch, kInch)
      .line(2 * kInch, kInch)
      .cubic(2 * kInch, 2 * kInch, kInch, 2 * kInch, kInch, kInch)
      .close()
      .end();
  draw::Path dashed;
  dashed.fill = draw::rgb(255, 0, 0);
  // Dashes, the even-odd rule and a join value share one style word here, so this path reaches the
  // pattern and the fill rule together.
  dashed.style = draw::kDashed | draw::kEvenOdd | 2;
  dashed.dashes = {0, 4 * kPoint, 2 * kPoint};
  dashed.components.move(0, 0).line(kInch, 0).line(0, kInch).close().end();
  draw::Path invisible{draw::kTransparent, draw::kTransparent, 0, 0, {}, {}};
  invisible.components.move(0, 0).line(kInch, kInch).end();
  const int32_t rotate[6] = {0, 0x10000, -0x10000, 0, 5 * kPoint, 7 * kPoint};

  out["page.draw"] = draw::file(
      draw::options(draw::paperA(4), 0) +
      draw::fontTable({{1, "Trinity.Medium"}, {3, "Homerton.Bold"}, {4, "Fancy.Bold.Italic"}}) +
      draw::text({"Hello", 72 * kPoint, 700 * kPoint, 3, 20 * kPoint}) +
      draw::transformedText(rotate, {"Turned", 100 * kPoint, 100 * kPoint, 4}) + draw::path(triangle) +
      draw::group(draw::group(draw::path(dashed), "inner") + draw::text({"Deep", kInch, kInch, 1}), "outer") +
      draw::tagged(0x1234, draw::text({"Tag", 2 * kInch, 2 * kInch}), draw::words({7, 7})) +
      draw::jpeg({jpegBytes(), 3 * kInch, 3 * kInch, 2 * kInch, kInch, 120, 90, 0x20000, 0x8000}));
  out["landscape-skipped.draw"] = draw::file(
      draw::options(draw::paperA(3), draw::kLandscape) + draw::object(5, {}, "sprite") + draw::object(9, {}, "area") +
      draw::object(42, {}, "") + draw::path(invisible) + draw::text({"after", 0, 0}));
  // The name's length is chosen so that the file is exactly 4096 bytes: 11 more go to the object's
  // head, font number, closing 0 and padding.
  out["window-end.draw"] = [] {
    std::string bytes = draw::file(draw::text({"x", 0, 0}));
    return bytes + draw::fontTable({{1, std::string(4096 - bytes.size() - 11, 'F')}});
  }();
  draw::Path badTag;
  badTag.components.move(0, 0).tag(3, {});
  out["bad-tag.draw"] = draw::file(draw::path(badTag));
  std::string size12 = draw::object(1, {}, "");
  // Overwrites the low byte of the size word, so the object claims 12 bytes, fewer than its own
  // head with the box takes.
  size12[4] = 12;
  out["size-12.draw"] = draw::file(size12);
  // The last value announces 2^31 bytes of picture data, while the object holds four.
  out["jpeg-2g.draw"] =
      draw::file(draw::jpeg({"\xFF\xD8\xFF\xD9", 0, 0, kInch, kInch, 90, 90, 0x10000, 0x10000, 1LL << 31}));
  std::string nested = draw::text({"x", 0, 0});
  // Even rounds wrap in a tagged object and odd ones in a group, 35 of each, with the text
  // innermost and a group outermost.
  for (int i = 0; i < 70; ++i) nested = i % 2 ? draw::group(nested) : draw::tagged(1, nested);
  out["nested-70.draw"] = draw::file(nested);
  // Cuts the file inside its 40-byte head.
  out["30-bytes.draw"] = draw::file("").substr(0, 30);
  return out;
}

TEST_F(DrawFileTest, FuzzSeedsAreTheBuildersFiles) {
  const std::filesystem::path dir = qz_test::sourceDir() + "/fuzz/corpus/drawfile";
  // Being set is what counts; an empty value also switches to writing.
  const bool write = std::getenv("QZ_WRITE_DRAW_SEEDS") != nullptr;
  if (write) std::filesystem::create_directories(dir);
  for (const auto &[name, bytes] : seeds()) {
    SCOPED_TRACE(name);
    if (write) qz_test::writeFile((dir / name).string(), bytes);
    // Runs after writing too, so a seed that did not reach the disk whole fails at once.
    EXPECT_EQ(qz_test::readFile((dir / name).string()), bytes);
    // Each seed ends with a code of the importer, or imports.
    long err = import(bytes);
    // The range test needs BadMagic to stay the lowest of the importer's codes and Truncated the
    // highest; a code added outside them would fail here.
    EXPECT_TRUE(err == 0 || (err >= DrawFile_Err_BadMagic && err <= DrawFile_Err_Truncated)) << err;
  }
}

}  // namespace
}  // namespace drawfile_test
