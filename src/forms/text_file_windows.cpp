// The Windows half of the text file helpers.
#include <algorithm>
#include <cerrno>
#include <fstream>
#include <system_error>

#include "forms/text_file.h"
#include "forms/text_file_parts.h"
#include "forms/windows_api.h"

namespace kvn {

using text_file::FolderOf;
using text_file::kChunk;
using text_file::kTempAttempts;
using text_file::TempName;

// The ALLOCATE_BUFFER flag makes the system allocate buf, which LocalFree must release. Language 0
// lets the system choose; with no message the text is "Error <code>".
std::string WindowsErrorText(unsigned long err) {
  char* buf = nullptr;
  const DWORD n = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, err, 0, reinterpret_cast<LPSTR>(&buf), 0, nullptr);
  std::string text = (n != 0 && buf != nullptr) ? std::string(buf, n) : "Error " + std::to_string(err);
  if (buf != nullptr) LocalFree(buf);
  // The file a text speaks of ("%1 is not a valid Win32 application") is
  // named by the sentence around it.
  for (auto at = text.find("%1"); at != std::string::npos; at = text.find("%1", at)) {
    text.replace(at, 2, "the file");
  }
  // Without its full stop, the text reads as the C library's do inside the
  // program's own sentences.
  while (!text.empty() &&
         (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  return text;
}

bool text_file::ProcessRuns(unsigned long processId) {
  if (processId == GetCurrentProcessId()) return true;
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(processId));
  // Only ERROR_INVALID_PARAMETER counts as no such process; any other failure, such as access
  // denied, counts as running, as ESRCH does in the POSIX half.
  if (process == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;
  // With a zero wait, WAIT_TIMEOUT means not yet signalled, so still running; an exited process is
  // signalled and gives false.
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
}

std::optional<std::string> ReplaceFileAtomically(const std::string& path,
                                                 const std::string& content) {
  if (path.empty()) return std::string("No file name");
  const std::string folder = FolderOf(path);
  std::string temp;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < kTempAttempts && file == INVALID_HANDLE_VALUE; ++attempt) {
    temp = TempName(folder, GetCurrentProcessId());
    // Sharing 0 keeps others out of the file while it is written. Only ERROR_FILE_EXISTS leads to
    // another name; any other error returns at once, with no rewrite in place.
    file = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      const DWORD err = GetLastError();
      if (err != ERROR_FILE_EXISTS) return WindowsErrorText(err);
    }
  }
  if (file == INVALID_HANDLE_VALUE) return WindowsErrorText(ERROR_FILE_EXISTS);

  // file is set to INVALID_HANDLE_VALUE once closed, so fail never closes it twice.
  auto fail = [&](DWORD err) {
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    DeleteFileA(temp.c_str());
    return WindowsErrorText(err);
  };

  const char* data = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    // WriteFile takes a DWORD count, so content of 4 GiB or more is written in pieces of at most 1
    // GiB.
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(left, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, data, want, &written, nullptr)) return fail(GetLastError());
    // Success with nothing written would loop forever, so it counts as a write fault.
    if (written == 0) return fail(ERROR_WRITE_FAULT);
    data += written;
    left -= written;
  }
  if (!FlushFileBuffers(file)) return fail(GetLastError());
  const BOOL closed = CloseHandle(file);
  file = INVALID_HANDLE_VALUE;
  if (!closed) return fail(GetLastError());
  // WRITE_THROUGH returns only once the move is on the disk; the permissions of the old file are
  // not carried over here.
  if (!MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return fail(GetLastError());
  }
  return std::nullopt;
}

std::optional<std::string> ReadFilePrefix(const std::string& path, std::size_t maxBytes,
                                          std::string* reason) {
  auto fail = [reason](std::string why) -> std::optional<std::string> {
    if (reason != nullptr) *reason = std::move(why);
    return std::nullopt;
  };
  // Folders and devices are refused before opening, with fixed texts rather than system ones.
  if (!IsPlainFile(path)) return fail("Not a plain file");
  // Cleared because ifstream need not set errno; a stale value would name the wrong reason.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(errno != 0 ? std::generic_category().message(errno) : "Cannot be opened");
  std::string out;
  while (out.size() < maxBytes) {
    const std::size_t old = out.size();
    const std::size_t want = std::min(maxBytes - old, kChunk);
    out.resize(old + want);
    in.read(out.data() + old, static_cast<std::streamsize>(want));
    const auto got = static_cast<std::size_t>(in.gcount());
    out.resize(old + got);
    if (in.bad()) return fail("Read error");
    // A short read means end of file; a maxBytes of 0 gives "".
    if (got < want) break;
  }
  return out;
}

}  // namespace kvn
