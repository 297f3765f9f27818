/*
 * Checks the calling order of OrderedListenerList and what a listener may do to the list from
 * inside its own call. One table drives the test: for each case the list is rebuilt with a to d, b
 * is given an action, and a single call collects the names in a shared log that is compared with
 * the expected order.
 */
#include "support/TestSupport.h"

#include "model/OrderedListenerList.h"

#include <functional>
#include <string>
#include <vector>

namespace
{
    struct L
    {
        std::string name;
        std::vector<std::string>* log;
        std::function<void()> action;
        void hit()
        {
            // Logs before acting, so the entry stands even when the action takes this very
            // listener off the list.
            log->push_back (name);
            if (action)
                action();
        }
    };
}

TEST (OrderedListenerListTest, CallsFirstAddedFirstAndSurvivesRemovalDuringTheCall)
{
    std::vector<std::string> log;
    L a { "a", &log, {} }, b { "b", &log, {} }, c { "c", &log, {} }, d { "d", &log, {} }, late { "late", &log, {} };
    OrderedListenerList<L> list;

    // Each case: what b does while it is being called, and who is called.
    struct Case { const char* what; std::function<void()> action; std::vector<std::string> expected; };
    // In the nested case the outer call pauses at b: a, b, then the inner a, b, c, d, then the
    // outer c, d.
    const Case cases[] = {
        { "nothing",            {},                                             { "a", "b", "c", "d" } },
        { "removes itself",     [&] { list.remove (&b); },                      { "a", "b", "c", "d" } },
        { "removes an earlier", [&] { list.remove (&a); },                      { "a", "b", "c", "d" } },
        { "removes a later",    [&] { list.remove (&c); },                      { "a", "b", "d" } },
        { "removes all",        [&] { list.clear(); },                          { "a", "b" } },
        { "adds one",           [&] { list.add (&late); },                      { "a", "b", "c", "d" } },
        { "nested call",        [&] { b.action = {}; list.call ([] (L& l) { l.hit(); }); },
                                  { "a", "b", "a", "b", "c", "d", "c", "d" } },
    };

    for (auto& c0 : cases)
    {
        SCOPED_TRACE (c0.what);
        // The previous case may have left the list short, empty or with late in it.
        list.clear();
        for (auto* l : { &a, &b, &c, &d })
            list.add (l);
        list.add (&a);        // duplicates are ignored
        list.add (nullptr);   // so are nulls
        EXPECT_EQ (list.size(), 4);

        log.clear();
        b.action = c0.action;
        list.call ([] (L& l) { l.hit(); });
        b.action = {};
        EXPECT_EQ (log, c0.expected);
    }
}
