// The lock that makes one program at a time the writer of a log file: an
// exclusive lock taken without waiting, held on a descriptor (a handle on
// Windows) of its own, so that the writer may close and open its file again
// without a moment in which another program could take the file.
#pragma once

#include <string>

namespace kvn {

class LogLock {
 public:
  LogLock() = default;
  ~LogLock() { release(); }
  LogLock(const LogLock&) = delete;
  LogLock& operator=(const LogLock&) = delete;

  // Locks the file at path, which must exist (it is never made here). False
  // only when another program, or another LogLock, holds it; a file that
  // cannot be opened or locked for another reason (a file system without
  // locks) is let be, and the caller goes on without the lock. A lock held
  // already is let go first.
  bool acquire(const std::string& path);
  // Lets the lock go; nothing when none is held.
  void release();

 private:
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
};

}  // namespace kvn
