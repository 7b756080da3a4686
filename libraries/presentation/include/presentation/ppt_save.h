// Saving an imported PPT presentation as a PPT file again: the state of one save, the save-as callback, the
// record helpers the slide writer shares, and the re-encoding of slide-list texts from the model.
#pragma once

#include <cstddef>
#include <cstdint>

#include "presentation/ppt.h"
#include "presentation/ppt_text.h"
#include "vml/escher_record.h"

struct Edr;
struct Edr_Object;
struct File;
struct Ole_docFile;
struct Ole_stream;
struct Url;
struct WenaxContext;
struct PPT_FontEntry;
struct PPT_SlideWriter;
struct Escher_Iterator;

namespace ppt_save_err {
constexpr long kTooManyTexts = 17;   // a slide of the source slide list with more than eight texts, or texts
                                     // with no TextHeaderAtom before them, or a slide list cut short
constexpr long kNoSlideRecord = 19;  // a section whose persist reference names no slide of the slide list
constexpr long kColourKind = 8;      // a text colour of neither the index nor the RGB kind
constexpr long kFileError = 2;       // the temporary file beside the target could not be made or put in place
constexpr long kTableFull = 17;      // more shapes written than counted, or a record buffer that cannot grow
constexpr long kNoShapeType = 19;    // a new shape whose group type names no Office Art shape type
constexpr long kStoreOverrun = 14854;  // a picture store whose records overrun it
}  // namespace ppt_save_err

// The persist directory counts the offsets of one entry in 12 bits.
constexpr uint32_t PPT_MaxDirectoryRun = 0xFFF;
// The size of the blocks that records and streams are copied in.
constexpr uint32_t PPT_CopyBlock = 4096;
// The most bytes one encoded paragraph or character style takes.
constexpr size_t PPT_MaxParaStyleBytes = 32;
constexpr size_t PPT_MaxCharStyleBytes = 18;

// A text of the source slide list: the text entry with where its TextSpecialInfoAtom and TextRulerAtom
// records began in the source stream (0 for none), and where each of its InteractiveInfo and
// TextInteractiveInfoAtom records began, in source order.
struct PPT_SlideText {
  PPT_TextEntry entry;
  uint32_t specialInfoOffset;
  uint32_t rulerOffset;
  uint32_t *interactiveOffsets;
  uint32_t interactiveCount;
  uint32_t interactiveCapacity;
};

// One SlidePersistAtom of the source slide list with its texts.
struct PPT_SlideListRecord {
  PPT_SlidePersistAtom persist;
  uint32_t textCount;
  PPT_SlideText texts[8];
  PPT_SlideListRecord *next;
};

// One section of the document as the save sees it.
struct PPT_SaveSection {
  Edr_Object *group;  // claimed
  PPT_SlidePrivData data;
  bool hasData;
  int32_t outputPersistId;  // -1 until the slide is written
};

// One picture's uses added by the shapes given new ids: the picture index counted from 1 and the count.
struct PPT_BlipUse {
  uint32_t index;
  uint32_t uses;
};

struct PPT_ContainerMark {
  uint32_t offset;  // the output offset just after the container's header
  PPT_ContainerMark *next;
};

struct PPT_Writer {
  Edr *document;
  WenaxContext *ctx;
  Ole_docFile *output;
  Ole_stream *outputStream;
  File *sourceFile;
  Ole_docFile *source;
  Ole_stream *sourceStreams[3];
  // The source's "PowerPoint Document", "Current User" and "Pictures" streams.
  Escher_stream records;
  Escher_stream user;
  Escher_stream pictures;
  uint8_t *buffer;
  size_t bufferSize;
  PPT_FontEntry *fonts;
  uint32_t fontCount;
  PPT_CurrentUserAtom *currentUser;
  PPT_UserEditAtom edit;
  int32_t *sourcePersist;
  uint32_t sourcePersistCount;
  int32_t *outputPersist;
  uint32_t outputPersistCount;
  uint32_t persistIdSeed;  // the output's, raised by the slides added
  PPT_ContainerMark *containers;
  PPT_SlideListRecord *slides;
  uint32_t typeAtoms[PPT_TextTypes];
  uint32_t levelAtoms[PPT_TextLevels];
  PPT_SaveSection *sections;
  uint32_t sectionCount;
  // The slide being written, null between slides.
  PPT_SlideWriter *slide;
  PPT_BlipUse *blipUses;
  uint32_t blipUseCount;
  uint32_t blipUseCapacity;
  // Set when the source's drawing group holds a picture store.
  uint32_t hasPictureStore;
};

// The save-as callback the import installs: writes the document, read from the file it was loaded from, as a
// new PPT file at the URL. 16 for a null argument.
long PPT_Save_callback(WenaxContext *ctx, Edr *document, const Url *targetUrl);

// Record helpers.
long PPT_Save_pushContainer(PPT_Writer *writer, const Escher_RecordHeader *header);
long PPT_Save_popContainer(PPT_Writer *writer);
long PPT_Save_copyRecord(PPT_Writer *writer, Escher_stream *source, Ole_stream *output,
                         const Escher_RecordHeader *header);
long PPT_Save_getBuffer(PPT_Writer *writer, size_t size);
long PPT_Save_copyRecordByOffset(PPT_Writer *writer, uint32_t offset);
// Writes the header with length 0 and pushes it, visits the source container's children with the callback
// (the writer as its user), calls the end callback when one is given, and pops.
typedef long (*PPT_Save_EndFn)(PPT_Writer *writer);
long PPT_Save_saveContainerRecord(PPT_Writer *writer, const Escher_RecordHeader *header,
                                  long (*child)(void *, Escher_Iterator *, const Escher_RecordHeader *),
                                  PPT_Save_EndFn end);
long PPT_Save_writeTextData(PPT_Writer *writer, const PPT_TextEntry *text);
long PPT_Save_writeStyleTextProp(PPT_Writer *writer, const PPT_TextEntry *text);

// The slide writer: writes the section's slide (index in the section table), and re-bases the private data on
// the file just written.
long PPT_SaveSlide_process(PPT_Writer *writer, Edr_Object *section, uint32_t index);
long PPT_SaveSlide_updateIndexes(Edr *document);

// The drawing group and the picture store: one more use of the picture (index counted from 1); the visitor
// of the PPDrawingGroup's children; the store and the new "Pictures" stream.
long PPT_Save_addToBlipInfo(PPT_Writer *writer, uint32_t pictureIndex);
long drawingGroup_cb(void *user, Escher_Iterator *iterator, const Escher_RecordHeader *header);
long saveBstoreContainer(PPT_Writer *writer, const Escher_RecordHeader *header);

// The client anchor value of a length in 16.16 inches: master units of 1/576 inch, rounded, within the
// signed 16 bits of the anchor.
int16_t PPT_SaveSlide_anchorUnits(int32_t value);

// Text re-encoding.
long PPT_Save_updateText(PPT_Writer *writer, Edr_Object *textBox, PPT_TextEntry *entry);
long PPT_encodeParaAttrs(PPT_Writer *writer, Escher_RecordHeader *header, const PPT_ParaRuns *runs);
long PPT_encodeCharAttrs(PPT_Writer *writer, Escher_RecordHeader *header, const PPT_CharRuns *runs);
// A new buffer holding the encoded record; the caller frees it.
uint8_t *PPT_encodeParaStyle(const PPT_ParaStyle *style, uint32_t initialMask, size_t *length);
uint8_t *PPT_encodeCharStyle(const PPT_CharStyle *style, size_t *length);
void PPT_slideText_finalise(PPT_TextEntry *entry);
