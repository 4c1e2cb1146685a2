#include "engine/CSolvaneVariables.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The first byte picks the encoding and whether the apostrophe quotes; the rest is evaluated
// twice, the second time against the variables the first one created.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace solvane;
    if (size == 0)
        return 0;
    CSolvaneVariables vars;
    vars.SetEncoding(static_cast<Encoding>(data[0] % 3));
    if (data[0] & 4)
        vars.AddQuoteChar();
    vars.SetInt("a", -2147483647 - 1);
    vars.SetString("b", "0x10");
    vars.PushLocalScope()->SetString("c", "-1");
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    vars.Evaluate(text);
    vars.Evaluate(text);
    return 0;
}
