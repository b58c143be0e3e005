// What the platforms' halves of the text file helpers share: the names of
// the temporary files that make a replacement atomic, and how a process that
// left one is known to be gone.
#pragma once

#include <cstddef>
#include <string>

namespace kvn::text_file {

inline constexpr std::size_t kChunk = 64 * 1024;
inline constexpr int kTempAttempts = 100;

// The folder part of path, with its trailing separator ("" for a bare name),
// so that the temporary file lands beside the target and the rename stays
// within one file system.
std::string FolderOf(const std::string& path);

// ".~kvn-<process>-<counter>-<ticks>.tmp": hidden, and naming the process
// that made it, so that a later start can tell a stale one.
std::string TempName(const std::string& folder, unsigned long processId);

// Whether the process of that number still runs (each platform's half).
bool ProcessRuns(unsigned long processId);

}  // namespace kvn::text_file
