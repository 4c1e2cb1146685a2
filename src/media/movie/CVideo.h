#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct AVFrame;

namespace solvane {

namespace platform {
class PowerNotifications;
}

class CMixer;
class CWindow;
class IGraphicsRenderer;
class ISurface;

// The full-window movie player: any movie FFmpeg reads, decoded on the main thread as the stage
// asks for frames. The stage draws the frame letterboxed through its renderer while a movie
// plays; the sound goes to a voice of our mixer. Files open only through our own file access,
// so no name inside a movie (a playlist, a reference) can reach another file or the network.
class CVideo {
public:
    // Where the video lies in the client area: left and top inclusive, right and bottom exclusive.
    struct Placement {
        std::int32_t left = 0;
        std::int32_t top = 0;
        std::int32_t right = 0;
        std::int32_t bottom = 0;
    };

    CVideo(CWindow* window, std::shared_ptr<IGraphicsRenderer> renderer);
    CVideo(const CVideo&) = delete;
    CVideo& operator=(const CVideo&) = delete;
    virtual ~CVideo();

    // The sound of later movies plays on a voice of this mixer (none: movies play silent).
    void SetMixer(std::shared_ptr<CMixer> mixer);
    // The same, with the mixer asked for when a movie starts (the sound device may open only then).
    void SetMixerSource(std::function<std::shared_ptr<CMixer>()> source);
    // What tells later movies of a locked session, a starting screen saver or a monitor switched
    // off, each of which stops the movie (the system's, made with the first movie, by default).
    void SetPowerNotifications(std::unique_ptr<platform::PowerNotifications> notifications);

    // Starts the movie at path (UTF-8, relative to the current folder), volume 0-1000; false =
    // started. A movie that cannot be shown leaves the player idle.
    virtual bool Play(const std::string& path, std::int32_t volume);
    // After a Play that failed: true when the file itself did not open (rather than not playing).
    bool LastPlayMissedFile() const { return m_missedFile; }
    // Ends playback; nothing while idle.
    virtual void Stop();
    // A movie is loaded and playing.
    virtual bool IsPlaying() const;

    // Decodes what is due by now: the newest due picture into GetFrame and the sound ahead of
    // the voice's cursor. The first call starts the movie's clock; the movie stops itself once
    // its pictures and sound are over.
    virtual void Update();
    // The picture to show (Xrgb32 of the video's size); null before the first one.
    const std::shared_ptr<ISurface>& GetFrame() const { return m_frame; }

    // The largest rectangle of the video's aspect centred in the client area.
    static Placement FitVideo(std::int32_t videoWidth, std::int32_t videoHeight, std::int32_t clientWidth,
                              std::int32_t clientHeight);

private:
    struct Movie;

    void ShowPicture(const AVFrame& picture);

    CWindow* m_window;
    std::shared_ptr<IGraphicsRenderer> m_renderer;
    std::shared_ptr<CMixer> m_mixer;
    std::function<std::shared_ptr<CMixer>()> m_mixerSource;
    std::unique_ptr<platform::PowerNotifications> m_power;  // listens only while a movie plays
    std::unique_ptr<Movie> m_movie;
    std::shared_ptr<ISurface> m_frame;
    bool m_missedFile = false;
};

}  // namespace solvane
