/*
 * Gathers a session's impacts, levels and spectra as its audio blocks arrive. add() mixes each
 * sample frame to mono into a ring of the latest fftSize samples and counts it into the open
 * column; after hop frames closeColumn() stores that column's level and spectrum and starts the
 * next. finish() has to follow the last block, or the samples of a partial column stay out of the
 * results.
 */
#include "recording/SessionAnalysis.h"

#include <cmath>

namespace
{
// About a sixth of a second of sound per spectrum: fine enough in frequency for the low
// notes, short enough for the sound's slow swells.
int fftOrderFor (double rate)
{
    // At 48000 Hz this is log2 (8000) = 12.97, rounded to order 13: 8192 samples, or 0.17 s. The
    // limits keep the transform between 512 and 32768 samples.
    return juce::jlimit (9, 15, (int) std::lround (std::log2 (rate / 6.0)));
}
} // namespace

SessionAnalysis::SessionAnalysis (double sampleRate, int channelCount, double expectedSeconds, int columnCount)
    : rate (sampleRate),
      channels (channelCount),
      hop (std::max<long long> (1, (long long) std::ceil (expectedSeconds * sampleRate / std::max (1, columnCount)))),
      fft (fftOrderFor (sampleRate)),
      fftSize (fft.getSize()),
      window ((size_t) fftSize),
      history ((size_t) fftSize),
      transform ((size_t) fftSize * 2)
{
    // false leaves the window unnormalised, which the division by fftSize / 4 in closeColumn()
    // relies on.
    juce::dsp::WindowingFunction<float>::fillWindowingTables (window.data(), (size_t) fftSize,
                                                              juce::dsp::WindowingFunction<float>::hann, false);
    levelList.reserve ((size_t) columnCount + 1);
    spectrumDb.reserve (((size_t) columnCount + 1) * spectrumRows);
}

double SessionAnalysis::rowHz (double row) const noexcept
{
    return lowestHz * std::pow (highestHz() / lowestHz, row / spectrumRows);
}

void SessionAnalysis::addImpact (long long sample, int note, double decaySeconds)
{
    impactList.push_back ({ (double) sample / rate, note, decaySeconds });
}

void SessionAnalysis::add (const juce::AudioBuffer<float>& block, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
    {
        float mono = 0.0f;
        for (int ch = 0; ch < channels; ++ch)
        {
            const float v = block.getSample (ch, i);
            mono += v;
            columnPeak = std::max (columnPeak, std::abs (v));
            columnSquares += (double) v * v;
        }
        history[(size_t) historyWrite] = mono / (float) channels;
        historyWrite = (historyWrite + 1) % fftSize;
        ++samples;
        if (++inColumn == hop)
            closeColumn();
    }
}

void SessionAnalysis::finish()
{
    if (inColumn > 0)
        closeColumn();
}

void SessionAnalysis::closeColumn()
{
    levelList.push_back ({ columnPeak, (float) std::sqrt (columnSquares / (double) (inColumn * channels)) });
    columnPeak = 0.0f;
    columnSquares = 0.0;
    inColumn = 0;

    // The spectrum of the latest fftSize samples, oldest first.
    std::fill (transform.begin(), transform.end(), 0.0f);
    // historyWrite is the next slot to be overwritten, so it holds the oldest sample. Until
    // fftSize samples have arrived, the transform's input begins with zeros.
    for (int k = 0; k < fftSize; ++k)
        transform[(size_t) k] = history[(size_t) ((historyWrite + k) % fftSize)] * window[(size_t) k];
    fft.performFrequencyOnlyForwardTransform (transform.data(), true);

    // A sine of amplitude A shows as A once the window's gain is taken out.
    const double fullScale = fftSize / 4.0;
    const double binHz = rate / fftSize;
    const int lastBin = fftSize / 2;
    for (int row = 0; row < spectrumRows; ++row)
    {
        // Low rows are narrower than a bin, so neighbours may share bins: at 48000 Hz row 0 reads
        // bins 5 and 6. Starting at bin 1 leaves out DC.
        const int from = juce::jlimit (1, lastBin, (int) std::floor (rowHz (row) / binHz));
        const int to = juce::jlimit (from, lastBin, (int) std::ceil (rowHz (row + 1) / binHz));
        float strongest = 0.0f;
        for (int bin = from; bin <= to; ++bin)
            strongest = std::max (strongest, transform[(size_t) bin]);
        // The floor of 1.0e-7 is -140 dB and keeps silence from reaching log10 (0).
        spectrumDb.push_back ((float) (20.0 * std::log10 (std::max (1.0e-7, strongest / fullScale))));
    }
}
