/*
 * Serves the board's values through an optional metrics server that is loaded as a module. With
 * metrics built in, Refusal checks before start-up that a requested /M can be served. start parses
 * the option, loads the module and listens on the snapshot staged_. After that, each reading from
 * the scan restages the snapshot and publishes it for as long as the server exists, and followMqtt
 * adds the MQTT link's counters to it. Without metrics, Refusal turns any /M, even a malformed
 * one, into a message, and every other member does nothing.
 */
#include "app/metrics_service.h"

#include <cstddef>

#include "metrics/metrics_option.h"

#if KVN_WITH_METRICS
#include <utility>

#include "app/mqtt_service.h"
#include "app/program_module.h"
#include "driver/card_ranges.h"
#include "panel/panel_scan.h"
#endif

namespace kvn {

#if KVN_WITH_METRICS

namespace {

constexpr ModuleInfo kModule{kMetricsModuleFile, kMetricsModuleEntry, kMetricsModuleVersion,
                             "The metrics endpoint cannot be served", "/M"};

}  // namespace

std::optional<std::string> MetricsService::Refusal(const std::string& commandLine,
                                                   const std::string& programFolder) {
  // Nothing is loaded without a listen request. A malformed /M passes here, and start reports its
  // problem later.
  if (!ParseMetricsOption(commandLine).listen) return std::nullopt;
  std::string problem;
  if (!LoadModule<MetricsModule>(kModule, programFolder, &problem)) return problem;
  return std::nullopt;
}

MetricsService::MetricsService(PanelScan& scan, const ProgramValues& values,
                               const BoardDriver& driver, std::string programFolder)
    : scan_(scan), values_(values), driver_(driver), programFolder_(std::move(programFolder)) {
  scan_.addReadingsListener([this](const Readings&, ReadGroups) {
    // Readings that come before start, or after stop has reset the server, are ignored.
    if (server_) publish();
  });
}

MetricsService::~MetricsService() { stop(); }

std::optional<std::string> MetricsService::start(const std::string& commandLine) {
  const MetricsRequest request = ParseMetricsOption(commandLine);
  if (request.problem) return request.problem;
  if (!request.listen) return std::nullopt;
  // In the program, Refusal loaded it before the start; here it is found loaded.
  std::string reason;
  const MetricsModule* module = LoadModule<MetricsModule>(kModule, programFolder_, &reason);
  if (!module) return reason;
  // staged_ is filled before listen, so the server begins with current values.
  stage();
  server_ = module->listen(*request.listen, staged_, &reason);
  if (!server_) return reason;
  return std::nullopt;
}

void MetricsService::stop() { server_.reset(); }

bool MetricsService::listening() const { return server_ != nullptr; }

int MetricsService::port() const { return server_ ? server_->port() : 0; }

void MetricsService::refreshAddress() {
  // The address text is rebuilt only when the index changes, because FormatRanges formats every
  // entry. A negative index, or one past the end of the list, gives an empty address.
  if (addressIndex_ != values_.brdAddrIndex) {
    addressIndex_ = values_.brdAddrIndex;
    const std::vector<std::string> entries = FormatRanges(values_.cardRanges).ioBase;
    const auto index = static_cast<std::size_t>(values_.brdAddrIndex);
    staged_.address = values_.brdAddrIndex >= 0 && index < entries.size() ? entries[index] : "";
  }
}

void MetricsService::publish() {
  stage();
  if (server_) server_->publish(staged_);
}

void MetricsService::stage() {
  MetricValues& v = staged_;
  v.boardOpen = values_.brdStatus == kDriverOpened;
  refreshAddress();
  v.simulated = driver_.isSimulated();
  v.readings = scan_.readings();
  v.outputs = values_.outputs;
  v.logRecords = scan_.recordsWritten();
  v.logFailed = scan_.logFailed();
  // mqtt_ stays null until followMqtt is called. When there is no link, the MQTT part of the
  // snapshot is cleared rather than left stale.
  if (const MqttClient* link = mqtt_ ? mqtt_->link() : nullptr) {
    const MqttClient::Counts c = link->counts();
    v.mqtt = MqttLinkValues{c.connected, c.queued, c.dropped, c.delivered};
  } else {
    v.mqtt.reset();
  }
}

void MetricsService::followMqtt(const MqttService& mqtt) { mqtt_ = &mqtt; }

#else

std::optional<std::string> MetricsService::Refusal(const std::string& commandLine,
                                                   const std::string&) {
  const MetricsRequest request = ParseMetricsOption(commandLine);
  // A usable /M and a malformed one are both refused, so in main such a build ends before it opens
  // the board or a log.
  if (!request.listen && !request.problem) return std::nullopt;
  return "This build of kvnvb_DazEvo has no metrics endpoint, so /M cannot be served. "
         "Start it without /M; the Linux build serves the metrics.";
}

MetricsService::MetricsService(PanelScan&, const ProgramValues&, const BoardDriver&,
                               std::string) {}
MetricsService::~MetricsService() = default;
std::optional<std::string> MetricsService::start(const std::string&) { return std::nullopt; }
void MetricsService::stop() {}
bool MetricsService::listening() const { return false; }
int MetricsService::port() const { return 0; }
void MetricsService::publish() {}
void MetricsService::followMqtt(const MqttService&) {}

#endif

}  // namespace kvn
