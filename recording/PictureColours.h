#pragma once

#include <juce_graphics/juce_graphics.h>

// The colours a session picture shares with the window, a warm off-white with deep and muted
// greens, and its own for the levels and the grid. Kept with the picture, which the renderer
// draws without a window; the window's palette (ui/Palette.h) takes the shared ones from here.
namespace PictureColours
{
inline juce::Colour background() { return juce::Colour (0xFFF5F3EB); }
inline juce::Colour heading() { return juce::Colour (0xFF234B43); }
inline juce::Colour secondary() { return juce::Colour (0xFF556A60); }
// The deep green of the start button, a chosen sound, the sliders and the focus outline.
inline juce::Colour accent() { return juce::Colour (0xFF32695E); }
// The breathing circle's core, which the picture's impacts fade from.
inline juce::Colour core() { return juce::Colour (0xFFAEC9B6); }
// The picture's own: the peak level and the grid.
inline juce::Colour peak() { return juce::Colour (0xFFB4C9B9); }
inline juce::Colour grid() { return juce::Colour (0xFFE3E4DA); }
} // namespace PictureColours
