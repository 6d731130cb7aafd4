// The cabinet's impulse played at other host rates: a 48 kHz impulse loaded into a convolver
// running at 44.1, 48, 88.2 or 96 kHz keeps its magnitude response across the band and its
// onset: the band-limiting kernel sits whole around the first sample instead of being cut there.
#include "dsp/core/Convolver.h"
#include "dsp/core/IrResampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace
{
using veldra::dsp::Convolver;

// What the convolver plays for a unit impulse at its rate: the loaded impulse as heard.
std::vector<float> played (const std::vector<float>& ir48, double rate)
{
    Convolver conv;
    EXPECT_TRUE (conv.prepare (rate, 1, 512, 1.0));
    EXPECT_EQ (conv.setImpulse (ir48.data(), (std::int32_t) ir48.size(), 48000.0), Convolver::ImpulseLoad::committed);
    std::vector<float> silence (512, 0.0f);
    float* s[] = { silence.data() };
    while (conv.engine.switchState.load() != 0)
        conv.engine.process (s, s, 512);
    conv.engine.reset();
    std::vector<float> y ((size_t) std::ceil ((double) ir48.size() * rate / 48000.0) + 1024, 0.0f);
    y[0] = 1.0f;
    for (size_t at = 0; at < y.size(); at += 512)
    {
        const int n = (int) std::min<size_t> (512, y.size() - at);
        float* part[] = { y.data() + at };
        conv.engine.process (part, part, n);
    }
    return y;
}

double magnitudeDb (const std::vector<float>& h, double rate, double hz)
{
    std::complex<double> sum = 0.0;
    const double w = -2.0 * M_PI * hz / rate;
    for (size_t i = 0; i < h.size(); ++i)
        sum += (double) h[i] * std::polar (1.0, w * (double) i);
    return 20.0 * std::log10 (std::abs (sum));
}
} // namespace

TEST (CabRates, ResponseAndOnsetHoldAtEveryHostRate)
{
    // A cabinet-like impulse that starts at its first sample: a strong first tap, then a
    // decaying noise tail of 40 ms.
    std::vector<float> cab (1920);
    std::mt19937 rng (7);
    std::normal_distribution<float> noise (0.0f, 1.0f);
    cab[0] = 0.6f;
    for (size_t i = 1; i < cab.size(); ++i)
        cab[i] = 0.3f * noise (rng) * (float) std::exp (-(double) i / 300.0);
    std::vector<float> unit (1, 1.0f);

    const auto reference = played (cab, 48000.0);
    for (const double rate : { 44100.0, 48000.0, 88200.0, 96000.0 })
    {
        // Magnitude within 0.05 dB of the 48 kHz response up to 0.41 of the lower rate (the
        // resampler's 32-tap Kaiser kernel with its corner at 0.95 of the lower Nyquist is flat to
        // 0.05 dB that far).
        const auto h = played (cab, rate);
        const double top = 0.41 * std::min (rate, 48000.0);
        double worst = 0.0;
        for (double hz = 20.0; hz <= top; hz *= 1.05)
            worst = std::max (worst, std::abs (magnitudeDb (h, rate, hz) - magnitudeDb (reference, 48000.0, hz)));
        EXPECT_LT (worst, 0.05) << rate << " Hz";

        // Onset: a unit impulse comes out as the band-limiting kernel centred exactly on an output
        // sample, as long after the first as the kernel reaches ahead, its ringing before that
        // place kept, the level of its sum whole.
        const auto k = played (unit, rate);
        double sum = 0.0, moment = 0.0;
        for (size_t i = 0; i < k.size(); ++i)
        {
            sum += k[i];
            moment += k[i] * (double) i;
        }
        EXPECT_NEAR (sum, 1.0, 1e-3) << rate << " Hz";
        const double onset = rate == 48000.0 ? 0.0 : veldra::dsp::impulseResampleLead (48000.0, rate);
        EXPECT_NEAR (moment / sum, onset, 0.001) << rate << " Hz";
        const auto peak = (double) (std::max_element (k.begin(), k.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); }) - k.begin());
        EXPECT_EQ (peak, onset) << rate << " Hz";
        if (rate != 48000.0)
        {
            EXPECT_GE (onset, 32.0 * rate / 48000.0) << rate << " Hz: the ringing before the onset is kept";
        }
    }
}
