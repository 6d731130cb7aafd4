// The tuner must read the same on an AVX-512 machine as on an AVX2-only one. The AVX2 run writes
// every tick's readings of a few takes (needle, strobe, string detector) to
// QUEN_TUNER_AVX2_READINGS_WRITE; the AVX-512 run compares its own with them bit for bit
// (tests/tuner/CMakeLists.txt). The portable path is not held to them: the needle's lag products
// and its series spectrum come from the dsp transform, whose portable path has no fused
// multiply-add and gives floats of its own.
#include "TunerSignals.h"

#include "dsp/core/SimdPath.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

using veldra::dsp::SimdPath;

namespace
{
// Every tick's readings as bits: the needle's shown and locked frequency, cents and hum, the
// strobe's drift of each harmonic, the detector's strings. `humKnown` tells whether the needle
// took mains hum out of its stretches.
std::vector<std::uint64_t> readingsOf (const std::vector<float>& x, double rate, bool* humKnown = nullptr)
{
    std::vector<std::uint64_t> bits;
    const auto put = [&bits] (double d) { bits.push_back (std::bit_cast<std::uint64_t> (d)); };
    tuner_test::Rig rig (rate, 1);
    rig.in.detectorAlongside = true;
    rig.in.tuningRow = 6;
    rig.play (x, [&] (const veldra::TunerAnalysis& a, double) {
        const auto& p = a.pitch;
        if (humKnown != nullptr)
            *humKnown = *humKnown || p.hum.known();
        for (double d : { (double) p.frequencyHz, (double) p.readingHz, (double) p.cents, p.lockedHz, (double) p.humHz })
            put (d);
        for (const auto& h : a.strobe->harmonic)
        {
            put (h.cycles);
            put (h.drift);
        }
        const auto& d = a.detector.display;
        bits.push_back ((std::uint64_t) d.count);
        for (int i = 0; i < d.count; ++i)
            put (d.records[(std::size_t) i].hz);
    });
    return bits;
}

void writeOrCompare (const std::vector<std::uint64_t>& bits, const char* write, const char* read)
{
    if (write != nullptr)
    {
        std::ofstream file (write, std::ios::binary | std::ios::trunc);
        file.write (reinterpret_cast<const char*> (bits.data()), static_cast<std::streamsize> (bits.size() * sizeof (std::uint64_t)));
        ASSERT_TRUE (file.good()) << write;
        return;
    }
    std::ifstream file (read, std::ios::binary);
    if (! file)
        GTEST_SKIP() << "no readings to compare with at " << read << " (the writing run found no AVX2 path)";
    std::vector<std::uint64_t> stored (bits.size() + 1);
    file.read (reinterpret_cast<char*> (stored.data()), static_cast<std::streamsize> (stored.size() * sizeof (std::uint64_t)));
    ASSERT_EQ (static_cast<std::size_t> (file.gcount()), bits.size() * sizeof (std::uint64_t));
    for (std::size_t i = 0; i < bits.size(); ++i)
        ASSERT_EQ (bits[i], stored[i]) << "value " << i << ": " << std::bit_cast<double> (bits[i]) << " here, "
                                       << std::bit_cast<double> (stored[i]) << " on the AVX2 path";
}
} // namespace

TEST (TunerPath, Avx512GivesTheAvx2Readings)
{
    const char* write = std::getenv ("QUEN_TUNER_AVX2_READINGS_WRITE");
    const char* read = std::getenv ("QUEN_TUNER_AVX2_READINGS_READ");
    if (write == nullptr && read == nullptr)
        GTEST_SKIP() << "run by the AVX2 and AVX-512 reading checks";
    if (veldra::dsp::simdPath() != (write != nullptr ? SimdPath::avx2 : SimdPath::avx512))
    {
        if (write != nullptr)
            std::remove (write);
        GTEST_SKIP() << "this CPU lacks the path";
    }
    // A1 over 50 Hz hum (the hum's lines taken out), a low E at 44.1 kHz, G2 at 96 kHz.
    using tuner_test::Pickup;
    bool humKnown = false;
    std::vector<std::uint64_t> bits;
    for (const auto& take : { readingsOf (tuner_test::bassString (55.0, 1e-4, Pickup::Magnetic, 2.5, 48000.0, 50), 48000.0, &humKnown),
                              readingsOf (tuner_test::pluck (41.2034, 2.0, 44100.0), 44100.0),
                              readingsOf (tuner_test::bassString (97.999, 2e-4, Pickup::Bridge, 2.0, 96000.0), 96000.0) })
        bits.insert (bits.end(), take.begin(), take.end());
    EXPECT_TRUE (humKnown);
    writeOrCompare (bits, write, read);
}
