/*
 * Plays movies for the "video" tag, either over the whole window or as a named layer on the stage.
 * Without an id the stage's shared video player takes the file and the engine enters its movie
 * state. With an id, the file is looked up under three names and opened by the first of two
 * decoders that accepts it. It is then wrapped in a layer that replaces any layer with that id and
 * recorded in the save data. Play and Open here answer true on failure.
 */
#include "engine/CSolvane.h"

#include "base/CFile.h"
#include "base/CFileFactory.h"
#include "display/CSolvaneLayer.h"
#include "display/CStage.h"
#include "display/ILayer.h"
#include "engine/CSolvaneVariables.h"
#include "media/image/ImageLimits.h"
#include "media/movie/CMja.h"
#include "media/movie/CTheora.h"
#include "media/movie/CVideo.h"
#include "media/render/IGraphicsRenderer.h"
#include "media/render/ISurface.h"
#include "save/CSaveData.h"

namespace solvane {
namespace {

constexpr const char kMovieNotFound[] = "指定されたファイルは見つかりません。";
constexpr const char kMovieNotPlayable[] = "指定されたファイルは非対応形式です。";
// Ours, beside the one above, where the movie's header claims a picture larger than any image.
constexpr const char kMovieTooLarge[] =
    "指定された動画は大きすぎます。幅と高さは16384画素まで、画素数は67108864までです。";
// Fails the build if the image limits change, so the message text must change with them.
static_assert(kMaxImageSide == 16384 && kMaxImagePixels == 67108864, "the text above names the image limits");

}  // namespace

CSolvane::TagGroup CSolvane::VideoTags()
{
    // Static, so the returned group stays valid after the call.
    static const TagBinding tags[] = {
        {"video", &CSolvane::TagVideo},
    };
    return tags;
}

void CSolvane::TagVideo(CScriptBlock& block, bool replay)
{
    // The id attribute alone chooses the mode; replay matters only for layer movies.
    if (!block.Has("id")) {
        PlayFullWindowMovie(block);
        return;
    }
    PlayLayerMovie(block, replay);
}

void CSolvane::PlayFullWindowMovie(const CScriptBlock& block)
{
    // During a debug skip no full-window movie plays and the state is left as it was.
    if (m_debugSkipTarget != 0) {
        return;
    }
    CVideo& video = *m_stage->GetVideo();
    // On failure the message tells a missing file apart from an unplayable one; the volume comes
    // from s.videovol.
    if (video.Play(FromEngineEncoding(block.Get("file")), m_variables->GetInt("s.videovol"))) {
        ScriptError(LogLevel::Error, block, video.LastPlayMissedFile() ? kMovieNotFound : kMovieNotPlayable);
    }
    // skip defaults to 1 when the attribute is absent.
    m_movieSkipMode = block.Has("skip") ? block.GetInt("skip") : 1;
    // A movie that did not start leaves this state again in the next frame.
    SetState(State::Movie);
}

// Movie layers are built also during a debug skip, so that the layers a load records are there.
void CSolvane::PlayLayerMovie(const CScriptBlock& block, bool replay)
{
    CStage& stage = *m_stage;
    const std::string& name = block.Get("file");
    std::shared_ptr<CFile> file;
    // Tries the name as given, then with .mja, then with .ogv, using a new file object for each
    // try; the first that opens wins.
    for (const std::string& candidate : {name, name + ".mja", name + ".ogv"}) {
        auto opened = stage.GetFileFactory()->CreateFile();
        if (!opened->Open(candidate)) {
            file = std::move(opened);
            break;
        }
    }
    if (!file) {
        ScriptError(LogLevel::Error, block, kMovieNotFound);
        return;
    }
    const std::shared_ptr<IGraphicsRenderer>& renderer = stage.GetRenderer();
    std::shared_ptr<ISurface> surface = renderer->CreateSurface();
    const bool loop = block.IsSet("loop");
    std::shared_ptr<IVideoLayer> player = std::make_shared<CMja>();
    // The MJA decoder is tried first; when it refuses, a Theora decoder gets the same surface and
    // file.
    if (player->Open(surface, file, loop)) {
        player = std::make_shared<CTheora>();
        // Cleared just before the Theora attempt, so the size check below reflects only that
        // attempt.
        ClearImageSizeNote();
        if (player->Open(surface, file, loop)) {
            ScriptError(LogLevel::Error, block, ImageSizeWasRefused() ? kMovieTooLarge : kMovieNotPlayable);
            return;
        }
    }
    if (block.Has("delaymargin")) {
        player->SetDelayMargin(block.GetInt("delaymargin"));
    }
    std::shared_ptr<ILayer> content = renderer->CreateLayer();
    content->SetSurface(surface);
    // Anchors at the centre of the content layer, read from the layer's size after the surface is
    // set.
    content->SetAnchorX(content->GetWidth() * 0.5f);
    content->SetAnchorY(content->GetHeight() * 0.5f);
    // TagLayerDelete takes a mutable block, so it gets a copy and the original stays intact for
    // the save record; it runs before SetLayer so any layer under this id is removed first.
    CScriptBlock removal = block;
    TagLayerDelete(removal, replay);
    const std::string& id = block.Get("id");
    stage.GetRootLayer()->SetLayer(
        id, std::make_shared<CSolvaneLayer>(renderer, content, stage.GetSurfaceManager(), std::move(player)));
    // A replay records nothing; otherwise this block becomes the id's only record, replacing
    // whatever was stored under it.
    if (!replay) {
        m_saveData->layerBlocks[id] = std::vector<CScriptBlock>{block};
    }
}

}  // namespace solvane
