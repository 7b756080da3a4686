// Node trail strings over a small tree: any text parses or is refused, and a trail that parses is followed
// from the root, written back as a string and, when it reaches an object, made again from that object.
#include <string>

#include "edr/edr.h"
#include "edr/nodelist.h"
#include "edr/primitives.h"
#include "fuzz_support.h"
#include "pal/context.h"
#include "pal/mem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = QzExercise_engine();
  if (ctx == nullptr || size > 4096) return 0;
  Edr *doc = nullptr;
  Edr_Object *root = nullptr;
  if (Edr_create(ctx, &doc, &root) != 0) return 0;
  Edr_Object *a = nullptr, *b = nullptr, *c = nullptr;
  Edr_Primitive_group(doc, root, Edr_InsertPosition_LastChild, 0, &a);
  Edr_Primitive_group(doc, root, Edr_InsertPosition_LastChild, 0, &b);
  Edr_Primitive_text(doc, b, Edr_InsertPosition_LastChild, &c, u"x", 1);
  const std::string text(reinterpret_cast<const char *>(data), size);
  Edr_NodeTrail *trail = nullptr;
  if (Edr_NodeTrail_createFromString(doc, text.c_str(), &trail) == 0) {
    char16_t *back = nullptr;
    Edr_NodeTrail_toString(doc, trail, &back);
    Pal_Mem_free(back);
    Edr_Object *reached = nullptr;
    Edr *in = nullptr;
    if (Edr_NodeTrail_getHandle(doc, trail, &reached, &in) == 0) {
      Edr_NodeTrail *again = nullptr;
      Edr_NodeTrail_createFromHandle(in, reached, &again, nullptr, 1);
      Edr_NodeTrail_destroy(again);
      Edr_Obj_releaseHandle(in, reached);
      Edr_destroy(in);
    }
    Edr_NodeTrail_destroy(trail);
  }
  for (Edr_Object *o : {a, b, c, root}) Edr_Obj_releaseHandle(doc, o);
  Edr_destroy(doc);
  return 0;
}
