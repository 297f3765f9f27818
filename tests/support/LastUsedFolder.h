#pragma once

#include "model/ApplicationHooks.h"

#include <map>
#include <memory>

namespace vorlet::test
{

/** The folders last used, one for each kind of file, kept as the application keeps them
    for the tools' choosers and installed in ApplicationHooks while the object lives: each
    kind starts at `start`, and a file a chooser reports as chosen moves its kind's folder
    to that file's folder. Message thread. */
class LastUsedFolder
{
public:
    explicit LastUsedFolder (const juce::File& start)
        : folders (std::make_shared<Folders>())
    {
        folders->start = start;
        ApplicationHooks::setChooserStartFolderProvider ([f = folders] (const juce::String& kind) { return f->get (kind); });
        ApplicationHooks::setChosenFileRecorder ([f = folders] (const juce::String& kind, const juce::File& chosen)
        {
            f->byKind[kind] = chosen.getParentDirectory();
        });
    }

    ~LastUsedFolder()
    {
        ApplicationHooks::setChooserStartFolderProvider ({});
        ApplicationHooks::setChosenFileRecorder ({});
    }

    LastUsedFolder (const LastUsedFolder&) = delete;
    LastUsedFolder& operator= (const LastUsedFolder&) = delete;

    /** The folder of that kind of file. */
    juce::File get (const juce::String& kind) const   { return folders->get (kind); }

    /** The kinds a file was chosen for, in order of their names. */
    juce::StringArray kindsChosen() const
    {
        juce::StringArray kinds;
        for (auto& entry : folders->byKind)
            kinds.add (entry.first);
        return kinds;
    }

private:
    struct Folders
    {
        juce::File start;
        std::map<juce::String, juce::File> byKind;

        juce::File get (const juce::String& kind) const
        {
            const auto found = byKind.find (kind);
            return found != byKind.end() ? found->second : start;
        }
    };

    std::shared_ptr<Folders> folders;
};

} // namespace vorlet::test
