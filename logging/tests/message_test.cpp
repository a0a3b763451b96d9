// Messages of log calls: text values beyond the limit are cut on a character boundary and noted
// with their whole length; everything else is written as it is.
#include <gtest/gtest.h>

#include <string>

#include "logging/log.h"

namespace logging {
namespace {

constexpr std::size_t kLimit = MAX_LOG_VALUE_BYTES;

std::string note(std::size_t length) { return "… (cut from " + std::to_string(length) + " bytes)"; }

TEST(LogMessage, LongTextValuesAreCutOnACharacterBoundary) {
  const std::string fits(kLimit, 'a');
  const std::string huge(10u << 20, 'x');
  // "é" is two bytes and "😀" four: placed so that the limit falls inside them.
  const std::string two = std::string(kLimit - 1, 'a') + "é" + "tail";
  const std::string four = std::string(kLimit - 2, 'a') + "😀" + "tail";
  struct Case {
    const char* name;
    std::string value;
    std::string shown;
  };
  const Case cases[] = {
      {"short", "plain", "plain"},
      {"exactly the limit", fits, fits},
      {"one byte over", fits + "b", fits + note(kLimit + 1)},
      {"ten megabytes", huge, std::string(kLimit, 'x') + note(huge.size())},
      {"two-byte character at the limit", two, std::string(kLimit - 1, 'a') + note(two.size())},
      {"four-byte character at the limit", four, std::string(kLimit - 2, 'a') + note(four.size())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(format_message("Failed: {} ( name: {} )", "x", c.value), "Failed: x ( name: " + c.shown + " )");
    EXPECT_EQ(format_message("{}", std::string_view(c.value)), c.shown);
    EXPECT_EQ(format_message("{}", c.value.c_str()), c.shown);
  }
}

TEST(LogMessage, EachValueIsCutByItselfAndOtherArgumentsStayWhole) {
  const std::string huge(5000, 'p');
  EXPECT_EQ(format_message("{} {} {:>5} {:.3f} {}", huge, 42, "ab", 1.5, huge),
            std::string(kLimit, 'p') + note(5000) + " 42    ab 1.500 " + std::string(kLimit, 'p') + note(5000));
  // The text around the values is the program's own and never cut.
  EXPECT_EQ(format_message("{}{}", std::string(kLimit, 'a'), std::string(kLimit, 'b')),
            std::string(kLimit, 'a') + std::string(kLimit, 'b'));
}

}  // namespace
}  // namespace logging
