#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <vector>

// What a picture of a session shows, gathered while it renders: every impact, and the
// loudness and spectrum of the output in a fixed number of columns across the session.
class SessionAnalysis
{
public:
    struct Impact
    {
        double seconds;
        int note;
        double decaySeconds;
    };

    struct Level
    {
        float peak, rms; // linear, over all channels
    };

    static constexpr int spectrumRows = 240;
    static constexpr double lowestHz = 30.0;

    // The columns divide the session's expected length; a longer render adds columns.
    SessionAnalysis (double sampleRate, int channels, double expectedSeconds, int columnCount);

    void addImpact (long long sample, int note, double decaySeconds);
    void add (const juce::AudioBuffer<float>& block, int numSamples);
    void finish(); // closes the last, partial column

    const std::vector<Impact>& impacts() const noexcept { return impactList; }
    const std::vector<Level>& levels() const noexcept { return levelList; }
    int columnCount() const noexcept { return (int) levelList.size(); }
    double secondsPerColumn() const noexcept { return (double) hop / rate; }
    double seconds() const noexcept { return (double) samples / rate; }
    double sampleRate() const noexcept { return rate; }
    double highestHz() const noexcept { return std::min (16000.0, rate / 2.0); }
    double rowHz (double row) const noexcept; // the lower edge of a row; row spectrumRows is the top

    // dBFS of the strongest partial in a row of a column.
    float spectrum (int column, int row) const noexcept { return spectrumDb[(size_t) column * spectrumRows + (size_t) row]; }

private:
    void closeColumn();

    double rate;
    int channels;
    long long hop;
    juce::dsp::FFT fft;
    int fftSize;
    std::vector<float> window, history, transform;
    int historyWrite = 0;
    long long samples = 0, inColumn = 0;
    float columnPeak = 0.0f;
    double columnSquares = 0.0;
    std::vector<Impact> impactList;
    std::vector<Level> levelList;
    std::vector<float> spectrumDb;
};
