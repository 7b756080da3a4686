// The table-driven XML driver over small packages: dispatch through nodes and catch-all rows, skipped
// subtrees, the markup-compatibility branches, the sticky error with the close-out of open frames, and the
// root check.
#include "ooxml/drml_parser.h"

#include "ooxml/ooxml_context.h"
#include "fs/file.h"
#include "package/opc.h"
#include "package/zip.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "testsupport/testsupport.h"
#include "text/uconv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// What the callbacks saw, in order.
struct Trace {
  std::vector<std::string> events;
  long failAt = 0;  // tag id whose start records error 77
};

constexpr const char *kNs = "xmlns:w='http://schemas.openxmlformats.org/wordprocessingml/2006/main' "
                            "xmlns:mc='http://schemas.openxmlformats.org/markup-compatibility/2006'";

class DrmlParser : public qz_test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(Uconv_initialise(ctx_), 0);
    ASSERT_EQ(Zip_initialise(), 0);
    ASSERT_EQ(Ooxml_setTagNameDictionaries(context_.dictionaries), 0);
    context_.context = ctx_;
  }
  void TearDown() override {
    if (package_ != nullptr) Opc_destroy(package_);
    if (file_ != nullptr) File_close(file_);
    Ooxml_freeTagNameDictionaries(context_.dictionaries);
    Zip_finalise();
    Uconv_finalise(ctx_);
    EngineTest::TearDown();
  }

  Ooxml_TagId w(const char *local) {
    const Ooxml_TagNameList &list = context_.dictionaries[Ooxml_Ns_WordMain];
    for (uint32_t i = 0; i < list.count; i++)
      if (std::string(list.names[i]) == local) return Ooxml_Ns_WordMain << 24 | i;
    ADD_FAILURE() << local;
    return 0;
  }

  void open(const std::string &part) {
    std::string zip = qz_test::storedZip(
        {{"[Content_Types].xml",
          "<Types xmlns='http://schemas.openxmlformats.org/package/2006/content-types'><Default Extension='xml' "
          "ContentType='application/xml'/></Types>"},
         {"part.xml", part}});
    file_ = fileWith(zip, "p.zip");
    ASSERT_NE(file_, nullptr);
    ASSERT_EQ(Opc_createFromFile(ctx_, file_, Opc_Flag_Read, &package_), 0);
    context_.package = package_;
  }

  long parse(Drml_Parser_TableNode *root, Trace *trace, const char *choice = nullptr) {
    char *prefixes[Ooxml_NamespaceCount] = {};
    long err = Drml_Parser_parse(trace, u"/part.xml", prefixes, &context_, package_, nullptr, nullptr, root, nullptr,
                                 nullptr, choice);
    Ooxml_clearPrefixTable(prefixes);
    return err;
  }

  Ooxml_Context context_{};
  File *file_ = nullptr;
  Opc *package_ = nullptr;
};

Trace *traceOf(Drml_Parser *frame) { return static_cast<Trace *>(Drml_Parser_globalUserData(frame)); }

void start(Drml_Parser *frame, const char **) {
  Trace *t = traceOf(frame);
  t->events.push_back(std::string("<") + Drml_Parser_tagName(frame));
  if (static_cast<long>(Drml_Parser_tagId(frame)) == t->failAt) Drml_Parser_checkError(frame, 77);
}
void end(Drml_Parser *frame) {
  Trace *t = traceOf(frame);
  t->events.push_back(std::string(">") + std::to_string(Drml_Parser_tagId(frame) & 0xFFFFFF));
}
void text(Drml_Parser *frame, const char *bytes, int32_t length) {
  traceOf(frame)->events.push_back("'" + std::string(bytes, static_cast<size_t>(length)));
}

TEST_F(DrmlParser, DispatchesThroughNodesAndSkipsWhatNoRowTakes) {
  open(std::string("<w:document ") + kNs +
       "><w:body><w:p><w:t>hi</w:t><w:proofErr><w:t>no</w:t></w:proofErr></w:p><w:sectPr/></w:body></w:document>");
  Drml_Parser_TableRow bodyRows[3] = {};
  Drml_Parser_TableNode textNode{0, text, 0, nullptr};
  Drml_Parser_TableNode body{8, nullptr, 3, bodyRows};
  bodyRows[0] = {w("p"), start, end, nullptr};  // children through the same node
  bodyRows[1] = {w("t"), start, nullptr, &textNode};
  bodyRows[2] = {w("body"), start, nullptr, nullptr};
  Drml_Parser_TableRow rootRow{w("document"), nullptr, end, &body};
  Drml_Parser_TableNode root{0, nullptr, 1, &rootRow};
  Trace trace;
  EXPECT_EQ(parse(&root, &trace), 0);
  std::vector<std::string> expected = {"<w:body", "<w:p", "<w:t", "'hi"};
  expected.push_back(">" + std::to_string(w("p") & 0xFFFFFF));
  expected.push_back(">" + std::to_string(w("document") & 0xFFFFFF));
  EXPECT_EQ(trace.events, expected);
}

TEST_F(DrmlParser, TheTextOfAnElementComesInOnePieceBetweenItsChildren) {
  // Far longer than one read of the part, with entities and line ends where the XML parser splits text.
  std::string longText;
  for (int i = 0; i < 3000; i++) longText += "ab&amp;c\n";
  open(std::string("<w:document ") + kNs + "><w:p>" + longText + "<w:r/>tail &lt;x&gt;</w:p></w:document>");
  Drml_Parser_TableRow rows[1] = {{w("r"), start, nullptr, nullptr}};
  Drml_Parser_TableNode inParagraph{0, text, 1, rows};
  Drml_Parser_TableRow paragraphRow{w("p"), nullptr, nullptr, &inParagraph};
  Drml_Parser_TableNode body{0, nullptr, 1, &paragraphRow};
  Drml_Parser_TableRow rootRow{w("document"), nullptr, nullptr, &body};
  Drml_Parser_TableNode root{0, nullptr, 1, &rootRow};
  Trace trace;
  EXPECT_EQ(parse(&root, &trace), 0);
  std::string expected;
  for (int i = 0; i < 3000; i++) expected += "ab&c\n";
  ASSERT_EQ(trace.events.size(), 3u);
  EXPECT_EQ(trace.events[0], "'" + expected);
  EXPECT_EQ(trace.events[1], "<w:r");
  EXPECT_EQ(trace.events[2], "'tail <x>");
}

// Checks that the element's data is zero-filled, then fills it, as the next element at its depth may be given
// the same memory.
template <size_t kSize>
void zeroedThenFilled(Drml_Parser *frame, const char **) {
  auto *data = static_cast<unsigned char *>(Drml_Parser_userData(frame));
  size_t dirty = 0;
  for (size_t i = 0; i < kSize; i++) dirty += data[i] != 0;
  traceOf(frame)->events.push_back(std::string(Drml_Parser_tagName(frame)) + " " + std::to_string(dirty));
  std::memset(data, 0xAB, kSize);
}

TEST_F(DrmlParser, EveryElementsDataStartsZeroedWhateverItsSiblingsLeft) {
  std::string body;
  for (int i = 0; i < 3; i++) body += "<w:p><w:r/><w:t/></w:p><w:tbl><w:tr/></w:tbl>";
  open(std::string("<w:document ") + kNs + "><w:body>" + body + "</w:body></w:document>");
  // Paragraph and table frames of different sizes alternate at one depth, their children one deeper.
  Drml_Parser_TableRow inner[2] = {{w("r"), zeroedThenFilled<16>, nullptr, nullptr},
                                   {w("tr"), zeroedThenFilled<16>, nullptr, nullptr}};
  Drml_Parser_TableNode small{16, nullptr, 2, inner};
  Drml_Parser_TableRow paragraphChildren[2] = {{w("r"), zeroedThenFilled<16>, nullptr, nullptr},
                                               {w("t"), zeroedThenFilled<200>, nullptr, nullptr}};
  Drml_Parser_TableNode large{200, nullptr, 2, paragraphChildren};
  Drml_Parser_TableRow bodyRows[2] = {{w("p"), zeroedThenFilled<200>, nullptr, &large},
                                      {w("tbl"), zeroedThenFilled<16>, nullptr, &small}};
  Drml_Parser_TableNode inBody{200, nullptr, 2, bodyRows};
  Drml_Parser_TableRow bodyRow{w("body"), nullptr, nullptr, &inBody};
  Drml_Parser_TableNode inDocument{0, nullptr, 1, &bodyRow};
  Drml_Parser_TableRow rootRow{w("document"), nullptr, nullptr, &inDocument};
  Drml_Parser_TableNode root{0, nullptr, 1, &rootRow};
  Trace trace;
  EXPECT_EQ(parse(&root, &trace), 0);
  std::vector<std::string> expected;
  for (int i = 0; i < 3; i++)
    for (const char *e : {"w:p 0", "w:r 0", "w:t 0", "w:tbl 0", "w:tr 0"}) expected.push_back(e);
  EXPECT_EQ(trace.events, expected);
}

TEST_F(DrmlParser, CatchAllRowTakesUnknownAndUnlistedElements) {
  open(std::string("<w:document ") + kNs + "><x:odd xmlns:x='urn:x'/><w:p/></w:document>");
  Drml_Parser_TableRow rows[1] = {{Ooxml_TagId_None, start, nullptr, nullptr}};
  Drml_Parser_TableNode any{0, nullptr, 1, rows};
  Drml_Parser_TableRow rootRow{w("document"), nullptr, nullptr, &any};
  Drml_Parser_TableNode root{0, nullptr, 1, &rootRow};
  Trace trace;
  EXPECT_EQ(parse(&root, &trace), 0);
  EXPECT_EQ(trace.events, (std::vector<std::string>{"<x:odd", "<w:p"}));
}

TEST_F(DrmlParser, AlternateContentTakesTheChoiceItAcceptsElseTheFallback) {
  open(std::string("<w:document ") + kNs +
       "><mc:AlternateContent><mc:Choice Requires='wps'><w:r/></mc:Choice><mc:Choice Requires='wpi'><w:p/>"
       "</mc:Choice><mc:Fallback><w:tbl/></mc:Fallback></mc:AlternateContent></w:document>");
  Drml_Parser_TableRow rows[3] = {{w("r"), start, nullptr, nullptr}, {w("p"), start, nullptr, nullptr},
                                  {w("tbl"), start, nullptr, nullptr}};
  Drml_Parser_TableNode node{0, nullptr, 3, rows};
  Drml_Parser_TableRow rootRow{w("document"), nullptr, nullptr, &node};
  Drml_Parser_TableNode root{0, nullptr, 1, &rootRow};
  struct {
    const char *choice;
    std::vector<std::string> events;
  } const cases[] = {{"wpi", {"<w:p"}}, {"wps", {"<w:r"}}, {nullptr, {"<w:tbl"}}, {"wps wpi", {"<w:tbl"}}};
  for (const auto &c : cases) {
    Trace trace;
    EXPECT_EQ(parse(&root, &trace, c.choice), 0);
    EXPECT_EQ(trace.events, c.events) << (c.choice ? c.choice : "<null>");
  }
}

TEST_F(DrmlParser, FirstErrorStopsDispatchButEveryOpenFrameCloses) {
  open(std::string("<w:document ") + kNs + "><w:body><w:p><w:r/></w:p><w:p/></w:body></w:document>");
  Drml_Parser_TableRow rows[3] = {{w("body"), start, end, nullptr}, {w("p"), start, end, nullptr},
                                  {w("r"), start, end, nullptr}};
  Drml_Parser_TableNode node{0, nullptr, 3, rows};
  Drml_Parser_TableRow rootRow{w("document"), start, end, &node};
  Drml_Parser_TableNode root{0, nullptr, 1, &rootRow};
  Trace trace;
  trace.failAt = w("p");
  EXPECT_EQ(parse(&root, &trace), 77);
  std::string p = std::to_string(w("p") & 0xFFFFFF), body = std::to_string(w("body") & 0xFFFFFF),
              doc = std::to_string(w("document") & 0xFFFFFF);
  EXPECT_EQ(trace.events, (std::vector<std::string>{"<w:document", "<w:body", "<w:p", ">" + p, ">" + body, ">" + doc}));
}

TEST_F(DrmlParser, CutPartClosesOpenFramesAndReportsMalformedXml) {
  open(std::string("<w:document ") + kNs + "><w:body><w:p>");
  Drml_Parser_TableRow rows[2] = {{w("body"), start, end, nullptr}, {w("p"), start, end, nullptr}};
  Drml_Parser_TableNode node{16, nullptr, 2, rows};
  Drml_Parser_TableRow rootRow{w("document"), nullptr, end, &node};
  Drml_Parser_TableNode root{0, nullptr, 1, &rootRow};
  Trace trace;
  EXPECT_EQ(parse(&root, &trace), Ooxml_Err_Malformed);
  EXPECT_EQ(trace.events.size(), 5u);  // two starts, three ends in the close-out
}

TEST_F(DrmlParser, RootThatNoRowTakesFailsWithoutCallbacks) {
  open(std::string("<w:styles ") + kNs + "><w:p/></w:styles>");
  Drml_Parser_TableRow rootRow{w("document"), start, end, nullptr};
  Drml_Parser_TableNode root{0, nullptr, 1, &rootRow};
  Trace trace;
  EXPECT_EQ(parse(&root, &trace), Drml_Parser_Err_Structure);
  EXPECT_TRUE(trace.events.empty());
}

TEST_F(DrmlParser, ChoiceOutsideAlternateContentFails) {
  open(std::string("<w:document ") + kNs + "><mc:Choice Requires='wpi'/></w:document>");
  Drml_Parser_TableNode node{0, nullptr, 0, nullptr};
  Drml_Parser_TableRow rootRow{w("document"), nullptr, nullptr, &node};
  Drml_Parser_TableNode root{0, nullptr, 1, &rootRow};
  Trace trace;
  EXPECT_EQ(parse(&root, &trace, "wpi"), Drml_Parser_Err_Structure);
}

void counters(Drml_Parser *frame, const char **) {
  Trace *t = traceOf(frame);
  t->events.push_back(std::to_string(Drml_Parser_getNextMasterLayoutId(frame)));
  t->events.push_back(std::to_string(Drml_Parser_getNextMasterLayoutId(frame)));
  Drml_Parser_setDiagramLayoutTypeId(frame, std::string(300, 'x').c_str());
  t->events.push_back(std::to_string(std::string(Drml_Parser_getDiagramLayoutTypeId(frame)).size()));
}

TEST_F(DrmlParser, MasterLayoutIdsStartAtTheTopBitAndLayoutIdsAreBounded) {
  open(std::string("<w:document ") + kNs + "/>");
  Drml_Parser_TableRow rootRow{w("document"), counters, nullptr, nullptr};
  Drml_Parser_TableNode root{0, nullptr, 1, &rootRow};
  Trace trace;
  EXPECT_EQ(parse(&root, &trace), 0);
  EXPECT_EQ(trace.events, (std::vector<std::string>{"2147483648", "2147483649", "127"}));
}

}  // namespace
