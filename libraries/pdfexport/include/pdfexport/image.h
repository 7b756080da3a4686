// Images: the XObject kind, the effective resolution of a placed image, and the places where the page walk
// meets pictures (ImageUrl and Image display objects, and paths filled with a picture).
//
// An image whose encoded source is JPEG, CCITT fax, JPEG 2000 or JBIG2 is copied into the file unchanged;
// any other is decoded and written as 8-bit RGB in a Flate stream, reduced to the configured resolution and
// never enlarged. Transparency travels as a second, greyscale XObject named by "/SMask".
#pragma once

#include <cstdint>

#include "pdfexport/export.h"
#include "wasp/types.h"

struct Image;
struct Wasp_Bitmap;
struct Wasp_Path;
struct Edr_Layout_StaticObject;

namespace pdf_image {
// The resolution, in pixels per inch of the page, to which decoded images are reduced.
constexpr const char *kDpiKey = "VorlixConfigPdfExport_imageDpi";
constexpr uint32_t kDefaultDpi = 300;
// Source formats of the image framework that are copied through.
constexpr uint32_t kFormatFax = 3;
constexpr uint32_t kFormatJpeg = 5;
constexpr uint32_t kFormatJpeg2000 = 6;
constexpr uint32_t kFormatJbig2 = 7;
// JPEG colour types.
constexpr uint32_t kColourGrey = 1;
constexpr uint32_t kColourRgb = 2;
constexpr uint32_t kColourCmyk = 3;
constexpr uint32_t kColourCmykInverted = 4;  // CMYK stored inverted, as files with an Adobe marker keep it
// Decoder metadata items.
constexpr int32_t kMetaImageMask = 20;
constexpr int32_t kMetaColumns = 26;
constexpr int32_t kMetaK = 36;
constexpr int32_t kMetaEndOfLine = 37;
constexpr int32_t kMetaEncodedByteAlign = 38;
constexpr int32_t kMetaEndOfBlock = 39;
constexpr int32_t kMetaBlackIs1 = 40;
constexpr int32_t kMetaDamagedRows = 41;
constexpr int32_t kMetaJbig2Globals = 43;
// Greyscale weights of red, green and blue, out of 65,536.
constexpr int32_t kGreyRed = 13926;
constexpr int32_t kGreyGreen = 46885;
constexpr int32_t kGreyBlue = 4725;
// 72 points per inch in 16.16: pixels per point of a placed image become pixels per inch.
constexpr int64_t kPointsPerInch1616 = 4718592;
}  // namespace pdf_image

// The XObject kind's operations, the table's own.
const PdfExportEntryKind *PdfExportXObject_kind(void);

// Makes the entry an image XObject holding its own handle on the image: 16 for a null argument, 8 for an
// entry of another kind, else the error of making the handle.
long PdfExportXObject_setImage(PdfExportContext *ctx, PdfExportEntry *entry, Image *image, uint32_t softMaskRole,
                               uint32_t softMask, int32_t resolution);

// The pixels per inch at which an image of the pixel size, under the transform (none: as it is), shown
// with the resolution over the box (16.16 inches), appears on the page: the larger of the two axes; an axis
// with no extent, or a resolution that is not positive, gives 0.
uint32_t PdfExport_calculateImageUseDpi(uint32_t width, uint32_t height, const Wasp_Transform *transform,
                                        int32_t resolution, const BoundingBox *box);

// The walk's image hooks: an Image or ImageUrl object, and a path filled with a picture (the path already
// in page space, inside the Save the walk appended for it).
long PdfExport_drawImage(PdfExportTraversalState *state, Edr_Layout_StaticObject *object);
long PdfExport_drawImageFill(PdfExportTraversalState *state, Edr_Layout_StaticObject *object, const Wasp_Path *path);
