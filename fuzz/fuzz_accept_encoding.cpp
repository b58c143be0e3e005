// The metrics endpoint's reading of Accept-Encoding on any header: it must
// end, and its answer must not hang on blanks, letter case or codings other
// than gzip.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "metrics/accept_encoding.h"

using kvn::fuzz::Check;

namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Blanks and tabs put around every comma and ";", and at both ends.
std::string Spaced(const std::string& text) {
  std::string out = " \t";
  for (char c : text) {
    if (c == ',' || c == ';') {
      out += " \t";
      out.push_back(c);
      out += "\t ";
    } else {
      out.push_back(c);
    }
  }
  return out + "\t ";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A header the server hands over ends at its first NUL.
  const std::string header(reinterpret_cast<const char*>(data), size);
  const std::string text = header.substr(0, header.find('\0'));

  const bool gzip = kvn::AcceptsGzip(text.c_str());
  Check(kvn::AcceptsGzip(Spaced(text).c_str()) == gzip, "blanks around commas changed the answer");
  Check(kvn::AcceptsGzip(Upper(text).c_str()) == gzip, "capitals changed the answer");
  Check(kvn::AcceptsGzip(Lower(text).c_str()) == gzip, "small letters changed the answer");
  if (gzip) Check(Lower(text).find("gzip") != std::string::npos, "gzip without a coding named so");
  Check(kvn::AcceptsGzip(("identity," + text).c_str()) == gzip, "an identity first changed it");
  Check(kvn::AcceptsGzip((text + ",gzip;q=0").c_str()) == gzip, "a refused gzip after changed it");
  Check(kvn::AcceptsGzip(("gzip," + text).c_str()), "gzip first not admitted");
  Check(!kvn::AcceptsGzip(("gzip;q=0," + text).c_str()), "gzip refused first but admitted");

  Check(kvn::AcceptsGzip("gzip") && !kvn::AcceptsGzip("identity") && !kvn::AcceptsGzip(nullptr),
        "gzip alone, identity alone or no header answered wrongly");
  return 0;
}
