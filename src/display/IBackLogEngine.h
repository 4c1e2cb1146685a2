#pragma once

#include <memory>

namespace solvane {

class CLinkableTextLayer;
class CScriptBlock;

// What the backlog needs of the engine that owns it.
class IBackLogEngine {
public:
    // The screen that the window shows, in the units of the stage's output: the renderer's
    // width and height, and the margins cut off each side when the window is filled with side cut.
    struct VisibleScreen {
        float width = 0.0f;
        float height = 0.0f;
        float cropX = 0.0f;
        float cropY = 0.0f;
    };

    virtual ~IBackLogEngine() = default;

    // The stage's current message layer (may be empty).
    virtual std::shared_ptr<CLinkableTextLayer> GetCurrentMessageLayer() const = 0;
    virtual VisibleScreen GetVisibleScreen() const = 0;
    // Runs the sound-effect tag on the voice block with the replay flag: the voice plays again and
    // nothing is recorded.
    virtual void ReplayVoice(const CScriptBlock& voice) = 0;
};

}  // namespace solvane
