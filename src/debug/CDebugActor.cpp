/*
 * Serves the debug HTTP requests. GET pages build small text bodies from the engine, and any other
 * GET path falls through to file serving from the document root. Every request is first checked
 * for a loopback name in its Host header. Posts also need either no Origin or an Origin naming
 * this server's own port. File paths are URL-decoded, refused when absolute or climbing with "..",
 * opened through the pack file, and loose files are checked again to lie inside the resolved root.
 */
#include "debug/CDebugActor.h"

#include "base/CFileName.h"
#include "base/CSolvanePackFile.h"
#include "base/MultibyteText.h"
#include "debug/IDebugEngine.h"
#include "lua/CLua.h"
#include "media/font/CFontRenderer.h"
#include "media/render/CSurfaceManager.h"
#include "media/render/ISurface.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace solvane {

namespace {

constexpr const char kNotFound[] = "404 Not Found";
constexpr const char kForbidden[] = "403 Forbidden";

std::vector<std::string> Segments(const std::string& path)
{
    std::vector<std::string> segments;
    // The leading '/' is dropped before splitting, so "/var/x" gives "var" and "x".
    SplitText(path.empty() ? std::string_view() : std::string_view(path).substr(1), segments, "/", Encoding::Utf8);
    return segments;
}

std::string Lower(std::string text)
{
    // Lowering is ASCII-only; any other byte, including UTF-8, passes unchanged.
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// These are compared against lowered text. The IPv6 form keeps its brackets, as it appears in a
// Host header.
constexpr const char* kLoopbackNames[] = {"localhost", "127.0.0.1", "[::1]"};

bool IsLoopbackName(const std::string& name)
{
    for (const char* loopback : kLoopbackNames) {
        if (name == loopback) {
            return true;
        }
    }
    return false;
}

// A decoded request path names a file below the root only when it is relative once its leading
// '/' is gone and no part of it, split at either separator, climbs with "..".
bool StaysInsideRoot(const std::string& decoded)
{
    // The caller has already checked that decoded starts with '/', so relative is everything after
    // it.
    const std::string relative = decoded.substr(1);
    // A second leading separator, a colon (as in a drive letter) or an embedded NUL means the path
    // is not plainly relative.
    if (relative.empty() || relative[0] == '/' || relative[0] == '\\' ||
        relative.find_first_of(std::string(":\0", 2)) != std::string::npos) {
        return false;
    }
    std::size_t start = 0;
    // The <= also checks the segment after a trailing separator. For example, "a/.." gives "a" and
    // ".." and is refused, while "a..b" passes because compare is 0 only for a segment that is
    // exactly "..".
    while (start <= relative.size()) {
        const std::size_t end = relative.find_first_of("/\\", start);
        const std::size_t stop = end == std::string::npos ? relative.size() : end;
        if (relative.compare(start, stop - start, "..") == 0) {
            return false;
        }
        start = stop + 1;
    }
    return true;
}

// The text of a variable value in the /var listing.
std::string Escaped(const std::string& value)
{
    std::string out;
    for (const char c : value) {
        // Backslashes are doubled first, so an escaped newline "\n" cannot be confused with a
        // literal backslash followed by n.
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

std::string CacheLine(const CSurfaceManager::SurfaceMap& cache)
{
    std::string line;
    std::int64_t total = 0;
    for (const auto& [name, surface] : cache) {
        // A null surface counts as 0 bytes. The total is 64-bit, so summing many int32 sizes does
        // not overflow.
        const std::int32_t bytes = surface ? surface->GetByteSize() : 0;
        line += name + "," + std::to_string(bytes) + ",";
        total += bytes;
    }
    // Each line holds name,bytes pairs followed by the total, e.g. "a,100,b,50,150".
    return line + std::to_string(total) + "\n";
}

}  // namespace

CDebugActor::CDebugActor(platform::SocketHandle socket, std::string peerAddress, IDebugEngine* engine,
                         std::string documentRoot)
    : CHttpActor(socket, std::move(peerAddress)), m_engine(engine), m_documentRoot(std::move(documentRoot))
{
}

bool CDebugActor::IsOwnHost() const
{
    // The header is lowered first, so "LOCALHOST:8080" matches.
    const std::string host = Lower(GetHeader("host"));
    const std::size_t portColon = host.rfind(':');
    const bool bracketed = !host.empty() && host[0] == '[';
    // For "[::1]:80" the name ends just after ']'. An unbracketed host ends at its last ':', or
    // spans the whole header when there is none (npos).
    const std::size_t nameEnd = bracketed ? host.find(']') + 1 : portColon;
    // A missing ']' makes find return npos, and npos + 1 wraps to 0.
    if (bracketed && nameEnd == 0) {
        return false;
    }
    const std::string name = host.substr(0, nameEnd);
    if (nameEnd < host.size()) {
        // Anything after the name must be ':' followed only by digits. A bare ':' with no port
        // still passes, because find_first_not_of then returns npos.
        if (host[nameEnd] != ':' || host.find_first_not_of("0123456789", nameEnd + 1) != std::string::npos) {
            return false;
        }
    }
    return IsLoopbackName(name);
}

bool CDebugActor::IsOwnOrigin() const
{
    const std::string& origin = GetHeader("origin");
    if (origin.empty()) {
        return true;  // tools that are not browsers send none
    }
    const std::string port = std::to_string(platform::LocalPort(GetSocket()));
    for (const char* loopback : kLoopbackNames) {
        // The whole string is compared after lowering, so a trailing slash or a path makes the
        // origin fail.
        if (Lower(origin) == std::string("http://") + loopback + ":" + port) {
            return true;
        }
    }
    return false;
}

void CDebugActor::Refuse()
{
    // sizeof counts the terminating NUL, hence the - 1.
    SendResponse("403", kForbidden, sizeof kForbidden - 1, false);
}

void CDebugActor::OnGet(const std::string& path)
{
    if (!IsOwnHost()) {
        Refuse();
        return;
    }
    const std::vector<std::string> segments = Segments(path);
    // With no segments, the whole path stands in for the first segment.
    const std::string& first = segments.empty() ? path : segments[0];
    std::string body;
    // Variables come out as JSON-like lines in the map's name order, with values passed through
    // Escaped.
    if (first == "var" && segments.size() == 1) {
        std::map<std::string, std::string> variables;
        m_engine->GetVariableTexts(variables);
        body = "{";
        bool later = false;
        for (const auto& [name, value] : variables) {
            body += later ? "," : "";
            body += "\n\t\"" + name + "\": \"" + Escaped(value) + "\"";
            later = true;
        }
        body += "\n}\n";
    } else if (first == "var") {
        // Only segments[1] is looked up; any deeper segments are ignored. A missing variable still
        // answers with status 200 and the body "undefined".
        if (!m_engine->FindVariableText(segments[1], body)) {
            body = "undefined";
        }
    } else if (first == "trace") {
        std::vector<std::pair<std::string, std::int32_t>> positions;
        m_engine->GetScriptPositions(positions);
        for (const auto& [file, line] : positions) {
            // Each position becomes a line of the form "file(line): ".
            body += file + "(" + std::to_string(line) + "): \n";
        }
    } else if (first == "memory_layer") {
        if (CSurfaceManager* surfaces = m_engine->GetSurfaceManager()) {
            body = CacheLine(surfaces->GetLoadedCache()) + CacheLine(surfaces->GetKeptCache());
        } else {
            // Without a surface manager, both cache lines report a total of 0.
            body = "0\n0\n";
        }
        body += std::to_string(GlyphPageBytes) + "\n";
    } else if (first == "font_cache") {
        // The reply is an empty body once the cache has been written.
        m_engine->SaveGlyphCache("_font_cache/");
    } else {
        // ServeFile sends its own response, so the 200 response below is skipped.
        ServeFile(path);
        return;
    }
    SendResponse("200", body.data(), body.size(), false);
}

void CDebugActor::ServeFile(const std::string& path)
{
    std::string decoded = UrlDecode(path);
    if (decoded.empty()) {
        // An empty path, or one ending in a folder, serves that folder's index.html.
        decoded = "/index.html";
    } else if (decoded.back() == '/') {
        decoded += "index.html";
    }
    // decoded is never empty at this point, so [0] is in range. A path that does not start with
    // '/' is refused.
    if (decoded[0] != '/' || !StaysInsideRoot(decoded)) {
        Refuse();
        return;
    }
    CSolvanePackFile file;
    // A true result from Open is treated as failure. An empty root also answers 404.
    if (m_documentRoot.empty() || file.Open(m_documentRoot + decoded)) {
        SendResponse("404", kNotFound, sizeof kNotFound - 1, false);
        return;
    }
    // A loose file reached through a link that leads out of the root is not served. A root given
    // as an alias is checked as the folder the alias stands for.
    std::string rootFolder;
    // Only loose files, those with no archive path, get this check. A failed resolution of the
    // root refuses as well.
    if (file.GetArchivePath().empty() &&
        (ResolveMagicPath(m_documentRoot, rootFolder) || !file.LiesInsideFolder(rootFolder))) {
        Refuse();
        return;
    }
    const std::int32_t size = file.GetSize();
    // A non-positive size reads nothing, and a short or failed read trims the buffer to the bytes
    // that arrived.
    std::vector<char> bytes(size > 0 ? static_cast<std::size_t>(size) : 0);
    const std::int32_t read = bytes.empty() ? 0 : file.Read(bytes.data(), size);
    bytes.resize(read > 0 ? static_cast<std::size_t>(read) : 0);
    // Files with any other extension are sent without a Content-Type header.
    const std::string extension = Lower(CFileName(decoded, '/', Encoding::Utf8).GetExtension());
    HeaderMap headers;
    if (extension == "css") {
        headers["Content-Type"] = "text/css";
    } else if (extension == "jpg" || extension == "jpeg") {
        headers["Content-Type"] = "image/jpeg";
    } else if (extension == "png") {
        headers["Content-Type"] = "image/png";
    }
    SendResponseWithHeaders("200", bytes.data(), bytes.size(), false, headers);
}

void CDebugActor::OnPost(const std::string& path, const char* body, std::size_t length)
{
    // Posts run code, so besides the Host check they also need an absent Origin or this server's
    // own.
    if (!IsOwnHost() || !IsOwnOrigin()) {
        Refuse();
        return;
    }
    const std::vector<std::string> segments = Segments(path);
    std::string reply;
    if (!segments.empty() && segments[0] == "lua") {
        CLua* lua = m_engine->GetLua();
        // std::string(body) reads up to the first NUL, not length bytes.
        if (body == nullptr) {
            reply = "Invalid POST body.";
        } else if (lua != nullptr) {
            // Only when DoString returns false is the last text cleared and the named function
            // called; either way, the reply is the last text.
            if (!lua->DoString(std::string(body))) {
                lua->SetLastText(std::string());
                // Without a function segment the posted chunk alone runs.
                if (segments.size() > 1 && !segments[1].empty()) {
                    // The function is called with an empty attribute map.
                    lua->CallFunction(segments[1], AttributeMap());
                }
            }
            reply = lua->GetLastText();
        }
    }
    // A path other than /lua, or a missing Lua, also answers 200, with an empty body.
    SendResponse("200", reply.data(), reply.size(), false);
}

}  // namespace solvane
