// How the runtime settles many sleeping coroutines at once, and what an AsyncMutex lock costs
// without and with contention (std::mutex beside it for scale).
#include <benchmark/benchmark.h>

#include <chrono>
#include <mutex>
#include <vector>

#include "runtime/async.h"

namespace {

using namespace std::chrono_literals;

runtime::Awaitable<void> sleep_for(std::chrono::milliseconds duration) { co_await runtime::sleep(duration); }

runtime::Awaitable<void> join_all(std::vector<runtime::JoinHandle<void>> handles) {
  for (auto& handle : handles) co_await handle.join();
}

// 1,000 coroutines that each sleep 10 ms should all be done a little after 10 ms.
void BM_ThousandSleepers(benchmark::State& state) {
  runtime::Runtime rt;
  for (auto _ : state) {
    std::vector<runtime::JoinHandle<void>> handles;
    handles.reserve(1000);
    for (int i = 0; i < 1000; ++i) handles.push_back(runtime::spawn(rt, sleep_for(10ms)));
    runtime::block_on(rt, join_all(std::move(handles)));
  }
}
BENCHMARK(BM_ThousandSleepers)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

constexpr int kLocksPerRun = 100'000;

runtime::Awaitable<void> lock_many(runtime::AsyncMutex<long>* mutex, int count) {
  for (int i = 0; i < count; ++i) {
    auto guard = co_await mutex->lock();
    ++*guard;
  }
}

void BM_AsyncMutexUncontended(benchmark::State& state) {
  runtime::Runtime rt({.workers = 1});
  runtime::AsyncMutex<long> mutex(0);
  for (auto _ : state) runtime::block_on(rt, lock_many(&mutex, kLocksPerRun));
  state.counters["per_lock"] = benchmark::Counter(static_cast<double>(state.iterations()) * kLocksPerRun,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AsyncMutexUncontended)->Unit(benchmark::kMillisecond)->UseRealTime();

// Eight coroutines on eight workers fight over one mutex: every lock after the first waits.
void BM_AsyncMutexContended(benchmark::State& state) {
  const int tasks = static_cast<int>(state.range(0));
  runtime::Runtime rt({.workers = 8});
  runtime::AsyncMutex<long> mutex(0);
  const int per_task = kLocksPerRun / tasks;
  for (auto _ : state) {
    std::vector<runtime::JoinHandle<void>> handles;
    for (int t = 0; t < tasks; ++t) handles.push_back(runtime::spawn(rt, lock_many(&mutex, per_task)));
    runtime::block_on(rt, join_all(std::move(handles)));
  }
  state.counters["per_lock"] = benchmark::Counter(static_cast<double>(state.iterations()) * per_task * tasks,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AsyncMutexContended)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StdMutexUncontended(benchmark::State& state) {
  std::mutex mutex;
  long value = 0;
  for (auto _ : state) {
    std::lock_guard lock(mutex);
    benchmark::DoNotOptimize(++value);
  }
}
BENCHMARK(BM_StdMutexUncontended);

}  // namespace

BENCHMARK_MAIN();
