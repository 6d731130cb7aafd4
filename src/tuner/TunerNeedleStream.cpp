#include "tuner/TunerNeedleStream.h"

#include "tuner/TunerTake.h"

#include <algorithm>
#include <cmath>

namespace veldra
{
namespace
{
    constexpr double twoPi = 6.283185307179586476925286766559;

    TunerNeedleStream::Biquad lowPassSection (double rate, double d) noexcept
    {
        const double w = twoPi * 1500.0 / rate, alpha = std::sin (w) / d, c = std::cos (w), a0 = 1.0 + alpha;
        return { (1.0 - c) / 2.0 / a0, (1.0 - c) / a0, (1.0 - c) / 2.0 / a0, -2.0 * c / a0, (1.0 - alpha) / a0 };
    }

    TunerNeedleStream::Biquad highPassSection (double rate, double hz) noexcept
    {
        const double w = twoPi * hz / rate, alpha = std::sin (w) / 1.4142135623730951, c = std::cos (w), a0 = 1.0 + alpha;
        return { (1.0 + c) / 2.0 / a0, -(1.0 + c) / a0, (1.0 + c) / 2.0 / a0, -2.0 * c / a0, (1.0 - alpha) / a0 };
    }

    // One sample through a section in transposed direct form II; s holds its two states.
    double run (const TunerNeedleStream::Biquad& k, double* s, double in) noexcept
    {
        const double out = k.b0 * in + s[0];
        s[0] = k.b1 * in - k.a1 * out + s[1];
        s[1] = k.b2 * in - k.a2 * out;
        return out;
    }

    constexpr int window = 8;     // blocks in the level a pluck is judged by (40 ms)
    constexpr int before = 40;    // blocks before it that the new level must stand above (200 ms)
    constexpr int refractory = 12;
} // namespace

void TunerNeedleStream::prepare (double r)
{
    hostRate = std::max (r, 8000.0);
    decimation = (std::int32_t) std::max (1L, std::lround (hostRate / 12000.0));
    rate = hostRate / decimation;
    lowPass = { lowPassSection (hostRate, 1.0823922), lowPassSection (hostRate, 2.61312592) };
    highPass = highPassSection (rate, 12.0);
    blockLength = (std::int32_t) std::lround (0.005 * rate);
    samples.assign (capacity, 0.0f);
    take.assign (dsp::TunerRing::size, 0.0f);
    restart();
}

void TunerNeedleStream::restart() noexcept
{
    state = {};
    phase = 0;
    // The sections' zero-state transients: the low-pass's time constant is under 60 host
    // samples at any rate up to 192 kHz, the high-pass's about 20 ms.
    warm = (std::int32_t) std::lround (0.02 * rate);
    count = 0;
    blockEnergy = {};
    blockCount = 0;
    blockSlope = {};
    blockSum = 0.0;
    slopeSum = 0.0;
    last = {};
    blockFill = 0;
    onsetAt = 0;
    onsetNumber = 0;
    ++restarts;
}

void TunerNeedleStream::setFloor (double floorLin) noexcept { floorEnergy = floorLin * floorLin * blockLength; }

int TunerNeedleStream::availableSince (std::uint64_t p) const noexcept
{
    if (p >= count)
        return 0;
    return (int) std::min<std::uint64_t> (count - p, capacity);
}

void TunerNeedleStream::follow (const dsp::TunerRing& ring)
{
    if (take.empty())
        return;
    const auto t = takeFromRing (ring, consumed, take.data(), (std::uint32_t) take.size());
    if (t.skipped > 0)
        restart();   // a gap: what follows does not continue what is kept
    // The sections' state and coefficients in locals for the loop: push() neither reads nor
    // changes them, and held apart from the members they stay in registers from sample to
    // sample instead of going through memory around every call.
    auto s = state;
    const auto low0 = lowPass[0], low1 = lowPass[1], high = highPass;
    const float* in = take.data();
    for (std::uint32_t i = 0; i < t.taken; ++i)
    {
        const double y = run (low1, &s[2], run (low0, &s[0], in[i]));
        if (++phase < decimation)
            continue;
        phase = 0;
        const double z = run (high, &s[4], y);
        if (warm > 0)
        {
            --warm;
            continue;
        }
        push (z);
    }
    state = s;
}

void TunerNeedleStream::push (double y) noexcept
{
    samples[(std::size_t) (count % capacity)] = (float) y;
    ++count;
    blockSum += y * y;
    const double bend = y - 2.0 * last[0] + last[1];
    slopeSum += bend * bend;
    last = { y, last[0] };
    if (++blockFill == blockLength)
        endBlock();
}

double TunerNeedleStream::energyOver (const Energies& e, int back, int length) const noexcept
{
    double sum = 0.0;
    for (int j = back; j < back + length; ++j)
        sum += blockAt (e, j);
    return sum;
}

double TunerNeedleStream::blockAt (const Energies& e, int back) const noexcept
{
    return e[(std::size_t) ((blockCount - 1 - (std::uint64_t) back) % blocks)];
}

// The last window `over` times the one before it and `overAll` times every window in the look-back.
bool TunerNeedleStream::risen (const Energies& e, double over, double overAll) const noexcept
{
    const double now = energyOver (e, 0, window);
    if (now < over * energyOver (e, window, window))
        return false;
    for (int b = window; b + window <= before + window; ++b)
        if (now < overAll * energyOver (e, b, window))
            return false;
    return true;
}

void TunerNeedleStream::endBlock() noexcept
{
    blockEnergy[(std::size_t) (blockCount % blocks)] = blockSum;
    blockSlope[(std::size_t) (blockCount % blocks)] = slopeSum;
    ++blockCount;
    blockSum = 0.0;
    slopeSum = 0.0;
    blockFill = 0;
    // A pluck needs the level before it seen: the whole look-back lies in this stream.
    if (blockCount < (std::uint64_t) (window + before))
        return;
    const std::uint64_t sinceOnset = onsetNumber == 0 ? ~0ull : (count - onsetAt) / (std::uint64_t) blockLength;
    if (sinceOnset < (std::uint64_t) refractory)
        return;
    const double now = energyOver (blockEnergy, 0, window);
    if (now < window * floorEnergy)
        return;
    // A pluck over a string ringing at its level raises the whole level 3 dB, the level of its
    // upper partials far more (9 dB, 6 dB over the look-back); a steady tone growing louder
    // raises both alike, a decaying one neither.
    const Energies* rose = &blockEnergy;
    if (! risen (blockEnergy, 4.0, 2.0))
    {
        // The whole level stands over the look-back's mean too: a string stopped, whose level
        // falls, may click.
        const double held = energyOver (blockEnergy, window, before) * window / before;
        if (! risen (blockEnergy, 1.25, 0.0) || now < 1.1 * held || ! risen (blockSlope, 8.0, 4.0))
            return;
        // A pluck's upper partials ring on for tens of milliseconds; a click (a string cut off or
        // stopped, a step in the input) is over within a block. Without its largest block the
        // window still stands 6 dB over the window before it.
        double largest = 0.0;
        for (int j = 0; j < window; ++j)
            largest = std::max (largest, blockAt (blockSlope, j));
        if (energyOver (blockSlope, 0, window) - largest < 4.0 * energyOver (blockSlope, window, window))
            return;
        rose = &blockSlope;
    }
    // The pluck starts at the first of the window's blocks with a tenth of its mean energy over
    // what was there before it: over a ringing string, what the window before it held; out of
    // quiet, the quiet's loudest block (hum, whose 5 ms blocks swing with its phase, lifts
    // every block of the window and is no part of the pluck's rise).
    const auto& e = *rose;
    double held = 0.0;
    if (rose == &blockEnergy)
        for (int j = 2 * window; j < window + before; ++j)
            held = std::max (held, blockAt (e, j));
    else
        held = energyOver (e, window, window) / window;
    double mark = held + 0.1 * (energyOver (e, 0, window) / window - held);
    // Out of quiet (the window before it part of the quiet too) a pluck is found once its level
    // reaches the floor, the later in its rise the quieter the string, and a tenth of its mean
    // by then lies well into the rise. It starts at the first block 6 dB over the quiet's loudest
    // (out of silence, anything over 60 dB under the floor) when that lies earlier.
    if (rose == &blockEnergy && energyOver (e, window, window) <= window * held)
        mark = std::min (mark, std::max (4.0 * held, 1e-6 * floorEnergy));
    int first = window - 1;
    while (first > 0 && blockAt (e, first) < mark)
        --first;
    onsetAt = count - (std::uint64_t) ((first + 1) * blockLength);
    ++onsetNumber;
}
} // namespace veldra
