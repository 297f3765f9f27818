// The framework's classes that open a waiting window or run a command by themselves,
// and every way of running a command, in a file of another C++ suffix that no build
// compiles. Each line the check must name ends in a comment "breach: <rule>".
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <unistd.h>

namespace
{
struct Import : juce::ThreadWithProgressWindow // breach: prompt
{
    Import() : ThreadWithProgressWindow ("Importing", true, true) {} // breach: prompt
    void run() override {}
};

struct Worker : juce::ChildProcessCoordinator {}; // breach: gate

template <typename Options>
juce::Component* openLater (Options& options)
{
    return options.create(); // breach: prompt
}
} // namespace

void plantFramework (const juce::File& file, char* const* argv)
{
    auto field = std::make_unique<juce::FilenameComponent> ("f", file, true, false, false, "*", juce::String(), "Choose"); // breach: prompt
    auto source = std::make_unique<juce::URLInputSource> (juce::URL (file)); // breach: gate
    juce::Process::openDocument (file.getFullPathName(), {}); // breach: gate

    Import import;
    import.runThread(); // breach: prompt

    ::execve ("/bin/true", argv, nullptr); // breach: gate
    ::execle ("/bin/true", "true", nullptr, nullptr); // breach: gate
    ::execvpe ("true", argv, nullptr); // breach: gate
    ::fexecve (3, argv, nullptr); // breach: gate

    juce::DialogWindow::LaunchOptions options;
    openLater (options);

    // What is allowed: a field made elsewhere, shown and read; a worker's own side.
    juce::FilenameComponent* shown = nullptr;
    if (shown != nullptr)
        (void) shown->getCurrentFile();
    Worker* worker = nullptr;
    (void) worker;
}
