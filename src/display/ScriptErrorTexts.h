#pragma once

#include "media/image/ImageLimits.h"

namespace solvane {

// Error texts that several tags and layer operations report word for word (UTF-8).
inline constexpr char kLayerNotFound[] = "指定されたレイヤーが見つかりません。";
inline constexpr char kFileNotUsable[] = "指定されたファイルは見つからないか、非対応形式です。";
// Ours, beside the one above, where a decoder refused the picture for its size.
inline constexpr char kImageTooLarge[] =
    "指定された画像は大きすぎます。幅と高さは16384画素まで、画素数は67108864までです。";
static_assert(kMaxImageSide == 16384 && kMaxImagePixels == 67108864, "the text above names the image limits");
// What a failed image load reports: the size when that was the cause.
inline const char* ImageNotUsableText()
{
    return ImageSizeWasRefused() ? kImageTooLarge : kFileNotUsable;
}
inline constexpr char kLayerHasNoSurface[] = "このレイヤーにはサーフェイスがありません。";
inline constexpr char kOutputFileNotCreated[] = "書き込み先ファイルが作成できません。";
// Takes the block's text.
inline constexpr char kBlockTooLongForLine[] = "このシナリオブロックは単体で一行に収まらないため無視されます。(%s)";

}  // namespace solvane
