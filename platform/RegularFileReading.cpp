/*
 * Puts JUCE types around the gate's bounded reader and library loader. readRegularFile does the
 * reading, and the copy and text functions are built on it, so they share its limits and refusals.
 */
#include "platform/RegularFileReading.h"

#include "platform/FileReplacement.h"

#include <dlfcn.h>

namespace vorlet
{

juce::String describeByteCount (juce::int64 bytes)
{
    return juce::String (describeSize (bytes));
}

bool readRegularFile (const juce::File& file, juce::MemoryBlock& bytes, juce::int64 maxBytes, juce::String& problem)
{
    bytes.reset();
    problem.clear();

    RegularFile in (file.getFullPathName().toRawUTF8(), maxBytes);
    // The reader asks for room for n bytes and fills the block's own storage, so no second buffer
    // is needed.
    const bool read = in.readAll ([&bytes] (size_t n)
    {
        bytes.setSize (n);
        return static_cast<char*> (bytes.getData());
    });

    if (read)
        return true;

    // A read that fails midway may have sized or filled the block already.
    bytes.reset();
    problem = juce::String (in.problem());
    // This matches the gate's own wording, so the two texts have to change together.
    if (problem.startsWith ("it is larger than "))
        problem << ", more than any file of this kind that Vorlet writes";
    return false;
}

bool copyRegularFile (const juce::File& source, const juce::File& target, juce::int64 maxBytes)
{
    juce::MemoryBlock bytes;
    juce::String problem;
    // The target is touched only after the whole source has been read.
    return readRegularFile (source, bytes, maxBytes, problem)
        && replaceFileContent (target, bytes.getData(), bytes.getSize());
}

juce::String readRegularTextFile (const juce::File& file, juce::int64 maxBytes)
{
    juce::MemoryBlock bytes;
    juce::String problem;
    // A refused file and an empty one look the same to the caller.
    if (! readRegularFile (file, bytes, maxBytes, problem))
        return {};
    return juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getSize());
}

void* loadPluginLibrary (const juce::File& file, juce::int64 maxBytes, juce::String& problem)
{
    std::string why;
    void* handle = loadRegularLibrary (file.getFullPathName().toRawUTF8(), maxBytes, RTLD_NOW, why);
    problem = juce::String (why);
    return handle;
}

} // namespace vorlet
