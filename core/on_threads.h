#pragma once
// Splitting one job over threads that live only for the call.
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace core {

// Runs `work(k)` for k in [0, count): 0 on this thread, the others on threads of their own.
template <class Work>
void on_threads(std::size_t count, const Work& work) {
  std::vector<std::thread> threads;
  threads.reserve(count);
  std::size_t k = 1;
  try {
    for (; k < count; ++k) threads.emplace_back([&work, k] { work(k); });
  } catch (const std::system_error&) {
    // No thread to be had: the parts left run here.
    for (; k < count; ++k) work(k);
  }
  if (count > 0) work(0);
  for (auto& thread : threads) thread.join();
}

}  // namespace core
