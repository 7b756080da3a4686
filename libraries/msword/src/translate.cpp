// The DOC import: the agent's translate in its steps (the file's tables, the model set up, the sections
// built, the fonts declared, the carry-over data and the save and editing callbacks) and its section loop.
#include <bit>

#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/save.h"
#include "fs/file.h"
#include "msword/bte.h"
#include "msword/edit.h"
#include "msword/export.h"
#include "msword/model.h"
#include "msword/piece.h"
#include "msword/reader.h"
#include "package/ole.h"
#include "pal/context.h"
#include "properties/properties.h"

namespace {

// Puts the file layer into its large-block reading mode when set.
constexpr const char *kReadInLargeBlocksKey = "Vorlix_readInLargeBlocks";
// The header and footer kinds a Word 6 section's flags can hold.
constexpr uint16_t kSectionHeaderKinds = 0x3F;

long buildTables(wordDocInfo *info) {
  using Builder = long (*)(wordDocInfo *);
  constexpr Builder kBefore[] = {buildDOP,       readPlcfhdd,         buildSectionProperties, buildPieceTable,
                                 buildFontTable, buildBookmarksTable, buildBte};
  for (Builder build : kBefore)
    if (long err = build(info); err != 0) return err;
  // A list table that cannot be read leaves the document without lists.
  (void)buildLists(info);
  constexpr Builder kAfter[] = {buildFieldPlcfs, buildStyles, buildTextBoxPlcfs};
  for (Builder build : kAfter)
    if (long err = build(info); err != 0) return err;
  return 0;
}

long setUpModel(wordDocInfo *info, Edr *document, Edr_Object *root, File *file) {
  long err = Edr_Class_set(document, edr_class::kFlowDocument);
  if (err == 0) err = Edr_Class_set(document, edr_class::kEditableText);
  if (err == 0) err = Edr_setDocType(document, edr_doctype::kMsWord);
  if (err == 0) err = MSWord_Edr_Document_create(document, root, info, nullptr, &info->edrDocument);
  if (err == 0) err = Edr_setSourceProperties(document, file);
  if (err == 0) err = buildEscherInfo(info);
  return err;
}

// A document reserved for writing, protected with a key, or holding linked text boxes is saved but not
// edited.
bool editingAllowed(const wordDocInfo *info) {
  if ((info->fib.flags & msword_fib::kWriteReservation) != 0) return false;
  const DOP &dop = info->dop;
  if (dop.lKeyProtDoc != 0 && (dop.fLockRev != 0 || dop.fProtEnabled != 0 || dop.fLockAtn != 0)) return false;
  return info->linkedTextBoxes == 0;
}

long installCallbacks(const wordDocInfo *info, Edr *document) {
  long err = Edr_setSaveAsCallback(document, Export_save);
  if (err != 0 || !editingAllowed(info)) return err;
  if ((err = MSWord_Edit_setDocumentCallbacks(document)) != 0) return err;
  Edr_setReadOnlyRecommended(document, (info->fib.flags & msword_fib::kReadOnlyRecommended) != 0 ? 1 : 0);
  return 0;
}

}  // namespace

long parseDocument(wordDocInfo *info) {
  long held = 0;
  uint32_t lastEnd = 0;
  info->sectionsStarted = 0;
  for (uint32_t i = 0; i < info->sectionCount; i++) {
    info->sectionsStarted++;
    SectionEntry &entry = info->sections[i];
    if (entry.end > info->fib.ccpText) entry.end = info->fib.ccpText;
    if (entry.start > entry.end) entry.start = lastEnd;
    if (entry.start >= entry.end) continue;
    MSWord_Edr_Section *section = nullptr;
    long err = MSWord_suppressError(MSWord_Edr_Section_create(entry.start, info->edrDocument, &section), &held);
    if (err == 0 && section != nullptr)
      err = MSWord_suppressError(MSWord_Edr_Section_addParagraphs(entry.start, entry.end, section, info), &held);
    long released = MSWord_suppressError(MSWord_Edr_Section_release(&section), &held);
    if (err == 0) err = released;
    if (err != 0) return err;
    // Word 6 files number their header stories across sections.
    info->word6HeaderBase += static_cast<uint16_t>(std::popcount(static_cast<uint16_t>(info->headerFlags & kSectionHeaderKinds)));
    lastEnd = entry.end;
  }
  return held != 0 ? MSWord_Err_TableStream : 0;
}

long declareFonts(wordDocInfo *info, Edr *document) {
  for (uint32_t i = 0; i < info->fontCount; i++) {
    const char16_t *name = info->fonts[i].name;
    if (name == nullptr || name[0] == 0) continue;
    if (long err = Edr_declareFont(document, name, nullptr); err != 0) return err;
  }
  return 0;
}

long Msword_translateDocument(WenaxContext *ctx, DocumentAgent *, Wenax_AgentLoadData *, File *file, Edr *document,
                              Edr_Object *rootGroup) {
  wordDocInfo *info = nullptr;
  if (wordDocInfo_create(&info) != 0) {
    File_close(file);
    return MSWord_Err_NoMemory;
  }
  info->ctx = ctx;
  long err = 0;
  if (Pal_Properties_getInt(ctx, ctx != nullptr ? ctx->properties : nullptr, kReadInLargeBlocksKey, 0) != 0) {
    uint32_t randomAccess = 0;
    err = File_setInfo(file, File_Info_RandomAccess, &randomAccess);
  }
  // An empty file is an empty document.
  bool empty = false;
  if (err == 0) {
    err = Ole_docFile_openShared(file, &info->oleFile);
    if (err == Ole_Err_EmptyFile) {
      empty = true;
      err = 0;
    }
  }
  if (err == 0 && !empty) err = openDocumentStreamsAndFIB(info);
  if (err == 0 && !empty && (info->fib.flags & msword_fib::kEncrypted) != 0) err = MSWord_Err_Encrypted;
  if (err == 0 && !empty) err = buildTables(info);
  if (err == 0) err = setUpModel(info, document, rootGroup, file);
  long held = 0;
  if (err == 0) {
    info->subDocument = MSWord_SubDoc_Main;
    err = MSWord_suppressError(parseDocument(info), &held);
  }
  if (err == 0) err = declareFonts(info, document);
  if (err == 0) err = Msword_addPrivData(info, document);
  if (err == 0) err = installCallbacks(info, document);
  MSWord_Edr_Document_destroy(&info->edrDocument);
  wordDocInfo_destroy(info);
  File_close(file);
  return err != 0 ? err : held;
}

long Msword_translateForAgent(WenaxContext *ctx, DocumentAgent *agent, Wenax_AgentLoadData *loaderArgument, File *file,
                              Edr *document, Edr_Object *rootGroup) {
  long err = Msword_translateDocument(ctx, agent, loaderArgument, file, document, rootGroup);
  // The sections that were built are shown rather than the whole load given up.
  if (err == MSWord_Err_TableStream && Edr_Obj_countChildren(document, rootGroup) > 0) return 0;
  return err;
}
