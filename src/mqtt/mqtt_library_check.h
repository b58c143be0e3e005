// The values of a /Q that libmosquitto checks only when the link uses them
// (the topics it publishes under, the user name), checked with the library's
// own validators when the program starts, so that nothing the library would
// refuse later gets past the start: the program ends before it opens the
// board or a log instead.
#pragma once

#include <optional>
#include <string>

#include "mqtt/mqtt_messages.h"
#include "mqtt/mqtt_option.h"

namespace kvn {

// Why the library would refuse the settings' values, naming the setting;
// nothing when it takes them all.
std::optional<std::string> LibraryRefusal(const MqttSettings &settings,
                                          const MqttTopics &topics);

} // namespace kvn
