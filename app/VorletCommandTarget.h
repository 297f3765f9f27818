#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>

/** The program's commands and its menu bar: the command table (names, descriptions,
    default keys, enabled and ticked states computed at each call), `perform` for every
    command, the tool windows the commands open, and the five menus of the bar in the
    main window (with the recent files and the auto-save folder's size).

    One target per loaded project, made by the application before the main window's
    content (which shows the bar) and deleted after it; the application hands on to it
    every command invocation that reaches the application (key presses in any window,
    menu picks). Every question and chooser goes through vorlet::UserPrompts, every web
    page and folder through vorlet::Launcher. Message thread only.
*/
class VorletCommandTarget : public juce::ApplicationCommandTarget,
                            public juce::MenuBarModel
{
public:
    VorletCommandTarget (juce::ApplicationCommandManager& commandManager, juce::ValueTree projectTree);
    ~VorletCommandTarget() override;

    /** The commands act on `tree` from now on; the kept tool windows of the previous
        project close. */
    void setProjectTree (juce::ValueTree tree);

    enum CommandIds
    {
        newProject = 8192, save, saveAs, open, saveDevice, loadDevice, gloveConfig, gloveNetworkSetup,
        gloveFirmwareUpdate, mappingOverview, importArrangement, exportArrangement, globalMute, about,
        loadPreset, createPreset, importPreset, checkForUpdates, performMode, newScene, newMappingInput,
        newMappingOutput, wifiAnalyser, preferences, openAutoSaveFolder, emptyAutoSaveFolder,
        connectionHelper, arrangementManager, oscDestinations, documentation, giveFeedback, joinDiscord,
        hexUniversal, hexV1, hexV2, normalSize, biggerBy10, biggerBy20, biggerBy30, showDeviceLog,
        showStyleGuide, showWelcomeWindow, showEula = 8236
    };

    static constexpr int recentFilesMenuBaseId = 61440;

    //==============================================================================
    juce::ApplicationCommandTarget* getNextCommandTarget() override   { return nullptr; }
    void getAllCommands (juce::Array<juce::CommandID>& commands) override;
    void getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result) override;
    bool perform (const InvocationInfo& info) override;

    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex (int topLevelMenuIndex, const juce::String& menuName) override;
    void menuItemSelected (int menuItemID, int topLevelMenuIndex) override;

    //==============================================================================
    /** Command id -> display scale of the four display-size commands. */
    static const std::map<int, float>& getDisplaySizeScales();

    /** The size text of the auto-save folder's menu header ("999 bytes", "1.5 KB",
        "0.5 MB", "2.5 GB"). */
    static juce::String getSizeText (juce::int64 totalBytes);

    /** The bytes below `folder` (every file and folder entry, links not followed). */
    static juce::int64 getFolderSize (const juce::File& folder);

    /** Offers to save a copy of one of the program's micro:bit hex files; where the
        installation has none, says how to make the micro:bit program instead. */
    static void exportMicrobitHexFile (const juce::File& hexFile);

    /** The micro:bit hex file of a command (8224 to 8226). */
    static juce::File getMicrobitHexFile (int commandId);

    /** Whether the Devices menu shows its developer section: "DeveloperKey" equals the
        (non-empty) "DeveloperAccessCode". */
    static bool isDeveloperMenuUnlocked();

    /** The About box's text. */
    static juce::String getAboutText();

    //==============================================================================
    /** Tool windows that parts of the program built elsewhere provide. Each is a function
        that opens the tool (normally through DialogWindowManager) and returns its window.
        Until one is registered, the command says the tool is not available. A tool part
        registers itself with one line, for instance
            VorletCommandTarget::setToolOpener (commandId, [] (const juce::String&) { return openTheTool(); });
        The argument is the glove type (for 8199, from the glove-type question; empty for
        the others). */
    using ToolOpener = std::function<juce::Component* (const juce::String& gloveType)>;
    static void setToolOpener (int commandId, ToolOpener opener);
    static ToolOpener getToolOpener (int commandId);

    /** The scene editor's clipboard: cut, copy and paste of the selection (the scene
        editor's own by default; a later clipboard replaces them with one line). */
    struct Clipboard
    {
        std::function<void()> cut, copy, paste;
    };
    static void setClipboard (Clipboard clipboard);

    /** The kept tool windows (empty while closed). */
    juce::Component* getKeptWindow (int commandId) const;

    juce::ApplicationCommandManager& commandManager;
    juce::ValueTree projectTree;

private:
    void keepWindow (int commandId, juce::Component* window);
    void closeKeptWindows();
    void openTool (int commandId, const juce::String& title, const juce::String& gloveType = {});
    void performNewProject();
    void performOpen();
    void performSaveDevice();
    void performLoadDevice();
    void performImportArrangement();
    void performExportArrangement();
    void performAddNode (bool input);
    void performEdit (int commandId);
    void performImportPreset();
    void performLoadPreset();
    void performEmptyAutoSaveFolder();
    /** Shows the auto-save folder in the file manager, or, where it cannot be made or
        shown (no file manager installed), says so with the folder's path to copy. */
    void performOpenAutoSaveFolder();
    void performWebPage (int commandId);
    void openRecentFile (int index);
    void updateTitle();

    std::map<int, juce::Component::SafePointer<juce::Component>> keptWindows;

    JUCE_DECLARE_NON_COPYABLE (VorletCommandTarget)
};
