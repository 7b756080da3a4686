// Office Art property tables: a record (header and body) whose instance gives the entry count, parsed,
// looked up, written and parsed again.
#include <cstddef>
#include <cstdint>

#include "officeart_checks.h"
#include "vml/escher_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < Escher_RecordHeaderBytes) return 0;
  Escher_RecordHeader header;
  Escher_translateRecordHeader(data, &header);
  size_t length = size - Escher_RecordHeaderBytes;
  if (header.length < length) length = header.length;
  Escher_Properties_destroy(
      qz_fuzz::checkPropertyTable(data + Escher_RecordHeaderBytes, length, header.instance, nullptr));
  return 0;
}
