#pragma once

#include "engine/SerovinEngine.h"
#include "platform/DesktopSaveChooser.h"
#include "recording/SessionRecorder.h"
#include "session/SessionMessage.h"
#include "ui/SaveChooserWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// Saving a recording from the window: Ctrl+S, or "Save a recording..." in the menu that a
// right click anywhere on the screen opens. It asks for a file, then renders the screen's
// current choices with an engine of its own in a background thread, behind a progress
// window with Cancel, so the session that plays goes on undisturbed. The file is the one
// tessel-render makes with the same options.
class RecordingSaver : public juce::KeyListener, private juce::MouseListener
{
public:
    RecordingSaver (juce::Component& window, const SerovinEngine& choices);
    ~RecordingSaver() override;

    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;

    // Asks for a file and saves to it; does nothing while a recording is being saved.
    void chooseFile();
    void save (const juce::File& target);
    bool isSaving() const noexcept { return job != nullptr; }

    // The choices of the screen as a recording: "No time limit" records an hour.
    static RecordingRequest requestFor (const SerovinEngine& choices, const juce::File& target);

    // Why the request's file cannot be written, found before any work; empty when it can.
    static juce::String refusalFor (const RecordingRequest& request);

    static constexpr double noLimitSeconds = 60.0 * 60.0;

    // What a screen reader is told once a save has ended and its progress window is gone.
    static SessionMessage announcementFor (SessionRecorder::Outcome outcome);

    // Told the end of every save that rendered, on the message thread.
    std::function<void (SessionMessage)> onSaveEnded;

private:
    class Job;

    void mouseDown (const juce::MouseEvent& event) override;
    // The program's own chooser, where the desktop has none.
    void chooseInWindow (const juce::String& suggestion);
    void finished (SessionRecorder::Outcome outcome, const juce::String& error);

    juce::Component& window;
    const SerovinEngine& choices;
    std::unique_ptr<DesktopSaveChooser> desktopChooser;
    std::unique_ptr<SaveChooserWindow> chooser;
    std::unique_ptr<Job> job;

    JUCE_DECLARE_WEAK_REFERENCEABLE (RecordingSaver)
};
