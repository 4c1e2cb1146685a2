/*
 * Writes the last-modified time of a file, located through the save folder, into a string
 * variable, formatted by a pattern of date and time tokens. The path is resolved first, then the
 * time is read as local calendar fields, then each token is replaced in turn. True is returned
 * when either lookup fails, leaving the variable untouched; false is returned once the variable is
 * set.
 */
#include "engine/CSolvaneVariables.h"

#include "base/FileFunctions.h"
#include "base/MultibyteText.h"
#include "save/SaveFile.h"

#include <cstdio>
#include <ctime>

namespace solvane {
namespace {

// Formats one date field; these values fit easily in 16 bytes, and snprintf cuts rather than
// overruns.
std::string Number(const char* format, int value)
{
    char text[16];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

bool CSolvaneVariables::FormatFileTime(const std::string& name, const std::string& file, const std::string& pattern)
{
    std::string path;
    if (SaveFolderPath(file, GetEncoding(), path)) {
        return true;
    }
    std::tm local{};
    if (GetFileModifiedTime(path, &local, GetEncoding()) == 0) {
        return true;
    }

    struct Token {
        const char* longForm;
        const char* longFormat;
        int longValue;
        const char* shortForm;
        const char* shortFormat;
        int shortValue;
    };
    // tm_year counts from 1900 and tm_mon from 0, hence the offsets here and on the month row.
    const int year = local.tm_year + 1900;
    const Token tokens[] = {
        {"yyyy", "%d", year, "yy", "%02d", year % 100},
        {"MM", "%02d", local.tm_mon + 1, "M", "%d", local.tm_mon + 1},
        {"dd", "%02d", local.tm_mday, "d", "%d", local.tm_mday},
        {"hh", "%02d", local.tm_hour, "h", "%d", local.tm_hour},
        {"mm", "%02d", local.tm_min, "m", "%d", local.tm_min},
        {"ss", "%02d", local.tm_sec, "s", "%d", local.tm_sec},
    };
    std::string text = pattern.empty() ? std::string("yyyy/MM/dd hh:mm:ss") : pattern;
    // A long form, when present, wins and the short form of that field is left as literal text:
    // "d/M" gives an unpadded day and month, while in "yyyy yy" only "yyyy" is replaced and "yy"
    // stays.
    for (const Token& token : tokens) {
        if (text.find(token.longForm) != std::string::npos) {
            text = ReplaceAll(text, token.longForm, Number(token.longFormat, token.longValue), GetEncoding());
        } else {
            text = ReplaceAll(text, token.shortForm, Number(token.shortFormat, token.shortValue), GetEncoding());
        }
    }
    SetString(name, text);
    return false;
}

}  // namespace solvane
