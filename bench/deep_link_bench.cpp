// Item-import links with real program launches: the release program in serve mode on a temporary
// home, the loopback HTTPS server as the item API and the download host.
//
//   BM_HandOver                  a second launch with one link, from its start until it has ended
//   BM_VersionStartExit          reference: `quorvel --version`, start to end
//   BM_TrueStartExit             reference: /bin/true, start to end
//   BM_LinkToImportStarted       a link whose item is cached, from its arrival in the running
//                                program (the time stamp of "Second instance launched with
//                                arguments" in its log file) to "import-started-event" read on the
//                                event stream
//   BM_CreateItemOverServe       reference: create_zindo_item for a cached item over serve mode
//                                (HTTP, one keep-alive connection): the same fetch from the cache
//                                and the same transaction for the record and the library entry
//   BM_LaunchToImportStarted     the whole of it: the second launch's start to the event
//
//   build/release/bench/deep_link_bench --benchmark_repetitions=7 --benchmark_report_aggregates_only=true
//     --benchmark_out=dl.json --benchmark_out_format=json
//   bench/medians.py dl.json BM_HandOver=BM_VersionStartExit=300ms BM_HandOver=BM_TrueStartExit=300ms
//     BM_LinkToImportStarted=BM_CreateItemOverServe=50ms
//   (QUORVEL_BINARY overrides the program's path)
#include <benchmark/benchmark.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench/support.h"
#include "testing/https_server.h"
#include "testing/serve_harness.h"

namespace {
namespace fs = std::filesystem;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int64_t kLinkItem = 900;
constexpr int64_t kFirstCommandItem = 5000;
constexpr int kCommandItems = 4000;

std::string item_answer(int64_t id) {
  return fmt::format(
      R"({{"id": {0}, "name": "Bench Item {0}", "description": "", "published_at": "2024-01-01T00:00:00Z",
 "is_adult": false, "shop": {{"name": "Shop", "subdomain": "shop", "thumbnail_url": null}},
 "category": {{"id": 5, "name": "Sub", "parent": {{"name": "Parent"}}}}, "images": [], "tags": [], "price": 500,
 "variations": [{{"id": {1}, "name": "V", "type": "digital", "downloadables": [{{"name": "x.txt",
 "created_at": "2024-01-01T00:00:00Z", "updated_at": "2024-01-01T00:00:00Z", "display_order": 0}}]}}]}})",
      id, id * 10);
}

// "2026-01-02T03:04:05.123456+09:00" as microseconds since the epoch.
std::optional<int64_t> rfc3339_micros(std::string_view text) {
  std::tm tm{};
  int micros = 0, off_h = 0, off_m = 0;
  char sign = '+';
  if (std::sscanf(std::string(text).c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%6d%c%2d:%2d", &tm.tm_year, &tm.tm_mon,
                  &tm.tm_mday, &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &micros, &sign, &off_h, &off_m) != 10)
    return std::nullopt;
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  const int64_t offset = ((int64_t{off_h} * 3600) + (int64_t{off_m} * 60)) * (sign == '-' ? -1 : 1);
  return (static_cast<int64_t>(timegm(&tm)) - offset) * 1000000 + micros;
}

int64_t now_micros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The program's log file (the newest one) below the home.
fs::path log_file(const fs::path& root) {
  fs::path newest;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("quorvel-") && name.ends_with(".log") && entry.path() > newest) newest = entry.path();
  }
  return newest;
}

// The serve-mode program with the loopback marketplace, and what the benchmarks share.
class Fixture {
 public:
  Fixture() {
    server_.on(fmt::format("/plimo/items/{}", kLinkItem), {.body = item_answer(kLinkItem)});
    for (int i = 0; i < kCommandItems; ++i) {
      const int64_t id = kFirstCommandItem + i;
      server_.on(fmt::format("/plimo/items/{}", id), {.body = item_answer(id)});
    }
    server_.on("/f/x.txt", {.body = "x"});
    home_.extra_env = {{"QUORVEL_ZINDO_API_BASE", server_.origin()},
                       {"QUORVEL_ZINDO_WEB_BASE", server_.origin()},
                       {"QUORVEL_ZINDO_DOWNLOAD_HOST", fmt::format("https://localhost:{}", server_.port())},
                       {"QUORVEL_UPDATE_BASE", server_.origin()},
                       {"QUORVEL_EXTRA_CA_FILE", server_.ca_file().string()}};
    std::string failure;
    program_ = testing_support::ServeProcess::start(home_, {}, &failure);
    if (!program_) throw std::runtime_error("serve: " + failure);
    const fs::path items = home_.root() / "Items";
    fs::create_directories(items);
    program_->call("change_item_directory_path_without_migration", {{"newItemDirectoryPath", items.string()}});
    socket_.connect(tcp::endpoint(asio::ip::address_v4::loopback(), program_->port()));
    // The link's item in the cache: one import beforehand.
    hand_over_and_wait(0);
  }
  ~Fixture() { program_->stop(); }

  std::vector<std::string> env() const { return home_.environment(); }

  std::string link(int n) const {
    return fmt::format(
        "quorvel://itemImport?item_id={}&variation_id={}&order_id={}&dlurl=https://localhost:{}/f/"
        "x.txt&downloadable_filename=x.txt",
        kLinkItem, kLinkItem * 10, n + 1, server_.port());
  }

  std::size_t started_events() {
    std::size_t n = 0;
    for (const auto& e : program_->events()) n += e.name == "import-started-event";
    return n;
  }

  // Waits for one more "import-started-event" than `before`; the wall-clock time it was read.
  int64_t wait_for_started(std::size_t before) {
    const auto deadline = Clock::now() + 20s;
    while (Clock::now() < deadline) {
      if (started_events() > before) return now_micros();
      std::this_thread::sleep_for(200us);
    }
    throw std::runtime_error("no import-started-event: " + program_->stderr_text().substr(0, 4000));
  }

  // The arrival time stamp of the launch whose link carries order_id=n+1, from the log file.
  int64_t arrival_micros(int n) {
    const std::string marker = fmt::format("&order_id={}&", n + 1);
    const auto deadline = Clock::now() + 10s;
    while (Clock::now() < deadline) {
      std::ifstream in(log_file(home_.root()));
      for (std::string line; std::getline(in, line);) {
        if (line.find("Second instance launched with arguments") == std::string::npos) continue;
        if (line.find(marker) == std::string::npos) continue;
        if (auto at = rfc3339_micros(line.substr(0, line.find(' ')))) return *at;
      }
      std::this_thread::sleep_for(5ms);
    }
    throw std::runtime_error("no arrival logged for " + marker);
  }

  // One second launch with link n; answers {launch start, event read} in wall-clock microseconds.
  std::pair<int64_t, int64_t> hand_over_and_wait(int n) {
    const std::size_t before = started_events();
    const int64_t begun = now_micros();
    if (bench::time_launch({testing_support::quorvel_binary().string(), link(n)}, {.env = env()}).status != 0)
      throw std::runtime_error("the second launch failed");
    return {begun, wait_for_started(before)};
  }

  // POSTs /ipc/<command> over the keep-alive connection; one the server closed while it sat idle
  // (through the launch benchmarks) is opened again.
  void call(const std::string& command, const std::string& body) {
    try {
      call_once(command, body);
    } catch (const boost::system::system_error&) {
      socket_.close();
      buffer_.clear();
      socket_.connect(tcp::endpoint(asio::ip::address_v4::loopback(), program_->port()));
      call_once(command, body);
    }
  }

  int next_link = 1;
  int next_item = 0;

 private:
  void call_once(const std::string& command, const std::string& body) {
    http::request<http::string_body> req{http::verb::post, "/ipc/" + command, 11};
    req.set(http::field::host, "127.0.0.1:" + std::to_string(program_->port()));
    req.set("X-Quorvel-Token", program_->token());
    req.keep_alive(true);
    req.body() = body;
    req.prepare_payload();
    http::write(socket_, req);
    http::response<http::string_body> res;
    http::read(socket_, buffer_, res);
    if (res.result() != http::status::ok || !res.body().starts_with(R"({"status":"ok")"))
      throw std::runtime_error(command + " failed: " + res.body().substr(0, 300));
  }

  testing_support::HttpsServer server_;
  testing_support::TempHome home_;
  std::unique_ptr<testing_support::ServeProcess> program_;
  asio::io_context io_;
  tcp::socket socket_{io_};
  beast::flat_buffer buffer_;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

double seconds_between(int64_t from, int64_t to) { return static_cast<double>(to - from) / 1e6; }

void BM_HandOver(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    const std::size_t before = f.started_events();
    const auto launch =
        bench::time_launch({testing_support::quorvel_binary().string(), f.link(f.next_link++)}, {.env = f.env()});
    if (launch.status != 0) {
      state.SkipWithError("the second launch failed");
      break;
    }
    state.SetIterationTime(launch.seconds);
    // The import it started is over before the next launch.
    f.wait_for_started(before);
  }
}
BENCHMARK(BM_HandOver)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_VersionStartExit(benchmark::State& state) {
  bench::time_launches(state, {testing_support::quorvel_binary().string(), "--version"}, {.env = fixture().env()},
                       "--version failed");
}
BENCHMARK(BM_VersionStartExit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_TrueStartExit(benchmark::State& state) {
  bench::time_launches(state, {"/bin/true"}, {.env = fixture().env()}, "/bin/true failed");
}
BENCHMARK(BM_TrueStartExit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_LinkToImportStarted(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    const int n = f.next_link++;
    const auto [begun, event] = f.hand_over_and_wait(n);
    (void)begun;
    state.SetIterationTime(seconds_between(f.arrival_micros(n), event));
  }
}
BENCHMARK(BM_LinkToImportStarted)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_LaunchToImportStarted(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    const auto [begun, event] = f.hand_over_and_wait(f.next_link++);
    state.SetIterationTime(seconds_between(begun, event));
  }
}
BENCHMARK(BM_LaunchToImportStarted)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_CreateItemOverServe(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    state.PauseTiming();
    if (f.next_item >= kCommandItems) {
      state.SkipWithError("out of items");
      break;
    }
    const int64_t id = kFirstCommandItem + f.next_item++;
    // Into the cache first, as the link's item is.
    f.call("fetch_zindo_item", fmt::format(R"({{"itemId":{}}})", id));
    state.ResumeTiming();
    f.call("create_zindo_item", fmt::format(R"({{"itemId":{}}})", id));
  }
}
BENCHMARK(BM_CreateItemOverServe)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace

BENCHMARK_MAIN();
