// Image mode: one page per image of exactly the image's size, attached files as FileAttachment annotations
// on the open page or, before the first image, in the embedded-files name tree, text as notes, and the page
// list ignored.
#include <sys/stat.h>

#include <unistd.h>

#include <cstdio>
#include <regex>

#include "edr/docprops.h"
#include "image_fixture.h"
#include "page_fixture.h"
#include "pdfexport/annot.h"

namespace {

class ImageMode : public Images {
 protected:
  void SetUp() override {
    Images::SetUp();
    qz_test::UrlPtr source(urlOfPath(out("report.docx")));
    ASSERT_EQ(Edr_setSourceUrl(doc_, source.get()), 0);
  }
  Url *urlOfPath(const std::string &full) {
    Url *u = nullptr;
    EXPECT_EQ(Url_fromFilename(full.c_str(), &u, 0), 0);
    return u;
  }
  long exportImages(const std::string &name, const int32_t *list = nullptr, int32_t count = 0) {
    qz_test::UrlPtr u(urlOfPath(out(name)));
    return PdfExport_export(doc_, u.get(), 1, list, count);
  }
  // A picture w by h inches of a red image.
  Edr_Layout_StaticObject *picture(double w, double h, const std::string &file) {
    Image *image = imageOf(opaqueRed(8, 4), file);
    return imageUrl(image, 8, 4, w, h);
  }
  // An attachment object for the file at the path, which the test writes: its image resource's URL is the
  // path with the marker put before its last component.
  Edr_Layout_StaticObject *attachment(const std::string &dir, const std::string &leaf, const std::string &bytes) {
    mkdir(dir.c_str(), 0700);
    qz_test::writeFile(dir + "/" + leaf, bytes);
    std::string marked = dir + "-vorlix-attachment-/" + leaf;
    qz_test::UrlPtr url(urlOfPath(marked));
    Image *image = nullptr;
    EXPECT_EQ(Image_create(ctx_, url.get(), nullptr, 0, nullptr, nullptr, 0, 0, 0, &image), 0);
    if (image != nullptr) images_.push_back(image);
    return imageUrl(image, 8, 8, 1, 1);
  }
  Edr_Layout_StaticObject *note(const std::u16string &characters) {
    Edr_Layout_StaticObject *o = Edr_Layout_StaticObject_create(nullptr, LayoutObject_Text, nullptr, nullptr, 0);
    auto *copy = static_cast<char16_t *>(Pal_Mem_malloc((characters.size() + 1) * sizeof(char16_t)));
    std::memcpy(copy, characters.c_str(), (characters.size() + 1) * sizeof(char16_t));
    o->u.text.characters = copy;
    o->u.text.count = static_cast<uint32_t>(characters.size());
    o->flags |= edr_layout_flag::kOwnsCharacters;
    o->box = {0, -kInch / 4, kInch, 0};
    o->offsetX = kInch / 2;
    o->offsetY = -kInch / 2;
    return o;
  }
  // The bodies of every object of the file whose body holds the text.
  std::vector<std::pair<uint32_t, std::string>> objectsWith(const std::string &name, const std::string &needle) {
    std::string bytes = file(name);
    std::vector<std::pair<uint32_t, std::string>> found;
    for (uint32_t n = 1;; ++n) {
      std::string body = pdftest::objectBody(bytes, n);
      if (body.empty()) break;
      if (body.find(needle) != std::string::npos) found.push_back({n, body});
    }
    return found;
  }
};

TEST_F(ImageMode, EveryImageBecomesAPageOfItsOwnSizeWhateverThePageList) {
  addPage(0, {picture(2, 1, "a.raw"), picture(1, 3, "b.raw")});
  addPage(1, {picture(4, 2, "c.raw")});
  const int32_t onlyTheSecond[] = {2};
  ASSERT_EQ(exportImages("three.pdf", onlyTheSecond, 1), 0);
  expectValid("three.pdf");
  auto pages = objectsWith("three.pdf", "/Type /Page\n");
  ASSERT_EQ(pages.size(), 3u);
  const char *boxes[] = {"/MediaBox [0 0 144 72]", "/MediaBox [0 0 72 216]", "/MediaBox [0 0 288 144]"};
  const char *placements[] = {"144 0 0 72 0 0 cm", "72 0 0 216 0 0 cm", "288 0 0 144 0 0 cm"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_NE(pages[i].second.find(boxes[i]), std::string::npos) << pages[i].second;
    // The one image drawing, inside the q and Q that wrap every content stream.
    std::string body = contents("three.pdf", static_cast<int>(i));
    EXPECT_TRUE(std::regex_match(body, std::regex(std::string("q\nq\n") + placements[i] + "\n/Im\\d+ Do\nQ\nQ\n?")))
        << body;
  }
  EXPECT_NE(file("three.pdf").find("/Count 3"), std::string::npos);
}

TEST_F(ImageMode, AttachmentsAfterAnImageAreIconsAnInchApartOnItsPage) {
  std::string first = "first attachment \x00\xFF bytes";
  std::string second(9000, 'q');
  addPage(0, {picture(2, 1, "shown.raw"), attachment(out("files"), "one.txt", first),
              attachment(out("files"), "two.bin", second)});
  ASSERT_EQ(exportImages("attached.pdf"), 0);
  expectValid("attached.pdf");
  auto annots = objectsWith("attached.pdf", "/Subtype /FileAttachment");
  ASSERT_EQ(annots.size(), 2u);
  EXPECT_NE(annots[0].second.find("/Rect [0 0 18 18]"), std::string::npos) << annots[0].second;
  EXPECT_NE(annots[1].second.find("/Rect [72 0 90 18]"), std::string::npos) << annots[1].second;
  EXPECT_NE(annots[0].second.find("/F 28\n"), std::string::npos);
  EXPECT_NE(annots[0].second.find(std::string("/Contents (\xFE\xFF\0o\0n\0e", 18)), std::string::npos);
  EXPECT_EQ(objectsWith("attached.pdf", "/EmbeddedFiles").size(), 0u);
  auto files = objectsWith("attached.pdf", "/Type /EmbeddedFile\n");
  ASSERT_EQ(files.size(), 2u);
  std::string bytes = file("attached.pdf");
  EXPECT_EQ(pdftest::rawStream(bytes, files[0].first), first);
  EXPECT_EQ(pdftest::rawStream(bytes, files[1].first), second);
  if (pdftest::haveTool("qpdf")) {
    std::string shown = pdftest::run("qpdf --show-object=" + std::to_string(files[1].first) + " --raw-stream-data '" +
                                     out("attached.pdf") + "'")
                            .out;
    EXPECT_EQ(shown, second);
  }
}

TEST_F(ImageMode, AnAttachmentBeforeTheFirstImageGoesToTheNameTree) {
  addPage(0, {attachment(out("early"), "early.txt", "early"), picture(1, 1, "later.raw")});
  ASSERT_EQ(exportImages("early.pdf"), 0);
  expectValid("early.pdf");
  EXPECT_EQ(objectsWith("early.pdf", "/Type /Annot").size(), 0u);
  auto names = objectsWith("early.pdf", "/EmbeddedFiles ");
  ASSERT_EQ(names.size(), 1u);
  auto tree = objectsWith("early.pdf", "/Names [(early.txt) ");
  ASSERT_EQ(tree.size(), 1u);
  EXPECT_NE(pdftest::objectBody(file("early.pdf"), 1).find("/Names " + std::to_string(names[0].first) + " 0 R"),
            std::string::npos);
  if (pdftest::haveTool("qpdf")) {
    std::string listed = tool("qpdf --list-attachments", "early.pdf");
    EXPECT_NE(listed.find("early.txt"), std::string::npos) << listed;
  }
}

TEST_F(ImageMode, AnAttachmentFromOutsideTheDocumentIsLeftOut) {
  // The document lies in the test's directory; the file sits in the directory above it.
  std::string outside = out("") + "../qzpdf-outside-" + std::to_string(getpid());
  addPage(0, {picture(1, 1, "page.raw"), attachment(outside, "secret.txt", "secret")});
  ASSERT_EQ(exportImages("outside.pdf"), 0);
  expectValid("outside.pdf");
  EXPECT_EQ(file("outside.pdf").find("secret"), std::string::npos);
  EXPECT_EQ(objectsWith("outside.pdf", "/Type /EmbeddedFile").size(), 0u);
  std::remove((outside + "/secret.txt").c_str());
  rmdir(outside.c_str());
}

TEST_F(ImageMode, TextOnAnImagesPageBecomesANote) {
  addPage(0, {note(u"before any page"), picture(2, 1, "noted.raw"), note(u"R\u00e9sum\u00e9")});
  ASSERT_EQ(exportImages("note.pdf"), 0);
  expectValid("note.pdf");
  auto notes = objectsWith("note.pdf", "/Subtype /Text");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].second.find(std::string("/Contents (\xFE\xFF\0R\0\xE9\0s", 15)), std::string::npos);
  // Half an inch in from the left and down from the top of the 1-inch page, a quarter inch square.
  EXPECT_NE(notes[0].second.find("/Rect [36 18 54 36]"), std::string::npos) << notes[0].second;
}

}  // namespace
