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
  size_t lineStart = 0;  // where the line being read begins in text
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
  // pdftotext breaks a word at a gap wider than a tenth of the font's size (the box is some 1.1 sizes high).
  const bool joins = sameLine && gap >= -height / 4 && gap * 11 <= height;
  const char16_t *added = p->extract->buffer.text != nullptr ? p->extract->buffer.text : u"";
  // A line of more than one character ending in a hyphen reads on into the next line without it, as
  // pdftotext reads it.
  size_t end = p->text.size();
  while (end > p->lineStart && p->text[end - 1] == u' ') end--;
  const bool hyphenated = p->any && !sameLine && end > p->lineStart + 1 && p->text[end - 1] == u'-';
  if (hyphenated)
    p->text.resize(end - 1);
  else if (!joins)
    p->text += u' ';
  // A wide gap (a table's next column) begins another line, as pdftotext reads it.
  if (!sameLine || gap > 2 * height) p->lineStart = p->text.size();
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
