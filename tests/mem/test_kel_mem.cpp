/*
 * Checks that the allocator gives zeroed blocks, accepts a size of zero and a null free, and
 * reports failure as null.
 */
#include "mem/kel_mem.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(KelMem, BlocksAreZeroFilledAndLargerThan64K) {
  // 422304 bytes, well past the 65536 of a 64K block.
  const std::uint32_t size = 636u * 664u;
  auto* block = static_cast<std::uint8_t*>(KEL_ALLOCATE_MEMORY(size));
  ASSERT_NE(block, nullptr);
  std::uint32_t nonzero = 0;
  for (std::uint32_t i = 0; i < size; ++i) nonzero += block[i] != 0;
  EXPECT_EQ(nonzero, 0u);
  block[size - 1] = 1;  // the whole block is addressable
  KEL_FREE_MEMORY(block);
}

TEST(KelMem, ZeroByteRequestGivesAFreeableBlock) {
  void* block = KEL_ALLOCATE_MEMORY(0);
  EXPECT_NE(block, nullptr);
  KEL_FREE_MEMORY(block);
  KEL_FREE_MEMORY(nullptr);
}

TEST(KelMem, ImpossibleRequestReturnsNull) {
  // 4 GiB - 1 may or may not be granted; the failure hook must be honoured.
  vx::mem::SetAllocationFailureAfter(1);
  void* first = KEL_ALLOCATE_MEMORY(16);
  void* second = KEL_ALLOCATE_MEMORY(16);
  // With 1 set, one allocation succeeds and the next fails. The hook is switched off before the
  // checks, so later allocations are not affected.
  vx::mem::SetAllocationFailureAfter(-1);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(second, nullptr);
  KEL_FREE_MEMORY(first);
  void* third = KEL_ALLOCATE_MEMORY(16);
  EXPECT_NE(third, nullptr);
  KEL_FREE_MEMORY(third);
}

}  // namespace
