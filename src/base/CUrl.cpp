/*
 * Splits URL text into scheme, host, port, path, query and fragment in one left-to-right pass in
 * the constructor, keeping each part as raw text. The path goes through NormalizePath and into the
 * CFileName base, with '/' as its separator. The accessors derive their values from the stored
 * parts: the port is parsed on demand, the effective port falls back on the scheme, and the
 * request path joins path, query and fragment again. Query and fragment keep their leading '?' and
 * '#'.
 */
#include "base/CUrl.h"

#include "base/MultibyteText.h"

#include <vector>

namespace solvane {

CUrl::CUrl(const std::string& text) : CFileName(std::string(), '/', SystemEncoding)
{
    std::size_t hostStart = 0;
    if (const std::size_t scheme = text.find("://"); scheme != std::string::npos) {
        m_scheme = text.substr(0, scheme + 3);
        hostStart = scheme + 3;
    }
    // The host ends where the path, the query or the fragment begins.
    std::size_t hostEnd = text.find_first_of("/?#", hostStart);
    if (hostEnd == std::string::npos) {
        hostEnd = text.size();
    }
    const std::string host = text.substr(hostStart, hostEnd - hostStart);
    // A bracketed host such as "[::1]:8080" gives host "::1" and port "8080". Without a closing
    // bracket, the whole text, bracket included, becomes the host and no port is taken.
    if (!host.empty() && host[0] == '[') {
        const std::size_t close = host.find(']');
        if (close == std::string::npos) {
            m_host = host;
        } else {
            m_host = host.substr(1, close - 1);
            if (close + 1 < host.size() && host[close + 1] == ':') {
                m_port = host.substr(close + 2);
            }
        }
    } else if (const std::size_t colon = host.find(':'); colon != std::string::npos) {
        m_host = host.substr(0, colon);
        m_port = host.substr(colon + 1);
    } else {
        m_host = host;
    }

    std::size_t pos = hostEnd;
    if (pos < text.size() && text[pos] == '/') {
        std::size_t pathEnd = text.find_first_of("?#", pos);
        if (pathEnd == std::string::npos) {
            pathEnd = text.size();
        }
        SetPath(NormalizePath(text.substr(pos, pathEnd - pos), GetEncoding()));
        pos = pathEnd;
    }
    if (pos < text.size() && text[pos] == '?') {
        std::size_t queryEnd = text.find('#', pos);
        if (queryEnd == std::string::npos) {
            queryEnd = text.size();
        }
        // Query and fragment keep their '?' and '#', which lets GetRequestPath concatenate the
        // parts directly.
        m_query = text.substr(pos, queryEnd - pos);
        pos = queryEnd;
    }
    if (pos < text.size() && text[pos] == '#') {
        m_fragment = text.substr(pos);
    }
}

std::string CUrl::GetHostHeader() const
{
    // Brackets are added whenever a colon is left in the host, which is the case for an IPv6
    // literal taken out of its brackets.
    return m_host.find(':') != std::string::npos ? "[" + m_host + "]" : m_host;
}

std::uint16_t CUrl::GetPort() const
{
    // More than five digits cannot fit 65535, and checking the length first keeps the 32-bit sum
    // from overflowing. "65536" passes this test but is refused below.
    if (m_port.empty() || m_port.size() > 5) {
        return 0;
    }
    std::uint32_t value = 0;
    for (char c : m_port) {
        if (c < '0' || c > '9') {
            return 0;
        }
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return value > 65535 ? 0 : static_cast<std::uint16_t>(value);
}

std::string CUrl::GetRequestPath() const
{
    return GetPath() + m_query + m_fragment;
}

bool CUrl::IsSecure() const
{
    return ToLowerMultibyte(m_scheme, Encoding::Utf8) == "https://";
}

std::uint16_t CUrl::GetEffectivePort() const
{
    const std::uint16_t port = GetPort();
    if (port != 0) {
        return port;
    }
    // A port of 0 cannot be told apart from no port, so an explicit ":0" also falls back to the
    // scheme's default.
    return IsSecure() ? 443 : 80;
}

// Segments are cut at each '/' that is a whole character; "." is dropped, ".." removes the last
// segment collected (if any), the others (empty ones included) are kept and joined with '/'. A
// trailing '/' or an empty path ends the result with '/'.
std::string CUrl::NormalizePath(const std::string& path, Encoding encoding)
{
    // Example: "/a/./b/../c/" splits into "", "a", ".", "b", "..", "c" and a final empty segment
    // that take(true) drops. "." is skipped and ".." pops "b", leaving "", "a", "c". These join as
    // "/a/c", and a '/' is appended because the input ended with one, giving "/a/c/".
    std::vector<std::string> segments;
    std::string current;
    auto take = [&](bool final) {
        if (current == ".") {
        } else if (current == "..") {
            if (!segments.empty()) {
                segments.pop_back();
            }
        } else if (!final || !current.empty()) {
            segments.push_back(current);
        }
        current.clear();
    };
    for (std::size_t pos = 0; pos < path.size();) {
        const std::size_t n = CharacterLengthAt(path, pos, encoding);
        // A '/' only separates segments when it is a one-byte character. A '/' byte that
        // CharacterLengthAt counts as part of a longer character stays in the segment.
        if (n == 1 && path[pos] == '/') {
            take(false);
        } else {
            current.append(path, pos, n == 0 ? 1 : n);
        }
        pos += n == 0 ? 1 : n;
    }
    take(true);
    std::string out;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i > 0) {
            out += '/';
        }
        out += segments[i];
    }
    // An empty input gives "/".
    if (path.empty() || path.back() == '/') {
        out += '/';
    }
    return out;
}

}  // namespace solvane
