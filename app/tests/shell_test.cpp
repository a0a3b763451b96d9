/*
 * Drives the shell's framework calls in process, with no real window or desktop. The fixture
 * builds a Shell on a fixed data folder, a scripted dialog and an opener that only records URLs;
 * the call helper turns the callback reply into a return value, so a test can compare the exact
 * JSON text. The last two tests leave the fixture aside and check state reached through free
 * functions: the window title hook, and the folder list that follows the preference placed in the
 * app's state.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

#include "app/shell.h"
#include "model/preference.h"
#include "platform/dialogs.h"
#include "runtime/async_mutex.h"
#include "runtime/runtime.h"

namespace {
using namespace app;
using shell::CallOrigin;

constexpr const char* kOrigin = "quorvel-app://localhost";

// Blocks until the shell replies. An open dialog replies only once it has an answer, so post one
// before calling through here, or the test hangs. The callback shares ownership of the promise,
// which keeps it alive for as long as the shell holds the callback.
platform::serve::Reply call(const shell::Shell& s, const CallOrigin& from, std::string_view command,
                            std::string_view args = "{}") {
  auto promise = std::make_shared<std::promise<platform::serve::Reply>>();
  auto future = promise->get_future();
  s.call(from, command, args, [promise](platform::serve::Reply r) { promise->set_value(std::move(r)); });
  return future.get();
}

struct ShellFixture : ::testing::Test {
  // Declared before the shell, as is the list of opened URLs: members are initialized in this
  // order, the shell's services take the dialogs, and its opener writes to the list through the
  // captured fixture.
  std::shared_ptr<platform::dialogs::ScriptedDialogs> dialogs = std::make_shared<platform::dialogs::ScriptedDialogs>();
  std::vector<std::string> opened;
  shell::Shell s{shell::Services{kOrigin, "/home/u/.local/share/com.quorvel.client", dialogs,
                                 [this](std::string_view url) -> core::Result<void> {
                                   opened.emplace_back(url);
                                   return {};
                                 }}};
  CallOrigin main{"main", kOrigin};
};

TEST_F(ShellFixture, AnswersTheFrameworkCallsTheInterfaceUses) {
  struct Case {
    std::string command, args;
    bool ok;
    std::string json;
  };
  // A refusal carries its message as a JSON string, hence the escaped quotes around each expected
  // text. A refused name and a refused argument differ only in that message.
  const Case cases[] = {
      {"plugin:app|version", "{}", true, "\"0.2.0\""},
      {"plugin:path|sep", "{}", true, "\"/\""},
      {"plugin:path|app_data_dir", "{}", true, "\"/home/u/.local/share/com.quorvel.client\""},
      {"plugin:opener|open_url", R"({"url":"https://shop.zindo.example/items/7"})", true, "null"},
      {"plugin:opener|open_url", R"({"url":"mailto:a@example.com"})", true, "null"},
      {"plugin:opener|open_url", R"({"url":"file:///etc/passwd"})", false,
       "\"Not allowed to open url file:///etc/passwd\""},
      {"plugin:opener|open_url", R"({"url":"/home/u/secret"})", false, "\"Not allowed to open url /home/u/secret\""},
      {"plugin:opener|open_url", R"({"url":7})", false,
       "\"invalid args `url` for plugin:opener|open_url: expected a string\""},
      // Outside the table: changing the window, opening a path, every deep-link operation.
      {"plugin:window|set_title", R"({"title":"x"})", false, "\"plugin:window|set_title not allowed\""},
      {"plugin:opener|open_path", R"({"path":"/"})", false, "\"plugin:opener|open_path not allowed\""},
      {"plugin:deep-link|get_current", "{}", false, "\"plugin:deep-link|get_current not allowed\""},
      {"plugin:deep-link|register", "{}", false, "\"plugin:deep-link|register not allowed\""},
      {"plugin:nothing|at_all", "{}", false, "\"plugin:nothing|at_all not allowed\""},
      // In the table, answered natively instead.
      {"plugin:window-state|save_window_state", "{}", false,
       "\"plugin:window-state|save_window_state is not supported by this program\""},
      {"plugin:app|version", "[1]", false, "\"invalid args for plugin:app|version: expected an object\""},
  };
  for (const auto& c : cases) {
    const auto r = call(s, main, c.command, c.args);
    EXPECT_EQ(r.ok, c.ok) << c.command << " " << c.args;
    EXPECT_EQ(r.json, c.json) << c.command << " " << c.args;
  }
  // The exact list, in order, shows that the refused URLs never reached the opener: three refused
  // open_url cases leave no trace between or after the two accepted ones.
  EXPECT_EQ(opened, (std::vector<std::string>{"https://shop.zindo.example/items/7", "mailto:a@example.com"}));
}

TEST_F(ShellFixture, RefusesOtherWindowsAndOtherOrigins) {
  // Each origin differs from the accepted one in a single respect. "null" is the text browsers
  // give for an opaque origin, and "mainx" would pass if the label were compared by prefix.
  for (const CallOrigin& from : {CallOrigin{"other", kOrigin}, CallOrigin{"main", "https://evil.example"},
                                 CallOrigin{"main", "null"}, CallOrigin{"mainx", kOrigin}}) {
    const auto r = call(s, from, "plugin:app|version");
    EXPECT_FALSE(r.ok) << from.window_label << " " << from.origin;
    EXPECT_EQ(r.json, "\"plugin:app|version not allowed\"");
  }
  // This lookup takes the operation's name alone; the window and origin play no part in it.
  EXPECT_TRUE(shell::operation_granted("plugin:dialog|open"));
  EXPECT_FALSE(shell::operation_granted("plugin:window|set_size"));
  EXPECT_FALSE(shell::Shell::is_framework_call("get_all_items"));  // the program's own commands are not checked here
}

TEST_F(ShellFixture, TheOpenDialogAnswersWithWhatTheUserPicked) {
  // Queued before the call, because the helper blocks until the dialog has its answer. The reply
  // is expected to be this same text, including the space in the second path.
  dialogs->post_answer(R"(["/a/b.zip","/c d/e.unitypackage"])");
  auto first = call(s, main, "plugin:dialog|open",
                    R"({"directory":false,"multiple":true,"filters":[{"name":"Archives","extensions":["zip"]}]})");
  EXPECT_TRUE(first.ok);
  EXPECT_EQ(first.json, R"(["/a/b.zip","/c d/e.unitypackage"])");

  // A dialog that opens before its answer waits for it.
  auto promise = std::make_shared<std::promise<platform::serve::Reply>>();
  auto future = promise->get_future();
  // Called directly and not through the helper, which would block here before the answer below
  // could be posted.
  s.call(main, "plugin:dialog|open", R"({"directory":true})",
         [promise](platform::serve::Reply r) { promise->set_value(r); });
  // A wait of zero only polls: timeout means that no reply has been given yet.
  EXPECT_EQ(future.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  dialogs->post_answer("null");
  EXPECT_EQ(future.get().json, "null");

  // No answer is queued, so this returns only because the wrong type is refused without waiting
  // for a dialog.
  const auto bad = call(s, main, "plugin:dialog|open", R"({"directory":"yes"})");
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.json, "\"invalid args `directory` for plugin:dialog|open: expected a boolean\"");
}

TEST(ShellWithoutWindow, TheTitleStepHasNoWindowToSet) {
  EXPECT_FALSE(shell::set_main_window_title("Quorvel v0.2.0"));
  std::string seen;
  shell::set_window_title_hook([&](std::string_view t) -> core::Result<void> {
    seen = t;
    return core::fail("the window is gone");
  });
  // The result has two layers: the outer one says whether a hook was there to run, the inner one
  // whether the hook succeeded. With a failing hook the outer is set and the inner is false; with
  // no hook, as above, the outer is empty.
  const auto titled = shell::set_main_window_title("Quorvel v0.2.0");
  ASSERT_TRUE(titled);
  EXPECT_FALSE(*titled);
  EXPECT_EQ(seen, "Quorvel v0.2.0");
  // The hook holds a reference to the local string and would otherwise stay installed after that
  // string is gone.
  shell::set_window_title_hook(nullptr);
}

TEST(ShellFolders, FollowTheItemDirectoryOfTheSharedPreference) {
  // Set before the folders are asked for, since the expected default paths lie under this
  // directory.
  setenv("XDG_DATA_HOME", "/home/u/.local/share", 1);
  runtime::Runtime rt{runtime::RuntimeOptions{1, 1}};
  auto app = std::make_shared<App>(rt);
  // A callable, not a list: it is kept and called again below, and each call must reflect the
  // state at that moment.
  const auto folders = shell::allowed_folders(app, "com.quorvel.client");
  // Before set-up: the default item directory.
  EXPECT_EQ(folders(), (std::vector<std::filesystem::path>{"/home/u/.local/share/com.quorvel.client/thumbnails",
                                                           "/home/u/.local/share/Quorvel"}));
  model::preference::Preference p;
  p.item_directory_path = "/mnt/library";
  auto shared = std::make_shared<runtime::AsyncMutex<model::preference::Preference>>(p);
  // The test keeps its own pointer to the same mutex, so it can change the preference after the
  // app has it.
  ASSERT_TRUE(app->state().place(shared));
  EXPECT_EQ(folders().back(), "/mnt/library");
  (*shared->try_lock())->item_directory_path = "/mnt/moved";  // a finished migration
  // The lock taken in the line before is a temporary that ends with its statement, so the
  // preference is free again when the folders are read.
  EXPECT_EQ(folders().back(), "/mnt/moved");
}

}  // namespace
