// Search starts and steps with the input's pattern and flags over a small fixed document of laid-out runs:
// byte 0 the search flags, byte 1 the steps (two bits each: forward, backward, snap, a listed result), the
// rest the pattern in UTF-16 (little-endian).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "display/displaycont.h"
#include "display/staticobject.h"
#include "edr/edr-locks.h"
#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/primitives.h"
#include "exercise/exercise.h"
#include "layout/textattrs.h"
#include "layoutstore/container.h"
#include "layoutstore/pagestore.h"
#include "layoutstore/visualdata.h"
#include "pal/mem.h"
#include "search/layoutsearch.h"

namespace {

// Runs a short scripted search over one document that is built on the first call and kept for the
// life of the process. Each input gives flags, a zero-ended pattern of at most 64 units and four
// steps. The search starts with the document and visual data locks held, and after each step a
// piece of text and a result report are asked for. A page jump, a last forward step and a
// highlight restore follow, and the search is destroyed before the locks are released. The
// attribute sets are file-wide because the runs keep pointers to them.
Layout_TextAttrs plainAttrs{};
Layout_TextAttrs collapseAttrs{};

// Two pages: paragraphs of one or two runs, a hidden run and one with white space to collapse.
Edr *document() {
  // The lambda runs once. A failure is remembered as null too, so later inputs then return at once
  // instead of trying to build again.
  static Edr *doc = []() -> Edr * {
    WenaxContext *ctx = QzExercise_engine();
    if (ctx == nullptr) return nullptr;
    collapseAttrs.textFlags = layout_text::kCollapseSpace;
    Edr *d = nullptr;
    Edr_Object *root = nullptr;
    if (Edr_create(ctx, &d, &root) != 0) return nullptr;
    static const char16_t *const kTexts[] = {u"The cat sat on the mat",
                                             u"aaa AAA caT\u304B\u3099 \u304B",
                                             u"broken across lines of one paragraph",
                                             u"hidden cat",
                                             u"spaced   out    text",
                                             u"last cat on page two"};
    int32_t y = 1000;
    for (int32_t page = 0; page < 2; page++) {
      DisplayCont_Header h = {d, 0, page, {0, -766306, 0x84000, 0}, 0};
      DisplayCont *c = nullptr;
      if (Layout_Container_create(&c, &h, nullptr) != 0) return nullptr;
      // Points at the link to be filled next, so runs are appended in order without walking the
      // list; it starts afresh for each page's container.
      Edr_Layout_StaticObject **tail = &c->first.objects;
      for (int32_t i = page * 3; i < page * 3 + 3; i++) {
        Edr_Object *para = nullptr, *text = nullptr;
        const int32_t n = static_cast<int32_t>(std::char_traits<char16_t>::length(kTexts[i]));
        if (Edr_Primitive_group(d, root, Edr_InsertPosition_LastChild, 0, &para) != 0 ||
            Edr_Primitive_text(d, para, Edr_InsertPosition_LastChild, &text, kTexts[i], n) != 0)
          return nullptr;
        // Each text in two runs on two lines.
        const int32_t half = n / 2;
        // An odd length gives the extra unit to the second run: 15 units split into 7 and 8. The
        // 36 units of the third text split after "broken across line", so a match for "lines" has
        // to cross from one run to the next.
        for (int32_t part = 0; part < 2; part++) {
          Edr_Layout_StaticObject *o = Edr_Layout_StaticObject_create(nullptr, LayoutObject_Text, text, nullptr, 0);
          if (o == nullptr) return nullptr;
          // The run points into the text object's own characters rather than holding a copy, so
          // the document's text has to stay unchanged while the page is in use.
          o->u.text.characters = Edr_getTextData(text)->characters + (part == 0 ? 0 : half);
          o->u.text.count = static_cast<uint32_t>(part == 0 ? half : n - half);
          o->u.text.attrs = i == 4 ? &collapseAttrs : &plainAttrs;
          o->box = {0, y, 100 * static_cast<int32_t>(o->u.text.count), y + 10};
          if (i == 3) o->flags |= edr_layout_flag::kHidden;
          // Each run lies 20 lower than the one before, and the count goes on over the page break:
          // page 0 has tops from 1000 to 900 and page 1 starts at 880.
          y -= 20;
          *tail = o;
          tail = &o->next;
        }
      }
      Edr_Layout_PageInfo info = {};
      info.section = 0;
      info.page = page;
      if (Edr_Layout_addPage(d, c, &info) != 0) return nullptr;
    }
    return d;
  }();
  return doc;
}

long ignore(void *, int32_t, const Layout_SearchReport *) { return 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Edr *doc = document();
  if (doc == nullptr || size < 2) return 0;
  // Page by page needs a document loaded on demand, which this one is not; the other flags all count.
  const uint32_t flags = data[0] & 0x0F;
  const uint8_t steps = data[1];
  std::vector<char16_t> pattern;
  // Two bytes make a unit and an odd last byte is ignored: 7 bytes of input give 2 units. Exactly
  // 2 bytes give an empty pattern, which is searched for as well.
  for (size_t i = 2; i + 1 < size && pattern.size() < 64; i += 2)
    pattern.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  pattern.push_back(0);
  Edr_readLockDocument(doc);
  Edr_readLockVisualData(doc);
  // The vertical values run from 1000 down to 880, the same as those of the first seven runs; the
  // horizontal ones run from 0 to 750.
  const int32_t point[2] = {static_cast<int32_t>(flags) * 50, 1000 - static_cast<int32_t>(steps % 7) * 20};
  if (Layout_searchStart(doc, pattern.data(), steps & 1, point, 0x10000, 0x20000, flags) == 0) {
    for (int s = 0; s < 4; s++) {
      // The lowest bits are the first step: 0xE4 goes forward, back, snaps and then picks a listed
      // result. Bit 0 is also passed to the search start above.
      switch ((steps >> (2 * s)) & 3) {
        case 0:
          Layout_searchForward(doc, ignore, nullptr);
          break;
        case 1:
          Layout_searchBack(doc, ignore, nullptr);
          break;
        case 2:
          Layout_searchSnapToResult(doc, ignore, nullptr);
          break;
        default:
          // The index runs from -1 to 2, so a negative one is tried when this is the first step.
          Layout_searchSetCurrentListResult(doc, s - 1);
          break;
      }
      char16_t *text = nullptr;
      int32_t at = 0;
      if (Layout_searchGetText(doc, 0, s * 3, 7 - s, &text, &at) == 0) Pal_Mem_free(text);
      Layout_SearchReport report{};
      Layout_searchGetResultInfo(doc, s, &report);
    }
    Layout_searchGotoPage(doc, 1);
    Layout_searchForward(doc, ignore, nullptr);
    Layout_searchRestoreHighlight(doc);
  }
  Edr_VisualData *v = nullptr;
  // Done even when the start failed, and while the locks are still held. The document is shared by
  // all inputs, so a search left behind would reach into the next one.
  if (Edr_getVisualData(doc, &v) == 0) Layout_searchDestroy(v);
  Edr_readUnlockVisualData(doc);
  Edr_readUnlockDocument(doc);
  return 0;
}
