// Fuzz target of the ODF shape-geometry reader: the input's lines are a view box, the modifiers, any number
// of "name=formula" equations, and last a path, read as enhanced-path, SVG or point data as the first byte
// says, with the open formulas evaluated and a deferred path drawn as at the end of a custom shape.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "odt/draw.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const int mode = data[0] % 3;
  std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); i++) {
    if (i == text.size() || text[i] == '\n') {
      lines.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  for (std::string &line : lines) line = std::string(line.c_str());  // no inner NULs
  if (lines.size() < 3) return 0;
  OdtDrawInfo *info = OdtDraw_createInfo();
  if (info == nullptr) return 0;
  info->svgData = mode == 1 ? 1 : 0;
  info->enhancedPath = mode == 0 ? 1 : 0;
  OdtDraw_readModifiers(info, lines[1].c_str());
  for (size_t i = 2; i + 1 < lines.size(); i++) {
    size_t eq = lines[i].find('=');
    if (eq == std::string::npos) continue;
    OdtDraw_addFormula(info, lines[i].substr(0, eq).c_str(), lines[i].c_str() + eq + 1);
  }
  long err = 0;
  parsePolyline(info, lines[0].c_str(), lines.back().c_str(), 914400, 457200, mode == 2, &err);
  OdtDraw_evaluateOpenFormulas(info);
  if (info->deferredPath != nullptr) {
    std::string deferred = info->deferredPath;
    parsePolyline(info, nullptr, deferred.c_str(), 914400, 457200, 0, &err);
  }
  OdtDraw_destroyInfo(info);
  return 0;
}
