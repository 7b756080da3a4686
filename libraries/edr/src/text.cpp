// Text objects: reading, replacing, editing and splitting their characters, the holders that keep replaced
// storage alive until the next purge, and the UTF-8 text of a section written through a caller's buffer.
#include "edr/changeset.h"
#include "edr/text.h"

#include <cstring>

#include "document_internal.h"
#include "edr/docmanager.h"
#include "edr/style.h"
#include "edr/stylecontext.h"
#include "edr/stylesheet.h"
#include "edr/traverse.h"
#include "pal/mem.h"
#include "services_internal.h"
#include "text/utf8.h"

namespace {

constexpr long kNoMemory = 1;
// The split, holder, section-text and internal functions return this for missing arguments, where
// the plain get, set and edit calls answer kBadArgument.
constexpr long kBadState = 8;

// The inline storage is the address right behind the object's own text data.
// Edr_Obj_setTextInternal compares against it to tell characters that belong to the object's
// allocation from a separate block.
bool isText(const Edr_Object *obj) { return edrTypeOf(obj) == Edr_ObjectType_Text; }char16_t *inlineStorage(Edr_Object *obj) { return reinterpret_cast<char16_t *>(Edr_getTextData(obj) + 1); }

// Counts in UTF-16 units that cannot size an allocation are refused as out of memory.
bool tooLong(size_t count) { return count > (SIZE_MAX / sizeof(char16_t)) / 4; }

// A normalised copy of count units with its terminator; NULL when memory runs out.
char16_t *normalisedCopy(const char16_t *characters, size_t count, size_t *outCount) {
  if (tooLong(count)) return nullptr;
  // Normalisation writes straight into this block, so it relies on a result of at most count
  // units; the extra unit holds the terminator.
  auto *copy = static_cast<char16_t *>(Pal_Mem_malloc((count + 1) * sizeof(char16_t)));
  if (copy == nullptr) return nullptr;
  *outCount = count > 0 && characters != nullptr ? Ustring_normalise(copy, characters, count) : 0;
  copy[*outCount] = 0;
  return copy;
}

// Makes an empty text object. Its data is cleared so that it owns no characters until
// Edr_Obj_setTextInternal or the caller of Edr_Obj_getNewText gives it some.
long makeHolder(Edr *doc, Edr_Object **out) {
  long err = Edr_Object_createObject(doc, out, Edr_ObjectType_Text, sizeof(Edr_TextData));
  if (err != 0) return err;
  *Edr_getTextData(*out) = Edr_TextData{nullptr, 0};
  return 0;
}

// ---------------------------------------------------------------------------------------------------------
// The section-text writer.

struct Writer {
  Edr *doc;
  size_t position;  // index of the terminating NUL
  Edr_SectionTextFlushFn flush;
  void *flushData;
  char *buffer;
  // Counts the terminating NUL too. Edr_getSectionText refuses less than 2, which is one byte of
  // text and its terminator.
  size_t size;
  // Set by text and cleared by a written newline, so that several breaks in a row give a single
  // newline and none comes before the first text.
  bool textSinceBreak;
};

// The callback receives only flushData, so it has to know the buffer itself and read it up to the
// NUL. If it fails, the position stays and the error ends the walk.
long flushWriter(Writer *w) {
  long err = w->flush(w->flushData);
  if (err != 0) return err;
  w->position = 0;
  w->buffer[0] = 0;
  return 0;
}

// Less than two free bytes cannot take a byte and its NUL, so the buffer is flushed first. With
// size 8, position 6 still has room and position 7 causes a flush.
long ensureRoom(Writer *w) { return w->size - w->position < 2 ? flushWriter(w) : 0; }

long putByte(Writer *w, char byte) {
  long err = ensureRoom(w);
  if (err != 0) return err;
  w->buffer[w->position++] = byte;
  w->buffer[w->position] = 0;
  return 0;
}

bool isHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Converts as many whole characters as fit, then flushes and goes on. Text that ends with the
// buffer partly full stays there for the next caller or for the final flush in Edr_getSectionText.
long addText(Writer *w, const char16_t *characters, size_t count) {
  if (count == 0) return 0;
  const char16_t *cur = characters;
  const char16_t *end = characters + count;
  while (cur < end) {
    long err = ensureRoom(w);
    if (err != 0) return err;
    const char16_t *before = cur;
    char *after = Ustring_copyUnicodeToUtf8N(w->buffer + w->position, static_cast<int32_t>(w->size - w->position),
                                             &cur, end);
    // The converter returns the place after its NUL; stepping back one puts the position on the
    // NUL, where the next text overwrites it.
    w->position = static_cast<size_t>(after - 1 - w->buffer);
    if (cur != before) continue;
    // The next character is longer than the room left: its bytes are split across flushes, so that even
    // the smallest buffer makes progress.
    size_t units = isHighSurrogate(*cur) && cur + 1 < end && isLowSurrogate(cur[1]) ? 2 : 1;
    char bytes[8];
    const char16_t *one = cur;
    char *stop = Ustring_copyUnicodeToUtf8N(bytes, sizeof(bytes), &one, cur + units);
    // The bound leaves out the NUL. With a buffer of size 2, a three-byte character is flushed
    // after its first and second bytes while the third stays in the buffer, so a receiver must
    // join the pieces before decoding them.
    for (char *p = bytes; p < stop - 1; ++p)
      if ((err = putByte(w, *p)) != 0) return err;
    cur += units;
  }
  w->textSinceBreak = true;
  return 0;
}

// Fits addText to the callback form of the compact table service, which passes the writer back as
// an untyped pointer.
long addCells(void *writer, const char16_t *text, size_t length) {
  return addText(static_cast<Writer *>(writer), text, length);
}

// The flag is cleared only once the newline is stored. Two nested blocks that close together call
// this twice, and the second call writes nothing.
long lineBreak(Writer *w) {
  if (!w->textSinceBreak) return 0;
  long err = putByte(w, '\n');
  if (err == 0) w->textSinceBreak = false;
  return err;
}

long endCellLine(void *writer) { return lineBreak(static_cast<Writer *>(writer)); }

// Adds what a single non-group object contributes: its characters, a line break for a Position
// style, or the cells of a compact table. Other types add nothing and are not an error.
long addLeaf(Writer *w, Edr_Object *obj) {
  switch (edrTypeOf(obj)) {
    case Edr_ObjectType_Text: {
      Edr_TextData *t = Edr_getTextData(obj);
      return addText(w, t->characters, static_cast<size_t>(t->count));
    }
    case Edr_ObjectType_Style:
      return Edr_getStyleData(obj)->id == Edr_Style_PropertyType_Position ? lineBreak(w) : 0;
    case Edr_ObjectType_CompactTable: {
      const Edr_CompactTableServices *c = EDR_SERVICE(compactTable);
      CompactTable *table = Edr_getCompactTableData(obj)->table;
      // A missing table or table service leaves the table out of the text; the rest of the section
      // is still written.
      if (table == nullptr || c == nullptr || c->sectionText == nullptr) return 0;
      return c->sectionText(table, addCells, endCellLine, w);
    }
    default:
      return 0;
  }
}

// One open group of the walk: its iterator and whether it ends its line when its content ends.
struct Frame {
  Edr_Iterator *iterator;
  bool block;
};

// Walks the section's inline content with the style-aware iterator; a group that the iterator hands out
// without entering is walked with an iterator of its own. The open groups are kept on an explicit stack,
// so that deep nesting cannot exhaust the thread's stack.
long getGroupText(Writer *w, Edr_Object *section, Edr_Style_Context *sectionContext) {
  Frame *frames = nullptr;
  size_t depth = 0;
  size_t capacity = 0;
  // Grows the stack from 16 frames by doubling. The depth rises only after the iterator exists, so
  // the cleanup loop never meets a half-made frame. A failed realloc leaves the old block in
  // frames, to be freed at the end.
  auto push = [&](Edr_Object *group, Edr_Style_Context *context, bool block) -> long {
    if (depth == capacity) {
      size_t grown = capacity == 0 ? 16 : capacity * 2;
      auto *more = static_cast<Frame *>(Pal_Mem_realloc(frames, grown * sizeof(Frame)));
      if (more == nullptr) return kNoMemory;
      frames = more;
      capacity = grown;
    }
    Edr_Iterator *it = nullptr;
    long err = Edr_Iterator_create(w->doc, group, context, &it);
    if (err != 0) return err;
    frames[depth++] = Frame{it, block};
    return 0;
  };
  // The section itself is pushed as not a block, so its own end adds no newline.
  long err = push(section, sectionContext, false);
  while (err == 0 && depth > 0) {
    // This reference points into the frame array, which push may move. It must not be used after a
    // push, and the loop fetches it again on each round.
    Frame &top = frames[depth - 1];
    Edr_IteratorItem item = {nullptr, nullptr};
    int boundary = 0;
    int end = 0;
    err = Edr_Iterator_next(top.iterator, &item, &boundary, &end);
    if (err != 0) break;
    Edr_Object *obj = item.object;
    if (obj == nullptr) {
      // The flag is copied first because the frame is given up before the line break is written.
      bool block = top.block;
      Edr_Iterator_destroy(top.iterator);
      depth--;
      if (block) err = lineBreak(w);
      continue;
    }
    if (edrTypeOf(obj) != Edr_ObjectType_Group) {
      err = addLeaf(w, obj);
      continue;
    }
    if (obj == Edr_Iterator_wrappingPlaceholder()) continue;
    uint16_t display = Edr_Style_getProperty(item.context, Edr_Style_PropertyType_Display, nullptr, nullptr);
    uint16_t brk = Edr_Style_getProperty(item.context, Edr_Style_PropertyType_WenaxBreak, nullptr, nullptr);
    // Any display other than Inline counts as a block: a break before its content and, if it gets
    // a frame of its own, another when that frame ends.
    bool block = display != Edr_Style_PropertyValue_Inline;
    if (block || brk == Edr_Style_PropertyValue_BreakLine) err = lineBreak(w);
    // An entered group's content follows through this iterator.
    if (err == 0 && !top.iterator->itemEntered) err = push(obj, item.context, block);
  }
  // After an error the open frames still own their iterators; after a normal end the depth is 0
  // and only the array is freed.
  for (size_t i = 0; i < depth; i++) Edr_Iterator_destroy(frames[i].iterator);
  Pal_Mem_free(frames);
  return err;
}

// Finds the section by counting only the groups among the root's children. With children text,
// group, style, group, index 1 gives the fourth child. The caller holds the document lock.
Edr_Object *sectionGroup(Edr *doc, int32_t index) {
  if (index < 0) return nullptr;
  int32_t n = 0;
  for (Edr_Object *c = edrGroupData(doc->root)->firstChild; c != nullptr; c = c->next) {
    if (edrTypeOf(c) != Edr_ObjectType_Group) continue;
    if (n++ == index) return c;
  }
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Text objects.

long Edr_Obj_getText(Edr *doc, Edr_Object *text, char16_t **out) {
  if (out == nullptr) return edr_err::kBadArgument;
  *out = nullptr;
  if (doc == nullptr || text == nullptr) return edr_err::kBadArgument;
  DocReadLock lock(doc);
  long err = Edr_Obj_handleValid(doc, text);
  if (err != 0) return err;
  if (!isText(text)) return edr_err::kNotText;
  Edr_TextData *t = Edr_getTextData(text);
  size_t count = static_cast<size_t>(t->count);
  // The caller gets a block of its own, with a terminator, so the result stays valid after the
  // lock is released. Empty text gives a block with just the terminator, not NULL.
  auto *copy = static_cast<char16_t *>(Pal_Mem_malloc((count + 1) * sizeof(char16_t)));
  if (copy == nullptr) return kNoMemory;
  if (count > 0) std::memcpy(copy, t->characters, count * sizeof(char16_t));
  copy[count] = 0;
  *out = copy;
  return 0;
}

long Edr_Obj_getTextLength(Edr *doc, Edr_Object *text, int64_t *count) {
  if (count == nullptr) return edr_err::kBadArgument;
  *count = 0;
  if (doc == nullptr || text == nullptr) return edr_err::kBadArgument;
  DocReadLock lock(doc);
  long err = Edr_Obj_handleValid(doc, text);
  if (err != 0) return err;
  if (!isText(text)) return edr_err::kNotText;
  *count = Edr_getTextData(text)->count;
  return 0;
}

long Edr_Obj_setText(Edr *doc, Edr_Object *text, const char16_t *characters, size_t count) {
  if (doc == nullptr || text == nullptr || (characters == nullptr && count > 0)) return edr_err::kBadArgument;
  size_t normalised = 0;
  // Copying and normalising happen before the write lock is taken, which keeps the locked part
  // short. The copy belongs to the text object once Edr_Obj_setTextInternal succeeds and is freed
  // here otherwise.
  char16_t *copy = normalisedCopy(characters, count, &normalised);
  if (copy == nullptr) return kNoMemory;
  DocWriteLock lock(doc);
  long err = lock.error();
  if (err == 0) err = Edr_Obj_handleValid(doc, text);
  if (err == 0 && !isText(text)) err = edr_err::kNotText;
  if (err == 0) err = Edr_Obj_setTextInternal(doc, text, copy, normalised);
  if (err != 0) Pal_Mem_free(copy);
  return err;
}

long Edr_Obj_editText(Edr *doc, Edr_Object *text, int64_t offset, int64_t deleteCount, const char16_t *insert,
                      size_t insertCount) {
  if (doc == nullptr || text == nullptr) return edr_err::kBadArgument;
  DocWriteLock lock(doc);
  long err = lock.error();
  if (err == 0) err = Edr_Obj_handleValid(doc, text);
  if (err == 0 && !isText(text)) err = edr_err::kNotText;
  if (err == 0) err = Edr_Obj_Internal_editText(doc, text, offset, deleteCount, insert, insertCount);
  return err;
}

// Puts the units from offset on into a new text object after this one and shortens the original.
// Splitting "abcdef" at 2 leaves "ab" and makes "cdef". An offset of 0 or of the full length
// succeeds without a split, and *newText stays NULL.
long Edr_Obj_splitText(Edr *doc, Edr_Object *text, int64_t offset, Edr_Object **newText) {
  if (newText != nullptr) *newText = nullptr;
  if (doc == nullptr || text == nullptr) return kBadState;
  {
    DocReadLock lock(doc);
    if (!isText(text)) return kBadState;
  }
  if (offset == 0) return 0;
  if (offset < 0) return edr_err::kNoSuchChild;
  char16_t *copy = nullptr;
  long err = Edr_Obj_getText(doc, text, &copy);
  if (err != 0) return err;
  size_t length = 0;
  while (copy[length] != 0) length++;
  if (static_cast<uint64_t>(offset) >= length) {
    Pal_Mem_free(copy);
    return static_cast<uint64_t>(offset) == length ? 0 : edr_err::kNoSuchChild;
  }
  size_t at = static_cast<size_t>(offset);
  Edr_Object *made = nullptr;
  // The second half is made while the original is still whole, so a failure here loses no
  // characters. If shortening the original then fails, the new object is destroyed again.
  err = Edr_Primitive_text(doc, text, Edr_InsertPosition_After, &made, copy + at, length - at);
  if (err != 0) {
    Pal_Mem_free(copy);
    return err;
  }
  // The same block becomes the shortened original's storage, cut off at the split.
  copy[at] = 0;
  {
    DocWriteLock lock(doc);
    err = lock.error();
    if (err == 0) err = Edr_Obj_setTextInternal(doc, text, copy, at);
  }
  if (err != 0) {
    Pal_Mem_free(copy);
    Edr_Obj_destroy(doc, made);
    return err;
  }
  if (newText != nullptr) {
    *newText = made;
  } else {
    // A caller that did not ask for the new object gets no handle to release, so it is released
    // here.
    Edr_Obj_releaseHandle(doc, made);
  }
  return 0;
}

// Both output pointers must be NULL on entry and are written only on success. The buffer and the
// empty holder are returned separately; nothing connects them here.
long Edr_Obj_getNewText(Edr *doc, const char16_t *characters, size_t count, char16_t **buffer, Edr_Object **holder,
                        size_t *outCount) {
  if (doc == nullptr || characters == nullptr || count == 0 || buffer == nullptr || holder == nullptr ||
      outCount == nullptr || *buffer != nullptr || *holder != nullptr)
    return kBadState;
  size_t normalised = 0;
  char16_t *copy = normalisedCopy(characters, count, &normalised);
  if (copy == nullptr) return kNoMemory;
  Edr_Object *made = nullptr;
  if (makeHolder(doc, &made) != 0) {
    Pal_Mem_free(copy);
    return kNoMemory;
  }
  *buffer = copy;
  *holder = made;
  *outCount = normalised;
  return 0;
}

// Takes over characters on success; on failure the caller still owns them and the text is
// unchanged. The internal callers above hold the write lock.
long Edr_Obj_setTextInternal(Edr *doc, Edr_Object *text, char16_t *characters, size_t count) {
  if (doc == nullptr || text == nullptr) return kBadState;
  Edr_TextData *t = Edr_getTextData(text);
  Edr_Object *holder = nullptr;
  if (t->characters != inlineStorage(text)) {
    // The storage inside the object lives as long as the object; separate storage is handed to a holder.
    if (makeHolder(doc, &holder) != 0) return kNoMemory;
  }
  // The change set is told while the object still has its old characters and count. The holder was
  // made earlier because that step can fail, and nothing may fail from here on.
  Edr_ChangeSet_Tree_replaceText(doc, text, characters, count);
  if (holder != nullptr) {
    *Edr_getTextData(holder) = Edr_TextData{t->characters, t->count};
    // Linked at the head of the unattached list, the holder now owns the old block.
    holder->next = doc->unattached;
    doc->unattached = holder;
  }
  t->characters = characters;
  t->count = static_cast<int64_t>(count);
  Edr_Object_setHeaderBits(text, edr_hdr::kChanged);
  Edr_notifyDocManager(doc);
  return 0;
}

long Edr_Obj_Internal_editText(Edr *doc, Edr_Object *text, int64_t offset, int64_t deleteCount,
                               const char16_t *insert, size_t insertCount) {
  Edr_TextData *t = Edr_getTextData(text);
  int64_t n = t->count;
  if (deleteCount < 0) return edr_err::kNoSuchChild;
  // Negative offsets count from the end, with -1 meaning the very end. For a text of 5 units, -1
  // becomes 5, -6 becomes 0, and -7 becomes -1 and is refused.
  if (offset < 0) offset += n + 1;
  // An offset from the end that reaches before the start is outside the text too.
  if (offset < 0 || offset > n) return edr_err::kNoSuchChild;
  // A deletion past the end is shortened to what is there, not refused.
  if (deleteCount > n - offset) deleteCount = n - offset;
  if (insert == nullptr) insertCount = 0;
  if (tooLong(insertCount) || tooLong(static_cast<size_t>(n))) return kNoMemory;
  // For "abcdef" with offset 2, 3 units deleted and "XY" inserted, this is 3 + 2 + 1 = 6 units:
  // "ab", "XY", "f" and the terminator.
  size_t total = static_cast<size_t>(n - deleteCount) + insertCount + 1;
  auto *buffer = static_cast<char16_t *>(Pal_Mem_malloc(total * sizeof(char16_t)));
  if (buffer == nullptr) return kNoMemory;
  size_t o = static_cast<size_t>(offset);
  size_t tail = static_cast<size_t>(n - offset - deleteCount);
  std::memcpy(buffer, t->characters, o * sizeof(char16_t));
  // Only the inserted units are normalised. The tail goes behind the length that results, which
  // may differ from insertCount, so the final count is worked out afterwards.
  size_t inserted = insertCount > 0 ? Ustring_normalise(buffer + o, insert, insertCount) : 0;
  std::memcpy(buffer + o + inserted, t->characters + o + deleteCount, tail * sizeof(char16_t));
  size_t count = o + inserted + tail;
  buffer[count] = 0;
  if (doc == nullptr) {
    Pal_Mem_free(buffer);
    return kBadState;
  }
  long err = Edr_Obj_setTextInternal(doc, text, buffer, count);
  if (err != 0) Pal_Mem_free(buffer);
  return err;
}

// ---------------------------------------------------------------------------------------------------------
// Sections and their text.

int32_t Edr_Internal_getSectionCount(Edr *doc) {
  // Takes no lock, for callers that already hold one; Edr_getSectionCount is the locking form.
  int32_t n = 0;
  for (Edr_Object *c = edrGroupData(doc->root)->firstChild; c != nullptr; c = c->next)
    if (edrTypeOf(c) == Edr_ObjectType_Group) n++;
  return n;
}

int32_t Edr_getSectionCount(Edr *doc) {
  if (doc == nullptr) return 0;
  DocReadLock lock(doc);
  return Edr_Internal_getSectionCount(doc);
}

long Edr_getSectionText(Edr *doc, int32_t index, Edr_SectionTextFlushFn flush, void *flushData, char *buffer,
                        size_t bufferSize) {
  if (doc == nullptr || flush == nullptr || buffer == nullptr || bufferSize < 2) return kBadState;
  // The read lock and the style sheet lock below stay held during the whole walk, so the flush
  // callback runs under both.
  DocReadLock lock(doc);
  Edr_Object *section = sectionGroup(doc, index);
  if (section == nullptr) return edr_err::kNoSuchChild;
  int changed = 0;
  long err = Edr_StyleSheets_lock(doc, &changed);
  if (err != 0) return err;
  Edr_Style_Context *context = nullptr;
  err = Edr_Style_Context_create(doc, &context, nullptr, section);
  if (err == 0) {
    buffer[0] = 0;
    Writer w = {doc, 0, flush, flushData, buffer, bufferSize, false};
    err = getGroupText(&w, section, context);
    // Sends what is left in the buffer. A section without text never calls flush.
    if (err == 0 && w.position > 0) err = flush(flushData);
  }
  Edr_Style_Context_destroy(context);
  Edr_StyleSheets_unlock(doc);
  return err;
}
