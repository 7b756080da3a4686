// Bookmarks and hyperlinks in the model: named anchor groups where the bookmark starts, anchor-end groups
// where it ends, hyperlink groups around their runs with the relationship's target or "#" and the anchor,
// and the elements that are misplaced or lack their attributes.
#include "wordml_fixture.h"

#include "edr/groupdata.h"
#include "url/url.h"
#include "wordml/body.h"

namespace {

using wordml_test::docx;
using wordml_test::WordmlTest;

// Both prefixes are bound here because a hyperlink names its target with r:id but its anchor with
// w:anchor.
constexpr const char *kNamespaces =
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";

std::string body(const std::string &inside) {
  return std::string("<w:document ") + kNamespaces + "><w:body>" + inside + "</w:body></w:document>";
}

// The only relationship of the main part. TargetMode "External" marks the target as an address
// outside the package instead of a part name; rId99, used in a case below, is deliberately absent
// from this list.
const std::string kRels =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
    "Id=\"rId7\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink\" "
    "Target=\"http://example.com/a?b=c\" TargetMode=\"External\"/></Relationships>";

// One child of a group as the test sees it: its type, its name and its hyperlink as text.
struct Child {
  uint32_t type;
  std::string name;
  std::string link;
};

class Links : public WordmlTest {
 protected:
  // Each call starts a new document and adds the same relationships, so a case differs from the
  // others only in its body XML.
  long importBody(const std::string &inside) {
    newDocument();
    return importBytes(docx(body(inside), {{"word/_rels/document.xml.rels", kRels}}));
  }
  // The children of the first paragraph of the first section.
  std::vector<Child> paragraph() {
    std::vector<Child> out;
    Edr_Object *section = first(root_);
    Edr_Object *p = section != nullptr ? first(section) : nullptr;
    // The chain of null checks makes a document without a section or paragraph come back as an
    // empty list, which the size check of the test then reports.
    for (Edr_Object *c = p != nullptr ? first(p) : nullptr; c != nullptr;) {
      Child child = {0, "", ""};
      // A child that is not a group still gets an entry, with type 0 and empty strings, so
      // unexpected objects between the groups change the size of the list instead of going unseen.
      if (Edr_Obj_isGroup(doc_, c)) {
        Edr_Obj_getGroupType(doc_, c, &child.type);
        char *name = nullptr;
        if (Edr_Obj_getGroupNameStringChar(doc_, c, &name) == 0 && name != nullptr) child.name = name;
        Pal_Mem_free(name);
        Url *url = nullptr;
        int32_t flags = 0;
        // A group without a link leaves the url null and link empty. Both the url and the text
        // made from it belong to the caller and are released here.
        if (Edr_Obj_getHyperlink(doc_, c, &url, &flags) == 0 && url != nullptr) {
          char *text = Url_toUtf8String(url, Url_Segment_All);
          if (text != nullptr) child.link = text;
          Pal_Mem_free(text);
          Url_destroy(url);
        }
      }
      out.push_back(child);
      Edr_Object *next = nullptr;
      Edr_Obj_getNextSibling(doc_, c, &next);
      Edr_Obj_releaseHandle(doc_, c);
      c = next;
    }
    if (p != nullptr) Edr_Obj_releaseHandle(doc_, p);
    if (section != nullptr) Edr_Obj_releaseHandle(doc_, section);
    return out;
  }
  // Returns a handle that the caller has to release, or null for a group without children.
  Edr_Object *first(Edr_Object *group) {
    Edr_Object *c = nullptr;
    Edr_Obj_getFirstChild(doc_, group, &c);
    return c;
  }
};

constexpr uint32_t kAnchor = Wordml_Group_anchorGroup;
constexpr uint32_t kAnchorEnd = Wordml_Group_anchorGroupEnd;
constexpr uint32_t kLink = Wordml_Group_hyperlink;
constexpr uint32_t kRun = Wordml_Group_textGroup;

// Only direct children of the paragraph are listed, so the run inside a hyperlink does not appear:
// a link gives two entries, the link group and the paragraph mark's run. With both r:id and
// w:anchor present, the relationship's target wins and the anchor is dropped.
TEST_F(Links, BookmarksAndHyperlinksBecomeGroups) {
  struct {
    const char *what;
    std::string xml;
    std::vector<Child> children;  // the paragraph mark's run last
  } const cases[] = {
      {"a bookmark around a run",
       "<w:p><w:bookmarkStart w:id=\"0\" w:name=\"_Toc12\"/><w:r><w:t>a</w:t></w:r><w:bookmarkEnd "
       "w:id=\"0\"/></w:p>",
       {{kAnchor, "_Toc12", ""}, {kRun, "", ""}, {kAnchorEnd, "", ""}, {kRun, "", ""}}},
      {"an internal link",
       "<w:p><w:hyperlink w:anchor=\"_Toc12\"><w:r><w:t>x</w:t></w:r></w:hyperlink></w:p>",
       {{kLink, "", "#_Toc12"}, {kRun, "", ""}}},
      {"an external link through the part's relationships",
       "<w:p><w:hyperlink r:id=\"rId7\" w:anchor=\"ignored\"><w:r><w:t>x</w:t></w:r></w:hyperlink></w:p>",
       {{kLink, "", "http://example.com/a?b=c"}, {kRun, "", ""}}},
      {"an empty hyperlink keeps its group",
       "<w:p><w:hyperlink w:anchor=\"a\"/></w:p>",
       {{kLink, "", "#a"}, {kRun, "", ""}}},
      // The package finds no target for an id the part does not define; the link is lost, not the document.
      {"an unknown relationship",
       "<w:p><w:hyperlink r:id=\"rId99\"><w:r><w:t>x</w:t></w:r></w:hyperlink></w:p>",
       {{kLink, "", ""}, {kRun, "", ""}}},
  };
  for (const auto &c : cases) {
    ASSERT_EQ(importBody(c.xml), 0) << c.what;
    std::vector<Child> got = paragraph();
    // This has to be an ASSERT, because the loop indexes both lists with the same i and would read
    // past the end of the shorter one.
    ASSERT_EQ(got.size(), c.children.size()) << c.what;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].type, c.children[i].type) << c.what << " child " << i;
      EXPECT_EQ(got[i].name, c.children[i].name) << c.what << " child " << i;
      EXPECT_EQ(got[i].link, c.children[i].link) << c.what << " child " << i;
    }
  }
}

// A mark that lacks its required attribute and one in the wrong parent give the same error. The
// last case is the counterpart: between paragraphs, directly in the body, a bookmark start is
// allowed and the import returns 0.
TEST_F(Links, MarksWithoutTheirAttributesOrParentsFailThePart) {
  struct {
    const char *what;
    const char *xml;
    long expected;
  } const cases[] = {
      {"a bookmark start without a name", "<w:p><w:bookmarkStart w:id=\"1\"/></w:p>", Wordml_Err_Misplaced},
      {"a bookmark end without an id", "<w:p><w:bookmarkEnd/></w:p>", Wordml_Err_Misplaced},
      {"a bookmark inside a run", "<w:p><w:r><w:bookmarkStart w:id=\"1\" w:name=\"n\"/></w:r></w:p>",
       Wordml_Err_Misplaced},
      {"a hyperlink outside a paragraph", "<w:hyperlink w:anchor=\"a\"/>", Wordml_Err_Misplaced},
      {"a bookmark between paragraphs", "<w:bookmarkStart w:id=\"1\" w:name=\"n\"/><w:p/>", 0},
  };
  for (const auto &c : cases) EXPECT_EQ(importBody(c.xml), c.expected) << c.what;
}

}  // namespace
