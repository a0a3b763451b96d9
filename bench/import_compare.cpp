// The import pipeline beside curl on the loopback HTTPS server, same bodies, same disk:
//   1. five 256 MiB downloads at once: the Downloader vs `curl --parallel --parallel-max 5`;
//   2. extra resident memory while ten 1 GiB downloads are in flight (five transferring);
//   3. a 1 GiB (uncompressed) ZIP downloaded and unpacked: the import handler vs `curl -o` + `unzip`.
// Prints the median of each figure over the rounds and the ratio to the reference.
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench/transfer_support.h"
#include "database/database.h"
#include "runtime/runtime.h"
#include "runtime/spawn.h"
#include "testing/https_server.h"
#include "testing/temp_dir.h"
#include "testing/zip_writer.h"
#include "zindo/import_handler/base.h"

namespace {

namespace fs = std::filesystem;
namespace ih = zindo::import_handler;
using bench::transfer::clear;
using bench::transfer::Clock;
using bench::transfer::median;
using bench::transfer::noise;
using bench::transfer::seconds_since;

// The first and third figures repeat this many times, the second runs once. Three rounds give the
// median a middle value, so one slow round does not move it: 2.1, 2.0 and 3.5 s count as 2.1 s.
constexpr int kRounds = 3;

// Compressible text, so the archive's entries are real deflate work.
std::string words(std::size_t size, std::uint64_t seed) {
  // A table of eight words, matching the `x % 8` that picks from it; a longer table needs the
  // modulus changed too.
  static const char* kWords[] = {"quorvel ", "zindo ", "avatar ", "texture ", "shader ", "mesh ", "unity ", "prefab "};
  std::string out;
  // The loop stops at most 13 bytes past `size`: from size - 1, a word adds up to 8 and a number
  // with its space up to 6. The 16 spare bytes therefore rule out a reallocation of a large text.
  out.reserve(size + 16);
  // Xorshift never leaves a state of zero, so the lowest bit is forced on. An even seed thus gives
  // the same text as the odd one after it: 8 and 9 both start from 9.
  std::uint64_t x = seed | 1;
  while (out.size() < size) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    out += kWords[x % 8];
    if (x % 5 == 0) out += fmt::format("{} ", x % 100000);
  }
  // Cuts the overshoot to the exact size, even in the middle of a word.
  out.resize(size);
  return out;
}

// Goes through the shell, which is what makes the `&&` chain of the third figure work. Returns the
// command's exit code, or -1 when the shell did not exit normally.
int run(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Resident memory of this whole process in KiB, or 0 when the field is not found. For "VmRSS:
// 20480 kB" the six characters of the name are cut, and stol skips the blanks and stops before the
// unit, giving 20480.
long rss_kib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  return 0;
}

}  // namespace

// Each figure has a block of its own, so its local hold on the large bodies ends before the next
// begins. Setting IMPORT_COMPARE_ONLY to any value at all, not just zip, skips the first two.
int main() {
  // Line buffering shows each figure as soon as it is printed, also when the output goes to a pipe
  // or a file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  testing_support::HttpsServer server;
  // Set before the runtime and any downloader are made. curl is given the same certificate file
  // through --cacert.
  setenv("QUORVEL_EXTRA_CA_FILE", server.ca_file().c_str(), 1);
  runtime::Runtime rt;
  testing_support::TempDir tmp("quorvel-import-bench");
  const fs::path ours = tmp.path() / "ours";
  const fs::path theirs = tmp.path() / "curl";
  const std::string ca = server.ca_file().string();

  // IMPORT_COMPARE_ONLY=zip runs the third figure alone.
  const bool all = std::getenv("IMPORT_COMPARE_ONLY") == nullptr;
  // 1. Five 256 MiB downloads at once.
  if (all) {
    for (int i = 0; i < 5; ++i) {
      testing_support::ScriptedResponse r;
      r.shared_body = noise(256u << 20, 11 + i);
      server.on(fmt::format("/b/256-{}", i), r);
    }
    std::vector<std::string> urls;
    std::string curl_args;
    // Each piece starts with a space because the command's format puts the arguments directly
    // behind `--parallel-max 5`.
    for (int i = 0; i < 5; ++i) {
      urls.push_back(server.origin() + fmt::format("/b/256-{}", i));
      curl_args += fmt::format(" -o {}/f{}.bin {}", theirs.string(), i, urls.back());
    }
    // Like the program's own, the downloaders live until the process ends.
    auto& d = *new ih::downloader::Downloader(rt, "0.2.0");
    std::vector<double> a, b;
    for (int round = 0; round < kRounds; ++round) {
      clear(ours);
      a.push_back(bench::transfer::download_all(rt, d, urls, ours, std::chrono::milliseconds(20)));
      // Emptied before the clock starts, so deleting the previous round's files is not part of
      // curl's time.
      clear(theirs);
      const auto start = Clock::now();
      run(fmt::format("curl -sS --no-progress-meter --fail --cacert {} --parallel --parallel-max 5{}", ca, curl_args));
      b.push_back(seconds_since(start));
      // Only the last file of each side is checked. A wrong size is reported, but the round's
      // times still count.
      if (fs::file_size(ours / "f4.bin") != (256u << 20) || fs::file_size(theirs / "f4.bin") != (256u << 20))
        std::fprintf(stderr, "size mismatch\n");
    }
    // A ratio below 1 means ours was faster: 1.5 s against 2.0 s prints 0.750.
    std::printf("5 x 256 MiB parallel: ours %.3f s, curl %.3f s, ratio %.3f\n", median(a), median(b),
                median(a) / median(b));
    clear(ours);
    clear(theirs);
  }

  // 2. Extra memory with ten 1 GiB downloads in flight.
  if (all) {
    testing_support::ScriptedResponse r;
    // Made before the baseline is read: `r` holds this 1 GiB in the measured process, so it must
    // already be counted there and not show up as extra.
    r.shared_body = noise(1u << 30, 99);
    server.on("/b/1g", r);
    std::vector<std::string> urls(10, server.origin() + "/b/1g");
    auto& d = *new ih::downloader::Downloader(rt, "0.2.0");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const long baseline = rss_kib();
    // Starting from the baseline keeps the difference from going below zero.
    long peak = baseline;
    clear(ours);
    // Memory is sampled whenever download_all calls back, so a short spike between two samples is
    // not seen.
    const double took = bench::transfer::download_all(rt, d, urls, ours, std::chrono::milliseconds(20),
                                                      [&peak] { peak = std::max(peak, rss_kib()); });
    std::printf("10 x 1 GiB in flight: extra resident memory %.1f MiB (peak %.1f MiB over %.1f MiB), %.1f s\n",
                (peak - baseline) / 1024.0, peak / 1024.0, baseline / 1024.0, took);
    clear(ours);
    server.on("/b/1g", testing_support::ScriptedResponse{});
  }

  // 3. A 1 GiB ZIP downloaded and unpacked.
  {
    namespace zw = testing_support::zip_writer;
    std::vector<zw::Entry> entries;
    // 16 entries of 64 MiB make the 1024 MiB that the message below states as fixed text; change
    // them together.
    for (int i = 0; i < 16; ++i)
      entries.push_back({.name = fmt::format("pack/part{:02}.txt", i), .data = words(64u << 20, 7 + i), .level = 1});
    testing_support::ScriptedResponse r;
    r.shared_body = std::make_shared<const std::string>(zw::write_zip(entries));
    // Frees the unpacked gigabyte before the timed rounds; only the archive is still needed.
    entries.clear();
    server.on("/b/pack", r);
    std::printf("archive: %.1f MiB compressed, 1024 MiB unpacked\n", r.shared_body->size() / 1048576.0);

    auto pool = runtime::block_on(rt, database::connect_database_task(tmp.path() / "data.db"));
    if (!pool) return 1;
    auto database = std::make_shared<runtime::AsyncMutex<database::sql::Pool>>(std::move(*pool));
    auto factory = std::make_shared<runtime::AsyncMutex<database::notification::NotificationFactory>>(database);
    auto manager = std::make_shared<runtime::AsyncMutex<ih::download_manager::DownloadManager>>();
    std::atomic<int> ended{0};
    // Every call counts, whatever the status, so the wait in the rounds also ends after a job that
    // failed. The counter is atomic because main polls it while the runtime reports.
    auto on_status = std::make_shared<const task::StatusCallback>([&ended](task::TaskId, task::TaskStatus status) {
      if (status != task::TaskStatus::Completed) std::fprintf(stderr, "import job did not complete\n");
      ended.fetch_add(1);
    });
    auto tasks = std::make_shared<runtime::AsyncMutex<task::TaskContainer>>(rt, std::move(on_status));
    // Nothing listens to these events here: they are answered with success, and only a failure is
    // printed.
    auto outlet = std::make_shared<ih::event_emitter::ImportEventOutlet>();
    outlet->progress = [](const auto&) { return core::Result<void>{}; };
    outlet->failed = [](const auto& e) {
      std::fprintf(stderr, "failed: %s\n", e.error.c_str());
      return core::Result<void>{};
    };
    outlet->queue_full = [] { return core::Result<void>{}; };
    outlet->new_notification = [] { return core::Result<void>{}; };
    auto handler = ih::base::ZindoImportHandler::create("0.2.0", rt, outlet, tasks, factory, manager);
    if (!handler) return 1;

    std::vector<double> a, b;
    for (int round = 0; round < kRounds; ++round) {
      clear(ours);
      ih::definitions::ImportFileRequest request;
      request.name = "Pack";
      request.shop_name = "Shop";
      request.url = server.origin() + "/b/pack";
      request.destination = ours / "pack.zip";
      request.filename = "pack.zip";
      request.zindo_item_id = 1;
      request.variation_id = 1;
      request.is_zip = true;
      // Read before the job is queued. Read afterwards, it could already include a quick job, and
      // the wait would never end.
      const int before = ended.load();
      const auto start = Clock::now();
      auto h = *handler;
      // The handle and request are parameters, not captures, so the coroutine's frame owns them
      // while it is suspended. It returns once the request is admitted, not when the import is
      // done.
      auto admitted = runtime::block_on(
          rt,
          [](ih::base::ImportHandlerHandle h, ih::definitions::ImportFileRequest q) -> boost::asio::awaitable<bool> {
            auto held = co_await h->lock();
            std::vector<ih::definitions::ImportFileRequest> requests;
            requests.push_back(std::move(q));
            ih::base::SkippedImportRequest unused;  // named: g++ 12 frees a braced temporary in a co_await twice
            auto result = co_await held->enqueue(std::move(requests), std::move(unused));
            co_return result.has_value();
          }(h, std::move(request)));
      // A refused job would never raise `ended`, so the program stops here instead of waiting for
      // it.
      if (!admitted) return 1;
      while (ended.load() == before) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      // The 5 ms poll can notice the end slightly late, and that delay counts against our figure.
      a.push_back(seconds_since(start));

      clear(theirs);
      const auto start2 = Clock::now();
      // The time includes starting the shell and the three tools, and removing the archive.
      run(fmt::format(
          "curl -sS --fail --cacert {} -o {}/pack.zip {}/b/pack && unzip -q {}/pack.zip -d {}/pack && rm {}/pack.zip",
          ca, theirs.string(), server.origin(), theirs.string(), theirs.string(), theirs.string()));
      b.push_back(seconds_since(start2));
    }
    std::printf("1 GiB ZIP download + unpack: ours %.3f s, curl + unzip %.3f s, ratio %.3f\n", median(a), median(b),
                median(a) / median(b));
  }
  // _Exit does not flush stdio buffers either.
  std::fflush(stdout);
  // _Exit runs no destructor, so the scratch folder goes here.
  std::error_code ec;
  // With an error code a failed removal does not throw, and the exit status stays 0.
  std::filesystem::remove_all(tmp.path(), ec);
  std::_Exit(0);  // the transfers' tasks and the server are not torn down one by one
}
