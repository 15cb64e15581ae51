/*
 * Draws the compiled-in SVG into a bitmap for the window's peer, and separately searches the data
 * folders for an installed icon file.
 */
#include "desktop/AppIcon.h"

#include <ProjectInfo.h>

juce::Image AppIcon::render (int size)
{
    // Cleared on creation, so a drawing that fails to parse leaves a fully transparent image.
    juce::Image image (juce::Image::ARGB, size, size, true);
    auto xml = juce::parseXML (juce::String::fromUTF8 (svg));
    auto drawing = xml != nullptr ? juce::Drawable::createFromSVG (*xml) : nullptr;
    if (drawing != nullptr)
    {
        juce::Graphics g (image);
        drawing->drawWithin (g, juce::Rectangle<float> ((float) size, (float) size),
                             juce::RectanglePlacement::centred, 1.0f);
    }
    return image;
}

void AppIcon::showOn (juce::Component& window)
{
    if (auto* peer = window.getPeer())
        peer->setIcon (render (128));
}

juce::File AppIcon::findInstalled()
{
    const auto environment = [] (const char* name) { return juce::SystemStats::getEnvironmentVariable (name, {}); };

    juce::StringArray folders;
    // The prefix's share folder: for /opt/x/bin/program this is /opt/x/share.
    folders.add (juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                     .getParentDirectory().getSiblingFile ("share").getFullPathName());
    const auto dataHome = environment ("XDG_DATA_HOME");
    // An unset variable reads as empty, which is not absolute either, so it also falls back to the
    // home folder.
    folders.add (juce::File::isAbsolutePath (dataHome)
                     ? dataHome
                     : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share").getFullPathName());
    const auto dataDirs = environment ("XDG_DATA_DIRS");
    folders.addTokens (dataDirs.isNotEmpty() ? dataDirs : "/usr/local/share:/usr/share", ":", {});

    for (const auto& folder : folders)
    {
        // juce::File expects absolute paths, so relative or empty entries are passed over.
        if (! juce::File::isAbsolutePath (folder))
            continue;
        // Both formats are tried before the next folder, so an earlier folder's drawing wins over
        // a later one's bitmap.
        for (const auto* icon : { "icons/hicolor/256x256/apps/%s.png", "icons/hicolor/scalable/apps/%s.svg" })
            if (const auto file = juce::File (folder).getChildFile (juce::String (icon).replace ("%s", ProjectInfo::appId));
                file.existsAsFile())
                return file;
    }
    return {};
}
