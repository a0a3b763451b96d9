// ZIP reader, side by side with Info-ZIP on the same files:
//  - streaming read of every entry of a ~1 GiB deflate archive (large files and ~5,000 small
//    ones), against `unzip -p archive > /dev/null`;
//  - listing a 100,000-entry central directory, against `zipinfo -1`;
//  - the deflate64 inflater in plain-deflate form against zlib (through the reader) on one stream.
// Inputs are generated once into $TMPDIR (default /tmp) as quorvel-zip-bench-*.zip and reused.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/archive_support.h"
#include "testing/zip_writer.h"
#include "zip/archive.h"
#include "zip/inflate64.h"

namespace {

namespace fs = std::filesystem;
namespace zw = testing_support::zip_writer;
using bench::content;
using bench::run_or_die;

// The path is worked out once per process. Callers ask for it before their timed loop, so creating
// the archive on a first run is not measured.
const fs::path& mixed_archive() {
  static const fs::path path = bench::zip_once("quorvel-zip-bench-mixed.zip", bench::fill_mixed_archive);
  return path;
}

const fs::path& names_archive() {
  static const fs::path path = bench::zip_once("quorvel-zip-bench-names.zip", bench::fill_names_archive);
  return path;
}

// Opens the file and then the archive on it, ending the process if either fails, since there would
// be nothing to measure. The archive is moved out because dereferencing the result gives an
// lvalue, which would otherwise be copied.
zip::archive::ZipArchive open_or_die(const fs::path& path) {
  auto source = zip::byte_source::FileSource::open(path);
  if (!source) std::abort();
  auto archive = zip::archive::ZipArchive::open(*source);
  if (!archive) std::abort();
  return std::move(*archive);
}

void BM_ReadAll_Mixed(benchmark::State& state) {
  const fs::path& path = mixed_archive();
  std::vector<std::uint8_t> buffer(256 * 1024);
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    // Reopened on each pass, so opening the archive is part of the time, as it is for each unzip
    // run.
    auto archive = open_or_die(path);
    for (std::size_t i = 0; i < archive.size(); ++i) {
      auto reader = archive.open_entry(i);
      if (!reader) std::abort();
      for (;;) {
        // One buffer serves all entries, and nothing keeps the data after it is read. A result of
        // 0 marks the end of the entry, not an error.
        auto n = reader->read(buffer);
        if (!n) std::abort();
        if (*n == 0) break;
        bytes += *n;
      }
    }
  }
  // Counts decompressed bytes over all iterations, so the rate shown is output speed.
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void BM_UnzipP_Mixed(benchmark::State& state) {
  // The output goes to /dev/null so that writing it costs next to nothing; the quotes keep a
  // temporary path with spaces in one piece.
  const std::string command = "unzip -p '" + mixed_archive().string() + "' > /dev/null";
  for (auto _ : state) run_or_die(command);
}

void BM_List_100k(benchmark::State& state) {
  const fs::path& path = names_archive();
  std::size_t total = 0;
  for (auto _ : state) {
    auto archive = open_or_die(path);
    // Adding up the name lengths makes the loop visit every entry, and the total is handed to
    // DoNotOptimize so the work cannot be dropped.
    for (const auto& entry : archive.entries()) total += entry.name.size();
    benchmark::DoNotOptimize(total);
  }
}

void BM_Zipinfo_100k(benchmark::State& state) {
  const std::string command = "zipinfo -1 '" + names_archive().string() + "' > /dev/null";
  for (auto _ : state) run_or_die(command);
}

// Feeds the inflater from memory in pieces, so no file reading is part of its time. It only
// borrows the string, which must outlive it.
class MemoryInput final : public zip::inflate64::Input {
 public:
  explicit MemoryInput(const std::string& data) : data_(data) {}
  core::Result<std::span<const std::uint8_t>> next_chunk() override {
    // At most 64 KiB a call: 150,000 bytes come as 65,536, 65,536, 18,928 and then an empty span,
    // which repeats on further calls because the position stays at the end.
    const std::size_t n = std::min<std::size_t>(64 * 1024, data_.size() - pos_);
    std::span<const std::uint8_t> out(reinterpret_cast<const std::uint8_t*>(data_.data()) + pos_, n);
    pos_ += n;
    return out;
  }

 private:
  const std::string& data_;
  std::size_t pos_ = 0;
};

// 64 MiB of generated data, kept for the whole run because both inflate benchmarks are built on
// it.
const std::string& deflate_data() {
  static const std::string data = content(64u << 20, 5);
  return data;
}

// Compressed once from deflate_data() and used by both inflate benchmarks, so they decode
// identical bytes.
const std::string& deflate_stream() {
  static const std::string compressed = zw::compress(zw::Deflate, deflate_data(), 6);
  return compressed;
}

// Our inflater in plain-deflate form (the code deflate64 entries run through), no CRC-32.
void BM_Inflate_Ours(benchmark::State& state) {
  const std::string& compressed = deflate_stream();
  std::vector<std::uint8_t> buffer(256 * 1024);
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    // Input and inflater both carry their position through the stream, so each pass needs a new
    // pair; reused ones would already be at the end.
    MemoryInput input(compressed);
    zip::inflate64::Inflater inflater(zip::inflate64::Format::Deflate);
    for (;;) {
      auto n = inflater.read(buffer, input);
      if (!n) std::abort();
      if (*n == 0) break;
      bytes += *n;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// zlib on the same stream, as the reader runs deflate entries (CRC-32 included).
void BM_Inflate_ZlibEntry(benchmark::State& state) {
  // A one-entry archive around the shared stream, built before timing starts. It is static because
  // the view below points into it without owning it.
  static const std::string archive_bytes = [] {
    zw::Entry e;
    e.name = "a";
    e.method = zw::Deflate;
    e.data = deflate_data();
    e.compressed = deflate_stream();
    return zw::write_zip({e});
  }();
  const std::span<const std::uint8_t> view(reinterpret_cast<const std::uint8_t*>(archive_bytes.data()),
                                           archive_bytes.size());
  std::vector<std::uint8_t> buffer(256 * 1024);
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    // Opening is timed too, but with a single entry it is small beside inflating 64 MiB.
    auto archive = zip::archive::ZipArchive::open(zip::byte_source::MemorySource::view(view));
    if (!archive) std::abort();
    auto reader = archive->open_entry(0);
    if (!reader) std::abort();
    for (;;) {
      auto n = reader->read(buffer);
      if (!n) std::abort();
      if (*n == 0) break;
      bytes += *n;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

}  // namespace

// A pass covers about 1 GiB, so one iteration is enough for a repetition, and the five repetitions
// show the spread. Real time is used because unzip and zipinfo run as child processes, whose CPU
// time is not counted here.
BENCHMARK(BM_ReadAll_Mixed)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_UnzipP_Mixed)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
// No fixed iteration count here: the library repeats the listing until the time is long enough to
// trust, while zipinfo below runs three times a repetition.
BENCHMARK(BM_List_100k)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_Zipinfo_100k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(5);
BENCHMARK(BM_Inflate_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_Inflate_ZlibEntry)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

BENCHMARK_MAIN();
