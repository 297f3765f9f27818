// Reading the files the user names: only regular files, never blocking on a FIFO, never
// reading without end, and the reason told when a file is refused.

#include "support/TestSupport.h"
#include "support/SpecialFiles.h"

#include "platform/RegularFileReading.h"

#include <chrono>
#include <future>

using namespace vorlet;
using namespace vorlet::test;

namespace
{
    struct Outcome
    {
        bool read = false;
        juce::MemoryBlock bytes;
        juce::String problem;
    };

    /** readRegularFile on a thread of its own, waited for at most 20 s: a reader that
        blocks on a FIFO is released and the test fails instead of hanging. */
    Outcome readWithinTimeLimit (const juce::File& file, juce::int64 maxBytes, bool& finished)
    {
        // The task copies the file and the limit and returns an Outcome of its own, so the two
        // threads share no variables.
        auto reading = std::async (std::launch::async, [file, maxBytes]
        {
            Outcome o;
            o.read = readRegularFile (file, o.bytes, maxBytes, o.problem);
            return o;
        });

        finished = reading.wait_for (std::chrono::seconds (20)) == std::future_status::ready;
        // get() waits for the thread to end, so a reader stuck on a FIFO has to be let go first.
        // finished is set before that and keeps the fact that the time ran out.
        if (! finished)
            releaseFifoReaders (file);
        return reading.get();
    }
}

TEST (RegularFileReading, SpecialAndOversizedFilesAreRefusedAtOnceWithTheirReason)
{
    TempFolder folder;
    const auto files = makeSpecialFiles (folder.get(), ".vorlet");
    ASSERT_EQ (files.size(), 5u) << "every kind of file could be made";

    for (auto& f : files)
    {
        SCOPED_TRACE (f.what.toStdString());
        bool finished = false;
        const auto outcome = readWithinTimeLimit (f.file, maxUserFileBytes, finished);
        EXPECT_TRUE (finished) << "the reader blocked";
        EXPECT_FALSE (outcome.read);
        EXPECT_EQ (outcome.bytes.getSize(), 0u);
        // Only the start is compared, so the message may go on after the reason.
        EXPECT_TRUE (outcome.problem.startsWith (f.reason)) << outcome.problem;
    }
}

TEST (RegularFileReading, RegularFilesAndLinksToThemAreReadWholeUpToTheLimit)
{
    TempFolder folder;
    const auto file = folder / "show.vorlet";
    ASSERT_TRUE (file.replaceWithText ("0123456789"));
    const auto link = folder / "link.vorlet";
    // The argument is the link to be made, and file is what it points to.
    ASSERT_TRUE (file.createSymbolicLink (link, true));
    const auto empty = folder / "empty.vorlet";
    ASSERT_TRUE (empty.create());

    // The limit is inclusive: the file holds 10 bytes, so a limit of 10 reads it whole, and 9
    // refuses it without handing over the first 9.
    struct Case { const char* what; juce::File file; juce::int64 limit; bool read; juce::String content, problem; };
    const Case cases[] {
        { "a file at the limit",        file,  10,  true,  "0123456789", {} },
        { "a link to it",               link,  10,  true,  "0123456789", {} },
        { "an empty file",              empty, 10,  true,  "",           {} },
        { "a file one byte over",       file,  9,   false, "",           "it is larger than 9 bytes, more than any file of this kind that Vorlet writes" },
        { "a missing file",             folder / "missing.vorlet", 10, false, "", "it does not exist" },
        { "no file",                    juce::File(), 10, false, "", "no file was named" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Both outputs start filled to show that they are replaced. New bytes are not added to the
        // old, a refusal leaves none behind, and a success clears the problem.
        juce::MemoryBlock bytes ("stale", 5);
        juce::String problem = "stale";
        EXPECT_EQ (readRegularFile (c.file, bytes, c.limit, problem), c.read);
        EXPECT_EQ (bytes.toString(), c.content);
        EXPECT_EQ (problem, c.problem);
    }
}

TEST (RegularFileReading, ACopyTakesOnlyARegularFileWithinTheLimitAndLeavesTheTargetOtherwise)
{
    TempFolder folder;
    const auto special = makeSpecialFiles (folder.get(), ".hex", 1024);
    ASSERT_EQ (special.size(), 5u);
    const auto source = folder / "firmware.hex";
    ASSERT_TRUE (source.replaceWithText (":00000001FF\n"));
    const auto target = folder / "saved.hex";

    for (auto& f : special)
    {
        SCOPED_TRACE (f.what.toStdString());
        // Written anew in each round, so "kept" speaks for this refusal and not for an earlier
        // one.
        ASSERT_TRUE (target.replaceWithText ("kept"));
        // Starts as true, so a call that never got to assign it would fail the check below.
        bool copied = true;
        EXPECT_TRUE (finishesWithoutHanging (special, [&] { copied = copyRegularFile (f.file, target, 1024); }));
        EXPECT_FALSE (copied);
        EXPECT_EQ (target.loadFileAsString(), "kept");
    }

    EXPECT_TRUE (copyRegularFile (source, target, 1024));
    EXPECT_EQ (target.loadFileAsString(), source.loadFileAsString());
}

TEST (RegularFileReading, AFileThatCannotBeOpenedSaysTheSystemsReason)
{
    // Root passes the permission check, so the file would open and there would be no reason to
    // compare.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";

    TempFolder folder;
    const auto file = folder / "locked.vorlet";
    ASSERT_TRUE (file.replaceWithText ("x"));
    ASSERT_TRUE (file.setReadOnly (true));
    // Mode 0 takes away the read permission as well, which setReadOnly leaves in place. That makes
    // the open fail with the "Permission denied" expected below.
    ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0), 0);

    juce::MemoryBlock bytes;
    juce::String problem;
    EXPECT_FALSE (readRegularFile (file, bytes, maxUserFileBytes, problem));
    EXPECT_EQ (problem, "it could not be read: Permission denied");
    ::chmod (file.getFullPathName().toRawUTF8(), 0600);
}

TEST (RegularFileReading, SizesAreToldInMegabytesOrBytes)
{
    EXPECT_EQ (describeByteCount (maxUserFileBytes), "256 MB");
    EXPECT_EQ (describeByteCount (maxPresetAttachmentBytes), "64 MB");
    EXPECT_EQ (describeByteCount (1), "1 byte");
    EXPECT_EQ (describeByteCount (512), "512 bytes");
    // A megabyte is 1024 * 1024 bytes here, so this is 1572864 bytes, told as 1.5 MB. Whole
    // megabytes are told without a decimal, and a count of 1 takes the singular.
    EXPECT_EQ (describeByteCount (3 * 1024 * 1024 / 2), "1.5 MB");
}
