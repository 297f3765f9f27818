/*
 * Converts between the C++ connection descriptions and the fixed-size C records. The fromRecord
 * and toRecord overloads mirror each other, and their text fields go through readText() and
 * copyText(). The latter also fills the rows of toCharArrays() and the buffer of displayText(), so
 * the same cutting rule holds for all of them.
 */
#include "vantor/records.h"

#include "vantor/utf8.h"

#include <cstdlib>
#include <cstring>

namespace vantor::records
{

void copyText (char (&field)[textFieldSize], std::string_view text) noexcept
{
    auto length = text.size();

    // One byte is kept for the terminator: a text of textFieldSize - 1 bytes fits whole, one byte
    // more is cut. Valid UTF-8 is cut where utf8::cutLength says, other bytes at the limit.
    if (length > textFieldSize - 1)
    {
        auto* bytes = reinterpret_cast<const std::uint8_t*> (text.data());
        length = utf8::isValid (bytes, text.size()) ? utf8::cutLength (bytes, text.size(), textFieldSize - 1)
                                                    : textFieldSize - 1;
    }

    std::memcpy (field, text.data(), length);
    // At least one byte is left to clear, which terminates the text; clearing all the rest removes
    // what a longer earlier text left behind.
    std::memset (field + length, 0, textFieldSize - length);
}

std::string readText (const char (&field)[textFieldSize])
{
    // The bounded length keeps the read inside a field that has no terminator; such a field is
    // read in full.
    return std::string (field, ::strnlen (field, textFieldSize));
}

using namespace connection_info;

UsbConnectionInfo fromRecord (const VANTOR_UsbConnectionInfo& r)              { return { readText (r.port_name) }; }
SerialConnectionInfo fromRecord (const VANTOR_SerialConnectionInfo& r)        { return { readText (r.port_name), r.baud_rate, r.rts_cts_enabled }; }
TcpConnectionInfo fromRecord (const VANTOR_TcpConnectionInfo& r)              { return { Ipv4Address::parseOrAny (readText (r.ip_address)), r.port }; }
UdpConnectionInfo fromRecord (const VANTOR_UdpConnectionInfo& r)              { return { Ipv4Address::parseOrAny (readText (r.ip_address)), r.send_port, r.receive_port }; }
BluetoothConnectionInfo fromRecord (const VANTOR_BluetoothConnectionInfo& r)  { return { readText (r.port_name) }; }
FileConnectionInfo fromRecord (const VANTOR_FileConnectionInfo& r)            { return { readText (r.file_path) }; }

VANTOR_UsbConnectionInfo toRecord (const UsbConnectionInfo& i)
{
    VANTOR_UsbConnectionInfo r {};
    copyText (r.port_name, i.port_name);
    return r;
}

VANTOR_SerialConnectionInfo toRecord (const SerialConnectionInfo& i)
{
    VANTOR_SerialConnectionInfo r {};
    copyText (r.port_name, i.port_name);
    r.baud_rate = i.baud_rate;
    r.rts_cts_enabled = i.rts_cts_enabled;
    return r;
}

VANTOR_TcpConnectionInfo toRecord (const TcpConnectionInfo& i)
{
    VANTOR_TcpConnectionInfo r {};
    copyText (r.ip_address, i.ip_address.toString());
    r.port = i.port;
    return r;
}

VANTOR_UdpConnectionInfo toRecord (const UdpConnectionInfo& i)
{
    VANTOR_UdpConnectionInfo r {};
    copyText (r.ip_address, i.ip_address.toString());
    r.send_port = i.send_port;
    r.receive_port = i.receive_port;
    return r;
}

VANTOR_BluetoothConnectionInfo toRecord (const BluetoothConnectionInfo& i)
{
    VANTOR_BluetoothConnectionInfo r {};
    copyText (r.port_name, i.port_name);
    return r;
}

VANTOR_FileConnectionInfo toRecord (const FileConnectionInfo& i)
{
    VANTOR_FileConnectionInfo r {};
    copyText (r.file_path, i.file_path);
    return r;
}

VANTOR_CharArrays toCharArrays (const std::vector<std::string>& texts)
{
    VANTOR_CharArrays list {};
    if (texts.empty())
        return list;

    // One block holds all the rows, so it is released as a whole with std::free. No texts and a
    // failed allocation both return a null array with length 0.
    list.array = static_cast<char (*)[textFieldSize]> (std::calloc (texts.size(), textFieldSize));
    if (list.array == nullptr)
        return list;

    for (std::size_t i = 0; i < texts.size(); ++i)
        copyText (list.array[i], texts[i]);

    list.length = list.capacity = (std::uint32_t) texts.size();
    return list;
}

const char* displayText (std::string_view text) noexcept
{
    // One buffer per thread: the pointer outlives the call, but the next call on the same thread
    // overwrites the text, so two results cannot be used side by side.
    thread_local char buffer[textFieldSize];
    copyText (buffer, text);
    return buffer;
}

} // namespace vantor::records
