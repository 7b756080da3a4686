// The agents of the binary office formats, which recognise a file by the streams of its compound file: Word
// documents, Excel workbooks, PowerPoint presentations and Hangul word-processor files.
#include <cstring>
#include <initializer_list>

#include "agents/agent_list.h"
#include "docagents/agents.h"
#include "docagents_internal.h"
#include "edr/docprops.h"
#include "edr/edr.h"
#include "excel/import.h"
#include "fs/file.h"
#include "hangul/import.h"
#include "msword/export.h"
#include "msword/reader.h"
#include "package/ole.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "presentation/ppt.h"
#include "properties/properties.h"
#include "vml/escher_record.h"
#include "wordml/word_editlist.h"

namespace {

constexpr int32_t kTypeDoc = 6;
constexpr int32_t kTypeXls = 35;
constexpr int32_t kTypeHwp = 39;
constexpr int32_t kRootStorage = 0;

constexpr long kErrNoMemory = 1;

// Puts the file layer into its large-block reading mode when set.
constexpr const char *kReadInLargeBlocksKey = "Vorlix_readInLargeBlocks";

constexpr char kHangulSignature[] = "HWP Document File";  // with its terminating zero: 18 bytes

// A compound file opened on the agent's file, closed when the guard goes.
class Compound {
 public:
  explicit Compound(File *file) : err_(Ole_docFile_openShared(file, &doc_)) {}
  ~Compound() { Ole_docFile_close(&doc_); }
  long error() const { return err_; }
  Ole_docFile *doc() const { return doc_; }
  Compound(const Compound &) = delete;
  Compound &operator=(const Compound &) = delete;

 private:
  Ole_docFile *doc_ = nullptr;
  long err_;
};

class Stream {
 public:
  Stream(Ole_docFile *doc, const char16_t *name) : err_(Ole_stream_openByName(doc, &stream_, kRootStorage, name)) {}
  ~Stream() { Ole_stream_close(&stream_); }
  long error() const { return err_; }
  Ole_stream *get() const { return stream_; }
  Stream(const Stream &) = delete;
  Stream &operator=(const Stream &) = delete;

 private:
  Ole_stream *stream_ = nullptr;
  long err_;
};

// Reads exactly length bytes or fails with the stream's error (3600 at its end).
long readExactly(Ole_stream *stream, void *buffer, uint32_t length) {
  uint32_t got = 0;
  long err = Ole_stream_readBlock(stream, length, &got, buffer);
  if (err == 0 && got != length) err = Ole_Err_EndOfStream;
  return err;
}

// Every content test of this file ends by putting the file back at its start; out of memory wins over the
// rewind's own answer.
long rewound(File *file, long err) {
  long rewind = File_setPos(file, 0);
  return err == kErrNoMemory ? kErrNoMemory : rewind;
}

// ---- Word --------------------------------------------------------------------------------------------------

long wordMime(WenaxContext *, DocumentAgent *, const char16_t *mime, int32_t *score) {
  *score = docagents::mimeIsOneOf(mime, {"application/msword"}) ? 100 : 0;
  return 0;
}

// A Word document is what the DOC reader can open: its document stream and information block, and for
// Word 97 and later the table and data streams when they are there.
long wordContent(WenaxContext *ctx, DocumentAgent *, File *file, int32_t *score, int32_t *fileType) {
  *score = 0;
  wordDocInfo *info = nullptr;
  long err = wordDocInfo_create(&info);
  if (err == 0) {
    info->ctx = ctx;
    err = Ole_docFile_openShared(file, &info->oleFile);
    if (err == 0) err = openDocumentStreamsAndFIB(info);
    wordDocInfo_destroy(info);
  }
  // An empty file holds no compound file, so no document either.
  if (err == 0) {
    *score = 100;
    *fileType = kTypeDoc;
  }
  return rewound(file, err);
}

// ---- Excel -------------------------------------------------------------------------------------------------

long excelMime(WenaxContext *, DocumentAgent *, const char16_t *mime, int32_t *score) {
  *score = docagents::mimeIsOneOf(mime, {"application/vnd.ms-excel", "application/excel"}) ? 100 : 0;
  return 0;
}

long excelContent(WenaxContext *, DocumentAgent *, File *file, int32_t *score, int32_t *fileType) {
  *score = 0;
  long err = 0;
  {
    Compound compound(file);
    err = compound.error();
    if (err == 0) {
      Stream workbook(compound.doc(), u"Workbook");
      err = workbook.error();
      if (err == Ole_Err_NoChild) {
        // Files of Excel 95 and earlier name their stream "Book"; whatever else opening it answers, the file
        // is a workbook that the importer will judge.
        Stream book(compound.doc(), u"Book");
        err = book.error() == Ole_Err_NoChild ? Ole_Err_NoChild : 0;
      }
    }
  }
  if (err == 0) {
    *score = 100;
    *fileType = kTypeXls;
  }
  return rewound(file, err);
}

// The workbook is imported from its compound file, with the document as its own agent context.
long excelTranslate(WenaxContext *ctx, DocumentAgent *, Wenax_AgentLoadData *options, File *file, Edr *document,
                    Edr_Object *root) {
  long err = Edr_setSourceProperties(document, file);
  if (err == 0 &&
      Pal_Properties_getInt(ctx, ctx != nullptr ? ctx->properties : nullptr, kReadInLargeBlocksKey, 0) != 0) {
    uint32_t randomAccess = 0;
    err = File_setInfo(file, File_Info_RandomAccess, &randomAccess);
  }
  Ole_docFile *compound = nullptr;
  if (err == 0) err = Ole_docFile_openShared(file, &compound);
  if (err == 0) err = Edr_setAgentContext(document, document);
  if (err == 0) err = Excel_translateFile(ctx, options, nullptr, compound, document, root);
  Ole_docFile_close(&compound);
  File_close(file);
  return err;
}

// ---- PowerPoint --------------------------------------------------------------------------------------------

long pptMime(WenaxContext *, DocumentAgent *, const char16_t *mime, int32_t *score) {
  *score = docagents::mimeIsOneOf(mime, {"application/powerpoint", "application/vnd.ms-powerpoint"}) ? 100 : 0;
  return 0;
}

// Whether the "Current User" stream holds a current-user atom of a presentation this engine reads, plain
// or encrypted.
long readCurrentUser(Ole_stream *stream, bool *valid) {
  *valid = false;
  Escher_stream records;
  Escher_stream_from_ole(&records, stream);
  Escher_RecordHeader header{};
  long err = Escher_readRecordHeader(&records, &header);
  if (err != 0 || header.type != ppt_rt::kCurrentUserAtom) return err;
  PPT_CurrentUserAtom *atom = nullptr;
  err = PPT_readCurrentUserAtom(&records, &atom);
  // A release version the importer does not read is no presentation of this engine's.
  if (err == ppt_err::kBadFile) return 0;
  if (err != 0) return err;
  *valid = (atom->headerToken == PPT_TokenPlain || atom->headerToken == PPT_TokenEncrypted) &&
           atom->docFileVersion == PPT_DocFileVersion && atom->majorVersion == 3 && atom->minorVersion == 0;
  Pal_Mem_free(atom);
  return 0;
}

long pptContent(WenaxContext *, DocumentAgent *, File *file, int32_t *score, int32_t *fileType) {
  *score = 0;
  long err = 0;
  bool valid = false;
  {
    Compound compound(file);
    err = compound.error();
    if (err == 0) {
      Stream user(compound.doc(), u"Current User");
      err = user.error();
      if (err == 0) err = readCurrentUser(user.get(), &valid);
    }
  }
  if (err == 0 && valid) {
    *score = 100;
    *fileType = PPT_FileType;
  }
  return rewound(file, err);
}

// ---- Hangul ------------------------------------------------------------------------------------------------

long hangulMime(WenaxContext *, DocumentAgent *, const char16_t *mime, int32_t *score) {
  *score = docagents::mimeIsOneOf(mime, {"application/hangul"}) ? 100 : 0;
  return 0;
}

long hangulContent(WenaxContext *, DocumentAgent *, File *file, int32_t *score, int32_t *fileType) {
  *score = 0;
  long err = 0;
  bool match = false;
  {
    Compound compound(file);
    err = compound.error();
    if (err == 0) {
      Stream header(compound.doc(), u"FileHeader");
      err = header.error();
      uint8_t bytes[sizeof kHangulSignature];
      if (err == 0) err = readExactly(header.get(), bytes, sizeof bytes);
      match = err == 0 && std::memcmp(bytes, kHangulSignature, sizeof bytes) == 0;
    }
  }
  if (match) {
    *score = 100;
    *fileType = kTypeHwp;
  }
  return rewound(file, err);
}

// The PPT agent's glue around its importer, which takes the file over.
long pptTranslate(WenaxContext *ctx, DocumentAgent *agent, Wenax_AgentLoadData *, File *file, Edr *document,
                  Edr_Object *root) {
  long err = 0;
  if (ctx != nullptr && Pal_Properties_getInt(ctx, ctx->properties, "VorlixConfig_docEditable", 1) == 0)
    err = Edr_Class_set(document, edr_class::kPaged);
  if (err == 0) err = Edr_setSourceProperties(document, file);
  if (err == 0) err = Edr_setAgentContext(document, document);
  if (err != 0) {
    File_close(file);
    return err;
  }
  err = PPT_translateFile(ctx, agent, file, document, root);
  // A slide whose drawing is damaged ends the import with the slides built; they are shown rather than the
  // whole load given up.
  if (err == ppt_err::kBadFile && Edr_Obj_countChildren(document, root) > 0) return 0;
  return err;
}

long hangulTranslate(WenaxContext *ctx, DocumentAgent *agent, Wenax_AgentLoadData *options, File *file, Edr *document,
                     Edr_Object *root) {
  return Hangul_translateFile(ctx, agent, options, file, document, root);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------

long docagents::isEncryptedPackage(File *file, int *encrypted) {
  *encrypted = 0;
  Compound compound(file);
  if (compound.error() != 0) return compound.error();
  Stream info(compound.doc(), u"EncryptionInfo");
  if (info.error() == 0) *encrypted = 1;
  return info.error() == Ole_Err_NoChild ? 0 : info.error();
}

long DA_Excel_translatePage(Edr *, Edr_Object *) { return 0; }

long DA_Excel_onDemandCleanup(Edr *document) {
  return document != nullptr ? Edr_setAgentContext(document, nullptr) : 0;
}

long DA_Ppt_translatePage(Edr *document, Edr_Object *page) { return PPT_translatePage(document, page); }

long DA_Ppt_onDemandCleanup(Edr *document) { return PPT_onDemandCleanup(document); }

long MSWord_initialise(WenaxContext *, DocumentAgent *agent) {
  docagents::fillAgent(agent, wordMime, wordContent);
  agent->translate = Msword_translateForAgent;
  // DOC paragraphs carry list records that editing may take away.
  MsWord_Edit_installListCopyRemover(Export_removeParagraphList);
  return 0;
}

long DA_Excel_initialise(WenaxContext *, DocumentAgent *agent) {
  docagents::fillAgent(agent, excelMime, excelContent);
  agent->translate = excelTranslate;
  agent->translatePage = DA_Excel_translatePage;
  agent->finaliseContext = DA_Excel_onDemandCleanup;
  return 0;
}

long DA_Ppt_initialise(WenaxContext *, DocumentAgent *agent) {
  docagents::fillAgent(agent, pptMime, pptContent);
  agent->translate = pptTranslate;
  agent->translatePage = DA_Ppt_translatePage;
  agent->finaliseContext = DA_Ppt_onDemandCleanup;
  return 0;
}

long DA_Hangul_initialise(WenaxContext *, DocumentAgent *agent) {
  docagents::fillAgent(agent, hangulMime, hangulContent);
  agent->translate = hangulTranslate;
  return 0;
}
