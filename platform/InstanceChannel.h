#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

// Keeps one running instance per user. The first launch takes a lock in a private folder
// and listens on a local socket beside it; a later launch finds the lock taken, passes its
// command-line arguments through the socket and leaves once the instance has carried them
// out. The system drops the lock with its process, so an instance that crashed leaves nothing
// behind that could refuse the next launch.
//
// Nothing here polls: the listening thread sleeps until a launch connects, sends or runs out
// of time, or the channel ends; a later launch that finds the instance between two states
// (starting, quitting) sleeps until the folder changes. No launch can hold up the instance:
// each has one second to deliver its whole message, and the listener serves all at once.
class InstanceChannel
{
public:
    // Runs on the message thread of the first instance; true when the arguments were carried out.
    using Handler = std::function<bool (const juce::StringArray& arguments)>;

    // `folders`: where the lock may be kept, the first one that is private to this user.
    InstanceChannel (juce::Array<juce::File> folders, Handler onAnotherInstance);
    ~InstanceChannel();

    enum class Claim
    {
        instance,     // this process goes on: it holds the lock, or runs unguarded where no lock can be had
        handedOver,   // the running instance has carried the arguments out
        notHandedOver // a running instance exists but did not take them: this launch has failed
    };

    // `messages` receives what the user should be told, one line each: a folder refused, a
    // guard that cannot be kept, or why the arguments did not reach the running instance.
    Claim claim (const juce::StringArray& arguments, juce::StringArray& messages);

    // A quitting instance takes no more arguments, which it could no longer carry out; the
    // lock stays until the channel ends, so a launch meanwhile waits and then runs itself.
    void stopListening();

    // The private folder of the user's runtime folder, then one under the user's HOME (the
    // state folder). A runtime folder that is not the user's own and private (0700) is left
    // out, with a message.
    static juce::Array<juce::File> defaultFolders (juce::StringArray& messages);
    // "$XDG_STATE_HOME/tessel-serovin", or "~/.local/state/tessel-serovin".
    static juce::File stateFolder();

private:
    // What each system's room implements, with its own lock and channel.
    class System
    {
    public:
        virtual ~System() = default;
        virtual Claim claim (const juce::StringArray& arguments, juce::StringArray& messages) = 0;
        virtual void stopListening() = 0;
    };
    class Impl;
    static std::unique_ptr<System> forThisSystem (juce::Array<juce::File> folders, Handler onAnotherInstance);

    std::unique_ptr<System> impl;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstanceChannel)
};
