// The HTML fixture with look-ups of the built groups: the first group of a tag and its rules.
#pragma once

#include <string>

#include "edr/groupstyle.h"
#include "edr/stylerule.h"
#include "html/styles.h"
#include "html_fixture.h"

namespace html_test {

// The property ids of the group's attribute rule, in order ("none" without a rule).
inline std::string attributeIds(Edr *doc, Edr_Object *group) {
  Edr_StyleRule *rule = nullptr;
  EXPECT_EQ(Edr_Obj_getGroupAttrRule(doc, group, &rule), 0);
  std::string out;
  if (rule == nullptr) return "none";
  Edr_StyleRule_foreachProperty(
      rule,
      [](Edr_Style_Property *p, int, void *d, int *) -> long {
        *static_cast<std::string *>(d) += std::to_string(p->id) + " ";
        return 0;
      },
      &out);
  Edr_StyleRule_destroy(rule);
  return out;
}

class GroupTest : public HtmlTest {
 protected:
  // The first group of the tag under the section, depth first: a claimed handle, or NULL.
  Edr_Object *find(int32_t tag) { return findUnder(root_, tag); }
  // A copy of the attribute style rule of the first group of the tag, or NULL.
  Edr_StyleRule *attributeStyleRule(int32_t tag) {
    Edr_Object *group = find(tag);
    if (group == nullptr) return nullptr;
    Edr_StyleRule *rule = nullptr;
    EXPECT_EQ(Edr_Obj_getGroupAttrStyleRule(doc_, group, &rule), 0);
    Edr_Obj_releaseHandle(doc_, group);
    return rule;
  }

 private:
  Edr_Object *findUnder(Edr_Object *group, int32_t tag) {
    Edr_Object *child = nullptr;
    Edr_Obj_getFirstChild(doc_, group, &child);
    while (child != nullptr) {
      if (Edr_Obj_isGroup(doc_, child)) {
        uint32_t type = 0;
        Edr_Obj_getGroupType(doc_, child, &type);
        if (static_cast<int32_t>(type) == tag) return child;
        if (Edr_Object *found = findUnder(child, tag)) {
          Edr_Obj_releaseHandle(doc_, child);
          return found;
        }
      }
      Edr_Object *next = nullptr;
      Edr_Obj_getNextSibling(doc_, child, &next);
      Edr_Obj_releaseHandle(doc_, child);
      child = next;
    }
    return nullptr;
  }
};

}  // namespace html_test
