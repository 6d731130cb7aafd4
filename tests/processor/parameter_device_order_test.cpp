// The device choice lists entries in natural order ignoring case. The library is JUCE-free, so
// its comparison is checked here against the framework's natural comparison it stands in for:
// the same sign on a table of tricky pairs.
#include "rigs/DeviceLibrary.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

TEST (ParameterDeviceOrder, NaturalOrderAgreesWithTheFramework)
{
    const char* words[] = { "", "a", "A", "a b", "a  b", "ab", "a-b", "a_b", "a1", "a01", "a 1", "a10", "a9", "a 10", "Amp 2",
                            "amp 10", "amp10", "x9y", "x10y", "x9 y", "007", "7", "70", "Big Amp", "big amp ", " big amp", "B",
                            "bass", "Bass-2", "Bass 2", "1.5", "1.10", "z", "Z!", "é", "e" };
    auto sign = [] (int v) { return (v > 0) - (v < 0); };
    for (auto* a : words)
        for (auto* b : words)
            EXPECT_EQ (sign (veldra::device::compareNatural (a, b)), sign (juce::String::fromUTF8 (a).compareNatural (juce::String::fromUTF8 (b), false)))
                << "'" << a << "' vs '" << b << "'";
}
