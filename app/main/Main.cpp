#include "app/VorletApplication.h"
#include "platform/EndingSignals.h"
#include "platform/SingleInstance.h"

#include <iostream>

// Usage: Vorlet [project file]
// A project file (".vorlet" or ".vlt", an absolute path or one starting with "~") is
// opened at start-up. While the program runs, a later launch hands its file to the
// running program and ends at once with status 0.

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

    auto instance = std::make_unique<vorlet::SingleInstance>();

    if (instance->start() == vorlet::SingleInstance::Role::other)
    {
        // Nothing to keep here: the signals act as they would have.
        vorlet::EndingSignals::releaseFromStart();

        const auto commandLine = vorlet::SingleInstance::joinArguments (argc, argv);
        if (! instance->sendToRunningInstance (commandLine))
            std::cout << "Vorlet is already running but did not answer" << std::endl;
        return 0;
    }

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
