#pragma once

#include "model/ApplicationHooks.h"

#include <memory>

namespace vorlet::test
{

/** The folder last used, kept as the application keeps it for the tools' choosers and
    installed in ApplicationHooks while the object lives: it starts at `start`, and a file
    a chooser reports as chosen moves it to that file's folder. Message thread. */
class LastUsedFolder
{
public:
    explicit LastUsedFolder (const juce::File& start)
        : folder (std::make_shared<juce::File> (start))
    {
        ApplicationHooks::setLastProjectFolderProvider ([f = folder] { return *f; });
        ApplicationHooks::setChosenFileRecorder ([f = folder] (const juce::File& chosen) { *f = chosen.getParentDirectory(); });
    }

    ~LastUsedFolder()
    {
        ApplicationHooks::setLastProjectFolderProvider ({});
        ApplicationHooks::setChosenFileRecorder ({});
    }

    LastUsedFolder (const LastUsedFolder&) = delete;
    LastUsedFolder& operator= (const LastUsedFolder&) = delete;

    juce::File get() const   { return *folder; }

private:
    std::shared_ptr<juce::File> folder;
};

} // namespace vorlet::test
