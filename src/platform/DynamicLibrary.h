#pragma once

#include <string>

namespace solvane::platform {

// A loaded shared library; opaque to the engine.
struct LibraryHandle;

// Loads the library at an OS path (never searched for); null on failure, with the reason in error.
LibraryHandle* OpenLibrary(const std::string& osPath, std::string& error);
// The address of an exported symbol; null when the library has none of that name.
void* FindLibrarySymbol(LibraryHandle* library, const std::string& name);
void CloseLibrary(LibraryHandle* library);

}  // namespace solvane::platform
