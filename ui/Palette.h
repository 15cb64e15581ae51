#pragma once

#include "recording/PictureColours.h"

#include <juce_graphics/juce_graphics.h>

// The program's colours: the window, the screen, its look-and-feel and the focus outline draw
// with these. Those the session picture draws with too are the picture's.
namespace Palette
{
using PictureColours::accent;
using PictureColours::background;
using PictureColours::core;
using PictureColours::heading;
using PictureColours::secondary;
inline juce::Colour white() { return juce::Colour (0xFFFFFFFF); }
inline juce::Colour controlText() { return juce::Colour (0xFF244D44); }
inline juce::Colour button() { return juce::Colour (0xFFE1E8E0); }
inline juce::Colour sliderTrack() { return juce::Colour (0xFFD9DFD5); }
inline juce::Colour outline() { return juce::Colour (0xFFCCD8CE); }
// The breathing circle's halo, around its core.
inline juce::Colour halo() { return juce::Colour (0xFFDFE8DD); }
} // namespace Palette
