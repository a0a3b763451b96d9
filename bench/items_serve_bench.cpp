// The library commands as the interface meets them: the release program in serve mode on a
// generated data.db of 10,000 and 100,000 items, called over one keep-alive HTTP connection, beside
// the sqlite3 command-line tool running the statements our readers and filter run (recorded with
// their values) on the same file. The CLI figure includes its own start-up (BM_SqliteCliStartOnly).
// Each timed benchmark also counts "cpu_ms": the processor time of the serving program (every
// thread, user and system) or of the CLI's process, a call.
//
//   BM_ServeGetAllItems       get_all_items, whole answer read
//   BM_ServeSearchEmpty       search_items with no filter (every item, ItemName order)
//   BM_ServeSearchText        search_items with a three-term AND/OR/NOT text (about half)
//   BM_ServeSearchTag         search_items with one tag (one item in twenty)
//   BM_ServeSearchTextShare   search_items with a text selecting 1, 25 or 100 % of the library
//   BM_ServeSearchTagShare    search_items with a tag selecting 1, 25 or 90 % (every tagged entry)
//   BM_ServeMemory            one fresh program: PSS idle, peak extra RSS of one get_all_items
//                             beside the answer's size, PSS 5 s after it and after five calls more
//
// Run from a release build: build/release/bench/items_serve_bench (QUORVEL_BINARY overrides the
// program's path).
#include <benchmark/benchmark.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "bench/items_library.h"
#include "bench/support.h"
#include "database/items/filter.h"
#include "database/items/readers.h"
#include "database/items/search.h"
#include "database/sql/transaction.h"
#include "model/json/writer.h"
#include "testing/serve_harness.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace fs = std::filesystem;
namespace sql = database::sql;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// A generated library, copied into a temporary home as the program's data.db.
struct ServedLibrary {
  explicit ServedLibrary(int count)
      : library([count](sql::Connection& c) { bench::generate_items_library(c, count); },
                bench::Library::After::Reopen) {
    fs::create_directories(home.app_dir());
    fs::copy_file(library.file, home.app_dir() / "data.db");
  }
  bench::Library library;
  testing_support::TempHome home;
};

ServedLibrary& served(int count) {
  static std::map<int, std::unique_ptr<ServedLibrary>> libraries;
  auto& slot = libraries[count];
  if (!slot) slot = std::make_unique<ServedLibrary>(count);
  return *slot;
}

// One program in serve mode and one keep-alive connection to it.
class Client {
 public:
  explicit Client(const testing_support::TempHome& home) {
    std::string failure;
    process_ = testing_support::ServeProcess::start(home, {}, &failure);
    if (!process_) throw std::runtime_error("serve: " + failure);
    socket_.connect(tcp::endpoint(asio::ip::address_v4::loopback(), process_->port()));
  }
  ~Client() { process_->stop(); }

  // POSTs /ipc/<command> and reads the whole answer; its body size in bytes. A connection the
  // server closed while it sat idle (between benchmarks) is opened again.
  std::size_t call(const std::string& command, const std::string& body) {
    try {
      return call_once(command, body);
    } catch (const boost::system::system_error&) {
      socket_.close();
      buffer_.clear();
      socket_.connect(tcp::endpoint(asio::ip::address_v4::loopback(), process_->port()));
      return call_once(command, body);
    }
  }

  int pid() const { return process_->pid(); }

 private:
  std::size_t call_once(const std::string& command, const std::string& body) {
    http::request<http::string_body> req{http::verb::post, "/ipc/" + command, 11};
    req.set(http::field::host, "127.0.0.1:" + std::to_string(process_->port()));
    req.set("X-Quorvel-Token", process_->token());
    req.keep_alive(true);
    req.body() = body;
    req.prepare_payload();
    http::write(socket_, req);
    // The header through the parser, the body straight into a buffer of the announced length, as
    // a browser's network stack takes it: the parser's own copying of a large body in small pieces
    // cost this client as much time as the server spent writing it.
    http::response_parser<http::empty_body> parser;
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    http::read_header(socket_, buffer_, parser);
    const auto& res = parser.get();
    const auto length = parser.content_length();
    if (!length) throw std::runtime_error(command + ": no Content-Length");
    body_.resize(static_cast<std::size_t>(*length));
    const std::size_t buffered = std::min<std::size_t>(buffer_.size(), body_.size());
    asio::buffer_copy(asio::buffer(body_.data(), buffered), buffer_.data());
    buffer_.consume(buffered);
    asio::read(socket_, asio::buffer(body_.data() + buffered, body_.size() - buffered));
    if (res.result() != http::status::ok || !std::string_view(body_).starts_with(R"({"status":"ok")"))
      throw std::runtime_error(command + " failed: " + body_.substr(0, 300));
    return body_.size();
  }

  std::unique_ptr<testing_support::ServeProcess> process_;
  asio::io_context ioc_;
  tcp::socket socket_{ioc_};
  beast::flat_buffer buffer_;
  std::string body_;
};

Client& client(int count) {
  static std::map<int, std::unique_ptr<Client>> clients;
  auto& slot = clients[count];
  if (!slot) slot = std::make_unique<Client>(served(count).home);
  return *slot;
}

std::string search_body(const std::string& filter) { return R"({"filter":)" + filter + R"(,"sort":"ItemName"})"; }
const std::string kEmptyFilter = "{}";
const std::string kTextFilter = std::string(R"({"text":")") + bench::kItemsSearchText + "\"}";
const std::string kTagFilter = std::string(R"({"tag":[")") + bench::kItemsSearchTag + "\"]}";

void time_calls(benchmark::State& state, const std::string& command, const std::string& body) {
  auto& c = client(static_cast<int>(state.range(0)));
  c.call(command, body);  // warm: statement cache and page cache
  std::size_t bytes = 0;
  const double cpu_before = bench::process_cpu_seconds(c.pid());
  for (auto _ : state) bytes = c.call(command, body);
  const double cpu = bench::process_cpu_seconds(c.pid()) - cpu_before;
  state.counters["answer_MB"] = static_cast<double>(bytes) / 1e6;
  if (state.iterations() > 0) state.counters["cpu_ms"] = cpu * 1e3 / static_cast<double>(state.iterations());
}

// The share of the library `filter` selects, in per cent (read in process, untimed).
double selected_percent(int count, const database::items::definitions::SearchItemsFilter& filter) {
  auto& lib = served(count).library;
  auto ids = database::items::filter_item_ids(std::nullopt, lib.connection, filter, model::misc::SortOrder::ItemName);
  if (!ids) throw std::runtime_error("filter failed");
  return 100.0 * static_cast<double>(ids->size()) / count;
}

std::string json_text(std::string_view text) {
  std::string out;
  model::json::append_string(out, text);
  return out;
}
database::items::definitions::SearchItemsFilter share_filter(benchmark::State& state, bool tag) {
  const bench::SelectiveSearch& search = bench::selective_search(static_cast<int>(state.range(1)));
  if (tag) return {.tag = std::vector<std::string>{search.tag}};
  return {.text = search.text};
}
std::string share_body(benchmark::State& state, bool tag) {
  const bench::SelectiveSearch& search = bench::selective_search(static_cast<int>(state.range(1)));
  if (tag) return search_body(R"({"tag":[)" + json_text(search.tag) + "]}");
  return search_body(R"({"text":)" + json_text(search.text) + "}");
}
void time_share(benchmark::State& state, bool tag) {
  time_calls(state, "search_items", share_body(state, tag));
  state.counters["selected_pct"] = selected_percent(static_cast<int>(state.range(0)), share_filter(state, tag));
}

void BM_ServeGetAllItems(benchmark::State& state) { time_calls(state, "get_all_items", "{}"); }
void BM_ServeSearchEmpty(benchmark::State& state) { time_calls(state, "search_items", search_body(kEmptyFilter)); }
void BM_ServeSearchText(benchmark::State& state) { time_calls(state, "search_items", search_body(kTextFilter)); }
void BM_ServeSearchTag(benchmark::State& state) { time_calls(state, "search_items", search_body(kTagFilter)); }
BENCHMARK(BM_ServeGetAllItems)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ServeSearchEmpty)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ServeSearchText)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ServeSearchTag)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_ServeSearchTextShare(benchmark::State& state) { time_share(state, false); }
void BM_ServeSearchTagShare(benchmark::State& state) { time_share(state, true); }
BENCHMARK(BM_ServeSearchTextShare)
    ->ArgsProduct({{10'000, 100'000}, {1, 25, 100}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ServeSearchTagShare)
    ->ArgsProduct({{10'000, 100'000}, {1, 25, 100}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// ---- Memory --------------------------------------------------------------------------------------

// A "Name:  value kB" field of a /proc file, in bytes.
double proc_kb_field(int pid, const std::string& file, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(name + ":")) {
      std::istringstream fields(line.substr(name.size() + 1));
      double kb = 0;
      fields >> kb;
      return kb * 1024;
    }
  }
  throw std::runtime_error("no " + name + " in /proc/" + file);
}
double pss(int pid) { return proc_kb_field(pid, "smaps_rollup", "Pss"); }
double rss(int pid) { return proc_kb_field(pid, "status", "VmRSS"); }
double peak_rss(int pid) { return proc_kb_field(pid, "status", "VmHWM"); }
// Starts the peak (VmHWM) afresh at the current RSS.
void reset_peak(int pid) { std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5"; }

constexpr double kMiB = 1024.0 * 1024.0;

// A fresh program for each size, so that nothing else it did is counted; in a home of its own, as
// the timing benchmarks' programs may still run on theirs (a profile takes one program).
void BM_ServeMemory(benchmark::State& state) {
  auto& lib = served(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    testing_support::TempHome home;
    fs::create_directories(home.app_dir());
    fs::copy_file(lib.library.file, home.app_dir() / "data.db");
    Client c(home);
    c.call("get_item_by_id", R"({"itemId":"b1"})");  // everything but the library read is up
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double idle = pss(c.pid());
    const double before = rss(c.pid());
    reset_peak(c.pid());
    const double answer = static_cast<double>(c.call("get_all_items", "{}"));
    const double peak_extra = peak_rss(c.pid()) - before;
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const double after = pss(c.pid());
    for (int i = 0; i < 5; ++i) c.call("get_all_items", "{}");
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const double after_more = pss(c.pid());
    state.counters["idle_pss_MiB"] = idle / kMiB;
    state.counters["answer_MiB"] = answer / kMiB;
    state.counters["peak_extra_MiB"] = peak_extra / kMiB;
    state.counters["peak_per_answer"] = peak_extra / answer;
    state.counters["pss_5s_after_MiB"] = after / kMiB;
    state.counters["pss_growth_5s_MiB"] = (after - idle) / kMiB;
    state.counters["pss_growth_6_calls_MiB"] = (after_more - idle) / kMiB;
  }
}
BENCHMARK(BM_ServeMemory)->Arg(10'000)->Arg(100'000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// ---- The same SQL through the sqlite3 command-line tool, on the same file -----------------------

void BM_SqliteCliStartOnly(benchmark::State& state) {
  bench::time_sqlite_cli_start_only(state, served(10'000).library);
}
BENCHMARK(BM_SqliteCliStartOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SqliteCliGetAllItems(benchmark::State& state) {
  bench::time_sqlite_cli_recorded(state, served(static_cast<int>(state.range(0))).library, "get_items.sql",
                                  [](sql::Connection& c) { (void)database::items::get_items(c); });
}

// What search_items runs for a filter: the filter's statement, then the readers. Inside a
// transaction, so that the statements it would run on connections of their own (the scans, the
// filter beside the read) run on the recorded one and stand in the script too. The call recorded
// is the second, as the served program's timed calls follow a first: the library's check, which
// the first runs, is not run again while the library stays as it was.
void cli_search(benchmark::State& state, const database::items::definitions::SearchItemsFilter& filter,
                const std::string& name) {
  const auto search = [&filter](sql::Connection& c) {
    auto tx = sql::Transaction::begin(c);
    if (!tx) throw std::runtime_error(tx.error());
    (void)database::items::search_items(c, filter, model::misc::SortOrder::ItemName);
  };
  auto& lib = served(static_cast<int>(state.range(0))).library;
  search(lib.connection);
  bench::time_sqlite_cli_recorded(state, lib, name, search);
}
void BM_SqliteCliSearchEmpty(benchmark::State& state) { cli_search(state, {}, "search_empty.sql"); }
void BM_SqliteCliSearchText(benchmark::State& state) {
  cli_search(state, {.text = bench::kItemsSearchText}, "search_text.sql");
}
void BM_SqliteCliSearchTag(benchmark::State& state) {
  cli_search(state, {.tag = std::vector<std::string>{bench::kItemsSearchTag}}, "search_tag.sql");
}
BENCHMARK(BM_SqliteCliGetAllItems)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SqliteCliSearchEmpty)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SqliteCliSearchText)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SqliteCliSearchTag)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();
void cli_share(benchmark::State& state, bool tag) {
  cli_search(state, share_filter(state, tag),
             fmt::format("search_{}_{}.sql", tag ? "tag" : "text", static_cast<int>(state.range(1))));
}
void BM_SqliteCliSearchTextShare(benchmark::State& state) { cli_share(state, false); }
void BM_SqliteCliSearchTagShare(benchmark::State& state) { cli_share(state, true); }
BENCHMARK(BM_SqliteCliSearchTextShare)
    ->ArgsProduct({{10'000, 100'000}, {1, 25, 100}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_SqliteCliSearchTagShare)
    ->ArgsProduct({{10'000, 100'000}, {1, 25, 100}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
