// The number formatter: a format string and a number run through every value kind, both date systems,
// two locales and a small and a large scratch size. The input is the number (8 bytes), the format id
// (2 bytes, little-endian) and the format string in UTF-8.
#include <cstring>
#include <string>

#include "compacttable/numberformat.h"
#include "fuzz_support.h"
#include "pal/mem.h"
#include "text/utf8.h"

namespace {

void decode(CompactTable_DataFormatRequest *request) {
  CompactTable_SharedString out = {};
  if (CompactTable_decodeXLSDataFormat(request, &out) == 0) CompactTable_DataFormat_freeResult(request, &out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = QzExercise_engine();
  if (size < 10) return 0;
  double number;
  std::memcpy(&number, data, sizeof(number));
  uint16_t id = static_cast<uint16_t>(data[8] | data[9] << 8);
  std::string utf8(reinterpret_cast<const char *>(data + 10), size - 10);
  char16_t *format = Ustring_utf8ToUnicode(utf8.c_str());
  int32_t integer = static_cast<int32_t>(data[0] | data[1] << 8 | data[2] << 16 | static_cast<uint32_t>(data[3]) << 24);
  CompactTable_SharedString rich = {};
  rich.text = format;
  const void *values[] = {&integer, &integer, &integer, &number, utf8.c_str(), &rich, &integer, &integer, &integer};
  for (uint32_t kind = 0; kind < 9; kind++) {
    for (int variant = 0; variant < 4; variant++) {
      CompactTable_DataFormatRequest request = {};
      request.formatId = id;
      request.formatString = format;
      request.valueKind = kind;
      request.value = values[kind];
      request.flags = variant & 1 ? 3 : 1;
      request.context = ctx;
      request.generalWidth = variant & 2 ? 2560 : compacttable_format::kPlainGeneralWidth;
      request.locale = variant & 2 ? "ja-jp" : "en-gb";
      request.bufferSize = variant == 3 ? 8 : compacttable_format::kDefaultBufferSize;
      decode(&request);
      // The same string as a custom format, whatever id the input named.
      request.formatId = 164;
      decode(&request);
    }
  }
  Pal_Mem_free(format);
  return 0;
}
