// What a reader above the file layer parsed of a read handle's file, kept with the handle so that the
// handle's later readers start from it instead of parsing the file again (the format tests and the import of
// one load share one compound-file directory).
#pragma once

struct File;

// A handle has at most one keep, told apart by its drop function, which File_close calls before the file
// system lets the file go; a duplicate handle starts without one. Setting a keep on a handle that has one
// gives 769 and leaves the first, so that the caller still owns what it offered; 16 for a missing argument,
// 1 when there is no memory for the record.
long File_setKept(File *file, void *kept, void (*drop)(void *kept));
// The keep of that drop function, or NULL.
void *File_getKept(const File *file, void (*drop)(void *kept));
