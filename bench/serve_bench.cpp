// Serve-mode IPC: round trip of a trivial command, 1,000 concurrent calls of a command that sleeps
// 10 ms, and how soon wait_for_task_completion answers after its task ends. The commands run on
// the real runtime behind the real HTTP transport and dispatcher.
#include <benchmark/benchmark.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>

#include "app/catalogue.h"
#include "app/command.h"
#include "platform/serve.h"
#include "runtime/async.h"
#include "task/cancellable_task.h"

namespace {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using namespace app;
using Clock = std::chrono::steady_clock;

// Does no work of its own, so BM_RoundTrip times the transport and the dispatcher rather than the
// command.
asio::awaitable<std::expected<bool, std::string>> ping() { co_return true; }
asio::awaitable<std::expected<bool, std::string>> sleep_10ms() {
  co_await runtime::sleep(std::chrono::milliseconds(10));
  co_return true;
}

// Members are destroyed in reverse order: the server goes first, while the commands, app and
// runtime its handler uses still exist. The handler holds this object's address, so a fixture must
// stay where it was built.
struct Fixture {
  runtime::Runtime rt{runtime::RuntimeOptions{0, 4}};
  AppHandle app = std::make_shared<App>(rt);
  std::unique_ptr<CommandCollection> commands;
  std::unique_ptr<platform::serve::Server> server;

  Fixture() {
    std::vector<command::Command> list = catalogue_commands();
    list.push_back(command::make_command<&ping>("ping"));
    list.push_back(command::make_command<&sleep_10ms>("sleep_10ms"));
    commands = std::make_unique<CommandCollection>(std::move(list));
    // Placed in the app's state under its type, which is how BM_WaitAnswersAfterTaskEnd finds the
    // same container again. Status changes go to a callback that does nothing.
    auto container = std::make_shared<runtime::AsyncMutex<task::TaskContainer>>(
        rt, std::make_shared<const task::StatusCallback>([](task::TaskId, task::TaskStatus) {}));
    (void)app->state().place(container);
    platform::serve::Handlers handlers;
    handlers.ipc = [this](platform::serve::IpcCall call, platform::serve::Responder respond) {
      // The JSON parser throws on empty text, so a call without a body is read as an empty object.
      command::Payload payload{nlohmann::json::parse(call.body.empty() ? "{}" : call.body), false};
      // The callback keeps its own copy of respond, so it does not depend on the handler's
      // parameter still being alive when the command finishes.
      return commands->dispatch_command(app, call.command, std::move(payload), [respond](bool ok, app::JsonText json) {
        respond({ok, std::move(json.text), std::move(json.more)});
      });
    };
    // Started last, because a request may use the commands and the state as soon as the server
    // listens. Port 0 lets the system choose a free port; clients ask port() for it.
    server = std::move(*platform::serve::Server::start("127.0.0.1:0", std::move(handlers)));
  }
};

Fixture& fixture() {
  // Built at the first call and shared by the benchmarks of this process. Each benchmark calls
  // this before its loop, so the set-up stays out of the measured iterations.
  static Fixture f;
  return f;
}

http::request<http::string_body> ipc_request(const Fixture& f, std::string command, std::string body = "{}") {
  http::request<http::string_body> req{http::verb::post, "/ipc/" + command, 11};
  req.set(http::field::host, "127.0.0.1:" + std::to_string(f.server->port()));
  req.set("X-Quorvel-Token", f.server->token());
  req.body() = std::move(body);
  // Derives Content-Length from the body, so it has to follow the assignment of the body.
  req.prepare_payload();
  return req;
}

// One connection serves all iterations, so the cost of connecting is left out. The buffer lives
// outside the loop because a read may take in bytes beyond the current response, which the next
// read then needs.
void BM_RoundTrip(benchmark::State& state) {
  auto& f = fixture();
  asio::io_context ioc;
  tcp::socket socket(ioc);
  socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), f.server->port()));
  beast::flat_buffer buffer;
  auto req = ipc_request(f, "ping");
  std::vector<double> micros;
  for (auto _ : state) {
    const auto start = Clock::now();
    http::write(socket, req);
    http::response<http::string_body> res;
    http::read(socket, buffer, res);
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  std::sort(micros.begin(), micros.end());
  // The samples are sorted, so a percentile is an index: with 5,000 of them the median is element
  // 2500 and p99 is element 4950.
  state.counters["p50_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
}
BENCHMARK(BM_RoundTrip)->Iterations(5000)->Unit(benchmark::kMicrosecond);

// Opens a connection for itself, so the calls do not queue behind each other on one socket. An
// exception is dropped by the detached spawn and shows up only as a missing increment of done.
// Both references must outlive the coroutine.
asio::awaitable<void> one_call(const Fixture& f, std::atomic<int>& done) {
  auto ex = co_await asio::this_coro::executor;
  beast::tcp_stream stream(ex);
  co_await stream.async_connect(tcp::endpoint(asio::ip::address_v4::loopback(), f.server->port()), asio::use_awaitable);
  auto req = ipc_request(f, "sleep_10ms");
  co_await http::async_write(stream, req, asio::use_awaitable);
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  co_await http::async_read(stream, buffer, res, asio::use_awaitable);
  if (res.body() == R"({"status":"ok","data":true})") ++done;
}

void BM_ThousandConcurrentSleeps(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    asio::io_context ioc;
    std::atomic<int> done{0};
    // Spawning only queues the coroutines; run() then drives them on this one thread and returns
    // when none is left, so done and ioc outlive them. Sleeps served one after another would take
    // about 10 s an iteration.
    for (int i = 0; i < 1000; ++i) asio::co_spawn(ioc, one_call(f, done), asio::detached);
    ioc.run();
    if (done != 1000) state.SkipWithError("not every call answered");
  }
}
BENCHMARK(BM_ThousandConcurrentSleeps)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// How long after its task's end wait_for_task_completion answers (it polls every 100 ms).
void BM_WaitAnswersAfterTaskEnd(benchmark::State& state) {
  auto& f = fixture();
  std::vector<double> lags;
  for (auto _ : state) {
    auto container = f.app->state().get<runtime::AsyncMutex<task::TaskContainer>>();
    // Shared with the task, so the end time has a valid place to go whichever side finishes last.
    auto ended = std::make_shared<std::atomic<int64_t>>(0);
    task::TaskId id = 0;
    {
      // This function is no coroutine and cannot await the lock, hence try_lock. The inner block
      // releases the guard before the request is sent, so the container is not held locked while
      // the server answers.
      auto lock = container->try_lock();
      // The end time is a parameter and not a capture: parameters are moved into the coroutine's
      // frame, while captures would die with the temporary lambda as soon as this statement ends.
      id = (*lock)->spawn([](std::shared_ptr<std::atomic<int64_t>> end) -> asio::awaitable<core::Result<void>> {
        co_await runtime::sleep(std::chrono::milliseconds(250));
        end->store(Clock::now().time_since_epoch().count());
        co_return core::Result<void>{};
      }(ended));
    }
    asio::io_context ioc;
    tcp::socket socket(ioc);
    socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), f.server->port()));
    http::write(socket, ipc_request(f, "wait_for_task_completion", "{\"id\":" + std::to_string(id) + "}"));
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(socket, buffer, res);
    const auto answered = Clock::now().time_since_epoch().count();
    // Both values are raw ticks of the same clock. A task that ends at 250 ms and is answered at
    // 300 ms gives a lag of 50 ms, without the task's own sleep.
    lags.push_back(std::chrono::duration<double, std::milli>(Clock::duration(answered - ended->load())).count());
  }
  std::sort(lags.begin(), lags.end());
  // With 10 samples this is element 5, the upper of the two middle ones.
  state.counters["lag_median_ms"] = lags[lags.size() / 2];
  state.counters["lag_max_ms"] = lags.back();
}
BENCHMARK(BM_WaitAnswersAfterTaskEnd)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
