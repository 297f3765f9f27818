// The engine's entry points: one call validates the options, builds the flash image,
// resets and contacts the boot loader, checks the device, and writes or reads flash.

#include "tools/setup/bootloader/hex_record.h"
#include "tools/setup/bootloader/protocol.h"
#include "tools/setup/bootloader/sorvik_context.h"

#include "platform/gate/RegularFile.h"

#include <cstring>
#include <initializer_list>
#include <unistd.h>

// Fills the table behind the CRC routines. Neither sorvik_write() nor binaryWrite() calls this, so
// a program runs it once before its first transfer.
void sorvik_init()
{
    sorvik_crc_init_table();
}

// Call this before setting options of your own, because it overwrites the whole record.
void sorvik_set_defaults (sorvik_options* options)
{
    // Zeroing gives every option not named below its "not given" state: null pointers for names,
    // command and password, 0 for baud rates and operation flags. The later checks compare against
    // exactly these values.
    std::memset (options, 0, sizeof (*options));
    // Zero is a valid file descriptor, so -1 has to mark "no descriptor". validateOptions() tests
    // for -1 when it decides whether a port was supplied.
    options->port_fd = -1;
    options->pic_id = 1;
    options->reply_id = 2047;
    options->dlc = 8;
    options->hello_timeout = 3000;
    options->hello_interval = 250;
    options->read_timeout = 3000;
    options->command_delay = 100;
    options->reset_delay = 500;
    options->reset_dlc = 8;
    options->reset_id = 1;
}

//==============================================================================
static bool validDlc (uint32_t dlc, bool canFd)
{
    // Lengths 1 to 8 pass in either mode. A length of 0 falls through and is refused, since it is
    // not in the list below either.
    if (dlc >= 1 && dlc <= 8)
        return true;
    if (! canFd)
        return false;
    // Above 8 bytes CAN FD knows only these payload sizes. With canFd set, 12 is accepted while 9
    // or 13 is refused; without it 12 never gets this far.
    for (uint32_t allowed : { 12u, 16u, 20u, 24u, 32u, 48u, 64u })
        if (dlc == allowed)
            return true;
    return false;
}

/** Every check runs and reports; false when any failed. */
static bool validateOptions (sorvik_context* context, bool& failAtOnce)
{
    auto* o = context->options;
    auto* d = context->device;
    bool ok = true;
    // Records a failure but does not return, so one run can report several mistakes. Messages that
    // must not fail the call go straight to sorvik_output_info() instead.
    auto fail = [&] (const char* text)
    {
        sorvik_output_info (o, text);
        ok = false;
    };

    // Checking the boot loader transfers no rows, and binaryWrite() skips the geometry computation
    // in that mode, so the row size matters only for reads and writes.
    if (! o->check_boot_loader && d->regions[0].row_size_bytes > SORVIK_MAX_ROW_BYTES)
        fail ("Row buffer is no large enough.\n");

    if (o->port_name == nullptr && o->port_fd == -1)
        fail ("Both port name and port file descriptor are empty.\n");

    // The default is stored in the caller's record, not in a local, because the checks below and
    // the later connection steps read comm_type from there.
    if (o->comm_type == SORVIK_COMM_NONE)
    {
        sorvik_output_info (o, "Comm. type not specified, assuming UART\n");
        o->comm_type = SORVIK_COMM_UART;
    }
    else if (o->comm_type >= 1 && o->comm_type <= 7)
    {
        // Types 1 to 7 are refused as a group. The switch still runs so that wrong settings for
        // the chosen type are reported in the same pass.
        fail ("Unsupported communication type specified\n");
        switch (o->comm_type)
        {
            case 2:
                if (o->baud_rate != 0)
                    fail ("Bit rate cannot be set.");
                if (o->pic_id >= 1024)
                    fail ("Invalid PIC ID.");
                break;

            case 3: case 4: case 6:
                if (! validDlc (o->dlc, o->can_fd))
                    fail ("Invalid DLC specified.");
                if (! validDlc (o->reset_dlc, o->can_fd))
                    fail ("Invalid reset DLC specified.");
                break;

            default:
                break;
        }

        // A baud rate given for types 5 and 6 brings only a warning and is zeroed. The baud rate
        // check further down leaves both types out, so the zero raises no complaint there.
        if (o->comm_type == 5)
        {
            if (o->baud_rate != 0)
            {
                sorvik_output_info (o, "Warning: baud rate setting is ignored\n");
                o->baud_rate = 0;
            }
            if (o->reset_baud_rate != 0)
            {
                sorvik_output_info (o, "Warning: reset baud rate settings is ignored\n");
                o->reset_baud_rate = 0;
            }
        }
        else if (o->comm_type == 6)
        {
            if (o->baud_rate != 0)
            {
                sorvik_output_info (o, "Warning: ignoring bit rate, it must be set in the OS\n");
                o->baud_rate = 0;
            }
            if (o->reset_baud_rate != 0)
            {
                sorvik_output_info (o, "Warning: ignoring reset bit rate, it must be set in the OS\n");
                o->reset_baud_rate = 0;
            }
        }
    }
    else if (o->comm_type > SORVIK_COMM_UART)
    {
        fail ("No communication specified");
    }

    if (o->baud_rate == 0 && (o->comm_type == 3 || o->comm_type == 4 || o->comm_type == SORVIK_COMM_UART))
        fail ("Please specify a baud rate\n");

    // Exactly one port source must remain: a name for this code to open, or a descriptor the
    // caller already holds. binaryWrite() relies on this when it uses port_name alone to decide
    // whether to connect.
    if (o->port_fd != -1 && o->port_name != nullptr)
        fail ("Both port name and port file descriptor cannot be specified.\n");
    else if (o->port_fd == -1 && o->port_name == nullptr)
        fail ("Both port_fd and port_name cannot be empty.\n");

    if (o->comm_type != SORVIK_COMM_UART)
    {
        if (o->auto_baud)     fail ("Auto baud is only valid for UART communication.\n");
        if (o->reset_by_dtr)  fail ("Reset by DTR is only valid for UART communication.\n");
        if (o->reset_by_rts)  fail ("Reset by RTS is only valid for UART communication.\n");
        if (o->activate_dtr)  fail ("Activation by DTR is only valid for UART communication.\n");
        if (o->activate_rts)  fail ("Activation by RTS is only valid for UART communication.\n");
    }

    // Counts the requested reset methods; none is fine, two or more are refused. resetTarget()
    // depends on it, as it picks one method in a fixed order and would silently skip the others.
    if ((o->reset_command != nullptr ? 1 : 0) + (o->reset_by_dtr ? 1 : 0) + (o->reset_by_rts ? 1 : 0) > 1)
        fail ("Only one type of reset is allowed.\n");

    if (o->comm_type > SORVIK_COMM_UART)
        fail ("validate_options(): comm type not handled\n");

    // Comparing the two "is zero" tests catches a half-filled pair. Placement 0x1000 with size 0
    // gives false against true and fails; both zero or both set compare equal and pass.
    if ((o->boot_loader_placement == 0) != (o->boot_loader_size == 0))
        fail ("Both or none of boot loader placement and size must be specified.");

    if (o->dont_write_empty_pages && o->add_crc)
        fail ("Dont write empty pages cannot be used when adding CRC.");

    // Operations are counted by kind, not by flag. write_flash with write_boot_flash is one group
    // and passes; write_flash with read_flash makes two and fails. binaryWrite() can therefore
    // treat a run that is neither a check nor a write as a read.
    const bool writes = o->write_flash || o->write_boot_flash || o->write_eeprom || o->write_configs;
    const bool reads = o->read_flash || o->read_boot_flash || o->read_eeprom;
    const int groups = (writes ? 1 : 0) + (reads ? 1 : 0) + (o->check_boot_loader ? 1 : 0);
    // The tests form one chain, so only the first problem is reported. A write can take its data
    // from a name or a stream, but a read needs hex_file, because readOperations() creates the
    // output by name.
    if (groups >= 2)
        fail ("Only one type of operation can be specified\n");
    else if (groups == 0)
        fail ("Nothing to do, select an operation\n");
    else if ((writes || reads) && o->hex_file == nullptr && o->hex_stream == nullptr)
        fail ("No filename or file descriptor specified.\n");
    else if (reads && o->hex_file == nullptr)
        fail ("Reading flash needs the name of the HEX file to create.\n");

    // Boot flash is region 1, which exists only when the device uses at least two regions. Later
    // code indexes regions[1] on the strength of this check.
    if ((o->write_boot_flash || o->read_boot_flash) && d->regions_used < 2)
        fail ("Aux/boot flash operation selected on a device without aux/boot flash\n");

    if ((o->write_eeprom || o->read_eeprom) && d->eeprom_size == 0)
    {
        fail ("EEPROM operation selected on a device without EEPROM\n");
        failAtOnce = true;
    }

    return ok;
}

//==============================================================================
namespace
{
    /** One binary-mode call: its context and what it must release at the end. */
    struct Call
    {
        explicit Call (sorvik_options* o)
        {
            // The context works on the caller's own options record, so defaults filled in and
            // operation flags cleared during the run remain visible to the caller afterwards.
            sorvik_context_init (&context, o);
        }

        sorvik_context context;
        // Set only while a stream opened by loadHexFile() is in use. A stream supplied by the
        // caller is never stored here, which is how the code knows not to close it.
        FILE* openedHex = nullptr;
    };
}

// Fills the device's page maps and images from the HEX data and fires SORVIK_EVENT_HEX_LOADED with
// the outcome. The images must already be allocated. Returns 0 on success and -1 on failure.
static int loadHexFile (Call& call)
{
    auto* o = call.context.options;
    auto* d = call.context.device;

    if (o->verbose)
        sorvik_output_infof (o, "Parsing HEX file %s...", o->hex_file != nullptr ? o->hex_file : "");

    // A file name takes precedence: its stream replaces any hex_stream the caller set. Without a
    // name, the caller's stream is parsed and left open.
    if (o->hex_file != nullptr)
    {
        std::string problem;
        call.openedHex = vorlet::openRegularFileStream (o->hex_file, sorvik_max_hex_file_bytes, problem);
        if (call.openedHex == nullptr)
        {
            sorvik_output_info (o, "failed to open the file.\n");
            sorvik_output_infof (o, "%s: %s.\n", o->hex_file, problem.c_str());
            sorvik_fire_event (o, SORVIK_EVENT_HEX_LOADED, false);
            return -1;
        }
        o->hex_stream = call.openedHex;
        if (o->verbose)
            sorvik_output_info (o, "\n");
    }

    const int loaded = sorvik_load_hex (&call.context, o->hex_stream);

    // Closing comes before the result is examined, so a parse failure and a success both release
    // the file.
    if (call.openedHex != nullptr)
    {
        // The stream handed back in the record would dangle once closed.
        std::fclose (call.openedHex);
        call.openedHex = nullptr;
        o->hex_stream = nullptr;
    }

    if (loaded != 0)
    {
        sorvik_output_info (o, "Failed to parse the hex file\n");
        sorvik_fire_event (o, SORVIK_EVENT_HEX_LOADED, false);
        return -1;
    }

    if (o->verbose)
    {
        // This listing runs before empty pages are dropped, so it shows the pages as the file
        // supplied them.
        for (unsigned i = 0; i < d->regions_used; ++i)
        {
            const auto& r = d->regions[i];
            for (uint32_t p = 0; p < r.pages; ++p)
                if (r.page_map[p] != 0)
                    sorvik_output_infof (o, "%s: page %u is used\n", r.name, p);
            sorvik_output_infof (o, "%s: %u of %u pages found in the hex file\n", r.name, (unsigned) r.used_pages, r.pages);
        }
        sorvik_output_info (o, "Hex file successfully parsed\n");
    }

    if (o->dont_write_empty_pages)
        sorvik_drop_empty_pages (&call.context);

    sorvik_fire_event (o, SORVIK_EVENT_HEX_LOADED, true);
    return 0;
}

// Opens the port at the reset rate, resets the target by command or by control line, and clears
// the line for the first message to the boot loader. Called only when one reset method is set.
static int resetTarget (Call& call)
{
    auto* context = &call.context;
    auto* o = context->options;

    // Zero means that no separate reset rate was asked for. Copying the normal rate also makes the
    // comparison at the end equal, which keeps the port connected.
    if (o->reset_baud_rate == 0)
        o->reset_baud_rate = o->baud_rate;

    if (port_connect (context, o->reset_baud_rate) != 0)
    {
        sorvik_fire_event (o, SORVIK_EVENT_RESET_PORT_OPENED, false);
        return -1;
    }
    sorvik_fire_event (o, SORVIK_EVENT_RESET_PORT_OPENED, true);

    if (o->reset_command != nullptr)
    {
        uint8_t bytes[256];
        const int count = sorvik_parse_reset_command (o->reset_command, bytes);
        // The sign has to be tested before the cast to size_t below, where a negative count would
        // turn into a huge length.
        if (count < 0)
        {
            sorvik_output_info (o, "Failed to parse the reset command\n");
            sorvik_fire_event (o, SORVIK_EVENT_RESET, false);
            return -1;
        }

        sorvik_output_info (o, "Sending reset command...");
        // A short send counts as a failure. If the command has 6 bytes and 4 go out, 4 < 6 takes
        // the error path.
        if (sorvik_comm_send (context, o->port_fd, o->reset_id, o->reset_dlc, o->reset_frame_flags, bytes, (size_t) count) < (size_t) count)
        {
            sorvik_output_info (o, "failed\n");
            sorvik_fire_event (o, SORVIK_EVENT_RESET, false);
            return -1;
        }
        sorvik_sleep_ms (o->reset_delay);
    }
    else
    {
        // With no reset command, one of the two pin flags must be set, so RTS is the right choice
        // whenever DTR is not requested.
        const int pin = o->reset_by_dtr ? SORVIK_PIN_DTR : SORVIK_PIN_RTS;
        sorvik_output_info (o, "Performing reset...");
        // The reset is a pulse: raise the pin, hold it for reset_delay milliseconds, lower it. If
        // raising fails, the wait is skipped and the short-circuit below skips the lowering too.
        const bool raised = sorvik_uart_set_pin (context, o->port_fd, pin, true) == 0;
        if (raised)
            sorvik_sleep_ms (o->reset_delay);
        if (! raised || sorvik_uart_set_pin (context, o->port_fd, pin, false) != 0)
        {
            sorvik_output_info (o, "failed\n");
            sorvik_fire_event (o, SORVIK_EVENT_RESET, false);
            return -1;
        }
    }

    sorvik_comm_clear (context, o->port_fd);
    sorvik_output_info (o, "ok\n");
    sorvik_fire_event (o, SORVIK_EVENT_RESET, true);

    // A reset at 9600 followed by data at 115200 needs the port closed here, so that binaryWrite()
    // can connect again at the data rate. With equal rates the connection stays up.
    if (o->reset_baud_rate != o->baud_rate)
        port_disconnect (context);
    return 0;
}

// Compares the HEX file with what the boot loader reported in context->bl, prepares the image,
// then unlocks and writes. All refusals come before the first write_region() call, so a mismatch
// leaves flash unchanged by this function.
static int writeOperations (Call& call)
{
    auto* context = &call.context;
    auto* o = context->options;
    const bool encrypted = context->encryption.present;

    if (context->bl.expects_encrypted && ! encrypted)
    {
        sorvik_output_info (o, "The boot loader expects encrypted data, aborting\n");
        sorvik_fire_event (o, SORVIK_EVENT_HEX_UNSUITED, false);
        return -1;
    }
    // Zero means neither the options nor the device supplied the value. Without both, the
    // overwrite check below would not know which range to protect.
    if (context->bl.placement == 0 || context->bl.size == 0)
    {
        sorvik_output_info (o, "Unknown boot loader properties, please specify placement and size, aborting\n");
        sorvik_fire_event (o, SORVIK_EVENT_NO_PLACEMENT, false);
        return -1;
    }
    if (! context->bl.expects_encrypted && encrypted)
    {
        sorvik_output_info (o, "The boot loader expects unencrypted data, aborting\n");
        sorvik_fire_event (o, SORVIK_EVENT_HEX_UNSUITED, false);
        return -1;
    }
    // MAC use must agree in both directions, like encryption above: a loader that expects MAC
    // values needs a file with them, and one that does not refuses such a file.
    if (context->bl.expects_mac && ! context->has_mac)
    {
        sorvik_output_info (o, "The boot loader expects signed data (MAC values), aborting\n");
        sorvik_fire_event (o, SORVIK_EVENT_HEX_UNSUITED, false);
        return -1;
    }
    if (! context->bl.expects_mac && context->has_mac)
    {
        // Writing without the file's MAC values is not offered: the file was signed for
        // a boot loader that checks them.
        sorvik_output_info (o, "The boot loader expects unsigned data but the hex file carries MAC values, aborting\n");
        sorvik_fire_event (o, SORVIK_EVENT_HEX_UNSUITED, false);
        return -1;
    }

    // Preparation is only for plain images; encrypted data is passed on as loaded.
    if (! encrypted && sorvik_prepare_image (context) != 0)
        return -1;

    // Tested after preparation so that it judges the image that will really be sent. With
    // ignore_boot_loader_overwrite set, the finding is reported and the write goes ahead.
    if (sorvik_image_overwrites_boot_loader (context))
    {
        if (! o->ignore_boot_loader_overwrite)
        {
            sorvik_output_info (o, "The hex file contains data that would overwrite the boot loader, aborting\n");
            sorvik_fire_event (o, SORVIK_EVENT_HEX_UNSUITED, false);
            return -1;
        }
        sorvik_output_info (o, "The hex file contains data that would overwrite the boot loader, ignoring\n");
    }

    // The password goes out before the IV and counter, and both before any region data.
    if (o->password != nullptr && send_password (context) != 0)
        return -1;
    if (encrypted && send_iv_counter (context) != 0)
        return -1;

    // Region 0 is written before region 1, and a failure stops the run, so boot flash is not
    // attempted after a failed main flash write.
    if (o->write_flash)
    {
        const bool ok = write_region (context, 0) == 0;
        sorvik_fire_event (o, SORVIK_EVENT_FLASH_WRITTEN, ok);
        if (! ok)
        {
            sorvik_output_info (o, "Write failed\n");
            return -1;
        }
    }

    if (o->write_boot_flash)
    {
        const bool ok = write_region (context, 1) == 0;
        sorvik_fire_event (o, SORVIK_EVENT_BOOT_FLASH_WRITTEN, ok);
        if (! ok)
        {
            sorvik_output_info (o, "Write failed\n");
            return -1;
        }
    }

    sorvik_output_info (o, "Write successfully completed\n");
    return 0;
}

// Reads every requested region from the device first and creates the HEX file only afterwards. A
// failed read therefore leaves an existing output file untouched.
static int readOperations (Call& call)
{
    auto* context = &call.context;
    auto* o = context->options;
    auto* d = context->device;

    if (o->password != nullptr && send_password (context) != 0)
        return -1;

    for (unsigned region : { 0u, 1u })
    {
        if ((region == 0 && ! o->read_flash) || (region == 1 && ! o->read_boot_flash))
            continue;
        if (read_region (context, region) != 0)
        {
            sorvik_fire_event (o, SORVIK_EVENT_REGION_READ, false);
            sorvik_output_info (o, "Read failed\n");
            return -1;
        }
        sorvik_fire_event (o, SORVIK_EVENT_REGION_READ, true);
    }

    sorvik_output_info (o, "Read successfully completed\n");

    // Opened without waiting: a FIFO no one reads fails here instead of holding the update.
    std::string problem;
    const int outFd = vorlet::openFileForWriting (o->hex_file, problem);
    FILE* out = outFd >= 0 ? ::fdopen (outFd, "w") : nullptr;
    if (out == nullptr)
    {
        // When fdopen() fails, it does not take over the descriptor, so it must be closed here.
        // Once it succeeds, the later fclose() closes both.
        if (outFd >= 0)
            ::close (outFd);
        sorvik_output_infof (o, "Failed to create the file %s\n", o->hex_file);
        return -1;
    }

    // Export state carried in the context from one region to the next. It is reset once per file,
    // not per region, so the second export continues from where the first ended.
    context->last_written_address = 0;
    bool ok = true;
    if (o->read_flash)
        ok = export_region (context, out, &d->regions[0]) == 0;
    if (ok && o->read_boot_flash)
        ok = export_region (context, out, &d->regions[1]) == 0;
    // The end-of-file record is written once, after the last region, and only if all exports
    // worked. A broken file thus lacks its terminator.
    if (ok)
    {
        hex_line end {};
        hex_line_set_eof (&end, 0);
        hex_line_construct (&end);
        ok = std::fputs (end.text, out) >= 0;
        if (! ok)
            sorvik_output_info (o, "failed to write\n");
    }
    // Output is buffered, so a full disk may show up only at fclose(). The call stands first in
    // the condition so that the file is closed even after an earlier error; testing ok second
    // avoids a repeated message.
    if (std::fclose (out) != 0 && ok)
    {
        sorvik_output_info (o, "failed to write\n");
        ok = false;
    }

    // A file that could not be written whole is a failed read-back.
    if (! ok)
        return -1;

    sorvik_output_info (o, "HEX file successfully exported\n");
    return 0;
}

// Runs one binary-mode session: select the device, validate, load the HEX file for a write, reset,
// connect, greet the boot loader, then write or read. Everything that can be checked offline is
// settled before the port is touched.
static int binaryWrite (sorvik_options* o)
{
    Call call (o);
    auto* context = &call.context;
    int result = -1;

    sorvik_fire_event (o, SORVIK_EVENT_BEGIN, true);
    sorvik_init_device_db (&context->db);

    // The steps sit in a lambda so that each early return lands at the shared cleanup below
    // instead of leaving the function.
    auto run = [&]() -> int
    {
        if (o->device == nullptr)
        {
            sorvik_output_info (o, "A device must be specified\n");
            return -1;
        }
        if (! sorvik_select_device (context, o->device))
        {
            sorvik_output_infof (o, "Unknown device: %s\n", o->device);
            return -1;
        }

        // Has to precede validateOptions(), which looks at the row size of region 0.
        if (! o->check_boot_loader)
            sorvik_compute_geometry (context);

        bool failAtOnce = false;
        if (! validateOptions (context, failAtOnce) || failAtOnce)
            return -1;

        if (! o->check_boot_loader)
        {
            if (sorvik_alloc_images (context) != 0)
                return -1;

            const bool writes = o->write_flash || o->write_boot_flash || o->write_eeprom || o->write_configs;
            if (writes)
            {
                if (loadHexFile (call) != 0)
                    return -1;

                // Encrypted data cannot be altered on its way to the device, so options that would
                // change the image are refused. All four are tested before returning, so each
                // conflict is reported.
                if (context->encryption.present)
                {
                    bool bad = false;
                    auto refuse = [&] (bool set, const char* text)
                    {
                        if (set)
                        {
                            sorvik_output_info (o, text);
                            bad = true;
                        }
                    };
                    refuse (o->add_crc, "Invalid settings for encrypted hex files: add CRC");
                    refuse (o->dont_write_empty_pages, "Invalid settings for encrypted hex files: dont write empty pages");
                    refuse (o->dont_move_app_vector, "Invalid settings for encrypted hex files: dont move application vector");
                    refuse (o->dont_set_reset_vector, "Invalid settings for encrypted hex files: dont set reset/bl vector");
                    if (bad)
                        return -1;
                }

                auto* d = context->device;
                // Regions for which the file holds no pages are dropped from the request. If both
                // writes are asked for and only region 0 has pages, write_boot_flash becomes 0 and
                // only region 0 is written.
                if (o->write_flash && d->regions[0].used_pages == 0)
                {
                    sorvik_output_infof (o, "There is no %s data to write\n", d->regions[0].name);
                    o->write_flash = 0;
                }
                if (o->write_boot_flash && d->regions[1].used_pages == 0)
                {
                    sorvik_output_infof (o, "There is no %s data to write\n", d->regions[1].name);
                    o->write_boot_flash = 0;
                }
                if (o->write_eeprom)
                {
                    sorvik_output_info (o, "There are no eeprom words to write\n");
                    o->write_eeprom = 0;
                }
                if (o->write_configs)
                {
                    sorvik_output_info (o, "There are no configuration words to write\n");
                    o->write_configs = 0;
                }
            }

            // Counted again because the steps above may have cleared flags. A run that asked only
            // for write_flash, with a file that has no pages for region 0, ends here before any
            // reset.
            const bool anyLeft = o->write_flash || o->write_boot_flash || o->read_flash || o->read_boot_flash;
            if (! anyLeft)
            {
                sorvik_output_info (o, "There is nothing to do, specify an operation\n");
                return -1;
            }
        }

        if ((o->reset_command != nullptr || o->reset_by_dtr || o->reset_by_rts) && resetTarget (call) != 0)
            return -1;

        // A null name means the caller passed an open port_fd, since validation demands one of the
        // two.
        if (o->port_name != nullptr)
        {
            if (port_connect (context, o->baud_rate) != 0)
            {
                sorvik_fire_event (o, SORVIK_EVENT_PORT_OPENED, false);
                return -1;
            }
            sorvik_fire_event (o, SORVIK_EVENT_PORT_OPENED, true);
        }

        if (o->auto_baud && send_auto_baud (context) != 0)
        {
            sorvik_fire_event (o, SORVIK_EVENT_CONTACTED, false);
            return -1;
        }

        // The reply fills context->bl, which the device check below and all the comparisons in
        // writeOperations() read. Auto baud, when selected, has to come first.
        if (send_hello_get_bl_properties (context) != 0)
        {
            sorvik_fire_event (o, SORVIK_EVENT_CONTACTED, false);
            return -1;
        }

        // A HEX file is laid out for one device, so a differing ID ends the session before any
        // data or password is sent.
        const auto expected = context->device->id;
        if (context->bl.device_id != expected)
        {
            sorvik_output_infof (o, "Wrong device found: %d (0x%x), expected %d (0x%x)\n", context->bl.device_id,
                                 context->bl.device_id, expected, expected);
            sorvik_fire_event (o, SORVIK_EVENT_WRONG_DEVICE, false);
            return -1;
        }

        // For a check, an answer with the expected device ID is the whole result. No images were
        // allocated, so it must not go on to the transfers.
        if (o->check_boot_loader)
            return 0;

        if (o->write_flash || o->write_boot_flash)
            return writeOperations (call);
        return readOperations (call);
    };

    result = run();

    // Reached on success and on every failure, including those before images were allocated or a
    // port was opened. The END event comes last, when these resources have been given back.
    sorvik_free_images (context);
    port_disconnect (context);
    sorvik_fire_event (o, SORVIK_EVENT_END, result == 0);
    return result;
}

// Entry point for a transfer. Returns 0 on success and -1 for a null record or an unknown or unset
// loader type; otherwise the result is that of the chosen engine.
int sorvik_write (sorvik_options* options)
{
    if (options == nullptr)
        return -1;

    switch (options->boot_loader_type)
    {
        case SORVIK_BOOT_LOADER_BINARY:
            return binaryWrite (options);

        case SORVIK_BOOT_LOADER_TEXT:
            // The text loader receives the options as the caller left them; the validation and
            // device selection in binaryWrite() are not applied on this path.
            return sorvik_hex_loader_write (options);

        case SORVIK_BOOT_LOADER_NONE:
            sorvik_output_info (options, "Boot loader not specified.\n");
            return -1;

        default:
            sorvik_output_info (options, "Unknown boot loader type specified.\n");
            return -1;
    }
}
