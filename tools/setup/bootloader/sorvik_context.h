#pragma once

// The engine's inner types: device table, memory regions with their page images, the
// boot loader's reported properties, and the per-call context that one `sorvik_write`
// creates and destroys. Nothing here outlives a call except the CRC table.

#include "tools/setup/bootloader/sorvik.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <ctime>

//==============================================================================
// Device table

enum
{
    SORVIK_MAX_FAMILIES = 16,
    SORVIK_MAX_DEVICES = 16,
    SORVIK_MAX_REGIONS = 3,
    SORVIK_MAC_BYTES = 8,
    SORVIK_MAX_ROW_BYTES = 2048,
};

enum
{
    SORVIK_FAMILY_PIC32MX = 14,
    SORVIK_FAMILY_PIC32MZ = 15,
};

struct sorvik_family
{
    char f_name[8];
    uint32_t f_type;
    uint8_t f_app_vector_words;
    uint32_t f_flash_start;
    uint8_t f_bytes_per_word;
    uint8_t f_hex_bytes_per_word;
    uint8_t f_word_size_bits;
    uint8_t f_address_units_per_word;
    uint32_t f_eeprom_start, f_eeprom_end;
    uint8_t f_eeprom_word_bytes, f_eeprom_hex_bytes, f_eeprom_address_units;
    uint32_t f_config_start, f_config_end;
    uint8_t f_config_word_bytes, f_config_hex_bytes, f_config_address_units;
    uint8_t f_app_vector_bytes;          // derived when a device is selected
    uint8_t f_app_vector_address_units;  // derived when a device is selected
};

struct sorvik_region
{
    char name[16];
    uint32_t size;               // address units
    uint16_t page_size_words;
    uint16_t row_size_words;
    uint32_t start;

    // Derived by sorvik_compute_geometry.
    uint16_t rows_per_page;
    uint16_t page_size_bytes;
    uint16_t page_size_units;
    uint16_t row_size_units;
    uint32_t row_size_bytes;
    uint32_t image_size;
    uint32_t rows;
    uint32_t pages;
    uint32_t end;

    // Live during one call (allocated by sorvik_alloc_images).
    uint8_t* page_map;           // one byte per page, non-zero = write this page
    uint16_t used_pages;
    uint8_t* image;              // image_size bytes, erased value 0xFF
    uint8_t* mac;                // 8 bytes per row
};

struct sorvik_device
{
    char name[20];
    uint16_t id;
    sorvik_family* family;
    sorvik_region regions[SORVIK_MAX_REGIONS];
    uint32_t ram_start, ram_size;
    uint16_t eeprom_size;
    uint8_t config_words;
    uint8_t configs_in_flash;

    // Derived.
    uint16_t regions_used;
    uint32_t eeprom_start, eeprom_end, eeprom_words;
    uint8_t flag_14bit;
};

struct sorvik_device_db
{
    sorvik_family families[SORVIK_MAX_FAMILIES];
    uint32_t family_count;
    sorvik_device devices[SORVIK_MAX_DEVICES];
    uint32_t device_count;
};

//==============================================================================
// Per-call context

struct sorvik_bl_properties
{
    uint8_t version_major, version_minor, version_revision;
    uint16_t device_id;
    bool expects_encrypted;
    bool expects_mac;
    uint8_t region;              // 0 main flash, 1 boot flash
    uint32_t placement;          // pages, counted from the end of the region
    uint32_t size;               // pages
};

struct sorvik_encryption_info
{
    bool present;
    uint8_t iv_counter;
    uint16_t placement;
    uint16_t size;
};

struct sorvik_context
{
    sorvik_options* options;     // first member: the transport functions start here
    sorvik_device* device;       // the selected record of `db`
    sorvik_device_db db;
    sorvik_bl_properties bl;
    sorvik_encryption_info encryption;
    bool has_mac;

    // HEX loading: the row that a MAC record which follows a data record belongs to.
    bool seen_data_record;
    int mac_region;              // -1: the last data record lay outside every region
    uint32_t mac_row;
    unsigned unknown_addresses;

    uint32_t last_written_address;   // HEX export: last record written
    bool port_opened_by_engine;
};

/** Clears a context for one call on `options`. */
void sorvik_context_init (sorvik_context* context, sorvik_options* options);

//==============================================================================
// Output

void sorvik_output_info (sorvik_options* options, const char* text);
void sorvik_fire_event (sorvik_options* options, int event, bool ok);
void sorvik_fire_event_data (sorvik_options* options, int event, bool ok, const void* data);

/** printf-style text through event 16. */
void sorvik_output_infof (sorvik_options* options, const char* format, ...) __attribute__ ((format (printf, 2, 3)));

//==============================================================================
// Clock

typedef timespec sorvik_time;

/** Where the engine reads the monotonic clock; tests put a fake clock here. Returns 0
    on success, like clock_gettime. */
extern int (*sorvik_clock_source) (sorvik_time* stamp);

void sorvik_get_time (sorvik_context* context, sorvik_time* stamp);
uint32_t sorvik_get_time_diff_ms (sorvik_context* context, const sorvik_time* stamp);
void sorvik_time_clear (sorvik_time* stamp);
void sorvik_sleep_ms (uint32_t ms);

//==============================================================================
// Communication layer

/** The modem-line requests (TIOCMBIS/TIOCMBIC) go through here. Pseudo-terminals have
    no modem lines and answer ENOTTY, so tests put a recording hook in its place. */
extern int (*sorvik_uart_modem_ioctl) (int fd, unsigned long request, int* bits);

enum
{
    SORVIK_PIN_DTR = 0,
    SORVIK_PIN_RTS = 1,
};

void sorvik_comm_clear (sorvik_context* context, int fd);
int sorvik_comm_close (sorvik_context* context, int fd);
int sorvik_comm_configure (sorvik_context* context, int fd, uint32_t baud);
bool sorvik_comm_data_available (sorvik_context* context, int fd);
int sorvik_comm_open (sorvik_context* context, const char* port_name);
int sorvik_comm_read (sorvik_context* context, int fd, uint8_t* buffer, size_t count, uint32_t timeout_ms);
size_t sorvik_comm_send (sorvik_context* context, int fd, uint32_t id, uint8_t dlc, uint8_t frame_flags,
                         const uint8_t* data, size_t length);
size_t sorvik_comm_send_string (sorvik_context* context, int fd, uint32_t id, const char* text);

void sorvik_uart_clear (sorvik_context* context, int fd);
int sorvik_uart_close (sorvik_context* context, int fd);
int sorvik_uart_configure (sorvik_context* context, int fd, uint32_t baud);
int sorvik_uart_set_pin (sorvik_context* context, int fd, int pin, bool high);
bool sorvik_uart_data_is_available (sorvik_context* context, int fd);
int sorvik_uart_open (sorvik_context* context, const char* path);
int sorvik_uart_read (sorvik_context* context, int fd, uint8_t* buffer, size_t count, uint32_t timeout_ms);
size_t sorvik_uart_send (sorvik_context* context, int fd, const uint8_t* data, size_t length);

int port_connect (sorvik_context* context, uint32_t baud);
void port_disconnect (sorvik_context* context);

//==============================================================================
// Device table and flash image

void sorvik_init_device_db (sorvik_device_db* db);

/** Finds `name` in the context's table and selects it (names the main region, derives
    the family's vector sizes). False when there is no such device. */
bool sorvik_select_device (sorvik_context* context, const char* name);

/** Derives the region fields of the selected device. */
void sorvik_compute_geometry (sorvik_context* context);

/** Page images, page maps and MAC tables of the used regions; 0 or -1 with its message. */
int sorvik_alloc_images (sorvik_context* context);
void sorvik_free_images (sorvik_context* context);

void sorvik_crc_init_table();
void sorvik_crc_begin (uint32_t* crc);
void sorvik_crc_update2 (uint32_t* crc, const uint8_t* data, size_t offset, size_t length);
uint32_t sorvik_crc_get (const uint32_t* crc);

uint32_t address_to_offset (sorvik_context* context, const sorvik_region* region, uint32_t address);
unsigned get_configs_location (sorvik_context* context);
uint32_t get_configs_start_addr (sorvik_context* context);

/** Index of the region of the selected device that holds `address`, or -1. */
int sorvik_find_region (sorvik_context* context, uint32_t address);

/** Reads a HEX file into the page images; 0, or -1 after the message of the first
    invalid line. */
int sorvik_load_hex (sorvik_context* context, FILE* file);

/** Unmarks the used pages whose bytes are all 0xFF. */
void sorvik_drop_empty_pages (sorvik_context* context);

uint32_t app_vector_address (sorvik_context* context);

/** The application vector, the application CRC and the page-0 rule, as the options ask;
    0 or -1 with its message. Uses the boot loader's reported properties. */
int sorvik_prepare_image (sorvik_context* context);

/** True when a used page of the boot-loader region lies on the boot loader's pages. */
bool sorvik_image_overwrites_boot_loader (sorvik_context* context);

int export_region (sorvik_context* context, FILE* file, sorvik_region* region);

/** Counts the used pages of a region's map. */
uint16_t sorvik_count_used_pages (const sorvik_region* region);
