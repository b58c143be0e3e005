// The records on their way to the broker, the oldest first: those waiting to
// be handed out, and those handed out (in flight) that the broker has not
// acknowledged yet. A record leaves only when it is acknowledged; after a
// lost connection the ones in flight go back to the front, in order, to be
// sent again. Beyond the bound the oldest waiting records are dropped and
// counted. Thread-safe: the window thread pushes while the link's thread
// takes, acknowledges and requeues, and no call holds the lock for more than
// a copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

#include "mqtt/mqtt_messages.h"

namespace kvn {

class MqttQueue {
 public:
  struct Counts {
    std::size_t queued = 0;       // waiting, or in flight
    std::uint64_t delivered = 0;  // acknowledged
    std::uint64_t dropped = 0;    // the oldest, given up beyond the bound
  };

  // A record handed out, and the ticket that acknowledges it.
  struct Taken {
    std::uint64_t ticket = 0;
    MqttRecord record;
  };

  explicit MqttQueue(std::size_t bound) : bound_(bound) {}

  // The records that may wait at most; those in flight are not counted, so
  // that a broker that takes them never sees a record dropped.
  std::size_t bound() const { return bound_; }

  // A new record at the back, and the newest one the queue was given.
  void push(const MqttRecord& record);

  // The oldest waiting record, now in flight; none when nothing waits.
  std::optional<Taken> take();

  // The broker acknowledged the record of the ticket: it leaves the queue and
  // counts as delivered. A ticket not in flight (sent before a requeue) is
  // ignored; false then.
  bool acknowledge(std::uint64_t ticket);

  // The connection is lost: the records in flight go back to the front of
  // the waiting ones, in order, and the bound applies to them all again.
  void requeue();

  // Whether a record waits to be handed out.
  bool waiting() const;

  // The newest record pushed, whether or not it was sent.
  std::optional<MqttRecord> latest() const;

  // The records dropped since the last call, for the user to be told once.
  std::uint64_t takeUntoldDrops();

  Counts counts() const;

 private:
  // Drops the oldest waiting records beyond the bound. Locked.
  void trim();

  mutable std::mutex mutex_;
  const std::size_t bound_;
  std::deque<MqttRecord> waiting_;
  std::deque<std::pair<std::uint64_t, MqttRecord>> inFlight_;  // by ticket, oldest first
  std::uint64_t nextTicket_ = 1;
  std::uint64_t delivered_ = 0;
  std::uint64_t dropped_ = 0;
  std::uint64_t droppedUntold_ = 0;
  std::optional<MqttRecord> latest_;
};

}  // namespace kvn
