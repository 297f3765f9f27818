// Raises three prompts, a call-out box, a file chooser and a message, beside a comment and a
// string that merely resemble calls.
void plant (juce::Component& c)
{
    juce::CallOutBox::launchAsynchronously (std::make_unique<juce::Label>(), c.getScreenBounds(), nullptr);
    // juce::AlertWindow::showMessageBoxAsync in a comment is no call
    const auto file = vorlet::UserPrompts::get().chooseFileToOpen ("T", {}, "*");
    vorlet::UserPrompts::get().showMessageAsync ("A message", "acts on nothing");
    juce::String text ("menu.showMenuAsync (juce::PopupMenu::Options()) in a string is no call");
}
