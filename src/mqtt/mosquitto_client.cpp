/*
 * Creates a libmosquitto client for the MQTT link and puts the library's error codes into words
 * for the user. MakeMosquittoClient makes the client with a clean session and the callbacks' self
 * as user data. Apply then sets the protocol, callbacks, last will, credentials and TLS in turn,
 * stopping at the first refusal. On a refusal the client is destroyed and null is returned with
 * the reason. MosquittoReason maps return codes to short phrases, using errno, the host name or
 * the TLS message where these say more.
 */
#include "mqtt/mosquitto_client.h"

#include <mosquitto.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

namespace kvn {

namespace {

// Checked with access before the library sees the files, so a missing or unreadable file gets the
// system's reason rather than a TLS error.
bool Readable(const std::string& path) { return ::access(path.c_str(), R_OK) == 0; }

// Every setting applied to the client; the reason when one is refused.
std::optional<std::string> Apply(mosquitto* client, const MqttSettings& settings,
                                 const MqttTopics& topics, const MosquittoCallbacks& callbacks) {
  mosquitto_int_option(client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  // Records go out as they come, not held back for acknowledgements.
  mosquitto_int_option(client, MOSQ_OPT_TCP_NODELAY, 1);
  // The window of records in flight is the link's own.
  mosquitto_max_inflight_messages_set(client, 0);
  mosquitto_connect_callback_set(client, callbacks.connected);
  mosquitto_publish_callback_set(client, callbacks.published);
  mosquitto_log_callback_set(client, callbacks.logged);
  const std::string availability = topics.availability();
  // The will is kOffline, retained at QoS 1 on the availability topic, so the broker publishes it
  // when the connection ends without a clean disconnect.
  if (mosquitto_will_set(client, availability.c_str(), static_cast<int>(std::strlen(kOffline)),
                         kOffline, 1, true) != MOSQ_ERR_SUCCESS)
    return std::string("the prefix ") + topics.prefix + " makes no valid topic";
  // Credentials are set only when a user name is given, and the password is then passed as it is,
  // even when empty.
  if (!settings.username.empty() &&
      mosquitto_username_pw_set(client, settings.username.c_str(),
                                settings.password.c_str()) != MOSQ_ERR_SUCCESS)
    return std::string("the user name or password of ") + settings.credentials +
           " is not valid UTF-8";
  if (settings.tls) {
    // Each of the three files is optional; only a file that is named must be readable, and errno
    // still holds access's reason when the message is built.
    for (const std::string* file : {&settings.ca, &settings.cert, &settings.key})
      if (!file->empty() && !Readable(*file))
        return "the file " + *file + " cannot be read: " + std::strerror(errno);
    const char* cafile = settings.ca.empty() ? nullptr : settings.ca.c_str();
    // Without a CA file the system certificate folder is used; exactly one of the two is non-null.
    const char* capath = settings.ca.empty() ? "/etc/ssl/certs" : nullptr;
    const int rc = mosquitto_tls_set(
        client, cafile, capath, settings.cert.empty() ? nullptr : settings.cert.c_str(),
        settings.key.empty() ? nullptr : settings.key.c_str(), nullptr);
    if (rc != MOSQ_ERR_SUCCESS)
      return std::string("the TLS settings are refused: ") + mosquitto_strerror(rc);
    // The broker's certificate checked (SSL_VERIFY_PEER), TLS 1.2 or later.
    mosquitto_tls_opts_set(client, 1, "tlsv1.2", nullptr);
  }
  return std::nullopt;
}

}  // namespace

mosquitto* MakeMosquittoClient(const std::string& clientId, const MqttSettings& settings,
                               const MqttTopics& topics, const MosquittoCallbacks& callbacks,
                               std::string* problem) {
  // true asks for a clean session, so the broker keeps no state for this client id between
  // connections.
  mosquitto* client = mosquitto_new(clientId.c_str(), true, callbacks.self);
  if (!client) {
    *problem = std::string("the MQTT library could not make a client: ") + std::strerror(errno);
    return nullptr;
  }
  if (auto refused = Apply(client, settings, topics, callbacks)) {
    *problem = std::move(*refused);
    mosquitto_destroy(client);
    return nullptr;
  }
  return client;
}

std::string MosquittoReason(int rc, const std::string& host, const std::string& libraryError) {
  switch (rc) {
    case MOSQ_ERR_EAI:
      return "the host name " + host + " cannot be resolved";
    case MOSQ_ERR_ERRNO:
      // MOSQ_ERR_ERRNO means the reason is in errno, so it must be read before anything else can
      // change it.
      return std::strerror(errno);
    case MOSQ_ERR_CONN_LOST:
      return "the connection was lost";
    case MOSQ_ERR_PROTOCOL:
    case MOSQ_ERR_MALFORMED_PACKET:
    case MOSQ_ERR_NOT_SUPPORTED:
      return "the peer does not speak MQTT";
    case MOSQ_ERR_TLS:
    case MOSQ_ERR_TLS_HANDSHAKE:
      // The library's message is added in parentheses only when there is one.
      return "the TLS handshake failed" +
             (libraryError.empty() ? std::string() : " (" + libraryError + ")");
    case MOSQ_ERR_KEEPALIVE:
      return "the broker stopped answering";
    case MOSQ_ERR_NO_CONN:
      return "the connection was closed";
    default:
      // Any other code gets the library's own text.
      return mosquitto_strerror(rc);
  }
}

}  // namespace kvn
