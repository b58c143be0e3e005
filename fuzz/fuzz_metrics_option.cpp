// The metrics option on any command line: it must end, give an address or a
// reason but never both, and an address it gives is one the endpoint can
// listen at: a numeric IPv4 address or an IPv6 address in brackets, and a
// port from 1 to 65535 in decimal digits.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "metrics/metrics_option.h"

using kvn::fuzz::Check;

namespace {

bool IsPort(const std::string& text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  long value = 0;
  for (char c : text) {
    value = value * 10 + (c - '0');
    if (value > 65535) return false;
  }
  return value >= 1;
}

bool IsNumericAddress(const std::string& host) {
  std::array<unsigned char, sizeof(in6_addr)> bytes{};
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    return inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), bytes.data()) == 1;
  return inet_pton(AF_INET, host.c_str(), bytes.data()) == 1;
}

bool NamesTheOption(const std::string& text) {
  for (std::size_t at = text.find('/'); at != std::string::npos; at = text.find('/', at + 1))
    if (at + 1 < text.size() && (text[at + 1] == 'M' || text[at + 1] == 'm')) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  const kvn::MetricsRequest request = kvn::ParseMetricsOption(text);
  Check(!(request.listen && request.problem), "both an address and a problem");
  Check(!request.problem || !request.problem->empty(), "an empty problem");
  Check(NamesTheOption(text) || (!request.listen && !request.problem),
        "an address or a problem from a line without /M");
  if (!request.listen) return 0;

  const std::string& listen = *request.listen;
  const std::size_t colon = listen.rfind(':');
  Check(colon != std::string::npos, "an address without a port");
  Check(IsPort(listen.substr(colon + 1)), "a port out of 1..65535");
  Check(IsNumericAddress(listen.substr(0, colon)), "a host that is no numeric address");
  return 0;
}
