// Feeds arbitrary bytes to the boot-loader engine's HEX loader as a firmware file,
// then runs what follows loading on the images it built: empty-page dropping, the
// vector/CRC placement and the HEX export. The first byte picks the device and the
// boot loader's reported place.

#include "tools/setup/bootloader/sorvik_context.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const char* devices[] = { "PIC32MX470F512H", "PIC32MX470F512L", "PIC32MZ0512EFE064",
                                     "PIC32MZ2048EFG100", "PIC32MZ2048EFG124" };
    if (size < 1)
        return 0;

    sorvik_init();
    sorvik_options options;
    sorvik_set_defaults (&options);
    options.add_crc = (data[0] & 0x08) != 0;
    options.verbose = (data[0] & 0x10) != 0;

    sorvik_context context;
    sorvik_context_init (&context, &options);
    sorvik_init_device_db (&context.db);
    if (! sorvik_select_device (&context, devices[data[0] % 5]))
        return 0;
    sorvik_compute_geometry (&context);

    if (sorvik_alloc_images (&context) == 0)
    {
        FILE* file = ::fmemopen (const_cast<uint8_t*> (data + 1), size - 1, "r");
        if (file != nullptr)
        {
            const int loaded = sorvik_load_hex (&context, file);
            std::fclose (file);

            if (loaded == 0)
            {
                if ((data[0] & 0x20) != 0)
                    sorvik_drop_empty_pages (&context);

                context.bl.region = (data[0] >> 6) & 1;
                context.bl.placement = 1u + ((data[0] >> 7) & 1) * 40;
                context.bl.size = 1;
                sorvik_prepare_image (&context);
                sorvik_image_overwrites_boot_loader (&context);

                char* text = nullptr;
                size_t length = 0;
                FILE* out = ::open_memstream (&text, &length);
                if (out != nullptr)
                {
                    for (unsigned i = 0; i < context.device->regions_used; ++i)
                        export_region (&context, out, &context.device->regions[i]);
                    std::fclose (out);
                }
                std::free (text);
            }
        }
    }

    sorvik_free_images (&context);
    return 0;
}
