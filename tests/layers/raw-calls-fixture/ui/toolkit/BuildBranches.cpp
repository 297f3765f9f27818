// compiled as: ui/toolkit/Labels.cpp
// Read with the flags the build gives the toolkit's labels, which no other target's
// flags stand in for: the branches that build compiles are read (one without the audio
// utilities, an optimised or a debug one, the compiler's own), and those it leaves out
// are not. Each line the check must name ends in a comment "breach: <rule>"; "breach if
// <MACRO>" and "breach unless <MACRO>" where only builds with or without it compile it.
#include <juce_gui_basics/juce_gui_basics.h>

#include <unistd.h>

void buildBranches (juce::Component& c, char* const* argv)
{
   #if ! JUCE_MODULE_AVAILABLE_juce_audio_utils
    c.enterModalState (true); // breach: prompt
   #else
    c.runModalLoop();
   #endif

   #ifdef __OPTIMIZE__
    ::execve (argv[0], argv, nullptr); // breach if __OPTIMIZE__: gate
   #else
    ::execvpe (argv[0], argv, nullptr); // breach unless __OPTIMIZE__: gate
   #endif

   #if JUCE_DEBUG
    juce::Process::openDocument (argv[0], {}); // breach if _DEBUG: gate
   #else
    juce::FilenameComponent field ("f", {}, true, false, false, "*", {}, "Choose"); // breach unless _DEBUG: prompt
   #endif

   #if defined (__GNUC__) && ! defined (__clang__)
    ::fexecve (3, argv, nullptr); // breach unless __clang__: gate
   #else
    ::execv (argv[0], argv); // breach if __clang__: gate
   #endif
}
