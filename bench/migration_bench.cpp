// Moving the item directory beside `cp -r`, `sync -f` and `rm -r` on the same trees: 20,000 files
// of 1 KiB, and two files of 1 GiB (only with --large: it needs about 5 GiB of free disk). The
// tree goes back and forth between two places: ours moves it A -> B, the reference moves it back
// B -> A, interleaved, so each starts from the same state (written back to disk first). The move
// makes its copy durable before the old tree goes; `sync -f` does the same for the reference (by
// flushing the whole file system that holds it). A second pair times the move with and without
// its progress events. The closing lines give the medians and their ratios.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "bench/support.h"
#include "file/migration/move_tree.h"
#include "model/describe.h"
#include "model/events.h"
#include "runtime/runtime.h"
#include "runtime/spawn.h"
#include "testing/temp_dir.h"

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

void move_reference(const stdfs::path& from, const stdfs::path& to) {
  bench::run_process({"cp", "-r", from.string(), to.string()});
  bench::run_process({"sync", "-f", to.string()});
  bench::run_process({"rm", "-r", from.string()});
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
    bench::make_tree(a, "item", 20, 1000, 1024);
  } else {
    stdfs::create_directories(a / "item");
    bench::write_bytes(a / "item" / "one.bin", 1024 * kMiB, 1);
    bench::write_bytes(a / "item" / "two.bin", 1024 * kMiB, 2);
  }
  return a;
}

// One timed step from a settled state.
double timed(const std::function<void()>& step) {
  ::sync();
  const double start = bench::now_ms();
  step();
  return bench::now_ms() - start;
}

// Ours A -> B against `cp -r` + `sync -f` + `rm -r` B -> A, one of each per repetition.
void BM_Move(benchmark::State& state, Input input) {
  const auto a = place_a(input);
  const auto b = place_b(input);
  for (auto _ : state) {
    const double ours = timed([&] { move_ours(a, b, true); });
    const double reference = timed([&] { move_reference(b, a); });
    state.SetIterationTime(ours / 1000.0);
    state.counters["reference_ms"] = reference;
  }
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

class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        auto& median = medians[run.benchmark_name()];
        median.time_ms = run.GetAdjustedRealTime();
        for (const char* key : {"reference_ms", "ratio"})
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
  // --large adds the two files of 1 GiB (about 5 GiB of disk while it runs).
  bool large = false;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--large")
      large = true;
    else
      args.push_back(argv[i]);
  }
  int count = static_cast<int>(args.size());
  if (large)
    benchmark::RegisterBenchmark("BM_Move/two_gib_files", BM_Move, Input::LargeFiles)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(5);
  benchmark::Initialize(&count, args.data());
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double load[3] = {0, 0, 0};
  ::getloadavg(load, 3);
  std::printf(
      "\nmedians of the repetitions (BM_Move: reference = cp -r, sync -f, rm -r; BM_MoveEvents: reference = "
      "without events), load average %.2f %.2f %.2f:\n",
      load[0], load[1], load[2]);
  for (const auto& [name, m] : reporter.medians) {
    std::printf("  %-45s ours %9.1f ms", name.c_str(), m.time_ms);
    const auto reference = m.extra.find("reference_ms");
    if (reference != m.extra.end() && reference->second > 0)
      std::printf("  reference %9.1f ms  ratio %.3f", reference->second, m.time_ms / reference->second);
    std::printf("\n");
  }
  std::error_code error;
  stdfs::remove_all(workspace(), error);
  benchmark::Shutdown();
  return 0;
}
