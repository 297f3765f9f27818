#include "support/Leftovers.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <juce_gui_basics/juce_gui_basics.h>

#if VORLET_TEST_HAS_ENGINE
 #include "devices/DeviceManager.h"
 #include "devices/MidiOutputManager.h"
 #include "model/SafeDeleter.h"
 #include "model/ArrangementManager.h"
 #include "model/SoloManager.h"
 #include "model/UndoController.h"
#endif

#if VORLET_TEST_HAS_TOOLKIT
 #include "support/ProcessDisplay.h"
 #include "support/Snapshots.h"
 #include "ui/toolkit/DialogWindowManager.h"
 #include "ui/toolkit/InspectorContainerComponent.h"
#endif

// Every test binary runs with JUCE initialised and the message manager on the
// main thread, so tests can pump the message loop and open windows under Xvfb.
int main (int argc, char** argv)
{
    // The system's Bluetooth central talks to the system bus: tests never reach a real
    // Bluetooth service (and radio) that way; those that need one start a private bus.
    ::setenv ("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/vorlet-tests/system_bus_socket", 1);

    // Before anything reads $TMPDIR or the program's home.
    vorlet::test::usePrivateFolders();

    ::testing::InitGoogleTest (&argc, argv);
    vorlet::test::ignoreXErrors();
    juce::ScopedJuceInitialiser_GUI juce;

   #if VORLET_TEST_HAS_TOOLKIT
    // The icon cache searches what the application registers at start-up: without the
    // shipped sets every icon button of a component built in a test would stay blank
    // (a miss is remembered, so registering them later does not help that component).
    vorlet::test::useShippedIcons();
   #endif

    // Every test is checked for what it left behind. The check holds JUCE objects, so it
    // goes before JUCE does rather than with gtest at exit (where the leak detector, in a
    // debug build, would count its arrays as leaked).
    auto& listeners = ::testing::UnitTest::GetInstance()->listeners();
    auto* leftoverCheck = vorlet::test::makeLeftoverCheck();
    listeners.Append (leftoverCheck);

    auto result = RUN_ALL_TESTS();
    delete listeners.Release (leftoverCheck);

   #if VORLET_TEST_HAS_TOOLKIT
    InspectorContainerComponent::deleteInstance();
    vorlet::test::ProcessDisplay::stopWatchingInput();   // before JUCE closes its display

    // Dialogs a test left open go first, as in the application.
    DialogWindowManager::deleteInstance();
   #endif

   #if VORLET_TEST_HAS_ENGINE
    // Process-wide objects a test left behind go before JUCE does (the device-manager
    // thread must not outlive it).
    MidiOutputManager::deleteInstance();
    ArrangementManager::deleteInstance();
    SoloManager::deleteInstance();
    UndoController::deleteInstance();
    DeviceManager::deleteInstance();
    SafeDeleter::deleteInstance();
   #endif

    vorlet::test::removePrivateFolders();
    return result;
}
