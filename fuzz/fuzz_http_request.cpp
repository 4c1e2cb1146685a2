#include "debug/CHttpActor.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Records what the parser dispatches and answers each request, so the reply path runs too.
class RecordingActor : public solvane::CHttpActor {
public:
    RecordingActor() : CHttpActor(solvane::platform::kInvalidSocket, "127.0.0.1") {}

    std::vector<std::string> requests;

protected:
    void OnGet(const std::string& path) override
    {
        requests.push_back("GET " + path);
        SendResponse("200", path.data(), path.size(), false);
    }
    void OnPost(const std::string& path, const char* body, std::size_t length) override
    {
        if (body[length] != '\0' || length > kMaxBodyLength) {
            __builtin_trap();
        }
        requests.push_back("POST " + path + " " + std::string(body, length));
        SendOk(body, length);
    }
};

}  // namespace

// The first byte sets the size of the pieces the rest arrives in: whatever the pieces, the
// requests dispatched are the same as when the bytes come at once.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const std::size_t piece = data[0] % 16 + 1;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const std::size_t length = size - 1;

    RecordingActor whole;
    whole.OnReceive(bytes, static_cast<std::int32_t>(length));
    RecordingActor split;
    for (std::size_t at = 0; at < length; at += piece) {
        const std::size_t n = length - at < piece ? length - at : piece;
        split.OnReceive(bytes + at, static_cast<std::int32_t>(n));
    }
    // A zero byte ends what one receive looks at, so only inputs without one must agree.
    if (std::string(bytes, length).find('\0') == std::string::npos && whole.requests != split.requests) {
        __builtin_trap();
    }
    return 0;
}
