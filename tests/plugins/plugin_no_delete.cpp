// A plug-in that breaks the export contract: it returns allocated strings but has no "Delete".
#include <cstdlib>
#include <cstring>

extern "C" const char* Echo(const char* argument)
{
    const std::size_t length = std::strlen(argument);
    char* result = static_cast<char*>(std::malloc(length + 1));
    std::memcpy(result, argument, length + 1);
    return result;
}
