// Files of the fuzz input for the readers that take a path: one folder, made
// once per run with mkdtemp, holds them, and both go when the run ends (a
// run stopped by a finding leaves them).
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "fuzz_check.h"

namespace kvn::fuzz {

class TempFolder {
 public:
  // In TMPDIR when it is set, else in memory (/dev/shm) where there is room,
  // since the state file's writer forces each file to the disk, else in /tmp.
  TempFolder() {
    const char* tmpdir = std::getenv("TMPDIR");
    for (const char* base : {tmpdir, "/dev/shm", "/tmp"}) {
      if (!base || !*base) continue;
      std::string name = std::string(base) + "/kvn-fuzz-XXXXXX";
      if (::mkdtemp(name.data())) {
        folder_ = name;
        return;
      }
    }
    Check(false, "no temporary folder");
  }
  ~TempFolder() {
    for (const std::string& path : paths_) std::remove(path.c_str());
    ::rmdir(folder_.c_str());
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // The path of the file name in the folder, removed with it.
  std::string path(const std::string& name) {
    return *paths_.insert(folder_ + "/" + name).first;
  }

  // Writes the bytes into the file name and gives its path.
  std::string put(const std::string& name, const std::uint8_t* data, std::size_t size) {
    const std::string file = path(name);
    std::FILE* out = std::fopen(file.c_str(), "wb");
    Check(out != nullptr, "the input cannot be written to a file");
    Check(size == 0 || std::fwrite(data, 1, size, out) == size, "the input was not written whole");
    Check(std::fclose(out) == 0, "the input file could not be closed");
    return file;
  }

 private:
  std::string folder_;
  std::set<std::string> paths_;
};

// The run's one folder.
inline TempFolder& RunFolder() {
  static TempFolder folder;
  return folder;
}

}  // namespace kvn::fuzz
