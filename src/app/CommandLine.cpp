/*
 * Splits a command-line string into named options and numbered positional words, and builds such a
 * string from argv so that the split gives each argument back whole.
 */
#include "app/CommandLine.h"

namespace solvane {
namespace {

// Only the space character counts as a blank; tabs stay inside words.
void SkipBlanks(const std::string& text, std::size_t& pos)
{
    while (pos < text.size() && text[pos] == ' ') {
        ++pos;
    }
}

// Reads one word at pos, which must lie inside text, and leaves pos at the next word. A value
// opened by ' or " runs to the matching quote, or to the end if there is none; quotes of the other
// kind stay in the value.
std::string ReadValue(const std::string& text, std::size_t& pos)
{
    std::string value;
    const char first = text[pos];
    if (first == '"' || first == '\'') {
        const std::size_t close = text.find(first, pos + 1);
        const std::size_t end = close == std::string::npos ? text.size() : close;
        value = text.substr(pos + 1, end - pos - 1);
        pos = close == std::string::npos ? text.size() : close + 1;
    } else {
        const std::size_t blank = text.find(' ', pos);
        const std::size_t end = blank == std::string::npos ? text.size() : blank;
        value = text.substr(pos, end - pos);
        pos = blank == std::string::npos ? text.size() : blank + 1;
    }
    SkipBlanks(text, pos);
    return value;
}

}  // namespace

std::map<std::string, std::string> ParseCommandLine(const std::string& text)
{
    std::map<std::string, std::string> options;
    int positional = 0;
    std::size_t pos = 0;
    // Example: -w 800 "my file" -f gives w=800, 0=my file and f empty. When an option is repeated,
    // its last value wins.
    while (pos < text.size()) {
        SkipBlanks(text, pos);
        if (pos >= text.size()) {
            break;
        }
        if (text[pos] == '/' || text[pos] == '-') {
            const std::size_t blank = text.find(' ', pos + 1);
            const std::size_t end = blank == std::string::npos ? text.size() : blank;
            // The option name runs up to the next blank, quotes included.
            const std::string name = text.substr(pos + 1, end - pos - 1);
            pos = end;
            if (pos >= text.size()) {
                options[name] = "";
                break;
            }
            SkipBlanks(text, pos);
            // An option followed by another option or by nothing gets an empty value. So "-x -5"
            // gives x an empty value and adds an option named 5.
            if (pos >= text.size() || text[pos] == '/' || text[pos] == '-') {
                options[name] = "";  // a negative number is never an option's value
                continue;
            }
            options[name] = ReadValue(text, pos);
        } else {
            options[std::to_string(positional++)] = ReadValue(text, pos);
        }
    }
    return options;
}

std::string JoinArguments(int argc, const char* const* argv)
{
    std::string line;
    for (int i = 1; i < argc; ++i) {
        // A null argument counts as an empty word. argv[0] is skipped.
        const std::string word = argv[i] != nullptr ? argv[i] : "";
        if (!line.empty()) {
            line += ' ';
        }
        // An empty word is quoted as well, so it survives as an empty positional value instead of
        // vanishing.
        const bool plain = !word.empty() && word.find_first_of(" \"'") == std::string::npos;
        if (plain) {
            line += word;
        } else {
            // Words are wrapped in double quotes unless they contain one, in which case single
            // quotes are used.
            const char quote = word.find('"') == std::string::npos ? '"' : '\'';
            line += quote + word + quote;
        }
    }
    return line;
}

}  // namespace solvane
