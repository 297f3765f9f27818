# What CheckFileOpens.cmake allows, each for its reason.

# The gate itself: the only files that open what the program reads.
set(file_gate
  platform/gate/RegularFile.cpp
  platform/RegularFileReading.cpp)

# "<folder>|<reason>": folders not read at all.
set(skipped_folders
  "tools/setup/firmware/image|a tool built and run at build time that writes the placeholder firmware image into the build tree, never part of the program")

# "<file>|<kind>|<piece of the line>|<reason>".
set(file_open_exceptions
  "platform/CrashReporterClient.cpp|open|\"/proc/self/maps\"|the crash handler reads the process's own memory map (a /proc file) with the one async-signal-safe call, as nothing else may run inside a signal handler"
  "platform/CrashReporterClient.cpp|open|O_DIRECTORY|the report folder is held open as a folder (O_DIRECTORY: never a FIFO or a device) so that the crash handler can write into it later with openat"
  "platform/CrashReporterClient.cpp|open|O_WRONLY|the crash handler writes a new report, read by nothing before it is whole"
  "platform/FileReplacement.cpp|open|O_DIRECTORY|the folder of a replaced file is opened as a folder (O_DIRECTORY) only to make the rename durable with fsync"
  "platform/FileReplacement.cpp|open|O_EXCL|the new content is written to a temporary file it creates (O_EXCL: never an existing FIFO or link), and nothing is read"
  "platform/SingleInstance.cpp|open|O_NOFOLLOW|the instance lock in the program's private folder, held with flock and never read: O_RDWR never waits on a FIFO and O_NOFOLLOW refuses a link"
  "platform/SerialPortAccess.cpp|open|O_NONBLOCK|a serial port: a device node, opened without waiting"
  "platform/CameraSource.cpp|open|O_NONBLOCK|a camera: a /dev/video device node, opened without waiting to ask what it is"
  "platform/CameraSource.cpp|open|path.toRawUTF8(), O_RDWR|the camera chosen from the /dev/video nodes found before, a video device opens at once"
  "platform/CameraSource.cpp|ImageFile|buffer.bytesused|a camera frame decoded from the memory the driver filled, no file is opened"
  "tools/setup/bootloader/comm.cpp|open|O_NONBLOCK|the boot loader's serial port: a device node, opened without waiting (the boot-loader engine is plain C++ without the platform layer's ports)")
