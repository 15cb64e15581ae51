#pragma once

#include "engine/SessionChoices.h"
#include "engine/SessionSound.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>

// Where everything of the session screen sits at one width: the controls that the screen
// places and the texts and circle that its painting draws around them (the end-to-end scripts
// click and read them there too). Below 600 everything fills a column 24 from
// either side; from 600 on most of it keeps to a centred column at most 720 wide.
struct ScreenLayout
{
    static_assert (sessionSoundCount == 3, "the wide layout puts the sounds in thirds of the column");

    // The screen's own size, a phone's, until the root that holds it gives it the column's.
    static constexpr int phoneWidth = 390;
    static constexpr int phoneHeight = 820;

    explicit ScreenLayout (int w)
        : narrow (w < 600),
          column (std::min (w - 48, 720)),
          left ((w - column) / 2)
    {
        title = { 24, 22, w - 48, 42 };
        subtitle = { 24, 65, w - 48, 28 };

        if (narrow)
        {
            const int width = w - 48;
            for (int i = 0; i < sessionSoundCount; ++i)
                soundButtons[i] = { 24, 258 + 56 * i, width, 48 };
            sliders[0] = { 24, 466, width, 44 };
            sliders[1] = { 24, 566, width, 44 };
            sliders[2] = { 24, 656, width, 44 };
            lengthBox = { 24, 744, width, 48 };
            startButton = { 24, 638, width, 60 };
            speakersButton = { 24, 798, width, 32 };
            statusLabel = { 24, 194, width, 34 };

            circleCentre = { (float) w / 2.0f, 141.0f };
            chooseSound = { 24, 228, w - 48, 26 };
            const int rows[] = { 432, 534, 624 };
            for (int i = 0; i < sessionAmountCount; ++i)
            {
                headings[i] = { 24, rows[i], 100, 30 };
                values[i] = { w - 100, rows[i], 76, 30 };
            }
            quiet = { 24, 509, 64, 24 };
            louder = { w - 92, 509, 68, 24 };
            lengthHeading = { 24, 710, w - 48, 30 };
        }
        else
        {
            const int third = column / 3;
            for (int i = 0; i < sessionSoundCount; ++i)
                soundButtons[i] = { left + i * third, 290, third - 12, 54 };
            sliders[0] = { left + 90, 390, column - 180, 44 };
            sliders[1] = { left + 90, 472, column - 180, 44 };
            sliders[2] = { left + 90, 546, column - 180, 44 };
            lengthBox = { left + column / 2, 632, column / 2, 50 };
            startButton = { w / 2 - 152, 562, 304, 64 };
            speakersButton = { w / 2 - 135, 710, 270, 36 };
            statusLabel = { left, 220, column, 34 };

            circleCentre = { (float) w / 2.0f, 158.0f };
            chooseSound = { 24, 258, w - 48, 26 };
            const int rows[] = { 356, 440, 514 };
            for (int i = 0; i < sessionAmountCount; ++i)
            {
                headings[i] = { left, rows[i], 100, 30 };
                values[i] = { left + column - 76, rows[i], 76, 30 };
            }
            quiet = { left + 90, 432, 64, 24 };
            louder = { left + column - 158, 432, 68, 24 };
            lengthHeading = { left, 632, column / 2, 30 };
        }

        // The halo at its widest: the pixels that its anti-aliased rim touches lie within.
        const float reach = maxRadius + haloWidth;
        breathingArea = juce::Rectangle<float> (circleCentre.x - reach, circleCentre.y - reach, 2.0f * reach, 2.0f * reach)
                            .getSmallestIntegerContainer();
    }

    static constexpr float restRadius = 35.0f;
    static constexpr float maxRadius = 42.0f;
    static constexpr float haloWidth = 12.0f;

    const bool narrow;
    const int column;
    const int left;

    // Volume, reverb and delay, in this order, for the sliders and their texts.
    juce::Rectangle<int> soundButtons[sessionSoundCount], sliders[sessionAmountCount], lengthBox, startButton, speakersButton, statusLabel;
    juce::Rectangle<int> title, subtitle, chooseSound, headings[sessionAmountCount], values[sessionAmountCount], quiet, louder, lengthHeading;
    juce::Point<float> circleCentre;
    juce::Rectangle<int> breathingArea;
};
