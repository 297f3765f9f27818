/*
 * Finds a readable name for the running system by parsing the os-release file, with JUCE's own
 * name as the last resort.
 */
#include "platform/SystemName.h"

#include "platform/RegularFileReading.h"

namespace vorlet
{

juce::String operatingSystemNameFromOsRelease (const juce::String& text)
{
    juce::String prettyName, plainName;

    for (auto line : juce::StringArray::fromLines (text))
    {
        line = line.trim();
        auto value = line.fromFirstOccurrenceOf ("=", false, false).trim();
        // Strips one matching pair of quotes. The length test keeps a lone quote from being taken
        // for both ends of a pair.
        if (value.length() >= 2 && (value.startsWithChar ('"') || value.startsWithChar ('\''))
            && value.getLastCharacter() == value[0])
            value = value.substring (1, value.length() - 1);

        // Tests the start of the line, so VERSION_CODENAME= is not mistaken for NAME=.
        if (line.startsWith ("PRETTY_NAME="))
            prettyName = value;
        else if (line.startsWith ("NAME="))
            plainName = value;
    }

    return prettyName.isNotEmpty() ? prettyName : plainName;
}

juce::String operatingSystemName()
{
    // The second path is tried when the first is absent or yields no name.
    for (auto* path : { "/etc/os-release", "/usr/lib/os-release" })
    {
        const juce::File file (path);
        if (file.existsAsFile())
        {
            auto name = operatingSystemNameFromOsRelease (readRegularTextFile (file, maxSystemTextBytes));
            if (name.isNotEmpty())
                return name;
        }
    }

    return juce::SystemStats::getOperatingSystemName();
}

} // namespace vorlet
