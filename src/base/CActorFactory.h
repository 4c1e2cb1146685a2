#pragma once

#include "base/CActor.h"

#include <memory>
#include <string>

namespace solvane {

// Makes the actor that serves one accepted connection. The base makes echoing actors.
class CActorFactory {
public:
    CActorFactory() = default;
    CActorFactory(const CActorFactory&) = delete;
    CActorFactory& operator=(const CActorFactory&) = delete;
    virtual ~CActorFactory() = default;

    // A new actor for the accepted socket and the peer's numeric address; the server owns it.
    virtual std::unique_ptr<CActor> Create(platform::SocketHandle socket, const std::string& peerAddress);
};

}  // namespace solvane
