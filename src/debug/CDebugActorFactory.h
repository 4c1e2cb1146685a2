#pragma once

#include "base/CActorFactory.h"

#include <string>

namespace solvane {

class IDebugEngine;

// Makes a debug-page actor for each connection of the debugging server.
class CDebugActorFactory : public CActorFactory {
public:
    CDebugActorFactory(IDebugEngine* engine, std::string documentRoot);

    std::unique_ptr<CActor> Create(platform::SocketHandle socket, const std::string& peerAddress) override;

private:
    IDebugEngine* m_engine;
    std::string m_documentRoot;
};

}  // namespace solvane
