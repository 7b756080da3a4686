// qzconvert: converts an office document with the document handler running in the stand-in host, and writes
// the PDF (or, with --text, the HTML) that the host opened to a file. A document the handler does not claim
// but the engine can load (plain text, for one) is converted to PDF through the library API directly, and a
// file that no format recognises but that is named as text or decodes as text converts as plain text. It
// exits 0 only with what the engine wrote: a file the host opens as its own is refused. With --save, the
// document is loaded into an editable library and saved in its own format instead.
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include "api/tavelo.h"
#include "qzdochandler/qzdochandler.h"
#include "qzdochandler_internal.h"
#include "quarlen/quarlen.h"

namespace {

constexpr int kConverted = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

struct Options {
  int text = 0;
  int pages = 0;
  const char *password = nullptr;
  const char *fonts = nullptr;
  const char *locale = nullptr;
  int systemFonts = 1;
  int animation = 0;
  const char *input = nullptr;
  const char *output = nullptr;
  const char *save = nullptr;
};

void usage(FILE *to) {
  std::fprintf(to,
               "usage: qzconvert [--text] [--pages N] [--password P] [--fonts LIST] [--no-system-fonts]\n"
               "                 [--locale NAME] [--animation] IN OUT\n"
               "       qzconvert [--password P] [--locale NAME] --save OUT IN\n"
               "  --text             write the document's text as HTML instead of PDF\n"
               "  --pages N          write only the first N pages (0: every page)\n"
               "  --password P       the password of an encrypted document\n"
               "  --fonts LIST       font directories, separated by ':'\n"
               "  --no-system-fonts  leave out the directories of the system's font configuration\n"
               "  --animation        read the animation timing of presentation slides\n"
               "  --locale NAME      the locale of dates and numbers, such as en-GB (default: the\n"
               "                     environment's time locale; C and POSIX are en-US)\n"
               "  --save OUT         save the document in its own format to OUT instead of converting it\n");
}

// The environment's time locale (LC_ALL, LC_TIME, LANG) as the library names locales: "de_DE.UTF-8" is
// "de-DE". The C and POSIX locales, and none, write dates month first, as en-US does.
std::string environmentLocale() {
  std::string name;
  for (const char *variable : {"LC_ALL", "LC_TIME", "LANG"}) {
    const char *value = std::getenv(variable);
    if (value != nullptr && value[0] != '\0') {
      name = value;
      break;
    }
  }
  size_t end = name.find_first_of(".@");
  if (end != std::string::npos) name.resize(end);
  if (name.empty() || name == "C" || name == "POSIX") return "en-US";
  for (char &c : name)
    if (c == '_') c = '-';
  return name;
}

bool parseInt(const char *text, int *out) {
  char *end = nullptr;
  errno = 0;
  long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < INT_MIN || value > INT_MAX) return false;
  *out = static_cast<int>(value);
  return true;
}

// 0 when the arguments are usable, else the exit status.
int parse(int argc, char **argv, Options *options) {
  int positional = 0;
  for (int i = 1; i < argc; i++) {
    const char *arg = argv[i];
    bool needsValue = std::strcmp(arg, "--pages") == 0 || std::strcmp(arg, "--password") == 0 ||
                      std::strcmp(arg, "--fonts") == 0 || std::strcmp(arg, "--locale") == 0 ||
                      std::strcmp(arg, "--save") == 0;
    if (needsValue && i + 1 >= argc) {
      std::fprintf(stderr, "qzconvert: %s needs a value\n", arg);
      return kUsage;
    }
    if (std::strcmp(arg, "--help") == 0) {
      usage(stdout);
      return -1;
    } else if (std::strcmp(arg, "--text") == 0) {
      options->text = 1;
    } else if (std::strcmp(arg, "--animation") == 0) {
      options->animation = 1;
    } else if (std::strcmp(arg, "--no-system-fonts") == 0) {
      options->systemFonts = 0;
    } else if (std::strcmp(arg, "--pages") == 0) {
      if (!parseInt(argv[++i], &options->pages)) {
        std::fprintf(stderr, "qzconvert: --pages takes a whole number, not '%s'\n", argv[i]);
        return kUsage;
      }
    } else if (std::strcmp(arg, "--password") == 0) {
      options->password = argv[++i];
    } else if (std::strcmp(arg, "--fonts") == 0) {
      options->fonts = argv[++i];
    } else if (std::strcmp(arg, "--locale") == 0) {
      options->locale = argv[++i];
    } else if (std::strcmp(arg, "--save") == 0) {
      options->save = argv[++i];
    } else if (arg[0] == '-' && arg[1] == '-') {
      std::fprintf(stderr, "qzconvert: unknown option %s\n", arg);
      return kUsage;
    } else if (positional == 0) {
      options->input = arg;
      positional++;
    } else if (positional == 1) {
      options->output = arg;
      positional++;
    } else {
      std::fprintf(stderr, "qzconvert: too many files\n");
      return kUsage;
    }
  }
  if (positional != (options->save != nullptr ? 1 : 2)) {
    usage(stderr);
    return kUsage;
  }
  return 0;
}

// The words for a failure of one of the kinds qzconvert itself finds out, of a file of the type (-1: none).
void describe(qz_failure failure, int type, char *words, size_t size) {
  qz_describe_failure(failure, type, 0, 0, words, size);
}

// The first bytes of the file and whether it is empty; false when it cannot be read.
bool peek(const char *path, unsigned char *head, size_t size, size_t *count) {
  FILE *file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  *count = std::fread(head, 1, size, file);
  bool read = std::ferror(file) == 0;
  std::fclose(file);
  return read;
}

// Opens, authenticates and writes the document; throws with the host's message on failure.
void convert(ql_context *ctx, const Options *options) {
  ql_document *doc = ql_open_document(ctx, options->input);
  ql_try(ctx) {
    if (ql_needs_password(ctx, doc)) {
      char words[256];
      if (options->password == nullptr) {
        describe(QZ_FAILURE_PASSWORD_NEEDED, -1, words, sizeof words);
        ql_throw(ctx, QL_ERROR_ARGUMENT, "%s", words);
      }
      if (!ql_authenticate_password(ctx, doc, options->password)) {
        describe(QZ_FAILURE_PASSWORD_WRONG, -1, words, sizeof words);
        ql_throw(ctx, QL_ERROR_ARGUMENT, "%s", words);
      }
    }
    ql_write_document(ctx, doc, options->output);
  }
  ql_always(ctx) { ql_drop_document(ctx, doc); }
  ql_catch(ctx) { ql_rethrow(ctx); }
}

// ---- The library road -----------------------------------------------------------------------------------

struct LoadState {
  TaveloDoc *doc = nullptr;
  const char *password = nullptr;
  int passwordGiven = 0;
  int error = 0;
  int engineCode = 0;
};

void onLoadError(void *data, int error, int engineCode) {
  auto *state = static_cast<LoadState *>(data);
  if (error == kTaveloErrorPasswordNeeded && state->password != nullptr) {
    const char *password = state->password;
    state->password = nullptr;
    state->passwordGiven = 1;
    if (TaveloDoc_providePassword(state->doc, password) == 0) return;
  }
  if (state->error == 0) {
    state->error = error;
    state->engineCode = engineCode;
  }
  TaveloDoc_abortLoad(state->doc);
}

// Says why the library could not load the document.
void reportLoadFailure(const char *path, TaveloDocType type, const LoadState &state) {
  unsigned char head[8] = {};
  size_t count = 0;
  bool read = peek(path, head, sizeof head, &count);
  qz_failure failure = qz_classify_load_failure(state.error, state.engineCode, type, state.passwordGiven,
                                                qz_looks_like_container(head, count), read && count == 0);
  char words[256];
  qz_describe_failure(failure, type, state.error, state.engineCode, words, sizeof words);
  std::fprintf(stderr, "qzconvert: %s\n", words);
}

// Whether the handler claims the type, as its recognition does.
bool handlerClaims(TaveloDocType type) {
  return (type >= TaveloDocType_XLS && type <= TaveloDocType_DOCX) || type == TaveloDocType_HWP ||
         type == TaveloDocType_HWPX;
}

// How the library road reads the file.
enum class Reading { AsRecognised, AsText };

// Loads the document with the library, waits for its layout and exports it; the exit status.
int convertThroughLibrary(TaveloLib *lib, const char *path, TaveloDocType type, Reading reading,
                          const Options *options) {
  LoadState state;
  state.password = options->password;
  long err = reading == Reading::AsText
                 ? TaveloLib_loadDocumentAsText(lib, path, nullptr, onLoadError, &state, &state.doc)
                 : TaveloLib_loadDocument(lib, path, type, nullptr, onLoadError, &state, &state.doc);
  char words[256];
  if (err != 0) {
    qz_describe_start_failure(err, words, sizeof words);
    std::fprintf(stderr, "qzconvert: %s\n", words);
    return kFailed;
  }
  int count = 0;
  err = TaveloDoc_getNumPages(state.doc, &count);
  if (err == 0 && state.error != 0) {
    reportLoadFailure(path, type, state);
    TaveloDoc_destroy(state.doc);
    return kFailed;
  }
  int saveState = 0;
  if (err == 0 && options->pages > 0) {
    int n = options->pages < count ? options->pages : count;
    std::vector<int> pages;
    for (int i = 1; i <= n; i++) pages.push_back(i);
    err = TaveloDoc_exportPagesAsPDFSync(state.doc, options->output, kTaveloSaveDirect, pages.data(), n, &saveState);
  } else if (err == 0) {
    err = TaveloDoc_exportAsPDFSync(state.doc, options->output, kTaveloSaveDirect, &saveState);
  }
  TaveloDoc_destroy(state.doc);
  if (err != 0 || saveState != 0) {
    qz_describe_export_failure(err, saveState, words, sizeof words);
    std::fprintf(stderr, "qzconvert: %s\n", words);
    return kFailed;
  }
  return kConverted;
}

// The road of a document that the handler does not claim, through the library: its type by its contents,
// or the text type for a file that no format recognises but that is named as text or decodes as text;
// Unknown for a file the handler should open.
TaveloDocType libraryType(qz_doc_handler *handler, const char *absolute, Reading *reading) {
  *reading = Reading::AsRecognised;
  TaveloDocType type = TaveloLib_getDocTypeFromFileContents(handler->library, absolute);
  if (handlerClaims(type)) return TaveloDocType_Unknown;
  if (type != TaveloDocType_Unknown) return type;
  if (TaveloLib_getDocTypeFromFileExtension(absolute) == TaveloDocType_TXT ||
      TaveloLib_isTextFile(handler->library, absolute)) {
    *reading = Reading::AsText;
    return TaveloDocType_TXT;
  }
  return TaveloDocType_Unknown;
}

struct SaveWait {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  int state = 0;
  int error = 0;
};

void onSaved(void *data, int state, int error) {
  auto *wait = static_cast<SaveWait *>(data);
  std::lock_guard<std::mutex> lock(wait->mutex);
  wait->finished = true;
  wait->state = state;
  wait->error = error;
  wait->done.notify_all();
}

// Loads the document into an editable library and saves it to the path in its own format; the exit status.
int saveThroughLibrary(const Options *options, const std::string &locale) {
  char input[PATH_MAX];
  if (realpath(options->input, input) == nullptr) {
    std::fprintf(stderr, "qzconvert: cannot open '%s'\n", options->input);
    return kFailed;
  }
  std::string output = options->save;
  if (!output.empty() && output[0] != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) {
      std::fprintf(stderr, "qzconvert: cannot find the working directory for '%s'\n", options->save);
      return kFailed;
    }
    output = std::string(cwd) + "/" + output;
  }
  TaveloLib_setLocale(locale.c_str());
  TaveloLib *lib = nullptr;
  if (TaveloLib_create(&lib, nullptr) != 0) {
    std::fprintf(stderr, "qzconvert: cannot start the library\n");
    return kFailed;
  }
  // The library's temporary file goes into a directory of this run's own: the library refuses a save whose
  // target lies in its temporary directory, and OUT may well lie in TMPDIR or /tmp.
  const char *base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/qzconvert-save-XXXXXX";
  std::vector<char> temporary(pattern.begin(), pattern.end());
  temporary.push_back('\0');
  if (mkdtemp(temporary.data()) == nullptr) {
    std::fprintf(stderr, "qzconvert: cannot make a temporary directory under '%s'\n", pattern.c_str());
    TaveloLib_destroy(lib);
    return kFailed;
  }
  // Removed on every way out, once the library has moved its temporary file into place or deleted it.
  struct RemoveDirectory {
    const char *path;
    ~RemoveDirectory() { rmdir(path); }
  } removeTemporary{temporary.data()};
  long err = TaveloLib_setTempPath(lib, temporary.data());
  // A save writes what the model holds: with tracked changes off, comment marks and revisions would be
  // read as plain text and lost.
  TaveloLib_setTrackChangesEnabled(lib, 1);
  // OpenDocument text is read-only unless editing is on, and only an editable document can be saved.
  TaveloLib_setOdtEditingEnabled(lib, 1);
  TaveloDocType type = TaveloLib_getDocTypeFromFileContents(lib, input);
  LoadState state;
  state.password = options->password;
  if (err == 0) err = TaveloLib_loadDocument(lib, input, type, nullptr, onLoadError, &state, &state.doc);
  char words[256];
  if (err != 0) {
    qz_describe_start_failure(err, words, sizeof words);
    std::fprintf(stderr, "qzconvert: %s\n", words);
    TaveloLib_destroy(lib);
    return kFailed;
  }
  int count = 0;
  err = TaveloDoc_getNumPages(state.doc, &count);
  if (err == 0 && state.error != 0) {
    reportLoadFailure(input, type, state);
    TaveloDoc_destroy(state.doc);
    TaveloLib_destroy(lib);
    return kFailed;
  }
  SaveWait wait;
  if (err == 0) err = TaveloDoc_save(state.doc, output.c_str(), 0, onSaved, &wait);
  if (err == 0) {
    std::unique_lock<std::mutex> lock(wait.mutex);
    wait.done.wait(lock, [&wait] { return wait.finished; });
  }
  TaveloDoc_destroy(state.doc);
  TaveloLib_destroy(lib);
  if (err != 0 || wait.state != 0) {
    std::fprintf(stderr, "qzconvert: the document could not be saved (error %ld, state %d)\n",
                 err != 0 ? err : static_cast<long>(wait.error), wait.state);
    return kFailed;
  }
  return kConverted;
}

}  // namespace

int main(int argc, char **argv) {
  Options options;
  int status = parse(argc, argv, &options);
  if (status < 0) return kConverted;
  if (status != 0) return status;
  if (options.save != nullptr)
    return saveThroughLibrary(&options, options.locale != nullptr ? options.locale : environmentLocale());

  ql_context *ctx = ql_new_context();
  if (ctx == nullptr) {
    std::fprintf(stderr, "qzconvert: out of memory\n");
    return kFailed;
  }
  qz_doc_handler *handler = nullptr;
  char *message = nullptr;
  const std::string locale = options.locale != nullptr ? options.locale : environmentLocale();
  if (qz_doc_handler_enable_no_throw(ctx, locale.c_str(), options.fonts, options.systemFonts, &handler, &message) !=
      0) {
    std::fprintf(stderr, "qzconvert: %s\n", message != nullptr ? message : "cannot start the document handler");
    ql_free(ctx, message);
    ql_drop_context(ctx);
    return kFailed;
  }
  if (options.animation) TaveloLib_setAnimationEnabled(handler->library, 1);
  // The library takes a file name as an address of its own file system, where a relative name would be
  // read from the root: the output is named in full, from the working directory.
  std::string output = options.output;
  if (!output.empty() && output[0] != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) {
      std::fprintf(stderr, "qzconvert: cannot find the working directory for '%s'\n", options.output);
      ql_drop_context(ctx);
      return kFailed;
    }
    output = std::string(cwd) + "/" + output;
  }
  options.output = output.c_str();
  char absolute[PATH_MAX];
  Reading reading = Reading::AsRecognised;
  TaveloDocType type = realpath(options.input, absolute) != nullptr ? libraryType(handler, absolute, &reading)
                                                                     : TaveloDocType_Unknown;
  if (type != TaveloDocType_Unknown && options.text) {
    // The text of a document is written by the handler, which takes office documents only.
    const char *kind = qz_kind_of_type(type);
    std::fprintf(stderr, "qzconvert: the file is %s: --text writes the text of office documents only\n",
                 kind != nullptr ? kind : "of a kind the handler does not take");
    ql_drop_context(ctx);
    return kFailed;
  }
  if (type != TaveloDocType_Unknown) {
    int status = convertThroughLibrary(handler->library, absolute, type, reading, &options);
    ql_drop_context(ctx);
    return status;
  }
  volatile int result = kConverted;
  const int handlerOpened = handler->opened;
  ql_try(ctx) {
    qz_doc_handler_configure(ctx, handler, QZ_DOC_HANDLER_MODE,
                             options.text ? QZ_DOC_HANDLER_MODE_TEXT : QZ_DOC_HANDLER_MODE_PDF);
    qz_doc_handler_configure(ctx, handler, QZ_DOC_HANDLER_PAGE_LIMIT, options.pages);
    convert(ctx, &options);
    // The host opens some files itself (its own HTML and PDF documents) and writes their bytes as they are:
    // that is no conversion, and what it wrote goes again.
    if (handler->opened == handlerOpened) {
      std::remove(options.output);
      char words[256];
      // The host takes PDF files by their contents; its HTML reader takes anything named as HTML.
      bool pdf = TaveloLib_getDocTypeFromFileExtension(options.input) == TaveloDocType_PDF;
      describe(pdf ? QZ_FAILURE_UNSUPPORTED : QZ_FAILURE_NOT_A_DOCUMENT, TaveloDocType_PDF, words, sizeof words);
      ql_throw(ctx, QL_ERROR_FORMAT, "%s", words);
    }
  }
  ql_catch(ctx) {
    unsigned char head[8] = {};
    size_t count = 0;
    // A file that can be read but that the handler never took is no document at all, whether the host
    // found no way to open it or opened it as its own.
    if (handler->opened == handlerOpened && ql_caught(ctx) == QL_ERROR_GENERIC &&
        peek(options.input, head, sizeof head, &count)) {
      char words[256];
      describe(count == 0 ? QZ_FAILURE_EMPTY : QZ_FAILURE_NOT_A_DOCUMENT, -1, words, sizeof words);
      std::fprintf(stderr, "qzconvert: %s\n", words);
    } else {
      std::fprintf(stderr, "qzconvert: %s\n", ql_caught_message(ctx));
    }
    ql_ignore_error(ctx);
    result = kFailed;
  }
  // The host lets the handler go with the context, which stops the engine.
  ql_drop_context(ctx);
  return result;
}
