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

}  // namespace kvn
