// File types: the small integers that name the kind of a file, with the constant table that ties
// extensions, MIME types and types together and the list of types learnt at run time.
#pragma once

#include <cstddef>
#include <cstdint>

struct File;
struct Url;

constexpr int32_t File_Type_Undetermined = 0;
constexpr int32_t File_Type_Unknown = 69;  // "application/octet-stream"
constexpr int32_t File_Type_FirstLearnt = 70;

struct File_TypeRow {
  char extension[12];  // lower case; empty for a row without extension
  const char16_t *mime;
  uint32_t type;
};
constexpr int File_typeRowCount = 98;
extern const File_TypeRow File_typeTable[File_typeRowCount];

// Type of a UTF-16 name or path by its extension; *mime (may be NULL) points into the table or the
// learnt list and is never freed by the caller.
int32_t File_getTypeFromFileExtension(const char16_t *name, const char16_t **mime);
// The same for a URL's path; 1 when the path cannot be taken.
long File_getTypeFromUrl(const Url *url, const char16_t **mime, int32_t *type);
int32_t File_getTypeFromMimeString(const char16_t *mime, size_t length);
// NULL when the type has no MIME type.
long File_getMimeStringFromType(int32_t type, const char16_t **mime);
const char *File_getFileExtensionFromType(int32_t type);
int32_t File_getTypeFromFile(File *file, const char16_t **mime);
// Cached in the handle after the first call; 1 when the URL's path cannot be taken.
long File_getType(File *file, const char16_t **mime, int32_t *type);
int File_getCategoryFromLocationType(int locationType);
