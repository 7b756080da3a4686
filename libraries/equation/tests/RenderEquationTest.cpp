// Equations drawn into model groups: the primitives of a group, the backend's transforms, fonts and texts, a
// refused script, and two documents typesetting at once.
#include "equation/EdrAPI.h"
#include "equation/Graphics2DEdr.h"
#include "equation/HanEqToLatex.h"
#include "equation/RenderEquation.h"

#include "display/graphics_services.h"
#include "edr/cde.h"
#include "edr/edr.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/services.h"
#include "edr/style.h"
#include "edr/text.h"
#include "font/font_state.h"
#include "modeltest/modeltest.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "text/ustrdict.h"
#include "url/url.h"
#include "wasp/types.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace {

using Matrix = std::array<int32_t, 6>;

// One child of a group as the tests compare it.
struct Child {
  // The kind decides which of the fields below are filled; the rest keep their zero or empty
  // defaults. Other covers a style child whose property the reader's switch does not name, as well
  // as a child that is not text, path or style.
  enum Kind { Transform, Position, FontSize, PathStyle, StrokeColor, StrokeWidth, FontFamily, Text, Path, Other };
  Kind kind = Other;
  // For a transform this holds a, b, c, d and then the offsets x and y. A position uses only the
  // first two entries and a stroke colour the first four, as red, green, blue and alpha.
  Matrix matrix{};
  // A length for a font size or stroke width, and a property value such as Stroked for a path
  // style.
  int32_t number = 0;
  std::u16string text;
};

// A document with the engine's style defaults and the graphics services that paths need.
class ModelDoc {
 public:
  // The helpers report through fatal assertions, which end only the helper itself, so the
  // constructor has to ask for a fatal failure after them. On an early return ok_ stays false, and
  // callers must test ok() before using the document. The graphics services are not installed
  // here: the suite's set-up or the test does that.
  ModelDoc() {
    ctx_ = Wenax_newContext();
    qz_test::startStyleModel(ctx_, &loader_, &defaults_);
    if (::testing::Test::HasFatalFailure()) return;
    qz_test::makeDocument(ctx_, &doc_, &root_);
    ok_ = !::testing::Test::HasFatalFailure() && Edr_setStringDictionary(doc_, Ustrdict_create(nullptr)) == 0;
  }
  // Teardown runs against the order of construction: the group handles need the document, the
  // document goes before the style model it was built on, and the context that both were made with
  // is freed last.
  ~ModelDoc() {
    for (Edr_Object *g : groups_) Edr_Obj_releaseHandle(doc_, g);
    qz_test::dropDocument(&doc_, &root_);
    qz_test::stopStyleModel(ctx_, &loader_, &defaults_);
    Pal_Mem_free(ctx_);
  }
  bool ok() const { return ok_; }
  Edr *doc() const { return doc_; }

  // Appends an empty group as the last child of the root. The handle stays owned by this object
  // and is released in the destructor, so a caller must not release it.
  Edr_Object *group() {
    Edr_Object *g = nullptr;
    EXPECT_EQ(Edr_Primitive_group(doc_, root_, Edr_InsertPosition_LastChild, 0, &g), 0);
    groups_.push_back(g);
    return g;
  }

  // Takes a snapshot of the direct children in document order. It copies what it reads and keeps
  // no handles, so a test can draw more and call it again to see what was added, by comparing the
  // counts before and after.
  std::vector<Child> children(Edr_Object *g) {
    std::vector<Child> out;
    Edr_Object *c = nullptr;
    EXPECT_EQ(Edr_Obj_getFirstChild(doc_, g, &c), 0);
    while (c != nullptr) {
      Child child;
      if (Edr_Obj_isText(doc_, c)) {
        child.kind = Child::Text;
        char16_t *text = nullptr;
        // The text arrives as a block that the caller owns, so it is copied into the child and
        // then freed.
        if (Edr_Obj_getText(doc_, c, &text) == 0 && text != nullptr) {
          child.text = text;
          Pal_Mem_free(text);
        }
      } else if (Edr_Obj_isPath(doc_, c)) {
        child.kind = Child::Path;
      } else if (Edr_Obj_isStyle(doc_, c)) {
        Edr_Style_Property p;
        // The property must be initialised before it is filled and destroyed afterwards. The
        // matrix and the family name are reached through pointers inside it, so the switch copies
        // them out before the destroy call.
        Edr_Style_initialiseProperty(&p);
        EXPECT_EQ(Edr_Obj_getStyleProperty(doc_, c, &p), 0);
        switch (Edr_Style_getPropertyType(&p)) {
          case Edr_Style_PropertyType_WenaxTransform: {
            child.kind = Child::Transform;
            auto *m = static_cast<const Edr_Style_Matrix *>(p.data.pointer);
            child.matrix = {m->a, m->b, m->c, m->d, m->x, m->y};
            break;
          }
          case Edr_Style_PropertyType_Position:
            child.kind = Child::Position;
            // The four entries not named here become zero, so a position can be compared as a
            // whole matrix too.
            child.matrix = {p.data.position[0], p.data.position[1]};
            break;
          case Edr_Style_PropertyType_FontSize:
            child.kind = Child::FontSize;
            child.number = Edr_Style_getPropertyLength(&p);
            break;
          case Edr_Style_PropertyType_WenaxPathStyle:
            child.kind = Child::PathStyle;
            child.number = Edr_Style_getPropertyValue(&p);
            break;
          case Edr_Style_PropertyType_WenaxStrokeColor: {
            child.kind = Child::StrokeColor;
            Edr_Style_Color c = Edr_Style_getPropertyColor(&p);
            // Opaque black therefore reads as 0, 0, 0, 255, 0, 0, the last two entries being
            // unused.
            child.matrix = {c.r, c.g, c.b, c.a};
            break;
          }
          case Edr_Style_PropertyType_WenaxStrokeWidth:
            child.kind = Child::StrokeWidth;
            child.number = Edr_Style_getPropertyLength(&p);
            break;
          case Edr_Style_PropertyType_FontFamily:
            child.kind = Child::FontFamily;
            // The name is copied by its stored length and does not rely on a terminator.
            child.text.assign(p.data.string.text, static_cast<std::size_t>(p.data.string.length));
            break;
          default:
            break;
        }
        Edr_Style_destroyProperty(&p);
      }
      out.push_back(child);
      // The next sibling is asked for while the handle on the current child is still held;
      // releasing first would leave nothing to step from.
      Edr_Object *next = nullptr;
      EXPECT_EQ(Edr_Obj_getNextSibling(doc_, c, &next), 0);
      Edr_Obj_releaseHandle(doc_, c);
      c = next;
    }
    return out;
  }

 private:
  WenaxContext *ctx_ = nullptr;
  Cde_State *loader_ = nullptr;
  Edr_StyleDefaults *defaults_ = nullptr;
  Edr *doc_ = nullptr;
  Edr_Object *root_ = nullptr;
  std::vector<Edr_Object *> groups_;
  bool ok_ = false;
};

// GoogleTest builds a new fixture for each test, so every test here starts with its own engine
// context and an empty document, while the graphics services are shared by the whole suite.
class RenderEquationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Edr_Services_installGraphics(Display_graphicsServices()); }
  static void TearDownTestSuite() { Edr_Services_installGraphics(nullptr); }
  void SetUp() override { ASSERT_TRUE(model_.ok()); }

  // A handle on a new group, freed with the test.
  EdrAPI *api(Edr_Object **group) {
    *group = model_.group();
    // Replacing the held handle frees the previous one. A test that calls this again must be done
    // with any graphics object built on the earlier handle, as the loop over the transform cases
    // is when an iteration ends.
    api_.reset(EdrAPI_create(model_.doc(), *group));
    return api_.get();
  }

  struct ApiFree {
    void operator()(EdrAPI *a) const { Pal_Mem_free(a); }
  };
  // Members are destroyed in reverse order, so api_ below is freed while the document it was made
  // for still exists.
  ModelDoc model_;
  std::unique_ptr<EdrAPI, ApiFree> api_;
  const BoundingBox box_{0, 0, 0x10000, 0x10000};
};

// The checks record a failure but do not stop the test, so the index must already be known to
// exist when this is called.
Matrix transformAt(const std::vector<Child> &kids, std::size_t i) {
  EXPECT_LT(i, kids.size());
  EXPECT_EQ(kids[i].kind, Child::Transform);
  return kids[i].matrix;
}

// The first eight children are pinned by position, because a formula's own output begins only
// behind them. Anything that adds, drops or reorders one of them shifts every index used here.
TEST_F(RenderEquationTest, AGroupStartsWithItsTransformsOriginSizeAndStyle) {
  Edr_Object *g = model_.group();
  ASSERT_EQ(renderEquationInEdr(model_.doc(), g, &box_, 1000, 0, "x"), 0);
  auto kids = model_.children(g);
  ASSERT_GE(kids.size(), 9u);
  // 65536 stands for a factor of 1, so the first transform is the identity.
  EXPECT_EQ(transformAt(kids, 0), (Matrix{65536, 0, 0, 65536, 0, 0}));
  // The scale from points to inches: 65536 / 72 is 910.2, cut to 910.
  EXPECT_EQ(transformAt(kids, 1), (Matrix{910, 0, 0, 910, 0, 0}));
  EXPECT_EQ(kids[2].kind, Child::Position);
  EXPECT_EQ(kids[2].matrix[0], 0);
  EXPECT_EQ(kids[2].matrix[1], 0);
  EXPECT_EQ(kids[3].kind, Child::FontSize);
  EXPECT_EQ(kids[3].number, 65536);
  EXPECT_EQ(kids[4].kind, Child::PathStyle);
  EXPECT_EQ(kids[4].number, Edr_Style_PropertyValue_Stroked);
  EXPECT_EQ(kids[5].kind, Child::StrokeColor);
  EXPECT_EQ(kids[5].matrix, (Matrix{0, 0, 0, 255, 0, 0}));
  EXPECT_EQ(kids[6].kind, Child::StrokeWidth);
  // 2048 is 65536 / 32, a thirty-second of the unit.
  EXPECT_EQ(kids[6].number, 2048);
  EXPECT_EQ(kids[7].kind, Child::FontFamily);
  EXPECT_EQ(kids[7].text, u"cmmi10");
  // Then the kit: the glyph's font, its transform (10 points to the em at a size value of 1000) and the
  // character.
  std::size_t text = 0;
  while (text < kids.size() && kids[text].kind != Child::Text) ++text;
  ASSERT_LT(text, kids.size());
  EXPECT_EQ(kids[text].text, u"x");
  // The transform has to be the child directly before the character; a child put between them
  // would break this lookup.
  Matrix glyph = transformAt(kids, text - 1);
  // 65536 / 72 * 10 is 9102.2, cut to 9102. The expression repeats the float factors so that
  // rounding matches the drawn value.
  EXPECT_EQ(glyph[0], static_cast<int32_t>(65536.0 * (1.0f / 72.0f) * 10.0f));
  EXPECT_EQ(glyph[3], glyph[0]);
  bool family = false;
  // The search starts at 8 to pass over the family at index 7 of the fixed opening, so a match can
  // only be the family named for the glyph itself.
  for (std::size_t i = 8; i < text; ++i)
    family = family || (kids[i].kind == Child::FontFamily && kids[i].text == u"cmmi10");
  EXPECT_TRUE(family);
}

TEST_F(RenderEquationTest, RowsAreSetAThirdOfTheSizeApart) {
  // Only the transforms are compared, since the row distance shows in them and the two groups may
  // differ in their other children.
  auto transforms = [&](Edr_Object *g) {
    std::vector<Matrix> out;
    for (const Child &c : model_.children(g))
      if (c.kind == Child::Transform) out.push_back(c.matrix);
    return out;
  };
  const std::wstring latex = equation::convertHanEQtoLaTeX(L"x # y");
  // The same rows typeset straight through the kit at 10 points, lineSpace apart.
  auto direct = [&](float lineSpace) {
    Edr_Object *g = nullptr;
    EdrAPI *a = api(&g);
    auto render = tex::LaTeX::parse(latex, kEquationWidth, 10.0f, lineSpace, kEquationForeground);
    tex::Graphics2D_Edr graphics(a);
    // The same scale that renderEquationInEdr outputs. The lists are compared whole, so the
    // opening transforms have to agree as well as those of the rows.
    graphics.scale(1.0f / 72.0f, 1.0f / 72.0f);
    render->draw(graphics, 0, 0);
    return transforms(g);
  };
  Edr_Object *road = model_.group();
  ASSERT_EQ(renderEquationInEdr(model_.doc(), road, &box_, 1000, 0, "x # y"), 0);
  // A size value of 1000 is 10 points, so the rows are 10 / 3 = 3.33 points apart. The comparison
  // with no extra space shows that the distance does reach the transforms; without it the equality
  // could hold for any spacing.
  EXPECT_EQ(transforms(road), direct(10.0f / 3.0f));
  EXPECT_NE(transforms(road), direct(0.0f));
}

// An output matrix carries the scale in force together with the step, which is why a plain
// translation still has 910 on its diagonal. Ten points across give 10 * 910.2 = 9102, and twenty
// down give -18204.
TEST_F(RenderEquationTest, TransformsAreOutputInModelLengthsWithTheVerticalNegated) {
  struct Case {
    const char *name;
    void (*apply)(tex::Graphics2D_Edr &);
    Matrix expected;
  } cases[] = {
      // 10 and 20 points: the model's lengths of 10/72 and 20/72 inch, as a path's points would be.
      {"translate", [](tex::Graphics2D_Edr &g) { g.translate(10, 20); }, {910, 0, 0, 910, 9102, -18204}},
      {"translate back", [](tex::Graphics2D_Edr &g) { g.translate(-10, -20); }, {910, 0, 0, 910, -9102, 18204}},
      {"scale", [](tex::Graphics2D_Edr &g) { g.scale(2, 3); }, {1820, 0, 0, 2730, 0, 0}},
      {"rotate", [](tex::Graphics2D_Edr &g) { g.rotate(1.5707963f); }, {0, 910, -910, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Edr_Object *group = nullptr;
    EdrAPI *a = api(&group);
    tex::Graphics2D_Edr g(a);
    g.scale(1.0f / 72.0f, 1.0f / 72.0f);
    // Counted after the scale to inches, which outputs a transform of its own, so that exactly one
    // further child belongs to the step under test.
    std::size_t before = model_.children(group).size();
    c.apply(g);
    auto kids = model_.children(group);
    ASSERT_EQ(kids.size(), before + 1);
    Matrix m = transformAt(kids, before);
    // The four factors may be off by one from rounding, for instance 2 * 910.2 = 1820.4, but the
    // offsets must match exactly.
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(m[i], c.expected[i], i < 4 ? 1 : 0) << i;
  }
}

// Scales multiply into the stored factors: 2 * 0.5 gives 1 across and 4 * 0.5 gives 2 down. A
// reset puts the factors back to 1 and also outputs an identity transform, so the group sees it.
TEST_F(RenderEquationTest, ScaleFactorsAndRotationAboutAPointAndReset) {
  Edr_Object *group = nullptr;
  tex::Graphics2D_Edr g(api(&group));
  g.scale(2, 4);
  g.scale(0.5f, 0.5f);
  EXPECT_FLOAT_EQ(g.sx(), 1.0f);
  EXPECT_FLOAT_EQ(g.sy(), 2.0f);
  std::size_t before = model_.children(group).size();
  g.rotate(1.0f, 5.0f, 5.0f);
  EXPECT_EQ(model_.children(group).size(), before);  // rotation about a point does nothing
  g.reset();
  EXPECT_FLOAT_EQ(g.sx(), 1.0f);
  auto kids = model_.children(group);
  EXPECT_EQ(transformAt(kids, kids.size() - 1), (Matrix{65536, 0, 0, 65536, 0, 0}));
}

TEST_F(RenderEquationTest, ColoursStrokesAndPositionsAreRememberedNotDrawn) {
  Edr_Object *group = nullptr;
  tex::Graphics2D_Edr g(api(&group));
  std::size_t before = model_.children(group).size();
  g.setColor(0xFFFF0000);
  tex::Stroke s;
  s.lineWidth = 3;
  g.setStroke(s);
  // Changes only the width inside the stored stroke, so the 3 set just before reads back as 5.
  g.setStrokeWidth(5);
  g.setFont(nullptr);
  EXPECT_EQ(model_.children(group).size(), before);
  EXPECT_EQ(g.getColor(), 0xFFFF0000u);
  EXPECT_FLOAT_EQ(g.getStroke().lineWidth, 5.0f);
  // Five drawing calls must add exactly five children, two texts and three paths. The coordinates
  // given with the texts therefore add no transform: a text's place comes from the transforms
  // output before it.
  g.drawText(L"ab", 100, 200);
  g.drawChar(L'\uAC00', 7, 8);
  g.fillRect(0, 0, 1, 1);
  g.drawRoundRect(0, 0, 1, 1, 0.5f, 0.5f);
  g.drawLine(0, 0, 1, 1);
  auto kids = model_.children(group);
  ASSERT_EQ(kids.size(), before + 5);
  EXPECT_EQ(kids[before].kind, Child::Text);
  EXPECT_EQ(kids[before].text, u"ab");
  EXPECT_EQ(kids[before + 1].text, u"\uAC00");
  for (std::size_t i = before + 2; i < kids.size(); ++i) EXPECT_EQ(kids[i].kind, Child::Path);
  auto font = tex::Font::create("fonts/base/cmr10.ttf", 1);
  // Unlike the null font above, a real font is output at once as a family child, and the same
  // pointer is handed back by getFont.
  g.setFont(font.get());
  kids = model_.children(group);
  EXPECT_EQ(kids.back().kind, Child::FontFamily);
  EXPECT_EQ(kids.back().text, u"cmr10");
  EXPECT_EQ(g.getFont(), font.get());
}

// The family is what lies between the last slash and the first dot after it. In
// "/a.b/cmex10.x.ttf" the dot in the directory is passed over and the name ends at the first of
// the two later dots. Without a slash, or without a dot behind it, the family is empty, and a
// longer name is cut to 511 characters.
TEST(FontEdr, FamilyIsTheBaseNameOfTheFile) {
  struct Case {
    std::string file;
    std::u16string family;
  } cases[] = {
      {"fonts/base/cmmi10.ttf", u"cmmi10"},
      {"res/fonts/msbm10.ttf", u"msbm10"},
      {"/a.b/cmex10.x.ttf", u"cmex10"},
      {"cmmi10.ttf", u""},      // no "/"
      {"fonts/cmmi10", u""},    // no "." after it
      {"fonts.d/cmmi10", u""},  //
      {"/" + std::string(600, 'a') + ".ttf", std::u16string(511, u'a')},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file.substr(0, 40));
    auto font = tex::Font::create(c.file, 12.5f);
    auto *edr = dynamic_cast<tex::Font_Edr *>(font.get());
    ASSERT_NE(edr, nullptr);
    EXPECT_EQ(edr->getFamilyName(), c.family);
    EXPECT_FLOAT_EQ(edr->getSize(), 12.5f);
  }
  auto plain = tex::Font::_create("Serif", tex::BOLD, 7);
  auto *edr = dynamic_cast<tex::Font_Edr *>(plain.get());
  ASSERT_NE(edr, nullptr);
  EXPECT_TRUE(edr->getFamilyName().empty());
  EXPECT_FLOAT_EQ(edr->getSize(), 7.0f);
  // Both comparisons answer false even for a font against itself, so neither can be used to tell
  // whether two fonts are the same.
  EXPECT_FALSE(*plain == *plain);
  EXPECT_FALSE(*plain != *plain);
  // No derived font is made; a caller gets null and has to be ready for it.
  EXPECT_EQ(plain->deriveFont(tex::ITALIC), nullptr);
}

TEST_F(RenderEquationTest, TextLayoutsKeepTheirTextAndDrawItInTheirFamily) {
  auto layout = tex::TextLayout::create(L"\uAC00", tex::Font::_create("", 0, 10));
  auto *edr = dynamic_cast<tex::TextLayout_Edr *>(layout.get());
  ASSERT_NE(edr, nullptr);
  EXPECT_EQ(edr->text(), L"\uAC00");
  tex::Rect r{1, 2, 3, 4};
  layout->getBounds(r);
  EXPECT_FLOAT_EQ(r.w, 3.0f);  // nothing to measure with: the kit's estimate stands
  Edr_Object *group = nullptr;
  tex::Graphics2D_Edr g(api(&group));
  g.setFont(tex::Font::create("fonts/base/cmmi10.ttf", 10).get());
  layout->draw(g, 0, 0);
  auto kids = model_.children(group);
  // Guards the two lookups from the end of the list below.
  ASSERT_GE(kids.size(), 2u);
  EXPECT_EQ(kids.back().text, u"\uAC00");
  // Not in the TeX family named before it.
  EXPECT_EQ(kids[kids.size() - 2].kind, Child::FontFamily);
  // The layout names its own family, here the empty one of a font made without a file, directly
  // before its text. Otherwise the text would inherit cmmi10 from the font set on the graphics.
  EXPECT_EQ(kids[kids.size() - 2].text, u"");
}

// Text layouts measured with the compiled-in fonts of a document's engine.
class MeasuredTextTest : public qz_test::ModelTest {
 protected:
  MeasuredTextTest() : ModelTest("qzeqmeasure", {.propertiesName = u"QZEquationMeasure", .fonts = true}) {}
  static void SetUpTestSuite() { Edr_Services_installGraphics(Display_graphicsServices()); }
  static void TearDownTestSuite() { Edr_Services_installGraphics(nullptr); }
  void SetUp() override {
    ModelTest::SetUp();
    // This machine's Hangul fonts, when it has them, beside the compiled-in library.
    if (std::filesystem::exists("/usr/share/fonts/truetype/nanum/NanumGothic.ttf")) {
      Url *nanum = Url_create(u"file:///usr/share/fonts/truetype/nanum/");
      ASSERT_NE(nanum, nullptr);
      EXPECT_EQ(Font_installFonts(ctx_, nanum), 0);
      Url_destroy(nanum);
    }
    // newDocument reports by fatal assertions, which would not end this function by themselves;
    // the macro stops the set-up before doc_ is used.
    ASSERT_NO_FATAL_FAILURE(newDocument());
    ASSERT_EQ(Edr_setStringDictionary(doc_, Ustrdict_create(nullptr)), 0);
  }
  // The box of the text at the size, from the estimate the kit would give.
  tex::Rect bounds(const std::wstring &text, float size, WenaxContext *ctx) {
    // Layouts can measure only while a scope with a context is alive, so it is opened before the
    // layout is made and lasts until the bounds are read. A null context leaves the estimate in
    // place.
    tex::TextMeasureScope scope(ctx);
    auto layout = tex::TextLayout::create(text, tex::Font::_create("Serif", tex::PLAIN, size));
    // The estimate is one em for each character, with the top 0.8 em above the baseline. One
    // letter at size 10 starts as y = -8, w = 10, h = 10, and getBounds replaces it only when it
    // can measure.
    tex::Rect r{0, -0.8f * size, size * static_cast<float>(text.size()), size};
    layout->getBounds(r);
    return r;
  }
};

TEST_F(MeasuredTextTest, BoundsAreTheTextsMeasuredBoxInKitUnits) {
  const tex::Rect one = bounds(L"\uAC00", 10, ctx_);
  const tex::Rect two = bounds(L"\uAC00\uB098", 10, ctx_);
  const tex::Rect big = bounds(L"\uAC00", 20, ctx_);
  const tex::Rect narrow = bounds(L"il", 10, ctx_);
  // A Hangul letter is about an em wide and stands mostly above the baseline.
  EXPECT_GT(one.w, 5.0f);
  EXPECT_LT(one.w, 12.0f);
  EXPECT_LT(one.y, -5.0f);
  EXPECT_GT(one.h, -one.y);  // the box reaches below the baseline
  // Widths add up letter by letter, and the next two checks show that the box grows in proportion
  // to the size.
  EXPECT_NEAR(two.w, 2 * one.w, 0.01f);
  EXPECT_NEAR(big.w, 2 * one.w, 0.01f);
  EXPECT_NEAR(big.h, 2 * one.h, 0.01f);
  // Measured, not estimated: two narrow Latin letters are far narrower than two ems.
  EXPECT_LT(narrow.w, 10.0f);
  // Without the scope, or at no size, the estimate stands.
  const tex::Rect estimate = bounds(L"\uAC00", 10, nullptr);
  EXPECT_FLOAT_EQ(estimate.w, 10.0f);
  EXPECT_FLOAT_EQ(estimate.y, -8.0f);
  EXPECT_FLOAT_EQ(bounds(L"\uAC00", 0, ctx_).w, 0.0f);
  EXPECT_FLOAT_EQ(bounds(L"", 10, ctx_).w, 0.0f);
}

TEST_F(RenderEquationTest, HangulLettersStayAsText) {
  for (const char *script : {"가 over 나", "{가} over {나}"}) {
    SCOPED_TRACE(script);
    Edr_Object *g = model_.group();
    ASSERT_EQ(renderEquationInEdr(model_.doc(), g, &box_, 1000, 0, script), 0);
    // The letters are gathered from all text children, so the test does not depend on how the
    // formula splits them.
    std::u16string texts;
    bool rule = false;
    for (const Child &c : model_.children(g)) {
      if (c.kind == Child::Text) texts += c.text;
      // The bar of a fraction is drawn as a path, so a path among the children tells a fraction
      // from plain text.
      rule = rule || c.kind == Child::Path;
    }
    EXPECT_NE(texts.find(u"가"), std::u16string::npos);
    EXPECT_NE(texts.find(u"나"), std::u16string::npos);
    EXPECT_EQ(rule, std::string(script).front() == '{');  // only the braced script is a fraction
  }
}

TEST_F(RenderEquationTest, ARefusedScriptLeavesTheGroupAsItWas) {
  Edr_Object *g = model_.group();
  // A child put in beforehand tells an untouched group from one that was drawn into and then
  // emptied.
  ASSERT_EQ(Edr_Primitive_text(model_.doc(), g, Edr_InsertPosition_LastChild, nullptr, u"k", 1), 0);
  // Unbalanced braces, a LEFT without its RIGHT, and an unknown command. The last is what "-+b"
  // would turn into if the converter left out the space after the command.
  const char *refused[] = {"{a", "a}", "LEFT ( a", "matrix{a} }", "\\mpb"};
  for (const char *script : refused) {
    SCOPED_TRACE(script);
    EXPECT_EQ(renderEquationInEdr(model_.doc(), g, &box_, 1000, 0, script), Equation_Err_Failed);
    auto kids = model_.children(g);
    ASSERT_EQ(kids.size(), 1u);
    EXPECT_EQ(kids[0].text, u"k");
  }
  // A size the kit cannot set at is refused the same way.
  EXPECT_EQ(renderEquationInEdr(model_.doc(), g, &box_, 0, 0, "x"), Equation_Err_Failed);
  EXPECT_EQ(renderEquationInEdr(model_.doc(), g, &box_, -500, 0, "x"), Equation_Err_Failed);
  EXPECT_EQ(model_.children(g).size(), 1u);
  // An empty script is an empty formula, drawn as the group's fixed opening.
  EXPECT_EQ(renderEquationInEdr(model_.doc(), g, &box_, 1000, 0, ""), 0);
  // A null script counts as an empty one. These two calls come last because they draw into the
  // group, which would upset the count of one child above.
  EXPECT_EQ(renderEquationInEdr(model_.doc(), g, &box_, 1000, 0, nullptr), 0);
}

TEST_F(MeasuredTextTest, TwoDocumentsOfOneEngineTypesetAtOnce) {
  // Both documents measure their Hangul text with the engine's one font state.
  Edr *second = nullptr;
  Edr_Object *secondRoot = nullptr;
  ASSERT_EQ(Edr_create(ctx_, &second, &secondRoot), 0);
  ASSERT_EQ(Edr_setStringDictionary(second, Ustrdict_create(nullptr)), 0);
  // Each thread works on its own document and its own counter, and failures are counted instead of
  // asserted, so the results are judged on the test's thread after the joins.
  auto work = [](Edr *doc, Edr_Object *root, int *failures) {
    const BoundingBox box{0, 0, 0x10000, 0x10000};
    for (int i = 0; i < 10; ++i) {
      Edr_Object *g = nullptr;
      // The script is rendered only when the group was made; either failure counts once for the
      // round.
      if (Edr_Primitive_group(doc, root, Edr_InsertPosition_LastChild, 0, &g) != 0 ||
          renderEquationInEdr(doc, g, &box, 1000, 0, "가 over 나 + {a+1} over {b} + rm 다라") != 0)
        ++*failures;
      // Releases the handle only; the group itself remains in its document.
      if (g != nullptr) Edr_Obj_releaseHandle(doc, g);
    }
  };
  int failures[2] = {0, 0};
  std::thread first(work, doc_, root_, &failures[0]);
  std::thread other(work, second, secondRoot, &failures[1]);
  first.join();
  other.join();
  EXPECT_EQ(failures[0], 0);
  EXPECT_EQ(failures[1], 0);
  // The second document is not known to the fixture, so it is dropped by hand, its root handle
  // first, and only once both threads have finished with the shared engine.
  Edr_Obj_releaseHandle(second, secondRoot);
  Edr_destroy(second);
}

// Here each thread builds a whole engine context of its own, unlike the test above where two
// documents share one. The graphics services are common to both, so they are installed before the
// threads start and removed only after both have been joined.
TEST(RenderEquationThreads, TwoDocumentsTypesetAtOnce) {
  Edr_Services_installGraphics(Display_graphicsServices());
  auto work = [](int *failures) {
    // Built and destroyed inside the thread, so start-up and teardown of the two engines may
    // overlap as well as the typesetting.
    ModelDoc model;
    if (!model.ok()) {
      ++*failures;
      return;
    }
    const BoundingBox box{0, 0, 0x10000, 0x10000};
    for (int i = 0; i < 20; ++i) {
      Edr_Object *g = model.group();
      if (renderEquationInEdr(model.doc(), g, &box, 1000, 0, "{a+1} over {b} + sqrt {x^2} + matrix{1&2#3&4}") != 0)
        ++*failures;
    }
  };
  int failures[2] = {0, 0};
  std::thread first(work, &failures[0]);
  std::thread second(work, &failures[1]);
  first.join();
  second.join();
  EXPECT_EQ(failures[0], 0);
  EXPECT_EQ(failures[1], 0);
  Edr_Services_installGraphics(nullptr);
}

}  // namespace
