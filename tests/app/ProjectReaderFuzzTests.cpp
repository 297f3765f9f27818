#include "app/ProjectFiles.h"
#include "support/TestSupport.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace
{
    void feed (const juce::MemoryBlock& bytes)
    {
        LLVMFuzzerTestOneInput (static_cast<const uint8_t*> (bytes.getData()), bytes.getSize());
    }

    /** One random change: flip, insert, delete, duplicate a slice or splice in a token. */
    juce::MemoryBlock mutate (juce::MemoryBlock bytes, juce::Random& random)
    {
        static const char* tokens[] = { "<DEVICE ", "<SCENE>", "</SCENE>", "<CONNECTEDNODE/>", "DeviceIndex=\"",
                                        "UniqueId=\"5\" ", "<INSTRUMENT Type=\"NOTEMATRIX\">", "<NOTES>", "\"", "&", "&#0;",
                                        "<!DOCTYPE x>", "<![CDATA[", "base64:", "\xff\xfe", "<A><A><A><A>", "/>", "=" };
        auto size = (int) bytes.getSize();
        auto pos = size > 0 ? random.nextInt (size) : 0;

        switch (random.nextInt (5))
        {
            case 0:
                if (size > 0)
                    static_cast<char*> (bytes.getData())[pos] ^= (char) (1 << random.nextInt (8));
                break;
            case 1:
                bytes.insert ("\0<>\"/=", (size_t) random.nextInt (6) + 1, (size_t) pos);
                break;
            case 2:
                if (size > 0)
                    bytes.removeSection ((size_t) pos, (size_t) juce::jmin (size - pos, random.nextInt (40) + 1));
                break;
            case 3:
            {
                auto length = juce::jmin (size - pos, random.nextInt (200));
                juce::MemoryBlock slice (static_cast<const char*> (bytes.getData()) + pos, (size_t) length);
                bytes.insert (slice.getData(), slice.getSize(), (size_t) random.nextInt (size + 1));
                break;
            }
            default:
            {
                auto* token = tokens[random.nextInt ((int) std::size (tokens))];
                bytes.insert (token, strlen (token), (size_t) pos);
                break;
            }
        }
        return bytes;
    }
}

TEST (ProjectReaderFuzz, SeedsAndMutationsNeitherCrashNorHang)
{
    auto corpus = juce::File (VORLET_PROJECT_READER_CORPUS);
    auto seeds = corpus.findChildFiles (juce::File::findFiles, false);
    ASSERT_GE (seeds.size(), 3);

    juce::Random random (20250131);   // fixed: the same inputs every run
    int runs = 0;

    for (auto& seed : seeds)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (seed.loadFileAsData (bytes));
        feed (bytes);

        auto current = bytes;
        for (int i = 0; i < 1500; ++i, ++runs)
        {
            current = mutate (random.nextInt (4) == 0 ? bytes : current, random);
            feed (current);
        }
    }

    // Edge cases no mutation reaches quickly.
    feed ({});
    feed (juce::MemoryBlock ("\0\0\0\0", 4));
    auto deep = juce::String::repeatedString ("<A>", 200000);
    feed (juce::MemoryBlock (deep.toRawUTF8(), deep.getNumBytesAsUTF8()));

    EXPECT_GT (runs, 1000);
}

TEST (ProjectReaderFuzz, InputsThatOnceReadPastTheirBufferOrLoadedCutShortAreRefused)
{
    // An unknown entity whose name starts with '<' was parsed again as XML, and a
    // reference cut at its end read past it; a closing tag cut short closed everything;
    // a Latin-1 name with a character UTF-8 names cannot hold was saved unreadable.
    const char* inputs[] = {
        "entity-reparsed-cut-reference.vorlet", "entity-reparsed-project.vorlet", "cut-inside-closing-tag.vorlet",
        "entity-cut-at-end.vorlet", "doctype.vorlet", "latin1-name-not-written-back.vorlet",
    };

    for (auto* name : inputs)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (juce::File (VORLET_PROJECT_READER_CORPUS).getChildFile (name).loadFileAsData (bytes)) << name;
        feed (bytes);

        juce::String why;
        EXPECT_FALSE (parseProjectFileData (bytes.getData(), bytes.getSize(), &why).isValid()) << name;
        EXPECT_TRUE (why.isNotEmpty()) << name;
    }
}
