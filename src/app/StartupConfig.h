#pragma once

#include <string>

namespace solvane {

class CDynamicVariables;
class CFileFactory;
class CIni;

// Reads "system.ini" (section WINDOWS) into the "ini." values of the process-wide store and sets
// SystemEncoding from CHARSET. A missing or unreadable file leaves every default in place.
// Called once at start-up, after SystemEncoding was set to UTF-8.
void LoadStartupConfig();
// The same, opening "system.ini" through the given factory's files.
void LoadStartupConfig(CFileFactory& files);

// Maps the keys of one section onto the "ini." values; the stored values are the defaults.
void ReadWindowsSection(CDynamicVariables& store, const std::string& section, const CIni& ini);

}  // namespace solvane
