// The command line's options that may carry a value: "/X" alone, or
// "/X=VALUE". One scanner finds them for every such option, with one rule for
// where an option's name and its value end.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kvn {

struct ValueOption {
  enum class Form {
    kAbsent,   // the command line holds no /X
    kAlone,    // "/X" followed by a blank, a "/" or the end
    kValue,    // "/X=VALUE"
    kUnknown,  // "/X" followed by anything else: "/XY" is another option
  };
  Form form = Form::kAbsent;
  // The option as written, up to its end: "/X", "/X=VALUE", "/XY".
  std::string_view text;
  // What follows the "=" (kValue only).
  std::string_view value;
  // Where the option begins and ends in the command line.
  std::size_t begin = 0;
  std::size_t end = 0;
};

// The first "/X" at or after `from`, with X the letter in either case,
// anywhere in the command line (also right after another option). An
// option's name ends at a blank, a "/" or the end of the line; a value runs
// from the "=" to the next blank, since a value may hold a "/" (a URL, a
// path).
ValueOption FindValueOption(std::string_view commandLine, char letter, std::size_t from = 0);

// A value as a message quotes it: whole when it is short, otherwise its
// first characters (whole UTF-8 sequences) and "...", about 80 characters in
// all, so that a message never repeats a long value in full.
std::string Abridged(std::string_view value);

}  // namespace kvn
