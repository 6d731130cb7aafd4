/*
 * Measures how a note's first, second and fourth harmonics drift against their exact target
 * frequencies. On each run() the note is chosen or kept, new samples come from the ring, analyse()
 * mixes them down with rotors at the target frequencies and low-passes the result, and publish()
 * turns the phase movement into drift and relative strength. Filters, envelopes, rotor phases and
 * the sample counter live in the object, so a measurement runs on from call to call. setupRate()
 * has to set a positive rate first, and stretches that are not analysed go through advance(),
 * which keeps the phases in step.
 */
#include "tuner/TunerStrobe.h"

#include "tuner/TunerTake.h"
#include "tuner/TunerTuning.h"

#include <algorithm>
#include <cmath>

namespace veldra
{
namespace
{
    constexpr double twoPi = 6.283185307179586476925286766559;
    constexpr std::array<int, 3> multiples { 1, 2, 4 };

    // The rotor is e^(−2πi·phase), kept as cosine and negated sine: multiplying the input by it
    // moves a line at the target frequency down to 0 Hz.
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
    // Applied once per 16 samples, so rate/16 times a second: 10^(−1.5) a second, or 30 dB/s on a
    // magnitude. heldEnv is a power and takes the factor squared for the same 30 dB/s.
    peakDecay = std::pow (10.0, -24.0 / rate);
    // The envelopes step once per 16 samples, hence the 16 in the exponent; the time constants are
    // 5 ms and 20 ms.
    fastCoef = 1.0 - std::exp (-16.0 / (0.005 * rate));
    slowCoef = 1.0 - std::exp (-16.0 / (0.02 * rate));
    waitHold = (std::int32_t) std::lround (rate * 0.1);
    // No note, so the next pitch reading goes through setUpNote() and the coefficients are worked
    // out for the new rate.
    note = -1;
    harmonic = {};
    resetRequested = true;
}

// Empties the filters and restarts settling, but leaves phase, cycles and displayPhase alone, so
// the rotors stay continuous over a gap or a change of note.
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

// Passes over n samples without analysing them. The phases move as if the samples had been mixed,
// while filters and envelopes restart, since the sound on either side of the gap does not join up.
void TunerStrobe::advance (std::uint32_t n)
{
    sampleCounter += n;
    strobeSamples += n;
    for (auto& h : harmonic)
    {
        if (! h.active)
            continue;
        const double p = h.phase + fractionalCycles (h.increment, n);
        // floor rather than trunc, so a sum that rounding left just below zero wraps up by a
        // cycle.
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
    const double f = tuning::hzOf (newNote, reference);
    targetHz = f;
    // The cutoff is an eighth of the note's frequency within 2 to 12 Hz: 55 Hz gives 6.875 Hz, 440
    // Hz is held to 12 Hz.
    const double fc = std::clamp (f * 0.125, 2.0, 12.0);
    lpCoef = 1.0 - std::exp (-twoPi * fc / rate);
    // Twelve time constants of one stage, for four stages in a row to settle: at 12 Hz and 48 kHz,
    // 7640 samples or about 0.16 s.
    settleSamples = (std::int32_t) std::ceil (12.0 / (twoPi * fc) * rate);
    for (std::size_t i = 0; i < harmonic.size(); ++i)
    {
        auto& h = harmonic[i];
        const double hz = multiples[i] * f;
        // At 48 kHz a harmonic from 21600 Hz up is switched off. Its zero increment gives a step
        // of (1, 0), so its rotor stands still.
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
    // A power, because it is compared with mean squares: −60 dB becomes 0.000001.
    gatePower = std::pow (10.0, floorDb / 10.0);
    active = true;
    if (rate <= 0.0)
        return;
    if (resetRequested)
    {
        clearAll();
        note = -1;
        // Reading starts at the ring's present total, so sound from before the reset is not
        // analysed.
        consumed = ring.total.load (std::memory_order_acquire);
        resetRequested = false;
    }

    // The note: kept while the reading stays within ±65 cents of it.
    if (frequencyHz > 0.0)
    {
        const int candidate = (int) std::lround (tuning::noteOf (frequencyHz, referenceHz));
        bool keep = false;
        if (note >= 0 && noteValid)
        {
            // Measured against the reference the note was set up with. From 440 Hz a reading of
            // 455 Hz is 58 cents sharp and keeps the note, though the next semitone is nearer;
            // this stops flicker at the halfway point.
            const double noteHz = tuning::hzOf (note, noteRef);
            keep = std::abs (1200.0 * std::log2 (frequencyHz / noteHz)) <= 65.0;
        }
        const int wanted = keep ? note : candidate;
        noteValid = true;
        // The tolerance absorbs the rounding of noteRef to float. An exact comparison could set
        // the note up again on every call and the filters would never settle.
        if (wanted != note || std::abs (referenceHz - noteRef) >= 0.001)
            setUpNote (wanted, referenceHz);
    }
    else
        noteValid = false;

    // Taken before the note checks, so the stream is followed and the phases advanced even while
    // there is no pitch.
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
    // Before analyse(), because the rotors must have passed the gap when the samples after it are
    // mixed.
    if (take.skipped > 0)
        advance (take.skipped);
    const std::array<double, 3> cyclesAtStart { harmonic[0].cycles, harmonic[1].cycles, harmonic[2].cycles };
    analyse (take.taken);
    publish (take.taken, cyclesAtStart);
}

namespace
{
    // The per-sample analysis. The three harmonics' I and Q filter cascades run as eight lanes
    // of one array (two spare), so each stage updates all of them in a few wide operations;
    // the lanes are copied in from the harmonic records and back once per tick.
    // Four doubles; the portable build runs each as two SSE2 halves, the wide one as one AVX2
    // register.
    using Lanes = double __attribute__ ((vector_size (32)));

    // Inlined into both wrappers below, so each compiles this one body for its own instruction
    // set. It works on local copies of filters, rotors and phases; anything that changes those
    // midway must change the copies, as the write-back at the end overwrites the records.
    [[gnu::always_inline]] inline void analyseSamples (TunerStrobe& t, std::uint32_t n) noexcept
    {
        // Lanes a: I and Q of harmonics 1 and 2; lanes b: I and Q of harmonic 4 and two spare.
        auto& hs = t.harmonic;
        Lanes a[4], b[4];
        for (std::size_t s = 0; s < 4; ++s)
        {
            a[s] = Lanes { hs[0].stageI[s], hs[0].stageQ[s], hs[1].stageI[s], hs[1].stageQ[s] };
            b[s] = Lanes { hs[2].stageI[s], hs[2].stageQ[s], 0.0, 0.0 };
        }
        // The rotors (cos, −sin) in the same lanes, turned each sample by the steps as complex
        // products: (c, s) · (sc, ss) = (c·sc − s·ss, s·sc + c·ss).
        auto on = [&hs] (std::size_t k) { return hs[k].active ? 1.0 : 0.0; };
        const Lanes activeA { on (0), on (0), on (1), on (1) }, activeB { on (2), on (2), 0.0, 0.0 };
        const Lanes stepCosA { hs[0].stepCos, hs[0].stepCos, hs[1].stepCos, hs[1].stepCos };
        // The swapped rotor pair is (s, c), so the minus sign of −s·ss belongs in the cosine lane.
        const Lanes stepSinA { -hs[0].stepNegSin, hs[0].stepNegSin, -hs[1].stepNegSin, hs[1].stepNegSin };
        const Lanes stepCosB { hs[2].stepCos, hs[2].stepCos, 1.0, 1.0 };
        const Lanes stepSinB { -hs[2].stepNegSin, hs[2].stepNegSin, 0.0, 0.0 };
#define QUEN_ROTORS_A Lanes { hs[0].rotorCos, hs[0].rotorNegSin, hs[1].rotorCos, hs[1].rotorNegSin }
#define QUEN_ROTORS_B Lanes { hs[2].rotorCos, hs[2].rotorNegSin, 1.0, 0.0 }
        Lanes ra = QUEN_ROTORS_A, rb = QUEN_ROTORS_B;
        Lanes phases { hs[0].phase, hs[1].phase, hs[2].phase, 0.0 };
        const Lanes increments { hs[0].increment, hs[1].increment, hs[2].increment, 0.0 };
        using Swap = long long __attribute__ ((vector_size (32)));
        const Swap swapPairs { 1, 0, 3, 2 };
        const double lp = t.lpCoef, keep = 1.0 - t.lpCoef;

        for (std::uint32_t i = 0; i < n; ++i)
        {
            const double s = t.buffer[i];
            const std::uint32_t c = t.sampleCounter;
            // The counter runs on between calls, so a group of 16 may begin in one call and end in
            // the next; groupPower carries the part sum.
            const bool group = (c + 1) % 16 == 0;
            t.groupPower += s * s;
            if (group)
            {
                t.peak *= t.peakDecay;
                const double p = t.groupPower / 16.0;
                t.fastEnv += (p - t.fastEnv) * t.fastCoef;
                t.slowEnv += (p - t.slowEnv) * t.slowCoef;
                t.heldEnv = std::max (t.fastEnv, t.peakDecay * t.peakDecay * t.heldEnv);
                // The held envelope falls 30 dB/s, so an ordinary slow decay stays close to it and
                // only a sudden drop gets this far below. The comparison is strict, so pure
                // silence at zero does not trigger it.
                if (t.fastEnv < 0.004 * t.heldEnv)
                {
                    // Note off: 24 dB under the held envelope.
                    t.peak = 0.0;
                    for (std::size_t k = 0; k < 4; ++k)
                        a[k] = b[k] = Lanes {};
                    for (auto& h : hs)
                    {
                        h.prevI = h.prevQ = 0.0;
                        h.settleCount = 0;
                        h.valid = false;
                    }
                    // Lowered to the present level, or the next group would report the same note
                    // off again.
                    t.heldEnv = t.fastEnv;
                    if (! t.waiting)
                    {
                        t.waiting = true;
                        t.waitLevel = t.fastEnv;
                        t.waitCount = 0;
                    }
                }
                if (t.waiting)
                {
                    // The level has halved since the mark, so the old note is still dying away:
                    // the mark follows it down and the count restarts.
                    if (t.fastEnv < 0.5 * t.waitLevel)
                    {
                        t.waitLevel = t.fastEnv;
                        t.waitCount = 0;
                    }
                    else
                        t.waitCount = t.slowEnv >= t.gatePower ? t.waitCount + 16 : 0;
                    // The wait ends on a rise of more than 6 dB over the mark, as from a new
                    // pluck, or after 0.1 s above the floor without another halving.
                    if (t.fastEnv > 4.0 * t.waitLevel || t.waitCount >= t.waitHold)
                        t.waiting = false;
                    else
                        t.gateOpen = false;
                }
                // Opens at the floor and closes 1 dB below it, so a level hovering there does not
                // switch the gate to and fro.
                if (! t.waiting)
                    t.gateOpen = t.slowEnv >= t.gatePower || (t.gateOpen && t.slowEnv >= 0.794 * t.gatePower);
                t.groupPower = 0.0;
            }

            // Mix down and four one-pole stages, all lanes at once.
            Lanes va = s * (ra * activeA), vb = s * (rb * activeB);
#pragma GCC unroll 4
            for (std::size_t k = 0; k < 4; ++k)
            {
                a[k] = a[k] * keep + va * lp;   // y + (x − y)·c, with the recursion one multiply shorter
                b[k] = b[k] * keep + vb * lp;
                va = a[k];
                vb = b[k];
            }

            const bool resync = (c & 255u) == 255u;   // exact every 256 samples, so the rotation cannot drift
            // An inactive harmonic's increment is 0 and its rotor follows its phase, so every
            // harmonic is stepped alike.
            phases += increments;
            // One subtraction is enough, since increments stay under 0.45 of a cycle.
            phases = phases >= 1.0 ? phases - 1.0 : phases;
            if (resync)
            {
                // Repeated multiplication lets rounding build up in the rotors' length and angle,
                // so both are computed afresh from the phases.
                for (std::size_t k = 0; k < hs.size(); ++k)
                {
                    hs[k].phase = phases[k];
                    setRotor (hs[k]);
                }
                ra = QUEN_ROTORS_A;
                rb = QUEN_ROTORS_B;
            }
            else
            {
                ra = ra * stepCosA + __builtin_shuffle (ra, swapPairs) * stepSinA;
                rb = rb * stepCosB + __builtin_shuffle (rb, swapPairs) * stepSinB;
            }
            if (! group)
            {
                ++t.sampleCounter;
                continue;
            }
            const double yLanes[6] = { a[3][0], a[3][1], a[3][2], a[3][3], b[3][0], b[3][1] };

            for (std::size_t k = 0; k < hs.size(); ++k)
            {
                auto& h = hs[k];
                if (! h.active)
                    continue;
                const double yi = yLanes[2 * k], yq = yLanes[2 * k + 1];
                const double mag = std::sqrt (yi * yi + yq * yq);
                t.peak = std::max (t.peak, mag);
                // The peak is shared by the three harmonics, so one that lies more than 24 dB
                // under the strongest recent magnitude is treated as noise and has to settle anew.
                if (t.gateOpen && mag >= 0.063 * t.peak)
                {
                    const bool settled = h.settleCount >= t.settleSamples;
                    const bool wasValid = h.valid;
                    h.settleCount = std::min (h.settleCount + 16, t.settleSamples);
                    h.valid = settled;
                    // Two valid groups in a row are needed, so the first phase difference is not
                    // taken from an output that was still settling.
                    if (h.valid && wasValid)
                    {
                        // arg(Y · conj(previous Y)) in cycles of the fundamental.
                        const double re = yi * h.prevI + yq * h.prevQ;
                        const double im = yq * h.prevI - yi * h.prevQ;
                        // Divided by the multiple so the harmonics agree: a string at 441 Hz
                        // against 440 Hz turns the second harmonic 2 cycles a second, which counts
                        // as 1.
                        const double delta = std::atan2 (im, re) / twoPi / multiples[k];
                        h.cycles += delta;
                        // Scaled to 440 Hz so that equal cents move equally fast on every note:
                        // one cent sharp is 0.064 cycles a second at 110 Hz and 0.254 after the
                        // factor of 4, the same as at 440 Hz.
                        const double d = h.displayPhase + delta * 440.0 / t.targetHz;
                        h.displayPhase = d - std::floor (d);
                    }
                }
                else
                {
                    h.settleCount = 0;
                    h.valid = false;
                }
                // Stored even while invalid, so that the next difference spans exactly one group.
                h.prevI = yi;
                h.prevQ = yq;
                h.magnitude = mag;
            }
            ++t.sampleCounter;
        }
        hs[0].rotorCos = ra[0];
        hs[0].rotorNegSin = ra[1];
        hs[1].rotorCos = ra[2];
        hs[1].rotorNegSin = ra[3];
        hs[2].rotorCos = rb[0];
        hs[2].rotorNegSin = rb[1];
        for (std::size_t k = 0; k < hs.size(); ++k)
            hs[k].phase = phases[k];
#undef QUEN_ROTORS_A
#undef QUEN_ROTORS_B
        for (std::size_t s = 0; s < 4; ++s)
        {
            hs[0].stageI[s] = a[s][0];
            hs[0].stageQ[s] = a[s][1];
            hs[1].stageI[s] = a[s][2];
            hs[1].stageQ[s] = a[s][3];
            hs[2].stageI[s] = b[s][0];
            hs[2].stageQ[s] = b[s][1];
        }
        t.strobeSamples += n;
    }

#if defined(__x86_64__)
    // May run only on a processor with AVX2; analyse() makes that choice by path.
    __attribute__ ((target ("avx2"))) void analyseWide (TunerStrobe& t, std::uint32_t n) noexcept { analyseSamples (t, n); }
#endif
    void analysePortable (TunerStrobe& t, std::uint32_t n) noexcept { analyseSamples (t, n); }
} // namespace

void TunerStrobe::analyse (std::uint32_t n)
{
#if defined(__x86_64__)
    // Any path but the portable one has AVX2.
    if (path != dsp::SimdPath::portable)
    {
        analyseWide (*this, n);
        return;
    }
#endif
    analysePortable (*this, n);
}

// Turns the call's results into readings: amplitude relative to the strongest valid harmonic, and
// drift in cycles a second scaled to 440 Hz.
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
            // Closes 40 percent of the gap per call: a steady drift of 1 reads 0.4, 0.64, then
            // 0.784. With no new samples the old value stays, which also avoids dividing by zero.
            if (seconds > 0.0)
                h.drift += ((h.cycles - cyclesAtStart[k]) * 440.0 / targetHz / seconds - h.drift) * 0.4;
        }
        else
        {
            h.amplitude = 0.0f;
            h.drift = 0.0;
        }
        // A filter fed silence decays towards denormal numbers, which many processors handle
        // slowly, so tiny remainders are set to zero.
        for (auto* stages : { &h.stageI, &h.stageQ })
            for (auto& v : *stages)
                if (std::abs (v) < 1e-30)
                    v = 0.0;
    }
}
} // namespace veldra
