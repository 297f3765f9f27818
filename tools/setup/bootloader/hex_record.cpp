/*
 * Converts between Intel HEX text lines and hex_line records in both directions. parse_hex_line
 * checks start code, digits, length and checksum before it marks a record valid; write_hex_record
 * formats a record and appends it to a file. Both directions use recordChecksum. The writer keeps
 * the last written address in the context, so the records of one file have to go through the same
 * context in order.
 */
#include "tools/setup/bootloader/hex_record.h"
#include "tools/setup/bootloader/sorvik_context.h"

#include <cstring>

bool is_valid_hex_char (char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Any other character gives 0, just like '0', so input has to pass is_valid_hex_char first.
uint8_t hex_nibble_char_to_int (char c)
{
    if (c >= '0' && c <= '9')  return (uint8_t) (c - '0');
    if (c >= 'A' && c <= 'F')  return (uint8_t) (c - 'A' + 10);
    if (c >= 'a' && c <= 'f')  return (uint8_t) (c - 'a' + 10);
    return 0;
}

static uint8_t hexByteAt (const char* text, size_t index)
{
    return (uint8_t) ((hex_nibble_char_to_int (text[index]) << 4) | hex_nibble_char_to_int (text[index + 1]));
}

// The checksum brings the sum of all record bytes to a multiple of 256. An end record with no data
// and address 0 sums to 1, so its checksum is 0xFF and its text is ":00000001FF".
static uint8_t recordChecksum (const hex_line* line)
{
    uint32_t sum = line->byte_count + ((line->address >> 8) & 0xFF) + (line->address & 0xFF) + (line->type & 0xFF);
    for (unsigned i = 0; i < line->byte_count; ++i)
        sum += line->data[i];
    return (uint8_t) (0x100 - (sum & 0xFF));
}

int parse_hex_line (sorvik_context* context, hex_line* line)
{
    auto* options = context != nullptr ? context->options : nullptr;
    // Stays invalid until the last check has passed, so every early error return leaves the right
    // status behind.
    line->status = HEX_STATUS_INVALID;
    line->text[HEX_LINE_TEXT_SIZE - 1] = 0;
    char* text = line->text;

    if (text[0] == ';' || text[0] == '#')
    {
        line->status = HEX_STATUS_COMMENT;
        return 0;
    }

    if (text[0] != ':')
    {
        sorvik_output_infof (options, "Unknown start code in line %u: %c, aborting\n", line->line_number, text[0]);
        return -1;
    }

    line->start_code = ':';
    size_t length = 1;

    for (; text[length] != 0; ++length)
    {
        if (text[length] == '\r' || text[length] == '\n')
        {
            text[length] = 0;
            break;
        }

        if (! is_valid_hex_char (text[length]))
        {
            // The whole line, without its line end.
            text[strcspn (text, "\r\n")] = 0;
            sorvik_output_infof (options, "Invalid character in line %u: %s, aborting\n", line->line_number, text);
            return -1;
        }
    }

    // A line too short to hold the count is treated as having no data. It then expects 11
    // characters and fails the comparison below.
    const unsigned byteCount = length >= 3 ? hexByteAt (text, 1) : 0;
    // The 11 are the colon and the digits of count (2), address (4), type (2) and checksum (2). A
    // record of 16 data bytes therefore has 43 characters.
    const size_t expected = 11 + 2 * (size_t) byteCount;

    // Once this holds, the reads below stay inside the text. The 199 usable characters take up to
    // 94 data bytes; a longer record was cut by the terminator and fails here.
    if (length != expected)
    {
        sorvik_output_infof (options, "Invalid line length in line %u: %d, expecting %d, aborting\n",
                             line->line_number, (int) length, (int) expected);
        return -1;
    }

    line->byte_count = (uint8_t) byteCount;
    line->address = ((uint32_t) hexByteAt (text, 3) << 8) | hexByteAt (text, 5);
    line->type = hexByteAt (text, 7);
    std::memset (line->data, 0, sizeof (line->data));

    for (unsigned i = 0; i < byteCount; ++i)
        line->data[i] = hexByteAt (text, 9 + 2 * i);

    line->checksum = hexByteAt (text, 9 + 2 * byteCount);
    const uint8_t computed = recordChecksum (line);

    if (computed != line->checksum)
    {
        sorvik_output_infof (options, "Wrong checksum on line %d: 0x%02x, calculated: 0x%02x, aborting\n",
                             (int) line->line_number, line->checksum, computed);
        return -1;
    }

    line->status = HEX_STATUS_VALID;
    return 0;
}

void hex_line_construct (hex_line* line)
{
    line->checksum = recordChecksum (line);

    // Written records hold at most 16 bytes; a longer one is cut rather than overrun.
    char* out = line->text;
    size_t left = sizeof (line->text);
    int n = std::snprintf (out, left, "%c%02X%04X%02X", line->start_code != 0 ? line->start_code : ':',
                           line->byte_count, (unsigned) (line->address & 0xFFFF), (unsigned) (line->type & 0xFF));

    // snprintf returns the length it wanted to write, so n reaching left means the text was cut,
    // and the loop stops before out moves past the buffer.
    for (unsigned i = 0; i < line->byte_count && n > 0 && (size_t) n < left; ++i)
    {
        out += n;
        left -= (size_t) n;
        n = std::snprintf (out, left, "%02X", line->data[i]);
    }

    if (n > 0 && (size_t) n < left)
        std::snprintf (out + n, left - (size_t) n, "%02X\n", line->checksum);
}

// Only the upper 16 bits of the address are stored, high byte first: 0x1D001234 gives the data 1D
// 00 and the text ":020000041D00DD".
void hex_line_set_ext_lin_addr (hex_line* line, uint32_t address)
{
    line->start_code = ':';
    line->byte_count = 2;
    line->address = 0;
    line->type = HEX_TYPE_EXT_LIN_ADDR;
    line->data[0] = (uint8_t) (address >> 24);
    line->data[1] = (uint8_t) (address >> 16);
}

void hex_line_set_eof (hex_line* line, uint32_t address)
{
    line->start_code = ':';
    line->byte_count = 0;
    line->address = address;
    line->type = HEX_TYPE_EOF;
}

static int writeLine (sorvik_context* context, FILE* file, hex_line* line)
{
    hex_line_construct (line);
    if (std::fputs (line->text, file) < 0)
    {
        sorvik_output_info (context->options, "failed to write\n");
        return -1;
    }
    return 0;
}

int write_hex_record (sorvik_context* context, FILE* file, hex_line* line)
{
    // After 0x0001FFF0, a record at 0x00020000 first gets an address record with the data 00 02.
    // This goes for an end record too, so its address should share the upper half of the last data
    // address if no extra record is wanted.
    if ((line->address >> 16) != (context->last_written_address >> 16))
    {
        hex_line ela {};
        hex_line_set_ext_lin_addr (&ela, line->address);
        if (writeLine (context, file, &ela) != 0)
            return -1;
    }

    if (writeLine (context, file, line) != 0)
        return -1;

    // Updated only after both writes succeeded, so a failed record does not count as written.
    context->last_written_address = line->address;
    return 0;
}
