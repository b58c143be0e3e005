/*
 * Builds the user's sentence for an unusable module and finds a module's entry. It opens the
 * library at the program folder joined with the module's file and looks up the entry symbol. When
 * that symbol is missing, it closes the library again.
 */
#include "app/program_module.h"

#include "driver/shared_library.h"
#include "forms/text_file.h"

namespace kvn {

std::string ModuleProblem(const ModuleInfo& info, const std::string& programFolder,
                          const std::string& why) {
  return std::string(info.lost) + ": its module " + info.file + " in " +
         NativeSeparators(programFolder) + " could not be loaded (" + why +
         "). Reinstall kvnvb_DazEvo (its package puts the module beside the program), or start "
         "it without " + info.option + ".";
}

void* FindModuleEntry(const ModuleInfo& info, const std::string& programFolder,
                      std::string* problem) {
  // The folder as the driver library's is joined (LibraryDriver::PathIn).
  const std::string path = JoinPath(NativeSeparators(programFolder), info.file);
  std::string error;
  void* library = OpenLibrary(path, error);
  if (!library) {
    // The system's loader begins its text with the path the sentence names.
    if (error.rfind(path + ": ", 0) == 0) error.erase(0, path.size() + 2);
    *problem = ModuleProblem(info, programFolder, error);
    return nullptr;
  }
  void* entry = FindSymbol(library, info.entry);
  if (!entry) {
    CloseLibrary(library);
    *problem = ModuleProblem(info, programFolder, std::string("it has no entry ") + info.entry);
  }
  // On success the library is left open.
  return entry;
}

}  // namespace kvn
