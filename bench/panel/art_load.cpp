// Face art speed: loadArt of the dashboard beside a bare libwebp decode of the same file (the
// overhead is the file read, the premultiply and the image), and the emblem's lit image, built
// the first time and served from its cache. Budgets: loadArt 20 ms and at most 25 % over the
// bare decode; a first litImage (2) 5 ms; a cached one 1 µs.
#include <benchmark/benchmark.h>

#include "CallTimer.h"

#include "panel/kit/Art.h"
#include "panel/kit/Emblem.h"

#include <webp/decode.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

namespace
{
// Filled while the benchmarks run and read by main afterwards to print the budget lines.
quen::test::CallTimes times;

// The name is the key main looks the time up by, so its spelling must match there or the budget
// line is silently left out.
template <typename F>
void timed (benchmark::State& state, const char* name, F&& f)
{
    times.run (state, name, std::forward<F> (f));
}

// The final 1 replaces a value already in the environment, so a developer's own setting can't
// change which art is measured.
void pointArtAtTheBuild() { setenv ("QUEN_ART_DIR", QUEN_FACE_ART, 1); }

void LoadArt (benchmark::State& state)
{
    pointArtAtTheBuild();
    timed (state, "loadArt", [] { benchmark::DoNotOptimize (veldra::face::loadArt ("QuenmarBass", "dashboard.webp")); });
}

void BareDecode (benchmark::State& state)
{
    // The file is read once, before timing starts, so the figure covers decoding alone, whereas
    // loadArt is timed whole.
    juce::MemoryBlock bytes;
    juce::File (QUEN_FACE_ART).getChildFile ("dashboard.webp").loadFileAsData (bytes);
    timed (state, "bare libwebp decode", [&]
    {
        int w = 0, h = 0;
        auto* pixels = WebPDecodeBGRA (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize(), &w, &h);
        benchmark::DoNotOptimize (pixels);
        // The decoder allocates a new pixel buffer on every call, so each pass must free its own
        // or memory would grow with the iteration count.
        WebPFree (pixels);
    });
}

juce::Path octagon()
{
    juce::Path p;
    // Eight corners at radius 62 around (836, 699), which is the centre of the 74 by 74 box the
    // emblems are given: 799 + 37 and 662 + 37.
    p.addPolygon ({ 836, 699 }, 8, 62.0f);
    return p;
}

void FirstLitImage (benchmark::State& state)
{
    timed (state, "first litImage (2)", []
    {
        // Resetting the logo and building a new emblem inside the timed body keeps every pass a
        // first one; moved outside, later passes could be served from a cache.
        veldra::face::Emblem::setLogo (veldra::face::Emblem::builtInLogo());   // drops the shared mask too
        veldra::face::Emblem emblem (octagon(), { 799, 662, 74, 74 });
        emblem.lamp = juce::Colour (0xff9778ffu);
        benchmark::DoNotOptimize (emblem.litImage (2.0f));
    });
}

void CachedLitImage (benchmark::State& state)
{
    veldra::face::Emblem emblem (octagon(), { 799, 662, 74, 74 });
    emblem.lamp = juce::Colour (0xff9778ffu);
    // This untimed call fills the cache at the same scale as the timed one, so the build cost
    // stays out of the figure.
    emblem.litImage (2.0f);
    timed (state, "cached litImage (2)", [&] { benchmark::DoNotOptimize (emblem.litImage (2.0f)); });
}

void DrawLogoMask (benchmark::State& state)
{
    timed (state, "logo mask render", []
    {
        veldra::face::Emblem::setLogo (veldra::face::Emblem::builtInLogo());
        // Uses the scale, corner and size of the emblem above, so its time can be set beside the
        // first litImage.
        veldra::face::Emblem::drawLogo (2.0f, { 799, 662 }, { 74, 74 });
    });
}
} // namespace

BENCHMARK (LoadArt)->Unit (benchmark::kMillisecond);
BENCHMARK (BareDecode)->Unit (benchmark::kMillisecond);
BENCHMARK (FirstLitImage)->Unit (benchmark::kMillisecond);
BENCHMARK (DrawLogoMask)->Unit (benchmark::kMillisecond);
BENCHMARK (CachedLitImage)->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    // Declared first so that JUCE is up before the benchmarks make images and stays up until main
    // returns.
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    auto has = [] (const char* k) { return times.has (k); };
    // A benchmark filter on the command line can leave some names unmeasured, so each line is
    // printed only when its times exist.
    if (has ("loadArt") && has ("bare libwebp decode"))
    {
        const double a = times.ms ("loadArt"), b = times.ms ("bare libwebp decode");
        // Both limits must hold: 18 ms against a 15 ms decode (ratio 1.2) is met, while 18 against
        // 14 (about 1.29) is missed. A miss is only printed; the exit code stays 0.
        std::printf ("%-22s %9.3f ms | %-22s %9.3f ms | ratio %5.3f | budget 20 ms and ratio 1.25: %s\n", "loadArt", a, "bare libwebp decode", b,
                     a / b, a <= 20.0 && a / b <= 1.25 ? "met" : "MISSED");
    }
    if (has ("first litImage (2)") && has ("logo mask render"))
    {
        const double a = times.ms ("first litImage (2)"), b = times.ms ("logo mask render");
        std::printf ("%-22s %9.3f ms | %-22s %9.3f ms | ratio %5.3f | budget 5 ms: %s\n", "first litImage (2)", a, "logo mask render", b, a / b,
                     a <= 5.0 ? "met" : "MISSED");
    }
    if (has ("cached litImage (2)"))
    {
        // Times are kept in milliseconds, so 0.0008 ms becomes 0.8 µs, within the budget.
        const double a = times.ms ("cached litImage (2)") * 1000.0;
        std::printf ("%-22s %9.3f us | budget 1 us: %s\n", "cached litImage (2)", a, a <= 1.0 ? "met" : "MISSED");
    }
    return 0;
}
