// The PPT file structure: the streams, the Current User record, the chain of user edits with the persist
// directory, the fixed-layout atoms, the hyperlink table and the import driver.
#include <cstring>

#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/save.h"
#include "fs/file.h"
#include "package/ole.h"
#include "pal/debug.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "ppt_internal.h"
#include "presentation/ppt_save.h"
#include "properties/properties.h"
#include "text/ustrdict.h"

namespace {

using namespace ppt_err;

// Info number passed to File_setInfo when the large-block read property is switched on.
constexpr uint32_t kFileInfoLargeBlocks = 2048;
// Both ends of the range are accepted: a relVersion of 8, 9 or 10 passes, while 7 or 11 makes
// PPT_readCurrentUserAtom return kBadFile.
constexpr uint32_t kMinRelVersion = 8;
constexpr uint32_t kMaxRelVersion = 10;

// Indexed directly by placeholder type, so the order is part of the meaning.
// PPT_placeholder_is_text relies on the same numbering: its range 12 to 18 runs from NotesBody to
// VerticalTextBody.
const char *const kPlaceholderNames[] = {
    "None",         "MasterTitle",     "MasterBody",        "MasterCenteredTitle", "MasterSubTitle",
    "MasterNotesSlideImage", "MasterNotesBody", "MasterDate", "MasterSlideNumber", "MasterFooter",
    "MasterHeader", "NotesSlideImage", "NotesBody",         "Title",               "Body",
    "CenteredTitle", "Subtitle",       "VerticalTextTitle", "VerticalTextBody",    "Object",
    "Graph",        "Table",           "ClipArt",           "OrganizationChart",   "MediaClip"};
// Indexed directly by the layout number of a slide, so an entry may not be moved or dropped
// without shifting the names after it.
const char *const kLayoutNames[] = {"TitleSlide",
                                    "TitleAndBodySlide",
                                    "TitleMasterSlide",
                                    "MasterSlideLayout",
                                    "MasterNotesLayout",
                                    "NotesTitleBodyLayout",
                                    "HandoutLayout",
                                    "OnlyTitlePlaceholder",
                                    "BodyOfTheSlideHas2ColumnsAndATitle",
                                    "SlidesBodyHas2RowsAndATitle",
                                    "BodyHas2Columns_RightColumnHas2Rows",
                                    "BodyHas2Columns_LeftColumnHas2Rows",
                                    "BodyHas2Rows_BottomRowHas2Columns",
                                    "BodyHas2Rows_TopRowHas2Columns",
                                    "4Objects",
                                    "BigObject",
                                    "BlankSlide",
                                    "VTitleOnRight_BodyOnLeft",
                                    "VTitleOnRight_BodyOnLeftSplitIn2Rows"};

long readFixed(Escher_stream *stream, uint8_t *bytes, uint32_t n) { return Escher_stream_read(stream, bytes, n); }

// The pointers are cleared after the free so that a record released once holds no stale strings if
// it is reset, refilled or released again.
void freeHeadersFooters(PPT_HeadersFooters *hf) {
  Pal_Mem_free(hf->userDate);
  Pal_Mem_free(hf->footer);
  Pal_Mem_free(hf->header);
  hf->userDate = hf->footer = hf->header = nullptr;
}

void closeStream(Ole_stream **stream) {
  if (*stream != nullptr) Ole_stream_close(stream);
  *stream = nullptr;
}

// Opens a root stream by name; 0 with a NULL stream when it is missing and optional.
long openStream(Ole_docFile *doc, const char16_t *name, Ole_stream **stream) {
  *stream = nullptr;
  return Ole_stream_openByName(doc, stream, 0, name);
}

// Follows the chain of offsets that leads to the document: the Current User record gives the
// newest user edit, that edit gives the persist directory, and the directory turns docPersistIdRef
// into the offset of the document container. Each step needs the result of the one before, so the
// first error skips the rest. It needs currentUser and records to be set already.
long translateDocumentStream(PPT_Reader *state) {
  Escher_stream *records = &state->records;
  long err = Escher_stream_seek(records, state->currentUser->offsetToCurrentEdit, 0);
  Escher_RecordHeader header{};
  if (err == 0) err = Escher_readRecordHeader(records, &header);
  if (err == 0) err = PPT_readUserEditAtom(records, header.length, &state->edit);
  if (err == 0) err = PPT_readPsrTable(records, &state->edit, &state->persist, &state->persistCount);
  // Works only after PPT_readPsrTable, which fills the persist table and persistCount that the
  // lookup uses.
  if (err == 0) err = PPT_seekPersist(state, state->edit.docPersistIdRef);
  if (err == 0) err = Escher_readRecordHeader(records, &header);
  if (err == 0 && header.type != ppt_rt::kDocument) err = kBadFile;
  if (err == 0) err = PPT_walkDocument(state, header.length);
  // An unreadable drawing fails the import even if the walk itself returned 0, and does so before
  // the save and edit callbacks are installed. Out of memory and shutdown keep their own codes;
  // other results become kBadFile.
  if (state->drawingError != 0) return err == kNoMemory || err == kShutdown ? err : kBadFile;
  // A presentation read whole can be saved and edited again; one with a drawing that could not be read cannot.
  if (err == 0) err = Edr_setSaveAsCallback(state->document, PPT_Save_callback);
  if (err == 0) err = PPT_Edit_addDocumentCallbacks(state->document);
  return err;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Atoms.

long PPT_readBody(Escher_stream *stream, uint32_t n, uint8_t **body) {
  *body = nullptr;
  uint32_t size = Escher_stream_size(stream), at = Escher_stream_tell(stream);
  // The check subtracts instead of adding because at + n can wrap in 32 bits. With size 100, at 90
  // and n 0xFFFFFFF0 the sum wraps to 74 and would look valid, while size - at is 10 and refuses
  // it. Refusing here also keeps a corrupt length from causing a huge allocation.
  if (at > size || n > size - at) return Ole_Err_EndOfStream;
  *body = static_cast<uint8_t *>(Pal_Mem_malloc(n == 0 ? 1 : n));
  if (*body == nullptr) return kNoMemory;
  long err = Escher_stream_read(stream, *body, n);
  // A failed read leaves *body null, so a caller has a buffer to free only when the result is 0.
  if (err != 0) {
    Pal_Mem_free(*body);
    *body = nullptr;
  }
  return err;
}

// Reads a 20-byte fixed part, then a user name whose length the fixed part gives, then a four-byte
// release version behind the name. On success the caller owns the record; on failure *record stays
// null.
long PPT_readCurrentUserAtom(Escher_stream *stream, PPT_CurrentUserAtom **record) {
  if (stream == nullptr || record == nullptr) return kNullArgument;
  *record = nullptr;
  uint8_t fixed[20];
  long err = readFixed(stream, fixed, sizeof fixed);
  if (err != 0) return err;
  uint32_t nameLength = PPT_u16(fixed + 12);
  // The record is allocated with the name inline. The extra byte, zeroed by the calloc, terminates
  // the name, since the stream bytes are copied without a terminator. The length comes from a
  // 16-bit field, so the size stays small.
  auto *r = static_cast<PPT_CurrentUserAtom *>(Pal_Mem_calloc(1, offsetof(PPT_CurrentUserAtom, userName) + nameLength + 1));
  if (r == nullptr) return kNoMemory;
  r->size = PPT_u32(fixed);
  r->headerToken = PPT_u32(fixed + 4);
  r->offsetToCurrentEdit = PPT_u32(fixed + 8);
  r->lenUserName = uint16_t(nameLength);
  r->docFileVersion = uint16_t(PPT_u16(fixed + 14));
  r->majorVersion = fixed[16];
  r->minorVersion = fixed[17];
  r->unused = uint16_t(PPT_u16(fixed + 18));
  uint8_t version[4];
  err = readFixed(stream, reinterpret_cast<uint8_t *>(r->userName), nameLength);
  if (err == 0) err = readFixed(stream, version, sizeof version);
  if (err == 0) {
    r->relVersion = PPT_u32(version);
    if (r->relVersion < kMinRelVersion || r->relVersion > kMaxRelVersion) {
      Debug_printf("\nVersion %08x\n", r->relVersion);
      err = kBadFile;
    }
  }
  if (err != 0) {
    Pal_Mem_free(r);
    return err;
  }
  *record = r;
  return 0;
}

// The body length decides the form: 26 bytes, 28 bytes with a trailing field, or 32 bytes, which
// is reported as kEncryptedEdit without being read. Other lengths are kBadFile. The record is
// changed only after the whole body has been read, which lets PPT_readPsrTable reuse one record
// along the chain.
long PPT_readUserEditAtom(Escher_stream *stream, uint32_t length, PPT_UserEditAtom *record) {
  if (stream == nullptr || record == nullptr) return kNullArgument;
  if (length == 32) return kEncryptedEdit;
  if (length != 26 && length != 28) return kBadFile;
  uint8_t b[28] = {};
  long err = readFixed(stream, b, length);
  if (err != 0) return err;
  record->lastSlideIdRef = PPT_u32(b);
  record->version = uint16_t(PPT_u16(b + 4));
  record->minorVersion = b[6];
  record->majorVersion = b[7];
  record->offsetLastEdit = PPT_u32(b + 8);
  record->offsetPersistDirectory = PPT_u32(b + 12);
  record->docPersistIdRef = PPT_u32(b + 16);
  record->persistIdSeed = PPT_u32(b + 20);
  record->lastView = PPT_u16(b + 24);
  record->unused = length == 28 ? PPT_u16(b + 26) : 0;
  return 0;
}

// Fields are decoded one by one from byte offsets rather than by copying over the struct, so the
// result does not depend on host byte order or struct padding. If the read fails, the record is
// left as it was.
long PPT_readDocumentAtom(Escher_stream *stream, PPT_DocumentAtom *r) {
  uint8_t b[40];
  long err = readFixed(stream, b, sizeof b);
  if (err != 0) return err;
  r->slideSizeX = PPT_i32(b);
  r->slideSizeY = PPT_i32(b + 4);
  r->notesSizeX = PPT_i32(b + 8);
  r->notesSizeY = PPT_i32(b + 12);
  r->serverZoomNumerator = PPT_i32(b + 16);
  r->serverZoomDenominator = PPT_i32(b + 20);
  r->notesMasterPersistIdRef = PPT_u32(b + 24);
  r->handoutMasterPersistIdRef = PPT_u32(b + 28);
  r->firstSlideNumber = PPT_u16(b + 32);
  r->slideSizeType = PPT_u16(b + 34);
  r->fSaveWithFonts = b[36];
  r->fOmitTitlePlace = b[37];
  r->fRightToLeft = b[38];
  r->fShowComments = b[39];
  return 0;
}

long PPT_readSlideAtom(Escher_stream *stream, PPT_SlideAtom *r) {
  uint8_t b[24];
  long err = readFixed(stream, b, sizeof b);
  if (err != 0) return err;
  r->geom = PPT_u32(b);
  for (int i = 0; i < 8; ++i) r->placeholderTypes[i] = b[4 + i];
  r->masterIdRef = PPT_u32(b + 12);
  r->notesIdRef = PPT_u32(b + 16);
  // The three low bits are separate switches. A value of 5 turns on master objects and master
  // background and leaves master scheme off.
  uint32_t flags = PPT_u16(b + 20);
  r->fMasterObjects = flags & 1;
  r->fMasterScheme = (flags >> 1) & 1;
  r->fMasterBackground = (flags >> 2) & 1;
  return 0;
}

void PPT_translateSlidePersistAtom(const uint8_t body[16], PPT_SlidePersistAtom *r) {
  r->persistIdRef = PPT_u32(body);
  r->flags = PPT_u32(body + 4);
  r->cTexts = PPT_i32(body + 8);
  r->slideId = PPT_u32(body + 12);
}

long PPT_readSlidePersistAtom(Escher_stream *stream, PPT_SlidePersistAtom *r) {
  // The atom has 20 bytes but only the first 16 are decoded. The last four are still read, so that
  // the stream ends up behind the atom.
  uint8_t b[20];
  long err = readFixed(stream, b, sizeof b);
  if (err == 0) PPT_translateSlidePersistAtom(b, r);
  return err;
}

uint32_t PPT_translateTextHeaderAtom(const uint8_t body[4]) { return PPT_u32(body); }

long PPT_readTextHeaderAtom(Escher_stream *stream, uint32_t *textType) {
  uint8_t b[4];
  long err = readFixed(stream, b, sizeof b);
  if (err == 0) *textType = PPT_translateTextHeaderAtom(b);
  return err;
}

long PPT_readColorSchemeAtom(Escher_stream *stream, PPT_Color colors[8]) {
  uint8_t b[32];
  long err = readFixed(stream, b, sizeof b);
  if (err != 0) return err;
  // Each colour takes four bytes, so colour 2 comes from bytes 8 to 10. The fourth byte of the
  // group is dropped and 255 stored in its place.
  for (int i = 0; i < 8; ++i) colors[i] = {b[4 * i], b[4 * i + 1], b[4 * i + 2], 255};
  return 0;
}

// Maps the file's effect number and its direction value d to indices into the word lists of the
// transition attribute. What d means depends on the effect, so each case does its own mapping, and
// values of d it does not list fall back to that effect's default. For example, effect 26 with d 3
// gives type 22 and direction 29, ThreeSpoke; with d 5 it gives FourSpoke.
void PPT_translateTransition(uint32_t effectType, uint32_t d, uint32_t speed, PPT_Transition *t) {
  // Indices into the word lists of the transition attribute.
  enum { Any = 0, L = 1, U = 2, R = 3, D = 4, LU = 5, RU = 6, LD = 7, RD = 8, Out = 13, In = 14, Horz = 15,
         Vert = 16, HorzOut = 20, HorzIn = 21, VertOut = 22, VertIn = 23, OneSpoke = 27, TwoSpoke = 28,
         ThreeSpoke = 29, FourSpoke = 30, EightSpoke = 31, ThruBlk = 32 };
  static constexpr int kCorner[8] = {L, U, R, D, LU, RU, LD, RD};
  // For effects with eight directions. A d of 5 gives RU, and 8 or more falls back to L, which
  // keeps the index inside the table.
  auto corner = [&](void) { return d < 8 ? kCorner[d] : int(L); };
  auto side = [&](void) { return d == 1 ? U : d == 2 ? R : d == 3 ? D : L; };
  // Direction starts from the value already in the record because the default case leaves it
  // alone, so the caller must have initialised t.
  int type = 0, direction = t->direction;
  switch (effectType) {
    case 0: type = 15; direction = d == 1 ? ThruBlk : Any; break;
    case 1: type = 1; direction = Any; break;
    // Here 0 stands for vertical, the reverse of effects 3, 8 and 21, where 1 does.
    case 2: type = 2; direction = d == 0 ? Vert : Horz; break;
    case 3: type = 3; direction = d == 1 ? Vert : Horz; break;
    case 4: type = 4; direction = corner(); break;
    case 5: type = 5; direction = Any; break;
    case 6: type = 6; direction = Any; break;
    case 7: type = 7; direction = corner(); break;
    case 8: type = 8; direction = d == 1 ? Vert : Horz; break;
    // Only the diagonals apply to this effect: 5, 6 and 7 select three of them and other values
    // give LU.
    case 9: type = 9; direction = d == 5 ? RU : d == 6 ? LD : d == 7 ? RD : LU; break;
    case 10: type = 10; direction = side(); break;
    case 11: type = 11; direction = d == 1 ? In : Out; break;
    case 13: type = 12; direction = d == 1 ? HorzIn : d == 2 ? VertOut : d == 3 ? VertIn : HorzOut; break;
    case 17: type = 16; direction = Any; break;
    case 18: type = 19; direction = Any; break;
    case 19: type = 21; direction = Any; break;
    case 20: type = 20; direction = side(); break;
    case 21: type = 14; direction = d == 1 ? Vert : Horz; break;
    case 22: type = 18; direction = Any; break;
    case 23: type = 17; direction = Any; break;
    case 26:
      type = 22;
      direction = d == 1 ? OneSpoke : d == 2 ? TwoSpoke : d == 3 ? ThreeSpoke : d == 8 ? EightSpoke : FourSpoke;
      break;
    case 27: type = 13; direction = Any; break;
    default: type = 0; break;
  }
  t->type = type;
  t->direction = direction;
  // Speeds 0 to 5 are kept; a larger value is replaced by 1.
  t->speed = speed < 6 ? int32_t(speed) : 1;
}

long PPT_readSSSlideInfoAtom(Escher_stream *stream, PPT_Transition *t) {
  uint8_t b[16];
  long err = readFixed(stream, b, sizeof b);
  if (err != 0) return err;
  t->slideTime = PPT_i32(b);
  t->soundIdRef = PPT_u32(b + 4);
  t->flags = PPT_u16(b + 10);
  // In the body the direction byte comes before the effect byte, so the arguments are taken from
  // offsets 9 and then 8.
  PPT_translateTransition(b[9], b[8], b[12], t);
  return 0;
}

// Turns a little-endian UTF-16 body into a terminated string that the caller must free. On failure
// *text is null.
long PPT_readCString(Escher_stream *stream, uint32_t length, char16_t **text) {
  *text = nullptr;
  uint8_t *body = nullptr;
  long err = PPT_readBody(stream, length, &body);
  if (err != 0) return err;
  auto *out = static_cast<char16_t *>(Pal_Mem_malloc(size_t(length) + 2));
  if (out == nullptr) {
    Pal_Mem_free(body);
    return kNoMemory;
  }
  // An odd trailing byte is dropped: a length of 7 gives three units and the terminator, which fit
  // in the 9 bytes allocated. A length of 0 gives an empty string, not a null pointer.
  uint32_t units = length / 2;
  for (uint32_t i = 0; i < units; ++i) out[i] = char16_t(PPT_u16(body + 2 * i));
  out[units] = 0;
  Pal_Mem_free(body);
  *text = out;
  return 0;
}

// The range covers the text placeholders of notes and slides. The master placeholders, 1 to 10,
// are not counted even where their names speak of titles or bodies.
bool PPT_placeholder_is_text(uint32_t type) { return type >= 12 && type <= 18; }

const char *PPT_placeholderIDName(uint32_t type) {
  return type < sizeof kPlaceholderNames / sizeof kPlaceholderNames[0] ? kPlaceholderNames[type] : "Invalid";
}

const char *PPT_SSSlideLayoutFlagName(uint32_t layout) {
  return layout < sizeof kLayoutNames / sizeof kLayoutNames[0] ? kLayoutNames[layout] : "Invalid SSSlideLayoutFlag";
}

// ---------------------------------------------------------------------------------------------------------
// User edits and the persist directory.

long PPT_readPsrTable(Escher_stream *stream, const PPT_UserEditAtom *newest, int32_t **table, uint32_t *count) {
  *table = nullptr;
  *count = 0;
  // This bound keeps persistIdSeed + 1 from wrapping to 0 and limits the table to 1048576 entries,
  // 4 MiB.
  if (newest->persistIdSeed > PPT_MaxPersistId) return kBadFile;
  uint32_t slots = newest->persistIdSeed + 1;
  auto *persist = static_cast<int32_t *>(Pal_Mem_malloc(size_t(slots) * sizeof(int32_t)));
  if (persist == nullptr) return kNoMemory;
  // The value -1 marks an id with no offset yet. The directory loop fills only such slots, and
  // PPT_seekPersist refuses those still negative.
  for (uint32_t i = 0; i < slots; ++i) persist[i] = -1;
  PPT_UserEditAtom edit = *newest;
  // Offsets of the edits already read: a chain that comes back to one of them ends there.
  uint32_t visited[64];
  uint32_t visitedCount = 0;
  long err = 0;
  // Walks from the newest edit back to the oldest. An id keeps the first offset found for it, so a
  // newer edit overrides older ones. Reversing the walk, or overwriting filled slots, would bring
  // back outdated versions of slides.
  for (;;) {
    Escher_RecordHeader header{};
    err = Escher_stream_seek(stream, edit.offsetPersistDirectory, 0);
    if (err == 0) err = Escher_readRecordHeader(stream, &header);
    uint8_t *body = nullptr;
    if (err == 0) err = PPT_readBody(stream, header.length, &body);
    if (err != 0) break;
    uint32_t words = header.length / 4;
    for (uint32_t w = 0; w < words;) {
      uint32_t entry = PPT_u32(body + 4 * w);
      // A directory word packs a first id in its low 20 bits and a count in the upper 12, followed
      // by that many offsets. 0x00300005 means that the next three words belong to ids 5, 6 and 7,
      // after which w moves on by 4.
      uint32_t first = entry & 0xFFFFF, n = entry >> 20;
      // The second condition stops a run whose count claims more offsets than the body holds. Ids
      // above the seed are ignored rather than treated as errors.
      for (uint32_t k = 0; k < n && w + 1 + k < words; ++k) {
        uint64_t id = uint64_t(first) + k;
        if (id < slots && persist[id] == -1) persist[id] = PPT_i32(body + 4 * (w + 1 + k));
      }
      w += 1 + n;
    }
    Pal_Mem_free(body);
    // An offset of 0 marks the oldest edit and is the normal end of the chain.
    if (edit.offsetLastEdit == 0) break;
    bool seen = false;
    for (uint32_t i = 0; i < visitedCount; ++i) seen = seen || visited[i] == edit.offsetLastEdit;
    // A loop, or a chain with more than 64 earlier edits, ends the walk without an error, and the
    // table built so far is used. The newest edit is not in the list, so a chain leading back to
    // it reads it once more, which changes nothing because its slots are filled.
    if (seen || visitedCount == sizeof visited / sizeof visited[0]) break;
    visited[visitedCount++] = edit.offsetLastEdit;
    err = Escher_stream_seek(stream, edit.offsetLastEdit, 0);
    if (err == 0) err = Escher_readRecordHeader(stream, &header);
    if (err == 0 && header.type != ppt_rt::kUserEditAtom) err = kBadFile;
    if (err == 0) err = PPT_readUserEditAtom(stream, header.length, &edit);
    if (err != 0) break;
  }
  if (err != 0) {
    Pal_Mem_free(persist);
    return err;
  }
  *table = persist;
  *count = slots;
  return 0;
}

long PPT_seekPersist(PPT_Reader *state, uint32_t persistId) {
  // Covers ids outside the table and ids for which no edit gave an offset. Offsets with the top
  // bit set also read as negative and are refused.
  if (persistId >= state->persistCount || state->persist[persistId] < 0) return Ole_Err_SeekBeyondEnd;
  return Escher_stream_seek(&state->records, state->persist[persistId], 0);
}

long PPT_notProcessed(void *state, Escher_Iterator *iterator, const Escher_RecordHeader *header) {
  if (header->version != Escher_ContainerVersion) return 0;
  // The function passes itself as the handler for the children, so nested containers are walked to
  // whatever depth they have. Atoms return 0 above without their body being read.
  return Escher_iteratorStart(iterator->stream, header->length, PPT_notProcessed, state);
}

// ---------------------------------------------------------------------------------------------------------
// The hyperlink table.

long PPT_addHyperlink(PPT_HyperlinkTable **table, char16_t *text, uint32_t id) {
  if (*table == nullptr) {
    *table = static_cast<PPT_HyperlinkTable *>(Pal_Mem_calloc(1, sizeof(PPT_HyperlinkTable)));
    if (*table == nullptr) {
      Pal_Mem_free(text);
      return kNoMemory;
    }
  }
  PPT_HyperlinkTable *t = *table;
  if (t->count == t->capacity) {
    uint32_t room = t->capacity + 10;
    // The result goes into a separate pointer so that, if growing fails, the table still holds its
    // entries and PPT_destroyHyperlink can release them.
    auto *grown = static_cast<PPT_Hyperlink *>(Pal_Mem_realloc(t->entries, room * sizeof(PPT_Hyperlink)));
    if (grown == nullptr) {
      Pal_Mem_free(text);
      return kNoMemory;
    }
    t->entries = grown;
    t->capacity = room;
  }
  t->entries[t->count++] = {text, id};
  return 0;
}

// Looks up in either direction. If *text is set, it searches by text and fills in *id; otherwise
// it searches by *id and fills in *text. The caller must therefore set *text to null before a
// search by id. Returns 1 if nothing matches, and the first entry added wins among duplicates. The
// returned string still belongs to the table.
long PPT_getHyperlink(const PPT_HyperlinkTable *table, const char16_t **text, uint32_t *id) {
  if (table == nullptr) return 1;
  for (uint32_t i = 0; i < table->count; ++i) {
    const PPT_Hyperlink &h = table->entries[i];
    if (text != nullptr && *text != nullptr) {
      const char16_t *a = *text, *b = h.text;
      while (b != nullptr && *a != 0 && *a == *b) ++a, ++b;
      // The loop above also stops at the first difference, so both strings must be at their end
      // here. Otherwise a prefix such as "ab" would match "abc".
      if (b != nullptr && *a == 0 && *b == 0) {
        *id = h.id;
        return 0;
      }
    } else if (h.id == *id) {
      if (text != nullptr) *text = h.text;
      return 0;
    }
  }
  return 1;
}

// Frees the strings along with the table, so pointers handed out by PPT_getHyperlink become
// invalid here.
void PPT_destroyHyperlink(PPT_HyperlinkTable *table) {
  if (table == nullptr) return;
  for (uint32_t i = 0; i < table->count; ++i) Pal_Mem_free(table->entries[i].text);
  Pal_Mem_free(table->entries);
  Pal_Mem_free(table);
}

// ---------------------------------------------------------------------------------------------------------
// The import.

long PPT_translatePage(Edr *, Edr_Object *) { return 0; }

long PPT_onDemandCleanup(Edr *document) {
  if (document == nullptr) return 0;
  void *context = Edr_getAgentContext(document);
  // A context equal to the document is the marker set by PPT_translateFile, not a PPT_Reader, so
  // there is nothing to free.
  if (context == nullptr || context == document) return 0;
  PPT_translationCleanup(document, context);
  // The context has just been freed; clearing it keeps a second call from releasing it again.
  return Edr_setAgentContext(document, nullptr);
}

// Releases a reader however far the import got. This works because the reader is zeroed when
// allocated, so whatever was never opened is still null. The document itself is not touched.
void PPT_translationCleanup(Edr *document, void *context) {
  if (context == nullptr || document == nullptr || context == document) return;
  auto *state = static_cast<PPT_Reader *>(context);
  PPT_slide_finalise(state);
  freeHeadersFooters(&state->slide.headersFooters);
  Pal_Mem_free(state->fonts);
  Pal_Mem_free(state->persist);
  Pal_Mem_free(state->currentUser);
  freeHeadersFooters(&state->documentHeadersFooters);
  PPT_destroyHyperlink(state->hyperlinks);
  Edr_Style_destroyProperty(&state->scratchProperty);
  closeStream(&state->documentStream);
  closeStream(&state->pictureStream);
  closeStream(&state->userStream);
  // The streams were opened from this document file, so it is closed after them.
  if (state->ole != nullptr) Ole_docFile_close(&state->ole);
  Pal_Mem_free(state);
}

// Takes over the file: once it is not null it is closed on each path, including the early return
// for a missing document. The steps run only while err is 0, and both success and failure end in
// the same cleanup at the bottom.
long PPT_translateFile(WenaxContext *ctx, DocumentAgent *agent, File *file, Edr *document, Edr_Object *parent) {
  if (file == nullptr) return kNullArgument;
  if (document == nullptr) {
    File_close(file);
    return kNullArgument;
  }
  long err = Edr_setDocType(document, PPT_DocType);
  // The property is off by default and is consulted only when there is a context. The result of
  // File_setInfo is not checked, so the import goes on either way.
  if (err == 0 && ctx != nullptr && Pal_Properties_getInt(ctx, ctx->properties, "Vorlix_readInLargeBlocks", 0) != 0) {
    uint32_t zero = 0;
    File_setInfo(file, kFileInfoLargeBlocks, &zero);
  }
  auto *state = err == 0 ? static_cast<PPT_Reader *>(Pal_Mem_calloc(1, sizeof(PPT_Reader))) : nullptr;
  if (err == 0 && state == nullptr) err = kNoMemory;
  if (err == 0) {
    state->ctx = ctx;
    state->agent = agent;
    state->document = document;
    state->parent = parent;
    Escher_stream_none(&state->records);
    Escher_stream_none(&state->pictures);
    PPT_HeadersFooters_reset(&state->documentHeadersFooters);
    PPT_SlideState_reset(state);
    PPT_StyleSheet_initialise(state);
    Edr_Style_initialiseProperty(&state->scratchProperty);
    err = Ole_docFile_openShared(file, &state->ole);
  }
  if (err == 0) {
    err = openStream(state->ole, u"Current User", &state->userStream);
    // A missing stream gets its own error code here and for the document stream, so a caller can
    // tell a file without presentation streams from a damaged one.
    if (err == Ole_Err_NoChild) err = kNoCurrentUser;
  }
  if (err == 0) {
    err = openStream(state->ole, u"PowerPoint Document", &state->documentStream);
    if (err == Ole_Err_NoChild) err = kNoDocument;
  }
  if (err == 0) {
    err = openStream(state->ole, u"Pictures", &state->pictureStream);
    // Pictures are optional, so a missing stream is turned back into success and pictureStream
    // stays null. Other errors still end the import.
    if (err == Ole_Err_NoChild) {
      state->pictureStream = nullptr;
      err = 0;
    }
  }
  if (err == 0) {
    Escher_stream_from_ole(&state->records, state->documentStream);
    Escher_stream_from_ole(&state->pictures, state->pictureStream);
    Escher_stream user;
    Escher_stream_from_ole(&user, state->userStream);
    Escher_RecordHeader header{};
    err = Escher_readRecordHeader(&user, &header);
    if (err == 0 && header.type != ppt_rt::kCurrentUserAtom) err = kBadFile;
    if (err == 0) err = PPT_readCurrentUserAtom(&user, &state->currentUser);
  }
  if (err == 0) {
    const PPT_CurrentUserAtom *cu = state->currentUser;
    // The version is checked together with the token: kEncrypted is reported only if the version
    // fields match as well. An encrypted token with minorVersion 1 gives kBadFile.
    bool versions = cu->docFileVersion == PPT_DocFileVersion && cu->majorVersion == 3 && cu->minorVersion == 0;
    if (cu->headerToken == PPT_TokenEncrypted && versions)
      err = kEncrypted;
    else if (cu->headerToken != PPT_TokenPlain || !versions)
      err = kBadFile;
  }
  // Storing the document as its own context marks it as having no separate reader to clean up.
  // PPT_onDemandCleanup and PPT_translationCleanup both test for this, which matters because the
  // reader is freed before this function returns.
  if (err == 0) err = Edr_setAgentContext(document, document);
  if (err == 0) err = translateDocumentStream(state);
  // Fonts are declared after the walk that fills the table. Entries with an empty name are
  // skipped, and the first failure stops the loop and becomes the result of the import.
  for (uint32_t i = 0; err == 0 && state != nullptr && i < state->fontCount; ++i)
    if (state->fonts[i].name[0] != 0) err = Edr_declareFont(document, state->fonts[i].name, nullptr);
  // The reader serves only the import, so it is released on success too. It goes before File_close
  // because its document file was opened on this file.
  PPT_translationCleanup(document, state);
  File_close(file);
  return err;
}
