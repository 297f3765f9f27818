// Windows that wait, opened outside the prompt scope in every spelling the compiler
// accepts. Each line the check must name ends in a comment "breach: <rule>".
#include "platform/UserPrompts.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#define SHOW_IT(menu) menu.show()

namespace
{
const char* const opening = "/*";
const char* const lineMark = "// not a comment";

struct Box : juce::CallOutBox // breach: prompt
{
    using juce::CallOutBox::CallOutBox; // breach: prompt
};

class Question : private juce::AlertWindow // breach: prompt
{
public:
    Question() : AlertWindow ("t", "m", juce::MessageBoxIconType::NoIcon) {} // breach: prompt
};

using Alert = juce::AlertWindow; // breach: prompt

template <typename Menu>
void showLater (Menu& menu)
{
    menu.showMenuAsync ({}); // breach: prompt
}
} // namespace

void plantWindows (juce::Component& c)
{
    juce::PopupMenu m;
    m.addItem (1, "One");
    m.showMenuAsync ({}, [] (int) {}); // breach: prompt
    m.showMenu ({}); // breach: prompt
    m.show (0, 200); // breach: prompt
    SHOW_IT (m); // breach: prompt

    juce::AlertWindow:: // breach: prompt
        showMessageBoxAsync (juce::MessageBoxIconType::NoIcon, "t", "m"); // breach: prompt

    auto box = std::make_unique<juce::CallOutBox> (c, c.getScreenBounds(), nullptr); // breach: prompt
    box->setVisible (true);

    auto& up = vorlet::UserPrompts::get();
    up.askYesNo ("Remove?", "Really?"); // breach: prompt

    juce::DialogWindow::LaunchOptions options;
    options.create()->setVisible (true); // breach: prompt

    const char* afterOpening = opening; (void) afterOpening; c.enterModalState (true); // breach: prompt
    (void) lineMark;

    auto generic = [] (auto& menu) { menu.showMenuAsync ({}); }; // breach: prompt
    generic (m);
    showLater (m);

    Alert* alert = nullptr; // breach: prompt
    (void) alert;
    const auto show = &juce::PopupMenu::showMenu; // breach: prompt
    (void) show;

    // What is allowed: a message, a menu built but not shown, words in strings and comments.
    vorlet::UserPrompts::get().showMessageAsync ("A message", "acts on nothing");
    juce::String text ("juce::AlertWindow::showMessageBoxAsync in a string is no call");
    // m.showMenuAsync (juce::PopupMenu::Options()) in a comment is no call
    juce::PopupMenu kept;
    kept.addItem (2, "Two");
}

// Looking up, moving and dismissing a call-out or dialog the scope opened is allowed.
void allowedWindowUses (juce::Component& c)
{
    if (auto* box = c.findParentComponentOfClass<juce::CallOutBox>())
        box->dismiss();
    juce::Component::SafePointer<juce::DialogWindow> window (dynamic_cast<juce::DialogWindow*> (c.getTopLevelComponent()));
    juce::DialogWindow::LaunchOptions* options = nullptr;
    using Options = juce::DialogWindow::LaunchOptions;
    auto made = std::make_unique<juce::DialogWindow::LaunchOptions>();
    (void) options; (void) window; (void) made;
    const auto colour = juce::AlertWindow::backgroundColourId;
    (void) colour;
    auto dialog = std::make_unique<juce::DialogWindow> ("t", juce::Colours::black, true); // breach: prompt
    (void) dialog;
}
