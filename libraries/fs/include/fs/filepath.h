// Paths and file URLs: a path turned into a "file" URL, and 8-bit helpers over paths and URL-like names.
//
// Results that point into the argument point into the caller's string; an optional length out-parameter
// (NULL allowed) is set to 0 first. New strings come from the engine heap and belong to the caller.
#pragma once

#include <cstddef>
#include <cstdint>

struct Url;
struct WenaxContext;

// Path to URL: with allowSchemes, a path that already starts with a known scheme is parsed as it stands;
// otherwise "file://localhost/" (or "file://root/" with root) goes before it, with '%', '?', '#' and
// space escaped. 1 when out of memory, else the conversion's error code.
long Url_fromFilenameRoot(const char *path, Url **url, int allowSchemes, int root);
long Url_fromFilename(const char *path, Url **url, int allowSchemes);
long Url_fromUtf16Filename(const char16_t *path, Url **url, int allowSchemes);

const char *FilePath_getExtension(const char *path, size_t *length);
const char *FilePath_getName(const char *path, size_t *length);
int FilePath_isHttp(const char *name);
const char *FilePath_getPath(const char *name, size_t *offset);
const char *FilePath_getAuthority(const char *name, size_t *length);
// parent 0: the last component; 1: the one before it.
const char *FilePath_getDirectory(const char *path, int parent, size_t *length);
const char *FilePath_upDirectory(const char *path, int levels, size_t *offset);
const char *FilePath_getEnumeration(const char *path, size_t *length);
int FilePath_isFilenameValid(const char *name);
int FilePath_compare(const char *a, const char *b);
int FilePath_isParent(const char *path, const char *directory, const char **remainder);
void FilePath_normaliseSlash(char *path);
// In place on the path part; with add the buffer must hold one byte more. Returns the new end.
char *FilePath_terminalSlash(char *path, int add);
// The pieces up to a NULL one, joined by single '/'.
char *FilePath_concat(const char *first, ...);
char *FilePath_percentEncode(const char *name);
char *FilePath_percentUnencode(const char *text);
char16_t *FilePath_percentUnencodeUnicode(const char16_t *text, WenaxContext *ctx);
char *FilePath_googleDocsStandardPath(const char *url, const char *kind, const char *name, const char *resourceId);
int FilePath_isGoogledocsResourceId(const char *text);
int FilePath_isPop(const char *name, int *flag);
int FilePath_isImap(const char *name, int *flag);
int FilePath_isDropbox(const char *name);
int FilePath_isOfficeTolvarin(const char *name);
int FilePath_isGoogledocs(const char *name);
int FilePath_isBoxdotnet(const char *name);
int FilePath_getPathLevel(const char *path);
// 0xRRGGBB for a document type.
uint32_t FilePath_fileColourCode(int type);
int FilePath_formatFileSize(char *buffer, size_t size, uint32_t bytes);
int FilePath_formatFileSize64(char *buffer, size_t size, uint64_t bytes);

extern const char fileSizeFormat_B[];
extern const char fileSizeFormat_KB[];
extern const char fileSizeFormat_MB[];
extern const char fileSizeFormat_GB[];
