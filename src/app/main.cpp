/*
 * Hands the command line to RunApplication and exits with its result.
 */
#include "app/Application.h"

int main(int argc, char** argv)
{
    return solvane::RunApplication(argc, argv);
}
