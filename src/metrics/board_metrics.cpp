/*
 * Turns one MetricValues snapshot into Prometheus metric families and passes snapshots from one
 * thread to another. MetricFamilies builds every family through a Families collector, which keeps
 * families in the order they are made and drops any family left with no samples when taken. A
 * reading held in an empty optional therefore yields no series rather than a zero.
 * MetricsPublisher keeps the one shared snapshot under a mutex. publish replaces it only if the
 * lock is free at once, and Collect copies it under the lock and builds the families after
 * releasing it.
 */
#include "metrics/board_metrics.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <initializer_list>
#include <optional>
#include <utility>

namespace kvn {

namespace {

using prometheus::ClientMetric;
using prometheus::MetricFamily;
using prometheus::MetricType;
using Labels = std::vector<ClientMetric::Label>;

// The input formats of the analog inputs, as label values.
constexpr const char* kFormatNames[kAnalogFormats] = {
    "single_unipolar", "single_bipolar", "differential_unipolar", "differential_bipolar"};

// A code out of range falls back to its own number, so an unnamed format still gets a distinct
// label: 7 becomes "7", -1 becomes "-1".
std::string FormatName(std::int32_t format) {
  return format >= 0 && format < kAnalogFormats ? kFormatNames[format] : std::to_string(format);
}

// The board counts in half degrees: 45 becomes 22.5 and -3 becomes -1.5.
double Degrees(std::int32_t halfDegrees) { return halfDegrees / 2.0; }

// Seconds since the epoch of Readings' clock, keeping the fraction.
double Seconds(Readings::Time time) {
  return std::chrono::duration<double>(time.time_since_epoch()).count();
}

// Builds the families of one snapshot; the order of families in the output follows the order of
// the family calls.
class Families {
 public:
  // A family with no samples is left out, as Prometheus expects of a value
  // not known yet.
  MetricFamily& family(const char* name, const char* help, MetricType type = MetricType::Gauge) {
    // Each call appends a new family; a repeated name is not merged with an earlier one.
    families_.push_back({name, help, type, {}});
    return families_.back();
  }

  // The family's type decides which field carries the value: Counter fills counter.value, and
  // every other type fills gauge.value.
  static void add(MetricFamily& family, double value, Labels labels = {}) {
    ClientMetric metric;
    metric.label = std::move(labels);
    if (family.type == MetricType::Counter)
      metric.counter.value = value;
    else
      metric.gauge.value = value;
    family.metric.push_back(std::move(metric));
  }

  // Rvalue-qualified because the families are moved out, which leaves the collector spent;
  // MetricFamilies calls it as std::move(out).take().
  std::vector<MetricFamily> take() && {
    std::vector<MetricFamily> taken;
    taken.reserve(families_.size());
    // Empty families are dropped here rather than when they are made, because a family exists
    // before it is known whether any sample will follow.
    for (MetricFamily& f : families_)
      if (!f.metric.empty()) taken.push_back(std::move(f));
    return taken;
  }

 private:
  // A deque keeps the families where they are as more are added.
  std::deque<MetricFamily> families_;
};

// Each output state is an optional that stays empty until the panel writes it, so an output never
// written adds no sample, and a family with none is dropped by take.
void AddOutputs(Families& out, const BoardOutputs& o) {
  auto& thermostats = out.family(
      "kvnvb_thermostat_disable_written",
      "1 when the panel last wrote this thermostat disabled, 0 enabled; as written, not read back");
  for (const auto& [name, state] : {std::pair{"high", o.highThermostatDisabled},
                                    std::pair{"low", o.lowThermostatDisabled}})
    if (state) Families::add(thermostats, *state ? 1 : 0, {{"thermostat", name}});

  auto& relays = out.family("kvnvb_relay_written",
                            "1 when the panel last wrote this relay on, 0 off; as written, not "
                            "read back");
  for (const auto& [name, state] : {std::pair{"0", o.relay0}, std::pair{"1", o.relay1}})
    if (state) Families::add(relays, *state ? 1 : 0, {{"relay", name}});

  auto& fan = out.family("kvnvb_fan_force_written",
                         "1 when the panel last wrote Force Fan On, 0 when it cleared it; as "
                         "written, not read back");
  if (o.fanForced) Families::add(fan, *o.fanForced ? 1 : 0);
}

// Only called when the MQTT link is in use, so these four families are absent otherwise; each of
// their values is always set.
void AddMqtt(Families& out, const MqttLinkValues& m) {
  Families::add(
      out.family("kvnvb_mqtt_connected", "1 while the MQTT broker takes the connection, else 0"),
      m.connected ? 1 : 0);
  Families::add(out.family("kvnvb_mqtt_queued_records",
                           "Records waiting for the MQTT broker, or sent and "
                           "not yet acknowledged"),
                static_cast<double>(m.queued));
  // The uint64 counts become doubles, which hold them exactly up to 2^53.
  Families::add(out.family("kvnvb_mqtt_dropped_records_total",
                           "Records given up since the program started, the oldest first, while "
                           "the queue was full",
                           MetricType::Counter),
                static_cast<double>(m.dropped));
  Families::add(out.family("kvnvb_mqtt_published_records_total",
                           "Records the MQTT broker acknowledged since the program started",
                           MetricType::Counter),
                static_cast<double>(m.published));
}

}  // namespace

// Families come out in a fixed order: board state, temperature, status, analog, read times,
// outputs, log, then MQTT.
std::vector<MetricFamily> MetricFamilies(const MetricValues& v) {
  Families out;
  const Readings& r = v.readings;

  Families::add(out.family("kvnvb_board_open", "1 while the board is properly opened, else 0"),
                v.boardOpen ? 1 : 0);
  // An info-style gauge whose value is always 1, with the facts in its labels, e.g. address
  // "&H300" and library "simulated".
  Families::add(out.family("kvnvb_board_info",
                           "The board's bus address and the driver library in use"),
                1, {{"address", v.address}, {"library", v.simulated ? "simulated" : "maker"}});

  // All three temperature families take the sensor label from the same reading, so they appear
  // together or not at all.
  if (const auto& t = r.temperature) {
    const Labels sensor{{"sensor", std::to_string(t->sensor)}};
    Families::add(out.family("kvnvb_temperature_celsius", "The sensor's current temperature"),
                  Degrees(t->current), sensor);
    Families::add(out.family("kvnvb_temperature_high_setpoint_celsius",
                             "The sensor's high set point"),
                  Degrees(t->high), sensor);
    Families::add(out.family("kvnvb_temperature_low_setpoint_celsius",
                             "The sensor's low set point"),
                  Degrees(t->low), sensor);
  }
  // One status reading feeds both set-point flags and both inputs; the inputs share one family and
  // differ by their input label.
  if (const auto& s = r.status) {
    Families::add(out.family("kvnvb_temperature_above_high",
                             "1 while the board reports the temperature above the high set point"),
                  s->aboveHigh() ? 1 : 0);
    Families::add(out.family("kvnvb_temperature_below_low",
                             "1 while the board reports the temperature below the low set point"),
                  s->belowLow() ? 1 : 0);
    auto& inputs = out.family("kvnvb_input", "1 while the board's input is on, else 0");
    Families::add(inputs, s->input0() ? 1 : 0, {{"input", "0"}});
    Families::add(inputs, s->input1() ? 1 : 0, {{"input", "1"}});
  }

  auto& analog = out.family("kvnvb_analog_reading",
                            "The analog input's latest raw reading, in the input format it was "
                            "read in");
  // Channel n is the position in readings.analog, and a channel not read yet is skipped, so labels
  // can have gaps, e.g. channels 0 and 2 without 1.
  for (std::size_t n = 0; n < r.analog.size(); ++n)
    if (const auto& a = r.analog[n])
      Families::add(analog, a->value,
                    {{"channel", std::to_string(n)}, {"format", FormatName(a->format)}});

  auto& read = out.family("kvnvb_last_read_timestamp_seconds",
                          "When the group of readings was last read from the board");
  // A group never read has an empty time and adds no sample.
  for (const auto& [group, time] : {std::pair{"status", r.statusRead},
                                    std::pair{"temperature", r.temperatureRead},
                                    std::pair{"analog", r.analogRead}})
    if (time) Families::add(read, Seconds(*time), {{"group", group}});

  AddOutputs(out, v.outputs);

  Families::add(out.family("kvnvb_log_records_total",
                           "Data records written to the log since the program started",
                           MetricType::Counter),
                static_cast<double>(v.logRecords));
  Families::add(out.family("kvnvb_log_failed", "1 after a write to the log failed, else 0"),
                v.logFailed ? 1 : 0);
  if (v.mqtt) AddMqtt(out, *v.mqtt);
  // take drops every family that got no samples, such as outputs never written or an analog family
  // with no channel read.
  return std::move(out).take();
}

// The whole snapshot, strings and readings included, is assigned while the lock is held; when the
// lock is busy, values_ keeps the previous snapshot.
bool MetricsPublisher::publish(const MetricValues& values) {
  const std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return false;
  values_ = values;
  return true;
}

// Only the copy happens under the lock; building the families runs after unlock, which keeps short
// the time in which publish can find the mutex busy.
std::vector<MetricFamily> MetricsPublisher::Collect() const {
  std::unique_lock lock(mutex_);
  const MetricValues values = values_;
  lock.unlock();
  return MetricFamilies(values);
}

}  // namespace kvn
