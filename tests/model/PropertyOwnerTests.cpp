/*
 * Checks how a PropertyOwner brings a tree node into its registered shape when it is bound, and
 * who hears about it. Owner registers three properties and two child types and counts its
 * callbacks, while Recorder is an ordinary tree listener placed on the node or its parent. Binding
 * runs the check, then the refresh; only later edits of the bound node reach the owner's own
 * property callback.
 */
#include "support/TestSupport.h"

#include "model/PropertyOwner.h"

namespace
{
    struct Owner : PropertyOwner
    {
        Owner() : PropertyOwner ("THING")
        {
            registerProperty ("A", 1);
            registerProperty ("B", "b");
            registerProperty ("C", true);
            registerChildType ("LIST");
            registerChildType ("OTHERLIST");
        }

        void refreshFromTree() override { ++refreshes; }
        // Counts itself first: at the first binding checks is 1 while refreshes must still be 0,
        // so the check has to come before the refresh.
        void checkTree() override       { ++checks; EXPECT_EQ (refreshes, checks - 1); }
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& id) override { heard.add (id.toString()); }

        int refreshes = 0, checks = 0;
        juce::StringArray heard;
    };

    struct Recorder : juce::ValueTree::Listener
    {
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& id) override { heard.add (id.toString()); }
        juce::StringArray heard;
    };

    juce::StringArray propertyNames (const juce::ValueTree& t)
    {
        juce::StringArray s;
        for (int i = 0; i < t.getNumProperties(); ++i)
            s.add (t.getPropertyName (i).toString());
        return s;
    }
}

TEST (PropertyOwnerTest, BindingNormalisesTheNodeWithoutTellingTheOwner)
{
    juce::ValueTree parent ("PARENT");
    juce::ValueTree node ("THING");
    node.setProperty ("B", 42, nullptr);          // wrong type kept as stored
    node.setProperty ("Foreign", 1, nullptr);
    node.appendChild (juce::ValueTree ("OTHERLIST"), nullptr);
    node.appendChild (juce::ValueTree ("OTHERLIST"), nullptr);
    parent.appendChild (node, nullptr);

    Recorder parentListener;
    parent.addListener (&parentListener);

    Owner o;
    o.setValueTree (node);

    // B keeps its place and its stored 42, A and C follow in the order of registration, and the
    // unregistered Foreign is dropped.
    EXPECT_EQ (propertyNames (node), juce::StringArray ({ "B", "A", "C" }));
    EXPECT_EQ ((int) node["B"], 42);
    EXPECT_EQ ((int) node["A"], 1);
    EXPECT_EQ (node.getNumChildren(), 3);                    // duplicate list left alone
    EXPECT_EQ (node.getChild (2).getType().toString(), "LIST"); // missing list appended last
    EXPECT_EQ (o.refreshes, 1);
    EXPECT_EQ (o.checks, 1);
    EXPECT_TRUE (o.heard.isEmpty());
    // The parent hears the two additions and then the removal, which JUCE also reports as a
    // property change. B is missing here because it was not written.
    EXPECT_EQ (parentListener.heard, juce::StringArray ({ "A", "C", "Foreign" }));

    node.setProperty ("A", 5, nullptr);
    EXPECT_EQ (o.heard, juce::StringArray ({ "A" }));
    parent.removeListener (&parentListener);
}

TEST (PropertyOwnerTest, RebindingLeavesTheFirstNodeAlone)
{
    juce::ValueTree first ("THING"), second ("THING");
    Owner o;
    o.setValueTree (first);
    // Copied after the first binding, so the defaults that binding added are part of the
    // comparison.
    auto firstCopy = first.createCopy();

    o.setValueTree (second);
    EXPECT_EQ (o.refreshes, 2);
    EXPECT_TRUE (first.isEquivalentTo (firstCopy));

    first.setProperty ("A", 7, nullptr);
    EXPECT_TRUE (o.heard.isEmpty());
    second.setProperty ("A", 7, nullptr);
    EXPECT_EQ (o.heard.size(), 1);
}

TEST (PropertyOwnerTest, ExcludedListenerMissesOnlyTheAddedProperties)
{
    juce::ValueTree node ("THING");
    node.setProperty ("Foreign", 1, nullptr);
    Recorder solo;
    node.addListener (&solo);
    // The exclusion is static and not tied to an owner, so it is taken back below before solo goes
    // out of scope.
    PropertyOwner::setBindingExcludedListener (&solo);

    Owner o;
    o.setValueTree (node);
    EXPECT_EQ (solo.heard, juce::StringArray ({ "Foreign" }));   // removal still reaches it

    PropertyOwner::setBindingExcludedListener (nullptr);
    node.removeListener (&solo);
}

TEST (PropertyOwnerTest, InvalidTreeStillRefreshes)
{
    Owner o;
    o.setValueTree ({});
    EXPECT_EQ (o.refreshes, 1);
    EXPECT_EQ (o.checks, 1);
    EXPECT_FALSE (o.getValueTree().isValid());
}
