#include "ui/devices/ConnectionWindowSlot.h"

#include "tools/analysis/connection/ConnectionAnalysisComponent.h"
#include "ui/toolkit/ThemedDialogWindow.h"

juce::DialogWindow* ConnectionWindowSlot::open (juce::Component& owner, const juce::String& title, ConnectionAnalyser& analyser)
{
    window.reset();

    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned (new ConnectionAnalysisComponent (analyser));
    options.dialogTitle = title;
    // The analyser goes with its device, and the window with the inspector that opened it.
    window.reset (ThemedDialogWindow::open (vorlet::PromptScope (&owner, analyser.owner.getValueTree()), options));

    if (window != nullptr)
    {
        juce::Component::SafePointer<juce::Component> alive (&owner);
        const int opened = ++windowsOpened;
        auto* slot = this;
        juce::ModalComponentManager::getInstance()->attachCallback (window.get(), juce::ModalCallbackFunction::create ([alive, slot, opened] (int)
        {
            // The window deletes itself; the slot only lets go of it.
            if (alive != nullptr && slot->windowsOpened == opened)
                (void) slot->window.release();
        }));
    }

    return window.get();
}
