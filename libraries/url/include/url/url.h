// URLs: parsing UTF-16 text into segments, composing, resolving, comparing, hash keys, request data,
// archive-access objects and the packed single-block form.
//
// A URL is one heap block owned by whoever made it and freed with Url_destroy. It comes in two forms:
// the unpacked record below, which every editing operation works on, and a packed block written by
// Url_copyPacked in which the document model keeps hyperlinks. The first word of both forms is the flag
// word, and bit 31 tells them apart. Operations that read only (composition, comparison, copying, the
// getters) accept either form; operations that edit expect an unpacked URL.
#pragma once

#include <cstddef>
#include <cstdint>

struct WenaxContext;

// Scheme indices: the row numbers of Url_knownSchemes, and 23 for any other scheme.
enum : uint32_t {
  Url_Scheme_None = 0,
  Url_Scheme_About = 1,
  Url_Scheme_Cid = 2,
  Url_Scheme_File = 3,
  Url_Scheme_Ftp = 4,
  Url_Scheme_Http = 5,
  Url_Scheme_Https = 6,
  Url_Scheme_Dropbox = 7,
  Url_Scheme_GoogleDocs = 8,
  Url_Scheme_BoxDotNet = 9,
  Url_Scheme_Tolvarin = 10,
  Url_Scheme_Imap = 11,
  Url_Scheme_JavaScript = 12,
  Url_Scheme_Mailto = 13,
  Url_Scheme_Mms = 14,
  Url_Scheme_Ram = 15,
  Url_Scheme_Tel = 16,
  Url_Scheme_Rom = 17,
  Url_Scheme_Pack = 18,
  Url_Scheme_Widget = 19,
  Url_Scheme_Sqlite = 20,
  Url_Scheme_Wmm = 21,
  Url_Scheme_Pop = 22,
  Url_Scheme_Other = 23,
};
typedef uint32_t Url_Scheme;

// Url_SegmentMask: which segments composition, extraction, editing and presence tests mean.
enum : uint32_t {
  Url_Segment_Scheme = 1,
  Url_Segment_Authority = 2,
  Url_Segment_Path = 4,
  Url_Segment_Query = 8,
  Url_Segment_Fragment = 16,
  Url_Segment_RequestBody = 32,   // Url_getSegmentsPresent only
  Url_Segment_DoubleSlash = 64,   // Url_toString only: "//" at the authority's place when none is written
  Url_Segment_DecodedPath = 128,  // Url_extractSegment only: the path, percent-decoded
  Url_Segment_All = 31,
};
typedef uint32_t Url_SegmentMask;

// Request methods kept in flag bits 14 and 15.
enum : uint32_t {
  Url_Method_Get = 0,
  Url_Method_Post = 1,
  Url_Method_Other = 2,
};

// Error codes. Out of memory, a packed URL where an unpacked one is needed and a bad argument are the
// runtime's shared codes 1, 8 and 16.
constexpr long Url_Err_NoMemory = 1;
constexpr long Url_Err_Packed = 8;
constexpr long Url_Err_TooLong = 9;  // a new path extension longer than the old one
constexpr long Url_Err_BadArgument = 16;
constexpr long Url_Err_BadPort = 0x500;

// Flag word of the unpacked form.
constexpr uint32_t Url_Flag_CacheRuleMask = 0x0000000Fu;
constexpr uint32_t Url_Flag_Private = 0x00000010u;
constexpr uint32_t Url_Flag_SchemeShift = 5;
constexpr uint32_t Url_Flag_SchemeMask = 0x000003E0u;
constexpr uint32_t Url_Flag_OtherMethod = 0x00004000u;
constexpr uint32_t Url_Flag_HasBody = 0x00008000u;
constexpr uint32_t Url_Flag_Packed = 0x80000000u;

// An object of the file system that serves a URL whatever its scheme (an encrypted container, for
// example). The owner embeds this record at the start of its object; a URL holds one counted reference.
struct Url_ArchiveInfo {
  void (*addReference)(Url_ArchiveInfo *object);
  void (*dropReference)(Url_ArchiveInfo *object);
  uint32_t fileSystemSlot;
};

// A file whose contents go into the request body at offset when the request is sent. The list and its
// names are engine heap blocks owned by the URL that holds them.
struct Url_FileData {
  char16_t *name;
  uint16_t offset;
  Url_FileData *next;
};

// The unpacked form.
struct Url {
  uint32_t flags;
  uint32_t hashKey;  // see Url_cmpEquivalent
  Url_ArchiveInfo *archiveInfo;
  char16_t *schemeText;  // only read when the scheme index is 23
  char16_t *authority;   // NULL when the URL has no "//" part
  char16_t *path;        // possibly empty
  char16_t *query;       // NULL when there is no '?'
  char16_t *fragment;    // NULL when there is no '#'
  char *referer;         // ISO-8859-1
  char *headers;         // lines "name: value" each ended by CR LF
  uint8_t *requestBody;
  uint32_t requestBodyLength;
  Url_FileData *fileData;
  void *identifier;  // the creator's own value, never interpreted here
};

struct Url_SchemeInfo {
  const char16_t *name;
  uint32_t length;
  int hierarchical;
};
constexpr int Url_knownSchemeCount = 23;
extern const Url_SchemeInfo Url_knownSchemes[Url_knownSchemeCount];

// Creation and destruction. The creators answer NULL when memory runs out or the text is longer than
// the library accepts. A NULL text gives a URL with no scheme and an empty path.
Url *Url_create(const char16_t *text);
Url *Url_createPrivate(const char16_t *text);
Url *Url_createPrivateRaw(const char16_t *text);
Url *Url_createFromUtf8(const char *text8);
Url *Url_createFromUserInput(const char16_t *text);
// strict keeps the whole rest of an opaque scheme as the path; typed accepts what people type.
Url *Url_createInternal(const char16_t *text, int strict, int typed);
Url *Url_resolveDependent(WenaxContext *unused, const char16_t *relative, const Url *base);
Url *Url_resolve(const Url *base, const Url *reference);
Url *Url_copy(const Url *url);
Url *Url_copyPacked(const Url *url);
size_t Url_getPackedSize(const Url *url);
// Writes the packed form of url into dst, a block of Url_getPackedSize(url) bytes aligned like any
// heap block; the result is dst seen as a URL.
Url *Url_pack(void *dst, const Url *url);
void Url_destroy(Url *url);
void Url_clearElements(Url *url);
void Url_swap(Url *a, Url *b);
long Url_copyLocationFromUrl(Url *dst, const Url *src);
// Register and unregister the "%U" conversion, which prints a URL's full text in ISO-8859-1.
long Url_initialise(void);
void Url_finalise(void);

// Text and segments.
char16_t *Url_toString(const Url *url, Url_SegmentMask mask);
char *Url_toUtf8String(const Url *url, Url_SegmentMask mask);
Url_Scheme Url_getScheme(const Url *url);
long Url_setScheme(Url *url, Url_Scheme scheme);
// 1 with a new copy (NULL when the segment is absent), 0 for another bit or no memory.
int Url_extractSegment(const Url *url, Url_SegmentMask bit, char16_t **out);
int Url_extractSegmentStr(const Url *url, Url_SegmentMask bit, char **out);
// 1 on success, 0 for another bit, a packed URL or no memory.
int Url_alterSegment(Url *url, Url_SegmentMask bit, const char16_t *value);
Url_SegmentMask Url_getSegmentsPresent(const Url *url);
long Url_ensureTrailingSlash(Url *url);
void Url_replaceSlashes(char16_t *s);
// Each requested string is handed over (NULL when that part is absent); port 0 means none.
long Url_splitAuthority(const Url *url, char16_t **user, char16_t **password, char16_t **host, uint16_t *port);
// Each NULL argument keeps the current part.
long Url_alterAuthority(Url *url, const char16_t *user, const char16_t *password, const char16_t *host,
                        const char16_t *port);
long Url_getPathBasename(const Url *url, char16_t **out);
long Url_getPathExtension(const Url *url, char16_t **out);
long Url_setPathExtension(Url *url, const char16_t *extension);
int Url_pathHasExtension(const Url *url, const char16_t *extension);
int Url_pathContainsExtension(const Url *url, const char16_t *extension);
// Typed input only: makes the text safe to send, dropping control characters.
long Url_percentEncode(const char16_t *text, char16_t **out);

// Comparison. Url_cmp orders NULL first; Url_cmpEquivalent ignores the fragment and tests the hash keys
// first, which differ whenever the URLs do on scheme, authority, path or query.
int Url_cmp(const Url *a, const Url *b, Url_SegmentMask mask);
int Url_cmpEquivalent(const Url *a, const Url *b);
int Url_isWithinHierarchy(const Url *base, const Url *url);

// Request data and attributes.
void Url_setCacheRule(Url *url, uint32_t rule);
uint32_t Url_getCacheRule(const Url *url);
void Url_setPrivacyRule(Url *url, uint32_t rule);
uint32_t Url_getPrivacyRule(const Url *url);
void Url_setMethod(Url *url, uint32_t method);
uint32_t Url_getMethod(const Url *url);
// Takes the header block and the body; a zero length frees the body.
void Url_setPostBuffer(Url *url, void *unused, char *headers, uint8_t *body, uint32_t length);
void Url_setRequestBody(Url *url, uint8_t *body, uint32_t length);
int Url_getPostBuffer(const Url *url, void *unused, const char **headers, const uint8_t **body, uint32_t *length);
long Url_addHeaders(Url *url, const char *lines);
long Url_addHeadersLowPriority(Url *url, const char *lines);
const char *Url_getHeader(const Url *url);
void Url_setReferer(Url *url, char *referer);
const char *Url_getReferer(const Url *url);
long Url_setRefererFromUrl(Url *url, const Url *source, WenaxContext *ctx);
long Url_copyReferer(Url *dst, const Url *src);
void Url_setFileData(Url *url, Url_FileData *list);
const Url_FileData *Url_getFileData(const Url *url);
void Url_setArchiveInfo(Url *url, Url_ArchiveInfo *object);
long Url_getArchiveInfo(const Url *url, Url_ArchiveInfo **out);
void Url_setIdentifier(Url *url, void *identifier);
void *Url_getIdentifier(const Url *url);
size_t Url_getMemoryUsed(const Url *url);
