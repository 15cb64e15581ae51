#include "recording/SessionRecorder.h"
#include "recording/SessionPicture.h"

#include "support/PictureReading.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace
{
struct ListedImpact
{
    double seconds;
    int note;
};

// A 90-second session rendered once for every test here, with its impact list beside it.
class SessionPictureTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        folder = new juce::File (juce::File::createTempFile ("picture"));
        folder->createDirectory();

        request = new RecordingRequest();
        request->plan.sound = 1;
        request->plan.minutes = 0;
        request->plan.seconds = 90.0;
        request->plan.rate = 16000;
        request->output = folder->getChildFile ("session.wav");
        request->format = RecordingFormat::named ("wav");
        request->impacts = folder->getChildFile ("impacts.csv");

        analysis = new SessionAnalysis (request->plan.rate, request->plan.channels, request->plan.expectedSeconds(),
                                        SessionPicture::plotWidth);
        summary = new RenderSummary();
        juce::String error;
        ASSERT_EQ (SessionRecorder::record (*request, nullptr, *summary, error, analysis), SessionRecorder::Outcome::written)
            << error;

        juce::StringArray lines;
        lines.addLines (request->impacts.loadFileAsString());
        listed = new std::vector<ListedImpact>();
        for (int i = 1; i < lines.size(); ++i)
        {
            const auto fields = juce::StringArray::fromTokens (lines[i], ",", "");
            if (fields.size() == 4)
                listed->push_back ({ fields[1].getDoubleValue(), fields[2].getIntValue() });
        }

        picture = new SessionPicture (*analysis, *request, *summary);
        image = new juce::Image (picture->draw());
    }

    static void TearDownTestSuite()
    {
        folder->deleteRecursively();
        delete image;
        delete picture;
        delete listed;
        delete summary;
        delete analysis;
        delete request;
        delete folder;
    }

    static juce::Colour at (juce::Point<float> p) { return image->getPixelAt ((int) p.x, (int) p.y); }

    static int rmsCurveY (double seconds) { return testing_support::rmsCurveY (*image, *picture, seconds); }

    static juce::File* folder;
    static RecordingRequest* request;
    static SessionAnalysis* analysis;
    static RenderSummary* summary;
    static std::vector<ListedImpact>* listed;
    static SessionPicture* picture;
    static juce::Image* image;
};

juce::File* SessionPictureTest::folder = nullptr;
RecordingRequest* SessionPictureTest::request = nullptr;
SessionAnalysis* SessionPictureTest::analysis = nullptr;
RenderSummary* SessionPictureTest::summary = nullptr;
std::vector<ListedImpact>* SessionPictureTest::listed = nullptr;
SessionPicture* SessionPictureTest::picture = nullptr;
juce::Image* SessionPictureTest::image = nullptr;

TEST_F (SessionPictureTest, IsLargeEnoughAndListsTheSameImpactsAsTheImpactFile)
{
    EXPECT_GE (image->getWidth(), 1600);
    EXPECT_GE (image->getHeight(), 900);
    ASSERT_GE (listed->size(), 10u);
    ASSERT_EQ (analysis->impacts().size(), listed->size());
    EXPECT_EQ ((long long) listed->size(), summary->impacts);
}

TEST_F (SessionPictureTest, MarksSitWhereTheImpactFileSays)
{
    const auto& all = *listed;
    for (size_t i : { (size_t) 0, all.size() / 3, all.size() / 2, all.size() - 1 })
    {
        const auto p = picture->impactPoint (all[i].seconds, all[i].note);
        EXPECT_TRUE (picture->impactArea().toFloat().contains (p));
        EXPECT_EQ (at (p), SessionPicture::markColour) << "impact " << i << " at " << all[i].seconds << " s, note " << all[i].note;

        // Two semitones above, away from any other impact of that note, nothing is marked.
        bool neighbour = false;
        for (const auto& other : all)
            neighbour |= std::abs (other.note - (all[i].note + 2)) <= 1 && std::abs (other.seconds - all[i].seconds) < 1.0;
        if (! neighbour)
        {
            EXPECT_NE (at (picture->impactPoint (all[i].seconds, all[i].note + 2)), SessionPicture::markColour);
        }
    }
}

TEST_F (SessionPictureTest, TailsRunRightForTheDecayAndFade)
{
    const auto& first = analysis->impacts().front();
    const auto start = picture->impactPoint (first.seconds, first.note);
    const float end = picture->timeX (first.seconds + first.decaySeconds);
    ASSERT_GT (end - start.x, 20.0f);
    const auto near = at ({ start.x + 8.0f, start.y });
    const auto far = at ({ end - 2.0f, start.y });
    EXPECT_NE (near, SessionPicture::background);
    // The tail fades towards the background: its far end is lighter than its start.
    EXPECT_GT (far.getBrightness(), near.getBrightness());
}

TEST_F (SessionPictureTest, LoudnessCurveFollowsTheMeasuredLevelAndShowsTheFadeIn)
{
    const auto& levels = analysis->levels();
    // One column per pixel, give or take the rounding of the columns' length.
    ASSERT_NEAR ((int) levels.size(), SessionPicture::plotWidth, 2);
    for (double seconds : { 1.0, 3.0, 20.0, 60.0, 85.0 })
    {
        const auto column = (size_t) (seconds / analysis->secondsPerColumn());
        const float expected = picture->loudnessY (20.0 * std::log10 (levels[column].rms));
        const int y = rmsCurveY (seconds);
        ASSERT_GE (y, 0) << "no RMS curve at " << seconds << " s";
        EXPECT_NEAR ((float) y, expected, 3.0f) << seconds << " s";
    }
    // The fade-in: the first second is far quieter than the time after five seconds, so the
    // curve starts low in the panel (larger y) and climbs.
    const int early = rmsCurveY (0.5), settled = rmsCurveY (8.0);
    ASSERT_GE (early, 0);
    EXPECT_GT (early - settled, 20) << "early " << early << ", settled " << settled;
}

TEST_F (SessionPictureTest, SpectrogramIsDarkestNearTheNotesPlayed)
{
    // Shortly after each impact the voice sounds the impact's note: its fundamental is stronger
    // than the frequency between it and its octave.
    int stronger = 0, counted = 0;
    for (const auto& i : analysis->impacts())
    {
        if (i.seconds < 6.0 || i.seconds > 85.0)
            continue;
        const int column = (int) ((i.seconds + 0.4) / analysis->secondsPerColumn());
        const double hz = juce::MidiMessage::getMidiNoteInHertz (i.note);
        auto rowOf = [] (double f) {
            return (int) (std::log (f / SessionAnalysis::lowestHz) / std::log (analysis->highestHz() / SessionAnalysis::lowestHz)
                          * SessionAnalysis::spectrumRows);
        };
        ++counted;
        if (analysis->spectrum (column, rowOf (hz)) > analysis->spectrum (column, rowOf (hz * 1.41)) + 6.0f)
            ++stronger;
        const auto dark = image->getPixelAt ((int) picture->timeX (i.seconds + 0.4), (int) picture->frequencyY (hz));
        EXPECT_LT (dark.getBrightness(), SessionPicture::background.getBrightness());
    }
    ASSERT_GT (counted, 5);
    EXPECT_GE (stronger, counted * 3 / 4);
}

TEST_F (SessionPictureTest, WritesAPngOfThePicture)
{
    const auto png = folder->getChildFile ("picture.png");
    juce::String error;
    PendingFile file (png);
    ASSERT_TRUE (picture->writePng (file, error)) << error;
    ASSERT_TRUE (PendingFile::commit ({ &file }, error)) << error;
    const auto read = juce::ImageFileFormat::loadFrom (png);
    ASSERT_TRUE (read.isValid());
    EXPECT_EQ (read.getWidth(), image->getWidth());
    for (const auto& i : *listed)
    {
        const auto p = picture->impactPoint (i.seconds, i.note);
        EXPECT_EQ (read.getPixelAt ((int) p.x, (int) p.y), SessionPicture::markColour);
    }
    if (auto* keep = std::getenv ("SEROVIN_KEEP_PICTURE"))
        png.copyFileTo (juce::File (keep));
}
} // namespace
