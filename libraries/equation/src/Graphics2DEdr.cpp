// The kit's graphics, fonts and text layouts over the drawing API.
#include "equation/Graphics2DEdr.h"

#include "font/font_handle.h"
#include "font/font_match.h"
#include "font/font_measure.h"
#include "text/utf8.h"

#include <cmath>

namespace tex {
namespace {

// Turns each wide character into one or two UTF-16 units: U+AC00 stays one unit, U+1F600 becomes
// D83D DE00. The result can therefore be longer than the input, and callers pass its own size on.
std::u16string toUtf16(const std::wstring &text) {
  std::u16string out;
  out.reserve(text.size());
  for (wchar_t wc : text) {
    auto cp = static_cast<uint32_t>(wc);
    // Surrogate values and values above 10FFFF have no UTF-16 form of their own, so they become
    // the replacement character.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    char16_t units[2];
    char16_t *cursor = units;
    // The call moves the cursor past what it wrote, so the append below takes exactly those units.
    Ustring_putUtf32(&cursor, cp, units + 2);
    out.append(units, cursor);
  }
  return out;
}

// The engine whose fonts measure text on this thread, while a TextMeasureScope lives.
thread_local WenaxContext *t_measureContext = nullptr;

// Text is measured at one inch to the em, so the box in 16.16 inches is the box in ems.
constexpr int32_t kMeasureSize = 72 * 65536;

}  // namespace

// The product applies u first and then t. With t scaling by 2 and u moving by 3 along x, e becomes
// 6: the move is measured in t's scaled units, which translate relies on.
AffineTransform operator*(const AffineTransform &t, const AffineTransform &u) {
  AffineTransform r;
  r.a = t.a * u.a + t.c * u.b;
  r.b = t.b * u.a + t.d * u.b;
  r.c = t.a * u.c + t.c * u.d;
  r.d = t.b * u.c + t.d * u.d;
  r.e = t.a * u.e + t.c * u.f + t.e;
  r.f = t.b * u.e + t.d * u.f + t.f;
  return r;
}

// --- Fonts ---

Font_Edr::Font_Edr(std::u16string family, float size) : family_(std::move(family)), size_(size) {
  // The limit is enforced here for every font, whatever the caller passes as family.
  if (family_.size() > kMaxFamily) family_.resize(kMaxFamily);
}

// There are no derived styles: the result is null, and a caller has to check it before use.
std::shared_ptr<Font> Font_Edr::deriveFont(int) const { return nullptr; }

bool Font_Edr::operator==(const Font &) const { return false; }

bool Font_Edr::operator!=(const Font &) const { return false; }

// Works on the path text alone and opens no file: "res/fonts/cmr10.ttf" gives "cmr10". Without a
// slash, or without a dot after the last one, the family stays empty.
std::shared_ptr<Font> Font::create(const std::string &file, float size) {
  // The family is the file's base name: after the last "/", up to the first "." after it.
  std::u16string family;
  std::size_t slash = file.rfind('/');
  if (slash != std::string::npos) {
    // The search starts behind the slash, so a dot in a folder name does not count: "a.b/c.d.e"
    // gives "c".
    std::size_t dot = file.find('.', slash + 1);
    if (dot != std::string::npos)
      for (std::size_t i = slash + 1; i < dot && family.size() < Font_Edr::kMaxFamily; ++i)
        family += static_cast<char16_t>(static_cast<unsigned char>(file[i]));
  }
  return std::make_shared<Font_Edr>(std::move(family), size);
}

// Name and style are ignored. The empty family makes getBounds measure with the document's default
// font.
std::shared_ptr<Font> Font::_create(const std::string &, int, float size) {
  return std::make_shared<Font_Edr>(std::u16string(), size);
}

// --- Text layouts ---

TextLayout_Edr::TextLayout_Edr(std::wstring text, std::shared_ptr<Font> font)
    : text_(std::move(text)), font_(std::move(font)) {}

// Scopes nest: each one remembers the context it replaces and its destructor puts that back. The
// pointer is per thread, so a scope must end on the thread that began it, and inner scopes must
// end before outer ones.
TextMeasureScope::TextMeasureScope(WenaxContext *context) : previous_(t_measureContext) {
  t_measureContext = context;
}

TextMeasureScope::~TextMeasureScope() { t_measureContext = previous_; }

// Measures the text with the context set by the TextMeasureScope of this thread. Each early return
// leaves bounds untouched, so the caller must give it a sensible value beforehand.
void TextLayout_Edr::getBounds(Rect &bounds) {
  WenaxContext *ctx = t_measureContext;
  const float size = font_ ? font_->getSize() : 0.0f;
  // Written as !(size > 0) so that NaN is turned away together with zero and negative sizes;
  // isfinite then stops infinity.
  if (ctx == nullptr || text_.empty() || !(size > 0) || !std::isfinite(size)) return;
  // The family the text is drawn in: an empty one is the document's default font with its fallbacks.
  std::string family;
  if (auto *edrFont = dynamic_cast<const Font_Edr *>(font_.get())) {
    // The family was widened byte by byte from the font file's name.
    for (char16_t unit : edrFont->getFamilyName()) family += static_cast<char>(unit & 0xFF);
  }
  const std::u16string units = toUtf16(text_);
  // The count is passed as a 32-bit integer below, so a longer text is given up before the cast
  // could wrap.
  if (units.size() > static_cast<std::size_t>(INT32_MAX)) return;
  const char *names[] = {family.c_str()};
  Font_Handle *handle = nullptr;
  if (Font_open(ctx, names, nullptr, 1, Font_Attr_Regular, nullptr, &handle) != 0 || handle == nullptr) return;
  Font_Box box{};
  const long err = Font_measureText(handle, kMeasureSize, 0, nullptr, Font_NoLimit, units.data(),
                                    static_cast<int32_t>(units.size()), 0, 0, nullptr, &box);
  // Closed before the result is looked at, so the handle is released whether or not the measuring
  // worked.
  Font_close(handle);
  if (err != 0 || box.x1 <= box.x0 || box.y1 <= box.y0) return;
  // Ems times the size: the kit's units. The font's box has y growing upwards, the kit's downwards.
  const float k = size / 65536.0f;
  // At size 10 a box from x0=0 to x1=32768, half an em, gives a width of 5; a y1 of 49152 puts the
  // top at -7.5, above the baseline.
  bounds.x = static_cast<float>(box.x0) * k;
  // The subtraction is done in 64 bits because the distance between two 32-bit edges may not fit
  // in 32.
  bounds.w = static_cast<float>(static_cast<int64_t>(box.x1) - box.x0) * k;
  bounds.y = -static_cast<float>(box.y1) * k;
  bounds.h = static_cast<float>(static_cast<int64_t>(box.y1) - box.y0) * k;
}

void TextLayout_Edr::draw(Graphics2D &g, float x, float y) {
  // In the family it was measured in, not in the TeX font the group last named.
  g.setFont(font_.get());
  g.drawText(text_, x, y);
}

std::shared_ptr<TextLayout> TextLayout::create(const std::wstring &text, const std::shared_ptr<Font> &font) {
  return std::make_shared<TextLayout_Edr>(text, font);
}

// --- Graphics ---

Graphics2D_Edr::Graphics2D_Edr(EdrAPI *api) : api_(api) { reset(); }

// Sends the whole matrix each time, not the change since the last call. The f entry is negated
// like the y coordinates in EdrAPI_drawLine. A scale of 1/72 goes out as 910, since 65536/72 is
// 910.2 and the fraction is dropped.
void Graphics2D_Edr::setCurrentTransform() {
  const AffineTransform &t = transform_;
  const int32_t values[6] = {EdrAPI_toInt32(65536.0 * t.a), EdrAPI_toInt32(65536.0 * t.b),
                             EdrAPI_toInt32(65536.0 * t.c), EdrAPI_toInt32(65536.0 * t.d),
                             EdrAPI_toInt32(65536.0 * t.e), EdrAPI_toInt32(-65536.0 * t.f)};
  EdrAPI_setTransform(api_, values);
}

// The colour is only remembered for getColor; nothing is appended to the group.
void Graphics2D_Edr::setColor(color c) { colour_ = c; }

color Graphics2D_Edr::getColor() const { return colour_; }

void Graphics2D_Edr::setStroke(const Stroke &s) { stroke_ = s; }

const Stroke &Graphics2D_Edr::getStroke() const { return stroke_; }

void Graphics2D_Edr::setStrokeWidth(float w) { stroke_.lineWidth = w; }

const Font *Graphics2D_Edr::getFont() const { return font_; }

// The font is kept as a bare pointer, so it must outlive its use through getFont. Null just clears
// it and appends no style, which leaves the group's last family in force.
void Graphics2D_Edr::setFont(const Font *font) {
  font_ = font;
  if (font == nullptr) return;
  // A font of another class has no family name to offer and falls back to the empty one.
  auto *edrFont = dynamic_cast<const Font_Edr *>(font);
  std::u16string family = edrFont ? edrFont->getFamilyName() : std::u16string();
  EdrAPI_setFontFamily(api_, family.c_str(), family.size());
}

void Graphics2D_Edr::translate(float dx, float dy) {
  AffineTransform u;
  u.e = dx;
  u.f = dy;
  // Multiplying on the right moves along the current axes: under a scale of 1/72, a dx of 72 adds
  // 1 to e.
  transform_ = transform_ * u;
  setCurrentTransform();
}

// The offsets e and f stay as they are. sx_ and sy_ hold the running product of the factors, so
// scaling by 2 and then 3 makes sx() return 6.
void Graphics2D_Edr::scale(float sx, float sy) {
  sx_ *= sx;
  sy_ *= sy;
  transform_.a *= sx;
  transform_.c *= sx;
  transform_.b *= sy;
  transform_.d *= sy;
  setCurrentTransform();
}

void Graphics2D_Edr::rotate(float angle) {
  double cs = std::cos(angle), sn = std::sin(angle);
  AffineTransform &t = transform_;
  // The results go into a copy because each new entry needs two old ones; writing into t directly
  // would mix old and new values. The copy also carries e and f over unchanged. A quarter turn of
  // the identity gives a=0, b=1, c=-1, d=0.
  AffineTransform r = t;
  r.a = t.a * cs + t.c * sn;
  r.b = t.b * cs + t.d * sn;
  r.c = -t.a * sn + t.c * cs;
  r.d = -t.b * sn + t.d * cs;
  t = r;
  setCurrentTransform();
}

void Graphics2D_Edr::rotate(float, float, float) {}

// The constructor calls this too, so creating a Graphics2D_Edr already appends an identity
// transform to the group.
void Graphics2D_Edr::reset() {
  transform_ = AffineTransform{};
  setCurrentTransform();
  sx_ = sy_ = 1;
}

float Graphics2D_Edr::sx() const { return sx_; }

float Graphics2D_Edr::sy() const { return sy_; }

// One character may still become two UTF-16 units, so it takes the string route.
void Graphics2D_Edr::drawChar(wchar_t c, float x, float y) { drawText(std::wstring(1, c), x, y); }

void Graphics2D_Edr::drawText(const std::wstring &text, float, float) {
  std::u16string units = toUtf16(text);
  EdrAPI_drawText(api_, units.c_str(), units.size());
}

void Graphics2D_Edr::drawLine(float x1, float y1, float x2, float y2) { EdrAPI_drawLine(api_, x1, y1, x2, y2); }

void Graphics2D_Edr::drawRect(float x, float y, float w, float h) { EdrAPI_drawRect(api_, x, y, w, h); }

void Graphics2D_Edr::fillRect(float x, float y, float w, float h) { drawRect(x, y, w, h); }

void Graphics2D_Edr::drawRoundRect(float x, float y, float w, float h, float, float) { drawRect(x, y, w, h); }

void Graphics2D_Edr::fillRoundRect(float x, float y, float w, float h, float, float) { fillRect(x, y, w, h); }

}  // namespace tex
