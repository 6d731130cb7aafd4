#include "tuner/TunerStrobe.h"

#include "tuner/TunerTake.h"

#include <algorithm>
#include <cmath>

namespace veldra
{
namespace
{
    constexpr double twoPi = 6.283185307179586476925286766559;
    constexpr std::array<int, 3> multiples { 1, 2, 4 };

    void setRotor (TunerStrobe::Harmonic& h) noexcept
    {
        h.rotorCos = std::cos (twoPi * h.phase);
        h.rotorNegSin = -std::sin (twoPi * h.phase);
    }

    void clearFilter (TunerStrobe::Harmonic& h) noexcept
    {
        h.stageI = {};
        h.stageQ = {};
        h.prevI = h.prevQ = 0.0;
    }

    // The fractional part of increment × n, exact to double precision even when the product
    // runs to millions of cycles: the product's rounding error is recovered with one fma.
    double fractionalCycles (double increment, std::uint32_t n) noexcept
    {
        const double p = increment * (double) n;
        const double error = std::fma (increment, (double) n, -p);
        return (p - std::trunc (p)) + error;
    }
} // namespace

void TunerStrobe::setupRate (double hostRate)
{
    rate = hostRate;
    peakDecay = std::pow (10.0, -24.0 / rate);
    fastCoef = 1.0 - std::exp (-16.0 / (0.005 * rate));
    slowCoef = 1.0 - std::exp (-16.0 / (0.02 * rate));
    waitHold = (std::int32_t) std::lround (rate * 0.1);
    note = -1;
    harmonic = {};
    resetRequested = true;
}

void TunerStrobe::clearReadings()
{
    peak = 0.0;
    for (auto& h : harmonic)
    {
        clearFilter (h);
        h.magnitude = 0.0;
        h.settleCount = 0;
        h.valid = false;
        h.amplitude = 0.0f;
        h.drift = 0.0;
    }
}

void TunerStrobe::clearAll()
{
    clearReadings();
    fastEnv = heldEnv = groupPower = slowEnv = waitLevel = 0.0;
    gateOpen = waiting = false;
    waitCount = 0;
    noteValid = running = false;
    sampleCounter = 0;
    harmonic = {};
}

void TunerStrobe::advance (std::uint32_t n)
{
    sampleCounter += n;
    strobeSamples += n;
    for (auto& h : harmonic)
    {
        if (! h.active)
            continue;
        const double p = h.phase + fractionalCycles (h.increment, n);
        h.phase = p - std::floor (p);
        setRotor (h);
    }
    clearReadings();
    fastEnv = heldEnv = groupPower = slowEnv = waitLevel = 0.0;
    gateOpen = waiting = false;
    waitCount = 0;
}

void TunerStrobe::setUpNote (int newNote, double reference)
{
    note = newNote;
    noteRef = (float) reference;
    const double f = std::pow (2.0, (newNote - 69) / 12.0) * reference;
    targetHz = f;
    const double fc = std::clamp (f * 0.125, 2.0, 12.0);
    lpCoef = 1.0 - std::exp (-twoPi * fc / rate);
    settleSamples = (std::int32_t) std::ceil (12.0 / (twoPi * fc) * rate);
    for (std::size_t i = 0; i < harmonic.size(); ++i)
    {
        auto& h = harmonic[i];
        const double hz = multiples[i] * f;
        h.active = hz < 0.45 * rate;
        h.increment = h.active ? hz / rate : 0.0;
        h.stepCos = std::cos (twoPi * h.increment);
        h.stepNegSin = -std::sin (twoPi * h.increment);
        setRotor (h);
    }
    clearReadings();
}

void TunerStrobe::run (const dsp::TunerRing& ring, double frequencyHz, double referenceHz, int floorDb)
{
    gatePower = std::pow (10.0, floorDb / 10.0);
    active = true;
    if (rate <= 0.0)
        return;
    if (resetRequested)
    {
        clearAll();
        note = -1;
        consumed = ring.total.load (std::memory_order_acquire);
        resetRequested = false;
    }

    // The note: kept while the reading stays within ±65 cents of it.
    if (frequencyHz > 0.0)
    {
        const int candidate = (int) std::lround (12.0 * std::log2 (frequencyHz / referenceHz) + 69.0);
        bool keep = false;
        if (note >= 0 && noteValid)
        {
            const double noteHz = std::pow (2.0, (note - 69) / 12.0) * noteRef;
            keep = std::abs (1200.0 * std::log2 (frequencyHz / noteHz)) <= 65.0;
        }
        const int wanted = keep ? note : candidate;
        noteValid = true;
        if (wanted != note || std::abs (referenceHz - noteRef) >= 0.001)
            setUpNote (wanted, referenceHz);
    }
    else
        noteValid = false;

    const TunerTake take = takeFromRing (ring, consumed, buffer.data(), maxTake);
    if (note < 0)
    {
        running = false;
        advance (take.skipped + take.taken);
        return;
    }
    running = noteValid;
    if (! running)
    {
        advance (take.skipped + take.taken);
        return;
    }
    if (take.skipped > 0)
        advance (take.skipped);
    const std::array<double, 3> cyclesAtStart { harmonic[0].cycles, harmonic[1].cycles, harmonic[2].cycles };
    analyse (take.taken);
    publish (take.taken, cyclesAtStart);
}

void TunerStrobe::analyse (std::uint32_t n)
{
    for (std::uint32_t i = 0; i < n; ++i)
    {
        const double s = buffer[i];
        const std::uint32_t c = sampleCounter;
        const bool group = (c + 1) % 16 == 0;
        groupPower += s * s;
        if (group)
        {
            peak *= peakDecay;
            const double p = groupPower / 16.0;
            fastEnv += (p - fastEnv) * fastCoef;
            slowEnv += (p - slowEnv) * slowCoef;
            heldEnv = std::max (fastEnv, peakDecay * peakDecay * heldEnv);
            if (fastEnv < 0.004 * heldEnv)
            {
                // Note off: 24 dB under the held envelope.
                peak = 0.0;
                for (auto& h : harmonic)
                {
                    clearFilter (h);
                    h.settleCount = 0;
                    h.valid = false;
                }
                heldEnv = fastEnv;
                if (! waiting)
                {
                    waiting = true;
                    waitLevel = fastEnv;
                    waitCount = 0;
                }
            }
            if (waiting)
            {
                if (fastEnv < 0.5 * waitLevel)
                {
                    waitLevel = fastEnv;
                    waitCount = 0;
                }
                else
                    waitCount = slowEnv >= gatePower ? waitCount + 16 : 0;
                if (fastEnv > 4.0 * waitLevel || waitCount >= waitHold)
                    waiting = false;
                else
                    gateOpen = false;
            }
            if (! waiting)
                gateOpen = slowEnv >= gatePower || (gateOpen && slowEnv >= 0.794 * gatePower);
            groupPower = 0.0;
        }

        for (std::size_t k = 0; k < harmonic.size(); ++k)
        {
            auto& h = harmonic[k];
            if (! h.active)
                continue;
            double xi = s * h.rotorCos, xq = s * h.rotorNegSin;
            for (int st = 0; st < 4; ++st)
            {
                h.stageI[(std::size_t) st] += (xi - h.stageI[(std::size_t) st]) * lpCoef;
                h.stageQ[(std::size_t) st] += (xq - h.stageQ[(std::size_t) st]) * lpCoef;
                xi = h.stageI[(std::size_t) st];
                xq = h.stageQ[(std::size_t) st];
            }
            h.phase += h.increment;
            if (h.phase >= 1.0)
                h.phase -= 1.0;
            if ((c & 255u) == 255u)
                setRotor (h);   // exact every 256 samples, so the rotation cannot drift
            else
            {
                const double rc = h.rotorCos * h.stepCos - h.rotorNegSin * h.stepNegSin;
                h.rotorNegSin = h.rotorCos * h.stepNegSin + h.rotorNegSin * h.stepCos;
                h.rotorCos = rc;
            }
            if (! group)
                continue;
            const double mag = std::hypot (xi, xq);
            peak = std::max (peak, mag);
            if (gateOpen && mag >= 0.063 * peak)
            {
                const bool settled = h.settleCount >= settleSamples;
                const bool wasValid = h.valid;
                h.settleCount = std::min (h.settleCount + 16, settleSamples);
                h.valid = settled;
                if (h.valid && wasValid)
                {
                    // arg(Y · conj(previous Y)) in cycles of the fundamental.
                    const double re = xi * h.prevI + xq * h.prevQ;
                    const double im = xq * h.prevI - xi * h.prevQ;
                    const double delta = std::atan2 (im, re) / twoPi / multiples[k];
                    h.cycles += delta;
                    const double d = h.displayPhase + delta * 440.0 / targetHz;
                    h.displayPhase = d - std::floor (d);
                }
            }
            else
            {
                h.settleCount = 0;
                h.valid = false;
            }
            h.prevI = xi;
            h.prevQ = xq;
            h.magnitude = mag;
        }
        ++sampleCounter;
    }
    strobeSamples += n;
}

void TunerStrobe::publish (std::uint32_t n, const std::array<double, 3>& cyclesAtStart)
{
    double strongest = 0.0;
    for (const auto& h : harmonic)
        if (h.active && h.valid)
            strongest = std::max (strongest, h.magnitude);
    const double seconds = n / rate;
    for (std::size_t k = 0; k < harmonic.size(); ++k)
    {
        auto& h = harmonic[k];
        if (h.active && h.valid && strongest > 0.0)
        {
            h.amplitude = (float) (h.magnitude / strongest);
            if (seconds > 0.0)
                h.drift += ((h.cycles - cyclesAtStart[k]) * 440.0 / targetHz / seconds - h.drift) * 0.4;
        }
        else
        {
            h.amplitude = 0.0f;
            h.drift = 0.0;
        }
        for (auto* stages : { &h.stageI, &h.stageQ })
            for (auto& v : *stages)
                if (std::abs (v) < 1e-30)
                    v = 0.0;
    }
}
} // namespace veldra
