set(file_gate platform/Gate.cpp)
set(skipped_folders "")
set(file_open_exceptions
  "platform/Device.cpp|open|O_NONBLOCK|a device node, opened without waiting"
  "model/Gone.cpp|dlopen|RTLD_NOW|a file that no longer exists")
