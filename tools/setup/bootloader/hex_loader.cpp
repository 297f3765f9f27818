// The text hex-loader mode: a line-oriented boot loader that takes the HEX file's own
// lines as commands and acknowledges each with "ok".

#include "tools/setup/bootloader/protocol.h"
#include "tools/setup/bootloader/sorvik_context.h"

#include "platform/gate/RegularFile.h"

#include <cstring>
#include <string>

// Sends a HEX file to a boot loader that speaks plain text, holding each line back until the one
// before it has been answered. sorvik_hex_loader_write opens the port and file named in the
// options, resets and synchronizes the device when asked, then passes the hello, the optional
// password and the file lines through send_cmd_read_response, in that order. The options structure
// carries the port descriptor and the stream from step to step. What the function opened itself it
// closes again, while a port or stream supplied by the caller stays open. A nonzero result from
// any step ends the transfer and becomes the return value.
enum
{
    HEX_LOADER_OK = 0,
    HEX_LOADER_NO_ANSWER = 1,
    HEX_LOADER_NO_TRANSPORT = 3,
    HEX_LOADER_PORT_FAILED = 4,
    HEX_LOADER_FILE_FAILED = 6,
    HEX_LOADER_PASSWORD_REFUSED = 7,
    HEX_LOADER_LINE_REFUSED = 8,
    HEX_LOADER_NOT_SENT = 9,
    HEX_LOADER_BAD_HELLO = 10,
    HEX_LOADER_NO_LINE = 11,

    HEX_LOADER_MAX_COMMAND = 127,    // characters, line end included
    HEX_LOADER_RESPONSE_SIZE = 256,  // answer characters plus the terminating zero
};

/** Sends one command line and reads the answer line into `response` (256 characters);
    0, 9 (not sent) or 11 (no complete answer). */
int send_cmd_read_response (const char* command, char* response, sorvik_context* context)
{
    auto* o = context->options;
    // Cleared first so that the callers can print the response after any failure, even when
    // nothing was sent.
    response[0] = 0;

    // Over-long commands are refused before anything is sent.
    std::string line (command);
    // Lines from the file usually bring their own newline, while "hi" and the password do not. One
    // is added only where it is missing, so "hi" goes out as three bytes.
    if (line.empty() || line.back() != '\n')
        line += '\n';
    // The newline counts, so 126 characters of text pass and 127 are refused.
    if (line.size() > HEX_LOADER_MAX_COMMAND)
    {
        sorvik_output_infof (o, "Command too long: %u characters, at most %u\n", (unsigned) line.size(), (unsigned) HEX_LOADER_MAX_COMMAND);
        return HEX_LOADER_NOT_SENT;
    }

    if (sorvik_comm_send (context, o->port_fd, o->pic_id, 0, 0, (const uint8_t*) line.data(), line.size()) == 0)
        return HEX_LOADER_NOT_SENT;

    // Only these two transport types pause between sending and reading; the others go straight on
    // to the answer.
    if (o->comm_type == 2 || o->comm_type == 7)
        sorvik_sleep_ms (o->command_delay);

    // One pass reads one line. A line starting with '#' is debug output and not the answer, so the
    // loop reads on until another kind of line arrives. The read timeout applies to each byte, not
    // to the answer as a whole.
    for (;;)
    {
        size_t length = 0;
        bool ended = false;

        for (;;)
        {
            uint8_t byte = 0;
            if (sorvik_comm_read (context, o->port_fd, &byte, 1, o->read_timeout) != 1)
            {
                // Whatever arrived before the timeout stays in the buffer as a string, for the
                // caller's message.
                response[length] = 0;
                return HEX_LOADER_NO_LINE;
            }
            if (byte == '\n')
                break;
            // Everything from the first carriage return up to the newline is dropped, so "ok\r\n"
            // comes back as "ok" and passes the callers' exact comparison.
            if (byte == '\r')
                ended = true;
            if (ended)
                continue;

            // An answer longer than the buffer is not a complete line.
            if (length + 1 >= HEX_LOADER_RESPONSE_SIZE)
            {
                // Here length is 255, which leaves the last of the 256 bytes for the terminating
                // zero.
                response[length] = 0;
                sorvik_output_infof (o, "Response longer than %u characters\n", (unsigned) HEX_LOADER_RESPONSE_SIZE - 1);
                return HEX_LOADER_NO_LINE;
            }
            response[length++] = (char) byte;
        }
        response[length] = 0;

        // An empty line also counts as a complete answer and returns 0. Judging the text is left
        // to the caller.
        if (response[0] != '#')
            return 0;

        if (o->verbose)
            sorvik_output_infof (o, "Debug: %s\n", response);
    }
}

static int syncAutoBaud (sorvik_context* context)
{
    return send_auto_baud (context) == 0 ? 0 : HEX_LOADER_NO_ANSWER;
}

// Counts newlines, plus one for a last line that lacks its own: "a\nb" gives 2, "a\n" gives 1 and
// an empty file gives 0. The stream is left at its end, so the caller must reposition it before
// reading.
static uint32_t countLines (FILE* file)
{
    uint32_t lines = 0;
    int last = '\n';
    for (int c; (c = std::fgetc (file)) != EOF; last = c)
        if (c == '\n')
            ++lines;
    if (last != '\n')
        ++lines;
    return lines;
}

// Without a port name, port_fd must already be usable; without a file name, hex_stream is sent. A
// file name takes precedence over a supplied stream.
int sorvik_hex_loader_write (sorvik_options* o)
{
    sorvik_context context;
    sorvik_context_init (&context, o);
    FILE* openedHex = nullptr;
    bool openedPort = false;
    char response[HEX_LOADER_RESPONSE_SIZE];

    if (o->comm_type == SORVIK_COMM_NONE)
    {
        sorvik_output_info (o, "Please specify type of communication.\n");
        return HEX_LOADER_NO_TRANSPORT;
    }

    // The steps run inside a lambda so that their many early returns all pass through the one
    // cleanup block below it.
    auto run = [&]() -> int
    {
        if (o->port_name != nullptr)
        {
            sorvik_output_infof (o, "Opening port %s...", o->port_name);
            const int fd = sorvik_comm_open (&context, o->port_name);
            if (fd < 0)
            {
                sorvik_output_info (o, "failed\n");
                return HEX_LOADER_PORT_FAILED;
            }
            // Stored and flagged before the port is configured, so that a failed configuration
            // still gets it closed.
            o->port_fd = fd;
            openedPort = true;

            // A fresh terminal is cooked and echoes: with a speed given the port is made
            // raw 8N1, as the binary mode does.
            if (o->baud_rate != 0 && sorvik_comm_configure (&context, fd, o->baud_rate) != 0)
            {
                sorvik_output_info (o, "failed to configure the port\n");
                return HEX_LOADER_PORT_FAILED;
            }
            sorvik_output_info (o, "ok\n");
        }

        uint32_t lineCount = 0;
        if (o->hex_file != nullptr)
        {
            sorvik_output_infof (o, "Opening file %s...", o->hex_file);
            std::string problem;
            openedHex = vorlet::openRegularFileStream (o->hex_file, sorvik_max_hex_file_bytes, problem);
            if (openedHex == nullptr)
            {
                sorvik_output_infof (o, "failed: %s\n", problem.c_str());
                return HEX_LOADER_FILE_FAILED;
            }
            o->hex_stream = openedHex;
            lineCount = countLines (openedHex);
            if (o->verbose)
                sorvik_output_infof (o, "ok, %u lines\n", lineCount);
            else
                sorvik_output_info (o, "ok\n");
            // Counting has read to the end of the file; without the rewind the send loop would
            // find no line.
            std::rewind (openedHex);
        }
        else if (o->hex_stream != nullptr)
        {
            // The caller's stream is counted from where it stands when it can seek back;
            // otherwise no progress is shown.
            const long at = std::ftell (o->hex_stream);
            // A stream that cannot tell its position, such as a pipe, is not counted, because
            // counting would use up the lines meant for the device.
            if (at >= 0)
            {
                lineCount = countLines (o->hex_stream);
                if (std::fseek (o->hex_stream, at, SEEK_SET) != 0)
                    lineCount = 0;
                std::clearerr (o->hex_stream);
            }
        }
        else
        {
            sorvik_output_info (o, "No HEX file specified.\n");
            return HEX_LOADER_FILE_FAILED;
        }

        if (o->reset_command != nullptr)
        {
            sorvik_output_info (o, "Sending reset command...");
            uint8_t bytes[256];
            // The parser yields at most 255 bytes, so the array is large enough. An empty command
            // gives 0: nothing is sent, but the delay and the clearing still take place.
            const int count = sorvik_parse_reset_command (o->reset_command, bytes);
            if (count < 0)
            {
                sorvik_output_info (o, "failed to parse reset command\n");
                return HEX_LOADER_NO_TRANSPORT;
            }
            if (count > 0 && sorvik_comm_send (&context, o->port_fd, o->reset_id, 0, 0, bytes, (size_t) count) == 0)
                return HEX_LOADER_NOT_SENT;
            if (o->verbose)
                sorvik_output_infof (o, "Delay: %u ms\n", o->reset_delay);
            sorvik_sleep_ms (o->reset_delay);
            if (o->verbose)
                sorvik_output_info (o, "Clearing rx\n");
            // Input left over from the reset would otherwise be taken as the answer to the next
            // command.
            sorvik_comm_clear (&context, o->port_fd);
        }

        if (o->auto_baud && syncAutoBaud (&context) != 0)
            return HEX_LOADER_NO_ANSWER;

        sorvik_output_info (o, "Contacting boot loader...");
        int r = send_cmd_read_response ("hi", response, &context);
        if (r != 0)
        {
            sorvik_output_infof (o, "hi timed out, response: \"%s\"\n", response);
            return r;
        }
        // Only the first two characters are compared, since the version may follow them.
        if (std::strncmp (response, "hi", 2) != 0)
        {
            sorvik_output_infof (o, "invalid hi response: '%s'\n", response);
            return HEX_LOADER_BAD_HELLO;
        }
        {
            std::string version = "unknown";
            // The version is the text between the first and the second '=', or up to the end when
            // there is no second: "hi=1.4=x" gives "1.4". Without any '=' it stays "unknown" and
            // the transfer goes on.
            const char* first = std::strchr (response, '=');
            if (first != nullptr)
            {
                const char* second = std::strchr (first + 1, '=');
                version.assign (first + 1, second != nullptr ? (size_t) (second - first - 1) : std::strlen (first + 1));
            }
            sorvik_output_info (o, ("ok, version " + version + "\n").c_str());
        }

        if (o->password != nullptr)
        {
            r = send_cmd_read_response (o->password, response, &context);
            if (r != 0)
            {
                sorvik_output_infof (o, "Password timed out, response: \"%s\"\n", response);
                return HEX_LOADER_NO_ANSWER;
            }
            if (std::strcmp (response, "ok") != 0)
            {
                sorvik_output_infof (o, "Password failed, response: \"%s\"\n", response);
                return HEX_LOADER_PASSWORD_REFUSED;
            }
        }

        if (! o->verbose)
            sorvik_output_info (o, "Sending hex file...");
        // Progress is reported in thousandths of the line count, whatever the size of the file.
        uint32_t maximum = 1000;
        sorvik_fire_event_data (o, SORVIK_EVENT_PROGRESS_BEGIN, false, &maximum);

        char line[256];
        uint32_t number = 0;
        uint32_t progress = 0;
        // fgets returns at most 255 characters at a time. A longer line comes in pieces, and its
        // first piece is already over the command limit, so the transfer stops before any of that
        // line is sent.
        while (std::fgets (line, sizeof (line), o->hex_stream) != nullptr)
        {
            ++number;
            if (o->verbose)
                sorvik_output_infof (o, "Sending hex line nr %u: %s", number, line);

            r = send_cmd_read_response (line, response, &context);
            if (r != 0)
            {
                sorvik_output_infof (o, "Write hex line timed out, response(%d bytes): \"%s\"\n", (int) std::strlen (response), response);
                return r;
            }
            if (std::strcmp (response, "ok") != 0)
            {
                sorvik_output_infof (o, "Write hex line failed, response: \"%s\"\n", response);
                return HEX_LOADER_LINE_REFUSED;
            }
            if (! o->verbose)
                sorvik_output_info (o, ".");

            if (lineCount > 0)
            {
                const uint32_t now = (uint32_t) ((uint64_t) number * 1000 / lineCount);
                // In a file of more than 1000 lines several lines share one value; the event fires
                // only when the value grows.
                if (now > progress)
                {
                    progress = now > 1000 ? 1000 : now;
                    sorvik_fire_event_data (o, SORVIK_EVENT_PROGRESS, true, &progress);
                }
            }
        }

        sorvik_output_info (o, "Hex file successfully sent.\n");
        return HEX_LOADER_OK;
    };

    const int result = run();

    if (openedPort && o->port_fd >= 0)
    {
        sorvik_comm_close (&context, o->port_fd);
        // The options must not keep the number of a closed descriptor, which the system may hand
        // out again.
        o->port_fd = -1;
    }
    if (openedHex != nullptr)
    {
        std::fclose (openedHex);
        o->hex_stream = nullptr;
    }
    return result;
}
