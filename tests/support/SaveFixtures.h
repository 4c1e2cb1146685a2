#pragma once

#include "support/LoopbackHttpServer.h"

#include <map>
#include <string>

namespace solvane::test {

// Saves of every kind as a game writes them, made by playing a small game: "slot.dat" (a slot
// with the backlog, a layer, text and variables), "autosave.dat" (a slot without the backlog),
// "saveg.dat" and "system.dat".
std::map<std::string, std::string> RealSaves();

// The reply sent a byte at a time with the pause between bytes: a server that holds the line.
HttpReply Dribble(const HttpReply& reply, int pauseMilliseconds);

}  // namespace solvane::test
