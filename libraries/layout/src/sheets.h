// Layout holds the document's style sheets for a whole pass and lets go of them around every call into the
// page store, which takes locks of its own.
#pragma once

#include "edr/stylesheet.h"

namespace layout_internal {

class SheetsUnlocked {
 public:
  explicit SheetsUnlocked(Edr *document) : document_(document) {
    if (document_ != nullptr) Edr_StyleSheets_unlock(document_);
  }
  ~SheetsUnlocked() {
    int changed = 0;
    if (document_ != nullptr) Edr_StyleSheets_lock(document_, &changed);
  }
  SheetsUnlocked(const SheetsUnlocked &) = delete;
  SheetsUnlocked &operator=(const SheetsUnlocked &) = delete;

 private:
  Edr *document_;
};

}  // namespace layout_internal
