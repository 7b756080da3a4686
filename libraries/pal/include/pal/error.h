// Error codes of the runtime base that more than one module returns.
#pragma once

namespace pal_err {
constexpr long kOk = 0;
constexpr long kNoMemory = 1;
constexpr long kBadState = 8;
constexpr long kBadArgument = 16;
constexpr long kNotFound = 19;
constexpr long kThreadCreate = 35;
constexpr long kThreadJoin = 37;
constexpr long kThreadDetach = 38;
constexpr long kThreadMutex = 39;
constexpr long kMutexInit = 42;
constexpr long kSemaphoreInit = 46;
constexpr long kWaitFailed = 50;
constexpr long kStopRequested = 51;
constexpr long kPasswordRequired = 4096;
constexpr long kSyncNotLocked = 14339;
constexpr long kSyncBusy = 14340;
constexpr long kSyncTooManyReaders = 14341;
constexpr long kLockBusy = 16896;
}  // namespace pal_err
