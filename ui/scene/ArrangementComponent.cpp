/*
 * Holds one canvas for each scene of an arrangement and shows the one that the arrangement's
 * currentScene index points to. Tree notices arrive in the listener callbacks, which add, remove
 * or rebuild canvases; those changes all end in resized(), the one place that puts a canvas into
 * the viewport and hides the others. The index is used directly as a position in the canvas
 * vector, so the vector has to keep the order of the scenes in the tree. The vector owns the
 * canvases, and the viewport merely displays one.
 */
#include "ui/scene/ArrangementComponent.h"

#include "model/Arrangement.h"
#include "model/Scene.h"
#include "ui/toolkit/Icons.h"
#include "ui/toolkit/ThemeColours.h"

ArrangementComponent::ArrangementComponent (SceneInspectorHooks hooks)
    : inspectorHooks (std::move (hooks))
{
    setTitle ("Current Scene");
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);

    hint.setText (noSceneHint, juce::dontSendNotification);
    hint.setFont (juce::Font (13.0f));
    addAndMakeVisible (hint);

    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);

    // Asks for the events of nested children too, so that mouseDrag() also hears drags that begin
    // on a canvas or on something inside it.
    addMouseListener (this, true);
}

ArrangementComponent::~ArrangementComponent()
{
    removeMouseListener (this);
    arrangement.removeListener (this);
    // The viewport lets go of its canvas before the vector destroys it. rebuildSceneComponents()
    // and removeSceneComponent() keep the same order.
    viewport.setViewedComponent (nullptr, false);
    canvases.clear();
}

void ArrangementComponent::setArrangement (const juce::ValueTree& tree)
{
    arrangement.removeListener (this);
    arrangement = tree;
    arrangement.addListener (this);
    rebuildSceneComponents();
}

void ArrangementComponent::rebuildSceneComponents()
{
    viewport.setViewedComponent (nullptr, false);
    canvases.clear();

    for (const auto& child : arrangement)
        if (child.hasType (SceneIds::SCENE))
            addSceneComponent (child);

    resized();
    repaint();
}

void ArrangementComponent::addSceneComponent (const juce::ValueTree& sceneTree)
{
    canvases.push_back (std::make_unique<SceneComponent> (sceneTree, inspectorHooks));
    // The canvas starts as a hidden child of this component. If its index is current, resized()
    // hands it to the viewport, which becomes its parent.
    addChildComponent (*canvases.back());
    repaint();
    resized();
}

void ArrangementComponent::removeSceneComponent (const juce::ValueTree& sceneTree)
{
    for (auto it = canvases.begin(); it != canvases.end(); ++it)
    {
        // Two ValueTrees compare equal when they refer to the same node, so another scene with
        // identical content does not match.
        if ((*it)->getSceneTree() != sceneTree)
            continue;

        if (viewport.getViewedComponent() == it->get())
            viewport.setViewedComponent (nullptr, false);

        // Matters for a canvas that was never shown; one that has been in the viewport is no
        // longer a child here, and the call does nothing.
        removeChildComponent (it->get());
        canvases.erase (it);
        repaint();
        resized();
        // The erase has invalidated the iterator, so the loop must end here.
        return;
    }
}

SceneComponent* ArrangementComponent::getSceneComponent (int i) const
{
    // An index of -1, or one past the last canvas, gives null.
    return juce::isPositiveAndBelow (i, (int) canvases.size()) ? canvases[(size_t) i].get() : nullptr;
}

int ArrangementComponent::currentIndex() const
{
    return arrangement.isValid() ? (int) arrangement.getProperty (ArrangementIds::currentScene, -1) : -1;
}

SceneComponent* ArrangementComponent::getCurrentSceneComponent() const
{
    return getSceneComponent (currentIndex());
}

//==============================================================================
void ArrangementComponent::resized()
{
    if (! arrangement.isValid() || arrangement.getNumChildren() == 0)
    {
        hint.setVisible (true);
        hint.setBounds (220, 190, getWidth(), 50);
        return;
    }

    hint.setVisible (false);
    const int current = currentIndex();

    for (int i = 0; i < (int) canvases.size(); ++i)
    {
        auto& canvas = *canvases[(size_t) i];

        if (i == current)
        {
            // Passing false leaves ownership with the vector: the viewport will not delete this
            // canvas when another takes its place.
            if (viewport.getViewedComponent() != &canvas)
                viewport.setViewedComponent (&canvas, false);
            canvas.setVisible (true);
            canvas.setBounds (0, 0, getWidth(), getHeight());
            viewport.setBounds (0, 0, getWidth(), getHeight());
            // With the vertical bar shown, the canvas takes the width left beside it.
            canvas.setSize (viewport.getMaximumVisibleWidth(), canvas.getHeight());
        }
        else
        {
            canvas.setVisible (false);
        }
    }
}

void ArrangementComponent::paint (juce::Graphics& g)
{
    g.setColour (getThemeColour (currentUITheme == 1 ? 27 : 33));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);

    auto* canvas = getCurrentSceneComponent();
    if (canvas == nullptr || arrangement.getNumChildren() == 0 || ! canvas->isEmpty())
        return;

    const auto colour = getThemeColour (currentUITheme == 1 ? 25 : 36);
    const int w = getWidth(), h = getHeight();
    std::shared_ptr<juce::Drawable> icon;
    if (auto* icons = pexa::Icons::getInstance())
        icon = icons->getIcon ("conversion_path_24px", colour);

    g.setColour (colour);
    if (icon != nullptr)
    {
        // The icon and its text form a block 90 high (60 + 10 + 20), centred as a whole. In a 600
        // x 400 view the icon sits at (270, 155) and the text starts at 225 and ends at 245.
        icon->drawWithin (g, juce::Rectangle<int> ((w - 60) / 2, (h - 90) / 2, 60, 60).toFloat(),
                          juce::RectanglePlacement::centred, 1.0f);
        g.drawText ("Empty Scene", juce::Rectangle<int> (0, (h - 90) / 2 + 70, w, 20), juce::Justification::centred, true);
    }
    else
    {
        g.drawText ("Empty Scene", juce::Rectangle<int> (0, (h - 90) / 2, w, 90), juce::Justification::centred, true);
    }
}

void ArrangementComponent::mouseDrag (const juce::MouseEvent& e)
{
    // The event may come from a nested child, so its position is converted first. The viewport
    // starts at (0, 0) here, so the result suits it as well: it scrolls within 30 pixels of an
    // edge, by at most 5 pixels a step.
    const auto p = e.getEventRelativeTo (this).getPosition();
    viewport.autoScroll (p.x, p.y, 30, 5);
}

//==============================================================================
void ArrangementComponent::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (tree == arrangement && property == ArrangementIds::currentScene)
    {
        // Posted so that the code setting the index can finish first. This component may be gone
        // by the time the message runs, and the SafePointer is then null.
        juce::Component::SafePointer<ArrangementComponent> safe (this);
        juce::MessageManager::callAsync ([safe]
        {
            if (auto* view = safe.getComponent())
            {
                // Nothing stays selected on a scene the user no longer sees. A node made
                // on the new scene since the switch (an instrument added to an arrangement
                // that had no scene makes that scene current first) keeps its selection
                // and its inspector.
                auto* shown = view->getCurrentSceneComponent();
                for (auto* node : SelectableComponent::getSelectedNodes())
                    if (shown == nullptr || node->findParentComponentOfClass<SceneComponent>() != shown)
                        SelectableComponent::deselect (node);

                if (SelectableComponent::getSelection().getNumSelected() == 0)
                    view->inspectorHooks.clear();
                view->repaint();
                view->resized();
            }
        });
        return;
    }

    // Notices from nodes deeper in the tree arrive here too, hence the type and parent checks. A
    // scene gets its canvas on this property, not on being added as a child.
    if (property == SceneIds::nodeCreated && tree.hasType (SceneIds::SCENE) && tree.getParent() == arrangement)
        addSceneComponent (tree);
}

void ArrangementComponent::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    // The child has already left the tree, so its former parent is known just from the argument.
    if (parent == arrangement && child.hasType (SceneIds::SCENE))
        removeSceneComponent (child);
}

void ArrangementComponent::valueTreeChildOrderChanged (juce::ValueTree& parent, int, int)
{
    // The canvases' positions no longer match the scene indices, so they are built again in the
    // new order.
    if (parent == arrangement)
        rebuildSceneComponents();
}
