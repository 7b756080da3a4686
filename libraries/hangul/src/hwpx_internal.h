// What the HWPX sources share inside the library: the row builders of the element tables and the guards of
// the handlers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "pal/mem.h"

#include "hangul/builder.h"
#include "hangul/hwpx.h"

// The builders of the tables block's nodes, in the files that hold their handlers.
HwpML_Parser_TableRow *HwpML_Parser_Tables_styles_create(HwpML_Parser_Tables *tables, HwpML_Parser_TableRow *next);
HwpML_Parser_TableRow *HwpML_Parser_Tables_paraHead_create(HwpML_Parser_Tables *tables, HwpML_Parser_TableRow *next);
HwpML_Parser_TableRow *HwpML_Parser_Tables_borderFill_create(HwpML_Parser_Tables *tables, HwpML_Parser_TableRow *next);
HwpML_Parser_TableRow *HwpML_Parser_Tables_paraProperties_create(HwpML_Parser_Tables *tables,
                                                                HwpML_Parser_TableRow *next);
HwpML_Parser_TableRow *HwpML_Parser_Tables_paraPropSwitch_create(HwpML_Parser_Tables *tables,
                                                                HwpML_Parser_TableRow *next);

// The header root's rows of border fills and paragraph properties, which live with their child tables.
void borderFillsStart(HwpML_ParserFrame *frame, const char **attributes);
void borderFillStart(HwpML_ParserFrame *frame, const char **attributes);
void paraPropertiesStart(HwpML_ParserFrame *frame, const char **attributes);
void paraPropertiesEnd(HwpML_ParserFrame *frame);

HwpML_Parser_TableRow *HwpML_Parser_Tables_p_create(HwpML_Parser_Tables *tables, HwpML_Parser_TableRow *next);
HwpML_Parser_TableRow *HwpML_Parser_Tables_run_create(HwpML_Parser_Tables *tables, HwpML_Parser_TableRow *next);
HwpML_Parser_TableRow *HwpML_Parser_Tables_secPr_create(HwpML_Parser_Tables *tables, HwpML_Parser_TableRow *next);
HwpML_Parser_TableRow *HwpML_Parser_Tables_t_create(HwpML_Parser_Tables *tables, HwpML_Parser_TableRow *next);
HwpML_Parser_TableRow *HwpML_Parser_Tables_tbl_create(HwpML_Parser_Tables *tables, HwpML_Parser_TableRow *next);
HwpML_Parser_TableRow *HwpML_Parser_Tables_ctrl_create(HwpML_Parser_Tables *tables, HwpML_Parser_TableRow *next);
// The run's table and control elements, whose children the table and control nodes read.
void tblStart(HwpML_ParserFrame *frame, const char **attributes);
void tblEnd(HwpML_ParserFrame *frame);
void ctrlStart(HwpML_ParserFrame *frame, const char **attributes);
void ctrlEnd(HwpML_ParserFrame *frame);

// The index of a number format name ("DIGIT" 0 to "DECAGON_CIRCLE_HANJA" 16); -1 for any other value.
int32_t hwpxNumberFormatIndex(const char *value);

// The section's page in the builder's form: the paper as the package gives it, bit 0 of the attributes when
// it is turned; negative lengths count as 0.
Hangul_PageDef hwpxBuilderPage(const Hwpx_PageDef &page);

// The user data of a run.
struct HwpML_Run {
  HwpML_Paragraph *paragraph;
  uint32_t charIndex;
  char *requiredNamespace;  // of an open run-level case
  uint32_t runSwitch;
  uint32_t deferredCount;
  Edr_Object **deferred;  // drawing-object groups placed at the end of the run
};

namespace hwpx_internal {

// The import context of a frame's parse.
inline Hwpx_Context *importOf(HwpML_ParserFrame *frame) {
  return static_cast<Hwpx_Context *>(HwpML_Parser_globalUserData(frame));
}

// Sets a bit field from the index of the value among the names; any other value leaves it.
inline void setField(uint32_t *word, const char *value, uint32_t shift, uint32_t mask,
                     std::initializer_list<const char *> names) {
  if (value == nullptr) return;
  uint32_t i = 0;
  for (const char *n : names) {
    if (std::strcmp(value, n) == 0) {
      *word = (*word & ~(mask << shift)) | (i << shift);
      return;
    }
    ++i;
  }
}

// Only a value beginning with '1' sets the bit.
inline void setFlag(uint32_t *word, const char *value, uint32_t bit) {
  if (value == nullptr) return;
  if (value[0] == '1')
    *word |= 1u << bit;
  else
    *word &= ~(1u << bit);
}

// A gradation's "colorNum": the colour list replaced by that many zeroed colours and the colours read reset; 0
// for a missing count; 40961 above the limit (a larger count would only size an allocation); 1 out of memory.
inline long startGradationColours(Hangul_Gradient *g, const char *count, uint32_t *read) {
  if (count == nullptr) return 0;
  const int32_t n = HwpML_Util_normalSignedNumber(count);
  if (n > static_cast<int32_t>(Hwpx_MaxGradientColours)) return Hwpx_Err_Value;
  Pal_Mem_free(g->colours);
  Pal_Mem_free(g->positions);
  g->colours = nullptr;
  g->positions = nullptr;
  g->count = n > 0 ? static_cast<uint32_t>(n) : 0;
  *read = 0;
  if (g->count == 0) return 0;
  g->colours = static_cast<uint32_t *>(Pal_Mem_calloc(g->count, sizeof(uint32_t)));
  if (g->colours != nullptr) return 0;
  g->count = 0;
  return Hwpx_Err_NoMemory;
}

// The page of the section in the builder's form with the page's own width and height: a turned paper
// swaps them.
inline Hangul_PageDef builderPage(const Hwpx_PageDef &p) {
  Hangul_PageDef d = hwpxBuilderPage(p);
  if ((p.flags & 1) != 0) std::swap(d.paperWidth, d.paperHeight);
  return d;
}

// The user data of the n-th ancestor when it has at least the room of T; null otherwise.
template <class T>
T *recordAt(HwpML_ParserFrame *frame, int n) {
  HwpML_ParserFrame *f = HwpML_Util_getParser(frame, n);
  if (f == nullptr) return nullptr;
  const HwpML_Parser_TableNode *node = HwpML_Parser_getTable(f);
  if (node == nullptr || node->userDataSize < static_cast<int64_t>(sizeof(T))) return nullptr;
  return static_cast<T *>(HwpML_Parser_userData(f));
}

// The user data of the n-th ancestor when that ancestor is the element with the given tag id.
template <class T>
T *recordOfTag(HwpML_ParserFrame *frame, int n, uint32_t tagId) {
  HwpML_ParserFrame *f = HwpML_Util_getParser(frame, n);
  if (f == nullptr || HwpML_Parser_tagId(f) != tagId) return nullptr;
  return recordAt<T>(f, 0);
}

// The decimal "itemCnt" of a list: 0 when missing or not above 0; 40961 when above the limit.
long itemCount(const char **attributes, uint32_t limit, uint32_t *count);

// A new UTF-16 copy of a piece of character data (UTF-8, not terminated); null out of memory.
char16_t *utf16Of(const char *bytes, int32_t length);

// Replaces a table by count zeroed records, each old one released first; 1 and an empty table when that fails.
template <class T, class Release>
long replaceTable(T **table, uint32_t *count, uint32_t wanted, Release release) {
  for (uint32_t i = 0; *table != nullptr && i < *count; ++i) release(&(*table)[i]);
  Pal_Mem_free(*table);
  *table = nullptr;
  *count = 0;
  if (wanted == 0) return 0;
  *table = static_cast<T *>(Pal_Mem_calloc(wanted, sizeof(T)));
  if (*table == nullptr) return 1;
  *count = wanted;
  return 0;
}

// A list element's start: its announced count, then its table replaced by that many zeroed records.
template <class T, class Release>
void allocateList(HwpML_ParserFrame *frame, const char **attributes, T **table, uint32_t *count, Release release) {
  uint32_t wanted = 0;
  long err = itemCount(attributes, Hwpx_MaxListItems, &wanted);
  if (err == 0 && wanted > 0) err = replaceTable(table, count, wanted, release);
  HwpML_Parser_checkError(frame, err);
}

// A node of the tables block given its rows, which are copied to the next free position.
template <size_t N>
HwpML_Parser_TableRow *fillNode(HwpML_Parser_Tables *tables, uint32_t node, int64_t userDataSize,
                                HwpML_CharDataFn charData, const HwpML_Parser_TableRow (&rows)[N],
                                HwpML_Parser_TableRow *next) {
  std::memcpy(next, rows, sizeof rows);
  tables->nodes[node] = {userDataSize, charData, static_cast<int64_t>(N), next};
  return next + N;
}

// The end of a cell's, header's or footer's paragraph: finished unless the part has failed, then released;
// the code for a paragraph that was never made.
template <long Missing>
void finishParagraph(HwpML_ParserFrame *frame) {
  Hwpx_Context *c = importOf(frame);
  auto *p = static_cast<HwpML_Paragraph *>(HwpML_Parser_userData(frame));
  if (p == nullptr || p->group == nullptr) {
    if (p != nullptr) HwpML_Common_releaseParagraph(p);
    HwpML_Parser_checkError(frame, Missing);
    return;
  }
  long err = HwpML_Parser_checkError(frame, 0) ? 0 : HwpML_Common_endParagraph(c, p);
  HwpML_Common_releaseParagraph(p);
  HwpML_Parser_checkError(frame, err);
}

}  // namespace hwpx_internal
