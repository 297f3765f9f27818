#include "app/VorletApplication.h"
#include "platform/EndingSignals.h"
#include "platform/SingleInstance.h"

#include <cstdlib>
#include <iostream>

#include <unistd.h>

// Usage: Vorlet [project file]
// A project file (".vorlet" or ".vlt", an absolute path or one starting with "~") is
// opened at start-up. While the program runs, a later launch hands its file to the
// running program, says so (and on which X display that one runs) and ends at once
// with status 0.
// VORLET_TELL_HOW_TO_END=1 (set by scripts/launch.sh, which runs the program in the
// background of a terminal) has the running program say on the standard output how to
// end it, once it has taken the ending signals over; a later launch never says it.

namespace
{
    const char* const tellHowToEndVariable = "VORLET_TELL_HOW_TO_END";

    juce::String ownDisplay()
    {
        const auto* display = std::getenv ("DISPLAY");
        return display != nullptr ? juce::String::fromUTF8 (display) : juce::String();
    }

    /** What a later launch says once the running program took its command line. */
    juce::String handedOverMessage (const juce::String& commandLine, const juce::String& whereItRuns)
    {
        juce::String text ("Vorlet already runs with the same settings folder");
        if (whereItRuns.isNotEmpty())
            text << ", on " << whereItRuns;
        text << (commandLine.trim().isEmpty() ? ": its window was brought to the front there."
                                              : ": " + commandLine.trim() + " was handed to it there.");

        text << " This launch ends";
        const auto display = ownDisplay();
        if (display.isNotEmpty() && whereItRuns != "the X display " + display)
            text << "; nothing of it is shown on the X display " << display;
        return text + ".";
    }
}

static juce::JUCEApplicationBase* createVorletApplication()
{
    return new VorletApplication();
}

int main (int argc, char* argv[])
{
    // Before anything else: a Ctrl+C, a kill or a closed terminal from here on is held
    // for the application, which ends through its quit path as soon as its message loop
    // runs, however early it came and however the shell started the program (a
    // background job starts with SIGINT and SIGQUIT ignored).
    vorlet::EndingSignals::catchFromStart();

    // Read once and not passed on: whatever the program starts is told nothing by it.
    const bool tellHowToEnd = juce::String (std::getenv (tellHowToEndVariable)) == "1";
    ::unsetenv (tellHowToEndVariable);

    auto instance = std::make_unique<vorlet::SingleInstance>();
    const auto display = ownDisplay();

    if (instance->start (display.isNotEmpty() ? "the X display " + display : juce::String())
          == vorlet::SingleInstance::Role::other)
    {
        // Nothing to keep here: the signals act as they would have.
        vorlet::EndingSignals::releaseFromStart();

        const auto commandLine = vorlet::SingleInstance::joinArguments (argc, argv);
        juce::String whereItRuns;
        if (instance->sendToRunningInstance (commandLine, 3000, &whereItRuns))
            std::cout << handedOverMessage (commandLine, whereItRuns) << std::endl;
        else
            std::cout << "Vorlet is already running but did not answer" << std::endl;
        return 0;
    }

    // The ending signals are this program's from here on: one that comes now ends it
    // through its quit path.
    if (tellHowToEnd)
        std::cout << "Press Ctrl+C here to end the program (or, from another terminal: kill " << ::getpid() << ");\n"
                     "unsaved changes are kept in an auto-save, and it says where." << std::endl;

    int result = 0;
    {
        // The message manager is made before the application is named: the framework
        // installs a SIGINT handler of its own only for an application's message
        // manager, one that would stop the message loop without the quit path.
        const juce::ScopedJuceInitialiser_GUI messageManager;

        VorletApplication::setSingleInstance (std::move (instance));
        juce::JUCEApplicationBase::createInstance = &createVorletApplication;
        result = juce::JUCEApplicationBase::main (argc, (const char**) argv);
        VorletApplication::setSingleInstance ({});
    }
    return result;
}
