#pragma once

#include <juce_core/juce_core.h>

namespace vorlet
{

/** The running system's name as the user knows it: "PRETTY_NAME" of /etc/os-release
    (such as "Debian GNU/Linux 12 (bookworm)"), else its "NAME", else JUCE's name of the
    operating system. Written into files that record where they were made. */
juce::String operatingSystemName();

/** The same, read from an os-release text (for tests). Empty when it names nothing. */
juce::String operatingSystemNameFromOsRelease (const juce::String& osReleaseText);

} // namespace vorlet
