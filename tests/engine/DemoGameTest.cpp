#include "support/GameRunner.h"
#include "support/TestPaths.h"

#include "base/CDynamicVariables.h"
#include "demo-assets/DemoAssets.h"
#include "display/CStage.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace solvane {
namespace {

namespace fs = std::filesystem;

// The bundled demo plays itself to its ending ("-demo 1"): every tag it uses runs without a
// script error, and it leaves its screenshots in the save folder.
void PlayDemo(bool gpu)
{
    test::TempFolder folder;
    fs::copy(fs::path(SOLVANE_SOURCE_DIR) / "examples" / "demo", folder.Path(), fs::copy_options::recursive);
    ASSERT_EQ(demo::WriteDemoAssets(folder.Path()), "");

    test::GameRunner::Options options;
    options.bootScript = "main.iet";
    options.debugLevel = 2;
    options.screenWidth = demo::ScreenWidth;
    options.screenHeight = demo::ScreenHeight;
    options.frameMilliseconds = 100;
    options.drawEveryFrame = true;
    options.gpu = gpu;
    options.beforeBoot = [](CSolvane&) {
        CDynamicVariables::Instance().SetMap("ApplicationArguments", {{"demo", "1"}});
    };
    test::GameRunner game(folder.Path(), options);
    ASSERT_FALSE(game.Boot());
    ASSERT_EQ(game.Engine().GetStage()->IsSoftwareRendering(), !gpu);
    EXPECT_TRUE(game.RunToExit(3000));
    EXPECT_EQ(game.Log(), "");
    for (const char* shot : {"01-title.png", "02-park.png", "03-evening.png"}) {
        EXPECT_TRUE(fs::exists(folder.Path() / "save" / "shots" / shot)) << shot;
    }
}

TEST(DemoGameTest, PlaysItselfToTheEnd)
{
    PlayDemo(false);
}

TEST(DemoGameTest, PlaysItselfToTheEndOnTheGpuRenderer)
{
    PlayDemo(true);
}

}  // namespace
}  // namespace solvane
