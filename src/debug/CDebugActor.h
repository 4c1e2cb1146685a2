#pragma once

#include "debug/CHttpActor.h"

#include <string>

namespace solvane {

class IDebugEngine;

// The debugging server's pages: the variables (/var, /var/<name>), the script position (/trace),
// image and glyph memory (/memory_layer), writing the glyph cache (/font_cache), files below the
// document root, and Lua posted to /lua/<function>. Only pages of this server on the loopback
// names may ask: other hosts (a rebound name) and posts from other sites are refused.
class CDebugActor : public CHttpActor {
public:
    CDebugActor(platform::SocketHandle socket, std::string peerAddress, IDebugEngine* engine, std::string documentRoot);

protected:
    void OnGet(const std::string& path) override;
    void OnPost(const std::string& path, const char* body, std::size_t length) override;

private:
    // The request names this server by a loopback name (and, for a post, comes from its pages).
    bool IsOwnHost() const;
    bool IsOwnOrigin() const;
    void Refuse();
    void ServeFile(const std::string& path);

    IDebugEngine* m_engine;
    std::string m_documentRoot;
};

}  // namespace solvane
