// The theme part of the DrawingML fuzz targets' packages: a colour scheme of twelve colours, a font scheme,
// and fill and line style lists that table styles and shape styles refer to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "stored_zip.h"

namespace qz_fuzz {

inline constexpr const char *kDrawingmlTheme =
    "<a:theme xmlns:a='http://schemas.openxmlformats.org/drawingml/2006/main'><a:themeElements>"
    "<a:clrScheme name='c'><a:dk1><a:srgbClr val='000000'/></a:dk1><a:lt1><a:srgbClr val='FFFFFF'/></a:lt1>"
    "<a:dk2><a:srgbClr val='1F497D'/></a:dk2><a:lt2><a:srgbClr val='EEECE1'/></a:lt2>"
    "<a:accent1><a:srgbClr val='4F81BD'/></a:accent1><a:accent2><a:srgbClr val='C0504D'/></a:accent2>"
    "<a:accent3><a:srgbClr val='9BBB59'/></a:accent3><a:accent4><a:srgbClr val='8064A2'/></a:accent4>"
    "<a:accent5><a:srgbClr val='4BACC6'/></a:accent5><a:accent6><a:srgbClr val='F79646'/></a:accent6>"
    "<a:hlink><a:srgbClr val='0000FF'/></a:hlink><a:folHlink><a:srgbClr val='800080'/></a:folHlink></a:clrScheme>"
    "<a:fontScheme name='f'><a:majorFont><a:latin typeface='Calibri'/></a:majorFont>"
    "<a:minorFont><a:latin typeface='Arial'/></a:minorFont></a:fontScheme>"
    "<a:fmtScheme name='m'><a:fillStyleLst><a:solidFill><a:schemeClr val='phClr'/></a:solidFill>"
    "<a:gradFill><a:gsLst><a:gs pos='0'><a:schemeClr val='phClr'><a:tint val='50000'/></a:schemeClr></a:gs>"
    "</a:gsLst></a:gradFill><a:gradFill/></a:fillStyleLst>"
    "<a:lnStyleLst><a:ln w='9525'><a:solidFill><a:schemeClr val='phClr'/></a:solidFill></a:ln>"
    "<a:ln w='25400'><a:solidFill><a:srgbClr val='FF0000'/></a:solidFill><a:prstDash val='dash'/></a:ln>"
    "</a:lnStyleLst></a:fmtScheme></a:themeElements></a:theme>";

// Runs one exercise over the input as the slide part of a small package with the theme above, as the
// targets that read a slide's shapes with their scheme colours do.
template <class Exercise>
void withThemedSlide(const uint8_t *data, size_t size, Exercise exercise) {
  WenaxContext *ctx = QzExercise_engine();
  std::string package = xmlPackage({{"ppt/slides/slide1.xml", std::string(reinterpret_cast<const char *>(data), size)},
                                    {"ppt/theme/theme1.xml", kDrawingmlTheme}});
  InputFile file(ctx, reinterpret_cast<const uint8_t *>(package.data()), package.size(), ".zip");
  if (file.get() != nullptr) exercise(ctx, file.get());
}

}  // namespace qz_fuzz
