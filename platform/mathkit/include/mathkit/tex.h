// The math-typesetting kit's interface: LaTeX in, a render object out that draws itself through Graphics2D.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace tex {

// 32-bit ARGB.
using color = std::uint32_t;

// The kit's stroke record.
struct Stroke {
  float lineWidth = 1.0f;
  float miterLimit = 10.0f;
  int cap = 0;
  int join = 0;
};

// A box in the units of the font it was measured in; y grows downwards, so y is minus the ascent.
struct Rect {
  float x = 0, y = 0, w = 0, h = 0;
};

// Font styles for Font::_create and Font::deriveFont.
enum FontStyle : int { PLAIN = 0, BOLD = 1, ITALIC = 2 };

// Why the kit would not typeset a text.
class ParseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Graphics2D;

// A font the kit asks the backend for. The kit names its TeX fonts by file ("res/fonts/cmmi10.ttf"): the base
// name is the family.
class Font {
 public:
  virtual float getSize() const = 0;
  virtual std::shared_ptr<Font> deriveFont(int style) const = 0;
  virtual bool operator==(const Font &other) const = 0;
  virtual bool operator!=(const Font &other) const = 0;
  virtual ~Font() = default;

  // Provided by the backend.
  static std::shared_ptr<Font> create(const std::string &file, float size);
  static std::shared_ptr<Font> _create(const std::string &name, int style, float size);
};

// Text the kit cannot set from its TeX fonts. The kit pre-fills getBounds's box with an estimate, so a
// backend that cannot measure may leave it; draw is called with the graphics translated to the text's
// baseline origin and scaled so that one unit is the font's em, and should draw at (0, 0).
class TextLayout {
 public:
  virtual void getBounds(Rect &bounds) = 0;
  virtual void draw(Graphics2D &g, float x, float y) = 0;
  virtual ~TextLayout() = default;

  // Provided by the backend.
  static std::shared_ptr<TextLayout> create(const std::wstring &text, const std::shared_ptr<Font> &font);
};

// What the render object draws through. The kit places every glyph by translating and scaling the graphics
// and then drawing the character at (0, 0); rules are fillRect and frames drawRect.
// The kit never owns or deletes a Graphics2D.
class Graphics2D {
 public:
  virtual void setColor(color c) = 0;
  virtual color getColor() const = 0;
  virtual void setStroke(const Stroke &s) = 0;
  virtual const Stroke &getStroke() const = 0;
  virtual void setStrokeWidth(float w) = 0;
  virtual const Font *getFont() const = 0;
  virtual void setFont(const Font *font) = 0;
  virtual void translate(float dx, float dy) = 0;
  virtual void scale(float sx, float sy) = 0;
  virtual void rotate(float angle) = 0;
  virtual void rotate(float angle, float px, float py) = 0;
  virtual void reset() = 0;
  virtual float sx() const = 0;
  virtual float sy() const = 0;
  virtual void drawChar(wchar_t c, float x, float y) = 0;
  virtual void drawText(const std::wstring &text, float x, float y) = 0;
  virtual void drawLine(float x1, float y1, float x2, float y2) = 0;
  virtual void drawRect(float x, float y, float w, float h) = 0;
  virtual void fillRect(float x, float y, float w, float h) = 0;
  virtual void drawRoundRect(float x, float y, float w, float h, float rx, float ry) = 0;
  virtual void fillRoundRect(float x, float y, float w, float h, float rx, float ry) = 0;

 protected:
  ~Graphics2D() = default;
};

struct Layout;

// A typeset formula. Its origin is the top left corner of its box; draw puts that corner at (x, y).
class Render {
 public:
  explicit Render(std::unique_ptr<Layout> layout);
  ~Render();
  Render(const Render &) = delete;
  Render &operator=(const Render &) = delete;

  void draw(Graphics2D &g, int x, int y);
  // The box in kit units: width, the height above the first baseline, the depth below it.
  float getWidth() const;
  float getHeight() const;
  float getDepth() const;

 private:
  std::unique_ptr<Layout> layout_;
};

class LaTeX {
 public:
  // The kit keeps no resources of its own: the root only names the directory its font files are said to lie
  // in ("res" gives "res/fonts/cmmi10.ttf"). parse may be called before init, with the root "res".
  static void init(const std::string &root = "res");
  // Typesets latex at textSize kit units to the em, lines lineSpace apart, in foreground colour fg; width is
  // the width the formula is meant for, which the kit takes as given (it does not break lines).
  // Throws ParseError on an unknown command, unbalanced braces or environments, or input past the kit's
  // limits.
  static std::unique_ptr<Render> parse(const std::wstring &latex, int width, float textSize, float lineSpace, color fg);
};

// The kit's limits on one parse.
inline constexpr std::size_t kMaxLatexLength = 1u << 20;  // characters
inline constexpr int kMaxNesting = 200;                   // groups, scripts and environments inside each other
inline constexpr std::size_t kMaxDrawItems = 1u << 21;    // glyphs, rules and texts of one formula

}  // namespace tex
