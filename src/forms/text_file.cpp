// The text file helpers that are the same on every platform; the halves of
// each platform are in text_file_posix.cpp and text_file_windows.cpp.
#include "forms/text_file.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "forms/text_file_parts.h"

namespace kvn {

namespace text_file {

namespace {

constexpr std::string_view kTempPrefix = ".~kvn-";
constexpr std::string_view kTempSuffix = ".tmp";

// An empty part is rejected too, so a name such as ".~kvn--1-2.tmp" is not taken for one of ours.
bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The process number in a name of TempName's form; 0 for any other name.
unsigned long TempNameProcess(std::string_view name) {
  // Something must stand between prefix and suffix: ".~kvn-.tmp" gives 0.
  if (name.size() <= kTempPrefix.size() + kTempSuffix.size() ||
      name.substr(0, kTempPrefix.size()) != kTempPrefix ||
      name.substr(name.size() - kTempSuffix.size()) != kTempSuffix) {
    return 0;
  }
  name = name.substr(kTempPrefix.size(), name.size() - kTempPrefix.size() - kTempSuffix.size());
  // The middle splits at its first two dashes; any text left after the third part means a fourth
  // dash and rejects the name. Example: ".~kvn-123-4-567.tmp" gives "123", "4", "567", nothing
  // left, so 123.
  std::string_view parts[3];
  for (auto& part : parts) {
    const auto dash = name.find('-');
    part = name.substr(0, dash);
    name = dash == std::string_view::npos ? std::string_view() : name.substr(dash + 1);
  }
  // At most nine digits fit an unsigned long of 32 bits, so stoul cannot throw. A process number
  // of 0 reads as "not ours", so such a file is kept.
  if (!name.empty() || !AllDigits(parts[0]) || !AllDigits(parts[1]) || !AllDigits(parts[2]) ||
      parts[0].size() > 9) {
    return 0;
  }
  return std::stoul(std::string(parts[0]));
}

}  // namespace

std::string FolderOf(const std::string& path) {
#ifdef _WIN32
  // A drive colon also ends the folder: "C:x.txt" gives "C:".
  const auto cut = path.find_last_of("\\/:");
#else
  const auto cut = path.find_last_of('/');
#endif
  // The separator is kept (cut + 1); callers that need a real folder turn "" into ".".
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

std::string TempName(const std::string& folder, unsigned long processId) {
  // Shared by every call in the process, so two calls from different threads get different names.
  // A clash is still possible; callers open with create-new and retry up to kTempAttempts times.
  static std::atomic<unsigned> counter{0};
  const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  return folder + std::string(kTempPrefix) + std::to_string(processId) + "-" +
         std::to_string(counter++) + "-" + std::to_string(ticks % 1000000) +
         std::string(kTempSuffix);
}

}  // namespace text_file

using text_file::FolderOf;

std::string JoinPath(const std::string& folder, const std::string& name, char separator) {
  if (folder.empty()) return name;
  const char last = folder.back();
  // A trailing "/" counts as a separator even when separator is '\\', so "C:/" is not given a
  // second one.
  if (last == separator || last == '/') return folder + name;
  return folder + separator + name;
}

std::string NativeSeparators(std::string path) {
#ifdef _WIN32
  std::replace(path.begin(), path.end(), '/', '\\');
#endif
  return path;
}

std::string JoinCrLf(const std::vector<std::string>& lines) {
  std::size_t total = 0;
  // Two more bytes per line for CR LF, so the reserve covers everything; no lines gives "".
  for (const auto& line : lines) total += line.size() + 2;
  std::string out;
  out.reserve(total);
  for (const auto& line : lines) {
    out += line;
    out += "\r\n";
  }
  return out;
}

int RemoveStaleTemporaries(const std::string& path) {
  const std::string folder = FolderOf(path);
  std::error_code ec;
  // A folder that cannot be listed ends the loop at once and gives 0; a listing error part way
  // stops it with the count so far.
  std::filesystem::directory_iterator it(folder.empty() ? "." : folder, ec);
  int removed = 0;
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const unsigned long process = text_file::TempNameProcess(name);
    // Our own process counts as running, so the temporaries of a write in progress are kept.
    if (process == 0 || text_file::ProcessRuns(process)) continue;
    std::error_code typeError;
    // Entries whose type cannot be read are skipped; a failed removal is not counted and does not
    // stop the loop.
    if (!it->is_regular_file(typeError)) continue;
    std::error_code removeError;
    if (std::filesystem::remove(it->path(), removeError)) ++removed;
  }
  return removed;
}

bool IsPlainFile(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  // With the error_code overload, a failure gives false instead of throwing.
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace kvn
