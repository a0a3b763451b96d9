// Five parallel downloads of 256 MiB from the loopback HTTPS server: the Downloader beside five
// separate `curl` processes started at once (and, for reference, one `curl --parallel-max 5`),
// same bodies, same server, same disk. The rounds are interleaved and their order alternates, so
// that a change of the machine's load falls on both sides; prints the medians, the ratio, the CPU
// time of each side and the load average before and after.
//
//   DOWNLOAD_COMPARE_ROUNDS   rounds (at least 5; default 7)
//   DOWNLOAD_COMPARE_MIB      size of each body in MiB (default 256)
//   TMPDIR                    where the files are written (each side's are removed after its run)
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench/transfer_support.h"
#include "runtime/runtime.h"
#include "runtime/spawn.h"
#include "testing/https_server.h"
#include "testing/temp_dir.h"
#include "zindo/import_handler/downloader.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace ih = zindo::import_handler;
using bench::transfer::clear;
using bench::transfer::Clock;
using bench::transfer::median;
using bench::transfer::noise;
using bench::transfer::seconds_since;

constexpr int kFiles = 5;

std::string load_average() {
  double load[3] = {};
  if (::getloadavg(load, 3) != 3) return "unknown";
  return fmt::format("{:.2f} {:.2f} {:.2f}", load[0], load[1], load[2]);
}

// Starts every command at once and waits for all; false when one failed.
bool run_all(const std::vector<std::vector<std::string>>& commands) {
  std::vector<pid_t> pids;
  bool ok = true;
  for (const auto& command : commands) {
    std::vector<char*> argv;
    for (const auto& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
      ok = false;
      continue;
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  return ok;
}

bool sizes_are(const fs::path& dir, std::uintmax_t size) {
  for (int i = 0; i < kFiles; ++i) {
    std::error_code ec;
    if (fs::file_size(dir / fmt::format("f{}.bin", i), ec) != size) return false;
  }
  return true;
}

// CPU seconds used so far by this process (`RUSAGE_SELF`: the server and our transfers) or by its
// waited-for children (the curl processes).
double cpu_seconds(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

int env_int(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::atoi(text) : fallback;
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int rounds = std::max(5, env_int("DOWNLOAD_COMPARE_ROUNDS", 7));
  const std::size_t size = static_cast<std::size_t>(std::max(1, env_int("DOWNLOAD_COMPARE_MIB", 256))) << 20;
  testing_support::HttpsServer server;
  setenv("QUORVEL_EXTRA_CA_FILE", server.ca_file().c_str(), 1);
  runtime::Runtime rt;
  testing_support::TempDir tmp("quorvel-download-bench");
  const fs::path ours = tmp.path() / "ours";
  const fs::path theirs = tmp.path() / "curl";
  const std::string ca = server.ca_file().string();

  std::vector<std::string> urls;
  std::vector<std::vector<std::string>> separate;
  std::vector<std::string> parallel{"curl", "-sS",        "--no-progress-meter", "--fail", "--cacert",
                                    ca,     "--parallel", "--parallel-max",      "5"};
  for (int i = 0; i < kFiles; ++i) {
    testing_support::ScriptedResponse r;
    r.shared_body = noise(size, 11 + i);
    const std::string path = fmt::format("/b/{}", i);
    server.on(path, r);
    urls.push_back(server.origin() + path);
    const std::string out = (theirs / fmt::format("f{}.bin", i)).string();
    separate.push_back({"curl", "-sS", "--fail", "--cacert", ca, "-o", out, urls.back()});
    parallel.insert(parallel.end(), {"-o", out, urls.back()});
  }

  // Like the program's own, the downloader lives until the process ends.
  auto& d = *new ih::downloader::Downloader(rt, "0.2.0");
  const std::string load_before = load_average();
  std::vector<double> a, b, c;
  // The server runs in this process during both sides' rounds: ours is what this process used
  // beyond what it used while the five curl processes ran.
  std::vector<double> cpu_ours, cpu_server, cpu_curl;
  for (int round = 0; round < rounds; ++round) {
    auto ours_once = [&] {
      clear(ours);
      const double before = cpu_seconds(RUSAGE_SELF);
      a.push_back(bench::transfer::download_all(rt, d, urls, ours, std::chrono::milliseconds(2)));
      cpu_ours.push_back(cpu_seconds(RUSAGE_SELF) - before);
      if (!sizes_are(ours, size)) std::fprintf(stderr, "ours: size mismatch\n");
      clear(ours);
    };
    auto curl_once = [&] {
      clear(theirs);
      const double self_before = cpu_seconds(RUSAGE_SELF);
      const double children_before = cpu_seconds(RUSAGE_CHILDREN);
      const auto start = Clock::now();
      if (!run_all(separate)) std::fprintf(stderr, "curl failed\n");
      b.push_back(seconds_since(start));
      cpu_server.push_back(cpu_seconds(RUSAGE_SELF) - self_before);
      cpu_curl.push_back(cpu_seconds(RUSAGE_CHILDREN) - children_before);
      if (!sizes_are(theirs, size)) std::fprintf(stderr, "curl: size mismatch\n");
      clear(theirs);
    };
    if (round % 2 == 0) {
      ours_once();
      curl_once();
    } else {
      curl_once();
      ours_once();
    }
    clear(theirs);
    const auto start = Clock::now();
    if (!run_all({parallel})) std::fprintf(stderr, "curl --parallel failed\n");
    c.push_back(seconds_since(start));
    clear(theirs);
    std::printf("round %d: ours %.3f s, 5 curl %.3f s, curl --parallel %.3f s\n", round + 1, a.back(), b.back(),
                c.back());
  }
  std::printf(
      "5 x %zu MiB parallel, median of %d: ours %.3f s, 5 curl processes %.3f s, ratio %.3f; "
      "curl --parallel-max 5 %.3f s, ratio %.3f\n",
      size >> 20, rounds, median(a), median(b), median(a) / median(b), median(c), median(a) / median(c));
  const double server_cpu = median(cpu_server);
  std::printf(
      "CPU, median: ours %.3f s (this process %.3f s less the server's %.3f s), 5 curl processes %.3f s, ratio %.3f\n",
      median(cpu_ours) - server_cpu, median(cpu_ours), server_cpu, median(cpu_curl),
      (median(cpu_ours) - server_cpu) / median(cpu_curl));
  std::printf("load average before: %s, after: %s (%u cores)\n", load_before.c_str(), load_average().c_str(),
              std::thread::hardware_concurrency());
  std::fflush(stdout);
  // _Exit runs no destructor, so the scratch folder goes here.
  std::error_code ec;
  fs::remove_all(tmp.path(), ec);
  std::_Exit(0);  // the transfers' tasks and the server are not torn down one by one
}
