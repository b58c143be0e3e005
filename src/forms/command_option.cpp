#include "forms/command_option.h"

namespace kvn {

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EndsName(char c) { return c == ' ' || c == '/'; }

}  // namespace

ValueOption FindValueOption(std::string_view commandLine, char letter, std::size_t from) {
  const char wanted = Lower(letter);
  for (std::size_t at = from; at + 1 < commandLine.size(); ++at) {
    if (commandLine[at] != '/' || Lower(commandLine[at + 1]) != wanted) continue;
    ValueOption option;
    option.begin = at;
    std::size_t end = at + 2;
    if (end == commandLine.size() || EndsName(commandLine[end])) {
      option.form = ValueOption::Form::kAlone;
    } else if (commandLine[end] == '=') {
      option.form = ValueOption::Form::kValue;
      const std::size_t valueBegin = end + 1;
      end = commandLine.find(' ', valueBegin);
      if (end == std::string_view::npos) end = commandLine.size();
      option.value = commandLine.substr(valueBegin, end - valueBegin);
    } else {
      option.form = ValueOption::Form::kUnknown;
      while (end < commandLine.size() && !EndsName(commandLine[end])) ++end;
    }
    option.end = end;
    option.text = commandLine.substr(at, end - at);
    return option;
  }
  return {};
}

std::string Abridged(std::string_view value) {
  constexpr std::size_t kWhole = 80;
  constexpr std::size_t kKept = 77;
  if (value.size() <= kWhole) return std::string(value);
  std::size_t cut = kKept;
  // A cut inside a character moves back to its first byte.
  while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;
  return std::string(value.substr(0, cut)) + "...";
}

}  // namespace kvn
