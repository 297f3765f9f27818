/*
 * Checks how Intel HEX text becomes a flash image, how that image is prepared to live beside a
 * boot loader, and how it is written back out as HEX. A test builds its input from record, ela and
 * eof, feeds it to Image::load, and then reads page maps, image bytes, MACs and the messages held
 * by the recorder. Image owns the context and its buffers, and the context works on the recorder's
 * options, so a test may switch options on after construction. The boot loader's place must be set
 * before the vector address is asked for or the image is prepared. The CRC and export tests also
 * run python3, srec_cat and objcopy as child processes to compare against independent
 * implementations.
 */
#include "support/BootLoaderTestSupport.h"
#include "support/ChildProcess.h"
#include "tools/setup/bootloader/hex_record.h"
#include "tools/setup/bootloader/sorvik_context.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

using vorlet::test::ChildProcess;
using vorlet::test::SorvikRecorder;

namespace
{
    /** A HEX record line for `data` at the 16-bit `address`. */
    std::string record (uint32_t address, uint32_t type, const std::vector<uint8_t>& data)
    {
        hex_line line {};
        line.start_code = ':';
        line.address = address;
        line.type = type;
        // The count is cut to 8 bits and the copy below has no bound of its own, so callers keep
        // the data short; the longest here is 32 bytes.
        line.byte_count = (uint8_t) data.size();
        std::memcpy (line.data, data.data(), data.size());
        hex_line_construct (&line);
        return line.text;
    }

    // Takes the full 32-bit address of a 64 KB block; the records after it add their 16-bit
    // address to it. ela (0x1D070000) followed by a record at 0x7FF8 places data at 0x1D077FF8.
    std::string ela (uint32_t address)
    {
        hex_line line {};
        hex_line_set_ext_lin_addr (&line, address);
        hex_line_construct (&line);
        return line.text;
    }

    // Kept apart from record() so that a test can join several pieces and close them once.
    // Exported text does not contain it, so it must be appended before such text is read back.
    const std::string eof = ":00000001FF\n";

    /** One device's images with a recording callback. */
    struct Image
    {
        // Order matters: the device must be chosen before its geometry can be computed, and the
        // geometry comes before the buffers that depend on it. With an unknown device both flags
        // stay false and context.device must not be used, so tests check selected or allocated
        // first.
        explicit Image (const char* device)
        {
            sorvik_context_init (&context, &recorder.options);
            sorvik_init_device_db (&context.db);
            selected = sorvik_select_device (&context, device);
            if (selected)
            {
                sorvik_compute_geometry (&context);
                allocated = sorvik_alloc_images (&context) == 0;
            }
        }

        // Also runs for an unknown device, where no images were allocated.
        ~Image() { sorvik_free_images (&context); }

        int load (const std::string& hex)
        {
            // The stream reads straight from the string's own buffer, so the string has to outlive
            // it. The const_cast is sound because mode "r" never writes to the buffer.
            FILE* f = ::fmemopen (const_cast<char*> (hex.data()), hex.size(), "r");
            const int result = sorvik_load_hex (&context, f);
            std::fclose (f);
            return result;
        }

        // Region is an index into the device's regions, 0 for main and 1 for boot flash. Placement
        // counts pages back from the region's end: with 32 pages, placement 2 starts at page 30
        // and placement 32 at page 0.
        void bootLoader (uint8_t region, uint32_t placement, uint32_t size)
        {
            context.bl.region = region;
            context.bl.placement = placement;
            context.bl.size = size;
        }

        // Joins the export of the device's regions in index order. A failing region is reported
        // with EXPECT because ASSERT returns void and cannot be used in a function that returns a
        // string.
        std::string exported()
        {
            char* text = nullptr;
            size_t length = 0;
            FILE* out = ::open_memstream (&text, &length);
            for (unsigned i = 0; i < context.device->regions_used; ++i)
                EXPECT_EQ (0, export_region (&context, out, &context.device->regions[i]));
            // open_memstream settles text and length only on a flush or close, so the stream is
            // closed before they are read. The buffer then belongs to the caller and is released
            // with free.
            std::fclose (out);
            std::string result (text, length);
            std::free (text);
            return result;
        }

        sorvik_region& main() { return context.device->regions[0]; }
        sorvik_region& boot() { return context.device->regions[1]; }
        // Gives a pointer into the image buffer for a device address. Boot flash lies above main
        // flash, so one comparison picks the region; there is no range check, and the address must
        // lie inside one of the two.
        uint8_t* at (uint32_t address)
        {
            auto& r = address >= boot().start ? boot() : main();
            return r.image + address_to_offset (&context, &r, address);
        }

        // Declared before context, so it is built first and destroyed last: context refers to the
        // options inside it. For the same reason an Image should not be copied.
        SorvikRecorder recorder;
        sorvik_context context;
        bool selected = false;
        bool allocated = false;
    };

    // The process id keeps test processes that run at the same time apart; within one process the
    // names must differ. Callers delete the files themselves.
    std::string tempPath (const char* name)
    {
        return std::string (::testing::TempDir()) + "/" + std::to_string (::getpid()) + "_" + name;
    }

    // A file that cannot be opened gives an empty vector, so callers check the size to notice a
    // tool that produced nothing.
    std::vector<uint8_t> readFile (const std::string& path)
    {
        std::ifstream in (path, std::ios::binary);
        return std::vector<uint8_t> ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    }

    // The stream closes on return, so the contents are on file before a child process is started
    // to read them.
    void writeFile (const std::string& path, const void* data, size_t size)
    {
        std::ofstream out (path, std::ios::binary);
        out.write ((const char*) data, (std::streamsize) size);
    }
}

//==============================================================================
TEST (FlashImage, DeviceTableAndGeometry)
{
    Image mx ("PIC32MX470F512L");
    ASSERT_TRUE (mx.selected);
    EXPECT_EQ (696, mx.context.device->id);
    EXPECT_STREQ ("Main flash", mx.main().name);
    EXPECT_STREQ ("Boot flash", mx.boot().name);
    EXPECT_EQ (2, mx.context.device->regions_used);
    // 8 rows of 512 bytes make a 4096-byte page, and 128 such pages make 512 KB.
    EXPECT_EQ (128u, mx.main().pages);
    EXPECT_EQ (3u, mx.boot().pages);
    EXPECT_EQ (512u, mx.main().row_size_bytes);
    EXPECT_EQ (8, mx.main().rows_per_page);
    EXPECT_EQ (12, mx.context.device->family->f_app_vector_bytes);

    Image mz ("PIC32MZ0512EFE064");
    ASSERT_TRUE (mz.selected);
    EXPECT_EQ (843, mz.context.device->id);
    EXPECT_STREQ ("Boot flash 1", mz.boot().name);
    EXPECT_EQ (32u, mz.main().pages);
    EXPECT_EQ (16384, mz.main().page_size_bytes);
    EXPECT_EQ (2048u, mz.main().row_size_bytes);
    EXPECT_EQ (256u, mz.main().rows);
    EXPECT_EQ (5u, mz.boot().pages);
    // The end is exclusive: 32 pages of 16384 bytes are 0x80000 bytes from 0x1D000000. The same
    // size divided by 2048-byte rows gives the 256 rows above.
    EXPECT_EQ (0x1D080000u, mz.main().end);
    EXPECT_EQ (2u, get_configs_location (&mz.context));
    // Boot flash has 5 pages of 0x4000 bytes, so it ends at 0x1FC14000, and the configuration
    // words start 48 bytes below that end.
    EXPECT_EQ (0x1FC14000u - 12 * 4, get_configs_start_addr (&mz.context));

    Image big ("PIC32MZ2048EFG124");
    ASSERT_TRUE (big.selected);
    EXPECT_EQ (882, big.context.device->id);
    EXPECT_EQ (128u, big.main().pages);

    Image none ("PIC32MZ9999");
    EXPECT_FALSE (none.selected);
}

TEST (FlashImage, CrcIsJamCrc)
{
    sorvik_init();
    const char* check = "123456789";
    uint32_t crc;
    sorvik_crc_begin (&crc);
    sorvik_crc_update2 (&crc, (const uint8_t*) check, 0, 9);
    // The usual CRC-32 check value for these nine digits is 0xCBF43926; without the final
    // inversion it is 0x340BC6D9.
    EXPECT_EQ (0x340BC6D9u, sorvik_crc_get (&crc));

    // Random buffers against python's zlib (crc32 with the final inversion undone).
    std::mt19937 random (7);
    std::vector<std::vector<uint8_t>> buffers;
    // The first three entries are the program, its switch and the script. File names follow from
    // index 3, which the args[3 + i] below relies on.
    std::vector<std::string> args { "python3", "-c",
        "import sys, zlib\nfor p in sys.argv[1:]: print(zlib.crc32(open(p, 'rb').read()) ^ 0xFFFFFFFF)" };
    for (size_t size : { 1, 17, 4096, 100000 })
    {
        std::vector<uint8_t> bytes (size);
        for (auto& b : bytes)
            b = (uint8_t) random();
        args.push_back (tempPath (("crc" + std::to_string (size) + ".bin").c_str()));
        writeFile (args.back(), bytes.data(), size);
        buffers.push_back (std::move (bytes));
    }

    // One child handles all files and prints one decimal number per line in argument order, the
    // same order as buffers.
    std::istringstream expected (ChildProcess::run (args));
    for (size_t i = 0; i < buffers.size(); ++i)
    {
        ::unlink (args[3 + i].c_str());
        unsigned long value = 0;
        expected >> value;
        sorvik_crc_begin (&crc);
        sorvik_crc_update2 (&crc, buffers[i].data(), 0, buffers[i].size());
        EXPECT_EQ (value, sorvik_crc_get (&crc)) << buffers[i].size();
    }
}

//==============================================================================
TEST (FlashImage, LoadingMarksThePagesOfEachRecord)
{
    Image mx ("PIC32MX470F512L");
    ASSERT_TRUE (mx.allocated);
    ASSERT_EQ (0, mx.load (ela (0x1FC00000) + record (0x2FF0, 0, { 1, 2, 3, 4 }) + ela (0x1D000000)
                           + record (0x1000, 0, { 9, 8, 7, 6 }) + eof));

    // Pages here are 0x1000 bytes: boot offset 0x2FF0 falls on page 2 and main offset 0x1000 on
    // page 1.
    EXPECT_EQ (1, mx.boot().used_pages);
    EXPECT_NE (0, mx.boot().page_map[2]);
    EXPECT_EQ (0, mx.boot().page_map[0]);
    EXPECT_EQ (1, mx.main().used_pages);
    EXPECT_NE (0, mx.main().page_map[1]);
    EXPECT_EQ (1, mx.at (0x1FC02FF0)[0]);
    EXPECT_EQ (6, mx.at (0x1D001003)[0]);
    // The byte just past the record still has the erased value 0xFF, although its page is marked
    // as used.
    EXPECT_EQ (0xFF, mx.at (0x1D001004)[0]);
    EXPECT_EQ ("", mx.recorder.text());

    // Extended segment addresses count in 16-byte paragraphs.
    Image seg ("PIC32MX470F512L");
    // The load still returns 0: an address outside the device is a warning, not an error.
    ASSERT_EQ (0, seg.load (record (0, 2, { 0xFC, 0x00 }) + record (0x10, 0, { 0x55 }) + eof));
    // 0xFC00 * 16 = 0xFC000: outside every region of the device.
    EXPECT_EQ ("Unknown address at line 2: 0xfc010\n", seg.recorder.text());
}

TEST (FlashImage, UnknownAddressesWarnFiveTimesThenOnce)
{
    Image mx ("PIC32MX470F512L");
    std::string hex = ela (0x1E000000);
    for (uint32_t i = 0; i < 8; ++i)
        hex += record (i * 16, 0, { 1, 2, 3, 4 });
    ASSERT_EQ (0, mx.load (hex + eof));

    EXPECT_EQ ("Unknown address at line 2: 0x1e000000\n"
               "Unknown address at line 3: 0x1e000010\n"
               "Unknown address at line 4: 0x1e000020\n"
               "Unknown address at line 5: 0x1e000030\n"
               "Unknown address at line 6: 0x1e000040\n"
               "More unknown addresses\n",
               mx.recorder.text());
    EXPECT_EQ (0, mx.main().used_pages);
}

TEST (FlashImage, RecordStraddlingARegionEndWritesOnlyInside)
{
    // The main region of this device ends at 0x1D080000; the image is exactly its size.
    Image mz ("PIC32MZ0512EFE064");
    std::vector<uint8_t> bytes (32);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = (uint8_t) (i + 1);
    ASSERT_EQ (0, mz.load (ela (0x1D070000) + record (0xFFF0, 0, bytes) + eof));

    // The record starts at 0x1D07FFF0, so 16 of its 32 bytes fit and the last byte of the region
    // gets the value 16.
    EXPECT_EQ (16, mz.at (0x1D07FFFF)[0]);
    EXPECT_NE (0, mz.main().page_map[31]);
    // The warning names the first address outside the region, not the start of the record.
    EXPECT_EQ ("Unknown address at line 2: 0x1d080000\n", mz.recorder.text());

    // And a record that starts outside and runs into a region keeps the bytes inside.
    Image mx ("PIC32MX470F512L");
    ASSERT_EQ (0, mx.load (ela (0x1CFF0000) + record (0xFFF8, 0, { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 }) + eof));
    // The record starts at 0x1CFFFFF8, eight bytes below main flash, so its ninth byte is the
    // first to land inside.
    EXPECT_EQ (9, mx.at (0x1D000000)[0]);
    EXPECT_EQ (12, mx.at (0x1D000003)[0]);
    EXPECT_NE (0, mx.main().page_map[0]);
}

TEST (FlashImage, InvalidLineStopsLoading)
{
    Image mz ("PIC32MZ0512EFE064");
    // The count says one data byte, which needs 1 + 2 + 4 + 2 + 2 + 2 = 13 characters, and the
    // line has 11. The valid records after it do not rescue the load.
    EXPECT_EQ (-1, mz.load (ela (0x1D000000) + ":0100000000\n" + record (0, 0, { 1 }) + eof));
    EXPECT_EQ ("Invalid line length in line 2: 11, expecting 13, aborting\n", mz.recorder.text());

    // A line over 198 characters arrives cut and fails the length check.
    Image longLine ("PIC32MZ0512EFE064");
    // 120 data bytes: 251 characters (hex_line_construct would cut the text).
    const auto tooLong = ":78000000" + std::string (240, '1') + "90\n";
    // The record is well formed, checksum included, so its length is the sole reason for the
    // refusal.
    EXPECT_EQ (-1, longLine.load (tooLong + eof));
    EXPECT_NE (std::string::npos, longLine.recorder.text().find ("Invalid line length in line 1: 198, expecting 251"));
}

TEST (FlashImage, EncryptionAndMacRecords)
{
    Image mz ("PIC32MZ0512EFE064");
    mz.recorder.options.verbose = 1;
    // A type 10 record gives the 8-byte MAC for the row of the data record before it, so the order
    // of the pieces matters. The two MACs follow data in different regions to show that they are
    // stored per region.
    const auto hex = "# firmware\n" + record (0, 9, { 7, 2, 0, 2, 0 }) + ela (0x1D000000) + record (0x0800, 0, { 1, 2, 3, 4 })
                     + record (0, 10, { 1, 1, 1, 1, 1, 1, 1, 1 }) + ela (0x1FC00000) + record (0x0000, 0, { 5, 6, 7, 8 })
                     + record (0, 10, { 2, 2, 2, 2, 2, 2, 2, 2 }) + eof;
    ASSERT_EQ (0, mz.load (hex)) << mz.recorder.text();

    EXPECT_TRUE (mz.context.encryption.present);
    EXPECT_EQ (7, mz.context.encryption.iv_counter);
    EXPECT_EQ (2, mz.context.encryption.placement);
    EXPECT_EQ (2, mz.context.encryption.size);
    EXPECT_TRUE (mz.context.has_mac);
    EXPECT_NE (std::string::npos, mz.recorder.text().find ("Hex file comment on line 1: # firmware\n"));
    EXPECT_NE (std::string::npos, mz.recorder.text().find ("The hex file is encrypted, IV Counter=7, placement=2, size=2\n"));

    // Row 1 of main flash (0x800 / 2048) and row 0 of boot flash keep their own values.
    EXPECT_EQ (1, mz.main().mac[1 * 8]);
    // The array holds eight bytes per row, so index 0 belongs to row 0, which had no data record
    // and stays zero.
    EXPECT_EQ (0, mz.main().mac[0]);
    EXPECT_EQ (2, mz.boot().mac[0]);
}

TEST (FlashImage, MacRecordWithoutADataRecordIsRefused)
{
    Image mz ("PIC32MZ0512EFE064");
    EXPECT_EQ (-1, mz.load (record (0, 10, { 1, 1, 1, 1, 1, 1, 1, 1 }) + eof));
    EXPECT_EQ ("MAC value without a data record before it on line 1, aborting\n", mz.recorder.text());
    EXPECT_FALSE (mz.context.has_mac);
}

TEST (FlashImage, EmptyPagesAreDropped)
{
    Image mz ("PIC32MZ0512EFE064");
    mz.recorder.options.verbose = 1;
    ASSERT_EQ (0, mz.load (ela (0x1D000000) + record (0x0000, 0, { 0xFF, 0xFF, 0xFF, 0xFF })
                           + record (0x4000, 0, { 0xFF, 0x00, 0xFF, 0xFF }) + eof));
    // Loading marks pages by the records that touch them, not by content, so the page given
    // nothing but 0xFF counts as used until the drop below looks at the bytes. A single 0x00 is
    // enough to keep page 1.
    EXPECT_EQ (2, mz.main().used_pages);
    sorvik_drop_empty_pages (&mz.context);
    EXPECT_EQ (1, mz.main().used_pages);
    EXPECT_EQ (0, mz.main().page_map[0]);
    EXPECT_NE (0, mz.main().page_map[1]);
    EXPECT_EQ ("Page 0 is empty, disabling\n", mz.recorder.text());
}

//==============================================================================
TEST (FlashImage, VectorAndCrcBelowABootLoaderInMainFlash)
{
    Image mz ("PIC32MZ0512EFE064");
    mz.recorder.options.add_crc = 1;
    mz.recorder.options.verbose = 1;
    ASSERT_EQ (0, mz.load (ela (0x1D000000) + record (0x0000, 0, { 0x10, 0x20, 0x30, 0x40 }) + eof));
    mz.bootLoader (0, 2, 2);

    // The loader starts at page 30, 0x1D000000 + 30 * 0x4000 = 0x1D078000. The 12-byte vector ends
    // right below it, and the 4-byte CRC sits below the vector at 0x1D077FF0.
    EXPECT_EQ (0x1D077FF4u, app_vector_address (&mz.context));
    ASSERT_EQ (0, sorvik_prepare_image (&mz.context)) << mz.recorder.text();

    const std::vector<uint8_t> vector (mz.at (0x1D077FF4), mz.at (0x1D077FF4) + 12);
    EXPECT_EQ ((std::vector<uint8_t> { 0x00, 0x9D, 0x04, 0x3C, 0x08, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00 }), vector);

    // CRC from the main region's start to the CRC, then over the vector.
    uint32_t crc;
    sorvik_crc_begin (&crc);
    // The range stops at the offset of the CRC, since the stored value cannot cover itself. The
    // second update carries on with the same running value from the byte after it.
    sorvik_crc_update2 (&crc, mz.main().image, 0, 0x77FF0);
    sorvik_crc_update2 (&crc, vector.data(), 0, 12);
    const uint8_t* stored = mz.at (0x1D077FF0);
    // The CRC is stored low byte first. The top byte is widened to unsigned before the shift so
    // that it cannot run into the sign bit of an int.
    EXPECT_EQ (sorvik_crc_get (&crc), (uint32_t) (stored[0] | stored[1] << 8 | stored[2] << 16 | (uint32_t) stored[3] << 24));

    // Every page up to the CRC is written, so empty ones are erased too.
    EXPECT_EQ (30, mz.main().used_pages);
    EXPECT_FALSE (sorvik_image_overwrites_boot_loader (&mz.context));

    const auto text = mz.recorder.text();
    EXPECT_NE (std::string::npos, text.find ("Boot loader address: 0x1d078000\n"));
    EXPECT_NE (std::string::npos, text.find ("Application vector address: 0x1d077ff4\n"));
    EXPECT_NE (std::string::npos, text.find ("Boot loader location [pages]: 30-31\n"));
    char expected[200];
    std::snprintf (expected, sizeof (expected),
                   "Application crc: 0x%08x, calculated from 0x1d000000 to 0x1d077ff0 and from 0x1d077ff4 to 0x1d078000, storead at 0x1d077ff0\n",
                   sorvik_crc_get (&crc));
    EXPECT_NE (std::string::npos, text.find (expected)) << text;
}

TEST (FlashImage, BootLoaderAtTheStartOfFlash)
{
    Image mz ("PIC32MZ0512EFE064");
    mz.recorder.options.add_crc = 1;
    ASSERT_EQ (0, mz.load (ela (0x1D000000) + record (0x0000, 0, { 1, 2, 3, 4 }) + record (0x8000, 0, { 5, 6, 7, 8 }) + eof));
    // Placement 32 equals the page count, so the loader takes pages 0 and 1 and the application
    // starts at page 2, 0x1D008000.
    mz.bootLoader (0, 32, 2);

    // With the loader at the bottom, the vector moves to the end of main flash: 0x1D080000 - 12.
    EXPECT_EQ (0x1D07FFF4u, app_vector_address (&mz.context));
    ASSERT_EQ (0, sorvik_prepare_image (&mz.context));
    EXPECT_EQ (0, mz.main().page_map[0]);
    // The page had no data, and marking empty pages for the CRC starts above the loader, so it
    // stays unused.
    EXPECT_EQ (0, mz.main().page_map[1]);
    EXPECT_NE (0, mz.main().page_map[2]);
    EXPECT_NE (std::string::npos, mz.recorder.text().find ("Boot loader is located at beginning of flash, disabling page 0.\n"));
    EXPECT_NE (std::string::npos, mz.recorder.text().find ("calculated from 0x1d008000 to 0x1d07fff0"));

    // With page 0 dropped nothing is left on the boot loader's pages 0-1.
    EXPECT_FALSE (sorvik_image_overwrites_boot_loader (&mz.context));
}

TEST (FlashImage, OccupiedOrMisplacedVectorAndCrcAreRefused)
{
    {
        Image mz ("PIC32MZ0512EFE064");
        // 0x1D077FF8 lies within the vector's 12 bytes, 0x1D077FF4 to 0x1D077FFF.
        ASSERT_EQ (0, mz.load (ela (0x1D070000) + record (0x7FF8, 0, { 1, 2, 3, 4 }) + eof));
        mz.bootLoader (0, 2, 2);
        EXPECT_EQ (-1, sorvik_prepare_image (&mz.context));
        EXPECT_EQ ("Detected instructions/data where application vector should be placed\n", mz.recorder.text());
    }
    {
        Image mz ("PIC32MZ0512EFE064");
        mz.recorder.options.add_crc = 1;
        // The record fills 0x1D077FF0 to 0x1D077FF3, exactly the CRC's four bytes, and leaves the
        // vector's place free, so the refusal comes from the CRC check.
        ASSERT_EQ (0, mz.load (ela (0x1D070000) + record (0x7FF0, 0, { 1, 2, 3, 4 }) + eof));
        mz.bootLoader (0, 2, 2);
        EXPECT_EQ (-1, sorvik_prepare_image (&mz.context));
        EXPECT_EQ ("Detected instructions/data where CRC should be placed\n", mz.recorder.text());
    }
    {
        // A boot loader in boot flash, not at its start: the vector would lie in boot
        // flash, outside the image it is written into.
        Image mz ("PIC32MZ0512EFE064");
        ASSERT_EQ (0, mz.load (ela (0x1D000000) + record (0, 0, { 1, 2, 3, 4 }) + eof));
        mz.bootLoader (1, 2, 2);
        // Placement 2 of 5 boot pages is page 3, at 0x1FC0C000, and the vector would end right
        // below it.
        EXPECT_EQ (0x1FC0BFF4u, app_vector_address (&mz.context));
        EXPECT_EQ (-1, sorvik_prepare_image (&mz.context));
        EXPECT_EQ ("Application vector address 0x1fc0bff4 lies outside Main flash, aborting\n", mz.recorder.text());
    }
    {
        // A placement beyond the region.
        Image mz ("PIC32MZ0512EFE064");
        ASSERT_EQ (0, mz.load (ela (0x1D000000) + record (0, 0, { 1, 2, 3, 4 }) + eof));
        // 40 pages back from the end of 32 would be page -8. Preparing must fail, and the
        // overwrite query must answer false instead of looking up such a page.
        mz.bootLoader (0, 40, 2);
        EXPECT_EQ (-1, sorvik_prepare_image (&mz.context));
        EXPECT_FALSE (sorvik_image_overwrites_boot_loader (&mz.context));
    }
}

TEST (FlashImage, DataOnTheBootLoaderPagesIsAnOverwrite)
{
    Image mz ("PIC32MZ0512EFE064");
    // 0x1D07C000 is the start of page 31, the second of the loader's two pages, so a check of its
    // first page alone would miss it.
    ASSERT_EQ (0, mz.load (ela (0x1D070000) + record (0xC000, 0, { 1, 2, 3, 4 }) + eof));
    mz.bootLoader (0, 2, 2);
    EXPECT_TRUE (sorvik_image_overwrites_boot_loader (&mz.context));
}

//==============================================================================
TEST (FlashImage, ExportOfOneWord)
{
    Image mz ("PIC32MZ0512EFE064");
    *reinterpret_cast<uint32_t*> (mz.at (0x1D000100)) = 0x04030201;
    // The word was poked straight into the image without marking its page, so the export goes by
    // content. Erased words are left out, and boot flash, wholly erased, adds no text, not even an
    // address record. The expected byte order assumes a little-endian host.
    EXPECT_EQ (ela (0x1D000000) + record (0x0100, 0, { 1, 2, 3, 4 }), mz.exported());
    EXPECT_EQ ("Exporting Main flash...ok\nExporting Boot flash 1...ok\n", mz.recorder.text());
}

TEST (FlashImage, ExportReadsBackWithOutsideTools)
{
    // A random image with gaps of erased words, exported and turned back into binary by
    // srec_cat and by objcopy.
    Image mz ("PIC32MZ0512EFE064");
    std::mt19937 random (42);
    auto& main = mz.main();
    for (uint32_t offset = 0; offset < 0x30000; offset += 4)
    {
        // Erasure is decided per 4-byte word, about one in three, so the export has to break its
        // records at many places. The fixed seed keeps the pattern the same between runs.
        const bool erased = random() % 3 == 0;
        for (uint32_t k = 0; k < 4; ++k)
            main.image[offset + k] = erased ? 0xFF : (uint8_t) random();
    }

    const auto path = tempPath ("export.hex");
    {
        auto text = mz.exported() + eof;
        writeFile (path, text.data(), text.size());
    }

    // Our own loader reads it back identically.
    Image back ("PIC32MZ0512EFE064");
    FILE* f = std::fopen (path.c_str(), "r");
    ASSERT_EQ (0, sorvik_load_hex (&back.context, f));
    std::fclose (f);
    // Compares the whole of main flash, so the part above 0x30000 must have stayed erased as well.
    EXPECT_EQ (0, std::memcmp (main.image, back.main().image, main.image_size));

    // srec_cat leaves the gaps of its binary output zero: the erased words.
    const auto srecBin = tempPath ("srec.bin");
    // The negative offset moves the start of main flash to file offset 0; without it the binary
    // would begin with a 464 MB gap.
    ChildProcess::run ({ "srec_cat", path, "-intel", "-offset", "-0x1D000000", "-o", srecBin, "-binary" });
    const auto srec = readFile (srecBin);
    // The file stops after the last word that is not erased, so its size is somewhat below
    // 0x30000. The lower bound also catches an empty result from a failed tool.
    ASSERT_GT (srec.size(), 0x2F000u);
    ASSERT_LE (srec.size(), 0x30000u);
    auto expected = std::vector<uint8_t> (main.image, main.image + srec.size());
    // Zeroes the words that are erased as a whole; single 0xFF bytes within a data word are real
    // data and stay.
    for (size_t offset = 0; offset < expected.size(); offset += 4)
        if (std::memcmp (expected.data() + offset, "\xff\xff\xff\xff", 4) == 0)
            std::memset (expected.data() + offset, 0, 4);
    EXPECT_TRUE (expected == srec);

    const auto objBin = tempPath ("obj.bin");
    ChildProcess::run ({ "objcopy", "-I", "ihex", "-O", "binary", "--gap-fill=0xff", path, objBin });
    const auto obj = readFile (objBin);
    ASSERT_GT (obj.size(), 0x2F000u);
    // objcopy starts its output at the lowest address that holds data, not at the region's start,
    // so the comparison begins at the first word that is not erased. The gaps after it were filled
    // with 0xFF and match the image directly.
    size_t first = 0;
    while (std::memcmp (main.image + first, "\xff\xff\xff\xff", 4) == 0)
        first += 4;
    EXPECT_EQ (0, std::memcmp (main.image + first, obj.data(), obj.size()));

    for (auto& p : { path, srecBin, objBin })
        ::unlink (p.c_str());
}
