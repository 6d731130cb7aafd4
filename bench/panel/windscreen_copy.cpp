// The windscreen's 1993 frame at 940 rows (5024 wide) copied through the palette into the
// picture's bitmap by whole rows, beside the per-pixel route through the image's pixel setter
// and a memcpy of the same bytes.
#include "../dsp/BenchRatios.h"

#include "../worlds/WideFrame.h"

#include <juce_graphics/juce_graphics.h>

#include <cstring>
#include <vector>

namespace
{
using veldra::corlen::Mars1993;

// All three benchmarks take their dimensions from this one frame, so they handle the same number
// of pixels.
Mars1993& land() { return quen::bench::wideFrame(); }

void byRows (benchmark::State& state)
{
    auto& l = land();
    // Left uncleared because each pass overwrites the pixels; it is allocated once, outside the
    // timing.
    juce::Image picture (juce::Image::ARGB, l.width, l.rows, false);
    for (auto _ : state)
    {
        // Opened inside the loop, so each pass also pays for mapping and releasing the bitmap, as
        // the per-pixel route does.
        const juce::Image::BitmapData bits (picture, juce::Image::BitmapData::writeOnly);
        // The stride is in bytes and the destination in 32-bit pixels, hence the division: 20096
        // bytes would be 5024 pixels.
        l.expand (reinterpret_cast<std::uint32_t*> (bits.data), bits.lineStride / 4);
        benchmark::DoNotOptimize (bits.data);
    }
}

void perPixel (benchmark::State& state)
{
    auto& l = land();
    juce::Image picture (juce::Image::ARGB, l.width, l.rows, false);
    for (auto _ : state)
    {
        const juce::Image::BitmapData bits (picture, juce::Image::BitmapData::writeOnly);
        // The frame holds palette indices row by row: at width 5024, x 3, y 2 reads entry 10051.
        for (int y = 0; y < l.rows; ++y)
            for (int x = 0; x < l.width; ++x)
                bits.setPixelColour (x, y, juce::Colour (l.palette[l.frame[(size_t) y * (size_t) l.width + (size_t) x]]));
        benchmark::DoNotOptimize (bits.data);
    }
}

void copyBytes (benchmark::State& state)
{
    auto& l = land();
    // Both buffers are written before timing starts, so first-touch page costs stay out of the
    // memcpy figure.
    std::vector<std::uint32_t> from ((size_t) l.width * (size_t) l.rows, 1u), to (from.size());
    for (auto _ : state)
    {
        std::memcpy (to.data(), from.data(), from.size() * 4);
        benchmark::DoNotOptimize (to.data());
    }
}
} // namespace

BENCHMARK (byRows)->Name ("ours/palette_into_bitmap_940_rows")->Unit (benchmark::kMillisecond);
BENCHMARK (perPixel)->Name ("per_pixel/palette_into_bitmap_940_rows")->Unit (benchmark::kMillisecond);
BENCHMARK (copyBytes)->Name ("memcpy/palette_into_bitmap_940_rows")->Unit (benchmark::kMillisecond);

int main (int argc, char** argv) { return quen::bench::runWithRatios (argc, argv); }
