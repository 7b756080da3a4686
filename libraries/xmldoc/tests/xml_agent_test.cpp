// The XML agent's parse into a DOM, the Word 2003 detection and reader, and hostile input: malformed,
// nested too deep, cut at chunk boundaries.
#include "testsupport/testsupport.h"
#include "xmldoc/xml_agent.h"

#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "fs/file.h"
#include "fs/filepath.h"
#include "fs/fss.h"
#include "package/zip.h"
#include "pal/context.h"
#include "pal/heap.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "pal/ustr.h"
#include "properties/properties.h"
#include "xml/limits.h"
#include "text/ustrdict.h"
#include "url/url.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string narrow(const char16_t *s, size_t n = SIZE_MAX) {
  std::string out;
  for (size_t i = 0; s != nullptr && i < n && s[i] != 0; ++i) {
    char16_t c = s[i];
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    }
  }
  return out;
}

class XmlAgent : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_ = Wenax_newContext();
    ASSERT_NE(ctx_, nullptr);
    ASSERT_EQ(Pal_Thread_initialise(ctx_), 0);
    ASSERT_EQ(Fs_initialise(ctx_, Fs_Systems_registerLegacy), 0);
    ASSERT_EQ(Edr_create(ctx_, &doc_, &root_), 0);
    ASSERT_EQ(Edr_setStringDictionary(doc_, Ustrdict_create(nullptr)), 0);
    std::string pattern = (std::filesystem::temp_directory_path() / "qzxml.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    if (stateMade_) Xml_Context_destroy(&state_);
    if (doc_ != nullptr) {
      Edr_Obj_releaseHandle(doc_, root_);
      Edr_destroy(doc_);
    }
    Fs_finalise(ctx_, Fs_Systems_registerLegacy);
    Pal_Thread_finalise(ctx_);
    Pal_Mem_free(ctx_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Parses the bytes (written to a file) or the file at path into the state.
  long parseFile(const std::string &path, bool starved = false) {
    EXPECT_EQ(Xml_Context_create(ctx_, &state_, doc_, root_), 0);
    stateMade_ = true;
    Url *url = nullptr;
    EXPECT_EQ(Url_fromFilename(path.c_str(), &url, 0), 0);
    File *file = nullptr;
    uint32_t outFlags = 0;
    long err = File_open(url, File_Flag_Read, &file, &outFlags, ctx_);
    Url_destroy(url);
    if (err != 0) return err;
    // While the heap may not grow, nothing large can be allocated.
    if (starved) Heap_setLimit(1);
    err = Xml_parse(ctx_, &state_, file);
    if (starved) Heap_setLimit(0);
    File_close(file);
    return err;
  }
  long parse(const std::string &bytes, bool starved = false) {
    std::string path = dir_ + "/doc" + std::to_string(files_++) + ".xml";
    std::ofstream(path, std::ios::binary) << bytes;
    return parseFile(path, starved);
  }

  Xml_Dom_Node *rootElement() {
    for (Xml_Dom_Node *n = state_.domDocument->firstChild; n != nullptr; n = n->nextSibling)
      if (n->kind == Xml_Dom_NodeType_Element) return n;
    return nullptr;
  }

  // The texts under each paragraph group of a Word 2003 build: a paragraph's text sits three groups up
  // (t, r, p), an empty paragraph's line end directly in it (the model stores "\r\n" as "\n").
  std::vector<std::string> paragraphs() {
    std::vector<std::string> out;
    std::vector<Edr_Object *> paragraphOf;
    walk(root_, {}, &out, &paragraphOf);
    return out;
  }
  void walk(Edr_Object *group, std::vector<Edr_Object *> ancestors, std::vector<std::string> *out,
            std::vector<Edr_Object *> *seen) {
    ancestors.push_back(group);
    for (Edr_Object *c = Edr_getGroupData(group)->firstChild; c != nullptr; c = c->next) {
      if (Edr_Obj_isGroup(doc_, c)) {
        walk(c, ancestors, out, seen);
        continue;
      }
      if (!Edr_Obj_isText(doc_, c)) continue;
      Edr_TextData *t = Edr_getTextData(c);
      std::string s = narrow(t->characters, static_cast<size_t>(t->count));
      Edr_Object *p = s == "\n" ? ancestors.back() : ancestors.size() >= 3 ? ancestors[ancestors.size() - 3] : nullptr;
      if (seen->empty() || seen->back() != p) {
        seen->push_back(p);
        out->push_back("");
      }
      out->back() += s;
    }
  }

  WenaxContext *ctx_ = nullptr;
  Edr *doc_ = nullptr;
  Edr_Object *root_ = nullptr;
  Xml_Context state_ = {};
  bool stateMade_ = false;
  std::string dir_;
  int files_ = 0;
};

TEST_F(XmlAgent, BuildsTheDom) {
  const std::string doc =
      "<?xml version='1.0'?>\n<!DOCTYPE r [<!ENTITY own 'lost'><!NOTATION n SYSTEM 'x'>]>"
      "<?pi some data?><r xmlns='urn:d' xmlns:p='urn:p' a='1' p:b='2'><!--note-->"
      "one &amp; &#x4e2d;&own; \xc3\xa9<p:e/><![CDATA[<raw>]]></r>";
  ASSERT_EQ(parse(doc), 0);
  Xml_Dom_Node *r = rootElement();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(narrow(r->localName), "r");
  EXPECT_EQ(narrow(r->namespaceUri), "urn:d");
  // The namespace declarations sit before the element that makes them.
  ASSERT_EQ(r->previousSibling->kind, Xml_Dom_NodeType_Namespace);
  EXPECT_EQ(narrow(r->previousSibling->namespaceUri), "urn:p");
  EXPECT_EQ(narrow(r->previousSibling->prefix), "p");
  Xml_Dom_Node *attrs = reinterpret_cast<Xml_Dom_Element *>(r)->attributes;
  ASSERT_NE(attrs->firstChild, nullptr);
  EXPECT_EQ(narrow(attrs->firstChild->name), "a");
  EXPECT_EQ(narrow(Xml_Dom_Node_getValue(attrs->firstChild)), "1");
  EXPECT_EQ(narrow(attrs->lastChild->name), "urn:p:b");

  std::vector<int32_t> kinds;
  for (Xml_Dom_Node *n = r->firstChild; n != nullptr; n = n->nextSibling) kinds.push_back(n->kind);
  EXPECT_EQ(kinds, (std::vector<int32_t>{Xml_Dom_NodeType_Comment, Xml_Dom_NodeType_Text, Xml_Dom_NodeType_Element,
                                         Xml_Dom_NodeType_CDataSection}));
  auto *text = reinterpret_cast<Xml_Dom_Text *>(r->firstChild->nextSibling);
  // One node for all the runs; the entity of the internal subset leaves nothing.
  EXPECT_EQ(narrow(text->text), "one & \\u4e2d \\u00e9");
  EXPECT_EQ(text->length, 9u);
  Xml_Dom_Node *e = r->firstChild->nextSibling->nextSibling;
  EXPECT_EQ(narrow(e->localName), "e");
  EXPECT_EQ(narrow(e->namespaceUri), "urn:p");
  EXPECT_EQ(narrow(Xml_Dom_Node_getValue(r->lastChild->firstChild)), "<raw>");

  Xml_Dom_Node *doctype = state_.domDocument->firstChild;
  ASSERT_EQ(doctype->kind, Xml_Dom_NodeType_DocumentType);
  EXPECT_EQ(narrow(doctype->name), "r");
  ASSERT_NE(doctype->firstChild, nullptr);
  EXPECT_EQ(doctype->firstChild->kind, Xml_Dom_NodeType_Entity);
  EXPECT_EQ(doctype->lastChild->kind, Xml_Dom_NodeType_Notation);
  EXPECT_EQ(doctype->nextSibling->kind, Xml_Dom_NodeType_ProcessingInstruction);
  EXPECT_EQ(Xml_WordprocessingML_detect(&state_), 0);
}

// Enough declarations for the name table to grow several times, one of them between a declaration's prefix
// and its URI (the default namespace before them leaves an odd count of names): each keeps its own pair.
TEST_F(XmlAgent, NamespaceDeclarationsSurviveTheNameTableGrowing) {
  constexpr int kDeclarations = 100;
  std::string doc = "<r xmlns='urn:d'";
  for (int i = 0; i < kDeclarations; ++i) doc += " xmlns:p" + std::to_string(i) + "='urn:u" + std::to_string(i) + "'";
  doc += "/>";
  ASSERT_EQ(parse(doc), 0);
  Xml_Dom_Node *r = rootElement();
  ASSERT_NE(r, nullptr);
  std::vector<std::string> seen;
  for (Xml_Dom_Node *n = state_.domDocument->firstChild; n != r; n = n->nextSibling) {
    ASSERT_EQ(n->kind, Xml_Dom_NodeType_Namespace);
    seen.push_back(narrow(n->prefix) + "=" + narrow(n->namespaceUri));
  }
  std::vector<std::string> expected = {"=urn:d"};
  for (int i = 0; i < kDeclarations; ++i) expected.push_back("p" + std::to_string(i) + "=urn:u" + std::to_string(i));
  EXPECT_EQ(seen, expected);
}

TEST_F(XmlAgent, IdAttributesDeclaredInTheDtd) {
  ASSERT_EQ(parse("<!DOCTYPE r [<!ATTLIST r key ID #IMPLIED>]><r other='x' key='k1'/>"), 0);
  Xml_Dom_Node *attrs = reinterpret_cast<Xml_Dom_Element *>(rootElement())->attributes;
  EXPECT_EQ(reinterpret_cast<Xml_Dom_Attribute *>(attrs->firstChild)->isId, 0);
  EXPECT_EQ(reinterpret_cast<Xml_Dom_Attribute *>(attrs->lastChild)->isId, 1);
}

TEST_F(XmlAgent, ChunkBoundariesAndLongText) {
  // Exactly four reads of 2,048 bytes: the final empty read closes the parse.
  std::string doc = "<r>";
  doc += std::string(2048 * 4 - 7, 'x');
  doc += "</r>";
  ASSERT_EQ(doc.size(), 2048u * 4);
  ASSERT_EQ(parse(doc), 0);
  EXPECT_EQ(reinterpret_cast<Xml_Dom_Text *>(rootElement()->firstChild)->length, 2048u * 4 - 7);
}

TEST_F(XmlAgent, MalformedAndDeepDocumentsAreRefused) {
  EXPECT_EQ(parse("<r><unclosed></r>"), Xml_Err_Malformed);
  Xml_Context_destroy(&state_);
  stateMade_ = false;
  EXPECT_EQ(parse("<?xml version='1.0' encoding='x-unknown-thing'?><r/>"), Xml_Err_Malformed);
  Xml_Context_destroy(&state_);
  stateMade_ = false;
  std::string deep;
  for (int i = 0; i < 100000; i++) deep += "<e>";
  for (int i = 0; i < 100000; i++) deep += "</e>";
  EXPECT_EQ(parse(deep), Xml_Err_Malformed);
}

#ifndef QZ_SANITIZE_BUILD
TEST_F(XmlAgent, OutOfMemoryStopsTheParse) {
  const std::string big(8 << 20, 'x');
  EXPECT_EQ(parse("<r>" + big + "</r>", true), Xml_Err_NoMemory);
  // The tree built so far is still well nested and is freed by the destroy.
  EXPECT_EQ(state_.currentDomNode->kind, Xml_Dom_NodeType_Element);
}
#endif

// Texts the parse left in the document's arena, a short one and one long enough to keep its own block, still
// grow as every text node does, and the tree still frees cleanly.
TEST_F(XmlAgent, ParsedTextsGrow) {
  const std::string longText(5000, 'y');
  ASSERT_EQ(parse("<r><a>short</a><b>" + longText + "</b></r>"), 0);
  Xml_Dom_Node *r = rootElement();
  auto *shortText = reinterpret_cast<Xml_Dom_Text *>(r->firstChild->firstChild);
  auto *big = reinterpret_cast<Xml_Dom_Text *>(r->lastChild->firstChild);
  ASSERT_EQ(shortText->node.kind, Xml_Dom_NodeType_Text);
  ASSERT_EQ(big->node.kind, Xml_Dom_NodeType_Text);
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(Xml_Dom_Text_append(shortText, u"+-", 2), 0);
    ASSERT_EQ(Xml_Dom_Text_append(big, u"z", 1), 0);
  }
  std::string expected = "short";
  for (int i = 0; i < 100; ++i) expected += "+-";
  EXPECT_EQ(narrow(shortText->text), expected);
  EXPECT_EQ(shortText->length, expected.size());
  EXPECT_EQ(narrow(big->text), longText + std::string(100, 'z'));
  EXPECT_EQ(big->length, 5100u);
}

// A text node made by the create functions, owning its record and its units.
Xml_Dom_Text *ownText(const char16_t *units, uint64_t n) {
  auto *t = static_cast<Xml_Dom_Text *>(Pal_Mem_calloc(1, sizeof(Xml_Dom_Text)));
  auto *copy = static_cast<char16_t *>(Pal_Mem_malloc((n + 1) * sizeof(char16_t)));
  std::memcpy(copy, units, n * sizeof(char16_t));
  copy[n] = 0;
  Xml_Dom_Text_create(nullptr, t, copy, n);
  return t;
}

// Destroying the state frees the whole tree: a tree wholly of the arena's nodes goes with the arena without a
// walk, and a tree into which a parse or a later change put anything from outside the arena is marked and
// walked, so that what it holds is freed (the sanitizer build finds any leak).
TEST_F(XmlAgent, DestroyingTheStateFreesWhatTheTreeHoldsOutsideTheArena) {
  struct Case {
    const char *name;
    std::string document;
    bool mixed;  // the document node is marked once the change is made
    void (*change)(Xml_Dom_Node *root);
  };
  const Case cases[] = {
      {"Untouched", "<r a='1'><e>text</e></r>", false, [](Xml_Dom_Node *) {}},
      {"LongText", "<r>" + std::string(5000, 'x') + "</r>", true, [](Xml_Dom_Node *) {}},
      {"GrownText", "<r><e>text</e></r>", true,
       [](Xml_Dom_Node *r) {
         Xml_Dom_Text_append(reinterpret_cast<Xml_Dom_Text *>(r->firstChild->firstChild), u"more", 4);
       }},
      {"AppendedOwnNode", "<r><e>text</e></r>", true,
       [](Xml_Dom_Node *r) { Xml_Dom_Node_appendChild(r->firstChild, &ownText(u"own", 3)->node); }},
      {"InsertedOwnAttribute", "<r a='1'/>", true,
       [](Xml_Dom_Node *r) {
         auto *a = static_cast<Xml_Dom_Attribute *>(Pal_Mem_calloc(1, sizeof(Xml_Dom_Attribute)));
         Xml_Dom_Attribute_create(nullptr, a, ustrdupchar("b"), ustrdupchar("2"), 0);
         Xml_Dom_Node *holder = reinterpret_cast<Xml_Dom_Element *>(r)->attributes;
         Xml_Dom_Node_insertBefore(holder, &a->node, holder->firstChild);
       }},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(parse(c.document), 0) << c.name;
    c.change(rootElement());
    EXPECT_EQ((state_.domDocument->storage & Xml_Dom_Storage_Mixed) != 0, c.mixed) << c.name;
    Xml_Context_destroy(&state_);
    stateMade_ = false;
  }
}

// The tree's memory is bounded by the library's property: past it the parse stops with the out-of-memory
// code and the tree built so far is freed with the state.
TEST_F(XmlAgent, TreeLimitStopsTheParse) {
  ctx_->properties = Pal_Properties_initialise(ctx_, u"XmlAgentTreeLimit");
  ASSERT_NE(ctx_->properties, nullptr);
  Pal_Properties_setInt(ctx_, ctx_->properties, Xml_MaxTreeBytesKey, 1 << 20, 0);
  std::string doc = "<r>";
  for (int i = 0; i < 20000; ++i) doc += "<e a='1' b='2'>t</e>";
  doc += "</r>";
  EXPECT_EQ(parse(doc), Xml_Err_NoMemory);
  EXPECT_LE(state_.arena.held, uint64_t{1} << 20);
  Xml_Context_destroy(&state_);
  stateMade_ = false;
  // A text run alone past the limit is refused the same way.
  EXPECT_EQ(parse("<r>" + std::string(600000, 'x') + "</r>"), Xml_Err_NoMemory);
  Xml_Context_destroy(&state_);
  stateMade_ = false;
  // Under the limit the same kind of document builds.
  EXPECT_EQ(parse("<r><e a='1' b='2'>t</e></r>"), 0);
  Pal_Properties_finalise(ctx_, ctx_->properties);
  ctx_->properties = nullptr;
}

#ifndef QZ_SANITIZE_BUILD
// A part that inflates to 64 MB of markup makes a tree far past the default limit: the parse stops with
// the out-of-memory code, and the engine never holds much more than the limit on the way.
TEST_F(XmlAgent, LargePartStopsAtTheDefaultLimit) {
  const std::string unit = "<w:p><w:r><w:t>some text</w:t></w:r></w:p>";
  std::string doc = "<w:document xmlns:w='http://schemas.openxmlformats.org/wordprocessingml/2006/main'><w:body>";
  doc.reserve(64u << 20);
  while (doc.size() < (64u << 20) - 64) doc += unit;
  doc += "</w:body></w:document>";
  ASSERT_EQ(Xml_Context_create(ctx_, &state_, doc_, root_), 0);
  stateMade_ = true;
  File *file = nullptr;
  ASSERT_EQ(File_openMemFss(doc.data(), doc.size(), 0, File_Flag_Read, &file, nullptr, ctx_), 0);
  Heap_resetPeakAlloc();
  uint64_t before = Heap_getAllocCount();
  EXPECT_EQ(Xml_parse(ctx_, &state_, file), Xml_Err_NoMemory);
  uint64_t peak = Heap_getPeakAlloc() - before;
  File_close(file);
  EXPECT_LT(peak, uint64_t{Xml_DefaultMaxTreeBytes} + (64u << 20)) << peak << " bytes at the peak";
  EXPECT_GE(state_.arena.held + (16u << 20), uint64_t{Xml_DefaultMaxTreeBytes});
}
#endif

// The corpus packages whose parts make the largest trees build every XML part into the DOM within the
// default limit.
TEST_F(XmlAgent, LargestCorpusPartsBuild) {
  const std::string corpus = qz_test::corpusDir();
  if (corpus.empty()) GTEST_SKIP() << "no corpus";
  for (const char *name : {"/doc/poi--test-data_document_bug65649.docx",
                           "/slides/poi--test-data_slideshow_ca.ubc.cs.people_~emhill_presentations_HowWeRefactor.pptx"}) {
    SCOPED_TRACE(name);
    Url *url = nullptr;
    ASSERT_EQ(Url_fromFilename((corpus + name).c_str(), &url, 0), 0);
    File *package = nullptr;
    long err = File_open(url, File_Flag_Read, &package, nullptr, ctx_);
    Url_destroy(url);
    if (err != 0) GTEST_SKIP() << "corpus file missing";
    Zip_File *zip = nullptr;
    ASSERT_EQ(Zip_File_open(ctx_, package, &zip), 0);
    std::vector<std::u16string> parts;
    for (const Zip_Entry *entry = nullptr; Zip_File_readDir(zip, &entry) == 0 && entry != nullptr;) {
      std::u16string n = Zip_File_getEntryName(entry);
      if (n.size() > 4 && (n.ends_with(u".xml") || n.ends_with(u".rels"))) parts.push_back(n);
    }
    EXPECT_GT(parts.size(), 10u);
    for (const std::u16string &part : parts) {
      Zip_Zipped_File *member = nullptr;
      ASSERT_EQ(Zip_Zipped_File_open(zip, part.c_str(), &member), 0);
      std::string bytes;
      char buffer[1 << 16];
      size_t got = 0;
      while (Zip_Zipped_File_read(member, buffer, sizeof buffer, &got) == 0 && got != 0) bytes.append(buffer, got);
      Zip_Zipped_File_close(member);
      if (stateMade_) Xml_Context_destroy(&state_);
      ASSERT_EQ(Xml_Context_create(ctx_, &state_, doc_, root_), 0);
      stateMade_ = true;
      File *file = nullptr;
      ASSERT_EQ(File_openMemFss(bytes.data(), bytes.size(), 0, File_Flag_Read, &file, nullptr, ctx_), 0);
      EXPECT_EQ(Xml_parse(ctx_, &state_, file), 0) << narrow(part.c_str());
      File_close(file);
      EXPECT_NE(rootElement(), nullptr) << narrow(part.c_str());
    }
    Zip_File_close(zip);
    File_close(package);
  }
}

TEST_F(XmlAgent, DetectionCases) {
  struct Case {
    const char *doc;
    long expected;
  } cases[] = {
      {"<?mso-application progid=\"Word.Document\"?><w/>", Xml_WordprocessingML_Found},
      {"<?MSO-Application PROGID='word.document'?><w/>", Xml_WordprocessingML_Found},
      {"<?mso-application progid=\"Excel.Sheet\"?><w/>", Xml_WordprocessingML_Other},
      // The walk goes backwards: an instruction inside the root is met first.
      {"<?mso-application progid=\"Word.Document\"?><w><?mso-application progid=\"Excel.Sheet\"?></w>",
       Xml_WordprocessingML_Other},
      {"<?other progid=\"Word.Document\"?><w/>", 0},
  };
  for (const Case &c : cases) {
    if (stateMade_) Xml_Context_destroy(&state_);
    stateMade_ = false;
    ASSERT_EQ(parse(c.doc), 0) << c.doc;
    EXPECT_EQ(Xml_WordprocessingML_detect(&state_), c.expected) << c.doc;
  }
}

TEST_F(XmlAgent, WordReaderKeepsParagraphText) {
  const std::string doc =
      "<?xml version='1.0'?><?mso-application progid=\"Word.Document\"?>"
      "<w:wordDocument xmlns:w='http://schemas.microsoft.com/office/word/2003/wordml'><w:body>"
      "<w:p><w:r><w:t>Hello </w:t></w:r><w:r><w:t>world</w:t></w:r></w:p>"
      "<w:p/>"
      "<w:p><w:pPr><w:jc w:val='center'/></w:pPr></w:p>"
      "<w:p><w:r><w:instrText>skipped</w:instrText><w:t>kept</w:t></w:r></w:p>"
      "</w:body></w:wordDocument>";
  ASSERT_EQ(parse(doc), 0);
  ASSERT_EQ(Xml_WordprocessingML_detect(&state_), Xml_WordprocessingML_Found);
  ASSERT_EQ(Xml_WordprocessingML_processor(&state_), 0);
  EXPECT_EQ(paragraphs(), (std::vector<std::string>{"Hello world", "\n", "kept"}));
  EXPECT_EQ(state_.currentGroup, root_);
  EXPECT_EQ(state_.dictionary, nullptr);
}

TEST_F(XmlAgent, CorpusWord2003Document) {
  const std::string corpus = qz_test::corpusDir();
  if (corpus.empty()) GTEST_SKIP() << "no corpus";
  const std::string xml =
      corpus + "/other/word2003xml/lo--python-docx--features_steps_test_files_par-known-paragraphs.xml";
  const std::string source = corpus + "/doc/python-docx--features_steps_test_files_par-known-paragraphs.docx";
  if (!std::ifstream(xml).good() || !std::ifstream(source).good()) GTEST_SKIP() << "corpus files missing";
  // The paragraph texts of the source document, as Python reads them.
  const std::string script =
      "python3 -c \"import sys,zipfile,xml.etree.ElementTree as E;"
      "W='{http://schemas.openxmlformats.org/wordprocessingml/2006/main}';"
      "d=E.fromstring(zipfile.ZipFile(sys.argv[1]).read('word/document.xml'));"
      "[print(''.join(t.text or '' for t in p.iter(W+'t'))) for p in d.iter(W+'p')]\" '" +
      source + "'";
  std::vector<std::string> expected;
  FILE *p = popen(script.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[4096];
  while (std::fgets(line, sizeof line, p) != nullptr) {
    std::string s(line);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    expected.push_back(s.empty() ? "\n" : s);
  }
  pclose(p);
  ASSERT_FALSE(expected.empty());

  ASSERT_EQ(parseFile(xml), 0);
  ASSERT_EQ(Xml_WordprocessingML_detect(&state_), Xml_WordprocessingML_Found);
  ASSERT_EQ(Xml_WordprocessingML_processor(&state_), 0);
  EXPECT_EQ(paragraphs(), expected);
}

}  // namespace
