// A shared library (a DLL on Windows) loaded at run time: the board's driver
// library, and the program's own modules. The file is checked before the
// system's loader gets it, so that one cut short is refused with a reason
// instead of crashing the program at its first call.
#pragma once

#include <string>

namespace kvn {

// Loads the library at path, with every symbol bound at once. Null, with the
// reason in error (what is wrong with the file, or the system loader's own
// text), when it cannot.
void* OpenLibrary(const std::string& path, std::string& error);

// The address the library exports under name; null when it has none.
void* FindSymbol(void* handle, const char* name);

void CloseLibrary(void* handle);

}  // namespace kvn
