// The object table: the skeleton every context starts with, merging of equal entries with dense numbers,
// the CMap extras union, shorthand names, conversions, and the layout of the written file.
#include <cstring>
#include <map>
#include <set>

#include "pal/mem.h"
#include "pdf_internal.h"
#include "pdf_test_support.h"
#include "pdfexport/font.h"
#include "pdfexport/contents.h"
#include "pdfexport/structure.h"

namespace {

using pdftest::PdfTest;

// Checks the table that numbers, merges and writes the objects of an export. Most tests add
// entries and then look at the returned numbers, at the context's own fields or at the saved
// bytes, with qpdf as a second reader in a few. Tests that need special behaviour for a kind
// install operations globally, create a context of their own, which keeps them, and reset the
// global ones at once. Numbers 1 to 4 belong to the catalog, outlines, resources and page tree, so
// added entries start at 5.
class Table : public PdfTest {};

// Every "N 0 obj" offset in the xref, checked against where the object really starts.
void expectXrefMatches(const std::string &file, uint32_t size) {
  // The leading newline keeps this from matching inside "startxref". The table itself starts one
  // byte later, hence the xref + 1 below.
  size_t xref = file.rfind("\nxref\n");
  ASSERT_NE(xref, std::string::npos);
  std::string head = "xref\n0 " + std::to_string(size) + "\n";
  ASSERT_EQ(file.compare(xref + 1, head.size(), head), 0);
  size_t lines = xref + 1 + head.size();
  for (uint32_t i = 0; i < size; ++i) {
    // A line is 20 bytes: a ten-digit offset, a space, a five-digit generation, a space, a letter
    // and CR LF. The fixed size lets line i be found by multiplication.
    std::string line = file.substr(lines + 20 * i, 20);
    ASSERT_EQ(line.size(), 20u);
    EXPECT_EQ(line.substr(18), "\r\n") << "line " << i;
    if (i == 0) {
      // Entry 0 is no object but the head of the free list, so it has no offset to check.
      EXPECT_EQ(line, "0000000000 65535 f\r\n");
      continue;
    }
    EXPECT_EQ(line.substr(10, 8), " 00000 n");
    size_t offset = std::stoull(line.substr(0, 10));
    std::string obj = std::to_string(i) + " 0 obj\n";
    EXPECT_EQ(file.compare(offset, obj.size(), obj), 0) << "object " << i;
  }
  // The trailer must follow the last line directly, which also shows that there are no more lines
  // than size.
  EXPECT_EQ(file.compare(lines + 20 * size, 8, "trailer\n"), 0);
  size_t start = file.rfind("startxref\n");
  ASSERT_NE(start, std::string::npos);
  // The file ends right after the marker, with no newline.
  EXPECT_EQ(file.substr(start), "startxref\n" + std::to_string(xref + 1) + "\n%%EOF");
}

TEST_F(Table, AFreshContextWritesOnlyTheFourSkeletonObjects) {
  std::string file = save("empty.pdf");
  ASSERT_EQ(file.rfind("%PDF-1.4\n", 0), 0u);
  // The header takes 9 bytes, so object 1 must begin at offset 9.
  EXPECT_EQ(file.compare(9, 2, "1 "), 0) << "no second comment line";
  EXPECT_EQ(pdftest::objectBody(file, 1), "<<\n/Type /Catalog\n/Outlines 2 0 R\n/Pages 4 0 R\n>>\n");
  EXPECT_EQ(pdftest::objectBody(file, 2), "<<\n/Type /Outlines\n/Count 0\n>>\n");
  EXPECT_EQ(pdftest::objectBody(file, 3), "<<\n>>\n");
  EXPECT_EQ(pdftest::objectBody(file, 4), "<<\n/Type /Pages\n/Count 0\n>>\n");
  EXPECT_EQ(pdftest::objectBody(file, 5), "");
  expectXrefMatches(file, 5);
  // Size counts the free entry 0 as well as the four objects.
  EXPECT_NE(file.find("trailer\n<< /Size 5\n/Root 1 0 R\n>>\n"), std::string::npos);
  ASSERT_GE(file.size(), 5u);
  EXPECT_EQ(file.substr(file.size() - 5), "%%EOF");

  // The byte checks above need no outside tool; what follows runs qpdf.
  PDFTEST_NEED("qpdf");
  pdftest::Run check = pdftest::run("qpdf --check '" + path("empty.pdf") + "'");
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_EQ(pdftest::run("qpdf --show-npages '" + path("empty.pdf") + "'").out, "0\n");
}

TEST_F(Table, EqualEntriesShareOneNumberAndNumbersStayDense) {
  struct Case {
    int fill, stroke, blend;  // -1 unset
  };
  const Case cases[] = {{128, -1, -1}, {128, -1, -1}, {64, -1, -1}, {-1, 128, -1},
                        {128, -1, -1}, {-1, -1, 9},   {-1, -1, 9},  {-1, -1, 12}};
  // Fill 128 is 5 each time it appears, even after other entries came between. Stroke 128 is a
  // different entry from fill 128 and gets 7. A merged entry uses up no number, so the last new
  // one is 9.
  const uint32_t expected[] = {5, 5, 6, 7, 5, 8, 8, 9};
  for (size_t i = 0; i < std::size(cases); ++i) {
    PdfExportEntry *g = make(PdfExportKind_ExtGState);
    if (cases[i].fill >= 0) {
      EXPECT_EQ(PdfExportExtGState_setFillAlpha(pdf_, g, cases[i].fill), 0);
    }
    if (cases[i].stroke >= 0) {
      EXPECT_EQ(PdfExportExtGState_setStrokeAlpha(pdf_, g, cases[i].stroke), 0);
    }
    if (cases[i].blend >= 0) {
      EXPECT_EQ(PdfExportExtGState_setFillBlendMode(pdf_, g, cases[i].blend), 0);
    }
    EXPECT_EQ(add(g), expected[i]) << "case " << i;
  }
  // Ten slots: the unused 0, the four skeleton objects and the five distinct states 5 to 9.
  EXPECT_EQ(pdf_->entryCount, 10u);
  std::string file = save("shared.pdf");
  expectXrefMatches(file, 10);
  EXPECT_EQ(pdftest::objectBody(file, 3),
            "<<\n/ExtGState\n<<\n/GS5 5 0 R\n/GS6 6 0 R\n/GS7 7 0 R\n/GS8 8 0 R\n/GS9 9 0 R\n>>\n>>\n");
  PDFTEST_NEED("qpdf");
  pdftest::Run check = pdftest::run("qpdf --check '" + path("shared.pdf") + "'");
  EXPECT_EQ(check.status, 0) << check.out;
}

TEST_F(Table, ResourcesKeepCategoriesInOrderOfFirstAppearance) {
  auto namedFont = [&] {
    PdfExportEntry *e = make(PdfExportKind_Font);
    EXPECT_EQ(PdfExportFont_setFont(pdf_, e, "Helvetica", PdfExportFont_Type1, nullptr, 0, 0), 0);
    return add(e);
  };
  uint32_t f = namedFont();
  PdfExportEntry *image = make(PdfExportKind_XObject);
  // Subtype 1 marks the XObject as an image; without it the object would get no shorthand name and
  // no line in the resources.
  image->data.xobject.subtype = 1;
  uint32_t im = add(image);
  uint32_t gs = add(make(PdfExportKind_ExtGState));
  // Added after the image and the graphics state, yet listed right behind the first font, because
  // a category keeps the place its first entry gave it.
  uint32_t f2 = namedFont();
  uint32_t p = add(make(PdfExportKind_Pattern));
  std::string file = save("resources.pdf");
  char expected[256];
  std::snprintf(expected, sizeof expected,
                "<<\n/Font\n<<\n/F%u %u 0 R\n/F%u %u 0 R\n>>\n/XObject\n<<\n/Im%u %u 0 R\n>>\n/ExtGState\n<<\n"
                "/GS%u %u 0 R\n>>\n/Pattern\n<<\n/P%u %u 0 R\n>>\n>>\n",
                f, f, f2, f2, im, im, gs, gs, p, p);
  EXPECT_EQ(pdftest::objectBody(file, 3), expected);
}

TEST_F(Table, ShorthandNamesByKind) {
  PdfExportEntry *image = make(PdfExportKind_XObject);
  image->data.xobject.subtype = 1;
  const struct {
    uint32_t kind;
    bool image;
    const char *prefix;  // null: no name
  } cases[] = {{PdfExportKind_Font, false, "/F"},       {PdfExportKind_XObject, true, "/Im"},
               {PdfExportKind_XObject, false, nullptr}, {PdfExportKind_ExtGState, false, "/GS"},
               {PdfExportKind_Pattern, false, "/P"},    {PdfExportKind_Shading, false, nullptr},
               {PdfExportKind_Contents, false, nullptr}};
  PdfExportContext_destroyEntry(pdf_, image);
  for (const auto &c : cases) {
    PdfExportEntry *e = make(c.kind);
    if (c.image) e->data.xobject.subtype = 1;
    uint32_t n = add(e);
    // The returned string belongs to the caller, so MemPtr frees it.
    pal::MemPtr<char> name(PdfExportContext_getShorthandName(pdf_, n));
    if (c.prefix == nullptr) {
      EXPECT_EQ(name.get(), nullptr) << c.kind;
    } else {
      ASSERT_NE(name.get(), nullptr) << c.kind;
      // The name is the prefix and the object number; the first case adds object 5 and expects
      // "/F5".
      EXPECT_STREQ(name.get(), (c.prefix + std::to_string(n)).c_str());
    }
  }
  // The catalog exists but its kind has no shorthand; 999 is not in the table. Both give null, as
  // does a missing context.
  EXPECT_EQ(PdfExportContext_getShorthandName(pdf_, 1), nullptr);
  EXPECT_EQ(PdfExportContext_getShorthandName(pdf_, 999), nullptr);
  EXPECT_EQ(PdfExportContext_getShorthandName(nullptr, 5), nullptr);
}

TEST_F(Table, KindNamesAndArgumentChecks) {
  // The position in this list is the numeric value of the kind, so a change in the order of the
  // kinds must be made here too.
  const char *names[] = {"Catalog",        "Outlines",  "NameTree", "Page",      "Pages",   "Font",     "FontFile2",
                         "FontDescriptor", "Resources", "XObject",  "ExtGState", "Names",   "Filespec", "EmbeddedFile",
                         "Annots",         "Annot",     "CMap",     "Pattern",   "Shading", "Function", "Contents"};
  for (uint32_t k = 0; k < 21; ++k) EXPECT_STREQ(PdfExportContext_getNamedType(pdf_->kinds, k), names[k]);
  EXPECT_EQ(PdfExportContext_getNamedType(pdf_->kinds, 21), nullptr);

  PdfExportEntry *e = nullptr;
  EXPECT_EQ(PdfExportContext_createEntry(nullptr, PdfExportKind_Page, &e), 16);
  EXPECT_EQ(PdfExportContext_createEntry(pdf_, PdfExportKind_Page, nullptr), 16);
  EXPECT_EQ(PdfExportContext_createEntry(pdf_, 21, &e), 8);
  // The failed calls above must leave the output pointer untouched.
  EXPECT_EQ(e, nullptr);
  EXPECT_EQ(PdfExportContext_addEntry(pdf_, nullptr, nullptr), 16);
  EXPECT_EQ(PdfExportContext_save(pdf_, nullptr), 16);
  // Number 0 is never an object, and 5 is the first number not yet given out.
  EXPECT_EQ(PdfExportContext_getEntry(pdf_, 0), nullptr);
  EXPECT_EQ(PdfExportContext_getEntry(pdf_, 5), nullptr);
  EXPECT_EQ(PdfExportContext_getWenaxContext(pdf_), ctx_);
  PdfExportContext_destroyEntry(pdf_, nullptr);
  PdfExportContext_destroy(nullptr);
  // Kinds whose operations the table owns cannot be replaced.
  EXPECT_EQ(PdfExport_installKindOperations(PdfExportKind_Page, nullptr), 8);
  // A number past the last kind is refused with the same 8 as a kind the table owns.
  EXPECT_EQ(PdfExport_installKindOperations(30, nullptr), 8);
}

TEST_F(Table, APageSharesTheResourcesAndBecomesAKid) {
  PdfExportEntry *page = make(PdfExportKind_Page);
  uint32_t n = add(page);
  // Adding the page fills in both links. The table keeps the very entry it was given, so the
  // pointer can still be read.
  EXPECT_EQ(page->data.page.parent, 4u);
  EXPECT_EQ(page->data.page.resources, 3u);
  std::string file = save("page.pdf");
  EXPECT_EQ(pdftest::objectBody(file, n),
            "<<\n/Type /Page\n/Parent 4 0 R\n/MediaBox [0 0 612 792]\n/Resources 3 0 R\n>>\n");
  EXPECT_EQ(pdftest::objectBody(file, 4), "<<\n/Type /Pages\n/Kids [5 0 R\n]\n/Count 1\n>>\n");
  PDFTEST_NEED("qpdf");
  EXPECT_EQ(pdftest::run("qpdf --show-npages '" + path("page.pdf") + "'").out, "1\n");
}

// CMaps compared by their font object, as the font writer's kind does.
int sameFont(PdfExportContext *, const PdfExportEntry *a, const PdfExportEntry *b) {
  // The extras play no part in the comparison; that is what lets CMaps with different extras count
  // as equal and be merged.
  return a->data.cmap.font == b->data.cmap.font ? 0 : -1;
}

void setExtras(PdfExportEntry *e, Font_Object *font, std::initializer_list<std::pair<uint16_t, char16_t>> extras) {
  e->data.cmap.font = font;
  // Capacity equals count, so there is no spare room and a merge that brings new glyphs has to
  // find more.
  e->data.cmap.count = e->data.cmap.capacity = static_cast<uint32_t>(extras.size());
  e->data.cmap.extras =
      static_cast<PdfExportCMapExtra *>(Pal_Mem_calloc(e->data.cmap.count, sizeof(PdfExportCMapExtra)));
  uint32_t i = 0;
  for (auto [glyph, c] : extras) {
    // Each item gets its own block of one character with no terminator; its length is the 1 stored
    // beside it.
    auto *chars = static_cast<char16_t *>(Pal_Mem_malloc(sizeof(char16_t)));
    *chars = c;
    e->data.cmap.extras[i++] = {glyph, 1, chars};
  }
}

TEST_F(Table, EqualCMapsMergeTheirExtrasAsASortedUnionKeepingTheStoredItem) {
  static const PdfExportEntryKind kCMap = {nullptr, nullptr, nullptr, nullptr, nullptr, sameFont, nullptr};
  // A context takes the operations in force when it is created. The order is therefore install,
  // create, reset: ctx keeps sameFont while later contexts get the default again.
  ASSERT_EQ(PdfExport_installKindOperations(PdfExportKind_CMap, &kCMap), 0);
  PdfExportContext *ctx = PdfExportContext_create(ctx_);
  ASSERT_EQ(PdfExport_installKindOperations(PdfExportKind_CMap, nullptr), 0);
  ASSERT_NE(ctx, nullptr);
  // Made-up addresses that serve as identities; sameFont compares them and does not follow them.
  auto *fontA = reinterpret_cast<Font_Object *>(0x1000);
  auto *fontB = reinterpret_cast<Font_Object *>(0x2000);
  auto addCMap = [&](Font_Object *font, std::initializer_list<std::pair<uint16_t, char16_t>> extras) {
    PdfExportEntry *e = nullptr;
    EXPECT_EQ(PdfExportContext_createEntry(ctx, PdfExportKind_CMap, &e), 0);
    setExtras(e, font, extras);
    uint32_t n = 0;
    // The entry passes to the table even when it is merged into a stored one, so the test does not
    // destroy it in either case.
    EXPECT_EQ(PdfExportContext_addEntry(ctx, e, &n), 0);
    return n;
  };
  uint32_t first = addCMap(fontA, {{3, u'c'}, {7, u'g'}});
  // Glyphs 1 and 9 are new and go in around 3 and 7. Glyph 7 is already there, so it keeps g and
  // the X is dropped, as is the Y in the next call.
  EXPECT_EQ(addCMap(fontA, {{1, u'a'}, {7, u'X'}, {9, u'i'}}), first);
  EXPECT_EQ(addCMap(fontA, {{7, u'Y'}}), first);
  uint32_t other = addCMap(fontB, {{7, u'Z'}});
  EXPECT_EQ(other, first + 1);
  const PdfExportCMapData &m = PdfExportContext_getEntry(ctx, first)->data.cmap;
  std::vector<std::pair<uint16_t, char16_t>> got;
  for (uint32_t i = 0; i < m.count; ++i) got.push_back({m.extras[i].glyph, m.extras[i].characters[0]});
  std::vector<std::pair<uint16_t, char16_t>> want = {{1, u'a'}, {3, u'c'}, {7, u'g'}, {9, u'i'}};
  EXPECT_EQ(got, want);
  EXPECT_EQ(ctx->entryCount, other + 1);
  PdfExportContext_destroy(ctx);
}

TEST_F(Table, AFailedHookTakesTheEntryOffAgain) {
  // With the root pointing at the Resources dictionary, the Catalog's hook finds no catalog to join.
  pdf_->root = 3;
  PdfExportEntry *names = make(PdfExportKind_Names);
  uint32_t n = 77;
  // The error is passed on, and the number, the count and the slot must all be as they were before
  // the call.
  EXPECT_EQ(PdfExportContext_addEntry(pdf_, names, &n), 19);
  EXPECT_EQ(n, 77u);
  EXPECT_EQ(pdf_->entryCount, 5u);
  EXPECT_EQ(PdfExportContext_getEntry(pdf_, 5), nullptr);
  pdf_->root = 1;
  // The caller still owns the entry and can add it now.
  EXPECT_EQ(PdfExportContext_addEntry(pdf_, names, &n), 0);
  // The number of the failed attempt is used again, so no gap is left.
  EXPECT_EQ(n, 5u);
  // An equal entry added after a failed one still finds the first.
  PdfExportEntry *g = make(PdfExportKind_ExtGState);
  // The names entry took 5, so this one is 6, and the equal one added next must find it.
  EXPECT_EQ(add(g), 6u);
  EXPECT_EQ(add(make(PdfExportKind_ExtGState)), 6u);
}

// Patterns keyed by a number in their record: equal when the keys are at most one apart, all with one hash,
// so that one new entry can equal two stored ones in the same probe run.
intptr_t keyOf(const PdfExportEntry *e) { return reinterpret_cast<intptr_t>(e->data.extension); }
int nearKeys(PdfExportContext *, const PdfExportEntry *a, const PdfExportEntry *b) {
  // This is not transitive: 2 and 4 differ, yet 3 equals both. The result then depends on which
  // stored entry is met first.
  intptr_t d = keyOf(a) - keyOf(b);
  return d >= -1 && d <= 1 ? 0 : -1;
}
// Equal entries must share a hash, and with nearKeys each key equals its neighbour, so a single
// value for all of them is what fits.
uint64_t oneHash(const PdfExportEntry *) { return 42; }

TEST_F(Table, TheFirstEqualEntryInNumberOrderWinsAsTheIndexGrows) {
  static const PdfExportEntryKind kPattern = {nullptr, nullptr, nullptr, nullptr, nullptr, nearKeys, oneHash};
  ASSERT_EQ(PdfExport_installKindOperations(PdfExportKind_Pattern, &kPattern), 0);
  PdfExportContext *ctx = PdfExportContext_create(ctx_);
  ASSERT_EQ(PdfExport_installKindOperations(PdfExportKind_Pattern, nullptr), 0);
  ASSERT_NE(ctx, nullptr);
  auto addKey = [&](intptr_t key) {
    PdfExportEntry *e = nullptr;
    EXPECT_EQ(PdfExportContext_createEntry(ctx, PdfExportKind_Pattern, &e), 0);
    // The key itself is stored as the pointer value; there is no memory behind it.
    e->data.extension = reinterpret_cast<void *>(key);
    uint32_t n = 0;
    EXPECT_EQ(PdfExportContext_addEntry(ctx, e, &n), 0);
    return n;
  };
  // Even keys, in descending order so that the lower key gets the higher number.
  std::map<intptr_t, uint32_t> numbers;
  // Neighbours are 2 apart, so none of them merge. Key 600 becomes 5, 598 becomes 6 and key 0
  // becomes 305, which makes 301 entries.
  for (intptr_t key = 600; key >= 0; key -= 2) numbers[key] = addKey(key);
  ASSERT_EQ(ctx->entryCount, 5u + 301u);
  for (intptr_t key = 1; key < 600; key += 2) {
    // Key k equals both k - 1 and k + 1; k + 1 was added first.
    EXPECT_EQ(addKey(key), numbers[key + 1]) << key;
  }
  EXPECT_EQ(ctx->entryCount, 5u + 301u);
  PdfExportContext_destroy(ctx);
}

TEST_F(Table, Conversions) {
  int32_t x0 = 0x10000, y0 = -0x8000, x1 = 0x20000, y1 = 0;
  // The box is scaled by 72 in place and stays in 16.16: minus half an inch becomes minus 36
  // points.
  PdfExportContext_InchesBBoxToPdfBBox(&x0, &y0, &x1, &y1);
  EXPECT_EQ(x0, 72 * 0x10000);
  EXPECT_EQ(y0, -36 * 0x10000);
  EXPECT_EQ(x1, 144 * 0x10000);
  EXPECT_EQ(y1, 0);
  // The same conversion to floats: 0x88000 is 8.5 inches, or 612 points, and 0xB0000 is 11 inches,
  // or 792.
  BoundingBox box = {0, -0x8000, 0x88000, 0xB0000};
  float dots[4];
  PdfExportContext_InchesBBoxToPdfDotsBBox(&box, dots);
  EXPECT_FLOAT_EQ(dots[1], -36.0f);
  EXPECT_FLOAT_EQ(dots[2], 612.0f);
  EXPECT_FLOAT_EQ(dots[3], 792.0f);
  Wasp_Point p = {0x18000, 0x4000};
  float pt[2];
  PdfExportContext_InchesPointToPdfDotsPoint(&p, pt);
  EXPECT_FLOAT_EQ(pt[0], 108.0f);
  EXPECT_FLOAT_EQ(pt[1], 18.0f);
  // The first four values are plain ratios and lose only the fixed point, so 0x8000 is 0.5. The
  // last two are lengths and are also multiplied by 72.
  Wasp_Transform t = {0x20000, 0, 0x8000, -0x10000, 0x10000, 0x20000};
  float m[6];
  PdfExportContext_InchesTransformToPdfDotsTransform(&t, m);
  const float want[6] = {2.0f, 0.0f, 0.5f, -1.0f, 72.0f, 144.0f};
  for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(m[i], want[i]) << i;
}

TEST_F(Table, UnicodeStringsAreBigEndianWithTheMarkAndEscapedBytes) {
  openOutput("unicode.bin");
  // U+295C is the bytes 29 and 5C, a closing parenthesis and a backslash. Escaping goes by byte,
  // after the split, so both get a backslash.
  EXPECT_EQ(PdfExportContext_writeUnicodeString(pdf_, u"a(\u295C"), 0);
  EXPECT_EQ(PdfExportContext_writeUnicodeString(pdf_, nullptr), 16);
  std::string bytes = closeOutput();
  // The length is given because the text holds zero bytes. The null string before it must have
  // written nothing.
  EXPECT_EQ(bytes, std::string("\xFE\xFF\0a\0\\(\\)\\\\", 11));
}

// A kind whose writer fails, with or without a stream left open.
long failPlain(PdfExportContext *, PdfExportEntry *) { return 786; }
long failInStream(PdfExportContext *ctx, PdfExportEntry *) {
  long err = PdfExportContext_writeString(ctx, "<<\n");
  if (err == 0) err = PdfExportContext_startCompression(ctx, PdfExportFilter_Flate);
  if (err == 0) err = PdfExportContext_writeString(ctx, "some data");
  // Returns with the compressed stream still open. An earlier error is returned instead, so seeing
  // 787 shows that the steps before it worked.
  return err == 0 ? 787 : err;
}

TEST_F(Table, AFailedSaveLeavesNoFile) {
  const struct {
    long (*write)(PdfExportContext *, PdfExportEntry *);
    long expected;
  } cases[] = {{failPlain, 786}, {failInStream, 787}};
  for (const auto &c : cases) {
    PdfExportEntryKind kind = {};
    kind.writeEntry = c.write;
    ASSERT_EQ(PdfExport_installKindOperations(PdfExportKind_Shading, &kind), 0);
    PdfExportContext *ctx = PdfExportContext_create(ctx_);
    ASSERT_EQ(PdfExport_installKindOperations(PdfExportKind_Shading, nullptr), 0);
    ASSERT_NE(ctx, nullptr);
    PdfExportEntry *e = nullptr;
    ASSERT_EQ(PdfExportContext_createEntry(ctx, PdfExportKind_Shading, &e), 0);
    ASSERT_EQ(PdfExportContext_addEntry(ctx, e, nullptr), 0);
    std::string full = path("failed.pdf");
    // A file is put there first, so its absence afterwards shows that a failed save removes what
    // was at the path.
    qz_test::writeFile(full, "an older file");
    qz_test::UrlPtr url(urlOf(full));
    EXPECT_EQ(PdfExportContext_save(ctx, url.get()), c.expected);
    EXPECT_NE(access(full.c_str(), F_OK), 0);
    // The writer left its stream open, and the save has to close that state as well.
    EXPECT_EQ(ctx->streamOpen, 0);
    PdfExportContext_destroy(ctx);
  }
}

TEST_F(Table, ACatalogEntryOfAnotherKindOrNoneFailsTheSave) {
  const struct {
    uint32_t number;
    long expected;
  } cases[] = {{3, 8}, {77, 19}};
  for (const auto &c : cases) {
    PdfExportContext *ctx = PdfExportContext_create(ctx_);
    ASSERT_NE(ctx, nullptr);
    // The list is changed directly, since adding an entry would register only a valid number.
    PdfExportNumberList &list = ctx->entries[1]->data.catalog.registered;
    ASSERT_EQ(pdfexport::appendNumber(list, c.number, 2, 2), 0);
    qz_test::UrlPtr url(urlOf(path("catalog.pdf")));
    // Object 3 exists but is the Resources, which gives 8; 77 is no object at all, which gives 19.
    EXPECT_EQ(PdfExportContext_save(ctx, url.get()), c.expected);
    PdfExportContext_destroy(ctx);
  }
}

TEST_F(Table, AnUnopenableOutputIsReported) {
  qz_test::UrlPtr url(urlOf(path("no/such/dir/out.pdf")));
  // The exact code is left open; what counts is that the failure reaches the caller.
  EXPECT_NE(PdfExportContext_save(pdf_, url.get()), 0);
}

}  // namespace
