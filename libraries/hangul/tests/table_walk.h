// What the table tests read back from the model: a subtree's text, group types, and the tables under a
// group written as rows of cell texts.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/text.h"
#include "hangul/builder.h"
#include "pal/mem.h"

namespace hangul_test {

// Calls fn(child) for each child of group, in order, each claimed for the call.
template <typename Fn>
void forEachChild(Edr *doc, Edr_Object *group, Fn fn) {
  Edr_Object *child = nullptr;
  EXPECT_EQ(Edr_Obj_getFirstChild(doc, group, &child), 0);
  while (child != nullptr) {
    fn(child);
    Edr_Object *next = nullptr;
    EXPECT_EQ(Edr_Obj_getNextSibling(doc, child, &next), 0);
    Edr_Obj_releaseHandle(doc, child);
    child = next;
  }
}

inline uint32_t groupTypeOf(Edr *doc, Edr_Object *g) {
  uint32_t type = 0;
  Edr_Obj_getGroupType(doc, g, &type);
  return type;
}

// The printable text of a subtree, other characters as "?" and control characters left out.
inline std::string subtreeText(Edr *doc, Edr_Object *g) {
  std::string out;
  if (Edr_Obj_isText(doc, g)) {
    char16_t *chars = nullptr;
    EXPECT_EQ(Edr_Obj_getText(doc, g, &chars), 0);
    for (const char16_t *c = chars; c != nullptr && *c != 0; ++c)
      if (*c >= 0x20) out += *c < 0x80 ? std::string(1, static_cast<char>(*c)) : "?";
    Pal_Mem_free(chars);
    return out;
  }
  if (Edr_Obj_isGroup(doc, g)) forEachChild(doc, g, [&](Edr_Object *c) { out += subtreeText(doc, c); });
  return out;
}

// Every table group directly under the group or in a wrapper paragraph child, as "a b|c d" (rows split by
// "|", cells by " "), tables split by " / ".
inline std::string tablesOf(Edr *doc, Edr_Object *group) {
  std::string out;
  auto table = [&](Edr_Object *t) {
    std::string rows;
    forEachChild(doc, t, [&](Edr_Object *row) {
      EXPECT_EQ(groupTypeOf(doc, row), Hangul_Group_TableRow);
      if (!rows.empty()) rows += "|";
      std::string cells;
      forEachChild(doc, row, [&](Edr_Object *cell) {
        EXPECT_EQ(groupTypeOf(doc, cell), Hangul_Group_TableCell);
        if (!cells.empty()) cells += " ";
        cells += subtreeText(doc, cell);
      });
      rows += cells;
    });
    if (!out.empty()) out += " / ";
    out += rows;
  };
  forEachChild(doc, group, [&](Edr_Object *c) {
    uint32_t type = groupTypeOf(doc, c);
    if (type == Hangul_Group_Table)
      table(c);
    else if (type == Hangul_Group_Paragraph)
      forEachChild(doc, c, [&](Edr_Object *w) {
        if (groupTypeOf(doc, w) == Hangul_Group_Table) table(w);
      });
  });
  return out;
}

}  // namespace hangul_test
