/*
 * Several SingleInstance objects in one process, given the same folder, play successive launches.
 * The first to call start() becomes the running one and listens on a socket file; a later one gets
 * the role other and passes its texts over with sendToRunningInstance(). The running object gives
 * the texts it accepts to its message handler, which stores them in a Received that the tests poll
 * with waitFor(). The order of the start() calls decides the roles, so it must be kept.
 */
#include "support/TestSupport.h"

#include "platform/SingleInstance.h"

#include <mutex>
#include <vector>

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace vorlet;
using namespace vorlet::test;

namespace
{
    // The mutex lets the handler add a text while a test polls, whichever thread the handler runs
    // on. get() returns a copy, so a comparison never reads a vector that add() is growing.
    struct Received
    {
        std::mutex lock;
        std::vector<juce::String> texts;

        void add (const juce::String& t)   { std::lock_guard<std::mutex> l (lock); texts.push_back (t); }
        std::vector<juce::String> get()    { std::lock_guard<std::mutex> l (lock); return texts; }
    };
}

TEST (SingleInstance, TheFirstRunsAndALaterOneHandsItsTextsOverInOrder)
{
    TempFolder folder;
    SingleInstance first (folder.get());
    ASSERT_EQ (first.start(), SingleInstance::Role::running);
    EXPECT_EQ (first.start(), SingleInstance::Role::running) << "asked again, the same answer";

    // Texts that arrive before the running program is ready to hear them wait for it.
    SingleInstance second (folder.get());
    ASSERT_EQ (second.start(), SingleInstance::Role::other);
    // True means the text was taken over, not that it was handled: no handler is set yet. The
    // quotes are the form joinArguments() gives a path with a space.
    EXPECT_TRUE (second.sendToRunningInstance ("\"/shows/with space.vorlet\""));
    EXPECT_TRUE (second.sendToRunningInstance (juce::String::fromUTF8 ("/shows/\xc3\xa9t\xc3\xa9.vlt")));

    Received received;
    first.setMessageHandler ([&] (const juce::String& t) { received.add (t); });
    EXPECT_TRUE (second.sendToRunningInstance (""));

    ASSERT_TRUE (waitFor ([&] { return received.get().size() == 3; }));
    EXPECT_EQ (received.get()[0], "\"/shows/with space.vorlet\"");
    EXPECT_EQ (received.get()[1], juce::String::fromUTF8 ("/shows/\xc3\xa9t\xc3\xa9.vlt"));
    EXPECT_EQ (received.get()[2], "");
}

// A later launch is told where the running instance runs, as it said at its start: as
// it was, without the control characters a terminal would act on, and at most
// maxWhereBytes of it (whole characters).
TEST (SingleInstance, ALaterLaunchIsToldWhereTheRunningOneRuns)
{
    // Each character takes two bytes, so this text is twice the bound and half its characters fit.
    // With a bound of 200, for example, 200 characters make 400 bytes and 100 of them are told.
    const auto longWhere = juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), SingleInstance::maxWhereBytes);
    // In the control character case the escape, line feed and carriage return go, while the
    // printable [2J that followed the escape stays.
    const struct { const char* name; juce::String said, told; } cases[] = {
        { "a display", "the X display :300123", "the X display :300123" },
        { "nothing", "", "" },
        { "control characters", "the X display \x1b[2J:1\n\r", "the X display [2J:1" },
        { "too long", longWhere, longWhere.substring (0, SingleInstance::maxWhereBytes / 2) },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempFolder folder;
        SingleInstance running (folder.get());
        ASSERT_EQ (running.start (c.said), SingleInstance::Role::running);
        Received received;
        running.setMessageHandler ([&] (const juce::String& t) { received.add (t); });

        SingleInstance later (folder.get());
        ASSERT_EQ (later.start ("elsewhere"), SingleInstance::Role::other);
        // Filled beforehand so that the empty case shows the answer overwrites it, even with
        // nothing to tell.
        juce::String where ("left over");
        EXPECT_TRUE (later.sendToRunningInstance ("/a.vorlet", 10000, &where));
        EXPECT_EQ (where, c.told);
        ASSERT_TRUE (waitFor ([&] { return received.get().size() == 1; }));
    }
}

TEST (SingleInstance, ATextThatComesWhileTheHandlerIsBusyWaitsForIt)
{
    TempFolder folder;
    SingleInstance first (folder.get());
    ASSERT_EQ (first.start(), SingleInstance::Role::running);
    SingleInstance later (folder.get());
    ASSERT_EQ (later.start(), SingleInstance::Role::other);
    EXPECT_TRUE (later.sendToRunningInstance ("/1.vorlet"));

    // While the handler is still busy with the first text (that waited for it), two more
    // launches hand theirs over; each is recorded as its handling ends. The third launch
    // is confirmed only once the listener is done with the second one.
    Received received;
    first.setMessageHandler ([&] (const juce::String& t)
    {
        if (t == "/1.vorlet")
        {
            // Sending from inside the handler works because the confirmation comes from the
            // listener and does not wait for the handler to return; otherwise this call would wait
            // on its own caller.
            EXPECT_TRUE (later.sendToRunningInstance ("/2.vorlet"));
            EXPECT_TRUE (later.sendToRunningInstance ("/3.vorlet"));
        }
        // Recorded last, so a text handled during the two sends would show up ahead of /1.vorlet
        // and break the expected order.
        received.add (t);
    });

    ASSERT_TRUE (waitFor ([&] { return received.get().size() == 3; }));
    EXPECT_EQ (received.get(), (std::vector<juce::String> { "/1.vorlet", "/2.vorlet", "/3.vorlet" }));
    // Drops the lambda while received and later still exist; both are destroyed before first,
    // which holds it.
    first.setMessageHandler ({});
}

TEST (SingleInstance, AfterTheRunningOneEndsTheNextLaunchRunsEvenWithAStaleSocketFile)
{
    TempFolder folder;
    juce::File socketFile;
    {
        SingleInstance first (folder.get());
        ASSERT_EQ (first.start(), SingleInstance::Role::running);
        socketFile = first.getSocketFile();
        EXPECT_TRUE (socketFile.exists());
    }
    EXPECT_FALSE (socketFile.exists());

    // A program that died leaves its socket file behind.
    ASSERT_TRUE (socketFile.replaceWithText ("stale"));
    SingleInstance next (folder.get());
    // start() has to replace the leftover with a working socket, which the send further down
    // proves by getting a text through.
    EXPECT_EQ (next.start(), SingleInstance::Role::running);

    Received received;
    next.setMessageHandler ([&] (const juce::String& t) { received.add (t); });
    SingleInstance later (folder.get());
    ASSERT_EQ (later.start(), SingleInstance::Role::other);
    EXPECT_TRUE (later.sendToRunningInstance ("/a.vorlet"));
    EXPECT_TRUE (waitFor ([&] { return received.get().size() == 1; }));
}

TEST (SingleInstance, AnOversizedOrUnfinishedTextIsDroppedAndTheListenerGoesOn)
{
    TempFolder folder;
    SingleInstance running (folder.get());
    ASSERT_EQ (running.start(), SingleInstance::Role::running);
    Received received;
    running.setMessageHandler ([&] (const juce::String& t) { received.add (t); });

    SingleInstance other (folder.get());
    ASSERT_EQ (other.start(), SingleInstance::Role::other);
    EXPECT_FALSE (other.sendToRunningInstance (juce::String::repeatedString ("x", SingleInstance::maxMessageBytes + 1)));

    // A peer that connects and says nothing is given up on after a while.
    const int silent = ::socket (AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const auto path = running.getSocketFile().getFullPathName().toStdString();
    std::memcpy (address.sun_path, path.c_str(), path.size());
    ASSERT_EQ (::connect (silent, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);

    // The silent socket is closed after this call, so success shows that the listener gave up on
    // that peer by itself instead of noticing a hang-up.
    EXPECT_TRUE (other.sendToRunningInstance ("/after.vorlet", 10000));
    ::close (silent);

    // A count of one also shows that the oversized text, sent earlier, did not reach the handler.
    ASSERT_TRUE (waitFor ([&] { return received.get().size() == 1; }));
    EXPECT_EQ (received.get()[0], "/after.vorlet");
}

TEST (SingleInstance, TheFolderIsPrivateAndAFolderThatCannotBeUsedRunsAlone)
{
    TempFolder folder;
    SingleInstance running (folder / "run");
    ASSERT_EQ (running.start(), SingleInstance::Role::running);
    EXPECT_EQ ((folder / "run").getFullPathName().isNotEmpty(), true);
    struct stat st {};
    ASSERT_EQ (::stat ((folder / "run").getFullPathName().toRawUTF8(), &st), 0);
    EXPECT_EQ (st.st_mode & 0777, 0700u);

    // A symbolic link in place of the folder is not trusted.
    ASSERT_TRUE ((folder / "elsewhere").createDirectory());
    ASSERT_TRUE ((folder / "elsewhere").createSymbolicLink (folder / "link", true));
    SingleInstance linked (folder / "link");
    // The link's target is an ordinary existing directory, so the role alone comes from the link
    // itself.
    EXPECT_EQ (linked.start(), SingleInstance::Role::alone);
}

TEST (SingleInstance, ArgumentsAreJoinedAsJuceJoinsThem)
{
    // The first entry is the program name and is left out; quotes keep the argument with a space
    // in one piece.
    const char* args[] { "Vorlet", "/shows/with space.vorlet" };
    EXPECT_EQ (SingleInstance::joinArguments (2, args), "\"/shows/with space.vorlet\"");

    const char* two[] { "Vorlet", "-x", "/a.vorlet" };
    EXPECT_EQ (SingleInstance::joinArguments (3, two), "-x /a.vorlet");

    const char* none[] { "Vorlet" };
    EXPECT_EQ (SingleInstance::joinArguments (1, none), "");
}
