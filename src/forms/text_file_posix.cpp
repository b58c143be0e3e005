// The POSIX half of the text file helpers.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <system_error>

#include "forms/text_file.h"
#include "forms/text_file_parts.h"

namespace kvn {

using text_file::FolderOf;
using text_file::kChunk;
using text_file::kTempAttempts;
using text_file::TempName;

namespace {

std::string ErrnoText(int err) { return std::generic_category().message(err); }

}  // namespace

bool text_file::ProcessRuns(unsigned long processId) {
  if (processId == static_cast<unsigned long>(::getpid())) return true;
  // Only "no such process" counts as gone; a process of another user, which
  // we may not signal, still runs.
  return ::kill(static_cast<pid_t>(processId), 0) == 0 || errno != ESRCH;
}

namespace {

// Writes all of content at offset `at` of fd; errno's value on failure.
int WriteAllAt(int fd, std::string_view content, off_t at) {
  while (!content.empty()) {
    const ssize_t n = ::pwrite(fd, content.data(), content.size(), at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    content.remove_prefix(static_cast<std::size_t>(n));
    at += n;
  }
  return 0;
}

// Writes content over the file at path where it stands, cuts it to that
// length and forces it to the disk. The file must exist.
//
// The old content is not touched until the new content is known to fit: it is
// first written after the old end and forced to the disk, so that a full disk,
// a quota or a size limit fails there, and the file is then cut back to its
// old length, as it was. Only then is it written over the old content, into
// space the file already holds, and cut to its new length.
std::optional<std::string> RewriteInPlace(const std::string& path, const std::string& content) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return ErrnoText(errno);
  auto fail = [fd](int err) {
    ::close(fd);
    return ErrnoText(err);
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(errno);
  if (!S_ISREG(st.st_mode)) return fail(EISDIR);
  const off_t oldEnd = st.st_size;
  if (const int err = WriteAllAt(fd, content, oldEnd); err != 0 || ::fsync(fd) != 0) {
    const int reason = err != 0 ? err : errno;
    // The write's failure is the reason to give. Should the cut fail as well,
    // a tail stays after the old content, and the next rewrite cuts it off.
    [[maybe_unused]] const int cut = ::ftruncate(fd, oldEnd);
    return fail(reason);
  }
  // Written first, cut after: a crash in between leaves the new content with
  // a stale tail rather than a shortened file.
  if (const int err = WriteAllAt(fd, content, 0); err != 0) return fail(err);
  if (::ftruncate(fd, static_cast<off_t>(content.size())) != 0) return fail(errno);
  if (::fsync(fd) != 0) return fail(errno);
  if (::close(fd) != 0) return ErrnoText(errno);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> ReplaceFileAtomically(const std::string& path,
                                                 const std::string& content) {
  if (path.empty()) return ErrnoText(ENOENT);
  const std::string folder = FolderOf(path);
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < kTempAttempts && fd < 0; ++attempt) {
    temp = TempName(folder, static_cast<unsigned long>(::getpid()));
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) {
      // No file can be made beside the target; an existing target that can
      // be written is rewritten where it stands.
      const int folderError = errno;
      struct stat existing {};
      if (::stat(path.c_str(), &existing) != 0) return ErrnoText(folderError);
      return RewriteInPlace(path, content);
    }
  }
  if (fd < 0) return ErrnoText(EEXIST);

  auto fail = [&](int err) {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return ErrnoText(err);
  };

  // The replacement keeps the permissions of the file it replaces, unless its
  // owner could not read them back (mode 000, say): then, as a new file, it
  // gets the usual ones (0666 less the umask, from open above).
  struct stat old {};
  if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode) && (old.st_mode & S_IRUSR) != 0) {
    ::fchmod(fd, old.st_mode & 07777);
  }

  const char* data = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    if (n == 0) return fail(EIO);
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return fail(errno);
  const int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return fail(errno);
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail(errno);

  // Make the rename itself durable; the new content is in place either way.
  const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return std::nullopt;
}

std::optional<std::string> ReadFilePrefix(const std::string& path, std::size_t maxBytes,
                                          std::string* reason) {
  auto fail = [reason](int err) -> std::optional<std::string> {
    if (reason != nullptr) *reason = ErrnoText(err);
    return std::nullopt;
  };
  // O_NONBLOCK so that a FIFO at path cannot hang the caller before the type
  // check below turns it away.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(errno);
  struct stat st {};
  int typeError = 0;
  if (::fstat(fd, &st) != 0) {
    typeError = errno;
  } else if (!S_ISREG(st.st_mode)) {
    typeError = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  }
  if (typeError != 0) {
    ::close(fd);
    return fail(typeError);
  }
  std::string out;
  while (out.size() < maxBytes) {
    const std::size_t old = out.size();
    const std::size_t want = std::min(maxBytes - old, kChunk);
    out.resize(old + want);
    const ssize_t n = ::read(fd, out.data() + old, want);
    if (n < 0) {
      out.resize(old);
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return fail(err);
    }
    out.resize(old + static_cast<std::size_t>(n));
    if (n == 0) break;
  }
  ::close(fd);
  return out;
}

}  // namespace kvn
