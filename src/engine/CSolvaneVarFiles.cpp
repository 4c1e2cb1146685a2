// The var tag's functions on files, the command line and the installed fonts.
#include "engine/CSolvane.h"

#include "base/CDynamicVariables.h"
#include "base/CFileFactory.h"
#include "base/MultibyteText.h"
#include "base/SystemFunctions.h"
#include "engine/CSolvaneVariables.h"
#include "save/SaveFile.h"

#include <boost/crc.hpp>

#include <set>
#include <vector>

namespace solvane {

namespace {

// Files are read for their checksum in pieces of this size.
constexpr std::int32_t kCrcChunkBytes = 1024 * 1024;

}  // namespace

void CSolvane::VarFileExists(const CScriptBlock& block, const std::string& name)
{
    // A save file is opened by its full path in the save folder rather than by making that
    // folder current, which would pull the ground from under the image loader thread's opens.
    std::string path = block.Get("file");
    if (block.IsSet("save") && SaveFolderPath(block.Get("file"), m_encoding, path)) {
        m_variables->SetInt(name, 0);
        return;
    }
    const std::shared_ptr<CFile> file = m_files->CreateFile();
    const bool missing = file->Open(path);
    if (!missing) {
        file->Close();
    }
    m_variables->SetInt(name, missing ? 0 : 1);
}

void CSolvane::VarFileUpdateTime(const CScriptBlock& block, const std::string& name)
{
    if (m_variables->FormatFileTime(name, block.Get("file"), block.Get("format"))) {
        m_variables->SetString(name, block.Get("noexist"));
    }
}

void CSolvane::VarFileCrc(const CScriptBlock& block, const std::string& name)
{
    const std::shared_ptr<CFile> file = m_files->CreateFile();
    if (file->Open(block.Get("file"))) {
        m_variables->SetString(name, std::string());
        return;
    }
    // Checksummed piece by piece: the same sum as over the whole file, without holding it all.
    boost::crc_32_type crc;
    std::vector<char> chunk(kCrcChunkBytes);
    for (std::int32_t read = 0; (read = file->Read(chunk.data(), kCrcChunkBytes)) > 0;) {
        crc.process_bytes(chunk.data(), static_cast<std::size_t>(read));
    }
    file->Close();
    m_variables->SetString(
        name, ToHexString(static_cast<std::int32_t>(crc.checksum()), block.IsSet("zerox"), block.IsSet("caps")));
}

void CSolvane::VarExeParameter(const CScriptBlock&, const std::string& name)
{
    CDynamicVariables::Map options;
    if (CDynamicVariables::Instance().TryGetMap("ApplicationArguments", options)) {
        return;
    }
    for (const auto& [option, value] : options) {
        m_variables->SetString(name + "." + option, value);
    }
}

void CSolvane::VarFont(const CScriptBlock& block, const std::string& name)
{
    std::set<std::string> families;
    EnumerateFontFamilies(families, true, block.IsSet("monospace"), true);
    const bool vertical = block.IsSet("vertical");
    std::int32_t count = 0;
    for (const std::string& family : families) {
        const bool verticalFace = !family.empty() && family[0] == '@';
        if (verticalFace != vertical) {
            continue;
        }
        m_variables->SetString(name + "." + std::to_string(count++), ToEngineEncoding(family));
    }
    m_variables->SetInt(name + ".size", count);
}

}  // namespace solvane
