/*
 * Hands out zero-filled blocks from calloc, after checking a shared countdown: negative means no
 * limit, zero refuses, and a positive count drops by one per request.
 */
#include "mem/kel_mem.h"

#include <atomic>
#include <cstdlib>

namespace {
std::atomic<int> g_successes_left{-1};
}

void* KEL_ALLOCATE_MEMORY(std::uint32_t bytes) {
  int left = g_successes_left.load(std::memory_order_relaxed);
  if (left == 0) return nullptr;
  if (left > 0) g_successes_left.store(left - 1, std::memory_order_relaxed);
  // calloc may return null for size 0, which would look like a failure.
  return std::calloc(bytes == 0 ? 1 : bytes, 1);
}

void KEL_FREE_MEMORY(void* block) { std::free(block); }

namespace vx::mem {
void SetAllocationFailureAfter(int successes) {
  g_successes_left.store(successes < 0 ? -1 : successes, std::memory_order_relaxed);
}
}  // namespace vx::mem
