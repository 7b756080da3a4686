// Metafiles into the document model: the bytes played into a fresh document as an importer places a picture
// and as the stand-alone agent does, and the picture's objects (positions, clips, compact paths, texts, the
// bitmaps' images and their boxes) then laid out as positioned content, so that the coordinates a hostile
// file gives reach layout too.
#include <cstdint>

#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/stylecontext.h"
#include "edr/stylesheet.h"
#include "fuzz_support.h"
#include "layout/context.h"
#include "layout/counter.h"
#include "layout/iter.h"
#include "layout/positioned.h"
#include "layout/state.h"
#include "layoutstore/displaylist.h"
#include "metafile/wmf_edr.h"

namespace {

// A picture of 6 by 4 inches at one inch from the page's corner, in 16.16 inches.
constexpr int32_t kTarget[4] = {0x10000, 0x10000, 0x70000, 0x50000};

void layOut(WenaxContext *ctx, Edr *doc, Edr_Object *root) {
  Layout_Context *layout = nullptr;
  Layout_State *state = nullptr;
  if (Layout_initialiseDoc(&layout) == 0 && (state = Layout_State_createFirstState(doc)) != nullptr &&
      (state->list = Edr_Layout_List_create()) != nullptr) {
    state->layoutContext = layout;
    state->engine = ctx;
    state->contentBox = {0, -11 * 0x10000, 0x88000, 0};
    Edr_Style_Context *style = nullptr;
    if (Edr_StyleSheets_lock(doc, nullptr) == 0) {
      if (Edr_Style_Context_create(doc, &style, nullptr, nullptr) != 0) style = nullptr;
      Edr_StyleSheets_unlock(doc);
    }
    Layout_Iter *iter = nullptr;
    if (style != nullptr && Layout_Iter_create(&iter, state, root, style, 0) == 0) {
      Layout_State *s = state;
      Layout_handlePositionedOrigins(&s, iter, nullptr, 0, 0, 1, 1);
      state = s;
      Layout_Iter_destroy(iter);
    }
    if (style != nullptr) Edr_Style_Context_destroy(style);
  }
  if (state != nullptr) {
    if (state->list != nullptr) {
      Edr_Layout_List_destroyContent(state->list);
      Edr_Layout_List_destroy(state->list);
      state->list = nullptr;
    }
    Layout_Counter_popAll(state);
    Layout_State_destroy(state);
  }
  Layout_finaliseDoc(layout);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = QzExercise_engine();
  if (ctx == nullptr) return 0;
  for (int32_t standAlone : {0, 1}) {
    Edr *doc = nullptr;
    Edr_Object *root = nullptr;
    if (Edr_create(ctx, &doc, &root) != 0) return 0;
    // What was built before a failure stays in the document, and is laid out as well.
    WMF_parse(data, size, doc, root, kTarget, nullptr, standAlone, standAlone);
    layOut(ctx, doc, root);
    Edr_Obj_releaseHandle(doc, root);
    Edr_destroy(doc);
  }
  return 0;
}
