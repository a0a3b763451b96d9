/*
 * Runs the logging worker on real threads and compares what reaches the log file and standard
 * error with the exact lines expected. Tests that need only a folder go through LoggerRun; those
 * that need a particular descriptor, a queue filled in advance or a dead receiver make the channel
 * themselves. The worker writes on its own thread, so the outputs are read only after a flush, a
 * stop or a join. Time stamps differ from run to run, so they are matched by pattern, cut off or
 * skipped.
 */
#include <fcntl.h>
#include <sys/resource.h>

#include <csignal>

#include <algorithm>
#include <atomic>
#include <future>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "logging/file_logger.h"
#include "logging/purge.h"
#include "logging/tests/support.h"
#include "logging/worker.h"
#include "testing/budget.h"

namespace logging {
namespace {

using testing::log_files;
using testing::LoggerRun;
using testing::read_file;
using testing::split_lines;
using testing::StderrCapture;
using testing::TempDir;
using testing::without_timestamp;

// Every test runs a real "logging" thread, which also writes each line to standard error;
// that goes to a file so the lines can be checked and do not flood the test output.
class FileLoggerTest : public ::testing::Test {
 protected:
  // Declared first because the other two members build their paths from it. Members are destroyed
  // in reverse order, so the capture ends before the folder goes.
  TempDir dir_;
  std::filesystem::path logs_ = dir_.path() / "logs";
  StderrCapture stderr_{dir_.path() / "stderr.txt"};

  // EXPECT_EQ does not end the test, so an empty folder must still give a value: an empty path,
  // with the failure already recorded.
  std::filesystem::path only_log_file() {
    const auto files = log_files(logs_);
    EXPECT_EQ(files.size(), 1u);
    return files.empty() ? std::filesystem::path() : files.front();
  }
};

TEST_F(FileLoggerTest, WritesAcceptedRecordsToFileAndStderrInOrder) {
  struct Case {
    Level level;
    const char* target;
    const char* message;
    bool written;
  };
  // For Debug the whole segment before "::" decides: zindo::agent is written, zindo_extra::x is
  // not. The two winit texts are dropped only on an exact match; one more character at either end
  // lets them through.
  const Case cases[] = {
      {Level::Debug, "zindo::agent", "own module debug", true},
      {Level::Debug, "task", "target without separator", true},
      {Level::Debug, "quorvel_client_lib::commands::lists::get", "application debug", true},
      {Level::Debug, "gtk::widget", "platform debug", false},
      {Level::Debug, "zindo_extra::x", "prefix only begins the segment", false},
      {Level::Debug, "Zindo::agent", "segment compared case-sensitively", false},
      {Level::Trace, "zindo::agent", "own module trace", false},
      {Level::Trace, "logging", "logger trace", false},
      {Level::Info, "gtk::widget", "platform info", true},
      {Level::Warn, "webkit", "platform warn", true},
      {Level::Error, "", "empty target error", true},
      {Level::Warn, "winit", "NewEvents emitted without explicit RedrawEventsCleared", false},
      {Level::Warn, "winit", "RedrawEventsCleared emitted without explicit MainEventsCleared", false},
      {Level::Warn, "winit", "NewEvents emitted without explicit RedrawEventsCleared!", true},
      {Level::Warn, "winit", " RedrawEventsCleared emitted without explicit MainEventsCleared", true},
  };
  LoggerRun run(logs_);
  for (const Case& c : cases) run.log(c.level, c.target, c.message);
  run.stop();

  const std::filesystem::path file = only_log_file();
  // start_file_logging hands this record to the sink before it starts the thread, so it comes
  // ahead of every case.
  std::vector<std::string> expected = {"[ INFO] logging::worker: logging to file " + file.string()};
  for (const Case& c : cases) {
    if (c.written) expected.push_back(fmt::format("[{:>5}] {}: {}", level_name(c.level), c.target, c.message));
  }

  // Date and time take 26 characters and the UTC offset 6, so the level part begins after 32.
  const std::regex stamp(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}[+-]\d\d:\d\d .*)");
  const auto check = [&](const std::string& text, const char* where) {
    std::vector<std::string> lines = split_lines(text);
    for (const std::string& line : lines) EXPECT_TRUE(std::regex_match(line, stamp)) << where << ": " << line;
    std::ranges::transform(lines, lines.begin(), without_timestamp);
    EXPECT_EQ(lines, expected) << where;
  };
  check(read_file(file), "file");
  check(stderr_.text(), "stderr");
}

TEST_F(FileLoggerTest, CreatesMissingFolderAndNamesFileByUtcStartTime) {
  testing::TzScope tz("JST-9");  // nine hours ahead, so a local-time name would be caught
  logs_ = dir_.path() / "a" / "b" / "logs";
  const core::DateTime before = core::now_utc();
  { LoggerRun run(logs_); }
  const core::DateTime after = core::now_utc();

  const std::string name = only_log_file().filename().string();
  ASSERT_TRUE(std::regex_match(name, std::regex(R"(quorvel-\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.\d{6}\.log)"))) << name;
  // The prefix "quorvel-" is 8 characters and the stamp 26 (10 + 1 + 8 + 7), which leaves out
  // ".log".
  const auto stamp = parse_log_file_stamp(std::string_view(name).substr(8, 26));
  ASSERT_TRUE(stamp.has_value()) << stamp.error();
  // The name holds microseconds only, so both bounds are cut to the same precision. A start
  // between 1500 ns and 1900 ns is named as 1 us: compared in nanoseconds, 1500 <= 1000 would
  // fail.
  const auto micros = [](const core::DateTime& t) { return t.unix_seconds * 1'000'000 + t.nanos / 1000; };
  EXPECT_LE(micros(before), micros(*stamp));
  EXPECT_GE(micros(after), micros(*stamp));
}

TEST_F(FileLoggerTest, UnopenableFileLeavesStandardErrorOnly) {
  // A regular file where a parent folder should be: no one, root included, can create the folder.
  { std::ofstream(dir_.path() / "plain"); }
  logs_ = dir_.path() / "plain" / "logs";
  // A failed folder creation is ignored at start; the open that follows fails for the same cause,
  // and its errno gives the first line expected below.
  LoggerRun run(logs_);
  run.log(Level::Info, "task", "still reported");
  run.logger().flush();  // no file: the request is dropped and the caller released
  run.log(Level::Info, "task", "after flush");
  run.stop();

  std::vector<std::string> lines = split_lines(stderr_.text());
  std::ranges::transform(lines, lines.begin(), without_timestamp);
  const std::vector<std::string> expected = {
      "[ERROR] logging::worker: error while opening log file: Not a directory (os error 20)",
      "[ INFO] task: still reported",
      "[ INFO] task: after flush",
  };
  EXPECT_EQ(lines, expected);
  EXPECT_FALSE(std::filesystem::exists(logs_));
}

TEST_F(FileLoggerTest, FailedFileWriteIsReportedPerLineAndWritingGoesOn) {
  auto [sender, receiver] = make_channel<LogMessage>();
  // This device opens normally but refuses each write with ENOSPC, so the worker has a file and
  // still fails on every line.
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  std::thread worker(run_log_worker, std::move(receiver), std::optional<LogFile>(LogFile(full)));
  {
    // The inner scope ends the logger, and with it the sender, before the join: the worker returns
    // only once every sender is gone.
    FileLogger logger(std::move(sender));
    logger.log(Record{Level::Info, "file", "first"});
    logger.log(Record{Level::Warn, "file", "second"});
    logger.flush();  // answered: a file is open, even if it refuses the lines
  }
  worker.join();

  std::vector<std::string> lines = split_lines(stderr_.text());
  for (std::string& line : lines) {
    // Write failures are reported without a time stamp, so only the log lines have one to cut off.
    if (!line.starts_with("error while")) line = without_timestamp(line);
  }
  // The result is the same whether the worker takes the two records in one batch or in two: a
  // failed batch is finished line by line.
  const std::vector<std::string> expected = {
      "[ INFO] file: first",
      "error while writing to log file: No space left on device (os error 28)",
      "[ WARN] file: second",
      "error while writing to log file: No space left on device (os error 28)",
  };
  EXPECT_EQ(lines, expected);
}

// Lines queued together are written together; when the file fails part-way, every line still
// reaches standard error and each line the file refused is reported right after it.
TEST(FileLoggerDeathTest, FileFullPartWayThroughABurst) {
  // In this style the child process runs the test again from its start, so it also executes the
  // TempDir line above.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  const std::filesystem::path path = dir.path() / "log";
  constexpr std::size_t kLimit = 4096, kLine = 68;  // 32 + " [ INFO] file: " + 20 + "\n"
  const auto burst = [&] {
    // The file may grow to kLimit bytes: room for the first line and part of the second.
    const std::string earlier(kLimit - kLine - 10, 'x');
    std::ofstream(path) << earlier;
    // Going over the size limit raises this signal, which would end the process; when it is
    // ignored, the write fails with EFBIG instead.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{kLimit, kLimit};
    setrlimit(RLIMIT_FSIZE, &limit);

    auto [sender, receiver] = make_channel<LogMessage>();
    FileLogger logger(std::move(sender));
    // Queued before the worker starts, so it finds all four at once and writes them as one block
    // of 272 bytes. Each message is 20 characters, as kLine requires.
    for (const char* message :
         {"first line of burst.", "second line of burst", "third line of burst.", "fourth line of burst"}) {
      logger.log(Record{Level::Info, "file", message});
    }
    std::thread worker(run_log_worker, std::move(receiver),
                       std::optional<LogFile>(LogFile(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC))));
    // The worker writes its pending lines before it answers, so the file is final for this burst
    // when flush returns.
    logger.flush();
    const std::string text = read_file(path);
    // After the 32 characters of the stamp, the rest of the first line is 15 + 20 + 1 = 36. The
    // second line's 10 bytes fill the file to exactly kLimit.
    const bool kept = text.size() == kLimit && text.starts_with(earlier) &&
                      text.substr(earlier.size() + 32, 36) == " [ INFO] file: first line of burst.\n";
    std::error_code ignored;
    std::filesystem::remove_all(dir.path(), ignored);  // _Exit skips the destructors
    // The logger still holds the sender, so the worker is still waiting for messages; a normal
    // return would destroy a joinable thread and terminate the process.
    std::_Exit(kept ? 0 : 1);
  };
  // No error follows the first line because it fitted whole. The second is reported although 10 of
  // its bytes were written.
  EXPECT_EXIT(burst(), ::testing::ExitedWithCode(0),
              "first line of burst\\.\n"
              "[^\n]*second line of burst\n"
              "error while writing to log file: File too large \\(os error 27\\)\n"
              "[^\n]*third line of burst\\.\n"
              "error while writing to log file: File too large \\(os error 27\\)\n"
              "[^\n]*fourth line of burst\n"
              "error while writing to log file: File too large \\(os error 27\\)\n");
}

TEST_F(FileLoggerTest, FlushReturnsAfterTheCallersEarlierLinesAreInTheFile) {
  LoggerRun run(logs_);
  // The file is opened before the worker thread starts, so its name can be looked up while the run
  // goes on.
  const std::filesystem::path file = only_log_file();
  constexpr int kThreads = 4, kRecords = 500;
  // Each thread writes its own element. vector<bool> would pack these into shared bits, and the
  // writes would race.
  std::vector<int> found(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRecords; ++i) run.log(Level::Info, "task", fmt::format("thread {} record {}", t, i));
      run.logger().flush();
      // Finding the last record is enough, since a thread's lines keep their order. The closing
      // newline proves the line is complete.
      found[t] = read_file(file).find(fmt::format("task: thread {} record {}\n", t, kRecords - 1)) != std::string::npos;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(found, std::vector<int>(kThreads, 1));
}

// Lines of different threads may interleave freely, so order is checked per thread, over 160,000
// records in all.
TEST_F(FileLoggerTest, ManyThreadsLoseNothingAndKeepEachThreadsOrder) {
  constexpr int kThreads = 8, kRecords = 20'000;
  LoggerRun run(logs_);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRecords; ++i) run.log(Level::Debug, "zindo::agent", fmt::format("{} {}", t, i));
    });
  }
  for (auto& thread : threads) thread.join();
  run.stop();

  std::vector<int> next(kThreads, 0);
  int malformed = 0;
  for (const std::string& line : split_lines(read_file(only_log_file()))) {
    int t = -1, i = -1;
    if (std::sscanf(without_timestamp(line).c_str(), "[DEBUG] zindo::agent: %d %d", &t, &i) != 2) {
      malformed += !line.ends_with(".log");  // the opening line names the file
      continue;
    }
    ASSERT_TRUE(t >= 0 && t < kThreads) << line;
    // With next[t] at 5, reading 7 means 5 was lost or came late, and reading 4 means a repeat.
    ASSERT_EQ(i, next[t]) << "thread " << t << " out of order or lost";
    ++next[t];
  }
  EXPECT_EQ(malformed, 0);
  // Catches records missing from a thread's end, which no later line would reveal.
  EXPECT_EQ(next, std::vector<int>(kThreads, kRecords));
}

TEST(FileLogger, RecordsAndFlushesAfterTheThreadIsGoneReturnAtOnce) {
  auto [sender, receiver] = make_channel<LogMessage>();
  { LogReceiver gone = std::move(receiver); }
  // With no writer left, neither call may wait for one: each ends on the closed channel, so a
  // thread doing many of them finishes long before a hang budget (a wait would never end).
  auto logger_ptr = std::make_shared<FileLogger>(std::move(sender));
  std::promise<void> done;
  auto finished = done.get_future();
  // The thread owns the promise and a share of the logger, so if it is still stuck when the test
  // returns, it uses nothing from the test's stack.
  std::thread([logger_ptr, done = std::move(done)]() mutable {
    for (int i = 0; i < 1000; ++i) {
      logger_ptr->log(Record{Level::Error, "task", "dropped"});
      logger_ptr->flush();
    }
    done.set_value();
  }).detach();  // detached, so a call that does wait fails the test instead of hanging it
  EXPECT_EQ(finished.wait_for(testing_support::budget(testing_support::kHangBudget)), std::future_status::ready);
}

}  // namespace
}  // namespace logging
