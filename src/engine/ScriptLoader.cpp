/*
 * Turns a scenario file into blocks, labels and log lines for the engine. The file is opened by
 * name or with ".iet" added and read whole into a NUL-terminated buffer. It is then either decoded
 * as a compiled scenario or parsed as text with the tag configuration. Lua blocks are run and
 * stripped before the results are moved out.
 */
#include "engine/ScriptLoader.h"

#include "base/CFileFactory.h"
#include "base/CIni.h"
#include "base/CMemory.h"
#include "engine/CompiledScenario.h"
#include "lua/IScriptLua.h"

#include <climits>

namespace solvane {

namespace {

// The whole entry in a buffer one byte longer than the file, zero-filled, so the text ends
// with a NUL. The view covers the file's bytes only.
std::shared_ptr<CMemory> ReadWhole(CFile& file)
{
    std::int32_t size = file.GetSize();
    // Keeps size + 1 from overflowing; an unknown size reads nothing.
    if (size < 0 || size == INT_MAX)
        size = 0;
    auto whole = std::make_shared<CMemory>(size + 1);
    const std::int32_t read = size > 0 ? file.Read(whole->GetData(), size) : 0;
    // A failed read gives an empty view.
    return std::make_shared<CMemory>(whole->GetBuffer(), 0, read > 0 ? read : 0);
}

std::shared_ptr<CFile> OpenScenario(CFileFactory& files, std::string& name)
{
    std::shared_ptr<CFile> file = files.CreateFile();
    // Open returns false when it succeeds.
    if (!file->Open(name))
        return file;
    if (!file->Open(name + ".iet")) {
        name += ".iet";
        return file;
    }
    return nullptr;
}

}  // namespace

std::shared_ptr<CIni> LoadTagConfiguration(CFileFactory& files)
{
    std::shared_ptr<CFile> file = files.CreateFile();
    if (file->Open("tag.ini"))
        return nullptr;
    const std::shared_ptr<CMemory> text = ReadWhole(*file);
    std::shared_ptr<CIni> configuration = CreateIni();
    configuration->Parse(reinterpret_cast<const char*>(text->GetData()));
    return configuration;
}

bool LoadScenarioFile(CFileFactory& files, std::string& name, IScriptLua* lua, LoadedScript& out)
{
    const std::shared_ptr<CFile> file = OpenScenario(files, name);
    if (!file)
        return true;
    const std::shared_ptr<CMemory> content = ReadWhole(*file);
    file->Close();

    // The tag configuration is read again for each file and is null when tag.ini is absent.
    CSolvaneParser parser(LoadTagConfiguration(files));
    if (IsCompiledScenario(*content)) {
        ReadCompiledScenario(*content, parser.GetBlocks(), parser.GetLabels());
    } else {
        parser.Begin(reinterpret_cast<const char*>(content->GetData()));
        parser.Parse();
    }

    for (const auto& block : parser.GetBlocks()) {
        if (block->name != "lua")
            continue;
        // When DoString returns true, its last text is logged with the block's line.
        if (lua != nullptr && lua->DoString(block->Get("script")))
            out.messages.push_back(name + "(" + std::to_string(block->line) + "): [Lua] " + lua->GetLastText());
        // Emptied even when no Lua interpreter is given.
        block->attributes["script"] = std::string();
    }
    out.blocks = std::move(parser.GetBlocks());
    out.labels = std::move(parser.GetLabels());
    for (const std::string& message : parser.GetErrors())
        out.messages.push_back(name + message);
    return false;
}

}  // namespace solvane
