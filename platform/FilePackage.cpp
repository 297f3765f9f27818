/*
 * Decides whether a path is a package by disk and name together: a folder "song.band" passes, a
 * plain file "song.band" does not.
 */
#include "platform/FilePackage.h"

namespace vorlet
{

bool isFilePackage (const juce::File& file)
{
    static const juce::StringArray extensions { ".app", ".bundle", ".framework", ".plugin", ".component",
                                                ".vst", ".vst3", ".logicx", ".band", ".rtfd", ".pages",
                                                ".numbers", ".key" };

    return file.isDirectory() && extensions.contains (file.getFileExtension(), true);
}

} // namespace vorlet
