#include "logging/log_lock.h"

#ifdef _WIN32
#include "forms/windows_api.h"
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace kvn {

#ifdef _WIN32

namespace {
// Windows' byte-range locks are mandatory: the one byte locked lies at the top
// of the 64-bit offsets (the highest whose range still ends within them), so
// that the lock never covers a byte the log writes or another program reads.
constexpr DWORD kLockOffset = 0xFFFFFFFE;
constexpr DWORD kLockOffsetHigh = 0xFFFFFFFF;
}  // namespace

bool LogLock::acquire(const std::string& path) {
  release();
  // The path as the writer's fopen takes it: in the system's 8-bit code page.
  HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return true;
  OVERLAPPED at{};
  at.Offset = kLockOffset;
  at.OffsetHigh = kLockOffsetHigh;
  if (::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    handle_ = handle;
    return true;
  }
  const DWORD error = ::GetLastError();
  ::CloseHandle(handle);
  return error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING;
}

void LogLock::release() {
  if (handle_ == nullptr) return;
  // Closing the handle lets its lock go.
  ::CloseHandle(static_cast<HANDLE>(handle_));
  handle_ = nullptr;
}

#else

bool LogLock::acquire(const std::string& path) {
  release();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return true;
  // flock's lock belongs to this open file alone: the writer's own descriptor
  // of the same file neither holds nor meets it.
  int status;
  do {
    status = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (status != 0 && errno == EINTR);
  if (status == 0) {
    fd_ = fd;
    return true;
  }
  const int error = errno;
  ::close(fd);
  return error != EWOULDBLOCK;
}

void LogLock::release() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
}

#endif

}  // namespace kvn
