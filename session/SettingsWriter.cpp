#include "session/SettingsWriter.h"

#include "platform/WholeFile.h"

namespace
{
// How long a save waits for another window's save to finish before it gives up for now.
constexpr int lockPatienceMs = 1000;

// Made where it is missing; another window may make it at the same moment.
juce::String folderFor (const juce::File& target)
{
    const auto folder = target.getParentDirectory();
    if (folder.existsAsFile())
        return "\"" + folder.getFullPathName() + "\" is a file, not a folder";
    if (const auto made = folder.createDirectory(); made.failed() && ! folder.isDirectory())
        return made.getErrorMessage();
    return {};
}
} // namespace

juce::MemoryBlock SettingsWriter::document (const juce::StringPairArray& values)
{
    juce::XmlElement doc ("PROPERTIES");
    for (int i = 0; i < values.size(); ++i)
    {
        auto* e = doc.createNewChildElement ("VALUE");
        e->setAttribute ("name", values.getAllKeys()[i]);
        // As the framework does: a value that reads as XML is stored as an element.
        if (auto element = juce::parseXML (values.getAllValues()[i]))
            e->addChildElement (element.release());
        else
            e->setAttribute ("val", values.getAllValues()[i]);
    }

    juce::MemoryOutputStream out;
    doc.writeTo (out, {});
    return out.getMemoryBlock();
}

juce::File SettingsWriter::lockFileFor (const juce::File& target)
{
    return target.getSiblingFile (target.getFileName() + ".lock");
}

juce::StringPairArray SettingsWriter::read (const juce::File& target, bool& readable)
{
    readable = true;
    if (! target.existsAsFile() || target.loadFileAsString().trim().isEmpty())
        return {};
    juce::PropertiesFile::Options options;
    options.doNotSave = true;
    juce::PropertiesFile file (target, options);
    readable = file.isValidFile();
    return readable ? file.getAllProperties() : juce::StringPairArray();
}

juce::String SettingsWriter::write (const juce::File& target, const juce::StringPairArray& values)
{
    if (const auto problem = folderFor (target); problem.isNotEmpty())
        return problem;
    return replaceWholeFile (target, document (values));
}

juce::String SettingsWriter::update (const juce::File& target, const juce::StringPairArray& current, const juce::StringArray& changed)
{
    if (const auto problem = folderFor (target); problem.isNotEmpty())
        return problem;
    const FileLock lock (lockFileFor (target), lockPatienceMs);
    if (! lock.held())
        return lock.cause();

    bool readable = true;
    const auto onDisk = read (target, readable);
    if (! readable || onDisk.size() == 0)
        return replaceWholeFile (target, document (current));

    auto merged = onDisk;
    bool differs = false;
    for (const auto& key : changed)
    {
        differs = differs || ! onDisk.containsKey (key) || onDisk[key] != current[key];
        merged.set (key, current[key]);
    }
    return differs ? replaceWholeFile (target, document (merged)) : juce::String();
}
