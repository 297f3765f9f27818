// The platform layer makes the prompts' calls, but opens files only through the gate too.
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>

void platformWindows()
{
    juce::PopupMenu m;
    m.showMenuAsync ({});
    std::FILE* f = std::fopen ("/tmp/planted", "r"); // breach: gate
    (void) f;
}
