#include "app/mqtt_service.h"

#include <cstddef>
#include <cstdio>
#include <utility>

#include "panel/env_form.h"

#if KVN_WITH_MQTT
#include "app/program_module.h"
#include "driver/card_ranges.h"
#endif

namespace kvn {

MqttService::MqttService(EnvForm& form, const ProgramValues& values, std::string programFolder)
    : form_(form), values_(values), programFolder_(std::move(programFolder)) {}

MqttService::~MqttService() { stop(); }

#if KVN_WITH_MQTT

namespace {

constexpr ModuleInfo kModule{kMqttModuleFile, kMqttModuleEntry, kMqttModuleVersion,
                             "The readings cannot be published over MQTT", "/Q"};

}  // namespace

std::optional<std::string> MqttService::prepare(const std::string& commandLine,
                                                const char* credentialsDirectory) {
  MqttRequest request = ParseMqttOption(commandLine);
  if (request.problem) return request.problem;
  if (!request.settings) return std::nullopt;
  if (auto problem = CheckMqttFiles(*request.settings)) return problem;
  if (auto problem = LoadMqttCredentials(*request.settings, credentialsDirectory)) return problem;
  std::string problem;
  module_ = LoadModule<MqttModule>(kModule, programFolder_, &problem);
  if (!module_) return problem;
  settings_ = std::move(request.settings);
  return std::nullopt;
}

std::optional<std::string> MqttService::start(const std::string& hostName) {
  if (!settings_ || link_) return std::nullopt;
  const std::vector<std::string> entries = FormatRanges(values_.cardRanges).ioBase;
  const auto index = static_cast<std::size_t>(values_.brdAddrIndex);
  const std::string address =
      values_.brdAddrIndex >= 0 && index < entries.size() ? entries[index] : "none";
  if (settings_->prefix.empty()) settings_->prefix = "kvnvb/" + TopicLevel(hostName);
  auto link = module_->client(*settings_, MqttTopics(settings_->prefix, hostName, address));
  if (auto problem = link->start()) return problem;
  link_ = std::move(link);
  PanelScan& scan = form_.scan();
  scan.addRecordTaker([this](const Readings& readings, ReadGroups groups) {
    if (!link_) return;
    const Readings::Time when = readings.temperatureRead.value_or(Readings::Time());
    link_->push(MqttRecord::From(readings, groups, when, ++sequence_));
  });
  scan.addReadingsListener([this](const Readings&, ReadGroups) {
    if (link_ && link_->hasNotices()) tellNotices();
  });
  return std::nullopt;
}

void MqttService::stop() {
  if (!link_) return;
  link_->stop();
  tellNotices();
  link_.reset();
}

void MqttService::tellNotices() {
  for (const std::string& notice : link_->takeNotices()) {
    std::fprintf(stderr, "kvnvb_DazEvo: %s\n", notice.c_str());
    form_.logNote(notice);
  }
  std::fflush(stderr);
}

#else

std::optional<std::string> MqttService::prepare(const std::string& commandLine, const char*) {
  const MqttRequest request = ParseMqttOption(commandLine);
  if (!request.settings && !request.problem) return std::nullopt;
  return "This build of kvnvb_DazEvo cannot publish over MQTT, so /Q cannot be used. "
         "Start it without /Q; the Linux build publishes.";
}
std::optional<std::string> MqttService::start(const std::string&) { return std::nullopt; }
void MqttService::stop() {}
void MqttService::tellNotices() {}

#endif

}  // namespace kvn
