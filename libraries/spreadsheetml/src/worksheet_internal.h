// What the worksheet reader's files share: attribute helpers, the handler guard and the handlers of the
// worksheet node that live in the cell and view files.
#pragma once

#include <cstdint>
#include <cstring>

#include "ooxml/drml_parser.h"
#include "spreadsheetml/translate.h"

struct Ssml_SheetProperties;

namespace ssml_ws {

// Bits of the sheet entry's view flags.
constexpr uint8_t kViewFirstSeen = 0x01;
constexpr uint8_t kViewRightToLeft = 0x02;
constexpr uint8_t kViewGridLines = 0x04;
constexpr uint8_t kViewThickBottom = 0x08;
constexpr uint8_t kViewThickTop = 0x10;

inline bool is(const char *a, const char *b) { return a != nullptr && std::strcmp(a, b) == 0; }

// The value of the named attribute, or null.
inline const char *attr(const char **attributes, const char *name) {
  for (size_t i = 0; attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2)
    if (is(attributes[i], name)) return attributes[i + 1];
  return nullptr;
}

// A whole decimal integer (optional sign) that fits 32 bits unsigned or signed; false otherwise.
inline bool parseInteger(const char *text, int64_t *value) {
  if (text == nullptr) return false;
  const char *p = text;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') p++;
  if (*p < '0' || *p > '9') return false;
  int64_t v = 0;
  for (; *p >= '0' && *p <= '9'; p++) {
    v = v * 10 + (*p - '0');
    if (v > int64_t{UINT32_MAX}) return false;
  }
  if (*p != '\0') return false;
  *value = negative ? -v : v;
  return true;
}

// A handler's context while it is not stopped; its error is reported to the parser when the handler ends.
struct Live {
  Drml_Parser *frame;
  Ssml_Translate_Context *ctx;
  explicit Live(Drml_Parser *f) : frame(f), ctx(Ssml_Translate_contextOf(f)) {
    if (ctx != nullptr && ctx->stop != 0) ctx = nullptr;
  }
  ~Live() {
    Ssml_Translate_Context *c = Ssml_Translate_contextOf(frame);
    if (c != nullptr && c->error != 0) Drml_Parser_checkError(frame, c->error);
  }
  Live(const Live &) = delete;
  Live &operator=(const Live &) = delete;
  void fail(long err) const { Ssml_Translate_setError(Ssml_Translate_contextOf(frame), frame, err); }
};

Ssml_SheetProperties *propertiesOf(Ssml_Translate_Context *ctx);
// A heap copy of the text, or null.
char *copyText(const char *text);
void freeCells(Ssml_CellList *cells);
// Gives an empty cell list room for count cells when that memory can be had; otherwise it stays empty.
void reserveCells(Ssml_CellList *cells, uint32_t count);
// Frees one cell's pieces after the first and the texts it owns (a shared string's text is the table's).
void freeCellTexts(CompactTable_CellData *cell);
void resetFormulaWork(Ssml_Translate_Context *ctx);

}  // namespace ssml_ws
