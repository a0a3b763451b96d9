/*
 * Does the shell, disk and archive work that ZIP tests share. Contents come from a seeded
 * generator and can be written to disk; commands run through the shell, with paths quoted first;
 * archives are opened from memory or from a file, and their entries are drained into strings.
 * Errors from the archive code are passed on in a Result, so callers check it before using the
 * value.
 */
#include "zip/tests/test_files.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace zip::test_files {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

int run(const std::string& command) {
  const int status = std::system(command.c_str());
  // A command killed by a signal has no exit status; -1 keeps it from passing as 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string quote(const std::filesystem::path& path) {
  std::string out = "'";
  for (const char c : path.string()) {
    if (c == '\'') {
      // Ends the quoted part, adds an escaped quote and opens a new part: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

bool have_tool(const char* name) { return run(std::string("command -v ") + name + " >/dev/null 2>&1") == 0; }

std::string sample_data(std::size_t size, std::uint32_t seed) {
  static const char* words[] = {"avatar ", "texture ",  "shader ",    "model ", "outfit ", "hair ",   "bone ",
                                "prefab ", "material ", "animation ", "\n",     "unity ",  "package "};
  std::mt19937 rng(seed);
  std::string out;
  out.reserve(size);
  while (out.size() < size) {
    switch (rng() % 4) {
      case 0:
      case 1:
        for (int i = 0; i < 40; ++i) out += words[rng() % std::size(words)];
        break;
      case 2:
        for (int i = 0; i < 300; ++i) out.push_back(static_cast<char>(rng()));
        break;
      default:
        if (out.size() > 1000) {
          // A long repeat from far back: distances past 32 KiB and lengths past 258.
          const std::size_t distance = 1 + rng() % std::min<std::size_t>(out.size(), 60000);
          const std::size_t length = 3 + rng() % 2000;
          const std::size_t from = out.size() - distance;
          // Goes byte by byte because length may exceed distance, and the copy then reads bytes it
          // has just appended: after "ab", distance 2 and length 5 append "ababa".
          for (std::size_t i = 0; i < length; ++i) out.push_back(out[from + i]);
        }
        break;
    }
  }
  // The last step may overshoot, so the tail is cut to leave exactly size bytes.
  out.resize(size);
  return out;
}

core::Result<zip::archive::ZipArchive> open_bytes(const std::string& bytes) {
  std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
  return zip::archive::ZipArchive::open(std::make_shared<zip::byte_source::MemorySource>(std::move(copy)));
}

core::Result<zip::archive::ZipArchive> open_path(const std::filesystem::path& path) {
  auto source = zip::byte_source::FileSource::open(path);
  if (!source) return std::unexpected(source.error());
  return zip::archive::ZipArchive::open(*source);
}

core::Result<std::string> read_entry(const zip::archive::ZipArchive& archive, std::size_t index,
                                     std::size_t buffer_size) {
  auto reader = archive.open_entry(index);
  if (!reader) return std::unexpected(reader.error());
  std::string out;
  std::vector<std::uint8_t> buffer(buffer_size);
  for (;;) {
    auto n = reader->read(buffer);
    if (!n) return std::unexpected(n.error());
    // Zero bytes means the entry has ended; an error in an earlier read drops what was collected.
    if (*n == 0) return out;
    out.append(reinterpret_cast<const char*>(buffer.data()), *n);
  }
}

}  // namespace zip::test_files
