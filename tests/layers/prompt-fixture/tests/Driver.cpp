// Launches a dialog asynchronously from the options the caller supplies.
void drive (juce::DialogWindow::LaunchOptions& options)
{
    options.launchAsync();
}
