#include "recording/SessionPicture.h"

#include "engine/SessionChoices.h"
#include "recording/LevelMeter.h"
#include "recording/PictureColours.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

// The screen's colours, also for whoever reads the picture back.
const juce::Colour SessionPicture::background (PictureColours::background());
const juce::Colour SessionPicture::markColour (PictureColours::accent());
const juce::Colour SessionPicture::peakColour (PictureColours::peak());
const juce::Colour SessionPicture::rmsColour (PictureColours::heading());

namespace
{
// Quieter levels are drawn on the bottom edge of the loudness plot.
constexpr double quietestDb = -60.0;
// The colour range of the spectrogram: at or below the floor a pixel is plain background, at or
// above the top it has the full heading colour.
constexpr double spectrumFloorDb = -100.0, spectrumTopDb = -25.0;
const double labelledHz[] = { 50, 100, 200, 500, 1000, 2000, 5000, 10000 };

juce::String decibelText (double level)
{
    return level > 0.0 ? juce::String (LevelMeter::decibels (level), 1) + " dBFS" : juce::String ("silent");
}

// Whole values lose their decimals: 40.0 gives "40", 12.5 gives "12.5".
juce::String amount (double value)
{
    return juce::String (value, value == std::floor (value) ? 0 : 1);
}

// Minute steps that put between four and twelve ticks across the session.
double tickMinutes (double minutes)
{
    // The first step with at most twelve intervals wins: for 45 minutes, 2.0 would give 22.5
    // intervals and 5.0 gives 9, so ticks stand 5 minutes apart.
    for (double step : { 0.25, 0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0 })
        if (minutes / step <= 12.0)
            return step;
    // Reached by sessions of more than 12 hours (60 * 12 minutes).
    return 120.0;
}
} // namespace

SessionPicture::SessionPicture (const SessionAnalysis& a, const RecordingRequest& request, const RenderSummary& summary)
    : analysis (a),
      title (request.title()),
      duration (std::max (1.0, a.seconds()))
{
    const double amounts[] = { request.plan.volume, request.plan.reverb, request.plan.delay };
    for (int i = 0; i < sessionAmountCount; ++i)
        details << sessionSetting (amountSetting (i)).name << " " << amount (amounts[i]) << "   ";
    details << request.plan.rate << " Hz, "
            << (request.plan.channels == 1 ? "mono" : "stereo") << "   " << summary.impacts << " impacts   Peak "
            << decibelText (summary.peak) << "   RMS " << decibelText (summary.rms);
    details << "\n" << request.commandLine();

    int low = 127, high = 0;
    for (const auto& i : a.impacts())
    {
        low = std::min (low, i.note);
        high = std::max (high, i.note);
    }
    if (low > high)
        low = high = 60;
    // Whole octaves, from a C to a C, with room above and below the outermost notes.
    lowNote = (low - 1) / 12 * 12;
    highNote = (high + 12) / 12 * 12;
}

// Each plot's title is drawn 34 pixels above its area and its tick labels just below it. The 70
// pixels between one area's bottom and the next one's top hold both, so moving or growing an area
// means keeping that gap.
juce::Rectangle<int> SessionPicture::impactArea() const noexcept { return { plotLeft, 150, plotWidth, 290 }; }
juce::Rectangle<int> SessionPicture::loudnessArea() const noexcept { return { plotLeft, 510, plotWidth, 180 }; }
juce::Rectangle<int> SessionPicture::spectrumArea() const noexcept { return { plotLeft, 760, plotWidth, 190 }; }

float SessionPicture::timeX (double seconds) const noexcept
{
    // Not clamped: a time past the duration lands right of the plot, and the drawing code clips it
    // there.
    return (float) (plotLeft + seconds / duration * plotWidth);
}

float SessionPicture::noteY (int note) const noexcept
{
    const auto area = impactArea();
    // Every note has a band of equal height, and 0.5 puts the result in its middle. With notes 48
    // to 72 there are 25 bands, and note 60 lies at 440 - 12.5 / 25 * 290 = 295.
    return (float) (area.getBottom() - (note - lowNote + 0.5) / (highNote - lowNote + 1) * area.getHeight());
}

juce::Point<float> SessionPicture::impactPoint (double seconds, int note) const noexcept
{
    return { timeX (seconds), noteY (note) };
}

float SessionPicture::loudnessY (double decibels) const noexcept
{
    const auto area = loudnessArea();
    const double clamped = juce::jlimit (quietestDb, 0.0, decibels);
    // Both values are negative or zero, so their quotient runs from 0 at the top to 1 at the
    // bottom: -12 dB gives 0.2, or 36 pixels below the top edge.
    return (float) (area.getY() + clamped / quietestDb * area.getHeight());
}

float SessionPicture::frequencyY (double hz) const noexcept
{
    const auto area = spectrumArea();
    const double top = analysis.highestHz();
    // The inverse of SessionAnalysis::rowHz(): lowestHz gives 0 and highestHz() gives 1, with
    // equal ratios equally far apart. The labels match the spectrogram's rows only while both use
    // the same limits and the same log scale.
    const double fraction = std::log (hz / SessionAnalysis::lowestHz) / std::log (top / SessionAnalysis::lowestHz);
    return (float) (area.getBottom() - fraction * area.getHeight());
}

juce::Image SessionPicture::draw() const
{
    juce::Image image (juce::Image::RGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (background);
    drawHeading (g);
    drawImpacts (g);
    drawLoudness (g);
    drawSpectrum (g);
    return image;
}

bool SessionPicture::writePng (PendingFile& file, juce::String& error) const
{
    // Encoding goes to memory first, so a picture that cannot be encoded puts no partial PNG into
    // the file.
    juce::MemoryOutputStream encoded;
    juce::PNGImageFormat png;
    if (! png.writeImageToStream (draw(), encoded))
    {
        error = "cannot write '" + file.target().getFullPathName() + "': the picture could not be encoded";
        return false;
    }
    file.write (encoded.getData(), encoded.getDataSize());
    // This finishes the file but does not commit it; putting it in its target's place is left to
    // the caller.
    if (! file.finish())
    {
        error = file.getError();
        return false;
    }
    return true;
}

void SessionPicture::drawHeading (juce::Graphics& g) const
{
    g.setColour (PictureColours::heading());
    g.setFont (juce::Font (34.0f));
    g.drawText (title, plotLeft, 22, plotWidth, 42, juce::Justification::centredLeft);
    g.setColour (PictureColours::secondary());
    g.setFont (juce::Font (18.0f));
    const auto lines = juce::StringArray::fromLines (details);
    g.drawText (lines[0], plotLeft, 68, plotWidth, 24, juce::Justification::centredLeft);
    g.setFont (juce::Font (15.0f));
    g.drawText (lines[1], plotLeft, 94, plotWidth, 20, juce::Justification::centredLeft);
}

void SessionPicture::drawTimeAxis (juce::Graphics& g, juce::Rectangle<int> area, bool labelled) const
{
    const double minutes = duration / 60.0;
    const double step = tickMinutes (minutes);
    g.setFont (juce::Font (15.0f));
    for (double m = 0.0; m <= minutes + 1e-9; m += step)
    {
        const float x = timeX (m * 60.0);
        g.setColour (PictureColours::grid());
        g.drawVerticalLine ((int) x, (float) area.getY(), (float) area.getBottom());
        g.setColour (PictureColours::secondary());
        auto label = juce::String (m, step < 1.0 ? 2 : 0);
        if (step < 1.0)
            label = label.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
        g.drawText (label, (int) x - 30, area.getBottom() + 4, 60, 18, juce::Justification::centredTop);
    }
    if (labelled)
        g.drawText ("minutes", area.getRight() - 120, area.getBottom() + 22, 120, 18, juce::Justification::centredRight);
}

void SessionPicture::drawImpacts (juce::Graphics& g) const
{
    const auto area = impactArea();
    g.setColour (PictureColours::heading());
    g.setFont (juce::Font (21.0f));
    g.drawText ("Impacts: note over time, each tail as long as its decay", area.getX(), area.getY() - 34, area.getWidth(),
                28, juce::Justification::centredLeft);

    g.setFont (juce::Font (15.0f));
    for (int note = lowNote; note <= highNote; ++note)
    {
        if (note % 12 != 0 && note % 12 != 7)
            continue;
        const float y = noteY (note);
        g.setColour (PictureColours::grid());
        g.drawHorizontalLine ((int) y, (float) area.getX(), (float) area.getRight());
        g.setColour (PictureColours::secondary());
        g.drawText (juce::MidiMessage::getMidiNoteName (note, true, true, 4), 0, (int) y - 9, plotLeft - 12, 18,
                    juce::Justification::centredRight);
    }
    drawTimeAxis (g, area, false);

    g.saveState();
    g.reduceClipRegion (area);
    for (const auto& i : analysis.impacts())
    {
        const auto start = impactPoint (i.seconds, i.note);
        const float end = timeX (i.seconds + i.decaySeconds);
        juce::ColourGradient fade (PictureColours::core(), start.x, start.y, PictureColours::core().withAlpha (0.0f), end, start.y, false);
        g.setGradientFill (fade);
        g.fillRect (juce::Rectangle<float> (start.x, start.y - 2.5f, end - start.x, 5.0f));
    }
    g.setColour (markColour);
    for (const auto& i : analysis.impacts())
    {
        const auto p = impactPoint (i.seconds, i.note);
        g.fillEllipse (p.x - 4.5f, p.y - 4.5f, 9.0f, 9.0f);
    }
    g.restoreState();
}

void SessionPicture::drawLoudness (juce::Graphics& g) const
{
    const auto area = loudnessArea();
    g.setColour (PictureColours::heading());
    g.setFont (juce::Font (21.0f));
    g.drawText ("Loudness in dBFS: RMS and peak", area.getX(), area.getY() - 34, area.getWidth(), 28,
                juce::Justification::centredLeft);

    g.setFont (juce::Font (15.0f));
    for (double db = 0.0; db >= quietestDb; db -= 12.0)
    {
        const float y = loudnessY (db);
        g.setColour (PictureColours::grid());
        g.drawHorizontalLine ((int) y, (float) area.getX(), (float) area.getRight());
        g.setColour (PictureColours::secondary());
        g.drawText (juce::String ((int) db), 0, (int) y - 9, plotLeft - 12, 18, juce::Justification::centredRight);
    }
    drawTimeAxis (g, area, false);

    juce::Path peak, rms;
    const auto& levels = analysis.levels();
    for (size_t c = 0; c < levels.size(); ++c)
    {
        const float x = timeX (((double) c + 0.5) * analysis.secondsPerColumn());
        const juce::Point<float> p (x, loudnessY (LevelMeter::decibels (levels[c].peak)));
        const juce::Point<float> r (x, loudnessY (LevelMeter::decibels (levels[c].rms)));
        if (c == 0)
        {
            peak.startNewSubPath (p);
            rms.startNewSubPath (r);
        }
        else
        {
            peak.lineTo (p);
            rms.lineTo (r);
        }
    }
    g.saveState();
    g.reduceClipRegion (area);
    g.setColour (peakColour);
    g.strokePath (peak, juce::PathStrokeType (1.5f));
    g.setColour (rmsColour);
    g.strokePath (rms, juce::PathStrokeType (2.0f));
    g.restoreState();

    g.setFont (juce::Font (16.0f));
    g.setColour (rmsColour);
    g.drawText ("RMS", area.getRight() - 150, area.getY() - 30, 60, 22, juce::Justification::centredRight);
    g.setColour (peakColour.darker (0.3f));
    g.drawText ("peak", area.getRight() - 70, area.getY() - 30, 70, 22, juce::Justification::centredRight);
}

void SessionPicture::drawSpectrum (juce::Graphics& g) const
{
    const auto area = spectrumArea();
    g.setColour (PictureColours::heading());
    g.setFont (juce::Font (21.0f));
    g.drawText ("Spectrum over time", area.getX(), area.getY() - 34, area.getWidth(), 28, juce::Justification::centredLeft);

    juce::Image picture (juce::Image::RGB, area.getWidth(), area.getHeight(), true, juce::SoftwareImageType());
    {
        juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::writeOnly);
        const int columns = analysis.columnCount();
        for (int x = 0; x < area.getWidth(); ++x)
        {
            const double seconds = (x + 0.5) / area.getWidth() * duration;
            const int column = juce::jlimit (0, std::max (0, columns - 1), (int) (seconds / analysis.secondsPerColumn()));
            for (int y = 0; y < area.getHeight(); ++y)
            {
                juce::Colour colour = background;
                if (columns > 0)
                {
                    const int row = juce::jlimit (0, SessionAnalysis::spectrumRows - 1,
                                                  (int) ((area.getHeight() - 0.5 - y) / area.getHeight() * SessionAnalysis::spectrumRows));
                    const double t = juce::jlimit (0.0, 1.0, (analysis.spectrum (column, row) - spectrumFloorDb)
                                                                 / (spectrumTopDb - spectrumFloorDb));
                    colour = background.interpolatedWith (PictureColours::heading(), (float) std::pow (t, 1.4));
                }
                pixels.setPixelColour (x, y, colour);
            }
        }
    }
    g.drawImageAt (picture, area.getX(), area.getY());

    g.setFont (juce::Font (15.0f));
    for (double hz : labelledHz)
    {
        if (hz > analysis.highestHz())
            break;
        const float y = frequencyY (hz);
        g.setColour (PictureColours::secondary());
        g.drawHorizontalLine ((int) y, (float) area.getX() - 6.0f, (float) area.getX());
        g.drawText (hz >= 1000.0 ? juce::String (hz / 1000.0, 0) + " kHz" : juce::String ((int) hz) + " Hz", 0,
                    (int) y - 9, plotLeft - 12, 18, juce::Justification::centredRight);
    }
    drawTimeAxis (g, { area.getX(), area.getBottom(), area.getWidth(), 0 }, true);
}
