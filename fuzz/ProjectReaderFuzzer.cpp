// Feeds arbitrary bytes to the project reader and the upgrade: nothing may crash,
// hang or grow without bound, whatever a file holds, and every text read is written
// back and read again unchanged.

#include "app/ProjectFiles.h"
#include "platform/UserPrompts.h"

#include <cstddef>
#include <cstdint>

namespace
{
    /** Messages the upgrade would show go nowhere. */
    class SilentPrompts final : public vorlet::UserPrompts
    {
    public:
        void showMessageAsync (const juce::String&, const juce::String&) override {}
        SaveAnswer askSaveDontSaveCancel (const juce::String&, const juce::String&) override   { return SaveAnswer::cancel; }
        bool askOkCancel (const juce::String&, const juce::String&) override                   { return false; }
        bool askYesNo (const juce::String&, const juce::String&) override                      { return false; }
        void showModalMessage (const juce::String&, const juce::String&, const juce::String&) override {}
        juce::File showSaveChooser (const juce::String&, const juce::File&, const juce::String&) override  { return {}; }
        juce::File chooseFileToOpen (const juce::String&, const juce::File&, const juce::String&) override { return {}; }
    };
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static SilentPrompts prompts;
    vorlet::UserPrompts::setForTesting (&prompts);

    auto tree = parseProjectFileData (data, size);

    if (tree.isValid())
    {
        upgradeProjectTree (tree);
        upgradeProjectTree (tree);
        auto written = createProjectFileText (tree);
        auto again = parseProjectFileText (written);

        // What the program writes reads back as what it wrote: no character read is lost
        // or replaced on the way through Save.
        if (! again.isValid() || createProjectFileText (again) != written)
            __builtin_trap();
        (void) projectVersionQuestion (tree, "2.0.3");
    }

    vorlet::UserPrompts::setForTesting (nullptr);
    return 0;
}
