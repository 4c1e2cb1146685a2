// The layer tags that read or write files: lyshader and lysave.
#include "engine/CSolvane.h"

#include "base/CFileName.h"
#include "base/CSolvanePackFile.h"
#include "display/CSolvaneLayer.h"
#include "display/CStage.h"
#include "display/ScriptErrorTexts.h"
#include "media/image/CPng.h"
#include "media/render/IGraphicsRenderer.h"
#include "media/render/ISurface.h"
#include "save/SaveFile.h"

#include <algorithm>
#include <vector>

namespace solvane {
namespace {

// The starting size of the PNG buffer. The encoder reports the used length in png.size.
constexpr std::size_t kPngFirstAllocation = 102400;

}  // namespace

CSolvane::TagGroup CSolvane::LayerFileTags()
{
    static const TagBinding tags[] = {
        {"lyshader", &CSolvane::TagLayerShader},
        {"lysave", &CSolvane::TagLayerSave},
    };
    return tags;
}

void CSolvane::TagLayerShader(CScriptBlock& block, bool)
{
    CSolvanePackFile file;
    std::vector<char> text;
    // Open returning true means failure.
    bool failed = file.Open(block.Get("file"));
    if (!failed) {
        const std::int32_t size = file.GetSize();
        failed = size < 0;
        if (!failed) {
            // One extra byte holds the terminating null, e.g. a size of 100 allocates 101 bytes.
            text.assign(static_cast<std::size_t>(size) + 1, '\0');
            std::int32_t done = 0;
            while (done < size) {
                const std::int32_t got = file.Read(text.data() + done, size - done);
                // A read of zero bytes or an error ends the loop, keeping what was read so far.
                if (got <= 0) {
                    break;
                }
                done += got;
            }
            // A short read compiles what arrived.
            text[static_cast<std::size_t>(done)] = '\0';
        }
        file.Close();
    }
    if (failed) {
        ScriptError(LogLevel::Error, block, "指定されたファイルが見つかりません。");
        return;
    }
    // The effect is compiled under the tag's "id", and compile errors are reported with the
    // compiler's text.
    const std::string error = m_stage->GetRenderer()->CompileEffect(block.Get("id"), std::string(text.data()));
    if (!error.empty()) {
        ScriptError(LogLevel::Error, block, "シェーダーのコンパイルに失敗しました。\n%s", error.c_str());
    }
}

void CSolvane::TagLayerSave(CScriptBlock& block, bool)
{
    const std::shared_ptr<CLayerSet> layer = m_stage->GetRootLayer()->FindLayer(block.Get("id"));
    if (!layer) {
        ScriptError(LogLevel::Error, block, kLayerNotFound);
        return;
    }
    const std::shared_ptr<ISurface> surface = layer->GetSurface();
    if (!surface) {
        ScriptError(LogLevel::Error, block, kLayerHasNoSurface);
        return;
    }
    PngWriteBuffer png;
    png.data.resize(kPngFirstAllocation);
    CPng encoder;
    // Encoding happens before the file name is checked.
    const bool encodeFailed = encoder.Save(surface, png, -1);

    std::string name = block.Get("file");
    // Slashes become backslashes and a name with no extension gets ".png", e.g. "shots/a" becomes
    // "shots\a.png" while "a.bmp" is kept as it is.
    std::replace(name.begin(), name.end(), '/', '\\');
    if (CFileName(name, '\\', m_encoding).GetExtension().empty()) {
        name += ".png";
    }
    const bool failed =
        encodeFailed ||
        WriteSaveFolderFile(name, png.data.data(), static_cast<std::size_t>(std::max(png.size, 0)), m_encoding);
    if (failed) {
        // A layer image that did not reach the disk is reported, never taken for written.
        ScriptError(LogLevel::Error, block, kOutputFileNotCreated);
    }
}

}  // namespace solvane
