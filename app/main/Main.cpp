#include "app/VorletApplication.h"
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
    auto instance = std::make_unique<vorlet::SingleInstance>();

    if (instance->start() == vorlet::SingleInstance::Role::other)
    {
        const auto commandLine = vorlet::SingleInstance::joinArguments (argc, argv);
        if (! instance->sendToRunningInstance (commandLine))
            std::cout << "Vorlet is already running but did not answer" << std::endl;
        return 0;
    }

    VorletApplication::setSingleInstance (std::move (instance));
    juce::JUCEApplicationBase::createInstance = &createVorletApplication;
    const int result = juce::JUCEApplicationBase::main (argc, (const char**) argv);
    VorletApplication::setSingleInstance ({});
    return result;
}
