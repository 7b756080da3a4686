// The mappings between engine error codes and BIFF error numbers, and the error texts.
#include "ssheet/errors.h"

#include <cstring>

#include "pal/ustr.h"

namespace {

// The seven error texts with their BIFF numbers, "#NULL!" first.
constexpr SSheet_BoolErr boolerrs[] = {
    {"#NULL!", ssheet_biff::kNull},       {"#DIV/0!", ssheet_biff::kDivideByZero}, {"#VALUE!", ssheet_biff::kValue},
    {"#REF!", ssheet_biff::kRef},         {"#NAME?", ssheet_biff::kName},          {"#NUM!", ssheet_biff::kNum},
    {"#N/A", ssheet_biff::kNotAvailable},
};
// The order in which texts are recognised: #NULL! is what nothing else matched.
constexpr int searchOrder[] = {6, 5, 4, 3, 2, 1};

struct CodeAndNumber {
  long code;
  int32_t biff;
};
constexpr CodeAndNumber codes[] = {
    {ssheet_err::kNull, ssheet_biff::kNull},
    {ssheet_err::kDivideByZero, ssheet_biff::kDivideByZero},
    {ssheet_err::kValue, ssheet_biff::kValue},
    {ssheet_err::kRef, ssheet_biff::kRef},
    {ssheet_err::kName, ssheet_biff::kName},
    {ssheet_err::kNum, ssheet_biff::kNum},
    {ssheet_err::kNotAvailable, ssheet_biff::kNotAvailable},
};

}  // namespace

int32_t SSheet_Error_toBiff(long code) {
  for (const CodeAndNumber &c : codes)
    if (c.code == code) return c.biff;
  return ssheet_biff::kName;
}

long SSheet_Error_fromBiff(int32_t biff) {
  for (const CodeAndNumber &c : codes)
    if (c.biff == biff) return c.code;
  return ssheet_err::kValue;
}

const char *SSheet_Error_getBoolErr(int32_t code) {
  for (const SSheet_BoolErr &e : boolerrs)
    if (e.code == code) return e.text;
  return boolerrs[0].text;
}

int32_t SSheet_Error_getBoolErrCode(const char *text) {
  if (text == nullptr) return 255;
  for (int i : searchOrder)
    if (std::strncmp(text, boolerrs[i].text, std::strlen(boolerrs[i].text)) == 0) return boolerrs[i].code;
  return ssheet_biff::kNull;
}

const SSheet_BoolErr *SSheet_Error_getBoolErrFromString(const char16_t *text) {
  if (text == nullptr) return nullptr;
  for (int i : searchOrder)
    if (ustrcmpchar(text, boolerrs[i].text) == 0) return &boolerrs[i];
  return &boolerrs[0];
}
