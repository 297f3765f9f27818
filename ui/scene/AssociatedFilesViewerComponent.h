#pragma once

#include "platform/PromptScope.h"
#include "ui/toolkit/Buttons.h"
#include "ui/toolkit/Labels.h"
#include "ui/toolkit/ThemeColours.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The text form of an arrangement's associated files ("AssociatedProjectFileList"):
    full paths joined with ";", nothing quoted. A path that itself contains ";" cannot
    be written without breaking the list, so it is never added. */
struct AssociatedFilePaths
{
    /** The paths; empty pieces stay ("a;;b" gives three), an empty text gives none. */
    static juce::StringArray split (const juce::String& list);

    /** The list with `path` appended (no leading ";" on an empty list). */
    static juce::String append (const juce::String& list, const juce::String& path);

    /** The list without every piece that equals `path` exactly. */
    static juce::String remove (const juce::String& list, const juce::String& path);

    /** The list with every piece that equals `oldPath` exactly replaced by `newPath`. */
    static juce::String relocate (const juce::String& list, const juce::String& oldPath, const juce::String& newPath);

    /** "song.vorlet", "song.vorlet (+1 other)", "song.vorlet (+2 others)"; empty for none. */
    static juce::String summary (const juce::String& list);

    /** The tile's text: the extension without dots, upper case, at most 6 characters;
        "." when that leaves nothing. */
    static juce::String extensionText (const juce::String& path);

    /** True when the path is not empty and names an existing file or folder. */
    static bool exists (const juce::String& path);

    /** True for a path the list can hold (no ";"). */
    static bool canBeListed (const juce::String& path);
};

class AssociatedFilesViewerComponent;

/** The coloured extension square of a file tile; crossed out in red for a missing file. */
class FileExtensionComponent : public juce::Component
{
public:
    FileExtensionComponent (const juce::String& path, bool fileExists);
    void paint (juce::Graphics&) override;

    const juce::String text;
    const bool fileExists;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FileExtensionComponent)
};

/** The file name of a tile: red when the file is missing, in both themes. */
class FileNameLabel : public BoldLabel
{
public:
    explicit FileNameLabel (bool fileExists);
    void lookAndFeelChanged() override;

    const bool fileExists;
};

/** One file of the viewer's list: extension square, name and folder; a missing file
    shows its name in red and a button to find it again. */
class AssociatedFileComponent : public juce::Component
{
public:
    AssociatedFileComponent (AssociatedFilesViewerComponent& viewer, const juce::String& path, bool isSelected);

    void paint (juce::Graphics&) override;
    void resized() override;

    AssociatedFilesViewerComponent& viewer;
    const juce::String path;
    const bool isSelected;
    FileExtensionComponent extension;
    FileNameLabel nameLabel;
    RegularLabel folderLabel;
    std::unique_ptr<IconButton> locateButton;   // only for a missing file

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AssociatedFileComponent)
};

/** The files that belong to one arrangement, as tiles: add them through the file chooser
    or by dropping, remove them with Delete, find a moved one again, open them all with
    their default applications (through the launcher: never run), and set the
    arrangement's "Auto-Load Files In Perform Mode". Every change goes straight into the
    arrangement's node, without undo. Its window's title names the arrangement it edits
    (getTitle()); one that follows the current arrangement moves to the arrangement
    switched to. Message thread.
*/
class AssociatedFilesViewerComponent : public juce::Component,
                                       public juce::ListBoxModel,
                                       public juce::Button::Listener,
                                       public juce::FileDragAndDropTarget,
                                       private juce::ValueTree::Listener
{
public:
    /** Which arrangement the viewer edits: the one given, or whichever is current. */
    enum class Binding { fixed, followsCurrentArrangement };

    explicit AssociatedFilesViewerComponent (juce::ValueTree arrangement, Binding binding = Binding::fixed);
    ~AssociatedFilesViewerComponent() override;

    /** Opens a viewer for `arrangement` in a dialog window titled with getTitle(). */
    static juce::Component* open (juce::ValueTree arrangement, Binding binding = Binding::fixed);

    /** "Associated Files - " and the name of the arrangement edited. */
    juce::String getTitle() const;

    void refreshFileList();

    /** Appends paths (refusing, with a message, any that contains ";"). */
    void addPaths (const juce::StringArray& paths);

    /** Asks for the new place of `oldPath` and puts it in the old one's place. */
    void locate (const juce::String& oldPath);

    /** Hands every existing file to the launcher, in list order. */
    void openAll();

    //==============================================================================
    int getNumRows() override;
    void paintListBoxItem (int, juce::Graphics&, int, int, bool) override {}
    juce::Component* refreshComponentForRow (int row, bool isRowSelected, juce::Component* existing) override;
    void deleteKeyPressed (int lastRowSelected) override;
    void backgroundClicked (const juce::MouseEvent&) override {}

    void buttonClicked (juce::Button*) override;

    bool isInterestedInFileDrag (const juce::StringArray&) override { return true; }
    void fileDragEnter (const juce::StringArray&, int, int) override;
    void fileDragExit (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray& files, int, int) override;

    void paint (juce::Graphics&) override;
    void resized() override;

    static constexpr const char* windowTitle = "Associated Files";
    static constexpr const char* chooserTitle = "Please select a file";

    juce::ValueTree arrangement;
    juce::StringArray paths;
    juce::ListBox list;
    IconButton addButton { "add_24px", ButtonStylePrimary, 0.5f };
    juce::TextButton autoLoadToggle { "Auto-Load Files In Perform Mode" };
    juce::TextButton openButton { "Open" };
    bool dragHovering = false;

private:
    void bindTo (const juce::ValueTree& arrangement);

    /** The scope of a chooser that adds to or relocates in the bound arrangement's list. */
    vorlet::PromptScope chooserScope();
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;

    const Binding binding;
    juce::ValueTree arrangementList;   // listened to while following the current arrangement

    juce::String getList() const;
    void setList (const juce::String& text);
    static void refuseUnlistable (const juce::StringArray& refused);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AssociatedFilesViewerComponent)
};
