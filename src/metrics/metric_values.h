// What the metrics endpoint shows: plain values the window thread publishes
// after each scan tick, free of the metrics library, so that the program
// hands them to the endpoint's module without including it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "program/program_values.h"
#include "program/readings.h"

namespace kvn {

// The MQTT link's figures, as the link last counted them.
struct MqttLinkValues {
  bool connected = false;
  std::uint64_t queued = 0;     // waiting, or sent and not yet acknowledged
  std::uint64_t dropped = 0;    // given up beyond the queue's bound
  std::uint64_t published = 0;  // acknowledged by the broker
};

// Everything a scrape shows, as the window thread last published it.
struct MetricValues {
  bool boardOpen = false;
  // The bus address as the panel's address list shows it ("&H300").
  std::string address;
  bool simulated = false;
  Readings readings;
  BoardOutputs outputs;
  std::uint64_t logRecords = 0;
  bool logFailed = false;
  // Present while the program publishes over MQTT.
  std::optional<MqttLinkValues> mqtt;
};

}  // namespace kvn
