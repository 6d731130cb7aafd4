// The missing-file banner's placement over an editor carrying 80 controls (budget 200 µs a
// tick) beside the same walk over an empty editor, and one paint of the load overlay (budget
// 1 ms) beside painting the same area plain.
#include <benchmark/benchmark.h>

#include "CallTimer.h"

#include "panel/editor/Banner.h"
#include "panel/editor/LoadOverlay.h"
#include "processor/AmpProcessor.h"


namespace
{
// Shared by the four benchmarks and main: each run files its timings under a label, and main looks
// them up by the same text, so a label changed in one place must change in both.
quen::test::CallTimes times;

struct Editor
{
    juce::Component top;
    std::vector<std::unique_ptr<juce::Component>> controls;
    veldra::ui::MissingFileBanner* banner;
    // Lays controls out ten to a row and adds the banner last, with them already in place. Control
    // 79 lands at x 1390, y 760, 80 wide, inside the 1672 x 941 parent; a count of 0 leaves the
    // banner alone.
    explicit Editor (int count)
    {
        top.setSize (1672, 941);
        for (int i = 0; i < count; ++i)
        {
            // The parent does not own its children, so the vector keeps them alive; holding
            // pointers keeps their addresses fixed as it grows.
            auto& c = *controls.emplace_back (std::make_unique<juce::Component>());
            c.setBounds (40 + (i % 10) * 150, 60 + (i / 10) * 100, 60 + (i % 3) * 20, 40);
            top.addAndMakeVisible (c);
        }
        banner = new veldra::ui::MissingFileBanner (top, [] { return juce::String ("missing"); });
    }
};

void BannerCrowded (benchmark::State& state)
{
    // Static, so the editor is built once and outside the timed call.
    static Editor editor (80);
    times.run (state, "banner place, 80", [&] { editor.banner->place(); });
}

void BannerEmpty (benchmark::State& state)
{
    static Editor editor (0);
    times.run (state, "banner place, empty", [&] { editor.banner->place(); });
}

veldra::AmpProcessor& processor()
{
    static veldra::AmpProcessor p { veldra::quen::product() };
    return p;
}

void OverlayPaint (benchmark::State& state)
{
    veldra::LoadBreakdown overlay (processor());
    // Fills the whole history with a repeating ramp from 0 to 119, so the paint has varied values
    // to draw.
    for (int i = 0; i < veldra::loadHistoryLength; ++i)
        processor().chain.context.load.history[(size_t) i] = (float) (i % 120);
    juce::Image image (juce::Image::ARGB, overlay.getWidth(), overlay.getHeight(), true);
    times.run (state, "overlay paint", [&] {
        juce::Graphics g (image);
        overlay.paint (g);
    });
}

void PlainPaint (benchmark::State& state)
{
    // The size is written out here, while the overlay's image takes its own; the comparison holds
    // only while both cover the same area.
    juce::Image image (juce::Image::ARGB, 360, 472, true);
    times.run (state, "plain fill", [&] {
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
    });
}
} // namespace

BENCHMARK (BannerCrowded)->Unit (benchmark::kMicrosecond);
BENCHMARK (BannerEmpty)->Unit (benchmark::kMicrosecond);
BENCHMARK (OverlayPaint)->Unit (benchmark::kMicrosecond);
BENCHMARK (PlainPaint)->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    // Must come before the benchmarks, which create components and the processor on first use.
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    times.printBeside ("banner place, 80", "banner place, empty", 200.0);
    times.printBeside ("overlay paint", "plain fill", 1000.0);
    return 0;
}
