// The memory file system: blocks lent out as read windows, the names engine code gives its blocks for
// "ram" URLs, and the about file system's empty page.
#include "fs/memfss.h"

#include <cstdio>
#include <cstring>

#include "fs/filetype.h"
#include "fs/fss.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "text/utf8.h"
#include "url/url.h"

// One block that engine code named; the token is what a "ram" URL carries in place of an address.
struct MemFss_NamedBlock {
  MemFss_NamedBlock *next;
  uint32_t token;
  // The bytes are borrowed: registering stores only this address and nothing here frees it, so the
  // memory must stay valid while the name is registered and while handles opened through it still
  // read.
  const uint8_t *data;
  uint64_t length;
};

// The table hangs off the context's fileSystems. Its mutex guards both the list and the counter,
// so picking a token and linking its record happen in one locked step.
struct MemFss_Names {
  Pal_Mutex mutex;
  MemFss_NamedBlock *head;
  uint32_t nextToken;
};

namespace {

constexpr char kAboutPage[] = "<HTML><BODY></BODY></HTML>";
// Leaves out the literal's terminating zero: the array holds 27 bytes, the page served is 26.
constexpr size_t kAboutPageLength = sizeof(kAboutPage) - 1;
constexpr int32_t kHtmlType = 11;

MemFss_Handle *handleOf(const File *file) { return static_cast<MemFss_Handle *>(file->fssData); }
// The lent state lives in the flags of each File, not in the shared block, so two handles on one
// block can each have a window out.
bool isLent(const File *file) { return (file->flags & File_Flag_WindowLent) != 0; }
void setLent(File *file, bool lent) {
  file->flags = lent ? file->flags | File_Flag_WindowLent : file->flags & ~File_Flag_WindowLent;
}

// Gives null when the context, its file systems or the table is absent, and callers turn that into
// their own error instead of reaching through a null pointer.
MemFss_Names *namesOf(WenaxContext *ctx) {
  return ctx != nullptr && ctx->fileSystems != nullptr ? ctx->fileSystems->memoryNames : nullptr;
}

// Meant for the holder of the last reference, with the mutex already released, because the mutex
// is destroyed here along with the block. Data that was only lent to the block stays untouched.
void freeBlock(MemFss_Block *block) {
  if (block->ownsData) Pal_Mem_free(const_cast<uint8_t *>(block->data));
  Pal_Mem_free(block->mimeType);
  Pal_Mem_free(block->charset);
  Pal_Thread_doMutexDestroy(&block->mutex);
  Pal_Mem_free(block);
}

// True when text begins with the scheme "ram:" in any case.
bool hasRamScheme(const char *text) {
  static constexpr char kScheme[] = "ram:";
  // Stops at the first mismatch, so a shorter text is never read past its end: in "ra" the
  // terminating zero already differs from 'm'.
  for (int i = 0; i < 4; ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kScheme[i]) return false;
  }
  return true;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads hexadecimal digits at *p; false when there are none or more than fit 64 bits.
bool parseHex(const char *&p, uint64_t *value) {
  uint64_t v = 0;
  int digits = 0;
  for (int d; (d = hexValue(*p)) >= 0; ++p) {
    // Sixteen digits fill 64 bits, so a seventeenth fails even when the leading ones are zeros.
    // Each digit shifts the value by four bits: "2a" gives 2, then 2 * 16 + 10 = 42. The pointer
    // is left on the first character that is not a digit.
    if (++digits > 16) return false;
    v = v << 4 | static_cast<uint64_t>(d);
  }
  *value = v;
  return digits > 0;
}

// The numbers of a "ram" URL's text after its scheme: token, then optionally length, capacity and a
// fourth number, each after a "/"; "/." ends them and starts the extension.
struct RamText {
  uint64_t numbers[4] = {0, 0, 0, 0};
  int count = 0;
};

// For "0000002a/00000100/.html" it stores 42 and 256, sets count to 2 and stops at "/.". A "/"
// followed by neither a digit nor "." fails the whole text. Whatever follows the last number is
// not examined.
bool parseRamText(const char *p, RamText *out) {
  if (!parseHex(p, &out->numbers[0])) return false;
  out->count = 1;
  while (out->count < 4 && p[0] == '/' && p[1] != '.') {
    ++p;
    if (!parseHex(p, &out->numbers[out->count])) return false;
    ++out->count;
  }
  return true;
}

// The registered block of a token, copied out under the table's mutex.
bool findNamed(MemFss_Names *names, uint64_t token, const uint8_t **data, uint64_t *length) {
  // Token 0 marks "no token" and is not given to a block. The upper bound matters because tokens
  // are 32 bits wide while the URL parser accepts 64.
  if (names == nullptr || token == 0 || token > UINT32_MAX) return false;
  pal::MutexGuard guard(&names->mutex);
  if (!guard.locked()) return false;
  for (MemFss_NamedBlock *n = names->head; n != nullptr; n = n->next) {
    if (n->token == token) {
      *data = n->data;
      *length = n->length;
      return true;
    }
  }
  return false;
}

// The text of a memory-block name, cut to the longest name like the formatting it replaces.
long makeNameUrl(uint32_t token, uint64_t length, const char *extension, Url **url) {
  char text[MemFss_MaxNameLength + 1];
  // Both callers pass a length that fits 32 bits, so the cast loses nothing and the field stays
  // eight digits wide, as Fs_allowRamFile expects. snprintf cuts an overlong extension and still
  // ends the text.
  std::snprintf(text, sizeof(text), "RAM:%08x/%08x/.%s", static_cast<unsigned>(token), static_cast<unsigned>(length),
                extension != nullptr ? extension : "");
  char16_t *text16 = ustrdupchar(text);
  if (text16 == nullptr) return File_Err_NoMemory;
  *url = Url_createPrivate(text16);
  Pal_Mem_free(text16);
  return *url != nullptr ? 0 : File_Err_NoMemory;
}

// The token of a URL's text "ram:tttttttt...", 0 when it has none.
uint64_t tokenOfUrl(const Url *url) {
  char *text = Url_toUtf8String(url, Url_Segment_All);
  if (text == nullptr) return 0;
  RamText parsed;
  bool ok = hasRamScheme(text) && parseRamText(text + 4, &parsed);
  Pal_Mem_free(text);
  // Returning 0 for a text that does not parse needs no separate error, since no registered block
  // carries that token.
  return ok ? parsed.numbers[0] : 0;
}

}  // namespace

long MemFss_initialise(WenaxContext *ctx) {
  if (ctx == nullptr || ctx->fileSystems == nullptr) return File_Err_BadArgument;
  // A second call keeps the existing table, so names already registered survive it.
  if (ctx->fileSystems->memoryNames != nullptr) return 0;
  auto *names = static_cast<MemFss_Names *>(Pal_Mem_calloc(1, sizeof(MemFss_Names)));
  if (names == nullptr) return File_Err_NoMemory;
  long err = Pal_Thread_mutexInit(ctx, &names->mutex);
  if (err != 0) {
    Pal_Mem_free(names);
    return err;
  }
  names->nextToken = 1;
  // Stored last: if the mutex cannot be made, the context still shows no table and the call can be
  // repeated.
  ctx->fileSystems->memoryNames = names;
  return 0;
}

// Frees the records but not the blocks they name. No other thread may be using the table, because
// its mutex is destroyed too. Clearing the pointer lets a later call return 0 or a new initialise
// start afresh.
long MemFss_finalise(WenaxContext *ctx) {
  MemFss_Names *names = namesOf(ctx);
  if (names == nullptr) return 0;
  for (MemFss_NamedBlock *n = names->head; n != nullptr;) {
    MemFss_NamedBlock *next = n->next;
    Pal_Mem_free(n);
    n = next;
  }
  Pal_Thread_doMutexDestroy(&names->mutex);
  Pal_Mem_free(names);
  ctx->fileSystems->memoryNames = nullptr;
  return 0;
}

// Builds a handle and a block with one reference around the caller's bytes, without copying them.
// With takeOwnership set, the data is freed on failure as well, so the caller must not free it
// after any result. The handle's own flags are not written here; the caller gets them through
// outFlags.
long MemFss_open(WenaxContext *ctx, File *handle, const void *data, uint64_t length, int takeOwnership, uint32_t flags,
                 uint32_t *outFlags) {
  *outFlags = 0;
  auto failed = [&](long err) {
    if (takeOwnership) Pal_Mem_free(const_cast<void *>(data));
    return err;
  };
  if ((flags & ~MemFss_AllowedFlags) != 0) return failed(File_Err_NotSupported);
  auto *h = static_cast<MemFss_Handle *>(Pal_Mem_calloc(1, sizeof(MemFss_Handle)));
  auto *block = static_cast<MemFss_Block *>(Pal_Mem_calloc(1, sizeof(MemFss_Block)));
  // Either allocation may have failed, so both pointers are released; the one that is null is
  // harmless to free.
  if (h == nullptr || block == nullptr) {
    Pal_Mem_free(h);
    Pal_Mem_free(block);
    return failed(File_Err_NoMemory);
  }
  long err = Pal_Thread_mutexInit(ctx, &block->mutex);
  if (err != 0) {
    Pal_Mem_free(h);
    Pal_Mem_free(block);
    return failed(err);
  }
  block->data = static_cast<const uint8_t *>(data);
  block->length = length;
  // The size reported by MemFss_getInfo is the low 32 bits only: a length of 0x100000005 is
  // answered as 5, while reads still use the full length.
  block->sizeAnswer = length & 0xFFFFFFFFu;
  block->ownsData = takeOwnership != 0;
  block->refCount = 1;
  h->block = block;
  h->current = block->data;
  handle->fssData = h;
  *outFlags = flags | MemFss_AddedFlags;
  return 0;
}

// Resolves a "ram" URL to a registered block and opens it without taking ownership. The numbers in
// the URL can only narrow what the name gives: the address always comes from the table, never from
// the text.
long MemFss_openUrl(File *handle, const Url *url, uint32_t flags, uint32_t *outFlags, WenaxContext *ctx) {
  *outFlags = 0;
  if (Url_getPrivacyRule(url) == 0) return File_Err_RamNotPrivate;
  char *text = Url_toUtf8String(url, Url_Segment_All);
  if (text == nullptr) return File_Err_NoMemory;
  RamText parsed;
  bool ok = hasRamScheme(text) && parseRamText(text + 4, &parsed);
  Pal_Mem_free(text);
  if (!ok) return File_Err_NotFound;
  if ((flags & (File_Flag_Read | File_Flag_Truncate)) == 0) return File_Err_RamAccess;
  // The second number is the length and the third the capacity, which may not be smaller. The
  // fourth serves as length only when the second is 0: "ram:2a/0/20/8" opens 8 bytes,
  // "ram:2a/10/20/8" opens 16. A URL with just a token opens with length 0.
  uint64_t length = parsed.count >= 2 ? parsed.numbers[1] : 0;
  bool hasCapacity = parsed.count >= 3;
  if (hasCapacity && parsed.numbers[2] < length) return File_Err_RamCapacity;
  if ((flags & File_Flag_Truncate) != 0 && !hasCapacity) return File_Err_RamNoCapacity;
  if (length == 0 && parsed.count >= 4) length = parsed.numbers[3];
  const uint8_t *data = nullptr;
  uint64_t registered = 0;
  if (!findNamed(namesOf(ctx), parsed.numbers[0], &data, &registered)) return File_Err_NotFound;
  // The URL may ask for less than the block the engine named, never for more.
  if (length > registered) return File_Err_RamCapacity;
  long err = MemFss_open(ctx, handle, data, length, 0, flags, outFlags);
  if (err != 0) return err;
  char16_t *text16 = Url_toString(url, Url_Segment_All);
  if (text16 == nullptr) {
    // The open has already succeeded, so undoing it goes through MemFss_close, which frees the
    // handle data and the block but leaves the engine's bytes alone.
    MemFss_close(handle);
    handle->fssData = nullptr;
    *outFlags = 0;
    return File_Err_NoMemory;
  }
  const char16_t *mime = nullptr;
  File_getTypeFromFileExtension(text16, &mime);
  Pal_Mem_free(text16);
  if (mime != nullptr) {
    MemFss_Block *block = handleOf(handle)->block;
    block->mimeType = ustrdup(mime);
    if (block->mimeType == nullptr) {
      MemFss_close(handle);
      handle->fssData = nullptr;
      *outFlags = 0;
      return File_Err_NoMemory;
    }
  }
  return 0;
}

// Drops this handle's reference, and the last one out frees the block. The handle is gone even
// when File_Err_WindowLent comes back: that result only reports that a window was still out, so
// the close must not be repeated.
long MemFss_close(File *handle) {
  MemFss_Handle *h = handleOf(handle);
  if (h == nullptr) return 0;
  MemFss_Block *block = h->block;
  bool last;
  {
    pal::MutexGuard guard(&block->mutex);
    last = --block->refCount <= 0;
  }
  // Runs after the guard's scope has ended, since freeing the block destroys the very mutex the
  // guard held.
  if (last) freeBlock(block);
  bool lent = isLent(handle);
  setLent(handle, false);
  Pal_Mem_free(h);
  handle->fssData = nullptr;
  return lent ? File_Err_WindowLent : 0;
}

// Ignores the requested size and lends everything from the position to the end, as a pointer into
// the block: at position 30 of 100 bytes the window is 70 long. At the end it succeeds with 0
// bytes, and that empty window must be given back with MemFss_readDone too.
long MemFss_read(File *handle, size_t, const uint8_t **window, size_t *got) {
  *window = nullptr;
  *got = 0;
  if (Pal_Thread_testShutdown() != 0) return File_Err_StopRequested;
  if (isLent(handle)) return File_Err_WindowLent;
  MemFss_Handle *h = handleOf(handle);
  const uint8_t *end = h->block->data + h->block->length;
  *window = h->current;
  *got = static_cast<size_t>(end - h->current);
  setLent(handle, true);
  return 0;
}

long MemFss_readDone(File *handle, size_t consumed) {
  if (!isLent(handle)) return File_Err_NoWindow;
  MemFss_Handle *h = handleOf(handle);
  size_t rest = static_cast<size_t>(h->block->data + h->block->length - h->current);
  // Clamped so the position cannot pass the end: with 70 bytes left, a consumed count of 90
  // advances 70. A count of 0 keeps the position, and the next read lends the same bytes again.
  h->current += consumed < rest ? consumed : rest;
  setLent(handle, false);
  return 0;
}

long MemFss_getPos(File *handle, uint64_t *position) {
  *position = 0;
  // While a window is out, the position does not yet include what the reader has consumed, so it
  // is refused until MemFss_readDone settles it.
  if (isLent(handle)) return File_Err_WindowLent;
  MemFss_Handle *h = handleOf(handle);
  *position = static_cast<uint64_t>(h->current - h->block->data);
  return 0;
}

long MemFss_setPos(File *handle, uint64_t position) {
  MemFss_Handle *h = handleOf(handle);
  // A position equal to the length is allowed and makes the next read return 0 bytes.
  if (position > UINT32_MAX || position > h->block->length) return File_Err_Seek;
  if (isLent(handle)) return File_Err_WindowLent;
  h->current = h->block->data + position;
  return 0;
}

// The texts handed out are the block's own, not copies, and may be null. They stay valid until
// MemFss_setInfo replaces them or the last handle closes.
long MemFss_getInfo(File *handle, uint32_t key, void *value) {
  MemFss_Block *block = handleOf(handle)->block;
  if (value == nullptr) return File_Err_UnknownInfo;
  switch (key) {
    case File_Info_MimeType:
      *static_cast<const char16_t **>(value) = block->mimeType;
      return 0;
    case File_Info_Charset:
      *static_cast<const char16_t **>(value) = block->charset;
      return 0;
    case File_Info_Size:
      *static_cast<uint64_t *>(value) = block->sizeAnswer;
      return 0;
    default:
      return File_Err_UnknownInfo;
  }
}

// The type and charset belong to the block, so a change made through one handle shows in all its
// duplicates. A null value clears the text. File_Info_RandomAccess is accepted and has no effect.
long MemFss_setInfo(File *handle, uint32_t key, const void *value) {
  MemFss_Block *block = handleOf(handle)->block;
  if (key == File_Info_RandomAccess) return 0;
  if (key != File_Info_MimeType && key != File_Info_Charset) return File_Err_BadInfo;
  // The block keeps its own copy; the caller's text stays the caller's.
  const auto *text = static_cast<const char16_t *>(value);
  char16_t *copy = nullptr;
  if (text != nullptr) {
    copy = ustrdup(text);
    if (copy == nullptr) return File_Err_NoMemory;
  }
  char16_t *&slot = key == File_Info_MimeType ? block->mimeType : block->charset;
  // The old text goes only after the copy exists, so running out of memory leaves it in place, and
  // passing in the block's own text works.
  Pal_Mem_free(slot);
  slot = copy;
  return 0;
}

// The copy shares the block but starts at its beginning, not at the source's position, and has no
// window out even if the source does. Each of the two must be closed.
long MemFss_duplicateHandle(File *handle, File *copy) {
  MemFss_Block *block = handleOf(handle)->block;
  auto *h = static_cast<MemFss_Handle *>(Pal_Mem_calloc(1, sizeof(MemFss_Handle)));
  if (h == nullptr) return File_Err_NoMemory;
  {
    pal::MutexGuard guard(&block->mutex);
    if (!guard.locked()) {
      Pal_Mem_free(h);
      return guard.error();
    }
    ++block->refCount;
  }
  h->block = block;
  h->current = block->data;
  copy->fssData = h;
  setLent(copy, false);
  return 0;
}

long File_openMemFss(const void *data, uint64_t length, int takeOwnership, uint32_t flags, File **file,
                     uint32_t *outFlags, WenaxContext *ctx) {
  *file = nullptr;
  if (outFlags != nullptr) *outFlags = 0;
  // Covers only the failures before MemFss_open is called. That call frees owned data itself when
  // it fails, so the later error path must not use this helper or the data would be freed twice.
  auto failed = [&](long err) {
    if (takeOwnership) Pal_Mem_free(const_cast<void *>(data));
    return err;
  };
  if (Fs_getFss(ctx, Fs_Slot_Mem) == nullptr) return failed(File_Err_NoFileSystem);
  File *f = nullptr;
  if (fs_createFcb(nullptr, &f) != 0) return failed(File_Err_NoMemory);
  f->context = ctx;
  f->fssIndex = Fs_Slot_Mem;
  uint32_t effective = 0;
  long err = MemFss_open(ctx, f, data, length, takeOwnership, flags, &effective);
  if (err != 0) {
    fs_destroyFcb(f);
    return err;
  }
  f->flags = effective;
  if (outFlags != nullptr) *outFlags = effective;
  *file = f;
  return 0;
}

// Gives a block a token and returns a private URL that carries the token and length but not the
// address. The length is limited to 32 bits because the name has eight digits for it.
long FileFss_registerMemoryFile(WenaxContext *ctx, const void *address, uint64_t length, const char *extension,
                                Url **url) {
  *url = nullptr;
  MemFss_Names *names = namesOf(ctx);
  if (names == nullptr) return File_Err_NoFileSystem;
  if (address == nullptr || length > UINT32_MAX) return File_Err_BadArgument;
  auto *node = static_cast<MemFss_NamedBlock *>(Pal_Mem_calloc(1, sizeof(MemFss_NamedBlock)));
  if (node == nullptr) return File_Err_NoMemory;
  node->data = static_cast<const uint8_t *>(address);
  node->length = length;
  {
    pal::MutexGuard guard(&names->mutex);
    if (!guard.locked()) {
      Pal_Mem_free(node);
      return guard.error();
    }
    // Tokens are never 0 and never shared by two live names, even after the counter wraps.
    for (;;) {
      // After token 0xFFFFFFFF the counter becomes 0 and is set back to 1. From then on a
      // candidate may belong to a name that is still live, which the walk over the list detects,
      // and the next number is tried.
      uint32_t candidate = names->nextToken++;
      if (names->nextToken == 0) names->nextToken = 1;
      if (candidate == 0) continue;
      bool inUse = false;
      for (MemFss_NamedBlock *n = names->head; n != nullptr && !inUse; n = n->next) inUse = n->token == candidate;
      if (!inUse) {
        node->token = candidate;
        break;
      }
    }
    node->next = names->head;
    names->head = node;
  }
  long err = makeNameUrl(node->token, length, extension, url);
  if (err != 0) {
    pal::MutexGuard guard(&names->mutex);
    // The node was linked before its URL existed, to reserve the token. It is looked up again
    // because other threads may have put nodes in front of it since.
    for (MemFss_NamedBlock **p = &names->head; *p != nullptr; p = &(*p)->next) {
      if (*p == node) {
        *p = node->next;
        break;
      }
    }
    Pal_Mem_free(node);
  }
  return err;
}

// Removes the name only: the bytes are not freed, and handles already open keep reading them.
long FileFss_unregisterMemoryFile(WenaxContext *ctx, const Url *url) {
  MemFss_Names *names = namesOf(ctx);
  uint64_t token = tokenOfUrl(url);
  if (names == nullptr || token == 0 || token > UINT32_MAX) return File_Err_NotFound;
  MemFss_NamedBlock *found = nullptr;
  {
    pal::MutexGuard guard(&names->mutex);
    if (!guard.locked()) return guard.error();
    for (MemFss_NamedBlock **p = &names->head; *p != nullptr; p = &(*p)->next) {
      if ((*p)->token == token) {
        found = *p;
        *p = found->next;
        break;
      }
    }
  }
  if (found == nullptr) return File_Err_NotFound;
  // Once unlinked under the mutex, the record can no longer be found by another thread, so it is
  // freed outside the lock.
  Pal_Mem_free(found);
  return 0;
}

// Turns the text of a memory name back into a private URL. In "RAM:0000002a/00000100/.html" the
// token is 42 and the length 256. The URL is written anew from the checked numbers, and its length
// may be shorter than the registered one.
long Fs_allowRamFile(WenaxContext *ctx, const char16_t *name, Url **url) {
  *url = nullptr;
  // "RAM:" 4, token 8, separator 1, length 8, "/." 2: the extension starts at unit 23.
  constexpr size_t kTokenAt = 4, kLengthAt = 13, kExtensionAt = 23;
  // The minimum of 24 units means at least one unit of extension, and it keeps the fixed offsets
  // read below inside the text.
  if (name == nullptr || ustrncmpchar(name, "RAM:", 4) != 0 || ustrlen(name) < 24) return File_Err_NotMemoryName;
  auto hex8 = [name](size_t at, uint64_t *value) {
    uint64_t v = 0;
    for (size_t i = at; i < at + 8; ++i) {
      // Units above ASCII are rejected before the cast, which would otherwise cut U+0130 down to
      // 0x30 and take it for the digit 0.
      int d = name[i] < 0x80 ? hexValue(static_cast<char>(name[i])) : -1;
      if (d < 0) return false;
      v = v << 4 | static_cast<uint64_t>(d);
    }
    *value = v;
    return true;
  };
  uint64_t token = 0, length = 0;
  if (!hex8(kTokenAt, &token) || !hex8(kLengthAt, &length) || name[21] != u'/' || name[22] != u'.')
    return File_Err_NotMemoryName;
  // Only a block that engine code named can be reached, and not beyond its length.
  const uint8_t *data = nullptr;
  uint64_t registered = 0;
  if (!findNamed(namesOf(ctx), token, &data, &registered) || length > registered) return File_Err_NotMemoryName;
  char *extension = Ustring_unicodeToUtf8(name + kExtensionAt);
  if (extension == nullptr) return File_Err_NoMemory;
  long err = makeNameUrl(static_cast<uint32_t>(token), length, extension, url);
  Pal_Mem_free(extension);
  return err;
}

// Serves only the path "blank", as a memory file with an HTML type. The page is copied to the heap
// because the block takes ownership and will free it, which the constant array would not allow.
long AboutFss_open(File *handle, const Url *url, uint32_t flags, uint32_t *outFlags, WenaxContext *ctx) {
  *outFlags = 0;
  char16_t *path = nullptr;
  if (!Url_extractSegment(url, Url_Segment_Path, &path)) return File_Err_NoMemory;
  bool blank = path != nullptr && ustrcmpchar(path, "blank") == 0;
  Pal_Mem_free(path);
  if (!blank) return File_Err_NotFound;
  const char16_t *mime = nullptr;
  File_getMimeStringFromType(kHtmlType, &mime);
  char16_t *mimeCopy = ustrdup(mime);
  auto *page = static_cast<uint8_t *>(Pal_Mem_malloc(kAboutPageLength));
  if (page == nullptr || (mime != nullptr && mimeCopy == nullptr)) {
    Pal_Mem_free(page);
    Pal_Mem_free(mimeCopy);
    return File_Err_NoMemory;
  }
  std::memcpy(page, kAboutPage, kAboutPageLength);
  long err = MemFss_open(ctx, handle, page, kAboutPageLength, 1, flags, outFlags);
  if (err != 0) {
    // Only the type text is left to free, since MemFss_open has already released the page.
    Pal_Mem_free(mimeCopy);
    return err;
  }
  handleOf(handle)->block->mimeType = mimeCopy;
  return 0;
}
