// Word binary documents through the whole conversion road of qzconvert: the model built from every
// section, its headers and footers, paragraphs, runs, fields and links, laid out and written as PDF; then
// saved as DOC again (text, style sheet, disk pages, tables, fonts, pictures and drawings written anew) and
// the saved file loaded in its turn.
#include "road.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  qz_fuzz::convertBytes(data, size, "doc");
  qz_fuzz::convertBytes(data, size, "doc", true, true);
  return 0;
}
