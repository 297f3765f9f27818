#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>
#include <unordered_map>

namespace pexa
{

/** The process-wide cache of icons: SVG files drawn in black, loaded by name,
    recoloured to the colour asked for and shared, one drawable per name and
    colour. Callers draw the drawables they get but never change them.
*/
class Icons : public juce::DeletedAtShutdown
{
public:
    Icons();
    ~Icons() override;

    /** Appends a folder to the search list unless an equal one is there. */
    void addFolder (const juce::File& folder);

    /** The shared drawable for `name` in `colour`; empty when there is no such
        icon or it cannot be read (it is no regular file of at most
        vorlet::maxIconBytes, or no drawing). A miss is remembered as well. */
    std::shared_ptr<juce::Drawable> getIcon (const juce::String& name, juce::Colour colour);

    /** The cache key: name, "_", the ARGB value in lower-case hex without leading zeros. */
    static juce::String makeKey (const juce::String& name, juce::Colour colour);

    const juce::Array<juce::File>& getFolders() const noexcept   { return folders; }

    /** The folder registered when the instance is created: the resources' "icons". */
    static juce::File defaultIconFolder();

    /** Appends the icon sets shipped with the program: the resources' "Icons/material-symbols"
        and "Icons/vorlet-icons". The application does so at start-up. */
    void addShippedFolders();

    JUCE_DECLARE_SINGLETON (Icons, false)

private:
    struct KeyHash
    {
        size_t operator() (const juce::String& s) const noexcept   { return (size_t) s.hash(); }
    };

    // Destroyed in reverse order: the cache entries go before the folder list.
    juce::Array<juce::File> folders;
    std::unordered_map<juce::String, std::shared_ptr<juce::Drawable>, KeyHash> cache;

    JUCE_DECLARE_NON_COPYABLE (Icons)
};

} // namespace pexa
