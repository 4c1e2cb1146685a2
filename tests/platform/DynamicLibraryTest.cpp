/*
 * Checks that OpenSystemLibrary loads a library by bare name and FindLibrarySymbol tells present
 * from absent symbols, and that a path, an empty name or an unknown name is refused with a
 * message.
 */
#include "platform/DynamicLibrary.h"

#include <gtest/gtest.h>

namespace solvane::platform {
namespace {

TEST(DynamicLibraryTest, SystemLibrariesAreOpenedByNameOnly)
{
    std::string error;
    LibraryHandle* c = OpenSystemLibrary("libc.so.6", error);
    ASSERT_NE(c, nullptr) << error;
    EXPECT_NE(FindLibrarySymbol(c, "strlen"), nullptr);
    EXPECT_EQ(FindLibrarySymbol(c, "no_such_symbol_here"), nullptr);
    CloseLibrary(c);

    // A path is not a library name: it could point anywhere.
    for (const char* refused : {"/lib/x86_64-linux-gnu/libc.so.6", "./libc.so.6", ""}) {
        // Cleared first, so the next check sees only this call's message.
        error.clear();
        EXPECT_EQ(OpenSystemLibrary(refused, error), nullptr) << refused;
        EXPECT_FALSE(error.empty()) << refused;
    }
    error.clear();
    EXPECT_EQ(OpenSystemLibrary("libsolvane-missing.so.1", error), nullptr);
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace solvane::platform
