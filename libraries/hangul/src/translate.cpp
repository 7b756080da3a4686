// The HWP import driver: the document set up, the compound file opened, the file header checked, and the
// six import steps run in order through the dispatcher, with the release steps run whatever happened.
#include <cstring>

#include "edr/docprops.h"
#include "edr/edr.h"
#include "fs/file.h"
#include "hangul/builder.h"
#include "hangul/docinfo.h"
#include "hangul/import.h"
#include "hangul/records.h"
#include "hangul/section.h"
#include "hangul/text.h"
#include "package/ole.h"
#include "pal/mem.h"

namespace {

struct VersionRow {
  uint8_t major, minor, build;
  uint32_t code;
};
// Build, minor and major against the version code; the revision byte is not compared. 5.1.0 and 5.0.5 are
// out of version order.
constexpr VersionRow kVersions[] = {
    {5, 0, 0, 2}, {5, 0, 1, 5}, {5, 0, 2, 5}, {5, 0, 3, 5}, {5, 0, 4, 6}, {5, 0, 5, 8}, {5, 1, 0, 7}, {5, 1, 1, 9},
};

constexpr int32_t kRootStorage = 0;

// The document information, its character-shape rules and the body text are read by this library's own
// steps.
Hangul_ImportHooks gHooks{Hangul_DocInfo_readStep,         Hangul_DocInfo_createRulesStep,
                          Hangul_Parser_Std_parseContent,  Hangul_DocInfo_releaseFontsStep,
                          Hangul_DocInfo_releaseStep,      Hangul_Api_parseParagraph,
                          Hangul_Api_parseText};

// Joins the four bytes lowest first, so 00 03 00 05 gives 0x05000300. The top byte is made
// unsigned before its shift, because a byte of 0x80 or more moved up 24 places as an int would
// reach the sign bit.
long readWordAt(Ole_stream *stream, uint32_t offset, uint32_t *value) {
  uint8_t b[4] = {};
  uint32_t got = 0;
  long err = Ole_stream_readBlockFrom(stream, offset, sizeof b, &got, b);
  if (err != 0) return err;
  if (got != sizeof b) return Ole_Err_EndOfStream;
  *value = b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
  return 0;
}

// An empty hook counts as a step that succeeded, so a null entry skips its work without stopping
// the import.
long runHook(Hangul_StepFn fn, Hangul_Import *state) { return fn != nullptr ? fn(state) : 0; }

}  // namespace

// Hands out the shared table itself, not a copy. parseParagraph and parseText are copied into the
// document information by the first step, so changing them later does not reach an import already
// past it; the other hooks are looked up when their step runs.
Hangul_ImportHooks *Hangul_importHooks(void) { return &gHooks; }

// ---- Dispatcher --------------------------------------------------------------------------------------------

long Hangul_Dispatcher_initialize(Hangul_Import *state) {
  if (state == nullptr) return Hangul_Err_BadArgument;
  auto *d = static_cast<Hangul_Dispatcher *>(Pal_Mem_calloc(1, sizeof(Hangul_Dispatcher)));
  if (d == nullptr) return Hangul_Err_NoMemory;
  d->count = Hangul_DispatcherSlots;
  state->dispatcher = d;
  return 0;
}

void Hangul_Dispatcher_destroy(Hangul_Import *state) {
  if (state == nullptr) return;
  Pal_Mem_free(state->dispatcher);
  state->dispatcher = nullptr;
}

void Hangul_Dispatcher_setHandler(Hangul_Import *state, uint32_t slot, Hangul_StepFn fn) {
  if (state == nullptr || state->dispatcher == nullptr || fn == nullptr || slot >= state->dispatcher->count) return;
  state->dispatcher->slots[slot] = fn;
}

int Hangul_Dispatcher_isHandlerRegistered(const Hangul_Import *state, uint32_t slot) {
  if (state == nullptr || state->dispatcher == nullptr || slot >= state->dispatcher->count) return 0;
  return state->dispatcher->slots[slot] != nullptr ? 1 : 0;
}

// The table comes from state, while the step receives argument. A missing dispatcher gives 1,
// which callers see as an error, but an unset or out-of-range slot gives 0 and the sequence goes
// on.
long Hangul_Dispatcher_call(Hangul_Import *state, uint32_t slot, Hangul_Import *argument) {
  if (state == nullptr || state->dispatcher == nullptr) return 1;
  if (slot >= state->dispatcher->count || state->dispatcher->slots[slot] == nullptr) return 0;
  return state->dispatcher->slots[slot](argument);
}

// ---- The steps ---------------------------------------------------------------------------------------------

long Hangul_Api_createDocInfo(Hangul_Import *state) {
  // The file, version, compression flag, context and builder must be in state before this step
  // runs, since they are copied here once. The document, sheet and file pointers are borrowed.
  auto *info = static_cast<Hangul_DocInfo *>(Pal_Mem_calloc(1, sizeof(Hangul_DocInfo)));
  if (info == nullptr) return Hangul_Err_NoMemory;
  info->document = state->builder != nullptr ? state->builder->document : nullptr;
  info->sheet = state->builder != nullptr ? state->builder->sheet : nullptr;
  info->file = state->file;
  info->compressed = state->compressed;
  info->version = state->version;
  info->ctx = state->ctx;
  info->parseParagraph = gHooks.parseParagraph;
  info->parseText = gHooks.parseText;
  state->docInfo = info;
  return 0;
}

long Hangul_Api_Font_getFontProperties(Hangul_Import *state) { return runHook(gHooks.readDocInfo, state); }

long Hangul_Api_Font_createFontStyleRule(Hangul_Import *state) { return runHook(gHooks.createFontStyleRules, state); }

long Hangul_Api_parseContent(Hangul_Import *state) { return runHook(gHooks.parseContent, state); }

long Hangul_Api_Font_releaseFontProperties(Hangul_Import *state) {
  (void)runHook(gHooks.releaseFontProperties, state);
  return 0;
}

long Hangul_Api_releaseDocInfo(Hangul_Import *state) {
  // docInfo is null when the first step could not allocate it, and the hook is skipped then.
  // Otherwise the hook runs before the free, while the structure is still there for it to use.
  if (state->docInfo != nullptr) (void)runHook(gHooks.releaseDocInfo, state);
  Pal_Mem_free(state->docInfo);
  state->docInfo = nullptr;
  return 0;
}

long Hangul_Api_parseParagraph(Edr_Object *parent, uint32_t level, Hangul_DocInfo *info, void *content) {
  return Hangul_Paragraph_Std_parse(parent, static_cast<Hangul_SectionContent *>(content), level, info);
}

long Hangul_Api_parseText(Edr_Object *paragraph, uint32_t level, Hangul_DocInfo *info, void *content) {
  return Hangul_Text_Std_parse(paragraph, static_cast<Hangul_SectionContent *>(content), level, info,
                               Hangul_Text_Std_chopText, Hangul_Text_Std_convertSpanToEdr);
}

// ---- The driver --------------------------------------------------------------------------------------------

long getHangulVersion(Hangul_Import *state) {
  Ole_stream *header = nullptr;
  long err = Ole_stream_openByName(state->file, &header, kRootStorage, u"FileHeader");
  if (err != 0) return err;
  state->version = 0;
  state->compressed = 0;
  uint32_t version = 0, flags = 0;
  err = readWordAt(header, Hangul_FileHeader_VersionOffset, &version);
  if (err == 0) err = readWordAt(header, Hangul_FileHeader_FlagsOffset, &flags);
  // Closed before err is looked at, so a failed read does not leave the stream open.
  Ole_stream_close(&header);
  if (err != 0) return err;
  if ((flags & Hangul_FileHeader_Compressed) != 0) state->compressed = 1;
  // Tested ahead of the version, so a password-protected file reports Hangul_Err_Encrypted even
  // when its version is not in the table either.
  if ((flags & Hangul_FileHeader_Password) != 0) return Hangul_Err_Encrypted;
  // A version word of 0x05000301 splits into 5, 0 and 3, matches the fourth row and stores code 5;
  // the low byte, 1, is ignored. For 5.0.6 no row matches, so state->version stays 0 and
  // Hangul_Err_Version is returned.
  uint8_t major = static_cast<uint8_t>(version >> 24), minor = static_cast<uint8_t>(version >> 16),
          build = static_cast<uint8_t>(version >> 8);
  for (const VersionRow &row : kVersions)
    if (row.major == major && row.minor == minor && row.build == build) {
      state->version = row.code;
      return 0;
    }
  return Hangul_Err_Version;
}

void setDispatcherHandlers(Hangul_Import *state) {
  // The position in this array is the slot number. The driver runs slots 0 to 3 as reading steps
  // and 4 and 5 as release steps, so reordering entries changes what runs and when.
  static constexpr Hangul_StepFn kSteps[Hangul_DispatcherSlots] = {
      Hangul_Api_createDocInfo,         Hangul_Api_Font_getFontProperties,     Hangul_Api_Font_createFontStyleRule,
      Hangul_Api_parseContent,          Hangul_Api_Font_releaseFontProperties, Hangul_Api_releaseDocInfo,
  };
  for (uint32_t slot = 0; slot < Hangul_DispatcherSlots; slot++) Hangul_Dispatcher_setHandler(state, slot, kSteps[slot]);
}

void cleanupHwpDocInfo(Hangul_Import **slot) {
  if (slot == nullptr || *slot == nullptr) return;
  Ole_docFile_close(&(*slot)->file);
  Pal_Mem_free(*slot);
  *slot = nullptr;
}

long Hangul_translateFile(WenaxContext *ctx, DocumentAgent *, Wenax_AgentLoadData *options, File *file, Edr *document,
                          Edr_Object *root) {
  Hangul_Edr_Document *builder = nullptr;
  long err = Edr_setDocType(document, edr_doctype::kHangul);
  if (err == 0) err = Hangul_Edr_Document_create(ctx, options, document, root, &builder);
  if (err == 0) err = Edr_setSourceProperties(document, file);
  if (err == 0) err = Edr_Class_set(document, edr_class::kFlowDocument);
  if (err == 0) err = Edr_Class_set(document, edr_class::kEditableText);
  Hangul_Import *state = nullptr;
  if (err == 0) {
    state = static_cast<Hangul_Import *>(Pal_Mem_calloc(1, sizeof(Hangul_Import)));
    if (state == nullptr) err = Hangul_Err_NoMemory;
  }
  if (err == 0) err = Hangul_Dispatcher_initialize(state);
  if (err == 0) {
    err = Ole_docFile_openShared(file, &state->file);
    if (err == 0) err = getHangulVersion(state);
    if (err == 0) {
      // Handlers are registered only once the header has been accepted. After a failed open or
      // version check the slots are still empty, so the two release calls below do nothing.
      setDispatcherHandlers(state);
      state->ctx = ctx;
      state->builder = builder;
      builder->document = document;
    }
    // Stops at the first step that fails. The results of the release calls are dropped, so err
    // still holds that step's code at the end.
    for (uint32_t slot = 0; slot <= 3 && err == 0; slot++) err = Hangul_Dispatcher_call(state, slot, state);
    // What the reading steps kept is freed whatever happened.
    (void)Hangul_Dispatcher_call(state, 4, state);
    (void)Hangul_Dispatcher_call(state, 5, state);
  }
  // Success and failure both come through here, and state may be null. The dispatcher hangs off
  // state, so it goes first. The compound file was opened over file, so file is closed after it;
  // the caller must not close file again.
  Hangul_Dispatcher_destroy(state);
  cleanupHwpDocInfo(&state);
  Hangul_Edr_Document_destroy(&builder);
  File_close(file);
  return err;
}
