// Makes the component modal; dismissal deletes it, so it must be heap-allocated.
void excused (juce::Component& c)
{
    c.enterModalState (true, nullptr, true);
}
