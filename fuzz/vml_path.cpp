// VML shape formulas and path texts: a flags byte, a coordinate-size byte and NUL-separated texts, the
// first the adjust values, the last the path text and the ones between equations; every formula is
// evaluated and the path drawn into paths that are checked and freed.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "pal/mem.h"
#include "vml/vml_formula.h"
#include "vml/vml_obj.h"
#include "vml/vml_path.h"
#include "wasp/path.h"

namespace {

long consume(void *user, Wasp_Path *path, int32_t style, Vml_Obj *) {
  if (path == nullptr || (style != 0 && (style < 240 || style > 244))) __builtin_trap();
  ++*static_cast<int *>(user);
  Wasp_Path_destroy(path);
  return 0;
}

char *copy(const std::string &s) {
  auto *out = static_cast<char *>(Pal_Mem_malloc(s.size() + 1));
  if (out != nullptr) std::memcpy(out, s.c_str(), s.size() + 1);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  uint8_t flags = data[0];
  // Coordinate sizes from 0 (nothing drawn to scale) to 21600 and beyond.
  static constexpr int32_t kSizes[] = {0, 1, 100, 1000, 21600, 65536, 2147483647, -21600};
  std::vector<std::string> texts;
  std::string current;
  for (size_t i = 2; i < size; ++i) {
    if (data[i] == 0) {
      texts.push_back(current);
      current.clear();
    } else {
      current += char(data[i]);
    }
  }
  texts.push_back(current);
  Vml_Obj *shape = nullptr;
  if (Vml_Obj_create(Vml_Kind_Shape, &shape) != 0) return 0;
  shape->coordWidth = kSizes[data[1] & 7];
  shape->coordHeight = kSizes[(data[1] >> 3) & 7];
  shape->width = (flags & 1) ? 0x7FFFFFFF : 0x10000;
  shape->height = (flags & 2) ? -0x20000 : 0x10000;
  shape->stroked = (flags >> 2) & 1;
  shape->fill.on = (flags >> 3) & 1;
  shape->fill.type = (flags >> 4) & 3;
  if (texts.size() >= 2) {
    const char *adj[] = {"adj", texts.front().c_str(), nullptr};
    (void)Vml_Obj_parseAtts(shape, nullptr, nullptr, adj, nullptr);
  }
  if (Vml_createFormulas(shape) == 0) {
    for (size_t i = 1; i + 1 < texts.size(); ++i) {
      const char *atts[] = {"eqn", texts[i].c_str(), nullptr};
      Vml_parseSingleFormula(shape, atts);
    }
    // Evaluated in either order: memoised results and cycles must not depend on it.
    for (int32_t i = 0; i < Vml_FormulaTableSize; ++i)
      (void)Vml_getFormulaResult(shape, (flags & 0x40) ? Vml_FormulaTableSize - 1 - i : i);
  }
  shape->u.shape.path = copy(texts.back());
  int paths = 0;
  (void)Vml_drawShapePath(shape, consume, &paths);
  Vml_Obj_cleanup(nullptr, shape);
  return 0;
}
