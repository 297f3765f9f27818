#pragma once

#include "vantor/connection_info.h"
#include "vantor/vantor.h"

#include <string>
#include <string_view>
#include <vector>

/** Conversions between the function interface's records and the library's own
    types. */
namespace vantor::records
{

constexpr std::size_t textFieldSize = 256;

/** Writes an outgoing text: at most 255 bytes (backed up to a character start
    when the text is UTF-8), the rest of the field NUL. */
void copyText (char (&field)[textFieldSize], std::string_view text) noexcept;

/** Reads an incoming text up to its first NUL, never beyond the field. */
std::string readText (const char (&field)[textFieldSize]);

connection_info::UsbConnectionInfo fromRecord (const VANTOR_UsbConnectionInfo& r);
connection_info::SerialConnectionInfo fromRecord (const VANTOR_SerialConnectionInfo& r);
connection_info::TcpConnectionInfo fromRecord (const VANTOR_TcpConnectionInfo& r);
connection_info::UdpConnectionInfo fromRecord (const VANTOR_UdpConnectionInfo& r);
connection_info::BluetoothConnectionInfo fromRecord (const VANTOR_BluetoothConnectionInfo& r);
connection_info::FileConnectionInfo fromRecord (const VANTOR_FileConnectionInfo& r);

VANTOR_UsbConnectionInfo toRecord (const connection_info::UsbConnectionInfo& i);
VANTOR_SerialConnectionInfo toRecord (const connection_info::SerialConnectionInfo& i);
VANTOR_TcpConnectionInfo toRecord (const connection_info::TcpConnectionInfo& i);
VANTOR_UdpConnectionInfo toRecord (const connection_info::UdpConnectionInfo& i);
VANTOR_BluetoothConnectionInfo toRecord (const connection_info::BluetoothConnectionInfo& i);
VANTOR_FileConnectionInfo toRecord (const connection_info::FileConnectionInfo& i);

/** A list of texts that the caller frees with VANTOR_char_arrays_free. */
VANTOR_CharArrays toCharArrays (const std::vector<std::string>& texts);

/** Writes the text into the calling thread's display buffer and returns it. */
const char* displayText (std::string_view text) noexcept;

} // namespace vantor::records
