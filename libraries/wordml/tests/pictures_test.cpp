// Legacy VML pictures, content controls, the page background and the saved XML trees: the picture group and
// its tree, pictures without the VML reader, content controls in the body and in tables, misplaced
// content-control properties, the background colour with and without the setting, the trees of sections,
// and memory failures while a section's tree starts.
#include "tree_dump.h"
#include "wordml_fixture.h"

#include "wordml/pictures.h"
#include "wordml/saveback.h"
#include "wordml/stsh.h"

#include "edr/stylerule.h"
#include "pal/memfault.h"
#include "xml/xmltree.h"

#include <string>

namespace {

using wordml_test::docx;
using wordml_test::dump;
using wordml_test::WordmlTest;

// The test documents and the settings part share these declarations. The mc prefix is not among
// them, so a test that uses it must declare it in its own XML.
constexpr const char *kNamespaces =
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
    "xmlns:w10=\"urn:schemas-microsoft-com:office:word\"";

// The text in before lands ahead of w:body, because w:background is a child of w:document and not
// of the body.
std::string document(const std::string &inside, const std::string &before = "") {
  return std::string("<w:document ") + kNamespaces + ">" + before + "<w:body>" + inside + "</w:body></w:document>";
}

// The tree written back as XML: elements with their attributes in order, texts as they are.
std::string written(XmlTree *tree) {
  // The end callback is given no element name, so the names of the open elements are kept on a
  // stack and the last one closes first. The callbacks are captureless lambdas, which is why this
  // state travels through the user pointer.
  struct Writer {
    std::string out;
    std::vector<std::string> open;
  } w;
  XmlTree_iterate(
      tree,
      [](void *u, const char *, const char *name, const char **atts) -> int64_t {
        auto *w = static_cast<Writer *>(u);
        w->out += std::string("<") + name;
        // Attributes arrive as alternating names and values ended by a null, hence the step of
        // two. The array itself may be null too.
        for (size_t i = 0; atts != nullptr && atts[i] != nullptr; i += 2)
          w->out += std::string(" ") + atts[i] + "=\"" + atts[i + 1] + "\"";
        // An element without content is still written as a start and an end tag, so the expected
        // strings below say <v:fill ...></v:fill> where the source has <v:fill .../>.
        w->out += ">";
        w->open.push_back(name);
        return 0;
      },
      [](void *u) -> int64_t {
        auto *w = static_cast<Writer *>(u);
        w->out += "</" + w->open.back() + ">";
        w->open.pop_back();
        return 0;
      },
      [](void *u, const char *bytes, int32_t length) -> int64_t {
        static_cast<Writer *>(u)->out.append(bytes, size_t(length));
        return 0;
      },
      &w);
  return w.out;
}

// Group types as decimal text, the form in which dump prints them, for building expected dumps.
const std::string S = std::to_string(Wordml_Group_section);
const std::string P = std::to_string(Wordml_Group_paragraph);
const std::string PICT = std::to_string(Wordml_Group_picture);
const std::string CC = std::to_string(Wordml_Group_tableOfContents);

class Pictures : public WordmlTest {
 protected:
  // The first group of the type below the object, claimed (NULL when none).
  Edr_Object *find(Edr_Object *object, uint32_t type) {
    uint32_t t = 0;
    // The object itself is tested before its children, so the search is depth first in document
    // order and can return the object it was given. The result carries a claim of its own, which
    // the caller releases.
    if (Edr_Obj_isGroup(doc_, object) && Edr_Obj_getGroupType(doc_, object, &t) == 0 && t == type) {
      Edr_Object *claimed = nullptr;
      Edr_Obj_claimHandle(doc_, object, &claimed);
      return claimed;
    }
    Edr_Object *child = nullptr;
    Edr_Obj_getFirstChild(doc_, object, &child);
    while (child != nullptr) {
      Edr_Object *found = find(child, type);
      // The next sibling is asked for while the child's handle is still held. Releasing the child
      // first would leave nothing to step on from.
      Edr_Object *next = nullptr;
      Edr_Obj_getNextSibling(doc_, child, &next);
      Edr_Obj_releaseHandle(doc_, child);
      if (found != nullptr) {
        // On a match the loop ends early, and the sibling already fetched would otherwise keep its
        // handle. The child was released above, and found has its own claim.
        if (next != nullptr) Edr_Obj_releaseHandle(doc_, next);
        return found;
      }
      child = next;
    }
    return nullptr;
  }
  long import(const std::string &xml, const std::string &settings = "") {
    // Each import starts on a fresh document, so a test may import several times. Handles from the
    // earlier document have to be released before the next call.
    newDocument();
    std::vector<std::pair<std::string, std::string>> more;
    // Without settings text the extra list stays empty and no settings part is added by this
    // method. With it, the part goes in together with a relationship of the settings type from the
    // main part, which is how the part is found.
    if (!settings.empty()) {
      more.push_back({"word/settings.xml", std::string("<w:settings ") + kNamespaces + ">" + settings +
                                               "</w:settings>"});
      more.push_back({"word/_rels/document.xml.rels",
                      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                      "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                      "relationships/settings\" Target=\"settings.xml\"/></Relationships>"});
    }
    return importBytes(docx(xml, more));
  }
  // The section rule's background colour as 0xRRGGBBAA, 0 when it has none.
  uint32_t sectionBackground() {
    int32_t type = 0;
    Word_Style_Value value{};
    // A failed lookup and a value that is not a colour both come back as 0. An opaque colour
    // cannot be mistaken for that, since its low byte is FF: opaque black is 0x000000FF.
    if (Word_Style_getStyleValue(doc_, Wordml_Group_section, Edr_Style_PropertyType_BackgroundColor, &type, &value) !=
            0 ||
        type != Word_Style_ValueColour)
      return 0;
    return uint32_t(value.number);
  }
};

// The shape has a fill child and a wrap child from another namespace, so the saved tree can be
// checked for both. The fill is a gradient from red to blue.
const char *kPict =
    "<w:p><w:r><w:pict><v:rect id=\"r1\" style=\"width:20pt;height:10pt\" fillcolor=\"red\">"
    "<v:fill type=\"gradient\" color2=\"blue\"/><w10:wrap type=\"square\"/></v:rect></w:pict></w:r></w:p>";

TEST_F(Pictures, APictureGroupHoldsTheDrawnShapeAndItsTree) {
  ASSERT_EQ(import(document(kPict)), 0);
  Edr_Object *pict = find(root_, Wordml_Group_picture);
  ASSERT_NE(pict, nullptr);
  // The group must have drawn children as well as the saved tree; either one alone would not pass.
  EXPECT_GT(Edr_Obj_countChildren(doc_, pict), 0);
  XmlTree *tree = Opaque_Edr_getXmlTree(doc_, pict);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(written(tree),
            "<w:pict><v:rect id=\"r1\" style=\"width:20pt;height:10pt\" fillcolor=\"red\"><v:fill type=\"gradient\" "
            "color2=\"blue\"></v:fill><w10:wrap type=\"square\"></w10:wrap></v:rect></w:pict>");
  Edr_Obj_releaseHandle(doc_, pict);
}

// The Choice holds only an empty w:drawing and the text stands in the Fallback, so "boxed" can
// reach the tree only if the Fallback is read.
TEST_F(Pictures, ATextBoxKeepsItsParagraphs) {
  const std::string xml =
      "<w:p><w:r><mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">"
      "<mc:Choice Requires=\"wps\"><w:drawing/></mc:Choice><mc:Fallback><w:pict>"
      "<v:shape style=\"position:absolute;width:100pt;height:50pt\"><v:textbox><w:txbxContent><w:p><w:r>"
      "<w:t>boxed</w:t></w:r></w:p></w:txbxContent></v:textbox></v:shape></w:pict></mc:Fallback>"
      "</mc:AlternateContent></w:r></w:p>";
  ASSERT_EQ(import(document(xml)), 0);
  EXPECT_NE(dump(doc_, root_).find("\"boxed\""), std::string::npos) << dump(doc_, root_);
  Edr_Object *pict = find(root_, Wordml_Group_picture);
  ASSERT_NE(pict, nullptr);
  // The search starts at the picture, not at the root, so the text box has to lie inside the
  // picture group. The check does not end the test, so the picture's handle is still released when
  // no box is found.
  Edr_Object *box = find(pict, Wordml_Group_textBox);
  EXPECT_NE(box, nullptr) << dump(doc_, pict);
  if (box != nullptr) Edr_Obj_releaseHandle(doc_, box);
  Edr_Obj_releaseHandle(doc_, pict);
}

TEST_F(Pictures, WithoutTheVmlReaderAPictureAddsNoGroup) {
  // The change is made on a copy of the current hooks, so the other operations stay as they are.
  // It is installed before the import that has to see it.
  Wordml_Hooks h = *Wordml_getHooks();
  h.vmlCreate = nullptr;
  Wordml_installHooks(&h);
  ASSERT_EQ(import(document(kPict)), 0);
  EXPECT_EQ(find(root_, Wordml_Group_picture), nullptr);
  // The run with the picture leaves nothing behind: one section, one paragraph, and a text group
  // holding just the paragraph mark U+2029.
  EXPECT_EQ(dump(doc_, root_), "8[" + S + "[" + P + "[" + std::to_string(Wordml_Group_textGroup) + "[\"\\u2029\"]]]]");
}

TEST_F(Pictures, ContentControlsHoldTheirContent) {
  ASSERT_EQ(import(document("<w:sdt><w:sdtPr><w:alias w:val=\"a\"/><w:rPr><w:b/></w:rPr></w:sdtPr>"
                            "<w:sdtContent><w:p><w:r><w:t>x</w:t></w:r></w:p></w:sdtContent></w:sdt>")),
            0);
  Edr_Object *control = find(root_, Wordml_Group_tableOfContents);
  ASSERT_NE(control, nullptr);
  EXPECT_NE(find(control, Wordml_Group_paragraph), nullptr);
  XmlTree *start = nullptr, *end = nullptr;
  ASSERT_EQ(Opaque_Edr_getTocXmlTree(doc_, control, &start, &end), 0);
  ASSERT_NE(start, nullptr);
  // The start tree is the whole w:sdtPr, including the run properties nested in it. This control
  // has no w:sdtEndPr, and its end tree is null.
  EXPECT_EQ(written(start), "<w:sdtPr><w:alias w:val=\"a\"></w:alias><w:rPr><w:b></w:b></w:rPr></w:sdtPr>");
  EXPECT_EQ(end, nullptr);
  Edr_Obj_releaseHandle(doc_, control);

  // The paragraph after the control gives the body some content, so the search runs over a real
  // section and still finds no control group.
  ASSERT_EQ(import(document("<w:sdt><w:sdtPr/><w:sdtContent/></w:sdt><w:p/>")), 0);
  EXPECT_EQ(find(root_, Wordml_Group_tableOfContents), nullptr) << "an empty control leaves no group";
}

TEST_F(Pictures, ContentControlPropertiesOutsideAControlAreMisplaced) {
  // The w:sdtPr sits directly in a paragraph with no w:sdt around it, and the whole import returns
  // the error.
  EXPECT_EQ(import(document("<w:p><w:sdtPr/></w:p>")), Wordml_Err_Misplaced);
}

TEST_F(Pictures, ATableLevelControlIsHandedToTheTable) {
  const std::string row = "<w:tr><w:tc><w:p><w:r><w:t>c</w:t></w:r></w:p></w:tc></w:tr>";
  ASSERT_EQ(import(document("<w:tbl><w:tblGrid><w:gridCol w:w=\"100\"/></w:tblGrid><w:sdt><w:sdtContent>" + row +
                            "</w:sdtContent></w:sdt></w:tbl><w:p/>")),
            0);
  // The nested searches prove the order of the tree: the control lies below the table and the row
  // below the control.
  Edr_Object *table = find(root_, Wordml_Group_table);
  ASSERT_NE(table, nullptr);
  Edr_Object *control = find(table, Wordml_Group_tableOfContents);
  ASSERT_NE(control, nullptr) << dump(doc_, root_);
  EXPECT_NE(find(control, Wordml_Group_tableRow), nullptr);
  Edr_Obj_releaseHandle(doc_, control);
  Edr_Obj_releaseHandle(doc_, table);

  // Under a cell, the cell's paragraphs go into the control.
  ASSERT_EQ(import(document("<w:tbl><w:tblGrid><w:gridCol w:w=\"100\"/></w:tblGrid><w:tr><w:tc><w:sdt><w:sdtContent>"
                            "<w:p><w:r><w:t>c</w:t></w:r></w:p></w:sdtContent></w:sdt></w:tc></w:tr></w:tbl><w:p/>")),
            0);
  // Starting from the cell shows that the control is inside it and did not move up to the row or
  // the table.
  Edr_Object *cell = find(root_, Wordml_Group_tableCell);
  ASSERT_NE(cell, nullptr);
  control = find(cell, Wordml_Group_tableOfContents);
  ASSERT_NE(control, nullptr) << dump(doc_, root_);
  EXPECT_NE(find(control, Wordml_Group_paragraph), nullptr);
  Edr_Obj_releaseHandle(doc_, control);
  Edr_Obj_releaseHandle(doc_, cell);
}

TEST_F(Pictures, TheBackgroundColourNeedsTheSetting) {
  const std::string red = document("<w:p/>", "<w:background w:color=\"FF0000\"/>");
  ASSERT_EQ(import(red, "<w:displayBackgroundShape/>"), 0);
  // FF0000 comes back with an opaque alpha in the low byte, so red is 0xFF0000FF.
  EXPECT_EQ(sectionBackground(), 0xFF0000FFu);
  // Here a settings part exists but holds a different setting, so it is the element that counts
  // and not the part.
  ASSERT_EQ(import(red, "<w:evenAndOddHeaders/>"), 0);
  EXPECT_EQ(sectionBackground(), 0xFFFFFFFFu) << "the section default's white";
  // With the setting on, an automatic colour still leaves the section at its default white.
  ASSERT_EQ(import(document("<w:p/>", "<w:background w:color=\"auto\"/>"), "<w:displayBackgroundShape/>"), 0);
  EXPECT_EQ(sectionBackground(), 0xFFFFFFFFu);
  EXPECT_EQ(import(document("<w:p><w:background w:color=\"FF0000\"/></w:p>")), Wordml_Err_Misplaced);
}

TEST_F(Pictures, ASectionsTreeHoldsItsProperties) {
  // The change record holds a second w:sectPr inside the first. The inner end tag must not close
  // the outer tree, and the inner width of 100 must stay apart from the outer 12240.
  ASSERT_EQ(import(document("<w:p/><w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:sectPrChange w:id=\"1\">"
                            "<w:sectPr><w:pgSz w:w=\"100\"/></w:sectPr></w:sectPrChange></w:sectPr>")),
            0);
  Edr_Object *section = find(root_, Wordml_Group_section);
  ASSERT_NE(section, nullptr);
  XmlTree *tree = Opaque_Edr_getXmlTree(doc_, section);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(written(tree),
            "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"></w:pgSz><w:sectPrChange w:id=\"1\"><w:sectPr><w:pgSz "
            "w:w=\"100\"></w:pgSz></w:sectPr></w:sectPrChange></w:sectPr>");
  Edr_Obj_releaseHandle(doc_, section);
}

// Every allocation of the translation of a section with a change fails in turn, up to the first few hundred
// and then a sample: each failure is an error, and nothing is freed twice (the sanitizer build sees that).
TEST_F(Pictures, MemoryFailuresWhileSectionsAreRecorded) {
  // The nested w:sectPr is there so that the failures also fall while a tree with a change record
  // is being built.
  const std::string bytes = docx(document("<w:p/><w:sectPr><w:pgSz w:w=\"12240\"/><w:sectPrChange w:id=\"1\">"
                                          "<w:sectPr><w:pgSz w:w=\"100\"/></w:sectPr></w:sectPrChange></w:sectPr>"));
  const std::string name = path("sections.docx");
  qz_test::writeFile(name, bytes);
  // The sweep opens the package by path, hence the file. Its result must be above zero, so a sweep
  // that returns 0 does not pass.
  EXPECT_GT(sweepAllocationFailures(name, false), 0);
}

}  // namespace
