/*
 * Pins down what users of BodyBuffer rely on: zeroed memory with a zero byte just past the
 * capacity, contents that survive growth, and a false result, not an exception, for sizes that
 * cannot be had.
 */
#include "net/body_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace {

using kvdl::BodyBuffer;

TEST(BodyBuffer, AllocatedBytesAreZeroAndTerminated) {
  BodyBuffer buffer;
  ASSERT_TRUE(buffer.Allocate(100));
  // The bound is inclusive, as index 100 is the terminator behind the 100 bytes.
  for (size_t i = 0; i <= 100; ++i) EXPECT_EQ(buffer.get()[i], 0) << i;
  EXPECT_EQ(buffer.capacity(), 100u);
}

TEST(BodyBuffer, GrowingKeepsTheContentsAndZeroesTheRest) {
  BodyBuffer buffer;
  ASSERT_TRUE(buffer.Allocate(10));
  std::memcpy(buffer.get(), "0123456789", 10);
  ASSERT_TRUE(buffer.Reserve(10000));
  ASSERT_GE(buffer.capacity(), 10000u);
  EXPECT_EQ(std::memcmp(buffer.get(), "0123456789", 10), 0);
  // Reserve may give more than asked, so the check runs to the real capacity and its terminator.
  for (size_t i = 10; i <= buffer.capacity(); ++i) ASSERT_EQ(buffer.get()[i], 0) << i;
}

TEST(BodyBuffer, ImpossibleSizesFailWithoutThrowing) {
  BodyBuffer buffer;
  EXPECT_FALSE(buffer.Allocate(std::numeric_limits<size_t>::max()));
  EXPECT_FALSE(buffer.Allocate(std::numeric_limits<size_t>::max() / 2));
  EXPECT_FALSE(buffer);
  ASSERT_TRUE(buffer.Allocate(16));
  EXPECT_FALSE(buffer.Reserve(std::numeric_limits<size_t>::max() - 1));
  EXPECT_TRUE(buffer) << "a failed growth keeps what was there";
}

}  // namespace
