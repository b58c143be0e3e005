/*
 * Checks, before any connection, that the topic prefix, every topic derived from it and the user
 * name pass libmosquitto's own validators. It returns the first refusal as a sentence for the
 * user.
 */
#include "mqtt/mqtt_library_check.h"

#include <mosquitto.h>

#include <cstddef>

#include "forms/command_option.h"

namespace kvn {

namespace {

// The most bytes an MQTT string (a topic, a user name) may hold.
constexpr std::size_t kMaxMqttString = 65535;

// UTF-8 as MQTT takes it: well formed, without NUL or control characters.
bool MqttText(const std::string &text) {
  // The size test runs first, so the cast to int is only reached for at most 65,535 bytes and
  // cannot overflow.
  return text.size() <= kMaxMqttString &&
         mosquitto_validate_utf8(text.data(), static_cast<int>(text.size())) ==
             MOSQ_ERR_SUCCESS;
}

} // namespace

std::optional<std::string> LibraryRefusal(const MqttSettings &settings,
                                          const MqttTopics &topics) {
  // The prefix is checked alone first, so the message names the prefix itself. A prefix that
  // passes can still fail below once a suffix makes a derived topic too long.
  if (!MqttText(topics.prefix))
    return topics.prefix.size() > kMaxMqttString
               ? "the prefix is longer than an MQTT topic may be (65,535 bytes)"
               : "the prefix " + Abridged(topics.prefix) +
                     " is not valid UTF-8 or holds a control character";
  for (const std::string &topic : PublishedTopics(topics, settings.discovery)) {
    if (topic.size() > kMaxMqttString)
      return "the prefix makes topics longer than an MQTT topic may be (65,535 "
             "bytes)";
    if (!MqttText(topic) || mosquitto_pub_topic_check2(
                                topic.data(), topic.size()) != MOSQ_ERR_SUCCESS)
      return "the prefix makes the topic " + Abridged(topic) +
             ", which MQTT does not take";
  }
  if (!settings.username.empty() && !MqttText(settings.username))
    return "the user name in " + Abridged(settings.credentials) +
           " is not valid UTF-8 or holds a control character";
  return std::nullopt;
}

} // namespace kvn
