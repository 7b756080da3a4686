// Helpers shared by the sources of the file library.
#pragma once

#include <cstdint>

#include "fs/fss.h"

struct WenaxContext;

// Frees the list of file types learnt at run time.
void fs_freeLearntTypes(Fs_State *fs);

// Drops the keep of a closing handle (fs/file_keep.h), if it has one.
void fs_dropKept(File *file);

// The serving record of an open handle, NULL when its slot no longer serves.
inline const Fss *fs_fssOf(const File *file) {
  return file != nullptr ? Fs_getFss(file->context, file->fssIndex) : nullptr;
}

// True when the access nibble and the other bits of an open request are acceptable.
bool fs_flagsValid(uint32_t flags);
