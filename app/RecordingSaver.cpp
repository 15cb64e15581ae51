#include "app/RecordingSaver.h"

#include "engine/SessionChoices.h"
#include "engine/SessionSound.h"
#include "recording/PendingFile.h"

#include <cmath>

namespace
{
const juce::String menuItem ("Save a recording...");

// The screen keeps an amount as a float fraction; the command line takes the percentage
// with the fewest decimals that gives back the same float, a whole number for the slider's
// own steps.
double percentOf (float fraction)
{
    // Tries up to nine decimals. If amountPercent gives 12.5, the first pass tries 13, which does
    // not convert back to the same float, and the second finds 12.5 at scale 10. When no pass
    // matches, the unrounded percentage is returned.
    for (double scale = 1.0; scale <= 1.0e9; scale *= 10.0)
    {
        const double percent = std::round (amountPercent ((double) fraction) * scale) / scale;
        if (amountFractionFloat (percent) == fraction)
            return percent;
    }
    return amountPercent ((double) fraction);
}

juce::File defaultFolder()
{
    const auto music = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    return music.isDirectory() ? music : juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}
} // namespace

class RecordingSaver::Job : public juce::ThreadWithProgressWindow
{
public:
    // The two flags show the progress bar and the Cancel button; 10000 is how many milliseconds a
    // cancel waits for the thread to end.
    Job (RecordingSaver& s, const RecordingRequest& r)
        : juce::ThreadWithProgressWindow ("Saving a recording", true, true, 10000, "Cancel", &s.window),
          saver (s),
          request (r)
    {
        setStatusMessage ("Saving \"" + request.output.getFileName() + "\"");
    }

    // The render reads the request and writes the outcome until it has stopped: it stops here,
    // before they go, not in the base class's destructor after them (a quit while it saves).
    ~Job() override { stopThread (10000); }

    void run() override
    {
        RenderSummary summary;
        outcome = SessionRecorder::record (
            request,
            [this] (double done, double expected) {
                setProgress (expected > 0.0 ? done / expected : 0.0);
                return ! threadShouldExit();
            },
            summary, error);
        if (outcome != SessionRecorder::Outcome::failed)
            error.clear();
    }

    void threadComplete (bool) override
    {
        // Called on the message thread; the saver deletes this job.
        saver.finished (outcome, error);
    }

private:
    RecordingSaver& saver;
    RecordingRequest request;
    SessionRecorder::Outcome outcome = SessionRecorder::Outcome::failed;
    // What is said when the thread never runs: the system would start no more.
    juce::String error { "no thread could be started to save it" };
};

RecordingSaver::RecordingSaver (juce::Component& w, const SerovinEngine& c)
    : window (w), choices (c)
{
    window.addKeyListener (this);
    window.addMouseListener (this, true);
}

RecordingSaver::~RecordingSaver()
{
    // The job goes first: its thread must end while the window and the saver it refers to still
    // exist.
    job = nullptr;
    window.removeMouseListener (this);
    window.removeKeyListener (this);
}

RecordingRequest RecordingSaver::requestFor (const SerovinEngine& engine, const juce::File& target)
{
    RecordingRequest request;
    // An index outside the list is moved to its nearest end, so -1 becomes 0.
    request.plan.sound = juce::jlimit (0, (int) sessionSoundCount - 1, (int) engine.sound.load());
    request.plan.minutes = std::max (0, (int) engine.minutes.load());
    request.plan.volume = percentOf (engine.volume.load());
    request.plan.reverb = percentOf (engine.reverb.load());
    request.plan.delay = percentOf (engine.delay.load());
    // Zero minutes, which is also what a negative value became above, means no time limit; a file
    // needs an end, so the plan gets 3600 seconds.
    if (request.plan.minutes == 0)
        request.plan.seconds = noLimitSeconds;
    request.output = target;
    // The format follows from the file name's ending; save checks it for null before it starts a
    // job.
    request.format = RecordingFormat::forFile (target.getFileName());
    return request;
}

juce::String RecordingSaver::refusalFor (const RecordingRequest& request)
{
    if (auto refusal = SessionRecorder::checkTargets (request, {}); refusal.isNotEmpty())
        return refusal;
    return PendingFile::check (request.output);
}

bool RecordingSaver::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    if (key == juce::KeyPress ('s', juce::ModifierKeys::commandModifier, 0))
    {
        chooseFile();
        return true;
    }
    return false;
}

void RecordingSaver::mouseDown (const juce::MouseEvent& event)
{
    if (! event.mods.isPopupMenu())
        return;
    juce::PopupMenu menu;
    menu.addItem (menuItem, [this] { chooseFile(); });
    menu.showMenuAsync (juce::PopupMenu::Options().withMousePosition());
}

void RecordingSaver::chooseFile()
{
    if (isSaving() || chooser != nullptr || desktopChooser != nullptr)
        return;

    const auto suggestion = requestFor (choices, {}).title() + ".flac";
    // The desktop's own chooser first, as its other programs show it.
    DesktopSaveChooser::Question question;
    if (auto* peer = window.getPeer())
        question.parentWindow = (unsigned long) reinterpret_cast<uintptr_t> (peer->getNativeHandle());
    question.title = "Save a recording";
    question.suggestedName = suggestion.toStdString();
    question.folder = defaultFolder().getFullPathName().toStdString();
    for (const auto& format : RecordingFormat::all())
        question.filters.push_back ({ format.title, { std::string ("*.") + format.name } });

    desktopChooser = DesktopSaveChooser::ask (question, [this, suggestion] (DesktopSaveChooser::Outcome outcome, const std::string& path) {
        desktopChooser = nullptr;
        if (outcome == DesktopSaveChooser::Outcome::chosen)
            save (juce::File (juce::String::fromUTF8 (path.c_str())));
        else if (outcome == DesktopSaveChooser::Outcome::unavailable)
            chooseInWindow (suggestion);
    });
}

void RecordingSaver::chooseInWindow (const juce::String& suggestion)
{
    // Drawn by the program itself: a desktop without a portal may have no chooser that a
    // program can ask for.
    chooser = std::make_unique<SaveChooserWindow> ("Save a recording", defaultFolder().getChildFile (suggestion),
                                                   RecordingFormat::names ("*.").replace (", ", ";"));
    // Shown once the caller has returned: a menu that asked for it closes first, and a window
    // that goes modal while the menu still is was seen to be dismissed with it.
    juce::MessageManager::callAsync ([safe = juce::WeakReference<RecordingSaver> (this)] {
        if (safe == nullptr || safe->chooser == nullptr)
            return;
        safe->chooser->open (safe->window, [safe] (const juce::File& chosen) {
            // The chooser is still inside its own callback: let it return before it goes.
            juce::MessageManager::callAsync ([safe, chosen] {
                if (safe == nullptr)
                    return;
                safe->chooser = nullptr;
                if (chosen != juce::File())
                    safe->save (chosen);
            });
        });
    });
}

void RecordingSaver::save (const juce::File& chosen)
{
    if (isSaving())
        return;

    auto target = chosen;
    if (! target.getFileName().containsChar ('.'))
        target = target.withFileExtension ("flac");

    auto request = requestFor (choices, target);
    if (request.format == nullptr)
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Save a recording",
                                                "A recording is saved as " + RecordingFormat::names (".") + ": \""
                                                    + target.getFileName() + "\" names none of them.");
        return;
    }

    // A target that cannot be written is said at once, not after the whole render.
    if (const auto refusal = refusalFor (request); refusal.isNotEmpty())
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Save a recording",
                                                "The recording could not be saved: " + refusal);
        return;
    }

    job = std::make_unique<Job> (*this, request);
    job->launchThread (juce::Thread::Priority::low);
}

SessionMessage RecordingSaver::announcementFor (SessionRecorder::Outcome outcome)
{
    switch (outcome)
    {
        case SessionRecorder::Outcome::written:   return SessionMessage::recordingSaved;
        case SessionRecorder::Outcome::cancelled: return SessionMessage::recordingCancelled;
        case SessionRecorder::Outcome::failed:    return SessionMessage::recordingFailed;
    }
    return SessionMessage::recordingFailed;
}

void RecordingSaver::finished (SessionRecorder::Outcome outcome, const juce::String& error)
{
    // The job is still inside its own callback: let it return before it goes.
    juce::MessageManager::callAsync ([safe = juce::WeakReference<RecordingSaver> (this), outcome, error] {
        if (safe == nullptr)
            return;
        safe->job = nullptr;
        if (safe->onSaveEnded)
            safe->onSaveEnded (announcementFor (outcome));
        if (error.isNotEmpty())
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Save a recording",
                                                    "The recording could not be saved: " + error);
    });
}
