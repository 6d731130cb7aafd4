/*
 * Designs Butterworth cascades and runs them, and separately runs a bank of biquads whose
 * coefficients may change while audio plays. BandMailbox hands a BandSet from one thread to
 * another without locks. BandProcessor accepts a set through install, and the next apply notices
 * where it differs from target and glides there sample by sample. Both runners filter in place and
 * carry their state between calls, so the blocks of a stream must arrive in order.
 */
#include "dsp/RigFilters.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrune::rigplayer
{
void designButterworth (FilterCascade& out, bool highPass, int order, double cornerHz, double sampleRate) noexcept
{
    // Each early return leaves the count at 0, so a rejected design runs as a plain pass-through.
    // The negated comparisons below also reject NaN.
    out.count = 0;
    if (! (sampleRate > 0.0) || ! (cornerHz > 0.0) || order < 1 || order > 8)
        return;
    const double top = 0.45 * sampleRate;
    // A low-pass at or above 0.45 of the rate (21600 Hz at 48 kHz) is dropped altogether. A
    // high-pass that high is held at this limit instead, short of the tangent's pole at half the
    // rate.
    if (! highPass && cornerHz >= top)
        return;
    const double k = std::tan (std::numbers::pi * std::min (cornerHz, top) / sampleRate);
    const double k2 = k * k;
    int s = 0;
    // One biquad per conjugate pole pair, through the bilinear transform. Order 5 gives two, at
    // theta 18 and 54 degrees, and the odd remainder adds a first-order section: three in all.
    for (int i = 0; i < order / 2; ++i)
    {
        const double theta = (2 * i + 1) * std::numbers::pi / (2.0 * order);
        const double h = 2.0 * k * std::sin (theta);
        const double d = 1.0 / (1.0 + h + k2);
        Section& sec = out.section[(size_t) s++];
        if (highPass)
        {
            sec.b0 = d;
            sec.b1 = -2.0 * d;
            sec.b2 = d;
        }
        else
        {
            sec.b0 = d * k2;
            sec.b1 = 2.0 * d * k2;
            sec.b2 = d * k2;
        }
        sec.a1 = 2.0 * d * (k2 - 1.0);
        sec.a2 = d * (1.0 - h + k2);
    }
    if (order % 2 == 1)
    {
        const double c = 1.0 / (k + 1.0);
        Section& sec = out.section[(size_t) s++];
        sec.b0 = highPass ? c : k * c;
        sec.b1 = highPass ? -c : k * c;
        sec.b2 = 0.0;
        sec.a1 = (k - 1.0) * c;
        sec.a2 = 0.0;
    }
    out.count = s;
}

void runCascade (FilterCascade& cascade, float* const* channels, int numChannels, int numSamples) noexcept
{
    const int nch = std::min (numChannels, 2);
    for (int c = 0; c < nch; ++c)
    {
        float* x = channels[c];
        if (x == nullptr)
            continue;
        for (int s = 0; s < cascade.count; ++s)
        {
            const Section& k = cascade.section[(size_t) s];
            double z1 = cascade.state[(size_t) s][(size_t) c][0];
            double z2 = cascade.state[(size_t) s][(size_t) c][1];
            for (int i = 0; i < numSamples; ++i)
            {
                const double in = x[i];
                const double y = k.b0 * in + z1;
                // z1 has to be updated before z2 because it uses the old z2.
                z1 = k.b1 * in - k.a1 * y + z2;
                z2 = k.b2 * in - k.a2 * y;
                x[i] = (float) y;
            }
            cascade.state[(size_t) s][(size_t) c] = { z1, z2 };
        }
    }
}

bool BandMailbox::post (const BandSet& set) noexcept
{
    // Looks for a slot that is neither waiting nor being read. The check and the later store to
    // busy are separate steps, so only one thread may post at a time. With every slot busy the set
    // is refused and the caller gets false.
    for (int i = 0; i < numSlots; ++i)
    {
        if (busy[(size_t) i].load (std::memory_order_acquire))
            continue;
        auto& slot = slots[(size_t) i];
        slot.count = std::clamp (set.count, 0, maxBandSections);
        slot.sections = set.sections;
        // The slot must be marked before its index is published. Marked afterwards, a quick reader
        // could release it first and it would then stay busy for good.
        busy[(size_t) i].store (true, std::memory_order_relaxed);
        const std::int32_t previous = mailbox.exchange (i, std::memory_order_acq_rel);
        // An index still in the mailbox was never fetched: the newer set replaces it and its slot
        // is free again.
        if (previous >= 0 && previous < numSlots)
            busy[(size_t) previous].store (false, std::memory_order_release);
        return true;
    }
    return false;
}

int BandMailbox::takeSlot() noexcept
{
    // The slot taken stays busy, so post cannot overwrite it until release gets its index back.
    const std::int32_t s = mailbox.exchange (-1, std::memory_order_acq_rel);
    return (s >= 0 && s < numSlots) ? s : -1;
}

void BandMailbox::release (int index) noexcept
{
    if (index >= 0 && index < numSlots)
        busy[(size_t) index].store (false, std::memory_order_release);
}

bool BandMailbox::take (BandSet& out) noexcept
{
    const int s = takeSlot();
    if (s < 0)
        return false;
    out = slots[(size_t) s];
    release (s);
    return true;
}

void BandMailbox::clear() noexcept
{
    // Relaxed stores order nothing between threads, so neither side may be using the mailbox
    // during this call.
    mailbox.store (-1, std::memory_order_relaxed);
    for (auto& b : busy)
        b.store (false, std::memory_order_relaxed);
}

void BandProcessor::install (const BandSet& set) noexcept
{
    const int newCount = std::clamp (set.count, 0, maxBandSections);
    // Only sections beyond the old count start at once, with cleared state and no ramp: going from
    // 3 to 5 sets up indices 3 and 4. Those already running keep their state, and apply glides
    // them.
    for (int j = std::max (active.count, 0); j < newCount; ++j)
    {
        inUse[(size_t) j] = from[(size_t) j] = target[(size_t) j] = set.sections[(size_t) j];
        rampPos[(size_t) j] = rampLen[(size_t) j] = 0;
        state[(size_t) j] = {};
    }
    active.count = newCount;
    active.sections = set.sections;
}

void BandProcessor::reset() noexcept
{
    state = {};
    // Dropping the ramps means the next apply runs at target straight away, unless a newer set is
    // waiting to start its own glide.
    rampPos.fill (0);
    rampLen.fill (0);
    phase = 0;
}

namespace
{
    double decaySamples (const Section& s, double maxLen) noexcept
    {
        // Finds the larger pole radius of the section, then the samples it needs to fall to a
        // thousandth, the constant being ln 0.001. A radius of 0.99 gives about 687 samples.
        const double disc = s.a1 * s.a1 - 4.0 * s.a2;
        const double r = disc >= 0.0 ? (std::sqrt (disc) + std::abs (s.a1)) / 2.0 : std::sqrt (std::abs (s.a2));
        if (r >= 1.0)
            return maxLen;
        if (r <= 0.0)
            return 0.0;
        return -6.907755278982137 / std::log (r);
    }
} // namespace

std::int32_t BandProcessor::glideLength (const Section& a, const Section& b, double fs) noexcept
{
    if (! (fs > 0.0))
        fs = 48000.0;
    const int minLen = std::max (1, (int) (fs * 0.0013333333333333333));
    const int maxLen = std::max (minLen, (int) (fs * 0.042666666666666665));
    // The glide lasts as long as the slower of the two sections rings, held between about 1.3 and
    // 43 ms (roughly 64 to 2048 samples at 48 kHz).
    const double tau = std::max (decaySamples (a, maxLen), decaySamples (b, maxLen));
    if (tau <= minLen)
        return minLen;
    if (tau >= maxLen)
        return maxLen;
    return (std::int32_t) tau;
}

void BandProcessor::scrub (bool nonFiniteOnly) noexcept
{
    // One bad value clears both halves of that channel's pair. The full pass also zeroes tiny
    // values, before a decaying tail can reach the slow denormal range.
    for (int i = 0; i < maxBandSections; ++i)
        for (auto& z : state[(size_t) i])
        {
            if (! std::isfinite (z[0]) || ! std::isfinite (z[1]))
                z = { 0.0f, 0.0f };
            else if (! nonFiniteOnly)
                for (auto& w : z)
                    if (std::abs (w) < 1.0e-15f)
                        w = 0.0f;
        }
}

void BandProcessor::apply (float* const* channels, int numChannels, int numSamples, double hostRate) noexcept
{
    if (numSamples <= 0)
        return;
    const int count = active.count;
    if (count <= 0)
    {
        phase = (phase + numSamples) % 64;
        return;
    }
    for (int i = 0; i < count; ++i)
    {
        const Section& want = active.sections[(size_t) i];
        if (want == target[(size_t) i])
            continue;
        // Starting from the coefficients last used, not from the old target, keeps a change in
        // mid-glide free of a jump.
        from[(size_t) i] = inUse[(size_t) i];
        target[(size_t) i] = want;
        rampPos[(size_t) i] = 0;
        rampLen[(size_t) i] = glideLength (from[(size_t) i], want, hostRate);
    }

    const int nch = std::min (numChannels, maxChannels);
    int done = 0;
    while (done < numSamples)
    {
        // Pieces end on a 64-sample grid that runs on across calls: with phase 40, a block of 100
        // splits into 24, 64 and 12.
        const int m = std::min (numSamples - done, 64 - phase);
        for (int s = 0; s < count; ++s)
        {
            const Section& f = from[(size_t) s];
            const Section& t = target[(size_t) s];
            const int len = rampLen[(size_t) s];
            const int pos0 = rampPos[(size_t) s];
            Section used = inUse[(size_t) s];
            for (int c = 0; c < nch; ++c)
            {
                float* x = channels[c];
                if (x == nullptr)
                    continue;
                double z1 = state[(size_t) s][(size_t) c][0];
                double z2 = state[(size_t) s][(size_t) c][1];
                int pos = pos0;
                Section k = t;
                for (int i = done; i < done + m; ++i)
                {
                    if (pos < len)
                    {
                        ++pos;
                        // The first sample is already one step along and the last lands on the
                        // target. Stable pairs of a1 and a2 form a convex region, so a straight
                        // line between two stable sections crosses only stable ones.
                        const double u = (double) pos / len;
                        k.b0 = f.b0 + (t.b0 - f.b0) * u;
                        k.b1 = f.b1 + (t.b1 - f.b1) * u;
                        k.b2 = f.b2 + (t.b2 - f.b2) * u;
                        k.a1 = f.a1 + (t.a1 - f.a1) * u;
                        k.a2 = f.a2 + (t.a2 - f.a2) * u;
                    }
                    else
                        k = t;
                    const double in = x[i];
                    const double y = k.b0 * in + z1;
                    z1 = z2 + k.b1 * in - k.a1 * y;
                    z2 = k.b2 * in - k.a2 * y;
                    x[i] = (float) y;
                }
                state[(size_t) s][(size_t) c] = { (float) z1, (float) z2 };
                used = k;
            }
            inUse[(size_t) s] = used;
            // Moved once, after the channel loop, so that all channels glide over the same
            // samples.
            rampPos[(size_t) s] = std::min (pos0 + m, std::max (len, pos0));
        }
        done += m;
        phase += m;
        if (phase >= 64)
        {
            phase = 0;
            scrub (false);
        }
    }
    scrub (true);
}
} // namespace kestrune::rigplayer
