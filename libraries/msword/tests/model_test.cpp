// The model side of the DOC import: the style rule builder with its borders, shadings and colours, and
// small documents built into the model (paragraphs, runs, fields, links, symbols and the text output).
#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

#include "doc_fixture.h"
#include "edr/docprops.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/privdata.h"
#include "edr/sections.h"
#include "edr/stylesheet.h"
#include "edr/text.h"
#include "msword/bte.h"
#include "msword/export.h"
#include "msword/list_records.h"
#include "msword/model.h"
#include "msword/piece.h"
#include "msword/tables.h"
#include "package/ole.h"
#include "pal/mem.h"
#include "reader_fixture.h"
#include "url/url.h"
#include "wordml/stsh.h"
#include "wordml/word_editlist.h"

namespace {

using namespace reader_test;

// Composes small Word 97 files in memory, imports them and checks the resulting model tree. The
// document helpers lay out text, runs, paragraph properties and tables, with the text at this
// fixed offset of the main stream; ModelTest::build writes such a file, runs the reader's table
// builders in order and adds the first section to a new Edr document. Tests then walk the tree
// with groups and text, or look into the style pool and rule cache of info_->edrDocument. Corpus
// tests run the whole translation instead and leave info_ null. Group handles collected on the way
// belong to the fixture until closeModel.
constexpr uint32_t kText = 1024;

// A run: where it starts in the text and its character modifiers.
struct Run {
  // Counted from the first character of the text. Starts must ascend from 0, since a run ends
  // where the next one begins.
  uint32_t start;
  std::string chpx;
};

// A Word 97 file of one section over 8-bit text, its runs and one paragraph entry over all of it (its
// marks end the paragraphs), with an optional font table and field table.
DocFile document(const std::string &text, const std::vector<Run> &runs = {{0, ""}}, const std::string &fonts = "",
                 const std::string &fields = "") {
  DocFile doc;
  auto n = static_cast<uint32_t>(text.size());
  place(&doc.word, kText, text);
  doc.textRange(kText, kText + n);
  doc.ccpText(n);
  // One piece covers the whole text. Bit 30 marks it as 8-bit, and such a piece stores its byte
  // offset doubled, hence 2 * kText.
  doc.addTable(kPairClx, clx({}, {0, n}, {{(1u << 30) | (2 * kText), 0}}));
  std::vector<uint32_t> bounds;
  std::vector<std::string> chpx;
  for (const Run &r : runs) {
    bounds.push_back(kText + r.start);
    chpx.push_back(r.chpx);
  }
  // The end of the text closes the last run, so there is one bound more than there are runs.
  bounds.push_back(kText + n);
  // The disk pages follow the text.
  uint32_t page = (kText + n + 511) / 512;
  // Pages are 512 bytes and start at the next full page behind the text. With 4 characters, (1024
  // + 4 + 511) / 512 = 3, so the run page is at byte 1536 and the paragraph page behind it at
  // 2048.
  place(&doc.word, page * 512, chpxPage(bounds, chpx));
  place(&doc.word, (page + 1) * 512, papxPage({kText, kText + n}, {Phe{}}, {""}, true));
  doc.addTable(kPairBteChpx, binTable({kText, kText + n}, {page}, true));
  doc.addTable(kPairBtePapx, binTable({kText, kText + n}, {page + 1}, true));
  doc.promised(1, 1);
  // One section from 0 to n. The 0xFFFFFFFF in its 12-byte record says that it has no stored
  // properties, so it gets the defaults.
  doc.addTable(kPairPlcfSed, le32(0) + le32(n) + le16(0) + le32(0xFFFFFFFF) + le16(0) + le32(0));
  if (!fonts.empty()) doc.addTable(kPairSttbfFfn, fonts);
  if (!fields.empty()) doc.addTable(kPairPlcfFldMom, fields);
  return doc;
}

std::string utf16(const std::u16string &s) {
  std::string out;
  for (char16_t c : s) out += le16(c);
  return out;
}
std::string ffn(const std::u16string &name) {
  // 39 fixed bytes, then the name with its terminator. The length byte put in front does not count
  // itself: "Symbol" gives 39 + 14 = 53. As the length is a single byte, a name can have at most
  // 107 characters.
  std::string body = std::string(1, '\x04') + le16(400) + std::string(1, '\0') + std::string(1, '\0') +
                     std::string(10, '\x02') + std::string(24, '\0') + utf16(name) + le16(0);
  return std::string(1, static_cast<char>(body.size())) + body;
}

class ModelTest : public doc_test::DocTest {
 protected:
  // The model goes before the base fixture is torn down, because it was created with that
  // fixture's ctx_.
  void TearDown() override {
    closeModel();
    DocTest::TearDown();
  }
  void closeModel() {
    // Handles go first, while the document they belong to still exists. Next the import state is
    // destroyed, its edrDocument ahead of the info that points to it, and the Edr document comes
    // last. Cleared pointers make a second call do nothing, which build and TearDown rely on.
    for (Edr_Object *o : found_) Edr_Obj_releaseHandle(document_, o);
    found_.clear();
    if (info_ != nullptr) {
      MSWord_Edr_Document_destroy(&info_->edrDocument);
      wordDocInfo_destroy(info_);
      info_ = nullptr;
    }
    if (document_ != nullptr) {
      Edr_Obj_releaseHandle(document_, root_);
      Edr_destroy(document_);
      document_ = nullptr;
      root_ = nullptr;
    }
  }
  // Reads the file's tables and builds its first section into a new document; the section's result.
  long build(const DocFile &doc, bool textOutput = false) {
    // Dropping the earlier model lets a test build several times. Group handles from an earlier
    // build are invalid from here on.
    closeModel();
    std::string file = path("model" + std::to_string(files_++) + ".doc");
    writeDoc(ctx_, file, doc);
    EXPECT_EQ(Edr_create(ctx_, &document_, &root_), 0);
    // The output function has to be in place before the section is built, since the text is
    // reported during the build.
    if (textOutput) {
      EXPECT_EQ(Edr_setTextOutputFunction(document_, collect, this), 0);
    }
    EXPECT_EQ(wordDocInfo_create(&info_), 0);
    info_->ctx = ctx_;
    Url *url = nullptr;
    EXPECT_EQ(Url_fromFilename(file.c_str(), &url, 0), 0);
    long err = Ole_docFile_open(url, &info_->oleFile, ctx_);
    Url_destroy(url);
    using Builder = long (*)(wordDocInfo *);
    // The order matters: the FIB comes first because the readers after it find their tables
    // through it. Once one of them fails, the rest are skipped and its error is what build
    // returns.
    for (Builder b : {openDocumentStreamsAndFIB, buildDOP, readPlcfhdd, buildSectionProperties, buildPieceTable,
                      buildFontTable, buildBookmarksTable, buildBte, buildFieldPlcfs, buildStyles})
      if (err == 0) err = b(info_);
    if (err == 0) err = MSWord_Edr_Document_create(document_, root_, info_, nullptr, &info_->edrDocument);
    // What has been created so far stays in the members, and closeModel clears it up.
    if (err != 0) return err;
    MSWord_Edr_Section *section = nullptr;
    err = MSWord_Edr_Section_create(0, info_->edrDocument, &section);
    if (err == 0) err = MSWord_Edr_Section_addParagraphs(0, info_->fib.ccpText, section, info_);
    long released = MSWord_Edr_Section_release(&section);
    // The section is released even after a failed build, and the build's error wins over that of
    // the release.
    return err != 0 ? err : released;
  }
  static long collect(void *data, int32_t kind, const char *utf8) {
    // The callback is a plain function, so the fixture travels in the data pointer. A null text is
    // recorded as an empty string to keep the entry's kind.
    auto *self = static_cast<ModelTest *>(data);
    self->output_.push_back({kind, utf8 != nullptr ? utf8 : ""});
    return 0;
  }
  // The groups of the type under the object, in document order.
  void groups(Edr_Object *object, uint32_t type, std::vector<Edr_Object *> *out) {
    Edr_Object *child = nullptr;
    Edr_Obj_getFirstChild(document_, object, &child);
    while (child != nullptr) {
      if (Edr_Obj_isGroup(document_, child)) {
        uint32_t t = 0;
        Edr_Obj_getGroupType(document_, child, &t);
        // The search goes into a child before the child itself is added, so nested groups of the
        // same type come out ahead of the group holding them.
        groups(child, type, out);
      }
      Edr_Object *next = nullptr;
      // The next sibling is fetched while the child's handle is still held; afterwards the handle
      // may be released.
      Edr_Obj_getNextSibling(document_, child, &next);
      // The handles found are the fixture's until the model goes.
      if (Edr_Obj_isGroup(document_, child) && Edr_Obj_isGroupOfType(document_, child, type)) {
        // A match keeps its handle: found_ releases it in closeModel, so callers must not release
        // what they get.
        out->push_back(child);
        found_.push_back(child);
      } else {
        Edr_Obj_releaseHandle(document_, child);
      }
      child = next;
    }
  }
  std::u16string text(Edr_Object *object) {
    std::u16string out;
    Edr_Object *child = nullptr;
    Edr_Obj_getFirstChild(document_, object, &child);
    while (child != nullptr) {
      if (Edr_Obj_isText(document_, child)) {
        char16_t *t = nullptr;
        Edr_Obj_getText(document_, child, &t);
        // A text object may give no string. Otherwise the string is an allocated copy and is freed
        // below.
        if (t != nullptr) out += t;
        Pal_Mem_free(t);
      } else if (Edr_Obj_isGroup(document_, child)) {
        // Text in nested groups is added where the group stands, which keeps reading order.
        out += text(child);
      }
      Edr_Object *next = nullptr;
      Edr_Obj_getNextSibling(document_, child, &next);
      Edr_Obj_releaseHandle(document_, child);
      child = next;
    }
    return out;
  }
  std::vector<uint32_t> paragraphAtoms() {
    std::vector<Edr_Object *> found;
    groups(root_, msword_model::kParagraph, &found);
    std::vector<uint32_t> atoms;
    for (Edr_Object *p : found) {
      uint32_t atom = 0;
      // Index 0 is the paragraph's first style name. The atom stays 0 if the paragraph has none.
      Edr_Obj_getGroupStyleByIndex(document_, p, 0, &atom);
      atoms.push_back(atom);
    }
    return atoms;
  }

  Edr *document_ = nullptr;
  Edr_Object *root_ = nullptr;
  wordDocInfo *info_ = nullptr;
  // Filled by collect in the order of the calls. closeModel leaves it alone, so a second build in
  // one test would append to it.
  std::vector<std::pair<int32_t, std::string>> output_;
  std::vector<Edr_Object *> found_;
  // Gives each build a file name of its own.
  int files_ = 0;
};

// ---- The rule builder --------------------------------------------------------------------------------------

TEST_F(ModelTest, EqualPropertySequencesShareOneStyleNameAndOtherOrdersGetTheirOwn) {
  ASSERT_EQ(build(document("a\r")), 0);
  MSWord_Edr_Document *s = info_->edrDocument;
  // Builds a rule of the same two properties in either order and returns the style name atom the
  // document gives it.
  auto atomOf = [&](bool reversed) {
    MSWord_Edr_StyleRule b;
    MSWord_Edr_StyleRule_initialise(&b);
    if (reversed) {
      EXPECT_EQ(MSWord_Edr_StyleRule_addLength(&b, Edr_Style_PropertyType_MarginTop, 100, s), 0);
      EXPECT_EQ(MSWord_Edr_StyleRule_addKeyword(&b, Edr_Style_PropertyType_FontWeight, Edr_Style_PropertyValue_Bold, s), 0);
    } else {
      EXPECT_EQ(MSWord_Edr_StyleRule_addKeyword(&b, Edr_Style_PropertyType_FontWeight, Edr_Style_PropertyValue_Bold, s), 0);
      EXPECT_EQ(MSWord_Edr_StyleRule_addLength(&b, Edr_Style_PropertyType_MarginTop, 100, s), 0);
    }
    uint32_t atom = 0;
    EXPECT_EQ(MSWord_Edr_StyleRule_getReference(&b, &atom, s), 0);
    MSWord_Edr_StyleRule_finalise(&b);
    return atom;
  };
  // Read after build, which has pooled properties of its own, so just the increase counts.
  uint32_t pool = s->poolCount;
  uint32_t first = atomOf(false);
  EXPECT_NE(first, 0u);
  EXPECT_EQ(atomOf(false), first);
  // Two calls added four properties, but the pool grew by two: the second rule found both of its
  // properties already there.
  EXPECT_EQ(s->poolCount, pool + 2) << "each distinct property is pooled once";
  // The reversed rule holds the same two properties, yet their order belongs to a rule's identity,
  // so it gets another name.
  EXPECT_NE(atomOf(true), first);
  MSWord_Edr_StyleRule empty;
  MSWord_Edr_StyleRule_initialise(&empty);
  // Starts at 7 to show that an empty rule writes 0, meaning no style name, and does not leave the
  // variable alone.
  uint32_t none = 7;
  EXPECT_EQ(MSWord_Edr_StyleRule_getReference(&empty, &none, s), 0);
  EXPECT_EQ(none, 0u);
}

TEST_F(ModelTest, TheFirstGeneratedStyleNameIsAtom48) {
  ASSERT_EQ(build(document("a\r")), 0);
  std::vector<uint32_t> atoms = paragraphAtoms();
  ASSERT_EQ(atoms.size(), 1u);
  // Holds only while nothing takes a generated name ahead of the paragraph's first style.
  EXPECT_EQ(atoms[0], msword_model::kFirstStyleAtom);
}

TEST_F(ModelTest, TwoThousandEquallyFormattedParagraphsShareOneAtom) {
  std::string text;
  for (int i = 0; i < 2000; i++) text += "x\r";
  ASSERT_EQ(build(document(text)), 0);
  std::vector<uint32_t> atoms = paragraphAtoms();
  ASSERT_EQ(atoms.size(), 2000u);
  for (uint32_t a : atoms) ASSERT_EQ(a, atoms[0]);
  // The rule cache must stay small however many paragraphs there are; an entry for each would
  // bring it to 2000.
  EXPECT_LT(info_->edrDocument->cacheCount, 10u);
}

TEST(MSWordSupport, LineStylesAndTheirReverse) {
  struct Case {
    uint8_t brcType;
    uint16_t keyword;
    // The reverse gives the border type times 256 and loses detail, because several types share a
    // keyword. Types 1 and 5 are both solid and come back as 1 * 256, 12 comes back as 3 * 256 and
    // 22 as 7 * 256, while 21 and 25 survive the round trip.
    uint32_t back;
  } cases[] = {{0, Edr_Style_PropertyValue_None, 0},         {1, Edr_Style_PropertyValue_Solid, 256},
               {5, Edr_Style_PropertyValue_Solid, 256},      {12, Edr_Style_PropertyValue_Double, 768},
               {22, Edr_Style_PropertyValue_Dashed, 1792},   {21, Edr_Style_PropertyValue_WaveDouble, 21 * 256},
               {25, Edr_Style_PropertyValue_Inset, 25 * 256}, {26, Edr_Style_PropertyValue_None, 0},
               {200, Edr_Style_PropertyValue_None, 0}};
  for (const Case &c : cases) {
    EXPECT_EQ(MSWord_Edr_Support_getLineStyle(c.brcType), c.keyword) << int(c.brcType);
    EXPECT_EQ(MSWord_Edr_Support_getBorderStyle(c.keyword), c.back) << int(c.brcType);
  }
  // A keyword that none of the border types above gives has no way back and yields 0.
  EXPECT_EQ(MSWord_Edr_Support_getBorderStyle(Edr_Style_PropertyValue_Thick), 0u);
}

TEST(MSWordSupport, ShadingMixesItsColoursByThePatternsShares) {
  // Puts the channels into a vector, so one comparison covers all four and a failure prints them.
  auto rgba = [](Edr_Style_Color c) {
    return std::vector<int>{c.r, c.g, c.b, c.a};
  };
  SHD halfBlackOnWhite{1, 8, 8};  // black on white, 50 per cent
  // Half of white's 255 and half of black's 0 make 127.5, cut down to 127. The last argument makes
  // no difference for this shading.
  EXPECT_EQ(rgba(MSWord_Edr_Support_getTextShadingColor(&halfBlackOnWhite, nullptr, 1)), (std::vector<int>{127, 127, 127, 255}));
  EXPECT_EQ(rgba(MSWord_Edr_Support_getTextShadingColor(&halfBlackOnWhite, nullptr, 0)), (std::vector<int>{127, 127, 127, 255}));
  // Pattern 0 shows the background alone, here colour 7.
  SHD clearYellow{0, 7, 0};
  EXPECT_EQ(rgba(MSWord_Edr_Support_getTextShadingColor(&clearYellow, nullptr, 1)), (std::vector<int>{255, 255, 0, 255}));
  SHD clearNothing{0, 0, 0};
  EXPECT_EQ(rgba(MSWord_Edr_Support_getTextShadingColor(&clearNothing, nullptr, 1))[3], 0) << "transparent";
  // Pattern 63 gives opaque white and ignores both colour indexes, although its percentages
  // further down are all background.
  SHD none{2, 6, 63};
  EXPECT_EQ(rgba(MSWord_Edr_Support_getTextShadingColor(&none, nullptr, 1)), (std::vector<int>{255, 255, 255, 255}));
  // These colours keep red in the lowest byte, so 0x000000FF is red. Pattern 1 is solid and shows
  // just the foreground.
  SHDW10 solidRed{0x000000FF, 0xFF000000, 1};
  EXPECT_EQ(rgba(MSWord_Edr_Support_getTextShadingColor(nullptr, &solidRed, 1)), (std::vector<int>{255, 0, 0, 255}));
  // All zeros mean white here, not black, and not transparent as in the shorter record above.
  SHDW10 zero{0, 0, 0};
  EXPECT_EQ(rgba(MSWord_Edr_Support_getTextShadingColor(nullptr, &zero, 1)), (std::vector<int>{255, 255, 255, 255}));
  int32_t f = 0, b = 0;
  MSWord_Edr_Support_getShadingPercent(62, &f, &b);
  // The shares are in thousandths and add up to 1000: 970 for the foreground and 30 for the
  // background.
  EXPECT_EQ(f, 970);
  EXPECT_EQ(b, 30);
  MSWord_Edr_Support_getShadingPercent(63, &f, &b);
  EXPECT_EQ(f, 0);
  EXPECT_EQ(b, 1000);
}

TEST(MSWordSupport, ColourIndexes) {
  Edr_Style_Color teal = MSWord_Edr_Support_getColor(10), big = MSWord_Edr_Support_getColor(40);
  EXPECT_EQ(teal.r, 0);
  EXPECT_EQ(teal.g, 128);
  EXPECT_EQ(teal.b, 128);
  // An index past the colour table falls back to black; a sum of 0 covers the three channels at
  // once.
  EXPECT_EQ(big.r + big.g + big.b, 0) << "black";
}

// ---- Documents built into the model ---------------------------------------------------------------------

TEST_F(ModelTest, SymbolTextMovesIntoThePrivateUseRangeButItsHyphenDoesNot) {
  // sprmCRgFtc0 naming font 1, "Symbol".
  std::string symbol = le16(0x4A4F) + le16(1);
  // The font table starts with its count 2 and an extra size of 0. Fonts are numbered from 0, so
  // font 1 is the second entry. The second run starts at 1 and takes in the hyphen, the B and the
  // mark.
  DocFile doc = document("A-B\r", {{0, ""}, {1, symbol}}, le16(2) + le16(0) + ffn(u"Times New Roman") + ffn(u"Symbol"));
  ASSERT_EQ(build(doc), 0);
  std::vector<Edr_Object *> paragraphs;
  groups(root_, msword_model::kParagraph, &paragraphs);
  ASSERT_EQ(paragraphs.size(), 1u);
  // A lies outside the symbol run. In it the B, 0x42, becomes U+F042, the hyphen stays, and the
  // paragraph mark turns into U+2029.
  EXPECT_EQ(text(paragraphs[0]), std::u16string(u"A-\uF042\u2029"));
}

// A field table of the marks at the CPs, each {cp, ch, flt}.
std::string fieldTable(const std::vector<std::array<uint32_t, 3>> &marks, uint32_t end) {
  // Positions and field records are gathered apart, because the table stores all positions first.
  // The closing position makes one more of them than records: one mark takes 4 + 4 + 2 = 10 bytes.
  std::string cps, flds;
  for (const auto &m : marks) {
    cps += le32(m[0]);
    flds += std::string(1, static_cast<char>(m[1])) + std::string(1, static_cast<char>(m[2]));
  }
  return cps + le32(end) + flds;
}

TEST_F(ModelTest, HyperlinkAndPagerefFieldsLinkTheirResults) {
  // The literal is split before the 7 since a hexadecimal escape takes in every hex digit that
  // follows it.
  std::string text = "\x13 HYPERLINK \"http://a.b/c\" \x14site\x15 \x13 PAGEREF here \x14" "7\x15\r";
  auto at = [&](char c, size_t from) { return static_cast<uint32_t>(text.find(c, from)); };
  // Each search for the second field starts behind the matching mark of the first, so the six
  // positions come out in order and can go straight into the table.
  uint32_t sep = at('\x14', 0), end = at('\x15', 0), begin2 = at('\x13', 1), sep2 = at('\x14', sep + 1),
           end2 = at('\x15', end + 1);
  // 19, 20 and 21 are the begin, separator and end characters of the text. The third value is the
  // field type on a begin mark: 88 for the hyperlink, 37 for the page reference.
  std::string fields = fieldTable({{0, 19, 88}, {sep, 20, 0}, {end, 21, 0}, {begin2, 19, 37}, {sep2, 20, 0}, {end2, 21, 0}},
                                  static_cast<uint32_t>(text.size()));
  ASSERT_EQ(build(document(text, {{0, ""}}, "", fields)), 0);
  std::vector<Edr_Object *> runs;
  groups(root_, msword_model::kTextGroup, &runs);
  std::vector<std::string> links;
  for (Edr_Object *r : runs) {
    Url *url = nullptr;
    int32_t flags = 0;
    // Runs without a link give an error or a null address and are passed over.
    if (Edr_Obj_getHyperlink(document_, r, &url, &flags) == 0 && url != nullptr) {
      char16_t *s = Url_toString(url, 0xFFFF);
      std::u16string shown = (s != nullptr ? std::u16string(s) : std::u16string(u"?")) + u"=" + this->text(r);
      // Narrowing each character is enough here, as the addresses and texts looked for are plain
      // ASCII.
      links.push_back(std::string(shown.begin(), shown.end()));
      Pal_Mem_free(s);
      Url_destroy(url);
    }
  }
  // One link for each field. The text behind the equals sign shows that the link sits on the
  // field's result, not on its instruction.
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0].rfind("http:", 0), 0u) << links[0];
  EXPECT_NE(links[0].find("a.b"), std::string::npos) << links[0];
  EXPECT_NE(links[0].find("=site"), std::string::npos) << links[0];
  // A page reference links to its bookmark inside the document, as a fragment with the bookmark's
  // name.
  EXPECT_NE(links[1].find("#here"), std::string::npos) << links[1];
}

TEST_F(ModelTest, TwentyFieldsNestAndTheTwentyFirstIsRefused) {
  std::string twenty(20, '\x13');
  EXPECT_EQ(build(document(twenty + "x\r")), 0);
  // None of the twenty fields is closed, so the depth stays at 20 after the build. No field table
  // is given either, so the marks in the text are enough to count by.
  EXPECT_EQ(info_->edrDocument->fieldDepth, 20);
  std::string twentyOne(21, '\x13');
  // One more open field exceeds the limit and the whole build fails with its own error.
  EXPECT_EQ(build(document(twentyOne + "x\r")), MSWord_Err_FieldDepth);
}

TEST_F(ModelTest, TextOutputReportsOneParagraphEndPerParagraph) {
  ASSERT_EQ(build(document("one\rtwo\rthree\r"), true), 0);
  int ends = 0;
  std::string text;
  for (const auto &[kind, s] : output_) {
    if (kind == msword_model::kOutputParagraphEnd) ends++;
    if (kind == msword_model::kOutputText) text += s;
  }
  EXPECT_EQ(ends, 3);
  // Paragraph marks are reported as their own kind and do not show up in the text.
  EXPECT_EQ(text, "onetwothree");
}

TEST_F(ModelTest, SpecialCharactersBecomeTextBreaksAndPageNumbers) {
  // An fSpec run holding 0x00 (a page number), then a non-breaking hyphen and a page break.
  std::string spec = le16(0x0855) + std::string(1, '\x01');
  // The literals are split because \x1eb and \x0cc would be read as longer escapes, and the zero
  // character is added as a string, as a literal would end at it. It is character 5, where the run
  // with the special flag begins.
  ASSERT_EQ(build(document(std::string("a\x1e") + "b\x0c" + "c" + std::string(1, '\0') + "\r", {{0, ""}, {5, spec}})), 0);
  std::vector<Edr_Object *> paragraphs, numbers, breaks;
  groups(root_, msword_model::kParagraph, &paragraphs);
  groups(root_, msword_model::kPageNumber, &numbers);
  groups(root_, msword_model::kPageBreak, &breaks);
  ASSERT_EQ(paragraphs.size(), 2u) << "the page break goes on in a copy of the paragraph";
  EXPECT_EQ(breaks.size(), 1u);
  ASSERT_EQ(numbers.size(), 1u);
  // A page number holds the text "0" in the model, whatever page it lands on.
  EXPECT_EQ(text(numbers[0]), u"0");
  // Character 0x1E becomes an ordinary hyphen. The part before the page break stays in the first
  // paragraph.
  EXPECT_EQ(text(paragraphs[0]).substr(0, 3), u"a-b");
}

// ---- Corpus ----------------------------------------------------------------------------------------------

TEST_F(ModelTest, CorpusHeadersAndFootersLandOnMasterPages) {
  std::string file = qz_test::corpusPath("doc/poi--test-data_document_SimpleHeadThreeColFoot.doc");
  // Without the corpus the case is skipped, so the suite also runs where those files are not
  // installed.
  if (qz_test::corpusDir().empty() || !std::filesystem::exists(file)) GTEST_SKIP() << "no corpus";
  closeModel();
  ASSERT_EQ(Edr_create(ctx_, &document_, &root_), 0);
  // Runs the whole import, not build, since headers and footers need more than the first section's
  // paragraphs.
  ASSERT_EQ(Msword_translateDocument(ctx_, nullptr, nullptr, openFile(file, File_Flag_Read), document_, root_), 0);
  // The first master page holds the even pages' pair, the second the odd pages'.
  Edr_Object *header = nullptr, *footer = nullptr;
  // Asks for master page 2; story 0 is its header and story 1 its footer.
  ASSERT_EQ(Edr_getMasterPageGroup(document_, 2, 0, &header), 0);
  ASSERT_EQ(Edr_getMasterPageGroup(document_, 2, 1, &footer), 0);
  EXPECT_NE(text(header).find(u"I am some simple header text here"), std::u16string::npos);
  EXPECT_NE(text(footer).find(u"Footer Middle"), std::u16string::npos);
  EXPECT_EQ(Edr_Obj_isExcludedFromSearch(document_, header), 1);
  // These handles did not come from groups, so closeModel does not know them and they are released
  // here.
  Edr_Obj_releaseHandle(document_, header);
  Edr_Obj_releaseHandle(document_, footer);
}

}  // namespace

namespace {

TEST_F(ModelTest, BookmarkAnchorsHoldTheirTextAndKeepWhatTheyCannotHold) {
  // "r" ends inside the run, "m" after the paragraph's mark, "z" is empty at 1.
  DocFile doc = document("abcd\r");
  // The name table: 0xFFFF announces 16-bit characters, then come three names and no extra data.
  // Each name is its length followed by its characters.
  std::string sttb = le16(0xFFFF) + le16(3) + le16(0);
  for (char16_t c : {u'r', u'z', u'm'}) sttb += le16(1) + le16(c);
  doc.addTable(22, sttb);
  // Starts 0, 1 and 2, the closing position 5, then for each start the index of its end. The ends
  // are 1, 2 and 5, so r covers 0 to 2, z covers 1 to 1 and m covers 2 to 5.
  doc.addTable(23, le32(0) + le32(1) + le32(2) + le32(5) + le32(1) + le32(0) + le32(2));
  doc.addTable(24, le32(1) + le32(2) + le32(5) + le32(5));
  ASSERT_EQ(build(doc), 0);
  std::vector<Edr_Object *> anchors;
  groups(root_, msword_model::kAnchorGroup, &anchors);
  std::vector<std::pair<std::u16string, std::u16string>> held;
  std::vector<int32_t> lengths;
  for (Edr_Object *a : anchors) {
    char16_t *name = nullptr;
    Edr_Obj_getGroupNameString(document_, a, &name);
    held.emplace_back(name != nullptr ? name : u"", text(a));
    Pal_Mem_free(name);
    Edr_PrivCopyFn copy = nullptr;
    Edr_PrivDumpFn dump = nullptr;
    Edr_PrivDestroyFn destroy = nullptr;
    void *data = nullptr;
    // The private data is an untyped pointer. The destroy function identifies its type, so it is
    // compared before the cast below; an anchor with other data or none is recorded as -1.
    const bool kept = Edr_Obj_getPrivDataCallbacks(document_, a, &copy, &dump, &destroy) == 0 &&
                      destroy == Export_releaseAnchorPrivData && Edr_Obj_getPrivData(document_, a, &data) == 0;
    lengths.push_back(kept ? static_cast<Export_AnchorPrivData *>(data)->length : -1);
  }
  const std::vector<std::pair<std::u16string, std::u16string>> expected = {{u"z", u""}, {u"r", u"ab"}, {u"m", u"cd"}};
  // The comparison uses a sorted copy, names descending, so it does not depend on the order of the
  // walk. held keeps its own order because lengths runs parallel to it.
  std::vector<std::pair<std::u16string, std::u16string>> sorted = held;
  std::sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
  EXPECT_EQ(sorted, expected);
  // m reaches over the paragraph mark at 4, but its anchor can hold just "cd". The length 3 is
  // kept beside it so that the rest is not lost.
  for (size_t i = 0; i < held.size(); i++)
    EXPECT_EQ(lengths[i], held[i].first == u"m" ? 3 : -1) << "only the bookmark past the mark keeps its length";
}

TEST_F(ModelTest, CorpusPagerefLinksToItsBookmark) {
  std::string file = qz_test::corpusPath("doc/poi--test-data_document_pageref.doc");
  if (qz_test::corpusDir().empty() || !std::filesystem::exists(file)) GTEST_SKIP() << "no corpus";
  closeModel();
  ASSERT_EQ(Edr_create(ctx_, &document_, &root_), 0);
  ASSERT_EQ(Msword_translateDocument(ctx_, nullptr, nullptr, openFile(file, File_Flag_Read), document_, root_), 0);
  std::vector<Edr_Object *> anchors, runs;
  groups(root_, msword_model::kAnchorGroup, &anchors);
  std::vector<std::u16string> names;
  for (Edr_Object *a : anchors) {
    char16_t *name = nullptr;
    Edr_Obj_getGroupNameString(document_, a, &name);
    if (name != nullptr) names.emplace_back(name);
    // The name is an allocated copy, freed after it has been added to the vector.
    Pal_Mem_free(name);
  }
  EXPECT_NE(std::find(names.begin(), names.end(), u"userref"), names.end());
  groups(root_, msword_model::kTextGroup, &runs);
  int links = 0;
  for (Edr_Object *r : runs) {
    Url *url = nullptr;
    int32_t flags = 0;
    if (Edr_Obj_getHyperlink(document_, r, &url, &flags) == 0 && url != nullptr) {
      links++;
      Url_destroy(url);
    }
  }
  // At least one run must carry a link. The bookmark check above makes sure that there is an
  // anchor to link to.
  EXPECT_GE(links, 1);
}

TEST_F(ModelTest, CorpusSectionKeepsTheStoriesItDoesNotShow) {
  // No facing pages and no title page, but even and first-page stories of their own.
  std::string file = qz_test::corpusPath("doc/poi--test-data_document_HeaderFooterUnicode.doc");
  if (qz_test::corpusDir().empty() || !std::filesystem::exists(file)) GTEST_SKIP() << "no corpus";
  closeModel();
  ASSERT_EQ(Edr_create(ctx_, &document_, &root_), 0);
  ASSERT_EQ(Msword_translateDocument(ctx_, nullptr, nullptr, openFile(file, File_Flag_Read), document_, root_), 0);
  std::vector<Edr_Object *> sections;
  groups(root_, msword_model::kSection, &sections);
  ASSERT_FALSE(sections.empty());
  Edr_PrivCopyFn copy = nullptr;
  Edr_PrivDumpFn dump = nullptr;
  Edr_PrivDestroyFn destroy = nullptr;
  void *data = nullptr;
  ASSERT_EQ(Edr_Obj_getPrivDataCallbacks(document_, sections[0], &copy, &dump, &destroy), 0);
  // Checks which kind of record the section carries before the pointer is cast to it.
  ASSERT_EQ(destroy, Export_releaseSectionPrivData);
  ASSERT_EQ(Edr_Obj_getPrivData(document_, sections[0], &data), 0);
  // Indexed by story kind. An entry is the number of the master page that holds a story the
  // section does not show, or 0 when there is none.
  const int32_t *ids = static_cast<Export_SectionPrivData *>(data)->unusedIds;
  for (int kind : {msword_model::kEvenHeader, msword_model::kEvenFooter, msword_model::kFirstHeader,
                   msword_model::kFirstFooter})
    EXPECT_NE(ids[kind], 0) << kind;
  // The odd stories are the ones shown, so they must not be listed as unused.
  EXPECT_EQ(ids[msword_model::kOddHeader], 0);
  EXPECT_EQ(ids[msword_model::kOddFooter], 0);
  // The section shows the odd stories on every page.
  Edr_Object *master = nullptr;
  // The kept number is a master page number, and story 0 of that page is its header.
  ASSERT_EQ(Edr_getMasterPageGroup(document_, static_cast<uint32_t>(ids[msword_model::kEvenHeader]), 0, &master), 0);
  EXPECT_EQ(text(master).find(u"simple header"), std::u16string::npos) << "the even header is the empty one";
  Edr_Obj_releaseHandle(document_, master);
}

}  // namespace

namespace {

// The properties a builder collected, by id.
std::vector<const Edr_Style_Property *> collected(const MSWord_Edr_StyleRule &b, const MSWord_Edr_Document *s, int32_t id) {
  std::vector<const Edr_Style_Property *> out;
  // A builder holds indexes into the document's property pool, not properties. The pointers
  // returned lead into that pool and are not owned by the caller.
  for (uint32_t i = 0; i < b.count; i++)
    if (s->pool[b.indexes[i]].id == id) out.push_back(&s->pool[b.indexes[i]]);
  return out;
}

TEST_F(ModelTest, SectionsSayOnlyWhatDiffersFromALetterPage) {
  ASSERT_EQ(build(document("a\r")), 0);
  MSWord_Edr_Document *s = info_->edrDocument;
  SEP sep;
  initSEP(&sep);
  // Stores the number of columns less one, so 1 means two columns.
  sep.ccolM1 = 1;
  sep.fEvenlySpaced = 1;
  sep.dxaColumns = 720;
  MSWord_Edr_StyleRule b;
  MSWord_Edr_StyleRule_initialise(&b);
  ASSERT_EQ(MSWord_Edr_Section_createStyleRule(&sep, &b, s), 0);
  EXPECT_TRUE(collected(b, s, Edr_Style_PropertyType_Width).empty()) << "12240 twips wide is the default";
  EXPECT_TRUE(collected(b, s, Edr_Style_PropertyType_Height).empty());
  auto columns = collected(b, s, Edr_Style_PropertyType_WenaxColumns);
  ASSERT_EQ(columns.size(), 1u);
  Edr_Style_ColumnPair pair{};
  ASSERT_EQ(Edr_Style_Columns_getColumn(Edr_Style_getPropertyColumns(columns[0]), 0, &pair), 0);
  EXPECT_EQ(pair.width, MSWord_twipsToLength(3960)) << "(12240 - 2 x 1800 - 720) / 2";
  EXPECT_EQ(pair.space, MSWord_twipsToLength(720));
  ASSERT_EQ(Edr_Style_Columns_getColumn(Edr_Style_getPropertyColumns(columns[0]), 1, &pair), 0);
  EXPECT_EQ(pair.space, 0) << "the last column has no spacing";
  // A finished builder has to be initialised again before its next use; otherwise the second rule
  // would not start empty.
  MSWord_Edr_StyleRule_finalise(&b);
  // A width other than 12240 now has to appear as a property of its own.
  sep.xaPage = 11906;
  sep.nfcPgn = 2;
  MSWord_Edr_StyleRule_initialise(&b);
  ASSERT_EQ(MSWord_Edr_Section_createStyleRule(&sep, &b, s), 0);
  auto width = collected(b, s, Edr_Style_PropertyType_Width);
  ASSERT_EQ(width.size(), 1u);
  EXPECT_EQ(Edr_Style_getPropertyLength(width[0]), MSWord_twipsToLength(11906));
  auto numbers = collected(b, s, Edr_Style_PropertyType_WenaxInsertPageNumber);
  ASSERT_EQ(numbers.size(), 1u);
  // Page number format 2 is lower-case Roman.
  EXPECT_EQ(Edr_Style_getPropertyValue(numbers[0]), Edr_Style_PropertyValue_LowerRoman);
  MSWord_Edr_StyleRule_finalise(&b);
}

// Sizes and raised positions at the ends of their fields become lengths without overflow.
TEST_F(ModelTest, RunSizesAndPositionsAtTheirExtremesStayInRange) {
  ASSERT_EQ(build(document("a\r")), 0);
  MSWord_Edr_Document *s = info_->edrDocument;
  // 0x8000 and 0xFFFF have the top bit set; the size must be taken as unsigned, or they would
  // become negative lengths.
  for (uint16_t hps : {uint16_t{0x7FFF}, uint16_t{0x8000}, uint16_t{0xFFFF}}) {
    for (int16_t position : {int16_t{-32768}, int16_t{32767}}) {
      CHP chp, base;
      initCHP(&chp);
      initCHP(&base);
      chp.hps = hps;
      chp.hpsPos = position;
      MSWord_Edr_StyleRule b;
      MSWord_Edr_StyleRule_initialise(&b);
      ASSERT_EQ(MSWord_Edr_TextGroup_createStyleRule(&chp, &base, &b, s, 0), 0);
      auto size = collected(b, s, Edr_Style_PropertyType_FontSize);
      ASSERT_EQ(size.size(), 1u);
      // Sizes are in half points, 144 to the inch, and an inch is 65536 units. The product is
      // taken in 64 bits: 0xFFFF * 65536 = 4294901760 no longer fits into 32, while the quotient
      // 29825706 does.
      EXPECT_EQ(Edr_Style_getPropertyLength(size[0]), int32_t(int64_t{hps} * 65536 / 144)) << hps;
      auto raised = collected(b, s, Edr_Style_PropertyType_VerticalAlign);
      ASSERT_EQ(raised.size(), 1u);
      // Positions are signed: -32768 gives -14913080, the division cutting towards zero.
      EXPECT_EQ(Edr_Style_getPropertyLength(raised[0]), int32_t(int64_t{position} * 65536 / 144)) << position;
      MSWord_Edr_StyleRule_finalise(&b);
    }
  }
}

TEST(MSWordParagraphPrivData, CopiesLeaveTheFramePositionAndDumpsSayMinusOneWithoutOutlineLevel) {
  // Zeroed memory leaves the list null and the outline level not given, which the first dump
  // depends on.
  auto *data = static_cast<Export_ParagraphPrivData *>(Pal_Mem_calloc(1, sizeof(Export_ParagraphPrivData)));
  ASSERT_NE(data, nullptr);
  data->sti = 15;
  // Three letters and the terminator. The record owns the name and frees it on release.
  data->name = static_cast<char16_t *>(Pal_Mem_calloc(4, sizeof(char16_t)));
  std::memcpy(data->name, u"Abc", 4 * sizeof(char16_t));
  data->pcHorz = 1;
  data->dxaAbs = 720;
  data->dyaAbs = -20;
  void *copied = nullptr;
  ASSERT_EQ(Export_copyParagraphPrivData(data, &copied), 0);
  auto *copy = static_cast<Export_ParagraphPrivData *>(copied);
  EXPECT_EQ(copy->sti, 15);
  EXPECT_EQ(std::u16string(copy->name), u"Abc");
  // The copy keeps style and name but starts without a frame position, so its fields are 0
  // although the source has 1 and 720.
  EXPECT_EQ(copy->pcHorz, 0);
  EXPECT_EQ(copy->dxaAbs, 0);
  char *dump = Export_dumpParagraphPrivData(data, nullptr);
  ASSERT_NE(dump, nullptr);
  // The outline level field is 0 at this point, but as outlineLevelGiven is 0 too, the dump says
  // -1.
  EXPECT_STREQ(dump, "\"Abc\" h:1, v:0, x:720, y:-20, outline level:-1");
  Pal_Mem_free(dump);
  data->outlineLevel = 3;
  data->outlineLevelGiven = 1;
  dump = Export_dumpParagraphPrivData(data, nullptr);
  EXPECT_NE(std::string(dump).find("outline level:3"), std::string::npos);
  Pal_Mem_free(dump);
  // Source and copy are both released, so the name has to be duplicated by the copy, not shared.
  Export_releaseParagraphPrivData(copy);
  Export_releaseParagraphPrivData(data);
}

TEST_F(ModelTest, TheDocumentRecordKeepsFontsAndStylesAndNamesNewStylesPastTheImports) {
  std::string file = qz_test::corpusPath("doc/poi--test-data_document_SimpleHeadThreeColFoot.doc");
  if (qz_test::corpusDir().empty() || !std::filesystem::exists(file)) GTEST_SKIP() << "no corpus";
  closeModel();
  ASSERT_EQ(Edr_create(ctx_, &document_, &root_), 0);
  ASSERT_EQ(Msword_translateDocument(ctx_, nullptr, nullptr, openFile(file, File_Flag_Read), document_, root_), 0);
  void *data = nullptr;
  // The record hangs on the document's root and is owned by it, so it is read here and not
  // released.
  ASSERT_EQ(Edr_Obj_getPrivData(document_, root_, &data), 0);
  auto *record = static_cast<Export_PrivData *>(data);
  ASSERT_NE(record, nullptr);
  EXPECT_GT(record->fontCount, 0);
  EXPECT_GT(record->styleCount, 0);
  EXPECT_EQ(record->wIdent, MSWord_Word97Ident);
  ASSERT_NE(record->styles, nullptr);
  // New style names are counted on from here, past the group types, so that they do not meet names
  // already taken.
  EXPECT_GT(record->styles->counter, static_cast<int32_t>(msword_model::kGroupTypes));
  EXPECT_NE(record->edit, nullptr);
  bool normal = false;
  // Style identifier 0 is Normal; its place in the table is not fixed, so the whole table is
  // searched.
  for (int32_t i = 0; i < record->styleCount; i++)
    if (record->styleTable[i].sti == 0 && record->styleTable[i].paragraphRule != 0) normal = true;
  EXPECT_TRUE(normal) << "the Normal style has its paragraph rule";
  char *dump = Export_dumpPrivData(record, nullptr);
  ASSERT_NE(dump, nullptr);
  EXPECT_EQ(std::string(dump).rfind("... ", 0), 0u) << dump;
  Pal_Mem_free(dump);
}

TEST_F(ModelTest, CorpusListParagraphsKeepTheirListLevelForSaving) {
  std::string file = qz_test::corpusPath("doc/poi--test-data_document_simple-list.doc");
  if (qz_test::corpusDir().empty() || !std::filesystem::exists(file)) GTEST_SKIP() << "no corpus";
  closeModel();
  ASSERT_EQ(Edr_create(ctx_, &document_, &root_), 0);
  ASSERT_EQ(Msword_translateDocument(ctx_, nullptr, nullptr, openFile(file, File_Flag_Read), document_, root_), 0);
  std::vector<Edr_Object *> paragraphs;
  groups(root_, msword_model::kParagraph, &paragraphs);
  int listed = 0;
  for (Edr_Object *paragraph : paragraphs) {
    void *data = nullptr;
    ASSERT_EQ(Edr_Obj_getPrivData(document_, paragraph, &data), 0);
    // A paragraph may have no private data at all, or data without a list; both count as not
    // listed.
    const Export_Lst *lst = data != nullptr ? static_cast<Export_ParagraphPrivData *>(data)->list : nullptr;
    if (lst == nullptr) continue;
    listed++;
    int level = Export_Lst_findFirstValidLevel(lst);
    // 0 would mean a list without any level, so a listed paragraph must give at least 1.
    ASSERT_GE(level, 1);
    EXPECT_NE(Export_Lst_getLsid(lst), 0u);
    EXPECT_EQ(Export_Lst_getFSimpleList(lst), 0);
    const Export_Lvl *lvl = Export_Lst_getLvl(lst, level);
    uint16_t count = 0;
    // Passing no text pointer asks for the length alone and leaves nothing to free.
    EXPECT_EQ(Export_Lvl_getXst(lvl, nullptr, &count), 0);
    EXPECT_GT(count, 0) << "the number text is kept";
    EXPECT_EQ(Export_Lvl_getIStartAt(lvl), 1);
  }
  EXPECT_GE(listed, 3) << "the list items hold their list";
  // Editing takes a paragraph's list record away through the hook the Word agent installs.
  MsWord_Edit_installListCopyRemover(Export_removeParagraphList);
  for (Edr_Object *paragraph : paragraphs) {
    // Called on each paragraph, listed or not; one without a list must also return 0. Afterwards
    // the private data may remain, but its list must be gone.
    ASSERT_EQ(MsWord_Edit_removeListPrivData(document_, paragraph), 0);
    void *data = nullptr;
    ASSERT_EQ(Edr_Obj_getPrivData(document_, paragraph, &data), 0);
    if (data != nullptr) {
      EXPECT_EQ(static_cast<Export_ParagraphPrivData *>(data)->list, nullptr);
    }
  }
  // The hook is global, so it is taken out again before other tests run.
  MsWord_Edit_installListCopyRemover(nullptr);
}

// ---- Tables ----------------------------------------------------------------------------------------------

struct Para {
  std::string text;  // ends with its mark
  std::string grpprl;
};

std::string papxOf(const std::string &grpprl) {
  // The length byte counts 16-bit words, hence the padding to an even size. For kInTable the body
  // is 2 + 3 = 5 bytes, padded to 6, so the byte is 3 and the whole entry 7 bytes long.
  std::string body = le16(0) + grpprl;
  if (body.size() % 2 != 0) body.push_back('\0');
  return std::string(1, static_cast<char>(body.size() / 2)) + body;
}

std::string sprm8(uint16_t op, uint8_t v) { return le16(op) + std::string(1, static_cast<char>(v)); }
// Marks a paragraph as part of a table. The cell and row-end paragraphs of the tests below all
// start with it.
const std::string kInTable = sprm8(0x2416, 1);

// A row end: in a table, the row's mark, its boundaries and cell flags, and the other row modifiers.
std::string rowEnd(const std::vector<int16_t> &bounds, const std::vector<uint16_t> &flags, const std::string &more = "") {
  // The definition opens with the number of cells. bounds needs one entry more than flags, as n
  // cells have n + 1 edges.
  std::string def(1, static_cast<char>(flags.size()));
  for (int16_t b : bounds) def += le16(static_cast<uint16_t>(b));
  // Each cell descriptor takes 20 bytes, the flags and 18 zeros for borders it does not set.
  for (uint16_t f : flags) def += le16(f) + std::string(18, '\0');
  // The stored size is one more than the bytes that follow it: two cells make 1 + 6 + 40 = 47
  // bytes and the word says 48.
  return kInTable + sprm8(0x2417, 1) + le16(0xD608) + le16(static_cast<uint16_t>(def.size() + 1)) + def + more;
}

// A document of the paragraphs, their properties in as many disk pages as they need.
DocFile tableDocument(const std::vector<Para> &paragraphs) {
  std::string text;
  for (const Para &p : paragraphs) text += p.text;
  DocFile doc = document(text);
  auto n = static_cast<uint32_t>(text.size());
  // This is the number of the paragraph page that document laid out, so the pages written below
  // take its place.
  uint32_t page = (kText + n + 511) / 512 + 1;
  std::vector<uint32_t> pageBounds{kText}, pages;
  size_t i = 0;
  uint32_t cp = kText;
  while (i < paragraphs.size()) {
    std::vector<uint32_t> bounds{cp};
    std::vector<Phe> heights;
    std::vector<std::string> papx;
    // Room already taken by the first bound. Each paragraph then needs another bound, a 13-byte
    // entry, its properties and a byte for alignment.
    size_t used = 4;
    while (i < paragraphs.size()) {
      std::string bytes = papxOf(paragraphs[i].grpprl);
      size_t add = 4 + 13 + bytes.size() + 1;
      // Stays below the 512 bytes of a page. A paragraph with just kInTable needs 4 + 13 + 7 + 1 =
      // 25 bytes, so 19 of them fit. An empty page takes its first paragraph whatever its size, so
      // the outer loop moves on each time.
      if (!papx.empty() && used + add > 500) break;
      used += add;
      cp += static_cast<uint32_t>(paragraphs[i].text.size());
      bounds.push_back(cp);
      heights.push_back(Phe{});
      papx.push_back(bytes);
      i++;
    }
    place(&doc.word, page * 512, papxPage(bounds, heights, papx, true));
    pages.push_back(page++);
    // A page ends where the next one starts, which leaves one bound more than there are pages.
    pageBounds.push_back(cp);
  }
  // Names the paragraph table again, now with the pages written here, and the page count below has
  // to agree with it.
  doc.addTable(kPairBtePapx, binTable(pageBounds, pages, true));
  doc.promised(1, static_cast<uint32_t>(pages.size()));
  return doc;
}

class TableModelTest : public ModelTest {
 protected:
  // Every property of the group's style names.
  std::vector<const Edr_Style_Property *> properties(Edr_Object *group, int32_t id) {
    std::vector<const Edr_Style_Property *> out;
    uint32_t *atoms = nullptr;
    size_t count = 0;
    EXPECT_EQ(Edr_Internal_Obj_getGroupStyles(document_, group, &atoms, &count), 0);
    const MSWord_Edr_Document *s = info_->edrDocument;
    // The last entry of the array is not a style name, so the loop stops before it. Written as a +
    // 1 < count, it also holds for a count of 0.
    for (size_t a = 0; a + 1 < count; a++)
      for (uint32_t c = 0; c < s->cacheCount; c++) {
        const MSWord_Edr_CachedRule &rule = s->cache[c];
        if (rule.atom != atoms[a]) continue;
        // A cached rule is a stretch of the shared sequences array, and each entry there is an
        // index into the pool.
        for (uint32_t k = 0; k < rule.count; k++)
          if (s->pool[s->sequences[rule.start + k]].id == id) out.push_back(&s->pool[s->sequences[rule.start + k]]);
      }
    Pal_Mem_free(atoms);
    return out;
  }
  int32_t number(Edr_Object *group, int32_t id) {
    auto found = properties(group, id);
    return found.empty() ? 0 : Edr_Style_getPropertyNumber(found[0]);
  }
  int32_t length(Edr_Object *group, int32_t id) {
    auto found = properties(group, id);
    // Gives -1 for a property that is missing, since 0 is a length that a margin can have. The
    // number and keyword helpers use 0 for that.
    return found.empty() ? -1 : Edr_Style_getPropertyLength(found[0]);
  }
  uint16_t keyword(Edr_Object *group, int32_t id) {
    auto found = properties(group, id);
    return found.empty() ? 0 : Edr_Style_getPropertyValue(found[0]);
  }
  std::vector<Edr_Object *> all(uint32_t type) {
    std::vector<Edr_Object *> out;
    groups(root_, type, &out);
    return out;
  }
};

constexpr uint16_t kRestart = msword_tc::kVertRestart, kMergedDown = msword_tc::kVertMerge;

TEST_F(TableModelTest, ATwoByTwoTableHasRowsAndCellsInOrder) {
  // The widths are the differences of the edges: 1440 - 0 = 1440 and 4320 - 1440 = 2880 twips.
  std::string end = rowEnd({0, 1440, 4320}, {0, 0});
  // Character 7 ends a cell. A row ends with a paragraph holding that character alone, whose
  // properties carry the row definition, so the cells are read before their edges are known.
  ASSERT_EQ(build(tableDocument({{"a\x07", kInTable}, {"b\x07", kInTable}, {"\x07", end},
                                 {"c\x07", kInTable}, {"d\x07", kInTable}, {"\x07", end}, {"after\r", ""}})), 0);
  EXPECT_EQ(all(msword_model::kTable).size(), 1u);
  EXPECT_EQ(all(msword_model::kTableRowGroup).size(), 1u);
  EXPECT_EQ(all(msword_model::kTableRow).size(), 2u);
  auto cells = all(msword_model::kTableCell);
  ASSERT_EQ(cells.size(), 4u);
  std::u16string texts;
  // Just the first character is taken, as a cell's text also includes its closing mark.
  for (Edr_Object *cell : cells) texts += text(cell).substr(0, 1);
  EXPECT_EQ(texts, u"abcd");
  EXPECT_EQ(length(cells[0], Edr_Style_PropertyType_Width), MSWord_twipsToLength(1440));
  EXPECT_EQ(length(cells[1], Edr_Style_PropertyType_Width), MSWord_twipsToLength(2880));
  EXPECT_EQ(keyword(cells[0], Edr_Style_PropertyType_Display), Edr_Style_PropertyValue_TableCell);
  std::vector<Edr_Object *> paragraphs;
  groups(root_, msword_model::kParagraph, &paragraphs);
  EXPECT_EQ(text(paragraphs.back()).substr(0, 5), u"after") << "the paragraph after the table is outside it";
}

TEST_F(TableModelTest, MergesSpanRowsAndColumns) {
  // Three rows merged down in the first column; the last row has one wide cell over the first two edges.
  std::string first = rowEnd({0, 1440, 2880}, {kRestart, 0}), next = rowEnd({0, 1440, 2880}, {kMergedDown, 0});
  ASSERT_EQ(build(tableDocument({{"a\x07", kInTable}, {"b\x07", kInTable}, {"\x07", first},
                                 {"\x07", kInTable}, {"c\x07", kInTable}, {"\x07", next},
                                 {"\x07", kInTable}, {"d\x07", kInTable}, {"\x07", next},
                                 {"wide\x07", kInTable}, {"\x07", rowEnd({0, 2880}, {0})}, {"after\r", ""}})), 0);
  auto cells = all(msword_model::kTableCell);
  // 2 + 2 + 2 + 1: cells covered by a vertical merge stay in the model and are marked as merged.
  ASSERT_EQ(cells.size(), 7u);
  // The first cell gets its span of 3 from rows that come after it, so the number is known only
  // once the merge has ended.
  EXPECT_EQ(number(cells[0], Edr_Style_PropertyType_WenaxTableRowSpan), 3);
  EXPECT_EQ(keyword(cells[0], Edr_Style_PropertyType_WenaxTableCellVerticalMerging),
            Edr_Style_PropertyValue_FirstVerticallyMergedCell);
  EXPECT_EQ(keyword(cells[2], Edr_Style_PropertyType_WenaxTableCellVerticalMerging),
            Edr_Style_PropertyValue_VerticallyMergedCell);
  // The table's columns come from the edges of all its rows: 0, 1440 and 2880. The last row's cell
  // from 0 to 2880 crosses the edge at 1440 and so spans two.
  EXPECT_EQ(number(cells[6], Edr_Style_PropertyType_WenaxTableColSpan), 2);
  EXPECT_EQ(number(cells[1], Edr_Style_PropertyType_WenaxTableColSpan), 0);
}

TEST_F(TableModelTest, AHorizontalMergeIsOneCellOverTheColumnsItCovers) {
  // The first row merges its first two cells (as older files store merges); the second has three cells
  // at the same edges, so that the merge spans two of the table's columns.
  constexpr uint16_t kFirst = msword_tc::kFirstMerged, kMerged = msword_tc::kMerged;
  ASSERT_EQ(build(tableDocument({{"wide\x07", kInTable},
                                 {"\x07", kInTable},
                                 {"c\x07", kInTable},
                                 {"\x07", rowEnd({0, 1440, 2880, 4320}, {kFirst, kMerged, 0})},
                                 {"a\x07", kInTable},
                                 {"b\x07", kInTable},
                                 {"c\x07", kInTable},
                                 {"\x07", rowEnd({0, 1440, 2880, 4320}, {0, 0, 0})},
                                 {"after\r", ""}})),
            0);
  auto cells = all(msword_model::kTableCell);
  // The covered cell is still counted, so the first row gives three cells as well.
  ASSERT_EQ(cells.size(), 6u);
  // The merged cell takes both widths, 1440 + 1440.
  EXPECT_EQ(length(cells[0], Edr_Style_PropertyType_Width), MSWord_twipsToLength(2880));
  EXPECT_EQ(number(cells[0], Edr_Style_PropertyType_WenaxTableColSpan), 2);
  EXPECT_EQ(keyword(cells[1], Edr_Style_PropertyType_Display), Edr_Style_PropertyValue_None)
      << "the covered cell takes no column";
  EXPECT_EQ(keyword(cells[2], Edr_Style_PropertyType_Display), Edr_Style_PropertyValue_TableCell);
  EXPECT_EQ(length(cells[2], Edr_Style_PropertyType_Width), MSWord_twipsToLength(1440));
  // A value of 0 means that the cells of the second row have no column span property.
  for (int i = 3; i < 6; i++) EXPECT_EQ(number(cells[i], Edr_Style_PropertyType_WenaxTableColSpan), 0) << i;
  // A merged cell with no first cell before it, and a first cell with nothing merged after it, stay cells.
  ASSERT_EQ(build(tableDocument({{"a\x07", kInTable},
                                 {"b\x07", kInTable},
                                 {"\x07", rowEnd({0, 1440, 2880}, {kMerged, kFirst})},
                                 {"after\r", ""}})),
            0);
  cells = all(msword_model::kTableCell);
  ASSERT_EQ(cells.size(), 2u);
  // Neither flag has a partner, so both cells keep their display and their own width.
  for (Edr_Object *cell : cells) {
    EXPECT_EQ(keyword(cell, Edr_Style_PropertyType_Display), Edr_Style_PropertyValue_TableCell);
    EXPECT_EQ(length(cell, Edr_Style_PropertyType_Width), MSWord_twipsToLength(1440));
  }
}

TEST_F(TableModelTest, APageBreakBeforeBreaksOutsideTablesOnly) {
  const std::string breakBefore = sprm8(0x2407, 1);
  ASSERT_EQ(build(tableDocument({{"plain\r", ""},
                                 {"heading\r", breakBefore},
                                 {"cell\x07", kInTable + breakBefore},
                                 {"\x07", rowEnd({0, 1440}, {0})},
                                 {"after\r", ""}})),
            0);
  std::vector<Edr_Object *> paragraphs;
  groups(root_, msword_model::kParagraph, &paragraphs);
  // The row end makes no paragraph of its own, so five entries give four paragraphs.
  ASSERT_EQ(paragraphs.size(), 4u);
  // The cell carries the same modifier as the heading, but in a table it must not break the page.
  const uint16_t expected[] = {0, Edr_Style_PropertyValue_BreakPage, 0, 0};
  for (size_t i = 0; i < paragraphs.size(); i++)
    EXPECT_EQ(keyword(paragraphs[i], Edr_Style_PropertyType_WenaxBreak), expected[i]) << i;
}

TEST_F(TableModelTest, RowHeightsAndCentredRows) {
  struct Case {
    int16_t height;
    uint16_t jc;
    bool hidden;
    int32_t margin;
  };
  // A negative height is exact, so content that does not fit is hidden; a positive one is a
  // minimum and may grow. Both give a height of 400. A centred row drops the left margin that its
  // first edge at 500 would give.
  for (const Case &c : {Case{-400, 0, true, 500}, Case{400, 1, false, 0}}) {
    std::string more = le16(0x9407) + le16(static_cast<uint16_t>(c.height)) + le16(0x5400) + le16(c.jc);
    ASSERT_EQ(build(tableDocument({{"a\x07", kInTable}, {"\x07", rowEnd({500, 2000}, {0}, more)}, {"z\r", ""}})), 0);
    auto rows = all(msword_model::kTableRow);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(length(rows[0], Edr_Style_PropertyType_Height), MSWord_twipsToLength(400));
    EXPECT_EQ(keyword(rows[0], Edr_Style_PropertyType_Overflow), c.hidden ? Edr_Style_PropertyValue_Hidden : 0);
    EXPECT_EQ(length(rows[0], Edr_Style_PropertyType_MarginLeft), MSWord_twipsToLength(c.margin));
  }
}

TEST_F(TableModelTest, AutoFormatThreeWithHeaderRowsBlackensTheFirstRow) {
  // sprmTTlp: format 3 with shading and header rows; the cells' shading is the plain one the format replaces.
  std::string tlp = le16(0x740A) + le16(3) + le16(msword_tlp::kShading | msword_tlp::kHdrRows) + le16(0xD609) +
                    std::string(1, '\x04') + le16(0x0101) + le16(0x0101);
  std::string end = rowEnd({0, 1440, 2880}, {0, 0}, tlp);
  ASSERT_EQ(build(tableDocument({{"a\x07", kInTable}, {"b\x07", kInTable}, {"\x07", end},
                                 {"c\x07", kInTable}, {"d\x07", kInTable}, {"\x07", end}, {"z\r", ""}})), 0);
  auto cells = all(msword_model::kTableCell);
  ASSERT_EQ(cells.size(), 4u);
  auto colour = [&](Edr_Object *cell) {
    auto found = properties(cell, Edr_Style_PropertyType_BackgroundColor);
    return found.empty() ? Edr_Style_Color{} : Edr_Style_getPropertyColor(found[0]);
  };
  // The first two cells are the header row, black from the format; the two after them belong to
  // the body and stay light.
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(colour(cells[i]).r, 0) << i;
    EXPECT_EQ(colour(cells[i + 2]).r, 255) << i;
  }
}

TEST_F(TableModelTest, SixtyFiveMergeRestartsImportAndCellsPastTheSixtyFourthStayOut) {
  // 65 rows, each restarting a merge at edges of its own: the 65th finds every slot busy.
  std::vector<Para> paragraphs;
  for (int16_t r = 0; r < 65; r++) {
    paragraphs.push_back({"x\x07", kInTable});
    // Row r has edges 10r and 10r + 5, so row 3 has 30 and 35. With no edges in common, none of
    // the merges continues an earlier one and each needs a slot of its own.
    paragraphs.push_back({"\x07", rowEnd({static_cast<int16_t>(10 * r), static_cast<int16_t>(10 * r + 5)}, {kRestart})});
  }
  // A row of 66 cells, two past what a row holds.
  for (int c = 0; c < 66; c++) paragraphs.push_back({"y\x07", kInTable});
  paragraphs.push_back({"\x07", rowEnd({0, 100}, {0})});
  paragraphs.push_back({"z\r", ""});
  ASSERT_EQ(build(tableDocument(paragraphs)), 0);
  auto cells = all(msword_model::kTableCell);
  // The surplus cells are still groups in the tree, and the import goes on without an error.
  ASSERT_EQ(cells.size(), 65u + 66u);
  // Index 64 is the 65th row's cell, as each of those rows has one. It is still marked as the
  // start of a merge but gets no row span, because no slot was free to count its rows.
  EXPECT_EQ(keyword(cells[64], Edr_Style_PropertyType_WenaxTableCellVerticalMerging),
            Edr_Style_PropertyValue_FirstVerticallyMergedCell);
  EXPECT_EQ(number(cells[64], Edr_Style_PropertyType_WenaxTableRowSpan), 0);
}

TEST_F(TableModelTest, NoTablesInTextOutput) {
  std::string end = rowEnd({0, 1440}, {0});
  ASSERT_EQ(build(tableDocument({{"a\x07", kInTable}, {"\x07", end}, {"z\r", ""}}), true), 0);
  // With a text output function set, the import reports text and makes no table groups, so the
  // tree is searched for them in vain.
  EXPECT_TRUE(all(msword_model::kTable).empty());
}

TEST_F(TableModelTest, CorpusInnerTableSitsInACellOfItsOuterTable) {
  std::string file = qz_test::corpusPath("doc/poi--test-data_document_innertable.doc");
  if (qz_test::corpusDir().empty() || !std::filesystem::exists(file)) GTEST_SKIP() << "no corpus";
  closeModel();
  ASSERT_EQ(Edr_create(ctx_, &document_, &root_), 0);
  ASSERT_EQ(Msword_translateDocument(ctx_, nullptr, nullptr, openFile(file, File_Flag_Read), document_, root_), 0);
  std::vector<Edr_Object *> tables;
  groups(root_, msword_model::kTable, &tables);
  ASSERT_EQ(tables.size(), 2u);
  // Depth first: the inner table comes before its outer one closes in the walk, so one holds the other.
  std::vector<Edr_Object *> inside;
  groups(tables[1], msword_model::kTable, &inside);
  std::vector<Edr_Object *> insideFirst;
  groups(tables[0], msword_model::kTable, &insideFirst);
  // Exactly one of the two holds the other: two separate tables would give 0.
  EXPECT_EQ(inside.size() + insideFirst.size(), 1u);
  std::u16string all = text(root_);
  // The letters belong to the outer table and the digits to the inner one. A before 1 and 4 before
  // F put the inner table's text in the middle of the outer one's.
  EXPECT_LT(all.find(u"A"), all.find(u"1"));
  EXPECT_LT(all.find(u"4"), all.find(u"F"));
}

}  // namespace
