#pragma once

#include <functional>

class Inspectable;

/** How the scene editor reaches the window's inspector: show a node's page, close the
    page shown. The main window fills both in; empty functions do nothing (tests, or a
    window without an inspector). Message thread. */
struct SceneInspectorHooks
{
    std::function<void (Inspectable&)> showInspector;
    std::function<void()> clearInspector;

    void show (Inspectable& target) const   { if (showInspector) showInspector (target); }
    void clear() const                      { if (clearInspector) clearInspector(); }
};
