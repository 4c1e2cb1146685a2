#pragma once

#include "base/CFileName.h"

#include <cstdint>
#include <string>

namespace solvane {

// A URL split into scheme, host, port, path, query and fragment. The path is the file name's
// path with '/' as its separator, normalised ("." and ".." segments resolved).
class CUrl : public CFileName {
public:
    explicit CUrl(const std::string& text);
    ~CUrl() override = default;

    // Scheme with its "://" (empty without one).
    const std::string& GetScheme() const { return m_scheme; }
    // Host without the brackets of an IPv6 address.
    const std::string& GetHost() const { return m_host; }
    // The host as a Host header carries it: an IPv6 address in brackets.
    std::string GetHostHeader() const;
    const std::string& GetPortText() const { return m_port; }
    // The port as a decimal number, 0 when none is given (or it is not a port number).
    std::uint16_t GetPort() const;
    const std::string& GetQuery() const { return m_query; }
    const std::string& GetFragment() const { return m_fragment; }
    // Path, query and fragment: what the request line asks for.
    std::string GetRequestPath() const;
    // True for "https://" (in any letter case).
    bool IsSecure() const;
    // The port a connection goes to: the given one, else 443 for https and 80 otherwise.
    std::uint16_t GetEffectivePort() const;

    // Resolves "." and ".." segments, walking whole characters of the encoding; see the source.
    static std::string NormalizePath(const std::string& path, Encoding encoding);

private:
    std::string m_scheme;
    std::string m_host;
    std::string m_port;
    std::string m_query;
    std::string m_fragment;
};

}  // namespace solvane
