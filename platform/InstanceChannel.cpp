#include "platform/InstanceChannel.h"

InstanceChannel::InstanceChannel (juce::Array<juce::File> folders, Handler onAnotherInstance)
    : impl (forThisSystem (std::move (folders), std::move (onAnotherInstance)))
{
}

InstanceChannel::~InstanceChannel() = default;

InstanceChannel::Claim InstanceChannel::claim (const juce::StringArray& arguments, juce::StringArray& messages)
{
    return impl->claim (arguments, messages);
}

void InstanceChannel::stopListening()
{
    impl->stopListening();
}
