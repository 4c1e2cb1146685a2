/*
 * Exercises the chain that opens an image by name and hands it to format loaders. The loader whose
 * suffixes match the name gets the first try, and if it fails every loader is tried in the order
 * added. A name with no suffix is tried with each loader's suffixes. LoadFile, AddLoader and the
 * loaders answer false on success and true on failure. A stub loader logs each attempt so the
 * tests can check the order, and one test runs the real PNG and JPEG decoders.
 */
#include "media/image/CImageLoaders.h"

#include <gtest/gtest.h>

#include "base/CFile.h"
#include "base/CFileFactory.h"
#include "media/image/CJpg.h"
#include "media/image/CPng.h"
#include "media/render/CSurface.h"
#include "support/ImageFixtures.h"
#include "support/TestPaths.h"

namespace solvane {
namespace {

// A loader that records the files offered to it and decodes those whose first byte is its mark.
class MarkLoader : public IImageLoader {
public:
    MarkLoader(char mark, std::vector<std::string> extensions, std::vector<std::string>& log)
        : m_mark(mark), m_extensions(std::move(extensions)), m_log(log)
    {
    }
    void GetExtensions(std::vector<std::string>& extensions) override { extensions = m_extensions; }
    bool Load(const std::shared_ptr<ISurface>&, const std::shared_ptr<CFile>& file) override
    {
        const std::string path = file->GetPath();
        // find_last_of gives npos when the path has no separator; npos + 1 wraps to 0, so the
        // whole path is logged.
        m_log.push_back(std::string(1, m_mark) + ":" + path.substr(path.find_last_of("/\\") + 1));
        char first = 0;
        // Seeks to offset 0 before reading, so a position left by an earlier loader in the chain
        // does not change which first byte is judged.
        file->Seek(0, 0);
        // True means failure: either a short read or a first byte other than the mark.
        return file->Read(&first, 1) != 1 || first != m_mark;
    }

private:
    char m_mark;
    std::vector<std::string> m_extensions;
    std::vector<std::string>& m_log;
};

class CImageLoadersTest : public ::testing::Test {
protected:
    CImageLoadersTest() : loaders(std::make_shared<CFileFactory>())
    {
        loaders.AddLoader(std::make_shared<MarkLoader>('p', std::vector<std::string>{"png", "PNG"}, log));
        loaders.AddLoader(std::make_shared<MarkLoader>('j', std::vector<std::string>{"jpg", "JPG"}, log));
    }
    std::string Path(const std::string& name) const { return (folder.Path() / name).string(); }

    test::TempFolder folder;
    // Declared before loaders, whose stub loaders keep a reference to this vector, so it is built
    // first and destroyed last.
    std::vector<std::string> log;
    CImageLoaders loaders;
};

TEST_F(CImageLoadersTest, ClaimingLoaderFirstThenEveryLoader)
{
    folder.Write("a.jpg", "p");  // mislabelled: the JPEG loader fails, then all loaders are tried
    EXPECT_FALSE(loaders.LoadFile(std::make_shared<CSurface>(), Path("a.jpg")));
    EXPECT_EQ(log, (std::vector<std::string>{"j:a.jpg", "p:a.jpg"}));
}

TEST_F(CImageLoadersTest, NameWithoutExtensionTriesEachLoadersSuffixes)
{
    folder.Write("b.JPG", "j");
    EXPECT_FALSE(loaders.LoadFile(std::make_shared<CSurface>(), Path("b")));
    // b.png and b.PNG do not exist; b.jpg may match b.JPG when names are looked up without case.
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().substr(0, 4), "j:b.");
}

TEST_F(CImageLoadersTest, NothingDecodesOrNothingOpens)
{
    folder.Write("c.png", "x");
    EXPECT_TRUE(loaders.LoadFile(std::make_shared<CSurface>(), Path("c.png")));
    // The PNG loader appears twice, once as the claiming loader and once in the all-loaders pass,
    // because no loader decodes an 'x'.
    EXPECT_EQ(log, (std::vector<std::string>{"p:c.png", "p:c.png", "j:c.png"}));
    log.clear();
    EXPECT_TRUE(loaders.LoadFile(std::make_shared<CSurface>(), Path("missing")));
    EXPECT_TRUE(log.empty());
}

TEST_F(CImageLoadersTest, AddLoaderRefusesNullAndIgnoresRepeats)
{
    CImageLoaders list(std::make_shared<CFileFactory>());
    EXPECT_TRUE(list.AddLoader(nullptr));
    auto loader = std::make_shared<MarkLoader>('p', std::vector<std::string>{"png"}, log);
    EXPECT_FALSE(list.AddLoader(loader));
    EXPECT_FALSE(list.AddLoader(loader));
    folder.Write("d.png", "x");
    EXPECT_TRUE(list.LoadFile(std::make_shared<CSurface>(), Path("d.png")));
    EXPECT_EQ(log.size(), 2u) << "claiming pass and all-loaders pass, once each";
    std::vector<std::string> untouched = {"keep"};
    list.GetExtensions(untouched);
    EXPECT_EQ(untouched, std::vector<std::string>{"keep"});
}

TEST_F(CImageLoadersTest, JpegNamedPngLoadsThroughTheJpegLoader)
{
    CImageLoaders real(std::make_shared<CFileFactory>());
    real.AddLoader(std::make_shared<CPng>());
    real.AddLoader(std::make_shared<CJpg>());
    folder.Write("photo.png", test::EncodeJpeg(2, 2, 1, {1, 2, 3, 4}));
    auto surface = std::make_shared<CSurface>();
    // The PNG loader claims the name and fails; the JPEG loader in the second pass decodes it, and
    // its single component gives Alpha8.
    EXPECT_FALSE(real.LoadFile(surface, Path("photo.png")));
    EXPECT_EQ(surface->GetFormat(), Alpha8);
    EXPECT_EQ(surface->GetWidth(), 2);
}

}  // namespace
}  // namespace solvane
