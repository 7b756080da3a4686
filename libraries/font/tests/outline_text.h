// The Bezier code of an outline as text, for the tests that compare outlines.
#pragma once

#include <cstdint>
#include <string>

#include "font/font_outline.h"

namespace font_test {

// The outline as text: absolute points, "M x y;", "L x y;", "C ...;", "Z;", "A base accent dx dy;".
inline std::string outlineText(const Font_Outline *o) {
  std::string out;
  if (o == nullptr || o->code == nullptr) return out;
  Font_Outline_Info info{};
  Font_Outline_Bezier_getInfo(o, &info);
  int32_t x = 0, y = 0;
  const uint8_t *e = o->code;
  const uint8_t *end = o->code + info.length;
  auto val = [](const uint8_t *p, int i) {
    return (p[0] & Font_Element_Wide) ? static_cast<int16_t>(p[1 + 2 * i] | p[2 + 2 * i] << 8)
                                      : static_cast<int8_t>(p[1 + i]);
  };
  std::string composite;
  while (e < end) {
    int kind = e[0] & 0x0F;
    if (kind == Font_Element_Move || kind == Font_Element_Line) {
      x += val(e, 0);
      y += val(e, 1);
      out += (kind == Font_Element_Move ? "M " : "L ") + std::to_string(x) + " " + std::to_string(y) + ";";
    } else if (kind == Font_Element_Curve) {
      out += "C";
      for (int i = 0; i < 3; i++) {
        x += val(e, 2 * i);
        y += val(e, 2 * i + 1);
        out += " " + std::to_string(x) + " " + std::to_string(y);
      }
      out += ";";
    } else if (kind == Font_Element_Close) {
      out += "Z;";
    } else if (kind == Font_Element_Composite) {
      auto v = [e](int i) { return static_cast<int16_t>(e[1 + 2 * i] | e[2 + 2 * i] << 8); };
      composite = "A " + std::to_string(v(0)) + " " + std::to_string(v(1)) + " " + std::to_string(v(2)) + " " +
                  std::to_string(v(3)) + ";";
    } else if (kind == Font_Element_End) {
      break;
    }
    e = Bezier_Next_Point(e);
  }
  return composite.empty() ? out : composite;
}

}  // namespace font_test
