// XLS workbooks loaded through the library and saved as XLS again: the save copies the source's storages
// and streams, the remembered globals and sheet records from the source workbook stream, and writes the
// fonts, formats, XFs, sheets, external references and shared strings of the loaded workbook.
#include "road.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  qz_fuzz::convertBytes(data, size, "xls", true);
  return 0;
}
