#include "platform/linux/AlsaDeviceType.h"
#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

namespace
{
// ALSA reads the user's own configuration from HOME, on top of the machine's, where Debian's
// plug-in packages define their entries (rate converters, OSS, Speex, upmix and the like).
class AlsaDevices : public testing::Test
{
protected:
    void SetUp() override
    {
        // Second speakers also ends in the null device, but through a plug, so the tests can tell
        // the two apart: only the default is expected to count as discarding everything.
        home.path().getChildFile (".asoundrc").replaceWithText (
            "pcm.!default { type null }\n"
            "pcm.second { type plug slave.pcm \"null\" hint { show on description \"Second speakers\" } }\n");
        // JUCE device types must be scanned before their names are asked for, and the scan must
        // come after the file is written.
        type.scanForDevices();
    }

    testing_support::TemporaryHome home;
    AlsaDeviceType type;
};

TEST_F (AlsaDevices, ListDefaultTheUsersOwnAndTheJackBridgeButNoPlugInEntries)
{
    const auto names = type.getDeviceNames (false);
    const auto framework = std::unique_ptr<juce::AudioIODeviceType> (juce::AudioIODeviceType::createAudioIODeviceType_ALSA());
    framework->scanForDevices();
    const auto all = framework->getDeviceNames (false);

    EXPECT_EQ (type.getTypeName(), "ALSA");
    ASSERT_FALSE (names.isEmpty());
    // The two lists differ in length, so the default is compared by name; the indices themselves
    // need not match.
    EXPECT_EQ (names[type.getDefaultDeviceIndex (false)], all[framework->getDefaultDeviceIndex (false)]);
    EXPECT_TRUE (names.contains ("Second speakers")) << names.joinIntoString (" | ");
    EXPECT_TRUE (names.contains ("JACK Audio Connection Kit")) << names.joinIntoString (" | ");

    // What Debian's libasound2-plugins adds, which the framework lists, is left out.
    for (const auto* plugIn : { "Rate Converter Plugin Using Samplerate Library", "Open Sound System",
                                "Plugin for channel upmix (4,6,8)" })
    {
        // Without this assertion the next check would pass for the wrong reason on a machine that
        // lacks the plug-in package.
        ASSERT_TRUE (all.contains (plugIn)) << plugIn << " is not among " << all.joinIntoString (" | ");
        EXPECT_FALSE (names.contains (plugIn)) << plugIn;
    }
    for (const auto& name : names)
        EXPECT_TRUE (all.contains (name)) << name;
}

TEST_F (AlsaDevices, OpenTheFrameworksDevicesAndKnowTheOneThatDiscardsEverything)
{
    const auto names = type.getDeviceNames (false);
    const auto defaultName = names[type.getDefaultDeviceIndex (false)];
    EXPECT_TRUE (type.discardsEverything (defaultName));
    EXPECT_FALSE (type.discardsEverything ("Second speakers"));

    std::unique_ptr<juce::AudioIODevice> device (type.createDevice ("Second speakers", {}));
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getTypeName(), "ALSA");
    EXPECT_EQ (type.getIndexOfDevice (device.get(), false), names.indexOf ("Second speakers"));
}
} // namespace
