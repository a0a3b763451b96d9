// File services beside the tools a user would compare them with, on the same trees: importing a
// 2 GiB file (cp), copying 20,000 small files and 1,000 files of 1 MiB (cp -r), trashing a
// 10,000-file folder (a rename within the file system), listing a folder of 20,000 entries.
// Inputs are made at bench time in a temporary folder and removed at exit; the closing lines give
// each median and the ratio to its reference.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "app/commands/file/explorer.h"
#include "bench/support.h"
#include "file/modify_guard/copy.h"
#include "file/modify_guard/remove.h"
#include "runtime/runtime.h"
#include "runtime/spawn.h"
#include "testing/temp_dir.h"

namespace {

namespace stdfs = std::filesystem;

constexpr std::size_t kMiB = 1u << 20;

stdfs::path& workspace() {
  static stdfs::path root = testing_support::make_temp_dir("quorvel-file-bench");
  return root;
}

runtime::Runtime& rt() {
  static runtime::Runtime runtime;
  return runtime;
}

std::string numbered(const char* prefix, int n, const char* suffix) {
  std::string name = prefix;
  name.append(std::to_string(n)).append(suffix);
  return name;
}

// Made once, on first use.
const stdfs::path& big_file() {
  static stdfs::path path = [] {
    auto p = workspace() / "big.bin";
    bench::write_bytes(p, 2048 * kMiB, 1);
    return p;
  }();
  return path;
}

stdfs::path make_tree(const char* name, int folders, int files_per_folder, std::size_t size) {
  auto root = workspace() / name;
  bench::make_tree(root, "folder", folders, files_per_folder, size);
  return root;
}

const stdfs::path& small_tree() {
  static stdfs::path path = make_tree("small", 20, 1000, 1024);
  return path;
}

const stdfs::path& large_tree() {
  static stdfs::path path = make_tree("large", 10, 100, kMiB);
  return path;
}

void remove_quietly(const stdfs::path& path) {
  std::error_code error;
  stdfs::remove_all(path, error);
}

// Each run starts alike: the last copy gone and nothing left to write back, so that no run pays
// for the one before it.
void settle(const stdfs::path& target) {
  remove_quietly(target);
  ::sync();
}

void check(const core::Result<void>& result) {
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().c_str());
    std::abort();
  }
}

// --- side by side ----------------------------------------------------------------------------
// Each repetition runs ours and the reference once each, in alternating order, from the same
// settled state, so that the machine's changing load falls on both alike. The iteration time is
// ours; the counters give the reference's time and the ratio of the two.

void side_by_side(benchmark::State& state, const stdfs::path& target, const std::function<void()>& ours,
                  const std::function<void()>& reference) {
  double ours_total = 0, reference_total = 0;
  long runs = 0;
  for (auto _ : state) {
    auto timed = [&](const std::function<void()>& fn) {
      settle(target);
      const double start = bench::now_ms();
      fn();
      return bench::now_ms() - start;
    };
    double ours_ms = 0, reference_ms = 0;
    if (runs % 2 == 0) {
      ours_ms = timed(ours);
      reference_ms = timed(reference);
    } else {
      reference_ms = timed(reference);
      ours_ms = timed(ours);
    }
    state.SetIterationTime(ours_ms / 1000.0);
    ours_total += ours_ms;
    reference_total += reference_ms;
    ++runs;
  }
  settle(target);
  state.counters["reference_ms"] = reference_total / static_cast<double>(runs);
  state.counters["ratio"] = ours_total / reference_total;
}

void copy_tree_ours(const stdfs::path& source, const stdfs::path& target) {
  check(runtime::block_on(rt(), file::modify_guard::copy_directory_with_progress({}, source, target, false,
                                                                                 [](const std::string&, double) {})));
}

void BM_ImportFile(benchmark::State& state) {
  const auto& source = big_file();
  const auto target = workspace() / "big.copy";
  side_by_side(
      state, target, [&] { check(runtime::block_on(rt(), file::modify_guard::copy_file(source, target))); },
      [&] { bench::run_process({"cp", source.string(), target.string()}); });
}

void BM_CopySmallTree(benchmark::State& state) {
  const auto& source = small_tree();
  const auto target = workspace() / "tree.copy";
  side_by_side(
      state, target, [&] { copy_tree_ours(source, target); },
      [&] { bench::run_process({"cp", "-r", source.string(), target.string()}); });
}

void BM_CopyLargeTree(benchmark::State& state) {
  const auto& source = large_tree();
  const auto target = workspace() / "tree.copy";
  side_by_side(
      state, target, [&] { copy_tree_ours(source, target); },
      [&] { bench::run_process({"cp", "-r", source.string(), target.string()}); });
}

BENCHMARK(BM_ImportFile)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(7);
BENCHMARK(BM_CopySmallTree)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(9);
BENCHMARK(BM_CopyLargeTree)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(9);

// --- trash and listing ---------------------------------------------------------------------

void BM_TrashFolder(benchmark::State& state) {
  const auto items = workspace() / "home/items";
  for (auto _ : state) {
    state.PauseTiming();
    remove_quietly(workspace() / "home/.local/share/Trash");
    const auto folder = items / "b42";
    stdfs::create_directories(folder);
    for (int i = 0; i < 10'000; ++i) ::close(::open((folder / numbered("f", i, "")).c_str(), O_CREAT | O_WRONLY, 0644));
    state.ResumeTiming();
    check(runtime::block_on(rt(), file::modify_guard::delete_path(folder, items)));
  }
  remove_quietly(workspace() / "home");
}
BENCHMARK(BM_TrashFolder)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);

void BM_ListFolder(benchmark::State& state) {
  const auto folder = workspace() / "Items/b42/many";
  stdfs::create_directories(folder);
  for (int i = 0; i < 20'000; ++i) {
    ::close(::open((folder / numbered("Texture_", i * 7919 % 20'000, ".png")).c_str(), O_CREAT | O_WRONLY, 0644));
  }
  for (auto _ : state) {
    auto entries = runtime::block_on(
        rt(), app::commands::file::explorer::get_file_entries(workspace() / "Items", "b42", {"many"}));
    if (!entries || entries->size() != 20'000) std::abort();
  }
  remove_quietly(workspace() / "Items");
}
BENCHMARK(BM_ListFolder)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

// Keeps the medians for the closing lines.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        auto& median = medians[run.run_name.function_name];
        median.time_ms = run.GetAdjustedRealTime();
        if (auto it = run.counters.find("reference_ms"); it != run.counters.end()) median.reference_ms = it->second;
        if (auto it = run.counters.find("ratio"); it != run.counters.end()) median.ratio = it->second;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  struct Median {
    double time_ms = 0, reference_ms = 0, ratio = 0;
  };
  std::map<std::string, Median> medians;
};

}  // namespace

int main(int argc, char** argv) {
  // The trash benchmark's home: on the same file system as its folder, set before GIO starts.
  const auto home = workspace() / "home";
  stdfs::create_directories(home / ".local/share");
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  auto& m = reporter.medians;
  auto pair = [&](const char* name, const char* reference, double within) {
    if (!m.count(name)) return;
    std::printf("%-17s ours %8.1f ms  %-6s %8.1f ms  ratio %.2f (median of pairs; target within %.1fx)\n", name,
                m[name].time_ms, reference, m[name].reference_ms, m[name].ratio, within);
  };
  pair("BM_ImportFile", "cp", 1.1);
  pair("BM_CopySmallTree", "cp -r", 1.5);
  pair("BM_CopyLargeTree", "cp -r", 1.2);
  if (m.count("BM_TrashFolder"))
    std::printf("BM_TrashFolder    %8.1f ms  (a rename: milliseconds)\n", m["BM_TrashFolder"].time_ms);
  if (m.count("BM_ListFolder"))
    std::printf("BM_ListFolder     %8.1f ms  (target under 150 ms)\n", m["BM_ListFolder"].time_ms);

  remove_quietly(workspace());
  return 0;
}
