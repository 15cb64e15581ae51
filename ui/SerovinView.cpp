#include "ui/SerovinView.h"

#include "ui/SpeakerChooser.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace
{
const juce::Colour background (0xFFF5F3EB);
const juce::Colour headingColour (0xFF234B43);
const juce::Colour secondaryColour (0xFF556A60);
const juce::Colour haloColour (0xFFDFE8DD);
const juce::Colour coreColour (0xFFAEC9B6);
const juce::Colour startColour (0xFF32695E);
const juce::Colour startTextColour (0xFFFFFFFF);

constexpr int lengthMinutes[] = { 10, 20, 30, 0 };

int lengthIdFor (int minutes)
{
    switch (minutes)
    {
        case 20: return 2;
        case 30: return 3;
        case 0:  return 4;
        default: return 1;
    }
}

int minutesForLengthId (int id)
{
    return lengthMinutes[id >= 1 ? std::min (id, 4) - 1 : 0];
}

// The stored text of `key` as a number, or `fallback` when the key is missing or its text
// is not a number. The framework's readers would turn "abc" or "" into 0 (and so a length
// of "No time limit"), pass "nan" through every limit, and wrap integers beyond 32 bits.
double storedNumber (const juce::PropertiesFile& file, const char* key, double fallback)
{
    if (! file.containsKey (key))
        return fallback;
    const auto text = file.getValue (key).trim();
    auto end = text.getCharPointer();
    const double value = juce::CharacterFunctions::readDoubleValue (end);
    if (text.isEmpty() || ! end.isEmpty() || std::isnan (value))
        return fallback;
    return value;
}

// An integer key takes the whole part of its number ("20.5" is 20, as the framework reads
// it); a number too large for an int, or infinite, saturates instead of wrapping round.
double storedWhole (const juce::PropertiesFile& file, const char* key, double fallback)
{
    const double number = storedNumber (file, key, std::numeric_limits<double>::quiet_NaN());
    return std::isnan (number) ? fallback : std::trunc (number);
}

juce::String remainingText (int32_t minutes, double elapsedSeconds)
{
    const double left = std::ceil ((double) ((uint32_t) minutes * 60u) - elapsedSeconds);
    const int remaining = left > 0.0 ? (int) left : 0;
    return juce::String (remaining / 60) + ":" + juce::String (remaining % 60).paddedLeft ('0', 2)
           + " remaining";
}
} // namespace

SerovinView::SerovinView()
{
    setLookAndFeel (&calmLook);

    // No saved state: every start opens the system's default output. A failure needs no
    // message here; the timer shows it as "Audio is unavailable" and a disabled start button.
    deviceManager.initialise (0, 2, nullptr, true, {}, nullptr);

    player.setSource (&audioEngine);
    deviceManager.addAudioCallback (&player);

    loadPreferences();

    for (int i = 0; i < sessionSoundCount; ++i)
    {
        auto& button = soundButtons[i];
        button.setButtonText (SESSION_SOUNDS[i].name);
        button.setClickingTogglesState (true);
        button.setRadioGroupId (1);
        button.setToggleState (audioEngine.sound.load() == i, juce::dontSendNotification);
        button.onClick = [this, i] {
            audioEngine.sound.store (i);
            savePreferences();
        };
        addAndMakeVisible (button);
    }

    startButton.setButtonText ("Start");
    startButton.setColour (juce::TextButton::buttonColourId, startColour);
    startButton.setColour (juce::TextButton::textColourOffId, startTextColour);
    // The framework delivers a click only while the button is enabled, and the timer enables
    // it only while a device is open.
    startButton.onClick = [this] {
        if (const auto cmd = SerovinEngine::startButtonCommand (audioEngine.status.load(), true))
            audioEngine.command.store (cmd);
    };
    addAndMakeVisible (startButton);

    auto setUpAmount = [this] (juce::Slider& slider, const juce::String& name, float amount,
                               const juce::String& tooltip) {
        slider.setSliderStyle (juce::Slider::LinearHorizontal);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        slider.setRange (0.0, 100.0, 1.0);
        slider.setValue ((double) (amount * 100.0f), juce::dontSendNotification);
        slider.setName (name);
        slider.setTooltip (tooltip);
        addAndMakeVisible (slider);
    };
    auto storeAmount = [this] (std::atomic<float>& field, const juce::Slider& slider) {
        field.store ((float) (slider.getValue() / 100.0));
        savePreferences();
    };

    const juce::String amountHelp (" amount. Left is off; right adds more.");
    setUpAmount (volumeSlider, "Volume", audioEngine.volume.load(), "Move left for quieter sound.");
    volumeSlider.onValueChange = [this, storeAmount] { storeAmount (audioEngine.volume, volumeSlider); };
    setUpAmount (reverbSlider, "Reverb", audioEngine.reverb.load(), "Reverb" + amountHelp);
    setUpAmount (delaySlider, "Delay", audioEngine.delay.load(), "Delay" + amountHelp);
    reverbSlider.onValueChange = [this, storeAmount] { storeAmount (audioEngine.reverb, reverbSlider); };
    delaySlider.onValueChange = [this, storeAmount] { storeAmount (audioEngine.delay, delaySlider); };

    lengthBox.addItem ("10 minutes", 1);
    lengthBox.addItem ("20 minutes", 2);
    lengthBox.addItem ("30 minutes", 3);
    lengthBox.addItem ("No time limit", 4);
    lengthBox.setSelectedId (lengthIdFor (audioEngine.minutes.load()), juce::dontSendNotification);
    lengthBox.setName ("Session length");
    lengthBox.onChange = [this] {
        audioEngine.minutes.store (minutesForLengthId (lengthBox.getSelectedId()));
        savePreferences();
    };
    addAndMakeVisible (lengthBox);

    speakersButton.setButtonText ("Choose speakers...");
    speakersButton.onClick = [this] { speakerDialog = SpeakerChooser::open (deviceManager); };
    addAndMakeVisible (speakersButton);

    statusLabel.setFont (juce::Font (21.0f));
    statusLabel.setColour (juce::Label::textColourId, headingColour);
    statusLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (statusLabel);

    setSize (390, 820);
    startTimerHz (20);
}

SerovinView::~SerovinView()
{
    // An open chooser works on deviceManager; it must not outlive it.
    delete speakerDialog.getComponent();
    stopTimer();
    deviceManager.removeAudioCallback (&player);
    player.setSource (nullptr);
    savePreferences();
    setLookAndFeel (nullptr);
}

void SerovinView::loadPreferences()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Tessel Serovin iOS";
    options.filenameSuffix = "settings";
    options.osxLibrarySubFolder = "Application Support";
    settingsPath = SettingsPath (options.getDefaultFile());
    if (const auto problem = settingsPath.check(); problem.isNotEmpty())
        std::fprintf (stderr, "%s\n", problem.toRawUTF8());
    // Something that is not a settings file is neither read nor written: the file object then
    // has no path at all.
    preferences.reset (new juce::PropertiesFile (settingsPath.mayBeUsed() ? settingsPath.file() : juce::File(), options));

    // A value that is not a number counts as missing; a number out of range behaves as the
    // nearest bound, however large.
    const double sound = storedWhole (*preferences, "sound", 0.0);
    const double lastSound = sessionSoundCount - 1;
    audioEngine.sound.store (sound < 0.0 ? 0 : (int) std::min (sound, lastSound));

    const double minutes = storedWhole (*preferences, "minutes", 10.0);
    audioEngine.minutes.store (minutes == 30.0 || minutes == 20.0 || minutes == 0.0 ? (int) minutes : 10);

    auto loadAmount = [this] (const char* key, double fallback, std::atomic<float>& field) {
        double amount = storedNumber (*preferences, key, fallback);
        if (amount > 1.0)
            amount = 1.0;
        if (amount < 0.0)
            amount = 0.0;
        field.store ((float) amount);
    };
    loadAmount ("volume", 0.5, audioEngine.volume);
    loadAmount ("reverb", 0.6, audioEngine.reverb);
    loadAmount ("delay", 0.18, audioEngine.delay);
}

void SerovinView::savePreferences()
{
    preferences->setValue ("sound", (int) audioEngine.sound.load());
    preferences->setValue ("minutes", (int) audioEngine.minutes.load());
    preferences->setValue ("volume", (double) audioEngine.volume.load());
    preferences->setValue ("reverb", (double) audioEngine.reverb.load());
    preferences->setValue ("delay", (double) audioEngine.delay.load());
    if (const auto problem = settingsPath.check(); problem.isNotEmpty())
        std::fprintf (stderr, "%s\n", problem.toRawUTF8());
    if (! settingsPath.mayBeUsed())
    {
        // Nor may the file object's own delayed save or its destructor replace it.
        preferences->setNeedsToBeSaved (false);
        return;
    }
    settingsPath.removeLeftovers();
    preferences->saveIfNeeded();
}

void SerovinView::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const bool narrow = w < 600;
    const int column = std::min (w - 48, 720);
    const int left = (w - column) / 2;
    const int hx = narrow ? 24 : left;
    const int vx = narrow ? w - 100 : left + column - 76;

    auto caption = [&g] (const juce::String& text, int x, int y, int width, int height, float fontHeight,
                         juce::Colour colour) {
        g.setColour (colour);
        g.setFont (juce::Font (fontHeight));
        g.drawText (text, x, y, width, height, juce::Justification::centred, true);
    };
    auto percent = [] (const juce::Slider& slider) { return juce::String (juce::roundToInt (slider.getValue())) + "%"; };

    g.fillAll (background);

    caption ("Tessel Serovin", 24, 22, w - 48, 42, narrow ? 28.0f : 34.0f, headingColour);
    caption ("A quiet moment, just for you.", 24, 65, w - 48, 28, 18.0f, secondaryColour);

    // The circle breathes only while a period plays: one breath takes about 9.7 seconds.
    const double phase = juce::Time::getMillisecondCounterHiRes() * 0.00065;
    const auto swell = (float) ((std::sin (phase) + 1.0) * 0.5);
    const float r = audioEngine.status.load() == SerovinEngine::Status::playing ? swell * 7.0f + 35.0f : 35.0f;
    const float cx = (float) w / 2.0f;
    const float cy = narrow ? 141.0f : 158.0f;
    g.setColour (haloColour);
    g.fillEllipse (cx - r - 12.0f, cy - r - 12.0f, (r + 12.0f) * 2.0f, (r + 12.0f) * 2.0f);
    g.setColour (coreColour);
    g.fillEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);

    caption ("Choose a sound", 24, narrow ? 228 : 258, w - 48, 26, 18.0f, secondaryColour);

    const int volumeY = narrow ? 432 : 356;
    caption ("Volume", hx, volumeY, 100, 30, 21.0f, headingColour);
    caption (percent (volumeSlider), vx, volumeY, 76, 30, 19.0f, secondaryColour);

    const int rangeY = narrow ? 509 : 432;
    caption ("Quiet", narrow ? 24 : left + 90, rangeY, 64, 24, 16.0f, secondaryColour);
    caption ("Louder", narrow ? w - 92 : left + column - 158, rangeY, 68, 24, 16.0f, secondaryColour);

    const int reverbY = narrow ? 534 : 440;
    caption ("Reverb", hx, reverbY, 100, 30, 21.0f, headingColour);
    caption (percent (reverbSlider), vx, reverbY, 76, 30, 19.0f, secondaryColour);

    const int delayY = narrow ? 624 : 514;
    caption ("Delay", hx, delayY, 100, 30, 21.0f, headingColour);
    caption (percent (delaySlider), vx, delayY, 76, 30, 19.0f, secondaryColour);

    caption ("Session length", hx, narrow ? 710 : 632, narrow ? w - 48 : column / 2, 30, 21.0f, headingColour);
}

void SerovinView::resized()
{
    const int w = getWidth();

    if (w < 600)
    {
        const int width = w - 48;
        soundButtons[0].setBounds (24, 258, width, 48);
        soundButtons[1].setBounds (24, 314, width, 48);
        soundButtons[2].setBounds (24, 370, width, 48);
        volumeSlider.setBounds (24, 466, width, 44);
        reverbSlider.setBounds (24, 566, width, 44);
        delaySlider.setBounds (24, 656, width, 44);
        lengthBox.setBounds (24, 744, width, 48);
        startButton.setBounds (24, 638, width, 60);
        speakersButton.setBounds (24, 798, width, 32);
        statusLabel.setBounds (24, 194, width, 34);
        return;
    }

    const int column = std::min (w - 48, 720);
    const int left = (w - column) / 2;
    const int third = column / 3;
    for (int i = 0; i < 3; ++i)
        soundButtons[i].setBounds (left + i * third, 290, third - 12, 54);
    volumeSlider.setBounds (left + 90, 390, column - 180, 44);
    reverbSlider.setBounds (left + 90, 472, column - 180, 44);
    delaySlider.setBounds (left + 90, 546, column - 180, 44);
    lengthBox.setBounds (left + column / 2, 632, column / 2, 50);
    startButton.setBounds (w / 2 - 152, 562, 304, 64);
    speakersButton.setBounds (w / 2 - 135, 710, 270, 36);
    statusLabel.setBounds (left, 220, column, 34);
}

void SerovinView::timerCallback()
{
    using Status = SerovinEngine::Status;
    const int32_t s = audioEngine.status.load();
    const bool haveDevice = deviceWatchdog.deviceRuns();

    startButton.setButtonText (s == Status::playing ? "Stop" : s == Status::fading ? "Finishing..." : "Start");
    startButton.setEnabled (SerovinEngine::startButtonCommand (s, haveDevice) != SerovinEngine::Command::none);

    juce::String text = haveDevice ? "Ready when you are" : "Audio is unavailable";
    if (s == Status::playing)
    {
        const int32_t m = audioEngine.minutes.load();
        text = m < 1 ? juce::String ("Take your time") : remainingText (m, audioEngine.elapsedSeconds.load());
    }
    else if (s == Status::complete)
        text = "Your session is complete";
    else if (s == Status::fading)
        text = "Fading gently...";

    if (statusLabel.getText() != text)
        statusLabel.setText (text, juce::dontSendNotification);

    repaint();
}
