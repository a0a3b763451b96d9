// init_database on real files: what a start-up finds on disk and what it leaves there.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "database/database.h"
#include "database/tests/schema_fixture.h"
#include "database/tests/temp_dir.h"
#include "runtime/async.h"

namespace database {
namespace {

using testing::build_at;
using testing::open_file;
using testing::schema_objects;
using testing::TempDir;
using testing::version_rows;

// The path is taken by value so that the coroutine frame owns it while the start-up runs.
runtime::Awaitable<core::Result<sql::Pool>> init(std::filesystem::path path) { co_return co_await init_database(path); }

// A file that cannot be opened gives an empty string, not an error.
std::string file_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Open descriptors of this process that refer to the file.
int descriptors_on(const std::filesystem::path& file) {
  int n = 0;
  // The links under /proc/self/fd hold resolved paths, so the wanted path is resolved too before
  // comparing.
  const auto target = std::filesystem::weakly_canonical(file);
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    // With an error code, a descriptor that vanishes during the walk is passed over instead of
    // throwing.
    std::error_code ec;
    if (std::filesystem::read_symlink(fd.path(), ec) == target) ++n;
  }
  return n;
}

class InitDatabase : public ::testing::Test {
 protected:
  // Blocks the test thread until the start-up has finished, so the checks that follow see its
  // final result.
  core::Result<sql::Pool> run(const std::filesystem::path& path) { return runtime::block_on(rt_, init(path)); }
  runtime::Runtime rt_{{.workers = 2, .blocking_threads = 1}};
  TempDir dir_;
};

TEST_F(InitDatabase, FreshStartCreatesFoldersAndTheLatestSchema) {
  const auto file = dir_ / "a" / "b" / "data.db";
  auto pool = run(file);
  ASSERT_TRUE(pool) << pool.error();
  EXPECT_FALSE(pool->is_closed());
  EXPECT_EQ(pool->size(), 1u);
  // A separate connection reads the file, so the checks cover what was committed to disk and not
  // just the pool's own view.
  auto c = open_file(file);
  EXPECT_EQ(version_rows(c), std::vector<std::string>{"20260114"});
  EXPECT_EQ(schema_objects(c).size(), 36u);
}

TEST_F(InitDatabase, OlderFileIsUpgraded) {
  const auto file = dir_ / "data.db";
  build_at(file, 2);
  auto pool = run(file);
  ASSERT_TRUE(pool) << pool.error();
  auto c = open_file(file);
  // Comparing the whole list also proves that the old version row was replaced, not joined by a
  // second one.
  EXPECT_EQ(version_rows(c), std::vector<std::string>{"20260114"});
}

TEST_F(InitDatabase, CurrentFileOpensWithoutChange) {
  const auto file = dir_ / "data.db";
  build_at(file, 4);
  const auto before = file_bytes(file);
  // The returned pool is a temporary, gone before the bytes are read again. Comparing bytes also
  // catches a write that stores the same values, since SQLite's header counts changes.
  ASSERT_TRUE(run(file));
  EXPECT_EQ(file_bytes(file), before);
}

TEST_F(InitDatabase, FileThatIsNotADatabaseIsRefusedUntouched) {
  const auto file = dir_ / "data.db";
  // The stream is a temporary too, so the content is flushed and the file closed before the
  // start-up opens it.
  std::ofstream(file) << std::string(4096, 'x');
  const auto before = file_bytes(file);
  auto pool = run(file);
  ASSERT_FALSE(pool);
  EXPECT_EQ(pool.error(), "error returned from database: (code: 26) file is not a database");
  EXPECT_EQ(file_bytes(file), before);
  EXPECT_EQ(descriptors_on(file), 0);
}

TEST_F(InitDatabase, FolderInPlaceOfTheFileIsRefusedUntouched) {
  const auto file = dir_ / "data.db";
  std::filesystem::create_directory(file);
  auto pool = run(file);
  ASSERT_FALSE(pool);
  EXPECT_EQ(pool.error(), "error returned from database: (code: 14) unable to open database file");
  EXPECT_TRUE(std::filesystem::is_directory(file));
  // An empty folder shows that no journal or other stray file was created inside it.
  EXPECT_TRUE(std::filesystem::is_empty(file));
}

TEST_F(InitDatabase, FolderThatCannotBeCreatedGivesTheOsError) {
  // A plain file stands where a parent folder is needed, so creating "sub" fails with ENOTDIR. The
  // error comes from the file system, hence no database prefix in the text.
  std::ofstream(dir_ / "plain") << "x";
  auto pool = run(dir_ / "plain" / "sub" / "data.db");
  ASSERT_FALSE(pool);
  EXPECT_EQ(pool.error(), "Not a directory (os error 20)");
}

TEST_F(InitDatabase, BadStoredVersionClosesThePoolAndChangesNothing) {
  const auto file = dir_ / "data.db";
  build_at(file, 3);
  {
    auto c = open_file(file);
    // SQLite stores -1 without complaint; it fails only when the version is decoded. The inner
    // scope closes this connection before the snapshot and the descriptor count.
    ASSERT_TRUE(c.execute("UPDATE schema_version SET version = -1"));
  }
  const auto before = file_bytes(file);
  auto pool = run(file);
  ASSERT_FALSE(pool);
  EXPECT_EQ(pool.error(), "error occurred while decoding column 0: out of range integral type conversion attempted");
  EXPECT_EQ(file_bytes(file), before);
  EXPECT_EQ(descriptors_on(file), 0) << "the pool was not closed";
}

TEST_F(InitDatabase, FailedMigrationLeavesTheOldVersion) {
  const auto file = dir_ / "data.db";
  build_at(file, 2);
  {
    auto c = open_file(file);
    // Takes the name of a table the upgrade creates, which makes its CREATE TABLE fail.
    ASSERT_TRUE(c.execute("CREATE TABLE tos_agreements (x)"));
  }
  auto pool = run(file);
  ASSERT_FALSE(pool);
  EXPECT_EQ(pool.error(), "error returned from database: (code: 1) table tos_agreements already exists");
  // Counted before the file is reopened below, as that connection would hold a descriptor of its
  // own.
  EXPECT_EQ(descriptors_on(file), 0);
  auto c = open_file(file);
  EXPECT_EQ(version_rows(c), std::vector<std::string>{"20251110"});
  auto tables = c.fetch_one("SELECT count(*) FROM sqlite_schema WHERE name IN ('preferences', 'user_item_info')");
  // Zero means the failed upgrade left neither table behind.
  EXPECT_EQ(tables->get<int64_t>(0).value(), 0);
}

// Root may write any file, so a read-only file is tried by an unprivileged child process. No
// runtime threads exist in this process when it forks.
TEST(InitDatabaseReadOnly, ReadOnlyFileIsRefusedUntouched) {
  TempDir dir;
  const auto file = dir / "data.db";
  build_at(file, 4);
  // Others may enter the folder but not write to it, so the child can reach the file after
  // changing its user.
  chmod(dir.path().c_str(), 0755);
  chmod(file.c_str(), 0444);
  const auto before = file_bytes(file);

  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    close(pipe_fds[0]);
    // The group is changed first, because setgid would be refused once root is given up. Exit
    // status 2 reports a failed change to the parent.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    std::string text;
    {
      runtime::Runtime rt({.workers = 1, .blocking_threads = 1});
      auto pool = runtime::block_on(rt, init(file));
      text = pool ? "opened" : pool.error();
    }
    (void)!write(pipe_fds[1], text.data(), text.size());
    // Leaves without running the exit handlers or flushing the buffers copied from the parent. No
    // destructors run either, which is why the runtime has its own scope above.
    _exit(0);
  }
  // While the parent holds a write end, read would never report the end of the data.
  close(pipe_fds[1]);
  std::string text;
  char buf[512];
  // The pipe is drained before waitpid, so a child blocked on a full pipe cannot leave both
  // waiting.
  for (ssize_t n; (n = read(pipe_fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  close(pipe_fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(text, "error returned from database: (code: 8) attempt to write a readonly database");
  EXPECT_EQ(file_bytes(file), before);
}

}  // namespace
}  // namespace database
