#pragma once

#include "devices/MidiOutputManager.h"
#include "model/Instrument.h"

/** Property names of the legacy note matrix. */
namespace NoteMatrixLegacyIds
{
    inline const juce::Identifier ROWINPUT      { "ROWINPUT" };
    inline const juce::Identifier COLUMNINPUT   { "COLUMNINPUT" };
    inline const juce::Identifier QUALIFIERLIST { "QUALIFIERLIST" };

    inline const juce::Identifier tonic              { "Tonic" };
    inline const juce::Identifier mode               { "Mode" };
    inline const juce::Identifier numColumns         { "NumColumns" };
    inline const juce::Identifier numRows            { "NumRows" };
    inline const juce::Identifier columnInterval     { "ColumnInterval" };
    inline const juce::Identifier tonicRow           { "TonicRow" };
    inline const juce::Identifier noteLengthInMs     { "NoteLengthInMs" };
    inline const juce::Identifier noteVelocity       { "NoteVelocity" };
    inline const juce::Identifier horizontalInputMin { "HorizontalInputMin" };
    inline const juce::Identifier horizontalInputMax { "HorizontalInputMax" };
    inline const juce::Identifier verticalInputMin   { "VerticalInputMin" };
    inline const juce::Identifier verticalInputMax   { "VerticalInputMax" };
    inline const juce::Identifier currentRow         { "CurrentRow" };
    inline const juce::Identifier currentColumn      { "CurrentColumn" };
    inline const juce::Identifier invertColumn       { "InvertColumn" };

    // Sent by the editor: take the latest input value as that end of the range.
    inline const juce::Identifier setVerticalInputMin   { "SetVerticalInputMin" };
    inline const juce::Identifier setVerticalInputMax   { "SetVerticalInputMax" };
    inline const juce::Identifier setHorizontalInputMin { "SetHorizontalInputMin" };
    inline const juce::Identifier setHorizontalInputMax { "SetHorizontalInputMax" };
}

/** The older note matrix: a scale laid out as a grid. One movement moves the current
    row (a scale step per row), another the current column (a fixed number of scale
    steps per column); every change of the current cell plays that cell's note with a
    fixed length and velocity. A third combination holds qualifiers that must hold for
    either movement to count. It always plays on the program's own virtual output.

    Threads: construction and tree work on the message thread; the input callbacks on
    the device-manager thread. Every cached value is an atomic; the current cell is
    written back to the node ("CurrentRow", "CurrentColumn") through the message thread.
*/
class NoteMatrixLegacy : public Instrument,
                         public InputCombination::Listener,
                         public std::enable_shared_from_this<NoteMatrixLegacy>
{
public:
    static constexpr int numScales = 9;
    static constexpr float hysteresis = 0.08f;

    NoteMatrixLegacy (juce::ValueTree& tree, std::shared_ptr<const SceneActivity> scene);
    ~NoteMatrixLegacy() override;

    /** The semitone offsets of scale `mode` (0 to 8); empty for any other mode. */
    const std::vector<int>& getScale (int mode) const;

    int getCurrentRow() const noexcept     { return currentRow.load(); }
    int getCurrentColumn() const noexcept  { return currentColumn.load(); }

    const std::shared_ptr<InputCombination>& getRowCombination() const noexcept       { return rowCombination; }
    const std::shared_ptr<InputCombination>& getColumnCombination() const noexcept    { return columnCombination; }
    const std::shared_ptr<InputCombination>& getQualifierCombination() const noexcept { return qualifierCombination; }

    /** Moves the current cell from the latest values; true when it changed.
        Device-manager thread. */
    bool updateCurrentCell();

    /** The note of the current cell (0 to 127). Device-manager thread. */
    int noteOfCurrentCell() const;

    // PropertyOwner (message thread).
    void refreshFromTree() override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    // InputCombination::Listener (device-manager thread).
    void movementInputReceived (const std::shared_ptr<InputCombination>& combination, float value) override;
    void movementEnded (const std::shared_ptr<InputCombination>&) override {}
    void eventTriggered (const std::shared_ptr<InputCombination>& combination, float value) override;
    void eventReleased (const std::shared_ptr<InputCombination>&) override {}

private:
    void buildScales();
    bool mayPlay() const;
    void playCurrentNote();
    void postCurrentCell (bool rowChanged, bool columnChanged);
    void cacheProperty (const juce::Identifier& property);

    MidiOutputManager* const midiOutputs;
    const int outputIndex;

    std::atomic<bool> ready { false };
    std::atomic<int> tonic { 60 }, mode { 0 }, columnInterval { 4 }, rows { 9 }, columns { 3 },
                     tonicRow { 4 }, noteLength { 300 }, velocity { 100 };
    std::atomic<float> horizontalMin { 0.0f }, horizontalMax { 1.0f }, verticalMin { 0.0f }, verticalMax { 1.0f };
    std::atomic<float> horizontalRange { 1.0f }, verticalRange { 1.0f };
    std::atomic<bool> invertColumn { false };

    std::atomic<float> latestHorizontal { 0.0f }, latestVertical { 0.0f };
    std::atomic<int> currentRow { 0 }, currentColumn { 0 };

    std::vector<std::vector<int>> scales;   // built once, in the constructor
    std::shared_ptr<InputCombination> rowCombination, columnCombination, qualifierCombination;

    JUCE_DECLARE_NON_COPYABLE (NoteMatrixLegacy)
};
