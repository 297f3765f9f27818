/*
 * Checks HEX records in both directions: text parsed into a hex_line, and hex_line fields turned
 * back into text or appended to a stream. The parse helper runs one line through a fresh context
 * and returns the result, the filled line and the printed message together. The written helper
 * sends several records through one context, because the writer has to remember the upper address
 * half between them.
 */
#include "support/BootLoaderTestSupport.h"
#include "tools/setup/bootloader/hex_record.h"
#include "tools/setup/bootloader/sorvik_context.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

using vorlet::test::SorvikRecorder;

namespace
{
    struct Parsed
    {
        int result;
        hex_line line;
        std::string message;
    };

    Parsed parse (const std::string& text, uint32_t lineNumber = 1)
    {
        SorvikRecorder recorder;
        sorvik_context context;
        // The context reports through the recorder's options, so the recorder has to live as long
        // as it does; the message is copied out before both go.
        sorvik_context_init (&context, &recorder.options);

        Parsed p {};
        std::snprintf (p.line.text, sizeof (p.line.text), "%s", text.c_str());
        p.line.line_number = lineNumber;
        p.result = parse_hex_line (&context, &p.line);
        p.message = recorder.text();
        return p;
    }

    /** What write_hex_record appends for records at the given addresses, one data byte each. */
    std::string written (std::initializer_list<uint32_t> addresses)
    {
        sorvik_options options;
        sorvik_set_defaults (&options);
        sorvik_context context;
        sorvik_context_init (&context, &options);

        char* text = nullptr;
        size_t length = 0;
        FILE* out = ::open_memstream (&text, &length);
        for (auto a : addresses)
        {
            hex_line line {};
            line.start_code = ':';
            line.type = HEX_TYPE_DATA;
            line.address = a;
            line.byte_count = 1;
            line.data[0] = 0xAB;
            EXPECT_EQ (0, write_hex_record (&context, out, &line));
        }
        // The stream's buffer and length are only final after a flush or close, and the buffer
        // then belongs to the caller, who must free it.
        std::fclose (out);
        std::string result (text, length);
        std::free (text);
        return result;
    }
}

TEST (HexRecords, LineTable)
{
    struct Case
    {
        const char* text;
        int result;
        uint32_t status;
        const char* message;
    };

    // A record needs 11 characters plus two for each data byte, so ":0100000000", with 11
    // characters and a byte count of 1, is reported as expecting 13. Line ends are not counted.
    // Comment lines succeed but get their own status.
    const Case cases[] = {
        { ":00000001FF", 0, HEX_STATUS_VALID, "" },
        { ":00000001FF\n", 0, HEX_STATUS_VALID, "" },
        { ":00000001FF\r\n", 0, HEX_STATUS_VALID, "" },
        { ":100000000102030405060708090a0b0c0d0e0f1068\n", 0, HEX_STATUS_VALID, "" },
        { "; a comment", 0, HEX_STATUS_COMMENT, "" },
        { "# another", 0, HEX_STATUS_COMMENT, "" },
        { ":0000000001\n", -1, HEX_STATUS_INVALID, "Wrong checksum on line 1: 0x01, calculated: 0x00, aborting\n" },
        { ":0100000000\n", -1, HEX_STATUS_INVALID, "Invalid line length in line 1: 11, expecting 13, aborting\n" },
        { ":00000001FG\n", -1, HEX_STATUS_INVALID, "Invalid character in line 1: :00000001FG, aborting\n" },
        { ":0000 0001FF", -1, HEX_STATUS_INVALID, "Invalid character in line 1: :0000 0001FF, aborting\n" },
        { "S00000001FF", -1, HEX_STATUS_INVALID, "Unknown start code in line 1: S, aborting\n" },
        { ":", -1, HEX_STATUS_INVALID, "Invalid line length in line 1: 1, expecting 11, aborting\n" },
        { "", -1, HEX_STATUS_INVALID, "Unknown start code in line 1: " },
    };

    for (auto& c : cases)
    {
        auto p = parse (c.text);
        EXPECT_EQ (c.result, p.result) << c.text;
        EXPECT_EQ (c.status, p.line.status) << c.text;
        EXPECT_EQ (std::string (c.message), p.message.substr (0, std::strlen (c.message))) << c.text;
        // An empty expected message is a prefix of everything, so the check above would pass
        // whatever was printed.
        if (std::strlen (c.message) == 0)
        {
            EXPECT_EQ ("", p.message) << c.text;
        }
    }

    auto data = parse (":100000000102030405060708090a0b0c0d0e0f1068\r\n");
    EXPECT_EQ (16, data.line.byte_count);
    EXPECT_EQ (0u, data.line.address);
    EXPECT_EQ (0x0F, data.line.data[14]);
    // The byte count 0x10 and the data bytes 1 to 16, which add up to 0x88, make 0x98; the
    // checksum is its two's complement, 0x68.
    EXPECT_EQ (0x68, data.line.checksum);
}

TEST (HexRecords, LowerCaseInUpperCaseOut)
{
    auto p = parse (":04abcd00deadbeef4c\n");
    ASSERT_EQ (0, p.result) << p.message;
    EXPECT_EQ (0xABCDu, p.line.address);

    // Rebuilds the text from the parsed fields, so the digits come out in upper case whatever the
    // input used.
    hex_line_construct (&p.line);
    EXPECT_STREQ (":04ABCD00DEADBEEF4C\n", p.line.text);
}

TEST (HexRecords, ExtendedLinearAddressAndEndOfFile)
{
    hex_line line {};
    hex_line_set_ext_lin_addr (&line, 0x1D000000);
    hex_line_construct (&line);
    EXPECT_STREQ (":020000041D00DD\n", line.text);

    // The same line is used again, so the setter must also replace the type, byte count and
    // address left by the extended address record.
    hex_line_set_eof (&line, 0);
    hex_line_construct (&line);
    EXPECT_STREQ (":00000001FF\n", line.text);
}

TEST (HexRecords, WriterInsertsAnExtendedAddressWhenTheUpperHalfChanges)
{
    // The first two addresses share the upper half 0x1D00 and need one extended record between
    // them; 0x1FC00000 changes it to 0x1FC0 and brings a second.
    EXPECT_EQ (":020000041D00DD\n"
               ":01000000AB54\n"
               ":01001000AB44\n"
               ":020000041FC01B\n"
               ":01000000AB54\n",
               written ({ 0x1D000000, 0x1D000010, 0x1FC00000 }));

    // A first record in the lowest 64 KiB needs none.
    EXPECT_EQ (":01000400AB50\n", written ({ 0x4 }));
}

TEST (HexRecords, WriteErrorIsReported)
{
    SorvikRecorder recorder;
    sorvik_context context;
    sorvik_context_init (&context, &recorder.options);

    // A stream opened only for reading makes the write fail without needing a full disk.
    FILE* readOnly = std::fopen ("/dev/null", "r");
    ASSERT_NE (nullptr, readOnly);
    hex_line line {};
    line.byte_count = 1;
    EXPECT_EQ (-1, write_hex_record (&context, readOnly, &line));
    std::fclose (readOnly);
    EXPECT_EQ ("failed to write\n", recorder.text());
}
