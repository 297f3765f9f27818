// The scene canvas under load.
//
// Prints:
//  1. paint time of a canvas with 200 nodes (100 inputs, 20 processors, 80 outputs) and
//     300 cords, beside an empty canvas as the floor (median and p90 of whole-canvas
//     renders into an image, software renderer);
//  2. the message thread while every input's activity light flickers (each of the 100
//     inputs lit and faded every 50 ms): the delay of a message posted from another
//     thread every millisecond (p50, p99, max) and the message thread's CPU time, with the
//     canvas in a window on screen beside the same canvas hidden.
//
// Run under a display (xvfb-run). Usage: bench_SceneCanvas [seconds per phase, default 3]

#include "model/MappingInput.h"
#include "model/Scene.h"
#include "ui/scene/MappingInputComponent.h"
#include "ui/scene/SceneComponent.h"
#include "ui/toolkit/VorletLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <dlfcn.h>
#include <thread>
#include <vector>

namespace
{
    using Clock = std::chrono::steady_clock;

    // A bare X server has no window manager: JUCE's window properties may raise X errors
    // that must not end the program (Xlib's default handler exits).
    void ignoreXErrors()
    {
        using Handler = int (*) (void*, void*);
        using SetHandler = Handler (*) (Handler);
        // Loaded at run time, so the program needs no link to Xlib and carries on if the library
        // is absent. The handle is never closed, because the handler is meant to last as long as
        // the process.
        if (auto* x11 = ::dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL))
            if (auto set = reinterpret_cast<SetHandler> (::dlsym (x11, "XSetErrorHandler")))
                set ([] (void*, void*) { return 0; });
    }

    // The prober takes a time on its own thread and the message thread subtracts it later, which
    // needs one clock common to both.
    double nowMs()
    {
        return std::chrono::duration<double, std::milli> (Clock::now().time_since_epoch()).count();
    }

    // Counts the CPU time of the calling thread alone, so both readings of a pair must be taken on
    // the same thread. Time spent asleep or waiting is not in it.
    double threadCpuMs()
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return t.tv_sec * 1000.0 + t.tv_nsec / 1.0e6;
    }

    // Takes a copy because it sorts, which leaves the caller's samples in order. The rank is
    // truncated: with 5 samples, p90 is 0.9 * 4 = 3.6, so index 3; a p of 1.0 gives the maximum.
    double percentile (std::vector<double> v, double p)
    {
        if (v.empty())
            return 0.0;
        std::sort (v.begin(), v.end());
        return v[(size_t) juce::jlimit (0.0, (double) v.size() - 1, p * (double) (v.size() - 1))];
    }

    // Ids start at 1000, 2000 and 3000, so they stay unique only up to 1000 inputs and 1000
    // processors. Inputs and outputs must be above 0 whenever cords is, because the cord loop
    // takes remainders by them.
    juce::ValueTree makeScene (int inputs, int processors, int outputs, int cords)
    {
        juce::ValueTree s ("SCENE");
        for (auto* list : { "MAPPINGINPUTLIST", "MAPPINGOUTPUTLIST", "CONNECTEDNODELIST", "INSTRUMENTLIST", "SIGNALPROCESSORLIST" })
            s.appendChild (juce::ValueTree (list), nullptr);

        // getChildWithName() returns a handle on the same node, not a copy of it, so appending to
        // it changes the scene.
        for (int i = 0; i < inputs; ++i)
            s.getChildWithName ("MAPPINGINPUTLIST").appendChild (juce::ValueTree ("MAPPINGINPUT", {
                { "UniqueId", 1000 + i }, { "Name", "Input " + juce::String (i + 1) }, { "LabelColour", "ff6a5acd" } }), nullptr);
        for (int i = 0; i < processors; ++i)
            s.getChildWithName ("SIGNALPROCESSORLIST").appendChild (juce::ValueTree ("SIGNALPROCESSOR", {
                { "UniqueId", 2000 + i }, { "YPosition", i * 40 }, { "NumReceivePorts", 1 }, { "NumSendPorts", 1 },
                { "Description", "Invert" } }), nullptr);
        for (int i = 0; i < outputs; ++i)
            s.getChildWithName ("MAPPINGOUTPUTLIST").appendChild (juce::ValueTree ("MAPPINGOUTPUT", {
                { "UniqueId", 3000 + i }, { "Name", "Output " + juce::String (i + 1) }, { "LabelColour", "ff2e8b57" } }), nullptr);

        auto list = s.getChildWithName ("CONNECTEDNODELIST");
        // Cords cycle through input to processor, processor to output, and input straight to
        // output. With 100, 20 and 80 nodes, cord 0 joins 1000 to 2000, cord 1 joins 2001 to 3001
        // and cord 2 joins 1002 to 3014. Without processors, all cords are of the last kind.
        for (int i = 0; i < cords; ++i)
        {
            juce::int64 from, to;
            if (processors > 0 && i % 3 == 0)       { from = 1000 + i % inputs; to = 2000 + (i / 3) % processors; }
            else if (processors > 0 && i % 3 == 1)  { from = 2000 + i % processors; to = 3000 + i % outputs; }
            else                                    { from = 1000 + i % inputs; to = 3000 + (i * 7) % outputs; }
            list.appendChild (juce::ValueTree ("CONNECTEDNODE", { { "SourceUniqueId", from }, { "DestinationUniqueId", to },
                                                                  { "SourcePortNumber", 0 }, { "DestinationPortNumber", 0 } }), nullptr);
        }
        return s;
    }

    void paintTimes (const char* label, SceneComponent& canvas, juce::Rectangle<int> area, double seconds)
    {
        std::vector<double> times;
        const double end = nowMs() + seconds * 1000.0;
        // A slow canvas still gives at least five renders, running past the end time if it has to.
        while (nowMs() < end || times.size() < 5)
        {
            const double t0 = nowMs();
            // Needs no window. The image is clipped to the canvas's bounds, and it is released
            // only after the time has been taken.
            auto image = canvas.createComponentSnapshot (area, true, 1.0f);
            times.push_back (nowMs() - t0);
        }
        std::printf ("  %-34s %5d x %-5d  renders %5zu  median %7.2f ms  p90 %7.2f ms\n", label, area.getWidth(),
                     area.getHeight(), times.size(), percentile (times, 0.5), percentile (times, 0.9));
    }

    // Must be called on the message thread, which it keeps dispatching for the whole phase while
    // two helper threads post to it.
    void activityLoad (const char* label, SceneComponent& canvas, double seconds)
    {
        // Inputs light on "InputMessageSent" and fade from "InputMessageEnd", as the engine posts them.
        std::vector<juce::ValueTree> inputs;
        // Each copy is a handle on the canvas's own node, so a change message sent through it
        // reaches the listeners of that node.
        for (const auto& t : canvas.getSceneTree().getChildWithName ("MAPPINGINPUTLIST"))
            inputs.push_back (t);

        std::atomic<bool> running { true };
        std::vector<double> delays;
        std::mutex delaysLock;

        std::thread prober ([&]
        {
            while (running)
            {
                const double posted = nowMs();
                // The delay runs from posting to execution, so it shows how long other work, such
                // as light updates and painting, held up the message thread.
                juce::MessageManager::callAsync ([posted, &delays, &delaysLock]
                {
                    std::lock_guard<std::mutex> l (delaysLock);
                    delays.push_back (nowMs() - posted);
                });
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        });

        std::thread engine ([&]
        {
            bool lit = true;
            while (running)
            {
                // One message notifies the listeners of all inputs without changing any property.
                // The lit flag is copied in, because the engine thread flips its own before the
                // message may have run.
                juce::MessageManager::callAsync ([&inputs, lit]
                {
                    for (auto& t : inputs)
                        t.sendPropertyChangeMessage (lit ? MappingInputIds::inputMessageSent : MappingInputIds::inputMessageEnd);
                });
                lit = ! lit;
                // 25 ms lit and 25 ms faded make the 50 ms cycle.
                std::this_thread::sleep_for (std::chrono::milliseconds (25));
            }
        });

        const double cpu0 = threadCpuMs();
        juce::MessageManager::getInstance()->runDispatchLoopUntil ((int) (seconds * 1000.0));
        const double cpu = threadCpuMs() - cpu0;
        running = false;
        prober.join();
        engine.join();
        // Messages still queued refer to the inputs, the delays and the lock, all locals here, so
        // they get time to run before those are destroyed.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

        std::lock_guard<std::mutex> l (delaysLock);
        // CPU time is given as a share of the phase: 600 ms in a phase of 3 s prints as 20 %.
        std::printf ("  %-28s message delay p50 %6.3f ms  p99 %6.3f ms  max %7.3f ms   message-thread CPU %5.1f %%\n",
                     label, percentile (delays, 0.5), percentile (delays, 0.99), percentile (delays, 1.0),
                     100.0 * cpu / (seconds * 1000.0));
    }
}

int main (int argc, char** argv)
{
    const double seconds = argc > 1 ? juce::jmax (0.5, std::atof (argv[1])) : 3.0;
    ignoreXErrors();
    juce::ScopedJuceInitialiser_GUI juce;
    VorletLookAndFeel look;
    VorletLookAndFeel::makeDefault (look);

    std::printf ("Scene canvas paint (whole canvas, software renderer)\n");
    {
        SceneComponent empty (makeScene (0, 0, 0, 0));
        empty.setSize (1200, 10);    // the canvas sets its own height
        paintTimes ("empty canvas, visible area (floor)", empty, { 0, 0, 1200, 900 }, seconds);
        SceneComponent full (makeScene (100, 20, 80, 300));
        full.setSize (1200, 10);
        std::printf ("  nodes %d, cords %d\n", full.getNumMappingInputs() + full.getNumSignalProcessors() + full.getNumMappingOutputs(),
                     full.getNumCords());
        paintTimes ("200 nodes, 300 cords, visible area", full, { 0, 0, 1200, 900 }, seconds);
        paintTimes ("200 nodes, 300 cords, whole canvas", full, full.getLocalBounds(), seconds);
    }

    std::printf ("Message thread while 100 inputs' lights flicker every 50 ms\n");
    {
        SceneComponent canvas (makeScene (100, 20, 80, 300));
        canvas.setSize (1200, 10);
        activityLoad ("idle (no canvas traffic)", canvas, 1.0);

        // Hidden: the lights change, nothing is drawn.
        activityLoad ("canvas hidden", canvas, seconds);

        juce::Viewport viewport;
        // Passing false leaves the canvas out of the viewport's ownership; it is a local of this
        // block and must not be deleted by the viewport.
        viewport.setViewedComponent (&canvas, false);
        viewport.setBounds (0, 0, 1220, 900);
        viewport.addToDesktop (0);
        viewport.setVisible (true);
        // Gives the window time to open and paint for the first time, so that this work stays out
        // of the figures.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
        activityLoad ("canvas shown (1220 x 900)", canvas, seconds);
        viewport.removeFromDesktop();
        viewport.setViewedComponent (nullptr, false);
    }

    // The look and feel is a local of main, so the default is reset before that object is
    // destroyed.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    return 0;
}
