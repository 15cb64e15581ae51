#include "ui/SerovinView.h"

#include "desktop/AccessibleHints.h"
#include "session/SessionMessage.h"
#include "ui/Palette.h"
#include "ui/ScreenLayout.h"
#include "ui/SpeakerChooser.h"

#include <ProjectInfo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

using Layout = ScreenLayout;

namespace
{
constexpr int tickMs = 50;
constexpr int frameCheckMs = 500;
// Frames further apart than this have stopped coming (a display that sends none while the
// window is hidden, a machine that stalls): the timer ticks again.
constexpr double framesStoppedMs = 250.0;

// The length box lists the lengths in order, with ids from 1; minutes that are no length
// show the first.
int lengthIdFor (int minutes)
{
    return std::max (sessionLengthIndex (minutes), 0) + 1;
}

int minutesForLengthId (int id)
{
    return SESSION_LENGTHS[id >= 1 ? std::min (id, sessionLengthCount) - 1 : 0].minutes;
}

int percentOf (const juce::Slider& slider)
{
    return juce::roundToInt (slider.getValue());
}

// Where a text drawn in `box` can leave marks: a glyph's ink may reach a little past the
// box it is placed in.
juce::Rectangle<int> inkOf (juce::Rectangle<float> box)
{
    return box.getSmallestIntegerContainer().expanded (2);
}

// Draws `text` as juce::Graphics::drawText does, centred in `box` and shortened with an
// ellipsis if too wide, but glyph by glyph, leaving out the glyphs that cannot reach what is
// being repainted: a tick repaints a small part of the screen, and every glyph drawn costs
// about as much clipped away as drawn.
void drawCaption (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> box, float fontHeight,
                  juce::Colour colour)
{
    if (! g.clipRegionIntersects (inkOf (box.toFloat())))
        return;

    const juce::Font font (fontHeight);
    juce::GlyphArrangement glyphs;
    glyphs.addCurtailedLineOfText (font, text, 0.0f, 0.0f, (float) box.getWidth(), true);
    glyphs.justifyGlyphs (0, glyphs.getNumGlyphs(), (float) box.getX(), (float) box.getY(), (float) box.getWidth(),
                          (float) box.getHeight(), juce::Justification::centred);

    g.setColour (colour);
    g.setFont (font);
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        if (const auto& glyph = glyphs.getGlyph (i); g.clipRegionIntersects (inkOf (glyph.getBounds())))
            glyph.draw (g);
}

} // namespace

SerovinView::WindowWatch::WindowWatch (std::function<void()> broughtToFront)
    : onFront (std::move (broughtToFront))
{
}

SerovinView::WindowWatch::~WindowWatch()
{
    watch (nullptr);
}

void SerovinView::WindowWatch::watch (juce::Component* window)
{
    if (window == watched.getComponent())
        return;
    if (watched != nullptr)
        watched->removeComponentListener (this);
    watched = window;
    if (window != nullptr)
        window->addComponentListener (this);
}

void SerovinView::WindowWatch::componentBroughtToFront (juce::Component&)
{
    onFront();
}

SerovinView::SerovinView()
    : clock ([] { return juce::Time::getMillisecondCounterHiRes(); }),
      windowWatch ([this] {
          if (missedTicks)
              refresh (true);
      }),
      mapWatch ([this] (bool mapped) {
          if (mapped && missedTicks)
              refresh (false);
      }),
      frameTicks (tickMs)
{
    setLookAndFeel (&calmLook);

    addSoundButtons();
    addStartButton();
    addAmountSliders();
    addLengthBox();
    addSpeakersButton();
    addStatusLine();

    for (int i = 0; i < sessionAmountCount; ++i)
        amountsShown[i] = percentOf (*amountSliders()[i]);

    // Every pixel of the screen is its background or drawn over it, so nothing behind the
    // screen needs drawing when a part of it changes.
    setOpaque (true);
    setSize (ScreenLayout::phoneWidth, ScreenLayout::phoneHeight);
    startTimer (tickMs);
    frames = juce::VBlankAttachment (this, [this] { frameShown(); });
}

void SerovinView::addSoundButtons()
{
    for (int i = 0; i < sessionSoundCount; ++i)
    {
        auto& button = soundButtons[i];
        button.setButtonText (SESSION_SOUNDS[i].name);
        button.setClickingTogglesState (true);
        button.setRadioGroupId (1);
        button.setToggleState (session.engine().sound.load() == i, juce::dontSendNotification);
        button.setTitle (SESSION_SOUNDS[i].name);
        button.setDescription ("The sound that a session plays.");
        AccessibleHints::setChoiceTitle (button, "Sound");
        button.onClick = [this, i] {
            session.engine().sound.store (i);
            saveChoice();
        };
        addAndMakeVisible (button);
    }
}

void SerovinView::addStartButton()
{
    startButton.setButtonText ("Start");
    startButton.setColour (juce::TextButton::buttonColourId, Palette::accent());
    startButton.setColour (juce::TextButton::textColourOffId, Palette::white());
    // Named by its caption, which says what a press does now: Start, Stop or Finishing...
    startButton.setDescription ("Starts or stops the session. Shortcut: Space.");
    // The framework delivers a click only while the button is enabled, and the timer enables
    // it only while a device is open.
    startButton.onClick = [this] {
        if (const auto cmd = SerovinEngine::startButtonCommand (session.engine().status.load(), true))
            session.engine().command.store (cmd);
    };
    addAndMakeVisible (startButton);
}

void SerovinView::addAmountSliders()
{
    const juce::String amountHelp (" amount. Left is off; right adds more.");
    const auto sliders = amountSliders();
    for (int i = 0; i < sessionAmountCount; ++i)
    {
        const juce::String name (sessionSetting (amountSetting (i)).name);
        auto& slider = *sliders[(size_t) i];
        auto& field = session.amountField (amountSetting (i));
        slider.setSliderStyle (juce::Slider::LinearHorizontal);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        slider.setRange (0.0, 100.0, 1.0);
        // The wheel scrolls the column: a slider that passes under the pointer on the way
        // must keep its value. The arrow keys still move a focused one.
        slider.setScrollWheelEnabled (false);
        slider.setValue ((double) amountPercent (field.load()), juce::dontSendNotification);
        slider.setName (name);
        const auto tooltip = amountSetting (i) == SessionSetting::volume ? juce::String ("Move left for quieter sound.") : name + amountHelp;
        slider.setTitle (name);
        slider.setTooltip (tooltip);
        slider.setDescription (tooltip);
        slider.onValueChange = [this, &slider, &field] {
            field.store (amountFractionFloat (slider.getValue()));
            saveChoice();
        };
        addAndMakeVisible (slider);
    }
}

void SerovinView::addLengthBox()
{
    for (int i = 0; i < sessionLengthCount; ++i)
        lengthBox.addItem (SESSION_LENGTHS[i].caption, i + 1);
    lengthBox.setSelectedId (lengthIdFor (session.engine().minutes.load()), juce::dontSendNotification);
    lengthBox.setName ("Session length");
    lengthBox.setTitle ("Session length");
    lengthBox.setDescription ("How long a session plays before it fades out.");
    lengthBox.onChange = [this] {
        session.engine().minutes.store (minutesForLengthId (lengthBox.getSelectedId()));
        saveChoice();
    };
    addAndMakeVisible (lengthBox);
}

void SerovinView::addSpeakersButton()
{
    speakersButton.setButtonText ("Choose speakers...");
    speakersButton.setTitle ("Choose speakers...");
    speakersButton.setDescription ("Opens the list of speakers to play on.");
    speakersButton.onClick = [this] { openSpeakerChooser(); };
    addAndMakeVisible (speakersButton);
}

void SerovinView::addStatusLine()
{
    statusLabel.setFont (juce::Font (21.0f));
    statusLabel.setColour (juce::Label::textColourId, Palette::heading());
    statusLabel.setJustificationType (juce::Justification::centred);
    statusLabel.setDescription ("The state of the session and the time that remains.");
    AccessibleHints::markStatusLine (statusLabel);
    addAndMakeVisible (statusLabel);
}

SerovinView::~SerovinView()
{
    // An open chooser works on the device manager; it must not outlive it.
    delete speakerDialog.getComponent();
    frames = juce::VBlankAttachment();
    stopTimer();
    session.detach();
    savePreferences();
    setLookAndFeel (nullptr);
}

void SerovinView::savePreferences()
{
    settingsSaver.flush();
}

void SerovinView::saveChoice()
{
    settingsSaver.changed();
}

void SerovinView::chooseSound (int index)
{
    auto& button = soundButtons[std::clamp (index, 0, sessionSoundCount - 1)];
    button.setToggleState (true, juce::dontSendNotification);
    button.onClick();
}

void SerovinView::chooseLength (int minutes)
{
    lengthBox.setSelectedId (lengthIdFor (minutes), juce::sendNotificationSync);
}

void SerovinView::setAmount (SessionSetting amount, double percent)
{
    auto& slider = *amountSliders()[(size_t) amountIndex (amount)];
    slider.setValue (percent, juce::sendNotificationSync);
}

void SerovinView::setClock (std::function<double()> milliseconds)
{
    clock = std::move (milliseconds);
}

std::array<juce::Slider*, sessionAmountCount> SerovinView::amountSliders()
{
    return { &volumeSlider, &reverbSlider, &delaySlider };
}

void SerovinView::openSpeakerChooser()
{
    // The chooser closes the device it replaces; one that may be stuck in its driver is left
    // where it is, and the chooser works beside it.
    session.watchdog().leaveHeldDevice();
    speakerDialog = SpeakerChooser::open (session.devices());
}

void SerovinView::parentHierarchyChanged()
{
    windowWatch.watch (getTopLevelComponent());
    const auto* peer = getPeer();
    mapWatch.watch (peer != nullptr ? reinterpret_cast<std::uintptr_t> (peer->getNativeHandle()) : 0);
}

bool SerovinView::windowShows() const
{
    // Asking the window itself is, on X11, a question to the display server.
    if (! mapWatch.watching())
        return isShowing();
    for (const juce::Component* c = this; c != nullptr; c = c->getParentComponent())
        if (! c->isVisible())
            return false;
    return mapWatch.isMapped();
}

void SerovinView::paint (juce::Graphics& g)
{
    const Layout layout (getWidth());

    auto caption = [&g] (const juce::String& text, juce::Rectangle<int> box, float fontHeight, juce::Colour colour) {
        drawCaption (g, text, box, fontHeight, colour);
    };

    g.fillAll (Palette::background());

    caption (ProjectInfo::name, layout.title, layout.narrow ? 28.0f : 34.0f, Palette::heading());
    caption ("A quiet moment, just for you.", layout.subtitle, 18.0f, Palette::secondary());

    // The circle breathes only while a period plays: one breath takes about 9.7 seconds. A
    // period whose device is lost stands still, and the screen costs no more than a resting one.
    const double phase = clock() * 0.00065;
    const auto swell = (float) ((std::sin (phase) + 1.0) * 0.5);
    const float r = session.engine().status.load() == SerovinEngine::Status::playing && deviceRunning
                        ? swell * (Layout::maxRadius - Layout::restRadius) + Layout::restRadius
                        : Layout::restRadius;
    const float cx = layout.circleCentre.x;
    const float cy = layout.circleCentre.y;
    const float halo = r + Layout::haloWidth;
    g.setColour (Palette::halo());
    g.fillEllipse (cx - halo, cy - halo, halo * 2.0f, halo * 2.0f);
    g.setColour (Palette::core());
    g.fillEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);

    caption ("Choose a sound", layout.chooseSound, 18.0f, Palette::secondary());

    const auto sliders = amountSliders();
    auto amount = [&] (SessionSetting setting) {
        const int i = amountIndex (setting);
        caption (sessionSetting (setting).name, layout.headings[i], 21.0f, Palette::heading());
        caption (juce::String (percentOf (*sliders[(size_t) i])) + "%", layout.values[i], 19.0f, Palette::secondary());
    };
    amount (SessionSetting::volume);
    caption ("Quiet", layout.quiet, 16.0f, Palette::secondary());
    caption ("Louder", layout.louder, 16.0f, Palette::secondary());
    amount (SessionSetting::reverb);
    amount (SessionSetting::delay);

    caption ("Session length", layout.lengthHeading, 21.0f, Palette::heading());
}

void SerovinView::resized()
{
    const Layout layout (getWidth());

    for (int i = 0; i < sessionSoundCount; ++i)
        soundButtons[i].setBounds (layout.soundButtons[i]);
    const auto sliders = amountSliders();
    for (int i = 0; i < sessionAmountCount; ++i)
        sliders[i]->setBounds (layout.sliders[i]);
    lengthBox.setBounds (layout.lengthBox);
    // Once the root displays the start button, the root places it.
    if (startButton.getParentComponent() == this)
        startButton.setBounds (layout.startButton);
    speakersButton.setBounds (layout.speakersButton);
    statusLabel.setBounds (layout.statusLabel);
}

void SerovinView::timerCallback()
{
    if (framesTick)
    {
        if (! frameTicks.quietFor (framesStoppedMs, juce::Time::getMillisecondCounterHiRes()))
            return;
        framesTick = false;
        startTimer (tickMs);
    }
    tick();
}

void SerovinView::frameShown()
{
    if (! framesTick)
    {
        framesTick = true;
        startTimer (frameCheckMs);
        frameTicks.restart();
    }
    if (frameTicks.frameAt (juce::Time::getMillisecondCounterHiRes()))
        tick();
}

void SerovinView::tick()
{
    // The watchdog keeps its count at every tick, seen or not.
    deviceRunning = session.followDevice();
    // An open chooser must not replace a device found stuck since it opened: it is opened
    // again beside it.
    if (speakerDialog != nullptr && session.watchdog().deviceHeld())
    {
        delete speakerDialog.getComponent();
        openSpeakerChooser();
    }

    // Those who follow the session are told at every tick, whether or not the window shows.
    if (onTick)
        onTick();

    // A window that was not showing is looked at again only once a second: one restored comes
    // back at once through the window watches, and this covers any other way back.
    if (missedTicks && ++hiddenTicks % 20 != 0)
        return;
    refresh (false);
}

// Caption, enablement and status line follow the engine at every tick, and the circle and
// the percentages are repainted where they can have changed. When nothing differs nothing
// is touched; when the window is not showing nothing is drawn, and the first tick after, or
// the window coming to the front, draws the screen whole.
void SerovinView::refresh (bool broughtToFront)
{
    using Status = SerovinEngine::Status;
    const int32_t s = session.engine().status.load();
    const bool haveDevice = deviceRunning;

    const juce::String caption = s == Status::playing ? "Stop" : s == Status::fading ? "Finishing..." : "Start";
    const bool enabled = SerovinEngine::startButtonCommand (s, haveDevice) != SerovinEngine::Command::none;

    const int32_t m = session.engine().minutes.load();
    auto message = haveDevice ? SessionMessage::readyWhenYouAre : SessionMessage::audioUnavailable;
    if (haveDevice && session.sessionEndedByDevice())
        message = SessionMessage::speakersLost;
    if (s == Status::playing)
        message = m < 1 ? SessionMessage::takeYourTime : SessionMessage::remaining;
    else if (s == Status::complete)
        message = SessionMessage::complete;
    else if (s == Status::fading)
        message = SessionMessage::fadingGently;
    const auto text = sessionMessageText (message, m, session.engine().elapsedSeconds.load());

    const bool breathing = s == Status::playing && haveDevice;
    const auto sliders = amountSliders();
    int amounts[sessionAmountCount];
    bool amountsDiffer = false;
    for (int i = 0; i < sessionAmountCount; ++i)
    {
        amounts[i] = percentOf (*sliders[i]);
        amountsDiffer = amountsDiffer || amounts[i] != amountsShown[i];
    }

    if (! (missedTicks || breathing || breathingShown || amountsDiffer || caption != startButton.getButtonText()
           || enabled != startButton.isEnabled() || text != statusLabel.getText()))
        return;

    // A window that has just come to the front shows, whatever the window manager has yet to
    // say about it.
    if (! broughtToFront && getPeer() != nullptr && ! windowShows())
    {
        missedTicks = true;
        return;
    }

    // The button and the status line repaint themselves when they change.
    startButton.setButtonText (caption);
    startButton.setEnabled (enabled);
    if (statusLabel.getText() != text)
        statusLabel.setText (text, juce::dontSendNotification);

    const Layout layout (getWidth());
    if (std::exchange (missedTicks, false))
        repaint();
    else
    {
        // The framework's X11 window paints what was asked for into an image placed at the
        // top-left of it all, and its float arithmetic rounds a glyph's or the circle's edge a
        // little differently at another offset. One pixel at the screen's visible top-left
        // puts that corner where a repaint of the whole screen puts it, so the same pixels come
        // out as from one.
        const auto* viewport = findParentComponentOfClass<juce::Viewport>();
        repaint (juce::Rectangle<int> (1, 1).withPosition (viewport != nullptr ? viewport->getViewPosition()
                                                                                : juce::Point<int>()));
        if (breathing || breathingShown)
            repaint (layout.breathingArea);
        for (int i = 0; i < sessionAmountCount; ++i)
            if (amounts[i] != amountsShown[i])
                repaint (inkOf (layout.values[i].toFloat()));
    }
    breathingShown = breathing;
    std::copy (std::begin (amounts), std::end (amounts), amountsShown);
}
