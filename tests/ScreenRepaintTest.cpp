#include "app/MobileRoot.h"
#include "support/FakeOutputDevice.h"
#include "support/GuiFixture.h"
#include "support/HeadlessDisplay.h"
#include "support/OffscreenPeer.h"
#include "support/ScreenParts.h"
#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>

namespace
{
using testing_support::OffscreenPeer;

// Where two images of the same size differ: how many pixels, and the box around them.
struct Difference
{
    int pixels = 0;
    juce::Rectangle<int> box;
};

// Both images must have the same size and pixel layout, since b is read with a's dimensions and
// stride. Rows with equal bytes are skipped whole; in the others getPixelColour decides.
// Differences at (3, 5) and (7, 6) give pixels = 2 and a box at x 3, y 5, 5 wide and 2 high.
Difference compare (const juce::Image& a, const juce::Image& b)
{
    Difference d;
    const juce::Image::BitmapData pa (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData pb (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
    {
        if (std::memcmp (pa.getLinePointer (y), pb.getLinePointer (y), (size_t) (a.getWidth() * pa.pixelStride)) == 0)
            continue;
        for (int x = 0; x < a.getWidth(); ++x)
            if (pa.getPixelColour (x, y) != pb.getPixelColour (x, y))
            {
                ++d.pixels;
                d.box = d.pixels == 1 ? juce::Rectangle<int> (x, y, 1, 1)
                                      : d.box.getUnion (juce::Rectangle<int> (x, y, 1, 1));
            }
    }
    return d;
}

// The application's window, root and screen on an off-screen desktop, ticked by hand: the
// screen's clock and the engine's status and elapsed time move only when a scene moves them.
class ScreenRepaint : public testing_support::GuiFixture
{
protected:
    static void SetUpTestSuite() { testing_support::provideHeadlessDisplay(); }

    void SetUp() override
    {
        root = new MobileRoot();
        // Replaced before the window is made, so anything its creation sets off already reads the
        // fixture's time and not the real clock.
        view().setClock ([this] { return now; });
        window = std::make_unique<testing_support::OffscreenWindow> (root, 390, 780);
    }

    SerovinView& view() { return *root->getView(); }
    SerovinEngine& engine() { return view().getAudioEngine(); }
    OffscreenPeer& peer() { return window->peer(); }
    juce::Viewport& viewport() { return testing_support::viewportOf (view()); }
    juce::Slider& slider (const juce::String& name) { return testing_support::sliderOf (view(), name); }
    const juce::Label& statusLine()
    {
        for (auto* c : view().getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (c))
                return *label;
        throw std::runtime_error ("no status line");
    }

    // One tick of the screen 50 ms on, then the window paints what the tick asked for.
    void tick()
    {
        now += 50.0;
        if (engine().status.load() == 1 && view().getDeviceManager().getCurrentAudioDevice() != nullptr)
            engine().elapsedSeconds.store (engine().elapsedSeconds.load() + 0.05);
        view().tick();
        peer().performAnyPendingRepaintsNow();
    }

    // What the window shows is what repainting the whole screen (and the start button below
    // it) at this moment gives, every pixel. Painted through the same window, which places a
    // repaint as X11 does.
    void expectWhole (const juce::String& where)
    {
        // juce::Image is a handle to shared pixels, so a plain copy would follow the repaint below
        // and the picture would be compared with itself. The window is left fully repainted, so a
        // stale pixel in one tick does not carry over into the next.
        const auto partial = peer().shown().createCopy();
        view().repaint();
        view().startButton.repaint();
        peer().performAnyPendingRepaintsNow();
        const auto d = compare (partial, peer().shown());
        EXPECT_EQ (d.pixels, 0) << where << ": " << d.pixels << " pixels differ within " << d.box.toString();
    }

    // The breathing circle's phase, 0.65 radians per second.
    void setPhase (double radians) { now = radians / 0.00065; }

    testing_support::TemporaryHome home;
    MobileRoot* root = nullptr;
    std::unique_ptr<testing_support::OffscreenWindow> window;
    double now = 0.0;
};

// begin runs once before the ticks; the status text is compared after the last tick, the pixels
// after every one.
struct Scene
{
    const char* name;
    std::function<void()> begin;
    int ticks;
    const char* statusLineAfter;
};

TEST_F (ScreenRepaint, EveryTickShowsWhatAWholeRepaintShows)
{
    testing_support::FakeOutputDevice* device = nullptr;
    const Scene scenes[] = {
        { "idle without a device", [] {}, 3, "Audio is unavailable" },
        { "a device opens", [&] {
              if (device == nullptr)
                  device = testing_support::openFakeOutput (view().getDeviceManager());
              else
                  view().getDeviceManager().restartLastAudioDevice();
          }, 3, "Ready when you are" },
        { "playing through a minute and a breath's peak", [this] {
              engine().minutes.store (10);
              engine().elapsedSeconds.store (58.5);
              engine().status.store (1);
              setPhase (juce::MathConstants<double>::halfPi - 1.0);
          }, 60, "8:59 remaining" },
        { "a slider moves while playing", [this] { slider ("Volume").setValue (73.0, juce::sendNotificationSync); }, 3, "8:59 remaining" },
        { "scrolled to the end while breathing", [this] { viewport().setViewPosition (0, 1000); }, 20, "8:58 remaining" },
        { "scrolled back", [this] { viewport().setViewPosition (0, 0); }, 5, "8:58 remaining" },
        { "Stop: fading", [this] { engine().status.store (2); }, 5, "Fading gently..." },
        { "complete", [this] { engine().status.store (3); }, 3, "Your session is complete" },
        { "idle", [this] { engine().status.store (0); }, 3, "Ready when you are" },
        { "no time limit, through a breath's trough", [this] {
              engine().minutes.store (0);
              engine().status.store (1);
              setPhase (3.0 * juce::MathConstants<double>::halfPi - 0.6);
          }, 30, "Take your time" },
        { "the device is lost while playing", [this] {
              engine().minutes.store (20);
              engine().elapsedSeconds.store (299.0);
              view().getDeviceManager().closeAudioDevice();
          }, 10, "15:01 remaining" },
        { "two amounts change at once", [this] {
              slider ("Reverb").setValue (5.0, juce::sendNotificationSync);
              slider ("Delay").setValue (100.0, juce::sendNotificationSync);
          }, 2, "15:01 remaining" },
        { "the device returns: the session it ended is told", [this] {
              view().getDeviceManager().restartLastAudioDevice();
          }, 3, "Session ended: speakers lost" },
        { "a new session", [this] { engine().status.store (1); }, 3, "20:00 remaining" },
        { "stopped, then the device closed while idle", [this] {
              engine().status.store (0);
              tick();
              view().getDeviceManager().closeAudioDevice();
          }, 3, "Audio is unavailable" },
    };

    for (const auto size : { juce::Point<int> (390, 780), juce::Point<int> (1000, 900) })
    {
        window->setSize (size.x, size.y);
        engine().status.store (0);
        peer().performAnyPendingRepaintsNow();
        for (const auto& scene : scenes)
        {
            scene.begin();
            for (int i = 0; i < scene.ticks; ++i)
            {
                tick();
                expectWhole (juce::String (size.x) + " x " + juce::String (size.y) + ", " + scene.name + ", tick "
                             + juce::String (i));
            }
            EXPECT_EQ (statusLine().getText(), scene.statusLineAfter) << scene.name;
        }
    }
}

TEST_F (ScreenRepaint, ATickRepaintsOnlyWhatItCanHaveChanged)
{
    const auto windowArea = peer().getBounds().withZeroOrigin();
    auto paintedArea = [this] {
        int area = 0;
        for (const auto& r : peer().lastPainted())
            area += r.getWidth() * r.getHeight();
        return area;
    };

    testing_support::openFakeOutput (view().getDeviceManager());
    tick();
    for (int i = 0; i < 5; ++i)
    {
        tick();
        EXPECT_TRUE (peer().lastPainted().isEmpty()) << "idle, nothing differs: " << peer().lastPainted().getBounds().toString();
    }

    // Without a limit the status text stays the same while playing, which leaves the breathing
    // circle as the thing that moves. The tick below is not measured, as it also changes the
    // button and the text.
    engine().minutes.store (0);
    engine().status.store (1);
    tick();
    for (int i = 0; i < 5; ++i)
    {
        tick();
        EXPECT_FALSE (peer().lastPainted().isEmpty());
        // The painted area must stay under a twentieth of the window: for 390 by 780 that is less
        // than 15210 pixels.
        EXPECT_LT (paintedArea() * 20, windowArea.getWidth() * windowArea.getHeight())
            << "breathing repaints the circle, not the window: " << peer().lastPainted().getBounds().toString();
    }
}

TEST_F (ScreenRepaint, NothingIsPaintedWhileMinimisedAndTheWindowIsCurrentWhenRestored)
{
    testing_support::openFakeOutput (view().getDeviceManager());
    engine().minutes.store (10);
    engine().status.store (1);
    setPhase (0.0);
    for (int i = 0; i < 3; ++i)
        tick();
    ASSERT_EQ (statusLine().getText(), "10:00 remaining");

    peer().setMinimised (true);
    ASSERT_FALSE (view().isShowing());
    // After 20 of these ticks the elapsed time is 1.15 s, which would read 9:59, and then the
    // session completes; the label must follow neither while hidden.
    for (int i = 0; i < 40; ++i)
    {
        if (i == 20)
            engine().status.store (3);
        tick();
        EXPECT_TRUE (peer().lastPainted().isEmpty()) << "tick " << i << " painted " << peer().lastPainted().getBounds().toString();
    }
    EXPECT_EQ (statusLine().getText(), "10:00 remaining") << "nothing changes on a screen no one sees";

    // Restored, before any further tick.
    now += 20.0;
    // Restoring must itself refresh the screen, since no timer callback runs before the checks
    // that follow.
    peer().setMinimised (false);
    EXPECT_EQ (statusLine().getText(), "Your session is complete");
    EXPECT_EQ (view().startButton.getButtonText(), "Start");
    peer().performAnyPendingRepaintsNow();
    expectWhole ("restored");

    tick();
    expectWhole ("the first tick after");
}

TEST_F (ScreenRepaint, AWindowRestoredWithoutComingToTheFrontIsCurrentWithinASecond)
{
    testing_support::openFakeOutput (view().getDeviceManager());
    engine().minutes.store (0);
    engine().status.store (1);
    tick();

    peer().setMinimised (true);
    for (int i = 0; i < 30; ++i)
    {
        if (i == 10)
            engine().status.store (3);
        tick();
        EXPECT_TRUE (peer().lastPainted().isEmpty()) << "minimised, tick " << i;
    }

    // Here the refresh has to come from the ticks: the loop allows 20 of them, 20 x 50 ms = 1 s,
    // and ends early once the text is current.
    peer().restoreUnannounced();
    int ticks = 0;
    do
        tick();
    while (++ticks < 20 && statusLine().getText() != "Your session is complete");
    EXPECT_EQ (statusLine().getText(), "Your session is complete") << "still stale " << ticks << " ticks after";
    expectWhole ("restored");
}
} // namespace
