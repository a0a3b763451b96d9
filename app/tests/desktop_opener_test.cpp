// A quorvel:// link opened as a browser opens it (through the desktop's opener) reaches the
// running program: the opener starts the registered program, which hands the link to the one
// that runs on the profile.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "testing/serve_harness.h"

namespace {
namespace fs = std::filesystem;
using testing_support::ServeProcess;
using testing_support::TempHome;
using namespace std::chrono_literals;

std::string read_all(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The tool in the PATH the program and its openers are run with (TempHome's), or empty.
fs::path find_tool(std::string_view name) {
  for (const char* dir : {"/usr/bin", "/bin"}) {
    const fs::path candidate = fs::path(dir) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

struct Opener {
  std::string name;                  // also the last part of the link's host-relative path
  std::vector<std::string> command;  // the link is added at the end
  std::vector<std::pair<std::string, std::string>> env;
  bool runs_quoted_paths = true;
};

// Each opener's environment is the temporary home's; none of them finds a session bus (so no
// desktop is detected through it and nothing is started on it).
std::vector<Opener> openers(const TempHome& home) {
  const std::string xdg_open = find_tool("xdg-open").string();
  const std::pair<std::string, std::string> no_bus{"DBUS_SESSION_BUS_ADDRESS",
                                                   "unix:path=" + (home.root() / "no-bus").string()};
  return {
      // DISPLAY set and no desktop xdg-open knows: its own launcher reads the desktop entry, as
      // on a plain X session or under a tiling window manager. It takes the Exec line's first
      // word as the program, quotes and all, and splits it again at blanks: with xdg-utils 1.1.3
      // (Debian 12) no form of a path that needs quoting starts there.
      {"xdg-open-generic", {xdg_open}, {{"DISPLAY", ":97"}, no_bus}, false},
      // Under GNOME it hands the link to `gio open`.
      {"xdg-open-gnome", {xdg_open}, {{"DISPLAY", ":97"}, {"XDG_CURRENT_DESKTOP", "GNOME"}, no_bus}},
      {"gio-open", {find_tool("gio").string(), "open"}, {no_bus}},
  };
}

// The program at `exe`, a path that survives the registration's canonical form: a hard link (on
// the same file system) or else a copy.
void place_program(const fs::path& exe) {
  fs::create_directories(exe.parent_path());
  const fs::path built = fs::canonical(testing_support::quorvel_binary());
  std::error_code ec;
  fs::create_hard_link(built, exe, ec);
  if (ec) fs::copy_file(built, exe);
}

fs::path desktop_entry(const TempHome& home) {
  return home.data_home() / "applications" / (home.app_dir().filename().string() + ".desktop");
}

// Starts the program from `folder` (inside the home), checks the Exec line it registers, and opens
// a link through every opener that can start a program at that path.
void open_links_through_every_opener(std::string_view folder, bool bare) {
  if (find_tool("xdg-open").empty() || find_tool("gio").empty())
    GTEST_SKIP() << "xdg-open (Debian package xdg-utils) or gio (libglib2.0-bin) is not installed; "
                    "scripts/setup installs both";
  TempHome home;
  const fs::path exe = home.root() / folder / "quorvel";
  place_program(exe);
  std::string failure;
  auto program = ServeProcess::start(home, {}, &failure, {.binary = exe});
  ASSERT_TRUE(program) << failure;

  const std::string entry = read_all(desktop_entry(home));
  const std::string exec = bare ? exe.string() : "\"" + exe.string() + "\"";
  EXPECT_NE(entry.find("\nExec=" + exec + " %u\n"), std::string::npos) << entry;

  for (const Opener& opener : openers(home)) {
    if (!bare && !opener.runs_quoted_paths) continue;
    SCOPED_TRACE(opener.name);
    // A link of its own per opener, so that an earlier hand-over cannot answer for this one; an
    // escape in it, which no opener may undo. No query: a log line shows a link without it.
    const std::string link = "quorvel://opener-check/" + opener.name + "/a%20b";
    home.extra_env = opener.env;
    std::vector<std::string> command = opener.command;
    command.push_back(link);
    const auto run = testing_support::run_command(home, command, 300s);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    if (run.status != 0) continue;  // it started nothing

    // The running program logs what the started one handed to it.
    const std::string expected =
        "Second instance launched with arguments " + nlohmann::json({exe.string(), link}).dump();
    std::string err;
    for (auto deadline = std::chrono::steady_clock::now() + 300s;
         (err = program->stderr_text()).find(expected) == std::string::npos &&
         std::chrono::steady_clock::now() < deadline;)
      std::this_thread::sleep_for(50ms);
    EXPECT_NE(err.find(expected), std::string::npos) << err;
  }
  home.extra_env.clear();
  EXPECT_EQ(program->stop(), 0);
}

TEST(DesktopOpener, ALinkReachesTheRunningProgramThroughEveryOpener) { open_links_through_every_opener("bin", true); }

TEST(DesktopOpener, ALinkReachesAProgramWhosePathHoldsABlankThroughEveryOpenerThatRunsAQuotedPath) {
  open_links_through_every_opener("Quorvel Apps", false);
}

// A path an Exec line cannot carry stops the start with the reason in the log, and no entry is
// written that an opener would run wrongly.
TEST(DesktopOpener, AProgramPathWithALineFeedIsNotRegisteredAndTheLogSaysWhy) {
  TempHome home;
  const fs::path exe = home.root() / "odd\nfolder" / "quorvel";
  place_program(exe);
  std::string failure;
  EXPECT_FALSE(ServeProcess::start(home, {}, &failure, {.binary = exe}));
  const std::string reason = "Cannot register the quorvel:// link handler: the program's path \"" +
                             (home.root() / "odd\\nfolder" / "quorvel").string() +
                             "\" holds a control character, which an Exec line cannot carry";
  EXPECT_NE(failure.find(reason), std::string::npos) << failure;
  std::string log_text;
  for (const auto& file : fs::directory_iterator(home.app_dir() / "logs")) log_text += read_all(file.path());
  EXPECT_NE(log_text.find("quorvel_client_lib: " + reason), std::string::npos) << log_text;
  EXPECT_FALSE(fs::exists(desktop_entry(home)));
  EXPECT_FALSE(fs::exists(home.config_home() / "mimeapps.list"));
}

}  // namespace
