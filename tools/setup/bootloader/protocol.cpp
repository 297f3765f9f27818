/*
 * Speaks the binary boot loader protocol: it makes contact, sends the password and the IV counter,
 * and writes or reads flash regions. packet_init starts a packet, packet_append adds data to it,
 * and packet_send transmits it, repeats it when the device asks and waits for the closing status
 * byte. send_auto_baud and send_hello_get_bl_properties work with single bytes instead of packets,
 * and the hello stores what the device reports in the context. The context's options supply the
 * port, the timeouts and the output. The reset command parser at the end stands apart and only
 * turns text into bytes.
 */
#include "tools/setup/bootloader/protocol.h"
#include "tools/setup/bootloader/hex_record.h"

#include <algorithm>

#include <cstring>
#include <string>

#include <poll.h>

//==============================================================================
// Packets

static void finishPacket (sorvik_packet* p)
{
    // On the wire come three address bytes, high byte first, then the command, the count, the data
    // and the checksum. The length field is the data size plus one, hence the minus one in the
    // next step. Only the low eight bits of the count are sent.
    p->wire[4] = (uint8_t) (p->count & 0xFF);
    p->wire_length = (uint16_t) (6 + (p->length - 1));
    // The sum leaves out the last byte, which is the checksum's own place. A sum of 0x134 gives
    // 0xCC, which brings the whole packet to a multiple of 256.
    uint32_t sum = 0;
    for (uint32_t i = 0; i + 1 < p->wire_length; ++i)
        sum += p->wire[i];
    p->checksum = (uint8_t) (0x100 - (sum & 0xFF));
    p->wire[p->wire_length - 1] = p->checksum;
}

// Leaves a complete packet even without data: its count is 1 and it takes six bytes. With 64 data
// bytes and a divisor of 4 the length is 65, the count 17 and the wire length 70. The data pointer
// is not used when data_size is 0.
int packet_init (sorvik_context* context, sorvik_packet* packet, uint32_t address, uint32_t command,
                 uint32_t data_size, uint16_t divisor, const uint8_t* data)
{
    // Zero is tested first because the remainder by zero is undefined. The data must fill whole
    // units, since the device is told a number of units and not of bytes.
    if (divisor == 0 || data_size % divisor != 0)
    {
        sorvik_output_infof (context->options, "data_size (%u) %% data_size_divisor (%u) > 0\n", data_size, (unsigned) divisor);
        return -1;
    }

    packet->address = address;
    packet->command = command;
    packet->divisor = divisor;
    packet->length = 1;
    packet->count = 1;
    packet->wire[0] = (uint8_t) (address >> 16);
    packet->wire[1] = (uint8_t) (address >> 8);
    packet->wire[2] = (uint8_t) address;
    packet->wire[3] = (uint8_t) command;
    finishPacket (packet);

    if (data_size == 0)
        return 0;
    return packet_append (context, packet, data, data_size, data_size / divisor);
}

// Adds data behind what the packet already holds. The caller says by how many units the count
// grows, which need not follow from the size. A packet that would become too long is refused
// before anything in it has changed.
int packet_append (sorvik_context* context, sorvik_packet* packet, const uint8_t* data, uint32_t size, uint32_t units)
{
    const uint32_t wanted = 6u + (packet->length - 1u) + size;
    if (wanted > SORVIK_PACKET_MAX)
    {
        sorvik_output_infof (context->options, "Packet buffer not big enough: %u / %u\n", (unsigned) SORVIK_PACKET_MAX, wanted);
        return -1;
    }

    // The new bytes start where the old checksum stood; finishPacket then writes a new one behind
    // them.
    std::memcpy (packet->wire + 5 + (packet->length - 1), data, size);
    packet->length = (uint16_t) (packet->length + size);
    packet->count = (uint16_t) (packet->count + units);
    finishPacket (packet);
    return 0;
}

// The number of data bytes that make up one unit of the packet count. While no device is known it
// is 4.
uint16_t sorvik_data_divisor (sorvik_context* context)
{
    return context->device != nullptr && context->device->family->f_type == SORVIK_FAMILY_PIC32MZ ? 16 : 4;
}

static int readBytes (sorvik_context* context, uint8_t* buffer, uint32_t count, uint32_t timeout)
{
    return sorvik_comm_read (context, context->options->port_fd, buffer, count, timeout);
}

// Returns -1 so that a caller can report, fire the event and leave in one statement.
static int failWith (sorvik_context* context, const char* text, int event)
{
    sorvik_output_info (context->options, text);
    sorvik_fire_event (context->options, event, false);
    return -1;
}

// Returns 0 only after the device has answered 'K'. With a nonzero reply_length exactly that many
// data bytes must arrive ahead of the status byte, and reply_data must have room for them.
int packet_send (sorvik_context* context, sorvik_packet* packet, uint8_t* reply_data, uint32_t reply_length)
{
    auto* options = context->options;
    // Checksum and verification failures share this counter. Two repeats are allowed, so a packet
    // goes out at most three times.
    int resends = 0;

    for (;;)
    {
        const size_t sent = sorvik_comm_send (context, options->port_fd, options->pic_id, options->dlc, options->frame_flags,
                                              packet->wire, packet->wire_length);
        // A partly sent packet is not completed or repeated; it ends the call.
        if (sent < packet->wire_length)
            return failWith (context, "failed to send packet\n", SORVIK_EVENT_SEND_FAILED);

        if (reply_length > 0)
        {
            const int got = readBytes (context, reply_data, reply_length, options->read_timeout);
            if (got != (int) reply_length)
            {
                // A device that does not know the command sends a lone 'U' where the data should
                // be. That is told apart from a plain timeout only when more than one byte was
                // expected, as a single 'U' could otherwise be the data itself.
                if (reply_length > 1 && got == 1 && reply_data[0] == 'U')
                    return failWith (context, "operation is not supported\n", SORVIK_EVENT_UNKNOWN_COMMAND);

                sorvik_output_infof (options, "Reply timed out, got %d bytes, expected %u\n", got < 0 ? 0 : got, reply_length);
                sorvik_fire_event (options, SORVIK_EVENT_TIMEOUT, false);
                return -1;
            }
        }

        bool resend = false;
        // Reads status bytes until one settles the packet. 'K' and the error codes return, 'N' and
        // 'V' leave the loop to send again, and 'D' stays in it because the real status is still
        // to come after the debug block.
        while (! resend)
        {
            uint8_t status = 0;
            if (readBytes (context, &status, 1, options->read_timeout) != 1)
                return failWith (context, "Response timed out\n", SORVIK_EVENT_TIMEOUT);

            switch (status)
            {
                case 'K':
                    if (resends > 0)
                        sorvik_output_info (options, "Retry was successful\n");
                    return 0;

                case 'N':
                case 'V':
                {
                    const bool checksum = status == 'N';
                    if (resends >= 2)
                        return failWith (context, checksum ? "Checksum error, aborting\n" : "Verification failed, aborting\n",
                                         checksum ? SORVIK_EVENT_CHECKSUM_FAILED : SORVIK_EVENT_VERIFY_FAILED);
                    sorvik_output_info (options, checksum ? "Checksum error, trying again\n" : "Verification failed, trying again\n");
                    ++resends;
                    // The outer loop now sends the same wire bytes again. If reply data is
                    // expected, it is read again too and overwrites reply_data from the start.
                    resend = true;
                    break;
                }

                case 'D':
                {
                    uint8_t length = 0;
                    if (readBytes (context, &length, 1, options->read_timeout) != 1)
                        return failWith (context, "Debug header timed out, aborting\n", SORVIK_EVENT_TIMEOUT);

                    // The length byte is at most 255, so the block fits. A length of 0 skips the
                    // read and still passes the comparison below.
                    uint8_t debug[256];
                    const int got = length > 0 ? readBytes (context, debug, length, options->read_timeout) : 0;
                    if (got != length)
                    {
                        sorvik_output_infof (options, "Debug data timed out, got %d bytes, expected %d, aborting", got < 0 ? 0 : got, length);
                        sorvik_fire_event (options, SORVIK_EVENT_TIMEOUT, false);
                        return -1;
                    }

                    sorvik_output_info (options, "Debug data (hex): ");
                    // The text goes out byte by byte, while the event gets the whole block as one
                    // string once it is complete.
                    std::string all;
                    for (int i = 0; i < length; ++i)
                    {
                        char hex[8];
                        std::snprintf (hex, sizeof (hex), "%02x ", debug[i]);
                        sorvik_output_info (options, hex);
                        all += hex;
                    }
                    sorvik_fire_event_data (options, SORVIK_EVENT_DEBUG_BLOCK, true, all.c_str());
                    sorvik_output_info (options, "\n");
                    break;
                }

                case 'I': return failWith (context, "Correct password has not been received, aborting\n", SORVIK_EVENT_BAD_PASSWORD);
                case 'M': return failWith (context, "Bad MAC value received, aborting\n", SORVIK_EVENT_BAD_MAC);
                case 'P': return failWith (context, "Boot loader protection tripped, aborting\n", SORVIK_EVENT_PROTECTION);
                case 'S': return failWith (context, "Bad data length received, aborting\n", SORVIK_EVENT_BAD_LENGTH);
                case 'U': return failWith (context, "Unknown command, aborting\n", SORVIK_EVENT_UNKNOWN_COMMAND);

                default:
                    sorvik_output_infof (options, "Unknown response: 0x%02x\n", status);
                    sorvik_fire_event (options, SORVIK_EVENT_UNKNOWN_RESPONSE, false);
                    return -1;
            }
        }
    }
}

//==============================================================================
// Contact

/** Waits up to `ms` for something to read (a wait in poll, not a sleep). */
static void waitForInput (sorvik_context* context, uint32_t ms)
{
    // Only the UART transport waits in poll and wakes up early. With any other transport the full
    // time passes, and input that came meanwhile is noticed afterwards.
    if (context->options->comm_type != SORVIK_COMM_UART)
    {
        sorvik_sleep_ms (ms);
        return;
    }
    pollfd p { context->options->port_fd, POLLIN, 0 };
    if (::poll (&p, 1, (int) ms) > 0 && (p.revents & POLLIN) == 0)
        sorvik_sleep_ms (ms);   // hung up: nothing will come, but the caller's deadline still runs
}

// Returns 0 once the device answers the single synchronization byte with 'K'. Null bytes are
// skipped, any other byte fails at once, and silence fails when read_timeout has passed.
int send_auto_baud (sorvik_context* context)
{
    auto* options = context->options;
    sorvik_output_info (options, "Sending auto baud rate synchronization character...");
    const uint8_t sync = SORVIK_AUTO_BAUD;
    if (sorvik_comm_send (context, options->port_fd, options->pic_id, options->dlc, options->frame_flags, &sync, 1) != 1)
    {
        sorvik_output_info (options, "Failed to send auto baud rate synchronization character\n");
        return -1;
    }

    sorvik_time start;
    sorvik_get_time (context, &start);
    while (sorvik_get_time_diff_ms (context, &start) <= options->read_timeout)
    {
        if (! sorvik_comm_data_available (context, options->port_fd))
        {
            const uint32_t elapsed = sorvik_get_time_diff_ms (context, &start);
            // The loop still runs when the elapsed time equals the timeout, so one millisecond is
            // added to get past it: with a timeout of 500 and 200 elapsed it waits 301. The clock
            // is read again here and may already be past the limit, in which case the wait is 1
            // instead of a wrapped difference.
            waitForInput (context, elapsed < options->read_timeout ? options->read_timeout - elapsed + 1 : 1);
            continue;
        }

        uint8_t byte = 0;
        // A failed read is not an error yet; the loop's own deadline decides when to give up.
        if (readBytes (context, &byte, 1, options->hello_timeout) != 1)
            continue;
        if (byte == 0)
        {
            sorvik_output_info (options, "(discarded null byte)");
            continue;
        }
        if (byte == 'K')
        {
            sorvik_output_info (options, "ok\n");
            return 0;
        }
        sorvik_output_infof (options, "invalid response: 0x%x\n", byte);
        return -1;
    }

    sorvik_output_info (options, "timed out\n");
    return -1;
}

// Repeats the hello byte until the first byte of an answer arrives, then reads the rest of the
// header, its optional parts and a closing 'K'. Returns 0 only when all of that arrived and agrees
// with the options and the HEX file's encryption settings.
int send_hello_get_bl_properties (sorvik_context* context)
{
    auto* options = context->options;
    const int fd = options->port_fd;

    // Old input has to go first, or the loop below would take it for the start of the answer.
    sorvik_comm_clear (context, fd);
    sorvik_output_info (options, "Contacting boot loader");
    // Progress counts five steps for each elapsed millisecond, so a timeout of 1000 gives a range
    // up to 5000.
    uint32_t maximum = 5 * options->hello_timeout;
    sorvik_fire_event_data (options, SORVIK_EVENT_PROGRESS_BEGIN, false, &maximum);

    sorvik_time start, lastHello;
    sorvik_get_time (context, &start);
    sorvik_time_clear (&lastHello);
    bool firstHello = true;
    uint32_t progress = 0;
    uint8_t reply[8] = {};

    for (;;)
    {
        // lastHello holds no real time before the first hello, so the flag and not the clock
        // triggers that one.
        if (firstHello || sorvik_get_time_diff_ms (context, &lastHello) > options->hello_interval)
        {
            const uint8_t hello = SORVIK_CMD_HELLO;
            // A failed send is only shown. The next attempt follows after the usual interval,
            // until the deadline ends the loop.
            const bool sent = sorvik_comm_send (context, fd, options->pic_id, options->dlc, options->frame_flags, &hello, 1) == 1;
            sorvik_output_info (options, sent ? "." : "failed to send hello command ");
            sorvik_get_time (context, &lastHello);
            firstHello = false;
        }

        // A hung-up port reads as available but brings nothing: the deadline below still holds.
        bool gotByte = false;
        if (sorvik_comm_data_available (context, fd) && readBytes (context, reply, 1, options->hello_timeout) == 1)
        {
            // The first nonzero byte is the start of the header and stays in reply[0]; the
            // remaining bytes are read after the loop.
            if (reply[0] != 0)
                break;
            sorvik_output_info (options, "(discarded null byte)");
            gotByte = true;
        }

        // Measured from the start of the contact, so neither repeated hellos nor discarded null
        // bytes extend the deadline.
        const uint32_t elapsed = sorvik_get_time_diff_ms (context, &start);
        if (elapsed > options->hello_timeout)
        {
            sorvik_fire_event_data (options, SORVIK_EVENT_PROGRESS, true, &maximum);
            sorvik_output_info (options, "timed out\n");
            return -1;
        }

        if (5 * elapsed > progress)
        {
            progress = 5 * elapsed;
            sorvik_fire_event_data (options, SORVIK_EVENT_PROGRESS, true, &progress);
        }

        // More bytes may already be waiting behind the null byte, so the next pass reads at once.
        if (gotByte)
            continue;

        // Wait for the reply, the next hello or the deadline, whichever comes first; the
        // progress goes on every 10 ms meanwhile.
        const uint32_t sinceHello = sorvik_get_time_diff_ms (context, &lastHello);
        // A hello is due only when more than the interval has passed, hence the added one: with an
        // interval of 50 and 20 elapsed, 31 ms remain. The 10 ms cap below then shortens that.
        uint32_t wait = options->hello_interval >= sinceHello ? options->hello_interval - sinceHello + 1 : 1;
        // The deadline check above has returned if elapsed was greater than the timeout, so this
        // subtraction cannot wrap.
        wait = std::min (wait, options->hello_timeout - elapsed + 1);
        waitForInput (context, std::min<uint32_t> (wait, 10));
    }

    const int got = readBytes (context, reply + 1, 2, options->hello_timeout);
    if (got <= 0)
    {
        sorvik_output_info (options, "timed out\n");
        sorvik_output_info (options, "No reply from the boot loader\n");
        return -1;
    }
    if (got == 1)
    {
        sorvik_output_info (options, "failed\n");
        sorvik_output_infof (options, "Invalid reply from the boot loader, expected at least 3 bytes got %d\n", got + 1);
        return -1;
    }
    sorvik_output_info (options, "ok\n");

    auto& bl = context->bl;
    // The top bits of the second and third bytes extend the device number, and their other bits
    // carry flags and the version. A header of 12 81 A3 (hex) gives the number 0x312 and version
    // 1.2.3, with both expectation flags clear.
    bl.device_id = (uint16_t) (reply[0] | ((reply[1] >> 7) & 1) << 8 | ((reply[2] >> 7) & 1) << 9);
    bl.expects_mac = (reply[1] & 0x20) != 0;
    bl.expects_encrypted = (reply[1] & 0x10) != 0;
    bl.version_major = reply[1] & 0x0F;
    bl.version_minor = (reply[2] >> 4) & 0x07;
    bl.version_revision = reply[2] & 0x0F;
    bl.region = 0;
    bool placementReported = false;

    // This bit announces a fourth header byte, which must be read now because it comes before
    // everything else that is still on its way.
    if ((reply[1] & 0x40) != 0)
    {
        if (readBytes (context, reply + 3, 1, options->hello_timeout) != 1)
        {
            sorvik_output_info (options, "Extended header timed out\n");
            return -1;
        }

        // In an error report the first and third header bytes form a 16-bit code, low byte first,
        // so the call ends before the values decoded from them are put to use.
        if ((reply[3] & 0x02) != 0)
        {
            sorvik_output_infof (options, "Firmware error: 0x%04x\n", (unsigned) (reply[0] | reply[2] << 8));
            return -1;
        }

        // The fourth byte supplies bit 10 of the device number; the lower ten bits were set above.
        bl.device_id = (uint16_t) (bl.device_id | ((reply[3] >> 3) & 1) << 10);
        bl.region = reply[3] & 0x01;
        placementReported = (reply[3] & 0x04) != 0;
    }

    sorvik_output_infof (options, "Found boot loader version %d.%d.%d\n", bl.version_major, bl.version_minor, bl.version_revision);

    if (placementReported)
    {
        if (readBytes (context, reply + 4, 4, options->hello_timeout) != 4)
        {
            sorvik_output_info (options, "Boot loader placement and size timed out\n");
            return -1;
        }
        // Both values arrive low byte first, so the bytes 00 01 give 256.
        bl.placement = (uint32_t) (reply[4] | reply[5] << 8);
        bl.size = (uint32_t) (reply[6] | reply[7] << 8);

        // Zero in the options means not specified, and the reported value is then accepted. A
        // value that was given has to match, which catches a wrong setting before anything is
        // written.
        if (options->boot_loader_placement != 0 && options->boot_loader_placement != bl.placement)
        {
            sorvik_output_info (options, "Specified boot loader placement does not match what boot loader reported, aborting\n");
            return -1;
        }
        if (options->boot_loader_size != 0 && options->boot_loader_size != bl.size)
        {
            sorvik_output_info (options, "Specified boot loader size does not match what boot loader reported, aborting\n");
            return -1;
        }
    }
    else
    {
        // The device did not report its placement, so both values must come from the options; one
        // alone is not enough.
        if (options->boot_loader_placement == 0 || options->boot_loader_size == 0)
        {
            sorvik_output_info (options, "Boot loader placement and size must be specified\n");
            return -1;
        }
        bl.placement = options->boot_loader_placement;
        bl.size = options->boot_loader_size;
    }

    if (options->verbose)
        sorvik_output_infof (options, "Boot loader placement/size: %u/%u\n", bl.placement, bl.size);

    // Settings that came with an encrypted HEX file must agree with the boot loader's placement
    // and size, whether those were reported or specified.
    if (context->encryption.present && (context->encryption.placement != bl.placement || context->encryption.size != bl.size))
    {
        sorvik_output_infof (options, "Hex file encryption settings, placement=%u, size=%u does not match boot loader properties (%u / %u), .\n",
                             (unsigned) context->encryption.placement, (unsigned) context->encryption.size, bl.placement, bl.size);
        return -1;
    }

    // The properties are already in the context when this event fires, but the closing 'K' has not
    // been read yet. A listener can therefore see this event and still get a failed contact;
    // SORVIK_EVENT_CONTACTED marks success.
    sorvik_fire_event (options, SORVIK_EVENT_PROPERTIES, true);

    uint8_t ack = 0;
    if (readBytes (context, &ack, 1, options->hello_timeout) != 1)
    {
        sorvik_output_info (options, "Boot loader reply timed out\n");
        return -1;
    }
    if (ack != 'K')
    {
        sorvik_output_infof (options, "Invalid reply from the boot loader, expected 0x%02x, got 0x%02x\n", 0x4B, ack);
        return -1;
    }

    sorvik_fire_event (options, SORVIK_EVENT_CONTACTED, true);
    return 0;
}

int send_password (sorvik_context* context)
{
    auto* options = context->options;
    sorvik_packet packet;
    // The terminating zero is sent as part of the password: "abc" makes four data bytes and, with
    // one byte to a unit, a count of 5. The password must not be null here.
    const auto length = (uint32_t) std::strlen (options->password) + 1;

    sorvik_output_info (options, "Sending password...");
    if (packet_init (context, &packet, 0, SORVIK_CMD_PASSWORD, 0, 1, nullptr) != 0
        || packet_append (context, &packet, (const uint8_t*) options->password, length, length) != 0
        || packet_send (context, &packet, nullptr, 0) != 0)
        return -1;

    sorvik_output_info (options, "ok\n");
    return 0;
}

int send_iv_counter (sorvik_context* context)
{
    sorvik_packet packet;
    // Copied into a local variable so that packet_init can take its address as one byte of data.
    const uint8_t counter = context->encryption.iv_counter;
    sorvik_output_info (context->options, "Sending IV counter...");
    if (packet_init (context, &packet, 0, SORVIK_CMD_IV_COUNTER, 1, 1, &counter) != 0 || packet_send (context, &packet, nullptr, 0) != 0)
        return -1;
    sorvik_output_info (context->options, "ok\n");
    return 0;
}

//==============================================================================
// Regions

int write_region (sorvik_context* context, unsigned region_index)
{
    // The device must be set in the context before this call, as its regions hold the image, the
    // page map and the geometry used here.
    auto* options = context->options;
    auto& r = context->device->regions[region_index];
    const uint16_t divisor = sorvik_data_divisor (context);
    // A row's MAC adds this many units to the packet count. When the divisor does not divide the
    // MAC size evenly the value is 0, and the MAC bytes are sent without being counted.
    const uint32_t macUnits = SORVIK_MAC_BYTES % divisor == 0 ? SORVIK_MAC_BYTES / divisor : 0;

    // Only marked pages are erased and written, so they alone set the range of the progress.
    uint32_t used = sorvik_count_used_pages (&r);
    sorvik_fire_event_data (options, SORVIK_EVENT_PROGRESS_BEGIN, true, &used);
    sorvik_output_infof (options, options->verbose ? "Writing %s...\n" : "Writing %s", r.name);

    uint32_t written = 0;
    sorvik_packet packet;

    for (uint32_t page = 0; page < r.pages; ++page)
    {
        if (r.page_map[page] == 0)
            continue;

        // Between pages only: a page once begun is finished, so that a cancelled write
        // never leaves a page erased but unwritten.
        if (options->cancel != nullptr && options->cancel->load())
        {
            sorvik_output_info (options, "cancelled\n");
            sorvik_fire_event (options, SORVIK_EVENT_PAGE_WRITTEN, false);
            return -1;
        }

        const uint32_t pageAddress = r.start + page * r.page_size_units;
        if (options->verbose)
            sorvik_output_infof (options, "Erasing page %u @ 0x%04x...", page, pageAddress);
        // An erase packet carries no data, only the page address. Erasing must come before the
        // rows of the page are written.
        if (packet_init (context, &packet, pageAddress, SORVIK_CMD_ERASE_PAGE, 0, divisor, nullptr) != 0
            || packet_send (context, &packet, nullptr, 0) != 0)
        {
            sorvik_fire_event (options, SORVIK_EVENT_PAGE_WRITTEN, false);
            return -1;
        }
        sorvik_output_info (options, options->verbose ? "ok\n" : ",");

        for (uint32_t row = 0; row < r.rows_per_page; ++row)
        {
            // Rows are numbered through the whole region and not per page: with 8 rows per page,
            // row 3 of page 2 is row 19. The same index finds the row's bytes in the image and its
            // MAC.
            const uint32_t rowIndex = page * r.rows_per_page + row;
            const uint32_t rowAddress = r.start + rowIndex * r.row_size_units + (region_index == 1 ? 1 : 0);
            const uint8_t* bytes = r.image + (size_t) rowIndex * r.row_size_bytes;

            if (options->verbose)
                sorvik_output_infof (options, "Writing row %u @ 0x%04x...", rowIndex, rowAddress);

            // packet_init starts the packet afresh, so the MAC can only be appended after it. Row
            // and MAC travel in one packet under one checksum.
            bool ok = packet_init (context, &packet, rowAddress, SORVIK_CMD_WRITE_ROW, r.row_size_bytes, divisor, bytes) == 0;
            if (ok && context->has_mac)
                ok = packet_append (context, &packet, r.mac + (size_t) rowIndex * SORVIK_MAC_BYTES, SORVIK_MAC_BYTES, macUnits) == 0;
            if (! ok || packet_send (context, &packet, nullptr, 0) != 0)
            {
                // A failed row ends the whole region. The rows of this page sent before it stay
                // written, and later pages are left untouched.
                sorvik_fire_event (options, SORVIK_EVENT_PAGE_WRITTEN, false);
                return -1;
            }
            sorvik_output_info (options, options->verbose ? "ok\n" : ".");
        }

        // Counted after the last row, so the progress shows finished pages only.
        ++written;
        sorvik_fire_event (options, SORVIK_EVENT_PAGE_WRITTEN, true);
        sorvik_fire_event_data (options, SORVIK_EVENT_PROGRESS, true, &written);
    }

    sorvik_output_info (options, options->verbose ? "Flash was successfully written\n" : "ok\n");
    return 0;
}

int read_region (sorvik_context* context, unsigned region_index)
{
    // Fills the region's image from the device. Unlike the write it visits every page and ignores
    // the page map, so the image must have room for the whole region.
    auto* options = context->options;
    auto& r = context->device->regions[region_index];
    const uint16_t divisor = sorvik_data_divisor (context);
    sorvik_output_infof (options, options->verbose ? "Reading %s...\n" : "Reading %s...", r.name);

    sorvik_packet packet;
    for (uint32_t page = 0; page < r.pages; ++page)
    {
        for (uint32_t row = 0; row < r.rows_per_page; ++row)
        {
            const uint32_t rowIndex = page * r.rows_per_page + row;
            const uint32_t rowAddress = r.start + rowIndex * r.row_size_units;
            if (options->verbose)
                sorvik_output_infof (options, "Reading row %u @ 0x%04x...", rowIndex, rowAddress);

            // The row data goes straight into its place in the image. If the packet is repeated,
            // the same bytes are simply overwritten; after a failure the rows read before it
            // remain in the image.
            if (packet_init (context, &packet, rowAddress, SORVIK_CMD_READ_ROW, 0, divisor, nullptr) != 0
                || packet_send (context, &packet, r.image + (size_t) rowIndex * r.row_size_bytes, r.row_size_bytes) != 0)
            {
                sorvik_fire_event (options, SORVIK_EVENT_PAGE_READ, false);
                return -1;
            }
            sorvik_output_info (options, options->verbose ? "ok\n" : ".");
        }
        sorvik_fire_event (options, SORVIK_EVENT_PAGE_READ, true);
    }

    sorvik_output_info (options, options->verbose ? "Flash was successfully read\n" : "ok\n");
    return 0;
}

//==============================================================================
// Reset command

int sorvik_parse_reset_command (const char* text, uint8_t* bytes)
{
    // Turns text into bytes and returns their number, or -1 for malformed text. Quoted parts are
    // taken character by character and the rest as hex digits: 'AB';0D;A gives the four bytes 41
    // 42 0D 0A. Empty text gives 0.
    int count = 0;
    bool quoted = false;

    auto put = [&] (uint8_t b)
    {
        // At most 255 bytes are stored, so the caller's array needs room for that many. One more
        // makes the whole command fail instead of being cut.
        if (count >= 255)
            return false;
        bytes[count++] = b;
        return true;
    };

    for (size_t i = 0; text[i] != 0;)
    {
        const char c = text[i];
        // Either quote character opens or closes a quoted part, so neither can appear as data
        // inside one.
        if (c == '\'' || c == '"')
        {
            quoted = ! quoted;
            ++i;
            continue;
        }

        if (quoted)
        {
            if (! put ((uint8_t) c))
                return -1;
            ++i;
            continue;
        }

        // Separators are optional between two-digit bytes and may be repeated, since each is just
        // skipped.
        if (c == ';')
        {
            ++i;
            continue;
        }

        if (! is_valid_hex_char (c))
            return -1;

        // Digits are paired from the left, so "123" becomes 12 and 03. Looking one character ahead
        // stays inside the string, because the current character is not the terminating zero.
        if (is_valid_hex_char (text[i + 1]))
        {
            if (! put ((uint8_t) (hex_nibble_char_to_int (c) << 4 | hex_nibble_char_to_int (text[i + 1]))))
                return -1;
            i += 2;
            continue;
        }

        // A single digit is a byte only before a separator or the end.
        if (text[i + 1] != ';' && text[i + 1] != 0)
            return -1;
        if (! put (hex_nibble_char_to_int (c)))
            return -1;
        ++i;
    }

    // Text that ends inside a quoted part is refused, even though its bytes have already been
    // stored.
    return quoted ? -1 : count;
}
