// The command-line parser over any bytes: every option it stores must come from the text, and
// joining arguments then parsing them must give each plain argument back.
#include "app/CommandLine.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto options = solvane::ParseCommandLine(text);
    for (const auto& [name, value] : options) {
        if (name.size() > text.size() || value.size() > text.size()) {
            std::abort();
        }
    }
    // The text as one argument without quote characters comes back whole as "0" (or as an
    // option when it starts like one).
    std::string word;
    for (char c : text) {
        if (c != '"' && c != '\'' && c != '\0') {
            word += c;
        }
    }
    if (!word.empty() && word[0] != '/' && word[0] != '-') {
        const char* argv[] = {"solvane", word.c_str()};
        const auto back = solvane::ParseCommandLine(solvane::JoinArguments(2, argv));
        const auto found = back.find("0");
        if (back.size() != 1 || found == back.end() || found->second != word) {
            std::abort();
        }
    }
    return 0;
}
