#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <thread>

// Keeps one running instance per user. The first launch takes a lock in a private folder
// and listens on a local socket beside it; a later launch finds the lock taken, passes its
// command-line arguments through the socket and leaves. The kernel drops the lock with its
// process, so an instance that crashed leaves nothing behind that could refuse the next launch.
//
// Nothing here polls: the listening thread sleeps until a launch connects or the channel
// ends, and a later launch that finds the instance between two states (starting, quitting)
// sleeps until the folder changes.
class InstanceChannel
{
public:
    using Handler = std::function<void (const juce::StringArray& arguments)>;

    // `onAnotherInstance` runs on the message thread of the first instance.
    InstanceChannel (const juce::File& folder, Handler onAnotherInstance);
    ~InstanceChannel();

    // True when this process should go on: it now holds the lock and listens, or no private
    // folder could be had and it runs unguarded rather than not at all. False when the running
    // instance has been handed the arguments.
    bool claim (const juce::StringArray& arguments);

    // A quitting instance takes no more arguments, which it could no longer carry out; the
    // lock stays until the channel ends, so a launch meanwhile waits and then runs itself.
    void stopListening();

    // A folder of the user's runtime folder, or of the temporary folder when there is none.
    static juce::File defaultFolder();

private:
    enum class Lock { taken, busy, unavailable };

    Lock tryLock();
    bool forward (const juce::StringArray& arguments) const;
    bool listen();
    void serve();
    void receiveFrom (int client) const;

    const juce::File folder;
    const juce::String socketPath;
    std::shared_ptr<Handler> onAnotherInstance;
    int lockHandle = -1;
    int listener = -1;
    int wakeFd = -1;
    std::thread listenThread;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstanceChannel)
};
