/*
 * Plays the notes of a grid whose cells are steps of a scale. Row and column inputs store their
 * latest positions, updateCurrentCell turns both into a cell, and a changed cell is sounded by
 * playCurrentNote with the pitch from noteOfCurrentCell. Settings are cached from the tree by
 * cacheProperty, so the input path does not read the tree. A new cell travels the other way,
 * posted to the message thread and written to the tree there.
 */
#include "model/NoteMatrixLegacy.h"

#include "model/ValueConversion.h"

#include <cmath>

namespace ids = NoteMatrixLegacyIds;

NoteMatrixLegacy::NoteMatrixLegacy (juce::ValueTree& tree, std::shared_ptr<const SceneActivity> sceneActivity)
    : Instrument (InstrumentIds::noteMatrixLegacyType, "Note Matrix (Legacy)", std::move (sceneActivity)),
      midiOutputs (MidiOutputManager::getInstance()),
      outputIndex (MidiOutputManager::virtualOutputIndex)
{
    // Apart from the mode, the defaults down to the velocity repeat the fallbacks in
    // cacheProperty; change both together.
    registerProperty (ids::tonic, 60);
    registerProperty (ids::mode, 0);
    registerProperty (ids::numColumns, 3);
    registerProperty (ids::numRows, 9);
    registerProperty (ids::columnInterval, 4);
    registerProperty (ids::tonicRow, 4);
    registerProperty (ids::noteLengthInMs, 300);
    registerProperty (ids::noteVelocity, 100);
    registerProperty (ids::horizontalInputMin, 0.0);
    registerProperty (ids::horizontalInputMax, 1.0);
    registerProperty (ids::verticalInputMin, 0.0);
    registerProperty (ids::verticalInputMax, 1.0);
    registerProperty (ids::currentRow, 0);
    registerProperty (ids::currentColumn, 0);
    registerProperty (ids::invertColumn, 0);
    registerChildType (ids::ROWINPUT);
    registerChildType (ids::COLUMNINPUT);
    registerChildType (ids::QUALIFIERLIST);

    buildScales();

    // These objects stay the same for the life of the matrix; movementInputReceived tells rows
    // from columns by comparing the pointers.
    rowCombination = std::make_shared<InputCombination>();
    columnCombination = std::make_shared<InputCombination>();
    qualifierCombination = std::make_shared<InputCombination>();
    setOwnCombinations ({ rowCombination, columnCombination, qualifierCombination }, this);

    // Comes last, because refreshFromTree binds the three combinations and so needs them to exist.
    setValueTree (tree);
}

NoteMatrixLegacy::~NoteMatrixLegacy()
{
    valueTree.removeListener (this);
    stopListening();
}

void NoteMatrixLegacy::buildScales()
{
    // The stored mode is an index into this table, so reordering it would change the sound of
    // saved projects. Entries are semitones above the tonic, and the length of a row is the number
    // of steps after which the pitch moves by an octave: 7 for major, 12 for chromatic.
    scales = {
        { 0, 2, 4, 5, 7, 9, 11 },                        // major (Ionian)
        { 0, 2, 3, 5, 7, 9, 10 },                        // Dorian
        { 0, 1, 3, 5, 7, 8, 10 },                        // Phrygian
        { 0, 2, 4, 6, 7, 9, 11 },                        // Lydian
        { 0, 2, 4, 5, 7, 9, 10 },                        // Mixolydian
        { 0, 2, 3, 5, 7, 8, 10 },                        // natural minor (Aeolian)
        { 0, 1, 3, 5, 6, 8, 10 },                        // Locrian
        { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 },        // chromatic
        { 0, 12, 19, 24, 28, 31, 36 },                   // overtones: partials 1 to 6 and 8
    };
}

const std::vector<int>& NoteMatrixLegacy::getScale (int m) const
{
    // Static, so that the returned reference stays valid for an unknown mode as well.
    static const std::vector<int> none;
    return juce::isPositiveAndBelow (m, (int) scales.size()) ? scales[(size_t) m] : none;
}

//==============================================================================
void NoteMatrixLegacy::cacheProperty (const juce::Identifier& property)
{
    const auto value = valueTree[property];

    if      (property == ids::tonic)              tonic = varToInt (value, 60);
    else if (property == ids::mode)               mode = varToInt (value);
    else if (property == ids::numRows)            rows = varToInt (value, 9);
    else if (property == ids::numColumns)         columns = varToInt (value, 3);
    else if (property == ids::tonicRow)           tonicRow = varToInt (value, 4);
    else if (property == ids::columnInterval)     columnInterval = varToInt (value, 4);
    else if (property == ids::noteLengthInMs)     noteLength = varToInt (value, 300);
    else if (property == ids::noteVelocity)       velocity = varToInt (value, 100);
    else if (property == ids::invertColumn)       invertColumn = varToInt (value) != 0;
    else if (property == ids::horizontalInputMin || property == ids::horizontalInputMax)
    {
        (property == ids::horizontalInputMin ? horizontalMin : horizontalMax) = varToFloat (value);
        // The width is kept apart so the input path need not derive it. It may be negative: with
        // minimum 1 and maximum 0, an input of 0.25 gives -0.75 / -1 = 0.75, which reverses the
        // axis.
        horizontalRange = horizontalMax.load() - horizontalMin.load();
    }
    else if (property == ids::verticalInputMin || property == ids::verticalInputMax)
    {
        (property == ids::verticalInputMin ? verticalMin : verticalMax) = varToFloat (value);
        verticalRange = verticalMax.load() - verticalMin.load();
    }
}

void NoteMatrixLegacy::refreshFromTree()
{
    // Keeps mayPlay false while settings are half read, for example a new minimum beside an old
    // maximum.
    ready = false;

    // The current row and column are left out: postCurrentCell writes them to the tree, and the
    // cell in use is not read back from there.
    for (auto* id : { &ids::numColumns, &ids::mode, &ids::tonic, &ids::columnInterval, &ids::tonicRow,
                      &ids::noteLengthInMs, &ids::noteVelocity, &ids::numRows,
                      &ids::horizontalInputMin, &ids::horizontalInputMax,
                      &ids::verticalInputMin, &ids::verticalInputMax, &ids::invertColumn })
        cacheProperty (*id);

    readCommonProperties();

    const std::pair<const juce::Identifier*, InputCombination*> lists[] = {
        { &ids::ROWINPUT, rowCombination.get() },
        { &ids::COLUMNINPUT, columnCombination.get() },
        { &ids::QUALIFIERLIST, qualifierCombination.get() },
    };

    for (auto& [listType, combination] : lists)
    {
        auto list = valueTree.getChildWithName (*listType);
        auto node = list.getChildWithName (InputCombinationIds::INPUTCOMBINATION);

        // An existing list without a combination gets an empty one, so there is a node to bind.
        // Without the list itself, the node stays invalid and is passed on as such.
        if (list.isValid() && ! node.isValid())
        {
            node = juce::ValueTree (InputCombinationIds::INPUTCOMBINATION);
            list.appendChild (node, nullptr);
        }

        combination->setValueTree (node);
    }

    ready = true;
}

void NoteMatrixLegacy::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (tree != valueTree || cacheCommonProperty (tree, property))
        return;

    // The four set properties act as commands that take the latest input as a new limit. Writing
    // the limit calls this method again with the limit's own name, and that second call caches it.
    if (property == ids::setVerticalInputMin)
        tree.setProperty (ids::verticalInputMin, latestVertical.load(), nullptr);
    else if (property == ids::setVerticalInputMax)
        tree.setProperty (ids::verticalInputMax, latestVertical.load(), nullptr);
    else if (property == ids::setHorizontalInputMin)
        tree.setProperty (ids::horizontalInputMin, latestHorizontal.load(), nullptr);
    else if (property == ids::setHorizontalInputMax)
        tree.setProperty (ids::horizontalInputMax, latestHorizontal.load(), nullptr);
    else if (property != ids::currentRow && property != ids::currentColumn)
        cacheProperty (property);
}

//==============================================================================
bool NoteMatrixLegacy::mayPlay() const
{
    return ready.load() && gateIsOpen();
}

void NoteMatrixLegacy::movementInputReceived (const std::shared_ptr<InputCombination>& combination, float x)
{
    if (! mayPlay())
        return;

    const bool vertical = combination.get() == rowCombination.get();
    const bool horizontal = combination.get() == columnCombination.get();

    // Movements of the qualifier combination end here; it is only asked whether its conditions
    // hold.
    if (! (vertical || horizontal))
        return;

    // Not stored while the qualifiers do not hold: the next held value is compared
    // with the cell as it was. A value that is not a number moves nothing.
    if (! qualifierCombination->allEventsAndQualifiersHold() || std::isnan (x))
        return;

    (vertical ? latestVertical : latestHorizontal) = x;

    // Like every instrument, it plays only while its scene may act; the cell waits.
    if (! isScenePlaying())
        return;

    // Both axes are worked out at every input, so a value stored while the scene was not playing
    // takes effect with the next one on either axis.
    if (updateCurrentCell())
        playCurrentNote();
}

void NoteMatrixLegacy::eventTriggered (const std::shared_ptr<InputCombination>&, float)
{
    // Repeats the current cell without moving it, whichever of the three combinations raised the
    // event.
    if (mayPlay() && isScenePlaying())
        playCurrentNote();
}

void NoteMatrixLegacy::playCurrentNote()
{
    if (midiOutputs != nullptr)
        midiOutputs->sendNoteWithLength (outputIndex, channel.load(), noteOfCurrentCell(),
                                         velocity.load(), noteLength.load());
}

bool NoteMatrixLegacy::updateCurrentCell()
{
    // Positions are limited as floats before they become cell numbers; a range of zero
    // width (or one that is not a number) keeps that axis where it is.
    constexpr float limit = 1.0e6f;

    const int oldRow = currentRow.load(), oldColumn = currentColumn.load();
    int newRow = oldRow, newColumn = oldColumn;

    const float vRange = verticalRange.load();
    if (vRange != 0.0f && std::isfinite (vRange))
    {
        // With 9 rows and limits 0 to 1, an input of 0.7 gives 8 * 0.7 = 5.6 and row 5, and the
        // last row, 8, is reached at 1.0. Inputs beyond the limits go past the grid: 1.5 gives row
        // 12.
        const float rowPosition = ((float) rows.load() - 1.0f) * (latestVertical.load() - verticalMin.load()) / vRange;

        // The row is reconsidered only when the position is further than the hysteresis from the
        // old row number, which keeps small jitter around that number from switching rows. A NaN
        // position fails the comparison and changes nothing.
        if (std::abs (rowPosition - (float) oldRow) > hysteresis)
            newRow = (int) std::floor (juce::jlimit (-limit, limit, rowPosition));
    }

    const float hRange = horizontalRange.load();
    if (hRange != 0.0f && std::isfinite (hRange))
    {
        const float columnPosition = ((float) columns.load() - 1.0f) * (latestHorizontal.load() - horizontalMin.load()) / hRange;

        if (std::abs (columnPosition - (float) oldColumn) > hysteresis)
        {
            // Unlike rows, columns stop at 0 on the low side.
            const int k = std::max (0, (int) std::floor (juce::jlimit (-limit, limit, columnPosition)));
            // A negative column subtracts its interval in noteOfCurrentCell: column 2 with
            // interval 4 moves 8 steps down instead of up.
            newColumn = invertColumn.load() ? -k : k;
        }
    }

    // Passing the hysteresis is not enough to count as a change, since the position may round down
    // to the same cell.
    const bool rowChanged = newRow != oldRow;
    const bool columnChanged = newColumn != oldColumn;

    if (rowChanged)
        currentRow = newRow;
    if (columnChanged)
        currentColumn = newColumn;

    if (rowChanged || columnChanged)
        postCurrentCell (rowChanged, columnChanged);

    return rowChanged || columnChanged;
}

void NoteMatrixLegacy::postCurrentCell (bool rowChanged, bool columnChanged)
{
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return;

    std::weak_ptr<NoteMatrixLegacy> weak = weak_from_this();
    // Copied now, so the message carries the cell of this change even if inputs have moved it on
    // before the message runs.
    const int row = currentRow.load(), column = currentColumn.load();

    juce::MessageManager::callAsync ([weak, row, column, rowChanged, columnChanged]
    {
        if (auto self = weak.lock())
        {
            // Only the axis that moved is written. The write comes back to
            // valueTreePropertyChanged, which ignores both cell properties.
            if (rowChanged)
                self->valueTree.setProperty (ids::currentRow, row, nullptr);
            if (columnChanged)
                self->valueTree.setProperty (ids::currentColumn, column, nullptr);
        }
    });
}

int NoteMatrixLegacy::noteOfCurrentCell() const
{
    const auto& table = getScale (mode.load());
    // A mode outside the table has no scale, and every cell then plays note 60.
    if (table.empty())
        return 60;

    // In double: stored rows, intervals and tonics can be any integers.
    const double length = (double) table.size();
    // The distance from the tonic in scale steps. Row 6 and column 1, with tonic row 4 and
    // interval 4, give 2 + 4 = 6, which in major on tonic 60 is 60 + 11 = 71.
    const double c = (double) currentRow.load() - (double) tonicRow.load()
                   + (double) currentColumn.load() * (double) columnInterval.load();
    // Rounding down, not towards zero, keeps steps below the tonic right: in major, c = -1 gives
    // octave -1 and index 6, so tonic 60 yields 60 - 12 + 11 = 59.
    const double octave = std::floor (c / length);
    const int index = juce::jlimit (0, (int) table.size() - 1, (int) (c - octave * length));

    const double note = (double) tonic.load() + 12.0 * octave + (double) table[(size_t) index];
    // Limited before the cast, so far-off cells end at note 0 or 127 and the conversion to int
    // cannot overflow.
    return (int) juce::jlimit (0.0, 127.0, note);
}
