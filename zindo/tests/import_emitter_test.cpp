/*
 * Tests the loop that takes import messages from a channel, updates the shared entry map and emits
 * progress and failure events to a recording outlet. The fixture starts the emitter with two
 * items, and tests send messages, move the clock by hand and wait until the recorder shows the
 * effect. The loop runs on its own, so a test must wait for a visible result before it moves the
 * clock or checks that nothing came. The entry map and the recorder are shared with the loop and
 * are read under their locks.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "zindo/import_handler/event_emitter.h"
#include "zindo/tests/import_fixture.h"

namespace zindo::import_handler::event_emitter {
namespace {

using common::CompletedMessage;
using common::FailedMessage;
using common::ImportEventMessage;
using common::ProgressMessage;
using definitions::ImportPhase;
using import_handler::testing::eventually;
using import_handler::testing::Recorded;

// The loop over a hand-moved monotonic clock.
class Emitter : public ::testing::Test {
 protected:
  void SetUp() override {
    entries_ = std::make_shared<runtime::AsyncMutex<common::EntryMap>>();
    // The clock function keeps the address of now_, so it sees each later advance; a copied value
    // would stand still.
    auto* now = &now_;
    emitter_ = std::make_unique<ImportEventEmitter>(
        runtime_, import_handler::testing::make_outlet(recorded_), entries_,
        [now] { return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(now->load())); });
    emitter_->start();
    // Imports 1 and 2 are files of item 1, and import 3 is the single file of item 2.
    add(1, 1, "One");
    add(2, 1, "One");
    add(3, 2, "Two");
  }

  void add(int64_t import_id, int64_t item, std::string name) {
    common::ImportEntry e;
    e.import_id = import_id;
    e.zindo_item_id = item;
    e.name = std::move(name);
    runtime::block_on(runtime_, [](common::EntriesHandle h, common::ImportEntry entry) -> boost::asio::awaitable<void> {
      auto map = co_await h->lock();
      map->emplace(entry.import_id, entry);
    }(entries_, std::move(e)));
  }
  // Returns a copy, so the lock is free again before the test looks at the entries and the loop
  // can carry on.
  common::EntryMap entries() {
    return runtime::block_on(runtime_, [](common::EntriesHandle h) -> boost::asio::awaitable<common::EntryMap> {
      auto map = co_await h->lock();
      co_return *map;
    }(entries_));
  }
  void send(ImportEventMessage message) {
    // This copy of the sender dies on return, so the helper does not keep a channel open after the
    // emitter has gone.
    auto sender = *emitter_->sender();
    ASSERT_TRUE(runtime::block_on(runtime_, sender.send(std::move(message))));
  }
  void advance(std::chrono::milliseconds by) {
    now_ += std::chrono::duration_cast<std::chrono::steady_clock::duration>(by).count();
  }
  std::size_t progress_count() {
    std::lock_guard lock(recorded_->mutex);
    return recorded_->progress.size();
  }
  // at throws for an event that has not been recorded, so tests wait on progress_count first.
  events::ImportProgressEvent progress(std::size_t i) {
    std::lock_guard lock(recorded_->mutex);
    return recorded_->progress.at(i);
  }

  runtime::Runtime runtime_;
  // Stored as clock ticks and not as a time_point, so that advance is one atomic addition that the
  // loop can read at the same time.
  std::atomic<std::chrono::steady_clock::rep> now_{std::chrono::steady_clock::duration(std::chrono::hours(1)).count()};
  std::shared_ptr<Recorded> recorded_ = std::make_shared<Recorded>();
  common::EntriesHandle entries_;
  std::unique_ptr<ImportEventEmitter> emitter_;
};

TEST_F(Emitter, ProgressWaitsForTheIntervalThenCarriesEveryTouchedItem) {
  advance(std::chrono::milliseconds(50));
  send(ProgressMessage{1, 40, ImportPhase::Downloading});
  // The changed entry proves that the message was handled at 50 ms. Without this wait the loop
  // might read the clock after the next advance and emit too early.
  ASSERT_TRUE(eventually([&] { return entries().at(1).phase == ImportPhase::Downloading; }));
  EXPECT_EQ(progress_count(), 0u);  // 50 ms after the last emission: nothing

  advance(std::chrono::milliseconds(50));
  // The clock now stands 100 ms after the start, which is enough for an emission.
  send(ProgressMessage{3, 10, ImportPhase::Downloading});
  ASSERT_TRUE(eventually([&] { return progress_count() == 1; }));
  auto event = progress(0);
  ASSERT_EQ(event.items.size(), 2u);  // both items touched since the last emission

  // A file that ends emits at once, 1 ms later.
  advance(std::chrono::milliseconds(1));
  send(CompletedMessage{2});
  ASSERT_TRUE(eventually([&] { return progress_count() == 2; }));
  event = progress(1);
  // Item 2 was sent with the previous event and has not been touched since, so item 1 comes alone.
  ASSERT_EQ(event.items.size(), 1u);
  EXPECT_EQ(event.items[0].zindo_item_id, 1);
  EXPECT_DOUBLE_EQ(*event.items[0].progress, 70.0);  // (40 + 100) / 2
}

TEST_F(Emitter, FailuresAreAnnouncedBeforeTheProgressThatCountsThem) {
  send(FailedMessage{"boom", 3});
  ASSERT_TRUE(eventually([&] { return progress_count() == 1; }));
  {
    std::lock_guard lock(recorded_->mutex);
    ASSERT_EQ(recorded_->failed.size(), 1u);
    EXPECT_EQ(recorded_->failed[0].name, "Two");
    EXPECT_EQ(recorded_->failed[0].error, "boom");
  }
  auto event = progress(0);
  ASSERT_EQ(event.items.size(), 1u);
  EXPECT_EQ(event.items[0].phase, ImportPhase::Failed);
  EXPECT_FALSE(entries().contains(3));  // the item has ended: pruned after it was sent

  // Unknown import: a nameless failure, and an emission with no items.
  send(FailedMessage{"lost", 99});
  ASSERT_TRUE(eventually([&] { return progress_count() == 2; }));
  EXPECT_TRUE(progress(1).items.empty());
  // Held to the end of the test, so no helper that takes this mutex may be called below.
  std::lock_guard lock(recorded_->mutex);
  EXPECT_EQ(recorded_->failed.back().name, std::nullopt);
}

TEST_F(Emitter, ChannelClosesWithItsLastSender) {
  // Taken before the second start, so it belongs to the first channel and is the sender that keeps
  // the first loop running.
  auto copy = *emitter_->sender();
  emitter_->start();  // a new channel; the old one lives on in the copy
  EXPECT_TRUE(runtime::block_on(runtime_, copy.send(CompletedMessage{1})));
  // The emission shows that the first loop still handles messages after the emitter has moved on
  // to a new channel.
  ASSERT_TRUE(eventually([&] { return progress_count() == 1; }));
  emitter_.reset();
  // The new channel is closed with the emitter; the copy still reaches the old loop.
  EXPECT_TRUE(copy.try_send(CompletedMessage{2}));
}

}  // namespace
}  // namespace zindo::import_handler::event_emitter
