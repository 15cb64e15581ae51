#pragma once

#include <juce_graphics/juce_graphics.h>

// The program's colours, a warm off-white with deep and muted greens: the window, the screen,
// its look-and-feel, the focus outline and the session picture all draw with these.
namespace Palette
{
inline juce::Colour background() { return juce::Colour (0xFFF5F3EB); }
inline juce::Colour heading() { return juce::Colour (0xFF234B43); }
inline juce::Colour secondary() { return juce::Colour (0xFF556A60); }
// The deep green of the start button, a chosen sound, the sliders and the focus outline.
inline juce::Colour accent() { return juce::Colour (0xFF32695E); }
inline juce::Colour white() { return juce::Colour (0xFFFFFFFF); }
inline juce::Colour controlText() { return juce::Colour (0xFF244D44); }
inline juce::Colour button() { return juce::Colour (0xFFE1E8E0); }
inline juce::Colour sliderTrack() { return juce::Colour (0xFFD9DFD5); }
inline juce::Colour outline() { return juce::Colour (0xFFCCD8CE); }
// The breathing circle: its halo and its core.
inline juce::Colour halo() { return juce::Colour (0xFFDFE8DD); }
inline juce::Colour core() { return juce::Colour (0xFFAEC9B6); }
// The session picture's own: the peak level and the grid.
inline juce::Colour peak() { return juce::Colour (0xFFB4C9B9); }
inline juce::Colour grid() { return juce::Colour (0xFFE3E4DA); }
} // namespace Palette
