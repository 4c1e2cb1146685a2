#pragma once

#include <string>
#include <vector>

namespace solvane::platform {

// Full path of the running executable in the OS form (UTF-8, '/'); empty when unknown.
std::string ExecutablePath();

// The process's current folder in the OS form; empty when unknown.
std::string CurrentFolder();

// Changes the current folder; true on failure.
bool SetCurrentFolder(const std::string& folder);

// Keeps libdbus from starting a session bus (dbus-launch) when SDL looks for one and the login
// has none: the start would wait for that child process and leave a bus daemon behind, and
// nothing on a bus made just then answers SDL's input-method and screen-saver calls. Call it
// before any other thread starts: it sets an environment variable.
void KeepSessionBusFromAutolaunching();

// The session bus's address as libdbus would find it without starting a bus: the one set in the
// environment (perhaps the one KeepSessionBusFromAutolaunching set, which fails at once) or the
// login's bus in the runtime folder; empty when there is none. Read afresh at each call.
std::string SessionBusAddress();

// The environment for a program the engine starts: the process's own, without what
// KeepSessionBusFromAutolaunching added. The pointers stay valid while the environment does.
std::vector<char*> ChildEnvironment();

}  // namespace solvane::platform
