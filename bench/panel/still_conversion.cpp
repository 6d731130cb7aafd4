// The windscreen's still made from pixels read back from GL at 3344 x 1882 (twice the canvas):
// RGBA rows bottom first into an opaque picture, rows flipped and alpha dropped (budget 15 ms),
// beside a memcpy of the same bytes and the per-pixel route through the picture's colour setter.
#include "../dsp/BenchRatios.h"

#include "panel/windscreen/Windscreen.h"

#include <cstring>
#include <vector>

namespace
{
constexpr int width = 3344, height = 1882;

const std::vector<std::uint8_t>& pixels()
{
    static const std::vector<std::uint8_t> px = [] {
        std::vector<std::uint8_t> v ((std::size_t) width * height * 4);
        for (std::size_t i = 0; i < v.size(); ++i)
            v[i] = (std::uint8_t) (i * 7 + (i >> 12));
        return v;
    }();
    return px;
}

void ours (benchmark::State& state)
{
    const auto& px = pixels();
    for (auto _ : state)
    {
        auto image = veldra::corlen::Windscreen::imageFromPixels (px, width, height);
        benchmark::DoNotOptimize (image.getPixelData());
    }
}

void perPixel (benchmark::State& state)
{
    const auto& px = pixels();
    for (auto _ : state)
    {
        juce::Image image (juce::Image::RGB, width, height, false);
        juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < height; ++y)
        {
            const std::uint8_t* row = px.data() + (std::size_t) (height - 1 - y) * width * 4;
            for (int x = 0; x < width; ++x)
                out.setPixelColour (x, y, juce::Colour (row[x * 4], row[x * 4 + 1], row[x * 4 + 2]));
        }
        benchmark::DoNotOptimize (out.data);
    }
}

void copySame (benchmark::State& state)
{
    const auto& px = pixels();
    std::vector<std::uint8_t> to (px.size());
    for (auto _ : state)
    {
        std::memcpy (to.data(), px.data(), px.size());
        benchmark::DoNotOptimize (to.data());
    }
}

BENCHMARK (ours)->Name ("ours/still_3344x1882")->Unit (benchmark::kMillisecond);
BENCHMARK (perPixel)->Name ("per_pixel/still_3344x1882")->Unit (benchmark::kMillisecond);
BENCHMARK (copySame)->Name ("memcpy/still_3344x1882")->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv) { return quen::bench::runWithRatios (argc, argv); }
