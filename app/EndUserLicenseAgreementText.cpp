/*
 * Holds the agreement's wording as one string literal and hands it out by reference, so that
 * callers share a single copy built on the first call.
 */
#include "app/EndUserLicenseAgreementText.h"

// The reference stays valid until static objects are destroyed at exit, so a caller may keep it
// while the program runs.
const juce::String& getEndUserLicenseAgreementText()
{
    // The raw literal keeps quotes and line breaks as typed, so indenting a paragraph here would
    // indent it in the text too. A closing parenthesis directly followed by a double quote would
    // end the literal early. CharPointer_UTF8 has the bytes decoded as UTF-8, which keeps accented
    // letters or curly quotes intact if they are added.
    static const juce::String text (juce::CharPointer_UTF8 (R"(VORLET END USER LICENSE AGREEMENT

Please read this agreement carefully before you use Vorlet. By choosing "Agree" you accept its terms. If you do not accept them, choose "Quit" and do not use the program.

1. LICENCE
You may install and use Vorlet on any computer you own or control, for your own performances, rehearsals, teaching and studio work, whether paid or unpaid.

2. WHAT YOU MAY NOT DO
You may not sell, rent or sublicense the program itself, and you may not remove or alter any notices of ownership in it. Projects, presets, postures and other files that you make with Vorlet are yours to use and share as you wish.

3. DEVICES AND CONNECTIONS
Vorlet talks to gloves, sensors, MIDI and OSC equipment and other programs. Check your set-up before a performance: connections can drop, batteries can run out and radio links can be disturbed. Keep the volume of connected sound equipment at a safe level while you map new movements.

4. DATA
Vorlet keeps its settings, auto-saved projects and logs on your computer. It sends crash reports only if you allow it, and only to the report service set in its settings. An optional update check asks the configured web address for the latest version number; nothing else about you or your projects is sent.

5. NO WARRANTY
Vorlet is provided "as is", without warranty of any kind, express or implied, including the warranties of merchantability, fitness for a particular purpose and non-infringement.

6. LIMITATION OF LIABILITY
To the extent permitted by law, the makers of Vorlet are not liable for any damages arising from the use of, or the inability to use, the program, including lost data, interrupted performances or damaged equipment.

7. GENERAL
If any part of this agreement is found unenforceable, the rest remains in force. This agreement is the whole agreement between you and the makers of Vorlet about the program.
)"));
    return text;
}
