// Creating the import context: the package opened directly, or the encrypted container unlocked with the
// default password or the user's, and the SmartArt objects the context keeps claimed.
#include "ooxml/ooxml_context.h"

#include "ooxml/drml_parser.h"

#include <climits>
#include <cstring>

#include "edr/cde.h"
#include "edr/docprops.h"
#include "edr/doctracker.h"
#include "edr/edr.h"
#include "fs/file.h"
#include "package/ooxmlcrypt.h"
#include "package/opc.h"
#include "pal/arraylist.h"
#include "pal/growth.h"
#include "pal/context.h"
#include "pal/event.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "pal/veneers.h"
#include "properties/properties.h"
#include "text/utf8.h"
#include "url/url.h"
#include "xml/ooxml_tags.h"

namespace {

// Passwords asked for after the default one failed.
constexpr int kMaxAskedPasswords = 5;
// Answers that neither give a password nor cancel are asked again, but not for ever.
constexpr int kMaxUnansweredRequests = 64;
// SmartArt slots made at first, and the least a full array grows by.
constexpr uint64_t kSmartArtGrowth = 32;

void freeSmartArt(Ooxml_Context *c) { Ooxml_Context_releaseSmartArtInfo(c); }

void freeContext(Ooxml_Context *c) {
  Ooxml_freeTagNameDictionaries(c->dictionaries);
  if (c->package != nullptr) Opc_destroy(c->package);
  ArrayListStruct_destroy(&c->list);
  freeSmartArt(c);
  Pal_Mem_free(c);
}

long setPasswords(Edr *document, const char *password) {
  long err = Edr_setSourcePassword(document, password);
  return err != 0 ? err : Edr_setDestPassword(document, password);
}

// One request for a password: 1 with a new UTF-8 password, 0 when cancelled, anything else when the user
// neither answered nor cancelled.
long askOnce(WenaxContext *ctx, const Edr_PasswordRequestHandler &handler, ConfirmEvent_Request &request,
             int32_t *answer, char16_t **slot, char **password) {
  *password = nullptr;
  *answer = 0;
  long err = Pal_Thread_testShutdown();
  if (err != 0) return err;
  if (handler.function != nullptr) {
    char *given = handler.function(handler.userData);
    if (given != nullptr) {
      *slot = Ustring_utf8ToUnicode(given);
      std::memset(given, 0, std::strlen(given));
      Pal_Mem_free(given);
      if (*slot == nullptr) return 1;
      *answer = 1;
    }
  } else {
    if (ctx->eventQueue == nullptr) return 1;
    if ((err = Event_dispatchConfirm(ctx->eventQueue, &request)) != 0) return err;
  }
  if (*answer != 1) return 0;
  if (*slot == nullptr || (*slot)[0] == 0) return 1;
  *password = Ustring_unicodeToUtf8(*slot);
  return *password != nullptr ? 0 : 1;
}

void wipeWide(char16_t **s) {
  if (*s == nullptr) return;
  size_t n = 0;
  while ((*s)[n] != 0) ++n;
  std::memset(*s, 0, n * sizeof(char16_t));
  Pal_Mem_free(*s);
  *s = nullptr;
}

void wipe(char **s) {
  if (*s == nullptr) return;
  std::memset(*s, 0, std::strlen(*s));
  Pal_Mem_free(*s);
  *s = nullptr;
}

long loadAborted(void *document) { return Edr_isAbortedDa(static_cast<Edr *>(document)) ? cde_err::kRefused : 0; }

long askForPasswords(WenaxContext *ctx, Edr *document, OoxmlCrypt *crypt) {
  int32_t answer = 0;
  char16_t *slot = nullptr;
  ConfirmEvent_Request request{};
  request.kind = confirm::kPassword;
  request.value = uint64_t(uint32_t(DocTracker_getIdFromEdr(ctx->docTracker, 0, document)));
  request.answer = &answer;
  request.first.out = reinterpret_cast<void **>(&slot);
  Edr_PasswordRequestHandler handler{};
  long err = Edr_getPasswordRequestHandler(document, &handler);
  if (err != 0) return err;
  int failed = 0, unanswered = 0;
  for (;;) {
    char *password = nullptr;
    err = askOnce(ctx, handler, request, &answer, &slot, &password);
    wipeWide(&slot);
    if (err != 0) return err;
    if (answer == 0) return Ooxml_Err_PasswordCancelled;
    if (answer != 1) {
      if (++unanswered >= kMaxUnansweredRequests) return Ooxml_Err_PasswordCancelled;
      continue;
    }
    err = OoxmlCrypt_tryPassword(crypt, password);
    if (err == 0) err = setPasswords(document, password);
    wipe(&password);
    if (err != OoxmlCrypt_Err_BadPassword) return err;
    if (++failed >= kMaxAskedPasswords) return OoxmlCrypt_Err_BadPassword;
  }
}

// Unlocks the container on the caller's file and opens the decrypted package, whose file replaces the
// caller's in *file.
long openEncrypted(WenaxContext *ctx, File **file, Edr *document, Opc **package) {
  const Url *source = nullptr;
  long err = File_getUrl(*file, &source);
  if (err != 0) return err;
  if (source == nullptr) return 1;
  Url *copy = Url_copy(source);
  if (copy == nullptr) return 1;
  OoxmlCrypt *crypt = nullptr;
  err = OoxmlCrypt_openFile(ctx, *file, &crypt);
  *file = nullptr;  // the container's now, also when the open failed
  if (err != 0) {
    Url_destroy(copy);
    return err;
  }
  // Every try, the default password's included, ends as soon as the document's loading is aborted.
  OoxmlCrypt_setAbortCheck(crypt, loadAborted, document);
  char *defaultPassword = Pal_Properties_getStringChar(ctx, ctx->properties, OoxmlCrypt_Property_DefaultOpenPassword,
                                                       OoxmlCrypt_DefaultOpenPassword);
  err = defaultPassword != nullptr ? OoxmlCrypt_tryPassword(crypt, defaultPassword) : 1;
  if (err == 0)
    err = setPasswords(document, defaultPassword);
  else if (err == OoxmlCrypt_Err_BadPassword)
    err = askForPasswords(ctx, document, crypt);
  wipe(&defaultPassword);
  OoxmlCrypt_setAbortCheck(crypt, nullptr, nullptr);
  if (err == 0) {
    Url_setArchiveInfo(copy, reinterpret_cast<Url_ArchiveInfo *>(crypt));
    uint32_t granted = 0;
    err = File_open(copy, File_Flag_Read, file, &granted, ctx);
    if (err == 0) err = Opc_createFromFile(ctx, *file, Opc_Flag_Read, package);
  }
  Url_destroy(copy);
  OoxmlCrypt_closeFile(crypt);
  return err;
}

}  // namespace

long Ooxml_Context_create(WenaxContext *ctx, File **file, Edr *document, void *userData, Ooxml_Context **out) {
  if (ctx == nullptr || document == nullptr || out == nullptr || file == nullptr) return Ooxml_Err_BadArgument;
  *out = nullptr;
  auto *c = static_cast<Ooxml_Context *>(Pal_Mem_calloc(1, sizeof(Ooxml_Context)));
  if (c == nullptr) return 1;
  long err = Opc_createFromFile(ctx, *file, Opc_Flag_Read, &c->package);
  if (err == 0) {
    err = Edr_setDestPassword(document, nullptr);
  } else {
    // Whatever the package layer said, the file may be an encrypted container.
    c->package = nullptr;
    err = openEncrypted(ctx, file, document, &c->package);
  }
  if (err != 0) {
    freeContext(c);
    return err;
  }
  c->context = ctx;
  c->document = document;
  c->userData = userData;
  c->file = *file;
  c->odf = 1;
  char16_t *mime = nullptr;
  int32_t code = 0;
  if (Edr_getMime(document, &mime, &code) == 0) c->mimeCode = code;
  Pal_Mem_free(mime);
  if (Ooxml_setTagNameDictionaries(c->dictionaries) != 0) {
    freeContext(c);
    return 1;
  }
  *out = c;
  return 0;
}

void Ooxml_Context_destroy(Ooxml_Context *c) {
  if (c != nullptr) freeContext(c);
}

long Ooxml_Context_addSmartArtObj(Ooxml_Context *c, Edr_Object *object) {
  if (c == nullptr || c->smartArt == nullptr) return 0;
  Ooxml_SmartArtInfo *info = c->smartArt;
  if (info->objects == nullptr || info->count + 1 >= info->capacity) {
    uint64_t capacity = info->objects == nullptr ? kSmartArtGrowth : Pal_grownCapacity(info->capacity, kSmartArtGrowth);
    auto *grown = static_cast<Edr_Object **>(Pal_Mem_realloc(info->objects, size_t(capacity) * sizeof(Edr_Object *)));
    if (grown == nullptr) return 1;
    info->objects = grown;
    info->capacity = capacity;
  }
  Edr_Object *handle = nullptr;
  long err = Edr_Obj_claimHandle(c->document, object, &handle);
  if (err != 0) return err;
  info->objects[info->count++] = handle;
  return 0;
}

void Ooxml_Context_releaseSmartArtInfo(Ooxml_Context *c) {
  if (c == nullptr || c->smartArt == nullptr) return;
  Ooxml_SmartArtInfo *info = c->smartArt;
  for (uint64_t i = 0; i < info->count; ++i) Edr_Obj_releaseHandle(c->document, info->objects[i]);
  Pal_Mem_free(info->objects);
  Pal_Mem_free(info->frames);
  Pal_Mem_free(info->block);
  Pal_Mem_free(info);
  c->smartArt = nullptr;
}

namespace {

// The longest AppVersion text that is read.
constexpr int32_t kAppVersionRoom = 64;

void appVersionText(Drml_Parser *frame, const char *text, int32_t length) {
  // Only the AppVersion element's own text counts, not the space between the elements around it.
  if (Drml_Parser_tagId(frame) != Ooxml_getBuiltInTagId(Ooxml_Ns_ExtendedProperties, "AppVersion")) return;
  char copy[kAppVersionRoom + 1];
  int32_t n = length < kAppVersionRoom ? (length > 0 ? length : 0) : kAppVersionRoom;
  if (n > 0) std::memcpy(copy, text, static_cast<size_t>(n));
  copy[n] = '\0';
  // Leading digits; a number past the 32-bit range stands at its bound.
  long version = Pal_strtol(copy, nullptr, 10);
  if (version > INT32_MAX) version = INT32_MAX;
  if (version < INT32_MIN) version = INT32_MIN;
  static_cast<Ooxml_Context *>(Drml_Parser_globalUserData(frame))->appVersion = static_cast<int32_t>(version);
}

}  // namespace

void Ooxml_Context_readAppVersion(Ooxml_Context *context) {
  if (context == nullptr || context->package == nullptr) return;
  char16_t *name = nullptr;
  if (Ooxml_Opc_getMainTargetName(context->package, "extended-properties", &name) == 0 && name != nullptr) {
    Drml_Parser_TableRow versionRows[] = {
        {Ooxml_getBuiltInTagId(Ooxml_Ns_ExtendedProperties, "AppVersion"), nullptr, nullptr, nullptr}};
    Drml_Parser_TableNode properties = {0, appVersionText, 1, versionRows};
    Drml_Parser_TableRow rootRows[] = {
        {Ooxml_getBuiltInTagId(Ooxml_Ns_ExtendedProperties, "Properties"), nullptr, nullptr, &properties}};
    Drml_Parser_TableNode root = {0, nullptr, 1, rootRows};
    Ooxml_PrefixTable prefixes = {};
    // A part that cannot be read leaves the version at 0: it only tunes how diagrams are read.
    Drml_Parser_parse(context, name, prefixes, context, context->package, nullptr, nullptr, &root, nullptr, nullptr,
                      nullptr);
    Ooxml_clearPrefixTable(prefixes);
  }
  Pal_Mem_free(name);
}
