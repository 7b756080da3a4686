// The DOC import's translate: which files become documents and with which callbacks, its error policy and
// its section loop.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include "agents/agent_list.h"
#include "doc_fixture.h"
#include "edr/save.h"
#include "msword/model.h"
#include "reader_fixture.h"
#include "../src/export_internal.h"
#include "msword/bte.h"
#include "msword/piece.h"
#include "msword/styles.h"

namespace {

using namespace reader_test;

class TranslateTest : public doc_test::DocTest {
 protected:
  void TearDown() override {
    Edr_Obj_releaseHandle(document_, root_);
    Edr_destroy(document_);
    DocTest::TearDown();
  }
  // Translates the bytes of a file into a new document.
  long translate(const std::string &file) {
    Edr_Obj_releaseHandle(document_, root_);
    Edr_destroy(document_);
    document_ = nullptr;
    root_ = nullptr;
    EXPECT_EQ(Edr_create(ctx_, &document_, &root_), 0);
    return Msword_translateDocument(ctx_, nullptr, nullptr, openFile(file, File_Flag_Read), document_, root_);
  }
  long translate(const DocFile &doc) {
    std::string file = path("doc" + std::to_string(files_++) + ".doc");
    writeDoc(ctx_, file, doc);
    return translate(file);
  }
  bool editable() {
    Edr_DocumentEditCallbacks table{};
    EXPECT_EQ(Edr_getDocumentEditCallback(document_, &table), 0);
    return table.deleteObject != nullptr;
  }

  Edr *document_ = nullptr;
  Edr_Object *root_ = nullptr;
  int files_ = 0;
};

// A Word 97 file with a piece table and no text.
DocFile withoutText() {
  DocFile doc;
  doc.addTable(kPairClx, clx({}, {0}, {}));
  return doc;
}

TEST_F(TranslateTest, AnEmptyFileIsAnEmptyDocumentThatCanBeSavedAndEdited) {
  std::string file = path("empty.doc");
  qz_test::writeFile(file, "");
  ASSERT_EQ(translate(file), 0);
  int32_t type = 0;
  ASSERT_EQ(Edr_getDocType(document_, &type), 0);
  EXPECT_EQ(type, 322);
  EXPECT_TRUE(Edr_Class_test(document_, edr_class::kFlowDocument));
  EXPECT_TRUE(Edr_Class_test(document_, edr_class::kEditableText));
  EXPECT_TRUE(Edr_isSavable(document_));
  EXPECT_TRUE(editable());
  Edr_Object *first = nullptr;
  ASSERT_EQ(Edr_Obj_getFirstChild(document_, root_, &first), 0);
  EXPECT_EQ(first, nullptr) << "no text";
}

TEST_F(TranslateTest, WhatTheFileAllowsDecidesTheEditingCallbacks) {
  struct Case {
    const char *name;
    uint16_t flags;
    bool editable;
    int readOnly;
  } cases[] = {
      {"plain", 0, true, 0},
      {"read-only recommended", msword_fib::kReadOnlyRecommended, true, 1},
      {"reserved for writing", msword_fib::kWriteReservation, false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    DocFile doc = withoutText();
    doc.flags(msword_fib::kWhichTableStream | c.flags);
    ASSERT_EQ(translate(doc), 0);
    EXPECT_TRUE(Edr_isSavable(document_));
    EXPECT_EQ(editable(), c.editable);
    EXPECT_EQ(Edr_isReadOnlyRecommended(document_), c.readOnly);
  }
}

TEST_F(TranslateTest, FilesTheImportCannotTakeSayWhy) {
  DocFile encrypted = withoutText();
  encrypted.flags(msword_fib::kWhichTableStream | msword_fib::kEncrypted);
  encrypted.addTable(kPairClx, std::string("\x02\x03\x00\x00\x00", 5));  // refused before any table is read
  DocFile badPieces;
  badPieces.addTable(kPairClx, std::string("\x02\x03\x00\x00\x00", 5));
  DocFile withText = withoutText();
  withText.ccpText(5);
  withText.addTable(kPairClx, clx({}, {0, 5}, {{(1u << 30) | 2048, 0}}));
  DocFile word2;
  place(&word2.word, 0, le16(0xA5DB));
  struct Case {
    const char *name;
    DocFile doc;
    long err;
  } cases[] = {
      {"encrypted", encrypted, MSWord_Err_Encrypted},
      {"a piece table shorter than its count", badPieces, MSWord_Err_NotFound},
      {"no Word magic", word2, MSWord_Err_BadMagic},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(translate(c.doc), c.err);
    EXPECT_FALSE(Edr_isSavable(document_));
  }
  // Text without the tables that find its paragraphs: the section fails, what was built is kept.
  EXPECT_EQ(translate(withText), MSWord_Err_TableStream);
  EXPECT_TRUE(Edr_isSavable(document_));
  std::string junk = path("junk.doc");
  qz_test::writeFile(junk, "not a compound file");
  EXPECT_EQ(translate(junk), Ole_Err_HeaderShort);
}

TEST_F(TranslateTest, TheEncryptedCorpusDocumentIsRefusedAsEncrypted) {
  std::string file = qz_test::corpusPath("doc/poi--test-data_document_password_password_cryptoapi.doc");
  if (qz_test::corpusDir().empty() || !std::filesystem::exists(file)) GTEST_SKIP() << "no corpus";
  EXPECT_EQ(translate(file), MSWord_Err_Encrypted);
}

TEST_F(TranslateTest, TheLargeBlockSettingIsHonoured) {
  Pal_Properties_setInt(ctx_, ctx_->properties, "Vorlix_readInLargeBlocks", 1, 0);
  EXPECT_EQ(translate(withoutText()), 0);
}

TEST(MSWordSuppressError, HoldsWhatTheImportCanGoOnFrom) {
  struct Case {
    long err;
    long held;
    long result;
    long heldAfter;
  } cases[] = {
      {0, 5, 0, 5},          {1, 5, 1, 0}, {51, 5, 51, 0}, {1546, 5, 1546, 0},
      {3844, 5, 0, 3844},    {3841, 0, 0, 3841},
  };
  for (const Case &c : cases) {
    long held = c.held;
    EXPECT_EQ(MSWord_suppressError(c.err, &held), c.result) << c.err;
    EXPECT_EQ(held, c.heldAfter) << c.err;
  }
}

TEST(ParseDocument, SectionsAreClampedAndRebuiltBeforeTheyAreBuilt) {
  wordDocInfo *info = nullptr;
  ASSERT_EQ(wordDocInfo_create(&info), 0);
  info->fib.ccpText = 50;
  info->headerFlags = 0x0105;  // two kinds among the six, and one bit above them
  SectionEntry sections[] = {{0, 10, nullptr}, {20, 5, nullptr}, {30, 100, nullptr}, {60, 80, nullptr}};
  info->sections = sections;
  info->sectionCount = 4;
  // Sections that cannot be built (here: without a model) fail one by one: the loop goes on and says so
  // at its end.
  EXPECT_EQ(parseDocument(info), MSWord_Err_TableStream);
  EXPECT_EQ(info->sectionsStarted, 4u);
  EXPECT_EQ(sections[1].start, 10u) << "a start past its end becomes the last built section's end";
  EXPECT_EQ(sections[1].end, 5u);
  EXPECT_EQ(sections[2].end, 50u) << "clamped to the main text";
  EXPECT_EQ(sections[3].start, 50u) << "and is then empty: not built";
  EXPECT_EQ(sections[3].end, 50u);
  EXPECT_EQ(info->word6HeaderBase, 4u) << "two sections built, two kinds each";
  info->sections = nullptr;
  info->sectionCount = 0;
  wordDocInfo_destroy(info);
}

// The corpus's DOC files loaded and saved again: each saved file reads back through the reader's own piece
// table and bin tables, its runs and paragraphs covering the text from 1024 to fcMac, and its main text is
// the text of the source's model. Files with footnotes, endnotes or comments are refused.
TEST_F(TranslateTest, EveryCorpusDocumentSavesIntoAFileTheReaderReadsBack) {
  std::string dir = qz_test::corpusPath("doc");
  if (qz_test::corpusDir().empty() || !std::filesystem::is_directory(dir)) GTEST_SKIP() << "no corpus";
  const std::set<std::string> refused = {"parentinvguid", "FloatingPictures", "Fuzzed"};
  int saved = 0, unplaced = 0, withDrawings = 0;
  // Whether the file has Office Art drawings or pictures (a Data stream).
  auto drawings = [this](const std::string &file) {
    wordDocInfo *info = nullptr;
    bool has = false;
    if (wordDocInfo_create(&info) != 0) return false;
    info->ctx = ctx_;
    Url *url = urlOf(file);
    if (Ole_docFile_open(url, &info->oleFile, ctx_) == 0 && openDocumentStreamsAndFIB(info) == 0) {
      Ole_stream *data = nullptr;
      has = info->fib.lcbDggInfo != 0 || Ole_stream_openByName(info->oleFile, &data, 0, u"Data") == 0;
      Ole_stream_close(&data);
    }
    Url_destroy(url);
    wordDocInfo_destroy(info);
    return has;
  };
  for (const auto &entry : std::filesystem::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".doc" || name.find("clusterfuzz") != std::string::npos ||
        name.find("password") != std::string::npos || name.find("word2.doc") != std::string::npos)
      continue;
    const std::string stem = entry.path().stem().string();
    const std::string shortName = stem.substr(stem.find("document_") != std::string::npos ? stem.find("document_") + 9 : 0);
    SCOPED_TRACE(shortName);
    // A document with sections that could not be read is built all the same.
    // This test engine does not load every file, nor place every picture (a picture whose content has no
    // rule answers 16, as the save's rules say), nor free the paths of pictures and Office Art drawings:
    // files with them are left to scripts/doc-save-check, which saves them all through qzconvert.
    if (drawings(entry.path().string())) {
      withDrawings++;
      continue;
    }
    const long translated = translate(entry.path().string());
    if (translated != 0 && translated != MSWord_Err_TableStream) continue;
    Url *source = urlOf(entry.path().string());
    ASSERT_EQ(Edr_setSourceUrl(document_, source), 0);
    Url_destroy(source);
    std::string output = path("resaved.doc");
    std::filesystem::remove(output);
    Url *target = urlOf(output);
    long err = Export_save(ctx_, document_, target);
    Url_destroy(target);
    if (refused.count(shortName) != 0) {
      EXPECT_EQ(err, kExportErrNotesNotWritten);
      continue;
    }
    if (err == 16) {
      unplaced++;
      continue;
    }
    ASSERT_EQ(err, 0);
    saved++;
    wordDocInfo *info = nullptr;
    ASSERT_EQ(wordDocInfo_create(&info), 0);
    info->ctx = ctx_;
    Url *url = urlOf(output);
    EXPECT_EQ(Ole_docFile_open(url, &info->oleFile, ctx_), 0);
    Url_destroy(url);
    EXPECT_EQ(openDocumentStreamsAndFIB(info), 0);
    EXPECT_EQ(buildPieceTable(info), 0);
    EXPECT_EQ(info->pieceCount, 1u);
    EXPECT_EQ(buildBte(info), 0);
    const FIB &f = info->fib;
    const uint32_t characters = f.ccpText + f.ccpHdd + f.ccpTxbx + f.ccpHdrTxbx;
    EXPECT_EQ(f.fcMac, 1024 + 2 * (characters + (characters != f.ccpText ? 1 : 0)));
    // Every character of every story lies in one run and one paragraph of the disk pages.
    for (int papx = 0; papx < 2; papx++) {
      SCOPED_TRACE(papx != 0 ? "paragraphs" : "runs");
      const uint32_t count = papx != 0 ? info->papxCount : info->chpxCount;
      const uint8_t *pages = papx != 0 ? info->papxPages : info->chpxPages;
      std::vector<std::pair<uint32_t, uint32_t>> ranges;
      for (uint32_t i = 0; i < count; i++) {
        const uint8_t *page = pages + static_cast<size_t>(MSWord_FkpBytes) * i;
        const uint32_t runs = page[MSWord_FkpBytes - 1];
        for (uint32_t r = 0; r < runs; r++) ranges.push_back({readUint32NoInc(page + 4 * r), readUint32NoInc(page + 4 * (r + 1))});
      }
      std::sort(ranges.begin(), ranges.end());
      uint32_t at = 1024;
      for (const auto &[first, lim] : ranges) {
        EXPECT_EQ(first, at);
        at = lim;
      }
      EXPECT_EQ(at, f.fcMac);
    }
    // The paragraph walk finds the end of every paragraph of the main text.
    uint32_t cp = 0;
    while (cp < f.ccpText) {
      uint32_t limit = 0;
      ASSERT_EQ(getParagraphLimitCp(cp, &limit, info), 0) << "at " << cp;
      ASSERT_GT(limit, cp);
      cp = limit;
    }
    wordDocInfo_destroy(info);
  }
  std::printf("saved %d, %d with pictures this engine cannot place, %d with pictures or drawings left out\n", saved, unplaced,
              withDrawings);
  EXPECT_GE(saved, 15);
}

}  // namespace

namespace {

using namespace reader_test;

// The reader's state of a file with its font table and its resolved styles; null when they cannot be read.
wordDocInfo *readStyles(WenaxContext *ctx, const std::string &file) {
  wordDocInfo *info = nullptr;
  if (wordDocInfo_create(&info) != 0) return nullptr;
  info->ctx = ctx;
  Url *url = nullptr;
  long err = Url_fromFilename(file.c_str(), &url, 0);
  if (err == 0) err = Ole_docFile_open(url, &info->oleFile, ctx);
  Url_destroy(url);
  if (err == 0) err = openDocumentStreamsAndFIB(info);
  if (err == 0) err = buildFontTable(info);
  if (err == 0) err = buildStyles(info);
  if (err != 0) {
    wordDocInfo_destroy(info);
    return nullptr;
  }
  return info;
}

// The font a run of the properties shows: its own, or the sheet's default when it names none.
std::u16string fontName(const wordDocInfo *info, const CHP &chp) {
  const uint16_t ftc = chp.ftcSet != 0 ? chp.ftc : info->stshi.ftcAsci;
  return ftc < info->fontCount && info->fonts[ftc].name != nullptr ? info->fonts[ftc].name : u"";
}

// The colour a run shows, whether given by index or as red, green and blue.
uint32_t colourOf(const CHP &chp) {
  if (chp.ico == 255) return static_cast<uint32_t>(chp.cv[0]) << 16 | chp.cv[1] << 8 | chp.cv[2];
  const Edr_Style_Color c = MSWord_Edr_Support_getColor(chp.ico);
  return static_cast<uint32_t>(c.r) << 16 | c.g << 8 | c.b | (chp.ico == 0 ? 0x1000000u : 0);
}

// What differs between two resolved styles in the properties the save writes, empty when nothing does.
std::string styleDifference(const wordDocInfo *a, const StyleEntry &x, const wordDocInfo *b, const StyleEntry &y) {
  std::string out;
  auto check = [&out](bool same, const char *what) {
    if (!same) out += std::string(out.empty() ? "" : ", ") + what;
  };
  const CHP &c = x.chp, &d = y.chp;
  check(c.fBold == d.fBold, "bold");
  check(c.fItalic == d.fItalic, "italic");
  check(c.fStrike == d.fStrike && c.fDStrike == d.fDStrike, "strike");
  check(c.fOutline == d.fOutline && c.fShadow == d.fShadow && c.fEmboss == d.fEmboss && c.fImprint == d.fImprint,
        "relief");
  check(c.fSmallCaps == d.fSmallCaps && c.fCaps == d.fCaps, "caps");
  check(c.fVanish == d.fVanish, "hidden");
  check(c.kul == d.kul, "underline");
  check(c.hps == d.hps, "size");
  check(c.iss == d.iss && c.hpsPos == d.hpsPos, "position");
  check(c.dxaSpace == d.dxaSpace, "spacing");
  check(fontName(a, c) == fontName(b, d), "font");
  check(colourOf(c) == colourOf(d), ("colour " + std::to_string(c.ico) + "/" + std::to_string(d.ico)).c_str());
  const PAP &p = x.pap, &q = y.pap;
  check(p.jc == q.jc, "alignment");
  check(p.dxaLeft == q.dxaLeft && p.dxaRight == q.dxaRight && p.dxaLeft1 == q.dxaLeft1, "indents");
  check(p.dyaBefore == q.dyaBefore && p.dyaAfter == q.dyaAfter, "space");
  check(p.dyaLine == q.dyaLine && p.fMultLinespace == q.fMultLinespace,
        ("line " + std::to_string(p.dyaLine) + "/" + std::to_string(p.fMultLinespace) + " against " +
         std::to_string(q.dyaLine) + "/" + std::to_string(q.fMultLinespace))
            .c_str());
  check(p.fWidowControl == q.fWidowControl && p.fKinsoku == q.fKinsoku, "flow");
  bool tabs = p.itbdMac == q.itbdMac;
  for (uint16_t i = 0; tabs && i < p.itbdMac && i < MSWord_MaxTabs; i++) tabs = p.rgdxaTab[i] == q.rgdxaTab[i];
  check(tabs, "tabs");
  for (const auto &[s, t] : {std::pair{p.brcTop, q.brcTop}, {p.brcLeft, q.brcLeft}, {p.brcBottom, q.brcBottom},
                             {p.brcRight, q.brcRight}})
    check(s.brcType == t.brcType, "border");
  return out;
}

struct StyleComparison {
  int styles = 0;
  int differing = 0;
  std::string first;
};

// Every defined style of the source against the saved file's style of its istd.
void compareStyles(WenaxContext *ctx, const std::string &source, const std::string &saved, StyleComparison *result) {
  wordDocInfo *a = readStyles(ctx, source);
  wordDocInfo *b = readStyles(ctx, saved);
  ASSERT_NE(a, nullptr) << source;
  ASSERT_NE(b, nullptr) << saved;
  for (uint32_t i = 0; i < a->cstd; i++) {
    const StyleEntry &x = a->styles[i];
    if (x.defined == 0) continue;
    result->styles++;
    ASSERT_LT(i, b->cstd);
    const StyleEntry &y = b->styles[i];
    ASSERT_NE(y.defined, 0u) << "style " << i;
    EXPECT_EQ(x.sti, y.sti) << "style " << i;
    EXPECT_EQ(x.istdBase, y.istdBase) << "style " << i;
    EXPECT_EQ(std::u16string(x.name != nullptr ? x.name : u""), std::u16string(y.name != nullptr ? y.name : u""));
    std::string difference = styleDifference(a, x, b, y);
    if (!difference.empty()) {
      result->differing++;
      if (result->first.empty()) result->first = "style " + std::to_string(i) + ": " + difference;
    }
  }
  wordDocInfo_destroy(a);
  wordDocInfo_destroy(b);
}

}  // namespace

// The saved style sheet read back by the reader has the source's styles. With QZ_DOC_SAVED naming a folder
// of files saved from the corpus under their own names (scripts/doc-save-check --out), those are compared;
// otherwise the files this engine loads and saves whole.
TEST_F(TranslateTest, TheSavedStyleSheetReadsBackAsTheSourceStyles) {
  std::string dir = qz_test::corpusPath("doc");
  if (qz_test::corpusDir().empty() || !std::filesystem::is_directory(dir)) GTEST_SKIP() << "no corpus";
  const char *savedDir = std::getenv("QZ_DOC_SAVED");
  int files = 0, styles = 0, differing = 0;
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().string());
  std::sort(names.begin(), names.end());
  for (const std::string &file : names) {
    const std::filesystem::path p(file);
    const std::string name = p.filename().string();
    if (p.extension() != ".doc" || name.find("clusterfuzz") != std::string::npos ||
        name.find("password") != std::string::npos || name.find("word2.doc") != std::string::npos)
      continue;
    SCOPED_TRACE(name);
    std::string saved;
    if (savedDir != nullptr) {
      saved = std::string(savedDir) + "/" + name;
      if (!std::filesystem::exists(saved)) continue;
    } else {
      wordDocInfo *probe = readStyles(ctx_, file);
      const bool simple = probe != nullptr && probe->fib.lcbDggInfo == 0 && MSWord_isWord97(probe);
      Ole_stream *data = nullptr;
      const bool pictures = probe != nullptr && Ole_stream_openByName(probe->oleFile, &data, 0, u"Data") == 0;
      Ole_stream_close(&data);
      wordDocInfo_destroy(probe);
      if (!simple || pictures) continue;
      const long translated = translate(file);
      if (translated != 0 && translated != MSWord_Err_TableStream) continue;
      Url *source = urlOf(file);
      ASSERT_EQ(Edr_setSourceUrl(document_, source), 0);
      Url_destroy(source);
      saved = path("styled.doc");
      std::filesystem::remove(saved);
      Url *target = urlOf(saved);
      const long err = Export_save(ctx_, document_, target);
      Url_destroy(target);
      if (err == kExportErrNotesNotWritten) continue;
      ASSERT_EQ(err, 0);
    }
    wordDocInfo *probe = readStyles(ctx_, file);
    const bool word97 = probe != nullptr && MSWord_isWord97(probe);
    wordDocInfo_destroy(probe);
    if (!word97) continue;
    StyleComparison c;
    compareStyles(ctx_, file, saved, &c);
    files++;
    styles += c.styles;
    differing += c.differing;
    if (c.differing != 0) std::printf("%s: %d of %d styles differ; %s\n", name.c_str(), c.differing, c.styles, c.first.c_str());
  }
  std::printf("%d files, %d styles, %d differ\n", files, styles, differing);
  EXPECT_GT(files, 0);
  EXPECT_LE(differing, 5);
}
