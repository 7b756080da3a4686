// The save of a WordprocessingML document: source and target packages, each possibly inside an encrypted
// container, around the package generator.
#include "fs/savefile.h"
#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/privdata.h"
#include "edr/save.h"
#include "edr/trackchanges.h"
#include "fs/file.h"
#include "fs/file_disk.h"
#include "package/ooxmlcrypt.h"
#include "package/opc.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "properties/properties.h"
#include "save_state.h"
#include "odt_writer.h"
#include "wordexport/save.h"
#include "url/url.h"
#include "wordml/saveback.h"

#include "pal/ustr.h"
#include "text/utf8.h"

#include <sys/stat.h>

#include <atomic>
#include <cstring>

namespace {

// Saves a document by reopening its source package, generating a target package from it and, when
// a destination password is set, encrypting the result. Control runs from saveWith, which chooses
// between writing straight to the target and writing beside it with a rename afterwards, into
// saveOnce, which collects the model's records, opens the source, then the destination, and runs
// the generator. One Resources object per save owns the handles, URLs, passwords and image names,
// so an early return releases them too. It lets go of the packages first, then the files beneath
// them, then the encrypted containers beneath those files.
struct Resources {
  Export_SaveState state{};
  File *sourceFile = nullptr;
  File *destinationFile = nullptr;
  OoxmlCrypt *decryptor = nullptr;  // the encrypted source or the built-in template
  OoxmlCrypt *encryptor = nullptr;
  Url *boundSource = nullptr;
  Url *boundDestination = nullptr;
  char *sourcePassword = nullptr;
  char *destinationPassword = nullptr;

  ~Resources() {
    if (state.sourcePackage != nullptr) Opc_destroy(state.sourcePackage);
    if (state.targetPackage != nullptr) Opc_destroy(state.targetPackage);
    if (sourceFile != nullptr) File_close(sourceFile);
    if (destinationFile != nullptr) File_close(destinationFile);
    OoxmlCrypt_closeFile(encryptor);
    OoxmlCrypt_closeFile(decryptor);
    Url_destroy(boundSource);
    Url_destroy(boundDestination);
    Url_destroy(state.sourceUrl);
    Url_destroy(state.destinationUrl);
    // Either array can be absent while the count is set, so each is tested before its entries are
    // freed; the arrays themselves go last.
    for (int32_t i = 0; i < state.imageCount; ++i) {
      if (state.imageNames != nullptr) Pal_Mem_free(state.imageNames[i]);
      if (state.imageMediaTypes != nullptr) Pal_Mem_free(state.imageMediaTypes[i]);
    }
    Pal_Mem_free(state.imageNames);
    Pal_Mem_free(state.imageMediaTypes);
    wipe(sourcePassword);
    wipe(destinationPassword);
  }
  // Overwrites the characters up to the terminator before the memory is given back, since it may
  // not be touched after the free.
  static void wipe(char *password) {
    if (password == nullptr) return;
    memset(password, 0, strlen(password));
    Pal_Mem_free(password);
  }
};

// Copies pointers out of the root's private data. Resources does not free them, so they are
// borrowed and the document must outlive the save. Numbering, theme and sheet can be null in the
// state.
long takeRecords(Edr *document, Export_SaveState *state) {
  Edr_Object *root = nullptr;
  long err = Edr_getRoot(document, &root);
  if (err != 0) return err;
  void *data = nullptr;
  err = Edr_Obj_getPrivData(document, root, &data);
  // Released before the error is looked at, so that both outcomes give the handle back.
  Edr_Obj_releaseHandle(document, root);
  if (err != 0) return err;
  const auto *record = static_cast<const Wordml_Document *>(data);
  if (record == nullptr || record->styles == nullptr || record->settings == nullptr) return 9;
  state->numbering = record->numbering;
  state->styles = record->styles;
  state->settings = record->settings;
  state->theme = record->theme;
  state->sheet = record->sheet;
  return 0;
}

// Leaves the source package open for reading, and also a decryptor whenever either password is
// set: the source's own container, or the built-in template when only a destination password
// exists. openDestination depends on that decryptor.
long openSource(Resources &r) {
  uint32_t granted = 0;
  long err =
      File_openCached(r.state.sourceUrl, File_Flag_Read, &r.sourceFile, &granted, r.state.context, nullptr, 0, 0);
  if (err != 0) return err;
  if (r.sourcePassword != nullptr) {
    // The container takes the file over; the package is read from its decrypted bytes.
    File *file = r.sourceFile;
    // Cleared before the call, so that the destructor cannot close a file the container now owns.
    r.sourceFile = nullptr;
    err = OoxmlCrypt_openFile(r.state.context, file, &r.decryptor);
    if (err == 0) err = OoxmlCrypt_tryPassword(r.decryptor, r.sourcePassword);
    if (err != 0) return err;
    // The container is attached to a copy, which keeps the plain source URL in the state
    // unchanged. Opening the copy replaces sourceFile with the decrypted view.
    r.boundSource = Url_copy(r.state.sourceUrl);
    if (r.boundSource == nullptr) return 1;
    Url_setArchiveInfo(r.boundSource, reinterpret_cast<Url_ArchiveInfo *>(r.decryptor));
    err = File_open(r.boundSource, File_Flag_Read, &r.sourceFile, &granted, r.state.context);
    if (err != 0) return err;
  } else if (r.destinationPassword != nullptr) {
    // Only the layout and parameters of the container come from the template.
    err = OoxmlCrypt_openGenericSource(r.state.context, &r.decryptor);
    if (err != 0) return err;
  }
  return Opc_createFromFile(r.state.context, r.sourceFile, Opc_Flag_Read, &r.state.sourcePackage);
}

// Must follow openSource: the open truncates the target, so a source that cannot be opened leaves
// the target untouched, and the encryptor takes its parameters from the decryptor made there.
long openDestination(Resources &r) {
  uint32_t granted = 0;
  long err = File_open(r.state.destinationUrl, File_Flag_Truncate, &r.destinationFile, &granted, r.state.context);
  if (err != 0) return err;
  File *target = r.destinationFile;
  if (r.destinationPassword != nullptr) {
    File *file = r.destinationFile;
    r.destinationFile = nullptr;
    err = OoxmlCrypt_openFile(r.state.context, file, &r.encryptor);
    if (err == 0) err = OoxmlCrypt_setPassword(r.decryptor, r.encryptor, r.destinationPassword);
    if (err != 0) return err;
    r.boundDestination = Url_copy(r.state.destinationUrl);
    if (r.boundDestination == nullptr) return 1;
    Url_setArchiveInfo(r.boundDestination, reinterpret_cast<Url_ArchiveInfo *>(r.encryptor));
    err = File_open(r.boundDestination, File_Flag_Truncate, &r.destinationFile, &granted, r.state.context);
    if (err != 0) return err;
    target = r.destinationFile;
  }
  // Type 46 gets the ODF flag. saveOnce tests the same number to pick the generator, so the two
  // tests have to stay in step.
  const uint32_t flags = r.state.fileType == 46 ? Opc_Flag_Write | Opc_Flag_Odf : Opc_Flag_Write;
  return Opc_createFromFile(r.state.context, target, flags, &r.state.targetPackage);
}

// A URL beside the target for a save onto the file it reads: the package is written there and renamed over
// the source only once it is whole.
std::atomic<uint32_t> temporaryCounter{0};

// Builds the target's text plus a suffix such as ".0x7f10-3.saving". The document pointer and the
// atomic counter keep saves running at once in this process from sharing a name. Null means that a
// string or the URL could not be made; the caller owns the result.
Url *temporaryBeside(const Url *url, const void *document) {
  char16_t *text = Url_toString(url, Url_Segment_All);
  if (text == nullptr) return nullptr;
  char suffix[48];
  usnprintfchar(suffix, sizeof suffix, ".%p-%u.saving", document, static_cast<unsigned>(++temporaryCounter));
  const size_t head = ustrlen(text);
  const size_t tail = strlen(suffix);
  auto *joined = static_cast<char16_t *>(Pal_Mem_malloc((head + tail + 1) * sizeof(char16_t)));
  Url *out = nullptr;
  if (joined != nullptr) {
    memcpy(joined, text, head * sizeof(char16_t));
    // Runs through i == tail so that the terminator is copied as well.
    for (size_t i = 0; i <= tail; ++i) joined[head + i] = static_cast<char16_t>(suffix[i]);
    out = Url_create(joined);
    Pal_Mem_free(joined);
  }
  Pal_Mem_free(text);
  return out;
}

long saveOnce(WenaxContext *ctx, Edr *document, const Url *url, Export_MainPartWriter writeMainPart);

char *localPath(WenaxContext *ctx, const Url *url) { return File_localPathUtf8(ctx, url); }

// Whether both name one file however they are spelled (links, "..", repeated slashes); names that are not
// local files compare by their text.
bool sameFile(WenaxContext *ctx, const Url *a, const Url *b) {
  char *pathA = localPath(ctx, a);
  char *pathB = localPath(ctx, b);
  struct stat sa = {};
  struct stat sb = {};
  bool same = false;
  if (pathA != nullptr && pathB != nullptr && stat(pathA, &sa) == 0 && stat(pathB, &sb) == 0) {
    // An inode number is unique only within its device, so both must match.
    same = sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  } else {
    same = Url_cmp(a, b, Url_Segment_Scheme | Url_Segment_Authority | Url_Segment_Path | Url_Segment_Query) == 0;
  }
  Pal_Mem_free(pathA);
  Pal_Mem_free(pathB);
  return same;
}

}  // namespace

long saveWith(WenaxContext *ctx, Edr *document, const Url *url, Export_MainPartWriter writeMainPart) {
  if (ctx == nullptr || document == nullptr || url == nullptr || writeMainPart == nullptr) return 16;
  Url *source = nullptr;
  long err = Edr_getSourceUrl(document, &source);
  if (err != 0) return err;
  // A document without a source URL counts as a different file here; saveOnce then refuses it with
  // 16 before the target is opened.
  const bool ontoSource = source != nullptr && sameFile(ctx, url, source);
  Url_destroy(source);
  if (!ontoSource) return saveOnce(ctx, document, url, writeMainPart);
  // The source is read to the end of the save, so it must not be the file being written.
  Url *temporary = temporaryBeside(url, document);
  if (temporary == nullptr) return 1;
  // By the time this returns, the Resources inside saveOnce has been destroyed and its files
  // closed, so the rename acts on a closed file.
  err = saveOnce(ctx, document, temporary, writeMainPart);
  if (err == 0) {
    err = File_rename(ctx, temporary, url);
  }
  // Covers a failed save and a failed rename alike, and keeps the first error because the result
  // of the delete is not used.
  if (err != 0) File_delete(ctx, temporary);
  Url_destroy(temporary);
  return err;
}

namespace {

long saveOnce(WenaxContext *ctx, Edr *document, const Url *url, Export_MainPartWriter writeMainPart) {
  Resources r;
  r.state.document = document;
  r.state.context = ctx;
  long err = takeRecords(document, &r.state);
  if (err != 0) return err;
  char16_t *mime = nullptr;
  // An unknown type is not an error: it becomes 0, which takes the WordprocessingML path.
  if (Edr_getMime(document, &mime, &r.state.fileType) != 0) r.state.fileType = 0;
  Pal_Mem_free(mime);
  r.state.trackRevisions = Edr_getTrackingRevisions(document);
  r.state.trackChangesFeature =
      static_cast<int32_t>(Pal_Properties_getInt(ctx, ctx->properties, TrackChanges_FeatureKey, 0));

  err = Opc_initialise();
  if (err != 0) return err;
  // From here each step runs only while err is 0, instead of returning, so that control still
  // reaches Opc_finalise.
  r.state.destinationUrl = Url_copy(url);
  if (r.state.destinationUrl == nullptr) err = 1;
  if (err == 0) err = Edr_getSourceUrl(document, &r.state.sourceUrl);
  if (err == 0 && r.state.sourceUrl == nullptr) err = 16;
  if (err == 0) err = Edr_getSourcePassword(document, &r.sourcePassword);
  if (err == 0) err = Edr_getDestPassword(document, &r.destinationPassword);
  if (err == 0) err = openSource(r);
  if (err == 0) err = openDestination(r);
  // The ODT generator takes no main-part writer, so writeMainPart has no effect for type 46.
  if (err == 0) err = r.state.fileType == 46 ? generateOdtPackage(&r.state) : generatePackageWith(&r.state, writeMainPart);
  if (err == 0) {
    Opc_destroy(r.state.sourcePackage);
    // Both pointers are cleared after their destroy so that the destructor does not destroy the
    // packages again.
    r.state.sourcePackage = nullptr;
    // Destroying the target writes its content types and ZIP directory.
    err = Opc_destroy(r.state.targetPackage);
    r.state.targetPackage = nullptr;
  }
  Opc_finalise();
  // The order matters: the package is finished first, then the file bound to the encryptor is
  // closed, and only then is the encrypted container written. An error in one of these steps skips
  // the rest.
  if (err == 0 && r.destinationPassword != nullptr) {
    if (r.destinationFile != nullptr) {
      err = File_close(r.destinationFile);
      r.destinationFile = nullptr;
    }
    if (err == 0) err = OoxmlCrypt_writeDocument(r.decryptor, r.encryptor);
  }
  return err;
}

}  // namespace

long WordML_Export_save(WenaxContext *context, Edr *document, const Url *url) {
  return saveWith(context, document, url, Export_writeMainPart);
}

long WordExport_installSaveAs(Edr *document) { return Edr_setSaveAsCallback(document, WordML_Export_save); }
