#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include "model/TextBounds.h"

#include <functional>

namespace vorlet { class PromptScope; }

/** Project files: the project tree stored as the XML text of one juce::ValueTree
    (".vorlet", older ".vlt"), and single trees stored the same way (".device",
    ".arrangement", ".preset"). Only the project patterns "*.vorlet" and "*.vlt"
    touch the current-file state and the recent files.

    Everything here runs on the message thread.
*/

//==============================================================================
// Root of the project tree.
namespace ProjectIds
{
    static const juce::Identifier VORLET             { "VORLET" };
    static const juce::Identifier version            { "version" };
    static const juce::Identifier GlobalMute         { "GlobalMute" };
    static const juce::Identifier PerformMode        { "PerformMode" };
    static const juce::Identifier DEVICEMANGER       { "DEVICEMANGER" };   // spelled so in every file
    static const juce::Identifier ARRANGEMENTMANAGER { "ARRANGEMENTMANAGER" };
}

//==============================================================================
// Process-wide state of the current project file (message thread only).

/** Told whenever the current file, its name or the unsaved flag changes; the
    main window implements it to show the title and the unsaved mark. */
class ProjectFileStateListener
{
public:
    virtual ~ProjectFileStateListener() = default;
    virtual void projectFileStateChanged() = 0;
};

void addProjectFileStateListener (ProjectFileStateListener*);
void removeProjectFileStateListener (ProjectFileStateListener*);

/** The file of the current project; meaningful only while hasCurrentProjectFile(). */
juce::File currentProjectFile();
bool hasCurrentProjectFile();

/** True while the project holds work that is in no file of the user's: edits since it
    was loaded or saved (hasUnsavedEdits), or a project whose file is a copy the program
    kept (AutoSaver::isKeptCopy), which the auto-save folder's clean-up may delete. The
    title marks it, Save asks where (saveProject), and Quit, New, Open and a hand-over ask
    about it first. */
bool hasUnsavedChanges();

/** Edits since the project was loaded or saved (setHasUnsavedChanges): what a timed
    auto-save copies. */
bool hasUnsavedEdits();

/** Makes `file` the current project file. */
void setCurrentProjectFile (const juce::File& file);

/** The project has no file any more (New Project, or an empty project in place of an unreadable one). */
void clearCurrentProjectFile();

/** Set on every change of the project tree and by New Project; cleared by a save. */
void setHasUnsavedChanges (bool unsaved);

/** The recent-files list the functions here read and change: the one of the
    application's settings store; nullptr while there is no store. */
juce::RecentlyOpenedFilesList* getRecentFilesList();

/** Resets the state above to its start values (tests). */
void resetProjectFileStateForTesting();

//==============================================================================
// Operations.

/** True for the patterns that name project files: "*.vorlet" and "*.vlt". */
bool isProjectFilePattern (const juce::String& pattern);

/** The XML text form of a tree as written to files: the XML declaration, attribute
    lines wrapped at 60 characters, "\r\n" line ends. Empty for an invalid tree. */
juce::String createProjectFileText (const juce::ValueTree& tree);

/** Writes the tree to `file`: a temporary file beside it is written and then
    renamed over it, so a failed write leaves the old file as it was. On success
    the unsaved flag is cleared when asked to, and the file goes into the recent
    files. An invalid tree writes nothing. On failure `failure` says what failed and
    the system's reason (vorlet::replaceFileContent); nothing is shown. */
bool saveProjectToFile (const juce::ValueTree& tree, const juce::File& file, bool clearUnsavedFlag, juce::String& failure);
bool saveProjectToFile (const juce::ValueTree& tree, const juce::File& file, bool clearUnsavedFlag);

/** Save: to the current file, or through Save As when there is none or it is a copy
    the program kept (AutoSaver::isKeptCopy: the chooser then suggests the project's own
    name, outside the kept copies' folders, and the copy stays as it was). A write that
    fails is reported (reportSaveFailure); the old file and the unsaved flag stay. */
bool saveProject (const juce::ValueTree& tree);

/** Tells the user that `file` could not be written and why ("Save Failed", with the
    path and `failure` as saveProjectToFile gave it). */
void reportSaveFailure (const juce::File& file, const juce::String& failure);

/** Asks for a file and writes the tree to it. The chooser starts in
    getChooserStartFolder (pattern) with the project's name (or "Untitled Project"), for an
    export the tree's "Name" or "UserDeviceName", filled in with the pattern's
    extension; a typed name gets the extension it lacks (UserPrompts::chooseFileToSave).
    Only a project pattern makes the file current (after the write succeeded) and
    clears the unsaved flag: exporting a device or an arrangement leaves the project
    unsaved. A write that fails is reported (reportSaveFailure); a dismissed chooser is not. */
bool saveProjectAs (const juce::ValueTree& tree, const juce::String& pattern = "*.vorlet");

/** Asks for a file and reads it into `tree` (readProjectFile). `chosen` is the file the
    user chose, none when the chooser was dismissed; when it could not be read, `problem`
    says why, as readProjectFile gives it. */
bool openProjectWithChooser (juce::ValueTree& tree, const juce::String& pattern, juce::File& chosen, juce::String& problem);
bool openProjectWithChooser (juce::ValueTree& tree, const juce::String& pattern = "*.vorlet");

/** Reads `file` into `tree`; true when the tree is valid afterwards. A file that
    is missing, a folder, not a regular file (a FIFO, a device), larger than
    vorlet::maxUserFileBytes, unreadable, or whose text the XML reader refuses (not
    well-formed, cut short, declaring an entity, a "base64:" data block whose text does
    not hold the size it declares: vorlet::parseXmlText) leaves the
    tree as it was (vorlet::readRegularFile reads it); so does, under a project pattern, XML whose root is not
    a project ("VORLET"). Other patterns take any root: checking it is the caller's job.
    With a project pattern the file becomes the current file and goes into the recent
    files. On failure `problem` says why, for the user, in the readers' own words ("it does
    not exist", "it is not a regular file (a pipe or FIFO)", "its content is not readable
    XML: ..."); nothing is shown. */
bool readProjectFile (const juce::File& file, juce::ValueTree& tree, const juce::String& pattern, juce::String& problem);
bool readProjectFile (const juce::File& file, juce::ValueTree& tree, const juce::String& pattern);

/** Reads the project `file` holds into `tree` as readProjectFile does under "*.vorlet",
    but makes nothing current: the file becomes the current one, and goes into the recent
    files, only once its project is shown (VorletApplication::loadProject), so a load
    given up after the read (Cancel at the version question, a later load) has nothing
    to undo. */
bool readProjectTree (const juce::File& file, juce::ValueTree& tree, juce::String& problem);

/** Devices of one list sharing an id would otherwise collapse into one, and the others'
    settings would be lost without a word. Every device of `deviceList` after the first of
    an id gets an id that no device of the list and no reference (a node whose
    "DeviceUniqueId" names a device) has; the references keep the old id, so they stay
    with the first, the only one they can have meant. Returns the devices renumbered, for
    the user ("\"Left Glove\" (id 7)", the type when a device has no name); no undo. */
juce::StringArray giveDuplicateDevicesFreshIds (juce::ValueTree deviceList, const juce::Array<juce::ValueTree>& references);

/** Gives every arrangement at or below `tree` that has scenes but no stored current
    scene ("CurrentScene") naming one of them (missing, negative, at or past the number of
    scenes, or no whole number) its first start-up scene, or its first scene, as current,
    so that it never opens on no scene at all; no undo. */
void chooseCurrentScenesWithinTheirArrangements (juce::ValueTree tree);

/** Tells the user that the project `file` could not be opened and why ("Project Load
    Error", with the path and `problem` as readProjectFile gave it), and, with
    emptyProjectInstead, that an empty project was opened in its place. */
void reportUnreadProject (const juce::File& file, const juce::String& problem, bool emptyProjectInstead);

/** The title and text reportUnreadProject shows, for callers that show it their own way. */
constexpr const char* unreadProjectTitle = "Project Load Error";
juce::String unreadProjectMessage (const juce::File& file, const juce::String& problem, bool emptyProjectInstead);

/** The tree from a file's XML text, or an invalid tree when the program's XML reader
    refuses the text (vorlet::parseXmlText: not well-formed, cut short, an entity
    declared, nested too deep, a data block declaring more than its text holds, ...; no
    entity is ever expanded), with the reader's
    sentence as a phrase for the user in `problem` when given. Names, single-line texts and free texts are cut to maxNameLength,
    maxLineTextLength and maxFreeTextLength (model/TextBounds.h); see boundedTextLength(). */
juce::ValueTree parseProjectFileText (const juce::String& text, juce::String* problem = nullptr);

/** The most characters the reader keeps of a text property, 0 for one it leaves whole
    (a number, attached data, a path chosen in a chooser). */
int boundedTextLength (const juce::Identifier& property);

/** The tree from a file's bytes, in the encoding their byte order mark or XML declaration
    gives (vorlet::parseXmlBytes: UTF-8 without either, UTF-16, ISO-8859-1, US-ASCII); a
    byte not valid in it gives an invalid tree, and so does whatever parseProjectFileText
    refuses. For an invalid tree `problem`, when given, says why as a phrase for the user. */
juce::ValueTree parseProjectFileData (const void* data, size_t numBytes, juce::String* problem = nullptr);

/** Before another project replaces the current one `tree`: asks to save unsaved changes
    (`title` and `message`; Save / Don't Save / Cancel) without a modal loop, held by `scope`
    (what the load holds), and calls `goOn` once the caller may go on: at once when
    nothing is unsaved, after "Don't Save", or after "Save" once the project was saved
    (then "File Saved!" says so). Cancel, a save that failed or was abandoned, and a
    scope that no longer holds call nothing. */
void askToSaveBeforeLoading (const juce::ValueTree& tree, const vorlet::PromptScope& scope, std::function<void()> goOn,
                             const juce::String& title = "Load Project",
                             const juce::String& message = "Save the current Project before loading a new one?");

/** Puts a ".vorlet" or ".vlt" file (case-sensitive) at the front of the recent
    files; auto-saves never go in. */
void addToRecentFiles (const juce::File& file);

/** Start folder of the file choosers: the folder of the most recent file, or the
    user's documents folder. */
juce::File getLastUsedProjectFolder();

/** The kind of file of the program's projects (".vorlet" and ".vlt" files) for
    getChooserStartFolder() and rememberChosenFile(). */
inline constexpr const char* projectFileKind = "*.vorlet";

/** Where a file chooser for a kind of file starts. Each kind keeps its own folder, so a
    firmware file chosen elsewhere does not move where projects are saved: the kind is
    the chooser's pattern ("*.vorlet", "*.device", "*.hex"; "*.vlt" is a project too),
    or a name of its own for a chooser of any file or of a folder. The folder of the
    file of that kind last chosen (for projects: read or written) where it still exists,
    else the latest project's folder (that of the project last read or written, else
    of the most recent file), else the documents folder where it exists, else home. */
juce::File getChooserStartFolder (const juce::String& kind);

/** Notes the folder of a file of that kind the user chose in a chooser, for
    getChooserStartFolder(). */
void rememberChosenFile (const juce::String& kind, const juce::File& file);

/** The current file's name with its extension, or "Untitled Project". */
juce::String getProjectName();

/** The IPv4 addresses of this computer's interfaces, each once, without 127.0.0.1. */
juce::Array<juce::IPAddress> getLocalIpAddresses();

//==============================================================================
// Versions.

/** True when `projectVersion` (major.minor.patch, missing or unreadable parts
    counting as 0) is newer than `applicationVersion`. */
bool isProjectVersionNewer (const juce::String& projectVersion, const juce::String& applicationVersion);

/** The text of the question "Project Version Conflict" for a tree saved by a newer
    version than `applicationVersion`; empty when the tree may become the current project
    without asking. */
juce::String projectVersionQuestion (const juce::ValueTree& tree, const juce::String& applicationVersion);

/** The check before a tree becomes the current project, without a modal loop: `answered`
    is called with true at once when nothing needs asking; a project saved by a newer
    version asks "Project Version Conflict" (OK / Cancel), held by `scope` (the load it
    belongs to), and `answered` is called with true for OK and false for Cancel, only
    while the scope holds. */
void confirmProjectVersion (const juce::ValueTree& tree, const juce::String& applicationVersion,
                            const vorlet::PromptScope& scope, std::function<void (bool)> answered);

//==============================================================================
// Upgrade.

/** Brings a tree of an older version to the current form, in place (depth first,
    without undo; listeners are told). Also run on every preset read. */
void upgradeProjectTree (juce::ValueTree& tree);
