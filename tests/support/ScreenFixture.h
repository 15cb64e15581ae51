#pragma once

#include "support/FakeOutputDevice.h"
#include "support/GuiFixture.h"
#include "support/TemporaryHome.h"
#include "ui/SerovinView.h"

#include <functional>
#include <memory>
#include <stdexcept>

namespace testing_support
{
// A session screen built headless in its own HOME. Headless, the device manager finds no
// output; `openDevice` gives it the fake one.
class ScreenFixture : public GuiFixture
{
protected:
    SerovinView& screen()
    {
        if (view == nullptr)
            view = std::make_unique<SerovinView>();
        return *view;
    }

    void closeScreen() { view = nullptr; }

    SerovinEngine& engine() { return screen().getAudioEngine(); }

    FakeOutputDevice& openDevice()
    {
        auto* device = openFakeOutput (screen().getDeviceManager());
        EXPECT_NE (device, nullptr);
        return *device;
    }

    // The screen's child of type T that `matches` picks; fails the test if there is none.
    template <typename T>
    T& child (const std::function<bool (T&)>& matches)
    {
        for (auto* c : screen().getChildren())
            if (auto* typed = dynamic_cast<T*> (c); typed != nullptr && matches (*typed))
                return *typed;
        throw std::runtime_error ("the screen has no such child");
    }

    juce::TextButton& button (const juce::String& text)
    {
        return child<juce::TextButton> ([&] (juce::TextButton& b) { return b.getButtonText() == text; });
    }

    template <typename T>
    T& named (const juce::String& name)
    {
        return child<T> ([&] (T& c) { return c.getName() == name; });
    }

    juce::Label& statusLabel()
    {
        return child<juce::Label> ([] (juce::Label&) { return true; });
    }

    // Runs the message loop until `done` holds or a generous limit passes.
    static bool pumpUntil (const std::function<bool()>& done)
    {
        for (int i = 0; i < 200 && ! done(); ++i)
            pump (10);
        return done();
    }

    TemporaryHome home;
    std::unique_ptr<SerovinView> view;
};
} // namespace testing_support
