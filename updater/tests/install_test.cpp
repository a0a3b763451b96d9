#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "testing/small_disk.h"
#include "testing/temp_dir.h"
#include "updater/service.h"

namespace updater {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
void write(const fs::path& p, std::string_view text) { std::ofstream(p, std::ios::binary) << text; }

std::vector<std::string> names(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// A copy of a small program installs the package over itself and the new program starts in its
// place, with the arguments it was given.
TEST(Install, ReplacesTheExecutableAndRelaunches) {
  testing_support::TempDir dir("updater-install");
  const fs::path app = dir.path() / "app";
  fs::create_directories(app);
  const fs::path program = app / "probe";
  fs::copy_file(UPDATER_INSTALL_PROBE, program);
  const std::string package = "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$(dirname \"$0\")/marker\"\n";
  write(dir.path() / "package", package);

  const std::string command = program.string() + " " + (dir.path() / "package").string() + " one 'two words'";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read(program), package);
  EXPECT_EQ(read(app / "marker"), program.string() + "\nrelaunched\none\ntwo words\n");
  struct stat st{};
  ASSERT_EQ(::stat(program.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  // Nothing but the new program and what it wrote.
  EXPECT_EQ(names(app), (std::vector<std::string>{"marker", "probe"}));
}

TEST(Install, AFailedReplacementKeepsTheOldFileAndLeavesNothingBehind) {
  testing_support::TempDir dir("updater-install");
  // The target is a folder: the rename fails after the new file was written beside it.
  fs::create_directories(dir.path() / "target");
  write(dir.path() / "target" / "inside", "old");
  auto r = replace_executable("new program", dir.path() / "target");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Is a directory (os error 21)");
  EXPECT_EQ(names(dir.path()), (std::vector<std::string>{"target"}));
  EXPECT_EQ(read(dir.path() / "target" / "inside"), "old");

  EXPECT_EQ(replace_executable("x", dir.path() / "missing" / "program").error(),
            "No such file or directory (os error 2)");
  EXPECT_EQ(replace_executable("", dir.path() / "program").error(), "the package is empty");
  EXPECT_EQ(names(dir.path()), (std::vector<std::string>{"target"}));
}

// The package is held in memory until the install: the install is the one step that writes it, and
// on a full disk it fails with the system's text, the old program stays as it was and no part of
// the new one is left beside it.
TEST(Install, APackageThatDoesNotFitOnTheDiskLeavesTheOldProgram) {
  testing_support::SmallDisk disk(256 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << "no small disk for this test: " << disk.why_not();
  const fs::path program = disk.path() / "quorvel";
  write(program, "old program");
  ASSERT_EQ(::chmod(program.c_str(), 0750), 0);
  const std::uint64_t free_before = disk.free_bytes();
  auto r = replace_executable(std::string(1 << 20, 'n'), program);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "No space left on device (os error 28)");
  EXPECT_EQ(names(disk.path()), (std::vector<std::string>{"quorvel"}));
  EXPECT_EQ(read(program), "old program");
  struct stat st{};
  ASSERT_EQ(::stat(program.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  EXPECT_EQ(disk.free_bytes(), free_before);
}

}  // namespace
}  // namespace updater
