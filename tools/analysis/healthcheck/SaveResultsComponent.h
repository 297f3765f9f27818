#pragma once

#include "gloves/Glove.h"
#include "ui/toolkit/Buttons.h"
#include "ui/toolkit/Labels.h"

#include <map>
#include <memory>

class GloveHealthcheckComponent;

namespace Healthcheck
{
    /** One version of the glove: its name, its value and, after a check, a tick or a
        cross with what was expected. Message thread. */
    class GlovePropertyComponent : public juce::Component
    {
    public:
        explicit GlovePropertyComponent (const juce::String& propertyName);
        ~GlovePropertyComponent() override;

        void setValue (const juce::String& value);

        /** Empty: a tick; otherwise a cross and the text. */
        void setError (const juce::String& error);

        void resized() override;

        RegularLabel nameLabel;
        BoldLabel valueLabel;
        juce::Label errorLabel;   // coloured by this row alone: a toolkit label would recolour itself after it
        IconComponent okIcon;
        IconComponent errorIcon;

    private:
        void lookAndFeelChanged() override;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlovePropertyComponent)
    };

    /** Page 6 of the health check: the glove's four versions (read afresh each time the
        page is shown, and shown again whenever the glove's replies arrive; "Unknown" for
        one that has not arrived), "Confirm Latest Hardware" and "Save Results", which
        writes the report and ends the health check. Message thread only. */
    class SaveResultsComponent : public juce::Component,
                                 private juce::Value::Listener
    {
    public:
        SaveResultsComponent (GloveHealthcheckComponent& wizard, Glove& glove);
        ~SaveResultsComponent() override;

        /** Marks each row with a tick, or a cross and the version the model should have. */
        void confirmLatestHardware();

        void resized() override;
        void handleCommandMessage (int commandId) override;

        //==============================================================================
        GloveHealthcheckComponent& wizard;
        Glove& glove;
        BoldLabel titleLabel;
        BoldLabel deviceSummaryLabel;
        BoldLabel saveLabel;
        juce::TextButton saveResultsButton { "Save Results" };
        juce::TextButton confirmHardwareButton { "Confirm Latest Hardware" };
        std::map<int, std::unique_ptr<GlovePropertyComponent>> propertyRows;

    private:
        void refresh();
        void showVersions (const GloveInfo& info);
        void valueChanged (juce::Value&) override;

        juce::Value deviceVersions;   // the glove's: changes when its versions do
        bool shown = false, confirmed = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SaveResultsComponent)
    };
}
