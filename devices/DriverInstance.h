#pragma once

#include "devices/DeviceManager.h"

#include <atomic>
#include <memory>
#include <mutex>

/** The process-wide instance of a driver singleton that the DeviceManager deletes at
    shutdown.

    get() builds the instance on first use and registers its deleter with the manager. A
    nested get() from inside the constructor returns null; another thread asking meanwhile
    waits for the constructor and gets the instance. Once destroyed, get() stays null (a
    driver that is gone at shutdown must not come back) until allowNewForTesting().
    Every call is safe from any thread.
*/
template <typename Driver>
class DriverInstance
{
public:
    explicit DriverInstance (DeviceManager::DriverSingleton whichToUse) noexcept  : which (whichToUse) {}

    /** The instance, made by make() (which returns a new Driver) on first use. */
    template <typename Make>
    Driver* get (Make&& make)
    {
        if (auto* p = instance.load (std::memory_order_acquire))
            return p;

        std::lock_guard<std::recursive_mutex> l (lock);
        if (state != State::notCreated)
            return instance.load();   // null while being built (a nested call) and once destroyed

        state = State::creating;
        Driver* created = make();
        instance.store (created, std::memory_order_release);
        state = State::alive;

        DeviceManager::setDriverSingletonDeleter (which, [this] { destroy(); });
        return created;
    }

    Driver* getWithoutCreating() const noexcept     { return instance.load (std::memory_order_acquire); }

    /** Deletes the instance (the driver's destructor stops its threads). */
    void destroy()
    {
        std::lock_guard<std::recursive_mutex> l (lock);
        std::unique_ptr<Driver> gone (instance.exchange (nullptr));
        if (gone != nullptr)
            state = State::destroyed;
    }

    /** Test hook: lets get() build a new instance after destroy(). */
    void allowNewForTesting()
    {
        std::lock_guard<std::recursive_mutex> l (lock);
        if (instance.load() == nullptr)
            state = State::notCreated;
    }

private:
    enum class State { notCreated, creating, alive, destroyed };

    const DeviceManager::DriverSingleton which;
    std::recursive_mutex lock;
    std::atomic<Driver*> instance { nullptr };
    State state = State::notCreated;
};
