// Freeform outlines and stored metafile pictures in layout. The first byte chooses: bit 0 clear, a freeform
// (byte 1: bit 0 8-byte vertices, bit 1 a guide table; bytes 2 to 5 the vertex and segment byte counts, then
// the vertices, the segments and the guides); bit 0 set, a metafile (bit 1 a whole file as OOXML documents
// hold them, else a stored picture with its header) played into a 4 × 3-inch shape.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "display/displaycont.h"
#include "drawing/drawinginfo.h"
#include "edr/style.h"
#include "exercise/exercise.h"
#include "layout/context.h"
#include "layout/drawing.h"
#include "layout/freeform.h"
#include "layout/metafile.h"
#include "layout/shape.h"
#include "layout/state.h"
#include "layoutstore/container.h"
#include "pal/mem.h"

namespace {

// Builds a drawing context and a shape frame in zeroed memory, then sends the input down one of
// two roads picked by its first byte. The freeform road fills the context's property table with
// raw arrays and has a path made from them. The metafile road first sets up a layout context, a
// state and two linked containers, and pushes the containers on the frame's stack before the
// picture is played. Both roads clean up what they add, and the entry point frees the context
// last.
constexpr int32_t kInch = 0x10000;

// Only whole elements are stored: 10 bytes at size 4 give 2 elements and the last 2 bytes are
// dropped. Without one whole element the property stays unset, so neither the list of used ids nor
// the filled mark changes.
void setArray(Layout_DrawingProperties *t, int32_t id, const uint8_t *bytes, size_t length, int64_t size) {
  int64_t count = int64_t(length) / size;
  if (count == 0) return;
  t->used[t->count++] = uint16_t(id);
  t->filled[id] = 1;
  Edr_Style_initialiseProperty(&t->slots[id]);
  void *elements = Edr_Style_setPropertyArray(&t->slots[id], id, count, size);
  if (elements != nullptr) std::memcpy(elements, bytes, size_t(count * size));
}

void freeform(Layout_DrawingContext *c, Layout_ShapeFrame *frame, const uint8_t *data, size_t size) {
  if (size < 6) return;
  size_t vertexBytes = size_t(data[2] | data[3] << 8), segmentBytes = size_t(data[4] | data[5] << 8);
  const uint8_t *rest = data + 6;
  size_t left = size - 6;
  // The vertices are clamped first and the segments get only what they leave, so the guides' start
  // and length stay inside the input. With 20 bytes left, 16 asked for vertices and 10 for
  // segments, the segments get 4 and the guides none.
  if (vertexBytes > left) vertexBytes = left;
  if (segmentBytes > left - vertexBytes) segmentBytes = left - vertexBytes;
  Layout_DrawingProperties *t = &c->properties;
  setArray(t, Edr_Style_PropertyType_Drawing_pVertices, rest, vertexBytes, data[1] & 1 ? 8 : 4);
  setArray(t, Edr_Style_PropertyType_Drawing_pSegmentInfo, rest + vertexBytes, segmentBytes, 2);
  if (data[1] & 2)
    setArray(t, Edr_Style_PropertyType_Drawing_pGuides, rest + vertexBytes + segmentBytes,
             left - vertexBytes - segmentBytes, 8);
  Layout_FreeformPaths paths{};
  Layout_Drawing_createFreeformPath(frame, Layout_Drawing_getProperty(t, Edr_Style_PropertyType_Drawing_pVertices),
                                    Layout_Drawing_getProperty(t, Edr_Style_PropertyType_Drawing_pSegmentInfo), &paths);
  Layout_FreeformPaths_destroy(&paths);
  // The table lies inside the context, which the caller frees as plain memory, so its slots have
  // to be emptied here, after the path has been built from them.
  clearDownProperties(t);
}

// The state and container pointers set in the context are not reset at the end, so the context
// must not be used for layout after this returns.
void metafile(Layout_DrawingContext *c, Layout_ShapeFrame *frame, const uint8_t *data, size_t size) {
  Layout_Context *layout = nullptr;
  if (Layout_initialiseDoc(&layout) != 0) return;
  auto *state = static_cast<Layout_State *>(Pal_Mem_calloc(1, sizeof(Layout_State)));
  DisplayCont *root = nullptr, *shape = nullptr;
  DisplayCont_Header h{};
  h.box = {0, -10 * kInch, 10 * kInch, 0};
  if (state != nullptr && Layout_Container_create(&root, &h, nullptr) == 0 &&
      Layout_Container_create(&shape, &h, nullptr) == 0) {
    // From here the shape container hangs on the root, and the single destroy of the root below is
    // the only one made for the two.
    root->next = shape;
    state->engine = c->render;
    state->layoutContext = layout;
    c->state = state;
    c->container = root;
    Layout_ContainerEntry entry{root, nullptr, shape, nullptr};
    if (Layout_ContainerStack_push(&frame->stack, &entry) == 0) {
      BoundingBox box = frame->area;
      // The choice byte is skipped, and the box is a copy, so the frame's own area stays as it was
      // whatever is done to the box.
      addWmf(frame, &box, data + 1, size - 1, nullptr, nullptr);
    }
  } else if (shape == nullptr) {
    DisplayCont_destroy(root);
    // Without this reset the common cleanup below would destroy the root a second time.
    root = nullptr;
  }
  Layout_ContainerStack_free(&frame->stack);
  DisplayCont_destroy(root);
  Pal_Mem_free(state);
  Layout_finaliseDoc(layout);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *engine = QzExercise_engine();
  if (engine == nullptr || size < 1) return 0;
  auto *c = static_cast<Layout_DrawingContext *>(Pal_Mem_calloc(1, sizeof(Layout_DrawingContext)));
  if (c == nullptr) return 0;
  Edr_DrawingInfo info{};
  info.ooxml = (data[0] & 2) != 0;
  c->render = engine;
  c->drawingInfo = &info;
  Layout_ShapeFrame frame{};
  frame.context = c;
  frame.properties = &c->properties;
  // The vertical axis runs upwards with the top edge at 0, so three inches of height reach down to
  // -3 inches; area, width and height have to agree.
  frame.area = {0, -3 * kInch, 4 * kInch, 0};
  frame.width = 4 * kInch;
  frame.height = 3 * kInch;
  frame.depth = 1;
  if (data[0] & 1)
    metafile(c, &frame, data, size);
  else
    freeform(c, &frame, data, size);
  Pal_Mem_free(c);
  return 0;
}
