#pragma once

#include "devices/OutputDevice.h"

#include <vector>

/** Property names of a "SPEECHOUTPUT" node. */
namespace SpeechOutputIds
{
    inline const juce::Identifier text           { "Text" };
    inline const juce::Identifier voice          { "Voice" };
    inline const juce::Identifier volume         { "Volume" };
    inline const juce::Identifier wordsPerMinute { "WordsPerMinute" };
}

/** A "SPEECHOUTPUT" node: every value (whatever its size) makes the computer speak the
    node's text with its voice and volume. Speaking never waits: the system actions run
    it on a thread of their own, and a value that arrives while an earlier text is still
    being spoken starts another speech at once.

    Voices are offered by the names of the voice table; each name stands for the speech
    engine's voice of its language and country. A name outside the table is handed to
    the speech engine as it is (one it does not know says nothing).
*/
class SpeechOutputDevice : public OutputDevice
{
public:
    SpeechOutputDevice();
    ~SpeechOutputDevice() override;

    void sendValueToOutput (float value) override;

    void refreshFromTree() override;
    void valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier& property) override;

    /** The copies the next speech uses (the voice trimmed). */
    juce::String getText() const;
    juce::String getVoice() const;
    float getVolume() const;

    //==============================================================================
    struct Voice
    {
        juce::String name;     // as the editor offers it
        juce::String locale;   // language and country, such as "en_US"; empty for "Default"
    };

    /** The 73 voices the editor offers, "Default" first (item number = position + 1). */
    static const std::vector<Voice>& voices();

    /** The speech engine's voice for a locale of the table: "en_US" gives "en-us",
        "en-scotla" gives "en-gb-scotland", "zh_HK" gives "yue"; empty for an empty locale. */
    static juce::String engineVoiceForLocale (const juce::String& locale);

    /** The voice handed to the speech engine for a "Voice" value: "Default" (or an empty
        text) for the system's voice, the engine voice of a table name, or else the
        trimmed value itself. */
    static juce::String engineVoiceFor (const juce::String& voiceName);

    /** Fills the output factory's row for "SPEECHOUTPUT". */
    static void registerKind();

private:
    juce::String text;
    juce::String voice { "Default" };
    float volume = 1.0f;

    JUCE_DECLARE_NON_COPYABLE (SpeechOutputDevice)
};
