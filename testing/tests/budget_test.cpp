/*
 * Pins down how test time budgets behave: which factor texts are accepted, that scaling does not
 * shorten a budget, and that a wait checks its condition before giving up. The waiting cases use
 * either no time or an hour, so a slow machine does not change the outcome.
 */
#include "testing/budget.h"

#include <gtest/gtest.h>

#include <chrono>

namespace testing_support {
namespace {
using namespace std::chrono_literals;

TEST(BudgetScale, OnlyAFiniteFactorOfAtLeastOneIsTaken) {
  struct Case {
    const char* text;
    double scale;
  };
  // "1e9" is finite and comes back capped at 1000.0, while "1e999" overflows and falls back to 1.0
  // like other unusable text.
  const Case cases[] = {{nullptr, 1.0}, {"", 1.0},    {"3", 3.0},   {"2.5", 2.5},    {"1", 1.0},
                        {"0", 1.0},     {"0.5", 1.0}, {"-4", 1.0},  {"abc", 1.0},    {"2x", 1.0},
                        {" 2", 2.0},    {"inf", 1.0}, {"nan", 1.0}, {"1e9", 1000.0}, {"1e999", 1.0}};
  for (const auto& c : cases) EXPECT_EQ(parse_budget_scale(c.text), c.scale) << (c.text ? c.text : "(unset)");
}

TEST(BudgetScale, ABudgetIsNeverShorterThanItsBase) {
  EXPECT_GE(load_scale(), 1.0);
  EXPECT_GE(budget(1234ms), 1234ms);
  EXPECT_EQ(budget(0ms), 0ms);
}

TEST(Deadline, WaitsEndAtOnceWhenTheThingIsThereAndLookOnceMoreAtTheEnd) {
  int looks = 0;
  EXPECT_TRUE(wait_until([&] { return ++looks == 1; }, std::chrono::hours(1)));
  EXPECT_EQ(looks, 1);
  // A spent budget still gives the condition its last look.
  looks = 0;
  EXPECT_TRUE(wait_until([&] { return ++looks >= 1; }, 0ms));
  looks = 0;
  EXPECT_FALSE(wait_until([&] { return ++looks > 1000; }, 0ms));
  EXPECT_EQ(looks, 1);
  Deadline spent(0ms);
  EXPECT_TRUE(spent.expired());
  EXPECT_EQ(spent.left(), 0ms);
  Deadline open(std::chrono::hours(1));
  EXPECT_FALSE(open.expired());
  EXPECT_GT(open.left(), std::chrono::minutes(59));
}

}  // namespace
}  // namespace testing_support
