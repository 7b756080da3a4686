// Test support for the engine's error paths: one allocation of the calling thread made to fail on purpose,
// and the bytes the engine holds, so that a test can drive every failure point of an operation in turn and
// check that each one gives back all it took.
#pragma once

#include <cstdint>

// Arms the calling thread: its n-th engine allocation from now on (Pal_Mem_malloc, Pal_Mem_calloc and
// Pal_Mem_realloc all count; 1 is the next one) returns NULL, the others succeed. Other threads are not
// affected.
void Pal_MemFault_arm(uint64_t n);
// Disarms the calling thread and returns how many allocations it asked for while armed: fewer than n means
// the failure was never reached.
uint64_t Pal_MemFault_disarm(void);
// The bytes the engine's memory entry points hold at this moment: the heap's allocated bytes, or the system
// allocator's figure in the sanitizer builds, where the entry points go straight to it.
uint64_t Pal_MemFault_liveBytes(void);
