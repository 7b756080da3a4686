// The image-mode walk: every image of the document becomes a page of exactly its size showing only that
// image, text on it becomes note annotations, and image resources that stand for attached files become
// embedded files, on the open page with a FileAttachment annotation or, before the first image, in the
// document's embedded-files name tree. Other display objects and the page list are ignored.
#pragma once

#include <cstdint>

#include "pdfexport/export.h"

struct Edr_Layout_Page;

// The page function of the image-mode walk. The page an image opened stays open in the state until the next
// image or the end of the walk; the driver adds the last one.
long PdfExportMain_imageTraversePage(Edr_Layout_Page *page, void *state, uint32_t *flags);
