// The desktop shell: start to the page's load-finished and memory (PSS summed over the program
// and its web, network and sandbox processes) for the real program, side by side with a bare
// WebKitGTK window that loads a static page from a custom scheme; and the per-request
// decompression of the largest embedded script. Both windows run under an Xvfb of their own.
//
//   build/release/bench/shell_bench --benchmark_repetitions=7 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench/support.h"
#include "platform/assets.h"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The Xvfb both windows use, started once.
const std::string& display() {
  // An empty name means that no display came up; run_window tests for it before it starts
  // anything.
  static const std::string name = [] {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return std::string();
    // Xvfb writes the display number it picked to descriptor 3, which is the pipe's write end in
    // the child. The pid is static so that the exit handler, which can capture nothing, can still
    // reach it.
    static pid_t xvfb =
        bench::spawn_process({"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp"},
                             {.env = {"PATH=/usr/bin:/bin"}, .fd3 = fds[1], .own_group = true});
    std::atexit([] {
      if (xvfb > 0) {
        ::kill(xvfb, SIGTERM);
        // Waits until Xvfb has really ended, so it does not outlast the benchmark.
        bench::wait_process(xvfb);
      }
    });
    ::close(fds[1]);
    std::string number;
    char c;
    // Each byte may take up to 20 s. Our copy of the write end is closed above, so an Xvfb that
    // dies early gives end of file instead of a full wait.
    pollfd p{fds[0], POLLIN, 0};
    while (::poll(&p, 1, 20000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    // The digits "99" become ":99", the form DISPLAY expects.
    return number.empty() ? std::string() : ":" + number;
  }();
  return name;
}

// Takes one snapshot of /proc as a map from pid to parent pid. If /proc cannot be opened the map
// is empty.
std::map<pid_t, pid_t> parents() {
  std::map<pid_t, pid_t> out;
  DIR* dir = ::opendir("/proc");
  while (dirent* e = dir ? ::readdir(dir) : nullptr) {
    // Names that are not numbers, such as "self", convert to 0 and are skipped.
    const pid_t pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    std::ifstream stat(fmt::format("/proc/{}/stat", pid));
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // The command name stands in parentheses and may hold blanks or a ')' itself, so the last one
    // counts. From "42 (a b) S 7" the rest is "S 7", which gives parent 7. A process that has
    // ended meanwhile leaves no text and is skipped.
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    std::string state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    out[pid] = ppid;
  }
  if (dir) ::closedir(dir);
  return out;
}

// PSS in bytes of `root` and every process below it.
double pss_of_tree(pid_t root) {
  const auto tree = parents();
  std::vector<pid_t> all = {root};
  // The list grows while it is walked, hence an index and not an iterator. With root 10, child 11
  // and grandchild 12, the first step appends 11 and the second appends 12.
  for (std::size_t i = 0; i < all.size(); ++i)
    for (const auto& [pid, ppid] : tree)
      if (ppid == all[i]) all.push_back(pid);
  double total = 0;
  // PSS splits a shared page among the processes that map it, so the sum does not count shared
  // libraries several times over.
  for (pid_t pid : all) {
    std::ifstream in(fmt::format("/proc/{}/smaps_rollup", pid));
    // The kernel reports kB: "Pss: 1000 kB" adds 1,024,000 bytes. The colon keeps out lines such
    // as "Pss_Anon:". A process that is gone or unreadable adds nothing.
    for (std::string line; std::getline(in, line);)
      if (line.starts_with("Pss:")) total += std::atof(line.c_str() + 4) * 1024.0;
  }
  return total;
}

struct Run {
  double seconds = 0;
  double pss = 0;
  bool ok = false;
};

// Starts the program, reads its standard error until the marker appears, lets it settle, measures
// its memory and kills it. A failed pipe or spawn returns early with ok still false.
Run start_once(const std::vector<std::string>& args, const fs::path& home, std::string_view marker) {
  Run run;
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return run;
  // This is the child's whole environment. Profile, cache and runtime folders all lie under home,
  // so starts share state with each other but not with the user's own session.
  std::vector<std::string> env = {"HOME=" + home.string(),
                                  "XDG_DATA_HOME=" + (home / ".local/share").string(),
                                  "XDG_CONFIG_HOME=" + (home / ".config").string(),
                                  "XDG_CACHE_HOME=" + (home / ".cache").string(),
                                  "XDG_RUNTIME_DIR=" + (home / "run").string(),
                                  "DISPLAY=" + display(),
                                  "PATH=/usr/bin:/bin",
                                  "LANG=C.UTF-8",
                                  "NO_AT_BRIDGE=1"};
  // Read before the spawn, so creating the process is part of the start time.
  const auto begin = Clock::now();
  const pid_t pid = bench::spawn_process(args, {.env = env, .error_fd = out[1], .own_group = true});
  ::close(out[1]);
  if (pid <= 0) {
    ::close(out[0]);
    return run;
  }
  std::string text;
  const auto deadline = begin + std::chrono::seconds(60);
  // The whole text is searched each time, so a marker split over two reads is still found. The
  // poll wakes at least once a second, so the deadline holds for a silent program too.
  while (text.find(marker) == std::string::npos && Clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, 1000) <= 0) continue;
    char chunk[4096];
    const ssize_t n = ::read(out[0], chunk, sizeof chunk);
    // End of file means the program closed its standard error before it printed the marker, and ok
    // stays false.
    if (n <= 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  run.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  run.ok = text.find(marker) != std::string::npos;
  // Memory once the page has settled.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  // Must come before the kill, as the figures are read from the live processes in /proc.
  run.pss = pss_of_tree(pid);
  ::kill(-pid, SIGKILL);
  // The signal went to the whole group, but only the program itself is this process's child to
  // reap.
  bench::wait_process(pid);
  ::close(out[0]);
  return run;
}

void run_window(benchmark::State& state, const std::vector<std::string>& args, std::string_view marker) {
  if (display().empty()) {
    state.SkipWithError("Xvfb did not start");
    return;
  }
  const fs::path home = fs::temp_directory_path() / fmt::format("quorvel-bench-{:x}", std::random_device{}());
  fs::create_directories(home / "run");
  // The runtime directory has to be accessible to its owner alone.
  fs::permissions(home / "run", fs::perms::owner_all);
  // One start first, so every measured start finds its profile and database in place.
  start_once(args, home, marker);
  // Holds the figure of the last good iteration, not an average.
  double pss = 0;
  for (auto _ : state) {
    const Run run = start_once(args, home, marker);
    if (!run.ok) {
      state.SkipWithError("the page did not finish loading");
      break;
    }
    // Only the time to the marker counts. A page loaded after 0.8 s is reported as 0.8 s, though
    // the iteration also spent 2 s settling.
    state.SetIterationTime(run.seconds);
    pss = run.pss;
  }
  state.counters["PSS_MB"] = pss / 1e6;
  fs::remove_all(home);
}

void BM_StartToLoadFinished_Quorvel(benchmark::State& state) {
  run_window(state, {QUORVEL_BENCH_PROGRAM}, "Page load finished: quorvel-app://localhost/");
}
void BM_StartToLoadFinished_BareWebView(benchmark::State& state) {
  run_window(state, {QUORVEL_BENCH_BARE_WEBVIEW}, "load-finished");
}
// With one iteration, each repetition calls run_window anew: a fresh home, one unmeasured start
// and one measured start.
BENCHMARK(BM_StartToLoadFinished_Quorvel)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartToLoadFinished_BareWebView)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// What one request of the largest embedded script costs: a fresh decompression every time.
void BM_DecompressLargestScript(benchmark::State& state) {
  const auto& table = platform::assets::embedded_table();
  // The choice goes by the compressed size, so it need not be the script with the most plain
  // bytes.
  const platform::assets::AssetEntry* largest = nullptr;
  for (const auto& e : table.assets)
    if (e.key.ends_with(".js") && (!largest || e.size > largest->size)) largest = &e;
  if (!largest) {
    state.SkipWithError("no script embedded");
    return;
  }
  const platform::assets::AssetProvider provider(table);
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto plain = provider.get(largest->key);
    bytes = plain ? plain->size() : 0;
    benchmark::DoNotOptimize(plain);
  }
  // Throughput counts plain bytes, the output of the decompression.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.SetLabel(fmt::format("{} ({} bytes compressed, {} plain)", largest->key, largest->size, bytes));
}
BENCHMARK(BM_DecompressLargestScript)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
