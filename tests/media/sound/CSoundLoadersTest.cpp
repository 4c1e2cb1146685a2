/*
 * Checks how CSoundLoaders finds and decodes a file. Loaders are registered in order, Vorbis first
 * and then WAVE. OpenFile tries the name as it is given, then that name with each loader's
 * extensions added, and it returns true on failure. KindOf identifies the decoder that was picked
 * by casting to each concrete sound type.
 */
#include "media/sound/CSoundLoaders.h"

#include <gtest/gtest.h>

#include "base/CFileFactory.h"
#include "media/sound/CVorbis.h"
#include "media/sound/CVorbisLoader.h"
#include "media/sound/CWave.h"
#include "media/sound/CWaveLoader.h"
#include "media/sound/MixProbe.h"
#include "media/sound/VorbisEncoder.h"
#include "support/SoundFixtures.h"
#include "support/TestPaths.h"

namespace solvane {
namespace {

enum class Kind { None, Wave, Vorbis };

// A null pointer, or a sound of any other class, gives None.
Kind KindOf(const std::shared_ptr<ISound>& sound)
{
    if (std::dynamic_pointer_cast<CWave>(sound)) {
        return Kind::Wave;
    }
    if (std::dynamic_pointer_cast<CVorbis>(sound)) {
        return Kind::Vorbis;
    }
    return Kind::None;
}

class CSoundLoadersTest : public ::testing::Test {
protected:
    // AddLoader returns false on success. The order matters: when both bgm01.ogg and bgm01.wav
    // exist, the Vorbis extension is tried first and wins.
    CSoundLoadersTest()
    {
        // The engine's order: Vorbis first, WAVE second.
        EXPECT_FALSE(m_loaders.AddLoader(std::make_shared<CVorbisLoader>()));
        EXPECT_FALSE(m_loaders.AddLoader(std::make_shared<CWaveLoader>()));
    }
    std::string Name(const std::string& relative) const
    {
        return test::EnginePath((m_folder.Path() / relative).string());
    }

    test::TempFolder m_folder;
    CSoundLoaders m_loaders{std::make_shared<CFileFactory>()};
    // These are the contents written into the case files: a short WAVE file and an Ogg Vorbis
    // encoding of a tone.
    const std::string m_wave = test::Wave16(1, 22050, {1, 2, 3, 4});
    const std::string m_ogg = test::EncodeVorbis(1, 22050, test::Tone(1, 22050, 500, 440.0));
};

TEST_F(CSoundLoadersTest, FindsTheFileByNameOrByAddedExtension)
{
    struct Case {
        std::vector<std::pair<std::string, bool>> files;  // name, holds Ogg Vorbis (else WAVE)
        std::string open;
        Kind expected;
    };
    // The bare name "se" is tried before any added extension. The uppercase "OGG" is matched
    // because each loader lists both letter cases.
    const Case cases[] = {
        {{{"bgm01.ogg", true}, {"bgm01.wav", false}}, "bgm01", Kind::Vorbis},
        {{{"bgm01.wav", false}}, "bgm01", Kind::Wave},
        {{{"bgm01.OGG", true}}, "bgm01", Kind::Vorbis},
        {{{"voice.ogg", false}}, "voice.ogg", Kind::Wave},  // misnamed: every loader is tried
        {{{"se.wav", true}}, "se.wav", Kind::Vorbis},
        {{{"se.wav", false}}, "se.wav", Kind::Wave},
        {{{"se.snd", false}}, "se.snd", Kind::Wave},
        {{{"se", false}, {"se.ogg", true}}, "se", Kind::Wave},
        {{{"se", true}, {"se.wav", false}}, "se", Kind::Vorbis},
        {{{"text.ogg", false}}, "text", Kind::None},  // an added extension asks only its loader
        {{{"other.ogg", true}}, "missing", Kind::None},
    };
    for (const Case& c : cases) {
        // Each case gets its own folder, so files from one case cannot satisfy another.
        test::TempFolder folder;
        for (const auto& [name, vorbis] : c.files) {
            folder.Write(name, vorbis ? m_ogg : m_wave);
        }
        std::shared_ptr<ISound> sound;
        // OpenFile returns true on failure, which is why the check below compares it against
        // Kind::None.
        const bool failed = m_loaders.OpenFile(sound, test::EnginePath((folder.Path() / c.open).string()));
        EXPECT_EQ(failed, c.expected == Kind::None) << c.open;
        EXPECT_EQ(KindOf(sound), c.expected) << c.open;
    }
}

TEST_F(CSoundLoadersTest, BrokenFilesAndNullLoadersAreRefused)
{
    // The file begins like Ogg data but has no valid stream, so opening "broken" fails and leaves
    // the sound null.
    m_folder.Write("broken.ogg", "OggS and nothing else");
    std::shared_ptr<ISound> sound;
    EXPECT_TRUE(m_loaders.OpenFile(sound, Name("broken")));
    EXPECT_EQ(sound, nullptr);
    // A null loader is refused with true.
    EXPECT_TRUE(m_loaders.AddLoader(nullptr));
    std::vector<std::string> extensions;
    m_loaders.GetExtensions(extensions);
    EXPECT_TRUE(extensions.empty());
    // GetExtensions appends to the vector, so the result holds both loaders' lists in call order.
    CVorbisLoader().GetExtensions(extensions);
    CWaveLoader().GetExtensions(extensions);
    EXPECT_EQ(extensions, (std::vector<std::string>{"ogg", "OGG", "wav", "WAV"}));
}

}  // namespace
}  // namespace solvane
