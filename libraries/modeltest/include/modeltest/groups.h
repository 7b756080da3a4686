// The groups of a document tree in document order, by group type, each claimed until dropped: what the
// importers' tests read back after an import.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

struct Edr;
struct Edr_Object;

namespace qz_test {

// The direct children of group in order, each claimed: the caller releases them (releaseObjects).
std::vector<Edr_Object *> childObjects(Edr *doc, Edr_Object *group);
void releaseObjects(Edr *doc, const std::vector<Edr_Object *> &objects);

class GroupsByType {
 public:
  GroupsByType() = default;
  GroupsByType(const GroupsByType &) = delete;
  GroupsByType &operator=(const GroupsByType &) = delete;
  ~GroupsByType() = default;  // the owner drops them while its document is alive

  // Drops what was collected, then collects every group below root.
  void collect(Edr *doc, Edr_Object *root);
  // Releases every collected group.
  void drop(Edr *doc);
  std::vector<Edr_Object *> &of(uint32_t type) { return groups_[type]; }

 private:
  void walk(Edr *doc, Edr_Object *object);
  std::map<uint32_t, std::vector<Edr_Object *>> groups_;
};

}  // namespace qz_test
