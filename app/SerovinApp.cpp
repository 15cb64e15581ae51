#include "app/SerovinApp.h"

#include "app/AppIcon.h"

const juce::String SerovinApp::getApplicationName() { return "Tessel Serovin iOS"; }
const juce::String SerovinApp::getApplicationVersion() { return "0.2.0"; }
bool SerovinApp::moreThanOneInstanceAllowed() { return false; }

void SerovinApp::initialise (const juce::String&)
{
    mainWindow = std::make_unique<Window>();
}

void SerovinApp::shutdown()
{
    mainWindow = nullptr;
}

void SerovinApp::anotherInstanceStarted (const juce::String&)
{
    if (mainWindow != nullptr)
        mainWindow->toFront (true);
}

void SerovinApp::systemRequestedQuit()
{
    quit();
}

SerovinApp::Window::Window()
    : juce::DocumentWindow ("Tessel Serovin", juce::Colour (0xFFF5F3EB), 7, true)
{
    setUsingNativeTitleBar (true);
    setResizable (true, false);
    setResizeLimits (320, 520, 1100, 1200);
    centreWithSize (390, 780);
    AppIcon::showOn (*this);
    setVisible (true);
}

void SerovinApp::Window::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
