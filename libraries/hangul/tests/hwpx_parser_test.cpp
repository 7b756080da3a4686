// The HWPX part reader: tag ids from prefixes and name lists, namespace declarations, the value decoders, and
// the element dispatch with its frames, skipped subtrees, errors and unwinding.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hangul/hwpx.h"
#include "hangul/hwpx_parser.h"
#include "hwpx_package.h"
#include "pal/mem.h"

namespace {

using hwpx_test::Parts;

// Owns the prefix strings bound to the namespace slots and frees them at the end of a test. Calls
// to declare add up, as a later one works on the slots the earlier ones filled.
struct PrefixTable {
  // Indexed by namespace slot; null means that no prefix is bound to it.
  char *slots[Owpml_SlotCount] = {};
  ~PrefixTable() { Owpml_freePrefixes(slots); }
  void declare(std::vector<const char *> attributes) {
    // The list is name, value, name, value, and a null pointer ends it.
    attributes.push_back(nullptr);
    // Without a save table, replaced prefixes are not handed back. The final 0 keeps the existing
    // bindings, where 1 would clear them first.
    ASSERT_EQ(Owpml_processXmlns(nullptr, slots, attributes.data(), 0), 1);
  }
};

// One name list per slot, at the slot's index. The array is static, so the pointer stays valid
// after the return; each call fills it again with the same lists.
const Owpml_NameTable *names() {
  static Owpml_NameTable tables[Owpml_SlotCount];
  for (uint32_t slot = 0; slot < Owpml_SlotCount; ++slot) tables[slot] = Owpml_nameList(slot);
  return tables;
}

uint32_t tagOf(PrefixTable &p, const char *name) { return Owpml_getTagId(name, p.slots, names()); }

// An id holds the slot in its top byte and the name's position in that slot's sorted list below
// it: hp:t is 0x06000044, position 0x44 of slot 6, and hp:arc is position 0. Adding a name to a
// list therefore shifts the ids of the names after it.
TEST(HwpxNames, TagIdsFromTheSlotsSortedLists) {
  PrefixTable p;
  p.declare({"xmlns:hp", hwpx_test::kParagraphNs.c_str(), "xmlns:hh", hwpx_test::kHeadNs.c_str(), "xmlns:hc",
             hwpx_test::kCoreNs.c_str()});
  struct Case {
    const char *name;
    uint32_t id;
  } cases[] = {
      {"hp:t", 0x06000044},     {"hh:paraPr", 0x0200001F}, {"hp:arc", 0x06000000},   {"hp:visibility", 0x0600004A}, {"hp:tab", 0x06000045},
      {"hc:winBrush", 0x01000013}, {"hh:head", 0x02000015}, {"hp:nothing", HwpML_TagId_Any},
      {"zz:t", HwpML_TagId_Any}, {"t", HwpML_TagId_Any},    {"a:b:hp:t", HwpML_TagId_Any},
  };
  // An unknown name, an unbound prefix and a missing prefix give the same id, so a caller cannot
  // tell them apart.
  for (const Case &c : cases) EXPECT_EQ(tagOf(p, c.name), c.id) << c.name;
  EXPECT_EQ(Owpml_getTagId(nullptr, p.slots, names()), HwpML_TagId_Any);
  EXPECT_EQ(Owpml_nameList(Owpml_Ns_Chart).count, 108u);
  // The second letters decide: 'L' is 0x4C and 'e' is 0x65, so dLblPos comes first, with two other
  // names between them.
  EXPECT_EQ(Owpml_tagIdOf(Owpml_Ns_Chart, "dLblPos") + 3, Owpml_tagIdOf(Owpml_Ns_Chart, "delete"))
      << "byte order puts upper case first";
  EXPECT_EQ(Owpml_tagIdOf(Owpml_Ns_Version, "HCFVersion"), 0x08000000u);
}

TEST(HwpxNames, DashesReadAsUnderscoresAndTheNamespaceOfAPrefix) {
  PrefixTable p;
  p.declare({"xmlns:config", "urn:oasis:names:tc:opendocument:xmlns:config:1.0", "xmlns:hp",
             hwpx_test::kParagraphNs.c_str()});
  // No list has names with underscores; the dash variant finds the same ids as the plain one.
  EXPECT_EQ(Owpml_getTagIdReplaceDash("config:configItem", p.slots, names()), 0x0F000000u);
  // The dash becomes an underscore before the lookup, and line_break is in no list.
  EXPECT_EQ(Owpml_getTagIdReplaceDash("hp:line-break", p.slots, names()), HwpML_TagId_Any);
  EXPECT_EQ(Owpml_getTagIdReplaceDash(std::string(1024, 'a').c_str(), p.slots, names()), HwpML_TagId_Any);
  // Just the prefix counts here; the name after it need not exist.
  EXPECT_EQ(Owpml_getNsId("hp:anything", p.slots), 6u);
  EXPECT_EQ(Owpml_getNsId("config:x", p.slots), 15u);
  // 16, one past the slot of config, is the answer for no prefix, an unbound prefix and a null
  // name alike.
  EXPECT_EQ(Owpml_getNsId("plain", p.slots), 16u);
  EXPECT_EQ(Owpml_getNsId("zz:x", p.slots), 16u);
  EXPECT_EQ(Owpml_getNsId(nullptr, p.slots), 16u);
}

// Takes every slot from its URI to a bound prefix and back to an id. The last name of each list is
// looked up because a wrong count or a break in the sort order would show there.
TEST(HwpxNames, EveryUriOfTheTableBindsItsPrefix) {
  for (uint32_t slot = 0; slot < Owpml_SlotCount; ++slot) {
    char uri[128];
    ASSERT_EQ(Owpml_namespaceUri(slot, uri, sizeof uri), 1);
    // A new table per slot, since x may be bound to one slot at a time.
    PrefixTable p;
    p.declare({"xmlns:x", uri});
    ASSERT_NE(p.slots[slot], nullptr) << uri;
    EXPECT_STREQ(p.slots[slot], "x");
    Owpml_NameTable list = Owpml_nameList(slot);
    // A slot may have no names, and count - 1 would then index outside the list.
    if (list.count > 0) {
      std::string last = std::string("x:") + list.names[list.count - 1];
      EXPECT_EQ(tagOf(p, last.c_str()), Owpml_tagId(slot, list.count - 1)) << last;
    }
  }
  char small[8];
  // Slot 0 succeeded above with 128 bytes, so the failure here comes from the short buffer.
  EXPECT_EQ(Owpml_namespaceUri(0, small, sizeof small), 0);
  EXPECT_EQ(Owpml_namespaceUri(16, small, sizeof small), 0);
  PrefixTable p;
  // An unknown URI is not an error, as declare still gets its 1, but it binds nothing.
  p.declare({"xmlns:x", "http://example.com/unknown"});
  for (char *slot : p.slots) EXPECT_EQ(slot, nullptr);
}

// Follows one table through a series of declarations, so the order of the steps matters: each
// expectation rests on the bindings left by the lines above it.
TEST(HwpxNames, DeclarationsAreUnscopedAndAPrefixNamesOneSlot) {
  PrefixTable p;
  p.declare({"xmlns:p2", hwpx_test::kParagraphNs.c_str()});
  EXPECT_EQ(tagOf(p, "p2:t"), 0x06000044u) << "another prefix gives the same ids";
  // Binding p2 to the head namespace takes it from the paragraph slot.
  p.declare({"xmlns:p2", hwpx_test::kHeadNs.c_str()});
  // A prefix is held by one slot at most, so the new binding has to clear the old one. Otherwise
  // p2 would answer for two namespaces.
  EXPECT_EQ(p.slots[Owpml_Ns_Paragraph], nullptr);
  EXPECT_EQ(tagOf(p, "p2:paraPr"), 0x0200001Fu);
  EXPECT_EQ(tagOf(p, "p2:t"), HwpML_TagId_Any);
  // Unprefixed names match only under a default declaration.
  EXPECT_EQ(tagOf(p, "sec"), HwpML_TagId_Any);
  // A default declaration is stored as an empty prefix, which is why names without a colon match
  // from here on.
  p.declare({"xmlns", hwpx_test::kSectionNs.c_str()});
  EXPECT_EQ(tagOf(p, "sec"), 0x07000000u);
  // A save table receives what was replaced; the reset clears every slot.
  char *saved[Owpml_SlotCount] = {};
  const char *again[] = {"xmlns:hs", hwpx_test::kSectionNs.c_str(), nullptr};
  // The section slot holds one prefix, so hs replaces the empty one, which moves into the save
  // table.
  ASSERT_EQ(Owpml_processXmlns(saved, p.slots, again, 0), 1);
  EXPECT_STREQ(saved[Owpml_Ns_Section], "");
  EXPECT_STREQ(p.slots[Owpml_Ns_Section], "hs");
  // The saved strings now belong to the caller, which has to free them.
  Owpml_freePrefixes(saved);
  const char *none[] = {nullptr};
  // The final 1 clears the slots before the attributes are read; with none to read, all of them
  // stay empty.
  ASSERT_EQ(Owpml_processXmlns(nullptr, p.slots, none, 1), 1);
  for (char *slot : p.slots) EXPECT_EQ(slot, nullptr);
}

TEST(HwpxDecoders, ValuesOfAttributes) {
  struct Colour {
    const char *text;
    uint32_t value;
  } colours[] = {{"#FF0000", 0x000000FF}, {"#0000ff", 0x00FF0000}, {"#123456", 0x00563412}, {"#FF000080", 0x800000FF},
                 {"red", 0},             {"#12", 0},              {"#", 0},                {"#12345", 0},
                 {"#GG0000", 0},          {"", 0}};
  // The first pair of digits lands in the lowest byte: #123456 becomes 0x00563412. With eight
  // digits the last pair goes to the top byte, so #FF000080 becomes 0x800000FF. Other lengths and
  // bad digits give 0, the same value as black.
  for (const Colour &c : colours) EXPECT_EQ(HwpML_Util_getColor(c.text), c.value) << c.text;
  EXPECT_EQ(HwpML_Util_getColor(nullptr), 0u);
  // A short value is read no further than its end: the bytes after its terminator are never looked at.
  char buffer[8] = {'#', '1', '2', 0, 'F', 'F', 'F', 'F'};
  EXPECT_EQ(HwpML_Util_getColor(buffer), 0u);

  struct Width {
    const char *text;
    uint32_t index;
  } widths[] = {{"0.1 mm", 0},  {"0.12 mm", 1}, {"0.15 mm", 2}, {"0.2 mm", 3},  {"0.25 mm", 4}, {"0.3 mm", 5},
                {"0.4 mm", 6},  {"0.5 mm", 7},  {"0.6 mm", 8},  {"0.7 mm", 9},  {"1.0 mm", 10}, {"1.5 mm", 11},
                {"2.0 mm", 12}, {"3.0 mm", 13}, {"4.0 mm", 14}, {"5.0 mm", 15}, {"0.13 mm", 0}, {"mm", 0},
                {"", 0},        {"1e308 mm", 0}};
  // The index is the width's place in a fixed list, not a rounding: 0.13 mm is not in it and gives
  // 0, as 0.1 mm does.
  for (const Width &w : widths) EXPECT_EQ(HwpML_Util_getBorderLineIndex(w.text), w.index) << w.text;
  EXPECT_EQ(HwpML_Util_getBorderLineIndex(nullptr), 0u);
  // The 40 spaces fill the part that is read, so the 0.12 after them, which alone would give 1, is
  // not seen.
  EXPECT_EQ(HwpML_Util_getBorderLineIndex((std::string(40, ' ') + "0.12").c_str()), 0u) << "only 31 characters";

  EXPECT_EQ(HwpML_Util_checkOnOff("0"), 0);
  EXPECT_EQ(HwpML_Util_checkOnOff("false"), 0);
  EXPECT_EQ(HwpML_Util_checkOnOff("1"), 1);
  EXPECT_EQ(HwpML_Util_checkOnOff("true"), 1);
  EXPECT_EQ(HwpML_Util_normalNumber("42"), 42u);
  EXPECT_EQ(HwpML_Util_normalNumber("-42"), 42u);
  // Read as a signed 32-bit number this is -1, and dropping the sign leaves 1.
  EXPECT_EQ(HwpML_Util_normalNumber("4294967295"), 1u) << "negative as a signed number, negated";
  EXPECT_EQ(HwpML_Util_normalSignedNumber("-42"), -42);
  EXPECT_EQ(HwpML_Util_normalSignedNumber("42"), 42);
  // A number below the 32-bit range is held at the lowest value instead of wrapping.
  EXPECT_EQ(HwpML_Util_normalSignedNumber("-99999999999"), INT32_MIN);

  EXPECT_EQ(HwpML_Util_getLineShapeType("SOLID"), 1u);
  EXPECT_EQ(HwpML_Util_getLineShapeType("DOUBLEWAVE"), 13u);
  EXPECT_EQ(HwpML_Util_getLineShapeType("3D"), 16u);
  EXPECT_EQ(HwpML_Util_getLineShapeType("NONE"), 0u);
  EXPECT_EQ(HwpML_Util_getArrowShape("EMPTY_DIAMOND"), 5u);
  EXPECT_EQ(HwpML_Util_getArrowShape("EMPTY_CIRCLE"), 4u);
  EXPECT_EQ(HwpML_Util_getArrowShape("FILLED_BOX"), 8u);
  // An unknown size falls back to 0, which is also the value of SMALL_SMALL, so the two look alike
  // to a caller.
  EXPECT_EQ(HwpML_Util_getArrowSize("SMALL_SMAL"), 0u);
  EXPECT_EQ(HwpML_Util_getArrowSize("LARGE_LARGE"), 8u);
  EXPECT_EQ(HwpML_Util_getArrowSize("SMALL_SMALL"), 0u);
  const uint32_t unfilled[][2] = {{1, 2}, {6, 5}, {7, 4}, {8, 5}, {3, 3}};
  // The two directions are not inverses: 6 becomes 5 unfilled, but 5 becomes 8 when filled. A
  // shape without a counterpart, such as 3 here, passes through unchanged.
  for (const auto &c : unfilled) EXPECT_EQ(HwpML_Util_convertArrowShape(c[0], 0), c[1]);
  const uint32_t filled[][2] = {{2, 1}, {4, 7}, {5, 8}, {1, 1}};
  for (const auto &c : filled) EXPECT_EQ(HwpML_Util_convertArrowShape(c[0], 1), c[1]);
}

// What the tracing handlers saw.
struct Trace {
  std::vector<std::pair<uint32_t, std::string>> starts;
  // In closing order, so inner elements come before the ones around them.
  std::vector<uint32_t> ends;
  std::string text;
  // Stays true while every traced frame had zeroed user data at its start; one dirty byte makes it
  // false for the rest of the parse.
  bool zeroed = true;
  uint32_t failAt = 0;  // a tag id whose start fails with 40961
  // traceStart adds the first two master layout ids and then stops. A test that fills it
  // beforehand can use it for values of its own.
  std::vector<uint32_t> layoutIds;
  // One entry per end handler call: 1 if an error was already set at that moment, which tells
  // unwinding from a normal close.
  std::vector<int> endSawError;
};

// Holds when the parse was given a Trace as its global user data, as HwpxParserTest::parse does.
Trace &traceOf(HwpML_ParserFrame *frame) { return *static_cast<Trace *>(HwpML_Parser_globalUserData(frame)); }

// Start handler for the tracing tables: records the element, checks its user data and fails on
// request. The attributes are not used, so other handlers may call it with null.
void traceStart(HwpML_ParserFrame *frame, const char **) {
  Trace &t = traceOf(frame);
  t.starts.emplace_back(HwpML_Parser_tagId(frame), HwpML_Parser_tagName(frame));
  auto *bytes = static_cast<unsigned char *>(HwpML_Parser_userData(frame));
  for (int64_t i = 0; i < HwpML_Parser_getTable(frame)->userDataSize; ++i) t.zeroed = t.zeroed && bytes[i] == 0;
  // Dirties the block after the check, so that a later frame given the same memory shows whether
  // the parser cleared it.
  std::memset(bytes, 0xAB, static_cast<size_t>(HwpML_Parser_getTable(frame)->userDataSize));
  // Asking for an id moves the counter on, so the tests can expect two consecutive values from the
  // first two elements.
  if (t.layoutIds.size() < 2) t.layoutIds.push_back(HwpML_Parser_getNextMasterLayoutId(frame));
  // A 0 raises nothing; for the chosen tag the error stops the parse.
  HwpML_Parser_checkError(frame, HwpML_Parser_tagId(frame) == t.failAt ? Hwpx_Err_Value : 0);
}

void traceEnd(HwpML_ParserFrame *frame) {
  Trace &t = traceOf(frame);
  t.ends.push_back(HwpML_Parser_tagId(frame));
  // With 0 the call sets no error and just reports whether there is one.
  t.endSawError.push_back(HwpML_Parser_checkError(frame, 0));
}

void traceText(HwpML_ParserFrame *frame, const char *text, int32_t length) {
  // Appends, so the result is the same whether the text comes in one call or several; the length
  // marks its end.
  traceOf(frame).text.append(text, static_cast<size_t>(length));
}

// Runs the part reader alone, without the import around it. The Trace goes in as global user data,
// and prefixes_ carries over from one parse to the next within a test.
class HwpxParserTest : public hwpx_test::HwpxTest {
 protected:
  // Parses one part, "Contents/part.xml", of a package with the given root node.
  long parse(const std::string &xml, HwpML_Parser_TableNode *root, Trace *trace) {
    Parts parts = hwpx_test::basicPackage();
    // No part of the basic package has this name, so it is added and the others stay as they are.
    hwpx_test::setPart(parts, "Contents/part.xml", xml);
    File *file = packageFile(parts);
    if (file == nullptr) return -1;
    Opc *opc = nullptr;
    long err = Opc_createFromFile(ctx_, file, Opc_Flag_Read, &opc);
    if (err == 0) err = HwpML_Parser_parse(trace, u"/Contents/part.xml", prefixes_.slots, nullptr, opc, root, nullptr,
                                           nullptr);
    // The package is released before the file it reads from.
    Opc_destroy(opc);
    File_close(file);
    return err;
  }

  PrefixTable prefixes_;
};

// One catch-all row with no child node: every element at any depth is traced.
struct TracingTable {
  HwpML_Parser_TableRow row{HwpML_TagId_Any, traceStart, traceEnd, nullptr};
  // The 24 bytes of user data give traceStart something to check for zeros. The node points at the
  // row beside it, so a copy of this struct would still refer to the original's row.
  HwpML_Parser_TableNode node{24, traceText, 1, &row};
};

TEST_F(HwpxParserTest, TheCatchAllRowTakesEveryElementAndFramesStartZeroed) {
  TracingTable table;
  Trace t;
  std::string xml = "<hs:sec xmlns:hs=\"" + hwpx_test::kSectionNs + "\" xmlns:p2=\"" + hwpx_test::kParagraphNs +
                    "\"><p2:p><p2:run><p2:t>ab</p2:t></p2:run></p2:p><other/></hs:sec>";
  ASSERT_EQ(parse(xml, &table.node, &t), 0);
  std::vector<std::pair<uint32_t, std::string>> expected = {
      {0x07000000, "hs:sec"}, {0x0600002F, "p2:p"}, {0x0600003A, "p2:run"}, {0x06000044, "p2:t"},
      {HwpML_TagId_Any, "other"}};
  EXPECT_EQ(t.starts, expected);
  // Innermost first; other closes after p2:p because it is its later sibling, and the document
  // element comes last.
  EXPECT_EQ(t.ends, (std::vector<uint32_t>{0x06000044, 0x0600003A, 0x0600002F, HwpML_TagId_Any, 0x07000000}));
  EXPECT_TRUE(t.zeroed);
  EXPECT_EQ(t.text, "ab");
  EXPECT_EQ(t.layoutIds, (std::vector<uint32_t>{0x80000000u, 0x80000001u}));
}

// Unlike in standard XML scoping, a declaration outlives the element that carries it. The second
// a:p declares nothing and still reads as a paragraph, and a:sec then finds no sec among the
// paragraph names.
TEST_F(HwpxParserTest, ARebindingInsideAnElementHoldsAfterIt) {
  TracingTable table;
  Trace t;
  std::string xml = "<a:sec xmlns:a=\"" + hwpx_test::kSectionNs + "\"><a:p xmlns:a=\"" + hwpx_test::kParagraphNs +
                    "\"/><a:p/><a:sec/></a:sec>";
  ASSERT_EQ(parse(xml, &table.node, &t), 0);
  ASSERT_EQ(t.starts.size(), 4u);
  EXPECT_EQ(t.starts[1].first, 0x0600002Fu);
  EXPECT_EQ(t.starts[2].first, 0x0600002Fu) << "the prefix stays bound to the paragraph namespace";
  EXPECT_EQ(t.starts[3].first, HwpML_TagId_Any);
  // The end handler of the document element is found in the root node after the rebinding too.
  EXPECT_EQ(t.ends.back(), 0x07000000u);
}

TEST_F(HwpxParserTest, ElementsNoRowTakesAreSkippedWithTheirSubtreeAndText) {
  // A node with no rows accepts no child elements but still takes text, so y is recorded and the
  // nested p with its z is skipped.
  HwpML_Parser_TableNode inner{0, traceText, 0, nullptr};
  HwpML_Parser_TableRow rows[] = {{0x07000000, traceStart, traceEnd, nullptr},
                                  {0x0600002F, traceStart, traceEnd, &inner}};
  HwpML_Parser_TableNode root{0, traceText, 2, rows};
  Trace t;
  std::string xml = "<hs:sec xmlns:hs=\"" + hwpx_test::kSectionNs + "\" xmlns:hp=\"" + hwpx_test::kParagraphNs +
                    "\">x<hp:run><hp:p>hidden</hp:p></hp:run><hp:p>y<hp:p>z</hp:p></hp:p></hs:sec>";
  // hp:run has no row, so the p inside it is skipped too, although the root node has a row for p.
  ASSERT_EQ(parse(xml, &root, &t), 0);
  ASSERT_EQ(t.starts.size(), 2u);
  EXPECT_EQ(t.starts[1].first, 0x0600002Fu);
  EXPECT_EQ(t.text, "xy") << "the inner p finds no row in a node without rows";
}

TEST_F(HwpxParserTest, AnUnacceptedDocumentElement) {
  HwpML_Parser_TableRow row{0x07000000, traceStart, traceEnd, nullptr};
  HwpML_Parser_TableNode root{0, nullptr, 1, &row};
  Trace t;
  EXPECT_EQ(parse("<hs:sec xmlns:hs=\"urn:other\"><x/></hs:sec>", &root, &t), Hwpx_Err_Structure);
  EXPECT_TRUE(t.starts.empty());
  // With no rows even a proper section is refused, so acceptance rests on the table alone.
  HwpML_Parser_TableNode empty{0, nullptr, 0, nullptr};
  EXPECT_EQ(parse(hwpx_test::section(), &empty, &t), Hwpx_Err_Structure);
  // The element a has no row either, but the broken nesting is what gets reported.
  EXPECT_EQ(parse("<a><b></a>", &root, &t), Hwpx_Err_Malformed);
}

TEST_F(HwpxParserTest, AHandlersErrorStopsAfterItsChunkAndUnwindsEveryOpenElementOnce) {
  TracingTable table;
  Trace t;
  // The error is raised in the start handler of run, two levels below the document element.
  t.failAt = 0x0600003A;  // run
  std::string body;
  for (int i = 0; i < 400; ++i) body += "<hp:p/>";  // well beyond one chunk
  std::string xml = hwpx_test::section("<hp:p><hp:run><hp:t>a</hp:t></hp:run></hp:p>" + body);
  // The filler alone is 400 times 7 bytes, or 2800, so the part has text well after the failing
  // element.
  ASSERT_GT(xml.size(), 2048u);
  EXPECT_EQ(parse(xml, &table.node, &t), Hwpx_Err_Value);
  // sec, p, run started; what follows in the chunk is skipped and nothing after it is read.
  ASSERT_EQ(t.starts.size(), 3u);
  // run is included although its own start failed, so an end handler has to cope with a start that
  // did not finish.
  EXPECT_EQ(t.ends, (std::vector<uint32_t>{0x0600003A, 0x0600002F, 0x07000000}));
  for (int sawError : t.endSawError) EXPECT_EQ(sawError, 1);
  EXPECT_TRUE(t.text.empty());
}

TEST_F(HwpxParserTest, ABrokenPartUnwindsItsOpenElements) {
  TracingTable table;
  Trace t;
  // p and run are left open, and the stray "<<" breaks the part whether or not the cut at 200
  // shortens it.
  EXPECT_EQ(parse(hwpx_test::section("<hp:p><hp:run>").substr(0, 200) + "<<", &table.node, &t), Hwpx_Err_Malformed);
  // Just the counts are compared: each element that was started must be ended, however many that
  // were.
  EXPECT_EQ(t.ends.size(), t.starts.size());
  for (int sawError : t.endSawError) EXPECT_EQ(sawError, 1);
}

void fallbackStart(HwpML_ParserFrame *frame, const char **) {
  traceStart(frame, nullptr);
  // Sends the lookup of this element's children back to the node that holds its row, in place of
  // the row's child node.
  HwpML_Parser_setFallback(frame);
}

// Records three values in the trace: the save tag before it is set, the tag after, and whether the
// element has no parent.
void saveTagStart(HwpML_ParserFrame *frame, const char **) {
  traceStart(frame, nullptr);
  Trace &t = traceOf(frame);
  // Before anything is set, the save tag is the element's own id.
  t.layoutIds.push_back(HwpML_Parser_getSaveTagId(frame));
  // The name is turned into an id through the prefixes in force, so hp must be bound by now.
  HwpML_Parser_setSaveTag(frame, "hp:t");
  t.layoutIds.push_back(HwpML_Parser_getSaveTagId(frame));
  t.layoutIds.push_back(HwpML_Parser_parent(frame) == nullptr);
}

TEST_F(HwpxParserTest, FallbackReadsTheChildrenInTheHoldingTableAndSaveTags) {
  // Without the fallback this empty node would be searched and run would be skipped.
  HwpML_Parser_TableNode child{0, nullptr, 0, nullptr};
  HwpML_Parser_TableRow rows[] = {{0x07000000, saveTagStart, nullptr, nullptr},
                                  {0x0600002F, fallbackStart, traceEnd, &child},
                                  {0x0600003A, traceStart, nullptr, nullptr}};
  HwpML_Parser_TableNode root{0, nullptr, 3, rows};
  Trace t;
  t.layoutIds = {0, 0};  // the layout-id record is full: saveTagStart appends its own values
  ASSERT_EQ(parse(hwpx_test::section("<hp:p><hp:run/></hp:p>"), &root, &t), 0);
  ASSERT_EQ(t.starts.size(), 3u) << "run is found in the root node because p fell back";
  EXPECT_EQ(t.layoutIds, (std::vector<uint32_t>{0, 0, 0x07000000, 0x06000044, 1}));
}

// Null frames, attribute lists and arguments give a neutral value or BadArgument instead of a
// crash.
TEST_F(HwpxParserTest, TheAccessorsOfAMissingFrame) {
  EXPECT_EQ(HwpML_Parser_userData(nullptr), nullptr);
  EXPECT_EQ(HwpML_Parser_tagId(nullptr), HwpML_TagId_Any);
  EXPECT_EQ(HwpML_Util_getParser(nullptr, 0), nullptr);
  EXPECT_EQ(HwpML_getAttribute(nullptr, "id"), nullptr);
  const char *attributes[] = {"id", "1", "name", "n", "id", "2", nullptr};
  // With a repeated name the first one wins. The list runs in pairs, so adding 2 below starts the
  // search after the first pair.
  EXPECT_STREQ(HwpML_getAttribute(attributes, "id"), "1");
  EXPECT_STREQ(HwpML_getAttribute(attributes + 2, "id"), "2");
  EXPECT_EQ(HwpML_getAttribute(attributes, "x"), nullptr);
  EXPECT_EQ(HwpML_Parser_parse(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            Hwpx_Err_BadArgument);
  void *parser = nullptr;
  EXPECT_EQ(Owpml_Parser_create(nullptr, nullptr, nullptr), Hwpx_Err_BadArgument);
  // The output pointer is the one argument this call cannot do without; the other two may be null.
  ASSERT_EQ(Owpml_Parser_create(nullptr, nullptr, &parser), 0);
  EXPECT_EQ(Owpml_Parser_parseFromOle(nullptr, 10, parser, nullptr), Hwpx_Err_BadArgument);
  Owpml_Parser_destroy(parser);
}

// The nodes share one array of rows, so each node's range has to lie inside it. A row added to a
// table must still fit HwpML_RowRoom.
TEST(HwpxTables, TheBlockHoldsTwentyTwoNodesAndItsRows) {
  HwpML_Parser_Tables *tables = HwpML_Parser_Tables_create();
  ASSERT_NE(tables, nullptr);
  EXPECT_LE(HwpML_Parser_Tables_rowCount(tables), static_cast<int64_t>(HwpML_RowRoom));
  for (const HwpML_Parser_TableNode &n : tables->nodes) {
    EXPECT_GE(n.rows, tables->rows);
    EXPECT_LE(n.rows + n.rowCount, tables->rows + HwpML_RowRoom);
  }
  HwpML_RootTables root{};
  // Returns the first row it did not use, and the section tables continue from there. The two
  // calls therefore run in this order on one array.
  HwpML_Parser_TableRow *next = HwpML_Parser_Tables_header_create(&root, tables, root.rows);
  ASSERT_EQ(next, root.rows + HwpML_HeaderRootRows);
  EXPECT_EQ(HwpML_Parser_Tables_section_create(&root, tables, next), root.rows + HwpML_HeaderRootRows + 2);
  EXPECT_EQ(root.header.userDataSize, 16);
  EXPECT_EQ(root.header.rows[0].tagId, 0x02000015u);
  // The root rows point into the shared block, so that block has to outlive them.
  EXPECT_EQ(root.section.rows[1].child, &tables->nodes[HwpML_Node_Paragraph]);
  // A catch-all row here would accept any document element, and parts of the wrong kind would no
  // longer be refused.
  for (const HwpML_Parser_TableRow &r : root.rows) EXPECT_NE(r.tagId, HwpML_TagId_Any) << "every name is listed";
  EXPECT_EQ(HwpML_Parser_Tables_header_create(nullptr, tables, root.rows), nullptr);
  HwpML_Parser_Tables_destroy(tables);
}

}  // namespace
