#pragma once

#include "app/Preset.h"
#include "app/ProjectFileListComponent.h"
#include "ui/toolkit/Labels.h"
#include "ui/toolkit/LongTextEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The form in which the user completes a preset before saving it as a ".preset" file:
    name, creator, requirements, tags, description and attachments. Save checks the
    mandatory fields, writes them into the preset's tree (the requirement, tag and
    attachment lists are rebuilt on every Save, so a cancelled save leaves no
    duplicates), packs the attachments (files as their bytes, folders and packages as an
    uncompressed zip made in memory, links not followed), asks where to save and closes
    the dialog once the file is written. Message thread only.
*/
class PresetBuilderComponent : public juce::Component,
                               public juce::Button::Listener
{
public:
    explicit PresetBuilderComponent (std::shared_ptr<Preset> preset);
    ~PresetBuilderComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;

    /** The attachment list's onMidiConfigAdded: puts "Arturia Analog Lab" into the
        requirements (replacing a bare "Analog Lab"). */
    void addAnalogLabRequirement();

    /** The save behind the button; true when the file was written. */
    bool save();

    /** One attachment as an "ASSOCIATEDPROJECT" tree, or an error text (empty on
        success). Folders need their launch file in `launchFiles`. Only regular files are
        read (vorlet::readRegularFile), and at most `bytesLeft` bytes of them, which the
        attachment's bytes are taken from: all attachments together hold at most
        vorlet::maxPresetAttachmentBytes, so that the preset stays readable, and at most
        `filesLeft` files (taken from it, Preset::maxAttachmentFiles for all together), so
        that a load unpacks all of it. */
    static juce::String packAttachment (const juce::String& path,
                                        const std::unordered_map<juce::uint64, juce::String>& launchFiles,
                                        juce::ValueTree& result, juce::int64& bytesLeft, int& filesLeft);

    /** An uncompressed zip of every regular file below `folder` (links not followed),
        stored under paths relative to it without a trailing carriage return, its files
        taking at most `bytesLeft` bytes and `filesLeft` files (taken from them). False with
        `error` when a file cannot be read, is no regular file (a FIFO) or the files are too
        large or too many. */
    static bool zipFolder (const juce::File& folder, juce::MemoryBlock& zip, juce::String& error, juce::int64& bytesLeft,
                           int& filesLeft);

    std::shared_ptr<Preset> preset;
    RegularLabel titleLabel;
    RegularLabel nameCaption;
    TextBox nameBox;
    RegularLabel creatorCaption;
    TextBox creatorBox;
    RegularLabel devicesCaption;
    TextBox devicesBox;
    RegularLabel requirementsCaption;
    TextBox requirementsBox;
    RegularLabel tagsCaption;
    TextBox tagsBox;
    RegularLabel attachmentsCaption;
    RegularLabel descriptionCaption;
    LongTextEditor descriptionEditor;
    ProjectFileListComponent attachments;
    juce::TextButton saveButton { "Save" };

    /** The clock of "DateCreated" (tests set their own). */
    std::function<juce::Time()> clock = [] { return juce::Time::getCurrentTime(); };

    static constexpr int defaultWidth = 600, defaultHeight = 600;

private:
    void fail (const juce::String& title, const juce::String& message);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBuilderComponent)
};
