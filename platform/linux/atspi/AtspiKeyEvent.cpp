#include "platform/linux/atspi/AtspiKeyEvent.h"

#include <atspi/atspi-constants.h>

namespace
{
// X's modifier bits, which a screen reader's key bindings are written in.
constexpr int shiftMask = 1 << 0;
constexpr int controlMask = 1 << 2;
constexpr int altMask = 1 << 3;
} // namespace

uint32_t AtspiKeyEvent::keysymOf (const juce::KeyPress& key)
{
    // The framework keeps the low byte of a function key's symbol (0xffXX), and marks with a
    // high bit those whose low byte could be taken for a character; Tab, Return, Escape and
    // BackSpace keep their low byte unmarked.
    const int code = key.getKeyCode();
    const int markedFunctionKey = juce::KeyPress::upKey & ~0xff;
    if ((code & markedFunctionKey) != 0 || code < 0x20 || code == 0x7f)
        return 0xff00u | (uint32_t) (code & 0xff);

    const auto character = key.getTextCharacter() >= 0x20 ? key.getTextCharacter() : (juce::juce_wchar) code;
    return character < 0x100 ? (uint32_t) character : 0x01000000u | (uint32_t) character;
}

AtspiKeyEvent AtspiKeyEvent::from (const juce::KeyPress& key, bool pressed, X11Keyboard& keyboard)
{
    AtspiKeyEvent event;
    event.type = pressed ? ATSPI_KEY_PRESSED_EVENT : ATSPI_KEY_RELEASED_EVENT;
    const auto keysym = keysymOf (key);
    event.keysym = (int32_t) keysym;
    event.keycode = (int16_t) keyboard.keycodeOf (keysym);

    const auto mods = key.getModifiers();
    event.modifiers = (int16_t) ((mods.isShiftDown() ? shiftMask : 0) | (mods.isCtrlDown() ? controlMask : 0)
                                 | (mods.isAltDown() ? altMask : 0));
    event.timestamp = (int32_t) juce::Time::getMillisecondCounter();

    const auto character = key.getTextCharacter();
    event.isText = character >= 0x20 && character != 0x7f && ! mods.isCtrlDown() && ! mods.isAltDown();
    if (event.isText)
        event.text = juce::String::charToString (character).toStdString();
    else
        event.text = X11Keyboard::nameOf (keysym);
    return event;
}
