// The HWPX agent's road for a fuzz input: the bytes opened as a ".hwpx" file and imported into a new document.
#pragma once

#include <cstddef>
#include <cstdint>

#include "edr/edr.h"
#include "fs/file.h"
#include "fuzz_support.h"
#include "hangul/hwpx.h"

namespace qz_fuzz {

inline void importHwpx(WenaxContext *ctx, const uint8_t *data, size_t size) {
  InputFile input(ctx, data, size, ".hwpx");
  if (input.get() == nullptr) return;
  Edr *document = nullptr;
  Edr_Object *root = nullptr;
  if (Edr_create(ctx, &document, &root) != 0) return;
  File *file = input.get();
  (void)Hwpx_translateFile(ctx, &file, document, root);
  Edr_Obj_releaseHandle(document, root);
  Edr_destroy(document);
}

}  // namespace qz_fuzz
