// The default XML reader: the groups it builds for every node kind, and the style sheets it reads from
// xml-stylesheet instructions, inline style elements and the built-in sheets.
#include "xmldoc/xml_agent.h"

#include "css/css.h"
#include "edr/cde.h"
#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/groupdata.h"
#include "edr/stylesheet.h"
#include "fs/file.h"
#include "fs/filepath.h"
#include "fs/fss.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "properties/properties.h"
#include "text/ustrdict.h"
#include "url/url.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Runs the reader end to end on small documents in a temporary directory and compares its results
// as short strings. A test writes the sheet files it needs, then calls read, which parses
// sub/doc.xml into the fixture's document and runs Xml_Default_processor on it; tree and sheets
// then turn the groups and style rules into text. They share the fixture's context, document and
// parse state, so another read needs that state destroyed and a new document made first. narrow
// gives the ASCII text they compare, stopping at n units or the first zero, with '?' for other
// characters and an empty string for null.
std::string narrow(const char16_t *s, size_t n = SIZE_MAX) {
  std::string out;
  for (size_t i = 0; s != nullptr && i < n && s[i] != 0; ++i) out += s[i] < 0x80 ? static_cast<char>(s[i]) : '?';
  return out;
}

class XmlDefault : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_ = Wenax_newContext();
    ASSERT_NE(ctx_, nullptr);
    ASSERT_EQ(Pal_Thread_initialise(ctx_), 0);
    ASSERT_EQ(Url_initialise(), 0);
    ASSERT_EQ(Fs_initialise(ctx_, Fs_Systems_registerLegacy), 0);
    ctx_->properties = Pal_Properties_initialise(ctx_, u"QZXmlDefaultTest");
    ASSERT_NE(ctx_->properties, nullptr);
    ASSERT_EQ(Css_initialise(ctx_), 0);
    loader_ = static_cast<Cde_State *>(Pal_Mem_calloc(1, sizeof(Cde_State)));
    defaults_ = static_cast<Edr_StyleDefaults *>(Pal_Mem_calloc(1, sizeof(Edr_StyleDefaults)));
    loader_->styleDefaults = defaults_;
    ctx_->loader = loader_;
    ASSERT_EQ(Edr_Style_initialise(ctx_, defaults_), 0);
    ASSERT_EQ(Edr_create(ctx_, &doc_, &root_), 0);
    // The process id keeps test programs running at the same time out of each other's files.
    dir_ = (std::filesystem::temp_directory_path() / ("qzxmldefault." + std::to_string(getpid()))).string();
    std::filesystem::create_directories(dir_ + "/sub");
  }
  // Undoes SetUp from the parse state outwards; the context goes last because most of the
  // finalisers before it take it.
  void TearDown() override {
    if (stateMade_) Xml_Context_destroy(&state_);
    Edr_Obj_releaseHandle(doc_, root_);
    Edr_destroy(doc_);
    Edr_Style_finalise(ctx_, defaults_);
    // Cleared before the loader is freed, so the finalisers below find no dangling pointer in the
    // context.
    ctx_->loader = nullptr;
    Pal_Mem_free(defaults_);
    Pal_Mem_free(loader_);
    Css_finalise(ctx_);
    Pal_Properties_finalise(ctx_, ctx_->properties);
    Fs_finalise(ctx_, Fs_Systems_registerLegacy);
    Url_finalise();
    Pal_Thread_finalise(ctx_);
    Pal_Mem_free(ctx_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // The temporary stream is closed at the end of the statement, so the bytes are on file before
  // anything reads them; binary mode keeps line ends as given.
  void write(const std::string &name, const std::string &bytes) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
  }

  // Returns the first error from opening, parsing or processing, or 0. The document lies in sub,
  // so a relative href such as s.css means sub/s.css.
  long read(const std::string &xml) {
    write("sub/doc.xml", xml);
    EXPECT_EQ(Xml_Context_create(ctx_, &state_, doc_, root_), 0);
    stateMade_ = true;
    Url *url = nullptr;
    EXPECT_EQ(Url_fromFilename((dir_ + "/sub/doc.xml").c_str(), &url, 0), 0);
    File *file = nullptr;
    uint32_t outFlags = 0;
    long err = File_open(url, File_Flag_Read, &file, &outFlags, ctx_);
    // Url and file are each released before the error is looked at, so the early returns leave
    // neither open.
    Url_destroy(url);
    if (err != 0) return err;
    err = Xml_parse(ctx_, &state_, file);
    File_close(file);
    if (err != 0) return err;
    return Xml_Default_processor(&state_);
  }

  // Gives "?" for atom 0 or a failed lookup. The looked-up string belongs to the caller and is
  // freed once copied.
  std::string atomText(uint32_t atom) {
    char16_t *s = nullptr;
    if (atom == 0 || Edr_Dict_getString(doc_, atom, &s) != 0 || s == nullptr) return "?";
    std::string out = narrow(s);
    Pal_Mem_free(s);
    return out;
  }

  // The groups below a claimed handle: type, "#id" and children, texts in quotes.
  std::string tree(Edr_Object *group) {
    std::string out;
    Edr_Object *c = nullptr;
    Edr_Obj_getFirstChild(doc_, group, &c);
    while (c != nullptr) {
      if (!out.empty()) out += " ";
      if (Edr_Obj_isText(doc_, c)) {
        // The length comes from count, so the characters need not end in a zero.
        Edr_TextData *t = Edr_getTextData(c);
        out += "'" + narrow(t->characters, static_cast<size_t>(t->count)) + "'";
      } else if (Edr_Obj_isGroup(doc_, c)) {
        out += atomText(Edr_getGroupData(c)->groupType);
        char16_t *id = nullptr;
        if (Edr_Obj_getGroupIdString(doc_, c, &id) == 0 && id != nullptr) out += "#" + narrow(id);
        Pal_Mem_free(id);
        // Children are added by recursion, with brackets only when they yield text: an empty q
        // stays "q", while a p with id k1 holding a gives "p#k1('a')".
        std::string inner = tree(c);
        if (!inner.empty()) out += "(" + inner + ")";
      }
      // The next sibling is claimed before the current handle is given back, since the step starts
      // from it.
      Edr_Object *next = nullptr;
      Edr_Obj_getNextSibling(doc_, c, &next);
      Edr_Obj_releaseHandle(doc_, c);
      c = next;
    }
    return out;
  }

  // Each sheet of the document as the number of its rules and the atom text of each rule's subject.
  std::vector<std::string> sheets() {
    std::vector<std::string> out;
    // Each sheet handed out carries a reference of its own, given back once the next one is taken.
    Edr_StyleSheet *s = nullptr;
    for (;;) {
      Edr_StyleSheet *next = nullptr;
      long err = Edr_getStyleSheet(doc_, s, &next);
      Edr_StyleSheet_destroy(s);
      s = next;
      if (err != 0 || s == nullptr) break;
      std::string d;
      for (Edr_StyleRule *r = s->firstRule; r != nullptr; r = r->next) {
        // Selectors are chained and the last one is taken as the subject. A rule without selectors
        // shows as "-", so rules for r and p give "[r,p]".
        const Edr_StyleSelector *sel = r->selectors;
        while (sel != nullptr && sel->next != nullptr) sel = sel->next;
        d += (d.empty() ? "" : ",") + (sel != nullptr ? atomText(sel->atom) : std::string("-"));
      }
      out.push_back("[" + d + "]");
    }
    return out;
  }

  WenaxContext *ctx_ = nullptr;
  Cde_State *loader_ = nullptr;
  Edr_StyleDefaults *defaults_ = nullptr;
  Edr *doc_ = nullptr;
  Edr_Object *root_ = nullptr;
  // Starts zeroed, as InstructionsPassedOver hands it to Xml_Context_destroy before its first
  // read.
  Xml_Context state_ = {};
  // Tells TearDown whether read has made a state that still has to be destroyed.
  bool stateMade_ = false;
  std::string dir_;
};

constexpr const char *kDefaultRules =
    "[*,.comment,.processinginstruction,.doctype,.notation,.entity,.cdata]";
// Left without its closing bracket so that a test can append the subjects it expects, as
// InlineSheet does with ",p,q]".
constexpr const char *kInlineRules = "[.comment,.processinginstruction,.doctype,.notation,.entity";

TEST_F(XmlDefault, WithoutSheetsTheBuiltInOneStyles) {
  // The ATTLIST declares key as an ID, which is why key='k1' shows up as "#k1" in the tree.
  ASSERT_EQ(read("<?xml version='1.0'?>\n<!DOCTYPE r [<!ATTLIST p key ID #IMPLIED>]>"
                 "<?other x?><r xmlns='urn:x'><!--c--><p key='k1'>a<![CDATA[b]]></p><q/>t</r>"),
            0);
  EXPECT_EQ(tree(root_), ".document(.doctype .processinginstruction r(.comment p#k1('a' .cdata('b')) q 't'))");
  EXPECT_EQ(sheets(), (std::vector<std::string>{"[]", kDefaultRules}));
  // The element group carries the element's namespace.
  Edr_Object *document = nullptr, *r = nullptr;
  ASSERT_EQ(Edr_Obj_getFirstChild(doc_, root_, &document), 0);
  // r is the last child because the doctype and the instruction come before it.
  ASSERT_EQ(Edr_Obj_getLastChild(doc_, document, &r), 0);
  Edr_Obj_releaseHandle(doc_, document);
  char16_t *ns = nullptr;
  ASSERT_EQ(Edr_Obj_getNamespace(doc_, r, &ns), 0);
  EXPECT_EQ(narrow(ns), "urn:x");
  Pal_Mem_free(ns);
  Edr_Obj_releaseHandle(doc_, r);
}

TEST_F(XmlDefault, ExternalSheet) {
  write("sub/s.css", "r { color: red } p { color: blue }");
  ASSERT_EQ(read("<?xml-stylesheet type=\"text/css\" href=\"s.css\"?><r><p>x</p></r>"), 0);
  std::vector<std::string> s = sheets();
  // Stops the test here on a wrong count, since the lines below index three sheets.
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0], "[]");
  EXPECT_EQ(s[1], std::string(kInlineRules) + "]");
  EXPECT_EQ(s[2], "[r,p]");
  EXPECT_EQ(tree(root_), ".document(.processinginstruction r(p('x')))");
}

TEST_F(XmlDefault, InlineSheet) {
  ASSERT_EQ(read("<?xml-stylesheet href='#Style' type='text/css'?><r><style>p { color: red }<!--q{color:blue}--></style>"
                 "<p>x</p></r>"),
            0);
  // p comes from the style element's text and q from the comment inside it; both follow the
  // built-in rules in the same sheet.
  EXPECT_EQ(sheets(), (std::vector<std::string>{"[]", std::string(kInlineRules) + ",p,q]"}));
}

TEST_F(XmlDefault, InstructionsPassedOver) {
  struct Case {
    const char *xml;
  } cases[] = {
      {"<?xml-stylesheet type='text/xsl' href='s.xsl'?><r/>"},
      {"<?xml-stylesheet type='text/css'?><r/>"},
      {"<?xml-stylesheet href='#missing' type='text/css'?><r/>"},
      {"<?xml-stylesheet type=?><r/>"},
      {"<?xml-stylesheet href=?><r/>"},
      {"<?xml-stylesheet type='text/css' href='../outside.css'?><r/>"},
  };
  // The file does exist one level above the document, so the last case cannot pass merely because
  // nothing was found.
  write("outside.css", "r { color: red }");
  for (const Case &c : cases) {
    Xml_Context_destroy(&state_);
    // Cleared at once, so that if Edr_create fails below, TearDown does not destroy the state a
    // second time.
    stateMade_ = false;
    Edr_Obj_releaseHandle(doc_, root_);
    Edr_destroy(doc_);
    ASSERT_EQ(Edr_create(ctx_, &doc_, &root_), 0);
    EXPECT_EQ(read(c.xml), 0) << c.xml;
    // The four patterns cover r alone, first, in the middle and last; the brackets and commas keep
    // names that merely contain an r from matching.
    for (const std::string &sheet : sheets())
      for (const char *subject : {"[r]", "[r,", ",r,", ",r]"}) EXPECT_EQ(sheet.find(subject), std::string::npos) << c.xml;
  }
}

// A sheet file that cannot be found makes the read fail, unlike the unresolved '#missing'
// reference above, which is passed over.
TEST_F(XmlDefault, MissingExternalSheetFails) {
  EXPECT_NE(read("<?xml-stylesheet type='text/css' href='none.css'?><r/>"), 0);
}

}  // namespace
