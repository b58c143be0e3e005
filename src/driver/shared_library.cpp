#include "driver/shared_library.h"

#include <utility>

#if defined(_WIN32)
#include "forms/text_file.h"
#include "forms/windows_api.h"

#include <cstdint>
#else
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#endif

namespace kvn {

namespace {

constexpr const char* kNotLibrary = "not a library for this machine";
constexpr const char* kCutShort = "the file is cut short; it may have been copied only in part";

#if defined(_WIN32)
// A DLL for this machine, whole: the DOS and PE headers, the section table
// and every section's data inside the file. The system's loader would refuse
// most such files itself, but not every one with a clear reason, and a file
// cut short can pass its checks and fail only at the first call into a page
// that is not there. Returns what is wrong, or nothing; a file that cannot
// be read is left to the loader to report.
std::string CheckPeFile(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  struct Closer {
    HANDLE file;
    ~Closer() { CloseHandle(file); }
  } closer{file};
  LARGE_INTEGER length{};
  if (!GetFileSizeEx(file, &length) || GetFileType(file) != FILE_TYPE_DISK) return {};
  const auto size = static_cast<std::uint64_t>(length.QuadPart);
  auto readAt = [file, size](void* out, std::uint64_t bytes, std::uint64_t at) {
    if (at > size || bytes > size - at) return false;
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD got = 0;
    return ReadFile(file, out, static_cast<DWORD>(bytes), &got, &where) && got == bytes;
  };

  IMAGE_DOS_HEADER dos{};
  if (!readAt(&dos, sizeof dos, 0) || dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew < 0)
    return kNotLibrary;
  const auto ntAt = static_cast<std::uint64_t>(dos.e_lfanew);
  DWORD signature = 0;
  IMAGE_FILE_HEADER header{};
  if (!readAt(&signature, sizeof signature, ntAt)) return kCutShort;
  if (signature != IMAGE_NT_SIGNATURE) return kNotLibrary;
  if (!readAt(&header, sizeof header, ntAt + sizeof signature)) return kCutShort;
#if defined(_WIN64)
  constexpr WORD kMachine = IMAGE_FILE_MACHINE_AMD64;
  constexpr WORD kOptionalMagic = IMAGE_NT_OPTIONAL_HDR64_MAGIC;
#else
  constexpr WORD kMachine = IMAGE_FILE_MACHINE_I386;
  constexpr WORD kOptionalMagic = IMAGE_NT_OPTIONAL_HDR32_MAGIC;
#endif
  // A library of the other width cannot be loaded into this process at all;
  // the program of that width works it.
#if defined(_WIN64)
  if (header.Machine == IMAGE_FILE_MACHINE_I386)
    return "a 32-bit library, which this 64-bit program cannot load; the 32-bit program "
           "(the x86 archive) works it";
#else
  if (header.Machine == IMAGE_FILE_MACHINE_AMD64)
    return "a 64-bit library, which this 32-bit program cannot load; the 64-bit program "
           "(the x86_64 archive) works it";
#endif
  if (header.Machine != kMachine || (header.Characteristics & IMAGE_FILE_DLL) == 0)
    return kNotLibrary;
  const std::uint64_t optionalAt = ntAt + sizeof signature + sizeof header;
  WORD optionalMagic = 0;
  if (header.SizeOfOptionalHeader < sizeof optionalMagic ||
      !readAt(&optionalMagic, sizeof optionalMagic, optionalAt))
    return kCutShort;
  if (optionalMagic != kOptionalMagic) return kNotLibrary;

  const std::uint64_t sectionsAt = optionalAt + header.SizeOfOptionalHeader;
  for (WORD i = 0; i < header.NumberOfSections; ++i) {
    IMAGE_SECTION_HEADER section{};
    if (!readAt(&section, sizeof section, sectionsAt + std::uint64_t{i} * sizeof section))
      return kCutShort;
    const std::uint64_t end = std::uint64_t{section.PointerToRawData} + section.SizeOfRawData;
    if (section.SizeOfRawData != 0 && end > size) return kCutShort;
  }
  // The symbol table and its strings, where a build left them at the end.
  if (header.PointerToSymbolTable != 0) {
    const std::uint64_t strings =
        std::uint64_t{header.PointerToSymbolTable} + std::uint64_t{header.NumberOfSymbols} * 18;
    DWORD stringBytes = 0;
    if (!readAt(&stringBytes, sizeof stringBytes, strings) || stringBytes > size - strings)
      return kCutShort;
  }
  return {};
}

#else
// The system's loader maps a library's segments straight from the file and
// takes a bus error when one reaches past the file's end, as in a library
// that was copied only in part. So before it is handed over, the file must be
// a whole ELF library of this machine's kind: every segment and header table
// inside the file. Returns what is wrong, or nothing; a file that cannot be
// read is left to the loader to report.
std::string CheckElfFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {};
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return {};
  const auto size = static_cast<std::uint64_t>(st.st_size);
  auto readAt = [fd, size](void* out, std::uint64_t bytes, std::uint64_t at) {
    if (at > size || bytes > size - at) return false;
    auto* p = static_cast<char*>(out);
    while (bytes > 0) {
      const ssize_t n = ::pread(fd, p, bytes, static_cast<off_t>(at));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      p += n;
      at += static_cast<std::uint64_t>(n);
      bytes -= static_cast<std::uint64_t>(n);
    }
    return true;
  };

  ElfW(Ehdr) header{};
  if (!readAt(&header, sizeof header, 0)) return kNotLibrary;
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) return kNotLibrary;
  if (header.e_ident[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32)) return kNotLibrary;
  if (header.e_type != ET_DYN || header.e_phentsize != sizeof(ElfW(Phdr))) return kNotLibrary;
  // Another processor's library is the loader's to refuse, with its reason.

  const std::uint64_t phBytes = std::uint64_t{header.e_phnum} * sizeof(ElfW(Phdr));
  if (header.e_phoff > size || phBytes > size - header.e_phoff) return kCutShort;
  if (header.e_shoff != 0) {
    const std::uint64_t shBytes = std::uint64_t{header.e_shnum} * header.e_shentsize;
    if (header.e_shoff > size || shBytes > size - header.e_shoff) return kCutShort;
  }
  for (ElfW(Half) i = 0; i < header.e_phnum; ++i) {
    ElfW(Phdr) segment{};
    if (!readAt(&segment, sizeof segment, header.e_phoff + std::uint64_t{i} * sizeof segment))
      return kCutShort;
    if (segment.p_type != PT_LOAD && segment.p_type != PT_DYNAMIC) continue;
    if (segment.p_offset > size || segment.p_filesz > size - segment.p_offset) return kCutShort;
  }
  return {};
}
#endif

}  // namespace

#if defined(_WIN32)
void* OpenLibrary(const std::string& path, std::string& error) {
  if (std::string problem = CheckPeFile(path); !problem.empty()) {
    error = std::move(problem);
    return nullptr;
  }
  // No box of the system's about a file it cannot load: the reason is told
  // in the program's own message. The library's own dependencies are looked
  // for in its folder first.
  DWORD oldMode = 0;
  SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &oldMode);
  HMODULE h = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  const DWORD err = GetLastError();
  SetThreadErrorMode(oldMode, nullptr);
  if (!h) error = WindowsErrorText(err);
  return reinterpret_cast<void*>(h);
}
void* FindSymbol(void* handle, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
void CloseLibrary(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }
#else
void* OpenLibrary(const std::string& path, std::string& error) {
  if (std::string problem = CheckElfFile(path); !problem.empty()) {
    error = std::move(problem);
    return nullptr;
  }
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    const char* e = dlerror();
    error = e ? e : "unknown error";
  }
  return h;
}
void* FindSymbol(void* handle, const char* name) { return dlsym(handle, name); }
void CloseLibrary(void* handle) { dlclose(handle); }
#endif

}  // namespace kvn
