// The DOC reader over the readable DOC files of the corpus: every table builds, the main text reads through
// the pieces, and the paragraph walk finds one paragraph per paragraph, cell and section mark.
#include <filesystem>
#include <map>
#include <set>

#include "msword/properties.h"
#include "msword/sprm.h"
#include "pal/mem.h"
#include "reader_fixture.h"

namespace {

using namespace reader_test;

// The corpus's DOC files that are neither encrypted, nor minimised fuzzer cases, nor of Word 2.
std::vector<std::string> readableDocs() {
  std::vector<std::string> out;
  std::string dir = qz_test::corpusPath("doc");
  if (qz_test::corpusDir().empty() || !std::filesystem::is_directory(dir)) return out;
  for (const auto &entry : std::filesystem::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".doc" || name.find("clusterfuzz") != std::string::npos ||
        name.find("password") != std::string::npos || name.find("word2.doc") != std::string::npos)
      continue;
    out.push_back(entry.path().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The main text as UTF-16 units, piece by piece.
long mainText(WenaxContext *ctx, wordDocInfo *info, std::u16string *out) {
  for (uint32_t cp = 0; cp < info->fib.ccpText;) {
    uint32_t start = 0, end = 0, fc = 0;
    int unicode = 0;
    long err = getPieceBoundsCp(cp, &start, &end, &unicode, info);
    if (err == 0) err = cpToFc(cp, &fc, &unicode, info);
    if (err != 0) return err;
    uint32_t count = std::min(end, info->fib.ccpText) - cp;
    uint8_t *bytes = nullptr;
    if ((err = MSWord_readStreamBytes(info->wordDocument, fc, unicode != 0 ? 2 * count : count, &bytes)) != 0)
      return err;
    if (unicode != 0) {
      for (uint32_t i = 0; i < count; i++) out->push_back(readUint16NoInc(bytes + 2 * i));
    } else {
      MSWord_TextSpan span = {0, count, bytes};
      char16_t *text = nullptr;
      uint32_t units = 0;
      err = convertUint8ToUnicode(&span, 0, info->fib.lid, &text, ctx, &units);
      if (text != nullptr) out->append(text, units);
      Pal_Mem_free(text);
    }
    Pal_Mem_free(bytes);
    if (err != 0) return err;
    cp = cp + count;
  }
  return 0;
}

// The CPs of the section marks: the last character of each section of the section table.
std::set<uint32_t> sectionMarks(wordDocInfo *info) {
  std::set<uint32_t> out;
  uint8_t *plc = nullptr;
  uint32_t lcb = info->fib.lcbPlcfSed;
  if (lcb < 4 || MSWord_readStreamBytes(info->table, info->fib.fcPlcfSed, lcb, &plc) != 0) return out;
  uint32_t sections = (lcb - 4) / 16;
  for (uint32_t i = 1; i <= sections; i++) out.insert(readUint32NoInc(plc + 4 * i) - 1);
  Pal_Mem_free(plc);
  return out;
}

// Files whose own tables disagree with their text. The bin table of Bug48075 names its paragraph pages by
// offsets that are not those of the pages' paragraphs, so that its second paragraph has no end (3843); by
// its disk page, one paragraph mark of Bug53380_3 (after a table row) lies inside the paragraph after it.
struct Disagreement {
  long err;
  uint32_t missing;
};
const std::map<std::string, Disagreement> kDisagreeing = {
    {"Bug48075", {MSWord_Err_NoParagraphEnd, 47}},
    {"Bug53380_3", {0, 1}},
};

TEST_F(ReaderTest, EveryReadableCorpusDocumentWalksInItsParagraphs) {
  std::vector<std::string> files = readableDocs();
  if (files.empty()) GTEST_SKIP() << "no corpus";
  const std::set<std::string> word6 = {"57843", "Bug49933", "Bug60936", "Word6_sections", "Word6_sections2"};
  int word97Files = 0, word6Files = 0;
  for (const std::string &file : files) {
    std::string name = std::filesystem::path(file).stem().string();
    name = name.substr(name.find("document_") + 9);
    SCOPED_TRACE(name);
    ASSERT_EQ(open(file), 0);
    EXPECT_EQ(info_->fib.wIdent, word6.count(name) != 0 ? MSWord_Word6Ident : MSWord_Word97Ident);
    (MSWord_isWord97(info_) ? word97Files : word6Files)++;
    ASSERT_EQ(buildPieceTable(info_), 0);
    ASSERT_EQ(buildBte(info_), 0);
    std::u16string text;
    ASSERT_EQ(mainText(ctx_, info_, &text), 0);
    ASSERT_EQ(text.size(), info_->fib.ccpText);
    // A page break (0x0C) inside a paragraph is no mark; a section's last character is.
    std::set<uint32_t> sectionEnds = sectionMarks(info_);
    uint32_t marks = 0;
    for (uint32_t i = 0; i < text.size(); i++)
      marks += text[i] == 0x0D || text[i] == 0x07 || (text[i] == 0x0C && sectionEnds.count(i) != 0);
    uint32_t paragraphs = 0;
    long err = 0;
    uint32_t cp = 0;
    while (cp < info_->fib.ccpText) {
      uint32_t limit = 0;
      if ((err = getParagraphLimitCp(cp, &limit, info_)) != 0) break;
      ASSERT_GT(limit, cp);
      paragraphs++;
      cp = limit;
    }
    auto known = kDisagreeing.find(name);
    if (known != kDisagreeing.end()) {
      EXPECT_EQ(err, known->second.err);
      EXPECT_EQ(paragraphs + known->second.missing, marks);
      continue;
    }
    EXPECT_EQ(err, 0) << "at " << cp << " of " << info_->fib.ccpText;
    EXPECT_EQ(paragraphs, marks);
  }
  EXPECT_EQ(word97Files, 60);
  EXPECT_EQ(word6Files, 5);
}

// Applies every CHPX and PAPX of the disk pages to fresh records; the count of each kind goes to the tally.
void applyEveryPage(wordDocInfo *info, uint32_t *chpxs, uint32_t *papxs) {
  const uint32_t papxEntry = MSWord_isWord97(info) ? 13 : 7;
  for (int papx = 0; papx < 2; papx++) {
    uint32_t count = papx != 0 ? info->papxCount : info->chpxCount;
    const uint8_t *pages = papx != 0 ? info->papxPages : info->chpxPages;
    const uint32_t entry = papx != 0 ? papxEntry : 1;
    for (uint32_t i = 0; i < count; i++) {
      const uint8_t *page = pages + static_cast<size_t>(MSWord_FkpBytes) * i;
      uint32_t runs = std::min<uint32_t>(page[MSWord_FkpBytes - 1], (MSWord_FkpBytes - 5) / (4 + entry));
      for (uint32_t r = 0; r < runs; r++) {
        uint8_t offset = page[4 * (runs + 1) + entry * r];
        if (offset == 0) continue;
        SCOPED_TRACE(testing::Message() << (papx != 0 ? "PAPX" : "CHPX") << " of page " << i << ", run " << r);
        CHP chp;
        PAP pap;
        TAP tap;
        initCHP(&chp);
        initPAP(&pap);
        initTAP(&tap);
        EXPECT_EQ(MSWord_Sprm_applyUpxList(nullptr, papx != 0 ? &pap : nullptr, papx != 0 ? nullptr : &chp, &tap,
                                           nullptr, papx != 0 ? UpxList_Papx : UpxList_Chpx, page + 2 * offset, info),
                  0);
        (papx != 0 ? *papxs : *chpxs) += 1;
      }
    }
  }
}

TEST_F(ReaderTest, EveryDiskPagePropertyListOfTheCorpusApplies) {
  std::vector<std::string> files = readableDocs();
  if (files.empty()) GTEST_SKIP() << "no corpus";
  uint32_t chpxs = 0, papxs = 0;
  for (const std::string &file : files) {
    SCOPED_TRACE(file);
    ASSERT_EQ(open(file), 0);
    ASSERT_EQ(buildPieceTable(info_), 0);
    ASSERT_EQ(buildBte(info_), 0);
    applyEveryPage(info_, &chpxs, &papxs);
  }
  RecordProperty("chpx", static_cast<int>(chpxs));
  RecordProperty("papx", static_cast<int>(papxs));
  EXPECT_GT(chpxs, 1000u);
  EXPECT_GT(papxs, 1000u);
}

TEST_F(ReaderTest, EveryPieceListOfAComplexDocumentApplies) {
  std::string file = qz_test::corpusPath("doc/poi--test-data_document_Bug33519.doc");
  if (qz_test::corpusDir().empty() || !std::filesystem::exists(file)) GTEST_SKIP() << "no corpus";
  ASSERT_EQ(open(file), 0);
  ASSERT_EQ(buildPieceTable(info_), 0);
  ASSERT_GT(info_->prcCount, 0u);
  RecordProperty("prc", static_cast<int>(info_->prcCount));
  for (uint32_t i = 0; i < info_->prcCount; i++) {
    SCOPED_TRACE(i);
    SEP sep;
    PAP pap;
    CHP chp;
    TAP tap;
    initSEP(&sep);
    initPAP(&pap);
    initCHP(&chp);
    initTAP(&tap);
    for (int32_t kind : {UpxList_ParagraphList, UpxList_CharacterList, UpxList_SectionList})
      EXPECT_EQ(MSWord_Sprm_applyUpxList(&sep, &pap, &chp, &tap, nullptr, kind, info_->prcs[i], info_), 0);
  }
}

}  // namespace
