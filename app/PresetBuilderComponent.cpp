/*
 * Turns a filled-in form into a preset file. The constructor shows what the preset already knows;
 * the Save button leads to save(), which writes the texts into the preset's tree, has
 * packAttachment() turn each row of the attachment list into a child tree, and hands the whole
 * tree to saveProjectAs(). Folders pass through zipFolder() on the way. Two budgets, bytes and
 * files, start full at each save and go by reference through both packers, so they hold for all
 * attachments together. The first attachment error ends the save.
 */
#include "app/PresetBuilderComponent.h"

#include "app/PresetBrowserComponent.h"
#include "app/ProjectFiles.h"
#include "platform/FilePackage.h"
#include "platform/RegularFileReading.h"
#include "platform/SystemName.h"
#include "platform/UserPrompts.h"
#include "ui/toolkit/HelpTextManager.h"
#include "ui/toolkit/ThemeColours.h"

namespace
{
    const juce::String saveFailedTitle { "Save Failed" };
    const juce::String saveFailedMessage { "Failed to save the preset" };
    const juce::String analogLab { "Analog Lab" };
    const juce::String arturiaAnalogLab { "Arturia Analog Lab" };

    /** Comma-separated entries, trimmed; empty ones are left out. */
    juce::StringArray splitEntries (const juce::String& text)
    {
        // Quotes keep a comma inside an entry and stay part of its text: Live, , "A, B" gives two
        // entries, Live and "A, B".
        juce::StringArray tokens, result;
        tokens.addTokens (text, ",", "\"");
        for (auto& t : tokens)
            if (t.trim().isNotEmpty())
                result.add (t.trim());
        return result;
    }

    // Finds the child list of this type or adds it, then empties it. A ValueTree is a handle to
    // shared data, so whatever is appended to the returned list lands in the tree itself.
    juce::ValueTree freshList (juce::ValueTree& tree, const juce::Identifier& type)
    {
        auto list = tree.getChildWithName (type);
        if (! list.isValid())
        {
            list = juce::ValueTree (type);
            tree.appendChild (list, nullptr);
        }
        list.removeAllChildren (nullptr);
        return list;
    }
}

//==============================================================================
PresetBuilderComponent::PresetBuilderComponent (std::shared_ptr<Preset> p)
    : preset (std::move (p)),
      nameBox (TextBoxStylePrimary), creatorBox (TextBoxStylePrimary), devicesBox (TextBoxStylePrimary),
      requirementsBox (TextBoxStylePrimary), tagsBox (TextBoxStylePrimary)
{
    jassert (preset != nullptr);

    titleLabel.setText ("Create Preset", juce::dontSendNotification);
    titleLabel.setFont (juce::Font (24.0f, juce::Font::plain));

    const std::pair<RegularLabel*, const char*> captions[] { { &nameCaption, "Preset Name" }, { &creatorCaption, "Creator Name" },
                                                             { &devicesCaption, "Device(s)" }, { &requirementsCaption, "Requirements" },
                                                             { &tagsCaption, "Tags" }, { &attachmentsCaption, "Attachments" },
                                                             { &descriptionCaption, "Description" } };
    for (auto& [label, text] : captions)
        label->setText (text, juce::dontSendNotification);

    // Only the name and the devices come from the preset. The other fields start empty, and save()
    // replaces what the tree holds with what was typed.
    nameBox.setText (preset->getValueTree()[PresetIds::name].toString(), juce::dontSendNotification);
    nameBox.setTooltip (HelpTextManager::getHelpText (110));
    creatorBox.setTooltip (HelpTextManager::getHelpText (111));
    devicesBox.setEditable (false, false, false);
    devicesBox.setText (PresetBrowserComponent::getPresetDeviceNames (*preset).joinIntoString (", "), juce::dontSendNotification);

    nameBox.setTitle ("Preset Name");
    creatorBox.setTitle ("Creator Name");
    requirementsBox.setTitle ("Requirements");
    tagsBox.setTitle ("Tags");

    descriptionEditor.setFont (juce::Font (12.0f, juce::Font::plain));
    descriptionEditor.setMultiLine (true, true);
    descriptionEditor.setReturnKeyStartsNewLine (true);
    descriptionEditor.setInputRestrictions (maxFreeTextLength);
    descriptionEditor.setTitle ("Description");

    attachments.setColour (juce::ListBox::backgroundColourId, getThemeColour (29, 37));
    attachments.setColour (juce::ListBox::textColourId, getThemeColour (41, 20));
    attachments.setColour (juce::ListBox::outlineColourId, getThemeColour (42));
    attachments.setOutlineThickness (1);
    attachments.onMidiConfigAdded = [this] { addAnalogLabRequirement(); };

    saveButton.addListener (this);

    for (auto* c : std::initializer_list<juce::Component*> { &titleLabel, &nameCaption, &nameBox, &creatorCaption, &creatorBox,
                                                             &devicesCaption, &devicesBox, &requirementsCaption, &requirementsBox,
                                                             &tagsCaption, &tagsBox, &attachmentsCaption, &descriptionCaption,
                                                             &descriptionEditor, &attachments, &saveButton })
        addAndMakeVisible (c);

    setSize (defaultWidth, defaultHeight);
}

PresetBuilderComponent::~PresetBuilderComponent()
{
    saveButton.removeListener (this);
}

//==============================================================================
//==============================================================================
void PresetBuilderComponent::addAnalogLabRequirement()
{
    // The longer name is looked for first because it contains the shorter one: without this test,
    // "Arturia Analog Lab" would become "Arturia Arturia Analog Lab" below.
    auto text = requirementsBox.getText();
    if (text.contains (arturiaAnalogLab))
        return;

    if (text.contains (analogLab))
    {
        requirementsBox.setText (text.replace (analogLab, arturiaAnalogLab), juce::dontSendNotification);
        return;
    }

    // A rough separator is enough: "Live," becomes "Live,Arturia Analog Lab" and "Live, " becomes
    // "Live, , Arturia Analog Lab", and splitEntries() makes the same two entries of both.
    if (text.isNotEmpty() && ! text.endsWith (","))
        text << ", ";
    requirementsBox.setText (text + arturiaAnalogLab, juce::dontSendNotification);
}

void PresetBuilderComponent::buttonClicked (juce::Button* button)
{
    if (button == &saveButton)
        save();
}

// With a title, two messages are requested: the particular one, then the general one. An empty
// title leaves only the general one.
void PresetBuilderComponent::fail (const juce::String& title, const juce::String& message)
{
    auto& prompts = vorlet::UserPrompts::get();
    if (title.isNotEmpty())
        prompts.showMessageAsync (title, message);
    prompts.showMessageAsync (saveFailedTitle, saveFailedMessage);
}

// The mandatory fields are checked before the first write, so a refused form leaves the preset as
// it was. A later failure keeps the texts already written, and the next save replaces them.
bool PresetBuilderComponent::save()
{
    auto& prompts = vorlet::UserPrompts::get();

    if (nameBox.getText().isEmpty())
    {
        prompts.showMessageAsync ("No Preset Name Added", "Please add a preset name");
        return false;
    }
    if (creatorBox.getText().isEmpty())
    {
        prompts.showMessageAsync ("No Creator Name Added", "Please enter the name of the preset creator");
        return false;
    }
    if (descriptionEditor.getStoredText().isEmpty())
    {
        prompts.showMessageAsync ("No Description Added", "Please add a description of the preset");
        return false;
    }

    preset->setName (nameBox.getText());
    auto tree = preset->getValueTree();
    tree.setProperty (PresetIds::description, descriptionEditor.getStoredText(), nullptr);
    tree.setProperty (PresetIds::creator, creatorBox.getText(), nullptr);

    // Rebuilt on every Save: a save that was cancelled or failed leaves no entries behind.
    auto requirements = freshList (tree, PresetIds::REQUIREMENTLIST);
    for (auto& name : splitEntries (requirementsBox.getText()))
        requirements.appendChild (juce::ValueTree (PresetIds::REQUIREMENT, { { PresetIds::requirementName, name } }), nullptr);

    auto tags = freshList (tree, PresetIds::TAGLIST);
    // Tags are stored in lower case, requirements as typed: "Bass, LEAD" gives the tags bass and
    // lead.
    for (auto& name : splitEntries (tagsBox.getText()))
        tags.appendChild (juce::ValueTree (PresetIds::TAG, { { PresetIds::tagName, name.toLowerCase() } }), nullptr);

    tree.setProperty (PresetIds::dateCreated, clock().toString (true, true, true, false), nullptr);
    tree.setProperty (PresetIds::os, vorlet::operatingSystemName(), nullptr);

    auto attached = freshList (tree, PresetIds::ASSOCIATEDPROJECTLIST);
    // What is left for all attachments together. packAttachment() lowers both values, so after a
    // folder of three files and one single file the file budget is down by four.
    auto attachmentBytesLeft = vorlet::maxPresetAttachmentBytes;
    int attachmentFilesLeft = Preset::maxAttachmentFiles;
    for (auto& path : attachments.files)
    {
        // A row must hold a full path. The empty text that the list stores for a MIDI settings
        // file without a chosen configuration is refused here too.
        if (! path.startsWith ("~") && ! path.startsWith ("/"))
        {
            fail ("Cannot create preset", "Bad path to associated file \n " + path);
            // Takes out the entries packed in earlier rounds, so that no partial set of
            // attachments stays in the preset.
            attached.removeAllChildren (nullptr);
            return false;
        }

        juce::ValueTree entry;
        const auto error = packAttachment (path, attachments.launchFiles, entry, attachmentBytesLeft, attachmentFilesLeft);
        if (error.isNotEmpty())
        {
            // packAttachment() returns the general text itself when it has no better reason. The
            // title is then left empty, so fail() shows that text once instead of twice.
            fail (error == saveFailedMessage ? juce::String() : "Cannot create preset", error);
            attached.removeAllChildren (nullptr);
            return false;
        }

        attached.appendChild (entry, nullptr);
    }

    if (! saveProjectAs (tree, "*.preset"))
    {
        fail ({}, {});
        return false;
    }

    // The pointer is null when the builder is not inside a DialogWindow; then there is nothing to
    // close.
    if (auto* dialog = findParentComponentOfClass<juce::DialogWindow>())
        dialog->exitModalState (0);

    return true;
}

namespace
{
    /** The reader's reason as a sentence; "larger than" means the attachments together. */
    juce::String attachmentProblem (const juce::String& problem)
    {
        // The reader was given only the bytes still left, so its own limit would mislead: with 70
        // of 100 used up, it judges by 30. This test depends on the wording of the reader's
        // message, and a change there must be followed here.
        if (problem.startsWith ("it is larger than"))
            return "The attachments of a preset hold at most " + vorlet::describeByteCount (vorlet::maxPresetAttachmentBytes)
                 + " together.";
        return problem.substring (0, 1).toUpperCase() + problem.substring (1) + ".";
    }

    juce::String tooManyFilesMessage()
    {
        return "The attachments of a preset hold at most " + juce::String (Preset::maxAttachmentFiles) + " files together.";
    }
}

// Settles the type and name first, then reads or zips the contents. The result is replaced at the
// start and filled step by step, so it is complete only when the returned text is empty.
juce::String PresetBuilderComponent::packAttachment (const juce::String& path,
                                                     const std::unordered_map<juce::uint64, juce::String>& launchFiles,
                                                     juce::ValueTree& result, juce::int64& bytesLeft, int& filesLeft)
{
    const juce::File file (path);
    result = juce::ValueTree (PresetIds::ASSOCIATEDPROJECT);

    // A package may be a directory on disk, but it needs no launch file. Its contents are still
    // zipped below, where the test is for a directory and not for the resource type.
    const bool package = vorlet::isFilePackage (file);
    if (file.isDirectory() && ! package)
    {
        result.setProperty (PresetIds::resourceType, (int) PresetIds::folder, nullptr);
        // The key must equal the identifier the list stored when the folder was dropped. There is
        // none if, for example, the choice of a launch file was cancelled.
        const auto launch = launchFiles.find (file.getFileIdentifier());
        if (launch == launchFiles.end())
            return saveFailedMessage;
        result.setProperty (PresetIds::targetFileToLoad, launch->second, nullptr);
    }
    else
    {
        result.setProperty (PresetIds::resourceType, (int) (package ? PresetIds::package : PresetIds::singleFile), nullptr);
    }

    result.setProperty (PresetIds::fileName, path.fromLastOccurrenceOf ("/", false, false), nullptr);

    juce::MemoryBlock data;
    if (file.isDirectory())
    {
        juce::String error;
        if (! zipFolder (file, data, error, bytesLeft, filesLeft))
            return error;
    }
    else
    {
        if (filesLeft < 1)
            return tooManyFilesMessage();
        --filesLeft;

        juce::String problem;
        if (! vorlet::readRegularFile (file, data, bytesLeft, problem))
            return "Could not read the associated file \n " + path + "\n" + attachmentProblem (problem);
        bytesLeft -= (juce::int64) data.getSize();
    }

    // JUCE's own Base64 form, which begins with the byte count: it has to be read back with
    // MemoryBlock::fromBase64Encoding(), not with a standard decoder.
    result.setProperty (PresetIds::fileData, data.toBase64Encoding(), nullptr);
    return {};
}

// Collects the files first and writes the archive at the end. An error while collecting returns
// before anything goes into zip, though the budgets stay lowered by what was read. Only files are
// listed, so empty subfolders are not stored.
bool PresetBuilderComponent::zipFolder (const juce::File& folder, juce::MemoryBlock& zip, juce::String& error,
                                       juce::int64& bytesLeft, int& filesLeft)
{
    juce::ZipFile::Builder builder;

    // Links are neither followed nor packed: a preset is meant for sharing, and a link
    // could pull in anything on this computer (or loop for ever).
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles,
                                                              juce::File::FollowSymlinks::no))
    {
        const auto file = entry.getFile();
        // The iterator does not descend into linked folders but still lists links to files.
        // Skipped before the count, they take nothing from the budgets.
        if (file.isSymbolicLink())
            continue;

        if (filesLeft < 1)
        {
            error = tooManyFilesMessage();
            return false;
        }
        --filesLeft;

        // Read here, once: what was checked is what is packed, and a FIFO or device in
        // the folder is refused instead of holding the save.
        juce::MemoryBlock bytes;
        juce::String problem;
        if (! vorlet::readRegularFile (file, bytes, bytesLeft, problem))
        {
            error = "Could not read the associated file \n " + file.getFullPathName() + "\n" + attachmentProblem (problem);
            return false;
        }
        // Counted before the block is moved into the stream below, because its size means nothing
        // afterwards.
        bytesLeft -= (juce::int64) bytes.getSize();

        // In the folder /a/Set, the file /a/Set/Samples/kick.wav is stored as Samples/kick.wav.
        auto stored = file.getRelativePathFrom (folder);
        // macOS names the file of a custom folder icon "Icon" with a carriage return at the end;
        // it is stored as "Icon".
        if (stored.endsWithChar ('\r'))
            stored = stored.dropLastCharacters (1);
        // The builder owns the stream and reads it in writeToStream(), so the contents of all
        // files are held in memory until then. Level 0 stores them uncompressed.
        builder.addEntry (new juce::MemoryInputStream (std::move (bytes)), 0, stored, entry.getModificationTime());
    }

    juce::MemoryOutputStream out (zip, false);
    if (! builder.writeToStream (out, nullptr))
    {
        error = "Could not pack the associated folder \n " + folder.getFullPathName();
        return false;
    }

    // The stream may reserve more memory than it has written; flushing cuts the block to the size
    // of the zip, which the caller then encodes whole.
    out.flush();
    return true;
}

//==============================================================================
void PresetBuilderComponent::paint (juce::Graphics& g)
{
    g.fillAll (getThemeColour (25, 32));
    drawPanelBackground (g, getLocalBounds().reduced (8), true, "Preset Builder", {});
}

void PresetBuilderComponent::resized()
{
    auto area = getLocalBounds().reduced (16, 24);
    auto take = [] (juce::Rectangle<int>& r, int n) { return r.removeFromTop (juce::jmin (r.getHeight(), n)); };

    take (area, 23);
    titleLabel.setBounds (take (area, 24));
    take (area, 10);

    auto bottom = area.removeFromBottom (juce::jmin (area.getHeight(), 20));
    saveButton.setBounds (bottom.withSizeKeepingCentre (juce::jmin (80, bottom.getWidth()), bottom.getHeight()));
    area.removeFromBottom (juce::jmin (area.getHeight(), 20));

    // At the default 600 by 600, both columns run from y 81 to 536. The left one is 270 wide, and
    // the right one gets the remaining 288.
    auto left = area.removeFromLeft (juce::jmin (270, area.getWidth()));
    area.removeFromLeft (juce::jmin (10, area.getWidth()));
    auto right = area;

    const std::pair<juce::Component*, juce::Component*> fields[] { { &nameCaption, &nameBox }, { &creatorCaption, &creatorBox },
                                                                   { &devicesCaption, &devicesBox }, { &requirementsCaption, &requirementsBox },
                                                                   { &tagsCaption, &tagsBox } };
    int nameBoxTop = left.getY();
    // Each field takes 20 + 3 + 22 + 10 = 55 pixels, so at the default size the five end at y 356
    // and the attachment list gets the 157 pixels from 379 down.
    for (auto& [caption, box] : fields)
    {
        caption->setBounds (take (left, 20));
        take (left, 3);
        if (box == &nameBox)
            nameBoxTop = left.getY();
        box->setBounds (take (left, 22));
        take (left, 10);
    }
    attachmentsCaption.setBounds (take (left, 20));
    take (left, 3);
    attachments.setBounds (left);

    descriptionCaption.setBounds (right.getX(), nameCaption.getY(), right.getWidth(), 20);
    descriptionEditor.setBounds (right.withTop (nameBoxTop));
}
