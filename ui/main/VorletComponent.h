#pragma once

#include "ui/main/DynamicSidebarComponent.h"
#include "ui/main/ToolbarComponent.h"
#include "ui/scene/ArrangementComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

class MainWindowHost;

/** The main window's content: the frame of the whole interface. It holds the toolbar,
    the sidebar, the arrangement view and (without owning it) the inspector container,
    and lays them out; it shows the application's menu bar in its window; it keeps the
    window title and the unsaved-changes flag in step with edits of the project tree;
    and when the current arrangement changes it rebinds the views, opens the
    arrangement's associated files in performance mode and selects its start-up scene.

    One main component per project: it lives exactly as long as its project is the
    current one. Message thread only.
*/
class VorletComponent : public juce::Component,
                        public juce::ValueTree::Listener,
                        public juce::MessageListener
{
public:
    VorletComponent (juce::ValueTree& projectTree, juce::ResizableWindow* window, MainWindowHost& host);
    ~VorletComponent() override;

    static constexpr int defaultWidth = 1240;
    static constexpr int defaultHeight = 685;

    void paint (juce::Graphics&) override;
    void resized() override;

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override;
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override;
    void valueTreeParentChanged (juce::ValueTree&) override {}

    void handleMessage (const juce::Message&) override;

    /** The title of an edited project: "[" + name + "] *". */
    juce::String getEditedTitle() const;

    /** True for the notifications and play-state writes that are no edit of the project
        (inputs firing, editors selecting, instruments playing). */
    static bool isNotAnEdit (const juce::Identifier& property);

    /** The associated files of an arrangement, in list order: the entries of
        "AssociatedProjectFileList" (";"-separated) that name existing files. */
    static juce::Array<juce::File> getAssociatedFiles (const juce::ValueTree& arrangement);

    /** A posted title change. */
    struct NewTitle : public juce::Message
    {
        explicit NewTitle (const juce::String& t) : title (t) {}
        const juce::String title;
    };

    ToolbarComponent toolbar;
    DynamicSidebarComponent sidebar;
    ArrangementComponent arrangementView;

private:
    void markEdited (const juce::String& title);
    void arrangementSwitched();

    juce::ValueTree projectTree;
    juce::ResizableWindow* window;
    MainWindowHost& host;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VorletComponent)
};
