// Cabinet texts in the framework's text type: non-ASCII bytes pass through as UTF-8.
#include "processor/CabinetText.h"

#include <gtest/gtest.h>

TEST (CabinetText, ReadsAndLabelsThroughUtf8)
{
    const auto read = cabir::stateFromString (juce::String::fromUTF8 ("name = \"ROCK \xC2\xB7 X\"\ncabir = 1\nbox = \"2x10-round\"\n"
                                                                      "back = \"closed\"\n[mic.a]\nmodel = \"md421\"\n"));
    ASSERT_TRUE (read.ok);
    // The label joins box size, back and microphone model in capitals; the name in the text plays
    // no part.
    EXPECT_EQ (cabir::cabinetLabel (read), juce::String::fromUTF8 ("2x10 CLOSED \xC2\xB7 MD421"));
    // A refused text leaves no partial state: the box stays empty although its line is the same as
    // above, and the label is empty too.
    const auto refused = cabir::stateFromString ("cabir = 1\nbox = \"2x10-round\"\n[mic.a]\nmodel = \"e906\"\n");
    EXPECT_FALSE (refused.ok);
    EXPECT_TRUE (refused.state.box.empty());
    EXPECT_TRUE (cabir::cabinetLabel (refused).isEmpty());
    EXPECT_FALSE (cabir::stateFromString ({}).ok);
}
