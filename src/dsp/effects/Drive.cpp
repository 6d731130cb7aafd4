/*
 * Distorts audio in place, one mono channel at a time, by solving a nonlinear diode equation for
 * each oversampled sample. prepare has to succeed first, because it sets the rates and clears the
 * filter and clipper state that process carries from block to block. Knob values then pass through
 * setKnobs into design, which turns them into the filter coefficients, gains and resistances that
 * process reads. The clipper is a free function with no state; the channel keeps its last solution
 * and hands it back as the next guess.
 */
#include "dsp/effects/Drive.h"

#include <algorithm>
#include <cmath>

#include "dsp/effects/EffectHelpers.h"

namespace veldra::dsp
{
namespace
{
constexpr double saturationCurrent = 2.52e-9;   // A
constexpr double emissionVoltage = 0.0452892;   // n · Vt, V

double limitedExp (double a) noexcept
{
    // The constant is e^-80, so the curve is flat below -80 and above 80, and the exponentials
    // stay finite for a far-off voltage.
    if (a <= -80.0)
        return 1.8048513878454153e-35;
    return std::exp (std::min (a, 80.0));
}

// Diode current and its slope at voltage v.
void diodeCurrent (bool asymmetric, double v, double& i, double& slope) noexcept
{
    const double is = saturationCurrent, nvt = emissionVoltage;
    // The positive direction uses 2 · nvt because two diodes in series share the voltage. In both
    // branches slope is the derivative of i and stays positive, so the Newton divisor cannot reach
    // zero.
    if (asymmetric)
    {
        const double ep = limitedExp (v / (2.0 * nvt)), en = limitedExp (-v / nvt);
        i = is * (ep - 1.0) - is * (en - 1.0);
        slope = is / (2.0 * nvt) * ep + is / nvt * en;
    }
    else
    {
        const double ep = limitedExp (v / nvt), en = limitedExp (-v / nvt);
        i = is * (ep - en);   // 2 · Is · sinh (v / nVt)
        slope = is / nvt * (ep + en);
    }
}

// Ten steps over the gain knob: gain in dB and the gain stage's series resistance (geometric).
constexpr double tableGainDb[2][10] = { { 0, 4, 8, 12, 16, 20, 24, 28, 32, 36 }, { 3, 7, 11, 15, 19, 23, 27, 31, 35, 40 } };
constexpr double tableCornerHz[2][10] = { { 300, 340, 380, 430, 480, 540, 600, 660, 720, 800 },
                                          { 400, 450, 500, 560, 620, 680, 720, 760, 800, 850 } };
} // namespace

double diodeClip (bool asymmetric, double b, double r, double guess) noexcept
{
    const double is = saturationCurrent, nvt = emissionVoltage;
    const double e = b * r;   // open-circuit voltage
    double lo = std::min (e, 0.0), hi = std::max (e, 0.0);
    // The resistor takes part of b, so the solution cannot exceed the voltage at which the diodes
    // carry all of it. With symmetric diodes, b = 1 mA and r = 4700, the bracket shrinks from
    // 0..4.7 V to 0..0.584 V. The asymmetric forms leave out the opposite branch, which adds less
    // than Is, so they remain valid outer bounds.
    if (std::fabs (e) > 0.2)
    {
        double carried;
        if (asymmetric)
            carried = b >= 0.0 ? 2.0 * nvt * std::log1p (b / is) : -nvt * std::log1p (-b / is);
        else
            carried = nvt * std::asinh (b / (2.0 * is));
        if (e > 0.0)
            hi = std::min (hi, carried);
        else
            lo = std::max (lo, carried);
    }
    auto newton = [&] (double v)
    {
        double i, slope;
        diodeCurrent (asymmetric, v, i, slope);
        // Solves i(v) + v / r = b: the residual current divided by the total conductance.
        return v - (i + v / r - b) / (slope + 1.0 / r);
    };
    const double start = std::clamp (guess, lo, hi);
    const double v1 = newton (start);
    if (v1 >= lo && v1 <= hi)
        return v1;
    return std::clamp (newton (v1 > hi ? hi : lo), lo, hi);
}

void DriveChannel::OnePole::set (double hz, double fs) noexcept
{
    // The cap at 0.45 · fs keeps the tangent's argument below a quarter turn, so k stays between 0
    // and 1.
    const double t = fastTan (M_PI * std::min (hz, 0.45 * fs) / fs);
    k = t / (1.0 + t);
}

double DriveChannel::OnePole::low (double x) noexcept
{
    const double v = (x - s) * k;
    const double y = v + s;
    s = y + v;
    return y;
}

void DriveChannel::prepare (double rateIn) noexcept
{
    // Cleared first so that a failed filter design leaves process doing nothing. Clearing designed
    // forces new coefficients, since they depend on the rate.
    prepared = false;
    designed = false;
    const double fs = rateIn > 0.0 ? rateIn : 48000.0;
    // 44100 Hz gives factor 8 and runs at 352800 Hz; 96000 Hz gives 4, and 192000 Hz gives 2.
    const std::uint32_t f = presetFactor > 0 ? static_cast<std::uint32_t> (presetFactor) : (fs <= 50000.0 ? 8u : (fs <= 100000.0 ? 4u : 2u));
    // The upper limit of 8 matches the size of the up buffer in process.
    if (f < 2 || f > 8 || ! os.designFir (f, 2, 64))
        return;
    hostRate = fs;
    oversampling = f;
    rate = fs * f;
    fadeStep = 64000.0 / (20.0 * fs);
    glideStep = 640000.0 / (20.0 * fs);
    smoothing = 1.0 - fx::fastExp (-64000.0 / (10.0 * fs));
    os.clear();
    for (OnePole* p : { &inputHp, &gainPole, &clipLow, &clipHigh, &toneLow })
        p->s = 0.0;
    svfIc1 = svfIc2 = clipState = 0.0;
    fadeGain[0] = fadeGain[1] = 1.0;
    prepared = true;
}

void DriveChannel::setKnobs (float gain, float tone, float volume) noexcept
{
    const float next[3] = { gain, tone, volume };
    bool changed = ! designed;
    for (int i = 0; i < 3; ++i)
    {
        // A non-finite knob keeps its previous value.
        const float v = std::isfinite (next[i]) ? std::clamp (next[i], 0.0f, 10.0f) : knobs[i];
        changed = changed || v != knobs[i];
        knobs[i] = v;
    }
    if (changed)
        design();
}

// Needs the rates set by prepare. After a change of variant it must be called directly, because
// setKnobs reaches it only when a knob moves or no design exists yet.
void DriveChannel::design() noexcept
{
    const double g = std::clamp (static_cast<double> (knobs[0]), 0.0, 10.0) / 10.0;
    const double tone = std::clamp (static_cast<double> (knobs[1]), 0.0, 10.0) / 10.0;
    const double volume = std::clamp (static_cast<double> (knobs[2]), 0.0, 10.0) / 10.0;
    double r = 4700.0, c = 5.1e-11;
    double lowCorner = 723.0, highCorner = 1500.0;
    inputHz = 720.0;
    toneSecondOrder = false;
    asymmetric = false;
    auto fromTable = [&] (int t)
    {
        const double pos = g * 9.0;
        // Capped at 8 so that i + 1 stays inside the row at full gain. Gain knob 5 gives pos 4.5,
        // so i = 4 and f = 0.5: table 0 yields 18 dB and about 509 Hz, the geometric middle of 480
        // and 540.
        const int i = std::min (static_cast<int> (pos), 8);
        const double f = pos - i;
        gainDecibels = tableGainDb[t][i] + (tableGainDb[t][i + 1] - tableGainDb[t][i]) * f;
        inputHz = tableCornerHz[t][i] * fx::powerOf (fastLog2 (tableCornerHz[t][i + 1] / tableCornerHz[t][i]), f);
    };
    switch (variant)
    {
        case 0: fromTable (0); break;
        case 1:
            gainDecibels = 6.0 + 30.0 * g;
            // Here the tone knob also moves the input corner, from 340 to 4800 Hz.
            inputHz = 340.0 * fx::powerOf (fastLog2 (14.117647058823529), tone);
            highCorner = 2000.0;
            break;
        case 2:
            gainDecibels = 15.0 * g;
            toneSecondOrder = true;
            break;
        case 3:
            gainDecibels = 6.0 + 38.0 * g;
            r = 6580.0;
            c = 1e-10;
            lowCorner = 884.0;
            highCorner = 1500.0;
            asymmetric = true;
            break;
        default: fromTable (1); break;
    }
    G = fx::dbToGain (gainDecibels);
    feedbackResistance = (G - 1.0) * r;
    // At unity gain the feedback resistance is 0, and the fallback avoids dividing by it. At 20 dB
    // with r = 4700 it is 42300 Ω, which puts the pole near 73.8 kHz.
    poleHz = feedbackResistance > 0.0 ? 1.0 / (2.0 * M_PI * feedbackResistance * c) : 0.45 * rate;
    seriesResistance = r;
    // set replaces only the coefficient and leaves s alone, so a knob change does not restart the
    // filters.
    inputHp.set (inputHz, rate);
    gainPole.set (std::min (poleHz, 0.45 * rate), rate);
    clipLow.set (lowCorner, rate);
    clipHigh.set (highCorner, rate);
    toneLow.set (6000.0, rate);
    toneMix = tone;
    if (toneSecondOrder)
    {
        // Corner from 60 to 400 Hz, designed at the oversampled rate because process runs this
        // section inside the oversampled loop.
        const double t = fastTan (M_PI * std::min (60.0 * fx::powerOf (fastLog2 (6.666666666666667), tone), 0.45 * hostRate) / rate);
        svfG0 = 1.0 / ((std::sqrt (2.0) + t) * t + 1.0);
        svfG1 = svfG0 * t;
        svfG2 = svfG0 * t * t;
    }
    // Volume spans -30 to +6 dB; knob 5 gives -12 dB, a factor of about 0.25.
    level = fx::dbToGain (-30.0 + 36.0 * volume);
    designed = true;
}

void DriveChannel::process (float* samples, int numSamples) noexcept
{
    if (! prepared || samples == nullptr || numSamples <= 0)
        return;
    if (! designed)
        design();
    float up[chunk * 8];
    float down[chunk];
    for (int done = 0; done < numSamples; done += chunk)
    {
        const int n = std::min (chunk, numSamples - done);
        // Non-finite input enters as silence before it can reach the interpolator's history.
        float clean[chunk];
        for (int i = 0; i < n; ++i)
            clean[i] = std::isfinite (samples[done + i]) ? samples[done + i] : 0.0f;
        const float* in[1] = { clean };
        float* upOut[1] = { up };
        os.upsample (in, 1, n, upOut);
        const int m = n * static_cast<int> (oversampling);
        for (int i = 0; i < m; ++i)
        {
            double x = up[i];
            if (! std::isfinite (x))
                x = 0.0;
            const double hp = x - inputHp.low (x);
            // Non-inverting gain stage on the high-passed input: its feedback pole rolls the
            // added gain off above poleHz.
            const double v = hp + (G - 1.0) * gainPole.low (hp);
            // The clipper sees the gain stage through the series resistance; the last solution
            // is the next sample's starting guess.
            clipState = diodeClip (asymmetric, v / seriesResistance, seriesResistance, clipState);
            // Tone: from the darker clipper-side corner to the brighter one.
            const double dark = clipLow.low (clipState);
            const double bright = clipHigh.low (clipState);
            double y = dark + toneMix * (bright - dark);
            if (variant == 3)
                y = toneLow.low (y);
            if (toneSecondOrder)
            {
                const double v3 = y - svfIc2;
                // Both outputs are computed from the old states before either state is
                // overwritten.
                const double band = svfG0 * svfIc1 + svfG1 * v3;
                const double low = svfIc2 + svfG1 * svfIc1 + svfG2 * v3;
                svfIc1 = 2.0 * band - svfIc1;
                svfIc2 = 2.0 * low - svfIc2;
                y = low;
            }
            up[i] = static_cast<float> (y * level);
        }
        const float* dIn[1] = { up };
        float* dOut[1] = { down };
        os.decimate (dIn, 1, n, dOut);
        std::copy (down, down + n, samples + done);
    }
}
} // namespace veldra::dsp
