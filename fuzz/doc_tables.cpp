// The DOC document tables: a compound file's information block, then the document properties, the header
// table, the sections with their properties, the pieces, the fonts, the bin tables and the style sheet,
// every section's header stories looked up and every style applied to a run.
#include <cstddef>
#include <cstdint>

#include "fs/file.h"
#include "fuzz_support.h"
#include "msword/bte.h"
#include "msword/piece.h"
#include "msword/properties.h"
#include "msword/reader.h"
#include "msword/styles.h"
#include "msword/tables.h"
#include "package/ole.h"

namespace {

// The stories of at most this many sections are looked up, which bounds a table of millions of sections.
constexpr uint32_t kSectionsLookedUp = 256;

void exercise(wordDocInfo *info) {
  for (uint32_t i = 0; i < info->sectionCount && i < kSectionsLookedUp; i++) {
    const SectionEntry &s = info->sections[i];
    SEP sep;
    initSEP(&sep);
    getSectionProperties(s.start, &sep, info);
    int mark = 0;
    isSectionMarkCp(s.end - 1, &mark, info);
    info->headerFlags = sep.grpfIhdt;
    for (int32_t story = 0; story < 6; story++) {
      uint32_t start = 0, end = 0, rel = 0;
      getHeaderOrFooterBoundsCp(i, story, &start, &end, info);
      MSWord_Header_convertCP_absToRel(MSWord_SubDoc_Headers, start, &rel, info);
    }
  }
  for (uint32_t i = 0; i < info->cstd; i++) {
    CHP chp;
    initCHP(&chp);
    rebuildStyle(static_cast<uint16_t>(i), &chp, info);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = QzExercise_engine();
  qz_fuzz::InputFile input(ctx, data, size, ".doc");
  if (input.get() == nullptr) return 0;
  wordDocInfo *info = nullptr;
  if (wordDocInfo_create(&info) != 0) return 0;
  info->ctx = ctx;
  long err = Ole_docFile_openByFileHandle(input.get(), &info->oleFile);
  if (err == 0) err = openDocumentStreamsAndFIB(info);
  using Builder = long (*)(wordDocInfo *);
  for (Builder build : {buildDOP, readPlcfhdd, buildSectionProperties, buildPieceTable, buildFontTable, buildBte,
                        buildStyles})
    if (err == 0) err = build(info);
  if (err == 0) exercise(info);
  wordDocInfo_destroy(info);
  return 0;
}
