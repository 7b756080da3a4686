// Document properties: where a document came from and how it is to be treated (source URL and file facts,
// MIME and document type, base URL and target, title, passwords, the edited flag, security facts of a
// remote source, referrer policy, progress, embedded fonts, tracked revisions and small switches).
//
// Unless said otherwise a getter takes the tree read lock and a setter the tree write lock; a setter whose
// write lock fails returns that error and changes nothing. Out of memory gives 1 and keeps the old value.
#pragma once

#include <cstddef>
#include <cstdint>

#include "edr/edr.h"
#include "edr/primitives.h"

struct File;
struct Progress;
struct DocumentAgent;
struct Font_Embedded;
struct Url;

// Model document types set by the importers (value words of the style model).
namespace edr_doctype {
constexpr int32_t kUnknown = 321;
constexpr int32_t kMsWord = 322;
constexpr int32_t kHtml = 323;
constexpr int32_t kExcel = 324;
constexpr int32_t kPdf = 325;
constexpr int32_t kPpt = 326;
constexpr int32_t kWmf = 327;
constexpr int32_t kTxt = 328;
constexpr int32_t kHangul = 329;
constexpr int32_t kWordml = 330;
constexpr int32_t kSsml = 331;
constexpr int32_t kPptml = 332;
constexpr int32_t kHwpx = 333;
}  // namespace edr_doctype

// The setting that lets a document's dependent URLs (frames, style sheets) reach outside the document's own
// directory or package; 0 (the default) keeps them inside.
constexpr const char *kEdrAllowOutsideDependentUrlsKey = "Vorlix_allowDependentUrlsOutsideDocument";
// The error of a dependent URL that leads outside the document's directory or package.
constexpr long kEdrErrDependentUrlOutside = 0x621;
// The file layer's "access forbidden", given for a dependent URL that leads outside.
constexpr long kEdrErrDependentUrlRefused = 781;

// Called when an importer needs a password: a new 8-bit (UTF-8) password from the engine heap, which the
// caller frees with Edr_Password_destroy, or NULL when the user gives up.
typedef char *(*Edr_PasswordRequestFn)(void *userData);
struct Edr_PasswordRequestHandler {
  Edr_PasswordRequestFn function;
  void *userData;
};

// The facts of a remote source's certificate, as its file system reports them (information key 128).
struct Edr_CertInfo {
  char16_t *texts[4];
  int64_t values[2];
};

// A node of a spreadsheet workbook's list of removable strings.
struct Edr_RemovableString {
  char16_t *string;
  Edr_RemovableString *next;
};

// Passwords: copies are handed out and taken; each is wiped before its memory goes back.
void Edr_Password_wipe(char *password);
void Edr_Password_destroy(char *password);

// Plain accessors.
long Edr_setAnnotationPermission(Edr *document, int32_t value);
long Edr_getAnnotationPermission(Edr *document, int32_t *value);
long Edr_setPrintQuality(Edr *document, int32_t value);
long Edr_getPrintQuality(Edr *document, int32_t *value);
int Edr_getEditedFlag(Edr *document);
int32_t Edr_getHighestZIndex(Edr *document);
long Edr_setHighestZIndex(Edr *document, int32_t z);
long Edr_getLastModified(Edr *document, int64_t *value);
long Edr_getSize(Edr *document, uint64_t *value);
long Edr_getNestedDepth(Edr *document, int32_t *value);
long Edr_getDocType(Edr *document, int32_t *type);
long Edr_setDocType(Edr *document, int32_t type);
long Edr_setEncoding(Edr *document, int32_t encoding);
long Edr_getEncoding(Edr *document, int32_t *encoding);
DocumentAgent *Edr_getMatchedAgent(Edr *document);
long Edr_setMatchedAgent(Edr *document, DocumentAgent *agent);
long Edr_setAgentContext(Edr *document, void *context);
void *Edr_getAgentContext(Edr *document);
long Edr_setFileHandle(Edr *document, File *file);
long Edr_setFileHandleOut(Edr *document, File *file);
long Edr_setTextOutputFunction(Edr *document, Edr_TextOutputFn function, void *userData);
Edr_TextOutputFn Edr_getTextOutputFunction(Edr *document, void **userData);
int Edr_isTextOutputEnabled(Edr *document);
int Edr_isEditable(Edr *document);
void Edr_setReadOnlyRecommended(Edr *document, int value);
int Edr_isReadOnlyRecommended(Edr *document);
int Edr_getAllowInsecure(Edr *document);
long Edr_setAllowInsecure(Edr *document, int value);
int Edr_isAutoDisplay(Edr *document);
long Edr_enableAutoDisplay(Edr *document);
long Edr_disableAutoDisplay(Edr *document);
int Edr_getOnDemandLoading(Edr *document);
long Edr_setTemporary(Edr *document);
void Edr_setCdeOnDemandData(Edr *document, void *data);
void *Edr_getCdeOnDemandData(Edr *document);
long Edr_setPasswordRequestHandler(Edr *document, Edr_PasswordRequestFn handler, void *userData);
long Edr_getPasswordRequestHandler(Edr *document, Edr_PasswordRequestHandler *pair);
long Edr_setHttpRefererPolicy(Edr *document, int32_t policy);
long Edr_getHttpRefererPolicy(Edr *document, int32_t *policy);
Progress *Edr_getProgress(Edr *document);
Progress *Edr_getProgressWeak(Edr_WeakRef *document);
int Edr_getTrackingRevisions(Edr *document);
int32_t Edr_getTrackedRevisionsState(Edr *document);
int32_t Edr_getTrackedRevisionsCount(Edr *document);
int32_t Edr_getCurrentTrackedChangePageNo(Edr *document);

// The edited flag: information 43 when it becomes set, 44 when it becomes clear.
void Edr_setEditedFlag(Edr *document, int edited);

// Source.
long Edr_setSourceUrl(Edr *document, const Url *url);
long Edr_setSourceInfo(Edr *document, File *file);
long Edr_getSourceUrl(Edr *document, Url **url);
// Where the file of a save ends up when the save writes it elsewhere first and moves it there when whole
// (a copy; NULL clears it): writers that put paths relative to the file in it take them from here. 0 and a
// NULL copy when none is set.
long Edr_setSaveTarget(Edr *document, const Url *url);
long Edr_getSaveTarget(Edr *document, Url **url);
void *Edr_getSourceUrlIdentifier(Edr *document);
long Edr_setSourceProperties(Edr *document, File *file);

// Adds a font family the document uses to its declared fonts, once: the UTF-16 name, or the UTF-8 one when
// there is none. 16 for a null document or no name.
long Edr_declareFont(Edr *document, const char16_t *name, const char *name8);
// A new copy of the declared font list ("name,name,...,", freed by the caller), NULL when there is none. An
// empty list is first gathered from the sheets, the shared group rules and the theme's font scheme; theme
// references (names beginning with '-' or '+') are never kept. 16 for a null argument.
long Edr_getFontList(Edr *document, char16_t **list);
// Gathers the font list when it is still empty; 16 for a null document.
long Edr_discoverFonts(Edr *document);

// MIME type and file type; Edr_setMime sends information 40.
long Edr_getMime(Edr *document, char16_t **mime, int32_t *fileType);
long Edr_setMime(Edr *document, const char16_t *mime, int32_t fileType);

// Passwords (8-bit). The source password opened the source; the destination password is the one to save
// with. Both are kept only for the document's loads and saves: a load that fails drops them.
long Edr_setSourcePassword(Edr *document, const char *password);
long Edr_getSourcePassword(Edr *document, char **copy);
long Edr_setDestPassword(Edr *document, const char *password);
long Edr_getDestPassword(Edr *document, char **copy);
void Edr_clearPasswords(Edr *document);

// Base URL and target, title.
long Edr_setBaseUrl(Edr *document, const Url *url);
long Edr_getBaseUrl(Edr *document, Url **url);
long Edr_setBaseTarget(Edr *document, const char16_t *text, size_t length);
long Edr_getBaseTarget(Edr *document, char16_t **copy);
long Edr_setTitle(Edr *document, const char16_t *text, size_t length);
long Edr_getTitle(Edr *document, char16_t **copy);

// Resolving URLs found in the document.
long Edr_getResolutionUrl(Edr *document, Url **url);
long Edr_resolveUrl(Edr *document, const Url *url, Url **resolved);
long Edr_Internal_resolveUrl(Edr *document, const Url *url, Url **resolved);
long Edr_resolveDependentUrl(Edr *document, const char16_t *relative, Url **resolved);
// Whether the document's content may load the resource at the URL: 0 when it lies inside the document's
// own directory or package (or the setting above allows any place), else kEdrErrDependentUrlRefused.
long Edr_checkDependentUrl(Edr *document, const Url *url);
// The same test without the setting: 1 when the URL lies inside the document's own directory or package.
int Edr_isUrlInsideDocument(Edr *document, const Url *url);
int Edr_checkSendHttpReferrer(Edr *document, const Url *target, const Url *referrer);

// Security facts of a remote source.
long Edr_getCertInfo(Edr *document, int32_t *state, char16_t **text1, char16_t **text2, char16_t **text3,
                     char16_t **text4, int64_t *value1, int64_t *value2);
void Edr_deleteCertInfo(Edr *document);

int Edr_isDefaultAttribute(Edr *document, const char16_t *attribute);

// Fonts the document embeds.
long Edr_declareEmbeddedFont(Edr *document, Font_Embedded *font);
long Edr_undeclareEmbeddedFont(Edr *document, Font_Embedded *font);

// Progress.
long Edr_setProgress(Edr *document, Progress *progress);
long Edr_clearProgress(Edr *document);
long Edr_progressCallback(WenaxContext *context, uint32_t documentId, uint64_t bytes, uint64_t maxDelta, int32_t phase,
                          void *key);

// The removable strings of a spreadsheet workbook stored on the document.
long Edr_getRemovableStrings(Edr *document, Edr_RemovableString **list);
void Edr_restoreRemovableStrings(Edr *document, Edr_RemovableString *list);
void Edr_destroyRemovableStrings(Edr_RemovableString **list);

// Tracked revisions and the document author.
long Edr_setTrackingRevisions(Edr *document, int on);
int Edr_setTrackedRevisionsState(Edr *document, int32_t state, int32_t navigation);
int32_t Edr_getNextChangeId(Edr *document);
int32_t Edr_getCurrentTrackedChangeId(Edr *document);
uint32_t Edr_getCurrentTrackedChangeType(Edr *document);
int32_t Edr_getCurrentTrackedChangeAuthorId(Edr *document);
long Edr_getAuthorId(Edr *document, int32_t *id);
long Edr_setDocumentAuthor(WenaxContext *context, const char *author);
long Edr_getDocumentAuthor(WenaxContext *context, char **copy);
