/*
 * Checks that text set on the clipboard reads back unchanged.
 */
#include "platform/Clipboard.h"

#include <gtest/gtest.h>

#include <string>

namespace solvane::platform {
namespace {

TEST(ClipboardTest, TextGoesOnTheClipboardAsUtf8)
{
    std::string error;
    for (const std::string text : {"plain", "\xe3\x83\x86\xe3\x82\xad\xe3\x82\xb9\xe3\x83\x88", ""}) {
        // SetClipboardText returns false on success and fills error otherwise. The empty text must
        // also round-trip.
        ASSERT_FALSE(SetClipboardText(text, error)) << error;
        EXPECT_EQ(GetClipboardText(), text);
    }
}

}  // namespace
}  // namespace solvane::platform
