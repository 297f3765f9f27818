#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

/** Node types and property names of the named OSC destinations. */
namespace OscDestinationIds
{
    inline const juce::Identifier OSCDESTINATIONLIST { "OSCDESTINATIONLIST" };
    inline const juce::Identifier OSCDESTINATION     { "OSCDESTINATION" };
    inline const juce::Identifier name               { "Name" };
    inline const juce::Identifier ipAddress          { "IPAddress" };
    inline const juce::Identifier port               { "Port" };
    inline const juce::Identifier uniqueId           { "UniqueId" };

    /** The settings key the list is stored under. */
    inline const juce::Identifier settingsKey        { "OscDestinationList" };
}

/** The OSC destinations the whole application shares: one "OSCDESTINATIONLIST" tree,
    stored again in the settings after every change to a destination or to the list's
    membership. OSC outputs of output type 2 refer to a destination by its "UniqueId".

    The settings store belongs to the application; it hands the manager a loader and a
    saver (setStorage) before first use. Without them the list starts empty and changes
    are kept in memory only.

    Message thread only.
*/
class OscDestinationManager : private juce::ValueTree::Listener
{
public:
    /** The process-wide manager, created on first use (loading the stored list). A call
        made while it is being created returns null. */
    static OscDestinationManager* getInstance();

    /** The manager if it exists; never creates one. */
    static OscDestinationManager* getInstanceWithoutCreating() noexcept;

    /** Deletes the manager (application shutdown). */
    static void deleteInstance();

    using Loader = std::function<juce::ValueTree()>;
    using Saver  = std::function<void (const juce::ValueTree&)>;

    /** How the list is read from and written to the settings (empty functions: none). */
    static void setStorage (Loader loader, Saver saver);

    /** The "OSCDESTINATIONLIST" tree (shared: edits go straight into the list). */
    juce::ValueTree getDestinationList() const  { return destinationList; }

    /** The first destination with that "UniqueId"; invalid when none (or `id` is empty). */
    juce::ValueTree findDestination (const juce::String& id) const;

    /** A new destination as the list's editor makes it: "Destination", "127.0.0.1",
        port 9000 and a fresh "UniqueId" (not yet in the list). */
    static juce::ValueTree createDestination();

    /** A random UUID as 32 lower-case hexadecimal digits. */
    static juce::String createUniqueId();

    /** Writes the whole list to the settings now (the editor does so after adding). */
    void store();

    ~OscDestinationManager() override;

private:
    OscDestinationManager();

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override  { store(); }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override              { store(); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override       { store(); }

    juce::ValueTree destinationList;

    JUCE_DECLARE_NON_COPYABLE (OscDestinationManager)
};
