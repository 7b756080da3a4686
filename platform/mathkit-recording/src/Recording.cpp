// The recording graphics and the factories behind it.
#include "mathkitrecording/Recording.h"

#include <atomic>

namespace mathkit_test {
namespace {

// Folds the kit's translations and scales into four numbers and applies them as each shape is
// drawn, so the entries in drawn need no further transform. The factories at the end supply the
// kit's fonts and text layouts: a font carries the family that drawChar looks up through familyOf,
// and a layout passes its text to drawText. The layout counter is shared by the whole process and
// is not reset here, so compare its value before and after.
std::atomic<int> g_layouts{0};

class RecordingFont final : public tex::Font {
 public:
  RecordingFont(std::string family, float size) : family_(std::move(family)), size_(size) {}
  float getSize() const override { return size_; }
  // The style is ignored. The result is a new object and therefore unequal to this one, as fonts
  // compare by identity.
  std::shared_ptr<tex::Font> deriveFont(int) const override { return std::make_shared<RecordingFont>(family_, size_); }
  bool operator==(const tex::Font &o) const override { return this == &o; }
  bool operator!=(const tex::Font &o) const override { return this != &o; }
  const std::string &family() const { return family_; }

 private:
  std::string family_;
  float size_;
};

class RecordingLayout final : public tex::TextLayout {
 public:
  explicit RecordingLayout(std::wstring text) : text_(std::move(text)) {}
  // Leaves the box untouched, so the kit's own estimate stands.
  void getBounds(tex::Rect &) override {}
  void draw(tex::Graphics2D &g, float x, float y) override { g.drawText(text_, x, y); }

 private:
  std::wstring text_;
};

}  // namespace

// A null font, or one of another class, fails the cast and gives "".
std::string familyOf(const tex::Font *font) {
  auto *f = dynamic_cast<const RecordingFont *>(font);
  return f ? f->family() : std::string();
}

int textLayoutsMade() { return g_layouts.load(); }

void RecordingGraphics::setColor(tex::color c) {
  calls.push_back("setColor");
  colour_ = c;
}

void RecordingGraphics::setStroke(const tex::Stroke &s) {
  calls.push_back("setStroke");
  stroke_ = s;
}

void RecordingGraphics::setStrokeWidth(float w) {
  calls.push_back("setStrokeWidth");
  stroke_.lineWidth = w;
}

void RecordingGraphics::setFont(const tex::Font *font) {
  calls.push_back("setFont");
  // Only the pointer is kept, so the font must still be alive when drawChar reads its family.
  font_ = font;
}

void RecordingGraphics::translate(float dx, float dy) {
  calls.push_back("translate");
  // The step is in current units: after scale(2, 2), translate(3, 0) moves the origin by 6.
  e_ += a_ * dx;
  f_ += d_ * dy;
}

void RecordingGraphics::scale(float sx, float sy) {
  calls.push_back("scale");
  a_ *= sx;
  d_ *= sy;
}

// Rotations are logged but not applied; later coordinates come out as if unrotated.
void RecordingGraphics::rotate(float) { calls.push_back("rotate"); }

void RecordingGraphics::rotate(float, float, float) { calls.push_back("rotate"); }

void RecordingGraphics::reset() {
  calls.push_back("reset");
  a_ = d_ = 1;
  e_ = f_ = 0;
}

void RecordingGraphics::drawChar(wchar_t c, float x, float y) {
  calls.push_back("drawChar");
  // After translate(10, 0) and scale(2, 2), a character at x = 3 is recorded at 10 + 2 * 3 = 16.
  drawn.push_back({Drawn::Char, familyOf(font_), std::wstring(1, c), e_ + a_ * x, f_ + d_ * y, a_, d_});
}

void RecordingGraphics::drawText(const std::wstring &text, float x, float y) {
  calls.push_back("drawText");
  drawn.push_back({Drawn::Text, "", text, e_ + a_ * x, f_ + d_ * y, a_, d_});
}

void RecordingGraphics::drawLine(float x1, float y1, float x2, float y2) {
  calls.push_back("drawLine");
  // For a line, w and h hold the transformed end point, not a width and height.
  drawn.push_back({Drawn::Line, "", L"", e_ + a_ * x1, f_ + d_ * y1, e_ + a_ * x2, f_ + d_ * y2});
}

void RecordingGraphics::drawRect(float x, float y, float w, float h) {
  calls.push_back("drawRect");
  // The corner is moved and scaled, the size only scaled.
  drawn.push_back({Drawn::Frame, "", L"", e_ + a_ * x, f_ + d_ * y, a_ * w, d_ * h});
}

void RecordingGraphics::fillRect(float x, float y, float w, float h) {
  calls.push_back("fillRect");
  drawn.push_back({Drawn::Fill, "", L"", e_ + a_ * x, f_ + d_ * y, a_ * w, d_ * h});
}

// The radii are dropped, and the call is logged as "drawRect".
void RecordingGraphics::drawRoundRect(float x, float y, float w, float h, float, float) { drawRect(x, y, w, h); }

void RecordingGraphics::fillRoundRect(float x, float y, float w, float h, float, float) { fillRect(x, y, w, h); }

std::wstring RecordingGraphics::chars() const {
  std::wstring s;
  for (const Drawn &d : drawn)
    if (d.kind == Drawn::Char) s += d.text;
  return s;
}

}  // namespace mathkit_test

namespace tex {

std::shared_ptr<Font> Font::create(const std::string &file, float size) {
  std::size_t slash = file.rfind('/');
  std::string base = slash == std::string::npos ? file : file.substr(slash + 1);
  // Cuts at the first dot: "res/fonts/cmmi10.ttf" becomes "cmmi10.ttf", then "cmmi10".
  base = base.substr(0, base.find('.'));
  return std::make_shared<mathkit_test::RecordingFont>(base, size);
}

std::shared_ptr<Font> Font::_create(const std::string &, int, float size) {
  return std::make_shared<mathkit_test::RecordingFont>(std::string(), size);
}

std::shared_ptr<TextLayout> TextLayout::create(const std::wstring &text, const std::shared_ptr<Font> &) {
  ++mathkit_test::g_layouts;
  return std::make_shared<mathkit_test::RecordingLayout>(text);
}

}  // namespace tex
