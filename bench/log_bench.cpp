// Cost of logging on the caller's thread, and how long a burst from many threads takes to reach
// the file. The installed file logger writes to a temporary folder; standard error goes to
// /dev/null, as it would for a program started without a console.
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "logging/init.h"
#include "logging/log.h"
#include "testing/temp_dir.h"

namespace {

std::filesystem::path g_log_file;

std::filesystem::path find_log_file(const std::filesystem::path& folder) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) return entry.path();
  return {};
}

void BM_LogCall(benchmark::State& state) {
  int64_t i = 0;
  for (auto _ : state) logging::info("zindo::agent", "record {} of the benchmark", ++i);
  logging::flush();  // untimed: the next repetition starts with an empty queue
}
// Fixed iterations keep the queue (and memory) bounded while the thread catches up.
BENCHMARK(BM_LogCall)->Iterations(200'000)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_LogCallFilteredOut(benchmark::State& state) {
  int64_t i = 0;
  for (auto _ : state) logging::debug("gtk::widget", "record {} of the benchmark", ++i);
}
BENCHMARK(BM_LogCallFilteredOut)->Iterations(200'000)->Repetitions(5)->ReportAggregatesOnly(true);

// Every thread's records are in the file exactly once and in the order that thread logged them.
bool all_records_in_order(std::string_view text, int threads, int records) {
  constexpr std::string_view kField = "[ INFO] bench: ";
  std::vector<int> next(static_cast<std::size_t>(threads), 0);
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return false;
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    // 32 characters of timestamp and a blank come before the level field.
    if (line.size() < 33 || !line.substr(33).starts_with(kField)) continue;
    line.remove_prefix(33 + kField.size());
    int t = -1, i = -1;
    const auto [after_t, t_error] = std::from_chars(line.data(), line.data() + line.size(), t);
    if (t_error != std::errc() || after_t == line.data() + line.size()) return false;
    const auto [after_i, i_error] = std::from_chars(after_t + 1, line.data() + line.size(), i);
    if (i_error != std::errc() || after_i != line.data() + line.size()) return false;
    if (t < 0 || t >= threads || i != next[static_cast<std::size_t>(t)]) return false;
    ++next[static_cast<std::size_t>(t)];
  }
  for (int n : next) {
    if (n != records) return false;
  }
  return true;
}

void BM_EightThreadsUntilFlush(benchmark::State& state) {
  constexpr int kThreads = 8, kRecords = 100'000;
  for (auto _ : state) {
    logging::flush();
    const auto offset = std::filesystem::file_size(g_log_file);

    const auto begin = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([t] {
        for (int i = 0; i < kRecords; ++i) logging::info("bench", "{} {}", t, i);
      });
    }
    for (auto& thread : threads) thread.join();
    const auto logged = std::chrono::steady_clock::now();
    logging::flush();
    const auto flushed = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(flushed - begin).count());
    state.counters["callers_done_ms"] = std::chrono::duration<double, std::milli>(logged - begin).count();

    std::ifstream in(g_log_file, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    const std::string appended((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!all_records_in_order(appended, kThreads, kRecords)) {
      state.SkipWithError("records lost or out of order");
      break;
    }
    // Keep the temporary folder small between repetitions; the file is opened for appending.
    std::filesystem::resize_file(g_log_file, 0);
  }
  state.counters["records"] = kThreads * kRecords;
}
BENCHMARK(BM_EightThreadsUntilFlush)
    ->Iterations(1)
    ->Repetitions(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  const testing_support::TempDir root("quorvel-log-bench");
  const std::filesystem::path folder = root / "logs";

  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0 || ::dup2(null, STDERR_FILENO) < 0) return 1;
  ::close(null);

  logging::init_logging(folder);
  logging::flush();
  g_log_file = find_log_file(folder);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  return 0;
}
