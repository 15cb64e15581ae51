#include "ui/SpeakerChooser.h"

#include "ui/Palette.h"

#include <functional>
#include <utility>

namespace
{
// The selector's captions as the framework writes them, and the program's plainer words,
// given to the framework's own translation of them.
const char* const plainWords = "\"Audio device type:\" = \"Sound system\"\n"
                               "\"Output:\" = \"Speakers\"\n"
                               "\"Device:\" = \"Speakers\"\n"
                               "\"Active output channels:\" = \"Channels\"\n"
                               "\"Show advanced settings...\" = \"More settings...\"\n"
                               "\"Sample rate:\" = \"Sample rate\"\n"
                               "\"Audio buffer size:\" = \"Buffer size\"\n"
                               "\"Plays a test tone\" = \"Plays a short tone on the speakers\"\n";

void forEachChild (juce::Component& parent, const std::function<void (juce::Component&)>& visit)
{
    for (auto* child : parent.getChildren())
    {
        visit (*child);
        forEachChild (*child, visit);
    }
}
} // namespace

SpeakerChooser::SpeakerChooser (juce::AudioDeviceManager& devices)
    : juce::AudioDeviceSelectorComponent (devices, 0, 0, 1, 2, false, false, true, true),
      deviceManager (devices)
{
    setLookAndFeel (&look);
    setTitle ("Speakers");
    nameControls();
    deviceManager.addChangeListener (&deviceChanges);
}

SpeakerChooser::~SpeakerChooser()
{
    deviceManager.removeChangeListener (&deviceChanges);
    outline.clear();
    setLookAndFeel (nullptr);
}

void SpeakerChooser::childBoundsChanged (juce::Component* child)
{
    juce::AudioDeviceSelectorComponent::childBoundsChanged (child);
    if (std::exchange (layingOut, true))
        return;
    resized();
    nameControls();
    layingOut = false;
}

void SpeakerChooser::DeviceChanges::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // After the selector's own answer to the same change, whichever hears it first.
    juce::Component::SafePointer<SpeakerChooser> self (&owner);
    juce::MessageManager::callAsync ([self] {
        if (self != nullptr)
            self->nameControls();
    });
}

void SpeakerChooser::nameControls()
{
    forEachChild (*this, [] (juce::Component& c)
    {
        // A list is named by the caption beside it, as a reader names a labelled control.
        if (auto* label = dynamic_cast<juce::Label*> (&c))
            if (auto* attached = label->getAttachedComponent())
                attached->setTitle (label->getText().trimCharactersAtEnd (":"));

        // The only list of ticks is the speakers' channels.
        if (auto* list = dynamic_cast<juce::ListBox*> (&c))
            list->setTitle ("Channels");

        // The framework names this button afresh, untranslated, each time it is pressed.
        if (auto* button = dynamic_cast<juce::TextButton*> (&c))
        {
            if (button->getButtonText() == "Hide advanced settings...")
                button->setButtonText ("Fewer settings");
            else if (button->getButtonText() == "Show advanced settings...")
                button->setButtonText ("More settings...");
        }

        if (auto* box = dynamic_cast<juce::ComboBox*> (&c))
            for (int i = 0; i < box->getNumItems(); ++i)
                if (box->getItemText (i).startsWith ("<<"))
                    box->changeItemText (box->getItemId (i), noSpeakers());
    });
}

void SpeakerChooser::prepare (juce::DialogWindow::LaunchOptions& options, juce::AudioDeviceManager& devices)
{
    if (juce::LocalisedStrings::getCurrentMappings() == nullptr)
        juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (plainWords, false));

    auto* chooser = new SpeakerChooser (devices);
    // Laid out, the selector fits its own height to the controls it shows.
    chooser->setSize (480, 320);

    options.content.setOwned (chooser);
    options.dialogTitle = "Choose speakers";
    options.dialogBackgroundColour = Palette::background();
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
}

juce::DialogWindow* SpeakerChooser::open (juce::AudioDeviceManager& devices)
{
    juce::DialogWindow::LaunchOptions options;
    prepare (options, devices);
    auto* dialog = options.launchAsync();
    if (dialog != nullptr)
    {
        // A dialog opens with its first control focused, as the desktop's do: the window
        // itself then passes the focus it gets on to that control.
        dialog->setWantsKeyboardFocus (false);
        dialog->grabKeyboardFocus();
    }
    return dialog;
}
