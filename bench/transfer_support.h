#pragma once
// What the download and import comparisons share: bodies for the loopback server, the Downloader
// driven to the end of a set of transfers, and the medians they print.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "runtime/runtime.h"
#include "runtime/spawn.h"
#include "zindo/import_handler/downloader.h"

namespace bench::transfer {

using Clock = std::chrono::steady_clock;

// `size` bytes of xorshift noise from `seed`: incompressible, so no side gains from compression.
inline std::shared_ptr<const std::string> noise(std::size_t size, std::uint64_t seed) {
  auto text = std::make_shared<std::string>(size, '\0');
  std::uint64_t x = seed | 1;
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    std::memcpy(text->data() + i, &x, 8);
  }
  return text;
}

inline double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Empties `dir`, leaving it in place.
inline void clear(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  std::filesystem::create_directories(dir);
}

// Starts one download per URL into `dir`/f<i>.bin and waits until none is active; `poll` runs at
// each look (every `interval`). Answers the seconds from the first start to the end.
inline double download_all(runtime::Runtime& rt, zindo::import_handler::downloader::Downloader& d,
                           const std::vector<std::string>& urls, const std::filesystem::path& dir,
                           std::chrono::milliseconds interval, const std::function<void()>& poll = {}) {
  namespace ih = zindo::import_handler;
  const auto start = Clock::now();
  std::vector<ih::downloader::StateReceiver> receivers;
  for (std::size_t i = 0; i < urls.size(); ++i) {
    ih::common::ImportEventMessage initial = ih::common::ProgressMessage{static_cast<int64_t>(i), 0.0, {}};
    auto channel = runtime::watch_channel(std::move(initial));
    receivers.push_back(std::move(channel.second));
    auto started = runtime::block_on(rt, d.start_download(urls[i], dir / fmt::format("f{}.bin", i),
                                                          std::move(channel.first), static_cast<int64_t>(i)));
    if (!started) std::fprintf(stderr, "start failed: %s\n", started.error().c_str());
  }
  for (;;) {
    if (poll) poll();
    if (runtime::block_on(rt, d.count_active_downloads()) == 0) break;
    std::this_thread::sleep_for(interval);
  }
  return seconds_since(start);
}

}  // namespace bench::transfer
