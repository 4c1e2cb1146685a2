#pragma once

#include "base/CFile.h"
#include "base/Encoding.h"
#include "media/image/IImageLoader.h"
#include "media/render/IGraphicsRenderer.h"

#include <memory>
#include <string>

namespace solvane {

// Writes the drawn glyphs to disk so that a later run shows text without rendering it again:
// every atlas page as prefix + n + ".png" (n from 0) and the glyph keys with their page and
// rectangle in prefix + "index.dat", a tagged archive. Failures are skipped silently.
void SaveFontCache(const std::string& prefix, Encoding pathEncoding);

// Reads a cache written by SaveFontCache into the glyph table through the given file object
// (which may look in packs). Entries whose page did not load, or whose rectangle does not lie
// on their page, are left out, so those characters are rendered again when asked for.
void LoadFontCache(const std::shared_ptr<CFile>& file, const std::shared_ptr<IGraphicsRenderer>& surfaceFactory,
                   const std::shared_ptr<IImageLoader>& imageLoader, const std::string& prefix);

}  // namespace solvane
