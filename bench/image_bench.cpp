// Image previews, side by side with libvips' own thumbnailer on the same picture:
//  - a 300-pixel preview of a 4000×3000 JPEG, uncached (a fresh preview cache each time: stat,
//    hash, read, decode with shrink-on-load, scale, lossless WebP, base64), against
//    `vipsthumbnail --size 300` writing lossless WebP (20 files per run, so its start-up is
//    shared out), at its default effort and at the effort of our encoder's preset;
//  - the worker alone on the bytes in memory;
//  - a cached repeat of the same preview (the file is not read again).
// The picture is generated once into $TMPDIR (default /tmp) as quorvel-image-bench/ and removed
// when the run ends (set QUORVEL_BENCH_KEEP=1 to keep it for the next run).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/commands/file/image.h"
#include "image/preview.h"
#include "image/thumbnail.h"
#include "runtime/runtime.h"
#include "runtime/spawn.h"

namespace {

namespace fs = std::filesystem;
using image::definitions::ResizeType;

constexpr int kReferenceFiles = 20;

fs::path work_dir() {
  const char* dir = std::getenv("TMPDIR");
  return (dir && *dir ? fs::path(dir) : fs::path("/tmp")) / "quorvel-image-bench";
}
fs::path items() { return work_dir() / "items"; }
fs::path picture() { return items() / "b1" / "photo.jpg"; }

void run_or_die(const std::string& command) {
  if (std::system(command.c_str()) != 0) std::abort();
}

// A photo-like 4000×3000 JPEG (a fractal plasma, about 3 MB at quality 90) and copies of it for
// the reference tool.
void make_inputs() {
  if (fs::exists(work_dir() / "ready")) return;
  fs::create_directories(items() / "b1");
  fs::create_directories(work_dir() / "reference");
  run_or_die("convert -size 4000x3000 -seed 7 plasma:fractal -quality 90 '" + picture().string() + "'");
  for (int i = 0; i < kReferenceFiles; ++i) {
    std::string name = "p";
    name += std::to_string(i);
    name += ".jpg";
    fs::copy_file(picture(), work_dir() / "reference" / name, fs::copy_options::overwrite_existing);
  }
  std::ofstream(work_dir() / "ready") << "ok";
}

runtime::Runtime& rt() {
  static runtime::Runtime runtime(runtime::RuntimeOptions{2, 4});
  return runtime;
}

std::string load(image::preview::ImagePreview& preview) {
  auto answer = runtime::block_on(rt(), app::commands::file::image::load_image_preview(
                                            items(), "b1", {}, "photo.jpg", preview, ResizeType::Preview300x300));
  if (!answer) std::abort();
  return *answer;
}

void BM_Preview300_Ours(benchmark::State& state) {
  make_inputs();
  for (auto _ : state) {
    image::preview::ImagePreview preview;
    benchmark::DoNotOptimize(load(preview));
  }
}

void BM_Preview300_Worker(benchmark::State& state) {
  make_inputs();
  std::ifstream in(picture(), std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (auto _ : state) {
    auto webp = image::thumbnail::generate_thumbnail(bytes, ResizeType::Preview300x300);
    if (!webp) std::abort();
    benchmark::DoNotOptimize(webp->data());
  }
}

void BM_Preview300_Cached(benchmark::State& state) {
  make_inputs();
  image::preview::ImagePreview preview;
  load(preview);
  for (auto _ : state) benchmark::DoNotOptimize(load(preview));
}

// Per picture: one run of the tool over all copies, divided by their number.
void run_vipsthumbnail(benchmark::State& state, const std::string& webp_options) {
  make_inputs();
  const fs::path reference = work_dir() / "reference";
  const std::string command =
      "cd '" + reference.string() + "' && vipsthumbnail p*.jpg --size 300 -o 'tn_%s.webp[" + webp_options + "]'";
  for (auto _ : state) {
    const auto started = std::chrono::steady_clock::now();
    run_or_die(command);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    state.SetIterationTime(elapsed.count() / kReferenceFiles);
  }
}

// The tool's default lossless effort, and the fast preset our encoder uses (method 1, quality 20).
void BM_Vipsthumbnail300(benchmark::State& state) { run_vipsthumbnail(state, "lossless"); }
void BM_Vipsthumbnail300_SameEffort(benchmark::State& state) { run_vipsthumbnail(state, "lossless,effort=1,Q=20"); }

BENCHMARK(BM_Preview300_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Preview300_Worker)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Preview300_Cached)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Vipsthumbnail300)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_Vipsthumbnail300_SameEffort)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

struct Cleanup {
  ~Cleanup() {
    const char* keep = std::getenv("QUORVEL_BENCH_KEEP");
    if (keep == nullptr || *keep == '\0') {
      std::error_code error;
      fs::remove_all(work_dir(), error);
    }
  }
} cleanup;

}  // namespace

BENCHMARK_MAIN();
