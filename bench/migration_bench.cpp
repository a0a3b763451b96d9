// Moving the item directory beside `cp -r` followed by `rm -r` on the same trees: 20,000 small
// files, and two files of 1 GiB. The tree goes back and forth between two places: ours moves it
// A -> B, the reference moves it back B -> A, so each starts from the same state (written back to
// disk first). A second pair times the move with and without its progress events. The move writes
// its copy to disk before the old tree goes, so the reference is also timed with a `sync` between
// its two steps. The closing lines give the medians and ratios.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "file/migration/move_tree.h"
#include "model/describe.h"
#include "model/events.h"
#include "runtime/runtime.h"
#include "runtime/spawn.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace {

namespace stdfs = std::filesystem;

constexpr std::size_t kMiB = 1u << 20;

stdfs::path& workspace() {
  static stdfs::path root = testing_support::make_temp_dir("quorvel-migration-bench");
  return root;
}

runtime::Runtime& rt() {
  static runtime::Runtime runtime;
  return runtime;
}

void write_bytes(const stdfs::path& path, std::size_t size, unsigned seed) {
  std::vector<char> block(std::min(size, kMiB));
  unsigned x = seed * 2654435761u + 1;
  for (auto& c : block) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 16);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) std::abort();
  for (std::size_t written = 0; written < size;) {
    const std::size_t n = std::min(size - written, block.size());
    std::memcpy(block.data(), &written, std::min(n, sizeof written));
    if (::write(fd, block.data(), n) != static_cast<ssize_t>(n)) std::abort();
    written += n;
  }
  ::close(fd);
}

void run_tool(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) std::abort();
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
}

double now_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// What the task does per progress report, short of the transport: the event's JSON.
std::size_t delivered = 0;
void emit_event(const std::string& message, double percentage) {
  auto json = model::describe::to_json(model::events::ProgressEvent{message, percentage});
  if (json) delivered += json->size();
}

void move_ours(const stdfs::path& from, const stdfs::path& to, bool events) {
  file::modify_guard::ProgressCallback progress;
  if (events)
    progress = emit_event;
  else
    progress = [](const std::string&, double) {};
  file::migration::Commit commit = []() -> boost::asio::awaitable<core::Result<void>> {
    co_return core::Result<void>{};
  };
  auto moved = runtime::block_on(rt(), file::migration::move_tree(from, to, std::move(progress), std::move(commit)));
  if (!moved) {
    std::fprintf(stderr, "%s\n", moved.error().text.c_str());
    std::abort();
  }
}

void move_reference(const stdfs::path& from, const stdfs::path& to, bool sync_between) {
  run_tool({"cp", "-r", from.string(), to.string()});
  if (sync_between) ::sync();
  run_tool({"rm", "-r", from.string()});
}

enum class Input { SmallFiles, LargeFiles };

stdfs::path place_b(Input input) { return workspace() / (input == Input::SmallFiles ? "small_b" : "large_b"); }

// The tree at A, made once per input.
stdfs::path place_a(Input input) {
  const auto a = workspace() / (input == Input::SmallFiles ? "small_a" : "large_a");
  const auto b = place_b(input);
  if (stdfs::exists(a)) return a;
  std::error_code error;
  stdfs::remove_all(b, error);
  if (input == Input::SmallFiles) {
    unsigned seed = 0;
    for (int f = 0; f < 20; ++f) {
      auto folder = a / ("item" + std::to_string(f));
      stdfs::create_directories(folder);
      for (int i = 0; i < 1000; ++i) write_bytes(folder / ("file" + std::to_string(i) + ".dat"), 1024, ++seed);
    }
  } else {
    stdfs::create_directories(a / "item");
    write_bytes(a / "item" / "one.bin", 1024 * kMiB, 1);
    write_bytes(a / "item" / "two.bin", 1024 * kMiB, 2);
  }
  return a;
}

// One timed step from a settled state.
double timed(const std::function<void()>& step) {
  ::sync();
  const double start = now_ms();
  step();
  return now_ms() - start;
}

// Ours A -> B against `cp -r` + `rm -r` B -> A (and the same with a sync between).
void BM_Move(benchmark::State& state, Input input) {
  const auto a = place_a(input);
  const auto b = place_b(input);
  double ours_total = 0, reference_total = 0, reference_sync_total = 0;
  long runs = 0;
  for (auto _ : state) {
    const double ours = timed([&] { move_ours(a, b, true); });
    const double reference = timed([&] { move_reference(b, a, false); });
    move_ours(a, b, true);
    const double reference_sync = timed([&] { move_reference(b, a, true); });
    state.SetIterationTime(ours / 1000.0);
    ours_total += ours;
    reference_total += reference;
    reference_sync_total += reference_sync;
    ++runs;
  }
  state.counters["reference_ms"] = reference_total / static_cast<double>(runs);
  state.counters["ratio"] = ours_total / reference_total;
  state.counters["reference_sync_ms"] = reference_sync_total / static_cast<double>(runs);
  state.counters["ratio_sync"] = ours_total / reference_sync_total;
}

// The events' cost: the move with them A -> B against the move without them B -> A.
void BM_MoveEvents(benchmark::State& state, Input input) {
  const auto a = place_a(input);
  const auto b = place_b(input);
  double with_total = 0, without_total = 0;
  long runs = 0;
  for (auto _ : state) {
    double with = 0, without = 0;
    if (runs % 2 == 0) {
      with = timed([&] { move_ours(a, b, true); });
      without = timed([&] { move_ours(b, a, false); });
    } else {
      without = timed([&] { move_ours(a, b, false); });
      with = timed([&] { move_ours(b, a, true); });
    }
    state.SetIterationTime(with / 1000.0);
    with_total += with;
    without_total += without;
    ++runs;
  }
  state.counters["reference_ms"] = without_total / static_cast<double>(runs);
  state.counters["ratio"] = with_total / without_total;
}

BENCHMARK_CAPTURE(BM_Move, small_files, Input::SmallFiles)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5);
BENCHMARK_CAPTURE(BM_MoveEvents, small_files, Input::SmallFiles)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(6);
BENCHMARK_CAPTURE(BM_Move, two_gib_files, Input::LargeFiles)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3);

class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        auto& median = medians[run.benchmark_name()];
        median.time_ms = run.GetAdjustedRealTime();
        for (const char* key : {"reference_ms", "ratio", "reference_sync_ms", "ratio_sync"})
          if (auto it = run.counters.find(key); it != run.counters.end()) median.extra[key] = it->second;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  struct Median {
    double time_ms = 0;
    std::map<std::string, double> extra;
  };
  std::map<std::string, Median> medians;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nmedians (ours, reference = cp -r then rm -r; for the events pair, reference = without events):\n");
  for (const auto& [name, m] : reporter.medians) {
    std::printf("  %-45s ours %9.1f ms", name.c_str(), m.time_ms);
    for (const auto& [key, value] : m.extra) std::printf("  %s %.3f", key.c_str(), value);
    std::printf("\n");
  }
  std::error_code error;
  stdfs::remove_all(workspace(), error);
  benchmark::Shutdown();
  return 0;
}
