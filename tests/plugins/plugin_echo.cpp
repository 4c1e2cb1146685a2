// A plug-in that follows the export contract: each export returns a string it allocated,
// and "Delete" frees it.
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int g_calls = 0;

const char* Copy(const std::string& text)
{
    char* result = static_cast<char*>(std::malloc(text.size() + 1));
    std::memcpy(result, text.c_str(), text.size() + 1);
    return result;
}

}  // namespace

extern "C" {

const char* Echo(const char* argument)
{
    return Copy(std::string("echo:") + argument);
}

// Counts calls, so a test can see whether the library stayed loaded between calls.
const char* Count(const char*)
{
    return Copy(std::to_string(++g_calls));
}

const char* Nothing(const char*)
{
    return nullptr;
}

void Delete(const char* text)
{
    std::free(const_cast<char*>(text));
}

}  // extern "C"
