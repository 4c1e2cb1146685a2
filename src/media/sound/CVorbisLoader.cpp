/*
 * Lists the ogg extensions and makes a CVorbis over a file, returning true with out reset when the
 * file does not open as Vorbis.
 */
#include "media/sound/CVorbisLoader.h"

#include "media/sound/CVorbis.h"

namespace solvane {

void CVorbisLoader::GetExtensions(std::vector<std::string>& extensions)
{
    extensions.insert(extensions.end(), {"ogg", "OGG"});
}

bool CVorbisLoader::Open(std::shared_ptr<ISound>& out, std::shared_ptr<CFile> file)
{
    out = std::make_shared<CVorbis>();
    if (out->Open(std::move(file))) {
        out.reset();
        return true;
    }
    return false;
}

}  // namespace solvane
