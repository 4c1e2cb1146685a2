// Runs the var tag's text functions over arbitrary bytes, in a UTF-8 and a Shift_JIS engine.
// The first byte chooses the function, the engine and the small numbers a function takes.
#include "base/Encoding.h"
#include "engine/CSolvane.h"
#include "engine/CSolvaneVariables.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace {

using namespace solvane;

// Builds an engine while SystemEncoding holds the given encoding, then restores the global, so
// each engine is made under its own encoding and the process-wide setting stays as before.
std::shared_ptr<CSolvane> MakeEngine(Encoding encoding)
{
    const Encoding previous = SystemEncoding;
    SystemEncoding = encoding;
    auto engine = std::make_shared<CSolvane>();
    SystemEncoding = previous;
    return engine;
}

const char* const kCodes[] = {"sjis", "euc", "jis", "utf8", "auto"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Made once per process and reused by every input: index 0 runs UTF-8 and index 1 Shift_JIS,
    // and bit 0 of the first byte picks one.
    static const std::array<std::shared_ptr<CSolvane>, 2> engines = {MakeEngine(Encoding::Utf8),
                                                                     MakeEngine(Encoding::ShiftJis)};
    if (size == 0) {
        return 0;
    }
    const std::uint8_t choice = data[0];
    CSolvane& engine = *engines[choice & 1];
    const std::string source(reinterpret_cast<const char*>(data + 1), size - 1);
    CScriptBlock block("var", 1);
    block.attributes = {{"name", "r"}, {"source", source}};
    // Bits 1 to 3 pick the function and bits 4 and up give its numbers. For example, 0x23 gives
    // engine 1, case 1 (explode) and a delimiter made of the source's first two bytes.
    switch ((choice >> 1) % 8) {
    case 0: block.attributes["system"] = "character_reference_to_utf8"; break;
    case 1:
        block.attributes["system"] = "explode";
        block.attributes["delimiter"] = source.substr(0, (choice >> 4) % 3);
        break;
    case 2:
        block.attributes["system"] = "substr";
        block.attributes["mode"] = "1";
        block.attributes["position"] = std::to_string((choice >> 4) % 4);
        block.attributes["length"] = std::to_string(source.size() / 2);
        break;
    case 3:
        block.attributes["system"] = "length";
        block.attributes["mode"] = "1";
        break;
    case 4:
        block.attributes["system"] = "convert_encoding";
        block.attributes["from"] = kCodes[(choice >> 4) % 5];
        // The target index only takes values 0 to 3, so "auto" can be a source encoding but never
        // a target.
        block.attributes["to"] = kCodes[(choice >> 5) % 4];
        break;
    case 5: block.attributes["system"] = "url_decode"; break;
    case 6: block.attributes["system"] = "to_utf8"; break;
    default: block.attributes["system"] = "to_sjis"; break;
    }
    engine.DispatchTag(block, false);
    engine.GetVariables().CVariables::Erase("");
    return 0;
}
