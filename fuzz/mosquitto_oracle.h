// libmosquitto itself, as the judge of what the start-up check lets through:
// a client made once, on which the fuzz targets set a last will (the call
// that checks a topic as a publish does) and credentials.
#pragma once

#include <mosquitto.h>

#include <cstring>
#include <string>
#include <vector>

namespace kvn::fuzz {

inline mosquitto* OracleClient() {
  static mosquitto* client = [] {
    mosquitto_lib_init();
    return mosquitto_new("kvn-fuzz", true, nullptr);
  }();
  return client;
}

// Whether the library takes every topic and the user name.
inline bool LibraryTakes(const std::vector<std::string>& topics, const std::string& username) {
  mosquitto* client = OracleClient();
  for (const std::string& topic : topics)
    if (mosquitto_will_set(client, topic.c_str(), 1, "x", 0, false) != MOSQ_ERR_SUCCESS)
      return false;
  return username.empty() ||
         mosquitto_username_pw_set(client, username.c_str(), nullptr) == MOSQ_ERR_SUCCESS;
}

}  // namespace kvn::fuzz
