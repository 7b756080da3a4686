// Preset shape definitions: what a document's names make of the compiled-in presets, the records' streams,
// the stubs of other documents, and the errors of malformed preset documents.
#include <expat.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "compress/zlib_glue.h"
#include "drawing_fixture.h"
#include "preset_names.h"
#include "drawinginfo_internal.h"
#include "pal/memfault.h"

namespace {

using drawing_test::DrawingTest;

// A gzip member of stored deflate blocks: the smallest honest gzip a test can make.
std::string gzipStored(const std::string &text) {
  // The length 10 is passed because the header contains zero bytes, at which a plain C string
  // would end.
  std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
  size_t at = 0;
  // The body runs once even for empty text, since a deflate stream needs a final block; that block
  // then has length 0.
  do {
    // A stored block gives its length in 16 bits, so 70000 bytes become a block of 65535 and a
    // last one of 4465.
    size_t n = std::min<size_t>(text.size() - at, 65535);
    bool last = at + n == text.size();
    // Bit 0 marks the last block and the zero bits after it mean stored. The rest of the byte is
    // padding, so the length starts on a byte boundary.
    out.push_back(last ? 1 : 0);
    image_test::put16(out, static_cast<uint32_t>(n));
    // The length is followed by its one's complement, which the inflater compares: a length of 5
    // is followed by 0xFFFA.
    image_test::put16(out, static_cast<uint32_t>(~n & 0xFFFF));
    out.append(text, at, n);
    at += n;
  } while (at < text.size());
  // The trailer is the checksum and then the length of the uncompressed text. The inner call with
  // a null buffer supplies the checksum's starting value.
  image_test::put32(
      out, Zlib_crc32(Zlib_crc32(0, nullptr, 0), reinterpret_cast<const unsigned char *>(text.data()), text.size()));
  image_test::put32(out, static_cast<uint32_t>(text.size()));
  return out;
}

// Walks a record's streams as shape layout reads them: false when an item is out of place or a reference
// points nowhere.
struct Walk {
  // Formula results are numbered on from the built-in guides, so the first formula of a record
  // defines guide 31.
  uint32_t guides = Edr_ShapeDefinition_BuiltInGuides;
  uint32_t pathItems = 0;
  uint32_t paths = 0;
  std::string problem;
};

// Needs a record with formulas and paths; a stub has null for both. References are gathered first
// and judged at the end, once the numbers of guides and constants are known. An empty problem
// means the record is well formed.
Walk walk(const Edr_ShapeDefinition *d) {
  // References per formula operator, indexed by the operator. The last entry, the adjust value,
  // has one reference and then an adjust index that is not a reference.
  static const uint8_t kArguments[] = {3, 3, 3, 3, 1, 2, 3, 2, 2, 2, 3, 3, 3, 2, 1, 2, 1, 1};
  // Points per path item, indexed by the item. The arc at index 2 shows 0 because it takes four
  // single references, which the loop below counts separately.
  static const uint8_t kPoints[] = {1, 1, 0, 0, 2, 3};
  Walk w;
  std::vector<uint16_t> references;
  const uint16_t *f = d->formulas;
  for (uint32_t n = 0; *f != Edr_ShapeFormula_End; ++n) {
    // The operator is checked before it indexes kArguments, and the limit of 300 stops the walk if
    // the end item is missing.
    if (*f > Edr_ShapeFormula_AdjustVal || n > 300) {
      w.problem = "formula operator " + std::to_string(*f);
      return w;
    }
    uint16_t op = *f++;
    for (int a = 0; a < kArguments[op]; ++a) references.push_back(*f++);
    // Steps over the adjust index, a plain number that must not be tested as a reference.
    if (op == Edr_ShapeFormula_AdjustVal) ++f;
    w.guides++;
  }
  const uint16_t *p = Edr_ShapeDefinition_paths(d);
  for (;;) {
    uint16_t word = p[w.pathItems++];
    w.paths++;
    // A path word uses the low five bits. The fill occupies three of them and could hold up to 7,
    // but values above 5 name no fill.
    if ((word & ~0x1Fu) != 0 || ((word & Edr_ShapePath_FillMask) >> 1) > 5) {
      w.problem = "path word " + std::to_string(word);
      return w;
    }
    // A path with its own size has two references, width and height, between the path word and the
    // first item.
    if (word & Edr_ShapePath_HasSize) {
      references.push_back(p[w.pathItems++]);
      references.push_back(p[w.pathItems++]);
    }
    uint16_t item;
    // The loop leaves item at the value that stopped it: a path end means that another path word
    // follows, a stream end finishes the record, and a larger value is an error.
    while ((item = p[w.pathItems++]) < Edr_ShapePath_PathEnd) {
      int count = item == Edr_ShapePath_ArcTo ? 4 : 2 * kPoints[item];
      for (int a = 0; a < count; ++a) references.push_back(p[w.pathItems++]);
      if (w.pathItems > Edr_ShapeDefinition_MaxPathItems) break;
    }
    if (w.pathItems > Edr_ShapeDefinition_MaxPathItems || item > Edr_ShapePath_StreamEnd) {
      w.problem = "path stream runs on";
      return w;
    }
    if (item == Edr_ShapePath_StreamEnd) break;
  }
  for (uint16_t r : d->textRect) references.push_back(r);
  // Guides take slots from 0 upward and constants from the top downward, so their sum has to stay
  // below the slot count or the two ranges would meet.
  if (w.guides + d->constantCount >= Edr_ShapeDefinition_Slots) w.problem = "slots";
  for (uint16_t r : references) {
    bool guide = r < w.guides;
    // Constant k is referred to as 292 - k: 292 is constant 0 and 291 is constant 1. Testing r
    // against the slot count first keeps the subtraction from going below zero.
    bool constant = r <= Edr_ShapeDefinition_Slots && Edr_ShapeDefinition_Slots - r < d->constantCount;
    if (!guide && !constant && r != Edr_ShapeDefinition_NoGuide) w.problem = "reference " + std::to_string(r);
  }
  return w;
}

class PresetTest : public DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    // A failed ASSERT in the base SetUp() returns from that function alone, so it has to be asked
    // about here before doc_ is used.
    if (HasFatalFailure()) return;
    // With this type the registry is filled from the presets; StubTest sets 322 and gets stubs
    // instead.
    ASSERT_EQ(Edr_setDocType(doc_, 332), 0);
    ASSERT_EQ(Edr_DrawingInfo_create(doc_, nullptr, 0), 0);
  }
  const Edr_ShapeDefinition *find(const char *name) {
    const Edr_ShapeDefinition *d = nullptr;
    // Looking a name up also interns it in the document. That alone does not start a new scan, so
    // a name first met here can give null even when a preset has it.
    EXPECT_EQ(Edr_ShapeDefinition_find(doc_, intern(name), &d), 0) << name;
    return d;
  }
  // Builds what the document uses from a preset document given as text.
  long build(const std::string &xml) {
    std::string gz = gzipStored(xml);
    return drawing::buildFromPresetDocument(doc_, info(), drawing_test::bytes(gz), gz.size());
  }
  static std::vector<uint16_t> paths(const Edr_ShapeDefinition *d) {
    std::vector<uint16_t> out;
    const uint16_t *p = Edr_ShapeDefinition_paths(d);
    for (size_t i = 0;; ++i) {
      out.push_back(p[i]);
      // Index 0 holds a path word, not an item, so a value there equal to the stream end does not
      // finish the stream.
      if (p[i] == Edr_ShapePath_StreamEnd && i > 0) break;
      if (i > Edr_ShapeDefinition_MaxPathItems) break;
    }
    return out;
  }
  // The formula items up to the end item, stepping over each operator's arguments (a reference may equal
  // the end item's value).
  static std::vector<uint16_t> formulas(const Edr_ShapeDefinition *d) {
    // Words after each operator. This differs from the table in walk() in the last entry, which is
    // 2 because the adjust index is copied out as well.
    static const uint8_t kItems[] = {3, 3, 3, 3, 1, 2, 3, 2, 2, 2, 3, 3, 3, 2, 1, 2, 1, 2};
    std::vector<uint16_t> out;
    for (const uint16_t *f = d->formulas; *f < Edr_ShapeFormula_End;) {
      int n = 1 + kItems[*f];
      out.insert(out.end(), f, f + n);
      f += n;
    }
    return out;
  }
  // Entry k of the result is what a reference of 292 - k stands for.
  static std::vector<int32_t> constants(const Edr_ShapeDefinition *d) {
    const int32_t *c = Edr_ShapeDefinition_constants(d);
    return std::vector<int32_t>(c, c + d->constantCount);
  }
};

TEST_F(PresetTest, ADocumentUsingRectBuildsOneRecord) {
  const Edr_ShapeDefinition *rect = find("rect");
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(info()->definitionCount, 1u);
  EXPECT_EQ(rect->shapeType, intern("rect"));
  EXPECT_EQ(rect->officeArtType, 0u);
  // One filled, stroked path round the four corners; no guides of its own and no constants.
  std::vector<uint16_t> expected = {2, 0, 30, 29, 1, 18, 29, 1, 18, 28, 1, 30, 28, 3, 7};
  // After path word 2 this reads: move to (30, 29), line to (18, 29), line to (18, 28), line to
  // (30, 28), close, end of stream. So 30 is left, 29 top, 18 right and 28 bottom, the numbers the
  // text rectangle has too.
  EXPECT_EQ(paths(rect), expected);
  EXPECT_TRUE(formulas(rect).empty());
  EXPECT_EQ(rect->constantCount, 0u);
  EXPECT_EQ(rect->textRect[0], 30);
  EXPECT_EQ(rect->textRect[1], 29);
  EXPECT_EQ(rect->textRect[2], 18);
  EXPECT_EQ(rect->textRect[3], 28);
  // The constants are 32-bit values in a record whose streams are 16-bit items, so their start has
  // to be aligned to 4 whatever the streams' length, even when there are none.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(Edr_ShapeDefinition_constants(rect)) % 4, 0u);
}

// A record keeps its address when a later scan adds others, so a pointer from an earlier lookup
// still matches. The order checked at the end compares atoms as signed numbers, which puts one
// with its top bit set first.
TEST_F(PresetTest, ANameInternedLaterIsParsedAfterTheRegistryHearsOfIt) {
  ASSERT_NE(find("rect"), nullptr);
  const Edr_ShapeDefinition *rect = info()->definitions[0];
  // Until told, the registry does not scan again.
  EXPECT_EQ(find("star5"), nullptr);
  Edr_Drawing_shapeTypeAdded(doc_);
  const Edr_ShapeDefinition *star = find("star5");
  ASSERT_NE(star, nullptr);
  EXPECT_EQ(info()->definitionCount, 2u);
  // rect was not parsed twice.
  EXPECT_EQ(find("rect"), rect);
  EXPECT_EQ(walk(star).problem, "");
  // The array stays sorted by atom.
  EXPECT_LT(static_cast<int32_t>(info()->definitions[0]->shapeType),
            static_cast<int32_t>(info()->definitions[1]->shapeType));
}

TEST_F(PresetTest, ANameOfNoPresetAfterAScanIsAnsweredWithoutScanning) {
  ASSERT_NE(find("rect"), nullptr);
  // Interned before the fault is armed, and find() is not used, so that nothing but the lookup
  // runs while allocation fails.
  uint32_t shape = intern("Shape");
  // A scan would allocate its parse state: with the first allocation failing, only a lookup can succeed.
  const Edr_ShapeDefinition *d = reinterpret_cast<const Edr_ShapeDefinition *>(1);
  Pal_MemFault_arm(1);
  long err = Edr_ShapeDefinition_find(doc_, shape, &d);
  EXPECT_EQ(Pal_MemFault_disarm(), 0u);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(d, nullptr);
}

TEST_F(PresetTest, AFailedScanChangesNothingAndIsTriedAgain) {
  ASSERT_NE(find("rect"), nullptr);
  // Interned ahead of arming, so the intern() inside the failing call meets a name the document
  // already has.
  intern("star5");
  Edr_Drawing_shapeTypeAdded(doc_);
  const Edr_ShapeDefinition *d = nullptr;
  Pal_MemFault_arm(1);
  EXPECT_EQ(Edr_ShapeDefinition_find(doc_, intern("star5"), &d), drawing_err::kNoMemory);
  Pal_MemFault_disarm();
  EXPECT_EQ(d, nullptr);
  EXPECT_EQ(info()->definitionCount, 1u);
  // The flag stays 0 after a failure, which is why the next find() scans again without another
  // call to Edr_Drawing_shapeTypeAdded().
  EXPECT_EQ(info()->definitionsLoaded, 0u);
  EXPECT_NE(find("star5"), nullptr);
}

TEST_F(PresetTest, AdjustValuesAndConstantsOfRoundRect) {
  const Edr_ShapeDefinition *d = find("roundRect");
  ASSERT_NE(d, nullptr);
  std::vector<uint16_t> f = formulas(d);
  // adj = val 16667 (adjust 0); a = pin 0 adj 50000; x1 = */ ss a 100000.
  std::vector<uint16_t> head(f.begin(), f.begin() + 11);
  // Constants in order are 16667, 0, 50000 and 100000, referred to as 292, 291, 290 and 289.
  // Operator 17 defines guide 31 from 292 with adjust index 0; operator 11 defines guide 32 from
  // 291, 31 and 290; operator 0 takes built-in guide 3, guide 32 and 289.
  std::vector<uint16_t> expected = {17, 292, 0, 11, 291, 31, 290, 0, 3, 32, 289};
  EXPECT_EQ(head, expected);
  std::vector<int32_t> c = constants(d);
  ASSERT_GE(c.size(), 4u);
  EXPECT_EQ(c[0], 16667);
  EXPECT_EQ(c[1], 0);
  EXPECT_EQ(c[2], 50000);
  EXPECT_EQ(c[3], 100000);
  // "+- r 0 x1" uses the constant 0 of "pin 0 ..." again.
  EXPECT_EQ(f[11], Edr_ShapeFormula_AddSub);
  EXPECT_EQ(f[13], 291);
}

TEST_F(PresetTest, EveryPresetParsesWithinTheLimits) {
  std::vector<std::string> names = presetNames();
  // presetNames() inflates and parses the data on its own, so this count does not rest on the scan
  // being tested.
  ASSERT_EQ(names.size(), 187u);
  // Interning the names before the first find() lets a single scan build the records; a name added
  // after it would need the registry to be told.
  for (const std::string &n : names) intern(n.c_str());
  uint32_t mostSlots = 0, mostPathItems = 0;
  for (const std::string &n : names) {
    const Edr_ShapeDefinition *d = find(n.c_str());
    ASSERT_NE(d, nullptr) << n;
    Walk w = walk(d);
    EXPECT_EQ(w.problem, "") << n;
    // A slot is used by each built-in guide, each formula and each distinct constant.
    mostSlots = std::max(mostSlots, w.guides + d->constantCount);
    mostPathItems = std::max(mostPathItems, w.pathItems);
  }
  EXPECT_EQ(info()->definitionCount, 187u);
  // The largest preset needs 291 of the 292 slots.
  EXPECT_EQ(mostSlots, 291u);
  EXPECT_LE(mostPathItems, Edr_ShapeDefinition_MaxPathItems);
}

// ---------------------------------------------------------------------------------------------------------
// Hand-made preset documents.

std::string presets(const std::string &body) {
  return "<?xml version=\"1.0\"?><presetShapeDefinitons>" + body + "</presetShapeDefinitons>";
}

// A single move and a close, the least that gives a preset a path. Bodies that need to get past
// the check for missing paths use it.
const char *const kSquare = "<path><moveTo><pt x=\"l\" y=\"t\"/></moveTo><close/></path>";

TEST_F(PresetTest, GuidesCommandsAndPathWordsOfAHandMadePreset) {
  // The element called other is not interned, so it must leave no record although it is well
  // formed.
  intern("demo");
  std::string xml = presets(
      "<demo><avLst><gd name=\"adj\" fmla=\"val 5\"/><gd name=\"adj2\" fmla=\"val -0\"/>"
      "<gd name=\"other\" fmla=\"val 0\"/></avLst>"
      "<gdLst><gd name=\"adj3\" fmla=\"val 7\"/><gd name=\"g\" fmla=\"*/ w   nowhere 5\"/>"
      "<gd name=\"g\" fmla=\"+- g  g adj\"/></gdLst>"
      "<ahLst><ahXY gdRefX=\"adj\"><pos x=\"1\" y=\"2\"/></ahXY></ahLst>"
      "<rect l=\"g\" t=\"-0\" r=\"r\" b=\"99\"/>"
      "<pathLst><path w=\"w\" h=\"100\" fill=\"darkenLess\" stroke=\"false\" extrusionOk=\"false\">"
      "<moveTo><pt x=\"l\" y=\"t\"/></moveTo><arcTo wR=\"1\" hR=\"2\" stAng=\"0\" swAng=\"cd4\"/>"
      "<cubicBezTo><pt x=\"1\" y=\"1\"/><pt x=\"2\" y=\"2\"/><pt x=\"3\" y=\"3\"/></cubicBezTo></path>"
      "<path fill=\"none\"><quadBezTo><pt x=\"l\" y=\"t\"/><pt x=\"r\" y=\"b\"/></quadBezTo><close/></path>"
      "</pathLst></demo><other><pathLst>" +
      std::string(kSquare) + "</pathLst></other>");
  ASSERT_EQ(build(xml), 0);
  ASSERT_EQ(info()->definitionCount, 1u);
  const Edr_ShapeDefinition *d = info()->definitions[0];
  // Constants in order of appearance: 5, 0 (also "-0"), 7, 99 ... each once.
  std::vector<uint16_t> expectedFormulas = {
      17, 292, 0,            // adj: adjust 0
      17, 291, 1,            // adj2: adjust 1, "-0" is constant 0
      16, 291,               // other: a plain val
      16, 290,               // adj3 in gdLst is no adjust value
      0,  8,   0xFFFF, 292,  // g = */ w nowhere 5
      1,  36,  36,     31,   // g = +- g g adj: the latest g, which is the guide itself
  };
  // Guides are numbered 31 adj, 32 adj2, 33 other, 34 adj3, 35 and 36 the two called g. An adjust
  // value needs both a place in avLst and a name starting with adj, so other and adj3 become
  // operator 16.
  EXPECT_EQ(formulas(d), expectedFormulas);
  // The handle position in ahLst uses 1 and 2 before the rectangle uses 99, yet 99 comes first
  // here, so the handle list adds no constants.
  EXPECT_EQ(constants(d), (std::vector<int32_t>{5, 0, 7, 99, 100, 1, 2, 3}));
  // A name used twice means its latest guide, so the rectangle's left is 36 and not 35.
  EXPECT_EQ(d->textRect[0], 36);
  EXPECT_EQ(d->textRect[1], 291);
  EXPECT_EQ(d->textRect[2], 18);
  EXPECT_EQ(d->textRect[3], 289);
  // The fill is shifted past the stroke bit. The extrusionOk attribute leaves no trace in the
  // word.
  uint16_t word1 = Edr_ShapePath_NoStroke | (Edr_ShapePathFill_DarkenLess << 1) | Edr_ShapePath_HasSize;
  uint16_t word2 = Edr_ShapePathFill_None << 1;
  // Width is built-in guide 8 and height 100 is 288. The arc's 1, 2, 0 and cd4 become 287, 286,
  // 291 and guide 0. Item 6 ends the first path and word2 starts the second, which closes with 3
  // before the stream end 7.
  std::vector<uint16_t> expectedPaths = {word1, 8,   288, 0,   30, 29,    2, 287, 286, 291, 0,  5, 287, 287,
                                         286,   286, 285, 285, 6,  word2, 4, 30,  29,  18,  28, 3, 7};
  EXPECT_EQ(paths(d), expectedPaths);
  EXPECT_EQ(walk(d).problem, "");
}

TEST_F(PresetTest, OnlyNamesOfTheDocumentThatHaveNoDefinitionAreParsed) {
  intern("demo");
  // "unused" is malformed but not named by the document, so it is never read.
  std::string xml = presets("<unused><gdLst><gd name=\"x\" fmla=\"bogus 1\"/></gdLst></unused><demo><pathLst>" +
                            std::string(kSquare) + "</pathLst></demo>");
  ASSERT_EQ(build(xml), 0);
  EXPECT_EQ(info()->definitionCount, 1u);
  // A second scan finds demo defined and leaves it.
  ASSERT_EQ(build(xml), 0);
  EXPECT_EQ(info()->definitionCount, 1u);
  // The root's own name is not tested, and names too long to be presets are passed over.
  std::string longName(30, 'n');
  intern(longName.c_str());
  // The gd inside has no attributes and would fail if parsed, so the result 0 shows that the long
  // name was passed over.
  ASSERT_EQ(build("<other><" + longName + "><gdLst><gd/></gdLst></" + longName + "></other>"), 0);
  EXPECT_EQ(info()->definitionCount, 1u);
}

TEST_F(PresetTest, MalformedPresetDocumentsGiveTheirErrorsAndChangeNothing) {
  std::string manyConstants, manyPoints;
  // The values differ, so an entry costs two slots, a guide and a constant. From the 31 built-in
  // guides, 130 entries reach 291 and the next one goes past the limit.
  for (int i = 0; i < 262; ++i) manyConstants += "<gd name=\"c\" fmla=\"val " + std::to_string(1000 + i) + "\"/>";
  // A line is three items, so 100 of them make 300 before the path word and the end items are
  // counted.
  for (int i = 0; i < 100; ++i) manyPoints += "<lnTo><pt x=\"l\" y=\"t\"/></lnTo>";
  const struct {
    const char *what;
    std::string body;
    long err;
  } cases[] = {
      {"unknown operator",
       "<gdLst><gd name=\"x\" fmla=\"sum 1 2\"/></gdLst><pathLst>" + std::string(kSquare) + "</pathLst>", 8},
      {"formula without a space", "<gdLst><gd name=\"x\" fmla=\"val\"/></gdLst>", 8},
      {"guide without a formula", "<avLst><gd name=\"adj\"/></avLst>", 8},
      {"missing argument", "<gdLst><gd name=\"x\" fmla=\"*/ w 2\"/></gdLst>", 8},
      {"number out of range", "<gdLst><gd name=\"x\" fmla=\"val 99999999999\"/></gdLst>", 8},
      {"unknown fill", "<pathLst><path fill=\"bright\"/></pathLst>", 8},
      {"no paths", "<rect l=\"l\" t=\"t\" r=\"r\" b=\"b\"/>", 8},
      {"rectangle short of a side", "<rect l=\"l\" t=\"t\" r=\"r\"/>", 8},
      {"extra point", "<pathLst><path><moveTo><pt x=\"l\" y=\"t\"/><pt x=\"r\" y=\"b\"/></moveTo></path></pathLst>", 8},
      {"missing point", "<pathLst><path><lnTo/></path></pathLst>", 8},
      {"point without y", "<pathLst><path><moveTo><pt x=\"l\"/></moveTo></path></pathLst>", 8},
      {"arc without sweep", "<pathLst><path><arcTo wR=\"1\" hR=\"1\" stAng=\"0\"/></path></pathLst>", 8},
      {"guides and constants past 292", "<gdLst>" + manyConstants + "</gdLst>", 14},
      {"more than 300 path items", "<pathLst><path>" + manyPoints + "</path></pathLst>", 14},
      {"bad XML", "<pathLst><path></pathLst>", 17},
  };
  for (const auto &c : cases) {
    intern("bad");
    EXPECT_EQ(build(presets("<bad>" + c.body + "</bad>")), c.err) << c.what;
    // A failure part way through a preset must leave no record behind, and the next case starts
    // from an empty registry.
    EXPECT_EQ(info()->definitionCount, 0u) << c.what;
  }
  // A stream cut short is the inflater's error.
  std::string gz = gzipStored(presets("<bad><pathLst>" + std::string(kSquare) + "</pathLst></bad>"));
  // Half the bytes end inside the stored block. The inflater's error must come back rather than
  // 17, the code for bad XML, although the text is cut short too.
  EXPECT_EQ(drawing::buildFromPresetDocument(doc_, info(), drawing_test::bytes(gz), gz.size() / 2), ZLib_Err_Inflate);
  EXPECT_EQ(info()->definitionCount, 0u);
}

TEST_F(PresetTest, NullArgumentsAndMissingRegistryGiveSixteen) {
  const Edr_ShapeDefinition *d = nullptr;
  // The atom 1 stands for no particular name; the null arguments decide the result before it
  // matters.
  EXPECT_EQ(Edr_ShapeDefinition_find(nullptr, 1, &d), drawing_err::kMissing);
  EXPECT_EQ(Edr_ShapeDefinition_find(doc_, 1, nullptr), drawing_err::kMissing);
  Edr_DrawingInfo_destroy(doc_);
  EXPECT_EQ(Edr_ShapeDefinition_find(doc_, intern("rect"), &d), drawing_err::kMissing);
  // With the registry gone, these two calls have nothing to work on and just have to return.
  Edr_Drawing_shapeTypeAdded(doc_);
  Edr_ShapeDefinitions_destroy(doc_);
}

// ---------------------------------------------------------------------------------------------------------
// Stubs of documents that are not OOXML.

const char *testShapeName(int32_t type) {
  // Stands in for the table of OfficeArt shape names. It returns a string for any number, and 202
  // lies far from the others so that a stub's number cannot be mistaken for its place in the
  // registry.
  switch (type) {
    case 0:
      return "NotPrimitive";
    case 1:
      return "Rect";
    case 2:
      return "RoundRect";
    case 202:
      return "TextBox";
    default:
      return type < 204 ? "Other" : "Unknown shape type";
  }
}

class StubTest : public DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(Edr_setDocType(doc_, 322), 0);
    ASSERT_EQ(Edr_DrawingInfo_create(doc_, nullptr, 0), 0);
    // The function is installed without a document, so it outlives this test's doc_ and TearDown()
    // has to remove it. Stubs are made at the first lookup, so installing it after the registry is
    // created is early enough.
    Edr_ShapeDefinition_installShapeNames(testShapeName);
  }
  void TearDown() override {
    Edr_ShapeDefinition_installShapeNames(nullptr);
    DrawingTest::TearDown();
  }
};

TEST_F(StubTest, ADocRectStubCarriesItsOfficeArtNumberAndNoPaths) {
  uint32_t rect = intern("Rect");
  // Interned before the first lookup, so the one scan makes both stubs and the count is already 2
  // when just Rect has been asked for.
  uint32_t box = intern("TextBox");
  const Edr_ShapeDefinition *d = nullptr;
  ASSERT_EQ(Edr_ShapeDefinition_find(doc_, rect, &d), 0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->shapeType, rect);
  // The number is the one for which testShapeName() returns the name: 1 for Rect, 202 for TextBox
  // and 2 for RoundRect. Preset records have 0 here.
  EXPECT_EQ(d->officeArtType, 1u);
  // A stub has no streams, so code that reads a record's formulas or paths has to check for null
  // first.
  EXPECT_EQ(d->formulas, nullptr);
  EXPECT_EQ(Edr_ShapeDefinition_paths(d), nullptr);
  EXPECT_EQ(d->constantCount, 0u);
  EXPECT_EQ(info()->definitionCount, 2u);
  ASSERT_EQ(Edr_ShapeDefinition_find(doc_, box, &d), 0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->officeArtType, 202u);
  // An atom that is no shape name gives null and no error, the same answer the presets give.
  ASSERT_EQ(Edr_ShapeDefinition_find(doc_, intern("Shape"), &d), 0);
  EXPECT_EQ(d, nullptr);
  // A name interned later gets its stub at the next scan; the others stay as they were.
  Edr_Drawing_shapeTypeAdded(doc_);
  ASSERT_EQ(Edr_ShapeDefinition_find(doc_, intern("RoundRect"), &d), 0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->officeArtType, 2u);
  EXPECT_EQ(info()->definitionCount, 3u);
}

TEST_F(StubTest, WithoutTheOfficeArtNamesThereAreNoStubs) {
  Edr_ShapeDefinition_installShapeNames(nullptr);
  const Edr_ShapeDefinition *d = nullptr;
  ASSERT_EQ(Edr_ShapeDefinition_find(doc_, intern("Rect"), &d), 0);
  EXPECT_EQ(d, nullptr);
  // Having no names to match counts as a finished scan, not a failed one, so the flag is set and
  // the lookup returns 0.
  EXPECT_EQ(info()->definitionsLoaded, 1u);
}

}  // namespace
