/*
 * Keeps the tween registry in a function-local static, so it is built on first use. Tweens
 * registered while UpdateAllTweens iterates go to a side map and join the active map only after
 * the pass, so the iteration never sees an insertion.
 */
#include "base/TweenTable.h"

#include <unordered_map>
#include <utility>

namespace solvane {
namespace {

struct TweenTableState {
    std::unordered_map<int, std::unique_ptr<ITween>> active;
    std::unordered_map<int, std::unique_ptr<ITween>> pending;
    // True only during the pass over the active map; while it is set, RegisterTween stores into
    // pending.
    bool updating = false;
    int nextId = 1;
};

TweenTableState& Table()
{
    static TweenTableState table;
    return table;
}

}  // namespace

int RegisterTween(std::unique_ptr<ITween> tween)
{
    TweenTableState& table = Table();
    const int id = table.nextId++;
    (table.updating ? table.pending : table.active)[id] = std::move(tween);
    return id;
}

ITween* FindTweenById(int id)
{
    TweenTableState& table = Table();
    // A null entry in the active map is not returned; the pending map is searched next.
    if (auto it = table.active.find(id); it != table.active.end() && it->second) {
        return it->second.get();
    }
    if (auto it = table.pending.find(id); it != table.pending.end()) {
        return it->second.get();
    }
    return nullptr;
}

void FinishTweenById(int id)
{
    if (ITween* tween = FindTweenById(id)) {
        tween->Finish();
    }
}

void UpdateAllTweens(std::uint32_t now)
{
    TweenTableState& table = Table();
    table.updating = true;
    for (auto it = table.active.begin(); it != table.active.end();) {
        // A null tween, or one whose Update returns true, is erased in this same pass.
        if (!it->second || it->second->Update(now)) {
            it = table.active.erase(it);
        } else {
            ++it;
        }
    }
    table.updating = false;
    // The merge runs after updating is cleared, so pending tweens get their first Update in the
    // next pass.
    for (auto& [id, tween] : table.pending) {
        table.active[id] = std::move(tween);
    }
    table.pending.clear();
}

void ClearTweenTable()
{
    TweenTableState& table = Table();
    // Moved out first so that a destructor that looks tweens up sees an empty table.
    auto active = std::move(table.active);
    // These local maps are destroyed when the function returns, and that deletes the tweens.
    auto pending = std::move(table.pending);
    table.active.clear();
    table.pending.clear();
}

}  // namespace solvane
