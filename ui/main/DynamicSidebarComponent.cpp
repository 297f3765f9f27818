/*
 * Builds the sidebar from the panel list kept in the settings. The stored XML is read and checked,
 * entries that match none of the panels are dropped, each panel is added with its content, and the
 * finished state goes to the panel list, which scrolls inside a viewport. From then on the work is
 * forwarding: sizes go to the list and the viewport, a new current arrangement to each panel's
 * content.
 */
#include "ui/main/DynamicSidebarComponent.h"

#include "model/ApplicationHooks.h"
#include "platform/XmlText.h"
#include "ui/main/SceneListComponent.h"
#include "ui/main/SidebarContents.h"
#include "ui/main/TooltipDisplayComponent.h"

namespace
{
    /** The stored panel list; an empty one when none is stored. A stored value that is
        no panel list is refused with its reason (the settings store keeps it aside and
        the user is told) before the default takes its place. */
    juce::ValueTree readStoredState()
    {
        const auto text = ApplicationHooks::getSetting (SidebarIds::sidebarState, {}).toString();
        if (text.isNotEmpty())
        {
            juce::String why;
            if (auto xml = vorlet::parseXmlText (text, &why))
            {
                auto tree = vorlet::treeFromXml (*xml, &why);
                if (tree.hasType (SidebarIds::SIDEBARPANELLIST))
                    return tree;

                // No reason so far means the XML did become a tree, just of another type, so the
                // reason is worded here.
                if (why.isEmpty())
                    why = "Its XML is a \"" + xml->getTagName() + "\" element, not the sidebar's \""
                          + SidebarIds::SIDEBARPANELLIST.toString() + "\".";
            }

            // Reached by text that does not parse, XML that gives no tree and a tree of the wrong
            // type alike.
            ApplicationHooks::refuseSetting (SidebarIds::sidebarState, why);
        }

        return juce::ValueTree (SidebarIds::SIDEBARPANELLIST);
    }
}

DynamicSidebarComponent::DynamicSidebarComponent()
{
    auto state = readStoredState();
    // Must come before the addPanel calls, so that they meet at most one entry for each panel.
    removeUnknownEntries (state);

    panelList.addPanel (state, "library_add_24px", SidebarIds::devicesPanel, SidebarContents::createDevicesPanel(),
                        240, true, "Add a new device", true);
    panelList.addPanel (state, "spoke_24px", SidebarIds::scenesPanel, new SceneListComponent(),
                        140, true, "Create a new scene", true);
    panelList.addPanel (state, "family_history_24px", SidebarIds::deviceInputsPanel,
                        SidebarContents::createDeviceInputsPanel(), 160, false, {}, true);
    panelList.addPanel (state, "info_24px", SidebarIds::infoPanel, new TooltipDisplayComponent(),
                        130, false, {}, false);

    panelList.setValueTree (state);
    panelList.setBounds (panelList.getX(), panelList.getY(), panelList.listWidth, 1000);

    // The false leaves ownership here: the list is a member and the viewport must not delete it.
    viewport.setViewedComponent (&panelList, false);
    addAndMakeVisible (viewport);
    // Both bars stay hidden, but the third argument still allows vertical scrolling, as with the
    // mouse wheel.
    viewport.setScrollBarsShown (false, false, true, false);
}

DynamicSidebarComponent::~DynamicSidebarComponent()
{
    // The list is declared after the viewport and so is destroyed before it; taken out here, it is
    // no longer the viewport's content by then.
    viewport.setViewedComponent (nullptr, false);
}

void DynamicSidebarComponent::resized()
{
    panelList.resized();
    viewport.setBounds (getLocalBounds());
}

void DynamicSidebarComponent::arrangementChanged (const juce::ValueTree& arrangement)
{
    for (auto* panel : panelList.panels)
        if (auto* content = panel->getContent())
            content->arrangementChanged (arrangement);
}

SidebarPanelComponentChild* DynamicSidebarComponent::getPanelContent (const juce::String& identifier) const
{
    auto* panel = panelList.findPanel (identifier);
    return panel != nullptr ? panel->getContent() : nullptr;
}

void DynamicSidebarComponent::removeUnknownEntries (juce::ValueTree& state)
{
    const juce::StringArray known { SidebarIds::devicesPanel, SidebarIds::scenesPanel,
                                    SidebarIds::deviceInputsPanel, SidebarIds::infoPanel };
    juce::StringArray seen;

    // The index advances past kept entries alone, since a removal moves the next child into the
    // same place. From Devices, Foo, Devices, Info, index 1 drops Foo, then the repeated Devices,
    // and then keeps Info.
    for (int i = 0; i < state.getNumChildren();)
    {
        const auto name = state.getChild (i)[SidebarIds::name].toString();
        if (! state.getChild (i).hasType (SidebarIds::SIDEBARPANEL) || ! known.contains (name) || seen.contains (name))
        {
            state.removeChild (i, nullptr);
            continue;
        }

        seen.add (name);
        ++i;
    }
}
