#pragma once

#include "ui/toolkit/InspectorComponent.h"

#include <atomic>
#include <memory>

class Inspectable;

/** The one place where an inspector page is shown: the page of whatever the user last
    chose (a device tile, a mapping input or output, an instrument). Showing another
    object's page replaces it; asking again for the object already shown keeps its page
    (with its state); the page goes when its object is destroyed.

    One container per process, created on first use; the main component adds it as a
    child but does not own it, the application deletes it at shutdown. Message thread
    only, except getInstance().
*/
class InspectorContainerComponent : public juce::Component
{
public:
    /** The process-wide container, created on first use (from any thread; one instance).
        A call made while the instance is being created returns null. */
    static InspectorContainerComponent* getInstance();

    /** The container if it exists; never creates one. */
    static InspectorContainerComponent* getInstanceWithoutCreating() noexcept;

    /** Deletes the container (application shutdown, tests). Message thread. */
    static void deleteInstance();

    ~InspectorContainerComponent() override;

    /** Shows the target's page: nothing happens when its page is already shown;
        otherwise the shown page goes and the target's createInspector() page comes in,
        is laid out and told inspectorShown(). */
    void showInspector (Inspectable& target);

    /** Removes and releases the shown page and forgets its object; then lays out. */
    void clearInspector();

    /** A copy of the pointer to the shown page (empty when none). */
    std::shared_ptr<InspectorComponent> getCurrentInspector() const   { return currentInspector; }

    /** The object whose page is shown (compare only), or null. */
    const Inspectable* getCurrentInspectable() const noexcept           { return shownFor; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    InspectorContainerComponent();

    /** An Inspectable is being destroyed: drop its page (no re-layout). */
    void inspectableDestroyed (Inspectable* target);

    void dropInspector();

    std::shared_ptr<InspectorComponent> currentInspector;
    const Inspectable* shownFor = nullptr;

    static std::atomic<InspectorContainerComponent*> instance;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InspectorContainerComponent)
};
