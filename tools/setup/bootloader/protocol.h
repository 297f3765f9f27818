#pragma once

// The binary protocol spoken with the PIC32 boot loader: command packets with their
// checksum, the one-byte status replies with their retry rules, the auto-baud
// synchronisation, the hello that reports the boot loader's properties, and the
// page-by-page erase, write and read of a memory region.

#include "tools/setup/bootloader/sorvik_context.h"

enum
{
    SORVIK_PACKET_MAX = 2062,

    SORVIK_CMD_ERASE_PAGE = 0x01,
    SORVIK_CMD_WRITE_ROW = 0x02,
    SORVIK_CMD_PASSWORD = 0x10,
    SORVIK_CMD_IV_COUNTER = 0x20,
    SORVIK_CMD_READ_ROW = 0x41,
    SORVIK_CMD_HELLO = 0xC1,
    SORVIK_AUTO_BAUD = 0x55,
};

struct sorvik_packet
{
    uint32_t address;
    uint32_t command;
    uint16_t length;         // bytes after the command byte: the count byte and the data
    uint16_t count;          // 1 plus the data units
    uint16_t divisor;        // bytes per data unit
    uint8_t checksum;
    uint16_t wire_length;    // 6 plus the data bytes
    uint8_t wire[SORVIK_PACKET_MAX];
};

int packet_init (sorvik_context* context, sorvik_packet* packet, uint32_t address, uint32_t command,
                 uint32_t data_size, uint16_t divisor, const uint8_t* data);
int packet_append (sorvik_context* context, sorvik_packet* packet, const uint8_t* data, uint32_t size, uint32_t units);
int packet_send (sorvik_context* context, sorvik_packet* packet, uint8_t* reply_data, uint32_t reply_length);

/** Bytes per data unit of the selected device's family: 4 for PIC32MX, 16 for PIC32MZ. */
uint16_t sorvik_data_divisor (sorvik_context* context);

int send_auto_baud (sorvik_context* context);
int send_hello_get_bl_properties (sorvik_context* context);
int send_password (sorvik_context* context);
int send_iv_counter (sorvik_context* context);
int write_region (sorvik_context* context, unsigned region_index);
int read_region (sorvik_context* context, unsigned region_index);

/** Parses a reset command ("01;02'text'0A"): quoted text is sent unchanged, one or two
    hexadecimal digits give a byte. Returns the byte count (at most 255) or -1. */
int sorvik_parse_reset_command (const char* text, uint8_t* bytes);
