// What the metrics endpoint shows: plain values the window thread publishes
// after each scan tick, free of the metrics library, so that the program
// hands them to the endpoint's module without including it.
#pragma once

#include <cstdint>
#include <string>

#include "program/program_values.h"
#include "program/readings.h"

namespace kvn {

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
};

}  // namespace kvn
