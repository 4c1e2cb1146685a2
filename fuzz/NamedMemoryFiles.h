/*
 * NamedMemoryFile looks a path up in a map held through a shared pointer and reads the matching
 * string as the file's bytes. NamedMemoryFileFactory gives each new file the same map, so every
 * file a reader opens by name sees one set. A file starts closed: Open must find the name before
 * Read, Seek, Tell or GetSize return anything but 0 or -1, and Close puts it back in that state.
 */
#pragma once

// Named files held in memory, for fuzz targets whose readers open files by name.
#include "base/CFile.h"
#include "base/CFileFactory.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace solvane::fuzz {

using FileMap = std::map<std::string, std::string>;

class NamedMemoryFile : public CFile {
public:
    explicit NamedMemoryFile(std::shared_ptr<const FileMap> files) : m_files(std::move(files)) {}

    // A clone shares the map; with copyState it also points at the same open string at the same
    // position, and after that each keeps its own position.
    std::shared_ptr<CFile> Clone(bool copyState) const override
    {
        auto clone = std::make_shared<NamedMemoryFile>(m_files);
        if (copyState) {
            clone->m_data = m_data;
            clone->m_position = m_position;
        }
        return clone;
    }
    bool Open(const std::string& path) override
    {
        const auto found = m_files->find(path);
        // m_data points into the shared map, which stays alive while this file holds m_files; a
        // missing name leaves the file closed, and Open returns true.
        m_data = found == m_files->end() ? nullptr : &found->second;
        m_position = 0;
        return m_data == nullptr;
    }
    std::int32_t Read(void* buffer, std::int32_t n) override
    {
        if (m_data == nullptr || n <= 0 || m_position >= Size()) {
            return 0;
        }
        const std::int32_t count = std::min(n, Size() - m_position);
        std::memcpy(buffer, m_data->data() + m_position, static_cast<std::size_t>(count));
        m_position += count;
        return count;
    }
    std::int32_t Seek(std::int32_t offset, std::int32_t origin) override
    {
        if (m_data == nullptr || origin < 0 || origin > 2) {
            return -1;
        }
        const std::int64_t base = origin == 0 ? 0 : origin == 1 ? m_position : Size();
        const std::int64_t target = base + offset;
        // The target may lie past the end, where Read returns 0: Seek(-4, 2) on a 10-byte string
        // sets the position to 6.
        if (target < 0 || target > INT32_MAX) {
            return -1;
        }
        m_position = static_cast<std::int32_t>(target);
        return 0;
    }
    std::int32_t Tell() override { return m_data != nullptr ? m_position : -1; }
    std::int32_t GetSize() override { return m_data != nullptr ? Size() : -1; }
    std::int32_t Close() override
    {
        const bool wasOpen = m_data != nullptr;
        m_data = nullptr;
        return wasOpen ? 0 : -1;
    }

private:
    std::int32_t Size() const { return static_cast<std::int32_t>(m_data->size()); }

    std::shared_ptr<const FileMap> m_files;
    const std::string* m_data = nullptr;
    std::int32_t m_position = 0;
};

class NamedMemoryFileFactory : public CFileFactory {
public:
    explicit NamedMemoryFileFactory(std::shared_ptr<const FileMap> files) : m_files(std::move(files)) {}
    std::shared_ptr<CFile> CreateFile() override { return std::make_shared<NamedMemoryFile>(m_files); }

private:
    std::shared_ptr<const FileMap> m_files;
};

}  // namespace solvane::fuzz
