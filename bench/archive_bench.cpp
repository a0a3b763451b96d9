// Archives, side by side with the usual tools on the same files:
//  - extracting a ~1 GiB (uncompressed) deflate archive of 8 large and 5,000 small files, against
//    `unzip -q` and `bsdtar -xf` (ours on every core, and on one);
//  - the file tree of a 100,000-entry ZIP archive, against `zipinfo -1`, and a cached repeat;
//  - the file tree of a 739 MB archive of 20,000 entries, against `zipinfo -1` (the answer, and
//    the answer with the hash it is stored under);
//  - the file tree of a ~500 MB Unity package, against `tar -tzf`;
//  - the cost per entry of a tree at 10,000, 100,000 and 1,000,000 entries (archive and builder).
// Inputs are generated into $TMPDIR (default /tmp) as quorvel-archive-bench-* and removed when the
// run ends (set QUORVEL_BENCH_KEEP=1 to keep them for the next run).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "archive/unitypackage.h"
#include "archive/zip_extract.h"
#include "archive/zip_parser.h"
#include "bench/archive_support.h"
#include "core/allocator.h"
#include "file/common.h"
#include "runtime/runtime.h"
#include "runtime/spawn.h"

namespace {

namespace fs = std::filesystem;

using bench::content;
using bench::make_once;
using bench::run_or_die;
using bench::temp_dir;

runtime::Runtime& rt() {
  static runtime::Runtime runtime(runtime::RuntimeOptions{4, 4});
  return runtime;
}

const fs::path& mixed_archive() {
  static const fs::path path = bench::zip_once("quorvel-archive-bench-mixed.zip", bench::fill_mixed_archive);
  return path;
}

const fs::path& names_archive() {
  static const fs::path path = bench::zip_once("quorvel-archive-bench-names.zip", bench::fill_names_archive);
  return path;
}

// A ustar header for `name` (shorter than 100 bytes) with `size` bytes of content.
std::string tar_header(const std::string& name, std::size_t size) {
  char h[512] = {};
  std::memcpy(h, name.data(), name.size());
  std::snprintf(h + 100, 8, "%07o", 0644);
  std::snprintf(h + 108, 8, "%07o", 0);
  std::snprintf(h + 116, 8, "%07o", 0);
  std::snprintf(h + 124, 12, "%011zo", size);
  std::snprintf(h + 136, 12, "%011o", 0);
  h[156] = '0';
  std::memcpy(h + 257,
              "ustar\0"
              "00",
              8);
  std::memset(h + 148, ' ', 8);
  unsigned sum = 0;
  for (unsigned char c : h) sum += c;
  std::snprintf(h + 148, 8, "%06o", sum);
  return std::string(h, 512);
}

const fs::path& unity_package() {
  static const fs::path path = [] {
    const fs::path p = temp_dir() / "quorvel-archive-bench.unitypackage";
    make_once(p, [](const fs::path& out) {
      gzFile gz = gzopen(out.c_str(), "wb1");
      if (!gz) std::abort();
      auto put = [&](const std::string& name, const std::string& data) {
        std::string block = tar_header(name, data.size()) + data;
        block.resize((block.size() + 511) / 512 * 512, '\0');
        if (gzwrite(gz, block.data(), static_cast<unsigned>(block.size())) != static_cast<int>(block.size()))
          std::abort();
      };
      std::mt19937 rng(5);
      for (int i = 0; i < 2000; ++i) {
        char id[33];
        std::snprintf(id, sizeof id, "%08x%08x%08x%08x", static_cast<unsigned>(rng()), static_cast<unsigned>(rng()),
                      static_cast<unsigned>(i), 0x5eedu);
        const std::string folder(id);
        put(folder + "/asset", content(200'000 + rng() % 1'000'000, static_cast<std::uint32_t>(i)));
        put(folder + "/asset.meta", "fileFormatVersion: 2\nguid: " + folder + "\n");
        put(folder + "/pathname", "Assets/Pack/Set" + std::to_string(i / 100) + "/asset_" + std::to_string(i) + ".fbx");
        if (i % 2 == 0) put(folder + "/preview.png", content(8'000, static_cast<std::uint32_t>(i + 7)));
      }
      const std::string end(1024, '\0');
      gzwrite(gz, end.data(), static_cast<unsigned>(end.size()));
      gzclose(gz);
    });
    return p;
  }();
  return path;
}

fs::path out_dir() { return temp_dir() / "quorvel-archive-bench-out"; }

// `count` tiny stored files (1 to 200 bytes) laid out as zip -r lists a folder tree: 100 files to a
// folder, ten folders to a parent, each folder's entry before its files.
const fs::path& tiny_archive(int count) {
  static std::map<int, fs::path> made;
  auto& path = made[count];
  if (path.empty()) {
    path = bench::zip_once("quorvel-archive-bench-tiny-" + std::to_string(count) + ".zip",
                           [count](testing_support::zip_writer::Writer& writer) {
                             for (int i = 0; i < count; ++i) {
                               const std::string top = "p" + std::to_string(i / 1000) + "/";
                               const std::string folder = top + "q" + std::to_string(i / 100 % 10) + "/";
                               testing_support::zip_writer::Entry e;
                               e.method = testing_support::zip_writer::Stored;
                               if (i % 1000 == 0) {
                                 e.name = top;
                                 writer.add(e);
                               }
                               if (i % 100 == 0) {
                                 e.name = folder;
                                 writer.add(e);
                               }
                               e.name = folder + "f" + std::to_string(i) + ".txt";
                               e.data = content(1 + static_cast<std::size_t>(i % 200), static_cast<std::uint32_t>(i));
                               writer.add(e);
                             }
                           });
  }
  return path;
}

// 20,000 stored files of about 37 KB, 739 MB in all: a large archive whose tree is listed.
const fs::path& large_archive() {
  static const fs::path path =
      bench::zip_once("quorvel-archive-bench-large.zip", [](testing_support::zip_writer::Writer& writer) {
        std::uint64_t x = 88172645463325252ull;
        for (int i = 0; i < 20'000; ++i) {
          testing_support::zip_writer::Entry e;
          e.method = testing_support::zip_writer::Stored;
          e.name = "set" + std::to_string(i / 500) + "/part" + std::to_string(i) + ".bin";
          e.data.resize(36'950);
          for (std::size_t k = 0; k + 8 <= e.data.size(); k += 8) {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            std::memcpy(e.data.data() + k, &x, 8);
          }
          writer.add(e);
        }
      });
  return path;
}

// The entry names of an archive of `count` files laid out as zip -r lists a deep tree in directory
// order: each folder's entry before its files, 100 files to a folder, ten folders to a parent, a
// hundred parents to a top folder. File names come in no sorted order, some differ only in case,
// some are prefixes of others, so each folder's children really are sorted.
const std::vector<std::string>& scaling_names(int count) {
  static std::map<int, std::vector<std::string>> made;
  auto& names = made[count];
  if (!names.empty()) return names;
  names.reserve(static_cast<std::size_t>(count) + static_cast<std::size_t>(count) / 50);
  for (int i = 0; i < count; ++i) {
    const int folder = i / 100;
    const std::string top = "Assets/T" + std::to_string(folder / 1000) + "/";
    const std::string parent = top + "P" + std::to_string(folder / 10 % 100) + "/";
    const std::string leaf = parent + "f" + std::to_string(folder % 10) + "/";
    if (folder % 1000 == 0 && i % 100 == 0) names.push_back(top);
    if (folder % 10 == 0 && i % 100 == 0) names.push_back(parent);
    if (i % 100 == 0) names.push_back(leaf);
    const int scrambled = i % 100 * 37 % 100;  // each of 0..99 once per folder, out of order
    static const char* stems[] = {"texture_", "Texture_", "tex", "mesh_", "Mesh"};
    names.push_back(leaf + stems[i % 5] + std::to_string(scrambled) + (i % 3 ? ".png" : ".png.meta"));
  }
  return names;
}

const fs::path& scaling_archive(int count) {
  static std::map<int, fs::path> made;
  auto& path = made[count];
  if (path.empty()) {
    path = bench::zip_once("quorvel-archive-bench-scaling-" + std::to_string(count) + ".zip",
                           [count](testing_support::zip_writer::Writer& writer) {
                             testing_support::zip_writer::Entry e;
                             e.method = testing_support::zip_writer::Stored;
                             for (const auto& name : scaling_names(count)) {
                               e.name = name;
                               writer.add(e);
                             }
                           });
  }
  return path;
}

// Wall time per entry, in microseconds, of `work` on `count` entries.
void per_entry_timed(benchmark::State& state, std::size_t count, const std::function<void()>& work) {
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(took);
    seconds += took;
  }
  state.counters["us_per_entry"] =
      benchmark::Counter(seconds * 1e6 / static_cast<double>(count), benchmark::Counter::kAvgIterations);
}

double cpu_seconds(int who) {
  struct rusage usage{};
  ::getrusage(who, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Times `work` alone; the output folder is cleared before each run, outside the timing.
void timed(benchmark::State& state, const std::function<void()>& work) {
  for (auto _ : state) {
    fs::remove_all(out_dir());
    fs::create_directories(out_dir());
    run_or_die("sync");
    const auto start = std::chrono::steady_clock::now();
    work();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  fs::remove_all(out_dir());
}

// Tiny files: wall time, and the CPU time of every thread of ours or of the unzip process.
void tiny_timed(benchmark::State& state, int who, const std::function<void()>& work) {
  double cpu = 0;
  for (auto _ : state) {
    fs::remove_all(out_dir());
    fs::create_directories(out_dir());
    run_or_die("sync");
    const double cpu_start = cpu_seconds(who);
    const auto start = std::chrono::steady_clock::now();
    work();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    cpu += cpu_seconds(who) - cpu_start;
  }
  state.counters["cpu_ms"] = benchmark::Counter(cpu * 1000, benchmark::Counter::kAvgIterations);
  fs::remove_all(out_dir());
}

void BM_TinyExtract_Ours(benchmark::State& state) {
  const fs::path& archive = tiny_archive(static_cast<int>(state.range(0)));
  tiny_timed(state, RUSAGE_SELF, [&] {
    auto result = runtime::block_on(rt(), archive::zip_extract::extract_zip(archive, out_dir() / "x", {}));
    if (!result) std::abort();
  });
}

void BM_TinyExtract_Unzip(benchmark::State& state) {
  const std::string command = "unzip -q '" + tiny_archive(static_cast<int>(state.range(0))).string() + "' -d '" +
                              (out_dir() / "x").string() + "'";
  tiny_timed(state, RUSAGE_CHILDREN, [&] { run_or_die(command); });
}

// The answer of a fresh cache (read, hash and parse every time). The hash, which a large archive's
// answer need not wait for, ends outside the timing, before the next run; `until_stored` times it
// too (the tree stored under the hash). The CPU counted is the whole work's, the hash's included.
void large_tree(benchmark::State& state, bool until_stored) {
  const fs::path& archive = large_archive();
  double cpu = 0;
  for (auto _ : state) {
    const double cpu_start = cpu_seconds(RUSAGE_SELF);
    archive::zip_parser::ZipParser parser;
    auto tree = runtime::block_on(rt(), parser.parse(archive));
    if (!tree) std::abort();
    benchmark::DoNotOptimize(tree->get());
    if (!until_stored) state.PauseTiming();
    if (!runtime::block_on(rt(), parser.cache().settled(archive))) std::abort();
    cpu += cpu_seconds(RUSAGE_SELF) - cpu_start;
    if (!until_stored) state.ResumeTiming();
  }
  state.counters["cpu_ms"] = benchmark::Counter(cpu * 1000, benchmark::Counter::kAvgIterations);
}

void BM_LargeTree_Ours(benchmark::State& state) { large_tree(state, false); }
void BM_LargeTree_OursStored(benchmark::State& state) { large_tree(state, true); }

void BM_LargeTree_Zipinfo(benchmark::State& state) {
  const std::string command = "zipinfo -1 '" + large_archive().string() + "' > /dev/null";
  double cpu = 0;
  for (auto _ : state) {
    const double cpu_start = cpu_seconds(RUSAGE_CHILDREN);
    run_or_die(command);
    cpu += cpu_seconds(RUSAGE_CHILDREN) - cpu_start;
  }
  state.counters["cpu_ms"] = benchmark::Counter(cpu * 1000, benchmark::Counter::kAvgIterations);
}

// The tree of a generated archive of state.range(0) files: read, hashed and listed every time. A
// hash still running after the answer ends untimed, so that it does not run beside the next one;
// dropping the tree is timed.
void BM_TreeScaling_Ours(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const fs::path& archive = scaling_archive(count);
  double seconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto parser = std::make_unique<archive::zip_parser::ZipParser>();
    auto tree = runtime::block_on(rt(), parser->parse(archive));
    if (!tree) std::abort();
    benchmark::DoNotOptimize(tree->get());
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!runtime::block_on(rt(), parser->cache().settled(archive))) std::abort();
    start = std::chrono::steady_clock::now();
    tree = {};
    parser.reset();
    took += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(took);
    seconds += took;
  }
  state.counters["us_per_entry"] = benchmark::Counter(seconds * 1e6 / static_cast<double>(scaling_names(count).size()),
                                                      benchmark::Counter::kAvgIterations);
}

// The same names put into a tree in memory, with no archive around them.
void BM_TreeScaling_Builder(benchmark::State& state) {
  const auto& names = scaling_names(static_cast<int>(state.range(0)));
  per_entry_timed(state, names.size(), [&] {
    file::common::TreeBuilder builder;
    builder.reserve(names.size());
    for (const auto& name : names) builder.insert(name, std::nullopt);
    auto tree = builder.pack();
    benchmark::DoNotOptimize(tree.size());
  });
}

void BM_Extract_Ours(benchmark::State& state) {
  const fs::path& archive = mixed_archive();
  timed(state, [&] {
    auto result = runtime::block_on(rt(), archive::zip_extract::extract_zip(archive, out_dir() / "x", {}));
    if (!result) std::abort();
  });
}

void BM_Extract_OneThread(benchmark::State& state) {
  const fs::path& archive = mixed_archive();
  archive::zip_extract::ExtractOptions one;
  one.threads = 1;
  timed(state, [&] {
    auto result = runtime::block_on(rt(), archive::zip_extract::extract_zip(archive, out_dir() / "x", {}, one));
    if (!result) std::abort();
  });
}

void BM_Extract_Unzip(benchmark::State& state) {
  const std::string command = "unzip -q '" + mixed_archive().string() + "' -d '" + (out_dir() / "x").string() + "'";
  timed(state, [&] { run_or_die(command); });
}

void BM_Extract_Bsdtar(benchmark::State& state) {
  const std::string command = "mkdir -p '" + (out_dir() / "x").string() + "' && bsdtar -xf '" +
                              mixed_archive().string() + "' -C '" + (out_dir() / "x").string() + "'";
  timed(state, [&] { run_or_die(command); });
}

void BM_ZipTree_Ours(benchmark::State& state) {
  const fs::path& archive = names_archive();
  std::size_t nodes = 0;
  for (auto _ : state) {
    archive::zip_parser::ZipParser parser;  // a fresh cache: read, hash and parse every time
    auto tree = runtime::block_on(rt(), parser.parse(archive));
    if (!tree) std::abort();
    nodes += (*tree)->size();
    // A hash still running after the answer ends before the next run.
    if (!runtime::block_on(rt(), parser.cache().settled(archive))) std::abort();
  }
  benchmark::DoNotOptimize(nodes);
}

void BM_ZipTree_Cached(benchmark::State& state) {
  const fs::path& archive = names_archive();
  const auto fixed = std::chrono::system_clock::now();
  archive::zip_parser::ZipParser parser([fixed] { return fixed; });  // the memo stays fresh
  if (!runtime::block_on(rt(), parser.parse(archive))) std::abort();
  for (auto _ : state) {
    auto tree = runtime::block_on(rt(), parser.parse(archive));
    if (!tree) std::abort();
    benchmark::DoNotOptimize(tree->get());
  }
}

void BM_Zipinfo_100k(benchmark::State& state) {
  const std::string command = "zipinfo -1 '" + names_archive().string() + "' > /dev/null";
  for (auto _ : state) run_or_die(command);
}

void BM_UnityTree_Ours(benchmark::State& state) {
  const fs::path& package = unity_package();
  for (auto _ : state) {
    archive::unitypackage::UnityPackageParser parser;
    auto tree = runtime::block_on(rt(), parser.parse(package));
    if (!tree) std::abort();
    benchmark::DoNotOptimize(tree->data());
  }
}

void BM_TarTzf_Unity(benchmark::State& state) {
  const std::string command = "tar -tzf '" + unity_package().string() + "' > /dev/null";
  for (auto _ : state) run_or_die(command);
}

BENCHMARK(BM_Extract_Ours)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Extract_OneThread)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Extract_Unzip)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Extract_Bsdtar)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_TinyExtract_Ours)
    ->Arg(10'000)
    ->Arg(100'000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_TinyExtract_Unzip)
    ->Arg(10'000)
    ->Arg(100'000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_TreeScaling_Ours)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeScaling_Builder)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeTree_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LargeTree_OursStored)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LargeTree_Zipinfo)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ZipTree_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZipTree_Cached)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Zipinfo_100k)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UnityTree_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_TarTzf_Unity)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  // The program's own allocator settings, so that the figures are the program's.
  core::tune_allocator();
  // QUORVEL_BENCH_EXTRACT_TO=dir: unpack the mixed archive there once and stop (the comparison
  // script checks it against unzip's output).
  if (const char* to = std::getenv("QUORVEL_BENCH_EXTRACT_TO"); to && *to) {
    auto result = runtime::block_on(rt(), archive::zip_extract::extract_zip(mixed_archive(), to, {}));
    if (!result) {
      std::fprintf(stderr, "%s\n", result.error().c_str());
      return 1;
    }
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const char* keep = std::getenv("QUORVEL_BENCH_KEEP");
  if (!keep || std::strcmp(keep, "1") != 0) {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(temp_dir(), ignored)) {
      if (entry.path().filename().string().starts_with("quorvel-archive-bench")) fs::remove_all(entry.path(), ignored);
    }
  }
  return 0;
}
