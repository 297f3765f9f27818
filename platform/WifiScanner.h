#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vorlet
{

/** One Wi-Fi network seen by a scan. */
struct ScannedNetwork
{
    std::string ssid;      // UTF-8
    int rssi = 0;          // dBm
    int channel = 0;
};

/** Scans the Wi-Fi networks around the computer, for the Wi-Fi analyser.

    Each analyser window makes its own scanner with create() and calls scan() on its
    scanner thread; cancel() may come from any thread and ends a running scan at once
    (it then returns what it has, usually nothing). A computer without Wi-Fi, or with
    Wi-Fi switched off, gives empty scans.

    On Linux the scan reads the results the system already holds: `iw dev <interface>
    scan dump` for the first interface with a wireless folder under /sys/class/net,
    else `nmcli -t -f SSID,CHAN,SIGNAL dev wifi list`; both need no special rights,
    run as argument lists and are bounded by a time-out. Tests install a factory of
    their own with setFactoryForTesting().
*/
class WifiScanner
{
public:
    virtual ~WifiScanner() = default;

    /** Every network found, in the order found. A failure leaves a text of the form
        "description (code)" in `errorText` and returns what was found before it. */
    virtual std::vector<ScannedNetwork> scan (juce::String& errorText) = 0;

    /** Ends a running scan (and every later one) as soon as possible. Any thread. */
    virtual void cancel() = 0;

    /** Why no scan can find anything whatever the radio does, such as a missing tool,
        in words for the user; empty while scans can work. Called on the scanning
        thread. */
    virtual juce::String getUnavailableReason()   { return {}; }

    /** A scanner of the installed kind: the test factory's, else the system's. */
    static std::unique_ptr<WifiScanner> create();

    using Factory = std::function<std::unique_ptr<WifiScanner>()>;

    /** Replaces the system's scanners with the factory's; an empty one restores them. */
    static void setFactoryForTesting (Factory factory);

    //==============================================================================
    /** Parses `iw dev <if> scan dump` output: one network per "BSS" block with an SSID
        (its \\xNN escapes decoded) and a channel ("DS Parameter set: channel N", else
        "* primary channel: N", else the channel of its "freq:"); hidden networks are
        left out. */
    static std::vector<ScannedNetwork> parseIwScanDump (const std::string& text);

    /** Parses `nmcli -t -f SSID,CHAN,SIGNAL dev wifi list` output: "SSID:CHAN:SIGNAL"
        lines whose SSID escapes ':' and '\\' with a backslash; a signal of p percent is
        taken as p / 2 - 100 dBm. Hidden networks are left out. */
    static std::vector<ScannedNetwork> parseNmcliList (const std::string& text);

    /** The channel number of a centre frequency in MHz; 0 when it is no Wi-Fi channel. */
    static int channelOfFrequency (int megahertz);
};

/** The system scanner of Linux, with what it reads and runs made explicit for tests. */
class LinuxWifiScanner : public WifiScanner
{
public:
    struct Options
    {
        juce::File interfaceFolder { "/sys/class/net" };
        juce::String iwProgram { "iw" };
        juce::String nmcliProgram { "nmcli" };
        int timeoutMs = 8000;

        /** Whether a program (a name looked up on PATH, or a path) can be run; by
            default isInstalled(). */
        std::function<bool (const juce::String& program)> programExists;
    };

    /** True when `program` names an executable file: a path as it is, a bare name
        in one of the folders of PATH. */
    static bool isInstalled (const juce::String& program);

    LinuxWifiScanner();
    explicit LinuxWifiScanner (Options options);
    ~LinuxWifiScanner() override;

    std::vector<ScannedNetwork> scan (juce::String& errorText) override;
    void cancel() override;

    /** Names the tools to install when neither iw nor nmcli can be run. */
    juce::String getUnavailableReason() override;

    static constexpr const char* missingToolsReason =
        "Scanning needs the program \"iw\" or \"nmcli\", and neither is installed. "
        "Install the package \"iw\" (or \"network-manager\") and open this window again.";

    /** The first interface with a "wireless" folder, by name; empty when there is none. */
    juce::String findWirelessInterface() const;

private:
    Options options;
    int cancelFd = -1;

    JUCE_DECLARE_NON_COPYABLE (LinuxWifiScanner)
};

/** Asks the system for the right to locate the computer while the Wi-Fi analyser is
    open, where a system ties Wi-Fi scans to it. Nothing to ask on Linux. */
void requestLocationAuthorisation();

} // namespace vorlet
