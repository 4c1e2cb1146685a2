#include "app/Application.h"

#include <cstdio>

namespace solvane {

int RunApplication(int argc, char** argv)
{
    // Start-up grows here as the shell's pieces land.
    std::printf("Solvane\n");
    return 0;
}

}  // namespace solvane
