#pragma once

// The framework's assertions (jassert) seen by a test. In a debug build (the sanitizer
// builds) a failed jassert writes "JUCE Assertion failure in <file>:<line>" to standard
// error and goes on; in the optimised build jassert is compiled out and nothing is seen,
// so a test checks the outcome as well.

#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace vorlet::test
{

/** While it lives, standard error (file descriptor 2, where the framework writes) goes to
    a temporary file; on destruction it is restored and what was caught is written to it,
    so nothing written meanwhile is lost. Message thread (or whichever thread the test
    runs on); one at a time. */
class FrameworkAssertions
{
public:
    FrameworkAssertions()
    {
        std::cerr.flush();
        std::fflush (stderr);
        caught = std::tmpfile();
        saved = ::dup (2);
        if (caught != nullptr && saved >= 0)
            ::dup2 (::fileno (caught), 2);
    }

    ~FrameworkAssertions()
    {
        const auto text = written();
        if (saved >= 0)
        {
            ::dup2 (saved, 2);
            ::close (saved);
        }
        if (caught != nullptr)
            std::fclose (caught);
        std::cerr << text << std::flush;
    }

    /** The assertion lines written so far ("JUCE Assertion failure in file:line"). */
    std::vector<std::string> failures()
    {
        std::vector<std::string> lines;
        const auto text = written();
        for (size_t start = 0; start < text.size();)
        {
            auto end = text.find ('\n', start);
            if (end == std::string::npos)
                end = text.size();
            const auto line = text.substr (start, end - start);
            if (line.find ("JUCE Assertion failure") != std::string::npos)
                lines.push_back (line);
            start = end + 1;
        }
        return lines;
    }

private:
    std::string written()
    {
        std::cerr.flush();
        std::fflush (stderr);
        std::string text;
        if (caught == nullptr)
            return text;

        const auto fd = ::fileno (caught);
        char buffer[4096];
        for (off_t at = 0;;)
        {
            const auto n = ::pread (fd, buffer, sizeof (buffer), at);
            if (n <= 0)
                break;
            text.append (buffer, (size_t) n);
            at += n;
        }
        return text;
    }

    std::FILE* caught = nullptr;
    int saved = -1;

    FrameworkAssertions (const FrameworkAssertions&) = delete;
    FrameworkAssertions& operator= (const FrameworkAssertions&) = delete;
};

} // namespace vorlet::test
