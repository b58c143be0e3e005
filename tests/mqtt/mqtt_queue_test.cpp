// The queue of the MQTT link alone, as the link drives it: a script of
// pushes (records 1, 2, ... in turn), takes, acknowledgements (by record) and
// lost connections, then the counts and what is handed out next, in order.
#include "mqtt/mqtt_queue.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

using kvn::MqttQueue;

enum Op { kPush, kTake, kAck, kLost };
struct Step {
  Op op;
  std::uint64_t n;  // how many pushed or taken; the record acknowledged
};
struct Case {
  const char* what;
  std::size_t bound;
  std::vector<Step> steps;
  std::size_t queued;
  std::uint64_t delivered;
  std::uint64_t dropped;
  std::vector<std::uint64_t> next;  // the records taken after the script
};

TEST(MqttQueue, BoundDropsAcknowledgementsAndLostConnections) {
  const Case cases[] = {
      {"beyond the bound the oldest are dropped", 3, {{kPush, 5}}, 3, 0, 2, {3, 4, 5}},
      {"records in flight are not held to the bound", 2,
       {{kPush, 2}, {kTake, 1}, {kPush, 1}}, 3, 0, 0, {2, 3}},
      {"a record leaves only when acknowledged", 5,
       {{kPush, 3}, {kTake, 2}, {kAck, 2}}, 2, 1, 0, {3}},
      {"a lost connection sends the unacknowledged again, in order", 5,
       {{kPush, 4}, {kTake, 3}, {kAck, 2}, {kLost, 0}}, 3, 1, 0, {1, 3, 4}},
      {"sent again beyond the bound, the oldest are dropped", 2,
       {{kPush, 2}, {kTake, 2}, {kPush, 2}, {kLost, 0}}, 2, 0, 2, {3, 4}},
      {"an acknowledgement from before the loss counts nothing", 5,
       {{kPush, 1}, {kTake, 1}, {kLost, 0}, {kAck, 1}}, 1, 0, 0, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MqttQueue queue(c.bound);
    std::uint64_t pushed = 0;
    std::map<std::uint64_t, std::uint64_t> tickets;  // by record
    for (const Step& step : c.steps) {
      for (std::uint64_t n = 0; step.op == kPush && n < step.n; ++n) {
        kvn::MqttRecord record;
        record.sequence = ++pushed;
        queue.push(record);
      }
      for (std::uint64_t n = 0; step.op == kTake && n < step.n; ++n) {
        const auto taken = queue.take();
        ASSERT_TRUE(taken);
        tickets[taken->record.sequence] = taken->ticket;
      }
      if (step.op == kAck) {
        EXPECT_EQ(queue.acknowledge(tickets.at(step.n)), c.delivered > 0);
      }
      if (step.op == kLost) queue.requeue();
    }
    const MqttQueue::Counts counts = queue.counts();
    EXPECT_EQ(counts.queued, c.queued);
    EXPECT_EQ(counts.delivered, c.delivered);
    EXPECT_EQ(counts.dropped, c.dropped);
    // Drops are told once; the newest record stays known, sent or not.
    EXPECT_EQ(queue.takeUntoldDrops(), c.dropped);
    EXPECT_EQ(queue.takeUntoldDrops(), 0u);
    EXPECT_EQ(queue.latest()->sequence, pushed);
    EXPECT_EQ(queue.waiting(), !c.next.empty());
    std::vector<std::uint64_t> next;
    while (const auto taken = queue.take()) next.push_back(taken->record.sequence);
    EXPECT_EQ(next, c.next);
    EXPECT_FALSE(queue.waiting());
  }
}

}  // namespace
