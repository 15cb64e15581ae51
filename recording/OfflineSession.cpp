/*
 * Estimates how long a render lasts and runs it, driving the engine in a loop on the caller's
 * thread. Choices and commands go in through the control block; audio and impacts come out through
 * the listener, a block's impacts before its audio.
 */
#include "recording/OfflineSession.h"

#include <cmath>

double SessionPlan::expectedSeconds() const noexcept
{
    if (seconds >= 0.0)
        return seconds;
    const double length = minutes * 60.0;
    if (stopAt >= 0.0)
    {
        const double stopped = stopAt + SerovinEngine::stopFadeSeconds;
        // A timed session can end before the fade does: with 10 minutes, a stop at 599 s gives
        // 600, not 602.
        return minutes > 0 ? std::min (stopped, length) : stopped;
    }
    return length;
}

OfflineSession::OfflineSession (const SessionPlan& p) : plan (p) {}

void OfflineSession::observe (int sampleInBlock, int note, double decaySeconds, void* context)
{
    auto& self = *static_cast<OfflineSession*> (context);
    // written still counts only the earlier blocks here, so an impact at 100 in the third block of
    // 512 is sample 1124.
    self.listener->impact (self.written + sampleInBlock, note, decaySeconds);
}

OfflineSession::Outcome OfflineSession::run (Listener& l)
{
    listener = &l;
    engine.observeImpacts (&OfflineSession::observe, this);

    // As the screen does: the choices go into the control block, then Start is posted.
    engine.sound = plan.sound;
    engine.minutes = plan.minutes;
    engine.volume = amountFractionFloat (plan.volume);
    engine.reverb = amountFractionFloat (plan.reverb);
    engine.delay = amountFractionFloat (plan.delay);
    engine.prepareToPlay (plan.block, (double) plan.rate);
    engine.command = SerovinEngine::Command::start;

    const long long limit = plan.seconds >= 0.0 ? (long long) std::llround (plan.seconds * plan.rate) : -1;
    const long long stopSample = plan.stopAt >= 0.0 ? (long long) std::llround (plan.stopAt * plan.rate) : -1;

    juce::AudioBuffer<float> buffer (plan.channels, plan.block);
    bool stopPosted = false;
    written = 0;

    for (;;)
    {
        if (limit >= 0 && written >= limit)
            return Outcome::finished;
        // Stop takes effect at block starts only: with blocks of 512, sample 1000 is first passed
        // at 1024.
        if (! stopPosted && stopSample >= 0 && written >= stopSample)
        {
            engine.command = SerovinEngine::Command::stop;
            stopPosted = true;
        }

        juce::AudioSourceChannelInfo info (&buffer, 0, plan.block);
        engine.getNextAudioBlock (info);

        // The engine renders whole blocks, but the last may count in part: a limit of 48000 keeps
        // 384 samples of the 94th block of 512.
        const int keep = limit >= 0 ? (int) std::min<long long> (plan.block, limit - written) : plan.block;
        if (! listener->block (buffer, keep))
            return Outcome::failed;
        written += keep;

        const int status = engine.status.load();
        // With a limit set, the render goes on to that limit even after the session has ended.
        if (limit < 0 && (status == SerovinEngine::Status::complete || (status == SerovinEngine::Status::idle && written > 0)))
            return Outcome::finished;
        if (! listener->keepGoing ((double) written / plan.rate))
            return Outcome::cancelled;
    }
}
