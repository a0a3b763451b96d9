/*
 * Generates reproducible input files for benchmarks and runs shell commands for them. A fill
 * function adds entries to a ZIP writer, zip_once supplies that writer over an open file, and
 * make_once decides whether anything is written at all. The seeds are fixed, so a rebuilt archive
 * gets the same entry data.
 */
#include "bench/archive_support.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <random>

namespace bench {

namespace fs = std::filesystem;
namespace zw = testing_support::zip_writer;

fs::path temp_dir() {
  const char* dir = std::getenv("TMPDIR");
  return dir && *dir ? fs::path(dir) : fs::path("/tmp");
}

std::string content(std::size_t size, std::uint32_t seed) {
  static const char* words[] = {"avatar ", "texture ", "shader ", "model ", "outfit ", "bone ", "prefab ", "\n"};
  std::mt19937 rng(seed);
  std::string out;
  out.reserve(size + 4096);
  while (out.size() < size) {
    // Kind 7 adds nothing until 70,000 bytes exist; the loop just draws again.
    const unsigned kind = rng() % 8;
    if (kind < 5) {
      for (int i = 0; i < 40; ++i) out += words[rng() % std::size(words)];
    } else if (kind < 7) {
      for (int i = 0; i < 200; ++i) out.push_back(static_cast<char>(rng()));
    } else if (out.size() > 70'000) {
      // Reaches back 1 to 60,000 bytes, so the 70,000 threshold keeps `from` in range. When
      // `length` exceeds that distance, the copy rereads bytes it has just appended.
      const std::size_t from = out.size() - 1 - rng() % 60'000;
      const std::size_t length = 100 + rng() % 3000;
      for (std::size_t i = 0; i < length; ++i) out.push_back(out[from + i]);
    }
  }
  // The last step can overshoot by up to 3,098 bytes, within the 4,096 reserved.
  out.resize(size);
  return out;
}

void make_once(const fs::path& path, const std::function<void(const fs::path&)>& write) {
  // Only the name is checked: after changing a generator, delete the old file or it is reused.
  if (fs::exists(path)) return;
  const fs::path partial = path.string() + ".partial";
  write(partial);
  fs::rename(partial, path);
}

fs::path zip_once(const std::string& name, const std::function<void(zw::Writer&)>& fill) {
  const fs::path path = temp_dir() / name;
  make_once(path, [&](const fs::path& out) {
    std::FILE* file = std::fopen(out.c_str(), "wb");
    if (!file) std::abort();
    zw::Writer writer(file);
    fill(writer);
    writer.finish();
    std::fclose(file);
  });
  return path;
}

void fill_mixed_archive(zw::Writer& writer) {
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
    // Seeds from 1000 up stay clear of the large files' 0 to 7.
    e.data = content(1000 + rng() % 30'000, static_cast<std::uint32_t>(1000 + i));
    writer.add(e);
  }
}

void fill_names_archive(zw::Writer& writer) {
  zw::Entry e;
  e.method = zw::Stored;
  for (int i = 0; i < 100'000; ++i) {
    // Entry 12345 goes into Set12.
    e.name = "Assets/Models/Set" + std::to_string(i / 1000) + "/Textures/texture_" + std::to_string(i) + ".png";
    writer.add(e);
  }
}

void run_or_die(const std::string& command) {
  if (std::system(command.c_str()) != 0) std::abort();
}

}  // namespace bench
