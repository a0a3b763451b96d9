// The real window under Xvfb: the program starts, loads the embedded page, and checks from inside
// the page that a command and a framework call round-trip and that an event arrives; a second
// launch hands its link to the running one and ends; an item made beforehand opens from its card.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "testing/serve_harness.h"

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::TempHome;

std::string read_all(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A child process with its standard error in a file; ended (SIGTERM, then SIGKILL) when dropped.
class Child {
 public:
  Child(std::vector<std::string> args, std::vector<std::string> env, const fs::path& err, int out_fd = -1) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out_fd >= 0) posix_spawn_file_actions_adddup2(&actions, out_fd, 3);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    ok_ = posix_spawn(&pid_, args[0].c_str(), &actions, nullptr, argv.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Child() { stop(); }
  bool ok() const { return ok_; }
  pid_t pid() const { return pid_; }
  // The exit status once it has ended by itself, or nullopt after `timeout`.
  std::optional<int> wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (pid_ > 0) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
  }
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    if (!wait(5s)) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool ok_ = false;
};

// Waits until `file` holds `text`; answers the file's contents.
std::string wait_for_text(const fs::path& file, std::string_view text, std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string contents;
  while (std::chrono::steady_clock::now() < deadline) {
    contents = read_all(file);
    if (contents.find(text) != std::string::npos) return contents;
    std::this_thread::sleep_for(50ms);
  }
  return contents;
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    // Xvfb picks a free display and writes its number to fd 3.
    xvfb_ = std::make_unique<Child>(std::vector<std::string>{QUORVEL_XVFB_PATH, "-displayfd", "3", "-screen", "0",
                                                             "1280x800x24", "-nolisten", "tcp"},
                                    std::vector<std::string>{"PATH=/usr/bin:/bin"}, home_.root() / "xvfb.txt", fds[1]);
    ::close(fds[1]);
    ASSERT_TRUE(xvfb_->ok());
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c;
    while (::poll(&p, 1, 20000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    ASSERT_FALSE(number.empty()) << read_all(home_.root() / "xvfb.txt");
    display_ = ":" + number;
  }

  std::vector<std::string> env() const {
    auto e = home_.environment();
    e.emplace_back("DISPLAY=" + display_);
    e.emplace_back("XDG_CACHE_HOME=" + (home_.root() / ".cache").string());
    e.emplace_back("GDK_BACKEND=x11");
    e.emplace_back("NO_AT_BRIDGE=1");
    return e;
  }

  std::unique_ptr<Child> launch(std::vector<std::string> extra, const std::string& err_name) {
    std::vector<std::string> args = {testing_support::quorvel_binary().string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return std::make_unique<Child>(args, env(), home_.root() / err_name);
  }

  TempHome home_;
  std::unique_ptr<Child> xvfb_;
  std::string display_;
};

TEST_F(WindowTest, ShowsTheEmbeddedPageWithAWorkingBridgeAndHandsASecondLaunchOver) {
  auto program = launch({"--test-control"}, "first.txt");
  ASSERT_TRUE(program->ok());
  const fs::path err = home_.root() / "first.txt";

  const std::string loaded = wait_for_text(err, "Page load finished: quorvel-app://localhost/", 120s);
  ASSERT_NE(loaded.find("Page load finished: quorvel-app://localhost/"), std::string::npos) << loaded;
  const std::string checked = wait_for_text(err, "Window self-check: ", 60s);
  const auto at = checked.find("Window self-check: ");
  ASSERT_NE(at, std::string::npos) << checked;
  const std::string line = checked.substr(at, checked.find('\n', at) - at);
  // Key order inside the page's objects is the engine's; compare values.
  const auto calls_at = line.find("calls=") + 6;
  const auto calls = nlohmann::json::parse(line.substr(calls_at, line.find(" event=") - calls_at), nullptr, false);
  EXPECT_EQ(calls["version"], (nlohmann::json{{"status", "ok"}, {"data", "0.2.0"}})) << line;
  EXPECT_EQ(calls["task"], (nlohmann::json{{"status", "error"}, {"error", "Task not found: 4242"}})) << line;
  EXPECT_EQ(calls["refused"], (nlohmann::json{{"status", "error"}, {"error", "plugin:window|set_title not allowed"}}))
      << line;
  EXPECT_NE(line.find(R"(event={"name":"quorvel-self-check","payload":{"ok":true}})"), std::string::npos) << line;
  EXPECT_NE(line.find("rendered=true"), std::string::npos) << line;

  // What a person would see. The first screen (the set-up wizard with its pictures) may paint a
  // moment after the self-check, so the picture is taken again until it shows more than a blank.
  const fs::path shot = fs::path(QUORVEL_SCREENSHOT_DIR) / "window-smoke.png";
  std::string failure = "no screenshot";
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(1s);
    Child import({"/usr/bin/import", "-display", display_, "-window", "root", shot.string()}, {"PATH=/usr/bin:/bin"},
                 home_.root() / "import.txt");
    if (!import.ok() || import.wait(30s) != 0) {
      failure = "no screenshot: " + read_all(home_.root() / "import.txt");
      continue;
    }
    failure = fmt::format("the window stayed blank ({} bytes)", fs::file_size(shot));
    if (fs::file_size(shot) > 1000u) {
      failure.clear();
      break;
    }
  }
  EXPECT_EQ(failure, "");

  // A second launch forwards its link and ends with 0; the first logs what it was given.
  auto second = launch({"quorvel://items/add?id=5"}, "second.txt");
  ASSERT_TRUE(second->ok());
  EXPECT_EQ(second->wait(30s), 0) << read_all(home_.root() / "second.txt");
  const std::string handed = wait_for_text(err, "Second instance launched with arguments", 30s);
  EXPECT_NE(handed.find("quorvel_client_lib: Second instance launched with arguments [\"" +
                        testing_support::quorvel_binary().string() + "\",\"quorvel://items/add?id=5\"]"),
            std::string::npos)
      << handed;
  EXPECT_EQ(program->wait(0ms), std::nullopt);  // still running
}

TEST_F(WindowTest, SigtermEndsTheWindowLikeACloseAndKeepsItsState) {
  auto program = launch({}, "term.txt");
  ASSERT_TRUE(program->ok());
  const fs::path err = home_.root() / "term.txt";
  const std::string loaded = wait_for_text(err, "Page load finished: quorvel-app://localhost/", 120s);
  ASSERT_NE(loaded.find("Page load finished: quorvel-app://localhost/"), std::string::npos) << loaded;
  const fs::path state = home_.app_dir() / ".window-state.json";
  ASSERT_FALSE(fs::exists(state));
  // As at logout.
  ::kill(program->pid(), SIGTERM);
  EXPECT_EQ(program->wait(30s), 0) << read_all(err);
  const auto saved = nlohmann::json::parse(read_all(state), nullptr, false);
  ASSERT_TRUE(saved.is_object()) << read_all(state);
  EXPECT_EQ(saved["main"]["width"], 800) << saved.dump();
  EXPECT_EQ(saved["main"]["height"], 600) << saved.dump();
  EXPECT_EQ(saved["main"]["maximized"], false) << saved.dump();
}

// The library is made by the real program in serve mode first; the window then starts on that
// profile and a script of the test clicks the item's card and reads the item dialog's explorer.
TEST_F(WindowTest, OpensAnItemFromItsCardAndShowsItsFiles) {
  {
    std::string failure;
    auto serve = testing_support::ServeProcess::start(home_, {}, &failure);
    ASSERT_TRUE(serve) << failure;
    const auto ok = [&](std::string_view command, const nlohmann::json& args) {
      auto answer = serve->call(command, args);
      EXPECT_EQ(answer["status"], "ok") << command << ": " << answer.dump();
      return answer["data"];
    };
    const fs::path items = home_.root() / "Quorvel";
    fs::create_directories(items);
    ok("change_item_directory_path_without_migration", {{"newItemDirectoryPath", items.string()}});
    auto preference = ok("get_preference", nlohmann::json::object());
    preference["language"] = "en-US";
    ok("set_preference", {{"preference", preference}});
    const std::string id = ok("register_user_item", {{"req",
                                                      {{"title", "窓の素材 Window Pack"},
                                                       {"shopName", "Hand Shop"},
                                                       {"thumbnailFilename", nullptr},
                                                       {"parentCategory", nullptr},
                                                       {"subCategory", nullptr},
                                                       {"ageRestriction", "Safe"},
                                                       {"description", nullptr}}}});
    const fs::path sources = home_.root() / "sources";
    fs::create_directories(sources / "Textures");
    std::ofstream(sources / "Textures" / "skin.txt") << "skin";
    std::ofstream(sources / "notes.txt") << "notes";
    const auto tasks = ok("import_file_to_item_directory",
                          {{"id", id},
                           {"paths", {(sources / "Textures").string(), (sources / "notes.txt").string()}},
                           {"workingDir", nullptr}});
    ASSERT_TRUE(tasks.is_array()) << tasks.dump();
    for (const auto& task : tasks) {
      if (!task.is_null()) {
        EXPECT_EQ(ok("wait_for_task_completion", {{"id", task}}), "Completed");
      }
    }
    ASSERT_EQ(serve->stop(), 0) << serve->stderr_text();
  }

  const fs::path script = home_.root() / "open-item.js";
  std::ofstream(script) << R"JS(
const until = async (find, ms) => {
  for (let waited = 0; waited < ms; waited += 50) {
    const found = find();
    if (found) return found;
    await new Promise((r) => setTimeout(r, 50));
  }
  return null;
};
const card = await until(() => [...document.querySelectorAll("[data-testid=item-card]")]
  .find((c) => c.innerText.includes("Window Pack")), 60000);
if (!card) return "no card; the page shows: " + document.body.innerText.slice(0, 400);
card.click();
const dialog = await until(() => {
  const d = document.querySelector("[data-testid=asset-dialog]");
  return d && d.querySelector("[data-entry='notes.txt']") ? d : null;
}, 60000);
if (!dialog) return "no explorer; the page shows: " + document.body.innerText.slice(0, 400);
await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
return JSON.stringify({
  entries: [...dialog.querySelectorAll("[data-entry]")].map((e) => e.getAttribute("data-entry")).sort(),
  title: dialog.innerText.includes("窓の素材 Window Pack"),
});
)JS";
  home_.extra_env.emplace_back("QUORVEL_WINDOW_TEST_SCRIPT", script.string());
  auto program = launch({"--test-control"}, "open.txt");
  ASSERT_TRUE(program->ok());
  const fs::path err = home_.root() / "open.txt";
  const std::string log = wait_for_text(err, "Window test script: ", 180s);
  const auto at = log.find("Window test script: ");
  ASSERT_NE(at, std::string::npos) << log;
  const std::string line = log.substr(at + 20, log.find('\n', at) - at - 20);
  EXPECT_EQ(nlohmann::json::parse(line, nullptr, false),
            (nlohmann::json{{"entries", {"Textures", "notes.txt"}}, {"title", true}}))
      << line;

  const fs::path shot = fs::path(QUORVEL_SCREENSHOT_DIR) / "window-open-item.png";
  Child import({"/usr/bin/import", "-display", display_, "-window", "root", shot.string()}, {"PATH=/usr/bin:/bin"},
               home_.root() / "import.txt");
  EXPECT_TRUE(import.ok() && import.wait(30s) == 0) << read_all(home_.root() / "import.txt");
}

}  // namespace
