/*
 * Creates the echoing base actor for each accepted socket; the caller owns it.
 */
#include "base/CActorFactory.h"

namespace solvane {

std::unique_ptr<CActor> CActorFactory::Create(platform::SocketHandle socket, const std::string& peerAddress)
{
    return std::make_unique<CActor>(socket, peerAddress);
}

}  // namespace solvane
