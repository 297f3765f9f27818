#include "ui/scene/InstrumentComponent.h"

#include "model/Instrument.h"
#include "ui/scene/NodePlaceholderInspector.h"
#include "ui/scene/SceneComponent.h"
#include "ui/scene/SceneNodePainting.h"
#include "ui/toolkit/ThemeColours.h"

namespace ids = InstrumentIds;

InstrumentComponent::InstrumentComponent (const juce::ValueTree& t) : tree (t)
{
    tree.addListener (this);
    setWantsKeyboardFocus (true);
}

InstrumentComponent::~InstrumentComponent()
{
    tree.removeListener (this);
}

juce::Component* InstrumentComponent::createInspector()
{
    return new NodePlaceholderInspector (tree[ids::name].toString());
}

void InstrumentComponent::paint (juce::Graphics& g)
{
    auto text = tree[ids::name].toString();
    if (text.isEmpty())
        text = tree[ids::type].toString();
    SceneNodePainting::paintNodeBody (g, *this, tree[ids::labelColour].toString(), text, isSelected (this));

    if ((bool) tree[ids::mute])
    {
        g.setColour (getThemeColour (43).withAlpha (0.5f));
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);
    }
}

void InstrumentComponent::mouseDown (const juce::MouseEvent& e)
{
    if (! handleSelectionClick (*this, e))
        return;

    if (isPopupClick (e.mods))
        showNodeMenu (*this, ids::labelColour.toString());
    else if (! e.mods.isAnyModifierKeyDown())
        if (auto* canvas = dynamic_cast<SceneComponent*> (getParentComponent()))
            canvas->getInspectorHooks().show (*this);
}
