// Bounded and watch channels.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "runtime/async.h"

namespace runtime {
namespace {

using namespace std::chrono_literals;

// Takes the handle by value: it then lives in this coroutine's frame for as long as join, a member
// coroutine that reads the handle's state, is suspended.
template <typename T>
Awaitable<JoinResult<T>> join_one(JoinHandle<T> handle) {
  co_return co_await handle.join();
}

// std::get throws bad_variant_access when the task was aborted or crashed, so a test that calls
// this also checks that the task returned normally.
template <typename T>
T returned(JoinResult<T> result) {
  return std::get<Returned<T>>(std::move(result)).value;
}

Awaitable<bool> send_one(BoundedChannel<int>* channel, int value) { co_return co_await channel->send(value); }
Awaitable<std::optional<int>> recv_one(BoundedChannel<int>* channel) { co_return co_await channel->recv(); }

TEST(BoundedChannelTest, SendWaitsWhileFullAndValuesArriveInOrder) {
  Runtime rt({.workers = 4});
  BoundedChannel<int> channel(2);
  int a = 0, b = 1, c = 2;
  EXPECT_TRUE(channel.try_send(a));
  EXPECT_TRUE(channel.try_send(b));
  EXPECT_FALSE(channel.try_send(c));
  EXPECT_EQ(c, 2);  // a refused value stays with the caller

  auto blocked = spawn(rt, send_one(&channel, 2));
  // Holds whether or not the spawned task has reached its send yet, since a waiting value is not
  // counted in the buffer.
  EXPECT_EQ(channel.size(), 2u);
  EXPECT_FALSE(blocked.is_finished());  // cannot finish while the buffer is full

  // Taking 0 frees one slot, which lets the waiting send of 2 finish. The value 2 then sits behind
  // 1, so the order of arrival is kept across the wait.
  EXPECT_EQ(block_on(rt, recv_one(&channel)), 0);
  EXPECT_TRUE(returned(block_on(rt, join_one(std::move(blocked)))));
  EXPECT_EQ(block_on(rt, recv_one(&channel)), 1);
  EXPECT_EQ(block_on(rt, recv_one(&channel)), 2);
  EXPECT_EQ(channel.try_recv(), std::nullopt);
}

// After a close, sends are refused with false while 1 and 2 can still be read. Only when both are
// gone does a receive answer nullopt.
TEST(BoundedChannelTest, CloseDrainsTheBufferThenEnds) {
  Runtime rt({.workers = 2});
  BoundedChannel<int> channel(4);
  EXPECT_TRUE(block_on(rt, send_one(&channel, 1)));
  EXPECT_TRUE(block_on(rt, send_one(&channel, 2)));
  channel.close();
  // Closing twice must have no further effect.
  channel.close();
  EXPECT_TRUE(channel.is_closed());
  EXPECT_FALSE(block_on(rt, send_one(&channel, 3)));
  EXPECT_EQ(block_on(rt, recv_one(&channel)), 1);
  EXPECT_EQ(channel.try_recv(), 2);
  EXPECT_EQ(block_on(rt, recv_one(&channel)), std::nullopt);
}

template <typename Pred>
void spin_until(Pred pred) {
  while (!pred()) std::this_thread::yield();
}

TEST(BoundedChannelTest, CloseWakesWaitingReceiversAndSenders) {
  Runtime rt({.workers = 4});
  BoundedChannel<int> empty(1);
  auto receiver = spawn(rt, recv_one(&empty));
  BoundedChannel<int> full(1);
  int value = 0;
  ASSERT_TRUE(full.try_send(value));
  auto sender = spawn(rt, send_one(&full, 1));
  // Neither can end before its channel closes; closing early only exercises the other path.
  empty.close();
  full.close();
  // Both waits end by returning, with nullopt for the receiver and false for the sender. A close
  // is not an abort, and returned would throw if it showed up as one.
  EXPECT_EQ(returned(block_on(rt, join_one(std::move(receiver)))), std::nullopt);
  EXPECT_FALSE(returned(block_on(rt, join_one(std::move(sender)))));
  EXPECT_EQ(full.try_recv(), 0);  // what was buffered before the close is kept
}

// No value is sent before the join, so the receive has nothing to return, and the abort has to end
// it whether it lands before the body starts or during the wait.
TEST(BoundedChannelTest, AnAbortedReceiveLosesNoValue) {
  Runtime rt({.workers = 2});
  BoundedChannel<int> channel(1);
  auto receiver = spawn(rt, recv_one(&channel));
  receiver.abort();
  auto result = block_on(rt, join_one(std::move(receiver)));
  int value = 5;
  if (std::holds_alternative<Aborted>(result)) {
    // A receiver left behind in the wait list could swallow the 5; getting it back shows that the
    // abort removed it.
    EXPECT_TRUE(channel.try_send(value));
    EXPECT_EQ(channel.try_recv(), 5);
  } else {
    FAIL() << "the receive was not aborted";
  }
}

TEST(BoundedChannelTest, CapacityZeroHandsValuesOverDirectly) {
  Runtime rt({.workers = 2});
  BoundedChannel<int> channel(0);
  int value = 1;
  EXPECT_FALSE(channel.try_send(value));  // nobody waits to receive
  // The sender and the receiver may arrive in either order, and the hand-over has to work both
  // ways.
  auto sender = spawn(rt, send_one(&channel, 7));
  EXPECT_EQ(block_on(rt, recv_one(&channel)), 7);
  EXPECT_TRUE(returned(block_on(rt, join_one(std::move(sender)))));
}

// Ignores what send answers, which is sound only because the test closes the channel after the
// producers have been joined.
Awaitable<void> produce(BoundedChannel<int>* channel, int from, int count) {
  for (int i = 0; i < count; ++i) co_await channel->send(from + i);
}
// Ends when recv answers nullopt, that is, once the channel is closed and drained.
Awaitable<long> consume(BoundedChannel<int>* channel) {
  long sum = 0;
  while (auto value = co_await channel->recv()) sum += *value;
  co_return sum;
}

// The producers send from separate ranges starting at 0, 10000, 20000 and 30000, 2000 values each.
// The sum must be 120000000 + 4 * 1999000 = 127996000, so losing or repeating a nonzero value
// shows up in the total.
TEST(BoundedChannelTest, ManyProducersAndConsumersUnderEightWorkers) {
  Runtime rt({.workers = 8});
  BoundedChannel<int> channel(8);
  std::vector<JoinHandle<void>> producers;
  std::vector<JoinHandle<long>> consumers;
  for (int p = 0; p < 4; ++p) producers.push_back(spawn(rt, produce(&channel, p * 10000, 2000)));
  for (int c = 0; c < 4; ++c) consumers.push_back(spawn(rt, consume(&channel)));
  // The order is producers, close, consumers. An earlier close would refuse values still to be
  // sent, and joining the consumers before the close would hang, since their loops end only with
  // it.
  for (auto& producer : producers) block_on(rt, join_one(std::move(producer)));
  channel.close();
  long total = 0;
  for (auto& consumer : consumers) total += returned(block_on(rt, join_one(std::move(consumer))));
  long expected = 0;
  for (int p = 0; p < 4; ++p)
    for (int i = 0; i < 2000; ++i) expected += p * 10000 + i;
  EXPECT_EQ(total, expected);
}

Awaitable<std::optional<int>> next_change(WatchReceiver<int> receiver) { co_return co_await receiver.changed(); }

TEST(WatchChannelTest, AReceiverSeesOnlyTheLatestValue) {
  Runtime rt({.workers = 2});
  auto [sender, receiver] = watch_channel(0);
  // The initial value counts as already seen.
  EXPECT_FALSE(receiver.has_changed());
  sender.send(1);
  sender.send(2);
  sender.send(3);
  EXPECT_TRUE(receiver.has_changed());
  EXPECT_EQ(receiver.borrow(), 3);
  EXPECT_TRUE(receiver.has_changed());  // borrow does not mark it seen
  // The receiver goes in by pointer so that changed marks the value as seen on the test's own
  // receiver, which is checked afterwards, and not on a copy.
  EXPECT_EQ(block_on(rt,
                     [](WatchReceiver<int>* r) -> Awaitable<std::optional<int>> {
                       co_return co_await r->changed();
                     }(&receiver)),
            3);
  EXPECT_FALSE(receiver.has_changed());
}

TEST(WatchChannelTest, AWaitingReceiverWakesOnSendAndEndsWhenTheSenderGoes) {
  Runtime rt({.workers = 2});
  // Held in an optional so that reset can destroy the sender while its receivers live on.
  std::optional<WatchSender<int>> sender(std::in_place, 10);
  auto first = sender->subscribe();
  auto second = sender->subscribe();
  auto waiting_first = spawn(rt, next_change(first));
  auto waiting_second = spawn(rt, next_change(second));
  // A change made in place wakes receivers as send does. It does not matter whether the two tasks
  // are waiting yet: 11 is new to both.
  sender->modify([](int& v) { v += 1; });
  EXPECT_EQ(returned(block_on(rt, join_one(std::move(waiting_first)))), 11);
  EXPECT_EQ(returned(block_on(rt, join_one(std::move(waiting_second)))), 11);

  auto late = sender->subscribe();
  // Marks 11 as seen. The copy handed to the next task keeps that mark, so its wait has no value
  // to deliver and can end only when the sender goes.
  EXPECT_EQ(late.borrow_and_update(), 11);
  auto waiting_late = spawn(rt, next_change(late));
  sender.reset();
  EXPECT_EQ(returned(block_on(rt, join_one(std::move(waiting_late)))), std::nullopt);
  EXPECT_EQ(late.borrow(), 11);
}

TEST(WatchChannelTest, AnUnseenValueIsStillDeliveredAfterTheSenderWent) {
  Runtime rt({.workers = 2});
  // The sender is destroyed when the lambda returns, which leaves "b" unread in a receiver that
  // has no sender.
  auto receiver = [] {
    auto [sender, receiver] = watch_channel(std::string("a"));
    sender.send("b");
    return receiver;
  }();
  auto r = receiver;
  EXPECT_EQ(block_on(rt,
                     [](WatchReceiver<std::string>* rx) -> Awaitable<std::optional<std::string>> {
                       co_return co_await rx->changed();
                     }(&r)),
            "b");
  // The end is reported only after the last value has been delivered: the first call gave "b", and
  // this one finds nothing new.
  EXPECT_EQ(block_on(rt,
                     [](WatchReceiver<std::string>* rx) -> Awaitable<std::optional<std::string>> {
                       co_return co_await rx->changed();
                     }(&r)),
            std::nullopt);
}

// A reader that has caught up and waits again must not take the wake-up of the value it already
// read for the sender's end: it would stop listening while values are still coming. The window is
// a sender preempted inside send, so more writers run than there are cores.
TEST(WatchChannelTest, AReaderThatCaughtUpEndsOnlyWithTheSender) {
  Runtime rt({.workers = 4});
  // With 8 hardware threads this gives 32 pairs. hardware_concurrency may answer 0 when the number
  // is unknown, and then the floor of 8 applies.
  const int pairs = static_cast<int>(std::max(8U, 4 * std::thread::hardware_concurrency()));
  std::vector<JoinHandle<int>> readers;
  std::vector<std::thread> writers;
  for (int p = 0; p < pairs; ++p) {
    auto [sender, receiver] = watch_channel(0);
    // The receiver is a parameter and not a capture. Parameters are kept in the coroutine's frame,
    // while the closure is a temporary that dies at the end of this statement, with the coroutine
    // still running.
    readers.push_back(spawn(rt, [](WatchReceiver<int> rx) -> Awaitable<int> {
      int last = 0;
      while (auto value = co_await rx.changed()) last = *value;
      co_return last;
    }(std::move(receiver))));
    // The writer's closure owns the sender, so the sender goes away with the thread's work, and
    // that ends the reader's loop.
    writers.emplace_back([s = std::move(sender)]() mutable {
      for (int i = 1; i <= 20000; ++i) s.send(i);
      // The last value lies outside 0 to 20000, so a reader that stopped early returns something
      // other than -1.
      s.send(-1);
    });
  }
  for (auto& writer : writers) writer.join();
  for (int p = 0; p < pairs; ++p)
    EXPECT_EQ(returned(block_on(rt, join_one(std::move(readers[p])))), -1) << "pair " << p;
}

}  // namespace
}  // namespace runtime
