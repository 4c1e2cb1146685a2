// The debugging server's pages after the request is parsed: the Host and Origin checks, URL
// decoding and the document root. Whatever the request, a file outside the root is never served
// and a request naming another host is refused.
#include "debug/CDebugActor.h"
#include "debug/IDebugEngine.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Written only outside the document root, to secret.txt and outside/file.txt. A body that contains
// it shows that a file beyond docs was served, including through the symlinks made in
// LLVMFuzzerInitialize.
constexpr const char kSecret[] = "OUTSIDE-THE-ROOT";

class FakeEngine : public solvane::IDebugEngine {
public:
    // The answers are fixed: one value holds a newline and a backslash, one name holds a quote,
    // and FindVariableText echoes the name and returns true only for a.
    void GetVariableTexts(std::map<std::string, std::string>& out) override { out = {{"a", "1\n\\"}, {"b\"", ""}}; }
    bool FindVariableText(const std::string& name, std::string& value) override
    {
        value = name;
        return name == "a";
    }
    void GetScriptPositions(std::vector<std::pair<std::string, std::int32_t>>& out) override
    {
        out = {{"first.iet", 3}};
    }
    solvane::CSurfaceManager* GetSurfaceManager() override { return nullptr; }
    void SaveGlyphCache(const std::string&) override {}
    solvane::CLua* GetLua() override { return nullptr; }
};

class RecordingActor : public solvane::CDebugActor {
public:
    // The root "docs" is relative, so it resolves inside the temporary folder that
    // LLVMFuzzerInitialize makes current with chdir.
    RecordingActor(FakeEngine* engine) : CDebugActor(solvane::platform::kInvalidSocket, "127.0.0.1", engine, "docs") {}
    std::vector<std::pair<std::string, std::string>> answers;

    // Records each status and body instead of sending them; the headers are ignored.
    void SendResponseWithHeaders(const std::string& status, const char* body, std::size_t length, bool,
                                 const HeaderMap&) override
    {
        answers.emplace_back(status, std::string(body, length));
    }
};

fs::path g_folder;

void RemoveFolder()
{
    std::error_code ignored;
    fs::remove_all(g_folder, ignored);
}

void Write(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Stops at a blank, CR or LF, which would end the field in the request.
std::string Field(const std::uint8_t*& at, const std::uint8_t* end, bool blanksAllowed)
{
    std::string field;
    // A space is dropped rather than ending the field when blanksAllowed is false, and CR and NUL
    // are always dropped; the LF is consumed. Example: "/a b\r\nx" gives "/ab" and leaves at on x.
    while (at < end && *at != '\n') {
        const char c = static_cast<char>(*at++);
        if (c != '\r' && c != '\0' && (blanksAllowed || c != ' ')) {
            field += c;
        }
    }
    if (at < end) {
        ++at;
    }
    return field;
}

bool IsLoopbackHost(std::string host)
{
    // Trace: " LocalHost:8080" becomes "localhost:8080", which starts with "localhost", so the
    // result is true; matching is by prefix only.
    host.erase(0, host.find_first_not_of(" \t"));
    for (char& c : host) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    for (const std::string name : {"localhost", "127.0.0.1", "[::1]"}) {
        if (host.rfind(name, 0) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // mkdtemp replaces the Xs to make a fresh folder for this run, and RemoveFolder deletes it at
    // exit.
    char pattern[] = "/tmp/solvane-fuzz-pages-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::abort();
    }
    g_folder = pattern;
    std::atexit(RemoveFolder);
    fs::create_directories(g_folder / "docs" / "sub");
    fs::create_directories(g_folder / "outside");
    Write(g_folder / "docs" / "index.html", "index");
    Write(g_folder / "docs" / "a b.css", "css");
    Write(g_folder / "docs" / "sub" / "p.png", "png");
    Write(g_folder / "secret.txt", kSecret);
    Write(g_folder / "outside" / "file.txt", kSecret);
    // The three symlinks inside docs lead to secret.txt, to outside and to the folder above docs,
    // so a path that stays under docs by name can still reach kSecret.
    fs::create_symlink(g_folder / "secret.txt", g_folder / "docs" / "link.txt");
    fs::create_directory_symlink(g_folder / "outside", g_folder / "docs" / "out");
    fs::create_directory_symlink("..", g_folder / "docs" / "up");
    if (chdir(g_folder.c_str()) != 0) {
        std::abort();
    }
    return 0;
}

// Lines of the input: the method (GET when it starts with an even byte), the path, the Host
// header and the Origin header.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const bool post = (data[0] & 1) != 0;
    const std::uint8_t* at = data + 1;
    const std::uint8_t* end = data + size;
    const std::string path = Field(at, end, false);
    const std::string host = Field(at, end, true);
    const std::string origin = Field(at, end, true);
    if (path.empty()) {
        return 0;
    }
    // Field drops CR and stops at LF, so no part of the input can add a line to the request beyond
    // these.
    std::string request = std::string(post ? "POST " : "GET ") + path + " HTTP/1.1\r\nHost: " + host + "\r\n";
    if (!origin.empty()) {
        request += "Origin: " + origin + "\r\n";
    }
    // A POST gets a zero Content-Length, so the request is complete without a body.
    request += post ? "Content-Length: 0\r\n\r\n" : "\r\n";

    FakeEngine engine;
    RecordingActor actor(&engine);
    actor.OnReceive(request.data(), static_cast<std::int32_t>(request.size()));
    for (const auto& [status, body] : actor.answers) {
        if (body.find(kSecret) != std::string::npos) {
            __builtin_trap();
        }
        // Every answer to a Host that is not loopback must be 403, whatever the path or Origin.
        if (!IsLoopbackHost(host) && status != "403") {
            __builtin_trap();
        }
    }
    return 0;
}
