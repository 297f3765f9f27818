#pragma once

#include <juce_core/juce_core.h>

namespace vorlet
{

/** True for a folder that the desktop treats as one document or program: a folder whose
    extension is one of the package extensions (".app", ".bundle", ".framework",
    ".plugin", ".component", ".vst", ".vst3", ".logicx", ".band", ".rtfd", ".pages",
    ".numbers", ".key"; letter case ignored). Plain files and missing paths are no
    packages. Preset attachments pack such a folder whole and open nothing inside it.
*/
bool isFilePackage (const juce::File& file);

} // namespace vorlet
