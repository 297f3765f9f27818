#pragma once

// What the set-up tools' tests share: a settings store behind the application hooks
// that records every write.

#include "model/ApplicationHooks.h"

#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace vorlet::test
{

class RecordedSettings
{
public:
    RecordedSettings()
    {
        ApplicationHooks::setSettingsReader ([this] (const juce::Identifier& key)
        {
            auto it = values.find (key.toString());
            return it == values.end() ? juce::var() : it->second;
        });
        ApplicationHooks::setSettingsWriter ([this] (const juce::Identifier& key, const juce::var& value)
        {
            values[key.toString()] = value;
            writes.emplace_back (key.toString(), value);
        });
    }

    ~RecordedSettings()
    {
        ApplicationHooks::setSettingsReader ({});
        ApplicationHooks::setSettingsWriter ({});
    }

    void set (const juce::String& key, const juce::var& value)   { values[key] = value; }

    /** The values written for one key, in order. */
    std::vector<juce::var> writesOf (const juce::String& key) const
    {
        std::vector<juce::var> found;
        for (auto& w : writes)
            if (w.first == key)
                found.push_back (w.second);
        return found;
    }

    std::map<juce::String, juce::var> values;
    std::vector<std::pair<juce::String, juce::var>> writes;
};

} // namespace vorlet::test
