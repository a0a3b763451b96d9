#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "testing/budget.h"

extern char** environ;

namespace {
namespace fs = std::filesystem;

// One real launch of the probe program, with its standard input and output as pipes.
class Probe {
 public:
  Probe(const std::vector<std::string>& args, const std::vector<std::string>& env, const fs::path& cwd) {
    int in[2], out[2];
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    std::vector<std::string> a = {QUORVEL_PROBE_PATH};
    a.insert(a.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    std::vector<std::string> e = env;
    for (auto& s : e) envp.push_back(s.data());
    envp.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, QUORVEL_PROBE_PATH, &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
  }
  ~Probe() { finish(); }

  // The next line of output, or "" once the hang budget is spent.
  std::string line() {
    testing_support::Deadline deadline;
    while (buffer_.find('\n') == std::string::npos) {
      pollfd p{stdout_, POLLIN, 0};
      const int ready = ::poll(&p, 1, 1000);
      if (ready == 0 && !deadline.expired()) continue;
      if (ready <= 0) return "";
      char chunk[512];
      const ssize_t n = ::read(stdout_, chunk, sizeof chunk);
      if (n <= 0) return "";
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
    const auto nl = buffer_.find('\n');
    std::string l = buffer_.substr(0, nl);
    buffer_.erase(0, nl + 1);
    return l;
  }

  int finish() {
    if (stdin_ >= 0) ::close(stdin_);
    stdin_ = -1;
    if (pid_ > 0) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
      exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (stdout_ >= 0) ::close(stdout_);
    stdout_ = -1;
    return exit_;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1, stdout_ = -1, exit_ = -1;
  std::string buffer_;
};

struct Home {
  fs::path root = fs::temp_directory_path() / fmt::format("quorvel-si-{:x}", std::random_device{}());
  Home() {
    fs::create_directories(root / "run");
    fs::create_directories(root / "cwd dir");
  }
  ~Home() { fs::remove_all(root); }
  std::vector<std::string> env(bool runtime_dir = true) const {
    std::vector<std::string> e = {"HOME=" + root.string(), "XDG_DATA_HOME=" + (root / "data").string()};
    if (runtime_dir) e.push_back("XDG_RUNTIME_DIR=" + (root / "run").string());
    return e;
  }
};

TEST(SingleInstance, ASecondLaunchHandsItsArgumentsAndFolderToTheFirstAndEnds) {
  Home home;
  Probe first({}, home.env(), home.root);
  const std::string hello = first.line();
  ASSERT_TRUE(hello.starts_with("primary ")) << hello;
  const fs::path folder = hello.substr(8);
  EXPECT_EQ(folder, home.root / "run" / "com.quorvel.probe");
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);

  Probe second({"quorvel://items/add?id=1", "two words", ""}, home.env(), home.root / "cwd dir");
  EXPECT_EQ(second.line(), "forwarded");
  EXPECT_EQ(second.finish(), 0);
  EXPECT_EQ(first.line(), fmt::format("launch|{}|quorvel://items/add?id=1|two words||cwd={}", QUORVEL_PROBE_PATH,
                                      (home.root / "cwd dir").string()));

  // Once the first has ended, the next launch is the first again.
  EXPECT_EQ(first.finish(), 0);
  Probe third({}, home.env(), home.root);
  EXPECT_TRUE(third.line().starts_with("primary "));
}

TEST(SingleInstance, WithoutARuntimeFolderUsesAPrivateFolderUnderTheDataHome) {
  Home home;
  Probe first({}, home.env(false), home.root);
  const std::string hello = first.line();
  ASSERT_TRUE(hello.starts_with("primary ")) << hello;
  EXPECT_EQ(fs::path(hello.substr(8)), home.root / "data" / "com.quorvel.probe" / ".instance");
  Probe second({"x"}, home.env(false), home.root);
  EXPECT_EQ(second.line(), "forwarded");
  EXPECT_TRUE(first.line().starts_with("launch|"));
}

TEST(SingleInstance, AFolderOpenToOthersIsClosedAndALinkInItsPlaceIsRefused) {
  Home home;
  fs::create_directories(home.root / "run" / "com.quorvel.probe");
  fs::permissions(home.root / "run" / "com.quorvel.probe", fs::perms::all);
  {
    Probe first({}, home.env(), home.root);
    ASSERT_TRUE(first.line().starts_with("primary "));
    EXPECT_EQ(fs::status(home.root / "run" / "com.quorvel.probe").permissions() & fs::perms::all, fs::perms::owner_all);
  }
  fs::remove_all(home.root / "run" / "com.quorvel.probe");
  fs::create_directories(home.root / "elsewhere");
  fs::create_directory_symlink(home.root / "elsewhere", home.root / "run" / "com.quorvel.probe");
  Probe first({}, home.env(), home.root);
  const std::string answer = first.line();
  EXPECT_TRUE(answer.starts_with("error ") && answer.find("is not a folder") != std::string::npos) << answer;
  EXPECT_EQ(first.finish(), 1);
}

}  // namespace
