// The device table, the region geometry, the page images that a HEX file is loaded
// into, and what is done to them before writing: empty pages dropped, the application
// vector added, the application CRC stored, the boot loader's pages checked. The same
// images are filled by reading flash back and exported as HEX.

#include "tools/setup/bootloader/hex_record.h"
#include "tools/setup/bootloader/sorvik_context.h"

#include <cstdlib>
#include <cstring>

//==============================================================================
// Device table

static void setRegion (sorvik_region& r, const char* name, uint32_t size, uint32_t start, uint16_t pageWords, uint16_t rowWords)
{
    // Clears the whole entry, so the fields not set here, such as the image pointers and page
    // counts, start at zero. sorvik_compute_geometry() and sorvik_alloc_images() fill them later.
    std::memset (&r, 0, sizeof (r));
    std::snprintf (r.name, sizeof (r.name), "%s", name);
    r.size = size;
    r.start = start;
    r.page_size_words = pageWords;
    r.row_size_words = rowWords;
}

static void setFamily (sorvik_family& f, const char* name, uint32_t type, uint32_t configStart, uint32_t configEnd)
{
    std::memset (&f, 0, sizeof (f));
    std::snprintf (f.f_name, sizeof (f.f_name), "%s", name);
    f.f_type = type;
    // Counted in words: with 4 bytes per word, sorvik_select_device() turns this into a vector of
    // 12 bytes.
    f.f_app_vector_words = 3;
    f.f_flash_start = 0x1D000000;
    f.f_bytes_per_word = 4;
    f.f_hex_bytes_per_word = 4;
    f.f_word_size_bits = 32;
    // With as many address units as bytes in a word, a distance between addresses equals a
    // distance in the image. sorvik_prepare_image() relies on this when it passes an address
    // difference as the CRC's byte length.
    f.f_address_units_per_word = 4;
    f.f_eeprom_word_bytes = 1;
    f.f_config_start = configStart;
    f.f_config_end = configEnd;
    f.f_config_word_bytes = 4;
    f.f_config_hex_bytes = 4;
    f.f_config_address_units = 4;
}

static void addDevice (sorvik_device_db* db, const char* name, uint16_t id, sorvik_family* family,
                       uint32_t mainSize, uint32_t ramSize)
{
    auto& d = db->devices[db->device_count++];
    std::memset (&d, 0, sizeof (d));
    std::snprintf (d.name, sizeof (d.name), "%s", name);
    d.id = id;
    d.family = family;

    // The family must be filled before this call, because its type chooses the sizes. 4096 words
    // make a 16384-byte page and 1024 words a 4096-byte page; both hold 8 rows.
    const bool mz = family->f_type == SORVIK_FAMILY_PIC32MZ;
    const uint16_t pageWords = mz ? 4096 : 1024;
    const uint16_t rowWords = mz ? 512 : 128;

    setRegion (d.regions[0], "Flash", mainSize, 0x1D000000, pageWords, rowWords);
    if (mz)
    {
        setRegion (d.regions[1], "Boot flash 1", 0x14000, 0x1FC00000, pageWords, rowWords);
        setRegion (d.regions[2], "Boot flash 2", 0x14000, 0x1FC03000, pageWords, rowWords);
    }
    else
    {
        setRegion (d.regions[1], "Boot flash", 0x3000, 0x1FC00000, pageWords, rowWords);
    }

    d.ram_start = 0xA0000000;
    d.ram_size = ramSize;
    d.eeprom_size = 0;
    d.config_words = mz ? 12 : 4;
    d.configs_in_flash = 1;
}

void sorvik_init_device_db (sorvik_device_db* db)
{
    std::memset (db, 0, sizeof (*db));
    // Each device points to a family inside this same db, so a copy of the structure would still
    // refer to the families of the original.
    auto* mx = &db->families[0];
    auto* mz = &db->families[1];
    setFamily (*mx, "PIC32MX", SORVIK_FAMILY_PIC32MX, 0x1FC02FF0, 0x1FC03000);
    setFamily (*mz, "PIC32MZ", SORVIK_FAMILY_PIC32MZ, 0x1FC0FF40, 0x1FC10000);
    db->family_count = 2;

    addDevice (db, "PIC32MX470F512H", 695, mx, 0x80000, 0x20000);
    addDevice (db, "PIC32MX470F512L", 696, mx, 0x80000, 0x20000);
    addDevice (db, "PIC32MZ0512EFE064", 843, mz, 0x80000, 0x20000);
    addDevice (db, "PIC32MZ2048EFG100", 876, mz, 0x200000, 0x80000);
    addDevice (db, "PIC32MZ2048EFG124", 882, mz, 0x200000, 0x80000);
}

bool sorvik_select_device (sorvik_context* context, const char* name)
{
    // Cleared first, so a failed lookup does not leave an earlier device selected. The name has to
    // match exactly, including case.
    context->device = nullptr;
    if (name == nullptr)
        return false;

    for (uint32_t i = 0; i < context->db.device_count; ++i)
    {
        auto& d = context->db.devices[i];
        if (std::strcmp (d.name, name) != 0)
            continue;

        auto* f = d.family;
        // These sizes exist only after a device has been selected; app_vector_address() and
        // sorvik_prepare_image() depend on them.
        f->f_app_vector_bytes = (uint8_t) (f->f_app_vector_words * f->f_bytes_per_word);
        f->f_app_vector_address_units = (uint8_t) (f->f_app_vector_words * f->f_address_units_per_word);
        d.regions_used = d.regions[1].size != 0 ? 2 : 1;
        std::snprintf (d.regions[0].name, sizeof (d.regions[0].name), "%s", d.regions_used == 2 ? "Main flash" : "Flash");
        context->device = &d;
        return true;
    }
    return false;
}

void sorvik_compute_geometry (sorvik_context* context)
{
    // Needs a selected device and has to run before sorvik_alloc_images(), which takes its buffer
    // sizes from here. For the main flash of the PIC32MX470F512H, 0x80000 units give 128 pages of
    // 4096, 1024 rows of 512 and an image of 0x80000 bytes.
    auto* d = context->device;
    auto* f = d->family;
    const auto& main = d->regions[0];
    const uint32_t units = f->f_address_units_per_word;

    for (auto& r : d->regions)
    {
        if (r.size == 0)
            continue;

        r.end = r.start + r.size;
        r.page_size_units = (uint16_t) (r.page_size_words * units);
        r.row_size_units = (uint16_t) (r.row_size_words * units);
        // The byte sizes and rows per page come from the main region even for the others. That
        // holds because addDevice() gives each region of a device the same page and row words.
        r.page_size_bytes = (uint16_t) (main.page_size_words * f->f_bytes_per_word);
        r.row_size_bytes = (uint32_t) main.row_size_words * f->f_bytes_per_word;
        r.rows_per_page = (uint16_t) (main.page_size_words / main.row_size_words);
        r.image_size = r.size / units * f->f_bytes_per_word;
        r.rows = r.size / r.row_size_units;
        r.pages = r.size / r.page_size_units;
    }
    d->regions_used = d->regions[1].size != 0 ? 2 : 1;
}

int sorvik_alloc_images (sorvik_context* context)
{
    // On failure the buffers obtained so far stay in their regions, and sorvik_free_images()
    // releases them. Calling this twice without freeing in between would lose the first set.
    auto* d = context->device;
    for (unsigned i = 0; i < d->regions_used; ++i)
    {
        auto& r = d->regions[i];
        r.image = (uint8_t*) std::malloc (r.image_size);
        if (r.image == nullptr)
        {
            sorvik_output_info (context->options, "Failed to allocate flash buffer\n");
            return -1;
        }
        // 0xFF stands for erased flash: sorvik_drop_empty_pages(), allErased() and export_region()
        // read it as "nothing stored here".
        std::memset (r.image, 0xFF, r.image_size);

        // Asks for at least one byte, since calloc() may return null for zero bytes and that would
        // be taken for a failure.
        r.page_map = (uint8_t*) std::calloc (r.pages != 0 ? r.pages : 1, 1);
        if (r.page_map == nullptr)
        {
            sorvik_output_info (context->options, "Failed to allocate pages buffer\n");
            return -1;
        }

        // One MAC table per region, so that a boot-flash row never takes the MAC of the
        // main-flash row with the same index.
        r.mac = (uint8_t*) std::calloc ((size_t) (r.rows != 0 ? r.rows : 1) * SORVIK_MAC_BYTES, 1);
        if (r.mac == nullptr)
        {
            sorvik_output_info (context->options, "Failed to allocate MAC values buffer\n");
            return -1;
        }
        r.used_pages = 0;
    }
    return 0;
}

void sorvik_free_images (sorvik_context* context)
{
    if (context->device == nullptr)
        return;

    // Covers the unused regions too; their pointers are null, which free() accepts. Resetting the
    // pointers makes a repeated call harmless and lets this clean up after a partly failed
    // allocation.
    for (auto& r : context->device->regions)
    {
        std::free (r.image);
        std::free (r.page_map);
        std::free (r.mac);
        r.image = nullptr;
        r.page_map = nullptr;
        r.mac = nullptr;
        r.used_pages = 0;
    }
}

uint16_t sorvik_count_used_pages (const sorvik_region* region)
{
    // Counts the marks themselves. The region's used_pages is a stored copy, so code that changes
    // page_map has to refresh it with this function.
    uint32_t used = 0;
    for (uint32_t p = 0; p < region->pages; ++p)
        used += region->page_map[p] != 0 ? 1 : 0;
    return (uint16_t) used;
}

//==============================================================================
// CRC-32 with the reflected polynomial 0xEDB88320, no final inversion (CRC-32/JAMCRC)

static uint32_t crcTable[256];
static std::atomic<bool> crcTableReady { false };

void sorvik_crc_init_table()
{
    // The acquire load pairs with the release store at the end: a thread that sees the flag set
    // also sees the complete table.
    if (crcTableReady.load (std::memory_order_acquire))
        return;

    for (uint32_t i = 0; i < 256; ++i)
    {
        // Runs the eight bits of one byte value through the polynomial. For i = 128, seven shifts
        // lead to 1 and the last step then gives 0xEDB88320.
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        crcTable[i] = c;
    }
    crcTableReady.store (true, std::memory_order_release);
}

void sorvik_crc_begin (uint32_t* crc)
{
    *crc = 0xFFFFFFFFu;
}

void sorvik_crc_update2 (uint32_t* crc, const uint8_t* data, size_t offset, size_t length)
{
    // The state carries over between calls, so two calls give the same result as one over the
    // joined data. The CRC in sorvik_prepare_image() uses this to skip its own four bytes. The
    // table must have been filled by sorvik_crc_init_table() before.
    uint32_t c = *crc;
    for (size_t i = 0; i < length; ++i)
        c = crcTable[(c ^ data[offset + i]) & 0xFF] ^ (c >> 8);
    *crc = c;
}

uint32_t sorvik_crc_get (const uint32_t* crc)
{
    // The state is returned as it stands. For the nine ASCII digits 123456789 that is 0x340BC6D9,
    // the complement of the common CRC-32 value 0xCBF43926.
    return *crc;
}

//==============================================================================
// Addresses

uint32_t address_to_offset (sorvik_context* context, const sorvik_region* region, uint32_t address)
{
    const auto* f = context->device->family;
    const uint32_t units = f->f_address_units_per_word;
    // The address must not lie below the region start, or this unsigned difference wraps; callers
    // here check the region first. With 4 units and 4 bytes per word, relative 0x106 splits into
    // 0x104 plus remainder 2 and comes back as 0x106.
    const uint32_t relative = address - region->start;
    const uint32_t remainder = relative % units;

    if (remainder != 0 && units != f->f_bytes_per_word)
        sorvik_output_infof (context->options, "Misaligned data at %u\n", address);

    return relative / units * f->f_bytes_per_word + remainder;
}

unsigned get_configs_location (sorvik_context* context)
{
    // Says where the configuration words are: 0 means outside the program flash, 1 at the end of
    // region 0 and 2 at the end of region 1. get_configs_start_addr() turns this into an address,
    // and app_vector_address() uses it to keep clear of them.
    const auto* d = context->device;
    if (! d->configs_in_flash)
        return 0;

    const auto type = d->family->f_type;
    if (type == SORVIK_FAMILY_PIC32MX || type == SORVIK_FAMILY_PIC32MZ)
        return d->regions_used == 2 ? 2 : 1;

    if (type > 13)
        sorvik_output_info (context->options, "get_configs_location(): family not handled\n");
    return 1;
}

uint32_t get_configs_start_addr (sorvik_context* context)
{
    const auto* d = context->device;
    const auto* f = d->family;

    if (f->f_word_size_bits != 32)
    {
        sorvik_output_info (context->options, "get_configs_start_addr(): f_word_size_bits not implemented\n");
        return 0;
    }

    // The words fill the last bytes of their region. On PIC32MX, 4 words of 4 units take 16, so
    // they start at 0x1FC00000 + 0x3000 - 16 = 0x1FC02FF0.
    const uint32_t length = (uint32_t) f->f_config_address_units * d->config_words;
    switch (get_configs_location (context))
    {
        case 0:  return f->f_config_start;
        case 1:  return d->regions[0].start + d->regions[0].size - length;
        case 2:  return d->regions[1].start + d->regions[1].size - length;
        default:
            sorvik_output_info (context->options, "get_configs_start_addr(): configs location not implemented\n");
            return 0;
    }
}

int sorvik_find_region (sorvik_context* context, uint32_t address)
{
    // The end address is exclusive and comes from sorvik_compute_geometry(); before that it is
    // zero and no address is found.
    const auto* d = context->device;
    for (unsigned i = 0; i < d->regions_used; ++i)
    {
        const auto& r = d->regions[i];
        if (r.start <= address && address < r.end)
            return (int) i;
    }
    return -1;
}

//==============================================================================
// Loading a HEX file

static void noteUnknownAddress (sorvik_context* context, uint32_t lineNumber, uint32_t address)
{
    // Called at most once per data record. The first five are reported with their line, the sixth
    // by one closing message, and later ones are just counted.
    ++context->unknown_addresses;
    if (context->unknown_addresses <= 5)
        sorvik_output_infof (context->options, "Unknown address at line %u: 0x%x\n", lineNumber, address);
    else if (context->unknown_addresses == 6)
        sorvik_output_info (context->options, "More unknown addresses\n");
}

static void loadDataRecord (sorvik_context* context, const hex_line& line, uint32_t base)
{
    const uint32_t address = base + line.address;
    const int firstRegion = sorvik_find_region (context, address);

    context->seen_data_record = true;
    // Remembers where the record starts, so that a MAC record after it can be stored with the
    // right row. If the start is in no region this is -1, and such a MAC is later accepted but not
    // stored.
    context->mac_region = firstRegion;
    if (firstRegion >= 0)
    {
        const auto& r = context->device->regions[firstRegion];
        // For example, with 512-unit rows, an address 0x450 into the region belongs to row 2.
        context->mac_row = (address - r.start) / r.row_size_units;
    }

    // Every byte is placed by its own address: a record that runs past the end of a
    // region leaves nothing beyond that region's image.
    bool warned = false;
    for (unsigned i = 0; i < line.byte_count; ++i)
    {
        const uint32_t a = address + i;
        const int index = sorvik_find_region (context, a);
        if (index < 0)
        {
            // One report per record is enough, even when several of its bytes fall outside the
            // regions.
            if (! warned)
                noteUnknownAddress (context, line.line_number, a);
            warned = true;
            continue;
        }

        auto& r = context->device->regions[index];
        const uint32_t offset = address_to_offset (context, &r, a);
        if (offset >= r.image_size)
            continue;

        r.image[offset] = line.data[i];
        // A single byte marks its page as used; the rest of the page keeps the 0xFF from the
        // allocation.
        const uint32_t page = (a - r.start) / r.page_size_units;
        if (page < r.pages)
            r.page_map[page] = 1;
    }
}

int sorvik_load_hex (sorvik_context* context, FILE* file)
{
    auto* options = context->options;
    hex_line line {};
    // The upper address part stays in force for the data records that follow, until another
    // address record replaces it.
    uint32_t base = 0;
    uint32_t lineNumber = 0;

    context->unknown_addresses = 0;
    context->seen_data_record = false;
    context->mac_region = -1;

    while (std::fgets (line.text, HEX_LINE_TEXT_SIZE - 1, file) != nullptr)
    {
        line.line_number = ++lineNumber;
        // A bad line ends the load at once. What earlier lines put into the images and page maps
        // stays there, and used_pages is not updated.
        if (parse_hex_line (context, &line) != 0)
            return -1;

        if (line.status == HEX_STATUS_COMMENT)
        {
            if (options != nullptr && options->verbose)
            {
                line.text[std::strcspn (line.text, "\r\n")] = 0;
                sorvik_output_infof (options, "Hex file comment on line %d: %s\n", (int) lineNumber, line.text);
            }
            continue;
        }

        switch (line.type)
        {
            case HEX_TYPE_DATA:
                loadDataRecord (context, line, base);
                break;

            case HEX_TYPE_EXT_SEG_ADDR:
                // The two bytes are a segment with the high byte first, scaled by 16: 0x1000 gives
                // the base 0x10000.
                base = (((uint32_t) line.data[0] << 8) | line.data[1]) * 16;
                break;

            case HEX_TYPE_EXT_LIN_ADDR:
                // Here the two bytes are the upper half of the address: 0x1D, 0x00 gives the base
                // 0x1D000000.
                base = (((uint32_t) line.data[0] << 8) | line.data[1]) << 16;
                break;

            case HEX_TYPE_ENCRYPTION:
                if (line.byte_count < 5)
                {
                    sorvik_output_infof (options, "Invalid encryption record on line %u, aborting\n", lineNumber);
                    return -1;
                }
                context->encryption.present = true;
                context->encryption.iv_counter = line.data[0];
                // The fields of this record have their low byte first, unlike those of the address
                // records. Setting `present` makes sorvik_prepare_image() leave the images
                // unchanged: no vector, no CRC, no page 0 removed.
                context->encryption.placement = (uint16_t) (line.data[1] | (line.data[2] << 8));
                context->encryption.size = (uint16_t) (line.data[3] | (line.data[4] << 8));
                if (options != nullptr && options->verbose)
                    sorvik_output_infof (options, "The hex file is encrypted, IV Counter=%d, placement=%d, size=%d\n",
                                         context->encryption.iv_counter, context->encryption.placement, context->encryption.size);
                break;

            case HEX_TYPE_MAC:
            {
                // A MAC value belongs to the data record before it: without one there is no row.
                if (! context->seen_data_record || line.byte_count < SORVIK_MAC_BYTES)
                {
                    sorvik_output_infof (options, line.byte_count < SORVIK_MAC_BYTES
                                                      ? "Invalid MAC record on line %u, aborting\n"
                                                      : "MAC value without a data record before it on line %u, aborting\n",
                                         lineNumber);
                    return -1;
                }
                context->has_mac = true;
                // The row number is checked as well, because it indexes the region's MAC table
                // directly.
                if (context->mac_region >= 0)
                {
                    auto& r = context->device->regions[context->mac_region];
                    if (context->mac_row < r.rows)
                        std::memcpy (r.mac + (size_t) context->mac_row * SORVIK_MAC_BYTES, line.data, SORVIK_MAC_BYTES);
                }
                break;
            }

            default:
                // Other record types are skipped and reading goes on: the loop ends when the input
                // does, or at an error.
                break;
        }
    }

    auto* d = context->device;
    for (unsigned i = 0; i < d->regions_used; ++i)
        d->regions[i].used_pages = sorvik_count_used_pages (&d->regions[i]);
    return 0;
}

void sorvik_drop_empty_pages (sorvik_context* context)
{
    auto* d = context->device;
    for (unsigned i = 0; i < d->regions_used; ++i)
    {
        auto& r = d->regions[i];
        for (uint32_t p = 0; p < r.pages; ++p)
        {
            if (r.page_map[p] == 0)
                continue;

            // Looks at the content, since a HEX file may contain explicit 0xFF bytes that marked
            // the page as used. The scan stops at the first byte that differs.
            const uint8_t* bytes = r.image + (size_t) p * r.page_size_bytes;
            bool empty = true;
            for (uint32_t k = 0; k < r.page_size_bytes && empty; ++k)
                empty = bytes[k] == 0xFF;

            if (empty)
            {
                if (context->options != nullptr && context->options->verbose)
                    sorvik_output_infof (context->options, "Page %u is empty, disabling\n", p);
                r.page_map[p] = 0;
            }
        }
        r.used_pages = sorvik_count_used_pages (&r);
    }
}

//==============================================================================
// Application vector, CRC, page 0 and the boot loader's pages

static const sorvik_region* bootLoaderRegion (sorvik_context* context)
{
    // An index beyond the used regions falls back to the main region.
    const auto index = context->bl.region < context->device->regions_used ? context->bl.region : 0;
    return &context->device->regions[index];
}

/** Where the boot loader begins in its region, counted in address units from the region start. */
static int64_t bootLoaderOffset (sorvik_context* context)
{
    const auto* r = bootLoaderRegion (context);
    // The placement counts pages back from the region's end, and a partial page at the end is left
    // out of the count. With 0x80000 units, 4096-unit pages and placement 4, the offset is
    // 0x7C000. With placement 128 it is 0, the region start. Signed 64-bit arithmetic keeps an
    // oversized placement negative instead of wrapping.
    return (int64_t) r->size - ((int64_t) context->bl.placement * r->page_size_units + r->size % r->page_size_units);
}

static bool bootLoaderAtRegionStart (sorvik_context* context)
{
    return bootLoaderOffset (context) == 0;
}

uint32_t app_vector_address (sorvik_context* context)
{
    const auto* d = context->device;
    const auto* r = bootLoaderRegion (context);
    const uint32_t vectorUnits = d->family->f_app_vector_address_units;

    // The vector sits directly below the boot loader: for one at 0x1D07C000, 12 units lower is
    // 0x1D07BFF4.
    if (! bootLoaderAtRegionStart (context))
        return (uint32_t) ((int64_t) r->start + bootLoaderOffset (context) - vectorUnits);

    // With nothing below a boot loader at its region start, the vector moves to the end of the
    // main region. If the configuration words are there, the whole last page is left to them and
    // the vector goes just before it.
    const auto& main = d->regions[0];
    if (get_configs_location (context) != 1)
        return main.end - vectorUnits;
    return main.end - main.page_size_units - vectorUnits;
}

/** True when [address, address + units) lies inside the main region. */
static bool insideMain (sorvik_context* context, int64_t address, uint32_t units)
{
    const auto& main = context->device->regions[0];
    // Compares in 64 bits, so an address near the top of the 32-bit range plus its length cannot
    // wrap back into the region.
    return address >= (int64_t) main.start && address + units <= (int64_t) main.end;
}

static bool allErased (const uint8_t* bytes, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (bytes[i] != 0xFF)
            return false;
    return true;
}

static void markPageOf (sorvik_context* context, sorvik_region& r, uint32_t address)
{
    const uint32_t page = (address - r.start) / r.page_size_units;
    if (page < r.pages)
        r.page_map[page] = 1;
}

int sorvik_prepare_image (sorvik_context* context)
{
    auto* options = context->options;
    auto* d = context->device;
    auto& main = d->regions[0];
    const auto* f = d->family;
    // An encrypted image gets no additions, so each step below that changes it depends on this.
    const bool plain = ! context->encryption.present;
    const bool blInMainAtStart = context->bl.region == 0 && bootLoaderAtRegionStart (context);

    const uint32_t vector = app_vector_address (context);
    const bool placeVector = plain && ! options->dont_move_app_vector && d->regions_used == 2;
    const bool placeCrc = plain && options->add_crc;

    // The vector and the CRC are written into the main region's image: a boot loader
    // whose reported place puts them anywhere else is refused before anything is sent.
    if ((placeVector || placeCrc) && ! insideMain (context, vector, f->f_app_vector_address_units))
    {
        sorvik_output_infof (options, "Application vector address 0x%x lies outside %s, aborting\n", vector, main.name);
        return -1;
    }

    if (placeVector)
    {
        // The place must still be erased, so that the vector does not replace code or data loaded
        // from the HEX file.
        uint8_t* bytes = main.image + address_to_offset (context, &main, vector);
        if (! allErased (bytes, f->f_app_vector_bytes))
        {
            sorvik_output_info (options, "Detected instructions/data where application vector should be placed\n");
            return -1;
        }

        if (options->verbose)
        {
            sorvik_output_infof (options, "Boot loader address: 0x%x\n",
                                 (uint32_t) ((int64_t) bootLoaderRegion (context)->start + bootLoaderOffset (context)));
            sorvik_output_infof (options, "Application vector address: 0x%x\n", vector);
        }

        static const uint8_t jumpToApplication[12] = { 0x00, 0x9D, 0x04, 0x3C, 0x08, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00 };
        markPageOf (context, main, vector);
        // The shorter of the two lengths limits the copy; both are 12 here. The vector has to be
        // in the image before the CRC is computed, because the CRC covers it.
        std::memcpy (bytes, jumpToApplication, sizeof (jumpToApplication) < f->f_app_vector_bytes ? sizeof (jumpToApplication)
                                                                                                   : f->f_app_vector_bytes);
    }

    if (placeCrc)
    {
        // The CRC starts after a boot loader at the beginning of the main region: one of 4 pages
        // of 4096 units moves the start to 0x1D004000.
        const uint32_t start = blInMainAtStart ? main.start + (context->bl.size) * main.page_size_units : main.start;
        // The CRC takes the four bytes before the vector: for a vector at 0x1D07BFF4 it is stored
        // at 0x1D07BFF0.
        const uint32_t crcAddress = vector - 4;

        // The second test matters because crcAddress - start is an unsigned length below and would
        // wrap to a huge one.
        if (! insideMain (context, crcAddress, 4) || start > crcAddress)
        {
            sorvik_output_infof (options, "Application CRC address 0x%x lies outside %s, aborting\n", crcAddress, main.name);
            return -1;
        }

        uint8_t* crcBytes = main.image + address_to_offset (context, &main, crcAddress);
        if (! allErased (crcBytes, 4))
        {
            sorvik_output_info (options, "Detected instructions/data where CRC should be placed\n");
            return -1;
        }

        // Marks each page in the CRC's range, even blank ones, since their 0xFF bytes are part of
        // the sum. Running sorvik_drop_empty_pages() afterwards would remove those marks again.
        for (uint32_t a = start; a < crcAddress; a += main.page_size_units)
            markPageOf (context, main, a);
        // The loop stops short of crcAddress, so its page is marked separately in case the address
        // is the first of a page.
        markPageOf (context, main, crcAddress);

        uint32_t crc;
        sorvik_crc_begin (&crc);
        // Two pieces are summed, the range up to the CRC and then the vector after it, leaving out
        // the four bytes where the result itself goes.
        sorvik_crc_update2 (&crc, main.image, address_to_offset (context, &main, start), crcAddress - start);
        sorvik_crc_update2 (&crc, main.image, address_to_offset (context, &main, vector), f->f_app_vector_bytes);
        const uint32_t value = sorvik_crc_get (&crc);

        sorvik_output_infof (options, "Application crc: 0x%08x, calculated from 0x%x to 0x%x and from 0x%x to 0x%x, storead at 0x%x\n",
                             value, start, crcAddress, vector, vector + f->f_app_vector_address_units, crcAddress);

        // Stored with the low byte first.
        crcBytes[0] = (uint8_t) value;
        crcBytes[1] = (uint8_t) (value >> 8);
        crcBytes[2] = (uint8_t) (value >> 16);
        crcBytes[3] = (uint8_t) (value >> 24);
    }

    // Just page 0 is removed here. Marks on further pages of the boot loader remain, for
    // sorvik_image_overwrites_boot_loader() to find.
    if (plain && blInMainAtStart && main.pages > 0 && main.page_map[0] != 0)
    {
        sorvik_output_info (options, "Boot loader is located at beginning of flash, disabling page 0.\n");
        main.page_map[0] = 0;
    }

    for (unsigned i = 0; i < d->regions_used; ++i)
        d->regions[i].used_pages = sorvik_count_used_pages (&d->regions[i]);
    return 0;
}

bool sorvik_image_overwrites_boot_loader (sorvik_context* context)
{
    const auto* r = bootLoaderRegion (context);
    // With 128 pages, placement 4 and size 3, the boot loader occupies pages 124 to 126. Signed
    // values allow a placement larger than the region, which the loop below clips to page 0.
    const int64_t first = (int64_t) r->pages - context->bl.placement;
    const int64_t last = first + (int64_t) context->bl.size - 1;

    if (context->options != nullptr && context->options->verbose)
        sorvik_output_infof (context->options, "Boot loader location [pages]: %u-%u\n", (unsigned) first, (unsigned) last);

    bool overwrite = false;
    // Judges by the page marks as they are at this moment, so changes made by
    // sorvik_drop_empty_pages() or sorvik_prepare_image() count if they ran before. A size of 0
    // gives an empty range and the answer false.
    for (int64_t p = first < 0 ? 0 : first; p <= last && p < (int64_t) r->pages; ++p)
        overwrite = overwrite || r->page_map[p] != 0;
    return overwrite;
}

//==============================================================================
// Export

int export_region (sorvik_context* context, FILE* file, sorvik_region* region)
{
    auto* options = context->options;
    const auto* f = context->device->family;
    sorvik_output_infof (options, "Exporting %s...", region->name);

    // Guards the record size of 16: a record must be able to hold whole words.
    if (f->f_hex_bytes_per_word == 0 || 16 % f->f_hex_bytes_per_word != 0)
    {
        sorvik_output_info (options, "error: 16 is not a multiple of the bytes per word\n");
        return -1;
    }

    const uint32_t wordBytes = f->f_bytes_per_word;
    const uint32_t units = f->f_address_units_per_word;
    hex_line record {};
    record.start_code = ':';
    record.type = HEX_TYPE_DATA;

    auto flush = [&]() -> int
    {
        // Nothing collected means nothing written, so a run of erased words produces no empty
        // records.
        if (record.byte_count == 0)
            return 0;
        const int result = write_hex_record (context, file, &record);
        record.byte_count = 0;
        return result;
    };

    // Walks the image itself and ignores page_map, so content in unmarked pages is exported too.
    // The condition keeps a trailing partial word from being read past the end.
    for (uint32_t offset = 0; offset + wordBytes <= region->image_size; offset += wordBytes)
    {
        const uint8_t* word = region->image + offset;
        const uint32_t address = region->start + offset / wordBytes * units;

        // An erased word ends the current record, because a record has one start address and its
        // bytes must follow on without a gap.
        if (allErased (word, wordBytes))
        {
            if (flush() != 0)
                return -1;
            continue;
        }

        // A record never runs over a 64 KiB boundary: its bytes would be read back
        // below the boundary, in the segment its extended address names.
        if (record.byte_count != 0 && (address >> 16) != (record.address >> 16))
            if (flush() != 0)
                return -1;

        // The address is taken from the first word alone. Data running on from 0x1D00FFF8
        // therefore gives one record of 8 bytes there and a new one starting at 0x1D010000.
        if (record.byte_count == 0)
            record.address = address;

        std::memcpy (record.data + record.byte_count, word, wordBytes);
        record.byte_count = (uint8_t) (record.byte_count + wordBytes);

        // Full after four words of 4 bytes.
        if (record.byte_count >= 16)
            if (flush() != 0)
                return -1;
    }

    // Writes the last, shorter record when the image ends in data that did not fill one. A failure
    // here or above leaves the records already written in the file.
    if (flush() != 0)
        return -1;

    sorvik_output_info (options, "ok\n");
    return 0;
}
