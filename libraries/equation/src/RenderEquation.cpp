// One equation: its script converted, typeset by the kit and drawn into the group through the drawing API.
#include "equation/RenderEquation.h"

#include "equation/EdrAPI.h"
#include "equation/Graphics2DEdr.h"
#include "equation/HanEqToLatex.h"
#include "edr/edr.h"
#include "pal/mem.h"
#include "text/utf8.h"

#include <mutex>

namespace {

std::once_flag g_kitInitialised;
// The kit's state is shared by the whole process: one equation at a time is typeset and drawn.
std::mutex g_kitMutex;

std::wstring fromUtf8(const char *script) {
  std::wstring out;
  if (script == nullptr) return out;
  for (const char *p = script; *p != '\0';) {
    uint32_t cp = 0;
    p = Ustring_getUtf32FromUtf8(p, &cp);
    out += static_cast<wchar_t>(cp);
  }
  return out;
}

}  // namespace

void setBasicProperties(EdrAPI *api, const BoundingBox *) {
  static const char16_t kFamily[] = u"cmmi10";
  EdrAPI_setPathStyleStroked(api);
  EdrAPI_setStrokeColor(api, 0, 0, 0, 255);
  EdrAPI_setStrokeWidth(api, 0.03125);
  EdrAPI_setFontFamily(api, kFamily, sizeof(kFamily) / sizeof(kFamily[0]) - 1);
}

bool renderEquationInEdrCpp(EdrAPI *api, const BoundingBox *box, int32_t sizeValue, int32_t, const char *script) {
  try {
    std::call_once(g_kitInitialised, [] { tex::LaTeX::init("res"); });
    // The Hangul base size is in hundredths of a point.
    const float size = static_cast<float>(sizeValue / 100.0);
    const std::wstring latex = equation::convertHanEQtoLaTeX(fromUtf8(script));
    std::lock_guard<std::mutex> lock(g_kitMutex);
    // Text the kit sets outside its TeX fonts is measured with the document's fonts.
    tex::TextMeasureScope measure(api->document != nullptr ? Edr_getWenaxContext(api->document) : nullptr);
    std::unique_ptr<tex::Render> render = tex::LaTeX::parse(latex, kEquationWidth, size, size / 3, kEquationForeground);
    tex::Graphics2D_Edr g(api);
    // One kit unit becomes one point.
    g.scale(1.0f / 72.0f, 1.0f / 72.0f);
    EdrAPI_setOrigin(api, 0, 0);
    EdrAPI_setFontSize(api, 1.0);
    setBasicProperties(api, box);
    render->draw(g, 0, 0);
    return true;
  } catch (...) {
    // A script the kit refuses appends nothing: the kit parses before anything is drawn.
    return false;
  }
}

long renderEquationInEdr(Edr *document, Edr_Object *group, const BoundingBox *box, int32_t sizeValue, int32_t baseline,
                         const char *script) {
  EdrAPI *api = EdrAPI_create(document, group);
  if (api == nullptr) return Equation_Err_NoMemory;
  bool ok = renderEquationInEdrCpp(api, box, sizeValue, baseline, script);
  Pal_Mem_free(api);
  return ok ? 0 : Equation_Err_Failed;
}
