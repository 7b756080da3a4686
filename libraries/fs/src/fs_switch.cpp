// The file-system switch: registration of file systems by registrants, and routing of URLs to slots.
#include "fs/fss.h"

#include "fs_internal.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "url/url.h"

namespace {

// Keeps a table of file-system slots per context, counts the registrations of each slot, and maps
// URLs to slots by scheme. A registration function fills or releases slots through
// Fs_registerSlot; the initialise and finalise calls around it then run the hooks that the new
// counts make due. The table hangs on ctx->fileSystems: the first registrant creates it and the
// last one to leave frees it. Lookups take two steps, as Fs_getFssByScheme derives a slot number
// from the URL alone and Fs_getFss then checks whether this context has that slot filled.
Fs_State *switchOf(WenaxContext *ctx) { return ctx != nullptr ? ctx->fileSystems : nullptr; }

// Finalises, in descending order, the slots before `limit` whose count fell back to 0.
void finaliseReleased(WenaxContext *ctx, Fs_State *fs, int limit) {
  for (int slot = limit - 1; slot >= 0; --slot) {
    Fss &s = fs->slots[slot];
    if (s.refCount == 0 && s.finalise != nullptr) {
      // The pointer is cleared before the call, so a later sweep cannot run the same hook twice.
      auto fn = s.finalise;
      s.finalise = nullptr;
      fn(ctx);
    }
  }
}

// Runs the initialise of every slot counted for the first time; on a failure the registration is undone.
long initialiseNew(WenaxContext *ctx, Fs_State *fs, Fs_RegisterFn reg) {
  for (int slot = 0; slot < Fs_SlotCount; ++slot) {
    Fss &s = fs->slots[slot];
    // A count of 2 or more means an earlier registrant already brought the slot up; a null hook
    // means there is nothing to run or it has already succeeded.
    if (s.refCount != 1 || s.initialise == nullptr) continue;
    long err = s.initialise(ctx);
    if (err == 0) {
      // Clearing the hook marks it as done: the next registrant walks the whole table again and
      // would otherwise repeat it for slots still at count 1.
      s.initialise = nullptr;
      continue;
    }
    // The counts must drop first, because finaliseReleased picks slots by a count of 0. A slot
    // shared with an earlier registrant goes from 2 to 1 and stays up.
    reg(ctx, 0);
    finaliseReleased(ctx, fs, slot);
    return err;
  }
  return 0;
}

// Takes a new switch apart after its first registration failed.
void discardSwitch(WenaxContext *ctx, Fs_State *fs) {
  for (int slot = 0; slot < Fs_SlotCount; ++slot) {
    Fss &s = fs->slots[slot];
    if (s.finalise != nullptr) {
      auto fn = s.finalise;
      s.finalise = nullptr;
      fn(ctx);
    }
  }
  if (fs->mutexMade) Pal_Thread_doMutexDestroy(&fs->mutex);
  // The table is detached only after the hooks have run, so a hook can still reach it through the
  // context.
  ctx->fileSystems = nullptr;
  Pal_Mem_free(fs);
}

bool isRegistered(const Fss &s) { return s.name != nullptr; }

}  // namespace

long Fs_registerSlot(WenaxContext *ctx, int on, int slot, const Fss &record) {
  Fs_State *fs = switchOf(ctx);
  if (fs == nullptr || slot < 0 || slot >= Fs_SlotCount) return File_Err_BadArgument;
  Fss &s = fs->slots[slot];
  if (on) {
    if (s.refCount == 0) {
      // The record is copied only into a slot with no users, which also restores hooks cleared in
      // an earlier life. The copy overwrites the count, hence the reset to 0 before the increment
      // makes it 1. While the slot is in use, a further registration only counts and its record is
      // ignored.
      s = record;
      s.remote = 0;
      s.refCount = 0;
    }
    ++s.refCount;
  } else if (s.refCount > 0) {
    // Only the count changes here; the finalise hook stays in the slot for the sweep that follows
    // the registration function.
    --s.refCount;
  }
  return 0;
}

long Fs_initialiseMultiple(WenaxContext *ctx, Fs_RegisterFn reg, uint32_t id) {
  if (ctx == nullptr || reg == nullptr) return File_Err_BadArgument;
  Fs_State *fs = ctx->fileSystems;
  if (fs == nullptr) {
    fs = static_cast<Fs_State *>(Pal_Mem_calloc(1, sizeof(Fs_State)));
    if (fs == nullptr) return File_Err_NoMemory;
    for (int slot = 0; slot < Fs_SlotCount; ++slot) fs->slots[slot].name = nullptr;
    // This must precede the call of reg, since Fs_registerSlot finds the table through the context
    // and fails without it.
    ctx->fileSystems = fs;
    fs->registrants[0] = id;
    fs->registrantCount = 1;
    long err = reg(ctx, 1);
    if (err == 0) err = initialiseNew(ctx, fs, reg);
    if (err == 0) {
      fs->localStatus = 200;
      err = Pal_Thread_mutexInit(ctx, &fs->mutex);
      if (err == 0) {
        // mutexMade records how many mutexes exist, so that teardown destroys just those: if the
        // second one fails it stays at 1 and discardSwitch destroys `mutex` alone.
        fs->mutexMade = 1;
        err = Pal_Thread_mutexInit(ctx, &fs->typesMutex);
        if (err == 0) fs->mutexMade = 2;
      }
    }
    if (err != 0) {
      if (fs->mutexMade == 2) Pal_Thread_doMutexDestroy(&fs->typesMutex);
      discardSwitch(ctx, fs);
    }
    return err;
  }
  // Four registrants fit; with a count of 4 the next one is refused before anything is registered.
  if (fs->registrantCount > 3) return File_Err_NotSupported;
  // The default id may be listed more than once, while another id may be present only once at a
  // time.
  if (id != Fs_Registrant_Default) {
    for (int i = 0; i < fs->registrantCount; ++i) {
      if (fs->registrants[i] == id) return File_Err_NotSupported;
    }
  }
  long err = reg(ctx, 1);
  if (err != 0) return err;
  err = initialiseNew(ctx, fs, reg);
  // initialiseNew has already undone the registration, so the registrant is simply not listed.
  if (err != 0) return err;
  fs->registrants[fs->registrantCount++] = id;
  return 0;
}

long Fs_initialise(WenaxContext *ctx, Fs_RegisterFn reg) {
  return Fs_initialiseMultiple(ctx, reg, Fs_Registrant_Default);
}

long Fs_finaliseMultiple(WenaxContext *ctx, Fs_RegisterFn reg, uint32_t id) {
  Fs_State *fs = switchOf(ctx);
  // Registrants leave in the reverse order of their arrival; any other departure is ignored.
  if (fs == nullptr || reg == nullptr || fs->registrantCount <= 0 || fs->registrants[fs->registrantCount - 1] != id)
    return 0;
  long err = reg(ctx, 0);
  if (err != 0) return err;
  for (int slot = 0; slot < Fs_SlotCount; ++slot) {
    Fss &s = fs->slots[slot];
    if (s.refCount == 0 && s.finalise != nullptr) {
      auto fn = s.finalise;
      s.finalise = nullptr;
      // With the name gone, Fs_getFss reports the slot as empty even while its hook is running.
      s.name = nullptr;
      fn(ctx);
    }
  }
  fs->registrants[--fs->registrantCount] = 0;
  // Once the last registrant has left, the table goes too, and the next Fs_initialiseMultiple
  // builds a new one.
  if (fs->registrantCount == 0) {
    if (fs->mutexMade >= 1) Pal_Thread_doMutexDestroy(&fs->mutex);
    if (fs->mutexMade >= 2) Pal_Thread_doMutexDestroy(&fs->typesMutex);
    fs_freeLearntTypes(fs);
    ctx->fileSystems = nullptr;
    Pal_Mem_free(fs);
  }
  return 0;
}

long Fs_finalise(WenaxContext *ctx, Fs_RegisterFn reg) { return Fs_finaliseMultiple(ctx, reg, Fs_Registrant_Default); }

void Fs_configure(void) {}

const Fss *Fs_getFss(WenaxContext *ctx, int32_t slot) {
  Fs_State *fs = switchOf(ctx);
  if (fs == nullptr || slot < 0 || slot >= Fs_SlotCount) return nullptr;
  const Fss &s = fs->slots[slot];
  return isRegistered(s) ? &s : nullptr;
}

long Fs_getFssByScheme(const Url *url, int32_t *index) {
  // Set first, so that each failure below leaves the caller a defined index.
  if (index != nullptr) *index = File_NoFileSystem;
  if (url == nullptr) return File_Err_MissingPart;
  Url_SegmentMask present = Url_getSegmentsPresent(url);
  Url_Scheme scheme = Url_getScheme(url);
  constexpr Url_SegmentMask kScheme = Url_Segment_Scheme, kHost = Url_Segment_Authority, kPath = Url_Segment_Path;
  Url_SegmentMask needed;
  switch (scheme) {
    case Url_Scheme_None:
      return File_Err_MissingPart;
    case Url_Scheme_Http:
    case Url_Scheme_Https:
    case Url_Scheme_Dropbox:
    case Url_Scheme_GoogleDocs:
    case Url_Scheme_Imap:
    case Url_Scheme_Pop:
      needed = kScheme | kHost;
      break;
    case Url_Scheme_Ram:
    case Url_Scheme_Rom:
      needed = kScheme | kPath;
      break;
    case Url_Scheme_About:
    case Url_Scheme_Cid:
      needed = kScheme;
      break;
    // File and Pack URLs land here with the unlisted schemes, so they need a host part as well as
    // a path.
    default:
      needed = kScheme | kHost | kPath;
      break;
  }
  // Extra segments do no harm; a single missing one fails the test.
  if ((present & needed) != needed) return File_Err_MissingPart;
  int32_t slot;
  switch (scheme) {
    case Url_Scheme_About:
      slot = Fs_Slot_About;
      break;
    case Url_Scheme_Ram:
      slot = Fs_Slot_Mem;
      break;
    case Url_Scheme_Pack:
      slot = Fs_Slot_Pack;
      break;
    case Url_Scheme_File:
      slot = Fs_Slot_File;
      break;
    case Url_Scheme_Rom:
      slot = Fs_Slot_Rom;
      break;
    // Schemes may pass the segment check and still have no slot: an http URL with a host ends
    // here, one without a host already failed with File_Err_MissingPart.
    default:
      return File_Err_NoFileSystem;
  }
  if (index != nullptr) *index = slot;
  return 0;
}

int Fs_canHandleUrl(WenaxContext *ctx, const Url *url) {
  int32_t slot;
  if (Fs_getFssByScheme(url, &slot) != 0) return 0;
  return Fs_getFss(ctx, slot) != nullptr;
}

int File_isRemoteUrl(WenaxContext *ctx, const Url *url) {
  int32_t slot;
  if (Fs_getFssByScheme(url, &slot) != 0) return 0;
  // Fs_registerSlot stores remote as 0, so a slot counts as local unless the field is set after
  // registration.
  const Fss *s = Fs_getFss(ctx, slot);
  return s != nullptr && s->remote != 0;
}

int File_isRemoteUrlConst(WenaxContext *ctx, const Url *url) { return File_isRemoteUrl(ctx, url); }

int File_isSecureUrl(WenaxContext *ctx, const Url *url) {
  if (!File_isRemoteUrl(ctx, url)) return 0;
  switch (Url_getScheme(url)) {
    case Url_Scheme_Https:
    case Url_Scheme_Dropbox:
    case Url_Scheme_GoogleDocs:
    case Url_Scheme_BoxDotNet:
    case Url_Scheme_Imap:
      return 1;
    default:
      return 0;
  }
}

int File_isPackFss(const File *file) { return file != nullptr && file->fssIndex == Fs_Slot_Pack; }

int File_isMcfUrl(WenaxContext *, const Url *) { return 0; }

int Fs_isCacheFssEnabled(WenaxContext *ctx) { return Fs_getFss(ctx, Fs_Slot_Cache) != nullptr; }

const char16_t *Fs_getTolvarinServer(void) { return nullptr; }

long File_download(WenaxContext *, const Url *url, Url **copy) {
  *copy = Url_copy(url);
  return *copy != nullptr ? 0 : File_Err_NoMemory;
}

long Fs_getOriginalUrl(const Url *url, Url **containerUrl, WenaxContext *ctx) {
  *containerUrl = nullptr;
  Url_ArchiveInfo *archive = nullptr;
  Url_getArchiveInfo(url, &archive);
  // A URL outside an archive is a success with a null container, so callers must test the pointer
  // as well as the result.
  if (archive == nullptr) return 0;
  int32_t slot;
  long err = Fs_getFssByScheme(url, &slot);
  if (err != 0) return err;
  const Fss *s = Fs_getFss(ctx, slot);
  if (s == nullptr || s->getOriginalUrl == nullptr) return File_Err_NotSupported;
  return s->getOriginalUrl(archive, containerUrl);
}

long Fs_Archive_releaseFileLock(const Url *url, WenaxContext *ctx) {
  Url_ArchiveInfo *archive = nullptr;
  Url_getArchiveInfo(url, &archive);
  if (archive == nullptr) return 0;
  int32_t slot;
  if (Fs_getFssByScheme(url, &slot) != 0) return 0;
  const Fss *s = Fs_getFss(ctx, slot);
  // Unlike Fs_getOriginalUrl, a missing slot or hook counts as success here: there is no lock to
  // release.
  if (s == nullptr || s->releaseFileLock == nullptr) return 0;
  return s->releaseFileLock(archive);
}
