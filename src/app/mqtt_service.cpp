/*
 * Implements the MQTT publisher in two steps. prepare parses /Q, checks its files and credentials,
 * loads the module and has it check the settings and topics, and keeps the settings only when
 * every step passes. start then builds a client whose topics name the board's I/O address entry,
 * and hooks two scan callbacks: one pushes numbered records, the other relays notices and
 * refreshes the panel. Without KVN_WITH_MQTT, prepare refuses every /Q and the other methods do
 * nothing.
 */
#include "app/mqtt_service.h"

#include <cstddef>
#include <cstdio>
#include <utility>

#include "panel/env_form.h"
#include "qt_support/qt_text.h"

#if KVN_WITH_MQTT
#include "app/program_module.h"
#include "driver/card_ranges.h"
#endif

namespace kvn {

std::string LinkStateText(const MqttClient::Counts& counts) {
  // Records in flight to a broker that takes them are a moment's few.
  constexpr std::size_t kBacklog = 10;
  std::string text = counts.connected ? "MQTT connected" : "MQTT not connected";
  // Waiting records are shown whenever disconnected, but only past the backlog when connected:
  // connected with 12 queued gives "MQTT connected, 12 waiting", while 5 queued gives just "MQTT
  // connected".
  if (counts.queued > (counts.connected ? kBacklog : 0))
    text += ", " + std::to_string(counts.queued) + " waiting";
  if (counts.dropped > 0) text += ", " + std::to_string(counts.dropped) + " dropped";
  return text;
}

MqttService::MqttService(EnvForm& form, const ProgramValues& values, std::string programFolder)
    : form_(form), values_(values), programFolder_(std::move(programFolder)) {}

MqttService::~MqttService() { stop(); }

#if KVN_WITH_MQTT

namespace {

constexpr ModuleInfo kModule{kMqttModuleFile, kMqttModuleEntry, kMqttModuleVersion,
                             "The readings cannot be published over MQTT", "/Q"};

}  // namespace

std::optional<std::string> MqttService::prepare(const std::string& commandLine,
                                                const char* credentialsDirectory,
                                                const std::string& hostName) {
  MqttRequest request = ParseMqttOption(commandLine);
  if (request.problem) return request.problem;
  if (!request.settings) return std::nullopt;
  if (auto problem = CheckMqttFiles(*request.settings)) return problem;
  if (auto problem = LoadMqttCredentials(*request.settings, credentialsDirectory)) return problem;
  std::string problem;
  // The module is loaded only after /Q and its files and credentials pass, so a run without /Q
  // never opens it.
  module_ = LoadModule<MqttModule>(kModule, programFolder_, &problem);
  if (!module_) return problem;
  MqttSettings& settings = *request.settings;
  if (settings.prefix.empty()) settings.prefix = "kvnvb/" + TopicLevel(hostName);
  // The board's address is not known yet; it names only the device, in
  // letters, digits and "_", which every topic takes.
  if (auto why = module_->check(settings, MqttTopics(settings.prefix, hostName, "")))
    return MqttRefusal(*why);
  // settings_ is set last, so start does nothing when prepare failed or found no /Q.
  settings_ = std::move(request.settings);
  hostName_ = hostName;
  return std::nullopt;
}

std::optional<std::string> MqttService::start() {
  // A second call, or one without /Q, is a no-op.
  if (!settings_ || link_) return std::nullopt;
  const std::vector<std::string> entries = FormatRanges(values_.cardRanges).ioBase;
  const auto index = static_cast<std::size_t>(values_.brdAddrIndex);
  // A negative or too large index, such as -1, names the board "none" in its topics.
  const std::string address =
      values_.brdAddrIndex >= 0 && index < entries.size() ? entries[index] : "none";
  auto link = module_->client(*settings_, MqttTopics(settings_->prefix, hostName_, address));
  // The client is kept only once it started; on failure it is discarded and its message returned.
  if (auto problem = link->start()) return problem;
  link_ = std::move(link);
  PanelScan& scan = form_.scan();
  scan.addRecordTaker([this](const Readings& readings, ReadGroups groups) {
    // The callbacks stay with the scan after stop; this check makes them do nothing once link_ is
    // reset.
    if (!link_) return;
    const Readings::Time when = readings.temperatureRead.value_or(Readings::Time());
    // Pre-increment numbers the first record 1; a reading without a temperature time takes a
    // default-constructed time.
    link_->push(MqttRecord::From(readings, groups, when, ++sequence_));
  });
  scan.addReadingsListener([this](const Readings&, ReadGroups) {
    if (!link_) return;
    if (link_->hasNotices()) tellNotices();
    showState();
  });
  showState();
  return std::nullopt;
}

void MqttService::showState() {
  // A person reads it: four times a second is enough, and a tick that falls
  // between costs a look at the clock.
  const auto now = std::chrono::steady_clock::now();
  if (shown_ && now - shownAt_ < std::chrono::milliseconds(250)) return;
  shownAt_ = now;
  const MqttClient::Counts counts = link_->counts();
  // Skipped when all four counts match what is already shown, so an unchanged link does not redraw
  // the panel.
  if (shown_ && shown_->connected == counts.connected && shown_->queued == counts.queued &&
      shown_->delivered == counts.delivered && shown_->dropped == counts.dropped)
    return;
  shown_ = counts;
  const std::string detail = "Broker " + settings_->url + ", topics under " + settings_->prefix +
                             "/: " + std::to_string(counts.delivered) + " published, " +
                             std::to_string(counts.queued) + " waiting, " +
                             std::to_string(counts.dropped) + " dropped.";
  // The last argument is true only while connected with nothing dropped.
  form_.showLinkState(Q(LinkStateText(counts)), Q(detail), counts.connected && counts.dropped == 0);
}

void MqttService::stop() {
  if (!link_) return;
  link_->stop();
  // Told after stop so its final notices are included, and before reset because tellNotices reads
  // link_.
  tellNotices();
  link_.reset();
}

void MqttService::tellNotices() {
  for (const std::string& notice : link_->takeNotices()) {
    std::fprintf(stderr, "kvnvb_DazEvo: %s\n", notice.c_str());
    form_.logNote(notice);
  }
  // One flush after the whole batch rather than one per notice.
  std::fflush(stderr);
}

#else

std::optional<std::string> MqttService::prepare(const std::string& commandLine, const char*,
                                                const std::string&) {
  const MqttRequest request = ParseMqttOption(commandLine);
  // Any /Q, well formed or with a problem, is refused here.
  if (!request.settings && !request.problem) return std::nullopt;
  return "This build of kvnvb_DazEvo cannot publish over MQTT, so /Q cannot be used. "
         "Start it without /Q; the Linux build publishes.";
}
std::optional<std::string> MqttService::start() { return std::nullopt; }
void MqttService::stop() {}
void MqttService::tellNotices() {}
void MqttService::showState() {}

#endif

}  // namespace kvn
