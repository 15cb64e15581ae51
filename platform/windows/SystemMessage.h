#pragma once

#include <juce_core/juce_core.h>

#include <windows.h>

// Windows' own words for an error code, in English, as a cause in a message.
inline juce::String causeOf (DWORD code)
{
    wchar_t* text = nullptr;
    FormatMessageW (FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                    nullptr, code, MAKELANGID (LANG_ENGLISH, SUBLANG_DEFAULT), (LPWSTR) &text, 0, nullptr);
    juce::String cause = text != nullptr ? juce::String (text).trim().trimCharactersAtEnd (".") : juce::String();
    LocalFree (text);
    return cause.isNotEmpty() ? cause : "Windows error " + juce::String ((int) code);
}
