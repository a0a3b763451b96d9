#include "core/local_zone.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/datetime.h"
#include "testing/tz_scope.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TzScope;

const fs::path kZones = "/usr/share/zoneinfo";
constexpr int64_t k2026 = 1768359600;  // 2026-01-14T03:00:00Z

std::optional<int32_t> glibc_offset(int64_t t) {
  const auto secs = static_cast<time_t>(t);
  std::tm tm{};
  if (localtime_r(&secs, &tm) == nullptr) return std::nullopt;
  return static_cast<int32_t>(tm.tm_gmtoff);
}

// Instants from 1850 to 2060, nine days and an odd hour apart, and the edges of the years a
// broken-down time holds.
std::vector<int64_t> probes() {
  std::vector<int64_t> out = {INT64_MIN, -1'000'000'000'000'001, -1'000'000'000'000'000, -1,
                              0,         1'000'000'000'000'000,  1'000'000'000'000'001,  INT64_MAX};
  for (int64_t t = -3'786'825'600; t < 2'871'763'200; t += 9 * 86400 + 3607) out.push_back(t);
  return out;
}

// What to_local gives is what glibc gives, at every probe; `answered` counts the probes the zone
// file answered.
void expect_glibcs_offsets(const std::string& tz, const std::vector<int64_t>& at, std::size_t* answered = nullptr) {
  for (const int64_t t : at) {
    const auto glibc = glibc_offset(t);
    const auto ours = core::local_offset_from_file(t);
    if (ours) {
      if (answered) ++*answered;
      ASSERT_EQ(ours, glibc) << tz << " at " << t;
    }
    ASSERT_EQ(core::to_local(t).offset_seconds, glibc.value_or(0)) << tz << " at " << t;
  }
}

TEST(LocalZone, EveryZoneFileGivesGlibcsOffsets) {
  if (!fs::exists(kZones / "zone1970.tab")) GTEST_SKIP() << "no time-zone data";
  const std::vector<int64_t> at = probes();
  std::ifstream table(kZones / "zone1970.tab");
  std::size_t zones = 0;
  for (std::string line; std::getline(table, line);) {
    if (line.empty() || line[0] == '#') continue;
    // code, coordinates, name, comment
    const std::size_t a = line.find('\t', line.find('\t') + 1) + 1;
    const std::string name = line.substr(a, line.find('\t', a) - a);
    TzScope tz(name.c_str());
    std::size_t answered = 0;
    expect_glibcs_offsets(name, at, &answered);
    // The file answers up to its last transition and, with no summer time after it, beyond.
    EXPECT_GT(answered, at.size() / 2) << name;
    ++zones;
  }
  EXPECT_GT(zones, 300u);
}

TEST(LocalZone, TheFileAnswersWhereItIsCertain) {
  if (!fs::exists(kZones / "Asia/Tokyo")) GTEST_SKIP() << "no time-zone data";
  struct Case {
    const char* tz;
    int64_t at;
    std::optional<int32_t> offset;  // none: glibc answers
  };
  const Case cases[] = {
      {"Asia/Tokyo", k2026, 9 * 3600},  // past its last transition, one offset for ever
      {":Asia/Tokyo", k2026, 9 * 3600},
      {"Europe/Berlin", k2026, 3600},                  // within the transitions to 2037
      {"Europe/Berlin", 2'500'000'000, std::nullopt},  // 2049: the summer-time rule, glibc's
      {"UTC", k2026, 0},
      {"", k2026, 0},  // empty is UTC, as glibc has it
      {"Asia/Kolkata", k2026, 19800},
      {"JST-9", k2026, std::nullopt},  // a rule, not a file
      {"Nowhere/Atlantis", k2026, std::nullopt},
      {"Asia", k2026, std::nullopt},                 // a folder
      {"zone1970.tab", k2026, std::nullopt},         // not a zone file
      {"right/Europe/Berlin", k2026, std::nullopt},  // leap seconds
      {"Europe/Berlin", -1'000'000'000'000'001, std::nullopt},
  };
  for (const Case& c : cases) {
    if (std::string(c.tz).starts_with("right/") && !fs::exists(kZones / c.tz)) continue;
    TzScope tz(c.tz);
    EXPECT_EQ(core::local_offset_from_file(c.at), c.offset) << c.tz;
    EXPECT_EQ(core::to_local(c.at).offset_seconds, glibc_offset(c.at).value_or(0)) << c.tz;
  }
  // A rule glibc reads itself still gives its offset.
  TzScope tz("JST-9");
  EXPECT_EQ(core::to_local(k2026).offset_seconds, 9 * 3600);
}

// A zone file cut short, or changed so that it no longer says what glibc read, is never answered
// from; each is named through TZDIR, as glibc finds it.
TEST(LocalZone, DamagedOrChangedFilesLeaveItToGlibc) {
  if (!fs::exists(kZones / "Europe/Berlin")) GTEST_SKIP() << "no time-zone data";
  const fs::path dir = fs::path(testing::TempDir()) / ("local_zone_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string berlin;
  {
    std::ifstream in(kZones / "Europe/Berlin", std::ios::binary);
    berlin.assign(std::istreambuf_iterator<char>(in), {});
  }
  const auto write = [&dir](const std::string& name, const std::string& data) {
    std::ofstream(dir / name, std::ios::binary) << data;
  };
  std::vector<std::string> names;
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{4}, std::size_t{44}, std::size_t{60}, berlin.size() / 2, berlin.size() - 2}) {
    names.push_back("cut" + std::to_string(size));
    write(names.back(), berlin.substr(0, size));
  }
  setenv("TZDIR", dir.c_str(), 1);
  const std::vector<int64_t> at = {0, k2026, 2'000'000'000, 2'500'000'000};
  for (const std::string& name : names) {
    TzScope tz(name.c_str());
    expect_glibcs_offsets(name, at);
  }
  // Read by glibc as Berlin, then replaced by Tokyo under the same name: what the file says now is
  // not what glibc answers, so glibc goes on answering.
  write("swapped", berlin);
  {
    TzScope tz("swapped");
    (void)glibc_offset(k2026);
    std::ifstream in(kZones / "Asia/Tokyo", std::ios::binary);
    write("swapped", std::string(std::istreambuf_iterator<char>(in), {}));
    EXPECT_EQ(core::local_offset_from_file(k2026), std::nullopt);
    EXPECT_EQ(core::to_local(k2026).offset_seconds, 3600);
  }
  unsetenv("TZDIR");
  fs::remove_all(dir);
}

}  // namespace
