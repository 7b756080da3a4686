// Saving a document loaded from a DOC file back as a DOC file, and the carry-over data the import leaves
// for it on the root group and on every paragraph group.
#pragma once

#include <cstdint>

struct WenaxContext;
struct Edr;
struct Edr_Object;
struct Url;
struct Word_Edit;
struct Wordml_Stsh;
struct FontEntry;
struct ListDefinition;
struct Export_Lst;
struct Ole_docFile;

// The DOC save-as callback that the import installs.
long Export_save(WenaxContext *ctx, Edr *document, const Url *url);

// The source's wIdent of a Word 97 and of a Word 6/95 file.
constexpr uint16_t kWIdentWord97 = 0xA5EC;
constexpr uint16_t kWIdentWord6 = 0xA5DC;

// One style of the source style sheet: the references of the rules made from its paragraph and its
// character properties (0 when none), its name, sti (4095 for an empty slot) and base style.
struct Export_Style {
  int32_t paragraphRule;
  int32_t textRule;
  char16_t *name;  // owned
  int32_t sti;
  int32_t istdBase;
};

// The document's carry-over record on the root group.
struct Export_PrivData {
  // The source's font table, taken over from the reader.
  FontEntry *fonts;
  int32_t fontCount;
  // The reader's list definitions, taken over.
  ListDefinition *lists;
  int32_t listCount;
  Export_Style *styleTable;
  int32_t styleCount;
  int32_t istdMaxFixedWhenSaved;
  // The document style sheet the import made and the counter of the style names past its own.
  Wordml_Stsh *styles;
  // The editing context of the DOC editing callbacks.
  Word_Edit *edit;
  uint16_t wIdent;
  uint16_t lidFE;
  uint16_t nFib;
  uint8_t fFarEast;
  // The source's document protection, written back by the save.
  int32_t lKeyProtDoc;
  uint8_t fProtEnabled;
  uint8_t fLockRev;
  uint8_t fLockAtn;
  // The source's Office Art data in its table stream (a Word 97 source's; 0 otherwise).
  uint32_t fcDggInfo;
  uint32_t lcbDggInfo;
};

void Export_releasePrivData(void *privData);
// "... %d fonts, %d level lists, styles:" then " name=paragraph/text" for every named style; the caller
// frees it.
char *Export_dumpPrivData(void *privData, Edr_Object *object);

// The carry-over record of one paragraph group.
struct Export_ParagraphPrivData {
  Export_Lst *list;  // owned; null outside lists
  int32_t sti;       // 4094 stands in for 4095
  char16_t *name;    // owned
  uint8_t pcHorz;
  uint8_t pcVert;
  int16_t dxaAbs;
  int16_t dyaAbs;
  uint8_t outlineLevel;
  int32_t outlineLevelGiven;
};

void Export_releaseParagraphPrivData(void *data);
// A deep copy without the frame position; 0 or 1 (*copy stays null).
long Export_copyParagraphPrivData(void *data, void **copy);
char *Export_dumpParagraphPrivData(void *data, Edr_Object *object);
// What a save needs of a bookmark whose anchor group cannot hold its end, an end at or past the mark of the
// paragraph where the anchor opened: the bookmark's number of characters in the source.
struct Export_AnchorPrivData {
  int32_t length;
};

void Export_releaseAnchorPrivData(void *data);
long Export_copyAnchorPrivData(void *data, void **copy);
char *Export_dumpAnchorPrivData(void *data, Edr_Object *object);

// A section's header and footer stories that it does not show, for a save to keep them: the master-page ids
// of the even ones without facing pages and of the first-page ones without a title page, 0 for none, in the
// order of the master-page ids (even header, even footer, odd header, odd footer, first header, first footer).
struct Export_SectionPrivData {
  int32_t unusedIds[6];
};

void Export_releaseSectionPrivData(void *data);
long Export_copySectionPrivData(void *data, void **copy);
char *Export_dumpSectionPrivData(void *data, Edr_Object *object);

// Destroys the paragraph's list record and clears it (the editing's removal of a paragraph's list copy).
long Export_removeParagraphList(Edr *document, Edr_Object *paragraph, void *data);

// Copies every entry of the source storage into the output storage but the root streams the save rebuilds
// ("WordDocument", "0Table", "1Table", "Data" in any case and, from a Word 6/95 source, its summary
// information), storages with their class ids. A read failure fails the copy.
long copyOleDirectory(const Export_PrivData *privData, Ole_docFile *sourceDoc, int32_t sourceStorage,
                      Ole_docFile *outputDoc, int32_t outputStorage);
