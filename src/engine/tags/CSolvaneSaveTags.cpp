#include "engine/CSolvane.h"

#include "engine/CSolvaneVariables.h"
#include "save/CSaveData.h"

namespace solvane {

CSolvane::TagGroup CSolvane::SaveTags()
{
    static const TagBinding tags[] = {
        {"autosave", &CSolvane::TagAutoSave},
        {"save", &CSolvane::TagSave},
        {"load", &CSolvane::TagLoad},
        {"reset", &CSolvane::TagReset},
    };
    return tags;
}

void CSolvane::TagAutoSave(CScriptBlock& block, bool)
{
    const std::string& allow = block.Get("allow");
    for (const std::int32_t mode : {0, 1, 2}) {
        if (allow == std::to_string(mode)) {
            m_autoSaveMode = mode;
            return;
        }
    }
}

void CSolvane::TagSave(CScriptBlock& block, bool)
{
    m_saveData->Save(SaveRequest{true, true, block.Get("file")});
}

void CSolvane::TagLoad(CScriptBlock& block, bool replay)
{
    // A file that cannot be loaded leaves the game as it was; the tag says nothing to the
    // script, but the game's maker learns why in the log. A missing file is no fault.
    if (m_saveData->Load(LoadRequest{block.Get("file"), true})) {
        if (m_saveData->GetLoadProblem() != CSaveData::kProblemNotFound) {
            Log(LogLevel::Error, "セーブファイル %s をロードできませんでした。(%s)", block.Get("file").c_str(),
                ToEngineEncoding(m_saveData->GetLoadProblem()).c_str());
        }
        return;
    }
    if (block.Has("type")) {
        TagTrans(block, replay);
    }
}

void CSolvane::TagReset(CScriptBlock&, bool)
{
    m_saveData->Save(SaveRequest{false, true, std::string()});
    Boot(true);
    m_variables->EraseGameVariables();
}

}  // namespace solvane
