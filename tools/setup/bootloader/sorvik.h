#pragma once

// The sorvik boot-loader engine: the host side of the serial boot loader that runs on
// the gloves' PIC32 wrist boards. It is a plain function library with no framework
// code: the caller fills a `sorvik_options` record, calls `sorvik_write` on a worker
// thread, and hears about every message, progress step and result through one
// callback, on that same thread. Results are integers (0 success, -1 failure in the
// binary mode, 1 to 11 in the text mode); nothing is thrown.
//
// Calls on different ports may run side by side: they share only the CRC table,
// which `sorvik_init` fills before the first transfer.

#include <atomic>
#include <cstdint>
#include <cstdio>

struct sorvik_options;

/** Receives every event. `data` is the zero-terminated text for event 16, the text last
    emitted for event 17, a pointer to an unsigned 32-bit value for events 18 and 19,
    and null otherwise. Called synchronously on the thread that called the engine. */
typedef void (*sorvik_callback) (sorvik_options* options, int event, bool ok, const void* data);

/** Event numbers handed to the callback. */
enum sorvik_event
{
    SORVIK_EVENT_BEGIN = 0,               // a binary-mode write begins
    SORVIK_EVENT_HEX_LOADED = 1,          // HEX file read into the page images, or not opened
    SORVIK_EVENT_RESET_PORT_OPENED = 2,
    SORVIK_EVENT_PORT_OPENED = 3,
    SORVIK_EVENT_RESET = 4,
    SORVIK_EVENT_PROPERTIES = 5,          // boot-loader properties known
    SORVIK_EVENT_CONTACTED = 6,           // boot loader contacted (or contact failed)
    SORVIK_EVENT_FLASH_WRITTEN = 7,
    SORVIK_EVENT_BOOT_FLASH_WRITTEN = 8,
    SORVIK_EVENT_PAGE_WRITTEN = 11,
    SORVIK_EVENT_REGION_READ = 12,
    SORVIK_EVENT_PAGE_READ = 13,
    SORVIK_EVENT_END = 15,                // ok = the result is 0
    SORVIK_EVENT_TEXT = 16,
    SORVIK_EVENT_DEBUG_BLOCK = 17,
    SORVIK_EVENT_PROGRESS_BEGIN = 18,     // data: the maximum
    SORVIK_EVENT_PROGRESS = 19,           // data: the current value
    SORVIK_EVENT_SEND_FAILED = 20,
    SORVIK_EVENT_TIMEOUT = 21,
    SORVIK_EVENT_WRONG_DEVICE = 22,
    SORVIK_EVENT_NO_PLACEMENT = 23,
    SORVIK_EVENT_HEX_UNSUITED = 24,
    SORVIK_EVENT_VERIFY_FAILED = 27,
    SORVIK_EVENT_CHECKSUM_FAILED = 28,
    SORVIK_EVENT_UNKNOWN_COMMAND = 29,
    SORVIK_EVENT_BAD_PASSWORD = 30,
    SORVIK_EVENT_PROTECTION = 31,
    SORVIK_EVENT_BAD_LENGTH = 32,
    SORVIK_EVENT_BAD_MAC = 33,
    SORVIK_EVENT_UNKNOWN_RESPONSE = 34,
};

/** Boot-loader kinds of `boot_loader_type`. */
enum
{
    SORVIK_BOOT_LOADER_NONE = 0,
    SORVIK_BOOT_LOADER_BINARY = 1,
    SORVIK_BOOT_LOADER_TEXT = 2,
};

/** Transports of `comm_type`: only the UART exists; 1 to 7 are reserved. */
enum
{
    SORVIK_COMM_NONE = 0,
    SORVIK_COMM_UART = 8,
};

/** The largest firmware file read (`hex_file`): a hex file of the largest flash is a few
    megabytes. Only a regular file is read; a FIFO or a device is refused at once. */
constexpr long long sorvik_max_hex_file_bytes = 64ll * 1024 * 1024;

/** The caller-owned options record. `sorvik_set_defaults` clears it and sets the
    defaults; the engine writes back only `hex_stream`, `comm_type`, `port_fd`,
    `baud_rate`, `reset_baud_rate`, `write_flash`, `write_boot_flash` and
    `write_configs`. */
struct sorvik_options
{
    sorvik_callback callback;
    uint32_t boot_loader_type;
    const char* device;
    const char* hex_file;
    FILE* hex_stream;
    uint8_t verbose;
    uint32_t comm_type;
    const char* port_name;
    int32_t port_fd;
    uint32_t baud_rate;
    uint8_t auto_baud;
    uint32_t pic_id;
    uint32_t reply_id;
    uint8_t frame_flags;
    uint8_t dlc;
    uint8_t can_fd;
    uint8_t write_flash;
    uint8_t write_boot_flash;
    uint8_t write_eeprom;
    uint8_t write_configs;
    uint8_t read_flash;
    uint8_t read_boot_flash;
    uint8_t read_eeprom;
    uint8_t check_boot_loader;
    uint8_t dont_write_empty_pages;
    uint32_t boot_loader_placement;
    uint32_t boot_loader_size;
    uint8_t dont_move_app_vector;
    uint8_t dont_set_reset_vector;
    uint8_t ignore_boot_loader_overwrite;
    uint8_t add_crc;
    uint32_t hello_timeout;
    uint32_t hello_interval;
    uint32_t read_timeout;
    uint32_t port_open_delay;
    uint32_t command_delay;
    uint32_t reset_delay;
    const char* reset_command;
    uint32_t reset_baud_rate;
    uint8_t reset_dlc;
    uint8_t reset_frame_flags;
    uint32_t reset_id;
    uint8_t reset_by_dtr;
    uint8_t reset_by_rts;
    uint8_t activate_dtr;
    uint8_t activate_rts;
    const char* password;

    /** Set by another thread to stop a write between two pages (the call then ends with
        -1, "Cancelled"); may be null. A page already begun is finished first, so the
        target never holds a half-written page. */
    const std::atomic<bool>* cancel;

    /** Free for the caller (the engine never touches it): lets the callback find its owner. */
    void* user_data;
};

/** Builds the CRC table. Call it once before any transfer starts; calling it again is harmless. */
void sorvik_init();

/** Clears the record and sets the defaults. */
void sorvik_set_defaults (sorvik_options* options);

/** Runs the operation the record selects; see the result codes above. Blocks for the
    whole transfer. */
int sorvik_write (sorvik_options* options);

/** The text hex-loader mode (`boot_loader_type` 2); `sorvik_write` calls it. Results 0 to 11. */
int sorvik_hex_loader_write (sorvik_options* options);
