#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

#include "logging/init.h"
#include "logging/log.h"
#include "logging/purge.h"
#include "logging/tests/support.h"
#include "logging/worker.h"

namespace logging {
namespace {

using testing::read_file;
using testing::split_lines;
using testing::StderrCapture;
using testing::TempDir;
using testing::without_timestamp;

// Death tests run first, so the forked child makes this process's first installation; the
// folder belongs to the parent, which removes it.
TEST(InitLoggingDeathTest, SecondInstallationStopsTheProgram) {
  TempDir dir;
  EXPECT_DEATH(
      {
        init_logging(dir.path() / "first");
        init_logging(dir.path() / "second");
      },
      "error while setting logger");
}

TEST(InitLogging, InstallsTheFileLoggerAndPurgesOldRuns) {
  TempDir dir;
  const std::filesystem::path logs = dir.path() / "logs";
  std::filesystem::create_directories(logs);
  const core::DateTime now = core::now_utc();
  const std::filesystem::path old_run = logs / log_file_name({now.unix_seconds - 15 * 86'400, 0, 0});
  const std::filesystem::path recent_run = logs / log_file_name({now.unix_seconds - 13 * 86'400, 0, 0});
  std::ofstream(old_run) << "old\n";
  std::ofstream(recent_run) << "recent\n";

  StderrCapture stderr_capture(dir.path() / "stderr.txt");
  init_logging(logs);
  EXPECT_EQ(max_level(), Level::Debug);
  debug("zindo::agent", "through the facade {}", 1);
  trace("zindo::agent", "never written");
  debug("gtk", "not our own");
  flush();

  bool named_thread = false;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    named_thread |= read_file(task.path() / "comm") == "logging\n";
  }
  EXPECT_TRUE(named_thread) << "no thread named \"logging\"";

  std::filesystem::path run_file;
  for (const auto& entry : std::filesystem::directory_iterator(logs)) {
    if (entry.path() != recent_run) run_file = entry.path();
  }
  ASSERT_FALSE(run_file.empty());
  EXPECT_FALSE(std::filesystem::exists(old_run));
  EXPECT_TRUE(std::filesystem::exists(recent_run));

  std::vector<std::string> lines = split_lines(read_file(run_file));
  std::ranges::transform(lines, lines.begin(), without_timestamp);
  const std::vector<std::string> expected = {
      "[ INFO] logging::worker: logging to file " + run_file.string(),
      "[DEBUG] logging::worker: purging outdated log file: " + old_run.string(),
      "[DEBUG] zindo::agent: through the facade 1",
  };
  EXPECT_EQ(lines, expected);
}

}  // namespace
}  // namespace logging
