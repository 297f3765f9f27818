#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** Node types and properties of a preset file ("PRESET"). */
namespace PresetIds
{
    inline const juce::Identifier PRESET                { "PRESET" };
    inline const juce::Identifier name                  { "Name" };
    inline const juce::Identifier creator               { "Creator" };
    inline const juce::Identifier description           { "Description" };
    inline const juce::Identifier vorletVersion         { "VorletVersion" };
    inline const juce::Identifier dateCreated           { "DateCreated" };
    inline const juce::Identifier os                    { "OS" };

    inline const juce::Identifier SCENELIST             { "SCENELIST" };
    inline const juce::Identifier ASSOCIATEDPROJECTLIST { "ASSOCIATEDPROJECTLIST" };
    inline const juce::Identifier DEVICELIST            { "DEVICELIST" };
    inline const juce::Identifier REQUIREMENTLIST       { "REQUIREMENTLIST" };
    inline const juce::Identifier TAGLIST               { "TAGLIST" };

    inline const juce::Identifier ASSOCIATEDPROJECT     { "ASSOCIATEDPROJECT" };
    inline const juce::Identifier fileName              { "FileName" };
    inline const juce::Identifier fileData              { "FileData" };
    inline const juce::Identifier resourceType          { "ResourceType" };
    inline const juce::Identifier targetFileToLoad      { "TargetFileToLoad" };

    inline const juce::Identifier REQUIREMENT           { "REQUIREMENT" };
    inline const juce::Identifier requirementName       { "requirementName" };
    inline const juce::Identifier TAG                   { "TAG" };
    inline const juce::Identifier tagName               { "tagName" };

    /** "ResourceType" values: a single file, a zipped folder with one file to open, a
        zipped application bundle or document package. */
    enum ResourceType { singleFile = 0, folder = 1, package = 2 };

    /** Attachments whose name starts so are Analog Lab V MIDI configurations. */
    inline const juce::String analogLabConfigPrefix { "Arturia Midi Config" };
}
