// The table-driven XML driver over small packages: dispatch through nodes and catch-all rows, skipped
// subtrees, the markup-compatibility branches, the sticky error with the close-out of open frames, and the
// root check.
#include "ooxml/drml_parser.h"

#include "fs/file.h"
#include "ooxml/ooxml_context.h"
#include "package/opc.h"
#include "package/zip.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "testsupport/testsupport.h"
#include "text/uconv.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// What the callbacks saw, in order.
struct Trace {
  std::vector<std::string> events;
  long failAt = 0;  // tag id whose start records error 77
};

// The declarations that the test parts put on their root element, so that w: and mc: names resolve
// throughout the part.
constexpr const char *kNs =
    "xmlns:w='http://schemas.openxmlformats.org/wordprocessingml/2006/main' "
    "xmlns:mc='http://schemas.openxmlformats.org/markup-compatibility/2006'";

// Each test gets its own engine, tag dictionaries and package. The import context is filled by
// hand with just the engine context, the dictionaries and the package, without going through
// Ooxml_Context_create.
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
    // The package was created on file_ and goes before it. The rest is undone in the reverse order
    // of SetUp, and the base class comes last because Uconv_finalise still needs ctx_.
    if (package_ != nullptr) Opc_destroy(package_);
    if (file_ != nullptr) File_close(file_);
    Ooxml_freeTagNameDictionaries(context_.dictionaries);
    Zip_finalise();
    Uconv_finalise(ctx_);
    EngineTest::TearDown();
  }

  // Builds a tag id as the driver reports it: the namespace number in the top byte and the name's
  // index in that namespace's dictionary in the low 24 bits. A name the dictionary lacks fails the
  // test but does not stop it.
  Ooxml_TagId w(const char *local) {
    const Ooxml_TagNameList &list = context_.dictionaries[Ooxml_Ns_WordMain];
    for (uint32_t i = 0; i < list.count; i++)
      if (std::string(list.names[i]) == local) return Ooxml_Ns_WordMain << 24 | i;
    ADD_FAILURE() << local;
    return 0;
  }

  // Packs the part as part.xml, along with the extra members, into a zip and opens it as the
  // fixture's package. A failed ASSERT leaves only this helper, not the test that called it. To
  // open a second package in one test, first release package_ and file_, since both are
  // overwritten here.
  void open(const std::string &part, std::vector<std::pair<std::string, std::string>> more = {}) {
    std::vector<std::pair<std::string, std::string>> members = {
        {"[Content_Types].xml",
         "<Types xmlns='http://schemas.openxmlformats.org/package/2006/content-types'><Default Extension='xml' "
         "ContentType='application/xml'/></Types>"},
        {"part.xml", part}};
    for (auto &m : more) members.push_back(std::move(m));
    std::string zip = qz_test::storedZip(members);
    file_ = fileWith(zip, "p.zip");
    ASSERT_NE(file_, nullptr);
    ASSERT_EQ(Opc_createFromFile(ctx_, file_, Opc_Flag_Read, &package_), 0);
    context_.package = package_;
  }

  // Runs the driver over /part.xml with an empty prefix table, cleared afterwards whatever the
  // result, so that no binding carries over to another run. The choice is the Requires value that
  // an mc:Choice must have to be taken; null accepts none.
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

// The first argument of Drml_Parser_parse comes back to the callbacks as the global user data, so
// this cast holds only in tests that pass a Trace there.
Trace *traceOf(Drml_Parser *frame) { return static_cast<Trace *>(Drml_Parser_globalUserData(frame)); }

// Records the name with its prefix as written in the part. The event goes in before the error is
// raised, so a failing start still shows in the trace.
void start(Drml_Parser *frame, const char **) {
  Trace *t = traceOf(frame);
  t->events.push_back(std::string("<") + Drml_Parser_tagName(frame));
  if (static_cast<long>(Drml_Parser_tagId(frame)) == t->failAt) Drml_Parser_checkError(frame, 77);
}
// Records only the dictionary index of the tag, so expectations mask w() with 0xFFFFFF in the same
// way.
void end(Drml_Parser *frame) {
  Trace *t = traceOf(frame);
  t->events.push_back(std::string(">") + std::to_string(Drml_Parser_tagId(frame) & 0xFFFFFF));
}
// The opening quote marks the event as text. The length is used, so the bytes need no terminating
// zero.
void text(Drml_Parser *frame, const char *bytes, int32_t length) {
  traceOf(frame)->events.push_back("'" + std::string(bytes, static_cast<size_t>(length)));
}

// Parts that read parts on behalf of their root element: each root start reads the part its "next"
// attribute names, and the results of those nested parses are kept, outermost first.
struct Nesting {
  Drml_Parser_TableNode *root;
  Ooxml_Context *context;
  std::vector<long> results;
};
// A failed nested parse is only noted in the results and not raised on this frame, which is why
// the outer parse can still return 0.
void readNext(Drml_Parser *frame, const char **attributes) {
  auto *nesting = static_cast<Nesting *>(Drml_Parser_globalUserData(frame));
  // Attributes arrive as name and value pointers in turn, ended by a null name.
  for (size_t i = 0; attributes[i] != nullptr; i += 2) {
    if (std::strcmp(attributes[i], "next") != 0) continue;
    std::u16string name(attributes[i + 1], attributes[i + 1] + std::strlen(attributes[i + 1]));
    char *prefixes[Ooxml_NamespaceCount] = {};
    // The slot is taken before the nested parse, whose own starts append further results; this
    // keeps the outermost first although it finishes last. It is an index because those appends
    // may move the vector's storage.
    size_t slot = nesting->results.size();
    nesting->results.push_back(-1);
    // Passing frame links the nested parse to the one that is running, which lets the driver see
    // the chain of parts already being read and refuse a repeat or too deep a level.
    long err = Drml_Parser_parse(nesting, name.c_str(), prefixes, nesting->context, nesting->context->package, nullptr,
                                 nullptr, nesting->root, nullptr, frame, nullptr);
    Ooxml_clearPrefixTable(prefixes);
    nesting->results[slot] = err;
  }
}

TEST_F(DrmlParser, NestedPartsAreNotReadAgainUpTheChainNorBelowTheDeepestLevel) {
  std::vector<std::pair<std::string, std::string>> parts;
  // Twelve linked parts reach beyond the deepest level allowed, so the refusal expected below
  // concerns a part that does exist.
  for (int i = 1; i <= 12; i++)
    parts.push_back({"p" + std::to_string(i) + ".xml",
                     "<w:document " + std::string(kNs) + " next='/p" + std::to_string(i + 1) + ".xml'/>"});
  // A part that leads back to the one that read it, and one that leads to itself.
  parts.push_back({"back.xml", "<w:document " + std::string(kNs) + " next='/part.xml'/>"});
  parts.push_back({"self.xml", "<w:document " + std::string(kNs) + " next='/self.xml'/>"});
  open("<w:document " + std::string(kNs) + " next='/back.xml'/>", parts);
  // A row holds a tag id, the start and end callbacks and the node for the element's content. A
  // node holds the size of the user data, the text callback, the number of rows and the rows.
  Drml_Parser_TableRow rootRow{w("document"), readNext, nullptr, nullptr};
  Drml_Parser_TableNode root{0, nullptr, 1, &rootRow};
  Nesting nesting{&root, &context_, {}};
  char *prefixes[Ooxml_NamespaceCount] = {};
  auto run = [&](const char16_t *part) {
    nesting.results.clear();
    long err = Drml_Parser_parse(&nesting, part, prefixes, &context_, package_, nullptr, nullptr, &root, nullptr,
                                 nullptr, nullptr);
    Ooxml_clearPrefixTable(prefixes);
    return err;
  };
  // part.xml reads back.xml, which succeeds with 0, and back.xml in turn asks for part.xml, which
  // is still open further up and so is refused.
  EXPECT_EQ(run(u"/part.xml"), 0);
  EXPECT_EQ(nesting.results, (std::vector<long>{0, Drml_Parser_Err_Nesting}));
  EXPECT_EQ(run(u"/self.xml"), 0);
  EXPECT_EQ(nesting.results, (std::vector<long>{Drml_Parser_Err_Nesting}));
  // Eight parts below the outermost are read; the ninth is refused.
  EXPECT_EQ(run(u"/p1.xml"), 0);
  // From p1 the parts p2 to p9 give eight zeros, and the attempt to read p10 gives the error,
  // which ends the chain.
  std::vector<long> expected(Drml_Parser_MaxNesting, 0);
  expected.push_back(Drml_Parser_Err_Nesting);
  EXPECT_EQ(nesting.results, expected);
}

// Neither w:proofErr nor w:sectPr has a row, so they and what they contain leave no trace: the
// "no" inside w:proofErr is missing although w:t has a row of its own.
TEST_F(DrmlParser, DispatchesThroughNodesAndSkipsWhatNoRowTakes) {
  open(std::string("<w:document ") + kNs +
       "><w:body><w:p><w:t>hi</w:t><w:proofErr><w:t>no</w:t></w:proofErr></w:p><w:sectPr/></w:body></w:document>");
  Drml_Parser_TableRow bodyRows[3] = {};
  // A node without rows: it takes the text of w:t and would skip any child element.
  Drml_Parser_TableNode textNode{0, text, 0, nullptr};
  Drml_Parser_TableNode body{8, nullptr, 3, bodyRows};
  // A null node means that the children are looked up in the node that held this row, which is how
  // w:t is found inside w:p here.
  bodyRows[0] = {w("p"), start, end, nullptr};  // children through the same node
  bodyRows[1] = {w("t"), start, nullptr, &textNode};
  bodyRows[2] = {w("body"), start, nullptr, nullptr};
  Drml_Parser_TableRow rootRow{w("document"), nullptr, end, &body};
  Drml_Parser_TableNode root{0, nullptr, 1, &rootRow};
  Trace trace;
  EXPECT_EQ(parse(&root, &trace), 0);
  // A null callback gives no event, so the root shows only its end, w:body and w:t only their
  // starts.
  std::vector<std::string> expected = {"<w:body", "<w:p", "<w:t", "'hi"};
  expected.push_back(">" + std::to_string(w("p") & 0xFFFFFF));
  expected.push_back(">" + std::to_string(w("document") & 0xFFFFFF));
  EXPECT_EQ(trace.events, expected);
}

// The driver must gather the pieces the XML parser delivers and hand them over when a child starts
// or the element ends. The first run is 27000 bytes in the part and 15000 once the entities are
// resolved, yet it has to arrive as one event.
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
  // Three events also mean that the empty w:r, which shares the paragraph's node and so its text
  // callback, caused no text call.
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
  // Bytes left over are counted into the event and not asserted here, so a single comparison at
  // the end of the test checks both the zeroing and the order of the elements.
  size_t dirty = 0;
  for (size_t i = 0; i < kSize; i++) dirty += data[i] != 0;
  traceOf(frame)->events.push_back(std::string(Drml_Parser_tagName(frame)) + " " + std::to_string(dirty));
  std::memset(data, 0xAB, kSize);
}

TEST_F(DrmlParser, EveryElementsDataStartsZeroedWhateverItsSiblingsLeft) {
  std::string body;
  // Three rounds are needed for the check to mean something: in the first the memory may be fresh,
  // while later paragraphs and tables may be given memory that earlier ones filled with 0xAB.
  for (int i = 0; i < 3; i++) body += "<w:p><w:r/><w:t/></w:p><w:tbl><w:tr/></w:tbl>";
  open(std::string("<w:document ") + kNs + "><w:body>" + body + "</w:body></w:document>");
  // Paragraph and table frames of different sizes alternate at one depth, their children one deeper.
  Drml_Parser_TableRow inner[2] = {{w("r"), zeroedThenFilled<16>, nullptr, nullptr},
                                   {w("tr"), zeroedThenFilled<16>, nullptr, nullptr}};
  // The first field of a node is the size in bytes of the user data. The callbacks write as many
  // bytes as their template argument says, so that argument must not exceed the size the driver
  // set aside for the element.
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

// A row whose id is Ooxml_TagId_None takes what no other row does: x:odd, whose namespace is in no
// dictionary, and w:p, which is known but has no row here.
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

// The markup-compatibility elements cause no events themselves. Elements inside the chosen branch
// are looked up in the node around mc:AlternateContent, as if they stood there directly.
TEST_F(DrmlParser, AlternateContentTakesTheChoiceItAcceptsElseTheFallback) {
  open(std::string("<w:document ") + kNs +
       "><mc:AlternateContent><mc:Choice Requires='wps'><w:r/></mc:Choice><mc:Choice Requires='wpi'><w:p/>"
       "</mc:Choice><mc:Fallback><w:tbl/></mc:Fallback></mc:AlternateContent></w:document>");
  Drml_Parser_TableRow rows[3] = {
      {w("r"), start, nullptr, nullptr}, {w("p"), start, nullptr, nullptr}, {w("tbl"), start, nullptr, nullptr}};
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

// The start of w:p records 77. After that w:r and the second w:p get no start, but the ends of
// w:p, w:body and w:document still run, innermost first. An end callback must therefore cope with
// a frame whose own start failed.
TEST_F(DrmlParser, FirstErrorStopsDispatchButEveryOpenFrameCloses) {
  open(std::string("<w:document ") + kNs + "><w:body><w:p><w:r/></w:p><w:p/></w:body></w:document>");
  Drml_Parser_TableRow rows[3] = {
      {w("body"), start, end, nullptr}, {w("p"), start, end, nullptr}, {w("r"), start, end, nullptr}};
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

// A hostile part can nest elements without end; past the deepest level the parse stops with an error,
// and every frame opened up to there still closes.
TEST_F(DrmlParser, ElementsNestedPastTheDeepestLevelStopTheParse) {
  // The limit itself, one past it and far past it: the first must parse in full, the other two
  // must fail at the same level.
  for (int32_t levels : {Drml_Parser_MaxDepth, Drml_Parser_MaxDepth + 1, 3 * Drml_Parser_MaxDepth}) {
    SCOPED_TRACE(levels);
    std::string part = std::string("<w:document ") + kNs + ">";
    // The root counts as the first level, so one w:p fewer than levels is nested inside it.
    for (int32_t i = 1; i < levels; i++) part += "<w:p>";
    for (int32_t i = 1; i < levels; i++) part += "</w:p>";
    part += "</w:document>";
    // The fixture holds one package at a time, so the previous round's is released before open()
    // replaces it; TearDown frees only the last.
    if (package_ != nullptr) Opc_destroy(package_);
    if (file_ != nullptr) File_close(file_);
    package_ = nullptr;
    file_ = nullptr;
    open(part);
    // With a null node w:p is looked up in the same node again, so one row serves any depth.
    Drml_Parser_TableRow row{w("p"), start, end, nullptr};
    Drml_Parser_TableNode node{0, nullptr, 1, &row};
    Drml_Parser_TableRow rootRow{w("document"), start, end, &node};
    Drml_Parser_TableNode root{0, nullptr, 1, &rootRow};
    Trace trace;
    bool within = levels <= Drml_Parser_MaxDepth;
    EXPECT_EQ(parse(&root, &trace), within ? 0 : Drml_Parser_Err_Nesting);
    // One start and one end for each level reached, the deepest level's own included.
    size_t reached = static_cast<size_t>(within ? levels : Drml_Parser_MaxDepth);
    EXPECT_EQ(trace.events.size(), 2 * reached);
  }
}

// The part ends with three elements open. Their ends come from the driver's close-out, as no end
// tag is there to cause them, and the error is that of the XML parser.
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

// The root element must match a row of the root node. If it does not, the parse fails before any
// callback, and the w:p inside is not reported either.
TEST_F(DrmlParser, RootThatNoRowTakesFailsWithoutCallbacks) {
  open(std::string("<w:styles ") + kNs + "><w:p/></w:styles>");
  Drml_Parser_TableRow rootRow{w("document"), start, end, nullptr};
  Drml_Parser_TableNode root{0, nullptr, 1, &rootRow};
  Trace trace;
  EXPECT_EQ(parse(&root, &trace), Drml_Parser_Err_Structure);
  EXPECT_TRUE(trace.events.empty());
}

// The Requires value matches the accepted choice, so the error can only come from the missing
// mc:AlternateContent around it.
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
  // The string is a temporary that is gone after this statement, so the length read back on the
  // next line must come from the parser's own copy, cut from 300 characters to 127.
  Drml_Parser_setDiagramLayoutTypeId(frame, std::string(300, 'x').c_str());
  t->events.push_back(std::to_string(std::string(Drml_Parser_getDiagramLayoutTypeId(frame)).size()));
}

// The first id is 2147483648, which is 2 to the power 31, and each further call gives the next
// number.
TEST_F(DrmlParser, MasterLayoutIdsStartAtTheTopBitAndLayoutIdsAreBounded) {
  open(std::string("<w:document ") + kNs + "/>");
  Drml_Parser_TableRow rootRow{w("document"), counters, nullptr, nullptr};
  Drml_Parser_TableNode root{0, nullptr, 1, &rootRow};
  Trace trace;
  EXPECT_EQ(parse(&root, &trace), 0);
  EXPECT_EQ(trace.events, (std::vector<std::string>{"2147483648", "2147483649", "127"}));
}

}  // namespace

namespace {

// The case table of the driver's dispatch: every start and end seen, each frame remembering its name in its
// user data; the catch-all row also shows the tag id it was given.
constexpr size_t kNameBytes = 32;

// Writes up to kNameBytes into the frame's user data, so it may only be used where the nodes
// reserve at least that much. Longer names are cut to 31 characters and a zero.
void namedStart(Drml_Parser *frame, const char **) {
  Trace *t = traceOf(frame);
  std::snprintf(static_cast<char *>(Drml_Parser_userData(frame)), kNameBytes, "%s", Drml_Parser_tagName(frame));
  t->events.push_back(std::string("<") + Drml_Parser_tagName(frame));
  if (static_cast<long>(Drml_Parser_tagId(frame)) == t->failAt) Drml_Parser_checkError(frame, 77);
}
void anyStart(Drml_Parser *frame, const char **attributes) {
  namedStart(frame, attributes);
  char id[16];
  std::snprintf(id, sizeof id, "#%08X", static_cast<unsigned>(Drml_Parser_tagId(frame)));
  // Appends to the event namedStart has just pushed, so that call has to come first.
  traceOf(frame)->events.back() += id;
}
// Takes the name from the user data and not from the driver, which shows that each frame kept its
// own data while its children came and went.
void namedEnd(Drml_Parser *frame) {
  traceOf(frame)->events.push_back(std::string("/") + static_cast<const char *>(Drml_Parser_userData(frame)));
}

constexpr const char *kDrawingUri = "http://schemas.openxmlformats.org/drawingml/2006/main";
constexpr const char *kWordUri = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

// One pair of nodes serves the whole table. The rows have null nodes, so the same five apply at
// each depth below the root, and the cases differ only in the part, the accepted choice and the
// failing tag.
TEST_F(DrmlParser, DispatchCases) {
  Drml_Parser_TableRow rows[5] = {};
  Drml_Parser_TableNode node{kNameBytes, nullptr, 5, rows};
  rows[0] = {w("body"), namedStart, namedEnd, nullptr};
  rows[1] = {w("p"), namedStart, namedEnd, nullptr};
  rows[2] = {w("r"), namedStart, namedEnd, nullptr};
  rows[3] = {w("tbl"), namedStart, namedEnd, nullptr};
  rows[4] = {Ooxml_TagId_None, anyStart, namedEnd, nullptr};
  Drml_Parser_TableRow rootRow{w("document"), namedStart, namedEnd, &node};
  Drml_Parser_TableNode root{kNameBytes, nullptr, 1, &rootRow};
  // Elements the catch-all row skips once the parse has failed: far more than one read of the part.
  std::string padding;
  // At 8 bytes each these come to 2400 bytes, so the end tag of w:body lies well beyond the
  // failing w:p.
  for (int i = 0; i < 300; i++) padding += "<w:tbl/>";
  char sdt[16], drawingR[16];
  std::snprintf(sdt, sizeof sdt, "#%08X", static_cast<unsigned>(w("sdt")));
  // The id of r in the drawing namespace. No row lists it, so a w:r bound to that namespace lands
  // in the catch-all and shows this id, which proves which binding was in force.
  std::snprintf(drawingR, sizeof drawingR, "#%08X",
                static_cast<unsigned>(Ooxml_getBuiltInTagId(Ooxml_Ns_DrawingMain, "r")));
  const std::string ac = "<mc:AlternateContent>", acEnd = "</mc:AlternateContent>";
  struct Case {
    const char *name;
    std::string body;  // inside the root element
    const char *choice;
    const char *failAt;  // local name whose start records 77
    long result;
    std::vector<std::string> events;  // without the root element's own start and end
    bool otherRoot = false;
  };
  // Rows match by namespace and not by prefix: v:r bound to the word namespace takes the row of
  // w:r, while its event keeps the prefix as written. The last two cases expect equal events,
  // whether the ends follow from end tags or from the close-out.
  const Case cases[] = {
      {"a root the root node does not take", "<w:p/>", nullptr, nullptr, Drml_Parser_Err_Structure, {}, true},
      {"the catch-all takes an unknown namespace and a known element without a row",
       "<x:odd xmlns:x='urn:x'/><w:sdt/>",
       nullptr,
       nullptr,
       0,
       {"<x:odd#23000000", "/x:odd", std::string("<w:sdt") + sdt, "/w:sdt"}},
      {"only the matching Choice",
       ac +
           "<mc:Choice Requires='wpi'><w:p/></mc:Choice><mc:Choice Requires='wps'><w:r/></mc:Choice>"
           "<mc:Fallback><w:tbl/></mc:Fallback>" +
           acEnd,
       "wps",
       nullptr,
       0,
       {"<w:r", "/w:r"}},
      {"only the Fallback for a null choice name",
       ac + "<mc:Choice Requires='wps'><w:r/></mc:Choice><mc:Fallback><w:tbl/></mc:Fallback>" + acEnd,
       nullptr,
       nullptr,
       0,
       {"<w:tbl", "/w:tbl"}},
      {"only the first of two matching Choices",
       ac +
           "<mc:Choice Requires='wps'><w:r/></mc:Choice><mc:Choice Requires='wps'><w:p/></mc:Choice>"
           "<mc:Fallback><w:tbl/></mc:Fallback>" +
           acEnd + "<w:body/>",
       "wps",
       nullptr,
       0,
       {"<w:r", "/w:r", "<w:body", "/w:body"}},
      {"a prefix rebound in a subtree has its old binding after it",
       std::string("<w:p><w:r xmlns:w='") + kDrawingUri + "'/></w:p><w:r/>",
       nullptr,
       nullptr,
       0,
       {"<w:p", std::string("<w:r") + drawingR, "/w:r", "/w:p", "<w:r", "/w:r"}},
      {"a prefix displaced by another is bound again after the subtree",
       std::string("<w:p><v:r xmlns:v='") + kWordUri + "'/></w:p><w:r/>",
       nullptr,
       nullptr,
       0,
       {"<w:p", "<v:r", "/v:r", "/w:p", "<w:r", "/w:r"}},
      {"declarations on markup-compatibility elements end with them",
       ac + "<mc:Choice Requires='wps' xmlns:w='" + kDrawingUri + "'><w:r/></mc:Choice>" + acEnd + "<w:r/>",
       "wps",
       nullptr,
       0,
       {std::string("<w:r") + drawingR, "/w:r", "<w:r", "/w:r"}},
      {"a failing start stops later starts and every open frame ends",
       "<w:body><w:p><w:r/></w:p><w:tbl/></w:body><w:r/>",
       nullptr,
       "p",
       77,
       {"<w:body", "<w:p", "/w:p", "/w:body"}},
      {"frames still open when the read stops end in the close-out",
       "<w:body><w:p><w:r/></w:p>" + padding + "</w:body>",
       nullptr,
       "p",
       77,
       {"<w:body", "<w:p", "/w:p", "/w:body"}},
  };
  // Each case opens its own package, and the scoped trace puts the case's name into a failure
  // message.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const char *rootName = c.otherRoot ? "w:styles" : "w:document";
    if (package_ != nullptr) Opc_destroy(package_);
    if (file_ != nullptr) File_close(file_);
    package_ = nullptr;
    file_ = nullptr;
    open(std::string("<") + rootName + " " + kNs + ">" + c.body + "</" + rootName + ">");
    Trace trace;
    // failAt stays 0 for cases without a failing tag; the name is turned into an id here because
    // w() needs the fixture's dictionaries.
    if (c.failAt != nullptr) trace.failAt = w(c.failAt);
    EXPECT_EQ(parse(&root, &trace, c.choice), c.result);
    std::vector<std::string> expected;
    // The root's start and end frame the events of each case, except where the root is refused and
    // nothing at all may be recorded.
    if (!c.otherRoot) expected.push_back("<w:document");
    expected.insert(expected.end(), c.events.begin(), c.events.end());
    if (!c.otherRoot) expected.push_back("/w:document");
    EXPECT_EQ(trace.events, expected);
  }
}

}  // namespace
