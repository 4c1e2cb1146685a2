#pragma once

namespace solvane {

// Error texts that several tags and layer operations report word for word (UTF-8).
inline constexpr char kLayerNotFound[] = "指定されたレイヤーが見つかりません。";
inline constexpr char kFileNotUsable[] = "指定されたファイルは見つからないか、非対応形式です。";
inline constexpr char kLayerHasNoSurface[] = "このレイヤーにはサーフェイスがありません。";
inline constexpr char kOutputFileNotCreated[] = "書き込み先ファイルが作成できません。";
// Takes the block's text.
inline constexpr char kBlockTooLongForLine[] = "このシナリオブロックは単体で一行に収まらないため無視されます。(%s)";

}  // namespace solvane
