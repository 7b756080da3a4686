// What the HWPX sources share inside the library: the row builders of the element tables and the guards of
// the handlers.
#pragma once

#include <cstdint>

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

namespace hwpx_internal {

// The import context of a frame's parse.
inline Hwpx_Context *importOf(HwpML_ParserFrame *frame) {
  return static_cast<Hwpx_Context *>(HwpML_Parser_globalUserData(frame));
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

}  // namespace hwpx_internal
