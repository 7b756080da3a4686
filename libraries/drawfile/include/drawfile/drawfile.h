// The Draw-file importer: a vector drawing of little-endian objects in Draw units (1/640 point, y up) read
// object by object into one page group of the document model, holding per text, path and JPEG picture a
// position style object and a styled group with the object's content. Fonts named in the file are mapped to
// standard families; sprites, text areas and objects of unknown types are passed over.
#pragma once

#include <cstdint>

struct WenaxContext;
struct File;
struct Edr;
struct Edr_Object;

// Error codes of the importer.
constexpr long DrawFile_Err_NoMemory = 1;
constexpr long DrawFile_Err_BadArgument = 8;
constexpr long DrawFile_Err_BadMagic = 13568;    // the file does not start with "Draw"
constexpr long DrawFile_Err_NewVersion = 13569;  // a major format version above 201
constexpr long DrawFile_Err_BadPathTag = 13570;  // a path component tag other than 0, 2, 5, 6 and 8
constexpr long DrawFile_Err_TooDeep = 13571;     // groups and tagged objects nested beyond the limit
constexpr long DrawFile_Err_Truncated = 13572;   // the file or an object ends where more bytes are needed

// The newest major format version read.
constexpr uint32_t DrawFile_MaxVersion = 201;

// How deep groups and tagged objects may nest, with the property that changes it: each level is a call
// of the object reader, so a file of nothing but nested groups would otherwise recurse without bound.
constexpr uint64_t DrawFile_DefaultMaxNesting = 64;
constexpr const char *DrawFile_MaxNestingKey = "DrawFile_MaxNesting";

// Reads the open file from its current position (its start) and adds the page group as the last child of
// parent. The file stays the caller's. Returns 0 or the first error; what was added before it stays in the
// document.
long DrawFile_translate(WenaxContext *ctx, File *file, Edr *document, Edr_Object *parent);
