#pragma once

#include <string>

namespace solvane {

// Calls one export of a plug-in library: the export takes a zero-terminated string and returns
// one that the library allocated (or null), which the library's "Delete" export frees. The bytes
// pass unconverted. The script's name "x.dll" is looked up as "x.so", then "libx.so", in the game
// folder ("GameDataPath") only; a name with a folder separator is refused. A library once loaded
// stays loaded under the name as passed (case-sensitive) until FreePluginModules.
// Answers "" when the library or the export is missing, the export returns null, or the library
// has no "Delete" (then the export is not called, so nothing it would allocate can leak).
// Each failure is described in failure, or written to standard error when failure is null.
std::string CallPluginFunction(const std::string& module, const std::string& function, const std::string& argument,
                               std::string* failure = nullptr);

// Frees every loaded plug-in library in name order and empties the table. Called once at exit.
void FreePluginModules();

}  // namespace solvane
