// A document for the drawing registry's tests, on an engine with the image decoders and the file systems,
// with the registry's visual services installed so that the document destroys its registry.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drawing/drawinginfo.h"
#include "drawing/shapedefinitions.h"
#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/groupdata.h"
#include "edr/primitives.h"
#include "edr/sections.h"
#include "edr/services.h"
#include "edr/stylesheet.h"
#include "image_test_support.h"
#include "pal/arraylist.h"
#include "pal/mem.h"
#include "text/ustrdict.h"

namespace drawing_test {

// A saved drawing-group record body: the four head words, then the pairs.
inline std::string record(uint32_t spidMax, uint32_t cidcl, uint32_t cspSaved, uint32_t cdgSaved,
                          const std::vector<std::pair<uint32_t, uint32_t>> &pairs) {
  std::string s;
  for (uint32_t v : {spidMax, cidcl, cspSaved, cdgSaved}) image_test::put32(s, v);
  for (auto [dgid, used] : pairs) {
    image_test::put32(s, dgid);
    image_test::put32(s, used);
  }
  return s;
}

inline const uint8_t *bytes(const std::string &s) { return reinterpret_cast<const uint8_t *>(s.data()); }

class DrawingTest : public image_test::ImageTest {
 protected:
  void SetUp() override {
    image_test::ImageTest::SetUp();
    if (HasFatalFailure()) return;
    // The model frees the rules of the groups it destroys through the style services.
    Edr_Style_installServices();
    visual_ = Edr_VisualServices{};
    Edr_Drawing_fillVisualServices(&visual_);
    Edr_Services_installVisual(&visual_);
    ASSERT_EQ(Edr_create(ctx_, &doc_, &root_), 0);
    ASSERT_EQ(Edr_setStringDictionary(doc_, Ustrdict_create(nullptr)), 0);
  }
  void TearDown() override {
    if (doc_ != nullptr) {
      releaseGroups();
      Edr_Obj_releaseHandle(doc_, root_);
      Edr_destroy(doc_);
      doc_ = nullptr;
    }
    Edr_Services_installVisual(nullptr);
    image_test::ImageTest::TearDown();
  }

  Edr_DrawingInfo *info() const { return Edr_DrawingInfo_get(doc_); }

  // A group of the type (interned) linked at the position, handed out claimed.
  Edr_Object *group(Edr_Object *target, const char *type = nullptr, int32_t position = Edr_InsertPosition_LastChild) {
    uint32_t atom = 0;
    if (type != nullptr) {
      EXPECT_EQ(Edr_Dict_addCharString(doc_, type, &atom), 0);
    }
    Edr_Object *g = nullptr;
    EXPECT_EQ(Edr_Primitive_group(doc_, target, position, atom, &g), 0);
    held_.push_back(g);
    return g;
  }
  // A "Drawing" group under the root, registered at the index.
  Edr_Object *drawing(uint32_t index = 0) {
    Edr_Object *d = group(root_, "Drawing");
    EXPECT_EQ(Edr_Drawing_registerDrawing(doc_, d, index, 0, 0), 0);
    return d;
  }
  uint32_t shapeId(Edr_Object *shape) {
    uint32_t id = 0;
    EXPECT_EQ(Edr_Drawing_getShapeId(doc_, shape, &id), 0);
    return id;
  }
  uint32_t intern(const char *name) {
    uint32_t atom = 0;
    EXPECT_EQ(Edr_Dict_addCharString(doc_, name, &atom), 0);
    return atom;
  }
  void releaseGroups() {
    for (Edr_Object *g : held_) Edr_Obj_releaseHandle(doc_, g);
    held_.clear();
  }
  // A "file" URL of a file of the temporary directory written with the bytes.
  qz_test::UrlPtr fileUrl(const std::string &name, const std::string &content) {
    qz_test::writeFile(path(name), content);
    return qz_test::UrlPtr(urlOf(path(name)));
  }

  Edr_VisualServices visual_{};
  Edr *doc_ = nullptr;
  Edr_Object *root_ = nullptr;
  std::vector<Edr_Object *> held_;
};

}  // namespace drawing_test
