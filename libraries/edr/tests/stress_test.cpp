// One writer building and pruning the tree while readers walk it with claimed handles.
//
// The run is short by default; QZ_EDR_STRESS_SECONDS sets a longer one (the ThreadSanitizer build uses 10).
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "edr_fixture.h"

namespace {

using StressTest = EdrTest;

double stressSeconds() {
  const char *text = std::getenv("QZ_EDR_STRESS_SECONDS");
  double seconds = text != nullptr ? std::atof(text) : 0.0;
  return seconds > 0 ? seconds : 0.3;
}

// Walks sections and their children with claimed handles; returns the number of objects seen.
long walk(Edr *doc) {
  long seen = 0;
  Edr_Object *root = nullptr;
  if (Edr_getRoot(doc, &root) != 0) return -1;
  Edr_Object *section = nullptr;
  Edr_Obj_getFirstChild(doc, root, &section);
  while (section != nullptr) {
    seen++;
    Edr_Object *child = nullptr;
    Edr_Obj_getFirstChild(doc, section, &child);
    while (child != nullptr) {
      seen++;
      if (Edr_Obj_isText(doc, child)) {
        Edr_Object *parent = nullptr;
        Edr_Obj_getParent(doc, child, &parent);
        Edr_Obj_releaseHandle(doc, parent);
      }
      Edr_Object *next = nullptr;
      Edr_Obj_getNextSibling(doc, child, &next);
      Edr_Obj_releaseHandle(doc, child);
      child = next;
    }
    Edr_Object *next = nullptr;
    Edr_Obj_getNextSibling(doc, section, &next);
    Edr_Obj_releaseHandle(doc, section);
    section = next;
  }
  Edr_Obj_releaseHandle(doc, root);
  return seen;
}

TEST_F(StressTest, OneWriterAndFourReadersStayConsistent) {
  std::atomic<bool> stop{false};
  std::atomic<long> walks{0};
  std::atomic<bool> failed{false};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; i++) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        if (walk(doc_) < 0) failed = true;
        walks++;
      }
    });
  }

  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(stressSeconds());
  long inserted = 0;
  while (std::chrono::steady_clock::now() < end) {
    Edr_Object *section = nullptr;
    if (Edr_Primitive_group(doc_, root_, Edr_InsertPosition_LastChild, 1, &section) != 0) failed = true;
    for (int k = 0; k < 8; k++) {
      int32_t position = k % 2 == 0 ? Edr_InsertPosition_LastChild : Edr_InsertPosition_FirstChild;
      if (Edr_Primitive_text(doc_, section, position, nullptr, u"text", 4) != 0) failed = true;
      inserted++;
    }
    // Keep the tree small: drop the oldest section and purge what nobody holds, as the manager would.
    if (Edr_Obj_countChildren(doc_, root_) > 16) {
      Edr_Object *oldest = nullptr;
      Edr_Obj_getFirstChild(doc_, root_, &oldest);
      if (oldest != nullptr) Edr_Obj_destroy(doc_, oldest);
      Edr_Object *list = nullptr;
      if (Edr_getPurgeableObjects(doc_, &list) == 0) Edr_destroyObjectList(doc_, list);
    }
    Edr_Obj_releaseHandle(doc_, section);
  }
  stop = true;
  for (auto &t : readers) t.join();
  EXPECT_FALSE(failed.load());
  EXPECT_GT(inserted, 0);
  EXPECT_GT(walks.load(), 0);
  // Nothing is held any more: one last purge empties the unattached list.
  Edr_Object *list = nullptr;
  ASSERT_EQ(Edr_getPurgeableObjects(doc_, &list), 0);
  ASSERT_EQ(Edr_destroyObjectList(doc_, list), 0);
  EXPECT_TRUE(unattached().empty());
  for (Edr_Object *s : children(root_)) EXPECT_EQ(count(s), 0u);
}

}  // namespace
