// Relationship ids of a VML part resolved into package parts: the URL and part name, the bytes read whole,
// external targets, unknown ids, "NULL" parts, the image size limit, the fill picture of v:fill, and the
// argument checks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fs/file.h"
#include "package/opc.h"
#include "package/zip.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "properties/properties.h"
#include "testsupport/testsupport.h"
#include "url/url.h"
#include "vml/vml_fill.h"
#include "vml/vml_obj.h"

namespace {

// Every test gets a freshly built one-drawing package and its own property set, so a limit set in
// one test does not reach the next. The five relationships differ only in their targets, and each
// leads the resolver to a different outcome.
class VmlResolver : public qz_test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ctx_->properties = Pal_Properties_initialise(ctx_, u"QZVmlResolverTest");
    ASSERT_NE(ctx_->properties, nullptr);
    ASSERT_EQ(Zip_initialise(), 0);
    // 5000 bytes of filler, not a real PNG: the tests check the byte count and never decode the
    // picture. ImageSizeLimit relies on this exact size.
    std::string picture(5000, 'p');
    std::vector<std::pair<std::string, std::string>> members = {
        {"[Content_Types].xml",
         "<Types xmlns='http://schemas.openxmlformats.org/package/2006/content-types'><Default Extension='xml' "
         "ContentType='application/xml'/></Types>"},
        {"xl/drawings/vmlDrawing1.vml", "<xml/>"},
        {"xl/drawings/_rels/vmlDrawing1.vml.rels",
         "<Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'>"
         "<Relationship Id='rId1' Type='http://x/image' Target='../media/image1.png'/>"
         "<Relationship Id='rId2' Type='http://x/image' Target='http://example.com/a.png' TargetMode='External'/>"
         "<Relationship Id='rId3' Type='http://x/image' Target='../media/NULL'/>"
         "<Relationship Id='rId4' Type='http://x/image' Target='../media/empty.png'/>"
         "<Relationship Id='rId5' Type='http://x/image' Target='../media/missing.png'/>"
         "</Relationships>"},
        {"xl/media/image1.png", picture},
        {"xl/media/empty.png", ""},
    };
    file_ = fileWith(qz_test::storedZip(members), "vml.zip");
    ASSERT_NE(file_, nullptr);
    ASSERT_EQ(Opc_createFromFile(ctx_, file_, Opc_Flag_Read, &package_), 0);
    // Targets are relative to the folder of this source part, so "../media/image1.png" seen from
    // /xl/drawings/ becomes /xl/media/image1.png.
    ASSERT_EQ(Opc_Rels_open(package_, u"/xl/drawings/vmlDrawing1.vml", &rels_), 0);
    reader_.context = ctx_;
    reader_.package = package_;
    reader_.relationships = rels_;
  }
  // Releases in the reverse order of SetUp, since the relationships were opened from the package
  // and the package from the file. The context's pointer is cleared so that the base TearDown does
  // not see finalised properties.
  void TearDown() override {
    Opc_Rels_close(rels_);
    Opc_destroy(package_);
    File_close(file_);
    Zip_finalise();
    Pal_Properties_finalise(ctx_, ctx_->properties);
    ctx_->properties = nullptr;
    EngineTest::TearDown();
  }

  struct Result {
    long err = 0;
    std::string url, part;
    // Starts at -1 so that a flag the resolver never wrote differs from its answers 0 (internal)
    // and 1 (external).
    int external = -1;
    bool hasData = false;
    size_t length = 0;
  };
  // Calls the resolver and copies its outputs into a Result, then releases the URL, part name and
  // data, so tests have nothing to free. An absent URL or part name reads as an empty string.
  Result resolve(const char *id, bool withData) {
    Result r;
    Url *url = nullptr;
    char16_t *part = nullptr;
    uint8_t *data = nullptr;
    // A non-zero start value: a test that expects length 0 passes only if the resolver wrote it.
    size_t length = 99;
    r.err = Vml_graphicResolver(id, &reader_, &url, &part, &r.external, withData ? &data : nullptr, &length);
    if (url != nullptr) {
      char *text = Url_toUtf8String(url, Url_Segment_All);
      r.url = text != nullptr ? text : "";
      Pal_Mem_free(text);
      Url_destroy(url);
    }
    if (part != nullptr) r.part = qz_test::utf8(part);
    Pal_Mem_free(part);
    r.hasData = data != nullptr;
    r.length = length;
    Pal_Mem_free(data);
    return r;
  }

  File *file_ = nullptr;
  Opc *package_ = nullptr;
  Opc_Rels *rels_ = nullptr;
  Vml_Info reader_{};
};

TEST_F(VmlResolver, PartsAndTargets) {
  Result r = resolve("rId1", true);
  EXPECT_EQ(r.err, 0);
  EXPECT_EQ(r.part, "/xl/media/image1.png");
  EXPECT_NE(r.url.find("image1.png"), std::string::npos) << r.url;
  EXPECT_EQ(r.external, 0);
  EXPECT_TRUE(r.hasData);
  EXPECT_EQ(r.length, 5000u);

  Result names = resolve("rId1", false);  // no data asked: the part is not read
  EXPECT_EQ(names.err, 0);
  EXPECT_EQ(names.part, "/xl/media/image1.png");
  EXPECT_EQ(names.length, 0u);

  Result external = resolve("rId2", false);
  EXPECT_EQ(external.err, 0);
  EXPECT_EQ(external.external, 1);
  EXPECT_EQ(external.url, "http://example.com/a.png");

  // The package has no member for this target, nor for rId5, yet a part named "NULL" counts as
  // success without data while rId5 gives an error.
  Result null = resolve("rId3", true);
  EXPECT_EQ(null.err, 0);
  EXPECT_EQ(null.part, "/xl/media/NULL");
  EXPECT_FALSE(null.hasData);

  // An existing part of zero bytes also succeeds with null data, so callers must not take null
  // data for a failure.
  Result empty = resolve("rId4", true);
  EXPECT_EQ(empty.err, 0);
  EXPECT_FALSE(empty.hasData);
  EXPECT_EQ(empty.length, 0u);

  // An id without a relationship is not an error; callers notice it by the absent URL and part
  // name.
  Result unknown = resolve("rId9", true);
  EXPECT_EQ(unknown.err, 0);
  EXPECT_EQ(unknown.url, "");
  EXPECT_EQ(unknown.part, "");

  // On failure the URL and part name stay null, even though the relationship itself exists.
  Result missing = resolve("rId5", true);
  EXPECT_NE(missing.err, 0);
  EXPECT_EQ(missing.url, "");
  EXPECT_EQ(missing.part, "");
}

// A part larger than the image size limit is not read into memory; one of exactly the limit is.
TEST_F(VmlResolver, ImageSizeLimit) {
  // One byte below the picture's 5000, so the read is refused; the limit of 5000 below lets the
  // same part through.
  Pal_Properties_setInt(ctx_, ctx_->properties, "Vorlix_Image_MaxSize", 4999, 0);
  Result over = resolve("rId1", true);
  EXPECT_NE(over.err, 0);
  EXPECT_FALSE(over.hasData);
  EXPECT_EQ(over.part, "");
  Pal_Properties_setInt(ctx_, ctx_->properties, "Vorlix_Image_MaxSize", 5000, 0);
  Result exact = resolve("rId1", true);
  EXPECT_EQ(exact.err, 0);
  EXPECT_EQ(exact.length, 5000u);
}

TEST_F(VmlResolver, Arguments) {
  Url *url = nullptr;
  char16_t *part = nullptr;
  uint8_t *data = nullptr;
  size_t length = 0;
  EXPECT_EQ(Vml_graphicResolver(nullptr, &reader_, &url, &part, nullptr, nullptr, nullptr), 16);
  EXPECT_EQ(Vml_graphicResolver("rId1", nullptr, &url, &part, nullptr, nullptr, nullptr), 16);
  EXPECT_EQ(Vml_graphicResolver("rId1", &reader_, nullptr, &part, nullptr, nullptr, nullptr), 16);
  EXPECT_EQ(Vml_graphicResolver("rId1", &reader_, &url, nullptr, nullptr, nullptr, nullptr), 16);
  // Asking for data without a place for its length is refused; the next call adds the length and
  // succeeds, with the external flag still left out.
  EXPECT_EQ(Vml_graphicResolver("rId1", &reader_, &url, &part, nullptr, &data, nullptr), 16);
  EXPECT_EQ(Vml_graphicResolver("rId1", &reader_, &url, &part, nullptr, &data, &length), 0);
  Url_destroy(url);
  Pal_Mem_free(part);
  Pal_Mem_free(data);
}

TEST_F(VmlResolver, FillPicture) {
  Vml_Obj *o = nullptr;
  ASSERT_EQ(Vml_Obj_create(Vml_Kind_Rect, &o), 0);
  // Attributes are a flat list of name and value pairs ended by a null pointer.
  const char *atts[] = {"type", "frame", "r:id", "rId1", nullptr};
  ASSERT_EQ(Vml_parseFill(o, atts, &reader_), 0);
  ASSERT_NE(o->fillPicture, nullptr);
  EXPECT_EQ(o->fill.type, Vml_FillType_Frame);
  const char *missing[] = {"r:id", "rId5", nullptr};
  EXPECT_EQ(Vml_parseFill(o, missing, &reader_), 0);  // only the URL is asked for: the part is not opened
  Vml_Obj_cleanup(nullptr, o);
}

}  // namespace
