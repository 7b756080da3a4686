// The import context of OOXML and OpenDocument packages: opens the file as a package or, when it is an
// encrypted container, unlocks it with the default password or with passwords asked of the user, and
// carries the tag-name dictionaries, the document's MIME code and the SmartArt reader's objects.
#pragma once

#include <cstdint>

#include "xml/ooxml_tags.h"

struct WenaxContext;
struct File;
struct Opc;
struct Edr;
struct Edr_Object;
struct ArrayListStruct;

// The user cancelled the password request.
constexpr long Ooxml_Err_PasswordCancelled = 0x7608;  // 30216

struct Drml_Parser;

// Filled by the SmartArt reader: an owned block, the reader's own state, and the document objects it made
// (claimed handles). The importer's scan of a part before it is parsed marks which of its graphic frames show
// a diagram; the graphic frames advance through the marks as they end, and the one being converted keeps its
// transform here for the diagram's shapes.
struct Ooxml_SmartArtInfo {
  void *block;
  void *reader;
  Edr_Object **objects;
  uint64_t count;
  uint64_t capacity;
  // One entry per graphic frame of the part in document order, non-zero for a frame showing a diagram; owned.
  uint8_t *frames;
  uint32_t frameCount;
  uint32_t nextFrame;
  // Set from the start to the end of a graphic frame showing a diagram, whose element frame is kept.
  uint32_t active;
  Drml_Parser *frame;
  // That graphic frame's transform: a flip value word (0 for none), the rotation as written (60,000ths of a
  // degree), and its box as a client anchor or as a child anchor (16.16 inches).
  uint16_t flip;
  int32_t rotation;
  int32_t clientPosition[2];
  int32_t clientSize[2];
  uint32_t clientAnchor;
  int32_t childPosition[2];
  int32_t childSize[2];
};

struct Ooxml_Context {
  WenaxContext *context;
  Opc *package;
  Edr *document;
  void *userData;
  ArrayListStruct *list;
  File *file;
  Ooxml_TagNameList dictionaries[Ooxml_NamespaceCount];
  int32_t mimeCode;
  Ooxml_SmartArtInfo *smartArt;
  int32_t odf;
  // The major version of the application that wrote the package (the AppVersion of its extended
  // properties); 0 until an importer reads it.
  int32_t appVersion;
};

// Opens *file as a package, decrypting it when it is an encrypted container. On the encrypted road the
// caller's file passes to the container and *file receives the file opened on the decrypted package.
// 30216 when the user cancels, 39681 after the fifth wrong password, 51 when the thread is stopped.
long Ooxml_Context_create(WenaxContext *ctx, File **file, Edr *document, void *userData, Ooxml_Context **out);
// NULL is ignored.
void Ooxml_Context_destroy(Ooxml_Context *context);
// Reads the application version from the package's extended properties into appVersion; a package without
// them, or whose part cannot be read, keeps 0.
void Ooxml_Context_readAppVersion(Ooxml_Context *context);
long Ooxml_Context_addSmartArtObj(Ooxml_Context *context, Edr_Object *object);
void Ooxml_Context_releaseSmartArtInfo(Ooxml_Context *context);
