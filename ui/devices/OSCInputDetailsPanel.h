#pragma once

#include "ui/toolkit/InspectorPanelComponent.h"
#include "ui/toolkit/Labels.h"
#include "ui/toolkit/NumberBoxes.h"
#include "ui/toolkit/ThemeColours.h"

/** "Input": the editor of one user-defined OSC input (its "OSCINPUT" node). Every field
    edits its property straight in the node, without undo; the OSC interface follows each
    change by rebuilding its inputs. The third row edits the input set, or, for a
    qualifier set, its comma-separated item names. Without a node the panel shows
    "None Selected". Message thread only.
*/
class OSCInputDetailsPanel : public InspectorPanelComponent
{
public:
    OSCInputDetailsPanel();
    ~OSCInputDetailsPanel() override;

    /** Edits this node from now on; an invalid tree hides every field. */
    void setInputState (const juce::ValueTree& tree);

    void paintContent (juce::Graphics& g, juce::Rectangle<int> body) override;
    void layOutContent (juce::Rectangle<int> body) override;
    int getPreferredWidth() override                    { return 250; }

    juce::ValueTree inputTree;
    RegularLabel nameLabel;
    TextBox nameBox { TextBoxStylePrimary };
    RegularLabel addressLabel;
    TextBox addressBox { TextBoxStylePrimary };
    RegularLabel inputSetLabel;
    TextBox inputSetBox { TextBoxStylePrimary };
    RegularLabel argumentLabel;
    IntegerNumberBox argumentBox;
    RegularLabel qualifierNamesLabel;
    TextBox qualifierNamesBox { TextBoxStylePrimary };
    RegularLabel inputTypeLabel;
    juce::ComboBox inputTypeBox;

private:
    bool showsQualifierNames() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OSCInputDetailsPanel)
};
