// The MQTT publisher of the running program: the command line's /Q is read,
// its credentials and the publisher's module (mqtt/mqtt_module.h, from the
// program's folder) loaded before the board opens (a /Q that cannot be used
// ends the program); the link starts once the board is open, takes the
// scan's records, and stops at Quit before the log closes. Its notices go to
// standard error and, as message lines, into a log that is recording. A build
// without MQTT (KVN_WITH_MQTT off, as on Windows) refuses /Q.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "mqtt/mqtt_module.h"
#include "mqtt/mqtt_option.h"

namespace kvn {

class EnvForm;
struct ProgramValues;

// The link's state as the panel shows it, in a few words: "MQTT connected",
// "MQTT not connected, 12 waiting, 3 dropped". Records waiting are named
// while the broker is away, and while connected only as a backlog (more than
// a moment's few in flight); dropped ones whenever there were any.
std::string LinkStateText(const MqttClient::Counts& counts);

class MqttService {
 public:
  // The program's exit status when it refuses /Q.
  static constexpr int kRefusedStatus = kMqttRefusedStatus;

  // The form and the shared values must outlive the service; the module is
  // loaded from programFolder, the program's folder.
  MqttService(EnvForm& form, const ProgramValues& values, std::string programFolder);
  ~MqttService();

  // Reads the command line's /Q and its credentials (credentialsDirectory:
  // systemd's $CREDENTIALS_DIRECTORY, or null), loads the module and has the
  // MQTT library check the values and the topics; hostName names the board's
  // computer. The message for the user when the program must end.
  std::optional<std::string> prepare(const std::string& commandLine,
                                     const char* credentialsDirectory, const std::string& hostName);
  // Starts publishing, when prepare found a /Q. The message for the user
  // when it cannot.
  std::optional<std::string> start();
  // Said "offline" and disconnected within a second; the last notices told.
  void stop();

  bool active() const { return link_ != nullptr; }
  const MqttClient* link() const { return link_.get(); }

 private:
  void tellNotices();
  // The link's state on the panel, when it changed, at most four times a
  // second.
  void showState();

  EnvForm& form_;
  const ProgramValues& values_;
  std::string programFolder_;
  std::optional<MqttSettings> settings_;
  std::string hostName_;
  const MqttModule* module_ = nullptr;
  std::unique_ptr<MqttClient> link_;
  std::uint64_t sequence_ = 0;
  std::optional<MqttClient::Counts> shown_;
  std::chrono::steady_clock::time_point shownAt_;
};

}  // namespace kvn
