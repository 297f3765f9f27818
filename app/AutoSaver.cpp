#include "app/AutoSaver.h"

#include "app/ProjectFiles.h"
#include "platform/AppPaths.h"

AutoSaver::AutoSaver (TreeSource source, Clock c)
    : projectTree (std::move (source)), clock (std::move (c))
{
}

AutoSaver::~AutoSaver()
{
    stopTimer();
}

juce::File AutoSaver::getAutoSaveFolder()
{
    return vorlet::AppPaths::autoSaveFolder();
}

juce::File AutoSaver::getAutoSaveFile (const juce::String& projectName, juce::Time time) const
{
    auto format = ticksPerSave < 60 ? "Auto-saved on %Y-%m-%d at %H.%M.%S"
                                    : "Auto-saved on %Y-%m-%d at %H.%M";

    return getAutoSaveFolder().getChildFile (projectName + " [" + time.formatted (format) + "]" + ".vorlet");
}

void AutoSaver::timerCallback()
{
    if (tickCount < ticksPerSave)
    {
        ++tickCount;
        return;
    }

    tickCount = 0;

    if (! hasUnsavedChanges() || projectTree == nullptr)
        return;

    auto tree = projectTree();
    if (! tree.isValid() || static_cast<bool> (tree.getProperty (ProjectIds::PerformMode)))
        return;

    juce::String failure;
    writeCopy (tree, failure);   // a failure waits for the next turn
}

juce::File AutoSaver::keepNow (juce::String& failure)
{
    failure.clear();
    if (! hasUnsavedChanges() || projectTree == nullptr)
        return {};

    const auto tree = projectTree();
    if (! tree.isValid())
        return {};

    return writeCopy (tree, failure);
}

juce::File AutoSaver::writeCopy (const juce::ValueTree& tree, juce::String& failure)
{
    auto name = getProjectName();
    if (name.endsWith (".vorlet"))
        name = name.dropLastCharacters (7);

    getAutoSaveFolder().createDirectory();

    const auto now = clock ? clock() : juce::Time::getCurrentTime();
    const auto file = getAutoSaveFile (name, now);
    return saveProjectToFile (tree, file, false, failure) ? file : juce::File();
}

void AutoSaver::deleteOldAutoSaves (juce::Time now, FileTimeFunction creationTime)
{
    auto folder = getAutoSaveFolder();
    if (! folder.isDirectory())
        return;

    for (auto& file : folder.findChildFiles (juce::File::findFiles, false, "*.vorlet",
                                             juce::File::FollowSymlinks::no))
    {
        auto created = creationTime ? creationTime (file) : file.getLastModificationTime();
        auto ageDays = (double) (now - created).inMilliseconds() * 0.001 / 86400.0;

        if (ageDays > 30.0)
            file.deleteFile();
    }
}
