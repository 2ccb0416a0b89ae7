#include "mem/file_bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <utility>

namespace {

constexpr std::size_t kSize = (std::size_t{5} << 20) + 123;  // not whole pages

// Populating changes no byte, written or not, even with a writer busy in the
// same range: the reader may have got there first.
TEST(FileBytes, PopulatingKeepsEveryByte) {
  vx::FileBytes b(kSize);
  ASSERT_EQ(b.size(), kSize);
  for (std::size_t i = 0; i < kSize; i += 4093) EXPECT_EQ(b[i], 0) << i;
  std::thread writer([&b] {
    for (std::size_t i = 0; i < kSize; ++i) b.data()[i] = static_cast<std::uint8_t>(i * 31 + 7);
  });
  b.Populate(0, kSize);
  b.Populate(kSize / 2, kSize * 4);  // past the end: clipped
  writer.join();
  b.Populate(0, kSize);
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < kSize; ++i) wrong += b[i] != static_cast<std::uint8_t>(i * 31 + 7);
  EXPECT_EQ(wrong, 0u);
}

TEST(FileBytes, MovesAndShrinks) {
  vx::FileBytes a{1, 2, 3, 4, 5};
  const std::uint8_t* at = a.data();
  vx::FileBytes b(std::move(a));
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(a.data(), nullptr);
  EXPECT_EQ(b.data(), at);
  b.Truncate(9);  // never grows
  EXPECT_EQ(b.size(), 5u);
  b.Truncate(3);
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(b[2], 3);
  b = vx::FileBytes();
  EXPECT_TRUE(b.empty());
  EXPECT_TRUE(vx::FileBytes(0).empty());
}

}  // namespace
