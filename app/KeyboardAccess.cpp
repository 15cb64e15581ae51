#include "app/KeyboardAccess.h"

namespace
{
// A section heading sits above each control; it scrolls into view with the control, and
// so does the focus outline around it.
constexpr int headingRoom = 40;
constexpr int outlineRoom = 8;
} // namespace

KeyboardAccess::KeyboardAccess (juce::Component& windowToServe, juce::Button& start, std::function<void()> quitApplication)
    : window (windowToServe),
      startButton (start),
      quit (std::move (quitApplication))
{
    prepareControls (window);
    startButton.setTooltip ("Starts or stops the session. Shortcut: Space");
    window.addKeyListener (this);
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

KeyboardAccess::~KeyboardAccess()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    window.removeKeyListener (this);
}

void KeyboardAccess::prepareControls (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        // Sliders are left out of the focus order by default; here each is moved with the
        // arrow keys once it has the focus.
        if (auto* slider = dynamic_cast<juce::Slider*> (child))
            slider->setWantsKeyboardFocus (true);

        // The scrolling column is no stop of its own: a control scrolls into view as it gets
        // the focus, and the arrow keys that a focused button leaves unused still scroll.
        if (auto* viewport = dynamic_cast<juce::Viewport*> (child))
            viewport->setWantsKeyboardFocus (false);

        prepareControls (*child);
    }
}

bool KeyboardAccess::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    outline.noteKey();

    if (key == juce::KeyPress ('q', juce::ModifierKeys::commandModifier, 0))
    {
        quit();
        return true;
    }

    // A focused drop-down list opens as GTK's do: Alt+Down or Space (the list takes Return
    // itself). Its own Down only moves the choice.
    if (auto* box = dynamic_cast<juce::ComboBox*> (juce::Component::getCurrentlyFocusedComponent());
        box != nullptr && window.isParentOf (box)
        && (key == juce::KeyPress (juce::KeyPress::downKey, juce::ModifierKeys::altModifier, 0)
            || key == juce::KeyPress (juce::KeyPress::spaceKey)))
    {
        if (! box->isPopupActive())
            box->showPopup();
        return true;
    }

    if (key == juce::KeyPress (juce::KeyPress::spaceKey))
    {
        // A held key repeats; the session is started or stopped once per press.
        if (! spaceHeld)
        {
            spaceHeld = true;
            startButton.triggerClick();
        }
        return true;
    }

    if (key.isKeyCode (juce::KeyPress::tabKey))
    {
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        if (focused == nullptr || focused == &window)
            return focusFirstControl (key.getModifiers().isShiftDown());
    }

    return false;
}

bool KeyboardAccess::keyStateChanged (bool, juce::Component*)
{
    if (! juce::KeyPress::isKeyCurrentlyDown (juce::KeyPress::spaceKey))
        spaceHeld = false;
    return false;
}

bool KeyboardAccess::focusFirstControl (bool backwards)
{
    auto traverser = window.createKeyboardFocusTraverser();
    if (traverser == nullptr)
        return false;

    const auto controls = traverser->getAllComponents (&window);
    if (controls.empty())
        return false;

    (backwards ? controls.back() : controls.front())->grabKeyboardFocus();
    return true;
}

void KeyboardAccess::globalFocusChanged (juce::Component* focused)
{
    const auto inWindow = focused != nullptr && window.isParentOf (focused);
    if (inWindow)
        scrollIntoView (*focused);
    if (inWindow)
        outline.follow (*focused);
    else
        outline.clear();
}

void KeyboardAccess::scrollIntoView (juce::Component& focused)
{
    auto* viewport = focused.findParentComponentOfClass<juce::Viewport>();
    auto* content = viewport != nullptr ? viewport->getViewedComponent() : nullptr;
    if (content == nullptr || ! content->isParentOf (&focused))
        return;

    const auto area = content->getLocalArea (&focused, focused.getLocalBounds());
    const auto view = viewport->getViewArea();
    auto top = view.getY();
    if (area.getY() - headingRoom < top)
        top = area.getY() - headingRoom;
    else if (area.getBottom() + outlineRoom > view.getBottom())
        top = area.getBottom() + outlineRoom - view.getHeight();
    viewport->setViewPosition (view.getX(), juce::jmax (0, top));
}
