/*
 * Chooses the process-wide MIDI backend and adapts JUCE's MIDI devices to the port interfaces. The
 * first request for the current backend builds a default one, picked by whether the sequencer
 * device exists, and keeps it until it is replaced. Incoming messages go from JUCE's callback
 * through the input port to the listener, which sees the port as the source; outgoing ones are
 * passed straight to the JUCE output. The factory functions hand out a port only when its JUCE
 * device was opened, and the port methods rely on that instead of checking for null.
 */
#include "platform/MidiBackend.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <iostream>
#include <mutex>

namespace vorlet
{

//==============================================================================
namespace
{
    std::mutex currentLock;
    std::shared_ptr<MidiBackend> currentBackend;   // guarded by currentLock
    std::atomic<bool> noticePrinted { false };
}

std::shared_ptr<MidiBackend> MidiBackend::current()
{
    const std::lock_guard<std::mutex> sl (currentLock);

    // createDefault() runs with currentLock held, so it must not call current() or setCurrent();
    // in return, simultaneous first callers share one default.
    if (currentBackend == nullptr)
        currentBackend = createDefault();

    return currentBackend;
}

void MidiBackend::setCurrent (std::shared_ptr<MidiBackend> backend)
{
    // Being declared ahead of the guard, it outlives it, so closing down the old backend cannot
    // hold up or deadlock threads that call current().
    std::shared_ptr<MidiBackend> old;   // released outside the lock
    const std::lock_guard<std::mutex> sl (currentLock);
    old = std::exchange (currentBackend, std::move (backend));
}

void MidiBackend::resetNoticeForTesting()
{
    noticePrinted = false;
}

juce::String MidiBackend::noMidiNotice()
{
    return "MIDI is not available on this machine (no ALSA sequencer at /dev/snd/seq); "
           "running without MIDI.";
}

std::shared_ptr<MidiBackend> MidiBackend::createDefault (const juce::File& sequencerDevice)
{
    // JUCE's ALSA code cannot tell "no sequencer" from an error and, in debug builds,
    // asserts when it tries; so look for the device before touching it.
    if (sequencerDevice.exists())
        return std::make_shared<JuceMidiBackend>();

    // exchange() returns the earlier value, so when several threads arrive together just one sees
    // false and prints.
    if (! noticePrinted.exchange (true))
        std::cout << noMidiNotice() << std::endl;

    return std::make_shared<NoMidiBackend>();
}

//==============================================================================
namespace
{
    // Keeps the order of JUCE's list, which the backend promises as the system's order.
    juce::Array<MidiPortInfo> toPortInfos (const juce::Array<juce::MidiDeviceInfo>& devices)
    {
        juce::Array<MidiPortInfo> result;

        for (auto& d : devices)
            result.add ({ d.name, d.identifier });

        return result;
    }

    /** Owns a juce::MidiInput and hands its messages on with itself as the source. */
    class JuceInputPort final : public MidiInputPort,
                                private juce::MidiInputCallback
    {
    public:
        // Kept as a plain pointer and called without a null check, so the listener must be valid
        // from start() until the port is stopped.
        explicit JuceInputPort (MidiInputListener* l) : listener (l) {}

        ~JuceInputPort() override
        {
            // The input is null when opening failed. Otherwise it is stopped first, so that no
            // message comes in through a port that is half destroyed.
            if (input != nullptr)
                input->stop();
        }

        bool openExisting (const juce::String& identifier)
        {
            // The port registers itself as the callback; JUCE opens the device stopped, so nothing
            // arrives until start().
            input = juce::MidiInput::openDevice (identifier, this);
            return input != nullptr;
        }

        bool createVirtual (const juce::String& name)
        {
            input = juce::MidiInput::createNewDevice (name, this);
            return input != nullptr;
        }

        void start() override { input->start(); }
        void stop() override  { input->stop(); }

        juce::String getName() const override       { return input->getName(); }
        juce::String getIdentifier() const override { return input->getIdentifier(); }

    private:
        void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message) override
        {
            // JUCE's own input pointer is dropped, since listeners compare the source with the
            // port they were given.
            listener->handleIncomingMidiMessage (this, message);
        }

        MidiInputListener* listener;
        std::unique_ptr<juce::MidiInput> input;
    };

    class JuceOutputPort final : public MidiOutputPort
    {
    public:
        // The output must not be null, as no method checks it; wrap() sees to that.
        explicit JuceOutputPort (std::unique_ptr<juce::MidiOutput> o) : output (std::move (o)) {}

        ~JuceOutputPort() override
        {
            output->stopBackgroundThread();
        }

        juce::String getName() const override       { return output->getName(); }
        juce::String getIdentifier() const override { return output->getIdentifier(); }

        void sendMessageNow (const juce::MidiMessage& m) override { output->sendMessageNow (m); }

        // With startMs 5000 and rate 48000, an event at sample 480 is due at 5010 ms. A rate of
        // 1000 makes the positions plain milliseconds.
        void sendBlockOfMessages (const juce::MidiBuffer& buffer, double startMs, double rate) override
        {
            output->sendBlockOfMessages (buffer, startMs, rate);
        }

        void startBackgroundThread() override { output->startBackgroundThread(); }
        void stopBackgroundThread() override  { output->stopBackgroundThread(); }

    private:
        std::unique_ptr<juce::MidiOutput> output;
    };

    // Passes a failed open on as null, so openOutput() and createVirtualOutput() need no check of
    // their own.
    std::unique_ptr<MidiOutputPort> wrap (std::unique_ptr<juce::MidiOutput> output)
    {
        if (output == nullptr)
            return {};

        return std::make_unique<JuceOutputPort> (std::move (output));
    }
}

juce::Array<MidiPortInfo> JuceMidiBackend::getAvailableInputs()
{
    return toPortInfos (juce::MidiInput::getAvailableDevices());
}

juce::Array<MidiPortInfo> JuceMidiBackend::getAvailableOutputs()
{
    return toPortInfos (juce::MidiOutput::getAvailableDevices());
}

std::unique_ptr<MidiInputPort> JuceMidiBackend::openInput (const juce::String& identifier,
                                                           MidiInputListener* listener)
{
    // The port has to exist before the device is opened, because JUCE is given it as the callback.
    // On failure it is destroyed again with a null input, which its destructor allows for.
    auto port = std::make_unique<JuceInputPort> (listener);

    // The empty check comes first, so JUCE is never asked to open a device without an identifier.
    if (identifier.isEmpty() || ! port->openExisting (identifier))
        return {};

    return port;
}

std::unique_ptr<MidiOutputPort> JuceMidiBackend::openOutput (const juce::String& identifier)
{
    if (identifier.isEmpty())
        return {};

    return wrap (juce::MidiOutput::openDevice (identifier));
}

std::unique_ptr<MidiOutputPort> JuceMidiBackend::createVirtualOutput (const juce::String& name)
{
    return wrap (juce::MidiOutput::createNewDevice (name));
}

std::unique_ptr<MidiInputPort> JuceMidiBackend::createVirtualInput (const juce::String& name,
                                                                    MidiInputListener* listener)
{
    auto port = std::make_unique<JuceInputPort> (listener);

    if (! port->createVirtual (name))
        return {};

    return port;
}

} // namespace vorlet
