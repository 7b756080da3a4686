// Images: the effective resolution, decoded images reduced to the configured resolution and never enlarged,
// soft masks written first, JPEG sources copied byte for byte by colour type, one XObject for an image
// drawn many times, greyscale and crop of ImageUrl objects, Image objects and image fills.
//
// Tagged fax, JBIG2 and JPEG 2000 sources stand in for those codecs beside the fixture's decoders.
#include <cstdlib>
#include <cstring>
#include <functional>
#include <regex>
#include <sstream>

#include "fs/estream.h"
#include "fs/file.h"
#include "image/decoder.h"
#include "image/image.h"
#include "image/subsystem.h"
#include "image_fixture.h"
#include "page_fixture.h"
#include "pal/mem.h"
#include "pdfexport/contents.h"
#include "pdfexport/image.h"
#include "wasp/bitmap.h"
#include "wasp/path.h"

using pdftest::kInch;

// The expected values follow 72 * natural size / placed size, where the natural size is pixels
// over resolution. 3000 pixels at 72 are 41.67 inches; placed 2 inches wide, that gives 1500. 144
// pixels at 144 placed one inch wide give 72, and half that width gives 144.
TEST(ImageUseDpi, FollowsThePlacedSize) {
  // kInch stands for 1 in these matrices, so this one scales both axes by a half.
  const Wasp_Transform half = {kInch / 2, 0, 0, kInch / 2, 0, 0};
  // Only the off-diagonal terms are set, so width and height change places: 288 by 72 pixels fill
  // a box of 1 by 4 inches at 72 on both axes. Without the swap the wider axis would give 288.
  const Wasp_Transform turned = {0, kInch, -kInch, 0, 0, 0};
  const struct {
    const char *name;
    uint32_t width, height;
    const Wasp_Transform *transform;
    int32_t resolution;
    BoundingBox box;
    // The larger of the two axes. An empty box or a zero resolution gives 0 rather than a division
    // by zero, and a result too big for 32 bits is held at UINT32_MAX.
    uint32_t expected;
  } cases[] = {
      {"a photograph 2 inches wide", 3000, 2000, nullptr, 72, {0, 0, 2 * kInch, 4 * kInch / 3}, 1500},
      {"natural size", 144, 72, nullptr, 144, {0, 0, kInch, kInch / 2}, 72},
      {"half size", 144, 72, nullptr, 144, {0, 0, kInch / 2, kInch / 4}, 144},
      {"the larger axis wins", 100, 100, nullptr, 72, {0, 0, kInch, 2 * kInch}, 100},
      {"a transform shrinks the pixels", 144, 144, &half, 72, {0, 0, kInch, kInch}, 72},
      {"a quarter turn swaps the axes", 288, 72, &turned, 72, {0, 0, kInch, 4 * kInch}, 72},
      {"an empty box", 100, 100, nullptr, 72, {0, 0, 0, 0}, 0},
      {"no resolution", 100, 100, nullptr, 0, {0, 0, kInch, kInch}, 0},
      {"beyond 32 bits in the product", 60000, 60000, nullptr, 1, {0, 0, 1, 1}, UINT32_MAX},
  };
  for (const auto &c : cases)
    EXPECT_EQ(PdfExport_calculateImageUseDpi(c.width, c.height, c.transform, c.resolution, &c.box), c.expected)
        << c.name;
}

// The placement gives 1500 pixels an inch across but only 20 down. The larger figure sets one
// factor for both axes: a setting of 150 is a tenth, so 3000 by 20 becomes 300 by 2. A setting of
// 2000 lies above 1500 and leaves the size alone.
TEST_F(Images, DecodedImagesAreReducedToTheConfiguredResolutionButNeverEnlarged) {
  Image *wide = imageOf(opaqueRed(3000, 20), "wide.raw");
  ASSERT_NE(wide, nullptr);
  // 2 inches wide at 72 dpi: 1500 pixels per inch on the page.
  addPage(0, {imageUrl(wide, 3000, 20, 2, 1)});
  const struct {
    // The default has to come first, because a property once set stays in the context for the
    // later exports. Its expected size is a fifth of the source, which means 300 pixels an inch.
    int32_t setting;  // -1: the default
    int width, height;
  } cases[] = {{-1, 600, 4}, {2000, 3000, 20}, {150, 300, 2}};
  for (const auto &c : cases) {
    if (c.setting >= 0) Pal_Properties_setInt(ctx_, ctx_->properties, pdf_image::kDpiKey, c.setting, 0);
    // The same document is exported each time over the same file, so the checks after the loop see
    // the last case.
    ASSERT_EQ(exportTo("reduced.pdf"), 0);
    std::vector<XObject> x = xobjects("reduced.pdf");
    ASSERT_EQ(x.size(), 1u);
    EXPECT_EQ(field(x[0].dictionary, "Width"), c.width) << c.setting;
    EXPECT_EQ(field(x[0].dictionary, "Height"), c.height) << c.setting;
    EXPECT_NE(x[0].dictionary.find("/ColorSpace /DeviceRGB\n/BitsPerComponent 8\n"), std::string::npos);
    // Three bytes a pixel with no row padding: 600 * 4 * 3 = 7200 for the first case.
    ASSERT_EQ(x[0].data.size(), static_cast<size_t>(c.width * c.height * 3));
    EXPECT_EQ(x[0].data.substr(0, 3), std::string("\xFF\x00\x00", 3));
    expectValid("reduced.pdf");
  }
  // The matrix holds the placed size in points, 144 by 72, and does not depend on how many pixels
  // were kept.
  EXPECT_NE(contents("reduced.pdf").find("q\n144 0 0 72 72 72 cm\n/Im"), std::string::npos) << contents("reduced.pdf");
}

TEST_F(Images, AnImageWithAlphaWritesItsSoftMaskFirst) {
  // The eight alpha values all differ, 0 to 30 in the first row and 100 to 130 in the second, so
  // swapped rows or columns would show in the mask.
  std::string bytes = rawFile(4, 2, true, [](uint32_t x, uint32_t y) {
    return Rgba{static_cast<uint8_t>(x * 64), 255, 0, static_cast<uint8_t>(y * 100 + x * 10)};
  });
  Image *image = imageOf(bytes, "alpha.raw");
  ASSERT_NE(image, nullptr);
  addPage(0, {imageUrl(image, 4, 2, 2, 1)});
  ASSERT_EQ(exportTo("alpha.pdf"), 0);
  expectValid("alpha.pdf");
  std::vector<XObject> x = xobjects("alpha.pdf");
  ASSERT_EQ(x.size(), 2u);
  EXPECT_NE(x[0].dictionary.find("/ColorSpace /DeviceGray\n"), std::string::npos);
  EXPECT_EQ(x[0].dictionary.find("/SMask"), std::string::npos);
  // The length is given because the data starts with a zero byte, which would otherwise end the
  // string at once.
  EXPECT_EQ(x[0].data, std::string("\x00\x0a\x14\x1e\x64\x6e\x78\x82", 8));
  // The colour image refers to its mask by object number, so this also shows that the mask was
  // given the lower number.
  EXPECT_EQ(field(x[1].dictionary, "SMask"), static_cast<int>(x[0].number));
  EXPECT_EQ(x[1].data.size(), 24u);
  if (pdftest::haveTool("pdfimages")) {
    std::string list = tool("pdfimages -list", "alpha.pdf");
    EXPECT_NE(list.find("smask"), std::string::npos) << list;
  }
  // Only the colour image is drawn; its mask goes with it.
  std::string body = contents("alpha.pdf");
  EXPECT_EQ(body.find("/Im" + std::to_string(x[0].number) + " Do"), std::string::npos) << body;
  EXPECT_NE(body.find("/Im" + std::to_string(x[1].number) + " Do"), std::string::npos) << body;
}

// Each page has its own handle made from one image, so the writer has to recognise the shared
// image behind ten different pointers.
TEST_F(Images, AnImageOnTenPagesIsWrittenOnce) {
  Image *image = imageOf(opaqueRed(8, 8), "shared.raw");
  ASSERT_NE(image, nullptr);
  for (int32_t page = 0; page < 10; ++page) {
    Image *handle = nullptr;
    ASSERT_EQ(Image_createFromImage(image, &handle), 0);
    // Every handle needs its own destroy, besides that of the image it was made from.
    images_.push_back(handle);
    addPage(page, {imageUrl(handle, 8, 8, 1, 1)});
  }
  ASSERT_EQ(exportTo("shared.pdf"), 0);
  expectValid("shared.pdf");
  std::vector<XObject> x = xobjects("shared.pdf");
  ASSERT_EQ(x.size(), 1u);
  // All ten pages have to draw the same object number.
  for (int page = 0; page < 10; ++page)
    EXPECT_NE(contents("shared.pdf", page).find("/Im" + std::to_string(x[0].number) + " Do"), std::string::npos);
}

TEST_F(Images, JpegSourcesAreCopiedByteForByteWithTheirColourSpace) {
  PDFTEST_NEED("convert");
  const struct {
    const char *options;
    const char *space;
  } cases[] = {{"-type TrueColor", "/ColorSpace /DeviceRGB\n"},
               {"-colorspace Gray", "/ColorSpace /DeviceGray\n"},
               {"-colorspace CMYK", "/ColorSpace /DeviceCMYK\n"}};
  // Counts pages and numbers the files as well. After the loop it is 3, the page for the image
  // made from a URL.
  int32_t page = 0;
  std::vector<std::string> sources;
  for (const auto &c : cases) {
    std::string name = out("photo" + std::to_string(page) + ".jpg");
    pdftest::Run made =
        pdftest::run(std::string("convert -size 40x30 gradient:red-blue ") + c.options + " '" + name + "'");
    ASSERT_EQ(made.status, 0) << made.out;
    sources.push_back(qz_test::readFile(name));
    // The image is given a second file with the same bytes, so photo0.jpg stays free for the URL
    // case below.
    Image *image = imageOf(sources.back(), "photo" + std::to_string(page) + ".copy.jpg");
    ASSERT_NE(image, nullptr);
    addPage(page++, {imageUrl(image, 40, 30, 1, 0.75)});
  }
  // An image made from a URL reads its source again from there.
  Url *url = nullptr;
  ASSERT_EQ(Url_fromFilename(out("photo0.jpg").c_str(), &url, 0), 0);
  Image *byUrl = nullptr;
  ASSERT_EQ(Image_create(ctx_, url, nullptr, 0, nullptr, nullptr, 0, 0, Image_Flag_Synchronous | Image_Flag_Recognise,
                         &byUrl),
            0);
  Url_destroy(url);
  images_.push_back(byUrl);
  addPage(page++, {imageUrl(byUrl, 40, 30, 1, 0.75)});
  ASSERT_EQ(exportTo("jpeg.pdf"), 0);
  expectValid("jpeg.pdf");
  std::vector<XObject> x = xobjects("jpeg.pdf");
  // The URL image has the same bytes as the first photograph but was created separately, so it
  // gets an XObject of its own, the fourth.
  ASSERT_EQ(x.size(), 4u);
  // Compared inside EXPECT_TRUE so that a failure does not print whole binary files.
  EXPECT_TRUE(x[3].data == sources[0]);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(cases[i].options);
    EXPECT_NE(x[i].dictionary.find("/Filter /DCTDecode\n"), std::string::npos) << x[i].dictionary;
    EXPECT_NE(x[i].dictionary.find(cases[i].space), std::string::npos) << x[i].dictionary;
    EXPECT_EQ(field(x[i].dictionary, "Width"), 40);
    EXPECT_EQ(field(x[i].dictionary, "Height"), 30);
    EXPECT_TRUE(x[i].data == sources[i]);
  }
  if (pdftest::haveTool("pdfimages")) {
    // The quotes inside the name end the first quoted argument and open a second, the prefix for
    // the extracted files.
    tool("pdfimages -j", "jpeg.pdf' '" + out("extracted"));
    EXPECT_TRUE(qz_test::readFile(out("extracted-000.jpg")) == sources[0]);
  }
}

TEST_F(Images, AnAdobeCmykJpegKeepsItsColours) {
  PDFTEST_NEED("convert");
  PDFTEST_NEED("pdftoppm");
  // Files with the Adobe marker keep their CMYK values inverted, as this tool writes them.
  std::string name = out("red-cmyk.jpg");
  pdftest::Run made = pdftest::run("convert -size 40x30 xc:red -colorspace CMYK '" + name + "'");
  ASSERT_EQ(made.status, 0) << made.out;
  std::string source = qz_test::readFile(name);
  Image *image = imageOf(source, "red-cmyk.copy.jpg");
  ASSERT_NE(image, nullptr);
  addPage(0, {imageUrl(image, 40, 30, 1, 0.75)});
  ASSERT_EQ(exportTo("cmyk.pdf"), 0);
  expectValid("cmyk.pdf");
  std::vector<XObject> x = xobjects("cmyk.pdf");
  ASSERT_EQ(x.size(), 1u);
  // The stored bytes stay as they are; the Decode array turns each of the four channels round when
  // the page is shown.
  EXPECT_NE(x[0].dictionary.find("/ColorSpace /DeviceCMYK\n/Decode [1 0 1 0 1 0 1 0]\n"), std::string::npos)
      << x[0].dictionary;
  // The source must be unchanged even though its values are inverted, since the dictionary alone
  // corrects them.
  EXPECT_TRUE(x[0].data == source);
  // 10 pixels an inch: the picture covers x 10 to 20 and y 10 to 17.
  pdftest::Run r = pdftest::run("pdftoppm -r 10 -singlefile '" + out("cmyk.pdf") + "' '" + out("cmyk") + "'");
  ASSERT_EQ(r.status, 0) << r.out;
  std::string ppm = file("cmyk.ppm");
  ASSERT_EQ(ppm.substr(0, 3), "P6\n");
  // Reads the text header of the picture: the magic, the two sizes and the largest value, in that
  // order.
  std::istringstream in(ppm);
  std::string magic;
  int width = 0, height = 0, maxval = 0;
  in >> magic >> width >> height >> maxval;
  // Exactly one whitespace byte separates the header from the pixels. Once it is taken, tellg
  // gives the offset of the first pixel.
  in.get();
  // Column 15 of row 13, near the middle of the picture and away from its blended edges; each
  // pixel has three bytes.
  const auto *p = reinterpret_cast<const unsigned char *>(ppm.data() + static_cast<size_t>(in.tellg()) + (13 * width + 15) * 3);
  // The limits are loose because converting CMYK to RGB does not give pure red. Inverted values
  // would show cyan, with red low and the other two high.
  EXPECT_GT(p[0], 180) << "red, not its inverse";
  EXPECT_LT(p[1], 100);
  EXPECT_LT(p[2], 100);
}

TEST_F(Images, CropAndGreyscaleMakeANewImage) {
  // Left half red, right half blue; the top row half transparent.
  std::string bytes = rawFile(8, 4, true, [](uint32_t x, uint32_t y) {
    return x < 4 ? Rgba{255, 0, 0, static_cast<uint8_t>(y == 0 ? 128 : 255)} : Rgba{0, 0, 255, 255};
  });
  Image *image = imageOf(bytes, "halves.raw");
  ASSERT_NE(image, nullptr);
  Edr_Layout_StaticObject *rightCut = imageUrl(image, 8, 4, 1, 0.5);
  // The box is one inch wide for 8 pixels, so half an inch takes away 4 of them and leaves the red
  // half.
  rightCut->u.imageUrl.crop[2] = kInch / 2;  // the right half goes
  Edr_Layout_StaticObject *grey = imageUrl(image, 8, 4, 1, 0.5);
  grey->effects = Edr_Layout_Effect_Greyscale;
  Edr_Layout_StaticObject *nothing = imageUrl(image, 8, 4, 1, 0.5);
  // The two cuts together make up the full inch, so no pixels remain.
  nothing->u.imageUrl.crop[0] = kInch / 2;
  nothing->u.imageUrl.crop[2] = kInch / 2;
  addPage(0, {rightCut});
  addPage(1, {grey});
  addPage(2, {nothing});
  ASSERT_EQ(exportTo("cut.pdf"), 0);
  expectValid("cut.pdf");
  std::vector<XObject> x = xobjects("cut.pdf");
  // Each changed picture has its mask and its colour; the emptied one has neither.
  ASSERT_EQ(x.size(), 4u);
  // The cut picture comes first, with its mask at 0 and its colour at 1; the grey one follows at 2
  // and 3. The crop halves the width and leaves the height.
  EXPECT_EQ(field(x[1].dictionary, "Width"), 4);
  EXPECT_EQ(field(x[1].dictionary, "Height"), 4);
  EXPECT_EQ(x[1].data.substr(0, 3), std::string("\xFF\x00\x00", 3));
  // The mask is cropped along with the colour: its top row is now four bytes, each the 128 given
  // to the red half.
  EXPECT_EQ(x[0].data.substr(0, 4), std::string("\x80\x80\x80\x80", 4));
  // The grey picture keeps all 8 by 4 pixels and is still written with three channels.
  ASSERT_EQ(x[3].data.size(), 8u * 4 * 3);
  // Grey in 5-6-5 pixels: the three channels agree to within their lost bits. Red weighs 13926 of 65536,
  // blue 4725.
  for (size_t i = 0; i < x[3].data.size(); i += 3) {
    const auto *px = reinterpret_cast<const uint8_t *>(x[3].data.data() + i);
    EXPECT_LE(std::abs(px[0] - px[1]), 7) << i;
    EXPECT_LE(std::abs(px[0] - px[2]), 7) << i;
    // i / 3 is the pixel and its remainder by 8 the column, so columns 0 to 3 are the red half.
    // Red comes to 54 and blue to 18. The margin of 7 is the most that dropping three low bits can
    // take away.
    int expected = (i / 3) % 8 < 4 ? 255 * 13926 / 65536 : 255 * 4725 / 65536;
    EXPECT_LE(std::abs(px[1] - expected), 7) << i;
  }
  // Only the q and Q that wrap each content stream are left, with no drawing between them.
  EXPECT_EQ(contents("cut.pdf", 2), "q\nQ\n");
}

// Draws a bitmap held directly by an Image object and an image used as the fill of a path, then
// compares the whole content stream, so the order and nesting of the operators count too.
TEST_F(Images, ImageObjectsAndImageFillsDrawTheirBitmaps) {
  Wasp_Bitmap *bitmap = nullptr;
  ASSERT_EQ(Wasp_Bitmap_create(&bitmap, 6, 3, Wasp_Format_B5G6R5, 72), 0);
  bitmaps_.push_back(bitmap);
  // 0x07E0 has just the six green bits set, which the export has to widen to the bytes 00 FF 00.
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 6; ++x) reinterpret_cast<uint16_t *>(bitmap->pixels + y * bitmap->stride)[x] = 0x07E0;
  Edr_Layout_StaticObject *o = Edr_Layout_StaticObject_create(nullptr, LayoutObject_Image, nullptr, nullptr, 0);
  o->u.image.bitmap = bitmap;
  // One inch by a half, hence the 72 by 36 points in the expected matrix. Its top is at 144
  // points, so its lower edge is at 108.
  o->box = {0, -kInch / 2, kInch, 0};
  o->offsetX = kInch;
  o->offsetY = -kInch;

  Image *fillImage = imageOf(opaqueRed(4, 4), "fill.raw");
  ASSERT_NE(fillImage, nullptr);
  Edr_Layout_StaticObject *path = Edr_Layout_StaticObject_create(nullptr, LayoutObject_Path, nullptr, nullptr, 0);
  Wasp_Path *p = nullptr;
  ASSERT_EQ(Wasp_Path_create(&p, Wasp_Path_DefaultResolution), 0);
  BoundingBox square = {0, -kInch, kInch, 0};
  ASSERT_EQ(Wasp_Path_box(p, &square), 0);
  path->u.path.path = p;
  // Hands the path over to the layout object, so the test does not destroy it.
  path->u.path.ownsPath = 1;
  path->u.path.attrs = static_cast<LayoutPathAttrs *>(Pal_Mem_calloc(1, sizeof(LayoutPathAttrs)));
  auto *fill = static_cast<Edr_Layout_ImageFill *>(Pal_Mem_calloc(1, sizeof(Edr_Layout_ImageFill)));
  // Counts the one path object that holds this fill.
  fill->references = 1;
  // Set together with the image pointer on the next line; likewise the kind below has to agree
  // with the member of value that is filled in.
  fill->sourceIsImage = 1;
  fill->source.url.image = fillImage;
  path->u.path.fill.kind = edr_layout_fill::kImage;
  path->u.path.fill.value.image = fill;
  path->box = square;
  // Two inches across puts the square at x 144, clear of the bitmap, which ends there.
  path->offsetX = 2 * kInch;
  path->offsetY = -kInch;
  addPage(0, {o, path});
  ASSERT_EQ(exportTo("bitmaps.pdf"), 0);
  expectValid("bitmaps.pdf");
  std::vector<XObject> x = xobjects("bitmaps.pdf");
  ASSERT_EQ(x.size(), 2u);
  EXPECT_EQ(field(x[0].dictionary, "Width"), 6);
  EXPECT_EQ(x[0].data.substr(0, 3), std::string("\x00\xFF\x00", 3));
  std::string body = contents("bitmaps.pdf");
  // The bitmap needs only a q and Q round its matrix. The fill first makes the path its clip with
  // W n and then draws the image over the path's box in an inner q and Q, so the clip ends with
  // the outer pair.
  std::string expected = "q\n72 0 0 36 72 108 cm\n/Im" + std::to_string(x[0].number) +
                         " Do\nQ\nq\nq\n144 72 m\n216 72 l\n216 144 l\n144 144 l\nh\nW n\nq\n72 0 0 72 144 72 cm\n/Im" +
                         std::to_string(x[1].number) + " Do\nQ\nQ\nQ\n";
  EXPECT_EQ(body, "q\n" + expected + "Q\n");
}

// Works on entries made by hand, without exporting a document. A null context or image gives 16,
// an entry of the wrong kind gives 8.
TEST_F(Images, XObjectSettersCheckTheirArguments) {
  PdfExportContext *pdf = PdfExportContext_create(ctx_);
  ASSERT_NE(pdf, nullptr);
  PdfExportEntry *xobject = nullptr, *page = nullptr;
  ASSERT_EQ(PdfExportContext_createEntry(pdf, PdfExportKind_XObject, &xobject), 0);
  ASSERT_EQ(PdfExportContext_createEntry(pdf, PdfExportKind_Page, &page), 0);
  Image *image = imageOf(opaqueRed(2, 2), "args.raw");
  EXPECT_EQ(PdfExportXObject_setImage(pdf, xobject, nullptr, 0, 0, 0), 16);
  EXPECT_EQ(PdfExportXObject_setImage(nullptr, xobject, image, 0, 0, 0), 16);
  // The arguments are all present here; it is the page entry, not an XObject, that is refused.
  EXPECT_EQ(PdfExportXObject_setImage(pdf, page, image, 0, 0, 0), 8);
  EXPECT_EQ(PdfExportXObject_setImage(pdf, xobject, image, 1, 0, 300), 0);
  EXPECT_EQ(xobject->data.xobject.subtype, 1u);
  // The accepted call has to leave its mark in the entry, not just return 0.
  EXPECT_EQ(xobject->data.xobject.softMaskRole, 1u);
  // The entries go before the context they were created in.
  PdfExportContext_destroyEntry(pdf, xobject);
  PdfExportContext_destroyEntry(pdf, page);
  PdfExportContext_destroy(pdf);
}

TEST_F(Images, ABrokenImageDrawsNothing) {
  std::string bytes = opaqueRed(8, 8);
  // 272 bytes become 136. The header is whole, so the image is recognised and gets its size, but
  // rawConvert finds too few pixels and returns 8.
  bytes.resize(bytes.size() / 2);
  Image *image = imageOf(bytes, "broken.raw");
  ASSERT_NE(image, nullptr);
  addPage(0, {imageUrl(image, 8, 8, 1, 1)});
  // One image that cannot be decoded must not fail the export; the image is simply left out.
  EXPECT_EQ(exportTo("broken.pdf"), 0);
  EXPECT_EQ(xobjects("broken.pdf").size(), 0u);
}

namespace {

// Fax, JBIG2 and JPEG 2000 sources: a magic of four bytes names the format, then width and height; the
// decoder metadata comes from the table of the image's event callback.
template <uint32_t Format>
uint32_t formatOf() {
  // The formatInfo operation takes no arguments, so the number is fixed at compile time and each
  // format gets a plain function of its own.
  return Format;
}

// Accepts the three tagged formats by their third byte. The raw format also begins with QZ, but
// its R is not among the letters, so the two do not claim each other's files.
long taggedRecognise(int32_t *score, Image_EventFn, void *, const uint8_t *bytes, size_t length, uint32_t) {
  *score = length >= 4 && std::memcmp(bytes, "QZ", 2) == 0 && std::strchr("FBJ", bytes[2]) != nullptr ? 100 : 0;
  return 0;
}
// Narrows the score to one letter, so that of the three decoders registered only the one for that
// format claims a file: QZBG scores 100 for B and 0 for F and J. The length is tested again
// because bytes[2] is read here as well.
template <char Tag>
long taggedRecogniseOne(int32_t *score, Image_EventFn e, void *d, const uint8_t *bytes, size_t length, uint32_t f) {
  taggedRecognise(score, e, d, bytes, length, f);
  if (length < 4 || bytes[2] != Tag) *score = 0;
  return 0;
}

long taggedDimensions(WenaxContext *, void *, EStream *stream, Image_DecodeContext *dc, Image_EventFn, void *) {
  std::string bytes = readAll(stream);
  // Four bytes of magic, the width and the height; the text after them is never interpreted.
  if (bytes.size() < 12) return 8;
  const auto *p = reinterpret_cast<const uint8_t *>(bytes.data());
  return Image_Decoder_setDimensions(dc, le32(p + 4), le32(p + 8), 72, 0, 0, nullptr, 0);
}

// Supplies a bitmap of the right size without writing to it. That is enough for the cases that
// fall back to decoded pixels, whose data the test does not compare.
long taggedConvert(WenaxContext *ctx, void *instance, void *, EStream *stream, Image_DecodeContext *dc,
                   Image_ConvertParams *params) {
  long err = taggedDimensions(ctx, instance, stream, dc, nullptr, nullptr);
  Wasp_Bitmap *colour = nullptr;
  if (err == 0) err = Image_Decoder_getBitmap(dc, &colour, params->preferredFormat, nullptr, 0, 0);
  return err;
}

// What one image's callback answers: pairs of metadata code and value, and whether it reports
// JBIG2 globals. An empty one answers no query.
struct Meta {
  std::vector<std::pair<int32_t, int32_t>> items;
  bool globals = false;
};

// Both pointers are outputs here: in receives the value and out its size in bytes. For a code not
// listed neither is touched, which is how the test says that a parameter is absent.
long metaEvent(void *data, int32_t code, void *in, void *out) {
  const auto *meta = static_cast<const Meta *>(data);
  if (in == nullptr || out == nullptr) return 0;  // the instance is going, or a query this test leaves alone
  if (code == pdf_image::kMetaJbig2Globals) {
    // Static, because the caller is given a pointer to it that has to stay valid after the return.
    static const char kGlobals[] = "globals";
    if (meta->globals) {
      *static_cast<const void **>(in) = kGlobals;
      *static_cast<int32_t *>(out) = sizeof kGlobals;
    }
    return 0;
  }
  for (const auto &item : meta->items)
    if (item.first == code) {
      *static_cast<int32_t *>(in) = item.second;
      *static_cast<int32_t *>(out) = 4;
    }
  return 0;
}

}  // namespace

// Each case is a small file whose dictionary is compared as a whole, so a missing, extra or
// reordered key fails. Sources that pass through must also keep their bytes.
TEST_F(Images, FaxJbig2AndJpeg2000SourcesPassThroughWithTheirParameters) {
  ASSERT_EQ(Image_registerDecoder(ctx_, decoder(taggedRecogniseOne<'F'>, taggedDimensions, taggedConvert,
                                                formatOf<pdf_image::kFormatFax>)),
            0);
  ASSERT_EQ(Image_registerDecoder(ctx_, decoder(taggedRecogniseOne<'B'>, taggedDimensions, taggedConvert,
                                                formatOf<pdf_image::kFormatJbig2>)),
            0);
  ASSERT_EQ(Image_registerDecoder(ctx_, decoder(taggedRecogniseOne<'J'>, taggedDimensions, taggedConvert,
                                                formatOf<pdf_image::kFormatJpeg2000>)),
            0);
  // Static: the images' event data outlives the test body.
  static const struct {
    const char *name;
    const char *magic;
    // When false the image is created without a callback, and the fax source is then expected as
    // decoded RGB under Flate.
    bool withEvent;
    Meta meta;
    const char *dictionary;  // what follows "/Subtype /Image\n" up to the stream's length
  } cases[] = {
      {"fax",
       "QZFX",
       true,
       {{{pdf_image::kMetaK, -1},
         {pdf_image::kMetaColumns, 16},
         {pdf_image::kMetaBlackIs1, 1},
         {pdf_image::kMetaEndOfLine, 0},
         {pdf_image::kMetaDamagedRows, 3}}},
       "/ColorSpace/DeviceGray\n/DecodeParms <<\n/K -1\n/EndOfLine false\n/BlackIs1 true\n"
       "/DamagedRowsBeforeError 3\n/Columns 16\n>>\n/Width 16\n/Height 2\n/BitsPerComponent 1\n"
       "/Filter /CCITTFaxDecode\n"},
      {"fax image mask",
       "QZFX",
       true,
       {{{pdf_image::kMetaImageMask, 1}}},
       "/ImageMask true\n/DecodeParms <<\n>>\n/Width 16\n/Height 2\n/BitsPerComponent 1\n/Filter /CCITTFaxDecode\n"},
      {"fax the decoder may not pass",
       "QZFX",
       false,
       {},
       "/Width 16\n/Height 2\n/ColorSpace /DeviceRGB\n/BitsPerComponent 8\n/Filter /FlateDecode\n"},
      {"JBIG2",
       "QZBG",
       true,
       {},
       "/ColorSpace/DeviceGray\n/Width 16\n/Height 2\n/BitsPerComponent 1\n/Filter /JBIG2Decode\n"},
      {"JBIG2 with globals",
       "QZBG",
       true,
       {{}, true},
       "/Width 16\n/Height 2\n/ColorSpace /DeviceRGB\n/BitsPerComponent 8\n/Filter /FlateDecode\n"},
      {"JPEG 2000", "QZJ2", true, {}, "/Width 16\n/Height 2\n/BitsPerComponent 8\n/Filter /JPXDecode\n"},
  };
  int32_t page = 0;
  std::vector<std::string> sources;
  for (const auto &c : cases) {
    std::string bytes = c.magic;
    put32(bytes, 16);
    put32(bytes, 2);
    bytes += "encoded data of ";
    bytes += c.name;
    // Kept before the export for the byte comparison at the end, in the order of the pages.
    sources.push_back(bytes);
    std::string name = out("tagged" + std::to_string(page));
    qz_test::writeFile(name, bytes);
    Image *image = nullptr;
    // The event data parameter is not const; the cast is needed only for the type, since metaEvent
    // just reads the table.
    ASSERT_EQ(Image_createFromFile(ctx_, openFile(name), c.withEvent ? metaEvent : nullptr, const_cast<Meta *>(&c.meta),
                                   0, 0, Image_Flag_Synchronous | Image_Flag_Recognise, &image),
              0);
    images_.push_back(image);
    // An inch by an eighth keeps the 16 to 2 shape of the pixels.
    addPage(page++, {imageUrl(image, 16, 2, 1, 0.125)});
  }
  ASSERT_EQ(exportTo("tagged.pdf"), 0);
  expectValid("tagged.pdf");
  std::vector<XObject> x = xobjects("tagged.pdf");
  // One XObject for each case, with no masks, so the index of a case is also that of its XObject.
  ASSERT_EQ(x.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const std::string &d = x[i].dictionary;
    // 16 is the length of the text searched for, so the comparison starts just after it and stops
    // before the stream's length, which differs from case to case.
    size_t start = d.find("/Subtype /Image\n") + 16, end = d.find("/Length ");
    EXPECT_EQ(d.substr(start, end - start), cases[i].dictionary);
    // The fax without a callback and the JBIG2 with globals are written as Flate pixels, so only
    // the other four can be compared with their source.
    if (d.find("/FlateDecode") == std::string::npos) {
      EXPECT_TRUE(x[i].data == sources[i]);
    }
  }
}
