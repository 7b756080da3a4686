// Why a document could not be converted, in words its user can act on: from the library's load error, the
// engine's code that came with it, the type recognised from the file's contents and the file's first bytes.
// Compiled into the handler and into qzconvert, so that the product library exports nothing more for it.
#include <cstdio>
#include <cstring>

#include "qzdochandler_internal.h"

namespace {

// The engine's codes that say what kind of failure a load met.
constexpr int kNoMemory = 1;
constexpr int kStopped = 51;
constexpr int kEmptyOrMissing = 783;
constexpr int kFormatNotAvailable = 20736;
// A word-processing document (DOC) that is encrypted, which its reader does not decrypt.
constexpr int kDocEncrypted = 3846;
// A presentation (PPT) that is encrypted, by its header token or by the encryption reference of its newest
// user edit; its reader does not decrypt either.
constexpr int kPptEncrypted = 0x1801;
constexpr int kPptEncryptedEdit = 0x1809;
constexpr int kNoAgent = 20737;
constexpr int kEmptyRefused = 20738;
constexpr int kExtensionDiffers = 20739;
constexpr int kAborted = 21250;
// A CSV file of more fields than the importer's limit lets it lay out.
constexpr int kCsvTooManyFields = 0x3001;
// The answers of an export or of the start of a load.
constexpr long kBadArgument = 16;
constexpr long kSaveInProgress = 8;
constexpr long kNoSuchPage = 4097;
constexpr int kSaveCancelled = 2;

// What a document of each type is, as a user would call it.
constexpr const char *kKinds[] = {
    "a spreadsheet (XLS)",
    "a spreadsheet (XLSX)",
    "a presentation (PPT)",
    "a presentation (PPTX)",
    "a word-processing document (DOC)",
    "a word-processing document (DOCX)",
    "a PDF document",
    "a text file",
    "a picture",
    "a word-processing document (HWP)",
    "a word-processing document (HWPX)",
    "a metafile picture (WMF)",
    "a metafile picture (EMF)",
    "a spreadsheet (CSV)",
    "a document (XBZ)",
    "an electronic book (EPUB)",
    "an electronic book (FB2)",
    "a drawing (SVG)",
    "a fixed-layout document (XPS)",
    "a word-processing document (ODT)",
    "a web page (HTML)",
};

bool startsWith(const unsigned char *bytes, size_t count, const unsigned char *signature, size_t length) {
  return count >= length && std::memcmp(bytes, signature, length) == 0;
}

}  // namespace

const char *qz_kind_of_type(int docType) {
  if (docType < 0 || docType >= static_cast<int>(sizeof kKinds / sizeof kKinds[0])) return nullptr;
  return kKinds[docType];
}

int qz_looks_like_container(const unsigned char *bytes, size_t count) {
  static const unsigned char kZip[] = {'P', 'K', 3, 4};
  static const unsigned char kCompound[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  return startsWith(bytes, count, kZip, sizeof kZip) || startsWith(bytes, count, kCompound, sizeof kCompound);
}

qz_failure qz_classify_load_failure(int loadError, int engineCode, int docType, int passwordGiven,
                                    int looksLikeContainer, int empty) {
  if (loadError == 0) return QZ_FAILURE_NONE;
  if (loadError == kTaveloErrorPasswordNeeded) return passwordGiven ? QZ_FAILURE_PASSWORD_WRONG : QZ_FAILURE_PASSWORD_NEEDED;
  if (empty) return QZ_FAILURE_EMPTY;
  switch (engineCode) {
    case kNoMemory:
      return QZ_FAILURE_OUT_OF_MEMORY;
    case kStopped:
    case kAborted:
      return QZ_FAILURE_OTHER;
    case kEmptyOrMissing:
    case kEmptyRefused:
      return QZ_FAILURE_EMPTY;
    case kDocEncrypted:
    case kPptEncrypted:
    case kPptEncryptedEdit:
      return QZ_FAILURE_ENCRYPTION_UNSUPPORTED;
    case kCsvTooManyFields:
      return QZ_FAILURE_TOO_LARGE;
    case kFormatNotAvailable:
      if (qz_kind_of_type(docType) != nullptr) return QZ_FAILURE_UNSUPPORTED;
      return looksLikeContainer ? QZ_FAILURE_DAMAGED : QZ_FAILURE_NOT_A_DOCUMENT;
    case kNoAgent:
    case kExtensionDiffers:
      // Nothing recognised the contents: a package or compound file that is not even that any more is
      // damaged; anything else is no document at all.
      return looksLikeContainer ? QZ_FAILURE_DAMAGED : QZ_FAILURE_NOT_A_DOCUMENT;
    default:
      // The reader of the format refused what it found.
      return QZ_FAILURE_DAMAGED;
  }
}

void qz_describe_failure(qz_failure failure, int docType, int loadError, int engineCode, char *buffer, size_t size) {
  if (buffer == nullptr || size == 0) return;
  const char *kind = qz_kind_of_type(docType);
  switch (failure) {
    case QZ_FAILURE_UNSUPPORTED:
      std::snprintf(buffer, size, "the file is %s: converting that format is not supported yet",
                    kind != nullptr ? kind : "of a kind");
      return;
    case QZ_FAILURE_DAMAGED:
      // The kind its contents look like need not be the reader's that refused them (the file's name may
      // have chosen another), so it is not named.
      std::snprintf(buffer, size, "the file is damaged or truncated: its contents cannot be read");
      return;
    case QZ_FAILURE_PASSWORD_NEEDED:
      std::snprintf(buffer, size, "the document is encrypted: give its password with --password");
      return;
    case QZ_FAILURE_PASSWORD_WRONG:
      std::snprintf(buffer, size, "the password given for the document is wrong");
      return;
    case QZ_FAILURE_ENCRYPTION_UNSUPPORTED:
      std::snprintf(buffer, size, "the file is %s and is encrypted: decrypting that format is not supported",
                    kind != nullptr ? kind : "a document");
      return;
    case QZ_FAILURE_NOT_A_DOCUMENT:
      std::snprintf(buffer, size, "the file is not a document: its contents are of no format that can be converted");
      return;
    case QZ_FAILURE_EMPTY:
      std::snprintf(buffer, size, "the file is empty: it is not a document");
      return;
    case QZ_FAILURE_OUT_OF_MEMORY:
      std::snprintf(buffer, size, "there was not enough memory to convert the document");
      return;
    case QZ_FAILURE_TOO_LARGE:
      // Recognition calls comma-separated text a text file: the importer's code says what it was read as.
      if (engineCode == kCsvTooManyFields)
        std::snprintf(buffer, size, "the file holds more comma-separated fields than the converter takes");
      else
        std::snprintf(buffer, size, "the file is %s larger than the converter takes", kind != nullptr ? kind : "a document");
      return;
    case QZ_FAILURE_NONE:
    case QZ_FAILURE_OTHER:
      break;
  }
  std::snprintf(buffer, size, "the document could not be converted (load error %d, engine code %d)", loadError,
                engineCode);
}

void qz_describe_start_failure(long err, char *buffer, size_t size) {
  if (buffer == nullptr || size == 0) return;
  if (err == kNoMemory) {
    std::snprintf(buffer, size, "there was not enough memory to convert the document");
  } else if (err == kBadArgument) {
    std::snprintf(buffer, size, "the document could not be opened: its file name cannot be used");
  } else {
    std::snprintf(buffer, size, "the document could not be opened (engine code %ld)", err);
  }
}

void qz_describe_export_failure(long err, int saveState, char *buffer, size_t size) {
  if (buffer == nullptr || size == 0) return;
  if (saveState == kSaveCancelled) {
    std::snprintf(buffer, size, "the conversion was stopped before the PDF was written");
  } else if (err == kNoMemory) {
    std::snprintf(buffer, size, "there was not enough memory to write the PDF");
  } else if (err == kNoSuchPage) {
    std::snprintf(buffer, size, "the document has no pages to write to a PDF");
  } else if (err == kSaveInProgress) {
    std::snprintf(buffer, size, "the PDF could not be written while another save of the document was running");
  } else if (err == kStopped) {
    std::snprintf(buffer, size, "the conversion was stopped before the PDF was written");
  } else {
    std::snprintf(buffer, size, "the PDF could not be written (engine code %ld)", err);
  }
}
