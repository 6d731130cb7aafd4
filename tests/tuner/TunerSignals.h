#pragma once
// Test signals for the tuner and a driver that feeds them through the tuner ring in host
// blocks while the tuner ticks at 30 Hz on a millisecond clock of its own.
#include "dsp/chain/TunerRing.h"
#include "tuner/TunerAnalysis.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace tuner_test
{
constexpr double twoPi = 6.283185307179586476925286766559;

inline double midiHz (int note, double reference = 440.0) { return reference * std::pow (2.0, (note - 69) / 12.0); }

inline std::vector<float> sine (double hz, double seconds, double rate, double amplitude = 0.5)
{
    std::vector<float> x ((std::size_t) (seconds * rate));
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = (float) (amplitude * std::sin (twoPi * hz * (double) i / rate));
    return x;
}

// Damped lines, each gliding from sharpCents over its frequency onto it, the glide falling by e
// every glideSeconds (0: none).
struct DampedLine { double hz, amplitude, decay, phase, sharpCents = 0.0, glideSeconds = 0.0; };

inline std::vector<float> dampedLines (const std::vector<DampedLine>& ls, double rate, double seconds)
{
    std::vector<float> x ((std::size_t) std::lround (seconds * rate));
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        const double t = (double) i / rate;
        double s = 0.0;
        for (const auto& l : ls)
        {
            const double glide = l.glideSeconds > 0.0 ? (std::exp2 (l.sharpCents / 1200.0) - 1.0) * l.glideSeconds * (1.0 - std::exp (-t / l.glideSeconds)) : 0.0;
            s += l.amplitude * std::exp (-l.decay * t) * std::sin (twoPi * l.hz * (t + glide) + l.phase);
        }
        x[i] = (float) s;
    }
    return x;
}

// A plucked stiff string: partials k·f0·√(1 + B k²) decaying faster as they rise, white noise
// 50 dB under the pluck and a 50 Hz hum 30 dB under it.
inline std::vector<float> pluck (double f0, double seconds, double rate, unsigned seed = 1)
{
    std::vector<float> x ((std::size_t) (seconds * rate));
    std::mt19937 gen (seed);
    std::normal_distribution<double> noise (0.0, 0.5 * std::pow (10.0, -50.0 / 20.0));
    constexpr double B = 5.0e-5;
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        const double t = (double) i / rate;
        double s = 0.0;
        for (int k = 1; k <= 8; ++k)
        {
            const double fk = k * f0 * std::sqrt (1.0 + B * k * k);
            if (fk > 0.45 * rate)
                break;
            s += (0.5 / k) * std::exp (-t * (0.25 + 0.15 * k)) * std::sin (twoPi * fk * t + 0.3 * k);
        }
        x[i] = (float) (0.5 * s + 0.5 * 0.0316 * std::sin (twoPi * 50.0 * t) + noise (gen));
    }
    return x;
}

// How a pickup hears a string: `Soft` a gentle pluck's displacement (partials as 1/k² with the
// pluck at a quarter of the string), `Magnetic` its velocity (1/k), `Bridge` a pickup near the
// bridge (1/k · sin(0.08 π k): a weak fundamental).
enum class Pickup { Soft, Magnetic, Bridge };

// A bass string plucked after `lead` seconds: partials k·f0·√(1 + B k²) up to 3 kHz, an 8 ms
// attack, each partial decaying at 0.3 + 0.1 k per second (none when `steady`); noise 70 dB
// under the pluck's peak and, when humHz is 50 or 60, mains hum 40 dB under it (harmonics 1
// to 3) from the start.
inline std::vector<float> bassString (double f0, double B, Pickup pickup, double seconds, double rate, int humHz = 0,
                                      bool steady = false, double lead = 0.5)
{
    std::vector<float> x ((std::size_t) (seconds * rate));
    std::mt19937 gen (3);
    std::normal_distribution<double> noise (0.0, 1.0);
    constexpr double pi = 3.14159265358979323846;
    struct Partial { double hz, amplitude, decay, phase; };
    std::vector<Partial> partials;
    double sum = 0.0;
    for (int k = 1; k <= 40; ++k)
    {
        const double hz = k * f0 * std::sqrt (1.0 + B * k * k);
        if (hz > std::min (0.45 * rate, 3000.0))
            break;
        double a = pickup == Pickup::Soft ? std::abs (std::sin (k * pi / 4.0)) / (k * k) : 1.0 / k;
        if (pickup == Pickup::Bridge)
            a *= std::abs (std::sin (k * pi * 0.08));
        partials.push_back ({ hz, a, steady ? 0.0 : 0.3 + 0.1 * k, 0.37 * k * k });
        sum += a;
    }
    constexpr double peak = 0.3;
    const double hum = peak * 0.01, floor = peak * std::pow (10.0, -70.0 / 20.0);
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        const double t = (double) i / rate;
        double v = floor * noise (gen);
        if (humHz != 0)
            v += hum * (0.8 * std::sin (twoPi * humHz * t) + 0.45 * std::sin (twoPi * 2 * humHz * t + 1.0) + 0.3 * std::sin (twoPi * 3 * humHz * t + 2.0));
        if (t >= lead)
        {
            const double u = t - lead;
            double s = 0.0;
            for (const auto& p : partials)
                s += p.amplitude * std::exp (-p.decay * u) * std::sin (twoPi * p.hz * u + p.phase);
            v += peak * std::min (1.0, u / 0.008) * s / sum;
        }
        x[i] = (float) v;
    }
    return x;
}

// Feeds x through a ring in blocks, ticking the analysis every 1/30 s of signal time.
struct Rig
{
    veldra::dsp::TunerRing ring;
    std::unique_ptr<veldra::TunerAnalysis> tuner = std::make_unique<veldra::TunerAnalysis>();
    veldra::TunerTickInputs in;
    double rate = 48000.0;
    std::uint64_t fed = 0;
    std::uint32_t startMs = 1000;

    Rig (double r = 48000.0, int display = 0) : rate (r)
    {
        in.hostRate = r;
        in.display = display;
        in.editorOpen = true;
        in.floorDb = -60;
    }

    // Runs x; `each` sees the analysis after every tick.
    void play (const std::vector<float>& x, const std::function<void (const veldra::TunerAnalysis&, double seconds)>& each = {}, int block = 256)
    {
        const double tickSamples = rate / 30.0;
        for (std::size_t pos = 0; pos < x.size(); pos += (std::size_t) block)
        {
            const int n = (int) std::min<std::size_t> ((std::size_t) block, x.size() - pos);
            const std::uint64_t before = fed;
            ring.append (x.data() + pos, n);
            fed += (std::uint64_t) n;
            if (std::floor ((double) before / tickSamples) != std::floor ((double) fed / tickSamples))
            {
                const double seconds = (double) fed / rate;
                in.nowMs = startMs + (std::uint32_t) std::llround (seconds * 1000.0);
                tuner->tick (ring, in);
                if (each)
                    each (*tuner, seconds);
            }
        }
    }
};
} // namespace tuner_test

namespace tuner_test
{
// Feeds x through a ring in 1600-sample ticks (30 Hz at 48 kHz), pushing the detector after
// each; `each` gets the signal time at the end of the tick.
template <typename Each>
void pushTicks (veldra::TunerDetector& d, veldra::dsp::TunerRing& ring, const std::vector<float>& x, Each each)
{
    for (std::size_t pos = 0; pos < x.size(); pos += 1600)
    {
        ring.append (x.data() + pos, (int) std::min<std::size_t> (1600, x.size() - pos));
        d.push (ring);
        each ((double) std::min (pos + 1600, x.size()) / 48000.0);
    }
}

// A stiff string plucked after `lead` seconds of quiet: partials k·f0·√(1 + B k²) with
// amplitudes falling as 1/k^1.5 and decaying faster as they rise, a 5 ms pick noise at the
// attack and white noise 70 dB under the pluck throughout.
inline std::vector<float> stringPluck (double f0, double seconds, double rate, double lead = 0.5, double B = 1.0e-4, unsigned seed = 7)
{
    std::vector<float> x ((std::size_t) (seconds * rate));
    std::mt19937 gen (seed);
    std::normal_distribution<double> noise (0.0, 0.3 * std::pow (10.0, -70.0 / 20.0)), pick (0.0, 0.2);
    const auto onset = (std::size_t) (lead * rate);
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        double s = noise (gen);
        if (i >= onset)
        {
            const double t = (double) (i - onset) / rate;
            for (int k = 1; k <= 16; ++k)
            {
                const double fk = k * f0 * std::sqrt (1.0 + B * k * k);
                if (fk > 0.45 * rate)
                    break;
                s += 0.3 / std::pow (k, 1.5) * std::exp (-t * (0.4 + 0.1 * k)) * std::sin (twoPi * fk * t + 0.7 * k);
            }
            if (i - onset < (std::size_t) (0.005 * rate))
                s += pick (gen);
        }
        x[i] = (float) s;
    }
    return x;
}
} // namespace tuner_test
