// The filled area of each hand-built outline against a peer's drawing of the same shape: a presentation of
// every type at 2:1 and 1:2, written by a PPT writer and rendered by LibreOffice (the pictures are kept in
// tests/data, made by tools/outline_reference.py), is compared pixel by pixel with our outline and its
// filled extra paths drawn by the scan converter in the same box.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "escher_path_fixture.h"
#include "scan_test_support.h"
#include "testsupport/testsupport.h"
#include "vml/escher_path.h"
#include "vml/escher_shapetypes.h"

namespace {

struct Reference {
  uint32_t type;
  int32_t width, height;
  std::vector<bool> filled;  // rows from the top
};

std::vector<Reference> readReferences(const std::string &path) {
  std::vector<Reference> out;
  gzFile f = gzopen(path.c_str(), "rb");
  if (f == nullptr) return out;
  std::string data;
  char buffer[65536];
  for (int n; (n = gzread(f, buffer, sizeof buffer)) > 0;) data.append(buffer, size_t(n));
  gzclose(f);
  const std::string magic = "QZOUTLINE 1\n";
  if (data.compare(0, magic.size(), magic) != 0) return out;
  auto u16 = [&](size_t at) { return uint32_t(uint8_t(data[at])) | uint32_t(uint8_t(data[at + 1])) << 8; };
  for (size_t at = magic.size(); at + 6 <= data.size();) {
    Reference r{u16(at), int32_t(u16(at + 2)), int32_t(u16(at + 4)), {}};
    size_t bits = size_t(r.width) * size_t(r.height), bytes = (bits + 7) / 8;
    at += 6;
    if (at + bytes > data.size()) break;
    for (size_t i = 0; i < bits; ++i) r.filled.push_back((uint8_t(data[at + i / 8]) >> (7 - i % 8)) & 1);
    at += bytes;
    out.push_back(std::move(r));
  }
  return out;
}

class OutlinePeerTest : public wasp_test::RasterTest {};

// Our outline's filled area in the box, rows from the top: the main path and the extra paths that are
// filled (leader lines are only stroked), drawn at 256 units to the pixel; the shapes with holes are filled
// even-odd, as their drawers fill them.
std::vector<bool> ourFill(WenaxContext *ctx, uint32_t type, int32_t width, int32_t height) {
  escher_test::Outline o;
  escher_test::build(&o, type, width * 256, height * 256);
  EXPECT_EQ(o.result, 0);
  wasp_test::G8Canvas canvas(ctx, width, height, 256);
  bool evenOdd = type == Escher_ShapeType_Donut || type == Escher_ShapeType_NoSmoking ||
                 type == Escher_ShapeType_CircularArrow;
  int32_t rule = evenOdd ? Wasp_FillRule_EvenOdd : Wasp_FillRule_NonZero;
  EXPECT_EQ(wasp_test::drawPath(canvas, wasp_test::fillFigure(o.path.get(), 3, rule)), 0);
  for (const Escher_ExtraPath *e = o.extras; e != nullptr; e = e->next) {
    if (e->kind != Escher_ExtraPath_Line) {
      EXPECT_EQ(wasp_test::drawPath(canvas, wasp_test::fillFigure(e->path, 3)), 0);
    }
  }
  std::vector<bool> out;
  for (int32_t y = height - 1; y >= 0; --y)
    for (int32_t x = 0; x < width; ++x) out.push_back(canvas.at(x, y) >= 128);
  return out;
}

TEST_F(OutlinePeerTest, FilledAreasOverlapThePeersDrawing) {
  std::vector<Reference> references =
      readReferences(qz_test::sourceDir() + "/libraries/vml/tests/data/outline_reference.bin.gz");
  ASSERT_FALSE(references.empty());
  // The shapes whose filled area cannot be compared, with the reason.
  const std::map<uint32_t, const char *> exceptions = {
      {Escher_ShapeType_Plus, "its insets scale per axis as the shape box does; the peer keeps them equal (0.86)"},
      {Escher_ShapeType_BentUpArrow,
       "its arm is 7199 of the box high, as it must be; the peer draws it as high as the shaft is wide (0.89)"},
      {Escher_ShapeType_LeftRightUpArrow,
       "its side heads stand on the bottom edge; the peer draws them above it, around the middle (0.28)"},
      {Escher_ShapeType_Sun, "the peer's rays are broader at their base than the corners 11.25 degrees off (0.90)"},
      {Escher_ShapeType_BentConnector2, "a connector is an open line: drawn without line it fills nothing"},
      {Escher_ShapeType_BentConnector3, "a connector is an open line"},
      {Escher_ShapeType_BentConnector4, "a connector is an open line"},
      {Escher_ShapeType_BentConnector5, "a connector is an open line"},
      {Escher_ShapeType_CurvedConnector2, "a connector is an open line"},
      {Escher_ShapeType_CurvedConnector3, "a connector is an open line"},
      {Escher_ShapeType_CurvedConnector4, "a connector is an open line"},
      {Escher_ShapeType_CurvedConnector5, "a connector is an open line"},
      {Escher_ShapeType_BracePair,
       "its arms stand the min-scaled 2700 in from the sides; the peer puts them nearer the sides in a tall box "
       "(0.95 at 2:1, 0.90 at 1:2)"},
      {Escher_ShapeType_Wave,
       "its edges end a0 in from the box with controls 3.75 a0 either side; the peer halves both (0.86)"},
      {Escher_ShapeType_DoubleWave, "its controls lie 3 a0 either side of the edges; the peer halves the swing (0.80)"},
  };
  for (const Reference &r : references) {
    std::vector<bool> ours = ourFill(ctx_, r.type, r.width, r.height);
    size_t both = 0, either = 0;
    for (size_t i = 0; i < ours.size() && i < r.filled.size(); ++i) {
      both += ours[i] && r.filled[i];
      either += ours[i] || r.filled[i];
    }
    double iou = either == 0 ? 1.0 : double(both) / double(either);
    std::printf("%-24s %3d x %3d  IoU %.3f\n", Escher_shape_name(int32_t(r.type)), r.width, r.height, iou);
    if (exceptions.count(r.type) != 0) continue;
    EXPECT_GE(iou, 0.9) << Escher_shape_name(int32_t(r.type)) << " at " << r.width << " x " << r.height;
  }
}

}  // namespace
