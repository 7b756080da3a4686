// The piece table: the Clx with its property lists, the pieces made for a file without one, every CP and FC
// question, and 8-bit text by the language's code page.
#include <string>

#include "pal/mem.h"
#include "reader_fixture.h"
#include "text/uconv.h"

namespace {

using namespace reader_test;

// Writes small documents to a compound file through the fixture, opens them, builds the piece
// table in info_ and then puts CP and FC questions to that state. The first tests share one
// document mixing 8-bit and UTF-16 pieces, so that both step widths are exercised; later ones give
// a damaged Clx or none. A question about pieces needs load() to have returned 0, hence the ASSERT
// ahead of the queries. The language table and the 8-bit conversion need no document and run as
// plain tests.
constexpr uint32_t kCompressed = 1u << 30;

// Three pieces: five 8-bit characters at byte 1024, three UTF-16 ones at 2000, two 8-bit ones at 3000.
DocFile threePieces() {
  DocFile doc;
  doc.ccpText(10);
  // An 8-bit piece has bit 30 set in its raw fc and stores twice its byte offset: 2048 stands for
  // byte 1024 and 6000 for 3000. The UTF-16 piece stores 2000 as it is. The CPs number one more
  // than the pieces, the last being the end of the text.
  doc.addTable(kPairClx, clx({"\x03\x04", "abc"}, {0, 5, 8, 10},
                          {{kCompressed | 2048, 0}, {2000, 3}, {kCompressed | 6000, 0}}));
  return doc;
}

// An offset is the piece's start plus the distance into it, doubled in UTF-16 text: CP 7 is 2 past
// the start of its piece at CP 5, so it maps to 2000 + 2 * 2 = 2004.
TEST_F(ReaderTest, PiecesMapCharactersToTheirBytes) {
  ASSERT_EQ(load(threePieces()), 0);
  EXPECT_EQ(MSWord_pieceCount(info_), 3u);
  struct Case {
    uint32_t cp;
    long err;
    uint32_t fc;
    int unicode;
  } cases[] = {
      {0, 0, 1024, 0}, {4, 0, 1028, 0}, {5, 0, 2000, 1}, {7, 0, 2004, 1},
      {8, 0, 3000, 0}, {10, 0, 3002, 0},  // the end of the text maps past the last piece
      {11, MSWord_Err_CpNotInPiece, 0, 0},
  };
  for (const Case &c : cases) {
    uint32_t fc = 0;
    // -1 is neither answer, so a flag that was not written fails the comparison.
    int unicode = -1;
    EXPECT_EQ(cpToFc(c.cp, &fc, &unicode, info_), c.err) << c.cp;
    if (c.err != 0) continue;
    EXPECT_EQ(fc, c.fc) << c.cp;
    EXPECT_EQ(unicode, c.unicode) << c.cp;
  }
  EXPECT_EQ(cpToFc(3, nullptr, nullptr, info_), 0) << "either output may be left out";
  int unicode = -1;
  EXPECT_EQ(actualFc(kCompressed | 2048, &unicode, info_), 1024u);
  EXPECT_EQ(unicode, 0);
  EXPECT_EQ(actualFc(2000, &unicode, info_), 2000u);
  EXPECT_EQ(unicode, 1);
}

// The reverse mapping halves the distance in UTF-16 text: 2002 gives 5 + 2 / 2 = 6. 1029 (1024 +
// 5) and 2006 (2000 + 3 * 2) are the first bytes after their pieces and belong to none, because
// the pieces do not adjoin in the file.
TEST_F(ReaderTest, FileOffsetsMapBackToCharacters) {
  ASSERT_EQ(load(threePieces()), 0);
  struct Case {
    uint32_t fc;
    long err;
    uint32_t cp;
  } cases[] = {
      {1026, 0, 2}, {2002, 0, 6}, {3001, 0, 9}, {3002, 0, 10},  // the last piece takes its end
      {1029, MSWord_Err_FcNotInPiece, 0}, {2006, MSWord_Err_FcNotInPiece, 0}, {500, MSWord_Err_FcNotInPiece, 0},
  };
  for (const Case &c : cases) {
    uint32_t cp = 0;
    EXPECT_EQ(fcToCp(c.fc, &cp, info_), c.err) << c.fc;
    if (c.err == 0) {
      EXPECT_EQ(cp, c.cp) << c.fc;
    }
  }
  uint32_t cp = 99;
  // The first argument picks the piece and the offset is measured inside it: CP 6 picks the piece
  // starting at CP 5 and byte 2000, so 2004 is CP 5 + 4 / 2 = 7.
  EXPECT_EQ(getCpFromFc(6, 2004, &cp, info_), 0);
  EXPECT_EQ(cp, 7u);
  EXPECT_EQ(getCpFromFc(1, 1027, &cp, info_), 0);
  EXPECT_EQ(cp, 3u);
  // The result is 0 even when no piece is found, so only a preset value shows that the output was
  // left untouched.
  cp = 99;
  EXPECT_EQ(getCpFromFc(10, 1027, &cp, info_), 0);
  EXPECT_EQ(cp, 99u) << "no piece holds the end itself";
}

TEST_F(ReaderTest, OnlyTheNextPieceLookupTakesTheEndOfTheText) {
  ASSERT_EQ(load(threePieces()), 0);
  uint32_t start = 0, end = 0, value = 0;
  int unicode = 0;
  EXPECT_EQ(getPieceBoundsCp(6, &start, &end, &unicode, info_), 0);
  EXPECT_EQ(start, 5u);
  EXPECT_EQ(end, 8u);
  EXPECT_EQ(unicode, 1);
  EXPECT_EQ(getPieceBoundsCp(10, &start, &end, &unicode, info_), MSWord_Err_CpNotInPiece);
  // This end is the last character inside the piece, 7, whereas the bounds above give the CP after
  // it, 8.
  EXPECT_EQ(getEndOfCurrentPieceCp(6, &value, info_), 0);
  EXPECT_EQ(value, 7u);
  EXPECT_EQ(getEndOfCurrentPieceCp(10, &value, info_), MSWord_Err_NotFound);
  EXPECT_EQ(getStartOfNextPieceCp(6, &value, info_), 0);
  EXPECT_EQ(value, 8u);
  EXPECT_EQ(getStartOfNextPieceCp(10, &value, info_), 0);
  EXPECT_EQ(value, 10u);
  EXPECT_EQ(getStartOfNextPieceCp(11, &value, info_), MSWord_Err_NotFound);
  int same = -1;
  EXPECT_EQ(inSamePiece(1, 4, &same, info_), 0);
  EXPECT_EQ(same, 1);
  EXPECT_EQ(inSamePiece(1, 5, &same, info_), 0);
  EXPECT_EQ(same, 0);
  // A CP past the text is answered with "not the same piece" and a result of 0, not with an error.
  EXPECT_EQ(inSamePiece(20, 1, &same, info_), 0);
  EXPECT_EQ(same, 0);
}

TEST_F(ReaderTest, TheClxKeepsAPointerPerPropertyList) {
  ASSERT_EQ(load(threePieces()), 0);
  ASSERT_EQ(info_->prcCount, 2u);
  // The kept pointer stands on the list's 16-bit byte count, not on its first modifier, which is
  // why the bytes are read from 2 further on.
  EXPECT_EQ(readUint16NoInc(info_->prcs[0]), 2);
  EXPECT_EQ(readUint16NoInc(info_->prcs[1]), 3);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(info_->prcs[1] + 2), 3), "abc");
  // A piece whose PRM names a list the Clx does not have applies nothing; one past the text has no piece.
  EXPECT_EQ(MSWord_applyPieceProperties(6, 8, nullptr, nullptr, nullptr, nullptr, info_), 0);
  EXPECT_EQ(MSWord_applyPieceProperties(11, 8, nullptr, nullptr, nullptr, nullptr, info_), MSWord_Err_NotFound);
}

TEST_F(ReaderTest, AClxWithoutPieceTableHasNoPieces) {
  // The strings carry explicit lengths because they contain zero bytes. In the second case the
  // list claims 255 bytes, so the well-formed piece table behind it must not be reached; in the
  // third, 7 is neither the mark of a list (1) nor of the piece table (2).
  struct Case {
    const char *name;
    std::string clx;
  } cases[] = {
      {"only property lists", std::string("\x01\x02\x00xy", 5)},
      {"a property list past the end", std::string("\x01\xFF\x00xy", 5) + clx({}, {0, 4}, {{2048, 0}})},
      {"something else after the lists", std::string("\x01\x01\x00x\x07", 5)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    DocFile doc;
    doc.ccpText(4);
    doc.addTable(kPairClx, c.clx);
    // Loading still succeeds; the state has an empty piece table, and the lookups below must
    // refuse even CP 0.
    ASSERT_EQ(load(doc), 0);
    EXPECT_EQ(MSWord_pieceCount(info_), 0u);
    uint32_t value = 0;
    EXPECT_EQ(cpToFc(0, &value, nullptr, info_), MSWord_Err_CpNotInPiece);
    EXPECT_EQ(fcToCp(1024, &value, info_), MSWord_Err_FcNotInPiece);
    EXPECT_EQ(getPieceBoundsCp(0, nullptr, nullptr, nullptr, info_), MSWord_Err_CpNotInPiece);
  }
}

// n pieces take n + 1 CPs of 4 bytes and n descriptors of 8, so one piece needs 16 bytes and two
// need 28. A length of 20 fits neither, and 0 or 3 would go below zero once the closing CP is
// taken off.
TEST_F(ReaderTest, APieceTableShorterThanItsCountsIsRefused) {
  // The Pcdt's length must be 4 + 12n and lie inside the Clx; a short one never wraps into a huge count.
  struct Case {
    const char *name;
    std::string clx;
  } cases[] = {
      {"length 0", std::string("\x02", 1) + le32(0)},
      {"length 3", std::string("\x02", 1) + le32(3) + "abc"},
      {"length 20", std::string("\x02", 1) + le32(20) + std::string(20, '\0')},
      {"longer than the Clx", std::string("\x02", 1) + le32(16) + std::string(15, '\0')},
      {"no room for the length", std::string("\x02\x10\x00", 3)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    DocFile doc;
    doc.addTable(kPairClx, c.clx);
    EXPECT_EQ(load(doc), MSWord_Err_NotFound);
  }
  // A Word 6 block with no Clx takes its text range from fcMin and fcMac, so an inverted range has
  // no length to cut into pieces.
  DocFile inverted(false);
  inverted.textRange(2000, 1000);
  EXPECT_EQ(load(inverted), MSWord_Err_NotFound) << "fcMac below fcMin";
  DocFile missing;
  // The block's flags still name the table stream, but the compound file is written without it.
  missing.hasTable = false;
  missing.pair(kPairClx, 0, 21);
  EXPECT_EQ(load(missing), MSWord_Err_TableStream);
}

// 70000 characters make two full pieces and a rest of 70000 - 2 * 32768 = 4464. The text bytes
// themselves are not in the stream, since these answers come from the information block alone.
TEST_F(ReaderTest, AFileWithoutClxIsCutIntoPiecesOf32768Characters) {
  DocFile doc(false);
  doc.textRange(1024, 1024 + 70000);
  doc.ccpText(70000);
  ASSERT_EQ(load(doc), 0);
  ASSERT_EQ(MSWord_pieceCount(info_), 3u);
  EXPECT_EQ(MSWord_pieceCp(info_, 1) - MSWord_pieceCp(info_, 0), 32768u);
  EXPECT_EQ(MSWord_pieceCp(info_, 2) - MSWord_pieceCp(info_, 1), 32768u);
  EXPECT_EQ(MSWord_pieceCp(info_, 3) - MSWord_pieceCp(info_, 2), 4464u);
  uint32_t value = 0, start = 0, end = 0;
  EXPECT_EQ(cpToFc(40000, &value, nullptr, info_), 0);
  // The made pieces follow one another in the file as 8-bit text, so the mapping is plain
  // addition: 1024 + 40000.
  EXPECT_EQ(value, 41024u);
  EXPECT_EQ(fcToCp(2024, &value, info_), 0);
  EXPECT_EQ(value, 1000u);
  EXPECT_EQ(getPieceBoundsCp(40000, &start, &end, nullptr, info_), 0);
  EXPECT_EQ(start, 32768u);
  EXPECT_EQ(end, 65536u);
  // The piece walks see the text as one run.
  EXPECT_EQ(getEndOfCurrentPieceCp(5, &value, info_), 0);
  EXPECT_EQ(value, 69999u);
  EXPECT_EQ(getStartOfNextPieceCp(5, &value, info_), 0);
  EXPECT_EQ(value, 70000u);
  int same = 0;
  // CPs 0 and 69999 lie in the first and third made pieces, yet count as the same one, unlike in a
  // table read from a Clx.
  EXPECT_EQ(inSamePiece(0, 69999, &same, info_), 0);
  EXPECT_EQ(same, 1);
  // 1100 - 1024 = 76, measured from the start of the text.
  EXPECT_EQ(getCpFromFc(5, 1100, &value, info_), 0);
  EXPECT_EQ(value, 76u);
}

TEST(LanguageCodePages, EachLanguageHasItsEncoding) {
  struct Case {
    uint32_t lid;
    uint32_t encoding;
  } cases[] = {
      {1025, Uconv_Windows1256}, {1065, Uconv_Windows1256}, {1026, Uconv_Windows1251}, {1049, Uconv_Windows1251},
      {1086, Uconv_Windows1251}, {1028, Uconv_Big5},        {1029, Uconv_Windows1250}, {1060, Uconv_Windows1250},
      {1032, Uconv_Windows1253}, {1037, Uconv_Windows1255}, {1041, Uconv_ShiftJis},    {1042, Uconv_Windows949},
      {1054, Uconv_Windows874},  {1055, Uconv_Windows1254}, {1061, Uconv_Windows1257}, {1063, Uconv_Windows1257},
      {2052, Uconv_Gb},          {1033, Uconv_Windows1252}, {1040, Uconv_Windows1252}, {0, Uconv_Windows1252},
  };
  // Language 0 gets Windows-1252, like English and Italian.
  for (const Case &c : cases) EXPECT_EQ(languageIdToCodepage(c.lid), c.encoding) << c.lid;
}

// The Macintosh flag alone does not select Mac Roman: with Italian, 0x80 becomes U+00C4, but with
// Russian, 0xC0 still goes through Windows-1251 and becomes U+0410.
TEST(EightBitText, ConvertsByTheLanguagesCodePage) {
  struct Case {
    const char *name;
    int mac;
    uint32_t lid;
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {"Russian through Windows-1251", 0, 1049, "\xC0\xE1", u"\u0410\u0431"},
      {"Czech through Windows-1250", 0, 1029, "\xF8", u"\u0159"},
      {"English through Windows-1252", 0, 1033, "\x80 x", u"\u20AC x"},
      {"a Macintosh file in Italian through Mac Roman", 1, 1040, "\x80", u"\u00C4"},
      {"a Macintosh file in another language by its code page", 1, 1049, "\xC0", u"\u0410"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    MSWord_TextSpan span = {0, static_cast<uint32_t>(c.bytes.size()),
                            reinterpret_cast<const uint8_t *>(c.bytes.data())};
    char16_t *text = nullptr;
    uint32_t units = 0;
    ASSERT_EQ(convertUint8ToUnicode(&span, c.mac, c.lid, &text, nullptr, &units), 0);
    ASSERT_NE(text, nullptr);
    // Building the string from the bare pointer relies on a terminating zero, which the unit count
    // does not include.
    EXPECT_EQ(std::u16string(text), c.text);
    EXPECT_EQ(units, c.text.size());
    // The converted text belongs to the caller and is released with the Pal allocator.
    Pal_Mem_free(text);
  }
  // Nothing to convert leaves the text alone.
  char16_t marker[] = u"m";
  const uint8_t bytes[] = {'a'};
  // Two empty ranges, one of them not at 0, and a range without bytes.
  MSWord_TextSpan spans[] = {{0, 0, bytes}, {1, 1, bytes}, {0, 1, nullptr}};
  for (const MSWord_TextSpan &span : spans) {
    char16_t *text = marker;
    EXPECT_EQ(convertUint8ToUnicode(&span, 0, 1033, &text, nullptr), 0);
    // The pointer itself is compared: it must still be the caller's array, neither replaced nor
    // cleared.
    EXPECT_EQ(text, marker);
  }
}

}  // namespace
