/*
 * Each method holds the one mutex for its whole body, and trim runs only from push and requeue
 * while it is held. Records enter at the back of waiting_, move through take into inFlight_ with a
 * fresh ticket, and leave on acknowledge. Requeue returns the unacknowledged records, so only
 * acknowledge raises delivered_.
 */
#include "mqtt/mqtt_queue.h"

#include <algorithm>

namespace kvn {

void MqttQueue::push(const MqttRecord& record) {
  std::lock_guard lock(mutex_);
  waiting_.push_back(record);
  latest_ = record;
  trim();
}

std::optional<MqttQueue::Taken> MqttQueue::take() {
  std::lock_guard lock(mutex_);
  if (waiting_.empty()) return std::nullopt;
  // Tickets rise from 1 and are never reused, so after a requeue the old ticket of a record taken
  // again matches nothing.
  inFlight_.emplace_back(nextTicket_++, std::move(waiting_.front()));
  waiting_.pop_front();
  return Taken{inFlight_.back().first, inFlight_.back().second};
}

bool MqttQueue::acknowledge(std::uint64_t ticket) {
  std::lock_guard lock(mutex_);
  const auto it = std::find_if(inFlight_.begin(), inFlight_.end(),
                               [ticket](const auto& flight) { return flight.first == ticket; });
  if (it == inFlight_.end()) return false;
  inFlight_.erase(it);
  ++delivered_;
  return true;
}

void MqttQueue::requeue() {
  std::lock_guard lock(mutex_);
  // Walking in-flight records newest first while pushing to the front keeps their order: in flight
  // 1,2 ahead of waiting 3 becomes 1,2,3.
  for (auto it = inFlight_.rbegin(); it != inFlight_.rend(); ++it)
    waiting_.push_front(std::move(it->second));
  inFlight_.clear();
  trim();
}

bool MqttQueue::waiting() const {
  std::lock_guard lock(mutex_);
  return !waiting_.empty();
}

std::optional<MqttRecord> MqttQueue::latest() const {
  std::lock_guard lock(mutex_);
  return latest_;
}

std::uint64_t MqttQueue::takeUntoldDrops() {
  std::lock_guard lock(mutex_);
  return std::exchange(droppedUntold_, 0);
}

MqttQueue::Counts MqttQueue::counts() const {
  std::lock_guard lock(mutex_);
  return {waiting_.size() + inFlight_.size(), delivered_, dropped_};
}

void MqttQueue::trim() {
  while (waiting_.size() > bound_) {
    waiting_.pop_front();
    ++dropped_;
    ++droppedUntold_;
  }
}

}  // namespace kvn
