// Paragraph and run properties: every w:pPr and w:rPr of a word-processing package's main, styles and
// numbering parts read through the property nodes, each with a record of its own as the target, and every
// record turned into a style rule.
#include "fuzz_support.h"

#include "../libraries/wordml/tests/props_harness.h"

#include "edr/edr.h"
#include "package/opc.h"

namespace {

void parsePartOfType(Ooxml_Context *ooxml, const char16_t *main, const char *type) {
  Opc_Rels *rels = nullptr;
  if (Opc_Rels_open(ooxml->package, main, &rels) != 0 || rels == nullptr) return;
  char16_t *name = nullptr;
  (void)Ooxml_Opc_getTargetName(rels, type, 1, &name);
  Opc_Rels_close(rels);
  if (name == nullptr) return;
  wordml_props::Harness harness;
  (void)harness.parse(ooxml, name, false);
  (void)harness.transformAll();
  Pal_Mem_free(name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = QzExercise_engine();
  static bool routed = (wordml_props::Harness::installRoutes(), true);
  (void)routed;
  qz_fuzz::InputFile input(ctx, data, size, ".docx");
  if (input.get() == nullptr) return 0;
  Edr *document = nullptr;
  Edr_Object *root = nullptr;
  if (Edr_create(ctx, &document, &root) != 0) return 0;
  Ooxml_Context *ooxml = nullptr;
  File *opened = input.get();
  if (Ooxml_Context_create(ctx, &opened, document, nullptr, &ooxml) == 0) {
    char16_t *main = nullptr;
    if (Ooxml_Opc_getMainTargetName(ooxml->package, "officeDocument", &main) == 0 && main != nullptr) {
      {
        wordml_props::Harness harness;
        (void)harness.parse(ooxml, main, true);
        (void)harness.transformAll();
      }
      parsePartOfType(ooxml, main, "styles");
      parsePartOfType(ooxml, main, "numbering");
    }
    Pal_Mem_free(main);
    Ooxml_Context_destroy(ooxml);
  }
  Edr_Obj_releaseHandle(document, root);
  Edr_destroy(document);
  return 0;
}
