// The agents of the ZIP-packaged formats: OOXML documents (with OpenDocument text, which the same agent
// takes) and HWPX documents. Both recognise a file by the content type that its package registers for its
// main part; an OOXML file that is no package may still be one inside an encrypted container.
#include "agents/agent_list.h"
#include "docagents/agents.h"
#include "docagents_internal.h"
#include "drawingml/drawingml.h"
#include "edr/docprops.h"
#include "hangul/hwpx.h"
#include "hangul/hwpx_chart.h"
#include "hangul/hwpx_drawing.h"
#include "odt/odt.h"
#include "ooxml/ooxml_context.h"
#include "presentation/presentationml.h"
#include "spreadsheetml/spreadsheetml.h"
#include "wordml/wordml.h"
#include "fs/file.h"
#include "fs/filetype.h"
#include "fs/fss.h"
#include "package/ooxmlcrypt.h"
#include "package/opc.h"
#include "package/packfss.h"
#include "pal/mem.h"
#include "pal/ustr.h"

namespace {

constexpr long kErrNoMemory = 1;
constexpr long kErrNoContext = 16;
constexpr long kErrNotOoxmlType = 0x7602;  // 30210

constexpr int32_t kTypeHwpx = 40;
constexpr int32_t kTypeOdt = 46;
constexpr int32_t kTypeDocx = 47;
constexpr int32_t kTypeLastWord = 50;
constexpr int32_t kTypePptx = 51;
constexpr int32_t kTypeLastPresentation = 56;
constexpr int32_t kTypeXlsx = 57;
constexpr int32_t kTypeLastOoxml = 60;
constexpr int32_t kEncryptedScore = 90;

constexpr const char *kHwpxContentType = "application/hwpml-package+xml";

struct MainType {
  const char *contentType;
  int32_t fileType;
};

// In the order they are compared.
constexpr MainType kMainTypes[] = {
    {"application/vnd.oasis.opendocument.text", 46},
    {"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml", 47},
    {"application/vnd.ms-word.document.macroEnabled.main+xml", 48},
    {"application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml", 49},
    {"application/vnd.ms-word.template.macroEnabledTemplate.main+xml", 50},
    {"application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml", 51},
    {"application/vnd.ms-powerpoint.presentation.macroEnabled.main+xml", 52},
    {"application/vnd.openxmlformats-officedocument.presentationml.template.main+xml", 54},
    {"application/vnd.ms-powerpoint.template.macroEnabledTemplate.main+xml", 55},
    {"application/vnd.openxmlformats-officedocument.presentationml.slideshow.main+xml", 53},
    {"application/vnd.ms-powerpoint.slideshow.macroEnabled.main+xml", 56},
    {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml", 57},
    {"application/vnd.ms-excel.sheet.macroEnabled.main+xml", 58},
    {"application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml", 59},
    {"application/vnd.ms-excel.template.macroEnabled.main+xml", 60},
    {"application/vnd.ms-excel.template.macroEnabledTemplate.main+xml", 60},
};

// A package opened over the file for reading, destroyed when the guard goes; the file stays the caller's.
class Package {
 public:
  Package(WenaxContext *ctx, File *file) : err_(Opc_createFromFile(ctx, file, Opc_Flag_Read, &package_)) {}
  ~Package() { Opc_destroy(package_); }
  long error() const { return err_; }
  Opc *get() const { return package_; }
  Package(const Package &) = delete;
  Package &operator=(const Package &) = delete;

 private:
  Opc *package_ = nullptr;
  long err_;
};

// The type the file layer gives the file, by its name or else its content.
int32_t fileTypeOf(File *file) {
  const char16_t *mime = nullptr;
  int32_t type = File_Type_Undetermined;
  if (File_getType(file, &mime, &type) != 0) return File_Type_Undetermined;
  return type;
}

// ---- OOXML -------------------------------------------------------------------------------------------------

long ooxmlMime(WenaxContext *, DocumentAgent *, const char16_t *mime, int32_t *score) {
  *score = docagents::mimeIsOneOf(mime, {"application/vnd.openxmlformats-officedocument.wordprocessingml.document",
                                         "application/vnd.ms-word.document.macroEnabled.12",
                                         "application/vnd.openxmlformats-officedocument.wordprocessingml.template",
                                         "application/vnd.ms-word.template.macroEnabled.12",
                                         "application/vnd.openxmlformats-officedocument.presentationml.presentation",
                                         "application/vnd.ms-powerpoint.presentation.macroEnabled.12",
                                         "application/vnd.openxmlformats-officedocument.presentationml.slideshow",
                                         "application/vnd.ms-powerpoint.slideshow.macroEnabled.12",
                                         "application/vnd.openxmlformats-officedocument.presentationml.template",
                                         "application/vnd.ms-powerpoint.template.macroEnabled.12",
                                         "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
                                         "application/vnd.ms-excel.sheet.macroEnabled.12",
                                         "application/vnd.openxmlformats-officedocument.spreadsheetml.template",
                                         "application/vnd.ms-excel.template.macroEnabled.12"})
               ? 100
               : 0;
  return 0;
}

long ooxmlContent(WenaxContext *ctx, DocumentAgent *, File *file, int32_t *score, int32_t *fileType) {
  *score = 0;
  long err = 0;
  {
    Package package(ctx, file);
    err = package.error();
    char16_t *type = nullptr;
    if (err == 0) {
      err = fileTypeOf(file) == kTypeOdt ? Ooxml_OdtOpc_getMainContentType(package.get(), &type)
                                         : Ooxml_Opc_getMainContentType(package.get(), &type);
    }
    if (err == 0 && type != nullptr) {
      for (const MainType &main : kMainTypes) {
        if (ustrcasecmpchar(type, main.contentType) == 0) {
          *score = 100;
          *fileType = main.fileType;
          break;
        }
      }
    }
    Pal_Mem_free(type);
  }
  if (err != 0 && err != kErrNoMemory) {
    // An encrypted OOXML document is a compound file around the package: its kind is known only from its
    // name until it is decrypted.
    int encrypted = 0;
    long rewind = File_setPos(file, 0);
    if (rewind == 0 && docagents::isEncryptedPackage(file, &encrypted) == 0 && encrypted) {
      int32_t named = fileTypeOf(file);
      if (named == File_Type_Undetermined || named == File_Type_Unknown) named = kTypeDocx;
      *score = kEncryptedScore;
      *fileType = named;
    }
    err = 0;
  }
  long rewind = File_setPos(file, 0);
  return err == kErrNoMemory ? kErrNoMemory : rewind;
}

// The package's importer by the document's file type.
long ooxmlTranslate(WenaxContext *ctx, DocumentAgent *, Wenax_AgentLoadData *, File *file, Edr *document,
                    Edr_Object *parent) {
  long err = Edr_setSourceProperties(document, file);
  Ooxml_Context *context = nullptr;
  if (err == 0) err = Ooxml_Context_create(ctx, &file, document, parent, &context);
  if (err == 0 && context == nullptr) err = kErrNoContext;
  if (err == 0) Ooxml_Context_readAppVersion(context);
  if (err == 0) {
    int32_t type = context->mimeCode;
    if (type >= kTypeDocx && type <= kTypeLastWord)
      err = Wordml_translateDoc(context);
    else if (type >= kTypeXlsx && type <= kTypeLastOoxml)
      err = Spreadsheetml_translateDoc(context);
    else if (type >= kTypePptx && type <= kTypeLastPresentation)
      err = Presentationml_translateDoc(context);
    else if (type == kTypeOdt && context->odf)
      err = Odt_translateDoc(context);
    else if (type >= kTypeOdt && type <= kTypeLastOoxml)
      err = kDocAgentFormatNotAvailable;
    else
      err = kErrNotOoxmlType;
  }
  // The package reads through the file: it goes first.
  Ooxml_Context_destroy(context);
  if (file != nullptr) File_close(file);
  return err;
}

long ooxmlFinalise(WenaxContext *ctx, DocumentAgent *) {
  Spreadsheetml_finalise();
  Presentationml_finalise();
  Wordml_finalise(ctx);
  Drawingml_finalise();
  Fs_finaliseMultiple(ctx, Fs_Systems_registerPackFss, Fs_Registrant_Package);
  OoxmlCrypt_finalise(ctx);
  return 0;
}

// ---- HWPX --------------------------------------------------------------------------------------------------

long hwpxMime(WenaxContext *, DocumentAgent *, const char16_t *mime, int32_t *score) {
  *score = docagents::mimeIsOneOf(mime, {kHwpxContentType}) ? 100 : 0;
  return 0;
}

long hwpxContent(WenaxContext *ctx, DocumentAgent *, File *file, int32_t *score, int32_t *fileType) {
  *score = 0;
  long err = 0;
  {
    Package package(ctx, file);
    err = package.error();
    char16_t *type = nullptr;
    if (err == 0) err = Owpml_Opc_getMainContentType(package.get(), &type);
    if (err == 0 && ustrcasecmpchar(type, kHwpxContentType) == 0) {
      *score = 100;
      *fileType = kTypeHwpx;
    }
    Pal_Mem_free(type);
  }
  long rewind = File_setPos(file, 0);
  return err == kErrNoMemory ? kErrNoMemory : rewind;
}

// The importer runs its version and settings checks before the import; the package reads through the file,
// which is closed after it.
long hwpxTranslate(WenaxContext *ctx, DocumentAgent *, Wenax_AgentLoadData *, File *file, Edr *document,
                   Edr_Object *parent) {
  long err = Hwpx_translateFile(ctx, &file, document, parent);
  if (file != nullptr) File_close(file);
  return err;
}

}  // namespace

long DA_Ooxml_initialise(WenaxContext *ctx, DocumentAgent *agent) {
  docagents::fillAgent(agent, ooxmlMime, ooxmlContent);
  // The package file system serves the parts' URLs, the encrypted-package one the decrypted package of a
  // password-protected document; each step is undone when a later one fails.
  long err = Fs_initialiseMultiple(ctx, Fs_Systems_registerPackFss, Fs_Registrant_Package);
  if (err != 0) return err;
  err = OoxmlCrypt_initialise(ctx);
  if (err != 0) {
    Fs_finaliseMultiple(ctx, Fs_Systems_registerPackFss, Fs_Registrant_Package);
    return err;
  }
  err = Wordml_initialise(ctx);
  // The OpenDocument importer's operations join the word-processing importer's table.
  if (err == 0) Odt_installWordmlHooks();
  // The presentation importer fills the agent's page slots; it holds nothing to undo.
  if (err == 0) err = Presentationml_initialise(ctx, agent);
  if (err == 0) {
    err = Drawingml_initialise();
    if (err != 0) Wordml_finalise(ctx);
  }
  if (err == 0) {
    err = Spreadsheetml_initialise();
    if (err != 0) {
      Drawingml_finalise();
      Wordml_finalise(ctx);
    }
  }
  if (err != 0) {
    OoxmlCrypt_finalise(ctx);
    Fs_finaliseMultiple(ctx, Fs_Systems_registerPackFss, Fs_Registrant_Package);
    return err;
  }
  agent->translate = ooxmlTranslate;
  agent->finalise = ooxmlFinalise;
  return 0;
}

long DA_Hwpx_initialise(WenaxContext *, DocumentAgent *agent) {
  docagents::fillAgent(agent, hwpxMime, hwpxContent);
  Hwpx_setChartConverter(OwpDrawingml_Chart_convertPart);
  agent->translate = hwpxTranslate;
  return 0;
}
