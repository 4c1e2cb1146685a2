#include "platform/Process.h"

#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

namespace solvane::platform {
namespace {

// Puts a variable back as it was when the test ends.
class SavedVariable {
public:
    explicit SavedVariable(const char* name) : m_name(name)
    {
        if (const char* value = std::getenv(name)) {
            m_value = value;
        }
    }
    ~SavedVariable()
    {
        if (m_value) {
            ::setenv(m_name, m_value->c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }

private:
    const char* m_name;
    std::optional<std::string> m_value;
};

bool ChildSees(const std::string& entry)
{
    for (char* variable : ChildEnvironment()) {
        if (variable != nullptr && entry == variable) {
            return true;
        }
    }
    return false;
}

TEST(ProcessTest, NoSessionBusIsAutolaunchedAndChildrenGetTheEnvironmentAsItWas)
{
    const SavedVariable bus("DBUS_SESSION_BUS_ADDRESS");
    const SavedVariable runtime("XDG_RUNTIME_DIR");
    test::TempFolder folder;
    ::setenv("XDG_RUNTIME_DIR", folder.Path().c_str(), 1);
    ::setenv("SOLVANE_PROCESS_TEST", "kept", 1);

    // A login's own address is left alone.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1/bus", 1);
    KeepSessionBusFromAutolaunching();
    EXPECT_STREQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), "unix:path=/run/user/1/bus");

    // So is a bus that libdbus finds in the runtime folder by itself.
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    std::ofstream(folder.Path() / "bus") << "";
    KeepSessionBusFromAutolaunching();
    EXPECT_EQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);

    // Without either, the address names no bus, for this process only.
    std::filesystem::remove(folder.Path() / "bus");
    KeepSessionBusFromAutolaunching();
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);
    EXPECT_STREQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), "disabled:");
    EXPECT_FALSE(ChildSees("DBUS_SESSION_BUS_ADDRESS=disabled:"));
    EXPECT_TRUE(ChildSees("SOLVANE_PROCESS_TEST=kept"));
    EXPECT_EQ(ChildEnvironment().back(), nullptr);
    ::unsetenv("SOLVANE_PROCESS_TEST");
}

TEST(ProcessTest, SessionBusAddressIsTheSetOneOrTheLoginsBusInTheRuntimeFolder)
{
    const SavedVariable bus("DBUS_SESSION_BUS_ADDRESS");
    const SavedVariable runtime("XDG_RUNTIME_DIR");
    test::TempFolder folder;
    const std::filesystem::path odd = folder.Path() / "run dir%";
    std::filesystem::create_directories(odd);
    ::setenv("XDG_RUNTIME_DIR", odd.c_str(), 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    EXPECT_EQ(SessionBusAddress(), "") << "no bus anywhere";

    std::ofstream(odd / "bus") << "";
    // A space is %20 and a per cent sign %25 in a D-Bus address.
    EXPECT_EQ(SessionBusAddress(), "unix:path=" + folder.Path().string() + "/run%20dir%25/bus");

    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    EXPECT_EQ(SessionBusAddress(), "disabled:");
}

}  // namespace
}  // namespace solvane::platform
