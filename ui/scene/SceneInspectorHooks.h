#pragma once

#include <functional>

class Inspectable;

/** How the scene editor reaches the window's inspector: show a node's page, close the
    page shown, tell whose page is shown. The main window fills them in; empty functions
    do nothing and show no page (tests, or a window without an inspector). Message thread. */
struct SceneInspectorHooks
{
    std::function<void (Inspectable&)> showInspector;
    std::function<void()> clearInspector;
    std::function<const Inspectable*()> shownInspectable;

    void show (Inspectable& target) const   { if (showInspector) showInspector (target); }
    void clear() const                      { if (clearInspector) clearInspector(); }
    const Inspectable* shown() const        { return shownInspectable ? shownInspectable() : nullptr; }
};
