#include "core/local_zone.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace core {
namespace {

// Instants within this many seconds of the epoch have a year that fits a broken-down time; glibc
// fails beyond them, and the file is not asked there.
constexpr int64_t kBound = 1'000'000'000'000'000;
// Zone files are a few KiB; anything larger is not one.
constexpr off_t kLargestFile = 1 << 20;

struct Zone {
  std::vector<int64_t> at;       // transitions, strictly ascending
  std::vector<int32_t> offset;   // the offset from at[i] until at[i + 1]
  int32_t before = 0;            // the offset before at[0], or everywhere when there is none
  std::optional<int32_t> after;  // from at.back() on, when the file's rule for later is one offset
  bool usable = false;
};

std::optional<std::string> read_small_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> out;
  struct stat st{};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kLargestFile) {
    std::string data(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t got = 0;
    while (got < data.size()) {
      const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (got == data.size()) out = std::move(data);
  }
  ::close(fd);
  return out;
}

// Reads big-endian fields off a byte range, failing once it runs short.
class Bytes {
 public:
  explicit Bytes(std::string_view data) : data_(data) {}
  bool skip(uint64_t n) {
    if (!ok_ || n > data_.size() - at_) return ok_ = false;
    at_ += static_cast<std::size_t>(n);
    return true;
  }
  std::string_view take(std::size_t n) {
    const std::size_t from = at_;
    return skip(n) ? data_.substr(from, n) : std::string_view();
  }
  int64_t number(int width) {
    const std::string_view b = take(static_cast<std::size_t>(width));
    if (b.size() != static_cast<std::size_t>(width)) return 0;
    uint64_t v = 0;
    for (const char c : b) v = v << 8 | static_cast<unsigned char>(c);
    // Sign-extended from its width.
    if (width < 8 && (v >> (8 * width - 1)) != 0) v |= ~uint64_t{0} << (8 * width);
    return static_cast<int64_t>(v);
  }
  bool ok() const { return ok_; }
  std::string_view rest() const { return ok_ ? data_.substr(at_) : std::string_view(); }

 private:
  std::string_view data_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

// The offset east of UTC of a rule for later times that names one offset and no summer time
// ("JST-9", "<+0530>-5:30"; the sign is west of UTC there); none for any other rule.
std::optional<int32_t> fixed_offset_of_rule(std::string_view rule) {
  std::size_t i = 0;
  if (i < rule.size() && rule[i] == '<') {
    i = rule.find('>');
    if (i == std::string_view::npos) return std::nullopt;
    ++i;
  } else {
    while (i < rule.size() && ((rule[i] >= 'A' && rule[i] <= 'Z') || (rule[i] >= 'a' && rule[i] <= 'z'))) ++i;
    if (i < 3) return std::nullopt;
  }
  int sign = -1;  // no sign is west
  if (i < rule.size() && (rule[i] == '+' || rule[i] == '-')) sign = rule[i++] == '-' ? 1 : -1;
  int32_t seconds = 0;
  for (int field = 0; field < 3; ++field) {
    if (field > 0) {
      if (i == rule.size()) break;
      if (rule[i++] != ':') return std::nullopt;
    }
    std::size_t digits = 0;
    int32_t value = 0;
    for (; i < rule.size() && rule[i] >= '0' && rule[i] <= '9' && digits < 3; ++i, ++digits)
      value = value * 10 + (rule[i] - '0');
    if (digits == 0 || (field > 0 && value > 59) || (field == 0 && value > 24)) return std::nullopt;
    seconds += value * (field == 0 ? 3600 : field == 1 ? 60 : 1);
  }
  // Anything after the offset is summer time.
  if (i != rule.size()) return std::nullopt;
  return sign * seconds;
}

struct Counts {
  int64_t isut, isstd, leap, time, type, chars;
};

std::optional<Counts> header(Bytes& in, char& version) {
  const std::string_view magic = in.take(5);
  if (magic.size() != 5 || magic.substr(0, 4) != "TZif") return std::nullopt;
  version = magic[4];
  in.skip(15);
  Counts c{in.number(4), in.number(4), in.number(4), in.number(4), in.number(4), in.number(4)};
  if (!in.ok() || c.isut < 0 || c.isstd < 0 || c.leap < 0 || c.time < 0 || c.type <= 0 || c.chars < 0)
    return std::nullopt;
  return c;
}

// The transitions and offsets of a zone file; not usable when it is not one we read for certain.
Zone parse(std::string_view data) {
  Zone zone;
  Bytes in(data);
  char version = 0;
  auto counts = header(in, version);
  if (!counts) return zone;
  int width = 4;
  if (version >= '2') {
    // The 64-bit data follows the 32-bit block, behind a header of its own.
    const Counts& c = *counts;
    in.skip(static_cast<uint64_t>(c.time) * 5 + static_cast<uint64_t>(c.type) * 6 + static_cast<uint64_t>(c.chars) +
            static_cast<uint64_t>(c.leap) * 8 + static_cast<uint64_t>(c.isstd) + static_cast<uint64_t>(c.isut));
    counts = header(in, version);
    if (!counts) return zone;
    width = 8;
  }
  const Counts& c = *counts;
  // Leap seconds change what the broken-down time is, not only its offset: glibc answers those.
  if (c.leap != 0) return zone;
  std::vector<int64_t> at;
  for (int64_t i = 0; i < c.time && in.ok(); ++i) at.push_back(in.number(width));
  std::vector<int64_t> type_of;
  for (int64_t i = 0; i < c.time && in.ok(); ++i) type_of.push_back(in.number(1) & 0xff);
  std::vector<int32_t> offsets;
  std::vector<bool> dst;
  for (int64_t i = 0; i < c.type && in.ok(); ++i) {
    offsets.push_back(static_cast<int32_t>(in.number(4)));
    dst.push_back(in.number(1) != 0);
    in.skip(1);
  }
  if (!in.ok()) return zone;
  for (std::size_t i = 0; i < at.size(); ++i) {
    if (type_of[i] >= c.type || (i > 0 && at[i] <= at[i - 1])) return zone;
    zone.offset.push_back(offsets[static_cast<std::size_t>(type_of[i])]);
  }
  zone.at = std::move(at);
  // Before the first transition glibc takes the first type that is not summer time (the first of
  // all when every one is).
  const auto standard = std::find(dst.begin(), dst.end(), false);
  zone.before = offsets[standard == dst.end() ? 0 : static_cast<std::size_t>(standard - dst.begin())];
  // After the data, a version 2 file has its rule for later times between two line feeds.
  in.skip(static_cast<uint64_t>(c.chars) + static_cast<uint64_t>(c.leap) * 12 + static_cast<uint64_t>(c.isstd) +
          static_cast<uint64_t>(c.isut));
  if (width == 8 && !zone.at.empty() && in.take(1) == "\n") {
    const std::string_view rest = in.rest();
    const std::size_t end = rest.find('\n');
    if (end != std::string_view::npos) zone.after = fixed_offset_of_rule(rest.substr(0, end));
  }
  zone.usable = true;
  return zone;
}

std::optional<int32_t> glibc_offset(int64_t unix_seconds) {
  const auto secs = static_cast<time_t>(unix_seconds);
  std::tm tm{};
  if (localtime_r(&secs, &tm) == nullptr) return std::nullopt;
  return static_cast<int32_t>(tm.tm_gmtoff);
}

// The file's offsets against glibc's at both ends of every stretch of one offset the file answers
// for. They differ when the file is not what glibc read, or glibc has not read the current TZ yet.
bool agrees_with_glibc(const Zone& zone) {
  const auto same = [](int64_t t, int32_t offset) { return glibc_offset(t) == offset; };
  if (zone.at.empty()) return same(-kBound, zone.before) && same(0, zone.before) && same(kBound, zone.before);
  if (zone.at.front() > -kBound && (!same(-kBound, zone.before) || !same(zone.at.front() - 1, zone.before)))
    return false;
  for (std::size_t i = 0; i + 1 < zone.at.size(); ++i) {
    const int64_t last = zone.at[i + 1] - 1;
    if (last < -kBound) continue;
    if (!same(std::max(zone.at[i], -kBound), zone.offset[i]) || !same(last, zone.offset[i])) return false;
  }
  return !zone.after || (same(zone.at.back(), *zone.after) && same(kBound, *zone.after));
}

std::string path_of(const char* tz) {
  std::string name = tz == nullptr ? "/etc/localtime" : *tz == '\0' ? "Universal" : tz;
  if (name.front() == ':') name.erase(0, 1);
  if (!name.empty() && name.front() == '/') return name;
  const char* dir = std::getenv("TZDIR");
  return std::string(dir != nullptr && *dir != '\0' ? dir : "/usr/share/zoneinfo") + "/" + name;
}

std::shared_ptr<const Zone> read_zone(const char* tz) {
  auto zone = std::make_shared<Zone>();
  if (const auto data = read_small_file(path_of(tz))) *zone = parse(*data);
  if (zone->usable) zone->usable = agrees_with_glibc(*zone);
  return zone;
}

// The zone of a value of TZ (`set` false for none).
struct Keyed {
  bool set = false;
  std::string tz;
  std::shared_ptr<const Zone> zone;
  bool matches(const char* now) const { return now == nullptr ? !set : set && tz == now; }
};

// The thread's own hold on it is what the pointer lives by.
const Zone& zone_for(const char* tz) {
  // One reading for the process while TZ stays; each thread keeps what it last used, so that the
  // common path takes no lock and touches no count shared between threads.
  struct Shared {
    std::mutex lock;
    Keyed keyed;
  };
  // Never destroyed: a thread may still log, and so ask for the time, while the program exits.
  static auto* const shared = new Shared;
  thread_local Keyed mine;
  if (mine.zone && mine.matches(tz)) return *mine.zone;
  std::lock_guard guard(shared->lock);
  if (!shared->keyed.zone || !shared->keyed.matches(tz))
    shared->keyed = {tz != nullptr, tz != nullptr ? tz : "", read_zone(tz)};
  mine = shared->keyed;
  return *mine.zone;
}

}  // namespace

std::optional<int32_t> local_offset_from_file(int64_t unix_seconds) {
  const Zone& zone = zone_for(std::getenv("TZ"));
  if (!zone.usable || unix_seconds < -kBound || unix_seconds > kBound) return std::nullopt;
  if (zone.at.empty() || unix_seconds < zone.at.front()) return zone.before;
  if (unix_seconds >= zone.at.back()) return zone.after;  // a rule with summer time: glibc's
  const auto next = std::upper_bound(zone.at.begin(), zone.at.end(), unix_seconds);
  return zone.offset[static_cast<std::size_t>(next - zone.at.begin()) - 1];
}

}  // namespace core
