#pragma once

#include <memory>

#include "media/render/ISurface.h"

namespace solvane {

// A surface in processor memory whose rows lie back to back, pitch = width x bytes per pixel.
class CSurface : public ISurface {
public:
    CSurface() = default;
    CSurface(const CSurface&) = delete;
    CSurface& operator=(const CSurface&) = delete;
    ~CSurface() override = default;

    bool Create(std::int32_t width, std::int32_t height, std::int32_t format, std::int32_t flags) override;

    std::int32_t GetWidth() const override { return m_width; }
    std::int32_t GetHeight() const override { return m_height; }
    std::int32_t GetFormat() const override { return m_format; }
    std::int32_t GetFlags() const override { return m_flags; }
    std::int32_t GetAllocatedWidth() const override { return m_width; }
    std::int32_t GetAllocatedHeight() const override { return m_height; }
    std::int32_t GetBytesPerPixel() const override;
    std::int32_t GetPitch() const override;
    std::int32_t GetByteSize() const override;

    void Lock() override {}
    std::uint8_t* GetRow(std::int32_t y) override;
    std::optional<std::uint32_t> GetPixel(const TPoint<std::int32_t>& point) override;
    void Fill(std::int32_t value) override;
    void Clear() override;
    void PadEdges() override;

private:
    struct FreeStorage {
        void operator()(std::uint8_t* pixels) const;
    };

    std::unique_ptr<std::uint8_t[], FreeStorage> m_pixels;
    std::size_t m_capacity = 0;  // bytes allocated, at least those the size needs
    // Fresh storage is zero and no row was handed out since: clearing has nothing to do, and
    // pages never written are never touched.
    bool m_untouchedZero = false;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    std::int32_t m_format = Argb32;
    std::int32_t m_flags = 0;
};

}  // namespace solvane
