#pragma once

#include "recording/RecordingFormat.h"
#include "recording/RecordingRequest.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

namespace testing_support
{
// A test whose recordings go to a folder of its own, removed after each test.
class RecordingFolderTest : public ::testing::Test
{
protected:
    explicit RecordingFolderTest (const char* prefix) : folder (madeFolder (prefix)) {}

    void TearDown() override { folder.deleteRecursively(); }

    // Twenty seconds of a session into `name` in the folder, in the format its extension names.
    RecordingRequest request (const char* name) const
    {
        RecordingRequest r;
        r.plan.minutes = 0;
        r.plan.seconds = 20.0;
        r.output = folder.getChildFile (name);
        r.format = RecordingFormat::forFile (name);
        return r;
    }

    juce::File folder;

private:
    static juce::File madeFolder (const char* prefix)
    {
        auto f = juce::File::createTempFile (prefix);
        f.createDirectory();
        return f;
    }
};
} // namespace testing_support
