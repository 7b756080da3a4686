// The whole conversion road for the sweep and the fuzz targets: recognition, load, layout and PDF export
// through the library API, as qzconvert and the document handler drive it.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "api/tavelo.h"
#include "exercise/exercise.h"

namespace {

constexpr const char *kTypeNames[] = {"XLS", "XLSX",  "PPT", "PPTX", "DOC", "DOCX", "PDF",
                                      "TXT", "Image", "HWP", "HWPX", "WMF", "EMF",  "CSV",
                                      "XBZ", "EPUB",  "FB2", "SVG",  "XPS", "ODT",  "HTML"};

const char *typeName(TaveloDocType type) {
  auto index = static_cast<size_t>(type);
  return index < std::size(kTypeNames) ? kTypeNames[index] : "Unknown";
}

struct LoadState {
  TaveloDoc *doc = nullptr;
  const std::vector<std::string> *passwords = nullptr;
  size_t nextPassword = 0;
  int error = 0;
  int engineCode = 0;
};

// Runs on the engine's threads. A password request takes the next password of the list; any other error,
// or a request after the last password, ends the load as the handler ends it.
void onLoadError(void *data, int error, int engineCode) {
  auto *state = static_cast<LoadState *>(data);
  if (error == kTaveloErrorPasswordNeeded && state->nextPassword < state->passwords->size()) {
    const std::string &password = (*state->passwords)[state->nextPassword++];
    if (TaveloDoc_providePassword(state->doc, password.c_str()) == 0) return;
  }
  if (state->error == 0) {
    state->error = error;
    state->engineCode = engineCode;
  }
  TaveloDoc_abortLoad(state->doc);
}

// A directory of its own under TMPDIR (else /tmp) for the PDF, "" when none could be made.
std::string privateDirectory() {
  const char *base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && base[0] == '/' ? base : "/tmp") + "/qzroad-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  return mkdtemp(name.data()) != nullptr ? std::string(name.data()) : std::string();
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

// Recognises and loads the file, waiting for its pages; the document stays in the state (null when the load
// did not start) and the report holds what the load came to.
long load(TaveloLib *lib, const char *path, LoadState *state, QzExercise_Conversion *report) {
  *report = QzExercise_Conversion{};
  if (lib == nullptr || path == nullptr) return 16;
  char absolute[PATH_MAX];
  if (realpath(path, absolute) == nullptr) return 19;
  TaveloDocType type = TaveloLib_getDocTypeFromFileContents(lib, absolute);
  report->type = typeName(type);
  report->startError = TaveloLib_loadDocument(lib, absolute, type, nullptr, onLoadError, state, &state->doc);
  if (report->startError != 0) {
    state->doc = nullptr;
    return 0;
  }
  int pages = 0;
  TaveloDoc_getNumPages(state->doc, &pages);
  report->pages = pages;
  report->loadError = state->error;
  report->engineCode = state->engineCode;
  return 0;
}

}  // namespace

TaveloLib *QzExercise_library(const char *fontDirectories) {
  static TaveloLib *library = [fontDirectories] {
    TaveloLib *lib = nullptr;
    if (TaveloLib_create(&lib, nullptr) != 0) return static_cast<TaveloLib *>(nullptr);
    QzExercise_takeAlarm();
    std::string list = fontDirectories != nullptr ? fontDirectories : "";
    for (size_t at = 0; at < list.size();) {
      size_t colon = list.find(':', at);
      if (colon == std::string::npos) colon = list.size();
      std::string directory = list.substr(at, colon - at);
      // A directory that holds no font the engine takes is no reason not to convert.
      if (!directory.empty()) (void)TaveloLib_installFonts(lib, directory.c_str());
      at = colon + 1;
    }
    return lib;
  }();
  return library;
}

long QzExercise_convert(TaveloLib *lib, const char *path, const std::vector<std::string> &passwords,
                        QzExercise_Conversion *report) {
  LoadState state;
  state.passwords = &passwords;
  if (long err = load(lib, path, &state, report); err != 0 || state.doc == nullptr) return err;
  if (state.error == 0) {
    std::string directory = privateDirectory();
    if (directory.empty()) {
      TaveloDoc_destroy(state.doc);
      return 2;
    }
    std::string pdf = directory + "/converted.pdf";
    report->exportError = TaveloDoc_exportAsPDFSync(state.doc, pdf.c_str(), kTaveloSaveDirect, &report->exportState);
    struct stat st;
    if (stat(pdf.c_str(), &st) == 0) report->pdfBytes = static_cast<long>(st.st_size);
    unlink(pdf.c_str());
    rmdir(directory.c_str());
  }
  TaveloDoc_destroy(state.doc);
  return 0;
}

long QzExercise_save(TaveloLib *lib, const char *path, const char *extension, QzExercise_Conversion *report,
                     bool reload) {
  if (extension == nullptr) {
    *report = QzExercise_Conversion{};
    return 16;
  }
  const std::vector<std::string> noPasswords;
  LoadState state;
  state.passwords = &noPasswords;
  if (long err = load(lib, path, &state, report); err != 0 || state.doc == nullptr) return err;
  if (state.error == 0) {
    std::string directory = privateDirectory();
    if (directory.empty()) {
      TaveloDoc_destroy(state.doc);
      return 2;
    }
    std::string saved = directory + "/saved." + extension;
    SaveWait wait;
    report->exportError = TaveloDoc_save(state.doc, saved.c_str(), kTaveloSaveDirect, onSaved, &wait);
    if (report->exportError == 0) {
      std::unique_lock<std::mutex> lock(wait.mutex);
      wait.done.wait(lock, [&wait] { return wait.finished; });
      report->exportError = wait.error;
      report->exportState = wait.state;
    }
    struct stat st;
    if (stat(saved.c_str(), &st) == 0) report->pdfBytes = static_cast<long>(st.st_size);
    if (reload && report->exportError == 0 && report->exportState == 0 && report->pdfBytes > 0) {
      LoadState again;
      again.passwords = &noPasswords;
      QzExercise_Conversion second;
      if (load(lib, saved.c_str(), &again, &second) == 0) {
        report->reloadStartError = second.startError;
        report->reloadError = second.loadError;
        report->reloadPages = second.pages;
        if (again.doc != nullptr) TaveloDoc_destroy(again.doc);
      }
    }
    unlink(saved.c_str());
    rmdir(directory.c_str());
  }
  TaveloDoc_destroy(state.doc);
  return 0;
}
