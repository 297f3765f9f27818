#pragma once

#include "model/Processor.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <unordered_map>

/** The process-wide registry that turns a processor id into a new Processor.

    Two tables of makers: the built-in processors and those of plug-in libraries
    ("*.processor" files directly inside the processors folder, each exporting
    "createProcessor"). A built-in maker wins over a plug-in with the same id; among
    plug-ins with the same id the first one registered wins. Plug-in libraries stay
    loaded for the rest of the process.

    Registration happens once at start-up and every call comes from the message thread;
    the tables do not change afterwards.
*/
class ProcessorFactory : public juce::DeletedAtShutdown
{
public:
    using Maker = std::function<std::unique_ptr<Processor>()>;

    /** The registry, created on first use; a call made from inside its construction
        gets null. */
    static ProcessorFactory* getInstance();
    static ProcessorFactory* getInstanceWithoutCreating() noexcept;
    static void deleteInstance();

    ~ProcessorFactory() override;

    /** Start-up registration: the built-in "invert", then every plug-in of the processors
        folder (not its subfolders), in the order the file system lists them. A file that
        is no regular file of at most vorlet::maxPluginLibraryBytes (a FIFO, a link to a
        device, a socket, a folder) is skipped without being waited for, and so is one that
        gives no processor; getLoadProblems() says which and why. */
    void registerStartUpProcessors();

    /** Registers the built-in processor class T under its id (replacing an earlier one). */
    template <class T>
    void registerCoreProcessor()
    {
        registerCoreMaker ([] { return std::unique_ptr<Processor> (new T()); });
    }

    /** Loads one plug-in library and registers its processor. Returns true when the
        library gave a processor (whether or not its id was new); otherwise the reason is
        added to getLoadProblems(). */
    bool registerExternalProcessor (const juce::File& library);

    /** Registers every plug-in directly inside `folder` (when it is a folder). */
    void registerExternalProcessorsInFolder (const juce::File& folder);

    /** A new processor for the id: the built-in one, else a plug-in's, else none. */
    std::unique_ptr<Processor> createProcessorWithId (const juce::String& id);

    bool hasCoreProcessor (const juce::String& id) const;
    bool hasExternalProcessor (const juce::String& id) const;

    /** The plug-ins skipped so far, each "<file name>: <reason>", in the order met. */
    const juce::StringArray& getLoadProblems() const noexcept   { return loadProblems; }

    /** Every registered id, built-in ones first, each once, sorted within each table. */
    juce::StringArray getRegisteredIds() const;

private:
    ProcessorFactory() = default;

    void registerCoreMaker (Maker maker);

    std::unordered_map<juce::String, Maker> coreProcessors;
    std::unordered_map<juce::String, Maker> externalProcessors;
    juce::StringArray loadProblems;

    JUCE_DECLARE_NON_COPYABLE (ProcessorFactory)
};
