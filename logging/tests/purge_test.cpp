#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

#include "logging/purge.h"
#include "logging/tests/support.h"
#include "logging/worker.h"

namespace logging {
namespace {

using testing::log_files;
using testing::LoggerRun;
using testing::read_file;
using testing::split_lines;
using testing::StderrCapture;
using testing::TempDir;
using testing::without_timestamp;

constexpr int64_t kDay = 86'400;
// 2026-01-30T00:00:00.500000Z
const core::DateTime kNow{core::unix_from_civil(2026, 1, 30, 0, 0, 0), 500'000'000, 0};

std::string stamped(int64_t seconds_before_now, int64_t micros_before_now = 0) {
  const int64_t micros =
      kNow.unix_seconds * 1'000'000 + kNow.nanos / 1000 - seconds_before_now * 1'000'000 - micros_before_now;
  return log_file_name(core::DateTime{micros / 1'000'000, static_cast<uint32_t>(micros % 1'000'000) * 1000, 0});
}

std::string with_extension(std::string name, const std::string& extension) {
  return name.substr(0, name.size() - 4) + extension;
}

class PurgeTest : public ::testing::Test {
 protected:
  TempDir dir_;
  std::filesystem::path folder_ = dir_.path() / "logs";
  StderrCapture stderr_{dir_.path() / "stderr.txt"};

  // Purges `folder_` at kNow; answers the records it logged, without the logger's own first line.
  std::vector<std::string> purge_records(core::Result<void>* answer = nullptr) {
    const std::filesystem::path own = dir_.path() / "own";
    LoggerRun run(own);
    const auto result = purge_outdated_logs(folder_, run.logger(), kNow);
    if (answer) *answer = result;
    run.stop();
    std::vector<std::string> lines = split_lines(read_file(log_files(own).front()));
    std::ranges::transform(lines, lines.begin(), without_timestamp);
    lines.erase(lines.begin());
    std::ranges::sort(lines);
    return lines;
  }
};

TEST_F(PurgeTest, DeletesOnlyLogFilesStrictlyOlderThanFourteenDays) {
  struct Case {
    std::string name;
    bool deleted;
    std::string record;  // level and message logged for the file, if any; {path} stands for its path
  };
  const std::vector<Case> cases = {
      {stamped(15 * kDay), true, "[DEBUG] logging::worker: purging outdated log file: {path}"},
      {stamped(14 * kDay, 1), true, "[DEBUG] logging::worker: purging outdated log file: {path}"},
      {stamped(14 * kDay), false, ""},
      {stamped(13 * kDay), false, ""},
      {stamped(0), false, ""},
      {with_extension(stamped(20 * kDay), ".txt"), true, "[DEBUG] logging::worker: purging outdated log file: {path}"},
      // Only the stem is read: without an extension the fraction is taken for one.
      {with_extension(stamped(20 * kDay), ""), false,
       "[ERROR] logging::worker: error while parsing timestamp: premature end of input"},
      {"quorvel-2025-13-01_00-00-00.000000.log", false,
       "[ERROR] logging::worker: error while parsing timestamp: input is out of range"},
      {"quorvel-2025-02-29_00-00-00.000000.log", false,
       "[ERROR] logging::worker: error while parsing timestamp: input is out of range"},
      {"quorvel-garbage.log", false,
       "[ERROR] logging::worker: error while parsing timestamp: input contains invalid characters"},
      {"quorvel-2025-01-01_00-00-00.0000001.log", false,
       "[ERROR] logging::worker: error while parsing timestamp: trailing input"},
      {"quorvel-.log", false, "[ERROR] logging::worker: error while parsing timestamp: premature end of input"},
      {"notes.txt", false, "[DEBUG] logging::worker: skipping non-log file: {path}"},
      {"Quorvel-2025-01-01_00-00-00.000000.log", false, "[DEBUG] logging::worker: skipping non-log file: {path}"},
      {".quorvel-2025-01-01_00-00-00.000000", false, "[DEBUG] logging::worker: skipping non-log file: {path}"},
      {"quorvel-\xff\xfe.log", false, "[DEBUG] logging::worker: skipping non-UTF-8 file name: {lossy}"},
  };
  std::filesystem::create_directories(folder_);
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    const std::filesystem::path path = folder_ / c.name;
    std::ofstream(path) << "old run\n";
    if (c.record.empty()) continue;
    std::string record = c.record;
    if (auto at = record.find("{path}"); at != std::string::npos) record.replace(at, 6, path.string());
    if (auto at = record.find("{lossy}"); at != std::string::npos) {
      record.replace(at, 7, (folder_ / "quorvel-\xEF\xBF\xBD\xEF\xBF\xBD.log").string());
    }
    expected.push_back(record);
  }
  std::ranges::sort(expected);

  core::Result<void> answer;
  EXPECT_EQ(purge_records(&answer), expected);
  EXPECT_TRUE(answer.has_value());
  for (const Case& c : cases) EXPECT_EQ(std::filesystem::exists(folder_ / c.name), !c.deleted) << c.name;
}

TEST_F(PurgeTest, UnlistableFolderAnswersTheErrorAndLogsNothing) {
  core::Result<void> answer;
  EXPECT_EQ(purge_records(&answer), std::vector<std::string>{});
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace logging
