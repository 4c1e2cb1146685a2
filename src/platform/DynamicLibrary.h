#pragma once

#include <string>

namespace solvane::platform {

// A loaded shared library; opaque to the engine.
struct LibraryHandle;

// Loads the library at an OS path (never searched for); null on failure, with the reason in error.
LibraryHandle* OpenLibrary(const std::string& osPath, std::string& error);
// Loads a system library by its versioned file name ("libfoo.so.3"), found where the system's
// loader looks; only for names fixed at build time, never for names a game gives.
LibraryHandle* OpenSystemLibrary(const std::string& soname, std::string& error);
// The address of an exported symbol; null when the library has none of that name.
void* FindLibrarySymbol(LibraryHandle* library, const std::string& name);
void CloseLibrary(LibraryHandle* library);

}  // namespace solvane::platform
