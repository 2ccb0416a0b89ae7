// The one allocator behind every library record, image and work array.
#pragma once

#include <cstdint>

// 16-bit boolean of the libraries: 0 false, anything else true.
using kel_boolean = std::int16_t;

// Returns a new block of `bytes` bytes, every byte 0, or null when the memory
// cannot be had. A request for 0 bytes still returns a distinct block.
// The caller owns the block and gives it back with KEL_FREE_MEMORY.
void* KEL_ALLOCATE_MEMORY(std::uint32_t bytes);

// Frees a block from KEL_ALLOCATE_MEMORY; null is ignored.
void KEL_FREE_MEMORY(void* block);

namespace vx::mem {

// Test hook: after `successes` more successful allocations, every further
// allocation fails until the hook is reset with a negative count (the default).
// Lets tests reach the out-of-memory paths that callers must handle.
void SetAllocationFailureAfter(int successes);

}  // namespace vx::mem
