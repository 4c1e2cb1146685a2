/*
 * Builds one CDebugActor for each accepted socket, passing along the peer address, the debug
 * engine pointer and the document root stored at construction.
 */
#include "debug/CDebugActorFactory.h"

#include "debug/CDebugActor.h"

#include <utility>

namespace solvane {

CDebugActorFactory::CDebugActorFactory(IDebugEngine* engine, std::string documentRoot)
    : m_engine(engine), m_documentRoot(std::move(documentRoot))
{
}

std::unique_ptr<CActor> CDebugActorFactory::Create(platform::SocketHandle socket, const std::string& peerAddress)
{
    return std::make_unique<CDebugActor>(socket, peerAddress, m_engine, m_documentRoot);
}

}  // namespace solvane
