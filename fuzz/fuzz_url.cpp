#include "base/CUrl.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The first byte picks the encoding; the rest is a URL. What the parts add up to must come from
// the text, and a normalised ASCII path never keeps a "." or ".." segment (a multibyte lead byte
// may take the '/' after it as its trail byte, and then the segment is no segment).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    using namespace solvane;
    SystemEncoding = static_cast<Encoding>(data[0] % 3);
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const CUrl url(text);
    if (url.GetScheme().size() + url.GetHost().size() + url.GetPortText().size() + url.GetQuery().size() +
            url.GetFragment().size() >
        text.size()) {
        __builtin_trap();
    }
    const std::string path = url.GetPath();
    if (path == "." || path == ".." || path.find("/./") != std::string::npos ||
        path.find("/../") != std::string::npos) {
        bool ascii = true;
        for (unsigned char c : text) {
            ascii = ascii && c < 0x80;
        }
        if (ascii) {
            __builtin_trap();
        }
    }
    url.GetPort();
    url.GetRequestPath();
    url.GetHostHeader();
    return 0;
}
