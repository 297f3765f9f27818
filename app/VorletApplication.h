#pragma once

#include "app/AutoSaver.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The application object. */
class VorletApplication : public juce::JUCEApplication
{
public:
    VorletApplication();

    const juce::String getApplicationName() override    { return "Vorlet"; }
    const juce::String getApplicationVersion() override { return JUCE_APPLICATION_VERSION_STRING; }
    bool moreThanOneInstanceAllowed() override          { return false; }

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;

    /** The running application, or nullptr outside the program. */
    static VorletApplication* getInstance() noexcept;

    /** Becomes true when the automatic update check finds a newer version. */
    juce::Value updateAvailable { juce::var (false) };

    /** The current project (invalid until a project is loaded). */
    juce::ValueTree projectTree;

private:
    std::unique_ptr<juce::DocumentWindow> mainWindow;
    AutoSaver autoSaver { [this] { return projectTree; } };
};
