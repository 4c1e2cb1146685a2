#include "base/CHttpSocket.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// The first byte cuts the rest into pieces of that size (at least 1), delivered one after another
// as if they arrived on a connection; a body in memory must never exceed its limit.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    using namespace solvane;
    const std::size_t piece = data[0] == 0 ? 1 : data[0];
    CHttpSocket socket("127.0.0.1", 9);
    socket.SetBodyLimit(4096);
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    std::size_t left = size - 1;
    while (left > 0) {
        const std::size_t n = left < piece ? left : piece;
        std::optional<std::string> body;
        std::int64_t length = 0;
        bool failed = socket.Deliver(bytes, n, body, length);
        bytes += n;
        left -= n;
        while (!failed && !socket.NeedsBytes()) {
            if (body && (body->size() > 4096 || static_cast<std::int64_t>(body->size()) != length)) {
                __builtin_trap();
            }
            body.reset();
            failed = socket.ParseMore(body, length);
        }
        if (body && body->size() > 4096) {
            __builtin_trap();
        }
    }
    return 0;
}
