// The program's client of an MQTT broker (libmosquitto), on a thread of its
// own. The window thread hands it records and takes its notices; neither
// ever waits for the network. Records wait in a bounded queue (MqttQueue)
// while the broker is away and go out in order, QoS 1, once it takes them
// again; a record leaves the queue only when the broker acknowledged it, so
// a lost connection sends the unacknowledged ones again (the same record,
// with its own time and sequence number). Beyond the bound the oldest are
// dropped and counted.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mqtt/mqtt_messages.h"
#include "mqtt/mqtt_module.h"
#include "mqtt/mqtt_option.h"

namespace kvn {

class MqttLink final : public MqttClient {
 public:
  // How long the link waits for an answer before it gives a connection up,
  // and its back-off between attempts; the defaults suit a plant's broker,
  // tests make them shorter.
  struct Timing {
    std::chrono::milliseconds answer{10000};
    std::chrono::milliseconds firstRetry{1000};
    std::chrono::milliseconds retryCeiling{30000};
    int keepAliveSeconds = 15;
  };

  MqttLink(MqttSettings settings, MqttTopics topics, Timing timing);
  MqttLink(MqttSettings settings, MqttTopics topics)
      : MqttLink(std::move(settings), std::move(topics), Timing{}) {}
  ~MqttLink() override;
  MqttLink(const MqttLink&) = delete;
  MqttLink& operator=(const MqttLink&) = delete;

  // Checks what can be checked before any connection (the library, the TLS
  // files) and starts the thread. The reason for the user when it cannot.
  std::optional<std::string> start() override;

  // A record for the broker. Never waits for the network: the caller holds
  // the queue's lock for a copy into it and nothing else.
  void push(const MqttRecord& record) override;

  // What the user is to be told (connected, a connection lost or refused and
  // why, records dropped), each once; cheap to ask when there is nothing.
  bool hasNotices() const override;
  std::vector<std::string> takeNotices() override;

  // Publishes "offline", disconnects and ends the thread, within budget. A
  // thread still held by the network after it (a name lookup that hangs) is
  // let go: it holds nothing of the caller's and ends with the process.
  void stop(std::chrono::milliseconds budget);
  void stop() override { stop(std::chrono::milliseconds(900)); }

  Counts counts() const override;

  struct Shared;
  class Worker;

 private:
  MqttSettings settings_;
  MqttTopics topics_;
  Timing timing_;
  std::shared_ptr<Shared> shared_;
  bool started_ = false;
};

}  // namespace kvn
