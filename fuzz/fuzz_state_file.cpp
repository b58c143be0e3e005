// The state file on any bytes: it must end, and what it reads must write and
// read back. The index always comes back as it was read. The logging period
// comes back as it was when it reads back as a plain line (the writer writes
// it as it stands, never in quotes): no comma or line break, no blank at
// either end, no double quote first; any other period comes back as its first
// field, which then stays. A file with no period gives none; the
// panel then writes the text its box holds, here "11".
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/state_file.h"
#include "fuzz_check.h"
#include "fuzz_temp_file.h"

using kvn::fuzz::Check;

namespace {

bool IsPlainLine(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  return text.find_first_of(",\r\n") == std::string_view::npos &&
         (text.empty() || (!blank(text.front()) && !blank(text.back()) && text.front() != '"'));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = kvn::fuzz::RunFolder().put("read.set", data, size);
  const kvn::StoredState first = kvn::ReadStateFile(path);
  if (!first.brdAddrIndex) {
    Check(!first.logTime, "a period without an index");
    return 0;
  }

  const std::string logTime = first.logTime.value_or("11");
  const std::string content = kvn::StateFileContent(*first.brdAddrIndex, logTime);
  // Only the start of a larger file is read.
  if (content.size() > kvn::kMaxStateFileBytes) return 0;
  const std::string written = kvn::fuzz::RunFolder().path("written.set");
  Check(!kvn::WriteStateFile(written, *first.brdAddrIndex, logTime), "the state file not written");
  const kvn::StoredState second = kvn::ReadStateFile(written);
  Check(second.brdAddrIndex == first.brdAddrIndex, "the index changed by writing and reading");
  Check(second.logTime.has_value(), "a written period not read back");
  if (IsPlainLine(logTime)) {
    Check(*second.logTime == logTime, "a plain period changed by writing and reading");
    return 0;
  }
  Check(IsPlainLine(*second.logTime), "a period read back that is no plain line");
  Check(!kvn::WriteStateFile(written, *second.brdAddrIndex, *second.logTime),
        "the state file not written again");
  const kvn::StoredState third = kvn::ReadStateFile(written);
  Check(third.brdAddrIndex == second.brdAddrIndex && third.logTime == second.logTime,
        "a period that changes again at its second writing");
  return 0;
}
