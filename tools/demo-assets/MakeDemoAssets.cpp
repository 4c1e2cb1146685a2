#include <cstdio>

#include "demo-assets/DemoAssets.h"

// Writes the demo game's pictures and sounds into the folder given on the command line.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <game folder>\n", argv[0]);
        return 2;
    }
    const std::string error = solvane::demo::WriteDemoAssets(argv[1]);
    if (!error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return 0;
}
