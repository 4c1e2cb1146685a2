/*
 * Gives each test its own temporary folder, named from the process id and a counter shared by all
 * TempFolder objects. The folder is emptied when created and removed in the destructor.
 */
#include "TestPaths.h"

#include <atomic>
#include <fstream>
#include <unistd.h>

namespace solvane::test {

TempFolder::TempFolder()
{
    // The atomic counter keeps the names distinct for every folder a process makes, even when
    // threads create folders at the same time.
    static std::atomic<int> counter{0};
    m_path = std::filesystem::temp_directory_path() /
             ("solvane-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    // Clears whatever a finished earlier process with the same pid may have left at this path.
    std::filesystem::remove_all(m_path);
    std::filesystem::create_directories(m_path);
}

TempFolder::~TempFolder()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::filesystem::path TempFolder::Write(const std::string& relative, const std::string& bytes) const
{
    std::filesystem::path file = m_path / relative;
    std::filesystem::create_directories(file.parent_path());
    // trunc makes a rewritten file hold only the new bytes.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file;
}

}  // namespace solvane::test
