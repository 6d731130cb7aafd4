// The whole chain sounds the same at every host rate: one second of input, played through the
// offline host at 44.1, 88.2, 96 and 192 kHz, has the third-octave band levels from 31.5 Hz to
// 8 kHz it has at 48 kHz within 0.1 dB, with each of the twelve factory cabinets, at the default
// settings (Cab Mix 70 %, the clean blend under the capture, the Bass LPF at 4.5 kHz).
#include "ProcessorFixture.h"

#include "dsp/core/ButterworthFilter.h"
#include "processor/ChannelEngine.h"
#include "processor/QuenLineup.h"
#include "synth/RenderRoutines.h"

#include <cstdio>
#include <random>

namespace
{
using quen::test::TempFolders;

// Pink noise at a bass player's level, band-limited to 11 kHz: every band up to 8 kHz carries
// signal through the chain's low-pass, and nothing reaches the top octave that a 44.1 kHz host
// cannot carry (the captures' saturation would make something of it at 48 kHz).
std::vector<float> bandLimitedPinkNoise (int samples, unsigned seed)
{
    std::mt19937 rng (seed);
    std::normal_distribution<double> n (0.0, 1.0);
    std::vector<float> out ((size_t) samples);
    double b0 = 0, b1 = 0, b2 = 0;
    for (auto& v : out)
    {
        // −3 dB per octave from three one-pole sections.
        const double w = n (rng);
        b0 = 0.99765 * b0 + w * 0.0990460;
        b1 = 0.96300 * b1 + w * 0.2965164;
        b2 = 0.57000 * b2 + w * 1.0526913;
        v = (float) (0.05 * (b0 + b1 + b2 + w * 0.1848));
    }
    veldra::dsp::filterButterworth (48000.0, out, false, 48, 11000.0f);
    return out;
}

const double bandCentres[] = { 31.5, 40, 50, 63, 80, 100, 125, 160, 200, 250, 315, 400, 500, 630, 800, 1000,
                               1250, 1600, 2000, 2500, 3150, 4000, 5000, 6300, 8000 };

// Mean power per band in dB. Both ends fade over 0.1 s (raised cosine), so the edges of the
// render add no broadband spectrum to the quiet top bands; then the power spectrum is integrated
// exactly between each band's edges in Hz, from the autocorrelation: no bin grid enters (it
// differs from rate to rate), so one band-limited signal gives the same figures at every rate.
std::vector<double> bandsDb (std::vector<float> x, double rate)
{
    const size_t fade = std::min (x.size() / 2, (size_t) (0.1 * rate));
    for (size_t i = 0; i < fade; ++i)
    {
        const auto g = (float) (0.5 - 0.5 * std::cos (M_PI * ((double) i + 0.5) / (double) fade));
        x[i] *= g;
        x[x.size() - 1 - i] *= g;
    }
    size_t size = 1;
    while (size < 2 * x.size())
        size <<= 1;
    cabir::synth::Spectrum s (size);
    for (size_t i = 0; i < x.size(); ++i)
        s[i] = x[i];
    cabir::synth::fftInPlace (s, false);
    for (auto& v : s)
        v = std::norm (v);
    cabir::synth::fftInPlace (s, true);   // the autocorrelation, times size
    std::vector<double> out;
    for (const double fc : bandCentres)
    {
        const double lo = fc * std::pow (2.0, -1.0 / 6.0), hi = fc * std::pow (2.0, 1.0 / 6.0);
        // ∫ e^(−j 2π f l / rate) df over the band and its mirror: (sin θ_hi l − sin θ_lo l) rate / (π l),
        // the sines by rotation from one lag to the next.
        const double cHi = std::cos (2.0 * M_PI * hi / rate), sHi = std::sin (2.0 * M_PI * hi / rate);
        const double cLo = std::cos (2.0 * M_PI * lo / rate), sLo = std::sin (2.0 * M_PI * lo / rate);
        double reHi = 1.0, imHi = 0.0, reLo = 1.0, imLo = 0.0;
        double integral = s[0].real() * (hi - lo);
        for (size_t l = 1; l < x.size(); ++l)
        {
            const double rh = reHi * cHi - imHi * sHi, rl = reLo * cLo - imLo * sLo;
            imHi = reHi * sHi + imHi * cHi;
            imLo = reLo * sLo + imLo * cLo;
            reHi = rh;
            reLo = rl;
            integral += s[l].real() * (imHi - imLo) * rate / (M_PI * (double) l);
        }
        out.push_back (10.0 * std::log10 (2.0 * integral / ((double) size * (double) x.size() * rate) + 1e-30));
    }
    return out;
}

// The state a host saves for a fresh instance playing cabinet slot `slot`.
juce::MemoryBlock stateWithSlot (int slot)
{
    veldra::AmpProcessor p { veldra::quen::product() };
    auto& engine = dynamic_cast<veldra::channels::Engine&> (*p.engine);
    engine.channels.selectCabinetSlot (slot);
    EXPECT_TRUE (quen::test::settleCabinet (p));
    juce::MemoryBlock state;
    p.getStateInformation (state);
    return state;
}
} // namespace

// One cabinet slot per test, so the twelve run side by side.
struct RateBands : ::testing::TestWithParam<int>
{
    TempFolders folders;
};

TEST_P (RateBands, TheWholeChainHasThe48kHzBandsAtEveryRate)
{
    const int slot = GetParam();
    veldra::RenderRequest request;
    request.input = { bandLimitedPinkNoise (48000, 11) };
    request.inputRate = 48000.0;
    request.state = stateWithSlot (slot);
    request.rate = 48000.0;
    const auto reference = bandsDb (veldra::renderOffline (request).output[0], 48000.0);
    for (const double rate : { 44100.0, 88200.0, 96000.0, 192000.0 })
    {
        request.rate = rate;
        const auto bands = bandsDb (veldra::renderOffline (request).output[0], rate);
        size_t worst = 0;
        for (size_t b = 0; b < bands.size(); ++b)
        {
            EXPECT_NEAR (bands[b], reference[b], 0.1) << "cabinet " << slot + 1 << " at " << rate << " Hz, band " << bandCentres[b] << " Hz";
            if (std::abs (bands[b] - reference[b]) > std::abs (bands[worst] - reference[worst]))
                worst = b;
        }
        // Beside the largest difference, the two places a moved cabinet onset and a rate-bound
        // low-pass showed first: the comb against the dry share at 1.6 to 3.15 kHz, the 8 kHz band.
        double comb = 0.0;
        for (size_t b = 17; b <= 20; ++b)
            if (std::abs (bands[b] - reference[b]) > std::abs (comb))
                comb = bands[b] - reference[b];
        std::printf ("cabinet %2d at %6.0f Hz: largest difference %+.3f dB (%g Hz band); 1.6-3.15 kHz %+.3f dB; 8 kHz %+.3f dB\n", slot + 1,
                     rate, bands[worst] - reference[worst], bandCentres[worst], comb, bands.back() - reference.back());
    }
}

INSTANTIATE_TEST_SUITE_P (FactoryCabinets, RateBands, ::testing::Range (0, 12));
