/*
 * Reads the /M option from the command line and checks its ADDRESS:PORT value. ParseMetricsOption
 * finds the option, turns a bare /M into the loopback address with kDefaultMetricsPort, and passes
 * a given value to ParseValue. ParseValue refuses port 0 on top of what ParseListenAddress
 * refuses. Each result is a MetricsRequest that holds either the address to listen at or the
 * message for the user, and holds neither when /M is absent.
 */
#include "metrics/metrics_option.h"

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#endif

#include <array>
#include <charconv>

#include "forms/command_option.h"

namespace kvn {

namespace {

std::string Refusal(std::string_view value, std::string_view why) {
  return "The metrics option /M=" + Abridged(value) + " cannot be used: " + std::string(why) +
         ". Give /M=ADDRESS:PORT, for instance /M=127.0.0.1:9731 or /M=[::1]:9731. The panel "
         "goes on without serving metrics.";
}

MetricsRequest ParseValue(std::string_view value) {
  std::string why;
  const std::optional<ListenAddress> address = ParseListenAddress(value, &why);
  if (!address || address->port == 0)
    return {std::nullopt, Refusal(value, address ? "the port must be a number from 1 to 65535" : why)};
  return {std::string(value), std::nullopt};
}

}  // namespace

std::optional<ListenAddress> ParseListenAddress(std::string_view text, std::string* why) {
  const auto refuse = [why](const char* reason) -> std::optional<ListenAddress> {
    if (why) *why = reason;
    return std::nullopt;
  };
  // The last colon divides host from port, so IPv6 colons stay in the host: "[::1]:9731" gives
  // "[::1]" and "9731".
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return refuse("it names no port");
  const std::string_view host = text.substr(0, colon);
  const std::string_view portText = text.substr(colon + 1);

  ListenAddress address;
  const char* const portEnd = portText.data() + portText.size();
  const auto [end, error] = std::from_chars(portText.data(), portEnd, address.port);
  // A leading minus parses into the int, so "-1" is caught by the < 0 test; "9731x" fails because
  // end stops short, and "70000" fails the range.
  if (portText.empty() || error != std::errc() || end != portEnd || address.port < 0 ||
      address.port > 65535)
    return refuse("the port must be a number from 1 to 65535");

  // Only brackets mark IPv6; an unbracketed "::1" is tried as IPv4 and refused.
  address.ipv6 = host.size() >= 2 && host.front() == '[' && host.back() == ']';
  address.host = address.ipv6 ? host.substr(1, host.size() - 2) : host;
  // Sized for the larger address family, so either kind of address fits.
  std::array<unsigned char, sizeof(in6_addr)> bytes{};
  if (inet_pton(address.ipv6 ? AF_INET6 : AF_INET, address.host.c_str(), bytes.data()) != 1)
    return refuse(address.ipv6 ? "the address in brackets is not an IPv6 address"
                               : "the address must be a numeric IPv4 address or an IPv6 "
                                 "address in brackets");
  return address;
}

MetricsRequest ParseMetricsOption(std::string_view commandLine) {
  const ValueOption option = FindValueOption(commandLine, 'M');
  switch (option.form) {
    case ValueOption::Form::kAbsent:
      return {};
    case ValueOption::Form::kAlone:
      // A bare /M listens on the loopback address only.
      return {"127.0.0.1:" + std::to_string(kDefaultMetricsPort), std::nullopt};
    case ValueOption::Form::kUnknown:
      return {std::nullopt, "The option " + Abridged(option.text) +
                                " is not understood; the metrics option is /M or "
                                "/M=ADDRESS:PORT. The panel goes on without serving metrics."};
    case ValueOption::Form::kValue:
      break;
  }
  // An address holds no "/", so one ends it: /M=127.0.0.1:9731/L is the
  // address and /L.
  return ParseValue(option.value.substr(0, option.value.find('/')));
}

}  // namespace kvn
