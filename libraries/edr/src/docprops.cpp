// Document properties: the facts a document carries about its source and treatment, with their locks and
// the information events that announce changes.
#include "edr/docprops.h"

#include <cstring>

#include "agents/agent_list.h"
#include "agents/progress.h"
#include "document_internal.h"
#include "edr/docmanager.h"
#include "edr/doctracker.h"
#include "edr/events.h"
#include "edr/groupdata.h"
#include "edr/stylecontext.h"
#include "fs/file.h"
#include "fs/filetype.h"
#include "pal/context.h"
#include "pal/event.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "pal/veneers.h"
#include "package/opc.h"
#include "properties/properties.h"
#include "services_internal.h"
#include "url/url.h"

namespace {

constexpr long kNoMemory = 1;
constexpr long kBadArgument = 16;
constexpr long kAccessRefused = kEdrErrDependentUrlRefused;
constexpr long kNoInfo = 769;
constexpr long kUnknownInfo = 771;
constexpr uint32_t kInfoSecurityState = 64;
constexpr uint32_t kInfoCertificate = 128;
constexpr int32_t kEmbeddedFontsInitial = 8;
constexpr const char *kReferrerPolicyKey = "Vorlix_httpReferrerPolicy";
constexpr const char *kDocumentAuthorKey = "VorlixConfig_documentAuthor";
constexpr const char *kAnnotationAuthorKey = "VorlixConfig_annotationAuthor";
constexpr const char *kDefaultAuthor = "Tavelo User";
constexpr char16_t kDefaultMime[] = u"text/html";

// Referrer policies of a document.
constexpr int32_t kPolicySend = 0;
// Both kPolicyRefuse and kPolicyNever make Edr_checkSendHttpReferrer answer no. That function
// itself only ever stores kPolicySend or kPolicyRefuse.
constexpr int32_t kPolicyRefuse = 1;
constexpr int32_t kPolicyNever = 2;
constexpr int32_t kPolicyUndecided = 3;

// Tracked-revision navigation codes.
constexpr int32_t kNavigateNone = -1;

// Holds the document's read lock for the length of a scope. Taking the lock can fail, and then
// error() is non-zero and the destructor leaves the lock alone, because this guard has nothing to
// give back.
class ReadGuard {
 public:
  explicit ReadGuard(Edr *doc) : doc_(doc), err_(Edr_readLockDocument(doc)) {}
  ~ReadGuard() {
    if (err_ == 0) Edr_readUnlockDocument(doc_);
  }
  long error() const { return err_; }
  // Copying is ruled out because two guards over one acquisition would unlock the document twice.
  ReadGuard(const ReadGuard &) = delete;
  ReadGuard &operator=(const ReadGuard &) = delete;

 private:
  Edr *doc_;
  long err_;
};

// Holds the write lock for a scope, or until release() is called. Passing false for interruptible
// picks the non-interruptible lock call, which the clean-up routines below use. Letting go early
// allows old values to be freed and events to be sent without the lock.
class WriteGuard {
 public:
  explicit WriteGuard(Edr *doc, bool interruptible = true)
      : doc_(doc), err_(interruptible ? Edr_writeLockDocument(doc) : Edr_writeLockDocumentNonInterruptible(doc)) {}
  ~WriteGuard() { release(); }
  long error() const { return err_; }
  // Clearing doc_ makes a second call do nothing, so the destructor can run after an explicit
  // release. The value of error() is kept and may still be read afterwards.
  void release() {
    if (err_ == 0 && doc_ != nullptr) Edr_writeUnlockDocument(doc_);
    doc_ = nullptr;
  }
  WriteGuard(const WriteGuard &) = delete;
  WriteGuard &operator=(const WriteGuard &) = delete;

 private:
  Edr *doc_;
  long err_;
};

// A null password stays null, so a null result alone does not mean a failed allocation. Callers
// compare it with what they passed in.
char *dupPassword(const char *s) { return s != nullptr ? Ustring_strdup(s) : nullptr; }

// Stores a copy of the password into the slot, wiping what it replaces.
long storePassword(Edr *doc, char **slot, const char *password) {
  // The copy is made before the lock is taken, so a failed allocation leaves the stored password
  // untouched and no allocation happens under the lock.
  char *copy = dupPassword(password);
  if (password != nullptr && copy == nullptr) return kNoMemory;
  WriteGuard lock(doc);
  if (lock.error() != 0) {
    // The copy holds the password in clear, so it is wiped as well as freed even though it was
    // never stored.
    Edr_Password_destroy(copy);
    return lock.error();
  }
  char *old = *slot;
  *slot = copy;
  // Only the pointer swap needs the lock. The old text is wiped after it, when no reader can still
  // be using it, because copyPassword duplicates the text under the read lock.
  lock.release();
  Edr_Password_destroy(old);
  return 0;
}

// The slot is passed by address so that the document's field is read only once the lock is held. A
// document without a password gives 0 and a null copy, so success must be told from "there is one"
// by looking at the pointer. The caller owns the copy and should end it with Edr_Password_destroy.
long copyPassword(Edr *doc, char *const *slot, char **copy) {
  if (copy == nullptr) return kBadArgument;
  *copy = nullptr;
  ReadGuard lock(doc);
  if (lock.error() != 0) return lock.error();
  if (*slot == nullptr) return 0;
  *copy = dupPassword(*slot);
  return *copy != nullptr ? 0 : kNoMemory;
}

// Having no password and having an empty one count as different: null against "" gives true, while
// null against null gives false.
bool passwordsDiffer(const char *a, const char *b) {
  if ((a == nullptr) != (b == nullptr)) return true;
  return a != nullptr && std::strcmp(a, b) != 0;
}

// Sets the edited flag under the held write lock; the event is sent by the caller once the lock is gone.
int32_t markEdited(Edr *doc, int edited) {
  // Old and new values are compared as yes or no. Going from 0 to 1 returns kInfoEdited and from 1
  // to 0 returns kInfoClean, while going from 1 to 5 stores 5 and returns -1, which callers read
  // as nothing to announce.
  int was = doc->edited != 0;
  doc->edited = edited;
  if (was == (edited != 0)) return -1;
  return edited != 0 ? edr_event::kInfoEdited : edr_event::kInfoClean;
}

// Also used on a partly filled record: copyCert starts from zeroed memory, so texts it did not
// reach are null here.
void freeCert(Edr_CertInfo *info) {
  if (info == nullptr) return;
  for (char16_t *t : info->texts) Pal_Mem_free(t);
  Pal_Mem_free(info);
}

// Makes a deep copy, so the document's record does not depend on the one the file hands out. If
// one text cannot be copied the whole record is dropped, and the caller never sees half of it.
Edr_CertInfo *copyCert(const Edr_CertInfo *from) {
  auto *c = static_cast<Edr_CertInfo *>(Pal_Mem_calloc(1, sizeof(Edr_CertInfo)));
  if (c == nullptr) return nullptr;
  for (int i = 0; i < 4; i++) {
    if (from->texts[i] != nullptr && (c->texts[i] = ustrdup(from->texts[i])) == nullptr) {
      freeCert(c);
      return nullptr;
    }
  }
  c->values[0] = from->values[0];
  c->values[1] = from->values[1];
  return c;
}

// These two codes mean that the file has no such fact, which Edr_setSourceProperties treats as an
// absent value and not as a failure.
bool isNoValue(long err) { return err == kNoInfo || err == kUnknownInfo; }

bool isRemote(Edr *doc, const Url *url) { return url != nullptr && File_isRemoteUrl(doc->context, url) != 0; }

// The URL against which the document resolves what it names: the base URL, else the source URL.
const Url *resolutionBase(const Edr *doc) { return doc->baseUrl != nullptr ? doc->baseUrl : doc->sourceUrl; }

// Resolves every group's hyperlink against the given base, storing packed copies; 1 when one fails.
long resolveAllHyperlinks(Edr *doc, const Url *base) {
  // Walks the tree in document order without recursion, going down through firstChild and back up
  // through parent. Only groups are entered, since only they carry group data with children.
  Edr_Object *root = doc->root;
  for (Edr_Object *obj = root; obj != nullptr;) {
    if (Edr_getObjectType(obj) == Edr_ObjectType_Group) {
      const Url *link = nullptr;
      int32_t flags = 0;
      // With no base there is nothing to resolve against, so links are left as they are and the
      // walk still succeeds.
      if (Edr_Internal_Obj_getHyperlink(doc, obj, &link, &flags) == 0 && link != nullptr && base != nullptr) {
        Url *resolved = Url_resolve(base, link);
        if (resolved == nullptr) return kNoMemory;
        long err = Edr_Internal_Obj_setHyperlink(doc, obj, resolved, flags);
        Url_destroy(resolved);
        if (err != 0) return kNoMemory;
      }
      Edr_Object *child = Edr_getGroupData(obj)->firstChild;
      if (child != nullptr) {
        obj = child;
        continue;
      }
    }
    while (obj != root && obj->next == nullptr) obj = obj->parent;
    // The climb above stops at the nearest ancestor that has a next sibling, or at the root, which
    // ends the walk. For a root holding A and B, with A1 inside A, the order is root, A, A1, then
    // up to A and across to B, then up to the root and out.
    obj = obj == root ? nullptr : obj->next;
  }
  return 0;
}

// A copy of the URL cut after the last '/' of its path, with no query or fragment.
Url *directoryOf(const Url *url) {
  // Works on a copy that the caller must destroy. Null means that some step failed, and
  // insideDirectoryOf then answers no.
  Url *dir = Url_copy(url);
  if (dir == nullptr) return nullptr;
  char16_t *path = nullptr;
  // The segment calls return non-zero on success, the reverse of the error codes used by most
  // functions here.
  if (Url_extractSegment(dir, Url_Segment_Path, &path) == 0 || path == nullptr) {
    Url_destroy(dir);
    return nullptr;
  }
  // The slash itself is kept: "/a/b/c.html" becomes "/a/b/", and a path with no slash becomes
  // empty. The prefix test in insideDirectoryOf depends on that last slash, without which
  // "/a/bc/x" would pass as lying below "/a/b".
  char16_t *slash = ustrrchr(path, u'/');
  if (slash != nullptr)
    slash[1] = 0;
  else
    path[0] = 0;
  bool ok = Url_alterSegment(dir, Url_Segment_Path, path) != 0;
  Pal_Mem_free(path);
  // A query or fragment belongs to the document and not to its directory, so each is removed when
  // present. Once a step has failed, ok stays false and the later ones are skipped.
  if (ok && Url_getSegmentsPresent(dir) & Url_Segment_Query)
    ok = Url_alterSegment(dir, Url_Segment_Query, nullptr) != 0;
  if (ok && Url_getSegmentsPresent(dir) & Url_Segment_Fragment)
    ok = Url_alterSegment(dir, Url_Segment_Fragment, nullptr) != 0;
  if (!ok) {
    Url_destroy(dir);
    return nullptr;
  }
  return dir;
}

// Whether the decoded path has a ".." segment, which percent-encoding may have hidden from resolution.
bool hasParentSegment(const char16_t *path) {
  // Cuts the path at both slashes and backslashes and looks at each piece. "a/../b" gives true,
  // while "a/..b" gives false because that piece has three characters. A null or empty path gives
  // false.
  for (const char16_t *p = path; p != nullptr && *p != 0;) {
    const char16_t *end = p;
    while (*end != 0 && *end != u'/' && *end != u'\\') end++;
    if (end - p == 2 && p[0] == u'.' && p[1] == u'.') return true;
    // Steps over the separator, or stays on the terminator so that the loop condition ends the
    // walk.
    p = *end != 0 ? end + 1 : end;
  }
  return false;
}

// Whether the pack URI names a part of the package file at the anchor: its authority is that file's URL.
bool isPartOf(const Url *anchor, const Url *url) {
  Url *container = nullptr;
  // An authority that cannot be turned into a URL leaves the question undecided, which counts as
  // not being a part.
  if (PackUri_getAuthorityAsUrl(url, &container) != 0 || container == nullptr) return false;
  constexpr Url_SegmentMask kFile = Url_Segment_Scheme | Url_Segment_Authority | Url_Segment_Path | Url_Segment_Query;
  // A container that is itself a pack URI is turned down, so only a package file named directly
  // can match. The fragment is left out of the comparison because it does not change which file is
  // meant.
  bool part = Url_getScheme(container) != Url_Scheme_Pack && Url_cmp(container, anchor, kFile) == 0;
  Url_destroy(container);
  return part;
}

// Whether the resolved URL lies in the anchor's directory (same scheme and authority, path below it).
// A document read from a package may reach every part of that package, which a pack URI names by its
// authority, and so may a document read from the package file itself. Anything that cannot be decided
// counts as outside.
bool insideDirectoryOf(const Url *anchor, const Url *url) {
  // For a document read from a package the path plays no part: any URL with the same pack scheme
  // and authority is inside.
  if (Url_getScheme(anchor) == Url_Scheme_Pack)
    return Url_getScheme(url) == Url_Scheme_Pack &&
           Url_cmp(anchor, url, Url_Segment_Scheme | Url_Segment_Authority) == 0;
  if (Url_getScheme(url) == Url_Scheme_Pack) return isPartOf(anchor, url);
  Url *dir = directoryOf(anchor);
  if (dir == nullptr) return false;
  bool inside = false;
  // Paths mean something only on the same scheme and authority, so these are compared first, and a
  // mismatch leaves the answer at no.
  if (Url_cmp(dir, url, Url_Segment_Scheme | Url_Segment_Authority) == 0) {
    char16_t *dirPath = nullptr;
    char16_t *path = nullptr;
    Url_extractSegment(dir, Url_Segment_DecodedPath, &dirPath);
    Url_extractSegment(url, Url_Segment_DecodedPath, &path);
    if (dirPath != nullptr && path != nullptr) {
      size_t n = ustrlen(dirPath);
      // Takes the directory "/docs/", where n is 6. "/docs/img/a.png" is inside, and
      // "/docs2/a.png" fails the prefix test. "/docs/%2e%2e/x" decodes to "/docs/../x", passes the
      // prefix test and is then refused for its rest, "../x". The rest is looked at only after the
      // prefix matched, so path has at least n characters by then.
      inside = ustrncmp(dirPath, path, n) == 0 && !hasParentSegment(path + n) && !hasParentSegment(dirPath);
    }
    Pal_Mem_free(dirPath);
    Pal_Mem_free(path);
  }
  Url_destroy(dir);
  return inside;
}

// Gives a URL the document's referrer, cache rule and identifier.
long setupUrlProperties(Edr *doc, Url *url) {
  Url *source = nullptr;
  // This takes the read lock itself, and Edr_checkSendHttpReferrer may take the write lock and ask
  // the host. Callers therefore let go of the document lock first, as Edr_resolveDependentUrl
  // does.
  long err = Edr_getSourceUrl(doc, &source);
  if (err != 0) return err;
  // A document without a source URL has nothing to pass on, so the URL is left unchanged and the
  // call succeeds.
  if (source == nullptr) return 0;
  if (Edr_checkSendHttpReferrer(doc, url, source)) err = Url_setRefererFromUrl(url, source, doc->context);
  if (err == 0) {
    // The cache rule and identifier are taken over whether or not a referrer was sent, but not
    // when setting the referrer failed.
    Url_setCacheRule(url, Url_getCacheRule(source));
    Url_setIdentifier(url, Url_getIdentifier(source));
  }
  Url_destroy(source);
  return err != 0 ? kNoMemory : 0;
}

// Asks the host whether the referrer may go to the target (confirm kind 1, default no).
bool askReferrer(Edr *doc, const Url *target, const Url *referrer) {
  // Both addresses go to the host as UTF-8 text. If either conversion fails, or the context has no
  // event queue, no question is asked and the answer stays no.
  char *from = Url_toUtf8String(referrer, Url_Segment_All);
  char *to = Url_toUtf8String(target, Url_Segment_All);
  bool allowed = false;
  WenaxContext *ctx = doc->context;
  if (from != nullptr && to != nullptr && ctx != nullptr && ctx->eventQueue != nullptr) {
    Edr_ConfirmEvent confirm = {edr_event::kConfirmReferrer, nullptr, 0, from, to};
    // The event lives on this stack frame and its answer is read straight after the dispatch. Only
    // an answer of exactly 1 allows the referrer. The two strings are freed below, once the
    // dispatch has returned.
    allowed = Edr_Event_dispatchEdrConfirm(doc, ctx->eventQueue, &confirm) == 0 && confirm.answer == 1;
  }
  Pal_Mem_free(from);
  Pal_Mem_free(to);
  return allowed;
}

// The table or any entry in it may be absent, so each user checks both and skips that work when it
// is missing.
const Edr_PropertyServices *propertyServices() { return EDR_SERVICE(properties); }

void runPendingLayout(Edr *doc) { Edr_doPendingLayout(doc); }

// Moves the selection to a tracked change; codes the selection layer does not know move nothing.
long navigateSelection(Edr *doc, int32_t code) {
  const Edr_PropertyServices *p = propertyServices();
  // With no selection layer the result is 0, which Edr_setTrackedRevisionsState counts as a
  // successful move.
  if (p == nullptr || p->selNavigate == nullptr) return 0;
  return p->selNavigate(doc, code);
}

// A computed number of the current tracked-change group; 0 when it cannot be computed.
int32_t trackedChangeNumber(Edr *doc, int32_t propertyId) {
  Edr_Object *group = doc->trackCurrentChange;
  if (group == nullptr || Edr_getObjectType(group) != Edr_ObjectType_Group) return 0;
  // Change and author ids are read as style properties, so a temporary style context is built for
  // the group and destroyed again before returning.
  Edr_Style_Context *context = nullptr;
  if (Edr_Style_Context_create(doc, &context, nullptr, group) != 0 || context == nullptr) return 0;
  uint8_t data[16] = {};
  uint16_t value = 0;
  Edr_Style_getProperty(context, propertyId, &value, data);
  int32_t number = 0;
  // The property comes back as raw bytes plus a kind. The bytes are taken as a number only when
  // the kind says so, and copied with memcpy because a byte array need not be aligned for an
  // int32_t.
  if (value == Edr_Style_PropertyValue_Kind_Number) std::memcpy(&number, data, sizeof(number));
  Edr_Style_Context_destroy(context);
  return number;
}

}  // namespace

// Makes the file-local helper callable from other source files of the library. The rule about
// holding no document lock applies to those callers too.
long edrSetupUrlProperties(Edr *doc, Url *url) { return setupUrlProperties(doc, url); }

void Edr_Password_wipe(char *password) {
  if (password == nullptr) return;
  // A volatile walk, so that the clearing is not dropped as a dead store before the free.
  volatile char *p = password;
  while (*p != '\0') *p++ = '\0';
}

// Use this in place of a plain free for any password copy, so that the text does not stay behind
// in released heap memory. Null is accepted.
void Edr_Password_destroy(char *password) {
  Edr_Password_wipe(password);
  Pal_Mem_free(password);
}

// ---------------------------------------------------------------------------------------------------------
// Plain accessors.

long Edr_setAnnotationPermission(Edr *doc, int32_t value) {
  if (doc == nullptr) return kBadArgument;
  doc->annotationPermission = value;
  return 0;
}

long Edr_getAnnotationPermission(Edr *doc, int32_t *value) {
  if (doc == nullptr || value == nullptr) return kBadArgument;
  *value = doc->annotationPermission;
  return 0;
}

long Edr_setPrintQuality(Edr *doc, int32_t value) {
  if (doc == nullptr) return kBadArgument;
  doc->printQuality = value;
  return 0;
}

long Edr_getPrintQuality(Edr *doc, int32_t *value) {
  if (doc == nullptr || value == nullptr) return kBadArgument;
  *value = doc->printQuality;
  return 0;
}

// The result is always 0 or 1, whatever non-zero value was stored. A null document or a failed
// lock reads as not edited.
int Edr_getEditedFlag(Edr *doc) {
  if (doc == nullptr) return 0;
  ReadGuard lock(doc);
  return lock.error() == 0 ? doc->edited != 0 : 0;
}

int32_t Edr_getHighestZIndex(Edr *doc) {
  if (doc == nullptr) return 0;
  ReadGuard lock(doc);
  return doc->highestZIndex;
}

// The value can only rise. With 7 stored, passing 5 keeps 7 and passing 9 stores 9, and both calls
// return 0.
long Edr_setHighestZIndex(Edr *doc, int32_t z) {
  if (doc == nullptr) return kBadArgument;
  WriteGuard lock(doc);
  if (lock.error() != 0) return lock.error();
  if (z > doc->highestZIndex) doc->highestZIndex = z;
  return 0;
}

// Makes a getter that copies one field under the read lock. On any error the output is not
// written, so a caller that ignores the result must set a starting value first, as
// Edr_checkSendHttpReferrer does. The literal 16 equals kBadArgument.
#define EDR_GETTER(name, type, field)                  \
  long name(Edr *doc, type *value) {                   \
    if (doc == nullptr || value == nullptr) return 16; \
    ReadGuard lock(doc);                               \
    if (lock.error() != 0) return lock.error();        \
    *value = doc->field;                               \
    return 0;                                          \
  }
// Makes a setter that assigns one field under the write lock, with no range check and no event.
// For a pointer such as matchedAgent only the pointer is stored.
#define EDR_SETTER(name, type, field)           \
  long name(Edr *doc, type value) {             \
    if (doc == nullptr) return 16;              \
    WriteGuard lock(doc);                       \
    if (lock.error() != 0) return lock.error(); \
    doc->field = value;                         \
    return 0;                                   \
  }

EDR_GETTER(Edr_getLastModified, int64_t, lastModified)
EDR_GETTER(Edr_getSize, uint64_t, size)
EDR_GETTER(Edr_getNestedDepth, int32_t, nestedDepth)
EDR_GETTER(Edr_getDocType, int32_t, docType)
EDR_SETTER(Edr_setDocType, int32_t, docType)
EDR_SETTER(Edr_setEncoding, int32_t, encoding)
EDR_GETTER(Edr_getEncoding, int32_t, encoding)
EDR_SETTER(Edr_setMatchedAgent, DocumentAgent *, matchedAgent)
EDR_SETTER(Edr_setAllowInsecure, int32_t, allowInsecure)
EDR_SETTER(Edr_setHttpRefererPolicy, int32_t, referrerPolicy)
EDR_GETTER(Edr_getHttpRefererPolicy, int32_t, referrerPolicy)

#undef EDR_GETTER
#undef EDR_SETTER

DocumentAgent *Edr_getMatchedAgent(Edr *doc) {
  if (doc == nullptr) return nullptr;
  ReadGuard lock(doc);
  return doc->matchedAgent;
}

long Edr_setAgentContext(Edr *doc, void *context) {
  if (doc == nullptr) return kBadArgument;
  WriteGuard lock(doc, false);
  doc->agentContext = context;
  return 0;
}

void *Edr_getAgentContext(Edr *doc) {
  if (doc == nullptr) return nullptr;
  ReadGuard lock(doc);
  return doc->agentContext;
}

// Only the pointer is replaced. An input file set earlier is not closed here, unlike the output
// file in Edr_setFileHandleOut.
long Edr_setFileHandle(Edr *doc, File *file) {
  if (doc == nullptr) return kBadArgument;
  WriteGuard lock(doc);
  if (lock.error() != 0) return lock.error();
  doc->inputFile = file;
  return 0;
}

// The document service's own close function is preferred when one is installed, and File_close is
// the fallback.
void edrCloseDocumentFile(File *file) {
  if (file == nullptr) return;
  const Edr_DocumentServices *d = EDR_SERVICE(document);
  if (d != nullptr && d->fileClose != nullptr)
    d->fileClose(file);
  else
    File_close(file);
}

// The document owns its output file: one it replaces, or that a NULL file removes, is closed here.
long Edr_setFileHandleOut(Edr *doc, File *file) {
  if (doc == nullptr) return kBadArgument;
  File *old;
  {
    // The inner scope ends the lock before the old file is closed, so the close does not hold up
    // other users of the document.
    WriteGuard lock(doc);
    if (lock.error() != 0) return lock.error();
    old = doc->outputFile;
    doc->outputFile = file;
  }
  // Setting the same file again must not close it, since the document goes on using it.
  if (old != file) edrCloseDocumentFile(old);
  return 0;
}

// The function and its userData are stored under one lock because they belong together. A null
// function turns text output off, as Edr_isTextOutputEnabled looks only at that pointer.
long Edr_setTextOutputFunction(Edr *doc, Edr_TextOutputFn function, void *userData) {
  if (doc == nullptr) return kBadArgument;
  WriteGuard lock(doc);
  if (lock.error() != 0) return lock.error();
  doc->textOutput = function;
  doc->textOutputData = userData;
  return 0;
}

Edr_TextOutputFn Edr_getTextOutputFunction(Edr *doc, void **userData) {
  if (doc == nullptr) return nullptr;
  if (userData != nullptr) *userData = doc->textOutputData;
  return doc->textOutput;
}

int Edr_isTextOutputEnabled(Edr *doc) { return doc != nullptr && doc->textOutput != nullptr; }

int Edr_isEditable(Edr *doc) {
  // A single word, read without the lock so that callers holding either lock may ask.
  return doc != nullptr && doc->editCallbacks.editable != 0;
}

void Edr_setReadOnlyRecommended(Edr *doc, int value) {
  if (doc != nullptr) doc->readOnlyRecommended = value;
}

int Edr_isReadOnlyRecommended(Edr *doc) { return doc != nullptr ? doc->readOnlyRecommended : 0; }

int Edr_getAllowInsecure(Edr *doc) {
  if (doc == nullptr) return 0;
  ReadGuard lock(doc);
  return doc->allowInsecure;
}

int Edr_isAutoDisplay(Edr *doc) {
  if (doc == nullptr) return 0;
  ReadGuard lock(doc);
  return doc->autoDisplay;
}

long Edr_enableAutoDisplay(Edr *doc) {
  if (doc == nullptr) return kBadArgument;
  WriteGuard lock(doc);
  if (lock.error() != 0) return lock.error();
  doc->autoDisplay = 1;
  return 0;
}

long Edr_disableAutoDisplay(Edr *doc) {
  if (doc == nullptr) return kBadArgument;
  WriteGuard lock(doc);
  if (lock.error() != 0) return lock.error();
  doc->autoDisplay = 0;
  return 0;
}

int Edr_getOnDemandLoading(Edr *doc) {
  if (doc == nullptr) return 0;
  ReadGuard lock(doc);
  // The request for on-demand loading counts only for a document whose class is known and has the
  // paged bit. kNotSet is tested on its own so that the marker value is not read as a set of bits.
  return doc->onDemandLoading != 0 && doc->classWord != edr_class::kNotSet && (doc->classWord & edr_class::kPaged) != 0;
}

// A null document returns 0 here, where most other setters return kBadArgument.
long Edr_setTemporary(Edr *doc) {
  if (doc == nullptr) return 0;
  WriteGuard lock(doc);
  if (lock.error() != 0) return lock.error();
  doc->temporary = 1;
  return 0;
}

void Edr_setCdeOnDemandData(Edr *doc, void *data) {
  if (doc != nullptr) doc->onDemandData = static_cast<Edr_OnDemand *>(data);
}

void *Edr_getCdeOnDemandData(Edr *doc) { return doc != nullptr ? doc->onDemandData : nullptr; }

long Edr_setPasswordRequestHandler(Edr *doc, Edr_PasswordRequestFn handler, void *userData) {
  if (doc == nullptr) return kBadArgument;
  WriteGuard lock(doc);
  if (lock.error() != 0) return lock.error();
  doc->passwordRequest = handler;
  doc->passwordRequestData = userData;
  return 0;
}

// The function and its data are read under one lock, so the pair always comes from the same
// Edr_setPasswordRequestHandler call.
long Edr_getPasswordRequestHandler(Edr *doc, Edr_PasswordRequestHandler *pair) {
  if (doc == nullptr || pair == nullptr) return kBadArgument;
  ReadGuard lock(doc);
  if (lock.error() != 0) return lock.error();
  pair->function = doc->passwordRequest;
  pair->userData = doc->passwordRequestData;
  return 0;
}

// No reference is added, so the pointer is good only while the document keeps that progress. Code
// that must outlast a change takes its own reference under the mutex, as Edr_progressCallback
// does.
Progress *Edr_getProgress(Edr *doc) {
  if (doc == nullptr) return nullptr;
  ReadGuard lock(doc);
  return doc->progress;
}

Progress *Edr_getProgressWeak(Edr_WeakRef *weak) {
  Edr *doc = asEdr(weak);
  if (doc == nullptr) return nullptr;
  // A tombstone keeps its progress pointer and its mutex, not its locks.
  DocMutex lock(doc);
  return doc->progress;
}

int Edr_getTrackingRevisions(Edr *doc) { return doc != nullptr ? doc->tracking : 0; }
int32_t Edr_getTrackedRevisionsState(Edr *doc) { return doc != nullptr ? doc->trackDisplayState : 0; }
// This is the next id to be given out, not a count of the changes present. It grows by one with
// each Edr_getNextChangeId call and nothing here lowers it.
int32_t Edr_getTrackedRevisionsCount(Edr *doc) { return doc != nullptr ? doc->trackNextChangeId : 0; }
int32_t Edr_getCurrentTrackedChangePageNo(Edr *doc) { return doc != nullptr ? doc->trackCurrentChangePage : 0; }

// ---------------------------------------------------------------------------------------------------------
// The edited flag.

void Edr_setEditedFlag(Edr *doc, int edited) {
  if (doc == nullptr) return;
  int32_t code;
  {
    WriteGuard lock(doc);
    if (lock.error() != 0) return;
    code = markEdited(doc, edited);
  }
  // Sent only for a real change, so setting the flag twice announces it once. The lock is already
  // gone, so a listener may call back into the document.
  if (code >= 0) Edr_Event_dispatchInfo(doc, code, 0);
}

// ---------------------------------------------------------------------------------------------------------
// Source.

namespace {

// Replaces one of the document's URLs by a copy of the given one (none for NULL), the copy made before the
// lock is taken.
long replaceUrl(Edr *doc, Url *Edr::*field, const Url *url) {
  // The pointer to member lets one routine serve both sourceUrl and saveTarget. Edr_setBaseUrl
  // does not use it because it must settle the hyperlinks under the same lock first.
  if (doc == nullptr) return kBadArgument;
  Url *copy = nullptr;
  if (url != nullptr && (copy = Url_copy(url)) == nullptr) return kNoMemory;
  WriteGuard lock(doc);
  if (lock.error() != 0) {
    Url_destroy(copy);
    return lock.error();
  }
  Url *old = doc->*field;
  doc->*field = copy;
  // The old URL is already detached, so it can be destroyed without the lock.
  lock.release();
  Url_destroy(old);
  return 0;
}

// A copy of one of the document's URLs for the caller (none when it has none).
long copyUrl(Edr *doc, Url *Edr::*field, Url **url) {
  // The output is cleared before the document is checked, so with a valid output pointer a caller
  // finds null after any failure. A document without the URL returns 0 with null.
  if (url == nullptr) return kBadArgument;
  *url = nullptr;
  if (doc == nullptr) return kBadArgument;
  ReadGuard lock(doc);
  if (lock.error() != 0) return lock.error();
  if (doc->*field == nullptr) return 0;
  *url = Url_copy(doc->*field);
  return *url != nullptr ? 0 : kNoMemory;
}

}  // namespace

long Edr_setSourceUrl(Edr *doc, const Url *url) { return replaceUrl(doc, &Edr::sourceUrl, url); }

long Edr_setSourceInfo(Edr *doc, File *file) {
  if (doc == nullptr || file == nullptr) return kBadArgument;
  const Url *url = nullptr;
  long err = File_getUrl(file, &url);
  if (err != 0) return err;
  // The URL still belongs to the file. Edr_setSourceUrl stores a copy, so the document does not
  // depend on the file staying open.
  return Edr_setSourceUrl(doc, url);
}

long Edr_getSourceUrl(Edr *doc, Url **url) { return copyUrl(doc, &Edr::sourceUrl, url); }

long Edr_setSaveTarget(Edr *doc, const Url *url) { return replaceUrl(doc, &Edr::saveTarget, url); }

long Edr_getSaveTarget(Edr *doc, Url **url) { return copyUrl(doc, &Edr::saveTarget, url); }

void *Edr_getSourceUrlIdentifier(Edr *doc) {
  if (doc == nullptr) return nullptr;
  ReadGuard lock(doc);
  return doc->sourceUrl != nullptr ? Url_getIdentifier(doc->sourceUrl) : nullptr;
}

// Gathers the facts from the file without holding the lock, stores them under the write lock, then
// adds the security state and certificate for a remote source. Once the arguments are accepted,
// every path sends one information event, including the failing ones.
long Edr_setSourceProperties(Edr *doc, File *file) {
  if (doc == nullptr || file == nullptr) return kBadArgument;
  long result = 0;
  uint64_t size = 0;
  bool haveSize = false;
  const char16_t *fileMime = nullptr;
  int64_t modified = -1;
  bool needMime;
  {
    ReadGuard lock(doc);
    // A MIME type that is already set, for instance by Edr_setMime, takes precedence, and the file
    // is then not asked for one.
    needMime = doc->mimeType == nullptr;
  }
  long err = File_getInfo(file, File_Info_Size, &size);
  if (err == 0) {
    haveSize = true;
  } else if (!isNoValue(err)) {
    // Only a real error ends the gathering. A size the file does not know is stored as 0 and an
    // unknown modification time as -1.
    result = err;
  }
  if (result == 0 && needMime) {
    err = File_getInfo(file, File_Info_MimeType, &fileMime);
    if (err != 0 && !isNoValue(err)) result = err;
    if (err != 0) fileMime = nullptr;
  }
  if (result == 0) {
    err = File_getInfo(file, File_Info_ModTime, &modified);
    if (err != 0 && !isNoValue(err)) result = err;
    if (err != 0) modified = -1;
  }
  if (result != 0) {
    Edr_Event_dispatchInfo(doc, edr_event::kInfoSourceOther, 0);
    return result;
  }

  {
    char16_t *mimeCopy = nullptr;
    int32_t mimeType = 0;
    if (needMime) {
      const char16_t *mime = fileMime != nullptr ? fileMime : kDefaultMime;
      mimeCopy = ustrdup(mime);
      mimeType = File_getTypeFromMimeString(mime, ustrlen(mime));
      // A failed copy does not keep the size and time below from being stored. It makes the call
      // return kNoMemory and skips the security part.
      if (mimeCopy == nullptr) result = kNoMemory;
    }
    WriteGuard lock(doc);
    if (lock.error() != 0) {
      Pal_Mem_free(mimeCopy);
      result = lock.error();
    } else {
      doc->size = haveSize ? size : 0;
      // The type is tested again because the lock was free since needMime was worked out, and
      // another thread may have set one. In that case the local copy is not used and is freed
      // below.
      if (needMime && mimeCopy != nullptr && doc->mimeType == nullptr) {
        doc->mimeType = mimeCopy;
        doc->fileType = mimeType;
        // The document owns the string now, and clearing the local pointer keeps the free below
        // from releasing it.
        mimeCopy = nullptr;
      }
      doc->lastModified = modified;
      lock.release();
      Pal_Mem_free(mimeCopy);
    }
  }

  Url *source = nullptr;
  // The source may be null here, which isRemote answers with no, so a document without a source
  // URL ends with the ordinary event.
  if (result == 0 && Edr_getSourceUrl(doc, &source) == 0 && isRemote(doc, source)) {
    int32_t state = 0;
    // A file that cannot tell its security state is treated as having state 0, and the certificate
    // is then not asked for.
    if (File_getInfo(file, kInfoSecurityState, &state) != 0) state = 0;
    const Edr_CertInfo *facts = nullptr;
    if (state != 0 && File_getInfo(file, kInfoCertificate, &facts) != 0) facts = nullptr;
    Edr_CertInfo *copy = nullptr;
    // A non-zero state without certificate facts is allowed. The state is stored with a null
    // record, and Edr_getCertInfo then reports the state alone.
    if (state != 0 && facts != nullptr && (copy = copyCert(facts)) == nullptr) result = kNoMemory;
    if (result == 0) {
      WriteGuard lock(doc);
      if (lock.error() != 0) {
        result = lock.error();
        freeCert(copy);
      } else {
        Edr_CertInfo *old = doc->certInfo;
        // The record and the state change under one lock, so Edr_getCertInfo cannot pair a new
        // state with an old certificate. An earlier record is replaced even when the new one is
        // null.
        doc->certInfo = copy;
        doc->sourceSecure = state;
        lock.release();
        freeCert(old);
      }
    }
    Url_destroy(source);
    // A security state other than 1 or 2 is reported as an ordinary source.
    int32_t code = state == 1   ? edr_event::kInfoRemoteSecure1
                   : state == 2 ? edr_event::kInfoRemoteSecure2
                                : edr_event::kInfoSourceOther;
    Edr_Event_dispatchInfo(doc, code, 0);
    return result;
  }
  Url_destroy(source);
  Edr_Event_dispatchInfo(doc, edr_event::kInfoSourceOther, 0);
  return result;
}

// ---------------------------------------------------------------------------------------------------------
// MIME type.

long Edr_getMime(Edr *doc, char16_t **mime, int32_t *fileType) {
  if (mime != nullptr) *mime = nullptr;
  if (doc == nullptr) return kBadArgument;
  ReadGuard lock(doc);
  if (lock.error() != 0) return lock.error();
  if (fileType != nullptr) *fileType = doc->fileType;
  // Both outputs are optional, and the text and file type are read under the same lock so that
  // they match. A document with no MIME type gives null and still succeeds.
  if (mime != nullptr && doc->mimeType != nullptr && (*mime = ustrdup(doc->mimeType)) == nullptr) return kNoMemory;
  return 0;
}

// A null mime removes the stored type, after which Edr_setSourceProperties will again take one
// from the file. The event is sent after the lock's scope has ended.
long Edr_setMime(Edr *doc, const char16_t *mime, int32_t fileType) {
  if (doc == nullptr) return kBadArgument;
  char16_t *copy = nullptr;
  if (mime != nullptr && (copy = ustrdup(mime)) == nullptr) return kNoMemory;
  {
    WriteGuard lock(doc);
    if (lock.error() != 0) {
      Pal_Mem_free(copy);
      return lock.error();
    }
    Pal_Mem_free(doc->mimeType);
    doc->mimeType = copy;
    doc->fileType = fileType;
  }
  Edr_Event_dispatchInfo(doc, edr_event::kInfoMimeType, 0);
  return 0;
}

// ---------------------------------------------------------------------------------------------------------
// Passwords.

long Edr_setSourcePassword(Edr *doc, const char *password) {
  if (doc == nullptr) return kBadArgument;
  return storePassword(doc, &doc->sourcePassword, password);
}

long Edr_getSourcePassword(Edr *doc, char **copy) {
  if (doc == nullptr) return kBadArgument;
  return copyPassword(doc, &doc->sourcePassword, copy);
}

long Edr_getDestPassword(Edr *doc, char **copy) {
  if (doc == nullptr) return kBadArgument;
  return copyPassword(doc, &doc->destinationPassword, copy);
}

// Besides storing the password, this marks the document edited when the new one differs from the
// source password. With a source password set, passing null also counts as a difference.
long Edr_setDestPassword(Edr *doc, const char *password) {
  if (doc == nullptr) return kBadArgument;
  char *copy = dupPassword(password);
  if (password != nullptr && copy == nullptr) return kNoMemory;
  int32_t code = -1;
  char *old;
  {
    WriteGuard lock(doc);
    if (lock.error() != 0) {
      Edr_Password_destroy(copy);
      return lock.error();
    }
    old = doc->destinationPassword;
    doc->destinationPassword = copy;
    // The comparison reads the source password, so it stays under the lock. An edited document is
    // left as it is, and choosing a matching password later does not clear the flag.
    if (passwordsDiffer(copy, doc->sourcePassword) && doc->edited == 0) code = markEdited(doc, 1);
  }
  Edr_Password_destroy(old);
  if (code >= 0) Edr_Event_dispatchInfo(doc, code, 0);
  return 0;
}

void Edr_clearPasswords(Edr *doc) {
  if (doc == nullptr) return;
  char *source;
  char *dest;
  {
    WriteGuard lock(doc, false);
    // Both pointers are detached in one locked step, so a reader finds either the old passwords or
    // none. The texts are wiped after the lock is gone.
    source = doc->sourcePassword;
    dest = doc->destinationPassword;
    doc->sourcePassword = doc->destinationPassword = nullptr;
  }
  Edr_Password_destroy(source);
  Edr_Password_destroy(dest);
}

// ---------------------------------------------------------------------------------------------------------
// Base URL, target and title.

long Edr_setBaseUrl(Edr *doc, const Url *url) {
  if (doc == nullptr) return kBadArgument;
  Url *copy = nullptr;
  if (url != nullptr && (copy = Url_copy(url)) == nullptr) return kNoMemory;
  WriteGuard lock(doc);
  if (lock.error() != 0) {
    Url_destroy(copy);
    return lock.error();
  }
  // Links are made absolute against the old base before it changes, so they keep their meaning.
  // With an old base of "/x/" the link "b.html" becomes "/x/b.html" and does not move when the
  // base turns into "/y/". If this fails, the base URL stays as it was.
  long err = resolveAllHyperlinks(doc, resolutionBase(doc));
  if (err != 0) {
    Url_destroy(copy);
    return err;
  }
  Url *old = doc->baseUrl;
  doc->baseUrl = copy;
  lock.release();
  Url_destroy(old);
  return 0;
}

long Edr_getBaseUrl(Edr *doc, Url **url) { return copyUrl(doc, &Edr::baseUrl, url); }

namespace {

// Replaces one of the document's texts by a copy of the given one (no text when text is NULL, or when it
// is empty and emptyIsNone); the copy is made before the lock is taken.
long replaceText(Edr *doc, char16_t *Edr::*field, const char16_t *text, size_t length, bool emptyIsNone) {
  char16_t *copy = nullptr;
  // An empty title is stored as no title, while an empty base target is kept as an empty string.
  // Null means no text for both.
  if (text != nullptr && !(emptyIsNone && length == 0)) {
    // The length counts char16_t units and the input needs no terminator, as one is added here.
    // Five units take (5 + 1) * 2 = 12 bytes.
    copy = static_cast<char16_t *>(Pal_Mem_malloc((length + 1) * sizeof(char16_t)));
    if (copy == nullptr) return kNoMemory;
    std::memcpy(copy, text, length * sizeof(char16_t));
    copy[length] = 0;
  }
  WriteGuard lock(doc);
  if (lock.error() != 0) {
    Pal_Mem_free(copy);
    return lock.error();
  }
  Pal_Mem_free(doc->*field);
  doc->*field = copy;
  return 0;
}

// A new copy of one of the document's texts, NULL when it has none.
long copyText(Edr *doc, char16_t *Edr::*field, char16_t **copy) {
  if (copy == nullptr) return kBadArgument;
  *copy = nullptr;
  if (doc == nullptr) return kBadArgument;
  ReadGuard lock(doc);
  if (lock.error() != 0) return lock.error();
  if (doc->*field == nullptr) return 0;
  *copy = ustrdup(doc->*field);
  return *copy != nullptr ? 0 : kNoMemory;
}

}  // namespace

long Edr_setBaseTarget(Edr *doc, const char16_t *text, size_t length) {
  if (doc == nullptr) return kBadArgument;
  return replaceText(doc, &Edr::baseTarget, text, length, false);
}

long Edr_getBaseTarget(Edr *doc, char16_t **copy) { return copyText(doc, &Edr::baseTarget, copy); }

long Edr_setTitle(Edr *doc, const char16_t *text, size_t length) {
  if (doc == nullptr) return kBadArgument;
  long err = replaceText(doc, &Edr::title, text, length, true);
  if (err != 0) return err;
  // Announced only after the new title is stored and replaceText has let go of the lock. It is
  // sent even when the text is the same as before.
  Edr_Event_dispatchInfo(doc, edr_event::kInfoTitle, 0);
  return 0;
}

long Edr_getTitle(Edr *doc, char16_t **copy) { return copyText(doc, &Edr::title, copy); }

// ---------------------------------------------------------------------------------------------------------
// Resolving URLs.

long Edr_getResolutionUrl(Edr *doc, Url **url) {
  if (url == nullptr) return kBadArgument;
  *url = nullptr;
  if (doc == nullptr) return kBadArgument;
  ReadGuard lock(doc);
  if (lock.error() != 0) return lock.error();
  const Url *base = resolutionBase(doc);
  // Having neither a base nor a source URL is reported as kNoMemory too, so that code does not
  // always mean a failed allocation.
  if (base == nullptr) return kNoMemory;
  *url = Url_copy(base);
  return *url != nullptr ? 0 : kNoMemory;
}

// Takes no lock, so the caller must already hold one, as the wrapper Edr_resolveUrl does. Without
// a base the URL is copied unchanged, where Edr_getResolutionUrl and Edr_resolveDependentUrl
// return an error.
long Edr_Internal_resolveUrl(Edr *doc, const Url *url, Url **resolved) {
  if (resolved == nullptr) return kBadArgument;
  *resolved = nullptr;
  if (doc == nullptr || url == nullptr) return kBadArgument;
  const Url *base = resolutionBase(doc);
  *resolved = base != nullptr ? Url_resolve(base, url) : Url_copy(url);
  return *resolved != nullptr ? 0 : kNoMemory;
}

long Edr_resolveUrl(Edr *doc, const Url *url, Url **resolved) {
  // Cleared here as well because a failed lock returns before the inner function gets to do it.
  if (resolved != nullptr) *resolved = nullptr;
  if (doc == nullptr) return kBadArgument;
  ReadGuard lock(doc);
  if (lock.error() != 0) return lock.error();
  return Edr_Internal_resolveUrl(doc, url, resolved);
}

long Edr_resolveDependentUrl(Edr *doc, const char16_t *relative, Url **resolved) {
  if (resolved == nullptr) return kBadArgument;
  *resolved = nullptr;
  if (doc == nullptr || relative == nullptr) return kBadArgument;
  Url *result = nullptr;
  bool inside = true;
  {
    ReadGuard lock(doc);
    if (lock.error() != 0) return lock.error();
    const Url *base = resolutionBase(doc);
    if (base == nullptr) return kNoMemory;
    // The name is resolved against the base URL, but containment is judged by the source URL. With
    // a source of "/docs/a.html" and a base of "/other/", "x.png" becomes "/other/x.png", which is
    // refused as outside "/docs/" unless the property allows it.
    result = Url_resolveDependent(doc->context, relative, base);
    if (result == nullptr) return kNoMemory;
    // The document's own base URL may point anywhere, so the containment is judged by where the
    // document itself came from.
    const Url *anchor = doc->sourceUrl != nullptr ? doc->sourceUrl : base;
    WenaxContext *ctx = doc->context;
    bool allowOutside =
        ctx != nullptr && Pal_Properties_getInt(ctx, ctx->properties, kEdrAllowOutsideDependentUrlsKey, 0) != 0;
    // When the property allows outside URLs the test is skipped and inside keeps its starting
    // value of true.
    if (!allowOutside) inside = insideDirectoryOf(anchor, result);
  }
  if (!inside) {
    Url_destroy(result);
    return kAccessRefused;
  }
  // Runs after the lock's scope because it takes document locks itself. The output is filled only
  // when this has succeeded, so any failure leaves it null.
  long err = setupUrlProperties(doc, result);
  if (err != 0) {
    Url_destroy(result);
    return err;
  }
  *resolved = result;
  return 0;
}

// The check for a URL that is already resolved, under the same property as
// Edr_resolveDependentUrl. Because Edr_isUrlInsideDocument answers 0 when it cannot decide, a
// failed lock or a document without any URL also ends in a refusal.
long Edr_checkDependentUrl(Edr *doc, const Url *url) {
  if (doc == nullptr || url == nullptr) return kBadArgument;
  WenaxContext *ctx = doc->context;
  if (ctx != nullptr && Pal_Properties_getInt(ctx, ctx->properties, kEdrAllowOutsideDependentUrlsKey, 0) != 0)
    return 0;
  return Edr_isUrlInsideDocument(doc, url) ? 0 : kAccessRefused;
}

int Edr_isUrlInsideDocument(Edr *doc, const Url *url) {
  if (doc == nullptr || url == nullptr) return 0;
  ReadGuard lock(doc);
  if (lock.error() != 0) return 0;
  // The source URL is preferred as the anchor, and the base URL stands in only when there is no
  // source. With neither, nothing counts as inside.
  const Url *anchor = doc->sourceUrl != nullptr ? doc->sourceUrl : resolutionBase(doc);
  return anchor != nullptr && insideDirectoryOf(anchor, url) ? 1 : 0;
}

int Edr_checkSendHttpReferrer(Edr *doc, const Url *target, const Url *referrer) {
  if (doc == nullptr || target == nullptr || referrer == nullptr) return 0;
  // Both ends must be remote, so the address of a local document is not sent as a referrer.
  if (!isRemote(doc, target) || !isRemote(doc, referrer)) return 0;
  uint32_t rule = Url_getCacheRule(target);
  if (rule == 2 || rule == 5) return 0;
  // The getter leaves this untouched when its lock fails, so the starting value makes such a call
  // go on to the configured setting.
  int32_t policy = kPolicyUndecided;
  Edr_getHttpRefererPolicy(doc, &policy);
  if (policy == kPolicySend) return 1;
  if (policy == kPolicyRefuse || policy == kPolicyNever) return 0;
  // A stored value outside the four known ones counts as no.
  if (policy != kPolicyUndecided) return 0;
  WenaxContext *ctx = doc->context;
  // A missing setting reads as 0, which allows the referrer. A setting of 2 asks the host, and any
  // other value refuses.
  uint32_t setting = ctx != nullptr ? Pal_Properties_getInt(ctx, ctx->properties, kReferrerPolicyKey, 0) : 0;
  bool allowed = false;
  if (setting == 0) {
    allowed = true;
  } else if (setting == 2) {
    allowed = askReferrer(doc, target, referrer);
  }
  // The outcome becomes the document's policy, so later calls return at the tests above without
  // asking again. It holds for the whole document, so an answer given for one target also decides
  // for the next ones.
  Edr_setHttpRefererPolicy(doc, allowed ? kPolicySend : kPolicyRefuse);
  return allowed ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------------------
// Security facts.

long Edr_getCertInfo(Edr *doc, int32_t *state, char16_t **text1, char16_t **text2, char16_t **text3, char16_t **text4,
                     int64_t *value1, int64_t *value2) {
  // Every output is optional. All of them are cleared before anything can fail, so a caller never
  // finds stale values.
  char16_t **texts[4] = {text1, text2, text3, text4};
  for (char16_t **t : texts)
    if (t != nullptr) *t = nullptr;
  if (value1 != nullptr) *value1 = 0;
  if (value2 != nullptr) *value2 = 0;
  if (state != nullptr) *state = 0;
  if (doc == nullptr) return kBadArgument;
  ReadGuard lock(doc);
  if (lock.error() != 0) return lock.error();
  if (state != nullptr) *state = doc->sourceSecure;
  const Edr_CertInfo *info = doc->certInfo;
  // Without a security state or a record the call still succeeds, with the texts null and the
  // values 0.
  if (doc->sourceSecure == 0 || info == nullptr) return 0;
  for (int i = 0; i < 4; i++) {
    if (texts[i] == nullptr || info->texts[i] == nullptr) continue;
    if ((*texts[i] = ustrdup(info->texts[i])) == nullptr) {
      // Copies made before the failure are freed and cleared again, so the caller gets either all
      // the texts it asked for or none.
      for (int j = 0; j < i; j++)
        if (texts[j] != nullptr) {
          Pal_Mem_free(*texts[j]);
          *texts[j] = nullptr;
        }
      return kNoMemory;
    }
  }
  if (value1 != nullptr) *value1 = info->values[0];
  if (value2 != nullptr) *value2 = info->values[1];
  return 0;
}

// Takes no lock, so no other thread may be reading the record at that moment. The security state
// stays, and Edr_getCertInfo then reports it without texts.
void Edr_deleteCertInfo(Edr *doc) {
  if (doc == nullptr) return;
  freeCert(doc->certInfo);
  doc->certInfo = nullptr;
}

int Edr_isDefaultAttribute(Edr *doc, const char16_t *attribute) {
  if (doc == nullptr || attribute == nullptr) return 0;
  DocumentAgent *agent = Edr_getMatchedAgent(doc);
  if (agent == nullptr || agent->isAttribute == nullptr) return 0;
  // The agent's answer is turned round: an attribute it does not recognise gives 1. With no
  // matched agent, or one without this function, the answer above is 0.
  return agent->isAttribute(attribute) == 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------------------
// Embedded fonts.

long Edr_declareEmbeddedFont(Edr *doc, Font_Embedded *font) {
  if (doc == nullptr || font == nullptr) return kBadArgument;
  WriteGuard lock(doc);
  if (lock.error() != 0) return lock.error();
  if (doc->embeddedFontCount == doc->embeddedFontCapacity) {
    // The array starts at 8 entries and doubles whenever it is full, to 16, 32 and so on, so
    // adding fonts rarely has to move it.
    int32_t capacity = doc->embeddedFontCapacity == 0 ? kEmbeddedFontsInitial : doc->embeddedFontCapacity * 2;
    auto *grown = static_cast<Font_Embedded **>(
        Pal_Mem_realloc(doc->embeddedFonts, static_cast<size_t>(capacity) * sizeof(Font_Embedded *)));
    // The result is held apart from the document's pointer because a failed realloc leaves the old
    // array valid, and the document must keep it.
    if (grown == nullptr) return kNoMemory;
    doc->embeddedFonts = grown;
    doc->embeddedFontCapacity = capacity;
  }
  // The pointer itself is stored, not a copy of the font. Edr_undeclareEmbeddedFont later finds it
  // by this address and has it destroyed.
  doc->embeddedFonts[doc->embeddedFontCount++] = font;
  return 0;
}

long Edr_undeclareEmbeddedFont(Edr *doc, Font_Embedded *font) {
  if (doc == nullptr || font == nullptr) return kBadArgument;
  WriteGuard lock(doc, false);
  for (int32_t i = 0; i < doc->embeddedFontCount; i++) {
    if (doc->embeddedFonts[i] != font) continue;
    const Edr_PropertyServices *p = propertyServices();
    // Layout must drop the font before it is destroyed on the next lines, or it would be left
    // pointing at freed memory.
    if (p != nullptr && p->layoutFontRemove != nullptr) p->layoutFontRemove(doc, font);
    const Edr_DocumentServices *d = EDR_SERVICE(document);
    if (d != nullptr && d->fontEmbeddedDestroy != nullptr) d->fontEmbeddedDestroy(font);
    // Closes the gap and keeps the order of the rest. With 5 fonts and the one at index 1 removed,
    // 5 - 1 - 1 = 3 entries move down. A font that is not in the list changes nothing and still
    // returns 0.
    std::memmove(&doc->embeddedFonts[i], &doc->embeddedFonts[i + 1],
                 static_cast<size_t>(doc->embeddedFontCount - i - 1) * sizeof(Font_Embedded *));
    doc->embeddedFontCount--;
    return 0;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------------------
// Progress.

long Edr_setProgress(Edr *doc, Progress *progress) {
  if (doc == nullptr) return kBadArgument;
  Progress *ref = progress;
  // The new reference is taken before the old one is dropped, so setting the progress the document
  // already has does not end its life in between. The caller keeps its own reference.
  if (ref != nullptr) Progress_createReference(&ref);
  Progress *old;
  {
    DocMutex lock(doc);
    old = doc->progress;
    doc->progress = ref;
  }
  // Ties the progress to this document. Edr_clearProgress sets the id back to 0, the value
  // Edr_progressCallback takes as no document.
  if (ref != nullptr) Progress_setEdrId(ref, doc->id);
  if (old != nullptr) Progress_destroy(old);
  return 0;
}

long Edr_clearProgress(Edr *doc) {
  if (doc == nullptr) return kBadArgument;
  Progress *old;
  {
    DocMutex lock(doc);
    old = doc->progress;
    doc->progress = nullptr;
  }
  if (old != nullptr) {
    Progress_setEdrId(old, 0);
    Progress_destroy(old);
  }
  return 0;
}

// Goes from the id to a weak reference, from there to the document and then to its progress, and
// releases each on the way out. If any of them is missing the result is 0.
long Edr_progressCallback(WenaxContext *ctx, uint32_t documentId, uint64_t bytes, uint64_t maxDelta, int32_t phase,
                          void *key) {
  if (documentId == 0 || ctx == nullptr || ctx->docTracker == nullptr) return 0;
  Edr_WeakRef *weak = DocTracker_getEdrRefFromEdrId(ctx->docTracker, documentId);
  if (weak == nullptr) return 0;
  Edr *doc = nullptr;
  // Leaves doc null when the document is gone. Otherwise it yields a reference that keeps the
  // document alive during the callback and is given back by Edr_destroy below.
  Edr_WeakRef_getEdr(weak, &doc);
  long result = 0;
  if (doc != nullptr) {
    Progress *progress = nullptr;
    {
      DocMutex lock(doc);
      progress = doc->progress;
      // Taken under the mutex so that Edr_setProgress or Edr_clearProgress on another thread
      // cannot free the progress while it is in use. The callback then runs without the mutex.
      if (progress != nullptr) Progress_createReference(&progress);
    }
    if (progress != nullptr) {
      // Progress counts in 32 bits; the resource key only tells requests apart.
      auto narrow = [](uint64_t v) { return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v); };
      // Counts are capped and not cut: 3000000000 bytes are passed on as 2147483647 and do not
      // turn negative.
      result = Progress_callback(progress, narrow(bytes), narrow(maxDelta), phase,
                                 static_cast<int32_t>(reinterpret_cast<intptr_t>(key)));
      Progress_destroy(progress);
    }
    Edr_destroy(doc);
  }
  Edr_WeakRef_destroy(weak);
  return result;
}

// ---------------------------------------------------------------------------------------------------------
// Removable strings.

long Edr_getRemovableStrings(Edr *doc, Edr_RemovableString **list) {
  if (doc == nullptr || list == nullptr) return kBadArgument;
  const Edr_PropertyServices *p = propertyServices();
  // With no workbook service the call succeeds but leaves *list unwritten, as it does when the
  // document has no workbook. Callers should set it to null beforehand.
  if (p == nullptr || p->workbookTakeRemovableStrings == nullptr) return 0;
  // The write lock is needed because the strings are taken out of the workbook. The caller then
  // owns the list and passes it to Edr_restoreRemovableStrings or Edr_destroyRemovableStrings.
  WriteGuard lock(doc);
  if (lock.error() != 0) return lock.error();
  Edr_RemovableString *taken = nullptr;
  int hasWorkbook = 0;
  long err = p->workbookTakeRemovableStrings(doc, &hasWorkbook, &taken);
  if (err == 0 && hasWorkbook) *list = taken;
  return err;
}

// The list leaves the caller's hands whatever happens. Either the workbook accepts it, shown by a
// non-zero result, or it is destroyed here, which also covers a null document and a failed lock.
void Edr_restoreRemovableStrings(Edr *doc, Edr_RemovableString *list) {
  if (list == nullptr) return;
  const Edr_PropertyServices *p = propertyServices();
  bool given = false;
  if (doc != nullptr && p != nullptr && p->workbookRestoreRemovableStrings != nullptr) {
    WriteGuard lock(doc);
    if (lock.error() == 0) given = p->workbookRestoreRemovableStrings(doc, list) != 0;
  }
  if (!given) Edr_destroyRemovableStrings(&list);
}

void Edr_destroyRemovableStrings(Edr_RemovableString **list) {
  if (list == nullptr) return;
  for (Edr_RemovableString *n = *list; n != nullptr;) {
    // The link is read before its node is freed. The caller's pointer is cleared at the end, so a
    // second call finds nothing to do.
    Edr_RemovableString *next = n->next;
    Pal_Mem_free(n->string);
    Pal_Mem_free(n);
    n = next;
  }
  *list = nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// Tracked revisions and the document author.

long Edr_setTrackingRevisions(Edr *doc, int on) {
  if (doc == nullptr) return kBadArgument;
  doc->tracking = on;
  if (on) {
    navigateSelection(doc, kNavigateNone);
    // The display state is set before the layout runs so that the layout works with it. Switching
    // tracking off changes only the flag and leaves the displayed state alone.
    doc->trackDisplayState = 1;
    runPendingLayout(doc);
  }
  return 0;
}

int Edr_setTrackedRevisionsState(Edr *doc, int32_t state, int32_t navigation) {
  if (doc == nullptr) return 0;
  if (state == 0) {
    // Hiding revisions that are already hidden, while a current change exists, does nothing and
    // returns 0. Every other request for state 0 lays out again and returns 1, and the navigation
    // code is ignored.
    if (doc->trackDisplayState == 0 && doc->trackCurrentChange != nullptr) return 0;
    doc->trackDisplayState = 0;
    runPendingLayout(doc);
    return 1;
  }
  // The new state and the layout go ahead even when the move fails. The return value tells only
  // whether the navigation worked.
  bool navigated = navigateSelection(doc, navigation) == 0;
  doc->trackDisplayState = state;
  runPendingLayout(doc);
  return navigated ? 1 : 0;
}

// Hands out the stored id and then raises it: with 4 stored, the call returns 4 and leaves 5.
// Calling it just to look therefore uses up an id.
int32_t Edr_getNextChangeId(Edr *doc) { return doc != nullptr ? doc->trackNextChangeId++ : 0; }

int32_t Edr_getCurrentTrackedChangeId(Edr *doc) {
  if (doc == nullptr) return 0;
  // With no current change object the id stored in the document is used. Otherwise the id is
  // computed from the object's style.
  if (doc->trackCurrentChange == nullptr) return doc->trackCurrentChangeId;
  return trackedChangeNumber(doc, Edr_Style_PropertyType_WenaxChangeId);
}

uint32_t Edr_getCurrentTrackedChangeType(Edr *doc) {
  if (doc == nullptr || doc->trackCurrentChange == nullptr ||
      Edr_getObjectType(doc->trackCurrentChange) != Edr_ObjectType_Group)
    return 0;
  return Edr_getGroupData(doc->trackCurrentChange)->groupType;
}

// There is no stored value to fall back on here, so having no current change gives 0.
int32_t Edr_getCurrentTrackedChangeAuthorId(Edr *doc) {
  if (doc == nullptr) return 0;
  return trackedChangeNumber(doc, Edr_Style_PropertyType_WenaxAuthorId);
}

long Edr_getAuthorId(Edr *doc, int32_t *id) {
  if (doc == nullptr) return kBadArgument;
  if (id != nullptr) *id = doc->trackAuthorId;
  return 0;
}

// One name is stored under both the document and the annotation key. It belongs to the context and
// so applies to every document that uses it.
long Edr_setDocumentAuthor(WenaxContext *ctx, const char *author) {
  if (ctx == nullptr) return kBadArgument;
  Pal_Properties_setStringChar(ctx, ctx->properties, kDocumentAuthorKey, author, 1);
  Pal_Properties_setStringChar(ctx, ctx->properties, kAnnotationAuthorKey, author, 1);
  return 0;
}

long Edr_getDocumentAuthor(WenaxContext *ctx, char **copy) {
  if (copy == nullptr) return kBadArgument;
  *copy = nullptr;
  if (ctx == nullptr) return kBadArgument;
  *copy = Pal_Properties_getStringChar(ctx, ctx->properties, kDocumentAuthorKey, kDefaultAuthor);
  // The default author stands in when none was set, so a null result here is reported as a failed
  // allocation and not as a missing name.
  return *copy != nullptr ? 0 : kNoMemory;
}
