// A render must be the same on an AVX-512 machine and on an AVX2-only one. The AVX2 run writes the
// transforms' and spectral sums' floats, the impulse resampler's samples and a two-channel
// convolver's output over several block splits to QUEN_DSP_AVX2_FLOATS_WRITE; the native and the
// emulated AVX-512 runs compare theirs with them bit for bit (tests/dsp/CMakeLists.txt), so the
// AVX-512 code is held to the AVX2 floats on a machine without AVX-512 too.
#include "dsp/core/PartitionedConvolver.h"
#include "dsp/core/RealFftEngine.h"
#include "dsp/core/IrResampler.h"
#include "dsp/core/SimdPath.h"

#include "Noise.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <vector>

using veldra::dsp::SimdPath;

namespace
{
using quen::test::noise;

// Each size's forward and inverse transform, a bin-by-bin product, a series of five partitions,
// a range of it and the two-channel series.
void addTransforms (std::vector<float>& out)
{
    for (const std::int32_t n : { 32, 64, 256, 2048, 16384 })
    {
        veldra::dsp::RealFftEngine fft;
        ASSERT_TRUE (fft.setup (n));
        const auto size = static_cast<std::size_t> (n);
        std::vector<std::vector<float>> a, a1, b;
        for (unsigned p = 0; p < 5; ++p)
        {
            a.push_back (std::vector<float> (size));
            a1.push_back (std::vector<float> (size));
            b.push_back (std::vector<float> (size));
            fft.forward (noise (size, 10 * p + 1).data(), a.back().data());
            fft.forward (noise (size, 10 * p + 2).data(), a1.back().data());
            fft.forward (noise (size, 10 * p + 3).data(), b.back().data());
        }
        std::vector<float> time (size);
        fft.inverse (a[0].data(), time.data());
        std::vector<float> product (size, 0.25f), series (size), range (size, 0.5f), pair0 (size), pair1 (size);
        fft.convolveAccumulate (a[1].data(), b[1].data(), product.data());
        const float* pa[5];
        const float* pa1[5];
        const float* pb[5];
        for (int p = 0; p < 5; ++p)
            pa[p] = a[p].data(), pa1[p] = a1[p].data(), pb[p] = b[p].data();
        fft.convolveAccumulateSeries (pa, pb, 5, series.data(), true);
        fft.convolveAccumulateSeriesRange (pa, pb, 5, range.data(), 0, n / 2);
        fft.convolveAccumulatePairSeries (pa, pa1, pb, 5, pair0.data(), pair1.data(), 0, n, true);
        for (const auto* v : { &a[0], &time, &product, &series, &range, &pair0, &pair1 })
            out.insert (out.end(), v->begin(), v->end());
    }
}

// An impulse converted between the rates a cabinet file meets.
void addResampled (std::vector<float>& out)
{
    const auto impulse = noise (3000, 7);
    for (const auto& [from, to] : { std::pair { 44100.0, 48000.0 }, { 48000.0, 96000.0 }, { 96000.0, 44100.0 } })
    {
        const auto y = veldra::dsp::resampleImpulseWhole (impulse.data(), static_cast<int> (impulse.size()), from, to);
        out.insert (out.end(), y.begin(), y.end());
    }
}

// A two-channel engine with an impulse long enough for every level, over blocks of pseudo-random
// length: each split must give the first one's floats, and all of them the other path's.
void addConvolver (std::vector<float>& out)
{
    constexpr std::int32_t length = 20000;
    const auto hl = noise (length, 11), hr = noise (length, 12);
    const float* paths[] = { hl.data(), hr.data() };
    const std::size_t total = 30000;
    std::vector<float> first;
    for (const int maxBlock : { 1, 7, 128, 2400 })
    {
        SCOPED_TRACE (maxBlock);
        veldra::dsp::PartitionedConvolver engine;
        ASSERT_TRUE (engine.prepare (length, 2400, 2));
        ASSERT_TRUE (engine.loadInactiveSlot (paths, 2, length));
        std::vector<float> l (2400, 0.0f), r (2400, 0.0f);
        float* quiet[] = { l.data(), r.data() };
        while (engine.switchState.load() != 0)
            engine.process (quiet, quiet, 512);
        engine.reset();
        std::vector<std::vector<float>> io { noise (total, 5), noise (total, 6) };
        std::mt19937 rng (static_cast<unsigned> (maxBlock));
        for (std::size_t pos = 0; pos < total;)
        {
            const auto n = std::min<std::size_t> (1 + rng() % static_cast<unsigned> (maxBlock), total - pos);
            float* ch[] = { io[0].data() + pos, io[1].data() + pos };
            engine.process (ch, ch, static_cast<int> (n));
            pos += n;
        }
        std::vector<float> y = io[0];
        y.insert (y.end(), io[1].begin(), io[1].end());
        if (first.empty())
            first = y;
        else
            EXPECT_TRUE (y == first) << "a split of blocks up to " << maxBlock << " gave other floats";
    }
    out.insert (out.end(), first.begin(), first.end());
}

void writeOrCompareFloats (const std::vector<float>& floats, const char* write, const char* read)
{
    if (write != nullptr)
    {
        std::ofstream file (write, std::ios::binary | std::ios::trunc);
        file.write (reinterpret_cast<const char*> (floats.data()), static_cast<std::streamsize> (floats.size() * sizeof (float)));
        ASSERT_TRUE (file.good()) << write;
        return;
    }
    std::ifstream file (read, std::ios::binary);
    if (! file)
        GTEST_SKIP() << "no floats to compare with at " << read << " (the writing run found no AVX2 path)";
    std::vector<float> stored (floats.size() + 1);
    file.read (reinterpret_cast<char*> (stored.data()), static_cast<std::streamsize> (stored.size() * sizeof (float)));
    ASSERT_EQ (static_cast<std::size_t> (file.gcount()), floats.size() * sizeof (float));
    for (std::size_t i = 0; i < floats.size(); ++i)
        ASSERT_EQ (std::bit_cast<std::uint32_t> (floats[i]), std::bit_cast<std::uint32_t> (stored[i]))
            << "float " << i << ": " << floats[i] << " here, " << stored[i] << " on the AVX2 path";
}
} // namespace

TEST (DspPath, Avx512GivesTheAvx2Floats)
{
    const char* write = std::getenv ("QUEN_DSP_AVX2_FLOATS_WRITE");
    const char* read = std::getenv ("QUEN_DSP_AVX2_FLOATS_READ");
    if (write == nullptr && read == nullptr)
        GTEST_SKIP() << "run by the AVX2 and AVX-512 float checks";
    if (veldra::dsp::simdPath() != (write != nullptr ? SimdPath::avx2 : SimdPath::avx512))
    {
        if (write != nullptr)
            std::remove (write);
        GTEST_SKIP() << "this CPU lacks the path";
    }
    std::vector<float> floats;
    addTransforms (floats);
    addResampled (floats);
    addConvolver (floats);
    writeOrCompareFloats (floats, write, read);
}
