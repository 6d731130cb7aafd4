#pragma once
// Overdrive modelled on an analog pedal: input high-pass, an op-amp gain stage whose feedback pole
// follows the gain, a diode clipper solved per oversampled sample, a tone control and a volume.
// One DriveChannel per audio channel. Guitar chains of the family use it; the bass chain never
// runs it.
// Threads: prepare on the prepare step while audio is stopped; setKnobs, design and process on the
// audio thread only.
#include <cstdint>

#include "dsp/core/Oversampler.h"

namespace veldra::dsp
{
// Diode voltage (V) for an input current b (A) through series resistance r (Ω): one Newton step
// from the guess clamped into the bracket [min(b·r, 0), max(b·r, 0)] (tightened, for |b·r| > 0.2 V,
// to the voltage at which the diodes alone carry b), and a second from the crossed bound when the
// first leaves the bracket. `asymmetric`: two diodes one way, one the other.
double diodeClip (bool asymmetric, double b, double r, double guess) noexcept;

class DriveChannel
{
public:
    static constexpr int chunk = 64;   // host samples per oversampled pass

    int variant = 4;          // 0 table-driven, 1..3 fixed circuits, 4+ the default circuit
    int presetFactor = 0;     // oversampling factor, 0 = chosen from the rate

    void prepare (double hostRate) noexcept;
    // Knobs 0..10 (values outside act as 0 or 10): gain, tone, volume.
    void setKnobs (float gain, float tone, float volume) noexcept;
    void design() noexcept;
    void process (float* samples, int numSamples) noexcept;

    bool isPrepared() const noexcept { return prepared; }
    std::uint32_t factor() const noexcept { return oversampling; }
    double gainDb() const noexcept { return gainDecibels; }
    double stageGain() const noexcept { return G; }
    double polyHz() const noexcept { return poleHz; }
    double inputHighPassHz() const noexcept { return inputHz; }

private:
    struct OnePole
    {
        double k = 0.0, s = 0.0;
        void set (double hz, double rate) noexcept;
        double low (double x) noexcept;   // trapezoidal one-pole low-pass; high = x − low
    };

    Oversampler os;
    bool prepared = false, designed = false;
    double hostRate = 48000.0, rate = 384000.0;
    std::uint32_t oversampling = 8;
    float knobs[3] { 5.0f, 5.0f, 5.0f };
    double gainDecibels = 0.0, G = 1.0, poleHz = 0.0, inputHz = 720.0;
    double feedbackResistance = 0.0, seriesResistance = 4700.0, level = 1.0;
    bool asymmetric = false, toneSecondOrder = false;
    OnePole inputHp, gainPole, clipLow, clipHigh, toneLow;
    double svfG0 = 1.0, svfG1 = 0.0, svfG2 = 0.0, svfIc1 = 0.0, svfIc2 = 0.0;
    double clipState = 0.0;
    double fadeGain[2] { 1.0, 1.0 };
    double fadeStep = 0.0, glideStep = 0.0, smoothing = 0.0;
    double toneMix = 0.5;
};
} // namespace veldra::dsp
