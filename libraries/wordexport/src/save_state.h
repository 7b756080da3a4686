// The state of one save: the document, both packages and the records the part writers read.
#pragma once

#include <cstdint>

#include "pal/mem.h"

struct WenaxContext;
struct Edr;
struct Url;
struct Opc;
struct Opc_Rels;
struct Styles;
struct Numbering;
struct Settings;
struct Theme;
struct Edr_StyleSheet;

// Strings the model hands out (UTF-16 and UTF-8), freed with their holder.
struct Export_U16 {
  char16_t *text = nullptr;
  Export_U16() = default;
  Export_U16(const Export_U16 &) = delete;
  Export_U16 &operator=(const Export_U16 &) = delete;
  ~Export_U16() { Pal_Mem_free(text); }
};
struct Export_U8 {
  char *text = nullptr;
  Export_U8() = default;
  Export_U8(const Export_U8 &) = delete;
  Export_U8 &operator=(const Export_U8 &) = delete;
  ~Export_U8() { Pal_Mem_free(text); }
};

struct Export_SaveState {
  Edr *document;
  WenaxContext *context;
  Url *sourceUrl;
  Url *destinationUrl;
  Opc *sourcePackage;
  Opc *targetPackage;
  char **imageNames;
  char **imageMediaTypes;
  int32_t imageCount;
  Styles *styles;
  Numbering *numbering;
  Settings *settings;
  Theme *theme;
  Edr_StyleSheet *sheet;  // the document's style sheet (background, master pages)
  int32_t fileType;        // the document's MIME code
  int32_t trackRevisions;  // the document records tracked changes
  int32_t trackChangesFeature;
};

// Writes the main part, created under its source name, with its new relationship set (for relationships
// the writer adds) and the source set (for finding existing ones).
typedef long (*Export_MainPartWriter)(Export_SaveState *state, const char16_t *partName, Opc_Rels *targetRels,
                                      Opc_Rels *sourceRels);

// The WordprocessingML target package from the source: the parts the model owns written anew by the
// given main-part writer and the part writers, every other part copied with its relationships.
long generatePackageWith(Export_SaveState *state, Export_MainPartWriter writeMainPart);

// Names a part added beside the main part (the main part's name up to its last "/", then the file name)
// and adds an internal relationship of the given type to it, under a new id, to the target main-part set
// and to the editable source set, so that the writers find it in both. The name is a new Pal_Mem string in
// *newPartName. 16 for a null argument; package errors pass through.
long addNewPartRelationships(const char16_t *mainPartName, const char16_t *fileName, const char16_t *relationshipType,
                             char16_t **newPartName, Opc_Rels *sourceRels, Opc_Rels *targetRels);

// A whole save of a WordprocessingML document to the URL: the source package reopened (decrypted with the
// source password when it has one), the target written with the given main-part writer, and encrypted
// with the destination password when one is set. 16 for a null argument; 9 when the root carries no
// word-processing record or one without styles or settings.
long saveWith(WenaxContext *ctx, Edr *document, const Url *url, Export_MainPartWriter writeMainPart);

// The main part written by the document walk.
long Export_writeMainPart(Export_SaveState *state, const char16_t *partName, Opc_Rels *targetRels,
                          Opc_Rels *sourceRels);
