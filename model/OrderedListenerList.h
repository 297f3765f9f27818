#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

/** A list of listener pointers that calls them in the order they were added.

    juce::ListenerList in JUCE 7 calls the last-added listener first; this one calls
    the first-added first. A listener may remove itself (or any other listener) while
    it is being called: listeners removed during a call are not called afterwards, and
    every remaining listener is called exactly once. Listeners added during a call are
    not called until the next call.

    Not thread-safe: the owner decides which thread (or lock) guards the list.
*/
template <class ListenerType>
class OrderedListenerList
{
public:
    OrderedListenerList() = default;

    /** Adds a listener; a null pointer or one already present changes nothing. */
    void add (ListenerType* listener)
    {
        if (listener != nullptr && ! contains (listener))
            listeners.push_back (listener);
    }

    /** Removes a listener (nothing happens when it isn't there). */
    void remove (ListenerType* listener)
    {
        auto it = std::find (listeners.begin(), listeners.end(), listener);
        if (it == listeners.end())
            return;

        auto removedIndex = (size_t) (it - listeners.begin());
        listeners.erase (it);

        for (auto* pass = activePasses; pass != nullptr; pass = pass->previous)
        {
            if (removedIndex < pass->next)  --pass->next;
            if (removedIndex < pass->end)   --pass->end;
        }
    }

    void clear()
    {
        listeners.clear();
        for (auto* pass = activePasses; pass != nullptr; pass = pass->previous)
            pass->next = pass->end = 0;
    }

    bool contains (ListenerType* listener) const
    {
        return std::find (listeners.begin(), listeners.end(), listener) != listeners.end();
    }

    bool isEmpty() const noexcept   { return listeners.empty(); }
    int size() const noexcept       { return (int) listeners.size(); }
    const std::vector<ListenerType*>& getListeners() const noexcept { return listeners; }

    /** Calls `fn (listener)` for every listener, first-added first. */
    template <typename Callback>
    void call (Callback&& fn)
    {
        Pass pass { 0, listeners.size(), activePasses };
        ScopedPass scoped (*this, pass);

        while (pass.next < pass.end)
        {
            auto* l = listeners[pass.next];
            ++pass.next;
            fn (*l);
        }
    }

private:
    struct Pass
    {
        size_t next, end;
        Pass* previous;
    };

    struct ScopedPass
    {
        ScopedPass (OrderedListenerList& o, Pass& p) : owner (o), pass (p) { owner.activePasses = &pass; }
        ~ScopedPass() { owner.activePasses = pass.previous; }
        OrderedListenerList& owner;
        Pass& pass;
    };

    std::vector<ListenerType*> listeners;
    Pass* activePasses = nullptr;

    OrderedListenerList (const OrderedListenerList&) = delete;
    OrderedListenerList& operator= (const OrderedListenerList&) = delete;
};
