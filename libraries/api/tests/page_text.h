// The text of each laid-out page of a document as its runs give it (for the text-extraction checks and
// their benchmark): the runs' extracted text in page order, joined as a reader joins touching runs.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cwctype>
#include <string>
#include <vector>

#include "compactlayout/compactlayout.h"
#include "display/staticobject.h"
#include "edr/edr-locks.h"
#include "edr/edrinternalapi.h"
#include "layoutstore/traverse.h"
#include "layoutstore/visualdata.h"
#include "pal/mem.h"
#include "search/extract.h"
#include "text/utf8.h"

namespace page_text {

// The text of one page, run by run: a run that starts on the line where the run before it ended, touching
// it, joins it (as a reader sees "Alice" and "'s" of two runs as one word); any other starts after a space.
struct PageText {
  std::u16string text;
  bool any = false;
  BoundingBox last{};
  Layout_CellState cells{};
  Layout_ExtractState *extract = nullptr;
  const char16_t *full = nullptr;
  int64_t fullLength = 0;
};

inline long collect(Edr_Layout_StaticObject *o, void *user, Edr_Layout_Page *, DisplayCont *, int32_t, int32_t,
             uint32_t *) {
  auto *p = static_cast<PageText *>(user);
  if (o->kind == LayoutObject_CompactTable) {
    Layout_CompactTable_finishExtract(p->cells.cursor);
    p->cells = {};
    p->cells.cursor = Layout_CompactTable_startExtract(o);
    p->cells.table = o;
    p->full = nullptr;
    p->fullLength = 0;
    return 0;
  }
  if (o->kind != LayoutObject_Text || (o->flags & edr_layout_flag::kHidden) != 0) return 0;
  if (o->object == nullptr && p->cells.cursor == nullptr) p->full = nullptr, p->fullLength = 0;
  if (Layout_extractObjectFullText(o, &p->full, &p->fullLength, &p->cells) != 1) return 0;
  if (Layout_extractRestart(p->extract, o) != 0 || Layout_extractText(p->extract, p->full, p->fullLength) != 0) return 1;
  BoundingBox box{};
  Layout_extractTextBox(p->extract, &box);
  const int64_t height = std::min(int64_t{box.y1} - box.y0, int64_t{p->last.y1} - p->last.y0);
  const int64_t overlap = std::min(int64_t{box.y1}, int64_t{p->last.y1}) - std::max(int64_t{box.y0}, int64_t{p->last.y0});
  const int64_t gap = int64_t{box.x0} - p->last.x1;
  const bool sameLine = p->any && overlap * 2 >= height;
  const bool joins = sameLine && gap >= -height / 4 && gap * 6 <= height;
  const char16_t *added = p->extract->buffer.text != nullptr ? p->extract->buffer.text : u"";
  // A word broken with a hyphen at a line's end reads as one word when the next line goes on in lower case.
  const bool hyphenated = p->any && !sameLine && p->text.size() >= 2 && p->text.back() == u'-' &&
                          std::iswalpha(p->text[p->text.size() - 2]) && std::iswlower(added[0]);
  if (hyphenated)
    p->text.pop_back();
  else if (!joins)
    p->text += u' ';
  p->text += added;
  p->last = box;
  p->any = true;
  return 0;
}

// The text of every laid-out page of the document, page by page (UTF-8).
inline std::vector<std::string> extractedPages(Edr *edr) {
  std::vector<std::string> pages;
  if (Edr_readLockDocument(edr) != 0) return pages;
  if (Edr_readLockVisualData(edr) == 0) {
    Edr_VisualData *v = nullptr;
    Edr_getVisualData(edr, &v);
    for (Edr_Layout_Page *page = v != nullptr ? v->pages : nullptr; page != nullptr; page = page->next) {
      PageText p;
      if (Layout_extractStart(&p.extract, nullptr) != 0) break;
      uint32_t flags = 0;
      Edr_Visual_traverseStaticObjsInSinglePage(page, collect, &p, &flags);
      Layout_extractFinish(p.extract);
      Layout_CompactTable_finishExtract(p.cells.cursor);
      char *utf8 = Ustring_unicodeToUtf8(p.text.c_str());
      pages.push_back(utf8 != nullptr ? utf8 : "");
      Pal_Mem_free(utf8);
    }
    Edr_readUnlockVisualData(edr);
  }
  Edr_readUnlockDocument(edr);
  return pages;
}

}  // namespace page_text
