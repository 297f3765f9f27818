/*
 * Looks up help texts by topic number. The texts are written as a plain array of pairs, which is
 * turned into a sorted map once, while the program's static objects are set up. From then on the
 * map is constant, and both the lookup and the topic count read from it. The singleton object
 * plays no part in finding a text, although asking for one brings it into being. Since the map is
 * built during static setup, static initialisers in other source files must not ask for texts:
 * their order relative to this one is not fixed.
 */
#include "ui/toolkit/HelpTextManager.h"

#include <map>

// Defines the static holder behind getInstance(), so it must stand in exactly one source file. The
// JUCE macros do not delete the object on their own.
JUCE_IMPLEMENT_SINGLETON (HelpTextManager)

namespace
{
    // Callers know a text by its number alone, so renumbering an entry makes them show a different
    // text. The numbers run from 0 to 134 without a gap, and a new topic can take 135. The order
    // of the lines does not matter, as the map sorts them. Nothing links the words to the
    // program's behaviour: shortcuts (82, 85, 120), the MIDI ranges (78, 92) and the default
    // address (97) have to be edited here when they change. Topics 113 and 114 hold the same words
    // in separate entries, so an edit to one leaves the other as it was.
    const std::pair<int, const char*> helpTopics[] = {
        { 0, "Associated files are files of other programs (for example a DAW session) that belong to this arrangement. In Perform Mode they are opened automatically when the arrangement is loaded." },
        { 1, "The second input indicator. In Toggle or Gate mode it lights up when the alternative output port is launched." },
        { 2, "Trigger: once a chord is started, only other chords will end it.\n\nGate: the chord stops as soon as you stop playing it." },
        { 3, "Double click to edit the name of this Chord Machine." },
        { 4, "Shows the connection info of this device. A flat line means a good connection. \n\nYou can find the Wi-Fi analyser under Tools if the connection is unstable." },
        { 5, "The name of the current scene." },
        { 6, "The direction your hand is currently pointing to." },
        { 7, "Choose one of the 12 chords of this Chord Machine to edit it." },
        { 8, "Click on the keys of the piano to add notes to the chord or remove them. The name of the chord follows the notes you choose." },
        { 9, "Plays the MIDI notes of this chord so you can test it." },
        { 10, "Clears all notes of this chord." },
        { 11, "Copies the notes of this chord." },
        { 12, "Pastes the copied notes into this chord." },
        { 13, "The velocity of the notes of this Chord Machine." },
        { 14, "The spread of the chord's notes in milliseconds: the notes are played one after the other instead of all at once, like a strummed chord." },
        { 15, "Transposes this chord up or down by a semitone." },
        { 16, "Transposes this chord up or down by an octave." },
        { 17, "Transposes all chords of this Chord Machine. \n\nNOTE: this cannot be undone." },
        { 18, "Stops all chords that are playing." },
        { 19, "Deletes the current arrangement." },
        { 20, "Drum Hits are sharp movements. Trigger a 'drum hit' with the side of your hand down, a 'bounce' with a flat hand down and a 'wrist flick' by flicking your wrist." },
        { 21, "The name of the current device. Double click to rename it." },
        { 22, "List of the available Device Inputs. To use one, drag it into the Inputs Panel of an existing Mapping Input, or drag it straight into the Scene to create a new Mapping Input." },
        { 23, "Feedback specific to the glove: its vibration motors, its LED and the set forwards. Choose the glove that should receive the feedback." },
        { 24, "The type of feedback sent to the device: the colour of its LED (with the option of a gradient between two colours), vibration, or set forwards." },
        { 25, "Sends the value of the main output port right now." },
        { 26, "Sends the value of the bottom output port right now." },
        { 27, "The value sent through the main output port." },
        { 28, "The value sent through the bottom output port." },
        { 29, "Trigger: event launches a single port \nToggle: event launches output ports alternatively \nGate: bottom output port launches when event ends. \n\nFor example, if you have 'Fist' as a Device Input:\nIn Trigger Mode, making a Fist will trigger the value set in the Output Value number box. \nIn Toggle Mode, the first time you make a Fist, it will trigger the Output Value, the second time you make a Fist it will trigger the Alternative Output Value.\nIn Gate Mode, when you make a Fist it will trigger the Output Value, and as soon as you let go of your Fist it will trigger the Alternative Output Value." },
        { 30, "Add an Exit Message to this mapping output - its value will be automatically sent when leaving the scene." },
        { 31, "Send us your feedback: tell the Vorlet team what works for you and what does not." },
        { 32, "A firmware update is required for this device to work with this version of Vorlet." },
        { 33, "Mutes all outputs of Vorlet at once." },
        { 34, "Shows that one or more mappings are soloed. Click to remove all solos." },
        { 35, "Lights up when the glove's button is pressed. \n\nCtrl + click to link the button to the set forwards." },
        { 36, "Tests the haptic feedback of the glove: its vibration motors." },
        { 37, "The current colour of the glove's LED." },
        { 38, "Sets how the status LEDs on the wrist of the glove behave." },
        { 39, "View and calibrate the flex sensors, and view all inputs and outputs of the glove." },
        { 40, "Calibrate the flex sensors: click, make a fist and open your hand fully a few times, then click again." },
        { 41, "The state of the pads of the Tremba phone app." },
        { 42, "The state of the sliders of the Tremba phone app and whether they are synchronised." },
        { 43, "Puts the glove to sleep, for example for transport." },
        { 44, "The state of the buttons of the Tremba phone app." },
        { 45, "Choose the phone whose Tremba app this device listens to." },
        { 46, "Runs the glove health check: a few steps that test the glove's sensors, buttons and feedback." },
        { 47, "Drag in device inputs or combinations of device inputs from the sidebar and make the chosen movements to launch the connected Mapping Output or Instrument.\n\nCtrl+Click on any input to invert it, for example you can turn 'Fist' into 'Not Fist'." },
        { 48, "The input indicator of this mapping: it lights up when the mapping input is activated." },
        { 49, "The minimum and maximum values received from this input so far." },
        { 50, "The current input minimum. Values below it are treated as the minimum." },
        { 51, "The current input maximum. Values above it are treated as the maximum." },
        { 52, "Sets the input minimum to the value being received now." },
        { 53, "Sets the input maximum to the value being received now." },
        { 54, "Choose the Movement Type. \nNormal: the absolute movement values are used.\nChange: the relative change in the movement is used." },
        { 55, "Add an Initialiser to this mapping output - its value will be automatically sent when entering the scene. \n\nNOTE: Initialiser and Exit Messages do not require any inputs to be connected to them. Mapping Outputs that have Scene Switches can't be Initialisers or Exit Messages." },
        { 56, "The MIDI channel of this instrument." },
        { 57, "The MIDI output port of this instrument." },
        { 58, "Ctrl + click or right click here to copy, cut, duplicate, delete this Instrument or change its colour. Double click the bottom of this component to edit the name of this Instrument." },
        { 59, "Double click to rename this instrument." },
        { 60, "The three views of the hand: from the top, from the side and from the front." },
        { 61, "Shows the position of your hands above the Leap Motion controller." },
        { 62, "Choose the hand this device follows: the Nearest hand, the Left hand or the Right hand." },
        { 63, "Mute" },
        { 64, "Mapping Input. \n\nDrag device inputs into it and choose how they launch the connected Mapping Output or Instrument." },
        { 65, "When enabled, the name of this mapping input is made automatically from its inputs." },
        { 66, "Double click to edit the name of this mapping input." },
        { 67, "The movement data of this device in real time." },
        { 68, "Mapping Output. \n\nChoose the Output Type of this mapping or a combination of different Output Types below. \n\nThe message in this mapping will be sent out of Vorlet once the connected Mapping Input is activated. \n\nAn I or X icon indicates that it's an Initialiser or an Exit Message, meaning the value of this mapping will be sent automatically when entering or leaving this Scene. \n\nYou can also send a value manually by doing Ctrl+Shift+Double Click on the mapping." },
        { 69, "The value sent as Initialiser or Exit Message." },
        { 70, "Double click to edit the name of this mapping output." },
        { 71, "Solo this mapping output: only soloed outputs send their messages." },
        { 72, "Mute this mapping output: it sends no messages while muted." },
        { 73, "Sends the Initialiser or Exit Message value right now." },
        { 74, "An output attached to this mapping. Click to show its settings." },
        { 75, "Some MIDI controllers have a special purpose (for example 7 is volume and 64 the sustain pedal). Avoid them unless you want that purpose." },
        { 76, "The standard MIDI name of this controller number." },
        { 77, "The MIDI output port this message is sent to." },
        { 78, "The type of MIDI message: Control Change, Note On, Note Off, Note with a length, Pitch Bend (0 to 16384, the middle is 8192) or Program Change (0 to 127)." },
        { 79, "The MIDI channel of this message." },
        { 80, "The MIDI note number." },
        { 81, "Creates a new arrangement." },
        { 82, "Adds a Mapping Input (Shift + I)." },
        { 83, "Adds a Mapping Input already connected to a Mapping Output." },
        { 84, "Adds an Instrument." },
        { 85, "Adds a Mapping Output (Shift + O)." },
        { 86, "The length of the notes of this Note Matrix in milliseconds." },
        { 87, "The velocity of the notes of this Note Matrix." },
        { 88, "Transposes this Note Matrix up or down by a semitone." },
        { 89, "Transposes this Note Matrix up or down by an octave." },
        { 90, "Choose the notes of this Note Matrix on the piano layout. Connect an orientation input to walk through them with your hand." },
        { 91, "The current output minimum value.\n\nType the desired value in the number box to change it." },
        { 92, "The current output maximum value.\n\nType the desired value in the number box to change it. \n\nNote: You can switch around your min and max values, for example if you are using Pitch and you want to send a 0 when your hand is up, and a 127 when your hand is down.\n\nNote: If you are controlling MIDI notes or CC messages the maximum value is 127, if you are controlling MIDI Pitch Bend the maximum is 16,384 (the middle is 8192)." },
        { 93, "The orientation data coming in: yaw, pitch and roll." },
        { 94, "Minimum Input Value" },
        { 95, "Maximum Input Value" },
        { 96, "Enter the OSC Address pattern here. The value from the Mapping Input or Initialiser/Exit Message will be added as the last argument of the message by default, but if you want that value to sit somewhere else in your message, you can use $ as a placeholder. Use spaces to separate the different arguments to your message. \n\nFor example, '/MyAddress 1 $ 23. myargument' has 4 arguments. The first is an integer, the second one is a placeholder value for the Mapping Input, the third is a float, the fourth is a string." },
        { 97, "The IP address of the computer that receives the OSC messages. Use 127.0.0.1 (the default) for a program on this computer." },
        { 98, "The port on which the OSC receiver listens." },
        { 99, "Choose whether to send to an IP address and port, or to one of your stored OSC destinations." },
        { 100, "Choose an OSC destination, or edit the list of destinations." },
        { 101, "The output types you can add to this mapping." },
        { 102, "Shows that Vorlet is in Perform Mode. In Perform Mode the associated files of an arrangement are opened automatically." },
        { 103, "Connect the output port of this mapping input by dragging it onto a mapping output, or type the number of the output." },
        { 104, "Pitch is the vertical movement of your hand, measured from the angle of the wrist. The lowest point is when you are pointing your fingers to the ground and the highest point when you are pointing them to the sky." },
        { 105, "Click here to train posture examples. Click the button 5-10 times while making the posture with your hand. Ctrl + click (or right click) to rename or delete all training examples of this posture. \n\nYou can also choose to perform a delayed training: a few seconds after clicking this option Vorlet will auto train 10 examples of the posture you perform during this process. This can be useful for example if you want to train postures for the hand you are using with your mouse." },
        { 106, "Deletes the whole posture set." },
        { 107, "Saves the posture set to a file." },
        { 108, "Forgets the last posture example added." },
        { 109, "Postures are trained from examples: make the posture with your hand and click its button a few times. The more varied the examples, the better the posture is recognised." },
        { 110, "The preset name" },
        { 111, "The creator of the preset" },
        { 112, "Opens the preset browser." },
        { 113, "If enabled, this will send the set value automatically once a movement stops being active.\n\nFor example: you are using Pitch + Fist to control a fader with maximum 127 and minimum 0. If you have enabled Reset on release with value 63, once you stop making a fist 63 will automatically be sent and the fader will be put in the middle." },
        { 114, "If enabled, this will send the set value automatically once a movement stops being active.\n\nFor example: you are using Pitch + Fist to control a fader with maximum 127 and minimum 0. If you have enabled Reset on release with value 63, once you stop making a fist 63 will automatically be sent and the fader will be put in the middle." },
        { 115, "The time in milliseconds to reach the reset value." },
        { 116, "Roll is the rolling movement of the wrist, from palm up to palm down." },
        { 117, "Solo" },
        { 118, "Solo this mapping output while you MIDI-map it in your DAW, so that only its messages reach the DAW." },
        { 119, "Set forwards the current direction of your hand as forwards. You find the set-forwards output under the device feedback outputs." },
        { 120, "The scenes of this arrangement. Add a scene with Shift+S; right click a scene for more options." },
        { 121, "When enabled, chords stop when the scene is left." },
        { 122, "When enabled, notes stop when the scene is left." },
        { 123, "Scene switches: outputs that change the current scene." },
        { 124, "Goes to the next or the previous slide of a Keynote presentation in play mode." },
        { 125, "Notes about this scene." },
        { 126, "When enabled, an orange Threshold line appears on the Signal Graph which you can move up and down manually. The Onset value will be sent when the white movement line crosses the Threshold line from below. You can also activate the Release Button, which allows you to send another value once you cross the orange Threshold line on the way down." },
        { 127, "Choose the Threshold Type. \nNormal: the absolute movement input values are used to trigger the threshold values.\nChange: the relative change in the movement triggers the threshold values." },
        { 128, "The Release value: sent when the movement line crosses the Threshold line on the way down." },
        { 129, "The Onset value: sent when the movement line crosses the Threshold line from below." },
        { 130, "Send feedback on Vorlet to our development team." },
        { 131, "Velocity-sensitive drum hits: the harder the hit, the higher the value sent." },
        { 132, "The warp of this mapping's output: bends the curve between the input and the output values." },
        { 133, "Yaw is the horizontal movement of your hand, from left to right." },
        { 134, "" },
    };

    // Runs once, for the initialiser of helpTable. It reads helpTopics, which stands above it in
    // the same source file and is therefore ready by then.
    std::map<int, juce::String> makeTable()
    {
        // The map keeps its keys sorted, which lower_bound() in getHelpText() relies on.
        std::map<int, juce::String> table;
        // emplace() leaves an existing key alone, so if two lines had the same number the first
        // would win and the second would be dropped without a message. The count would then be one
        // less than the number of lines. The texts are decoded as UTF-8, so they may contain
        // characters outside ASCII, such as accents or typographic quotes, provided the source is
        // saved in that encoding.
        for (auto& [topic, text] : helpTopics)
            table.emplace (topic, juce::String::fromUTF8 (text));
        return table;
    }

    // Constant after it is built, so lookups need no lock among themselves. It is destroyed with
    // the other static objects when the program ends, and no text may be asked for after that.
    const std::map<int, juce::String> helpTable = makeTable();
}

HelpTextManager::~HelpTextManager()
{
    // Resets the holder so that it does not keep pointing at the deleted object. JUCE expects this
    // call in the destructor of a class that uses its singleton macros.
    clearSingletonInstance();
}

// Finds the text of exactly this topic. Numbers without an entry, negative ones included, give an
// empty string, so callers can pass any number and need no range check of their own.
juce::String HelpTextManager::getHelpText (int topic)
{
    // Called for its effect alone: it creates the manager if there is none yet. The result is not
    // used, and the lookup below would find the same text without it.
    getInstance();

    // Gives the first entry whose number is not below the topic, which need not be the topic
    // itself. For 63 it is entry 63, for -1 it is entry 0, and for 135 it is the end of the map.
    auto found = helpTable.lower_bound (topic);
    // The test for the end comes first because the end must not be dereferenced. The second test
    // rejects a neighbour: for -1 the entry found is 0, which is greater, so the answer is empty.
    // It would do the same for a number removed from the middle, where the next higher topic would
    // otherwise answer in its place.
    if (found == helpTable.end() || found->first > topic)
        return {};
    // Returned by value, so the caller's string does not depend on the map and changing it leaves
    // the table untouched.
    return found->second;
}

// Counts the distinct topic numbers. With 0 to 134 present the result is 135, one more than the
// highest number, so a loop over all topics runs from 0 to the count less one. That holds only as
// long as the numbering has no gaps: after removing topic 50 the count would be 134 and such a
// loop would miss topic 134. Unlike getHelpText(), this does not create the manager.
int HelpTextManager::getNumTopics()
{
    return (int) helpTable.size();
}
