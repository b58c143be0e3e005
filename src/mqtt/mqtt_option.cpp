/*
 * Turns the /Q option of a command line into MqttSettings and reads the files those settings name.
 * ParseMqttOption finds the option, and ParseUrl takes the scheme and splits the rest with
 * SplitUrl. ReadAuthority then fills host and port, and ReadSettings decodes each query item and
 * hands it to ApplySetting; each step returns a reason, and the first one stops the parse. Reasons
 * are phrases without a full stop, which the public functions wrap into sentences ending in
 * kEnding. LoadMqttCredentials works on parsed settings, preferring their credentials setting.
 */
#include "mqtt/mqtt_option.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "forms/command_option.h"

namespace kvn {

namespace {

constexpr const char* kEnding = " The program ends; start it again with a /Q it can use.";

// ASCII only and independent of locale; any other byte passes unchanged.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithNoCase(std::string_view text, std::string_view start) {
  if (text.size() < start.size()) return false;
  for (std::size_t i = 0; i < start.size(); ++i)
    if (Lower(text[i]) != start[i]) return false;
  return true;
}

// Takes either case: 'B' becomes 'b' and gives 11; any non-hex character gives -1.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = Lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// %XX escapes decoded; absent for a broken escape or an escaped NUL.
std::optional<std::string> PercentDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Fewer than two characters follow the '%': "ab%4" stops here.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = HexDigit(text[i + 1]);
    const int low = HexDigit(text[i + 2]);
    // %00 is refused as well, so a decoded value never carries a NUL.
    if (high < 0 || low < 0 || (high == 0 && low == 0)) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    // Example: "%2F" gives 2*16+15 = 47, '/'; this skips the two digits and the loop's ++i moves
    // past the last one.
    i += 2;
  }
  return out;
}

bool IsHostChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

bool IsIpv6Char(char c) { return HexDigit(c) >= 0 || c == ':' || c == '.'; }

std::optional<bool> OnOff(std::string_view value) {
  // Exact and case-sensitive: "On" or "TRUE" is refused.
  if (value == "on" || value == "true" || value == "yes" || value == "1") return true;
  if (value == "off" || value == "false" || value == "no" || value == "0") return false;
  return std::nullopt;
}

struct Parsed {
  MqttSettings settings;
  std::string why;
};

// The parts of a URL after its scheme: HOST[:PORT], an optional "/" and the
// query after "?".
struct UrlParts {
  std::string_view authority;
  std::string_view path;
  std::string_view query;
};

// The query is found first, so a '/' inside it is no path: "h?ca=/l" gives authority "h", no path
// and query "ca=/l", while "h:1/x?queue=5" gives "h:1", "/x" and "queue=5".
UrlParts SplitUrl(std::string_view rest) {
  const std::size_t queryAt = rest.find('?');
  const std::string_view beforeQuery = rest.substr(0, queryAt);
  const std::size_t pathAt = beforeQuery.find('/');
  UrlParts parts;
  parts.authority = beforeQuery.substr(0, pathAt);
  if (pathAt != std::string_view::npos) parts.path = beforeQuery.substr(pathAt);
  if (queryAt != std::string_view::npos) parts.query = rest.substr(queryAt + 1);
  return parts;
}

std::optional<int> PortNumber(std::string_view text) {
  int port = 0;
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, port);
  // from_chars takes no sign or blank and must use every character; "0", "65536" and a number too
  // large for int are refused, while "08" gives 8.
  if (error != std::errc() || stop != end || port < 1 || port > 65535) return std::nullopt;
  return port;
}

// HOST[:PORT], [IPV6][:PORT]: the host and port into s; the reason when
// they cannot be used.
std::optional<std::string> ReadAuthority(std::string_view authority, MqttSettings& s) {
  constexpr const char* kBadPort = "the port must be a number from 1 to 65535";
  std::string_view portText;
  // Brackets hold an IPv6 address, whose own colons would otherwise be taken for the port's:
  // "[::1]:8883" gives host "::1" and port 8883.
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return "the IPv6 address has no closing ]";
    s.host = std::string(authority.substr(1, close - 1));
    for (const char c : s.host)
      if (!IsIpv6Char(c)) return "the address in brackets is not an IPv6 address";
    if (s.host.empty()) return "the brackets hold no address";
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty() && after.front() != ':')
      return "the host is followed by something other than :PORT";
    // A lone ':' after the bracket, as in "[::1]:", names no port.
    if (after.size() == 1) return kBadPort;
    if (!after.empty()) portText = after.substr(1);
  } else {
    // Without brackets the first colon starts the port, so "a:b:c" gives host "a" and port text
    // "b:c", which is refused as a port.
    const std::size_t colon = authority.find(':');
    s.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) {
      portText = authority.substr(colon + 1);
      if (portText.empty()) return kBadPort;
    }
    for (const char c : s.host)
      if (!IsHostChar(c))
        return "the host name holds a character other than letters, digits, \"-\", \".\" and "
               "\"_\"";
  }
  if (s.host.empty()) return "the URL names no host";
  // With no port given, s.port stays as ParseUrl set it: 1883, or 8883 for mqtts.
  if (!portText.empty()) {
    const std::optional<int> port = PortNumber(portText);
    if (!port) return kBadPort;
    s.port = *port;
  }
  return std::nullopt;
}

// One setting of the query, its value decoded, into s; the reason when it
// cannot be used.
std::optional<std::string> ApplySetting(const std::string& key, const std::string& value,
                                        MqttSettings& s) {
  // The key arrives as written and the value decoded, so "prefix=a%2Fb" sets the prefix "a/b".
  if (key == "prefix") {
    if (!IsTopicPrefix(value))
      return "the prefix must be a topic without + or #, neither beginning nor ending with /";
    s.prefix = value;
  } else if (key == "queue") {
    std::size_t n = 0;
    const char* const end = value.data() + value.size();
    const auto [stop, error] = std::from_chars(value.data(), end, n);
    // from_chars into an unsigned type refuses a sign, so "-1" fails here rather than wrapping
    // around.
    if (value.empty() || error != std::errc() || stop != end || n < 1 || n > kMaxMqttQueue)
      return "the queue must be a number of records from 1 to " + std::to_string(kMaxMqttQueue);
    s.queue = n;
  } else if (key == "discovery") {
    const std::optional<bool> on = OnOff(value);
    if (!on) return "discovery must be on or off";
    s.discovery = *on;
  } else if (key == "credentials" || key == "ca" || key == "cert" || key == "key") {
    // The four file settings share one check, and the conditional picks the member that gets the
    // value; the file is not opened here.
    if (value.empty()) return "the setting " + Abridged(key) + " names no file";
    (key == "credentials" ? s.credentials
     : key == "ca"        ? s.ca
     : key == "cert"      ? s.cert
                          : s.key) = value;
  } else {
    return "the setting " + Abridged(key) +
           " is not known (prefix, queue, discovery, credentials, ca, cert, key)";
  }
  return std::nullopt;
}

// The query's KEY=VALUE settings, joined by "&", into s; each at most once.
std::optional<std::string> ReadSettings(std::string_view query, MqttSettings& s) {
  std::vector<std::string> seen;
  std::size_t at = 0;
  while (at < query.size()) {
    std::size_t amp = query.find('&', at);
    if (amp == std::string_view::npos) amp = query.size();
    const std::string_view item = query.substr(at, amp - at);
    at = amp + 1;
    // Empty items from "&&" or a trailing "&" are skipped.
    if (item.empty()) continue;
    const std::size_t eq = item.find('=');
    const std::string key(item.substr(0, eq));
    // A setting without "=" is refused; "queue=" with an empty value passes here and is judged by
    // ApplySetting.
    if (eq == std::string_view::npos) return "the setting " + Abridged(key) + " has no value";
    const std::optional<std::string> value = PercentDecoded(item.substr(eq + 1));
    if (!value) return "the value of " + Abridged(key) + " holds a broken %-escape";
    // Keys are compared as written and case-sensitively: after "queue", "Queue" counts as another
    // key and is then refused as unknown.
    for (const std::string& k : seen)
      if (k == key) return "the setting " + Abridged(key) + " is given twice";
    seen.push_back(key);
    if (auto why = ApplySetting(key, *value, s)) return why;
  }
  // Checked after every item, so the order of ca, cert and key in the query does not matter; s.tls
  // was set from the scheme by ParseUrl.
  if (!s.tls && (!s.ca.empty() || !s.cert.empty() || !s.key.empty()))
    return "ca, cert and key are settings of mqtts://";
  // Both or neither: cert alone or key alone is refused.
  if (s.cert.empty() != s.key.empty()) return "a client certificate needs both cert and key";
  return std::nullopt;
}

// Parses the URL; the reason in why when it cannot be used.
bool ParseUrl(std::string_view url, Parsed& out) {
  MqttSettings& s = out.settings;
  std::string_view rest;
  // The scheme may be in any case; mqtts also sets the default port to 8883 before ReadAuthority
  // can override it.
  if (StartsWithNoCase(url, "mqtts://")) {
    s.tls = true;
    s.port = kDefaultMqttsPort;
    rest = url.substr(8);
  } else if (StartsWithNoCase(url, "mqtt://")) {
    rest = url.substr(7);
  } else {
    out.why = "the URL must begin with mqtt:// or mqtts://";
    return false;
  }
  const UrlParts parts = SplitUrl(rest);
  s.url = std::string(url.substr(0, url.size() - rest.size())) + std::string(parts.authority);

  std::optional<std::string> why;
  // Checked before ReadAuthority, whose host-character check would refuse the '@' anyway, so that
  // the user gets this reason instead.
  if (parts.authority.find('@') != std::string_view::npos)
    why = "a user name or password in the URL could be read by every user of the machine; put "
          "them into a credentials file and name it with ?credentials=FILE";
  else if (parts.path.size() > 1)
    why = "the URL has a path; topics are set with ?prefix=TOPIC";
  // Each step runs only while no reason is set, so the first problem found is the one reported.
  if (!why) why = ReadAuthority(parts.authority, s);
  if (!why) why = ReadSettings(parts.query, s);
  if (why) out.why = std::move(*why);
  return !why;
}

}  // namespace

MqttRequest ParseMqttOption(std::string_view commandLine) {
  const ValueOption option = FindValueOption(commandLine, 'Q');
  Parsed parsed;
  switch (option.form) {
    case ValueOption::Form::kAbsent:
      return {};
    case ValueOption::Form::kAlone:
      ParseUrl("mqtt://127.0.0.1", parsed);
      return {parsed.settings, std::nullopt};
    case ValueOption::Form::kUnknown:
      return {std::nullopt, "The option " + Abridged(option.text) +
                                " is not understood; the MQTT option is /Q or /Q=URL." + kEnding};
    case ValueOption::Form::kValue:
      break;
  }
  if (!ParseUrl(option.value, parsed))
    return {std::nullopt, "The MQTT option /Q=" + Abridged(option.value) +
                              " cannot be used: " + parsed.why + "." + kEnding};
  return {parsed.settings, std::nullopt};
}

std::string WithoutMqttValue(std::string_view commandLine) {
  std::string out;
  out.reserve(commandLine.size());
  std::size_t copied = 0;
  // Walks each /Q from the end of the previous one; only the value form is shortened, and any
  // other form is copied as it stands.
  for (ValueOption option = FindValueOption(commandLine, 'Q');
       option.form != ValueOption::Form::kAbsent;
       option = FindValueOption(commandLine, 'Q', option.end)) {
    if (option.form != ValueOption::Form::kValue) continue;
    // Keeps "/Q", leaves out "=VALUE".
    out.append(commandLine.substr(copied, option.begin + 2 - copied));
    copied = option.end;
  }
  out.append(commandLine.substr(copied));
  return out;
}

bool IsTopicPrefix(std::string_view prefix) {
  if (prefix.empty() || prefix.front() == '/' || prefix.back() == '/') return false;
  for (const char c : prefix)
    if (c == '+' || c == '#' || c == '\0') return false;
  return true;
}

std::string TopicLevel(std::string_view name) {
  std::string level;
  // Works byte by byte: "my.host" gives "my_host", and each byte of a non-ASCII character becomes
  // its own "_".
  for (const char c : name)
    level += (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '_'
                 ? c
                 : '_';
  return level.empty() ? "unnamed" : level;
}

std::optional<std::string> LoadMqttCredentials(MqttSettings& settings,
                                               const char* credentialsDirectory) {
  // An explicit credentials setting wins; the directory is tried only when it is non-null and
  // non-empty.
  if (settings.credentials.empty() && credentialsDirectory && *credentialsDirectory) {
    const std::string candidate = std::string(credentialsDirectory) + "/mqtt";
    struct stat info {};
    // Here the file only has to exist; a file that cannot be read is reported by
    // ReadMqttCredentials, naming the path.
    if (::stat(candidate.c_str(), &info) == 0) settings.credentials = candidate;
  }
  // Neither source applies: no user name, and the settings are left unchanged.
  if (settings.credentials.empty()) return std::nullopt;
  return ReadMqttCredentials(settings.credentials, settings);
}

std::string MqttRefusal(const std::string& why) {
  return "The MQTT option cannot be used: " + why + "." + kEnding;
}

std::optional<std::string> CheckMqttFiles(const MqttSettings& settings) {
  // Each named file is only opened and closed to see that it can be read; the first failure ends
  // the loop with its errno text.
  for (const std::string* file : {&settings.ca, &settings.cert, &settings.key}) {
    if (file->empty()) continue;
    std::FILE* f = std::fopen(file->c_str(), "rb");
    if (!f)
      return "The MQTT option cannot use the file " + Abridged(*file) + ": " +
             std::strerror(errno) + "." + kEnding;
    std::fclose(f);
  }
  return std::nullopt;
}

std::optional<std::string> ReadMqttCredentials(const std::string& path, MqttSettings& settings) {
  constexpr long kMaxBytes = 65536;
  const auto refuse = [&path](const std::string& why) {
    return "The MQTT credentials file " + Abridged(path) + " cannot be used: " + why + "." +
           kEnding;
  };
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                             &std::fclose);
  if (!file) return refuse(std::strerror(errno));
  std::string text;
  char buffer[4096];
  std::size_t n = 0;
  // Reads in 4 KiB pieces and stops as soon as the text passes 64 KiB, so an overlong file is
  // never read whole; exactly 65536 bytes is accepted.
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
    text.append(buffer, n);
    if (text.size() > static_cast<std::size_t>(kMaxBytes))
      return refuse("it is longer than 64 KiB");
  }
  if (std::ferror(file.get())) return refuse(std::strerror(errno));

  std::optional<std::string> username;
  std::optional<std::string> password;
  std::size_t at = 0;
  int number = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + at, end - at);
    at = end + 1;
    // Counted before blank and comment lines are skipped, so the number given is the line's number
    // in the file.
    ++number;
    // Only one CR at the very end is trimmed, the one from a CR LF ending.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    const std::string where = "line " + std::to_string(number);
    if (line.find('\0') != std::string_view::npos) return refuse(where + " holds a NUL byte");
    // A CR inside a line is a line end of a file that ends its lines in CR
    // alone: read as one line, its password would end up in the user name.
    if (line.find('\r') != std::string_view::npos)
      return refuse(where + " holds a carriage return before its end");
    // The key must be exact: "username = x" has the key "username " and is refused; the value is
    // kept as written after the first "=", blanks and further "=" included.
    const std::size_t eq = line.find('=');
    const std::string_view key = line.substr(0, eq);
    if (eq == std::string_view::npos || (key != "username" && key != "password"))
      return refuse(where + " is neither username=NAME nor password=SECRET");
    std::optional<std::string>& slot = key == "username" ? username : password;
    // A second line with the same key is refused rather than replacing the first.
    if (slot) return refuse(std::string(key) + " is given twice");
    slot = std::string(line.substr(eq + 1));
  }
  // A file of neither (or of comments only) stands for a broker that asks for
  // no user name: the credential a unit must hand over is still there.
  if (!username && !password) return std::nullopt;
  // A password alone, or "username=" with nothing after it, is refused.
  if (!username || username->empty()) return refuse("it gives no username=NAME");
  settings.username = *username;
  // A user name without a password line gets an empty password.
  settings.password = password.value_or("");
  return std::nullopt;
}

}  // namespace kvn
