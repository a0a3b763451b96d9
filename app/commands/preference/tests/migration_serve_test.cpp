// Moving the item directory over IPC, on the real program in serve mode with real trees: the
// refusals, a whole move with its progress, failures, a cancel halfway, a failed removal of the
// old tree, and a kill -9 at any moment followed by a restart.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "app/commands/tests/serve_fixture.h"
#include "database/path_blob.h"
#include "file/migration/move_tree.h"

namespace app::commands::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Tree = std::map<std::string, std::string>;  // relative path -> content ("/" for a folder)

constexpr const char* kTarget = "quorvel_client_lib::commands::preference::item_dir";

void write(const fs::path& file, std::string_view bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

Tree snapshot(const fs::path& root) {
  Tree tree;
  if (!fs::exists(root)) return tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = fs::relative(it->path(), root).string();
    if (it->is_directory()) {
      tree[rel] = "/";
      continue;
    }
    if (!it->is_regular_file()) {
      tree[rel] = "|";  // a pipe: never opened, it would wait for a writer
      continue;
    }
    std::ifstream in(it->path(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    tree[rel] = s.str();
  }
  return tree;
}

// Sets or clears the immutable flag: then not even root can remove the entry.
bool set_immutable(const fs::path& path, bool on) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

class Migration : public ServeTest {
 protected:
  void SetUp() override {
    ServeTest::SetUp();
    if (HasFatalFailure()) return;
    fs::create_directories(current());
    use(current());
  }
  void TearDown() override {
    for (const auto& p : immutable_) set_immutable(p, false);
    ServeTest::TearDown();
  }
  void use(const fs::path& path) {
    ASSERT_EQ(call("change_item_directory_path_without_migration", {{"newItemDirectoryPath", path.string()}}),
              ok("null"));
  }
  fs::path current() const { return home_.root() / "old" / "Items"; }
  fs::path target() const { return home_.root() / "new" / "deep" / "Items"; }
  std::string migrate(const fs::path& to) {
    return call("migrate_item_directory_path", {{"newItemDirectoryPath", to.string()}});
  }
  uint64_t start(const fs::path& to) {
    auto started = answer("migrate_item_directory_path", {{"newItemDirectoryPath", to.string()}});
    EXPECT_EQ(started["status"], "ok") << started.dump();
    return started["data"].is_number() ? started["data"].get<uint64_t>() : 0;
  }
  std::string finish(uint64_t id) {
    std::string out = answer("wait_for_task_completion", {{"id", id}})["data"].get<std::string>();
    auto error = answer("get_task_error", {{"id", id}});
    if (!error["data"].is_null()) out += ": " + error["data"].get<std::string>();
    return out;
  }
  std::string shared_path() { return answer("get_preference")["data"]["item_directory_path"].get<std::string>(); }
  std::string stored_path() {
    auto row = db_.fetch_optional("SELECT item_directory_path FROM preferences ORDER BY id DESC LIMIT 1");
    if (!row || !*row) return "";
    return ::database::preference::path_from_blob(*(*row)->get<::database::sql::Bytes>(0)).string();
  }
  std::vector<nlohmann::json> progress_events() {
    std::vector<nlohmann::json> out;
    for (const auto& e : program_->events())
      if (e.name == "progress-event") out.push_back(nlohmann::json::parse(e.data));
    return out;
  }
  // Many small files and a few large ones, so that a copy takes a while.
  Tree fill_large(const fs::path& root, int folders, int files_per_folder) {
    for (int f = 0; f < folders; ++f)
      for (int i = 0; i < files_per_folder; ++i)
        write(root / ("item" + std::to_string(f)) / ("file" + std::to_string(i) + ".txt"),
              std::string(512 + i, static_cast<char>('a' + f % 26)));
    write(root / "big.bin", std::string(8 << 20, 'b'));
    return snapshot(root);
  }
  void restart() {
    std::string failure;
    program_ = testing_support::ServeProcess::start(home_, {}, &failure);
    ASSERT_TRUE(program_) << failure;
  }
  std::vector<fs::path> immutable_;
};

TEST_F(Migration, RefusesTargetsThatCannotTakeTheTree) {
  write(current() / "a.txt", "a");
  write(home_.root() / "file.bin", "f");
  write(home_.root() / "full" / ".hidden", "");
  struct Case {
    fs::path to;
    const char* refusal;
  };
  for (const Case& c : std::initializer_list<Case>{
           {current(), "New item directory path cannot be a parent of current item directory path."},
           {current().string() + "/", "New item directory path cannot be a parent of current item directory path."},
           {home_.root() / "old", "New item directory path cannot be a parent of current item directory path."},
           {current() / "inner", "New item directory path cannot be a child of current item directory path."},
           {home_.root() / "file.bin", "New item directory path already exists and is not a directory."},
           {home_.root() / "full", "New item directory path already exists and is not empty."},
           // Where a relative path points depends on the folder each later start runs in.
           {"Items", "New item directory path must be an absolute path."},
           {"new/Items", "New item directory path must be an absolute path."},
           {"./Items", "New item directory path must be an absolute path."},
           {"", "New item directory path must be an absolute path."},
           {home_.root() / "new" / ".." / "Items", "New item directory path must not contain \"..\"."},
           {"/", "New item directory path cannot be the root directory."},
       }) {
    SCOPED_TRACE(c.to.string());
    EXPECT_EQ(migrate(c.to), error(c.refusal));
    EXPECT_TRUE(logged(kTarget, c.refusal));
  }
  EXPECT_EQ(snapshot(current()), (Tree{{"a.txt", "a"}}));
  EXPECT_FALSE(fs::exists(current() / "inner"));
  EXPECT_FALSE(fs::exists(home_.root() / "new"));
  EXPECT_EQ(shared_path(), current().string());
  EXPECT_EQ(stored_path(), current().string());
}

TEST_F(Migration, MovesEveryFileWithProgressThenStoresTheNewPath) {
  write(current() / "sub" / "one.txt", "1");
  write(current() / "sub" / "two.txt", "22");
  const Tree before = snapshot(current());

  EXPECT_EQ(finish(start(target())), "Completed");
  EXPECT_EQ(snapshot(target()), before);
  EXPECT_FALSE(fs::exists(current()));
  EXPECT_EQ(shared_path(), target().string());
  EXPECT_EQ(stored_path(), target().string());

  auto events = progress_events();
  ASSERT_FALSE(events.empty());
  ASSERT_LE(events.size(), 3u);
  double last = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const double pct = events[i]["percentage"].get<double>();
    EXPECT_GE(pct, last);
    last = pct;
    const std::string message = events[i]["message"].get<std::string>();
    if (i < 2 && events.size() == 3) {
      EXPECT_TRUE(message.ends_with(".txt")) << message;
    }
  }
  EXPECT_DOUBLE_EQ(last, 100.0);
  EXPECT_EQ(events.back()["message"], (current() / "sub").string());
  // A fraction widened from single precision, as the interface shows it.
  // Fractions widened from single precision; the count may run ahead of the entry named.
  for (const auto& e : events)
    EXPECT_TRUE(e["percentage"].dump() == "33.33333432674408" || e["percentage"].dump() == "66.66666865348816" ||
                e["percentage"].dump() == "100.0")
        << e.dump();

  // The next start reads the new path.
  ASSERT_EQ(program_->stop(), 0);
  restart();
  EXPECT_EQ(shared_path(), target().string());
}

TEST_F(Migration, AnEmptyTreeMovesWithoutProgressEvents) {
  EXPECT_EQ(finish(start(target())), "Completed");
  EXPECT_TRUE(progress_events().empty());
  EXPECT_FALSE(fs::exists(current()));
  EXPECT_TRUE(fs::is_directory(target()));
  EXPECT_EQ(shared_path(), target().string());
}

TEST_F(Migration, AMissingTreeFailsAndLeavesNothingBehind) {
  fs::remove(current());
  EXPECT_EQ(finish(start(target())), "Failed: Source path does not exist");
  EXPECT_TRUE(logged(kTarget, "Failed to copy directory: Source path does not exist"));
  EXPECT_FALSE(fs::exists(home_.root() / "new"));
  EXPECT_EQ(shared_path(), current().string());
}

TEST_F(Migration, AFailedCopyRemovesOnlyWhatTheMoveMade) {
  write(current() / "a" / "one.txt", "1");
  ASSERT_EQ(::mkfifo((current() / "a" / "pipe").c_str(), 0600), 0);
  const Tree before = snapshot(current());
  const fs::path existing = home_.root() / "chosen";
  fs::create_directories(existing);

  const std::string ended = finish(start(existing));
  EXPECT_TRUE(ended.starts_with("Failed: Failed to copy directory: Failed to copy file: ")) << ended;
  EXPECT_TRUE(logged_starting(kTarget, "Failed to copy directory: Failed to copy directory: "));
  EXPECT_EQ(snapshot(current()), before);
  // The chosen folder was there before the move: it stays, empty.
  EXPECT_TRUE(fs::is_directory(existing));
  EXPECT_TRUE(fs::is_empty(existing));
  EXPECT_EQ(shared_path(), current().string());
  EXPECT_EQ(stored_path(), current().string());
}

// The new path cannot be stored: the complete copy goes again, whether the move made the folder
// or found it empty, and the old tree stays whole and in use. Once the store works the move does.
TEST_F(Migration, AFailedPreferenceWriteRemovesTheCopyAndKeepsTheOldTreeInUse) {
  write(current() / "a" / "one.txt", "1");
  write(current() / "b" / "c" / "two.txt", "22");
  const Tree before = snapshot(current());
  const fs::path chosen = home_.root() / "chosen";
  fs::create_directories(chosen);
  struct Case {
    const char* what;
    fs::path to;
    fs::path made;  // the highest folder the move makes: gone again afterwards
  };
  for (const Case& c :
       {Case{"a missing folder", target(), home_.root() / "new"}, Case{"an empty folder", chosen, {}}}) {
    SCOPED_TRACE(c.what);
    fail_writes("BEFORE INSERT ON preferences");
    const std::string ended = finish(start(c.to));
    EXPECT_EQ(ended, std::string("Failed: Failed to set preference: ") + kInjected);
    EXPECT_TRUE(logged_starting(kTarget, "Failed to set preference: "));
    EXPECT_EQ(snapshot(current()), before);
    EXPECT_EQ(shared_path(), current().string());
    EXPECT_EQ(stored_path(), current().string());
    if (c.made.empty()) {
      EXPECT_TRUE(fs::is_directory(c.to));
      EXPECT_TRUE(fs::is_empty(c.to));
    } else {
      EXPECT_FALSE(fs::exists(c.made));
    }
  }
  stop_failing();
  EXPECT_EQ(finish(start(chosen)), "Completed");
  EXPECT_EQ(snapshot(chosen), before);
  EXPECT_FALSE(fs::exists(current()));
  EXPECT_EQ(stored_path(), chosen.string());
}

TEST_F(Migration, ACancelDuringTheCopyLeavesTheOldTreeInUse) {
  const Tree before = fill_large(current(), 20, 200);
  const uint64_t id = start(target());
  ASSERT_TRUE(program_->wait_for_event("progress-event", 60s));
  EXPECT_EQ(call("cancel_task_request", {{"id", id}}), ok("\"Cancelled\""));
  EXPECT_EQ(finish(id), "Cancelled");
  EXPECT_EQ(snapshot(current()), before);
  EXPECT_FALSE(fs::exists(home_.root() / "new"));
  EXPECT_EQ(shared_path(), current().string());
  EXPECT_EQ(stored_path(), current().string());
}

TEST_F(Migration, ACancelOnceTheCopyIsCompleteChangesNothingOfTheMove) {
  const Tree before = fill_large(current(), 20, 200);
  const uint64_t id = start(target());
  // The new path is committed before the old tree goes, which takes a while for this many files.
  testing_support::wait_until([&] { return stored_path() == target().string(); }, testing_support::kHangBudget, 1ms);
  ASSERT_EQ(stored_path(), target().string());
  call("cancel_task_request", {{"id", id}});
  EXPECT_EQ(finish(id), "Completed");
  EXPECT_EQ(snapshot(target()), before);
  EXPECT_FALSE(fs::exists(current()));
  EXPECT_EQ(shared_path(), target().string());
}

TEST_F(Migration, AFailedRemovalKeepsTheOldTreeAndSaysSo) {
  write(current() / "a" / "one.txt", "1");
  write(current() / "b" / "stuck.txt", "s");
  const Tree before = snapshot(current());
  if (!set_immutable(current() / "b" / "stuck.txt", true)) GTEST_SKIP() << "no immutable flag on this file system";
  immutable_.push_back(current() / "b" / "stuck.txt");

  const std::string ended = finish(start(target()));
  EXPECT_TRUE(ended.starts_with("Failed: Failed to remove old item directory: ")) << ended;
  EXPECT_TRUE(logged_starting(kTarget, "Failed to remove old item directory: "));
  // The move itself is done: the new tree is complete and in use; what could not go is still there.
  EXPECT_EQ(snapshot(target()), before);
  EXPECT_EQ(shared_path(), target().string());
  EXPECT_EQ(stored_path(), target().string());
  EXPECT_EQ(snapshot(current() / "b"), (Tree{{"stuck.txt", "s"}}));
}

// A kill at any moment of the move: after the restart the stored path names a complete tree.
TEST_F(Migration, AKillAtAnyMomentLosesNoFile) {
  const Tree before = fill_large(current(), 20, 200);
  enum class Moment { DuringCopy, AfterCommit };
  for (Moment moment : {Moment::DuringCopy, Moment::AfterCommit}) {
    SCOPED_TRACE(moment == Moment::DuringCopy ? "during the copy" : "after the commit");
    const fs::path from = fs::path(shared_path());
    const fs::path to = moment == Moment::DuringCopy ? home_.root() / "k1" / "Items" : home_.root() / "k2" / "Items";
    start(to);
    if (moment == Moment::DuringCopy) {
      ASSERT_TRUE(program_->wait_for_event("progress-event", 60s));
    } else {
      testing_support::wait_until([&] { return stored_path() == to.string(); }, testing_support::kHangBudget, 1ms);
      ASSERT_EQ(stored_path(), to.string());
    }
    ::kill(program_->pid(), SIGKILL);
    program_->stop();
    restart();
    const fs::path named = fs::path(shared_path());
    EXPECT_EQ(named, moment == Moment::DuringCopy ? from : to);
    EXPECT_EQ(snapshot(named), before);
    if (moment != Moment::DuringCopy) continue;

    // The partial copy is known for the move's own: the folder counts as free, and moving there
    // again clears it first and completes.
    ASSERT_TRUE(fs::exists(to / ::file::migration::kIncompleteCopyMarker));
    EXPECT_EQ(call("is_valid_path_for_new_item_directory", {{"path", to.string()}, {"setupMode", false}}),
              ok("\"Valid\""));
    EXPECT_EQ(finish(start(to)), "Completed");
    EXPECT_EQ(snapshot(to), before);
    EXPECT_FALSE(fs::exists(from));
    EXPECT_EQ(shared_path(), to.string());
    const std::string cleared = "file::migration::move_tree: Removed the incomplete copy of an interrupted move: ";
    EXPECT_NE(program_->stderr_text().find(cleared + to.string()), std::string::npos);
  }
}

// A kill once the copy is complete but while the new path cannot yet be stored (this test holds
// the database's write lock, so the store waits): the old path stays, and the complete copy is
// still known for the move's own, so the same move clears it and completes.
TEST_F(Migration, AKillBetweenTheCopyAndTheStoreLeavesACopyTheSameMoveClears) {
  write(current() / "a" / "one.txt", "1");
  write(current() / "b" / "c" / "two.txt", "22");
  write(current() / "three.txt", "333");
  const Tree before = snapshot(current());
  const std::string marker = ::file::migration::kIncompleteCopyMarker;
  auto copied = [&] {
    Tree made = snapshot(target());
    made.erase(marker);
    return made == before;
  };

  exec("BEGIN IMMEDIATE");
  start(target());
  ASSERT_TRUE(testing_support::wait_until(
      [&] {
        auto events = progress_events();
        return !events.empty() && events.back()["percentage"].get<double>() == 100.0 && copied();
      },
      testing_support::kHangBudget, 5ms));
  ::kill(program_->pid(), SIGKILL);
  program_->stop();
  exec("ROLLBACK");
  restart();

  EXPECT_EQ(shared_path(), current().string());
  EXPECT_EQ(stored_path(), current().string());
  EXPECT_EQ(snapshot(current()), before);
  EXPECT_EQ(call("is_valid_path_for_new_item_directory", {{"path", target().string()}, {"setupMode", false}}),
            ok("\"Valid\""));
  EXPECT_EQ(finish(start(target())), "Completed");
  EXPECT_EQ(snapshot(target()), before);
  EXPECT_FALSE(fs::exists(current()));
  EXPECT_EQ(stored_path(), target().string());
}

// A kill after the store but before the marker went leaves the marker in the folder in use: the
// next start removes it, and nothing else. A file of that name that no move wrote stays.
TEST_F(Migration, TheNextStartRemovesTheMarkerOfAFinishedMove) {
  write(current() / "a" / "one.txt", "1");
  const std::string marker = ::file::migration::kIncompleteCopyMarker;
  struct Case {
    const char* what;
    std::string text;
    bool removed;
  };
  for (const Case& c :
       {Case{"a move's marker", (home_.root() / "before").string(), true},
        Case{"a marker naming this folder", current().string(), false}, Case{"a user's file", "notes", false}}) {
    SCOPED_TRACE(c.what);
    write(current() / marker, c.text);
    ASSERT_EQ(program_->stop(), 0);
    restart();
    EXPECT_EQ(shared_path(), current().string());
    EXPECT_EQ(fs::exists(current() / marker), !c.removed);
    EXPECT_EQ(snapshot(current() / "a"), (Tree{{"one.txt", "1"}}));
  }
}

// A folder that holds anything besides what an interrupted move copied there is not the move's
// to clear: it is refused as not empty, and nothing in it or in the current folder is touched.
TEST_F(Migration, APartialCopyWithAnythingElseInItIsLeftAlone) {
  write(current() / "a" / "one.txt", "11111");
  write(current() / "b" / "two.txt", "2");
  const Tree before = snapshot(current());
  const std::string marker = ::file::migration::kIncompleteCopyMarker;
  struct Case {
    const char* what;
    Tree partial;       // besides the marker
    std::string names;  // the marker's text
  };
  const std::string source = current().string();
  const std::vector<Case> cases{
      {"a file of the user's", {{"a", "/"}, {"a/one.txt", "11"}, {"mine.txt", "mine"}}, source},
      {"a file larger than its original", {{"a", "/"}, {"a/one.txt", "1111111"}}, source},
      {"a folder where the source has a file", {{"a", "/"}, {"a/one.txt", "/"}}, source},
      {"the copy of another folder", {{"a", "/"}, {"a/one.txt", "11"}}, (home_.root() / "other").string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path to = home_.root() / "partial";
    fs::remove_all(to);
    fs::create_directories(to);
    for (const auto& [name, content] : c.partial) {
      if (content == "/")
        fs::create_directories(to / name);
      else
        write(to / name, content);
    }
    write(to / marker, c.names);
    const Tree left = snapshot(to);
    EXPECT_EQ(migrate(to), error("New item directory path already exists and is not empty."));
    EXPECT_EQ(call("is_valid_path_for_new_item_directory", {{"path", to.string()}, {"setupMode", false}}),
              ok("\"NotEmpty\""));
    EXPECT_EQ(snapshot(to), left);
    EXPECT_EQ(snapshot(current()), before);
  }
  // The same partial copy with nothing else in it is cleared by the move.
  const fs::path to = home_.root() / "partial";
  fs::remove_all(to);
  write(to / "a" / "one.txt", "11");
  write(to / marker, source);
  EXPECT_EQ(finish(start(to)), "Completed");
  EXPECT_EQ(snapshot(to), before);
  EXPECT_EQ(shared_path(), to.string());
}

}  // namespace
}  // namespace app::commands::testing
