// A whole HWPX package: the input opened as a ".hwpx" file and imported through the agent's road (version and
// settings pre-passes, manifest, spine and the header and section parts) into a new document.
#include "edr/edr.h"
#include "fs/file.h"
#include "fuzz_support.h"
#include "hangul/hwpx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = QzExercise_engine();
  qz_fuzz::InputFile input(ctx, data, size, ".hwpx");
  if (input.get() == nullptr) return 0;
  Edr *document = nullptr;
  Edr_Object *root = nullptr;
  if (Edr_create(ctx, &document, &root) != 0) return 0;
  File *file = input.get();
  (void)Hwpx_translateFile(ctx, &file, document, root);
  Edr_Obj_releaseHandle(document, root);
  Edr_destroy(document);
  return 0;
}
