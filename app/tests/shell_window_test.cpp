// The real window under Xvfb: the program starts, loads the embedded page, and checks from inside
// the page that a command and a framework call round-trip and that an event arrives; a second
// launch hands its link to the running one and ends; an item made beforehand opens from its card;
// a fresh profile goes through the set-up wizard to the home screen; an import link handed over by a
// second launch shows its toast, progress and finished entry.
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
#include <functional>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "testing/https_server.h"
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
  // The exit status once it has ended by itself, or nullopt once the budget `timeout` is spent.
  std::optional<int> wait(std::chrono::milliseconds timeout) {
    testing_support::Deadline deadline(timeout);
    while (pid_ > 0) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (deadline.expired()) return std::nullopt;
      std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
  }
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    if (!wait(20s)) {  // the sanitizer build's leak check runs on the way out
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool ok_ = false;
};

// Waits until `file` holds `text` or the budget `timeout` is spent; answers the file's contents.
std::string wait_for_text(const fs::path& file, std::string_view text, std::chrono::seconds timeout) {
  std::string contents;
  testing_support::wait_until(
      [&] {
        contents = read_all(file);
        return contents.find(text) != std::string::npos;
      },
      timeout, 50ms);
  return contents;
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    // Xvfb picks a free display and writes its number to fd 3. Without -noreset it would reset
    // whenever its last client left (between two launches, after each xdotool), putting the
    // pointer back in the middle of the display and the focus back to the pointer's window.
    xvfb_ = std::make_unique<Child>(std::vector<std::string>{QUORVEL_XVFB_PATH, "-displayfd", "3", "-screen", "0",
                                                             "1280x800x24", "-nolisten", "tcp", "-noreset"},
                                    std::vector<std::string>{"PATH=/usr/bin:/bin"}, home_.root() / "xvfb.txt", fds[1]);
    ::close(fds[1]);
    ASSERT_TRUE(xvfb_->ok());
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c;
    for (testing_support::Deadline deadline; !deadline.expired();) {
      const int ready = ::poll(&p, 1, 1000);
      if (ready == 0) continue;
      if (ready < 0 || ::read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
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
    launched_.push_back(home_.root() / err_name);
    return std::make_unique<Child>(args, env(), home_.root() / err_name);
  }

  // Every program the test started has ended with it (SIGTERM, as at logout): a sanitizer report
  // on the way out, a leak among them, fails the test.
  void TearDown() override {
    for (const auto& err : launched_) {
      const std::string text = read_all(err);
      for (const char* mark : {"ERROR: LeakSanitizer", "ERROR: AddressSanitizer", "runtime error: "}) {
        const auto at = text.find(mark);
        if (at != std::string::npos) ADD_FAILURE() << err.filename() << " reported:\n" << text.substr(at, 6000);
      }
    }
  }

  // Runs `body` in the window's page (under --test-control) with two helpers before it: `until`
  // polls `find` until it answers or the budget `ms` (stretched by the load, as the test's own
  // waits are) is spent, `shows` describes the page for a failure message.
  std::unique_ptr<Child> start_script(const std::string& name, std::string_view body, const std::string& err_name) {
    const fs::path script = home_.root() / (name + ".js");
    std::ofstream(script) << "const budgetScale = " << testing_support::budget_scale() << ";\n"
                          << R"JS(
const until = async (find, ms) => {
  const end = performance.now() + ms * budgetScale;
  for (;;) {
    const found = find();
    if (found) return found;
    if (performance.now() > end) return null;
    await new Promise((r) => setTimeout(r, 25));
  }
};
const shows = () => "the page shows: " + document.body.innerText.slice(0, 600);
)JS" << body;
    home_.extra_env.emplace_back("QUORVEL_WINDOW_TEST_SCRIPT", script.string());
    return launch({"--test-control"}, err_name);
  }

  // The script's answer as the program logged it (empty when none came in time).
  static std::string script_answer(const fs::path& err, std::chrono::seconds timeout) {
    constexpr std::string_view kMark = "Window test script: ";
    const std::string log = wait_for_text(err, kMark, timeout);
    const auto at = log.find(kMark);
    if (at == std::string::npos) return {};
    const auto from = at + kMark.size();
    return log.substr(from, log.find('\n', from) - from);
  }

  // A screenshot of the whole display into the build folder.
  void screenshot(const std::string& name) {
    const fs::path shot = fs::path(QUORVEL_SCREENSHOT_DIR) / name;
    Child import({"/usr/bin/import", "-display", display_, "-window", "root", shot.string()}, {"PATH=/usr/bin:/bin"},
                 home_.root() / "import.txt");
    EXPECT_TRUE(import.ok() && import.wait(30s) == 0) << read_all(home_.root() / "import.txt");
  }

  // The profile made ready by the real program in serve mode: an item folder and English, so that
  // the window opens on the item list instead of the set-up wizard.
  void prepare_profile(const std::function<void(testing_support::ServeProcess&)>& more = {}) {
    std::string failure;
    auto serve = testing_support::ServeProcess::start(home_, {}, &failure);
    ASSERT_TRUE(serve) << failure;
    const fs::path items = home_.root() / "Quorvel";
    fs::create_directories(items);
    auto answer =
        serve->call("change_item_directory_path_without_migration", {{"newItemDirectoryPath", items.string()}});
    EXPECT_EQ(answer["status"], "ok") << answer.dump();
    auto preference = serve->call("get_preference")["data"];
    preference["language"] = "en-US";
    answer = serve->call("set_preference", {{"preference", preference}});
    EXPECT_EQ(answer["status"], "ok") << answer.dump();
    if (more) more(*serve);
    ASSERT_EQ(serve->stop(), 0) << serve->stderr_text();
  }

  TempHome home_;
  std::vector<fs::path> launched_;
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
                        testing_support::quorvel_binary().string() + "\",\"quorvel://items/add?id=***\"]"),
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

  auto program = start_script("open-item", R"JS(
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
  // The name is the dialog's accessible name and the value of its name field.
  title: dialog.getAttribute("aria-label") === "窓の素材 Window Pack" &&
    [...dialog.querySelectorAll("input")].some((i) => i.value === "窓の素材 Window Pack"),
});
)JS",
                              "open.txt");
  ASSERT_TRUE(program->ok());
  const fs::path err = home_.root() / "open.txt";
  const std::string line = script_answer(err, 180s);
  ASSERT_FALSE(line.empty()) << read_all(err);
  EXPECT_EQ(nlohmann::json::parse(line, nullptr, false),
            (nlohmann::json{{"entries", {"Textures", "notes.txt"}}, {"title", true}}))
      << line;

  screenshot("window-open-item.png");
}

// A first run in the real window: a script clicks through every step of the wizard as a person
// would, reaches the home screen, and tries to go back; the choices are stored for the next start.
TEST_F(WindowTest, AFreshProfileRunsTheWizardToTheHomeScreen) {
  auto program = start_script("first-run", R"JS(
const wizard = await until(() => document.querySelector("[data-testid=setup-wizard]"), 60000);
if (!wizard) return "no wizard at " + location.pathname + "; " + shows();
const steps = [];
// Waits until `name` is shown and its slide has ended (a click during a slide is ignored).
const settled = (name) => until(() => wizard.getAttribute("data-step") === name &&
  wizard.getAttribute("data-transitioning") === "false", 15000);
const button = (step, text) => [...document.querySelectorAll(`[data-testid=setup-step-${step}] button`)]
  .find((b) => b.innerText.trim() === text);
const press = async (step, text, next) => {
  const found = await until(() => { const b = button(step, text); return b && !b.disabled ? b : null; }, 30000);
  if (!found) throw new Error(`no enabled "${text}" on ${step}; ${shows()}`);
  found.click();
  if (!(await settled(next))) throw new Error(`${next} did not follow ${step}; ${shows()}`);
  steps.push(next);
};
try {
  if (!(await settled("welcome"))) return "no welcome step; " + shows();
  const disabledBeforeAgreeing = button("welcome", "Start Setup!").disabled;
  document.querySelector("[data-testid=tos-agreement]").click();
  await press("welcome", "Start Setup!", "languageAndTheme");
  await press("languageAndTheme", "Next", "itemPathSelect");
  const status = await until(() => {
    const line = document.querySelector("[data-testid=setup-step-itemPathSelect] [data-testid=path-validation]");
    return line && line.innerText === "Available" ? line : null;
  }, 30000);
  if (!status) return "the proposed folder was not accepted; " + shows();
  const folder = document.querySelector("[data-testid=setup-step-itemPathSelect] input").value;
  await press("itemPathSelect", "Next", "importInstruction");
  await press("importInstruction", "Skip for now", "complete");
  const home = button("complete", "Go to Home");
  home.click();
  const arrived = await until(() => location.pathname === "/" &&
    document.body.innerText.includes("No items registered!"), 30000);
  if (!arrived) return "no home screen at " + location.pathname + "; " + shows();
  // The terms were agreed on the first step: the banner that asks for it stays away.
  await new Promise((r) => setTimeout(r, 500));
  const banner = document.querySelector("[data-testid=tos-nav-bar]");
  const bannerHidden = banner !== null && banner.hidden;
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  // The router keeps its own index in each history entry: the home screen took the wizard's
  // entry, so nothing of the interface lies behind it.
  const index = history.state ? history.state.__TSR_index : null;
  return JSON.stringify({disabledBeforeAgreeing, steps, folder, path: location.pathname, index, bannerHidden,
                         wizardLeft: document.querySelector("[data-testid=setup-wizard]") === null});
} catch (e) {
  return "error: " + e.message;
}
)JS",
                              "first-run.txt");
  ASSERT_TRUE(program->ok());
  const fs::path err = home_.root() / "first-run.txt";
  const std::string line = script_answer(err, 600s);
  ASSERT_FALSE(line.empty()) << read_all(err);
  const auto result = nlohmann::json::parse(line, nullptr, false);
  ASSERT_TRUE(result.is_object()) << line;
  EXPECT_EQ(result["disabledBeforeAgreeing"], true) << line;
  EXPECT_EQ(result["steps"], (nlohmann::json{"languageAndTheme", "itemPathSelect", "importInstruction", "complete"}))
      << line;
  EXPECT_EQ(result["path"], "/") << line;
  EXPECT_EQ(result["index"], 0) << line;
  EXPECT_EQ(result["wizardLeft"], true) << line;
  EXPECT_EQ(result["bannerHidden"], true) << line;

  screenshot("window-first-run-home.png");

  // Going back leaves the interface's history (to the window's blank start page) or stays on the
  // home screen; the wizard never comes back. The next start on this profile skips it.
  program->stop();
  std::string failure;
  auto serve = testing_support::ServeProcess::start(home_, {}, &failure);
  ASSERT_TRUE(serve) << failure;
  EXPECT_EQ(serve->call("requires_initial_setup", nlohmann::json::object()),
            (nlohmann::json{{"status", "ok"}, {"data", false}}));
  EXPECT_EQ(serve->call("is_required_to_agree_latest_tos", nlohmann::json::object()),
            (nlohmann::json{{"status", "ok"}, {"data", false}}));
  auto preference = serve->call("get_preference", nlohmann::json::object());
  EXPECT_EQ(preference["data"]["item_directory_path"], result["folder"]) << preference.dump();
  EXPECT_EQ(serve->stop(), 0) << serve->stderr_text();
}

// The item API's answer for item `id`: one digital variation id*10 named "Blue" with `file`.
std::string item_answer(int64_t id, std::string_view file) {
  return nlohmann::json{{"id", id},
                        {"name", fmt::format("Window Import {}", id)},
                        {"description", ""},
                        {"published_at", "2024-01-01T00:00:00Z"},
                        {"is_adult", false},
                        {"shop", {{"name", "Window Shop"}, {"subdomain", "windowshop"}, {"thumbnail_url", nullptr}}},
                        {"category", {{"id", 5}, {"name", "Sub"}, {"parent", {{"name", "Parent"}}}}},
                        {"images", nlohmann::json::array()},
                        {"tags", nlohmann::json::array()},
                        {"price", 500},
                        {"variations",
                         {{{"id", id * 10},
                           {"name", "Blue"},
                           {"type", "digital"},
                           {"downloadables",
                            {{{"name", file},
                              {"created_at", "2024-01-01T00:00:00Z"},
                              {"updated_at", "2024-01-01T00:00:00Z"},
                              {"display_order", 0}}}}}}}}
      .dump();
}

// What the window shows of an import link handed over by a second launch: the page's script
// notes when the item list is up (the test then makes the second launch), watches the started
// toast, opens the sheet from it, reads the card while the file arrives in paced parts, and
// answers once the card is finished. The item API and the download host are the loopback HTTPS
// server with its own authority.
TEST_F(WindowTest, AnImportLinkFromASecondLaunchShowsItsToastProgressAndFinishedEntry) {
  testing_support::HttpsServer server;
  constexpr int64_t kItem = 8100;
  constexpr std::size_t kSize = 256 * 1024;
  server.on(fmt::format("/plimo/items/{}", kItem), {.body = item_answer(kItem, "model.bin")});
  server.on("/f/model.bin", {.body = std::string(kSize, 'm'), .body_delay = 700ms, .paced_part = kSize / 8});
  const std::string download_host = fmt::format("https://localhost:{}", server.port());
  home_.extra_env = {{"QUORVEL_ZINDO_API_BASE", server.origin()},
                     {"QUORVEL_ZINDO_WEB_BASE", server.origin()},
                     // A name, not an address: a download URL's host must be a domain.
                     {"QUORVEL_ZINDO_DOWNLOAD_HOST", download_host},
                     {"QUORVEL_UPDATE_BASE", server.origin()},
                     {"QUORVEL_EXTRA_CA_FILE", server.ca_file().string()}};
  prepare_profile();

  auto program = start_script("import-flow", R"JS(
const note = (text) => window.webkit.messageHandlers.quorvelTestNote.postMessage(text);
const sheet = () => document.querySelector("[data-testid=download-manager-sheet]");
if (!(await until(() => document.querySelector("[data-testid=add-item-button]"), 60000))) return "no item list;" + shows();
const opener = document.querySelector("button[aria-label='download manager']");
if (!opener) return "no download manager button;" + shows();
opener.click();
const empty = await until(() => sheet() && sheet().innerText.includes("Progress will be displayed here when importing"), 20000);
if (!empty) return "no empty sheet;" + shows();
const close = [...sheet().querySelectorAll("button")].find((b) => b.innerText.trim() === "Close");
if (!close) return "no Close button in the sheet;" + shows();
close.click();
if (!(await until(() => !sheet(), 20000))) return "the sheet stayed open;" + shows();
note("ready");

const toast = await until(() => [...document.querySelectorAll("[data-sonner-toast]")]
  .find((t) => t.innerText.includes("Item import has started!")), 60000);
if (!toast) return "no toast;" + shows();
const toastText = toast.innerText;
const details = [...toast.querySelectorAll("button")].find((b) => b.innerText.trim() === "Details");
if (!details) return "no Details button in the toast: " + toastText;
details.click();
const card = await until(() => sheet() && sheet().querySelector("[data-testid=import-progress-card]"), 20000);
if (!card) return "no card in the sheet;" + shows();
const states = [];
let noted = false;
const finished = await until(() => {
  const phase = card.getAttribute("data-phase");
  const state = card.querySelector("[data-testid=import-progress-state]")?.textContent.trim() ?? "";
  if (states[states.length - 1] !== phase + ": " + state) states.push(phase + ": " + state);
  if (!noted && /^Downloading\.\.\. \((\d+(\.\d+)?)%\)$/.test(state) && !state.startsWith("Downloading... (0")) {
    noted = true;
    requestAnimationFrame(() => requestAnimationFrame(() => note("downloading")));
  }
  return phase === "Completed";
}, 60000);
if (!finished) return "not finished: " + JSON.stringify(states);
const highlighted = card.getAttribute("data-highlighted");
// The name beside the picture has room to be read.
const nameWidth = Math.round(card.querySelector("p[title]").getBoundingClientRect().width);
await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
return JSON.stringify({
  toast: toastText.includes("Window Import 8100 (Blue) - Window Shop"),
  sheet: sheet().innerText.includes("Download Manager"),
  card: card.textContent,
  nameWidth,
  states,
  highlighted,
  cards: sheet().querySelectorAll("[data-testid=import-progress-card]").length,
});
)JS",
                              "import.txt");
  ASSERT_TRUE(program->ok());
  const fs::path err = home_.root() / "import.txt";
  const std::string ready = wait_for_text(err, "Window test note: ready", 180s);
  ASSERT_NE(ready.find("Window test note: ready"), std::string::npos) << ready;

  const std::string link = fmt::format(
      "quorvel://itemImport?item_id={}&variation_id={}&order_id=3&dlurl={}/f/model.bin&downloadable_filename=model.bin",
      kItem, kItem * 10, download_host);
  auto second = launch({link}, "second.txt");
  ASSERT_TRUE(second->ok());
  EXPECT_EQ(second->wait(30s), 0) << read_all(home_.root() / "second.txt");
  EXPECT_NE(read_all(home_.root() / "second.txt").find("the arguments were handed to it"), std::string::npos);

  // Halfway: the toast has gone to the sheet, whose card shows the download's share.
  const std::string midway = wait_for_text(err, "Window test note: downloading", 300s);
  if (midway.find("Window test note: downloading") != std::string::npos) {
    std::this_thread::sleep_for(300ms);  // the frame reaching the display
    screenshot("window-import-progress.png");
  }

  const std::string line = script_answer(err, 600s);
  ASSERT_FALSE(line.empty()) << read_all(err);
  const auto answer = nlohmann::json::parse(line, nullptr, false);
  ASSERT_TRUE(answer.is_object()) << line;
  EXPECT_EQ(answer["toast"], true) << line;
  EXPECT_EQ(answer["sheet"], true) << line;
  EXPECT_NE(answer["card"].get<std::string>().find("Window Import 8100"), std::string::npos) << line;
  EXPECT_NE(answer["card"].get<std::string>().find("Window Shop"), std::string::npos) << line;
  EXPECT_GT(answer["nameWidth"], 100) << line;
  EXPECT_EQ(answer["cards"], 1) << line;
  // Finished while shown: the green highlight.
  EXPECT_EQ(answer["highlighted"], "true") << line;
  // The card went through the download with a share between none and all, and ended Completed.
  bool partway = false;
  for (const auto& state : answer["states"]) {
    const std::string text = state.get<std::string>();
    if (!text.starts_with("Downloading: Downloading... (")) continue;
    const double share = std::atof(text.c_str() + std::string_view("Downloading: Downloading... (").size());
    partway = partway || (share > 0 && share < 100);
  }
  EXPECT_TRUE(partway) << line;
  EXPECT_EQ(answer["states"].back(), "Completed: Completed") << line;
  EXPECT_NE(midway.find("Window test note: downloading"), std::string::npos) << line;
  screenshot("window-import-finished.png");

  EXPECT_EQ(server.request_count("/f/model.bin"), 1u);
  // What arrived is the served file, in the item's folder.
  const fs::path file = home_.root() / "Quorvel" / fmt::format("b{}", kItem) / "model.bin";
  EXPECT_EQ(fs::exists(file) ? fs::file_size(file) : 0u, kSize);
  EXPECT_EQ(program->wait(0ms), std::nullopt) << read_all(err);  // still running
}

// A square farbfeld picture of one colour (the simplest format the program reads).
std::string farbfeld(uint32_t side, uint16_t red, uint16_t green, uint16_t blue) {
  std::string out = "farbfeld";
  for (int n = 0; n < 2; ++n)
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((side >> shift) & 0xff);
  for (uint32_t i = 0; i < side * side; ++i)
    for (uint16_t channel : {red, green, blue, uint16_t{0xffff}}) {
      out += static_cast<char>(channel >> 8);
      out += static_cast<char>(channel & 0xff);
    }
  return out;
}

// A person's first click, through the X server as a mouse gives it (no window manager, so the
// window has the focus only while the pointer is over it): one press and release on a card opens
// the item dialog, launch after launch, whenever it comes and however the pointer got there. The
// library has pictures (every other card) and placeholders, as a user's has.
TEST_F(WindowTest, TheFirstRealClickOnACardOpensTheItemDialog) {
  ASSERT_TRUE(fs::exists(QUORVEL_XDOTOOL_PATH)) << "xdotool is missing (scripts/setup)";
  prepare_profile([&](testing_support::ServeProcess& serve) {
    const fs::path pictures = home_.root() / "pictures";
    fs::create_directories(pictures);
    for (int i = 0; i < 30; ++i) {
      nlohmann::json thumbnail = nullptr;
      if (i % 2 == 0) {
        const fs::path picture = pictures / fmt::format("{}.ff", i);
        std::ofstream(picture, std::ios::binary) << farbfeld(96, static_cast<uint16_t>(i * 2000), 0x8000, 0x4000);
        auto imported = serve.call("import_thumbnail", {{"path", picture.string()}});
        ASSERT_EQ(imported["status"], "ok") << imported.dump();
        thumbnail = imported["data"];
      }
      auto answer = serve.call("register_user_item", {{"req",
                                                       {{"title", fmt::format("First Click {}", i)},
                                                        {"shopName", "Shop"},
                                                        {"thumbnailFilename", thumbnail},
                                                        {"parentCategory", nullptr},
                                                        {"subCategory", nullptr},
                                                        {"ageRestriction", "Safe"},
                                                        {"description", nullptr}}}});
      ASSERT_EQ(answer["status"], "ok") << answer.dump();
    }
  });
  // From the page's first change: the presses, releases and clicks it is given, and the window's
  // focus changes, so that a lost click shows where it was lost.
  const fs::path start = home_.root() / "first-click-start.js";
  std::ofstream(start) << R"JS((() => {
  const seen = (window.__seen = []);
  const on = (e) => {
    if (e.target.closest?.("[data-testid=item-card]")) return "@card";
    const named = e.target.closest?.("[data-testid]");
    return "@" + (e.target.tagName || "page").toLowerCase() + (named ? " in " + named.getAttribute("data-testid") : "");
  };
  for (const type of ["pointerdown", "mousedown", "pointerup", "mouseup", "click"])
    document.addEventListener(type, (e) => seen.push(type + on(e) + " " + e.clientX + "," + e.clientY), true);
  let moves = 0;
  document.addEventListener("mousemove", (e) => { if (moves++ < 2) seen.push("mousemove" + on(e) + " " + e.clientX + "," + e.clientY); }, true);
  for (const type of ["focus", "blur"]) window.addEventListener(type, () => seen.push("window-" + type));
  new MutationObserver((changes) => {
    const gone = changes.some((c) => [...c.removedNodes].some((n) => n.querySelector?.("[data-testid=item-card]") ||
      n.matches?.("[data-testid=item-card]")));
    if (gone) seen.push("cards-replaced");
  }).observe(document, {childList: true, subtree: true});
})();)JS";
  // The page notes where the first card is once two frames have shown it in the same place (and,
  // for a later click, once every picture in view has loaded or given way to its placeholder and a
  // moment has passed, as a person looks before clicking); the test clicks there and the page
  // answers whether the dialog opened, with what it saw.
  constexpr std::string_view kScript = R"JS(
const note = (text) => window.webkit.messageHandlers.quorvelTestNote.postMessage(text);
const seen = window.__seen;
const dialog = () => document.querySelector("[data-testid=asset-dialog]");
new MutationObserver(() => { if (dialog() && !seen.includes("dialog")) seen.push("dialog"); })
  .observe(document, {childList: true, subtree: true});
const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
const place = () => {
  const card = document.querySelector("[data-testid=item-card]");
  if (!card) return null;
  const box = card.getBoundingClientRect();
  return Math.round(box.left + box.width / 2) + " " + Math.round(box.top + box.height / 2);
};
const settled = async () => {
  let at = await until(place, 60000);
  for (;;) {
    if (!at) return null;
    await frame();
    const again = place();
    if (again === at) return at;
    at = again;
  }
};
let at = await settled();
if (!at) return "no card; " + shows();
const inView = (e) => { const box = e.getBoundingClientRect(); return box.bottom > 0 && box.top < innerHeight; };
const shown = () => [...document.querySelectorAll("[data-testid=item-grid] img")].filter(inView);
if (later) {
  if (!(await until(() => shown().length > 0 && shown().every((i) => i.complete), 60000)))
    return "the pictures did not load; " + shows();
  await new Promise((r) => setTimeout(r, 1500));
  at = await settled();
  if (!at) return "no card; " + shows();
}
const pictures = shown().filter((i) => i.complete && i.naturalWidth > 0).length;
const focusedBefore = document.hasFocus();
note("card " + at);
// Opened, and still open a moment later (nothing closed it on the way).
const opened = (await until(dialog, 30000)) !== null;
await new Promise((r) => setTimeout(r, 500));
await frame();
return JSON.stringify({opened, stayed: dialog() !== null, focusedBefore, pictures, size: innerWidth + "x" + innerHeight,
                       seen: seen.slice(-16)});
)JS";
  enum class Pointer {
    MovedAndPressed,        // moved there and pressed at once
    MovedPausedAndPressed,  // moved there, a pause, then the press
    FromOutside,            // from outside the window, so that it gains the focus on the way in
    Resting,                // on the card since before the launch: no motion before the press
  };
  struct Launch {
    const char* what;
    bool later;
    Pointer pointer;
  };
  const Launch launches[] = {
      {"right after the first cards are drawn", false, Pointer::MovedAndPressed},
      {"once the pictures are in, the pointer coming from outside the window", true, Pointer::FromOutside},
      {"once the pictures are in, the pointer resting on the card since the last launch", true, Pointer::Resting},
      {"once the pictures are in, a pause between the motion and the press", true, Pointer::MovedPausedAndPressed},
  };
  const auto xdotool = [&](std::vector<std::string> args) {
    args.insert(args.begin(), QUORVEL_XDOTOOL_PATH);
    Child tool(args, {"PATH=/usr/bin:/bin", "DISPLAY=" + display_}, home_.root() / "xdotool.txt");
    return tool.ok() && tool.wait(30s) == 0;
  };
  std::string rested;  // where the last launch's click left the pointer
  for (std::size_t n = 0; n < std::size(launches); ++n) {
    const Launch& launch = launches[n];
    SCOPED_TRACE(launch.what);
    // Without a window manager the window is at the display's origin, 800 by 600 on a display
    // of 1280 by 800: the display's far corner is outside it.
    if (launch.pointer == Pointer::FromOutside) {
      ASSERT_TRUE(xdotool({"mousemove", "1270", "790"}));
    }
    if (launch.pointer == Pointer::Resting) {
      ASSERT_FALSE(rested.empty()) << "no launch before to rest after";
    }
    const std::string name = fmt::format("first-click-{}", n);
    home_.extra_env = {{"QUORVEL_WINDOW_TEST_START_SCRIPT", start.string()}};
    auto program = start_script(name, fmt::format("const later = {};\n{}", launch.later, kScript), name + ".txt");
    ASSERT_TRUE(program->ok());
    const fs::path err = home_.root() / (name + ".txt");
    constexpr std::string_view kMark = "Window test note: card ";
    const std::string noted = wait_for_text(err, kMark, 180s);
    const auto mark = noted.find(kMark);
    ASSERT_NE(mark, std::string::npos) << noted;
    int x = 0, y = 0;
    ASSERT_EQ(std::sscanf(noted.c_str() + mark + kMark.size(), "%d %d", &x, &y), 2) << noted;
    const std::string spot = fmt::format("{} {}", x, y);
    const std::string sx = std::to_string(x), sy = std::to_string(y);
    switch (launch.pointer) {
      case Pointer::MovedAndPressed:
      case Pointer::FromOutside:
        ASSERT_TRUE(xdotool({"mousemove", sx, sy, "click", "1"})) << read_all(home_.root() / "xdotool.txt");
        break;
      case Pointer::MovedPausedAndPressed:
        ASSERT_TRUE(xdotool({"mousemove", sx, sy, "sleep", "1", "click", "1"}))
            << read_all(home_.root() / "xdotool.txt");
        break;
      case Pointer::Resting:
        ASSERT_EQ(spot, rested) << "the first card moved between launches";
        ASSERT_TRUE(xdotool({"click", "1"})) << read_all(home_.root() / "xdotool.txt");
        break;
    }
    rested = spot;
    const std::string line = script_answer(err, 120s);
    ASSERT_FALSE(line.empty()) << read_all(err);
    const auto answer = nlohmann::json::parse(line, nullptr, false);
    ASSERT_TRUE(answer.is_object()) << line;
    EXPECT_EQ(answer["opened"], true) << line;
    EXPECT_EQ(answer["stayed"], true) << line;
    if (launch.later) {
      EXPECT_GT(answer["pictures"], 0) << line;
    }
    // The case is what it says: the window had no focus until the pointer came in.
    if (launch.pointer == Pointer::FromOutside) {
      EXPECT_EQ(answer["focusedBefore"], false) << line;
    }
    program->stop();
  }
}

// A library of a few hundred items whose names carry what a JSON text must escape or may carry
// as it is (quotes, backslashes, control characters, line separators, characters beyond the
// basic plane) crosses the window's bridge as the program wrote it; from the page's first change
// until that answer was in, the home screen never said the library was empty; and its first
// reads were answered from the reads made while the page loaded.
TEST_F(WindowTest, ALargeAnswerCrossesTheBridgeWholeAndTheHomeScreenNeverClaimsEmptyBeforeIt) {
  const std::vector<std::string> names = {
      "窓の素材 \"quoted\"",     "back\\slash / slash",  "tab\tnew\nline\rreturn", "emoji 😀 clef 𝄞",
      "line\u2028para\u2029sep", "control \x01\x1f end", "</script><!-- -->",      "plain"};
  constexpr int kItems = 400;
  std::vector<std::string> registered;
  prepare_profile([&](testing_support::ServeProcess& serve) {
    for (int i = 0; i < kItems; ++i) {
      const std::string title = fmt::format("{} {}", names[i % names.size()], i);
      auto answer = serve.call("register_user_item", {{"req",
                                                       {{"title", title},
                                                        {"shopName", "Shop"},
                                                        {"thumbnailFilename", nullptr},
                                                        {"parentCategory", nullptr},
                                                        {"subCategory", nullptr},
                                                        {"ageRestriction", "Safe"},
                                                        {"description", nullptr}}}});
      ASSERT_EQ(answer["status"], "ok") << answer.dump();
      registered.push_back(title);
    }
  });

  // From the page's first change: whether the empty library's text was ever on the page.
  const fs::path start = home_.root() / "watch-empty.js";
  std::ofstream(start) << R"JS((() => {
  window.__sawEmpty = false;
  new MutationObserver(() => {
    if (document.body && (document.body.textContent || "").includes("No items registered!")) window.__sawEmpty = true;
  }).observe(document, {childList: true, subtree: true, characterData: true});
})();)JS";
  home_.extra_env.emplace_back("QUORVEL_WINDOW_TEST_START_SCRIPT", start.string());
  // The page compares what arrived with what was registered (the log cuts long lines).
  auto program = start_script("large-answer", "const expected = " + nlohmann::json(registered).dump() + ";\n" + R"JS(
const card = await until(() => document.querySelector("[data-testid=item-card]"), 60000);
if (!card) return "no card; " + shows();
const answer = await window.webkit.messageHandlers.quorvel.postMessage({command: "get_all_items", args: {}});
const envelope = JSON.parse(answer);
const names = new Set(envelope.data.map((item) => item.displayName));
return JSON.stringify({type: typeof answer, status: envelope.status, sawEmpty: window.__sawEmpty,
                       count: envelope.data.length, missing: expected.filter((name) => !names.has(name)).slice(0, 5)});
)JS",
                              "large-answer.txt");
  ASSERT_TRUE(program->ok());
  const fs::path err = home_.root() / "large-answer.txt";
  const std::string line = script_answer(err, 180s);
  ASSERT_FALSE(line.empty()) << read_all(err);
  const auto result = nlohmann::json::parse(line, nullptr, false);
  ASSERT_TRUE(result.is_object()) << line;
  EXPECT_EQ(result["type"], "string") << line;
  EXPECT_EQ(result["status"], "ok") << line;
  EXPECT_EQ(result["sawEmpty"], false) << line;
  EXPECT_EQ(result["count"], kItems) << line;
  EXPECT_EQ(result["missing"], nlohmann::json::array()) << line;
  // The home screen's first reads took what the program read while the page was loading: they
  // ask what it reads, with the same arguments.
  const std::string log = read_all(err);
  for (const char* command : {"get_all_items", "get_filtered_and_sorted_item_ids"})
    EXPECT_NE(log.find(fmt::format("Answered {} from the read made at start", command)), std::string::npos)
        << command << "\n"
        << log.substr(0, 6000);
}

}  // namespace
