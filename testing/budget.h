#pragma once
// How long a test waits for what it checks (a line, a state, an event, a child's end). A wait ends
// as soon as the thing is there, so its budget only decides how late a hang is reported: budgets
// are generous, and they stretch with the machine's load so that a busy machine cannot make a
// correct program miss one. Every wait helper of the tests takes its budget from here.
//
//   QUORVEL_TEST_BUDGET_SCALE   a factor (>= 1) every budget is multiplied by, for machines slower
//                               than the load average shows (a valgrind run, a slow emulator).
//
// Besides that factor, a budget grows with the load average per core whenever that is above 1,
// and it is re-read while a wait runs: load that comes after a wait began still extends it.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <thread>

namespace testing_support {

// The factor a QUORVEL_TEST_BUDGET_SCALE text gives: a finite number of at least 1 (at most
// 1000, so that a stray value cannot turn a hang into a wait of years); 1 for anything else.
inline double parse_budget_scale(const char* text) {
  if (text == nullptr || *text == '\0') return 1.0;
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || !std::isfinite(value) || value < 1.0) return 1.0;
  return std::min(value, 1000.0);
}

// The factor the machine's present load calls for: the 1-minute load average per core, never
// below 1.
inline double load_scale() {
  double load = 0;
  if (::getloadavg(&load, 1) != 1) return 1.0;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return std::max(1.0, load / cores);
}

inline double budget_scale() { return parse_budget_scale(std::getenv("QUORVEL_TEST_BUDGET_SCALE")) * load_scale(); }

// `base` (what an idle machine needs with a wide margin) stretched by the scale now.
inline std::chrono::milliseconds budget(std::chrono::milliseconds base) {
  return std::chrono::milliseconds(
      static_cast<std::chrono::milliseconds::rep>(std::ceil(base.count() * budget_scale())));
}

// What a test waits for a hang to show when no step needs its own figure: a correct program is
// far quicker, so only a program that stopped waits this long.
inline constexpr std::chrono::milliseconds kHangBudget = std::chrono::minutes(2);

// A running budget: started at construction, spent once the time passed exceeds `base` times the
// highest scale seen while it ran.
class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds base = kHangBudget)
      : base_(base), start_(std::chrono::steady_clock::now()), scale_(budget_scale()) {}

  bool expired() {
    const auto passed = std::chrono::steady_clock::now() - start_;
    if (passed <= base_ * scale_) return false;
    scale_ = std::max(scale_, budget_scale());  // the load may have risen since the last look
    return passed > base_ * scale_;
  }
  // What is left at the scale seen so far (zero once spent); for a single blocking call, which
  // should then be repeated while !expired().
  std::chrono::milliseconds left() const {
    const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(
        base_ * scale_ - (std::chrono::steady_clock::now() - start_));
    return std::max(rest, std::chrono::milliseconds(0));
  }

 private:
  std::chrono::milliseconds base_;
  std::chrono::steady_clock::time_point start_;
  double scale_;
};

// Polls `done` every `step` until it holds (true) or the budget is spent (false, after one last
// look).
template <typename Done>
bool wait_until(Done&& done, std::chrono::milliseconds base = kHangBudget,
                std::chrono::milliseconds step = std::chrono::milliseconds(10)) {
  Deadline deadline(base);
  while (!deadline.expired()) {
    if (done()) return true;
    std::this_thread::sleep_for(step);
  }
  return static_cast<bool>(done());
}

}  // namespace testing_support
