// Opens the given menu asynchronously, with default options and no callback.
void allowed (juce::PopupMenu& menu)
{
    menu.showMenuAsync (juce::PopupMenu::Options());
}
