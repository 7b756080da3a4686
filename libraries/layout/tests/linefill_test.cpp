// Paragraphs of text laid out through the walk with block placement and line filling: the text objects
// each page receives, where they lie, and the breaks and runs that shape the lines.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "display/clip.h"
#include "display/staticobject.h"
#include "drawing/drawinginfo.h"
#include "drawing/picture.h"
#include "edr/primitives.h"
#include "font/font_state.h"
#include "layout/inline.h"
#include "layout/packer.h"
#include "layout/placeblock.h"
#include "layout/text.h"
#include "layoutstore/displaylist.h"
#include "pal/mem.h"
#include "text/ustrdict.h"
#include "url/url.h"
#include "walk_fixture.h"

namespace {

using walktest::kInch;
using walktest::keyword;
using walktest::length;
using V = Edr_Style_PropertyValue;
using P = Edr_Style_PropertyType;

constexpr int32_t kPt = kInch / 72;

// A shown or hidden text object found on a stored page.
struct Placed {
  std::u16string text;
  uint32_t flags;
  int32_t x0;
  int32_t x1;
  int32_t top;
  int32_t page;
};

struct Segment {
  int32_t page;
  int32_t areaRight;  // the right edge of the layout area the line was filled in
  long code;          // the line's stop code
};

std::vector<Segment> &segments() {
  static std::vector<Segment> v;
  return v;
}

// Line filling as installed, recording where each line was filled and how it ended.
long recordingSegment(Layout_State *state, Layout_LineTabs *tabs, Layout_Iter *iter, int32_t *lineStart,
                      int32_t *lineEnd, int32_t contentWidth, int *skipLeadingTabs, int32_t areaLeft) {
  long code = Layout_placeLineSegment(state, tabs, iter, lineStart, lineEnd, contentWidth, skipLeadingTabs, areaLeft);
  int32_t right = state->packer != nullptr ? Packer_getLayoutArea(state->packer)->x1 : INT32_MAX;
  segments().push_back({state->pageDesc != nullptr ? state->pageDesc->page : -1, right, code});
  return code;
}

void collect(const DisplayCont *c, int32_t page, std::vector<Placed> *out) {
  for (; c != nullptr; c = c->next) {
    if (c->kind == display_cont::kObjects) {
      for (const Edr_Layout_StaticObject *o = c->first.objects; o != nullptr; o = o->next)
        if (o->kind == LayoutObject_Text)
          out->push_back({std::u16string(o->u.text.characters, o->u.text.count), o->flags, o->offsetX + o->box.x0,
                          o->offsetX + o->box.x1, o->offsetY + o->box.y1, page});
    } else if (c->kind != display_cont::kView) {
      collect(c->first.children, page, out);
      if (c->kind == display_cont::kAlphaMask || c->kind == display_cont::kLuminosityMask)
        collect(c->maskContent, page, out);
    }
  }
}

class LineFillTest : public walktest::WalkTest {
 protected:
  void beforeDocument() override {
    walktest::WalkTest::beforeDocument();
    startFonts();
    Layout_getHooks()->placeBlock = Layout_placeBlock;
    Layout_getHooks()->placeLineSegment = recordingSegment;
    segments().clear();
  }
  void afterDocument() override {
    stopFonts();
  }

  Edr_Object *section(int32_t width, int32_t height) {
    return group(root_, {length(P::Edr_Style_PropertyType_Width, width), length(P::Edr_Style_PropertyType_Height, height)});
  }
  // A paragraph in Liberation Serif 12 pt holding the texts, one text object each.
  Edr_Object *paragraph(Edr_Object *parent, const std::vector<std::u16string> &texts,
                        std::vector<Edr_Style_Property> more = {}) {
    Edr_Object *p = nullptr;
    EXPECT_EQ(Edr_Primitive_group(doc_, parent, Edr_InsertPosition_LastChild, 0, &p), 0);
    held_.push_back(p);
    Edr_StyleRule *rule = nullptr;
    EXPECT_EQ(Edr_StyleRule_create(&rule), 0);
    std::vector<Edr_Style_Property> props = {keyword(P::Edr_Style_PropertyType_Display, V::Edr_Style_PropertyValue_Block),
                                             length(P::Edr_Style_PropertyType_FontSize, 12 * kPt)};
    props.insert(props.end(), more.begin(), more.end());
    for (const Edr_Style_Property &q : props) EXPECT_EQ(Edr_StyleRule_addProperty(rule, &q), 0);
    static const std::u16string family = u"Liberation Serif";
    Edr_Style_Property f;
    Edr_Style_clearProperty(&f);
    auto *copy = static_cast<char16_t *>(Pal_Mem_malloc((family.size() + 1) * sizeof(char16_t)));
    std::char_traits<char16_t>::copy(copy, family.c_str(), family.size() + 1);
    Edr_Style_setPropertyString(&f, P::Edr_Style_PropertyType_FontFamily, copy, static_cast<int64_t>(family.size()));
    EXPECT_EQ(Edr_StyleRule_addProperty(rule, &f), 0);
    Edr_Style_destroyProperty(&f);
    EXPECT_EQ(Edr_Obj_setGroupInlineStyleRule(doc_, p, rule), 0);
    for (const std::u16string &t : texts) {
      Edr_Object *o = nullptr;
      EXPECT_EQ(Edr_Primitive_text(doc_, p, Edr_InsertPosition_LastChild, &o, t.data(), t.size()), 0);
      held_.push_back(o);
    }
    return p;
  }

  // A text object appended to the group.
  // A picture of the text that is no drawing: a group wrapping inline, as wide as given and half an inch high,
  // whose positioned origin leads a block of that width holding the text "Inside".
  void inlinePicture(Edr_Object *parent, int32_t width) {
    Edr_Object *picture = nullptr;
    ASSERT_EQ(Edr_Primitive_group(doc_, parent, Edr_InsertPosition_LastChild, 0, &picture), 0);
    held_.push_back(picture);
    ASSERT_EQ(Edr_Obj_setPictureSize(doc_, picture, width, kInch / 2, 0), 0);
    ASSERT_EQ(Edr_Obj_setPictureTextWrap(doc_, picture, V::Edr_Style_PropertyValue_Inline, 0, 0), 0);
    positionedOrigin(picture);
    Edr_Object *content = group(picture, {keyword(P::Edr_Style_PropertyType_Display, V::Edr_Style_PropertyValue_Block),
                                          length(P::Edr_Style_PropertyType_Width, width)});
    text(content, u"Inside");
  }
  // The positioned origin (0, 0) that leads the content of a picture's group.
  void positionedOrigin(Edr_Object *parent) {
    Edr_Style_Property origin;
    Edr_Style_initialiseProperty(&origin);
    Edr_Style_setPropertyPosition(&origin, P::Edr_Style_PropertyType_Position,
                                  V::Edr_Style_PropertyValue_Kind_PositionedOrigins, 0, 0);
    Edr_Object *o = nullptr;
    ASSERT_EQ(Edr_Primitive_style(doc_, parent, Edr_InsertPosition_LastChild, &o, &origin), 0);
    held_.push_back(o);
  }
  void text(Edr_Object *parent, const std::u16string &t) {
    Edr_Object *o = nullptr;
    ASSERT_EQ(Edr_Primitive_text(doc_, parent, Edr_InsertPosition_LastChild, &o, t.data(), t.size()), 0);
    held_.push_back(o);
  }

  // The text objects of every stored page, page by page.
  std::vector<Placed> placed() {
    std::vector<Placed> out;
    int32_t n = 0;
    EXPECT_EQ(Edr_Layout_countPages(doc_, &n), 0);
    for (int32_t i = 0; i < n; i++) {
      Edr_Layout_Page *page = nullptr;
      if (Edr_Layout_getPage(&page, doc_, 0, i, Edr_Layout_Access_Read) != 0 || page == nullptr) continue;
      collect(Edr_Layout_getPageBase(page), i, &out);
      Edr_Layout_releasePage(page, Edr_Layout_Access_Read);
    }
    return out;
  }
  // The rightmost edge of the areas lines were filled in on the page.
  static int32_t areaRight(int32_t page) {
    int32_t r = INT32_MIN;
    for (const Segment &g : segments())
      if (g.page == page && g.areaRight > r) r = g.areaRight;
    return r;
  }
  static bool shown(const Placed &p) {
    if (p.flags & (edr_layout_flag::kHidden | layout_textobj::kTab)) return false;
    return p.text.find_first_not_of(u' ') != std::u16string::npos;
  }

  // The characters of the shown text objects in the order laid out, white space left out: words may be
  // broken after a hyphen, so this is what must come back whole.
  static std::u16string ink(const std::vector<Placed> &objects) {
    std::u16string out;
    for (const Placed &p : objects)
      if (shown(p)) out += squeezed(p.text);
    return out;
  }
  static std::u16string squeezed(const std::u16string &t) {
    std::u16string out;
    for (char16_t c : t)
      if (c != u' ' && c != u'\t') out += c;
    return out;
  }
  // The texts, one per placed object, without their spaces.
  static std::vector<std::u16string> squeezedTexts(const std::vector<Placed> &texts) {
    std::vector<std::u16string> out;
    for (const Placed &t : texts) out.push_back(squeezed(t.text));
    return out;
  }
};

std::vector<Placed> shownOnly(const std::vector<Placed> &all) {
  std::vector<Placed> out;
  for (const Placed &p : all)
    if (!(p.flags & (edr_layout_flag::kHidden | layout_textobj::kTab)) && p.text.find_first_not_of(u' ') != std::u16string::npos)
      out.push_back(p);
  return out;
}

TEST_F(LineFillTest, ParagraphsFillLinesDownThePagesWithTheirWordsInOrder) {
  Edr_Object *s = section(3 * kInch, 2 * kInch);
  const std::u16string sentence = u"Lines of text are filled word by word into the width of the page, ";
  std::u16string text;
  for (int i = 0; i < 12; i++) text += sentence;
  paragraph(s, {text});
  paragraph(s, {u"A second paragraph ", u"made of two runs."});
  ASSERT_EQ(walk(), 0);
  std::vector<Placed> texts = shownOnly(placed());
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(ink(texts), squeezed(text + u"A second paragraph made of two runs."));
  int32_t lastPage = 0;
  for (const Placed &p : texts) {
    EXPECT_LE(p.x1, areaRight(p.page)) << "no text past the right edge";
    EXPECT_GE(p.page, lastPage) << "pages follow in order";
    lastPage = p.page;
  }
  EXPECT_GT(lastPage, 0) << "the text runs over more than one page";
  EXPECT_EQ(static_cast<int32_t>(pages().size()), lastPage + 1);
  // Lines stack: on the first page a later line lies below an earlier one.
  bool below = false;
  for (const Placed &p : texts)
    if (p.page == 0 && p.top < texts.front().top) below = true;
  EXPECT_TRUE(below);
}

TEST_F(LineFillTest, AnExplicitLineBreakEndsTheLine) {
  Edr_Object *s = section(6 * kInch, 4 * kInch);
  Edr_Object *p = paragraph(s, {u"before"}, {keyword(P::Edr_Style_PropertyType_WhiteSpace, V::Edr_Style_PropertyValue_Pre)});
  Edr_Object *o = nullptr;
  ASSERT_EQ(Edr_Primitive_text(doc_, p, Edr_InsertPosition_LastChild, &o, u"\nafter", 6), 0);
  held_.push_back(o);
  ASSERT_EQ(walk(), 0);
  std::vector<Placed> texts = shownOnly(placed());
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].text, u"before");
  EXPECT_EQ(texts[1].text, u"after");
  EXPECT_LT(texts[1].top, texts[0].top);
  int breaks = 0;
  for (const Segment &g : segments()) breaks += g.code == kLayout_LineForcedBreak;
  EXPECT_EQ(breaks, 1);
}

TEST_F(LineFillTest, AnInlineDrawingStandsInItsLineBetweenTheTextsAroundIt) {
  // The drawing registry names the drawing group type in the document's dictionary.
  if (Edr_Internal_getStringDictionary(doc_) == nullptr) {
    ASSERT_EQ(Edr_setStringDictionary(doc_, Ustrdict_create(nullptr)), 0);
  }
  ASSERT_EQ(Edr_DrawingInfo_create(doc_, nullptr, 0), 0);
  struct Registry {
    Edr *doc;
    ~Registry() { Edr_DrawingInfo_destroy(doc); }
  } registry{doc_};
  Edr_Object *s = section(6 * kInch, 4 * kInch);
  Edr_Object *p = paragraph(s, {u"Before "});
  // A word-processing drawing: the drawing group, its container with the picture properties, the frame
  // with its positioned origin and the block of the drawing's width inside it.
  Edr_Object *drawing = nullptr, *container = nullptr, *frame = nullptr;
  ASSERT_EQ(Edr_Primitive_group(doc_, p, Edr_InsertPosition_LastChild,
                                static_cast<uint32_t>(Edr_Drawing_getDrawingTypeRef(doc_)), &drawing),
            0);
  held_.push_back(drawing);
  ASSERT_EQ(Edr_Primitive_group(doc_, drawing, Edr_InsertPosition_LastChild, 0, &container), 0);
  held_.push_back(container);
  ASSERT_EQ(Edr_Obj_setPictureSize(doc_, container, 2 * kInch, kInch / 2, 0), 0);
  ASSERT_EQ(Edr_Obj_setPictureTextWrap(doc_, container, V::Edr_Style_PropertyValue_Inline, 0, 0), 0);
  ASSERT_EQ(Edr_Primitive_group(doc_, container, Edr_InsertPosition_LastChild, 0, &frame), 0);
  held_.push_back(frame);
  positionedOrigin(frame);
  Edr_Object *content = group(frame, {keyword(P::Edr_Style_PropertyType_Display, V::Edr_Style_PropertyValue_Block),
                                      length(P::Edr_Style_PropertyType_Width, 2 * kInch)});
  text(content, u"Inside");
  text(p, u" After");
  ASSERT_EQ(walk(), 0);
  std::vector<Placed> texts = shownOnly(placed());
  ASSERT_EQ(squeezedTexts(texts), (std::vector<std::u16string>{u"Before", u"Inside", u"After"}));
  // The drawing's content stands after the text before it, and the text after it follows on the same line,
  // past the drawing.
  EXPECT_GE(texts[1].x0, texts[0].x1);
  EXPECT_GE(texts[2].x0, texts[1].x1);
  EXPECT_EQ(texts[2].top, texts[0].top);
  EXPECT_EQ(texts[2].page, texts[0].page);
}

// A picture of the text that is no drawing: a group wrapping inline whose positioned origin leads its
// content. Its content ends with the group: the text after it is laid out in lines of the paragraph, not
// walked as part of the picture into one line that runs past the edge.
TEST_F(LineFillTest, TheTextAfterAnInlinePictureGoesOnInLines) {
  Edr_Object *s = section(3 * kInch, 4 * kInch);
  Edr_Object *p = paragraph(s, {u"Before "});
  inlinePicture(p, kInch);
  const std::u16string after =
      u" After the picture the text of the paragraph goes on for more words than one "
      u"line of three inches holds.";
  text(p, after);
  ASSERT_EQ(walk(), 0);
  std::vector<Placed> texts = shownOnly(placed());
  ASSERT_GE(texts.size(), 3u);
  EXPECT_EQ(ink(texts), squeezed(u"Before Inside" + after));
  EXPECT_EQ(squeezed(texts[1].text), u"Inside");
  EXPECT_GE(texts[1].x0, texts[0].x1) << "the picture stands after the text before it";
  int32_t lastTop = texts[2].top;
  int lines = 1;
  for (size_t i = 2; i < texts.size(); i++) {
    EXPECT_LE(texts[i].x1, areaRight(texts[i].page)) << "no text past the right edge";
    if (texts[i].top != lastTop) lines++, lastTop = texts[i].top;
  }
  EXPECT_GE(lines, 2) << "the text after the picture wraps";
}

// A picture wider than what is left of its line starts the next line, at the line's start below the text
// before it, not at the corner of the page.
TEST_F(LineFillTest, AnInlinePictureWithoutRoomStartsTheNextLine) {
  Edr_Object *s = section(3 * kInch, 4 * kInch);
  Edr_Object *p = paragraph(s, {u"Before the picture"});
  inlinePicture(p, 5 * kInch / 2);
  text(p, u" After");
  ASSERT_EQ(walk(), 0);
  std::vector<Placed> texts = shownOnly(placed());
  ASSERT_EQ(squeezedTexts(texts), (std::vector<std::u16string>{u"Beforethepicture", u"Inside", u"After"}));
  EXPECT_LT(texts[1].top, texts[0].top) << "the picture's line lies below the text before it";
  EXPECT_EQ(texts[1].x0, texts[0].x0) << "and starts where that text's line starts";
  EXPECT_EQ(texts[1].page, texts[0].page);
  EXPECT_LE(texts[2].top, texts[1].top);
}

TEST_F(LineFillTest, ARunAgainstTheBlocksDirectionIsPlacedAsAUnit) {
  Edr_Object *s = section(6 * kInch, 4 * kInch);
  Edr_Object *p = paragraph(s, {u"left "});
  // A right-to-left run inside a left-to-right paragraph.
  Edr_Object *g = group(p, {keyword(P::Edr_Style_PropertyType_Display, V::Edr_Style_PropertyValue_Inline),
                            keyword(P::Edr_Style_PropertyType_Direction, V::Edr_Style_PropertyValue_Rtl)});
  text(g, u"abc");
  text(p, u" right");
  ASSERT_EQ(walk(), 0);
  std::vector<Placed> texts = shownOnly(placed());
  ASSERT_EQ(texts.size(), 3u);
  // The run sits between the texts around it, not at the line's far end.
  EXPECT_EQ(texts[1].text, u"abc");
  EXPECT_GE(texts[1].x0, texts[0].x1);
  EXPECT_LE(texts[1].x1, texts[2].x0);
  EXPECT_LT(texts[2].x0, 3 * kInch);
}

// Justified lines are widened to the right edge, all but the one that ends the paragraph.
TEST_F(LineFillTest, JustifiedLinesReachTheRightEdgeButTheLastDoesNot) {
  Edr_Object *s = section(3 * kInch, 6 * kInch);
  std::u16string text;
  for (int i = 0; i < 6; i++) text += u"Justified words are spread over the line until its ends meet the edges. ";
  text += u"End.";
  paragraph(s, {text}, {keyword(P::Edr_Style_PropertyType_TextAlign, V::Edr_Style_PropertyValue_Justify)});
  ASSERT_EQ(walk(), 0);
  std::vector<Placed> texts = shownOnly(placed());
  ASSERT_FALSE(texts.empty());
  ASSERT_EQ(pages().size(), 1u);
  EXPECT_EQ(ink(texts), squeezed(text));
  // The right end of each line, top to bottom.
  std::vector<std::pair<int32_t, int32_t>> ends;  // top, right
  for (const Placed &p : texts) {
    if (ends.empty() || ends.back().first != p.top) ends.push_back({p.top, p.x1});
    else ends.back().second = std::max(ends.back().second, p.x1);
  }
  ASSERT_GE(ends.size(), 3u);
  const int32_t right = areaRight(0);
  const int32_t slack = kInch / 100;
  for (size_t i = 0; i + 1 < ends.size(); i++) {
    EXPECT_LE(ends[i].second, right) << "line " << i;
    EXPECT_GE(ends[i].second, right - slack) << "line " << i << " is widened to the edge";
  }
  EXPECT_LT(ends.back().second, right - kInch) << "the paragraph's last line keeps its natural width";
}

// Words made of two texts each, the space between words inside a text: where a word's texts meet is no
// break opportunity, so every line holds whole words, whether the texts stand in the paragraph or each in
// an inline group of its own (as a link does).
TEST_F(LineFillTest, LinesEndBetweenWordsNotWhereTheTextsOfAWordMeet) {
  Edr_Object *s = section(3 * kInch, 6 * kInch);
  std::vector<std::u16string> words;
  for (int i = 0; i < 60; i++) {
    std::u16string w;
    for (int k = 0; k < 4 + (i * 7) % 9; k++) w += static_cast<char16_t>(u'a' + (i + k) % 26);
    words.push_back(w);
  }
  // The texts: the first half of the first word, then each word's second half, a space and the next word's
  // first half. One paragraph holds them as they are, the next each in an inline group.
  std::vector<std::u16string> texts = {words[0].substr(0, words[0].size() / 2)};
  for (size_t i = 0; i < words.size(); i++) {
    std::u16string t = words[i].substr(words[i].size() / 2);
    if (i + 1 < words.size()) t += u" " + words[i + 1].substr(0, words[i + 1].size() / 2);
    texts.push_back(t);
  }
  paragraph(s, texts);
  Edr_Object *p = paragraph(s, {});
  for (const std::u16string &t : texts)
    text(group(p, {keyword(P::Edr_Style_PropertyType_Display, V::Edr_Style_PropertyValue_Inline)}), t);
  ASSERT_EQ(walk(), 0);
  // The words of each line, line by line.
  std::vector<std::u16string> lines;
  int32_t top = INT32_MIN, page = -1;
  for (const Placed &t : placed()) {
    if (lines.empty() || t.top != top || t.page != page) lines.emplace_back();
    top = t.top;
    page = t.page;
    lines.back() += t.text;
  }
  ASSERT_GE(lines.size(), 8u);
  std::vector<std::u16string> laid;
  for (const std::u16string &line : lines) {
    std::u16string word;
    for (char16_t c : line + u" ") {
      if (c != u' ') {
        word += c;
      } else if (!word.empty()) {
        laid.push_back(word);
        word.clear();
      }
    }
  }
  std::vector<std::u16string> expected = words;
  expected.insert(expected.end(), words.begin(), words.end());
  EXPECT_EQ(laid, expected);
}

// Text that measures to nothing (zero-width spaces) does not stall the page flow.
TEST_F(LineFillTest, TextWithoutInkEndsItsParagraph) {
  Edr_Object *s = section(3 * kInch, 2 * kInch);
  paragraph(s, {u"\u200B\u200B\u200B"});
  paragraph(s, {u"after"});
  ASSERT_EQ(walk(), 0);
  std::vector<Placed> texts = shownOnly(placed());
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back().text, u"after");
  EXPECT_EQ(pages().size(), 1u);
}

// Each line of a real text file as a paragraph on the default page: the words come back page by page, in
// order, and none lies past the content box.
TEST_F(LineFillTest, EachLineOfATextFileAsAParagraph) {
  std::string corpus = QZ_CORPUS_DIR;
  std::ifstream in(corpus + "/other/poi--test-data_spreadsheet_54686_fraction_formats.txt");
  if (!in) GTEST_SKIP() << "no corpus";
  Edr_Object *s = section(kLayout_DefaultPageWidth, kLayout_DefaultPageHeight);
  std::u16string expected;
  std::string line;
  while (std::getline(in, line)) {
    std::u16string text(line.begin(), line.end());
    while (!text.empty() && (text.back() == u'\r' || text.back() == u' ')) text.pop_back();
    expected += squeezed(text);
    paragraph(s, {text});
  }
  ASSERT_EQ(walk(), 0);
  std::vector<Placed> texts = shownOnly(placed());
  EXPECT_EQ(ink(texts), expected);
  int32_t lastPage = 0;
  for (const Placed &p : texts) {
    EXPECT_LE(p.x1, areaRight(p.page));
    EXPECT_GE(p.page, lastPage);
    lastPage = p.page;
  }
  EXPECT_GT(lastPage, 0);
  // The file ends in lines of tabs alone, which may take pages of their own.
  EXPECT_GE(static_cast<int32_t>(pages().size()), lastPage + 1);
}

}  // namespace
