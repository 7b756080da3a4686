// The sets of file systems that registrants bring up together, and the records of the memory and
// about file systems.
#include "fs/fss.h"
#include "fs/memfss.h"

long Fs_Systems_registerAboutFss(WenaxContext *ctx, int on) {
  static constexpr Fss kAbout = [] {
    Fss s{};
    s.name = "About";
    s.open = AboutFss_open;
    s.close = AboutFss_close;
    s.read = AboutFss_read;
    s.readDone = AboutFss_readDone;
    s.getPos = AboutFss_getPos;
    s.setPos = AboutFss_setPos;
    s.getInfo = AboutFss_getInfo;
    return s;
  }();
  return Fs_registerSlot(ctx, on, Fs_Slot_About, kAbout);
}

long Fs_Systems_registerMemFss(WenaxContext *ctx, int on) {
  static constexpr Fss kMem = [] {
    Fss s{};
    s.name = "Mem";
    // The table of named blocks lives as long as the slot is registered.
    s.initialise = MemFss_initialise;
    s.finalise = MemFss_finalise;
    s.open = MemFss_openUrl;
    s.close = MemFss_close;
    s.read = MemFss_read;
    s.readDone = MemFss_readDone;
    s.getPos = MemFss_getPos;
    s.setPos = MemFss_setPos;
    s.getInfo = MemFss_getInfo;
    s.setInfo = MemFss_setInfo;
    s.duplicateHandle = MemFss_duplicateHandle;
    return s;
  }();
  return Fs_registerSlot(ctx, on, Fs_Slot_Mem, kMem);
}

long Fs_Systems_registerLegacy(WenaxContext *ctx, int on) {
  // About, File, Mem and Rom, in this order; the first failure ends the set.
  long err = Fs_Systems_registerAboutFss(ctx, on);
  if (err == 0) err = Fs_Systems_registerFileFss(ctx, on);
  if (err == 0) err = Fs_Systems_registerMemFss(ctx, on);
  if (err == 0) err = Fs_Systems_registerRomFss2(ctx, on);
  return err;
}
