#pragma once

// What a test leaves behind for the tests after it in the same process: windows,
// modal loops, open menus, desktop animations, threads, process-wide objects,
// environment variables, program-path overrides and files in the temporary, program
// home and user home folders. The test main installs one LeftoverCheck; every test that leaves something
// fails with a list of what it left, and the check clears it away so the next test
// starts clean.

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorlet::test
{

/** Gives this process a private temporary folder ($TMPDIR), program home
    ($VORLET_HOME), user home ($HOME and the XDG folders) and runtime folder
    ($XDG_RUNTIME_DIR) below one fresh folder, removed again at exit: what a test or a
    tool it starts writes never lands in a shared folder or in the user's own home, a
    test never depends on what that home holds, and leftovers of one process never meet
    another's (CTest runs many at once). Call it once, first thing in main(). */
void usePrivateFolders();

/** Removes the folders usePrivateFolders() made. */
void removePrivateFolders();

/** Marks an environment variable that support code changes for the whole process on
    purpose (DISPLAY, when the process starts its own X server): not a leftover. */
void keepEnvironmentVariable (const char* name);

/** The gtest listener that reports and clears leftovers after each test. The test
    main appends one (gtest owns it). */
::testing::TestEventListener* makeLeftoverCheck();

/** A message-thread timer that calls `f` and stops with the object, so nothing of a
    test fires during a later one (juce::Timer::callAfterDelay cannot be called off). */
class CallbackTimer : public juce::Timer
{
public:
    explicit CallbackTimer (std::function<void()> f) : work (std::move (f)) {}
    ~CallbackTimer() override { stopTimer(); }
    void timerCallback() override { work(); }

private:
    std::function<void()> work;
};

/** Sets environment variables for its lifetime and puts back what was there before. */
class ScopedEnvironment
{
public:
    ScopedEnvironment() = default;
    ScopedEnvironment (const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator= (const ScopedEnvironment&) = delete;

    void set (const std::string& name, const std::string& value)
    {
        const char* old = std::getenv (name.c_str());
        saved.emplace_back (name, old != nullptr ? std::optional<std::string> (old) : std::nullopt);
        ::setenv (name.c_str(), value.c_str(), 1);
    }

    ~ScopedEnvironment()
    {
        for (auto it = saved.rbegin(); it != saved.rend(); ++it)
        {
            if (it->second)
                ::setenv (it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv (it->first.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

/** Dismisses every call-out box on the desktop and runs the message loop until they
    are gone (a test that opens editors in call-outs closes them before it ends). */
void closeCallOutBoxes();

/** Empty when the primary display's usable area is at least width x height;
    otherwise why a test needing that much cannot run here. */
std::string screenTooSmallFor (int width, int height);

} // namespace vorlet::test

/** Skips the current test (with the reason) when the screen is smaller than it needs,
    instead of failing on windows that do not fit. */
#define VORLET_SKIP_UNLESS_SCREEN(width, height) \
    if (const auto vorletScreenWhy = vorlet::test::screenTooSmallFor (width, height); ! vorletScreenWhy.empty()) \
        GTEST_SKIP() << vorletScreenWhy
