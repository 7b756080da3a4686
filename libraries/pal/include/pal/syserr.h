// The engine codes of the system error numbers the engine can meet, in one table: a system error is turned
// into an engine code where the system call that produced it is made, never handed on as it came.
#pragma once

#include <cstddef>

struct Pal_SystemError {
  int system;   // the errno value
  long engine;  // the engine code it stands for
};

// The engine code of a system error number; 0 for 0, and `fallback` (the failing operation's own code) for a
// number the table does not hold.
long Pal_Error_fromSystem(int systemError, long fallback);

// The table itself, for diagnostics: *count entries.
const Pal_SystemError *Pal_Error_systemTable(size_t *count);
