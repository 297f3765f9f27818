#pragma once

// Intel HEX records: the parser that checks and decodes one text line, and the writer
// that formats a record and appends it to a file, with an extended linear address
// record whenever the upper half of the address changes.

#include <cstdint>
#include <cstdio>

struct sorvik_context;

enum
{
    HEX_TYPE_DATA = 0,
    HEX_TYPE_EOF = 1,
    HEX_TYPE_EXT_SEG_ADDR = 2,
    HEX_TYPE_EXT_LIN_ADDR = 4,
    HEX_TYPE_ENCRYPTION = 9,     // the engine's own: IV counter, placement and size
    HEX_TYPE_MAC = 10,           // the engine's own: MAC value of the row before it
};

enum
{
    HEX_STATUS_VALID = 0,
    HEX_STATUS_INVALID = 1,
    HEX_STATUS_COMMENT = 2,
};

enum
{
    HEX_LINE_TEXT_SIZE = 200,
};

struct hex_line
{
    char start_code;
    uint8_t byte_count;
    uint32_t address;            // only the low 16 bits are written
    uint32_t type;
    uint8_t data[255];
    uint8_t checksum;
    uint32_t line_number;
    uint32_t status;
    char text[HEX_LINE_TEXT_SIZE];
};

bool is_valid_hex_char (char c);
uint8_t hex_nibble_char_to_int (char c);

/** Decodes `line->text`; 0 for a valid record or a comment (see `status`), -1 after its
    message for an invalid line. */
int parse_hex_line (sorvik_context* context, hex_line* line);

/** Computes the checksum and formats `text`. */
void hex_line_construct (hex_line* line);

void hex_line_set_ext_lin_addr (hex_line* line, uint32_t address);
void hex_line_set_eof (hex_line* line, uint32_t address);

/** Appends `line` to `file`, preceded by an extended linear address record when its
    upper address half differs from the last record's; 0 or -1 ("failed to write"). */
int write_hex_record (sorvik_context* context, FILE* file, hex_line* line);
