/*
 * Round-trips window sizes through a state file, checking that sizes below the minimum come back
 * raised to it and that a missing file, an unknown label or damaged contents give no state.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include <fmt/format.h>

#include "platform/window_state.h"

namespace {
namespace fs = std::filesystem;
using platform::window_state::WindowState;

// Only names the paths; in the first test save has to create the folder itself.
struct TempFile {
  fs::path dir = fs::temp_directory_path() / fmt::format("quorvel-ws-{:x}", std::random_device{}());
  fs::path file = dir / ".window-state.json";
  ~TempFile() { fs::remove_all(dir); }
};

TEST(WindowState, SavesAndRestoresSizeAndMaximizedWithTheMinimumHolding) {
  TempFile t;
  EXPECT_FALSE(platform::window_state::load(t.file, "main", 650, 350));
  ASSERT_TRUE(platform::window_state::save(t.file, "main", {1024, 700, true}));
  EXPECT_EQ(platform::window_state::load(t.file, "main", 650, 350), (WindowState{1024, 700, true}));
  ASSERT_TRUE(platform::window_state::save(t.file, "main", {100, 100, false}));
  EXPECT_EQ(platform::window_state::load(t.file, "main", 650, 350), (WindowState{650, 350, false}));
  EXPECT_FALSE(platform::window_state::load(t.file, "other", 650, 350));
}

TEST(WindowState, ADamagedFileIsIgnored) {
  TempFile t;
  fs::create_directories(t.dir);
  for (const char* text : {"{", "[]", R"({"main":{"width":"wide","height":3}})", R"({"main":7})"}) {
    // The temporary stream closes at the end of this statement, so load sees the full text.
    std::ofstream(t.file) << text;
    EXPECT_FALSE(platform::window_state::load(t.file, "main", 650, 350)) << text;
  }
  // The file still holds {"main":7} here, so save has to cope with damaged contents too.
  ASSERT_TRUE(platform::window_state::save(t.file, "main", {800, 600, false}));
  EXPECT_EQ(platform::window_state::load(t.file, "main", 650, 350), (WindowState{800, 600, false}));
}

}  // namespace
