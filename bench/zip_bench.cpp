// ZIP reader, side by side with Info-ZIP on the same files:
//  - streaming read of every entry of a ~1 GiB deflate archive (large files and ~5,000 small
//    ones), against `unzip -p archive > /dev/null`;
//  - listing a 100,000-entry central directory, against `zipinfo -1`;
//  - the deflate64 inflater in plain-deflate form against zlib (through the reader) on one stream.
// Inputs are generated once into $TMPDIR (default /tmp) as quorvel-zip-bench-*.zip and reused.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "testing/zip_writer.h"
#include "zip/archive.h"
#include "zip/inflate64.h"

namespace {

namespace fs = std::filesystem;
namespace zw = testing_support::zip_writer;

fs::path temp_dir() {
  const char* dir = std::getenv("TMPDIR");
  return dir && *dir ? fs::path(dir) : fs::path("/tmp");
}

// Text-like content with random stretches and far repeats (compresses about 3:1).
std::string content(std::size_t size, std::uint32_t seed) {
  static const char* words[] = {"avatar ", "texture ", "shader ", "model ", "outfit ", "bone ", "prefab ", "\n"};
  std::mt19937 rng(seed);
  std::string out;
  out.reserve(size + 4096);
  while (out.size() < size) {
    const unsigned kind = rng() % 8;
    if (kind < 5) {
      for (int i = 0; i < 40; ++i) out += words[rng() % std::size(words)];
    } else if (kind < 7) {
      for (int i = 0; i < 200; ++i) out.push_back(static_cast<char>(rng()));
    } else if (out.size() > 70'000) {
      const std::size_t from = out.size() - 1 - rng() % 60'000;
      const std::size_t length = 100 + rng() % 3000;
      for (std::size_t i = 0; i < length; ++i) out.push_back(out[from + i]);
    }
  }
  out.resize(size);
  return out;
}

void write_archive(const fs::path& path, const std::function<void(zw::Writer&)>& fill) {
  if (fs::exists(path)) return;
  const fs::path partial = path.string() + ".partial";
  std::FILE* file = std::fopen(partial.c_str(), "wb");
  if (!file) std::abort();
  zw::Writer writer(file);
  fill(writer);
  writer.finish();
  std::fclose(file);
  fs::rename(partial, path);
}

const fs::path& mixed_archive() {
  static const fs::path path = [] {
    const fs::path p = temp_dir() / "quorvel-zip-bench-mixed.zip";
    write_archive(p, [](zw::Writer& writer) {
      zw::Entry e;
      e.method = zw::Deflate;
      e.level = 1;  // generation time; the reading cost hardly depends on the level
      for (int i = 0; i < 8; ++i) {
        e.name = "large/part" + std::to_string(i) + ".bin";
        e.data = content(110u << 20, static_cast<std::uint32_t>(i));
        writer.add(e);
      }
      std::mt19937 rng(99);
      for (int i = 0; i < 5000; ++i) {
        e.name = "small/" + std::to_string(i % 50) + "/file" + std::to_string(i) + ".txt";
        e.data = content(1000 + rng() % 30'000, static_cast<std::uint32_t>(1000 + i));
        writer.add(e);
      }
    });
    return p;
  }();
  return path;
}

const fs::path& names_archive() {
  static const fs::path path = [] {
    const fs::path p = temp_dir() / "quorvel-zip-bench-names.zip";
    write_archive(p, [](zw::Writer& writer) {
      zw::Entry e;
      e.method = zw::Stored;
      for (int i = 0; i < 100'000; ++i) {
        e.name = "Assets/Models/Set" + std::to_string(i / 1000) + "/Textures/texture_" + std::to_string(i) + ".png";
        writer.add(e);
      }
    });
    return p;
  }();
  return path;
}

zip::archive::ZipArchive open_or_die(const fs::path& path) {
  auto source = zip::byte_source::FileSource::open(path);
  if (!source) std::abort();
  auto archive = zip::archive::ZipArchive::open(*source);
  if (!archive) std::abort();
  return std::move(*archive);
}

void run_or_die(const std::string& command) {
  if (std::system(command.c_str()) != 0) std::abort();
}

void BM_ReadAll_Mixed(benchmark::State& state) {
  const fs::path& path = mixed_archive();
  std::vector<std::uint8_t> buffer(256 * 1024);
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    auto archive = open_or_die(path);
    for (std::size_t i = 0; i < archive.size(); ++i) {
      auto reader = archive.open_entry(i);
      if (!reader) std::abort();
      for (;;) {
        auto n = reader->read(buffer);
        if (!n) std::abort();
        if (*n == 0) break;
        bytes += *n;
      }
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void BM_UnzipP_Mixed(benchmark::State& state) {
  const std::string command = "unzip -p '" + mixed_archive().string() + "' > /dev/null";
  for (auto _ : state) run_or_die(command);
}

void BM_List_100k(benchmark::State& state) {
  const fs::path& path = names_archive();
  std::size_t total = 0;
  for (auto _ : state) {
    auto archive = open_or_die(path);
    for (const auto& entry : archive.entries()) total += entry.name.size();
    benchmark::DoNotOptimize(total);
  }
}

void BM_Zipinfo_100k(benchmark::State& state) {
  const std::string command = "zipinfo -1 '" + names_archive().string() + "' > /dev/null";
  for (auto _ : state) run_or_die(command);
}

class MemoryInput final : public zip::inflate64::Input {
 public:
  explicit MemoryInput(const std::string& data) : data_(data) {}
  core::Result<std::span<const std::uint8_t>> next_chunk() override {
    const std::size_t n = std::min<std::size_t>(64 * 1024, data_.size() - pos_);
    std::span<const std::uint8_t> out(reinterpret_cast<const std::uint8_t*>(data_.data()) + pos_, n);
    pos_ += n;
    return out;
  }

 private:
  const std::string& data_;
  std::size_t pos_ = 0;
};

const std::string& deflate_data() {
  static const std::string data = content(64u << 20, 5);
  return data;
}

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

BENCHMARK(BM_ReadAll_Mixed)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_UnzipP_Mixed)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_List_100k)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_Zipinfo_100k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(5);
BENCHMARK(BM_Inflate_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_Inflate_ZlibEntry)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

BENCHMARK_MAIN();
