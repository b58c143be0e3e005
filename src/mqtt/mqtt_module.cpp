// The entry of the MQTT module: the link to the broker (MqttLink).
#include "mqtt/mqtt_module.h"

#include "mqtt/mqtt_library_check.h"
#include "mqtt/mqtt_link.h"

namespace kvn {

namespace {

// Holds no state: check only forwards to LibraryRefusal and client builds an unstarted MqttLink,
// so one instance can serve every caller.
class Module final : public MqttModule {
 public:
  std::optional<std::string> check(const MqttSettings& settings,
                                   const MqttTopics& topics) const override {
    return LibraryRefusal(settings, topics);
  }
  std::unique_ptr<MqttClient> client(const MqttSettings& settings,
                                     const MqttTopics& topics) const override {
    return std::make_unique<MqttLink>(settings, topics);
  }
};

}  // namespace

}  // namespace kvn

extern "C" const kvn::MqttModule* kvnvb_mqtt_module(int version) {
  static const kvn::Module module{};
  // Any other version gets null, so a program built against different classes never calls through
  // a mismatched table.
  return version == kvn::kMqttModuleVersion ? &module : nullptr;
}
