#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "media/image/IImageLoader.h"
#include "media/image/PngWriteBuffer.h"

namespace solvane {

// PNG through libpng: decodes gray to Alpha8, RGB to Xrgb32, RGBA to Argb32 (palettes by their
// transparency), and encodes surfaces with uncompressed text chunks. Keeps no state between
// calls, so one object may serve several threads.
class CPng : public IImageLoader {
public:
    void GetExtensions(std::vector<std::string>& extensions) override;
    // A null surface only checks the header.
    bool Load(const std::shared_ptr<ISurface>& surface, const std::shared_ptr<CFile>& file) override;

    // Collects the "tEXt" chunks (a later keyword overwrites) reading from the file's current
    // position, which must be the start of the PNG; true on a short read or without "IEND".
    virtual bool ReadComments(const std::shared_ptr<CFile>& file, std::map<std::string, std::string>& comments);
    // Encodes into the buffer with the map as text chunks; level -1 is zlib's default.
    virtual bool SaveWithComments(const std::shared_ptr<ISurface>& surface, PngWriteBuffer& buffer, std::int32_t level,
                                  const std::map<std::string, std::string>& comments);
    virtual bool Save(const std::shared_ptr<ISurface>& surface, PngWriteBuffer& buffer, std::int32_t level);
};

}  // namespace solvane
