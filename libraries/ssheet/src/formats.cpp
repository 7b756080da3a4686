// The built-in number formats and the locale's date and time formats.
#include <algorithm>
#include <string_view>

#include "pal/context.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "properties/properties.h"
#include "ssheet/cellstyle.h"
#include "ssheet/errors.h"

namespace {

using namespace std::string_view_literals;

// The formats of ids 0 to 49 in id order, each ended by a zero byte; an id without format is empty.
constexpr std::string_view builtInFormats =
    "General\0"
    "0\0"
    "0.00\0"
    "#,##0\0"
    "#,##0.00\0"
    "$#,##0_);($#,##0)\0"
    "$#,##0_);[Red]($#,##0)\0"
    "$#,##0.00_);($#,##0.00)\0"
    "$#,##0.00_);[Red]($#,##0.00)\0"
    "0%\0"
    "0.00%\0"
    "0.00E+00\0"
    "# ?/?\0"
    "# ?\?/?\?\0"
    "mm-dd-yy\0"
    "d-mmm-yy\0"
    "d-mmm\0"
    "mmm-yy\0"
    "h:mm AM/PM\0"
    "h:mm:ss AM/PM\0"
    "h:mm\0"
    "h:mm:ss\0"
    "m/d/yy h:mm\0"
    "\0\0\0\0\0\0\0\0\0\0\0\0\0\0"  // 23 to 36
    "#,##0_);(#,##0)\0"
    "#,##0_);[Red](#,##0)\0"
    "#,##0.00_);(#,##0.00)\0"
    "#,##0.00_);[Red](#,##0.00)\0"
    "_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)\0"
    "_($* #,##0_);_($* (#,##0);_($* \"-\"_);_(@_)\0"
    "_(* #,##0.00_);_(* (#,##0.00);_(* \"-\"?\?_);_(@_)\0"
    "_($* #,##0.00_);_($* (#,##0.00);_($* \"-\"?\?_);_(@_)\0"
    "mm:ss\0"
    "[h]:mm:ss\0"
    "mm:ss.0\0"
    "##0.0E+0\0"
    "@\0"sv;
static_assert(std::ranges::count(builtInFormats, '\0') == SSheet_Format_LastBuiltIn + 1, "one format per id");

struct KeyDefault {
  const char *key;
  const char16_t *value;
};
constexpr KeyDefault localeDefaults[] = {
    {SSheet_Key_DateShort, u"dd/mm/yyyy"},
    {SSheet_Key_DateLong, u"dd mmmm yyyy"},
    {SSheet_Key_DateAndTime, u"dd/mm/yyyy hh:mm"},
    {SSheet_Key_Time, u"hh:mm:ss"},
};

// Stores a copy of the configured format at the id when the key holds one.
long replaceFromKey(CompactTable_Workbook *workbook, WenaxContext *ctx, int32_t id, const char *key) {
  char16_t *value = Pal_Properties_getString(ctx, ctx->properties, key, nullptr);
  if (value == nullptr || value[0] == 0) {
    Pal_Mem_free(value);
    return 0;
  }
  return CompactTable_Workbook_setFormatString(workbook, id, value);
}

}  // namespace

long SSheet_setupExcelLocaleDateStrings(WenaxContext *ctx) {
  if (ctx == nullptr) return ssheet_err::kMissingArgument;
  // The getter stores the default, not to be written back, when the key is absent.
  for (const KeyDefault &d : localeDefaults)
    Pal_Mem_free(Pal_Properties_getString(ctx, ctx->properties, d.key, d.value));
  return 0;
}

long SSheet_Format_setDefaultFormats(CompactTable_Workbook *workbook, WenaxContext *ctx) {
  if (workbook == nullptr || ctx == nullptr) return ssheet_err::kMissingArgument;
  std::string_view formats[SSheet_Format_LastBuiltIn + 1];
  std::string_view rest = builtInFormats;
  for (std::string_view &f : formats) {
    size_t end = rest.find('\0');
    f = rest.substr(0, end);
    rest.remove_prefix(end + 1);
  }
  // The last id first, so that the table grows once to hold them all.
  for (int32_t id = SSheet_Format_LastBuiltIn; id >= 0; id--) {
    if (formats[id].empty()) continue;
    char16_t *text = ustrndupchar(formats[id].data(), formats[id].size());
    if (text == nullptr) return ssheet_err::kNoMemory;
    long err = CompactTable_Workbook_setFormatString(workbook, id, text);
    if (err != 0) return err;
  }
  long err = SSheet_setupExcelLocaleDateStrings(ctx);
  if (err == 0) err = replaceFromKey(workbook, ctx, SSheet_Format_ShortDate, SSheet_Key_DateShort);
  if (err == 0) err = replaceFromKey(workbook, ctx, SSheet_Format_DateAndTime, SSheet_Key_DateAndTime);
  return err;
}
