// The MQTT credentials file on any bytes: it must end; a file it takes names a
// user fit for the broker's CONNECT (no line end or NUL in the name, none of
// LF or NUL in the password), and a file it refuses is named in a message.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "fuzz_temp_file.h"
#include "mosquitto_oracle.h"
#include "mqtt/mqtt_library_check.h"
#include "mqtt/mqtt_option.h"

using kvn::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = kvn::fuzz::RunFolder().put("credentials", data, size);

  kvn::MqttSettings settings;
  const std::optional<std::string> problem = kvn::ReadMqttCredentials(path, settings);
  if (problem) {
    Check(!problem->empty(), "an empty refusal");
    Check(problem->find(path) != std::string::npos, "a refusal that does not name the file");
    Check(settings.username.empty() && settings.password.empty(),
          "credentials kept from a refused file");
    return 0;
  }
  if (settings.username.empty()) {
    Check(settings.password.empty(), "a password without a user name");
    return 0;
  }
  Check(settings.username.find_first_of(std::string("\r\n\0", 3)) == std::string::npos,
        "a line end or NUL in the user name");
  Check(settings.password.find_first_of(std::string("\n\0", 2)) == std::string::npos,
        "a line feed or NUL in the password");
  // A user name the start-up check passes is one the library takes.
  const kvn::MqttTopics topics("kvnvb/fuzz", "fuzz", "300");
  Check(!kvn::LibraryRefusal(settings, topics) == kvn::fuzz::LibraryTakes({}, settings.username),
        "the start-up check and the MQTT library disagree on the user name");
  return 0;
}
