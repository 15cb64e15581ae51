#include "session/SettingsWriter.h"

#include "platform/WholeFile.h"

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

juce::String SettingsWriter::write (const juce::File& target, const juce::StringPairArray& values)
{
    const auto folder = target.getParentDirectory();
    if (folder.existsAsFile())
        return "\"" + folder.getFullPathName() + "\" is a file, not a folder";
    if (const auto made = folder.createDirectory(); made.failed())
        return made.getErrorMessage();

    return replaceWholeFile (target, document (values));
}
