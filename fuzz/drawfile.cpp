// Draw files into the document model: the bytes imported from a memory file into a fresh document, as the
// DrawFile agent hands an opened file to the importer.
#include <cstdint>

#include "drawfile/drawfile.h"
#include "edr/edr.h"
#include "fs/file.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = QzExercise_engine();
  if (ctx == nullptr) return 0;
  Edr *doc = nullptr;
  Edr_Object *root = nullptr;
  if (Edr_create(ctx, &doc, &root) != 0) return 0;
  File *file = nullptr;
  if (File_openMemFss(data, size, 0, File_Flag_Read, &file, nullptr, ctx) == 0) {
    // What was built before a failure stays in the document and goes with it.
    DrawFile_translate(ctx, file, doc, root);
    File_close(file);
  }
  Edr_Obj_releaseHandle(doc, root);
  Edr_destroy(doc);
  return 0;
}
