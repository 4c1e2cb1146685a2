/*
 * Lists the wav extensions and makes a CWave over a file; a failed Open returns true with out
 * reset.
 */
#include "media/sound/CWaveLoader.h"

#include "media/sound/CWave.h"

namespace solvane {

void CWaveLoader::GetExtensions(std::vector<std::string>& extensions)
{
    extensions.insert(extensions.end(), {"wav", "WAV"});
}

bool CWaveLoader::Open(std::shared_ptr<ISound>& out, std::shared_ptr<CFile> file)
{
    out = std::make_shared<CWave>();
    if (out->Open(std::move(file))) {
        out.reset();
        return true;
    }
    return false;
}

}  // namespace solvane
