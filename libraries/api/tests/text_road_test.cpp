// A real word-processing document loaded through the library has its paragraphs' text laid out into text
// objects on the stored pages.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "api/tavelo.h"
#include "display/displaycont.h"
#include "display/staticobject.h"
#include "layoutstore/pagestore.h"
#include "tavelo_fixture.h"

namespace {

// Loads a .docx from the corpus, lets the library paginate it and reads the text back from the
// stored layout. The test takes each page in turn, has collect walk its display tree into a fresh
// PageText, and checks that no text passes the page's right edge. The pages' characters are then
// joined in page order and searched for the heading and the paragraph that follows it.
class TextRoad : public tavelotest::Library {};

struct PageText {
  std::u16string ink;  // the shown characters, white space left out
  int32_t rightmost = INT32_MIN;
};

// Walks siblings in a loop and recurses into children and mask content, so text is gathered in
// tree order. View containers are not entered.
void collect(const DisplayCont *c, PageText *out) {
  for (; c != nullptr; c = c->next) {
    if (c->kind == display_cont::kObjects) {
      for (const Edr_Layout_StaticObject *o = c->first.objects; o != nullptr; o = o->next) {
        if (o->kind != LayoutObject_Text || (o->flags & edr_layout_flag::kHidden)) continue;
        for (uint32_t i = 0; i < o->u.text.count; i++) {
          char16_t u = o->u.text.characters[i];
          if (u != u' ' && u != u'\t') out->ink += u;
        }
        // The box is relative to the object's offset, so the sum gives the right edge that is
        // compared with the page box.
        int32_t right = o->offsetX + o->box.x1;
        if (right > out->rightmost) out->rightmost = right;
      }
    } else if (c->kind != display_cont::kView) {
      collect(c->first.children, out);
      collect(c->maskContent, out);
    }
  }
}

TEST_F(TextRoad, TheParagraphsOfADocxBecomeTextObjectsOnItsPages) {
  std::string corpus = QZ_CORPUS_DIR;
  std::string path = corpus + "/doc/python-docx--features_steps_test_files_par-known-paragraphs.docx";
  if (corpus.empty() || !std::filesystem::exists(path)) GTEST_SKIP() << "no corpus";
  TaveloDoc *doc = nullptr;
  ASSERT_EQ(TaveloLib_loadDocument(lib_, path.c_str(), TaveloDocType_Unknown, nullptr, nullptr, nullptr, &doc), 0);
  int count = -1;
  {
    tavelotest::Watchdog watchdog("TaveloDoc_getNumPages");
    ASSERT_EQ(TaveloDoc_getNumPages(doc, &count), 0);
  }
  ASSERT_GE(count, 1);
  std::u16string ink;
  for (int i = 0; i < count; i++) {
    Edr_Layout_Page *page = nullptr;
    ASSERT_EQ(Edr_Layout_getPageContainer(&page, doc->edr, i, Edr_Layout_Access_Read), 0);
    ASSERT_NE(page, nullptr);
    PageText text;
    collect(Edr_Layout_getPageBase(page), &text);
    Edr_Layout_releasePage(page, Edr_Layout_Access_Read);
    BoundingBox box{};
    ASSERT_EQ(Edr_Layout_getPageBox(doc->edr, 0, i, &box), 0);
    // A page without ink may leave rightmost at INT32_MIN, which says nothing about the layout.
    if (!text.ink.empty()) {
      EXPECT_LE(text.rightmost, box.x1) << "text stays on page " << i;
    }
    ink += text.ink;
  }
  // The document's runs, in order.
  EXPECT_NE(ink.find(u"HeadingParagraphNormalparagraph"), std::u16string::npos) << std::string(ink.begin(), ink.end());
  TaveloDoc_destroy(doc);
}

}  // namespace
