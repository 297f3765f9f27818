#pragma once

#include "devices/OutputDevice.h"

/** Property names and actions of a "SYSTEMCONTROLOUTPUT" node. */
namespace SystemControlIds
{
    inline const juce::Identifier action   { "Action" };
    inline const juce::Identifier filePath { "FilePath" };

    inline const juce::String nextSlide     { "KeynoteNextSlide" };
    inline const juce::String previousSlide { "KeynotePreviousSlide" };
    inline const juce::String loadFile      { "LoadFile" };
}

/** A "SYSTEMCONTROLOUTPUT" node: every value (whatever its size) performs one action on
    the computer: the next or previous slide of the presentation in front, or opening
    the file "FilePath" with its default application. Actions only queue: they run on
    the system actions' own thread, so the device-manager thread never waits for them.
    An unknown action does nothing.
*/
class SystemControlOutputDevice : public OutputDevice
{
public:
    SystemControlOutputDevice();
    ~SystemControlOutputDevice() override;

    void sendValueToOutput (float value) override;

    void refreshFromTree() override;
    void valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier& property) override;

    juce::String getAction() const;
    juce::String getFilePath() const;

    /** The actions, in the order the editor offers them. */
    static juce::StringArray getActions();

    /** The name an action is shown with ("Keynote: Next Slide" ...); "System Control
        Name Error" for any other action text. */
    static juce::String getActionDisplayName (const juce::String& action);

    /** Fills the output factory's row for "SYSTEMCONTROLOUTPUT". */
    static void registerKind();

private:
    juce::String action { SystemControlIds::nextSlide };
    juce::String filePath;

    JUCE_DECLARE_NON_COPYABLE (SystemControlOutputDevice)
};
