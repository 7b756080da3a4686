// Web pages exported as PDF by the library: their pictures are drawn at their size wherever they stand, the areas
// of an image map become link annotations over the picture, white space collapses to one space, a marquee inside a
// box that hides its overflow draws only inside that box, and style rules reach their elements through each
// combinator. The files are read with qpdf, pdfimages, pdftotext and pdftoppm.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tavelo_fixture.h"
#include "testsupport/testsupport.h"

namespace {

// A 4 by 3 red picture.
const std::string kRedPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x04\x00\x00\x00\x03\x08\x02"
    "\x00\x00\x00\x3b\x96\x39\x91\x00\x00\x00\x10\x49\x44\x41\x54\x78\xda\x63\xf8\xcf\xc0\x00\x47\x0c\x38\x39"
    "\x00\xf5\x31\x0b\xf5\xdd\x7a\x54\x0d\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    73);

struct Word {
  std::string text;
  double x0, y0, x1, y1;  // points from the top left corner
};

// A picture drawn in the content: its size and the corner it stands on, in points from the bottom left.
struct Placement {
  double width, height, x, y;
};

// A page drawn at 72 dots per inch, one pixel to a point.
struct Raster {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  const unsigned char *at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
  bool red(int x, int y) const { return at(x, y)[0] > 200 && at(x, y)[1] < 80 && at(x, y)[2] < 80; }
  bool dark(int x, int y) const { return at(x, y)[0] < 128 && at(x, y)[1] < 128 && at(x, y)[2] < 128; }
};

struct Box {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
};

class PdfHtml : public tavelotest::Library {
 protected:
  bool haveTools(std::initializer_list<const char *> tools) {
    for (const char *t : tools)
      if (!qz_test::haveCommand(t)) return false;
    return true;
  }
  // The page exported as PDF, the red picture beside it as "red.png".
  std::string exportPage(const std::string &name, const std::string &body, const std::string &head = "") {
    std::string png = tempFile(name + "-red.png", kRedPng);
    std::string html = "<html><head>" + head + "</head><body>" + body + "</body></html>";
    html = std::regex_replace(html, std::regex("red\\.png"), std::filesystem::path(png).filename().string());
    return exportPdf(tempFile(name + ".html", html), name);
  }
  std::string run(const std::string &command) {
    int status = -1;
    std::string out = qz_test::runCommand(command, &status);
    EXPECT_EQ(status, 0) << command;
    return out;
  }
  // The file with its streams uncompressed and every object on lines of its own.
  std::string qdf(const std::string &pdf) { return run("qpdf --qdf --object-streams=disable '" + pdf + "' -"); }
  std::vector<Word> words(const std::string &pdf) {
    std::string out = run("pdftotext -bbox '" + pdf + "' -");
    std::vector<Word> found;
    std::regex word(R"re(.*xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
    std::smatch m;
    for (const std::string &line : lines(out))
      if (std::regex_match(line, m, word))
        found.push_back({m[5], std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])});
    return found;
  }
  static const Word *find(const std::vector<Word> &all, const std::string &text) {
    for (const Word &w : all)
      if (w.text == text) return &w;
    return nullptr;
  }
  // The lines of the file short enough to be operators or dictionary entries (streams of fonts and pictures
  // are skipped: the patterns below are matched a line at a time).
  static std::vector<std::string> lines(const std::string &file) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < file.size()) {
      size_t end = file.find('\n', start);
      if (end == std::string::npos) end = file.size();
      if (end - start < 200) out.push_back(file.substr(start, end - start));
      start = end + 1;
    }
    return out;
  }
  static std::vector<Placement> pictures(const std::string &content) {
    std::vector<Placement> found;
    std::vector<std::string> all = lines(content);
    std::regex cm(R"re(([-\d.]+) 0 0 ([-\d.]+) ([-\d.]+) ([-\d.]+) cm)re");
    std::smatch m;
    for (size_t i = 0; i + 1 < all.size(); i++)
      if (all[i + 1].rfind("/Im", 0) == 0 && std::regex_match(all[i], m, cm))
        found.push_back({std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])});
    return found;
  }
  Raster raster(const std::string &pdf) {
    std::string prefix = pdf + "-page";
    run("pdftoppm -r 72 -singlefile -f 1 -l 1 '" + pdf + "' '" + prefix + "'");
    files_.push_back(prefix + ".ppm");
    std::string bytes = qz_test::readFile(prefix + ".ppm");
    Raster r;
    int max = 0, read = 0;
    if (std::sscanf(bytes.c_str(), "P6 %d %d %d%n", &r.width, &r.height, &max, &read) != 3 || max != 255) return r;
    r.rgb.assign(bytes.begin() + read + 1, bytes.end());
    if (r.rgb.size() < static_cast<size_t>(r.width) * r.height * 3) r = Raster{};
    return r;
  }
  static Box redBox(const Raster &r) {
    Box b;
    for (int y = 0; y < r.height; y++)
      for (int x = 0; x < r.width; x++)
        if (r.red(x, y)) b = {std::min(b.x0, x), std::min(b.y0, y), std::max(b.x1, x), std::max(b.y1, y)};
    return b;
  }
};

TEST_F(PdfHtml, PicturesAreDrawnAtTheirSizeWhereverTheyStand) {
  if (!haveTools({"qpdf", "pdfimages"})) GTEST_SKIP() << "qpdf or pdfimages is not installed";
  const struct {
    const char *name;
    const char *body;
  } cases[] = {
      {"inline", "<p>x <img src=\"red.png\" width=\"40\" height=\"30\"> y</p>"},
      {"floated", "<p>x <img src=\"red.png\" width=\"40\" height=\"30\" style=\"float:left\"> y</p>"},
      {"block", "<img src=\"red.png\" width=\"40\" height=\"30\" style=\"display:block\"><p>y</p>"},
      {"linked", "<p><a href=\"http://example.com/\"><img src=\"red.png\" width=\"40\" height=\"30\"></a></p>"},
      {"css-size", "<p><img src=\"red.png\" style=\"width:40px;height:30px\"></p>"},
      {"in-cell", "<table><tr><td><img src=\"red.png\" width=\"40\" height=\"30\"></td></tr></table>"},
  };
  for (const auto &c : cases) {
    std::string pdf = exportPage(std::string("img-") + c.name, c.body);
    ASSERT_FALSE(pdf.empty()) << c.name;
    std::string list = run("pdfimages -list '" + pdf + "'");
    EXPECT_TRUE(std::regex_search(list, std::regex(R"re(\bimage\s+4\s+3\s+rgb\b)re"))) << c.name << "\n" << list;
    std::vector<Placement> drawn = pictures(qdf(pdf));
    ASSERT_EQ(drawn.size(), 1u) << c.name;
    EXPECT_NEAR(drawn[0].width, 30, 0.1) << c.name;  // 40 by 30 pixels are 30 by 22.5 points
    EXPECT_NEAR(drawn[0].height, 22.5, 0.1) << c.name;
  }
}

TEST_F(PdfHtml, AListImageStandsBeforeEachItem) {
  if (!haveTools({"qpdf", "pdfimages"})) GTEST_SKIP() << "qpdf or pdfimages is not installed";
  std::string pdf = exportPage("list-image", "<ul><li>one</li><li>two</li><li>three</li></ul>",
                               "<style>ul { list-style-image: url(red.png) }</style>");
  ASSERT_FALSE(pdf.empty());
  std::vector<Placement> drawn = pictures(qdf(pdf));
  ASSERT_EQ(drawn.size(), 3u) << "one picture for each item, in place of the bullet";
  std::vector<Word> all = words(pdf);
  const char *items[] = {"one", "two", "three"};
  for (size_t i = 0; i < 3; i++) {
    EXPECT_NEAR(drawn[i].width, 3, 0.1) << "4 by 3 pixels at their own size";
    const Word *w = find(all, items[i]);
    ASSERT_NE(w, nullptr) << items[i];
    EXPECT_LT(drawn[i].x + drawn[i].width, w->x0) << items[i] << ": the picture stands before its item";
  }
}

TEST_F(PdfHtml, ImageMapAreasBecomeLinksOverThePicture) {
  if (!haveTools({"qpdf"})) GTEST_SKIP() << "qpdf is not installed";
  std::string pdf = exportPage("map",
                               "<img src=\"red.png\" width=\"200\" height=\"100\" usemap=\"#m\"><map name=\"m\">"
                               "<area shape=\"rect\" coords=\"0,0,100,100\" href=\"http://example.com/a\">"
                               "<area shape=\"circle\" coords=\"150,50,40\" href=\"http://example.com/b\">"
                               "<area shape=\"rect\" coords=\"0,0,10,10\"></map>");
  ASSERT_FALSE(pdf.empty());
  std::string content = qdf(pdf);
  std::vector<Placement> drawn = pictures(content);
  ASSERT_EQ(drawn.size(), 1u);
  const Placement &p = drawn[0];
  double top = p.y + p.height;
  // The rectangle of each link in points, by target; an area without a target links nowhere.
  // The objects are read a line at a time: "/Rect [" is followed by its four numbers, a line each.
  std::map<std::string, std::vector<double>> links;
  std::string uri;
  std::vector<double> rect;
  bool link = false;
  std::vector<std::string> all = lines(content);
  std::regex target(R"re(\s*/URI \((.*)\))re");
  std::smatch m;
  for (size_t i = 0; i < all.size(); i++) {
    const std::string &line = all[i];
    if (line.find(" 0 obj") != std::string::npos) uri.clear(), rect.clear(), link = false;
    if (std::regex_match(line, m, target)) uri = m[1];
    if (line.find("/Subtype /Link") != std::string::npos) link = true;
    if (line.find("/Rect [") != std::string::npos)
      for (size_t k = 1; k <= 4 && i + k < all.size(); k++) rect.push_back(std::stod(all[i + k]));
    if (line == "endobj" && link) {
      ASSERT_FALSE(uri.empty());
      ASSERT_EQ(rect.size(), 4u) << uri;
      links[uri] = rect;
    }
  }
  ASSERT_EQ(links.size(), 2u);
  const struct {
    const char *uri;
    double x0, y0, x1, y1;  // from the picture's left and top edges, in points
  } expected[] = {
      {"http://example.com/a", 0, -75, 75, 0},
      {"http://example.com/b", 82.5, -67.5, 142.5, -7.5},  // the circle's bounding square
  };
  for (const auto &e : expected) {
    ASSERT_EQ(links.count(e.uri), 1u) << e.uri;
    const std::vector<double> &r = links[e.uri];
    EXPECT_NEAR(r[0], p.x + e.x0, 0.2) << e.uri;
    EXPECT_NEAR(r[1], top + e.y0, 0.2) << e.uri;
    EXPECT_NEAR(r[2], p.x + e.x1, 0.2) << e.uri;
    EXPECT_NEAR(r[3], top + e.y1, 0.2) << e.uri;
  }
}

TEST_F(PdfHtml, WhiteSpaceCollapsesToOneSpace) {
  if (!haveTools({"pdftotext"})) GTEST_SKIP() << "pdftotext is not installed";
  std::string pdf = exportPage("space",
                               "<p>a0 b0</p>"
                               "<p>a1 \n\t  b1</p>"
                               "<p>\ta2 b2</p>"
                               "<p><b>a3</b>\t<i>b3</i></p>"
                               "<p>a4\n\nb4</p>"
                               "<p>  \t a5 \t b5</p>"
                               "<table><tr><td>r6 s6</td></tr><tr><td>\t\ta6\t\tb6\t</td></tr></table>"
                               "<pre>r7 s7</pre><pre>a7   b7</pre>");
  ASSERT_FALSE(pdf.empty());
  std::vector<Word> all = words(pdf);
  const struct {
    const char *what, *first, *second, *refFirst, *refSecond;
    int spaces;  // the gap, in gaps of the reference pair
  } cases[] = {
      {"spaces, a line end and a tab", "a1", "b1", "a0", "b0", 1},
      {"a tab that starts the line", "a2", "b2", "a0", "b0", 1},
      {"a tab alone between two elements", "a3", "b3", "a0", "b0", 1},
      {"an empty line", "a4", "b4", "a0", "b0", 1},
      {"spaces and tabs at the start and between", "a5", "b5", "a0", "b0", 1},
      {"tabs in a table cell", "a6", "b6", "r6", "s6", 1},
      {"preformatted spaces are kept", "a7", "b7", "r7", "s7", 3},
  };
  for (const auto &c : cases) {
    const Word *a = find(all, c.first), *b = find(all, c.second);
    const Word *ra = find(all, c.refFirst), *rb = find(all, c.refSecond);
    if (a == nullptr || b == nullptr || ra == nullptr || rb == nullptr) {
      ADD_FAILURE() << c.what << ": a word is missing, or two ran together";
      continue;
    }
    EXPECT_NEAR(a->x0, ra->x0, 0.1) << c.what;
    EXPECT_NEAR(a->y0, b->y0, 0.1) << c.what << ": the words share a line";
    EXPECT_NEAR(b->x0 - a->x1, c.spaces * (rb->x0 - ra->x1), 0.1) << c.what;
  }
}

TEST_F(PdfHtml, AMarqueeDrawsOnlyInsideTheBoxThatHidesItsOverflow) {
  if (!haveTools({"pdftoppm", "pdftotext"})) GTEST_SKIP() << "pdftoppm or pdftotext is not installed";
  const std::string marquee = "<marquee>marquee text long enough to run far past the right edge of its box</marquee>";
  const struct {
    const char *name;
    std::string box;  // the content of the box
    bool shown;       // whether the box holds a marquee that fills it
  } cases[] = {
      {"inside", marquee, true},
      {"below", "<p style=\"margin:0\">first</p><p style=\"margin:0\">second</p>" + marquee, false},
  };
  for (const auto &c : cases) {
    std::string pdf = exportPage(
        std::string("marquee-") + c.name,
        "<p>top</p><div style=\"overflow:hidden;width:300px;height:" + std::string(c.shown ? "60px" : "30px") +
            ";border:1px solid red\">" + c.box + "</div><p>below</p>");
    ASSERT_FALSE(pdf.empty()) << c.name;
    Raster page = raster(pdf);
    ASSERT_GT(page.width, 0) << c.name;
    Box box = redBox(page);
    ASSERT_GT(box.x1, box.x0) << c.name;
    // Nothing else is drawn right of the box: ink there is the marquee passing its clip.
    int outside = 0, inside = 0;
    for (int y = 0; y < page.height; y++)
      for (int x = 0; x < page.width; x++) {
        if (!page.dark(x, y)) continue;
        if (x > box.x1 + 1) outside++;
        if (x > box.x0 && x < box.x1 && y > box.y0 && y < box.y1) inside++;
      }
    EXPECT_EQ(outside, 0) << c.name;
    // A scrolling marquee starts just past the right edge of its box, where the clip hides it; the
    // paragraphs above a marquee show.
    if (c.shown) {
      EXPECT_EQ(inside, 0) << c.name;
    } else {
      EXPECT_GT(inside, 0) << c.name;
    }
    // The box stands where its siblings do, and what follows it starts below it.
    std::vector<Word> all = words(pdf);
    const Word *top = find(all, "top"), *below = find(all, "below");
    ASSERT_TRUE(top != nullptr && below != nullptr) << c.name;
    EXPECT_GT(below->y0 - top->y0, box.y1 - box.y0) << c.name;
    if (!c.shown) {
      const Word *first = find(all, "first");
      ASSERT_NE(first, nullptr) << c.name;
      EXPECT_NEAR(first->x0, top->x0 + 0.75, 0.5) << c.name << ": one pixel of border in";
      EXPECT_GT(below->y0 - first->y0, box.y1 - box.y0) << c.name;
    }
  }
}

TEST_F(PdfHtml, StyleRulesReachTheirElementsThroughEachCombinator) {
  if (!haveTools({"qpdf"})) GTEST_SKIP() << "qpdf is not installed";
  std::string pdf = exportPage("combinators",
                               "<div><p>child</p><span><p>grandchild</p></span></div>"
                               "<h1>head</h1><p>adjacent</p><p>later</p>"
                               "<h2>two</h2><h3>three</h3><p>run</p>"
                               "<h4>four</h4><p>general</p><em>emphasis</em>",
                               "<style>div p { color: #ff0000 } div > p { color: #00ff00; font-size: 40pt }"
                               " h1 + p { color: #0000ff } h2 + h3 + p { color: #0000ff }"
                               " h4 ~ p { color: #ff00ff } em { color: #ff0000 }</style>");
  ASSERT_FALSE(pdf.empty());
  std::string content = qdf(pdf);
  // The fill colour and font size in force when each word is shown.
  std::map<std::string, std::pair<std::string, double>> shown;
  std::regex fill(R"re(([\d.]+ [\d.]+ [\d.]+) rg)re"), font(R"re(/F\d+ ([\d.]+) Tf)re"), text(R"re(\((.*)\) Tj)re");
  std::string colour;
  double size = 0;
  std::smatch m;
  for (const std::string &line : lines(content)) {
    if (std::regex_match(line, m, fill)) colour = m[1];
    if (std::regex_match(line, m, font)) size = std::stod(m[1]);
    if (std::regex_match(line, m, text)) shown.emplace(m[1], std::make_pair(colour, size));
  }
  const struct {
    const char *word, *colour;
    double size;
  } cases[] = {
      {"child", "0 1 0", 40},
      {"grandchild", "1 0 0", 12},  // a descendant but not a child
      {"adjacent", "0 0 1", 12},
      {"later", "0 0 0", 12},
      {"run", "0 0 1", 12},
      // The general sibling combinator is not one the engine matches: its ruleset goes, the next stays.
      {"general", "0 0 0", 12},
      {"emphasis", "1 0 0", 12},
  };
  for (const auto &c : cases) {
    ASSERT_EQ(shown.count(c.word), 1u) << c.word;
    EXPECT_EQ(shown[c.word].first, c.colour) << c.word;
    EXPECT_NEAR(shown[c.word].second, c.size, 0.1) << c.word;
  }
}

}  // namespace

// A picture floated inside an indented paragraph makes a box as wide as the picture that inherits the indent: the
// picture is still drawn, and neither it nor what follows it is lost, early on the page or far down it.
TEST_F(PdfHtml, AFloatInAnIndentedParagraphLosesNothing) {
  if (!haveTools({"qpdf", "pdftotext"})) GTEST_SKIP() << "qpdf or pdftotext is not installed";
  const struct {
    const char *name;
    const char *indent;
    int before;  // paragraphs before the indented one
  } cases[] = {
      {"wide-indent-early", "0.49in", 3},
      {"wide-indent-late", "0.49in", 60},
      {"narrow-indent-late", "5px", 60},
  };
  for (const auto &c : cases) {
    std::string body;
    for (int i = 0; i < c.before; i++) body += "<p>paragraph p" + std::to_string(i) + " of words</p>";
    body += std::string("<p style=\"text-indent:") + c.indent +
            "\">start<img src=\"red.png\" align=\"left\" width=\"14\" height=\"15\"> middle</p><p>closing words</p>";
    std::string pdf = exportPage(std::string("float-indent-") + c.name, body);
    ASSERT_FALSE(pdf.empty()) << c.name;
    std::vector<Word> all = words(pdf);
    for (int i = 0; i < c.before; i++)
      EXPECT_NE(find(all, "p" + std::to_string(i)), nullptr) << c.name << ": paragraph " << i;
    for (const char *w : {"start", "middle", "closing", "words"}) EXPECT_NE(find(all, w), nullptr) << c.name << ": " << w;
    std::vector<Placement> drawn = pictures(qdf(pdf));
    ASSERT_EQ(drawn.size(), 1u) << c.name;
    EXPECT_NEAR(drawn[0].width, 10.5, 0.1) << c.name;  // 14 pixels are 10.5 points
  }
}
