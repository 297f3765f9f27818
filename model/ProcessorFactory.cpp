/*
 * Keeps two tables of makers by processor id, one for built-in processors and one for plug-in
 * libraries, and creates processors from them on request. Registration makes one trial processor
 * to learn its id, then stores the maker under it. Lookups try the built-in table first, so a
 * plug-in cannot replace a built-in processor. One shared factory is created on first use under a
 * lock, and its destructor withdraws the shared pointer.
 */
#include "model/ProcessorFactory.h"

#include "model/InvertProcessor.h"
#include "platform/AppPaths.h"
#include "platform/RegularFileReading.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>

namespace
{
    // Recursive so that a getInstance call made during construction, on the same thread, gets past
    // the lock and reaches the creatingInstance test instead of deadlocking.
    std::recursive_mutex instanceLock;
    std::atomic<ProcessorFactory*> instance { nullptr };
    bool creatingInstance = false;   // guarded by instanceLock

    juce::String idOf (Processor& p)
    {
        const auto id = p.getId();
        return juce::String::fromUTF8 (id.data(), (int) id.size());
    }

    /** Calls into a plug-in; an exception thrown there counts as no processor. */
    template <typename Fn>
    auto guarded (Fn&& fn) -> decltype (fn())
    {
        try
        {
            return fn();
        }
        catch (...)
        {
            // An empty value of whatever fn returns: a null pointer for a create call.
            return {};
        }
    }
}

ProcessorFactory* ProcessorFactory::getInstance()
{
    if (auto* f = instance.load())
        return f;

    std::lock_guard<std::recursive_mutex> l (instanceLock);

    // Checked again because another thread may have created the factory while this one waited for
    // the lock.
    if (auto* f = instance.load())
        return f;

    // Other threads wait at the lock during construction, so only a nested call from the
    // constructing thread can get here; it receives null rather than starting a second factory.
    if (creatingInstance)
        return nullptr;

    creatingInstance = true;
    auto* f = new ProcessorFactory();
    instance = f;
    creatingInstance = false;
    return f;
}

ProcessorFactory* ProcessorFactory::getInstanceWithoutCreating() noexcept
{
    return instance.load();
}

void ProcessorFactory::deleteInstance()
{
    std::lock_guard<std::recursive_mutex> l (instanceLock);
    delete instance.load();   // the destructor clears the pointer
}

ProcessorFactory::~ProcessorFactory()
{
    ProcessorFactory* self = this;
    // Clears the shared pointer only if it still refers to this object.
    instance.compare_exchange_strong (self, nullptr);

    // Plug-in libraries stay loaded: processors they made may still exist.
    coreProcessors.clear();
    externalProcessors.clear();
}

//==============================================================================
void ProcessorFactory::registerStartUpProcessors()
{
    registerCoreProcessor<InvertProcessor>();
    registerExternalProcessorsInFolder (vorlet::AppPaths::processorsFolder());
}

void ProcessorFactory::registerCoreMaker (Maker maker)
{
    auto temporary = maker();
    if (temporary == nullptr)
        return;

    // A later built-in maker with the same id replaces the earlier one, unlike plug-ins, where the
    // first stays.
    coreProcessors[idOf (*temporary)] = std::move (maker);
}

void ProcessorFactory::registerExternalProcessorsInFolder (const juce::File& folder)
{
    if (! folder.isDirectory())
        return;

    // Subfolders are not searched, and a library that fails is recorded and passed over without
    // ending the loop.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*.processor", juce::File::findFiles))
        registerExternalProcessor (entry.getFile());
}

bool ProcessorFactory::registerExternalProcessor (const juce::File& library)
{
    // Returns false so that each failing step can record its reason and leave in one statement.
    auto skip = [this, &library] (const juce::String& why)
    {
        loadProblems.add (library.getFileName() + ": " + why);
        return false;
    };

    // Opened once and never closed: the makers and their processors point into it.
    juce::String problem;
    void* handle = vorlet::loadPluginLibrary (library, vorlet::maxPluginLibraryBytes, problem);
    if (handle == nullptr)
        return skip (problem);

    auto create = reinterpret_cast<CreateProcessorFunction> (dlsym (handle, "createProcessor"));
    if (create == nullptr)
        return skip ("it has no \"createProcessor\" function");

    std::unique_ptr<Processor> probe (guarded ([create] { return create(); }));
    if (probe == nullptr)
        return skip ("it made no processor");

    const auto id = guarded ([&probe] { return idOf (*probe); });

    // The first library to claim an id keeps it; a later one is ignored, yet the result is still
    // true. The maker holds a bare function pointer, valid only while the library stays loaded.
    if (externalProcessors.find (id) == externalProcessors.end())
        externalProcessors[id] = [create] { return std::unique_ptr<Processor> (guarded ([create] { return create(); })); };

    probe.reset();
    return true;
}

//==============================================================================
std::unique_ptr<Processor> ProcessorFactory::createProcessorWithId (const juce::String& id)
{
    auto core = coreProcessors.find (id);
    if (core != coreProcessors.end())
        return core->second();

    auto external = externalProcessors.find (id);
    // May also be null, when the plug-in throws or returns no processor, so callers must check
    // even for a registered id.
    if (external != externalProcessors.end())
        return external->second();

    return nullptr;
}

bool ProcessorFactory::hasCoreProcessor (const juce::String& id) const
{
    return coreProcessors.find (id) != coreProcessors.end();
}

bool ProcessorFactory::hasExternalProcessor (const juce::String& id) const
{
    return externalProcessors.find (id) != externalProcessors.end();
}

juce::StringArray ProcessorFactory::getRegisteredIds() const
{
    juce::StringArray core, external;
    for (auto& e : coreProcessors)
        core.add (e.first);
    for (auto& e : externalProcessors)
        if (coreProcessors.find (e.first) == coreProcessors.end())
            external.add (e.first);

    // Sorted separately, case-sensitively, so built-in ids stay in front: built-in "b" with
    // plug-ins "c" and "a" gives b, a, c.
    core.sort (false);
    external.sort (false);
    core.addArray (external);
    return core;
}
