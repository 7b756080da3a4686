// The spreadsheet engine's readers of cell and sheet texts: the input, as UTF-16 (little-endian), is read as
// a number, a truth, an error text and typed date and time text in both date systems, and built as a
// worksheet header in the header and footer code language; its first eight bytes, as a double, go through the General format and its layouts at widths and
// buffer sizes taken from the bytes that follow.
#include <cstring>
#include <string>

#include "edr/edr.h"
#include "edr/sections.h"
#include "edr/stylesheet.h"
#include "fuzz_support.h"
#include "ssheet/datetime.h"
#include "ssheet/errors.h"
#include "ssheet/general.h"
#include "ssheet/names.h"
#include "ssheet/value.h"
#include "ssheet/worksheet.h"

namespace {

void numberTexts(const uint8_t *data, size_t size) {
  if (size < sizeof(double)) return;
  double value;
  std::memcpy(&value, data, sizeof value);
  int32_t width = size > 9 ? static_cast<int32_t>(data[8] | (data[9] << 8)) * 16 - 4096 : 0;
  size_t room = size > 10 ? data[10] % 72 : 64;
  int32_t decimals = size > 11 ? static_cast<int8_t>(data[11]) : 2;
  int32_t step = size > 12 ? data[12] % 5 : 1;
  char buffer[72];
  SSheet_applyGeneralFormat(buffer, room, width, value);
  SSheet_toDecimal(buffer, room, decimals, size > 13 ? data[13] & 3 : 1, value);
  SSheet_toScientific(buffer, room, step, decimals, size > 14 ? data[14] % 8 : 2, value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = QzExercise_engine();
  numberTexts(data, size);
  std::u16string text(size / 2, u'\0');
  for (size_t i = 0; i < text.size(); i++) text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  // The texts end at their first zero unit, as the engine's do.
  double number;
  SSheet_parseStringForNumber(text.c_str(), &number);
  int32_t truth;
  SSheet_parseStringForBool(text.c_str(), &truth);
  SSheet_boolFromUnicode(&truth, SSheet_getLocalisation(ctx), text.c_str());
  SSheet_Error_getBoolErrFromString(text.c_str());
  for (int32_t flags : {0, 2}) {
    double whole = 0, fraction = 0, serial = 0;
    int32_t format = 0;
    SSheet_parseInputForDateTime(ctx, text.c_str(), flags, &whole, &fraction, &serial, &format);
  }
  std::string bytes(reinterpret_cast<const char *>(data), size);
  SSheet_boolFromUtf8(&truth, SSheet_getLocalisation(ctx), bytes.c_str());
  SSheet_Error_getBoolErrCode(bytes.c_str());

  Edr *doc = nullptr;
  Edr_Object *root = nullptr;
  if (Edr_create(ctx, &doc, &root) != 0) return 0;
  Edr_StyleSheet *sheet = nullptr;
  Edr_Object *master = nullptr;
  if (SSheet_Edr_createBasicStyleSheet(ctx, doc, &sheet) == 0 && Edr_getMasterPageGroup(doc, 1, 0, &master) == 0) {
    SSheet_SheetState state = {};
    SSheet_Edr_createSheetHeaderOrFooter(doc, master, sheet, u"Sheet1", 1, text.c_str(), 6 << 16, 1 << 15, 1 << 15,
                                         &state);
  }
  Edr_Obj_releaseHandle(doc, master);
  Edr_Obj_releaseHandle(doc, root);
  Edr_destroy(doc);
  return 0;
}
