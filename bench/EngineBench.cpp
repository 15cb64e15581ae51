#include "BenchSupport.h"

#include "engine/SerovinEngine.h"

#include <string>

namespace
{
// The whole session engine, stereo, a 30-minute session under way, about a second
// of 512-sample blocks per iteration.
void engineProcess (benchmark::State& state, int sound)
{
    SerovinEngine engine;
    engine.sound = sound;
    engine.minutes = 30;
    engine.prepareToPlay (bench::blockSize, bench::sampleRate);
    engine.command = SerovinEngine::Command::start;
    juce::AudioBuffer<float> buffer (2, bench::blockSize);
    // Past the fade-in, with the simulation's grains in the air and on the plate.
    for (int i = 0; i < 6 * bench::samplesPerSecond / bench::blockSize; ++i)
        engine.process (buffer);

    bench::Interleaved measure (state, bench::blocksPerSecond * bench::blockSize);
    for (auto _ : state)
    {
        measure.run ([&] {
            for (int b = 0; b < bench::blocksPerSecond; ++b)
                engine.process (buffer);
        });
        benchmark::DoNotOptimize (buffer.getReadPointer (1)[bench::blockSize - 1]);
    }
}

const bool registered = [] {
    for (int s = 0; s < sessionSoundCount; ++s)
        bench::measured (benchmark::RegisterBenchmark (
            ("Engine/process/" + bench::benchName (SESSION_SOUNDS[s])).c_str(), engineProcess, s));
    return true;
}();
} // namespace
