/*
 * Lists the Wi-Fi networks in range by running command-line tools and parsing what they print.
 * scan() looks for a wireless interface, reads iw's dump for it and falls back to nmcli's list
 * when that yields nothing. Both parsers keep no state and return the same kind of entry: name,
 * signal in dBm and channel. cancel() signals an event descriptor that scan() passes along with
 * each program it runs. A factory set for tests replaces the scanner that create() makes.
 */
#include "platform/WifiScanner.h"

#include "platform/Spawn.h"

#include <atomic>
#include <cmath>
#include <mutex>
#include <sstream>

#include <sys/eventfd.h>
#include <unistd.h>

namespace vorlet
{

namespace
{
    std::mutex factoryLock;
    WifiScanner::Factory testFactory;

    std::string trim (const std::string& s)
    {
        const auto first = s.find_first_not_of (" \t\r");
        if (first == std::string::npos)
            return {};
        const auto last = s.find_last_not_of (" \t\r");
        return s.substr (first, last - first + 1);
    }

    bool startsWith (const std::string& s, const char* prefix)
    {
        return s.rfind (prefix, 0) == 0;
    }

    /** A whole decimal number at the start of `s` (after blanks); false when none. */
    bool readInt (const std::string& s, int& result)
    {
        const auto t = trim (s);
        if (t.empty())
            return false;

        char* end = nullptr;
        // strtol stops at the first character that does not fit, so "2412.0" gives 2412. A number
        // out of range saturates and is then clamped to 100000 either way before the cast. On
        // failure result keeps its old value.
        const auto v = std::strtol (t.c_str(), &end, 10);
        if (end == t.c_str())
            return false;

        result = (int) juce::jlimit<long> (-100000, 100000, v);
        return true;
    }

    int hexDigit (char c)
    {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    /** iw prints bytes outside printable ASCII, and the backslash, as \xNN. */
    std::string decodeIwEscapes (const std::string& s)
    {
        std::string out;
        for (size_t i = 0; i < s.size(); ++i)
        {
            // All four characters must be there: "\x41" becomes "A", while a cut-off "\x4" is
            // copied as it stands. A two-byte character such as "\xc3\xa9" is rebuilt one byte at
            // a time.
            if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x'
                && hexDigit (s[i + 2]) >= 0 && hexDigit (s[i + 3]) >= 0)
            {
                out.push_back ((char) (hexDigit (s[i + 2]) * 16 + hexDigit (s[i + 3])));
                i += 3;
            }
            else
            {
                out.push_back (s[i]);
            }
        }
        return out;
    }

    // Collects the fields of one BSS block of iw's output, any of which may be absent. A channel
    // of 0 means not seen, and -100 stands when no signal could be read.
    struct PendingNetwork
    {
        bool open = false;
        std::string ssid;
        int rssi = -100;
        int dsChannel = 0, primaryChannel = 0, frequencyChannel = 0;

        void finishInto (std::vector<ScannedNetwork>& list)
        {
            // A channel the access point announces wins over the one computed from the frequency,
            // which serves when neither announcement was read. A block without a name or a channel
            // is dropped.
            const int channel = dsChannel != 0 ? dsChannel : (primaryChannel != 0 ? primaryChannel : frequencyChannel);

            if (open && ! ssid.empty() && channel > 0)
                list.push_back ({ ssid, rssi, channel });

            *this = {};
        }
    };
}

//==============================================================================
std::unique_ptr<WifiScanner> WifiScanner::create()
{
    {
        const std::lock_guard<std::mutex> sl (factoryLock);
        // Called with factoryLock held, so a test factory must not call create() or
        // setFactoryForTesting() itself: the mutex is not recursive.
        if (testFactory)
            return testFactory();
    }

    return std::make_unique<LinuxWifiScanner>();
}

void WifiScanner::setFactoryForTesting (Factory factory)
{
    const std::lock_guard<std::mutex> sl (factoryLock);
    testFactory = std::move (factory);
}

// Channels are numbered in steps of 5 MHz: 2437 gives (2437 - 2407) / 5 = 6, and 5180 gives (5180
// - 5000) / 5 = 36. Channel 14 is off that grid, as the formula would turn 2484 into 15. Other
// frequencies give 0, which finishInto() treats as unknown.
int WifiScanner::channelOfFrequency (int mhz)
{
    if (mhz == 2484)
        return 14;
    if (mhz >= 2412 && mhz <= 2472)
        return (mhz - 2407) / 5;
    if (mhz >= 5160 && mhz <= 5885)
        return (mhz - 5000) / 5;
    return 0;
}

std::vector<ScannedNetwork> WifiScanner::parseIwScanDump (const std::string& text)
{
    std::vector<ScannedNetwork> list;
    PendingNetwork current;
    std::istringstream lines (text);
    std::string raw;

    while (std::getline (lines, raw))
    {
        // Tested on the untrimmed line: a block starts in the first column, so an indented line
        // beginning with BSS does not end the current network.
        if (startsWith (raw, "BSS "))
        {
            current.finishInto (list);
            current.open = true;
            continue;
        }

        if (! current.open)
            continue;

        const auto line = trim (raw);

        if (startsWith (line, "SSID:"))
        {
            // Keep blanks inside and at the end of a name: only the one after the colon goes.
            auto value = raw.substr (raw.find ("SSID:") + 5);
            if (! value.empty() && value[0] == ' ')
                value.erase (0, 1);
            if (! value.empty() && value.back() == '\r')
                value.pop_back();
            current.ssid = decodeIwEscapes (value);
        }
        else if (startsWith (line, "signal:"))
        {
            const auto value = trim (line.substr (7));
            char* end = nullptr;
            const auto dbm = std::strtod (value.c_str(), &end);
            // Rejects nan and inf, which strtod accepts. "-67.50 dBm" is read as -67.5 and rounds
            // away from zero to -68.
            if (end != value.c_str() && std::isfinite (dbm))
                current.rssi = (int) std::lround (juce::jlimit (-1000.0, 1000.0, dbm));
        }
        else if (startsWith (line, "DS Parameter set: channel"))
        {
            readInt (line.substr (25), current.dsChannel);
        }
        else if (startsWith (line, "* primary channel:"))
        {
            readInt (line.substr (18), current.primaryChannel);
        }
        else if (startsWith (line, "freq:"))
        {
            int mhz = 0;
            if (readInt (line.substr (5), mhz))
                current.frequencyChannel = channelOfFrequency (mhz);
        }
    }

    // The last block has no following BSS line to finish it.
    current.finishInto (list);
    return list;
}

std::vector<ScannedNetwork> WifiScanner::parseNmcliList (const std::string& text)
{
    std::vector<ScannedNetwork> list;
    std::istringstream lines (text);
    std::string line;

    while (std::getline (lines, line))
    {
        if (! line.empty() && line.back() == '\r')
            line.pop_back();

        // Split on the colons that no backslash escapes.
        std::vector<std::string> fields (1);
        for (size_t i = 0; i < line.size(); ++i)
        {
            if (line[i] == '\\' && i + 1 < line.size())
                fields.back().push_back (line[++i]);
            else if (line[i] == ':')
                fields.emplace_back();
            else
                fields.back().push_back (line[i]);
        }

        int channel = 0, percent = 0;
        if (fields.size() != 3 || fields[0].empty()
            || ! readInt (fields[1], channel) || ! readInt (fields[2], percent) || channel <= 0)
            continue;

        // Maps the percentage onto a dBm scale: 0 gives -100, 100 gives -50. The line "Cafe\:
        // Bar:6:70" becomes the name "Cafe: Bar", channel 6 and 70 / 2 - 100 = -65.
        list.push_back ({ fields[0], juce::jlimit (0, 100, percent) / 2 - 100, channel });
    }

    return list;
}

//==============================================================================
LinuxWifiScanner::LinuxWifiScanner()  : LinuxWifiScanner (Options()) {}

// When eventfd() fails the descriptor is -1, and cancel() and the destructor then do nothing.
// Non-blocking keeps cancel() from waiting; close-on-exec keeps the descriptor out of the programs
// started.
LinuxWifiScanner::LinuxWifiScanner (Options o)
    : options (std::move (o)), cancelFd (::eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

LinuxWifiScanner::~LinuxWifiScanner()
{
    if (cancelFd >= 0)
        ::close (cancelFd);
}

void LinuxWifiScanner::cancel()
{
    if (cancelFd >= 0)
    {
        const uint64_t one = 1;
        juce::ignoreUnused (::write (cancelFd, &one, sizeof (one)));
    }
}

juce::String LinuxWifiScanner::findWirelessInterface() const
{
    auto folders = options.interfaceFolder.findChildFiles (juce::File::findDirectories | juce::File::ignoreHiddenFiles,
                                                           false);
    // /sys/class/net lists its interfaces as links to folders.
    for (auto& f : options.interfaceFolder.findChildFiles (juce::File::findFiles, false))
        if (f.isDirectory())
            folders.addIfNotAlreadyThere (f);

    folders.sort();

    for (auto& f : folders)
        if (f.getChildFile ("wireless").isDirectory())
            return f.getFileName();

    return {};
}

// errorText comes back empty from here, and finding nothing gives an empty list. Each tool is
// given the full timeoutMs, so a scan that needs both may take about twice that long.
std::vector<ScannedNetwork> LinuxWifiScanner::scan (juce::String& errorText)
{
    errorText.clear();
    std::string output;

    const auto iface = findWirelessInterface();
    if (iface.isNotEmpty())
    {
        // A missing tool, an interface that is down or a scan that gave up leaves
        // nothing to parse; nmcli may still know the networks.
        Spawn::run ({ options.iwProgram, "dev", iface, "scan", "dump" }, options.timeoutMs, output, cancelFd);
        auto found = parseIwScanDump (output);
        if (! found.empty())
            return found;
    }

    // Neither tool there: nothing found, as with Wi-Fi switched off.
    Spawn::run ({ options.nmcliProgram, "-t", "-f", "SSID,CHAN,SIGNAL", "dev", "wifi", "list" },
                options.timeoutMs, output, cancelFd);
    return parseNmcliList (output);
}

bool LinuxWifiScanner::isInstalled (const juce::String& program)
{
    if (program.isEmpty())
        return false;

    if (program.containsChar ('/'))
    {
        const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (program));
        return file.existsAsFile() && access (file.getFullPathName().toRawUTF8(), X_OK) == 0;
    }

    // Each candidate contains a slash, so the inner call takes the branch above and goes no
    // deeper.
    for (auto& folder : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {}))
        if (folder.isNotEmpty() && isInstalled (folder + "/" + program))
            return true;

    return false;
}

juce::String LinuxWifiScanner::getUnavailableReason()
{
    // One of the two tools is enough, since scan() can work with either; an empty string means
    // available. options.programExists, when set, replaces the lookup.
    std::function<bool (const juce::String&)> exists = &LinuxWifiScanner::isInstalled;
    if (options.programExists)
        exists = options.programExists;
    return exists (options.iwProgram) || exists (options.nmcliProgram) ? juce::String() : juce::String (missingToolsReason);
}

void requestLocationAuthorisation()
{
}

} // namespace vorlet
