#pragma once
// Sets TZ for the lifetime of the scope and restores the previous zone (or none) afterwards, so
// local-time expectations do not depend on the machine.
#include <cstdlib>
#include <ctime>
#include <string>

namespace testing_support {

class TzScope {
 public:
  explicit TzScope(const char* tz) {
    if (const char* old = std::getenv("TZ")) {
      old_ = old;
      had_ = true;
    }
    setenv("TZ", tz, 1);
    tzset();
  }
  ~TzScope() {
    if (had_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  TzScope(const TzScope&) = delete;
  TzScope& operator=(const TzScope&) = delete;

 private:
  std::string old_;
  bool had_ = false;
};

}  // namespace testing_support
