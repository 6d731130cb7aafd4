/*
 * Turns the settings handed in with each block into per-sample glides, sweeps a chain of six
 * first-order all-passes with a sine and blends the result with the input. Phaser::prepare has to
 * run before process, which otherwise leaves the signal untouched. Within each sample process
 * first moves the glided values, and centreHz and effectiveFeedback then read them. PhaserStage
 * wraps one Phaser in an on/off cross-fade, holds the dry copy that the fade needs, and restarts
 * the phaser when it is switched on after a completed fade-out.
 */
#include "dsp/effects/Phaser.h"

#include <algorithm>
#include <cmath>

#include "dsp/effects/EffectHelpers.h"

namespace veldra::dsp
{
namespace
{
// One step of a one-pole approach: the distance to target shrinks by the factor decay. The snap
// inside 1e-9 ends an otherwise endless approach, so a settled value equals its target exactly.
double glide (double v, double target, double decay)
{
    v = target + (v - target) * decay;
    return std::fabs (v - target) < 1.0e-9 ? target : v;
}

double frac (double x) { return x - std::floor (x); }

bool equalWithin (float a, float b)
{
    const float d = std::fabs (a - b);
    return d <= 1.17549435e-38f || d <= std::max (std::fabs (a), std::fabs (b)) * 1.1920929e-7f;
}
} // namespace

// A non-finite setting is replaced before the clamp, because NaN passes through std::clamp and
// would then stay in the glides for good. Any stages value other than 6 counts as four.
Phaser::Targets Phaser::targetsOf (const Settings& s) noexcept
{
    auto finiteOr = [] (float v, double fallback) { return std::isfinite (v) ? static_cast<double> (v) : fallback; };
    return { std::clamp (finiteOr (s.mix, 0.0), 0.0, 1.0), std::clamp (finiteOr (s.depth, 0.0), 0.0, 1.0),
             std::clamp (finiteOr (s.feedback, 0.0), 0.0, 0.5), s.stages == 6 ? 1.0 : 0.0,
             std::isfinite (s.rateHz) ? std::clamp (static_cast<double> (s.rateHz), 0.0, 8.0) : 0.05 };
}

void Phaser::prepare (double hostRate, const Settings& initial) noexcept
{
    sampleRate = hostRate > 0.0 ? hostRate : 48000.0;
    prepared = true;
    // Time constants of 20 ms and 50 ms. At 48 kHz the first is 960 samples, after which about 37
    // % of a step is still to go.
    glideDecay = fx::fastExp (-1.0 / (0.02 * sampleRate));
    rateDecay = fx::fastExp (-1.0 / (0.05 * sampleRate));
    initialise (initial);
}

void Phaser::initialise (const Settings& s) noexcept
{
    phase = 0.0;
    for (auto& ch : state)
        std::fill (std::begin (ch), std::end (ch), 0.0);
    numChannels = 0;
    const Targets t = targetsOf (s);
    mixNow = t.mix;
    depthNow = t.depth;
    feedbackNow = t.feedback;
    sixStagesNow = t.six;
    rateNow = t.rate;
}

// At depth 1 an lfo of 1 gives 2500 Hz and −1 gives 200 Hz; depth 0 rests at 707 Hz. The cap keeps
// the tangent taken in process below its pole at half the sample rate.
double Phaser::centreHz (double lfo) const noexcept
{
    // ±log2 (2500 / 707.1) octaves around √(200 · 2500) Hz at full depth.
    const double f = 707.1067811865476 * std::exp2 (lfo * depthNow * 1.8219280948873624);
    return std::min (f, 0.45 * sampleRate);
}

// Where the loop is in phase the output peaks at 1 + mix · 2fb / (1 − fb). With fb at the limit
// this is 2 for any mix: at mix 1 a feedback of 0.5 is held at 1/3. At mix 0.5 the limit is 0.5,
// the largest feedback targetsOf allows, so the hold sets in without a jump.
double Phaser::effectiveFeedback() const noexcept
{
    // Above mix 0.5 the feedback is held where the wet peak stays bounded.
    const double limit = 1.0 / (2.0 * mixNow + 1.0);
    return (mixNow > 0.5 && feedbackNow > limit) ? limit : feedbackNow;
}

void Phaser::process (float* const* channels, int count, int numSamples, const Settings& s) noexcept
{
    if (! prepared || channels == nullptr || count < 1 || numSamples < 1)
        return;
    count = std::min (count, 2);
    if (count != numChannels)
    {
        // Clears only what has no continuous history: going from two channels to one, or from one
        // to two, wipes channel 1 and leaves channel 0 running. After initialise both are wiped.
        for (int c = std::min (count, numChannels); c < 2; ++c)
            std::fill (std::begin (state[c]), std::end (state[c]), 0.0);
        numChannels = count;
    }
    const Targets t = targetsOf (s);

    for (int i = 0; i < numSamples; ++i)
    {
        depthNow = glide (depthNow, t.depth, glideDecay);
        feedbackNow = glide (feedbackNow, t.feedback, glideDecay);
        sixStagesNow = glide (sixStagesNow, t.six, glideDecay);
        mixNow = glide (mixNow, t.mix, glideDecay);
        rateNow = glide (rateNow, t.rate, rateDecay);
        const double fb = effectiveFeedback();
        const double w = sixStagesNow;

        for (int c = 0; c < count; ++c)
        {
            const double l = std::clamp (std::sin (2.0 * M_PI * frac (phase + (c == 1 ? 0.25 : 0.0))), -1.0, 1.0);
            const double g = std::tan (M_PI * centreHz (l) / sampleRate);
            // With this G each stage reduces to out = P · in + Q · state, the form the cascade
            // sums below are built from.
            const double G = g / (1.0 + g);
            const double P = 2.0 * G - 1.0;
            const double Q = 2.0 * (1.0 - G);
            double* st = state[c];

            // Response of the cascade to its own states (R) and its instantaneous gain (S), so the
            // loop is solved in the same sample instead of through a unit delay.
            const double r4 = Q * (((st[0] * P + st[1]) * P + st[2]) * P + st[3]);
            const double s4 = P * P * P * P;
            const double r6 = (r4 * P + Q * st[4]) * P + Q * st[5];
            const double s6 = P * P * s4;
            // A non-finite input enters as silence, so it cannot poison the loop's states.
            const float sample = channels[c][i];
            const double x = std::isfinite (sample) ? sample : 0.0;
            // Solves u = x + fb · (S · u + R) for u. Since |P| < 1 and fb is at most 0.5, the
            // divisor stays at 0.5 or above.
            const double u = (x + fb * ((1.0 - w) * r4 + w * r6)) / (1.0 - fb * ((1.0 - w) * s4 + w * s6));

            double in = u, y4 = 0.0;
            // All six stages run even when only four are heard, so the last two already hold
            // current states when w starts to move.
            for (int k = 0; k < 6; ++k)
            {
                const double tt = (in - st[k]) * G;
                const double low = st[k] + tt;
                const double out = 2.0 * low - in;
                st[k] += 2.0 * tt;
                in = out;
                if (k == 3)
                    y4 = out;
            }
            const double y = (1.0 - w) * y4 + w * in;
            // The factor 1 + fb makes up for the loop's loss at a notch: where the cascade
            // inverts, y is −x / (1 + fb), the scaled wet part is −x, and a mix of 0.5 cancels
            // completely.
            channels[c][i] = static_cast<float> (x + mixNow * (y * (1.0 + fb) - x));
        }
        phase = frac (phase + rateNow / sampleRate);
    }
    for (int c = 0; c < count; ++c)
        for (double& v : state[c])
            if (! std::isfinite (v) || std::fabs (v) < 1.0e-15)
                v = 0.0;
}

bool PhaserStage::prepare (double hostRate, int maxBlock, int maxChannels, bool on, const Phaser::Settings& s)
{
    fx.prepare (hostRate, s);
    initialised = false;
    gain = on ? 1.0f : 0.0f;
    // Gain change per sample for a full fade in 15 ms, 1/720 at 48 kHz. Without a valid rate the
    // switch takes a single sample.
    step = hostRate > 0.0 ? static_cast<float> (1000.0 / (15.0 * hostRate)) : 1.0f;
    dryCapacity = std::max (maxBlock, 0);
    for (int c = 0; c < 2; ++c)
        dry[c].assign (c < maxChannels ? static_cast<size_t> (dryCapacity) : 0u, 0.0f);
    return true;
}

void PhaserStage::process (float* const* channels, int numChannels, int numSamples, bool switchOn, const Phaser::Settings& s) noexcept
{
    if (channels == nullptr || numChannels < 1 || numSamples < 1)
        return;
    const float target = switchOn ? 1.0f : 0.0f;
    const int count = std::min (numChannels, 2);
    const float start = gain;
    int fadeLength = 0;
    if (equalWithin (gain, target))
    {
        if (target == 0.0f)
        {
            // Reached only once the fade-out has finished. Switching on again during the fade
            // turns the gain round and keeps the phaser's states.
            initialised = false;
            return;
        }
    }
    else
    {
        // A fade can span blocks: at 48 kHz with 512-sample blocks, a full fade takes all of the
        // first block and about 208 samples of the second, whose remainder is held at the end
        // gain.
        fadeLength = std::clamp (static_cast<int> (std::ceil (std::fabs (target - gain) / std::max (step, 1.0e-9f))), 1, numSamples);
        gain = target > gain ? std::min (gain + fadeLength * step, 1.0f) : std::max (gain - fadeLength * step, 0.0f);
    }
    if (! initialised)
    {
        fx.initialise (s);
        initialised = true;
    }
    // The last channel's buffer is checked because prepare leaves it empty when it was given fewer
    // channels. With no fade running, the phaser's own output is the result and no dry copy is
    // needed.
    const bool canFade = fadeLength > 0 && numSamples <= dryCapacity && static_cast<int> (dry[count - 1].size()) >= numSamples;
    if (! canFade)
    {
        fx.process (channels, count, numSamples, s);
        return;
    }
    for (int c = 0; c < count; ++c)
        std::copy (channels[c], channels[c] + numSamples, dry[c].begin());
    fx.process (channels, count, numSamples, s);
    const float end = gain;
    for (int c = 0; c < count; ++c)
        for (int i = 0; i < numSamples; ++i)
        {
            const float a = i < fadeLength ? start + (end - start) * static_cast<float> (i) / static_cast<float> (fadeLength) : end;
            const float d = dry[c][static_cast<size_t> (i)];
            channels[c][i] = d + (channels[c][i] - d) * a;
        }
}
} // namespace veldra::dsp
