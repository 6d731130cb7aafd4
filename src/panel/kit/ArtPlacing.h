#pragma once
// Art written straight into a fresh transparent canvas image, with the pixels the framework's
// high-quality image draw gives at scale 1 or 2 but without its per-pixel span interpolator.
// Premultiplied art drawn over transparent black is the art itself, so scale 1 is a row copy. At
// scale 2 the framework's bilinear filter samples at output centres (x + ½) / 2, so each output
// pixel weighs its nearest source pixel 9, the two beside it 3 each and the diagonal one 1
// (sixteenths, rounded half up), with the edge rows and columns repeated. Message thread.
#include <juce_graphics/juce_graphics.h>

namespace veldra::face
{
// The vector paths of the doubling loop. The widest one this CPU has is taken, capped by the
// QUEN_SIMD variable as the DSP's loops are; the AVX-512 path also needs its byte and word ops.
enum class PixelPath
{
    portable,
    avx2,
    avx512
};

PixelPath widestPixelPath() noexcept;
bool pixelPathRuns (PixelPath) noexcept;

// Writes `from` doubled in each direction into `to` (2w × 2h), both premultiplied ARGB.
void doubleArt (const juce::Image::BitmapData& from, juce::Image::BitmapData& to, PixelPath path);

// Puts `art` into `blank` as `drawImage (art, canvas)` under a transform of `scale` with high
// resampling quality would, when `blank` is still fully transparent and is the art's size times a
// scale of exactly 1 or 2 (both ARGB). False, with nothing written, for anything else: the caller
// then draws the art itself.
bool placeArtOnBlank (const juce::Image& art, juce::Image& blank, float scale);
} // namespace veldra::face
