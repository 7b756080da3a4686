// The document's shared rule table: interning, release and making a shared rule the caller's own.
#include <algorithm>
#include <atomic>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "edr/groupstyle.h"

#include "style_fixture.h"

namespace {

class StyleRuleTable : public StyleDocTest {
 protected:
  Edr_StyleRule *intern(Edr_StyleRule *r) {
    Edr_StyleRule *shared = nullptr;
    EXPECT_EQ(Edr_Internal_StyleRule_add(doc_, r, &shared), 0);
    return shared;
  }
  int32_t uses(const Edr_StyleRule *r) const {
    for (int32_t i = 0; i < doc_->sharedRuleCount; i++)
      if (doc_->sharedRules[i].rule == r) return static_cast<int32_t>(doc_->sharedRules[i].key);
    return 0;
  }
};

TEST_F(StyleRuleTable, EqualRulesInAnyOrderShareOneObject) {
  Edr_StyleRule *a = intern(rule({color(0xFF0000FF), length(Edr_Style_PropertyType_MarginTop, 5),
                                  keyword(Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_Block)}));
  Edr_StyleRule *b = rule({keyword(Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_Block),
                           length(Edr_Style_PropertyType_MarginTop, 5), color(0xFF0000FF)});
  ASSERT_EQ(Edr_StyleRule_addSelector(b, 7, 0, 1), 0);  // interning drops selectors
  Edr_StyleRule *shared = intern(b);
  EXPECT_EQ(shared, a);
  EXPECT_EQ(uses(a), 2);
  EXPECT_EQ(doc_->sharedRuleCount, 1);
  Edr_Internal_StyleRule_release(doc_, a);
  EXPECT_EQ(uses(a), 1);
  Edr_Internal_StyleRule_release(doc_, a);
  EXPECT_EQ(doc_->sharedRuleCount, 0);
}

TEST_F(StyleRuleTable, MakeUnique) {
  Edr_StyleRule *a = intern(rule({color(0x112233FF)}));
  Edr_StyleRule *mine = a;
  ASSERT_EQ(Edr_Internal_StyleRule_makeUnique(doc_, &mine), 0);
  EXPECT_EQ(mine, a);  // the only user keeps the object, which leaves the table
  EXPECT_EQ(doc_->sharedRuleCount, 0);
  Edr_StyleRule_destroy(mine);

  Edr_StyleRule *s = intern(rule({color(0x445566FF)}));
  EXPECT_EQ(intern(rule({color(0x445566FF)})), s);
  mine = s;
  ASSERT_EQ(Edr_Internal_StyleRule_makeUnique(doc_, &mine), 0);
  EXPECT_NE(mine, s);
  EXPECT_EQ(uses(s), 1);
  EXPECT_EQ(Edr_StyleRule_compare(mine, s), 0);
  Edr_StyleRule_destroy(mine);
  Edr_Internal_StyleRule_release(doc_, s);

  Edr_StyleRule *loose = rule({color(1)});
  Edr_StyleRule *same = loose;
  ASSERT_EQ(Edr_Internal_StyleRule_makeUnique(doc_, &same), 0);
  EXPECT_EQ(same, loose);
  Edr_Internal_StyleRule_release(doc_, loose);  // a rule outside the table goes at once
  Edr_Internal_StyleRule_release(doc_, nullptr);
  Edr_StyleRule *none = nullptr;
  EXPECT_EQ(Edr_Internal_StyleRule_add(doc_, nullptr, &none), 0);
  EXPECT_EQ(none, nullptr);
}

TEST_F(StyleRuleTable, TableStaysSortedAndFindsEveryRule) {
  std::mt19937 random(7);
  std::vector<Edr_StyleRule *> shared;
  std::set<int32_t> distinct;
  for (int i = 0; i < 300; i++) {
    int32_t v = static_cast<int32_t>(random() % 120);
    distinct.insert(v);
    shared.push_back(
        intern(rule({length(Edr_Style_PropertyType_MarginTop, v), length(Edr_Style_PropertyType_Width, v % 7)})));
  }
  for (int32_t i = 1; i < doc_->sharedRuleCount; i++)
    EXPECT_LT(Edr_StyleRule_compare(doc_->sharedRules[i - 1].rule, doc_->sharedRules[i].rule), 0);
  EXPECT_EQ(doc_->sharedRuleCount, static_cast<int32_t>(distinct.size()));
  int64_t total = 0;
  for (int32_t i = 0; i < doc_->sharedRuleCount; i++) total += doc_->sharedRules[i].key;
  EXPECT_EQ(total, 300);
  for (Edr_StyleRule *r : shared) Edr_Internal_StyleRule_release(doc_, r);
  EXPECT_EQ(doc_->sharedRuleCount, 0);
}

// The document manager destroys purged groups outside the tree lock while the loader goes on sharing rules
// under it: the table must count every use given back and taken, and keep its order, or a rule is freed
// while a group still holds it.
TEST_F(StyleRuleTable, GroupsPurgedOnAnotherThreadGiveBackExactlyTheirUses) {
  constexpr uint32_t kKept = 4000;
  constexpr uint32_t kPasses = 6;
  constexpr uint32_t kBatch = 32;
  std::atomic<bool> started{false}, done{false};
  std::thread purger([&] {
    started.store(true);
    // Rules of their own, which come into the table and leave it again with every batch.
    for (uint32_t round = 0; !done.load(); round++) {
      for (uint32_t j = 0; j < kBatch; j++) {
        Edr_Object *g = nullptr;
        ASSERT_EQ(Edr_Primitive_group(doc_, nullptr, Edr_InsertPosition_Unattached, 0, &g), 0);
        ASSERT_EQ(Edr_Obj_setGroupInlineStyleRule(doc_, g, rule({color(0x20000000u + (round * 7 + j) % 97)})), 0);
        Edr_Obj_releaseHandle(doc_, g);
      }
      Edr_Object *purged = nullptr;
      ASSERT_EQ(Edr_getPurgeableObjects(doc_, &purged), 0);
      Edr_destroyObjectList(doc_, purged);
    }
  });
  std::vector<Edr_Object *> kept;
  while (!started.load()) std::this_thread::yield();
  for (uint32_t i = 0; i < kKept; i++) {
    Edr_Object *g = nullptr;
    if (Edr_Primitive_group(doc_, root_, Edr_InsertPosition_LastChild, 0, &g) != 0) break;
    kept.push_back(g);
  }
  // Each group a colour of its own, in no order, and a new one on every pass: entries go in and out all over
  // the table.
  for (uint32_t pass = 0; pass < kPasses; pass++)
    for (uint32_t i = 0; i < kept.size(); i++) {
      uint32_t colour = (i * 2654435761u + pass * 40503u) % 1000003u;
      EXPECT_EQ(Edr_Obj_setGroupInlineStyleRule(doc_, kept[i], rule({color(0x10000000u + colour)})), 0);
    }
  done.store(true);
  purger.join();
  Edr_Object *leftover = nullptr;
  ASSERT_EQ(Edr_getPurgeableObjects(doc_, &leftover), 0);
  Edr_destroyObjectList(doc_, leftover);

  ASSERT_EQ(kept.size(), static_cast<size_t>(kKept));
  EXPECT_EQ(doc_->sharedRuleCount, static_cast<int32_t>(kKept));
  int unordered = 0, miscounted = 0;
  for (int32_t i = 1; i < doc_->sharedRuleCount; i++)
    if (Edr_StyleRule_compare(doc_->sharedRules[i - 1].rule, doc_->sharedRules[i].rule) >= 0) unordered++;
  for (Edr_Object *g : kept) {
    if (uses(Edr_getGroupData(g)->extras->inlineStyleRule) != 1) miscounted++;
    Edr_Obj_releaseHandle(doc_, g);
  }
  EXPECT_EQ(unordered, 0);
  EXPECT_EQ(miscounted, 0);
}

TEST_F(StyleRuleTable, DocumentTeardownFreesTheTable) {
  Edr_Object *g = group(root_, "p");
  setGroupRule(g, rule({color(0x010203FF)}));
  Edr_Object *h = group(root_, "p");
  setGroupRule(h, rule({color(0x010203FF)}));
  EXPECT_EQ(Edr_getGroupData(g)->extras->inlineStyleRule, Edr_getGroupData(h)->extras->inlineStyleRule);
  EXPECT_EQ(uses(Edr_getGroupData(g)->extras->inlineStyleRule), 2);
}

// The manager destroys purged groups outside the document lock, so their rules leave the table while an
// import adds new ones under it.
TEST_F(StyleRuleTable, PurgedGroupsReleaseTheirRulesBesideAnImport) {
  constexpr uint32_t kGroups = 3000;
  for (uint32_t round = 0; round < 3; round++) {
    for (uint32_t i = 0; i < kGroups; i++) {
      Edr_Object *g = nullptr;
      ASSERT_EQ(Edr_Primitive_group(doc_, nullptr, Edr_InsertPosition_Unattached, 0, &g), 0);
      ASSERT_EQ(Edr_Obj_setGroupInlineStyleRule(doc_, g, rule({color(0x01000000 + round * kGroups + i)})), 0);
      Edr_Obj_releaseHandle(doc_, g);
    }
    Edr_Object *purged = nullptr;
    ASSERT_EQ(Edr_getPurgeableObjects(doc_, &purged), 0);
    std::thread purge([&] { Edr_destroyObjectList(doc_, purged); });
    std::vector<Edr_Object *> kept;
    for (uint32_t i = 0; i < kGroups; i++) {
      Edr_Object *g = nullptr;
      ASSERT_EQ(Edr_Primitive_group(doc_, root_, Edr_InsertPosition_LastChild, 0, &g), 0);
      EXPECT_EQ(Edr_Obj_setGroupInlineStyleRule(doc_, g, rule({color(0x02000000 + round * kGroups + i)})), 0);
      kept.push_back(g);
    }
    purge.join();
    // Only the rules of the groups in the tree remain, each used once, in order.
    ASSERT_EQ(doc_->sharedRuleCount, static_cast<int32_t>((round + 1) * kGroups));
    for (int32_t i = 0; i < doc_->sharedRuleCount; i++) {
      EXPECT_EQ(doc_->sharedRules[i].key, 1u);
      if (i > 0) {
        EXPECT_LT(Edr_StyleRule_compare(doc_->sharedRules[i - 1].rule, doc_->sharedRules[i].rule), 0);
      }
    }
    for (Edr_Object *g : kept) Edr_Obj_releaseHandle(doc_, g);
  }
}

}  // namespace
