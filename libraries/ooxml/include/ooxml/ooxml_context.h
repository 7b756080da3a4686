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

// Filled by the SmartArt reader: an owned block, the reader's own state, and the document objects it made
// (claimed handles).
struct Ooxml_SmartArtInfo {
  void *block;
  void *reader;
  Edr_Object **objects;
  uint64_t count;
  uint64_t capacity;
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
};

// Opens *file as a package, decrypting it when it is an encrypted container. On the encrypted road the
// caller's file passes to the container and *file receives the file opened on the decrypted package.
// 30216 when the user cancels, 39681 after the fifth wrong password, 51 when the thread is stopped.
long Ooxml_Context_create(WenaxContext *ctx, File **file, Edr *document, void *userData, Ooxml_Context **out);
// NULL is ignored.
void Ooxml_Context_destroy(Ooxml_Context *context);
long Ooxml_Context_addSmartArtObj(Ooxml_Context *context, Edr_Object *object);
void Ooxml_Context_releaseSmartArtInfo(Ooxml_Context *context);
