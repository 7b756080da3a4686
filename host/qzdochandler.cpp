// The host document handler: enabling it with the engine and the font directories, its configuration, its
// recognition of office documents by their contents, and its finalise operation.
//
// The host's exceptions jump over frames, so no object with a destructor is alive where one may be thrown,
// and the locals that a try body changes are volatile.
#include <dirent.h>
#include <fontconfig/fontconfig.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "api/tavelo.h"
#include "qzdochandler_internal.h"

namespace {

// Failures of the system or the engine are thrown with the first code, wrong arguments and
// unusable streams with the second. The no-throw entry points hand the same numbers back as their
// result, so callers see them directly.
constexpr int kSystemError = QL_ERROR_GENERIC;
constexpr int kBadArgument = QL_ERROR_ARGUMENT;
constexpr int kMaxPath = 4096;
constexpr int kFirstFontPathCapacity = 32;
constexpr const char *kDefaultLocale = "en-gb";
constexpr const char *kTempPath = "/tmp";

// Both lists carry no count and end at their null pointer, so a new entry goes before it. They run
// in parallel: the extension at one place belongs to the MIME type at the same place.
const char *kExtensions[] = {"doc", "ppt", "xls", "hwp", "docx", "pptx", "xlsx", "hwpx", nullptr};
const char *kMimeTypes[] = {
    "application/msword",
    "application/vnd.ms-powerpoint",
    "application/vnd.ms-excel",
    "application/hangul",
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
    "application/vnd.openxmlformats-officedocument.presentationml.presentation",
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
    "application/hwp+zip",
    nullptr,
};

// The pattern that qz_doc_handler_enable copies into each new handler record. It is never
// registered itself: the operations cast the host's pointer to a qz_doc_handler, which this bare
// record is not.
const ql_document_handler my_document_handler = {
    nullptr, open_document, kExtensions, kMimeTypes, qz_recognize_doc_content, 0, 1, qz_doc_handler_fin,
};

// Exactly the text "1" turns a switch on: an unset variable, an empty one, "true" and "01" all
// give false.
bool environmentIsOne(const char *name) {
  const char *value = std::getenv(name);
  return value != nullptr && std::strcmp(value, "1") == 0;
}

// Read once, on the first call, and kept for the life of the process.
int debug_getcwd() {
  static const int flag = environmentIsOne("REDODAZOZ_DEBUG_GETCWD") ? 1 : 0;
  return flag;
}

}  // namespace

// Lists the process's open files from its own descriptor table, without starting another program.
void debug_lsof(const char *status) {
  if (!debug_getcwd()) return;
  std::printf("####### debug_lsof(): Listing open files, status: %s\n", status);
  DIR *dir = opendir("/proc/self/fd");
  if (dir == nullptr) {
    std::printf("debug_lsof(): cannot read /proc/self/fd: errno=%i\n", errno);
  } else {
    while (dirent *entry = readdir(dir)) {
      // Leaves out "." and "..". The other entries are descriptor numbers, among them the one that
      // opendir() itself holds during the listing.
      if (entry->d_name[0] == '.') continue;
      char link[sizeof "/proc/self/fd/" + sizeof entry->d_name];
      char target[kMaxPath];
      std::snprintf(link, sizeof link, "/proc/self/fd/%s", entry->d_name);
      // readlink() writes no terminating NUL, so one byte is kept back for it. A descriptor whose
      // link cannot be read is left out, and the listing goes on.
      ssize_t n = readlink(link, target, sizeof target - 1);
      if (n < 0) continue;
      target[n] = '\0';
      std::printf("debug_lsof(): fd %s -> %s\n", entry->d_name, target);
    }
    closedir(dir);
  }
  std::fflush(stdout);
}

namespace {

// A growing list of host-allocated strings: the first count of the capacity slots are in use. Its
// order is the order in which the engine is given the directories.
struct FontPaths {
  char **items;
  int count;
  int capacity;
};

// Null is accepted because qz_doc_handler_enable may fail before it has made the list, and it
// cleans up by the same path then.
void drop_fontpaths(ql_context *ctx, FontPaths *paths) {
  if (paths == nullptr) return;
  for (int i = 0; i < paths->count; i++) ql_free(ctx, paths->items[i]);
  ql_free(ctx, paths->items);
  ql_free(ctx, paths);
}

// Adds the first length bytes of text unless an equal entry is there already: the first occurrence wins.
void fontpath_push_uniq(ql_context *ctx, FontPaths *paths, const char *text, size_t length, const char *label) {
  // The text is usually a slice of a longer string with no NUL at its end, such as the "/a/fonts"
  // of "/a/fonts/x.ttf", so lengths are compared first and then exactly that many bytes.
  for (int i = 0; i < paths->count; i++)
    if (std::strlen(paths->items[i]) == length && std::memcmp(paths->items[i], text, length) == 0) return;
  if (paths->count == paths->capacity) {
    // The capacity goes 32, 64, 128 and so on; this check keeps the doubling within an int.
    if (paths->capacity > INT_MAX / 2) ql_throw(ctx, kSystemError, "Too many font directories");
    int capacity = paths->capacity != 0 ? paths->capacity * 2 : kFirstFontPathCapacity;
    // If the allocation throws, the items and the capacity are both still the old ones, so
    // drop_fontpaths can free the list as it stands.
    paths->items = static_cast<char **>(ql_realloc(ctx, paths->items, sizeof(char *) * static_cast<size_t>(capacity)));
    paths->capacity = capacity;
  }
  auto *copy = static_cast<char *>(ql_malloc(ctx, length + 1));
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  // The entry is counted only once its copy is complete, so a failed ql_malloc never leaves an
  // unset pointer within the count.
  paths->items[paths->count++] = copy;
  if (label != nullptr) std::printf("Adding font with %s path: '%s'\n", label, copy);
}

// The directories of the fonts in the list, in its order.
void pushFontDirectories(ql_context *ctx, FontPaths *paths, const FcFontSet *fonts, int verbose) {
  for (int i = 0; i < fonts->nfont; i++) {
    FcChar8 *file = nullptr;
    // The string belongs to the font's pattern: it is not freed here and is used only while the
    // font set lives. A font without a file name is passed over.
    if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) != FcResultMatch || file == nullptr) continue;
    const char *name = reinterpret_cast<const char *>(file);
    if (debug_getcwd()) std::printf("qz_doc_fontpath_auto(): Found font file: %s\n", name);
    const char *slash = std::strrchr(name, '/');
    if (slash == nullptr) continue;
    // A font at the top of the file system lives in "/", not in the empty directory.
    size_t length = slash == name ? 1 : static_cast<size_t>(slash - name);
    fontpath_push_uniq(ctx, paths, name, length, verbose ? "auto-detected" : nullptr);
  }
}

// An empty pattern matches every font fontconfig knows, and the object set asks for the file name
// alone. The pushes drop repeats, so a directory with a hundred fonts is listed once.
void qz_doc_fontpath_auto(ql_context *ctx, FontPaths *paths, int verbose) {
  debug_lsof("Before calling FcFontList() etc");
  FcPattern *pattern = FcPatternCreate();
  FcObjectSet *objects = FcObjectSetBuild(FC_FILE, static_cast<char *>(nullptr));
  FcFontSet *fonts = pattern != nullptr && objects != nullptr ? FcFontList(nullptr, pattern, objects) : nullptr;
  // The pattern and the object set are released before the check below, because its throw would
  // jump past any later cleanup.
  if (objects != nullptr) FcObjectSetDestroy(objects);
  if (pattern != nullptr) FcPatternDestroy(pattern);
  if (fonts == nullptr) ql_throw(ctx, kSystemError, "Failed to read list of available fonts with FcFontList()");
  // A push can throw when memory runs out. The try lets the font set be destroyed first, and the
  // exception then goes on to the caller.
  ql_try(ctx) { pushFontDirectories(ctx, paths, fonts, verbose); }
  ql_always(ctx) {
    debug_lsof("Before calling FcFontSetDestroy()");
    FcFontSetDestroy(fonts);
    debug_lsof("After calling FcFontSetDestroy()");
  }
  ql_catch(ctx) { ql_rethrow(ctx); }
}

// Splits the list at each ':' and skips empty pieces, so "/a::/b:" adds "/a" and "/b". The list
// itself is not changed.
void qz_doc_fontpath(ql_context *ctx, FontPaths *paths, const char *list, int verbose) {
  const char *start = list;
  for (;;) {
    const char *end = std::strchr(start, ':');
    size_t length = end != nullptr ? static_cast<size_t>(end - start) : std::strlen(start);
    if (length != 0) fontpath_push_uniq(ctx, paths, start, length, verbose ? "manual" : nullptr);
    if (end == nullptr) break;
    start = end + 1;
  }
}

// Stops at the first directory the engine refuses. Those before it are installed by then, but
// qz_doc_handler_enable answers the throw by destroying the whole library.
void fontpath_register_all(ql_context *ctx, TaveloLib *library, const FontPaths *paths) {
  for (int i = 0; i < paths->count; i++) {
    const char *directory = paths->items[i];
    if (debug_getcwd()) std::printf("Calling TaveloLib_installFonts() with path: '%s'\n", directory);
    long err = TaveloLib_installFonts(library, directory);
    if (err != 0)
      ql_throw(ctx, kSystemError, "TaveloLib_installFonts() failed, err=%i: '%s'", static_cast<int>(err), directory);
  }
}

void set_temp_path(ql_context *ctx, TaveloLib *library) {
  long err = TaveloLib_setTempPath(library, kTempPath);
  if (err != 0) ql_throw(ctx, kSystemError, "TaveloLib_setTempPath failed, err=%d: %s", static_cast<int>(err), kTempPath);
}

// Hands the caught exception back as a result: its code, and its message in the slot or on the standard error.
int caughtAsResult(ql_context *ctx, char **message, const char *function) {
  // The code is read before anything else, since the nested try below may replace the caught
  // exception.
  int code = ql_caught(ctx);
  if (message == nullptr) {
    std::fprintf(stderr, "%s() failure: %s\n", function, ql_caught_message(ctx));
  } else {
    // The copy may itself fail; the code still tells what happened.
    char *volatile copy = nullptr;
    const char *text = ql_caught_message(ctx);
    char saved[QL_MAX_MESSAGE];
    // The message is copied to the stack first: a failure of ql_strdup would raise a new
    // exception, whose message could overwrite the text being copied.
    ql_strlcpy(saved, text, sizeof saved);
    ql_try(ctx) { copy = ql_strdup(ctx, saved); }
    ql_catch(ctx) { copy = nullptr; }
    *message = copy;
  }
  ql_ignore_error(ctx);
  return code;
}

}  // namespace

char *absolute_path_from_stream(ql_context *ctx, ql_stream *stream) {
  const char *name = ql_stream_filename(ctx, stream);
  if (name == nullptr) ql_throw(ctx, kBadArgument, "Stream not from a file");
  // An absolute name is copied too, so the caller frees the result in the same way in both cases.
  if (name[0] == '/') return ql_strdup(ctx, name);
  char directory[kMaxPath];
  const char *got = getcwd(directory, sizeof directory);
  // Kept at once, because the calls inside debug_lsof can change errno before it is reported.
  int error = errno;
  debug_lsof("after getcwd().");
  if (got == nullptr)
    ql_throw(ctx, kSystemError, "Can't make path absolute because getcwd() failed, errno=%i.", error);
  size_t nameLength = std::strlen(name);
  size_t directoryLength = std::strlen(directory);
  // The 2 stands for the '/' and the final NUL. With a directory of 4000 bytes, a name of 94 just
  // fits the 4096 and one of 95 throws.
  if (directoryLength + nameLength + 2 > static_cast<size_t>(kMaxPath))
    ql_throw(ctx, kSystemError, "Can't make path absolute because %i+%i +2 > MAX_PATH=%i",
             static_cast<int>(nameLength > INT_MAX ? INT_MAX : nameLength), static_cast<int>(directoryLength),
             kMaxPath);
  auto *path = static_cast<char *>(ql_malloc(ctx, directoryLength + nameLength + 2));
  std::memcpy(path, directory, directoryLength);
  path[directoryLength] = '/';
  std::memcpy(path + directoryLength + 1, name, nameLength + 1);
  return path;
}

// Returns a handler that is already registered, or throws and leaves nothing behind. The temporary
// path and the fonts are set up first and registration is the last step of the try, so a handler
// the host has accepted is not torn down by a later failure here. From then on qz_doc_handler_fin
// releases it.
qz_doc_handler *qz_doc_handler_enable(ql_context *ctx, const char *locale, const char *fontPaths, int autoFontPaths) {
  auto *handler = static_cast<qz_doc_handler *>(ql_calloc(ctx, 1, sizeof(qz_doc_handler)));
  handler->super = my_document_handler;
  TaveloLib_setLocale(locale != nullptr ? locale : kDefaultLocale);
  // Converted documents are not edited: empty slide placeholders then show no prompt to edit them.
  if (TaveloLib_createForViewer(&handler->library, nullptr) != 0) {
    ql_free(ctx, handler);
    ql_throw(ctx, kSystemError, "Tavelo initialisation failed");
  }
  FontPaths *volatile paths = nullptr;
  ql_try(ctx) {
    int verbose = environmentIsOne("REDODAZOZ_FONT_PATH_VERBOSE") ? 1 : 0;
    set_temp_path(ctx, handler->library);
    paths = static_cast<FontPaths *>(ql_calloc(ctx, 1, sizeof(FontPaths)));
    // Directories found automatically come first, so they keep their place when also listed by hand.
    if (autoFontPaths) qz_doc_fontpath_auto(ctx, paths, verbose);
    if (fontPaths != nullptr) qz_doc_fontpath(ctx, paths, fontPaths, verbose);
    debug_lsof("qz_doc_handler_enable() before fontpath_register_all().");
    fontpath_register_all(ctx, handler->library, paths);
    debug_lsof("qz_doc_handler_enable() after fontpath_register_all().");
    ql_register_document_handler(ctx, &handler->super);
  }
  // The list serves only to register the fonts, so it goes on success and on failure alike.
  ql_always(ctx) { drop_fontpaths(ctx, paths); }
  ql_catch(ctx) {
    TaveloLib_destroy(handler->library);
    ql_free(ctx, handler);
    ql_rethrow(ctx);
  }
  return handler;
}

// Returns 0 on success and otherwise the code of the exception. The results are cleared first, so
// after a failure the handler is null and the message is either a host-allocated copy or null.
int qz_doc_handler_enable_no_throw(ql_context *ctx, const char *locale, const char *fontPaths, int autoFontPaths,
                                   qz_doc_handler **out, char **message) {
  if (out != nullptr) *out = nullptr;
  if (message != nullptr) *message = nullptr;
  qz_doc_handler *volatile made = nullptr;
  ql_try(ctx) { made = qz_doc_handler_enable(ctx, locale, fontPaths, autoFontPaths); }
  ql_catch(ctx) { return caughtAsResult(ctx, message, "qz_doc_handler_enable"); }
  if (out != nullptr) *out = made;
  return 0;
}

// The settings are read when a document is converted. A page limit of any value is accepted: 0
// converts the whole document, and exportPdf takes a negative one as its maximum of ten pages.
void qz_doc_handler_configure(ql_context *ctx, qz_doc_handler *handler, int key, int value) {
  if (handler == nullptr) ql_throw(ctx, kBadArgument, "No document handler to configure");
  if (key == QZ_DOC_HANDLER_MODE) {
    if (value != QZ_DOC_HANDLER_MODE_PDF && value != QZ_DOC_HANDLER_MODE_TEXT)
      ql_throw(ctx, kBadArgument, "Illegal mode");
    handler->mode = value;
  } else if (key == QZ_DOC_HANDLER_PAGE_LIMIT) {
    handler->pageLimit = value;
  } else {
    ql_throw(ctx, kBadArgument, "Illegal parameter");
  }
}

int qz_doc_handler_configure_no_throw(ql_context *ctx, qz_doc_handler *handler, int key, int value,
                                      char **message) {
  if (message != nullptr) *message = nullptr;
  ql_try(ctx) { qz_doc_handler_configure(ctx, handler, key, value); }
  ql_catch(ctx) { return caughtAsResult(ctx, message, "qz_doc_handler_configure"); }
  return 0;
}

// Answers 100 for an office document and 0 for anything else, going by the contents and not the
// extension. The engine reads the file by its path, so a stream without a file name makes this
// throw instead of answering 0.
int qz_recognize_doc_content(ql_context *ctx, const ql_document_handler *handler, ql_stream *stream, void *,
                             void **state, ql_recognize_state_free_fn **freeState) {
  if (state != nullptr) *state = nullptr;
  // The state is a number carried in a pointer, not memory, so there is no function to free it.
  if (freeState != nullptr) *freeState = nullptr;
  const auto *self = reinterpret_cast<const qz_doc_handler *>(handler);
  char *path = absolute_path_from_stream(ctx, stream);
  TaveloDocType type = TaveloLib_getDocTypeFromFileContents(self->library, path);
  ql_free(ctx, path);
  bool office = (type >= TaveloDocType_XLS && type <= TaveloDocType_DOCX) || type == TaveloDocType_HWP ||
                type == TaveloDocType_HWPX;
  if (!office) return 0;
  // The open learns the type from the state, one more than the type so that 0 can mean none.
  if (state != nullptr) *state = reinterpret_cast<void *>(static_cast<intptr_t>(type) + 1);
  return 100;
}

// Also works on a record whose registration has just been dropped; the library goes before the
// record that holds its pointer.
void qz_doc_handler_fin(ql_context *ctx, ql_document_handler *handler) {
  auto *self = reinterpret_cast<qz_doc_handler *>(handler);
  if (self == nullptr) return;
  TaveloLib_destroy(self->library);
  self->library = nullptr;
  ql_free(ctx, self);
}
