#include "panel/kit/ArtPlacing.h"

#include "dsp/core/SimdPath.h"

#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <future>
#include <vector>

namespace veldra::face
{
namespace
{
// One output row's vertical mix, 3 × near row + far row per channel, as four 16-bit lanes per
// pixel (the byte order of the pixel), with the first and last pixel repeated on either side.
// Lanes stay below 1021, so the horizontal mix (3 × centre + side + 8 ≤ 4088) fits them too.
struct MixRow
{
    std::vector<std::uint16_t> lanes;
    int width = 0;

    explicit MixRow (int w) : lanes ((std::size_t) (w + 2) * 4), width (w) {}
    std::uint16_t* pixels() { return lanes.data() + 4; }   // pixel 0; pixel −1 and pixel w are the repeats

    void repeatEdges()
    {
        std::memcpy (lanes.data(), pixels(), 8);
        std::memcpy (pixels() + (std::size_t) width * 4, pixels() + (std::size_t) (width - 1) * 4, 8);
    }
};

void mixRowPortable (const std::uint8_t* near, const std::uint8_t* far, MixRow& mix, int from)
{
    auto* out = mix.pixels();
    for (int i = from * 4; i < mix.width * 4; ++i)
        out[i] = (std::uint16_t) (3 * near[i] + far[i]);
}

// Output pixels 2k and 2k + 1 from mix pixels k − 1, k, k + 1 (four lanes held in a 64-bit word).
void spreadRowPortable (MixRow& mix, std::uint32_t* out, int from)
{
    constexpr std::uint64_t half = 0x0008000800080008ull, bytes = 0x00ff00ff00ff00ffull;
    const auto lanesAt = [&mix] (int k) {
        std::uint64_t w;
        std::memcpy (&w, mix.pixels() + (std::ptrdiff_t) k * 4, 8);
        return w;
    };
    const auto pack = [] (std::uint64_t w) {
        w = (w >> 4) & bytes;   // the bits shifted down from the lane above fall outside the byte
        w = (w | w >> 8) & 0x0000ffff0000ffffull;
        return (std::uint32_t) (w | w >> 16);
    };
    for (int k = from; k < mix.width; ++k)
    {
        const std::uint64_t centre = 3 * lanesAt (k);
        out[2 * k] = pack (lanesAt (k - 1) + centre + half);
        out[2 * k + 1] = pack (lanesAt (k + 1) + centre + half);
    }
}

__attribute__ ((target ("avx2"))) void mixRowAvx2 (const std::uint8_t* near, const std::uint8_t* far, MixRow& mix)
{
    auto* out = mix.pixels();
    const int bytes = mix.width * 4;
    int i = 0;
    for (; i + 16 <= bytes; i += 16)
    {
        const __m256i n = _mm256_cvtepu8_epi16 (_mm_loadu_si128 ((const __m128i*) (near + i)));
        const __m256i f = _mm256_cvtepu8_epi16 (_mm_loadu_si128 ((const __m128i*) (far + i)));
        _mm256_storeu_si256 ((__m256i*) (out + i), _mm256_add_epi16 (_mm256_add_epi16 (n, _mm256_add_epi16 (n, n)), f));
    }
    mixRowPortable (near, far, mix, i / 4);
}

__attribute__ ((target ("avx2"))) void spreadRowAvx2 (MixRow& mix, std::uint32_t* out)
{
    const __m256i half = _mm256_set1_epi16 (8);
    const auto* lanes = mix.pixels();
    int k = 0;
    for (; k + 4 <= mix.width; k += 4)
    {
        const __m256i left = _mm256_loadu_si256 ((const __m256i*) (lanes + (k - 1) * 4));
        const __m256i centre = _mm256_loadu_si256 ((const __m256i*) (lanes + k * 4));
        const __m256i right = _mm256_loadu_si256 ((const __m256i*) (lanes + (k + 1) * 4));
        const __m256i c3 = _mm256_add_epi16 (_mm256_add_epi16 (centre, centre), _mm256_add_epi16 (centre, half));
        const __m256i even = _mm256_srli_epi16 (_mm256_add_epi16 (left, c3), 4);
        const __m256i odd = _mm256_srli_epi16 (_mm256_add_epi16 (right, c3), 4);
        // Per 128-bit half: even k, k+1 then odd k, k+1; reordered to even k, odd k, even k+1, odd k+1.
        const __m256i packed = _mm256_packus_epi16 (even, odd);
        _mm256_storeu_si256 ((__m256i*) (out + 2 * k), _mm256_shuffle_epi32 (packed, _MM_SHUFFLE (3, 1, 2, 0)));
    }
    spreadRowPortable (mix, out, k);
}

__attribute__ ((target ("avx512f,avx512bw,avx2"))) void mixRowAvx512 (const std::uint8_t* near, const std::uint8_t* far, MixRow& mix)
{
    auto* out = mix.pixels();
    const int bytes = mix.width * 4;
    int i = 0;
    for (; i + 32 <= bytes; i += 32)
    {
        const __m512i n = _mm512_cvtepu8_epi16 (_mm256_loadu_si256 ((const __m256i*) (near + i)));
        const __m512i f = _mm512_cvtepu8_epi16 (_mm256_loadu_si256 ((const __m256i*) (far + i)));
        _mm512_storeu_si512 (out + i, _mm512_add_epi16 (_mm512_add_epi16 (n, _mm512_add_epi16 (n, n)), f));
    }
    mixRowPortable (near, far, mix, i / 4);
}

__attribute__ ((target ("avx512f,avx512bw,avx2"))) void spreadRowAvx512 (MixRow& mix, std::uint32_t* out)
{
    const __m512i half = _mm512_set1_epi16 (8);
    const auto* lanes = mix.pixels();
    int k = 0;
    for (; k + 8 <= mix.width; k += 8)
    {
        const __m512i left = _mm512_loadu_si512 (lanes + (k - 1) * 4);
        const __m512i centre = _mm512_loadu_si512 (lanes + k * 4);
        const __m512i right = _mm512_loadu_si512 (lanes + (k + 1) * 4);
        const __m512i c3 = _mm512_add_epi16 (_mm512_add_epi16 (centre, centre), _mm512_add_epi16 (centre, half));
        const __m512i even = _mm512_srli_epi16 (_mm512_add_epi16 (left, c3), 4);
        const __m512i odd = _mm512_srli_epi16 (_mm512_add_epi16 (right, c3), 4);
        const __m512i packed = _mm512_packus_epi16 (even, odd);
        _mm512_storeu_si512 (out + 2 * k, _mm512_maskz_shuffle_epi32 ((__mmask16) 0xffff, packed, (_MM_PERM_ENUM) _MM_SHUFFLE (3, 1, 2, 0)));
    }
    spreadRowPortable (mix, out, k);
}

void mixRow (const std::uint8_t* near, const std::uint8_t* far, MixRow& mix, PixelPath path)
{
    switch (path)
    {
        case PixelPath::avx512: mixRowAvx512 (near, far, mix); break;
        case PixelPath::avx2: mixRowAvx2 (near, far, mix); break;
        case PixelPath::portable: mixRowPortable (near, far, mix, 0); break;
    }
    mix.repeatEdges();
}

void spreadRow (MixRow& mix, std::uint32_t* out, PixelPath path)
{
    switch (path)
    {
        case PixelPath::avx512: spreadRowAvx512 (mix, out); break;
        case PixelPath::avx2: spreadRowAvx2 (mix, out); break;
        case PixelPath::portable: spreadRowPortable (mix, out, 0); break;
    }
}

// The framework's scan conversion of the drawn rectangle covers its last column by 254/256 only,
// so its draw leaves that column a shade darker; done here too, so a cache keeps its pixels.
void shadeLastPixel (std::uint32_t* row, int width)
{
    const std::uint32_t p = row[width - 1];
    row[width - 1] = ((p & 0x00ff00ffu) * 254 >> 8 & 0x00ff00ffu) | ((p >> 8 & 0x00ff00ffu) * 254 & 0xff00ff00u);
}

bool cpuHasAvx512() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512bw");
}
} // namespace

bool pixelPathRuns (PixelPath path) noexcept
{
    switch (path)
    {
        case PixelPath::avx512: return dsp::simdPath() == dsp::SimdPath::avx512 && cpuHasAvx512();
        case PixelPath::avx2: return dsp::simdPath() != dsp::SimdPath::portable;
        case PixelPath::portable: return true;
    }
    return false;
}

PixelPath widestPixelPath() noexcept
{
    static const PixelPath path = pixelPathRuns (PixelPath::avx512) ? PixelPath::avx512
                                  : pixelPathRuns (PixelPath::avx2)  ? PixelPath::avx2
                                                                     : PixelPath::portable;
    return path;
}

namespace
{
// Source rows [y0, y1) into output rows [2 y0, 2 y1).
void doubleRows (const juce::Image::BitmapData& from, juce::Image::BitmapData& to, PixelPath path, int y0, int y1)
{
    const int h = from.height;
    MixRow mix (from.width);
    for (int y = y0; y < y1; ++y)
    {
        const auto* near = from.getLinePointer (y);
        mixRow (near, from.getLinePointer (std::max (y - 1, 0)), mix, path);
        auto* even = reinterpret_cast<std::uint32_t*> (to.getLinePointer (2 * y));
        spreadRow (mix, even, path);
        shadeLastPixel (even, to.width);
        mixRow (near, from.getLinePointer (std::min (y + 1, h - 1)), mix, path);
        auto* odd = reinterpret_cast<std::uint32_t*> (to.getLinePointer (2 * y + 1));
        spreadRow (mix, odd, path);
        shadeLastPixel (odd, to.width);
    }
}
} // namespace

void doubleArt (const juce::Image::BitmapData& from, juce::Image::BitmapData& to, PixelPath path)
{
    const int w = from.width, h = from.height;
    jassert (to.width == 2 * w && to.height == 2 * h && from.pixelStride == 4 && to.pixelStride == 4);
    if (w < 1 || h < 1)
        return;
    // A large picture is doubled in bands of rows side by side (the output's fresh pages are
    // faulted in by each band's own thread); every band writes rows of its own.
    constexpr int rowsPerBand = 128, mostBands = 4;
    const int bands = std::clamp (h / rowsPerBand, 1, mostBands);
    std::vector<std::future<void>> helpers;
    for (int b = 1; b < bands; ++b)
        helpers.push_back (std::async (std::launch::async | std::launch::deferred,
                                       [&, b] { doubleRows (from, to, path, h * b / bands, h * (b + 1) / bands); }));
    doubleRows (from, to, path, 0, h / bands);
    for (auto& helper : helpers)
        helper.get();
}

bool placeArtOnBlank (const juce::Image& art, juce::Image& blank, float scale)
{
    if (! art.isValid() || ! blank.isValid() || ! art.isARGB() || ! blank.isARGB() || (scale != 1.0f && scale != 2.0f))
        return false;
    const int k = (int) scale;
    if (blank.getWidth() != k * art.getWidth() || blank.getHeight() != k * art.getHeight())
        return false;
    const juce::Image::BitmapData source (art, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData target (blank, juce::Image::BitmapData::writeOnly);
    if (source.pixelStride != 4 || target.pixelStride != 4)
        return false;
    if (k == 2)
        doubleArt (source, target, widestPixelPath());
    else
        for (int y = 0; y < source.height; ++y)
            std::memcpy (target.getLinePointer (y), source.getLinePointer (y), (std::size_t) source.width * 4);
    return true;
}
} // namespace veldra::face
