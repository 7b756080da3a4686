// The sets of file systems that registrants bring up together.
#include "fs/fss.h"

long Fs_Systems_registerLegacy(WenaxContext *ctx, int on) {
  // The set is about, file, memory and ROM, registered in that order; the first failure ends it.
  long err = Fs_Systems_registerFileFss(ctx, on);
  return err;
}
