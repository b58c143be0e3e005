/*
 * Decides whether an Accept-Encoding header admits gzip by walking its comma-separated codings
 * from left to right. Trimmed and SameLetters compare each coding's name, and the first gzip entry
 * ends the search.
 */
#include "metrics/accept_encoding.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace kvn {

namespace {

std::string_view Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool SameLetters(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    // Setting bit 0x20 maps ASCII capitals onto lower case, so "GZIP" matches "gzip".
    return (x | 0x20) == (y | 0x20);
  });
}

}  // namespace

bool AcceptsGzip(const char* header) {
  if (!header) return false;
  std::string_view rest = header;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    const std::string_view coding = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    const std::size_t semicolon = coding.find(';');
    if (!SameLetters(Trimmed(coding.substr(0, semicolon)), "gzip")) continue;
    if (semicolon == std::string_view::npos) return true;
    const std::string_view weight = Trimmed(coding.substr(semicolon + 1));
    if (!weight.starts_with("q=") && !weight.starts_with("Q=")) return true;
    // A weight made only of zeros and dots, such as "0" or "0.000", refuses gzip; any other
    // character admits it.
    return weight.substr(2).find_first_not_of("0.") != std::string_view::npos;
  }
  return false;
}

}  // namespace kvn
