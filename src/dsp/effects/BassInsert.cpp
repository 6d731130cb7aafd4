/*
 * Runs a delay or reverb module in place and rebuilds its output as the untouched dry signal plus
 * a filtered, faded copy of what the module added. Both public wrappers forward to one template,
 * so the two inserts behave alike. InsertState carries the fade position, filter memory and
 * running flag from block to block, while the rack's dry buffer holds nothing beyond one chunk and
 * can serve both inserts in turn. Both prepare methods must have run before the first block.
 */
#include "dsp/effects/BassInsert.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "dsp/effects/Delay.h"
#include "dsp/effects/EffectHelpers.h"
#include "dsp/effects/Reverb.h"

namespace veldra::dsp
{
// Puts the fade straight at its end position, so a pedal already in the strip starts at full gain.
// At 48 kHz the fade is 720 samples; a rate that is not positive gives a one-sample fade and a
// filter designed for 48 kHz.
void InsertState::prepare (double sampleRate, bool present, bool modulePrepared) noexcept
{
    insertPrepared = modulePrepared;
    fadeSamples = sampleRate > 0.0 ? std::max (1, static_cast<int> (std::lround (0.015 * sampleRate))) : 1;
    const double fs = sampleRate > 0.0 ? sampleRate : 48000.0;
    const auto c = fx::rbjHighPass (std::min (0.45 * fs, 300.0), fs);
    for (Section& sec : hp)
    {
        sec.b0 = c.b0;
        sec.b1 = c.b1;
        sec.b2 = c.b2;
        sec.a1 = c.a1;
        sec.a2 = c.a2;
        sec.z1 = sec.z2 = 0.0;
    }
    fadeAt = present ? fadeSamples : 0;
    gain = gainOf (fadeAt);
    running = false;
    unheardSinceReset = true;
}

void InsertRack::prepare (double rate, int blockSize, int numChannels)
{
    sampleRate = rate;
    maxBlock = std::max (blockSize, 0);
    channelCapacity = std::clamp (numChannels, 1, 2);
    // Room for two channels whatever the capacity, so the index c * stride + i stays inside the
    // buffer for both.
    dry.assign (static_cast<size_t> (2 * maxBlock), 0.0f);
}

namespace detail
{
template <typename Module>
bool runInsert (Module& module, InsertState& s, InsertRack& rack, bool insertPrepared, bool present, bool active, bool mixPositive,
                float* const* channels, int numChannels, int numSamples, ActivityRing& ring, bool publish) noexcept
{
    // Fade planning: the pedal's gain is its position in the fade, a whole number of samples, so
    // each sample's gain follows from where the fade stands alone, whatever the host's blocks.
    const int target = present ? s.fadeSamples : 0;
    const int from = s.fadeAt;
    const bool fading = from != target;
    // With fadeSamples 720, fadeAt 700 and a 64-sample block entering the strip, moving is 20:
    // sample 0 gets 701/720, sample 19 reaches 1, and the rest use endGain.
    const int moving = std::min (std::abs (target - from), std::max (numSamples, 0));
    s.fadeAt = present ? from + moving : from - moving;
    s.gain = s.gainOf (s.fadeAt);
    const float endGain = s.gain;
    auto gainAt = [&] (int i) -> float { return i < moving ? s.gainOf (present ? from + i + 1 : from - i - 1) : endGain; };

    if (insertPrepared && (present || fading))
    {
        s.running = true;
        // The first sample the module hears while active after a reset is closed: its input then
        // fades in from silence over the module's own input fade, counted in samples, so where
        // the host's blocks begin changes nothing (a closed first block dropped as many samples
        // as the host's first block held).
        bool closeOne = active && s.unheardSinceReset;
        if (active)
            s.unheardSinceReset = false;
        // closeOne is captured by reference, so only the first chunk of a block is split into one
        // closed sample and an open remainder.
        auto runModule = [&] (float* const* view, int nc, int len) noexcept
        {
            if (closeOne && len > 0)
            {
                closeOne = false;
                module.process (view, nc, 1, false);
                if (len == 1)
                    return;
                float* rest[2] = {};
                for (int c = 0; c < nc; ++c)
                    rest[c] = view[c] + 1;
                module.process (nc > 0 ? rest : nullptr, nc, len - 1, true);
                return;
            }
            module.process (view, nc, len, active);
        };
        const bool publishNow = publish && active && mixPositive;

        if (numChannels > 0 && channels != nullptr)
        {
            const int nc = std::min (rack.channelCapacity, numChannels);
            const int stride = rack.maxBlock;
            // A host block longer than maxBlock is cut up: 1000 samples with a stride of 512 run
            // as 512 and 488. A stride of 0 would never advance, hence the test.
            for (int done = 0; done < numSamples && stride > 0;)
            {
                const int len = std::min (stride, numSamples - done);
                float* view[2] = {};
                for (int c = 0; c < nc; ++c)
                {
                    view[c] = channels[c] + done;
                    // The module overwrites the channel in place, so the dry samples must be saved
                    // before it runs.
                    std::copy (view[c], view[c] + len, rack.dry.begin() + c * stride);
                }
                runModule (view, nc, len);
                for (int i = 0; i < len; ++i)
                {
                    // The gain index counts from the start of the host block, not of the chunk, so
                    // the fade runs on across chunks.
                    const float g = gainAt (done + i);
                    float peak = 0.0f;
                    for (int c = 0; c < nc; ++c)
                    {
                        InsertState::Section& h = s.hp[c];
                        const float dry = rack.dry[static_cast<size_t> (c * stride + i)];
                        const double d = static_cast<double> (view[c][i]) - dry;
                        const double y = h.b0 * d + h.z1;
                        h.z1 = h.b1 * d - h.a1 * y + h.z2;
                        h.z2 = h.b2 * d - h.a2 * y;
                        // The gain comes after the filter, so the filter's memory does not depend
                        // on the fade.
                        const float e = static_cast<float> (y) * g;
                        view[c][i] = dry + e;
                        peak = std::max (peak, std::fabs (e));
                    }
                    ring.push (peak, publishNow);
                }
                done += len;
            }
        }
        else
        {
            runModule (nullptr, 0, numSamples);
            for (InsertState::Section& h : s.hp)
                for (int i = 0; i < numSamples; ++i)
                {
                    // The filter step above with d = 0, so the tail decays just as it would under
                    // silent input.
                    const double y = h.z1;
                    h.z1 = -h.a1 * y + h.z2;
                    h.z2 = -h.a2 * y;
                }
            // Zero peaks keep the ring's period counting in step with the stream.
            for (int i = 0; i < numSamples; ++i)
                ring.push (0.0f, publishNow);
        }
        // A pedal that has left the strip keeps running until its fade reaches 0; that last block
        // falls through to the reset below.
        if (present || s.fadeAt > 0)
            return s.running;
    }
    else if (! s.running)
        return false;

    // Faded out while out of the strip, or the module is no longer prepared: clear everything so
    // the next entry starts from silence.
    module.reset();
    for (InsertState::Section& h : s.hp)
        h.z1 = h.z2 = 0.0;
    ring.restart();
    s.running = false;
    s.unheardSinceReset = true;
    return false;
}
} // namespace detail

bool Delay::runInsert (Delay& delay, InsertState& insert, InsertRack& rack, bool insertPrepared, bool present, bool active,
                       bool mixPositive, float* const* channels, int numChannels, int numSamples, ActivityRing& ring, bool publish) noexcept
{
    return detail::runInsert (delay, insert, rack, insertPrepared, present, active, mixPositive, channels, numChannels, numSamples, ring,
                              publish);
}

bool Reverb::runInsert (Reverb& reverb, InsertState& insert, InsertRack& rack, bool insertPrepared, bool present, bool active,
                        bool mixPositive, float* const* channels, int numChannels, int numSamples, ActivityRing& ring, bool publish) noexcept
{
    return detail::runInsert (reverb, insert, rack, insertPrepared, present, active, mixPositive, channels, numChannels, numSamples, ring,
                              publish);
}
} // namespace veldra::dsp
