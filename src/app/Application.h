#pragma once

namespace solvane {

// The program's whole life: start-up, the message loop and shut-down. Returns the exit code.
int RunApplication(int argc, char** argv);

}  // namespace solvane
