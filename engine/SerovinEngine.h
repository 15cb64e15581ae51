#pragma once

#include "engine/SessionChoices.h"
#include "sim/Runtime.h"
#include "synth/Synth.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>

// The audio source that plays a session. The screen talks to it only through the
// control block (the first eight members); everything else belongs to the audio thread.
// Named as the project's design documents name the session engine, so that they and the code agree.
class SerovinEngine : public juce::AudioSource
{
public:
    SerovinEngine();
    ~SerovinEngine() override;

    void prepareToPlay (int samplesPerBlockExpected, double newSampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    void process (juce::AudioBuffer<float>& buffer);

    // Tests measure the envelope on a known signal: when set, this fills the block
    // in place of the sound pipeline. The pointer is read on the audio thread, so
    // set it before the engine runs.
    using SignalGenerator = void (*) (juce::AudioBuffer<float>& block, void* context);
    void replaceSoundForTesting (SignalGenerator generator, void* context) noexcept;

    // Offline tools list the impacts a session plays. Called on the audio thread, inside
    // process, with the index of the sample within the block; set it before the engine runs.
    using ImpactObserver = void (*) (int sampleInBlock, int note, double decaySeconds, void* context);
    void observeImpacts (ImpactObserver observer, void* context) noexcept;

    // The values of `status`: what the session is doing.
    struct Status
    {
        static constexpr int32_t idle = 0;
        static constexpr int32_t playing = 1;
        static constexpr int32_t fading = 2;   // a stop, or the last seconds of a timed session
        static constexpr int32_t complete = 3; // the chosen length was reached
    };

    // The values of `command`: what the screen asks for; the engine takes it and leaves `none`.
    struct Command
    {
        static constexpr int32_t none = 0;
        static constexpr int32_t start = 1;
        static constexpr int32_t stop = 2;
    };

    // The start button's rule, shared by every control that acts as the button: Stop while
    // playing; nothing while fading or without an audio device (the button is disabled then);
    // Start otherwise, which also starts again after a session completed.
    static constexpr int32_t startButtonCommand (int32_t currentStatus, bool hasDevice) noexcept
    {
        if (! hasDevice || currentStatus == Status::fading)
            return Command::none;
        return currentStatus == Status::playing ? Command::stop : Command::start;
    }

    // The session envelope: a fade-in from silence, a fade-out over the last seconds of a timed
    // session, a shorter one after Stop, and a fixed gain after the soft clip.
    static constexpr double fadeInSeconds = 5.0;
    static constexpr double endFadeSeconds = 12.0;
    static constexpr double stopFadeSeconds = 3.0;
    static constexpr float masterGain = 0.55f;

    std::atomic<int32_t> sound { 0 };
    std::atomic<int32_t> minutes { defaultMinutes };
    std::atomic<int32_t> command { Command::none };
    std::atomic<int32_t> status { Status::idle };
    std::atomic<float> volume { defaultFraction (SessionSetting::volume) };
    std::atomic<float> reverb { defaultFraction (SessionSetting::reverb) };
    std::atomic<float> delay { defaultFraction (SessionSetting::delay) };
    std::atomic<double> elapsedSeconds { 0.0 };

private:
    void preparePipeline (double rate, int samplesPerBlockExpected);
    void startPipeline();
    void renderPipeline (juce::AudioBuffer<float>& buffer);
    void endPipeline();

    tessel::Runtime runtime;
    tessel::Synth synth;
    juce::SmoothedValue<float> volumeRamp;
    double sampleRate = 48000.0;
    double elapsed = 0.0;
    double stopFade = -1.0;
    double impactRemaining = 0.0;
    double impactLength = 1.0;
    int32_t note = 48;
    bool running = false;

    SignalGenerator testSignal = nullptr;
    void* testSignalContext = nullptr;
    ImpactObserver impactObserver = nullptr;
    void* impactObserverContext = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SerovinEngine)
};
