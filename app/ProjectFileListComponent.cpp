/*
 * Keeps attachments as plain path texts and draws the rows from them. A drop enters through
 * filesDropped(), which adds one row per path and then asks where needed: askForLaunchFile()
 * records which file to open in a folder, and extractMidiConfig() writes one chosen configuration
 * to a temporary folder, whose path replaces the dropped one. The list may be deleted while a
 * question is open, so filesDropped() checks after each one that it still exists. The destructor
 * removes the temporary files.
 */
#include "app/ProjectFileListComponent.h"

#include "app/ProjectFiles.h"
#include "platform/AppPaths.h"
#include "platform/FilePackage.h"
#include "platform/PromptScope.h"
#include "platform/UserPrompts.h"
#include "ui/toolkit/ThemeColours.h"

const juce::String ProjectFileListComponent::midiSettingsFileName { "plugin.prefmidi.xml" };

ProjectFileListComponent::ProjectFileListComponent()
    : juce::ListBox ({}, nullptr)
{
    // The list is its own model. It is set here and not passed to the ListBox constructor because
    // the model base is built after the ListBox base.
    setModel (this);
    setTitle ("Attachments");
}

ProjectFileListComponent::~ProjectFileListComponent()
{
    // An entry is empty when no configuration was extracted; the test for an absolute path skips
    // it.
    for (auto& path : temporaryFiles)
        if (juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile())
            juce::File (path).deleteFile();

    if (temporaryFolder != juce::File() && temporaryFolder.isDirectory())
        temporaryFolder.deleteRecursively();
}

juce::File ProjectFileListComponent::getTemporaryFolder()
{
    // The name is picked once and then kept. A second list open at the same time finds this folder
    // taken and gets another name, so neither deletes the other's files when it goes.
    if (temporaryFolder == juce::File())
        temporaryFolder = vorlet::AppPaths::tempFolder().getNonexistentChildFile ("preset-attachments", {}, false);

    temporaryFolder.createDirectory();
    return temporaryFolder;
}

//==============================================================================
int ProjectFileListComponent::getNumRows()
{
    return files.size();
}

void ProjectFileListComponent::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (selected)
        g.fillAll (getThemeColour (28, 35));

    if (! juce::isPositiveAndBelow (row, files.size()))
        return;

    g.setColour (getThemeColour (41, 20));
    g.drawText (files[row].fromLastOccurrenceOf ("/", false, false), 10, 0, width, height,
                juce::Justification::centredLeft, true);
}

void ProjectFileListComponent::paintOverChildren (juce::Graphics& g)
{
    if (! files.isEmpty())
        return;

    g.setColour (getThemeColour (24, 40));
    g.drawText ("Drag Attachments Here", getLocalBounds(), juce::Justification::centred, true);
}

void ProjectFileListComponent::deleteKeyPressed (int lastRowSelected)
{
    if (! juce::isPositiveAndBelow (lastRowSelected, files.size()))
        return;

    // Only the row goes. A recorded launch file stays but is looked up only for folders still in
    // files, and an extracted configuration stays on disk until the list is destroyed.
    files.remove (lastRowSelected);
    updateContent();
    repaint();
}

//==============================================================================
void ProjectFileListComponent::filesDropped (const juce::StringArray& paths, int, int)
{
    // The launch-file chooser and the MIDI config question run modal loops: the builder
    // may be closed meanwhile, and then nothing of this list is touched.
    juce::Component::SafePointer<ProjectFileListComponent> safe (this);

    for (auto& path : paths)
    {
        // The row is added before any question, so it remains when the question is cancelled. A
        // folder left without a launch file is refused when the preset is saved.
        files.add (path);

        // A relative path is listed too, but it gives an empty File, which skips both branches
        // below.
        const juce::File file (juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File());
        const auto identifier = file != juce::File() ? file.getFileIdentifier() : (juce::uint64) 0;

        if (file != juce::File() && file.isDirectory() && ! vorlet::isFilePackage (file) && identifier != 0)
        {
            askForLaunchFile (file, identifier);
            if (safe == nullptr)
                return;
        }
        else if (file != juce::File() && file.exists() && file.getFileName() == midiSettingsFileName)
        {
            const auto result = extractMidiConfig (file);
            if (safe == nullptr)
                return;
            // The row now holds the extracted file, or an empty text if there was none, which the
            // builder's save() refuses.
            files.set (files.size() - 1, result);
            temporaryFiles.add (result);

            if (onMidiConfigAdded)
                onMidiConfigAdded();
        }
    }

    updateContent();
    repaint();
}

void ProjectFileListComponent::askForLaunchFile (const juce::File& folder, juce::uint64 identifier)
{
    auto& prompts = vorlet::UserPrompts::get();
    prompts.showMessageAsync ("Provide Launch File For Directory",
                              "You have given a directory as one of the associated files. After clicking Ok, you will be "
                              "asked to specify which file should be launched when the preset is loaded");

    // The launch file belongs to this list's entry: the list must remain.
    juce::Component::SafePointer<ProjectFileListComponent> safe (this);
    const auto chosen = vorlet::PromptScope (this).chooseFileToOpen ("Please select the file that should be loaded within the folder", folder, "*");
    if (chosen == juce::File() || safe == nullptr)
        return;

    // The file is opened from the unpacked folder when the preset is loaded: a file
    // outside the folder would name a place outside it there.
    if (! chosen.isAChildOf (folder))
    {
        prompts.showMessageAsync ("Launch File Not In Folder",
                                  "The file to launch must be inside the folder " + folder.getFullPathName());
        return;
    }

    // For the folder /a/Set and the file /a/Set/Live/one.als this stores Live/one.als. The same
    // folder dropped again has the same key, so a newer choice replaces the older one.
    launchFiles[identifier] = chosen.getRelativePathFrom (folder);
}

juce::String ProjectFileListComponent::makeMidiConfigFileName (const juce::String& customName, const juce::String& configName,
                                                               juce::Time time)
{
    auto name = juce::String ("Arturia Midi Config - ");
    name << (customName.isNotEmpty() ? "[" + customName + "] - " : "[" + configName + "] -");
    name << time.formatted ("%Y-%m-%d-%H-%M") << ".xml";
    // Drops characters that a file name cannot hold, such as the slash: the custom name "A/B"
    // comes out as "AB".
    return juce::File::createLegalFileName (name);
}

juce::String ProjectFileListComponent::extractMidiConfig (const juce::File& settingsFile)
{
    juce::ValueTree settings;
    if (! readProjectFile (settingsFile, settings, "*.xml") || ! settings.hasType ("rootnode"))
        return {};

    juce::StringArray names;
    juce::Array<int> indices;
    // The question offers only the midiconfig children, so indices leads back to the tree: with
    // the children options, midiconfig A, other, midiconfig B it holds 1 and 3, and the second
    // answer picks child 3. Choosing by position also keeps configurations of the same name apart.
    for (int i = 0; i < settings.getNumChildren(); ++i)
        if (settings.getChild (i).hasType ("midiconfig"))
        {
            names.add (settings.getChild (i)["name"].toString());
            indices.add (i);
        }

    if (names.isEmpty())
        return {};

    vorlet::UserPrompts::ChoiceQuestion question;
    question.title = "Choose Analog Lab MIDI Config";
    question.message = "Please choose the MIDI config file to use for this Analog Lab preset";
    question.comboName = "MIDI Config";
    question.items = names;
    question.textBlock = "Optional: if you would like to give the MIDI config a custom name, please enter it in the box below, "
                         "otherwise the existing name will be used";
    question.editorName = "Rename";
    question.okButton = "OK";

    const auto answer = vorlet::PromptScope (this).askChoice (question);
    if (! answer.has_value() || ! juce::isPositiveAndBelow (answer->index, names.size()))
        return {};

    const auto config = settings.getChild (indices[answer->index]);
    const auto folder = getTemporaryFolder();
    // After trimming, a text of spaces alone counts as no custom name, and the configuration's own
    // name is used.
    const auto target = folder.getChildFile (makeMidiConfigFileName (answer->text.trim(), config["name"].toString(), clock()));

    // A name made of the user's text and the file's own: it must stay in our folder.
    if (target.getParentDirectory() != folder)
        return {};

    if (target.exists())
        target.deleteFile();

    if (! target.create() || ! saveProjectToFile (config.createCopy(), target, false))
        return {};

    return target.getFullPathName();
}
