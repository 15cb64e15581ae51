#pragma once

#include "recording/PendingFile.h"
#include "recording/SessionAnalysis.h"
#include "recording/SessionRecorder.h"

#include <juce_graphics/juce_graphics.h>

// A picture of a rendered session, read at a glance: a heading with its settings, the
// impacts over time (note up, each a mark whose tail shows its decay), the loudness over
// time (RMS and peak in dBFS) and a spectrogram on a log frequency scale. Drawn with the
// framework's software renderer, so it needs no display.
class SessionPicture
{
public:
    static constexpr int width = 1600;
    static constexpr int height = 1000;
    // One analysis column per pixel across the plots.
    static constexpr int plotLeft = 96;
    static constexpr int plotWidth = width - plotLeft - 48;

    static const juce::Colour background, markColour, peakColour, rmsColour;

    SessionPicture (const SessionAnalysis& analysis, const RecordingRequest& request, const RenderSummary& summary);

    juce::Image draw() const;
    // Into a file that takes its target's place when committed.
    bool writePng (PendingFile& file, juce::String& error) const;

    // Where things are drawn, for whoever reads the picture back.
    juce::Rectangle<int> impactArea() const noexcept;
    juce::Rectangle<int> loudnessArea() const noexcept;
    juce::Rectangle<int> spectrumArea() const noexcept;
    juce::Point<float> impactPoint (double seconds, int note) const noexcept;
    float timeX (double seconds) const noexcept;
    float loudnessY (double decibels) const noexcept;
    float frequencyY (double hz) const noexcept;

private:
    void drawHeading (juce::Graphics& g) const;
    void drawTimeAxis (juce::Graphics& g, juce::Rectangle<int> area, bool labelled) const;
    void drawImpacts (juce::Graphics& g) const;
    void drawLoudness (juce::Graphics& g) const;
    void drawSpectrum (juce::Graphics& g) const;
    float noteY (int note) const noexcept;

    const SessionAnalysis& analysis;
    juce::String title, details;
    double duration;
    int lowNote, highNote;
};
