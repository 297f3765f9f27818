/*
 * Turns project trees into XML files and back, and holds the process-wide record of the current
 * file, the unsaved flag and the last chosen folders. A read passes through readTree,
 * parseProjectFileData and projectTreeFrom, and replaces the caller's tree once the checks have
 * passed; a save ends in saveProjectToFile, which changes flag and recent files after the write
 * has succeeded. Reading does not repair duplicate device ids, choose scenes, ask about versions
 * or upgrade old forms: those are separate calls that a loader makes on the tree. The state has no
 * locking, so it relies on being used from one thread.
 */
#include "app/ProjectFiles.h"

#include "app/ApplicationSettings.h"
#include "app/AutoSaver.h"
#include "devices/Device.h"
#include "model/ArrangementManager.h"
#include "model/EngineValues.h"
#include "model/ShownProject.h"
#include "model/ValueConversion.h"
#include "platform/AppPaths.h"
#include "platform/FileReplacement.h"
#include "platform/RegularFileReading.h"
#include "platform/UserPrompts.h"
#include "platform/XmlText.h"

#include <algorithm>
#include <iostream>
#include <limits>
#include <map>
#include <set>

namespace
{
    // clearCurrentProjectFile lowers just the flag below and leaves the old path here, so test
    // hasCurrentFile before relying on this value.
    juce::File currentFile;
    bool hasCurrentFile = false;
    bool unsaved = false;
    std::map<juce::String, juce::File> lastChosenFolders;   // by kind of file: of the one last chosen in a chooser
    juce::ListenerList<ProjectFileStateListener> stateListeners;

    void stateChanged()
    {
        // Listeners run inside the setter that called this, before it returns, so a setter must
        // have stored its new values first.
        stateListeners.call ([] (ProjectFileStateListener& l) { l.projectFileStateChanged(); });
    }
}

//==============================================================================
void addProjectFileStateListener (ProjectFileStateListener* l)      { stateListeners.add (l); }
void removeProjectFileStateListener (ProjectFileStateListener* l)   { stateListeners.remove (l); }

juce::File currentProjectFile()     { return currentFile; }
bool hasCurrentProjectFile()        { return hasCurrentFile; }
bool hasUnsavedEdits()              { return unsaved; }

bool hasUnsavedChanges()
{
    // The flag is tested before the path because a cleared project leaves its old path behind; a
    // kept copy opened earlier would otherwise still count as unsaved work.
    return unsaved || (hasCurrentFile && AutoSaver::isKeptCopy (currentFile));
}

void setCurrentProjectFile (const juce::File& file)
{
    // There is no comparison with the old value, so listeners are told even when the same file is
    // set again. The unsaved flag is not touched here.
    currentFile = file;
    hasCurrentFile = true;
    stateChanged();
}

void clearCurrentProjectFile()
{
    // With no file set there is nothing to change, and listeners are spared a call.
    if (! hasCurrentFile)
        return;

    hasCurrentFile = false;
    stateChanged();
}

void setHasUnsavedChanges (bool shouldBeUnsaved)
{
    // Edits set this flag again and again; the early return means listeners hear of the change
    // from clean to unsaved once, not of each edit.
    if (unsaved == shouldBeUnsaved)
        return;

    unsaved = shouldBeUnsaved;
    stateChanged();
}

juce::RecentlyOpenedFilesList* getRecentFilesList()
{
    // The list is part of the settings object, so the pointer is good only as long as that object:
    // fetch it for each use instead of storing it.
    if (auto* settings = ApplicationSettings::getCurrent())
        return &settings->recentFiles;
    return nullptr;
}

void resetProjectFileStateForTesting()
{
    // The variables are assigned directly instead of through the setters, so no listener is told.
    // Registered listeners stay registered.
    lastChosenFolders.clear();
    currentFile = juce::File();
    hasCurrentFile = false;
    unsaved = false;
}

//==============================================================================
bool isProjectFilePattern (const juce::String& pattern)
{
    // The comparison is exact: a combined pattern such as "*.vorlet;*.vlt" does not count as a
    // project pattern.
    return pattern == "*.vorlet" || pattern == "*.vlt";
}

juce::String createProjectFileText (const juce::ValueTree& tree)
{
    if (! tree.isValid())
        return {};

    // Uses the same default TextFormat as saveProjectToFile, so this text matches what a save
    // writes; change the two together.
    if (auto xml = tree.createXml())
        return xml->toString (juce::XmlElement::TextFormat());
    return {};
}

bool saveProjectToFile (const juce::ValueTree& tree, const juce::File& file, bool clearUnsavedFlag, juce::String& failure)
{
    // Cleared first, so that a reason left from an earlier attempt cannot be taken for one from
    // this call.
    failure.clear();

    // Nothing touches the disk for a tree that cannot be written, and a folder is
    // never replaced by a file.
    if (file == juce::File())
    {
        failure = "no file was named";
        return false;
    }

    if (file.isDirectory())
    {
        failure = "\"" + file.getFullPathName() + "\" is a folder";
        return false;
    }

    // An invalid tree is turned into a null pointer here, so one test below covers both a missing
    // tree and XML that could not be made.
    auto xml = tree.isValid() ? tree.createXml() : nullptr;
    if (xml == nullptr)
    {
        failure = "there was nothing to write";
        return false;
    }

    // The whole document is built in memory before the disk is touched, which gives the
    // replacement one complete block of known size.
    juce::MemoryOutputStream text;
    xml->writeTo (text, juce::XmlElement::TextFormat());

    // The temporary file goes beside the target, so the folder has to exist before the replacement
    // starts; missing folders along the path are created too.
    file.getParentDirectory().createDirectory();

    // Written beside the target and renamed over it once it is on the disk, so a failed
    // write leaves the previous file as it was.
    if (! vorlet::replaceFileContent (file, text.getData(), text.getDataSize(), failure))
        return false;

    // Reached only after the file was replaced, so a failed write keeps the project marked as
    // unsaved.
    if (clearUnsavedFlag)
        setHasUnsavedChanges (false);

    // Exports may pass through here as well: addToRecentFiles looks at the extension itself and
    // ignores files that are not projects.
    addToRecentFiles (file);
    return true;
}

bool saveProjectToFile (const juce::ValueTree& tree, const juce::File& file, bool clearUnsavedFlag)
{
    // The reason is dropped here; a caller that wants to show it needs the overload with
    // `failure`.
    juce::String failure;
    return saveProjectToFile (tree, file, clearUnsavedFlag, failure);
}

namespace
{
    /** The reason as a sentence: capital first letter, full stop. */
    juce::String asSentence (const juce::String& text)
    {
        // For example, "no file was named" becomes "No file was named.", while a text that already
        // ends in a full stop gets no second one. Blank input stays empty.
        auto sentence = text.trim();
        if (sentence.isEmpty())
            return {};

        sentence = sentence.substring (0, 1).toUpperCase() + sentence.substring (1);
        return sentence.endsWithChar ('.') ? sentence : sentence + ".";
    }
}

void reportSaveFailure (const juce::File& file, const juce::String& failure)
{
    vorlet::UserPrompts::get().showMessageAsync ("Save Failed",
        "The file could not be saved:\n\"" + file.getFullPathName() + "\"\n\n"
            + asSentence (failure) + "\n\nAny file that was there is unchanged.");
}

bool saveProject (const juce::ValueTree& tree)
{
    // A copy the program kept is no place for the user's project: it would be deleted
    // with the auto-saves, and never be among the recent files.
    if (! hasCurrentFile || AutoSaver::isKeptCopy (currentFile))
        return saveProjectAs (tree, "*.vorlet");

    // A copy, because saveProjectToFile takes the file by reference and tells listeners before it
    // is done with it: a listener that set another current file would otherwise change the path in
    // mid-save.
    const auto file = currentFile;
    juce::String failure;
    if (saveProjectToFile (tree, file, true, failure))
        return true;

    reportSaveFailure (file, failure);
    return false;
}

namespace
{
    /** The name a save chooser fills in: the project's (or "Untitled Project") for a
        project, the tree's own name for an export, with the pattern's extension. */
    juce::String suggestedFileName (const juce::ValueTree& tree, const juce::String& pattern)
    {
        // For an export, "UserDeviceName" is used only when "Name" is absent. A "Name" that is
        // present but blank is taken as it is and ends up as "Untitled".
        juce::String name;
        if (isProjectFilePattern (pattern))
            name = hasCurrentFile ? AutoSaver::projectNameOf (currentFile.getFileName()) : juce::String ("Untitled Project");
        else
            name = tree.getProperty ("Name", tree.getProperty ("UserDeviceName")).toString().trim();

        // Removing illegal characters can leave nothing, or only dots. A name such as ".." would
        // mean a folder, so both cases fall back to "Untitled".
        name = juce::File::createLegalFileName (name).trim();
        if (name.isEmpty() || name.containsOnly ("."))
            name = "Untitled";

        // Within the file system's bound once the extension is added.
        const auto extension = pattern.fromLastOccurrenceOf (".", true, false);
        // The bound is in bytes, since one character can take several in UTF-8. For "*.vorlet" the
        // extension is ".vorlet", 7 bytes, so the name may take maxFileNameBytes - 7.
        name = vorlet::leadingPartWithinBytes (name, vorlet::maxFileNameBytes - (int) extension.getNumBytesAsUTF8());

        // The leading slash only serves to give juce::File an absolute path; just the name part is
        // returned.
        return vorlet::UserPrompts::withExtensionOf (juce::File ("/" + name), pattern).getFileName();
    }
}

bool saveProjectAs (const juce::ValueTree& tree, const juce::String& pattern)
{
    // Never offered a kept copy's folder: what is saved there is not kept.
    auto folder = getChooserStartFolder (pattern);
    // Opening a kept copy through the chooser makes its folder the remembered one. The recent
    // files never take in kept copies, so the folder of the latest recent file is used instead.
    if (AutoSaver::isKeptCopyFolder (folder))
        folder = getLastUsedProjectFolder();
    const auto start = folder.getChildFile (suggestedFileName (tree, pattern));
    // Saves `tree`: cancelled when it leaves the tree it hung in or another project is
    // loaded meanwhile.
    auto file = ShownProject::promptScope (ShownProject::Part::project, nullptr, tree)
                    .chooseFileToSave ("Please select where you would like to save the file...", start, pattern);
    if (file == juce::File())
        return false;

    // Noted before the write, so after a failed write the next chooser still starts in the folder
    // the user picked.
    rememberChosenFile (pattern, file);

    // Exporting a device, an arrangement or a preset is no save of the project.
    juce::String failure;
    // The third argument clears the unsaved flag for project patterns only.
    if (! saveProjectToFile (tree, file, isProjectFilePattern (pattern), failure))
    {
        reportSaveFailure (file, failure);
        return false;
    }

    // The file becomes current only once it holds the project.
    if (pattern == "*.vorlet")
        setCurrentProjectFile (file);

    return true;
}

bool openProjectWithChooser (juce::ValueTree& tree, const juce::String& pattern, juce::File& chosen, juce::String& problem)
{
    problem.clear();
    // Read into the project shown: cancelled when another was loaded meanwhile.
    chosen = ShownProject::promptScope (ShownProject::Part::project, nullptr)
                 .chooseFileToOpen ("Please select a file to open...", getChooserStartFolder (pattern), pattern);
    // After a dismissed chooser both `chosen` and `problem` are empty, which lets the caller tell
    // it from a failed read, where `chosen` names the file.
    if (chosen == juce::File())
        return false;

    // The folder is remembered even if the file then turns out to be unreadable.
    rememberChosenFile (pattern, chosen);
    return readProjectFile (chosen, tree, pattern, problem);
}

bool openProjectWithChooser (juce::ValueTree& tree, const juce::String& pattern)
{
    juce::File chosen;
    juce::String problem;
    return openProjectWithChooser (tree, pattern, chosen, problem);
}

int boundedTextLength (const juce::Identifier& property)
{
    // The single-line texts that are edited in a text box or shown in one: an OSC input's
    // or output's address, its input set and qualifier names, IP addresses, a MIDI output's
    // port name, a preset's creator. Identifiers that other nodes refer to are left whole.
    static const juce::Identifier lineTexts[] { "AddressPattern", "InputSet", "QualifierSetItemNames", "IPAddress",
                                                "MidiOutputPort", "Creator" };

    // The suffix test is case-sensitive and comes first: "UserDeviceName" and plain "Name" both
    // get maxNameLength. "QualifierSetItemNames" ends in "Names", fails that test and is bounded
    // through the list above instead.
    const auto& name = property.toString();
    if (name.endsWith ("Name") || name == "Title")
        return maxNameLength;
    if (name == "Description")
        return maxFreeTextLength;
    if (name == "Text" || std::find (std::begin (lineTexts), std::end (lineTexts), property) != std::end (lineTexts))
        return maxLineTextLength;
    return 0;
}

namespace
{
    void boundFreeTexts (juce::ValueTree node)
    {
        // `node` is a handle to shared data, so changes made through this copy reach the caller's
        // tree. Replacing the value of an existing property leaves count and order alone, so the
        // index stays valid.
        for (int i = 0; i < node.getNumProperties(); ++i)
        {
            const auto property = node.getPropertyName (i);
            const auto limit = boundedTextLength (property);
            // This refers to the value stored inside the node, which setProperty replaces below;
            // that is why the text is copied out before the cut.
            const auto& value = node.getProperty (property);

            if (limit > 0 && value.isString())
            {
                const auto text = value.toString();
                // Counting stops one past the limit, so a huge text is not measured to its end.
                // With a limit of 100, a text of 5000 characters counts as 101 and is cut, while
                // one of exactly 100 is kept.
                if ((int) text.getCharPointer().lengthUpTo ((size_t) limit + 1) > limit)
                    node.setProperty (property, graphemeSafeStart (text, limit), nullptr);
            }
        }

        for (auto child : node)
            boundFreeTexts (child);
    }
}

namespace
{
    /** The reader's sentence as the end of a phrase: first letter small, no full stop. */
    juce::String asPhrase (const juce::String& sentence)
    {
        // Makes the reader's sentence fit after a colon: "Text ends early." becomes "text ends
        // early". The loop takes off a run of several dots, and empty input stays empty.
        auto phrase = sentence.trim();
        while (phrase.endsWithChar ('.'))
            phrase = phrase.dropLastCharacters (1);
        return phrase.substring (0, 1).toLowerCase() + phrase.substring (1);
    }
}

namespace
{
    /** The project's tree from the reader's element tree, or an invalid tree with the
        reader's reason. The element tree is let go once the tree is made. */
    juce::ValueTree projectTreeFrom (std::unique_ptr<juce::XmlElement> xml, const juce::String& why, juce::String* problem)
    {
        // A null element tree means the reader refused the text; its reason, if it gave one, is
        // appended after a colon.
        if (xml == nullptr)
        {
            if (problem != nullptr)
                *problem = "its content is not readable XML" + (why.isNotEmpty() ? ": " + asPhrase (why) : juce::String());
            return {};
        }

        auto tree = vorlet::treeFromXml (*xml);
        // Let go before the walk below, so that a large project is not held in both forms for
        // longer than needed.
        xml.reset();
        boundFreeTexts (tree);
        return tree;
    }
}

juce::StringArray giveDuplicateDevicesFreshIds (juce::ValueTree deviceList, const juce::Array<juce::ValueTree>& references)
{
    // Collects the ids in use before any is changed. With devices 7, 7, 8 and a reference to 9,
    // the second 7 must avoid all three: if the generator gave 8, the search would go on to 9 and
    // settle on 10. Including the references keeps a renumbered device from being picked up by a
    // reference that names no device.
    std::set<int> ids;
    for (const auto& device : deviceList)
        ids.insert ((int) device[DeviceIds::deviceUniqueId]);
    for (const auto& reference : references)
        ids.insert ((int) reference[ArrangementManagerIds::deviceUniqueId]);

    // Kept apart from `ids`, which already holds the id of each device and so cannot tell the
    // first holder from a later one.
    std::set<int> seen;
    juce::StringArray renamed;
    for (auto device : deviceList)
    {
        // A device without an id is left alone; it would otherwise read as 0 and look like a
        // duplicate of other devices without one.
        if (! device.hasProperty (DeviceIds::deviceUniqueId))
            continue;

        const int id = device[DeviceIds::deviceUniqueId];
        // `second` is true when the id was newly inserted, that is, for its first holder, which
        // keeps the id.
        if (seen.insert (id).second)
            continue;

        // Counted on from a generated id: a seeded generator gives the same one each time.
        int fresh = Device::generateUniqueDeviceId();
        // Past the largest int the search starts again at 10000 instead of overflowing. It ends
        // because the set of used ids is finite.
        while (ids.count (fresh) != 0)
            fresh = fresh < std::numeric_limits<int>::max() ? fresh + 1 : 10000;
        // Recorded at once, so that the next duplicate in this loop cannot be given the same new
        // id.
        ids.insert (fresh);

        device.setProperty (DeviceIds::deviceUniqueId, fresh, nullptr);
        const auto name = device[DeviceIds::userDeviceName].toString();
        // The id reported is the old, shared one, not the new one.
        renamed.add ((name.isNotEmpty() ? "\"" + name + "\"" : device[DeviceIds::deviceType].toString())
                     + " (id " + juce::String (id) + ")");
    }

    return renamed;
}

void chooseCurrentScenesWithinTheirArrangements (juce::ValueTree tree)
{
    // Any other node is just searched for arrangements further down. The search stops at an
    // arrangement and does not look inside it.
    if (! tree.hasType (ArrangementIds::ARRANGEMENT))
    {
        for (auto child : tree)
            chooseCurrentScenesWithinTheirArrangements (child);
        return;
    }

    const int numScenes = tree.getNumChildren();
    const auto text = tree[ArrangementIds::currentScene].toString().trim();
    // Read as 64 bits, so that an oversized number such as 4294967296 fails the range check below
    // instead of wrapping to a small index.
    const auto index = text.getLargeIntValue();
    // Writing the number back and comparing finds text that is no plain whole number: "2" gives 2
    // and "2" again, but "2.5" and "2x" also read as 2 and then differ from the stored text.
    // Without scenes there is nothing to choose, and the property stays as it is.
    if (numScenes == 0 || (tree.hasProperty (ArrangementIds::currentScene) && juce::String (index) == text
                           && index >= 0 && index < numScenes))
        return;

    // Index 0 stands when no scene is marked as start-up; of several marked ones the first wins.
    int chosen = 0;
    for (int i = 0; i < numScenes; ++i)
    {
        if ((bool) tree.getChild (i)[SceneIds::isStartUpScene])
        {
            chosen = i;
            break;
        }
    }

    tree.setProperty (ArrangementIds::currentScene, chosen, nullptr);
}

juce::ValueTree parseProjectFileText (const juce::String& text, juce::String* problem)
{
    juce::String why;
    auto xml = vorlet::parseXmlText (text, &why);
    return projectTreeFrom (std::move (xml), why, problem);
}

juce::ValueTree parseProjectFileData (const void* data, size_t numBytes, juce::String* problem)
{
    juce::String why;
    auto xml = vorlet::parseXmlBytes (data, numBytes, &why);
    return projectTreeFrom (std::move (xml), why, problem);
}

namespace
{
    /** readProjectFile without its effect on the current file and the recent files. */
    bool readTree (const juce::File& file, juce::ValueTree& tree, const juce::String& pattern, juce::String& problem)
    {
        problem.clear();

        juce::MemoryBlock bytes;
        // The reader gets a size limit and writes its own reason into `problem`; nothing has been
        // parsed at this point.
        if (! vorlet::readRegularFile (file, bytes, vorlet::maxUserFileBytes, problem))
            return false;

        // No document: the tree stays as it was, and this is no success.
        auto read = parseProjectFileData (bytes.getData(), bytes.getSize(), &problem);
        if (! read.isValid())
        {
            // projectTreeFrom gives a reason only when there was no element tree. If the
            // conversion to a ValueTree yields an invalid tree, the reason is filled in here, so
            // that a failure is never left without one.
            if (problem.isEmpty())
                problem = "its content is not readable XML";
            return false;
        }

        // XML of another kind (a picture, another program's settings) is no project: taking
        // it would put an empty project in place of the open one.
        if (isProjectFilePattern (pattern) && ! read.hasType (ProjectIds::VORLET))
        {
            problem = "it holds no Vorlet project (its XML is a \"" + read.getType().toString() + "\" document)";
            return false;
        }

        // Assigning points the caller's handle at the new data and does not alter the old nodes,
        // so other handles to the previous tree still see it unchanged. JUCE tells listeners
        // attached to this handle through valueTreeRedirected.
        tree = read;
        return true;
    }
}

bool readProjectFile (const juce::File& file, juce::ValueTree& tree, const juce::String& pattern, juce::String& problem)
{
    if (! readTree (file, tree, pattern, problem))
        return false;

    if (isProjectFilePattern (pattern))
    {
        // `tree` already holds the new project when listeners hear of the new file. The unsaved
        // flag is not reset here.
        setCurrentProjectFile (file);
        addToRecentFiles (file);
    }

    return true;
}

bool readProjectTree (const juce::File& file, juce::ValueTree& tree, juce::String& problem)
{
    // projectFileKind is passed as the pattern, so the check for a project root applies here too.
    return readTree (file, tree, projectFileKind, problem);
}

bool readProjectFile (const juce::File& file, juce::ValueTree& tree, const juce::String& pattern)
{
    juce::String problem;
    return readProjectFile (file, tree, pattern, problem);
}

juce::String unreadProjectMessage (const juce::File& file, const juce::String& problem, bool emptyProjectInstead)
{
    auto text = "This project could not be read by Vorlet:\n\"" + file.getFullPathName() + "\"\n\n" + asSentence (problem);
    if (emptyProjectInstead)
        text << "\n\nAn empty project was opened instead.";
    return text;
}

void reportUnreadProject (const juce::File& file, const juce::String& problem, bool emptyProjectInstead)
{
    vorlet::UserPrompts::get().showMessageAsync (unreadProjectTitle, unreadProjectMessage (file, problem, emptyProjectInstead));
}

void askToSaveBeforeLoading (const juce::ValueTree& tree, const vorlet::PromptScope& scope, std::function<void()> goOn,
                             const juce::String& title, const juce::String& message)
{
    // Tested even before the unsaved check: a load that has been given up must not go on, not even
    // when there is nothing to save.
    if (! scope.holds())
        return;

    if (! hasUnsavedChanges())
    {
        if (goOn)
            goOn();
        return;
    }

    // The answer comes after this function has returned, so the lambda owns what it needs. The
    // captured tree is a handle and not a snapshot: "Save" writes the project as it is when the
    // user answers.
    scope.askSaveDontSaveCancelAsync (title, message, [tree, scope, goOn = std::move (goOn)] (vorlet::UserPrompts::SaveAnswer answer)
    {
        if (answer == vorlet::UserPrompts::SaveAnswer::cancel)
            return;

        if (answer == vorlet::UserPrompts::SaveAnswer::save)
        {
            // Save As asks where (a chooser held by the project it saves); the load may
            // have been given up meanwhile.
            if (! saveProject (tree) || ! scope.holds())
                return;

            vorlet::UserPrompts::get().showMessageAsync ("File Saved!", "The file was saved");
        }

        // Reached after "Don't Save" and after a successful save; the other outcomes have returned
        // above.
        if (goOn)
            goOn();
    });
}

void addToRecentFiles (const juce::File& file)
{
    auto extension = file.getFileExtension();   // from the last dot, the dot included
    if (extension != ".vlt" && extension != ".vorlet")
        return;

    if (AutoSaver::isKeptCopy (file))
        return;

    // Hands the file to the operating system's own list of recent documents where the platform has
    // one; the program's list is updated separately below.
    juce::RecentlyOpenedFilesList::registerRecentFileNatively (file);
    // Keeps the project chooser's folder in step with files saved or opened without a chooser, and
    // works even when there is no settings store.
    rememberChosenFile (projectFileKind, file);

    if (auto* list = getRecentFilesList())
        list->addFile (file);   // removes equal paths, puts it first, cuts to the maximum
}

juce::File getLastUsedProjectFolder()
{
    auto* list = getRecentFilesList();
    if (list == nullptr || list->getNumFiles() == 0)
        return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);

    // Entry 0 is the latest file, since addFile inserts at the front. Its folder may be gone by
    // now; getChooserStartFolder tests for that before using it.
    return list->getFile (0).getParentDirectory();
}

namespace
{
    /** Project files of either extension are one kind. */
    juce::String kindOf (const juce::String& kind)
    {
        // "*.vlt" is mapped to "*.vorlet", so both share one entry in lastChosenFolders. Reads and
        // writes of the map must both go through here, or they would miss each other's entries.
        return isProjectFilePattern (kind) ? juce::String (projectFileKind) : kind;
    }

    juce::File lastChosenFolderOf (const juce::String& kind)
    {
        const auto found = lastChosenFolders.find (kindOf (kind));
        // A folder that has been deleted or unmounted counts as none, but its entry stays and
        // works again once the folder is back.
        return found != lastChosenFolders.end() && found->second.isDirectory() ? found->second : juce::File();
    }
}

void rememberChosenFile (const juce::String& kind, const juce::File& file)
{
    // An empty file, as a dismissed chooser returns it, must not wipe out the remembered folder.
    if (file != juce::File())
        lastChosenFolders[kindOf (kind)] = file.getParentDirectory();
}

juce::File getChooserStartFolder (const juce::String& kind)
{
    // For example, if no "*.device" file was chosen in this run but a project was last saved in a
    // folder that still exists, the device chooser starts in that project's folder.
    if (const auto folder = lastChosenFolderOf (kind); folder != juce::File())
        return folder;

    // The latest project's folder: the one last read or written in this run, else
    // the most recent file's.
    if (const auto projects = lastChosenFolderOf (projectFileKind); projects != juce::File())
        return projects;

    const auto recent = getLastUsedProjectFolder();
    return recent.isDirectory() ? recent : vorlet::UserPrompts::chooserStartLocation ({});
}

juce::String getProjectName()
{
    // The flag decides and not the path, which can be left over from a project since closed.
    return hasCurrentFile ? currentFile.getFileName() : juce::String ("Untitled Project");
}

juce::Array<juce::IPAddress> getLocalIpAddresses()
{
    juce::Array<juce::IPAddress> all, result;
    // The false leaves out IPv6 addresses.
    juce::IPAddress::findAllAddresses (all, false);

    for (auto& a : all)
        if (a != juce::IPAddress::local() && ! result.contains (a))
            result.add (a);

    return result;
}

//==============================================================================
namespace
{
    struct ThreeNumbers
    {
        int major = 0, minor = 0, patch = 0;
    };

    ThreeNumbers readThreeNumbers (const juce::String& text)
    {
        juce::StringArray parts;
        parts.addTokens (text, ".", "");
        // StringArray gives an empty string for an index past its end, and that reads as 0: "2.1"
        // becomes 2, 1, 0. A part is read up to its first non-digit, so "3-beta" counts as 3, and
        // a fourth part is ignored.
        return { parts[0].getIntValue(), parts[1].getIntValue(), parts[2].getIntValue() };
    }
}

bool isProjectVersionNewer (const juce::String& projectVersion, const juce::String& applicationVersion)
{
    auto p = readThreeNumbers (projectVersion);
    auto a = readThreeNumbers (applicationVersion);

    // The first part that differs decides, and parts compare as numbers: 1.10.0 is newer than
    // 1.9.5 because 10 > 9, where a comparison as text would say the opposite. Equal versions are
    // not newer.
    if (p.major != a.major) return p.major > a.major;
    if (p.minor != a.minor) return p.minor > a.minor;
    return p.patch > a.patch;
}

juce::String projectVersionQuestion (const juce::ValueTree& tree, const juce::String& applicationVersion)
{
    auto projectVersion = tree.getProperty (ProjectIds::version).toString();

    // A tree without a version raises no question, and neither does one of the same or an older
    // version.
    if (projectVersion.isEmpty() || ! isProjectVersionNewer (projectVersion, applicationVersion))
        return {};

    return "This project has been saved in a newer version of Vorlet (" + projectVersion
               + ") than the version you are using (" + applicationVersion
               + "). Doing this could damage the project file in unpredictable ways and is strongly discouraged! "
                 "Are you sure you want to proceed?";
}

void confirmProjectVersion (const juce::ValueTree& tree, const juce::String& applicationVersion,
                            const vorlet::PromptScope& scope, std::function<void (bool)> answered)
{
    const auto question = projectVersionQuestion (tree, applicationVersion);
    if (question.isEmpty())
    {
        // Here `answered` runs before this function returns and without the scope being consulted,
        // so callers must be ready for both an immediate and a later call.
        if (answered)
            answered (true);
        return;
    }

    // About the tree being loaded, before it is shown: the scope holds its load.
    scope.askConfirmationAsync ("Project Version Conflict", question, "OK", "Cancel", std::move (answered));
}

//==============================================================================
namespace
{
    namespace Ids
    {
        // These are the spellings found in project files, old forms included. Changing one means
        // the nodes or properties of existing files are no longer recognised.
        static const juce::Identifier DEVICE { "DEVICE" }, INPUTIDENTIFIER { "INPUTIDENTIFIER" },
            DEVICEFEEDBACKOUTPUT { "DEVICEFEEDBACKOUTPUT" }, SCENE { "SCENE" }, INSTRUMENT { "INSTRUMENT" },
            CONNECTEDNODE { "CONNECTEDNODE" }, MAPPINGINPUTLIST { "MAPPINGINPUTLIST" },
            MAPPINGOUTPUTLIST { "MAPPINGOUTPUTLIST" }, INSTRUMENTLIST { "INSTRUMENTLIST" },
            CONNECTEDNODELIST { "CONNECTEDNODELIST" }, NOTES { "NOTES" }, NOTE { "NOTE" },
            INPUTCOMBINATION { "INPUTCOMBINATION" }, MELODY { "MELODY" }, MELODYLIST { "MELODYLIST" };

        static const juce::Identifier DeviceUniqueId { "DeviceUniqueId" }, DeviceType { "DeviceType" },
            DeviceIndex { "DeviceIndex" }, UniqueId { "UniqueId" }, Colour { "Colour" },
            LabelColour { "LabelColour" }, Type { "Type" }, CreationTimeMs { "CreationTimeMs" },
            NoteOrder { "NoteOrder" }, MappingInputUniqueId { "MappingInputUniqueId" },
            MappingOutputUniqueId { "MappingOutputUniqueId" }, MappingInputPortNumber { "MappingInputPortNumber" },
            SourceUniqueId { "SourceUniqueId" }, DestinationUniqueId { "DestinationUniqueId" },
            SourcePortNumber { "SourcePortNumber" }, DestinationPortNumber { "DestinationPortNumber" };
    }

    // A var holding text converts to a number as well, so an id read from an XML attribute as
    // "10003" equals one set as the integer 10003. A missing property gives 0.
    juce::int64 asInt64 (const juce::var& v)    { return static_cast<juce::int64> (v); }

    juce::String paletteHex (const juce::String& text)
    {
        // Reads the text as hexadecimal ARGB and snaps it to the palette. Empty text reads as 0,
        // so it too comes back as a palette colour.
        auto colour = findNearestPaletteColour ((juce::uint32) text.getHexValue32());
        return juce::String::toHexString ((juce::uint32) colour.getARGB());
    }

    void upgradeDevice (juce::ValueTree& device)
    {
        if (! device.hasProperty (Ids::DeviceUniqueId))
        {
            auto parent = device.getParent();
            // Uses the same rule as uniqueIdForOldIndex, so that old references by index still
            // meet their device: the third device has index 2 and gets 10002, and so does a
            // reference with DeviceIndex 2. A device without a parent has index -1 and gets 9999.
            const juce::int64 id = parent.indexOf (device) + 10000;

            bool clash = false;
            for (const auto& sibling : parent)
                if (sibling != device && sibling.hasProperty (Ids::DeviceUniqueId)
                    && asInt64 (sibling[Ids::DeviceUniqueId]) == id)
                    clash = true;

            // Another device already carries that id: renumbering it would break
            // the inputs that refer to it, so this one is left without an id.
            if (clash)
                std::cout << "Project upgrade: device " << (id - 10000) << " would get id " << id
                          << ", which another device already has; its id is left unset" << std::endl;
            else
                device.setProperty (Ids::DeviceUniqueId, (int) id, nullptr);
        }

        // The message does not hold up the upgrade. As the type is rewritten below, a second pass
        // over the same tree does not show it again.
        if (device[Ids::DeviceType].toString() == "PexaGloveDevice")
        {
            vorlet::UserPrompts::get().showMessageAsync ("Project Contains Unsupported Glove",
                "This project contains a glove that is not supported in this version of Vorlet. It will be "
                "converted to the latest glove design for compatability but this will not allow the old glove "
                "to connect to it");
            device.setProperty (Ids::DeviceType, "PexaGloveV2Device", nullptr);
        }
    }

    // Old files numbered devices by index; their ids start at 10000. Limited before
    // the offset, so a damaged index cannot overflow.
    int uniqueIdForOldIndex (const juce::var& index)
    {
        // Index 2 gives 10002. An index of 2147483647 is first limited to 2147473647, so the sum
        // is exactly the largest int.
        return juce::jlimit (std::numeric_limits<int>::min(), std::numeric_limits<int>::max() - 10000, varToInt (index, 0)) + 10000;
    }

    void upgradeInputIdentifier (juce::ValueTree& node)
    {
        // An id that is already present wins; the old index is then neither used nor removed.
        if (node.hasProperty (Ids::DeviceIndex) && ! node.hasProperty (Ids::DeviceUniqueId))
        {
            node.setProperty (Ids::DeviceUniqueId, uniqueIdForOldIndex (node[Ids::DeviceIndex]), nullptr);
            node.removeProperty (Ids::DeviceIndex, nullptr);
        }
    }

    void upgradeDeviceFeedbackOutput (juce::ValueTree& node)
    {
        // Unlike in upgradeInputIdentifier, an index found here replaces an id that is already
        // present.
        if (node.hasProperty (Ids::DeviceIndex))
        {
            node.setProperty (Ids::DeviceUniqueId, uniqueIdForOldIndex (node[Ids::DeviceIndex]), nullptr);
            node.removeProperty (Ids::DeviceIndex, nullptr);
        }
    }

    juce::Array<juce::int64> distinctIds (const juce::ValueTree& list)
    {
        juce::Array<juce::int64> ids;
        // A child without an id is listed as 0, and an invalid list gives no ids.
        for (const auto& child : list)
            ids.addIfNotAlreadyThere (asInt64 (child[Ids::UniqueId]));
        return ids;
    }

    void upgradeScene (juce::ValueTree& scene)
    {
        // A list the scene lacks comes back as an invalid tree, over which the loops below simply
        // run zero times.
        auto inputs = scene.getChildWithName (Ids::MAPPINGINPUTLIST);
        auto outputs = scene.getChildWithName (Ids::MAPPINGOUTPUTLIST);
        auto connections = scene.getChildWithName (Ids::CONNECTEDNODELIST);

        // 1. An output sharing its id with an input gets a fresh one, and so do the
        //    connections that end at it.
        auto inputIds = distinctIds (inputs);
        // Example: input 5, outputs 5 and 5, one connection ending at 5. The first output gets a
        // fresh id and the connection follows it; the next pass renumbers the second output and
        // finds no connection left with 5. The connection therefore stays with the first output.
        for (auto x : distinctIds (outputs))
        {
            if (! inputIds.contains (x))
                continue;

            // Several outputs may share the id, so the search repeats until none carries it; each
            // pass takes it away from one.
            for (;;)
            {
                auto clashing = juce::ValueTree();
                for (const auto& output : outputs)
                    if (asInt64 (output[Ids::UniqueId]) == x)
                    {
                        clashing = output;
                        break;
                    }

                if (! clashing.isValid())
                    break;

                const auto n = createUniqueId();
                clashing.setProperty (Ids::UniqueId, n, nullptr);

                // The scene is handled before its connections are upgraded, so an end may still
                // have its old property name or already the new one. Source ends are left alone,
                // since they refer to the input, which keeps its id.
                for (auto connection : connections)
                {
                    if (connection.getType() != Ids::CONNECTEDNODE)
                        continue;

                    if (connection.hasProperty (Ids::MappingOutputUniqueId)
                        && asInt64 (connection[Ids::MappingOutputUniqueId]) == x)
                        connection.setProperty (Ids::MappingOutputUniqueId, n, nullptr);
                    else if (connection.hasProperty (Ids::DestinationUniqueId)
                             && asInt64 (connection[Ids::DestinationUniqueId]) == x)
                        connection.setProperty (Ids::DestinationUniqueId, n, nullptr);
                }
            }
        }

        // 2. and 3. Colours become palette colours.
        auto colour = scene[Ids::Colour].toString();
        // A scene without a colour stays without one, while the loop below gives each list entry a
        // label colour even if it had none.
        if (colour.isNotEmpty())
            scene.setProperty (Ids::Colour, paletteHex (colour), nullptr);

        for (auto* listId : { &Ids::MAPPINGINPUTLIST, &Ids::MAPPINGOUTPUTLIST, &Ids::INSTRUMENTLIST })
            for (auto child : scene.getChildWithName (*listId))
                child.setProperty (Ids::LabelColour, paletteHex (child[Ids::LabelColour].toString()), nullptr);
    }

    void upgradeInstrument (juce::ValueTree& instrument)
    {
        if (! instrument.hasProperty (Ids::Type) || instrument[Ids::Type].toString() != "NOTEMATRIX")
            return;

        auto notes = instrument.getChildWithName (Ids::NOTES);
        auto combination = instrument.getChildWithName (Ids::INPUTCOMBINATION);
        // Both parts are required before anything is removed, so an instrument is never left half
        // converted. Once converted, they are no longer direct children and a second run stops
        // here.
        if (! notes.isValid() || ! combination.isValid())
            return;

        // A ValueTree node has one parent at a time, and JUCE expects it to be detached before it
        // is added elsewhere. The local handles keep both nodes alive in between.
        instrument.removeChild (notes, nullptr);
        instrument.removeChild (combination, nullptr);

        for (int i = 0; i < notes.getNumChildren(); ++i)
        {
            auto note = notes.getChild (i);
            // The position in the list becomes the creation time, 0, 1, 2 and so on, so the times
            // follow the stored order.
            if (note.getType() == Ids::NOTE)
                note.setProperty (Ids::CreationTimeMs, i, nullptr);
        }

        juce::ValueTree melody (Ids::MELODY);
        melody.setProperty (Ids::NoteOrder, 3, nullptr);
        melody.appendChild (notes, nullptr);
        melody.appendChild (combination, nullptr);

        juce::ValueTree melodies (Ids::MELODYLIST);
        melodies.appendChild (melody, nullptr);
        instrument.appendChild (melodies, nullptr);
    }

    void moveProperty (juce::ValueTree& node, const juce::Identifier& from, const juce::Identifier& to)
    {
        if (node.hasProperty (from))
        {
            // Where both names are present, the value under the old name wins. The value is copied
            // before the old property is removed.
            node.setProperty (to, node[from], nullptr);
            node.removeProperty (from, nullptr);
        }
    }

    void upgradeConnection (juce::ValueTree& connection)
    {
        moveProperty (connection, Ids::MappingInputUniqueId, Ids::SourceUniqueId);
        moveProperty (connection, Ids::MappingOutputUniqueId, Ids::DestinationUniqueId);
        moveProperty (connection, Ids::MappingInputPortNumber, Ids::SourcePortNumber);

        // No old name is moved to this property, so a connection that lacks it gets port 0; an
        // existing value is kept.
        if (! connection.hasProperty (Ids::DestinationPortNumber))
            connection.setProperty (Ids::DestinationPortNumber, 0, nullptr);
    }

    void upgradeNode (juce::ValueTree node, int depth)
    {
        // Bounds the recursion, so that a very deep tree cannot exhaust the stack; nodes below the
        // limit stay as they are.
        if (depth > vorlet::maxXmlElementDepth)
            return;

        const auto type = node.getType();

        // A node is upgraded before its children. upgradeScene therefore has to cope with
        // connections in their old form, and a MELODYLIST added by upgradeInstrument is still
        // visited by the loop below.
        if (type == Ids::DEVICE)                    upgradeDevice (node);
        else if (type == Ids::INPUTIDENTIFIER)      upgradeInputIdentifier (node);
        else if (type == Ids::DEVICEFEEDBACKOUTPUT) upgradeDeviceFeedbackOutput (node);
        else if (type == Ids::SCENE)                upgradeScene (node);
        else if (type == Ids::INSTRUMENT)           upgradeInstrument (node);
        else if (type == Ids::CONNECTEDNODE)        upgradeConnection (node);

        // The children present when the loop reaches them, in index order.
        for (int i = 0; i < node.getNumChildren(); ++i)
            upgradeNode (node.getChild (i), depth + 1);
    }
}

void upgradeProjectTree (juce::ValueTree& tree)
{
    if (tree.isValid())
        upgradeNode (tree, 0);
}
