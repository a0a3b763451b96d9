#pragma once
// The window's size and maximized state between runs, in ".window-state.json" beside data.db.
// Nothing else is kept (not the position).
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/result.h"

namespace platform::window_state {

struct WindowState {
  int width = 0;
  int height = 0;
  bool maximized = false;
  bool operator==(const WindowState&) const = default;
};

inline constexpr std::string_view kFileName = ".window-state.json";

// The state saved for `label`, with the minimum size applied; nullopt when there is none or the
// file cannot be read (a damaged file is ignored, not fatal).
std::optional<WindowState> load(const std::filesystem::path& file, std::string_view label, int min_width,
                                int min_height);
// Replaces the entry for `label`, keeping the others; written atomically.
core::Result<void> save(const std::filesystem::path& file, std::string_view label, const WindowState& state);

}  // namespace platform::window_state
