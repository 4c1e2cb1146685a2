/*
 * Saves and loads the backlog through a tagged serializer: the pages under tag 7, then the
 * per-page font stacks (1) and blocks (2), then the four tween lists (3 to 6). On load each part
 * first seeks its tag; when SeekTag reports it absent, that member is left unchanged. Lists are
 * read until the stored count or the first record that fails, whichever comes first, and the font
 * stacks and blocks are finally resized to the page count. Tween records pass through std::any so
 * the registered extensions write and fill them.
 */
#include "display/CBackLog.h"

#include "base/CBinaryStream.h"
#include "base/CSerializer.h"
#include "base/ISerializerExtension.h"

#include <any>

namespace solvane {
namespace {

// One tween record as a nested record, written and read by the registered extensions.
class TweenRecord : public ISerializable {
public:
    explicit TweenRecord(CTextLayer::CTweenInfo info) : value(info) {}

    void Save(CSerializer& archive) const override { SaveWithExtensions(archive, value); }
    void Load(CSerializer& archive) override { LoadWithExtensions(archive, value); }

    // Holds a CTweenInfo that the extensions read from on save and fill on load.
    std::any value;
};

void SaveTweens(CSerializer& archive, const CTextLayer::TweenList& list, std::uint32_t tag)
{
    archive.Write32(static_cast<std::uint32_t>(list.size()), tag);
    for (const CTextLayer::CTweenInfo& info : list) {
        archive.WriteObject(TweenRecord(info));
    }
}

// Returns true, leaving count untouched, when fewer than 4 bytes remain; callers that ignore the
// result start count at 0 so their loop does not run.
bool ReadCount(CSerializer& archive, std::uint32_t& count)
{
    if (archive.GetStream()->GetRemaining() < 4) {
        return true;
    }
    archive.Read32(count);
    return false;
}

void LoadTweens(CSerializer& archive, CTextLayer::TweenList& list, std::uint32_t tag)
{
    if (archive.SeekTag(tag)) {
        return;
    }
    list.clear();
    std::uint32_t count = 0;
    ReadCount(archive, count);
    // The stored count is not trusted: reading stops at the first record that is not there.
    for (std::uint32_t i = 0; i < count; ++i) {
        // Every record starts from the same preset info before the extensions read into it.
        CTextLayer::CTweenInfo start;
        start.param = 6;
        start.ease = 31;
        TweenRecord record(start);
        if (archive.ReadObject(record)) {
            break;
        }
        // A record whose value ends up holding another type is skipped while reading goes on.
        if (const auto* read = std::any_cast<CTextLayer::CTweenInfo>(&record.value)) {
            list.push_back(*read);
        }
    }
}

template <typename Container>
void SaveNested(CSerializer& archive, const std::deque<Container>& perPage, std::uint32_t tag)
{
    // Layout: the tagged outer count, then for each page an untagged entry count followed by that
    // many objects.
    archive.Write32(static_cast<std::uint32_t>(perPage.size()), tag);
    for (const Container& entries : perPage) {
        archive.Write32(static_cast<std::uint32_t>(entries.size()));
        for (const auto& entry : entries) {
            archive.WriteObject(entry);
        }
    }
}

template <typename Container>
void LoadNested(CSerializer& archive, std::deque<Container>& perPage, std::uint32_t tag)
{
    if (archive.SeekTag(tag)) {
        return;
    }
    perPage.clear();
    std::uint32_t count = 0;
    ReadCount(archive, count);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t entries = 0;
        // A missing entry count ends the whole read.
        if (ReadCount(archive, entries)) {
            break;
        }
        Container page;
        for (std::uint32_t j = 0; j < entries; ++j) {
            typename Container::value_type entry;
            // A failed entry ends only this page; the partial page is still kept and reading moves
            // to the next page.
            if (archive.ReadObject(entry)) {
                break;
            }
            page.push_back(std::move(entry));
        }
        perPage.push_back(std::move(page));
    }
}

}  // namespace

void CBackLog::CPage::Save(CSerializer& archive) const
{
    // The four box values go under tags 0 to 3 and the annotation under 4; placedBox, offset and
    // layer are not saved, as LayOutAll sets them again.
    archive.Write32(box[0]);
    archive.Write32(box[1], 1);
    archive.Write32(box[2], 2);
    archive.Write32(box[3], 3);
    archive.WriteString(annotation, 4);
}

void CBackLog::CPage::Load(CSerializer& archive)
{
    archive.Read32(box[0]);
    archive.Read32(box[1], 1);
    archive.Read32(box[2], 2);
    archive.Read32(box[3], 3);
    archive.ReadString(annotation, 4);
}

void CBackLog::Save(CSerializer& archive) const
{
    archive.Write32(static_cast<std::uint32_t>(pages.size()), 7);
    for (const CPage& page : pages) {
        archive.WriteObject(page);
    }
    SaveNested(archive, fontStacks, 1);
    SaveNested(archive, pageBlocks, 2);
    SaveTweens(archive, downIn, 3);
    SaveTweens(archive, downOut, 4);
    SaveTweens(archive, upIn, 5);
    SaveTweens(archive, upOut, 6);
}

void CBackLog::Load(CSerializer& archive)
{
    // Nested records come back in the order they were written: read the members in that order.
    if (!archive.SeekTag(7)) {
        pages.clear();
        std::uint32_t count = 0;
        ReadCount(archive, count);
        for (std::uint32_t i = 0; i < count; ++i) {
            CPage page;
            if (archive.ReadObject(page)) {
                break;
            }
            pages.push_back(std::move(page));
        }
    }
    LoadNested(archive, fontStacks, 1);
    LoadNested(archive, pageBlocks, 2);
    LoadTweens(archive, downIn, 3);
    LoadTweens(archive, downOut, 4);
    LoadTweens(archive, upIn, 5);
    LoadTweens(archive, upOut, 6);
    // A damaged record must not leave the three queues out of step.
    fontStacks.resize(pages.size());
    pageBlocks.resize(pages.size());
}

}  // namespace solvane
