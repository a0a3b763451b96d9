#pragma once
// What the benchmarks share: a migrated data.db in a temporary folder, the sqlite3 command-line
// tool timed on the same file as the reference, the file trees of the file and migration
// benchmarks, and programs started and launches timed from start to end.
#include <benchmark/benchmark.h>

#include <sys/types.h>

#include <cstddef>

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "database/sql/connection.h"

namespace bench {

// A fresh temporary folder holding data.db, migrated and filled; the folder goes with the object.
struct Library {
  // What becomes of the connection that migrated and filled the file.
  enum class After {
    Keep,    // the benchmark reads through it
    Reopen,  // closed, then a fresh one opened (no page cache left from the filling)
    Close,   // closed; the benchmark opens the file itself
  };
  using Fill = std::function<void(database::sql::Connection&)>;

  Library(const Fill& fill, After after);
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  std::filesystem::path folder;
  std::filesystem::path file;
  database::sql::Connection connection;
};

// `rows` in one transaction after the marketplace catalogue they refer to: shops "shop1".."shop100",
// parent categories 1-3, sub categories 1-30 and tags "tag1".."tag50".
std::string with_catalogue(std::string_view rows);

// Runs `sql` for set-up; an error ends the run.
void execute(database::sql::Connection& c, std::string_view sql, std::span<const database::sql::Value> params = {});

// How `spawn_process` starts a program. Standard output always goes to /dev/null.
struct Spawn {
  std::vector<std::string> env;               // the whole environment; this process's when empty
  std::filesystem::path input = "/dev/null";  // standard input; inherited when empty
  int error_fd = -1;                          // standard error; /dev/null when negative
  int fd3 = -1;                               // descriptor 3 of the child, when given
  bool own_group = false;                     // a process group of its own, so kill(-pid) reaches its children
};

// Starts `args` (the program looked up on PATH unless it names a path); answers its pid, or -1.
pid_t spawn_process(std::vector<std::string> args, const Spawn& how = {});

// The processor time `pid` has used so far, user and system, every thread of it (to the clock's
// tick, 10 ms: a benchmark takes the difference over many calls).
double process_cpu_seconds(pid_t pid);

// Waits for `pid` to end; answers its exit code, or 128 + the signal that ended it.
int wait_process(pid_t pid);

// One launch timed from its start until it has ended. A launch that cannot start ends the run.
struct Launch {
  int status = 0;
  double seconds = 0;
};
Launch time_launch(std::vector<std::string> args, const Spawn& how = {});

// Times one launch of `args` an iteration (manual time: the launch alone); a launch that does not
// exit 0 skips the benchmark with `failure`.
void time_launches(benchmark::State& state, const std::vector<std::string>& args, const Spawn& how,
                   const char* failure);

// Starts `args` (the program looked up on PATH) with standard input from `input` (inherited when
// empty) and standard output and error sent to /dev/null, and waits; a failure ends the run.
void run_process(std::vector<std::string> args, const std::filesystem::path& input = {});

// Writes `text` as `name` in the library's folder.
std::filesystem::path write_script(const Library& lib, const std::string& name, const std::string& text);

// Times `sqlite3 data.db < script`, one whole process an iteration; the counter "cpu_ms" is its
// processor time (user and system) a run.
void time_sqlite_cli(benchmark::State& state, const Library& lib, const std::filesystem::path& script);

// The same with the statements `call` starts on the library's connection (trigger bodies left out,
// bound values written in) as the script, saved as `name`.
void time_sqlite_cli_recorded(benchmark::State& state, Library& lib, const std::string& name,
                              const std::function<void(database::sql::Connection&)>& call);

// The tool's bare start-up on the same file ("SELECT 1;"), which the figures above include.
void time_sqlite_cli_start_only(benchmark::State& state, const Library& lib);

// Writes `size` pseudo-random bytes; each block of 1 MiB starts with the file's seed and its offset,
// so that no two files or blocks are alike. A failure ends the run.
void write_bytes(const std::filesystem::path& path, std::size_t size, unsigned seed);

// `folders` folders "<folder_prefix>0", "<folder_prefix>1"... under `root`, each holding
// `files_per_folder` files "file0.dat", "file1.dat"... of `size` bytes, every file with a seed of
// its own.
void make_tree(const std::filesystem::path& root, std::string_view folder_prefix, int folders, int files_per_folder,
               std::size_t size);

// A steady clock in milliseconds, for steps timed by hand.
double now_ms();

}  // namespace bench
