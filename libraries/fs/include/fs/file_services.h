// Services over the File API: unique temporary files, a plain copy and a whole read into memory, path
// clean-up, requests whose answer is read as a file, the content-check hooks an embedder installs, and
// two UTF-16 text helpers of the importers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fs/file.h"

struct WenaxContext;
struct Url;
struct Multipart_Part;

// Temporary files. The base URL is "file://localhost" and the "FileTemporaryPath" directory ("/tmp/" when
// unset); 775 without a context or result slot.
long File_getBaseTempUrl(WenaxContext *ctx, char16_t **url);
// Creates a new empty file, readable and writable by its owner only, with an unpredictable name made of
// the prefix and hexadecimal digits in the directory (else "Vorlix_settingsPath"; 1 when neither is set),
// and hands out its URL. The name is taken exclusively, so no other file is ever opened in its place.
// 16 for a prefix that holds a path separator, 769 for a directory that is not on the disk, 915 when no
// free name is found.
long File_getTempUrl(WenaxContext *ctx, const char16_t *directory, const char16_t *prefix, Url **url);

// Copies through the File API to a "file" URL (769 for another target, 16 for a NULL URL).
long File_simpleCopy(WenaxContext *ctx, const Url *from, const Url *to);
// The whole content in a new buffer owned by the caller; an empty file gives NULL and 0.
long File_readFileIntoMemory(WenaxContext *ctx, const Url *url, uint8_t **data, uint32_t *length);

// Path clean-up flags.
constexpr uint32_t File_FixPath_Absolute = 0x1;      // a path not starting with "/" gets one
constexpr uint32_t File_FixPath_Backslashes = 0x2;   // every backslash becomes "/"
constexpr uint32_t File_FixPath_Collapse = 0x4;      // runs of "/" become one; a leading "//" stays
constexpr uint32_t File_FixPath_DropTrailing = 0x8;  // a final "/" goes
// A cleaned copy of the path, as UTF-16 or UTF-8; NULL when memory runs out. The caller frees it.
char16_t *File_fixPath(WenaxContext *ctx, const char16_t *path, uint32_t flags);
char *File_fixPathUtf8(WenaxContext *ctx, const char16_t *path, uint32_t flags);

// Requests. URL, headers and bodies are UTF-8; the answer's bytes come back NUL-terminated in *text when
// text is given. With a status slot the status is checked: 401 gives 776, 404 812, 500 778, 503 777 and
// any other failure 811.
// File_postCommandWithMethod takes over body (an engine heap string); parts, when given, are posted
// instead of it, and a non-NULL override selects the "other" method. 200 and 201 succeed.
long File_postCommand(WenaxContext *ctx, const char *url, const char *headers, const Multipart_Part *parts,
                      int32_t *status, char **text, uint32_t *length, int32_t *extra);
long File_postCommandWithMethod(WenaxContext *ctx, const char *methodOverride, const char *url, const char *headers,
                                char *body, const Multipart_Part *parts, int32_t *status, char **text, uint32_t *length,
                                int32_t *extra);
// Sends the body (copied; the caller keeps it) with its content type as a POST, else uses method (0 GET,
// 1 POST, 2 other). 200, 204 and 308 succeed. With headerName and headerValue the answer's header of that
// name comes back in a new string.
long File_sendRequest(WenaxContext *ctx, uint32_t method, const char *url, const char *headers, const char *contentType,
                      const uint8_t *body, uint32_t bodyLength, int32_t *status, char **text, uint32_t *length,
                      const char *headerName, char **headerValue);

// Content-check hooks. The first call makes the context's record, every call sets all seven fields; a NULL
// context does nothing. Finalising frees the record and userData (an engine heap block or NULL).
long AntiVirus_initialise(WenaxContext *ctx, void *(*createHandle)(void *, void *, void *, void *),
                          long (*setContentCheck)(void *, void *, int),
                          long (*validateContent)(void *, void *, File *, const uint8_t *, size_t *),
                          void (*readDone)(void *, void *, size_t), void (*setPos)(void *, void *, uint64_t),
                          void (*destroyHandle)(void *, void *), void *userData);
void AntiVirus_finalise(WenaxContext *ctx);
// Forwarders: each answers 0 (or NULL) without a context, a record or the hook.
void *AntiVirus_createHandle(WenaxContext *ctx, void *a, void *b, void *c);
long AntiVirus_setContentCheck(WenaxContext *ctx, void *handle, int mode);
long AntiVirus_validateContent(WenaxContext *ctx, void *handle, File *file, const uint8_t *window, size_t *got);
long AntiVirus_readDone(WenaxContext *ctx, void *handle, size_t consumed);
long AntiVirus_setPos(WenaxContext *ctx, void *handle, uint64_t position);
long AntiVirus_destroyHandle(WenaxContext *ctx, void *handle);
// Tells the hooks what content the file should hold (1 for HTML and text); 0 without a handle.
long File_setContentCheck(File *file, int mode);

// The value of a decimal number at the start of a UTF-16 text: sign, digits, fraction and an exponent that
// may carry a fraction itself; parsing stops at the first character that does not fit. 0 for NULL.
double utof(const char16_t *text);
// The first place within the first count units of text where the patternLength bytes of pattern match
// unit by unit (bytes above 0x7F never match); NULL when there is none; text itself when text or pattern
// is NULL or patternLength is 0. The text's terminator ends the search early.
const char16_t *ustrnstrchar(const char16_t *text, size_t count, const char *pattern, size_t patternLength);
