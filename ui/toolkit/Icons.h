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
        icon or it cannot be read (see readDrawing()), which is said once on the
        standard error for each file. A miss is remembered as well. Message thread. */
    std::shared_ptr<juce::Drawable> getIcon (const juce::String& name, juce::Colour colour);

    /** The cache key: name, "_", the ARGB value in lower-case hex without leading zeros. */
    static juce::String makeKey (const juce::String& name, juce::Colour colour);

    const juce::Array<juce::File>& getFolders() const noexcept   { return folders; }

    /** The folder registered when the instance is created: the resources' "icons". */
    static juce::File defaultIconFolder();

    /** Appends the icon sets shipped with the program: the resources' "Icons/material-symbols"
        and "Icons/vorlet-icons". The application does so at start-up. */
    void addShippedFolders();

    /** The drawing of an icon file: a regular file of at most vorlet::maxIconBytes
        holding SVG text, read by the program's XML reader and drawn by the framework
        from the element tree. Null, with `problem` saying why, for anything else: a file
        that is no well-formed XML (a picture in its place, a file cut short), a document
        that is no "svg", or one holding what an icon never does and the framework's
        drawing would follow (pictures, links, references between parts). Message thread. */
    static std::unique_ptr<juce::Drawable> readDrawing (const juce::File& file, juce::String& problem);

    JUCE_DECLARE_SINGLETON (Icons, false)

private:
    struct KeyHash
    {
        size_t operator() (const juce::String& s) const noexcept   { return (size_t) s.hash(); }
    };

    // Destroyed in reverse order: the cache entries go before the folder list.
    juce::Array<juce::File> folders;
    std::unordered_map<juce::String, std::shared_ptr<juce::Drawable>, KeyHash> cache;
    juce::Array<juce::File> toldFiles;   // files whose problem was said

    JUCE_DECLARE_NON_COPYABLE (Icons)
};

} // namespace pexa
