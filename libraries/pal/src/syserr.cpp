// The table of system error numbers and the engine codes they become.
#include "pal/syserr.h"

#include <cerrno>

#include "pal/error.h"

namespace {

// Only numbers whose meaning is the same wherever they arise are here; the others (EAGAIN, EINTR, ESRCH,
// ETIMEDOUT and the file errors, which the file layer maps by operation) take the operation's own code.
constexpr Pal_SystemError kTable[] = {
    {ENOMEM, pal_err::kNoMemory},
    // A lock released by a thread that does not hold it, or taken again by the thread that does.
    {EPERM, pal_err::kBadState},
    {EDEADLK, pal_err::kBadState},
    // A lock whose holder died, or one that can no longer be used.
    {EOWNERDEAD, pal_err::kBadState},
    {ENOTRECOVERABLE, pal_err::kBadState},
    // An object that was never made or was already destroyed.
    {EINVAL, pal_err::kBadArgument},
    {EBUSY, pal_err::kLockBusy},
};

}  // namespace

long Pal_Error_fromSystem(int systemError, long fallback) {
  if (systemError == 0) return 0;
  for (const Pal_SystemError &e : kTable)
    if (e.system == systemError) return e.engine;
  return fallback;
}

const Pal_SystemError *Pal_Error_systemTable(size_t *count) {
  *count = sizeof kTable / sizeof kTable[0];
  return kTable;
}
