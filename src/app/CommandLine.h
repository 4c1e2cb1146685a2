#pragma once

#include <map>
#include <string>

namespace solvane {

// Command-line options by name: a word beginning with '/' or '-' names an option and the next
// word is its value; other words are stored under their position ("0", "1", ...).
std::map<std::string, std::string> ParseCommandLine(const std::string& commandLine);

// The program's arguments as one command line: words with a blank or a quote are quoted, so
// that the parser gives each argument back whole.
std::string JoinArguments(int argc, const char* const* argv);

}  // namespace solvane
