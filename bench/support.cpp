/*
 * Prepares databases, files and child processes for the benchmarks and times the children. Library
 * builds a migrated, filled database in its own folder, and the sqlite3 timings put their scripts
 * in that folder and run the tool on that file. Programs are started through spawn_process, and
 * its caller must then wait for the pid, either with wait_process or, where processor time is
 * wanted, with wait4. Set-up failures are thrown as runtime_error, while a timed launch that exits
 * badly skips its benchmark.
 */
#include "bench/support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "database/schema/schema.h"
#include "testing/temp_dir.h"

// POSIX leaves this declaration to the program. spawn_process passes it on when the caller gives
// no environment.
extern char** environ;

namespace bench {

namespace fs = std::filesystem;
namespace sql = database::sql;

Library::Library(const Fill& fill, After after) {
  folder = testing_support::make_temp_dir("quorvel-bench");
  file = folder / "data.db";
  auto c = sql::Connection::open({.filename = file});
  if (!c) throw std::runtime_error(c.error());
  connection = std::move(*c);
  if (auto r = database::schema::migrate(connection); !r) throw std::runtime_error(r.error());
  // Runs after the migration, so the filling code finds the finished schema.
  fill(connection);
  if (after == After::Keep) return;
  // Closed before anything else opens the file, so it is left as a finished run leaves it.
  connection = sql::Connection();
  if (after == After::Close) return;
  auto reopened = sql::Connection::open({.filename = file});
  if (!reopened) throw std::runtime_error(reopened.error());
  connection = std::move(*reopened);
}

// The connection is closed first, so SQLite no longer uses the file when its folder goes. The
// error code overload keeps a failed removal from throwing out of a destructor.
Library::~Library() {
  connection.close();
  std::error_code ec;
  fs::remove_all(folder, ec);
}

std::string with_catalogue(std::string_view rows) {
  // The sub categories are spread over the three parents by 1 + i % 3: number 1 goes to parent 2,
  // number 2 to parent 3 and number 3 to parent 1.
  std::string script = R"(
    BEGIN;
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100)
      INSERT INTO shops SELECT 'shop' || i, 'Shop ' || i, NULL FROM n;
    INSERT INTO parent_categories (name) VALUES ('3D'), ('Audio'), ('Images');
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30)
      INSERT INTO sub_categories SELECT i, 'Sub ' || i, 1 + i % 3 FROM n;
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50)
      INSERT INTO zindo_tags SELECT 'tag' || i FROM n;)";
  // The rows land inside the open transaction, so they must end with their own semicolon and must
  // not begin or commit one themselves.
  script.append(rows);
  script.append("\n    COMMIT;\n");
  return script;
}

void execute(sql::Connection& c, std::string_view text, std::span<const sql::Value> params) {
  if (auto r = c.execute(text, params); !r) throw std::runtime_error(r.error());
}

// The file actions run in the child in the order they are added here. A duplicated descriptor
// loses its close-on-exec flag, so a pipe opened with O_CLOEXEC reaches the child only as
// descriptor 2 or 3.
pid_t spawn_process(std::vector<std::string> args, const Spawn& how) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!how.input.empty()) posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, how.input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  if (how.error_fd >= 0)
    posix_spawn_file_actions_adddup2(&actions, how.error_fd, STDERR_FILENO);
  else
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  if (how.fd3 >= 0) posix_spawn_file_actions_adddup2(&actions, how.fd3, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  if (how.own_group) {
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group whose id is the child's own pid.
    posix_spawnattr_setpgroup(&attr, 0);
  }
  // The spawn call wants pointers to mutable characters, and how is const, hence a copy. The
  // strings must stay unchanged until the call returns.
  std::vector<std::string> env = how.env;
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  // An error comes back as the return value and not through errno. With no environment given, envp
  // holds just its terminator, which would start the child with no variables at all, so environ is
  // passed instead.
  if (posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), how.env.empty() ? environ : envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return pid;
}

namespace {
double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }
}  // namespace

double process_cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(in, stat);
  // The fields after the command's name, which is in parentheses and may hold blanks: utime and
  // stime are the 14th and 15th of the line, the 12th and 13th after the name.
  const std::size_t after = stat.rfind(')');
  if (after == std::string::npos) throw std::runtime_error("no /proc/" + std::to_string(pid) + "/stat");
  std::istringstream fields(stat.substr(after + 2));
  std::string field;
  double ticks = 0;
  // Skips the first 11 fields and adds the next two. With 150 and 50 ticks at 100 ticks a second
  // the answer is 2.0 seconds.
  for (int i = 1; i <= 13 && fields >> field; ++i)
    if (i >= 12) ticks += std::stod(field);
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

int wait_process(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  // An exit code of 3 gives 3; a process ended by SIGKILL, signal 9, gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

Launch time_launch(std::vector<std::string> args, const Spawn& how) {
  const auto begun = std::chrono::steady_clock::now();
  // The arguments are copied into the call, so args[0] is still there for the message below.
  const pid_t pid = spawn_process(args, how);
  if (pid <= 0) throw std::runtime_error("cannot start " + args[0]);
  const int status = wait_process(pid);
  return {status, std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count()};
}

void time_launches(benchmark::State& state, const std::vector<std::string>& args, const Spawn& how,
                   const char* failure) {
  for (auto _ : state) {
    const Launch launch = time_launch(args, how);
    if (launch.status != 0) {
      state.SkipWithError(failure);
      break;
    }
    // Takes effect only for a benchmark registered with UseManualTime.
    state.SetIterationTime(launch.seconds);
  }
}

void run_process(std::vector<std::string> args, const fs::path& input) {
  const pid_t pid = spawn_process(args, {.input = input});
  if (pid <= 0) throw std::runtime_error("spawn");
  if (wait_process(pid) != 0) throw std::runtime_error("process failed: " + args[0]);
}

namespace {

// `x` is the statement's text, or "-- TRIGGER name" when a trigger body starts (the handle then
// still shows the outer statement, which is recorded already).
int on_statement(unsigned, void* out, void* stmt, void* x) {
  if (x != nullptr && std::string_view(static_cast<const char*>(x)).starts_with("--")) return 0;
  // The expanded text has the bound values written in, so the script can run without parameters.
  // It is null when SQLite cannot build it, for example for lack of memory, and the statement is
  // then left out. The caller owns the text and frees it with sqlite3_free.
  char* expanded = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(stmt));
  if (expanded == nullptr) return 0;
  static_cast<std::string*>(out)->append(expanded).append(";\n");
  sqlite3_free(expanded);
  return 0;
}

// The call really runs on the library's connection, so what it writes is in the database before
// the tool replays the script. The trace holds the address of the local string and is removed
// before that string is returned.
std::string recorded_script(sql::Connection& c, const std::function<void(sql::Connection&)>& call) {
  std::string script;
  sqlite3_trace_v2(c.handle(), SQLITE_TRACE_STMT, &on_statement, &script);
  call(c);
  sqlite3_trace_v2(c.handle(), 0, nullptr, nullptr);
  return script;
}

}  // namespace

fs::path write_script(const Library& lib, const std::string& name, const std::string& text) {
  const fs::path path = lib.folder / name;
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before any child reads it.
  std::ofstream(path) << text;
  return path;
}

void time_sqlite_cli(benchmark::State& state, const Library& lib, const fs::path& script) {
  double cpu = 0;
  for (auto _ : state) {
    const pid_t pid = spawn_process({"sqlite3", lib.file.string()}, {.input = script});
    if (pid <= 0) throw std::runtime_error("spawn");
    int status = 0;
    rusage usage{};
    // wait4 reaps the child and reports the usage of that child, which waitpid does not.
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      throw std::runtime_error("process failed: sqlite3");
    cpu += seconds(usage.ru_utime) + seconds(usage.ru_stime);
  }
  // The guard avoids a division by zero when no iteration ran. A total of 0.5 s over 100
  // iterations gives 5 ms.
  if (state.iterations() > 0) state.counters["cpu_ms"] = cpu * 1e3 / static_cast<double>(state.iterations());
}

void time_sqlite_cli_recorded(benchmark::State& state, Library& lib, const std::string& name,
                              const std::function<void(sql::Connection&)>& call) {
  // The recording is an argument, so it is finished before the timed loop starts.
  time_sqlite_cli(state, lib, write_script(lib, name, recorded_script(lib.connection, call)));
}

void time_sqlite_cli_start_only(benchmark::State& state, const Library& lib) {
  time_sqlite_cli(state, lib, write_script(lib, "start.sql", "SELECT 1;\n"));
}

void write_bytes(const fs::path& path, std::size_t size, unsigned seed) {
  constexpr std::size_t kBlock = 1u << 20;
  // Generated once and shared by all files. The unsigned arithmetic wraps by design, and the shift
  // takes higher bits because the low bits of such a generator repeat quickly.
  static const std::vector<char> pattern = [] {
    std::vector<char> b(kBlock);
    unsigned x = 12345;
    for (auto& c : b) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 16);
    return b;
  }();
  std::vector<char> block = pattern;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("open: " + path.string());
  for (std::size_t written = 0; written < size;) {
    // The last block may be short: 2.5 MiB is written as 1, 1 and 0.5 MiB. A size of 0 leaves an
    // empty file.
    const std::size_t n = std::min(size - written, block.size());
    // A block shorter than the seed gets only as many seed bytes as fit, and the offset is added
    // only where seed and offset both fit. A short write counts as a failure.
    std::memcpy(block.data(), &seed, std::min(n, sizeof seed));
    if (n >= sizeof seed + sizeof written) std::memcpy(block.data() + sizeof seed, &written, sizeof written);
    if (::write(fd, block.data(), n) != static_cast<ssize_t>(n)) {
      ::close(fd);
      throw std::runtime_error("write: " + path.string());
    }
    written += n;
  }
  ::close(fd);
}

void make_tree(const fs::path& root, std::string_view folder_prefix, int folders, int files_per_folder,
               std::size_t size) {
  // Counts on across folders: two folders of three files use seeds 1 to 6, and every run produces
  // the same contents.
  unsigned seed = 0;
  for (int f = 0; f < folders; ++f) {
    const fs::path folder = root / (std::string(folder_prefix) + std::to_string(f));
    fs::create_directories(folder);
    for (int i = 0; i < files_per_folder; ++i)
      write_bytes(folder / ("file" + std::to_string(i) + ".dat"), size, ++seed);
  }
}

double now_ms() {
  // The clock's starting point is arbitrary, so only the difference of two calls means anything.
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace bench
