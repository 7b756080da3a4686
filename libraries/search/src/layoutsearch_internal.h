// What the layout search's files share: the search state a document's visual data hold.
#pragma once

#include "edr/edrinternalapi.h"
#include "layoutstore/visualdata.h"
#include "search/layoutsearch.h"

namespace layout_search {

// The document's visual data; none for no document or when it has none.
inline Edr_VisualData *visualData(Edr *document) {
  Edr_VisualData *v = nullptr;
  if (document == nullptr || Edr_getVisualData(document, &v) != 0) return nullptr;
  return v;
}

// The search state of the document's visual data; none when no search was started.
inline Layout_SearchState *stateOf(Edr *document) {
  Edr_VisualData *v = visualData(document);
  return v != nullptr ? static_cast<Layout_SearchState *>(v->searchState) : nullptr;
}

}  // namespace layout_search
