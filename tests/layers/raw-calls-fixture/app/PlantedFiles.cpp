// Files opened outside the gate in every spelling the compiler accepts. Each line the
// check must name ends in a comment "breach: <rule>".
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace
{
const char* const url = "http://example.invalid/*";
const char* const path = "//tmp/x";
}

int plantFiles (const juce::File& file, const juce::PropertiesFile::Options& options)
{
    juce::PropertiesFile store (options); // breach: gate
    auto drawable = juce::Drawable::createFromSVGFile (file); // breach: gate
    auto parsed = juce::JSON::parse (file); // breach: gate
    auto stream = juce::URL (file).createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)); // breach: gate
    auto text = juce::URL (file).readEntireTextStream(); // breach: gate
    juce::DynamicLibrary library; // breach: gate
    library.open (file.getFullPathName()); // breach: gate

    const int flags = O_RDONLY;
    int fd = ::open (path, flags); // breach: gate
    fd = ::open (url, // breach: gate
                 O_RDONLY);

    std::wifstream wide ("x"); // breach: gate
    std::filebuf buffer; // breach: gate
    buffer.open ("x", std::ios::in); // breach: gate
    std::filesystem::copy_file ("a", "b"); // breach: gate
    const bool same = file.hasIdenticalContentTo (file); // breach: gate
    juce::AudioFormatManager formats;
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file)); // breach: gate
    FILE* pipe = popen ("ls", "r"); // breach: gate
    auto opener = &std::fopen; // breach: gate
    auto tree = juce::ValueTree::fromXml ("<A/>"); // breach: gate

    // What is allowed: reading from memory, writing, words in strings and comments.
    juce::MemoryInputStream memory ("abc", 3, false);
    juce::ZipFile zip (memory);
    auto fromText = juce::JSON::parse (juce::String ("{}"));
    std::ofstream written ("/dev/null");
    const auto words = juce::String ("fopen (\"x\", \"r\") and std::ifstream in a string");
    // std::ifstream in ("x"); in a comment
    return fd + (same ? 1 : 0) + (pipe != nullptr) + (opener != nullptr) + text.length() + (stream != nullptr)
           + (reader != nullptr) + (drawable != nullptr) + parsed.isVoid() + zip.getNumEntries() + fromText.isVoid()
           + words.length() + (int) tree.isValid() + (int) store.isValidFile();
}
