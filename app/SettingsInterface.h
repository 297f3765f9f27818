#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <functional>
#include <memory>

namespace pexa
{

/** A persistent settings store: one properties file, fallback values written into it
    for keys it does not hold yet, and listeners told of every change made through
    setValue(). The file is written a few seconds after the last change and when the
    store goes, through the program's file replacement (vorlet::replaceFileContent).
    Message thread only. */
class SettingsInterface : private juce::ChangeListener,
                          private juce::Timer
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void settingChanged (const juce::Identifier& key, const juce::var& value) = 0;
    };

    /** Opens (and reads) "<applicationName>.<filenameSuffix>" in the program's
        application-data folder. A missing file gives an empty store. So does a file
        that cannot be read, or that the program's XML reader refuses, or a folder in the
        file's place; such a file (or folder) is never written over: it is moved aside,
        byte for byte, to "<name>.unreadable-<date>-<time>" in the same folder, and
        getUnreadFileMessage() tells the user (when it cannot be moved, the store
        writes nothing). */
    SettingsInterface (const juce::String& applicationName,
                       const juce::String& filenameSuffix,
                       const juce::String& folderName);
    virtual ~SettingsInterface();

    /** The store's properties file; readers use its getValue, getIntValue,
        getBoolValue and getDoubleValue. */
    juce::PropertiesFile& getProperties() const noexcept   { return *propertiesFile; }
    juce::PropertiesFile* getPropertiesFile() const noexcept { return propertiesFile.get(); }

    /** Writes a value and then tells every listener. */
    void setValue (const juce::Identifier& key, const juce::var& value);

    /** Registers a fallback value (kept in registration order). */
    void registerFallbackValue (const juce::Identifier& key, const juce::var& value);

    /** Writes every fallback value whose key the file does not hold, in registration
        order; listeners are not told. */
    void storeMissingFallbackValues();

    const juce::NamedValueSet& getFallbackValues() const noexcept { return fallbackValues; }

    /** The tree stored as XML text under `key`; invalid when the key is absent or its
        text is not XML. */
    juce::ValueTree getValueTree (const juce::Identifier& key) const;

    /** The tree stored as XML text under `key` when it is a tree of `expectedType`;
        invalid when the key is absent or empty. A stored value of another kind (text
        the program's XML reader refuses, or a tree of another type) is refused with its
        reason (refuseStoredValue) and gives an invalid tree. */
    juce::ValueTree getValueTree (const juce::Identifier& key, const juce::Identifier& expectedType);

    /** A value stored under `key` that the program cannot use, `why` saying why: its text
        is kept aside, byte for byte, as "<settings file>.<key>-refused-<date>-<time>"
        beside the settings file, and then removed from the store (when it cannot be
        kept aside, it stays where it is), and the user is told once
        per key while the store lives, with the reason and where it was kept (through the
        refusal teller; until one is set, the message waits for it). A key that holds
        nothing is not told. */
    void refuseStoredValue (const juce::Identifier& key, const juce::String& why);

    /** Who tells the user of refused stored values (the application: above its main
        window). Messages that waited for a teller are handed to it at once. */
    void setRefusalTeller (std::function<void (const juce::String& message)> teller);

    /** The files refused stored values were kept as, in the order they were refused. */
    const juce::Array<juce::File>& getKeptRefusedValues() const noexcept  { return keptRefusedValues; }

    /** Stores the tree's XML text under `key` ("" for an invalid tree); listeners are
        not told. */
    void setValueTree (const juce::Identifier& key, const juce::ValueTree& tree);

    /** Writes the settings file now when something changed since it was last written.
        False when writing failed (the change stays pending). */
    bool save();

    void addListener (Listener* l)      { listeners.add (l); }
    void removeListener (Listener* l)   { listeners.remove (l); }

    /** The options the settings file is opened with. */
    static juce::PropertiesFile::Options makeOptions (const juce::String& applicationName,
                                                      const juce::String& filenameSuffix,
                                                      const juce::String& folderName);

    /** The file the store reads from and writes to. */
    const juce::File& getFile() const noexcept   { return settingsFile; }

    /** For the user, when the file could not be read: which file, why, and where it
        was kept. Empty when it was read or there was none. */
    juce::String getUnreadFileMessage() const;

    /** Where the unread file was kept; none when it was read, absent, or could not
        be moved. */
    juce::File getKeptUnreadFile() const    { return unreadFile.keptAs; }

protected:
    void readSettingsFile();
    void keepUnreadFile (const juce::String& why);
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    std::unique_ptr<juce::PropertiesFile> propertiesFile;   // holds the values; never reads or writes a file
    juce::File settingsFile;
    struct UnreadFile { juce::File file, keptAs; juce::String why; bool folder = false; };
    UnreadFile unreadFile;
    bool writingRefused = false;   // the unread file is still in its place
    int saveDelayMs = 3000;
    juce::NamedValueSet fallbackValues;
    juce::ListenerList<Listener> listeners;

    // Refused stored values: the keys told about, the files they were kept as, the
    // messages waiting for a teller.
    juce::Array<juce::Identifier> refusedKeys;
    juce::Array<juce::File> keptRefusedValues;
    juce::StringArray untoldRefusals;
    std::function<void (const juce::String&)> refusalTeller;

    JUCE_DECLARE_NON_COPYABLE (SettingsInterface)
};

} // namespace pexa
