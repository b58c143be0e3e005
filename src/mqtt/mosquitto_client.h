// libmosquitto's client as the MQTT link uses it: made with every setting of
// the /Q option applied (MQTT 3.1.1, the last will, the credentials, TLS),
// and the library's results put in words for the user.
#pragma once

#include <string>

#include "mqtt/mqtt_messages.h"
#include "mqtt/mqtt_option.h"

struct mosquitto;

namespace kvn {

// What the client calls back on the link's thread, with self: the broker's
// answer to the connection (0: taken), a message acknowledged (by id), and
// the library's log.
struct MosquittoCallbacks {
  void* self = nullptr;
  void (*connected)(mosquitto*, void*, int) = nullptr;
  void (*published)(mosquitto*, void*, int) = nullptr;
  void (*logged)(mosquitto*, void*, int, const char*) = nullptr;
};

// A client named clientId for the broker of the settings, its last will on
// the topics' availability; null, with the reason for the user in *problem,
// when the library or one of the settings refuses it.
mosquitto* MakeMosquittoClient(const std::string& clientId, const MqttSettings& settings,
                               const MqttTopics& topics, const MosquittoCallbacks& callbacks,
                               std::string* problem);

// One of the library's results as a reason for the user. host: the broker's
// name; libraryError: the library's last error message, which says why a TLS
// handshake failed.
std::string MosquittoReason(int rc, const std::string& host, const std::string& libraryError);

}  // namespace kvn
