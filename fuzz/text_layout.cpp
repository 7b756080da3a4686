// Text layout over arbitrary text: the first byte chooses the line width (in sixteenths of an inch, 0 the
// narrowest), the second the white-space mode and the break-at-any-unit flag; the rest is the text as
// little-endian UTF-16 units, laid out line by line until it is used up. A line that takes nothing of the
// text twice over would never end the paragraph: that traps.
#include <cstdint>
#include <vector>

#include "display/staticobject.h"
#include "edr/edr.h"
#include "edr/primitives.h"
#include "edr/style.h"
#include "edr/stylecontext.h"
#include "edr/stylesheet.h"
#include "fuzz_support.h"
#include "layout/context.h"
#include "layout/counter.h"
#include "layout/iter.h"
#include "layout/state.h"
#include "layout/text.h"
#include "layout/textattrs.h"
#include "layoutstore/displaylist.h"

namespace {

constexpr uint16_t kModes[] = {Edr_Style_PropertyValue_Normal, Edr_Style_PropertyValue_Nowrap,
                               Edr_Style_PropertyValue_Pre, Edr_Style_PropertyValue_Wrap};

void layOut(Layout_State *state, ObjInfo item, int32_t width, uint16_t whiteSpace) {
  Layout_TextAttrs attrs{};
  if (Layout_getTextAttrs(state, item.style, &attrs) != 0) return;
  int skip = 0;
  int idle = 0;
  for (;;) {
    state->current.lineStartX = 0;
    state->current.lineEndX = width;
    int atLineStart = 1, more = 0;
    uint32_t before = item.offset;
    long r = 0;
    for (int calls = 0; calls < 100000; calls++) {
      r = Layout_processText(state, &attrs, nullptr, &item, width, &atLineStart, &skip, whiteSpace, &more);
      if (r != 0 || !more) break;
    }
    Edr_Layout_List_destroyContent(state->inlineList);
    if (r != kLayout_TextLineFull || !more) return;
    idle = item.offset == before ? idle + 1 : 0;
    if (idle > 1) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = QzExercise_engine();
  if (ctx == nullptr || size < 2) return 0;
  const int32_t width = (data[0] + 1) * 0x1000;
  const uint16_t whiteSpace = kModes[data[1] & 3];
  std::vector<char16_t> text;
  for (size_t i = 2; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));

  Edr *doc = nullptr;
  Edr_Object *root = nullptr;
  if (Edr_create(ctx, &doc, &root) != 0) return 0;
  Layout_Context *layout = nullptr;
  Layout_State *state = nullptr;
  Edr_Style_Context *style = nullptr;
  Edr_Object *object = nullptr;
  if (Layout_initialiseDoc(&layout) == 0 && (state = Layout_State_createFirstState(doc)) != nullptr &&
      (state->inlineList = Edr_Layout_List_create()) != nullptr &&
      Edr_Primitive_text(doc, root, Edr_InsertPosition_LastChild, &object, text.data(), text.size()) == 0) {
    state->layoutContext = layout;
    state->engine = ctx;
    if (data[1] & 4) state->blockFlags |= layout_block::kNonPaged;
    if (Edr_StyleSheets_lock(doc, nullptr) == 0) {
      if (Edr_Style_Context_create(doc, &style, nullptr, nullptr) != 0) style = nullptr;
      Edr_StyleSheets_unlock(doc);
    }
    if (style != nullptr) {
      ObjInfo item{};
      item.object = object;
      item.style = style;
      layOut(state, item, width, whiteSpace);
      Edr_Style_Context_destroy(style);
    }
  }
  if (state != nullptr) {
    if (state->inlineList != nullptr) {
      Edr_Layout_List_destroyContent(state->inlineList);
      Edr_Layout_List_destroy(state->inlineList);
      state->inlineList = nullptr;
    }
    Layout_Counter_popAll(state);
    Layout_State_destroy(state);
  }
  if (object != nullptr) Edr_Obj_releaseHandle(doc, object);
  Layout_finaliseDoc(layout);
  Edr_Obj_releaseHandle(doc, root);
  Edr_destroy(doc);
  return 0;
}
