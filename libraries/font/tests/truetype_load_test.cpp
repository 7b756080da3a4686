// The sfnt loader: errors over small fontTools-made fonts, packaged ".EF1" fonts, the cmap record choice,
// OS/2 weights and code pages, kern subtable choice, names and style from the name table, collection headers
// and fonts cut short at every length.
#include <cstring>

#include "font/font_errors.h"
#include "font/font_lang.h"
#include "font/font_stream.h"
#include "font/font_truetype.h"
#include "font_test_support.h"

using namespace font_test;

namespace {

// Two ways to run the loader directly, on a file with a chosen kind and record preference or on
// bytes in memory. Both put the object they create into loaded_ even when loading fails, so no
// test here destroys one itself.
class TrueTypeLoad : public FontTest {
 protected:
  // Loads the first font of a file with the loader alone: no name table, so OS/2 gives the weight.
  Font_Object *loadRaw(const std::string &path, int32_t kind, int32_t preferred, long *err) {
    Font_Object *f = nullptr;
    EXPECT_EQ(Font_Object_create(ctx_, kind, 0, nullptr, &f), 0);
    // Set before the stream is opened, so an object whose stream or load fails already has the
    // destroy function of its kind.
    f->destroy = Font_TrueType_destroyObject;
    UrlPtr url(fileUrl(path));
    *err = Font_Stream_create(ctx_, url.get(), nullptr, 0, Font_Stream_BigEndian, &f->stream);
    // The loader runs only on a stream that opened. The object is returned in either case, so
    // callers check *err before they use it.
    if (*err == 0) *err = Font_TrueType_loadFont(f, 0, preferred);
    loaded_.push_back(f);
    return f;
  }
  // The same over bytes in memory.
  long loadBytes(const std::string &bytes, Font_Object **out) {
    File *file = nullptr;
    uint32_t flags = 0;
    // The extra byte keeps the request above zero for the empty prefix that the cut-short test
    // begins with.
    auto *copy = static_cast<uint8_t *>(Pal_Mem_malloc(bytes.size() + 1));
    memcpy(copy, bytes.data(), bytes.size());
    long err = File_openMemFss(copy, bytes.size(), 1, File_Flag_Read, &file, &flags, ctx_);
    // On this path *out keeps the value the caller gave it.
    if (err != 0) return err;
    Font_Object *f = nullptr;
    EXPECT_EQ(Font_Object_create(ctx_, Font_Kind_Embedded, 0, nullptr, &f), 0);
    f->destroy = Font_TrueType_destroyObject;
    EXPECT_EQ(Font_Stream_create(ctx_, nullptr, file, bytes.size(), Font_Stream_BigEndian, &f->stream), 0);
    loaded_.push_back(f);
    *out = f;
    // *out is already set here, so a refused font still reaches the caller; only the returned code
    // tells whether it may be used.
    return Font_TrueType_loadFont(f, 0, Font_Prefer_Unicode);
  }
};

TEST_F(TrueTypeLoad, RefusesBadFontsWithTheirCodes) {
  // The unitsPerEm cases stand on both sides of each limit: 16 and 16384 load, 15 and 16385 are
  // refused. kern_short_count.ttf loads with 0 because its bad count only shows when kerning is
  // first applied, as the next test checks.
  const struct {
    const char *file;
    long error;
  } cases[] = {
      {"ttcf.ttf", Font_Err_Unsupported},      {"upem15.ttf", Font_Err_BadHead},
      {"upem16385.ttf", Font_Err_BadHead},     {"upem16.ttf", 0},
      {"upem16384.ttf", 0},                    {"xmin_above_xmax.ttf", Font_Err_BadHead},
      {"loca_format2.ttf", Font_Err_BadHead},  {"records_05.ttf", Font_Err_NoCmap},
      {"kern_short_count.ttf", 0},             {"cmap6.ttf", 0},
  };
  for (const auto &c : cases) {
    long err = 0;
    loadOne(fixture(c.file), &err);
    EXPECT_EQ(err, c.error) << c.file;
  }
}

// Loading succeeds and the error comes from applyKerns, on the second call as on the first.
TEST_F(TrueTypeLoad, AShortKernPairCountIsRefusedOnFirstUse) {
  Font_Object *f = loadOne(fixture("kern_short_count.ttf"));
  ASSERT_NE(f, nullptr);
  uint16_t glyphs[2] = {1, 2}, cells[2] = {0, 0}, advances[2] = {0, 0};
  EXPECT_EQ(f->methods.applyKerns(f, glyphs, 2, 0, cells, advances), Font_Err_KernCount);
  // The failure must not swap in Font_Object_applyKerns, which answers 0 for fonts without usable
  // kerning and would hide the error from later calls.
  EXPECT_EQ(f->methods.applyKerns, Font_TrueType_applyKerns);  // tried again next time
  EXPECT_EQ(f->methods.applyKerns(f, glyphs, 2, 0, cells, advances), Font_Err_KernCount);
}

TEST_F(TrueTypeLoad, APackagedVersionLoadsLikeTheFontItCameFrom) {
  const std::string original = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
  std::string bytes = readFile(original);
  // The memcpy below overwrites the first four bytes in place, so the string must not be empty.
  ASSERT_FALSE(bytes.empty());
  // Only the leading version tag changes; the rest of the file, table offsets included, stays byte
  // for byte the same.
  memcpy(bytes.data(), ".EF1", 4);
  std::string packaged = tempDir("ef1") + "/libsans.ef1";
  writeFile(packaged, bytes);
  long errA = 0, errB = 0;
  // The original is loaded as a packaged font too, without its name table, so both sides take
  // their style from OS/2 and can be compared.
  Font_Object *a = loadRaw(original, Font_Kind_Packaged, Font_Prefer_Unicode, &errA);
  // loadOne is given no kind, so the kind checked below has to come from the file itself.
  Font_Object *b = loadOne(packaged, &errB);
  ASSERT_EQ(errA, 0);
  ASSERT_EQ(errB, 0);
  EXPECT_EQ(b->kind, Font_Kind_Packaged);
  EXPECT_EQ(b->names, nullptr);  // packaged fonts take their names from the map
  EXPECT_EQ(a->unitsPerEm, b->unitsPerEm);
  EXPECT_EQ(a->glyphCount, b->glyphCount);
  EXPECT_EQ(a->styleAttributes, b->styleAttributes);
  EXPECT_EQ(a->ascent, b->ascent);
  EXPECT_EQ(a->descent, b->descent);
  EXPECT_EQ(a->averageWidth, b->averageWidth);
  EXPECT_EQ(memcmp(&a->bbox, &b->bbox, sizeof a->bbox), 0);
  EXPECT_EQ(memcmp(a->codePageRanges, b->codePageRanges, sizeof a->codePageRanges), 0);
  EXPECT_TRUE(Font_Lang_equal(a->language, b->language));
  std::u16string all(0x10000, u'\0');
  for (uint32_t c = 0; c < 0x10000; c++) all[c] = static_cast<char16_t>(c);
  EXPECT_EQ(mapAll(a, all), mapAll(b, all));
  std::vector<uint16_t> ids(a->glyphCount), cells(a->glyphCount, 0), advA(a->glyphCount), advB(a->glyphCount);
  std::vector<int16_t> lsbA(a->glyphCount), lsbB(a->glyphCount);
  // Asks for each glyph id once, so the two fonts' complete advance and bearing arrays are
  // compared.
  for (size_t g = 0; g < ids.size(); g++) ids[g] = static_cast<uint16_t>(g);
  auto n = static_cast<int32_t>(ids.size());
  ASSERT_EQ(a->methods.getWidths(a, ids.data(), n, 0, cells.data(), lsbA.data(), advA.data(), nullptr), 0);
  ASSERT_EQ(b->methods.getWidths(b, ids.data(), n, 0, cells.data(), lsbB.data(), advB.data(), nullptr), 0);
  EXPECT_EQ(advA, advB);
  EXPECT_EQ(lsbA, lsbB);
  std::filesystem::remove_all(std::filesystem::path(packaged).parent_path());
}

// With the Unicode preference the (0,3) record wins over (3,1); without it (3,1) wins. Where there
// is no platform 0 record, (3,10) is taken before (3,1).
TEST_F(TrueTypeLoad, ChoosesTheEncodingRecordByPreference) {
  // Each record maps 'A' to a glyph of its own: (1,0) g1, (3,1) g2, (0,3) g3; (3,1) g1 and (3,10) g2.
  const struct {
    const char *file;
    int32_t preferred;
    int32_t kind;
    uint16_t glyph;
  } cases[] = {
      {"records_mac_win_uni.ttf", Font_Prefer_Unicode, Font_Cmap_Unicode, 3},
      {"records_mac_win_uni.ttf", Font_Prefer_None, Font_Cmap_WindowsBmp, 2},
      {"records_bmp_ucs4.ttf", Font_Prefer_Unicode, Font_Cmap_WindowsUcs4, 2},
  };
  for (const auto &c : cases) {
    long err = 0;
    Font_Object *f = loadRaw(fixture(c.file), Font_Kind_TrueType, c.preferred, &err);
    ASSERT_EQ(err, 0) << c.file;
    EXPECT_EQ(f->cmapKind, c.kind) << c.file << " " << c.preferred;
    // The glyph shows which subtable is really read, where cmapKind alone only shows which one was
    // noted.
    EXPECT_EQ(mapOne(f, u'A'), c.glyph) << c.file << " " << c.preferred;
  }
}

TEST_F(TrueTypeLoad, TakesTheWeightFromOs2) {
  // The stored weight is the OS/2 class divided by 100, less one: 400 gives 3 and 900 gives 8.
  const std::pair<const char *, int32_t> cases[] = {
      {"weight100.ttf", 0}, {"weight400.ttf", 3}, {"weight700.ttf", 6}, {"weight900.ttf", 8}};
  for (const auto &[file, weight] : cases) {
    long err = 0;
    Font_Object *f = loadRaw(fixture(file), Font_Kind_Packaged, Font_Prefer_Unicode, &err);
    ASSERT_EQ(err, 0);
    // The weight sits in the low four bits; the mask leaves out style bits such as 0x100 and
    // 0x200.
    EXPECT_EQ(f->styleAttributes & 0xF, weight) << file;
  }
}

// The code page fields came with version 1 of OS/2, so a version 0 table has none to read and both
// words must be 0.
TEST_F(TrueTypeLoad, AVersionZeroOs2HasNoCodePages) {
  long err = 0;
  Font_Object *f = loadRaw(fixture("os2_v0.ttf"), Font_Kind_Packaged, Font_Prefer_Unicode, &err);
  ASSERT_EQ(err, 0);
  EXPECT_EQ(f->codePageRanges[0], 0u);
  EXPECT_EQ(f->codePageRanges[1], 0u);
}

TEST_F(TrueTypeLoad, TakesOnlyAHorizontalFormatZeroKernSubtable) {
  const std::pair<const char *, bool> cases[] = {
      {"kern_ok.ttf", true}, {"kern_version1.ttf", false}, {"kern_coverage3.ttf", false}, {"cmap6.ttf", false}};
  for (const auto &[file, kerned] : cases) {
    Font_Object *f = loadOne(fixture(file));
    ASSERT_NE(f, nullptr) << file;
    // A nonzero kernLength marks a subtable the loader accepted; the refused ones still leave a
    // font that loads.
    EXPECT_EQ(Font_TrueType_getInfo(f)->kernLength != 0, kerned) << file;
    // Advances start at 1000 rather than 0 to show that kerning is added to what is there.
    uint16_t glyphs[2] = {1, 2}, cells[2] = {0, 0}, advances[2] = {1000, 1000};
    ASSERT_EQ(f->methods.applyKerns(f, glyphs, 2, 0, cells, advances), 0);
    // 1000 - 1638 is -638, which the unsigned slot holds as 64898; a font without kerning leaves
    // the 1000 alone.
    EXPECT_EQ(advances[0], kerned ? static_cast<uint16_t>(1000 - 1638) : 1000) << file;  // -100 of 1000 units
    if (!kerned) {
      // After the call the slot holds the general method, unlike the short pair count above, where
      // the TrueType one stays.
      EXPECT_EQ(f->methods.applyKerns, Font_Object_applyKerns) << file;
    }
  }
}

TEST_F(TrueTypeLoad, ReadsNamesAndStyleFromTheNameTable) {
  // The low four bits of attributes are the weight, on the same scale as from OS/2: 0x106 is
  // weight 6 with the italic bit 0x100, 0x201 is weight 1 with the oblique bit 0x200, and a plain
  // 3 is the weight class 400 gives.
  const struct {
    const char *file;
    const char *names;
    int32_t attributes;
  } cases[] = {
      {"names_twice.ttf", "Same:Same", 3},  // both platforms' records are kept, repeats included
      {"style_bold_italic.ttf", "Fixture:Fixture", 0x106},
      {"style_light_oblique.ttf", "Fixture:Fixture", 0x201},
      {"style_book.ttf", "Fixture:Fixture", 3},
  };
  for (const auto &c : cases) {
    Font_Object *f = loadOne(fixture(c.file));
    ASSERT_NE(f, nullptr) << c.file;
    EXPECT_STREQ(f->names, c.names) << c.file;
    EXPECT_EQ(f->styleAttributes, c.attributes) << c.file;
  }
  // A 200-byte family fits once; its second copy would pass 255 bytes and is left out.
  Font_Object *f = loadOne(fixture("names_long.ttf"));
  ASSERT_NE(f, nullptr);
  // Both copies with their colon would take 401 bytes. The exact comparison also shows that no
  // colon is left behind the first.
  EXPECT_EQ(std::string(f->names), std::string(200, 'L'));
}

TEST_F(TrueTypeLoad, ReadsCollectionHeadersOfAtMostFortyFonts) {
  std::string dir = tempDir("ttc");
  // Builds the tag, a version, the big-endian count and one offset per font, 12 + 4 * fonts bytes
  // in all; no font data follows, as only the header is read.
  auto header = [](uint32_t fonts) {
    std::string h = "ttcf";
    // The length is given because the literal contains NUL bytes, at which a plain C string would
    // end.
    h += std::string("\0\1\0\0", 4);
    // Most significant byte first: 41 becomes 00 00 00 29.
    for (int shift = 24; shift >= 0; shift -= 8) h += static_cast<char>((fonts >> shift) & 0xFF);
    for (uint32_t i = 0; i < fonts; i++) h += std::string("\0\0\1\0", 4);
    return h;
  };
  // A cut of 0 keeps the whole header. Two fonts need 20 bytes, so a cut at 14 ends inside the
  // first offset.
  const struct {
    uint32_t fonts;
    size_t cut;
    long error;
  } cases[] = {{40, 0, 0}, {41, 0, Font_Err_TooManyMembers}, {2, 14, Font_Err_FrameBeyond}};
  for (const auto &c : cases) {
    std::string bytes = header(c.fonts);
    if (c.cut != 0) bytes.resize(c.cut);
    writeFile(dir + "/c.ttc", bytes);
    UrlPtr url(fileUrl(dir + "/c.ttc"));
    uint32_t count = 0, offsets[Font_Ttc_MaxFonts];
    EXPECT_EQ(Font_Ttc_getHeader(ctx_, url.get(), &count, offsets), c.error) << c.fonts;
    if (c.error == 0) {
      EXPECT_EQ(count, c.fonts);
      // Each offset written is 00 00 01 00, which is 256. Index 39 is filled only because the one
      // case that succeeds has 40 fonts; a smaller one would need another index.
      EXPECT_EQ(offsets[39], 256u);
    }
  }
  std::filesystem::remove_all(dir);
}

// A font cut short at any length is refused with a code, or, when the cut spares what loading reads,
// fails or succeeds later on first use; nothing reads past the bytes.
TEST_F(TrueTypeLoad, FontsCutShortAtEveryLengthGiveErrorsNotCrashes) {
  for (const char *file : {"cmap2.ttf", "cmap12.ttf", "kern_ok.ttf"}) {
    std::string bytes = readFile(fixture(file));
    ASSERT_FALSE(bytes.empty());
    int loadedCount = 0;
    // Runs from the empty file up to and including the full size, where the uncut font has to
    // load.
    for (size_t n = 0; n <= bytes.size(); n++) {
      Font_Object *f = nullptr;
      long err = loadBytes(bytes.substr(0, n), &f);
      if (n == bytes.size()) {
        EXPECT_EQ(err, 0) << file;
      }
      // A refusal with any code is a pass here; the object, if one was made, is already in
      // loaded_.
      if (err != 0) continue;
      loadedCount++;
      std::u16string text = u"AB\u8140\u4E00\u0101";
      // The results of this and the next calls are dropped, since a cut font may fail in them;
      // what counts is that they return.
      mapAll(f, text);
      uint16_t glyphs[3] = {0, 1, 2}, cells[3] = {0, 0, 0}, advances[3];
      int16_t bearings[3];
      f->methods.getWidths(f, glyphs, 3, 0, cells, bearings, advances, nullptr);
      f->methods.applyKerns(f, glyphs, 3, 0, cells, advances);
    }
    // Without a single successful load the mapping, width and kerning calls above would never have
    // run.
    EXPECT_GT(loadedCount, 0) << file;  // the whole font at least
  }
}

}  // namespace
