#pragma once

#include <juce_events/juce_events.h>

#include <functional>

// Keeps one running instance per user. The first launch takes a lock in a private folder
// and listens on a named pipe beside it; a later launch finds the lock taken, passes its
// command line through the pipe and leaves. The kernel drops the lock with its process, so
// an instance that crashed leaves nothing behind that could refuse the next launch.
class InstanceChannel : private juce::InterprocessConnection
{
public:
    using Handler = std::function<void (const juce::String& commandLine)>;

    // `onAnotherInstance` runs on the message thread of the first instance.
    InstanceChannel (const juce::File& folder, Handler onAnotherInstance);
    ~InstanceChannel() override;

    // True when this process should go on: it now holds the lock and listens, or no private
    // folder could be had and it runs unguarded rather than not at all. False when the running
    // instance has been handed the command line.
    bool claim (const juce::String& commandLine);

    // A folder of the user's runtime folder, or of the temporary folder when there is none.
    static juce::File defaultFolder();

private:
    enum class Lock { taken, busy, unavailable };

    Lock tryLock();
    bool forward (const juce::String& commandLine);
    void listen();

    void connectionMade() override {}
    void connectionLost() override {}
    void messageReceived (const juce::MemoryBlock& message) override;

    const juce::File folder;
    const juce::String pipePath;
    Handler onAnotherInstance;
    int lockHandle = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstanceChannel)
};
