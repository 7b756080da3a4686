// Saving a presentation loaded from a PPT file: the new compound file built from the source, the "PowerPoint
// Document" stream rewritten as one user edit (the kept persist objects, the document container with a new
// slide list, a persist directory and the UserEditAtom), and the "Current User" record pointing at it.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fs/savefile.h"
#include "edr/docprops.h"
#include "edr/edr-locks.h"
#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/privdata.h"
#include "edr/save.h"
#include "edr/text.h"
#include "edr/traverse.h"
#include "fs/file.h"
#include "fs/file_disk.h"
#include "fs/filepath.h"
#include "package/ole.h"
#include "pal/bytes.h"
#include "pal/mem.h"
#include "ppt_internal.h"
#include "presentation/ppt_save.h"
#include "text/utf8.h"
#include "url/url.h"

namespace {

using namespace ppt_err;
using namespace ppt_rt;
using ppt_save_err::kNoSlideRecord;
using ppt_save_err::kTooManyTexts;

constexpr uint32_t kSourceOpenFlags = 17;  // read, random access
constexpr uint32_t kPersistDirectory = 0x1772;
constexpr uint32_t kNotesContainer = 0x03F0;
constexpr uint32_t kUserEditLength = 28;
// Both the least length accepted when a slide persist atom is read and the exact length written.
constexpr uint32_t kSlidePersistLength = 20;
// Bounds the texts of a slide list record and the groups array of TextFind. Both are indexed by
// the same number, so the limits have to agree.
constexpr int kMaxSlideTexts = 8;

using pal::le::put16;
using pal::le::put32;

long writeRecord(PPT_Writer *w, uint16_t instance, uint32_t type, const void *body, uint32_t length) {
  Escher_RecordHeader h{0, instance, type, length};
  return Escher_writeRecord(w->outputStream, &h, body);
}

uint32_t outputOffset(const PPT_Writer *w) { return Ole_stream_tell(w->outputStream); }

// Notes that persist object id begins at the current output position. It must be called before the
// first byte of the object is written, or the directory would point past its header. The table is
// sized in saveStreams, and an id outside it is refused.
long setOutputOffset(PPT_Writer *w, uint32_t id) {
  if (id >= w->outputPersistCount) return kBadFile;
  w->outputPersist[id] = int32_t(outputOffset(w));
  return 0;
}

// ---- Copying -----------------------------------------------------------------------------------------------

long copyBody(PPT_Writer *w, Escher_stream *source, Ole_stream *output, uint32_t length) {
  long err = PPT_Save_getBuffer(w, PPT_CopyBlock);
  while (err == 0 && length > 0) {
    uint32_t n = length < PPT_CopyBlock ? length : PPT_CopyBlock;
    err = Escher_stream_read(source, w->buffer, n);
    if (err == 0) err = Ole_stream_writeGeneric(output, w->buffer, n);
    length -= n;
  }
  return err;
}

}  // namespace

// Copies one whole record, header and body, from the source document stream to the current output
// position. It moves the read position of w->records and does not restore it.
long PPT_Save_copyRecordByOffset(PPT_Writer *w, uint32_t offset) {
  long err = Escher_stream_seek(&w->records, offset, 0);
  Escher_RecordHeader h{};
  if (err == 0) err = Escher_readRecordHeader(&w->records, &h);
  if (err == 0) err = PPT_Save_copyRecord(w, &w->records, w->outputStream, &h);
  return err;
}

namespace {

long copyRecordByOffset(PPT_Writer *w, uint32_t offset) { return PPT_Save_copyRecordByOffset(w, offset); }

// Copies one stream block by block under the same name. Nothing has to know its size in advance,
// as the loop runs until the source reports its end.
long copyOleStream(PPT_Writer *w, int32_t entry, int32_t outputParent) {
  const char16_t *name = nullptr;
  long err = Ole_entry_readName(w->source, entry, &name);
  Ole_stream *in = nullptr;
  Ole_stream *out = nullptr;
  if (err == 0) err = Ole_stream_open(w->source, &in, entry);
  if (err == 0) err = Ole_stream_createByName(w->output, &out, outputParent, name);
  if (err == 0) err = PPT_Save_getBuffer(w, PPT_CopyBlock);
  while (err == 0) {
    uint32_t got = 0;
    long read = Ole_stream_readBlock(in, PPT_CopyBlock, &got, w->buffer);
    if (read != 0 && read != Ole_Err_EndOfStream) {
      err = read;
      break;
    }
    // The last block may arrive together with the end-of-stream code, so its bytes are written
    // before that code is looked at. A read that returns no bytes also ends the loop, which could
    // otherwise spin forever.
    if (got > 0) err = Ole_stream_writeGeneric(out, w->buffer, got);
    if (read == Ole_Err_EndOfStream || got == 0) break;
  }
  // The close of the output can fail too, and its error counts if nothing failed earlier. A
  // failure closing the source is ignored because nothing is written there.
  long closed = out != nullptr ? Ole_stream_close(&out) : 0;
  if (err == 0) err = closed;
  if (in != nullptr) Ole_stream_close(&in);
  return err;
}

// Recreates a storage with its name and class id, then descends into its children, recursing for
// nested storages. The walk ends through an error code: no child for an empty storage, no more
// entries after the last one. Both are turned into success here, so other codes reach the caller
// as real failures.
long copyOleDirectory(PPT_Writer *w, int32_t entry, int32_t outputParent) {
  const char16_t *name = nullptr;
  uint8_t classId[16] = {};
  int32_t made = 0;
  long err = Ole_entry_readName(w->source, entry, &name);
  if (err == 0) err = Ole_entry_readClassId(w->source, entry, classId);
  if (err == 0) err = Ole_entry_createDirectory(w->output, outputParent, name, classId, &made);
  int32_t child = 0;
  if (err == 0) err = Ole_entry_first(w->source, entry, &child);
  while (err == 0) {
    int32_t type = 0;
    // A storage lists its own children only; one that names itself is passed over.
    if (child != entry && Ole_entry_readType(w->source, child, &type) == 0) {
      if (type == Ole_Type_Storage)
        err = copyOleDirectory(w, child, made);
      else if (type == Ole_Type_Stream)
        err = copyOleStream(w, child, made);
    }
    if (err == 0) err = Ole_entry_next(w->source, entry, &child);
  }
  return err == Ole_Err_NoChild || err == Ole_Err_NoMoreEntries ? 0 : err;
}

// Compares names without regard to case for the letters a to z only. The final comparison requires
// both names to end together, so "Pictures2" does not match "Pictures".
bool named(const char16_t *name, const char16_t *wanted) {
  if (name == nullptr) return false;
  for (; *name != 0 && *wanted != 0; ++name, ++wanted) {
    char16_t a = *name >= u'a' && *name <= u'z' ? char16_t(*name - 32) : *name;
    char16_t b = *wanted >= u'a' && *wanted <= u'z' ? char16_t(*wanted - 32) : *wanted;
    if (a != b) return false;
  }
  return *name == *wanted;
}

// Step 5: the root's entries, the three presentation streams taken and everything else copied. A storage or
// stream that cannot be copied fails the save: a save never drops what it does not own.
long walkSourceRoot(PPT_Writer *w, bool *haveDocument, bool *haveUser) {
  uint8_t classId[16] = {};
  // The class id of the root is carried over when it can be read. A failure here does not stop the
  // save.
  if (Ole_entry_readClassId(w->source, 0, classId) == 0) Ole_entry_writeClassId(w->output, 0, classId);
  int32_t entry = 0;
  long err = Ole_entry_first(w->source, 0, &entry);
  while (err == 0) {
    int32_t type = 0;
    if (Ole_entry_readType(w->source, entry, &type) == 0 && type != Ole_Type_Root) {
      const char16_t *name = nullptr;
      err = Ole_entry_readName(w->source, entry, &name);
      if (err != 0) return err;
      if (type == Ole_Type_Storage) {
        err = copyOleDirectory(w, entry, 0);
      } else if (type == Ole_Type_Stream && named(name, u"PowerPoint Document") && !*haveDocument) {
        // The output stream is created here but stays empty until the whole root has been walked.
        // Writing begins in writePersistentExclDoc, and closeWriter closes the stream.
        err = Ole_stream_createByName(w->output, &w->outputStream, 0, u"PowerPoint Document");
        if (err == 0) err = Ole_stream_open(w->source, &w->sourceStreams[0], entry);
        if (err == 0) Escher_stream_from_ole(&w->records, w->sourceStreams[0]);
        *haveDocument = err == 0;
      } else if (type == Ole_Type_Stream && named(name, u"Current User") && !*haveUser) {
        // Opened for reading and not copied, because the record holds the offset of the current
        // edit, which changes with the save. finishUserEdit creates the new stream.
        err = Ole_stream_open(w->source, &w->sourceStreams[1], entry);
        if (err == 0) Escher_stream_from_ole(&w->user, w->sourceStreams[1]);
        *haveUser = err == 0;
      } else if (type == Ole_Type_Stream && named(name, u"Pictures") && w->sourceStreams[2] == nullptr) {
        // Read by the picture store, which writes the new stream with the pictures the store keeps.
        err = Ole_stream_open(w->source, &w->sourceStreams[2], entry);
        if (err == 0) Escher_stream_from_ole(&w->pictures, w->sourceStreams[2]);
      } else if (type == Ole_Type_Stream) {
        err = copyOleStream(w, entry, 0);
      }
      if (err != 0) return err;
    }
    err = Ole_entry_next(w->source, 0, &entry);
  }
  return err;
}

// ---- The source slide list -----------------------------------------------------------------------------------

void freeSlideList(PPT_Writer *w) {
  while (w->slides != nullptr) {
    PPT_SlideListRecord *next = w->slides->next;
    for (uint32_t i = 0; i < w->slides->textCount; ++i) {
      PPT_slideText_finalise(&w->slides->texts[i].entry);
      PPT_HyperlinkRefs_free(&w->slides->texts[i].entry.refs);
      Pal_Mem_free(w->slides->texts[i].interactiveOffsets);
    }
    Pal_Mem_free(w->slides);
    w->slides = next;
  }
}

// The slot opened by the latest text header of the latest slide. New slide records go to the head
// of the list, so w->slides is the one being filled during the read.
PPT_SlideText *currentSlot(PPT_Writer *w) {
  if (w->slides == nullptr || w->slides->textCount == 0) return nullptr;
  return &w->slides->texts[w->slides->textCount - 1];
}

// Notes where a hyperlink record of the slot's text began. Each record takes at least its header, so the
// list never outgrows the stream.
long addInteractiveOffset(PPT_SlideText *slot, uint32_t offset) {
  if (slot->interactiveCount == slot->interactiveCapacity) {
    uint32_t room = slot->interactiveCapacity == 0 ? 4 : slot->interactiveCapacity * 2;
    // Doubling a 32-bit capacity can wrap round to a smaller number, which is caught here before
    // the array is resized.
    if (room <= slot->interactiveCapacity) return kNoMemory;
    auto *grown = static_cast<uint32_t *>(Pal_Mem_realloc(slot->interactiveOffsets, size_t(room) * sizeof(uint32_t)));
    if (grown == nullptr) return kNoMemory;
    slot->interactiveOffsets = grown;
    slot->interactiveCapacity = room;
  }
  slot->interactiveOffsets[slot->interactiveCount++] = offset;
  return 0;
}

// Builds the source slide list from a flat run of records, where position gives the meaning: a
// persist atom opens a slide, a text header opens a slot in it, and the records after that belong
// to that slot. Text and styles are decoded now since they may be edited. Special info, rulers and
// hyperlinks are remembered by offset and copied later.
long slidelist_cb(void *user, Escher_Iterator *it, const Escher_RecordHeader *h) {
  auto *w = static_cast<PPT_Writer *>(user);
  if (h->type == kSlidePersistAtom) {
    auto *record = static_cast<PPT_SlideListRecord *>(Pal_Mem_calloc(1, sizeof(PPT_SlideListRecord)));
    if (record == nullptr) return kNoMemory;
    long err = h->length >= kSlidePersistLength ? PPT_readSlidePersistAtom(it->stream, &record->persist) : kBadFile;
    if (err != 0) {
      Pal_Mem_free(record);
      return err;
    }
    // Prepending reverses the source order, which does no harm: the list is searched by persist
    // id, and the order of the output comes from the sections.
    record->next = w->slides;
    w->slides = record;
    return 0;
  }
  switch (h->type) {
    case kTextHeaderAtom:
    case kTextCharsAtom:
    case kTextBytesAtom:
    case kStyleTextPropAtom:
    case kTextSpecialInfoAtom:
    case kTextRulerAtom:
      break;
    case kInteractiveInfo:
    case kTextInteractiveInfoAtom: {
      // The hyperlinks of the latest text; one before any text belongs to none and is passed over.
      PPT_SlideText *slot = currentSlot(w);
      if (slot == nullptr) return 0;
      // The callback runs with the stream just past the record's header, so stepping back by the
      // header size gives the offset that copyRecordByOffset expects.
      return addInteractiveOffset(slot, Escher_stream_tell(it->stream) - uint32_t(Escher_RecordHeaderBytes));
    }
    default:
      return 0;
  }
  PPT_SlideListRecord *record = w->slides;
  // A text record before any slide persist atom has no slide to belong to, and the save is
  // refused.
  if (record == nullptr) return kTooManyTexts;
  if (h->type == kTextHeaderAtom) {
    if (record->textCount >= uint32_t(kMaxSlideTexts)) return kTooManyTexts;
    PPT_SlideText &slot = record->texts[record->textCount++];
    slot = PPT_SlideText{};
    slot.entry.instance = h->instance;
    return h->length >= 4 ? PPT_readTextHeaderAtom(it->stream, &slot.entry.textType) : kBadFile;
  }
  PPT_SlideText *slot = currentSlot(w);
  if (slot == nullptr) return kTooManyTexts;
  if (h->type == kTextSpecialInfoAtom || h->type == kTextRulerAtom) {
    // Offset 0 serves as "none" in writeSlideTexts. It cannot be a real position here, since these
    // records lie inside the document container and so after at least one header.
    uint32_t offset = Escher_stream_tell(it->stream) - uint32_t(Escher_RecordHeaderBytes);
    (h->type == kTextSpecialInfoAtom ? slot->specialInfoOffset : slot->rulerOffset) = offset;
    return 0;
  }
  // Style runs are measured against the length of the text, so a style record that comes before
  // its text is passed over. A second text in one slot is refused instead, as it would overwrite
  // the first and leak it.
  if (h->type == kStyleTextPropAtom && slot->entry.text == nullptr) return 0;
  if (h->type != kStyleTextPropAtom && slot->entry.text != nullptr) return kTooManyTexts;
  uint8_t *body = nullptr;
  long err = PPT_readBody(it->stream, h->length, &body);
  if (err != 0) return err;
  if (h->type == kStyleTextPropAtom) {
    // A repeated style record replaces the runs of the earlier one, which are freed first.
    PPT_ParaRuns_free(&slot->entry.paragraphs);
    PPT_CharRuns_free(&slot->entry.characters);
    err = PPT_translateStyleTextPropAtom(body, h->length, nullptr, 0, slot->entry.length, &slot->entry.paragraphs,
                                         &slot->entry.characters);
  } else {
    // Two-byte text has half as many characters as bytes, and an odd last byte is dropped: 7 bytes
    // give 3 characters. One-byte text is widened value by value. The extra element holds a
    // terminator that length does not count.
    uint32_t count = h->type == kTextCharsAtom ? h->length / 2 : h->length;
    auto *text = static_cast<char16_t *>(Pal_Mem_malloc((size_t(count) + 1) * sizeof(char16_t)));
    if (text == nullptr) {
      err = kNoMemory;
    } else {
      for (uint32_t i = 0; i < count; ++i)
        text[i] = h->type == kTextCharsAtom ? char16_t(PPT_u16(body + 2 * i)) : char16_t(body[i]);
      text[count] = 0;
      slot->entry.text = text;
      slot->entry.length = count;
    }
  }
  Pal_Mem_free(body);
  return err;
}

// Gathers what the save needs from the document container before anything is written: the fonts
// from the environment and the slide list of instance 0. Other records are left for doc_cb to
// copy.
long getDocumentDataCb(void *user, Escher_Iterator *it, const Escher_RecordHeader *h) {
  auto *w = static_cast<PPT_Writer *>(user);
  if (h->type == kEnvironment) {
    uint8_t *body = nullptr;
    long err = PPT_readBody(it->stream, h->length, &body);
    // The offset is 64 bits wide, so adding a header or a child length cannot wrap. The loop
    // condition keeps start within the body, which makes the subtraction below valid. A child that
    // claims more than what remains ends the scan without failing the save.
    for (uint64_t at = 0; err == 0 && at + Escher_RecordHeaderBytes <= h->length;) {
      Escher_RecordHeader child{};
      Escher_translateRecordHeader(body + at, &child);
      uint64_t start = at + Escher_RecordHeaderBytes;
      if (child.length > h->length - start) break;
      // The first font collection is the one the import named the text's fonts from.
      if (child.type == kFontCollection && w->fonts == nullptr)
        err = PPT_parseFontEntities(body + start, child.length, &w->fonts, &w->fontCount);
      at = start + child.length;
    }
    Pal_Mem_free(body);
    return err;
  }
  if (h->type == kSlideListWithText && h->instance == 0)
    return Escher_iteratorStart(it->stream, h->length, slidelist_cb, w);
  return 0;
}

// Leaves w->records at the first byte of the document container's body with its header in h, ready
// for an iterator. It is used twice, once to read the container and once to rewrite it. A negative
// table entry means the id has no object.
long seekDocument(PPT_Writer *w, Escher_RecordHeader *h) {
  uint32_t id = w->edit.docPersistIdRef;
  if (id >= w->sourcePersistCount || w->sourcePersist[id] < 0) return kBadFile;
  long err = Escher_stream_seek(&w->records, w->sourcePersist[id], 0);
  if (err == 0) err = Escher_readRecordHeader(&w->records, h);
  if (err == 0 && h->type != kDocument) err = kBadFile;
  return err;
}

long getDocumentData(PPT_Writer *w) {
  Escher_RecordHeader h{};
  long err = seekDocument(w, &h);
  if (err == 0) err = Escher_iteratorStart(&w->records, h.length, getDocumentDataCb, w);
  return err;
}

// ---- The document's sections -----------------------------------------------------------------------------

void releaseSections(PPT_Writer *w) {
  for (uint32_t i = 0; i < w->sectionCount; ++i)
    if (w->sections[i].group != nullptr) Edr_Obj_releaseHandle(w->document, w->sections[i].group);
  Pal_Mem_free(w->sections);
  w->sections = nullptr;
  w->sectionCount = 0;
}

// Lists the group children of the root in document order, which becomes the slide order of the
// saved file. Each entry claims a handle of its own, because the handle from the walk is released
// as the loop moves on. releaseSections gives the claimed ones back.
long collectSections(PPT_Writer *w) {
  int32_t count = Edr_getSectionCount(w->document);
  if (count < 0) count = 0;
  // One element more than needed, so that a document without sections does not ask for zero bytes
  // and have a null result taken for lack of memory.
  w->sections = static_cast<PPT_SaveSection *>(Pal_Mem_calloc(size_t(count) + 1, sizeof(PPT_SaveSection)));
  if (w->sections == nullptr) return kNoMemory;
  Edr_Object *root = nullptr;
  long err = Edr_getRoot(w->document, &root);
  Edr_Object *child = nullptr;
  if (err == 0 && root != nullptr) err = Edr_Obj_getFirstChild(w->document, root, &child);
  while (err == 0 && child != nullptr) {
    if (Edr_Obj_isGroup(w->document, child) && w->sectionCount < uint32_t(count)) {
      PPT_SaveSection &s = w->sections[w->sectionCount++];
      // Minus one means no persist object has been written for the section. writeSlideList refuses
      // a slide still in that state.
      s.outputPersistId = -1;
      err = Edr_Obj_claimHandle(w->document, child, &s.group);
      void *data = nullptr;
      Edr_PrivCopyFn copy = nullptr;
      if (err == 0) err = Edr_Obj_getPrivData(w->document, child, &data);
      if (err == 0) err = Edr_Obj_getPrivDataCallbacks(w->document, child, &copy, nullptr, nullptr);
      // Only the slide record of this importer is read as one.
      if (err == 0 && data != nullptr && copy == slidePrivateDataCopier) {
        s.data = *static_cast<PPT_SlidePrivData *>(data);
        s.hasData = true;
      }
    }
    Edr_Object *next = nullptr;
    if (err == 0) err = Edr_Obj_getNextSibling(w->document, child, &next);
    Edr_Obj_releaseHandle(w->document, child);
    child = next;
  }
  // The loop hands child on before it tests err, so a handle left here comes from a failure on the
  // way into or out of the loop.
  if (child != nullptr) Edr_Obj_releaseHandle(w->document, child);
  if (root != nullptr) Edr_Obj_releaseHandle(w->document, root);
  return err;
}

// If two records name the same persist id, the one later in the source is found, since the list is
// held in reverse.
PPT_SlideListRecord *slideRecordFor(PPT_Writer *w, int32_t persistId) {
  for (PPT_SlideListRecord *r = w->slides; r != nullptr; r = r->next)
    if (int64_t(r->persist.persistIdRef) == persistId) return r;
  return nullptr;
}

// ---- The persist objects ---------------------------------------------------------------------------------

long writePersistentExclDoc(PPT_Writer *w) {
  const uint32_t sourceSeed = w->edit.persistIdSeed;
  for (uint32_t i = 0; i <= sourceSeed && i < w->sourcePersistCount; ++i) {
    if (w->sourcePersist[i] < 0 || i == w->edit.docPersistIdRef) continue;
    uint32_t offset = uint32_t(w->sourcePersist[i]);
    Escher_RecordHeader h{};
    long err = Escher_stream_seek(&w->records, offset, 0);
    if (err == 0) err = Escher_readRecordHeader(&w->records, &h);
    if (err != 0) return err;
    if (h.type == kNotesContainer) {
      // The NotesAtom's slideIdRef, after the first child's header.
      uint8_t head[12];
      bool keep = true;
      // Notes are kept while some section still has their slide id. Notes too short to name a
      // slide, or naming a negative id, are copied as they are.
      if (h.length >= sizeof head) {
        err = Escher_stream_read(&w->records, head, sizeof head);
        if (err != 0) return err;
        int32_t slideId = PPT_i32(head + 8);
        if (slideId >= 0) {
          keep = false;
          for (uint32_t s = 0; s < w->sectionCount && !keep; ++s)
            keep = w->sections[s].hasData && w->sections[s].data.slideId == slideId;
        }
      }
      if (!keep) continue;
    } else if (h.type == kSlide && slideRecordFor(w, int32_t(i)) != nullptr) {
      uint32_t index = w->sectionCount;
      for (uint32_t s = 0; s < w->sectionCount && index == w->sectionCount; ++s)
        if (w->sections[s].hasData && !w->sections[s].data.isNew && w->sections[s].data.persistId == int32_t(i))
          index = s;
      // The id keeps its minus one in outputPersist, and finishUserEdit leaves a gap in the
      // directory there.
      if (index == w->sectionCount) continue;  // the slide was deleted
      w->sections[index].outputPersistId = int32_t(i);
      err = PPT_SaveSlide_process(w, w->sections[index].group, index);
      if (err != 0) return err;
      continue;
    }
    err = setOutputOffset(w, i);
    if (err == 0) err = copyRecordByOffset(w, offset);
    if (err != 0) return err;
  }
  for (uint32_t s = 0; s < w->sectionCount; ++s) {
    PPT_SaveSection &section = w->sections[s];
    if (!section.hasData || !section.data.isNew) continue;
    // New ids follow the seed one by one: with a source seed of 10, two new slides become 11 and
    // 12. The seed is raised only after the slide has been written, and its final value goes into
    // the new user edit.
    uint32_t id = w->persistIdSeed + 1;
    // A directory entry holds the first id of a run below bit 20, with the run length above it, so
    // ids have to stay within that range.
    if (id > PPT_MaxPersistId) return kBadFile;
    section.outputPersistId = int32_t(id);
    long err = PPT_SaveSlide_process(w, section.group, s);
    if (err != 0) return err;
    w->persistIdSeed = id;
  }
  return 0;
}

// ---- The document container --------------------------------------------------------------------------------

struct TextFind {
  PPT_Writer *writer;
  Edr_Object *groups[kMaxSlideTexts];
  bool any;
};

// Finds the placeholder groups of a slide by id string. "Ph3" fills groups[3]; "Ph8" is over the
// limit and "Ph3x" has a tail, so both are ignored. If an id occurs twice the first group wins.
long textFindCb(Edr *document, Edr_Object *object, int *, int *skip, void *data) {
  auto *find = static_cast<TextFind *>(data);
  char *id = nullptr;
  long err = Edr_Obj_getGroupIdStringChar(document, object, &id);
  if (err != 0) return err;
  if (id != nullptr && id[0] == 'P' && id[1] == 'h' && id[2] >= '0' && id[2] <= '9') {
    uint32_t n = 0;
    const char *d = id + 2;
    while (*d >= '0' && *d <= '9' && n <= uint32_t(kMaxSlideTexts)) n = n * 10 + uint32_t(*d++ - '0');
    if (*d == 0 && n < uint32_t(kMaxSlideTexts) && find->groups[n] == nullptr) {
      err = Edr_Obj_claimHandle(document, object, &find->groups[n]);
      find->any = find->any || err == 0;
    }
  }
  Pal_Mem_free(id);
  uint32_t type = 0;
  // A group of one of the text types is not descended into, so the traversal stays above the
  // contents of the text.
  if (err == 0 && Edr_Obj_getGroupType(document, object, &type) == 0 && type != 0)
    for (uint32_t atom : find->writer->typeAtoms)
      if (atom == type) *skip = 1;
  return err;
}

// A null text and an empty one count as different, even though both have length 0.
bool sameText(const char16_t *a, uint32_t aLength, const PPT_TextEntry &b) {
  if (aLength != b.length || (a == nullptr) != (b.text == nullptr)) return false;
  return aLength == 0 || std::memcmp(a, b.text, size_t(aLength) * sizeof(char16_t)) == 0;
}

// Writes the slots in the order header, text, styles, special info, ruler, hyperlinks.
// slidelist_cb depends on the header coming first and the text before its styles when the file is
// loaded for a later save. A slot without a group in the slide goes out with its source content.
long writeSlideTexts(PPT_Writer *w, PPT_SlideListRecord *record, TextFind *find) {
  for (uint32_t k = 0; k < record->textCount; ++k) {
    PPT_SlideText &slot = record->texts[k];
    uint8_t type[4];
    put32(type, slot.entry.textType);
    // The record instance is the slot's position, the same number the "Ph" id string carries.
    long err = writeRecord(w, uint16_t(k), kTextHeaderAtom, type, sizeof type);
    // The hyperlinks name character ranges of the source text: they are kept while the text written is
    // that text, and go with it when the text was edited.
    bool keepLinks = true;
    if (err == 0 && find->groups[k] != nullptr) {
      char16_t *source = nullptr;
      const uint32_t sourceLength = slot.entry.length;
      // PPT_Save_updateText works on the slot entry itself, so the old text has to be copied first
      // to be compared afterwards. The copy is skipped when there are no hyperlinks to decide
      // about.
      if (slot.interactiveCount > 0 && slot.entry.text != nullptr) {
        source = static_cast<char16_t *>(Pal_Mem_malloc((size_t(sourceLength) + 1) * sizeof(char16_t)));
        if (source == nullptr) return kNoMemory;
        std::memcpy(source, slot.entry.text, size_t(sourceLength) * sizeof(char16_t));
      }
      const bool hadText = slot.entry.text != nullptr;
      err = PPT_Save_updateText(w, find->groups[k], &slot.entry);
      // Without a copy the result matters only for a slot that has hyperlinks but had no text.
      // Those links are kept.
      keepLinks = err == 0 && (source != nullptr ? sameText(source, sourceLength, slot.entry) : !hadText);
      Pal_Mem_free(source);
    }
    if (err == 0) err = PPT_Save_writeTextData(w, &slot.entry);
    if (err == 0) err = PPT_Save_writeStyleTextProp(w, &slot.entry);
    if (err == 0 && slot.specialInfoOffset != 0) err = copyRecordByOffset(w, slot.specialInfoOffset);
    if (err == 0 && slot.rulerOffset != 0) err = copyRecordByOffset(w, slot.rulerOffset);
    for (uint32_t i = 0; err == 0 && keepLinks && i < slot.interactiveCount; ++i)
      err = copyRecordByOffset(w, slot.interactiveOffsets[i]);
    if (err != 0) return err;
  }
  return 0;
}

// Writes the new slide list in section order, which is how moved, added and deleted slides take
// effect. The flags and text count come from the source record, the persist id and slide id from
// the current document.
long writeSlideList(PPT_Writer *w, const Escher_RecordHeader *h) {
  long err = PPT_Save_pushContainer(w, h);
  for (uint32_t s = 0; err == 0 && s < w->sectionCount; ++s) {
    PPT_SaveSection &section = w->sections[s];
    // A group the import made no slide of (the blank page of a presentation without slides) is no slide.
    if (!section.hasData) continue;
    int32_t slideId = -1;
    err = PPT_getSlideIdForSection(w->document, section.group, &slideId);
    // The lookup uses the persistId the slide was loaded with, not the new one. A copied slide
    // therefore finds the record of its origin and takes its texts from there.
    PPT_SlideListRecord *record = err == 0 ? slideRecordFor(w, section.data.persistId) : nullptr;
    if (err == 0 && (record == nullptr || section.outputPersistId < 0)) err = kNoSlideRecord;
    if (err != 0) break;
    // Four fields of four bytes fill the first 16 bytes. The last four stay zero from the
    // initialiser.
    uint8_t atom[kSlidePersistLength] = {};
    put32(atom, uint32_t(section.outputPersistId));
    put32(atom + 4, record->persist.flags);
    put32(atom + 8, uint32_t(record->persist.cTexts));
    put32(atom + 12, uint32_t(slideId));
    err = writeRecord(w, 0, kSlidePersistAtom, atom, sizeof atom);
    TextFind find{w, {}, false};
    if (err == 0) err = Edr_traverseHandle(w->document, textFindCb, nullptr, &find, 1, section.group);
    if (err == 0 && find.any) err = writeSlideTexts(w, record, &find);
    // Runs after a failure as well, since the traversal may have claimed some handles before it
    // stopped.
    for (Edr_Object *group : find.groups)
      if (group != nullptr) Edr_Obj_releaseHandle(w->document, group);
  }
  if (err == 0) err = PPT_Save_popContainer(w);
  return err;
}

long doc_cb(void *user, Escher_Iterator *it, const Escher_RecordHeader *h) {
  auto *w = static_cast<PPT_Writer *>(user);
  // The same test as in getDocumentDataCb, so the list replaced is the one that was read. Lists of
  // other instances are copied.
  if (h->type == kSlideListWithText && h->instance == 0) return writeSlideList(w, h);
  if (h->type == kDrawingGroup) return PPT_Save_saveContainerRecord(w, h, drawingGroup_cb, nullptr);
  // The environment, the master and notes lists, external objects, headers and footers and
  // programmable tags go over as they stand.
  return PPT_Save_copyRecord(w, it->stream, w->outputStream, h);
}

// The document container keeps its persist id, so docPersistIdRef can go unchanged into the new
// user edit. Its length is not known until the slide list has been rewritten, hence the push and
// pop around the children.
long writeDocumentData(PPT_Writer *w) {
  Escher_RecordHeader h{};
  long err = seekDocument(w, &h);
  if (err == 0) err = setOutputOffset(w, w->edit.docPersistIdRef);
  if (err == 0) err = PPT_Save_pushContainer(w, &h);
  if (err == 0) err = Escher_iteratorStart(&w->records, h.length, doc_cb, w);
  if (err == 0) err = PPT_Save_popContainer(w);
  return err;
}

// ---- The new user edit -------------------------------------------------------------------------------------

long finishUserEdit(PPT_Writer *w) {
  const uint32_t last = w->persistIdSeed;
  // Runs of consecutive ids with an offset, at most 4,095 ids to an entry.
  size_t words = 0;
  // A first pass counts the words so that the buffer is sized once; the second pass must split the
  // runs in exactly the same way. With offsets at ids 1, 2, 3 and 5 there are runs of three and
  // one, each with a leading word: 6 words, or 24 bytes.
  for (uint32_t i = 0; i <= last && i < w->outputPersistCount;) {
    if (w->outputPersist[i] < 0) {
      ++i;
      continue;
    }
    uint32_t j = i;
    while (j <= last && j < w->outputPersistCount && w->outputPersist[j] >= 0 && j - i < PPT_MaxDirectoryRun) ++j;
    words += 1 + (j - i);
    i = j;
  }
  if (words * 4 > 0xFFFFFFFFu) return kNoMemory;
  long err = PPT_Save_getBuffer(w, words * 4 + 1);
  if (err != 0) return err;
  size_t at = 0;
  for (uint32_t i = 0; i <= last && i < w->outputPersistCount;) {
    if (w->outputPersist[i] < 0) {
      ++i;
      continue;
    }
    uint32_t j = i;
    while (j <= last && j < w->outputPersistCount && w->outputPersist[j] >= 0 && j - i < PPT_MaxDirectoryRun) ++j;
    // The first id sits in the low 20 bits and the run length above them. Ids 1 to 3 give 1 | 3 <<
    // 20, which is 0x00300001.
    put32(w->buffer + at, i | (j - i) << 20);
    at += 4;
    for (uint32_t k = i; k < j; ++k, at += 4) put32(w->buffer + at, uint32_t(w->outputPersist[k]));
    i = j;
  }
  uint32_t directoryOffset = outputOffset(w);
  // The directory has to be written out before the buffer is used again for the current user
  // record below.
  err = writeRecord(w, 0, kPersistDirectory, w->buffer, uint32_t(at));
  uint32_t editOffset = outputOffset(w);
  uint8_t edit[kUserEditLength];
  put32(edit, w->edit.lastSlideIdRef);
  put16(edit + 4, w->edit.version);
  edit[6] = w->edit.minorVersion;
  edit[7] = w->edit.majorVersion;
  // A zero offset to the previous edit: this is the only edit in the new stream, so the directory
  // has to cover every object by itself.
  put32(edit + 8, 0);
  put32(edit + 12, directoryOffset);
  put32(edit + 16, w->edit.docPersistIdRef);
  put32(edit + 20, w->persistIdSeed);
  put16(edit + 24, w->edit.lastView);
  put16(edit + 26, w->edit.unused);
  if (err == 0) err = writeRecord(w, 0, kUserEditAtom, edit, sizeof edit);

  const PPT_CurrentUserAtom *cu = w->currentUser;
  // 20 bytes of fixed fields, the user name, then the 4-byte release version. A name of 5 bytes
  // gives 29, with the version at offset 25.
  uint32_t length = 24 + uint32_t(cu->lenUserName);
  if (err == 0) err = PPT_Save_getBuffer(w, length);
  if (err != 0) return err;
  uint8_t *b = w->buffer;
  put32(b, cu->size);
  put32(b + 4, cu->headerToken);
  // The one field that differs from the source record: it now leads to the user edit atom just
  // written.
  put32(b + 8, editOffset);
  put16(b + 12, cu->lenUserName);
  put16(b + 14, cu->docFileVersion);
  b[16] = cu->majorVersion;
  b[17] = cu->minorVersion;
  put16(b + 18, cu->unused);
  if (cu->lenUserName != 0) std::memcpy(b + 20, cu->userName, cu->lenUserName);
  put32(b + 20 + cu->lenUserName, cu->relVersion);
  Ole_stream *user = nullptr;
  err = Ole_stream_createByName(w->output, &user, 0, u"Current User");
  Escher_RecordHeader h{0, 0, kCurrentUserAtom, length};
  if (err == 0) err = Escher_writeRecord(user, &h, b);
  long closed = user != nullptr ? Ole_stream_close(&user) : 0;
  return err != 0 ? err : closed;
}

// ---- Steps 3 to 11 -----------------------------------------------------------------------------------------

long openSource(PPT_Writer *w) {
  Url *source = nullptr;
  long err = Edr_getSourceUrl(w->document, &source);
  if (err == 0 && source == nullptr) err = kBadFile;
  uint32_t outFlags = 0;
  if (err == 0) {
    if (File_isRemoteUrl(w->ctx, source))
      err = File_openCached(source, kSourceOpenFlags, &w->sourceFile, &outFlags, w->ctx,
                            reinterpret_cast<void *>(Edr_progressCallback), Edr_getId(w->document), 0);
    else
      err = File_open(source, kSourceOpenFlags, &w->sourceFile, &outFlags, w->ctx);
  }
  Url_destroy(source);
  if (err == 0) err = Ole_docFile_openByFileHandle(w->sourceFile, &w->source);
  return err;
}

// The order matters throughout. The text references and the source come first, then the chain from
// current user to user edit to persist table to document container. Objects are written before the
// document container that names them, and the directory comes after both. An early return needs no
// cleanup here, as PPT_Save_callback runs closeWriter on each path.
long saveStreams(PPT_Writer *w) {
  long err = PPT_getTextTypeRefs(w->typeAtoms, w->document);
  if (err == 0) err = PPT_getTextLevelRefs(w->levelAtoms, w->document);
  if (err == 0) err = openSource(w);
  if (err != 0) return err;
  bool haveDocument = false, haveUser = false;
  err = walkSourceRoot(w, &haveDocument, &haveUser);
  if (err != Ole_Err_NoMoreEntries && err != Ole_Err_NoChild) return err;
  // err still holds the code that ended the walk, which is not zero, so a source without the
  // document stream fails the save.
  if (!haveDocument) return err;
  if (!haveUser) return kBadFile;
  Escher_RecordHeader h{};
  err = Escher_readRecordHeader(&w->user, &h);
  if (err == 0 && h.type != kCurrentUserAtom) err = kBadFile;
  if (err == 0) err = PPT_readCurrentUserAtom(&w->user, &w->currentUser);
  if (err == 0) err = Escher_stream_seek(&w->records, w->currentUser->offsetToCurrentEdit, 0);
  if (err == 0) err = Escher_readRecordHeader(&w->records, &h);
  if (err == 0 && h.type != kUserEditAtom) err = kBadFile;
  if (err == 0) err = PPT_readUserEditAtom(&w->records, h.length, &w->edit);
  if (err == 0) err = PPT_readPsrTable(&w->records, &w->edit, &w->sourcePersist, &w->sourcePersistCount);
  if (err == 0) err = getDocumentData(w);
  if (err == 0) err = collectSections(w);
  if (err == 0) {
    w->persistIdSeed = w->edit.persistIdSeed;
    // Room for id 0, the source ids up to the seed and one new id per section. A seed of 10 with 3
    // sections gives 14 slots, ids 0 to 13. The sum is made in 64 bits so that a large seed does
    // not wrap.
    uint64_t slots = uint64_t(w->edit.persistIdSeed) + w->sectionCount + 1;
    w->outputPersist = static_cast<int32_t *>(Pal_Mem_malloc(size_t(slots) * sizeof(int32_t)));
    if (w->outputPersist == nullptr) return kNoMemory;
    // Minus one marks an id without an object. Offset 0 could not serve, since it is where the
    // first object of the stream begins.
    for (uint64_t i = 0; i < slots; ++i) w->outputPersist[i] = -1;
    w->outputPersistCount = uint32_t(slots);
  }
  if (err == 0) err = writePersistentExclDoc(w);
  if (err == 0) err = writeDocumentData(w);
  if (err == 0) err = finishUserEdit(w);
  return err;
}

// Releases what the writer holds except the output file, which the caller still has to sync and
// close. Streams are closed before the compound file they belong to, and that before the file
// beneath it. Pointers are cleared on the way because the function is called twice for one save.
void closeWriter(PPT_Writer *w) {
  for (Ole_stream *&s : w->sourceStreams)
    if (s != nullptr) Ole_stream_close(&s);
  if (w->source != nullptr) Ole_docFile_close(&w->source);
  if (w->sourceFile != nullptr) File_close(w->sourceFile);
  w->sourceFile = nullptr;
  if (w->outputStream != nullptr) Ole_stream_close(&w->outputStream);
  releaseSections(w);
  freeSlideList(w);
  // Marks are left here only when a save stopped between a push and its pop.
  while (w->containers != nullptr) {
    PPT_ContainerMark *next = w->containers->next;
    Pal_Mem_free(w->containers);
    w->containers = next;
  }
  Pal_Mem_free(w->outputPersist);
  Pal_Mem_free(w->sourcePersist);
  Pal_Mem_free(w->currentUser);
  Pal_Mem_free(w->fonts);
  Pal_Mem_free(w->buffer);
  Pal_Mem_free(w->blipUses);
  w->blipUses = nullptr;
  w->blipUseCount = w->blipUseCapacity = 0;
  w->outputPersist = nullptr;
  w->sourcePersist = nullptr;
  w->currentUser = nullptr;
  w->fonts = nullptr;
  w->buffer = nullptr;
}

// ---- The file written beside the target ---------------------------------------------------------------------

char *localPath(WenaxContext *ctx, const Url *url) { return File_localPathUtf8(ctx, url); }
long makeTemporary(const char *target, char **path, Url **url) {
  return File_makeTemporaryBeside(target, ppt_save_err::kFileError, path, url);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------

long PPT_Save_getBuffer(PPT_Writer *writer, size_t size) {
  if (writer == nullptr) return kNullArgument;
  if (size == 0 || size <= writer->bufferSize) return 0;
  auto *grown = static_cast<uint8_t *>(Pal_Mem_realloc(writer->buffer, size));
  if (grown == nullptr) return kNoMemory;
  writer->buffer = grown;
  writer->bufferSize = size;
  return 0;
}

// Starts a container whose length is not yet known: the header goes out with length 0 and the mark
// remembers where the body begins. Marks form a stack, so containers nest and each push needs its
// own pop.
long PPT_Save_pushContainer(PPT_Writer *writer, const Escher_RecordHeader *header) {
  if (writer == nullptr || header == nullptr) return kNullArgument;
  auto *mark = static_cast<PPT_ContainerMark *>(Pal_Mem_malloc(sizeof(PPT_ContainerMark)));
  if (mark == nullptr) return kNoMemory;
  Escher_RecordHeader h = *header;
  h.length = 0;
  long err = Escher_writeRecordHeader(writer->outputStream, &h);
  if (err != 0) {
    Pal_Mem_free(mark);
    return err;
  }
  mark->offset = outputOffset(writer);
  mark->next = writer->containers;
  writer->containers = mark;
  return 0;
}

// Fills in the length of the innermost container, which occupies the last four bytes before the
// body. With a body from 108 to 158, the value 50 is written at 104.
long PPT_Save_popContainer(PPT_Writer *writer) {
  if (writer == nullptr || writer->containers == nullptr) return kNullArgument;
  PPT_ContainerMark *mark = writer->containers;
  uint32_t end = outputOffset(writer);
  uint8_t length[4];
  put32(length, end - mark->offset);
  long err = Ole_stream_seek(writer->outputStream, int64_t(mark->offset) - 4, 0);
  if (err == 0) err = Ole_stream_writeGeneric(writer->outputStream, length, sizeof length);
  // The position returns to the end even if the patch failed, and the mark is removed either way.
  // The first error is the one reported.
  long back = Ole_stream_seek(writer->outputStream, end, 0);
  writer->containers = mark->next;
  Pal_Mem_free(mark);
  return err != 0 ? err : back;
}

// The source must stand just behind the header passed in, at the start of the body.
long PPT_Save_copyRecord(PPT_Writer *writer, Escher_stream *source, Ole_stream *output,
                         const Escher_RecordHeader *header) {
  if (writer == nullptr || source == nullptr || output == nullptr || header == nullptr) return kNullArgument;
  // A body the stream cannot hold is refused before anything of it is written.
  uint32_t size = Escher_stream_size(source), at = Escher_stream_tell(source);
  // Testing at > size first keeps size - at from wrapping. With a size of 1000 and a position of
  // 990, a length of 20 is refused.
  if (at > size || header->length > size - at) return Ole_Err_EndOfStream;
  long err = Escher_writeRecordHeader(output, header);
  if (err == 0) err = copyBody(writer, source, output, header->length);
  return err;
}

// Picks the shorter form when it loses nothing: one byte per character if all are below 128,
// otherwise two for each. "Abc" takes 3 bytes, while "Abé" takes 6. An empty text still gets a
// record; a null one gets none.
long PPT_Save_writeTextData(PPT_Writer *writer, const PPT_TextEntry *text) {
  if (writer == nullptr || text == nullptr) return kNullArgument;
  if (text->text == nullptr) return 0;
  bool bytes = true;
  for (uint32_t i = 0; i < text->length && bytes; ++i) bytes = text->text[i] < 128;
  uint64_t length = uint64_t(text->length) * (bytes ? 1 : 2);
  if (length > 0xFFFFFFF0u) return kNoMemory;
  long err = PPT_Save_getBuffer(writer, size_t(length) + 1);
  if (err != 0) return err;
  for (uint32_t i = 0; i < text->length; ++i) {
    if (bytes)
      writer->buffer[i] = uint8_t(text->text[i]);
    else
      put16(writer->buffer + 2 * size_t(i), text->text[i]);
  }
  return writeRecord(writer, 0, bytes ? kTextBytesAtom : kTextCharsAtom, writer->buffer, uint32_t(length));
}

// Paragraph runs are encoded before character runs because both share one record body in the
// writer buffer. The header starts with length 0 and is handed to both encoders. Without text, or
// with either list of runs empty, no record is written.
long PPT_Save_writeStyleTextProp(PPT_Writer *writer, const PPT_TextEntry *text) {
  if (writer == nullptr || text == nullptr) return kNullArgument;
  if (text->text == nullptr || text->paragraphs.count == 0 || text->characters.count == 0) return 0;
  Escher_RecordHeader h{0, 0, kStyleTextPropAtom, 0};
  long err = PPT_encodeParaAttrs(writer, &h, &text->paragraphs);
  if (err == 0) err = PPT_encodeCharAttrs(writer, &h, &text->characters);
  if (err == 0) err = Escher_writeRecord(writer->outputStream, &h, writer->buffer);
  return err;
}

// Rewrites a container child by child. The source must stand at the start of its body, and child
// decides what is written for each record. The end function runs before the pop, so whatever it
// adds is counted in the container's length.
long PPT_Save_saveContainerRecord(PPT_Writer *writer, const Escher_RecordHeader *header,
                                  long (*child)(void *, Escher_Iterator *, const Escher_RecordHeader *),
                                  PPT_Save_EndFn end) {
  if (writer == nullptr || header == nullptr || child == nullptr) return kNullArgument;
  long err = PPT_Save_pushContainer(writer, header);
  if (err == 0) err = Escher_iteratorStart(&writer->records, header->length, child, writer);
  if (err == 0 && end != nullptr) err = end(writer);
  if (err == 0) err = PPT_Save_popContainer(writer);
  return err;
}

// Runs a whole save: temporary file, streams under the document's read lock, sync and close, then
// the rename over the target. The slide indexes and the source URL are updated only after that, so
// an error from these last steps comes back although the new file is already in place.
long PPT_Save_callback(WenaxContext *ctx, Edr *document, const Url *targetUrl) {
  if (ctx == nullptr || document == nullptr || targetUrl == nullptr) return kNullArgument;
  // The new file is written under a name of its own beside the target and takes the target's place only once
  // complete: the target may be the very source the save reads, and a failed save leaves it as it was.
  char *targetPath = localPath(ctx, targetUrl);
  char *temporaryPath = nullptr;
  Url *temporaryUrl = nullptr;
  long err = targetPath != nullptr ? makeTemporary(targetPath, &temporaryPath, &temporaryUrl) : 0;
  PPT_Writer w{};
  w.document = document;
  w.ctx = ctx;
  Escher_stream_none(&w.records);
  Escher_stream_none(&w.user);
  Escher_stream_none(&w.pictures);
  if (err == 0) err = Ole_docFile_create(temporaryUrl != nullptr ? temporaryUrl : targetUrl, &w.output, ctx);
  // Remembers that the output was really created. If creating it failed, an existing target must
  // not be deleted further down.
  const bool created = err == 0;
  if (err == 0) {
    err = Edr_readLockDocument(document);
    if (err == 0) {
      err = saveStreams(&w);
      // Called while the lock is still held, because it gives back handles on document objects.
      // The second call below covers the case where the lock was not obtained.
      closeWriter(&w);
      Edr_readUnlockDocument(document);
    }
  }
  closeWriter(&w);
  if (w.output != nullptr) {
    // Syncing and closing come before the rename, so the target is replaced only by a file whose
    // data was written without error.
    if (err == 0) err = Ole_docFile_sync(w.output);
    long closed = Ole_docFile_close(&w.output);
    if (err == 0) err = closed;
  }
  if (temporaryPath != nullptr) {
    // The new file takes the place, and the permissions, of the old one.
    struct stat old = {};
    if (err == 0 && stat(targetPath, &old) == 0) chmod(temporaryPath, old.st_mode & 07777);
    // The temporary file lies beside the target, so this is a rename within a directory and
    // replaces the old file in one step. If it fails, the temporary file is removed and the target
    // remains.
    if (err == 0 && rename(temporaryPath, targetPath) != 0) err = ppt_save_err::kFileError;
    if (err != 0) unlink(temporaryPath);
  } else if (err != 0 && created) {
    // Written straight to a target of no local name: what was begun there goes.
    File_delete(ctx, targetUrl);
  }
  Url_destroy(temporaryUrl);
  Pal_Mem_free(temporaryPath);
  Pal_Mem_free(targetPath);
  if (err == 0) err = PPT_SaveSlide_updateIndexes(document);
  // The private data now describe the new file: a later save reads that file.
  if (err == 0) err = Edr_setSourceUrl(document, targetUrl);
  return err;
}
