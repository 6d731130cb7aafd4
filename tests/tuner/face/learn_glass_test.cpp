// The gate learner on the framework's parameters, and the learn overlay's states and painting.
#include "panel/editor/LearnGlass.h"
#include "processor/BareProcessor.h"

#include <gtest/gtest.h>

#include <memory>

using namespace veldra;

namespace
{
// A processor with nothing but the two parameters the tests watch, gate_on and gate_threshold, so
// the learner writes to a real parameter tree without the product's own processor.
struct GateProcessor : BareProcessor
{
    // The layout comes from a static function because this initialiser runs while the object is
    // still being built.
    juce::AudioProcessorValueTreeState state { *this, nullptr, "state", layout() };

    static juce::AudioProcessorValueTreeState::ParameterLayout layout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout l;
        l.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "gate_on", 1 }, "Gate", false));
        // The range is linear, so a normalised value v stands for -80 + 70v dB: 0.3 gives -59 dB,
        // which the cancelled take below relies on.
        l.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "gate_threshold", 1 }, "Gate Threshold",
                                                            juce::NormalisableRange<float> (-80.0f, -10.0f), -50.0f));
        return l;
    }

    const juce::String getName() const override { return "gate"; }
};

// Members are destroyed in reverse order, so the glass goes before the learner it was built on,
// and the learner before its cells and the processor. The onShown callback captures this, so a
// Fixture has to stay where it was built.
struct Fixture
{
    GateProcessor processor;
    dsp::GateLearnerCells cells;
    std::atomic<std::uint8_t> listening { 0 };
    std::unique_ptr<GateLearner> learner;
    std::unique_ptr<face::LearnGlass> glass;
    std::vector<bool> shownCalls;

    Fixture()
    {
        // Connected before the learner is built, so that start() and the end of a take show up in
        // the flag the tests read.
        cells.listening = &listening;
        learner = std::make_unique<GateLearner> (processor.state, cells);
        glass = std::make_unique<face::LearnGlass> (*learner);
        glass->setBounds (0, 0, 420, 180);
        glass->onShown = [this] (bool s) { shownCalls.push_back (s); };
    }

    // The raw value is in the parameter's own units, here dB, not the normalised 0 to 1.
    float threshold() const { return processor.state.getRawParameterValue ("gate_threshold")->load(); }
    float gateOn() const { return processor.state.getRawParameterValue ("gate_on")->load(); }

    // One 30 ms tick with the chain having heard `peak` since the last one.
    void tick (float peakDb)
    {
        // The cell holds linear amplitude: -20 dB is stored as 0.1. The peak goes in before the
        // learner runs, and the glass ticks last, so it sees a take end within the same tick.
        cells.peak.store (std::pow (10.0f, peakDb / 20.0f));
        learner->timerCallback();
        glass->tick();
    }

    juce::Image paint()
    {
        // The image starts fully transparent, so whatever pixelsNear counts was painted by the
        // glass.
        juce::Image image (juce::Image::ARGB, glass->getWidth(), glass->getHeight(), true);
        juce::Graphics g (image);
        glass->paintEntireComponent (g, false);
        return image;
    }
};

// Counts nearly opaque pixels whose red, green and blue each lie within 11 steps of the colour.
// That still separates the closest inks used here: 0xffc9b8f5 and 0xffb9a6ff differ by 16 in red
// and 18 in green.
int pixelsNear (const juce::Image& image, juce::Colour colour)
{
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            count += p.getAlpha() > 200 && std::abs (p.getRed() - colour.getRed()) < 12 && std::abs (p.getGreen() - colour.getGreen()) < 12
                     && std::abs (p.getBlue() - colour.getBlue()) < 12;
        }
    return count;
}
} // namespace

TEST (GateLearner, ATakeWritesTheLearnedThresholdAndSwitchesTheGateOn)
{
    Fixture f;
    f.learner->start();
    EXPECT_EQ (f.listening.load(), 1);
    // The first 15 ticks are loud, yet the result ignores them: counted, -20 dB would have put the
    // threshold far higher. One tick at -62.4 dB among -70 dB is enough to set it, 6 dB above that
    // peak: -56.4 dB.
    for (int t = 1; t <= 90; ++t)
        f.tick (t == 30 ? -62.4f : t < 16 ? -20.0f : -70.0f);
    EXPECT_FALSE (f.learner->isActive());
    EXPECT_EQ (f.listening.load(), 0);
    EXPECT_NEAR (f.threshold(), -56.4f, 1e-3f);
    EXPECT_EQ (f.gateOn(), 1.0f);
    EXPECT_EQ (f.glass->result(), "-56 dB");
    // The result is still showing, so no call with false has come yet.
    EXPECT_EQ (f.shownCalls, std::vector<bool> { true });
}

TEST (GateLearner, NothingHeardAndCancelledTakesChangeNothing)
{
    // A moveAtTick of 0 never matches, as ticks count from 1, so the quiet take runs undisturbed.
    struct Case { const char* name; int moveAtTick; bool click; float level; const char* result; };
    const Case cases[] { { "quiet", 0, false, -75.1f, "NOTHING HEARD" }, { "knob moved", 20, false, -60.0f, "CANCELLED" },
                         { "click", 20, true, -60.0f, "CANCELLED" } };
    for (const auto& c : cases)
    {
        Fixture f;
        f.learner->start();
        // Stops at the tick that ends the take, so the count of shown ticks below starts from
        // there.
        for (int t = 1; t <= 90 && f.learner->isActive(); ++t)
        {
            if (t == c.moveAtTick && ! c.click)
                f.processor.state.getParameter ("gate_threshold")->setValueNotifyingHost (0.3f);
            if (t == c.moveAtTick && c.click)
                f.glass->mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                                      f.glass.get(), f.glass.get(), juce::Time(), {}, juce::Time(), 1, false));
            f.tick (c.level);
        }
        EXPECT_EQ (f.glass->result(), c.result) << c.name;
        EXPECT_EQ (f.gateOn(), 0.0f) << c.name;
        // A moved knob keeps the user's -59 dB; the other two takes leave the default.
        EXPECT_EQ (f.threshold(), c.click || c.moveAtTick == 0 ? -50.0f : -59.0f) << c.name;

        // The result shows for 300 ticks, then the overlay hides and lets clicks through.
        int shownFor = 0;
        // The limit of 400 makes an overlay that never hides fail the count instead of hanging the
        // test.
        while (f.glass->isShown() && shownFor < 400)
        {
            f.glass->tick();
            ++shownFor;
        }
        EXPECT_EQ (shownFor + 1, 300) << c.name;   // the tick that ended the take was the first
        EXPECT_FALSE (f.glass->hitTest (10, 10));
        EXPECT_EQ (f.shownCalls.back(), false);
    }
}

TEST (LearnGlass, PaintsTheTakeAndItsResultAndNothingWhileHidden)
{
    Fixture f;
    EXPECT_EQ (pixelsNear (f.paint(), juce::Colour (0xffc9b8f5)), 0);   // hidden: nothing drawn

    f.learner->start();
    for (int t = 1; t <= 40; ++t)
        f.tick (-62.0f);
    const auto running = f.paint();
    EXPECT_GT (pixelsNear (running, juce::Colour (0xffc9b8f5)), 100);   // the title
    EXPECT_GT (pixelsNear (running, juce::Colour (0xff9778ff)), 100);   // the level trace
    EXPECT_GT (pixelsNear (running, juce::Colour (0xffb9a6ff)), 50);    // the proposed threshold's dashes
    EXPECT_GT (pixelsNear (running, juce::Colour (0xffece9f6)), 30);    // its "-56 dB" label

    // Continues the same take from tick 41, so it ends after 90 ticks in all.
    for (int t = 41; t <= 90; ++t)
        f.tick (-62.0f);
    ASSERT_EQ (f.glass->result(), "-56 dB");
    const auto result = f.paint();
    // The running label used this ink too, so only the larger count tells the big text from it.
    EXPECT_GT (pixelsNear (result, juce::Colour (0xffece9f6)), 300);    // the large result text
    EXPECT_EQ (pixelsNear (result, juce::Colour (0xffb9a6ff)), 0);      // no proposal once done

    // A click on a shown result dismisses it at once.
    f.glass->mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                          f.glass.get(), f.glass.get(), juce::Time(), {}, juce::Time(), 1, false));
    EXPECT_FALSE (f.glass->isShown());
    EXPECT_EQ (pixelsNear (f.paint(), juce::Colour (0xffece9f6)), 0);
}

// The product's glass is one title row high (446 x 38, content inset 10 and 4): the trace, the
// proposal and every result still show, beside the title.
TEST (LearnGlass, AOneRowGlassShowsTheTraceAndEveryResult)
{
    const juce::Colour title (0xffc9b8f5), trace (0xff9778ff), label (0xffece9f6);
    struct Case { const char* name; float level; const char* result; juce::Colour ink; };
    // The learned case must come first: it measures the title alone, which the quiet case then
    // compares against.
    const Case cases[] { { "learned", -62.0f, "-56 dB", label }, { "quiet", -75.1f, "NOTHING HEARD", title } };
    int learnedTitle = 0;
    for (const auto& c : cases)
    {
        Fixture f;
        f.glass->setBounds (0, 0, 446, 38);
        f.glass->inset = { 10.0f, 4.0f };
        f.learner->start();
        // Alternating levels give the trace height: -62 against -88 dB swings 26 dB, -75.1 against
        // -88 dB 12.9 dB.
        for (int t = 1; t <= 40; ++t)
            f.tick (t % 2 == 0 ? c.level : -88.0f);
        const auto running = f.paint();
        int traceRows = 0;   // a trace 26 dB deep spans rows, not one flattened line
        // Each one-pixel-high slice adds 1 if it holds any trace ink, however much.
        for (int y = 0; y < running.getHeight(); ++y)
            traceRows += pixelsNear (running.getClippedImage ({ 0, y, running.getWidth(), 1 }), trace) > 0;
        EXPECT_GE (traceRows, 7) << c.name;
        if (c.ink == label)
        {
            EXPECT_GT (pixelsNear (running, label), 20) << c.name << ": the proposal's label";
        }
        for (int t = 41; t <= 90 && f.learner->isActive(); ++t)
            f.tick (c.level);
        ASSERT_EQ (f.glass->result(), c.result);
        const auto shown = f.paint();
        if (c.ink == label)
        {
            EXPECT_GT (pixelsNear (shown, label), 100) << c.name;
            learnedTitle = pixelsNear (shown, title);   // "LEARN" alone
            EXPECT_GT (learnedTitle, 30);
        }
        else
        {
            // NOTHING HEARD shares the title's ink, so the count has to pass twice the title's own
            // by another 100 to prove the result is there.
            EXPECT_GT (pixelsNear (shown, title), 2 * learnedTitle + 100) << c.name << ": the result beside the title";
        }
    }
}
