// The program's modules (cmake/ProgramModules.cmake): shared libraries beside
// the executable that it loads from its own folder, as it loads the driver
// library, only when the command line asks for what they serve. A module
// stays loaded until the program ends.
#pragma once

#include <cstring>
#include <string>

namespace kvn {

// A module as the program asks for it.
struct ModuleInfo {
  const char* file;     // its file in the program's folder
  const char* entry;    // its extern "C" function, given the interface version
  int version;          // the version of the interface the program was built with
  const char* lost;     // what cannot be had without it: "The metrics endpoint cannot be served"
  const char* option;   // the option that asks for it: "/M"
};

// The sentence for the user when the module cannot be used: what is lost,
// the module's file and folder, why, and what to do.
std::string ModuleProblem(const ModuleInfo& info, const std::string& programFolder,
                          const std::string& why);

// The address of the module's entry, the module loaded from programFolder;
// null, with the sentence for the user in *problem, when the file is missing
// or cannot be loaded, or has no such entry.
void* FindModuleEntry(const ModuleInfo& info, const std::string& programFolder,
                      std::string* problem);

// The interface the module's entry hands out for the program's version;
// null, with the sentence for the user in *problem, when the module cannot be
// loaded or was built for another version.
template <class Interface>
const Interface* LoadModule(const ModuleInfo& info, const std::string& programFolder,
                            std::string* problem) {
  void* symbol = FindModuleEntry(info, programFolder, problem);
  if (!symbol) return nullptr;
  // The loader hands out a function's address as an object pointer; copying
  // the bits is the portable way to take it back as a function.
  const Interface* (*entry)(int) = nullptr;
  static_assert(sizeof entry == sizeof symbol);
  std::memcpy(&entry, &symbol, sizeof entry);
  const Interface* found = entry(info.version);
  if (!found)
    *problem = ModuleProblem(info, programFolder, "it was made for another version of the program");
  return found;
}

}  // namespace kvn
