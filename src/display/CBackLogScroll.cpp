/*
 * Scroll display of the backlog. Each update maps the cropped screen into the backlog's own
 * coordinates; on first use, or after ReleaseDisplayedPages, every page is stacked below the
 * previous one and the view jumps to the newest page. After that a contiguous range from
 * firstShownPage to lastShownPage holds rendered layers: pages leaving the view are released,
 * pages entering it are rendered from a fresh template clone. Draw paints that range, and the page
 * layers' change flags are merged into the backlog's own.
 */
#include "display/CBackLog.h"

#include "display/CLinkableTextLayer.h"
#include "display/IBackLogEngine.h"
#include "display/RectMaking.h"

#include <boost/geometry/algorithms/disjoint.hpp>
#include <boost/geometry/geometries/box.hpp>

#include <algorithm>

namespace solvane {
namespace {

using PageBox = boost::geometry::model::box<TPoint<float>>;

PageBox ToBox(const std::array<float, 4>& box)
{
    // The box array's min x, min y and max x, max y become the box's two corners.
    return PageBox(TPoint<float>(box[0], box[1]), TPoint<float>(box[2], box[3]));
}

}  // namespace

OutlinePolygon CBackLog::VisibleArea(const CMatrix2D& world) const
{
    IBackLogEngine::VisibleScreen screen;
    if (engine != nullptr) {
        screen = engine->GetVisibleScreen();
    }
    // The crop is taken from each side: a 1280-wide screen with cropX 40 gives a 1200-wide area
    // starting at x 40.
    const TRect<float> area =
        MakeRect(screen.cropX, screen.cropY, screen.width - 2.0f * screen.cropX, screen.height - 2.0f * screen.cropY);
    // The inverse world matrix brings the screen area into the backlog's coordinates, where the
    // placed boxes live.
    return RectOutline(world.Inverse(), area);
}

bool CBackLog::IsDisjoint(std::int32_t index, const OutlinePolygon& visible) const
{
    return boost::geometry::disjoint(ToBox(pages[static_cast<std::size_t>(index)].placedBox), visible);
}

void CBackLog::ShowPage(std::int32_t index)
{
    const auto i = static_cast<std::size_t>(index);
    CPage& page = pages[i];
    // Each showing gets a fresh clone of the template, so a page shown again is laid out anew.
    page.layer = templateLayer ? std::dynamic_pointer_cast<CLinkableTextLayer>(templateLayer->Clone(true)) : nullptr;
    RenderPage(fontStacks[i], pageBlocks[i], true, page.layer);
    if (page.layer) {
        page.layer->SetTop(page.offset);
    }
}

void CBackLog::LayOutAll(OutlinePolygon& visible)
{
    // With marginTop 10, marginMiddle 5 and page heights 100 and 50, the offsets are 10 and 116
    // (10 + 100 + 1 + 5), y ends at 172, and contentHeight is marginBottom + 172.
    float y = marginTop;
    for (CPage& page : pages) {
        page.layer.reset();
        page.offset = y;
        page.placedBox = {page.box[0], page.box[1] + y, page.box[2], page.box[3] + y};
        y += (page.box[3] - page.box[1]) + 1.0f + marginMiddle;
    }
    const float contentHeight = marginBottom + y;
    const auto newest = static_cast<std::int32_t>(pages.size()) - 1;
    // Only the newest page is shown at first; Cull widens the range afterwards.
    firstShownPage = lastShownPage = newest;
    ShowPage(newest);

    float minY = 0.0f;
    float maxY = 0.0f;
    for (std::size_t i = 0; i < visible.outer().size(); ++i) {
        const float py = visible.outer()[i].GetY();
        minY = i == 0 ? py : std::min(minY, py);
        maxY = i == 0 ? py : std::max(maxY, py);
    }
    // A visible span of 599 gives a height of 600; with 1000 of content scrollMax is -400, and
    // SetTop(-400) shows the bottom. Content that fits gives a scrollMax of 0 or more, and SetTop
    // then leaves the top alone.
    scrollMax = (maxY - minY + 1.0f) - contentHeight;
    const float before = GetTop();
    SetTop(scrollMax);
    if (GetTop() != before) {
        // The new top must reach this frame's world matrix: the change bit it set is cleared
        // with the bits this pass handled, so nothing would rebuild the matrix later.
        RebuildWorldMatrix();
        visible = VisibleArea(GetWorldMatrix());
    }
}

void CBackLog::Cull(const OutlinePolygon& visible)
{
    const auto release = [this](std::int32_t i) { pages[static_cast<std::size_t>(i)].layer.reset(); };
    // Both shrinking loops stop at one page, so the range never becomes empty here.
    while (firstShownPage < lastShownPage && IsDisjoint(firstShownPage, visible)) {
        release(firstShownPage++);
    }
    while (lastShownPage > firstShownPage && IsDisjoint(lastShownPage, visible)) {
        release(lastShownPage--);
    }
    const auto count = static_cast<std::int32_t>(pages.size());
    // When the last page left is out of view (after a jump), the first page that is visible takes
    // its place; if none is, the out-of-view page stays.
    if (firstShownPage == lastShownPage && IsDisjoint(firstShownPage, visible)) {
        for (std::int32_t i = 0; i < count; ++i) {
            if (!IsDisjoint(i, visible)) {
                // The page found takes the place of the one that left, with its own layout.
                release(firstShownPage);
                firstShownPage = lastShownPage = i;
                ShowPage(i);
                break;
            }
        }
    }
    // Growing stops at the first neighbour out of view, which keeps the shown range contiguous.
    for (std::int32_t i = firstShownPage - 1; i >= 0 && !IsDisjoint(i, visible); --i) {
        firstShownPage = i;
        ShowPage(i);
    }
    for (std::int32_t i = lastShownPage + 1; i < count && !IsDisjoint(i, visible); ++i) {
        lastShownPage = i;
        ShowPage(i);
    }
}

void CBackLog::OnUpdate(const CMatrix2D& world, float alpha, std::uint32_t)
{
    OutlinePolygon visible = VisibleArea(world);
    // Both indexes at -1 mean nothing has been laid out yet.
    if (firstShownPage == -1 && lastShownPage == -1) {
        if (pages.empty()) {
            return;
        }
        LayOutAll(visible);
    }
    const auto count = static_cast<std::int32_t>(pages.size());
    // Skips an inconsistent range, for instance one that reaches past the pages held.
    if (firstShownPage < 0 || lastShownPage < firstShownPage || lastShownPage >= count) {
        return;
    }
    Cull(visible);
    for (std::int32_t i = firstShownPage; i <= lastShownPage; ++i) {
        if (const auto& layer = pages[static_cast<std::size_t>(i)].layer) {
            // Uses the current world matrix rather than world, since LayOutAll may have rebuilt it
            // after moving the top.
            layer->Update(GetWorldMatrix(), alpha);
        }
    }
}

void CBackLog::OnDraw(const CMatrix2D& world, float alpha, std::uint32_t)
{
    if (firstShownPage < 0 || lastShownPage < firstShownPage) {
        return;
    }
    // Clipped to the pages held in case the queue shrank after layout.
    const auto last = std::min(lastShownPage, static_cast<std::int32_t>(pages.size()) - 1);
    for (std::int32_t i = firstShownPage; i <= last; ++i) {
        if (const auto& layer = pages[static_cast<std::size_t>(i)].layer) {
            layer->Draw(world, alpha);
        }
    }
}

std::uint32_t CBackLog::GetChangeFlags() const
{
    std::uint32_t flags = CDisplayObject::GetChangeFlags();
    // Takes flags from every page that holds a layer, which in scroll display are the shown ones.
    for (const CPage& page : pages) {
        if (page.layer) {
            flags |= page.layer->GetChangeFlags();
        }
    }
    return flags;
}

void CBackLog::ClearHandledChanges()
{
    CDisplayObject::ClearHandledChanges();
    for (const CPage& page : pages) {
        if (page.layer) {
            page.layer->ClearHandledChanges();
        }
    }
}

}  // namespace solvane
