#include "support/ScreenFixture.h"
#include "support/ScreenParts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
class Preferences : public testing_support::ScreenFixture
{
protected:
    static juce::PropertiesFile::Options options()
    {
        juce::PropertiesFile::Options o;
        o.applicationName = "Tessel Serovin iOS";
        o.filenameSuffix = "settings";
        o.osxLibrarySubFolder = "Application Support";
        return o;
    }

    // Writes the file as an earlier run (or a person with an editor) would have left it.
    void store (const juce::StringPairArray& values)
    {
        juce::PropertiesFile file (home.preferencesFile(), options());
        for (auto& key : values.getAllKeys())
            file.setValue (key, values[key]);
        // An ASSERT in a helper leaves only the helper: the calling test goes on after a failed
        // save, with the failure recorded.
        ASSERT_TRUE (file.save());
    }

    // What is on disk now, read afresh.
    std::unique_ptr<juce::PropertiesFile> onDisk()
    {
        return std::make_unique<juce::PropertiesFile> (home.preferencesFile(), options());
    }

    juce::Slider& slider (const char* name) { return named<juce::Slider> (name); }
    juce::ComboBox& lengthBox() { return named<juce::ComboBox> ("Session length"); }
};

TEST_F (Preferences, MissingFileShowsTheDefaults)
{
    screen();
    EXPECT_TRUE (button ("Still water").getToggleState());
    EXPECT_EQ (lengthBox().getText(), "10 minutes");
    EXPECT_EQ (slider ("Volume").getValue(), 50.0);
    EXPECT_EQ (slider ("Reverb").getValue(), 60.0);
    EXPECT_EQ (slider ("Delay").getValue(), 18.0);
    EXPECT_EQ (engine().sound.load(), 0);
    EXPECT_EQ (engine().minutes.load(), 10);
    EXPECT_EQ (engine().volume.load(), 0.5f);
    EXPECT_EQ (engine().reverb.load(), 0.6f);
    EXPECT_EQ (engine().delay.load(), 0.18f);
}

TEST_F (Preferences, TheFileLiesUnderHomeNamedAfterTheApplication)
{
    // Nothing has been changed, yet with no file there the first save must create one. The path is
    // spelled out, so a different application name or suffix fails here.
    screen().savePreferences();
    EXPECT_TRUE (home.path().getChildFile (".Tessel Serovin iOS/Tessel Serovin iOS.settings").existsAsFile());
}

struct LoadCase
{
    const char* key;
    const char* stored;
    double loaded;
};

TEST_F (Preferences, LoadLimitsEveryValueToWhatTheScreenOffers)
{
    // Three rules meet here. Sound is clamped to 0..2, so 7 becomes 2 and -3 becomes 0. Minutes
    // are not clamped: a length that is not on offer, such as 15, falls back to 10. Amounts are
    // clamped to 0..1, infinities included, but nan has no nearest limit and takes the default of
    // its own key, 0.6 for reverb.
    const LoadCase cases[] = {
        { "sound", "7", 2 }, { "sound", "-3", 0 }, { "sound", "1", 1 },
        { "minutes", "15", 10 }, { "minutes", "-5", 10 }, { "minutes", "0", 0 }, { "minutes", "20", 20 },
        { "minutes", "30", 30 }, { "minutes", "10", 10 },
        // An integer key takes the whole part of its number.
        { "minutes", "20.5", 20 }, { "minutes", "0.5", 0 }, { "minutes", "2e1", 20 }, { "sound", "1.9", 1 },
        { "sound", "99999999999", 2 }, { "minutes", "-99999999999", 10 },
        { "volume", "1.7", 1.0 }, { "volume", "-0.2", 0.0 }, { "volume", "inf", 1.0 }, { "volume", "-inf", 0.0 },
        { "volume", "0.25", 0.25 },
        { "volume", "nan", 0.5 }, { "reverb", "nan", 0.6 }, { "delay", "nan", 0.18 },
        { "reverb", "1e999", 1.0 }, { "delay", "-1e999", 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.key << " stored as " << c.stored);
        // The old screen has to go first, or its closing save could overwrite the file about to be
        // stored. store() adds to the existing file, so keys from earlier cases can stay in it;
        // each case looks just at its own key.
        closeScreen();
        juce::StringPairArray values;
        values.set (c.key, c.stored);
        store (values);

        auto& block = engine();
        const juce::String key (c.key);
        if (key == "sound")
            EXPECT_EQ (block.sound.load(), (int) c.loaded);
        else if (key == "minutes")
            EXPECT_EQ (block.minutes.load(), (int) c.loaded);
        else
        {
            auto& field = key == "volume" ? block.volume : key == "reverb" ? block.reverb : block.delay;
            EXPECT_EQ (field.load(), (float) c.loaded);
            EXPECT_EQ (slider (key == "volume" ? "Volume" : key == "reverb" ? "Reverb" : "Delay").getValue(),
                       std::round (c.loaded * 100.0));
        }
    }
}

TEST_F (Preferences, ControlsShowTheReplacedValues)
{
    const struct { const char* sound; const char* minutes; const char* button; const char* length; } cases[] = {
        { "7", "15", "Night sky", "10 minutes" },
        { "-3", "0", "Still water", "No time limit" },
        { "1", "20", "Warm light", "20 minutes" },
        { "2", "30", "Night sky", "30 minutes" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.button);
        closeScreen();
        juce::StringPairArray values;
        values.set ("sound", c.sound);
        values.set ("minutes", c.minutes);
        store (values);
        screen();
        for (auto* name : { "Still water", "Warm light", "Night sky" })
            EXPECT_EQ (button (name).getToggleState(), juce::String (name) == c.button) << name;
        EXPECT_EQ (lengthBox().getText(), c.length);
    }
}

TEST_F (Preferences, LoadingWritesNothingBackAndTheNextSaveWritesTheReplacement)
{
    juce::StringPairArray values;
    values.set ("volume", "nan");
    values.set ("delay", "0.555");
    store (values);

    screen();
    EXPECT_EQ (engine().delay.load(), 0.555f) << "the control block keeps what was stored";
    EXPECT_EQ (slider ("Delay").getValue(), 56.0) << "the slider snaps to whole percents";
    EXPECT_EQ (onDisk()->getValue ("volume"), "nan") << "construction saved";

    button ("Warm light").triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return engine().sound.load() == 1; }));
    // The choice reaches the file within the saver's interval.
    ASSERT_TRUE (pumpUntil ([&] { return onDisk()->getIntValue ("sound") == 1; }));
    const auto saved = onDisk();
    EXPECT_EQ (saved->getDoubleValue ("volume", -1.0), 0.5);
    EXPECT_EQ ((float) saved->getDoubleValue ("delay"), 0.555f);
    EXPECT_EQ (saved->getIntValue ("sound"), 1);
}

TEST_F (Preferences, EveryChoiceIsSavedTheMomentItIsMade)
{
    // Id 4 in the length box is the entry without a time limit, saved as 0 minutes. The sliders
    // and the box notify synchronously; the button's click arrives through the message loop.
    const std::pair<const char*, std::function<void()>> changes[] = {
        { "sound", [&] { button ("Night sky").triggerClick(); } },
        { "volume", [&] { slider ("Volume").setValue (31.0, juce::sendNotificationSync); } },
        { "reverb", [&] { slider ("Reverb").setValue (0.0, juce::sendNotificationSync); } },
        { "delay", [&] { slider ("Delay").setValue (100.0, juce::sendNotificationSync); } },
        { "minutes", [&] { lengthBox().setSelectedId (4, juce::sendNotificationSync); } },
    };
    screen();
    for (const auto& [key, change] : changes)
    {
        SCOPED_TRACE (key);
        // With the file removed before each change, its return proves that this change saved by
        // itself and not an earlier one.
        home.preferencesFile().deleteFile();
        change();
        ASSERT_TRUE (pumpUntil ([&] { return home.preferencesFile().existsAsFile(); }));
    }

    const auto saved = onDisk();
    EXPECT_EQ (saved->getAllProperties().getAllKeys(),
               juce::StringArray ({ "sound", "minutes", "volume", "reverb", "delay" }));
    EXPECT_EQ (saved->getIntValue ("sound"), 2);
    // 0 is also what getIntValue() returns for an absent key, so a fallback of -1 tells the two
    // apart.
    EXPECT_EQ (saved->getIntValue ("minutes", -1), 0);
    EXPECT_EQ ((float) saved->getDoubleValue ("volume"), (float) (31.0 / 100.0));
    EXPECT_EQ (saved->getDoubleValue ("reverb", -1.0), 0.0);
    EXPECT_EQ (saved->getDoubleValue ("delay"), 1.0);
}

TEST_F (Preferences, StartAndStopSaveNothing)
{
    screen().startButton.onClick();
    engine().status.store (1);
    screen().startButton.onClick();
    pump (20);
    EXPECT_FALSE (home.preferencesFile().exists());
}

TEST_F (Preferences, QuittingRightAfterAMoveWritesNothingNew)
{
    slider ("Volume").setValue (42.0, juce::sendNotificationSync);
    ASSERT_TRUE (home.preferencesFile().existsAsFile());

    // Gone from disk, it would come back only if the destructor wrote again.
    home.preferencesFile().deleteFile();
    screen().savePreferences();
    closeScreen();
    EXPECT_FALSE (home.preferencesFile().exists());
}

TEST_F (Preferences, TheScreenSavesWhatChangedWhenItCloses)
{
    // Written straight to the control block, past the slider, so the closing screen is what must
    // notice the change.
    engine().reverb.store (0.75f);
    closeScreen();
    const auto saved = onDisk();
    EXPECT_EQ ((float) saved->getDoubleValue ("reverb"), 0.75f);
    // The amounts go out as the control block's floats widened, not as the decimal defaults.
    EXPECT_NE (saved->getValue ("delay"), "0.18");
    EXPECT_EQ ((float) saved->getDoubleValue ("delay"), 0.18f);
}

// A file the user made private stays private: the new file takes the old one's mode.
TEST_F (Preferences, ASaveKeepsThePermissionsOfThePrivateFile)
{
    for (const mode_t mode : { 0600, 0640, 0644 })
    {
        SCOPED_TRACE (mode);
        closeScreen();
        juce::StringPairArray values;
        values.set ("volume", "0.25");
        store (values);
        ASSERT_EQ (chmod (home.preferencesFile().getFullPathName().toRawUTF8(), mode), 0);
        const auto before = home.preferencesFile().getFileIdentifier();
        slider ("Volume").setValue (77.0, juce::sendNotificationSync);
        screen().savePreferences();
        ASSERT_NE (home.preferencesFile().getFileIdentifier(), before) << "nothing was saved";
        struct stat st {};
        ASSERT_EQ (stat (home.preferencesFile().getFullPathName().toRawUTF8(), &st), 0);
        EXPECT_EQ (st.st_mode & 07777, mode);
    }
}

// Two windows on one HOME (their launch locks in different runtime folders): each save
// writes only what its window changed, so that neither undoes the other's choices.
TEST_F (Preferences, TwoWindowsOnOneFileKeepEachOthersChanges)
{
    {
        SerovinView first, second;
        for (int i = 0; i < 40; ++i)
        {
            first.setAmount (SessionSetting::volume, i);
            second.setAmount (SessionSetting::delay, 100 - i);
            // Now and then a change waits for the saver's interval; the others are written at once.
            if (i % 8 == 0)
                pump (600);
            else
            {
                first.savePreferences();
                second.savePreferences();
            }
            const auto saved = onDisk();
            ASSERT_EQ ((float) saved->getDoubleValue ("volume", -1.0), (float) (i / 100.0)) << "after change " << i;
            ASSERT_EQ ((float) saved->getDoubleValue ("delay", -1.0), (float) ((100 - i) / 100.0)) << "after change " << i;
        }
        EXPECT_EQ (testing_support::sliderOf (first, "Delay").getValue(), 18.0) << "a window took the other's choice";
    }
    // Both have quit, each saving on its way out.
    const auto saved = onDisk();
    EXPECT_EQ ((float) saved->getDoubleValue ("volume", -1.0), 0.39f);
    EXPECT_EQ ((float) saved->getDoubleValue ("delay", -1.0), 0.61f);
    EXPECT_EQ ((float) saved->getDoubleValue ("reverb", -1.0), 0.6f);
}

TEST_F (Preferences, AFolderThatCannotBeCreatedIsRetriedAtTheNextSave)
{
    ASSERT_TRUE (home.preferencesFolder().replaceWithText ("in the way"));
    slider ("Volume").setValue (12.0, juce::sendNotificationSync);
    screen().savePreferences();

    ASSERT_TRUE (home.preferencesFolder().deleteFile());
    // The volume has not changed since the failed saves. A failed save must therefore not count as
    // done, or nothing would be written here.
    screen().savePreferences();
    ASSERT_TRUE (home.preferencesFile().existsAsFile());
    EXPECT_EQ ((float) onDisk()->getDoubleValue ("volume"), 0.12f);
}

// Runs `scenario` as an ordinary user: permissions do not bind root. As root, it runs in a
// child process that has given up its privileges; the child's exit status carries the result.
int asOrdinaryUser (const juce::File& home, const std::function<int()>& scenario)
{
    if (geteuid() != 0)
        return scenario();

    const auto* nobody = getpwnam ("nobody");
    // The home belongs to root at this point, so it is handed to nobody; otherwise the child could
    // not create the preferences folder inside it.
    if (nobody == nullptr || chown (home.getFullPathName().toRawUTF8(), nobody->pw_uid, nobody->pw_gid) != 0)
        return 100;
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;

    const pid_t child = fork();
    if (child == 0)
    {
        // SIGALRM ends a child that hangs for 60 seconds, which the parent reports as 200 + 14 =
        // 214 instead of waiting for ever.
        alarm (60);
        // The group goes first: after setuid() the process has lost the right to change it.
        const int result = setgid (gid) == 0 && setuid (uid) == 0 ? scenario() : 101;
        // _exit() skips exit handlers and buffered output copied from the parent, and keeps the
        // child from running on into the rest of the tests.
        _exit (result);
    }

    int status = 0;
    waitpid (child, &status, 0);
    return WIFEXITED (status) ? WEXITSTATUS (status) : 200 + WTERMSIG (status);
}

TEST_F (Preferences, AFolderThatCannotBeWrittenIsRetriedAtTheNextSave)
{
    const auto folder = home.preferencesFolder();
    const auto file = home.preferencesFile();

    // A failed EXPECT inside the child would not reach the parent, so the scenario reports by
    // number.
    const int result = asOrdinaryUser (home.path(), [&] {
        if (! folder.createDirectory() || chmod (folder.getFullPathName().toRawUTF8(), 0500) != 0)
            return 1;
        {
            SerovinView screen;
            screen.getAudioEngine().volume.store (0.33f);
            screen.savePreferences();
            if (file.exists())
                return 2;

            chmod (folder.getFullPathName().toRawUTF8(), 0700);
            screen.savePreferences();
            if (! file.existsAsFile())
                return 3;
        }
        return (float) juce::PropertiesFile (file, options()).getDoubleValue ("volume") == 0.33f ? 0 : 4;
    });

    EXPECT_EQ (result, 0) << "1: set-up, 2: written into a read-only folder, 3: not retried, 4: wrong value, "
                             "100 and up: could not run as an ordinary user";
}
} // namespace
