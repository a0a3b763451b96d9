#include "core/text_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace core {
namespace {

// Whatever the pieces and however often the storage grew (past the sizes malloc maps on their own
// too), the buffer holds the bytes appended, in order; a move hands them over whole.
TEST(TextBuffer, HoldsWhatWasAppendedAcrossEveryGrowth) {
  const struct {
    const char* name;
    std::size_t pieces;
    std::size_t piece;
    std::size_t reserved;
  } cases[] = {
      {"nothing", 0, 0, 0},
      {"empty pieces", 10, 0, 0},
      {"one byte at a time", 10'000, 1, 0},
      {"pieces larger than the first block", 3, 10'000, 0},
      {"past the mapped sizes", 700, 30'011, 0},
      {"reserved first", 100, 977, 50'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TextBuffer buffer;
    buffer.reserve(c.reserved);
    std::string expected;
    for (std::size_t i = 0; i < c.pieces; ++i) {
      const std::string piece(c.piece, static_cast<char>('a' + i % 26));
      buffer.append(piece);
      expected += piece;
    }
    EXPECT_EQ(buffer.size(), expected.size());
    EXPECT_EQ(buffer.empty(), expected.empty());
    EXPECT_TRUE(buffer.view() == expected);

    TextBuffer moved(std::move(buffer));
    EXPECT_TRUE(moved.view() == expected);
    EXPECT_TRUE(buffer.empty());  // NOLINT(bugprone-use-after-move): a moved-from buffer is empty
    TextBuffer assigned;
    assigned.append("replaced");
    assigned = std::move(moved);
    EXPECT_TRUE(assigned.view() == expected);
  }
}

}  // namespace
}  // namespace core
