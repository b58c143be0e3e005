// The MQTT publisher as a module of its own: a shared library beside the
// executable that the program loads only when /Q asks for it, so that a
// program started without /Q maps neither libmosquitto nor the TLS libraries
// under it. The program sees the link to the broker through these classes
// alone. Both sides are built from the same tree by the same compiler; the
// version changes whenever these classes or the values they take do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mqtt/mqtt_messages.h"
#include "mqtt/mqtt_option.h"

namespace kvn {

inline constexpr int kMqttModuleVersion = 2;
// The module's file in the program's folder, and its entry.
inline constexpr const char* kMqttModuleFile = "libkvnvb_DazEvo_mqtt.so";
inline constexpr const char* kMqttModuleEntry = "kvnvb_mqtt_module";

// The program's client of a broker, as MqttLink (mqtt/mqtt_link.h) is one.
class MqttClient {
 public:
  struct Counts {
    std::size_t queued = 0;       // waiting, or sent and not yet acknowledged
    std::uint64_t delivered = 0;  // acknowledged by the broker
    std::uint64_t dropped = 0;    // the oldest, given up beyond the bound
    bool connected = false;
  };

  virtual ~MqttClient() = default;

  // Checks what can be checked before any connection and starts; the reason
  // for the user when it cannot.
  virtual std::optional<std::string> start() = 0;
  // A record for the broker; never waits for the network.
  virtual void push(const MqttRecord& record) = 0;
  // What the user is to be told, each once; cheap to ask when there is nothing.
  virtual bool hasNotices() const = 0;
  virtual std::vector<std::string> takeNotices() = 0;
  // Says "offline" and disconnects, within a second.
  virtual void stop() = 0;
  virtual Counts counts() const = 0;
};

// What the module's entry hands out.
class MqttModule {
 public:
  // Why the MQTT library would refuse the settings' values or the topics
  // (mqtt/mqtt_library_check.h); nothing when it takes them.
  virtual std::optional<std::string> check(const MqttSettings& settings,
                                           const MqttTopics& topics) const = 0;
  // A client of the broker of the settings, publishing under the topics; not
  // started.
  virtual std::unique_ptr<MqttClient> client(const MqttSettings& settings,
                                             const MqttTopics& topics) const = 0;

 protected:
  ~MqttModule() = default;
};

}  // namespace kvn

// The module's entry: its MqttModule when version is the module's
// kMqttModuleVersion, null otherwise.
extern "C" const kvn::MqttModule* kvnvb_mqtt_module(int version);
