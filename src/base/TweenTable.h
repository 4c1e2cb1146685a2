#pragma once

#include "base/ITween.h"

#include <cstdint>
#include <memory>

namespace solvane {

// The process-wide table of running tweens. It owns every registered tween under an id (1, 2, 3,
// ...; never reused, 0 is never an id) and deletes a tween in the pass in which its update
// reports it finished. Holders keep ids and look the tween up again before each use.

// Stores the tween and returns its id. During UpdateAllTweens the tween waits in the pending map
// and gets its first update in the next pass.
int RegisterTween(std::unique_ptr<ITween> tween);

// The registered tween of that id, or null. A stopped or finished tween is still found until the
// next pass removes it.
ITween* FindTweenById(int id);

// Finishes the tween of that id; nothing when there is none.
void FinishTweenById(int id);

// Advances every registered tween once with the frame's clock.
void UpdateAllTweens(std::uint32_t now);

// Deletes every tween in both maps without finishing them (program end).
void ClearTweenTable();

}  // namespace solvane
