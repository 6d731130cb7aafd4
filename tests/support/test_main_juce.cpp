#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// JUCE tests need the message manager: asynchronous calls are pumped with
// juce::MessageManager::getInstance()->runDispatchLoopUntil (ms).
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
