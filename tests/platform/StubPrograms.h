#pragma once

#include "support/TestSupport.h"

#include <cstdlib>
#include <thread>

namespace vorlet::test
{

/** Puts stand-in programs first on PATH for the life of the object. Each stand-in
    writes its arguments (NUL-separated) to a file of its own per run, so a test can
    see exactly which argument list arrived. */
class StubPrograms
{
public:
    StubPrograms()
    {
        bin.createDirectory();
        logs.createDirectory();

        if (auto* p = std::getenv ("PATH"))
            oldPath = p;

        ::setenv ("PATH", (bin.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);
    }

    ~StubPrograms()
    {
        ::setenv ("PATH", oldPath.toRawUTF8(), 1);
    }

    /** A program that logs its arguments; `before` is shell text run first (for
        instance to answer a query or to block), from the test's own fixed text. */
    void add (const juce::String& name, const juce::String& before = {})
    {
        auto f = bin.getChildFile (name);
        f.replaceWithText ("#!/bin/sh\n"
                           + before + "\n"
                           "log=\"" + logs.getFullPathName() + "/" + name + ".$$\"\n"
                           "printf '%s\\0' \"$@\" > \"$log.part\" && mv \"$log.part\" \"$log\"\n",
                           false, false, "\n");
        f.setExecutePermission (true);
    }

    /** The argument lists of every finished run of `name` so far (order of runs not kept). */
    std::vector<juce::StringArray> runs (const juce::String& name) const
    {
        std::vector<juce::StringArray> result;

        for (auto& f : logs.findChildFiles (juce::File::findFiles, false, name + ".*"))
        {
            if (f.getFileExtension() == ".part")
                continue;

            juce::MemoryBlock data;
            f.loadFileAsData (data);
            juce::StringArray args;
            auto* p = static_cast<const char*> (data.getData());
            size_t start = 0;

            for (size_t i = 0; i < data.getSize(); ++i)
            {
                if (p[i] == 0)
                {
                    args.add (juce::String::fromUTF8 (p + start, (int) (i - start)));
                    start = i + 1;
                }
            }

            result.push_back (args);
        }

        return result;
    }

    /** Waits (without the message loop) until `count` runs of `name` have finished. */
    bool waitForRuns (const juce::String& name, size_t count, int timeoutMs = 10000) const
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (runs (name).size() < count)
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;

            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }

        return true;
    }

    juce::File folder() const { return temp.get(); }

private:
    TempFolder temp;
    juce::File bin { temp / "bin" }, logs { temp / "logs" };
    juce::String oldPath;
};

} // namespace vorlet::test
