#pragma once

#include "ui/toolkit/Buttons.h"
#include "ui/toolkit/ThemeColours.h"
#include "ui/toolkit/VorletLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The arrangement selector: a combo box whose text can be typed over; typing a name
    and confirming it renames the current arrangement. It is its own look and feel, so
    that it can give its text label the accent outline while editing. */
class ArrangementSelectorComboBox : public juce::Component,
                                    public VorletLookAndFeel,
                                    public juce::Label::Listener
{
public:
    ArrangementSelectorComboBox();
    ~ArrangementSelectorComboBox() override;

    void lookAndFeelChanged() override;
    void resized() override;
    juce::Label* createComboBoxTextBox (juce::ComboBox&) override;
    void labelTextChanged (juce::Label*) override;

    juce::ComboBox comboBox;
    juce::Label* textLabel = nullptr;   // owned by the combo box

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ArrangementSelectorComboBox)
};

/** The left end of the toolbar: the arrangements in a selector (pick one to switch,
    type to rename the current one) and the New, Delete and Associated Files buttons.
    It hears every change below the project root. Message thread only. */
class ArrangementToolbarComponent : public juce::Component,
                                   public juce::ComboBox::Listener,
                                   public juce::ValueTree::Listener
{
public:
    explicit ArrangementToolbarComponent (juce::ValueTree& projectTree);
    ~ArrangementToolbarComponent() override;

    void lookAndFeelChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    void comboBoxChanged (juce::ComboBox*) override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override;

    /** Fills the selector with the arrangements' names and selects the current one. */
    void refreshArrangementList();

    /** Takes the current arrangement's tree from the arrangement manager again. */
    void setCurrentArrangement (const juce::ValueTree& arrangement)   { currentArrangement = arrangement; }

    /** The buttons' actions. */
    void addNewArrangement();
    void deleteCurrentArrangement();
    void openAssociatedFiles();

    juce::ValueTree projectTree;
    juce::ValueTree currentArrangement;
    ArrangementSelectorComboBox selector;
    IconButton newButton { "add_24px", ButtonStylePrimary, 0.5f };
    IconButton deleteButton { "delete_24px", ButtonStylePrimary, 0.5f };
    IconButton filesButton { "attach_file_24px", ButtonStylePrimary, 0.5f };

private:
    juce::ValueTree arrangementList() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ArrangementToolbarComponent)
};
