#pragma once

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <functional>
#include <optional>
#include <string>

namespace vorlet::test
{

/** Runs the message loop until `predicate` is true or `timeoutMs` passed.
    Returns the predicate's last answer. */
bool pumpUntil (std::function<bool()> predicate, int timeoutMs = 5000);

/** Polls `predicate` every 2 ms without running the message loop (for tests whose
    work happens on other threads) until it is true or `timeoutMs` passed.
    Returns the predicate's last answer. */
bool waitFor (const std::function<bool()>& predicate, int timeoutMs = 5000);

/** Runs the message loop for `ms` milliseconds. */
void pump (int ms);

/** Runs the message loop until every message posted before the call has been delivered
    (messages come in the order they were posted: a marker posted now has come); false
    when that took more than 5 s. For work that posts its next step, such as a question
    asked without a modal loop. */
bool deliverMessagesPostedSoFar();

/** Runs a function when it goes out of scope: clean-up that must also happen when an
    ASSERT returns early (listeners registered on objects that outlive the test body). */
class ScopeExit
{
public:
    explicit ScopeExit (std::function<void()> f) : work (std::move (f)) {}
    ~ScopeExit() { if (work) work(); }
    ScopeExit (const ScopeExit&) = delete;
    ScopeExit& operator= (const ScopeExit&) = delete;

private:
    std::function<void()> work;
};

/** Runs `work` in a forked child and returns its exit code: 0 when `work` returned
    true, 1 when it returned false, 2 when the child could not drop its rights, -1 when
    it died. With `unprivileged`, a child running as root first becomes user and group
    65534, so file permissions bind it as they bind any user. The child has only the
    calling thread: `work` must not wait for the test's other threads. */
int runInChildProcess (const std::function<bool()>& work, bool unprivileged = false);

/** The kernel's id of the calling thread. */
long currentThreadId();

/** How often a thread of this process has gone to sleep so far (its voluntary context
    switches; every sleep ends in one wake-up), or -1 when it cannot be read. Compare
    two readings to see whether an idle thread waits for work or turns on a clock. */
long threadSleepCount (long threadId);

/** A bare X server without a window manager lacks atoms that JUCE's windows set; a
    JUCE application ignores the resulting X errors, but in a test binary Xlib's
    default handler would end the process. The test main calls this once. */
void ignoreXErrors();

/** HOME pointed at a folder of the test's own while it lives, so the documents and home
    folders the program's choosers fall back on are known (and never the user's). */
class OwnHomeFolder
{
public:
    explicit OwnHomeFolder (const juce::File& folder);
    ~OwnHomeFolder();
    OwnHomeFolder (const OwnHomeFolder&) = delete;
    OwnHomeFolder& operator= (const OwnHomeFolder&) = delete;

private:
    std::optional<std::string> saved;
};

/** A fresh folder that is deleted again with the object. */
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    const juce::File& get() const noexcept { return folder; }
    juce::File operator/ (const juce::String& name) const { return folder.getChildFile (name); }

private:
    juce::File folder;
};

/** A port for a test to name where it cannot hand over a bound socket (the program
    binds the number itself, or another process does). It lies outside the range the
    kernel hands out for port 0, so no socket bound to "any port" is ever given it, and
    it is reserved until the test ends by a lock that every test process takes before
    naming a port: no other test can take it, even while no socket holds it. It was
    free when reserved (UDP and TCP). */
int freeUdpPort();
int freeTcpPort();

/** A reserved port P (as freeUdpPort) with P + extra reserved as well, for a program
    that moves from one port to another a fixed distance above it; -1 when none is left. */
int freeUdpPortWithRoomAbove (int extra);

/** Lets go of the reservations (at the end of every test: its sockets are closed). */
void releaseReservedPorts();

/** Base fixture: a temporary folder per test that all program paths point into,
    and loopback-only networking. */
class VorletTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    TempFolder home;
};

} // namespace vorlet::test
