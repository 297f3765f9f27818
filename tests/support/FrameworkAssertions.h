#pragma once

// The framework's assertions (jassert) seen by a test. In a debug build (the sanitizer
// builds) a failed jassert writes "JUCE Assertion failure in <file>:<line>" to std::cerr
// and goes on; in the optimised build jassert is compiled out and nothing is seen, so a
// test checks the outcome as well.

#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>
#include <vector>

namespace vorlet::test
{

/** While it lives, what is written to std::cerr (where the framework writes) is also kept
    here; it still reaches standard error at once. The sanitizers write past std::cerr,
    so their reports are never held back. Any thread may write; one at a time. */
class FrameworkAssertions
{
public:
    FrameworkAssertions()    { std::cerr.rdbuf (&tee); }
    ~FrameworkAssertions()   { std::cerr.rdbuf (tee.original); }

    /** The assertion lines written so far ("JUCE Assertion failure in file:line"). */
    std::vector<std::string> failures()
    {
        std::vector<std::string> lines;
        const auto text = tee.written();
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
    struct Tee : std::streambuf
    {
        std::streambuf* const original = std::cerr.rdbuf();

        std::string written()
        {
            std::lock_guard<std::mutex> l (lock);
            return text;
        }

    protected:
        int overflow (int c) override
        {
            if (c == traits_type::eof())
                return traits_type::not_eof (c);
            std::lock_guard<std::mutex> l (lock);
            text += (char) c;
            return original->sputc ((char) c);
        }

        std::streamsize xsputn (const char* s, std::streamsize n) override
        {
            std::lock_guard<std::mutex> l (lock);
            text.append (s, (size_t) n);
            return original->sputn (s, n);
        }

        int sync() override     { return original->pubsync(); }

    private:
        std::mutex lock;
        std::string text;
    };

    Tee tee;

    FrameworkAssertions (const FrameworkAssertions&) = delete;
    FrameworkAssertions& operator= (const FrameworkAssertions&) = delete;
};

} // namespace vorlet::test
