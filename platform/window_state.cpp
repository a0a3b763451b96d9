/*
 * Keeps window sizes in one JSON object keyed by window label. Loading and saving both start from
 * the same tolerant read, which turns an unreadable or malformed file into an empty object: load
 * then finds no entry, and save starts afresh. Saving rereads the file first so that other labels'
 * entries survive, then swaps the new text in by a rename.
 */
#include "platform/window_state.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/os_error.h"

namespace platform::window_state {
namespace fs = std::filesystem;
namespace {

nlohmann::json read_json(const fs::path& file) {
  std::ifstream in(file);
  if (!in) return nlohmann::json::object();
  std::stringstream ss;
  ss << in.rdbuf();
  // With exceptions off, a parse error gives a discarded value, which is not an object.
  auto parsed = nlohmann::json::parse(ss.str(), nullptr, false);
  return parsed.is_object() ? parsed : nlohmann::json::object();
}

}  // namespace

std::optional<WindowState> load(const fs::path& file, std::string_view label, int min_width, int min_height) {
  const auto all = read_json(file);
  const auto it = all.find(std::string(label));
  if (it == all.end() || !it->is_object()) return std::nullopt;
  const auto& entry = *it;
  if (!entry.contains("width") || !entry["width"].is_number_integer() || !entry.contains("height") ||
      !entry["height"].is_number_integer())
    return std::nullopt;
  WindowState state;
  // A huge saved size is clamped too, so a damaged file cannot make an unusable window.
  constexpr int kLargest = 1 << 15;
  // With a minimum of 800, a saved 500 becomes 800 and 40000 becomes 32768.
  state.width = std::clamp(entry["width"].get<int>(), min_width, kLargest);
  state.height = std::clamp(entry["height"].get<int>(), min_height, kLargest);
  state.maximized = entry.value("maximized", false);
  return state;
}

core::Result<void> save(const fs::path& file, std::string_view label, const WindowState& state) {
  auto all = read_json(file);
  all[std::string(label)] = {{"width", state.width}, {"height", state.height}, {"maximized", state.maximized}};
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  const fs::path temp = file.string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::trunc);
    out << all.dump();
    if (!out) return core::fail(fmt::format("Failed to write {}", temp.string()));
  }
  // The inner block has closed the stream, so its buffer is flushed before the rename.
  fs::rename(temp, file, ec);
  if (ec) return core::fail(fmt::format("Failed to write {}: {}", file.string(), ec.message()));
  return {};
}

}  // namespace platform::window_state
