#include "platform/TextConversion.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <iconv.h>
#include <memory>

namespace solvane::platform {
namespace {

// Every character passes through UTF-32 so that an undecodable input byte and a character the
// target cannot hold can be told apart (iconv reports both as EILSEQ).
constexpr const char* kPivot = "UTF-32LE";

const char* IconvName(Charset charset)
{
    switch (charset) {
    case Charset::Cp932: return "CP932";
    case Charset::EucJp: return "EUC-JP";
    case Charset::Iso2022Jp: return "ISO-2022-JP";
    case Charset::Utf8: return "UTF-8";
    case Charset::Utf16Le: return "UTF-16LE";
    }
    return "UTF-8";
}

class Converter {
public:
    Converter(const char* to, const char* from) : m_handle(::iconv_open(to, from)) {}
    ~Converter()
    {
        if (IsOpen()) {
            ::iconv_close(m_handle);
        }
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool IsOpen() const { return m_handle != reinterpret_cast<iconv_t>(-1); }
    iconv_t Handle() const { return m_handle; }

private:
    iconv_t m_handle;
};

// One converter per direction and thread, opened on first use and kept: opening one loads the
// character set modules again each time, which costs far more than the conversion itself.
iconv_t CachedHandle(Charset charset, bool decoding)
{
    thread_local std::array<std::unique_ptr<Converter>, 5> decoders;
    thread_local std::array<std::unique_ptr<Converter>, 5> encoders;
    std::unique_ptr<Converter>& slot = (decoding ? decoders : encoders)[static_cast<std::size_t>(charset)];
    if (!slot) {
        slot = decoding ? std::make_unique<Converter>(kPivot, IconvName(charset))
                        : std::make_unique<Converter>(IconvName(charset), kPivot);
    }
    if (!slot->IsOpen()) {
        slot.reset();  // tried again next time
        return reinterpret_cast<iconv_t>(-1);
    }
    // Each conversion starts from the initial shift state, whatever the last one left.
    ::iconv(slot->Handle(), nullptr, nullptr, nullptr, nullptr);
    return slot->Handle();
}

bool InRange(unsigned char b, unsigned lo, unsigned hi)
{
    return b >= lo && b <= hi;
}

// Bytes that one undecodable sequence starting at the front of rest spans.
std::size_t InvalidSequenceLength(std::string_view rest, Charset from)
{
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(rest[i]); };
    switch (from) {
    case Charset::Cp932:
        if (rest.size() >= 2 && (InRange(at(0), 0x81, 0x9F) || InRange(at(0), 0xE0, 0xFC)) &&
            (InRange(at(1), 0x40, 0x7E) || InRange(at(1), 0x80, 0xFC))) {
            return 2;
        }
        return 1;
    case Charset::EucJp:
        if (rest.size() >= 3 && at(0) == 0x8F && InRange(at(1), 0xA1, 0xFE) && InRange(at(2), 0xA1, 0xFE)) {
            return 3;
        }
        if (rest.size() >= 2 && (at(0) == 0x8E || InRange(at(0), 0xA1, 0xFE)) && InRange(at(1), 0xA1, 0xFE)) {
            return 2;
        }
        return 1;
    case Charset::Utf16Le: return rest.size() >= 2 ? 2 : rest.size();
    case Charset::Iso2022Jp:
    case Charset::Utf8: return 1;
    }
    return 1;
}

void AppendCodePoint(std::u32string& out, const char* bytes)
{
    const auto b = [&](int i) { return static_cast<char32_t>(static_cast<unsigned char>(bytes[i])); };
    out.push_back(b(0) | (b(1) << 8) | (b(2) << 16) | (b(3) << 24));
}

// Decodes input into code points; undecodable input becomes U+003F.
bool Decode(std::string_view input, Charset from, std::u32string& out)
{
    const iconv_t handle = CachedHandle(from, true);
    if (handle == reinterpret_cast<iconv_t>(-1)) {
        return true;
    }
    char buffer[4096];
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    while (inLeft > 0) {
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t result = ::iconv(handle, &in, &inLeft, &outPtr, &outLeft);
        const int error = errno;
        for (const char* p = buffer; p + 4 <= outPtr; p += 4) {
            AppendCodePoint(out, p);
        }
        if (result != static_cast<std::size_t>(-1)) {
            break;
        }
        if (error == E2BIG) {
            continue;
        }
        out.push_back(U'?');
        if (error == EILSEQ) {
            const std::size_t skip = InvalidSequenceLength(std::string_view(in, inLeft), from);
            in += skip;
            inLeft -= skip;
        } else {
            break;  // EINVAL: a character cut off by the end of the input
        }
    }
    return false;
}

// Runs iconv over the whole input, appending to out; returns the errno of a stop, 0 at the end.
int Run(iconv_t handle, const char* data, std::size_t size, std::string& out, std::size_t* consumed)
{
    char buffer[4096];
    char* in = const_cast<char*>(data);
    std::size_t inLeft = size;
    for (;;) {
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t result = data == nullptr ? ::iconv(handle, nullptr, nullptr, &outPtr, &outLeft)
                                                   : ::iconv(handle, &in, &inLeft, &outPtr, &outLeft);
        const int error = errno;
        out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
        if (consumed != nullptr) {
            *consumed = size - inLeft;
        }
        if (result != static_cast<std::size_t>(-1)) {
            return 0;
        }
        if (error != E2BIG) {
            return error;
        }
    }
}

// Encodes code points; a character the target cannot hold becomes '?'.
bool Encode(const std::u32string& codePoints, Charset to, std::string& out)
{
    const iconv_t handle = CachedHandle(to, false);
    if (handle == reinterpret_cast<iconv_t>(-1)) {
        return true;
    }
    std::string pivot;
    pivot.reserve(codePoints.size() * 4);
    for (const char32_t c : codePoints) {
        for (int shift = 0; shift < 32; shift += 8) {
            pivot += static_cast<char>((c >> shift) & 0xFF);
        }
    }
    static constexpr char kQuestion[4] = {'?', 0, 0, 0};
    std::size_t pos = 0;
    while (pos < pivot.size()) {
        std::size_t consumed = 0;
        const int error = Run(handle, pivot.data() + pos, pivot.size() - pos, out, &consumed);
        pos += consumed;
        if (error == 0) {
            break;
        }
        Run(handle, kQuestion, sizeof kQuestion, out, nullptr);
        pos += 4;  // a whole code point is never cut: the pivot holds only complete ones
    }
    Run(handle, nullptr, 0, out, nullptr);  // back to the initial shift state
    return false;
}

}  // namespace

bool ConvertText(std::string_view input, Charset from, Charset to, std::string& output)
{
    output.clear();
    std::u32string codePoints;
    codePoints.reserve(input.size());
    if (Decode(input, from, codePoints) || Encode(codePoints, to, output)) {
        output.clear();
        return true;
    }
    return false;
}

}  // namespace solvane::platform
